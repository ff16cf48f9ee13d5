// Rewrites that remove or cheapen moves and integer conversions: an extract of the low byte or word of a value that fits
// in it is the value, a merge of one register from every predecessor is that register, a read of one lane of a scalar is
// the scalar, a move or a conversion that keeps every bit is a raw move, and a byte read of a conversion that kept the
// byte reads the byte where it came from.
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "optimizer/peephole/peephole_pass.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

bool IsIntegerConversion(IR_OPCODE opcode)
{
    return opcode >= U32_TO_I32 && opcode <= U8_TO_U16;
}

/// The index of the destination that writes the register; the destination count when none does.
uint32_t FindWritingDestination(const CIRInstruction& instruction, uint32_t number)
{
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        if (instruction.Destination(index).IsRegister(number))
            return index;
    }
    return instruction.GetDestinationCount();
}

} // namespace

ErrorCode CPeepholePass::ForwardRedundantRegisterOp(CIRInstruction& extract)
{
    // The low byte or word of a value that fits in it, zero-extended, is the value.
    const bool isByte = extract.Opcode() == EXTRACT_BYTE0;
    if (!IsAnyOf(extract.Opcode(), EXTRACT_BYTE0, EXTRACT_WORD0) || extract.GetSourceCount() != 1 ||
        extract.GetDestinationCount() != 1 || KeepsOldValue(extract))
        return ErrorCode::Ok();
    const SIROperand& read = extract.Source(0);
    if (!read.IsPresent() || read.IsImmediate() || extract.HasSourceModifier() || read.IsScalar() || read.IsReplicated() ||
        read.HasSelector() || read.Element() != 0 || (isByte && read.IsWordView()) || (!isByte && read.IsByteView()))
        return ErrorCode::Ok();
    CIRInstruction* definition = GetDefinition(read);
    if (!definition || definition->Width() != extract.Width() || definition->IsSecondHalf() != extract.IsSecondHalf() ||
        definition->GetDestinationCount() != 1 || !definition->Destination(0).IsPresent() ||
        definition->Destination(0).HasSelector() || definition->Destination(0).RegisterCount() != read.RegisterCount())
        return ErrorCode::Ok();
    const uint32_t destination = FindWritingDestination(*definition, read.Register());
    if (destination == definition->GetDestinationCount())
        return ErrorCode::Ok();
    m_visited.Clear();
    const bool fits = isByte ? definition->ValueFitsInByte(destination, true, Chains(), m_visited)
                             : definition->ValueFitsInWord(destination, true, Chains(), m_visited);
    m_visited.Clear();
    if (!fits)
        return ErrorCode::Ok();
    TARN_TRY(ReplaceAllUses(extract.Destination(0).Register(), read.Register()));
    RetireInstruction(extract);
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::ForwardUniformMarker(CIRInstruction& merge)
{
    // A merge that takes one register from every predecessor is that register.
    if (merge.Opcode() != PHI || merge.GetSourceCount() == 0 || merge.GetDestinationCount() != 1)
        return ErrorCode::Ok();
    const SIROperand& first = merge.Source(0);
    if (!first.IsPresent() || first.IsImmediate() || first.IsRegister(merge.Destination(0).Register()))
        return ErrorCode::Ok();
    for (const SIROperand& source : merge.Sources())
    {
        if (source != first)
            return ErrorCode::Ok();
    }
    if (!Chains().HasMoreUsesThan(merge.Destination(0).Register(), 0))
        return ErrorCode::Ok();
    TARN_TRY(ReplaceAllUses(merge.Destination(0).Register(), first.Register()));
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::PropagateOpcode79(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    // Any lane of a scalar is the scalar: its readers read it, or a broadcast of it takes the read's place.
    const CIRInstruction& read = *cursor;
    constexpr uint32_t g_cDoubleWidth = 32;
    if (read.Opcode() != READ_LANE || read.GetSourceCount() == 0 || read.GetDestinationCount() != 1 || IsFixedForm(read) ||
        KeepsOldValue(read))
        return ErrorCode::Ok();
    uint32_t source = read.GetSourceCount();
    if (read.Source(0).IsScalar() && read.Source(0).IsPresent())
        source = 0;
    else if (read.Width() == g_cDoubleWidth && read.GetSourceCount() > 1 && read.Source(1).IsScalar() &&
             read.Source(1).IsPresent())
        source = 1;
    if (source == read.GetSourceCount() || read.Source(source).HasModifier())
        return ErrorCode::Ok();
    bool isComplete = false;
    TARN_TRY(ReplaceUsesWithOperand(read.Destination(0).Register(), read.Source(source), isComplete));
    CountChange();
    CountReport();
    if (isComplete)
        return ErrorCode::Ok();
    const SIROperand& result = read.Destination(0);
    CRefPtr<CIRDataMovementInstructionLoomA> broadcast;
    TARN_TRY(BuilderLike(block, cursor, read)
                 .Width(8 * result.RegisterCount())
                 .Move(BROADCAST, {result}, {read.Source(source)}, &broadcast));
    broadcast->SetDestinationOperand(0, result);
    CopyInstructionHeader(*broadcast, read);
    broadcast->SetFlag(INSTRUCTION_FLAG::SECOND_HALF);
    RetireInstruction(*cursor);
    isReplaced = true;
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::ConvertToRawMove(CBasicBlock& block, CIRPosition cursor, bool& isDone, bool& isReplaced)
{
    // A move of a 32-bit integer, or a conversion between integer types of one size, keeps every bit: a raw copy does it.
    const CIRInstruction& instruction = *cursor;
    const bool isMove = instruction.Opcode() == MOV;
    if (!(isMove || IsIntegerConversion(instruction.Opcode())) || IsFixedForm(instruction) || KeepsOldValue(instruction) ||
        instruction.GetDestinationSlotCount() != 1 || instruction.GetSourceSlotCount() != 1 ||
        instruction.Destination(0).IsSaturated())
        return ErrorCode::Ok();
    const SIROperand& source = instruction.Source(0);
    const SIROperand& result = instruction.Destination(0);
    if (!source.IsPresent() || source.IsImmediate() || source.IsScalar() || source.HasModifier())
        return ErrorCode::Ok();
    isDone = true;
    if (isMove)
    {
        if (!IsAnyOf(result.DataType(), IR_TYPE::I32, IR_TYPE::U32) || source.Selector() > result.Selector())
            return ErrorCode::Ok();
    }
    else
    {
        // A conversion that changes the size, or reads a narrower view than it writes, changes bits; it stays.
        const IR_TYPE_SIZE from = GetDataTypeSizeCode(instruction.GetSourceDataType(0));
        const IR_TYPE_SIZE to = GetDataTypeSizeCode(result.DataType());
        if (to != from || result.Selector() < source.Selector())
        {
            isDone = false;
            return ErrorCode::Ok();
        }
    }
    CRefPtr<CIRDataMovementInstructionLoomA> copy;
    TARN_TRY(BuilderLike(block, cursor, instruction).Move(BITCAST, {result}, {source}, &copy));
    copy->SetDestinationOperand(0, result);
    copy->Source(0) = source;
    CopyInstructionHeader(*copy, instruction);
    RetireReplaced(*cursor, isReplaced);
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::ConvertTruncationToRawMove(CBasicBlock& block, CIRPosition cursor, bool& isDone, bool& isReplaced)
{
    return IsIntegerConversion(cursor->Opcode()) ? ConvertToRawMove(block, cursor, isDone, isReplaced) : ErrorCode::Ok();
}

ErrorCode CPeepholePass::ConvertMoveToRawMove(CBasicBlock& block, CIRPosition cursor, bool& isDone, bool& isReplaced)
{
    return cursor->Opcode() == MOV ? ConvertToRawMove(block, cursor, isDone, isReplaced) : ErrorCode::Ok();
}

ErrorCode CPeepholePass::SkipIntermediateConversion(CIRInstruction& widen, bool& isDone)
{
    // A byte read of a conversion's result, of a byte that the conversion kept, reads the byte where it came from.
    const SIROperand& read = widen.Source(0);
    if (!IsAnyOf(widen.Opcode(), U8_TO_I32, U8_TO_U32) || widen.GetSourceCount() != 1 || !read.IsByteView() || read.IsScalar() ||
        read.IsReplicated() || widen.HasSourceModifier() || read.HasSelector() || IsFixedForm(widen))
        return ErrorCode::Ok();
    CIRInstruction* conversion = GetDefinition(read);
    if (!conversion || !IsIntegerConversion(conversion->Opcode()) || conversion->GetSourceCount() != 1 ||
        IsFixedForm(*conversion) || conversion->Destination(0).IsSaturated() || conversion->Destination(0).HasSelector() ||
        conversion->Width() != widen.Width() || conversion->ChannelGroup() != widen.ChannelGroup())
        return ErrorCode::Ok();
    const SIROperand& original = conversion->Source(0);
    if (original.IsImmediate() || !original.IsPresent() || original.HasNarrowView() || original.HasModifier() ||
        original.IsScalar() || original.IsReplicated() || original.Element() != 0 || original.HasSelector())
        return ErrorCode::Ok();
    // The conversion keeps the bytes of its source's size, and 32-bit conversions keep all four.
    const uint32_t kept = GetDataTypeBytes(conversion->GetSourceDataType(0));
    if (read.Element() >= kept)
        return ErrorCode::Ok();
    TARN_TRY(widen.RemoveFromDefUse(Chains()));
    widen.Source(0).SetRegister(original.Register());
    TARN_TRY(widen.RecordDefsAndUses(Chains()));
    if (!Chains().HasMoreUsesThan(conversion->Destination(0).Register(), 0))
        RetireInstruction(*conversion);
    CountChange();
    isDone = true;
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::TypeSplitReadMoves(CIRInstruction& read)
{
    // The raw moves that take the parts of a block read of narrow elements apart become typed moves.
    using enum IR_OPCODE;
    if (read.Opcode() != LOAD_BLOCK_RECT || read.GetDestinationCount() == 0 || !read.Destination(0).IsPresent())
        return ErrorCode::Ok();
    const SIROperand& result = read.Destination(0);
    const OPERAND_SELECTOR selector = result.Selector();
    if (result.IsPacked() || !IsAnyOf(selector, OPERAND_SELECTOR::BITS16, OPERAND_SELECTOR::BITS8) ||
        !Chains().HasUseCount(result.Register(), 1))
        return ErrorCode::Ok();
    CIRInstruction* split = Chains().GetUse(result.Register(), 0);
    if (!split || split->Opcode() != SPLIT || split->Width() != read.Width())
        return ErrorCode::Ok();
    // Every part that is read is read once, by a raw move of the part's elements into a whole register.
    CArray<CIRInstruction*> moves;
    for (const SIROperand& part : split->Destinations())
    {
        if (!part.IsPresent() || !Chains().HasMoreUsesThan(part.Register(), 0))
            continue;
        CIRInstruction* move = Chains().GetUse(part.Register(), 0);
        if (!Chains().HasUseCount(part.Register(), 1) || move->Opcode() != BITCAST || move->Width() != read.Width() ||
            move->GetSourceCount() != 1 || move->GetDestinationCount() != 1 || !move->Source(0).IsRegister(part.Register()) ||
            move->Source(0).Selector() != selector || move->Destination(0).IsPacked() || move->Destination(0).HasSelector() ||
            KeepsOldValue(*move))
            return ErrorCode::Ok();
        TARN_TRY_ALLOC(moves.Append(move));
    }
    for (CIRInstruction* move : moves)
    {
        const CIRPosition position = FindInstructionPosition(*move->Block(), *move);
        TARN_REQUIRE(position != move->Block()->end());
        CRefPtr<CIRAluInstruction> typed;
        TARN_TRY(BuilderLike(*move->Block(), position.Next(), *move).Mov(move->Destination(0), move->Source(0), &typed));
        typed->SetDestinationOperand(0, move->Destination(0));
        typed->Source(0) = move->Source(0);
        CopyInstructionHeader(*typed, *move);
        RetireInstruction(*move);
        CountChange();
    }
    return ErrorCode::Ok();
}

} // namespace TARN
