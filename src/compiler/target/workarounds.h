// The hardware quirks that code generation must respect on one product and stepping.
#pragma once

#include <tarn/platform.h>

#include <cstdint>

namespace TARN
{

constexpr uint32_t WorkaroundBit(uint32_t word, uint32_t bit)
{
    return word * 32 + bit;
}

/// The bits of SHardwareWorkarounds that the compiler acts on. The rule sets set many more, which concern other parts of a
/// driver.
enum class WORKAROUND : uint32_t
{
    /// Adapter flag that chooses between the two LoomA-class families of rule sets.
    ADAPTER_ALTERNATE_RULE_SETS = WorkaroundBit(0, 0),
    /// Tiled pixel-group offsets get bit 6 flipped when bit 9 is set.
    ADAPTER_SWIZZLE_TILED_OFFSETS = WorkaroundBit(0, 1),
    /// Configuration level with the fewest execution units.
    ADAPTER_CONFIG_SMALLEST = WorkaroundBit(0, 5),
    /// Second configuration level.
    ADAPTER_CONFIG_SMALL = WorkaroundBit(0, 6),
    /// Third configuration level.
    ADAPTER_CONFIG_MEDIUM = WorkaroundBit(0, 7),
    /// Fourth configuration level.
    ADAPTER_CONFIG_LARGE = WorkaroundBit(0, 8),
    /// Configuration level with the most execution units.
    ADAPTER_CONFIG_LARGEST = WorkaroundBit(0, 9),
    /// With ADAPTER_CONFIG_SMALLEST on LoomA sets one rule bit that nothing tests.
    ADAPTER_SMALLEST_CONFIG_VARIANT = WorkaroundBit(0, 10),
    /// LoomA: vertex, geometry and pixel thread limits become 30.
    ADAPTER_REDUCED_STAGE_THREADS = WorkaroundBit(0, 14),
    /// LoomD configuration of 18 units with six threads each.
    ADAPTER_SIX_THREAD_CONFIG_MEDIUM = WorkaroundBit(0, 15),
    /// LoomD configuration of 12 units with six threads each.
    ADAPTER_SIX_THREAD_CONFIG_SMALL = WorkaroundBit(0, 16),
    /// LoomD configuration of 24 units with six threads each.
    ADAPTER_SIX_THREAD_CONFIG_LARGE = WorkaroundBit(0, 17),
    /// Adapter flag that makes LoomC-class rule sets set INDIRECT_READ_FOLLOW_UP.
    ADAPTER_NEEDS_INDIRECT_READ_FOLLOW_UP = WorkaroundBit(0, 19),
    /// Adapter flag that makes two LoomC-class rule sets set FENCE_WAITS_ON_RESPONSE.
    ADAPTER_NEEDS_FENCE_RESPONSE = WorkaroundBit(0, 20),

    /// OpenCL: operands of float minimum and maximum pass through an add of zero, which folding keeps.
    MIN_MAX_ADD_ZERO = WorkaroundBit(5, 6),

    /// Scratch size is a multiple of 1024 in place of a power of two.
    SCRATCH_IN_KILOBYTE_STEPS = WorkaroundBit(7, 2),
    /// Clamp the array-slice coordinate before sampling.
    CLAMP_ARRAY_INDEX = WorkaroundBit(7, 29),

    /// Pad the optional and constant payload registers to an even count.
    EVEN_PUSHED_REGISTER_COUNT = WorkaroundBit(8, 6),
    /// Expand power into logarithm, multiply and exponential, and never fuse them back.
    EXPAND_POWER = WorkaroundBit(8, 11),
    /// SIMD sampler messages ask for all four channels whatever the write mask.
    FULL_SAMPLER_CHANNEL_MASK = WorkaroundBit(8, 21),
    /// Typed writes and atomics are sent once per lane.
    TYPED_WRITE_PER_LANE = WorkaroundBit(8, 25),
    /// Typed atomic result goes through a temporary.
    TYPED_ATOMIC_RESULT_VIA_TEMP = WorkaroundBit(8, 26),
    /// Memory messages run as 8-lane halves; reads and atomics shift the header mask in odd channel groups.
    SPLIT_SIMD16_MEMORY_MESSAGES = WorkaroundBit(8, 28),
    /// Drop immediate texel offsets on the vec4 path.
    DROP_VEC4_TEXEL_OFFSETS = WorkaroundBit(8, 31),

