// The evaluator judges the passes, so its own answers are checked against values worked out by hand.
#include "tests/support/il/pass_bench.h"

#include <bit>

namespace TARN::Test
{
namespace
{

TEST(ILEvaluator, ComputesKnownValues)
{
    SILEnvironment environment;
    environment.inputs = {{0, SILValue::Floats(1, -2, 3, 0.5f)},
                          {1, SILValue::Ints(7, -7, 2, 0)},
                          {2, SILValue::Doubles(1.5, -4)},
                          {3, SILValue::Bits(0xFE01, 0x7C01, 0xFFFF, 0x3C00)}};
    environment.constantBuffers[0] = {SILValue::Ints(10, 11, 12, 13), SILValue::Ints(20, 21, 22, 23)};
    const std::pair<const char*, SILValue> cases[] = {
        {"MAD o0, -|v0|, v0.w, l(1.0)", SILValue::Floats(0.5f, 0, -0.5f, 0.75f)},
        {"MOV.sat o0.xyw, v0.zyxw", SILValue::Floats(1, 0, 0, 0.5f)},
        {"DOT3 o0.y, v0, v0", SILValue::Floats(0, 14, 0, 0)},
        {"F32_TO_F16 o0, v0", SILValue::Bits(0x3C00, 0xC000, 0x4200, 0x3800)},
        // A half NaN widens with its sign and payload.
        {"F16_TO_F32 o0, v3", SILValue::Bits(0xFFC02000, 0x7F802000, 0xFFFFE000, 0x3F800000)},
        {"DIVREM_I32 o0.xy, o0.zw, v1.xyxy, l(2)", SILValue::Ints(3, -3, 1, -1)},
        {"BITFIELD_EXTRACT_I32 o0, l(2), l(1), v1", SILValue::Ints(-1, 0, 1, 0)},
        {"MUL_F64 o0, -v2, v2.zwxy", SILValue::Doubles(6, 6)},
        {"F64_TO_I32 o0.yw, v2", SILValue::Ints(0, 1, 0, -4)},
        // Of two NaNs the second is the result, payload and sign unchanged, as for singles.
        {"MIN_F64 o0, l(1, 0x7FF80000, 3, 0x7FF80000), l(2, 0x7FF80000, 0, 0xFFF80000)",
         SILValue::Bits(2, 0x7FF80000, 0, 0xFFF80000)},
        {"MAX_F64 o0, l(1, 0xFFF80000, 3, 0x7FF80000), l(2, 0x7FF80000, 4, 0xFFF80000)",
         SILValue::Bits(2, 0x7FF80000, 4, 0xFFF80000)},
        {"CMP_I32.gt p0, v1, l(0); MOV o0, l(5); (-p0) MOV o0, l(9)", SILValue::Ints(5, 9, 5, 9)},
        {"MOV r32[v1.z], cb0[v1.w + 1]; MOV r32, v1; MOV o0, r32[2]", SILValue::Ints(20, 21, 22, 23)},
        {"LOAD_RAW o0, l(8), cb0", SILValue::Ints(12, 13, 20, 21)},
        {"COUNTED_LOOP r0.x, l(0), l(9), l(2); SWITCH r0.x; CASE l(2); CONTINUE; CASE l(4); CALL label(1); DEFAULT; CALL "
         "label(1);"
         "END_SWITCH; END_COUNTED_LOOP; MOV o0, r1; RETURN; LABEL label(1); ADD_I32 r1, r1, r0.x; RETURN",
         SILValue::Splat(22)},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(EvaluateIL(*CPassBench(text).shader, environment).outputs[0], expected) << text;
}

// A narrow operation reads the low bits of its sources, extended by its signedness, and wraps around at its width; a float
// converts to the nearest end of the range past it.
TEST(ILEvaluator, ComputesNarrowIntegersAtTheirWidth)
{
    SILEnvironment environment;
    environment.inputs = {{0, SILValue::Bits(0x1234567F, 0xFFFF8001, 0x100, 0xC8)},
                          {1, SILValue::Floats(300, -300, 1e6f, -2.5f)}};
    const std::pair<const char*, SILValue> cases[] = {
        {"ADD_U8 o0, v0, v0", SILValue::Bits(0xFE, 0x02, 0, 0x90)},
        {"ADD_I8 o0, v0, l(1)", SILValue::Ints(-128, 2, 1, -55)},
        {"SUB_U16 o0, l(0), v0", SILValue::Bits(0xA981, 0x7FFF, 0xFF00, 0xFF38)},
        {"MUL_I16 o0, v0, v0.w", SILValue::Bits(0xFFFF9338, 0xC8, 0xFFFFC800, 0xFFFF9C40)},
        {"DIVREM_U8 o0, o1, v0, v0.zwzw", SILValue::Bits(0xFF, 0, 0xFF, 1)},
        {"NEG_I8 o0, v0", SILValue::Ints(-127, -1, 0, 56)},
        {"MAX_I8 o0, v0, l(0)", SILValue::Ints(127, 1, 0, 0)},
        {"I16_TO_U32 o0, v0", SILValue::Bits(0x567F, 0xFFFF8001, 0x100, 0xC8)},
        {"U8_TO_I16 o0, v0", SILValue::Ints(0x7F, 1, 0, 0xC8)},
        {"I8_TO_F32 o0, v0", SILValue::Floats(127, 1, 0, -56)},
        {"CMP_I8.lt o0, v0, l(0)", SILValue::Bits(0, 0, 0, 0xFFFFFFFF)},
        {"F32_TO_I8 o0, v1", SILValue::Ints(127, -128, 127, -2)},
        {"F32_TO_U16 o0, v1", SILValue::Bits(300, 0, 0xFFFF, 0)},
        {"COUNT_LEADING_ZEROS_U8 o0, v0", SILValue::Bits(1, 7, 8, 0)},
        {"COUNT_TRAILING_ZEROS_U8 o0, v0", SILValue::Bits(0, 0, 8, 3)},
        // Widened to 64 bits, channels x and y become the two pairs, low word first.
        {"U32_TO_U64 o0, v0", SILValue::Bits(0x1234567F, 0, 0xFFFF8001, 0)},
        {"F32_TO_I64 o0, v1", SILValue::Bits(300, 0, 0xFFFFFED4, 0xFFFFFFFF)},
        // 2^63 and -2^64 lie past the signed range; a NaN gives zero and -1.5 rounds towards zero.
        {"F32_TO_I64 o0, l(0x5F000000, 0xDF800000, 0, 0)", SILValue::Bits(0xFFFFFFFF, 0x7FFFFFFF, 0, 0x80000000)},
        {"F32_TO_I64 o0, l(0x7FC00000, 0xBFC00000, 0, 0)", SILValue::Bits(0, 0, 0xFFFFFFFF, 0xFFFFFFFF)},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(EvaluateIL(*CPassBench(text).shader, environment).outputs[0], expected) << text;
}

// The IL gives no quotient for a signed divide by zero or for the lowest integer of the width by -1; an unsigned divide by
// zero gives all ones, as Direct3D has it.
TEST(ILEvaluator, NamesTheResultsThatTheILLeavesOpen)
{
    SILEnvironment environment;
    environment.inputs = {{0, SILValue::Ints(7, INT32_MIN, -128, 0x100)}, {1, SILValue::Ints(0, -1, -1, 0x7FFF0000)}};
    const std::pair<const char*, const char*> cases[] = {
        {"DIVREM_I32 o0.x, o1.x, v0.x, v1.x", "DIVREM_I32 of 7 by 0, whose quotient and remainder the IL leaves open"},
        {"DIVREM_I32 o0.y, o1.y, v0.y, v1.y", "DIVREM_I32 of -2147483648 by -1, whose quotient and remainder the IL leaves open"},
        {"DIVREM_I32 o0.zw, o1.zw, v0.zw, v1.zw", ""},
        {"DIVREM_I32 o0.x, o1.y, v0.x, v1.x", "DIVREM_I32 of 7 by 0, whose quotient and remainder the IL leaves open"},
        {"DIVREM_I8 o0.z, o1.z, v0.z, v1.z", "DIVREM_I8 of -128 by -1, whose quotient and remainder the IL leaves open"},
        {"DIVREM_I16 o0.w, o1.w, v0.w, v1.w", "DIVREM_I16 of 256 by 0, whose quotient and remainder the IL leaves open"},
        {"DIVREM_U32 o0.x, o1.x, v0.x, v1.x", ""},
    };
    for (const auto& [text, open] : cases)
        EXPECT_EQ(EvaluateIL(*CPassBench(text).shader, environment).openResult, open) << text;
    // So is the float NaN of a double NaN, in whichever written channel its pair lands; a pair left unwritten opens nothing.
    const std::pair<const char*, const char*> narrowings[] = {
        {"F64_TO_F32 o0.y, l(0, 0xFFF80000, 1, 0x7FF00000)", "F64_TO_F32 of a NaN, whose float NaN the IL leaves open"},
        {"F64_TO_F32 o0.zw, l(0, 0x3FF00000, 1, 0x7FF00000)", "F64_TO_F32 of a NaN, whose float NaN the IL leaves open"},
        {"F64_TO_F32 o0.x, l(0, 0x3FF00000, 1, 0x7FF00000)", ""},
        {"F64_TO_F32 o0.x, l(0, 0x7FF00000, 0, 0xFFF00000)", ""},
    };
    for (const auto& [text, open] : narrowings)
        EXPECT_EQ(EvaluateIL(*CPassBench(text).shader, environment).openNarrowedNaN, open) << text;
    EXPECT_EQ(EvaluateIL(*CPassBench("DIVREM_U32 o0, o1, v0, v1").shader, environment).outputs[0].bits[0], UINT32_MAX);
}

// A 64-bit integer or double lies in a pair of channels, low word first. A wider result takes channel k of a 32-bit source
// for pair k; a narrower one takes the pairs in turn for its written channels. Integers wrap to a narrower width, floats go
// toward zero to the nearest end of the range past it (a NaN to 0), and integers round to the nearest float, ties to even.
TEST(ILEvaluator, ConvertsToAndFromSixtyFourBits)
{
    const std::pair<const char*, SILValue> cases[] = {
        {"U8_TO_I64 o0, l(0x1FF, 0x80, 0, 0)", SILValue::Bits(0xFF, 0, 0x80, 0)},
        {"I8_TO_I64 o0, l(0x1FF, 0x80, 0, 0)", SILValue::Bits(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFF80, 0xFFFFFFFF)},
        {"U8_TO_U64 o0, l(0x1FF, 0x7F, 0, 0)", SILValue::Bits(0xFF, 0, 0x7F, 0)},
        {"I8_TO_U64 o0, l(0x1FF, 0x7F, 0, 0)", SILValue::Bits(0xFFFFFFFF, 0xFFFFFFFF, 0x7F, 0)},
        {"I16_TO_I64 o0, l(0x18000, 0x7FFF, 0, 0)", SILValue::Bits(0xFFFF8000, 0xFFFFFFFF, 0x7FFF, 0)},
        {"I16_TO_U64 o0, l(0x18000, 0x7FFF, 0, 0)", SILValue::Bits(0xFFFF8000, 0xFFFFFFFF, 0x7FFF, 0)},
        {"U16_TO_I64 o0, l(0x18000, 0xFFFF, 0, 0)", SILValue::Bits(0x8000, 0, 0xFFFF, 0)},
        {"U16_TO_U64 o0, l(0x18000, 0xFFFF, 0, 0)", SILValue::Bits(0x8000, 0, 0xFFFF, 0)},
        {"I32_TO_U64 o0, l(0x80000000, 5, 0, 0)", SILValue::Bits(0x80000000, 0xFFFFFFFF, 5, 0)},
        {"I64_TO_I16 o0, l(0x12348765, 0xFFFF0000, 0x7FFF, 0x80000000)", SILValue::Bits(0xFFFF8765, 0x7FFF, 0xFFFF8765, 0x7FFF)},
        {"I64_TO_U16 o0.xy, l(0x12348765, 0xFFFF0000, 0x7FFF, 0x80000000)", SILValue::Bits(0x8765, 0x7FFF, 0, 0)},
        {"U64_TO_I16 o0.yw, l(0x12348765, 0xFFFF0000, 0x7FFF, 0x80000000)", SILValue::Bits(0, 0xFFFF8765, 0, 0x7FFF)},
        {"U64_TO_U16 o0.x, l(0x12348765, 0xFFFF0000, 0x7FFF, 0x80000000)", SILValue::Bits(0x8765, 0, 0, 0)},
        {"I64_TO_I8 o0.xy, l(0x165, 1, 0xFF, 0)", SILValue::Bits(0x65, 0xFFFFFFFF, 0, 0)},
        {"I64_TO_U8 o0.xy, l(0x165, 1, 0x1FF, 0)", SILValue::Bits(0x65, 0xFF, 0, 0)},
        {"U64_TO_I8 o0.xy, l(0x180, 1, 0x7F, 0)", SILValue::Bits(0xFFFFFF80, 0x7F, 0, 0)},
        {"U64_TO_U8 o0.xy, l(0x180, 1, 0x7F, 0)", SILValue::Bits(0x80, 0x7F, 0, 0)},
        {"U64_TO_I32 o0.xy, l(0x89ABCDEF, 0x01234567, 1, 2)", SILValue::Bits(0x89ABCDEF, 1, 0, 0)},
        {"U64_TO_U32 o0.xy, l(0x89ABCDEF, 0x01234567, 1, 2)", SILValue::Bits(0x89ABCDEF, 1, 0, 0)},
        {"I64_TO_U64 o0, l(1, 0x80000000, 3, 4)", SILValue::Bits(1, 0x80000000, 3, 4)},
        {"U64_TO_I64 o0, l(1, 0x80000000, 3, 4)", SILValue::Bits(1, 0x80000000, 3, 4)},
        {"MOV_I64 o0.zw, l(1, 2, 3, 4)", SILValue::Bits(0, 0, 3, 4)},
        // Pair k tests channel k of the condition.
        {"SELECT_I64 o0, l(0, 1, 9, 9), l(1, 2, 3, 4), l(5, 6, 7, 8)", SILValue::Bits(5, 6, 3, 4)},
        // 2^64 and -1.5 lie past the unsigned range; 2^64 - 2^40 converts exactly, and a NaN gives 0.
        {"F32_TO_U64 o0, l(0x5F800000, 0xBFC00000, 0, 0)", SILValue::Bits(0xFFFFFFFF, 0xFFFFFFFF, 0, 0)},
        {"F32_TO_U64 o0, l(0x5F7FFFFF, 0x7FC00000, 0, 0)", SILValue::Bits(0, 0xFFFFFF00, 0, 0)},
        // 2^24 + 1 ties to 2^24, 2^24 + 3 to 2^24 + 4; the ends of the signed range round to plus and minus 2^63.
        {"I64_TO_F32 o0, l(0x01000001, 0, 0x01000003, 0)", SILValue::Bits(0x4B800000, 0x4B800002, 0x4B800000, 0x4B800002)},
        {"I64_TO_F32 o0.xy, l(0xFFFFFFFF, 0x7FFFFFFF, 0, 0x80000000)", SILValue::Bits(0x5F000000, 0xDF000000, 0, 0)},
        {"I64_TO_F32 o0.xy, l(0xFFFFFFFF, 0xFFFFFFFF, 0, 0)", SILValue::Bits(0xBF800000, 0, 0, 0)},
        // 2^64 - 1 rounds to 2^64. 2^63 + 2^39 + 1 lies just above the tie between 2^63 and the next float, so rounds up,
        // where a double on the way would make it the tie and round down.
        {"U64_TO_F32 o0.xy, l(0xFFFFFFFF, 0xFFFFFFFF, 1, 0x80000080)", SILValue::Bits(0x5F800000, 0x5F000001, 0, 0)},
        {"F64_TO_I64 o0, l(0, 0x43E00000, 1, 0xC3E00000)", SILValue::Bits(0xFFFFFFFF, 0x7FFFFFFF, 0, 0x80000000)},
        {"F64_TO_I64 o0, l(0, 0x7FF80000, 0, 0xBFE80000)", SILValue::Bits(0, 0, 0, 0)},
        {"F64_TO_I64 o0, l(0, 0xC0000000, 0, 0x43300000)", SILValue::Bits(0xFFFFFFFE, 0xFFFFFFFF, 0, 0x00100000)},
        {"F64_TO_U64 o0, l(0, 0x43F00000, 0, 0xBFF00000)", SILValue::Bits(0xFFFFFFFF, 0xFFFFFFFF, 0, 0)},
        {"F64_TO_U64 o0, l(0xFFFFFFFF, 0x43EFFFFF, 0, 0xFFF00000)", SILValue::Bits(0xFFFFF800, 0xFFFFFFFF, 0, 0)},
        // 2^53 + 1 ties to 2^53, 2^53 + 3 to 2^53 + 4.
        {"I64_TO_F64 o0, l(1, 0x00200000, 3, 0x00200000)", SILValue::Bits(0, 0x43400000, 2, 0x43400000)},
        {"I64_TO_F64 o0, l(0xFFFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)", SILValue::Bits(0, 0x43E00000, 0, 0xBFF00000)},
        {"U64_TO_F64 o0, l(0xFFFFFFFF, 0xFFFFFFFF, 0, 0x80000000)", SILValue::Bits(0, 0x43F00000, 0, 0x43E00000)},
        // A narrow integer keeps the low bits of the 32-bit integer of its signedness: 32768 and -32769 wrap, 65537 keeps 1
        // and -1 stops at 0, 255 reads as -1 in eight signed bits, 2^40 and -2^40 stop at the ends of the 32-bit ranges
        // first, and a NaN gives 0.
        {"F64_TO_I16 o0, l(0, 0x40E00000, 0, 0xC0E00020)", SILValue::Bits(0xFFFF8000, 0x7FFF, 0xFFFF8000, 0x7FFF)},
        {"F64_TO_U16 o0.xy, l(0, 0x40F00010, 0, 0xBFF00000)", SILValue::Bits(1, 0, 0, 0)},
        {"F64_TO_I8 o0.xy, l(0, 0x406FE000, 0, 0xC0600000)", SILValue::Bits(0xFFFFFFFF, 0xFFFFFF80, 0, 0)},
        {"F64_TO_U8 o0.xy, l(0, 0x406FE000, 0, 0x7FF80000)", SILValue::Bits(0xFF, 0, 0, 0)},
        {"F64_TO_I16 o0.xy, l(0, 0x42700000, 0, 0xC2700000)", SILValue::Bits(0xFFFFFFFF, 0, 0, 0)},
        {"F64_TO_U8 o0.xy, l(0, 0x42700000, 0, 0xC2700000)", SILValue::Bits(0xFF, 0, 0, 0)},
        {"I16_TO_F64 o0, l(0x18000, 0x7FFF, 0, 0)", SILValue::Bits(0, 0xC0E00000, 0, 0x40DFFFC0)},
        {"U16_TO_F64 o0, l(0x18000, 0xFFFF, 0, 0)", SILValue::Bits(0, 0x40E00000, 0, 0x40EFFFE0)},
        {"I8_TO_F64 o0, l(0x180, 0x7F, 0, 0)", SILValue::Bits(0, 0xC0600000, 0, 0x405FC000)},
        {"U8_TO_F64 o0, l(0x1FF, 0x80, 0, 0)", SILValue::Bits(0, 0x406FE000, 0, 0x40600000)},
        // The 32-bit ends: the infinities, 2^31 and 2^32, and a fraction short of the top; -0.5, -0 and a NaN give 0.
        {"F64_TO_I32 o0.xy, l(0, 0x7FF00000, 0, 0xFFF00000)", SILValue::Bits(0x7FFFFFFF, 0x80000000, 0, 0)},
        {"F64_TO_I32 o0.yzw, l(0, 0xC1E00000, 0xFFFFFFFF, 0x41DFFFFF)", SILValue::Bits(0, 0x80000000, 0x7FFFFFFF, 0x80000000)},
        {"F64_TO_U32 o0.xy, l(0, 0x41F00000, 0, 0xBFE00000)", SILValue::Bits(0xFFFFFFFF, 0, 0, 0)},
        {"F64_TO_U32 o0.xy, l(1, 0x7FF00000, 0, 0x80000000)", SILValue::Bits(0, 0, 0, 0)},
        {"U32_TO_F64 o0, l(0xFFFFFFFF, 0x80000000, 7, 7)", SILValue::Bits(0xFFE00000, 0x41EFFFFF, 0, 0x41E00000)},
        {"I32_TO_F64 o0, l(0xFFFFFFFF, 0x80000000, 7, 7)", SILValue::Bits(0, 0xBFF00000, 0, 0xC1E00000)},
        // -2^63 is the lowest signed value, 2^63 the first past the highest; -1.5 goes to -1 and a NaN to 0.
        {"F32_TO_I64 o0, l(0xDF000000, 0x5F000000, 0, 0)", SILValue::Bits(0, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFF)},
        {"F32_TO_I64 o0, l(0xBFC00000, 0x7FC00000, 0, 0)", SILValue::Bits(0xFFFFFFFF, 0xFFFFFFFF, 0, 0)},
        // The lowest signed value has no positive twin, and negative ties round as their magnitudes do. 2^64 - 2^39 ties
        // between the top float and 2^64, and goes to 2^64; a bit less stays.
        {"I64_TO_F64 o0, l(0, 0x80000000, 0, 0)", SILValue::Bits(0, 0xC3E00000, 0, 0)},
        {"U64_TO_F32 o0.xyz, l(0, 0xFFFFFF80, 0xFFFFFFFF, 0xFFFFFF7F)", SILValue::Bits(0x5F800000, 0x5F7FFFFF, 0x5F800000, 0)},
        {"I64_TO_F32 o0.xy, l(0xFEFFFFFF, 0xFFFFFFFF, 0xFEFFFFFD, 0xFFFFFFFF)", SILValue::Bits(0xCB800000, 0xCB800002, 0, 0)},
        // A negated or absolute 64-bit integer is its two's complement as a whole, by the sign of its high word; a narrow
        // integer's sign is its own top bit.
        {"MOV_I64 r0, l(5, 0, 0xFFFFFFFF, 0xFFFFFFFF); I64_TO_F64 o0, -r0", SILValue::Bits(0, 0xC0140000, 0, 0x3FF00000)},
        {"MOV_I64 r0, l(5, 0, 0, 0x80000000); I64_TO_U64 o0, |r0|", SILValue::Bits(5, 0, 0, 0x80000000)},
        {"MOV_I64 r0, l(0, 1, 0xFFFFFFFF, 0xFFFFFFFF); I64_TO_I32 o0.xy, -|r0|", SILValue::Bits(0, 0xFFFFFFFF, 0, 0)},
        {"MOV r0, l(0xFFFF, 0x8001, 3, 0); I16_TO_F64 o0, |r0|", SILValue::Bits(0, 0x3FF00000, 0, 0x40DFFFC0)},
        {"MOV r0, l(0xFF, 0x7F, 3, 0); I8_TO_I64 o0, -r0", SILValue::Bits(1, 0, 0xFFFFFF81, 0xFFFFFFFF)},
    };
    for (const auto& [text, expected] : cases)
    {
        const SILResult result = TryEvaluateIL(*CPassBench(text).shader, {});
        EXPECT_EQ(result.error, "") << text;
        EXPECT_EQ(result.outputs.at(0), expected) << text;
    }
}

TEST(ILEvaluator, TakesTheRoundingLibertiesThatItIsGiven)
{
    // v0: the denormal 2^-149 as x, 0.625, -0.25 and 1 + 2^-8.
    SILEnvironment plain;
    plain.inputs = {{0, SILValue::Bits(1, 0x3F200000, 0xBE800000, 0x3F808000)}};
    SILEnvironment flushing = plain, fusing = plain, halving = plain;
    flushing.flushesDenormals = true;
    fusing.roundsMultiplyAddOnce = true;
    SILEnvironment fusingApartFromDots = fusing;
    fusingApartFromDots.keepsDotProductsRounded = true;
    SILEnvironment fusingProducts = fusing;
    fusingProducts.addsProductsUnrounded = true;
    halving.roundsLowPrecisionToHalves = true;
    SILEnvironment dividing = plain;
    dividing.dividesByReciprocal = true;
    SILEnvironment dividingFlushed = dividing;
    dividingFlushed.flushesDenormals = true;
    SILEnvironment dividingProducts = fusingProducts;
    dividingProducts.dividesByReciprocal = true;
    SILEnvironment dividingProductsApart = dividingProducts;
    dividingProductsApart.keepsQuotientsUnfused = true;
    SILEnvironment droppingZeros = plain;
    droppingZeros.dropsZeroProducts = true;
    SILEnvironment droppingZerosFusing = fusingProducts;
    droppingZerosFusing.dropsZeroProducts = true;
    SILEnvironment droppingZerosFlushed = droppingZeros;
    droppingZerosFlushed.flushesDenormals = true;
    SILEnvironment droppingAddends = plain;
    droppingAddends.dropsZeroAddends = true;
    SILEnvironment droppingZerosDividing = droppingZeros;
    droppingZerosDividing.dividesByReciprocal = true;
    SILEnvironment baseTwo = plain;
    baseTwo.exponentiatesInBaseTwo = true;
    SILEnvironment magnitudes = plain;
    magnitudes.takesPowerBaseMagnitudes = true;
    SILEnvironment fusingPowers = plain;
    fusingPowers.fusesExpLogToPower = true;
    SILEnvironment weighing = plain;
    weighing.interpolatesByWeights = true;
    SILEnvironment weighingLowPrecision = weighing;
    SILEnvironment weighingEqualEnds = weighing;
    weighingEqualEnds.interpolatesEqualEndsExactly = true;
    weighingLowPrecision.weighsLowPrecisionInterpolations = true;
    SILEnvironment oneLast = plain;
    oneLast.sumsKnownOneLast = true;
    SILEnvironment oneLastUnrolling = oneLast;
    oneLastUnrolling.unrollsLoops = true;
    const struct
    {
        const char* text;
        const SILEnvironment& environment;
        uint32_t expected;
    } cases[] = {
        {"MUL_F32 o0.x, v0.x, l(2.0)", plain, 2},
        {"MUL_F32 o0.x, v0.x, l(2.0)", flushing, 0},
        {"MUL_F32 o0.x, -v0.x, l(2.0)", flushing, 0x80000000},
        // Moves keep the bits of a denormal.
        {"MOV o0.x, v0.x", flushing, 1},
        // The low word of a double is no single: flushing it would make this NaN an infinity. Its single is the NaN of float
        // arithmetic, which stands for any (the IL leaves open which), and a double that narrows to a single denormal gives
        // a zero of its sign.
        {"F64_TO_F32 o0.x, l(0x12345, 0x7FF00000, 0, 0)", flushing, 0x7FFFFFFF},
        {"F64_TO_F32 o0.x, l(0x12345, 0xFFF00000, 0, 0)", flushing, 0x7FFFFFFF},
        {"F64_TO_F32 o0.x, l(0, 0xB6A00000, 0, 0)", plain, 0x80000001},
        {"F64_TO_F32 o0.x, l(0, 0xB6A00000, 0, 0)", flushing, 0x80000000},
        // A 64-bit integer is no single, though its low word may look like a denormal.
        {"I64_TO_F32 o0.x, l(5, 0, 0, 0)", flushing, 0x40A00000},
        {"U64_TO_F32 o0.x, l(0x7FFFFF, 0, 0, 0)", flushing, 0x4AFFFFFE},
        {"MAD_F32 o0.x, v0.y, l(0.4), v0.z", plain, 0},
        {"MAD_F32 o0.x, v0.y, l(0.4), v0.z", fusing, 0x31800000},
        // A dot product rounds its first product, then adds each further product with one rounding.
        {"DOT2_F32 o0.x, v0.zy, l(1.0, 0.4, 0.0, 0.0)", plain, 0},
        {"DOT2_F32 o0.x, v0.zy, l(1.0, 0.4, 0.0, 0.0)", fusing, 0x31800000},
        {"DOT4_F32 o0.x, v0.yzxx, l(0.4, 1.0, 0.0, 0.0)", fusing, 0},
        {"DOT4_F32 o0.x, v0.zyxx, l(1.0, 0.4, 0.0, 0.0)", fusing, 0x31800000},
        {"DOT_HOMOGENEOUS_F32 o0.x, v0.zyx, l(1.0, 0.4, 0.0, 0.5)", fusing, 0x3F000000},
        // A machine may round its multiply-add once and its dot products at every step.
        {"MAD_F32 o0.x, v0.y, l(0.4), v0.z", fusingApartFromDots, 0x31800000},
        {"DOT2_F32 o0.x, v0.zy, l(1.0, 0.4, 0.0, 0.0)", fusingApartFromDots, 0},
        {"DOT4_F32 o0.x, v0.zyxx, l(1.0, 0.4, 0.0, 0.0)", fusingApartFromDots, 0},
        // A normalization takes the reciprocal root of its dot product, which such a machine rounds at every step.
        {"NORMALIZE3_F32 o0, l(0x3F9181F8, 0x3FDEC170, 0x3F2F8A3A, 0)", fusing, 0x3F04F441},
        {"NORMALIZE3_F32 o0, l(0x3F9181F8, 0x3FDEC170, 0x3F2F8A3A, 0)", fusingApartFromDots, 0x3F04F442},
        // An add may take the unrounded product of the multiply whose result it reads, through its swizzle and
        // modifiers and through moves, which a compile folds into their readers, until that channel is written otherwise.
        {"MUL_F32 r0.x, v0.y, l(0.4); ADD_F32 o0.x, r0.x, v0.z", fusing, 0},
        {"MUL_F32 r0.x, v0.y, l(0.4); ADD_F32 o0.x, r0.x, v0.z", fusingProducts, 0x31800000},
        {"MUL_F32 r0.y, v0.y, l(-0.4); ADD_F32 o0.x, v0.z, -r0.y", fusingProducts, 0x31800000},
        {"MUL_F32 r0.z, -v0.y, l(0.4); ADD_F32 o0.x, |r0.z|, v0.z", fusingProducts, 0x31800000},
        {"MUL_F32 r0.x, v0.y, l(0.4); MOV r0.x, r0.x; ADD_F32 o0.x, r0.x, v0.z", fusingProducts, 0x31800000},
        {"MUL_F32 r0.x, v0.y, l(-0.4); MOV r1.y, -r0.x; ADD_F32 o0.x, r1.y, v0.z", fusingProducts, 0x31800000},
        {"MUL_F32 r0.x, v0.y, l(0.4); ADD_F32 r0.x, r0.x, l(0.0); ADD_F32 o0.x, r0.x, v0.z", fusingProducts, 0},
        // 0.625 / 3 rounds to 0x3E555555; 0.625 times the rounded third to 0x3E555556. Taken as a product, the quotient
        // fuses into the add that reads it as a product does.
        {"DIV_F32 o0.x, v0.y, l(3.0)", plain, 0x3E555555},
        {"DIV_F32 o0.x, v0.y, l(3.0)", dividing, 0x3E555556},
        {"DIV_F32 r0.x, v0.y, l(3.0); ADD_F32 o0.x, r0.x, v0.z", dividing, 0xBD2AAAA8},
        {"DIV_F32 r0.x, v0.y, l(3.0); ADD_F32 o0.x, r0.x, v0.z", dividingProducts, 0xBD2AAAA9},
        // A compile that fuses only the multiplies of the IL leaves the quotient rounded.
        {"DIV_F32 r0.x, v0.y, l(3.0); ADD_F32 o0.x, r0.x, v0.z", dividingProductsApart, 0xBD2AAAA8},
        {"MUL_F32 r0.x, v0.y, l(0.4); ADD_F32 o0.x, r0.x, v0.z", dividingProductsApart, 0x31800000},
        // 4 / 2^127 is 2^-125, but the reciprocal 2^-127 is a denormal, which a flushing machine gives as a zero of its sign.
        {"DIV_F32 o0.x, l(4.0), l(0x7F000000)", flushing, 0x01000000},
        {"DIV_F32 o0.x, l(4.0), l(0x7F000000)", dividing, 0x01000000},
        {"DIV_F32 o0.x, l(4.0), l(0x7F000000)", dividingFlushed, 0},
        {"DIV_F32 o0.x, l(4.0), l(0xFF000000)", dividingFlushed, 0x80000000},
        // 11.7835016 (0x413C8939) times log2 e rounds to 17: through base two e to that power is 2^17, seven units above
        // the rounded e^11.7835016, 0x47FFFFF9.
        {"EXP_E o0.x, l(0x413C8939)", baseTwo, 0x48000000},
        // ln 2^-17 through base two is -17 times the rounded ln 2, one unit past the rounded -17 ln 2, 0xC13C8939.
        {"LOG_E o0.x, l(0x37000000)", baseTwo, 0xC13C893A},
        // -0.625 cubed, and the cube of its magnitude.
        {"POW_F32 o0.x, -v0.y, l(3.0)", plain, 0xBE7A0000},
        {"POW_F32 o0.x, -v0.y, l(3.0)", magnitudes, 0x3E7A0000},
        // A minimum or maximum of two NaNs is the second, as the machine's select gives it, whether or not denormals are
        // flushed.
        {"MIN_F32 o0.x, l(0x7FC00002), l(0x7F800001)", plain, 0x7F800001},
        {"MAX_F32 o0.x, l(0xFFC00002), l(0x7F800003)", plain, 0x7F800003},
        {"MIN_F32 o0.x, l(0x7FC00002), l(0x7F800001)", flushing, 0x7F800001},
        {"MAX_F32 o0.x, l(0xFFC00002), l(0x7F800003)", flushing, 0x7F800003},
        // 0.1 * (3.3 - 0.7) + 0.7 rounds to 0x3F75C28F, 0.1 * 3.3 + 0.9 * 0.7 to one unit more; a precise interpolation keeps
        // its own form.
        {"LERP_F32 o0.x, l(0x3DCCCCCD), l(0x40533333), l(0x3F333333)", plain, 0x3F75C28F},
        {"LERP_F32 o0.x, l(0x3DCCCCCD), l(0x40533333), l(0x3F333333)", weighing, 0x3F75C290},
        // A translation channel by channel computes an interpolation of 16-bit precision as the IL does; the vec4 path
        // weighs it too.
        {"LERP_F32 r0.x:16, l(0x3DCCCCCD), l(0x40533333), l(0x3F333333); MOV o0.x, r0.x", weighing, 0x3F75C28F},
        {"LERP_F32 r0.x:16, l(0x3DCCCCCD), l(0x40533333), l(0x3F333333); MOV o0.x, r0.x", weighingLowPrecision, 0x3F75C290},
        {"LERP_F32.precise o0.x, l(0x3DCCCCCD), l(0x40533333), l(0x3F333333)", weighing, 0x3F75C28F},
        // Weighed apart, equal ends round twice; a compile that takes such an interpolation for its end gives the end.
        {"LERP_F32 o0.x, l(0x3DCCCCCD), l(0x40533333), l(0x40533333)", weighing, 0x40533332},
        {"LERP_F32 o0.x, l(0x3DCCCCCD), l(0x40533333), l(0x40533333)", weighingEqualEnds, 0x40533333},
        {"LERP_F32 o0.x, l(0x3DCCCCCD), l(0x40533333), l(0x3F333333)", weighingEqualEnds, 0x3F75C290},
        // 1.9 (0x3FF33333) to the power 100 through its rounded logarithm and product is 0x6DC200D9, 23 units below the
        // rounded power, which a compile gives that fuses the three, through moves and with the logarithm as either
        // factor; a negated logarithm or a saturated product is left as it stands.
        {"LOG2_F32 r0.x, l(0x3FF33333); MUL_F32 r1.x, r0.x, l(100.0); EXP2_F32 o0.x, r1.x", plain, 0x6DC200D9},
        {"LOG2_F32 r0.x, l(0x3FF33333); MUL_F32 r1.x, r0.x, l(100.0); EXP2_F32 o0.x, r1.x", fusingPowers, 0x6DC200F0},
        {"LOG2_F32 r0.y, l(0x3FF33333); MOV r2.z, r0.y; MUL_F32 r1.w, l(100.0), r2.z; MOV r3.x, r1.w; EXP2_F32 o0.x, r3.x",
         fusingPowers, 0x6DC200F0},
        {"LOG2_F32 r0.x, l(0x3FF33333); MUL_F32 r1.x, -r0.x, l(-100.0); EXP2_F32 o0.x, r1.x", fusingPowers, 0x6DC200D9},
        {"LOG2_F32 r0.x, l(0x3FF33333); MUL_F32 r1.x, r0.x, l(100.0); MOV r1.x, r1.x; EXP2_F32.precise o0.x, r1.x", fusingPowers,
         0x6DC200D9},
        {"LOG2_F32 r0.x, l(0x3FF33333); MUL_F32 r1.x, r0.x, l(100.0); ADD_F32 r1.x, r1.x, l(0.0); EXP2_F32 o0.x, r1.x",
         fusingPowers, 0x6DC200D9},
        // 10^30 through the rounded log2 10 and its rounded product with 30 is 0x7149F293, 55 units below the rounded
        // power. A power takes the logarithm and its product through plain moves and swizzles, the other factor with its
        // modifiers; a modified, precise or rewritten logarithm or product is no power.
        {"MOV r2.x, l(10.0); LOG2_F32 r0.x, r2.x; MUL_F32 r1.x, r0.x, l(30.0); EXP2_F32 o0.x, r1.x", plain, 0x7149F293},
        {"MOV r2.x, l(10.0); LOG2_F32 r0.x, r2.x; MUL_F32 r1.x, r0.x, l(30.0); EXP2_F32 o0.x, r1.x", fusingPowers, 0x7149F2CA},
        {"MOV r2.y, l(10.0); MOV r4.x, l(-30.0); LOG2_F32 r0.z, r2.y; MOV r3.w, r0.z; MUL_F32 r1.y, -r4.x, r3.w;"
         "MOV r5.x, r1.y; EXP2_F32 o0.x, r5.x",
         fusingPowers, 0x7149F2CA},
        {"MOV r2.x, l(10.0); LOG2_F32 r0.x, r2.x; MUL_F32 r1.x, -r0.x, l(-30.0); EXP2_F32 o0.x, r1.x", fusingPowers, 0x7149F293},
        {"MOV r2.x, l(10.0); LOG2_F32 r0.x, r2.x; MUL_F32.precise r1.x, r0.x, l(30.0); EXP2_F32 o0.x, r1.x", fusingPowers,
         0x7149F293},
        {"MOV r2.x, l(10.0); LOG2_F32 r0.x, r2.x; ADD_F32 r0.x, r0.x, l(0.0); MUL_F32 r1.x, r0.x, l(30.0); EXP2_F32 o0.x, r1.x",
         fusingPowers, 0x7149F293},
        // -1024 + 1024 + 0.5 + 2^-15 in order is 0x3F000200; with the known one's product last, -1024 + 2^-15 rounds to
        // -1024 first and the sum is 0.5. A one in the fourth channel leaves the order as it is, and so does a precise
        // product.
        {"DOT4_F32 o0.x, l(1024.0, 1024.0, 0.5, 0x38000000), l(-1.0, 1.0, 1.0, 1.0)", plain, 0x3F000200},
        {"DOT4_F32 o0.x, l(1024.0, 1024.0, 0.5, 0x38000000), l(-1.0, 1.0, 1.0, 1.0)", oneLast, 0x3F000000},
        {"DOT4_F32 o0.x, l(1024.0, 2.0, 0.25, 1.0), l(-1.0, 512.0, 2.0, 0x38000000)", oneLast, 0x3F000200},
        {"DOT4_F32.precise o0.x, l(1024.0, 1024.0, 0.5, 0x38000000), l(-1.0, 1.0, 1.0, 1.0)", oneLast, 0x3F000200},
        // A one that a move or an inlined call leaves is as known as the literal: a call is inlined into its caller, its
        // caller's known values into its body. One that a body leaves in a block, or on one of two ways out, is not.
        {"MOV r1, l(-1.0, 1.0, 1.0, 1.0); DOT4_F32 o0.x, l(1024.0, 1024.0, 0.5, 0x38000000), r1", oneLast, 0x3F000000},
        {"CALL label(1); DOT4_F32 o0.x, l(1024.0, 1024.0, 0.5, 0x38000000), r1; RETURN; LABEL label(1);"
         "MOV r1, l(-1.0, 1.0, 1.0, 1.0); RETURN",
         oneLast, 0x3F000000},
        {"MOV r1, l(-1.0, 1.0, 1.0, 1.0); CALL label(1); RETURN; LABEL label(1);"
         "DOT4_F32 o0.x, l(1024.0, 1024.0, 0.5, 0x38000000), r1; RETURN",
         oneLast, 0x3F000000},
        {"CALL label(1); DOT4_F32 o0.x, l(1024.0, 1024.0, 0.5, 0x38000000), r1; RETURN; LABEL label(1); IF.nz v0.y;"
         "MOV r1, l(-1.0, 1.0, 1.0, 1.0); END_IF; RETURN",
         oneLast, 0x3F000200},
        {"MOV r1, v0; CALL label(1); DOT4_F32 o0.x, l(1024.0, 1024.0, 0.5, 0x38000000), r1; RETURN; LABEL label(1);"
         "MOV r1, l(-1.0, 1.0, 1.0, 1.0); IF.z v0.y; RETURN; END_IF; MOV r1, l(-1.0, 1.0, 1.0, 1.0); RETURN",
         oneLast, 0x3F000200},
        // A compile that unrolls a loop knows in a pass the one that the pass before left, and in the first pass the one from
        // before the loop, up to the body's next write of it; one that the body writes on only one way is not known.
        {"MOV r1, v0; COUNTED_LOOP r2.x, l(0), l(2), l(1); DOT4_F32 o0.x, l(1024.0, 1024.0, 0.5, 0x38000000), r1;"
         "MOV r1, l(-1.0, 1.0, 1.0, 1.0); END_COUNTED_LOOP",
         oneLast, 0x3F000200},
        {"MOV r1, v0; COUNTED_LOOP r2.x, l(0), l(2), l(1); DOT4_F32 o0.x, l(1024.0, 1024.0, 0.5, 0x38000000), r1;"
         "MOV r1, l(-1.0, 1.0, 1.0, 1.0); END_COUNTED_LOOP",
         oneLastUnrolling, 0x3F000000},
        {"MOV r1, l(-1.0, 1.0, 1.0, 1.0); COUNTED_LOOP r2.x, l(0), l(1), l(1);"
         "DOT4_F32 o0.x, l(1024.0, 1024.0, 0.5, 0x38000000), r1; MOV r1, v0; END_COUNTED_LOOP",
         oneLastUnrolling, 0x3F000000},
        {"MOV r1, l(-1.0, 1.0, 1.0, 1.0); COUNTED_LOOP r2.x, l(0), l(1), l(1);"
         "DOT4_F32 o0.x, l(1024.0, 1024.0, 0.5, 0x38000000), r1; IF.z v0.y; MOV r1, v0; END_IF; END_COUNTED_LOOP",
         oneLastUnrolling, 0x3F000200},
        {"MOV r1, v0; COUNTED_LOOP r2.x, l(0), l(2), l(1); DOT4_F32 o0.x, l(1024.0, 1024.0, 0.5, 0x38000000), r1;"
         "MOV r1, l(-1.0, 1.0, 1.0, 1.0); IF.z v0.y; MOV r1, v0; END_IF; END_COUNTED_LOOP",
         oneLastUnrolling, 0x3F000200},
        {"MUL_F32 r0.x:16, v0.w, v0.w; MOV_F32 o0.x, r0.x:16", plain, 0x3F810080},
        {"MUL_F32 r0.x:16, v0.w, v0.w; MOV_F32 o0.x, r0.x:16", halving, 0x3F810000},
        // An infinity times zero is NaN, unless zero products are dropped; a precise product keeps it.
        {"MUL_F32 o0.x, l(0x7F800000), l(0.0)", plain, 0x7FFFFFFF},
        {"MUL_F32 o0.x, l(-0.0), l(0xFF800000)", droppingZeros, 0},
        {"MAD_F32 o0.x, l(0x7F800000), l(0.0), v0.z", droppingZeros, 0xBE800000},
        {"MAD_F32 o0.x, l(0x7F800000), l(0.0), v0.z", plain, 0x7FFFFFFF},
        {"MUL_F32.precise o0.x, l(0x7F800000), l(0.0)", droppingZeros, 0x7FFFFFFF},
        {"MUL_F32 o0.x, v0.y, l(2.0)", droppingZeros, 0x3FA00000},
        // A quotient taken as a product with the reciprocal is +0 where the dividend is the known zero, and only then; a
        // zero divisor is no such factor.
        {"DIV_F32 o0.x, l(-0.0), v0.x", droppingZerosDividing, 0},
        {"DIV_F32 o0.x, l(0.0), l(0.0)", droppingZeros, 0x7FFFFFFF},
        {"DIV_F32.precise o0.x, l(0.0), l(0.0)", droppingZerosDividing, 0x7FFFFFFF},
        {"DIV_F32 o0.x, l(0x7F800000), l(0.0)", droppingZerosDividing, 0x7F800000},
        // A dot product drops the product with a zero factor and sums the rest of its sources as the run flushes them:
        // the denormal times 2^23 is 2^-126, or 0 where flushed.
        {"DOT2_F32 o0.x, v0.xy, l(0x4B000000, 0.0, 0.0, 0.0)", droppingZeros, 0x00800000},
        {"DOT2_F32 o0.x, v0.xy, l(0x4B000000, 0.0, 0.0, 0.0)", droppingZerosFlushed, 0},
        {"DOT3_F32 o0.x, v0.yzw, l(0x7F800000, 0.0, 1.0, 0.0)", droppingZeros, 0x7F800000},
        // A dot product left with one product is a multiply, which fuses into the add that reads it; one left with two
        // products stays rounded.
        {"DOT3_F32 r0.x, v0.yzw, l(0.4, 0.0, 0.0, 0.0); ADD_F32 o0.x, r0.x, v0.z", droppingZeros, 0},
        {"DOT3_F32 r0.x, v0.yzw, l(0.4, 0.0, 0.0, 0.0); ADD_F32 o0.x, r0.x, v0.z", droppingZerosFusing, 0x31800000},
        {"DOT3_F32 r0.y, v0.zyw, l(0.0, 0.4, 0.0, 0.0); ADD_F32 o0.x, v0.z, r0.y", droppingZerosFusing, 0x31800000},
        {"DOT3_F32 r0.x, v0.yxw, l(0.4, 1.0, 0.0, 0.0); ADD_F32 o0.x, r0.x, v0.z", droppingZerosFusing, 0},
        {"DOT3_F32 r0.x, v0.yzw, l(0.4, 0.0, 0.0, 0.0); MOV r0.x, v0.y; ADD_F32 o0.x, r0.x, v0.z", droppingZerosFusing,
         0x3EC00000},
        // A zero that a move or a dropped product leaves is known; one of a run-time sum is not, nor a known zero where flow
        // merges or where a loop writes the register again.
        {"MOV r0.x, l(0.0); MUL_F32 o0.x, l(0x7F800000), r0.x", droppingZeros, 0},
        {"MUL_F32 r0.x, v0.y, l(0.0); MOV r1.y, -r0.x; MUL_F32 o0.x, l(0x7F800000), r1.y", droppingZeros, 0},
        {"MAD_F32 r0.x, v0.y, l(0.0), v0.z; MUL_F32 o0.x, l(0x7F800000), r0.x", droppingZeros, 0xFF800000},
        {"ADD_F32 r0.x, v0.y, l(-0.625); MUL_F32 o0.x, l(0x7F800000), r0.x", droppingZeros, 0x7FFFFFFF},
        // The sum, product or multiply-add of known values is known, as the compile folds it: the -0 that negates a bias of
        // constants to +0 drops as a known zero, where a run-time factor keeps it open.
        {"MOV r0.x, l(0.5); MAD_F32 r0.x, r0.x, l(2.0), l(-1.0); MUL_F32 o0.x, v0.y, -r0.x", plain, 0x80000000},
        {"MOV r0.x, l(0.5); MAD_F32 r0.x, r0.x, l(2.0), l(-1.0); MUL_F32 o0.x, v0.y, -r0.x", droppingZeros, 0},
        {"ADD_F32 r0.x, l(0.625), l(-0.625); MUL_F32 r0.y, r0.x, l(3.0); MUL_F32 o0.x, l(0x7F800000), r0.y", droppingZeros, 0},
        {"MAD_F32 r0.x, v0.y, l(2.0), l(-1.25); MUL_F32 o0.x, l(0x7F800000), r0.x", droppingZeros, 0x7FFFFFFF},
        {"IF_CMP_F32.lt v0.z, l(0.0); MOV r0.x, l(0.0); MUL_F32 o0.x, l(0x7F800000), r0.x; END_IF", droppingZeros, 0},
        {"MOV r0.x, v0.y; IF_CMP_F32.lt v0.z, l(0.0); MOV r0.x, l(0.0); END_IF; MUL_F32 o0.x, l(0x7F800000), r0.x", droppingZeros,
         0x7FFFFFFF},
        {"MOV r0.x, l(0.0); COUNTED_LOOP r1.x, l(0), l(1), l(1); MUL_F32 o0.x, l(0x7F800000), r0.x; END_COUNTED_LOOP",
         droppingZeros, 0},
        {"MOV r0.x, l(0.0); COUNTED_LOOP r1.x, l(0), l(1), l(1); MUL_F32 o0.x, l(0x7F800000), r0.x; MOV r0.x, v0.y;"
         "END_COUNTED_LOOP",
         droppingZeros, 0x7FFFFFFF},
        // So is the zero of a bitwise and or a wide integer product with a known zero, and a sample count past its first
        // channel: the product of its -0 is +0 where the known zero drops. A zero that an and makes of run-time bits is not.
        {"AND r0.x, v0.y, l(0); MUL_F32 o0.x, -|r0.x|, v0.y", plain, 0x80000000},
        {"AND r0.x, v0.y, l(0); MUL_F32 o0.x, -|r0.x|, v0.y", droppingZeros, 0},
        {"AND r0.x, v0.y, l(3); MUL_F32 o0.x, -|r0.x|, v0.y", droppingZeros, 0x80000000},
        {"MUL_WIDE_I32 r1.x, r0.x, l(0), v0.y; MUL_F32 o0.x, -|r0.x|, v0.y", droppingZeros, 0},
        {"SAMPLE_COUNT_F32 r0, rasterizer.yzwx; MUL_F32 o0.x, -|r0.x|, v0.y", droppingZeros, 0},
        {"SAMPLE_COUNT_F32 r0, rasterizer.yzwx; MUL_F32 o0.x, -r0.w, v0.y", droppingZeros, 0xBF200000},
        // -0 + +0 is +0, unless the addition of the known +0 drops and leaves the -0: of an add either way round, of a
        // multiply-add the product. A precise sum, an addend of -0 or one the compile does not know keep the IL's sum.
        {"MUL_F32 r0.x, v0.y, l(-0.0); ADD_F32 o0.x, r0.x, l(0.0)", plain, 0},
        {"MUL_F32 r0.x, v0.y, l(-0.0); ADD_F32 o0.x, r0.x, l(0.0)", droppingAddends, 0x80000000},
        {"MUL_F32 r0.x, v0.y, l(-0.0); ADD_F32 o0.x, l(0.0), r0.x", droppingAddends, 0x80000000},
        {"MAD_F32 o0.x, v0.y, l(-0.0), l(0.0)", droppingAddends, 0x80000000},
        {"MAD_F32 o0.x, v0.y, l(0.0), l(0.0)", droppingAddends, 0},
        {"MUL_F32 r0.x, v0.y, l(-0.0); ADD_F32.precise o0.x, r0.x, l(0.0)", droppingAddends, 0},
        {"MUL_F32 r0.x, v0.y, l(-0.0); ADD_F32 o0.x, r0.x, -l(0.0)", droppingAddends, 0x80000000},
        {"MUL_F32 r0.x, v0.y, l(-0.0); MUL_F32 r1.x, v0.y, l(0.0); ADD_F32 o0.x, r0.x, r1.x", droppingAddends, 0},
        // A +0 moved to a register is as known as the literal.
        {"MOV r1.x, l(0.0); MUL_F32 r0.x, v0.y, l(-0.0); ADD_F32 o0.x, r0.x, r1.x", droppingAddends, 0x80000000},
    };
    for (const auto& [text, environment, expected] : cases)
        EXPECT_EQ(EvaluateIL(*CPassBench(text).shader, environment).outputs[0].bits[0], expected) << text;
}

TEST(ILEvaluator, RefusesWhatItCannotRun)
{
    SILEnvironment environment;
    environment.stepLimit = 1000;
    for (const char* text : {"LANE_ID r0", "LOOP; END_LOOP", "END_IF", "CALL label(1)",
                             "CALL label(1); LABEL label(1); CALL label(1)", "MOV r0.x, l(3); MOV o1, v1[r0.x]"})
        EXPECT_NE(TryEvaluateIL(*CPassBench(text).shader, environment).error, "") << text;
    EXPECT_EQ(TryEvaluateIL(*CPassBench("MOV r0.x, l(2); MOV o1, v1[r0.x]").shader, environment).error, "");
}

// A compile that reassociates takes x ∘ a, read once by (x ∘ a) ∘ b in neighbouring channels that share a and b, as
// x ∘ (a ∘ b); one that factors multiply-add chains takes x·p·B + (x·q·E + x·s·r) as x · (p·B + (q·E + s·r)). Either
// takes only the shapes that it matches.
TEST(ILEvaluator, RegroupsTheChainsThatACompileRegroups)
{
    const float x = 1.1f, y = 1.3f, a = 3.0f, b = 0.7f, c = 2.3f;
    SILEnvironment plain;
    plain.inputs = {
        {0, SILValue::Floats(x, y, 2.9f, 0.3f)}, {1, SILValue::Floats(a, b, c, 0)}, {2, SILValue::Floats(1.1f, 0.9f, 0, 0)}};
    // u of a shared factor: 1e8 and 0.37 in a constant buffer.
    constexpr float u = 100000000.0f, scale = 0.37f;
    plain.constantBuffers[0] = {SILValue::Floats(u, scale, 0, 0)};
    SILEnvironment reassociating = plain, factoring = plain, sharing = plain;
    reassociating.reassociatesParallelChains = true;
    factoring.factorsMultiplyAddChains = true;
    sharing.regroupsSharedFactors = true;
    const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    const float s = 1.9f;
    const float inIlOrder = 2.9f * 0.3f * 1.1f + (2.9f * 0.7f * 0.9f + 2.9f * s * 2.3f);
    const float factored = 2.9f * (0.3f * 1.1f + (0.7f * 0.9f + s * 2.3f));
    ASSERT_NE(bits(x * a * b), bits(x * (a * b)));
    ASSERT_NE(bits(inIlOrder), bits(factored));
    ASSERT_NE(bits((x + a) + (y + c)), bits(x + (y + (a + c))));
    const float dotInIlOrder = 2.9f * a * 1.1f + 2.9f * b * 1.1f + 2.9f * c * 0.9f;
    const float dotFactored = 2.9f * (c * 0.9f + (b * 1.1f + a * 1.1f));
    ASSERT_NE(bits(dotInIlOrder), bits(dotFactored));
    const float scaled = 2.9f * 0.73f;
    const float scaledDotInIlOrder = 2.9f * a * (0.73f * x) + 2.9f * b * (0.73f * y) + 2.9f * c * (0.73f * 2.9f);
    const float scaledDotReassociated = c * (2.9f * scaled) + (b * (y * scaled) + a * (x * scaled));
    ASSERT_NE(bits(scaledDotInIlOrder), bits(scaledDotReassociated));
    ASSERT_NE(bits(u + (x + -u)), bits(x));
    ASSERT_NE(bits((u + x) + -u), bits(x));
    ASSERT_NE(bits(x * scale * 1e-8f), bits(scale * 1e-8f * x));
    const float sharedTwice = x * (scale * u * 3e-8f);
    ASSERT_NE(bits(sharedTwice), bits(x * u * (scale * 3e-8f)));
    ASSERT_NE(bits(sharedTwice), bits(x * u * scale * 3e-8f));
    // Form of a shared outer operand, of paired chains, and a factored chain; then shapes that the compile leaves.
    constexpr const char* products = "MUL_F32 r0.xy, v0.xyxx, v1.x; MUL_F32 o0.xy, r0.xyxx, v1.y";
    constexpr const char* paired = "ADD_F32 r0.xy, v0.xyxx, v1.x; ADD_F32 r1.xy, v0.yxyy, v1.z; ADD_F32 o0.xy, r0.xyxx, r1.xyxx";
    constexpr const char* factorable = "MUL_F32 r0.x, v0.z, v0.w; MUL_F32 r1.x, v0.z, v1.y; MUL_F32 r2.x, v0.z, l(1.9);"
                                       "MUL_F32 r2.x, r2.x, v1.z; MAD_F32 r1.x, r1.x, v2.y, r2.x; MAD_F32 o0.x, r0.x, v2.x, r1.x";
    const struct
    {
        const char* text;
        const SILEnvironment& environment;
        uint32_t expected;
    } cases[] = {
        {products, plain, bits(x * a * b)},
        {products, reassociating, bits(x * (a * b))},
        {paired, plain, bits((x + a) + (y + c))},
        {paired, reassociating, bits(x + (y + (a + c)))},
        {factorable, plain, bits(inIlOrder)},
        {factorable, factoring, bits(factored)},
        {"MUL_F32 r0.xyz, v0.z, v1.xyzx; DOT3_F32 o0.x, r0.xyzx, v2.xxyx", plain, bits(dotInIlOrder)},
        {"MUL_F32 r0.xyz, v0.z, v1.xyzx; DOT3_F32 o0.x, r0.xyzx, v2.xxyx", factoring, bits(dotFactored)},
        // A dot product of two vectors scaled each by a factor of its own multiplies the factors once.
        {"MUL_F32 r0.xyz, v0.z, v1.xyzx; MUL_F32 r1.xyz, v0.xyzx, l(0.73); DOT3_F32 o0.x, r0.xyzx, r1.xyzx", plain,
         bits(scaledDotInIlOrder)},
        {"MUL_F32 r0.xyz, v0.z, v1.xyzx; MUL_F32 r1.xyz, v0.xyzx, l(0.73); DOT3_F32 o0.x, r0.xyzx, r1.xyzx", reassociating,
         bits(scaledDotReassociated)},
        // A product whose first factor is not the shared one leaves the dot product as it is.
        {"MUL_F32 r0.xyz, v1.xyzx, v0.z; DOT3_F32 o0.x, r0.xyzx, v2.xxyx", factoring,
         bits(a * 2.9f * 1.1f + b * 2.9f * 1.1f + c * 2.9f * 0.9f)},
        // One chain alone, a product read twice, a precise reader and a run whose readers do not share b stay in order.
        {"MUL_F32 r0.x, v0.x, v1.x; MUL_F32 o0.x, r0.x, v1.y", reassociating, bits(x * a * b)},
        {"MUL_F32 r0.xy, v0.xyxx, v1.x; MUL_F32 o0.xy, r0.xyxx, v1.y; MOV o1.x, r0.x", reassociating, bits(x * a * b)},
        {"MUL_F32 r0.xy, v0.xyxx, v1.x; MUL_F32.precise o0.xy, r0.xyxx, v1.y", reassociating, bits(x * a * b)},
        {"MUL_F32 r0.xy, v0.xyxx, v1.x; MUL_F32 o0.xy, r0.xyxx, v1.yzyy", reassociating, bits(x * a * b)},
        // Paired chains whose reader negates the partner's result.
        {"ADD_F32 r0.xy, v0.xyxx, v1.x; ADD_F32 r1.xy, v0.yxyy, v1.z; ADD_F32 o0.xy, r0.xyxx, -r1.xyxx", reassociating,
         bits((x + a) + -(y + c))},
        // A chain whose third product has another first factor, or whose first product is read again, is not factored.
        {"MUL_F32 r0.x, v0.z, v0.w; MUL_F32 r1.x, v0.z, v1.y; MUL_F32 r2.x, v0.w, l(1.9);"
         "MUL_F32 r2.x, r2.x, v1.z; MAD_F32 r1.x, r1.x, v2.y, r2.x; MAD_F32 o0.x, r0.x, v2.x, r1.x",
         factoring, bits(2.9f * 0.3f * 1.1f + (2.9f * 0.7f * 0.9f + 0.3f * s * 2.3f))},
        {"MUL_F32 r0.x, v0.z, v0.w; MUL_F32 r1.x, v0.z, v1.y; MUL_F32 r2.x, v0.z, l(1.9);"
         "MUL_F32 r2.x, r2.x, v1.z; MAD_F32 r1.x, r1.x, v2.y, r2.x; MAD_F32 o0.x, r0.x, v2.x, r1.x; MOV o1.x, r0.x",
         factoring, bits(inIlOrder)},
        // Pairs u ∘ (w ∘ v) and (u ∘ w) ∘ v around a uniform u and a constant v become w ∘ (u ∘ v) where another pair
        // shares u and v: in another channel, or in a later instruction of the same stretch.
        {"ADD_F32 r0.xy, v0.xyxx, l(-100000000.0); ADD_F32 o0.xy, cb0[0].x, r0.xyxx", plain, bits(u + (x + -u))},
        {"ADD_F32 r0.xy, v0.xyxx, l(-100000000.0); ADD_F32 o0.xy, cb0[0].x, r0.xyxx", sharing, bits(x)},
        {"ADD_F32 r0.xy, cb0[0].x, v0.xyxx; ADD_F32 o0.xy, r0.xyxx, l(-100000000.0)", sharing, bits(x)},
        {"MUL_F32 r0.xy, v0.xyxx, cb0[0].y; MAD_F32 o0.xy, r0.xyxx, l(1e-8), v1.w", sharing, bits(scale * 1e-8f * x)},
        {"ADD_F32 r0.x, v0.x, l(-100000000.0); ADD_F32 o0.x, cb0[0].x, r0.x; ADD_F32 r1.x, v0.y, l(-100000000.0);"
         "ADD_F32 o1.x, cb0[0].x, r1.x",
         sharing, bits(x)},
        // A pair's outer instruction reads u ∘ v in the compile, which pairs it again where the pairs share a further v.
        {"MUL_F32 r0.xy, v0.xyxx, cb0[0].x; MUL_F32 r1.xy, r0.xyxx, cb0[0].y; MUL_F32 o0.xy, r1.xyxx, l(3e-8)", plain,
         bits(x * u * scale * 3e-8f)},
        {"MUL_F32 r0.xy, v0.xyxx, cb0[0].x; MUL_F32 r1.xy, r0.xyxx, cb0[0].y; MUL_F32 o0.xy, r1.xyxx, l(3e-8)", sharing,
         bits(sharedTwice)},
        // A pair alone, an inner result read again, and a u that is no uniform value stay in order.
        {"ADD_F32 r0.x, v0.x, l(-100000000.0); ADD_F32 o0.x, cb0[0].x, r0.x", sharing, bits(u + (x + -u))},
        {"ADD_F32 r0.xy, v0.xyxx, l(-100000000.0); ADD_F32 o0.xy, cb0[0].x, r0.xyxx; MOV o1, r0", sharing, bits(u + (x + -u))},
        {"MOV r1, cb0[0].x; ADD_F32 r0.xy, v0.xyxx, l(-100000000.0); ADD_F32 o0.xy, r1.x, r0.xyxx", sharing, bits(u + (x + -u))},
        // Pairs that stand otherwise stay in order too: u in the outer instruction of one and the inner one of the other,
        // u at another source, and a later reader of u that is no member of a pair of adds. A constant v pairs at either
        // source.
        {"ADD_F32 r0.x, v0.x, l(-100000000.0); ADD_F32 o0.x, cb0[0].x, r0.x; ADD_F32 r1.x, cb0[0].x, v0.y;"
         "ADD_F32 o1.x, r1.x, l(-100000000.0)",
         sharing, bits(u + (x + -u))},
        {"ADD_F32 r0.x, v0.x, l(-100000000.0); ADD_F32 o0.x, cb0[0].x, r0.x; ADD_F32 r1.x, v0.y, l(-100000000.0);"
         "ADD_F32 o1.x, r1.x, cb0[0].x",
         sharing, bits(u + (x + -u))},
        {"ADD_F32 r0.x, v0.x, l(-100000000.0); ADD_F32 o0.x, cb0[0].x, r0.x; MOV r1.x, v0.y; MUL_F32 o1.x, cb0[0].x, r1.x",
         sharing, bits(u + (x + -u))},
        {"ADD_F32 r0.x, v0.x, l(-100000000.0); ADD_F32 o0.x, cb0[0].x, r0.x; ADD_F32 r1.x, l(-100000000.0), v0.y;"
         "ADD_F32 o1.x, cb0[0].x, r1.x",
         sharing, bits(x)},
    };
    for (const auto& [text, environment, expected] : cases)
        EXPECT_EQ(EvaluateIL(*CPassBench(text).shader, environment).outputs[0].bits[0], expected) << text;
}

} // namespace
} // namespace TARN::Test
