/*
 * Emits short programs for a graphics core, runs them on a model thread and compares the bits they
 * leave in registers with expected values. Two tables pair a lambda that emits an operation with
 * the eight dwords it must produce, and two tests loop over generations and table rows. The order
 * is the same throughout: a new bench, the instructions, the end of the thread, then the source
 * registers, then the run, and last the result registers. A new bench per run matters, because
 * cases that write a few channels expect zero in the others. Modes such as rounding and denormal
 * handling are set from inside the program, by an OR into the control register ahead of the
 * operation under test. The remaining tests cover a refused operation, planes of sixteen channels
 * and channels past the end of the thread.
 */
#include "support/status.h"
#include "tests/model/model_bench.h"

#include <bit>
#include <cmath>
#include <limits>

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

// The register that the tests read back. Cases of two steps use the next one, r11, for an
// intermediate value, and results wider than one register also run on into r11, so whatever
// SetInputs put there may be gone after a run.
constexpr uint32_t g_cResult = 10;

// Results are compared as bit patterns, not as floats: 0 and 0x80000000 are equal as floats but
// different results here, and a NaN compares equal only when its exact bits match.
uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// The cast drops the upper 32 bits, which leaves the dword that comes first in a register.
// Low(4.0) is 0, as 4.0 is 0x4010000000000000, so values such as 2e300 are what really exercise
// this half.
constexpr uint32_t Low(double value)
{
    return static_cast<uint32_t>(std::bit_cast<uint64_t>(value));
}

// The dword that follows Low in a register, with sign, exponent and the top of the fraction:
// High(-1.5) is 0xBFF80000. An expected double is therefore written as the pair Low, High.
constexpr uint32_t High(double value)
{
    return static_cast<uint32_t>(std::bit_cast<uint64_t>(value) >> 32);
}

// The exponent is all ones and the fraction zero. Setting the top bit as well gives negative
// infinity, 0xFF800000.
constexpr uint32_t g_cInfinity = 0x7F800000;
// This input NaN differs on purpose from 0x7FFFFFFF, the NaN that the expected values give for
// computed results. A case can so tell a NaN that was copied through, as in the select by source
// 2, from one that an operation produced.
constexpr uint32_t g_cQuietNan = 0x7FC00000;
// Only the sign bit is set, so the rounding cases also OR it into a positive constant to negate
// it: 2^-24, 0x33800000, becomes 0xB3800000.
constexpr uint32_t g_cMinusZero = 0x80000000;
/// A single denormal.
constexpr uint32_t g_cDenormal = 0x00000100;

/// The inputs that every case reads: integers in r2 and r3, floats in r4 and r5.
void SetInputs(CModelThread& thread)
{
    // Small values of both signs, a zero and both ends of the signed range. The last two channels
    // make wrapping visible: 0x7FFFFFFF + 1 gives 0x80000000, or stays at 0x7FFFFFFF when
    // saturated.
    thread.SetDwords(2, {5, static_cast<uint32_t>(-3), 0, 7, 100, static_cast<uint32_t>(-100), 0x7FFFFFFF, 0x80000000});
    // These serve as second operands, shift counts, field widths and divisors. Channel 3 holds the
    // zero count and zero divisor; channel 5 holds -7, whose low five bits are 25, so it shows
    // counts being taken modulo 32.
    thread.SetDwords(3, {3, 2, 1, 0, 7, static_cast<uint32_t>(-7), 1, 1});
    // One value of each kind that float operations treat differently: ordinary numbers of both
    // signs, both zeros, an infinity, a NaN and a denormal. The position matters to the expected
    // rows: channel 6 is the NaN and channel 7 the denormal throughout.
    thread.SetDwords(4, {Bits(1.5f), Bits(-2.25f), 0, 0x80000000, Bits(3.0f), g_cInfinity, g_cQuietNan, g_cDenormal});
    // Finite partners for r4. The -1 in channel 4 is the input that gives a NaN from the logarithm
    // and the square root, and the powers of two keep most other results exact.
    thread.SetFloats(5, {2.0f, 4.0f, 0.5f, 1.0f, -1.0f, 2.0f, 1.0f, 1.0f});
    // The pair of 1e300 gives a sum, 2e300, whose low dword is not zero, so a swap or loss of that
    // half shows. Element 3 is small enough beside 1e300 to vanish when the two are added.
    const double left[] = {1.5, -2.0, 1e300, 0.25}, right[] = {2.5, 0.5, 1e300, 1.0};
    // Doubling these covers the carry between the dwords and the wrap: the second, all ones, gives
    // -2, and so does the third, the largest signed value.
    const uint64_t quadwords[] = {1, ~uint64_t{0}, 0x7FFFFFFFFFFFFFFF, 5};
    // Four 64-bit elements fill the same 32 bytes as the eight dwords set above.
    for (uint32_t element = 0; element < 4; ++element)
    {
        thread.SetQword(6, element, std::bit_cast<uint64_t>(left[element]));
        thread.SetQword(7, element, std::bit_cast<uint64_t>(right[element]));
        thread.SetQword(8, element, quadwords[element]);
    }
    // Halves: 1, 2, the largest, the smallest denormal, -1, 0.5, infinity and 0.
    thread.SetDwords(11, {0x40003C00, 0x00017BFF, 0x3800BC00, 0x00007C00});
    // Two planes of an attribute's set-up: slopes along u and v, an element that planes do not read, the constant.
    thread.SetFloats(13, {0.5f, 2.0f, 100.0f, 1.0f, -1.0f, 0.25f, 100.0f, 3.0f});
}

using Result = std::array<uint32_t, 8>;

// One row of the arithmetic table. The lambdas capture nothing, which is what lets them convert to
// the plain function pointer, so a case can depend on fixed registers and constants but not on the
// family it runs for.
struct SAluCase
{
    const char* name;
    // Emits the operation without ending the thread, which the test does afterwards. A case of
    // several instructions passes the first ones through TARN_TRY, so that a failed emission
    // reaches the test instead of a shorter program being run.
    ErrorCode (*build)(const CNativeEmitter& emit);
    Result expected; ///< r10 after the run
    // Both bounds are inclusive and compared by the order of the enumerators. A row that names
    // neither runs on the whole range from LOOM_A to LOOM_D.
    RENDER_CORE_FAMILY first = LOOM_A;
    // Rows that differ by generation come in pairs that divide the range, as the double add does:
    // one row from LOOM_B on, one for LOOM_A alone with its width given in dwords.
    RENDER_CORE_FAMILY last = LOOM_D;
};

