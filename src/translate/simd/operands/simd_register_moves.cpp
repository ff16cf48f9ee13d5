// Sequences of the first SIMD level that work on the operand-channel registers directly, outside the emission loops: the
// tests of the predicate's channel registers into flags, the move from the cycle counter, the YUV conversion of a sample
// and the scaling of a cube coordinate. Each step makes one instruction for each instance before the next step begins.
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "translate/simd/simd_translator.h"
#include "translate/translator_support.h"

#include <tarn/shader_instruction.h>

#include <span>

namespace TARN
{

// Emits short fixed sequences into the caller's block, on registers that the map gives by operand,
// channel and instance. The flag tests all come down to one compare with zero, reached through the
// predicate's token or a source's token. The counter move loads its source itself, spreads the
// elements and then writes the destination. The sample conversion and the coordinate scaling
// instead expect source 0 to be loaded already and overwrite it in place; the first uses source 1
// as scratch, the second the destination's w register and, when signed, flag 0.
ErrorCode CSimdTranslator::TestPredicateChannel(uint8_t flags, uint32_t channel, uint32_t instance, uint32_t flag,
                                                CIRInstructionList& block)
{
    CSimdRegisterMap& map = *m_simdRegisterMap;
    // A lane's flag is set where its channel register is not zero.
    const CIRBuilder ir = Ir(block).At(InstanceLanes(instance)).Condition(IL_COMPARISON::NOT_EQUAL);
    const SIRRegister channelRegister = IRRegister(map.GetFile8Register(channel, instance));
    CRefPtr<CIRCompareInstruction> made;
    // The compare's result goes to a new register that nothing reads; only the flag matters.
    if (GetWorkarounds().Has(WORKAROUND::COMPARE_NEEDS_DESTINATION))
        TARN_TRY(
            ir.Compare(IR_OPCODE::CMP_I32, IRRegister(map.NewRegister()), IRFlag(flag), channelRegister, IRImmediate(0u), &made));
    else
        TARN_TRY(ir.Compare(IR_OPCODE::CMP_I32, IRFlag(flag), channelRegister, IRImmediate(0u), &made));
    Finish(made.Get(), {.flags = flags});
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslator::TestTokenChannel(uint8_t flags, const SShaderSourceRegisterToken& token, uint32_t flag,
                                            uint32_t channel, CIRInstructionList& block)
{
    // The register tested is found by component alone, so a token that names a register other than
    // 0 can't be served.
    TARN_REQUIRE(token.number == 0);
    // The channel goes through the token's swizzle first: with swizzle 0xE4 channel 1 tests
    // component 1, with swizzle 0 it tests component 0.
    const uint32_t component = SwizzledComponent(token, channel);
    CSimdRegisterMap& map = *m_simdRegisterMap;
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        TARN_TRY(TestPredicateChannel(flags, component, instance, map.GetFlagRegister(flag, instance), block));
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslator::CopyPredicateToFlag(uint8_t flags, const CShaderInstruction& il, uint32_t flag, uint32_t channel,
                                               CIRInstructionList& block)
{
    return TestTokenChannel(flags, il.GetPredicateRegister(), flag, channel, block);
}

// The source number doubles as the flag index, so source 1 is tested into flag 1. The token
// supplies only its register number and its swizzle; the values compared are those of the same
// channel registers that the predicate test reads.
ErrorCode CSimdTranslator::CopySourceToFlag(uint8_t flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                            CIRInstructionList& block)
{
    return TestTokenChannel(flags, GetSourceToken(il, source), source, channel, block);
}

// One load of channel 0 brings in the whole counter. Each written channel then spreads one element
// of that register over its lanes, for every instance, and the destination is written last.
ErrorCode CSimdTranslator::TranslateFile33Move(const CShaderInstruction& il, CIRInstructionList& block)
{
    uint8_t flags = 0;
    TARN_TRY(LoadSourceChannel(flags, il, 0, 0, block));
    const SShaderDestinationRegisterToken& destination = GetDestinationToken(il, 0);
    const SShaderSourceRegisterToken& source = GetSourceToken(il, 0);
    CSimdRegisterMap& map = *m_simdRegisterMap;
    // The counter's components are the elements of the one register that the load filled.
    const uint32_t counter = map.GetSourceChannelRegister(0, 0, 0);
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        if (!destination.Writes(g_cChannels[channel]))
            continue;
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            CRefPtr<CIRDataMovementInstructionLoomA> made;
            // The swizzle picks the element: with 0xE4, channel 1 takes 0xE4 >> 2 & 3 = 1. Both
            // instances read the register of instance 0.
            TARN_TRY(Ir(block)
                         .At(InstanceLanes(instance))
                         .Move(IR_OPCODE::BROADCAST, {IRRegister(map.GetDestinationChannelRegister(0, channel, instance))},
                               {IRElement(counter, source.swizzle >> 2 * channel & 3)}, &made));
            made->Destination(0).SetSelector(static_cast<OPERAND_SELECTOR>(destination.precision));
            made->Destination(0).SetNarrowed(destination.clientFlag);
            made->Source(0).SetSelector(static_cast<OPERAND_SELECTOR>(source.precision));
        }
    }
    // The writes have a loop of their own, so every written channel is filled from the counter
    // before the first one is stored.
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        if (destination.Writes(g_cChannels[channel]))
            TARN_TRY(WriteDestinationChannel(flags, il, 0, channel, channel, block));
    return ErrorCode::Ok();
}

namespace
{

/// The coefficients of a YUV standard; chroma is centred on 0.5 in every one.
struct SYuvCoefficients
{
    float lumaScale;
    // Added to the luma before the scaling. In the limited range white is 235 / 255 = 0.9216, and
    // (0.9216 - 0.0625) x 1.164 is about 1.0.
    float lumaOffset;
    float crToRed;
    float cbToGreen;
    float crToGreen;
    float cbToBlue;
};

// The row number is the standard that PostProcessSample receives, so the order of the rows must
// agree with what its callers pass.
constexpr SYuvCoefficients g_cYuvStandards[] = {
    {1.164f, -0.0625f, 1.596f, -0.392f, -0.813f, 2.018f}, // BT.601, limited range
    {1.164f, -0.0625f, 1.793f, -0.213f, -0.533f, 2.112f}, // BT.709, limited range
    {1.0f, 0.0f, 1.402f, -0.3441f, -0.7141f, 1.772f},     // BT.601, full range
};

// Unscoped, so that the names pass as channel numbers without a cast.
enum CHANNEL : uint32_t
{
    X = 0,
    Y = 1,
    Z = 2,
    W = 3,
};

} // namespace

// Computes red = luma + Cr term, green = luma + Cb term + Cr term and blue = luma + Cb term, and
// leaves them in x, y and z of source 0. With the full-range row, a sample of 0.5 in all three
// channels has chroma terms of zero and gives a grey of 0.5.
ErrorCode CSimdTranslator::PostProcessSample(bool clampsAlpha, uint32_t standard, CIRInstructionList& block)
{
    TARN_REQUIRE(standard < std::size(g_cYuvStandards));
    const SYuvCoefficients& yuv = g_cYuvStandards[standard];
    CSimdRegisterMap& map = *m_simdRegisterMap;
    // Source 0 holds the sample: x = Cr, y = luma, z = Cb, w = alpha. Source 1 is scratch: x the scaled luma, y the Cb
    // term, z the Cr term.
    auto sample = [&](uint32_t channel, uint32_t instance) {
        return IRRegister(map.GetSourceChannelRegister(0, channel, instance));
    };
    auto scratch = [&](uint32_t channel, uint32_t instance) {
        return IRRegister(map.GetSourceChannelRegister(1, channel, instance));
    };
    // One instruction of the conversion. The two flags choose between the sample's and the scratch
    // registers for the result and for the first source; the second source is an immediate or a
    // scratch register.
    struct SStep
    {
        IR_OPCODE opcode;
        bool isSampleResult;
        uint32_t result;
        bool isSampleSource;
        uint32_t source;
        std::optional<float> immediate; ///< the second source, else the scratch register below
        uint32_t secondScratch;
        bool saturates;
    };
    using enum IR_OPCODE;
    // The order matters. The inputs are copied into scratch before red and blue overwrite x and z,
    // and the chroma is scaled for green only after red and blue have read it. Green is clamped in
    // its last sum alone: with full-range luma 1, Cb 0 and Cr 1, the partial sum is 1.172 and the
    // result 0.815, where clamping the partial sum would give 0.643.
    const SStep steps[] = {
        {ADD_F32, false, X, true, Y, yuv.lumaOffset, 0, false},
        {ADD_F32, false, Z, true, X, -0.5f, 0, false},
        {ADD_F32, false, Y, true, Z, -0.5f, 0, false},
        {MUL_F32, false, X, false, X, yuv.lumaScale, 0, false},
        {MUL_F32, true, X, false, Z, yuv.crToRed, 0, false},
        {ADD_F32, true, X, true, X, {}, X, true},
        {MUL_F32, true, Z, false, Y, yuv.cbToBlue, 0, false},
        {ADD_F32, true, Z, true, Z, {}, X, true},
        {MUL_F32, false, Y, false, Y, yuv.cbToGreen, 0, false},
        {MUL_F32, false, Z, false, Z, yuv.crToGreen, 0, false},
        {ADD_F32, true, Y, false, X, {}, Y, false},
        {ADD_F32, true, Y, true, Y, {}, Z, true},
    };
    for (const SStep& step : steps)
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            const SIRRegister result = step.isSampleResult ? sample(step.result, instance) : scratch(step.result, instance);
            const SIRRegister source = step.isSampleSource ? sample(step.source, instance) : scratch(step.source, instance);
            const CIRBuilder ir = Ir(block).At(InstanceLanes(instance)).Saturate(step.saturates);
            // Tests whether there is an immediate, not its value: the luma offset of 0 in the
            // full-range row still counts as one.
            if (step.immediate)
                TARN_TRY(ir.Alu(step.opcode, result, source, IRImmediate(*step.immediate)));
            else
                TARN_TRY(ir.Alu(step.opcode, result, source, scratch(step.secondScratch, instance)));
        }
    // The colours are clamped by their last sums in any case; alpha is clamped only on request, by
    // a saturating move onto itself.
    if (clampsAlpha)
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
            TARN_TRY(Ir(block)
                         .At(InstanceLanes(instance))
                         .Saturate()
                         .Mov(sample(W, instance).Typed(IR_TYPE::F32), sample(W, instance)));
    return ErrorCode::Ok();
}

