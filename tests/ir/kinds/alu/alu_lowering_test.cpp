/*
 * Checks the code that ALU instructions lower to, as text, on benches for chosen generations. Most
 * tests hand a table of rows to Check, which makes an instruction for each row, lets the bench
 * bind the operands and lower it, and compares the listing; "status 2" is the expected text where
 * lowering is refused. Workarounds live in the bench's target, so a test sets one before the rows
 * that depend on it and every later row on that bench sees it. The last tests ask for the split
 * decision directly, sweep whole ranges of opcodes, and pin down what the factory declines to
 * make.
 */
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/opcode_set.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

// Names the last field of a row, where a bare true would say little.
constexpr bool g_cPredicated = true;

/// A bench without workarounds, so that each test names those that matter.
struct CAluBench : CIRBench
{
    explicit CAluBench(RENDER_CORE_FAMILY family = LOOM_C) : CAluBench(MakePlatform(family)) {}
    // The base is built first, so this drops the workarounds that came with the platform. Use
    // CIRBench itself where they should stay, as the sweep over all shared opcodes does.
    explicit CAluBench(const PLATFORM_STR& platform) : CIRBench(platform) { target.ClearWorkarounds(); }

    // Rounds the register count up, so widths 1 and 4 still get one register and 16 gets two. The
    // instruction is not appended to a block, and the result is null if no class serves the
    // opcode.
    CRefPtr<CIRAluInstruction> Make(IR_OPCODE opcode, uint32_t width = 8, bool isPredicated = false)
    {
        return MADE(CreateAluInstruction, pool, opcode, Platform(), width, DivideRoundingUp(width, 8), isPredicated);
    }
};

struct SCase
{
    IR_OPCODE opcode;
    uint32_t width;
    const char* operands;
    // Views an array that the braces of the row create. Rows written straight into the call of
    // Check last until it returns; they must not be kept beyond that.
    std::initializer_list<std::string_view> code;
    bool isPredicated = false;
};

// Every row gets an instruction of its own, so rows do not influence each other. The bench is
// shared, and with it its workarounds and kernel width.
void Check(CAluBench& bench, std::initializer_list<SCase> cases)
{
    for (const SCase& test : cases)
    {
        EXPECT_EQ(bench.Lower(bench.Make(test.opcode, test.width, test.isPredicated), test.operands), Listing(test.code))
            << static_cast<uint32_t>(test.opcode) << ": " << test.operands;
    }
}

