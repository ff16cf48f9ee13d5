#include "tests/support/regalloc/allocation_checker.h"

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

using Errors = std::vector<std::string>;

SCheckedOperand V(uint32_t value, uint32_t rows = 1)
{
    return {.value = value, .rows = rows};
}

SCheckedInstruction Op(std::vector<SCheckedOperand> destinations, std::vector<SCheckedOperand> sources = {})
{
    return {.destinations = std::move(destinations), .sources = std::move(sources)};
}

SCheckedInstruction Copy(SCheckedOperand destination, SCheckedOperand source)
{
    return {.destinations = {destination}, .sources = {source}, .isCopy = true};
}

SCheckedProgram Straight(std::vector<SCheckedInstruction> instructions, uint32_t budget = 8)
{
    return {.blocks = {{.instructions = std::move(instructions)}}, .budget = {budget, 2}};
}

TEST(AllocationChecker, CatchesTwoLiveValuesInOneRegister)
{
    const SCheckedProgram program = Straight({Op({V(1)}), Op({V(2)}), Op({}, {V(1), V(2)})});
    EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 0}, {2, 1}})), Errors());
    EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 0}, {2, 0}})),
              Errors({"block 0, step 2: reads value 1 row 0 from r0, which holds value 2 row 0"}));

    // A value that is dead may give its register to the next.
    const SCheckedProgram reused = Straight({Op({V(1)}), Op({}, {V(1)}), Op({V(2)}), Op({}, {V(2)})});
    EXPECT_EQ(CheckAllocation(reused, PlaceEverywhere(reused, {{1, 3}, {2, 3}})), Errors());
}

TEST(AllocationChecker, LetsARegisterTakeTheBitsItHoldsAgainWithoutLosingWhatItHolds)
{
    // Values 2 and 3 are both copies of value 1 and share r1, as two values that carry one value along two edges do: the
    // second copy writes r1 with the bits it holds already, so it still holds value 2. A copy of another value does not.
    const auto program = [](uint32_t copied) {
        return Straight({Op({V(1)}), Op({V(4)}), Copy(V(2), V(1)), Copy(V(3), V(copied)), Op({}, {V(1), V(2), V(3), V(4)})});
    };
    const std::map<uint32_t, uint32_t> places = {{1, 0}, {2, 1}, {3, 1}, {4, 2}};
    EXPECT_EQ(CheckAllocation(program(1), PlaceEverywhere(program(1), places)), Errors());
    EXPECT_EQ(CheckAllocation(program(4), PlaceEverywhere(program(4), places)),
              Errors({"block 0, step 4: reads value 2 row 0 from r1, which holds value 3 row 0 and value 4 row 0"}));

    // So with a move that allocation put in: value 2, the copy in r5, moved into r4, where values 1 and 3 lie.
    const SCheckedProgram moved = Straight({Op({V(1)}), Copy(V(3), V(1)), Copy(V(2), V(1)), Op({}, {V(1), V(2), V(3)})});
    SAllocation allocation = PlaceEverywhere(moved, {{1, 4}, {2, 5}, {3, 4}});
    allocation.blocks[0].insert(allocation.blocks[0].begin() + 3, SPlacedStep{.kind = PLACED_STEP::MOVE, .from = 5, .to = 4});
    allocation.blocks[0].back().sources = {4, 4, 4};
    EXPECT_EQ(CheckAllocation(moved, allocation), Errors());
}

