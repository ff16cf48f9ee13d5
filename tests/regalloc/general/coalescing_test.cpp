/*
 * Tests how the general register allocator joins values that are linked by copies, splits and
 * combines, so that they share registers and the moves between them disappear. Most tests build a
 * small program from text, allocate it in a budget of 16, have the result checked for errors, and
 * then compare the allocator's counters with the expected joins. The last one drives the coalescer
 * directly, by collecting the program, building its ranges and merging two of them by hand. Lane
 * groups matter in two tests, where values written for different lanes must stay apart.
 */
#include "tests/regalloc/general/general_allocation_rig.h"

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/scratch/scratch_instruction.h"
#include "regalloc/copy_coalescer.h"
#include "regalloc/general/general_register_allocator.h"
#include "regalloc/general/range_interference_table.h"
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

// The entry {2, 4} makes r2 a run of four registers, r2 to r5, of which r4 and r5 lie past the
// payload's end. The first program only reads the run; the second writes it from r32 and then
// defines another value, r40, after its last read.
TEST(GeneralRegisterAllocator, NumbersTheRunOfAPayloadRegisterThatReachesPastThePayload)
{
    // The payload ends at register 4; a run that starts in it covers registers beyond it, which have to be values too.
    const SHandProgram programs[] = {
        {"r32 = r2 ; store r32", {{2, 4}, {32, 4}}},
        {"r32 = ; r2 = r32 ; store r2 ; r40 = ; store r40", {{2, 4}, {32, 4}}},
    };
    for (const SHandProgram& program : programs)
    {
        SCOPED_TRACE(program.text);
        CHandAllocation allocation(program);
        EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(16)), Errors());
    }
}

TEST(GeneralRegisterAllocator, CoalescesTheCopiesThatDoNotInterfere)
{
    struct SCase
    {
        const char* what;
        SHandProgram program;
        // Counts joins of two values, while `removed` counts copy instructions that went away. The
        // two differ where several copies link the same values: in the loop case r64 = r32 and r32
        // = r64 need one join, and both copies then go.
        uint32_t coalesced;
        uint32_t removed;
    };
    // Being live at the same time does not by itself keep two values apart. In the second case r32
    // and r64 hold the same bits up to the store and can share a register. In the third, r32 is
    // written again while r64 still needs the old bits, so a shared register would lose them.
    const SCase cases[] = {
        {"the source dies at the copy", {"r32 = ; r64 = r32 ; store r64"}, 1, 1},
        {"both live after it, holding the same bits", {"r32 = ; r64 = r32 ; store r32 r64"}, 1, 1},
        {"the source is written while the copy lives", {"r32 = ; r64 = r32 ; r32 = ; store r32 r64"}, 0, 0},
        {"the copy is written while the source lives", {"r32 = ; r64 = r32 ; r64 = ; store r32 r64"}, 0, 0},
        {"a chain of copies", {"r32 = ; r64 = r32 ; r96 = r64 ; store r96"}, 2, 2},
        {"a pair into a pair", {"r32 = ; r64 = r32 ; store r64", {{32, 2}, {64, 2}}}, 1, 1},
        {"a pair into a single register is no copy", {"r32 = ; r64 = r32 ; store r64", {{32, 2}}}, 0, 0},
        {"a payload register keeps its place", {"r32 = ; r3 = r32 ; store r3"}, 0, 0},
        {"copies back and forth around a loop",
         {"r32 = ; loop ; L1: ; r64 = r32 ; r32 = r64 ; break_if L2 r64 ; endloop L1 ; L2: ; store r32"},
         1,
         2},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        CHandAllocation allocation(test.program);
        EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(16)), Errors());
        EXPECT_EQ(allocation.statistics.coalescedCopies, test.coalesced);
        EXPECT_EQ(allocation.statistics.removedCopies, test.removed);
    }
}

TEST(GeneralRegisterAllocator, JoinsThePartsOfSplitsAndCombinesThatDoNotInterfere)
{
    for (const SElementCoalescingCase& test : ElementCoalescingCases())
    {
        SCOPED_TRACE(test.what);
        CHandAllocation allocation(test.program);
        EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(16)), Errors());
        EXPECT_EQ(allocation.statistics.coalescedCopies, test.joined);
        EXPECT_EQ(CountMovedParts(allocation.ir), test.partsLeft);
        // Switched off, splits and combines keep every part apart from its source.
        CHandAllocation apart(test.program);
        // A second allocation is built from the same text, as the first has already been
        // rewritten. With both switches off the count must fall to zero, which shows that the
        // joins counted above depend on these switches.
        apart.switches.joinsSplits = false;
        apart.switches.joinsCombines = false;
        EXPECT_EQ(apart.AllocateAndCheck(FinalRequest(16)), Errors());
        EXPECT_EQ(apart.statistics.coalescedCopies, 0u);
    }
}

