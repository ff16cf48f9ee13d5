// The conversion of what a typed view read returns into the channel values of the view's format, in plain ALU IR: the
// read hands back each channel's raw bits, and the formats that the read doesn't expand are unpacked, widened and scaled
// here. Channels that the format lacks get (0, 0, 1), with a float or an integer one as the format's kind asks.
#include "support/float_formats.h"
#include "translate/simd/loom_a/alu/alu_operands.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"

#include <algorithm>
#include <array>
#include <bit>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using FORMAT = SURFACE_FORMAT;

/// How the raw channels of a format become its values.
enum class TYPED_CONVERSION : uint8_t
{
    PASS_THROUGH,       ///< the read already gives the values
    JOIN_HALVES,        ///< each 32-bit channel arrives as two 16-bit halves, low half first
    CONVERT,            ///< one conversion of each channel, then optionally a scale and a clamp at -1
    UNPACK_R11G11B10,   ///< three small floats of one dword, widened as halves
    UNPACK_R10G10B10A2, ///< four fields of one dword, as integers or scaled to [0, 1]
};

struct STypedLoadRecipe
{
    FORMAT format;
    TYPED_CONVERSION conversion;
    /// The channels that the format has; the others take the defaults.
    uint8_t channels = 0xF;
    IR_OPCODE convert = NONE;
    /// The factor applied after the conversion (the bits of 1/n), or 0.
    uint32_t scale = 0;
    /// Signed normalised: the smallest value maps to -1 exactly.
    bool clampsToMinusOne = false;
    /// The default of w is the integer 1 rather than 1.0.
    bool hasIntegerOne = false;
};

constexpr uint32_t g_cOneOver65535 = 0x37800080;
constexpr uint32_t g_cOneOver32767 = 0x38000100;
constexpr uint32_t g_cOneOver255 = 0x3B808081;
constexpr uint32_t g_cOneOver127 = 0x3C010204;
constexpr uint32_t g_cOneOver1023 = 0x3A802008;
constexpr uint32_t g_cOneOver3 = 0x3EAAAAAB;

using enum TYPED_CONVERSION;

constexpr STypedLoadRecipe Pass(FORMAT format)
{
    return {format, PASS_THROUGH};
}
/// A conversion of the channels, sign-extending or widening into integers.
constexpr STypedLoadRecipe Widen(FORMAT format, uint8_t channels, IR_OPCODE convert, bool hasIntegerOne)
{
    return {format, CONVERT, channels, convert, 0, false, hasIntegerOne};
}
/// A conversion to float and a scale to the normalised range.
constexpr STypedLoadRecipe Normalize(FORMAT format, uint8_t channels, IR_OPCODE convert, uint32_t scale)
{
    const bool isSigned = convert == I16_TO_F32 || convert == I8_TO_F32;
    return {format, CONVERT, channels, convert, scale, isSigned, false};
}

