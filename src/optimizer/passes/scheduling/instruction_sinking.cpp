#include "optimizer/passes/scheduling/instruction_sinking.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/opcode_groups.h"
#include "ir/opcode_table.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/analysis/liveness/block_liveness.h"

#include <algorithm>

namespace TARN
{
namespace
{

constexpr uint8_t g_cReachedForward = 1;
constexpr uint8_t g_cReachesTarget = 2;

/// The predecessor at whose end the phi reads the register: the one of its only source that reads it, else null.
CBasicBlock* FindPhiReadBlock(const CIRInstruction& phi, const CBasicBlock& block, uint32_t number)
{
    // A phi reads its value at the end of the predecessor that it takes it from.
    uint32_t found = UINT32_MAX;
    uint32_t readers = 0;
    for (uint32_t index = 0; index < phi.GetSourceCount(); ++index)
    {
        const SIROperand& source = phi.Source(index);
        if (source.IsRegisterOperand() && source.Register() == number)
        {
            found = index;
            ++readers;
        }
    }
    if (readers != 1 || found >= block.GetPredecessorCount())
        return nullptr;
    return block.GetPredecessor(found);
}

/// Nothing is placed before a label, an interface body record, a phi or an ordered instruction, nor before the join that
/// opens a block, where only the lanes of the part that it closes run.
bool IsPlacementBarrier(const CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::LABEL || instruction.Opcode() == IR_OPCODE::LABEL_BODY ||
           IsPhiOpcode(instruction.Opcode()) || IsLaneJoinOpcode(instruction.Opcode()) || instruction.IsOrdered();
}

/// Writes memory or orders accesses to it, as far as a read that moves past it can tell.
bool WritesOrOrdersMemory(const CIRInstruction& instruction)
{
    return !instruction.IsRemoved() &&
           (instruction.HasSideEffects() || instruction.IsOrdered() || instruction.IsScratchWrite() || instruction.IsCallKind());
}

/// Changes the float modes (rounding, denormals) that the arithmetic after it runs under.
bool ChangesFloatModes(const CIRInstruction& instruction)
{
    return !instruction.IsRemoved() && (HasOpcodeTrait(instruction.Opcode(), SIROpcodeRow::WRITES_THREAD_STATE) ||
                                        HasOpcodeTrait(instruction.Opcode(), SIROpcodeRow::SAVES_CONTROL_REGISTER));
}

bool ReadsMemory(const CIRInstruction& instruction)
{
    return instruction.IsMessage() || instruction.IsStatelessRead() || instruction.IsResourceAccess() ||
           instruction.GetResourceKind() != IL_REGISTER_TYPE{};
}

bool HoldsMemoryWrite(CIRPosition from, CIRPosition to)
{
    for (CIRPosition position = from; position != to; position = position.Next())
    {
        if (WritesOrOrdersMemory(*position))
            return true;
    }
    return false;
}

} // namespace

ErrorCode CLiveComponentCountPass::Run(std::span<const CRefPtr<CFixedRegisterVersions>> versions)
{
    // Without structured nesting the blocks' depths say nothing about which lanes reach them.
    if (Optimizer().GetProgramFeatures().Has(PROGRAM_FEATURE::HAS_UNSTRUCTURED_JUMPS))
        return ErrorCode::Ok();
    TARN_TRY(CountRegisterDefinitions(m_definitionCounts));
    return ForEachFunction([&](CFunctionRecord& function) {
        const CFixedRegisterVersions* record = FindFunctionVersions(versions, Optimizer().FunctionRecords(), function);
        CFlowGraph* graph = function.GetFlowGraph();
        if (!record || !graph)
            return ErrorCode::Ok();
        // An instruction moved away from a change of the float modes would compute under other modes: such functions
        // keep their order. Where the pool never held an opcode that changes them, a long function is not walked for it.
        const bool mayChangeFloatModes = MayHoldFloatModeChanges(Pool());
        if (mayChangeFloatModes || g_cChecksSkippedWalks)
        {
            for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
            {
                for (const CIRInstruction& instruction : block->Instructions())
                {
                    if (!ChangesFloatModes(instruction))
                        continue;
                    TARN_REQUIRE(mayChangeFloatModes);
                    return ErrorCode::Ok();
                }
            }
        }
        return SinkFunction(*graph, *record);
    });
}

ErrorCode CLiveComponentCountPass::SinkFunction(CFlowGraph& graph, const CFixedRegisterVersions& versions)
{
    m_versions = &versions;
    m_graph = &graph;
    TARN_TRY(m_dominance.Compute(graph));
    TARN_TRY(NumberRegions(graph));
    // The live-row counts are taken when the first instruction moves, from the live sets as they are until then: a
    // function in which nothing moves never reads its blocks' live sets.
    m_hasEntryRows = false;
    m_entryPeak = 0;
    const uint32_t before = GetChangeCount();
    // From the entry down, so that what moved into a block can move on from it.
    TARN_TRY(graph.ForEachBlockInReverseDominatorOrder(
        [this](CBasicBlock& block) { return block.Links().dominatorChildren.IsEmpty() ? ErrorCode::Ok() : SinkBlock(block); },
        CFlowGraph::MISSING_BLOCK::IS_SKIPPED));
    if (GetChangeCount() != before && m_hasEntryRows)
    {
        uint32_t peak = 0;
        for (const uint32_t rows : m_entryRows)
            peak = std::max(peak, rows);
        m_growth = std::max(m_growth, static_cast<int32_t>(peak) - static_cast<int32_t>(m_entryPeak));
    }
    m_versions = nullptr;
    m_dominance.Clear();
    return ErrorCode::Ok();
}

ErrorCode CLiveComponentCountPass::NumberRegions(const CFlowGraph& graph)
{
    uint32_t highestId = 0;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        highestId = std::max(highestId, block->Id());
    TARN_TRY_ALLOC(m_places.Assign(highestId + 1, SBlockPlace{}));
    // A loop's blocks follow its header in the block list, up to the block that ends with its end.
    CArray<uint32_t> open;
    uint32_t nextRegion = 1;
    bool opens = false;
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
    {
        const CBasicBlock& block = *graph.GetBlock(index);
        if (opens)
            TARN_TRY_ALLOC(open.Append(nextRegion++));
        opens = false;
        m_places[block.Id()] = {.level = block.Depths().conditional + block.Depths().loop,
                                .region = open.IsEmpty() ? 0 : open.Back()};
        if (block.Contents().endsWithLoopBegin)
            opens = true;
        else if (block.EndsWithLoopEnd() && !open.IsEmpty())
            open.PopBack();
    }
    return ErrorCode::Ok();
}

CLiveComponentCountPass::SBlockPlace CLiveComponentCountPass::Place(const CBasicBlock& block) const
{
    return m_places.GetAt(block.Id());
}

uint32_t CLiveComponentCountPass::CountRows(uint32_t number) const
{
    const CIRInstruction* definition = Chains().GetDefinition(number);
    if (!definition)
        return 1;
    const uint32_t index = definition->FindDestinationByRegister(number);
    return index < definition->GetDestinationSlotCount() ? definition->DestinationSlots()[index].RegisterCount() : 1;
}

ErrorCode CLiveComponentCountPass::CountEntryRows(const CFlowGraph& graph, uint32_t& peak)
{
    TARN_TRY_ALLOC(m_entryRows.Assign(m_places.Size(), 0u));
    peak = 0;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        const CBlockLiveness* liveness = FindBlockLiveness(*block);
        if (!liveness)
            continue;
        uint32_t rows = 0;
        const CSparseBitSet& liveIn = liveness->liveIn;
        for (uint32_t number = liveIn.FindNextSet(0); number < liveIn.Size(); number = liveIn.FindNextSet(number + 1))
            rows += CountRows(number);
        m_entryRows[block->Id()] = rows;
        peak = std::max(peak, rows);
    }
    return ErrorCode::Ok();
}

