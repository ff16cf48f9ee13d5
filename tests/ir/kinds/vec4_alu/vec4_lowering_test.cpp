/*
 * Compares the code that vec4 instructions lower to, line by line, with expected listings. Expect
 * creates an instruction, reads its operands from text, lowers it and checks the listing, while
 * Lower and LowerAnywhere return the text for tests that need a hand-built instruction or only
 * part of the output. A refusal appears as a status line instead of code. A bench keeps its width,
 * workarounds and block depths between calls, so within a test the order of the settings matters.
 * Operand text counts flags in one sequence, and the listing splits them in pairs: f1 prints as
 * f0.1 and f2 as f1.0.
 */
#include "tests/ir/kinds/vec4_alu/vec4_cases.h"
#include "tests/support/ir/factory_result.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

constexpr bool g_cPredicated = true;

TEST(Vec4Lowering, EveryOpcodeLowersOnEveryGenerationThatHasIt)
{
    // Each pair is an inclusive run in the order of IR_OPCODE. Opcodes that cannot be created,
    // such as VEC4_DIV_F64, must stay outside the runs, because the loop expects an instruction
    // for each number on LOOM_C and later.
    constexpr std::pair<IR_OPCODE, IR_OPCODE> runs[] = {
        {VEC4_MOV_PACKED_IMM_F32, VEC4_MIN_U32}, {VEC4_LERP_F32, VEC4_LERP_F32},      {VEC4_MOV_SCALAR_BYTE, VEC4_MAD_F64},
        {VEC4_MIN_F64, VEC4_SUB_BORROW_U32},     {VEC4_DIV_F32, VEC4_SQRT_MACRO_F64}, {VEC4_ADD_I64, VEC4_U32_TO_U64}};
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        for (const uint32_t width : {4u, 8u})
        {
            CIRBench bench(family);
            // Width 4 packs two operand registers into one hardware register, so the kernel kind
            // has to change with the width.
            bench.kernelKind = width == 4 ? BENCH_KERNEL::VEC4_HALF_REGISTERS : BENCH_KERNEL::VEC4;
            for (const auto& [first, last] : runs)
                for (auto number = static_cast<uint32_t>(first); number <= static_cast<uint32_t>(last); ++number)
                {
                    const auto opcode = static_cast<IR_OPCODE>(number);
                    // The scalar byte move is created at width 1 whatever the loop's width is.
                    const CIRInstructionRef instruction =
                        CreateAnyVec4(bench, opcode, opcode == VEC4_MOV_SCALAR_BYTE ? 1 : width);
                    // Opcodes from VEC4_DIV_MACRO_F64 on exist from LOOM_C upwards, and on older
                    // families creation must give null. The test relies on the order of both
                    // enumerations.
                    ASSERT_EQ(bool(instruction), opcode < VEC4_DIV_MACRO_F64 || family >= LOOM_C) << number;
                    if (!instruction)
                        continue;
                    const std::string code = bench.LowerAnywhere(instruction);
                    EXPECT_FALSE(code.empty()) << number;
                    // Refusals are printed as status lines, so finding the word means that the
                    // instruction was not lowered.
                    EXPECT_EQ(code.find("status"), code.npos) << number;
                    EXPECT_EQ(code.find("bits="), code.npos) << code;
                    // The clone is taken after the original was lowered, so this also fails if
                    // lowering changes the instruction in a way that alters its code.
                    EXPECT_EQ(bench.Lower(instruction->Clone()), code);
                }
        }
}

TEST(Vec4Lowering, RefusesWhatItCannotServe)
{
    SVec4Bench bench(LOOM_C);
    // These opcodes are refused at creation and give null. The cases with a status line below get
    // an instruction and are refused only when it is lowered.
    for (const IR_OPCODE opcode : {VEC4_DIV_F64, VEC4_RCP_F64, VEC4_LOAD_TEXEL, ADD_F32})
        EXPECT_FALSE(CreateAnyVec4(bench, opcode));
    EXPECT_FALSE(MADE(CreateVec4AluInstruction, bench.pool, VEC4_MOV, MakePlatform(RESERVED_13), 8));
    bench.Expect(VEC4_MOV_SCALAR_BYTE, "r10 = r2", {"status 2"});
    // The immediate is in the first source. As the last source of a two-source operation it is
    // accepted, as in the VEC4_MAX_I32 case of the next test.
    bench.Expect(VEC4_SHL, "r10 = #1 r2", {"status 2"});
    bench.Expect(VEC4_MAD_F32, "r10 = r2 #1.0 r3", {"status 2"});
    // A maximum lowers to a sel with a condition, as the next test shows. Asked for with a
    // predicate as well, it is refused.
    bench.Expect(VEC4_MAX_F32, "r10 = r2 r3", {"status 2"}, g_cPredicated);
    const auto root = MADE(CreateVec4Fp64MacroInstruction, bench.pool, VEC4_SQRT_MACRO_F64, bench.Platform(), 8);
    // The variant contradicts the square root opcode, so the lowering must give up rather than
    // emit the steps of a division.
    root->SetMacroVariant(MACRO_VARIANT::DIVIDE);
    EXPECT_EQ(bench.LowerAnywhere(root), g_cNotLowered);
    // Only the estimate could take the absolute value.
    bench.Expect(VEC4_DIV_MACRO_F64, "r10 r11 r12 r13 r14 r15 r16 f1 = |r2| r3 r4 r5", {"status 2"});
}