// Rows may leave off the two families at the end and keep the defaults. The expected dwords are
// listed from channel 0 up and are bits whatever the type: in the integer add, channel 1 is -3 + 2
// = -1, written as an unsigned cast, and channel 7 is 0x80000000 + 1 = 0x80000001.
const SAluCase g_cAluCases[] = {
    {"integer add wraps",
     [](const CNativeEmitter& e) { return e.Add(Grf(g_cResult).D(), Grf(2).D(), Grf(3).D()); },
     {8, static_cast<uint32_t>(-1), 1, 7, 107, static_cast<uint32_t>(-107), 0x80000000, 0x80000001}},
    {"saturated integer add clamps",
     [](const CNativeEmitter& e) { return e.Saturate().Add(Grf(g_cResult).D(), Grf(2).D(), Grf(3).D()); },
     {8, static_cast<uint32_t>(-1), 1, 7, 107, static_cast<uint32_t>(-107), 0x7FFFFFFF, 0x80000001}},
    {"add of a negated absolute source",
     [](const CNativeEmitter& e) { return e.Add(Grf(g_cResult).D(), -Grf(2).D().Abs(), Imm(1)); },
     {static_cast<uint32_t>(-4), static_cast<uint32_t>(-2), 1, static_cast<uint32_t>(-6), static_cast<uint32_t>(-99),
      static_cast<uint32_t>(-99), 0x80000002, 0x80000001}},
    {"integer multiply keeps the low half",
     [](const CNativeEmitter& e) { return e.Mul(Grf(g_cResult).D(), Grf(2).D(), Grf(3).D()); },
     {15, 0xFFFFFFFA, 0, 0, 700, 700, 0x7FFFFFFF, 0x80000000}},
    {"logic with an immediate",
     [](const CNativeEmitter& e) { return e.Xor(Grf(g_cResult).UD(), Grf(2).UD(), Imm(0xFFu)); },
     {0xFA, 0xFFFFFF02, 0xFF, 0xF8, 0x9B, 0xFFFFFF63, 0x7FFFFF00, 0x800000FF}},
    {"shift left counts modulo 32",
     [](const CNativeEmitter& e) { return e.Shl(Grf(g_cResult).D(), Grf(2).D(), Grf(3).D()); },
     {0x28, 0xFFFFFFF4, 0, 7, 0x3200, 0x38000000, 0xFFFFFFFE, 0}},
    {"arithmetic shift right",
     [](const CNativeEmitter& e) { return e.Asr(Grf(g_cResult).D(), Grf(2).D(), Grf(3).D()); },
     {0, 0xFFFFFFFF, 0, 7, 0, 0xFFFFFFFF, 0x3FFFFFFF, 0xC0000000}},
    {"logical shift right",
     [](const CNativeEmitter& e) { return e.Shr(Grf(g_cResult).UD(), Grf(2).UD(), Grf(3).UD()); },
     {0, 0x3FFFFFFF, 0, 7, 0, 0x7F, 0x3FFFFFFF, 0x40000000}},
    {"float add flushes denormals and gives one NaN",
     [](const CNativeEmitter& e) { return e.Add(Grf(g_cResult).F(), Grf(4).F(), Grf(5).F()); },
     {Bits(3.5f), Bits(1.75f), Bits(0.5f), Bits(1.0f), Bits(2.0f), g_cInfinity, 0x7FFFFFFF, Bits(1.0f)}},
    {"float to integer moves round toward zero and clamp",
     [](const CNativeEmitter& e) { return e.Mov(Grf(g_cResult).D(), Grf(4).F()); },
     {1, static_cast<uint32_t>(-2), 0, 0, 3, 0x7FFFFFFF, 0, 0}},
    {"integer to float moves",
     [](const CNativeEmitter& e) { return e.Mov(Grf(g_cResult).F(), Grf(3).D()); },
     {Bits(3.0f), Bits(2.0f), Bits(1.0f), 0, Bits(7.0f), Bits(-7.0f), Bits(1.0f), Bits(1.0f)}},
    {"saturated float move: a negative zero becomes +0, a positive denormal stays",
     [](const CNativeEmitter& e) { return e.Saturate().Mov(Grf(g_cResult).F(), Grf(4).F()); },
     {Bits(1.0f), 0, 0, 0, Bits(1.0f), Bits(1.0f), 0, g_cDenormal}},
    {"maximum prefers a number to NaN",
     [](const CNativeEmitter& e) {
         // A condition on a select makes it compare its own two sources, so no flag needs to be
         // set first. Channel 6 compares a NaN with 1 and gives 1; channel 5 keeps the infinity
         // against 2.
         return e.Condition(CONDITIONAL_MODIFIER::GREATER_EQUAL).Sel(Grf(g_cResult).F(), Grf(4).F(), Grf(5).F());
     },
     {Bits(2.0f), Bits(4.0f), Bits(0.5f), Bits(1.0f), Bits(3.0f), g_cInfinity, Bits(1.0f), Bits(1.0f)}},
    {"minimum",
     [](const CNativeEmitter& e) {
         // The D type makes the comparison signed. Channel 1 picks -3 over 2; read as unsigned, -3
         // would be 0xFFFFFFFD and 2 would win.
         return e.Condition(CONDITIONAL_MODIFIER::LESS).Sel(Grf(g_cResult).D(), Grf(2).D(), Grf(3).D());
     },
     {3, static_cast<uint32_t>(-3), 0, 0, 7, static_cast<uint32_t>(-100), 1, 0x80000000}},
    {"a plane at the coordinates of each channel: u from the first register, v from the second",
     [](const CNativeEmitter& e) { return e.Plane(Grf(g_cResult).F(), Grf(13).F().Scalar(), Grf(4).F()); },
     {Bits(5.75f), Bits(7.875f), Bits(2.0f), Bits(3.0f), Bits(0.5f), g_cInfinity, 0x7FFFFFFF, Bits(3.0f)}},
    {"the second plane of a set-up register",
     [](const CNativeEmitter& e) { return e.Plane(Grf(g_cResult).F(), Grf(13).F(4).Scalar(), Grf(4).F()); },
     {Bits(2.0f), Bits(6.25f), Bits(3.125f), Bits(3.25f), Bits(-0.25f), 0xFF800000, 0x7FFFFFFF, Bits(3.25f)}},
    {"a scalar region",
     [](const CNativeEmitter& e) { return e.Mov(Grf(g_cResult).UD(), Grf(2).UD(3).Scalar()); },
     {7, 7, 7, 7, 7, 7, 7, 7}},
    {"a region of two-element rows",
     [](const CNativeEmitter& e) { return e.Mov(Grf(g_cResult).UD(), Grf(2).UD().Region(4, 2, 1)); },
     {5, static_cast<uint32_t>(-3), 100, static_cast<uint32_t>(-100), 3, 2, 7, static_cast<uint32_t>(-7)}},
    {"word sources widen by their sign",
     [](const CNativeEmitter& e) { return e.Mov(Grf(g_cResult).D(), Grf(2).W().Stride(2)); },
     {5, static_cast<uint32_t>(-3), 0, 7, 100, static_cast<uint32_t>(-100), static_cast<uint32_t>(-1), 0}},
    {"packed half-byte integers",
     [](const CNativeEmitter& e) { return e.Mov(Grf(g_cResult).UD(), Imm(0x76543210u, NATIVE_TYPE::IMMEDIATE_UV)); },
     {0, 1, 2, 3, 4, 5, 6, 7}},
    {"packed signed half-byte integers",
     [](const CNativeEmitter& e) { return e.Mov(Grf(g_cResult).D(), Imm(0x0F87E210u, NATIVE_TYPE::IMMEDIATE_V)); },
     {0, 1, 2, static_cast<uint32_t>(-2), 7, static_cast<uint32_t>(-8), static_cast<uint32_t>(-1), 0}},
    {"packed floats",
     [](const CNativeEmitter& e) { return e.Mov(Grf(g_cResult).F(), Imm(0xB0204030u, NATIVE_TYPE::IMMEDIATE_VF)); },
     {Bits(1.0f), Bits(2.0f), Bits(0.5f), Bits(-1.0f), Bits(1.0f), Bits(2.0f), Bits(0.5f), Bits(-1.0f)}},
    {"bitwise complement", [](const CNativeEmitter& e) { return e.Not(Grf(g_cResult).D(), Grf(2).D()); },
     {0xFFFFFFFA, 2, 0xFFFFFFFF, 0xFFFFFFF8, 0xFFFFFF9B, 99, 0x80000000, 0x7FFFFFFF}},
    {"bitwise and", [](const CNativeEmitter& e) { return e.And(Grf(g_cResult).UD(), Grf(2).UD(), Grf(3).UD()); },
     {1, 0, 0, 0, 4, 0xFFFFFF98, 1, 0}},
    {"bitwise or", [](const CNativeEmitter& e) { return e.Or(Grf(g_cResult).UD(), Grf(2).UD(), Grf(3).UD()); },
     {7, 0xFFFFFFFF, 1, 7, 103, 0xFFFFFFFD, 0x7FFFFFFF, 0x80000001}},
    // Width and offset count modulo 32: -7 is 25 of each.
    {"a bit-field mask from width and offset",
     [](const CNativeEmitter& e) { return e.BitMask(Grf(g_cResult).UD(), Grf(3).UD(), Grf(3).UD()); },
     {0x38, 0xC, 2, 0, 0x3F80, 0xFE000000, 2, 2}},
    // A bit-field insert at offset 4, as its two steps: the merge moves the insert up to the mask's lowest bit.
    {"a bit-field merge under a mask of widths r3 at offset 4",
     [](const CNativeEmitter& e) {
         // A width of w gives w ones shifted up by 4. Width 3 gives 0x70, width 0 an empty mask,
         // and -7, which counts as 25, gives 0xFFFFFFF0 after the bits past the top are lost.
         TARN_TRY(e.BitMask(Grf(g_cResult + 1).UD(), Grf(3).UD(), Imm(4u)));
         // Bits under the mask come from r2 moved up by 4, the others from r3. Channel 0: 5 moves
         // to 0x50, the mask is 0x70 and r3 is 3, which gives 0x53. Channel 3 has an empty mask
         // and so returns r3, zero.
         return e.BitMerge(Grf(g_cResult).UD(), Grf(g_cResult + 1).UD(), Grf(2).UD(), Grf(3).UD());
     },
     {0x53, 0x12, 1, 0, 0x647, 0xFFFFF9C9, 0x11, 1}},
    {"a select by comparing source 2 with zero",
     [](const CNativeEmitter& e) {
         // Source 2 decides and sources 0 and 1 are the choices. Channel 1 has -2.25, below zero,
         // and so takes r4. Channel 3 has -0, which counts as equal to zero and takes r5. Channel
         // 6 has a NaN, for which the comparison is false, so r4's own NaN comes through with its
         // bits unchanged.
         return e.Condition(CONDITIONAL_MODIFIER::GREATER_EQUAL).CmpSel(Grf(g_cResult).F(), Grf(5).F(), Grf(4).F(), Grf(4).F());
     },
     {Bits(2.0f), Bits(-2.25f), Bits(0.5f), Bits(1.0f), Bits(-1.0f), Bits(2.0f), g_cQuietNan, Bits(1.0f)},
     LOOM_C},
    {"halves to singles by the conversion instruction",
     [](const CNativeEmitter& e) { return e.FromHalf(Grf(g_cResult).F(), Grf(11).F()); },
     {Bits(1.0f), Bits(65504.0f), Bits(-1.0f), g_cInfinity, 0, 0, 0, 0},
     LOOM_A,
     LOOM_B},
    {"rounding up", [](const CNativeEmitter& e) { return e.Ceil(Grf(g_cResult).F(), Grf(4).F()); },
     {Bits(2.0f), Bits(-2.0f), 0, 0x80000000, Bits(3.0f), g_cInfinity, 0x7FFFFFFF, 0}},
    {"rounding toward zero", [](const CNativeEmitter& e) { return e.Trunc(Grf(g_cResult).F(), Grf(4).F()); },
     {Bits(1.0f), Bits(-2.0f), 0, 0x80000000, Bits(3.0f), g_cInfinity, 0x7FFFFFFF, 0}},
    {"fraction", [](const CNativeEmitter& e) { return e.Frac(Grf(g_cResult).F(), Grf(4).F()); },
     {Bits(0.5f), Bits(0.75f), 0, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0}},
    {"subtract with borrow",
     [](const CNativeEmitter& e) {
         // The difference goes to r11 and the borrow to the accumulator; the case is about the
         // borrow. The comparison behind it is unsigned: channel 5 takes 0xFFFFFFF9 from the
         // smaller 0xFFFFFF9C and borrows, although both stand for negative numbers elsewhere.
         TARN_TRY(e.AccumulatorWrite().SubBorrow(Grf(g_cResult + 1).UD(), Grf(2).UD(), Grf(3).UD()));
         // The accumulator has to be copied before another instruction replaces it. Channels 2 and
         // 5 hold 1, as 0 - 1 borrows too.
         return e.Mov(Grf(g_cResult).UD(), Acc().UD());
     },
     {0, 0, 1, 0, 0, 1, 0, 0}},
    {"align16 two-component dot products",
     [](const CNativeEmitter& e) { return e.Align16().Dot2(Grf(g_cResult).F(), Grf(5).F(), Grf(5).F()); },
     {Bits(20.0f), Bits(20.0f), Bits(20.0f), Bits(20.0f), Bits(5.0f), Bits(5.0f), Bits(5.0f), Bits(5.0f)}},
    // The w of source 0 counts as 1; the second vector meets an infinity and NaN.
    {"align16 homogeneous dot products",
     [](const CNativeEmitter& e) { return e.Align16().DotH(Grf(g_cResult).F(), Grf(5).F(), Grf(4).F()); },
     {Bits(-6.0f), Bits(-6.0f), Bits(-6.0f), Bits(-6.0f), 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}},
    {"reciprocal",
     [](const CNativeEmitter& e) { return e.Math(MATH_FUNCTION::RECIPROCAL, Grf(g_cResult).F(), Grf(5).F(), Null().F()); },
     {Bits(0.5f), Bits(0.25f), Bits(2.0f), Bits(1.0f), Bits(-1.0f), Bits(0.5f), Bits(1.0f), Bits(1.0f)}},
    // A zero of either sign gives the infinity of its sign, a denormal counts as its zero, an infinity gives +0.
    {"reciprocal of the edge values",
     [](const CNativeEmitter& e) { return e.Math(MATH_FUNCTION::RECIPROCAL, Grf(g_cResult).F(), Grf(4).F(), Null().F()); },
     {Bits(1.0f / 1.5f), Bits(1.0f / -2.25f), g_cInfinity, 0xFF800000, Bits(1.0f / 3.0f), 0, 0x7FFFFFFF, g_cInfinity}},
    {"reciprocal square root: NaN below zero, the infinity of a zero's sign",
     [](const CNativeEmitter& e) {
         // The expected roots are worked out in double and narrowed once, which avoids the error
         // of rounding the root to a single before dividing. The denormal in channel 7 counts as
         // +0 and so gives positive infinity, like channel 2.
         return e.Math(MATH_FUNCTION::RECIPROCAL_SQRT, Grf(g_cResult).F(), Grf(4).F(), Null().F());
     },
     {Bits(static_cast<float>(1.0 / std::sqrt(1.5))), 0x7FFFFFFF, g_cInfinity, 0xFF800000,
      Bits(static_cast<float>(1.0 / std::sqrt(3.0))), 0, 0x7FFFFFFF, g_cInfinity}},
    {"base-2 logarithm",
     [](const CNativeEmitter& e) { return e.Math(MATH_FUNCTION::LOG, Grf(g_cResult).F(), Grf(5).F(), Null().F()); },
     {Bits(1.0f), Bits(2.0f), Bits(-1.0f), 0, 0x7FFFFFFF, Bits(1.0f), 0, 0}},
    {"sine", [](const CNativeEmitter& e) { return e.Math(MATH_FUNCTION::SIN, Grf(g_cResult).F(), Grf(4).F(), Null().F()); },
     {Bits(std::sin(1.5f)), Bits(std::sin(-2.25f)), 0, 0x80000000, Bits(std::sin(3.0f)), 0x7FFFFFFF, 0x7FFFFFFF, 0}},
    {"cosine", [](const CNativeEmitter& e) { return e.Math(MATH_FUNCTION::COS, Grf(g_cResult).F(), Grf(4).F(), Null().F()); },
     {Bits(std::cos(1.5f)), Bits(std::cos(-2.25f)), Bits(1.0f), Bits(1.0f), Bits(std::cos(3.0f)), 0x7FFFFFFF, 0x7FFFFFFF,
      Bits(1.0f)}},
    {"power",
     [](const CNativeEmitter& e) { return e.Math(MATH_FUNCTION::POWER, Grf(g_cResult).F(), Grf(5).F(), Grf(5).F()); },
     {Bits(4.0f), Bits(256.0f), Bits(std::pow(0.5f, 0.5f)), Bits(1.0f), Bits(-1.0f), Bits(4.0f), Bits(1.0f), Bits(1.0f)}},
    {"rounding down and fraction",
     [](const CNativeEmitter& e) {
         // The fraction goes to r11, so it leaves both r4 and the register that is compared alone.
         TARN_TRY(e.Frac(Grf(g_cResult + 1).F(), Grf(4).F()));
         // The floor reads r4 again rather than the fraction. Channel 1 goes down from -2.25 to
         // -3, where rounding toward zero gives -2; channel 3 keeps the sign of its zero, and the
         // denormal in channel 7 gives +0.
         return e.Floor(Grf(g_cResult).F(), Grf(4).F());
     },
     {Bits(1.0f), Bits(-3.0f), 0, 0x80000000, Bits(3.0f), g_cInfinity, 0x7FFFFFFF, 0}},
    {"bit counts",
     [](const CNativeEmitter& e) { return e.CountBits(Grf(g_cResult).UD(), Grf(2).UD()); },
     {2, 31, 0, 3, 3, 28, 31, 1}},
    {"first bit from the top of signed values",
     [](const CNativeEmitter& e) { return e.FirstHigh(Grf(g_cResult).UD(), Grf(2).D()); },
     {29, 30, 0xFFFFFFFF, 29, 25, 25, 1, 1}},
    {"lowest set bit",
     [](const CNativeEmitter& e) { return e.FirstLow(Grf(g_cResult).UD(), Grf(2).UD()); },
     {0, 0, 0xFFFFFFFF, 0, 2, 2, 0, 31}},
    {"leading zeros",
     [](const CNativeEmitter& e) { return e.LeadingZeros(Grf(g_cResult).UD(), Grf(3).UD()); },
     {30, 30, 31, 32, 29, 0, 31, 31}},
    {"bit reversal",
     [](const CNativeEmitter& e) { return e.ReverseBits(Grf(g_cResult).UD(), Grf(3).UD()); },
     {0xC0000000, 0x40000000, 0x80000000, 0, 0xE0000000, 0x9FFFFFFF, 0x80000000, 0x80000000}},
    {"average rounds up",
     [](const CNativeEmitter& e) { return e.Avg(Grf(g_cResult).D(), Grf(2).D(), Grf(3).D()); },
     {4, 0, 1, 4, 54, static_cast<uint32_t>(-53), 0x40000000, 0xC0000001}},
    {"high half of a product",
     [](const CNativeEmitter& e) { return e.AccumulatorWrite().MacHigh(Grf(g_cResult).D(), Grf(2).D(), Grf(3).D()); },
     {0, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0xFFFFFFFF}},
    {"add with carry",
     [](const CNativeEmitter& e) {
         // Adding r2 to itself carries out exactly when its top bit is set. That holds for -3,
         // -100 and 0x80000000 in channels 1, 5 and 7, but not for 0x7FFFFFFF, whose double still
         // fits in 32 bits.
         TARN_TRY(e.AccumulatorWrite().AddCarry(Grf(g_cResult + 1).UD(), Grf(2).UD(), Grf(2).UD()));
         // This replaces nothing but r10; the sums stay in r11 and the carries are what the row
         // expects.
         return e.Mov(Grf(g_cResult).UD(), Acc().UD());
     },
     {0, 1, 0, 0, 0, 1, 0, 1}},
    {"an align16 add with carry writes the channels of its mask only",
     [](const CNativeEmitter& e) {
         // A mask applies to each group of four channels, so x and y stand for channels 0, 1, 4
         // and 5. The zeros expected in the others are the starting values of r10: without the
         // mask, channel 3 would hold 14.
         return e.AccumulatorWrite().Align16().AddCarry(Grf(g_cResult).UD().Mask("xy"), Grf(2).UD(), Grf(2).UD());
     },
     {10, 0xFFFFFFFA, 0, 0, 200, 0xFFFFFF38, 0, 0}},
    {"multiply-add takes its addend from source 0",
     [](const CNativeEmitter& e) { return e.Mad(Grf(g_cResult).F(), Grf(5).F(), Grf(5).F(), Grf(5).F()); },
     {Bits(6.0f), Bits(20.0f), Bits(0.75f), Bits(2.0f), 0, Bits(6.0f), Bits(2.0f), Bits(2.0f)}},
    {"bit-field extract of signed fields",
     [](const CNativeEmitter& e) { return e.BitExtract(Grf(g_cResult).D(), Grf(3).D(), Grf(3).D(), Grf(2).D()); },
     {0, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0}},
    {"square root",
     [](const CNativeEmitter& e) { return e.Math(MATH_FUNCTION::SQRT, Grf(g_cResult).F(), Grf(5).F(), Null().F()); },
     {Bits(std::sqrt(2.0f)), Bits(2.0f), Bits(std::sqrt(0.5f)), Bits(1.0f), 0x7FFFFFFF, Bits(std::sqrt(2.0f)), Bits(1.0f),
      Bits(1.0f)}},
    {"base-2 exponential",
     [](const CNativeEmitter& e) { return e.Math(MATH_FUNCTION::EXP, Grf(g_cResult).F(), Grf(5).F(), Null().F()); },
     {Bits(4.0f), Bits(16.0f), Bits(std::exp2(0.5f)), Bits(2.0f), Bits(0.5f), Bits(4.0f), Bits(2.0f), Bits(2.0f)}},
    {"integer quotient rounds toward zero",
     [](const CNativeEmitter& e) { return e.Math(MATH_FUNCTION::INTEGER_QUOTIENT, Grf(g_cResult).D(), Grf(2).D(), Imm(-3)); },
     {static_cast<uint32_t>(-1), 1, 0, static_cast<uint32_t>(-2), static_cast<uint32_t>(-33), 33,
      static_cast<uint32_t>(-715827882), 715827882}},
    // A zero divisor: the signed results saturate toward the dividend's sign, the unsigned ones are all ones.
    {"signed integer quotient by zero",
     [](const CNativeEmitter& e) { return e.Math(MATH_FUNCTION::INTEGER_QUOTIENT, Grf(g_cResult).D(), Grf(2).D(), Imm(0)); },
     {0x7FFFFFFF, 0x80000000, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x80000000, 0x7FFFFFFF, 0x80000000}},
    {"signed integer remainder by zero",
     [](const CNativeEmitter& e) { return e.Math(MATH_FUNCTION::INTEGER_REMAINDER, Grf(g_cResult).D(), Grf(2).D(), Imm(0)); },
     {0x7FFFFFFF, 0x80000000, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x80000000, 0x7FFFFFFF, 0x80000000}},
    {"unsigned integer quotient with a zero divisor in one channel",
     [](const CNativeEmitter& e) { return e.Math(MATH_FUNCTION::INTEGER_QUOTIENT, Grf(g_cResult).UD(), Grf(3).UD(), Grf(2).UD()); },
     {0, 0, 0xFFFFFFFF, 0, 0, 1, 0, 0}},
    {"unsigned integer remainder with a zero divisor in one channel",
     [](const CNativeEmitter& e) { return e.Math(MATH_FUNCTION::INTEGER_REMAINDER, Grf(g_cResult).UD(), Grf(3).UD(), Grf(2).UD()); },
     {3, 2, 0xFFFFFFFF, 0, 7, 93, 1, 1}},
    {"double add",
     [](const CNativeEmitter& e) { return e.Width(4).Add(Grf(g_cResult).DF(), Grf(6).DF(), Grf(7).DF()); },
     {Low(4.0), High(4.0), Low(-1.5), High(-1.5), Low(2e300), High(2e300), Low(1.25), High(1.25)},
     LOOM_B},
    // The first generation counts the channels of double operations in dwords: four channels are two doubles, eight four.
    {"double add in dword channels",
     [](const CNativeEmitter& e) { return e.Width(8).Add(Grf(g_cResult).DF(), Grf(6).DF(), Grf(7).DF()); },
     {Low(4.0), High(4.0), Low(-1.5), High(-1.5), Low(2e300), High(2e300), Low(1.25), High(1.25)},
     LOOM_A,
     LOOM_A},
    // In align16 a double fills a pair of dword channels: swizzles and write masks count dwords, x-y and z-w.
    {"align16 doubles swizzle and mask by dword pairs",
     [](const CNativeEmitter& e) {
         // The swizzle exchanges the two doubles of each vector of r6 and the mask writes the
         // second one only. The first vector gives 1.5 + 0.5 = 2. The second gives 1e300 + 1,
         // which rounds back to 1e300.
         return e.Align16().Width(4).Add(Grf(g_cResult).DF().Mask("zw"), Grf(6).DF().Swizzle("zwxy"), Grf(7).DF());
     },
     {0, 0, Low(2.0), High(2.0), 0, 0, Low(1e300), High(1e300)},
     LOOM_B},
    // The first pair of each vector takes the vector's channel x, the second its channel y: here only y of the second.
    {"an align16 double select takes the channel of its pair in its vector",
     [](const CNativeEmitter& e) {
         // The null destination leaves the flag as the only result. The swizzle repeats x and y,
         // so the first vector tests 3, 2, 3, 2 and the second 7, -7, 7, -7; only channels 5 and 7
         // set their flag bits. Eight channels are needed here to fill the bits of both vectors.
         TARN_TRY(e.Align16().Width(8).Condition(CONDITIONAL_MODIFIER::LESS, 0).Cmp(Null().D(), Grf(3).D().Swizzle("xyxy"), Imm(0)));
         // A set bit picks r6. The first vector has none and takes 2.5 and 0.5 from r7. In the
         // second, the second pair looks at channel y, which is set, and takes 0.25 from r6; a
         // lookup by dword position would have found channel 6, which is clear, and taken 1.0.
         return e.Align16().Width(4).Predicate(0).Sel(Grf(g_cResult).DF(), Grf(6).DF(), Grf(7).DF());
     },
     {Low(2.5), High(2.5), Low(0.5), High(0.5), Low(1e300), High(1e300), Low(0.25), High(0.25)},
     LOOM_B},
    {"an align16 double select in dword channels",
     [](const CNativeEmitter& e) {
         // The flags come out as in the case before, channels 5 and 7 set, because this compare
         // works on doublewords and its width means the same on both.
         TARN_TRY(e.Align16().Width(8).Condition(CONDITIONAL_MODIFIER::LESS, 0).Cmp(Null().D(), Grf(3).D().Swizzle("xyxy"), Imm(0)));
         // Here eight channels of width stand for four doubles, as the width counts dwords. The
         // flag lookup and the expected values do not change with that.
         return e.Align16().Width(8).Predicate(0).Sel(Grf(g_cResult).DF(), Grf(6).DF(), Grf(7).DF());
     },
     {Low(2.5), High(2.5), Low(0.5), High(0.5), Low(1e300), High(1e300), Low(0.25), High(0.25)},
     LOOM_A,
     LOOM_A},
    // A three-source double reads its swizzle in dwords too.
    {"a three-source double with a swizzle",
     [](const CNativeEmitter& e) { return e.Width(4).Mad(Grf(g_cResult).DF(), Grf(7).DF(), Grf(6).DF().Swizzle("zwxy"), Grf(7).DF()); },
     {Low(-2.5), High(-2.5), Low(1.25), High(1.25), Low(1e300 + 1e300 * 0.25), High(1e300 + 1e300 * 0.25), Low(1e300 + 1.0),
      High(1e300 + 1.0)},
     LOOM_C},
    {"singles to halves",
     [](const CNativeEmitter& e) { return e.Mov(Grf(g_cResult).HF(), Grf(4).F()); },
     {0xC0803E00, 0x80000000, 0x7C004200, 0x00007E00, 0, 0, 0, 0},
     LOOM_C},
    {"quadword add wraps",
     [](const CNativeEmitter& e) { return e.Width(4).Add(Grf(g_cResult).Q(), Grf(8).Q(), Grf(8).Q()); },
     {2, 0, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF, 10, 0},
     LOOM_C},
    {"sixteen channels", [](const CNativeEmitter& e) { return e.Width(16).Add(Grf(g_cResult).D(), Grf(2).D(), Imm(1)); },
     {6, static_cast<uint32_t>(-2), 1, 8, 101, static_cast<uint32_t>(-99), 0x80000000, 0x80000001}},
    {"a compare writes all ones", [](const CNativeEmitter& e) { return e.Condition(CONDITIONAL_MODIFIER::LESS, 0).Cmp(Grf(g_cResult).D(), Grf(2).D(), Grf(3).D()); },
     {0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF}},
    {"a predicated select picks by the flag",
     [](const CNativeEmitter& e) {
         // A bit is set where r2 is the smaller, in channels 1, 2, 5 and 7. The null destination
         // keeps r10 free for the select that follows.
         TARN_TRY(e.Condition(CONDITIONAL_MODIFIER::LESS, 0).Cmp(Null().D(), Grf(2).D(), Grf(3).D()));
         // Where the bit is set the select takes r2, elsewhere r3. With this flag the result is
         // the minimum of the two, the same eight values as in the row that asks for the minimum
         // directly.
         return e.Predicate(0).Sel(Grf(g_cResult).D(), Grf(2).D(), Grf(3).D());
     },
     {3, static_cast<uint32_t>(-3), 0, 0, 7, static_cast<uint32_t>(-100), 1, 0x80000000}},
    {"a saturated narrowing move clamps to the word",
     [](const CNativeEmitter& e) { return e.Saturate().Mov(Grf(g_cResult).UW().Stride(2), Grf(2).D()); }, {5, 0, 0, 7, 100, 0, 0xFFFF, 0}},
    {"multiply-accumulate adds to the accumulator",
     [](const CNativeEmitter& e) {
         // This loads the accumulator with the products that the next instruction adds to, so
         // nothing may come between them that writes it.
         TARN_TRY(e.Mul(Acc().D(), Grf(2).D(), Grf(3).D()));
         // Channel 0 gives 15 + 3 * 3 = 24 and channel 1 gives -6 + 4 = -2. Channel 6 adds 1 to
         // 0x7FFFFFFF and wraps to 0x80000000.
         return e.Mac(Grf(g_cResult).D(), Grf(3).D(), Grf(3).D());
     },
     {24, static_cast<uint32_t>(-2), 1, 0, 749, 749, 0x80000000, 0x80000001}},
    {"rounding to nearest even", [](const CNativeEmitter& e) { return e.Round(Grf(g_cResult).F(), Grf(4).F()); },
     {Bits(2.0f), Bits(-2.0f), 0, 0x80000000, Bits(3.0f), g_cInfinity, 0x7FFFFFFF, 0}},
    {"float divide", [](const CNativeEmitter& e) { return e.Math(MATH_FUNCTION::DIVIDE, Grf(g_cResult).F(), Grf(4).F(), Grf(5).F()); },
     {Bits(0.75f), Bits(-0.5625f), 0, 0x80000000, Bits(-3.0f), g_cInfinity, 0x7FFFFFFF, 0}},
    {"integer remainder takes the dividend's sign",
     [](const CNativeEmitter& e) { return e.Math(MATH_FUNCTION::INTEGER_REMAINDER, Grf(g_cResult).D(), Grf(2).D(), Imm(-3)); },
     {2, 0, 0, 1, 1, static_cast<uint32_t>(-1), 1, static_cast<uint32_t>(-2)}},
    // Channel w divides by zero, but the mask leaves it out.
    {"an align16 integer quotient computes only the channels of its mask",
     [](const CNativeEmitter& e) {
         // Quotients are cut toward zero: -3 / 2 gives -1 and -100 / -7 gives 14. Channel 7 is w
         // as well; its quotient, 0x80000000 / 1, would not be zero, so the zero expected there
         // shows that the mask holds in both vectors.
         return e.Align16().Math(MATH_FUNCTION::INTEGER_QUOTIENT, Grf(g_cResult).D().Mask("xyz"), Grf(2).D(), Grf(3).D());
     },
     {1, static_cast<uint32_t>(-1), 0, 0, 14, 14, 0x7FFFFFFF, 0}},
    // Products that are all -0 sum to -0: the sum starts from the first product. The second vector reads a NaN.
    {"align16 dot products of negative zeros",
     [](const CNativeEmitter& e) {
         // The absolute value is taken first and then negated, so the +0 in z becomes -0 and is
         // repeated in all four components. The first vector of r5 is positive throughout, which
         // keeps each product at -0; one negative factor would turn the sum into +0.
         return e.Align16().Dot4(Grf(g_cResult).F(), -Grf(4).F().Abs().Swizzle("zzzz"), Grf(5).F());
     },
     {g_cMinusZero, g_cMinusZero, g_cMinusZero, g_cMinusZero, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}},
    // An integer modifier on a doubleword wraps in its type: the most negative number negates to itself, and a negated
    // unsigned source stays unsigned.
    {"a negated signed source to a compare",
     [](const CNativeEmitter& e) { return e.Condition(CONDITIONAL_MODIFIER::LESS, 0).Cmp(Grf(g_cResult).D(), -Grf(2).D(), Grf(3).D()); },
     {0xFFFFFFFF, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0xFFFFFFFF}},
    {"a negated signed source to a maximum",
     [](const CNativeEmitter& e) {
         // The last channel shows the wrap: 0x80000000 negates to itself, stays negative and loses
         // to 5. If it became 2^31 it would win. Channel 5, which negates -100, is the only one to
         // exceed the immediate.
         return e.Condition(CONDITIONAL_MODIFIER::GREATER_EQUAL).Sel(Grf(g_cResult).D(), -Grf(2).D(), Imm(5));
     },
     {5, 5, 5, 5, 5, 100, 5, 5}},
    {"a negated signed source to a single",
     [](const CNativeEmitter& e) { return e.Mov(Grf(g_cResult).F(), -Grf(2).D()); },
     {Bits(-5.0f), Bits(3.0f), 0, Bits(-7.0f), Bits(-100.0f), Bits(100.0f), 0xCF000000, 0xCF000000}},
    // A word source widens before its negation: the words of r2's first half, negated into doublewords.
    {"a negated word source to a doubleword",
     [](const CNativeEmitter& e) { return e.Mov(Grf(g_cResult).D(), -Grf(2).UW()); },
     {0xFFFFFFFB, 0, 0xFFFF0003, 0xFFFF0001, 0, 0, 0xFFFFFFF9, 0}},
    {"a negated unsigned source to a compare",
     [](const CNativeEmitter& e) {
         // Channel 0 compares 0xFFFFFFFD, the negated 3, with 5 and is false, where a signed
         // reading would make -3 the smaller. Channels 3 and 5 are true: 0 is below 7, and 7 is
         // below 0xFFFFFF9C.
         return e.Condition(CONDITIONAL_MODIFIER::LESS, 0).Cmp(Grf(g_cResult).UD(), -Grf(3).UD(), Grf(2).UD());
     },
     {0, 0, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 0}},
    {"align16 four-component dot products",
     [](const CNativeEmitter& e) { return e.Align16().Dot4(Grf(g_cResult).F().Mask("xyw"), Grf(5).F(), Grf(5).F()); },
     {Bits(21.25f), Bits(21.25f), 0, Bits(21.25f), Bits(7.0f), Bits(7.0f), 0, Bits(7.0f)}},
    {"align16 three-component dot products",
     [](const CNativeEmitter& e) { return e.Align16().Dot3(Grf(g_cResult).F(), Grf(5).F(), Grf(5).F()); },
     {Bits(20.25f), Bits(20.25f), Bits(20.25f), Bits(20.25f), Bits(6.0f), Bits(6.0f), Bits(6.0f), Bits(6.0f)}},
    {"align16 swizzles", [](const CNativeEmitter& e) { return e.Align16().Mov(Grf(g_cResult).F(), Grf(5).F().Swizzle("wzyx")); },
     {Bits(1.0f), Bits(0.5f), Bits(4.0f), Bits(2.0f), Bits(1.0f), Bits(1.0f), Bits(2.0f), Bits(-1.0f)}},
    {"a replicated three-source operand",
     [](const CNativeEmitter& e) { return e.Mad(Grf(g_cResult).F(), Grf(5).F(2).Scalar(), Grf(5).F(), Grf(5).F()); },
     {Bits(4.5f), Bits(16.5f), Bits(0.75f), Bits(1.5f), Bits(1.5f), Bits(4.5f), Bits(1.5f), Bits(1.5f)}},
    {"linear interpolation weighs by source 0",
     [](const CNativeEmitter& e) { return e.Lerp(Grf(g_cResult).F(), Grf(5).F(2).Scalar(), Grf(5).F(), Grf(12).F()); },
     {Bits(1.0f), Bits(2.0f), Bits(0.25f), Bits(0.5f), Bits(-0.5f), Bits(1.0f), Bits(0.5f), Bits(0.5f)}},
    {"singles to halves by the conversion instruction", [](const CNativeEmitter& e) { return e.ToHalf(Grf(g_cResult).UD(), Grf(4).F()); },
     {0x3E00, 0xC080, 0, 0x8000, 0x4200, 0x7C00, 0x7E00, 0}, LOOM_A, LOOM_B},
    // In align16 a half takes the low word of its channel's dword; the vec4 conversion clears the dword first.
    {"singles to halves by an align16 move",
     [](const CNativeEmitter& e) {
         // Filling r10 with a pattern that is not zero makes the upper words visible. On a
         // register of zeros, a move that clears the upper word could not be told from one that
         // leaves it.
         TARN_TRY(e.Align16().Mov(Grf(g_cResult).F(), Imm(-1.0f)));
         // Channel 0 turns from 0xBF800000 into 0xBF803E00: the low word takes the half 1.5 and
         // the upper word stays. The vec4 conversion would have left 0x00003E00.
         return e.Align16().Mov(Grf(g_cResult).HF(), Grf(4).F());
     },
     {0xBF803E00, 0xBF80C080, 0xBF800000, 0xBF808000, 0xBF804200, 0xBF807C00, 0xBF807E00, 0xBF800000}, LOOM_C},
    {"a 64-bit immediate by the special move",
     [](const CNativeEmitter& e) { return e.Width(4).SpecialMov(Grf(g_cResult).DF(), Imm64(std::bit_cast<uint64_t>(-2.5), NATIVE_TYPE::DF)); },
     {Low(-2.5), High(-2.5), Low(-2.5), High(-2.5), Low(-2.5), High(-2.5), Low(-2.5), High(-2.5)}, LOOM_B, LOOM_B},
    {"a double immediate",
     [](const CNativeEmitter& e) { return e.Width(4).Mov(Grf(g_cResult).DF(), Imm64(std::bit_cast<uint64_t>(-2.5), NATIVE_TYPE::IMMEDIATE_DF)); },
     {Low(-2.5), High(-2.5), Low(-2.5), High(-2.5), Low(-2.5), High(-2.5), Low(-2.5), High(-2.5)}, LOOM_C},
    {"the special move takes the channels of a mask",
     [](const CNativeEmitter& e) { return e.SpecialMov(Grf(g_cResult).UD(), Grf(2).UD(), Imm(0xA5u)); },
     {5, 0, 0, 0, 0, static_cast<uint32_t>(-100), 0, 0x80000000}, LOOM_C},
    {"half add keeps denormals when told and overflows to infinity",
     [](const CNativeEmitter& e) {
         // An OR sets this one bit and keeps the other modes as they are. It has to run before the
         // add, which works under whatever the register holds by then.
         TARN_TRY(e.Single().Or(Arf(ARCHITECTURE_REGISTER::CONTROL).UD(), Arf(ARCHITECTURE_REGISTER::CONTROL).UD(), Imm(0x400u)));
         // Halves sit two to a dword with the lower channel in the low word. The second dword,
         // 0x00017BFF, holds the largest half and the smallest denormal: doubled, they become
         // infinity, 0x7C00, and the denormal 2, together 0x00027C00.
         return e.Add(Grf(g_cResult).HF(), Grf(11).HF(), Grf(11).HF());
     },
     {0x44004000, 0x00027C00, 0x3C00C000, 0x00007C00, 0, 0, 0, 0}, LOOM_C},
    {"half add flushes denormals by default", [](const CNativeEmitter& e) { return e.Add(Grf(g_cResult).HF(), Grf(11).HF(), Grf(11).HF()); },
     {0x44004000, 0x00007C00, 0x3C00C000, 0x00007C00, 0, 0, 0, 0}, LOOM_D},
    {"single denormals kept when the control register says so",
     [](const CNativeEmitter& e) {
         // This bit is the one for singles, apart from the bit 0x400 that the half case sets.
         TARN_TRY(e.Single().Or(Arf(ARCHITECTURE_REGISTER::CONTROL).UD(), Arf(ARCHITECTURE_REGISTER::CONTROL).UD(), Imm(0x80u)));
         // Doubling the denormal 0x100 gives 0x200, exact and still a denormal, so both the source
         // and the result must be kept for the expected value to appear.
         return e.Mul(Grf(g_cResult).F(), Grf(4).F(), Imm(2.0f));
     },
     {Bits(3.0f), Bits(-4.5f), 0, 0x80000000, Bits(6.0f), g_cInfinity, 0x7FFFFFFF, 2 * g_cDenormal}, LOOM_C},
    // Against twice the denormal: a denormal that the control register flushes ties with a zero and the other denormal, and
    // the maximum keeps the first; one that it keeps is the value it is.
    {"a maximum takes flushed denormals for zeros",
     [](const CNativeEmitter& e) {
         // Flushing affects the comparison but not the value that is returned: in channel 1 the
         // second source counts as zero, beats -2.25 and arrives as 0x200, not as 0. Channels 2, 3
         // and 7 are the ties, and channel 6 drops the NaN.
         return e.Condition(CONDITIONAL_MODIFIER::GREATER_EQUAL).Sel(Grf(g_cResult).F(), Grf(4).F(), Imm(std::bit_cast<float>(2 * g_cDenormal)));
     },
     {Bits(1.5f), 2 * g_cDenormal, 0, 0x80000000, Bits(3.0f), g_cInfinity, 2 * g_cDenormal, g_cDenormal}},
    {"a maximum compares the denormals that the control register keeps",
     [](const CNativeEmitter& e) {
         // The same bit as in the multiply case, set here to change what a comparison sees.
         TARN_TRY(e.Single().Or(Arf(ARCHITECTURE_REGISTER::CONTROL).UD(), Arf(ARCHITECTURE_REGISTER::CONTROL).UD(), Imm(0x80u)));
         // The ties of the row before are gone: 0x200 is greater than either zero and greater than
         // 0x100, so channels 2, 3 and 7 now return the second source.
         return e.Condition(CONDITIONAL_MODIFIER::GREATER_EQUAL).Sel(Grf(g_cResult).F(), Grf(4).F(), Imm(std::bit_cast<float>(2 * g_cDenormal)));
     },
     {Bits(1.5f), 2 * g_cDenormal, 2 * g_cDenormal, 2 * g_cDenormal, Bits(3.0f), g_cInfinity, 2 * g_cDenormal, 2 * g_cDenormal}, LOOM_C},
    // 0xFFFFFFFD, 0xFFFFFF9C and 0x7FFFFFFF lie between two singles: the rounding field picks the lower.
    {"unsigned integers to singles toward zero when the control register says so",
     [](const CNativeEmitter& e) {
         // The rounding field starts at bit 4, so 0x30 is its value 3, toward zero.
         TARN_TRY(e.Single().Or(Arf(ARCHITECTURE_REGISTER::CONTROL).UD(), Arf(ARCHITECTURE_REGISTER::CONTROL).UD(), Imm(0x30u)));
         // The UD type makes channel 1 4294967293 instead of -3. It rounds down to 0x4F7FFFFF;
         // rounding to the nearest would reach 2^32, 0x4F800000. The last channel, 2^31, is exact
         // and the same in either mode.
         return e.Mov(Grf(g_cResult).F(), Grf(2).UD());
     },
     {Bits(5.0f), 0x4F7FFFFF, 0, Bits(7.0f), Bits(100.0f), 0x4F7FFFFF, 0x4EFFFFFF, 0x4F000000}},
    {"signed integers to singles downward when the control register says so",
     [](const CNativeEmitter& e) {
         // 0x20 is the value 2 of the rounding field, downward.
         TARN_TRY(e.Single().Or(Arf(ARCHITECTURE_REGISTER::CONTROL).UD(), Arf(ARCHITECTURE_REGISTER::CONTROL).UD(), Imm(0x20u)));
         // Only 0x7FFFFFFF needs rounding here. It goes down to 0x4EFFFFFF, where the default mode
         // in the next row gives 0x4F000000, which is 2^31. The most negative integer is a power
         // of two and converts exactly.
         return e.Mov(Grf(g_cResult).F(), Grf(2).D());
     },
     {Bits(5.0f), Bits(-3.0f), 0, Bits(7.0f), Bits(100.0f), Bits(-100.0f), 0x4EFFFFFF, 0xCF000000}},
    {"signed integers to singles to the nearest by default", [](const CNativeEmitter& e) { return e.Mov(Grf(g_cResult).F(), Grf(2).D()); },
     {Bits(5.0f), Bits(-3.0f), 0, Bits(7.0f), Bits(100.0f), Bits(-100.0f), 0x4F000000, 0xCF000000}},
    {"single denormals flushed where the control register has no bit for them",
     [](const CNativeEmitter& e) {
         // The same bit as in the LOOM_C row for kept denormals. Writing it on these two
         // generations is allowed and is expected to change nothing.
         TARN_TRY(e.Single().Or(Arf(ARCHITECTURE_REGISTER::CONTROL).UD(), Arf(ARCHITECTURE_REGISTER::CONTROL).UD(), Imm(0x80u)));
         // The row differs from its LOOM_C counterpart in channel 7 alone: the denormal counts as
         // zero and doubles to zero instead of 0x200.
         return e.Mul(Grf(g_cResult).F(), Grf(4).F(), Imm(2.0f));
     },
     {Bits(3.0f), Bits(-4.5f), 0, 0x80000000, Bits(6.0f), g_cInfinity, 0x7FFFFFFF, 0}, LOOM_A, LOOM_B},
};