uint32_t CLiveComponentCountPass::GetVersion(const CBasicBlock& block, uint32_t index, bool isExit) const
{
    const std::span<const uint32_t> versions = isExit ? m_versions->GetExitVersions(block) : m_versions->GetEntryVersions(block);
    return index < versions.size() ? versions[index] : CFixedRegisterVersions::NO_SLOT;
}

bool CLiveComponentCountPass::HasThreadEndSlot() const
{
    return m_versions->GetSlotBase(FIXED_REGISTER_SLOT::THREAD_END) != CFixedRegisterVersions::NO_SLOT;
}

ErrorCode CLiveComponentCountPass::SinkBlock(CBasicBlock& block)
{
    if (block.begin() == block.end())
        return ErrorCode::Ok();
    // The one before is taken first: the instruction may leave the block.
    CIRPosition position = block.end().Previous();
    for (;;)
    {
        const bool isFirst = position == block.begin();
        const CIRPosition previous = isFirst ? position : position.Previous();
        CIRInstruction& instruction = *position;
        CBasicBlock* target = nullptr;
        TARN_TRY(FindSinkTarget(instruction, block, position, target));
        if (target)
        {
            const std::optional<CIRPosition> placement = FindPlacement(*target);
            bool isClear = placement.has_value();
            if (isClear && ReadsMemory(instruction))
                TARN_TRY(IsMemoryPathClear(block, position, *target, *placement, isClear));
            if (isClear)
            {
                if (!m_hasEntryRows)
                {
                    TARN_TRY(CountEntryRows(*m_graph, m_entryPeak));
                    m_hasEntryRows = true;
                }
                UpdatePathLiveness(instruction, block, *target);
                // The cell moves whole: the instruction keeps its chains and all its data.
                target->Instructions().Splice(*placement, block.Instructions(), position, position.Next());
                instruction.SetBlock(target);
                CountChange();
            }
        }
        if (isFirst)
            break;
        position = previous;
    }
    return ErrorCode::Ok();
}

