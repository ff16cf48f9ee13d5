#include "tests/support/regalloc/allocation_checker.h"
#include "tests/support/regalloc/checked_program_builders.h"

#include "ir/basic_block.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/lanes/lane_group.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/regalloc/ir_allocation_reader.h"
#include "tests/support/time_limit.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace TARN::Test
{
namespace
{

TEST(AllocationChecker, CatchesAWriteOfEveryLaneOnWhatTheLanesThatSkipItHold)
{
    // Block 1 runs for some lanes only; the others wait at block 2 with value 1, which the copy gives the lanes of block 1.
    // Block 3 runs for some lanes after all of them met again in block 2, where value 1 was last read: value 3 may take
    // its register.
    SCheckedOperand written = V(2);
    written.reachesOtherLanes = true;
    SCheckedOperand later = V(3);
    later.reachesOtherLanes = true;
    const SCheckedProgram program = {.blocks = {{.instructions = {Op({V(1)}), Op({V(9)})}, .successors = {1, 2}},
                                                {.instructions = {Op({written}), Copy(V(1), V(2))}, .successors = {2}},
                                                {.instructions = {Op({}, {V(1), V(9)})}, .successors = {3, 4}},
                                                {.instructions = {Op({later}), Op({}, {V(3)})}, .successors = {4}},
                                                {.instructions = {Op({}, {V(9)})}}},
                                     .budget = {8, 2}};
    EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 0}, {2, 1}, {3, 0}, {9, 4}})), Errors());
    EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 0}, {2, 0}, {3, 0}, {9, 4}})),
              Errors({"block 1, step 0: writes r0 in every lane, where lanes waiting at block 2 hold value 1 row 0"}));
    // Written with the mask, the same registers are right.
    SCheckedProgram masked = program;
    masked.blocks[1].instructions[0].destinations[0].reachesOtherLanes = false;
    EXPECT_EQ(CheckAllocation(masked, PlaceEverywhere(masked, {{1, 0}, {2, 0}, {3, 0}, {9, 4}})), Errors());
}

TEST(AllocationChecker, LetsTheSecondArmOfAConditionalWriteEveryLaneOfWhatOnlyTheFirstArmReads)
{
    // Block 1 is the first arm and reads value 1; block 2, the second arm, writes value 2 in every lane. The first arm's
    // lanes ran before and wait at the end, block 3, where value 1 is dead: the write may take its register. The second
    // arm's lanes wait at the start of block 2 while the first runs, so there a write of every lane on value 9 is wrong.
    const auto everyLane = [](uint32_t value) {
        SCheckedOperand written = V(value);
        written.reachesOtherLanes = true;
        return written;
    };
    const SCheckedProgram program = {
        .blocks = {{.instructions = {Op({V(1)}), Op({V(9)})}, .successors = {1, 2}},
                   {.instructions = {Op({}, {V(1)}), Op({everyLane(3)}), Op({}, {V(3)})}, .successors = {3}},
                   {.instructions = {Op({everyLane(2)}), Op({}, {V(2), V(9)})}, .successors = {3}},
                   {.instructions = {Op({})}}},
        .budget = {8, 2}};
    EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 0}, {2, 0}, {3, 1}, {9, 4}})), Errors());
    EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 0}, {2, 1}, {3, 4}, {9, 4}})),
              Errors({"block 1, step 1: writes r4 in every lane, where lanes waiting at block 2 hold value 9 row 0"}));

    // A copy puts value 9 in r5 as well. The waiting lanes may read it there; reading r4, which the write reached, they
    // find nothing of it.
    SAllocation copied = PlaceEverywhere(program, {{1, 0}, {2, 1}, {3, 4}, {9, 4}});
    copied.blocks[0].push_back({.kind = PLACED_STEP::MOVE, .from = 4, .to = 5});
    EXPECT_EQ(CheckAllocation(program, copied),
              Errors({"block 2, step 1: reads value 9 row 0 from r4, which holds nothing known"}));
    copied.blocks[2][1].sources[1] = 5;
    EXPECT_EQ(CheckAllocation(program, copied), Errors());
}

