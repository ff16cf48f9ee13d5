// The double-precision operations that the hardware lacks, built from those that it has and from integer work on the two
// words of each double. A register holds two doubles, in xy and in zw, low word first. Compares leave their two flags in x and y,
// and so do the steps here that compute one word for each double.
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

#include <array>

namespace TARN
{
namespace
{

using enum IL_OPCODE;
using IL::Imm;

// The high word of a double.
constexpr uint32_t g_cSignBit = 0x80000000;
constexpr uint32_t g_cExponentMask = 0x7FF00000;
constexpr uint32_t g_cFractionMask = 0x000FFFFF;
constexpr uint32_t g_cQuietNaN = 0x7FF80000;
constexpr int32_t g_cExponentBits = 11;
constexpr int32_t g_cExponentShift = 20;

constexpr int32_t g_cWordBits = 32;
constexpr int32_t g_cFractionBits = 52;
constexpr int32_t g_cExponentBias = 1023;
constexpr int32_t g_cLowestNormalExponent = -1022;

constexpr uint32_t g_cScratchCount = 12;

/// Where one of the two doubles of a register lies.
struct SLane
{
    SHADER_CHANNEL flag;
    SHADER_CHANNEL low;
    SHADER_CHANNEL high;
};
constexpr SLane g_cLanes[] = {{SHADER_CHANNEL::X, SHADER_CHANNEL::X, SHADER_CHANNEL::Y},
                              {SHADER_CHANNEL::Y, SHADER_CHANNEL::Z, SHADER_CHANNEL::W}};

CILOperand Double(double value)
{
    const auto [low, high] = std::bit_cast<std::array<uint32_t, 2>>(value);
    return Imm(low, high, low, high);
}

/// As a destination x and y, as a source xyyy.
CILOperand PerLane(const CILOperand& operand)
{
    return operand.Swizzled("xyyy").XY();
}

CILOperand HighWords(const CILOperand& operand)
{
    return operand.Swizzled("ywww");
}

CILOperation Comparing(IL_OPCODE opcode, IL_COMPARISON comparison)
{
    return IL::Op(opcode).Compare(comparison);
}

CILOperation SelectIfZero()
{
    return IL::Op(SELECT).Test(IL_ZERO_TEST::ZERO);
}

CILOperand DoubleSource(const CShaderInstruction& instruction)
{
    const CILOperand source = IL::SourceOf(instruction, 0);
    return source.IsImmediate() ? source.WithNumber(g_cChannelCount) : source;
}

CILOperand Magnitude(const CILOperand& source)
{
    const uint32_t* words = source.AsSource().immediate;
    return source.IsImmediate() ? Imm(words[0], words[1] & ~g_cSignBit, words[2], words[3] & ~g_cSignBit) : source.Absolute();
}

/// The temporaries that all expansions of a shader share.
struct CDoubleScratchRegisters
{
    explicit CDoubleScratchRegisters(CShader& shader)
    {
        for (CILOperand& temporary : temporaries)
            temporary = IL::Temp(DeclareFreshTemporary(shader));
    }

    const CILOperand& operator[](uint32_t index) const { return temporaries[index]; }

    CILOperand temporaries[g_cScratchCount];
};

/// Square root and reciprocal square root. The input is split into a mantissa in [0.5, 2) and an even exponent; the root of the
/// mantissa is refined from a single-precision estimate, and half the exponent is put back.
class CDoubleRoot
{
public:
    CDoubleRoot(CILEmitter& emit, const CDoubleScratchRegisters& scratch, bool isReciprocal)
        : m_emit(emit), m_scratch(scratch), m_isReciprocal(isReciprocal)
    {
    }