constexpr std::array g_cTypedLoadRecipes = {
    STypedLoadRecipe{FORMAT::R32G32_FLOAT, JOIN_HALVES, 0x3},
    STypedLoadRecipe{FORMAT::R32G32_SINT, JOIN_HALVES, 0x3, NONE, 0, false, true},
    STypedLoadRecipe{FORMAT::R32G32_UINT, JOIN_HALVES, 0x3, NONE, 0, false, true},
    Pass(FORMAT::RESERVED_34),
    Pass(FORMAT::RESERVED_35),
    Pass(FORMAT::RESERVED_36),
    Widen(FORMAT::R16G16B16A16_FLOAT, 0xF, F16_TO_F32, false),
    Widen(FORMAT::R16G16B16A16_SINT, 0xF, I16_TO_I32, true),
    Pass(FORMAT::R16G16B16A16_UINT),
    Normalize(FORMAT::R16G16B16A16_UNORM, 0xF, U16_TO_F32, g_cOneOver65535),
    Normalize(FORMAT::R16G16B16A16_SNORM, 0xF, I16_TO_F32, g_cOneOver32767),
    Widen(FORMAT::R16G16_FLOAT, 0x3, F16_TO_F32, false),
    Widen(FORMAT::R16G16_SINT, 0x3, I16_TO_I32, true),
    Pass(FORMAT::R16G16_UINT),
    Normalize(FORMAT::R16G16_UNORM, 0x3, U16_TO_F32, g_cOneOver65535),
    Normalize(FORMAT::R16G16_SNORM, 0x3, I16_TO_F32, g_cOneOver32767),
    Widen(FORMAT::R16_FLOAT, 0x1, F16_TO_F32, false),
    Widen(FORMAT::R16_SINT, 0x1, I16_TO_I32, true),
    Pass(FORMAT::R16_UINT),
    Normalize(FORMAT::R16_UNORM, 0x1, U16_TO_F32, g_cOneOver65535),
    Normalize(FORMAT::R16_SNORM, 0x1, I16_TO_F32, g_cOneOver32767),
    STypedLoadRecipe{FORMAT::R11G11B10_FLOAT, UNPACK_R11G11B10, 0x7},
    STypedLoadRecipe{FORMAT::R10G10B10A2_UNORM, UNPACK_R10G10B10A2, 0xF, I32_TO_F32},
    STypedLoadRecipe{FORMAT::R10G10B10A2_UINT, UNPACK_R10G10B10A2, 0xF},
    Widen(FORMAT::R8G8B8A8_SINT, 0xF, I8_TO_I32, true),
    Pass(FORMAT::R8G8B8A8_UINT),
    Normalize(FORMAT::R8G8B8A8_UNORM, 0xF, U8_TO_F32, g_cOneOver255),
    Normalize(FORMAT::R8G8B8A8_SNORM, 0xF, I8_TO_F32, g_cOneOver127),
    Widen(FORMAT::R8G8_SINT, 0x3, I8_TO_I32, true),
    Pass(FORMAT::R8G8_UINT),
    Normalize(FORMAT::R8G8_UNORM, 0x3, U8_TO_F32, g_cOneOver255),
    Normalize(FORMAT::R8G8_SNORM, 0x3, I8_TO_F32, g_cOneOver127),
    Widen(FORMAT::R8_SINT, 0x1, I8_TO_I32, true),
    Pass(FORMAT::R8_UINT),
    Normalize(FORMAT::R8_UNORM, 0x1, U8_TO_F32, g_cOneOver255),
    Normalize(FORMAT::R8_SNORM, 0x1, I8_TO_F32, g_cOneOver127),
};

} // namespace

using SimdAlu::ImmediateBits;
using SimdAlu::ReplicatingSwizzle;

