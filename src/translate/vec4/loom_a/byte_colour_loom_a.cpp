// Two LoomA vec4 expansions of packed-value opcodes: the masked sum of absolute byte differences, and the conversion
// between RGB and YCbCr by the matrix of a colour standard.
#include "il/swizzle.h"
#include "translate/translator_support.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"
#include "translate/vec4/vec4_handler_scope.h"

#include <array>

namespace TARN
{
namespace
{

constexpr uint32_t g_cBytesPerWord = 4;
constexpr uint32_t g_cByteBits = 8;
constexpr uint32_t g_cByteMask = 0xFF;
constexpr uint32_t g_cColourChannels = 3;

// For destinations: the bits are a write mask here, whereas sources pass a swizzle through the
// same Channels call.
SIRRegister Channel(uint32_t number, SHADER_MASK mask)
{
    return IRRegister(number).Channels(static_cast<uint8_t>(mask));
}

} // namespace

// Adds |a - b| for the four byte pairs of sources 0 and 1 to source 2, skipping pairs whose source
// 0 byte is zero. For 0x00000A05, 0x07030209 and a start of 10: byte 0 gives |5 - 9| = 4, byte 1
// gives |10 - 2| = 8, bytes 2 and 3 are masked, and the sum is 22.
ErrorCode CVec4TranslatorLoomA::TranslateMaskedByteDifferenceSum(const CShaderInstruction& il, CIRInstructionList& block)
{
    CVec4HandlerScope scope(*this, il, block);
    SHADER_MASK mask = scope.Mask();
    for (uint32_t source = 0; source < 3; ++source)
        TARN_TRY(TranslateSourceOperand(0, il, source, &mask, block));
    // The store needs the old value of the channels that the mask leaves out.
    if (!scope.IsFullMask())
        TARN_TRY(scope.LoadDestination());

    CVec4RegisterMap& map = GetVec4RegisterMap();
    // These two hold the current byte of source 0 and source 1 and are overwritten in each pass.
    // The loaded sources themselves must stay untouched, because later passes shift them again
    // from the start.
    const uint32_t first = map.GetPairTableRegister(0, 0);
    const uint32_t second = map.GetPairTableRegister(1, 0);
    const uint8_t written = scope.MaskBits();
    const SIRRegister a = IRRegister(first).Channels(written);
    const SIRRegister b = IRRegister(second).Channels(written);
    const auto step = [](IR_OPCODE opcode) { return SVec4Step{.opcode = opcode, .copiesOpcodeFlags = false}; };
    const auto read = [&](uint32_t source) { return IRRegister(scope.Source(source)).Channels(scope.Swizzle(source)); };
    for (uint32_t byte = 0; byte < g_cBytesPerWord; ++byte)
    {
        // The byte of each source, lowest first.
        if (byte == 0)
        {
            TARN_TRY(scope.Operation(step(IR_OPCODE::VEC4_AND), {a}, {read(0), IRImmediate(g_cByteMask)}));
            TARN_TRY(scope.Operation(step(IR_OPCODE::VEC4_AND), {b}, {read(1), IRImmediate(g_cByteMask)}));
        }
        else
        {
            const uint32_t shift = g_cByteBits * byte;
            TARN_TRY(scope.Operation(step(IR_OPCODE::VEC4_SHR), {a}, {read(0), IRImmediate(shift)}));
            TARN_TRY(scope.Operation(step(IR_OPCODE::VEC4_SHR), {b}, {read(1), IRImmediate(shift)}));
            // The shift leaves the higher bytes in place above the wanted one: 0x07030209 shifted
            // by 8 is 0x00070302, and the mask brings that down to 0x02.
            TARN_TRY(scope.Operation(step(IR_OPCODE::VEC4_AND), {a}, {IRRegister(first), IRImmediate(g_cByteMask)}));
            TARN_TRY(scope.Operation(step(IR_OPCODE::VEC4_AND), {b}, {IRRegister(second), IRImmediate(g_cByteMask)}));
        }
        // A zero byte of source 0 masks its lane: the difference there is 0.
        TARN_TRY(scope.Compare({.opcode = IR_OPCODE::VEC4_CMP_I32, .flag = scope.Flag(0), .condition = IL_COMPARISON::NOT_EQUAL},
                               std::nullopt, IRRegister(first), IRImmediate(0u)));
        // Clearing the second byte is enough, as the first one is already 0 in a masked lane and
        // the subtraction below becomes 0 - 0.
        TARN_TRY(scope.Operation(
            {.opcode = IR_OPCODE::VEC4_SELECT, .rows = scope.MapRows(), .flag = scope.Flag(0), .copiesOpcodeFlags = false},
            {b.Typed(IR_TYPE::F32)}, {IRRegister(second), IRImmediate(0u)}));
        // The difference is signed, such as 5 - 9 = -4; the absolute modifier on the next read
        // turns it into 4. This overwrites the second byte, so the select has to come first.
        TARN_TRY(scope.Operation(step(IR_OPCODE::VEC4_ADD_I32), {b}, {IRRegister(first), IRRegister(second).Negated()}));
        // Source 2 seeds the sum in the first pass; later passes go on from the running sum in the
        // temporary.
        const SIRRegister sum = byte == 0 ? read(2) : IRRegister(scope.Temporary());
        TARN_TRY(scope.Operation(step(IR_OPCODE::VEC4_ADD_I32), {scope.Result()}, {sum, IRRegister(second).Absolute()}));
    }
    return scope.Store();
}

// Emits the matrix product as immediates and dot products, with the offsets on the YCbCr side of
// it: subtracted from the input for the inverse, added to the product for the forward way. The
// matrix is known at translation time, so a bad standard fails before any instruction is emitted.
ErrorCode CVec4TranslatorLoomA::TranslateColorConversion(const CShaderInstruction& il, bool isInverse, CIRInstructionList& block)
{
    std::array<float, 9> matrix = {};
    const uint32_t standard = FillColorConversionMatrix(matrix, il, isInverse);
    // A selector that names no standard has no matrix.
    if (standard >= g_cColorStandardCount)
        return TARN_FAIL("a colour conversion of an unknown standard");
    const float lumaOffset = GetLumaOffset(standard);
    const float offsets[g_cColourChannels] = {lumaOffset, g_cChromaOffset, g_cChromaOffset};
    // The offsets differ by channel, so they are applied one channel at a time. With an IL mask of
    // xz, the forward addition for y ends up with an empty write mask.
    const SHADER_MASK channels[g_cColourChannels] = {SHADER_MASK::X, SHADER_MASK::Y, SHADER_MASK::Z};

    CVec4HandlerScope scope(*this, il, block);
    SHADER_MASK mask = scope.Mask();
    TARN_TRY(TranslateSourceOperand(0, il, 0, &mask, block));
    // Loaded even under a full mask, since w is not computed and the store would otherwise have no
    // value for it.
    TARN_TRY(scope.LoadDestination());

    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t colour = map.GetPairTableRegister(0, 0);
    // Kept apart from the colour, which the dot products of all three rows still read; writing a
    // finished channel over it would spoil the next row.
    const uint32_t converted = map.GetPairTableRegister(0, 1);
    const uint32_t row = map.GetPairTableRegister(0, 2);
    const uint32_t product = map.GetPairTableRegister(0, 3);
    // Saturation is off unless asked for, and just the final writes ask. Clamping a step in
    // between would cut off negative values before the offsets are added.
    const auto operation = [&](IR_OPCODE opcode, bool saturates = false) {
        return SVec4Step{.opcode = opcode, .copiesOpcodeFlags = false, .saturates = saturates};
    };
    const auto typed = [](SIRRegister reg) { return reg.Typed(IR_TYPE::F32); };

    // The colour, its offsets taken away first on the way back to RGB.
    if (!isInverse)
        TARN_TRY(scope.Operation(operation(IR_OPCODE::VEC4_MOV), {typed(IRRegister(colour))}, {scope.ILSource(0)}));
    else
        for (uint32_t channel = 0; channel < g_cColourChannels; ++channel)
            TARN_TRY(scope.Operation(operation(IR_OPCODE::VEC4_ADD_F32), {typed(Channel(colour, channels[channel]))},
                                     {scope.ILSource(0), IRImmediate(-offsets[channel])}));
    // One row of the matrix at a time, each a dot product into its channel.
    for (uint32_t r = 0; r < g_cColourChannels; ++r)
    {
        // The matrix is stored row by row, so r = 1 and column = 2 read element 5. The row
        // register is refilled for each r and has to be complete before the dot product reads it.
        for (uint32_t column = 0; column < g_cColourChannels; ++column)
            TARN_TRY(scope.Operation(operation(IR_OPCODE::VEC4_MOV), {typed(Channel(row, channels[column]))},
                                     {IRImmediate(matrix[g_cColourChannels * r + column])}));
        TARN_TRY(scope.Operation(operation(IR_OPCODE::VEC4_DOT3_F32), {typed(Channel(product, SHADER_MASK::X))},
                                 {IRRegister(colour), IRRegister(row)}));
        // The dot product sits in x alone; replicating x lets whichever channel r selects pick it
        // up.
        TARN_TRY(scope.Operation(operation(IR_OPCODE::VEC4_MOV), {typed(Channel(converted, channels[r]))},
                                 {IRRegister(product).Channels(SShaderSwizzle::Replicate(SHADER_CHANNEL::X).value)}));
    }
    // The offsets added on the way to YCbCr, each channel only where the IL writes it. Neither way computes a w: the
    // destination keeps its own there.
    if (!isInverse)
        for (uint32_t channel = 0; channel < g_cColourChannels; ++channel)
            TARN_TRY(scope.Operation(operation(IR_OPCODE::VEC4_ADD_F32, scope.Saturates()),
                                     {typed(Channel(scope.Temporary(), IntersectChannelMasks(channels[channel], scope.Mask())))},
                                     {IRRegister(converted), IRImmediate(offsets[channel])}));
    else
        TARN_TRY(scope.Operation(operation(IR_OPCODE::VEC4_MOV, scope.Saturates()),
                                 {typed(Channel(scope.Temporary(), IntersectChannelMasks(SHADER_MASK::XYZ, scope.Mask())))},
                                 {IRRegister(converted)}));
    return scope.Store();
}

} // namespace TARN
