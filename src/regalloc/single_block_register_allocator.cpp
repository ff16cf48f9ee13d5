/*
 * Gives the values of a one-block program registers in repeated rounds. Allocate puts value
 * numbers into the operands; RunIteration then builds ranges and intervals for them and lets
 * RunLadder walk the block. A round that succeeds ends in one of three ways: registers go into the
 * operands, the outcome says that the program does not fit, or spill code goes into the block and
 * another round starts. The value count and the set of spill code's own values are members because
 * they grow between rounds.
 */
#include "regalloc/single_block_register_allocator.h"

#include "optimizer/analysis/block_liveness.h"
#include "optimizer/analysis/flow_graph.h"
#include "regalloc/block_assignment_walk.h"
#include "regalloc/block_live_intervals.h"
#include "regalloc/spill_code_inserter.h"
#include "regalloc/value_numbering.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// Share of the register file, in percent, that the tight configuration fills before it packs by interval.
constexpr uint32_t g_cTightPercent = 45;
/// Spill code spilled again without end is an allocation that cannot succeed.
constexpr uint32_t g_cMaxIterations = 24;

} // namespace

ErrorCode CSingleBlockRegisterAllocator::Create(const uint32_t* allocationParameters, CAnalysisProgram& program,
                                                CRegisterMap& map, const PLATFORM_STR& platform, CShader*,
                                                CRefPtr<CSingleBlockRegisterAllocator>& allocator)
{
    // Cleared first, so that a failed allocation leaves the caller with a null reference instead
    // of an older allocator.
    allocator.Reset();
    const uint32_t baseBudget = GetBaseBudget(allocationParameters);
    CRefPtr<CSingleBlockRegisterAllocator> made = MakeRef<CSingleBlockRegisterAllocator>(program, map, platform, baseBudget);
    TARN_TRY_ALLOC(made);
    allocator = std::move(made);
    return ErrorCode::Ok();
}

ErrorCode CSingleBlockRegisterAllocator::Allocate(const SAllocationRequest& request, CDefUseChains& chains,
                                                  SAllocationOutcome& outcome)
{
    outcome = {};
    m_statistics = {};
    const CArray<CRefPtr<CFunctionRecord>>& functions = m_program.FunctionRecords();
    const CFunctionRecord* main = functions.IsEmpty() ? nullptr : functions[0].Get();
    const CFlowGraph* graph = main ? main->GetFlowGraph() : nullptr;
    if (!graph || graph->GetBlockCount() != 1)
        return TARN_FAIL("the main function is not one block");
    TARN_TRY(m_map.LayOutPayloadForAllocation());
    TARN_TRY(m_blocks.Collect(m_program));
    TARN_REQUIRE(m_blocks.Blocks().size() == 1);
    m_block = m_blocks.Blocks()[0].block;
    CArray<SPinnedValue> pinned;
    TARN_TRY(m_map.CollectPinnedValues(pinned));
    TARN_TRY(CValueNumbering::NumberValues(m_blocks, m_map.GetBase(), m_valueCount, pinned.Span()));
    // Operands name value numbers from here on, which the chains do not know.
    chains.SetTracking(false);
    // Freed before it is sized, so that marks from an earlier call do not pin values of the new
    // numbering.
    m_temporaries.FreeStorage();
    TARN_TRY_ALLOC(m_temporaries.Resize(m_valueCount));
    for (uint32_t iteration = 0;; ++iteration)
    {
        // Rounds 0 to 23 may run; a program that still spills after those 24 fails here.
        TARN_REQUIRE(iteration < g_cMaxIterations);
        m_statistics.iterations = iteration + 1;
        bool isDone = false;
        TARN_TRY(RunIteration(request, outcome, isDone));
        if (isDone)
            return ErrorCode::Ok();
    }
}

