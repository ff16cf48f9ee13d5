/*
 * Folds ALU instructions whose sources are partly or wholly known and compares the outcome with
 * host arithmetic or with the expected listing. CFoldBench records constants for the registers
 * from 2 on, builds an instruction that reads them and passes it to Fold. The outcome may be a
 * replacement, a removed instruction, or one changed in place or left alone. Evaluate reads the
 * result back as a constant, and Simplify gives it as code. Settings, constants and use counts
 * stay in a bench between calls, so tests of rewrites take a new bench for each case.
 */
#include "ir/kinds/alu/alu_instruction.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

// Evaluate looks for its answer in this register, so a destination text passed to it must name
// r10, as "none r10" does for a second result.
constexpr uint32_t g_cResult = 10;
// Holds the sign limits of 8, 16 and 32 bits, shift counts on both sides of 32, and small negative
// numbers: 0xFFFFFFF9 is -7.
constexpr uint32_t g_cIntegers[] = {0,    1,      2,      7,          31,         33,         0x7F,
                                    0x80, 0xFFFF, 0x8000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF9, 0xFFFFFFFF};

uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

struct CFoldBench : CIRBench
{
    using CIRBench::CIRBench;

    // Appends the instruction to the bench's code, where later ones can be its readers. Evaluate
    // leaves its own instruction out, as it needs just the constant.
    CIRAluInstruction& Add(IR_OPCODE opcode, std::string_view operands, bool isPredicated = false)
    {
        return Append(MADE(CreateAluInstruction, pool, opcode, Platform(), 8, 1, isPredicated), operands);
    }
    /// Registers from 2 on hold these.
    void Know(std::initializer_list<uint32_t> values)
    {
        // Numbering from 2 matches the operand texts, whose first known source is r2. A later call
        // records over the values of an earlier one, which lets one bench serve many evaluations.
        uint32_t number = 2;
        for (const uint32_t value : values)
            EXPECT_TRUE(constants.RecordRegisterConstant(number++, {value, false, OPERAND_SELECTOR::FULL}).Succeeded());
    }
    /// What later instructions know of the result, if the instruction becomes a constant.
    std::optional<uint32_t> Evaluate(IR_OPCODE opcode, std::initializer_list<uint32_t> values, std::string result = "r10")
    {
        Know(values);
        const auto instruction = MADE(CreateAluInstruction, pool, opcode, Platform(), 8, 1);
        // Cuts the text to the sources in use: for two values, 2 + 3 * 2 = 8 characters give " =
        // r2 r3". The text has room for four values, and more would read beyond its end.
        SetOperands(*instruction, result + std::string(" = r2 r3 r4 r5", 2 + 3 * values.size()));
        // No replacement from Fold means the instruction didn't become a constant, and the answer
        // is then empty.
        return Fold(*instruction) ? std::optional(constants.FindRegisterConstant(g_cResult).value().value) : std::nullopt;
    }
    /// The code of the instruction after folding.
    std::string Simplify(CIRAluInstruction& instruction)
    {
        // Without a replacement the instruction itself may have been removed, which is asked
        // first, or changed in place. In that case a clone is lowered and the instruction stays in
        // the bench, so it can be simplified again.
        const CIRInstructionRef replacement = Fold(instruction);
        return instruction.IsRemoved() ? "removed\n" : Lower(replacement ? replacement : instruction.Clone());
    }
};

