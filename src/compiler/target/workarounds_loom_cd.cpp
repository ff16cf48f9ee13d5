// The workarounds of the LoomC and LoomD products.
#include "compiler/target/workaround_rules.h"

namespace TARN
{
namespace
{

// clang-format off
constexpr SWorkaroundRule g_cRiqRules[] = {
    {1, 0x00000300},
    {2, 0x00084000},
    {3, 0x00020000},
    {5, 0x00000048, Steppings(0x0FFF0001)},
    {8, 0x00800000},
    {9, 0x04000400},
    {10, 0x0BF50024}, {10, 0x04000000, Steppings(0x0FFF0001)}, {10, 0x00020000, Steppings(0x0FFF0008)},
    {10, 0x00080000, Steppings(0xFFFFFFF8)},
    {11, 0x03240E00}, {11, 0x0C086000, Steppings(0x0FFF0001)}, {11, 0x00100000, Steppings(0x0FFF000F)},
    {11, 0x40000000, Steppings(0x0FFF001F)},
    {12, 0x000049C1}, {12, 0x00183622, Steppings(0x0FFF0001)},
    {13, 0x14004202}, {13, 0xC3A49900, Steppings(0x0FFF0001)}, {13, 0x00000080, Steppings(0x0FFF000F)},
    {13, 0x00010000, Steppings(0x0FFF001F)},
    {14, 0x61074410}, {14, 0x0000010D, Steppings(0x0FFF0001)}, {14, 0x00000002, Steppings(0x0FFF0008)},
    {14, 0x00002800, Steppings(0x0FFF000F)}, {14, 0x00000200, Steppings(0x0FFF003F)}, {14, 0x00000040, Steppings(0x0FFF007F)},
    {15, 0x0022110D}, {15, 0x00000002, Steppings(0x0FFF0060)}, {15, 0x00000010, Steppings(0x0FFF00FF)},
    {16, 0x60834004}, {16, 0x10000000, Steppings(0x0FFF003F)}, {16, 0x00008000, Steppings(0x0FFF00FF)},
    {17, 0x40000000}, {17, 0x20000000, Steppings(0x0FFF001F)},
    {18, 0x00081A00}, {18, 0x00000001, Steppings(0xFFFFFFE0)},
    {21, 0x00800C00}, {21, 0x01000000, Steppings(0x0FFF0001)}, {21, 0x00004000, Steppings(0xFFFFFFF8)},
    {22, 0x00000400},
    {23, 0x10000190}, {23, 0x00000020, Steppings(0x0FFF0001)}, {23, 0x01800000, Steppings(0x0FFF001F)},
    {23, 0x00000200, Steppings(0x0FFF007F)},
    {24, 0x00010000},
    {25, 0x00400800}, {25, 0x00800000, Steppings(0x0FFF001F)}, {25, 0x01000000, Steppings(0x0FFF007F)},
    {26, 0x00018000}, {26, 0x00004000, Steppings(0x0FFF0001)},
    {27, 0x90000000, Steppings(0x0FFF0001)}, {27, 0x00080000, Steppings(0x0FFF000F)}, {27, 0x00100000, Steppings(0x0FFF007F)},
    {28, 0x004588A2}, {28, 0x00001059, Steppings(0x0FFF0001)}, {28, 0x00024600, Steppings(0x0FFF001F)},
    {28, 0x00100000, Steppings(0x0FFF01FF)}, {28, 0x00200000, Steppings(0xFFFFFE00)},
    {29, 0x0000000A}, {29, 0x00000001, Steppings(0x0FFF0001)}, {29, 0x00000004, Steppings(0x0FFF007F)},
    {30, 0x34000000}, {30, 0x02000000, Steppings(0x0FFF0003)},
    {31, 0x28808048}, {31, 0x00000100, Steppings(0x0FFF0001)}, {31, 0x00020000, Steppings(0x0FFF000F)},
    {31, 0x00000020, Steppings(0x0FFF001F)},
    {33, 0x007E0980}, {33, 0x00008000, Steppings(0x0FFF001F)},
    {34, 0x04880000}, {34, 0x00020000, Steppings(0x0FFF0001)}, {34, 0x00040000, Steppings(0x0FFF000F)},
    {34, 0x10000000, Steppings(0x0FFF003F)}, {34, 0x00500000, Steppings(0xFFFFFFF8)},
    {36, 0x82D40720}, {36, 0x20200000, Steppings(0x0FFF0001)}, {36, 0x00000880, Steppings(0x0FFF00FF)},
    {37, 0xE3200044}, {37, 0x000000A0, Steppings(0x0FFF0001)}, {37, 0x08000000, Steppings(0x0FFF001F)},
    {37, 0x04000000, Steppings(0x0FFF007F)}, {37, 0x10000000, Steppings(0x0FFF00FF)},
    {38, 0x21400053}, {38, 0x00080000, Steppings(0x0FFF001F)}, {38, 0x00200000, Steppings(0x0FFF003F)},
    {38, 0x00000004, Steppings(0x0FFF007F)}, {38, 0x00000008, Steppings(0xFFFFFF80)},
    {39, 0x00180020}, {39, 0x00008000, Steppings(0x0FFF0010)}, {39, 0x00010100, Steppings(0x0FFF007F)},
    {40, 0x80C04000},
    {41, 0x44000280},
};

constexpr SWorkaroundRule g_cZulRules[] = {
    {3, 0x00020000},
    {4, 0x00100000},
    {5, 0x00000040},
    {6, 0x80000000}, {6, 0x00000008, Steppings(0x0FFF0007)},
    {8, 0x00800000},
    {9, 0x04000400},
    {10, 0x0BA50024}, {10, 0x04400000, Steppings(0x0FFF0007)},
    {11, 0x03200200}, {11, 0x40500800, Steppings(0x0FFF0007)},
    {12, 0x00404141}, {12, 0x10200000, Steppings(0x0FFF0007)},
    {13, 0x14004202}, {13, 0x00000020, Steppings(0x0FFF0004)}, {13, 0x00000808, Steppings(0x0FFF0007)},
    {13, 0x00000010, Steppings(0x0FFF000F)},
    {14, 0x71474410}, {14, 0x80300040, Steppings(0x0FFF0007)},
    {15, 0x00221109}, {15, 0x00000002, Steppings(0x0FFF0007)}, {15, 0x00000200, Steppings(0x0FFF001F)},
    {16, 0x00000004},
    {17, 0x40000000}, {17, 0xA0000000, Steppings(0x0FFF0007)},
    {18, 0x0100000C}, {18, 0x00800000, Steppings(0x0FFF0007)}, {18, 0x02000000, Steppings(0xFFFFFFF8)},
    {19, 0x00010000},
    {21, 0x00C04C00},
    {22, 0x00000400}, {22, 0x01000000, Steppings(0x0FFF0007)},
    {23, 0x10000092}, {23, 0x00000200, Steppings(0x0FFF0007)},
    {24, 0x00010000},
    {25, 0x00000800}, {25, 0x01C00000, Steppings(0x0FFF0007)},
    {26, 0x00010000},
    {27, 0x00180000},
    {28, 0x01C58A20}, {28, 0x00000402, Steppings(0x0FFF0007)},
    {29, 0x0000000A}, {29, 0x00000004, Steppings(0x0FFF0007)},
    {30, 0x30800000},
    {31, 0x2000A100}, {31, 0x00040000, Steppings(0x0FFF0007)},
    {33, 0x007A0980}, {33, 0x00048000, Steppings(0x0FFF0007)},
    {34, 0x24D80200}, {34, 0x01000000, Steppings(0x0FFF0001)}, {34, 0x10040800, Steppings(0x0FFF0007)},
    {35, 0x40000000},
    {36, 0x42940002},
    {37, 0x62020142}, {37, 0x0C000000, Steppings(0x0FFF0007)},
    {38, 0x2D400800}, {38, 0x02280700, Steppings(0x0FFF0007)},
    {39, 0x00084EA0}, {39, 0x00000040, Steppings(0x0FFF0003)}, {39, 0x00009000, Steppings(0x0FFF0007)},
    {39, 0x00002000, Steppings(0xFFFFFFF0)},
    {40, 0x00C00003}, {40, 0x80000000, Steppings(0x0FFF000F)},
    {41, 0x040C8000}, {41, 0x00010000, Steppings(0x0FFF0007)}, {41, 0x00020000, Steppings(0x0FFF000F)},
    {42, 0x20000880}, {42, 0x80000000, Steppings(0x0FFF0010)},
    {43, 0x00000008}, {43, 0x00000002, Steppings(0xFFFFFFE0)},
};

constexpr SWorkaroundRule g_cWynRules[] = {
    {1, 0x00000202},
    {2, 0x00004000},
    {4, 0x00040000, Steppings(0x0FFF0001)},
    {5, 0x00000180, Steppings(0x0FFF0001)}, {5, 0x00000040, Steppings(0x0FFF0003)},
    {6, 0x00000001}, {6, 0x00000008, Steppings(0x0FFF0003)}, {6, 0x00000010, Steppings(0x0FFF000F)},
    {7, 0x00001000, Steppings(0x0FFF0003)},
    {9, 0x08000000, Steppings(0x0FFF0003)}, {9, 0x10000000, Steppings(0x0FFF000F)},
    {10, 0x03A50024}, {10, 0x00400000, Steppings(0x0FFF0001)},
    {11, 0x03A00000}, {11, 0x00400000, Steppings(0x0FFF0001)}, {11, 0x00000800, Steppings(0x0FFF000F)},
    {12, 0x09400900}, {12, 0x30200000, Steppings(0x0FFF0001)}, {12, 0x86800080, Steppings(0x0FFF0003)},
    {12, 0x40000000, Steppings(0x0FFF000C)},
    {13, 0x00000001}, {13, 0x00000004, Steppings(0x0FFF0001)}, {13, 0x00000002, Steppings(0x0FFF0003)},
    {13, 0x00000050, Steppings(0x0FFF000F)},
    {14, 0x48084000}, {14, 0x20000404, Steppings(0x0FFF0001)}, {14, 0x01000000, Steppings(0x0FFF0003)},
    {14, 0x04000000, Steppings(0x0FFF000F)}, {14, 0x00000010, Steppings(0x0FFF003F)},
    {15, 0x027A010C}, {15, 0x000000A2, Steppings(0x0FFF0001)}, {15, 0x00000050, Steppings(0x0FFF0003)},
    {15, 0x00000400, Steppings(0x0FFF000F)}, {15, 0x00000200, Steppings(0x0FFF001F)}, {15, 0x00000800, Steppings(0xFFFFFFF0)},
    {16, 0x0A004000}, {16, 0x00180000, Steppings(0x0FFF0001)}, {16, 0x00040000, Steppings(0x0FFF0002)},
    {16, 0x00000004, Steppings(0x0FFF0003)}, {16, 0x01800200, Steppings(0x0FFF003F)}, {16, 0x00600000, Steppings(0xFFFFFFFC)},
    {17, 0x04000000, Steppings(0x0FFF0001)}, {17, 0x40000000, Steppings(0x0FFF000F)},
    {18, 0x00002800}, {18, 0x00000400, Steppings(0x0FFF0001)}, {18, 0x04000000, Steppings(0xFFFFFFF0)},
    {23, 0x10000002}, {23, 0x00000004, Steppings(0x0FFF0001)}, {23, 0x00000010, Steppings(0x0FFF000F)},
    {24, 0x10000000, Steppings(0x0FFF0003)},
    {25, 0x00000800},
    {26, 0x00038000},
    {27, 0x01000000}, {27, 0x00880000, Steppings(0x0FFF003F)},
    {28, 0x00042804}, {28, 0x00000400, Steppings(0x0FFF0001)}, {28, 0x00010000, Steppings(0x0FFF0003)},
    {28, 0x00400000, Steppings(0x0FFF000F)},
    {29, 0x00000072}, {29, 0x00000008, Steppings(0x0FFF000F)},
    {30, 0x30000000},
    {31, 0x55000000}, {31, 0x00200000, Steppings(0x0FFF0001)}, {31, 0x0000C010, Steppings(0x0FFF0003)},
    {31, 0x00000088, Steppings(0x0FFF000F)}, {31, 0x00100000, Steppings(0xFFFFFFF0)}, {31, 0x00080000, Steppings(0xFFFFFFFC)},
    {33, 0x007C0080},
    {34, 0x44C00000}, {34, 0x08000000, Steppings(0x0FFF0003)},
    {36, 0x00043000}, {36, 0x00000800, Steppings(0x0FFF0003)},
    {37, 0x80125240}, {37, 0x00000400, Steppings(0x0FFF0001)}, {37, 0x30088000, Steppings(0x0FFF0003)},
    {37, 0x00002000, Steppings(0x0FFF000F)}, {37, 0x00010000, Steppings(0x0FFF003C)}, {37, 0x00000800, Steppings(0xFFFFFFFE)},
    {38, 0x81400800}, {38, 0x000100A0, Steppings(0x0FFF0001)}, {38, 0x00004000, Steppings(0x0FFF0002)},
    {38, 0x60068710, Steppings(0x0FFF0003)}, {38, 0x00000008, Steppings(0x0FFF0007)}, {38, 0x10000000, Steppings(0x0FFF000E)},
    {39, 0x00000028}, {39, 0x00078106, Steppings(0x0FFF0003)}, {39, 0x00100000, Steppings(0x0FFF000F)},
    {40, 0x46600643}, {40, 0x20022024, Steppings(0x0FFF0001)}, {40, 0x18000000, Steppings(0x0FFF0002)},
    {40, 0x00000098, Steppings(0x0FFF0003)}, {40, 0x00000100, Steppings(0x0FFF0004)}, {40, 0x00810000, Steppings(0x0FFF000F)},
    {40, 0x01000000, Steppings(0xFFFFFFFC)},
    {41, 0x46000404}, {41, 0x00400000, Steppings(0x0FFF0001)}, {41, 0x08003100, Steppings(0x0FFF0003)},
    {41, 0x20800000, Steppings(0x0FFF000C)}, {41, 0x00100208, Steppings(0x0FFF000F)}, {41, 0x81000000, Steppings(0xFFFFFFFC)},
    {42, 0x00132AFF}, {42, 0x00200000, Steppings(0x0FFF000C)}, {42, 0x00001000, Steppings(0x0FFF000F)},
    {42, 0x00004400, Steppings(0x0FFF003F)}, {42, 0x00400000, Steppings(0x0FFF007F)},
    {43, 0x002878E0}, {43, 0x00000004, Steppings(0xFFFFFFF0)},
};

constexpr SWorkaroundRule g_cProduct19Rules[] = {
    {2, 0x00004000},
    {5, 0x00000040},
    {6, 0x00000010},
    {9, 0x10000000},
    {10, 0x03A50024},
    {11, 0x03A00800},
    {12, 0x48400900},
    {13, 0x00000051},
    {14, 0x40084010},
    {15, 0x02700F08}, {15, 0x00000004, Steppings(0x0FFF0003)},
    {16, 0x01A00200},
    {17, 0x40000000},
    {18, 0x04000800},
    {23, 0x10000010},
    {25, 0x00000800},
    {26, 0x00030000},
    {27, 0x01880000},
    {28, 0x00442804},
    {29, 0x0000004A},
    {30, 0x30000000},
    {31, 0x45180088},
    {33, 0x007C0080},
    {34, 0x04C00000},
    {36, 0x00040080},
    {37, 0x80137240},
    {38, 0x01400800},
    {39, 0x00100028},
    {40, 0xC1210043}, {40, 0x02000000, Steppings(0x0FFF0001)},
    {41, 0xE390060C},
    {42, 0x00007EC7},
    {43, 0x00001000},
};

constexpr SWorkaroundRule g_cJovRules[] = {
    {2, 0x00004000},
    {3, 0x00020000},
    {4, 0x00040000, Before(2)},
    {5, 0x00000040, Before(2)},
    {6, 0x00000003},
    {7, 0x00001000, Before(2)},
    {9, 0x18000000, Before(4)},
    {10, 0x03A50024},
    {11, 0x03A00000}, {11, 0x00000800, Before(4)},
    {12, 0x09400900}, {12, 0x82200000, Before(2)},
    {13, 0x04000001}, {13, 0x00000052, Before(2)},
    {14, 0x48084000}, {14, 0x00000010, Before(2)}, {14, 0x04000000, Before(4)},
    {15, 0x00700108}, {15, 0x00000660, Before(2)}, {15, 0x00020000, Before(4)},
    {15, 0x00000800, From(3)},
    {16, 0x00200004}, {16, 0x01000200, Before(2)},
    {17, 0x40000000, Before(2)},
    {18, 0x00000800}, {18, 0x00004000, Before(3)}, {18, 0x04000000, From(3)},
    {21, 0x00000C00},
    {23, 0x10000002}, {23, 0x00000014, Before(2)},
    {25, 0x00000800},
    {26, 0x00030000},
    {27, 0x01000000}, {27, 0x00080000, Before(2)}, {27, 0x00800000, Exactly(3)},
    {28, 0x00040A00}, {28, 0x00000004, Before(4)},
    {29, 0x00000042}, {29, 0x00000008, Before(2)},
    {30, 0x30000000},
    {31, 0x45000000}, {31, 0x02208018, Before(2)},
    {33, 0x007C0880},
    {34, 0x04C00000}, {34, 0x00000200, Before(2)},
    {36, 0x02100400},
    {37, 0x00125240}, {37, 0x10000400, Before(2)}, {37, 0x00000800, From(3)},
    {38, 0x90400800}, {38, 0x6000F030, Before(2)}, {38, 0x00000008, Before(4)},
    {39, 0x00000020}, {39, 0x00150004, Before(2)},
    {40, 0x03400043}, {40, 0x10038010, Before(2)}, {40, 0x00800000, Before(7)},
    {41, 0x44000400}, {41, 0x00001100, Before(2)}, {41, 0x02000200, Before(4)},
    {41, 0x01000000, From(3)},
    {42, 0x001702C1}, {42, 0x4F480500, Before(2)}, {42, 0x0000C000, Before(4)},
    {42, 0x00000800, From(3)},
    {43, 0x00001000},
};
// clang-format on

/// The adapter flags that these products know.
constexpr uint32_t g_cAdapterFlagMask = 0x001BBFFF;

bool HasFlag(const PLATFORM_STR& platform, PLATFORM_FLAG flag)
{
    return (platform.flags & static_cast<uint32_t>(flag)) != 0;
}

/// ZUL gives each stepping whole ranges of revisions.
uint32_t GetZulSteppingIndex(uint16_t revision)
{
    struct SStepping
    {
        uint16_t first, last, index;
    };
    static constexpr SStepping steppings[] = {{0, 3, 0},   {4, 7, 1},     {8, 15, 2},    {16, 31, 3},   {32, 47, 4},  {48, 55, 5},
                                              {64, 79, 6}, {128, 143, 2}, {144, 159, 3}, {160, 175, 4}, {192, 207, 6}};
    for (const SStepping& stepping : steppings)
    {
        if (revision >= stepping.first && revision <= stepping.last)
            return stepping.index;
    }
    return revision;
}

void ApplyIndirectReadRule(CWorkaroundWriter& writer, SRevisions revisions = {})
{
    if (writer.Has(WORKAROUND::ADAPTER_NEEDS_INDIRECT_READ_FOLLOW_UP))
        writer.Set(WORKAROUND::INDIRECT_READ_FOLLOW_UP, revisions);
}

void ApplyRiqRules(CWorkaroundWriter& writer, const PLATFORM_STR& platform)
{
    writer.ApplyAll(g_cRiqRules);
    if (writer.Has(WORKAROUND::ADAPTER_CONFIG_LARGE))
    {
        writer.Apply({14, 1u << 31, Steppings(0x0FFF003F)});
        writer.Apply({21, 1u << 28, Steppings(0x0FFF0001)});
    }
    ApplyIndirectReadRule(writer, Steppings(0x0FFF00FF));
    if (writer.Has(WORKAROUND::ADAPTER_NEEDS_FENCE_RESPONSE))
        writer.Set(WORKAROUND::FENCE_WAITS_ON_RESPONSE);
    if (HasFlag(platform, PLATFORM_FLAG::VARIANT_A))
        writer.Apply({15, 1u << 16, Steppings(0x0FFF007F)});
    if (HasFlag(platform, PLATFORM_FLAG::VARIANT_B))
        writer.Apply({37, 1u << 1});
}

void ApplyZulRules(CWorkaroundWriter& writer, const PLATFORM_STR& platform)
{
    writer.ApplyAll(g_cZulRules);
    ApplyIndirectReadRule(writer, Steppings(0x0FFF0007));
    if (HasFlag(platform, PLATFORM_FLAG::VARIANT_A))
        writer.Apply({35, 1u << 28});
}

void ApplyWynRules(CWorkaroundWriter& writer, const PLATFORM_STR& platform)
{
    writer.ApplyAll(g_cWynRules);
    if (HasFlag(platform, PLATFORM_FLAG::VARIANT_B))
        writer.Apply({4, 1u << 19});
    if (writer.Has(WORKAROUND::ADAPTER_CONFIG_LARGEST))
        writer.Apply({6, 1u << 2});

    const bool isLarge = writer.Has(WORKAROUND::ADAPTER_CONFIG_LARGE);
    if (isLarge || writer.Has(WORKAROUND::ADAPTER_CONFIG_SMALLEST) || writer.Has(WORKAROUND::ADAPTER_CONFIG_MEDIUM))
    {
        const SRevisions revisions = isLarge ? Steppings(0x0FFF03FF) : SRevisions{};
        writer.Apply({15, 1u << 23, revisions});
        writer.Apply({43, 1u << 15, revisions});
    }
    if (writer.IsLargeConfig())
    {
        writer.Apply({15, 1u << 24});
        writer.Apply({18, 1u << 14, Steppings(0x0FFF001F)});
        writer.Apply({41, 1u << 14, Steppings(0x0FFF001F)});
    }
    ApplyIndirectReadRule(writer);
    if (writer.Has(WORKAROUND::ADAPTER_NEEDS_FENCE_RESPONSE))
        writer.Set(WORKAROUND::FENCE_WAITS_ON_RESPONSE, Steppings(0x0FFF0003));
}

void ApplyProduct19Rules(CWorkaroundWriter& writer, const PLATFORM_STR& platform)
{
    writer.ApplyAll(g_cProduct19Rules);
    ApplyIndirectReadRule(writer);
    if (writer.IsLargeConfig())
    {
        writer.Apply({18, 1u << 14});
        writer.Apply({41, 1u << 14});
    }
    if (HasFlag(platform, PLATFORM_FLAG::VARIANT_A))
        writer.Apply({36, 1u << 12});
}

void ApplyJovRules(CWorkaroundWriter& writer, const PLATFORM_STR& platform)
{
    writer.ApplyAll(g_cJovRules);
    ApplyIndirectReadRule(writer);
    if (HasFlag(platform, PLATFORM_FLAG::VARIANT_B))
        writer.Apply({37, 1u << 1});
}

} // namespace

bool BuildWorkaroundsLoomCD(const PLATFORM_STR& platform, const _STarnAdapterInfo& adapter, SHardwareWorkarounds& workarounds)
{
    workarounds = {{adapter.flags & g_cAdapterFlagMask}};
    const bool isZul = platform.productFamily == PRODUCT_FAMILY::ZUL;
    CWorkaroundWriter writer(workarounds, platform.revision, isZul ? GetZulSteppingIndex(platform.revision) : platform.revision);
    switch (platform.productFamily)
    {
    case PRODUCT_FAMILY::RIQ:
    case PRODUCT_FAMILY::NEWEST: ApplyRiqRules(writer, platform); break;
    case PRODUCT_FAMILY::ZUL: ApplyZulRules(writer, platform); break;
    case PRODUCT_FAMILY::WYN: ApplyWynRules(writer, platform); break;
    case PRODUCT_FAMILY::RESERVED_19: ApplyProduct19Rules(writer, platform); break;
    case PRODUCT_FAMILY::JOV: ApplyJovRules(writer, platform); break;
    default: return false;
    }

    if (writer.IsLargeConfig())
        writer.Apply({34, 1u << 25});
    if (HasExtraFlag(adapter, ADAPTER_EXTRA_FLAG::REPORT_COMPARE_SAMPLED_RESOURCES))
        writer.Set(WORKAROUND::REPORT_COMPARE_SAMPLED_RESOURCES);
    if (HasExtraFlag(adapter, ADAPTER_EXTRA_FLAG::FORBID_REFACTORING_BY_DEFAULT))
        writer.Set(WORKAROUND::FORBID_REFACTORING_BY_DEFAULT);
    return true;
}

} // namespace TARN
