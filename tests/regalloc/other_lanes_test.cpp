// Lanes that a block leaves out keep what their registers hold; a write there that reaches their places must not land on
// a value that they still hold.
#include "regalloc/general_register_allocator.h"

#include "tests/support/failed_check.h"
#include "tests/support/regalloc/hand_program.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

namespace TARN::Test
{
namespace
{

TEST(OtherLanes, AWriteOfEveryLaneInABranchKeepsOffWhatTheLanesThatSkipItHold)
{
    // r32 holds its first value in the lanes that skip the branch, and its second in the others, which copy it from r40.
    // Written regardless of the lane mask, r40 may not take r32's register, as it would if the copy were joined.
    for (const bool isNoMask : {false, true})
    {
        SCOPED_TRACE(isNoMask ? "every lane" : "the enabled lanes");
        CIRProgram ir;
        BuildHandProgram({"r32 = ; r1 = ; if L1 r1 ; r40 = ; r32 = r40 ; L1: ; endif ; store r32"}, ir);
        CBasicBlock* body = nullptr;
        for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
        {
            for (CIRInstruction& instruction : block->Instructions())
            {
                if (instruction.GetDestinationCount() == 1 && instruction.Destination(0).Register() == 40)
                {
                    instruction.SetNoMask(isNoMask);
                    body = block;
                }
            }
        }
        ASSERT_TRUE(body);
        CRefPtr<CVec4RegisterMapVertex> map;
        ASSERT_TRUE(CreateHandRegisterMap(map).Succeeded());
        CRefPtr<CGeneralRegisterAllocator> allocator;
        ASSERT_TRUE(
            CGeneralRegisterAllocator::Create(nullptr, false, ir.target.GetPlatform(), ir.program, *map, nullptr, allocator)
                .Succeeded());
        SAllocationOutcome outcome;
        ASSERT_TRUE(Succeeds([&] {
            return allocator->Allocate({.isFinalAttempt = true, .stage = SHADER_TYPE::PIXEL, .budget = 16, .secondLimit = 2},
                                       *ir.chains, outcome);
        }));
        const CIRInstruction& definition = *body->Instructions().begin();
        const CIRInstruction& last = *CIRPosition(CRandomAllocationProgram::Blocks(ir).back()->Instructions().end()).Previous();
        ASSERT_EQ(last.GetSourceCount(), 1u);
        // With the mask the copy is joined; without it the two keep apart and the copy stays.
        EXPECT_EQ(definition.Destination(0).Register() == last.Source(0).Register(), !isNoMask);
    }
}

} // namespace
} // namespace TARN::Test
