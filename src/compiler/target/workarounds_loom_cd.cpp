// The workarounds of the LoomC and LoomD products.
#include "compiler/target/workaround_rules.h"

namespace TARN
{
namespace
{

using enum WORKAROUND;

// clang-format off
constexpr SWorkaroundRule g_cRiqRules[] = {
    DriverBits(1, 0x00000300),
    DriverBits(2, 0x00084000),
    DriverBits(3, 0x00020000),
    Sets({MIN_MAX_ADD_ZERO}, SteppingsBefore(1)), DriverBits(5, 0x00000008, SteppingsBefore(1)),
    DriverBits(8, 0x00800000),
    Sets({TEXEL_OFFSETS_INTO_COORDINATES, ROTATE_TRIANGLE_VERTICES}),
    Sets({EXPAND_UNIFORM_ATOMICS, COALESCE_INDIRECT_READS}), DriverBits(10, 0x0BF50000),
    Sets({NO_FLAG_SAVE_REGISTER}, SteppingsBefore(1)), DriverBits(10, 0x00020000, SteppingOnly(3)),
    DriverBits(10, 0x00080000, SteppingsFrom(3)),
    Sets({ADJUST_INSIDE_TESS_FACTORS, CHECK_TESS_FACTORS, COPY_MODIFIED_MULTIPLY_SOURCE, THREAD_SWITCH_ON_CALL,
         ISOLATE_CALLS_IN_OWN_BLOCK}),
    DriverBits(11, 0x00040800), Sets({NOP_BETWEEN_BRANCH_AND_INDIRECT}, SteppingsBefore(1)),
    DriverBits(11, 0x04086000, SteppingsBefore(1)), Sets({VEC4_F32_TO_F16_BY_REGION}, SteppingsBefore(4)),
    DriverBits(11, 0x40000000, SteppingsBefore(5)),
    Sets({STATELESS_NEEDS_HEADER, WIDEN_STATELESS_ADDRESSES}), DriverBits(12, 0x00004901),
    Sets({FORCE_UNIFORM_ATOMIC_EXPANSION, EXPAND_DIV_SQRT_F64, NO_NARROW_SELECT_WITH_MODIFIERS}, SteppingsBefore(1)),
    DriverBits(12, 0x00001622, SteppingsBefore(1)),
    DriverBits(13, 0x14004202),
    Sets({REPORT_SIMD_DOMAIN_DISPATCH, EMIT_VERTEX_FOR_EMPTY_THREAD, COMPUTE_CONSTANTS_FIRST, NO_PUSH_CONSTANTS_GEOMETRY_HULL,
         NO_SAMPLER_CHANNEL_DISABLE, REPORT_GREEN_GATHER_RESOURCES}, SteppingsBefore(1)),
    DriverBits(13, 0xC0209000, SteppingsBefore(1)), Sets({NO_SELECT_BY_ZERO_COMPARE}, SteppingsBefore(4)),
    DriverBits(13, 0x00010000, SteppingsBefore(5)),
    DriverBits(14, 0x61074410), DriverBits(14, 0x0000010D, SteppingsBefore(1)), DriverBits(14, 0x00000002, SteppingOnly(3)),
    DriverBits(14, 0x00002800, SteppingsBefore(4)), DriverBits(14, 0x00000200, SteppingsBefore(6)),
    DriverBits(14, 0x00000040, SteppingsBefore(7)),
    Sets({RAISE_GEOMETRY_MIN_THREADS}), DriverBits(15, 0x00221105), DriverBits(15, 0x00000002, SteppingsBetween(5, 6)),
    DriverBits(15, 0x00000010, SteppingsBefore(8)),
    DriverBits(16, 0x60834004), DriverBits(16, 0x10000000, SteppingsBefore(6)), DriverBits(16, 0x00008000, SteppingsBefore(8)),
    DriverBits(17, 0x40000000), DriverBits(17, 0x20000000, SteppingsBefore(5)),
    DriverBits(18, 0x00081A00), DriverBits(18, 0x00000001, SteppingsFrom(5)),
    DriverBits(21, 0x00800C00), DriverBits(21, 0x01000000, SteppingsBefore(1)), DriverBits(21, 0x00004000, SteppingsFrom(3)),
    DriverBits(22, 0x00000400),
    DriverBits(23, 0x10000190), DriverBits(23, 0x00000020, SteppingsBefore(1)), DriverBits(23, 0x01800000, SteppingsBefore(5)),
    DriverBits(23, 0x00000200, SteppingsBefore(7)),
    DriverBits(24, 0x00010000),
    DriverBits(25, 0x00400800), DriverBits(25, 0x00800000, SteppingsBefore(5)), DriverBits(25, 0x01000000, SteppingsBefore(7)),
    DriverBits(26, 0x00018000), DriverBits(26, 0x00004000, SteppingsBefore(1)),
    DriverBits(27, 0x90000000, SteppingsBefore(1)), DriverBits(27, 0x00080000, SteppingsBefore(4)),
    DriverBits(27, 0x00100000, SteppingsBefore(7)),
    DriverBits(28, 0x004588A2), DriverBits(28, 0x00001059, SteppingsBefore(1)), DriverBits(28, 0x00024600, SteppingsBefore(5)),
    DriverBits(28, 0x00100000, SteppingsBefore(9)), DriverBits(28, 0x00200000, SteppingsFrom(9)),
    DriverBits(29, 0x0000000A), DriverBits(29, 0x00000001, SteppingsBefore(1)), DriverBits(29, 0x00000004, SteppingsBefore(7)),
    DriverBits(30, 0x34000000), DriverBits(30, 0x02000000, SteppingsBefore(2)),
    DriverBits(31, 0x28808048), DriverBits(31, 0x00000100, SteppingsBefore(1)), DriverBits(31, 0x00020000, SteppingsBefore(4)),
    DriverBits(31, 0x00000020, SteppingsBefore(5)),
    DriverBits(33, 0x007E0980), DriverBits(33, 0x00008000, SteppingsBefore(5)),
    DriverBits(34, 0x04880000), DriverBits(34, 0x00020000, SteppingsBefore(1)), DriverBits(34, 0x00040000, SteppingsBefore(4)),
    DriverBits(34, 0x10000000, SteppingsBefore(6)), DriverBits(34, 0x00500000, SteppingsFrom(3)),
    DriverBits(36, 0x82D40720), DriverBits(36, 0x20200000, SteppingsBefore(1)), DriverBits(36, 0x00000880, SteppingsBefore(8)),
    Sets({THREAD_SWITCH_ON_UNREAD_FLAG_WRITE}), DriverBits(37, 0xE3200004), DriverBits(37, 0x000000A0, SteppingsBefore(1)),
    DriverBits(37, 0x08000000, SteppingsBefore(5)), DriverBits(37, 0x04000000, SteppingsBefore(7)),
    DriverBits(37, 0x10000000, SteppingsBefore(8)),
    DriverBits(38, 0x21400053), Sets({NO_NARROW_I32_MULTIPLY}, SteppingsBefore(5)),
    DriverBits(38, 0x00200000, SteppingsBefore(6)), DriverBits(38, 0x00000004, SteppingsBefore(7)),
    DriverBits(38, 0x00000008, SteppingsFrom(7)),
    Sets({DIVIDE_MODIFIERS_BY_MOVE}), DriverBits(39, 0x00180000), DriverBits(39, 0x00008000, SteppingOnly(4)),
    DriverBits(39, 0x00010100, SteppingsBefore(7)),
    DriverBits(40, 0x80C04000),
    DriverBits(41, 0x44000280),
};

// ZUL limits count stepping indices, not raw revisions, because BuildWorkaroundsLoomCD hands the
// writer the result of GetZulSteppingIndex. Revision 40 has index 4, so word 39 takes 0x00084E80
// and the bit 0x00002000 of SteppingsFrom(4), giving 0x00086E80, while the two entries for
// steppings before 2 and 3 drop out. At index 0 those two apply instead and the word is
// 0x0008DEC0. A mask can carry several workarounds at once: 0x14004202 in word 13 holds five bits.
constexpr SWorkaroundRule g_cZulRules[] = {
    DriverBits(3, 0x00020000),
    DriverBits(4, 0x00100000),
    Sets({MIN_MAX_ADD_ZERO}),
    DriverBits(6, 0x80000000), DriverBits(6, 0x00000008, SteppingsBefore(3)),
    DriverBits(8, 0x00800000),
    Sets({TEXEL_OFFSETS_INTO_COORDINATES, ROTATE_TRIANGLE_VERTICES}),
    Sets({EXPAND_UNIFORM_ATOMICS, COALESCE_INDIRECT_READS}), DriverBits(10, 0x0BA50000),
    Sets({NO_FLAG_SAVE_REGISTER}, SteppingsBefore(3)), DriverBits(10, 0x00400000, SteppingsBefore(3)),
    Sets({ADJUST_INSIDE_TESS_FACTORS, COPY_MODIFIED_MULTIPLY_SOURCE, THREAD_SWITCH_ON_CALL, ISOLATE_CALLS_IN_OWN_BLOCK}),
    Sets({VEC4_F32_TO_F16_BY_REGION, COPY_SWIZZLED_MULTIPLY_SOURCE}, SteppingsBefore(3)),
    DriverBits(11, 0x40000800, SteppingsBefore(3)),
    Sets({STATELESS_NEEDS_HEADER, SPLIT_SIMD16_MIXED_WIDTH}), DriverBits(12, 0x00004101),
    Sets({RESTRICT_NARROW_TARGET_WRITE_BY_TYPE, NO_SIMD16_NARROW_DESTINATION}, SteppingsBefore(3)),
    DriverBits(13, 0x14004202), DriverBits(13, 0x00000020, SteppingOnly(2)),
    Sets({NO_SIMD16_NARROW_SAMPLE_FORWARDING, EMIT_VERTEX_FOR_EMPTY_THREAD}, SteppingsBefore(3)),
    Sets({NO_SIMD16_FULL_SAMPLE_FORWARDING}, SteppingsBefore(4)),
    DriverBits(14, 0x71474410), DriverBits(14, 0x80300040, SteppingsBefore(3)),
    Sets({RAISE_GEOMETRY_MIN_THREADS}), DriverBits(15, 0x00221101), DriverBits(15, 0x00000002, SteppingsBefore(3)),
    DriverBits(15, 0x00000200, SteppingsBefore(5)),
    DriverBits(16, 0x00000004),
    DriverBits(17, 0x40000000), DriverBits(17, 0xA0000000, SteppingsBefore(3)),
    DriverBits(18, 0x0100000C), DriverBits(18, 0x00800000, SteppingsBefore(3)), DriverBits(18, 0x02000000, SteppingsFrom(3)),
    DriverBits(19, 0x00010000),
    DriverBits(21, 0x00C04C00),
    DriverBits(22, 0x00000400), DriverBits(22, 0x01000000, SteppingsBefore(3)),
    DriverBits(23, 0x10000092), DriverBits(23, 0x00000200, SteppingsBefore(3)),
    DriverBits(24, 0x00010000),
    DriverBits(25, 0x00000800), DriverBits(25, 0x01C00000, SteppingsBefore(3)),
    DriverBits(26, 0x00010000),
    DriverBits(27, 0x00180000),
    DriverBits(28, 0x01C58A20), DriverBits(28, 0x00000402, SteppingsBefore(3)),
    DriverBits(29, 0x0000000A), DriverBits(29, 0x00000004, SteppingsBefore(3)),
    DriverBits(30, 0x30800000),
    DriverBits(31, 0x2000A100), DriverBits(31, 0x00040000, SteppingsBefore(3)),
    DriverBits(33, 0x007A0980), DriverBits(33, 0x00048000, SteppingsBefore(3)),
    DriverBits(34, 0x24D80200), DriverBits(34, 0x01000000, SteppingsBefore(1)), DriverBits(34, 0x10040800, SteppingsBefore(3)),
    DriverBits(35, 0x40000000),
    DriverBits(36, 0x42940002),
    Sets({THREAD_SWITCH_ON_UNREAD_FLAG_WRITE}), DriverBits(37, 0x62020102), DriverBits(37, 0x0C000000, SteppingsBefore(3)),
    Sets({UNPACKED_DESTINATION_FOR_WHOLE_SOURCE}), DriverBits(38, 0x2D400000),
    Sets({UNIFORM_WIDTH_LOG2, UNIFORM_WIDTH_POWER, UNIFORM_WIDTH_DIVIDE, NO_NARROW_I32_MULTIPLY}, SteppingsBefore(3)),
    DriverBits(38, 0x02200000, SteppingsBefore(3)),
    Sets({DIVIDE_MODIFIERS_BY_MOVE}), DriverBits(39, 0x00084E80), DriverBits(39, 0x00000040, SteppingsBefore(2)),
    DriverBits(39, 0x00009000, SteppingsBefore(3)), DriverBits(39, 0x00002000, SteppingsFrom(4)),
    DriverBits(40, 0x00C00003), DriverBits(40, 0x80000000, SteppingsBefore(4)),
    DriverBits(41, 0x040C8000), DriverBits(41, 0x00010000, SteppingsBefore(3)), DriverBits(41, 0x00020000, SteppingsBefore(4)),
    DriverBits(42, 0x20000880), DriverBits(42, 0x80000000, SteppingOnly(4)),
    Sets({NO_UNROLL_OF_DEEP_LOOPS}), DriverBits(43, 0x00000002, SteppingsFrom(5)),
};

// WYN limits are plain revision numbers, as its stepping index is the revision itself. Entries
// with the same word number add up, which lets a word change from one revision to the next. Word
// 18 is 0x00002C00 at revision 0, 0x00002800 at revisions 1 to 3 and 0x04002800 from revision 4
// on, before ApplyWynRules adds what depends on the adapter's configuration. To change a limit for
// one bit, take that bit out of its mask and give it an entry of its own.
constexpr SWorkaroundRule g_cWynRules[] = {
    DriverBits(1, 0x00000202),
    DriverBits(2, 0x00004000),
    DriverBits(4, 0x00040000, SteppingsBefore(1)),
    DriverBits(5, 0x00000180, SteppingsBefore(1)), Sets({MIN_MAX_ADD_ZERO}, SteppingsBefore(2)),
    DriverBits(6, 0x00000001), DriverBits(6, 0x00000008, SteppingsBefore(2)), DriverBits(6, 0x00000010, SteppingsBefore(4)),
    DriverBits(7, 0x00001000, SteppingsBefore(2)),
    Sets({ROTATE_ADJACENCY_TRIANGLE_VERTICES}, SteppingsBefore(2)), DriverBits(9, 0x10000000, SteppingsBefore(4)),
    Sets({EXPAND_UNIFORM_ATOMICS, COALESCE_INDIRECT_READS}), DriverBits(10, 0x03A50000),
    DriverBits(10, 0x00400000, SteppingsBefore(1)),
    Sets({COPY_MODIFIED_MULTIPLY_SOURCE, LIMIT_GEOMETRY_INPUT_PAYLOAD, THREAD_SWITCH_ON_CALL, ISOLATE_CALLS_IN_OWN_BLOCK}),
    Sets({COPY_SWIZZLED_MULTIPLY_SOURCE}, SteppingsBefore(1)), DriverBits(11, 0x00000800, SteppingsBefore(4)),
    Sets({SPLIT_SIMD16_MIXED_WIDTH, NO_PAYLOAD_REUSE_AT_END_OF_THREAD}), DriverBits(12, 0x01000900),
    Sets({RESTRICT_NARROW_TARGET_WRITE_BY_TYPE, NO_SIMD16_NARROW_DESTINATION}, SteppingsBefore(1)),
    DriverBits(12, 0x20000000, SteppingsBefore(1)),
    Sets({WIDEN_STATELESS_ADDRESSES, DOMAIN_SINGLE_VARIANT_ONLY, SPLIT_IMM64_MOVE, SPLIT_IMM64_MOVE_ALT}, SteppingsBefore(2)),
    DriverBits(12, 0x80000000, SteppingsBefore(2)), DriverBits(12, 0x40000000, SteppingsBetween(2, 3)),
    DriverBits(13, 0x00000001), DriverBits(13, 0x00000004, SteppingsBefore(1)), DriverBits(13, 0x00000002, SteppingsBefore(2)),
    Sets({NO_SIMD16_FULL_SAMPLE_FORWARDING, WHOLE_IMMEDIATE_SECOND_SOURCE}, SteppingsBefore(4)),
    DriverBits(14, 0x48084000), DriverBits(14, 0x20000404, SteppingsBefore(1)), DriverBits(14, 0x01000000, SteppingsBefore(2)),
    DriverBits(14, 0x04000000, SteppingsBefore(4)), DriverBits(14, 0x00000010, SteppingsBefore(6)),
    Sets({RAISE_GEOMETRY_MIN_THREADS}), DriverBits(15, 0x027A0104),
    Sets({RESTRICT_NARROW_TARGET_WRITE_BY_OPCODE}, SteppingsBefore(1)), DriverBits(15, 0x00000082, SteppingsBefore(1)),
    Sets({WAIT_AFTER_RENDER_TARGET_READ}, SteppingsBefore(2)), DriverBits(15, 0x00000010, SteppingsBefore(2)),
    DriverBits(15, 0x00000400, SteppingsBefore(4)), DriverBits(15, 0x00000200, SteppingsBefore(5)),
    DriverBits(15, 0x00000800, SteppingsFrom(4)),
    DriverBits(16, 0x0A004000), DriverBits(16, 0x00180000, SteppingsBefore(1)), DriverBits(16, 0x00040000, SteppingOnly(1)),
    DriverBits(16, 0x00000004, SteppingsBefore(2)), DriverBits(16, 0x01800200, SteppingsBefore(6)),
    DriverBits(16, 0x00600000, SteppingsFrom(2)),
    DriverBits(17, 0x04000000, SteppingsBefore(1)), DriverBits(17, 0x40000000, SteppingsBefore(4)),
    DriverBits(18, 0x00002800), DriverBits(18, 0x00000400, SteppingsBefore(1)), DriverBits(18, 0x04000000, SteppingsFrom(4)),
    DriverBits(23, 0x10000002), DriverBits(23, 0x00000004, SteppingsBefore(1)), DriverBits(23, 0x00000010, SteppingsBefore(4)),
    DriverBits(24, 0x10000000, SteppingsBefore(2)),
    DriverBits(25, 0x00000800),
    DriverBits(26, 0x00038000),
    DriverBits(27, 0x01000000), DriverBits(27, 0x00880000, SteppingsBefore(6)),
    DriverBits(28, 0x00042804), DriverBits(28, 0x00000400, SteppingsBefore(1)), DriverBits(28, 0x00010000, SteppingsBefore(2)),
    DriverBits(28, 0x00400000, SteppingsBefore(4)),
    DriverBits(29, 0x00000072), DriverBits(29, 0x00000008, SteppingsBefore(4)),
    DriverBits(30, 0x30000000),
    DriverBits(31, 0x55000000), DriverBits(31, 0x00200000, SteppingsBefore(1)), DriverBits(31, 0x0000C010, SteppingsBefore(2)),
    DriverBits(31, 0x00000088, SteppingsBefore(4)), DriverBits(31, 0x00100000, SteppingsFrom(4)),
    DriverBits(31, 0x00080000, SteppingsFrom(2)),
    DriverBits(33, 0x007C0080),
    DriverBits(34, 0x44C00000), DriverBits(34, 0x08000000, SteppingsBefore(2)),
    DriverBits(36, 0x00043000), DriverBits(36, 0x00000800, SteppingsBefore(2)),
    Sets({THREAD_SWITCH_ON_UNREAD_FLAG_WRITE, VERTEX_NEEDS_ONE_INPUT}), DriverBits(37, 0x80025200),
    DriverBits(37, 0x00000400, SteppingsBefore(1)), DriverBits(37, 0x30088000, SteppingsBefore(2)),
    DriverBits(37, 0x00002000, SteppingsBefore(4)), DriverBits(37, 0x00010000, SteppingsBetween(2, 5)),
    DriverBits(37, 0x00000800, SteppingsFrom(1)),
    Sets({UNPACKED_DESTINATION_FOR_WHOLE_SOURCE}), DriverBits(38, 0x81400000), DriverBits(38, 0x000100A0, SteppingsBefore(1)),
    DriverBits(38, 0x00004000, SteppingOnly(1)),
    Sets({UNIFORM_WIDTH_LOG2, UNIFORM_WIDTH_POWER, UNIFORM_WIDTH_DIVIDE}, SteppingsBefore(2)),
    DriverBits(38, 0x60068010, SteppingsBefore(2)), DriverBits(38, 0x00000008, SteppingsBefore(3)),
    DriverBits(38, 0x10000000, SteppingsBetween(1, 3)),
    Sets({DIVIDE_MODIFIERS_BY_MOVE}), DriverBits(39, 0x00000008), DriverBits(39, 0x00078106, SteppingsBefore(2)),
    DriverBits(39, 0x00100000, SteppingsBefore(4)),
    DriverBits(40, 0x46600643), DriverBits(40, 0x20022024, SteppingsBefore(1)), DriverBits(40, 0x18000000, SteppingOnly(1)),
    DriverBits(40, 0x00000098, SteppingsBefore(2)), DriverBits(40, 0x00000100, SteppingOnly(2)),
    DriverBits(40, 0x00810000, SteppingsBefore(4)), DriverBits(40, 0x01000000, SteppingsFrom(2)),
    DriverBits(41, 0x46000404), DriverBits(41, 0x00400000, SteppingsBefore(1)), DriverBits(41, 0x08003100, SteppingsBefore(2)),
    DriverBits(41, 0x20800000, SteppingsBetween(2, 3)), DriverBits(41, 0x00100208, SteppingsBefore(4)),
    DriverBits(41, 0x81000000, SteppingsFrom(2)),
    DriverBits(42, 0x00132AFF), DriverBits(42, 0x00200000, SteppingsBetween(2, 3)),
    DriverBits(42, 0x00001000, SteppingsBefore(4)), DriverBits(42, 0x00004400, SteppingsBefore(6)),
    DriverBits(42, 0x00400000, SteppingsBefore(7)),
    DriverBits(43, 0x002878E0), DriverBits(43, 0x00000004, SteppingsFrom(4)),
};

// Nearly everything here holds for the whole product. Only two entries have a limit: revision 0
// gets the extra bits in words 15 and 40, revision 1 keeps just the one in word 15, and from
// revision 2 on neither applies. Rules that depend on configuration or variant are in
// ApplyProduct19Rules.
constexpr SWorkaroundRule g_cProduct19Rules[] = {
    DriverBits(2, 0x00004000),
    Sets({MIN_MAX_ADD_ZERO}),
    DriverBits(6, 0x00000010),
    DriverBits(9, 0x10000000),
    Sets({EXPAND_UNIFORM_ATOMICS, COALESCE_INDIRECT_READS}), DriverBits(10, 0x03A50000),
    Sets({COPY_MODIFIED_MULTIPLY_SOURCE, LIMIT_GEOMETRY_INPUT_PAYLOAD, THREAD_SWITCH_ON_CALL, ISOLATE_CALLS_IN_OWN_BLOCK}),
    DriverBits(11, 0x00000800),
    Sets({SPLIT_SIMD16_MIXED_WIDTH, NO_PAYLOAD_REUSE_AT_END_OF_THREAD}), DriverBits(12, 0x40000900),
    Sets({NO_SIMD16_FULL_SAMPLE_FORWARDING, WHOLE_IMMEDIATE_SECOND_SOURCE}), DriverBits(13, 0x00000001),
    DriverBits(14, 0x40084010),
    Sets({RAISE_GEOMETRY_MIN_THREADS}), DriverBits(15, 0x02700F00), DriverBits(15, 0x00000004, SteppingsBefore(2)),
    DriverBits(16, 0x01A00200),
    DriverBits(17, 0x40000000),
    DriverBits(18, 0x04000800),
    DriverBits(23, 0x10000010),
    DriverBits(25, 0x00000800),
    DriverBits(26, 0x00030000),
    DriverBits(27, 0x01880000),
    DriverBits(28, 0x00442804),
    DriverBits(29, 0x0000004A),
    DriverBits(30, 0x30000000),
    DriverBits(31, 0x45180088),
    DriverBits(33, 0x007C0080),
    DriverBits(34, 0x04C00000),
    DriverBits(36, 0x00040080),
    Sets({THREAD_SWITCH_ON_UNREAD_FLAG_WRITE, VERTEX_NEEDS_ONE_INPUT}), DriverBits(37, 0x80037200),
    Sets({UNPACKED_DESTINATION_FOR_WHOLE_SOURCE}), DriverBits(38, 0x01400000),
    Sets({DIVIDE_MODIFIERS_BY_MOVE}), DriverBits(39, 0x00100008),
    DriverBits(40, 0xC1210043), DriverBits(40, 0x02000000, SteppingsBefore(1)),
    DriverBits(41, 0xE390060C),
    DriverBits(42, 0x00007EC7),
    DriverBits(43, 0x00001000),
};

// The limits here use Before, From and Exactly where the other tables use the Steppings forms. For
// JOV the revision and the stepping index given to the writer are the same number. Revision 3 is
// where several bits change over: word 18 goes from 0x00004800 at revision 2 to 0x04000800, since
// Before(3) ends where From(3) begins. Word 27 is 0x01800000 at revision 3 alone and falls back to
// 0x01000000 at revision 4.
constexpr SWorkaroundRule g_cJovRules[] = {
    DriverBits(2, 0x00004000),
    DriverBits(3, 0x00020000),
    DriverBits(4, 0x00040000, Before(2)),
    Sets({MIN_MAX_ADD_ZERO}, Before(2)),
    DriverBits(6, 0x00000003),
    DriverBits(7, 0x00001000, Before(2)),
    Sets({ROTATE_ADJACENCY_TRIANGLE_VERTICES}, Before(4)), DriverBits(9, 0x10000000, Before(4)),
    Sets({EXPAND_UNIFORM_ATOMICS, COALESCE_INDIRECT_READS}), DriverBits(10, 0x03A50000),
    Sets({COPY_MODIFIED_MULTIPLY_SOURCE, LIMIT_GEOMETRY_INPUT_PAYLOAD, THREAD_SWITCH_ON_CALL, ISOLATE_CALLS_IN_OWN_BLOCK}),
    DriverBits(11, 0x00000800, Before(4)),
    Sets({SPLIT_SIMD16_MIXED_WIDTH, NO_PAYLOAD_REUSE_AT_END_OF_THREAD}), DriverBits(12, 0x01000900),
    Sets({RESTRICT_NARROW_TARGET_WRITE_BY_TYPE, SPLIT_IMM64_MOVE}, Before(2)), DriverBits(12, 0x80000000, Before(2)),
    DriverBits(13, 0x04000001), Sets({NO_SIMD16_FULL_SAMPLE_FORWARDING, WHOLE_IMMEDIATE_SECOND_SOURCE}, Before(2)),
    DriverBits(13, 0x00000002, Before(2)),
    DriverBits(14, 0x48084000), DriverBits(14, 0x00000010, Before(2)), DriverBits(14, 0x04000000, Before(4)),
    Sets({RAISE_GEOMETRY_MIN_THREADS}), DriverBits(15, 0x00700100),
    Sets({RESTRICT_NARROW_TARGET_WRITE_BY_OPCODE, WAIT_AFTER_RENDER_TARGET_READ}, Before(2)),
    DriverBits(15, 0x00000600, Before(2)), DriverBits(15, 0x00020000, Before(4)), DriverBits(15, 0x00000800, From(3)),
    DriverBits(16, 0x00200004), DriverBits(16, 0x01000200, Before(2)),
    DriverBits(17, 0x40000000, Before(2)),
    DriverBits(18, 0x00000800), DriverBits(18, 0x00004000, Before(3)), DriverBits(18, 0x04000000, From(3)),
    DriverBits(21, 0x00000C00),
    DriverBits(23, 0x10000002), DriverBits(23, 0x00000014, Before(2)),
    DriverBits(25, 0x00000800),
    DriverBits(26, 0x00030000),
    DriverBits(27, 0x01000000), DriverBits(27, 0x00080000, Before(2)), DriverBits(27, 0x00800000, Exactly(3)),
    DriverBits(28, 0x00040A00), DriverBits(28, 0x00000004, Before(4)),
    DriverBits(29, 0x00000042), DriverBits(29, 0x00000008, Before(2)),
    DriverBits(30, 0x30000000),
    DriverBits(31, 0x45000000), DriverBits(31, 0x02208018, Before(2)),
    DriverBits(33, 0x007C0880),
    DriverBits(34, 0x04C00000), DriverBits(34, 0x00000200, Before(2)),
    DriverBits(36, 0x02100400),
    Sets({THREAD_SWITCH_ON_UNREAD_FLAG_WRITE, VERTEX_NEEDS_ONE_INPUT}), DriverBits(37, 0x00025200),
    DriverBits(37, 0x10000400, Before(2)), DriverBits(37, 0x00000800, From(3)),
    Sets({UNPACKED_DESTINATION_FOR_WHOLE_SOURCE}), DriverBits(38, 0x90400000), DriverBits(38, 0x6000F030, Before(2)),
    DriverBits(38, 0x00000008, Before(4)),
    Sets({DIVIDE_MODIFIERS_BY_MOVE}), DriverBits(39, 0x00150004, Before(2)),
    DriverBits(40, 0x03400043), DriverBits(40, 0x10038010, Before(2)), DriverBits(40, 0x00800000, Before(7)),
    DriverBits(41, 0x44000400), DriverBits(41, 0x00001100, Before(2)), DriverBits(41, 0x02000200, Before(4)),
    DriverBits(41, 0x01000000, From(3)),
    DriverBits(42, 0x001702C1), DriverBits(42, 0x4F480500, Before(2)), DriverBits(42, 0x0000C000, Before(4)),
    DriverBits(42, 0x00000800, From(3)),
    DriverBits(43, 0x00001000),
};
// clang-format on

/// The adapter flags that these products know.
constexpr uint32_t g_cAdapterFlagMask = 0x001BBFFF;

// The enumerator's value is used as a mask, not as a bit position, so a new flag must have its bit
// already shifted into place. These flags come from the platform; the adapter's extra flags are
// tested through HasExtraFlag instead.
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
    // The ranges from 128 up repeat some of the lower indices: 144 to 159 gives 3, just as 16 to
    // 31 does, and 192 to 207 gives 6, like 64 to 79. An index therefore doesn't lead back to a
    // single range. The ranges must stay disjoint, because the search stops at the first match.
    static constexpr SStepping steppings[] = {{0, 3, 0},   {4, 7, 1},     {8, 15, 2},    {16, 31, 3},   {32, 47, 4},  {48, 55, 5},
                                              {64, 79, 6}, {128, 143, 2}, {144, 159, 3}, {160, 175, 4}, {192, 207, 6}};
    for (const SStepping& stepping : steppings)
    {
        // Both ends belong to the range, so revision 3 is still index 0 and revision 4 is already
        // index 1.
        if (revision >= stepping.first && revision <= stepping.last)
            return stepping.index;
    }
    // Revisions between the ranges, such as 56 to 63 or 80 to 127, come back unchanged. The
    // smallest of them is 56, well above the highest limit of 5 in the ZUL table, so such a part
    // is treated as later than the known steppings: the SteppingsBefore entries drop out and the
    // SteppingsFrom entries apply.
    return revision;
}

// The follow-up needs both an adapter that asks for it and a revision inside the given limit. RIQ
// passes steppings before 8 and ZUL passes steppings before 3; WYN, JOV and product 19 pass
// nothing and use the empty limit, which leaves the adapter's request as the only condition.
void ApplyIndirectReadRule(CWorkaroundWriter& writer, SRevisions revisions = {})
{
    if (writer.Has(WORKAROUND::ADAPTER_NEEDS_INDIRECT_READ_FOLLOW_UP))
        writer.Set(WORKAROUND::INDIRECT_READ_FOLLOW_UP, revisions);
}

// The table covers what follows from the revision alone. The rest of the function adds bits that
// also depend on the adapter's configuration or on the platform's variant, which a constant table
// can't express.
void ApplyRiqRules(CWorkaroundWriter& writer, const PLATFORM_STR& platform)
{
    writer.ApplyAll(g_cRiqRules);
    if (writer.Has(WORKAROUND::ADAPTER_CONFIG_LARGE))
    {
        // This is the top bit of word 14, 0x80000000. No mask for that word in the RIQ table
        // contains it, so on RIQ a large configuration is its only source. The bit in word 21
        // below is in the same position.
        writer.Apply(DriverBits(14, 1u << 31, SteppingsBefore(6)));
        writer.Apply(DriverBits(21, 1u << 28, SteppingsBefore(1)));
    }
    ApplyIndirectReadRule(writer, SteppingsBefore(8));
    // No limit is given here, so the wait on a fence response holds for every RIQ revision when
    // the adapter asks for it, whereas WYN stops it at revision 2.
    if (writer.Has(WORKAROUND::ADAPTER_NEEDS_FENCE_RESPONSE))
        writer.Set(WORKAROUND::FENCE_WAITS_ON_RESPONSE);
    // The two variant tests are independent, so a platform that carries both flags gets both bits.
    if (HasFlag(platform, PLATFORM_FLAG::VARIANT_A))
        writer.Apply(DriverBits(15, 1u << 16, SteppingsBefore(7)));
    if (HasFlag(platform, PLATFORM_FLAG::VARIANT_B))
        writer.Apply(DriverBits(37, 1u << 1));
}

// Unlike RIQ, WYN and product 19, this function doesn't look at the size of the configuration. The
// only such rule that reaches ZUL is the shared one at the end of BuildWorkaroundsLoomCD.
void ApplyZulRules(CWorkaroundWriter& writer, const PLATFORM_STR& platform)
{
    writer.ApplyAll(g_cZulRules);
    ApplyIndirectReadRule(writer, SteppingsBefore(3));
    if (HasFlag(platform, PLATFORM_FLAG::VARIANT_A))
        writer.Apply(DriverBits(35, 1u << 28));
}

// Much of WYN depends on the size of the configuration, and the tests below overlap on purpose:
// one adapter can meet several of them and collects the bits of each. Check the whole function
// before moving a bit from one block to another.
void ApplyWynRules(CWorkaroundWriter& writer, const PLATFORM_STR& platform)
{
    writer.ApplyAll(g_cWynRules);
    if (HasFlag(platform, PLATFORM_FLAG::VARIANT_B))
        writer.Apply(DriverBits(4, 1u << 19));
    if (writer.Has(WORKAROUND::ADAPTER_CONFIG_LARGEST))
        writer.Apply(DriverBits(6, 1u << 2));

    // The value is kept because it is used twice: once to let the adapter into this block and once
    // to choose the limit inside it. ADAPTER_CONFIG_LARGEST isn't among the three entries tested,
    // so on its own it doesn't bring in these two bits.
    const bool isLarge = writer.Has(WORKAROUND::ADAPTER_CONFIG_LARGE);
    if (isLarge || writer.Has(WORKAROUND::ADAPTER_CONFIG_SMALLEST) || writer.Has(WORKAROUND::ADAPTER_CONFIG_MEDIUM))
    {
        // A large configuration needs the two bits only before stepping 10, while the smallest and
        // medium ones get an empty limit and keep them. At revision 10 a medium adapter still has
        // both bits and a large one has neither. If an adapter reports large together with another
        // size, the limit of the large one wins.
        const SRevisions revisions = isLarge ? SteppingsBefore(10) : SRevisions{};
        writer.Apply(DriverBits(15, 1u << 23, revisions));
        writer.Apply(DriverBits(43, 1u << 15, revisions));
    }
    // This asks the writer's own IsLargeConfig, which is a separate test from isLarge above, so
    // don't merge the two blocks. From revision 5 on only the bit in word 15 is left, because the
    // bits in words 18 and 41 end there.
    if (writer.IsLargeConfig())
    {
        writer.Apply(DriverBits(15, 1u << 24));
        writer.Apply(DriverBits(18, 1u << 14, SteppingsBefore(5)));
        writer.Apply(DriverBits(41, 1u << 14, SteppingsBefore(5)));
    }
    ApplyIndirectReadRule(writer);
    // The limit is what sets WYN apart from RIQ: at revisions 0 and 1 an adapter that asks for the
    // fence response gets the wait, and from revision 2 on its request has no effect here.
    if (writer.Has(WORKAROUND::ADAPTER_NEEDS_FENCE_RESPONSE))
        writer.Set(WORKAROUND::FENCE_WAITS_ON_RESPONSE, SteppingsBefore(2));
}

// The large configuration sets the same bits in words 18 and 41 as WYN does, 0x00004000 in each,
// but without the limit at stepping 5. A change to one product's rule therefore doesn't carry over
// to the other by itself.
void ApplyProduct19Rules(CWorkaroundWriter& writer, const PLATFORM_STR& platform)
{
    writer.ApplyAll(g_cProduct19Rules);
    ApplyIndirectReadRule(writer);
    if (writer.IsLargeConfig())
    {
        writer.Apply(DriverBits(18, 1u << 14));
        writer.Apply(DriverBits(41, 1u << 14));
    }
    if (HasFlag(platform, PLATFORM_FLAG::VARIANT_A))
        writer.Apply(DriverBits(36, 1u << 12));
}

// JOV has no rule of its own for configuration size or fence responses. Its variant bit,
// 0x00000002 in word 37, is the one that RIQ also sets for VARIANT_B.
void ApplyJovRules(CWorkaroundWriter& writer, const PLATFORM_STR& platform)
{
    writer.ApplyAll(g_cJovRules);
    ApplyIndirectReadRule(writer);
    if (HasFlag(platform, PLATFORM_FLAG::VARIANT_B))
        writer.Apply(DriverBits(37, 1u << 1));
}

} // namespace