TEST(Vec4Lowering, SingleInstructions)
{
    // One expectation serves both generations, so these forms have to stay the same on the oldest
    // and newest families that the sweep above covers.
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_D})
    {
        SVec4Bench bench(family);
        bench.Expect(VEC4_ADD_F32, "r10.xz:sat = -r2.wzyx |r3|:rep", {"add.sat (8) r10.xz:f -r2.wzyx:f |r3<0>|:f {a16}"});
        bench.Expect(VEC4_MOV_PACKED_IMM_F32, "r10 = #0x30", {"mov (8) r10:f 0x30:vf {a16}"});
        bench.Expect(VEC4_MUL_PACKED_IMM_F32, "r10 = r2 #0x30", {"mul (8) r10:f r2:f 0x30:vf {a16}"});
        bench.Expect(VEC4_MOV, "r10:i32 = #-3", {"mov (8) r10:d -3:d {a16}"});
        bench.Expect(VEC4_F32_TO_U32, "r10 = r2", {"mov (8) r10:ud r2:f {a16}"});
        // The byte source becomes a region that starts at byte 1 and steps by 4, reading bytes 1,
        // 5, 9 and so on up to 29: one byte from each 32-bit element. The line carries no a16
        // mark, unlike its neighbours.
        bench.Expect(VEC4_U8_TO_F32, "r10 = r2:e1", {"mov (8) r10:f r2.1<32;8,4>:ub"});
        bench.Expect(VEC4_FLOOR_F32, "r10 = r2", {"floor (8) r10:f r2:f {a16}"});
        // Maximum and minimum have no mnemonic of their own here. They are a sel that keeps the
        // first source when it compares ge or lt with the second.
        bench.Expect(VEC4_MAX_I32, "r10 = r2 #7", {"sel.ge.f0.0 (8) r10:d r2:d 7:d {a16}"});
        bench.Expect(VEC4_MIN_F32, "r10 = r2 r3", {"sel.lt.f0.0 (8) r10:f r2:f r3:f {a16}"});
        bench.Expect(VEC4_SELECT, "r10:f32 = r2 #1.0 f1.zzzz", {"(+f0.1.z) sel (8) r10:f r2:f 1:f {a16}"});
        bench.Expect(VEC4_RSQ_F32, "r10 = r2", {"math.rsq (8) r10:f r2:f null:f {a16}"});
        bench.Expect(VEC4_REM_I32, "r10 = r2 r3", {"math.remainder (8) r10:d r2:d r3:d {a16}"});
        // The listing puts the third source first, then the other two in order. The lerp below
        // keeps the order of its operands.
        bench.Expect(VEC4_MAD_F32, "r10 = r2 r3.zzzz:rep -r4", {"mad (8) r10:f -r4:f r2:f r3.2<0>:f"});
        bench.Expect(VEC4_LERP_F32, "r10 = r2 r3 r4", {"lerp (8) r10:f r2:f r3:f r4:f"});
        bench.Expect(VEC4_FIRST_BIT_HIGH_I32, "r10 = r2", {"firsthigh (8) r10:d r2:d {a16}"});
        // The mask is built in the destination itself and read back by the second instruction. r10
        // is therefore written before r4 and r5 are read, and must not share a register with them.
        bench.Expect(VEC4_BITFIELD_INSERT, "r10.x = r2 #4 r4 r5",
                     {"bitmask (8) r10.x:ud r2:ud 0x4:ud {a16}", "bitmerge (8) r10.x:d r10:ud r4:ud r5:ud"});
    }
}

TEST(Vec4Lowering, OldValuesAreCopiedBeforeAPredicatedWriteAndAfterAnyOther)
{
    SVec4Bench bench(LOOM_B);
    // Without a predicate the write to x is certain, so the copy of the tied r6 can follow and
    // touches just the other three channels.
    bench.Expect(VEC4_NOT, "r10.x = r2 tied=r6.yzw", {"not (8) r10.x:ud r2:ud {a16}", "mov (8) r10.yzw:ud r6:ud {a16}"});
    // With a predicate the whole old value goes in first. Lanes whose flag is clear skip the write
    // and keep what the copy left in x; a copy placed afterwards would overwrite the new result.
    bench.Expect(VEC4_NOT, "r10.x = r2 f1.yyyy tied=r6", {"mov (8) r10:ud r6:ud {a16}", "(+f0.1.y) not (8) r10.x:ud r2:ud {a16}"},
                 g_cPredicated);
    bench.Expect(VEC4_F32_TO_F16, "r10.x = r2 tied=r6.y", {"tohalf (8) r10.x:f r2:f {a16}", "mov (8) r10.y:ud r6:ud {a16}"});
    bench.Expect(VEC4_BITFIELD_EXTRACT_I32, "r10.x = r2 r3 r4 tied=r6.y",
                 {"bitextract (8) r10.x:d r2:d r3:d r4:d", "mov (8) r10.y:ud r6:ud {a16}"});

    const auto move = MADE(CreateVec4AluInstruction, bench.pool, VEC4_MOV, bench.Platform(), 8, 1, g_cPredicated);
    // Both settings end up in the predicate prefix: inversion gives the minus sign and the
    // any-channel mode gives the .any4 suffix.
    move->SetPredicateAnyChannel();
    move->SetPredicateInverted(true);
    EXPECT_EQ(bench.Lower(move, "r10 = r2 f0"), Listing({"(-f0.0.any4) mov (8) r10:ud r2:ud {a16}"}));
}