bool CLiveComponentCountPass::ReadsOwnLanes(const CIRInstruction& user, uint32_t number)
{
    if (user.IsNoMask() || user.IsSinkBarrierUser())
        return false;
    for (const SIROperand& source : user.SourceSlots())
    {
        if (source.IsRegisterOperand() && source.Register() == number &&
            (source.IsScalar() || source.IsReplicated() || source.Element() != 0 || source.HasSelector()))
            return false;
    }
    return true;
}

bool CLiveComponentCountPass::AreSourcesSettled(const CIRInstruction& instruction, const CBasicBlock& block,
                                                CIRPosition position) const
{
    for (const SIROperand& source : instruction.SourceSlots())
    {
        if (!source.IsRegisterOperand())
            continue;
        const uint32_t count = m_definitionCounts.GetAt(source.Register());
        if (count == 0)
            continue;
        const CIRInstruction* definition = Chains().GetDefinition(source.Register());
        if (count > 1 || !definition || definition == &instruction)
            return false;
        const CBasicBlock* home = definition->Block();
        if (!home)
            continue;
        if (home != &block)
        {
            // A definition that dominates the block comes before it on every way in, and comes again only with it.
            if (!m_dominance.Dominates(*home, block))
                return false;
            continue;
        }
        // In the same block it must come first: one after would be the value of an earlier round of a loop.
        bool isBefore = false;
        for (CIRPosition step = position; step != block.begin() && !isBefore;)
        {
            step = step.Previous();
            isBefore = &*step == definition;
        }
        if (!isBefore)
            return false;
    }
    return true;
}

ErrorCode CLiveComponentCountPass::FindSinkTarget(CIRInstruction& instruction, CBasicBlock& block, CIRPosition position,
                                                  CBasicBlock*& target)
{
    target = nullptr;
    m_users.Clear();
    m_path.Clear();
    m_work.Clear();
    if (instruction.IsRemoved() || !instruction.IsSinkable() || instruction.IsFlowBoundary() || instruction.IsOrdered() ||
        instruction.HasSideEffects() || instruction.Kind() == IR_KIND::FLOW_CONTROL || instruction.Kind() == IR_KIND::LABEL ||
        instruction.GetFlagSourceCount() != 0 || instruction.GetTiedSourceCount() != 0 || instruction.HasImplicitSource() ||
        instruction.HasTiedOperands() || instruction.IsSinkBarrierUser())
        return ErrorCode::Ok();

    // A fixed register that the block writes after the instruction holds it here.
    uint32_t versionIndex = 0;
    const bool isBound = m_versions->FindVersionIndex(instruction, versionIndex);
    if (isBound && GetVersion(block, versionIndex, true) != instruction.GetFixedRegisterVersion())
        return ErrorCode::Ok();
    if (!AreSourcesSettled(instruction, block, position))
        return ErrorCode::Ok();

    const bool hasThreadEnd = HasThreadEndSlot();
    const uint32_t threadEnd = hasThreadEnd ? m_versions->GetSlotBase(FIXED_REGISTER_SLOT::THREAD_END) : 0;
    const SBlockPlace home = Place(block);
    bool hasDestination = false;
    for (const SIROperand& destination : instruction.DestinationSlots())
    {
        if (!destination.IsRegisterOperand())
            continue;
        const uint32_t number = destination.Register();
        // The one definition: another write on the way would be reordered with it.
        if (m_definitionCounts.GetAt(number) != 1)
            return ErrorCode::Ok();
        hasDestination = true;
        bool isReachable = false;
        TARN_TRY(CollectReaderPath(block, number, home, hasThreadEnd, threadEnd, isReachable));
        if (!isReachable)
            return ErrorCode::Ok();
    }
    if (!hasDestination || m_path.IsEmpty())
        return ErrorCode::Ok();

    target = ChooseSinkTarget(instruction, block, home, isBound, versionIndex, hasThreadEnd, threadEnd);
    if (target)
        KeepReadersInTarget(target);
    return ErrorCode::Ok();
}

