// The operations of the IR. Each belongs to one kind (ir/kind.h), which gives it operands and lowers it; what is known of each
// is its row of the opcode table (ir/opcode_table.h).
#pragma once

#include <cstdint>

namespace TARN
{

// clang-format off
enum class IR_OPCODE : uint32_t
{
    // LABEL
    LABEL = 0, ///< branch target; source 0 is its id

    // NOP
    NOP = 1, ///< one native no-operation

    // DATA_MOVEMENT
    LOAD_CONSTANT_UNIFORM = 2, ///< constant read of the same immediate offset in every lane
    LOAD_CONSTANT_PER_LANE = 3, ///< constant read at per-lane offsets plus an immediate
    LOAD_CONSTANT_DUAL = 4, ///< two-offset constant read of one register at immediate offsets
    LOAD_CONSTANT_DUAL_INDEXED = 5, ///< two-offset constant read, offsets from a swizzled register
    LOAD_CONSTANT_BLOCK = 6, ///< constant block read of one to four registers at an immediate offset
    LOAD_CONSTANT_BLOCK_UNCLAMPED = 7, ///< as LOAD_CONSTANT_BLOCK, but a run-time binding index is not clamped
    LOAD_CONSTANT_BLOCK_INDEXED = 8, ///< constant block read of one register at a register offset
    LOAD_STATELESS_PER_LANE = 9, ///< read of indexable-array memory at per-lane offsets, no binding table
    LOAD_STATELESS_DUAL = 10, ///< two-offset read at immediate offsets, no binding table
    LOAD_STATELESS_DUAL_INDEXED = 11, ///< two-offset read at register offsets, no binding table
    STORE_STATELESS_PER_LANE = 12, ///< write of indexable-array memory at per-lane offsets, no binding table
    STORE_STATELESS_DUAL = 13, ///< two-offset write of one register at immediate offsets, no binding table
    STORE_STATELESS_DUAL_INDEXED = 14, ///< two-offset write of one register at register offsets, no binding table
    STORE_STATELESS_BLOCK = 15, ///< block write at an immediate offset, no binding table
    STORE_STATELESS_BLOCK_INDEXED = 16, ///< block write at a register offset, no binding table
    COPY = 17, ///< register copy; coalescable, emits nothing when the registers coincide
    COPY_FLAG = 18, ///< copy one flag register to another
    COPY_FLAG_VIA_REGISTER = 19, ///< per-lane flag copy through a general register
    FLAG_TO_LANES = 20, ///< spread a flag over a register, 0 or 1 per lane
    FLAG_TO_WORD = 21, ///< store a flag register's bits in a general register
    FLAG_AND_IMM_TO_WORD = 22, ///< a flag's bits masked with an immediate, into a register
    LANES_TO_FLAG = 23, ///< set a flag where the lane's value is non-zero
    WORD_TO_FLAG = 24, ///< load a flag from a 16-bit register element
    MASK_TO_FLAG = 25, ///< load a flag from a mask register or its complement
    AND_WORDS_TO_FLAG = 26, ///< bitwise and of two 16-bit elements into a flag
    LANE_ID = 27, ///< each lane receives its lane number
    BROADCAST_ALT = 28, ///< second form of BROADCAST, lowered identically
    BROADCAST = 29, ///< typed move of one register element to all lanes
    BROADCAST_QUAD = 30, ///< repeat four elements over eight lanes
    READ_INPUT_INDEXED = 31, ///< indirect register read through a per-lane address table
    BUILD_ADDRESS_TABLE = 32, ///< table of the sources' register byte addresses, for READ_INPUT_INDEXED
    EXTRACT_BYTE0 = 33, ///< byte 0 of every 32-bit lane
    EXTRACT_BYTE1 = 34, ///< byte 1 of every 32-bit lane
    EXTRACT_BYTE2 = 35, ///< byte 2 of every 32-bit lane
    EXTRACT_BYTE3 = 36, ///< byte 3 of every 32-bit lane
    EXTRACT_WORD0 = 37, ///< low 16 bits of every lane
    EXTRACT_WORD1 = 38, ///< high 16 bits of every lane
    PACK_U8 = 39, ///< pack four selected bytes into every lane
    PACK_U16 = 40, ///< pack two selected 16-bit halves into every lane
    KEEP_ALIVE = 41, ///< source-only use that keeps a register live; no code
    BITCAST = 42, ///< copy of raw bits between data types or views, lowered as COPY
    EXECUTION_MASK_TO_FLAG = 43, ///< write the enabled-lane mask into a flag
    SELECT_ENABLED_HALF = 44, ///< broadcast the lower or upper vec4 half, chosen by channel enable

    // COMBINE
    COMBINE_HALVES = 45, ///< join equal sources (SIMD halves) into one destination
    COMBINE = 46, ///< join equal sources into one register block at the instruction's own width
    COMBINE_PACKED = 47, ///< join sources into consecutive, possibly packed, lanes
    COMBINE_FLAGS = 48, ///< join flag registers through a temporary

    // SPLIT
    SPLIT = 49, ///< cut a register block into equal register runs
    SPLIT_HALVES = 50, ///< cut a value into its SIMD halves

    // FLOW_CONTROL
    IF = 51, ///< open a conditional on a flag
    ELSE = 52, ///< begin the other arm of a conditional
    END_IF = 53, ///< close a conditional
    LOOP = 54, ///< loop-start marker; no code
    END_LOOP = 55, ///< unconditional jump back to the loop start
    CONTINUE = 56, ///< go to the next iteration
    CONTINUE_IF = 57, ///< predicated continue
    BREAK = 58, ///< leave the loop
    BREAK_IF = 59, ///< predicated break
    END_LOOP_IF = 60, ///< predicated jump back to the loop start
    FLOW_RESERVED = 61, ///< has only an opcode query; no class builds or lowers it
    HALT = 62, ///< send finished lanes to the thread-end label
    GOTO_IF = 63, ///< predicated per-lane jump with two label targets
    GOTO = 64, ///< unpredicated per-lane jump with two label targets
    JOIN = 65, ///< rejoin point of per-lane jumps
    LABEL_ROUTINE = 66, ///< head of a keyed routine inside a function; a thread-switch move
    CALL_ROUTINE = 67, ///< call of a keyed routine with a return-address register

    // CALL
    INIT_CALL_STACK = 68, ///< prologue set-up of the call-stack register
    CALL = 69, ///< subroutine call through a save slot or the call stack
    SUBROUTINE_ENTRY = 70, ///< thread-switch move after a subroutine's label
    RETURN = 71, ///< return from a subroutine
    RETURN_ROUTINE = 72, ///< return from a keyed routine, lowered as RETURN

    // DATA_MOVEMENT
    LOAD_CONSTANT_PER_LANE_ADDR64 = 73, ///< headerless per-lane dword read at 64-bit addresses
    LOAD_CONSTANT_DUAL_ADDR64 = 74, ///< read at two immediate offsets from a 64-bit base
    LOAD_CONSTANT_DUAL_INDEXED_ADDR64 = 75, ///< read at per-instance register indices from a 64-bit base
    LOAD_CONSTANT_BLOCK_ADDR64 = 76, ///< block read at an immediate offset from a 64-bit base
    LOAD_CONSTANT_BLOCK_INDEXED_ADDR64 = 77, ///< one-register block read at a register index from a 64-bit base
    FIRST_ENABLED_LANE = 78, ///< index of the first enabled lane
    READ_LANE = 79, ///< broadcast the lane that an index register names

    // THREAD_SPAWNER
    END_THREAD = 80, ///< message that ends a compute thread

    // BARRIER
    SYNC = 81, ///< thread-group barrier, memory fences, or both
    SYNC_HULL = 82, ///< barrier across a patch's hull threads; builds its own header
    SYNC_VOTE = 83, ///< gateway barrier with a condition and a result

    // DATA_MOVEMENT
    SET_ROUNDING_RTZ = 84, ///< set the rounding mode to toward zero
    SET_ROUNDING_RTP = 85, ///< set the rounding mode to toward plus infinity
    SET_ROUNDING_RTN = 86, ///< set the rounding mode to toward minus infinity
    SET_ROUNDING_RTE = 87, ///< set the rounding mode to nearest even, the default
    COPY_HEADER_TO_STATE_REGISTER = 88, ///< compute prologue workaround: copy a payload header word into an architecture register
    CLEAR_DENORM_MODE = 89, ///< clear selected denormal-mode bits of the control register
    SET_DENORM_MODE = 90, ///< set selected denormal-mode bits of the control register

    // CALL
    CALL_INTERFACE = 91, ///< divergent branch to the function-table target of an interface call
    CALL_INTERFACE_ALT = 92, ///< second form of CALL_INTERFACE, with the same operands
    RETURN_BODY = 93, ///< converging branch that ends an interface function body
    LABEL_BODY = 94, ///< records the start of an interface function body in the kernel; no code

    // TIMESTAMP
    READ_TIMESTAMP = 95, ///< swizzled move from the timestamp register (cycle counter)

    // INSTRUMENTATION
    PROBE_BEGIN_ONE = 96, ///< start profiling with one record register
    PROBE_END_ONE = 97, ///< end profiling and write one record register
    PROBE_BEGIN_TWO = 98, ///< start profiling with two record registers
    PROBE_END_TWO = 99, ///< end profiling and write two record registers
    PROBE_BEGIN_THREE = 100, ///< start profiling with three record registers
    PROBE_END_THREE = 101, ///< end profiling and write three record registers
    PROBE_STORE_TIME = 102, ///< store the timestamp's low word into a slot
    PROBE_ACCUMULATE_TIME = 103, ///< add the time since the last stamp to a slot
    PROBE_STORE_AUX_TIME = 104, ///< store the timestamp register's fourth element into a slot
    PROBE_ACCUMULATE_AUX_TIME = 105, ///< accumulate the timestamp register's fourth element in a slot
    PROBE_STORE_GROUP_ID_X = 106, ///< store payload header dword 1 into a slot
    PROBE_STORE_GROUP_ID_Y = 107, ///< store payload header dword 6 into a slot
    PROBE_STORE_GROUP_ID_Z = 108, ///< store payload header dword 7 into a slot
    PROBE_STORE_LANE_MASK = 109, ///< store the enabled-lane mask into a slot
    PROBE_INCREMENT = 110, ///< add 1 to a slot
    PROBE_KERNEL_BEGIN = 111, ///< start the OpenCL profiling record
    PROBE_KERNEL_END = 112, ///< write the OpenCL profiling record

    // DATA_MOVEMENT
    LOAD_CONSTANT_VIA_SAMPLER = 113, ///< constant read through the sampler at one offset
    LOAD_CONSTANT_VIA_SAMPLER_PER_LANE = 114, ///< constant read through the sampler at per-lane offsets

    // SCRATCH
    LOAD_SCRATCH = 115, ///< fill: read registers from scratch slots
    LOAD_SCRATCH_WITH_HEADER = 116, ///< fill through a header that carries the offset
    STORE_SCRATCH = 117, ///< spill: write registers to scratch slots
    STORE_SCRATCH_WITH_HEADER = 118, ///< spill through a header that carries the offset

    // DATA_MOVEMENT
    ARRAY_READ = 119, ///< indexed read of a register array held in one operand
    ARRAY_READ_LIST = 120, ///< indexed read of a register array given as separate sources

    // BLOCK_COPY
    COPY_BLOCK = 121, ///< copy a register run out of a block at an immediate offset

    // DATA_MOVEMENT
    ARRAY_WRITE = 122, ///< per-lane indexed write into a register array, in place
    ARRAY_INSERT = 123, ///< new register-array value with the indexed element replaced
    SAMPLE_POSITION_TABLE_X = 124, ///< load the standard sample x positions for 1 to 16 samples
    SAMPLE_POSITION_TABLE_Y = 125, ///< load the standard sample y positions for 1 to 16 samples
    SAVE_CONTROL_REGISTER = 126, ///< read the control register into a general register
    RESTORE_CONTROL_REGISTER = 127, ///< write the control register from a general register
    LOAD_CONSTANT_GATHER = 128, ///< four-component read at per-lane addresses plus an immediate offset

    // VEC4_ALU
    VEC4_MOV_PACKED_IMM_F32 = 129, ///< move of a packed four-float immediate
    VEC4_F32_TO_I32 = 130, ///< convert 32-bit float to signed 32-bit
    VEC4_I32_TO_F32 = 131, ///< convert signed 32-bit to 32-bit float
    VEC4_I16_TO_I32 = 132, ///< convert signed 16-bit to signed 32-bit
    VEC4_I8_TO_I32 = 133, ///< convert signed 8-bit to signed 32-bit
    VEC4_I8_TO_F32 = 134, ///< convert signed 8-bit to 32-bit float
    VEC4_U8_TO_F32 = 135, ///< convert unsigned 8-bit to 32-bit float
    VEC4_U8_TO_U32 = 136, ///< convert unsigned 8-bit to unsigned 32-bit
    VEC4_I16_TO_F32 = 137, ///< convert signed 16-bit to 32-bit float
    VEC4_U16_TO_F32 = 138, ///< convert unsigned 16-bit to 32-bit float
    VEC4_F32_TO_U32 = 139, ///< convert 32-bit float to unsigned 32-bit
    VEC4_U32_TO_F32 = 140, ///< convert unsigned 32-bit to 32-bit float
    VEC4_MOV = 141, ///< move, also of an immediate
    VEC4_COS_F32 = 142, ///< cosine
    VEC4_EXP2_F32 = 143, ///< two to the power of the source
    VEC4_FRACT_F32 = 144, ///< source minus its floor
    VEC4_LOG2_F32 = 145, ///< base-2 logarithm
    VEC4_RCP_F32 = 146, ///< reciprocal
    VEC4_ACOS_F32 = 147, ///< arc cosine
    VEC4_ASIN_F32 = 148, ///< arc sine
    VEC4_ATAN_F32 = 149, ///< arc tangent
    VEC4_FLOOR_F32 = 150, ///< round toward minus infinity
    VEC4_ROUND_EVEN_F32 = 151, ///< round to nearest even
    VEC4_TRUNC_F32 = 152, ///< round toward zero
    VEC4_CEIL_F32 = 153, ///< round toward plus infinity
    VEC4_RSQ_F32 = 154, ///< reciprocal square root
    VEC4_SIN_F32 = 155, ///< sine
    VEC4_SQRT_F32 = 156, ///< square root
    VEC4_NOT = 157, ///< bitwise complement
    VEC4_COUNT_LEADING_ZEROS = 158, ///< count leading zero bits

    // VEC4_COMPARE
    VEC4_CMP_PACKED_IMM_F32 = 159, ///< float compare with a packed four-float immediate

    // VEC4_ALU
    VEC4_ADD_PACKED_IMM_F32 = 160, ///< float add of a packed four-float immediate
    VEC4_MUL_PACKED_IMM_F32 = 161, ///< float multiply by a packed four-float immediate
    VEC4_ADD_IMM_U32 = 162, ///< unsigned add of an immediate
    VEC4_MUL_IMM_I32 = 163, ///< signed multiply by an immediate
    VEC4_MUL_IMM_U32 = 164, ///< unsigned multiply by an immediate

    // VEC4_COMPARE
    VEC4_CMP_F32 = 165, ///< 32-bit float compare into a flag and optionally a mask
    VEC4_CMP_NAN_F32 = 166, ///< float compare, NaN-aware native variant
    VEC4_CMP_I32 = 167, ///< signed 32-bit compare into a flag and optionally a mask
    VEC4_CMP_U32 = 168, ///< unsigned 32-bit compare into a flag and optionally a mask