TEST(Vec4Lowering, BitFieldStepsAndCarries)
{
    SVec4Bench bench(LOOM_A), halves(LOOM_A, 4), later(LOOM_C, 4);
    bench.Expect(VEC4_BITFIELD_MASK, "r10.xy = r2 #5:16", {"bitmask (8) r10.xy:ud r2:ud 0x5:uw {a16}"});
    bench.Expect(VEC4_BITFIELD_MERGE, "r10 = r2 r3.yyyy r4.wzyx", {"bitmerge (8) r10:d r2:ud r3.yyyy:ud r4.wzyx:ud"});
    // The carry comes from the accumulator half of the result, and crosses halves only through the scratch pair.
    bench.Expect(VEC4_SUB_BORROW_U32, "r10.x r11.y = r2 r3",
                 {"subborrow (8) r10.xy:ud r2:ud r3:ud {a16 accwr}", "mov (8) r11.y:ud acc0:ud {a16}"});
    // At width 4 r11 and r13 both lie in upper halves, r5.4 and r6.4, so the carry moves straight
    // from acc0.4 and the scratch r20 stays unused.
    halves.Expect(VEC4_ADD_CARRY_U32, "r11.x r13.y r20 = r2 r4",
                  {"addcarry (4) r5.4.xy:ud r1:ud r2:ud {a16 accwr}", "mov (4) r6.4.y:ud acc0.4:ud {a16}"});
    // LOOM_C has no scratch operand for this and reads the carry from acc0 even though the result
    // is in an upper half.
    later.Expect(VEC4_ADD_CARRY_U32, "r11.x r13.y = r2 r4",
                 {"addcarry (4) r5.4.xy:ud r1:ud r2:ud {a16 accwr}", "mov (4) r6.4.y:ud acc0:ud {a16}"});
}

TEST(Vec4Lowering, OddRegistersAreUpperHalves)
{
    SVec4Bench bench(LOOM_A, 4);
    // An operand register is halved, and an odd one lands in the upper half: r11 becomes r5.4 and
    // r5 becomes r2.4. The offset counts elements of the printed type, so r3 read as words in the
    // next case starts at r1.8.
    bench.Expect(VEC4_XOR, "r11 = r2 r5", {"xor (4) r5.4:ud r1:ud r2.4:ud {a16}"});
    bench.Expect(VEC4_I16_TO_I32, "r10 = r3", {"mov (4) r5:d r1.8<8;4,2>:w"});
    bench.Expect(VEC4_RCP_F32, "r10 = r3:rep", {"math.rcp (4) r5:f r1.4<0>:f null:f {a16}"});
    // The high part goes to the upper half r5.4, so the low part sits in acc0.4, but r12 is the
    // lower half r6. The value first moves to the upper scratch half r10.4 and crosses over from
    // there.
    bench.Expect(VEC4_MUL_WIDE_U32, "r11 r12 r20 = r2 r4",
                 {"mul (4) acc0.4:ud r1:ud r2:ud {a16}", "machigh (4) r5.4:ud r1:ud r2:ud {a16 accwr}",
                  "mov (4) r10.4:ud acc0.4:ud", "mov (4) r6:ud r10.4:ud {a16}"});
    // Here the crossing runs the other way, from a lower half to r6.4. The scratch pair r21 and
    // r22 covers r10.4 and r11, and the lower half r11 is used because it matches acc0.
    bench.Expect(VEC4_ADD_CARRY_U32, "r10.x r13.y r21 = r2.wzyx r4",
                 {"addcarry (4) r5.xy:ud r1.wzyx:ud r2:ud {a16 accwr}", "mov (4) r11.y:ud acc0:ud {a16}",
                  "mov (4) r6.4.y:ud r11:ud {a16}"});
    // At width 1 registers are not halved, so r11 and r3.5 keep their numbers.
    bench.width = 1;
    bench.Expect(VEC4_MOV_SCALAR_BYTE, "r11 = r3.5", {"mov (1) r11:ud r3.5:ub"});
}

