// The values that the fields of a machine word can hold, and the conversions between quantities and their codes.
//
// In each enumeration a code follows the one before it unless it is written out: the first code, each after a gap, and each
// that repeats another's code with a meaning of its own.
#pragma once

#include "support/bit_field.h"

#include <bit>
#include <cstdint>

namespace TARN
{

/// Bytes in a general register.
inline constexpr uint32_t g_cNativeRegisterSize = 32;

enum class NATIVE_FILE : uint8_t
{
    ARCHITECTURE = 0,
    GENERAL,
    IMMEDIATE = 3,
};

/// Unsigned and signed doubleword, word, byte and quadword; double, single and half float.
enum class NATIVE_TYPE : uint8_t
{
    UD = 0,
    D,
    UW,
    W,
    UB,
    B,
    DF,
    F,
    UQ,
    Q,
    HF,

    // Codes that mean something else on an immediate
    IMMEDIATE_UV = 4, ///< Eight unsigned 4-bit integers.
    IMMEDIATE_VF = 5, ///< Four 8-bit floats.
    IMMEDIATE_V = 6,  ///< Eight signed 4-bit integers.
    IMMEDIATE_DF = 10,
    IMMEDIATE_HF,
};

/// The upper nibble of an architecture register's number; the lower nibble is its index.
enum class ARCHITECTURE_REGISTER : uint8_t
{
    NULL_REGISTER = 0x00, ///< Discards what is written to it.
    ADDRESS = 0x10,
    ACCUMULATOR = 0x20,
    FLAG = 0x30,
    CHANNEL_ENABLE = 0x40,
    MESSAGE_CONTROL = 0x50, ///< LoomC and later.
    STACK_POINTER = 0x60,
    STATE = 0x70,
    CONTROL = 0x80,
    NOTIFICATION = 0x90,
    INSTRUCTION_POINTER = 0xA0,
    THREAD_DEPENDENCY = 0xB0,
    TIMESTAMP = 0xC0,
    FLOW_STATE = 0xD0, ///< LoomB and later.
    DEBUG_STATE = 0xF0,
};

/// The two nibbles of an architecture register's number.
inline constexpr SWordField g_cArchitectureRegisterIndex = {0, 4};
inline constexpr SWordField g_cArchitectureRegisterClass = {4, 4};

constexpr ARCHITECTURE_REGISTER ArchitectureRegisterClass(uint32_t number)
{
    return static_cast<ARCHITECTURE_REGISTER>(g_cArchitectureRegisterClass.Place(g_cArchitectureRegisterClass.Extract(number)));
}

/// The fields of the control register's first dword that a shader changes. A denormal bit set keeps denormals of its type;
/// clear, they are flushed to zero.
namespace CONTROL_FIELD
{
inline constexpr SWordField ROUNDING_MODE = {4, 2};
inline constexpr SWordField DOUBLE_DENORMALS = {6, 1};
inline constexpr SWordField SINGLE_DENORMALS = {7, 1};
inline constexpr SWordField HALF_DENORMALS = {10, 1};
} // namespace CONTROL_FIELD

enum class ROUNDING_MODE : uint8_t
{
    NEAREST_EVEN = 0,
    UP,
    DOWN,
    TO_ZERO,
};

enum class ACCESS_MODE : uint8_t
{
    ALIGN1 = 0, ///< Operands are byte-aligned regions.
    ALIGN16,    ///< Operands are four-channel vectors with swizzles and write masks.
};

enum class CONDITIONAL_MODIFIER : uint8_t
{
    NONE = 0,
    EQUAL,
    NOT_EQUAL,
    GREATER,
    GREATER_EQUAL,
    LESS,
    LESS_EQUAL,
    ROUND_INCREMENT,
    OVERFLOWED,
    UNORDERED,
    RESERVED_10,
};

/// Which flag bits enable a channel. The codes above NORMAL depend on the access mode.
enum class PREDICATE_CONTROL : uint8_t
{
    NONE = 0,
    NORMAL,

    // Align16: one channel of each vector, or any or all of the four
    CHANNEL_X,
    CHANNEL_Y,
    CHANNEL_Z,
    CHANNEL_W,