// clang-format off
TEST(AluLowering, MovesAndConversions)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CAluBench bench(family);
        // Plain immediates move as raw bits, 1.0 as 0x3f800000, but saturation needs the float
        // type. A byte immediate is widened to a word, so 0xfe becomes -2. An old value tied to r6
        // is moved in first, while one tied to the destination r10 needs no move. Packed words
        // fill 16 bytes per half, so the second half starts at r10.8.
        Check(bench, {
            {MOV_IMM, 16, "r10 = #7", {"mov (16) r10:ud 0x7:ud"}},
            {MOV_IMM_BITS, 8, "r10:16 = #0x1234:16", {"mov (8) r10<2>:uw 0x1234:uw"}},
            {MOV, 8, "r10:f32 = #1.0", {"mov (8) r10:ud 0x3f800000:ud"}},
            {MOV, 8, "r10:i32 = #-1", {"mov (8) r10:ud 0xffffffff:ud"}},
            {MOV, 8, "r10:f32:sat = #2.0", {"mov.sat (8) r10:f 2:f"}},
            {MOV, 8, "r10:i32:8 = #0xfe:8", {"mov (8) r10<4>:b -2:w"}},
            {MOV, 8, "r10:raw32 = -r2", {"mov (8) r10:f -r2:f"}},
            {MOV, 16, "r10:u32:16:packed = r2", {"mov (8) r10:uw r2:ud", "mov (8) r10.8:uw r3:ud {q1}"}},
            {FLOOR_F32, 16, "r10 = |r2| tied=r6 f1", {"mov (16) r10:ud r6:ud", "(+f0.1) floor (16) r10:f |r2|:f"}, g_cPredicated},
            {CEIL_F32, 8, "r10 = r2 tied=r10 f2", {"(+f1.0) ceil (8) r10:f r2:f"}, g_cPredicated},
            {ROUND_EVEN_F32, 8, "r10 = r2.5", {"round (8) r10:f r2.5<0>:f"}},
            {NOT, 8, "r10:i32 = r2", {"not (8) r10:d r2:d"}},
            {F32_TO_I32, 16, "r10 = -r2", {"mov (16) r10:d -r2:f"}},
            {U32_TO_F32, 8, "r10 = r2 tied=r6 f0", {"mov (8) r10:d r6:d", "(+f0.0) mov (8) r10:f r2:ud"}, g_cPredicated},
            {I8_TO_U16, 16, "r10:sat = r2",
             {"mov.sat (8) r10<2>:uw r2<32;8,4>:b", "mov.sat (8) r11<2>:uw r3<32;8,4>:b {q1}"}},
            {I8_TO_F32, 8, "r10 = #0xfe", {"mov (8) r10:f -2:w"}},
            {F32_TO_U16, 8, "r10:sat = r2.2", {"mov.sat (8) r10<2>:uw r2.2<0>:f"}},
            {MOV, 1, "r10:i32 = #5", {"mov (1) r10:ud 0x5:ud"}},
            {MOV, 1, "r10:i32 = -r2.3", {"mov (1) r10:d -r2.3:d"}},
            {MOV, 4, "r10 = r2", {"status 2"}},
            {MOV, 8, "r10:f64 = r2", {"status 2"}},
        });
        // Kept out of the table because the result depends on the generation: half floats move
        // from LOOM_C on, where 0.5 is 0x3800. The comparison relies on the enumerators being in
        // order of generation.
        Check(bench, {{MOV, 8, "r10:f32:16 = #0.5:16", {family >= LOOM_C ? "mov (8) r10<2>:hf 0x3800:hf" : "status 2"}}});
    }
}

TEST(AluLowering, TwoSources)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CAluBench bench(family);
        // Subtraction is an add with the second source negated; the immediate 1 becomes
        // 0xffffffff, and 5 + 0xffffffff wraps to 4. Maximum and minimum are selects by ge and lt.
        // In MAX_I16 the words lie two apart, so element 1 of r2 is word 2. The carry of
        // ADD_CARRY_OUT lands in the accumulator and is compared with 0 to reach the flag, and a
        // borrow is taken off by a second, predicated add.
        Check(bench, {
            {ADD_F32, 16, "r10:sat = -r2 |r4.3|", {"add.sat (16) r10:f -r2:f |r4.3<0>|:f"}},
            {ADD_F32, 16, "r10 = r2 #1.5 tied=r6 f1", {"mov (16) r10:ud r6:ud", "(+f0.1) add (16) r10:f r2:f 1.5:f"}, g_cPredicated},
            {ADD_I32, 1, "r10 = r2 #-3", {"add (1) r10:d r2:d -3:d"}},
            {ASR, 8, "r10 = r2 r3", {"asr (8) r10:d r2:d r3:d"}},
            {AVG_U32, 8, "r10 = r2 r3", {"avg (8) r10:ud r2:ud r3:ud"}},
            {SUB_U32, 8, "r10 = r2 -|r3|", {"add (8) r10:ud r2:ud -r3:ud"}},
            {SUB_U32, 8, "r10 = r2 #1", {"add (8) r10:ud r2:ud 0xffffffff:ud"}},
            {MUL_I8, 16, "r10 = r2 #0xfe", {"mul (8) r10<4>:b r2<32;8,4>:b -2:w", "mul (8) r11<4>:b r3<32;8,4>:b -2:w {q1}"}},
            {MAX_F32, 16, "r10:sat = r2 -r4", {"sel.ge.f0.0.sat (16) r10:f r2:f -r4:f"}},
            {MIN_U8, 8, "r10 = r2 #0xff", {"sel.lt.f0.0 (8) r10<4>:ub r2<32;8,4>:ub 0xff:uw"}},
            {MAX_I16, 16, "r10 = r2.1 r4",
             {"sel.ge.f0.0 (8) r10<2>:w r2.2<0>:w r4<16;8,2>:w", "sel.ge.f0.0 (8) r11<2>:w r2.2<0>:w r5<16;8,2>:w {q1}"}},
            {SELECT, 8, "r10:i32 = r2 #5 f3", {"(+f1.1) sel (8) r10:d r2:d 5:d"}},
            {ADD_CARRY_OUT, 8, "r10 f1 = r2 r3", {"addcarry (8) r10:ud r2:ud r3:ud {accwr}", "cmp.ne.f0.1 (8) null:ud acc0:ud 0x0:ud"}},
            {SUB_BORROW_IN, 8, "r10 = r2 r3 f1", {"add (8) r10:ud r2:ud -r3:ud", "(+f0.1) add (8) r10:ud r10:ud -1:d"}},
            {ADD_I32, 8, "r10 = #1 r2", {"status 2"}},
            {MAX_U32, 4, "r10 = r2 r3", {"status 2"}},
        });
    }
}