TEST(AllocationChecker, LetsARowCopiedFromASourceRowShareItsRegister)
{
    // Value 2 is row 1 of value 1, as a split's second part is, and value 3 takes row 0 unchanged, as a combine's row
    // does; value 1 is read afterwards. In the source rows' registers they hold the same bits.
    SCheckedInstruction split = Op({V(2)}, {V(1, 2)});
    split.rowCopies = {{.destination = 0, .row = 0, .source = 0, .sourceRow = 1}};
    SCheckedInstruction combine = Op({V(3, 2)}, {V(1, 2)});
    combine.rowCopies = {{.destination = 0, .row = 0, .source = 0, .sourceRow = 0}};
    const SCheckedProgram program =
        Straight({Op({V(1, 2)}), split, combine, Op({}, {V(1, 2)}), Op({}, {V(2)}), Op({}, {V(3, 2)})});
    EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 0}, {2, 1}, {3, 4}})), Errors());
    EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 0}, {2, 1}, {3, 0}})),
              Errors({"block 0, step 3: reads value 1 row 1 from r1, which holds value 3 row 1",
                      "block 0, step 4: reads value 2 row 0 from r1, which holds value 3 row 1"}));
    // Without the copies they are two values in one register.
    SCheckedProgram plain = program;
    plain.blocks[0].instructions[1].rowCopies.clear();
    EXPECT_EQ(CheckAllocation(plain, PlaceEverywhere(plain, {{1, 0}, {2, 1}, {3, 4}})),
              Errors({"block 0, step 2: reads value 1 row 1 from r1, which holds value 2 row 0",
                      "block 0, step 3: reads value 1 row 1 from r1, which holds value 2 row 0"}));
}

TEST(AllocationChecker, LetsTwoCopiesOfOneRowShareItsRegister)
{
    // Two splits take row 0 of value 1 in its own register, as two reads of one half do: each holds the other's bits, so
    // the first is still there after the second. A plain copy is the same. A write of anything else ends them all.
    const auto half = [](uint32_t value) {
        SCheckedInstruction split = Op({V(value)}, {V(1, 2)});
        split.rowCopies = {{.destination = 0, .row = 0, .source = 0, .sourceRow = 0}};
        return split;
    };
    const SCheckedProgram splits = Straight({Op({V(1, 2)}), half(2), half(3), Op({}, {V(2), V(3)}), Op({}, {V(1, 2)})});
    EXPECT_EQ(CheckAllocation(splits, PlaceEverywhere(splits, {{1, 0}, {2, 0}, {3, 0}})), Errors());
    const SCheckedProgram copies = Straight({Op({V(1)}), Copy(V(2), V(1)), Copy(V(3), V(1)), Op({}, {V(2), V(3), V(1)})});
    EXPECT_EQ(CheckAllocation(copies, PlaceEverywhere(copies, {{1, 5}, {2, 5}, {3, 5}})), Errors());
    const SCheckedProgram overwritten = Straight({Op({V(1, 2)}), half(2), half(3), Op({V(4)}), Op({}, {V(2), V(4)})});
    EXPECT_EQ(CheckAllocation(overwritten, PlaceEverywhere(overwritten, {{1, 0}, {2, 0}, {3, 0}, {4, 0}})),
              Errors({"block 0, step 4: reads value 2 row 0 from r0, which holds value 4 row 0"}));
}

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

TEST(AllocationChecker, CoversEveryRowOfPairsAndVectors)
{
    // A pair in r2-r3, and a single value that lands on its second row while it lives.
    const SCheckedProgram program = Straight({Op({V(1, 2)}), Op({V(2)}), Op({}, {V(1, 2), V(2)})});
    EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 2}, {2, 4}})), Errors());
    EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 2}, {2, 3}})),
              Errors({"block 0, step 2: reads value 1 row 1 from r3, which holds value 2 row 0"}));

    // A vector of four rows that overlaps another one by one row.
    const SCheckedProgram vectors = Straight({Op({V(1, 4)}), Op({V(2, 4)}), Op({}, {V(1, 4), V(2, 4)})});
    EXPECT_EQ(CheckAllocation(vectors, PlaceEverywhere(vectors, {{1, 0}, {2, 3}})),
              Errors({"block 0, step 2: reads value 1 row 3 from r3, which holds value 2 row 0"}));
}