    // Any or all of a group of neighbouring channels
    ANY_OF_4,
    ALL_OF_4,
    ANY_OF_8,
    ALL_OF_8,
    ANY_OF_16,
    ALL_OF_16,
    ANY_OF_32,
    ALL_OF_32,
};

enum class THREAD_CONTROL : uint8_t
{
    NORMAL = 0,
    ATOMIC, ///< No other thread runs before the next instruction.
    SWITCH, ///< Yield after this instruction.
};

/// Lets two instructions write parts of one register without waiting for each other.
enum class DEPENDENCY_CONTROL : uint8_t
{
    NONE = 0,
    NO_CLEAR,
    NO_CHECK,
    NO_CLEAR_NO_CHECK,
};

enum class MATH_FUNCTION : uint8_t
{
    RECIPROCAL = 1,
    LOG,
    EXP,
    SQRT,
    RECIPROCAL_SQRT,
    SIN,
    COS,
    SIN_COS,
    DIVIDE,
    POWER,
    INTEGER_DIVIDE, ///< Quotient and remainder.
    INTEGER_QUOTIENT,
    INTEGER_REMAINDER,
    DIVIDE_SEED, ///< First estimate of the exact divide sequence.
    SQRT_SEED,   ///< First estimate of the exact square-root sequence.
};

/// The unit that receives a message.
enum class SHARED_FUNCTION : uint8_t
{
    NONE = 0,
    SAMPLER = 2,
    GATEWAY,
    SAMPLER_PORT, ///< On LoomD the port of scaled accesses.
    RENDER_PORT,
    URB,
    THREAD_SPAWNER,
    SURFACE_QUERY,
    CONSTANT_PORT,
    MEMORY_PORT,
    PIXEL_INTERPOLATOR,
    SURFACE_PORT,
    SURFACE_REFINE,
};

/// A family of memory messages. Which shared function serves it depends on the generation: the families number the entries
/// of each generation's table of ports.
enum class DATA_PORT : uint8_t
{
    MEMORY = 0,
    RENDER,
    SAMPLER,
    CONSTANT,
    SURFACE, ///< Typed and untyped surface accesses; LoomB and later.
    SCALED,  ///< Addresses scaled by an element size in the descriptor; LoomD.
    NONE,    ///< For descriptors of generations that do not look at the port.
};

/// Where the refinement sequences keep the extra precision of an operand: 0 to 7 number a special accumulator.
enum class SPECIAL_ACCUMULATOR : uint8_t
{
    NONE = 8,
};

/// A source region <vertical stride; width, horizontal stride>, in elements.
struct SRegion
{
    uint32_t verticalStride = 0;
    uint32_t width = 1;
    uint32_t horizontalStride = 0;

    constexpr SRegion Scaled(uint32_t factor) const { return {verticalStride * factor, width, horizontalStride * factor}; }
    friend constexpr bool operator==(const SRegion&, const SRegion&) = default;
};

inline constexpr SRegion g_cScalarRegion = {0, 1, 0};

/// The vertical stride code of an indirect source whose rows each have an address subregister of their own.
inline constexpr uint32_t g_cAddressPerRowCode = 15;

/// Two bits a channel, x lowest.
constexpr uint8_t PackSwizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    return static_cast<uint8_t>((x & 3) | (y & 3) << 2 | (z & 3) << 4 | (w & 3) << 6);
}

inline constexpr uint8_t g_cNativeIdentitySwizzle = PackSwizzle(0, 1, 2, 3);
inline constexpr uint8_t g_cNativeFullWriteMask = 0xF;

// A quantity that has no code gives code 0, and a code that means nothing gives 0.

constexpr uint32_t ExecSizeToCode(uint32_t width)
{
    return std::has_single_bit(width) && width <= 32 ? static_cast<uint32_t>(std::countr_zero(width)) : 0;
}

/// The channel group code for one 8-lane half (0 or 1) of an instruction that starts at channel group 0 or 2.
constexpr uint32_t EncodeModePair(uint32_t half, uint32_t channelGroup)
{
    return half <= 1 && (channelGroup == 0 || channelGroup == 2) ? channelGroup + half : 0;
}

constexpr uint32_t RegionWidthToCode(uint32_t width)
{
    return width <= 16 ? ExecSizeToCode(width) : 0;
}

constexpr uint32_t StrideToCode(uint32_t stride)
{
    return std::has_single_bit(stride) && stride <= 256 ? static_cast<uint32_t>(std::countr_zero(stride)) + 1 : 0;
}

constexpr uint32_t HorizontalStrideToCode(uint32_t stride)
{
    return stride <= 4 ? StrideToCode(stride) : 0;
}

constexpr uint32_t RegionWidthFromCode(uint32_t code)
{
    return code <= 4 ? 1u << code : 0;
}

constexpr uint32_t StrideFromCode(uint32_t code)
{
    return code >= 1 && code <= 9 ? 1u << (code - 1) : 0;
}

