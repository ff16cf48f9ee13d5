// The LoomA vec4 64-bit quotient and reciprocal, which no instruction of the generation computes: the operands are split
// into mantissas and exponents, a 32-bit reciprocal estimate is refined by fused multiply-adds, the exponent of the
// result is rebuilt with its overflow and denormal ranges, a quotient that lands exactly half-way in the denormal range
// is rounded again under the rounding mode its remainder asks for, and zeros, infinities and NaNs are patched in last.
#include "support/float_formats.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"
#include "translate/vec4/vec4_handler_scope.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cScratchValues = 20;
/// The top three mantissa bits of a low half, which the estimate keeps.
constexpr uint32_t g_cEstimateBits = 0xE0000000;
/// Discarded bits of exactly one half.
constexpr uint32_t g_cHalf = 0x80000000;
/// The bias less one, for a result in the denormal range.
constexpr uint32_t g_cDenormalBias = 0x3FE;
constexpr uint32_t g_cWordBits = 32;
constexpr uint32_t g_cDenormalShift = 63;

constexpr SShaderSwizzle g_cIdentity{g_cIdentitySwizzle};
constexpr SShaderSwizzle g_cPairsSwapped{0x4E};
/// The high halves of both pairs into x and y, and their low halves.
constexpr SShaderSwizzle g_cHighHalves{0xFD};
constexpr SShaderSwizzle g_cLowHalves{0xA8};

/// The emission of one quotient or reciprocal: its registers, masks and the token forms of its operands.
class CDoubleDivision
{
public:
    CDoubleDivision(CVec4TranslatorLoomA& translator, CVec4HandlerScope& scope, CIRInstructionList& block)
        : m_translator(translator), m_scope(scope), m_block(block)
    {
        const uint32_t mask = scope.MaskBits();
        m_low = mask & 0x5;
        m_high = mask & 0xA;
        m_pairs = ((mask & 0x3) != 0 ? 0x1 : 0) | ((mask & 0xC) != 0 ? 0x2 : 0);
        CVec4RegisterMap& map = translator.GetVec4RegisterMap();
        for (uint32_t value = 0; value < g_cScratchValues; ++value)
            m_values[value] = map.GetBankRegister(0, value);
        m_work[0] = map.GetPairTableRegister(0, 0);
        m_work[1] = map.GetPairTableRegister(1, 0);
    }

    uint32_t S(uint32_t value) const { return m_values[value]; }
    uint32_t W(uint32_t work) const { return m_work[work]; }
    void SetFullMask(SHADER_MASK mask) { m_full = static_cast<uint32_t>(mask); }

    /// Register `number` written in all channels of the result, in its high halves, low halves, or one channel a pair.
    SShaderDestinationRegisterToken All(uint32_t number) const { return Written(number, m_full); }
    SShaderDestinationRegisterToken High(uint32_t number) const { return Written(number, m_high); }
    SShaderDestinationRegisterToken Low(uint32_t number) const { return Written(number, m_low); }
    SShaderDestinationRegisterToken Pairs(uint32_t number) const { return Written(number, m_pairs); }
    uint32_t PairMask() const { return m_pairs; }

    static SShaderSourceRegisterToken Read(uint32_t number, SShaderSwizzle swizzle = g_cIdentity, bool isNegated = false,
                                           bool isAbsolute = false)
    {
        SShaderSourceRegisterToken token = g_cInitShaderSourceRegisterToken;
        token.number = number;
        token.type = IL_REGISTER_TYPE::TEMPORARY;
        token.SetSwizzle(swizzle);
        token.negate = isNegated;
        token.absolute = isAbsolute;
        return token;
    }
    /// The sources whose dwords were gathered into their pairs, one bit a source: they are read whole.
    uint32_t& Gathered() { return m_gathered; }
    /// IL source `source` in source register `source`: with its modifiers, or only its swizzle, or as its magnitude.
    SShaderSourceRegisterToken IL(uint32_t source) const
    {
        const SShaderSourceRegisterToken& token = m_scope.SourceToken(source);
        return Read(S(source), Swizzle(source), token.negate != 0, token.absolute != 0);
    }
    SShaderSourceRegisterToken Bits(uint32_t source) const { return Read(S(source), Swizzle(source)); }
    SShaderSourceRegisterToken Magnitude(uint32_t source) const { return Read(S(source), Swizzle(source), false, true); }

