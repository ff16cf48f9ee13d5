// The opcodes of the intermediate language. The numbers are stored in program binaries and never change.
#pragma once

#include <cstdint>

namespace TARN
{

enum class IL_OPCODE : uint32_t
{
    NONE = 0, ///< no instruction, no operands

    // Moves and selects
    MOV = 1,            ///< untyped move
    MOV_I32 = 2,        ///< signed integer move; operand precision fields may narrow it
    MOV_U32 = 3,        ///< unsigned integer move; operand precision fields may narrow it
    MOV_F32 = 4,        ///< float move; operand precision fields may narrow it to 16 bits
    SELECT_CMP_F32 = 5, ///< source 2 where the float compare of sources 0 and 1 holds, else source 3
    SELECT_CMP_I32 = 6, ///< source 2 where the signed compare of sources 0 and 1 holds, else source 3
    SELECT_CMP_U32 = 7, ///< source 2 where the unsigned compare of sources 0 and 1 holds, else source 3
    SELECT = 8,         ///< source 1 where source 0 passes the zero test, else source 2
    BUILD_VECTOR = 9,   ///< build a vector, taking each channel from its own source
    MOV_F64 = 10,       ///< 64-bit float move
    SELECT_F64 = 11,    ///< select between two 64-bit floats; channels x and y of source 0 hold the conditions
    SWAP_IF = 12,       ///< sources 1 and 2 into two destinations, swapped or not by source 0

    // 32-bit float arithmetic
    ADD_F32 = 13,             ///< float add
    ACOS_F32 = 14,            ///< arc cosine
    ASIN_F32 = 15,            ///< arc sine
    ATAN_F32 = 16,            ///< arc tangent
    CLAMP_F32 = 17,           ///< clamp a float between two bounds
    COS_F32 = 18,             ///< cosine
    CROSS_F32 = 19,           ///< three-channel cross product
    DIV_F32 = 20,             ///< float divide
    DOT2_F32 = 21,            ///< two-channel dot product
    DOT3_F32 = 22,            ///< three-channel dot product
    DOT4_F32 = 23,            ///< four-channel dot product
    DOT_HOMOGENEOUS_F32 = 24, ///< three-channel dot product plus channel w of source 1
    EXP2_F32 = 25,            ///< base-2 exponential
    EXP_E_F32 = 26,           ///< natural exponential
    FRACT_F32 = 27,           ///< x minus floor of x
    LERP_F32 = 28,            ///< linear interpolation
    LOG2_F32 = 29,            ///< base-2 logarithm
    LOG_E_F32 = 30,           ///< natural logarithm
    MUL_MATRIX_3X2_F32 = 31,  ///< three-channel vector times two matrix rows; expanded by the front end, never translated
    MUL_MATRIX_3X3_F32 = 32,  ///< three-channel vector times three matrix rows; expanded by the front end, never translated
    MUL_MATRIX_3X4_F32 = 33,  ///< three-channel vector times four matrix rows; expanded by the front end, never translated
    MUL_MATRIX_4X3_F32 = 34,  ///< four-channel vector times three matrix rows; expanded by the front end, never translated
    MUL_MATRIX_4X4_F32 = 35,  ///< four-channel vector times four matrix rows; expanded by the front end, never translated
    MAD_F32 = 36,             ///< float multiply-add
    MAX_F32 = 37,             ///< float maximum
    MIN_F32 = 38,             ///< float minimum
    MUL_F32 = 39,             ///< float multiply
    NORMALIZE2_F32 = 40,      ///< normalise a two-channel vector
    NORMALIZE3_F32 = 41,      ///< normalise a three-channel vector
    NORMALIZE4_F32 = 42,      ///< normalise a four-channel vector
    POW_F32 = 43,             ///< source 0 to the power of source 1
    RCP_F32 = 44,             ///< reciprocal
    ROUND_EVEN_F32 = 45,      ///< round to the nearest integer, ties to even
    FLOOR_F32 = 46,           ///< round toward minus infinity
    CEIL_F32 = 47,            ///< round toward plus infinity
    TRUNC_F32 = 48,           ///< round toward zero
    RSQ_F32 = 49,             ///< reciprocal square root
    SIGN_F32 = 50,            ///< -1.0, 0.0 or 1.0 by the sign
    SIN_F32 = 51,             ///< sine
    COS_SIN_F32 = 52,         ///< cosine into channel x and sine into channel y of one destination
    SINCOS_F32 = 53,          ///< sine into destination 0, cosine into destination 1
    SQRT_F32 = 54,            ///< square root
    TAN_F32 = 55,             ///< tangent
    DERIV_X = 56,             ///< screen-space derivative in x
    DERIV_Y = 57,             ///< screen-space derivative in y
    DIV_IEEE_F32 = 58,        ///< correctly rounded float divide, refined from an estimate
    SQRT_IEEE_F32 = 59,       ///< correctly rounded float square root, refined from an estimate

    // 64-bit float arithmetic
    ADD_F64 = 60,        ///< 64-bit float add
    MUL_F64 = 61,        ///< 64-bit float multiply
    MAD_F64 = 62,        ///< 64-bit float fused multiply-add
    DIV_F64 = 63,        ///< 64-bit float divide
    RCP_F64 = 64,        ///< 64-bit float reciprocal
    MIN_F64 = 65,        ///< 64-bit float minimum
    MAX_F64 = 66,        ///< 64-bit float maximum
    CLAMP_F64 = 67,      ///< clamp a 64-bit float: MAX_F64 with source 1, then MIN_F64 with source 2
    FRACT_F64 = 68,      ///< 64-bit float x minus floor of x
    SQRT_F64 = 69,       ///< 64-bit float square root
    RSQ_F64 = 70,        ///< 64-bit float reciprocal square root
    ROUND_EVEN_F64 = 71, ///< round a 64-bit float to the nearest integer, ties to even
    FLOOR_F64 = 72,      ///< round a 64-bit float toward minus infinity
    CEIL_F64 = 73,       ///< round a 64-bit float toward plus infinity
    TRUNC_F64 = 74,      ///< round a 64-bit float toward zero
    RESERVED_75 = 75,
    RESERVED_76 = 76,
    SIGN_F64 = 77, ///< 64-bit float -1.0, 0.0 or 1.0 by the sign

    // Half floats
    F32_TO_F16_RTZ = 78, ///< float to half-float bits, rounding toward zero; the Direct3D conversion
    F32_TO_F16 = 79,     ///< float to half-float bits, rounding to nearest even
    F32_TO_F16_RTP = 80, ///< float to half-float bits, rounding toward plus infinity
    F32_TO_F16_RTN = 81, ///< float to half-float bits, rounding toward minus infinity
    MOV_RTZ_F16 = 82,    ///< precise MOV_F32 into 16-bit precision, rounding toward zero
    MOV_RTE_F16 = 83,    ///< precise MOV_F32 into 16-bit precision, rounding to nearest even
    MOV_RTP_F16 = 84,    ///< precise MOV_F32 into 16-bit precision, rounding toward plus infinity
    MOV_RTN_F16 = 85,    ///< precise MOV_F32 into 16-bit precision, rounding toward minus infinity
    F16_TO_F32 = 86,     ///< half-float bits to float

