// IR instructions lowered by the library and run on the model, against plain C++ arithmetic with the GPU's rules for
// denormals, NaN and the float minimum and maximum.
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "tests/model/model_bench.h"
#include "tests/support/ir/ir_bench.h"

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

// Sixteen dword lanes fill two registers, so the sources sit two registers apart, at r2, r4 and
// r6, and results are read from r10 and r11.
constexpr uint32_t g_cLanes = 16;

/// Edge values: zeros, a denormal, infinities, NaN, the limits, and a few plain numbers.
constexpr uint32_t g_cFloats[g_cLanes] = {0x00000000, 0x80000000, 0x3FC00000, 0xC0200000, 0x7F800000, 0xFF800000,
                                          0x7FC00000, 0x00000100, 0x7149F2CA, 0x40400000, 0x7F7FFFFF, 0x8CBCCC03,
                                          0x3F000000, 0x40E00000, 0xC0E00000, 0x40000000};
// 31, 32 and 33 lie around the point where a shift count wraps. 0xFFFF and 0x10000 part the
// operand sizes: as signed 16-bit values they are -1 and 0.
constexpr uint32_t g_cIntegers[g_cLanes] = {0,          1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 31,      32, 33,
                                            0xFFFFFFE0, 5, 100,        0xFFFFFF9C, 0xFFFF,     0x10000, 7,  64};
/// The integers again, with 3 in place of 0, and -1 to divide the most negative number by.
constexpr uint32_t g_cDivisors[g_cLanes] = {3,          1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 31,      32, 33,
                                            0xFFFFFFE0, 5, 100,        0xFFFFFF9C, 0xFFFF,     0x10000, 7,  0xFFFFFFFF};

// Turns a denormal operand into the zero of its sign: 0x00000100 becomes +0. NaN, infinities and
// normal numbers pass through as they are.
float Flushed(uint32_t bits)
{
    const float value = std::bit_cast<float>(bits);
    return std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0f, value) : value;
}

// The same flush for a result. The host may compute a denormal where the GPU gives zero, so the
// float references flush their operands first and their result last.
uint32_t FlushedBits(float value)
{
    return std::bit_cast<uint32_t>(std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0f, value) : value);
}

// True for NaN with either sign and any payload. The callers need only this, since they do not
// compare NaN bits.
bool IsNan(uint32_t bits)
{
    return std::isnan(std::bit_cast<float>(bits));
}

/// Maximum and minimum of the GPU: a number wins over NaN; +0 is above -0; a denormal counts as a zero.
uint32_t FloatMinMax(uint32_t a, uint32_t b, bool isMaximum)
{
    // When both are NaN this returns b, which is NaN too, so the caller still sees a NaN.
    if (IsNan(a))
        return b;
    if (IsNan(b))
        return a;
    // Only the comparison uses flushed values. What is returned is one of the inputs, bit for bit:
    // the minimum of 0x00000100 and infinity is 0x00000100, not zero.
    const float x = Flushed(a), y = Flushed(b);
    if (x == y)
    {
        // C++ finds +0 and -0 equal, so the sign decides here. For a = -0 and b = +0 the maximum
        // is b and the minimum is a. The tests on the raw values keep flushed denormals out of
        // this branch.
        if (x == 0.0f && std::bit_cast<float>(a) == 0.0f && std::bit_cast<float>(b) == 0.0f && std::signbit(x) != std::signbit(y))
            return std::signbit(x) == isMaximum ? b : a;
        // In any other tie the maximum takes a and the minimum takes b, as `a >= b ? a : b` and `a
        // < b ? a : b` do. It matters when the bits differ: 0x00000100 against +0 gives 0x00000100
        // as maximum and 0 as minimum.
        return isMaximum ? a : b;
    }
    return (x > y) == isMaximum ? a : b;
}

using Reference = std::function<uint32_t(uint32_t, uint32_t, uint32_t)>;

// One row of the arithmetic test: which instruction to lower, which inputs to give it and how to
// compute the expected value in C++.
struct SLoweringCase
{
    IR_OPCODE opcode;
    // Picks the table of inputs, and lets any NaN match an expected NaN.
    bool isFloat;
    // Decides only whether the operand text names r6. The third source is loaded, and handed to
    // the reference, in either case.
    uint32_t sourceCount;
    // May leave anything above the low `bits` bits, because the test masks both the expected value
    // and the result.
    Reference reference;
    bool isDivide = false; ///< Source 1 takes values without zero.
    uint32_t bits = 32;    ///< 16 and 8: the operands are the low bits of each lane.
};