TEST(AllocationChecker, CatchesAWriteOfTheMasksLanesArrangedOtherwiseThanWhatTheLanesThatSkipItHold)
{
    // The program of the test above, with value 2 written by the lanes of block 1 only, in packed words or one lane a
    // dword. Where the lanes waiting at block 2 keep value 1 arranged alike, the write leaves their places alone; arranged
    // otherwise (packed against one lane a dword, or packed words of other lanes), it reaches them.
    constexpr uint32_t PACKED = 6;
    constexpr uint32_t OTHER_PACKED = 7;
    struct SCase
    {
        uint32_t held;
        uint32_t written;
        bool isRight;
    };
    for (const SCase& test : {SCase{SCheckedOperand::LANE_A_DWORD, PACKED, false}, SCase{PACKED, PACKED, true},
                              SCase{OTHER_PACKED, PACKED, false}, SCase{PACKED, SCheckedOperand::LANE_A_DWORD, false},
                              SCase{SCheckedOperand::LANE_A_DWORD, SCheckedOperand::LANE_A_DWORD, true}})
    {
        SCOPED_TRACE(testing::Message() << "held " << test.held << ", written " << test.written);
        SCheckedOperand held = V(1);
        held.arrangements = {test.held};
        SCheckedOperand written = V(2);
        written.arrangements = {test.written};
        const SCheckedProgram program = {.blocks = {{.instructions = {Op({held}), Op({V(9)})}, .successors = {1, 2}},
                                                    {.instructions = {Op({written}), Copy(V(1), V(2))}, .successors = {2}},
                                                    {.instructions = {Op({}, {V(1), V(9)})}}},
                                         .budget = {8, 2}};
        const Errors expected = test.isRight ? Errors()
                                             : Errors({"block 1, step 0: writes r0 with lanes arranged otherwise, "
                                                       "where lanes waiting at block 2 hold value 1 row 0"});
        EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 0}, {2, 0}, {9, 4}})), expected);
    }
}

TEST(AllocationChecker, TakesTheArrangementOfAPayloadValueFromWhatThePayloadSays)
{
    // Value 1 is the payload, in r0, and holds lanes 8 to 15 there, as the second half's coordinates of a 16-lane pixel
    // thread do; the lanes that skip block 1 read it later, the others a copy made there. A masked write of lanes 8 to 15 in
    // block 1 leaves their places alone; one of lanes 0 to 7 reaches them, though the payload's instructions say nothing of its
    // lanes.
    constexpr auto SECOND_EIGHT = static_cast<uint32_t>(QuarterLanes(1));
    for (const uint32_t written : {SECOND_EIGHT, SCheckedOperand::LANE_A_DWORD})
    {
        SCOPED_TRACE(testing::Message() << "written " << written);
        SCheckedOperand write = V(2);
        write.arrangements = {written};
        SCheckedProgram program = {.blocks = {{.instructions = {Op({V(9)})}, .successors = {1, 2}},
                                              {.instructions = {Op({write}), Copy(V(1), V(2))}, .successors = {2}},
                                              {.instructions = {Op({}, {V(1), V(9)})}}},
                                   .budget = {8, 2}};
        program.entryRegisters = {{1, 0}};
        program.entryArrangements = {{1, {SECOND_EIGHT}}};
        const Errors expected = written == SECOND_EIGHT ? Errors()
                                                        : Errors({"block 1, step 0: writes r0 with lanes arranged otherwise, "
                                                                  "where lanes waiting at block 2 hold value 1 row 0"});
        EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 0}, {2, 0}, {9, 4}})), expected);
    }
}

TEST(AllocationChecker, FindsACopyThatMovesRowsUnderOtherLanesThanTheirDataWhereLanesStartOff)
{
    // Value 1 is the payload's coordinates of 16 lanes, half by half: lanes 0 to 7 in r0 and r1, lanes 8 to 15 in r2 and
    // r3. A masked copy in the entry block moves each row under the lanes that its own arrangement gives. Where the thread
    // can start with lane 8 + k off while lane k runs, only a copy that moves half by half keeps every lane's data.
    constexpr uint32_t A = SCheckedOperand::LANE_A_DWORD;
    constexpr auto SECOND_EIGHT = static_cast<uint32_t>(QuarterLanes(1));
    const std::vector<uint32_t> perHalf = {A, A, SECOND_EIGHT, SECOND_EIGHT};
    const std::vector<uint32_t> byParity = {A, SECOND_EIGHT, A, SECOND_EIGHT};
    const struct
    {
        std::vector<uint32_t> moved;
        bool startsWithLanesOff;
        Errors expected;
    } cases[] = {
        {perHalf, true, {}},
        {byParity,
         true,
         {"block 0, step 0: copies value 1 row 1 with lanes arranged otherwise than its data, which lanes that start off "
          "lose"}},
        {byParity, false, {}},
    };
    for (const auto& [moved, startsWithLanesOff, expected] : cases)
    {
        SCOPED_TRACE(testing::Message() << "starts with lanes off " << startsWithLanesOff << ", row 1 " << moved[1]);
        SCheckedOperand copy = V(2, 4);
        copy.arrangements = moved;
        SCheckedProgram program = Straight({Copy(copy, V(1, 4)), Op({}, {V(2, 4)})});
        program.entryRegisters = {{1, 0}};
        program.entryArrangements = {{1, perHalf}};
        program.startsWithLanesOff = startsWithLanesOff;
        EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 0}, {2, 4}})), expected);
    }
}

