// LoomD's conversion of typed view reads: the read hands back the raw dwords of the packed 16- and 8-bit normalised formats,
// which are unpacked into fields here, converted, scaled, and for the signed formats clamped at -1. The other formats that
// LoomA converts keep LoomA's sequences; those that the read already expands need nothing.
#include "ir/temporaries/emit_scope.h"
#include "translate/simd/loom_a/alu/alu_operands.h"
#include "translate/simd/loom_d/simd_translator_loom_d.h"

#include <algorithm>
#include <array>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using FORMAT = SURFACE_FORMAT;

enum class FIELD_WIDTH : uint8_t
{
    BITS_16, ///< two fields a raw dword: x, y from raw x and z, w from raw y
    BITS_8,  ///< four fields of raw x, low bits first
};

struct SPackedRecipe
{
    FORMAT format;
    FIELD_WIDTH width;
    uint8_t channels; ///< the format's channels; the others take (0, 0, 0, 1.0)
    IR_OPCODE convert;
    uint32_t scale; ///< the bits of 1/n
    bool clampsToMinusOne;
};

constexpr uint32_t g_cOneOver65535 = 0x37800080;
constexpr uint32_t g_cOneOver32767 = 0x38000100;
constexpr uint32_t g_cOneOver255 = 0x3B808081;
constexpr uint32_t g_cOneOver127 = 0x3C010204;

constexpr std::array g_cPackedRecipes = {
    SPackedRecipe{FORMAT::R16G16B16A16_UNORM, FIELD_WIDTH::BITS_16, 0xF, U16_TO_F32, g_cOneOver65535, false},
    SPackedRecipe{FORMAT::R16G16B16A16_SNORM, FIELD_WIDTH::BITS_16, 0xF, I16_TO_F32, g_cOneOver32767, true},
    SPackedRecipe{FORMAT::R16G16_UNORM, FIELD_WIDTH::BITS_16, 0x3, U16_TO_F32, g_cOneOver65535, false},
    SPackedRecipe{FORMAT::R16G16_SNORM, FIELD_WIDTH::BITS_16, 0x3, I16_TO_F32, g_cOneOver32767, true},
    SPackedRecipe{FORMAT::R8G8B8A8_UNORM, FIELD_WIDTH::BITS_8, 0xF, U8_TO_F32, g_cOneOver255, false},
    SPackedRecipe{FORMAT::R8G8B8A8_SNORM, FIELD_WIDTH::BITS_8, 0xF, I8_TO_F32, g_cOneOver127, true},
    // The two-channel 8-bit formats take their fields as the 8-bit ones do. A field is converted by its own width: a
    // 16-bit conversion of a signed byte would read 0x80 as 128.
    SPackedRecipe{FORMAT::R8G8_UNORM, FIELD_WIDTH::BITS_8, 0x3, U8_TO_F32, g_cOneOver255, false},
    SPackedRecipe{FORMAT::R8G8_SNORM, FIELD_WIDTH::BITS_8, 0x3, I8_TO_F32, g_cOneOver127, true},
};

/// Formats that the read returns in their final form.
constexpr std::array g_cExpandedFormats = {
    FORMAT::RESERVED_9,        FORMAT::RESERVED_10,       FORMAT::RESERVED_11,  FORMAT::R32G32_FLOAT,  FORMAT::R32G32_SINT,
    FORMAT::R32G32_UINT,       FORMAT::RESERVED_34,       FORMAT::RESERVED_35,  FORMAT::RESERVED_36,   FORMAT::R16G16B16A16_FLOAT,
    FORMAT::R16G16B16A16_SINT, FORMAT::R16G16B16A16_UINT, FORMAT::R16G16_FLOAT, FORMAT::R16G16_SINT,   FORMAT::R16G16_UINT,
    FORMAT::R16_FLOAT,         FORMAT::R16_SINT,          FORMAT::R16_UINT,     FORMAT::R8G8B8A8_SINT, FORMAT::R8G8B8A8_UINT,
    FORMAT::R8G8_SINT,         FORMAT::R8G8_UINT,         FORMAT::R8_SINT,      FORMAT::R8_UINT,
};

/// Formats that keep LoomA's sequences.
constexpr std::array g_cLoomAFormats = {
    FORMAT::R16_UNORM,        FORMAT::R16_SNORM, FORMAT::R11G11B10_FLOAT, FORMAT::R10G10B10A2_UNORM,
    FORMAT::R10G10B10A2_UINT, FORMAT::R8_UNORM,  FORMAT::R8_SNORM,
};

} // namespace

using SimdAlu::ImmediateBits;
using SimdAlu::ReplicatingSwizzle;

ErrorCode CSimdTranslatorLoomD::ConvertTypedLoadData(SURFACE_FORMAT format, CTemporary& source, CTemporary& destination)
{
    CEmitScope& scope = Scope();
    if (std::ranges::find(g_cExpandedFormats, format) != g_cExpandedFormats.end())
        return scope.Status();
    if (std::ranges::find(g_cLoomAFormats, format) != g_cLoomAFormats.end())
        return CSimdTranslatorLoomA::ConvertTypedLoadData(format, source, destination);
    const auto* recipe = std::ranges::find(g_cPackedRecipes, format, &SPackedRecipe::format);
    if (recipe == g_cPackedRecipes.end())
    {
        scope.SetStatus(TARN_FAIL("a surface format that typed loads convert"));
        return scope.Status();
    }

    const auto into = [](CTemporary& value, uint32_t mask) { return COperandRef::InitWithSwizzleByte(value, mask); };
    CTemporary fields(scope);
    const uint32_t channels = recipe->channels;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        if ((channels >> channel & 1) == 0)
            continue;
        const COperandRef field = into(fields, 1u << channel);
        if (recipe->width == FIELD_WIDTH::BITS_16)
        {
            // Even channels are the low half of a raw dword, odd ones its high half.
            const SOperandRecord raw(&source, ReplicatingSwizzle(channel / 2));
            TARN_TRY(channel % 2 == 0 ? EmitBinary(AND, field, {}, raw, ImmediateBits(0xFFFF))
                                      : EmitBinary(SHR, field, {}, raw, ImmediateBits(16)));
            continue;
        }
        const SOperandRecord raw(&source, ReplicatingSwizzle(0));
        if (channel == 0)
            TARN_TRY(EmitBinary(AND, field, {}, raw, ImmediateBits(0xFF)));
        else
            TARN_TRY(EmitTernary(BITFIELD_EXTRACT_U32, field, {}, ImmediateBits(8), ImmediateBits(8 * channel), raw));
    }
    // The source may be the destination: every field is extracted before the first channel is written.
    TARN_TRY(EmitUnary(recipe->convert, into(fields, channels), {}, SOperandRecord(fields)));
    if (recipe->clampsToMinusOne)
    {
        TARN_TRY(EmitBinary(MUL_F32, into(fields, channels), {}, SOperandRecord(fields), ImmediateBits(recipe->scale)));
        TARN_TRY(ClampToMinusOne(fields, destination, channels));
    }
    else
        TARN_TRY(EmitBinary(MUL_F32, into(destination, channels), {}, SOperandRecord(fields), ImmediateBits(recipe->scale)));
    return WriteMissingChannels(destination, channels, false);
}

} // namespace TARN
