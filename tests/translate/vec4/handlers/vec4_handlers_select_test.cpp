// The compare-and-select, channel-gather, conversion, two-result and math handlers.
#include "tests/translate/vec4/vec4_handler_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::CVec4HandlerBench;
using enum RENDER_CORE_FAMILY;

using TARN::Test::ExpectHandler;
using TARN::Test::ExpectTranslations;
using SCase = TARN::Test::SHandlerCase;

TEST(Vec4CompareSelect, ChoosesByAComparisonOfTheFirstTwoSources)
{
    const SCase cases[] = {
        {"SELECT_CMP_F32.lt r3, r1, r2, r4, r5", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r4\nVEC4_MOV s3 = r5\n"
                                                 "VEC4_CMP_F32.lt f0 = s0 s1\n(f0) VEC4_SELECT t0:f32 = s2 s3\nCOPY r3 = t0\n"},
        {"SELECT_CMP_I32.ne.sat r3, r1.x, r2, -r4, r5",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r4\nVEC4_MOV s3 = r5\n"
         "VEC4_CMP_I32.ne f0 = s0.xxxx s1\n(f0) VEC4_SELECT t0:f32:sat = -s2 s3\nCOPY r3 = t0\n"},
        // Under a predicate the choice goes to the second temporary; the predicate replaces the comparison's flag.
        {"(p0.z) SELECT_CMP_U32.ge r3.x, r1, r2, r4, r5",
         "VEC4_MOV s0.x = r1\nVEC4_MOV s1.x = r2\nVEC4_MOV s2.x = r4\nVEC4_MOV s3.x = r5\nCOPY t0 = r3\n"
         "VEC4_CMP_U32.ge f0 = s0 s1\n(f0) VEC4_SELECT t1.x:f32 = s2 s3\nVEC4_CMP_I32.ne f0 = p #0\n"
         "(f0.zzzz) VEC4_MOV t0.x:f32 = t1\nCOPY r3 = t0\n"},
    };
    ExpectTranslations(LOOM_B, cases);
}

