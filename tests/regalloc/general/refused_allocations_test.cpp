/*
 * Checks how the general register allocator fails: once because the budget is too small for the
 * program, and otherwise because a memory allocation is refused partway through. The refusal tests
 * share one loop, which builds the program, arms the watch, allocates, disarms it, destroys
 * everything and then counts the live blocks. Each turn permits more allocations than the last,
 * until a run meets no refusal; that run must succeed, and it ends the test. The statistics
 * confirm that the programs really reach spilling, recomputation, coalescing and splitting.
 */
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

// The last store reads r0 to r3 and r32 together, so five registers are live at once against a
// budget of four. The expected code is the plain failure, which callers can tell apart from
// running out of memory.
TEST(GeneralRegisterAllocator, FailsWhenThePayloadAloneExceedsTheBudget)
{
    // Payload registers cannot go to memory.
    CHandAllocation allocation({"r0 = ; r1 = ; r2 = ; r3 = ; r32 = r1 r2 ; store r0 r1 r2 r3 r32"});
    EXPECT_EQ(allocation.Allocate(FinalRequest(4)).word, ErrorCode::Failed().word);
}

TEST(GeneralRegisterAllocator, ReportsEachRefusedAllocationAndLeaksNothing)
{
    const CRandomAllocationProgram random(
        {.seed = 2, .width = 16, .statements = 30, .liveValues = 16, .hasCalls = true, .hasConstants = true});
    // Refusal points are sampled at 0, 7, 14 and so on, so the allocations between them are not
    // refused first in any turn.
    for (uint64_t permitted = 0;; permitted += 7)
    {
        SCOPED_TRACE(testing::Message() << "refusing allocation " << permitted);
        CAllocationWatch watch;
        ErrorCode status = ErrorCode::Ok();
        bool hasFailed = false;
        {
            // The run is built before the watch is armed, so a refusal can only strike inside the
            // allocator and not while the test sets up its input.
            auto run = std::make_unique<SAllocationRun>(random);
            watch.FailAfter(permitted);
            // The failure message below names the first failed check, so one left over from an
            // earlier turn has to be cleared.
            ClearFailedCheck();
            status = run->Allocate(FinalRequest(28));
            hasFailed = watch.HasFailed();
            watch.StopFailing();
            if (status.Succeeded())
            {
                EXPECT_GT(run->statistics.spilledRanges, 0u);
                EXPECT_GT(run->statistics.recomputations, 0u);
            }
        }
        // This count has to wait until the scope above has destroyed the run, whose own memory
        // would otherwise look like a leak.
        ASSERT_EQ(watch.LiveBlocks(), 0) << "memory was leaked";
        if (!hasFailed)
        {
            ASSERT_TRUE(status.Succeeded());
            return;
        }
        // A refusal that the allocator swallowed while still returning success fails here too.
        ASSERT_TRUE(status.IsOutOfMemory()) << "status " << status.word << " from " << DescribeFailedCheck(GetFirstFailedCheck());
    }
}

/// Eighty values live at once, so that their interference rows grow past a list, and a few short-lived ones whose rows stay
/// lists; twenty of the eighty end in copies that coalescing joins in one run of merges, and two of the short ones as well.
SHandProgram CopiesOfCrowdedValues()
{
    std::string text = "r300 = ; r301 = r300 ; store r301 ; r302 = ; r303 = r302 ; store r303";
    std::string uses = " ; store";
    for (uint32_t value = 32; value < 112; ++value)
    {
        text += " ; r" + std::to_string(value) + " =";
        // The first twenty values are read through their copies: r32 becomes r200 and r51 becomes
        // r219, while r52 to r111 are read directly. The closing store therefore still reads
        // eighty values.
        uses += " r" + std::to_string(value < 52 ? value + 168 : value);
    }
    for (uint32_t value = 32; value < 52; ++value)
        text += " ; r" + std::to_string(value + 168) + " = r" + std::to_string(value);
    return {text + uses};
}

