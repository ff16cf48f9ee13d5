#include "regalloc/general/general_register_allocator.h"

#include "compiler/shader/shader.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/lanes/lane_group.h"
#include "regalloc/banks/register_banks.h"
#include "regalloc/banks/register_pair_lists.h"
#include "regalloc/definition_renaming.h"
#include "regalloc/general/interference_builder.h"
#include "regalloc/general/range_interference_table.h"
#include "regalloc/general/simplify_select_colouring.h"
#include "regalloc/spilling/rematerialization_analysis.h"
#include "regalloc/spilling/spill_code_inserter.h"
#include "regalloc/spilling/spill_costs.h"
#include "regalloc/value_numbering.h"

#include <algorithm>
#include <optional>

namespace TARN
{

namespace
{

/// Shows each instruction to one visitor and then, where there is one, to a second.
class CVisitorPair final : public CValueNumbering::CNumberedInstructionVisitor
{
public:
    CVisitorPair(CNumberedInstructionVisitor& first, CNumberedInstructionVisitor* second) : m_first(first), m_second(second) {}
    void Visit(const CIRInstruction& instruction) override
    {
        m_first.Visit(instruction);
        if (m_second)
            m_second->Visit(instruction);
    }

private:
    CNumberedInstructionVisitor& m_first;
    CNumberedInstructionVisitor* m_second;
};

} // namespace

CGeneralRegisterAllocator::CGeneralRegisterAllocator(const PLATFORM_STR& platform, CAnalysisProgram& program, CRegisterMap& map,
                                                     CShader* shader, uint32_t baseBudget, bool hasSubroutines)
    : m_platform(platform), m_program(program), m_map(map), m_shader(shader), m_baseBudget(baseBudget),
      m_hasSubroutines(hasSubroutines)
{
    if (shader)
    {
        const SOptionTable& options = shader->GetOptions();
        m_coalesces = options.IsOn(OPTION::COALESCE_COPIES);
        m_rotates = options.IsOn(OPTION::ROTATE_REGISTER_SEARCH);
        m_preassignsBanks = options.IsOn(OPTION::PREASSIGN_REGISTER_BANKS);
        m_rematerializes = options.IsOn(OPTION::REMATERIALIZE_VALUES);
        m_splits = options.IsOn(OPTION::SPLIT_BEFORE_SPILLING);
        m_coalescingSwitches = SCoalescingSwitches::FromOptions(options);
    }
}

ErrorCode CGeneralRegisterAllocator::Create(const uint32_t* allocationParameters, bool hasSubroutines,
                                            const PLATFORM_STR& platform, CAnalysisProgram& program, CRegisterMap& map,
                                            CShader* shader, CRefPtr<CGeneralRegisterAllocator>& allocator)
{
    allocator =
        MakeRef<CGeneralRegisterAllocator>(platform, program, map, shader, GetBaseBudget(allocationParameters), hasSubroutines);
    return ErrorCode::Allocated(allocator != nullptr);
}

void CGeneralRegisterAllocator::WriteBackAssignment(std::span<const uint32_t> assignment)
{
    for (const CAllocationProgram::SBlock& block : m_blocks.Blocks())
        m_statistics.removedCopies += CCopyCoalescer::WriteBackBlock(*block.block, assignment);
    m_map.RewriteDeclarationsToBoundRegisters();
}

void CGeneralRegisterAllocator::NoteSplitCandidates(const CIRInstruction& instruction, CBitVector& isRead,
                                                    CBitVector& splitCandidates) const
{
    CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole role) {
        const uint32_t end = std::min(operand.Register() + operand.RegisterCount(), m_valueCount);
        const bool isCandidate = !role.isSource && !role.isFlag && instruction.QueryDestination(role.index);
        for (uint32_t value = operand.Register(); value < end; ++value)
        {
            if (role.isSource)
                isRead.Assign(value, true);
            else if (isCandidate)
                splitCandidates.Assign(value, true);
        }
    });
}

