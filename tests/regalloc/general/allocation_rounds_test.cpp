// How many rounds of colouring and spilling an allocation takes, read from the allocator's statistics.
#include "tests/regalloc/general/general_allocation_rig.h"

namespace TARN::Test
{
namespace
{

/// A program of many values in a budget that holds few of them, whose colourings place all but a few ranges in each round:
/// it spills some more in each of several rounds before it fits, and fits only because the limit lets it go on.
TEST(GeneralRegisterAllocator, AProgramThatSpillsAFewRangesARoundFitsAfterAsManyRoundsAsItTakes)
{
    const SRandomProgramShape shape{.seed = 7231,
                                    .width = 8,
                                    .statements = 49,
                                    .liveValues = 27,
                                    .hasBranches = true,
                                    .hasLoops = false,
                                    .hasWideValues = false,
                                    .hasConstants = true,
                                    .hasFlagWrites = true};
    constexpr uint32_t g_cBudget = 19;
    const CRandomAllocationProgram random(shape);
    SAllocationRun run(random);
    const CIRAllocationReader reader(CRandomAllocationProgram::Blocks(run.ir), random.ReadingOptions(g_cBudget, 2));
    ASSERT_TRUE(run.Allocate(FinalRequest(g_cBudget)).Succeeded()) << random.MainText();
    EXPECT_EQ(CheckAllocation(reader.Program(), reader.ReadAllocation()), Errors());
    // The program must keep needing the rounds, or the test shows nothing of the limit.
    EXPECT_GE(run.statistics.rounds, 6u) << random.MainText();
    EXPECT_GT(run.statistics.spilledRanges, run.statistics.rounds);
}

/// One store reads `readTogether` values at once while `passing` values live through it, which later stores read again: more
/// than the budget stands at the store. Each value that only the store reads is the cheapest to spill, but its fill stands
/// at the store too, so spilling it takes no pressure away there; the colouring gives up one more in each round until it
/// spills one of the values that pass through.
SHandProgram StoreOfManyBesideValuesThatPass(uint32_t readTogether, uint32_t passing)
{
    const auto name = [](uint32_t value) { return "r" + std::to_string(value); };
    constexpr uint32_t g_cFirstRead = 32;
    constexpr uint32_t g_cFirstPassing = 200;
    constexpr uint32_t g_cLaterReads = 3;
    std::string text = name(g_cFirstRead) + " = ; ";
    // Each value from the one before, so that no two are the same and none is a copy that coalescing would join.
    for (uint32_t value = g_cFirstRead + 1; value < g_cFirstRead + readTogether; ++value)
        text += name(value) + " = " + name(value - 1) + " " + name(value - 1) + " ; ";
    for (uint32_t value = 0; value < passing; ++value)
        text += name(g_cFirstPassing + value) + " = " + name(g_cFirstRead) + " " +
                name(g_cFirstRead + 1 + value % (readTogether - 1)) + " ; ";
    text += "store";
    for (uint32_t value = g_cFirstRead; value < g_cFirstRead + readTogether; ++value)
        text += " " + name(value);
    for (uint32_t read = 0; read < g_cLaterReads; ++read)
    {
        for (uint32_t value = 0; value < passing; ++value)
            text += " ; store " + name(g_cFirstPassing + value);
    }
    return {text};
}

/// The allocator allows a fixed number of rounds besides one for each range that its first round may spill. A program
/// that spills one range a round needs more than the fixed number alone, and fits only because the count of its ranges
/// raises the limit.
TEST(GeneralRegisterAllocator, AProgramThatSpillsOneRangeARoundFitsAfterMoreRoundsThanTheFixedAllowance)
{
    constexpr uint32_t g_cFixedRounds = 24;
    constexpr uint32_t g_cBudget = 48;
    CHandAllocation allocation(StoreOfManyBesideValuesThatPass(44, 8));
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(g_cBudget)), Errors());
    // The program must keep needing the rounds, or the test shows nothing of the limit.
    EXPECT_GT(allocation.statistics.rounds, g_cFixedRounds);
}

} // namespace
} // namespace TARN::Test