TEST(AllocationChecker, FindsASpillUnderTheMaskThatStoresARegisterInOtherLanesThanItsData)
{
    // Value 1 is written in two registers and stored to two slots under the mask before value 2 takes them, then reloaded
    // for its reader. A store takes each register's dwords in the lanes of its own arrangement. Where the thread can start
    // with lane 8 + k off while lane k runs, a store of the data of lanes 0 to 7 in lanes 8 to 15 loses them, as an
    // eight-lane store of the second half does; data of later lanes stored in earlier ones, or packed words of sixteen
    // lanes stored in the first eight, lose nothing.
    constexpr uint32_t A = SCheckedOperand::LANE_A_DWORD;
    constexpr auto SECOND_EIGHT = static_cast<uint32_t>(QuarterLanes(1));
    constexpr auto PACKED_SIXTEEN = static_cast<uint32_t>(PackedHalfLanes(0));
    const struct
    {
        const char* what;
        std::vector<uint32_t> data;
        std::vector<uint32_t> stored;
        bool startsWithLanesOff;
        bool isEveryLane;
        Errors expected;
    } cases[] = {
        {"sixteen lanes in their own halves", {A, SECOND_EIGHT}, {A, SECOND_EIGHT}, true, false, {}},
        {"the first eight in the second half's lanes",
         {A, A},
         {SECOND_EIGHT, SECOND_EIGHT},
         true,
         false,
         {"block 0, step 1: stores value 1 row 0 from r0 in other lanes than its data, which lanes that start off lose"}},
        {"the second half's data in the first eight lanes", {SECOND_EIGHT, SECOND_EIGHT}, {A, A}, true, false, {}},
        {"packed words in the first eight lanes", {PACKED_SIXTEEN, PACKED_SIXTEEN}, {A, A}, true, false, {}},
        {"lanes that all start together", {A, A}, {SECOND_EIGHT, SECOND_EIGHT}, false, false, {}},
        {"a store regardless of the mask", {A, A}, {SECOND_EIGHT, SECOND_EIGHT}, true, true, {}},
    };
    for (const auto& [what, data, stored, startsWithLanesOff, isEveryLane, expected] : cases)
    {
        SCOPED_TRACE(what);
        SCheckedOperand written = V(1, 2);
        written.arrangements = data;
        SCheckedProgram program = Straight({Op({written}), Op({V(2, 2)}), Op({}, {V(2, 2)}), Op({}, {V(1, 2)})});
        program.startsWithLanesOff = startsWithLanesOff;
        SAllocation allocation = PlaceEverywhere(program, {{1, 0}, {2, 0}});
        std::vector<SPlacedStep>& steps = allocation.blocks[0];
        steps[3].sources = {2};
        steps.insert(steps.begin() + 3, SPlacedStep{.kind = PLACED_STEP::RELOAD, .to = 2, .rows = 2, .slot = 5});
        steps.insert(steps.begin() + 1, SPlacedStep{.kind = PLACED_STEP::SPILL,
                                                    .from = 0,
                                                    .rows = 2,
                                                    .slot = 5,
                                                    .reachesOtherLanes = isEveryLane,
                                                    .arrangements = stored});
        EXPECT_EQ(CheckAllocation(program, allocation), expected);
    }
}

TEST(AllocationChecker, KnowsWhichBlocksRunWhileLanesWait)
{
    // Value 3 is written in packed words, so that it reaches the lanes of r0 that a lane a dword would not.
    constexpr uint32_t PACKED = 6;
    SCheckedOperand packed = V(3);
    packed.arrangements = {PACKED};
    const SCheckedInstruction writePacked = Op({packed});
    const SCheckedInstruction readPacked = Op({}, {V(3)});

    // A conditional whose second arm (blocks 2 to 4) holds a loop around value 2. While the first arm runs, the other
    // lanes wait at the second arm's start, where value 2 is not yet made; no lane is inside its loop before the first arm
    // has run, so value 2 may share r0 with value 3. Value 8, which they do hold for the second arm, may not.
    const SCheckedProgram conditional = {.blocks = {{.instructions = {Op({V(8)})}, .successors = {1, 2}},
                                                    {.instructions = {writePacked, readPacked}, .successors = {5}},
                                                    {.instructions = {Op({V(2)}, {V(8)})}, .successors = {3}},
                                                    {.instructions = {Op({}, {V(2)})}, .successors = {3, 4}},
                                                    {.instructions = {Op({}, {V(2)})}, .successors = {5}},
                                                    {.instructions = {Op({})}}},
                                         .budget = {8, 2}};
    EXPECT_EQ(CheckAllocation(conditional, PlaceEverywhere(conditional, {{2, 0}, {3, 0}, {8, 4}})), Errors());
    EXPECT_EQ(CheckAllocation(conditional, PlaceEverywhere(conditional, {{2, 0}, {3, 4}, {8, 4}})),
              Errors({"block 1, step 0: writes r4 with lanes arranged otherwise, where lanes waiting at block 2 hold value 8 "
                      "row 0"}));

    // A loop (blocks 1 to 3) that lanes leave in block 2 with value 5, which they read after the loop. The loop runs again
    // from its start for the others while they wait there, so its first block must not write over value 5 though it
    // lies before the break.
    const SCheckedProgram loop = {.blocks = {{.instructions = {Op({V(9)})}, .successors = {1}},
                                             {.instructions = {writePacked, readPacked}, .successors = {2}},
                                             {.instructions = {Op({V(5)})}, .successors = {3, 4}},
                                             {.instructions = {Op({}, {V(9)})}, .successors = {1}},
                                             {.instructions = {Op({}, {V(5), V(9)})}}},
                                  .budget = {8, 2}};
    EXPECT_EQ(CheckAllocation(loop, PlaceEverywhere(loop, {{3, 1}, {5, 0}, {9, 4}})), Errors());
    EXPECT_EQ(CheckAllocation(loop, PlaceEverywhere(loop, {{3, 0}, {5, 0}, {9, 4}})),
              Errors({"block 1, step 0: writes r0 with lanes arranged otherwise, where lanes waiting at block 4 hold value 5 "
                      "row 0"}));
}

