// The tokens of a Direct3D 9 shader, decoded. Where their fields lie in a word, token_fields.h says.
//
// The enumerations are read from untrusted bits, so a variable can hold numbers that have no name here.
#pragma once

#include "frontends/d3d9/tokens/opcodes.h"
#include "frontends/d3d9/tokens/token_fields.h"

#include <tarn/shader_channel.h>
#include <tarn/shader_type.h>

#include <array>
#include <span>

namespace TARN
{

/// A whole stream, from its version token on.
using D3D9Tokens = std::span<const uint32_t>;

/// The first token of a stream. Later versions of a stage compare greater, and every pixel version is above every vertex one.
enum class D3D9_VERSION : uint32_t
{
    NONE = 0,
    VS_1_0 = 0xFFFE0100,
    VS_1_1 = 0xFFFE0101,
    VS_2_0 = 0xFFFE0200,
    VS_2_X = 0xFFFE0201,
    VS_3_0 = 0xFFFE0300,
    PS_LEGACY = 0xFFFF0000, ///< a program of the texture-stage pipeline
    PS_1_0 = 0xFFFF0100,
    PS_1_1 = 0xFFFF0101,
    PS_1_2 = 0xFFFF0102,
    PS_1_3 = 0xFFFF0103,
    PS_1_4 = 0xFFFF0104,
    PS_2_0 = 0xFFFF0200,
    PS_2_X = 0xFFFF0201,
    PS_3_0 = 0xFFFF0300,
};

constexpr bool IsPixelVersion(D3D9_VERSION version)
{
    return D3D9_VERSION_FIELD::PIXEL.Extract<bool>(static_cast<uint32_t>(version));
}

/// The legacy version and 1.0 to 1.4.
constexpr bool IsPixel1xVersion(D3D9_VERSION version)
{
    return IsPixelVersion(version) && version <= D3D9_VERSION::PS_1_4;
}

constexpr SHADER_TYPE GetVersionStage(D3D9_VERSION version)
{
    return IsPixelVersion(version) ? SHADER_TYPE::PIXEL : SHADER_TYPE::VERTEX;
}

constexpr uint8_t GetMajorVersion(D3D9_VERSION version)
{
    return D3D9_VERSION_FIELD::MAJOR.Extract<uint8_t>(static_cast<uint32_t>(version));
}

constexpr uint8_t GetMinorVersion(D3D9_VERSION version)
{
    return D3D9_VERSION_FIELD::MINOR.Extract<uint8_t>(static_cast<uint32_t>(version));
}

enum class D3D9_REGISTER_TYPE : uint32_t
{
    TEMPORARY = 0,
    INPUT = 1,
    CONSTANT = 2,
    ADDRESS = 3, ///< in a vertex shader
    TEXTURE = 3, ///< in a pixel shader
    RASTERIZER_OUTPUT = 4,
    ATTRIBUTE_OUTPUT = 5,
    TEXCOORD_OUTPUT = 6, ///< before version 3.0
    OUTPUT = 6,          ///< in version 3.0
    INT_CONSTANT = 7,
    COLOR_OUTPUT = 8,
    DEPTH_OUTPUT = 9,
    SAMPLER = 10,
    CONSTANT_BANK_2 = 11,
    CONSTANT_BANK_3 = 12,
    CONSTANT_BANK_4 = 13,
    BOOL_CONSTANT = 14,
    LOOP_COUNTER = 15,
    HALF_TEMPORARY = 16,
    MISCELLANEOUS = 17,
    LABEL = 18,
    PREDICATE = 19,
};

/// The register numbers of RASTERIZER_OUTPUT.
enum class D3D9_RASTERIZER_OUTPUT : uint32_t
{
    POSITION = 0,
    FOG = 1,
    POINT_SIZE = 2,
};

/// The register numbers of MISCELLANEOUS.
enum class D3D9_MISCELLANEOUS_REGISTER : uint32_t
{
    POSITION = 0,
    FACE = 1,
};

enum class D3D9_MIN_PRECISION : uint32_t
{
    DEFAULT = 0,
    BITS_16 = 1,
    FIXED_2_8 = 2,
};

enum class D3D9_SOURCE_MODIFIER : uint32_t
{
    NONE = 0,
    NEGATE = 1,
    BIAS = 2, ///< x - 0.5
    BIAS_NEGATE = 3,
    SIGN = 4, ///< 2x - 1
    SIGN_NEGATE = 5,
    COMPLEMENT = 6, ///< 1 - x
    TIMES_2 = 7,
    TIMES_2_NEGATE = 8,
    DIVIDE_Z = 9,
    DIVIDE_W = 10,
    ABS = 11,
    ABS_NEGATE = 12,
    NOT = 13, ///< of a boolean or a predicate
};

/// A set of bits.
enum class D3D9_RESULT_MODIFIER : uint32_t
{
    NONE = 0,
    SATURATE = 1,
    PARTIAL_PRECISION = 2,
    SATURATE_PARTIAL_PRECISION = 3,
    CENTROID = 4,
};

enum class D3D9_RESULT_SHIFT : uint32_t
{
    NONE = 0,
    TIMES_2 = 1,
    TIMES_4 = 2,
    TIMES_8 = 3,
    DIVIDE_8 = 13,
    DIVIDE_4 = 14,
    DIVIDE_2 = 15,
};

/// The control field of D3DSIO_TEX.
enum class D3D9_SAMPLE_CONTROL : uint32_t
{
    PLAIN = 0,
    PROJECT = 1,
    BIAS = 2,
};

enum class D3D9_DECLARATION_USAGE : uint32_t
{
    POSITION = 0,
    BLEND_WEIGHT = 1,
    BLEND_INDICES = 2,
    NORMAL = 3,
    POINT_SIZE = 4,
    TEXTURE_COORDINATE = 5,
    TANGENT = 6,
    BINORMAL = 7,
    TESSELLATION_FACTOR = 8,
    TRANSFORMED_POSITION = 9,
    COLOR = 10,
    FOG = 11,
    DEPTH = 12,
    SAMPLE = 13,
};

enum class D3D9_TEXTURE_TYPE : uint32_t
{
    UNKNOWN = 0,
    TEXTURE_2D = 2,
    CUBE = 3,
    VOLUME = 4,
};

/// The register that is added to the number of a relatively addressed operand.
struct SD3D9RelativeAddress
{
    D3D9_REGISTER_TYPE type = D3D9_REGISTER_TYPE::ADDRESS;
    uint32_t number = 0;
    SShaderSwizzle swizzle = SShaderSwizzle::Replicate(SHADER_CHANNEL::X);
    D3D9_MIN_PRECISION minPrecision = D3D9_MIN_PRECISION::DEFAULT;

