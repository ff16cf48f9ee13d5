/*
 * Adds the half-float, macro-step and fixed-register opcodes to the ALU and replaces several
 * inherited sequences by shorter ones. Initialize gives each new opcode its operand counts, the
 * query methods tell the passes what they may do with it, and EmitNative picks its emitter. What
 * isn't named in a switch falls through to LoomB. The selectors of MAD_MACRO_STEP are kept beside
 * the operands, so they have to be set before the code is emitted.
 */
#include "ir/kinds/alu/alu_instruction_loom_c.h"

#include "ir/kinds/alu/sequences/sequences.h"
#include "ir/lowering/refinement.h"
#include "support/float_formats.h"

namespace TARN
{

using enum IR_OPCODE;
using enum NATIVE_TYPE;

ErrorCode CIRAluInstructionLoomC::Initialize(uint32_t registerCount)
{
    switch (Opcode())
    {
    case ADD_F16X2:
    case MUL_F16X2: return AllocateOperands({.sources = 2, .destinations = 1}, registerCount);
    case MAD_F16X2:
    case MAD_MACRO_STEP: return AllocateOperands({.sources = 3, .destinations = 1}, registerCount);
    case SELECT_CMP: return AllocatePredicable(3, registerCount);
    // Both estimates write a flag besides their result; EmitCodedFunction reads FlagDestination()
    // without a check and relies on this count.
    case DIV_ESTIMATE: return AllocateOperands({.sources = 2, .destinations = 1, .flagDestinations = 1}, registerCount);
    case RSQ_ESTIMATE: return AllocateOperands({.sources = 1, .destinations = 1, .flagDestinations = 1}, registerCount);
    case WRITE_FIXED_REGISTER: return AllocateOperands({.sources = 2}, registerCount);
    default: return CIRAluInstructionLoomB::Initialize(registerCount);
    }
}

bool CIRAluInstructionLoomC::IsMacroStep() const
{
    // The steps of the macro unit that this generation adds.
    return IsAnyOf(Opcode(), MAD_MACRO_STEP, DIV_ESTIMATE, RSQ_ESTIMATE);
}

bool CIRAluInstructionLoomC::HasSideEffects() const
{
    // The fixed register write has no destination operand, so a pass that looks only at results
    // would find nothing that depends on it.
    return Opcode() == WRITE_FIXED_REGISTER || CIRAluInstructionLoomB::HasSideEffects();
}

bool CIRAluInstructionLoomC::IsPlainInstruction() const
{
    return !IsMacroStep() && CIRAluInstructionLoomB::IsPlainInstruction();
}

bool CIRAluInstructionLoomC::AcceptsUniformOperand() const
{
    return !IsMacroStep() && CIRAluInstructionLoomB::AcceptsUniformOperand();
}

bool CIRAluInstructionLoomC::AcceptsScalarSources() const
{
    // On RIQ, a MAD_F32 with an operand selector must keep its sources as vectors; on the other
    // products scalars are always accepted.
    if (Opcode() == MAD_F32)
        return Platform().productFamily != PRODUCT_FAMILY::RIQ || !HasOperandSelector();
    return Opcode() == SELECT_CMP || (!IsMacroStep() && CIRAluInstructionLoomB::AcceptsScalarSources());
}

ErrorCode CIRAluInstructionLoomC::EmitNative(CNativeKernel& kernel) const
{
    constexpr uint32_t addressLanes = 16;
    const CLowering lower(*this, kernel);
    // The inherited plane emitter takes its operands as whole floats, so a plane with a selector
    // on the destination or either source is built from ternary instructions instead.
    if (Opcode() == PLANE && (Destination(0).HasSelector() || Source(0).HasSelector() || Source(1).HasSelector()))
        return EmitPairedTernarySequence(lower, GetCondition());

    switch (Opcode())
    {
    case MUL_WIDE_I32: return EmitTwoResultSequence(lower, D, Platform().productFamily);
    case MUL_WIDE_U32: return EmitTwoResultSequence(lower, UD, Platform().productFamily);
    case MAD_I32: return EmitThreeSourceSequence(lower, D);
    case MAD_U32: return EmitThreeSourceSequence(lower, UD);
    case LANE_SHUFFLE: return EmitIndexedRegisterRead(lower, addressLanes);
    case LANE_SHUFFLE_DOWN: return EmitPerLaneIndexedRegisterRead(lower, addressLanes);
    case ADD_F16X2: return EmitPackedHalfBinary(lower, NATIVE_OPCODE::ADD);
    case MUL_F16X2: return EmitPackedHalfBinary(lower, NATIVE_OPCODE::MULTIPLY);
    case MAD_F16X2: return EmitPackedHalfTernary(lower);
    case MAD_MACRO_STEP: return EmitSelectorTernary(lower);
    case DIV_ESTIMATE: return EmitCodedFunction(lower, MATH_FUNCTION::DIVIDE_SEED);
    case RSQ_ESTIMATE: return EmitCodedFunction(lower, MATH_FUNCTION::SQRT_SEED);
    case WRITE_FIXED_REGISTER: return EmitFixedRegisterWrite(lower);
    default: return CIRAluInstructionLoomB::EmitNative(kernel);
    }
}

ErrorCode CIRAluInstructionLoomC::EmitUnaryConversion(const CLowering& lower) const
{
    // A single move between HF and F does the conversion, with no halves. For a half immediate of
    // 0x3C00, which is 1.0, the bits first become 0x3F800000, and Imm then encodes that float as
    // HF.
    TARN_REQUIRE(lower.IsSimd8Or16());
    TARN_TRY(EmitDestinationMoves(lower.Kernel()));
    const bool widens = Opcode() == F16_TO_F32;
    CNativeOperand source = lower.Source(0, widens ? HF : F);
    // The immediate of this opcode holds the half's own bits, not those of the float that Imm wants.
    if (widens && source.IsImmediate())
        source = Imm(HalfToFloatBits(static_cast<uint16_t>(Source(0).Immediate())), HF);
    return lower.Operation(GetCondition()).Mov(lower.Destination(0, widens ? F : HF), source);
}

ErrorCode CIRAluInstructionLoomC::EmitSelectorTernary(const CLowering& lower) const
{
    // The accumulator selectors go where other operands have their regions, and only negation is
    // carried over as a modifier. Absolute values and saturation are therefore refused rather than
    // dropped.
    TARN_REQUIRE(!IsNoMask() && !Destination(0).IsSaturated());
    CNativeOperand sources[3];
    for (uint32_t index = 0; index < 3; ++index)
    {
        TARN_REQUIRE(!Source(index).IsAbsolute());
        sources[index] = lower.Plain(index, F).Negate(Source(index).IsNegated()).Special(m_selectors.sources[index]);
    }
    return lower.Lanes(8).MadRefine(lower.DestinationBase(0).F().Special(m_selectors.destination), sources[0], sources[1],
                                    sources[2]);
}

ErrorCode CIRAluInstructionLoomC::EmitCodedFunction(const CLowering& lower, MATH_FUNCTION function) const
{
    TARN_REQUIRE(!IsNoMask() && CountImmediateSources() == 0);
    const auto vectors = [&](const SIROperand& source) {
        return WithModifiersOf(lower.Base(source).F(source.Element()), source);
    };
    // RSQ_ESTIMATE has one source, so LastSource() is source 0 again and both operands are the
    // same; for DIV_ESTIMATE it is the divisor, source 1.
    return EmitEstimate(lower.Lanes(8).Flag(FlagDestination().Register()), function, lower.DestinationBase(0).F(),
                        vectors(Source(0)), vectors(LastSource()));
}

} // namespace TARN