    // VEC4_ALU
    VEC4_AND = 169, ///< bitwise and
    VEC4_OR = 170, ///< bitwise or
    VEC4_ASR = 171, ///< arithmetic shift right
    VEC4_SHL = 172, ///< shift left
    VEC4_SHR = 173, ///< logical shift right
    VEC4_XOR = 174, ///< bitwise exclusive or
    VEC4_ADD_F32 = 175, ///< 32-bit float add
    VEC4_MUL_F32 = 176, ///< 32-bit float multiply
    VEC4_POW_F32 = 177, ///< source 0 to the power of source 1
    VEC4_ADD_I32 = 178, ///< signed 32-bit add
    VEC4_DOT2_F32 = 179, ///< two-channel dot product
    VEC4_DOT3_F32 = 180, ///< three-channel dot product
    VEC4_DOT4_F32 = 181, ///< four-channel dot product
    VEC4_DOT_HOMOGENEOUS_F32 = 182, ///< three-channel dot product plus one operand's fourth channel
    VEC4_MUL_WIDE_I32 = 183, ///< signed multiply; high half to destination 0, low half to destination 1
    VEC4_MUL_WIDE_U32 = 184, ///< unsigned multiply; high half to destination 0, low half to destination 1
    VEC4_DIV_I32 = 185, ///< signed 32-bit divide
    VEC4_REM_I32 = 186, ///< signed 32-bit remainder
    VEC4_DIV_U32 = 187, ///< unsigned 32-bit divide
    VEC4_REM_U32 = 188, ///< unsigned 32-bit remainder
    VEC4_SINCOS_F32 = 189, ///< math function 8 on one source, numbered after sine and cosine
    VEC4_MAD_F32 = 190, ///< 32-bit float multiply-add
    VEC4_MAD_I32 = 191, ///< signed 32-bit multiply-add
    VEC4_MAD_U32 = 192, ///< unsigned 32-bit multiply-add
    VEC4_SELECT = 193, ///< choose between two sources by a flag
    VEC4_SELECT_PACKED_IMM_F32 = 194, ///< select whose second source is a packed four-float immediate
    VEC4_MAX_F32 = 195, ///< 32-bit float maximum
    VEC4_MAX_I32 = 196, ///< signed 32-bit maximum
    VEC4_MAX_U32 = 197, ///< unsigned 32-bit maximum
    VEC4_MIN_F32 = 198, ///< 32-bit float minimum
    VEC4_MIN_I32 = 199, ///< signed 32-bit minimum
    VEC4_MIN_U32 = 200, ///< unsigned 32-bit minimum

    // VEC4_SAMPLER
    VEC4_LOAD_TEXEL = 201, ///< texel load at integer coordinates and a level
    VEC4_SAMPLE_LOD = 202, ///< sample at an explicit level of detail
    VEC4_SAMPLE_PROJ_LOD = 203, ///< projective sample at an explicit level of detail
    VEC4_SAMPLE_CMP_LOD_ZERO = 204, ///< comparison sample at level zero, without a level operand
    VEC4_SAMPLE_GRAD = 205, ///< sample with explicit derivatives
    VEC4_SAMPLE_PROJ_CMP_LOD = 206, ///< projective comparison sample at an explicit level of detail
    VEC4_RESOURCE_SIZE = 207, ///< resource size query at a level
    VEC4_LOAD_TEXEL_MERGED = 208, ///< up to four loads at immediate offsets from one address, in one message
    VEC4_LOAD_TEXEL_MS = 210, ///< multisample load with sample index and control word
    VEC4_SAMPLE_COUNT = 211, ///< sample-count query of a resource
    VEC4_SAMPLE_CMP_LOD = 212, ///< comparison sample at an explicit level of detail
    VEC4_GATHER4 = 213, ///< gather one channel of four texels

    // VEC4_ALU
    VEC4_LERP_F32 = 214, ///< linear blend of two values by a factor

    // VEC4_SAMPLER
    VEC4_GATHER4_CMP = 217, ///< gather with comparison
    VEC4_GATHER4_OFFSET = 218, ///< gather with an offset operand
    VEC4_GATHER4_OFFSET_CMP = 219, ///< gather with an offset operand and comparison
    VEC4_SAMPLE_GRAD_CMP = 220, ///< comparison sample with explicit derivatives

    // VEC4_ALU
    VEC4_MOV_SCALAR_BYTE = 221, ///< one unsigned byte to a dword, at execution width 1
    VEC4_MOV_F64 = 222, ///< 64-bit float move
    VEC4_SELECT_NONZERO_F64 = 223, ///< 64-bit float select by a 32-bit condition source
    VEC4_ADD_F64 = 224, ///< 64-bit float add
    VEC4_MUL_F64 = 225, ///< 64-bit float multiply
    VEC4_MAD_F64 = 226, ///< 64-bit float multiply-add
    VEC4_DIV_F64 = 227, ///< 64-bit float divide; never lowered, translators expand it
    VEC4_RCP_F64 = 228, ///< 64-bit float reciprocal; never lowered, translators expand it
    VEC4_MIN_F64 = 229, ///< 64-bit float minimum
    VEC4_MAX_F64 = 230, ///< 64-bit float maximum

    // VEC4_COMPARE
    VEC4_CMP_F64 = 231, ///< 64-bit float compare into a flag and optionally a mask

    // VEC4_ALU
    VEC4_SELECT_F64 = 232, ///< 64-bit select by a flag
    VEC4_F64_TO_F32 = 233, ///< convert 64-bit float to 32-bit float
    VEC4_F64_TO_U32 = 234, ///< convert 64-bit float to unsigned 32-bit
    VEC4_F64_TO_I32 = 235, ///< convert 64-bit float to signed 32-bit
    VEC4_F32_TO_F64 = 236, ///< convert 32-bit float to 64-bit float
    VEC4_U32_TO_F64 = 237, ///< convert unsigned 32-bit to 64-bit float
    VEC4_I32_TO_F64 = 238, ///< convert signed 32-bit to 64-bit float
    VEC4_F32_TO_F16 = 239, ///< convert 32-bit float to half float
    VEC4_F16_TO_F32 = 240, ///< convert half float to 32-bit float
    VEC4_FIRST_BIT_HIGH_U32 = 241, ///< position of the highest set bit, counted from the top
    VEC4_FIRST_BIT_LOW = 242, ///< position of the lowest set bit
    VEC4_FIRST_BIT_HIGH_I32 = 243, ///< position of the highest bit that differs from the sign
    VEC4_SHL_I32 = 244, ///< shift left with signed operand type
    VEC4_ASR_I32 = 245, ///< arithmetic shift right with signed operand type
    VEC4_BITFIELD_EXTRACT_U32 = 246, ///< unsigned bit-field extract
    VEC4_BITFIELD_EXTRACT_I32 = 247, ///< signed bit-field extract
    VEC4_COUNT_BITS = 248, ///< population count
    VEC4_REVERSE_BITS = 249, ///< reverse the bit order
    VEC4_BITFIELD_INSERT = 250, ///< whole insert from width, offset, value and base: mask step, then merge step
    VEC4_BITFIELD_MASK = 251, ///< mask step of the insert alone: mask from width and offset
    VEC4_BITFIELD_MERGE = 252, ///< merge step of the insert alone: value into base under a mask
    VEC4_ADD_CARRY_U32 = 253, ///< unsigned add; carry to destination 1
    VEC4_SUB_BORROW_U32 = 254, ///< unsigned subtract; borrow to destination 1

    // VEC4_SAMPLER
    VEC4_LOAD_MS_CONTROL = 256, ///< fetch the control word for a multisample load

    // VEC4_ALU
    VEC4_DIV_F32 = 257, ///< 32-bit float divide
    VEC4_DIV_MACRO_F64 = 258, ///< refinement sequence for 64-bit divide (mode 0) or reciprocal (mode 1)
    VEC4_SQRT_MACRO_F64 = 259, ///< refinement sequence for 64-bit square root

    // ALU
    MOV_IMM = 260, ///< move of a 32-bit immediate
    MOV_IMM_BITS = 261, ///< raw immediate bit pattern at the destination's element width
    COUNT_LEADING_ZEROS = 262, ///< count leading zero bits
    F32_TO_I32 = 263, ///< convert 32-bit float to signed 32-bit
    I32_TO_F32 = 264, ///< convert signed 32-bit to 32-bit float
    I32_TO_F32_RTN = 265, ///< presumably rounds toward minus infinity; lowered as I32_TO_F32, never folded
    I32_TO_F32_RTP = 266, ///< presumably rounds toward plus infinity; lowered as I32_TO_F32, never folded
    I32_TO_F32_RTZ = 267, ///< presumably rounds toward zero; lowered as I32_TO_F32, never folded
    F32_TO_U32 = 268, ///< convert 32-bit float to unsigned 32-bit
    U32_TO_F32 = 269, ///< convert unsigned 32-bit to 32-bit float
    U32_TO_F32_RTP = 270, ///< presumably rounds toward plus infinity; lowered as U32_TO_F32, never folded
    U32_TO_F32_RTN = 271, ///< presumably rounds toward minus infinity; lowered as U32_TO_F32, never folded
    U32_TO_F32_RTZ = 272, ///< presumably rounds toward zero; lowered as U32_TO_F32, never folded
    F32_TO_I16 = 273, ///< convert 32-bit float to signed 16-bit
    I16_TO_F32 = 274, ///< convert signed 16-bit to 32-bit float
    F32_TO_I8 = 275, ///< convert 32-bit float to signed 8-bit
    I8_TO_F32 = 276, ///< convert signed 8-bit to 32-bit float
    F32_TO_U16 = 277, ///< convert 32-bit float to unsigned 16-bit
    U16_TO_F32 = 278, ///< convert unsigned 16-bit to 32-bit float
    F32_TO_U8 = 279, ///< convert 32-bit float to unsigned 8-bit
    U8_TO_F32 = 280, ///< convert unsigned 8-bit to 32-bit float
    U32_TO_I32 = 281, ///< convert unsigned 32-bit to signed 32-bit
    I32_TO_U32 = 282, ///< convert signed 32-bit to unsigned 32-bit
    I16_TO_U16 = 283, ///< convert signed 16-bit to unsigned 16-bit
    U16_TO_I16 = 284, ///< convert unsigned 16-bit to signed 16-bit
    I8_TO_U8 = 285, ///< convert signed 8-bit to unsigned 8-bit
    U8_TO_I8 = 286, ///< convert unsigned 8-bit to signed 8-bit
    U32_TO_I16 = 287, ///< convert unsigned 32-bit to signed 16-bit
    I16_TO_U32 = 288, ///< convert signed 16-bit to unsigned 32-bit
    U32_TO_I8 = 289, ///< convert unsigned 32-bit to signed 8-bit
    I8_TO_U32 = 290, ///< convert signed 8-bit to unsigned 32-bit
    I32_TO_U16 = 291, ///< convert signed 32-bit to unsigned 16-bit
    U16_TO_I32 = 292, ///< convert unsigned 16-bit to signed 32-bit
    I32_TO_U8 = 293, ///< convert signed 32-bit to unsigned 8-bit
    U8_TO_I32 = 294, ///< convert unsigned 8-bit to signed 32-bit
    I16_TO_I32 = 295, ///< convert signed 16-bit to signed 32-bit
    I32_TO_I16 = 296, ///< convert signed 32-bit to signed 16-bit
    I8_TO_I32 = 297, ///< convert signed 8-bit to signed 32-bit
    I32_TO_I8 = 298, ///< convert signed 32-bit to signed 8-bit
    U16_TO_U32 = 299, ///< convert unsigned 16-bit to unsigned 32-bit
    U32_TO_U16 = 300, ///< convert unsigned 32-bit to unsigned 16-bit
    U8_TO_U32 = 301, ///< convert unsigned 8-bit to unsigned 32-bit
    U32_TO_U8 = 302, ///< convert unsigned 32-bit to unsigned 8-bit
    I16_TO_I8 = 303, ///< convert signed 16-bit to signed 8-bit
    I8_TO_I16 = 304, ///< convert signed 8-bit to signed 16-bit
    I16_TO_U8 = 305, ///< convert signed 16-bit to unsigned 8-bit
    U8_TO_I16 = 306, ///< convert unsigned 8-bit to signed 16-bit
    U16_TO_I8 = 307, ///< convert unsigned 16-bit to signed 8-bit
    I8_TO_U16 = 308, ///< convert signed 8-bit to unsigned 16-bit
    U16_TO_U8 = 309, ///< convert unsigned 16-bit to unsigned 8-bit
    U8_TO_U16 = 310, ///< convert unsigned 8-bit to unsigned 16-bit
    MOV = 311, ///< typed move with source modifiers and saturation
    COS_F32 = 312, ///< cosine
    EXP2_F32 = 313, ///< two to the power of the source
    FRACT_F32 = 314, ///< source minus its floor
    LOG2_F32 = 315, ///< base-2 logarithm
    RCP_F32 = 316, ///< reciprocal
    ROUND_EVEN_F32 = 317, ///< round to nearest even
    FLOOR_F32 = 318, ///< round toward minus infinity
    CEIL_F32 = 319, ///< round toward plus infinity
    TRUNC_F32 = 320, ///< round toward zero
    RSQ_F32 = 321, ///< reciprocal square root
    SIN_F32 = 322, ///< sine
    SQRT_F32 = 323, ///< square root
    DERIV_X_COARSE = 324, ///< coarse screen-space derivative in x
    DERIV_Y_COARSE = 325, ///< coarse screen-space derivative in y
    NOT = 326, ///< bitwise complement

    // COMPARE
    CMP_F32 = 327, ///< 32-bit float compare into a flag and optionally a mask
    CMP_NAN_F32 = 328, ///< float compare, NaN-aware native variant
    CMP_I32 = 329, ///< signed 32-bit compare into a flag and optionally a mask
    CMP_U32 = 330, ///< unsigned 32-bit compare into a flag and optionally a mask
    CMP_I16 = 331, ///< signed 16-bit compare into a flag and optionally a mask
    CMP_U16 = 332, ///< unsigned 16-bit compare into a flag and optionally a mask
    CMP_I8 = 333, ///< signed 8-bit compare into a flag and optionally a mask
    CMP_U8 = 334, ///< unsigned 8-bit compare into a flag and optionally a mask
    DISCARD_CMP_F32 = 335, ///< clear pixel-mask bits where a float comparison holds
    DISCARD_CMP_I32 = 336, ///< clear pixel-mask bits where a signed comparison holds
    DISCARD_CMP_U32 = 337, ///< clear pixel-mask bits where an unsigned comparison holds
    MOV_PIXEL_MASK = 338, ///< store a sampler-returned lane mask into dword 7 of a mask register