// Flag 1 moves out to r4 and r5 before a conditional, and comes back for its reader in the second arm, where the other lanes
// wait while the first arm writes value 3 in r4 under the mask. The spread holds a dword of each of the flag's lanes
// there, from its first lane on: a write of the same lanes leaves the waiting lanes' dwords as they were, one of other
// lanes writes over them.
TEST(AllocationChecker, SparesAFlagInMainRegistersOnlyFromAWriteOfItsOwnLanes)
{
    constexpr uint32_t firstSixteen = 0xFFFF;
    constexpr uint32_t secondSixteen = 0xFFFF0000;
    const uint32_t thirdGroup = static_cast<uint32_t>(QuarterLanes(2));
    const auto flag = [](uint32_t value, uint32_t lanes) {
        return SCheckedOperand{.value = value, .file = CHECKED_FILE::FLAG, .flagLanes = {lanes}};
    };
    const Errors overwrites = {
        "block 1, step 0: writes r4 with lanes arranged otherwise, where lanes waiting at block 2 hold value 1 row 0"};
    struct SCase
    {
        uint32_t flagLanes;
        uint32_t written; ///< The arrangement of value 3's write.
        Errors expected;
    };
    const SCase cases[] = {
        {secondSixteen, thirdGroup, {}},
        {secondSixteen, SCheckedOperand::LANE_A_DWORD, overwrites},
        {firstSixteen, SCheckedOperand::LANE_A_DWORD, {}},
        {firstSixteen, thirdGroup, overwrites},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << "flag lanes " << std::hex << test.flagLanes << ", written " << test.written);
        SCheckedOperand written = V(3);
        written.arrangements = {test.written};
        const SCheckedProgram program = {
            .blocks = {{.instructions = {Op({flag(1, test.flagLanes)}), Op({flag(2, test.flagLanes)}),
                                         Op({}, {flag(2, test.flagLanes)})},
                        .successors = {1, 2}},
                       {.instructions = {Op({written}), Op({}, {V(3)})}, .successors = {3}},
                       {.instructions = {Op({}, {flag(1, test.flagLanes)})}, .successors = {3}},
                       {.instructions = {Op({})}}},
            .budget = {8, 1}};
        SAllocation allocation = PlaceEverywhere(program, {{1, 0}, {2, 0}, {3, 4}});
        allocation.blocks[0].insert(allocation.blocks[0].begin() + 1,
                                    SPlacedStep{.kind = PLACED_STEP::FLAG_SPREAD, .from = 0, .to = 4, .stride = 2});
        allocation.blocks[2].insert(allocation.blocks[2].begin(),
                                    SPlacedStep{.kind = PLACED_STEP::FLAG_GATHER, .from = 4, .to = 0, .stride = 2});
        EXPECT_EQ(CheckAllocation(program, allocation), test.expected);
    }
}

// A flag of sixteen lanes spread into r4 and r5 holds its second eight lanes in r5: value 3 written there before the gather
// takes them away, and the flag's reader finds them lost.
TEST(AllocationChecker, KeepsTheSecondRegisterOfASpreadFlag)
{
    const SCheckedOperand flag{.value = 1, .file = CHECKED_FILE::FLAG, .flagLanes = {0xFFFF}};
    const SCheckedProgram program = {.blocks = {{.instructions = {Op({flag}), Op({V(3)}), Op({}, {V(3)}), Op({}, {flag})}}},
                                     .budget = {8, 1}};
    for (const uint32_t place : {4u, 5u, 6u})
    {
        SCOPED_TRACE(testing::Message() << "value 3 in r" << place);
        SAllocation allocation = PlaceEverywhere(program, {{1, 0}, {3, place}});
        allocation.blocks[0].insert(allocation.blocks[0].begin() + 1,
                                    SPlacedStep{.kind = PLACED_STEP::FLAG_SPREAD, .from = 0, .to = 4, .stride = 2});
        allocation.blocks[0].insert(allocation.blocks[0].begin() + 4,
                                    SPlacedStep{.kind = PLACED_STEP::FLAG_GATHER, .from = 4, .to = 0, .stride = 2});
        const Errors errors = CheckAllocation(program, allocation);
        EXPECT_EQ(errors.empty(), place == 6) << testing::PrintToString(errors);
    }
}