TEST(AllocationChecker, KeepsTheBudgetAlignmentFileAndFixedRegisters)
{
    SCheckedOperand pair = V(1, 2);
    pair.alignment = 2;
    SCheckedOperand header = V(2);
    header.fixedRegister = 0;
    SCheckedOperand flag = V(3);
    flag.file = CHECKED_FILE::FLAG;
    const SCheckedProgram program = Straight({Op({header}), Op({pair}), Op({flag}), Op({}, {pair, V(2), flag})}, 4);
    EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 2}, {2, 0}, {3, 1}})), Errors());
    EXPECT_EQ(
        CheckAllocation(program, PlaceEverywhere(program, {{1, 3}, {2, 1}, {3, 2}})),
        Errors({"block 0, step 0: value 2 in r1 belongs in r0", "block 0, step 1: value 1 in r3 must start at a multiple of 2",
                "block 0, step 1: r3 with 2 rows lies beyond the budget of 4",
                "block 0, step 2: f2 with 1 rows lies beyond the budget of 2",
                "block 0, step 3: value 1 in r3 must start at a multiple of 2",
                "block 0, step 3: r3 with 2 rows lies beyond the budget of 4",
                "block 0, step 3: f2 with 1 rows lies beyond the budget of 2"}));
    // The flag file is a file of its own: flag 3 in f0 doesn't touch r0.
    EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 2}, {2, 0}, {3, 0}})), Errors());
}

TEST(AllocationChecker, FollowsValuesAcrossBranchesAndLoops)
{
    // 0 -> 1, 2; 1 -> 3; 2 -> 3. Value 1 lives through both arms; value 2 is made in one.
    SCheckedProgram branches = {.blocks = {{.instructions = {Op({V(1)})}, .successors = {1, 2}},
                                           {.instructions = {Op({V(2)}), Op({}, {V(2)})}, .successors = {3}},
                                           {.instructions = {}, .successors = {3}},
                                           {.instructions = {Op({}, {V(1)})}}},
                                .budget = {4, 0}};
    EXPECT_EQ(CheckAllocation(branches, PlaceEverywhere(branches, {{1, 0}, {2, 1}})), Errors());
    EXPECT_EQ(CheckAllocation(branches, PlaceEverywhere(branches, {{1, 0}, {2, 0}})),
              Errors({"block 3, step 0: reads value 1 row 0 from r0, which holds value 2 row 0"}));

    // 0 -> 1; 1 -> 1, 2. Value 1 is read in every turn of the loop, value 3 is made in it.
    SCheckedProgram loop = {.blocks = {{.instructions = {Op({V(1)}), Op({V(2)})}, .successors = {1}},
                                       {.instructions = {Op({V(3)}, {V(1), V(2)}), Op({V(2)}, {V(3)})}, .successors = {1, 2}},
                                       {.instructions = {Op({}, {V(2)})}}},
                            .budget = {4, 0}};
    EXPECT_EQ(CheckAllocation(loop, PlaceEverywhere(loop, {{1, 0}, {2, 1}, {3, 1}})), Errors());
    EXPECT_EQ(CheckAllocation(loop, PlaceEverywhere(loop, {{1, 0}, {2, 1}, {3, 0}})),
              Errors({"block 1, step 0: reads value 1 row 0 from r0, which holds value 3 row 0"}))
        << "the second turn reads what the first overwrote";
}

TEST(AllocationChecker, ReloadsOnlyWhatWasStoredToTheSlot)
{
    const SCheckedProgram program = Straight({Op({V(1)}), Op({V(2)}), Op({}, {V(2)}), Op({}, {V(1)})}, 2);
    const auto allocate = [&](uint32_t storedSlot, bool clobbers, uint32_t reloadedSlot) {
        SAllocation allocation = PlaceEverywhere(program, {{1, 0}, {2, 0}});
        std::vector<SPlacedStep>& steps = allocation.blocks[0];
        // r0 goes to a slot before value 2 takes it, and value 1 comes back in r1.
        steps.insert(steps.begin() + 1, SPlacedStep{.kind = PLACED_STEP::SPILL, .from = 0, .slot = storedSlot});
        steps[4].sources = {1};
        steps.insert(steps.begin() + 4, SPlacedStep{.kind = PLACED_STEP::RELOAD, .to = 1, .slot = reloadedSlot});
        if (clobbers)
            steps.insert(steps.begin() + 4, SPlacedStep{.kind = PLACED_STEP::SPILL, .from = 0, .slot = storedSlot});
        return CheckAllocation(program, allocation);
    };
    EXPECT_EQ(allocate(5, false, 5), Errors());
    EXPECT_EQ(allocate(5, false, 6), Errors({"block 0, step 5: reads value 1 row 0 from r1, which holds nothing known"}));
    EXPECT_EQ(allocate(5, true, 5), Errors({"block 0, step 6: reads value 1 row 0 from r1, which holds value 2 row 0"}));
}

