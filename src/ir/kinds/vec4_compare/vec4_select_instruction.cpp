/*
 * Makes, folds and lowers the vec4 comparisons that set a flag and may also write their outcome to
 * a destination. Folding works on the instruction in place and may change the opcode, the source
 * order and the condition. The lowering derives the native opcode, the type and the modifier from
 * these, so they have to change together. When it runs, the old flag value goes in first and the
 * comparison then writes its own channels over it.
 */
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"

#include "il/comparison.h"
#include "ir/factory.h"
#include "ir/kinds/data_movement/register_moves.h"
#include "ir/kinds/vec4_alu/folding/vec4_constant.h"
#include "ir/kinds/vec4_alu/vec4_lowering.h"
#include "ir/lowering/raw_moves.h"
#include "ir/opcode_table.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

} // namespace

ErrorCode CreateVec4SelectInstruction(CRefPtr<CIRVec4SelectInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                      const PLATFORM_STR& platform, uint32_t width, bool writesDestination)
{
    return Initialized(
        made, SEveryGeneration<CIRVec4SelectInstruction>::New(pool, platform, platform, opcode, width, writesDestination));
}

ErrorCode CIRVec4SelectInstruction::Initialize()
{
    TARN_REQUIRE(HasOpcodeTrait(Opcode(), SIROpcodeRow::VEC4_COMPARISON_32));
    // The bool turns into a count of 0 or 1 destinations, and the lowering later tells the two
    // forms apart by that count.
    return AllocateOperands({.sources = 2, .destinations = m_writesDestination, .flagDestinations = 1}, 1);
}

bool CIRVec4SelectInstruction::HasSameAttributes(const CIRInstruction& other) const
{
    // The kind has to match before the cast. The opcode isn't compared here.
    return other.Kind() == Kind() && static_cast<const CIRVec4SelectInstruction&>(other).m_condition == m_condition;
}

bool CIRVec4SelectInstruction::AcceptsSourceModifiers(const SHardwareWorkarounds&) const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::VEC4_COMPARISON_32) && Opcode() != VEC4_CMP_U32;
}

bool CIRVec4SelectInstruction::AcceptsDestinationWriteMask(uint32_t destination, bool includesDedicated) const
{
    return includesDedicated || !QueryDestination(destination);
}

// One write mask serves the flag and the result.
bool CIRVec4SelectInstruction::AllowsWriteMaskReduction(uint32_t destination, bool includesDedicated) const
{
    // Dropping a channel from the result would also drop its flag bit, so a comparison with a
    // result refuses.
    return GetDestinationCount() != 1 && AcceptsDestinationWriteMask(destination, includesDedicated);
}

IR_TYPE CIRVec4SelectInstruction::GetSourceDataType(uint32_t) const
{
    switch (Opcode())
    {
    // Untyped here because the last source holds packed floats; EmitNative compares as F all the
    // same.
    case VEC4_CMP_PACKED_IMM_F32: return IR_TYPE::UNTYPED;
    case VEC4_CMP_I32: return IR_TYPE::I32;
    case VEC4_CMP_U32: return IR_TYPE::U32;
    case VEC4_CMP_F64: return IR_TYPE::F64;
    default: return IR_TYPE::F32;
    }
}

bool CIRVec4SelectInstruction::IsCommutative() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::VEC4_COMPARISON_32) && Opcode() != VEC4_CMP_NAN_F32;
}

// The channels that are not compared keep the value of the tied flag.
ErrorCode CIRVec4SelectInstruction::EmitIncomingFlagCopy(const CVec4Lowering& lower) const
{
    if (GetTiedFlagSourceCount() == 0)
        return ErrorCode::Ok();
    // The tied flags come last among the flag sources: with two sources of which one is tied, the
    // index is 1.
    const uint32_t incoming = GetFlagSourceCount() - GetTiedFlagSourceCount();
    if (!FlagSource().IsPresent() || FlagSource(incoming).Register() == FlagDestination().Register())
        return ErrorCode::Ok();
    // Without a mask no waiting lane needs protection, so one scalar move can take the whole flag.
    if (IsNoMask())
        return lower.Single().Mov(lower.FlagDestination(), lower.FlagSource(incoming).Scalar());
    // One move of the whole flag would also write the bits of lanes that wait in another arm, which may keep another
    // value in this flag register.
    return EmitLaneFlagCopy(lower, FlagSource(incoming).Register(), FlagDestination().Register());
}

