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

} // namespace
} // namespace TARN::Test