bool CGeneralRegisterAllocator::HoldsSourcesInPlace(const CIRInstruction& instruction)
{
    return IsAnyOf(instruction.Opcode(), IR_OPCODE::KEEP_ALIVE, IR_OPCODE::CALL_ROUTINE, IR_OPCODE::CALL, IR_OPCODE::RETURN,
                   IR_OPCODE::RETURN_ROUTINE);
}

void CGeneralRegisterAllocator::MarkHeldSources(const CIRInstruction& instruction, CBitVector& unspillable) const
{
    const auto hold = [&](const SIROperand& operand) {
        const uint32_t end = std::min(operand.Register() + operand.RegisterCount(), m_valueCount);
        for (uint32_t value = operand.Register(); value < end; ++value)
            unspillable.Assign(value, true);
    };
    // The source appended after all the others, the last that the instruction counts, stays in its registers too.
    if (instruction.HasImplicitSource())
    {
        const SIROperand& appended = instruction.Source(instruction.GetCountedSourceCount() - 1);
        if (appended.IsPresent() && !appended.IsImmediate())
            hold(appended);
    }
    if (!HoldsSourcesInPlace(instruction))
        return;
    CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole role) {
        if (role.isSource)
            hold(operand);
    });
}

ErrorCode CGeneralRegisterAllocator::RenameSplitDefinitions(const CBitVector& splitCandidates,
                                                            const CInterferenceBuilder& liveness)
{
    TARN_TRY(RenameDedicatedDefinitions(m_blocks, liveness, {.boundCount = m_map.GetBase(), .candidates = &splitCandidates},
                                        m_valueCount, m_statistics.splitDefinitions));
    TARN_TRY_ALLOC(m_temporaries.Resize(m_valueCount));
    return ErrorCode::Ok();
}

/// What the steps of one round hand on: the ranges and their graph, what the values are worth in registers, and the
/// colouring.
struct CGeneralRegisterAllocator::SRoundState
{
    /// The register map's base as the round starts.
    uint32_t base = 0;
    /// Whether the colouring prefers banks, and then the pairs of registers that want different banks, as the bank
    /// assignment takes them: two words a pair, each function's from its last instruction, the functions from the last;
    /// `bankPairEnds` where each function's end.
    bool usesBanks = false;
    CWordArray bankPairs;
    CWordArray bankPairEnds;
    CRefPtr<CRangeInterferenceTable> table;
    CBitVector isFlagValue;
    CBitVector unspillable;
    std::optional<CInterferenceBuilder> builder;
    /// What spilling each value costs, gathered in the walk that marks the round's operands.
    std::optional<CSpillCosts> costs;
    /// Values that can be computed again cost nothing to spill; `rematerialization` is the analysis where it found some of
    /// the main class.
    CRematerializationAnalysis analysis;
    const CRematerializationAnalysis* rematerialization = nullptr;
    CBitVector splitCandidates;
    /// What must stay in registers whatever it costs, kept apart from the values that are only not worth spilling.
    CBitVector mustStay;
    uint32_t maxPressure = 0;
    CWordArray assignment;
    CBitVector spilled;
    SColouringSettings settings;
    SColouringOutcome colouring;
};

ErrorCode CGeneralRegisterAllocator::AssignBanks(CRangeInterferenceTable& table, uint32_t registerScale, const SRoundState& state)
{
    // The walk that marked the round's operands took the functions from the last.
    const uint32_t functionCount = state.bankPairEnds.Size();
    CArray<std::span<const uint32_t>> functionPairs;
    TARN_TRY_ALLOC(functionPairs.Resize(functionCount));
    for (uint32_t visit = 0; visit < functionCount; ++visit)
    {
        const uint32_t first = visit > 0 ? state.bankPairEnds[visit - 1] : 0;
        functionPairs[functionCount - 1 - visit] = state.bankPairs.Span().subspan(first, state.bankPairEnds[visit] - first);
    }
    return AssignRangeBanksOfPairs(functionPairs.Span(), m_map.GetBase(), table, registerScale);
}