TEST(GeneralRegisterAllocator, EndsTheRoundWithOutOfMemoryWhenAnyCoalescingAllocationIsRefused)
{
    // The refusal that stops the coalescer can come while its run of merges is open, with rows that still hold old names:
    // the round then ends there, releasing the table unread, and the program keeps its value numbers.
    const SHandProgram program = CopiesOfCrowdedValues();
    {
        // A run without refusals first pins down what the loop relies on: twenty crowded copies
        // and two short ones make 22 merges, all in a single round because 128 registers leave
        // nothing to spill.
        CHandAllocation allocation(program);
        ASSERT_EQ(allocation.AllocateAndCheck(FinalRequest(128)), Errors());
        ASSERT_EQ(allocation.statistics.coalescedCopies, 22u);
        ASSERT_EQ(allocation.statistics.rounds, 1u);
    }
    // The step is one here, so that no allocation made while the merges are open is passed over.
    for (uint64_t permitted = 0;; ++permitted)
    {
        SCOPED_TRACE(testing::Message() << "refusing allocation " << permitted);
        CAllocationWatch watch;
        ErrorCode status = ErrorCode::Ok();
        bool hasFailed = false;
        {
            auto allocation = std::make_unique<CHandAllocation>(program);
            watch.FailAfter(permitted);
            ClearFailedCheck();
            status = allocation->Allocate(FinalRequest(128));
            hasFailed = watch.HasFailed();
            watch.StopFailing();
            if (status.Succeeded())
            {
                EXPECT_EQ(allocation->statistics.coalescedCopies, 22u);
            }
        }
        ASSERT_EQ(watch.LiveBlocks(), 0) << "memory was leaked";
        if (!hasFailed)
        {
            ASSERT_TRUE(status.Succeeded());
            return;
        }
        ASSERT_TRUE(status.IsOutOfMemory()) << "status " << status.word << " from " << DescribeFailedCheck(GetFirstFailedCheck());
    }
}

TEST(GeneralRegisterAllocator, ReportsEachRefusedAllocationWhileItSplitsAndRecomputesAndLeaksNothing)
{
    // Even indices load a constant, which can be computed again, and odd ones copy r1, which
    // cannot, so the allocator has both kinds to choose from when ten registers run out.
    const std::string values = TwelveValuesMadeBy([](uint32_t value, uint32_t index) {
                                   return index % 2 == 0 ? Load(value, index) : "r" + std::to_string(value) + " = r1";
                               }).text;
    // r200 is written before the twelve values and again after them, and each write has its own
    // read. No read sees both writes, so they can be split into separate values, which gives the
    // two split definitions expected below.
    const SHandProgram program = {"r200 = r1 ; store r3 ; store r200 ; " + values + " ; r200 = r2 ; store r3 ; store r200",
                                  {{200, 2}}};
    for (uint64_t permitted = 0;; ++permitted)
    {
        SCOPED_TRACE(testing::Message() << "refusing allocation " << permitted);
        CAllocationWatch watch;
        ErrorCode status = ErrorCode::Ok();
        bool hasFailed = false;
        {
            auto allocation = std::make_unique<CHandAllocation>(program);
            MarkPayloadDestinations(*allocation);
            allocation->splits = true;
            allocation->rematerializes = true;
            watch.FailAfter(permitted);
            ClearFailedCheck();
            status = allocation->Allocate(FinalRequest(10));
            hasFailed = watch.HasFailed();
            watch.StopFailing();
            if (status.Succeeded())
            {
                EXPECT_EQ(allocation->statistics.splitDefinitions, 2u);
                EXPECT_GT(allocation->statistics.recomputations, 0u);
            }
        }
        ASSERT_EQ(watch.LiveBlocks(), 0) << "memory was leaked";
        if (!hasFailed)
        {
            ASSERT_TRUE(status.Succeeded());
            return;
        }
        ASSERT_TRUE(status.IsOutOfMemory()) << "status " << status.word << " from " << DescribeFailedCheck(GetFirstFailedCheck());
    }
}

} // namespace
} // namespace TARN::Test