    bool operator==(const SD3D9RelativeAddress&) const = default;
};

/// What sources and destinations have in common.
struct SD3D9Register
{
    static constexpr uint32_t g_cNumberMask = D3D9_PARAMETER_FIELD::NUMBER.ValueMask();

    D3D9_REGISTER_TYPE type = D3D9_REGISTER_TYPE::TEMPORARY;
    uint32_t number = 0;
    D3D9_MIN_PRECISION minPrecision = D3D9_MIN_PRECISION::DEFAULT;
    bool isRelative = false;
    bool hasParameterMark = true;      ///< the bit that every well-formed parameter token has
    SD3D9RelativeAddress address = {}; ///< a0.x in vertex versions 1.x, whose tokens name none

    /// A float constant of a bank that the hardware has.
    constexpr bool IsFloatConstant() const
    {
        using enum D3D9_REGISTER_TYPE;
        return type == CONSTANT || type == CONSTANT_BANK_2 || type == CONSTANT_BANK_3;
    }
    constexpr bool IsTextureOrSampler() const
    {
        return type == D3D9_REGISTER_TYPE::TEXTURE || type == D3D9_REGISTER_TYPE::SAMPLER;
    }

    bool operator==(const SD3D9Register&) const = default;
};

struct SD3D9Source : SD3D9Register
{
    SShaderSwizzle swizzle = {};
    D3D9_SOURCE_MODIFIER modifier = D3D9_SOURCE_MODIFIER::NONE;

    static SD3D9Source FromToken(uint32_t token);