// Runs every row that applies to a generation twice, as plain and as compacted instructions, and
// expects the same bits from both. Compaction is a matter of encoding, so a difference between the
// two runs points to the encoding and not to the arithmetic.
TEST(ModelArithmetic, EveryCaseGivesTheValuesWorkedOutByHandOnEveryGeneration)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const SAluCase& testCase : g_cAluCases)
        {
            // Both ends belong to the range, so a row with LOOM_A as first and last runs on LOOM_A
            // alone.
            if (family < testCase.first || family > testCase.last)
                continue;
            for (const bool compact : {false, true})
            {
                // The loops share one set of assertions, so the trace is what names the
                // generation, the row and the encoding in a failure message. It lasts until the
                // end of this pass.
                SCOPED_TRACE(testing::Message()
                             << GetGenerationName(family) << ": " << testCase.name << (compact ? ", compacted" : ""));
                // The bench belongs to one pass, so neither instructions nor register contents
                // carry over to the next. Rows with a write mask depend on that for the zeros in
                // the channels they leave out.
                SModelBench bench(family);
                // Emitting the case needs no input values yet. ASSERT leaves the whole test, so
                // after a failed emission no later row is tried.
                ASSERT_TRUE(testCase.build(bench.emit).Succeeded());
                ExpectOk(bench.EndThread());
                // The registers have to be filled before the run and not between its instructions,
                // as the cases of two steps execute as one program.
                SetInputs(bench.Thread());
                const SModelRun run = bench.Run(compact);
                // An unfinished run leaves no meaningful r10 to compare, so the test ends here
                // with the model's own message.
                ASSERT_TRUE(run.Finished()) << run.message;
                Result result;
                // Eight dwords are one register. For the row of sixteen channels this checks the
                // first half; its second half lands in r11 and is not compared.
                for (uint32_t channel = 0; channel < 8; ++channel)
                    result[channel] = bench.Thread().Dword(g_cResult, channel);
                // The arrays compare as a whole, so one message shows all eight channels of a
                // wrong result.
                EXPECT_EQ(result, testCase.expected);
            }
        }
    }
}

