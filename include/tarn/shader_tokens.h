// The tokens that an IL instruction is made of. They are stored in streams bit for bit, so their layout is fixed.
// A default-constructed token is the initial token of its kind.
#pragma once

#include <bit>
#include <cstdint>

#include <tarn/export.h>
#include <tarn/il_opcode.h>
#include <tarn/il_register_type.h>
#include <tarn/shader_channel.h>

namespace TARN
{

enum class IL_COMPARISON : uint32_t
{
    NONE = 0,
    GREATER = 1,
    EQUAL = 2,
    GREATER_EQUAL = 3,
    LESS = 4,
    NOT_EQUAL = 5,
    LESS_EQUAL = 6,
    RESERVED_7 = 7,
};

/// When a condition on one value holds.
enum class IL_ZERO_TEST : uint32_t
{
    NONE = 0,
    ZERO = 1,
    NON_ZERO = 2,
};

/// The width of each channel of an operand.
enum class IL_PRECISION : uint32_t
{
    FULL = 0,
    BITS_16 = 1,
    BITS_8 = 2,
};

/// Values of `SShaderOpcodeToken::control`: the flags of SYNC, and the mark of a view access that keeps rasterizer order.
inline constexpr uint32_t g_cSyncThreads = 1;
inline constexpr uint32_t g_cSyncSharedMemory = 2;
inline constexpr uint32_t g_cSyncGroupViews = 4;
inline constexpr uint32_t g_cSyncGlobalViews = 8;
inline constexpr uint32_t g_cOrderedAccess = 16;
/// Of SYNC from LoomC on: the sampler's caches are flushed as well.
inline constexpr uint32_t g_cSyncSamplerFlush = 32;

struct SShaderOpcodeToken
{
    IL_OPCODE opcode : 10 = IL_OPCODE::NONE;
    IL_COMPARISON comparison : 3 = IL_COMPARISON::NONE;
    IL_ZERO_TEST zeroTest : 2 = IL_ZERO_TEST::NONE;
    uint32_t partialPrecision : 1 = 0; ///< the instruction may run at reduced precision
    uint32_t predicated : 1 = 0;       ///< the instruction has a predicate operand
    uint32_t clientFlag : 1 = 0;       ///< carried, hashed and stored, never interpreted
    uint32_t control : 6 = 0;          ///< opcode-specific: synchronisation flags or access mode
    uint32_t hasResourceType : 1 = 0;
    uint32_t precise : 1 = 0;              ///< the result must not be changed by rearranging the arithmetic
    uint32_t returnsMappingStatus : 1 = 0; ///< one more destination receives the status of the access
    uint32_t unused : 5 = 0;

    uint32_t Bits() const { return std::bit_cast<uint32_t>(*this); }
    static SShaderOpcodeToken FromBits(uint32_t bits) { return std::bit_cast<SShaderOpcodeToken>(bits); }

    constexpr bool IsOrderedAccess() const { return control == g_cOrderedAccess; }
    bool operator==(const SShaderOpcodeToken& other) const { return Bits() == other.Bits(); }
};

/// A source operand; also a predicate, and a register that indexes another operand.
struct SShaderSourceRegisterToken
{
    uint32_t number = 0; ///< of an immediate: how many values it has, 1 or 4
    IL_REGISTER_TYPE type : 6 = IL_REGISTER_TYPE::NONE;
    uint32_t swizzle : 8 = SShaderSwizzle().value;
    uint32_t negate : 1 = 0;
    uint32_t absolute : 1 = 0;            ///< applied before the negation
    uint32_t hasAddressOffsets : 1 = 0;   ///< the instruction's texel offsets U, V and W apply
    uint32_t hasIndirectRegister : 1 = 0; ///< a register is added to the index
    uint32_t hasIndirectOffset : 1 = 0;   ///< a constant is added to the index
    uint32_t hasAccessRegister : 1 = 0;   ///< a register gives the second-level index
    uint32_t hasAccessOffset : 1 = 0;     ///< the second-level index has a constant part
    IL_PRECISION precision : 2 = IL_PRECISION::FULL;
    uint32_t nonUniform : 1 = 0; ///< the index may differ between lanes
    uint32_t unused : 8 = 0;

    /// The number is the low word, everything else the high word.
    uint64_t Bits() const { return std::bit_cast<uint64_t>(*this); }
    static SShaderSourceRegisterToken FromBits(uint64_t bits) { return std::bit_cast<SShaderSourceRegisterToken>(bits); }

    constexpr SShaderSwizzle Swizzle() const { return {static_cast<uint8_t>(swizzle)}; }
    constexpr void SetSwizzle(SShaderSwizzle newSwizzle) { swizzle = newSwizzle.value; }
    /// The register channel that `channel` reads.
    constexpr SHADER_CHANNEL Select(SHADER_CHANNEL channel) const { return Swizzle().Select(channel); }

    constexpr bool Is(IL_REGISTER_TYPE otherType, uint32_t otherNumber) const
    {
        return type == otherType && number == otherNumber;
    }
    constexpr bool IsTemporary() const { return type == IL_REGISTER_TYPE::TEMPORARY; }
    constexpr bool IsImmediate() const { return type == IL_REGISTER_TYPE::IMMEDIATE; }
    constexpr bool HasModifier() const { return negate || absolute; }
    constexpr bool IsIndirect() const { return hasIndirectRegister || hasIndirectOffset; }
    constexpr bool HasAccessIndex() const { return hasAccessRegister || hasAccessOffset; }
    /// Whether anything but the number decides what is read.
    constexpr bool HasAddressing() const { return hasAddressOffsets || IsIndirect() || HasAccessIndex(); }
    /// Neither modifiers nor addressing.
    constexpr bool IsPlain() const { return !HasModifier() && !HasAddressing(); }

