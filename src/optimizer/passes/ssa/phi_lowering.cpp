#include "optimizer/passes/ssa/phi_lowering.h"

#include "ir/flow_queries.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/markers/subroutine_marker_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// Whether a phi fed by the instruction holds something that a copy must not carry: a pixel mask or a header field.
bool IsUncopiableProducer(const CIRInstruction& producer)
{
    return producer.Kind() == IR_KIND::VEC4_HEADER_FIELD || producer.IsMaskUpdate() || producer.GetMarkerFlag() ||
           (producer.Kind() == IR_KIND::ALU && producer.Opcode() == IR_OPCODE::MERGE_PIXEL_MASKS);
}

/// A block that closes a loop and is entered from more than one place keeps the phis at its head as they are.
bool IsLoopClosingJoin(const CBasicBlock& block)
{
    return block.EndsWithLoopEnd() && block.GetPredecessorCount() >= 2;
}

/// Whether the instruction is one of the phis at the block's head.
bool IsPhiOf(const CBasicBlock& block, const CIRInstruction& instruction)
{
    for (const CIRInstruction* phi : block.Markers())
    {
        if (phi == &instruction)
            return true;
    }
    return false;
}

/// Whether a phi of the block other than `phi` reads the register.
bool IsReadByAnotherPhi(const CBasicBlock& block, const CIRInstruction& phi, uint32_t number)
{
    for (const CIRInstruction* other : block.Markers())
    {
        if (other == &phi)
            continue;
        for (const SIROperand& source : other->SourceSlots())
        {
            if (source.IsPresent() && !source.IsImmediate() && source.Register() == number)
                return true;
        }
    }
    return false;
}

/// The index of the destination that writes the register; the count when none does.
uint32_t FindDestinationWriting(const CIRInstruction& instruction, uint32_t number)
{
    std::span<const SIROperand> destinations = instruction.DestinationSlots();
    for (uint32_t slot = 0; slot < destinations.size(); ++slot)
    {
        if (destinations[slot].IsRegister(number))
            return slot;
    }
    return static_cast<uint32_t>(destinations.size());
}

bool HasDedicatedDestinationFor(const CIRInstruction& producer, uint32_t number)
{
    const uint32_t slot = FindDestinationWriting(producer, number);
    return slot < producer.GetDestinationCount() && producer.IsDedicatedDestination(slot);
}

/// The lanes, flags and place of the phi on a copy made for it.
void TakeOverPhiControls(const CIRInstruction& phi, CIRInstruction& copy)
{
    copy.SetOrigin(phi.Origin());
    copy.MergeStateBits(phi.LaneState());
    copy.SetChannelGroup(phi.ChannelGroup());
    if (phi.IsNoMask())
        copy.SetNoMask();
}

/// Whether the register that the instruction writes lies as two halves of eight lanes, the first half of its registers
/// lanes 0 to 7 and the second lanes 8 to 15: the pixel coordinates of 16 lanes, as the payload gives them and as the
/// interpolator answers them, and the copies and merges of such values. A copy of one must move it half by half.
bool LiesPerHalf(const CDefUseChains& chains, const CIRInstruction& producer, uint32_t number, uint32_t depth = 0)
{
    const uint32_t slot = FindDestinationWriting(producer, number);
    if (slot != 0 || producer.GetDestinationCount() == 0)
        return false;
    const uint32_t rows = producer.Destination(0).RegisterCount();
    if (rows < 4 || rows % 2 != 0)
        return false;
    if (producer.Kind() == IR_KIND::DATA_MOVEMENT && static_cast<const CIRDataMovementInstruction&>(producer).IsLaidOutPerHalf())
        return true;
    // A merge lies as what it merges; the depth keeps a loop of merges from going round.
    constexpr uint32_t deepest = 8;
    if (IsPhiOpcode(producer.Opcode()))
    {
        for (const SIROperand& source : producer.SourceSlots())
        {
            const CIRInstruction* feeder =
                source.IsPresent() && !source.IsImmediate() ? chains.GetDefinition(source.Register()) : nullptr;
            if (feeder && depth < deepest && LiesPerHalf(chains, *feeder, source.Register(), depth + 1))
                return true;
        }
        return false;
    }
    // Otherwise the producer says which eight lanes each of its registers holds: the payload's declarations and the
    // interpolator's answers do.
    const auto lanes = [&](uint32_t row) { return producer.GetExecutionGroupCode(0, row); };
    const LANE_GROUP first = lanes(0);
    if (first < QuarterLanes(0) || first > QuarterLanes(2))
        return false;
    for (uint32_t row = 0; row < rows; ++row)
    {
        if (lanes(row) != static_cast<LANE_GROUP>(static_cast<uint32_t>(first) + (2 * row >= rows)))
            return false;
    }
    return true;
}

