/*
 * Feeds shader instructions as text to the unary handlers and compares the printed IR with the
 * expected lines. A bench holds the assembled list, the block that collects the IR and the
 * switches to set before translating. The usual path loads the source into s0, lets the operation
 * write t0 and copies t0 back to the register. That copy back is whole, so a masked or predicated
 * write to r3 first brings the old r3 into t0.
 */
#include "tests/translate/vec4/vec4_handler_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::CVec4HandlerBench;
using enum RENDER_CORE_FAMILY;

// Each row names the one IR line expected between the load and the copy back. Signs combine:
// NEG_I32 of r1 prints -s0, while NEG_I32 of -r1 cancels to plain s0. The four F32_TO_F16 rows
// share one text, so the rounding mode does not show here.
TEST(Vec4UnaryGroup, TranslatesEachOpcodeOfItsTable)
{
    struct SCase
    {
        const char* il;
        const char* ir;
    };
    // Saturation keeps the moves off the plain copy.
    const SCase cases[] = {
        {"MOV.sat r3, r1", "VEC4_MOV t0:f32:sat = s0"},
        {"MOV_I32.sat r3, r1", "VEC4_MOV t0:i32:sat = s0"},
        {"MOV_U32.sat r3, r1", "VEC4_MOV t0:u32:sat = s0"},
        {"MOV_F32.sat r3, r1", "VEC4_MOV t0:f32:sat = s0"},
        {"NEG_I32 r3, r1", "VEC4_MOV t0:i32 = -s0"},
        {"NEG_I32 r3, -r1", "VEC4_MOV t0:i32 = s0"},
        {"F32_TO_I32 r3, r1", "VEC4_F32_TO_I32 t0 = s0"},
        {"F32_TO_U32 r3, r1", "VEC4_F32_TO_U32 t0 = s0"},
        {"I32_TO_F32 r3, r1", "VEC4_I32_TO_F32 t0 = s0"},
        {"U32_TO_F32 r3, r1", "VEC4_U32_TO_F32 t0 = s0"},
        {"NOT r3, r1", "VEC4_NOT t0 = s0"},
        {"F32_TO_F16_RTZ r3, r1", "VEC4_F32_TO_F16 t0 = s0"},
        {"F32_TO_F16 r3, r1", "VEC4_F32_TO_F16 t0 = s0"},
        {"F32_TO_F16_RTP r3, r1", "VEC4_F32_TO_F16 t0 = s0"},
        {"F32_TO_F16_RTN r3, r1", "VEC4_F32_TO_F16 t0 = s0"},
        {"F16_TO_F32 r3, r1", "VEC4_F16_TO_F32 t0 = s0"},
        {"FIRST_BIT_HIGH_U32 r3, r1", "VEC4_FIRST_BIT_HIGH_U32 t0 = s0"},
        {"FIRST_BIT_LOW r3, r1", "VEC4_FIRST_BIT_LOW t0 = s0"},
        {"FIRST_BIT_HIGH_I32 r3, r1", "VEC4_FIRST_BIT_HIGH_I32 t0 = s0"},
        {"COUNT_BITS r3, r1", "VEC4_COUNT_BITS t0 = s0"},
        {"REVERSE_BITS r3, r1", "VEC4_REVERSE_BITS t0 = s0"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        CVec4HandlerBench bench(LOOM_A);
        bench.list = TARN::Test::Assemble(test.il);
        // The direct call bypasses the dispatcher, so the group's own handler must accept the
        // opcode.
        ASSERT_TRUE(bench.vec4.TranslateUnaryGroup(*bench.list->GetAt(0), bench.block).Succeeded());
        EXPECT_EQ(bench.Text(), "VEC4_MOV s0 = r1\n" + std::string(test.ir) + "\nCOPY r3 = t0\n");
    }
}

// A bare MOV leaves its copy untyped but becomes f32 once it needs the vector move. In the masked
// row, r3.x becomes -r1.y and r3.y becomes -r1.x, while z and w come from the old r3.
TEST(Vec4UnaryGroup, AWholeUnmodifiedMoveIsACopy)
{
    struct SCase
    {
        const char* il;
        const char* ir;
    };
    const SCase cases[] = {
        {"MOV r3, r1", "VEC4_MOV s0 = r1\nCOPY t0 = s0\nCOPY r3 = t0\n"},
        {"MOV_I32 r3, r1", "VEC4_MOV s0 = r1\nCOPY t0:i32 = s0\nCOPY r3 = t0\n"},
        {"MOV_U32 r3, r1", "VEC4_MOV s0 = r1\nCOPY t0:u32 = s0\nCOPY r3 = t0\n"},
        {"MOV_F32 r3, r1", "VEC4_MOV s0 = r1\nCOPY t0:f32 = s0\nCOPY r3 = t0\n"},
        // A mask, a swizzle or a modifier takes the vector move; a partial write keeps the other channels.
        {"MOV r3.xy, -r1.yxzw", "VEC4_MOV s0.xy = r1\nCOPY t0 = r3\nVEC4_MOV t0.xy:f32 = -s0.yxzw\nCOPY r3 = t0\n"},
        {"MOV r3, |r1|", "VEC4_MOV s0 = r1\nVEC4_MOV t0:f32 = |s0|\nCOPY r3 = t0\n"},
        {"MOV r3, r1.wzyx", "VEC4_MOV s0 = r1\nVEC4_MOV t0:f32 = s0.wzyx\nCOPY r3 = t0\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        CVec4HandlerBench bench(LOOM_B);
        EXPECT_EQ(bench.Translate(test.il), test.ir);
    }
}

// The predicate becomes a flag by comparison with zero. The minus of -p0.y turns into the ! on the
// move and .y into .yyyy, so one channel decides for both x and z. Where p0.y is set, x and z keep
// the old values copied into t0, as y and w do everywhere.
TEST(Vec4UnaryGroup, APredicatedMoveCarriesFlagZeroWithThePredicateSwizzle)
{
    CVec4HandlerBench bench(LOOM_B);
    EXPECT_EQ(bench.Translate("(-p0.y) MOV r3.xz, r1"), "VEC4_MOV s0.xz = r1\n"
                                                        "COPY t0 = r3\n"
                                                        "VEC4_CMP_I32.ne f0 = p #0\n"
                                                        "(!f0.yyyy) VEC4_MOV t0.xz:f32 = s0\n"
                                                        "COPY r3 = t0\n");
}

TEST(Vec4UnaryGroup, AnOperationWithoutAPredicateSlotComputesAsideAndMovesUnderThePredicate)
{
    // On LoomA the bit scans have no predicate slot: the scan writes a work register, a predicated move the result.
    CVec4HandlerBench bench(LOOM_A);
    bench.list = TARN::Test::Assemble("(p0.x) FIRST_BIT_LOW r3.y, r1");
    ASSERT_TRUE(bench.vec4.TranslateUnaryGroup(*bench.list->GetAt(0), bench.block).Succeeded());
    EXPECT_EQ(bench.Text(), "VEC4_MOV s0.y = r1\n"
                            "COPY t0 = r3\n"
                            "VEC4_CMP_I32.ne f0 = p #0\n"
                            "VEC4_FIRST_BIT_LOW w0.y = s0\n"
                            "(f0.xxxx) VEC4_MOV t0.y:i32 = w0\n"
                            "COPY r3 = t0\n");
}

// The counter needs no source load, and the expected text has neither a flag compare nor a
// predicate on the read. Old r3 is still copied first, because z and w are not written.
TEST(Vec4UnaryGroup, TheCycleCounterIsReadThroughTheSwizzleAlone)
{
    CVec4HandlerBench bench(LOOM_B);
    EXPECT_EQ(bench.Translate("(p0.x) MOV r3.xy, cycle_counter.yxxx"), "COPY t0 = r3\n"
                                                                       "READ_TIMESTAMP t0.xy =\n"
                                                                       "COPY r3 = t0\n");
}

// With two rows, t0 and t0r1 are joined into t0:x2 for one fraction and split again before the
// fix-ups. The select keeps its first operand where the flag is set: a result of 0x3f800000 fails
// the ne test and is replaced by 0x3f7fffff, the next lower bit pattern, while 0x3e800000 passes
// and stays. The absolute-value move is emitted for each row.
TEST(Vec4UnaryGroup, FractionOfTwoRowsJoinsSplitsAndAppliesTheWorkarounds)
{
    CVec4HandlerBench bench(LOOM_B, 2);
    // Setting both workarounds here keeps the expected text independent of the bench's defaults;
    // the next test asserts those defaults instead.
    bench.workarounds.Set(WORKAROUND::FRACTION_RESULT_ONE_FIXUP);
    bench.workarounds.Set(WORKAROUND::FRACTION_ABSOLUTE_FIXUP);
    bench.list = TARN::Test::Assemble("FRACT r3.xy, r1");
    ASSERT_TRUE(bench.vec4.TranslateInstruction(0, *bench.list, bench.block).Succeeded());
    EXPECT_EQ(bench.Text(), "VEC4_MOV s0.xy = r1\n"
                            "COPY t0 = r3\n"
                            "COMBINE t0:x2 = t0 t0r1\n"
                            "VEC4_FRACT_F32 t0.xy:x2 = s0\n"
                            "SPLIT_HALVES t0 t0r1 = t0:x2\n"
                            "VEC4_CMP_U32.ne f0 = t0 #0x3f800000\n"
                            "(f0) VEC4_SELECT t0.xy:u32 = t0 #0x3f7fffff\n"
                            "VEC4_MOV t0.xy:x2:f32 = |t0|:x2\n"
                            "VEC4_MOV t0r1.xy:x2:f32 = |t0r1|:x2\n"
                            "COPY r3 = t0\n");
}

TEST(Vec4UnaryGroup, APredicatedFractionIsFixedAsideAndMovedUnderThePredicate)
{
    // Both fix-ups are LoomA's and LoomB's. Their comparison takes flag register 1, so that the predicate in flag register 0
    // holds for the final move, and they change the work register only: a channel that the predicate keeps keeps its value,
    // even 1.0 or a negative one.
    CVec4HandlerBench bench(LOOM_A);
    // Checked first, so that a missing default is reported as such and not as a puzzling
    // difference in the text below.
    ASSERT_TRUE(bench.workarounds.Has(WORKAROUND::FRACTION_RESULT_ONE_FIXUP));
    ASSERT_TRUE(bench.workarounds.Has(WORKAROUND::FRACTION_ABSOLUTE_FIXUP));
    EXPECT_EQ(bench.Translate("(!p0.x) FRACT r3.xy, r1"), "VEC4_MOV s0.xy = r1\n"
                                                          "COPY t0 = r3\n"
                                                          "VEC4_CMP_I32.ne f0 = p #0\n"
                                                          "VEC4_FRACT_F32 w0.xy = s0\n"
                                                          "VEC4_CMP_U32.ne f1 = w0 #0x3f800000\n"
                                                          "(f1) VEC4_SELECT w0.xy:u32 = w0 #0x3f7fffff\n"
                                                          "VEC4_MOV w0.xy:f32 = |w0|\n"
                                                          "(!f0.xxxx) VEC4_MOV t0.xy:f32 = w0\n"
                                                          "COPY r3 = t0\n");
    // Unpredicated, the fix-ups work in place.
    CVec4HandlerBench plain(LOOM_A);
    // With no predicate, flag register 0 is free for the comparison, and the whole write needs
    // neither the work register nor the old r3.
    EXPECT_EQ(plain.Translate("FRACT r3, r1"),
              "VEC4_MOV s0 = r1\nVEC4_FRACT_F32 t0 = s0\nVEC4_CMP_U32.ne f0 = t0 #0x3f800000\n"
              "(f0) VEC4_SELECT t0:u32 = t0 #0x3f7fffff\nVEC4_MOV t0:f32 = |t0|\nCOPY r3 = t0\n");
}

// Saturation and source modifiers sit on the rounding itself, with no extra move. A single source
// channel is spread over all four, so .x prints as .xxxx.
TEST(Vec4UnaryGroup, RoundingsFollowTheSkeleton)
{
    struct SCase
    {
        const char* il;
        const char* ir;
    };
    const SCase cases[] = {
        {"ROUND_EVEN r3, r1", "VEC4_ROUND_EVEN_F32 t0 = s0"},
        {"FLOOR r3, r1", "VEC4_FLOOR_F32 t0 = s0"},
        {"CEIL r3, r1", "VEC4_CEIL_F32 t0 = s0"},
        {"TRUNC.sat r3, -r1.x", "VEC4_TRUNC_F32 t0:sat = -s0.xxxx"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        CVec4HandlerBench bench(LOOM_B);
        EXPECT_EQ(bench.Translate(test.il), "VEC4_MOV s0 = r1\n" + std::string(test.ir) + "\nCOPY r3 = t0\n");
    }
}

TEST(Vec4UnaryGroup, OpcodeFlagsReachTheOperationButNotTheCopy)
{
    CVec4HandlerBench bench(LOOM_B);
    // Each of the two instructions emits three: load, operation, copy back. Index 1 is therefore
    // the NOT, and index 4 is the copy that the plain MOV turns into; its opcode is checked too,
    // so that a shifted index cannot pass unnoticed.
    bench.Translate("NOT.precise.pp r3, r1; MOV.precise r4, r1");
    const CIRInstruction& operation = bench.At(1);
    EXPECT_TRUE(operation.HasFlag(INSTRUCTION_FLAG::PARTIAL_PRECISION));
    EXPECT_TRUE(operation.HasFlag(INSTRUCTION_FLAG::SIDE_EFFECTS));
    EXPECT_TRUE(operation.HasFlag(INSTRUCTION_FLAG::PINNED));
    const CIRInstruction& copy = bench.At(4);
    EXPECT_EQ(copy.Opcode(), IR_OPCODE::COPY);
    EXPECT_FALSE(copy.HasFlag(INSTRUCTION_FLAG::PINNED));
}

TEST(Vec4UnaryGroup, ARelativeDestinationIsLoadedAndStoredByItsElement)
{
    CVec4HandlerBench bench(LOOM_B);
    // The 10 given here and the constant part of the index meet in the last operand of the store:
    // 10 + 1 = 0xb. The variable part, r4.y, is loaded only after the operation and goes through
    // the shift.
    bench.map.SetArrayMemorySlot(2, 10);
    // An element of an array in memory that declares no channels needs no old value; the store scales the index. The
    // store's payload keeps the register that its kind lays out, which prints as the first register of the map.
    EXPECT_EQ(bench.Translate("NOT r2[r4.y + 1].xy, r1"), "VEC4_MOV s0.xy = r1\n"
                                                          "UNDEF t0 =\n"
                                                          "VEC4_NOT t0.xy = s0\n"
                                                          "COPY q0 = r4\n"
                                                          "VEC4_SHL s0 = q0.yyyy #0\n"
                                                          "STORE_STATELESS_DUAL_INDEXED t0:x6 = h:x2 s0 t0 #0xb\n");
}

// ADD belongs to neither unary group. Both calls share one block, so the final check covers both:
// a refusal must come before the first load is emitted.
TEST(Vec4UnaryGroup, RefusesOtherOpcodesWithoutEmitting)
{
    CVec4HandlerBench bench(LOOM_B);
    bench.list = TARN::Test::Assemble("ADD r3, r1, r2");
    EXPECT_EQ(bench.vec4.TranslateUnaryGroup(*bench.list->GetAt(0), bench.block).word, ErrorCode::ERROR_FLAG);
    EXPECT_EQ(bench.vec4.TranslateUnaryExtraGroup(*bench.list->GetAt(0), bench.block).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(bench.block.IsEmpty());
}

TEST(Vec4UnaryGroup, AFailingLoadEndsTheHandler)
{
    CVec4HandlerBench bench(LOOM_B);
    // Must be set before translating. NOT r3.x would also need the old r3, so the empty block
    // shows that the handler returns at the failed source load and does not go on to that copy.
    bench.vec4.failsLoads = true;
    EXPECT_EQ(bench.Status("NOT r3.x, r1"), ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(bench.block.IsEmpty());
}

} // namespace
} // namespace TARN