    // ---- Emission

    ErrorCode Alu(IR_OPCODE opcode, const SShaderDestinationRegisterToken& to, const SShaderSourceRegisterToken& a,
                  const SShaderSourceRegisterToken& b)
    {
        return m_translator.EmitAlu(m_block, opcode, to, a, b, 0);
    }
    ErrorCode AluImmediate(IR_OPCODE opcode, const SShaderDestinationRegisterToken& to, const SShaderSourceRegisterToken& a,
                           uint32_t immediate)
    {
        return m_translator.EmitAluWithImmediate(m_block, opcode, to, a, immediate);
    }
    ErrorCode Double(IR_OPCODE opcode, const SShaderDestinationRegisterToken& to, const SShaderSourceRegisterToken& a,
                     const SShaderSourceRegisterToken& b = g_cInitShaderSourceRegisterToken,
                     const SShaderSourceRegisterToken& c = g_cInitShaderSourceRegisterToken)
    {
        return m_translator.EmitDoubleAlu(m_block, opcode, to, a, b, c);
    }
    /// to := -a * b + c.
    ErrorCode Error(uint32_t to, uint32_t a, uint32_t b, uint32_t c)
    {
        return Double(VEC4_MAD_F64, All(S(to)), Read(S(a), g_cIdentity, true), Read(S(b)), Read(S(c)));
    }
    ErrorCode MultiplyAdd(uint32_t to, uint32_t a, uint32_t b, uint32_t c)
    {
        return Double(VEC4_MAD_F64, All(S(to)), Read(S(a)), Read(S(b)), Read(S(c)));
    }
    ErrorCode Compare(IL_COMPARISON condition, const SShaderSourceRegisterToken& a, const SShaderSourceRegisterToken& b)
    {
        return m_translator.EmitDoubleCompare(m_block, condition, a, b);
    }
    /// to := flag 0 ? a : b, whole.
    ErrorCode Select(uint32_t to, const SShaderSourceRegisterToken& a, const SShaderSourceRegisterToken& b)
    {
        return Double(VEC4_SELECT_F64, All(to), a, b);
    }
    ErrorCode Move(const SShaderDestinationRegisterToken& to, uint32_t immediate)
    {
        return m_translator.EmitMoveImmediate(m_block, to, immediate);
    }
    ErrorCode Block() { return m_translator.BeginConditionalBlock(g_cIdentity, false, m_block); }
    ErrorCode SignedBlock(IL_COMPARISON condition, uint32_t number, uint32_t immediate)
    {
        return m_translator.BeginConditionalBlockOnSignedCompare(condition, g_cIdentity, number, immediate, m_block);
    }
    ErrorCode Else() { return m_translator.EmitElse(m_block); }
    ErrorCode End() { return m_translator.EndConditionalBlock(m_block); }
    /// The quotient scaled into the denormal range under rounding mode `rounding`.
    ErrorCode ScaleUnder(IR_OPCODE rounding, uint32_t quotient)
    {
        TARN_TRY(m_translator.EmitPlainInstruction(rounding, m_block));
        return Double(VEC4_MUL_F64, All(S(quotient)), Read(S(14)), Read(S(quotient)));
    }
    ErrorCode Marker(uint32_t number) { return m_scope.IR().Undefined(UNDEF, IRRegister(number)); }

private:
    static SShaderDestinationRegisterToken Written(uint32_t number, uint32_t mask)
    {
        SShaderDestinationRegisterToken token = g_cInitShaderDestinationRegisterToken;
        token.number = number;
        token.type = IL_REGISTER_TYPE::TEMPORARY;
        token.writeMask = static_cast<SHADER_MASK>(mask);
        return token;
    }

    CVec4TranslatorLoomA& m_translator;
    CVec4HandlerScope& m_scope;
    CIRInstructionList& m_block;
    uint32_t m_values[g_cScratchValues] = {};
    uint32_t m_work[2] = {};
    uint32_t m_full = 0xF;
    uint32_t m_low = 0;
    uint32_t m_high = 0;
    uint32_t m_pairs = 0;
    uint32_t m_gathered = 0;