TEST(AluFolding, IntegerOperationsAgreeWithTheHost)
{
    CFoldBench bench;
    for (const uint32_t a : g_cIntegers)
    {
        for (const uint32_t b : g_cIntegers)
        {
            // In 64 bits neither the signed sums nor INT32_MIN / -1 overflow on the host.
            const int64_t signedA = static_cast<int32_t>(a), signedB = static_cast<int32_t>(b);
            // The expected values are cut to 32 bits when compared. Narrow opcodes narrow their
            // sources but not the result: ADD_I16 of 0x8000 and 0x8000 is -65536. Shift counts are
            // taken modulo 32, so 33 shifts by 1, and an unsigned divide or remainder by zero
            // gives all ones.
            const std::pair<IR_OPCODE, int64_t> results[] = {
                {AND, a & b},
                {OR, a | b},
                {XOR, a ^ b},
                {SHL, a << b % 32},
                {SHR, a >> b % 32},
                {ASR_I32, signedA >> b % 32},
                {ADD_I32, a + b},
                {ADD_I16, int16_t(a) + int16_t(b)},
                {ADD_U8, uint8_t(a) + uint8_t(b)},
                {MUL_I8, int8_t(a) * int8_t(b)},
                {MUL_U16, (a & 0xFFFF) * (b & 0xFFFF)},
                {AVG_I32, (signedA + signedB + 1) >> 1},
                {AVG_U32, (int64_t{a} + b + 1) / 2},
                {MAX_I32, std::max(signedA, signedB)},
                {MIN_U32, std::min(a, b)},
                {MAX_U16, std::max(uint16_t(a), uint16_t(b))},
                {MIN_I8, std::min(int8_t(a), int8_t(b))},
                {DIV_U32, b ? a / b : UINT32_MAX},
                {REM_U32, b ? a % b : UINT32_MAX},
            };
            SCOPED_TRACE(std::to_string(a) + ", " + std::to_string(b));
            for (const auto& [opcode, result] : results)
                EXPECT_EQ(bench.Evaluate(opcode, {a, b}), static_cast<uint32_t>(result)) << static_cast<uint32_t>(opcode);
            // The second destination receives the low half of the product, which is the same for
            // signed and unsigned factors.
            EXPECT_EQ(bench.Evaluate(MUL_WIDE_I32, {a, b}, "none r10"), a * b);
            EXPECT_EQ(bench.Evaluate(MAD_U32, {a, b, 5}), a * b + 5);
            // The low 16 bits of the second factor are sign-extended, so 0xFFFF multiplies by -1.
            EXPECT_EQ(bench.Evaluate(MAD_I32_BY_I16, {a, b, 5}), a * static_cast<uint32_t>(int16_t(b)) + 5);
            EXPECT_EQ(bench.Evaluate(ADD_I32, {a, b}, "r10:sat"),
                      uint32_t(std::clamp<int64_t>(signedA + signedB, INT32_MIN, INT32_MAX)));
            // Leaves out division by zero and 0x80000000 / -1, whose quotient 2^31 is above
            // INT32_MAX. SpecialValues covers both.
            if (b != 0 && signedA / signedB <= INT32_MAX)
            {
                EXPECT_EQ(bench.Evaluate(DIV_I32, {a, b}), static_cast<uint32_t>(signedA / signedB));
                EXPECT_EQ(bench.Evaluate(REM_I32, {a, b}), static_cast<uint32_t>(signedA % signedB));
            }
        }
        EXPECT_EQ(bench.Evaluate(U32_TO_F32, {a}), Bits(static_cast<float>(a)));
        EXPECT_EQ(bench.Evaluate(I8_TO_F32, {a}), Bits(int8_t(a)));
        EXPECT_EQ(bench.Evaluate(U32_TO_I16, {a}), static_cast<uint32_t>(int16_t(a)));
        // The source is read as signed before clamping: 0xFFFF is -1 and gives 0, not 255.
        EXPECT_EQ(bench.Evaluate(I16_TO_U8, {a}, "r10:sat"), static_cast<uint32_t>(std::clamp<int>(int16_t(a), 0, 255)));
        EXPECT_EQ(bench.Evaluate(U32_TO_I32, {a}, "r10:sat"), std::min(a, 0x7FFFFFFFu));
        EXPECT_EQ(bench.Evaluate(COUNT_LEADING_ZEROS, {a}), static_cast<uint32_t>(std::countl_zero(a)));
    }
}

