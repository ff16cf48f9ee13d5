// LoomD's conversion of typed view elements. Its data port returns the packed 16-bit and 8-bit normalized formats as the
// raw words they are stored in, which are unpacked field by field here; the formats that the port returns as values need
// no work, and the rest are converted as on LoomB.
#include "translate/vec4/loom_b/typed_load_conversion.h"
#include "translate/vec4/loom_d/vec4_translator_loom_d.h"

#include <algorithm>
#include <bit>

namespace TARN
{
namespace
{

using namespace Vec4Conversion;
using enum SURFACE_FORMAT;

/// How the fields of a packed format lie in the raw words.
enum class FIELDS : uint8_t
{
    /// Read as returned.
    AS_READ,
    /// LoomB's conversion.
    AS_ON_LOOM_B,
    /// Four 16-bit fields in x and y.
    FOUR_16_BIT,
    /// Two 16-bit fields in x.
    TWO_16_BIT,
    /// Four 8-bit fields in x.
    FOUR_8_BIT,
    /// Two 8-bit fields in x.
    TWO_8_BIT,
};

struct SLoomDRow
{
    SURFACE_FORMAT format;
    FIELDS fields;
    bool isSigned = false;
};

constexpr SLoomDRow g_cLoomDRows[] = {
    {RESERVED_9, FIELDS::AS_READ},
    {RESERVED_10, FIELDS::AS_READ},
    {RESERVED_11, FIELDS::AS_READ},
    {R32G32_FLOAT, FIELDS::AS_READ},
    {R32G32_SINT, FIELDS::AS_READ},
    {R32G32_UINT, FIELDS::AS_READ},
    {RESERVED_34, FIELDS::AS_READ},
    {RESERVED_35, FIELDS::AS_READ},
    {RESERVED_36, FIELDS::AS_READ},
    {R16G16B16A16_FLOAT, FIELDS::AS_READ},
    {R16G16B16A16_SINT, FIELDS::AS_READ},
    {R16G16B16A16_UINT, FIELDS::AS_READ},
    {R16G16_FLOAT, FIELDS::AS_READ},
    {R16G16_SINT, FIELDS::AS_READ},
    {R16G16_UINT, FIELDS::AS_READ},
    {R16_FLOAT, FIELDS::AS_READ},
    {R16_SINT, FIELDS::AS_READ},
    {R16_UINT, FIELDS::AS_READ},
    {R8G8B8A8_SINT, FIELDS::AS_READ},
    {R8G8B8A8_UINT, FIELDS::AS_READ},
    {R8G8_SINT, FIELDS::AS_READ},
    {R8G8_UINT, FIELDS::AS_READ},
    {R8_SINT, FIELDS::AS_READ},
    {R8_UINT, FIELDS::AS_READ},
    {R16_UNORM, FIELDS::AS_ON_LOOM_B},
    {R16_SNORM, FIELDS::AS_ON_LOOM_B},
    {R11G11B10_FLOAT, FIELDS::AS_ON_LOOM_B},
    {R10G10B10A2_UNORM, FIELDS::AS_ON_LOOM_B},
    {R10G10B10A2_UINT, FIELDS::AS_ON_LOOM_B},
    {R8_UNORM, FIELDS::AS_ON_LOOM_B},
    {R8_SNORM, FIELDS::AS_ON_LOOM_B},
    {R16G16B16A16_UNORM, FIELDS::FOUR_16_BIT},
    {R16G16B16A16_SNORM, FIELDS::FOUR_16_BIT, true},
    {R16G16_UNORM, FIELDS::TWO_16_BIT},
    {R16G16_SNORM, FIELDS::TWO_16_BIT, true},
    {R8G8B8A8_UNORM, FIELDS::FOUR_8_BIT},
    {R8G8B8A8_SNORM, FIELDS::FOUR_8_BIT, true},
    {R8G8_UNORM, FIELDS::TWO_8_BIT},
    {R8G8_SNORM, FIELDS::TWO_8_BIT, true},
};

} // namespace

ErrorCode CVec4TranslatorLoomD::ConvertLoadedFormat(SURFACE_FORMAT format, CIRInstructionList& block)
{
    const auto* row = std::ranges::find(g_cLoomDRows, format, &SLoomDRow::format);
    if (row == std::end(g_cLoomDRows))
        return TARN_FAIL("a typed view format without a conversion");
    if (row->fields == FIELDS::AS_READ)
        return ErrorCode::Ok();
    if (row->fields == FIELDS::AS_ON_LOOM_B)
        return CVec4TranslatorLoomB::ConvertLoadedFormat(format, block);

    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t value = map.GetGridRegister(1, 0);
    const uint32_t fields = map.GetPairTableRegister(0, 0);
    const uint32_t rest = map.GetPairTableRegister(1, 0);
    const bool is16Bit = row->fields == FIELDS::FOUR_16_BIT || row->fields == FIELDS::TWO_16_BIT;
    const bool isTwoChannels = row->fields == FIELDS::TWO_16_BIT || row->fields == FIELDS::TWO_8_BIT;
    const SShaderSourceRegisterToken packed = Source(value, Replicate(SHADER_CHANNEL::X));

    switch (row->fields)
    {
    case FIELDS::FOUR_16_BIT: {
        // x and z take the low halves of x and y, y and w their high halves.
        const SShaderSourceRegisterToken pairs = Source(value, SShaderSwizzle{0x50});
        TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, Destination(fields, SHADER_MASK::X | SHADER_MASK::Z), pairs,
                                      0xFFFF));
        TARN_TRY(
            EmitAluWithImmediate(block, IR_OPCODE::VEC4_SHR, Destination(fields, SHADER_MASK::Y | SHADER_MASK::W), pairs, 16));
        break;
    }
    case FIELDS::TWO_16_BIT:
        TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, Destination(fields, SHADER_MASK::X), packed, 0xFFFF));
        TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_SHR, Destination(fields, SHADER_MASK::Y), packed, 16));
        break;
    case FIELDS::FOUR_8_BIT: {
        constexpr SHADER_MASK channels[] = {SHADER_MASK::X, SHADER_MASK::Y, SHADER_MASK::Z, SHADER_MASK::W};
        const SShaderSourceRegisterToken remaining = Source(rest, Replicate(SHADER_CHANNEL::X));
        TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, Destination(fields, SHADER_MASK::X), packed, 0xFF));
        for (uint32_t channel = 1; channel < 4; ++channel)
        {
            TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_SHR, Destination(rest, SHADER_MASK::X),
                                          channel == 1 ? packed : remaining, 8));
            TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, Destination(fields, channels[channel]), remaining, 0xFF));
        }
        break;
    }
    default:
        TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, Destination(fields, SHADER_MASK::X), packed, 0xFF));
        TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_SHR, Destination(fields, SHADER_MASK::Y), packed, 8));
        break;
    }

    // The fields to floats, scaled; signed ones clamped below at -1.0.
    const IR_OPCODE conversion = is16Bit ? (row->isSigned ? IR_OPCODE::VEC4_I16_TO_F32 : IR_OPCODE::VEC4_U16_TO_F32)
                                         : (row->isSigned ? IR_OPCODE::VEC4_I8_TO_F32 : IR_OPCODE::VEC4_U8_TO_F32);
    const float scale = is16Bit ? (row->isSigned ? g_c16BitSnorm : g_c16BitUnorm) : (row->isSigned ? g_c8BitSnorm : g_c8BitUnorm);
    TARN_TRY(EmitAluWithImmediate(block, conversion, Destination(value), Source(fields), 0));
    TARN_TRY(
        EmitAluWithImmediate(block, IR_OPCODE::VEC4_MUL_F32, Destination(value), Source(value), std::bit_cast<uint32_t>(scale)));
    if (row->isSigned)
        TARN_TRY(ClampBelowMinusOne(*this, value, block));
    if (isTwoChannels)
        return FillMissingChannels(*this, value, 2, true, block);
    return ErrorCode::Ok();
}

} // namespace TARN