// The lanes that a spread moves, not the flag's own, say where they lie: a flag of sixteen lanes whose second eight go to
// r4 (its first eight to r6) holds lane 8 in its first dword there, so that a masked write of those lanes spares it and one of
// the first eight does not.
TEST(AllocationChecker, ArrangesASpreadFlagByTheLanesThatItMoves)
{
    constexpr uint32_t flagLanes = 0xFFFF;
    const uint32_t secondGroup = static_cast<uint32_t>(QuarterLanes(1));
    const SCheckedOperand flag{.value = 1, .file = CHECKED_FILE::FLAG, .flagLanes = {flagLanes}};
    const SCheckedOperand other{.value = 2, .file = CHECKED_FILE::FLAG, .flagLanes = {flagLanes}};
    const Errors overwrites = {
        "block 1, step 0: writes r4 with lanes arranged otherwise, where lanes waiting at block 2 hold value 1 row 0"};
    for (const auto& [arrangement, expected] :
         {std::pair{secondGroup, Errors()}, std::pair{static_cast<uint32_t>(SCheckedOperand::LANE_A_DWORD), overwrites}})
    {
        SCOPED_TRACE(testing::Message() << "written " << arrangement);
        SCheckedOperand written = V(3);
        written.arrangements = {arrangement};
        const SCheckedProgram program = {
            .blocks = {{.instructions = {Op({flag}), Op({other}), Op({}, {other})}, .successors = {1, 2}},
                       {.instructions = {Op({written}), Op({}, {V(3)})}, .successors = {3}},
                       {.instructions = {Op({}, {flag})}, .successors = {3}},
                       {.instructions = {Op({})}}},
            .budget = {8, 1}};
        // The first eight lanes go to r6, the second eight to r4, and both come back.
        SAllocation allocation = PlaceEverywhere(program, {{1, 0}, {2, 0}, {3, 4}});
        const auto transfer = [](PLACED_STEP kind, uint32_t main, uint32_t lanes) {
            const bool isSpread = kind == PLACED_STEP::FLAG_SPREAD;
            return SPlacedStep{.kind = kind, .from = isSpread ? 0 : main, .to = isSpread ? main : 0, .flagLanes = {lanes}};
        };
        allocation.blocks[0].insert(allocation.blocks[0].begin() + 1, {transfer(PLACED_STEP::FLAG_SPREAD, 6, 0x00FF),
                                                                       transfer(PLACED_STEP::FLAG_SPREAD, 4, 0xFF00)});
        allocation.blocks[2].insert(allocation.blocks[2].begin(), {transfer(PLACED_STEP::FLAG_GATHER, 6, 0x00FF),
                                                                   transfer(PLACED_STEP::FLAG_GATHER, 4, 0xFF00)});
        EXPECT_EQ(CheckAllocation(program, allocation), expected);
    }
}

// The lanes that wait at the second arm hold value 8 in r4, where the first arm writes value 3 in packed words. Where only the
// marker of an undefined value defines value 8, or it copies such a value, the waiting lanes lose no data there; where a
// write of lanes defines it on one way, they do: a write beside the marker, a copy of a written value, a merge of an
// undefined value on one way and a written one on the other, or a combine of an undefined half and a written one.
TEST(AllocationChecker, LetsAWriteOfOtherLanesTakeWhatOnlyAnUndefinedValueHolds)
{
    constexpr uint32_t PACKED = 6;
    SCheckedOperand packed = V(3);
    packed.arrangements = {PACKED};
    const auto undefined = [](uint32_t value, uint32_t rows = 1) {
        SCheckedOperand made = V(value, rows);
        made.arrangements.assign(rows, SCheckedOperand::ANY_ARRANGEMENT);
        return made;
    };
    SCheckedInstruction combine = Op({V(8, 2)}, {V(7), V(9)});
    combine.rowCopies = {{.destination = 0, .row = 0, .source = 0, .sourceRow = 0},
                         {.destination = 0, .row = 1, .source = 1, .sourceRow = 0}};
    const auto fault = [](uint32_t block, uint32_t row) {
        return "block " + std::to_string(block) + ", step 0: writes r" + std::to_string(4 + row) +
               " with lanes arranged otherwise, where lanes waiting at block " + std::to_string(block + 1) +
               " hold value 8 row " + std::to_string(row);
    };
    struct SCase
    {
        const char* what;
        /// The blocks that define value 8, the first of them the entry; the last leads on to the arms.
        std::vector<SCheckedBlock> defining;
        /// Where the packed write lands among value 8's registers.
        uint32_t packedAt = 4;
        Errors expected = {};
        uint32_t rows = 1;
    };
    // A merge: the entry branches, and each way's end copies its value into value 8, as the phi's copies do.
    const auto merge = [](SCheckedOperand first, SCheckedOperand second) {
        return std::vector<SCheckedBlock>{{.instructions = {Op({first}), Op({second}), Op({})}, .successors = {1, 2}},
                                          {.instructions = {Copy(V(8), V(first.value))}, .successors = {3}},
                                          {.instructions = {Copy(V(8), V(second.value))}, .successors = {3}},
                                          {.instructions = {Op({})}}};
    };
    const SCase cases[] = {
        {"a marker", {{.instructions = {Op({undefined(8)})}}}},
        {"a copy of a marker's value", {{.instructions = {Op({undefined(7)}), Copy(V(8), V(7))}}}},
        {"a merge of two markers' values", merge(undefined(7), undefined(9))},
        {"a marker of both halves of 16 lanes", {{.instructions = {Op({undefined(8, 2)})}}}, 5, {}, 2},
        {"a marker and a write", {{.instructions = {Op({undefined(8)}), Op({V(8)})}}}, 4, {fault(2, 0)}},
        {"a copy of a written value", {{.instructions = {Op({V(7)}), Copy(V(8), V(7))}}}, 4, {fault(2, 0)}},
        {"a marker and a copy of a written value",
         {{.instructions = {Op({undefined(8)}), Op({V(7)}), Copy(V(8), V(7))}}},
         4,
         {fault(2, 0)}},
        {"a merge of a marker's value and a written value", merge(undefined(7), V(9)), 4, {fault(5, 0)}},
        {"a combine of an undefined half and a written half",
         {{.instructions = {Op({undefined(7)}), Op({V(9)}), combine}}},
         5,
         {fault(2, 1)},
         2},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        SCheckedProgram program = {.blocks = test.defining, .budget = {8, 2}};
        const auto next = static_cast<uint32_t>(program.blocks.size());
        program.blocks.back().successors = {next};
        const std::vector<SCheckedBlock> arms = {{.instructions = {Op({})}, .successors = {next + 1, next + 2}},
                                                 {.instructions = {Op({packed}), Op({}, {V(3)})}, .successors = {next + 3}},
                                                 {.instructions = {Op({}, {V(8, test.rows)})}, .successors = {next + 3}},
                                                 {.instructions = {Op({})}}};
        program.blocks.insert(program.blocks.end(), arms.begin(), arms.end());
        EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{3, test.packedAt}, {7, 4}, {8, 4}, {9, 5}})),
                  test.expected);
    }
}