    /// Compute kernels rescale their per-thread scratch offset to a power-of-two stride; raises COMPUTE_SCRATCH_POOL_BYTES.
    RESCALE_COMPUTE_SCRATCH_OFFSET = WorkaroundBit(9, 3),
    /// The vec4 two-channel dot product becomes a three-channel one with a zeroed channel.
    DOT2_AS_DOT3 = WorkaroundBit(9, 4),
    /// Correct the fraction of a source with the absolute modifier.
    FRACTION_ABSOLUTE_FIXUP = WorkaroundBit(9, 5),
    /// Correct a fraction that comes out as one.
    FRACTION_RESULT_ONE_FIXUP = WorkaroundBit(9, 6),
    /// Texel offsets of gathers and level-zero compare samples are added to the coordinates.
    TEXEL_OFFSETS_INTO_COORDINATES = WorkaroundBit(9, 10),
    /// Local thread ids arrive as 16-bit values that the prologue unpacks; smaller group register pool.
    PACKED_LOCAL_IDS = WorkaroundBit(9, 11),
    /// Direct3D pixel prologue repairs centroid coordinates from the per-pixel ones, which the payload then carries.
    CENTROID_UNLIT_PIXEL_FIXUP = WorkaroundBit(9, 14),
    /// Kernels with subroutines get a dummy CALL where the main program ends.
    DUMMY_CALL_AT_THREAD_END = WorkaroundBit(9, 16),
    /// Vec4 gradient samples zero the unused derivative registers.
    PAD_SAMPLE_DERIVATIVES = WorkaroundBit(9, 20),
    /// OpenGL with several render targets: an extra payload register holds a lower bound for source-0 alpha.
    CLAMP_SOURCE_ALPHA = WorkaroundBit(9, 21),
    /// OpenGL geometry: rotate the input vertices of odd triangles, with or without adjacency; forces the primitive id.
    ROTATE_TRIANGLE_VERTICES = WorkaroundBit(9, 26),
    /// OpenGL geometry: rotate the input vertices of odd triangles with adjacency only; forces the primitive id.
    ROTATE_ADJACENCY_TRIANGLE_VERTICES = WorkaroundBit(9, 27),
    /// OpenGL vertex prologue converts inputs by codes in an extra payload block, when the key asks.
    CONVERT_VERTEX_INPUTS = WorkaroundBit(9, 30),
    /// 16-lane compares are emitted as two 8-lane halves.
    SPLIT_SIMD16_COMPARE = WorkaroundBit(9, 31),

    /// Gives the option EXPAND_UNIFORM_ATOMICS its default; otherwise that option is left unchanged.
    EXPAND_UNIFORM_ATOMICS = WorkaroundBit(10, 2),
    /// Vec4 relative constant-buffer reads at width 8 go through the sampler.
    CONSTANT_READ_VIA_SAMPLER = WorkaroundBit(10, 4),
    /// Allow the third read-coalescing run at widths 8 and 16.
    COALESCE_INDIRECT_READS = WorkaroundBit(10, 5),
    /// Three-source operations are emitted as 8-lane halves.
    SPLIT_SIMD16_THREE_SOURCE = WorkaroundBit(10, 8),
    /// Patch lists above four vertices use the large-input layout.
    GEOMETRY_PULL_LARGE_PATCHES = WorkaroundBit(10, 9),
    /// Triangles with adjacency force geometry dispatch mode 0.
    GEOMETRY_ADJACENCY_HALF_DISPATCH = WorkaroundBit(10, 10),
    /// BITFIELD_MASK runs in 8-lane pieces.
    SPLIT_BITFIELD_MASK = WorkaroundBit(10, 11),
    /// 16-lane instructions that use the accumulator are split.
    SPLIT_SIMD16_ACCUMULATOR = WorkaroundBit(10, 13),
    /// LoomC: clears the capability HAS_FLAG_SAVE_REGISTER.
    NO_FLAG_SAVE_REGISTER = WorkaroundBit(10, 26),
    /// Compute kernels with shared memory copy a header word into the state register and keep the header alive.
    SHARED_MEMORY_STATE_COPY = WorkaroundBit(10, 30),
    /// Direct3D 10 and later shaders forbid float refactoring unless their global flags allow it.
    FORBID_REFACTORING_BY_DEFAULT = WorkaroundBit(10, 31),