    // 32-bit integer arithmetic
    ADD_I32 = 87,         ///< signed 32-bit integer add
    DIVREM_I32 = 88,      ///< signed 32-bit integer divide; quotient into destination 0, remainder into destination 1
    MAD_I32 = 89,         ///< signed 32-bit integer multiply-add
    MAX_I32 = 90,         ///< signed 32-bit integer maximum
    MIN_I32 = 91,         ///< signed 32-bit integer minimum
    CLAMP_I32 = 92,       ///< clamp a signed integer between two bounds
    MUL_WIDE_I32 = 93,    ///< signed 32-bit integer multiply; high half into destination 0, low half into destination 1
    NEG_I32 = 94,         ///< signed 32-bit integer negate
    ADD_U32 = 95,         ///< unsigned 32-bit integer add
    SUB_U32 = 96,         ///< unsigned 32-bit integer subtract
    DIVREM_U32 = 97,      ///< unsigned 32-bit integer divide; quotient into destination 0, remainder into destination 1
    MAD_U32 = 98,         ///< unsigned 32-bit integer multiply-add
    MAX_U32 = 99,         ///< unsigned 32-bit integer maximum
    MIN_U32 = 100,        ///< unsigned 32-bit integer minimum
    CLAMP_U32 = 101,      ///< clamp an unsigned integer between two bounds
    MUL_WIDE_U32 = 102,   ///< unsigned 32-bit integer multiply; high half into destination 0, low half into destination 1
    ADD_CARRY_U32 = 103,  ///< unsigned add; destination 1 receives the carry
    SUB_BORROW_U32 = 104, ///< unsigned subtract; destination 1 receives the borrow

    // Bit counts and bit fields
    FIRST_BIT_HIGH_U32 = 105,       ///< position of the first set bit, searching from the top
    FIRST_BIT_LOW = 106,            ///< position of the first set bit, searching from the bottom
    FIRST_BIT_HIGH_I32 = 107,       ///< position of the first bit that differs from the sign, searching from the top
    COUNT_LEADING_ZEROS = 108,      ///< number of leading zero bits of a 32-bit value
    COUNT_LEADING_ZEROS_U16 = 109,  ///< number of leading zero bits of a 16-bit value
    COUNT_LEADING_ZEROS_U8 = 110,   ///< number of leading zero bits of an 8-bit value
    COUNT_TRAILING_ZEROS = 111,     ///< number of trailing zero bits of a 32-bit value
    COUNT_TRAILING_ZEROS_U16 = 112, ///< number of trailing zero bits of a 16-bit value
    COUNT_TRAILING_ZEROS_U8 = 113,  ///< number of trailing zero bits of an 8-bit value
    SHL_I32 = 114,                  ///< shift left with signed operand type; Direct3D shifts use SHL instead
    ASR_I32 = 115,                  ///< arithmetic shift right, companion of SHL_I32; Direct3D shifts use ASR instead
    BITFIELD_EXTRACT_U32 = 116,     ///< zero-extending bit-field extract; sources width, offset, value
    BITFIELD_EXTRACT_I32 = 117,     ///< sign-extending bit-field extract; sources width, offset, value
    COUNT_BITS_U8 = 118,            ///< number of set bits of an 8-bit value
    COUNT_BITS_U16 = 119,           ///< number of set bits of a 16-bit value
    COUNT_BITS = 120,               ///< number of set bits of a 32-bit value
    REVERSE_BITS = 121,             ///< reverse the bit order
    BITFIELD_INSERT = 122,          ///< bit-field insert; sources width, offset, inserted value, base

    // 8- and 16-bit integer arithmetic
    ADD_I8 = 123,     ///< signed 8-bit integer add
    DIVREM_I8 = 124,  ///< signed 8-bit integer divide; quotient into destination 0, remainder into destination 1
    MAD_I8 = 125,     ///< signed 8-bit integer multiply-add
    MAX_I8 = 126,     ///< signed 8-bit integer maximum
    MIN_I8 = 127,     ///< signed 8-bit integer minimum
    MUL_I8 = 128,     ///< signed 8-bit integer multiply, low half only
    NEG_I8 = 129,     ///< signed 8-bit integer negate
    ADD_U8 = 130,     ///< unsigned 8-bit integer add
    SUB_U8 = 131,     ///< unsigned 8-bit integer subtract
    DIVREM_U8 = 132,  ///< unsigned 8-bit integer divide; quotient into destination 0, remainder into destination 1
    MAD_U8 = 133,     ///< unsigned 8-bit integer multiply-add
    MAX_U8 = 134,     ///< unsigned 8-bit integer maximum
    MIN_U8 = 135,     ///< unsigned 8-bit integer minimum
    MUL_U8 = 136,     ///< unsigned 8-bit integer multiply, low half only
    ADD_I16 = 137,    ///< signed 16-bit integer add
    DIVREM_I16 = 138, ///< signed 16-bit integer divide; quotient into destination 0, remainder into destination 1
    MAD_I16 = 139,    ///< signed 16-bit integer multiply-add
    MAX_I16 = 140,    ///< signed 16-bit integer maximum
    MIN_I16 = 141,    ///< signed 16-bit integer minimum
    MUL_I16 = 142,    ///< signed 16-bit integer multiply, low half only
    NEG_I16 = 143,    ///< signed 16-bit integer negate
    ADD_U16 = 144,    ///< unsigned 16-bit integer add
    SUB_U16 = 145,    ///< unsigned 16-bit integer subtract
    DIVREM_U16 = 146, ///< unsigned 16-bit integer divide; quotient into destination 0, remainder into destination 1
    MAD_U16 = 147,    ///< unsigned 16-bit integer multiply-add
    MAX_U16 = 148,    ///< unsigned 16-bit integer maximum
    MIN_U16 = 149,    ///< unsigned 16-bit integer minimum
    MUL_U16 = 150,    ///< unsigned 16-bit integer multiply, low half only

