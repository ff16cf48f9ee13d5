// The four channels of a register, and the masks and swizzles that choose among them.
#pragma once

#include <cstdint>

namespace TARN
{

enum class SHADER_CHANNEL : uint32_t
{
    X = 0,
    Y = 1,
    Z = 2,
    W = 3,
};

inline constexpr uint32_t g_cChannelCount = 4;
inline constexpr SHADER_CHANNEL g_cChannels[g_cChannelCount] = {SHADER_CHANNEL::X, SHADER_CHANNEL::Y, SHADER_CHANNEL::Z,
                                                                SHADER_CHANNEL::W};

/// The channel as an array index.
constexpr uint32_t ChannelIndex(SHADER_CHANNEL channel)
{
    return static_cast<uint32_t>(channel);
}

/// A set of channels.
enum class SHADER_MASK : uint32_t
{
    NONE = 0x0,
    X = 0x1,
    Y = 0x2,
    XY = 0x3,
    Z = 0x4,
    XZ = 0x5,
    YZ = 0x6,
    XYZ = 0x7,
    W = 0x8,
    XW = 0x9,
    YW = 0xA,
    XYW = 0xB,
    ZW = 0xC,
    XZW = 0xD,
    YZW = 0xE,
    XYZW = 0xF,
};

constexpr uint32_t MaskBits(SHADER_MASK mask)
{
    return static_cast<uint32_t>(mask);
}

/// The mask of the low four bits of `bits`.
constexpr SHADER_MASK MaskFromBits(uint32_t bits)
{
    return static_cast<SHADER_MASK>(bits & 0xF);
}

constexpr SHADER_MASK operator|(SHADER_MASK left, SHADER_MASK right)
{
    return MaskFromBits(MaskBits(left) | MaskBits(right));
}

constexpr SHADER_MASK operator&(SHADER_MASK left, SHADER_MASK right)
{
    return MaskFromBits(MaskBits(left) & MaskBits(right));
}

constexpr SHADER_MASK operator~(SHADER_MASK mask)
{
    return MaskFromBits(~MaskBits(mask));
}

constexpr SHADER_MASK& operator|=(SHADER_MASK& left, SHADER_MASK right)
{
    return left = left | right;
}

constexpr SHADER_MASK& operator&=(SHADER_MASK& left, SHADER_MASK right)
{
    return left = left & right;
}

/// The mask of one channel; empty for a number that is no channel.
constexpr SHADER_MASK ChannelMask(SHADER_CHANNEL channel)
{
    return ChannelIndex(channel) < g_cChannelCount ? MaskFromBits(1u << ChannelIndex(channel)) : SHADER_MASK::NONE;
}

constexpr bool HasChannel(SHADER_MASK mask, SHADER_CHANNEL channel)
{
    return (mask & ChannelMask(channel)) != SHADER_MASK::NONE;
}

/// The channels of a mask from x to w: `for (SHADER_CHANNEL channel : ChannelsOf(mask))`.
class CChannelRange
{
public:
    constexpr explicit CChannelRange(SHADER_MASK mask) : m_bits(MaskBits(mask) & 0xF) {}

    constexpr CChannelRange begin() const { return *this; }
    constexpr CChannelRange end() const { return CChannelRange(SHADER_MASK::NONE); }
    constexpr bool operator==(const CChannelRange&) const = default;
    constexpr void operator++() { m_bits &= m_bits - 1; }
    constexpr SHADER_CHANNEL operator*() const { return g_cChannels[(m_bits & 1) ? 0 : (m_bits & 2) ? 1 : (m_bits & 4) ? 2 : 3]; }
    constexpr uint32_t Count() const { return (m_bits & 1) + (m_bits >> 1 & 1) + (m_bits >> 2 & 1) + (m_bits >> 3); }

private:
    uint32_t m_bits;
};

constexpr CChannelRange ChannelsOf(SHADER_MASK mask)
{
    return CChannelRange(mask);
}

/// A mask stored in one byte.
struct SShaderWriteMask
{
    uint8_t value = 0x0F;

    constexpr SShaderWriteMask() = default;
    constexpr SShaderWriteMask(SHADER_MASK mask) : value(static_cast<uint8_t>(mask)) {}
    constexpr operator SHADER_MASK() const { return MaskFromBits(value); }
};

/// For each channel of an operand, the channel of the register that it reads: two bits each, x lowest.
struct SShaderSwizzle
{
    uint8_t value = 0xE4;

    static constexpr SShaderSwizzle Identity() { return {}; }
    static constexpr SShaderSwizzle Of(SHADER_CHANNEL x, SHADER_CHANNEL y, SHADER_CHANNEL z, SHADER_CHANNEL w)
    {
        return {static_cast<uint8_t>(ChannelIndex(x) | ChannelIndex(y) << 2 | ChannelIndex(z) << 4 | ChannelIndex(w) << 6)};
    }
    static constexpr SShaderSwizzle Replicate(SHADER_CHANNEL channel) { return Of(channel, channel, channel, channel); }

    /// From four letters, as in `Named("yxzw")`.
    static constexpr SShaderSwizzle Named(const char (&letters)[5])
    {
        const auto channel = [](char letter) { return g_cChannels[letter == 'w' ? 3 : letter - 'x']; };
        return Of(channel(letters[0]), channel(letters[1]), channel(letters[2]), channel(letters[3]));
    }

    /// The register channel that `channel` reads.
    constexpr SHADER_CHANNEL Select(SHADER_CHANNEL channel) const { return g_cChannels[value >> Shift(channel) & 3]; }
    constexpr void Set(SHADER_CHANNEL channel, SHADER_CHANNEL selected)
    {
        value = static_cast<uint8_t>((value & ~(3u << Shift(channel))) | (ChannelIndex(selected) & 3) << Shift(channel));
    }

    constexpr bool IsIdentity() const { return *this == Identity(); }
    constexpr bool IsReplicate() const { return *this == Replicate(Select(SHADER_CHANNEL::X)); }

    /// The register channels that an operand reads in order to supply `used`.
    constexpr SHADER_MASK ReadMask(SHADER_MASK used = SHADER_MASK::XYZW) const
    {
        SHADER_MASK read = SHADER_MASK::NONE;
        for (SHADER_CHANNEL channel : ChannelsOf(used))
            read |= ChannelMask(Select(channel));
        return read;
    }

    /// The one swizzle that equals this one followed by `outer`.
    constexpr SShaderSwizzle Then(SShaderSwizzle outer) const
    {
        SShaderSwizzle combined;
        for (SHADER_CHANNEL channel : g_cChannels)
            combined.Set(channel, Select(outer.Select(channel)));
        return combined;
    }

    constexpr bool operator==(const SShaderSwizzle&) const = default;

private:
    static constexpr uint32_t Shift(SHADER_CHANNEL channel) { return (ChannelIndex(channel) & 3) * 2; }
};

static_assert(sizeof(SShaderWriteMask) == 1 && sizeof(SShaderSwizzle) == 1);

} // namespace TARN
