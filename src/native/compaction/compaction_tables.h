// The tables that a compacted instruction indexes. The GPU has the same ones built in, so every number is fixed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace TARN
{

using CompactionTable = std::array<uint32_t, 32>;
using ThreeSourceCompactionTable = std::array<uint64_t, 4>;

// A lookup returns an entry's position, not its value, so moving or inserting an entry would
// change the meaning of every index after it. The 32 positions fit in a 5-bit index.
inline constexpr CompactionTable g_cCompactControlTable = {
    0x00002, 0x04000, 0x04001, 0x04002, 0x04003, 0x04004, 0x04005, 0x04007, //
    0x04008, 0x04009, 0x0400D, 0x06000, 0x06001, 0x06002, 0x06003, 0x06004, //
    0x06005, 0x06007, 0x06009, 0x0600D, 0x06010, 0x06100, 0x08000, 0x08002, //
    0x08004, 0x08100, 0x16000, 0x16010, 0x18000, 0x18100, 0x28000, 0x28100};

inline constexpr CompactionTable g_cCompactDataTypeTableLoomA = {
    0x8001, 0x8020, 0x8021, 0x8061, 0x80BD, 0x82FD, 0x83A1, 0x83A5, //
    0x83BD, 0x8421, 0x8C20, 0x8C21, 0x94A5, 0x9CA4, 0x9CA5, 0xF3BD, //
    0xF79D, 0xF7BC, 0xF7BD, 0xFFBC, 0x020C, 0x803D, 0x80A5, 0x8420, //
    0x94A4, 0x9C84, 0xA509, 0xDFBD, 0xFFBD, 0xBDAC, 0xA528, 0xAD28};

// Entries here reach up to bit 18, while those of the LoomA table stay within 16 bits. A key has
// to be looked up in the table of its own generation.
inline constexpr CompactionTable g_cCompactDataTypeTableLoomC = {
    0x40001, 0x40040, 0x40041, 0x400C1, 0x4015D, 0x405DD, 0x40741, 0x40745, //
    0x4075D, 0x41041, 0x43040, 0x43041, 0x45145, 0x47144, 0x47145, 0x5C75D, //
    0x5D71D, 0x5D75C, 0x5D75D, 0x5F75C, 0x0040C, 0x4005D, 0x40145, 0x41040, //
    0x45144, 0x47104, 0x49209, 0x5775D, 0x5F75D, 0x4F34C, 0x49248, 0x4B248};

// Each entry packs three 5-bit subregisters: the destination's in the lowest bits, then those of
// source 0 and source 1.
inline constexpr CompactionTable g_cCompactSubregisterTable = {0x0000, 0x0001, 0x0008, 0x000F, 0x0010, 0x0080, 0x0100, 0x0180, //
                                                               0x0200, 0x0210, 0x0280, 0x1000, 0x1001, 0x1081, 0x1082, 0x1083, //
                                                               0x1084, 0x1087, 0x1088, 0x108E, 0x108F, 0x1180, 0x11E8, 0x2000, //
                                                               0x2180, 0x3000, 0x3C87, 0x4000, 0x5000, 0x6000, 0x7000, 0x701C};

inline constexpr CompactionTable g_cCompactSourceTable = {0x000, 0x002, 0x010, 0x012, 0x018, 0x020, 0x028, 0x048, //
                                                          0x050, 0x070, 0x078, 0x300, 0x302, 0x308, 0x310, 0x312, //
                                                          0x320, 0x328, 0x338, 0x340, 0x342, 0x348, 0x350, 0x360, //
                                                          0x368, 0x370, 0x371, 0x378, 0x468, 0x469, 0x46A, 0x588};

inline constexpr ThreeSourceCompactionTable g_cCompactThreeSourceControlTableLoomC = {0x806001, 0x6001, 0x8001, 0x8021};
// Differs from the LoomC table only in its last entry, 0x8041 in place of 0x8021.
inline constexpr ThreeSourceCompactionTable g_cCompactThreeSourceControlTableLoomD = {0x806001, 0x6001, 0x8001, 0x8041};

/// Floats with identity swizzles and the full write mask: plain, or with one of the three sources negated.
inline constexpr uint64_t g_cLaterIdentitySwizzles = uint64_t{0xE4E4} << 27;
// The shifted swizzles take bits 27 to 42, so the entries need 64 bits. The last three entries
// each differ from the first in a single bit (1, 3 or 5), so a key with two sources negated
// matches none of them.
inline constexpr ThreeSourceCompactionTable g_cCompactThreeSourceSourceTable = {
    g_cLaterIdentitySwizzles | 0x0720F000, g_cLaterIdentitySwizzles | 0x0720F002, g_cLaterIdentitySwizzles | 0x0720F008,
    g_cLaterIdentitySwizzles | 0x0720F020};

/// The first entry that equals `key` in the bits of `mask`.
template <typename TTable>
constexpr std::optional<uint32_t> FindCompactIndex(const TTable& table, uint64_t key, uint64_t mask = UINT64_MAX)
{
    // The data type tables are not in ascending order (0xFFBC stands before 0x020C), so the search
    // goes through the entries one by one.
    for (uint32_t index = 0; index < table.size(); ++index)
    {
        if (((table[index] ^ key) & mask) == 0)
            return index;
    }
    return std::nullopt;
}

constexpr std::optional<uint32_t> FindCompactSourceIndex(uint64_t key)
{
    // Without a mask the whole key has to match: 0x010 gives index 2, while 0x001 gives nothing.
    return FindCompactIndex(g_cCompactSourceTable, key);
}

/// Compares the destination's subregister and those of the first `sourceCount` sources.
constexpr std::optional<uint32_t> FindCompactSubregisterIndex(uint64_t key, uint32_t sourceCount = 2)
{
    constexpr uint32_t subregisterBits = 5;
    // Two sources compare 15 bits (mask 0x7FFF), one source 10 bits (mask 0x3FF). With one source,
    // 0x0000, 0x1000 and 0x2000 all match a key of zero, and the first, index 0, is taken.
    return FindCompactIndex(g_cCompactSubregisterTable, key, (1u << (sourceCount + 1) * subregisterBits) - 1);
}

} // namespace TARN
