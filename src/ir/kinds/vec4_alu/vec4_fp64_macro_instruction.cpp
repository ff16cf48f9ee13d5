/*
 * Expands double-precision divide and square root into an estimate followed by refinement steps,
 * and leaves other opcodes to CIRVec4Alu64Instruction. EmitNative saves the control register once
 * and then runs EmitMacroPass for each part of the execution width. A pass collects its registers,
 * switches to round-to-nearest, and hands the flag from the estimate to the refinement. The last
 * destination is reserved for the saved control register, and the ones before it are the
 * refinement's working registers.
 */
#include "ir/kinds/vec4_alu/vec4_macro_instructions.h"

#include "ir/kinds/vec4_alu/vec4_lowering.h"

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;

// An opcode that isn't a refinement gets DIVIDE too, but EmitNative returns to the base class
// before the variant is read.
CIRVec4Fp64MacroInstruction::CIRVec4Fp64MacroInstruction(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode,
                                                         uint32_t width)
    : CIRVec4Alu64Instruction(pool, platform, opcode, width),
      m_variant(opcode == VEC4_SQRT_MACRO_F64 ? MACRO_VARIANT::SQUARE_ROOT : MACRO_VARIANT::DIVIDE)
{
}

ErrorCode CIRVec4Fp64MacroInstruction::Initialize(uint32_t registerCount)
{
    if (!IsRefinement())
        return CIRVec4Alu64Instruction::Initialize(registerCount);
    // One of these holds the saved control register, which leaves six working registers for the
    // divide macro and five for the others.
    const uint32_t destinations = Opcode() == VEC4_DIV_MACRO_F64 ? 7 : 6;
    return AllocateOperands({.sources = 4, .destinations = destinations, .flagDestinations = 1}, registerCount);
}

bool CIRVec4Fp64MacroInstruction::AcceptsSourceSwizzle(uint32_t source) const
{
    // The macro reads each source from its register and element and ignores the swizzle, so one
    // that matters must not be accepted.
    return !IsRefinement() && CIRVec4Alu64Instruction::AcceptsSourceSwizzle(source);
}

bool CIRVec4Fp64MacroInstruction::AcceptsDestinationWriteMask(uint32_t destination, bool includesDedicated) const
{
    // The refinement writes whole registers, with no mask applied to them.
    return !IsRefinement() && CIRVec4Alu64Instruction::AcceptsDestinationWriteMask(destination, includesDedicated);
}

bool CIRVec4Fp64MacroInstruction::IsDedicatedDestination(uint32_t destination) const
{
    return IsRefinement() ? destination != 0 : CIRVec4Alu64Instruction::IsDedicatedDestination(destination);
}

ErrorCode CIRVec4Fp64MacroInstruction::EmitNative(CNativeKernel& kernel) const
{
    if (!IsRefinement())
        return CIRVec4Alu64Instruction::EmitNative(kernel);
    TARN_REQUIRE(!GetRefinementChain(m_variant).steps.empty() && CountImmediateSources() == 0);
    TARN_REQUIRE((m_variant == MACRO_VARIANT::SQUARE_ROOT) == (Opcode() == VEC4_SQRT_MACRO_F64));
    // The refinement steps can negate a source, but not take its absolute value, which the estimate would then see alone.
    TARN_REQUIRE(std::ranges::none_of(Sources(), &SIROperand::IsAbsolute));

    const CVec4Lowering lower(*this, kernel);
    // Saved before the loop, because each pass changes the rounding mode and a later save could
    // pick up the changed one.
    TARN_TRY(lower.Single().Mov(lower.Base(LastDestination()), Arf(ARCHITECTURE_REGISTER::CONTROL)));
    for (uint32_t pass = 0; pass < CDoublePass::CountFor(*this); ++pass)
        TARN_TRY(EmitMacroPass(lower, pass));
    return ErrorCode::Ok();
}

ErrorCode CIRVec4Fp64MacroInstruction::EmitMacroPass(const CVec4Lowering& lower, uint32_t passIndex) const
{
    const CDoublePass pass(lower, passIndex);
    SRefinementRegisters registers;
    for (uint32_t index = 0; index < GetSourceCount(); ++index)
    {
        // Each pass moves on to its own part of the source. Negation goes along with the operand,
        // so the estimate and the refinement see the same sign.
        const SIROperand& source = Source(index);
        registers.sources[index] =
            pass.Advanced(lower.Register(source.Register(), source.Element())).DF().Negate(source.IsNegated());
    }
    // The bound leaves out the last destination, which must not be used as a working register.
    for (uint32_t index = 0; index + 1 < GetDestinationCount(); ++index)
        registers.destinations[index] = pass.Register(index);
    registers.savedControl = lower.Base(LastDestination());

    const SRefinementChain chain = GetRefinementChain(m_variant);
    const uint32_t flag = FlagDestination().Register();
    const CNativeEmitter lanes = pass.Vectors().Quarter(ChannelGroup());
    TARN_TRY(EmitRoundToNearest(lanes));
    TARN_TRY(
        EmitEstimate(lanes.Flag(flag), chain.estimate, registers.destinations[0], registers.sources[0], registers.sources[1]));
    return EmitRefinement(lanes.Align16(Opcode() == VEC4_DIV_MACRO_F64), flag, chain, registers);
}

} // namespace TARN