    /// A comparison sample with derivatives becomes one at a computed level of detail.
    SAMPLE_GRAD_CMP_AS_LOD = WorkaroundBit(11, 0),
    /// Compares, chiefly those into the null register, get the thread-switch control.
    THREAD_SWITCH_ON_COMPARE = WorkaroundBit(11, 2),
    /// Compares write a general register instead of the null register; also relaxes move forwarding into them.
    COMPARE_NEEDS_DESTINATION = WorkaroundBit(11, 3),
    /// Every control-point phase counts as short; inputs are pulled when there are several instances.
    SHORT_HULL_CONTROL_POINT_PHASE = WorkaroundBit(11, 8),
    /// Raise quad inside factors of 1.0 to 2.0.
    ADJUST_INSIDE_TESS_FACTORS = WorkaroundBit(11, 9),
    /// Test rounded factors and flag the patch header.
    CHECK_TESS_FACTORS = WorkaroundBit(11, 10),
    /// Vec4 labels are followed by a NOP; a geometry program's last block starting with one stays unscheduled.
    NOP_AFTER_LABEL = WorkaroundBit(11, 15),
    /// Vec4 float-to-half uses the strided two-source form.
    VEC4_F32_TO_F16_BY_REGION = WorkaroundBit(11, 20),
    /// A negated or absolute source 1 of an integer multiply is copied first.
    COPY_MODIFIED_MULTIPLY_SOURCE = WorkaroundBit(11, 21),
    /// Swizzled sources of a vec4 integer multiply are copied first.
    COPY_SWIZZLED_MULTIPLY_SOURCE = WorkaroundBit(11, 22),
    /// Geometry constants are pushed only when the input payload leaves room.
    LIMIT_GEOMETRY_INPUT_PAYLOAD = WorkaroundBit(11, 23),
    /// Calls get the thread-switch control, or are followed by a thread-switch move.
    THREAD_SWITCH_ON_CALL = WorkaroundBit(11, 24),
    /// Emission ends scheduling blocks around calls and subroutine entries.
    ISOLATE_CALLS_IN_OWN_BLOCK = WorkaroundBit(11, 25),
    /// A NOP separates flow control from a following indirectly addressed instruction.
    NOP_BETWEEN_BRANCH_AND_INDIRECT = WorkaroundBit(11, 27),

    /// 32-bit stateless accesses get a leading header source.
    STATELESS_NEEDS_HEADER = WorkaroundBit(12, 6),
    /// Rebuild 32-bit stateless accesses with 64-bit addresses.
    WIDEN_STATELESS_ADDRESSES = WorkaroundBit(12, 7),
    /// Turns the option FORCE_UNIFORM_ATOMIC_EXPANSION on by default, except for Direct3D 12.
    FORCE_UNIFORM_ATOMIC_EXPANSION = WorkaroundBit(12, 13),
    /// No refinement sequences for 64-bit floats: square root is expanded in the IL, divide the LoomA way.
    EXPAND_DIV_SQRT_F64 = WorkaroundBit(12, 19),
    /// Minimum, maximum and select with source modifiers keep whole-width operands.
    NO_NARROW_SELECT_WITH_MODIFIERS = WorkaroundBit(12, 20),
    /// Render-target writes take 16-bit operand views only when the definitions of their sources are float.
    RESTRICT_NARROW_TARGET_WRITE_BY_TYPE = WorkaroundBit(12, 21),
    /// Split a 16-lane instruction whose full-width destination has a narrow source.
    SPLIT_SIMD16_MIXED_WIDTH = WorkaroundBit(12, 22),
    /// Forbids the two-variant domain driver and forces domain dispatch mode 1.
    DOMAIN_SINGLE_VARIANT_ONLY = WorkaroundBit(12, 23),
    /// A 64-bit immediate is written as two 32-bit moves.
    SPLIT_IMM64_MOVE = WorkaroundBit(12, 25),
    /// Second bit with the effect of SPLIT_IMM64_MOVE; either suffices.
    SPLIT_IMM64_MOVE_ALT = WorkaroundBit(12, 26),
    /// An end-of-thread send does not mark earlier sends' payload for reuse.
    NO_PAYLOAD_REUSE_AT_END_OF_THREAD = WorkaroundBit(12, 27),
    /// SIMD16 instructions may not take a narrow destination view.
    NO_SIMD16_NARROW_DESTINATION = WorkaroundBit(12, 28),