// Keeps the low 16 bits and extends their sign: 0xFFFF gives -1 and 0x10000 gives 0. The product
// of two such values always fits in int32_t.
int32_t Signed16(uint32_t value)
{
    return static_cast<int16_t>(value);
}

int32_t Signed8(uint32_t value)
{
    return static_cast<int8_t>(value);
}

int32_t Signed(uint32_t value)
{
    return static_cast<int32_t>(value);
}

// The references avoid what C++ leaves undefined or loses. Shift counts are taken modulo 32, so 33
// shifts by 1. Averages add in 64 bits to keep the carry, and the + 1 rounds halves up. Signed
// division also runs in 64 bits, since 0x80000000 / -1 overflows int32_t: the quotient 2147483648
// is cut back to 0x80000000, and the remainder is 0.
const SLoweringCase g_cLoweringCases[] = {
    {AND, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return a & b; }},
    {OR, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return a | b; }},
    {XOR, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return a ^ b; }},
    {SHL, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return a << (b & 31); }},
    {SHR, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return a >> (b & 31); }},
    {ASR, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return static_cast<uint32_t>(Signed(a) >> (b & 31)); }},
    {ADD_I32, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return a + b; }},
    {ADD_U32, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return a + b; }},
    {SUB_U32, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return a - b; }},
    {AVG_I32, false, 2,
     [](uint32_t a, uint32_t b, uint32_t) { return static_cast<uint32_t>((int64_t{Signed(a)} + Signed(b) + 1) >> 1); }},
    {AVG_U32, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return static_cast<uint32_t>((uint64_t{a} + b + 1) >> 1); }},
    {MAX_I32, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return Signed(a) >= Signed(b) ? a : b; }},
    {MIN_I32, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return Signed(a) < Signed(b) ? a : b; }},
    {MAX_U32, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return a >= b ? a : b; }},
    {MIN_U32, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return a < b ? a : b; }},
    {ADD_F32, true, 2, [](uint32_t a, uint32_t b, uint32_t) { return FlushedBits(Flushed(a) + Flushed(b)); }},
    {MUL_F32, true, 2, [](uint32_t a, uint32_t b, uint32_t) { return FlushedBits(Flushed(a) * Flushed(b)); }},
    {MAX_F32, true, 2, [](uint32_t a, uint32_t b, uint32_t) { return FloatMinMax(a, b, true); }},
    {MIN_F32, true, 2, [](uint32_t a, uint32_t b, uint32_t) { return FloatMinMax(a, b, false); }},
    {MAD_F32, true, 3,
     [](uint32_t a, uint32_t b, uint32_t c) { return FlushedBits(std::fma(Flushed(a), Flushed(b), Flushed(c))); }},
    {DIV_U32, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return a / b; }, true},
    {REM_U32, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return a % b; }, true},
    {DIV_I32, false, 2,
     [](uint32_t a, uint32_t b, uint32_t) { return static_cast<uint32_t>(static_cast<int32_t>(int64_t{Signed(a)} / Signed(b))); },
     true},
    {REM_I32, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return static_cast<uint32_t>(int64_t{Signed(a)} % Signed(b)); },
     true},
    {DIV_F32, true, 2, [](uint32_t a, uint32_t b, uint32_t) { return FlushedBits(Flushed(a) / Flushed(b)); }},
    {ADD_I16, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return a + b; }, false, 16},
    {ADD_U16, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return a + b; }, false, 16},
    {SUB_U16, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return a - b; }, false, 16},
    {MUL_I16, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return static_cast<uint32_t>(Signed16(a) * Signed16(b)); }, false,
     16},
    {MUL_U16, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return (a & 0xFFFF) * (b & 0xFFFF); }, false, 16},
    {MAX_I16, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return Signed16(a) >= Signed16(b) ? a : b; }, false, 16},
    {MIN_U16, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return (a & 0xFFFF) < (b & 0xFFFF) ? a : b; }, false, 16},
    {ADD_I8, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return a + b; }, false, 8},
    {SUB_U8, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return a - b; }, false, 8},
    {MUL_I8, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return static_cast<uint32_t>(Signed8(a) * Signed8(b)); }, false, 8},
    {MUL_U8, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return (a & 0xFF) * (b & 0xFF); }, false, 8},
    {MAX_I8, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return Signed8(a) >= Signed8(b) ? a : b; }, false, 8},
    {MIN_I8, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return Signed8(a) < Signed8(b) ? a : b; }, false, 8},
    {MAX_U8, false, 2, [](uint32_t a, uint32_t b, uint32_t) { return (a & 0xFF) >= (b & 0xFF) ? a : b; }, false, 8},
};

