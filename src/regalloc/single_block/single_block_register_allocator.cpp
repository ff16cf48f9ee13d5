#include "regalloc/single_block/single_block_register_allocator.h"

#include "compiler/shader/shader.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/liveness/block_liveness.h"
#include "regalloc/banks/register_banks.h"
#include "regalloc/definition_renaming.h"
#include "regalloc/general/interference_builder.h"
#include "regalloc/single_block/block_assignment_walk.h"
#include "regalloc/single_block/block_live_intervals.h"
#include "regalloc/spilling/spill_classification.h"
#include "regalloc/spilling/spill_code_inserter.h"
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
                                                CRegisterMap& map, const PLATFORM_STR& platform, CShader* shader,
                                                CRefPtr<CSingleBlockRegisterAllocator>& allocator)
{
    allocator.Reset();
    const uint32_t baseBudget = GetBaseBudget(allocationParameters);
    CRefPtr<CSingleBlockRegisterAllocator> made = MakeRef<CSingleBlockRegisterAllocator>(program, map, platform, baseBudget);
    TARN_TRY_ALLOC(made);
    if (shader)
    {
        const SOptionTable& options = shader->GetOptions();
        made->m_coalesces = options.IsOn(OPTION::COALESCE_COPIES);
        made->m_rotatesSearch = options.IsOn(OPTION::ROTATE_REGISTER_SEARCH);
        made->m_preassignsBanks = options.IsOn(OPTION::PREASSIGN_REGISTER_BANKS);
        made->m_coalescingSwitches = SCoalescingSwitches::FromOptions(options);
    }
    allocator = std::move(made);
    return ErrorCode::Ok();
}

ErrorCode CSingleBlockRegisterAllocator::Allocate(const SAllocationRequest& request, CDefUseChains& chains,
                                                  SAllocationOutcome& outcome)
{
    outcome = {};
    m_statistics = {};
    m_joinsParts = true;
    m_repeatsFirst = false;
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
    m_temporaries.FreeStorage();
    TARN_TRY_ALLOC(m_temporaries.Resize(m_valueCount));
    for (uint32_t iteration = 0;; ++iteration)
    {
        TARN_REQUIRE(iteration < g_cMaxIterations);
        m_statistics.iterations = iteration + 1;
        bool isDone = false;
        // A first round whose joined parts left no room runs once more as the first, without them.
        const bool isFirst = iteration == 0 || m_repeatsFirst;
        m_repeatsFirst = false;
        TARN_TRY(RunIteration(request, isFirst, outcome, isDone));
        if (isDone)
            return ErrorCode::Ok();
    }
}

ErrorCode CSingleBlockRegisterAllocator::RunLadder(const SAllocationRequest& request, CIntervalRangeTable& table,
                                                   CBitVector& spilled, const CBitVector& pinned, SBlockWalkOutcome& walk,
                                                   CArray<uint32_t>& assignment)
{
    const uint32_t registerCount = std::max(request.budget, request.secondLimit);
    SRegisterFileShape shape{.registerCount = registerCount,
                             .secondaryCount = request.secondLimit,
                             .valueCount = m_valueCount,
                             .isTight = false,
                             .allowsSecondary = !IsAnyOf(request.stage, SHADER_TYPE::GEOMETRY, SHADER_TYPE::HULL),
                             .tightLimit = registerCount * g_cTightPercent / 100};
    const uint32_t granularity = m_baseBudget != 0 && request.budget > m_baseBudget ? 2u : 1u;
    // Geometry and hull programs get one attempt, without banks.
    bool usesBanks = m_preassignsBanks && shape.allowsSecondary;
    if (usesBanks)
    {
        CBasicBlock* const blocks[] = {m_block};
        const CFunctionBlocks functions[] = {CFunctionBlocks(blocks)};
        TARN_TRY(AssignRangeBanks(functions, m_map.GetBase(), table, granularity));
    }
    // The ladder: with banks (loose, banks), (tight, banks), (tight); without them (loose), (tight).
    bool hasBankedTightAttempt = !usesBanks;
    for (;;)
    {
        const SBlockWalkSettings settings{.granularity = granularity,
                                          .boundCount = m_map.GetBase(),
                                          .isFinalAttempt = request.isFinalAttempt,
                                          .rotatesSearch = m_rotatesSearch,
                                          .usesBanks = usesBanks};
        CRefPtr<CRegisterFileState> file;
        TARN_TRY(CRegisterFileState::Create(table, shape, file));
        CBlockAssignmentWalk assigner(settings, table, *file, spilled, pinned);
        ++m_statistics.attempts;
        TARN_TRY(assigner.AssignBlock(*m_block, walk));
        if (walk.isDone)
        {
            TARN_TRY_ALLOC(assignment.Resize(m_valueCount));
            for (uint32_t value = 0; value < m_valueCount; ++value)
                assignment[value] = file->RegisterOfValue(value);
            return ErrorCode::Ok();
        }
        if (!usesBanks && (shape.isTight || !shape.allowsSecondary))
            return ErrorCode::Ok();
        usesBanks = false;
        if (shape.allowsSecondary)
        {
            shape.isTight = true;
            if (!hasBankedTightAttempt)
            {
                hasBankedTightAttempt = true;
                usesBanks = true;
            }
        }
    }
}