ErrorCode CLiveComponentCountPass::CollectReaderPath(CBasicBlock& block, uint32_t number, const SBlockPlace& home,
                                                     bool hasThreadEnd, uint32_t threadEnd, bool& isReachable)
{
    for (CUseIterator use = Chains().BeginUses(number); use != use.end(); use.Next())
    {
        CIRInstruction* user = use.GetInstruction();
        if (!user)
            return TARN_FAIL("a reader on the chains without an instruction");
        if (user->IsRemoved())
            continue;
        // The target runs on fewer lanes than the block: a reader must not look at the others.
        if (!ReadsOwnLanes(*user, number))
            return ErrorCode::Ok();
        if (!m_users.Contains(user))
            TARN_TRY_ALLOC(m_users.Append(user));
        CBasicBlock* userBlock = user->Block();
        if (!userBlock)
            return ErrorCode::Ok();
        if (IsPhiOpcode(user->Opcode()))
        {
            userBlock = FindPhiReadBlock(*user, *userBlock, number);
            if (!userBlock)
                return ErrorCode::Ok();
        }
        const SBlockPlace place = Place(*userBlock);
        if (userBlock == &block || place.level < home.level ||
            (hasThreadEnd && place.level == home.level &&
             GetVersion(*userBlock, threadEnd, true) == GetVersion(block, threadEnd, true)))
            return ErrorCode::Ok();
        if (m_work.Contains(userBlock))
            continue;
        TARN_TRY_ALLOC(m_work.Append(userBlock));
        bool hasPath = false;
        TARN_TRY(MeetReaderChain(*userBlock, block, hasPath));
        if (!hasPath)
            return ErrorCode::Ok();
    }
    isReachable = true;
    return ErrorCode::Ok();
}

ErrorCode CLiveComponentCountPass::MeetReaderChain(CBasicBlock& userBlock, CBasicBlock& block, bool& hasPath)
{
    // The blocks from the one that the block immediately dominates down to the reader's.
    m_chain.Clear();
    for (CBasicBlock* step = &userBlock;;)
    {
        TARN_TRY_ALLOC(m_chain.Append(step));
        CBasicBlock* dominator = step->Links().immediateDominator;
        if (dominator == &block)
            break;
        if (!dominator || dominator == step)
            return ErrorCode::Ok();
        step = dominator;
    }
    std::reverse(m_chain.begin(), m_chain.end());
    if (m_work.Size() == 1)
        TARN_TRY_ALLOC(m_path.Assign(m_chain.Span()));
    else
    {
        uint32_t common = 0;
        while (common < m_path.Size() && common < m_chain.Size() && m_path[common] == m_chain[common])
            ++common;
        m_path.Truncate(common);
    }
    if (m_path.IsEmpty())
        return ErrorCode::Ok();
    hasPath = true;
    return ErrorCode::Ok();
}

CBasicBlock* CLiveComponentCountPass::ChooseSinkTarget(const CIRInstruction& instruction, const CBasicBlock& block,
                                                       const SBlockPlace& home, bool isBound, uint32_t versionIndex,
                                                       bool hasThreadEnd, uint32_t threadEnd) const
{
    const auto rises = [&](const CBasicBlock& candidate) {
        const SBlockPlace place = Place(candidate);
        return home.level < place.level || (hasThreadEnd && home.level == place.level &&
                                            GetVersion(block, threadEnd, true) < GetVersion(candidate, threadEnd, true));
    };
    if (!rises(*m_path.Back()))
        return nullptr;
    // Back from the deepest block to one in the same loop, and for a bound instruction on to one that the fixed register
    // enters with the version it saw.
    uint32_t index = m_path.Size();
    while (index > 0 && Place(*m_path[index - 1]).region != home.region)
        --index;
    if (isBound)
    {
        while (index > 0 && GetVersion(*m_path[index - 1], versionIndex, false) != instruction.GetFixedRegisterVersion())
            --index;
    }
    if (index == 0 || !rises(*m_path[index - 1]))
        return nullptr;
    return m_path[index - 1];
}

void CLiveComponentCountPass::KeepReadersInTarget(const CBasicBlock* target)
{
    uint32_t kept = 0;
    for (CIRInstruction* user : m_users)
    {
        if (user->Block() == target && !IsPhiOpcode(user->Opcode()))
            m_users[kept++] = user;
    }
    m_users.Truncate(kept);
}