    SShaderSwizzle Swizzle(uint32_t source) const
    {
        return (m_gathered >> source & 1) != 0 ? g_cIdentity : SShaderSwizzle{m_scope.Swizzle(source)};
    }
};

/// The sources into the scratch values, which are marked as defined whole first; the destination where the result
/// writes only part of it.
ErrorCode LoadOperands(CVec4TranslatorLoomA& translator, CDoubleDivision& division, CVec4HandlerScope& scope,
                       const CShaderInstruction& il, uint32_t divisor, CIRInstructionList& block)
{
    for (uint32_t value = 0; value < g_cScratchValues; ++value)
        TARN_TRY(division.Marker(division.S(value)));
    SHADER_MASK mask = scope.Mask();
    for (uint32_t source = 0; source <= divisor; ++source)
        TARN_TRY(translator.TranslateSourceOperand(0, il, source, &mask, block));
    TARN_TRY(translator.GatherPairSources(scope, divisor + 1, mask, division.Gathered()));
    division.SetFullMask(mask);
    if (mask != SHADER_MASK::XYZW)
        TARN_TRY(scope.LoadDestination());
    TARN_TRY(division.Marker(division.W(0)));
    TARN_TRY(division.Marker(division.W(1)));
    return ErrorCode::Ok();
}

/// The constants 0.0, 1.0 and infinity, and the mantissas and exponents of the operands.
ErrorCode SplitOperands(CVec4TranslatorLoomA& translator, CDoubleDivision& division, bool isQuotient, uint32_t divisor,
                        CIRInstructionList& block)
{
    TARN_TRY(translator.LoadImmediatePair(block, division.All(division.S(15)), 0, 0));
    TARN_TRY(translator.LoadImmediatePair(block, division.All(division.S(16)), 0, g_cDoubleOneHigh));
    TARN_TRY(translator.LoadImmediatePair(block, division.All(division.S(17)), 0, g_cDoubleInfinityHigh));
    if (isQuotient)
        TARN_TRY(
            translator.SplitDoubleExponent(block, division.All(division.S(2)), division.All(division.S(18)), division.IL(0)));
    TARN_TRY(
        translator.SplitDoubleExponent(block, division.All(division.S(3)), division.All(division.S(19)), division.IL(divisor)));
    return ErrorCode::Ok();
}

/// A 32-bit estimate of the divisor's reciprocal, one a pair.
ErrorCode EstimateReciprocal(CVec4TranslatorLoomA& translator, CDoubleDivision& division, bool isQuotient,
                             CIRInstructionList& block)
{
    const auto S = [&](uint32_t value) { return CDoubleDivision::Read(division.S(value)); };
    const auto W = [&](uint32_t work) { return CDoubleDivision::Read(division.W(work)); };
    const SShaderSwizzle pairs = (division.PairMask() & 1) != 0 ? g_cIdentity : g_cPairsSwapped;
    if (isQuotient)
    {
        TARN_TRY(division.AluImmediate(VEC4_AND, division.Low(division.W(0)), S(3), g_cEstimateBits));
        TARN_TRY(translator.EmitTypedMove(block, IR_TYPE::I32, division.High(division.W(0)), S(3)));
        TARN_TRY(division.Double(VEC4_F64_TO_F32, division.Pairs(division.W(0)), CDoubleDivision::Read(division.W(0), pairs)));
    }
    else
        TARN_TRY(division.Double(VEC4_F64_TO_F32, division.Pairs(division.W(0)), CDoubleDivision::Read(division.S(3), pairs)));
    TARN_TRY(division.Alu(VEC4_RCP_F32, division.Pairs(division.W(1)), W(0), g_cInitShaderSourceRegisterToken));
    TARN_TRY(division.Double(VEC4_F32_TO_F64, division.All(division.S(4)), W(1)));
    return ErrorCode::Ok();
}