TEST(AllocationChecker, HoldsEveryScratchMessageToTheHeaderThatTheProgramFindsInItsPayload)
{
    // The thread header, value 9, comes in r0 and is read once; value 1 goes to memory while value 2 lives.
    SCheckedProgram program = Straight({Op({}, {V(9)}), Op({V(1)}), Op({V(2)}), Op({}, {V(2)}), Op({}, {V(1)})}, 3);
    program.entryRegisters = {{9, 0}};
    program.messageHeader = 9;
    const auto allocate = [&](uint32_t valueTwoAt, uint32_t storeHeader, uint32_t reloadHeader) {
        SAllocation allocation = PlaceEverywhere(program, {{9, 0}, {1, 1}, {2, valueTwoAt}});
        std::vector<SPlacedStep>& steps = allocation.blocks[0];
        steps.insert(steps.begin() + 2, SPlacedStep{.kind = PLACED_STEP::SPILL, .from = 1, .slot = 5, .header = storeHeader});
        steps[5].sources = {2};
        steps.insert(steps.begin() + 5, SPlacedStep{.kind = PLACED_STEP::RELOAD, .to = 2, .slot = 5, .header = reloadHeader});
        return CheckAllocation(program, allocation);
    };
    EXPECT_EQ(allocate(1, 0, 0), Errors());
    EXPECT_EQ(allocate(1, 0, 2), Errors({"block 0, step 5: reads value 9 row 0 from r2, which holds nothing known"}));
    // Value 2 may take r0 once the program has read the header, but the reload still needs the header there.
    EXPECT_EQ(allocate(0, 0, 0), Errors({"block 0, step 5: reads value 9 row 0 from r0, which holds value 2 row 0"}));
    EXPECT_EQ(allocate(1, 3, 0), Errors({"block 0, step 2: r3 with 1 rows lies beyond the budget of 3"}));
    // Without the header's value the headers are not judged.
    program.messageHeader.reset();
    EXPECT_EQ(allocate(0, 0, 0), Errors());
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

TEST(AllocationChecker, FindsAValueWhereItsConstantIsLoadedAgainOnlyWhenEveryDefinitionLoadsIt)
{
    const auto load = [](uint32_t value, uint64_t constant) {
        return SCheckedInstruction{.destinations = {V(value)}, .constant = constant};
    };
    struct SCase
    {
        const char* what;
        /// Defines value 1 (and value 2 where it needs it).
        std::vector<SCheckedInstruction> definitions;
        uint64_t loaded;
        Errors errors;
    };
    const std::string dropsWrongly = ": drops a load of a value that does not always hold its constant";
    const SCase cases[] = {
        {"one load", {load(1, 7)}, 7, {}},
        {"a copy of a load", {load(2, 7), Copy(V(1), V(2))}, 7, {}},
        {"another constant", {load(1, 7)}, 8, {"block 0, step 2: reads value 1 row 0 from r1, which holds nothing known"}},
        {"loads of two constants",
         {load(1, 7), load(1, 8)},
         7,
         {"block 0, step 0" + dropsWrongly, "block 0, step 1" + dropsWrongly}},
        {"a copy of a computed value",
         {Op({V(2)}), Copy(V(1), V(2))},
         7,
         {"block 0, step 3: reads value 1 row 0 from r1, which holds nothing known"}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        // Value 1 lives in r0 and its definitions go; a load put in front of its reader brings it into r1.
        std::vector<SCheckedInstruction> instructions = test.definitions;
        instructions.push_back(Op({}, {V(1)}));
        const SCheckedProgram program = Straight(instructions);
        SAllocation allocation = PlaceEverywhere(program, {{1, 0}, {2, 0}});
        std::vector<SPlacedStep>& steps = allocation.blocks[0];
        const size_t reader = steps.size() - 1;
        for (size_t index = 0; index < reader; ++index)
        {
            if (program.blocks[0].instructions[index].destinations[0].value == 1)
                steps[index].kind = PLACED_STEP::REMOVED;
        }
        steps[reader].sources = {1};
        steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(reader),
                     SPlacedStep{.kind = PLACED_STEP::LOAD, .to = 1, .constant = test.loaded});
        EXPECT_EQ(CheckAllocation(program, allocation), test.errors);
    }
}

TEST(AllocationChecker, FollowsAFlagThroughTheMainRegistersThatItIsSpreadOver)
{
    const SCheckedOperand first{.value = 1, .file = CHECKED_FILE::FLAG};
    const SCheckedOperand second{.value = 2, .file = CHECKED_FILE::FLAG};
    const SCheckedProgram program = {.blocks = {{.instructions = {Op({first}), Op({second}), Op({}, {second}), Op({}, {first})}}},
                                     .budget = {4, 1}};
    // Flag 1 is spread over r2-r3 before flag 2 takes f0, and comes back from the first of them.
    const auto allocate = [&](uint32_t gatheredFrom) {
        SAllocation allocation = PlaceEverywhere(program, {{1, 0}, {2, 0}});
        std::vector<SPlacedStep>& steps = allocation.blocks[0];
        steps.insert(steps.begin() + 1, SPlacedStep{.kind = PLACED_STEP::FLAG_SPREAD, .from = 0, .to = 2, .stride = 2});
        steps.insert(steps.begin() + 4,
                     SPlacedStep{.kind = PLACED_STEP::FLAG_GATHER, .from = gatheredFrom, .to = 0, .stride = 2});
        return CheckAllocation(program, allocation);
    };
    EXPECT_EQ(allocate(2), Errors());
    EXPECT_EQ(allocate(1), Errors({"block 0, step 5: reads value 1 row 0 from f0, which holds nothing known"}));
}

TEST(AllocationChecker, LetsACopyGoOnlyWhereItsRegistersCoincide)
{
    const SCheckedProgram program = Straight({Op({V(1)}), Copy(V(2), V(1)), Op({V(3)}), Op({}, {V(2), V(3)})});
    const auto dropCopy = [&](std::map<uint32_t, uint32_t> registers) {
        SAllocation allocation = PlaceEverywhere(program, registers);
        allocation.blocks[0][1] = {.kind = PLACED_STEP::REMOVED, .instruction = 1};
        return CheckAllocation(program, allocation);
    };
    EXPECT_EQ(dropCopy({{1, 0}, {2, 0}, {3, 1}}), Errors());
    EXPECT_EQ(dropCopy({{1, 0}, {2, 2}, {3, 1}}),
              Errors({"block 0, step 3: reads value 2 row 0 from r2, which holds nothing known"}));
    // A kept copy may share its register too, and a move puts a value elsewhere.
    EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 0}, {2, 0}, {3, 1}})), Errors());
    SAllocation moved = PlaceEverywhere(program, {{1, 0}, {2, 0}, {3, 0}});
    moved.blocks[0].insert(moved.blocks[0].begin() + 2, SPlacedStep{.kind = PLACED_STEP::MOVE, .from = 0, .to = 1});
    moved.blocks[0][4].sources = {1, 0};
    EXPECT_EQ(CheckAllocation(program, moved), Errors());

    SAllocation dropped = PlaceEverywhere(program, {});
    dropped.blocks[0][2] = {.kind = PLACED_STEP::REMOVED, .instruction = 2};
    EXPECT_EQ(CheckAllocation(program, dropped), Errors({"block 0, step 2: drops an instruction that is no copy"}));

    // A copy of a value onto itself, such as one that passes a register on to a call unchanged, may go wherever it is.
    const SCheckedProgram itself = Straight({Op({V(1)}), Copy(V(1), V(1)), Op({}, {V(1)})});
    SAllocation withoutItself = PlaceEverywhere(itself, {{1, 3}});
    withoutItself.blocks[0][1] = {.kind = PLACED_STEP::REMOVED, .instruction = 1};
    EXPECT_EQ(CheckAllocation(itself, withoutItself), Errors());
}