    // Conversions
    F32_TO_I32 = 151,     ///< 32-bit float to signed 32-bit integer
    F32_TO_U32 = 152,     ///< 32-bit float to unsigned 32-bit integer
    F32_TO_I16 = 153,     ///< 32-bit float to signed 16-bit integer
    F32_TO_U16 = 154,     ///< 32-bit float to unsigned 16-bit integer
    F32_TO_I8 = 155,      ///< 32-bit float to signed 8-bit integer
    F32_TO_U8 = 156,      ///< 32-bit float to unsigned 8-bit integer
    I32_TO_F32 = 157,     ///< signed 32-bit integer to 32-bit float
    I32_TO_F32_RTN = 158, ///< signed 32-bit integer to 32-bit float, rounding toward minus infinity
    I32_TO_F32_RTP = 159, ///< signed 32-bit integer to 32-bit float, rounding toward plus infinity
    I32_TO_F32_RTZ = 160, ///< signed 32-bit integer to 32-bit float, rounding toward zero
    I32_TO_U32 = 161,     ///< signed 32-bit integer to unsigned 32-bit integer
    I32_TO_I16 = 162,     ///< signed 32-bit integer to signed 16-bit integer
    I32_TO_U16 = 163,     ///< signed 32-bit integer to unsigned 16-bit integer
    I32_TO_I8 = 164,      ///< signed 32-bit integer to signed 8-bit integer
    I32_TO_U8 = 165,      ///< signed 32-bit integer to unsigned 8-bit integer
    U32_TO_F32 = 166,     ///< unsigned 32-bit integer to 32-bit float
    U32_TO_F32_RTN = 167, ///< unsigned 32-bit integer to 32-bit float, rounding toward minus infinity
    U32_TO_F32_RTP = 168, ///< unsigned 32-bit integer to 32-bit float, rounding toward plus infinity
    U32_TO_F32_RTZ = 169, ///< unsigned 32-bit integer to 32-bit float, rounding toward zero
    U32_TO_I32 = 170,     ///< unsigned 32-bit integer to signed 32-bit integer
    U32_TO_I16 = 171,     ///< unsigned 32-bit integer to signed 16-bit integer
    U32_TO_U16 = 172,     ///< unsigned 32-bit integer to unsigned 16-bit integer
    U32_TO_I8 = 173,      ///< unsigned 32-bit integer to signed 8-bit integer
    U32_TO_U8 = 174,      ///< unsigned 32-bit integer to unsigned 8-bit integer
    I16_TO_F32 = 175,     ///< signed 16-bit integer to 32-bit float
    I16_TO_I32 = 176,     ///< signed 16-bit integer to signed 32-bit integer
    I16_TO_U32 = 177,     ///< signed 16-bit integer to unsigned 32-bit integer
    I16_TO_U16 = 178,     ///< signed 16-bit integer to unsigned 16-bit integer
    I16_TO_I8 = 179,      ///< signed 16-bit integer to signed 8-bit integer
    I16_TO_U8 = 180,      ///< signed 16-bit integer to unsigned 8-bit integer
    U16_TO_F32 = 181,     ///< unsigned 16-bit integer to 32-bit float
    U16_TO_I32 = 182,     ///< unsigned 16-bit integer to signed 32-bit integer
    U16_TO_U32 = 183,     ///< unsigned 16-bit integer to unsigned 32-bit integer
    U16_TO_I16 = 184,     ///< unsigned 16-bit integer to signed 16-bit integer
    U16_TO_I8 = 185,      ///< unsigned 16-bit integer to signed 8-bit integer
    U16_TO_U8 = 186,      ///< unsigned 16-bit integer to unsigned 8-bit integer
    I8_TO_F32 = 187,      ///< signed 8-bit integer to 32-bit float
    I8_TO_I32 = 188,      ///< signed 8-bit integer to signed 32-bit integer
    I8_TO_U32 = 189,      ///< signed 8-bit integer to unsigned 32-bit integer
    I8_TO_I16 = 190,      ///< signed 8-bit integer to signed 16-bit integer
    I8_TO_U16 = 191,      ///< signed 8-bit integer to unsigned 16-bit integer
    I8_TO_U8 = 192,       ///< signed 8-bit integer to unsigned 8-bit integer
    U8_TO_F32 = 193,      ///< unsigned 8-bit integer to 32-bit float
    U8_TO_I32 = 194,      ///< unsigned 8-bit integer to signed 32-bit integer
    U8_TO_U32 = 195,      ///< unsigned 8-bit integer to unsigned 32-bit integer
    U8_TO_I16 = 196,      ///< unsigned 8-bit integer to signed 16-bit integer
    U8_TO_U16 = 197,      ///< unsigned 8-bit integer to unsigned 16-bit integer
    U8_TO_I8 = 198,       ///< unsigned 8-bit integer to signed 8-bit integer
    F64_TO_F32 = 199,     ///< 64-bit float to 32-bit float
    F64_TO_U32 = 200,     ///< 64-bit float to unsigned 32-bit integer
    F64_TO_I32 = 201,     ///< 64-bit float to signed 32-bit integer
    F64_TO_I16 = 202,     ///< 64-bit float to signed 16-bit integer
    F64_TO_U16 = 203,     ///< 64-bit float to unsigned 16-bit integer
    F32_TO_F64 = 204,     ///< 32-bit float to 64-bit float
    U32_TO_F64 = 205,     ///< unsigned 32-bit integer to 64-bit float
    I32_TO_F64 = 206,     ///< signed 32-bit integer to 64-bit float
    U16_TO_F64 = 207,     ///< unsigned 16-bit integer to 64-bit float
    I16_TO_F64 = 208,     ///< signed 16-bit integer to 64-bit float
    F64_TO_I8 = 209,      ///< 64-bit float to signed 8-bit integer
    F64_TO_U8 = 210,      ///< 64-bit float to unsigned 8-bit integer
    I8_TO_F64 = 211,      ///< signed 8-bit integer to 64-bit float
    U8_TO_F64 = 212,      ///< unsigned 8-bit integer to 64-bit float
    BITCAST_I32 = 213,    ///< raw move typed as signed integer; repacks a value between full and reduced precision
    BITCAST_U32 = 214,    ///< raw move typed as unsigned integer; repacks a value between full and reduced precision
    BITCAST_F32 = 215,    ///< raw move typed as float; repacks a value between full and reduced precision

    // Logic and shifts
    AND = 216, ///< bitwise and
    NOT = 217, ///< bitwise complement
    OR = 218,  ///< bitwise or
    ASR = 219, ///< arithmetic shift right
    SHL = 220, ///< shift left
    SHR = 221, ///< logical shift right
    XOR = 222, ///< bitwise exclusive or

    // Compares
    CMP_F32 = 223, ///< 32-bit float compare, giving all ones or zero
    CMP_I32 = 224, ///< signed 32-bit integer compare, giving all ones or zero
    CMP_I16 = 225, ///< signed 16-bit integer compare, giving all ones or zero
    CMP_I8 = 226,  ///< signed 8-bit integer compare, giving all ones or zero
    CMP_U32 = 227, ///< unsigned 32-bit integer compare, giving all ones or zero
    CMP_U16 = 228, ///< unsigned 16-bit integer compare, giving all ones or zero
    CMP_U8 = 229,  ///< unsigned 8-bit integer compare, giving all ones or zero
    CMP_F64 = 230, ///< 64-bit float compare; one mask per value in channels x and y

    // Flow control
    IF_CMP_F32 = 231,       ///< open a conditional on a float compare
    IF_CMP_I32 = 232,       ///< open a conditional on a signed compare
    IF_CMP_U32 = 233,       ///< open a conditional on an unsigned compare
    IF = 234,               ///< open a conditional on the zero test of source 0
    ELSE = 235,             ///< start the alternative of a conditional
    END_IF = 236,           ///< close a conditional
    GOTO = 237,             ///< unstructured jump to a label
    GOTO_IF = 238,          ///< unstructured jump to a label when source 0 passes the zero test
    JOIN = 239,             ///< label that GOTO and GOTO_IF target; the lanes that jumped rejoin here
    LOOP = 240,             ///< open an endless loop
    END_LOOP = 241,         ///< close a LOOP
    CONTINUE = 242,         ///< go to the next round of the loop
    CONTINUE_IF = 243,      ///< CONTINUE when source 0 passes the zero test
    BREAK = 244,            ///< leave the loop or switch
    BREAK_IF = 245,         ///< BREAK when source 0 passes the zero test
    BREAK_CMP_F32 = 246,    ///< BREAK when a float compare holds
    CALL = 247,             ///< call the subroutine of a LABEL
    CALL_IF = 248,          ///< CALL when source 0 passes the zero test; lowered before translation
    LABEL = 249,            ///< start of a subroutine
    RETURN = 250,           ///< return from the main program or a subroutine
    RETURN_IF = 251,        ///< RETURN when source 0 passes the zero test; lowered before translation
    SWITCH = 252,           ///< open a switch on source 0
    CASE = 253,             ///< case label of a switch
    DEFAULT = 254,          ///< default label of a switch
    END_SWITCH = 255,       ///< close a switch
    WHILE = 256,            ///< open a loop that tests source 0 at the top
    END_WHILE = 257,        ///< close a WHILE
    DO = 258,               ///< open a loop that is tested at the bottom, by UNTIL
    UNTIL = 259,            ///< close a DO; leaves the loop when source 0 passes the zero test
    COUNTED_LOOP = 260,     ///< open a loop with a counter destination; sources start, bound, step
    END_COUNTED_LOOP = 261, ///< step the counter and close a COUNTED_LOOP
    CALL_INTERFACE = 262,   ///< call through an interface; the label is the interface, source 1 the call site
    LABEL_BODY = 263,       ///< start of an interface function body
    RETURN_BODY = 264,      ///< return from an interface function body
    RETURN_BODY_IF = 265,   ///< RETURN_BODY when source 0 passes the zero test; the translators refuse it
    LABEL_ROUTINE = 266,    ///< start of a subroutine converted to a keyed routine
    CALL_ROUTINE = 267,     ///< call the routine of a LABEL_ROUTINE
    RETURN_ROUTINE = 268,   ///< return from a keyed routine; carries the routine's label