TEST(AluFolding, SpecialValues)
{
    constexpr uint32_t nan = 0x7FFFFFFF, infinity = 0x7F800000, denormal = 1, minusZero = 0x80000000;
    CFoldBench bench;
    // An empty expected result means that the instruction must not become a constant.
    const auto check = [&](IR_OPCODE opcode, std::initializer_list<uint32_t> values, std::optional<uint32_t> result,
                           const char* destination = "r10") {
        EXPECT_EQ(bench.Evaluate(opcode, values, destination), result)
            << static_cast<uint32_t>(opcode) << " of " << *values.begin();
    };
    // Signed division by zero has fixed answers here: 7 / 0 gives the largest integer, and the
    // remainder of -7 the smallest.
    check(DIV_I32, {7, 0}, 0x7FFFFFFF);
    check(REM_I32, {-7u, 0}, 0x80000000);
    check(DIV_I32, {0x80000000, -1u}, {});
    check(F32_TO_I32, {Bits(-2.9f)}, -2u);
    check(F32_TO_I32, {Bits(3e9f)}, 0x7FFFFFFF);
    check(F32_TO_I32, {nan}, 0);
    check(F32_TO_U32, {Bits(3e9f)}, 3000000000);
    check(F32_TO_U32, {Bits(70000.0f)}, 0xFFFF, "r10:16");
    // Without saturation the 16-bit result wraps, 40000 - 65536 = -25536; with it, in the next
    // line, the result stops at 32767.
    check(F32_TO_I16, {Bits(40000.0f)}, 40000u - 65536);
    check(F32_TO_I16, {Bits(40000.0f)}, 0x7FFF, "r10:sat");
    check(F32_TO_U8, {Bits(-1.0f)}, 0, "r10:sat");
    // Left unfolded even for 1, which a float holds exactly.
    check(I32_TO_F32_RTZ, {1}, {});
    check(F32_TO_F16_RTZ, {Bits(-1.5f)}, 0xBE00);
    check(F16_TO_F32, {0x0001}, Bits(0x1p-24f));
    // Counted from the top bit: 0x100 is bit 8, and 31 - 8 = 23. For -1 as a signed number, no bit
    // differs from the sign, which gives -1.
    check(FIRST_BIT_HIGH_U32, {0x100}, 23);
    check(FIRST_BIT_HIGH_I32, {-1u}, -1u);
    check(FIRST_BIT_LOW, {0}, -1u);
    // The sources are width, offset, value and base. Width 8 keeps 0xAB of 0x1AB, offset 4 moves
    // it to 0xAB0, and it replaces bits 4 to 11 of 0xFFFF000F.
    check(BITFIELD_INSERT, {8, 4, 0x1AB, 0xFFFF000F}, 0xFFFF0ABF);
    check(FRACT_F32, {Bits(-0.25f)}, Bits(0.75f));
    check(TRUNC_F32, {Bits(-0.5f)}, minusZero);
    check(LOG2_F32, {Bits(8.0f)}, Bits(3.0f));
    check(SQRT_F32, {0}, {});
    check(RSQ_F32, {Bits(-1.0f)}, {});
    check(COS_F32, {infinity}, nan);
    check(POW_F32, {Bits(2.0f), Bits(-3.0f)}, Bits(0.125f));
    check(ADD_F32, {Bits(1.5f), Bits(2.0f)}, Bits(1.0f), "r10:sat");
    check(MAD_F32, {Bits(3.0f), Bits(-2.0f), Bits(0.5f)}, Bits(-5.5f));
    check(MIN_F32, {nan, Bits(2.0f)}, Bits(2.0f));
    // The denormal is flushed to zero first, so the product is -2 * 0 = -0. By the same rule the
    // next line is infinity times zero, a NaN.
    check(MUL_F32, {Bits(-2.0f), denormal}, minusZero);
    check(MUL_F32, {infinity, denormal}, nan);
    // A constant has no slope, so even infinity gives 0, although subtracting it from itself would
    // give a NaN.
    check(DERIV_X_COARSE, {infinity}, 0);
    // Has to stay near the end, because the setting remains in the bench and would change the
    // flushed results above.
    bench.folding.denormals.keepsSingle = true;
    check(MUL_F32, {infinity, denormal}, infinity);
}

struct SRewrite
{
    IR_OPCODE opcode;
    // Registers other than 2 are unknown to the folder.
    const char* operands; ///< register 2 holds `known`
    uint32_t known;
    // The listing after folding, or "removed" if the instruction is gone.
    const char* code;
};

// Each rewrite gets its own bench, so neither the constant nor a changed instruction reaches the
// next case. `isRelaxed` turns on all three relaxations, and `isPrecise` pins the instruction,
// which holds it to exact results.
void CheckRewrites(RENDER_CORE_FAMILY family, bool isRelaxed, bool isPrecise, std::initializer_list<SRewrite> rewrites)
{
    for (const SRewrite& rewrite : rewrites)
    {
        CFoldBench bench(family);
        bench.folding.relaxation = {isRelaxed, isRelaxed, isRelaxed};
        bench.Know({rewrite.known});
        CIRAluInstruction& instruction = bench.Add(rewrite.opcode, rewrite.operands);
        instruction.SetFlag(INSTRUCTION_FLAG::PINNED, isPrecise);
        EXPECT_EQ(bench.Simplify(instruction), Listing({rewrite.code}))
            << static_cast<uint32_t>(rewrite.opcode) << ": " << rewrite.operands;
    }
}