ErrorCode CGeneralRegisterAllocator::MarkRoundOperands(CRangeInterferenceTable& table, SRoundState& state) const
{
    CWordArray roots;
    bool isRenamed = false;
    TARN_TRY(CValueNumbering::FindRoots(table, roots, isRenamed));
    // Only a colouring in split mode asks which values may take new numbers; outside it they are none.
    CBitVector isRead;
    TARN_TRY_ALLOC(state.splitCandidates.Resize(m_valueCount) && (!m_isSplitMode || isRead.Resize(m_valueCount)));
    state.splitCandidates.ClearAll();
    // The first round of the search for values to compute again goes by the names given here, and visits the blocks from
    // the last, which the rest does not mind.
    CRematerializationAnalysis* const rematerialization = m_rematerializes && !m_rematerializedOnce ? &state.analysis : nullptr;
    if (rematerialization)
        TARN_TRY(rematerialization->Begin(m_valueCount));
    // The spill costs are those of the program that the colouring sees, its joined copies gone: each block's are taken
    // backwards once the walk has renamed it, while its instructions are still at hand.
    CSpillCosts& costs = *state.costs;
    TARN_TRY(costs.Begin());
    // The instructions of a large program lie far apart in memory: all six are taken at one visit of each.
    const std::span<const CAllocationProgram::SBlock> blocks = m_blocks.Blocks();
    for (size_t index = blocks.size(); index-- > 0;)
    {
        const uint32_t blockPairs = state.bankPairs.Size();
        for (CIRInstruction& instruction : blocks[index].block->Instructions())
        {
            if (isRenamed)
                CValueNumbering::RenameInstruction(instruction, roots.Span());
            if (rematerialization)
                TARN_TRY(rematerialization->VisitFirstRound(instruction));
            uint32_t a = 0;
            uint32_t b = 0;
            if (state.usesBanks && FindCountedPair(instruction, state.base, m_valueCount, a, b))
                TARN_TRY_ALLOC(state.bankPairs.Append(a) && state.bankPairs.Append(b));
            if (instruction.IsRemoved())
                continue;
            // The call stack is written by the calls and returns that read it, where no spill code could store it again,
            // and the return records that it points at live in its registers.
            MarkHeldSources(instruction, state.unspillable);
            if (m_isSplitMode)
                NoteSplitCandidates(instruction, isRead, state.splitCandidates);
        }
        if (rematerialization)
            TARN_TRY(rematerialization->EndFirstRoundBlock());
        TARN_TRY(costs.VisitBlock(static_cast<uint32_t>(index), *state.builder, table));
        // The bank assignment takes each block's pairs from its last instruction.
        for (uint32_t low = blockPairs, high = state.bankPairs.Size(); low + 2 < high; low += 2, high -= 2)
        {
            std::swap(state.bankPairs[low], state.bankPairs[high - 2]);
            std::swap(state.bankPairs[low + 1], state.bankPairs[high - 1]);
        }
        if (state.usesBanks && (index == 0 || blocks[index - 1].function != blocks[index].function))
            TARN_TRY_ALLOC(state.bankPairEnds.Append(state.bankPairs.Size()));
    }
    // A value that nothing reads has nothing to gain from new numbers.
    for (const uint32_t value : state.splitCandidates)
        state.splitCandidates.Assign(value, isRead.Test(value));
    return ErrorCode::Ok();
}

ErrorCode CGeneralRegisterAllocator::RunRound(const SAllocationRequest& request, uint32_t round, SAllocationOutcome& outcome,
                                              bool& isDone)
{
    isDone = false;
    SRoundState state;
    TARN_TRY(BuildRoundGraph(request, round, state));
    TARN_TRY(WeighRoundValues(round, outcome, state));
    TARN_TRY(ColourRound(request, outcome, state));
    return FinishRound(request, outcome, state, isDone);
}

