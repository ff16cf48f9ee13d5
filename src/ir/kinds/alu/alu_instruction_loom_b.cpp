/*
 * Decides whether a three-source operation goes out whole or in halves. EmitNative takes only
 * SELECT_CMP itself and leaves the rest to LoomA; MAD_F32 comes back through the virtual
 * EmitThreeSourceOperation. That method asks MustSplitSimd16, then either hands over to the common
 * class or emits a single instruction after the destination moves.
 */
#include "ir/kinds/alu/alu_instruction_loom_b.h"

#include "ir/lowering/lowering.h"

#include <algorithm>

namespace TARN
{

ErrorCode CIRAluInstructionLoomB::EmitNative(CNativeKernel& kernel) const
{
    if (Opcode() != IR_OPCODE::SELECT_CMP)
        return CIRAluInstructionLoomA::EmitNative(kernel);
    TARN_REQUIRE(kernel.GetPlatform().renderCoreFamily >= RENDER_CORE_FAMILY::LOOM_C &&
                 !kernel.Has(WORKAROUND::NO_SELECT_BY_ZERO_COMPARE));
    return EmitThreeSourceOperation(kernel, NATIVE_OPCODE::SELECT_BY_ZERO_COMPARE);
}

ErrorCode CIRAluInstructionLoomB::EmitThreeSourceOperation(CNativeKernel& kernel, NATIVE_OPCODE opcode) const
{
    // MustSplitSimd16 doesn't look at the width, so it is checked here: an instruction of 8 lanes
    // or fewer is never split for these rules.
    const bool isSplit = Opcode() == IR_OPCODE::LERP_F32
                             ? Width() != 8 && kernel.Has(WORKAROUND::SPLIT_SIMD16_THREE_SOURCE)
                             : Width() > 8 && MustSplitSimd16(kernel.GetPlatform(), kernel.GetWorkarounds());
    if (isSplit)
        return CIRAluInstructionCommon::EmitThreeSourceOperation(kernel, opcode);
    TARN_TRY(EmitDestinationMoves(kernel));
    return EmitThreeSourceWord(CLowering(*this, kernel), opcode);
}

bool CIRAluInstructionLoomB::MustSplitSimd16(const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds) const
{
    // This generation runs a three-source operation at once, unless the workaround asks for halves; only these two also
    // split for mixed views.
    if (Opcode() == IR_OPCODE::LERP_F32)
        return workarounds.Has(WORKAROUND::SPLIT_SIMD16_THREE_SOURCE);
    if (!IsAnyOf(Opcode(), IR_OPCODE::MAD_F32, IR_OPCODE::SELECT_CMP))
        return CIRAluInstructionLoomA::MustSplitSimd16(platform, workarounds);
    if (workarounds.Has(WORKAROUND::SPLIT_SIMD16_THREE_SOURCE))
        return true;
    const SIROperand& result = Destination(0);
    const bool isMixed =
        std::ranges::any_of(Sources(), [&](const SIROperand& source) { return source.Selector() != result.Selector(); });
    // A packed result with any source in another view splits unconditionally; a whole-lane result
    // with, say, one half source splits only under the workaround.
    return isMixed && (result.IsPacked() || (!result.HasSelector() && workarounds.Has(WORKAROUND::SPLIT_SIMD16_MIXED_WIDTH)));
}

} // namespace TARN