TEST(AluLowering, PixelOperations)
{
    CAluBench bench;
    // A coarse derivative subtracts element 0 of each group of four from element 1 for X and from
    // element 2 for Y. A modifier applies to both terms, so -|r2| gives -|b| + |a|. Merging masks
    // touches word 14 alone: the rest is copied from the fifth source unless that is the
    // destination, and a repeated mask is combined once. DOT3_F32 lowers to no code on this
    // generation.
    Check(bench, {
        {PLANE, 16, "r10 = r2:e4 r4", {"plane (16) r10:f r2.4<0>:f r4:f"}},
        {DERIV_X_COARSE, 16, "r10 = r2", {"add (16) r10:f r2.1<4;4,0>:f -r2<4;4,0>:f"}},
        {DERIV_Y_COARSE, 8, "r10 = -|r2|", {"add (8) r10:f -|r2.2<4;4,0>|:f |r2<4;4,0>|:f"}},
        {DERIV_Y_COARSE, 8, "r10 = r2.3", {"add (8) r10:f r2.3<0>:f -r2.3<0>:f"}},
        {MERGE_PIXEL_MASKS, 8, "r10 = r2 r2 r2 r2 r10", {"mov (1) r10.14:uw r2.14:uw {nomask}"}},
        {MERGE_PIXEL_MASKS, 16, "r10 = r2 r2 r3 r4 r1",
         {"mov (8) r10:ud r1:ud {nomask}", "and (1) r10.14:uw r3.14:uw r2.14:uw {nomask}",
          "and (1) r10.14:uw r4.14:uw r10.14:uw {nomask}"}},
        {DOT3_F32, 8, "", {}},
    });
}