ErrorCode CGeneralRegisterAllocator::BuildRoundGraph(const SAllocationRequest& request, uint32_t round, SRoundState& state)
{
    state.base = m_map.GetBase();
    state.usesBanks = m_preassignsBanks && !IsAnyOf(request.stage, SHADER_TYPE::GEOMETRY, SHADER_TYPE::HULL);
    TARN_TRY(CRangeInterferenceTable::Create(m_platform, m_valueCount, state.table));
    CRangeInterferenceTable& table = *state.table;
    CInterferenceBuilder& builder =
        state.builder.emplace(m_blocks, m_platform, m_valueCount, &m_program.SetOwner(), request.isWide);
    builder.SetEntryQuarters(m_entryQuarters.Span());
    // The walk that builds the ranges finds the call stack for liveness too, and the lane groups for a first round's
    // coalescing where it compares them.
    CInterferenceBuilder::CCallStackFinder callStack;
    TARN_TRY(builder.MakeCallStackFinder(callStack));
    const bool coalesces = round == 0 && m_coalesces;
    std::optional<CCopyCoalescer::CLaneGroupFinder> laneGroups;
    if (coalesces && request.keepsTypeHistory)
        TARN_TRY_ALLOC(laneGroups.emplace().Prepare(m_valueCount));
    CVisitorPair visitors(callStack, laneGroups ? &*laneGroups : nullptr);
    // Every generation here wants a run of an even number of registers to start on an even one.
    TARN_TRY(CValueNumbering::BuildRanges(m_blocks, true, request.isWide, table, &visitors));

    TARN_TRY(ClassifyValues(table, state.isFlagValue, state.unspillable));

    TARN_TRY(builder.ComputeLiveness(&callStack));
    TARN_TRY(builder.BuildGraph(table, state.isFlagValue));

    if (coalesces)
    {
        CCopyCoalescer coalescer(table, state.base, m_coalescingSwitches, request.keepsTypeHistory);
        TARN_TRY(coalescer.CoalesceProgram(m_blocks, laneGroups ? &*laneGroups : nullptr));
        m_statistics.coalescedCopies = coalescer.GetJoinCount();
    }
    // Copies that were joined, and top ranges that the ranges joined, name one value from here on.
    state.costs.emplace(m_blocks, m_valueCount, state.isFlagValue, request.isOpenCL);
    TARN_TRY(MarkRoundOperands(table, state));
    // Each round that spills gives up at least one range that may be spilled for fills and stores that may not, and it
    // spills only the ranges that the colouring could not place: where the values live at one point fit the budget and
    // what else interferes keeps the program from fitting, that may be one or two a round. So an allocation may take a
    // round for each range that it could spill, and a few more for the split, the recomputation and the flags' copies.
    if (round == 0)
        m_roundLimit = MAX_ROUNDS + CountSpillableRanges(table, state.unspillable);
    return ErrorCode::Ok();
}

ErrorCode CGeneralRegisterAllocator::WeighRoundValues(uint32_t round, SAllocationOutcome& outcome, SRoundState& state)
{
    // An analysis that finds no value of the main class to compute again is dropped.
    if (m_rematerializes && !m_rematerializedOnce)
    {
        // Its first round went with the walk that marked the round's operands.
        TARN_TRY(state.analysis.Finish(m_blocks, state.isFlagValue));
        if (!state.analysis.FoundNone())
            state.rematerialization = &state.analysis;
    }
    TARN_TRY_ALLOC(state.mustStay.CopyFrom(state.unspillable));
    state.costs->AddRangeWeights(*state.table, state.rematerialization, state.unspillable, state.splitCandidates);
    state.maxPressure = state.costs->MaxPressure();
    state.costs.reset();
    // Only the renaming of split definitions reads the live sets after the costs, and the colouring asks for it only in
    // split mode with candidates left, which it never adds to: otherwise the sets go now, before the colouring takes its
    // own tables.
    if (!m_isSplitMode || state.splitCandidates.IsEmpty())
        state.builder.reset();
    if (round == 0)
        outcome.demand = std::max(state.base, state.maxPressure);
    return ErrorCode::Ok();
}