TEST(Vec4Lowering, IntegerMultiplies)
{
    SVec4Bench old(LOOM_B);
    // Only the final add carries the predicate. The mul and machigh write nothing but the
    // accumulator, so they can run for lanes that fail it.
    old.Expect(
        VEC4_MAD_I32, "r10 = r2 r3 #5 f0",
        {"mul (8) acc0:d r2:d r3:d {a16}", "machigh (8) null:d r2:d r3:d {a16 accwr}", "(+f0.0) add (8) r10:d acc0:d 5:d {a16}"},
        g_cPredicated);

    SVec4Bench bench(LOOM_C);
    // The first step multiplies by the low 16 bits of the second source, 0x2345, and machigh then
    // takes the full 0x12345. Its destination has no mask because the channels of both results,
    // xyz and w, add up to all four, and r11.w needs its channel in the accumulator.
    bench.Expect(VEC4_MUL_WIDE_U32, "r10.xyz r11.w r12 r13 = r2 #0x12345",
                 {"mul (8) acc0:ud r2:ud 0x2345:uw {a16}", "machigh (8) r10:ud r2:ud 0x12345:ud {a16 accwr}",
                  "mov (8) r11.w:ud acc0:ud {a16}"});
    // With this workaround the negated r3 is first copied to the scratch r12. The two multiply
    // steps then read r12 without a modifier, once as words and once whole.
    bench.target.Set(WORKAROUND::COPY_MODIFIED_MULTIPLY_SOURCE);
    bench.Expect(VEC4_MAD_I32, "r10 r11 r12 = r2 -r3 r4",
                 {"mov (8) r12:d -r3:ud {a16}", "mul (8) acc0:d r2:d r12:uw {a16}", "machigh (8) null:d r2:d r12:d {a16 accwr}",
                  "add (8) r10:d acc0:d r4:d {a16}"});
    // This adds to the workaround already set. The word multiply reads the swizzled r2 from a
    // copy, while machigh can still swizzle r2 itself. The repeated z of r3 needs no copy: as
    // words it starts at element 4, is read four times with step 0, and moves on 8 words for the
    // second vertex.
    bench.target.Set(WORKAROUND::COPY_SWIZZLED_MULTIPLY_SOURCE);
    bench.Expect(VEC4_MUL_WIDE_I32, "r10.xy r11.x r12 r13 = r2.yxwz r3.zzzz",
                 {"mov (8) r12:d r2.yxwz:ud {a16}", "mul (8) acc0:d r12:d r3.4<8;4,0>:uw",
                  "machigh (8) r10.xy:d r2.yxwz:d r3.zzzz:d {a16 accwr}", "mov (8) r11.x:d acc0:d {a16}"});
}

TEST(Vec4Lowering, HalfFloats)
{
    SVec4Bench loomC(LOOM_C), loomD(LOOM_D), halves(LOOM_D, 4);
    // The channel is cleared before the half float is written, so the upper 16 bits end up zero.
    loomC.Expect(VEC4_F32_TO_F16, "r10.x = r2", {"mov (8) r10.x:f 0:f {a16}", "mov (8) r10.x:hf r2:f {a16}"});
    loomC.Expect(VEC4_F16_TO_F32, "r10 = r2", {"mov (8) r10:f r2:hf {a16}"});
    // The clearing above happens before r2 is read, so a source in the destination's register
    // would be lost. This is why the operands must be kept apart.
    EXPECT_TRUE(CreateAnyVec4(loomC, VEC4_F32_TO_F16)->NeedsSeparateOperands(loomC.Platform()));
    // The region form writes all four channels, though only x and y are wanted. The old r10 is
    // therefore saved in acc0 first, and z and w are put back at the end.
    loomD.Expect(VEC4_F16_TO_F32, "r10.xy = -r2",
                 {"mov (8) acc0:ud r10:ud {a16}", "mov (8) r10:f -r2<16;8,2>:hf", "mov (8) r10.zw:ud acc0:ud {a16}"});
    // The swizzle is resolved by a move into the destination, which is then converted in place:
    // halves go to the even words from 8 and zeros to the odd words from 9.
    halves.Expect(VEC4_F32_TO_F16, "r11 = r2.yyyy",
                  {"mov (4) r5.4:ud r1.yyyy:ud {a16}", "mov (4) r5.8<2>:hf r5.4:f", "mov (4) r5.9<2>:uw 0x0:uw"});
    SVec4Bench loomCHalves(LOOM_C, 4);
    loomCHalves.Expect(VEC4_F16_TO_F32, "r11 = r3", {"mov (4) r5.4:f r1.8:hf {a16}"});
    // Set after the plain LOOM_C cases, because it stays on for this bench and would change their
    // code. The first copy moves raw bits, so the negation waits for the step that reads r10 as a
    // float.
    loomC.target.Set(WORKAROUND::VEC4_F32_TO_F16_BY_REGION);
    loomC.Expect(VEC4_F32_TO_F16, "r10.xy = -r2",
                 {"mov (8) acc0:ud r10:ud {a16}", "mov (8) r10:ud r2:ud {a16}", "mov (8) r10<2>:hf -r10:f",
                  "mov (8) r10.1<2>:uw 0x0:uw", "mov (8) r10.zw:ud acc0:ud {a16}"});
}

