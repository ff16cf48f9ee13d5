#include "ir/kinds/alu/alu_instruction_common.h"

#include "ir/kinds/alu/alu_opcodes.h"
#include "ir/kinds/alu/split_rules.h"
#include "ir/lowering/lowering.h"

namespace TARN
{

using enum IR_OPCODE;
using enum NATIVE_TYPE;

ErrorCode CIRAluInstructionCommon::Initialize(uint32_t registerCount)
{
    if (IsMinMaxOpcode(Opcode()))
        return AllocateOperands({.sources = 2, .destinations = 1}, registerCount);
    switch (Opcode())
    {
    case ROUND_EVEN_F32:
    case CEIL_F32:
    case TRUNC_F32: return AllocatePredicable(1, registerCount);
    case DIV_F32: return AllocatePredicable(2, registerCount);
    case LERP_F32: return AllocatePredicable(3, registerCount);
    default: return CIRAluInstruction::Initialize(registerCount);
    }
}

uint32_t CIRAluInstructionCommon::GetElementSubregister() const
{
    return g_cPixelMaskWord;
}

bool CIRAluInstructionCommon::MustSplitSimd16(const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds) const
{
    if (!IsMinMaxOpcode(Opcode()))
        return CIRAluInstruction::MustSplitSimd16(platform, workarounds);
    const IR_TYPE type = GetSourceDataType(0);
    if (GetDataTypeSizeCode(type) != IR_TYPE_SIZE::BITS32)
        return true;
    const CSplitRules rules(*this, 2, platform, workarounds);
    return rules.Packs() || rules.SpreadsOneRegister() ||
           (type == IR_TYPE::F32 ? rules.WidensWithWorkaround() : rules.WidensRestricted());
}

ErrorCode CIRAluInstructionCommon::EmitNative(CNativeKernel& kernel) const
{
    if (IsMinMaxOpcode(Opcode()))
        return EmitMinMax(kernel, IsMaximumOpcode(Opcode()) ? CONDITIONAL_MODIFIER::GREATER_EQUAL : CONDITIONAL_MODIFIER::LESS);
    switch (Opcode())
    {
    case ROUND_EVEN_F32: return EmitOneSource(kernel, NATIVE_OPCODE::ROUND_NEAREST_EVEN, F);
    case CEIL_F32: return EmitOneSource(kernel, NATIVE_OPCODE::ROUND_UP, F);
    case TRUNC_F32: return EmitOneSource(kernel, NATIVE_OPCODE::ROUND_TO_ZERO, F);
    case DIV_F32: return EmitMathFunction2(kernel, MATH_FUNCTION::DIVIDE, F);
    case LERP_F32: return EmitThreeSourceOperation(kernel, NATIVE_OPCODE::LINEAR_INTERPOLATE);
    default: return CIRAluInstruction::EmitNative(kernel);
    }
}

ErrorCode CIRAluInstructionCommon::EmitMinMax(CNativeKernel& kernel, CONDITIONAL_MODIFIER condition) const
{
    TARN_REQUIRE(IsAnyOf(Width(), 8u, 16u) && !Source(0).IsImmediate());
    const NATIVE_TYPE type = DataTypeToHardwareType(GetSourceDataType(0));
    const CLowering lower(*this, kernel);
    for (const CLowering& piece : lower.Halves(lower.MustSplit()))
    {
        CNativeEmitter emit = piece.Lanes().Saturate(Destination(0).IsSaturated()).Condition(condition);
        if (IsPredicated())
            emit = emit.Predicate(0);
        TARN_TRY(emit.Sel(piece.Destination(Destination(0), type), piece.Source(0, type), piece.Source(Source(1), type)));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRAluInstructionCommon::EmitThreeSourceWord(const CLowering& piece, NATIVE_OPCODE opcode) const
{
    const CNativeEmitter emit = piece.Operation(GetCondition());
    const CNativeOperand result = piece.Destination(0, F);
    // The machine takes the addend first.
    if (opcode == NATIVE_OPCODE::MULTIPLY_ADD)
        return emit.Mad(result, piece.Source(2, F), piece.Source(0, F), piece.Source(1, F));
    return emit.Op(opcode, result, piece.Source(0, F), piece.Source(1, F), piece.Source(2, F));
}

ErrorCode CIRAluInstructionCommon::EmitThreeSourceOperation(CNativeKernel& kernel, NATIVE_OPCODE opcode) const
{
    TARN_REQUIRE(IsAnyOf(Width(), 8u, 16u));
    TARN_TRY(EmitDestinationMoves(kernel));
    const CLowering lower(*this, kernel);
    if (Width() == 8)
        return EmitThreeSourceWord(lower, opcode);

    // The half that runs first must not overwrite what the other has yet to read: a scalar source, which both halves read,
    // or the register of a source that the other half reads. The lower half writes the result's first register and the upper
    // half its second; a packed result lies in one register, which both write, and its first register alone sets the order.
    const uint32_t lowerHalf = Destination(0).Register();
    const auto readsLater = [&](uint32_t written, uint32_t laterHalf) {
        return std::ranges::any_of(Sources(), [&](const SIROperand& source) {
            if (!source.IsPresent() || (source.IsPacked() && !source.IsScalar()))
                return false;
            return source.Register() + (source.IsScalar() ? 0 : laterHalf) == written;
        });
    };
    const bool isUpperFirst = readsLater(lowerHalf, 1);
    // No order serves where each half writes a register that the other still reads. The general and single-block
    // allocators keep the scalar sources of an operation run in halves off its result and start its sources of two registers
    // on even registers, as its result; the pressure-driven allocator keeps neither rule.
    if (isUpperFirst && !Destination(0).IsPacked() && readsLater(lowerHalf + 1, 0))
        return TARN_FAIL("each half of the operation overwrites a register that the other half still reads");
    TARN_TRY(EmitThreeSourceWord(lower.Piece(8, isUpperFirst ? 8 : 0), opcode));
    return EmitThreeSourceWord(lower.Piece(8, isUpperFirst ? 0 : 8), opcode);
}

} // namespace TARN