TEST(AluLowering, ThreeSourcesRunInHalvesOnLoomAOrWithTheWorkaround)
{
    const auto checkHalves = [](CAluBench& bench) {
        // The halves run in the order that keeps sources intact. For "r5 = r2 r4 r8" the lower
        // half writes r5, which the upper half reads as the second register of r4, so the upper
        // half goes first. Where only r11.0 is shared, the lower half reads it before the upper
        // half writes it, and the usual order holds.
        Check(bench, {
            {MAD_F32, 16, "r10 = r2 -r4 r6.1",
             {"mad (8) r10:f r6.1<0>:f r2:f -r4:f", "mad (8) r11:f r6.1<0>:f r3:f -r5:f {q1}"}},
            {LERP_F32, 16, "r5 = r2 r4 r8", {"lerp (8) r6:f r3:f r5:f r9:f {q1}", "lerp (8) r5:f r2:f r4:f r8:f"}},
            // A scalar source that both halves read, in the register of the lower half's result.
            {MAD_F32, 16, "r10 = r2 r10.0 r6.0",
             {"mad (8) r11:f r6<0>:f r3:f r10<0>:f {q1}", "mad (8) r10:f r6<0>:f r2:f r10<0>:f"}},
            {MAD_F32, 16, "r10 = r2 r11.0 r6.0",
             {"mad (8) r10:f r6<0>:f r2:f r11<0>:f", "mad (8) r11:f r6<0>:f r3:f r11<0>:f {q1}"}},
            // Each half writes a register that the other still reads: a scalar in each register of the result, or the
            // second register of a source in the first and a scalar in the second.
            {MAD_F32, 16, "r10 = r2 r10.0 r11.0", {"status 2"}},
            {MAD_F32, 16, "r10 = r9 r11.0 r6", {"status 2"}},
            {LERP_F32, 16, "r10 = r11.3 r9 r4", {"status 2"}},
        });
    };
    // LoomA halves without a workaround. LoomB does so only once the workaround is set, so its
    // whole 16-lane form is checked before that.
    CAluBench loomA(LOOM_A), loomB(LOOM_B), loomC(LOOM_C);
    checkHalves(loomA);
    Check(loomB, {
        {MAD_F32, 16, "r10:sat = r2 r4 r6 tied=r8 f1", {"mov (16) r10:ud r8:ud", "(+f0.1) mad.sat (16) r10:f r6:f r2:f r4:f"}, g_cPredicated},
        {MAD_F32, 8, "r10 = r2 #1.0 r4", {"status 2"}},
    });
    loomB.target.Set(WORKAROUND::SPLIT_SIMD16_THREE_SOURCE);
    checkHalves(loomB);

    const auto select = loomC.Make(SELECT_CMP, 16);
    // The comparison is part of the instruction and not of the operand text; it appears as ".lt"
    // in the code.
    select->SetCondition(IL_COMPARISON::LESS);
    EXPECT_EQ(loomC.Lower(select, "r10 = r2 r4 r6"), Listing({"cmpsel.lt.f0.0 (16) r10:f r2:f r4:f r6:f"}));
    loomC.target.Set(WORKAROUND::NO_SELECT_BY_ZERO_COMPARE);
    // Without operand text the registers bound by the call above are kept, so the workaround is
    // the only difference between the two results.
    EXPECT_EQ(loomC.Lower(select), g_cNotLowered);

    // Where the sources' widths differ from the result's, later generations run these in halves as well.
    CAluBench mixed(LOOM_C);
    mixed.target.Set(WORKAROUND::SPLIT_SIMD16_MIXED_WIDTH);
    // The refusal is the proof of the split. r9 reaches into r10 and r11.0 lies in the upper
    // result register, so neither half can go first; a single 16-lane instruction would not have
    // that conflict.
    Check(mixed, {
        {MAD_F32, 16, "r10 = r9 r11.0 r6:16", {"status 2"}},
        {SELECT_CMP, 16, "r10 = r9 r11.0 r6:16", {"status 2"}},
    });
}
// clang-format on

TEST(AluLowering, TheScaleOfAnIndexDoublesInWideKernels)
{
    // The multiplier 4 becomes a shift by 2, and by 3 once the kernel is 16 lanes wide, which
    // makes it 8. The kernel's width decides, as the instruction has 8 lanes in both cases.
    CAluBench bench;
    Check(bench, {{SCALE_INDEX, 8, "r10 = r2 #4", {"shl (8) r10:ud r2:ud 0x2:ud"}}});
    bench.simdWidth = 16;
    Check(bench, {{SCALE_INDEX, 8, "r10 = r2 #4", {"shl (8) r10:ud r2:ud 0x3:ud"}}});
}