    // ALU
    AND = 339, ///< bitwise and
    MERGE_PIXEL_MASKS = 340, ///< copy source 4 and mask it with an element of each other source
    OR = 341, ///< bitwise or
    ASR = 342, ///< arithmetic shift right
    SHL = 343, ///< shift left
    SHR = 344, ///< logical shift right
    XOR = 345, ///< bitwise exclusive or
    ADD_F32 = 346, ///< 32-bit float add
    MUL_F32 = 347, ///< 32-bit float multiply
    POW_F32 = 348, ///< source 0 to the power of source 1
    AVG_I32 = 349, ///< signed average, rounding up
    AVG_U32 = 350, ///< unsigned average, rounding up
    ADD_I32 = 351, ///< signed 32-bit add
    ADD_U32 = 352, ///< unsigned 32-bit add
    SUB_U32 = 353, ///< unsigned 32-bit subtract
    ADD_I16 = 354, ///< signed 16-bit add
    ADD_U16 = 355, ///< unsigned 16-bit add
    SUB_U16 = 356, ///< unsigned 16-bit subtract
    ADD_I8 = 357, ///< signed 8-bit add
    ADD_U8 = 358, ///< unsigned 8-bit add
    SUB_U8 = 359, ///< unsigned 8-bit subtract
    MUL_I16 = 360, ///< signed 16-bit multiply
    MUL_U16 = 361, ///< unsigned 16-bit multiply
    MUL_I8 = 362, ///< signed 8-bit multiply
    MUL_U8 = 363, ///< unsigned 8-bit multiply
    SCALE_INDEX = 364, ///< shift left by the logarithm of an immediate scale, doubled in wide kernels
    MUL_WIDE_I32 = 365, ///< signed multiply; high half to destination 0, low half to destination 1
    MUL_WIDE_U32 = 366, ///< unsigned multiply; high half to destination 0, low half to destination 1
    DIV_I32 = 367, ///< signed 32-bit divide
    REM_I32 = 368, ///< signed 32-bit remainder
    DIV_U32 = 369, ///< unsigned 32-bit divide
    REM_U32 = 370, ///< unsigned 32-bit remainder
    MAD_F32 = 371, ///< 32-bit float multiply-add
    MAD_I32 = 372, ///< signed 32-bit multiply-add
    MAD_I32_BY_I16 = 373, ///< signed multiply-add whose second factor is read as 16 bits; for index arithmetic
    MAD_U32 = 374, ///< unsigned 32-bit multiply-add
    MAD_I16 = 375, ///< signed 16-bit multiply-add
    MAD_U16 = 376, ///< unsigned 16-bit multiply-add
    MAD_I8 = 377, ///< signed 8-bit multiply-add
    MAD_U8 = 378, ///< unsigned 8-bit multiply-add
    DOT3_F32 = 379, ///< six-source float grouping; emits no code
    DOT4_F32 = 380, ///< eight-source float grouping; emits no code
    SELECT = 381, ///< choose between two sources by a flag
    LANE_WINDOW = 382, ///< window of lanes from two concatenated registers at an immediate shift
    ADD_CARRY_OUT = 383, ///< low add of a register pair; writes a carry flag
    ADD_CARRY_IN = 384, ///< high add of a register pair; adds one where the carry flag is set
    SUB_BORROW_OUT = 385, ///< low subtract of a register pair; writes a borrow flag
    SUB_BORROW_IN = 386, ///< high subtract of a register pair; subtracts one where the borrow flag is set
    DIV_F32 = 387, ///< 32-bit float divide
    MAX_F32 = 388, ///< 32-bit float maximum
    MAX_I32 = 389, ///< signed 32-bit maximum
    MAX_U32 = 390, ///< unsigned 32-bit maximum
    MAX_I16 = 391, ///< signed 16-bit maximum
    MAX_U16 = 392, ///< unsigned 16-bit maximum
    MAX_I8 = 393, ///< signed 8-bit maximum
    MAX_U8 = 394, ///< unsigned 8-bit maximum
    MIN_F32 = 395, ///< 32-bit float minimum
    MIN_I32 = 396, ///< signed 32-bit minimum
    MIN_U32 = 397, ///< unsigned 32-bit minimum
    MIN_I16 = 398, ///< signed 16-bit minimum
    MIN_U16 = 399, ///< unsigned 16-bit minimum
    MIN_I8 = 400, ///< signed 8-bit minimum
    MIN_U8 = 401, ///< unsigned 8-bit minimum
    ADD_ADDRESS_I32 = 402, ///< signed add of an offset to a base taken as aligned

    // SAMPLER
    LOAD_TEXEL_BUFFER = 404, ///< buffer element load through the sampler, no level of detail
    RESOURCE_SIZE = 405, ///< resource size query at a level
    LOAD_TEXEL = 406, ///< texel load at integer coordinates and a level
    LOAD_TEXEL_MS = 407, ///< multisample load with sample index and control word
    SAMPLE = 408, ///< filtered sample
    SAMPLE_BIAS = 409, ///< sample with level-of-detail bias
    SAMPLE_GRAD = 410, ///< sample with explicit derivatives
    SAMPLE_LOD = 411, ///< sample at an explicit level of detail
    SAMPLE_RESERVED_IMPLICIT_A = 412, ///< sample form with implicit derivatives; never built or lowered
    SAMPLE_CMP = 413, ///< comparison sample
    SAMPLE_RESERVED_A = 414, ///< sample form without implicit derivatives; never built or lowered
    SAMPLE_CMP_BIAS = 415, ///< comparison sample with level-of-detail bias
    SAMPLE_CMP_LOD = 416, ///< comparison sample at an explicit level of detail
    SAMPLE_RESERVED_IMPLICIT_B = 417, ///< sample form with implicit derivatives; never built or lowered
    SAMPLE_RESERVED_IMPLICIT_C = 418, ///< sample form with implicit derivatives; never built or lowered
    SAMPLE_RESERVED_B = 419, ///< sample form without implicit derivatives; never built or lowered
    SAMPLE_RESERVED_IMPLICIT_D = 420, ///< sample form with implicit derivatives; never built or lowered
    SAMPLE_RESERVED_C = 421, ///< sample form without implicit derivatives; never built or lowered
    SAMPLE_EXTRA_RESPONSE = 422, ///< sample whose fifth response register is a lane mask that discards pixels
    SAMPLE_COUNT = 423, ///< sample-count query of a resource
    SAMPLE_COUNT_RASTERIZER = 424, ///< sample-count query of the render target
    SAMPLE_RESERVED_NO_OPERANDS = 425, ///< message without parameters whose set-up always fails
    GATHER4 = 426, ///< gather one channel of four texels
    QUERY_LOD = 427, ///< computed level of detail

    // ALU
    LERP_F32 = 428, ///< linear blend of two values by a factor

    // SAMPLER
    RESOURCE_SIZE_UNIFORM = 429, ///< one-register size query at level zero, once per thread in the pixel prologue
    LOAD_RENDER_TARGET = 430, ///< read the destination colour for shader blending
    LOAD_RENDER_TARGET_MS = 431, ///< read one sample of the destination colour for shader blending
    LOAD_RENDER_TARGET_MS_CONTROL = 432, ///< fetch the control word for LOAD_RENDER_TARGET_MS
    SAMPLE_LOD_ZERO = 433, ///< sample at level zero, without a level operand
    SAMPLE_CMP_LOD_ZERO = 434, ///< comparison sample at level zero, without a level operand
    LOAD_TEXEL_LOD_ZERO = 435, ///< texel load at level zero, without a level operand
    LOAD_TEXEL_MS_WIDE = 436, ///< multisample load with two control words
    LOAD_TEXEL_MS_WIDE_LOD = 437, ///< multisample load with two control words and a level
    LOAD_MS_CONTROL_LOD = 438, ///< fetch the multisample control words at a level

    // BLOCK_MESSAGE
    LOAD_BLOCK = 442, ///< read a run of registers from a surface offset
    LOAD_BLOCK_RECT = 443, ///< read a rectangle given by origin and extent
    STORE_BLOCK = 444, ///< write a run of registers at a surface offset
    STORE_BLOCK_RECT = 445, ///< write a rectangle given by origin and extent
    LOAD_BLOCK_ADDR64 = 446, ///< read a run of registers at a 64-bit address
    STORE_BLOCK_ADDR64 = 447, ///< write a run of registers at a 64-bit address

    // ALU
    LANE_SHUFFLE = 448, ///< read a register run at an immediate, uniform or per-lane byte offset
    LANE_SHUFFLE_DOWN = 449, ///< per-lane indexed read from a source of twice the registers
    ADD_F16X2 = 450, ///< add two packed half floats per lane
    MUL_F16X2 = 451, ///< multiply two packed half floats per lane
    MAD_F16X2 = 452, ///< multiply-add two packed half floats per lane

    // COMPARE
    CMP_F16X2 = 453, ///< compare two packed half floats per lane

    // SAMPLER
    GATHER4_CMP = 454, ///< gather with comparison
    GATHER4_OFFSET = 455, ///< gather with an offset operand
    GATHER4_OFFSET_CMP = 456, ///< gather with an offset operand and comparison
    LOAD_MS_CONTROL = 457, ///< fetch the control word for a multisample load
    SAMPLE_RESERVED_D = 458, ///< never built; the peephole pass counts it among the sample forms
    SAMPLE_GRAD_CMP = 459, ///< comparison sample with explicit derivatives
    SAMPLE_CMP_ALT = 460, ///< form of SAMPLE_CMP used when the pixel stage asks for alternate comparison sampling
    SAMPLE_CMP_BIAS_ALT = 461, ///< form of SAMPLE_CMP_BIAS used when the pixel stage asks for alternate comparison sampling
    SAMPLE_CMP_LOD_ALT = 462, ///< form of SAMPLE_CMP_LOD used when the pixel stage asks for alternate comparison sampling
    LOAD_TYPED_VIA_SAMPLER = 463, ///< load a view's texel through the sampler, then wait for the response

    // MEMORY_ACCESS
    LOAD_RAW_RESOURCE = 464, ///< read from a read-only resource, one address
    LOAD_RAW = 465, ///< read from a view or constant buffer, one address
    LOAD_SHARED = 466, ///< read from shared memory, one address
    LOAD_STRUCTURED_RESOURCE = 467, ///< read from a read-only resource by index and offset
    LOAD_STRUCTURED = 468, ///< read from a view by index and offset
    LOAD_TYPED_1D = 469, ///< typed view read, one coordinate
    LOAD_TYPED_2D = 470, ///< typed view read, two coordinates
    LOAD_TYPED_3D = 471, ///< typed view read, three coordinates
    COUNTER_INCREMENT = 472, ///< increment a view's hidden counter, returning the old value
    COUNTER_DECREMENT = 473, ///< decrement a view's hidden counter, returning the new value
    ATOMIC_ADD_RETURN_RAW = 474, ///< atomic add with result; raw view, one address
    ATOMIC_ADD_RETURN_STRUCTURED = 475, ///< atomic add with result; structured view, index and offset
    ATOMIC_ADD_RETURN_SHARED = 476, ///< atomic add with result; shared memory
    ATOMIC_ADD_RETURN_TYPED_1D = 477, ///< atomic add with result; typed view, one coordinate
    ATOMIC_ADD_RETURN_TYPED_2D = 478, ///< atomic add with result; typed view, two coordinates
    ATOMIC_ADD_RETURN_TYPED_3D = 479, ///< atomic add with result; typed view, three coordinates
    ATOMIC_DEC_RETURN_RAW = 480, ///< atomic decrement with result; raw view, one address
    ATOMIC_MAX_RETURN_RAW_I32 = 481, ///< atomic signed maximum with result; raw view, one address
    ATOMIC_MAX_RETURN_STRUCTURED_I32 = 482, ///< atomic signed maximum with result; structured view, index and offset
    ATOMIC_MAX_RETURN_SHARED_I32 = 483, ///< atomic signed maximum with result; shared memory
    ATOMIC_MAX_RETURN_TYPED_1D_I32 = 484, ///< atomic signed maximum with result; typed view, one coordinate
    ATOMIC_MAX_RETURN_TYPED_2D_I32 = 485, ///< atomic signed maximum with result; typed view, two coordinates
    ATOMIC_MAX_RETURN_TYPED_3D_I32 = 486, ///< atomic signed maximum with result; typed view, three coordinates
    ATOMIC_MIN_RETURN_RAW_I32 = 487, ///< atomic signed minimum with result; raw view, one address
    ATOMIC_MIN_RETURN_STRUCTURED_I32 = 488, ///< atomic signed minimum with result; structured view, index and offset
    ATOMIC_MIN_RETURN_SHARED_I32 = 489, ///< atomic signed minimum with result; shared memory
    ATOMIC_MIN_RETURN_TYPED_1D_I32 = 490, ///< atomic signed minimum with result; typed view, one coordinate
    ATOMIC_MIN_RETURN_TYPED_2D_I32 = 491, ///< atomic signed minimum with result; typed view, two coordinates
    ATOMIC_MIN_RETURN_TYPED_3D_I32 = 492, ///< atomic signed minimum with result; typed view, three coordinates
    ATOMIC_MAX_RETURN_RAW_U32 = 493, ///< atomic unsigned maximum with result; raw view, one address
    ATOMIC_MAX_RETURN_STRUCTURED_U32 = 494, ///< atomic unsigned maximum with result; structured view, index and offset
    ATOMIC_MAX_RETURN_SHARED_U32 = 495, ///< atomic unsigned maximum with result; shared memory
    ATOMIC_MAX_RETURN_TYPED_1D_U32 = 496, ///< atomic unsigned maximum with result; typed view, one coordinate
    ATOMIC_MAX_RETURN_TYPED_2D_U32 = 497, ///< atomic unsigned maximum with result; typed view, two coordinates
    ATOMIC_MAX_RETURN_TYPED_3D_U32 = 498, ///< atomic unsigned maximum with result; typed view, three coordinates
    ATOMIC_MIN_RETURN_RAW_U32 = 499, ///< atomic unsigned minimum with result; raw view, one address
    ATOMIC_MIN_RETURN_STRUCTURED_U32 = 500, ///< atomic unsigned minimum with result; structured view, index and offset
    ATOMIC_MIN_RETURN_SHARED_U32 = 501, ///< atomic unsigned minimum with result; shared memory
    ATOMIC_MIN_RETURN_TYPED_1D_U32 = 502, ///< atomic unsigned minimum with result; typed view, one coordinate
    ATOMIC_MIN_RETURN_TYPED_2D_U32 = 503, ///< atomic unsigned minimum with result; typed view, two coordinates
    ATOMIC_MIN_RETURN_TYPED_3D_U32 = 504, ///< atomic unsigned minimum with result; typed view, three coordinates
    ATOMIC_EXCHANGE_RETURN_RAW = 505, ///< atomic exchange with result; raw view, one address
    ATOMIC_EXCHANGE_RETURN_STRUCTURED = 506, ///< atomic exchange with result; structured view, index and offset
    ATOMIC_EXCHANGE_RETURN_SHARED = 507, ///< atomic exchange with result; shared memory
    ATOMIC_EXCHANGE_RETURN_TYPED_1D = 508, ///< atomic exchange with result; typed view, one coordinate
    ATOMIC_EXCHANGE_RETURN_TYPED_2D = 509, ///< atomic exchange with result; typed view, two coordinates
    ATOMIC_EXCHANGE_RETURN_TYPED_3D = 510, ///< atomic exchange with result; typed view, three coordinates
    ATOMIC_AND_RETURN_RAW = 511, ///< atomic and with result; raw view, one address
    ATOMIC_AND_RETURN_STRUCTURED = 512, ///< atomic and with result; structured view, index and offset
    ATOMIC_AND_RETURN_SHARED = 513, ///< atomic and with result; shared memory
    ATOMIC_AND_RETURN_TYPED_1D = 514, ///< atomic and with result; typed view, one coordinate
    ATOMIC_AND_RETURN_TYPED_2D = 515, ///< atomic and with result; typed view, two coordinates
    ATOMIC_AND_RETURN_TYPED_3D = 516, ///< atomic and with result; typed view, three coordinates
    ATOMIC_OR_RETURN_RAW = 517, ///< atomic or with result; raw view, one address
    ATOMIC_OR_RETURN_STRUCTURED = 518, ///< atomic or with result; structured view, index and offset
    ATOMIC_OR_RETURN_SHARED = 519, ///< atomic or with result; shared memory
    ATOMIC_OR_RETURN_TYPED_1D = 520, ///< atomic or with result; typed view, one coordinate
    ATOMIC_OR_RETURN_TYPED_2D = 521, ///< atomic or with result; typed view, two coordinates
    ATOMIC_OR_RETURN_TYPED_3D = 522, ///< atomic or with result; typed view, three coordinates
    ATOMIC_XOR_RETURN_RAW = 523, ///< atomic exclusive or with result; raw view, one address
    ATOMIC_XOR_RETURN_STRUCTURED = 524, ///< atomic exclusive or with result; structured view, index and offset
    ATOMIC_XOR_RETURN_SHARED = 525, ///< atomic exclusive or with result; shared memory
    ATOMIC_XOR_RETURN_TYPED_1D = 526, ///< atomic exclusive or with result; typed view, one coordinate
    ATOMIC_XOR_RETURN_TYPED_2D = 527, ///< atomic exclusive or with result; typed view, two coordinates
    ATOMIC_XOR_RETURN_TYPED_3D = 528, ///< atomic exclusive or with result; typed view, three coordinates
    ATOMIC_CMP_EXCHANGE_RETURN_RAW = 529, ///< atomic compare and exchange with result; raw view, one address
    ATOMIC_CMP_EXCHANGE_RETURN_STRUCTURED = 530, ///< atomic compare and exchange with result; structured view, index and offset
    ATOMIC_CMP_EXCHANGE_RETURN_SHARED = 531, ///< atomic compare and exchange with result; shared memory
    ATOMIC_CMP_EXCHANGE_RETURN_TYPED_1D = 532, ///< atomic compare and exchange with result; typed view, one coordinate
    ATOMIC_CMP_EXCHANGE_RETURN_TYPED_2D = 533, ///< atomic compare and exchange with result; typed view, two coordinates
    ATOMIC_CMP_EXCHANGE_RETURN_TYPED_3D = 534, ///< atomic compare and exchange with result; typed view, three coordinates
    COUNTER_INCREMENT_URB = 535, ///< counter increment through a URB atomic
    COUNTER_DECREMENT_URB = 536, ///< counter decrement through a URB atomic
    ATOMIC_ADD_RETURN_ADDR64 = 537, ///< atomic add with result; 64-bit address
    ATOMIC_DEC_RETURN_ADDR64 = 538, ///< atomic decrement with result; 64-bit address
    ATOMIC_MAX_RETURN_ADDR64_I32 = 539, ///< atomic signed maximum with result; 64-bit address
    ATOMIC_MIN_RETURN_ADDR64_I32 = 540, ///< atomic signed minimum with result; 64-bit address
    ATOMIC_MAX_RETURN_ADDR64_U32 = 541, ///< atomic unsigned maximum with result; 64-bit address
    ATOMIC_MIN_RETURN_ADDR64_U32 = 542, ///< atomic unsigned minimum with result; 64-bit address
    ATOMIC_EXCHANGE_RETURN_ADDR64 = 543, ///< atomic exchange with result; 64-bit address
    ATOMIC_AND_RETURN_ADDR64 = 544, ///< atomic and with result; 64-bit address
    ATOMIC_OR_RETURN_ADDR64 = 545, ///< atomic or with result; 64-bit address
    ATOMIC_XOR_RETURN_ADDR64 = 546, ///< atomic exclusive or with result; 64-bit address
    ATOMIC_CMP_EXCHANGE_RETURN_ADDR64 = 547, ///< atomic compare and exchange with result; 64-bit address
    LOAD_LANE_BYTES = 548, ///< conditional-send read of one register holding a byte per lane
    CMP_UPDATE_LANE_BYTES = 549, ///< masked compare of per-lane bytes, predicated update and write back

