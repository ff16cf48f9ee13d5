// Lanes that a block leaves out keep what their registers hold; a write there that reaches their places must not land on
// a value that they still hold.
#include "regalloc/general_register_allocator.h"

#include "tests/support/failed_check.h"
#include "tests/support/regalloc/hand_program.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <string>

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

struct SStretchCase
{
    const char* name;
    std::string text;
    /// The value that the lanes left out of r40's block may hold, or not, while r40 is written there.
    uint32_t held;
    bool isHeld;
};

/// Allocates a hand program with r40's definition written with or without the lane mask; gives the registers of r40's
/// definition and of the first definition of `other`.
void AllocateWithMask(const std::string& text, bool isNoMask, uint32_t other, uint32_t& written, uint32_t& otherRegister)
{
    CIRProgram ir;
    BuildHandProgram({text}, ir);
    const CIRInstruction* definition = nullptr;
    const CIRInstruction* otherDefinition = nullptr;
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
    {
        for (CIRInstruction& instruction : block->Instructions())
        {
            if (instruction.GetDestinationCount() != 1)
                continue;
            if (instruction.Destination(0).Register() == 40)
            {
                instruction.SetNoMask(isNoMask);
                definition = &instruction;
            }
            if (instruction.Destination(0).Register() == other && !otherDefinition)
                otherDefinition = &instruction;
        }
    }
    ASSERT_TRUE(definition && otherDefinition);
    CRefPtr<CVec4RegisterMapVertex> map;
    ASSERT_TRUE(CreateHandRegisterMap(map).Succeeded());
    CRefPtr<CGeneralRegisterAllocator> allocator;
    ASSERT_TRUE(CGeneralRegisterAllocator::Create(nullptr, false, ir.target.GetPlatform(), ir.program, *map, nullptr, allocator)
                    .Succeeded());
    SAllocationOutcome outcome;
    ASSERT_TRUE(Succeeds([&] {
        return allocator->Allocate({.isFinalAttempt = true, .stage = SHADER_TYPE::PIXEL, .budget = 16, .secondLimit = 2},
                                   *ir.chains, outcome);
    }));
    written = definition->Destination(0).Register();
    otherRegister = otherDefinition->Destination(0).Register();
}

TEST(OtherLanes, AWriteOfEveryLaneKeepsOffOnlyWhatLanesHoldInItsStretchOfTheProgram)
{
    // Each program puts r40, written in a branch, where the masked write may share a register with the other value. Written
    // regardless of the mask, it must keep off what the lanes that skip its block may still hold: a value that lives into
    // the other way of its branch, or around its loop; not a value that lives only before or after the blocks that every
    // lane runs around it.
    const SStretchCase cases[] = {
        {"a value read only on the other way",
         "r32 = ; r1 = ; if L1 r1 ; r40 = ; store r40 ; else L2 ; L1: ; store r32 ; L2: ; endif", 32, true},
        {"a value read on the next trip of the loop",
         "r1 = ; r32 = ; loop ; L3: ; r33 = r32 ; store r33 ; if L1 r1 ; r40 = ; store r40 ; r32 = ; L1: ; endif ; "
         "break_if L4 r1 ; endloop L3 ; L4: ; store r1",
         32, true},
        {"a value that a merge after the branch takes from the way around it",
         "r1 = ; r32 = ; if L1 r1 ; r40 = ; store r40 ; L1: ; endif ; phi r50 = r32 r40 ; store r50", 32, true},
        {"a value of a later stretch",
         "r1 = ; if L1 r1 ; r40 = ; store r40 ; L1: ; endif ; r32 = ; if L2 r1 ; store r32 ; L2: ; endif ; store r32", 32, false},
        {"a value of an earlier stretch",
         "r1 = ; r32 = ; if L1 r1 ; store r32 ; L1: ; endif ; store r32 ; if L2 r1 ; r40 = ; store r40 ; L2: ; endif", 32, false},
    };
    for (const SStretchCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        uint32_t masked = 0;
        uint32_t maskedOther = 0;
        ASSERT_NO_FATAL_FAILURE(AllocateWithMask(test.text, false, test.held, masked, maskedOther));
        ASSERT_EQ(masked, maskedOther) << "the masked write should be free to share the register";
        uint32_t written = 0;
        uint32_t other = 0;
        ASSERT_NO_FATAL_FAILURE(AllocateWithMask(test.text, true, test.held, written, other));
        EXPECT_EQ(written == other, !test.isHeld);
    }
}

} // namespace
} // namespace TARN::Test
