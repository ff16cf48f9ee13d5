// Rewrites that remove a copy step around a part of a register: the producer of a value that is only copied into the low
// bytes or half of another register writes that part itself.
#include "ir/def_use.h"
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/peephole/peephole_pass.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// Operations whose low bits depend on the low bits of their sources alone, so that writing only those bits is the
/// same as cutting the whole result.
bool KeepsLowBitsOfSources(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, ADD_I32, ADD_U32, SUB_U32, AND, OR, XOR, NOT, SHL, MOV);
}

} // namespace

ErrorCode CPeepholePass::FoldSubRegisterMoveIntoProducer(CIRInstruction& move)
{
    if (move.Opcode() != BITCAST || move.GetSourceCount() == 0 || move.GetDestinationCount() != 1 || KeepsOldValue(move))
        return ErrorCode::Ok();
    const SIROperand& part = move.Destination(0);
    const SIROperand& whole = move.Source(0);
    if (!part.HasSelector() || IsFloatType(part.DataType()) || whole.HasSelector() || whole.HasModifier() ||
        whole.IsImmediate() || whole.IsScalar() || whole.HasNarrowView() || whole.Element() != 0 ||
        !Chains().HasUseCount(whole.Register(), 1))
        return ErrorCode::Ok();
    CIRInstruction* producer = GetDefinition(whole);
    if (!producer || producer->Kind() != IR_KIND::ALU || !KeepsLowBitsOfSources(producer->Opcode()) || IsFixedForm(*producer) ||
        producer->Width() != move.Width() || producer->ChannelGroup() != move.ChannelGroup() ||
        producer->IsNoMask() != move.IsNoMask() || producer->GetDestinationCount() != 1)
        return ErrorCode::Ok();
    const SIROperand& written = producer->Destination(0);
    if (!written.IsRegister(whole.Register()) || written.IsSaturated() || IsFloatType(written.DataType()) ||
        written.HasSelector() || written.Element() != 0)
        return ErrorCode::Ok();
    const SIROperand target = part;
    RetireInstruction(move);
    static_cast<void>(producer->RemoveFromDefUse(Chains()));
    producer->Destination(0) = target;
    TARN_TRY(producer->RecordDefsAndUses(Chains()));
    CountChange();
    return ErrorCode::Ok();
}

} // namespace TARN
