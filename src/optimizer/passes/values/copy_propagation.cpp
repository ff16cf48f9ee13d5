#include "optimizer/passes/values/copy_propagation.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/analysis/flow_graph/program_walk.h"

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

} // namespace

ErrorCode CMoveCopyPropagationPass::PropagateInBlock(CBasicBlock& block)
{
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        const CIRInstruction& move = *position;
        if (move.IsRemoved() || !IsBroadcastOpcode(move.Opcode()) || !SpreadsOneElement(move))
        {
            ++position;
            continue;
        }
        bool isComplete = false;
        TARN_TRY(PropagateOperandToUses(move.Destination(0), move.Source(0).Register(), move.Source(0).Element(), isComplete));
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
    // Only broadcasts are propagated: where none was ever made, the walk would find nothing.
    if (!MayHoldBroadcasts(Pool()))
    {
        TARN_REQUIRE(!g_cChecksSkippedWalks || !HoldsProgramInstruction(Optimizer(), [](const CIRInstruction& instruction) {
            return IsBroadcastOpcode(instruction.Opcode());
        }));
        return ErrorCode::Ok();
    }
    const ErrorCode status = ForEachFunctionGraph([this](const CFlowGraph& graph) {
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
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