ErrorCode CGeneralRegisterAllocator::ColourRound(const SAllocationRequest& request, SAllocationOutcome& outcome,
                                                 SRoundState& state)
{
    const uint32_t registerScale = m_baseBudget != 0 && request.budget > m_baseBudget ? 2 : 1;
    if (state.usesBanks)
        TARN_TRY(AssignBanks(*state.table, registerScale, state));

    TARN_TRY_ALLOC(state.assignment.Resize(m_valueCount) && state.spilled.Resize(m_valueCount));
    state.settings = {.budget = request.budget,
                      .secondLimit = request.secondLimit,
                      .boundCount = state.base,
                      .isFinalAttempt = request.isFinalAttempt,
                      .rotates = m_rotates,
                      .usesBanks = state.usesBanks,
                      .registerScale = registerScale,
                      .splitMode = m_isSplitMode,
                      .rematerialization = state.rematerialization,
                      .isFlagValue = &state.isFlagValue};
    // Until a colouring succeeds, the result says that the whole budget is taken.
    outcome.registersUsed = request.budget;
    TARN_TRY(ColourOnce(state));
    // Bank preference can leave a program short of registers that it would fit without.
    if (state.colouring.mainClassFailed && state.usesBanks && state.maxPressure < request.budget)
    {
        state.settings.usesBanks = false;
        TARN_TRY(ColourOnce(state));
    }
    // Where what must stay in registers finds no room among values that are only not worth spilling, those go to memory
    // after all: the colouring is tried again with them spillable.
    if (SpillsWhatMustStay(state))
    {
        TARN_TRY_ALLOC(state.unspillable.CopyFrom(state.mustStay));
        TARN_TRY(ColourOnce(state));
    }
    outcome.secondLimitUsed = request.secondLimit;
    if (state.colouring.mainClassFailed)
        outcome.doesNotFit = true;
    return ErrorCode::Ok();
}

ErrorCode CGeneralRegisterAllocator::ColourOnce(SRoundState& state)
{
    state.colouring = {};
    state.colouring.allRematerializable = state.rematerialization && state.analysis.IsUsable();
    state.spilled.ClearAll();
    TARN_TRY(CSimplifySelectColouring(*state.table, state.settings)
                 .AssignRegisters(state.unspillable, state.assignment, state.spilled, state.splitCandidates, state.colouring));
    // The next attempt on this program, and the spill code, go by what this one spilled.
    state.analysis.SetUsable(state.colouring.allRematerializable);
    return ErrorCode::Ok();
}

bool CGeneralRegisterAllocator::SpillsWhatMustStay(const SRoundState& state)
{
    for (const uint32_t value : state.spilled)
    {
        if (state.mustStay.Test(value))
            return true;
    }
    return false;
}

