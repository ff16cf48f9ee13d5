// The workarounds of the LoomA and LoomB products.
#include "compiler/target/workaround_rules.h"

namespace TARN
{
namespace
{

using enum WORKAROUND;

// clang-format off
constexpr SWorkaroundRule g_cProduct13Rules[] = {
    DriverBits(2, 0x08080000),
    DriverBits(3, 0x001E4800), DriverBits(3, 0x00018000, SteppingsBefore(1)),
    DriverBits(6, 0x80000000),
    DriverBits(7, 0x00000010),
    DriverBits(8, 0x098C0420),
    Sets({EXPAND_POWER, TYPED_ATOMIC_RESULT_VIA_TEMP, SPLIT_SIMD16_MEMORY_MESSAGES, DROP_VEC4_TEXEL_OFFSETS}, SteppingsBefore(1)),
    DriverBits(8, 0x60000000, SteppingsBefore(1)), DriverBits(8, 0x00100000, SteppingsBefore(2)),
    Sets({RESCALE_COMPUTE_SCRATCH_OFFSET, FRACTION_ABSOLUTE_FIXUP, FRACTION_RESULT_ONE_FIXUP, TEXEL_OFFSETS_INTO_COORDINATES,
         CENTROID_UNLIT_PIXEL_FIXUP, ROTATE_TRIANGLE_VERTICES, CONVERT_VERTEX_INPUTS, SPLIT_SIMD16_COMPARE}),
    DriverBits(9, 0x20088001), Sets({DOT2_AS_DOT3, PACKED_LOCAL_IDS}, SteppingsBefore(1)),
    DriverBits(9, 0x00020182, SteppingsBefore(1)), DriverBits(9, 0x00400000, SteppingsBefore(3)),
    DriverBits(9, 0x00800000, SteppingsBefore(6)),
    Sets({CONSTANT_READ_VIA_SAMPLER}), DriverBits(10, 0x0000008A), Sets({EXPAND_UNIFORM_ATOMICS}, SteppingsFrom(1)),
    Sets({SAMPLE_GRAD_CMP_AS_LOD, THREAD_SWITCH_ON_COMPARE, COMPARE_NEEDS_DESTINATION, ADJUST_INSIDE_TESS_FACTORS,
         NOP_AFTER_LABEL}),
    DriverBits(11, 0x90050880),
    Sets({EXPAND_DIV_SQRT_F64}), DriverBits(12, 0x00004100),
    Sets({REPORT_GREEN_GATHER_RESOURCES}), DriverBits(13, 0x00004400),
    DriverBits(14, 0x00010000),
    DriverBits(16, 0x00004004), DriverBits(16, 0x00000400, SteppingsBefore(7)),
    DriverBits(17, 0x02080008),
    DriverBits(18, 0x00000200), DriverBits(18, 0x00000004, SteppingsBefore(7)),
    DriverBits(20, 0x10000000), DriverBits(20, 0xE0000000, SteppingsBefore(3)),
    DriverBits(21, 0x00000054), DriverBits(21, 0x00000001, SteppingsBefore(3)), DriverBits(21, 0x00000002, SteppingsBefore(6)),
    DriverBits(22, 0x40400400), DriverBits(22, 0x27000000, SteppingsBefore(1)), DriverBits(22, 0x00000800, SteppingsBefore(7)),
    Sets({SAMPLE_PATTERN_CODE_PLUS_ONE}),
    DriverBits(24, 0x00018000),
    DriverBits(25, 0x08040A10), DriverBits(25, 0x02000004, SteppingsBefore(1)),
    DriverBits(26, 0x00000701), Sets({GEOMETRY_PRIMITIVE_ID_HALF_DISPATCH, COMPUTE_KEEP_BARRIER_REGISTER}, SteppingsBefore(1)),
    DriverBits(26, 0xA0250072, SteppingsBefore(1)), DriverBits(26, 0x04000080, SteppingsBefore(3)),
    DriverBits(27, 0x00017DB8), DriverBits(27, 0x00000003, SteppingsBefore(3)), DriverBits(27, 0x00000004, SteppingsBefore(5)),
    DriverBits(28, 0x00000020),
    DriverBits(30, 0x41000000), DriverBits(30, 0x00100400, SteppingsBefore(1)), DriverBits(30, 0x00020000, SteppingsBefore(3)),
    DriverBits(31, 0x00000100),
    DriverBits(33, 0x80FC8900),
    DriverBits(34, 0x04288002), DriverBits(34, 0x00000028, SteppingsBefore(2)),
    DriverBits(35, 0x12000000),
    DriverBits(36, 0x10048000), DriverBits(36, 0x00000010, SteppingsBefore(1)), DriverBits(36, 0x00004000, SteppingsBefore(3)),
};

constexpr SWorkaroundRule g_cProduct13AlternateRules[] = {
    Sets({DUMMY_CALL_AT_THREAD_END}, SteppingsBefore(3)),
};

constexpr SWorkaroundRule g_cProduct13StandardRules[] = {
    Sets({DUMMY_CALL_AT_THREAD_END}, SteppingOnly(2)),
    DriverBits(17, 0x00200000),
    DriverBits(18, 0x00010000),
    DriverBits(28, 0x00002000),
    DriverBits(36, 0x00010000),
};

constexpr SWorkaroundRule g_cQorRules[] = {
    DriverBits(2, 0x08080000),
    DriverBits(3, 0x00120000), DriverBits(3, 0x000C0000, SteppingsBefore(3)),
    DriverBits(5, 0x00000020, SteppingsBefore(1)),
    DriverBits(6, 0x80000000, From(1)),
    DriverBits(8, 0x008C0000), DriverBits(8, 0x00000400, SteppingsBefore(2)), DriverBits(8, 0x01000000, SteppingsBefore(3)),
    Sets({CONVERT_VERTEX_INPUTS}), Sets({PAD_SAMPLE_DERIVATIVES, SPLIT_SIMD16_COMPARE}, SteppingsBefore(2)),
    DriverBits(9, 0x00080000, SteppingsBefore(2)),
    Sets({EXPAND_UNIFORM_ATOMICS, SPLIT_BITFIELD_MASK, SHARED_MEMORY_STATE_COPY}), DriverBits(10, 0x38019040),
    Sets({SPLIT_SIMD16_THREE_SOURCE, SPLIT_SIMD16_ACCUMULATOR}, SteppingsBefore(2)),
    DriverBits(10, 0x00004003, SteppingsBefore(2)),
    Sets({GEOMETRY_PULL_LARGE_PATCHES, GEOMETRY_ADJACENCY_HALF_DISPATCH}, SteppingsBefore(3)),
    Sets({THREAD_SWITCH_ON_COMPARE, COMPARE_NEEDS_DESTINATION, SHORT_HULL_CONTROL_POINT_PHASE, ADJUST_INSIDE_TESS_FACTORS}),
    DriverBits(11, 0xC0062860), DriverBits(11, 0x10000010, SteppingsBefore(2)), DriverBits(11, 0x00004000, SteppingsBefore(3)),
    DriverBits(11, 0x20000000, SteppingsBefore(4)), DriverBits(11, 0x00001000, SteppingsFrom(3)),
    Sets({FORCE_UNIFORM_ATOMIC_EXPANSION, EXPAND_DIV_SQRT_F64}), DriverBits(12, 0x00004108),
    DriverBits(12, 0x00000014, SteppingsBefore(4)),
    Sets({CENTROID_FROM_COVERAGE, REPORT_GREEN_GATHER_RESOURCES}), DriverBits(13, 0x14006400),
    DriverBits(14, 0x000100A1),
    DriverBits(15, 0x00000100),
    DriverBits(16, 0x0080C004),
    DriverBits(17, 0x02000000), DriverBits(17, 0x00080000, SteppingsBefore(2)), DriverBits(17, 0x00000010, SteppingsBefore(3)),
    DriverBits(17, 0x00000001, SteppingsBefore(4)),
    DriverBits(18, 0x00000200), DriverBits(18, 0x00000040, SteppingsBefore(3)), DriverBits(18, 0x00000080, SteppingsFrom(3)),
    DriverBits(21, 0x00800400), DriverBits(21, 0x00000080, SteppingsBefore(2)), DriverBits(21, 0x02000000, SteppingsBefore(4)),
    DriverBits(21, 0x00004000, SteppingsFrom(5)), DriverBits(21, 0x00002000, SteppingsFrom(2)),
    DriverBits(22, 0x40000400),
    Sets({SAMPLE_PATTERN_CODE_PLUS_ONE}), DriverBits(23, 0x00000001),
    DriverBits(24, 0x00018000), DriverBits(24, 0x10000000, SteppingsBefore(3)),
    DriverBits(25, 0x08040A10), DriverBits(25, 0x00000004, SteppingsBefore(2)),
    DriverBits(26, 0x0060B000), DriverBits(26, 0x00000300, SteppingsBefore(2)), DriverBits(26, 0x00000800, SteppingOnly(2)),
    DriverBits(26, 0x00000400, SteppingsBefore(3)),
    DriverBits(27, 0x02286018), DriverBits(27, 0x08441180, SteppingsBefore(2)), DriverBits(27, 0x00008000, SteppingsFrom(3)),
    DriverBits(27, 0x24000000, SteppingsFrom(2)),
    DriverBits(28, 0x00000020),
    DriverBits(30, 0xC0000000, SteppingsBefore(3)),
    DriverBits(31, 0x00000101), DriverBits(31, 0x00000002, SteppingsBefore(3)), DriverBits(31, 0x00000800, SteppingsBefore(8)),
    DriverBits(33, 0x007E8100), DriverBits(33, 0x00010000, Steppings(0x00000007) /* the first three only */), DriverBits(33, 0x00000040, SteppingsBefore(4)),
    DriverBits(34, 0x04081002), DriverBits(34, 0x00012000, SteppingsBefore(2)), DriverBits(34, 0x00040000, SteppingsFrom(2)),
    DriverBits(36, 0x00140220), DriverBits(36, 0x04000000, SteppingsBefore(2)), DriverBits(36, 0x00000008, SteppingOnly(2)),
    DriverBits(36, 0x10000004, SteppingsBefore(3)), DriverBits(36, 0x88000000, SteppingsFrom(3)),
    DriverBits(36, 0x02000000, SteppingsFrom(2)),
    DriverBits(37, 0x02200001), DriverBits(37, 0x00800000, SteppingsFrom(7)),
    DriverBits(38, 0x01400000),
    DriverBits(41, 0x00000841),
};

constexpr SWorkaroundRule g_cQorStandardRules[] = {
    DriverBits(16, 0x40000000), DriverBits(16, 0x80000000, SteppingsBefore(3)),
    DriverBits(17, 0x00800000, SteppingsBefore(2)), DriverBits(17, 0x00400000, SteppingsBefore(4)),
    DriverBits(18, 0x00080000), DriverBits(18, 0x00000020, SteppingsBefore(3)), DriverBits(18, 0x00020000, SteppingsBefore(7)),
    DriverBits(28, 0x00002000),
    DriverBits(37, 0x00000006),
};

constexpr SWorkaroundRule g_cProduct15Rules[] = {
    DriverBits(2, 0x08080000),
    DriverBits(3, 0x00004000),
    DriverBits(5, 0x00000010, SteppingsBefore(1)),
    DriverBits(6, 0x80000000),
    DriverBits(7, 0x00000010),
    DriverBits(8, 0x298C0420),
    Sets({RESCALE_COMPUTE_SCRATCH_OFFSET, FRACTION_ABSOLUTE_FIXUP, FRACTION_RESULT_ONE_FIXUP, TEXEL_OFFSETS_INTO_COORDINATES,
         CENTROID_UNLIT_PIXEL_FIXUP, ROTATE_TRIANGLE_VERTICES, CONVERT_VERTEX_INPUTS, SPLIT_SIMD16_COMPARE}),
    DriverBits(9, 0x20088001),
    DriverBits(10, 0x0000000A), Sets({CONSTANT_READ_VIA_SAMPLER}, SteppingsBefore(5)),
    Sets({EXPAND_UNIFORM_ATOMICS}, SteppingsFrom(1)),
    Sets({SAMPLE_GRAD_CMP_AS_LOD, THREAD_SWITCH_ON_COMPARE, COMPARE_NEEDS_DESTINATION, ADJUST_INSIDE_TESS_FACTORS,
         NOP_AFTER_LABEL}),
    DriverBits(11, 0x90050880), DriverBits(11, 0x00000040, SteppingsFrom(5)),
    DriverBits(12, 0x00004100),
    DriverBits(13, 0x00004000), Sets({REPORT_GREEN_GATHER_RESOURCES}, SteppingsBefore(5)),
    DriverBits(13, 0x08000000, SteppingsFrom(5)),
    DriverBits(14, 0x00010000),
    DriverBits(17, 0x40000002),
    DriverBits(18, 0x00000006),
    DriverBits(20, 0x30000000),
    DriverBits(21, 0x006C815C), DriverBits(21, 0x00020000, SteppingsBefore(5)),
    DriverBits(22, 0x44000400), DriverBits(22, 0x0000C000, SteppingsBefore(5)),
    Sets({SAMPLE_PATTERN_CODE_PLUS_ONE}),
    DriverBits(25, 0x08040810),
    DriverBits(26, 0x00000201), DriverBits(26, 0x00200000, SteppingsBefore(1)), DriverBits(26, 0x00000100, SteppingsBefore(5)),
    DriverBits(27, 0x00004919),
    DriverBits(28, 0x00000100),
    DriverBits(30, 0x01800000),
    DriverBits(31, 0x00001100), DriverBits(31, 0x00000400, SteppingsFrom(5)),
    DriverBits(33, 0x80FC8900),
    DriverBits(34, 0x04088202),
    DriverBits(35, 0x40000000, SteppingsBefore(13)), DriverBits(35, 0x80000000, SteppingsFrom(11)),
    DriverBits(36, 0x010D8002), DriverBits(36, 0x00000001, SteppingsFrom(11)),
    DriverBits(37, 0x02000108), DriverBits(37, 0x00000010, SteppingsFrom(5)),
    DriverBits(38, 0x01400000),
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
        writer.Apply(DriverBits(21, 1u << 8));
        if (writer.Has(WORKAROUND::ADAPTER_SMALLEST_CONFIG_VARIANT))
            writer.Apply(DriverBits(34, 1u << 11));
    }
    if (writer.Has(WORKAROUND::ADAPTER_CONFIG_MEDIUM))
        writer.Apply(DriverBits(5, 1u << 4, SteppingsBefore(1)));
}

void ApplyQorRules(CWorkaroundWriter& writer, uint16_t companionRevision)
{
    writer.ApplyAll(g_cQorRules);
    if (!writer.Has(WORKAROUND::ADAPTER_ALTERNATE_RULE_SETS))
        writer.ApplyAll(g_cQorStandardRules);

    if (writer.Has(WORKAROUND::ADAPTER_CONFIG_SMALLEST))
    {
        writer.Clear(WORKAROUND::GEOMETRY_ADJACENCY_HALF_DISPATCH);
        writer.Apply(DriverBits(28, 1u << 19));
    }
    if (writer.IsLargeConfig())
        writer.Apply(DriverBits(37, 1u << 23));
    if (writer.Has(WORKAROUND::ADAPTER_CONFIG_LARGE))
        writer.Apply(DriverBits(43, 1u << 0));
    if (companionRevision % 32 >= 2)
        writer.Apply(DriverBits(36, 1u << 22 | 1u << 23));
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
