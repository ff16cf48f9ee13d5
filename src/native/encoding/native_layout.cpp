/*
 * Holds a constant table for each core family from LoomA to LoomD: where the movable fields lie,
 * which words an encoder starts from and which shared function serves a data port. LoomA and LoomC
 * are spelled out, while LoomB and LoomD copy them and replace the family and some ports.
 * FindNativeLayout picks the table by family.
 */
#include "native/encoding/native_layout.h"

namespace TARN
{
namespace
{

using enum SHARED_FUNCTION;

// Both branch distances share dword 3, so a jump of 0x10 and an update of 0x20 make it 0x00200010.
// The three sources of `sources3` name the same type bits: setting the type of one sets it for
// all. The empty `branchControl` ignores writes.
constexpr SNativeLayout g_cLayoutLoomA = {
    .family = RENDER_CORE_FAMILY::LOOM_A,
    .maskControl = DwordBit(0, 9),
    .dependencyControl = DwordBits(0, 10, 11),
    .nibbleControl = DwordBit(1, 15),
    .branchControl = {},
    .flagRegister = DwordBits(2, 25, 26),
    .jumpDistance = DwordBits(3, 0, 15),
    .updateDistance = DwordBits(3, 16, 31),
    .destination =
        {DwordBits(1, 0, 1), DwordBits(1, 2, 4), DwordBits(1, 26, 28), {DwordBits(1, 16, 25), {}}, DwordBits(1, 20, 25)},
    .sources = {{DwordBits(1, 5, 6), DwordBits(1, 7, 9), DwordBits(2, 10, 12), {DwordBits(2, 0, 9), {}}, DwordBits(2, 4, 9)},
                {DwordBits(1, 10, 11), DwordBits(1, 12, 14), DwordBits(3, 10, 12), {DwordBits(3, 0, 9), {}}, DwordBits(3, 4, 9)}},
    .flagRegister3 = DwordBits(1, 1, 2),
    .destination3Type = DwordBits(1, 12, 13),
    .sources3 = {{DwordBit(1, 4), DwordBit(1, 5), DwordBits(1, 10, 11), {}, {}},
                 {DwordBit(1, 6), DwordBit(1, 7), DwordBits(1, 10, 11), {}, {}},
                 {DwordBit(1, 8), DwordBit(1, 9), DwordBits(1, 10, 11), {}, {}}},
    .align1 = {.nop = {{0x0000007E, 0, 0, 0}}, .send = {{0x00000031, 0x00000421, 0, 0}}},
    .align16 = {.nop = {{0x0080017E, 0x200F0000, 0x000E0004, 0x000E0004}}, .send = {{0x00000131, 0x200F0421, 0x000E0004, 0}}},
    .dataPorts = {MEMORY_PORT, RENDER_PORT, SAMPLER_PORT, CONSTANT_PORT, NONE, NONE},
};

// Bit positions come from the copy, so moving a LoomA field moves it here too.
constexpr SNativeLayout g_cLayoutLoomB = [] {
    SNativeLayout layout = g_cLayoutLoomA;
    layout.family = RENDER_CORE_FAMILY::LOOM_B;
    layout.dataPorts[static_cast<uint32_t>(DATA_PORT::SURFACE)] = SURFACE_PORT;
    return layout;
}();

// The address immediate is split: byte offset 592 puts 80 in the nine low bits and 1 in the high
// bit, and Align16 stores the 80 as 5 units of 16. Of the three-source sources only source 0 has a
// type field; the other two have just a half-float bit.
constexpr SNativeLayout g_cLayoutLoomC = {
    .family = RENDER_CORE_FAMILY::LOOM_C,
    .maskControl = DwordBit(1, 2),
    .dependencyControl = DwordBits(0, 9, 10),
    .nibbleControl = DwordBit(0, 11),
    .branchControl = DwordBit(0, 28),
    .flagRegister = DwordBits(1, 0, 1),
    .jumpDistance = DwordBits(3, 0, 31),
    .updateDistance = DwordBits(2, 0, 31),
    .destination = {DwordBits(1, 3, 4),
                    DwordBits(1, 5, 8),
                    DwordBits(1, 25, 28),
                    {DwordBits(1, 16, 24), DwordBit(1, 15)},
                    DwordBits(1, 20, 24)},
    .sources = {{DwordBits(1, 9, 10),
                 DwordBits(1, 11, 14),
                 DwordBits(2, 9, 12),
                 {DwordBits(2, 0, 8), DwordBit(2, 31)},
                 DwordBits(2, 4, 8)},
                {DwordBits(2, 25, 26),
                 DwordBits(2, 27, 30),
                 DwordBits(3, 9, 12),
                 {DwordBits(3, 0, 8), DwordBit(3, 25)},
                 DwordBits(3, 4, 8)}},
    .flagRegister3 = DwordBits(1, 0, 1),
    .destination3Type = DwordBits(1, 14, 16),
    .sources3 = {{DwordBit(1, 5), DwordBit(1, 6), DwordBits(1, 11, 13), {}, DwordBit(2, 20)},
                 {DwordBit(1, 7), DwordBit(1, 8), {}, DwordBit(1, 4), DwordBit(3, 9)},
                 {DwordBit(1, 9), DwordBit(1, 10), {}, DwordBit(1, 3), DwordBit(3, 30)}},
    .align1 = {.nop = {{0x0000007E, 0, 0, 0}}, .send = {{0x00000031, 0, 0, 0}}},
    .align16 = {.nop = {{0x0000017E, 0x200F0000, 0x000E0004, 0x000E0004}}, .send = {{0x00000131, 0x000F0000, 0x000E0004, 0}}},
    .dataPorts = {MEMORY_PORT, RENDER_PORT, SAMPLER_PORT, CONSTANT_PORT, SURFACE_PORT, NONE},
};

constexpr SNativeLayout g_cLayoutLoomD = [] {
    SNativeLayout layout = g_cLayoutLoomC;
    // IsAtLeast compares this value, so with the copied LOOM_C HasSplitSends would deny split
    // sends.
    layout.family = RENDER_CORE_FAMILY::LOOM_D;
    layout.dataPorts[static_cast<uint32_t>(DATA_PORT::SAMPLER)] = CONSTANT_PORT;
    layout.dataPorts[static_cast<uint32_t>(DATA_PORT::SCALED)] = SAMPLER_PORT;
    return layout;
}();

} // namespace

const SNativeLayout* FindNativeLayout(RENDER_CORE_FAMILY family)
{
    switch (family)
    {
    case RENDER_CORE_FAMILY::LOOM_A: return &g_cLayoutLoomA;
    case RENDER_CORE_FAMILY::LOOM_B: return &g_cLayoutLoomB;
    case RENDER_CORE_FAMILY::LOOM_C: return &g_cLayoutLoomC;
    case RENDER_CORE_FAMILY::LOOM_D: return &g_cLayoutLoomD;
    // CreateOnNativeLayout turns this null into an empty optional, so no tool is built without a
    // table.
    default: return nullptr;
    }
}

} // namespace TARN