ErrorCode CGeneralRegisterAllocator::FinishRound(const SAllocationRequest& request, SAllocationOutcome& outcome,
                                                 SRoundState& state, bool& isDone)
{
    const SColouringOutcome& colouring = state.colouring;
    if (colouring.splitRequested)
    {
        // The last attempt gives the payload and scratch destinations that are read new numbers before it spills anything.
        TARN_TRY(RenameSplitDefinitions(state.splitCandidates, *state.builder));
        m_isSplitMode = false;
        ++m_statistics.splitRounds;
        return ErrorCode::Ok();
    }
    if (!colouring.mainClassFailed && !colouring.secondClassFailed)
    {
        WriteBackAssignment(state.assignment.Span());
        if (m_statistics.fills > 0)
            TARN_TRY(CSpillCodeInserter::ReuseFilledRegisters(m_blocks, m_platform, request.budget, m_statistics.reusedFills));
        outcome.registersUsed = std::max({request.budget, state.base, colouring.usedEnd});
        // What did not fit fitted once its constants were computed where they are read.
        if (!request.isFinalAttempt && m_rematerializedOnce)
            outcome.doesNotFit = false;
        isDone = true;
        return ErrorCode::Ok();
    }
    // Another compile would get no more flag registers, so flags that do not fit are copied out on every attempt; only a
    // main class that does not fit is left to the stage driver when it may compile again, unless all it spilled can be
    // computed again, which an attempt may do once.
    const bool isRematerializing = state.rematerialization && state.analysis.IsUsable() && !m_rematerializedOnce;
    if (outcome.doesNotFit && !request.isFinalAttempt && !isRematerializing)
    {
        isDone = true;
        return ErrorCode::Ok();
    }

    // Payload registers cannot go to memory, and spilling the values of spill code again would only make more of them: an
    // instruction that needs more registers at once than the budget has cannot be allocated.
    for (const uint32_t value : state.spilled)
        TARN_REQUIRE(!state.mustStay.Test(value));
    TARN_TRY(SpillRanges(*state.table, state.spilled, state.rematerialization));
    if (isRematerializing && colouring.mainClassFailed)
        m_rematerializedOnce = true;
    m_isSplitMode = false;
    return ErrorCode::Ok();
}

ErrorCode CGeneralRegisterAllocator::ClassifyValues(CRangeInterferenceTable& table, CBitVector& isFlagValue,
                                                    CBitVector& unspillable) const
{
    const uint32_t base = m_map.GetBase();
    TARN_TRY_ALLOC(isFlagValue.Resize(m_valueCount) && unspillable.Resize(m_valueCount));
    for (uint32_t value = 0; value < m_valueCount; ++value)
    {
        const CRegisterRangeEntry* range = table.RangeOfValue(value);
        const bool isFlag = range && range->tag == RANGE_TAG::EXTRA;
        isFlagValue.Assign(value, isFlag);
        unspillable.Assign(value, value < base || m_temporaries.Test(value));
    }
    return ErrorCode::Ok();
}

uint32_t CGeneralRegisterAllocator::CountSpillableRanges(CRangeInterferenceTable& table, const CBitVector& unspillable)
{
    uint32_t count = 0;
    for (uint32_t id = 0; id < table.GetRangeCount(); ++id)
    {
        const CRegisterRangeEntry* range = table.GetRange(id);
        count += range && !unspillable.Test(range->first);
    }
    return count;
}

ErrorCode CGeneralRegisterAllocator::SpillRanges(CRangeInterferenceTable& table, const CBitVector& spilled,
                                                 const CRematerializationAnalysis* rematerialization)
{
    const uint32_t base = m_map.GetBase();
    bool goesToMemory = false;
    for (uint32_t id = 0; id < table.GetRangeCount(); ++id)
    {
        const CRegisterRangeEntry* range = table.GetRange(id);
        if (!range || !spilled.Test(range->first))
            continue;
        ++m_statistics.spilledRanges;
        const bool isRecomputed = CSpillCodeInserter::IsRecomputed(rematerialization, *range);
        m_statistics.rematerializedRanges += isRecomputed;
        goesToMemory |= range->tag != RANGE_TAG::EXTRA && !isRecomputed;
    }
    // Flags travel through general registers and constants are computed again; only values that go to memory need the
    // header of a scratch message.
    const uint32_t header = m_map.GetFirstPayloadRegisterOrAlias();
    TARN_REQUIRE(!goesToMemory || header < base);
    CSpillCodeInserter inserter(m_blocks, m_map, m_platform, header);
    TARN_TRY(inserter.InsertSpillCode(table, spilled, m_valueCount, m_temporaries, rematerialization));
    m_statistics.fills += inserter.GetFillCount();
    m_statistics.stores += inserter.GetStoreCount();
    m_statistics.flagCopies += inserter.GetFlagCopyCount();
    m_statistics.recomputations += inserter.GetRecomputationCount();
    m_statistics.removedDefinitions += inserter.GetRemovedDefinitionCount();
    return ErrorCode::Ok();
}