/// Whether a phi merges values that lie half by half.
bool MergesPerHalf(const CDefUseChains& chains, const CIRInstruction& phi)
{
    return phi.Opcode() == IR_OPCODE::PHI && LiesPerHalf(chains, phi, phi.DestinationSlots()[0].Register());
}

/// A copy made for a phi whose values lie half by half moves each half under its own lanes.
void LayOutAsMerged(bool isPerHalf, CIRInstruction& copy)
{
    if (isPerHalf && copy.Width() == 16 && copy.Kind() == IR_KIND::DATA_MOVEMENT)
        static_cast<CIRDataMovementInstruction&>(copy).SetLaidOutPerHalf();
}

} // namespace

ErrorCode CPhiLoweringPass::Run()
{
    for (const CRefPtr<CFunctionRecord>& function : m_context.program.FunctionRecords())
    {
        if (!function)
            continue;
        CFlowGraph* graph = function->GetFlowGraph();
        TARN_REQUIRE(graph);
        CArray<CBasicBlock*> preorder;
        TARN_TRY(graph->CollectDominatorTreePreorder(preorder));
        // A block's phis are marked and copied in one visit, while their producers are at hand. The copies of the blocks
        // before it only give a register of an unmarked phi a copy as its writer, which carries no mark either.
        for (CBasicBlock* block : preorder)
        {
            MarkPhis(*block);
            TARN_TRY(InsertPhiCopies(*block, *function));
        }
        for (CBasicBlock* block : preorder)
            TARN_TRY(ConvertLoopHeadMoves(*block));
        TARN_TRY(LowerEntryPhis(*function));
    }
    return ErrorCode::Ok();
}

// A subroutine's entry phis merge what its call sites hand over, source k from call site k. Their sources live in the callers,
// so no copy at the end of a predecessor can fill them: a copy in front of each call writes the phi's register instead, and
// the phis go.
ErrorCode CPhiLoweringPass::LowerEntryPhis(CFunctionRecord& callee)
{
    CBasicBlock* entry = callee.GetFlowGraph()->GetEntry();
    if (callee.IsMainFunction() || !entry || entry->Markers().IsEmpty())
        return ErrorCode::Ok();
    CArray<uint32_t> reads;
    for (const CRefPtr<CFunctionRecord>& caller : m_context.program.FunctionRecords())
    {
        if (!caller || !caller->GetFlowGraph())
            continue;
        for (const CRefPtr<CBasicBlock>& block : caller->GetFlowGraph()->Blocks())
        {
            for (CIRPosition position = block->begin(); position != block->end(); ++position)
            {
                if (!position->IsSubroutineCall() || GetCalleeId(*position) != callee.GetId())
                    continue;
                const uint32_t site = static_cast<const CIRCallInstruction&>(*position).GetCallSite();
                TARN_TRY(SaveEntryValues(*entry, site, *block, position, reads));
                uint32_t index = 0;
                for (const CIRInstruction* phi : entry->Markers())
                    TARN_TRY(CopyToCallee(*phi, site, reads[index++], *block, position));
            }
        }
    }
    for (CIRPosition position = entry->begin(); position != entry->end();)
        position = IsPhiOpcode(position->Opcode()) ? entry->RemoveInstruction(position) : position.Next();
    return ErrorCode::Ok();
}

