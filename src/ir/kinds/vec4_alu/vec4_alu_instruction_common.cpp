/*
 * Handles the vec4 operations whose lowering the generations share, and passes the rest to the
 * base class. Initialize and EmitNative sort opcodes in parallel, so an opcode given a special
 * layout in the first needs a matching branch in the second. Math goes to the virtual EmitMath,
 * which a generation's class supplies.
 */
#include "ir/kinds/vec4_alu/vec4_alu_instruction_common.h"

#include "ir/kinds/vec4_alu/vec4_lowering.h"

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;
using enum NATIVE_TYPE;

ErrorCode CIRVec4AluInstructionCommon::Initialize(uint32_t registerCount)
{
    // The inverse trigonometric functions expand into a rational form.
    if (IsAnyOf(Opcode(), VEC4_ACOS_F32, VEC4_ASIN_F32, VEC4_ATAN_F32))
    {
        // Destination 1 is a block of temporaries.
        TARN_TRY(AllocateOperands({.sources = 1, .flagSources = IsPredicated(), .destinations = 2, .flagDestinations = 1}, 1));
        // The block is one operand of several registers: seven for the arc tangent, eight for the
        // arc sine and cosine.
        Destination(1).SetRegisterCount(Opcode() == VEC4_ATAN_F32 ? 7 : 8);
        return ErrorCode::Ok();
    }
    if (IsVec4RoundingOpcode(Opcode()) || Opcode() == VEC4_LERP_F32)
        return AllocatePredicable(1);
    // Minimum and maximum get no flag slot, because EmitMinMax chooses by a condition on the
    // select itself.
    return IsVec4MinMaxOpcode(Opcode()) ? AllocateUnpredicable(1) : CIRVec4AluInstruction::Initialize(registerCount);
}

bool CIRVec4AluInstructionCommon::AcceptsScalarSources() const
{
    const auto readsOneChannel = [](const SIROperand& source) { return SShaderSwizzle{source.Swizzle()}.IsReplicate(); };
    // One source that repeats a single channel, such as x, x, x, x, is enough for a multiply-add
    // to qualify.
    if (Opcode() == VEC4_MAD_F32)
        return std::ranges::any_of(Sources(), readsOneChannel);
    return !UsesMathUnit() && Opcode() != VEC4_LERP_F32;
}

bool CIRVec4AluInstructionCommon::AllowsWriteMaskReduction(uint32_t destination, bool includesDedicated) const
{
    return !UsesMathUnit() && AcceptsDestinationWriteMask(destination, includesDedicated);
}

bool CIRVec4AluInstructionCommon::IsDedicatedDestination(uint32_t destination) const
{
    // Destination 2 exists only at width 4, where AllocateTwoResults adds the scratch pair.
    return IsVec4WideMultiplyOpcode(Opcode()) && destination == 2 && NeedsHalfScratch();
}

ErrorCode CIRVec4AluInstructionCommon::EmitNative(CNativeKernel& kernel) const
{
    const CVec4Lowering lower(*this, kernel);
    // The math unit is asked about first, so the tests below see only opcodes that don't use it.
    if (UsesMathUnit())
        return EmitMath(lower);
    if (IsVec4RoundingOpcode(Opcode()))
        return EmitNativeOperation(lower);
    if (IsVec4MinMaxOpcode(Opcode()))
        return EmitMinMax(lower);
    switch (Opcode())
    {
    case VEC4_ACOS_F32:
    case VEC4_ASIN_F32:
    case VEC4_ATAN_F32: return EmitInverseTrigonometry(lower);
    case VEC4_MAD_F32:
    case VEC4_LERP_F32: return EmitThreeSource(lower);
    default: return CIRVec4AluInstruction::EmitNative(kernel);
    }
}

ErrorCode CIRVec4AluInstructionCommon::EmitThreeSource(const CVec4Lowering& lower) const
{
    const CNativeOperand result = lower.Vec4Destination(0, F);
    const CNativeOperand first = lower.TernaryInput(0, F), second = lower.TernaryInput(1, F), third = lower.TernaryInput(2, F);
    TARN_TRY(lower.CopyOldValuesBefore());
    // The multiply-add computes first * second + third but its native form wants the addend in
    // front, whereas the interpolation keeps the IR's order.
    TARN_TRY(Opcode() == VEC4_MAD_F32 ? lower.Result().Mad(result, third, first, second)
                                      : lower.Result().Lerp(result, first, second, third));
    return lower.CopyOldValuesAfter();
}

ErrorCode CIRVec4AluInstructionCommon::EmitMinMax(const CVec4Lowering& lower) const
{
    const NATIVE_TYPE type = ResultType();
    // On equal inputs the maximum takes source 0, since 3 >= 3 holds, and the minimum takes source
    // 1, since 3 < 3 doesn't.
    const auto takesFirstIf = HasOpcodeTrait(Opcode(), IR_KIND::VEC4_ALU, SIROpcodeRow::MAXIMUM)
                                  ? CONDITIONAL_MODIFIER::GREATER_EQUAL
                                  : CONDITIONAL_MODIFIER::LESS;
    TARN_REQUIRE(lower.HasEncodableSources());
    TARN_TRY(lower.CopyOldValuesBefore());
    // The write stands between the two copy steps, which deal with old destination values and so
    // can't change places with it.
    TARN_TRY(
        lower.Result().Condition(takesFirstIf).Sel(lower.Vec4Destination(0, type), lower.Input(0, type), lower.Input(1, type)));
    return lower.CopyOldValuesAfter();
}

} // namespace TARN