ErrorCode CSimdTranslatorLoomA::ConvertTypedLoadData(SURFACE_FORMAT format, CTemporary& source, CTemporary& destination)
{
    CEmitScope& scope = Scope();
    const auto* recipe = std::ranges::find(g_cTypedLoadRecipes, format, &STypedLoadRecipe::format);
    if (recipe == g_cTypedLoadRecipes.end())
    {
        scope.SetStatus(TARN_FAIL("a surface format that typed loads convert"));
        return scope.Status();
    }
    if (recipe->conversion == PASS_THROUGH)
        return scope.Status();

    CTemporary upper(scope), work(scope);
    const auto into = [](CTemporary& value, uint32_t mask) { return COperandRef::InitWithSwizzleByte(value, mask); };
    const uint32_t channels = recipe->channels;
    switch (recipe->conversion)
    {
    case JOIN_HALVES:
        // x = S.y << 16 | S.x and y = S.w << 16 | S.z, the halves being disjoint.
        for (const uint32_t channel : {0u, 1u})
        {
            const uint32_t mask = 1u << channel;
            TARN_TRY(EmitBinary(SHL, into(upper, mask), {}, SOperandRecord(&source, ReplicatingSwizzle(2 * channel + 1)),
                                ImmediateBits(16)));
            TARN_TRY(EmitBinary(ADD_I32, into(destination, mask), {}, SOperandRecord(upper),
                                SOperandRecord(&source, ReplicatingSwizzle(2 * channel))));
        }
        break;
    case CONVERT:
        if (recipe->scale == 0)
        {
            TARN_TRY(EmitUnary(recipe->convert, into(destination, channels), {}, SOperandRecord(source)));
            break;
        }
        TARN_TRY(EmitUnary(recipe->convert, into(work, channels), {}, SOperandRecord(source)));
        if (!recipe->clampsToMinusOne)
        {
            TARN_TRY(EmitBinary(MUL_F32, into(destination, channels), {}, SOperandRecord(work), ImmediateBits(recipe->scale)));
            break;
        }
        TARN_TRY(EmitBinary(MUL_F32, into(work, channels), {}, SOperandRecord(work), ImmediateBits(recipe->scale)));
        TARN_TRY(ClampToMinusOne(work, destination, channels));
        break;
    case UNPACK_R11G11B10:
        // Each small float is moved to the exponent and mantissa positions of a half: the 6-bit mantissas of x and y,
        // and the 5-bit mantissa of z, sit below the same 5-bit exponent.
        TARN_TRY(EmitBinary(AND, into(work, 0x1), {}, SOperandRecord(source), ImmediateBits(0x7FF)));
        TARN_TRY(EmitBinary(SHL, into(work, 0x1), {}, SOperandRecord(work), ImmediateBits(4)));
        TARN_TRY(EmitBinary(SHR, into(upper, 0x1), {}, SOperandRecord(source), ImmediateBits(7)));
        TARN_TRY(EmitBinary(AND, into(work, 0x2), {}, SOperandRecord(&upper, ReplicatingSwizzle(0)), ImmediateBits(0x7FF0)));
        TARN_TRY(EmitBinary(SHR, into(upper, 0x1), {}, SOperandRecord(upper), ImmediateBits(10)));
        TARN_TRY(EmitBinary(AND, into(work, 0x4), {}, SOperandRecord(&upper, ReplicatingSwizzle(0)), ImmediateBits(0x7FE0)));
        TARN_TRY(EmitUnary(F16_TO_F32, into(destination, 0x7), {}, SOperandRecord(work)));
        break;
    case UNPACK_R10G10B10A2: {
        // Three 10-bit fields and a 2-bit one, from the low bits up.
        TARN_TRY(EmitBinary(AND, into(work, 0x1), {}, SOperandRecord(source), ImmediateBits(0x3FF)));
        for (const uint32_t channel : {1u, 2u, 3u})
        {
            const SOperandRecord shifted(&upper, ReplicatingSwizzle(0));
            TARN_TRY(EmitBinary(SHR, into(upper, 0x1), {}, channel == 1 ? SOperandRecord(source) : shifted, ImmediateBits(10)));
            TARN_TRY(EmitBinary(AND, into(work, 1u << channel), {}, shifted, ImmediateBits(channel == 3 ? 3 : 0x3FF)));
        }
        if (recipe->convert == NONE)
        {
            TARN_TRY(EmitMov(into(destination, 0xF), {}, SOperandRecord(work), IR_TYPE::I32));
            break;
        }
        TARN_TRY(EmitUnary(recipe->convert, into(work, 0xF), {}, SOperandRecord(work)));
        CTemporary scales(scope);
        for (const uint32_t channel : {0u, 1u, 2u})
            scales.SetImmediate(channel, g_cOneOver1023);
        scales.SetImmediate(3, g_cOneOver3);
        TARN_TRY(EmitBinary(MUL_F32, into(destination, 0xF), {}, SOperandRecord(work), SOperandRecord(scales)));
        break;
    }
    case PASS_THROUGH: break;
    }

    return WriteMissingChannels(destination, channels, recipe->hasIntegerOne);
}

ErrorCode CSimdTranslatorLoomA::WriteMissingChannels(CTemporary& destination, uint32_t channels, bool hasIntegerOne)
{
    CEmitScope& scope = Scope();
    const uint32_t defaults = 0xF & ~channels;
    if (defaults == 0)
        return scope.Status();
    CTemporary constants(scope);
    for (uint32_t channel = 0; channel < 3; ++channel)
        constants.SetImmediate(channel, 0);
    constants.SetImmediate(3, hasIntegerOne ? 1 : g_cFloatOne);
    return EmitMov(COperandRef::InitWithSwizzleByte(destination, defaults), {}, SOperandRecord(constants),
                   hasIntegerOne ? IR_TYPE::I32 : IR_TYPE::F32);
}

ErrorCode CSimdTranslatorLoomA::ClampToMinusOne(CTemporary& value, CTemporary& destination, uint32_t channels)
{
    // One flag serves every channel, so each channel's compare is followed by its own select.
    CEmitScope& scope = Scope();
    CTemporary flag(scope, {.components = 1});
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((channels >> channel & 1) == 0)
            continue;
        TARN_TRY(EmitCompare(CMP_F32, COperandRef(flag), {.comparison = IL_COMPARISON::GREATER_EQUAL},
                             SOperandRecord(&value, ReplicatingSwizzle(channel)), ImmediateBits(g_cFloatMinusOne)));
        TARN_TRY(EmitOp381(IR_TYPE::F32, COperandRef::InitWithSwizzle(destination, channel), {}, SOperandRecord(flag),
                           SOperandRecord(value), ImmediateBits(g_cFloatMinusOne)));
    }
    return scope.Status();
}

} // namespace TARN