// The copies in front of a call write the entry phis' registers one after another, so a value that one of them reads from
// another phi's register, as a subroutine that calls itself may hand over what it was given, would already be overwritten.
// Such a value goes first into a register of its own, which the copy then reads: `reads` holds, for each phi, that register
// or the source's own.
ErrorCode CPhiLoweringPass::SaveEntryValues(const CBasicBlock& entry, uint32_t site, CBasicBlock& block, CIRPosition call,
                                            CArray<uint32_t>& reads)
{
    const CLinkedList<CIRInstruction*>& phis = entry.Markers();
    TARN_TRY(ErrorCode::Allocated(reads.Assign(phis.Size(), 0)));
    uint32_t index = 0;
    for (const CIRInstruction* phi : phis)
    {
        TARN_REQUIRE(site < phi->GetSourceSlotCount());
        const SIROperand& source = phi->SourceSlots()[site];
        const auto writesSource = [&](const CIRInstruction* other) {
            return other != phi && other->DestinationSlots()[0].IsRegister(source.Register());
        };
        reads[index] = source.Register();
        if (source.IsPresent() && !source.IsImmediate() && std::any_of(phis.begin(), phis.end(), writesSource))
        {
            reads[index] = m_context.registers.NewAddedRegister();
            TARN_TRY(InsertCallSiteCopy(*phi, reads[index], source, block, call));
        }
        ++index;
    }
    return ErrorCode::Ok();
}

ErrorCode CPhiLoweringPass::CopyToCallee(const CIRInstruction& phi, uint32_t site, uint32_t read, CBasicBlock& block,
                                         CIRPosition call)
{
    TARN_REQUIRE(site < phi.GetSourceSlotCount());
    SIROperand source = phi.SourceSlots()[site];
    if (!source.IsPresent())
        return ErrorCode::Ok();
    source.SetRegister(read);
    return InsertCallSiteCopy(phi, phi.DestinationSlots()[0].Register(), source, block, call);
}

ErrorCode CPhiLoweringPass::InsertCallSiteCopy(const CIRInstruction& phi, uint32_t target, const SIROperand& source,
                                               CBasicBlock& block, CIRPosition call)
{
    const SIROperand& destination = phi.DestinationSlots()[0];
    CIRInstructionRef copy;
    if (phi.Opcode() == IR_OPCODE::PHI_FLAG)
        TARN_TRY(block.InsertCopyBefore(CopyWidth(phi), target, source.Register(), call, &copy));
    else
        TARN_TRY(block.InsertMoveBefore(CopyWidth(phi), source.RegisterCount(), destination.View(), destination.DataType(),
                                        target, source.Register(), call, &copy));
    // The copy runs in the lanes that make the call, as the callee's first instructions do, and in every lane where the
    // merged value was written regardless of the mask.
    TakeOverPhiControls(phi, *copy);
    copy->SetOrigin(call->Origin());
    copy->SetLaneUse(phi.LaneUse());
    LayOutAsMerged(MergesPerHalf(m_context.chains, phi), *copy);
    ++m_changeCount;
    return ErrorCode::Ok();
}

// In preorder of the dominator tree, so a flag reaches the phis of later blocks that read a flagged phi.
void CPhiLoweringPass::MarkPhis(CBasicBlock& block)
{
    if (block.Id() == 0)
        return;
    for (CIRInstruction* phi : block.Markers())
    {
        for (const SIROperand& source : phi->SourceSlots())
        {
            const CIRInstruction* producer = m_context.chains.GetDefinition(source.Register());
            if (source.IsPresent() && producer && !IsUndefOpcode(producer->Opcode()) && IsUncopiableProducer(*producer))
                phi->SetMarkerFlag(true);
        }
    }
}

uint32_t CPhiLoweringPass::CopyWidth(const CIRInstruction& phi) const
{
    // A value that doesn't grow with the width, or one computed for eight lanes, is copied for eight.
    if (phi.LaneState() == LANE_STATE::NARROWED || !phi.ScalesWithWidth())
        return 8;
    return phi.Width() < 8 ? m_executionWidth : phi.Width();
}