    // Sampling and resource queries
    LOAD_TEXEL = 269,            ///< load a texel at integer coordinates, mip level in channel w
    SAMPLE = 270,                ///< filtered sample
    SAMPLE_CLAMP = 271,          ///< sample with a level-of-detail clamp
    SAMPLE_BIAS = 272,           ///< sample with a level-of-detail bias
    SAMPLE_BIAS_CLAMP = 273,     ///< sample with a level-of-detail bias and clamp
    SAMPLE_GRAD = 274,           ///< sample with explicit derivatives
    SAMPLE_GRAD_CLAMP = 275,     ///< sample with explicit derivatives and a level-of-detail clamp
    SAMPLE_LOD = 276,            ///< sample at an explicit level of detail
    SAMPLE_PROJ = 277,           ///< sample with projected coordinates
    SAMPLE_CMP = 278,            ///< comparison sample
    SAMPLE_CMP_CLAMP = 279,      ///< comparison sample with a level-of-detail clamp
    SAMPLE_CMP_LOD_ZERO = 280,   ///< comparison sample at level zero
    SAMPLE_CMP_BIAS = 281,       ///< comparison sample with a level-of-detail bias
    SAMPLE_CMP_LOD = 282,        ///< comparison sample at an explicit level of detail
    SAMPLE_PROJ_CMP = 283,       ///< projected comparison sample
    SAMPLE_PROJ_BIAS = 284,      ///< projected sample with a level-of-detail bias
    SAMPLE_PROJ_LOD = 285,       ///< projected sample at an explicit level of detail
    SAMPLE_PROJ_CMP_BIAS = 286,  ///< projected comparison sample with a level-of-detail bias
    SAMPLE_PROJ_CMP_LOD = 287,   ///< projected comparison sample at an explicit level of detail
    SAMPLE_EXTRA_RESPONSE = 288, ///< SAMPLE that always asks for the sampler's second response, a per-pixel mask
    RESOURCE_SIZE_F32 = 289,     ///< resource dimensions as floats; sources level, resource
    RESOURCE_SIZE_U32 = 290,     ///< resource dimensions as unsigned integers; sources level, resource
    RESOURCE_SIZE_RCP_F32 = 291, ///< reciprocals of the resource dimensions; sources level, resource
    SAMPLE_COUNT_F32 = 292,      ///< sample count of a resource or the rasterizer, as float
    SAMPLE_COUNT_U32 = 293,      ///< sample count of a resource or the rasterizer, as unsigned integer
    SAMPLE_POSITION = 294,       ///< position within the pixel of one sample of a resource or the rasterizer
    LOAD_TEXEL_MS = 295,         ///< load one sample of a multisampled resource
    LOAD_TEXEL_MS_LOD = 296,     ///< LOAD_TEXEL_MS with a fourth scalar source, taken to be the mip level
    GATHER4 = 297,               ///< one channel of the four texels of the filter footprint
    QUERY_LOD = 298,             ///< level of detail that a sample would use
    BUFFER_SIZE = 299,           ///< element count of a buffer
    SAMPLE_GRAD_CMP = 300,       ///< comparison sample with explicit derivatives

    // Derivatives
    DERIV_X_COARSE = 301, ///< coarse screen-space derivative in x
    DERIV_X_FINE = 302,   ///< fine screen-space derivative in x
    DERIV_Y_COARSE = 303, ///< coarse screen-space derivative in y
    DERIV_Y_FINE = 304,   ///< fine screen-space derivative in y