    // MEMORY_WRITE
    STORE_RAW = 550, ///< write to a view, one address
    STORE_SHARED = 551, ///< write to shared memory, one address
    STORE_STRUCTURED = 552, ///< write to a view by index and offset
    STORE_TYPED_1D = 553, ///< typed view write, one coordinate
    STORE_TYPED_2D = 554, ///< typed view write, two coordinates
    STORE_TYPED_3D = 555, ///< typed view write, three coordinates
    STORE_TYPED_EXTRA_1D = 556, ///< typed view write, one coordinate padded to three, plus an extra operand
    STORE_TYPED_EXTRA_2D = 557, ///< typed view write, two coordinates padded to three, plus an extra operand
    STORE_TYPED_EXTRA_3D = 558, ///< typed view write, three coordinates plus an extra operand
    ATOMIC_ADD_RAW = 559, ///< atomic add without result; raw view, one address
    ATOMIC_ADD_STRUCTURED = 560, ///< atomic add without result; structured view, index and offset
    ATOMIC_ADD_SHARED = 561, ///< atomic add without result; shared memory
    ATOMIC_ADD_TYPED_1D = 562, ///< atomic add without result; typed view, one coordinate
    ATOMIC_ADD_TYPED_2D = 563, ///< atomic add without result; typed view, two coordinates
    ATOMIC_ADD_TYPED_3D = 564, ///< atomic add without result; typed view, three coordinates
    ATOMIC_MAX_RAW_I32 = 565, ///< atomic signed maximum without result; raw view, one address
    ATOMIC_MAX_STRUCTURED_I32 = 566, ///< atomic signed maximum without result; structured view, index and offset
    ATOMIC_MAX_SHARED_I32 = 567, ///< atomic signed maximum without result; shared memory
    ATOMIC_MAX_TYPED_1D_I32 = 568, ///< atomic signed maximum without result; typed view, one coordinate
    ATOMIC_MAX_TYPED_2D_I32 = 569, ///< atomic signed maximum without result; typed view, two coordinates
    ATOMIC_MAX_TYPED_3D_I32 = 570, ///< atomic signed maximum without result; typed view, three coordinates
    ATOMIC_MIN_RAW_I32 = 571, ///< atomic signed minimum without result; raw view, one address
    ATOMIC_MIN_STRUCTURED_I32 = 572, ///< atomic signed minimum without result; structured view, index and offset
    ATOMIC_MIN_SHARED_I32 = 573, ///< atomic signed minimum without result; shared memory
    ATOMIC_MIN_TYPED_1D_I32 = 574, ///< atomic signed minimum without result; typed view, one coordinate
    ATOMIC_MIN_TYPED_2D_I32 = 575, ///< atomic signed minimum without result; typed view, two coordinates
    ATOMIC_MIN_TYPED_3D_I32 = 576, ///< atomic signed minimum without result; typed view, three coordinates
    ATOMIC_MAX_RAW_U32 = 577, ///< atomic unsigned maximum without result; raw view, one address
    ATOMIC_MAX_STRUCTURED_U32 = 578, ///< atomic unsigned maximum without result; structured view, index and offset
    ATOMIC_MAX_SHARED_U32 = 579, ///< atomic unsigned maximum without result; shared memory
    ATOMIC_MAX_TYPED_1D_U32 = 580, ///< atomic unsigned maximum without result; typed view, one coordinate
    ATOMIC_MAX_TYPED_2D_U32 = 581, ///< atomic unsigned maximum without result; typed view, two coordinates
    ATOMIC_MAX_TYPED_3D_U32 = 582, ///< atomic unsigned maximum without result; typed view, three coordinates
    ATOMIC_MIN_RAW_U32 = 583, ///< atomic unsigned minimum without result; raw view, one address
    ATOMIC_MIN_STRUCTURED_U32 = 584, ///< atomic unsigned minimum without result; structured view, index and offset
    ATOMIC_MIN_SHARED_U32 = 585, ///< atomic unsigned minimum without result; shared memory
    ATOMIC_MIN_TYPED_1D_U32 = 586, ///< atomic unsigned minimum without result; typed view, one coordinate
    ATOMIC_MIN_TYPED_2D_U32 = 587, ///< atomic unsigned minimum without result; typed view, two coordinates
    ATOMIC_MIN_TYPED_3D_U32 = 588, ///< atomic unsigned minimum without result; typed view, three coordinates
    ATOMIC_CMP_STORE_RAW = 589, ///< atomic compare and store without result; raw view, one address
    ATOMIC_CMP_STORE_STRUCTURED = 590, ///< atomic compare and store without result; structured view, index and offset
    ATOMIC_CMP_STORE_SHARED = 591, ///< atomic compare and store without result; shared memory
    ATOMIC_CMP_STORE_TYPED_1D = 592, ///< atomic compare and store without result; typed view, one coordinate
    ATOMIC_CMP_STORE_TYPED_2D = 593, ///< atomic compare and store without result; typed view, two coordinates
    ATOMIC_CMP_STORE_TYPED_3D = 594, ///< atomic compare and store without result; typed view, three coordinates
    ATOMIC_AND_RAW = 595, ///< atomic and without result; raw view, one address
    ATOMIC_AND_STRUCTURED = 596, ///< atomic and without result; structured view, index and offset
    ATOMIC_AND_SHARED = 597, ///< atomic and without result; shared memory
    ATOMIC_AND_TYPED_1D = 598, ///< atomic and without result; typed view, one coordinate
    ATOMIC_AND_TYPED_2D = 599, ///< atomic and without result; typed view, two coordinates
    ATOMIC_AND_TYPED_3D = 600, ///< atomic and without result; typed view, three coordinates
    ATOMIC_OR_RAW = 601, ///< atomic or without result; raw view, one address
    ATOMIC_OR_STRUCTURED = 602, ///< atomic or without result; structured view, index and offset
    ATOMIC_OR_SHARED = 603, ///< atomic or without result; shared memory
    ATOMIC_OR_TYPED_1D = 604, ///< atomic or without result; typed view, one coordinate
    ATOMIC_OR_TYPED_2D = 605, ///< atomic or without result; typed view, two coordinates
    ATOMIC_OR_TYPED_3D = 606, ///< atomic or without result; typed view, three coordinates
    ATOMIC_XOR_RAW = 607, ///< atomic exclusive or without result; raw view, one address
    ATOMIC_XOR_STRUCTURED = 608, ///< atomic exclusive or without result; structured view, index and offset
    ATOMIC_XOR_SHARED = 609, ///< atomic exclusive or without result; shared memory
    ATOMIC_XOR_TYPED_1D = 610, ///< atomic exclusive or without result; typed view, one coordinate
    ATOMIC_XOR_TYPED_2D = 611, ///< atomic exclusive or without result; typed view, two coordinates
    ATOMIC_XOR_TYPED_3D = 612, ///< atomic exclusive or without result; typed view, three coordinates
    ATOMIC_ADD_ADDR64 = 613, ///< atomic add without result; 64-bit address
    ATOMIC_MAX_ADDR64_I32 = 614, ///< atomic signed maximum without result; 64-bit address
    ATOMIC_MIN_ADDR64_I32 = 615, ///< atomic signed minimum without result; 64-bit address
    ATOMIC_MAX_ADDR64_U32 = 616, ///< atomic unsigned maximum without result; 64-bit address
    ATOMIC_MIN_ADDR64_U32 = 617, ///< atomic unsigned minimum without result; 64-bit address
    ATOMIC_CMP_STORE_ADDR64 = 618, ///< atomic compare and store without result; 64-bit address
    ATOMIC_AND_ADDR64 = 619, ///< atomic and without result; 64-bit address
    ATOMIC_OR_ADDR64 = 620, ///< atomic or without result; 64-bit address
    ATOMIC_XOR_ADDR64 = 621, ///< atomic exclusive or without result; 64-bit address

    // MEMORY_ACCESS
    LOAD_SHARED_STRUCTURED = 622, ///< LOAD_SHARED with constant stride and offset carried in the message

    // MEMORY_WRITE
    STORE_SHARED_STRUCTURED = 623, ///< STORE_SHARED with constant stride and offset carried in the message

    // MEMORY_ACCESS
    LOAD_TYPED_MARKED_2D = 624, ///< five-parameter read of a 2D image marked in the image-mode mask
    LOAD_TYPED_MARKED_2D_ARRAY = 625, ///< five-parameter read of a 2D image array marked in the image-mode mask

    // MEMORY_WRITE
    STORE_TYPED_MARKED_2D = 626, ///< write of a 2D image marked in the image-mode mask
    STORE_TYPED_MARKED_2D_ARRAY = 627, ///< write of a 2D image array marked in the image-mode mask

    // ALU
    MOV_F64 = 628, ///< 64-bit float move
    SELECT_NONZERO_F64 = 629, ///< 64-bit float select by a 32-bit condition source
    ADD_F64 = 630, ///< 64-bit float add
    MUL_F64 = 631, ///< 64-bit float multiply
    MAD_F64 = 632, ///< 64-bit float multiply-add
    DIV_F64 = 633, ///< 64-bit float divide; never lowered, translators expand it
    RCP_F64 = 634, ///< 64-bit float reciprocal; never lowered, translators expand it
    MIN_F64 = 635, ///< 64-bit float minimum
    MAX_F64 = 636, ///< 64-bit float maximum

    // COMPARE
    CMP_F64 = 637, ///< 64-bit float compare into a flag and optionally a mask

    // ALU
    SELECT_F64 = 638, ///< 64-bit select by a flag
    F64_TO_F32 = 639, ///< convert 64-bit float to 32-bit float
    F64_TO_U32 = 640, ///< convert 64-bit float to unsigned 32-bit
    F64_TO_I32 = 641, ///< convert 64-bit float to signed 32-bit
    F64_TO_I16 = 642, ///< convert 64-bit float to signed 16-bit
    F64_TO_U16 = 643, ///< convert 64-bit float to unsigned 16-bit
    F32_TO_F64 = 644, ///< convert 32-bit float to 64-bit float
    U32_TO_F64 = 645, ///< convert unsigned 32-bit to 64-bit float
    I32_TO_F64 = 646, ///< convert signed 32-bit to 64-bit float
    I16_TO_F64 = 647, ///< convert signed 16-bit to 64-bit float
    U16_TO_F64 = 648, ///< convert unsigned 16-bit to 64-bit float
    F64_TO_I8 = 649, ///< convert 64-bit float to signed 8-bit
    F64_TO_U8 = 650, ///< convert 64-bit float to unsigned 8-bit
    I8_TO_F64 = 651, ///< convert signed 8-bit to 64-bit float
    U8_TO_F64 = 652, ///< convert unsigned 8-bit to 64-bit float

    // PAIR_JOIN
    PAIR_JOIN = 653, ///< join low and high 32-bit halves into 64-bit values

    // PAIR_SPLIT
    PAIR_SPLIT = 654, ///< split 64-bit values into low and high 32-bit halves