/// A float operation under each value of the control register's rounding field: r14 to r16 hold its sources, and r10 takes
/// the result under rounding to nearest even, upward, downward and toward zero.
struct SRoundingCase
{
    const char* name;
    ErrorCode (*build)(const CNativeEmitter& emit);
    // Indexed by source register and then by channel. A row may list fewer than three registers:
    // the rest are zero-filled, as for the square root, which gives r14 only.
    Result sources[3];
    // The outer index is the value of the rounding field itself, so the four rows must stay in
    // that order.
    Result expected[4];
    // There is no upper bound to go with it: a row runs on its first generation and on all later
    // ones.
    RENDER_CORE_FAMILY first = LOOM_A;
};

// The significand of each is even in its last bit, which settles ties: 1 + 2^-24 lies half-way to
// 0x3F800001 and rounds to the nearest even single, 0x3F800000.
constexpr uint32_t g_cOne = 0x3F800000, g_cMinusOne = 0xBF800000;
/// The single after 1 and its negative; the single before 1 and its negative.
constexpr uint32_t g_cAboveOne = 0x3F800001, g_cBelowMinusOne = 0xBF800001, g_cBelowOne = 0x3F7FFFFF,
                   g_cAboveMinusOne = 0xBF7FFFFF;
// A directed mode that points away from infinity stops at these values. Twice the largest single
// gives infinity to the nearest and upward, but stays at 0x7F7FFFFF downward and toward zero.
constexpr uint32_t g_cLargest = 0x7F7FFFFF, g_cMinusLargest = 0xFF7FFFFF;
// The result of an overflow below zero when rounding to the nearest or downward.
constexpr uint32_t g_cMinusInfinity = 0xFF800000;
/// 2^-24, half a unit in the last place of 1; 2^-25; 1.5 * 2^-24.
constexpr uint32_t g_cHalfUlp = 0x33800000, g_cQuarterUlp = 0x33000000, g_cThreeQuartersUlp = 0x33C00000;