    // Surface messages and their parameter and result blocks
    SURFACE_PAIR_QUERY = 305,         ///< build a header block, send a two-surface message and store its result to memory
    SURFACE_PAIR_QUERY_X8 = 306,      ///< masked two-surface messages over eight elements; results stored to memory
    SURFACE_PAIR_QUERY_X4 = 307,      ///< masked two-surface messages over four elements; results stored to memory
    SURFACE_PAIR_CHECK_WIDE_X8 = 308, ///< block reads and two-surface messages over eight elements, wide form
    SURFACE_PAIR_CHECK_WIDE_X4 = 309, ///< block reads and two-surface messages over four elements, wide form
    SURFACE_PAIR_CHECK_X8 = 310,      ///< block reads and two-surface messages over eight elements, narrow form
    SURFACE_PAIR_CHECK_X4 = 311,      ///< block reads and two-surface messages over four elements, narrow form
    PARAM_SET_TABLE = 312,           ///< copy a surface-message parameter block, inserting one register, two dwords and flag bits
    PARAM_SET_FLAG_C = 313,          ///< copy a parameter block, setting bit 21 of dword 7 of its second register
    PARAM_SET_FLAG_D = 314,          ///< copy a parameter block, setting bit 29 of dword 1 of its second register
    PARAM_SET_FLAG_E = 315,          ///< copy a parameter block, setting bit 18 of dword 7 of its second register
    PARAM_SET_FLAG_F = 316,          ///< copy a parameter block, setting bit 7 of dword 0 of its second register
    RESULT_LANE_QWORDS = 317,        ///< per-lane 64-bit values from registers 1 to 4 of a surface-message result block
    RESULT_LANE_WORDS = 318,         ///< per-lane 16-bit values from register 5 of a result block
    RESULT_WORD_C = 319,             ///< the word at byte 8 of a result block
    RESULT_BITS_LOW = 320,           ///< bits 0-1 of byte 0 of a result block
    RESULT_BYTE_A = 321,             ///< byte 25 of a result block
    RESULT_BYTE_B = 322,             ///< byte 26 of a result block
    RESULT_TOP_BIT = 323,            ///< bit 15 of word 0 of a result block
    PARAM_INIT_WITH_MODES = 324,     ///< fresh surface-message parameter block from a coordinate pair and two mode values
    PARAM_SET_WINDOW = 325,          ///< add one offset coordinate pair and mode tables to a parameter block
    PARAM_SET_DUAL_WINDOW = 326,     ///< add two offset coordinate pairs and mode tables to a parameter block
    SURFACE_MSG_PAIR = 327,          ///< send a parameter block with two surfaces and a sampler; gives a result block
    SURFACE_MSG_TRIPLE = 328,        ///< send a parameter block with three surfaces and a sampler; gives a result block
    SURFACE_MSG_PAIR_LONG_OUT = 329, ///< SURFACE_MSG_PAIR with a longer response in a second destination
    SURFACE_MSG_TRIPLE_LONG_OUT = 330,    ///< SURFACE_MSG_TRIPLE with a longer response in a second destination
    SURFACE_MSG_PAIR_LONG_IN = 331,       ///< SURFACE_MSG_PAIR with a longer payload from an extra source
    SURFACE_MSG_TRIPLE_LONG_IN = 332,     ///< SURFACE_MSG_TRIPLE with a longer payload from an extra source
    SURFACE_MSG_PAIR_LONG_IN_OUT = 333,   ///< SURFACE_MSG_PAIR with both the longer payload and the longer response
    SURFACE_MSG_TRIPLE_LONG_IN_OUT = 334, ///< SURFACE_MSG_TRIPLE with both the longer payload and the longer response
    HALF_SHIFT_ONE = 335,                 ///< second half of the lanes of source 0, followed by the first half of source 1
    HALF_SHIFT_TWO = 336,                 ///< HALF_SHIFT_ONE continued through channel y of source 1 into a second result channel
    RESULT_SELECT_DWORDS = 337,           ///< dwords of a result block, chosen by a selector and a flag
    RESULT_SELECT_WORDS = 338,            ///< words of a result block, chosen by a selector and a flag
    PARAM_SET_FLAG_A = 339,               ///< copy a parameter block, setting bit 28 of dword 1 of its second register
    PARAM_SET_FLAG_AND_VALUE = 340,       ///< copy a parameter block, setting one flag bit and writing one dword
    RESULT_SELECT_NIBBLE = 341,           ///< low or high nibble of byte 4 of a result block
    RESULT_DWORD_A = 342,                 ///< dword 0 of register 1 of a result block
    RESULT_WORD_A = 343,                  ///< word 0 of register 5 of a result block
    PARAM_INIT_VECTORS = 344,             ///< fresh four-channel parameter block from seven sources, one of them 64-bit
    PARAM_INIT_VECTORS_EXTRA = 345,       ///< PARAM_INIT_VECTORS with one further byte field
    PARAM_SET_FLAG_B = 346,               ///< copy a parameter block, setting bit 2 of dword 0 of its second register
    SURFACE_MSG_B_PAIR = 347,             ///< second kind of surface message, with two surfaces
    SURFACE_MSG_B_TRIPLE = 348,           ///< second kind of surface message, with three surfaces
    PARAM_INIT = 349,                     ///< fresh parameter block from a coordinate pair
    PARAM_PACK_BYTES = 350,               ///< copy a parameter block, packing per-lane bytes into it
    PARAM_PACK_VECTORS = 351,             ///< copy a parameter block, setting fields and adding per-lane 64-bit values
    PARAM_SET_QWORD = 352,                ///< copy a parameter block, setting a flag bit and one 64-bit field
    SURFACE_MSG_C_SINGLE = 353,           ///< third kind of surface message, with one surface
    SURFACE_MSG_C_PAIR = 354,             ///< third kind of surface message, with two surfaces
    SURFACE_MSG_C_TRIPLE = 355,           ///< third kind of surface message, with three surfaces
    RESULT_BITS_HIGH = 356,               ///< bits 4-5 of byte 0 of a result block
    RESULT_WORD_B = 357,                  ///< the word at byte 12 of a result block
    RESULT_QWORD_A = 358,                 ///< the 64-bit value at byte 16 of a result block
    RESULT_DWORD_B = 359,                 ///< dword 1 of register 6 of a result block
    RESULT_QWORD_B = 360,                 ///< the 64-bit value at byte 8 of register 6 of a result block

    // Discards
    DISCARD_CMP_F32 = 361,     ///< discard the pixel when a float compare holds
    DISCARD_CMP_I32 = 362,     ///< discard the pixel when a signed compare holds
    DISCARD_CMP_U32 = 363,     ///< discard the pixel when an unsigned compare holds
    DISCARD_IF = 364,          ///< discard the pixel when source 0 passes the zero test
    DISCARD_CMP_ANY_F32 = 365, ///< discard the pixel when a float compare holds in any of the four channels

    // Geometry output
    CUT = 366,                  ///< end the geometry shader's output strip
    CUT_STREAM = 367,           ///< CUT on a numbered stream
    EMIT = 368,                 ///< emit a geometry shader vertex
    EMIT_STREAM = 369,          ///< EMIT on a numbered stream
    EMIT_THEN_CUT = 370,        ///< emit a vertex, then end the strip
    EMIT_THEN_CUT_STREAM = 371, ///< EMIT_THEN_CUT on a numbered stream

    // Loads, stores and atomics
    LOAD_TYPED = 372,                 ///< typed load from an unordered-access view
    STORE_TYPED = 373,                ///< typed store to an unordered-access view
    LOAD_RAW = 374,                   ///< load dwords at a byte offset of a buffer or shared memory
    LOAD_TEMP_ARRAY = 375,            ///< load from an indexed temporary array that is held in memory
    LOAD_STRUCTURED = 376,            ///< load dwords at an element index and a byte offset
    STORE_RAW = 377,                  ///< store dwords at a byte offset of a view or shared memory
    STORE_TEMP_ARRAY = 378,           ///< store to an indexed temporary array that is held in memory
    STORE_STRUCTURED = 379,           ///< store dwords at an element index and a byte offset
    ATOMIC_AND = 380,                 ///< atomic and, no result
    ATOMIC_OR = 381,                  ///< atomic or, no result
    ATOMIC_XOR = 382,                 ///< atomic exclusive or, no result
    ATOMIC_CMP_STORE = 383,           ///< atomic compare and store, no result
    ATOMIC_ADD = 384,                 ///< atomic add, no result
    ATOMIC_MAX_I32 = 385,             ///< atomic signed maximum, no result
    ATOMIC_MIN_I32 = 386,             ///< atomic signed minimum, no result
    ATOMIC_MAX_U32 = 387,             ///< atomic unsigned maximum, no result
    ATOMIC_MIN_U32 = 388,             ///< atomic unsigned minimum, no result
    COUNTER_INCREMENT = 389,          ///< increment a view's hidden counter, returning the old value
    COUNTER_DECREMENT = 390,          ///< decrement a view's hidden counter, returning the new value
    ATOMIC_ADD_RETURN = 391,          ///< atomic add, returning the old value
    ATOMIC_DEC_RETURN = 392,          ///< atomic decrement, returning the new value
    ATOMIC_AND_RETURN = 393,          ///< atomic and, returning the old value
    ATOMIC_OR_RETURN = 394,           ///< atomic or, returning the old value
    ATOMIC_XOR_RETURN = 395,          ///< atomic exclusive or, returning the old value
    ATOMIC_EXCHANGE_RETURN = 396,     ///< atomic exchange, returning the old value
    ATOMIC_CMP_EXCHANGE_RETURN = 397, ///< atomic compare and exchange, returning the old value
    ATOMIC_MAX_RETURN_I32 = 398,      ///< atomic signed maximum, returning the old value
    ATOMIC_MIN_RETURN_I32 = 399,      ///< atomic signed minimum, returning the old value
    ATOMIC_MAX_RETURN_U32 = 400,      ///< atomic unsigned maximum, returning the old value
    ATOMIC_MIN_RETURN_U32 = 401,      ///< atomic unsigned minimum, returning the old value