// clang-format off
TEST(AluFolding, ExactRewrites)
{
    // Without relaxation, r4 * 0 and r4 - r4 stay for floats, as a NaN or infinity wouldn't give
    // 0, while the integer difference folds. An unsigned 0 / r4 stays because a zero divisor must
    // give all ones. Dividing by 8 becomes a shift by 3, and 0x4000 a shift by 14. As a signed
    // 16-bit factor 0x8000 is negative and no such shift; 0x18000 has the same low half, so both
    // remain multiplications by a register.
    CheckRewrites(RENDER_CORE_FAMILY::LOOM_C, false, false, {
        {MUL_F32, "r10 = -r2 r4", Bits(3.0f), "mul (8) r10:f r4:f -3:f"},
        {MUL_F32, "r10 = r2 r4", Bits(-1.0f), "mov (8) r10:f -r4:f"},
        {MUL_F32, "r10:sat = r4 r2", Bits(1.0f), "mov.sat (8) r10:f r4:f"},
        {MUL_F32, "r10 = r4 r2", 0, "mul (8) r10:f r4:f 0:f"},
        {POW_F32, "r10 = r2 r4", Bits(2.0f), "math.pow (8) r10:f r2:f r4:f"},
        {ADD_F32, "r10 = r4 -r4", 0, "add (8) r10:f r4:f -r4:f"},
        {ADD_I32, "r10 = r4 -r4", 0, "mov (8) r10:ud 0x0:ud"},
        {ADD_U32, "r10 = r4 -r2", 5, "add (8) r10:ud r4:ud -r2:ud"},
        {XOR, "r10 = r4.1 r4.2", 0, "xor (8) r10:ud r4.1<0>:ud r4.2<0>:ud"},
        {MOV, "r10:raw32 = -r2", Bits(1.0f), "mov (8) r10:ud 0xbf800000:ud"},
        {AND, "r10 = r4 r2", 0xFFFFFFFF, "removed"},
        {MIN_U8, "r10 = r2 r4", 0xFF, "removed"},
        {OR, "r10 = r2 r4", 0xFFFFFFFF, "mov (8) r10:ud 0xffffffff:ud"},
        {SHL, "r10 = r2 r4", 1, "shl (8) r10:ud r2:ud r4:ud"},
        {SELECT, "r10 = r2 r4 f1", 9, "(-f0.1) sel (8) r10:ud r4:ud 0x9:ud"},
        {ADD_ADDRESS_I32, "r10 = r2 r4", 16, "add (8) r10:d r2:d r4:d"},
        {ROUND_EVEN_F32, "r10 = r2", Bits(2.5f), "round (8) r10:f 2.5:f"},
        {DIV_U32, "r10 = r4 r2", 8, "shr (8) r10:ud r4:ud 0x3:ud"},
        {DIV_U32, "r10 = r2 r4", 0, "math.quotient (8) r10:ud r2:ud r4:ud"},
        // The IL leaves a signed divide by zero open, so a zero dividend gives 0 whatever the divisor.
        {DIV_I32, "r10 = r2 r4", 0, "mov (8) r10:ud 0x0:ud"},
        {DIV_I32, "r10 = r4 r2", -1u, "mov (8) r10:d -r4:d"},
        {MUL_WIDE_I32, "none r10 = r4 r2", -1u, "mov (8) r10:d -r4:d"},
        {MAD_F32, "r10 = r2 r4 r6", Bits(-1.0f), "add (8) r10:f -r4:f r6:f"},
        {MAD_F32, "r10 = r4 r2 r2", Bits(1.0f), "add (8) r10:f r4:f 1:f"},
        {MAD_F32, "r10 = r4 r6 r2", 0, "mad (8) r10:f r2:f r4:f r6:f"},
        {MAD_I32, "r10 r12 = r2 r2 r6", 3, "add (8) r10:d r6:d 9:d"},
        {MAD_I32_BY_I16, "r10 = r2 r4 #0", 0x7FFF, "mul (8) r10:d r4:d 32767:w"},
        {MAD_I32_BY_I16, "r10 = r2 r4 #0", 0x8000, "mul (8) r10:d r2:d r4<16;8,2>:w"},
        {MAD_I32_BY_I16, "r10 = r4 r2 #0", 0x4000, "shl (8) r10:d r4:d 14:d"},
        {MAD_I32_BY_I16, "r10 = r4 r2 #0", 0x18000, "mul (8) r10:d r4:d r2<16;8,2>:w"},
        {MAD_U32, "r10 r12 = r4 r2 #0", 16, "shl (8) r10:ud r4:ud 0x4:ud"},
    });
}