    void Expand(const CILOperand& destination, const CILOperand& source)
    {
        m_emit(MOV_F64, m_input, source);
        Split();
        Refine();
        RestoreExponent();
        PatchNegatives();
        PatchZeros();
        PatchInfinitiesAndNaNs();
        m_emit(MOV_F64, destination, m_result);
    }

private:
    void Split()
    {
        const CILOperand &work = m_scratch[0], &scale = m_scratch[3], &isDenormal = m_scratch[5], &scaled = m_scratch[6];
        const CILOperand &lowestNormal = m_scratch[7], &exponent = m_scratch[7], &scaleExponent = m_scratch[10];

        m_emit(MOV_F64, scaled, m_input);
        m_emit(MOV_F64, scaleExponent, Double(0));
        m_emit(MOV_F64, lowestNormal, Double(0x1p-1022));
        m_emit(MOV_F64, scale, Double(0x1p52));
        m_emit(Comparing(CMP_F64, IL_COMPARISON::GREATER), isDenormal.XY(), lowestNormal, m_input);
        m_emit.If(isDenormal.X());
        m_emit(MUL_F64, scaled.XY(), m_input, scale);
        m_emit.EndIf();
        m_emit.If(isDenormal.Y());
        m_emit(MUL_F64, scaled.ZW(), m_input.Swizzled("zwzw"), scale);
        m_emit.EndIf();
        m_emit(SelectIfZero(), scaleExponent.XY(), PerLane(isDenormal), Imm(0), Imm(-g_cFractionBits));

        m_emit(BITFIELD_EXTRACT_U32, exponent, Imm(g_cExponentBits), Imm(g_cExponentShift), HighWords(scaled));
        m_emit(ADD_I32, exponent, PerLane(exponent), Imm(-g_cExponentBias));
        m_emit.Mov(work, Imm(UINT32_MAX, g_cFractionMask, UINT32_MAX, g_cFractionMask));
        m_emit(AND, m_mantissa, work, scaled);

        // An odd exponent is rounded up, and the mantissa halved for it.
        const CILOperand isOdd = PerLane(work);
        m_emit(AND, isOdd, PerLane(exponent), Imm(1));
        m_emit(ADD_I32, m_exponent, PerLane(exponent), isOdd);
        m_emit(ADD_I32, PerLane(work), isOdd.Negated(), Imm(g_cExponentBias));
        m_emit(SHL_I32, PerLane(work), PerLane(work), Imm(g_cExponentShift));
        for (const SLane& lane : g_cLanes)
            m_emit(OR, m_mantissa.Channel(lane.high), m_mantissa.Channel(lane.high), work.Channel(lane.flag));
        m_emit(ADD_I32, m_exponent, m_exponent, PerLane(scaleExponent));
    }

    void Refine()
    {
        const CILOperand &estimate = m_scratch[0], &error = m_scratch[0], &root = m_scratch[2], &halfReciprocal = m_scratch[5];
        const CILOperand &correction = m_scratch[6], &rootCorrection = m_scratch[7];

        m_emit(F64_TO_F32, estimate.XY(), m_mantissa);
        m_emit(RSQ_F32, halfReciprocal.XY(), PerLane(estimate));
        m_emit(F32_TO_F64, estimate, halfReciprocal);
        m_emit(MUL_F64, halfReciprocal, estimate, Double(0.5));
        m_emit(MUL_F64, root, estimate, m_mantissa);
        m_emit(MAD_F64, error, halfReciprocal, root.Negated(), Double(0.5));
        m_emit(MAD_F64, m_result, error, Double(1.5), Double(1.0));
        if (m_isReciprocal)
        {
            m_emit(MUL_F64, correction, error, halfReciprocal);
            m_emit(MAD_F64, halfReciprocal, m_result, correction, halfReciprocal);
            m_emit(MUL_F64, m_result, halfReciprocal, Double(2.0));
            return;
        }

        // The reciprocal only scales the last, tiny correction, so the root serves well enough as its factor.
        m_emit(MUL_F64, rootCorrection, error, root);
        m_emit(MUL_F64, correction, error, halfReciprocal);
        m_emit(MAD_F64, m_result, m_result, rootCorrection, root);
        m_emit(MAD_F64, halfReciprocal, m_result, correction, halfReciprocal);
        m_emit(MAD_F64, correction, m_result.Negated(), m_result, m_mantissa);
        m_emit(MAD_F64, m_result, correction, halfReciprocal, m_result);
    }

