// Integer result narrowing: an integer operation whose inputs fit a byte or a word, and whose readers need no more than
// that, writes only the low byte or word of its result, and its readers read that part. The block is walked again, so
// that a chain narrows one operation after the other.
#include "compiler/target/workarounds.h"
#include "ir/def_use.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/peephole/peephole_pass.h"

#include <initializer_list>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr int32_t g_cByteMinimum = -128, g_cByteMaximum = 127;
constexpr int32_t g_cWordMinimum = -32768, g_cWordMaximum = 32767;

/// The operations that narrow their first destination, which are also those that read a narrowed source.
constexpr IR_OPCODE g_cNarrowingOperations[] = {U32_TO_I32, I32_TO_U32, CMP_I32, CMP_U32, AND,     OR,      ASR,
                                                SHL,        SHR,        XOR,     AVG_I32, AVG_U32, ADD_I32, ADD_U32,
                                                MAD_U32,    SELECT,     MAX_I32, MAX_U32, MIN_I32, MIN_U32};
/// The readers that take a narrowed source besides those.
constexpr IR_OPCODE g_cNarrowReaders[] = {I32_TO_F32, I32_TO_F32_RTN, I32_TO_F32_RTP, I32_TO_F32_RTZ,
                                          U32_TO_F32, U32_TO_F32_RTP, U32_TO_F32_RTN, U32_TO_F32_RTZ,
                                          NOT,        MAD_I32,        MAD_I32_BY_I16};

bool IsNarrowingOperation(IR_OPCODE opcode)
{
    return std::ranges::find(g_cNarrowingOperations, opcode) != std::end(g_cNarrowingOperations);
}

bool IsNarrowReader(IR_OPCODE opcode)
{
    return IsNarrowingOperation(opcode) || std::ranges::find(g_cNarrowReaders, opcode) != std::end(g_cNarrowReaders);
}

/// The narrower of two selectors; BITS8 is narrower than BITS16.
OPERAND_SELECTOR Wider(OPERAND_SELECTOR first, OPERAND_SELECTOR second)
{
    return static_cast<uint32_t>(first) < static_cast<uint32_t>(second) ? first : second;
}

/// Whether nothing reads the high half of a wide multiply, nor its further destination.
bool IsOnlyLowHalfRead(const CIRInstruction& multiply, const CDefUseChains& chains)
{
    for (const uint32_t other : {0u, 2u})
    {
        if (other < multiply.GetDestinationCount() && multiply.Destination(other).IsPresent() &&
            !multiply.IsDedicatedDestination(other) && chains.HasMoreUsesThan(multiply.Destination(other).Register(), 0))
            return false;
    }
    return true;
}

} // namespace

ErrorCode CPeepholePass::NarrowIntegerOperation(CIRInstruction& operation)
{
    const IR_OPCODE opcode = operation.Opcode();
    const bool isWideMultiply = IsAnyOf(opcode, MUL_WIDE_I32, MUL_WIDE_U32);
    if ((!isWideMultiply && !IsNarrowingOperation(opcode)) || KeepsOldValue(operation))
        return ErrorCode::Ok();
    // A wide multiply narrows its low half, and only when nothing reads the high half.
    const uint32_t written = isWideMultiply ? 1 : 0;
    if (written >= operation.GetDestinationCount() || !operation.Destination(written).IsPresent())
        return ErrorCode::Ok();
    if (isWideMultiply && !IsOnlyLowHalfRead(operation, Chains()))
        return ErrorCode::Ok();
    SIROperand& result = operation.Destination(written);
    if (result.HasSelector() || result.IsSaturated() || result.WritesSubElement() || result.IsPacked())
        return ErrorCode::Ok();
    m_visited.Clear();
    const bool readsByte = operation.UsesReadOnlyLowByte(written, Chains(), m_visited);
    m_visited.Clear();
    const bool readsWord = readsByte || operation.UsesReadOnlyLowWord(written, Chains(), m_visited);
    m_visited.Clear();
    if (!readsWord)
        return ErrorCode::Ok();
    OPERAND_SELECTOR part = readsByte ? OPERAND_SELECTOR::BITS8 : OPERAND_SELECTOR::BITS16;
    const bool isSigned = operation.ReadsSignedOperands();
    const bool isUnsigned = operation.ReadsUnsignedOperands();

    if (!FitsOperandsToPart(operation, isSigned, isUnsigned, part))
        return ErrorCode::Ok();

    const IR_TYPE type = result.DataType();
    const IR_TYPE_KIND kind = GetDataTypeKind(type);
    if (IsFloatType(type) || !(isSigned || isUnsigned) ||
        !(kind == IR_TYPE_KIND::RAW || kind == (isSigned ? IR_TYPE_KIND::SIGNED : IR_TYPE_KIND::UNSIGNED)))
        return ErrorCode::Ok();
    const uint32_t number = result.Register();
    if (!ReadersTakePart(number, part, isSigned))
        return ErrorCode::Ok();

    TARN_TRY(WriteNarrowPart(operation, result, part));
    CountChange();
    RequestRepeat();
    return ErrorCode::Ok();
}