TEST(Vec4Lowering, InverseTrigonometry)
{
    SVec4Bench bench(LOOM_B);
    // Up to 0.575 the approximation works on |x| directly; above that it works on sqrt((1 - |x|) /
    // 2), and the result is multiplied by -2 and added to pi/2. For |x| = 0.5, r21 is 0.5 and r22
    // is 0.25, the quotient comes to 0.0987 / 4.184 = 0.0236, and the sum is 0.5236, which is
    // pi/6. The last two lines give negative inputs a negative result. The flag is reused for that
    // test, so it must come after the last use of the range test.
    bench.Expect(VEC4_ASIN_F32, "r10 r20 f1 = -r2",
                 {"add (8) r21:f -|r2|:f 1:f {a16}",
                  "mul (8) r21:f r21:f 0.5:f {a16}",
                  "cmp.gt.f0.1 (8) null:f |r2|:f 0.575:f {a16}",
                  "(+f0.1) math.sqrt (8) r21:f r21:f null:f",
                  "(-f0.1) mov (8) r21:f |r2|:f {a16}",
                  "mul (8) r22:f r21:f r21:f {a16}",
                  "mul (8) r10:f r22:f -0.5011623:f {a16}",
                  "add (8) r24:f r22:f -5.4786544:f {a16}",
                  "add (8) r10:f r10:f 0.9152015:f {a16}",
                  "mul (8) r24:f r22:f r24:f {a16}",
                  "mul (8) r10:f r22:f r10:f {a16}",
                  "add (8) r24:f r24:f 5.4912305:f {a16}",
                  "mul (8) r10:f r21:f r10:f {a16}",
                  "math.rcp (8) r24:f r24:f null:f",
                  "mul (8) r10:f r24:f r10:f {a16}",
                  "add (8) r10:f r21:f r10:f {a16}",
                  "(+f0.1) mul (8) r10:f r10:f -2:f {a16}",
                  "(+f0.1) add (8) r10:f r10:f 1.5707964:f {a16}",
                  "cmp.ge.f0.1 (8) null:f -r2:f 0:f {a16}",
                  "(-f0.1) mov (8) r10:f -|r10|:f {a16}"});
    // Only the ending is checked. With r2 = -0.5 and r10 at 0.5236, the second line gives 1.5708 -
    // 0.5236 = 1.0472, and the last one, for negative inputs, gives 3.1416 - 1.0472 = 2.0944.
    const std::string cosine = bench.Lower(CreateAnyVec4(bench, VEC4_ACOS_F32), "r10 r20 f0 = r2");
    EXPECT_TRUE(
        cosine.ends_with(Listing({"(+f0.0) mul (8) r10:f r10:f 2:f {a16}", "(-f0.0) add (8) r10:f -r10:f 1.5707964:f {a16}",
                                  "cmp.ge.f0.0 (8) null:f r2:f 0:f {a16}", "(-f0.0) add (8) r10:f -r10:f 3.1415927:f {a16}"})));
    const std::string tangent = bench.Lower(CreateAnyVec4(bench, VEC4_ATAN_F32), "r10 r20 f0 = r2");
    // The length is fixed here because the next check looks at nothing but the last three lines.
    EXPECT_EQ(std::ranges::count(tangent, '\n'), 21);
    EXPECT_TRUE(tangent.ends_with(Listing({"(+f0.0) add (8) r10:f -r10:f 1.5707964:f {a16}",
                                           "cmp.lt.f0.0 (8) null:f r2:f 0:f {a16}", "(+f0.0) mov (8) r10:f -r10:f {a16}"})));
    // The core is unchanged by the mask and the saturation, which are added as steps at the end.
    // The saturating move writes all of r10, so the copy of the old yzw has to follow it.
    EXPECT_EQ(bench.Lower(CreateAnyVec4(bench, VEC4_ATAN_F32), "r10.x:sat r20 f0 = r2 tied=r6.yzw"),
              tangent + Listing({"mov.sat (8) r10:f r10:f {a16}", "mov (8) r10.yzw:ud r6:ud {a16}"}));
    bench.Expect(VEC4_ACOS_F32, "r10 r20 f0 = r2 f1", {"status 2"}, g_cPredicated);
}