TEST(Vec4CompareSelect, ChoosesByAZeroTest)
{
    const SCase cases[] = {
        {"SELECT.nz r3, r1, r2, r4",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r4\nVEC4_CMP_I32.ne f0 = s0 #0\n(f0) VEC4_SELECT t0:f32 = s1 s2\n"
         "COPY r3 = t0\n"},
        {"SELECT.z r3, r1, r2, r4",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r4\nVEC4_CMP_I32.ne f0 = s0 #0\n(!f0) VEC4_SELECT t0:f32 = s1 s2\n"
         "COPY r3 = t0\n"},
        {"(!p0.x) SELECT.z r3, r1, r2, r4",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r4\nCOPY t0 = r3\nVEC4_CMP_I32.ne f0 = s0 #0\n"
         "(!f0) VEC4_SELECT t1:f32 = s1 s2\nVEC4_CMP_I32.ne f0 = p #0\n(!f0.xxxx) VEC4_MOV t0:f32 = t1\nCOPY r3 = t0\n"},
    };
    ExpectTranslations(LOOM_B, cases);

    CVec4HandlerBench bench(LOOM_B);
    bench.list = TARN::Test::Assemble("SELECT.z r3, r1, r2, r4");
    bench.list->GetAt(0)->GetHeader().zeroTest = IL_ZERO_TEST::NONE;
    EXPECT_EQ(bench.vec4.TranslateInstruction(0, *bench.list, bench.block).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(bench.block.IsEmpty());
}

TEST(Vec4CompareSelect, ClampsByTwoChoices)
{
    const SCase cases[] = {
        {"CLAMP r3, r1, r2, r4",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r4\nVEC4_CMP_F32.ge f1 = s0 s1\n(f1) VEC4_SELECT t0:f32 = s0 s1\n"
         "VEC4_CMP_F32.lt f1 = t0 s2\n(f1) VEC4_SELECT t0:f32 = t0 s2\nCOPY r3 = t0\n"},
        // Under a predicate the clamp works in source register 1 and moves with the type of the clamp.
        {"(p0.y) CLAMP_I32 r3.xy, r1, r2, r4",
         "VEC4_MOV s0.xy = r1\nVEC4_MOV s1.xy = r2\nVEC4_MOV s2.xy = r4\nCOPY t0 = r3\nVEC4_CMP_I32.ne f0 = p #0\n"
         "VEC4_CMP_I32.ge f1 = s0 s1\n(f1) VEC4_SELECT s1.xy:i32 = s0 s1\nVEC4_CMP_I32.lt f1 = s1 s2\n"
         "(f1) VEC4_SELECT s1.xy:i32 = s1 s2\n(f0.yyyy) VEC4_MOV t0.xy:i32 = s1\nCOPY r3 = t0\n"},
        {"(p0.x) CLAMP_U32 r3, r1, r2, r4",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r4\nCOPY t0 = r3\nVEC4_CMP_I32.ne f0 = p #0\n"
         "VEC4_CMP_U32.ge f1 = s0 s1\n(f1) VEC4_SELECT s1:u32 = s0 s1\nVEC4_CMP_U32.lt f1 = s1 s2\n"
         "(f1) VEC4_SELECT s1:u32 = s1 s2\n(f0.xxxx) VEC4_MOV t0:u32 = s1\nCOPY r3 = t0\n"},
    };
    ExpectTranslations(LOOM_B, cases);
}

// Without a shader the program flushes denormals: the sides begin at the least normal magnitude.
TEST(Vec4CompareSelect, SignStartsAtZeroAndMovesOneOrMinusOneWhereTheSourceIsNot)
{
    const SCase cases[] = {
        {"SIGN r3, -r1",
         "VEC4_MOV s0 = r1\nVEC4_MOV t0:f32 = #0\nVEC4_CMP_F32.ge f1 = -s0 #0x800000\n(f1) VEC4_MOV t0:f32 = #0x3f800000\n"
         "VEC4_CMP_F32.le f1 = -s0 #0x80800000\n(f1) VEC4_MOV t0:f32 = #0xbf800000\nCOPY r3 = t0\n"},
        {"(p0.x) SIGN r3.z, r1", "VEC4_MOV s0.z = r1\nCOPY t0 = r3\nVEC4_CMP_I32.ne f0 = p #0\nVEC4_MOV s1.z:f32 = #0\n"
                                 "VEC4_CMP_F32.ge f1 = s0 #0x800000\n(f1) VEC4_MOV s1.z:f32 = #0x3f800000\n"
                                 "VEC4_CMP_F32.le f1 = s0 #0x80800000\n(f1) VEC4_MOV s1.z:f32 = #0xbf800000\n"
                                 "(f0.xxxx) VEC4_MOV t0.z:f32 = s1\nCOPY r3 = t0\n"},
    };
    ExpectTranslations(LOOM_B, cases);
}

TEST(Vec4GatherAndConvert, GathersOneChannelFromEachSourceItWrites)
{
    const SCase cases[] = {
        {"BUILD_VECTOR r3.xz, r1.y, r2, -r4, r5", "VEC4_MOV s0 = r1\nVEC4_MOV s2 = r4\nCOPY t0 = r3\nVEC4_MOV t0.x:f32 = "
                                                  "s0.yyyy\nVEC4_MOV t0.z:f32 = -s2\nCOPY r3 = t0\n"},
        {"(p0.x) BUILD_VECTOR.sat r3, r1, r2, r4, r5",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r4\nVEC4_MOV s3 = r5\nCOPY t0 = r3\nVEC4_CMP_I32.ne f0 = p #0\n"
         "(f0.xxxx) VEC4_MOV t0.x:f32:sat = s0\n(f0.xxxx) VEC4_MOV t0.y:f32:sat = s1\n(f0.xxxx) VEC4_MOV t0.z:f32:sat = s2\n"
         "(f0.xxxx) VEC4_MOV t0.w:f32:sat = s3\nCOPY r3 = t0\n"},
    };
    ExpectTranslations(LOOM_B, cases);
}

TEST(Vec4GatherAndConvert, ReinterpretsWholeRegistersAndMovesForTheRest)
{
    const SCase cases[] = {
        {"BITCAST_I32 r3, r1", "VEC4_MOV s0 = r1\nBITCAST t0:i32 = s0\nCOPY r3 = t0\n"},
        {"BITCAST_U32 r3, r1", "VEC4_MOV s0 = r1\nBITCAST t0:u32 = s0\nCOPY r3 = t0\n"},
        {"BITCAST_F32 r3, r1.wzyx", "VEC4_MOV s0 = r1\nBITCAST s1:f32 = s0\nVEC4_MOV t0:f32 = s1.wzyx\nCOPY r3 = t0\n"},
        {"BITCAST_I32 r3.y, r1", "VEC4_MOV s0.y = r1\nCOPY t0 = r3\nBITCAST s1:i32 = s0\nVEC4_MOV t0.y:i32 = s1\nCOPY r3 = t0\n"},
        // The predicate holds, where the IL's own reading would drop it.
        {"(!p0.w) BITCAST_F32 r3, r1",
         "VEC4_MOV s0 = r1\nCOPY t0 = r3\nVEC4_CMP_I32.ne f0 = p #0\nBITCAST s1:f32 = s0\n(!f0.wwww) "
         "VEC4_MOV t0:f32 = s1\nCOPY r3 = t0\n"},
    };
    ExpectTranslations(LOOM_B, cases);
}

TEST(Vec4GatherAndConvert, TakeEveryRowOfAValue)
{
    const SCase cases[] = {
        {"BUILD_VECTOR r3.x, r1.y, r2, r4, r5",
         "VEC4_MOV s0 = r1\nCOPY t0 = r3\nVEC4_MOV t0.x:x2:f32 = s0.yyyy:x2\nCOPY r3 = t0\n"},
        {"BITCAST_U32 r3, r1", "VEC4_MOV s0 = r1\nBITCAST t0:x2:u32 = s0:x2\nCOPY r3 = t0\n"},
        {"BITCAST_U32 r3, r1.yyyy",
         "VEC4_MOV s0 = r1\nBITCAST s1:x2:u32 = s0:x2\nVEC4_MOV t0:x2:u32 = s1.yyyy:x2\nCOPY r3 = t0\n"},
    };
    ExpectTranslations(LOOM_B, cases, 2);
}

TEST(Vec4GatherAndConvert, CountsLeadingAndTrailingZeros)
{
    const SCase cases[] = {
        {"COUNT_LEADING_ZEROS r3, r1.y", "VEC4_MOV s0 = r1\nVEC4_COUNT_LEADING_ZEROS t0 = s0.yyyy\nCOPY r3 = t0\n"},
        // The swizzle is applied once, by the reversal; the count reads its result as it stands.
        {"COUNT_TRAILING_ZEROS r3.xy, r1.yx",
         "VEC4_MOV s0.xy = r1\nCOPY t0 = r3\nVEC4_REVERSE_BITS s0.xy = s0.yxxx\nVEC4_COUNT_LEADING_ZEROS t0.xy = s0\n"
         "COPY r3 = t0\n"},
    };
    ExpectTranslations(LOOM_B, cases);
}

TEST(Vec4TwoResults, WideMultipliesWriteWholeHighHalvesBeforeLoomD)
{
    const char* const il = "MUL_WIDE_I32 r3.x, r4.y, r1, r2";
    const SCase loomA[] = {
        {il, "VEC4_MOV s0.xy = r1\nVEC4_MOV s1.xy = r2\nCOPY t0 = r3\nCOPY t1 = r4\nVEC4_MUL_WIDE_I32 t0 t1.y %1:x2 = s0 s1\n"
             "COPY r4 = t1\nVEC4_MOV r3.x:f32 = t0\n"},
    };
    ExpectTranslations(LOOM_A, loomA);
    const SCase loomD[] = {
        {il, "VEC4_MOV s0.xy = r1\nVEC4_MOV s1.xy = r2\nCOPY t0 = r3\nCOPY t1 = r4\nVEC4_MUL_WIDE_I32 t0.x t1.y %1 %2 = s0 s1\n"
             "VEC4_MOV r4.y:f32 = t1\nVEC4_MOV r3.x:f32 = t0\n"},
    };
    ExpectTranslations(LOOM_D, loomD);
}

TEST(Vec4TwoResults, OneRegisterForBothResultsIsLoadedAndStoredOnce)
{
    // On LoomD the halves of one register keep their channels, and the store writes both. The second result is computed
    // apart and moved in: each partial result keeps the old value in its other channels, which would undo the first.
    const SCase cases[] = {
        {"MUL_WIDE_U32 r3.x, r3.y, r1, r2",
         "VEC4_MOV s0.xy = r1\nVEC4_MOV s1.xy = r2\nCOPY t0 = r3\nVEC4_MUL_WIDE_U32 t0.x t1.y %1 %2 = s0 s1\n"
         "VEC4_MOV t0.y:u32 = t1\nVEC4_MOV r3.xy:f32 = t0\n"},
    };
    ExpectTranslations(LOOM_D, cases);
}

TEST(Vec4TwoResults, CarriesAndBorrowsFallBackToAnAddWithoutTheirSecondResult)
{
    const SCase cases[] = {
        {"ADD_CARRY_U32 r3, r4, r1, r2",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_ADD_CARRY_U32 t0 t1 %1:x2 = s0 s1\nCOPY r4 = t1\nCOPY r3 = t0\n"},
        {"ADD_CARRY_U32 r3, r4._, r1, r2",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nCOPY t0 = r3\nCOPY t1 = r4\nVEC4_ADD_I32 t0 = s0 s1\nCOPY r4 = t1\nCOPY r3 = t0\n"},
        // A borrow without its second result is the difference.
        {"SUB_BORROW_U32 r3, r4._, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nCOPY t0 = r3\nCOPY t1 = r4\nVEC4_ADD_I32 t0 = "
                                            "s0 -s1\nCOPY r4 = t1\nCOPY r3 = t0\n"},
        // Without a predicate slot on LoomA both results go through work registers.
        {"(p0.x) SUB_BORROW_U32 r3, r4, r1, r2",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nCOPY t0 = r3\nCOPY t1 = r4\nVEC4_CMP_I32.ne f0 = p #0\n"
         "VEC4_SUB_BORROW_U32 w0 w1 %1:x2 = s0 s1\n(f0.xxxx) VEC4_MOV t0:i32 = w0\n(f0.xxxx) VEC4_MOV t1:i32 = w1\n"
         "COPY r4 = t1\nCOPY r3 = t0\n"},
    };
    ExpectHandler(LOOM_A, &CVec4Translator::TranslateTwoResultGroup, cases);
}

TEST(Vec4Math, HandsEachOpcodeToItsHandler)
{
    const SCase cases[] = {
        {"COS r3, r1", "TranslateUnaryMath"},
        {"EXP2 r3, r1", "TranslateUnaryMath"},
        {"EXP_E r3, r1", "TranslateUnaryMath"},
        {"LOG2 r3, r1", "TranslateUnaryMath"},
        {"LOG_E r3, r1", "TranslateUnaryMath"},
        {"RCP r3, r1", "TranslateUnaryMath"},
        {"RSQ r3, r1", "TranslateUnaryMath"},
        {"SIN r3, r1", "TranslateUnaryMath"},
        {"SQRT r3, r1", "TranslateUnaryMath"},
        {"SINCOS r3, r4, r1", "TranslatePeriodicPair"},
        {"COS_SIN r3, r1", "TranslatePeriodicVector"},
        {"DIV r3, r1, r2", "TranslateBinaryMath"},
        {"POW r3, r1, r2", "TranslateBinaryMath"},
        {"DIVREM_I32 r3, r4, r1, r2", "TranslateDualResultMath"},
        {"DIVREM_U32 r3, r4, r1, r2", "TranslateDualResultMath"},
        {"TAN r3, r1", "TranslatePeriodicQuotient"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        CVec4HandlerBench bench(LOOM_B);
        EXPECT_EQ(bench.Translate(test.il), "");
        EXPECT_EQ(bench.vec4.log, std::vector<std::string>{test.ir});
    }
}

TEST(Vec4Math, InverseTrigonometryReadsItsSourceInPlaceAndSwizzlesAfter)
{
    const SCase oneRow[] = {
        {"ACOS r3, r1", "VEC4_MOV s0 = r1\nVEC4_ACOS_F32 t0 q0:x8 f1 = s0\nCOPY r3 = t0\n"},
        {"ASIN r3, r1.xxxx",
         "VEC4_MOV s0 = r1\nCOPY t0 = r3\nVEC4_MOV s0:f32 = s0\nVEC4_ASIN_F32 s1 q0:x8 f1 = s0\nVEC4_MOV t0:f32 = s1.xxxx\n"
         "COPY r3 = t0\n"},
        {"(p0.y) ATAN.sat r3.x, -r1", "VEC4_MOV s0.x = r1\nCOPY t0 = r3\nVEC4_MOV s0:f32 = -s0\nVEC4_ATAN_F32 s1:sat q0:x7 f1 = "
                                      "s0\nVEC4_CMP_I32.ne f0 = p #0\n"
                                      "(f0.yyyy) VEC4_MOV t0.x:f32 = s1\nCOPY r3 = t0\n"},
    };
    ExpectTranslations(LOOM_B, oneRow);
    const SCase twoRows[] = {
        {"ACOS r3, r1", "VEC4_MOV s0 = r1\nUNDEF s0r1 =\nCOMBINE s0:x2 = s0 s0r1\nVEC4_ACOS_F32 t0 q0:x8 f1 = s0\n"
                        "SPLIT_HALVES s0 s0r1 = s0:x2\nCOPY r3 = t0\n"},
    };
    ExpectTranslations(LOOM_B, twoRows, 2);
}

} // namespace
} // namespace TARN