    // Gathers, interpolation and multisampled views
    GATHER4_CMP = 402,        ///< GATHER4 with comparison
    GATHER4_OFFSET = 403,     ///< GATHER4 with per-pixel offsets from a register
    GATHER4_OFFSET_CMP = 404, ///< GATHER4 with per-pixel offsets and comparison
    RESERVED_405 = 405,
    LOAD_TYPED_VIA_SAMPLER = 406, ///< load a view's texel through the sampler; special formats fall back to LOAD_TYPED
    EVAL_AT_OFFSET = 407,         ///< interpolate a pixel input at a snapped offset
    EVAL_AT_SAMPLE = 408,         ///< interpolate a pixel input at a sample index
    EVAL_AT_CENTROID = 409,       ///< interpolate a pixel input at the centroid
    /// RESOURCE_SIZE_U32 that, for a multisampled view, divides z by the sample count and returns that count in w
    RESOURCE_SIZE_MS_U32 = 410,
    LOAD_TYPED_MS = 411,                 ///< LOAD_TYPED with a sample index
    STORE_TYPED_MS = 412,                ///< STORE_TYPED with a sample index
    ATOMIC_AND_RETURN_MS = 413,          ///< atomic and on one sample of a typed view, returning the old value
    ATOMIC_OR_RETURN_MS = 414,           ///< atomic or on one sample of a typed view, returning the old value
    ATOMIC_XOR_RETURN_MS = 415,          ///< atomic exclusive or on one sample of a typed view, returning the old value
    ATOMIC_CMP_EXCHANGE_RETURN_MS = 416, ///< atomic compare and exchange on one sample of a typed view, returning the old value
    ATOMIC_ADD_RETURN_MS = 417,          ///< atomic add on one sample of a typed view, returning the old value
    ATOMIC_MAX_RETURN_MS_I32 = 418,      ///< atomic signed maximum on one sample of a typed view, returning the old value
    ATOMIC_MIN_RETURN_MS_I32 = 419,      ///< atomic signed minimum on one sample of a typed view, returning the old value
    ATOMIC_MAX_RETURN_MS_U32 = 420,      ///< atomic unsigned maximum on one sample of a typed view, returning the old value
    ATOMIC_MIN_RETURN_MS_U32 = 421,      ///< atomic unsigned minimum on one sample of a typed view, returning the old value
    ATOMIC_EXCHANGE_RETURN_MS = 422,     ///< atomic exchange on one sample of a typed view, returning the old value

    // Synchronisation and special arithmetic
    RESERVED_423 = 423,
    RESERVED_424 = 424,
    LANE_WINDOW = 425, ///< lanes of sources 0 and 1 concatenated, starting at the immediate offset in source 2
    RESERVED_426 = 426,
    RESERVED_427 = 427,
    MASKED_SAD = 428, ///< masked sum of absolute byte differences, added to an accumulator
    SYNC = 429,       ///< thread-group barrier and memory fence; flags in the opcode-specific token field
    SYNC_VOTE = 430,  ///< barrier that combines a per-lane condition over the thread group and returns a 16-bit result

    // Pointers
    ADDRESS_OF = 431,        ///< address of a buffer, shared-memory or private-memory object
    CMP_NULL_PTR = 432,      ///< compare an address with the null address of its address space
    NULL_PTR = 433,          ///< null (base) address of an address space
    DIFF_PTR = 434,          ///< difference of the offset parts of two pointer registers
    ADD_PTR = 435,           ///< add an integer to the offset part of a pointer register
    CMP_PTR = 436,           ///< compare two pointer registers, high part first
    STORE_PTR_U8 = 437,      ///< store 1-byte elements through an address
    STORE_INDEXED_U8 = 438,  ///< store 1-byte elements at base + index * stride + offset
    STORE_PTR_U16 = 439,     ///< store 2-byte elements through an address
    STORE_INDEXED_U16 = 440, ///< store 2-byte elements at base + index * stride + offset
    STORE_PTR = 441,         ///< store through an address; the data operand's precision gives the element size
    STORE_INDEXED = 442,     ///< store at base + index * stride + offset; the data operand's precision gives the element size
    LOAD_PTR_U8 = 443,       ///< load 1-byte elements through an address
    LOAD_INDEXED_U8 = 444,   ///< load 1-byte elements from base + index * stride + offset
    LOAD_PTR_U16 = 445,      ///< load 2-byte elements through an address
    LOAD_INDEXED_U16 = 446,  ///< load 2-byte elements from base + index * stride + offset
    LOAD_PTR = 447,          ///< load through an address; the destination's precision gives the element size
    LOAD_INDEXED = 448,      ///< load from base + index * stride + offset; the destination's precision gives the element size

    // Packing
    PACK_U8 = 449,    ///< pack four byte sources into each 32-bit value
    PACK_U16 = 450,   ///< pack two 16-bit sources into each 32-bit value
    UNPACK_U8 = 451,  ///< split each 32-bit value into four byte destinations
    UNPACK_U16 = 452, ///< split each 32-bit value into two 16-bit destinations

    // 64-bit integers
    ADD_I64 = 453,    ///< signed 64-bit integer add
    CMP_I64 = 454,    ///< signed 64-bit integer compare, giving all ones or zero
    SUB_U64 = 455,    ///< unsigned 64-bit integer subtract
    CMP_U64 = 456,    ///< unsigned 64-bit integer compare, giving all ones or zero
    MOV_I64 = 457,    ///< 64-bit integer move
    SELECT_I64 = 458, ///< select between two 64-bit integers by a 32-bit condition
    MAX_I64 = 459,    ///< signed 64-bit integer maximum
    MIN_I64 = 460,    ///< signed 64-bit integer minimum
    ADD_U64 = 461,    ///< unsigned 64-bit integer add
    MAX_U64 = 462,    ///< unsigned 64-bit integer maximum
    MIN_U64 = 463,    ///< unsigned 64-bit integer minimum
    AND_I64 = 464,    ///< 64-bit bitwise and
    NOT_I64 = 465,    ///< 64-bit bitwise complement
    OR_I64 = 466,     ///< 64-bit bitwise or
    ASR_I64 = 467,    ///< 64-bit arithmetic shift right
    SHL_I64 = 468,    ///< 64-bit shift left
    SHR_I64 = 469,    ///< 64-bit logical shift right
    XOR_I64 = 470,    ///< 64-bit bitwise exclusive or
    I32_TO_I64 = 471, ///< signed 32-bit integer to signed 64-bit integer
    U32_TO_I64 = 472, ///< unsigned 32-bit integer to signed 64-bit integer
    I16_TO_I64 = 473, ///< signed 16-bit integer to signed 64-bit integer
    U16_TO_I64 = 474, ///< unsigned 16-bit integer to signed 64-bit integer
    I8_TO_I64 = 475,  ///< signed 8-bit integer to signed 64-bit integer
    U8_TO_I64 = 476,  ///< unsigned 8-bit integer to signed 64-bit integer
    I32_TO_U64 = 477, ///< signed 32-bit integer to unsigned 64-bit integer
    U32_TO_U64 = 478, ///< unsigned 32-bit integer to unsigned 64-bit integer
    I16_TO_U64 = 479, ///< signed 16-bit integer to unsigned 64-bit integer
    U16_TO_U64 = 480, ///< unsigned 16-bit integer to unsigned 64-bit integer
    I8_TO_U64 = 481,  ///< signed 8-bit integer to unsigned 64-bit integer
    U8_TO_U64 = 482,  ///< unsigned 8-bit integer to unsigned 64-bit integer
    I64_TO_I32 = 483, ///< signed 64-bit integer to signed 32-bit integer
    I64_TO_U32 = 484, ///< signed 64-bit integer to unsigned 32-bit integer
    I64_TO_I16 = 485, ///< signed 64-bit integer to signed 16-bit integer
    I64_TO_U16 = 486, ///< signed 64-bit integer to unsigned 16-bit integer
    I64_TO_I8 = 487,  ///< signed 64-bit integer to signed 8-bit integer
    I64_TO_U8 = 488,  ///< signed 64-bit integer to unsigned 8-bit integer
    U64_TO_I32 = 489, ///< unsigned 64-bit integer to signed 32-bit integer
    U64_TO_U32 = 490, ///< unsigned 64-bit integer to unsigned 32-bit integer
    U64_TO_I16 = 491, ///< unsigned 64-bit integer to signed 16-bit integer
    U64_TO_U16 = 492, ///< unsigned 64-bit integer to unsigned 16-bit integer
    U64_TO_I8 = 493,  ///< unsigned 64-bit integer to signed 8-bit integer
    U64_TO_U8 = 494,  ///< unsigned 64-bit integer to unsigned 8-bit integer
    U64_TO_I64 = 495, ///< unsigned 64-bit integer to signed 64-bit integer
    I64_TO_U64 = 496, ///< signed 64-bit integer to unsigned 64-bit integer
    F32_TO_I64 = 497, ///< 32-bit float to signed 64-bit integer
    F32_TO_U64 = 498, ///< 32-bit float to unsigned 64-bit integer
    I64_TO_F32 = 499, ///< signed 64-bit integer to 32-bit float
    U64_TO_F32 = 500, ///< unsigned 64-bit integer to 32-bit float
    F64_TO_I64 = 501, ///< 64-bit float to signed 64-bit integer
    F64_TO_U64 = 502, ///< 64-bit float to unsigned 64-bit integer
    I64_TO_F64 = 503, ///< signed 64-bit integer to 64-bit float
    U64_TO_F64 = 504, ///< unsigned 64-bit integer to 64-bit float