TEST(Vec4Lowering, Doubles)
{
    SVec4Bench loomA(LOOM_A), bench(LOOM_B);
    // A double fills two 32-bit channels, so a mask of x is widened to xy.
    loomA.Expect(VEC4_ADD_F64, "r10.x = r2 -r3", {"add (8) r10.xy:df r2:df -r3:df {a16}"});
    bench.Expect(VEC4_MAD_F64, "r10.xy = r2 r3 r4", {"mad (4) r10.xy:df r4:df r2:df r3:df"});
    // The zw pair is the second double, so it takes the second channel of the condition's swizzle,
    // z, and repeats it across the pair. The comparison is with eq 0, which is why r4 comes before
    // r3 in the sel.
    bench.Expect(VEC4_SELECT_NONZERO_F64, "r10.zw f1 = r2.wzyx r3 r4",
                 {"cmp.eq.f0.1 (8) null:ud r2.zzzz:ud 0x0:ud {a16}", "(+f0.1) sel (4) r10.zw:df r4:df r3:df {a16}"});
    bench.Expect(VEC4_F64_TO_I32, "r10.y r11 = r2", {"mov (4) r11:d r2:df {a16}", "mov (8) r10.y:d r11.xxzz:d {a16}"});
    // Each integer is first spread over two channels, so zwxy becomes zzww and the 4-wide
    // conversion finds one value per double.
    bench.Expect(VEC4_U32_TO_F64, "r10 r11 = r2.zwxy", {"mov (8) r11:ud r2.zzww:ud {a16 nomask}", "mov (4) r10:df r11:ud {a16}"});
    // The conversion leaves its values in x and z of the scratch, and the second move gathers them
    // into x and y. Saturation is applied there, on the write to the real destination.
    bench.Expect(VEC4_F64_TO_F32, "r10.xy:sat r11 = r2", {"mov (4) r11:f r2:df {a16}", "mov.sat (8) r10.xy:f r11.xzzz:f {a16}"});
    const CIRInstructionRef select = CreateAnyVec4(bench, VEC4_SELECT_F64);
    select->SetPredicateInverted(true);
    EXPECT_EQ(bench.Lower(select, "r10.z = r2 r3 f1"), Listing({"(-f0.1) sel (4) r10.zw:df r2:df r3:df {a16}"}));
    // Inside control flow an operation on doubles is split into one 2-wide instruction per vertex.
    // The second works on the halves at .4 and carries the nib mark, while the repeated r3 keeps
    // its place. The setting also holds for the last case.
    bench.block->Depths().loop = 1;
    bench.Expect(VEC4_MIN_F64, "r10 = r2 r3:rep",
                 {"sel.lt.f0.0 (2) r10:df r2:df r3<0>:df {a16}", "sel.lt.f0.0 (2) r10.4:df r2.4:df r3<0>:df {a16 nib}"});
    // The test of the conditions covers both vertices at once.
    bench.Expect(VEC4_SELECT_NONZERO_F64, "r10.xy f1 = r2 r3 r4",
                 {"cmp.eq.f0.1 (8) null:ud r2.xyxy:ud 0x0:ud {a16}", "(+f0.1) sel (2) r10.xy:df r4:df r3:df {a16}",
                  "(+f0.1) sel (2) r10.4.xy:df r4.4:df r3.4:df {a16 nib}"});
}

TEST(Vec4Lowering, ReciprocalRefinementKeepsTheSourceModifiers)
{
    SVec4Bench bench(LOOM_C);
    const auto divide = MADE(CreateVec4Fp64MacroInstruction, bench.pool, VEC4_DIV_MACRO_F64, bench.Platform(), 8);
    // The variant has to be set before lowering, because the same opcode otherwise emits the
    // longer quotient sequence of the next test.
    divide->SetMacroVariant(MACRO_VARIANT::RECIPROCAL);
    // The steps use the negated divisor, so a source of -r3 appears in them as plain r3, while the
    // estimate still reads -r3. The control register is saved in r16, and two of its bits are
    // cleared for the refinement. It is restored before the last step and again in the else
    // branch, so both paths leave it as they found it.
    EXPECT_EQ(
        bench.Lower(divide, "r10 r11 r12 r13 r14 r15 r16 f1 = r2 -r3 r4 r5"),
        Listing({"mov (1) r16:ud cr0:ud {nomask switch}", "and (1) cr0:ud cr0:ud 0xffffffcf:ud {nomask switch}",
                 "math.divseed (4) r10.acc0:df r2.noacc:df -r3.noacc:df {a16 f0.1}",
                 "(-f0.1) if (8) jump=65537 update=65538 {a16}", "madrefine (4) r12.acc2:df r5.noacc:df r3.noacc:df r10.acc0:df",
                 "madrefine (4) r14.acc4:df r10.acc0:df r12.acc2:df r10.acc0:df",
                 "madrefine (4) r15.acc5:df r5.noacc:df r3.noacc:df r14.acc4:df",
                 "madrefine (4) r10.acc6:df r10.acc0:df r12.acc2:df r14.acc4:df", "mov (1) cr0:ud r16:ud {nomask switch}",
                 "madrefine (4) r10.noacc:df r14.acc4:df r10.acc6:df r15.acc5:df", "else (8) jump=65538 update=65538",
                 "mov (1) cr0:ud r16:ud {nomask switch}", "endif (8) jump=65539"}));
}