ErrorCode CPhiLoweringPass::InsertPhiCopies(CBasicBlock& block, const CFunctionRecord& function)
{
    if (block.Markers().IsEmpty())
        return ErrorCode::Ok();
    // A subroutine's entry phis are lowered at its call sites.
    if (block.Id() == 0 && !function.IsMainFunction())
        return ErrorCode::Ok();
    if (!IsLoopClosingJoin(block))
    {
        for (CIRPosition position = block.begin(); position != block.end(); ++position)
        {
            if (IsPhiOpcode(position->Opcode()) && !position->GetMarkerFlag())
                TARN_TRY(CopyPhiResult(block, position));
        }
    }
    if (block.Id() == 0)
        return ErrorCode::Ok();
    for (CIRInstruction* phi : block.Markers())
        TARN_TRY(CopyPhiSources(block, *phi));
    return ErrorCode::Ok();
}

// The phi writes a fresh register, and a copy right after it hands the value to the old one.
ErrorCode CPhiLoweringPass::CopyPhiResult(CBasicBlock& block, CIRPosition at)
{
    CIRInstruction& phi = *at;
    const SIROperand& destination = phi.Destination(0);
    const uint32_t old = destination.Register();
    const bool isPerHalf = MergesPerHalf(m_context.chains, phi);
    const uint32_t fresh = m_context.registers.NewAddedRegister();
    const uint32_t width = CopyWidth(phi);
    // The copy goes in first, so that the phi's fresh register has its reader, and the old one its writer, as soon as the
    // phi writes it: neither instruction is left unread on the way, which would send the clean-up through the block.
    const CIRPosition after = at.Next();
    CIRInstructionRef copy;
    if (phi.Opcode() == IR_OPCODE::PHI_FLAG)
        TARN_TRY(block.InsertCopyBefore(width, old, fresh, after, &copy));
    else
        TARN_TRY(block.InsertMoveBefore(width, destination.RegisterCount(), destination.View(), destination.DataType(), old,
                                        fresh, after, &copy));
    phi.SetDestinationRegister(0, fresh);
    TARN_TRY(m_context.chains.SetDefinition(fresh, &phi));
    TakeOverPhiControls(phi, *copy);
    copy->SetLaneUse(phi.LaneUse());
    LayOutAsMerged(isPerHalf, *copy);
    // A producer whose register is fixed by its kind is read whole.
    for (uint32_t slot = phi.GetSourceSlotCount(); slot-- > 0;)
    {
        const CIRInstruction* producer = m_context.chains.GetDefinition(phi.SourceSlots()[slot].Register());
        if (producer && HasDedicatedDestinationFor(*producer, phi.SourceSlots()[slot].Register()))
        {
            phi.SetLaneUse(LANE_USE::NONE);
            copy->SetLaneUse(LANE_USE::NONE);
            break;
        }
    }
    ++m_changeCount;
    return ErrorCode::Ok();
}