// Walks with the loose shape and, if that fails and the stage allows secondary registers, once
// more with the tight one. Ok comes back even when neither walk placed the values, so the caller
// has to look at `walk.isDone`; `assignment` is filled only when that is set.
ErrorCode CSingleBlockRegisterAllocator::RunLadder(const SAllocationRequest& request, CIntervalRangeTable& table,
                                                   CBitVector& spilled, const CBitVector& pinned, SBlockWalkOutcome& walk,
                                                   CArray<uint32_t>& assignment)
{
    const uint32_t registerCount = std::max(request.budget, request.secondLimit);
    // With a budget of 128 and a second limit of 64, the file has 128 registers and the tight
    // limit is 128 * 45 / 100 = 57, rounded down.
    SRegisterFileShape shape{.registerCount = registerCount,
                             .secondaryCount = request.secondLimit,
                             .valueCount = m_valueCount,
                             .isTight = false,
                             .allowsSecondary = !IsAnyOf(request.stage, SHADER_TYPE::GEOMETRY, SHADER_TYPE::HULL),
                             .tightLimit = registerCount * g_cTightPercent / 100};
    // A granularity of 2 needs a known base budget: base 64 with a request of 128 gives 2, while
    // base 0 or base 128 gives 1.
    const SBlockWalkSettings settings{.granularity = m_baseBudget != 0 && request.budget > m_baseBudget ? 2u : 1u,
                                      .boundCount = m_map.GetBase(),
                                      .isFinalAttempt = request.isFinalAttempt,
                                      .rotatesSearch = m_rotatesSearch};
    for (;;)
    {
        // Each attempt gets a new register file, so that placements of a failed walk take no room
        // in the next.
        CRefPtr<CRegisterFileState> file;
        TARN_TRY(CRegisterFileState::Create(table, shape, file));
        CBlockAssignmentWalk assigner(settings, table, *file, spilled, pinned);
        TARN_TRY(assigner.AssignBlock(*m_block, walk));
        if (walk.isDone)
        {
            TARN_TRY_ALLOC(assignment.Resize(m_valueCount));
            for (uint32_t value = 0; value < m_valueCount; ++value)
                assignment[value] = file->RegisterOfValue(value);
            return ErrorCode::Ok();
        }
        if (shape.isTight || !shape.allowsSecondary)
            return ErrorCode::Ok();
        shape.isTight = true;
    }
}

// Builds its tables anew, because spill code from the round before has added values and
// instructions that older ranges and intervals do not cover.
ErrorCode CSingleBlockRegisterAllocator::RunIteration(const SAllocationRequest& request, SAllocationOutcome& outcome,
                                                      bool& isDone)
{
    isDone = false;
    const uint32_t base = m_map.GetBase();
    CRefPtr<CIntervalRangeTable> table;
    TARN_TRY(CIntervalRangeTable::Create(m_platform, m_valueCount, table));
    // Every generation here wants a run of an even number of registers to start on an even one.
    TARN_TRY(CValueNumbering::BuildRanges(m_blocks, true, *table));
    ComputeBlockLiveIntervals(*m_block, m_platform, base, *table);

    // Spill code's own values, and the flag file, stay in registers.
    CBitVector pinned;
    CBitVector spilled;
    TARN_TRY_ALLOC(pinned.Resize(m_valueCount) && spilled.Resize(m_valueCount));
    for (uint32_t value = 0; value < m_valueCount; ++value)
    {
        const CRegisterRangeEntry* range = table->RangeOfValue(value);
        pinned.Assign(value, m_temporaries.Test(value) || (range && range->tag == RANGE_TAG::EXTRA));
    }

    SBlockWalkOutcome walk;
    CArray<uint32_t> assignment;
    TARN_TRY(RunLadder(request, *table, spilled, pinned, walk, assignment));
    // These are the limits on offer, not the highest register in use, and they are reported for a
    // program that does not fit, too.
    outcome.registersUsed = std::max(request.budget, base);
    outcome.secondLimitUsed = request.secondLimit;
    // A walk can finish by evicting values; its assignment is then not written back, since the
    // evicted values need spill code first.
    if (walk.isDone && !walk.hasEvicted && !walk.hasEvictedSecondary)
    {
        WriteBack(assignment.Span());
        isDone = true;
        return ErrorCode::Ok();
    }
    if (!request.isFinalAttempt)
    {
        // Value numbers stay in the operands; the driver compiles again.
        outcome.doesNotFit = true;
        isDone = true;
        return ErrorCode::Ok();
    }
    // A final attempt with nothing left to evict: an instruction needs more registers at once than there are.
    TARN_REQUIRE(walk.isDone);
    m_statistics.spilledValues += spilled.Count();
    const uint32_t header = m_map.GetFirstPayloadRegisterOrAlias();
    TARN_REQUIRE(header < base);
    CSpillCodeInserter inserter(m_blocks, m_map, m_platform, header);
    // `isDone` stays false, so Allocate starts another round with the larger value count and the
    // fresh values marked as temporaries.
    return inserter.InsertSpillCode(*table, spilled, m_valueCount, m_temporaries);
}

// Replaces value numbers by registers in place, so it may run only once on a numbering: a second
// pass would take registers for value numbers. A number beyond the assignment becomes register 0.
void CSingleBlockRegisterAllocator::WriteBack(std::span<const uint32_t> assignment)
{
    for (CIRInstruction& instruction : m_block->Instructions())
    {
        CAllocationProgram::ForEachRegisterOperand(instruction, [&](SIROperand& operand, SOperandRole) {
            operand.SetRegister(operand.Register() < assignment.size() ? assignment[operand.Register()] : 0);
        });
    }
    // The live sets name values, not registers.
    if (CBlockLiveness* liveness = FindBlockLiveness(*m_block))
    {
        liveness->liveIn.Resize(0);
        liveness->liveOut.Resize(0);
        liveness->related.Resize(0);
    }
}

} // namespace TARN