const SRoundingCase g_cRoundingCases[] = {
    // 1 + 2^-24 lies half-way to the next single; -1 + 2^-25 half-way to the single before -1. A sum that overflows goes to
    // infinity or stays at the largest single; x + (-x) is -0 when rounding downward only.
    {"single add",
     [](const CNativeEmitter& e) { return e.Add(Grf(g_cResult).F(), Grf(14).F(), Grf(15).F()); },
     {{g_cOne, g_cMinusOne, g_cOne, g_cMinusOne, g_cLargest, g_cMinusLargest, Bits(1.5f), 0},
      {g_cHalfUlp, g_cHalfUlp | g_cMinusZero, g_cThreeQuartersUlp, g_cQuarterUlp, g_cLargest, g_cMinusLargest, Bits(2.25f),
       g_cMinusZero}},
     {{g_cOne, g_cMinusOne, g_cAboveOne, g_cMinusOne, g_cInfinity, g_cMinusInfinity, Bits(3.75f), 0},
      {g_cAboveOne, g_cMinusOne, g_cAboveOne, g_cAboveMinusOne, g_cInfinity, g_cMinusLargest, Bits(3.75f), 0},
      {g_cOne, g_cBelowMinusOne, g_cOne, g_cMinusOne, g_cLargest, g_cMinusInfinity, Bits(3.75f), g_cMinusZero},
      {g_cOne, g_cMinusOne, g_cOne, g_cAboveMinusOne, g_cLargest, g_cMinusLargest, Bits(3.75f), 0}}},
    // (1 + 2^-23)^2 = 1 + 2^-22 + 2^-46.
    {"single multiply",
     [](const CNativeEmitter& e) { return e.Mul(Grf(g_cResult).F(), Grf(14).F(), Grf(15).F()); },
     {{g_cAboveOne, g_cBelowMinusOne, g_cLargest, g_cMinusLargest, Bits(1.5f), Bits(-2.0f), 0, Bits(0.5f)},
      {g_cAboveOne, g_cAboveOne, Bits(2.0f), Bits(2.0f), Bits(2.0f), Bits(4.0f), Bits(-1.0f), Bits(0.5f)}},
     {{0x3F800002, 0xBF800002, g_cInfinity, g_cMinusInfinity, Bits(3.0f), Bits(-8.0f), g_cMinusZero, Bits(0.25f)},
      {0x3F800003, 0xBF800002, g_cInfinity, g_cMinusLargest, Bits(3.0f), Bits(-8.0f), g_cMinusZero, Bits(0.25f)},
      {0x3F800002, 0xBF800003, g_cLargest, g_cMinusInfinity, Bits(3.0f), Bits(-8.0f), g_cMinusZero, Bits(0.25f)},
      {0x3F800002, 0xBF800002, g_cLargest, g_cMinusLargest, Bits(3.0f), Bits(-8.0f), g_cMinusZero, Bits(0.25f)}}},
    // One rounding of the whole: (1 + 2^-23)^2 - 1 = 2^-22 + 2^-46 lies half-way between 2^-22 and the single after it,
    // where a rounded product would have left 2^-22 + 2^-23 upward.
    {"single multiply-add",
     [](const CNativeEmitter& e) { return e.Mad(Grf(g_cResult).F(), Grf(14).F(), Grf(15).F(), Grf(16).F()); },
     {{g_cMinusOne, g_cOne, g_cOne, g_cMinusOne, g_cOne, Bits(0.5f), g_cMinusZero, Bits(2.0f)},
      {g_cAboveOne, g_cAboveOne, g_cHalfUlp, g_cQuarterUlp, Bits(2.0f), Bits(0.5f), 0, Bits(-1.0f)},
      {g_cAboveOne, g_cBelowMinusOne, g_cOne, g_cOne, Bits(3.0f), Bits(0.5f), g_cOne, Bits(2.0f)}},
     {{0x34800000, 0xB4800000, g_cOne, g_cMinusOne, Bits(7.0f), Bits(0.75f), 0, 0},
      {0x34800001, 0xB4800000, g_cAboveOne, g_cAboveMinusOne, Bits(7.0f), Bits(0.75f), 0, 0},
      {0x34800000, 0xB4800001, g_cOne, g_cMinusOne, Bits(7.0f), Bits(0.75f), g_cMinusZero, g_cMinusZero},
      {0x34800000, 0xB4800000, g_cOne, g_cAboveMinusOne, Bits(7.0f), Bits(0.75f), 0, 0}}},
    // The plane u * 1 + 0 + v * 2^-24 at the coordinates u in r14 and v in r15, the set-up in r16.
    {"plane",
     [](const CNativeEmitter& e) { return e.Plane(Grf(g_cResult).F(), Grf(16).F().Scalar(), Grf(14).F()); },
     {{g_cOne, g_cMinusOne, g_cOne, g_cMinusOne, Bits(2.0f), Bits(0.5f), 0, Bits(3.0f)},
      {g_cOne, g_cMinusOne, Bits(1.5f), Bits(0.5f), 0, 0, g_cMinusZero, 0},
      {g_cOne, g_cHalfUlp, 0, 0}},
     {{g_cOne, g_cMinusOne, g_cAboveOne, g_cMinusOne, Bits(2.0f), Bits(0.5f), 0, Bits(3.0f)},
      {g_cAboveOne, g_cMinusOne, g_cAboveOne, g_cAboveMinusOne, Bits(2.0f), Bits(0.5f), 0, Bits(3.0f)},
      {g_cOne, g_cBelowMinusOne, g_cOne, g_cMinusOne, Bits(2.0f), Bits(0.5f), g_cMinusZero, Bits(3.0f)},
      {g_cOne, g_cMinusOne, g_cOne, g_cAboveMinusOne, Bits(2.0f), Bits(0.5f), 0, Bits(3.0f)}}},
    // The floor is exact and the difference rounds: -2^-25 - (-1) = 1 - 2^-25 lies half-way below 1. The fraction of a
    // whole number is a zero, negative when rounding downward as every exact difference of equal numbers is.
    {"fraction",
     [](const CNativeEmitter& e) { return e.Frac(Grf(g_cResult).F(), Grf(14).F()); },
     {{g_cQuarterUlp | g_cMinusZero, Bits(-1.25f), Bits(2.5f), Bits(3.0f), Bits(-0.75f), Bits(0.75f), Bits(0.75f), Bits(0.75f)}},
     {{g_cOne, Bits(0.75f), Bits(0.5f), 0, Bits(0.25f), Bits(0.75f), Bits(0.75f), Bits(0.75f)},
      {g_cOne, Bits(0.75f), Bits(0.5f), 0, Bits(0.25f), Bits(0.75f), Bits(0.75f), Bits(0.75f)},
      {g_cBelowOne, Bits(0.75f), Bits(0.5f), g_cMinusZero, Bits(0.25f), Bits(0.75f), Bits(0.75f), Bits(0.75f)},
      {g_cBelowOne, Bits(0.75f), Bits(0.5f), 0, Bits(0.25f), Bits(0.75f), Bits(0.75f), Bits(0.75f)}}},
    // 1/3 lies between 0x3EAAAAAA and the nearer 0x3EAAAAAB; the root of 2 between the nearer 0x3FB504F3 and 0x3FB504F4.
    {"reciprocal",
     [](const CNativeEmitter& e) { return e.Math(MATH_FUNCTION::RECIPROCAL, Grf(g_cResult).F(), Grf(14).F(), Null().F()); },
     {{Bits(3.0f), Bits(-3.0f), Bits(4.0f), Bits(0.5f), Bits(3.0f), Bits(3.0f), Bits(3.0f), Bits(3.0f)}},
     {{0x3EAAAAAB, 0xBEAAAAAB, Bits(0.25f), Bits(2.0f), 0x3EAAAAAB, 0x3EAAAAAB, 0x3EAAAAAB, 0x3EAAAAAB},
      {0x3EAAAAAB, 0xBEAAAAAA, Bits(0.25f), Bits(2.0f), 0x3EAAAAAB, 0x3EAAAAAB, 0x3EAAAAAB, 0x3EAAAAAB},
      {0x3EAAAAAA, 0xBEAAAAAB, Bits(0.25f), Bits(2.0f), 0x3EAAAAAA, 0x3EAAAAAA, 0x3EAAAAAA, 0x3EAAAAAA},
      {0x3EAAAAAA, 0xBEAAAAAA, Bits(0.25f), Bits(2.0f), 0x3EAAAAAA, 0x3EAAAAAA, 0x3EAAAAAA, 0x3EAAAAAA}}},
    {"square root",
     [](const CNativeEmitter& e) { return e.Math(MATH_FUNCTION::SQRT, Grf(g_cResult).F(), Grf(14).F(), Null().F()); },
     {{Bits(2.0f), Bits(4.0f), 0, Bits(2.0f), Bits(2.0f), Bits(2.0f), Bits(2.0f), Bits(2.0f)}},
     {{0x3FB504F3, Bits(2.0f), 0, 0x3FB504F3, 0x3FB504F3, 0x3FB504F3, 0x3FB504F3, 0x3FB504F3},
      {0x3FB504F4, Bits(2.0f), 0, 0x3FB504F4, 0x3FB504F4, 0x3FB504F4, 0x3FB504F4, 0x3FB504F4},
      {0x3FB504F3, Bits(2.0f), 0, 0x3FB504F3, 0x3FB504F3, 0x3FB504F3, 0x3FB504F3, 0x3FB504F3},
      {0x3FB504F3, Bits(2.0f), 0, 0x3FB504F3, 0x3FB504F3, 0x3FB504F3, 0x3FB504F3, 0x3FB504F3}}},
    // 1 + 2^-53 and -1 - 2^-53 lie half-way between two doubles; the sum of the largest doubles overflows. (LoomA counts a
    // double's width in dwords.)
    {"double add",
     [](const CNativeEmitter& e) { return e.Width(4).Add(Grf(g_cResult).DF(), Grf(14).DF(), Grf(15).DF()); },
     {{Low(1.0), High(1.0), Low(-1.0), High(-1.0), Low(1.0), High(1.0), Low(0x1.fffffffffffffp1023),
       High(0x1.fffffffffffffp1023)},
      {Low(0x1p-53), High(0x1p-53), Low(-0x1p-53), High(-0x1p-53), Low(0x1.8p-53), High(0x1.8p-53), Low(0x1.fffffffffffffp1023),
       High(0x1.fffffffffffffp1023)}},
     {{Low(1.0), High(1.0), Low(-1.0), High(-1.0), Low(0x1.0000000000001p0), High(0x1.0000000000001p0), 0, 0x7FF00000},
      {Low(0x1.0000000000001p0), High(0x1.0000000000001p0), Low(-1.0), High(-1.0), Low(0x1.0000000000001p0),
       High(0x1.0000000000001p0), 0, 0x7FF00000},
      {Low(1.0), High(1.0), Low(-0x1.0000000000001p0), High(-0x1.0000000000001p0), Low(1.0), High(1.0),
       Low(0x1.fffffffffffffp1023), High(0x1.fffffffffffffp1023)},
      {Low(1.0), High(1.0), Low(-1.0), High(-1.0), Low(1.0), High(1.0), Low(0x1.fffffffffffffp1023),
       High(0x1.fffffffffffffp1023)}},
     LOOM_B},
    // Halves: 1 + 2^-11 lies half-way between 1 and the half after it, and so does -1 - 2^-11; 1 + 1.5 * 2^-11 lies above
    // the middle.
    {"half add",
     [](const CNativeEmitter& e) { return e.Add(Grf(g_cResult).HF(), Grf(14).HF(), Grf(15).HF()); },
     {{0xBC003C00, 0x40003C00, 0, 0}, {0x90001000, 0x3C001200, 0, 0}},
     {{0xBC003C00, 0x42003C01, 0, 0},
      {0xBC003C01, 0x42003C01, 0, 0},
      {0xBC013C00, 0x42003C00, 0, 0},
      {0xBC003C00, 0x42003C00, 0, 0}},
     LOOM_C},
    // A single result narrowed to a half rounds once: 1 + 2^-11 + 2^-30 lies just above the middle between two halves,
    // which a sum rounded to the nearest single first would have put on it.
    {"single add into a half",
     [](const CNativeEmitter& e) { return e.Add(Grf(g_cResult).HF(), Grf(14).F(), Grf(15).F()); },
     {{0x3F801000, 0xBF801000, 0, 0, 0, 0, 0, 0}, {0x30800000, 0xB0800000, 0, 0, 0, 0, 0, 0}},
     {{0xBC013C01, 0, 0, 0}, {0xBC003C01, 0, 0, 0}, {0xBC013C00, 0, 0, 0}, {0xBC003C00, 0, 0, 0}},
     LOOM_C},
};