TEST(AllocationChecker, KnowsThatNoLaneWaitsAtTheBodiesOfACallThroughAnInterfaceTable)
{
    constexpr uint32_t PACKED = 6;
    SCheckedOperand packed = V(3);
    packed.arrangements = {PACKED};
    const std::string fault =
        "block 2, step 0: writes r0 with lanes arranged otherwise, where lanes waiting at block 3 hold value 8 row 0";
    struct SCase
    {
        bool leavesTogether;
        /// Block 0 also sends some lanes straight to block 3.
        bool isAlsoBranchedTo;
        Errors expected;
    };
    // Block 1 jumps to one of the bodies, blocks 2 and 3; only the second reads value 8. Where all of block 1's lanes go to
    // one body, the first may write over value 8; where they may part there, or other lanes come to the second body
    // another way, no lanes there may find it gone.
    for (const SCase& test :
         {SCase{true, false, Errors()}, SCase{false, false, Errors({fault})}, SCase{true, true, Errors({fault})}})
    {
        SCOPED_TRACE(std::to_string(test.leavesTogether) + std::to_string(test.isAlsoBranchedTo));
        SCheckedProgram program = {.blocks = {{.instructions = {Op({V(8)})}, .successors = {1}},
                                              {.instructions = {Op({})}, .successors = {2, 3}},
                                              {.instructions = {Op({packed}), Op({}, {V(3)})}, .successors = {4}},
                                              {.instructions = {Op({}, {V(8)})}, .successors = {4}},
                                              {.instructions = {Op({})}}},
                                   .budget = {8, 2}};
        program.blocks[1].leavesTogether = test.leavesTogether;
        if (test.isAlsoBranchedTo)
            program.blocks[0].successors.push_back(3);
        EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{3, 0}, {8, 0}})), test.expected);
        EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{3, 0}, {8, 4}})), Errors());
    }

    // The call in the first arm of a conditional (blocks 1 to 4): the lanes that take the second arm, block 5, wait there
    // with value 8 while a body runs, however the call's own lanes go.
    SCheckedProgram guarded = {.blocks = {{.instructions = {Op({V(8)})}, .successors = {1, 5}},
                                          {.instructions = {Op({})}, .successors = {2, 3}},
                                          {.instructions = {Op({packed}), Op({}, {V(3)})}, .successors = {4}},
                                          {.instructions = {Op({})}, .successors = {4}},
                                          {.instructions = {Op({})}, .successors = {6}},
                                          {.instructions = {Op({}, {V(8)})}, .successors = {6}},
                                          {.instructions = {Op({})}}},
                               .budget = {8, 2}};
    guarded.blocks[1].leavesTogether = true;
    EXPECT_EQ(CheckAllocation(guarded, PlaceEverywhere(guarded, {{3, 0}, {8, 0}})),
              Errors({"block 2, step 0: writes r0 with lanes arranged otherwise, where lanes waiting at block 5 hold value 8 "
                      "row 0"}));
    EXPECT_EQ(CheckAllocation(guarded, PlaceEverywhere(guarded, {{3, 0}, {8, 4}})), Errors());
}