    void RestoreExponent()
    {
        m_emit(SHL_I32, m_exponent, m_exponent, Imm(g_cExponentShift - 1));
        m_emit(NEG_I32, m_exponent, m_exponent);
        m_emit(AND, m_exponent, m_exponent, Imm(g_cSignBit | g_cExponentMask));
        for (const SLane& lane : g_cLanes)
            m_emit(ADD_I32, m_result.Channel(lane.high), m_result.Channel(lane.high),
                   m_exponent.Channel(lane.flag).Negated(!m_isReciprocal));
    }

    /// Gives the result the high word `ifZero` when the input has no bit under `highMask` or in its low word, else `otherwise`.
    void PatchLane(const SLane& lane, uint32_t highMask, const CILOperand& anyBit, uint32_t ifZero, uint32_t otherwise)
    {
        m_emit(AND, m_result.Channel(lane.low), m_input.Channel(lane.high), Imm(highMask));
        m_emit(OR, anyBit, m_result.Channel(lane.low), m_input.Channel(lane.low));
        m_emit(SelectIfZero(), m_result.Channel(lane.high), anyBit, Imm(ifZero), Imm(otherwise));
    }

    void PatchNegatives()
    {
        m_emit(AND, m_test.XY(), HighWords(m_input), Imm(g_cSignBit));
        for (const SLane& lane : g_cLanes)
        {
            m_emit.If(m_test.Channel(lane.flag));
            PatchLane(lane, ~g_cSignBit, m_scratch[5].X(), g_cSignBit | (m_isReciprocal ? g_cExponentMask : 0),
                      g_cSignBit | g_cQuietNaN);
            m_emit.EndIf();
        }
    }

    void PatchZeros()
    {
        m_emit(OR, m_test.XY(), m_input.Swizzled("xzzz"), HighWords(m_input));
        for (const SLane& lane : g_cLanes)
        {
            m_emit.If(m_test.Channel(lane.flag), IL_ZERO_TEST::ZERO);
            m_emit.Mov(m_result.Channel(lane.low), Imm(0));
            m_emit.Mov(m_result.Channel(lane.high), Imm(m_isReciprocal ? g_cExponentMask : 0));
            m_emit.EndIf();
        }
    }

    void PatchInfinitiesAndNaNs()
    {
        m_emit(AND, m_test.XY(), HighWords(m_input), Imm(g_cSignBit | g_cExponentMask));
        for (const SLane& lane : g_cLanes)
        {
            m_emit(Comparing(IF_CMP_I32, IL_COMPARISON::EQUAL), m_test.Channel(lane.flag), Imm(g_cExponentMask));
            PatchLane(lane, g_cFractionMask, m_scratch[5].Channel(lane.low), m_isReciprocal ? 0 : g_cExponentMask, g_cQuietNaN);
            m_emit.EndIf();
        }
    }

    CILEmitter& m_emit;
    const CDoubleScratchRegisters& m_scratch;
    const bool m_isReciprocal;
    const CILOperand m_exponent = PerLane(m_scratch[1]);
    const CILOperand m_result = m_scratch[4];
    const CILOperand m_mantissa = m_scratch[8];
    const CILOperand m_test = m_scratch[9];
    const CILOperand m_input = m_scratch[11];
};

/// The four roundings. Each starts by masking off the fraction bits, whose number the exponent gives.
class CDoubleRounding
{
public:
    CDoubleRounding(CILEmitter& emit, const CDoubleScratchRegisters& scratch, bool flushesDenormals)
        : m_emit(emit), m_scratch(scratch), m_flushesDenormals(flushesDenormals)
    {
    }