// Runs each row four times per generation, once for each value of the rounding field. The mode is
// set by the program itself, so the test also relies on the control register write taking effect
// before the next instruction.
TEST(ModelArithmetic, FloatOperationsRoundInTheModeOfTheControlRegister)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const SRoundingCase& testCase : g_cRoundingCases)
        {
            // The lower bound alone decides; half rows, for example, start at LOOM_C.
            if (family < testCase.first)
                continue;
            // The same number serves as the bits written to the control register and as the index
            // of the expected row.
            for (uint32_t field = 0; field < 4; ++field)
            {
                SCOPED_TRACE(testing::Message()
                             << GetGenerationName(family) << ": " << testCase.name << ", rounding field " << field);
                // An OR can set bits but not clear them, so the mode cannot be changed on a bench
                // that already ran: going from field 1 to field 2 that way would leave 3.
                SModelBench bench(family);
                // This must be emitted ahead of the operation. The field sits at bit 4, so the
                // immediates are 0, 0x10, 0x20 and 0x30, and the first pass leaves the register as
                // it was, which is rounding to nearest even.
                ASSERT_TRUE(
                    bench.emit.Single()
                        .Or(Arf(ARCHITECTURE_REGISTER::CONTROL).UD(), Arf(ARCHITECTURE_REGISTER::CONTROL).UD(), Imm(field << 4))
                        .Succeeded());
                ASSERT_TRUE(testCase.build(bench.emit).Succeeded());
                ExpectOk(bench.EndThread());
                // All three registers are written even when the operation reads one, with the
                // zeros that the table fills in. The raw dwords also carry the doubles and halves,
                // so no type is needed here.
                for (uint32_t source = 0; source < 3; ++source)
                {
                    for (uint32_t channel = 0; channel < 8; ++channel)
                        bench.Thread().SetDword(14 + source, channel, testCase.sources[source][channel]);
                }
                const SModelRun run = bench.Run();
                // Unlike the sine below, every operation in this table is expected to run under
                // all four modes, so a run that stops is a failure.
                ASSERT_TRUE(run.Finished()) << run.message;
                Result result;
                for (uint32_t channel = 0; channel < 8; ++channel)
                    result[channel] = bench.Thread().Dword(g_cResult, channel);
                // The field picks the row that belongs to the mode set above.
                EXPECT_EQ(result, testCase.expected[field]);
            }
        }
    }
}

