// The workarounds of the LoomA and LoomB products.
#include "compiler/target/workaround_rules.h"

namespace TARN
{
namespace
{

// clang-format off
constexpr SWorkaroundRule g_cProduct13Rules[] = {
    {2, 0x08080000},
    {3, 0x001E4800}, {3, 0x00018000, Steppings(0x0FFF0001)},
    {6, 0x80000000},
    {7, 0x00000010},
    {8, 0x098C0420}, {8, 0xF4000800, Steppings(0x0FFF0001)}, {8, 0x00100000, Steppings(0x0FFF0003)},
    {9, 0xE408C469}, {9, 0x00020992, Steppings(0x0FFF0001)}, {9, 0x00400000, Steppings(0x0FFF0007)},
    {9, 0x00800000, Steppings(0x0FFF003F)},
    {10, 0x0000009A}, {10, 0x00000004, Steppings(0xFFFFFFFE)},
    {11, 0x90058A8D},
    {12, 0x00084100},
    {13, 0x02004400},
    {14, 0x00010000},
    {16, 0x00004004}, {16, 0x00000400, Steppings(0x0FFF007F)},
    {17, 0x02080008},
    {18, 0x00000200}, {18, 0x00000004, Steppings(0x0FFF007F)},
    {20, 0x10000000}, {20, 0xE0000000, Steppings(0x0FFF0007)},
    {21, 0x00000054}, {21, 0x00000001, Steppings(0x0FFF0007)}, {21, 0x00000002, Steppings(0x0FFF003F)},
    {22, 0x40400400}, {22, 0x27000000, Steppings(0x0FFF0001)}, {22, 0x00000800, Steppings(0x0FFF007F)},
    {23, 0x00100000},
    {24, 0x00018000},
    {25, 0x08040A10}, {25, 0x02000004, Steppings(0x0FFF0001)},
    {26, 0x00000701}, {26, 0xA1A50072, Steppings(0x0FFF0001)}, {26, 0x04000080, Steppings(0x0FFF0007)},
    {27, 0x00017DB8}, {27, 0x00000003, Steppings(0x0FFF0007)}, {27, 0x00000004, Steppings(0x0FFF001F)},
    {28, 0x00000020},
    {30, 0x41000000}, {30, 0x00100400, Steppings(0x0FFF0001)}, {30, 0x00020000, Steppings(0x0FFF0007)},
    {31, 0x00000100},
    {33, 0x80FC8900},
    {34, 0x04288002}, {34, 0x00000028, Steppings(0x0FFF0003)},
    {35, 0x12000000},
    {36, 0x10048000}, {36, 0x00000010, Steppings(0x0FFF0001)}, {36, 0x00004000, Steppings(0x0FFF0007)},
};

constexpr SWorkaroundRule g_cProduct13AlternateRules[] = {
    {9, 0x00010000, Steppings(0x0FFF0007)},
};

constexpr SWorkaroundRule g_cProduct13StandardRules[] = {
    {9, 0x00010000, Steppings(0x0FFF0004)},
    {17, 0x00200000},
    {18, 0x00010000},
    {28, 0x00002000},
    {36, 0x00010000},
};

constexpr SWorkaroundRule g_cQorRules[] = {
    {2, 0x08080000},
    {3, 0x00120000}, {3, 0x000C0000, Steppings(0x0FFF0007)},
    {5, 0x00000020, Steppings(0x0FFF0001)},
    {6, 0x80000000, From(1)},
    {8, 0x008C0000}, {8, 0x00000400, Steppings(0x0FFF0003)}, {8, 0x01000000, Steppings(0x0FFF0007)},
    {9, 0x40000000}, {9, 0x80180000, Steppings(0x0FFF0003)},
    {10, 0x78019844}, {10, 0x00006103, Steppings(0x0FFF0003)}, {10, 0x00000600, Steppings(0x0FFF0007)},
    {11, 0xC0062B6C}, {11, 0x10000010, Steppings(0x0FFF0003)}, {11, 0x00004000, Steppings(0x0FFF0007)},
    {11, 0x20000000, Steppings(0x0FFF000F)}, {11, 0x00001000, Steppings(0xFFFFFFF8)},
    {12, 0x00086108}, {12, 0x00000014, Steppings(0x0FFF000F)},
    {13, 0x16026400},
    {14, 0x000100A1},
    {15, 0x00000100},
    {16, 0x0080C004},
    {17, 0x02000000}, {17, 0x00080000, Steppings(0x0FFF0003)}, {17, 0x00000010, Steppings(0x0FFF0007)},
    {17, 0x00000001, Steppings(0x0FFF000F)},
    {18, 0x00000200}, {18, 0x00000040, Steppings(0x0FFF0007)}, {18, 0x00000080, Steppings(0xFFFFFFF8)},
    {21, 0x00800400}, {21, 0x00000080, Steppings(0x0FFF0003)}, {21, 0x02000000, Steppings(0x0FFF000F)},
    {21, 0x00004000, Steppings(0xFFFFFFE0)}, {21, 0x00002000, Steppings(0xFFFFFFFC)},
    {22, 0x40000400},
    {23, 0x00100001},
    {24, 0x00018000}, {24, 0x10000000, Steppings(0x0FFF0007)},
    {25, 0x08040A10}, {25, 0x00000004, Steppings(0x0FFF0003)},
    {26, 0x0060B000}, {26, 0x00000300, Steppings(0x0FFF0003)}, {26, 0x00000800, Steppings(0x0FFF0004)},
    {26, 0x00000400, Steppings(0x0FFF0007)},
    {27, 0x02286018}, {27, 0x08441180, Steppings(0x0FFF0003)}, {27, 0x00008000, Steppings(0xFFFFFFF8)},
    {27, 0x24000000, Steppings(0xFFFFFFFC)},
    {28, 0x00000020},
    {30, 0xC0000000, Steppings(0x0FFF0007)},
    {31, 0x00000101}, {31, 0x00000002, Steppings(0x0FFF0007)}, {31, 0x00000800, Steppings(0x0FFF00FF)},
    {33, 0x007E8100}, {33, 0x00010000, Steppings(0x00000007)}, {33, 0x00000040, Steppings(0x0FFF000F)},
    {34, 0x04081002}, {34, 0x00012000, Steppings(0x0FFF0003)}, {34, 0x00040000, Steppings(0xFFFFFFFC)},
    {36, 0x00140220}, {36, 0x04000000, Steppings(0x0FFF0003)}, {36, 0x00000008, Steppings(0x0FFF0004)},
    {36, 0x10000004, Steppings(0x0FFF0007)}, {36, 0x88000000, Steppings(0xFFFFFFF8)}, {36, 0x02000000, Steppings(0xFFFFFFFC)},
    {37, 0x02200001}, {37, 0x00800000, Steppings(0xFFFFFF80)},
    {38, 0x01400000},
    {41, 0x00000841},
};

constexpr SWorkaroundRule g_cQorStandardRules[] = {
    {16, 0x40000000}, {16, 0x80000000, Steppings(0x0FFF0007)},
    {17, 0x00800000, Steppings(0x0FFF0003)}, {17, 0x00400000, Steppings(0x0FFF000F)},
    {18, 0x00080000}, {18, 0x00000020, Steppings(0x0FFF0007)}, {18, 0x00020000, Steppings(0x0FFF007F)},
    {28, 0x00002000},
    {37, 0x00000006},
};

constexpr SWorkaroundRule g_cProduct15Rules[] = {
    {2, 0x08080000},
    {3, 0x00004000},
    {5, 0x00000010, Steppings(0x0FFF0001)},
    {6, 0x80000000},
    {7, 0x00000010},
    {8, 0x298C0420},
    {9, 0xE408C469},
    {10, 0x0000000A}, {10, 0x00000010, Steppings(0x0FFF001F)}, {10, 0x00000004, Steppings(0xFFFFFFFE)},
    {11, 0x90058A8D}, {11, 0x00000040, Steppings(0xFFFFFFE0)},
    {12, 0x00004100},
    {13, 0x00004000}, {13, 0x02000000, Steppings(0x0FFF001F)}, {13, 0x08000000, Steppings(0xFFFFFFE0)},
    {14, 0x00010000},
    {17, 0x40000002},
    {18, 0x00000006},
    {20, 0x30000000},
    {21, 0x006C815C}, {21, 0x00020000, Steppings(0x0FFF001F)},
    {22, 0x44000400}, {22, 0x0000C000, Steppings(0x0FFF001F)},
    {23, 0x00100000},
    {25, 0x08040810},
    {26, 0x00000201}, {26, 0x00200000, Steppings(0x0FFF0001)}, {26, 0x00000100, Steppings(0x0FFF001F)},
    {27, 0x00004919},
    {28, 0x00000100},
    {30, 0x01800000},
    {31, 0x00001100}, {31, 0x00000400, Steppings(0xFFFFFFE0)},
    {33, 0x80FC8900},
    {34, 0x04088202},
    {35, 0x40000000, Steppings(0x0FFF1FFF)}, {35, 0x80000000, Steppings(0xFFFFF800)},
    {36, 0x010D8002}, {36, 0x00000001, Steppings(0xFFFFF800)},
    {37, 0x02000108}, {37, 0x00000010, Steppings(0xFFFFFFE0)},
    {38, 0x01400000},
};
// clang-format on

/// The adapter flags that these products know.
constexpr uint32_t g_cAdapterFlagMask = 0x0003FFFF;

void ApplyProduct13Rules(CWorkaroundWriter& writer)
{
    writer.ApplyAll(g_cProduct13Rules);
    if (writer.Has(WORKAROUND::ADAPTER_ALTERNATE_RULE_SETS))
        writer.ApplyAll(g_cProduct13AlternateRules);
    else
        writer.ApplyAll(g_cProduct13StandardRules);

    if (writer.Has(WORKAROUND::ADAPTER_CONFIG_SMALLEST))
    {
        writer.Clear(WORKAROUND::CONSTANT_READ_VIA_SAMPLER);
        writer.Apply({21, 1u << 8});
        if (writer.Has(WORKAROUND::ADAPTER_SMALLEST_CONFIG_VARIANT))
            writer.Apply({34, 1u << 11});
    }
    if (writer.Has(WORKAROUND::ADAPTER_CONFIG_MEDIUM))
        writer.Apply({5, 1u << 4, Steppings(0x0FFF0001)});
}

void ApplyQorRules(CWorkaroundWriter& writer, uint16_t companionRevision)
{
    writer.ApplyAll(g_cQorRules);
    if (!writer.Has(WORKAROUND::ADAPTER_ALTERNATE_RULE_SETS))
        writer.ApplyAll(g_cQorStandardRules);

    if (writer.Has(WORKAROUND::ADAPTER_CONFIG_SMALLEST))
    {
        writer.Clear(WORKAROUND::GEOMETRY_ADJACENCY_HALF_DISPATCH);
        writer.Apply({28, 1u << 19});
    }
    if (writer.IsLargeConfig())
        writer.Apply({37, 1u << 23});
    if (writer.Has(WORKAROUND::ADAPTER_CONFIG_LARGE))
        writer.Apply({43, 1u << 0});
    if (companionRevision % 32 >= 2)
        writer.Apply({36, 1u << 22 | 1u << 23});
}

} // namespace

bool BuildWorkaroundsLoomAB(const PLATFORM_STR& platform, const _STarnAdapterInfo& adapter, SHardwareWorkarounds& workarounds)
{
    workarounds = {{adapter.flags & g_cAdapterFlagMask}};
    CWorkaroundWriter writer(workarounds, platform.revision, platform.revision);
    switch (platform.productFamily)
    {
    case PRODUCT_FAMILY::RESERVED_13: ApplyProduct13Rules(writer); break;
    case PRODUCT_FAMILY::QOR: ApplyQorRules(writer, platform.companionRevision); break;
    case PRODUCT_FAMILY::RESERVED_15:
        if (writer.Has(WORKAROUND::ADAPTER_ALTERNATE_RULE_SETS))
            return false;
        writer.ApplyAll(g_cProduct15Rules);
        break;
    default: return false;
    }

    if (HasExtraFlag(adapter, ADAPTER_EXTRA_FLAG::FORBID_REFACTORING_BY_DEFAULT))
        writer.Set(WORKAROUND::FORBID_REFACTORING_BY_DEFAULT);
    return true;
}

} // namespace TARN