// Each source becomes a fresh register that a copy at the end of the matching predecessor fills.
ErrorCode CPhiLoweringPass::CopyPhiSources(CBasicBlock& block, CIRInstruction& phi)
{
    for (uint32_t slot = 0; slot < phi.GetSourceSlotCount(); ++slot)
    {
        CBasicBlock* predecessor = block.GetPredecessor(slot);
        TARN_REQUIRE(predecessor);
        // No block marks its incoming edges as needing a split, so with or without m_splitsEdges the copy goes into the
        // predecessor itself.
        static_cast<void>(m_splitsEdges);
        const SIROperand& source = phi.SourceSlots()[slot];
        if (!source.IsPresent())
            continue;
        const CIRInstruction* producer = m_context.chains.GetDefinition(source.Register());
        // A source that nothing defines (its definition lay in code that no run reaches, a subroutine's that is no longer
        // called) needs no copy. Two phis of the block that read it would still share its register, and with it one
        // register between them, though they differ on the other ways in: each takes a fresh undefined register instead.
        if (!producer)
        {
            if (IsReadByAnotherPhi(block, phi, source.Register()))
                TARN_TRY(RenameSource(phi, slot, m_context.registers.NewAddedRegister()));
            continue;
        }
        if (HasDedicatedDestinationFor(*producer, source.Register()))
            phi.SetLaneUse(LANE_USE::NONE);
        // A phi's source without a copy shares the phi's register. Two phis of the block that read one value that way would
        // share a register too, though they differ on the other ways in. Only the phis that a loop-closing join keeps at its
        // head go without: a phi of another block, or a subroutine's entry phi, may still be live where this phi is written.
        if (IsPhiOpcode(producer->Opcode()) && IsLoopClosingJoin(*predecessor) && IsPhiOf(*predecessor, *producer) &&
            !IsReadByAnotherPhi(block, phi, source.Register()))
            continue;
        // A merge of a mask or a header field shares its register with its sources. Two such merges of the block that read
        // one value, on the same way in or on different ones, would then share one register, though the other ways in give
        // them different values: each takes it through a copy while another merge still reads it, so the last keeps it.
        if (phi.GetMarkerFlag() && !IsReadByAnotherPhi(block, phi, source.Register()))
            continue;
        if (predecessor != m_lastPredecessor)
        {
            m_lastPredecessor = predecessor;
            m_copiesInPredecessor = 0;
        }
        SSourceCopy copy{producer, source.Register(), source.RegisterCount(), m_context.registers.NewAddedRegister(), 0};
        if (IsUndefOpcode(producer->Opcode()))
            copy.stepBack = m_copiesInPredecessor;
        else
            ++m_copiesInPredecessor;
        // The phi reads the copy's register before the copy joins the predecessor, and lets the source go only once the copy
        // reads it: neither the copy nor the source's producer is left unread on the way, which would send the clean-up
        // through their blocks.
        if (m_context.chains.IsTracking())
            TARN_TRY(m_context.chains.AddUse(copy.destination, phi));
        TARN_TRY(InsertPredecessorCopy(phi, *predecessor, CopyWidth(phi), copy));
        static_cast<void>(phi.RemoveSourceUse(slot, m_context.chains));
        phi.SourceSlots()[slot].SetRegister(copy.destination);
    }
    return ErrorCode::Ok();
}

ErrorCode CPhiLoweringPass::RenameSource(CIRInstruction& phi, uint32_t slot, uint32_t number)
{
    static_cast<void>(phi.RemoveFromDefUse(m_context.chains));
    phi.SourceSlots()[slot].SetRegister(number);
    return phi.RecordDefsAndUses(m_context.chains);
}

ErrorCode CPhiLoweringPass::InsertPredecessorCopy(const CIRInstruction& phi, CBasicBlock& predecessor, uint32_t width,
                                                  const SSourceCopy& copy)
{
    CIRPosition position = predecessor.FindInsertionPointBeforeTerminator();
    for (uint32_t step = 0; step < copy.stepBack && position != predecessor.begin(); ++step)
        position = position.Previous();
    LANE_USE laneUse = phi.LaneUse();
    const bool isPerHalf =
        MergesPerHalf(m_context.chains, phi) || (copy.producer && LiesPerHalf(m_context.chains, *copy.producer, copy.source));
    SOperandView view;
    IR_TYPE type = IR_TYPE::UNTYPED;
    if (copy.producer)
    {
        const uint32_t slot = FindDestinationWriting(*copy.producer, copy.source);
        if (slot < copy.producer->GetDestinationSlotCount())
        {
            view = copy.producer->DestinationSlots()[slot].View();
            type = copy.producer->DestinationSlots()[slot].DataType();
        }
        laneUse = copy.producer->LaneUse();
        if (copy.producer->LaneState() == LANE_STATE::NARROWED || !copy.producer->ScalesWithWidth())
        {
            width = 8;
            laneUse = LANE_USE::NONE;
        }
    }
    CIRInstructionRef made;
    if (phi.Opcode() == IR_OPCODE::PHI_FLAG)
        TARN_TRY(predecessor.InsertCopyBefore(width, copy.destination, copy.source, position, &made));
    else
        TARN_TRY(
            predecessor.InsertMoveBefore(width, copy.registerCount, view, type, copy.destination, copy.source, position, &made));
    // The copy writes the merged register, which the lanes that came by another way hold their own value in: it runs
    // under the phi's lanes even when its source was written on every lane.
    TakeOverPhiControls(phi, *made);
    made->SetLaneUse(laneUse);
    LayOutAsMerged(isPerHalf, *made);
    ++m_changeCount;
    return ErrorCode::Ok();
}