    // ALU
    MOV_IMM_PAIR = 655, ///< 64-bit immediate from two 32-bit immediates
    F32_TO_F16_RTZ = 656, ///< float to half float, emitted after SET_ROUNDING_RTZ
    F32_TO_F16 = 657, ///< float to half float, rounding to nearest
    F32_TO_F16_RTN = 658, ///< float to half float, emitted after SET_ROUNDING_RTN
    F32_TO_F16_RTP = 659, ///< float to half float, emitted after SET_ROUNDING_RTP
    F16_TO_F32 = 660, ///< convert half float to 32-bit float
    DERIV_X_FINE = 661, ///< fine screen-space derivative in x
    DERIV_Y_FINE = 662, ///< fine screen-space derivative in y
    FIRST_BIT_HIGH_U32 = 663, ///< position of the highest set bit, counted from the top
    FIRST_BIT_LOW = 664, ///< position of the lowest set bit
    FIRST_BIT_HIGH_I32 = 665, ///< position of the highest bit that differs from the sign
    SHL_I32 = 666, ///< shift left with signed operand type
    ASR_I32 = 667, ///< arithmetic shift right with signed operand type
    BITFIELD_EXTRACT_U32 = 668, ///< unsigned bit-field extract
    BITFIELD_EXTRACT_I32 = 669, ///< signed bit-field extract
    COUNT_BITS = 670, ///< population count
    REVERSE_BITS = 671, ///< reverse the bit order
    BITFIELD_INSERT = 672, ///< whole insert from width, offset, value and base: mask step, then merge step
    BITFIELD_MASK = 673, ///< mask step of the insert alone: mask from width and offset
    BITFIELD_MERGE = 674, ///< merge step of the insert alone: value into base under a mask
    ADD_CARRY_U32 = 675, ///< unsigned add; carry to destination 1
    SUB_BORROW_U32 = 676, ///< unsigned subtract; borrow to destination 1
    INSERT_ELEMENT = 678, ///< copy a register and replace one element
    MOV_IMM_LANES = 679, ///< write one immediate per lane into one register
    WIDEN_WORDS = 680, ///< sixteen packed 16-bit elements to sixteen 32-bit lanes
    RESCALE_THREAD_OFFSET = 681, ///< copy the payload header, converting its per-thread offset to a power-of-two stride
    PREFIX_SUM = 682, ///< inclusive prefix sum over enabled lanes, preparing a single-lane atomic
    PREFIX_SUM_MASKED = 683, ///< PREFIX_SUM with lanes masked by the pixel mask
    PREFIX_RECOMBINE = 684, ///< per-lane results after a single-lane atomic: prefix sum plus old value minus own operand
    PREFIX_RECOMBINE_MASKED = 685, ///< PREFIX_RECOMBINE in lanes whose mask source is non-zero
    PREFIX_COUNT = 686, ///< prefix sum of an immediate over enabled lanes
    PREFIX_COUNT_MASKED = 687, ///< PREFIX_COUNT with lanes masked by the pixel mask
    PREFIX_COUNT_RECOMBINE_MASKED = 688, ///< counter form of PREFIX_RECOMBINE_MASKED

    // DATA_MOVEMENT
    EVAL_AT_SAMPLE_NOPERSPECTIVE = 689, ///< pixel interpolator request for non-perspective coordinates at a run-time sample index
    EVAL_AT_SAMPLE_PERSPECTIVE = 690, ///< pixel interpolator request for perspective coordinates at a run-time sample index

    // COMPARE
    DISCARD = 691, ///< clear the pixel-mask bits of all enabled lanes

    // ALU
    READ_NUMBERED_REGISTER = 692, ///< read the general register whose number is an immediate
    READ_FLAG_ELEMENT = 693, ///< read an element of a flag register
    READ_CONTROL_ELEMENT = 694, ///< read an element of the control register
    READ_THREAD_HEADER_ID = 695, ///< low nine bits of payload header dword 5
    READ_STATE_FIELD = 696, ///< state register masked with an immediate
    TILED_QUAD_OFFSETS = 697, ///< byte offset of each 2x2 pixel group in a tiled surface

    // OUTPUT_MESSAGE
    OUTPUT_WRITE = 698, ///< write to a vertex or patch URB entry
    OUTPUT_READ = 699, ///< read from a vertex or patch URB entry

    // ALU
    SELECT_CMP = 700, ///< choose between two sources by comparing a third with zero

    // SAMPLER
    SAMPLER_FUNC_A_TO_MEMORY = 701, ///< sampler function code 1; the translator stores the response to shared memory
    SAMPLER_FUNC_A_ROW = 702, ///< sampler function code 1, one 16-bit result component
    SAMPLER_FUNC_A_BLOCK = 703, ///< sampler function code 1, four 16-bit result components
    SAMPLER_FUNC_C_TO_MEMORY = 704, ///< sampler function code 3; the translator stores the response to shared memory
    SAMPLER_FUNC_C_LOW_ROW = 705, ///< sampler function code 3, low word unpacked, one component
    SAMPLER_FUNC_C_LOW_BLOCK = 706, ///< sampler function code 3, low word unpacked, four components
    SAMPLER_FUNC_C_HIGH_ROW = 707, ///< sampler function code 3, high word unpacked, one component
    SAMPLER_FUNC_C_HIGH_BLOCK = 708, ///< sampler function code 3, high word unpacked, four components
    SAMPLER_FUNC_E = 709, ///< sampler function code 5; one-row response stored to shared memory
    SAMPLER_FUNC_D = 710, ///< sampler function code 4; one-row response stored to shared memory
    SAMPLER_FUNC_B = 711, ///< sampler function code 2, no sampler state; response stored to shared memory
    SAMPLER_FUNC_G = 712, ///< sampler function code 7, one extra parameter; response stored to shared memory
    SAMPLER_FUNC_F = 713, ///< sampler function code 6, two extra parameters; response stored to shared memory
    SAMPLER_FUNC_F_ALT = 714, ///< second form of SAMPLER_FUNC_F, lowered identically

    // VEC4_ALU
    VEC4_ADD_I64 = 715, ///< signed 64-bit add
    VEC4_ADD_U64 = 716, ///< unsigned 64-bit add
    VEC4_U32_TO_I64 = 717, ///< convert unsigned 32-bit to signed 64-bit
    VEC4_U32_TO_U64 = 718, ///< convert unsigned 32-bit to unsigned 64-bit

    // ALU
    NOT_I64 = 719, ///< 64-bit bitwise complement
    MOV_I64 = 720, ///< 64-bit integer move
    SELECT_NONZERO_I64 = 721, ///< 64-bit integer select by a 32-bit condition source

    // COMPARE
    CMP_I64 = 722, ///< signed 64-bit compare into a flag and optionally a mask
    CMP_U64 = 723, ///< unsigned 64-bit compare into a flag and optionally a mask

    // ALU
    ADD_I64 = 724, ///< signed 64-bit add
    MAX_I64 = 725, ///< signed 64-bit maximum
    MIN_I64 = 726, ///< signed 64-bit minimum
    ADD_U64 = 727, ///< unsigned 64-bit add
    SUB_U64 = 728, ///< unsigned 64-bit subtract
    MAX_U64 = 729, ///< unsigned 64-bit maximum
    MIN_U64 = 730, ///< unsigned 64-bit minimum
    AND_I64 = 731, ///< 64-bit bitwise and
    OR_I64 = 732, ///< 64-bit bitwise or
    ASR_I64 = 733, ///< 64-bit arithmetic shift right
    SHL_I64 = 734, ///< 64-bit shift left
    SHR_I64 = 735, ///< 64-bit logical shift right
    XOR_I64 = 736, ///< 64-bit bitwise exclusive or
    I32_TO_I64 = 737, ///< convert signed 32-bit to signed 64-bit
    U32_TO_I64 = 738, ///< convert unsigned 32-bit to signed 64-bit
    I16_TO_I64 = 739, ///< convert signed 16-bit to signed 64-bit
    U16_TO_I64 = 740, ///< convert unsigned 16-bit to signed 64-bit
    I8_TO_I64 = 741, ///< convert signed 8-bit to signed 64-bit
    U8_TO_I64 = 742, ///< convert unsigned 8-bit to signed 64-bit
    I32_TO_U64 = 743, ///< convert signed 32-bit to unsigned 64-bit
    U32_TO_U64 = 744, ///< convert unsigned 32-bit to unsigned 64-bit
    I16_TO_U64 = 745, ///< convert signed 16-bit to unsigned 64-bit
    U16_TO_U64 = 746, ///< convert unsigned 16-bit to unsigned 64-bit
    I8_TO_U64 = 747, ///< convert signed 8-bit to unsigned 64-bit
    U8_TO_U64 = 748, ///< convert unsigned 8-bit to unsigned 64-bit
    I64_TO_I32 = 749, ///< convert signed 64-bit to signed 32-bit
    I64_TO_U32 = 750, ///< convert signed 64-bit to unsigned 32-bit
    I64_TO_I16 = 751, ///< convert signed 64-bit to signed 16-bit
    I64_TO_U16 = 752, ///< convert signed 64-bit to unsigned 16-bit
    I64_TO_I8 = 753, ///< convert signed 64-bit to signed 8-bit
    I64_TO_U8 = 754, ///< convert signed 64-bit to unsigned 8-bit
    U64_TO_I32 = 755, ///< convert unsigned 64-bit to signed 32-bit
    U64_TO_U32 = 756, ///< convert unsigned 64-bit to unsigned 32-bit
    U64_TO_I16 = 757, ///< convert unsigned 64-bit to signed 16-bit
    U64_TO_U16 = 758, ///< convert unsigned 64-bit to unsigned 16-bit
    U64_TO_I8 = 759, ///< convert unsigned 64-bit to signed 8-bit
    U64_TO_U8 = 760, ///< convert unsigned 64-bit to unsigned 8-bit
    U64_TO_I64 = 761, ///< convert unsigned 64-bit to signed 64-bit
    I64_TO_U64 = 762, ///< convert signed 64-bit to unsigned 64-bit
    F32_TO_I64 = 763, ///< convert 32-bit float to signed 64-bit
    F32_TO_U64 = 764, ///< convert 32-bit float to unsigned 64-bit
    I64_TO_F32 = 765, ///< convert signed 64-bit to 32-bit float
    U64_TO_F32 = 766, ///< convert unsigned 64-bit to 32-bit float
    F64_TO_I64 = 767, ///< convert 64-bit float to signed 64-bit
    F64_TO_U64 = 768, ///< convert 64-bit float to unsigned 64-bit
    I64_TO_F64 = 769, ///< convert signed 64-bit to 64-bit float
    U64_TO_F64 = 770, ///< convert unsigned 64-bit to 64-bit float
    PLANE = 771, ///< evaluate an attribute's plane equation at per-lane coordinates
    MAD_MACRO_STEP = 772, ///< extended-precision multiply-add step of correctly rounded divide and square root
    DIV_MACRO_F64 = 773, ///< refinement sequence for 64-bit divide (mode 0) or reciprocal (mode 1)
    SQRT_MACRO_F64 = 774, ///< refinement sequence for 64-bit square root
    DIV_ESTIMATE = 775, ///< first approximation for correctly rounded divide, with an early-out flag
    RSQ_ESTIMATE = 776, ///< first approximation for correctly rounded square root, with an early-out flag
    DIV_IEEE_F32 = 778, ///< selects the correctly rounded float divide sequence in the translator; no class builds it

    // SAMPLER
    SAMPLER_FLUSH = 779, ///< sampler flush message followed by a waiting move

    // MEMORY_WRITE
    ATOMIC_MAX_RAW_F32 = 780, ///< atomic float maximum (operation code 1) without result; raw view, one address
    /// atomic float maximum (operation code 1) without result; structured view, index and offset
    ATOMIC_MAX_STRUCTURED_F32 = 781,
    ATOMIC_MAX_SHARED_F32 = 782, ///< atomic float maximum (operation code 1) without result; shared memory
    ATOMIC_MIN_RAW_F32 = 783, ///< atomic float minimum (operation code 2) without result; raw view, one address
    /// atomic float minimum (operation code 2) without result; structured view, index and offset
    ATOMIC_MIN_STRUCTURED_F32 = 784,
    ATOMIC_MIN_SHARED_F32 = 785, ///< atomic float minimum (operation code 2) without result; shared memory
    ATOMIC_CMP_STORE_RAW_F32 = 786, ///< atomic float compare and store (operation code 3) without result; raw view, one address
    /// atomic float compare and store (operation code 3) without result; structured view, index and offset
    ATOMIC_CMP_STORE_STRUCTURED_F32 = 787,
    ATOMIC_CMP_STORE_SHARED_F32 = 788, ///< atomic float compare and store (operation code 3) without result; shared memory
    FIXED_REGISTER_RESERVED = 789, ///< counted with the URB messages as a fixed-register opcode; no class builds it

    // VEC4_MASKED_MOVE
    VEC4_MOV_MASKED = 792, ///< four-channel move with swizzle and write mask, keeping the other channels

    // INTERPOLATION
    PIXEL_X = 797, ///< pixel x position as a float
    PIXEL_Y = 798, ///< pixel y position as a float
    SAMPLE_OFFSET_X = 799, ///< x position offset from packed fixed-point payload bytes
    SAMPLE_OFFSET_Y = 800, ///< y position offset from packed fixed-point payload bytes
    FOG_LINEAR = 801, ///< linear falloff factor
    FOG_EXP = 802, ///< exponential falloff factor
    FOG_EXP_SQUARED = 803, ///< squared exponential falloff factor
    FRONT_FACE_TO_FLAG = 804, ///< flag set where the payload's first word is not negative
    PIXEL_MASK_TO_FLAG = 805, ///< load a flag from the payload's pixel mask word
    PIXEL_MASK_OR_WORD_TO_FLAG = 806, ///< bitwise or of the payload pixel mask and a word into a flag, for the centroid fix-up

