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

TEST(GeneralRegisterAllocator, ComputesValuesThatHoldOneConstantAgainInsteadOfSpillingThem)
{
    using FDefine = std::function<std::string(uint32_t, uint32_t)>;
    struct SCase
    {
        const char* what;
        FDefine define;
        bool isRecomputed;
    };
    const auto name = [](uint32_t value) { return "r" + std::to_string(value); };
    const auto label = [](uint32_t value, uint32_t which) { return "L" + std::to_string(value * 2 + which); };
    const SCase cases[] = {
        {"one load", [](uint32_t value, uint32_t index) { return Load(value, index); }, true},
        {"the same load twice", [](uint32_t value, uint32_t index) { return Load(value, index) + " ; " + Load(value, index); },
         true},
        {"a copy of a load",
         [&](uint32_t value, uint32_t index) { return Load(value + 1, index) + " ; " + name(value) + " = " + name(value + 1); },
         true},
        {"the same load on both ways of a branch",
         [&](uint32_t value, uint32_t index) {
             return "if " + label(value, 0) + " r1 ; " + Load(value, index) + " ; else " + label(value, 1) + " ; " +
                    label(value, 0) + ": ; " + Load(value, index) + " ; " + label(value, 1) + ": ; endif";
         },
         true},
        {"loads of two constants",
         [](uint32_t value, uint32_t index) { return Load(value, index) + " ; " + Load(value, index + 50); }, false},
        {"two constants on the two ways",
         [&](uint32_t value, uint32_t index) {
             return "if " + label(value, 0) + " r1 ; " + Load(value, index) + " ; else " + label(value, 1) + " ; " +
                    label(value, 0) + ": ; " + Load(value, index + 50) + " ; " + label(value, 1) + ": ; endif";
         },
         false},
        {"a load that an operation then changes",
         [&](uint32_t value, uint32_t index) { return Load(value, index) + " ; " + name(value) + " = " + name(value) + " r1"; },
         false},
        {"a copy of a computed value",
         [&](uint32_t value, uint32_t) { return name(value + 1) + " = r1 r2 ; " + name(value) + " = " + name(value + 1); },
         false},
        {"computed", [&](uint32_t value, uint32_t) { return name(value) + " = r1"; }, false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        for (const bool rematerializes : {true, false})
        {
            CHandAllocation allocation(TwelveValuesMadeBy(test.define));
            allocation.rematerializes = rematerializes;
            EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(10)), Errors());
            const SGeneralAllocationStatistics& statistics = allocation.statistics;
            EXPECT_GT(statistics.spilledRanges, 0u);
            if (rematerializes && test.isRecomputed)
            {
                // Every reader computes its value again; nothing goes to memory, and the loads themselves go.
                EXPECT_EQ(statistics.rematerializedRanges, statistics.spilledRanges);
                EXPECT_GT(statistics.recomputations, 0u);
                EXPECT_GT(statistics.removedDefinitions, 0u);
                EXPECT_EQ(statistics.stores + statistics.fills, 0u);
                continue;
            }
            EXPECT_EQ(statistics.rematerializedRanges + statistics.recomputations + statistics.removedDefinitions, 0u);
            EXPECT_GT(statistics.stores, 0u);
            EXPECT_GT(statistics.fills, 0u);
        }
    }
}

TEST(GeneralRegisterAllocator, AnAttemptThatMayBeFollowedComputesConstantsAgainOnceAndOnlyWhenThatIsAllItSpills)
{
    const auto loads = [](uint32_t value, uint32_t index) { return Load(value, index); };
    SAllocationRequest request = FinalRequest(10);
    request.isFinalAttempt = false;

    // All that does not fit is constants: they are computed again, and the program then fits.
    CHandAllocation constants(TwelveValuesMadeBy(loads));
    constants.rematerializes = true;
    EXPECT_EQ(constants.AllocateAndCheck(request), Errors());
    EXPECT_FALSE(constants.outcome.doesNotFit);
    EXPECT_GT(constants.statistics.recomputations, 0u);
    EXPECT_EQ(constants.statistics.rounds, 2u);

    // Without rematerialisation, or when a computed value would have to go to memory, the stage driver is told instead, and
    // nothing is inserted.
    for (const bool isComputed : {false, true})
    {
        CHandAllocation refused(TwelveValuesMadeBy([&](uint32_t value, uint32_t index) {
            return isComputed && index % 4 != 0 ? "r" + std::to_string(value) + " = r1" : Load(value, index);
        }));
        refused.rematerializes = isComputed;
        EXPECT_TRUE(refused.Allocate(request).Succeeded());
        EXPECT_TRUE(refused.outcome.doesNotFit);
        EXPECT_EQ(refused.statistics.spilledRanges, 0u);
        EXPECT_EQ(refused.statistics.rounds, 1u);
    }

    // When one instruction reads all twelve, computing them again does not make room: the second attempt reports it.
    CHandAllocation atOnce(TwelveValuesMadeBy(loads, true));
    atOnce.rematerializes = true;
    EXPECT_TRUE(atOnce.Allocate(request).Succeeded());
    EXPECT_TRUE(atOnce.outcome.doesNotFit);
    EXPECT_EQ(atOnce.statistics.rounds, 2u);
}

