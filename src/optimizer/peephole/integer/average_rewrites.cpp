// The rounding average of two small integers, ((a + b) + 1) >> 1 written as two adds and a shift by one, possibly with
// widening moves or conversions between the second add and the shift, becomes one average instruction.
#include "ir/builder.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/peephole/peephole_pass.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// Bytes of an element that an operand's selector reads.
uint32_t GetElementSize(const SIROperand& operand)
{
    switch (operand.Selector())
    {
    case OPERAND_SELECTOR::BITS8: return 1;
    case OPERAND_SELECTOR::BITS16: return 2;
    default: return 4;
    }
}

bool IsIntegerAdd(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, ADD_I32, ADD_U32, ADD_I16, ADD_U16);
}

bool IsSignedAdd(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, ADD_I32, ADD_I16);
}

/// Whether an add of this opcode reads its first source at the element size.
bool AddsAtElementSize(const CIRInstruction& add, uint32_t size)
{
    if (IsAnyOf(add.Opcode(), ADD_I16, ADD_U16))
        return size == 2;
    const OPERAND_SELECTOR selector = add.Source(0).Selector();
    switch (size)
    {
    case 1: return selector == OPERAND_SELECTOR::BITS8;
    case 2: return selector == OPERAND_SELECTOR::BITS16;
    case 4: return selector == OPERAND_SELECTOR::FULL;
    default: return false;
    }
}

bool IsImmediateOne(const SIROperand& operand)
{
    return operand.IsImmediate() && operand.Immediate() == 1 && !operand.HasModifier();
}

/// The size of the element that a widening move or conversion passes on; none for another opcode.
std::optional<uint32_t> GetPassedElementSize(const CIRInstruction& instruction)
{
    switch (instruction.Opcode())
    {
    case I16_TO_U32:
    case U16_TO_I32:
    case I16_TO_I32:
    case U16_TO_U32: return 2;
    case BITCAST:
    case U32_TO_I32:
    case I32_TO_U32:
    case MOV: return GetElementSize(instruction.Source(0));
    default: return {};
    }
}

} // namespace

ErrorCode CPeepholePass::RewriteRoundingAverage(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& shift = *cursor;
    if (shift.GetSourceCount() < 2 || !IsImmediateOne(shift.Source(1)) || KeepsOldValue(shift) || !shift.Source(0).IsPresent() ||
        shift.Source(0).IsImmediate() || shift.Source(0).HasModifier())
        return ErrorCode::Ok();
    if (!IsAverageShift(shift))
        return ErrorCode::Ok();

    // From the shift back over widening moves and conversions, none of which may widen past the shift's element.
    uint32_t size = GetElementSize(shift.Source(0));
    const CIRInstruction* producer = GetDefinition(shift.Source(0));
    while (producer && producer->Width() == shift.Width() && !IsFixedForm(*producer) && !IsIntegerAdd(producer->Opcode()))
    {
        const std::optional<uint32_t> passed = GetPassedElementSize(*producer);
        if (!passed || *passed > size || producer->GetDestinationCount() == 0 || !producer->Destination(0).IsPresent() ||
            producer->Destination(0).IsSaturated() || producer->Source(0).HasModifier() || producer->Source(0).IsImmediate())
            return ErrorCode::Ok();
        size = *passed;
        producer = GetDefinition(producer->Source(0));
    }
    // The add of one, then the add of the two values, each read as it stands.
    const CIRInstruction* increment = producer;
    if (!increment || !IsIntegerAdd(increment->Opcode()) || increment->Width() != shift.Width() || IsFixedForm(*increment) ||
        !IsImmediateOne(increment->Source(1)) || !AddsAtElementSize(*increment, size) || increment->Source(0).HasModifier() ||
        increment->Destination(0).IsSaturated())
        return ErrorCode::Ok();
    const CIRInstruction* sum = GetDefinition(increment->Source(0));
    const bool isSigned = IsSignedAdd(increment->Opcode());
    if (!sum || sum->Width() != shift.Width() || IsFixedForm(*sum) || !IsIntegerAdd(sum->Opcode()) ||
        IsSignedAdd(sum->Opcode()) != isSigned || !AddsAtElementSize(*sum, size) || sum->Destination(0).IsSaturated())
        return ErrorCode::Ok();
    if (size != 1 && !AreSummandsNarrow(*sum, size, isSigned))
        return ErrorCode::Ok();
    SIROperand destination = shift.Destination(0);
    if (destination.DataType() == IR_TYPE::RAW32)
        destination.SetDataType(isSigned ? IR_TYPE::I32 : IR_TYPE::U32);
    CRefPtr<CIRAluInstruction> made;
    TARN_TRY(
        BuilderLike(block, cursor, shift).Alu(isSigned ? AVG_I32 : AVG_U32, destination, sum->Source(0), sum->Source(1), &made));
    made->Destination(0).SetDataType(destination.DataType());
    CopyInstructionHeader(*made, shift);
    RetireReplaced(*cursor, isReplaced);
    return ErrorCode::Ok();
}

bool CPeepholePass::IsAverageShift(const CIRInstruction& shift)
{
    if (shift.Opcode() != SHR)
        return shift.Opcode() == ASR;
    const CIRInstruction* definition = GetDefinition(shift.Source(0));
    if (!definition || definition->GetDestinationCount() == 0 ||
        !definition->Destination(0).IsRegister(shift.Source(0).Register()))
        return false;
    const OPERAND_SELECTOR read = shift.Source(0).Selector();
    bool fits = false;
    switch (shift.Destination(0).Selector())
    {
    case OPERAND_SELECTOR::FULL:
        fits = IsAnyOf(read, OPERAND_SELECTOR::BITS16, OPERAND_SELECTOR::BITS8) ||
               definition->StartValueFitsInWord(0, true, Chains(), m_visited) ||
               shift.UsesReadOnlyLowWord(0, Chains(), m_visited);
        break;
    case OPERAND_SELECTOR::BITS16:
        fits = read == OPERAND_SELECTOR::BITS8 || definition->StartValueFitsInByte(0, true, Chains(), m_visited) ||
               shift.UsesReadOnlyLowByte(0, Chains(), m_visited);
        break;
    default: break;
    }
    m_visited.Clear();
    return fits;
}

bool CPeepholePass::AreSummandsNarrow(const CIRInstruction& sum, uint32_t size, bool isSigned)
{
    // The values must be small enough that their sum and one more cannot carry out of the element.
    for (uint32_t index = 0; index < 2; ++index)
    {
        const SIROperand& value = sum.Source(index);
        const OPERAND_SELECTOR selector = value.Selector();
        if (selector == OPERAND_SELECTOR::BITS8 || (size == 4 && selector == OPERAND_SELECTOR::BITS16))
            continue;
        const CIRInstruction* definition = GetDefinition(value);
        if (!definition)
            return false;
        const uint32_t written = definition->FindDestinationByRegister(value.Register());
        if (size == 4 && definition->CountOrdinaryDestinations() != 1)
            return false;
        const bool fits = size == 2 ? definition->StartValueFitsInByte(written, !isSigned, Chains(), m_visited)
                                    : definition->StartValueFitsInWord(written, !isSigned, Chains(), m_visited);
        m_visited.Clear();
        if (!fits)
            return false;
    }
    return true;
}

} // namespace TARN
