// Colour-space conversion between RGB and YCbCr on the SIMD path: a 3 x 3 matrix of the standard that source 1 names,
// with the luma and chroma offsets subtracted before it (towards RGB) or added after it (towards YCbCr). Also the two
// handlers of keyed routines, which only place a label or call one.
#include "translate/simd/loom_a/sampling/sampling_loom_a.h"
#include "translate/translator_support.h"

#include <tarn/shader_instruction.h>

#include <array>

namespace TARN
{

using enum IR_OPCODE;

// The whole answer is built in `results` before the destination is written: each row reads all
// three channels of `adjusted`, so no output channel can overwrite an input that a later row still
// needs. The order is load, offset towards RGB, three dot products, offset towards YCbCr, store.
ErrorCode CSimdTranslatorLoomA::TranslateColourConversion(const CShaderInstruction& il, CIRInstructionList& block, bool isToRgb)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    std::array<float, 9> matrix = {};
    const uint32_t standard = FillColorConversionMatrix(matrix, il, isToRgb);
    // A selector that names no standard has no matrix: the instruction is refused.
    scope.UpdateOkBit(standard >= g_cColorStandardCount);
    const float lumaOffset = GetLumaOffset(standard);

    CTemporary colour(scope), adjusted(scope), row(scope), sum(scope, {.components = 1}), results(scope), destination(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSource(0, colour, true));
    TARN_TRY(PrepareDestination(0, destination, &predicate));
    // Runs after PrepareDestination, because the four work values take over the selector that
    // `destination` has by then.
    for (CTemporary* value : {&adjusted, &row, &sum, &results})
        value->SetSelector(destination.GetSelector());
    const SEmitModifiers modifiers = SEmitModifiers::Of(il);
    const auto at = [](CTemporary& value, uint32_t channel) { return COperandRef::InitWithSwizzle(value, channel); };
    const auto read = [](CTemporary& value, uint32_t channel) { return InitOperandRecordReplicated(&value, channel); };
    const auto number = [](float value) { return SOperandRecord::InitImmediate(OPERAND_SELECTOR::FULL, value); };
    const SOperandRecord source = SourceOf(il, 0, colour);
    const auto sourceChannel = [&](uint32_t channel) {
        SOperandRecord value = source;
        // Repeats the channel number in all four two-bit fields, so that one channel is read
        // throughout: channel 2 gives 0xAA. The rest of the source record is kept.
        value.channels = static_cast<uint8_t>(0x55 * channel);
        return value;
    };

    const std::array<float, 3> offsets = {lumaOffset, g_cChromaOffset, g_cChromaOffset};
    for (uint32_t channel = 0; channel < 3; ++channel)
    {
        if (isToRgb)
            TARN_TRY(EmitBinary(ADD_F32, at(adjusted, channel), modifiers, sourceChannel(channel), number(-offsets[channel])));
        else
            TARN_TRY(EmitMov(at(adjusted, channel), modifiers, sourceChannel(channel), IR_TYPE::F32));
    }
    for (uint32_t r = 0; r < 3; ++r)
    {
        // The matrix lies row by row: row 2, column 1 is element 7.
        for (uint32_t column = 0; column < 3; ++column)
            TARN_TRY(EmitMov(at(row, column), modifiers, number(matrix[3 * r + column]), IR_TYPE::F32));
        // A plain multiply starts `sum` afresh, and the two multiply-adds accumulate onto it. The
        // next row reuses `sum`, so it has to be saved in `results` before the pass ends.
        TARN_TRY(EmitBinary(MUL_F32, COperandRef(sum), modifiers, read(adjusted, 0), read(row, 0)));
        for (uint32_t column = 1; column < 3; ++column)
            TARN_TRY(EmitTernary(MAD_F32, COperandRef(sum), modifiers, read(adjusted, column), read(row, column),
                                 SOperandRecord(sum)));
        TARN_TRY(EmitMov(at(results, r), modifiers, SOperandRecord(sum), IR_TYPE::F32));
    }
    for (uint32_t channel = 0; channel < 3; ++channel)
    {
        // Fetched again for each channel, because the mask is narrowed below to a single bit. With
        // a write mask of 0x5, channel 1 leaves 0 and is skipped; w is not reached by this loop.
        COperandRef target = DestinationOf(il, 0, destination);
        target.channels = static_cast<uint8_t>(target.channels & 1u << channel);
        // Set whatever the instruction asks for. Towards YCbCr the same instruction adds the
        // offset, so the clamp acts on the finished sum.
        target.saturates = true;
        if (target.channels == 0)
            continue;
        if (isToRgb)
            TARN_TRY(EmitMov(target, modifiers, read(results, channel), IR_TYPE::F32));
        else
            TARN_TRY(EmitBinary(ADD_F32, target, modifiers, read(results, channel), number(offsets[channel])));
    }
    return StoreDestination(destination);
}

ErrorCode CSimdTranslatorLoomA::TranslateOpcode267(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    return EmitOp67(il.GetLabel());
}

ErrorCode CSimdTranslatorLoomA::TranslateOpcode266(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    return EmitOp66(il.GetLabel());
}

} // namespace TARN