TEST(AllocationChecker, KeepsOnlyTheMasksLanesOfAValueWrittenInEveryLaneThatAMaskedStoreTakesToItsSlot)
{
    // Block 1 runs for some lanes only and writes value 1 in every lane, as a uniform load's response comes back, for a
    // reader that takes one element for every lane; the store takes the mask's lanes to the slot, the others' data stay
    // behind, and the reload does not bring the value back.
    SCheckedOperand written = V(1);
    written.reachesOtherLanes = true;
    SCheckedOperand element = V(1);
    element.readsOtherLanes = true;
    const auto check = [&](bool isWrittenInEveryLane, bool isStoredInEveryLane) {
        SCheckedProgram program = {.blocks = {{.instructions = {Op({V(9)})}, .successors = {1, 2}},
                                              {.instructions = {Op({written}), Op({}, {element})}, .successors = {2}},
                                              {.instructions = {Op({}, {V(9)})}}},
                                   .budget = {8, 2}};
        program.blocks[1].instructions[0].destinations[0].reachesOtherLanes = isWrittenInEveryLane;
        SAllocation allocation = PlaceEverywhere(program, {{1, 0}, {9, 4}});
        std::vector<SPlacedStep>& steps = allocation.blocks[1];
        steps[1].sources = {1};
        steps.insert(steps.begin() + 1,
                     {SPlacedStep{.kind = PLACED_STEP::SPILL, .from = 0, .slot = 3, .reachesOtherLanes = isStoredInEveryLane},
                      SPlacedStep{.kind = PLACED_STEP::RELOAD, .to = 1, .slot = 3, .reachesOtherLanes = true}});
        return CheckAllocation(program, allocation);
    };
    EXPECT_EQ(check(true, false), Errors({"block 1, step 3: reads value 1 row 0 from r1, which holds nothing known"}));
    EXPECT_EQ(check(true, true), Errors());
    EXPECT_EQ(check(false, false), Errors());
}

TEST(AllocationChecker, FindsAValueWrittenInEveryLaneInAMaskedCopyOnlyForReadersOfTheirOwnLanes)
{
    // Block 1 runs for some lanes only, writes value 1 in every lane and copies it under the mask to r1: the lanes left out
    // keep there what they had, so a reader of one element for every lane finds the value in r0 only, and a reader of its
    // own lanes in either. A program that runs in one lane leaves none out: the element that it reads is its lane's.
    SCheckedOperand written = V(1);
    written.reachesOtherLanes = true;
    SCheckedOperand element = V(1);
    element.readsOtherLanes = true;
    const auto check = [&](bool isElementRead, uint32_t from, bool isCopiedInEveryLane, bool runsInOneLane = false) {
        SCheckedProgram program = {
            .blocks = {{.instructions = {Op({V(9)})}, .successors = {1, 2}},
                       {.instructions = {Op({written}), Op({}, {isElementRead ? element : V(1)}), Op({}, {element})},
                        .successors = {2}},
                       {.instructions = {Op({}, {V(9)})}}},
            .budget = {8, 2},
            .runsInOneLane = runsInOneLane};
        SAllocation allocation = PlaceEverywhere(program, {{1, 0}, {9, 4}});
        std::vector<SPlacedStep>& steps = allocation.blocks[1];
        steps[1].sources = {from};
        steps.insert(steps.begin() + 1,
                     SPlacedStep{.kind = PLACED_STEP::MOVE, .from = 0, .to = 1, .reachesOtherLanes = isCopiedInEveryLane});
        return CheckAllocation(program, allocation);
    };
    EXPECT_EQ(check(true, 1, false),
              Errors({"block 1, step 2: reads value 1 row 0 in other lanes from r1, which holds it only in the lanes of a "
                      "masked copy"}));
    EXPECT_EQ(check(true, 0, false), Errors());
    EXPECT_EQ(check(false, 1, false), Errors());
    EXPECT_EQ(check(true, 1, true), Errors());
    EXPECT_EQ(check(true, 1, false, true), Errors());
}