// Runs in three steps: it seeds the result with the adapter's flags, lets one product function
// apply its table and conditions, and then adds the rules that the products share. A new product
// needs a case in the switch and, if its steppings aren't numbered like its revisions, a mapping
// like that of ZUL. The return value says only whether the product family is known here.
bool BuildWorkaroundsLoomCD(const PLATFORM_STR& platform, const _STarnAdapterInfo& adapter, SHardwareWorkarounds& workarounds)
{
    // This replaces whatever the caller had in the structure, so no workaround survives from an
    // earlier call. The mask 0x001BBFFF keeps bits 0 to 20 except 14 and 18, and drops the higher
    // ones. It must come before the product functions, because they ask the writer about ADAPTER_
    // entries that none of the tables sets; with the seed placed later those conditions would
    // fail, and the assignment would also wipe the applied rules.
    workarounds = {{adapter.flags & g_cAdapterFlagMask}};
    const bool isZul = platform.productFamily == PRODUCT_FAMILY::ZUL;
    // The writer gets the raw revision and the stepping index side by side. They differ only for
    // ZUL: revision 144 goes in as revision 144 with index 3, while a WYN part of revision 4 goes
    // in as 4 and 4.
    CWorkaroundWriter writer(workarounds, platform.revision, isZul ? GetZulSteppingIndex(platform.revision) : platform.revision);
    switch (platform.productFamily)
    {
    // NEWEST has no table of its own here. Its revision is measured against the limits of RIQ, so
    // any edit to the RIQ rules changes NEWEST as well.
    case PRODUCT_FAMILY::RIQ:
    case PRODUCT_FAMILY::NEWEST: ApplyRiqRules(writer, platform); break;
    case PRODUCT_FAMILY::ZUL: ApplyZulRules(writer, platform); break;
    case PRODUCT_FAMILY::WYN: ApplyWynRules(writer, platform); break;
    case PRODUCT_FAMILY::RESERVED_19: ApplyProduct19Rules(writer, platform); break;
    case PRODUCT_FAMILY::JOV: ApplyJovRules(writer, platform); break;
    // The shared rules below are skipped as well. The output has already been overwritten with the
    // masked adapter flags by now, so after a false return the caller can't count on its old
    // contents.
    default: return false;
    }

    // Shared by the five rule sets, and the reason it stands after the switch. None of their
    // tables has this bit, 0x02000000 in word 34, so it appears only for a large configuration.
    if (writer.IsLargeConfig())
        writer.Apply(DriverBits(34, 1u << 25));
    // These last two come from the adapter's extra flags, which are separate from the flags word
    // masked at the start. They carry no revision limit and don't depend on the product.
    if (HasExtraFlag(adapter, ADAPTER_EXTRA_FLAG::REPORT_COMPARE_SAMPLED_RESOURCES))
        writer.Set(WORKAROUND::REPORT_COMPARE_SAMPLED_RESOURCES);
    if (HasExtraFlag(adapter, ADAPTER_EXTRA_FLAG::FORBID_REFACTORING_BY_DEFAULT))
        writer.Set(WORKAROUND::FORBID_REFACTORING_BY_DEFAULT);
    return true;
}

} // namespace TARN