ErrorCode CSingleBlockRegisterAllocator::RunIteration(const SAllocationRequest& request, bool isFirst,
                                                      SAllocationOutcome& outcome, bool& isDone)
{
    isDone = false;
    const uint32_t base = m_map.GetBase();
    CRefPtr<CIntervalRangeTable> table;
    TARN_TRY(CIntervalRangeTable::Create(m_platform, m_valueCount, table));
    // Every generation here wants a run of an even number of registers to start on an even one.
    TARN_TRY(CValueNumbering::BuildRanges(m_blocks, true, request.isWide, *table));
    TARN_TRY(ComputeBlockLiveIntervals(*m_block, m_platform, base, *table));
    bool hasJoinedParts = false;
    if (isFirst && m_coalesces)
    {
        SCoalescingSwitches switches = m_coalescingSwitches;
        switches.joinsParts = m_joinsParts;
        CCopyCoalescer coalescer(*table, base, switches, request.keepsTypeHistory);
        TARN_TRY(coalescer.CoalesceProgram(m_blocks));
        m_statistics.coalescedCopies = coalescer.GetJoinCount();
        // Joined, the parts of splits and combines hold their whole block of registers in one place; should that leave
        // no room, the round runs again on the program as it came.
        hasJoinedParts = coalescer.GetPartJoinCount() != 0 && !request.isFinalAttempt;
        if (hasJoinedParts)
            TARN_TRY(m_blocks.SaveOperandRegisters(m_operandsBeforeJoins));
    }
    // Joined copies and top ranges name one value from here on, whose interval covers all of them.
    bool isRenamed = false;
    TARN_TRY(CValueNumbering::RenameToRoots(m_blocks, *table, isRenamed));
    if (isRenamed)
        TARN_TRY(ComputeBlockLiveIntervals(*m_block, m_platform, base, *table));

    // Spill code's own values stay in registers. A flag that is evicted travels through general registers.
    CBitVector pinned;
    CBitVector spilled;
    TARN_TRY_ALLOC(pinned.Resize(m_valueCount) && spilled.Resize(m_valueCount));
    for (uint32_t value = 0; value < m_valueCount; ++value)
        pinned.Assign(value, m_temporaries.Test(value));
    if (request.isFinalAttempt && !isFirst)
    {
        CBitVector copyTargets;
        CBitVector wideValues;
        SSpillClassification classification{.pinned = &pinned, .copyTargets = &copyTargets, .wideValues = &wideValues};
        TARN_TRY(ClassifySpillCandidates(*m_block, *table, m_valueCount, classification));
        outcome.demand = classification.demand;
    }

    SBlockWalkOutcome walk;
    CArray<uint32_t> assignment;
    TARN_TRY(RunLadder(request, *table, spilled, pinned, walk, assignment));
    outcome.registersUsed = std::max(request.budget, base);
    outcome.secondLimitUsed = request.secondLimit;
    if (walk.isDone && !walk.hasEvicted && !walk.hasEvictedSecondary)
    {
        WriteBack(assignment.Span());
        if (m_statistics.spilledValues > 0)
            TARN_TRY(CSpillCodeInserter::ReuseFilledRegisters(m_blocks, m_platform, request.budget, m_statistics.reusedFills));
        isDone = true;
        return ErrorCode::Ok();
    }
    // Another compile would get no more flag registers: flags that were evicted alone are copied out on every attempt.
    if (!request.isFinalAttempt && (walk.hasEvicted || !walk.isDone))
    {
        // The first round tries once more with its payload and scratch definitions apart; when that changes nothing, or
        // the second round does not fit either, value numbers stay in the operands and the driver compiles again.
        if (hasJoinedParts)
        {
            m_blocks.RestoreOperandRegisters(m_operandsBeforeJoins);
            m_joinsParts = false;
            m_repeatsFirst = true;
            return ErrorCode::Ok();
        }
        bool isRenumbered = false;
        if (isFirst)
            TARN_TRY(RenumberDestinations(isRenumbered));
        outcome.doesNotFit = !isRenumbered;
        isDone = !isRenumbered;
        return ErrorCode::Ok();
    }
    // A final attempt with nothing left to evict: an instruction needs more registers at once than there are.
    TARN_REQUIRE(walk.isDone);
    // The first round only finds out that the program does not fit; the next one, which knows which values are worth
    // spilling, chooses what to spill, with the payload and scratch definitions apart. Flags that were evicted alone are
    // copied out at once.
    if (isFirst && walk.hasEvicted)
    {
        bool isRenumbered = false;
        return RenumberDestinations(isRenumbered);
    }
    // As in the general allocator, a last attempt that spills main values tells the pipeline that the program did not
    // fit, which may then compile it again without the passes that raised its demand.
    outcome.doesNotFit = outcome.doesNotFit || walk.hasEvicted;
    m_statistics.spilledValues += spilled.Count();
    // Only values that go to memory need the header of a scratch message.
    const uint32_t header = m_map.GetFirstPayloadRegisterOrAlias();
    bool goesToMemory = false;
    for (const uint32_t value : spilled)
    {
        const CRegisterRangeEntry* range = table->RangeOfValue(value);
        goesToMemory |= !range || range->tag != RANGE_TAG::EXTRA;
    }
    TARN_REQUIRE(!goesToMemory || header < base);
    CSpillCodeInserter inserter(m_blocks, m_map, m_platform, header);
    return inserter.InsertSpillCode(*table, spilled, m_valueCount, m_temporaries);
}

ErrorCode CSingleBlockRegisterAllocator::RenumberDestinations(bool& isRenumbered)
{
    CInterferenceBuilder liveness(m_blocks, m_platform, m_valueCount, &m_program.SetOwner());
    TARN_TRY(liveness.ComputeLiveness());
    uint32_t renumbered = 0;
    TARN_TRY(RenameDedicatedDefinitions(m_blocks, liveness, {.boundCount = m_map.GetBase()}, m_valueCount, renumbered));
    TARN_TRY_ALLOC(m_temporaries.Resize(m_valueCount));
    m_statistics.renumberedDefinitions += renumbered;
    isRenumbered = renumbered != 0;
    return ErrorCode::Ok();
}

void CSingleBlockRegisterAllocator::WriteBack(std::span<const uint32_t> assignment)
{
    m_statistics.removedCopies += CCopyCoalescer::WriteBackBlock(*m_block, assignment);
    m_map.RewriteDeclarationsToBoundRegisters();
    // The live sets name values, not registers.
    if (CBlockLiveness* liveness = FindBlockLiveness(*m_block))
    {
        liveness->liveIn.Resize(0);
        liveness->liveOut.Resize(0);
        liveness->related.Resize(0);
    }
}

} // namespace TARN