    /// Wide samples with a 16-bit result are not forwarded to the render-target write; may force a fresh optimizer.
    NO_SIMD16_NARROW_SAMPLE_FORWARDING = WorkaroundBit(13, 3),
    /// Wide samples with a full-width result are not forwarded to the render-target write; may force a fresh optimizer.
    NO_SIMD16_FULL_SAMPLE_FORWARDING = WorkaroundBit(13, 4),
    /// An immediate second source keeps the whole-width view.
    WHOLE_IMMEDIATE_SECOND_SOURCE = WorkaroundBit(13, 6),
    /// SELECT_BY_ZERO_COMPARE is neither formed nor emitted.
    NO_SELECT_BY_ZERO_COMPARE = WorkaroundBit(13, 7),
    /// Sets a flag of the domain output record when the first-choice driver produced the code.
    REPORT_SIMD_DOMAIN_DISPATCH = WorkaroundBit(13, 8),
    /// A geometry thread with cut bits and no vertices writes one vertex.
    EMIT_VERTEX_FOR_EMPTY_THREAD = WorkaroundBit(13, 11),
    /// Direct3D: centroid coordinates are computed from the coverage mask, with an extra payload register and constant region.
    CENTROID_FROM_COVERAGE = WorkaroundBit(13, 17),
    /// Cross-thread constants precede the local ids in the compute payload; no local id is forced.
    COMPUTE_CONSTANTS_FIRST = WorkaroundBit(13, 18),
    /// Cross-thread constants come first when the payload exceeds 4032 bytes; no local id is forced.
    COMPUTE_CONSTANTS_FIRST_WHEN_LARGE = WorkaroundBit(13, 19),
    /// Second bit that puts the cross-thread constants first; a local id is still forced.
    COMPUTE_CONSTANTS_FIRST_ALT = WorkaroundBit(13, 20),
    /// Turns constant-buffer pushing off for geometry and hull shaders.
    NO_PUSH_CONSTANTS_GEOMETRY_HULL = WorkaroundBit(13, 23),
    /// No channel-disable bits in the sampler header; the response keeps its full length.
    NO_SAMPLER_CHANNEL_DISABLE = WorkaroundBit(13, 24),
    /// Report the resources used only by gathers that select channel y.
    REPORT_GREEN_GATHER_RESOURCES = WorkaroundBit(13, 25),
    /// Run the post-pass that puts a NOP between certain MATH functions and a multi-register write.
    NOP_AFTER_SLOW_MATH = WorkaroundBit(13, 29),

    /// The minimum geometry thread count becomes 8.
    RAISE_GEOMETRY_MIN_THREADS = WorkaroundBit(15, 3),
    /// Render-target writes with one opcode attribute take no 16-bit operand views.
    RESTRICT_NARROW_TARGET_WRITE_BY_OPCODE = WorkaroundBit(15, 5),
    /// A dummy add and a notification-register move follow a render-target read; the three are scheduled as one.
    WAIT_AFTER_RENDER_TARGET_READ = WorkaroundBit(15, 6),
    /// Report the resources that comparison samples and comparison gathers use.
    REPORT_COMPARE_SAMPLED_RESOURCES = WorkaroundBit(15, 13),

    /// The constant reads with offsets go through the alternate data port.
    OFFSET_CONSTANT_READS_ALTERNATE_PORT = WorkaroundBit(20, 21),
    /// Direct and offset constant reads go through the alternate data port.
    CONSTANT_READS_ALTERNATE_PORT = WorkaroundBit(20, 22),