ErrorCode CIRVec4SelectInstruction::EmitNative(CNativeKernel& kernel) const
{
    const CVec4Lowering lower(*this, kernel);
    TARN_REQUIRE(HasOpcodeTrait(Opcode(), SIROpcodeRow::VEC4_COMPARISON_32) && lower.HasEncodableSources());
    const NATIVE_OPCODE opcode = Opcode() == VEC4_CMP_NAN_F32 ? NATIVE_OPCODE::COMPARE_NAN_AWARE : NATIVE_OPCODE::COMPARE;
    const NATIVE_TYPE type = Opcode() == VEC4_CMP_PACKED_IMM_F32 ? NATIVE_TYPE::F : DataTypeToHardwareType(GetSourceDataType(0));
    const CONDITIONAL_MODIFIER condition = MapConditionCode(m_condition);
    const SIROperand& flag = FlagDestination();

    const bool hasResult = GetDestinationCount() == 1;
    const CNativeEmitter emit = hasResult ? lower.Vectors().Condition(condition, flag.Register())
                                          : CompareIntoFlag(lower.Vectors(), condition, flag.Register());
    // Without a result the null register still carries the flag's write mask, which limits the
    // channels that the comparison sets.
    const CNativeOperand result = hasResult ? lower.Vec4Destination(0, type) : Null().As(type).Mask(flag.WriteMask());
    // This has to precede the comparison, or the copy would overwrite the bits just computed.
    TARN_TRY(EmitIncomingFlagCopy(lower));
    TARN_TRY(emit.Op(opcode, result, lower.Input(0, type), lower.Input(1, type)));
    return EmitTiedSourceCopy(kernel, 0);
}

ErrorCode CIRVec4SelectInstruction::PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context)
{
    replacement.Reset();
    const uint32_t mask = FlagDestination().WriteMask();
    // Only the 32-bit comparisons of this class are folded so.
    if (mask == 0 || !IsAnyOf(Opcode(), VEC4_CMP_F32, VEC4_CMP_I32, VEC4_CMP_U32) || GetTiedSourceCount() != 0)
        return ErrorCode::Ok();

    const std::optional<SVec4Constant> left = ReadVec4Constant(*this, 0, mask, context.constants);
    const std::optional<SVec4Constant> right = ReadVec4Constant(*this, 1, mask, context.constants);
    const bool hasMirrorImage = m_condition != IL_COMPARISON::RESERVED_7;
    // Goes on only with exactly one constant source. A constant on the left must move to the
    // right, since source 0 can't be encoded as an immediate, and that takes a condition with a
    // mirror image.
    if (left.has_value() == right.has_value() || (left && !hasMirrorImage))
        return ErrorCode::Ok();

    const SVec4Constant& constant = left ? *left : *right;
    // Only the channels in the mask count. If they all hold 1.0, a plain immediate does; if they
    // differ, as in 1.0 and 2.0, a float comparison can still try the packed form, and its opcode
    // changes only once packing has succeeded.
    std::optional<uint32_t> immediate = constant.Uniform();
    if (!immediate && Opcode() == VEC4_CMP_F32)
    {
        immediate = constant.Packed();
        if (immediate)
            SetOpcode(VEC4_CMP_PACKED_IMM_F32);
    }
    if (!immediate)
        return ErrorCode::Ok();

    // With a constant on the left, 5 < x first gets its immediate in source 0, then becomes x > 5
    // by the swap and the mirrored condition.
    ReplaceSourceWithImmediate(left ? 0 : 1, *immediate, &context.chains);
    if (left)
    {
        SwapSources(0, 1);
        m_condition = SwapConditionOperands(m_condition);
    }
    return ErrorCode::Ok();
}

} // namespace TARN