// Builds the operands in the bench's text form: "r10 = r2 r4" for 32 bits, "r10:16 = r2:16 r4:16"
// for 16 bits, with r6 at the end when there are three sources.
std::string OperandText(const SLoweringCase& testCase)
{
    const std::string view = testCase.bits == 32 ? "" : ":" + std::to_string(testCase.bits);
    std::string text = "r10" + view + " = r2" + view + " r4" + view;
    return testCase.sourceCount == 3 ? text + " r6" + view : text;
}

/// Loads the lowered code with an end of thread after it into a model, with each source's lanes from r2, r4 and r6 on.
CMachineModel& Prepare(CIRBench& bench, CMachineModel& model, CEndOfThreadUnit& endOfThread,
                       const uint32_t (&inputs)[3][g_cLanes])
{
    // The emitter works on the bench's own kernel, so the instruction under test must be lowered
    // before this call for the end of thread to come after it.
    const CNativeEmitter emit(*bench.kernel);
    ExpectOk(emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));
    model.AddUnit(endOfThread);
    // Must come after the send above: the size is read here, and it has to cover the end of thread
    // as well.
    model.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
    for (uint32_t source = 0; source < 3; ++source)
    {
        // Source 1, lane 9 lands in r5, dword 1: 2 + 2 x 1 + 9 / 8 = 5 and 9 % 8 = 1.
        for (uint32_t lane = 0; lane < g_cLanes; ++lane)
            model.Thread().SetDword(2 + 2 * source + lane / 8, lane % 8, inputs[source][lane]);
    }
    return model;
}

// Each comparison has two results, and both are checked: a dword of all ones or zeros per lane
// from r10 on, and one bit per lane in f0. The expected value goes through an order code, so one
// table of conditions serves every operand type.
TEST(ModelOfLowering, LoweredComparesSetTheFlagAndTheMaskAsCxxCompares)
{
    using enum IL_COMPARISON;
    struct
    {
        IR_OPCODE opcode;
        std::function<int(uint32_t, uint32_t)> order; ///< -1, 0, 1, or 2 for unordered
        // Type suffix of the two sources. The destination has none, so even 8-bit compares fill
        // whole dwords.
        const char* view;
    } const opcodes[] = {
        {CMP_F32,
         [](uint32_t a, uint32_t b) {
             const float x = Flushed(a), y = Flushed(b);
             return std::isnan(x) || std::isnan(y) ? 2 : (x < y ? -1 : (x > y ? 1 : 0));
         },
         ""},
        {CMP_I32, [](uint32_t a, uint32_t b) { return Signed(a) < Signed(b) ? -1 : (Signed(a) > Signed(b) ? 1 : 0); }, ""},
        {CMP_U32, [](uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }, ""},
        {CMP_I16, [](uint32_t a, uint32_t b) { return Signed16(a) < Signed16(b) ? -1 : (Signed16(a) > Signed16(b) ? 1 : 0); },
         ":16"},
        {CMP_U8, [](uint32_t a, uint32_t b) { return (a & 0xFF) < (b & 0xFF) ? -1 : ((a & 0xFF) > (b & 0xFF) ? 1 : 0); }, ":8"},
    };
    // Unordered is 2, which only NOT_EQUAL accepts; with a NaN on either side the other five
    // conditions are false.
    const struct
    {
        IL_COMPARISON condition;
        bool (*holds)(int order);
    } conditions[] = {
        {GREATER, [](int order) { return order == 1; }},
        {EQUAL, [](int order) { return order == 0; }},
        {GREATER_EQUAL, [](int order) { return order == 1 || order == 0; }},
        {LESS, [](int order) { return order == -1; }},
        {NOT_EQUAL, [](int order) { return order != 0; }},
        {LESS_EQUAL, [](int order) { return order == -1 || order == 0; }},
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const auto& opcode : opcodes)
        {
            for (const auto& condition : conditions)
            {
                SCOPED_TRACE(testing::Message()
                             << GetGenerationName(family) << ": IR opcode " << static_cast<uint32_t>(opcode.opcode)
                             << " condition " << static_cast<uint32_t>(condition.condition));
                CIRBench bench(family);
                auto compare = MADE(CreateCompareInstruction, bench.pool, opcode.opcode, bench.Platform(), 16, 2, true);
                ASSERT_TRUE(compare);
                compare->SetCondition(condition.condition);
                const std::string view = opcode.view;
                const std::string listing = bench.Lower(compare, "r10 f0 = r2" + view + " r4" + view);
                ASSERT_EQ(listing.find("status"), std::string::npos) << listing;

                const uint32_t* values = opcode.opcode == CMP_F32 ? g_cFloats : g_cIntegers;
                // Prepare loads three sources but a compare fills only two, so the third has to
                // start as zeros.
                uint32_t inputs[3][g_cLanes] = {};
                for (uint32_t lane = 0; lane < g_cLanes; ++lane)
                {
                    inputs[0][lane] = values[lane];
                    // 7 and 16 share no factor, so the second source takes each table entry once,
                    // in another order: lanes 0, 1 and 2 meet entries 3, 10 and 1.
                    inputs[1][lane] = values[(lane * 7 + 3) % g_cLanes];
                }
                CMachineModel model(family);
                CEndOfThreadUnit endOfThread;
                const SModelRun run = Prepare(bench, model, endOfThread, inputs).Run();
                ASSERT_TRUE(run.Finished()) << run.message << "\n" << listing;
                uint32_t flags = 0;
                for (uint32_t lane = 0; lane < g_cLanes; ++lane)
                {
                    const bool holds = condition.holds(opcode.order(inputs[0][lane], inputs[1][lane]));
                    // Gathers the expected flag word, with lane n in bit n.
                    flags |= static_cast<uint32_t>(holds) << lane;
                    EXPECT_EQ(model.Thread().Dword(10 + lane / 8, lane % 8), holds ? ~0u : 0u) << "lane " << lane << "\n"
                                                                                               << listing;
                }
                EXPECT_EQ(model.Thread().FlagWord(0), flags) << listing;
            }
        }
    }
}