TEST(Vec4Lowering, TheQuotientRefinesTheEstimateInTenSteps)
{
    SVec4Bench bench(LOOM_C);
    const std::string restore = "mov (1) cr0:ud r16:ud {nomask switch}";
    // Lanes whose flag the estimate sets skip the if, and their estimate stays in r10 as the
    // result. The others run nine steps with the changed control register and a tenth after the
    // restore, which writes r10 without an accumulator part.
    bench.Expect(VEC4_DIV_MACRO_F64, "r10 r11 r12 r13 r14 r15 r16 f1 = r2 r3 r4 r5",
                 {"mov (1) r16:ud cr0:ud {nomask switch}", "and (1) cr0:ud cr0:ud 0xffffffcf:ud {nomask switch}",
                  "math.divseed (4) r10.acc0:df r2.noacc:df r3.noacc:df {a16 f0.1}",
                  "(-f0.1) if (8) jump=65537 update=65538 {a16}", "madrefine (4) r11.acc1:df r4.noacc:df r2.noacc:df r10.acc0:df",
                  "madrefine (4) r12.acc2:df r5.noacc:df -r3.noacc:df r10.acc0:df",
                  "madrefine (4) r13.acc3:df r2.noacc:df -r3.noacc:df r11.acc1:df",
                  "madrefine (4) r14.acc4:df r10.acc0:df r12.acc2:df r10.acc0:df",
                  "madrefine (4) r15.acc5:df r5.noacc:df -r3.noacc:df r14.acc4:df",
                  "madrefine (4) r10.acc6:df r10.acc0:df r12.acc2:df r14.acc4:df",
                  "madrefine (4) r11.acc7:df r11.acc1:df r13.acc3:df r14.acc4:df",
                  "madrefine (4) r14.acc0:df r14.acc4:df r10.acc6:df r15.acc5:df",
                  "madrefine (4) r13.acc1:df r2.noacc:df -r3.noacc:df r11.acc7:df", restore,
                  "madrefine (4) r10.noacc:df r11.acc7:df r13.acc1:df r14.acc0:df", "else (8) jump=65538 update=65538", restore,
                  "endif (8) jump=65539"});
}

TEST(Vec4Lowering, InsideControlFlowEachVertexRefinesItsOwnRoot)
{
    SVec4Bench bench(LOOM_C);
    // The depth must be set before lowering, since it is what splits the macro into one sequence
    // per vertex.
    bench.block->Depths().loop = 1;
    const CIRInstructionRef root = CreateAnyVec4(bench, VEC4_SQRT_MACRO_F64);
    root->SetBlock(&*bench.block);
    const std::string code = bench.Lower(root, "r10 r11 r12 r13 r14 r15 f1 = r2 r3 r4 r5");
    // One save; then for each vertex the clear, the estimate, if, eleven steps, two restores, else and endif.
    EXPECT_EQ(std::ranges::count(code, '\n'), 1 + 2 * 18);
    // The final step is checked for both vertices: the second uses the same registers at .4 and
    // carries the nib mark.
    for (const char* lastStep : {"madrefine (2) r10.noacc:df r10.acc6:df r12.acc1:df r11.acc5:df\n",
                                 "madrefine (2) r10.4.noacc:df r10.4.acc6:df r12.4.acc1:df r11.4.acc5:df {nib}\n"})
        EXPECT_NE(code.find(lastStep), code.npos) << code;
}

TEST(Vec4Lowering, WideIntegers)
{
    SVec4Bench bench(LOOM_C), halves(LOOM_C, 4), strided(MakePlatform(LOOM_C, PRODUCT_FAMILY::ZUL, 9));
    bench.Expect(VEC4_ADD_I64, "r10 = r2 r3", {"add (4) r10:q r2:q r3:q"});
    // A swizzle cannot be kept on the 64-bit regions, so the add is split by component. The first
    // writes x from r2.2, the z and w channels that the swizzle puts in front, and the second
    // writes y from the start of r2.
    bench.Expect(VEC4_ADD_U64, "r10 = r2.zwxy r3",
                 {"add (2) r10<2>:uq r2.2<4;2,2>:uq r3<4;2,2>:uq", "add (2) r10.2<2>:uq r2<4;2,2>:uq r3.2<4;2,2>:uq"});
    bench.Expect(VEC4_U32_TO_U64, "r10.zw r11 = r2", {"mov (2) r10.2<2>:uq r2.1<8;2,4>:ud"});
    // One move per component: the first reads elements 0 and 4 of r2, the second elements 1 and 5.
    // r10 is written before the second read, which is why the next check wants separate operands.
    bench.Expect(VEC4_U32_TO_U64, "r10 r11 = r2", {"mov (2) r10<2>:uq r2<8;2,4>:ud", "mov (2) r10.2<2>:uq r2.1<8;2,4>:ud"});
    EXPECT_TRUE(CreateAnyVec4(bench, VEC4_U32_TO_U64)->NeedsSeparateOperands(bench.Platform()));
    // Offsets count 32-bit channels even for 64-bit types. r11 is the upper half of r5, at 4, and
    // zw adds 2, which gives r5.6.
    halves.Expect(VEC4_ADD_I64, "r11.zw = r2 #1", {"add (1) r5.6:q r1.2:q 0x1:ud"});
    halves.Expect(VEC4_U32_TO_I64, "r10 r12 = r2.xzxz", {"mov (2) r5:q r1<4;2,2>:ud"});
    // This product spreads the integers into the scratch r11 first, so a single 4-wide move can
    // read them with a step of 2.
    strided.Expect(VEC4_U32_TO_I64, "r10 r11 = r2", {"mov (8) r11:ud r2.xxyy:ud {a16 nomask}", "mov (4) r10:q r11<8;4,2>:ud"});
}