TEST(RematerializationAnalysis, FindsTheValuesThatEveryDefinitionGivesOneConstant)
{
    struct SCase
    {
        const char* what;
        SHandProgram program;
        std::vector<uint32_t> found;
        std::vector<uint32_t> refused;
        /// Changes the parsed program: the instruction of this index in the first block is predicated.
        uint32_t predicated = UINT32_MAX;
        /// Or its first source gets this many registers.
        uint32_t widened = UINT32_MAX;
        uint32_t widenedCount = 0;
        /// Or its destination is saturated.
        uint32_t saturated = UINT32_MAX;
    };
    const SCase cases[] = {
        {"a load and a copy of it", {"r32 = #1 ; r33 = r32 ; store r33"}, {32, 33}, {}},
        {"the same load twice", {"r32 = #1 ; r32 = #1 ; store r32"}, {32}, {}},
        {"loads of two constants", {"r32 = #1 ; r32 = #2 ; store r32"}, {}, {32}},
        // The same immediate gives other bits when the destination saturates it.
        {"the same immediate loaded in another form",
         {"r32 = #1 ; r32 = #1 ; store r32"},
         {},
         {32},
         UINT32_MAX,
         UINT32_MAX,
         0,
         1},
        {"a computed value and its copy", {"r40 = r1 ; r32 = r40 ; store r32"}, {}, {40, 32}},
        {"a load that is then computed on", {"r32 = #1 ; r32 = r32 r1 ; store r32"}, {}, {32}},
        // The copy first takes the constant of the later load; once the other load refuses its source, so is the copy.
        {"a copy of a value that a later walk refuses",
         {"r32 = #1 ; if L1 r1 ; r33 = r32 ; store r33 ; else L2 ; L1: ; r32 = #2 ; L2: ; endif ; store r32"},
         {},
         {32, 33}},
        {"a predicated load keeps the lanes that it does not write", {"r32 = #1 ; store r32"}, {}, {32}, 0},
        {"a part of a load of two registers", {"r32 = #1 ; store r33", {{32, 2}}}, {32, 33}, {}},
        // One copy of the first load would write r32 as well, where the reader wants nothing.
        {"a read across a part of one load and the whole of another",
         {"r32 = #1 ; r34 = #2 ; store r33", {{32, 2}, {33, 2}}},
         {32},
         {33, 34}},
        {"a read of two whole loads side by side", {"r40 = #1 ; r41 = #2 ; store r40"}, {40, 41}, {}, UINT32_MAX, 2, 2},
        // Reads are judged in program order: once a read across two loads has refused a part of the first, a later read
        // of that load's whole destination is refused as well, and one before it is not.
        {"a whole load read after a read across it",
         {"r32 = #1 ; r34 = #2 ; store r33 ; store r32", {{32, 2}, {33, 2}, {34, 2}}},
         {35},
         {32, 33, 34}},
        {"a whole load read before a read across it",
         {"r32 = #1 ; r34 = #2 ; store r32 ; store r33", {{32, 2}, {33, 2}, {34, 2}}},
         {32, 35},
         {33, 34}},
        {"a whole load read in a later block",
         {"r32 = #1 ; r34 = #2 ; if L1 r1 ; store r33 ; else L2 ; L1: ; store r32 ; L2: ; endif", {{32, 2}, {33, 2}, {34, 2}}},
         {35},
         {32, 33, 34}},
        {"a whole load read in an earlier block",
         {"r32 = #1 ; r34 = #2 ; if L1 r1 ; store r32 ; else L2 ; L1: ; store r33 ; L2: ; endif", {{32, 2}, {33, 2}, {34, 2}}},
         {32, 35},
         {33, 34}},
        // Within one instruction the operands are judged in the order of their slots.
        {"a whole load read beside a later read across it",
         {"r32 = #1 ; r34 = #2 ; r40 = r32 r33 ; store r40", {{32, 2}, {33, 2}, {34, 2}}},
         {32, 35},
         {33, 34, 40}},
        {"a whole load read beside an earlier read across it",
         {"r32 = #1 ; r34 = #2 ; r40 = r33 r32 ; store r40", {{32, 2}, {33, 2}, {34, 2}}},
         {35},
         {32, 33, 34, 40}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        CHandAllocation hand(test.program);
        const std::vector<CBasicBlock*> blocks = CRandomAllocationProgram::Blocks(hand.ir);
        uint32_t index = 0;
        for (CIRInstruction& instruction : blocks[0]->Instructions())
        {
            if (index == test.predicated)
                static_cast<CTestInstruction&>(instruction).isPredicated = true;
            if (index == test.widened)
                instruction.Source(0).SetRegisterCount(test.widenedCount);
            if (index == test.saturated)
                instruction.Destination(0).SetSaturated(true);
            ++index;
        }
        CAllocationProgram program;
        ASSERT_TRUE(program.Collect(hand.ir.program).Succeeded());
        CBitVector isFlagValue;
        ASSERT_TRUE(isFlagValue.Resize(64));
        CRematerializationAnalysis analysis;
        ASSERT_TRUE(analysis.Run(program, 64, isFlagValue).Succeeded());
        for (const uint32_t value : test.found)
            EXPECT_TRUE(analysis.IsRematerializable(value)) << "r" << value;
        for (const uint32_t value : test.refused)
            EXPECT_FALSE(analysis.IsRematerializable(value)) << "r" << value;
        EXPECT_EQ(analysis.FoundNone(), test.found.empty());
    }
}

} // namespace
} // namespace TARN::Test