    void Expand(IL_OPCODE opcode, const CILOperand& destination, const CILOperand& source)
    {
        if (opcode == ROUND_EVEN_F64)
            return RoundToEven(destination, source);

        m_emit(MOV_F64, m_value, source);
        // Only a double-precision move can saturate.
        if (opcode == TRUNC_F64 && !destination.AsDestination().token.saturate)
            return Truncate(destination);
        Truncate(m_integer);
        if (opcode != TRUNC_F64)
            StepOutwards(/*roundsDown=*/opcode == FLOOR_F64);
        m_emit(MOV_F64, destination, m_integer);
    }

private:
    void Truncate(const CILOperand& destination)
    {
        const CILOperand &ones = m_scratch[5], &mask = m_scratch[6];
        m_emit(BITFIELD_EXTRACT_U32, m_exponent, Imm(g_cExponentBits), Imm(g_cExponentShift), m_value);
        m_emit(ADD_I32, m_exponent, m_exponent.Swizzled("yyww"), Imm(-g_cExponentBias));
        m_emit(ADD_I32, m_fractionBits, Imm(g_cFractionBits, g_cExponentShift, g_cFractionBits, g_cExponentShift),
               m_exponent.Negated());
        m_emit(MIN_I32, m_fractionBits, m_fractionBits, Imm(g_cWordBits, g_cExponentShift, g_cWordBits, g_cExponentShift));
        m_emit(MAX_I32, m_fractionBits, m_fractionBits, Imm(0));

        m_emit.Mov(ones, Imm(UINT32_MAX));
        m_emit(SHL_I32, mask, ones, m_fractionBits);
        m_emit(Comparing(SELECT_CMP_I32, IL_COMPARISON::EQUAL), mask, m_fractionBits, Imm(g_cWordBits), Imm(0), mask);
        m_emit.Mov(m_signMask, Imm(0u, g_cSignBit, 0u, g_cSignBit));
        m_emit(Comparing(SELECT_CMP_I32, IL_COMPARISON::LESS), mask, m_exponent, Imm(0), m_signMask, mask);
        m_emit(AND, destination, m_value, mask);
    }

    /// Turns each double of `words` into a flag that says whether any of its bits is set.
    void JoinWords(const CILOperand& words)
    {
        for (const SLane& lane : g_cLanes)
            m_emit(OR, words.Channel(lane.flag), words.Channel(lane.low), words.Channel(lane.high));
    }

    /// Truncation went the wrong way for values of one sign that had a fraction.
    void StepOutwards(bool roundsDown)
    {
        const CILOperand &sign = m_scratch[4], &fraction = m_scratch[5], &step = m_scratch[7];
        // No step is a negative zero: added to a zero it keeps that zero's sign, so that the ceiling of -0.5 and the
        // floor of -0 are -0.
        const CILOperand noStep = Double(-0.0);
        m_emit(ADD_F64, fraction, m_value, m_integer.Negated());
        m_emit(AND, sign, m_value, m_signMask);
        m_emit(Comparing(SELECT_CMP_I32, roundsDown ? IL_COMPARISON::NOT_EQUAL : IL_COMPARISON::EQUAL), step,
               sign.Swizzled("yyww"), Imm(0), Double(roundsDown ? -1.0 : 1.0), noStep);
        JoinWords(fraction);
        m_emit(SELECT_F64, step, fraction, step, noStep);
        if (m_flushesDenormals)
            m_emit(Comparing(SELECT_CMP_I32, IL_COMPARISON::LESS), step, m_exponent, Imm(g_cLowestNormalExponent), noStep, step);
        m_emit(ADD_F64, m_integer, m_integer, step);
    }

    /// Rounds the magnitude half up, and takes one off again where that broke a tie towards an odd number.
    void RoundToEven(const CILOperand& destination, const CILOperand& source)
    {
        const CILOperand &magnitude = m_scratch[1], &half = m_scratch[2], &rounded = m_scratch[3], &sign = m_scratch[5];
        const CILOperand &lowered = m_scratch[8], &isOdd = m_scratch[9], &isTie = m_scratch[10], &input = m_scratch[11];

        m_emit(MOV_F64, input, source);
        m_emit(MOV_F64, magnitude, Magnitude(source));
        // From here on all doubles are integers, and adding a half could only round them to a neighbour.
        m_emit(Comparing(CMP_F64, IL_COMPARISON::LESS), half.XY(), magnitude, Double(0x1p52));
        m_emit(SELECT_F64, half, half, Double(0.5), Double(0));
        m_emit(ADD_F64, m_value, magnitude, half);
        Truncate(rounded);
        m_emit(ADD_F64, isTie, rounded, magnitude.Negated());
        m_emit(Comparing(CMP_F64, IL_COMPARISON::EQUAL), isTie.XY(), isTie, Double(0.5));

        // Adding 2^52 moves the units into the lowest bit.
        m_emit(ADD_F64, isOdd, rounded, Double(0x1p52));
        m_emit(AND, isOdd.XY(), isOdd.Swizzled("xzzz"), Imm(1));
        m_emit(AND, isTie.XY(), PerLane(isTie), PerLane(isOdd));
        m_emit(ADD_F64, lowered, rounded, Double(-1.0));
        m_emit(SELECT_F64, rounded, isTie, lowered, rounded);
        m_emit(AND, sign, input, m_signMask);
        m_emit(OR, rounded, rounded, sign);
        m_emit(MOV_F64, destination, rounded);
    }