bool CPeepholePass::FitsOperandsToPart(const CIRInstruction& operation, bool isSigned, bool isUnsigned, OPERAND_SELECTOR& part)
{
    const IR_OPCODE opcode = operation.Opcode();
    // Every input must fit the part, so that the narrow operation computes the same low bits.
    for (uint32_t index = 0; index < operation.GetSourceCount(); ++index)
    {
        const SIROperand& source = operation.Source(index);
        if (source.IsImmediate())
        {
            const uint32_t value = source.Immediate();
            const auto signedValue = static_cast<int32_t>(value);
            if (isSigned)
            {
                if (signedValue >= g_cByteMinimum && signedValue <= g_cByteMaximum)
                    continue;
                if (part != OPERAND_SELECTOR::BITS8 || signedValue < g_cWordMinimum || signedValue > g_cWordMaximum)
                    return false;
                part = OPERAND_SELECTOR::BITS16;
            }
            else if (isUnsigned)
            {
                if (value <= g_cByteMask)
                    continue;
                if (value > g_cWordMask)
                    return false;
                part = OPERAND_SELECTOR::BITS16;
            }
            else
            {
                return false;
            }
            continue;
        }
        if (!source.IsPresent() || source.IsByteView())
            continue;
        if (source.IsWordView())
        {
            part = Wider(part, OPERAND_SELECTOR::BITS16);
            continue;
        }
        if (IsFloatType(operation.GetSourceDataType(index)) || source.HasModifier())
            return false;
        // A mask below 0x10000 bounds the value, whatever it is masked from.
        uint32_t mask = 0;
        if (opcode == AND && index == 0 && GetSourceConstant(operation, 1, mask) && mask < g_cWordMask)
        {
            if (mask > g_cByteMask - 1)
                part = Wider(part, OPERAND_SELECTOR::BITS16);
            continue;
        }
        // A part of a register is checked like a whole one: a shift right or a comparison reads all of its bits.
        const CIRInstruction* definition = GetDefinition(source);
        if (!definition)
            return false;
        const uint32_t producer = definition->FindDestinationByRegister(source.Register());
        if (definition->StartValueFitsInByte(producer, isUnsigned, Chains(), m_visited))
            continue;
        if (!definition->StartValueFitsInWord(producer, isUnsigned, Chains(), m_visited))
            return false;
        part = Wider(part, OPERAND_SELECTOR::BITS16);
    }
    return true;
}

bool CPeepholePass::ReadersTakePart(uint32_t number, OPERAND_SELECTOR part, bool isSigned) const
{
    for (const CIRInstruction& reader : Chains().BeginUses(number))
    {
        const IR_OPCODE read = reader.Opcode();
        if (IsAnyOf(read, MUL_WIDE_I32, MUL_WIDE_U32))
        {
            // The low half of the product reads a narrow factor; the accumulator sequence of some cores does not.
            if (Optimizer().Workarounds().Has(WORKAROUND::NO_NARROW_I32_MULTIPLY) || reader.GetDestinationCount() < 2 ||
                !reader.Destination(1).IsPresent())
                return false;
            if (!IsOnlyLowHalfRead(reader, Chains()))
                return false;
            const SIROperand& factor = reader.Source(1);
            const auto value = static_cast<int32_t>(factor.Immediate());
            if (factor.IsImmediate() &&
                (read == MUL_WIDE_I32 ? value < g_cWordMinimum || value > g_cWordMaximum : factor.Immediate() > g_cWordMask))
                return false;
            continue;
        }
        if (!IsNarrowReader(read))
            return false;
        uint32_t mask = 0;
        const uint32_t bound = part == OPERAND_SELECTOR::BITS16 ? g_cWordMask + 1 : g_cByteMask + 1;
        if (read == AND && reader.Source(0).IsRegister(number) && Chains().HasUseCount(number, 1) &&
            reader.Source(1).IsImmediate() && GetSourceConstant(reader, 1, mask) && mask < bound)
            continue;
        if (isSigned ? !reader.ReadsSignedOperands() : !reader.ReadsUnsignedOperands())
            return false;
    }
    return true;
}

ErrorCode CPeepholePass::WriteNarrowPart(CIRInstruction& operation, SIROperand& result, OPERAND_SELECTOR part)
{
    const IR_OPCODE opcode = operation.Opcode();
    const IR_TYPE type = result.DataType();
    const IR_TYPE_KIND kind = GetDataTypeKind(type);
    const uint32_t number = result.Register();
    // The operation writes the part; a compare or select of a raw type takes the type its signedness gives.
    TARN_TRY(operation.RemoveFromDefUse(Chains()));
    result.SetSelector(part);
    if (opcode == CMP_I32 && !(type >= IR_TYPE::F16 && type <= IR_TYPE::U64))
        result.SetDataType(IR_TYPE::I32);
    else if (opcode == CMP_U32 && kind == IR_TYPE_KIND::RAW)
        result.SetDataType(IR_TYPE::U32);
    else if (opcode == SELECT && kind == IR_TYPE_KIND::RAW)
        result.SetDataType(IR_TYPE::I32);
    TARN_TRY(operation.RecordDefsAndUses(Chains()));
    for (uint32_t index = Chains().CountUses(number); index-- > 0;)
    {
        CIRInstruction* reader = Chains().GetUse(number, index);
        TARN_REQUIRE(reader);
        // A read of a narrower part, or of one element, already lies within the part and stays as it is.
        for (SIROperand& source : reader->Sources())
        {
            if (source.IsRegister(number) && !source.IsImmediate() && !source.HasSelector() && !source.HasNarrowView())
                source.SetSelector(part);
        }
        if (IsAnyOf(reader->Opcode(), MUL_WIDE_I32, MUL_WIDE_U32) && reader->Source(1).IsImmediate())
            reader->Source(1).SetSelector(OPERAND_SELECTOR::BITS16);
    }
    return ErrorCode::Ok();
}

} // namespace TARN