// Divides x, y and z by the largest of their magnitudes: (2, -4, 1) has the divisor 4 and becomes
// (0.5, -1, 0.25). The signed form also needs w to be loaded, and uses only its sign: with w = -2
// the result is (-0.5, 1, -0.25).
ErrorCode CSimdTranslator::ScaleByLargestComponent(const CShaderInstruction& il, bool isSigned, CIRInstructionList& block)
{
    CSimdRegisterMap& map = *m_simdRegisterMap;
    const uint32_t instances = map.GetInstanceCount();
    auto coordinate = [&](uint32_t channel, uint32_t instance) {
        return IRRegister(map.GetSourceChannelRegister(0, channel, instance));
    };
    // The destination's w register is free until the destination is written.
    auto divisor = [&](uint32_t instance) { return IRRegister(map.GetDestinationChannelRegister(0, W, instance)); };
    auto at = [&](uint32_t instance) { return Ir(block).At(InstanceLanes(instance)); };

    for (uint32_t instance = 0; instance < instances; ++instance)
        TARN_TRY(at(instance).Alu(IR_OPCODE::MAX_F32, divisor(instance), coordinate(X, instance).Absolute(),
                                  coordinate(Y, instance).Absolute()));
    for (uint32_t instance = 0; instance < instances; ++instance)
        TARN_TRY(at(instance).Alu(IR_OPCODE::MAX_F32, divisor(instance), divisor(instance), coordinate(Z, instance).Absolute()));
    if (isSigned)
    {
        // Where w, with the source's modifiers, is negative, the divisor is negated.
        const SShaderSourceRegisterToken& token = GetSourceToken(il, 0);
        for (uint32_t instance = 0; instance < instances; ++instance)
        {
            // Comparing w with its own negation tests its sign without a constant: for w = -2, -2
            // >= 2 is false, so the flag is clear and the select below takes the negated divisor.
            const SIRRegister w = coordinate(W, instance).Absolute(token.absolute);
            TARN_TRY(at(instance)
                         .Condition(IL_COMPARISON::GREATER_EQUAL)
                         .Compare(IR_OPCODE::CMP_F32, IRFlag(map.GetFlagRegister(0, instance)), w.Negated(token.negate),
                                  w.Negated(!token.negate)));
        }
        for (uint32_t instance = 0; instance < instances; ++instance)
            TARN_TRY(at(instance)
                         .Predicate(IRFlag(map.GetFlagRegister(0, instance)))
                         .Sel(divisor(instance).Typed(IR_TYPE::F32), divisor(instance), divisor(instance).Negated()));
    }
    // The reciprocal replaces the divisor in place, and the three multiplications below share it.
    for (uint32_t instance = 0; instance < instances; ++instance)
        TARN_TRY(at(instance).Math(IR_OPCODE::RCP_F32, divisor(instance), divisor(instance)));
    for (const uint32_t channel : {X, Y, Z})
        for (uint32_t instance = 0; instance < instances; ++instance)
            TARN_TRY(at(instance).Alu(IR_OPCODE::MUL_F32, coordinate(channel, instance), coordinate(channel, instance),
                                      divisor(instance)));
    return ErrorCode::Ok();
}

} // namespace TARN