TEST(AluLowering, ConditionsAndTheAccumulator)
{
    CAluBench bench(LOOM_B);
    // Has an effect only on instructions that read the accumulator: the same add stays whole first
    // and is split after its first source is taken from there.
    bench.target.Set(WORKAROUND::SPLIT_SIMD16_ACCUMULATOR);
    const auto add = bench.Make(ADD_F32, 16);
    // Makes room for the flag result, so it has to come before the operand text "r10 f0" is bound.
    ASSERT_TRUE(add->AppendExtraDestination().Succeeded());
    add->SetCondition(IL_COMPARISON::GREATER);
    // Counted in groups of 8 lanes: the whole instruction prints {q2}, and its halves print {q2}
    // and {q3}.
    add->SetChannelGroup(2);
    EXPECT_EQ(bench.Lower(add, "r10 f0 = r2 r4"), Listing({"add.gt.f0.0 (16) r10:f r2:f r4:f {q2}"}));
    add->UseAccumulatorForSource(0);
    EXPECT_EQ(bench.Lower(add), Listing({"add.gt.f0.0 (8) r10:f acc0:f r4:f {q2}", "add.gt.f0.0 (8) r11:f acc1:f r5:f {q3}"}));

    // Of the second half of 32 lanes the kernel names the lower flag subregister, which its channels reach by position.
    const auto select = bench.Make(SELECT, 16);
    // Bound before the accumulator takes the place of source 0, so r2 is only a placeholder and
    // does not appear in the code.
    SetOperands(*select, "r10:f32 = r2 r4 f1");
    select->SetChannelGroup(2);
    select->SetPredicateInverted(true);
    select->UseAccumulatorForSource(0);
    EXPECT_EQ(bench.Lower(select), Listing({"(-f0.0) sel (8) r10:f acc0:f r4:f {q2}", "(-f0.0) sel (8) r11:f acc1:f r5:f {q3}"}));
}

TEST(AluLowering, RestrictedProductsPackFloatsInAlign16)
{
    CAluBench bench(MakePlatform(LOOM_C, PRODUCT_FAMILY::ZUL, 9));
    // The second row differs by a scalar source alone and stays out of align16, so the packed form
    // depends on the operands as well as on the product.
    Check(bench, {{MUL_F32, 8, "r10:16:packed = r2 r4", {"mul (8) r10:hf r2:f r4:f {a16}"}},
                  {MUL_F32, 8, "r10:16:packed = r2 r4.1", {"mul (8) r10:hf r2:f r4.1<0>:f"}}});
}

TEST(AluLowering, SplitRules)
{
    struct SSplitCase
    {
        IR_OPCODE opcode;
        const char* operands;
        // The last two run on the same generation, so where they differ the workaround is the
        // cause. MAX_F32 with a 16-bit source is such a row: whole on both plain benches, split
        // with the workaround.
        bool onLoomB, onLoomC, withMixedWidthWorkaround;
    };
    // Split means that 16 lanes are run as two times 8. The rows often change one detail of their
    // neighbour: "r2:x1" splits CEIL_F32 on LoomB where the scalar "r2.1" does not, and a 16-bit
    // source splits MAX_I32 there but not MAX_F32.
    const SSplitCase cases[] = {
        {I16_TO_U16, "r10 = r2", true, true, true},
        {F32_TO_I32, "r10:16:packed = r2", true, true, true},
        {F32_TO_I32, "r10 = r2:16", false, false, false},
        {I32_TO_F32, "r10 = r2:16", true, false, true},
        {CEIL_F32, "r10 = r2:x1", true, false, false},
        {CEIL_F32, "r10 = r2.1", false, false, false},
        {MOV, "r10:i16 = r2", true, false, false},
        {MOV, "r10:i32 = r2:16", true, false, false},
        {MOV, "r10:f32 = r2:16", true, false, true},
        {ADD_F32, "r10 = r2 r4:16", false, false, false},
        {AND, "r10 = r2 r4:byte", true, false, false},
        {AND, "r10:8 = r2:8 r4:8", true, false, false},
        {SELECT, "r10:16 = r2:16 r4:16:packed", true, false, false},
        {MAX_F32, "r10 = r2 r4:16", false, false, true},
        {MAX_I32, "r10 = r2 r4:16", true, false, false},
        {MAX_F32, "r10 = r2:x1 r4", true, false, false},
        {MIN_U8, "r10 = r2 r4", true, true, true},
        {MAD_F32, "r10 = r2 r4:16 r6", false, false, true},
        {MAD_F32, "r10:16:packed = r2:16 r4:16 r6", true, true, true},
    };
    CAluBench loomB(LOOM_B), loomC(LOOM_C), mixed(LOOM_C);
    mixed.target.Set(WORKAROUND::SPLIT_SIMD16_MIXED_WIDTH);
    for (const SSplitCase& test : cases)
    {
        SCOPED_TRACE(std::to_string(static_cast<uint32_t>(test.opcode)) + ": " + test.operands);
        const auto splits = [&](CAluBench& bench) {
            const auto instruction = bench.Make(test.opcode, 16);
            // The decision looks at types and regions, so the operands come first. Nothing is
            // lowered, which lets a row state the rule without its code.
            SetOperands(*instruction, test.operands);
            return instruction->MustSplitSimd16(bench.Platform(), bench.Workarounds());
        };
        EXPECT_EQ(splits(loomB), test.onLoomB);
        EXPECT_EQ(splits(loomC), test.onLoomC);
        EXPECT_EQ(splits(mixed), test.withMixedWidthWorkaround);
    }
}