TEST(AllocationChecker, KeepsAMaskedCopyOfAValueWrittenInEveryLaneSoThroughAStoreAndAReload)
{
    // Block 1 runs for some lanes only, writes value 1 in every lane and copies it to r1, which goes to a slot and comes
    // back in r2 before its reader reads it there. Store and reload take every lane, so r2 holds what r1 held: the value in
    // every lane where the copy took every lane too, and in the mask's lanes alone where it did not.
    SCheckedOperand written = V(1);
    written.reachesOtherLanes = true;
    SCheckedOperand element = V(1);
    element.readsOtherLanes = true;
    const auto check = [&](bool isElementRead, bool isCopiedInEveryLane) {
        SCheckedProgram program = {
            .blocks = {{.instructions = {Op({V(9)})}, .successors = {1, 2}},
                       {.instructions = {Op({written}), Op({}, {isElementRead ? element : V(1)})}, .successors = {2}},
                       {.instructions = {Op({}, {V(9)})}}},
            .budget = {8, 2}};
        SAllocation allocation = PlaceEverywhere(program, {{1, 0}, {9, 4}});
        std::vector<SPlacedStep>& steps = allocation.blocks[1];
        steps[1].sources = {2};
        steps.insert(steps.begin() + 1,
                     {SPlacedStep{.kind = PLACED_STEP::MOVE, .from = 0, .to = 1, .reachesOtherLanes = isCopiedInEveryLane},
                      SPlacedStep{.kind = PLACED_STEP::SPILL, .from = 1, .slot = 3, .reachesOtherLanes = true},
                      SPlacedStep{.kind = PLACED_STEP::RELOAD, .to = 2, .slot = 3, .reachesOtherLanes = true}});
        return CheckAllocation(program, allocation);
    };
    EXPECT_EQ(check(true, false),
              Errors({"block 1, step 4: reads value 1 row 0 in other lanes from r2, which holds it only in the lanes of a "
                      "masked copy"}));
    EXPECT_EQ(check(true, true), Errors());
    EXPECT_EQ(check(false, false), Errors());
}

TEST(AllocationChecker, CatchesAWriteOfEveryLaneInARoutineOnWhatTheLanesThatSkipTheCallHold)
{
    // Block 1 runs for some lanes only and calls the routine of block 3, which writes value 5 in every lane; the others
    // wait at block 2 with value 1, which the calling lanes write again in block 4, where the call comes back.
    SCheckedOperand written = V(5);
    written.reachesOtherLanes = true;
    const SCheckedProgram program = {
        .blocks = {{.instructions = {Op({V(1)})}, .successors = {1, 2}},
                   {.instructions = {Op({})}, .successors = {3}, .returnsTo = 4},
                   {.instructions = {Op({}, {V(1)})}},
                   {.instructions = {Op({written}), Op({}, {V(5)})}, .successors = {4}, .endsRoutine = true},
                   {.instructions = {Op({V(1)})}, .successors = {2}}},
        .budget = {8, 2}};
    EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 0}, {5, 1}})), Errors());
    EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 0}, {5, 0}})),
              Errors({"block 3, step 0: writes r0 in every lane, where lanes waiting at block 2 hold value 1 row 0"}));
}

TEST(AllocationChecker, LetsAReaderRegardlessOfTheMaskReadItsOwnLanesOfAMaskedCopy)
{
    // Value 10 is written in every lane, regardless of the mask, in a block that some lanes skip, and copied under the mask
    // to r1 before its reader reads it there. A reader regardless of the mask reads each lane for that lane: where the mask
    // left lanes out, it reads what those lanes hold there, their own. Only a reader of one element for every lane takes
    // another lane's data, which the copy has only in the mask's lanes.
    CIRBench bench(RENDER_CORE_FAMILY::LOOM_C);
    const auto write = MADE(CreateAluInstruction, bench.pool, IR_OPCODE::ADD_F32, bench.Platform(), 8, 1, false);
    const auto read = MADE(CreateAluInstruction, bench.pool, IR_OPCODE::ADD_F32, bench.Platform(), 8, 1, false);
    write->SetNoMask();
    bench.Append(write, "r10 = r2 r2");
    bench.Append(read, "r12 = r10 r2");
    CBasicBlock* blocks[] = {bench.block.Get()};
    const struct
    {
        const char* reader;
        bool isNoMask;
        bool isElement;
        Errors errors;
    } cases[] = {
        {"under the mask", false, false, {}},
        {"regardless of the mask", true, false, {}},
        {"of one element",
         false,
         true,
         {"block 1, step 2: reads value 10 row 0 in other lanes from r1, which holds it only in the lanes of a masked copy"}},
    };
    for (const auto& [name, isNoMask, isElement, errors] : cases)
    {
        SCOPED_TRACE(name);
        read->SetNoMask(isNoMask);
        read->Source(0).SetScalar(isElement);
        const CIRAllocationReader reader(blocks, {.budget = {16, 2}});
        const std::vector<SCheckedInstruction>& written = reader.Program().blocks[0].instructions;
        EXPECT_EQ(written.at(1).sources.at(0).readsOtherLanes, isElement);
        const SCheckedProgram program = {.blocks = {{.instructions = {Op({V(9)})}, .successors = {1, 2}},
                                                    {.instructions = written, .successors = {2}},
                                                    {.instructions = {Op({}, {V(9)})}}},
                                         .budget = {16, 2}};
        SAllocation allocation = PlaceEverywhere(program, {{9, 4}, {10, 0}});
        std::vector<SPlacedStep>& steps = allocation.blocks[1];
        steps[1].sources[0] = 1;
        steps.insert(steps.begin() + 1, SPlacedStep{.kind = PLACED_STEP::MOVE, .from = 0, .to = 1});
        EXPECT_EQ(CheckAllocation(program, allocation), errors);
    }
}

} // namespace
} // namespace TARN::Test