    // Atomics through pointers
    ATOMIC_ADD_PTR = 505,          ///< atomic add through an address, returning the old value; a negated value subtracts
    ATOMIC_EXCHANGE_PTR = 506,     ///< atomic exchange through an address, returning the old value
    ATOMIC_CMP_EXCHANGE_PTR = 507, ///< atomic compare and exchange through an address, returning the old value
    ATOMIC_MIN_PTR_I32 = 508,      ///< atomic signed minimum through an address, returning the old value
    ATOMIC_MIN_PTR_U32 = 509,      ///< atomic unsigned minimum through an address, returning the old value
    ATOMIC_MAX_PTR_I32 = 510,      ///< atomic signed maximum through an address, returning the old value
    ATOMIC_MAX_PTR_U32 = 511,      ///< atomic unsigned maximum through an address, returning the old value
    ATOMIC_AND_PTR = 512,          ///< atomic and through an address, returning the old value
    ATOMIC_OR_PTR = 513,           ///< atomic or through an address, returning the old value
    ATOMIC_XOR_PTR = 514,          ///< atomic exclusive or through an address, returning the old value
    ATOMIC_MIN_PTR_F32 = 515,      ///< atomic float operation through an address, taken to be the minimum; returns the old value
    ATOMIC_MAX_PTR_F32 = 516,      ///< atomic float operation through an address, taken to be the maximum; returns the old value
    ATOMIC_CMP_EXCHANGE_PTR_F32 = 517, ///< atomic float compare and exchange through an address, returning the old value

    // Printing
    PRINTF = 518, ///< append a record to the print buffer; the only opcode with a variable source count

    // Lane operations
    LANE_COUNT = 519,            ///< number of lanes of the hardware thread
    LANE_ID = 520,               ///< index of the own lane
    LANE_BALLOT = 521,           ///< bit mask of the lanes whose source is non-zero
    LANE_SHUFFLE = 522,          ///< read the value of the lane with a given index
    LANE_SHUFFLE_DOWN = 523,     ///< read the value a given distance of lanes higher, continuing into a second source
    LANE_SHUFFLE_U16 = 524,      ///< LANE_SHUFFLE of 16-bit values
    LANE_SHUFFLE_DOWN_U16 = 525, ///< LANE_SHUFFLE_DOWN of 16-bit values
    LANE_SHUFFLE_U8 = 526,       ///< LANE_SHUFFLE of 8-bit values
    LANE_SHUFFLE_DOWN_U8 = 527,  ///< LANE_SHUFFLE_DOWN of 8-bit values

    // Block loads and stores
    LOAD_BLOCK_IMAGE_X4 = 528,       ///< thread-wide block load from an image, up to 4 values per lane
    LOAD_BLOCK_IMAGE_X8 = 529,       ///< thread-wide block load from an image, up to 8 values per lane
    LOAD_BLOCK_BUFFER_X4 = 530,      ///< thread-wide block load from a linear buffer, up to 4 values per lane
    LOAD_BLOCK_BUFFER_X8 = 531,      ///< thread-wide block load from a linear buffer, up to 8 values per lane
    STORE_BLOCK_IMAGE_X4 = 532,      ///< thread-wide block store to an image, up to 4 values per lane
    STORE_BLOCK_IMAGE_X8 = 533,      ///< thread-wide block store to an image, up to 8 values per lane
    STORE_BLOCK_BUFFER_X4 = 534,     ///< thread-wide block store to a linear buffer, up to 4 values per lane
    STORE_BLOCK_BUFFER_X8 = 535,     ///< thread-wide block store to a linear buffer, up to 8 values per lane
    LOAD_BLOCK_IMAGE_X4_U16 = 536,   ///< LOAD_BLOCK_IMAGE_X4 of 16-bit elements
    LOAD_BLOCK_IMAGE_X8_U16 = 537,   ///< LOAD_BLOCK_IMAGE_X8 of 16-bit elements
    LOAD_BLOCK_BUFFER_X4_U16 = 538,  ///< LOAD_BLOCK_BUFFER_X4 of 16-bit elements
    LOAD_BLOCK_BUFFER_X8_U16 = 539,  ///< LOAD_BLOCK_BUFFER_X8 of 16-bit elements
    STORE_BLOCK_IMAGE_X4_U16 = 540,  ///< STORE_BLOCK_IMAGE_X4 of 16-bit elements
    STORE_BLOCK_IMAGE_X8_U16 = 541,  ///< STORE_BLOCK_IMAGE_X8 of 16-bit elements
    STORE_BLOCK_BUFFER_X4_U16 = 542, ///< STORE_BLOCK_BUFFER_X4 of 16-bit elements
    STORE_BLOCK_BUFFER_X8_U16 = 543, ///< STORE_BLOCK_BUFFER_X8 of 16-bit elements

    // Packed half floats
    ADD_F16X2 = 544, ///< add of packed half-float pairs
    MUL_F16X2 = 545, ///< multiply of packed half-float pairs
    MAD_F16X2 = 546, ///< multiply-add of packed half-float pairs
    CMP_F16X2 = 547, ///< compare of packed half-float pairs