// Where a function is known only as rounded to the nearest, a directed mode stops the run.
TEST(ModelArithmetic, ASineUnderADirectedRoundingStops)
{
    // One generation is enough for a rule that is about the mode. The inputs of the other tests
    // are not loaded, as no value is compared afterwards.
    SModelBench bench(LOOM_C);
    // 0x30 selects rounding toward zero, one of the three modes that are not to the nearest.
    ASSERT_TRUE(bench.emit.Single()
                    .Or(Arf(ARCHITECTURE_REGISTER::CONTROL).UD(), Arf(ARCHITECTURE_REGISTER::CONTROL).UD(), Imm(0x30u))
                    .Succeeded());
    // Emission succeeds: the instruction itself is valid, and the stop comes from the mode that
    // the model finds when it executes it.
    ASSERT_TRUE(bench.emit.Math(MATH_FUNCTION::SIN, Grf(g_cResult).F(), Grf(5).F(), Null().F()).Succeeded());
    ExpectOk(bench.EndThread());
    const SModelRun run = bench.Run();
    EXPECT_FALSE(run.Finished());
    // An unfinished run could have other causes, so the message is checked too; without it, an
    // unrelated stop would let the test pass.
    EXPECT_NE(run.message.find("a math function under a rounding mode other than to nearest even"), std::string::npos)
        << run.message;
}