TEST(GeneralRegisterAllocator, KeepsApartTheCopiesBetweenLaneGroupsWhileItKeepsTypeHistory)
{
    // The copy runs for the second eight lanes, its source was written for the first: with type history the two values
    // hold different lanes and are not joined.
    for (const bool keepsTypeHistory : {false, true})
    {
        SCOPED_TRACE(keepsTypeHistory ? "type history" : "no type history");
        CHandAllocation allocation({"r32 = ; r33 = r32 ; store r33"});
        // The lane group has to be set before the allocation, which may remove the copy. Only the
        // copy is changed; the definition of r32 and the store keep the group they were built
        // with.
        for (CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
        {
            if (instruction.Opcode() == IR_OPCODE::COPY)
                instruction.SetChannelGroup(1);
        }
        SAllocationRequest request = FinalRequest(16);
        request.keepsTypeHistory = keepsTypeHistory;
        EXPECT_EQ(allocation.AllocateAndCheck(request), Errors());
        // The same program gives one join without type history and none with it, so the difference
        // comes from the request's setting alone.
        EXPECT_EQ(allocation.statistics.coalescedCopies, keepsTypeHistory ? 0u : 1u);
    }
}

TEST(CopyCoalescer, TakesTheLaneGroupsFoundInTheRangesWalkAsItsOwnWalkFindsThem)
{
    // Registers 32 and 33 share a root before the coalescing, as the top ranges' joins leave values, and their definitions
    // hold different lanes: the later definition's lanes, those of 32, are the root's, whichever walk finds them. The copy
    // is joined only where it runs for those lanes.
    for (const uint32_t copyGroup : {0u, 1u})
    {
        for (const bool isFound : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "copy for lane group " << copyGroup << (isFound ? ", groups found" : ""));
            CIRProgram ir;
            BuildHandProgram({"r33 = ; store r33 ; r32 = ; r34 = r32 ; store r34"}, ir);
            std::vector<CIRInstruction*> instructions;
            for (CIRInstruction& instruction : CRandomAllocationProgram::Blocks(ir)[0]->Instructions())
                instructions.push_back(&instruction);
            // The indices below rely on the order of the text: 0 defines r33, 1 stores it, 2
            // defines r32, 3 copies r32 to r34 and 4 stores r34. Setting group 1 on instruction 0
            // makes the definition of r33 differ from that of r32, which stays as built.
            ASSERT_EQ(instructions.size(), 5u);
            instructions[0]->SetChannelGroup(1);
            instructions[3]->SetChannelGroup(copyGroup);
            CAllocationProgram program;
            ASSERT_TRUE(program.Collect(ir.program).Succeeded());
            // One more than the highest register number that fits; the program's highest is r34.
            // The table and the finder are sized alike, as both are indexed by the same values.
            constexpr uint32_t VALUES = 40;
            CRefPtr<CRangeInterferenceTable> table;
            ASSERT_TRUE(CRangeInterferenceTable::Create(ir.target.GetPlatform(), VALUES, table).Succeeded());
            CCopyCoalescer::CLaneGroupFinder finder;
            // The finder has to be prepared before `BuildRanges`, which fills it during its own
            // walk over the program.
            ASSERT_TRUE(finder.Prepare(VALUES));
            ASSERT_TRUE(CValueNumbering::BuildRanges(program, true, false, *table, &finder).Succeeded());
            // The merge follows the building of the ranges, which it joins. r33 is last read
            // before r32 is defined, so the two do not overlap and can share a root.
            table->Merge(table->OwnerOf(32), table->OwnerOf(33), 0);
            ASSERT_EQ(table->FindRoot(32), table->FindRoot(33));
            CCopyCoalescer coalescer(*table, 4, {}, true);
            // With a null finder the coalescer has to find the lane groups by its own walk; the
            // expected count below is the same either way.
            ASSERT_TRUE(coalescer.CoalesceProgram(program, isFound ? &finder : nullptr).Succeeded());
            // The root takes the lanes of r32's definition, so the copy for group 0 matches and is
            // joined, and the one for group 1 is not. Were the lanes of r33, the earlier
            // definition, taken instead, the two results would be swapped.
            EXPECT_EQ(coalescer.GetJoinCount(), copyGroup == 0 ? 1u : 0u);
        }
    }
}

} // namespace
} // namespace TARN::Test
