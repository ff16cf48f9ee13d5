#include "tests/regalloc/general/general_allocation_rig.h"

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/scratch/scratch_instruction.h"
#include "regalloc/general/general_register_allocator.h"
#include "regalloc/spilling/rematerialization_analysis.h"
#include "regalloc/spilling/spill_code_inserter.h"
#include "regalloc/value_numbering.h"
#include "regalloc/vec4_maps/vec4_hull_register_map.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/failed_check.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/operand_text.h"
#include "tests/support/ir/test_instruction.h"
#include "tests/support/regalloc/compile_allocation_check.h"
#include "tests/support/regalloc/flag_pressure.h"
#include "tests/support/regalloc/hand_program.h"
#include "tests/support/regalloc/random_allocation_program.h"
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>

namespace TARN::Test
{
namespace
{

TEST(SpillCode, SizesEachScratchAccessByItsLayoutAndCount)
{
    using enum IR_TYPE_SIZE;
    struct SCase
    {
        IR_TYPE_SIZE layout;
        bool isFill;
        uint32_t width;
        uint32_t count;
        bool hasSelector;
        uint32_t lanes;
        bool hasHalfRegisters = false;
    };
    for (const SCase& test : {
             // Dwords: eight lanes to a register; an odd count at sixteen lanes goes eight at a time.
             SCase{BITS32, false, 16, 2, false, 16},
             SCase{BITS32, false, 16, 1, false, 8},
             SCase{BITS32, false, 32, 3, false, 8},
             SCase{BITS32, false, 32, 4, false, 16},
             SCase{BITS32, false, 0, 1, false, 8},
             // Code of four lanes keeps its width in half registers; in whole ones it may name either half, and the
             // register goes whole.
             SCase{BITS32, false, 4, 1, false, 4, true},
             SCase{BITS32, true, 4, 1, false, 4, true},
             SCase{BITS32, false, 4, 1, false, 8},
             SCase{BITS32, true, 4, 1, false, 8},
             // Wider code in half registers stores eight lanes from each half on and fills each half alone, so that no
             // message reaches past the value.
             SCase{BITS32, false, 8, 2, false, 8, true},
             SCase{BITS32, false, 16, 4, false, 8, true},
             SCase{BITS32, true, 8, 2, false, 4, true},
             SCase{BITS32, true, 16, 4, false, 4, true},
             // Packed words: sixteen lanes to a register.
             SCase{BITS16, false, 16, 1, false, 16},
             SCase{BITS16, false, 8, 1, false, 8},
             SCase{BITS16, false, 32, 1, false, 16},
             // 64-bit values: four lanes to a register, and never fewer than eight lanes.
             SCase{BITS64, false, 8, 2, false, 8},
             SCase{BITS64, false, 16, 4, false, 16},
             SCase{BITS64, false, 16, 2, false, 8},
             SCase{BITS64, false, 8, 1, false, 8},
             // Fills are sized by what their reader names, and follow the same rules for odd counts.
             SCase{BITS32, true, 16, 2, false, 16},
             SCase{BITS32, true, 16, 1, true, 8},
             SCase{BITS16, true, 16, 1, true, 16},
             SCase{BITS16, true, 16, 1, false, 8},
         })
    {
        EXPECT_EQ(CSpillCodeInserter::ScratchWidth(test.layout, test.isFill, test.width, test.count, test.hasSelector,
                                                   test.hasHalfRegisters),
                  test.lanes)
            << "layout " << static_cast<uint32_t>(test.layout) << (test.isFill ? " fill" : " store") << ", width " << test.width
            << ", " << test.count << " registers";
    }
}

TEST(SpillCode, ASpilledValueWhoseWriteKeepsAnotherValueIsNotFilledBeforeTheWrite)
{
    // Twelve values live at once in a budget of ten, each written under a predicate that keeps in the lanes it leaves out
    // the value of r1, tied to it as a source. What a spilled one held before its write is never read, so its slots, which
    // nothing has stored yet, are not filled in front of the write; only its reader fills it.
    CHandAllocation allocation(
        TwelveValuesMadeBy([](uint32_t value, uint32_t) { return "r" + std::to_string(value) + " = r2"; }));
    CBasicBlock& block = *CRandomAllocationProgram::Blocks(allocation.ir)[0];
    uint32_t keepingWrites = 0;
    for (CIRPosition position = block.Instructions().begin(); position != block.Instructions().end(); position = position.Next())
    {
        const CIRInstruction& copy = *position;
        if (copy.GetDestinationCount() != 1 || copy.GetSourceCount() != 1 || copy.Destination(0).Register() < 32)
            continue;
        auto keeping = MakeTestInstruction(allocation.ir.pool, IR_OPCODE::ADD_I32, {.sources = 1, .destinations = 1});
        ASSERT_TRUE(keeping);
        keeping->isPredicated = true;
        keeping->Source(0) = SIROperand::MakeSource(2);
        keeping->SetDestinationOperand(0, SIROperand::MakeDestination(copy.Destination(0).Register()));
        keeping->AppendImplicitDestinationReads();
        ASSERT_EQ(keeping->GetTiedSourceCount(), 1u);
        keeping->TiedSource(0).SetRegister(1);
        ASSERT_TRUE(block.ReplaceInstruction(position, keeping).Succeeded());
        ++keepingWrites;
    }
    ASSERT_EQ(keepingWrites, 12u);
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(10)), Errors());
    EXPECT_GT(allocation.statistics.stores, 0u);
    const CIRInstruction* previous = nullptr;
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.IsPredicated())
        {
            const bool isFilledFirst = previous && previous->Opcode() == IR_OPCODE::LOAD_SCRATCH &&
                                       previous->Destination(0).Register() == instruction.Destination(0).Register();
            EXPECT_FALSE(isFilledFirst) << "the write of r" << instruction.Destination(0).Register();
        }
        previous = &instruction;
    }
    // One fill for each reader of a spilled value, none for its write.
    EXPECT_EQ(allocation.statistics.fills, allocation.statistics.stores);
}

TEST(SpillCode, CopiesAFlagOverNoMoreRegistersThanItsCopyHas)
{
    struct SCase
    {
        uint32_t width;
        uint32_t registerCount;
        bool hasHalfRegisters;
        uint32_t lanes;
    };
    for (const SCase& test : {
             // Whole registers: every lane of the flag, at least as many as the instruction beside the copy runs.
             SCase{8, 1, false, 8},
             SCase{16, 1, false, 16},
             SCase{8, 2, false, 16},
             SCase{16, 4, false, 32},
             // Half registers: four lanes each, even beside wider code, whose lanes they hold all the same.
             SCase{4, 2, true, 8},
             SCase{8, 2, true, 8},
             SCase{16, 2, true, 8},
             SCase{4, 1, true, 4},
         })
    {
        EXPECT_EQ(CSpillCodeInserter::FlagCopyWidth(test.width, test.registerCount, test.hasHalfRegisters), test.lanes)
            << "width " << test.width << ", " << test.registerCount << (test.hasHalfRegisters ? " half" : " whole")
            << " registers";
    }
}

} // namespace
} // namespace TARN::Test