    CILEmitter& m_emit;
    const CDoubleScratchRegisters& m_scratch;
    const bool m_flushesDenormals;
    const CILOperand m_value = m_scratch[0];
    const CILOperand m_fractionBits = m_scratch[4]; ///< How many each word has.
    const CILOperand m_integer = m_scratch[6];
    const CILOperand m_signMask = m_scratch[7];
    const CILOperand m_exponent = m_scratch[8];
};

void ExpandDoubleSign(CILEmitter& emit, const CDoubleScratchRegisters& scratch, const CILOperand& destination,
                      const CILOperand& source)
{
    const CILOperand &flags = scratch[0], &ifNotNegative = scratch[1];
    emit(Comparing(CMP_F64, IL_COMPARISON::GREATER), flags.XY(), source, Double(0));
    emit(SELECT_F64, ifNotNegative, flags, Double(1.0), Double(0));
    // A select cannot saturate, and saturation would take -1 back to 0.
    if (destination.AsDestination().token.saturate)
        return emit(MOV_F64, destination, ifNotNegative);
    emit(Comparing(CMP_F64, IL_COMPARISON::LESS), flags.XY(), source, Double(0));
    emit(SELECT_F64, destination, flags, Double(-1.0), ifNotNegative);
}

void ExpandInstruction(CShader& shader, const CDoubleScratchRegisters& scratch, const CShaderInstruction& instruction,
                       CILEmitter& emit)
{
    const IL_OPCODE opcode = instruction.GetOpcode();
    const bool isKept =
        opcode < CLAMP_F64 || (opcode > TRUNC_F64 && opcode != SIGN_F64) || (opcode == SQRT_F64 && shader.KeepsSqrtF64());
    if (isKept)
        return emit.Copy(instruction);

    const CILOperand destination = IL::DestinationOf(instruction);
    const CILOperand source = DoubleSource(instruction);
    CDoubleRounding rounding(emit, scratch,
                             shader.GetFloatDenormMode(TARN_FLOAT_PRECISION::DOUBLE) == TARN_FLOAT_DENORM_MODE::FLUSH_TO_ZERO);
    switch (opcode)
    {
    case CLAMP_F64:
        emit(MAX_F64, scratch[0], source, IL::SourceOf(instruction, 1));
        return emit(MIN_F64, destination, scratch[0], IL::SourceOf(instruction, 2));
    case FRACT_F64:
        rounding.Expand(FLOOR_F64, scratch[0], source);
        return emit(ADD_F64, destination, source, scratch[0].Negated());
    case SQRT_F64:
    case RSQ_F64:
        shader.GetProgramData().hasExpandedCode = true;
        return CDoubleRoot(emit, scratch, /*isReciprocal=*/opcode == RSQ_F64).Expand(destination, source);
    case SIGN_F64: return ExpandDoubleSign(emit, scratch, destination, source);
    default: return rounding.Expand(opcode, destination, source);
    }
}

} // namespace

ErrorCode ExpandDoublePrecisionOpcodes(CShader& shader)
{
    const CDoubleScratchRegisters scratch(shader);
    return RewriteMainList(shader, [&](SRewrite& rewrite) {
        rewrite.installsAlways = true;
        for (const CShaderInstruction* instruction : rewrite.input.Instructions())
        {
            rewrite.SetOrigin(*instruction);
            ExpandInstruction(shader, scratch, *instruction, rewrite.emit);
        }
        return ErrorCode::Ok();
    });
}

} // namespace TARN