TEST(AluFolding, RelaxedRewritesSparePreciseOperations)
{
    // Multiplying by zero now gives zero whatever r4 holds, so a whole product can drop out of a
    // MAD. Division by 4 becomes multiplication by 0.25, and two known factors are multiplied
    // first: 3 * 3 = 9.
    CheckRewrites(RENDER_CORE_FAMILY::LOOM_C, true, false, {
        {ADD_F32, "r10 = r2 r4", Bits(-0.0f), "removed"},
        {ADD_F32, "r10 = r4 -r4", 0, "mov (8) r10:ud 0x0:ud"},
        {MUL_F32, "r10 = r4 r2", 0, "mov (8) r10:ud 0x0:ud"},
        {DIV_F32, "r10 = r4 r2", Bits(4.0f), "mul (8) r10:f r4:f 0.25:f"},
        {MAD_F32, "r10 = r4 r2 -r6", 0, "mov (8) r10:f -r6:f"},
        {MAD_F32, "r10 = r4 r6 r2", 0, "mul (8) r10:f r4:f r6:f"},
        {MAD_F32, "r10 = r2 r2 r6", Bits(3.0f), "add (8) r10:f r6:f 9:f"},
    });
    // The same relaxations are on, but pinned instructions keep their arithmetic. Adding +0 isn't
    // an identity, since it turns -0 into +0, and the derivative of infinity is computed instead
    // of becoming 0.
    CheckRewrites(RENDER_CORE_FAMILY::LOOM_C, true, true, {
        {ADD_F32, "r10 = r2 r4", 0, "add (8) r10:f r4:f 0:f"},
        {MAD_F32, "r10 = r4 r2 r6", 0, "mad (8) r10:f r6:f r4:f r2:f"},
        {DERIV_X_COARSE, "r10 = r2", 0x7F800000, "add (8) r10:f r2.1<4;4,0>:f -r2<4;4,0>:f"},
    });
}
// clang-format on

TEST(AluFolding, ASignedDivideIsNoShiftAndTakesImmediatesFromLoomC)
{
    // A shift rounds down and a divide toward zero: -7 / 4 is -1, while -7 >> 2 is -2. So the
    // power of two doesn't make this a shift.
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CFoldBench bench(family);
        bench.Know({4});
        CIRAluInstruction& divide = bench.Add(DIV_I32, "r10 = r4 r2");
        EXPECT_FALSE(bench.Fold(divide));
        EXPECT_EQ(divide.Source(1).IsImmediate(), family >= RENDER_CORE_FAMILY::LOOM_C);
        // Once the immediate has taken the place of r2, its use must be gone from the chains as
        // well, or r2 would still seem to be read.
        EXPECT_EQ(bench.chains->CountUses(2), divide.Source(1).IsImmediate() ? 0u : 1u);
    }
}

TEST(AluFolding, ABitFieldInsertTakesOnlyAKnownOffsetAsAnImmediate)
{
    CFoldBench bench;
    bench.Know({4});
    // Source 1 is the offset and source 0 the width. r2 holds 4 in both instructions, so the
    // position alone decides whether it becomes an immediate.
    CIRAluInstruction& offsetKnown = bench.Add(BITFIELD_INSERT, "r10 = r5 r2 r6 r7");
    EXPECT_FALSE(bench.Fold(offsetKnown));
    EXPECT_TRUE(offsetKnown.Source(1).IsImmediate() && offsetKnown.Source(1).Immediate() == 4);
    EXPECT_TRUE(offsetKnown.Source(0).IsRegister(5));
    CIRAluInstruction& widthKnown = bench.Add(BITFIELD_INSERT, "r11 = r2 r5 r6 r7");
    EXPECT_FALSE(bench.Fold(widthKnown));
    EXPECT_TRUE(widthKnown.Source(0).IsRegister(2));
    // The remaining use is the width of the second insert; that of the first went when its offset
    // became an immediate.
    EXPECT_EQ(bench.chains->CountUses(2), 1u);
}