    // Rectangle loads and stores
    LOAD_BLOCK_RECT_X4_U8 = 548,   ///< LOAD_BLOCK_RECT_X4 of 8-bit elements
    LOAD_BLOCK_RECT_X8_U8 = 549,   ///< LOAD_BLOCK_RECT_X8 of 8-bit elements
    LOAD_BLOCK_RECT_X16_U8 = 550,  ///< LOAD_BLOCK_RECT_X16 of 8-bit elements
    LOAD_BLOCK_RECT_X4_U16 = 551,  ///< LOAD_BLOCK_RECT_X4 of 16-bit elements
    LOAD_BLOCK_RECT_X8_U16 = 552,  ///< LOAD_BLOCK_RECT_X8 of 16-bit elements
    LOAD_BLOCK_RECT_X16_U16 = 553, ///< LOAD_BLOCK_RECT_X16 of 16-bit elements
    LOAD_BLOCK_RECT_X4 = 554,      ///< thread-wide load of an image rectangle of given width and height, up to 4 values per lane
    LOAD_BLOCK_RECT_X8 = 555,      ///< thread-wide load of an image rectangle of given width and height, up to 8 values per lane
    LOAD_BLOCK_RECT_X16 = 556,     ///< thread-wide load of an image rectangle of given width and height, up to 16 values per lane
    STORE_BLOCK_RECT_X4_U8 = 557,  ///< STORE_BLOCK_RECT_X4 of 8-bit elements
    STORE_BLOCK_RECT_X8_U8 = 558,  ///< STORE_BLOCK_RECT_X8 of 8-bit elements
    STORE_BLOCK_RECT_X16_U8 = 559, ///< STORE_BLOCK_RECT_X16 of 8-bit elements
    STORE_BLOCK_RECT_X4_U16 = 560, ///< STORE_BLOCK_RECT_X4 of 16-bit elements
    STORE_BLOCK_RECT_X8_U16 = 561, ///< STORE_BLOCK_RECT_X8 of 16-bit elements
    STORE_BLOCK_RECT_X16_U16 = 562, ///< STORE_BLOCK_RECT_X16 of 16-bit elements
    STORE_BLOCK_RECT_X4 = 563,  ///< thread-wide store of an image rectangle of given width and height, up to 4 values per lane
    STORE_BLOCK_RECT_X8 = 564,  ///< thread-wide store of an image rectangle of given width and height, up to 8 values per lane
    STORE_BLOCK_RECT_X16 = 565, ///< thread-wide store of an image rectangle of given width and height, up to 16 values per lane

    // End of program and profiling
    END = 566,                   ///< end of the program; emits nothing itself
    PROBE_STORE_TIME = 567,      ///< profiling point: store the timestamp into a slot
    PROBE_ACCUMULATE_TIME = 568, ///< profiling point: add the time since the last stamp to a slot
    PROBE_AUX_TIME = 569,        ///< profiling point: store or accumulate, by probe mode, the timestamp register's fourth element
    PROBE_STORE_LANE_MASK = 570, ///< profiling point: store the mask of enabled lanes into a slot
    PROBE_INCREMENT = 571,       ///< profiling point: count executions in a slot

    // Float atomics
    ATOMIC_MAX_F32 = 572,       ///< atomic float operation, taken to be the maximum; no result
    ATOMIC_MIN_F32 = 573,       ///< atomic float operation, taken to be the minimum; no result
    ATOMIC_CMP_STORE_F32 = 574, ///< atomic float compare and store, no result

    // Special sampler functions
    SAMPLER_FUNC_A_TO_MEMORY = 575,  ///< special sampler function A; response stored to shared memory
    SAMPLER_FUNC_A_ROW = 576,        ///< special sampler function A; 16-bit result in one channel
    SAMPLER_FUNC_A_BLOCK = 577,      ///< special sampler function A; 16-bit results in four channels
    SAMPLER_FUNC_C_TO_MEMORY = 578,  ///< special sampler function C; response stored to shared memory
    SAMPLER_FUNC_C_LOW_ROW = 579,    ///< special sampler function C, low word of the response; 8-bit result in one channel
    SAMPLER_FUNC_C_LOW_BLOCK = 580,  ///< special sampler function C, low word of the response; 8-bit results in four channels
    SAMPLER_FUNC_C_HIGH_ROW = 581,   ///< special sampler function C, high word of the response; 8-bit result in one channel
    SAMPLER_FUNC_C_HIGH_BLOCK = 582, ///< special sampler function C, high word of the response; 8-bit results in four channels
    SAMPLER_FUNC_E = 583,            ///< special sampler function E; one-row response stored to shared memory
    SAMPLER_FUNC_D = 584,            ///< special sampler function D; one-row response stored to shared memory
    SAMPLER_FUNC_B = 585,            ///< special sampler function B, without a sampler operand; response stored to shared memory
    SAMPLER_FUNC_G = 586,            ///< special sampler function G, with one extra parameter; response stored to shared memory
    SAMPLER_FUNC_F = 587,            ///< special sampler function F, with two extra parameters; response stored to shared memory
    SAMPLER_FUNC_F_ALT = 588,        ///< second opcode that is lowered exactly like SAMPLER_FUNC_F

    // Render-target access and address tests
    BEGIN_ORDERED_ACCESS = 589,  ///< resource accesses from here to the end of the block keep rasterizer order
    LOAD_RENDER_TARGET = 590,    ///< read the pixel's current render-target value; source 0 is the target index
    LOAD_RENDER_TARGET_MS = 591, ///< LOAD_RENDER_TARGET for one sample; source 1 is the sample index
    CHECK_ACCESS_MAPPED = 592,   ///< turn an access's mapping status into a per-lane boolean: all of it was mapped
    IS_GLOBAL_PTR = 593,         ///< whether an address lies in neither the shared nor the private window
    IS_SHARED_PTR = 594,         ///< whether an address lies in the shared-memory window
    IS_PRIVATE_PTR = 595,        ///< whether an address lies in the private-memory window

    // Hardware state
    ACTIVE_LANE_MASK = 596,       ///< bit mask of the enabled lanes
    READ_NUMBERED_REGISTER = 597, ///< read the general hardware register whose number is an immediate
    READ_FLAG_ELEMENT = 598,      ///< broadcast a 16-bit element of a hardware flag register
    READ_CONTROL_ELEMENT = 599,   ///< broadcast a dword of the hardware control register
    READ_THREAD_HEADER_ID = 600,  ///< low nine bits of dword 5 of the thread's payload header
    READ_STATE_FIELD_A = 601,     ///< bits 13-14 of the hardware state register; later generations read other bits
    READ_STATE_FIELD_B = 602,     ///< bit 12 of the hardware state register; later generations read other bits
    READ_STATE_FIELD_C = 603,     ///< bits 8-11 of the hardware state register
    READ_STATE_FIELD_D = 604,     ///< bits 0-2 of the hardware state register

    // Video
    STORE_TYPED_EXTRA = 605, ///< STORE_TYPED with a third source that is sent after the three padded coordinates
    RGB_TO_YCBCR = 606,      ///< colour-space conversion from RGB to YCbCr
    YCBCR_TO_RGB = 607,      ///< colour-space conversion from YCbCr to RGB

    /// Stands in for a client's instruction that the IL has no opcode for. It has no operands and no properties, and only the
    /// library's own front ends write it: builders and program binaries refuse it.
    UNSUPPORTED = 608,
};

/// One past the highest opcode. The token has room for larger numbers; those have no operands and no properties.
inline constexpr uint32_t g_cILOpcodeCount = 608;

} // namespace TARN
