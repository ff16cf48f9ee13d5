#include "ir/basic_block.h"

#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/opcode_groups.h"
#include "ir/read_destinations.h"

#include <algorithm>

namespace TARN
{

CBasicBlock::CBasicBlock(CObjectPool& pool, const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds, uint32_t id,
                         SBlockDepths depths, CDefUseChains& chains, CBlockOwner& owner)
    : m_id(id), m_instructions(pool), m_chains(&chains), m_pending(pool), m_platform(platform), m_workarounds(workarounds),
      m_owner(&owner), m_depths(depths)
{
}

CBasicBlock::~CBasicBlock()
{
    // An instruction that has other holders must not point back here, unless it dies with its pool, unvisited.
    if ((!m_instructions.IsEmpty() || !m_pending.IsEmpty()) && m_instructions.Pool().MayDropObjects())
        return;
    for (const CIRInstructionList* list : {&m_instructions, &m_pending})
    {
        for (CIRInstruction& instruction : *list)
        {
            if (instruction.Block() == this)
                instruction.SetBlock(nullptr);
        }
    }
}

CRefPtr<CBasicBlock> CreateBasicBlock(CObjectPool& pool, const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds,
                                      uint32_t id, SBlockDepths depths, CDefUseChains& chains, CBlockOwner& owner)
{
    return MakeRef<CBasicBlock>(pool, platform, workarounds, id, depths, chains, owner);
}

void CIRInstruction::MarkBlockForCleanUp() const
{
    m_block->Instructions().NoteMayHoldDeadCode();
}

void CIRInstruction::NoteMayWriteUnread(uint32_t number) const
{
    if (!m_block)
        return;
    const CDefUseChains& chains = m_block->Chains();
    if (!chains.IsTracking() || !chains.HasMoreUsesThan(number, 0))
        MarkBlockForCleanUp();
}

bool CIRInstruction::IsInsideControlFlow() const
{
    return m_block && (m_block->Depths().conditional != 0 || m_block->Depths().loop != 0 || m_block->Owner().IsEnteredByCalls());
}

ErrorCode CBasicBlock::AddRelatedBlock(CBasicBlock& block)
{
    const auto hasSameId = [&](const CBasicBlock* related) { return related->Id() == block.Id(); };
    return ErrorCode::Allocated(std::ranges::any_of(m_links.relatedBlocks, hasSameId) || m_links.relatedBlocks.Append(&block));
}

namespace
{

ErrorCode RemoveFirst(CArray<CBasicBlock*>& blocks, const CBasicBlock& block)
{
    const uint32_t index = blocks.IndexOf(&block);
    TARN_REQUIRE(index != CArray<CBasicBlock*>::NOT_FOUND);
    blocks.RemoveAt(index);
    return ErrorCode::Ok();
}

ErrorCode ReplaceFirst(CArray<CBasicBlock*>& blocks, const CBasicBlock& old, CBasicBlock& replacement)
{
    const uint32_t index = blocks.IndexOf(&old);
    TARN_REQUIRE(index != CArray<CBasicBlock*>::NOT_FOUND);
    blocks[index] = &replacement;
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CBasicBlock::RemoveSuccessor(const CBasicBlock& block)
{
    return RemoveFirst(m_links.successors, block);
}

ErrorCode CBasicBlock::RemovePredecessor(const CBasicBlock& block)
{
    return RemoveFirst(m_links.predecessors, block);
}

ErrorCode CBasicBlock::ReplaceSuccessor(const CBasicBlock& old, CBasicBlock& replacement)
{
    return ReplaceFirst(m_links.successors, old, replacement);
}

ErrorCode CBasicBlock::ReplacePredecessor(const CBasicBlock& old, CBasicBlock& replacement)
{
    return ReplaceFirst(m_links.predecessors, old, replacement);
}

ErrorCode CBasicBlock::TakeOverSuccessors(CBasicBlock& block)
{
    // Room first, so that a refusal leaves both blocks as they were.
    TARN_TRY_ALLOC(m_links.successors.Reserve(m_links.successors.Size() + block.GetSuccessorCount() + 1) &&
                   m_links.predecessors.Reserve(m_links.predecessors.Size() + 1));
    for (CBasicBlock* successor : block.m_links.successors)
    {
        static_cast<void>(m_links.successors.Append(successor));
        CArray<CBasicBlock*>& incoming = successor->m_links.predecessors;
        for (uint32_t index = incoming.Size(); index-- > 0;)
        {
            if (incoming[index] == &block)
            {
                incoming[index] = this;
                break;
            }
        }
    }
    block.m_links.successors.Clear();
    static_cast<void>(block.m_links.successors.Append(this));
    static_cast<void>(m_links.predecessors.Append(&block));
    return ErrorCode::Ok();
}

ErrorCode CBasicBlock::AdoptInstructions(CIRInstructionList& from, CLinkedList<CIRInstruction*>& fromMarkers, CIRPosition first)
{
    // The phis change lists first, so that a refused cell moves nothing.
    CLinkedList<CIRInstruction*> moved;
    for (CIRPosition position = first; position != from.end(); ++position)
    {
        if (IsPhiOpcode(position->Opcode()))
            TARN_TRY_ALLOC(moved.PushBack(&*position));
    }
    for (CIRInstruction* marker : moved)
        fromMarkers.RemoveValue(marker);
    m_markers.Splice(m_markers.begin(), moved);
    m_instructions.Splice(end(), from, first, from.end());
    RestampInstructions();
    return ErrorCode::Ok();
}

ErrorCode CBasicBlock::Duplicate(uint32_t id, uint32_t conditionalOffset, uint32_t loopOffset, CRefPtr<CBasicBlock>& copy) const
{
    const SBlockDepths depths = {m_depths.nestingWithinLoop, m_depths.conditional + conditionalOffset,
                                 m_depths.loop + loopOffset};
    CRefPtr<CBasicBlock> made = CreateBasicBlock(Pool(), m_platform, m_workarounds, id, depths, *m_chains, *m_owner);
    TARN_TRY_ALLOC(made);
    made->m_contents = m_contents;
    made->m_isReachable = m_isReachable;
    made->m_setsRoundingMode = m_setsRoundingMode;
    for (CIRInstruction& instruction : m_instructions)
        TARN_TRY(made->m_instructions.Link(made->end(), CIRInstructionRef(&instruction)));
    made->RestampInstructions();
    copy = std::move(made);
    return ErrorCode::Ok();
}

bool CBasicBlock::IsUnflaggedRegionBlock() const
{
    const SCallRegionInfo program = m_owner->GetCallRegionInfo();
    if (!program.hasCallRegions)
        return true;

    const auto holdsCall = [](const CBasicBlock* block) { return block->m_contents.holdsCall; };
    const auto holdsReturn = [](const CBasicBlock* block) { return block->m_contents.holdsReturn; };
    if (!program.isSingleFunction || holdsCall(this) || std::ranges::any_of(m_links.predecessors, holdsCall))
        return false;
    return !program.isRegionFunction || (!holdsReturn(this) && std::ranges::none_of(m_links.successors, holdsReturn));
}

bool CBasicBlock::EndsWithLoopEnd() const
{
    const CIRInstruction* last = GetLastInstruction();
    return last && HasOpcodeTrait(last->Opcode(), SIROpcodeRow::LOOP_END);
}

CIRPosition CBasicBlock::FindFirstInsertionPoint(bool skipsMarkers) const
{
    // Only the later generations' flow-control class keeps a join at the head of its block.
    const bool keepsJoinFirst = m_platform.renderCoreFamily >= RENDER_CORE_FAMILY::LOOM_C;
    const auto opensBlock = [&](const CIRInstruction& instruction) {
        const bool isLeadingFlow =
            instruction.Kind() == IR_KIND::FLOW_CONTROL &&
            (instruction.Opcode() == IR_OPCODE::END_IF || (keepsJoinFirst && instruction.Opcode() == IR_OPCODE::JOIN));
        return IsAnyOf(instruction.Kind(), IR_KIND::NOP, IR_KIND::LABEL) || (skipsMarkers && IsPhiOpcode(instruction.Opcode())) ||
               isLeadingFlow;
    };
    CIRPosition position = begin();
    while (position != end() && opensBlock(*position))
        ++position;
    return position;
}

CIRPosition CBasicBlock::FindInsertionPointBeforeTerminator() const
{
    const CIRInstruction* last = GetLastInstruction();
    // A subroutine call ends its block but hands control on to the next instruction: what goes at the end of the block runs
    // after it, with the values that it hands back. The entry of an interface body is where a call through the table lands,
    // so what goes at the end of a body that holds nothing else must come after it, or no call would run it.
    if (!last || !(last->IsLoopInstruction() || last->IsCallKind()) || last->IsSubroutineCall() || last->IsCallSiteRecord() ||
        IsLaneJoinOpcode(last->Opcode()))
        return end();
    const CIRPosition before = end().Previous();
    // A branch of 32 lanes reads the flags that the combination just before it joined; nothing may come between them.
    if (last->Width() == 32 && before != begin() && before.Previous()->Opcode() == IR_OPCODE::COMBINE_FLAGS)
        return before.Previous();
    return before;
}

namespace
{

/// Whether an instruction that has just been entered in the chains may be dead code already: the chains can't say while
/// their tracking is off, and otherwise one that has a result and no reader of any of it may be.
bool MayHaveJoinedDead(const CIRInstruction& instruction, const CDefUseChains& chains)
{
    if (!chains.IsTracking() || instruction.IsRemoved())
        return true;
    return instruction.GetDestinationSlotCount() != 0 && !HasReadDestination(instruction, chains);
}

} // namespace

ErrorCode CBasicBlock::Enter(CIRInstruction& instruction)
{
    instruction.SetBlock(this);
    UpdateFeatureFlags(instruction);
    const ErrorCode status = instruction.RecordDefsAndUses(*m_chains);
    // A result that a reader takes already leaves the instruction live; should the reader go, the chains mark the block.
    if (!status.Succeeded() || MayHaveJoinedDead(instruction, *m_chains))
        m_instructions.NoteMayHoldDeadCode();
    return status;
}

void CBasicBlock::Withdraw(CIRInstruction& instruction)
{
    // The instruction leaves the list, so no walk has to drop it; what it alone read may be left dead, and the chains mark
    // the blocks of those producers as it leaves them. Without their tracking nothing would, and the block is marked.
    if (m_chains->IsTracking())
        instruction.MarkTakenOut();
    else
        instruction.MarkRemoved();
    if (IsPhiOpcode(instruction.Opcode()))
        m_markers.RemoveValue(&instruction);
    // Leaving the chains takes no memory, so it can't fail.
    static_cast<void>(instruction.RemoveFromDefUse(*m_chains));
}

ErrorCode CBasicBlock::InsertInstructionBefore(CIRPosition position, CIRInstructionRef instruction)
{
    TARN_TRY(m_instructions.LinkUnmarked(position, std::move(instruction)));
    return Enter(*position.Previous());
}

ErrorCode CBasicBlock::InsertLeadingMarker(CIRInstructionRef marker)
{
    TARN_TRY_ALLOC(marker && m_markers.PushFront(marker.Get()));
    if (!m_instructions.LinkUnmarked(FindFirstInsertionPoint(false), marker).Succeeded())
    {
        m_markers.PopFront();
        return ErrorCode::OutOfMemory();
    }
    return Enter(*marker);
}

ErrorCode CBasicBlock::AppendPending(CIRInstructionRef instruction)
{
    TARN_TRY(m_pending.Link(m_pending.end(), std::move(instruction)));
    m_pending.Last()->SetBlock(this);
    return ErrorCode::Ok();
}

ErrorCode CBasicBlock::InsertMade(CIRInstructionRef instruction, bool isEmpty, CIRPosition position, CIRInstructionRef* made)
{
    if (!isEmpty)
    {
        if (position != end())
            instruction->SetOrigin(position->Origin());
        TARN_TRY(InsertInstructionBefore(position, instruction));
    }
    if (made)
        *made = std::move(instruction);
    return ErrorCode::Ok();
}

ErrorCode CBasicBlock::InsertCopyBefore(uint32_t width, uint32_t destination, uint32_t source, CIRPosition position,
                                        CIRInstructionRef* made)
{
    CIRDataMovementRef copy;
    TARN_TRY(CreateDataMovementInstruction(copy, Pool(), IR_OPCODE::COPY_FLAG, m_platform, width, 1));
    copy->SetFlagDestinationRegister(destination);
    copy->FlagSource().SetRegister(source);
    return InsertMade(std::move(copy), false, position, made);
}

ErrorCode CBasicBlock::InsertMoveBefore(uint32_t width, uint32_t registerCount, SOperandView view, IR_TYPE type,
                                        uint32_t destination, uint32_t source, CIRPosition position, CIRInstructionRef* made)
{
    CIRDataMovementRef move;
    TARN_TRY(CreateDataMovementInstruction(move, Pool(), IR_OPCODE::COPY, m_platform, width, registerCount));
    move->SetDestinationRegister(0, destination);
    move->Destination(0).SetView(view);
    move->Destination(0).SetDataType(type);
    move->Source(0).SetRegister(source);
    move->Source(0).SetView(view);
    return InsertMade(std::move(move), registerCount == 0, position, made);
}

ErrorCode CBasicBlock::InsertRegisterMarkerBefore(uint32_t registerCount, uint32_t number, CIRPosition position,
                                                  CIRInstructionRef* made)
{
    CRefPtr<CIRRegisterMarkerInstruction> marker;
    TARN_TRY(CreateRegisterMarkerInstruction(marker, Pool(), IR_OPCODE::UNDEF, registerCount));
    marker->SetDestinationRegister(0, number);
    return InsertMade(std::move(marker), registerCount == 0, position, made);
}

void CBasicBlock::RestampInstructions()
{
    for (CIRInstruction& instruction : m_instructions)
        instruction.SetBlock(this);
}

bool CBasicBlock::IsStampedBlockOfAll() const
{
    for (const CIRInstruction& instruction : m_instructions)
    {
        if (instruction.Block() != this)
            return false;
    }
    return true;
}

CIRPosition CBasicBlock::RemoveInstruction(CIRPosition position)
{
    if (position == end())
        return position;
    Withdraw(*position);
    return m_instructions.Unlink(position);
}

ErrorCode CBasicBlock::ReplaceInstruction(CIRPosition position, CIRInstructionRef replacement)
{
    TARN_TRY_ALLOC(replacement);
    Withdraw(*position);
    *position.Cell() = std::move(replacement);
    return Enter(*position);
}

void CBasicBlock::PurgeRemovedInstructions()
{
    for (CIRPosition position = begin(); position != end();)
        position = position->IsRemoved() ? RemoveInstruction(position) : position.Next();
}

CIRPosition CBasicBlock::SkipRemovedInstructions(CIRPosition position)
{
    if (position != end() && !position->IsRemoved())
        ++position;
    while (position != end() && position->IsRemoved())
        position = RemoveInstruction(position);
    return position;
}

CIRPosition CBasicBlock::RemoveMarkedRun(CIRPosition position)
{
    if (position == begin())
        return position;
    if (position == end() || !position->IsRemoved())
        return position.Previous();
    while (position != begin() && position->IsRemoved())
        position = RemoveInstruction(position).Previous();
    return position;
}

} // namespace TARN