TEST(AluLowering, EverySharedOpcodeLowersOnEveryGeneration)
{
    // Both ends of a run are included, and a single opcode is a run of one. The runs follow the
    // numbering of the enumeration, so an opcode inserted between two ends is swept along with no
    // change here.
    const SOpcodeRun runs[] = {{MOV_IMM, NOT}, {AND, MAD_U8}, {SELECT, ADD_ADDRESS_I32}, LERP_F32, PLANE};
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        // The plain bench keeps the workarounds of its platform, so the sweep also covers the
        // forms that they bring about.
        CIRBench bench(family);
        for (const SOpcodeRun& run : runs)
        {
            for (auto opcode = run.first; opcode <= run.last; opcode = IR_OPCODE(static_cast<uint32_t>(opcode) + 1))
            {
                // Its offset has to be an immediate.
                if (opcode == LANE_WINDOW)
                    continue;
                // Eight lanes, sixteen, and sixteen with a predicate. The first entry spells out
                // the pair type, from which the type of the list is deduced.
                for (const auto& [width, isPredicated] : {std::pair(8u, false), {16u, false}, {16u, true}})
                {
                    const auto original =
                        MADE(CreateAluInstruction, bench.pool, opcode, bench.Platform(), width, width / 8, isPredicated);
                    ASSERT_TRUE(original) << static_cast<uint32_t>(opcode);
                    original->AppendImplicitDestinationReads();
                    // No operand text is given, so the bench has to place the operands itself.
                    // That suits a sweep over opcodes with differing numbers of sources.
                    const std::string code = bench.LowerAnywhere(original);
                    EXPECT_TRUE(!code.empty() && code.find("status") == code.npos && code.find("bits=") == code.npos)
                        << static_cast<uint32_t>(opcode) << "\n"
                        << code;
                    // The clone is lowered with no operands named, so it has to bring along the
                    // registers and types placed in the original. Anything that Clone forgets and
                    // the code depends on shows up as a difference.
                    EXPECT_EQ(bench.Lower(original->Clone()), code);
                }
            }
        }
    }
}

TEST(AluLowering, WhatNoClassServesIsNotCreated)
{
    CAluBench bench;
    // Comparisons come from CreateCompareInstruction, so this factory returns null for them.
    // Callers have to test the result before using it.
    EXPECT_FALSE(bench.Make(CMP_F32));
    EXPECT_FALSE(bench.Make(ADD_F64));
    // An unknown generation is declined even for an opcode as common as ADD_F32, while the newest
    // one is served.
    EXPECT_FALSE(MADE(CreateAluInstruction, bench.pool, ADD_F32, MakePlatform(RESERVED_13), 8, 1));
    EXPECT_TRUE(MADE(CreateAluInstruction, bench.pool, ADD_F32, MakePlatform(NEWEST), 8, 1));
}

} // namespace
} // namespace TARN