TEST(Vec4Lowering, Comparisons)
{
    SVec4Bench bench(LOOM_B);
    bench.target.Set(WORKAROUND::THREAD_SWITCH_ON_COMPARE);
    bench.Expect(VEC4_CMP_PACKED_IMM_F32, "r10.x f1 = r2 #0x30", {"cmp.ne.f0.1 (8) r10.x:f r2:f 0x30:vf {a16}"});
    // The flag chooses between two constants built in the scratch r11: a double whose low 32 bits
    // are all ones, and zero. The last move takes just those low halves, x and z, so each result
    // channel is 0xffffffff or 0.
    bench.Expect(VEC4_CMP_F64, "r10.xy r11 f1 = r2 r3",
                 {"mov (8) r11.x:ud 0xffffffff:ud {a16 nomask}", "mov (8) r11.y:ud 0x7fefffff:ud {a16 nomask}",
                  "mov (8) r11.zw:ud 0x0:ud {a16 nomask}", "cmp.ne.f0.1 (4) null:df r2:df r3:df {a16 switch}",
                  "(+f0.1) sel (4) r11:df r11.xyxy:df r11.zwzw:df {a16}", "mov (8) r10.xy:ud r11.xzxz:ud {a16}"});

    const auto compare = MADE(CreateVec4SelectInstruction, bench.pool, VEC4_CMP_I32, bench.Platform(), 8);
    compare->SetCondition(IL_COMPARISON::LESS);
    // The extra operand makes room for the incoming flag, the f2 that follows the two compared
    // sources.
    compare->AppendTrailingOperand();
    // The channels that are not compared keep the incoming flag: its bits come over for the lanes that run only, since the
    // lanes that wait may keep another flag in that register. Regardless of the mask one move takes the whole flag.
    EXPECT_EQ(bench.Lower(compare, "f1.y = r2 r3 f2"),
              Listing({"mov (8) acc0:uw 0x0:ud", "(+f1.0) mov (8) acc0:uw 0x1:ud", "mov.ne.f0.1 (8) null:uw acc0:uw",
                       "cmp.lt.f0.1 (8) null.y:d r2:d r3:d {a16 switch}"}));
    compare->SetNoMask();
    EXPECT_EQ(bench.Lower(compare, "f1.y = r2 r3 f2"),
              Listing({"mov (1) f0.1:uw f1:uw {nomask}", "cmp.lt.f0.1 (8) null.y:d r2:d r3:d {a16 nomask switch}"}));

    // The comparison and the sel are now split per vertex and must stay paired, since each sel
    // reads the flag of the comparison before it. Loading the constants and the last move remain 8
    // wide.
    bench.block->Depths().conditional = 1;
    bench.Expect(VEC4_CMP_F64, "r10.xy r11 f1 = r2 r3",
                 {"mov (8) r11.x:ud 0xffffffff:ud {a16 nomask}", "mov (8) r11.y:ud 0x7fefffff:ud {a16 nomask}",
                  "mov (8) r11.zw:ud 0x0:ud {a16 nomask}", "cmp.ne.f0.1 (2) null:df r2:df r3:df {a16 switch}",
                  "(+f0.1) sel (2) r11:df r11.xyxy:df r11.zwzw:df {a16}",
                  "cmp.ne.f0.1 (2) null:df r2.4:df r3.4:df {a16 nib switch}",
                  "(+f0.1) sel (2) r11.4:df r11.4.xyxy:df r11.4.zwzw:df {a16 nib}", "mov (8) r10.xy:ud r11.xzxz:ud {a16}"});

    SVec4Bench loomA(LOOM_A);
    const auto unknown = MADE(CreateVec4SelectInstructionExt, loomA.pool, loomA.Platform(), 8);
    // The value 9 matches no condition the lowering prints, so the cmp comes out without a suffix
    // and the flag is listed at the end.
    unknown->SetCondition(static_cast<IL_COMPARISON>(9));
    EXPECT_EQ(loomA.Lower(unknown, "f1 = r2 r3"), Listing({"cmp (8) null:df r2:df r3:df {a16 f0.1}"}));

    SVec4Bench strided(MakePlatform(LOOM_C, PRODUCT_FAMILY::ZUL, 9));
    const auto wide = MADE(CreateVec4SelectInstructionExt, strided.pool, strided.Platform(), 8);
    // Without a result to write, this product still needs a register where others write null, so
    // r10 is a scratch destination, as the check below confirms.
    EXPECT_EQ(strided.Lower(wide, "r10 f0 = r2 r3"), Listing({"cmp.ne.f0.0 (4) r10:df r2:df r3:df {a16}"}));
    EXPECT_TRUE(wide->IsDedicatedDestination(0));
}

} // namespace
} // namespace TARN