    /// These two cover the modifiers that the IL has itself.
    constexpr bool IsAbsolute() const
    {
        return modifier == D3D9_SOURCE_MODIFIER::ABS || modifier == D3D9_SOURCE_MODIFIER::ABS_NEGATE;
    }
    constexpr bool IsNegated() const
    {
        using enum D3D9_SOURCE_MODIFIER;
        return modifier == NEGATE || modifier == ABS_NEGATE || modifier == NOT;
    }

    /// Replaces the swizzle.
    constexpr SD3D9Source WithSwizzle(SShaderSwizzle newSwizzle) const
    {
        SD3D9Source changed = *this;
        changed.swizzle = newSwizzle;
        return changed;
    }
    /// Replicates what the source supplies to `channel`.
    constexpr SD3D9Source Channel(SHADER_CHANNEL channel) const
    {
        return WithSwizzle(SShaderSwizzle::Replicate(swizzle.Select(channel)));
    }
    /// A row of the matrix that starts at this register.
    constexpr SD3D9Source Row(uint32_t row) const
    {
        SD3D9Source changed = *this;
        changed.number = (number + row) & g_cNumberMask;
        return changed;
    }

    bool operator==(const SD3D9Source&) const = default;
};

struct SD3D9Destination : SD3D9Register
{
    SHADER_MASK writeMask = SHADER_MASK::XYZW;
    D3D9_RESULT_MODIFIER modifier = D3D9_RESULT_MODIFIER::NONE;
    D3D9_RESULT_SHIFT shift = D3D9_RESULT_SHIFT::NONE;

    static SD3D9Destination FromToken(uint32_t token);

    constexpr bool Has(D3D9_RESULT_MODIFIER flag) const
    {
        return (static_cast<uint32_t>(modifier) & static_cast<uint32_t>(flag)) != 0;
    }
    /// These two hold for the modifiers of arithmetic instructions, which never include the centroid bit.
    constexpr bool IsSaturated() const
    {
        return modifier == D3D9_RESULT_MODIFIER::SATURATE || modifier == D3D9_RESULT_MODIFIER::SATURATE_PARTIAL_PRECISION;
    }
    constexpr bool IsPartialPrecision() const
    {
        return modifier == D3D9_RESULT_MODIFIER::PARTIAL_PRECISION ||
               modifier == D3D9_RESULT_MODIFIER::SATURATE_PARTIAL_PRECISION;
    }

    bool operator==(const SD3D9Destination&) const = default;
};

/// What D3DSIO_DCL says about its register.
struct SD3D9Declaration
{
    D3D9_DECLARATION_USAGE usage = D3D9_DECLARATION_USAGE::POSITION;
    uint32_t usageIndex = 0;
    D3D9_TEXTURE_TYPE textureType = D3D9_TEXTURE_TYPE::UNKNOWN;

    static SD3D9Declaration FromToken(uint32_t token);
};

/// One instruction with all its parameters. Those that it doesn't have keep their initial values.
struct SD3D9DecodedInstruction
{
    static constexpr uint32_t g_cMaxSources = 4;

    D3D9_OPCODE opcode = D3DSIO_NOP;
    uint32_t control = 0;    ///< a comparison, or a D3D9_SAMPLE_CONTROL
    bool isCoIssued = false; ///< pixel 1.x: runs together with the instruction before it
    bool isPredicated = false;
    bool hasDestination = false;       ///< false for declarations and definitions
    SD3D9Destination destination = {}; ///< also the register that is declared or defined
    SD3D9Source predicate = {};
    uint32_t sourceCount = 0; ///< without the predicate
    std::array<SD3D9Source, g_cMaxSources> sources = {};
    SD3D9Declaration declaration = {};
    std::array<uint32_t, g_cChannelCount> values = {}; ///< of a definition; a boolean has only the first

    /// Fills the fields that the instruction token holds.
    static SD3D9DecodedInstruction FromToken(uint32_t token);

    std::span<const SD3D9Source> Sources() const { return {sources.data(), sourceCount}; }
    D3D9_SAMPLE_CONTROL SampleControl() const { return static_cast<D3D9_SAMPLE_CONTROL>(control); }
};

/// The number of tokens that follow a comment token.
uint32_t GetD3D9CommentLength(uint32_t token);

} // namespace TARN