    bool operator==(const SShaderSourceRegisterToken& other) const { return Bits() == other.Bits(); }
};

struct SShaderDestinationRegisterToken
{
    uint32_t number = 0;
    IL_REGISTER_TYPE type : 6 = IL_REGISTER_TYPE::NONE;
    SHADER_MASK writeMask : 4 = SHADER_MASK::XYZW;
    uint32_t saturate : 1 = 0; ///< the result is clamped to [0, 1]
    uint32_t hasIndirectRegister : 1 = 0;
    uint32_t hasIndirectOffset : 1 = 0;
    IL_PRECISION precision : 2 = IL_PRECISION::FULL;
    uint32_t clientFlag : 1 = 0; ///< carried, hashed and stored, never interpreted
    uint32_t nonUniform : 1 = 0;
    uint32_t unused : 15 = 0;

    /// The number is the low word, everything else the high word.
    uint64_t Bits() const { return std::bit_cast<uint64_t>(*this); }
    static SShaderDestinationRegisterToken FromBits(uint64_t bits)
    {
        return std::bit_cast<SShaderDestinationRegisterToken>(bits);
    }

    constexpr bool Writes(SHADER_CHANNEL channel) const { return HasChannel(writeMask, channel); }
    constexpr bool Is(IL_REGISTER_TYPE otherType, uint32_t otherNumber) const
    {
        return type == otherType && number == otherNumber;
    }
    constexpr bool IsTemporary() const { return type == IL_REGISTER_TYPE::TEMPORARY; }
    constexpr bool IsNull() const { return type == IL_REGISTER_TYPE::NULL_REGISTER; }
    constexpr bool IsIndirect() const { return hasIndirectRegister || hasIndirectOffset; }
    /// Neither saturated nor indirect.
    constexpr bool IsPlain() const { return !saturate && !IsIndirect(); }

    bool operator==(const SShaderDestinationRegisterToken& other) const { return Bits() == other.Bits(); }
};

static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(SShaderOpcodeToken) == 4);
static_assert(sizeof(SShaderSourceRegisterToken) == 8 && sizeof(SShaderDestinationRegisterToken) == 8);

/// A source with everything that its token's flags can refer to. A part whose flag is clear means nothing.
struct SShaderSourceOperand
{
    SShaderSourceRegisterToken token = {};
    uint32_t immediate[g_cChannelCount] = {};
    SShaderSourceRegisterToken indirectRegister = {};
    int32_t indirectRegisterOffset = 0;
    int32_t indirectOffset = 0;
    SShaderSourceRegisterToken accessRegister = {};
    int32_t accessRegisterOffset = 0;
    int32_t accessOffset = 0;
};

/// A destination with everything that its token's flags can refer to.
struct SShaderDestinationOperand
{
    SShaderDestinationRegisterToken token = {};
    SShaderSourceRegisterToken indirectRegister = {};
    int32_t indirectRegisterOffset = 0;
    int32_t indirectOffset = 0;
};

/// Whether the type names memory that is reached by address: a view, shared or private memory, or a mix of those.
constexpr bool IsMemoryRegisterType(IL_REGISTER_TYPE type)
{
    return type >= IL_REGISTER_TYPE::UAV && type <= IL_REGISTER_TYPE::GLOBAL_OR_PRIVATE_MEMORY;
}

/// Whether a register of this type may index any operand. Sources accept a few more.
constexpr bool IsIndexRegisterType(IL_REGISTER_TYPE type)
{
    return type == IL_REGISTER_TYPE::TEMPORARY || type == IL_REGISTER_TYPE::INPUT ||
           type == IL_REGISTER_TYPE::CONSTANT_REGISTER || type == IL_REGISTER_TYPE::OUTPUT_CONTROL_POINT_ID;
}

TARN_API extern const SShaderOpcodeToken g_cInitShaderOpcodeToken;
TARN_API extern const SShaderSourceRegisterToken g_cInitShaderSourceRegisterToken;
TARN_API extern const SShaderDestinationRegisterToken g_cInitShaderDestinationRegisterToken;
TARN_API extern const SShaderSwizzle g_cInitShaderSwizzle;
TARN_API extern const SShaderWriteMask g_cInitShaderWriteMask;
/// The mask of each single channel.
TARN_API extern const SShaderWriteMask g_cShaderWriteMask[g_cChannelCount];
TARN_API extern const uint32_t g_cShadingFuncIdNone;

TARN_API const SShaderOpcodeToken& getInitShaderOpcodeToken();
TARN_API const SShaderSourceRegisterToken& getInitShaderSourceRegisterToken();
TARN_API const SShaderDestinationRegisterToken& getInitShaderDestinationRegisterToken();
TARN_API const SShaderSwizzle& getInitShaderSwizzle();
TARN_API const SShaderWriteMask& getInitShaderWriteMask();
TARN_API auto getShaderWriteMask() -> const SShaderWriteMask (&)[g_cChannelCount];

} // namespace TARN