    // RENDER_TARGET_WRITE
    RT_WRITE_SIMD16 = 807, ///< colour write, 16 lanes
    RT_WRITE_SIMD16_ALPHA = 808, ///< colour write, 16 lanes; with source alpha
    RT_WRITE_SIMD16_DEPTH = 809, ///< colour write, 16 lanes; with depth
    RT_WRITE_SIMD16_ALPHA_DEPTH = 810, ///< colour write, 16 lanes; with source alpha, depth
    RT_WRITE_SIMD16_MASK = 811, ///< colour write, 16 lanes; with output mask
    RT_WRITE_SIMD16_ALPHA_MASK = 812, ///< colour write, 16 lanes; with source alpha, output mask
    RT_WRITE_SIMD16_DEPTH_MASK = 813, ///< colour write, 16 lanes; with depth, output mask
    RT_WRITE_SIMD16_ALPHA_DEPTH_MASK = 814, ///< colour write, 16 lanes; with source alpha, depth, output mask
    RT_WRITE_REPLICATED = 815, ///< colour write, replicated form
    RT_WRITE_REPLICATED_MASK = 816, ///< colour write, replicated form; with output mask
    RT_WRITE_DUAL_LOW = 817, ///< dual-source write, first eight lanes
    RT_WRITE_DUAL_LOW_DEPTH = 818, ///< dual-source write, first eight lanes; with depth
    RT_WRITE_DUAL_LOW_MASK = 819, ///< dual-source write, first eight lanes; with output mask
    RT_WRITE_DUAL_LOW_DEPTH_MASK = 820, ///< dual-source write, first eight lanes; with depth, output mask
    RT_WRITE_DUAL_HIGH = 821, ///< dual-source write, second eight lanes
    RT_WRITE_DUAL_HIGH_DEPTH = 822, ///< dual-source write, second eight lanes; with depth
    RT_WRITE_DUAL_HIGH_MASK = 823, ///< dual-source write, second eight lanes; with output mask
    RT_WRITE_DUAL_HIGH_DEPTH_MASK = 824, ///< dual-source write, second eight lanes; with depth, output mask
    RT_WRITE_SIMD8 = 825, ///< colour write, 8 lanes
    RT_WRITE_SIMD8_ALPHA = 826, ///< colour write, 8 lanes; with source alpha
    RT_WRITE_SIMD8_DEPTH = 827, ///< colour write, 8 lanes; with depth
    RT_WRITE_SIMD8_ALPHA_DEPTH = 828, ///< colour write, 8 lanes; with source alpha, depth
    RT_WRITE_SIMD8_MASK = 829, ///< colour write, 8 lanes; with output mask
    RT_WRITE_SIMD8_ALPHA_MASK = 830, ///< colour write, 8 lanes; with source alpha, output mask
    RT_WRITE_SIMD8_DEPTH_MASK = 831, ///< colour write, 8 lanes; with depth, output mask
    RT_WRITE_SIMD8_ALPHA_DEPTH_MASK = 832, ///< colour write, 8 lanes; with source alpha, depth, output mask
    RT_WRITE_DUAL_LOW_STENCIL = 833, ///< dual-source write, first eight lanes; with stencil
    RT_WRITE_DUAL_LOW_DEPTH_STENCIL = 834, ///< dual-source write, first eight lanes; with depth, stencil
    RT_WRITE_DUAL_LOW_MASK_STENCIL = 835, ///< dual-source write, first eight lanes; with output mask, stencil
    RT_WRITE_DUAL_LOW_DEPTH_MASK_STENCIL = 836, ///< dual-source write, first eight lanes; with depth, output mask, stencil
    RT_WRITE_DUAL_HIGH_STENCIL = 837, ///< dual-source write, second eight lanes; with stencil
    RT_WRITE_DUAL_HIGH_DEPTH_STENCIL = 838, ///< dual-source write, second eight lanes; with depth, stencil
    RT_WRITE_DUAL_HIGH_MASK_STENCIL = 839, ///< dual-source write, second eight lanes; with output mask, stencil
    RT_WRITE_DUAL_HIGH_DEPTH_MASK_STENCIL = 840, ///< dual-source write, second eight lanes; with depth, output mask, stencil
    RT_WRITE_SIMD8_STENCIL = 841, ///< colour write, 8 lanes; with stencil
    RT_WRITE_SIMD8_ALPHA_STENCIL = 842, ///< colour write, 8 lanes; with source alpha, stencil
    RT_WRITE_SIMD8_DEPTH_STENCIL = 843, ///< colour write, 8 lanes; with depth, stencil
    RT_WRITE_SIMD8_ALPHA_DEPTH_STENCIL = 844, ///< colour write, 8 lanes; with source alpha, depth, stencil
    RT_WRITE_SIMD8_MASK_STENCIL = 845, ///< colour write, 8 lanes; with output mask, stencil
    RT_WRITE_SIMD8_ALPHA_MASK_STENCIL = 846, ///< colour write, 8 lanes; with source alpha, output mask, stencil
    RT_WRITE_SIMD8_DEPTH_MASK_STENCIL = 847, ///< colour write, 8 lanes; with depth, output mask, stencil
    RT_WRITE_SIMD8_ALPHA_DEPTH_MASK_STENCIL = 848, ///< colour write, 8 lanes; with source alpha, depth, output mask, stencil
    RT_WRITE_REPLICATED_DIRECT = 849, ///< write of one replicated colour straight from an attribute register
    RT_WRITE_NOCOLOR16 = 850, ///< write without colour, 16 lanes
    RT_WRITE_NOCOLOR16_ALPHA = 851, ///< write without colour, 16 lanes; with source alpha
    RT_WRITE_NOCOLOR16_DEPTH = 852, ///< write without colour, 16 lanes; with depth
    RT_WRITE_NOCOLOR16_ALPHA_DEPTH = 853, ///< write without colour, 16 lanes; with source alpha, depth
    RT_WRITE_NOCOLOR16_MASK = 854, ///< write without colour, 16 lanes; with output mask
    RT_WRITE_NOCOLOR16_ALPHA_MASK = 855, ///< write without colour, 16 lanes; with source alpha, output mask
    RT_WRITE_NOCOLOR16_DEPTH_MASK = 856, ///< write without colour, 16 lanes; with depth, output mask
    RT_WRITE_NOCOLOR16_ALPHA_DEPTH_MASK = 857, ///< write without colour, 16 lanes; with source alpha, depth, output mask
    RT_WRITE_NOCOLOR_REPLICATED = 858, ///< write without colour, replicated form
    RT_WRITE_NOCOLOR_REPLICATED_MASK = 859, ///< write without colour, replicated form; with output mask
    RT_WRITE_NOCOLOR8 = 860, ///< write without colour, 8 lanes
    RT_WRITE_NOCOLOR8_ALPHA = 861, ///< write without colour, 8 lanes; with source alpha
    RT_WRITE_NOCOLOR8_DEPTH = 862, ///< write without colour, 8 lanes; with depth
    RT_WRITE_NOCOLOR8_ALPHA_DEPTH = 863, ///< write without colour, 8 lanes; with source alpha, depth
    RT_WRITE_NOCOLOR8_MASK = 864, ///< write without colour, 8 lanes; with output mask
    RT_WRITE_NOCOLOR8_ALPHA_MASK = 865, ///< write without colour, 8 lanes; with source alpha, output mask
    RT_WRITE_NOCOLOR8_DEPTH_MASK = 866, ///< write without colour, 8 lanes; with depth, output mask
    RT_WRITE_NOCOLOR8_ALPHA_DEPTH_MASK = 867, ///< write without colour, 8 lanes; with source alpha, depth, output mask
    RT_WRITE_NOCOLOR8_STENCIL = 868, ///< write without colour, 8 lanes; with stencil
    RT_WRITE_NOCOLOR8_ALPHA_STENCIL = 869, ///< write without colour, 8 lanes; with source alpha, stencil
    RT_WRITE_NOCOLOR8_DEPTH_STENCIL = 870, ///< write without colour, 8 lanes; with depth, stencil
    RT_WRITE_NOCOLOR8_ALPHA_DEPTH_STENCIL = 871, ///< write without colour, 8 lanes; with source alpha, depth, stencil
    RT_WRITE_NOCOLOR8_MASK_STENCIL = 872, ///< write without colour, 8 lanes; with output mask, stencil
    RT_WRITE_NOCOLOR8_ALPHA_MASK_STENCIL = 873, ///< write without colour, 8 lanes; with source alpha, output mask, stencil
    RT_WRITE_NOCOLOR8_DEPTH_MASK_STENCIL = 874, ///< write without colour, 8 lanes; with depth, output mask, stencil
    /// write without colour, 8 lanes; with source alpha, depth, output mask, stencil
    RT_WRITE_NOCOLOR8_ALPHA_DEPTH_MASK_STENCIL = 875,

    // INTERPOLATION
    SAMPLE_INDEX_FROM_HEADER = 876, ///< per-lane sample index from the header's starting sample and a byte pattern
    EVAL_AT_LANE_OFFSET = 877, ///< interpolator message with per-lane offsets
    EVAL_AT_OFFSET = 878, ///< interpolator message with immediate offsets
    EVAL_AT_SAMPLE = 879, ///< interpolator message at a sample index
    EVAL_AT_CENTROID = 880, ///< interpolator message at the centroid, no parameters
    SAMPLE_INDEX_FROM_PAYLOAD = 884, ///< spread a payload word's four-bit sample indices over groups of four lanes

    // RENDER_TARGET_READ
    RT_READ_SIMD16 = 885, ///< read 16 lanes; eight-register response
    RT_READ_SIMD8 = 886, ///< read 8 lanes; four-register response

    // INTERPOLATION
    SAMPLE_POSITION_LOOKUP = 887, ///< read one sample position from a position table
    SAMPLE_POSITION_TABLE = 888, ///< write the standard position table for a sample count

    // COMPUTE_ALU
    MUL_HIGH_ADD_U32 = 889, ///< high 32 bits of an unsigned product plus a 16-bit addend
    ZERO_EXTEND_WORD = 890, ///< widen 16-bit thread ids to 32 bits
    LAST_LANE_BYTE_OFFSET = 891, ///< four times the index of a flag's highest set bit
    READ_DWORD_INDIRECT = 892, ///< replace a byte offset by the dword there: one lane's resource index
    CLEAR_MATCHING_LANES = 893, ///< flag keeps only the lanes whose value differs from a scalar
    MASK_THREAD_HEADER_ID = 894, ///< mask a scalar header field to nine bits
    KEEP_ALIVE_PAIR = 895, ///< uses two sources; has a side effect but no code
    CLEAR_HEADER_OFFSET = 896, ///< clear dword 2 of a message header
    INIT_MESSAGE_HEADER = 897, ///< copy the thread header and set dwords 2, 5 and 7

    // COMPUTE_RESOURCE
    COMPUTE_RESOURCE_SIZE = 898, ///< single-result size query before expansion into COMPUTE_RESOURCE_SIZE_MESSAGE
    COMPUTE_LOAD = 899, ///< load of up to four channels before expansion into messages
    COMPUTE_STORE = 900, ///< store of up to four channels before expansion into messages
    COMPUTE_ATOMIC_ADD = 901, ///< atomic add before expansion into its message form
    COMPUTE_ATOMIC_INC = 902, ///< atomic increment before expansion into its message form
    COMPUTE_ATOMIC_SUB = 903, ///< atomic subtract before expansion into its message form
    COMPUTE_ATOMIC_MAX_I32 = 904, ///< atomic signed maximum before expansion into its message form
    COMPUTE_ATOMIC_MIN_I32 = 905, ///< atomic signed minimum before expansion into its message form
    COMPUTE_ATOMIC_MAX_U32 = 906, ///< atomic unsigned maximum before expansion into its message form
    COMPUTE_ATOMIC_MIN_U32 = 907, ///< atomic unsigned minimum before expansion into its message form
    COMPUTE_ATOMIC_AND = 908, ///< atomic and before expansion into its message form
    COMPUTE_ATOMIC_OR = 909, ///< atomic or before expansion into its message form
    COMPUTE_ATOMIC_XOR = 910, ///< atomic exclusive or before expansion into its message form
    COMPUTE_ATOMIC_EXCHANGE = 911, ///< atomic exchange before expansion into its message form
    COMPUTE_ATOMIC_CMP_EXCHANGE = 912, ///< atomic compare and exchange before expansion into its message form
    COMPUTE_RESOURCE_SIZE_MESSAGE = 913, ///< sampler message of type 10 with one operand; first channel only
    COMPUTE_LOAD_ELEMENT_ADDR32 = 914, ///< read one 1, 2 or 4-byte element per lane at 32-bit offsets
    COMPUTE_LOAD_CHANNELS_ADDR32 = 915, ///< channel-masked read at 32-bit offsets
    COMPUTE_LOAD_BLOCK_ADDR32 = 916, ///< block read at a uniform 32-bit offset
    COMPUTE_STORE_ELEMENT_ADDR32 = 917, ///< write one 1, 2 or 4-byte element per lane at 32-bit offsets
    COMPUTE_STORE_CHANNELS_ADDR32 = 918, ///< channel-masked write at 32-bit offsets
    COMPUTE_ATOMIC_ADD_ADDR32 = 919, ///< atomic add message at per-lane 32-bit offsets
    COMPUTE_ATOMIC_INC_ADDR32 = 920, ///< atomic increment message at per-lane 32-bit offsets
    COMPUTE_ATOMIC_SUB_ADDR32 = 921, ///< atomic subtract message at per-lane 32-bit offsets
    COMPUTE_ATOMIC_MAX_ADDR32_I32 = 922, ///< atomic signed maximum message at per-lane 32-bit offsets
    COMPUTE_ATOMIC_MIN_ADDR32_I32 = 923, ///< atomic signed minimum message at per-lane 32-bit offsets
    COMPUTE_ATOMIC_MAX_ADDR32_U32 = 924, ///< atomic unsigned maximum message at per-lane 32-bit offsets
    COMPUTE_ATOMIC_MIN_ADDR32_U32 = 925, ///< atomic unsigned minimum message at per-lane 32-bit offsets
    COMPUTE_ATOMIC_AND_ADDR32 = 926, ///< atomic and message at per-lane 32-bit offsets
    COMPUTE_ATOMIC_OR_ADDR32 = 927, ///< atomic or message at per-lane 32-bit offsets
    COMPUTE_ATOMIC_XOR_ADDR32 = 928, ///< atomic exclusive or message at per-lane 32-bit offsets
    COMPUTE_ATOMIC_EXCHANGE_ADDR32 = 929, ///< atomic exchange message at per-lane 32-bit offsets
    COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR32 = 930, ///< atomic compare and exchange message at per-lane 32-bit offsets
    COMPUTE_LOAD_ADDR64 = 931, ///< multi-channel read at 64-bit addresses, split before lowering
    COMPUTE_STORE_ADDR64 = 932, ///< multi-channel write at 64-bit addresses, split before lowering
    COMPUTE_LOAD_ELEMENT_ADDR64 = 933, ///< read one element per lane at 64-bit addresses
    COMPUTE_LOAD_CHANNELS_ADDR64 = 934, ///< channel-masked read at 64-bit addresses
    COMPUTE_STORE_ELEMENT_ADDR64 = 935, ///< write one element per lane at 64-bit addresses
    COMPUTE_STORE_CHANNELS_ADDR64 = 936, ///< channel-masked write at 64-bit addresses
    COMPUTE_ATOMIC_ADD_ADDR64 = 937, ///< atomic add message at 64-bit addresses
    COMPUTE_ATOMIC_INC_ADDR64 = 938, ///< atomic increment message at 64-bit addresses
    COMPUTE_ATOMIC_SUB_ADDR64 = 939, ///< atomic subtract message at 64-bit addresses
    COMPUTE_ATOMIC_MAX_ADDR64_I32 = 940, ///< atomic signed maximum message at 64-bit addresses
    COMPUTE_ATOMIC_MIN_ADDR64_I32 = 941, ///< atomic signed minimum message at 64-bit addresses
    COMPUTE_ATOMIC_MAX_ADDR64_U32 = 942, ///< atomic unsigned maximum message at 64-bit addresses
    COMPUTE_ATOMIC_MIN_ADDR64_U32 = 943, ///< atomic unsigned minimum message at 64-bit addresses
    COMPUTE_ATOMIC_AND_ADDR64 = 944, ///< atomic and message at 64-bit addresses
    COMPUTE_ATOMIC_OR_ADDR64 = 945, ///< atomic or message at 64-bit addresses
    COMPUTE_ATOMIC_XOR_ADDR64 = 946, ///< atomic exclusive or message at 64-bit addresses
    COMPUTE_ATOMIC_EXCHANGE_ADDR64 = 947, ///< atomic exchange message at 64-bit addresses
    COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64 = 948, ///< atomic compare and exchange message at 64-bit addresses

    // COMPUTE_ALU
    GLOBAL_THREAD_ID = 949, ///< group id times an immediate size plus the per-lane local id
    GLOBAL_THREAD_ID_WORD = 950, ///< as GLOBAL_THREAD_ID with a scalar offset and a 16-bit per-lane addend
    GLOBAL_THREAD_ID_WITH_OFFSET = 951, ///< group id times size plus offset plus the 16-bit local id
    PARAM_HEADER_FROM_MODES = 952, ///< three-register parameter block chosen by four small mode values
    PARAM_TABLE_FROM_MODE = 953, ///< two-register constant table chosen by one mode value
    PARAM_HEADER_ADJUST = 954, ///< copy a header block and adjust its fields
    PARAM_HEADER_BUILD = 955, ///< build a header block from zero
    PARAM_HEADER_SET_BYTES = 956, ///< copy a header block and set two bytes
    RESULT_SPREAD_BY_PATTERN = 957, ///< spread 16 result elements in one of three run-time patterns
    PARAM_INIT_WITH_MODES = 958, ///< fresh block from two 16-bit coordinates and two mode fields
    PARAM_SET_WINDOW = 959, ///< add one offset coordinate pair and mode tables to a block
    PARAM_SET_DUAL_WINDOW = 960, ///< add two offset coordinate pairs and mode tables to a block

