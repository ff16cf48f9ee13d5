// The conversion of a typed view element after LoomB's data port has read it: for most formats the port returns each
// channel's raw bits, which become the format's values here, in place in the second temporary. Half floats are widened,
// normalized integers scaled (signed ones clamped below at -1.0), small signed integers sign-extended, packed formats
// unpacked, and the channels that a format lacks filled with 0 and 1.
#include "translate/vec4/loom_b/typed_load_conversion.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace TARN
{
namespace
{

using namespace Vec4Conversion;

using enum SURFACE_FORMAT;

// Chooses the branch of ConvertLoadedFormat. Only CONVERT and JOIN_HALVES go on to the fill of
// missing channels; the others return from their own branch, so a fill set on their rows would
// have no effect.
enum class RECIPE : uint8_t
{
    // The value is used as the port returns it, and no instruction is emitted.
    AS_READ,
    /// One conversion of every channel, then a scale and a clamp where the row gives them.
    CONVERT,
    /// Two 32-bit channels, read as four 16-bit parts.
    JOIN_HALVES,
    // Three small floats in x, unpacked to x, y and z, with w set to 1.0.
    PACKED_11_11_10_FLOAT,
    // Four integer fields in x, kept as integers or scaled to the range 0 to 1.
    PACKED_10_10_10_2,
};

/// What the channels that a format lacks get in w.
enum class FILL : uint8_t
{
    // Nothing is written after the conversion.
    NONE,
    FLOAT_ONE,
    INTEGER_ONE,
};

// One format's conversion. The defaults describe a format of four channels without scale, clamp or
// fill, so a row names only what differs, up to its last differing field.
struct SConversionRow
{
    SURFACE_FORMAT format;
    RECIPE recipe;
    IR_OPCODE conversion = IR_OPCODE::NONE;
    float scale = 0.0f; ///< 0: none
    bool clampsBelow = false;
    // Read only where a fill is set. The fill zeroes z for any count but 1 and overwrites w, so a
    // row with a fill must have one or two channels.
    uint32_t channels = 4;
    FILL fill = FILL::NONE;
    // Read only by PACKED_10_10_10_2, where it keeps the fields as integers.
    bool isUnsignedInteger = false;
};

using R = RECIPE;
using F = FILL;
using IR = IR_OPCODE;

// Searched from the front for the first match, so a format needs just one row and the order is
// free. A format without a row is refused. Rows with a signed normalized format set the clamp,
// since their lowest integer scales to just below -1.0.
constexpr SConversionRow g_cConversionRows[] = {
    {RESERVED_34, R::AS_READ},
    {RESERVED_35, R::AS_READ},
    {RESERVED_36, R::AS_READ},
    {R16G16B16A16_UINT, R::AS_READ},
    {R16G16_UINT, R::AS_READ},
    {R16_UINT, R::AS_READ},
    {R8G8B8A8_UINT, R::AS_READ},
    {R8G8_UINT, R::AS_READ},
    {R8_UINT, R::AS_READ},
    {R16G16B16A16_FLOAT, R::CONVERT, IR::VEC4_F16_TO_F32},
    {R16G16_FLOAT, R::CONVERT, IR::VEC4_F16_TO_F32, 0.0f, false, 2, F::FLOAT_ONE},
    {R16_FLOAT, R::CONVERT, IR::VEC4_F16_TO_F32, 0.0f, false, 1, F::FLOAT_ONE},
    {R16G16B16A16_UNORM, R::CONVERT, IR::VEC4_U16_TO_F32, g_c16BitUnorm},
    {R16G16_UNORM, R::CONVERT, IR::VEC4_U16_TO_F32, g_c16BitUnorm, false, 2, F::FLOAT_ONE},
    {R16_UNORM, R::CONVERT, IR::VEC4_U16_TO_F32, g_c16BitUnorm, false, 1, F::FLOAT_ONE},
    {R16G16B16A16_SNORM, R::CONVERT, IR::VEC4_I16_TO_F32, g_c16BitSnorm, true},
    {R16G16_SNORM, R::CONVERT, IR::VEC4_I16_TO_F32, g_c16BitSnorm, true, 2, F::FLOAT_ONE},
    {R16_SNORM, R::CONVERT, IR::VEC4_I16_TO_F32, g_c16BitSnorm, true, 1, F::FLOAT_ONE},
    {R16G16B16A16_SINT, R::CONVERT, IR::VEC4_I16_TO_I32},
    {R16G16_SINT, R::CONVERT, IR::VEC4_I16_TO_I32, 0.0f, false, 2, F::INTEGER_ONE},
    {R16_SINT, R::CONVERT, IR::VEC4_I16_TO_I32, 0.0f, false, 1, F::INTEGER_ONE},
    {R8G8B8A8_UNORM, R::CONVERT, IR::VEC4_U8_TO_F32, g_c8BitUnorm},
    {R8G8_UNORM, R::CONVERT, IR::VEC4_U8_TO_F32, g_c8BitUnorm, false, 2, F::FLOAT_ONE},
    {R8_UNORM, R::CONVERT, IR::VEC4_U8_TO_F32, g_c8BitUnorm, false, 1, F::FLOAT_ONE},
    {R8G8B8A8_SNORM, R::CONVERT, IR::VEC4_I8_TO_F32, g_c8BitSnorm, true},
    {R8G8_SNORM, R::CONVERT, IR::VEC4_I8_TO_F32, g_c8BitSnorm, true, 2, F::FLOAT_ONE},
    {R8_SNORM, R::CONVERT, IR::VEC4_I8_TO_F32, g_c8BitSnorm, true, 1, F::FLOAT_ONE},
    {R8G8B8A8_SINT, R::CONVERT, IR::VEC4_I8_TO_I32},
    {R8G8_SINT, R::CONVERT, IR::VEC4_I8_TO_I32, 0.0f, false, 2, F::INTEGER_ONE},
    {R8_SINT, R::CONVERT, IR::VEC4_I8_TO_I32, 0.0f, false, 1, F::INTEGER_ONE},
    {R32G32_FLOAT, R::JOIN_HALVES, IR::NONE, 0.0f, false, 2, F::FLOAT_ONE},
    {R32G32_SINT, R::JOIN_HALVES, IR::NONE, 0.0f, false, 2, F::INTEGER_ONE},
    {R32G32_UINT, R::JOIN_HALVES, IR::NONE, 0.0f, false, 2, F::INTEGER_ONE},
    {R11G11B10_FLOAT, R::PACKED_11_11_10_FLOAT},
    {R10G10B10A2_UNORM, R::PACKED_10_10_10_2},
    {R10G10B10A2_UINT, R::PACKED_10_10_10_2, IR::NONE, 0.0f, false, 4, F::NONE, true},
};

} // namespace

// Reads and writes the same register, the first of grid row 1, so the raw element must be there
// and is replaced by the converted one. The packed formats also overwrite two registers of the
// pair table as scratch.
ErrorCode CVec4TranslatorLoomB::ConvertLoadedFormat(SURFACE_FORMAT format, CIRInstructionList& block)
{
    const auto* row = std::ranges::find(g_cConversionRows, format, &SConversionRow::format);
    if (row == std::end(g_cConversionRows))
        return TARN_FAIL("a typed view format without a conversion");
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t value = map.GetGridRegister(1, 0);
    const auto scaleBits = [](float scale) { return std::bit_cast<uint32_t>(scale); };

    switch (row->recipe)
    {
    case RECIPE::AS_READ: return ErrorCode::Ok();
    case RECIPE::CONVERT: {
        // Converts all four channels, even for formats with fewer; the fill at the end replaces
        // the surplus ones.
        TARN_TRY(EmitAluWithImmediate(block, row->conversion, Destination(value), Source(value), 0));
        // The scale is compared with exactly 0.0, the default that means none. For an 8-bit
        // unsigned normalized channel 255 becomes 255 × 1/255, about 1.0.
        if (row->scale != 0.0f)
            TARN_TRY(
                EmitAluWithImmediate(block, IR_OPCODE::VEC4_MUL_F32, Destination(value), Source(value), scaleBits(row->scale)));
        // Has to follow the scale: a 16-bit channel of -32768 times 1/32767 gives about -1.00003,
        // which is then raised to -1.0.
        if (row->clampsBelow)
            TARN_TRY(ClampBelowMinusOne(*this, value, block));
        break;
    }
    case RECIPE::JOIN_HALVES:
        // x = x + y × 65536, y = z + w × 65536.
        TARN_TRY(EmitAlu(block, IR_OPCODE::VEC4_MAD_I32, Destination(value, SHADER_MASK::X),
                         Source(value, Replicate(SHADER_CHANNEL::Y)), Source(value, Replicate(SHADER_CHANNEL::X)), 0x10000));
        TARN_TRY(EmitAlu(block, IR_OPCODE::VEC4_MAD_I32, Destination(value, SHADER_MASK::Y),
                         Source(value, Replicate(SHADER_CHANNEL::W)), Source(value, Replicate(SHADER_CHANNEL::Z)), 0x10000));
        TARN_TRY(EmitTypedMove(block, IR_TYPE::I32, Destination(value), Source(value)));
        break;
    case RECIPE::PACKED_11_11_10_FLOAT: {
        // Each field is moved to where a half float's exponent and mantissa lie, then widened.
        const uint32_t fields = map.GetPairTableRegister(0, 0);
        const uint32_t rest = map.GetPairTableRegister(1, 0);
        const SShaderSourceRegisterToken packed = Source(value, Replicate(SHADER_CHANNEL::X));
        const SShaderSourceRegisterToken remaining = Source(rest, Replicate(SHADER_CHANNEL::X));
        // The red field is bits 0 to 10, with five exponent bits above six mantissa bits. Shifted
        // left by 4, the exponent lands in bits 10 to 14, as in a half float: 1.0 is 0x3C0 in the
        // field and becomes 0x3C00.
        TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, Destination(fields, SHADER_MASK::X), packed, 0x7FF));
        TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_SHL, Destination(fields, SHADER_MASK::X), Source(fields), 4));
        // The green field begins at bit 11 and needs to begin at bit 4, hence the shift by 7; the
        // mask 0x7FF0 then drops its neighbours.
        TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_SHR, Destination(rest, SHADER_MASK::X), packed, 7));
        TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, Destination(fields, SHADER_MASK::Y), remaining, 0x7FF0));
        // The blue field begins at bit 22. After 7 and 10 more bits of shift it begins at bit 5,
        // since it has only five mantissa bits, and the mask is 0x7FE0.
        TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_SHR, Destination(rest, SHADER_MASK::X), remaining, 10));
        TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, Destination(fields, SHADER_MASK::Z), remaining, 0x7FE0));
        TARN_TRY(
            EmitAluWithImmediate(block, IR_OPCODE::VEC4_F16_TO_F32, Destination(value, SHADER_MASK::XYZ), Source(fields), 0));
        return EmitMoveImmediate(block, Destination(value, SHADER_MASK::W), g_cFloatOne);
    }
    case RECIPE::PACKED_10_10_10_2: {
        const uint32_t fields = map.GetPairTableRegister(0, 0);
        const uint32_t rest = map.GetPairTableRegister(1, 0);
        const SShaderSourceRegisterToken remaining = Source(rest, Replicate(SHADER_CHANNEL::X));
        constexpr SHADER_MASK channels[] = {SHADER_MASK::X, SHADER_MASK::Y, SHADER_MASK::Z, SHADER_MASK::W};
        TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, Destination(fields, SHADER_MASK::X),
                                      Source(value, Replicate(SHADER_CHANNEL::X)), 0x3FF));
        TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_SHR, Destination(rest, SHADER_MASK::X),
                                      Source(value, Replicate(SHADER_CHANNEL::X)), 10));
        // The first field was taken above and the remainder already shifted once, so y needs no
        // further shift, while z and w each shift by 10 more. That puts the fields that begin at
        // bits 10, 20 and 30 at bit 0 in turn.
        for (uint32_t channel = 1; channel < 4; ++channel)
        {
            if (channel > 1)
                TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_SHR, Destination(rest, SHADER_MASK::X), remaining, 10));
            const uint32_t mask = channel == 3 && row->isUnsignedInteger ? 0x3 : 0x3FF;
            TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, Destination(fields, channels[channel]), remaining, mask));
        }
        // The unsigned integer format ends here, with its fields moved unchanged from scratch to
        // the value register.
        if (row->isUnsignedInteger)
            return EmitTypedMove(block, IR_TYPE::I32, Destination(value), Source(fields));
        // The fields are converted together but scaled apart, because w has two bits instead of
        // ten: 1023 in x becomes about 1.0, and 2 in w becomes about 0.667.
        TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_I32_TO_F32, Destination(value), Source(fields), 0));
        TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_MUL_F32, Destination(value, SHADER_MASK::XYZ), Source(value),
                                      scaleBits(g_c10BitUnorm)));
        return EmitAluWithImmediate(block, IR_OPCODE::VEC4_MUL_F32, Destination(value, SHADER_MASK::W), Source(value),
                                    scaleBits(g_c2BitUnorm));
    }
    }

    // The channels that the format lacks: 0 in the middle ones, 1 in w.
    if (row->fill == FILL::NONE)
        return ErrorCode::Ok();
    // Runs after the conversion, which writes all channels or still needs the surplus ones. A
    // one-channel float format ends as (x, 0, 0, 1.0), a two-channel integer format as (x, y, 0,
    // 1).
    return FillMissingChannels(*this, value, row->channels, row->fill == FILL::FLOAT_ONE, block);
}

} // namespace TARN
