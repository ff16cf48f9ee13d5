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

// The two eight-lane halves of a sixteen-lane instruction write lanes 0-7 and 8-15 of flag 1, which moves out to r2 and
// back before its reader. A transfer that moves other lanes than the flag holds leaves the rest behind.
TEST(AllocationChecker, FollowsTheLanesOfAFlagThatItsTransfersMove)
{
    constexpr uint32_t firstHalf = 0xFF;
    constexpr uint32_t secondHalf = 0xFF00;
    constexpr uint32_t sixteenLanes = firstHalf | secondHalf;
    const auto flag = [](uint32_t value, uint32_t lanes) {
        return SCheckedOperand{.value = value, .file = CHECKED_FILE::FLAG, .flagLanes = {lanes}};
    };
    struct SCase
    {
        const char* what;
        /// After each half, the lanes that a spread moves out (0: none there), and those that the gather brings back.
        uint32_t spreadAfterFirst;
        uint32_t spreadAfterSecond;
        uint32_t gathered;
        Errors errors;
    };
    // A transfer puts the first lane that it moves in the run's first dword: one that starts at another lane than the other
    // takes every lane's dword from another lane's place.
    const Errors lacksEveryLane = {
        "block 0, step 7: reads value 1 row 0 from f0, which lacks its lanes 0xffff, left behind by a transfer of other lanes"};
    const SCase cases[] = {
        {"the whole flag, from the first lane", 0, sixteenLanes, sixteenLanes, {}},
        {"the whole flag, moved out after the first half as well", firstHalf, sixteenLanes, sixteenLanes, {}},
        {"sixteen lanes from the second group", 0, 0xFFFF00, sixteenLanes, lacksEveryLane},
        {"the second half alone", 0, secondHalf, sixteenLanes, lacksEveryLane},
        {"a gather of the second half alone", 0, sixteenLanes, secondHalf, lacksEveryLane},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        const SCheckedProgram program = {
            .blocks = {{.instructions = {Op({flag(1, firstHalf)}), Op({flag(1, secondHalf)}), Op({flag(2, sixteenLanes)}),
                                         Op({}, {flag(2, sixteenLanes)}), Op({}, {flag(1, sixteenLanes)})}}},
            .budget = {4, 1}};
        SAllocation allocation = PlaceEverywhere(program, {{1, 0}, {2, 0}});
        std::vector<SPlacedStep>& steps = allocation.blocks[0];
        const auto spread = [](uint32_t lanes) {
            return SPlacedStep{.kind = PLACED_STEP::FLAG_SPREAD, .from = 0, .to = 2, .stride = 2, .flagLanes = {lanes}};
        };
        steps.insert(
            steps.begin() + 4,
            SPlacedStep{.kind = PLACED_STEP::FLAG_GATHER, .from = 2, .to = 0, .stride = 2, .flagLanes = {test.gathered}});
        steps.insert(steps.begin() + 2, test.spreadAfterSecond != 0 ? spread(test.spreadAfterSecond)
                                                                    : SPlacedStep{.kind = PLACED_STEP::CLOBBER, .to = 3});
        steps.insert(steps.begin() + 1, test.spreadAfterFirst != 0 ? spread(test.spreadAfterFirst)
                                                                   : SPlacedStep{.kind = PLACED_STEP::CLOBBER, .to = 3});
        EXPECT_EQ(CheckAllocation(program, allocation), test.errors);
    }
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

} // namespace
} // namespace TARN::Test