/// The refinement of the reciprocal and, for a quotient, of the quotient.
ErrorCode Refine(CDoubleDivision& division, bool isQuotient)
{
    const auto S = [&](uint32_t value) { return CDoubleDivision::Read(division.S(value)); };
    if (isQuotient)
        TARN_TRY(division.Double(VEC4_MUL_F64, division.All(division.S(8)), S(2), S(4)));
    TARN_TRY(division.Error(13, 3, 4, 16));
    if (isQuotient)
        TARN_TRY(division.Error(11, 3, 8, 2));
    TARN_TRY(division.MultiplyAdd(5, 13, 4, 4));
    TARN_TRY(division.Error(14, 3, 5, 16));
    TARN_TRY(division.MultiplyAdd(6, 13, 5, 4));
    if (isQuotient)
        TARN_TRY(division.MultiplyAdd(9, 11, 5, 8));
    TARN_TRY(division.MultiplyAdd(7, 14, 6, 5));
    if (isQuotient)
    {
        TARN_TRY(division.Error(12, 3, 9, 2));
        TARN_TRY(division.MultiplyAdd(10, 12, 7, 9));
    }
    return ErrorCode::Ok();
}

/// The result's exponent, and the scale that puts it in place: infinity, a denormal scale, or 1.0.
ErrorCode RebuildExponent(CDoubleDivision& division, bool isQuotient, uint32_t quotient)
{
    const auto S = [&](uint32_t value) { return CDoubleDivision::Read(division.S(value)); };
    const auto W = [&](uint32_t work) { return CDoubleDivision::Read(division.W(work)); };
    const SShaderDestinationRegisterToken exponentHigh = division.High(division.S(13));
    const SShaderDestinationRegisterToken quotientHigh = division.High(division.S(quotient));
    if (isQuotient)
        TARN_TRY(division.Alu(VEC4_ADD_I32, exponentHigh, S(18), CDoubleDivision::Read(division.S(19), g_cIdentity, true)));
    else
        TARN_TRY(division.AluImmediate(VEC4_ADD_I32, exponentHigh, CDoubleDivision::Read(division.S(19), g_cIdentity, true),
                                       g_cDoubleExponentBias));
    TARN_TRY(division.AluImmediate(VEC4_SHR, division.High(division.W(1)), S(quotient), g_cDoubleHighExponentShift));
    TARN_TRY(division.Alu(VEC4_ADD_I32, division.High(division.W(1)), S(13), W(1)));
    TARN_TRY(division.Move(division.Low(division.S(14)), 0));
    TARN_TRY(division.SignedBlock(IL_COMPARISON::GREATER_EQUAL, division.W(1), g_cDoubleMaximumExponent));
    TARN_TRY(division.Move(division.High(division.S(14)), g_cDoubleInfinityHigh));
    TARN_TRY(division.Else());
    TARN_TRY(division.SignedBlock(IL_COMPARISON::LESS_EQUAL, division.W(1), 0));
    TARN_TRY(division.Move(division.High(division.S(14)), g_cDoubleSmallestNormalHigh));
    TARN_TRY(division.AluImmediate(VEC4_ADD_I32, exponentHigh, S(13), g_cDenormalBias));
    TARN_TRY(division.AluImmediate(VEC4_SHL, exponentHigh, S(13), g_cDoubleHighExponentShift));
    TARN_TRY(division.Alu(VEC4_ADD_I32, quotientHigh, S(13), S(quotient)));
    if (isQuotient)
        TARN_TRY(division.Alu(VEC4_ADD_I32, division.High(division.S(9)), S(13), S(9)));
    // A high half driven negative becomes 0.
    TARN_TRY(division.Alu(VEC4_MAX_I32, quotientHigh, S(15), S(quotient)));
    TARN_TRY(division.Else());
    TARN_TRY(division.AluImmediate(VEC4_SHL, exponentHigh, S(13), g_cDoubleHighExponentShift));
    TARN_TRY(division.Alu(VEC4_ADD_I32, quotientHigh, S(13), S(quotient)));
    TARN_TRY(division.Move(division.High(division.S(14)), g_cDoubleOneHigh));
    TARN_TRY(division.End());
    TARN_TRY(division.End());
    return ErrorCode::Ok();
}

