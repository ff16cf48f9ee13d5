/*
 * Runs the single-block register allocator on random one-block programs and on small built ones,
 * and checks the outcome, the statistics and the assignment itself. An SAllocationRun owns the
 * program, the register map and the results; its constructor builds the input, and Allocate then
 * fills the outcome and statistics. Where the assignment is checked, a reader is made on the
 * blocks before allocation and read after it, and an empty error list means success.
 */
#include "regalloc/single_block_register_allocator.h"

#include "regalloc/vec4_vertex_register_map.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/failed_check.h"
#include "tests/support/regalloc/flag_pressure.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace TARN::Test
{
namespace
{

using Errors = std::vector<std::string>;

/// A one-block program in IR, its register map, and the allocator's result on it.
struct SAllocationRun
{
    explicit SAllocationRun(const CRandomAllocationProgram& random)
    {
        random.Build(ir);
        EXPECT_TRUE(CreateRegisterMap(map, 1u, 1u, 1u, 1u).Succeeded());
        map->SetBase(CRandomAllocationProgram::PAYLOAD_REGISTERS);
        map->BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);
    }

    // The status is held back instead of returned at once, so that the statistics are copied out
    // of the local allocator even when the allocation fails. If Create fails, outcome and
    // statistics stay as they were.
    ErrorCode Allocate(const SAllocationRequest& request)
    {
        CRefPtr<CSingleBlockRegisterAllocator> allocator;
        TARN_TRY(CSingleBlockRegisterAllocator::Create(nullptr, ir.program, *map, ir.target.GetPlatform(), nullptr, allocator));
        const ErrorCode status = allocator->Allocate(request, *ir.chains, outcome);
        statistics = allocator->Statistics();
        return status;
    }

    CIRProgram ir;
    CRefPtr<CVec4RegisterMapVertex> map;
    SAllocationOutcome outcome;
    SSingleBlockStatistics statistics;
};

SAllocationRequest FinalRequest(uint32_t budget)
{
    return {.isFinalAttempt = true, .stage = SHADER_TYPE::PIXEL, .budget = budget, .secondLimit = 2};
}

// The widths 8, 16 and 32 leave 3, 1 and 2 when divided by 5, so index * 5 + width never gives two
// of them the same seed. Statements run from 20 to 59 and live values from 2 to 25; even indexes
// add wide values.
SRandomProgramShape OneBlockShape(uint32_t index, uint32_t width)
{
    return {.seed = index * 5 + width,
            .width = width,
            .statements = 20 + index % 40,
            .liveValues = 2 + index % 24,
            .hasBranches = false,
            .hasLoops = false,
            .hasCalls = false,
            .hasWideValues = index % 2 == 0};
}

// The budget runs from 20 to 59 at width 8 and grows with the width: index 23 at width 16 gives
// (20 + 161 % 40) * 16 / 8 = 42. At width 32 a base above 32 meets the cap of 128.
uint32_t BudgetOf(uint32_t index, uint32_t width)
{
    // Room for the widest instruction: three operands of four elements, and the payload.
    return std::min(128u, (20 + index * 7 % 40) * width / 8);
}

Errors AllocateAndCheck(const CRandomAllocationProgram& random, uint32_t budget, SSingleBlockStatistics& statistics)
{
    SAllocationRun run(random);
    const std::vector<CBasicBlock*> blocks = CRandomAllocationProgram::Blocks(run.ir);
    EXPECT_EQ(blocks.size(), 1u);
    const CIRAllocationReader reader(blocks, random.ReadingOptions(budget));
    // Cleared first so that a failure is described by a check of this run, not by one left from an
    // earlier program.
    ClearFailedCheck();
    const ErrorCode status = run.Allocate(FinalRequest(budget));
    if (!status.Succeeded())
        return {"status " + std::to_string(status.word) + " from " + DescribeFailedCheck(GetFirstFailedCheck()),
                random.MainText()};
    statistics = run.statistics;
    return CheckAllocation(reader.Program(), reader.ReadAllocation());
}

// Unset gives 100 programs. Text that does not start with a number gives 0, and the test then
// fails because no program spills.
uint32_t RandomProgramCount()
{
    const char* count = std::getenv("TARN_RANDOM_ALLOCATIONS");
    return count ? static_cast<uint32_t>(std::strtoul(count, nullptr, 10)) : 100;
}

TEST(SingleBlockRegisterAllocator, CheckerAcceptsEveryAssignmentOfRandomPrograms)
{
    const uint32_t count = RandomProgramCount();
    for (const uint32_t width : {8u, 16u, 32u})
    {
        uint32_t spilling = 0;
        for (uint32_t index = 0; index < count; ++index)
        {
            SCOPED_TRACE(testing::Message() << "width " << width << ", program " << index);
            SSingleBlockStatistics statistics;
            ASSERT_EQ(AllocateAndCheck(CRandomAllocationProgram(OneBlockShape(index, width)), BudgetOf(index, width), statistics),
                      Errors());
            spilling += statistics.spilledValues > 0;
        }
        std::printf("width %u: %u of %u programs spill\n", width, spilling, count);
        // The budgets have to be tight for some programs and ample for others; if all or none
        // spilled, one of the two cases would go untested.
        EXPECT_GT(spilling, 0u) << "width " << width;
        EXPECT_LT(spilling, count) << "width " << width;
    }
}

// Index 23 asks for 2 + 23 % 24 = 25 live values against a budget of 8. Not fitting is no error
// here: the status is success, doesNotFit carries the news, and both limits are reported as used
// up.
TEST(SingleBlockRegisterAllocator, ReportsThatAProgramDoesNotFitUnlessItIsTheFinalAttempt)
{
    SAllocationRun run(CRandomAllocationProgram(OneBlockShape(23, 8)));
    SAllocationRequest request = FinalRequest(8);
    request.isFinalAttempt = false;
    ASSERT_TRUE(run.Allocate(request).Succeeded());
    EXPECT_TRUE(run.outcome.doesNotFit);
    EXPECT_EQ(run.outcome.registersUsed, 8u);
    EXPECT_EQ(run.outcome.secondLimitUsed, 2u);
}

TEST(SingleBlockRegisterAllocator, RefusesAProgramOfSeveralBlocks)
{
    SRandomProgramShape shape = OneBlockShape(3, 8);
    shape.hasBranches = true;
    shape.hasLoops = true;
    // The braces matter: with parentheses around shape this line would declare a function named
    // run.
    SAllocationRun run(CRandomAllocationProgram{shape});
    ASSERT_GT(CRandomAllocationProgram::Blocks(run.ir).size(), 1u);
    EXPECT_EQ(run.Allocate(FinalRequest(32)).word, ErrorCode::Failed().word);
}

TEST(SingleBlockRegisterAllocator, CopiesFlagsThatOutnumberTheSecondLimitThroughGeneralRegisters)
{
    struct SCase
    {
        uint32_t flags;
        uint32_t secondLimit;
        bool isFinalAttempt;
        bool rewrites;
    };
    for (const SCase& test : {SCase{5, 2, true, false}, SCase{3, 1, false, false}, SCase{4, 2, true, true}})
    {
        SCOPED_TRACE(std::to_string(test.flags) + " flags in " + std::to_string(test.secondLimit) +
                     (test.rewrites ? ", rewritten" : ""));
        CIRProgram ir;
        ir.AddFunction("r32 = ; r64 = ; store r32 r64");
        ASSERT_TRUE(ir.status.Succeeded());
        AppendLiveFlags(ir, test.flags, test.rewrites);
        CRefPtr<CVec4RegisterMapVertex> map;
        ASSERT_TRUE(CreateRegisterMap(map, 1u, 1u, 1u, 1u).Succeeded());
        map->SetBase(CRandomAllocationProgram::PAYLOAD_REGISTERS);
        map->BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);
        const std::vector<CBasicBlock*> blocks = CRandomAllocationProgram::Blocks(ir);
        // The generator serves only for its reading options; the program comes from ir. The budget
        // of 16 and the second limit must match the request below.
        const CIRAllocationReader reader(blocks,
                                         CRandomAllocationProgram(SRandomProgramShape{}).ReadingOptions(16, test.secondLimit));

        CRefPtr<CSingleBlockRegisterAllocator> allocator;
        ASSERT_TRUE(CSingleBlockRegisterAllocator::Create(nullptr, ir.program, *map, ir.target.GetPlatform(), nullptr, allocator)
                        .Succeeded());
        SAllocationRequest request = FinalRequest(16);
        request.secondLimit = test.secondLimit;
        request.isFinalAttempt = test.isFinalAttempt;
        SAllocationOutcome outcome;
        ASSERT_TRUE(allocator->Allocate(request, *ir.chains, outcome).Succeeded());
        // Another compile would have no more flags: they are copied out on every attempt.
        EXPECT_FALSE(outcome.doesNotFit);
        EXPECT_GT(allocator->Statistics().spilledValues, 0u);
        EXPECT_EQ(CheckAllocation(reader.Program(), reader.ReadAllocation()), Errors());
    }
}

TEST(SingleBlockRegisterAllocator, EachRefusedAllocationFailsWithNothingLeaked)
{
    const CRandomAllocationProgram random(OneBlockShape(23, 16));
    for (uint64_t permitted = 0;; ++permitted)
    {
        // The watch starts before the run is built, so that blocks the run frees were also counted
        // when allocated. FailAfter comes after the building, which therefore cannot be refused,
        // and counts from there.
        CAllocationWatch watch;
        ErrorCode status = ErrorCode::Ok();
        {
            SAllocationRun run(random);
            watch.FailAfter(permitted);
            status = run.Allocate(FinalRequest(BudgetOf(23, 16)));
        }
        const bool hasFailed = watch.HasFailed();
        // Read after the inner scope has destroyed the run, so anything still live is a leak.
        const int64_t live = watch.LiveBlocks();
        if (!hasFailed)
        {
            ASSERT_TRUE(status.Succeeded());
            break;
        }
        ASSERT_EQ(status.word, ErrorCode::OutOfMemory().word) << "refused allocation " << permitted;
        EXPECT_EQ(live, 0) << "refused allocation " << permitted;
    }
}

} // namespace
} // namespace TARN::Test