// Sixteen channels of a plane: each eight read their coordinates from a pair of registers of their own, u and then v, as the
// pixel payload of sixteen lanes holds them; the first eight and then the second eight channels of a plane of eight too.
TEST(ModelArithmetic, APlaneReadsTheCoordinatesOfEachEightChannelsFromAPairOfRegisters)
{
    // The coordinates take r20 to r23, clear of the set-up in r13 and of the results in r10 and
    // r11.
    constexpr uint32_t g_cCoordinates = 20;
    // Whole numbers that differ in each channel, so a result taken from the wrong channel or pair
    // shows.
    const auto u = [](uint32_t channel) { return static_cast<float>(channel); };
    // The offset of 100 keeps v apart from every u, so that reading the two registers in the wrong
    // order changes the result as well.
    const auto v = [](uint32_t channel) { return 100.0f + static_cast<float>(channel); };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        // Both forms must give the same sixteen values in the same two registers, which is why one
        // check below serves them both.
        for (const bool isSplit : {false, true})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << (isSplit ? ", as two planes of eight" : ""));
            SModelBench bench(family);
            const CNativeEmitter& e = bench.emit;
            if (isSplit)
            {
                ExpectOk(e.Width(8).Plane(Grf(g_cResult).F(), Grf(13).F().Scalar(), Grf(g_cCoordinates).F()));
                // Quarter 1 makes these channels 8 to 15 of the thread. The instruction does not
                // move its registers by itself: the destination and the coordinates have to be
                // given as r11 and r22, one register and one pair further on.
                ExpectOk(e.Width(8).Quarter(1).Plane(Grf(g_cResult + 1).F(), Grf(13).F().Scalar(), Grf(g_cCoordinates + 2).F()));
            }
            else
            {
                // A single instruction writes r10 and r11 and steps from the pair r20, r21 to the
                // pair r22, r23 for its second half.
                ExpectOk(e.Width(16).Plane(Grf(g_cResult).F(), Grf(13).F().Scalar(), Grf(g_cCoordinates).F()));
            }
            ExpectOk(bench.EndThread());
            CModelThread& thread = bench.Thread();
            // Needed for the plane in r13. It also fills r11, which the result then overwrites.
            SetInputs(thread);
            for (uint32_t channel = 0; channel < 16; ++channel)
            {
                // The division comes first and drops the remainder, so channels 0 to 7 get pair 20
                // and channels 8 to 15 pair 22. Channel 9 puts u = 9 in r22 and v = 109 in r23,
                // and expects 4.5 + 218 + 1 = 223.5, which is exact, as all the sums here are.
                const uint32_t pair = g_cCoordinates + channel / 8 * 2;
                thread.SetDword(pair, channel % 8, Bits(u(channel)));
                thread.SetDword(pair + 1, channel % 8, Bits(v(channel)));
            }
            const SModelRun run = bench.Run();
            ASSERT_TRUE(run.Finished()) << run.message;
            // The first plane of r13: u * 0.5 + v * 2 + 1.
            for (uint32_t channel = 0; channel < 16; ++channel)
                EXPECT_EQ(thread.Float(g_cResult + channel / 8, channel % 8), u(channel) * 0.5f + v(channel) * 2.0f + 1.0f)
                    << "channel " << channel;
        }
    }
}

// Eight align16 doubles from the last quarter spread over the dword channels 24 to 37: the four pairs past the thread's 32
// channels were never dispatched, so the second register of the destination keeps its value.
TEST(ModelArithmetic, AnAlign16DoubleSkipsThePairsPastTheThreadsChannels)
{
    // A value that none of the sums can leave in a dword of r11, unlike zero, which is also the
    // low half of many doubles.
    constexpr uint32_t g_cUntouched = 0xDEADBEEF;
    SModelBench bench(LOOM_B);
    // Eight doubles need two registers, r10 and r11, four in each. Quarter 3 starts at channel 24,
    // and with two dword channels to a double the first four use up the channels to 31.
    ASSERT_TRUE(bench.emit.Align16().Width(8).Quarter(3).Add(Grf(g_cResult).DF(), Grf(6).DF(), Grf(7).DF()).Succeeded());
    ExpectOk(bench.EndThread());
    SetInputs(bench.Thread());
    Result untouched;
    untouched.fill(g_cUntouched);
    // This has to follow SetInputs, which puts halves in r11 and would replace the pattern.
    for (uint32_t channel = 0; channel < 8; ++channel)
        bench.Thread().SetDword(g_cResult + 1, channel, g_cUntouched);
    const SModelRun run = bench.Run();
    ASSERT_TRUE(run.Finished()) << run.message;
    // The same four sums as in the double add of the table, from r6 and r7: the pairs that do run
    // are not disturbed by those that do not.
    const Result ran = {Low(4.0), High(4.0), Low(-1.5), High(-1.5), Low(2e300), High(2e300), Low(1.25), High(1.25)};
    Result result, past;
    for (uint32_t channel = 0; channel < 8; ++channel)
    {
        result[channel] = bench.Thread().Dword(g_cResult, channel);
        // r11 is read as raw dwords, so even a half-written double would show.
        past[channel] = bench.Thread().Dword(g_cResult + 1, channel);
    }
    EXPECT_EQ(result, ran);
    // The run finishes normally and the extra pairs leave no trace: they count as channels that
    // are switched off, not as an error.
    EXPECT_EQ(past, untouched);
}

} // namespace
} // namespace TARN
