#include "regalloc/general_register_allocator.h"

#include "regalloc/vec4_vertex_register_map.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/failed_check.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace TARN::Test
{
namespace
{

using Errors = std::vector<std::string>;

/// A program in IR, its register map, and the allocator's result on it.
struct SAllocationRun
{
    explicit SAllocationRun(const CRandomAllocationProgram& random)
    {
        random.Build(ir);
        EXPECT_TRUE(CreateRegisterMap(map, 1u, 1u, 1u, 1u).Succeeded());
        map->SetBase(CRandomAllocationProgram::PAYLOAD_REGISTERS);
        map->BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);
    }

    ErrorCode Allocate(const SAllocationRequest& request, bool coalesces = true)
    {
        CRefPtr<CGeneralRegisterAllocator> allocator;
        TARN_TRY(
            CGeneralRegisterAllocator::Create(nullptr, false, ir.target.GetPlatform(), ir.program, *map, nullptr, allocator));
        allocator->SetCoalescing(coalesces);
        const ErrorCode status = allocator->Allocate(request, *ir.chains, outcome);
        statistics = allocator->Statistics();
        return status;
    }

    CIRProgram ir;
    CRefPtr<CVec4RegisterMapVertex> map;
    SAllocationOutcome outcome;
    SGeneralAllocationStatistics statistics;
};

SAllocationRequest FinalRequest(uint32_t budget, uint32_t secondLimit = 2)
{
    return {.isFinalAttempt = true, .stage = SHADER_TYPE::PIXEL, .budget = budget, .secondLimit = secondLimit};
}

/// Allocates the program and has the checker judge the result; the faults it finds, or the status when allocation failed.
Errors AllocateAndCheck(const CRandomAllocationProgram& random, uint32_t budget,
                        SGeneralAllocationStatistics* statistics = nullptr)
{
    SAllocationRun run(random);
    const std::vector<CBasicBlock*> blocks = CRandomAllocationProgram::Blocks(run.ir);
    const CIRAllocationReader reader(blocks, random.ReadingOptions(budget));
    const std::vector<CRandomAllocationProgram::SCall> calls = CRandomAllocationProgram::FindCalls(run.ir);
    ClearFailedCheck();
    const ErrorCode status = run.Allocate(FinalRequest(budget));
    if (!status.Succeeded())
        return {"status " + std::to_string(status.word) + " from " + DescribeFailedCheck(GetFirstFailedCheck()),
                random.MainText()};
    if (statistics)
        *statistics = run.statistics;
    EXPECT_LE(run.outcome.registersUsed, std::max(budget, CRandomAllocationProgram::PAYLOAD_REGISTERS));
    SCheckedProgram checked = reader.Program();
    SAllocation allocation = reader.ReadAllocation();
    CRandomAllocationProgram::JoinCalls(calls, checked, allocation);
    return CheckAllocation(checked, allocation);
}

uint32_t RandomProgramCount()
{
    const char* count = std::getenv("TARN_RANDOM_ALLOCATIONS");
    return count ? static_cast<uint32_t>(std::strtoul(count, nullptr, 10)) : 100;
}

TEST(GeneralRegisterAllocator, CheckerAcceptsEveryAssignmentOfRandomPrograms)
{
    const uint32_t count = RandomProgramCount();
    for (const uint32_t width : {8u, 16u, 32u})
    {
        uint32_t spilling = 0;
        for (uint32_t index = 0; index < count; ++index)
        {
            // Pressure grows with the index: more values live at once, in a budget that shrinks towards what they need.
            const SRandomProgramShape shape{.seed = index * 3 + width,
                                            .width = width,
                                            .statements = 20 + index % 40,
                                            .liveValues = 2 + index % 24,
                                            .hasBranches = index % 3 != 0,
                                            .hasLoops = index % 4 != 1,
                                            .hasCalls = index % 5 == 2,
                                            .hasWideValues = index % 2 == 0};
            // The budget leaves room for the widest instruction: three operands of four elements, and the payload.
            const uint32_t budget = std::min(128u, (20 + index * 7 % 40) * width / 8);
            SCOPED_TRACE(testing::Message() << "width " << width << ", program " << index);
            SGeneralAllocationStatistics statistics;
            ASSERT_EQ(AllocateAndCheck(CRandomAllocationProgram(shape), budget, &statistics), Errors());
            spilling += statistics.spilledRanges > 0;
        }
        // Both kinds occur: programs that fit and programs that spill.
        std::printf("width %u: %u of %u programs spill\n", width, spilling, count);
        EXPECT_GT(spilling, 0u) << "width " << width;
        EXPECT_LT(spilling, count) << "width " << width;
    }
}

} // namespace
} // namespace TARN::Test
