// The options that steer the optimizer and the code generators.
#pragma once

#include <cstdint>

namespace TARN
{

enum class OPTION : uint32_t
{
    /// Value numbering: replace a recomputation by an earlier equal result.
    ELIMINATE_REDUNDANCY = 0,
    /// First run of constant read coalescing.
    COALESCE_CONSTANT_READS_EARLY = 1,
    /// Second run of constant read coalescing, for the second class of reads.
    COALESCE_CONSTANT_READS_LATE = 2,
    /// Third run of read coalescing, for reads with per-channel offsets.
    COALESCE_INDIRECT_READS = 3,
    /// Run move and copy propagation.
    PROPAGATE_COPIES = 4,
    /// Copy propagation also through moves of register pairs.
    PROPAGATE_PAIR_MOVES = 5,
    /// Move sampler messages earlier while the register budget allows.
    HOIST_SAMPLER_MESSAGES = 6,
    /// Cluster the splits of sampler responses.
    CLUSTER_SAMPLER_SPLITS = 7,
    /// Sink plane evaluations towards their uses.
    SINK_INTERPOLATION = 8,
    /// Form and mark groups of consecutive send messages.
    GROUP_SENDS = 9,
    /// The general register allocator coalesces copies.
    COALESCE_COPIES = 10,
    /// The single-block allocator joins the registers of plain copies.
    COALESCE_MOVES = 11,
    /// The single-block allocator joins the registers of raw moves.
    COALESCE_RAW_MOVES = 12,
    /// The single-block allocator joins a split's source and destinations.
    COALESCE_SPLITS = 13,
    /// The single-block allocator joins a combine's sources and destination.
    COALESCE_COMBINES = 14,
    /// The single-block allocator does not track coalesced message destinations.
    COALESCE_WITHOUT_TRACKING = 15,
    /// The single-block allocator may try destination elements in rotated order.
    COALESCE_ROTATED_ELEMENTS = 16,
    /// Merge memory reads at constant offsets into wider reads.
    MERGE_CONSTANT_OFFSET_READS = 17,
    /// Run the native block scheduler; branch resolution clears it when it inserts a NOP.
    SCHEDULE_NATIVE_BLOCKS = 18,
    /// Narrow 64-bit integer operations to 32 bits where the high half is known or unused.
    NARROW_I64_OPERATIONS = 19,
    /// Narrow integer operations whose values fit a byte.
    NARROW_TO_BYTES = 20,
    /// Known-zero-half step of integer narrowing.
    NARROW_ZERO_HIGH_HALF = 21,
    /// Narrow 64-bit values of which only one half is used.
    NARROW_BY_HALF_USE = 22,
    /// Split 64-bit operations into operations on two 32-bit registers.
    SPLIT_REGISTER_PAIRS = 23,
    /// Fold joins and splits of 64-bit register pairs.
    FUSE_PAIR_JOINS = 24,
    /// Fold byte and word extraction into operand views.
    FOLD_NARROW_VIEWS = 25,
    /// Run constant propagation and folding.
    PROPAGATE_CONSTANTS = 26,
    /// Loop-invariant code motion.
    HOIST_LOOP_INVARIANTS = 27,
    RESERVED_28 = 28,
    /// Choose the compute thread layout from the access census.
    CHOOSE_THREAD_LAYOUT = 29,
    /// Compute values equal in all lanes at reduced width.
    SCALARIZE_UNIFORM_VALUES = 30,
    /// Divergence analysis also classifies uniform values under divergent control.
    CLASSIFY_DIVERGENT_UNIFORMS = 31,
    /// Gather up to four vec4 loads into one message.
    GATHER_VEC4_LOADS = 32,
    /// Register search resumes after the last register given; the pressure-driven allocator only at moderate demand.
    ROTATE_REGISTER_SEARCH = 33,
    /// Run the peephole pass; each rewrite also has its own option.
    RUN_PEEPHOLE = 34,
    /// Allow the peephole rewrites reserved for short pixel shaders.
    REWRITE_SMALL_PIXEL_SHADERS = 35,
    /// Choose preferred register banks before assignment.
    PREASSIGN_REGISTER_BANKS = 36,
    RESERVED_37 = 37,
    /// EXPAND_UNIFORM_ATOMICS applies even when the translator keeps the message layout.
    FORCE_UNIFORM_ATOMIC_EXPANSION = 38,
    /// Expand atomics with a uniform address into one single-channel atomic.
    EXPAND_UNIFORM_ATOMICS = 39,
    /// Chain float adds and multiplies through the accumulator.
    CHAIN_ACCUMULATOR = 40,
    /// Split SIMD16 ALU instructions into halves next to SIMD8 users.
    HALVE_WIDE_ALU = 41,
    /// Mark dword-aligned compute loads and stores.
    MARK_ALIGNED_ACCESSES = 42,
    /// Turn loads at a uniform address into block reads.
    UNIFORM_LOADS_AS_BLOCK_READS = 43,
    /// Rewrite chains of partial vec4 writes.
    CHAIN_PARTIAL_WRITES = 44,
    /// Merge neighbouring compute memory reads.
    MERGE_READS = 45,
    /// Rebuild strided read groups as row reads.
    MERGE_STRIDED_READS = 46,
    /// Merge reads again after uniform values are found.
    MERGE_UNIFORM_READS = 47,
    /// Merge neighbouring compute memory writes.
    MERGE_WRITES = 48,
    /// The final allocation attempt splits live ranges before it spills.
    SPLIT_BEFORE_SPILLING = 49,
    /// Report which passes raised register demand so the driver can retry without them.
    REPORT_PRESSURE_PASSES = 50,
    /// Sink instructions down the dominator tree towards their uses.
    SINK_INSTRUCTIONS = 51,
    /// Fold typed moves and their modifiers into producers and users.
    FOLD_MOVES = 52,
    /// Fold compares into their producers as condition modifiers.
    FOLD_COMPARES = 53,
    /// Move immediates into constant registers.
    POOL_IMMEDIATES = 54,
    /// Immediate pooling also takes immediates of ordinary operands.
    POOL_OPERAND_IMMEDIATES = 55,
    /// Simplify carry operations whose result nobody consumes.
    FOLD_UNUSED_CARRY = 56,
    /// Strip the region of a branch known not to be taken.
    REMOVE_FALSE_BRANCH_REGIONS = 57,
    /// Recompute cheap values instead of spilling them.
    REMATERIALIZE_VALUES = 58,
    /// List scheduling under a register headroom before allocation.
    SCHEDULE_FOR_PRESSURE = 59,
    /// Trim unused channels of results and message responses.
    REMOVE_DEAD_CHANNELS = 60,
    /// Remove code behind branches decided at compile time.
    REMOVE_UNREACHABLE_CODE = 61,
    /// Native post-pass that marks sends whose payload a later send reads again.
    MARK_SEND_PAYLOAD_REUSE = 62,
    /// Only the input channels that the code reads are placed in the payload and reported.
    PACK_INPUT_CHANNELS = 63,
    /// Input registers that are never read leave the payload and the declared masks.
    REMOVE_UNUSED_INPUTS = 64,
    /// Relocate per-thread private memory accesses into registers.
    PROMOTE_PRIVATE_MEMORY = 65,
    /// Allow the pressure-driven register allocator.
    USE_PRESSURE_ALLOCATOR = 66,
    /// Use the pressure-driven allocator only for one-block programs.
    PRESSURE_ALLOCATOR_SINGLE_BLOCK_ONLY = 67,
    /// Use the pressure-driven allocator only at SIMD8.
    PRESSURE_ALLOCATOR_SIMD8_ONLY = 68,
    /// After allocation, remove fall-through jumps and joins that no jump lands on.
    CLEAN_UP_JUMPS = 69,
    /// Second option that enables the whole of CLEAN_UP_JUMPS; either suffices.
    CLEAN_UP_JUMPS_ALT = 70,
    /// Later compute translators hand address-space instructions to the LoomA bodies.
    USE_BASE_ADDRESS_LOWERING = 71,
    /// Turn a returning atomic with unread result into the non-returning form.
    DROP_UNUSED_ATOMIC_RESULT = 72,
    /// Pair two SIMD8 per-channel-offset reads into one.
    PAIR_NARROW_READS = 73,
    /// Operand view pass repacks the pixel payload.
    REPACK_PIXEL_PAYLOAD = 74,
    /// Mark every block of a long compute program that is over three quarters 64-bit integer.
    MARK_MOSTLY_I64_PROGRAMS = 75,
    /// SIMD32 judged unprofitable when loops are heavy.
    REJECT_WIDE_FOR_HEAVY_LOOPS = 76,
    /// SIMD32 judged unprofitable with many sampler messages.
    REJECT_WIDE_FOR_MANY_SAMPLERS = 77,
    /// SIMD32 judged unprofitable when demand exceeds 75 percent of the budget.
    REJECT_WIDE_FOR_HIGH_DEMAND = 78,
    /// SIMD32 judged unprofitable for dense blocks.
    REJECT_WIDE_FOR_DENSE_BLOCKS = 79,
    /// Float rewrites may ignore the sign of zero; bit 0 of the option mask.
    IGNORE_SIGNED_ZEROS = 80,
    /// Float rewrites may assume no infinity or NaN; bit 1 of the option mask.
    ASSUME_FINITE_MATH = 81,
    /// Float rewrites may reassociate and change rounding; bit 2 of the option mask.
    ALLOW_UNSAFE_MATH = 82,
    /// Allocators record each definition's type code; also records which subroutine blocks interfere.
    TRACK_REGISTER_TYPE_HISTORY = 83,
    /// Mark dword-aligned compute loads.
    MARK_ALIGNED_LOADS = 84,
    /// Mark dword-aligned compute stores.
    MARK_ALIGNED_STORES = 85,
    /// Loop over lanes for non-constant resource indices; also opens target lowering and read combining.
    LOWER_DYNAMIC_RESOURCE_INDEX = 86,
    /// Build the control tree of the flow graph.
    RUN_STRUCTURAL_ANALYSIS = 87,
    /// A number: how per-channel-offset constant reads are combined; 0 is off.
    READ_COMBINING_MODE = 88,
    /// A number: threshold of immediate pooling.
    IMMEDIATE_POOL_THRESHOLD = 89,
    /// A number: greatest cost allowed for expanding a constant power.
    POWER_EXPANSION_MAX_COST = 90,
    /// A number: cost of a square root in power expansion.
    POWER_EXPANSION_SQRT_COST = 91,
    /// A number: cost of a reciprocal in power expansion.
    POWER_EXPANSION_RCP_COST = 92,
    /// Emit a divide as reciprocal and multiply.
    DIVIDE_BY_RECIPROCAL = 93,
    /// Merge vec4 instructions and pack scalar channel operations.
    PACK_VEC4_CHANNELS = 94,
    /// Exp2 of a product with log2 becomes a power.
    FUSE_EXP_LOG_TO_POWER = 95,
    /// Send a sample result straight to the render-target write.
    FORWARD_SAMPLE_TO_TARGET = 96,
    /// Compare simplification.
    SIMPLIFY_COMPARES = 97,
    /// Branches and selects reuse an existing condition flag.
    REUSE_CONDITION_FLAGS = 98,
    /// Reassociate parallel add or multiply chains to share terms.
    REASSOCIATE_PARALLEL_CHAINS = 99,
    /// Factor a common multiplier out of a multiply-add chain.
    FACTOR_MAD_CHAINS = 100,
    /// Reciprocal of a square root becomes reciprocal square root.
    FOLD_RECIPROCAL_OF_ROOT = 101,
    /// Multiply by a reciprocal becomes a divide.
    MULTIPLY_BY_RECIPROCAL_TO_DIVIDE = 102,
    /// Select simplification.
    SIMPLIFY_SELECTS = 103,
    /// Fold chains of minimum and maximum with constants.
    FOLD_MIN_MAX_CHAINS = 104,
    /// Cancel a multiply against a divide by the same value.
    CANCEL_MULTIPLY_DIVIDE = 105,
    /// Fuse a dot product with a following add.
    FUSE_DOT_AND_ADD = 106,
    /// Shorten dot products with channels known to be zero.
    DROP_ZERO_DOT_CHANNELS = 107,
    RESERVED_108 = 108,
    /// Allow fusing multiply and add; bit 3 of the option mask.
    FUSE_MAD = 109,
    /// Compose two bit-field extracts into one.
    COMPOSE_BIT_FIELD_EXTRACTS = 110,
    /// Recognise linear interpolation in multiply-adds.
    FUSE_MAD_TO_LERP = 111,
    /// Simplify linear interpolations with special operands.
    SIMPLIFY_LERP = 112,
    /// Rewrite a linear interpolation with an end point of one.
    SIMPLIFY_LERP_OF_ONE = 113,
    /// A logical shift right of a bit-field insert becomes a mask.
    SHIFTED_INSERT_TO_MASK = 114,
    /// Opposite shifts by the same amount become a mask.
    SHIFT_PAIR_TO_MASK = 115,
    /// Distribute a left shift over an add of a constant.
    DISTRIBUTE_SHIFT_OVER_ADD = 116,
    /// Fold chains of integer adds of constants.
    FOLD_ADD_CONSTANT_CHAINS = 117,
    /// Drop a mask that the shift applies itself.
    REMOVE_SHIFT_AMOUNT_MASK = 118,
    /// Fold joins of 64-bit halves, in the pair-join pass and the peephole.
    FOLD_PAIR_JOINS = 119,
    /// Do a 64-bit operation on the low halves only.
    NARROW_PAIR_OPERATIONS = 120,
    /// Propagate the source of a lane read into its users, else make it a broadcast.
    PROPAGATE_LANE_READS = 121,
    /// Select on a compare with zero becomes one compare-select.
    FUSE_ZERO_COMPARE_SELECT = 122,
    /// Resolve a broadcast of one channel of a packed move.
    FOLD_BROADCAST_OF_PACKED_MOVE = 123,
    /// Three-component dot product plus fourth channel becomes a homogeneous dot.
    FUSE_HOMOGENEOUS_DOT = 124,
    /// Simplify packing of sub-elements.
    SIMPLIFY_CHANNEL_COMBINES = 125,
    /// x minus its fraction becomes floor.
    SUBTRACT_FRACTION_TO_FLOOR = 126,
    RESERVED_127 = 127,
    /// Expand a power with constant exponent into multiplies and roots.
    EXPAND_CONSTANT_POWER = 128,
    /// x plus a multiple of x becomes one multiply.
    FOLD_ADD_OF_SCALED_SELF = 129,
    /// Regroup products around a shared factor.
    REGROUP_SHARED_FACTOR = 130,
    /// Pack moves of half-precision immediates into one move.
    PACK_F16_IMMEDIATES = 131,
    /// Turn moves and truncations into raw moves.
    CONVERT_TO_RAW_MOVES = 132,
    /// Fold a sub-register move into its producer.
    FOLD_SUBREGISTER_MOVES = 133,
    /// Give types to moves of split read results.
    TYPE_SPLIT_READ_MOVES = 134,
    /// Add, add one, shift right becomes a rounding average.
    FUSE_ROUNDING_AVERAGE = 135,
    /// Drop the middle of two chained conversions.
    SKIP_INTERMEDIATE_CONVERSION = 136,
    /// Drop a move into a sub-register and back.
    COLLAPSE_SUBREGISTER_ROUND_TRIP = 137,
    /// Users read the halves of a combine directly.
    FORWARD_HALF_COMBINES = 138,
    /// Fold a saturating conversion into its producer.
    NARROW_SATURATING_PRODUCER = 139,
    /// Users read the byte source of a widening conversion directly.
    FORWARD_BYTE_CONVERSION_SOURCE = 140,
    /// Users read a 16-bit source through its producer.
    FORWARD_HALF_SOURCE = 141,
    /// Compute integer results at the width that their users need.
    NARROW_INTEGER_RESULTS = 142,
};
constexpr uint32_t g_cOptionCount = 143;

} // namespace TARN