ErrorCode CGeneralRegisterAllocator::FindEntryQuarters(std::span<const SPinnedValue> pinned)
{
    TARN_TRY_ALLOC(m_entryQuarters.Assign(m_map.GetBase(), CAllocationProgram::NOT_FOUND));
    // A declaration names no width of lanes; only one that says that some of its registers hold lanes other than the
    // first eight, as the coordinates of the second half of 16 lanes do, says where each of its registers puts its lanes.
    const auto quarterOf = [](const CIRInstruction& declaration, uint32_t part) {
        const auto lanes = static_cast<uint32_t>(declaration.GetExecutionGroupCode(0, part));
        const auto first = static_cast<uint32_t>(QuarterLanes(0));
        return lanes >= first && lanes < static_cast<uint32_t>(LANE_GROUP::FIRST_PACKED_QUARTER) ? lanes - first
                                                                                                 : CAllocationProgram::NOT_FOUND;
    };
    for (const SPinnedValue& value : pinned)
    {
        if (!value.declaration)
            continue;
        const uint32_t count = value.declaration->Destination(0).RegisterCount();
        bool isOfOtherLanes = false;
        for (uint32_t part = 0; part < count; ++part)
        {
            const uint32_t quarter = quarterOf(*value.declaration, part);
            isOfOtherLanes |= quarter != CAllocationProgram::NOT_FOUND && quarter != 0;
        }
        for (uint32_t part = 0; isOfOtherLanes && part < count && value.number + part < m_entryQuarters.Size(); ++part)
            m_entryQuarters[value.number + part] = quarterOf(*value.declaration, part);
    }
    return ErrorCode::Ok();
}

ErrorCode CGeneralRegisterAllocator::Allocate(const SAllocationRequest& request, CDefUseChains& chains,
                                              SAllocationOutcome& outcome)
{
    outcome = {};
    m_statistics = {};
    TARN_TRY(m_map.LayOutPayloadForAllocation());
    TARN_TRY(m_blocks.Collect(m_program));
    // Liveness, the graph, the costs and the spill code of every round take the same partial writes as reading what their
    // registers held: those that keep a channel which something reads, found on the program's own registers. The values
    // that the rounds number and spill only split those registers, and read no more of them.
    TARN_TRY(m_blocks.FindUnreadKeeps());
    CArray<SPinnedValue> pinned;
    TARN_TRY(m_map.CollectPinnedValues(pinned));
    uint32_t firstFreeName = m_map.GetBase();
    for (const SPinnedValue& value : pinned)
        firstFreeName = std::max(firstFreeName, value.name + 1);
    CValueNumbering::SNamedRuns runs;
    TARN_TRY(SeparateOtherLaneWritesOfMerges(chains, firstFreeName, runs));
    // The numbering's walk also looks for the messages whose responses the held values' separation asks about.
    CWholeRegisterWriteFinder wholeRegisterWrites(*this);
    TARN_TRY(CValueNumbering::NumberValues(m_blocks, m_map.GetBase(), m_valueCount, pinned.Span(), runs, &wholeRegisterWrites));
    TARN_TRY(FindEntryQuarters(pinned.Span()));
    TARN_TRY(SeparateOtherLaneWritesOfHeldValues(wholeRegisterWrites.IsFound()));
    m_temporaries.FreeStorage();
    TARN_TRY_ALLOC(m_temporaries.Resize(m_valueCount));
    m_isSplitMode = request.isFinalAttempt && m_splits;
    m_rematerializedOnce = false;
    for (uint32_t round = 0;; ++round)
    {
        TARN_REQUIRE(round < m_roundLimit);
        m_statistics.rounds = round + 1;
        bool isDone = false;
        TARN_TRY(RunRound(request, round, outcome, isDone));
        if (isDone)
            return ErrorCode::Ok();
    }
}

} // namespace TARN
