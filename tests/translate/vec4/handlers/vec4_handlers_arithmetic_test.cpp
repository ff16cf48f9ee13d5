// The binary, ternary, minimum and maximum, dot-product, cross-product and normalization handlers.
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

// Sources are loaded into s0 and s1 as they stand; swizzles, negation and absolute value go on the
// operation that reads them, as in s0.xxxx and -s1. The operation writes the temporary t0, which
// is copied to r3 as a whole register. A partial write therefore starts with COPY t0 = r3: for SHR
// r3.w only w is computed, and without that first copy the closing one would overwrite x, y and z
// of r3 with undefined data.
TEST(Vec4BinaryGroup, TranslatesEachOpcodeOfItsTable)
{
    const SCase cases[] = {
        {"ADD r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_ADD_F32 t0 = s0 s1\nCOPY r3 = t0\n"},
        {"MUL.sat r3, r1.x, -r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MUL_F32 t0:sat = s0.xxxx -s1\nCOPY r3 = t0\n"},
        {"ADD_I32 r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_ADD_I32 t0 = s0 s1\nCOPY r3 = t0\n"},
        // The subtraction adds the negated second source.
        {"SUB_U32 r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_ADD_I32 t0 = s0 -s1\nCOPY r3 = t0\n"},
        {"AND r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_AND t0 = s0 s1\nCOPY r3 = t0\n"},
        {"OR r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_OR t0 = s0 s1\nCOPY r3 = t0\n"},
        {"XOR r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_XOR t0 = s0 s1\nCOPY r3 = t0\n"},
        {"ASR r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_ASR t0 = s0 s1\nCOPY r3 = t0\n"},
        {"SHL r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_SHL t0 = s0 s1\nCOPY r3 = t0\n"},
        {"SHR r3.w, r1, r2.zzzw",
         "VEC4_MOV s0.w = r1\nVEC4_MOV s1.w = r2\nCOPY t0 = r3\nVEC4_SHR t0.w = s0 s1.zzzw\nCOPY r3 = t0\n"},
    };
    ExpectTranslations(LOOM_B, cases);
}

// The predicated case shows how the predicate reaches a move: p is compared with zero into f0, and
// p0.z becomes the swizzle zzzz, so one channel decides for the whole register. The shift itself
// runs unpredicated into w0. If the move is skipped, t0 still holds the old r3 that was copied in
// first, and the final copy changes nothing.
TEST(Vec4BinaryGroup, SignedShiftsAreServedForLoomA)
{
    // Only the LoomA dispatcher sends these here, so the handler is called directly.
    const SCase cases[] = {
        {"SHL_I32 r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_SHL_I32 t0 = s0 s1\nCOPY r3 = t0\n"},
        {"ASR_I32 r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_ASR_I32 t0 = s0 s1\nCOPY r3 = t0\n"},
        // Without a predicate slot the shift goes through a work register.
        {"(!p0.z) ASR_I32 r3, r1, r2",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nCOPY t0 = r3\nVEC4_CMP_I32.ne f0 = p #0\nVEC4_ASR_I32 w0 = s0 s1\n"
         "(!f0.zzzz) VEC4_MOV t0:i32 = w0\nCOPY r3 = t0\n"},
    };
    ExpectHandler(LOOM_A, &CVec4Translator::TranslateBinaryGroup, cases);
}