std::optional<CIRPosition> CLiveComponentCountPass::FindPlacement(const CBasicBlock& target) const
{
    uint32_t remaining = m_users.Size();
    for (CIRPosition position = target.end(); position != target.begin();)
    {
        position = position.Previous();
        const CIRInstruction& instruction = *position;
        if (instruction.IsRemoved())
            continue;
        if (IsPlacementBarrier(instruction))
            return remaining == 0 ? std::optional(position.Next()) : std::nullopt;
        if (m_users.Contains(const_cast<CIRInstruction*>(&instruction)))
            --remaining;
    }
    return target.begin();
}

ErrorCode CLiveComponentCountPass::IsMemoryPathClear(const CBasicBlock& block, CIRPosition position, const CBasicBlock& target,
                                                     CIRPosition before, bool& isClear)
{
    isClear = false;
    if (HoldsMemoryWrite(position.Next(), block.end()) || HoldsMemoryWrite(target.begin(), before))
        return ErrorCode::Ok();
    // The blocks on a way from the block to the target: reached from the one without passing it, and reaching the other.
    TARN_TRY_ALLOC(m_marks.Assign(m_places.Size(), uint8_t{0}));
    const auto walk = [&](const CBasicBlock& from, bool isForward, uint8_t mark) -> ErrorCode {
        m_work.Clear();
        const uint32_t count = isForward ? from.GetSuccessorCount() : from.GetPredecessorCount();
        for (uint32_t index = 0; index < count; ++index)
            TARN_TRY_ALLOC(m_work.Append(isForward ? from.GetSuccessor(index) : from.GetPredecessor(index)));
        while (!m_work.IsEmpty())
        {
            CBasicBlock* step = m_work.PopBack();
            if (!step || step == &block || step == &target || step->Id() >= m_marks.Size() || (m_marks[step->Id()] & mark))
                continue;
            m_marks[step->Id()] |= mark;
            const uint32_t next = isForward ? step->GetSuccessorCount() : step->GetPredecessorCount();
            for (uint32_t index = 0; index < next; ++index)
                TARN_TRY_ALLOC(m_work.Append(isForward ? step->GetSuccessor(index) : step->GetPredecessor(index)));
        }
        return ErrorCode::Ok();
    };
    TARN_TRY(walk(block, true, g_cReachedForward));
    TARN_TRY(walk(target, false, g_cReachesTarget));
    for (const CRefPtr<CBasicBlock>& between : m_graph->Blocks())
    {
        if (between->Id() < m_marks.Size() && m_marks[between->Id()] == (g_cReachedForward | g_cReachesTarget) &&
            HoldsMemoryWrite(between->begin(), between->end()))
            return ErrorCode::Ok();
    }
    isClear = true;
    return ErrorCode::Ok();
}

void CLiveComponentCountPass::UpdatePathLiveness(const CIRInstruction& instruction, CBasicBlock& block, CBasicBlock& target)
{
    if (CBlockLiveness* liveness = FindBlockLiveness(block))
    {
        for (const SIROperand& destination : instruction.DestinationSlots())
        {
            if (destination.IsRegisterOperand())
                liveness->liveOut.Clear(destination.Register());
        }
        for (const SIROperand& source : instruction.SourceSlots())
        {
            if (source.IsRegisterOperand())
                liveness->liveOut.Set(source.Register());
        }
    }
    // The target, then the blocks between it and the block on the dominator chain.
    for (CBasicBlock* step = &target; step && step != &block; step = step->Links().immediateDominator)
    {
        CBlockLiveness* liveness = FindBlockLiveness(*step);
        if (liveness)
        {
            uint32_t& rows = m_entryRows[step->Id()];
            const bool isTarget = step == &target;
            for (const SIROperand& destination : instruction.DestinationSlots())
            {
                if (!destination.IsRegisterOperand())
                    continue;
                if (liveness->liveIn.TestAndClear(destination.Register()))
                    rows -= std::min(rows, CountRows(destination.Register()));
                if (!isTarget)
                    liveness->liveOut.Clear(destination.Register());
            }
            for (const SIROperand& source : instruction.SourceSlots())
            {
                if (!source.IsRegisterOperand())
                    continue;
                if (!liveness->liveIn.TestAndSet(source.Register()))
                    rows += CountRows(source.Register());
                if (!isTarget)
                    liveness->liveOut.Set(source.Register());
            }
        }
        if (step->Links().immediateDominator == step)
            break;
    }
}

} // namespace TARN
