#include "tests/optimizer/pipeline_bench.h"

namespace TARN
{
namespace
{

/// One of the random programs with branches and loops, values of one to four elements of one or two registers, some of
/// them with more live at once than the budget holds; SSA construction, phi copies and an allocator between them, the
/// checker after. Renaming gives every definition the next number, so that the registers of one value reach over the names
/// of the next: the allocators number values by name. With `hasNarrowViews` every third result is written in a word view,
/// so that both runs of the operand view pass take part; those programs keep to values of one register, of which the pass
/// can always make copies. Every fourth program writes some values regardless of the lane mask, so that merges of such
/// values occur. Returns whether the program spills.
bool AllocateRandomProgram(uint32_t index, bool hasNarrowViews)
{
    const uint32_t width = index % 2 == 0 ? 8 : 16;
    const TARN::Test::SRandomProgramShape shape{.seed = 1000 + index,
                                                .width = width,
                                                .statements = 15 + index % 30,
                                                .liveValues = 2 + index % 16,
                                                .hasBranches = index % 3 != 0,
                                                .hasLoops = index % 4 != 1,
                                                .hasWideValues = !hasNarrowViews && index % 4 < 2,
                                                .hasNoMaskWrites = index % 4 == 3};
    const TARN::Test::CRandomAllocationProgram random(shape);
    // The budget leaves room for the widest instruction: three operands of four elements, and the header.
    const uint32_t budget = std::min(128u, (14 + index * 7 % 30) * width / 8);
    SCOPED_TRACE(testing::Message() << "program " << index << ": " << random.MainText());

    CTestTarget target;
    CTestTranslator translator(target, width, false);
    translator.build = [&](CIRInstructionList& instructions, const PLATFORM_STR& platform) {
        TARN_TRY(ParseIRInstructions(random.MainText(), instructions.Pool(), platform, instructions));
        uint32_t results = 0;
        for (CIRInstruction& instruction : instructions)
        {
            random.Shape(instruction);
            const bool isResult = instruction.GetDestinationCount() > 0 && instruction.Destination(0).IsPresent();
            if (hasNarrowViews && isResult && results++ % 3 == 0)
                instruction.Destination(0).SetSelector(OPERAND_SELECTOR::BITS16);
        }
        return ErrorCode::Ok();
    };
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    EXPECT_TRUE(CreateTestOptimizer(target, translator, map, optimizer, 4096).Succeeded());
    if (!optimizer)
        return false;
    CAllocationWatch watch(*optimizer, random.ReadingOptions(budget));
    optimizer->SetWatcher(&watch);
    const SPipelineArguments arguments = RandomAllocationArguments(budget, width);
    SOptimizerResult result;
    SPipelineReport report;
    const bool runs = TARN::Test::Succeeds([&] { return optimizer->Run(arguments, result, &report); });
    EXPECT_TRUE(runs);
    EXPECT_TRUE(watch.reader);
    if (!runs || !watch.reader)
        return false;
    const std::string steps = ListSteps(report);
    // A program of one block goes to the single-block allocator, the others to the general one.
    EXPECT_NE(steps.find("_ALLOCATION"), std::string::npos) << steps;
    if (hasNarrowViews)
    {
        EXPECT_NE(steps.find("OPERAND_VIEWS "), std::string::npos) << steps;
    }
    EXPECT_EQ(TARN::Test::CheckAllocation(watch.reader->Program(), watch.reader->ReadAllocation()), std::vector<std::string>());
    EXPECT_LE(result.registersUsed, budget);
    return CountScratchAccesses(*optimizer) > 0;
}

void AllocateRandomPrograms(bool hasNarrowViews)
{
    uint32_t spilling = 0;
    // TARN_RANDOM_ALLOCATIONS=100000 runs more.
    const char* asked = std::getenv("TARN_RANDOM_ALLOCATIONS");
    const uint32_t count = asked ? static_cast<uint32_t>(std::strtoul(asked, nullptr, 10)) : 80;
    // TARN_RANDOM_FIRST=455 starts at that program, to look at one.
    const char* first = std::getenv("TARN_RANDOM_FIRST");
    // A long run also tells the share at each width: the programs alternate between 8 and 16 lanes.
    uint32_t spillingAtWidth[2] = {};
    uint32_t programsAtWidth[2] = {};
    for (uint32_t index = first ? static_cast<uint32_t>(std::strtoul(first, nullptr, 10)) : 0; index < count; ++index)
    {
        const bool spills = AllocateRandomProgram(index, hasNarrowViews);
        spilling += spills;
        spillingAtWidth[index % 2] += spills;
        ++programsAtWidth[index % 2];
    }
    std::printf("%u of %u programs spill\n", spilling, count);
    if (asked)
    {
        for (const uint32_t at : {0u, 1u})
            std::printf("width %u: %u of %u programs spill\n", 8u << at, spillingAtWidth[at], programsAtWidth[at]);
    }
    EXPECT_LT(spilling, count);
    // Both kinds occur; only the wide values outgrow the budgets.
    EXPECT_TRUE(hasNarrowViews || spilling > 0);
}

/// One loop-free pixel program of the pressure-driven allocator's random programs, allocated by it or, where it gives up,
/// rolled back and allocated by the general allocator; the checker judges it. `hasNoMaskWrites`: some values are written
/// regardless of the lane mask, outside branches.
void AllocateByPressure(uint32_t index, bool hasNoMaskWrites, SPressureTally& tally)
{
    SPressureProgram program(index, hasNoMaskWrites);
    SCOPED_TRACE(testing::Message() << "program " << index << ": " << program.random.MainText());
    ASSERT_TRUE(program.Create().Succeeded());
    COptimizer* const optimizer = program.optimizer.Get();
    CAllocationWatch watch(*optimizer, program.random.ReadingOptions(program.budget));
    optimizer->SetWatcher(&watch);
    const SPipelineArguments arguments = RandomAllocationArguments(program.budget, program.width);
    SOptimizerResult result;
    SPipelineReport report;
    ClearFailedCheck();
    ASSERT_TRUE(TARN::Test::Succeeds([&] { return optimizer->Run(arguments, result, &report); }));
    ASSERT_TRUE(watch.reader);
    const std::string steps = ListSteps(report);
    if (const SFailedCheck check = GetFirstFailedCheck(); check.reason && std::getenv("TARN_SHOW_FALLBACKS"))
        std::printf("program %u: %s:%u %s\n", index, check.file, check.line, check.reason);
    const bool ranPressure = steps.find("PRESSURE_DRIVEN_ALLOCATION") != std::string::npos;
    const bool ranGeneral = steps.find("GENERAL_ALLOCATION") != std::string::npos;
    tally.byPressure += ranPressure && !ranGeneral;
    tally.fellBack += ranPressure && ranGeneral;
    EXPECT_EQ(TARN::Test::CheckAllocation(watch.reader->Program(), watch.reader->ReadAllocation()), std::vector<std::string>());
    EXPECT_LE(result.registersUsed, program.budget);
    const bool spills = CountScratchAccesses(*optimizer) > 0;
    tally.spilling += spills;
    tally.spillingAtWidth[index % 3] += spills;
    ++tally.programsAtWidth[index % 3];
}

TEST(Pipeline, AllocatesByPressureTwoMergesOfOneValueInDifferentClasses)
{
    // Two merges after a branch read one value on the way of the else arm; the other arm spilled the second merge's value.
    // Saving the value for the second merge handed the saved copy to the first merge too, which copied its registers from
    // the slot number as if it were a register. Each merge now keeps what it reads on the way.
    SPressureTally tally;
    AllocateByPressure(32189, true, tally);
    EXPECT_EQ(tally.byPressure, 1u);
    EXPECT_EQ(tally.spilling, 1u);
}

/// Loop-free pixel programs at widths 8, 16 and 32 with the pressure-driven allocator's option on; every third writes some
/// values regardless of the lane mask.
TEST(Pipeline, AllocatesRandomProgramsByPressureAsTheCheckerAccepts)
{
    SPressureTally tally;
    const char* asked = std::getenv("TARN_RANDOM_ALLOCATIONS");
    const uint32_t count = asked ? static_cast<uint32_t>(std::strtoul(asked, nullptr, 10)) : 90;
    // TARN_RANDOM_FIRST=429 starts at that program, to look at one.
    const char* first = std::getenv("TARN_RANDOM_FIRST");
    for (uint32_t index = first ? static_cast<uint32_t>(std::strtoul(first, nullptr, 10)) : 0; index < count; ++index)
        AllocateByPressure(index, index % 3 == 2, tally);
    std::printf("%u of %u programs allocated by pressure, %u fell back, %u spill\n", tally.byPressure, count, tally.fellBack,
                tally.spilling);
    if (asked)
    {
        for (const uint32_t at : {0u, 1u, 2u})
            std::printf("width %u: %u of %u programs spill\n", 8u << at, tally.spillingAtWidth[at], tally.programsAtWidth[at]);
    }
    EXPECT_GT(tally.byPressure, 0u);
}

TEST(Pipeline, AllocatesByPressureMergesOfValuesWrittenForEveryLaneAsTheCheckerAccepts)
{
    // A value written regardless of the mask before a branch, split by the pressure-driven allocator, is merged after it
    // by a merge that took over its writer's lanes: copies for every lane at the end of a way that some lanes only take
    // landed on what the others hold there. The run now gives such programs to the general allocator.
    SPressureTally tally;
    for (const uint32_t index : {209u, 389u})
        AllocateByPressure(index, true, tally);
    EXPECT_EQ(tally.fellBack, 2u);
}

TEST(Pipeline, GivesTheGeneralAllocatorAProgramThatFillsRegistersInABranch)
{
    // A fill, a scratch read that writes whole registers whichever lanes run, in the first arm of a conditional landed
    // on registers where the lanes waiting at the second arm held a value that they read there. Intervals do not see
    // those lanes, so the run gives such programs to the general allocator.
    SPressureTally tally;
    for (const uint32_t index : {909u, 1097u})
        AllocateByPressure(index, index % 3 == 2, tally);
    EXPECT_EQ(tally.fellBack, 2u);
}

TEST(Pipeline, GivesTheGeneralAllocatorMergesThatTheirSlotsCannotServe)
{
    // Program 98333: both arms of a conditional saved a value at their ends, and the merge after it took registers; its
    // copies read the slot numbers as registers (the saved value came from r0..r7). Program 83589: a merge of a saved
    // value that is still read after the merge shares its slot with it, and the other arm saves the merge's own value
    // over it. Neither can be mended at the merge, where only some lanes arrive: such programs go to the general allocator.
    SPressureTally tally;
    for (const uint32_t index : {98333u, 83589u})
        AllocateByPressure(index, index % 3 == 2, tally);
    EXPECT_EQ(tally.fellBack, 2u);
}

TEST(Pipeline, AllocatesRandomProgramsAsTheCheckerAccepts)
{
    AllocateRandomPrograms(false);
}

TEST(Pipeline, AllocatesRandomProgramsWithNarrowViewsAsTheCheckerAccepts)
{
    AllocateRandomPrograms(true);
}

TEST(Pipeline, KeepsWordsWrittenRegardlessOfTheMaskFromWhatAnArmWritesAWordADword)
{
    // Program 15499: a value written in words regardless of the mask before a conditional is read in the second arm only;
    // the first arm wrote a value of one lane a dword over its register, and so over the words of the lanes that wait for
    // the second arm. Programs 455 and 1415: an arm writes words where values live that the lanes waiting elsewhere make
    // only after it has run (in the other arm's loop, or after a later branch); those may share registers.
    for (const uint32_t index : {455u, 1415u, 15499u})
        AllocateRandomProgram(index, true);
}

} // namespace
} // namespace TARN