// A comparison writes its flags to f0, the same flag register that carries the predicate. The
// predicated cases therefore compare into t1 first, and only then load the predicate into f0 for
// the move into t0. In the other order the comparison would overwrite the flags that the move
// depends on.
TEST(Vec4BinaryGroup, ComparesIntoARegisterOrThePredicate)
{
    // The p0.yw case reads p as its own predicate and also writes it. The new value is built in t0
    // and copied to p last, so the predicate test still sees the old p, and x and z keep their old
    // values.
    const SCase cases[] = {
        {"CMP_F32.lt r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_CMP_F32.lt t0 f0 = s0 s1\nCOPY r3 = t0\n"},
        // Into the predicate, which is a register: the old value first where the write is partial or predicated.
        {"CMP_F32.ge p0, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_CMP_F32.ge t0 f0 = s0 s1\nCOPY p = t0\n"},
        {"CMP_F32.ge p0.xy, r1, r2",
         "VEC4_MOV s0.xy = r1\nVEC4_MOV s1.xy = r2\nCOPY t0 = p\nVEC4_CMP_F32.ge t0.xy f0 = s0 s1\nCOPY p = t0\n"},
        {"(!p0.z) CMP_I32.lt p0.yw, r1, r2",
         "VEC4_MOV s0.yw = r1\nVEC4_MOV s1.yw = r2\nCOPY t0 = p\nVEC4_CMP_I32.lt t1.yw f0 = s0 s1\nVEC4_CMP_I32.ne f0 = p #0\n"
         "(!f0.zzzz) VEC4_MOV t0.yw:i32 = t1\nCOPY p = t0\n"},
        // Predicated into a register: the second temporary, then a move under the predicate.
        {"(p0.x) CMP_I32.eq r3.xz, r1, r2",
         "VEC4_MOV s0.xz = r1\nVEC4_MOV s1.xz = r2\nCOPY t0 = r3\nVEC4_CMP_I32.eq t1.xz f0 = s0 s1\nVEC4_CMP_I32.ne f0 = p #0\n"
         "(f0.xxxx) VEC4_MOV t0.xz:i32 = t1\nCOPY r3 = t0\n"},
        {"CMP_U32.gt r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_CMP_U32.gt t0 f0 = s0 s1\nCOPY r3 = t0\n"},
    };
    ExpectTranslations(LOOM_B, cases);
}

TEST(Vec4BinaryGroup, AComparisonWithoutACodeKeepsNotEqual)
{
    // The IL refuses such an instruction; one is made by clearing the code.
    CVec4HandlerBench bench(LOOM_B);
    // The text carries .lt only so that it assembles. Since the expected IR has .ne, a leftover
    // .lt would make the test fail.
    bench.list = TARN::Test::Assemble("CMP_I32.lt r3, r1, r2");
    bench.list->GetAt(0)->GetHeader().comparison = IL_COMPARISON::NONE;
    ASSERT_TRUE(bench.vec4.TranslateInstruction(0, *bench.list, bench.block).Succeeded());
    EXPECT_EQ(bench.Text(), "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_CMP_I32.ne t0 f0 = s0 s1\nCOPY r3 = t0\n");
}