    // SURFACE_MESSAGE
    SURFACE_MSG_PAIR = 961, ///< message to shared function 8 on two surfaces
    SURFACE_MSG_TRIPLE = 962, ///< message to shared function 8 on three surfaces
    SURFACE_MSG_PAIR_LONG_OUT = 963, ///< SURFACE_MSG_PAIR with a longer response
    SURFACE_MSG_TRIPLE_LONG_OUT = 964, ///< SURFACE_MSG_TRIPLE with a longer response
    SURFACE_MSG_PAIR_LONG_IN = 965, ///< SURFACE_MSG_PAIR with a longer payload
    SURFACE_MSG_TRIPLE_LONG_IN = 966, ///< SURFACE_MSG_TRIPLE with a longer payload
    SURFACE_MSG_PAIR_LONG_IN_OUT = 967, ///< SURFACE_MSG_PAIR with a longer payload and response
    SURFACE_MSG_TRIPLE_LONG_IN_OUT = 968, ///< SURFACE_MSG_TRIPLE with a longer payload and response

    // COMPUTE_ALU
    RESULT_SELECT_DWORDS = 969, ///< repeat dwords of a result block chosen by selector and flag
    RESULT_SELECT_WORDS = 970, ///< repeat words of a result block chosen by selector and flag
    PARAM_SET_FLAG_A = 971, ///< copy a block and set bit 28 of its second register's dword 1
    PARAM_SET_FLAG_AND_VALUE = 972, ///< copy a block, set one flag bit and write one dword
    RESULT_SELECT_NIBBLE = 973, ///< low or high nibble of byte 4 of a result block
    RESULT_DWORD_A = 974, ///< broadcast dword 0 of result register 1
    RESULT_WORD_A = 975, ///< broadcast word 0 of result register 5
    PARAM_INIT_VECTORS = 976, ///< build two blocks and split a 64-bit source into two more
    PARAM_INIT_VECTORS_EXTRA = 977, ///< PARAM_INIT_VECTORS with one further byte field
    PARAM_SET_FLAG_B = 978, ///< copy a block and set bit 2 of its second register's dword 0

    // SURFACE_MESSAGE
    SURFACE_MSG_B_PAIR = 979, ///< message of type 3 to shared function 13 on two surfaces
    SURFACE_MSG_B_TRIPLE = 980, ///< message of type 3 to shared function 13 on three surfaces

    // COMPUTE_ALU
    PARAM_INIT = 981, ///< fresh two-register block from two 16-bit coordinates
    PARAM_PACK_BYTES = 982, ///< copy two blocks and pack per-lane bytes into them and a third
    PARAM_PACK_VECTORS = 983, ///< copy a block, set fields and build a second from 64-bit values
    PARAM_SET_QWORD = 984, ///< copy two blocks, set a flag bit and one 64-bit field

    // SURFACE_MESSAGE
    SURFACE_MSG_C_SINGLE = 985, ///< message of type 1 to shared function 13 on one surface
    SURFACE_MSG_C_PAIR = 986, ///< message of type 1 to shared function 13 on two surfaces
    SURFACE_MSG_C_TRIPLE = 987, ///< message of type 1 to shared function 13 on three surfaces

    // COMPUTE_ALU
    RESULT_BITS_HIGH = 988, ///< bits 4-5 of byte 0 of a result block
    RESULT_WORD_B = 989, ///< broadcast the word at byte 12 of a result block
    RESULT_QWORD_A = 990, ///< broadcast the 64-bit value at byte 16 of a result block
    RESULT_DWORD_B = 991, ///< broadcast dword 1 of result register 6
    RESULT_QWORD_B = 992, ///< broadcast the 64-bit value at byte 8 of result register 6
    PARAM_SET_TABLE = 993, ///< copy two blocks; insert one register, two dwords and flag bits
    PARAM_SET_FLAG_C = 994, ///< copy a block and set bit 21 of its second register's dword 7
    PARAM_SET_FLAG_D = 995, ///< copy a block and set bit 29 of its second register's dword 1
    PARAM_SET_FLAG_E = 996, ///< copy a block and set bit 18 of its second register's dword 7
    PARAM_SET_FLAG_F = 997, ///< copy a block and set bit 7 of its second register's dword 0
    RESULT_LANE_QWORDS = 998, ///< per-lane 64-bit values from result registers 1 to 4
    RESULT_LANE_WORDS = 999, ///< sixteen 16-bit values from result register 5
    RESULT_WORD_C = 1000, ///< broadcast the word at byte 8 of a result block
    RESULT_BITS_LOW = 1001, ///< bits 0-1 of byte 0 of a result block
    RESULT_BYTE_A = 1002, ///< broadcast byte 25 of a result block
    RESULT_BYTE_B = 1003, ///< broadcast byte 26 of a result block
    RESULT_TOP_BIT = 1004, ///< bit 15 of word 0 of a result block

    // COMPUTE_RESOURCE
    COMPUTE_LOAD_INDEXED_ADDR32 = 1005, ///< multi-channel read at a base plus per-lane offsets, split before lowering
    COMPUTE_STORE_INDEXED_ADDR32 = 1006, ///< multi-channel write at a base plus per-lane offsets, split before lowering
    COMPUTE_LOAD_ELEMENT_INDEXED_ADDR32 = 1007, ///< read one element per lane at a base plus offsets
    COMPUTE_STORE_ELEMENT_INDEXED_ADDR32 = 1008, ///< write one element per lane at a base plus offsets
    COMPUTE_LOAD_CHANNELS_INDEXED_ADDR32 = 1009, ///< channel-masked read at a base plus offsets
    COMPUTE_STORE_CHANNELS_INDEXED_ADDR32 = 1010, ///< channel-masked write at a base plus offsets
    COMPUTE_LOAD_INDEXED_ADDR64 = 1011, ///< multi-channel read at a 64-bit base plus offsets, split before lowering
    COMPUTE_STORE_INDEXED_ADDR64 = 1012, ///< multi-channel write at a 64-bit base plus offsets, split before lowering
    COMPUTE_LOAD_ELEMENT_INDEXED_ADDR64 = 1013, ///< read one element per lane at a 64-bit base plus offsets
    COMPUTE_STORE_ELEMENT_INDEXED_ADDR64 = 1014, ///< write one element per lane at a 64-bit base plus offsets
    COMPUTE_LOAD_CHANNELS_INDEXED_ADDR64 = 1015, ///< channel-masked read at a 64-bit base plus offsets
    COMPUTE_STORE_CHANNELS_INDEXED_ADDR64 = 1016, ///< channel-masked write at a 64-bit base plus offsets
    COMPUTE_ATOMIC_MIN_ADDR32_F32 = 1017, ///< atomic float minimum (operation code 2) at per-lane 32-bit offsets
    COMPUTE_ATOMIC_MAX_ADDR32_F32 = 1018, ///< atomic float maximum (operation code 1) at per-lane 32-bit offsets
    /// atomic float compare and exchange (operation code 3) at per-lane 32-bit offsets
    COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR32_F32 = 1019,
    COMPUTE_ATOMIC_MAX_ADDR64_F32 = 1020, ///< atomic float maximum (operation code 1) at 64-bit addresses
    COMPUTE_ATOMIC_MIN_ADDR64_F32 = 1021, ///< atomic float minimum (operation code 2) at 64-bit addresses
    COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64_F32 = 1022, ///< atomic float compare and exchange (operation code 3) at 64-bit addresses

    // SURFACE_MESSAGE
    SURFACE_PAIR_QUERY = 1023, ///< single-step two-surface message to shared function 8 with four 16-bit offsets added
    SURFACE_PAIR_QUERY_FIRST_PASS = 1024, ///< first of two steps: two-surface message to shared function 8 with added offsets
    /// message of type 3 to shared function 13 on the result of SURFACE_PAIR_QUERY_FIRST_PASS
    SURFACE_PAIR_QUERY_SECOND_PASS = 1025,
    SURFACE_PAIR_CHECK_SHORT = 1026, ///< two-surface message of type 1 with up to two dword sources
    SURFACE_PAIR_CHECK_LONG = 1027, ///< two-surface message of type 1 with up to eight dword sources

    // VEC4_MEMORY_ACCESS
    VEC4_LOAD_RAW_RESOURCE = 1028, ///< read from a read-only resource, one address
    VEC4_LOAD_STRUCTURED_RESOURCE = 1029, ///< read from a read-only resource by index and offset
    VEC4_LOAD_RAW = 1030, ///< read from a view or constant buffer, one address
    VEC4_LOAD_STRUCTURED = 1031, ///< read from a view by index and offset
    VEC4_LOAD_TYPED_1D = 1032, ///< typed view read, one coordinate
    VEC4_LOAD_TYPED_2D = 1033, ///< typed view read, two coordinates
    VEC4_LOAD_TYPED_3D = 1034, ///< typed view read, three coordinates
    VEC4_COUNTER_INCREMENT = 1035, ///< increment a view's hidden counter, returning the old value
    VEC4_COUNTER_DECREMENT = 1036, ///< decrement a view's hidden counter, returning the new value
    VEC4_COUNTER_INCREMENT_URB = 1037, ///< counter increment through a URB atomic
    VEC4_COUNTER_DECREMENT_URB = 1038, ///< counter decrement through a URB atomic
    VEC4_ATOMIC_ADD_RETURN_RAW = 1039, ///< atomic add with result; raw view, one address
    VEC4_ATOMIC_ADD_RETURN_STRUCTURED = 1040, ///< atomic add with result; structured view, index and offset
    VEC4_ATOMIC_ADD_RETURN_TYPED_1D = 1041, ///< atomic add with result; typed view, one coordinate
    VEC4_ATOMIC_ADD_RETURN_TYPED_2D = 1042, ///< atomic add with result; typed view, two coordinates
    VEC4_ATOMIC_ADD_RETURN_TYPED_3D = 1043, ///< atomic add with result; typed view, three coordinates
    VEC4_ATOMIC_DEC_RETURN_RAW = 1044, ///< atomic decrement with result; raw view, one address
    VEC4_ATOMIC_MAX_RETURN_RAW_I32 = 1045, ///< atomic signed maximum with result; raw view, one address
    VEC4_ATOMIC_MAX_RETURN_STRUCTURED_I32 = 1046, ///< atomic signed maximum with result; structured view, index and offset
    VEC4_ATOMIC_MAX_RETURN_TYPED_1D_I32 = 1047, ///< atomic signed maximum with result; typed view, one coordinate
    VEC4_ATOMIC_MAX_RETURN_TYPED_2D_I32 = 1048, ///< atomic signed maximum with result; typed view, two coordinates
    VEC4_ATOMIC_MAX_RETURN_TYPED_3D_I32 = 1049, ///< atomic signed maximum with result; typed view, three coordinates
    VEC4_ATOMIC_MIN_RETURN_RAW_I32 = 1050, ///< atomic signed minimum with result; raw view, one address
    VEC4_ATOMIC_MIN_RETURN_STRUCTURED_I32 = 1051, ///< atomic signed minimum with result; structured view, index and offset
    VEC4_ATOMIC_MIN_RETURN_TYPED_1D_I32 = 1052, ///< atomic signed minimum with result; typed view, one coordinate
    VEC4_ATOMIC_MIN_RETURN_TYPED_2D_I32 = 1053, ///< atomic signed minimum with result; typed view, two coordinates
    VEC4_ATOMIC_MIN_RETURN_TYPED_3D_I32 = 1054, ///< atomic signed minimum with result; typed view, three coordinates
    VEC4_ATOMIC_MAX_RETURN_RAW_U32 = 1055, ///< atomic unsigned maximum with result; raw view, one address
    VEC4_ATOMIC_MAX_RETURN_STRUCTURED_U32 = 1056, ///< atomic unsigned maximum with result; structured view, index and offset
    VEC4_ATOMIC_MAX_RETURN_TYPED_1D_U32 = 1057, ///< atomic unsigned maximum with result; typed view, one coordinate
    VEC4_ATOMIC_MAX_RETURN_TYPED_2D_U32 = 1058, ///< atomic unsigned maximum with result; typed view, two coordinates
    VEC4_ATOMIC_MAX_RETURN_TYPED_3D_U32 = 1059, ///< atomic unsigned maximum with result; typed view, three coordinates
    VEC4_ATOMIC_MIN_RETURN_RAW_U32 = 1060, ///< atomic unsigned minimum with result; raw view, one address
    VEC4_ATOMIC_MIN_RETURN_STRUCTURED_U32 = 1061, ///< atomic unsigned minimum with result; structured view, index and offset
    VEC4_ATOMIC_MIN_RETURN_TYPED_1D_U32 = 1062, ///< atomic unsigned minimum with result; typed view, one coordinate
    VEC4_ATOMIC_MIN_RETURN_TYPED_2D_U32 = 1063, ///< atomic unsigned minimum with result; typed view, two coordinates
    VEC4_ATOMIC_MIN_RETURN_TYPED_3D_U32 = 1064, ///< atomic unsigned minimum with result; typed view, three coordinates
    VEC4_ATOMIC_EXCHANGE_RETURN_RAW = 1065, ///< atomic exchange with result; raw view, one address
    VEC4_ATOMIC_EXCHANGE_RETURN_STRUCTURED = 1066, ///< atomic exchange with result; structured view, index and offset
    VEC4_ATOMIC_EXCHANGE_RETURN_TYPED_1D = 1067, ///< atomic exchange with result; typed view, one coordinate
    VEC4_ATOMIC_EXCHANGE_RETURN_TYPED_2D = 1068, ///< atomic exchange with result; typed view, two coordinates
    VEC4_ATOMIC_EXCHANGE_RETURN_TYPED_3D = 1069, ///< atomic exchange with result; typed view, three coordinates
    VEC4_ATOMIC_AND_RETURN_RAW = 1070, ///< atomic and with result; raw view, one address
    VEC4_ATOMIC_AND_RETURN_STRUCTURED = 1071, ///< atomic and with result; structured view, index and offset
    VEC4_ATOMIC_AND_RETURN_TYPED_1D = 1072, ///< atomic and with result; typed view, one coordinate
    VEC4_ATOMIC_AND_RETURN_TYPED_2D = 1073, ///< atomic and with result; typed view, two coordinates
    VEC4_ATOMIC_AND_RETURN_TYPED_3D = 1074, ///< atomic and with result; typed view, three coordinates
    VEC4_ATOMIC_OR_RETURN_RAW = 1075, ///< atomic or with result; raw view, one address
    VEC4_ATOMIC_OR_RETURN_STRUCTURED = 1076, ///< atomic or with result; structured view, index and offset
    VEC4_ATOMIC_OR_RETURN_TYPED_1D = 1077, ///< atomic or with result; typed view, one coordinate
    VEC4_ATOMIC_OR_RETURN_TYPED_2D = 1078, ///< atomic or with result; typed view, two coordinates
    VEC4_ATOMIC_OR_RETURN_TYPED_3D = 1079, ///< atomic or with result; typed view, three coordinates
    VEC4_ATOMIC_XOR_RETURN_RAW = 1080, ///< atomic exclusive or with result; raw view, one address
    VEC4_ATOMIC_XOR_RETURN_STRUCTURED = 1081, ///< atomic exclusive or with result; structured view, index and offset
    VEC4_ATOMIC_XOR_RETURN_TYPED_1D = 1082, ///< atomic exclusive or with result; typed view, one coordinate
    VEC4_ATOMIC_XOR_RETURN_TYPED_2D = 1083, ///< atomic exclusive or with result; typed view, two coordinates
    VEC4_ATOMIC_XOR_RETURN_TYPED_3D = 1084, ///< atomic exclusive or with result; typed view, three coordinates
    VEC4_ATOMIC_CMP_EXCHANGE_RETURN_RAW = 1085, ///< atomic compare and exchange with result; raw view, one address
    /// atomic compare and exchange with result; structured view, index and offset
    VEC4_ATOMIC_CMP_EXCHANGE_RETURN_STRUCTURED = 1086,
    VEC4_ATOMIC_CMP_EXCHANGE_RETURN_TYPED_1D = 1087, ///< atomic compare and exchange with result; typed view, one coordinate
    VEC4_ATOMIC_CMP_EXCHANGE_RETURN_TYPED_2D = 1088, ///< atomic compare and exchange with result; typed view, two coordinates
    VEC4_ATOMIC_CMP_EXCHANGE_RETURN_TYPED_3D = 1089, ///< atomic compare and exchange with result; typed view, three coordinates