// The moves at the head of a block that closes a loop become phis with a copy on each incoming edge. A body that ends in a
// continue, right before the block, hands its copies over ahead of the continue like every other one.
ErrorCode CPhiLoweringPass::ConvertLoopHeadMoves(CBasicBlock& block)
{
    if (!block.EndsWithLoopEnd())
        return ErrorCode::Ok();
    CIRPosition position = block.FindFirstInsertionPoint(false);
    while (position != block.end() && IsPhiOpcode(position->Opcode()))
        ++position;
    while (position != block.end() && IsCopyOpcode(position->Opcode()))
    {
        CIRInstruction& move = *position;
        if (move.IsRemoved() || move.GetSourceSlotCount() == 0 || !move.SourceSlots()[0].IsPresent())
        {
            ++position;
            continue;
        }
        const bool isFlag = move.Opcode() == IR_OPCODE::COPY_FLAG;
        CRefPtr<CIRSubroutineMarkerInstruction> phi;
        const SIROperand& destination = move.DestinationSlots()[0];
        const SIROperand& source = move.SourceSlots()[0];
        TARN_TRY(CreateSubroutineMarkerInstruction(phi, m_context.pool, isFlag ? IR_OPCODE::PHI_FLAG : IR_OPCODE::PHI,
                                                   m_context.platform, block.GetPredecessorCount(), destination.Register()));
        phi->SetWidth(move.Width());
        phi->SetOrigin(move.Origin());
        phi->CopyFlagsFrom(move);
        phi->MergeStateBits(move.LaneState());
        phi->SetLaneUse(move.LaneUse());
        phi->SetChannelGroup(move.ChannelGroup());
        if (!isFlag)
        {
            phi->Destination(0).SetDataType(destination.DataType());
            phi->Destination(0).SetSelector(destination.Selector());
            if (destination.RegisterCount() > 1)
                phi->SetOperandRegisterCounts(destination.RegisterCount());
        }
        // The phi reads each fresh register before the copy that writes it joins the predecessor, so that no copy is left
        // unread on the way, which would send the clean-up through the predecessors; should a copy fail, the phi leaves the
        // chains again before it goes.
        const auto copyOnEdges = [&]() -> ErrorCode {
            for (uint32_t edge = 0; edge < block.GetPredecessorCount(); ++edge)
            {
                const uint32_t fresh = m_context.registers.NewAddedRegister();
                phi->SourceSlots()[edge].SetRegister(fresh);
                phi->SourceSlots()[edge].SetSelector(source.Selector());
                if (m_context.chains.IsTracking())
                    TARN_TRY(m_context.chains.AddUse(fresh, *phi));
                const SSourceCopy copy{m_context.chains.GetDefinition(source.Register()), source.Register(),
                                       source.RegisterCount(), fresh, 0};
                TARN_TRY(InsertPredecessorCopy(*phi, *block.GetPredecessor(edge), move.Width(), copy));
            }
            return ErrorCode::Ok();
        };
        ErrorCode status = copyOnEdges();
        if (status.Succeeded())
        {
            phi->SetDestinationRegister(0, destination.Register());
            // The copies read the move's source by now, so its leaving leaves nothing unread.
            static_cast<void>(move.RemoveFromDefUse(m_context.chains));
            position = block.RemoveInstruction(position);
            status = block.InsertLeadingMarker(phi);
        }
        if (!status.Succeeded())
        {
            static_cast<void>(phi->RemoveFromDefUse(m_context.chains));
            return status;
        }
        ++m_changeCount;
    }
    block.PurgeRemovedInstructions();
    return ErrorCode::Ok();
}

} // namespace TARN