// Unlike the comparisons, a multiply-add takes the predicate itself, so it writes t0 directly with
// no second temporary. A destination that is also a source, as r3 is here, is loaded into s2
// before anything is written.
TEST(Vec4TernaryGroup, MultiplyAddsAndTheBlend)
{
    const SCase cases[] = {
        {"MAD r3, r1, r2, -r3",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r3\nVEC4_MAD_F32 t0 = s0 s1 -s2\nCOPY r3 = t0\n"},
        {"MAD_I32 r3.x, r1, r2, r3", "VEC4_MOV s0.x = r1\nVEC4_MOV s1.x = r2\nVEC4_MOV s2.x = r3\nCOPY t0 = r3\nVEC4_MAD_I32 "
                                     "t0.x = s0 s1 s2\nCOPY r3 = t0\n"},
        {"(p0.w) MAD_U32 r3, r1, r2, r3",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r3\nCOPY t0 = r3\nVEC4_CMP_I32.ne f0 = p #0\n"
         "(f0.wwww) VEC4_MAD_U32 t0 = s0 s1 s2\nCOPY r3 = t0\n"},
        {"LERP.sat r3, r1, r2, r3",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r3\nVEC4_LERP_F32 t0:sat = s0 s1 s2\nCOPY r3 = t0\n"},
    };
    ExpectTranslations(LOOM_B, cases);
}

// CROSS counts one because only its second step is a float multiply-add; the first is a plain
// multiply. MAD_I32 counts none, as the integer forms do not go through the maker.
TEST(Vec4TernaryGroup, FloatMultiplyAddsAreMadeByTheLevelsMaker)
{
    // A generation that replaces the maker changes how each float multiply-add is made, and nothing else.
    for (const auto& [program, count] :
         {std::pair{"MAD r3, r1, r2, r3", 1u}, {"CROSS r3, r1, r2", 1u}, {"MAD_I32 r3, r1, r2, r3", 0u}})
    {
        SCOPED_TRACE(program);
        // A fresh bench for each program keeps the counts apart.
        CVec4HandlerBench bench(LOOM_B);
        bench.Translate(program);
        EXPECT_EQ(bench.vec4.multiplyAdds, count);
    }
}

// A predicated minimum or maximum is computed into s2, the register after its two sources, and
// then moved to t0 under the predicate. Saturation stays on the operation and not on the move. The
// move is typed f32 even for MAX_I32, where the comparisons and signed shifts use i32. A partial
// write without a predicate still goes straight to t0.
TEST(Vec4MinMax, PredicatedResultsGoThroughTheSpareBankRegister)
{
    const SCase cases[] = {
        {"MAX r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MAX_F32 t0 = s0 s1\nCOPY r3 = t0\n"},
        {"MAX_I32 r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MAX_I32 t0 = s0 s1\nCOPY r3 = t0\n"},
        {"MAX_U32 r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MAX_U32 t0 = s0 s1\nCOPY r3 = t0\n"},
        {"MIN r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MIN_F32 t0 = s0 s1\nCOPY r3 = t0\n"},
        {"MIN_I32 r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MIN_I32 t0 = s0 s1\nCOPY r3 = t0\n"},
        {"MIN_U32 r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MIN_U32 t0 = s0 s1\nCOPY r3 = t0\n"},
        {"MIN r3.y, r1, |r2|",
         "VEC4_MOV s0.y = r1\nVEC4_MOV s1.y = r2\nCOPY t0 = r3\nVEC4_MIN_F32 t0.y = s0 |s1|\nCOPY r3 = t0\n"},
        {"(!p0.y) MAX_I32.sat r3.xy, r1, r2",
         "VEC4_MOV s0.xy = r1\nVEC4_MOV s1.xy = r2\nCOPY t0 = r3\nVEC4_CMP_I32.ne f0 = p #0\nVEC4_MAX_I32 s2.xy:sat = s0 s1\n"
         "(!f0.yyyy) VEC4_MOV t0.xy:f32 = s2\nCOPY r3 = t0\n"},
    };
    ExpectTranslations(LOOM_B, cases);
}

// The loads follow the channels that the dot product reads, not the write mask: DOT4 r3.x loads
// both sources whole although it writes one channel. The homogeneous form loads only xyz of its
// first source but all of the second.
TEST(Vec4DotCross, DotProductsLoadTheChannelsTheyRead)
{
    const SCase cases[] = {
        {"DOT2 r3, r1, r2", "VEC4_MOV s0.xy = r1\nVEC4_MOV s1.xy = r2\nVEC4_DOT2_F32 t0 = s0 s1\nCOPY r3 = t0\n"},
        {"DOT3.sat r3, r1, -r2", "VEC4_MOV s0.xyz = r1\nVEC4_MOV s1.xyz = r2\nVEC4_DOT3_F32 t0:sat = s0 -s1\nCOPY r3 = t0\n"},
        {"DOT4 r3.x, r1.wzyx, r2",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nCOPY t0 = r3\nVEC4_DOT4_F32 t0.x = s0.wzyx s1\nCOPY r3 = t0\n"},
        {"DOT_HOMOGENEOUS r3, r1, r2",
         "VEC4_MOV s0.xyz = r1\nVEC4_MOV s1 = r2\nVEC4_DOT_HOMOGENEOUS_F32 t0 = s0 s1\nCOPY r3 = t0\n"},
        {"(p0.x) DOT3 r3, r1, r2",
         "VEC4_MOV s0.xyz = r1\nVEC4_MOV s1.xyz = r2\nCOPY t0 = r3\nVEC4_CMP_I32.ne f0 = p #0\n(f0.xxxx) "
         "VEC4_DOT3_F32 t0 = s0 s1\nCOPY r3 = t0\n"},
    };
    ExpectTranslations(LOOM_B, cases);
}

// The third product must be zero for DOT3 to give the DOT2 result. A channel that the first two
// slots do not read is zeroed in the loaded copy, so the IL register keeps its value, and the
// third slot is pointed at it. For r2.xzzw the slots read x and z, w is zeroed, and the swizzle
// becomes xzww. The zeroing follows the load, which would otherwise overwrite it where both write
// z.
TEST(Vec4DotCross, ATwoChannelDotCanRunOverAZeroedThirdChannel)
{
    const SCase cases[] = {
        {"DOT2 r3, r1, r2", "VEC4_MOV s0.xyz = r1\nVEC4_MOV s1.xyz = r2\nVEC4_MOV s0.z = #0\nVEC4_MOV s1.z = #0\nVEC4_DOT3_F32 "
                            "t0 = s0 s1\nCOPY r3 = t0\n"},
        // x and y read z and w, so channel x is zeroed and read as the third.
        {"DOT2 r3, r1.zwzw, r2.xzzw", "VEC4_MOV s0.xyz = r1\nVEC4_MOV s1.xyz = r2\nVEC4_MOV s0.x = #0\nVEC4_MOV s1.w = #0\n"
                                      "VEC4_DOT3_F32 t0 = s0.zwxw s1.xzww\nCOPY r3 = t0\n"},
    };
    // The workaround has to be set on the bench before translating, so these cases run in their
    // own loop instead of through ExpectTranslations.
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        CVec4HandlerBench bench(LOOM_A);
        bench.workarounds.Set(WORKAROUND::DOT2_AS_DOT3);
        EXPECT_EQ(bench.Translate(test.il), test.ir);
    }
}

// The multiply gives the negated second product and the multiply-add adds the first. For r1 = (1,
// 2, 0) and r2 = (3, 4, 0), z is first -(2 * 3) = -6, then 1 * 4 - 6 = -2. Saturation is left off
// the multiply: clamping -6 to 0 there would end in 1 instead of 0.
TEST(Vec4DotCross, TheCrossProductIsAMultiplyAndAMultiplyAdd)
{
    // The source's own swizzle is applied beneath the fixed one: yzxw through yxzw gives xzyw. A
    // negated second source cancels the minus of the first product, which leaves s1.yzxw there and
    // -s1.zxyw in the second. When only w is written, the two products are still emitted with an
    // empty mask.
    const SCase cases[] = {
        // w is 1.0 when written.
        {"CROSS.sat r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MUL_F32 t0.xyz = s0.zxyw -s1.yzxw\n"
                                 "VEC4_MAD_F32 t0.xyz:sat = s0.yzxw s1.zxyw t0\nVEC4_MOV t0.w:sat = #0x3f800000\nCOPY r3 = t0\n"},
        {"CROSS r3.xy, -r1.yxzw, -r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nCOPY t0 = r3\nVEC4_MUL_F32 t0.xy = -s0.zyxw s1.yzxw\n"
                                       "VEC4_MAD_F32 t0.xy = -s0.xzyw -s1.zxyw t0\nCOPY r3 = t0\n"},
        {"(p0.x) CROSS r3.w, r1, r2",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nCOPY t0 = r3\nVEC4_CMP_I32.ne f0 = p #0\n(f0.xxxx) VEC4_MUL_F32 t0._ = s0.zxyw "
         "-s1.yzxw\n"
         "(f0.xxxx) VEC4_MAD_F32 t0._ = s0.yzxw s1.zxyw t0\n(f0.xxxx) VEC4_MOV t0.w = #0x3f800000\nCOPY r3 = t0\n"},
    };
    ExpectTranslations(LOOM_B, cases);
}

// The length ignores the source's negation, which squaring would cancel anyway; the sign returns
// in the final multiply. For NORMALIZE2 of (3, 4) the dot product is 25, its reciprocal square
// root 0.2, and x and y become 0.6 and 0.8. z and w, when written, are scaled by the same factor.
// The dot product and the reciprocal write only t1, so just the last multiply needs the predicate.
TEST(Vec4DotCross, NormalizesByTheReciprocalSquareRootOfTheUnmodifiedSource)
{
    const SCase oneRow[] = {
        // The source is loaded for the length's channels and for the written ones, through its swizzle.
        {"NORMALIZE3 r3, -r1.yxzw", "VEC4_MOV s0 = r1\nVEC4_DOT3_F32 t1 = s0.yxzw s0.yxzw\nVEC4_RSQ_F32 t1.x = t1\n"
                                    "VEC4_MUL_F32 t0 = -s0.yxzw t1.xxxx\nCOPY r3 = t0\n"},
        {"NORMALIZE2 r3, r1",
         "VEC4_MOV s0 = r1\nVEC4_DOT2_F32 t1 = s0 s0\nVEC4_RSQ_F32 t1.x = t1\nVEC4_MUL_F32 t0 = s0 t1.xxxx\nCOPY r3 = t0\n"},
        {"NORMALIZE2 r3.x, r1.zwxy",
         "VEC4_MOV s0.zw = r1\nVEC4_DOT2_F32 t1 = s0.zwxy s0.zwxy\nVEC4_RSQ_F32 t1.x = t1\nCOPY t0 = r3\n"
         "VEC4_MUL_F32 t0.x = s0.zwxy t1.xxxx\nCOPY r3 = t0\n"},
        {"(p0.x) NORMALIZE4 r3.xy, r1",
         "VEC4_MOV s0 = r1\nVEC4_DOT4_F32 t1 = s0 s0\nVEC4_RSQ_F32 t1.x = t1\nCOPY t0 = r3\nVEC4_CMP_I32.ne f0 = p #0\n"
         "(f0.xxxx) VEC4_MUL_F32 t0.xy = s0 t1.xxxx\nCOPY r3 = t0\n"},
    };
    ExpectTranslations(LOOM_B, oneRow);
    // With two rows a value the length's rows are joined for the reciprocal and split after it.
    const SCase twoRows[] = {
        {"NORMALIZE3 r3, r1",
         "VEC4_MOV s0 = r1\nVEC4_DOT3_F32 t1 = s0 s0\nUNDEF t1r1 =\nCOMBINE t1:x2 = t1 t1r1\nVEC4_RSQ_F32 t1.x:x2 = t1\n"
         "SPLIT_HALVES t1 t1r1 = t1:x2\nVEC4_MUL_F32 t0 = s0 t1.xxxx\nCOPY r3 = t0\n"},
    };
    // The last argument is the number of rows a value takes. Only the first half of the joined
    // value holds the length, as t1r1 is undefined; after the split t1.x scales the source as with
    // one row.
    ExpectTranslations(LOOM_B, twoRows, 2);
}

TEST(Vec4Arithmetic, HandlersRefuseOpcodesOutsideTheirTables)
{
    CVec4HandlerBench bench(LOOM_B);
    bench.list = TARN::Test::Assemble("NOT r3, r1");
    // This refers to an instruction inside bench.list, so the list must stay in place while the
    // handlers run.
    const CShaderInstruction& il = *bench.list->GetAt(0);
    using V = CVec4Translator;
    // The handlers are called directly, so each has to reject NOT by itself.
    for (const V::Handler handler : {&V::TranslateBinaryGroup, &V::TranslateTernaryGroup, &V::TranslateTernaryExtraGroup,
                                     &V::TranslateMinMax, &V::TranslateDotCrossGroup, &V::TranslateNormalize})
        EXPECT_EQ((bench.vec4.*handler)(il, bench.block).word, ErrorCode::ERROR_FLAG);
    // The block is shared by all the calls, so one check at the end shows that none of them
    // emitted a source load before refusing.
    EXPECT_TRUE(bench.block.IsEmpty());
}

} // namespace
} // namespace TARN