    // VEC4_MEMORY_WRITE
    VEC4_STORE_RAW = 1090, ///< write to a view, one address
    VEC4_STORE_STRUCTURED = 1091, ///< write to a view by index and offset
    VEC4_STORE_TYPED_1D = 1092, ///< typed view write, one coordinate
    VEC4_STORE_TYPED_2D = 1093, ///< typed view write, two coordinates
    VEC4_STORE_TYPED_3D = 1094, ///< typed view write, three coordinates
    VEC4_ATOMIC_ADD_RAW = 1095, ///< atomic add without result; raw view, one address
    VEC4_ATOMIC_ADD_STRUCTURED = 1096, ///< atomic add without result; structured view, index and offset
    VEC4_ATOMIC_ADD_TYPED_1D = 1097, ///< atomic add without result; typed view, one coordinate
    VEC4_ATOMIC_ADD_TYPED_2D = 1098, ///< atomic add without result; typed view, two coordinates
    VEC4_ATOMIC_ADD_TYPED_3D = 1099, ///< atomic add without result; typed view, three coordinates
    VEC4_ATOMIC_MAX_RAW_I32 = 1100, ///< atomic signed maximum without result; raw view, one address
    VEC4_ATOMIC_MAX_STRUCTURED_I32 = 1101, ///< atomic signed maximum without result; structured view, index and offset
    VEC4_ATOMIC_MAX_TYPED_1D_I32 = 1102, ///< atomic signed maximum without result; typed view, one coordinate
    VEC4_ATOMIC_MAX_TYPED_2D_I32 = 1103, ///< atomic signed maximum without result; typed view, two coordinates
    VEC4_ATOMIC_MAX_TYPED_3D_I32 = 1104, ///< atomic signed maximum without result; typed view, three coordinates
    VEC4_ATOMIC_MIN_RAW_I32 = 1105, ///< atomic signed minimum without result; raw view, one address
    VEC4_ATOMIC_MIN_STRUCTURED_I32 = 1106, ///< atomic signed minimum without result; structured view, index and offset
    VEC4_ATOMIC_MIN_TYPED_1D_I32 = 1107, ///< atomic signed minimum without result; typed view, one coordinate
    VEC4_ATOMIC_MIN_TYPED_2D_I32 = 1108, ///< atomic signed minimum without result; typed view, two coordinates
    VEC4_ATOMIC_MIN_TYPED_3D_I32 = 1109, ///< atomic signed minimum without result; typed view, three coordinates
    VEC4_ATOMIC_MAX_RAW_U32 = 1110, ///< atomic unsigned maximum without result; raw view, one address
    VEC4_ATOMIC_MAX_STRUCTURED_U32 = 1111, ///< atomic unsigned maximum without result; structured view, index and offset
    VEC4_ATOMIC_MAX_TYPED_1D_U32 = 1112, ///< atomic unsigned maximum without result; typed view, one coordinate
    VEC4_ATOMIC_MAX_TYPED_2D_U32 = 1113, ///< atomic unsigned maximum without result; typed view, two coordinates
    VEC4_ATOMIC_MAX_TYPED_3D_U32 = 1114, ///< atomic unsigned maximum without result; typed view, three coordinates
    VEC4_ATOMIC_MIN_RAW_U32 = 1115, ///< atomic unsigned minimum without result; raw view, one address
    VEC4_ATOMIC_MIN_STRUCTURED_U32 = 1116, ///< atomic unsigned minimum without result; structured view, index and offset
    VEC4_ATOMIC_MIN_TYPED_1D_U32 = 1117, ///< atomic unsigned minimum without result; typed view, one coordinate
    VEC4_ATOMIC_MIN_TYPED_2D_U32 = 1118, ///< atomic unsigned minimum without result; typed view, two coordinates
    VEC4_ATOMIC_MIN_TYPED_3D_U32 = 1119, ///< atomic unsigned minimum without result; typed view, three coordinates
    VEC4_ATOMIC_CMP_STORE_RAW = 1120, ///< atomic compare and store without result; raw view, one address
    VEC4_ATOMIC_CMP_STORE_STRUCTURED = 1121, ///< atomic compare and store without result; structured view, index and offset
    VEC4_ATOMIC_CMP_STORE_TYPED_1D = 1122, ///< atomic compare and store without result; typed view, one coordinate
    VEC4_ATOMIC_CMP_STORE_TYPED_2D = 1123, ///< atomic compare and store without result; typed view, two coordinates
    VEC4_ATOMIC_CMP_STORE_TYPED_3D = 1124, ///< atomic compare and store without result; typed view, three coordinates
    VEC4_ATOMIC_AND_RAW = 1125, ///< atomic and without result; raw view, one address
    VEC4_ATOMIC_AND_STRUCTURED = 1126, ///< atomic and without result; structured view, index and offset
    VEC4_ATOMIC_AND_TYPED_1D = 1127, ///< atomic and without result; typed view, one coordinate
    VEC4_ATOMIC_AND_TYPED_2D = 1128, ///< atomic and without result; typed view, two coordinates
    VEC4_ATOMIC_AND_TYPED_3D = 1129, ///< atomic and without result; typed view, three coordinates
    VEC4_ATOMIC_OR_RAW = 1130, ///< atomic or without result; raw view, one address
    VEC4_ATOMIC_OR_STRUCTURED = 1131, ///< atomic or without result; structured view, index and offset
    VEC4_ATOMIC_OR_TYPED_1D = 1132, ///< atomic or without result; typed view, one coordinate
    VEC4_ATOMIC_OR_TYPED_2D = 1133, ///< atomic or without result; typed view, two coordinates
    VEC4_ATOMIC_OR_TYPED_3D = 1134, ///< atomic or without result; typed view, three coordinates
    VEC4_ATOMIC_XOR_RAW = 1135, ///< atomic exclusive or without result; raw view, one address
    VEC4_ATOMIC_XOR_STRUCTURED = 1136, ///< atomic exclusive or without result; structured view, index and offset
    VEC4_ATOMIC_XOR_TYPED_1D = 1137, ///< atomic exclusive or without result; typed view, one coordinate
    VEC4_ATOMIC_XOR_TYPED_2D = 1138, ///< atomic exclusive or without result; typed view, two coordinates
    VEC4_ATOMIC_XOR_TYPED_3D = 1139, ///< atomic exclusive or without result; typed view, three coordinates
    VEC4_ATOMIC_ADD_ADDR64 = 1140, ///< atomic add without result; 64-bit address
    VEC4_ATOMIC_MAX_ADDR64_I32 = 1141, ///< atomic signed maximum without result; 64-bit address
    VEC4_ATOMIC_MIN_ADDR64_I32 = 1142, ///< atomic signed minimum without result; 64-bit address
    VEC4_ATOMIC_MAX_ADDR64_U32 = 1143, ///< atomic unsigned maximum without result; 64-bit address
    VEC4_ATOMIC_MIN_ADDR64_U32 = 1144, ///< atomic unsigned minimum without result; 64-bit address
    VEC4_ATOMIC_CMP_STORE_ADDR64 = 1145, ///< atomic compare and store without result; 64-bit address
    VEC4_ATOMIC_AND_ADDR64 = 1146, ///< atomic and without result; 64-bit address
    VEC4_ATOMIC_OR_ADDR64 = 1147, ///< atomic or without result; 64-bit address
    VEC4_ATOMIC_XOR_ADDR64 = 1148, ///< atomic exclusive or without result; 64-bit address

    // VEC4_MEMORY_ACCESS
    VEC4_ATOMIC_ADD_RETURN_ADDR64 = 1149, ///< atomic add with result; 64-bit address
    VEC4_ATOMIC_DEC_RETURN_ADDR64 = 1150, ///< atomic decrement with result; 64-bit address
    VEC4_ATOMIC_MAX_RETURN_ADDR64_I32 = 1151, ///< atomic signed maximum with result; 64-bit address
    VEC4_ATOMIC_MIN_RETURN_ADDR64_I32 = 1152, ///< atomic signed minimum with result; 64-bit address
    VEC4_ATOMIC_MAX_RETURN_ADDR64_U32 = 1153, ///< atomic unsigned maximum with result; 64-bit address
    VEC4_ATOMIC_MIN_RETURN_ADDR64_U32 = 1154, ///< atomic unsigned minimum with result; 64-bit address
    VEC4_ATOMIC_EXCHANGE_RETURN_ADDR64 = 1155, ///< atomic exchange with result; 64-bit address
    VEC4_ATOMIC_AND_RETURN_ADDR64 = 1156, ///< atomic and with result; 64-bit address
    VEC4_ATOMIC_OR_RETURN_ADDR64 = 1157, ///< atomic or with result; 64-bit address
    VEC4_ATOMIC_XOR_RETURN_ADDR64 = 1158, ///< atomic exclusive or with result; 64-bit address
    VEC4_ATOMIC_CMP_EXCHANGE_RETURN_ADDR64 = 1159, ///< atomic compare and exchange with result; 64-bit address

    // VEC4_URB
    VEC4_URB_WRITE = 1160, ///< write of several rows; offset counted in row pairs
    VEC4_URB_WRITE_SINGLE = 1161, ///< write of one row; offset counted in rows
    VEC4_URB_RESERVED = 1162, ///< belongs to the kind, but set-up and lowering refuse it
    VEC4_URB_READ = 1163, ///< read of one register
    VEC4_URB_ATOMIC_RETURN = 1164, ///< atomic with result; counts invocations
    VEC4_URB_ATOMIC = 1165, ///< atomic without result

    // VEC4_HEADER_FIELD
    VEC4_HEADER_FIELD_SET = 1166, ///< write an immediate into a bit field of a header dword
    VEC4_HEADER_FIELD_COPY = 1167, ///< copy a register element into a header dword or half

    // VEC4_BUFFER_LOAD
    VEC4_LOAD_BUFFER_RAW = 1168, ///< first-generation resource read, one address
    VEC4_LOAD_BUFFER_STRUCTURED = 1169, ///< first-generation resource read by index and offset

    // VEC4_MEMORY_ACCESS
    VEC4_LOAD_RESOURCE_ADDR64 = 1170, ///< channel-masked read of a read-only resource at a 64-bit address
    VEC4_LOAD_ADDR64 = 1171, ///< channel-masked read of a view at a 64-bit address

    // VEC4_MEMORY_WRITE
    VEC4_STORE_ADDR64 = 1172, ///< channel-masked write at a 64-bit address

    // MEMORY_ACCESS
    LOAD_RESOURCE_ADDR64 = 1173, ///< channel-masked read of a read-only resource at a 64-bit address
    LOAD_ADDR64 = 1174, ///< channel-masked read of a view at a 64-bit address

    // MEMORY_WRITE
    STORE_ADDR64 = 1175, ///< channel-masked write at a 64-bit address

    // VEC4_HANDLE_SELECT
    VEC4_SELECT_HANDLE = 1176, ///< put a constant vertex's handle into the read header
    VEC4_SELECT_HANDLE_INDEXED = 1177, ///< put a run-time vertex's handle into the read header

    // VEC4_REGISTER_ARRAY
    VEC4_ARRAY_READ = 1178, ///< indexed read; each element has one copy per instance
    VEC4_ARRAY_READ_PACKED = 1179, ///< indexed read of packed elements shared by both instances
    VEC4_ARRAY_READ_BYTE = 1180, ///< indexed read of one byte per instance
    VEC4_ARRAY_WRITE = 1181, ///< indexed write of one element per instance
    VEC4_ARRAY_WRITE_BOTH = 1182, ///< indexed write into both halves of an element

    // VEC4_HULL_MOVE
    VEC4_HULL_FLAG_TO_REGISTER = 1183, ///< copy a flag element into a register
    VEC4_HULL_MOV_MASKED = 1184, ///< masked move that keeps the other channels
    VEC4_HULL_WRITE_FIXED_REGISTER = 1185, ///< masked write of patch-header words into a given register, which the kernel records
    VEC4_HULL_ADD_TO_SECOND_HALF = 1186, ///< first half gets the value, second half the value plus an immediate
    VEC4_HULL_SET_HEADER_CHANNELS = 1187, ///< copy a header, writing an immediate into masked first-half channels
    VEC4_HULL_SET_HEADER_OFFSETS = 1188, ///< place per-slot offsets and channel enables into a URB header

    // VEC4_CONTROL_DATA
    VEC4_SET_CUT_BIT = 1189, ///< set the control-data bit at a run-time vertex index
    VEC4_SET_STREAM_ID = 1190, ///< store a 2-bit stream id into the control data at a run-time vertex index

    // VEC4_INSTANCE_ID
    VEC4_EXTRACT_INSTANCE_ID = 1191, ///< top five bits of a payload dword, per instance

    // CONTROL_DATA
    SET_CUT_BIT = 1192, ///< set the control-data bit at a run-time vertex index
    SET_STREAM_ID = 1193, ///< store a 2-bit stream id into the control data at a run-time vertex index

    // ALU
    WRITE_FIXED_REGISTER = 1194, ///< one-lane move of a patch-header word into a given register, which the kernel records

    // REGISTER_MARKER
    UNDEF = 1195, ///< defines a general register without code
    UNDEF_FLAG = 1196, ///< defines a flag register without code
    UNDEF_AT_BLOCK_ENTRY = 1197, ///< definition placed at a block's start just before register allocation
    DECLARE_PAYLOAD = 1198, ///< declares, by usage, a register that arrives in the thread payload

    // PHI
    PHI = 1199, ///< block-entry merge of general registers, one source per predecessor
    PHI_FLAG = 1200, ///< block-entry merge of flag registers, one source per predecessor

    // OUTPUT_MARKER
    OUTPUT_MARKER = 1201, ///< keeps up to 15 vertex outputs in use; no code

    // DUAL_PATCH_COPY
    DUAL_PATCH_SPREAD_HANDLES = 1202, ///< header dwords 0 and 1 broadcast into the two register halves
    DUAL_PATCH_BROADCAST = 1203, ///< broadcast one element per patch into its four lanes
    DUAL_PATCH_OFFSET_SECOND_HALF = 1204, ///< copy a register and add 16 to dwords 4-7
    NONE = 1205, ///< no opcode; fills the unmapped entries of translation tables
};
// clang-format on

/// Whether `value`, an opcode or a kind, equals one of `candidates`.
template <class Value, class... Candidates>
constexpr bool IsAnyOf(Value value, Candidates... candidates)
{
    return ((value == candidates) || ...);
}

} // namespace TARN