TEST(AllocationChecker, ReadsTheProgramFromIR)
{
    CIRBench bench(RENDER_CORE_FAMILY::LOOM_C);
    const auto add = MADE(CreateAluInstruction, bench.pool, IR_OPCODE::ADD_F32, bench.Platform(), 16, 2, false);
    const auto multiply = MADE(CreateAluInstruction, bench.pool, IR_OPCODE::MUL_F32, bench.Platform(), 16, 2, false);
    // The addends arrive as the payload.
    const auto first = MADE(CreateRegisterMarkerInstruction, bench.pool, IR_OPCODE::UNDEF, 2);
    const auto second = MADE(CreateRegisterMarkerInstruction, bench.pool, IR_OPCODE::UNDEF, 2);
    bench.Append(first, "r100 =");
    bench.Append(second, "r102 =");
    bench.Append(add, "r104 = r100 r102");
    bench.Append(multiply, "r106 = r104 r100");
    CBasicBlock* blocks[] = {bench.block.Get()};
    CIRAllocationReader reader(blocks, {.budget = {8, 2}, .evenPairs = true});
    EXPECT_EQ(reader.Program().blocks[0].instructions.at(3).sources.at(0).rows, 2u);

    // The sum may take the place of the second addend, which dies there, but not of the first.
    const auto allocate = [&](uint32_t sum) {
        SetOperands(*first, "r0 =");
        SetOperands(*second, "r2 =");
        SetOperands(*add, "r" + std::to_string(sum) + " = r0 r2");
        SetOperands(*multiply, "r4 = r" + std::to_string(sum) + " r0");
        return CheckAllocation(reader.Program(), reader.ReadAllocation());
    };
    EXPECT_EQ(allocate(2), Errors());
    EXPECT_EQ(allocate(0), Errors({"block 0, step 3: reads value 100 row 0 from r0, which holds value 104 row 0",
                                   "block 0, step 3: reads value 100 row 1 from r1, which holds value 104 row 1"}));
    EXPECT_EQ(allocate(5), Errors({"block 0, step 2: value 104 in r5 must start at a multiple of 2",
                                   "block 0, step 3: value 104 in r5 must start at a multiple of 2"}));
}

