#include "optimizer/passes/copy_propagation.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/analysis/function_record.h"

namespace TARN
{
namespace
{

/// A move whose destination holds one value in every lane, that value being one element of its source.
bool SpreadsOneElement(const CIRInstruction& move)
{
    if (move.GetSourceCount() != 1 || move.GetDestinationCount() != 1 || move.IsPredicated() || move.GetFlagSourceCount() != 0)
        return false;
    const SIROperand& source = move.Source(0);
    const SIROperand& destination = move.Destination(0);
    if (!source.IsPresent() || source.IsImmediate() || !source.IsScalar() || source.HasModifier() || source.HasNarrowView() ||
        source.HasSelector() || !destination.IsPresent() || destination.IsSaturated() || destination.HasNarrowView() ||
        destination.WritesSubElement() || destination.HasSelector())
        return false;
    // A typed move that converts is no copy.
    const IR_TYPE read = move.GetSourceDataType(0);
    return read == IR_TYPE::UNTYPED || destination.DataType() == IR_TYPE::UNTYPED || read == destination.DataType();
}

/// The broadcasts of one element. A repeat of four elements reads its source replicated, which no scalar read can stand for.
bool IsPropagatedMove(IR_OPCODE opcode)
{
    return IsBroadcastOpcode(opcode);
}

/// The readers that go on reading a move's destination: other moves, combines and splits, no-operations, merges and header
/// copies, and the sends, whose payload lies in registers of their own.
bool KeepsReadingTheMove(const CIRInstruction& reader)
{
    return IsCopyOpcode(reader.Opcode()) || IsPropagatedMove(reader.Opcode()) || reader.Opcode() == IR_OPCODE::BROADCAST_QUAD ||
           IsPhiOpcode(reader.Opcode()) || IsAnyOf(reader.Kind(), IR_KIND::COMBINE, IR_KIND::SPLIT, IR_KIND::NOP) ||
           reader.Opcode() == IR_OPCODE::VEC4_HEADER_FIELD_COPY || reader.IsMessage() || reader.IsResourceAccess() ||
           reader.IsSixtyFourBit() || !reader.AcceptsScalarSources();
}

} // namespace

bool CMoveCopyPropagationPass::MayReadInPlace(const CIRInstruction& reader, uint32_t slot, const CIRInstruction& move) const
{
    const SIROperand& read = reader.Source(slot);
    if (read.IsImmediate() || read.HasNarrowView() || read.HasSelector() || read.IsReplicated())
        return false;
    // A scalar read of any element of the move's destination finds the one value there; a read of every lane must read the
    // whole destination.
    if (!read.IsScalar() && (read.Element() != 0 || read.RegisterCount() != move.Destination(0).RegisterCount()))
        return false;
    return reader.FindDestinationByRegister(read.Register()) == reader.GetDestinationSlotCount();
}

ErrorCode CMoveCopyPropagationPass::PropagateToUses(const CIRInstruction& move, bool& isComplete)
{
    isComplete = true;
    const uint32_t number = move.Destination(0).Register();
    const SIROperand& element = move.Source(0);
    for (uint32_t index = Chains().CountUses(number); index-- > 0;)
    {
        CIRInstruction* reader = Chains().GetUse(number, index);
        TARN_REQUIRE(reader);
        if (KeepsReadingTheMove(*reader))
        {
            isComplete = false;
            continue;
        }
        bool keepsARead = false;
        for (uint32_t slot = 0; slot < reader->GetCountedSourceCount(); ++slot)
        {
            SIROperand& read = reader->Source(slot);
            if (!read.IsRegister(number))
                continue;
            // Tied and implicit sources carry old values of destinations, whole registers.
            if (slot >= reader->GetSourceCount() || !MayReadInPlace(*reader, slot, move))
            {
                keepsARead = true;
                continue;
            }
            // The reader's own modifiers stay.
            reader->RemoveSourceUse(slot, Chains());
            reader->SetSourceRegister(slot, element.Register(), element.Element());
            TARN_TRY(Chains().AddUse(element.Register(), *reader));
        }
        for (const SIROperand& flag : reader->FlagSources())
            keepsARead = keepsARead || flag.IsRegister(number);
        isComplete = isComplete && !keepsARead;
    }
    return ErrorCode::Ok();
}

ErrorCode CMoveCopyPropagationPass::PropagateInBlock(CBasicBlock& block)
{
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        const CIRInstruction& move = *position;
        if (move.IsRemoved() || !IsPropagatedMove(move.Opcode()) || !SpreadsOneElement(move))
        {
            ++position;
            continue;
        }
        bool isComplete = false;
        TARN_TRY(PropagateToUses(move, isComplete));
        if (!isComplete)
        {
            ++position;
            continue;
        }
        CountChange();
        position->MarkRemoved();
        while (position != block.end() && position->IsRemoved())
            position = block.RemoveInstruction(position);
    }
    return ErrorCode::Ok();
}

ErrorCode CMoveCopyPropagationPass::Run()
{
    const ErrorCode status = ForEachFunction([this](CFunctionRecord& function) {
        const CFlowGraph* graph = function.GetFlowGraph();
        if (!graph)
            return ErrorCode::Ok();
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
            TARN_TRY(PropagateInBlock(*block));
        return ErrorCode::Ok();
    });
    // The clean-up runs after a failed walk too, over what was removed before it; a failure of its own is passed on when the
    // walk succeeded.
    if (!HasChanged())
        return status;
    const ErrorCode cleanUp = RemoveDeadCodeAndDeclarations();
    return status.Succeeded() ? cleanUp : status;
}

} // namespace TARN