TEST(AluFolding, ACopyIsPropagatedOrBroadcast)
{
    CFoldBench bench;
    CIRAluInstruction& copy = bench.Add(ADD_I32, "r10 = r4 #0");
    // Added before the copy is folded, so that there is a reader to redirect from r10 to r4. The
    // chains must record the new use of r4 too.
    CIRAluInstruction& reader = bench.Add(NOT, "r11 = r10");
    EXPECT_EQ(bench.Simplify(copy), "removed\n");
    EXPECT_TRUE(reader.Source(0).IsRegister(4) && bench.chains->HasUse(4, reader));

    // The source is the single element r4.2, not a whole register, so the copy turns into a
    // broadcast that keeps the element number.
    const CIRInstructionRef broadcast = bench.Fold(bench.Add(ADD_ADDRESS_I32, "r12 = r4.2 #0"));
    ASSERT_TRUE(broadcast);
    EXPECT_EQ(broadcast->Opcode(), BROADCAST_ALT);
    EXPECT_EQ(broadcast->Source(0).Element(), 2u);
}

TEST(AluFolding, APredicatedResultKeepsItsOldValueAndStaysUnknown)
{
    CFoldBench bench;
    CIRAluInstruction& add = bench.Add(ADD_U32, "r10 = #2 #3 tied=r6 f1", true);
    add.SetPredicateInverted(true);
    // The old value from r6 is moved first and the constant 2 + 3 = 5 is written over it under the
    // predicate. In the other order the plain move would wipe out the constant.
    EXPECT_EQ(bench.Simplify(add), Listing({"mov (8) r10:ud r6:ud", "(-f0.1) mov (8) r10:ud 0x5:ud"}));
    // Where the predicate doesn't hold, r10 has the value of r6, so recording 5 for it would
    // mislead later folds.
    EXPECT_FALSE(bench.constants.FindRegisterConstant(g_cResult));
}

TEST(AluFolding, AFlagThatIsReadKeepsItsInstruction)
{
    CFoldBench bench;
    // Nothing reads f1, so adding 0 is a plain copy and can go.
    EXPECT_EQ(bench.Simplify(bench.Add(ADD_CARRY_OUT, "r10 f1 = r4 #0")), "removed\n");
    CIRAluInstruction& carry = bench.Add(ADD_CARRY_OUT, "r11 f0 = r4 #0");
    // This reader of f0 must be in place before the fold; it is what keeps the carry alive.
    bench.Add(ADD_CARRY_IN, "r12 = r5 r6 f0");
    EXPECT_EQ(bench.Simplify(carry),
              Listing({"addcarry (8) r11:ud r4:ud 0x0:ud {accwr}", "cmp.ne.f0.0 (8) null:ud acc0:ud 0x0:ud"}));

    CIRAluInstruction& tested = bench.Add(ADD_I32, "r13 = r4 #0");
    // Makes the flag destination that the condition writes. The add then yields a comparison as
    // well as a sum, so it stays although it adds 0.
    ASSERT_TRUE(tested.AppendExtraDestination().Succeeded());
    tested.SetCondition(IL_COMPARISON::LESS);
    EXPECT_EQ(bench.Simplify(tested), Listing({"add.lt.f0.0 (8) r13:d r4:d 0:d"}));
}

TEST(AluFolding, OpenClKeepsTheZeroAddThatFeedsAMaximum)
{
    CFoldBench bench(RENDER_CORE_FAMILY::LOOM_C, CLIENT::OPENCL);
    // Ignoring signed zeros would let the add of 0 go. The second setting holds it back because
    // its result feeds a MAX_F32.
    bench.folding.relaxation.ignoresSignedZeros = bench.folding.keepsZeroAddBeforeMinMax = true;
    CIRAluInstruction& add = bench.Add(ADD_F32, "r10 = r4 #0");
    bench.Add(MAX_F32, "r11 = r10 r5");
    EXPECT_EQ(bench.Simplify(add), Listing({"add (8) r10:f r4:f 0:f"}));
    // The first call left the add in place, so the same instruction can be folded again with the
    // one setting changed.
    bench.folding.keepsZeroAddBeforeMinMax = false;
    EXPECT_EQ(bench.Simplify(add), "removed\n");
}

} // namespace
} // namespace TARN
