// The instructions that the folder puts in the place of the one it simplifies.
#include "ir/kinds/vec4_alu/folding/vec4_folder.h"

#include "ir/def_use.h"

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;

SIROperand CVec4Folder::NegatedIf(uint32_t source, bool negate) const
{
    SIROperand operand = m_alu.Source(source);
    operand.SetNegated(operand.IsNegated() != negate);
    return operand;
}

ErrorCode CVec4Folder::CreateReplacement(IR_OPCODE opcode, std::initializer_list<SIROperand> sources)
{
    // A select writes its channels whichever way its flag points, and so must the move that replaces it.
    const bool dropsSelect = IsVec4SelectOpcode(m_alu.Opcode()) && !IsVec4SelectOpcode(opcode);
    const bool isPredicated = m_alu.IsPredicated() && m_alu.GetFlagSourceCount() != 0 && !dropsSelect;
    TARN_TRY(CreateVec4AluInstruction(m_replacement, m_alu.Pool(), opcode, m_alu.Platform(), m_alu.Width(),
                                      Result().RegisterCount(), isPredicated));

    CIRVec4AluInstruction& replacement = *m_replacement;
    replacement.SetOrigin(m_alu.Origin());
    replacement.CopyFlagsFrom(m_alu);
    replacement.SetPredicateInverted(m_alu.IsPredicateInverted() && !dropsSelect);
    if (!m_alu.IsPerChannelPredicate())
        replacement.SetPredicateAnyChannel();
    if (replacement.GetFlagSourceCount() != 0)
        replacement.FlagSource() = m_alu.FlagSource();
    std::ranges::copy(sources, replacement.Sources().begin());

    SIROperand& result = replacement.Destination(0);
    result.SetRegister(Result().Register());
    result.SetWriteMask(Result().WriteMask());
    result.SetSaturated(Result().IsSaturated());
    if (m_result < m_alu.GetTiedSourceCount() && m_alu.TiedSource(m_result).IsPresent())
    {
        SIROperand old = m_alu.TiedSource(m_result);
        if (!isPredicated)
            old.SetWriteMask(old.WriteMask() & ~result.WriteMask());
        replacement.AppendExtraSource(old.RegisterCount());
        replacement.TiedSource(0) = old;
    }
    return ErrorCode::Ok();
}

ErrorCode CVec4Folder::CreateTypedImmediateMove(uint32_t value)
{
    IR_TYPE type = Result().DataType();
    if (Result().IsSaturated() && IsAnyOf(type, IR_TYPE::UNTYPED, IR_TYPE::RAW32))
        type = IR_TYPE::F32;
    // A folded half float is its bits, which fill the channel.
    if (m_alu.Opcode() == VEC4_F32_TO_F16)
        type = IR_TYPE::U32;
    TARN_TRY(CreateReplacement(VEC4_MOV, {SIROperand::MakeImmediate(value)}));
    m_replacement->Destination(0).SetDataType(type);
    return ErrorCode::Ok();
}

ErrorCode CVec4Folder::CreateConstantMove(const SVec4Constant& constant, bool mayPack)
{
    if (const std::optional<uint32_t> value = constant.Uniform())
        return CreateTypedImmediateMove(*value);
    const std::optional<uint32_t> packed = mayPack ? constant.Packed() : std::nullopt;
    return packed ? CreateReplacement(VEC4_MOV_PACKED_IMM_F32, {SIROperand::MakeImmediate(*packed)}) : ErrorCode::Ok();
}

ErrorCode CVec4Folder::CreateImmediateOperation(IR_OPCODE opcode, const SIROperand& variable, const SVec4Constant& constant)
{
    if (const std::optional<uint32_t> value = constant.Uniform())
        return CreateReplacement(opcode, {variable, SIROperand::MakeImmediate(*value)});
    const IR_OPCODE packedOpcode = opcode == VEC4_ADD_F32 ? VEC4_ADD_PACKED_IMM_F32 : VEC4_MUL_PACKED_IMM_F32;
    const std::optional<uint32_t> packed = constant.Packed();
    return packed ? CreateReplacement(packedOpcode, {variable, SIROperand::MakeImmediate(*packed)}) : ErrorCode::Ok();
}

ErrorCode CVec4Folder::ForwardSourceToDestination(uint32_t sourceIndex, IR_TYPE type, bool negate)
{
    const SIROperand source = NegatedIf(sourceIndex, negate);
    const bool readsAsIs =
        !source.HasModifier() && !source.IsReplicated() && !source.IsScalar() && source.Swizzle() == g_cIdentitySwizzle;
    const bool writesAsIs =
        Result().WritesAllChannels() && !Result().IsSaturated() && !m_alu.IsPredicated() && !m_alu.IsPredicateInverted();
    if (readsAsIs && writesAsIs && m_context.chains.IsTracking())
    {
        TARN_TRY(m_context.chains.ReplaceAllUses(Result().Register(), source.Register()));
        m_alu.MarkRemoved();
        return ErrorCode::Ok();
    }
    TARN_TRY(CreateReplacement(VEC4_MOV, {source}));
    m_replacement->Destination(0).SetDataType(type);
    return ErrorCode::Ok();
}

} // namespace TARN
