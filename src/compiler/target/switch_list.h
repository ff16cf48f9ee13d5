// The switches that steer the preparation of a shader's IL.
#pragma once

#include <cstdint>

namespace TARN
{

enum class SWITCH : uint32_t
{
    /// Constant-indexed array elements become temporaries.
    SCALARIZE_INDEXED_TEMPORARIES = 0,
    RESERVED_1 = 1,
    /// Loop unrolling, flattening and versioning.
    UNROLL_LOOPS = 2,
    /// Run the IL peephole pass; its rewrites have switches of their own.
    COMBINE_INSTRUCTIONS = 3,
    /// Remove conditionals that enclosing ones decide.
    FOLD_KNOWN_CONDITIONS = 4,
    /// Remove single-label switches and dead cases.
    SIMPLIFY_SWITCHES = 5,
    /// Remove empty if and else blocks.
    REMOVE_EMPTY_CONDITIONALS = 6,
    /// Copied into the program data; lets pixel translators test for an early end after discards.
    PIXEL_EARLY_OUT = 7,
    /// Switches become chains of compares and ifs.
    EXPAND_SWITCHES = 8,
    RESERVED_9 = 9,
    /// Inline subroutine calls.
    INLINE_SUBROUTINES = 10,
    /// Subroutines become local routines with their own label, call and return opcodes.
    CONVERT_SUBROUTINES = 11,
    /// Move constant-buffer rows into constant registers.
    PUSH_CONSTANT_BUFFERS = 12,
    /// Also push constant-buffer rows that raw loads read at immediate offsets.
    PUSH_RAW_CONSTANT_LOADS = 13,
    /// 8- and 16-bit opcodes become base opcodes with precision codes.
    LOWER_PRECISION_VARIANTS = 14,
    /// Indexed temporary arrays may live in registers.
    PROMOTE_INDEXED_TEMPORARIES = 15,
    /// Run known-value propagation and folding.
    PROPAGATE_KNOWN_VALUES = 16,
    /// Known-value propagation replaces sources of known value by immediates.
    SUBSTITUTE_IMMEDIATES = 17,
    /// Lower printf instructions.
    EXPAND_PRINTF = 18,
    /// Lower extension-view commands and pixel phases.
    LOWER_SHADER_EXTENSIONS = 19,
    /// Drop outputs that the next stage does not read.
    REMOVE_UNUSED_OUTPUTS = 20,
    /// Mark resource accesses that follow the ordering marker.
    MARK_ORDERED_ACCESS = 21,
    /// Loads at constant addresses become direct constant-buffer reads.
    RESOLVE_CONSTANT_BUFFER_LOADS = 22,
    /// Multiply and add become multiply-add.
    FUSE_MAD = 23,
    /// If/else of two moves becomes a select.
    IF_ELSE_TO_SELECT = 24,
    /// Select on an immediate becomes a move.
    FOLD_CONSTANT_SELECT = 25,
    /// Merge consecutive single-channel structured loads.
    MERGE_STRUCTURED_LOADS = 26,
    /// Merge consecutive single-channel EXP2 or LOG2 instructions into one.
    MERGE_EXP_LOG_CHANNELS = 27,
    /// Select against zero becomes maximum or minimum.
    SELECT_TO_MIN_MAX = 28,
    /// An if around an always-taken discard becomes one conditional discard.
    FOLD_GUARDED_DISCARD = 29,
    /// If, break, endif becomes a conditional break.
    FORM_CONDITIONAL_BREAK = 30,
    /// Merge a conditional continue with a following break.
    FOLD_CONTINUE_BREAK = 31,
    /// Compare and guarded move become maximum or minimum.
    IF_TO_MIN_MAX = 32,
    /// Mark moves directly before a return or directly after a local routine call.
    MARK_RETURN_MOVES = 33,
    /// A number: limit on the growth of one full unrolling.
    UNROLL_SIZE_LIMIT = 34,
    /// A number: twice this limits the pushed constant registers.
    PUSH_REGISTER_PAIR_LIMIT = 35,
    /// A number: number of body copies in partial unrolling.
    PARTIAL_UNROLL_FACTOR = 36,
    /// Register-indexed resource ranges become trees of conditionals.
    EXPAND_RELATIVE_INDICES = 37,
    /// A number: longest conditional block that is predicated; 0 is off.
    PREDICATION_BLOCK_LIMIT = 38,
};
constexpr uint32_t g_cSwitchCount = 39;

} // namespace TARN