/// A denormal quotient exactly half-way between two values is rounded again, as its remainder asks.
ErrorCode RoundHalfWayDenormal(CVec4TranslatorLoomA& translator, CDoubleDivision& division, uint32_t quotient,
                               CIRInstructionList& block)
{
    const auto S = [&](uint32_t value) { return CDoubleDivision::Read(division.S(value)); };
    const auto W = [&](uint32_t work) { return CDoubleDivision::Read(division.W(work)); };
    const SShaderDestinationRegisterToken shift = division.Pairs(division.W(1));
    const SShaderDestinationRegisterToken bits = division.Pairs(division.W(0));
    TARN_TRY(division.AluImmediate(VEC4_ADD_I32, shift, CDoubleDivision::Read(division.W(1), g_cHighHalves), g_cDenormalShift));
    TARN_TRY(division.SignedBlock(IL_COMPARISON::LESS_EQUAL, division.W(1), g_cDenormalShift));
    TARN_TRY(division.SignedBlock(IL_COMPARISON::GREATER_EQUAL, division.W(1), g_cWordBits));
    TARN_TRY(division.AluImmediate(VEC4_ADD_I32, shift, W(1), static_cast<uint32_t>(-static_cast<int32_t>(g_cWordBits))));
    TARN_TRY(division.Alu(VEC4_SHL, bits, CDoubleDivision::Read(division.S(quotient), g_cLowHalves), W(1)));
    TARN_TRY(division.Else());
    TARN_TRY(division.Alu(VEC4_SHL, bits, CDoubleDivision::Read(division.S(quotient), g_cHighHalves), W(1)));
    TARN_TRY(division.AluImmediate(VEC4_ADD_I32, shift, CDoubleDivision::Read(division.W(1), g_cIdentity, true), g_cWordBits));
    TARN_TRY(division.Alu(VEC4_SHR, shift, CDoubleDivision::Read(division.S(quotient), g_cLowHalves), W(1)));
    TARN_TRY(division.Alu(VEC4_OR, bits, W(0), W(1)));
    TARN_TRY(division.End());
    TARN_TRY(translator.BeginConditionalBlockOnUnsignedCompare(IL_COMPARISON::EQUAL, g_cIdentity, division.W(0), g_cHalf, block));
    TARN_TRY(division.Compare(IL_COMPARISON::NOT_EQUAL, S(12), S(15)));
    TARN_TRY(division.Block());
    TARN_TRY(division.Compare(IL_COMPARISON::EQUAL, S(9), S(10)));
    TARN_TRY(division.Block());
    TARN_TRY(division.Compare(IL_COMPARISON::GREATER, S(12), S(15)));
    TARN_TRY(division.Block());
    TARN_TRY(division.ScaleUnder(SET_ROUNDING_RTP, quotient));
    TARN_TRY(division.Else());
    TARN_TRY(division.ScaleUnder(SET_ROUNDING_RTZ, quotient));
    TARN_TRY(division.End());
    // The last refinement changed the quotient: the other way round.
    TARN_TRY(division.Else());
    TARN_TRY(division.Compare(IL_COMPARISON::GREATER, S(12), S(15)));
    TARN_TRY(division.Block());
    TARN_TRY(division.ScaleUnder(SET_ROUNDING_RTZ, quotient));
    TARN_TRY(division.Else());
    TARN_TRY(division.ScaleUnder(SET_ROUNDING_RTP, quotient));
    TARN_TRY(division.End());
    TARN_TRY(division.End());
    // Scaled already: the final multiply keeps it.
    TARN_TRY(division.Double(VEC4_MOV_F64, division.All(division.S(14)), S(16)));
    TARN_TRY(translator.EmitPlainInstruction(SET_ROUNDING_RTE, block));
    for (uint32_t level = 0; level < 3; ++level)
        TARN_TRY(division.End());
    return ErrorCode::Ok();
}

