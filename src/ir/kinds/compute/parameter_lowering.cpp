#include "ir/kinds/compute/parameter_lowering.h"

namespace TARN
{

using enum NATIVE_TYPE;

CNativeOperand CParameterLowering::Field(uint32_t source, NATIVE_TYPE type, NATIVE_TYPE immediateType) const
{
    return IsImmediate(source) ? Imm(Immediate(source), immediateType) : Plain(source, type);
}

CNativeOperand CParameterLowering::PackedWords(uint32_t source) const
{
    const SIROperand& words = Instruction().Source(source);
    return words.IsImmediate() ? Word(source) : Base(words).UW(words.Element()).Scalar(words.IsScalar());
}

ErrorCode CParameterLowering::CopyRegisters(const CNativeOperand& block, uint32_t source) const
{
    for (uint32_t offset = 0; offset < Instruction().Source(source).RegisterCount(); ++offset)
        TARN_TRY(Emit().NoMask().Mov(block + offset, SourceBase(source, offset)));
    return ErrorCode::Ok();
}

ErrorCode CParameterLowering::ClearRegisters(const CNativeOperand& block, uint32_t count) const
{
    for (uint32_t offset = 0; offset < count; ++offset)
        TARN_TRY(Emit().NoMask().Mov(block + offset, Imm(0u)));
    return ErrorCode::Ok();
}

ErrorCode CParameterLowering::AddToWord(const CNativeOperand& word, uint32_t source) const
{
    return IsZero(source) ? ErrorCode::Ok() : Single().Add(word, word, SignedWord(source));
}

ErrorCode CParameterLowering::StoreTimesFour(const CNativeEmitter& emit, const CNativeOperand& words, uint32_t source) const
{
    if (IsZero(source))
        return ErrorCode::Ok();
    if (IsImmediate(source))
        return emit.Mov(words, Imm(Immediate(source) << 2, W));
    return emit.Shl(words, SignedWord(source).Scalar(), Imm(2, W));
}

ErrorCode CParameterLowering::TestMode(uint32_t source, uint32_t value, uint32_t width, bool wantsEqual) const
{
    // A compare has room for one immediate only.
    if (IsImmediate(source))
        return Single().Mov(FlagDestination(), Imm((Immediate(source) == value) == wantsEqual ? 0xFFFF : 0, UW));
    const CONDITIONAL_MODIFIER condition = wantsEqual ? CONDITIONAL_MODIFIER::EQUAL : CONDITIONAL_MODIFIER::NOT_EQUAL;
    const CNativeEmitter emit = Emit().Width(width).NoMask().Condition(condition, Instruction().FlagDestination().Register());
    return emit.Cmp(Null(), Dword(source).Scalar(), Imm(value));
}

CNativeEmitter CParameterLowering::IfMode(uint32_t width) const
{
    return Emit().Width(width).NoMask().Predicate(Instruction().FlagDestination().Register());
}

ErrorCode CParameterLowering::ClearBlock(uint32_t destination) const
{
    return Emit().Width(16).Mov(DestinationBase(destination), Imm(0u));
}

ErrorCode CParameterLowering::CopyBlock(uint32_t destination, uint32_t source, uint32_t dwords) const
{
    const SIROperand& block = Instruction().Source(source);
    if (block.IsRegister(Instruction().Destination(destination).Register()) && !block.IsScalar())
        return ErrorCode::Ok();
    return Emit().Width(dwords).Mov(DestinationBase(destination), Dword(source));
}

ErrorCode StoreDwords(const CNativeEmitter& emit, const CNativeOperand& block, std::span<const uint32_t> values)
{
    for (uint32_t index = 0; index < values.size(); ++index)
        TARN_TRY(emit.Mov(DwordOfBlock(block, index), Imm(values[index])));
    return ErrorCode::Ok();
}

} // namespace TARN