constexpr uint32_t HorizontalStrideFromCode(uint32_t code)
{
    return code <= 3 ? StrideFromCode(code) : 0;
}

/// The region that reads one consecutive element a channel.
constexpr SRegion RegionForExecSizeCode(uint32_t code)
{
    if (code == 0 || code > ExecSizeToCode(32))
        return g_cScalarRegion;
    const uint32_t width = code < ExecSizeToCode(8) ? 1u << code : 8;
    return {width, width, 1};
}

/// The bytes that one step of a subregister index stands for. The 64-bit types count in 32-bit steps.
constexpr uint32_t SubregisterUnit(NATIVE_TYPE type)
{
    switch (type)
    {
    case NATIVE_TYPE::UD:
    case NATIVE_TYPE::D:
    case NATIVE_TYPE::DF:
    case NATIVE_TYPE::F:
    case NATIVE_TYPE::UQ:
    case NATIVE_TYPE::Q: return 4;
    case NATIVE_TYPE::UW:
    case NATIVE_TYPE::W:
    case NATIVE_TYPE::HF: return 2;
    case NATIVE_TYPE::UB:
    case NATIVE_TYPE::B: return 1;
    default: return 0;
    }
}

constexpr bool Is64BitType(NATIVE_TYPE type)
{
    return type == NATIVE_TYPE::DF || type == NATIVE_TYPE::UQ || type == NATIVE_TYPE::Q;
}

/// The short type codes of the three-source format.
enum class THREE_SOURCE_TYPE : uint8_t
{
    F = 0,
    D,
    UD,
    DF,
    HF, ///< LoomC and later.
};

constexpr THREE_SOURCE_TYPE MapThreeSourceType(NATIVE_TYPE type)
{
    switch (type)
    {
    case NATIVE_TYPE::D: return THREE_SOURCE_TYPE::D;
    case NATIVE_TYPE::UD: return THREE_SOURCE_TYPE::UD;
    case NATIVE_TYPE::DF: return THREE_SOURCE_TYPE::DF;
    case NATIVE_TYPE::HF: return THREE_SOURCE_TYPE::HF;
    default: return THREE_SOURCE_TYPE::F;
    }
}

constexpr NATIVE_TYPE UnmapThreeSourceType(THREE_SOURCE_TYPE type)
{
    switch (type)
    {
    case THREE_SOURCE_TYPE::D: return NATIVE_TYPE::D;
    case THREE_SOURCE_TYPE::UD: return NATIVE_TYPE::UD;
    case THREE_SOURCE_TYPE::DF: return NATIVE_TYPE::DF;
    case THREE_SOURCE_TYPE::HF: return NATIVE_TYPE::HF;
    default: return NATIVE_TYPE::F;
    }
}

/// How an operand keeps values narrower than its 32-bit lanes.
struct SElementView
{
    uint8_t selector = 0;     ///< 0 whole lanes, 1 their low 16 bits, 2 or more their low 8 bits.
    bool packed = false;      ///< Sixteen lanes to a register: the stride is halved.
    bool tightPacked = false; ///< With `packed`: the stride is 1.
};

/// Swaps the signedness of an integer type of 16 or 8 bits.
struct SSignChange
{
    bool toSigned = false;
    bool toUnsigned = false;
};

/// Narrows `type` to the view and returns the distance between lanes in elements of the narrowed type.
constexpr uint32_t NarrowDataTypeSigned(NATIVE_TYPE& type, SElementView view, SSignChange sign)
{
    using enum NATIVE_TYPE;
    uint32_t factor = 1;
    if (view.selector != 0 && (type == UD || type == D))
    {
        const bool isSigned = type == UD ? sign.toSigned : !sign.toUnsigned;
        type = view.selector == 1 ? (isSigned ? W : UW) : (isSigned ? B : UB);
        factor = view.selector == 1 ? 2 : 4;
    }
    else if (view.selector == 1 && type == F)
    {
        type = HF;
        factor = 2;
    }
    else if (view.selector == 0 && sign.toSigned && (type == UW || type == UB))
        type = type == UW ? W : B;
    else if (view.selector == 0 && sign.toUnsigned && (type == W || type == B))
        type = type == W ? UW : UB;

    if (!view.packed)
        return factor;
    return view.tightPacked ? 1 : factor / 2;
}

constexpr uint32_t NarrowDataType(NATIVE_TYPE& type, SElementView view)
{
    return NarrowDataTypeSigned(type, view, {});
}

} // namespace TARN