// Each row runs at both widths on every generation in a fresh bench and model, so no registers or
// code carry over from one case to the next.
TEST(ModelOfLowering, LoweredArithmeticComputesWhatCxxComputesOnEdgeValues)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const SLoweringCase& testCase : g_cLoweringCases)
        {
            // Width 8 uses one register per source and width 16 two, so the same operation is
            // lowered in both sizes.
            for (const uint32_t width : {8u, 16u})
            {
                SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ": IR opcode "
                                                << static_cast<uint32_t>(testCase.opcode) << " at width " << width);
                CIRBench bench(family);
                const auto instruction =
                    MADE(CreateAluInstruction, bench.pool, testCase.opcode, bench.Platform(), width, width / 8);
                ASSERT_TRUE(instruction);
                const std::string listing = bench.Lower(instruction, OperandText(testCase));
                ASSERT_EQ(listing.find("status"), std::string::npos) << listing;
                const uint32_t* values = testCase.isFloat ? g_cFloats : g_cIntegers;
                uint32_t inputs[3][g_cLanes];
                for (uint32_t lane = 0; lane < g_cLanes; ++lane)
                {
                    inputs[0][lane] = values[lane];
                    // Only source 1 switches to the divisors; the dividend may still be zero. Lane
                    // 4 meets entry 15, (4 x 7 + 3) % 16, which divides 0x80000000 by -1.
                    inputs[1][lane] = (testCase.isDivide ? g_cDivisors : values)[(lane * 7 + 3) % g_cLanes];
                    inputs[2][lane] = values[(lane * 5 + 1) % g_cLanes];
                }
                CMachineModel model(family);
                CEndOfThreadUnit endOfThread;
                Prepare(bench, model, endOfThread, inputs);
                const SModelRun run = model.Run();
                ASSERT_TRUE(run.Finished()) << run.message << "\n" << listing;
                // At width 8 the instruction covers lanes 0-7 only, so r11 is left unchecked.
                for (uint32_t lane = 0; lane < width; ++lane)
                {
                    // Shifting a 32-bit value by 32 is undefined, so full width has its own case.
                    // 16 gives 0xFFFF and 8 gives 0xFF.
                    const uint32_t mask = testCase.bits == 32 ? ~0u : (1u << testCase.bits) - 1;
                    const uint32_t expected = testCase.reference(inputs[0][lane], inputs[1][lane], inputs[2][lane]) & mask;
                    const uint32_t result = model.Thread().Dword(10 + lane / 8, lane % 8) & mask;
                    // NaN payloads may differ, so any NaN will do. Other float results must match
                    // bit for bit, which includes the sign of a zero.
                    if (testCase.isFloat && IsNan(expected))
                        EXPECT_TRUE(IsNan(result)) << "lane " << lane << "\n" << listing;
                    else
                        EXPECT_EQ(result, expected) << "lane " << lane << " of " << std::hex << inputs[0][lane] << " "
                                                    << inputs[1][lane] << " " << inputs[2][lane] << "\n"
                                                    << listing;
                }
            }
        }
    }
}

} // namespace
} // namespace TARN