    /// The system routine writes an extra save area of 256 KB.
    SYSTEM_ROUTINE_EXTRA_SAVE_AREA = WorkaroundBit(21, 9),

    /// Sample count 2 is reported as 4.
    SAMPLE_COUNT_TWO_AS_FOUR = WorkaroundBit(23, 19),
    /// Sample pattern codes are one higher.
    SAMPLE_PATTERN_CODE_PLUS_ONE = WorkaroundBit(23, 20),

    /// Correct the sample count of an unbound resource.
    SAMPLE_COUNT_ZERO_FIXUP = WorkaroundBit(25, 19),

    /// A declared primitive ID forces geometry dispatch mode 0.
    GEOMETRY_PRIMITIVE_ID_HALF_DISPATCH = WorkaroundBit(26, 23),
    /// Groups of several threads record the barrier register and keep it alive to the thread end.
    COMPUTE_KEEP_BARRIER_REGISTER = WorkaroundBit(26, 24),
    /// Vertex and domain epilogues add a use of the payload header.
    KEEP_HEADER_ALIVE_AT_END = WorkaroundBit(26, 25),

    /// Pixel post-pass: unread flag or address writes before the thread end get the thread-switch control.
    THREAD_SWITCH_ON_UNREAD_FLAG_WRITE = WorkaroundBit(37, 6),
    /// An all-zero vertex input mask gets its first channel set.
    VERTEX_NEEDS_ONE_INPUT = WorkaroundBit(37, 20),

    /// All operands of log2 take the same view width.
    UNIFORM_WIDTH_LOG2 = WorkaroundBit(38, 8),
    /// All operands of power take the same view width.
    UNIFORM_WIDTH_POWER = WorkaroundBit(38, 9),
    /// All operands of divide take the same view width.
    UNIFORM_WIDTH_DIVIDE = WorkaroundBit(38, 10),
    /// A narrow destination is not packed when a source is whole-width.
    UNPACKED_DESTINATION_FOR_WHOLE_SOURCE = WorkaroundBit(38, 11),
    /// 32-bit multiplies always use the accumulator sequence, even for the low half alone, and are never narrowed.
    NO_NARROW_I32_MULTIPLY = WorkaroundBit(38, 19),
    /// A fence keeps a response destination and is waited for through a second message.
    FENCE_WAITS_ON_RESPONSE = WorkaroundBit(38, 20),
    /// Register-indexed reads are followed by a SPECIAL_MOVE; compute sampler messages always carry a header.
    INDIRECT_READ_FOLLOW_UP = WorkaroundBit(38, 23),

    /// Integer divide takes no source modifiers; a move applies them first.
    DIVIDE_MODIFIERS_BY_MOVE = WorkaroundBit(39, 5),

    /// Loops six deep with long inner bodies are not unrolled.
    NO_UNROLL_OF_DEEP_LOOPS = WorkaroundBit(43, 3),
};

struct SHardwareWorkarounds
{
    static constexpr uint32_t g_cWordCount = 44;

    constexpr bool Has(WORKAROUND workaround) const
    {
        const auto position = static_cast<uint32_t>(workaround);
        return (words[position / 32] >> (position % 32)) & 1;
    }

    constexpr void Set(WORKAROUND workaround, bool isOn = true)
    {
        const auto position = static_cast<uint32_t>(workaround);
        const uint32_t bit = 1u << (position % 32);
        words[position / 32] = isOn ? words[position / 32] | bit : words[position / 32] & ~bit;
    }

    /// The adapter flags, then the rule words.
    uint32_t words[g_cWordCount] = {};
};

/// Each fills the record from the rule set of the platform's product; false when the generations in its name have no such
/// product.
[[nodiscard]] bool BuildWorkaroundsLoomAB(const PLATFORM_STR& platform, const _STarnAdapterInfo& adapter,
                                          SHardwareWorkarounds& workarounds);
[[nodiscard]] bool BuildWorkaroundsLoomCD(const PLATFORM_STR& platform, const _STarnAdapterInfo& adapter,
                                          SHardwareWorkarounds& workarounds);

} // namespace TARN