TEST(AllocationChecker, ReadsWhichEightLanesEachRegisterOfADestinationHolds)
{
    // The second register of a 16-lane value holds lanes 8 to 15, as an 8-lane write of the second half does; an 8-lane
    // write of the first half puts lanes 0 to 7 where the 16-lane value has lanes 8 to 15.
    constexpr auto SECOND_EIGHT = static_cast<uint32_t>(QuarterLanes(1));
    struct SCase
    {
        uint32_t width;
        uint32_t group;
        uint32_t rows;
        std::vector<uint32_t> arrangements;
    };
    const SCase cases[] = {
        {16, 0, 2, {SCheckedOperand::LANE_A_DWORD, SECOND_EIGHT}},
        {8, 0, 1, {}},
        {8, 1, 1, {SECOND_EIGHT}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.width << " lanes from group " << test.group);
        CIRBench bench(RENDER_CORE_FAMILY::LOOM_C);
        const auto add =
            MADE(CreateAluInstruction, bench.pool, IR_OPCODE::ADD_F32, bench.Platform(), test.width, test.rows, false);
        add->SetChannelGroup(test.group);
        bench.Append(add, "r100 = r104 r106");
        CBasicBlock* blocks[] = {bench.block.Get()};
        const CIRAllocationReader reader(blocks, {.budget = {8, 2}});
        EXPECT_EQ(reader.Program().blocks[0].instructions.at(0).destinations.at(0).arrangements, test.arrangements);
    }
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

/// A reference written apart from the checker: two values may share a register unless one is written while the other is
/// live and may already hold a value, which plain liveness and reaching definitions tell.
bool MayShare(const SCheckedProgram& program, uint32_t first, uint32_t second)
{
    const size_t blocks = program.blocks.size();
    std::vector<std::set<uint32_t>> liveIn(blocks), liveOut(blocks), definedIn(blocks), definedOut(blocks);
    for (bool changed = true; changed;)
    {
        changed = false;
        for (size_t block = blocks; block-- > 0;)
        {
            std::set<uint32_t> live;
            for (const uint32_t successor : program.blocks[block].successors)
                live.insert(liveIn[successor].begin(), liveIn[successor].end());
            changed |= live != liveOut[block];
            liveOut[block] = live;
            for (auto instruction = program.blocks[block].instructions.rbegin();
                 instruction != program.blocks[block].instructions.rend(); ++instruction)
            {
                for (const SCheckedOperand& destination : instruction->destinations)
                    live.erase(destination.value);
                for (const SCheckedOperand& source : instruction->sources)
                    live.insert(source.value);
            }
            changed |= live != liveIn[block];
            liveIn[block] = live;
        }
        for (size_t block = 0; block < blocks; ++block)
        {
            std::set<uint32_t> defined = definedIn[block];
            for (const SCheckedInstruction& instruction : program.blocks[block].instructions)
                for (const SCheckedOperand& destination : instruction.destinations)
                    defined.insert(destination.value);
            changed |= defined != definedOut[block];
            definedOut[block] = defined;
            for (const uint32_t successor : program.blocks[block].successors)
            {
                const size_t before = definedIn[successor].size();
                definedIn[successor].insert(defined.begin(), defined.end());
                changed |= definedIn[successor].size() != before;
            }
        }
    }
    for (size_t block = 0; block < blocks; ++block)
    {
        // Walk forward with the definitions, keeping what is live after each instruction from a backward pass.
        const std::vector<SCheckedInstruction>& instructions = program.blocks[block].instructions;
        std::vector<std::set<uint32_t>> liveAfter(instructions.size());
        std::set<uint32_t> live = liveOut[block];
        for (size_t index = instructions.size(); index-- > 0;)
        {
            liveAfter[index] = live;
            for (const SCheckedOperand& destination : instructions[index].destinations)
                live.erase(destination.value);
            for (const SCheckedOperand& source : instructions[index].sources)
                live.insert(source.value);
        }
        std::set<uint32_t> defined = definedIn[block];
        for (size_t index = 0; index < instructions.size(); ++index)
        {
            for (const SCheckedOperand& destination : instructions[index].destinations)
            {
                const uint32_t other = destination.value == first ? second : destination.value == second ? first : 0;
                if (other != 0 && liveAfter[index].contains(other) && defined.contains(other))
                    return false;
            }
            for (const SCheckedOperand& destination : instructions[index].destinations)
                defined.insert(destination.value);
        }
    }
    return true;
}

TEST(AllocationChecker, AgreesWithLivenessOnRandomPrograms)
{
    std::mt19937 random(17);
    uint32_t rejected = 0;
    for (uint32_t round = 0; round < 300; ++round)
    {
        constexpr uint32_t VALUES = 6;
        SCheckedProgram program = {.blocks = {}, .budget = {VALUES + 1, 0}};
        const uint32_t blocks = 1 + random() % 4;
        for (uint32_t block = 0; block < blocks; ++block)
        {
            SCheckedBlock& made = program.blocks.emplace_back();
            if (block + 1 < blocks)
                made.successors.push_back(block + 1);
            if (random() % 3 == 0)
                made.successors.push_back(random() % blocks); // a branch forward or a loop back
            for (uint32_t count = 1 + random() % 4; count > 0; --count)
            {
                SCheckedInstruction& instruction = made.instructions.emplace_back();
                for (uint32_t sources = random() % 3; sources > 0; --sources)
                    instruction.sources.push_back(V(1 + random() % VALUES));
                if (random() % 4 != 0)
                    instruction.destinations.push_back(V(1 + random() % VALUES));
            }
        }
        const uint32_t first = 1 + random() % VALUES;
        const uint32_t second = 1 + (first + random() % (VALUES - 1)) % VALUES;
        // Every value in a register of its own but the two, which share one.
        std::map<uint32_t, uint32_t> registers;
        for (uint32_t value = 1; value <= VALUES; ++value)
            registers[value] = value;
        EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, registers)), Errors());
        registers[second] = registers[first];
        const bool mayShare = MayShare(program, first, second);
        EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, registers)).empty(), mayShare)
            << "round " << round << ": values " << first << " and " << second;
        rejected += !mayShare;
    }
    EXPECT_GT(rejected, 20u) << "the programs hardly ever make the two interfere";
}