/// Zeros, infinities and NaNs.
ErrorCode PatchSpecialValues(CDoubleDivision& division, bool isQuotient, uint32_t divisor, uint32_t quotient)
{
    const auto S = [&](uint32_t value) { return CDoubleDivision::Read(division.S(value)); };
    TARN_TRY(division.Compare(IL_COMPARISON::EQUAL, division.Magnitude(divisor), S(15)));
    TARN_TRY(division.Select(division.S(quotient), S(17), S(quotient)));
    if (isQuotient)
    {
        TARN_TRY(division.Compare(IL_COMPARISON::EQUAL, division.Magnitude(0), S(15)));
        TARN_TRY(division.Select(division.S(14), S(15), S(14)));
        TARN_TRY(division.Compare(IL_COMPARISON::GREATER, S(17), division.Magnitude(0)));
        TARN_TRY(division.Select(division.S(quotient), S(quotient), division.Magnitude(0)));
    }
    TARN_TRY(division.Compare(IL_COMPARISON::GREATER, S(17), division.Magnitude(divisor)));
    TARN_TRY(division.Select(division.S(14), S(14), division.Magnitude(divisor)));
    TARN_TRY(division.Compare(IL_COMPARISON::EQUAL, S(17), division.Magnitude(divisor)));
    TARN_TRY(division.Select(division.S(14), S(15), S(14)));
    return ErrorCode::Ok();
}

/// The sign, and the result scaled into the temporary: the sign is fixed at translation time where the modifiers fix
/// it, else taken from the sign bits of the sources.
ErrorCode ApplySign(CDoubleDivision& division, CVec4HandlerScope& scope, bool isQuotient, uint32_t divisor, uint32_t quotient)
{
    const auto S = [&](uint32_t value) { return CDoubleDivision::Read(division.S(value)); };
    const auto W = [&](uint32_t work) { return CDoubleDivision::Read(division.W(work)); };
    const SShaderDestinationRegisterToken quotientHigh = division.High(division.S(quotient));
    const SShaderSourceRegisterToken& first = scope.SourceToken(0);
    const SShaderSourceRegisterToken& second = scope.SourceToken(divisor);
    const bool isFlipped = isQuotient ? (first.negate != second.negate) : first.negate != 0;
    bool isNegated = false;
    bool isAbsolute = false;
    const SShaderDestinationRegisterToken sign = division.High(division.W(1));
    const bool fixesSign = isQuotient ? first.absolute && second.absolute : first.absolute != 0;
    if (fixesSign)
        isNegated = isAbsolute = isFlipped;
    else
    {
        if (isQuotient && !first.absolute && !second.absolute)
        {
            TARN_TRY(division.Alu(VEC4_XOR, sign, division.Bits(1), division.Bits(0)));
            TARN_TRY(division.AluImmediate(VEC4_AND, sign, W(1), g_cDoubleHighSignBit));
        }
        else
            TARN_TRY(
                division.AluImmediate(VEC4_AND, sign, division.Bits(isQuotient && first.absolute ? 1 : 0), g_cDoubleHighSignBit));
        isNegated = isFlipped;
        TARN_TRY(division.Alu(VEC4_OR, quotientHigh, S(quotient), W(1)));
    }
    // The last multiply writes the result, so it saturates as the IL destination does.
    SShaderDestinationRegisterToken result = division.All(scope.Temporary());
    result.saturate = scope.Saturates() ? 1 : 0;
    TARN_TRY(division.Double(VEC4_MUL_F64, result,
                             CDoubleDivision::Read(division.S(quotient), g_cIdentity, isNegated, isAbsolute), S(14)));
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CVec4TranslatorLoomA::TranslateDoubleDivide(const CShaderInstruction& il, IR_OPCODE opcode, CIRInstructionList& block)
{
    CVec4HandlerScope scope(*this, il, block);
    CDoubleDivision division(*this, scope, block);
    const bool isQuotient = opcode == VEC4_DIV_F64;
    // The divisor's IL source, and the register of the result's mantissa.
    const uint32_t divisor = isQuotient ? 1 : 0;
    const uint32_t quotient = isQuotient ? 10 : 7;

    TARN_TRY(LoadOperands(*this, division, scope, il, divisor, block));
    TARN_TRY(SplitOperands(*this, division, isQuotient, divisor, block));
    TARN_TRY(EstimateReciprocal(*this, division, isQuotient, block));
    TARN_TRY(Refine(division, isQuotient));
    TARN_TRY(RebuildExponent(division, isQuotient, quotient));
    if (isQuotient)
        TARN_TRY(RoundHalfWayDenormal(*this, division, quotient, block));
    TARN_TRY(PatchSpecialValues(division, isQuotient, divisor, quotient));
    TARN_TRY(ApplySign(division, scope, isQuotient, divisor, quotient));
    return scope.Store();
}

} // namespace TARN
