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

/// Allocates the program and has the checker judge the result; the faults it finds, or the status when allocation failed.
Errors AllocateAndCheck(const CRandomAllocationProgram& random, uint32_t budget,
                        SGeneralAllocationStatistics* statistics = nullptr, uint32_t flagBudget = 2)
{
    SAllocationRun run(random);
    const std::vector<CBasicBlock*> blocks = CRandomAllocationProgram::Blocks(run.ir);
    const CIRAllocationReader reader(blocks, random.ReadingOptions(budget, flagBudget));
    const std::vector<CRandomAllocationProgram::SCall> calls = CRandomAllocationProgram::FindCalls(run.ir);
    ClearFailedCheck();
    const ErrorCode status = run.Allocate(FinalRequest(budget, flagBudget));
    if (!status.Succeeded())
        return {"status " + std::to_string(status.word) + " from " + DescribeFailedCheck(GetFirstFailedCheck()),
                random.MainText()};
    if (statistics)
        *statistics = run.statistics;
    EXPECT_LE(run.outcome.registersUsed, std::max(budget, CRandomAllocationProgram::PAYLOAD_REGISTERS));
    SCheckedProgram checked = reader.Program();
    SAllocation allocation = reader.ReadAllocation();
    CRandomAllocationProgram::JoinCalls(calls, checked, allocation);
    Errors found = CheckAllocation(checked, allocation);
    if (!found.empty() && std::getenv("TARN_DEBUG_REMAT"))
    {
        std::printf("%s\n", random.MainText().c_str());
        for (CBasicBlock* block : CRandomAllocationProgram::Blocks(run.ir))
            std::printf("B: %s\n", CIRProgram::Instructions(*block).c_str());
        std::printf("rounds %u remat %u\n", run.statistics.rounds, run.statistics.rematerializedRanges);
    }
    return found;
}

TEST(GeneralRegisterAllocator, CheckerAcceptsEveryAssignmentOfRandomPrograms)
{
    const SRandomAllocationRange range = SRandomAllocationRange::FromEnvironment();
    // Width 4 is the vec4 path.
    for (const uint32_t width : {CRandomAllocationProgram::VEC4_WIDTH, 8u, 16u, 32u})
    {
        if (!range.Covers(width))
            continue;
        uint32_t spilling = 0;
        uint32_t reused = 0;
        uint32_t rematerialized = 0;
        for (uint32_t index = range.first; index < range.End(); ++index)
        {
            // Pressure grows with the index: more values live at once, in a budget that shrinks towards what they need.
            const SRandomProgramShape shape{.seed = index * 3 + width,
                                            .width = width,
                                            .statements = 20 + index % 40,
                                            .liveValues = 2 + index % 24,
                                            .hasBranches = index % 3 != 0,
                                            .hasLoops = index % 4 != 1,
                                            .hasCalls = index % 5 == 2,
                                            .hasWideValues = index % 2 == 0,
                                            .hasSixtyFourBitValues = index % 4 == 2,
                                            .hasConstants = index % 3 != 2,
                                            .hasNoMaskWrites = index % 4 == 3,
                                            .hasFlagWrites = index % 3 == 1};
            // The budget leaves room for the widest instruction: three operands of four elements, and the payload.
            const uint32_t budget = std::min(128u, (20 + index * 7 % 40) * width / 8);
            SCOPED_TRACE(testing::Message() << "width " << width << ", program " << index);
            SGeneralAllocationStatistics statistics;
            // Programs with flags of their own have room for a few beside the branches' condition.
            const uint32_t flagBudget = shape.hasFlagWrites ? 2 + index % 3 : 2;
            // Every program runs, so that a long run names all the programs that the checker refuses.
            EXPECT_EQ(AllocateAndCheck(CRandomAllocationProgram(shape), budget, &statistics, flagBudget), Errors());
            spilling += statistics.spilledRanges > 0;
            reused += statistics.reusedFills;
            rematerialized += statistics.rematerializedRanges;
        }
        // Both kinds occur: programs that fit and programs that spill.
        std::printf("width %u: %u of %u programs spill, %u fills became copies, %u spilled ranges were computed again\n", width,
                    spilling, range.count, reused, rematerialized);
        EXPECT_GT(spilling, 0u) << "width " << width;
        EXPECT_GT(rematerialized, 0u) << "width " << width;
        EXPECT_LT(spilling, range.count) << "width " << width;
    }
}

} // namespace
} // namespace TARN::Test