TEST(AllocationChecker, FollowsManyValuesThroughDeeplyNestedLoopsInTimeThatGrowsWithTheProgram)
{
    // Loops nested twenty deep, each with a block of its own before the inner loop and one after it, carry 400 values and
    // 2,000 copies of one of them in its register from the entry to the end; each loop's blocks copy one value of their
    // own on through three registers, so that what the loop's start holds changes on the way round. A register that holds
    // many values costs each join a pass over them, not one for each of them.
    constexpr uint32_t depth = 20;
    constexpr uint32_t carried = 400;
    SCheckedProgram program = {.budget = {carried + 4 * depth + 8, 2}};
    std::map<uint32_t, uint32_t> registers;
    SCheckedBlock& entry = program.blocks.emplace_back();
    for (uint32_t value = 1; value <= carried; ++value)
    {
        entry.instructions.push_back(Op({V(value)}));
        registers[value] = value;
    }
    // Copies of value 1 that share its register, so that the register holds thousands of values at once.
    constexpr uint32_t firstCopy = 10000;
    constexpr uint32_t copies = 2000;
    for (uint32_t copy = firstCopy; copy < firstCopy + copies; ++copy)
    {
        entry.instructions.push_back(Copy(V(copy), V(1)));
        registers[copy] = 1;
    }
    // Block 1 + k opens loop k, block 2 * depth - k closes it and goes back to its start.
    const uint32_t base = carried + 1;
    for (uint32_t loop = 0; loop < depth; ++loop)
    {
        const uint32_t value = base + 3 * loop;
        SCheckedBlock& head = program.blocks.emplace_back();
        head.instructions = {Op({V(value)}), Copy(V(value + 1), V(value))};
        registers[value] = value;
        registers[value + 1] = value + 1;
    }
    for (uint32_t loop = depth; loop-- > 0;)
    {
        const uint32_t value = base + 3 * loop;
        SCheckedBlock& tail = program.blocks.emplace_back();
        tail.instructions = {Copy(V(value + 2), V(value + 1)), Op({}, {V(value + 2), V(value + 1)})};
        registers[value + 2] = value + 2;
    }
    SCheckedBlock& exit = program.blocks.emplace_back();
    for (uint32_t value = 1; value <= carried; ++value)
        exit.instructions.push_back(Op({}, {V(value)}));
    for (uint32_t copy = firstCopy; copy < firstCopy + copies; ++copy)
        exit.instructions.push_back(Op({}, {V(copy)}));
    const auto count = static_cast<uint32_t>(program.blocks.size());
    for (uint32_t block = 0; block + 1 < count; ++block)
        program.blocks[block].successors = {block + 1};
    for (uint32_t loop = 0; loop < depth; ++loop)
        program.blocks[2 * depth - loop].successors.push_back(1 + loop);

    SAllocation right = PlaceEverywhere(program, registers);
    // The same with one carried value's register given to the innermost loop's copy, which it then overwrites.
    registers[base + 3 * (depth - 1) + 2] = 7;
    SAllocation wrong = PlaceEverywhere(program, registers);
    // A few seconds in an optimized build; the limit leaves room for instrumented builds on a busy machine.
    ExpectEndsWithin(std::chrono::seconds(180), [&] {
        EXPECT_EQ(CheckAllocation(program, right), Errors());
        const Errors errors = CheckAllocation(program, wrong);
        ASSERT_FALSE(errors.empty());
        const uint32_t innermost = base + 3 * (depth - 1);
        EXPECT_EQ(errors.front(), "block " + std::to_string(count - 1) +
                                      ", step 6: reads value 7 row 0 from r7, which holds value " + std::to_string(innermost) +
                                      " row 0 and value " + std::to_string(innermost + 1) + " row 0 and value " +
                                      std::to_string(innermost + 2) + " row 0");
    });
}

} // namespace
} // namespace TARN::Test
