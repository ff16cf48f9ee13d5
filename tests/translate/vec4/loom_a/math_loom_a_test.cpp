/*
 * Checks the LoomA vec4 math handlers by comparing the printed instructions with exact text. Most
 * tests go through ExpectCases, which assembles an IL line, calls one handler through a member
 * pointer and prints the block; tests that need a compiler option, a workaround or a specially
 * parsed operand drive the bench themselves. The expected texts share one order: load the sources,
 * load a destination that is only partly written or is predicated, set up the flag and the
 * modifiers, compute, then store. Client and hardware family matter as well, since they decide on
 * argument reduction and result clamping.
 */
#include "tests/support/failed_check.h"
#include "tests/translate/vec4/loom_a/loom_a_bench.h"

namespace TARN
{
namespace
{

using Bench = TARN::Test::CLoomABench<TARN::Test::CStandInOperandsLoomA>;
using Handler = ErrorCode (CVec4TranslatorLoomA::*)(const CShaderInstruction&, CIRInstructionList&);
using enum RENDER_CORE_FAMILY;

// Both pointers are borrowed. Several cases pass c_str() of a temporary string, which lives until
// the end of the full expression that calls ExpectCases, so the cases must be used up within that
// call and not stored.
struct SCase
{
    const char* il;
    const char* ir;
};

/// Each case through `handler` on a fresh bench of `family` and `client`.
void ExpectCases(Handler handler, std::initializer_list<SCase> cases, RENDER_CORE_FAMILY family = LOOM_A,
                 CLIENT client = CLIENT::D3D10)
{
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        // The printer writes out the whole block, so instructions of an earlier case would show up
        // in the next one if the bench were shared.
        Bench bench(family, 1, client);
        ASSERT_SUCCEEDS((bench.vec4.*handler)(bench.Instruction(test.il), bench.block));
        EXPECT_EQ(bench.Text(), test.ir);
    }
}

// The reduction of OpenGL's periodic arguments: x - 100 pi * trunc(x / (100 pi)).
constexpr const char* g_cReduction = "VEC4_MOV w0.0:f32 = #0x439d1463\n"
                                     "VEC4_MUL_F32 w1.0 = s0 #0x3b509b89\n"
                                     "VEC4_TRUNC_F32 w1.0 = w1.0\n"
                                     "VEC4_MAD_F32 s0 = w0.0 -w1.0 s0\n";

// A full, unpredicated write needs no load of the destination. EXP_E r3.x does: the final move
// stores all four channels of d0, so y, z and w must first be copied from r3 or they would be
// lost.
TEST(Vec4LoomAUnaryMath, EachOpcodeBecomesItsMathOperation)
{
    ExpectCases(
        &CVec4TranslatorLoomA::TranslateUnaryMath,
        {
            {"COS r3, r1", "VEC4_MOV s0 = r1\nVEC4_COS_F32 d0 = s0\nVEC4_MOV r3 = d0\n"},
            {"EXP2 r3, r1", "VEC4_MOV s0 = r1\nVEC4_EXP2_F32 d0 = s0\nVEC4_MOV r3 = d0\n"},
            {"LOG2 r3, r1", "VEC4_MOV s0 = r1\nVEC4_LOG2_F32 d0 = s0\nVEC4_MOV r3 = d0\n"},
            {"RCP r3, r1", "VEC4_MOV s0 = r1\nVEC4_RCP_F32 d0 = s0\nVEC4_MOV r3 = d0\n"},
            {"RSQ r3, r1", "VEC4_MOV s0 = r1\nVEC4_RSQ_F32 d0 = s0\nVEC4_MOV r3 = d0\n"},
            {"SIN r3, r1", "VEC4_MOV s0 = r1\nVEC4_SIN_F32 d0 = s0\nVEC4_MOV r3 = d0\n"},
            {"SQRT.sat r3, r1.wzyx", "VEC4_MOV s0 = r1\nVEC4_SQRT_F32 d0:sat = s0.wzyx\nVEC4_MOV r3 = d0\n"},
            // The math unit takes no modifiers: a move applies them once, and the swizzle stays on the operation.
            {"EXP2 r3, -r1.yxzw", "VEC4_MOV s0 = r1\nVEC4_MOV s0:f32 = -s0\nVEC4_EXP2_F32 d0 = s0.yxzw\nVEC4_MOV r3 = d0\n"},
            {"RCP r3, -|r1|", "VEC4_MOV s0 = r1\nVEC4_MOV s0:f32 = -|s0|\nVEC4_RCP_F32 d0 = s0\nVEC4_MOV r3 = d0\n"},
            // The natural forms scale by log2(e) before and by ln(2) after, which then takes the saturation.
            {"EXP_E r3.x, r1", "VEC4_MOV s0.x = r1\nCOPY d0 = r3\nVEC4_MUL_F32 s0 = s0 #0x3fb8aa3b\nVEC4_EXP2_F32 d0.x = s0\n"
                               "VEC4_MOV r3 = d0\n"},
            {"LOG_E.sat r3, r1",
             "VEC4_MOV s0 = r1\nVEC4_LOG2_F32 d0 = s0\nVEC4_MUL_F32 d0:sat = d0 #0x3f317218\nVEC4_MOV r3 = d0\n"},
        });
}

// The predicate register is first compared with zero into f0, and an inverted predicate is
// inverted where f0 is read, not in the comparison. Although all channels are written, d0 is
// loaded from r3, because channels the predicate turns off must keep their old value through the
// final store.
TEST(Vec4LoomAUnaryMath, APredicatedOperationReadsFlagZeroThroughThePredicate)
{
    ExpectCases(
        &CVec4TranslatorLoomA::TranslateUnaryMath,
        {
            {"(-p0.y) RSQ r3, r1",
             "VEC4_MOV s0 = r1\nCOPY d0 = r3\nVEC4_CMP_I32.ne f0 = p #0\n(!f0.yyyy) VEC4_RSQ_F32 d0 = s0\nVEC4_MOV r3 = d0\n"},
            // The scale of the natural logarithm is under the predicate as well.
            {"(p0) LOG_E r3, r1", "VEC4_MOV s0 = r1\nCOPY d0 = r3\nVEC4_CMP_I32.ne f0 = p #0\n(f0) VEC4_LOG2_F32 d0 = s0\n"
                                  "(f0) VEC4_MUL_F32 d0 = d0 #0x3f317218\nVEC4_MOV r3 = d0\n"},
        });
}

TEST(Vec4LoomAUnaryMath, OpenGLReducesPeriodicArgumentsAndLoomCClampsTheResult)
{
    // The reduction brings the argument near zero before the sine. For x = 700, 700 / 314.159 is
    // about 2.228, truncated to 2, and 700 - 2 * 314.159 leaves about 71.68. Truncation goes
    // toward zero, so -700 gives about -71.68 and the sign is kept.
    const std::string plain = std::string("VEC4_MOV s0 = r1\n") + g_cReduction + "VEC4_SIN_F32 d0 = s0\n";
    ExpectCases(&CVec4TranslatorLoomA::TranslateUnaryMath, {{"SIN r3, r1", (plain + "VEC4_MOV r3 = d0\n").c_str()}}, LOOM_A,
                CLIENT::OPENGL);
    // The clamp is a maximum with -1.0 followed by a minimum with 1.0. It works in w0.1 because
    // the reduction has already used w0.0 for its constant; the SINCOS case further down, which
    // has no reduction, clamps through w0.0.
    ExpectCases(
        &CVec4TranslatorLoomA::TranslateUnaryMath,
        {{"SIN r3, r1",
          (plain + "VEC4_MAX_F32 w0.1 = d0 #0xbf800000\nVEC4_MIN_F32 d0 = w0.1 #0x3f800000\nVEC4_MOV r3 = d0\n").c_str()}},
        LOOM_C, CLIENT::OPENGL);
    // Under a predicate the clamp takes its minimum in the work register, which has no predicate, and a predicated move
    // writes it.
    ExpectCases(
        &CVec4TranslatorLoomA::TranslateUnaryMath,
        {{"(p0) COS r3.xy, r1", (std::string("VEC4_MOV s0.xy = r1\nCOPY d0 = r3\n") + g_cReduction +
                                 "VEC4_CMP_I32.ne f0 = p #0\n(f0) VEC4_COS_F32 d0.xy = s0\nVEC4_MAX_F32 w0.1 = d0 #0xbf800000\n"
                                 "VEC4_MIN_F32 w0.1 = w0.1 #0x3f800000\n(f0) VEC4_MOV d0.xy:f32 = w0.1\nVEC4_MOV r3 = d0\n")
                                    .c_str()}},
        LOOM_C, CLIENT::OPENGL);
    // Other clients and the other functions take neither.
    ExpectCases(&CVec4TranslatorLoomA::TranslateUnaryMath,
                {{"SIN r3, r1", "VEC4_MOV s0 = r1\nVEC4_SIN_F32 d0 = s0\nVEC4_MOV r3 = d0\n"}}, LOOM_C);
    // Family and client here are the pair that gives SIN both the reduction and the clamp, so only
    // the opcode keeps them away from SQRT.
    ExpectCases(&CVec4TranslatorLoomA::TranslateUnaryMath,
                {{"SQRT r3, r1", "VEC4_MOV s0 = r1\nVEC4_SQRT_F32 d0 = s0\nVEC4_MOV r3 = d0\n"}}, LOOM_C, CLIENT::OPENGL);
}

TEST(Vec4LoomAMath, EachHandlerRefusesTheOpcodesOfOthers)
{
    const Handler handlers[] = {&CVec4TranslatorLoomA::TranslateUnaryMath,      &CVec4TranslatorLoomA::TranslatePeriodicPair,
                                &CVec4TranslatorLoomA::TranslatePeriodicVector, &CVec4TranslatorLoomA::TranslateBinaryMath,
                                &CVec4TranslatorLoomA::TranslateDualResultMath, &CVec4TranslatorLoomA::TranslatePeriodicQuotient};
    // ADD belongs to none of these handlers. Each must fail before it loads an operand, which the
    // empty block shows, so a wrongly dispatched instruction leaves nothing behind.
    for (const Handler handler : handlers)
    {
        Bench bench(LOOM_A);
        EXPECT_EQ((bench.vec4.*handler)(bench.Instruction("ADD r3, r1, r2"), bench.block).word, ErrorCode::ERROR_FLAG);
        EXPECT_TRUE(bench.block.IsEmpty());
    }
}

// Sine goes to the first destination and cosine to the second, with saturation taken from each
// destination on its own. For r3.x and r3.y the source is loaded with the union of the masks, xy,
// and a negated angle is moved once for both operations. In the clamped case the sine is finished
// before the cosine starts, so w0.0 can serve both.
TEST(Vec4LoomAPeriodicForms, SineAndCosineIntoTwoDestinations)
{
    ExpectCases(&CVec4TranslatorLoomA::TranslatePeriodicPair,
                {
                    {"SINCOS r3, r4, r1",
                     "VEC4_MOV s0 = r1\nVEC4_SIN_F32 d0 = s0\nVEC4_COS_F32 d1 = s0\nVEC4_MOV r3 = d0\nVEC4_MOV r4 = d1\n"},
                    // One register takes both results in its own channels and is loaded and stored once.
                    {"SINCOS r3.x, r3.y, -r1.zzzz",
                     "VEC4_MOV s0.xy = r1\nCOPY d0 = r3\nVEC4_MOV s0:f32 = -s0\nVEC4_SIN_F32 d0.x = s0.zzzz\n"
                     "VEC4_COS_F32 d0.y = s0.zzzz\nVEC4_MOV r3 = d0\n"},
                    {"(p0.x) SINCOS r3, r4:sat, r1",
                     "VEC4_MOV s0 = r1\nCOPY d0 = r3\nCOPY d1 = r4\nVEC4_CMP_I32.ne f0 = p #0\n(f0.xxxx) VEC4_SIN_F32 d0 = s0\n"
                     "(f0.xxxx) VEC4_COS_F32 d1:sat = s0\nVEC4_MOV r3 = d0\nVEC4_MOV r4 = d1\n"},
                });
    // OpenGL clamps each result on LoomC, and reduces nothing here.
    ExpectCases(
        &CVec4TranslatorLoomA::TranslatePeriodicPair,
        {{"SINCOS r3, r4, r1", "VEC4_MOV s0 = r1\nVEC4_SIN_F32 d0 = s0\nVEC4_MAX_F32 w0.0 = d0 #0xbf800000\n"
                               "VEC4_MIN_F32 d0 = w0.0 #0x3f800000\nVEC4_COS_F32 d1 = s0\nVEC4_MAX_F32 w0.0 = d1 #0xbf800000\n"
                               "VEC4_MIN_F32 d1 = w0.0 #0x3f800000\nVEC4_MOV r3 = d0\nVEC4_MOV r4 = d1\n"}},
        LOOM_C, CLIENT::OPENGL);
}

// The order of the writes matters. The cosine is written with the whole destination mask, so with
// r3.xw it also lands in w, and the constant move must follow to put 1.0 there. In the same way
// the sine is computed in s1, which a one-source opcode leaves free, and moved over y afterwards.
// A result whose channel is not in the mask is not computed at all.
TEST(Vec4LoomAPeriodicForms, CosineAndSineInOneVectorWithConstantsInZW)
{
    // (0, 0, 0, 1) as four vector-float bytes, channel x lowest: 1.0 is 0x30.
    ExpectCases(
        &CVec4TranslatorLoomA::TranslatePeriodicVector,
        {
            // Both of the one angle at x: the sine reads the channel that the swizzle names at x.
            {"COS_SIN r3, r1", "VEC4_MOV s0 = r1\nVEC4_COS_F32 d0 = s0\nVEC4_SIN_F32 s1 = s0.xxxx\nVEC4_MOV d0.y:f32 = s1\n"
                               "VEC4_MOV_PACKED_IMM_F32 d0.zw = #0x30000000\nVEC4_MOV r3 = d0\n"},
            {"COS_SIN r3.x, r1", "VEC4_MOV s0.x = r1\nCOPY d0 = r3\nVEC4_COS_F32 d0.x = s0\nVEC4_MOV r3 = d0\n"},
            {"COS_SIN r3.y, -r1", "VEC4_MOV s0.xy = r1\nCOPY d0 = r3\nVEC4_MOV s0:f32 = -s0\nVEC4_SIN_F32 s1.y = s0.xxxx\n"
                                  "VEC4_MOV d0.y:f32 = s1\nVEC4_MOV r3 = d0\n"},
            // The one angle of a replicated swizzle, as Direct3D 9 gives it, is read as the swizzle reads it.
            {"COS_SIN r3.xy, r1.z",
             "VEC4_MOV s0.xy = r1\nCOPY d0 = r3\nVEC4_COS_F32 d0.xy = s0.zzzz\nVEC4_SIN_F32 s1.xy = s0.zzzz\n"
             "VEC4_MOV d0.y:f32 = s1\nVEC4_MOV r3 = d0\n"},
            // Only the constants: no modifier move either.
            {"COS_SIN r3.zw, -r1",
             "VEC4_MOV s0.zw = r1\nCOPY d0 = r3\nVEC4_MOV_PACKED_IMM_F32 d0.zw = #0x30000000\nVEC4_MOV r3 = d0\n"},
            {"(!p0) COS_SIN r3.xw, r1",
             "VEC4_MOV s0.xw = r1\nCOPY d0 = r3\nVEC4_CMP_I32.ne f0 = p #0\n(!f0) VEC4_COS_F32 d0.xw = s0\n"
             "(!f0) VEC4_MOV_PACKED_IMM_F32 d0.w = #0x30000000\nVEC4_MOV r3 = d0\n"},
        });
}

// Sine and cosine go to s1 and s2, which the single source leaves free, and are computed in all
// channels. Only the division takes the write mask and the saturation; saturating the sine or
// cosine instead would change the quotient. A predicate covers all three operations.
TEST(Vec4LoomAPeriodicForms, TangentIsSineOverCosine)
{
    ExpectCases(
        &CVec4TranslatorLoomA::TranslatePeriodicQuotient,
        {
            {"TAN.sat r3.xz, -r1.yyyy", "VEC4_MOV s0.xz = r1\nCOPY d0 = r3\nVEC4_MOV s0:f32 = -s0\nVEC4_SIN_F32 s1 = s0.yyyy\n"
                                        "VEC4_COS_F32 s2 = s0.yyyy\nVEC4_DIV_F32 d0.xz:sat = s1 s2\nVEC4_MOV r3 = d0\n"},
            {"(p0) TAN r3, r1",
             "VEC4_MOV s0 = r1\nCOPY d0 = r3\nVEC4_CMP_I32.ne f0 = p #0\n(f0) VEC4_SIN_F32 s1 = s0\n(f0) VEC4_COS_F32 s2 = s0\n"
             "(f0) VEC4_DIV_F32 d0 = s1 s2\nVEC4_MOV r3 = d0\n"},
        });
    // OpenGL reduces the argument, and never clamps here.
    ExpectCases(&CVec4TranslatorLoomA::TranslatePeriodicQuotient,
                {{"TAN r3, r1", (std::string("VEC4_MOV s0 = r1\n") + g_cReduction +
                                 "VEC4_SIN_F32 s1 = s0\nVEC4_COS_F32 s2 = s0\nVEC4_DIV_F32 d0 = s1 s2\nVEC4_MOV r3 = d0\n")
                                    .c_str()}},
                LOOM_C, CLIENT::OPENGL);
}

TEST(Vec4LoomABinaryMath, QuotientAndPowerAsOneOperation)
{
    // Modifiers are applied per source: only the operand that has one gets a move onto its own
    // register, while its swizzle stays on the operation. The move is unpredicated, as it changes
    // just the loaded copy.
    ExpectCases(
        &CVec4TranslatorLoomA::TranslateBinaryMath,
        {
            {"DIV r3, r1, -r2.xxxx",
             "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s1:f32 = -s1\nVEC4_DIV_F32 d0 = s0 s1.xxxx\nVEC4_MOV r3 = d0\n"},
            {"(p0.z) POW.sat r3.w, |r1|, r2",
             "VEC4_MOV s0.w = r1\nVEC4_MOV s1.w = r2\nCOPY d0 = r3\nVEC4_CMP_I32.ne f0 = p #0\n"
             "VEC4_MOV s0:f32 = |s0|\n(f0.zzzz) VEC4_POW_F32 d0.w:sat = s0 s1\nVEC4_MOV r3 = d0\n"},
        });
}

// A reciprocal and a multiply round twice, so the result can differ in the last bit from a single
// division, which is why a precise DIV keeps VEC4_DIV_F32 even with the option set. In the
// reciprocal form the divisor's swizzle goes on the reciprocal and the saturation on the multiply,
// since a saturated reciprocal would spoil quotients such as 1 / 0.5.
TEST(Vec4LoomABinaryMath, DivisionByReciprocalUnderTheOptionUnlessPrecise)
{
    for (const bool isPrecise : {false, true})
    {
        Bench bench(LOOM_A);
        // The option must be on the shader before the handler runs, which is why this test does
        // not use ExpectCases.
        bench.shader->SetCompilerOption(OPTION::DIVIDE_BY_RECIPROCAL, 1);
        ASSERT_SUCCEEDS(bench.vec4.TranslateBinaryMath(
            bench.Instruction(isPrecise ? "DIV.precise r3.xy, r1, r2" : "DIV.sat r3.xy, r1, r2.zzzz"), bench.block));
        EXPECT_EQ(bench.Text(), isPrecise ? "VEC4_MOV s0.xy = r1\nVEC4_MOV s1.xy = r2\nCOPY d0 = r3\n"
                                            "VEC4_DIV_F32 d0.xy = s0 s1\nVEC4_MOV r3 = d0\n"
                                          : "VEC4_MOV s0.xy = r1\nVEC4_MOV s1.xy = r2\nCOPY d0 = r3\n"
                                            "VEC4_RCP_F32 w0.0.xy = s1.zzzz\nVEC4_MUL_F32 d0.xy:sat = w0.0 s0\n"
                                            "VEC4_MOV r3 = d0\n");
    }
}

// The power is computed as exp2(y * log2(x)): for 8 to the power 2, the logarithm is 3, the
// product 6 and the result 64. The product can overwrite s0 because the base has been read by
// then. A partial write mask is carried through all three operations, while saturation belongs to
// the last one alone.
TEST(Vec4LoomABinaryMath, PowerExpandsUnderTheWorkaround)
{
    struct SPowerCase
    {
        const char* il;
        const char* ir;
    };
    const SPowerCase cases[] = {
        // The base is moved with its swizzle and modifiers; the exponent keeps its own on the multiply.
        {"POW.sat r3, r1.yyyy, -r2.zxyw",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s0:f32 = s0.yyyy\nVEC4_LOG2_F32 w0.0 = s0\n"
         "VEC4_MUL_F32 s0 = w0.0 -s1.zxyw\nVEC4_EXP2_F32 d0:sat = s0\nVEC4_MOV r3 = d0\n"},
        {"POW r3.x, r1, r2",
         "VEC4_MOV s0.x = r1\nVEC4_MOV s1.x = r2\nCOPY d0 = r3\nVEC4_LOG2_F32 w0.0.x = s0\nVEC4_MUL_F32 s0.x = w0.0 s1\n"
         "VEC4_EXP2_F32 d0.x = s0\nVEC4_MOV r3 = d0\n"},
    };
    for (const SPowerCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        Bench bench(LOOM_A);
        bench.target.Set(WORKAROUND::EXPAND_POWER);
        ASSERT_SUCCEEDS(bench.vec4.TranslateBinaryMath(bench.Instruction(test.il), bench.block));
        EXPECT_EQ(bench.Text(), test.ir);
    }
}

TEST(Vec4LoomABinaryMath, APredicateDestinationIsLoadedAndStoredAsAnyOther)
{
    // The stand-in operand layer names every destination by its number.
    Bench bench(LOOM_A);
    CShaderInstruction il;
    ASSERT_TRUE(TARN::Test::ParseInstruction("DIV p0.x, r1, r2", il));
    ASSERT_SUCCEEDS(bench.vec4.TranslateBinaryMath(il, bench.block));
    // The r0 in this text stands for p0, whose number is 0. The x mask makes it a partial write,
    // hence the load before the division.
    EXPECT_EQ(bench.Text(),
              "VEC4_MOV s0.x = r1\nVEC4_MOV s1.x = r2\nCOPY d0 = r0\nVEC4_DIV_F32 d0.x = s0 s1\nVEC4_MOV r0 = d0\n");
}

// With r3.x and r4.zw the union of the masks is xzw, so one load of each source serves both
// operations. The integer type on the modifier move matters: negating 5 as an integer gives -5,
// while a float negation would only flip the top bit and give 0x80000005. The swizzle is again
// left to the operations, so both read s0.wwww after the move.
TEST(Vec4LoomADualResultMath, QuotientAndRemainderInTheirDestinations)
{
    ExpectCases(
        &CVec4TranslatorLoomA::TranslateDualResultMath,
        {
            // Both sources load the union of the masks; each destination is stored with its own.
            {"DIVREM_U32 r3.x, r4.zw, r1, r2.yyyy",
             "VEC4_MOV s0.xzw = r1\nVEC4_MOV s1.xzw = r2\nCOPY d0 = r3\nCOPY d1 = r4\n"
             "VEC4_DIV_U32 d0.x = s0 s1.yyyy\nVEC4_REM_U32 d1.zw = s0 s1.yyyy\nVEC4_MOV r3.x = d0\nVEC4_MOV r4.zw = d1\n"},
            // The signed form applies its modifiers as integers.
            {"DIVREM_I32 r3, r4, -r1.wwww, r2",
             "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s0:i32 = -s0\nVEC4_DIV_I32 d0 = s0.wwww s1\n"
             "VEC4_REM_I32 d1 = s0.wwww s1\nVEC4_MOV r3 = d0\nVEC4_MOV r4 = d1\n"},
        });
}

} // namespace
} // namespace TARN
