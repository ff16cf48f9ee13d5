/*
 * Translates short Direct3D 9 vertex shaders, written as assembly text, into the IL and checks the
 * result in three ways. Arithmetic and control flow are run on the IL evaluator with one fixed set
 * of inputs and constants, so expected values can be worked out by hand. Where the exact
 * instructions matter, the printed IL is compared instead, before Prepare has run. The remaining
 * tests read the declarations and the status of the translation, down to failed allocations and
 * refused programs.
 */
#include "il/output_decl.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/frontends/d3d9_assembler.h"
#include "tests/support/frontends/d3d9_translation.h"
#include "tests/support/il/evaluator/evaluator.h"
#include "tests/support/il/text/il_text.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace TARN::Test
{
namespace
{

using Floats = std::array<float, 4>;

constexpr float g_cLowest = std::numeric_limits<float>::lowest();

/// v0 is (1, 2, 3, 4), v1 (-0.5, 2.5, -8, 0), and c<n> (n, n + 0.5, -n, 1). i0 counts 3 from 10 by 2, i1 counts 2 from 20 by 1.
/// Of the booleans only b5 is true.
SILEnvironment MakeEnvironment()
{
    // Buffer 0 holds all three kinds of constant: floats from row 0, integers from row 256 and
    // booleans in the last rows. The expected values throughout depend on these numbers, so
    // changing one means reworking the tables.
    SILEnvironment environment;
    environment.inputs = {{0, SILValue::Floats(1, 2, 3, 4)}, {1, SILValue::Floats(-0.5f, 2.5f, -8, 0)}};
    std::vector<SILValue>& rows = environment.constantBuffers[0];
    // A float counter is exact here, as whole numbers up to 255 have exact float values.
    for (float number = 0; number < 256; ++number)
        rows.push_back(SILValue::Floats(number, number + 0.5f, -number, 1));
    // Grows the buffer past the floats so that the integer and boolean rows below can be assigned
    // by index. Rows not assigned must read as false, since b0 and b4 are tested as such.
    rows.resize(292);
    // An integer constant is laid out as count, start, step: i0 makes aL 10, 12, 14.
    rows[256] = SILValue::Ints(3, 10, 2, 0);
    rows[257] = SILValue::Ints(2, 20, 1, 0);
    // Four booleans share a row, one per channel, so b5 is channel y of the row after that of b0
    // to b3.
    rows[289] = SILValue::Floats(0, 1, 0, 0);
    return environment;
}

// The tolerance is absolute up to a magnitude of 1 and relative above it: 1e-5 for an expected
// 0.5, but about 4e-4 for 40.5. A NaN fails, as no comparison with it holds.
void ExpectNear(const SILValue& actual, const Floats& expected)
{
    for (uint32_t channel = 0; channel < 4; ++channel)
        EXPECT_NEAR(actual.Float(channel), expected[channel], 1e-5f * std::max(1.0f, std::abs(expected[channel])))
            << "channel " << channel;
}

struct SCase
{
    // Must not end in a semicolon: ExpectResults appends the move of r0 to the position with its
    // own.
    const char* body;
    // Channels that the body leaves unwritten are expected to be 0, and many loop bodies add to r0
    // without setting it first.
    Floats r0;
    // Goes after the final move, so it has to begin with ret; otherwise the main program would run
    // on into the label.
    const char* subroutines = "";
};

/// Runs each body, as translated and again after the IL passes, and compares what it leaves in r0.
void ExpectResults(const std::string& version, std::initializer_list<SCase> cases)
{
    // Version 3.0 has no oPos. The position must be declared on an output, and o0 is chosen so
    // that outputs[0] holds the result on every version.
    const bool declaresOutputs = version == "vs_3_0";
    for (const SCase& test : cases)
    {
        // Names the version and body in a failure. A failed ASSERT below leaves this function and
        // skips its remaining cases, while the calling test goes on.
        SCOPED_TRACE(version + ": " + test.body);
        const CD3D9Translation translation(version + "; dcl_position v0; dcl_normal v1;" +
                                           (declaresOutputs ? "dcl_position o0;" : "") + test.body +
                                           (declaresOutputs ? "; mov o0, r0;" : "; mov oPos, r0;") + test.subroutines);
        ASSERT_TRUE(translation.Succeeded());
        // Has to run before Prepare, which puts the same shader through the passes. A failure here
        // points at the translation, one only in the second comparison at a pass.
        ExpectNear(EvaluateIL(translation.GetShader(), MakeEnvironment()).outputs[0], test.r0);
        ASSERT_TRUE(translation.Prepare().Succeeded());
        ExpectNear(EvaluateIL(translation.GetShader(), MakeEnvironment()).outputs[0], test.r0);
    }
}

// Compares the main list exactly, so register numbers, instruction order and precision marks all
// count. No pass has run on it yet.
void ExpectIL(const char* text, const char* il, const SD3D9TestSetup& setup = {})
{
    const CD3D9Translation translation(text, setup);
    ASSERT_TRUE(translation.Succeeded()) << text;
    EXPECT_EQ(PrintIL(translation.GetShader().GetMainList()), CanonicalIL(il));
}

TEST(D3D9Vertex, ComputesTheArithmeticThatAllVersionsShare)
{
    // Only instructions whose result is the same on every version belong here; those that changed
    // meaning are in the two tests that follow.
    for (const char* version : {"vs_1_0", "vs_1_1", "vs_2_0", "vs_2_x", "vs_3_0"})
    {
        // A matrix product writes all of its rows whatever the mask says: m4x4 with .xy still
        // gives four fives, because n + 2(n + 0.5) - 3n + 4 is 5 for every row n. With v0.xxxx,
        // m4x3 gives n + 1.5 and leaves w at 0. The second dst overwrites its own source, so r0.x
        // = 4 and r0.y = 3 must both be read before the write. The third lit clamps its exponent
        // of 1000 to 127.9961, which the log of 0.5 to that power shows.
        ExpectResults(version, {
                                   {"mad r0, v0.wzyx, -v1, c2", {4, -5, 14, 1}},
                                   {"sub r0, v0, -v1", {0.5f, 4.5f, -5, 4}},
                                   {"def c2, 1, -2, 3, -4; sub r0, v0, c2", {0, 4, 0, 8}},
                                   {"def c2, 1, -2, 3, -4; sub r0, v0, -c2.y", {-1, 0, 1, 2}},
                                   {"min r0.xy, v0, v1; max r0.zw, v0, v1", {-0.5f, 2, 3, 4}},
                                   {"rcp r0.x, v0.w; rsq r0.y, v0.w; exp r0.z, v0.z; log r0.w, v0.w", {0.25f, 0.5f, 8, 2}},
                                   {"frc r0, v1", {0.5f, 0.5f, 0, 0}},
                                   {"slt r0.xy, v0, v1; sge r0.zw, v0, v0.w", {0, 1, 0, 1}},
                                   {"dp3 r0.x, v0, v0; dp4 r0.y, v0, v0", {14, 30, 0, 0}},
                                   {"dst r0, v0, v1", {1, 5, 3, 0}},
                                   {"mov r0, v0.wzyx; dst r0, r0.x, r0.y", {1, 12, 4, 3}},
                                   {"m4x4 r0.xy, v0, c4", {5, 5, 5, 5}},
                                   {"m4x3 r0, v0.xxxx, c4", {5.5f, 6.5f, 7.5f, 0}},
                                   {"m3x4 r0, v0.xxxx, c4", {4.5f, 5.5f, 6.5f, 7.5f}},
                                   {"m3x3 r0, v0.xxxx, c4", {4.5f, 5.5f, 6.5f, 0}},
                                   {"def c5, 1, 1, 1, 1; m3x2 r0, v0.xxxx, c4", {4.5f, 3, 0, 0}},
                                   {"lit r0, v0.xyyz", {1, 1, 8, 1}},
                                   {"lit r0, v1", {1, 0, 0, 1}},
                                   {"lit r0, v1.yxxw", {1, 2.5f, 0, 1}},
                                   {"def c0, 1, 0.5, 0, 1000; lit r0, c0; log r0.z, r0.z", {1, 1, -127.9961f, 1}},
                                   // A NaN is no positive value: its coefficients are 0.
                                   {"def c0, 0, 0, 0, 0; rsq r1, c0.x; mul r1, r1, c0.x; lit r0, r1", {1, 0, 0, 1}},
                               });
    }
}

TEST(D3D9Vertex, Version1HasItsOwnExponentsLogarithmsAndRounding)
{
    // Here expp and logp give four different channels: for 2.5, expp yields 2^2, the fraction 0.5,
    // 2^2.5 and 1; for -3, logp yields the exponent 1, the mantissa 1.5, log2(3) and 1. A move to
    // a0 rounds down, so -0.5 becomes -1 and c[a0.x + 3] reads c2; rounding to nearest would read
    // c3. The last case shows that abs and texldl have no effect on this version, leaving r0 as
    // v0.
    ExpectResults("vs_1_1", {
                                {"expp r0, v1.y", {4, 0.5f, 5.656854f, 1}},
                                {"logp r0, v1.z", {3, 1, 3, 1}},
                                {"logp r0, -v0.z", {1, 1.5f, 1.5849625f, 1}},
                                {"logp r0, v1.w", {g_cLowest, 1, g_cLowest, 1}},
                                {"rsq r0.x, -v0.w; log r0.y, v1.z", {0.5f, 3, 0, 0}},
                                {"mov a0.x, v1.x; mov r0, c[a0.x + 3]", {2, 2.5f, -2, 1}},
                                {"mov a0.x, v1.y; m3x2 r0, v0.xxxx, c[a0.x + 3]", {5.5f, 6.5f, 0, 0}},
                                {"mov r0, v0; abs r0, v1; nop; comment 300; texldl r0, v1, s0", {1, 2, 3, 4}},
                            });
}

TEST(D3D9Vertex, ComputesTheArithmeticOfLaterVersions)
{
    for (const char* version : {"vs_2_0", "vs_3_0"})
    {
        // From version 2.0 expp and logp give the same full result in every channel, so expp r0.y
        // of 2 is 4, not a fraction. Mova rounds to nearest: 0.4 and 2.6 become 0 and 3, and c7 +
        // c1 is (8, 9, -8, 2). That case also uses two different relative rows in one instruction.
        // In the last case a0, set in the subroutine, must still hold 4 after the return. The
        // factor of lrp is not clamped: -0.5 extrapolates beyond c2.
        ExpectResults(version, {
                                   {"lrp r0, v1.x, v0, c2", {2.5f, 2.75f, -4.5f, -0.5f}},
                                   {"pow r0.x, v0.y, v0.z; expp r0.y, v0.y; logp r0.z, v0.w", {8, 4, 2, 0}},
                                   {"def c0, 0.5, 0, 0, 0; pow r0.x, v1.z, c0.x", {std::sqrt(8.f), 0, 0, 0}},
                                   // A negated base loses its sign too; the exponent keeps its own.
                                   {"def c0, 0.5, -0.5, 0, 0; pow r0.x, -v1.z, c0.x; pow r0.y, v1.z, c0.y",
                                    {std::sqrt(8.f), 1 / std::sqrt(8.f), 0, 0}},
                                   {"crs r0.xyz, v0, v1", {-23.5f, 6.5f, 3.5f, 0}},
                                   {"sgn r0, v1, r1, r2", {-1, 1, -1, 0}},
                                   {"abs r0, -v1", {0.5f, 2.5f, 8, 0}},
                                   {"def c0, 1, -2, 3, -4; abs r0, c0", {1, 2, 3, 4}},
                                   {"mov_sat r0.xy, v1; mov r0.zw, -v1_abs", {0, 1, -8, 0}},
                                   {"def c0, 3, 0, 4, 0; nrm r0.xyz, c0", {0.6f, 0, 0.8f, 0}},
                                   {"def c0, 0.4, 2.6, 0, 0; mova a0.xy, c0; add r0, c[a0.y + 4], c[a0.x + 1]", {8, 9, -8, 2}},
                                   {"call l1; mov r0, c[a0.x]", {4, 4.5f, -4, 1}, "ret; label l1; mova a0.x, v0.w; ret"},
                               });
    }
    // The version 2.0 form names two constants, which here hold the ordinary rows of the
    // environment; the result is still the true cosine in x and sine in y.
    ExpectResults("vs_2_0", {{"sincos r0.xy, v0.x, c0, c1", {0.5403023f, 0.841471f, 0, 0}}});
    ExpectResults("vs_3_0", {{"sincos r0.xy, v0.x", {0.5403023f, 0.841471f, 0, 0}},
                             {"def c0, 0.5, 0, 0, 0; pow r0.x, -v1_abs.z, c0.x", {std::sqrt(8.f), 0, 0, 0}}});
    // Under a predicate only the chosen pow writes, on the magnitude of its base.
    ExpectResults("vs_2_x", {{"def c0, 0.5, 0, 0, 0; mov r0, c0.y; setp_lt p0, v1, v0; (p0.z) pow r0.x, v1.z, c0.x;"
                              "(!p0.z) pow r0.y, v1.z, c0.x",
                              {std::sqrt(8.f), 0, 0, 0}}});
}

TEST(D3D9Vertex, FollowsBranchesLoopsAndCalls)
{
    for (const char* version : {"vs_2_x", "vs_3_0"})
    {
        // An inner loop must give the outer aL back when it ends, whether it stands in the same
        // body or in a called subroutine. The outer loop sums 10 + 12 + 14 = 36 into x, and the
        // inner one adds -20 - 21 three times into z, giving -123. Both conditional breaks stop
        // after the second round, at twice v0. The predicate of v0 > 2.5 is false, false, true,
        // true, and it must hold back x and y of every instruction that lit expands to.
        ExpectResults(
            version,
            {
                {"if b5; mov r0.x, v0; else; mov r0.y, v0; endif; if !b5; mov r0.z, v0; endif; if !b4; mov r0.w, v0; endif",
                 {1, 0, 0, 4}},
                {"if_lt v0.x, v0.y; mov r0.x, v0; endif; if_eq v0.x, v0.y; mov r0.y, v0; endif", {1, 0, 0, 0}},
                {"rep i0; add r0, r0, v0; endrep", {3, 6, 9, 12}},
                {"defi i3, 2, 0, 0, 0; rep i0; rep i3; add r0.x, r0, v0; endrep; add r0.y, r0, v0; endrep", {6, 6, 0, 0}},
                {"loop aL, i0; add r0, r0, c[aL + 1]; endloop", {39, 40.5f, -39, 3}},
                {"loop aL, i0; loop aL, i1; add r0.z, r0, c[aL]; endloop; add r0.x, r0, c[aL]; endloop", {36, 0, -123, 0}},
                {"loop aL, i0; call l2; add r0.x, r0, c[aL]; endloop",
                 {36, 0, -123, 0},
                 "ret; label l2; loop aL, i1; add r0.z, r0, c[aL]; endloop; ret"},
                {"rep i0; add r0, r0, v0; break_ge r0.x, v0.y; endrep", {2, 4, 6, 8}},
                {"rep i0; add r0, r0, v0; setp_lt p0, r0, v0.w; breakp !p0.y; endrep", {2, 4, 6, 8}},
                {"rep i0; add r0, r0, v0; if b5; break; endif; endrep", {1, 2, 3, 4}},
                {"callnz l0, b5; callnz l0, b0; callnz l0, !b0", {2, 4, 6, 8}, "ret; label l0; add r0, r0, v0; ret"},
                {"setp_gt p0, v0, v1.y; (p0) mov r0, v0; (!p0.x) add r0.x, r0, v0", {1, 0, 3, 4}},
                {"setp_gt p0, v0, v1.y; if p0.z; mov r0.x, v0; endif; if p0.x; mov r0.y, v0; endif", {1, 0, 0, 0}},
                {"setp_gt p0, v0, v1.y; (p0) lit r0, v0.xyyz", {0, 0, 8, 1}},
            });
    }
}

TEST(D3D9Vertex, WritesLoopsAndMatricesInTheirFixedForm)
{
    // Empty loops leave nothing behind. The loop counts in r43.x from 0 by 1, while aL lives apart
    // in r34.x, starting at i2.y and growing by i2.z at the end of each round. The w row of the
    // matrix is written first, then x, y and z.
    ExpectIL("vs_2_0; loop aL, i0; endloop; rep i0; endrep; loop aL, i2; m4x4 oPos, r1, c4; endloop",
             "MOV r34.x, cb0[258].y; COUNTED_LOOP r43.x, l(0), cb0[258].x, l(1);"
             "DOT4 o0.w, r1, cb0[7]; DOT4 o0.x, r1, cb0[4]; DOT4 o0.y, r1, cb0[5]; DOT4 o0.z, r1, cb0[6];"
             "ADD_I32 r34.x, r34.x, cb0[258].z; END_COUNTED_LOOP; END");
}

TEST(D3D9Vertex, ExpandsAtThePrecisionThatBothOperandsAllow)
{
    // The rounding step is done in 16 bits only if source and destination both are. With a
    // full-precision r1 it stays at full precision, and only the conversion to the address
    // register is narrowed.
    ExpectIL(
        "vs_2_0; mova a0.x:16, r1:16; mova a0.x:16, r1; mov oPos, r1",
        "ROUND_EVEN r35:16, r1:16; F32_TO_I32 r33.x:16, r35:16; ROUND_EVEN r35, r1; F32_TO_I32 r33.x:16, r35; MOV o0, r1; END");
}

TEST(D3D9Vertex, SaturatesColoursAndFogWhereOlderVersionsDid)
{
    // Version 2.0 saturates the colour output but not fog; 2.x does not saturate colour either.
    // Fog is saturated for the version 1.1 shader at the Direct3D 8 level.
    ExpectIL("vs_2_0; mov oD1, r0; mov oFog, r0", "MOV.sat o3, r0; MOV o4, r0; END");
    ExpectIL("vs_2_x; mov oD0, r0", "MOV o2, r0; END");
    ExpectIL("vs_1_1; def c1, 2, 2, 2, 2; mov oFog, c1", "MOV.sat o4, cb0[1]; END", {.apiLevel = D3D9_API_LEVEL::DIRECT3D_8});
}

TEST(D3D9Vertex, DeclaresTheFixedOutputsThatAreWritten)
{
    // Two partial writes to oT2 must add up to one declaration with mask XZ, and the skipped y
    // stays out.
    const CD3D9Translation translation("vs_1_1; mov oT2.x, r0; mov oT2.z, r0; mov oFog.y, r0; mov oD1, r0; mov oPts.x, r0");
    ASSERT_TRUE(translation.Succeeded());
    const CShaderOutputDecl& outputs = *translation.GetShader().GetOutputDeclarations();
    EXPECT_EQ(outputs.GetCount(), 4u);
    // Fixed outputs have fixed places: point size in 1, colours in 2 and 3, fog in 4, then texture
    // coordinates, so oT2 is output 7.
    EXPECT_EQ(outputs.GetMask(7), SHADER_MASK::XZ);
    EXPECT_EQ(outputs.GetUsageIndex(7, SHADER_CHANNEL::Z), 2u);
    // Fog is a single value and is declared in x, although the shader wrote oFog.y.
    EXPECT_EQ(outputs.GetMask(4), SHADER_MASK::X);
    EXPECT_EQ(outputs.GetUsage(3, SHADER_CHANNEL::X), SHADER_USAGE::SECONDARY_COLOR);
    EXPECT_EQ(outputs.GetUsage(1, SHADER_CHANNEL::X), SHADER_USAGE::POINT_SIZE);
    // A program without loops declares r0 to r42; the counter r43 seen in the loop test is the
    // first one beyond them.
    EXPECT_EQ(translation.GetShader().GetTemporaryDeclarations()->GetCount(), 43u);
    EXPECT_EQ(translation.GetShader().GetProgramData().constantBufferMask, 0u);
}

TEST(D3D9Vertex, PacksClipDistancesToTheDeclaredPosition)
{
    // Only usage index 0 is the real position, so the distances must be taken from o3, not from
    // the position1 on o0.
    const char* text = "vs_3_0; dcl_position1 o0; dcl_position o3; mov o3, r0";
    // Bits 0, 2, 3, 4 and 5 enable five planes. The distances are packed without a gap for plane
    // 1: four fill o14 and the fifth goes to o15.x, while each still reads the constant register
    // of its own plane number.
    const SD3D9TestSetup setup = {.vertexState = {0b111101}};
    ExpectIL(
        text,
        "MOV o3, r0; DOT4 o14.x, c0, o3; DOT4 o14.y, c2, o3; DOT4 o14.z, c3, o3; DOT4 o14.w, c4, o3; DOT4 o15.x, c5, o3; END",
        setup);

    const CD3D9Translation translation(text, setup);
    const CShaderOutputDecl& outputs = *translation.GetShader().GetOutputDeclarations();
    // Output 0 is declared in the shader but never written, so it carries no usage.
    EXPECT_EQ(outputs.GetUsage(0, SHADER_CHANNEL::X), SHADER_USAGE::NONE);
    EXPECT_EQ(outputs.GetUsage(15, SHADER_CHANNEL::X), SHADER_USAGE::CLIP_DISTANCE);
    EXPECT_EQ(outputs.GetMask(15), SHADER_MASK::X);
    // Plane 5 is the highest in use, so registers c0 to c5 are declared, the unused c1 included.
    EXPECT_EQ(translation.GetShader().GetConstantRegisterDeclarations()->GetCount(), 6u);
    EXPECT_TRUE(translation.Prepare().Succeeded());
}

TEST(D3D9Vertex, WritesClipDistancesBeforeTheMainProgramReturns)
{
    // The second body writes the position in a subroutine, so the distance has to be computed at
    // the ret of the main program, after the call, where the position is known.
    for (const char* body : {"mov oPos, v0; ret", "call l0; ret; label l0; mov oPos, v0; ret"})
    {
        SCOPED_TRACE(body);
        const CD3D9Translation translation(std::string("vs_2_0; dcl_position v0;") + body, {.vertexState = {0b10}});
        ASSERT_TRUE(translation.Succeeded());
        SILEnvironment environment = MakeEnvironment();
        environment.constantRegisters[1] = SILValue::Floats(1, 0, 2, -1);
        // Plane 1 is the only one enabled and is packed into o14.x: (1, 0, 2, -1) dot (1, 2, 3, 4)
        // = 1 + 6 - 4 = 3.
        EXPECT_EQ(EvaluateIL(translation.GetShader(), environment).outputs[14].Float(0), 3);
        EXPECT_TRUE(translation.Prepare().Succeeded());
    }
}

TEST(D3D9Vertex, Version3KeepsAllAttributesOfASharedOutput)
{
    // Three declarations share o1 on separate channels, so usage and index have to be kept per
    // channel rather than per register.
    const CD3D9Translation translation("vs_3_0; dcl_texcoord2 o1.xy; dcl_fog o1.z; dcl_texcoord5 o1.w; mov o1, r0");
    ASSERT_TRUE(translation.Succeeded());
    const CShaderOutputDecl& outputs = *translation.GetShader().GetOutputDeclarations();
    EXPECT_EQ(outputs.GetMask(1), SHADER_MASK::XYZW);
    EXPECT_EQ(outputs.GetUsageIndex(1, SHADER_CHANNEL::Y), 2u);
    EXPECT_EQ(outputs.GetUsage(1, SHADER_CHANNEL::Z), SHADER_USAGE::FOG_FACTOR);
    EXPECT_EQ(outputs.GetUsageIndex(1, SHADER_CHANNEL::W), 5u);
}

TEST(D3D9Vertex, Version3IndexesInputsAndOutputs)
{
    // aL takes 0 and 1, so o1 receives -v0 and o2 receives -v1.
    const CD3D9Translation translation(
        "vs_3_0; dcl_position v0; dcl_normal v1; dcl_position o0; dcl_texcoord o1; dcl_texcoord1 o2;"
        "defi i0, 2, 0, 1, 0; mov o0, v0; loop aL, i0; mov o[aL + 1], -v[aL]; endloop");
    ASSERT_TRUE(translation.Prepare().Succeeded());
    SILResult result = EvaluateIL(translation.GetShader(), MakeEnvironment());
    ExpectNear(result.outputs[1], {-1, -2, -3, -4});
    ExpectNear(result.outputs[2], {0.5f, -2.5f, 8, 0});
}

TEST(D3D9Vertex, Version3SamplesAtTheLevelThatTheSwizzleSelects)
{
    // The level is the w of the swizzled coordinate, which .yzxx takes from r1.x. The swizzle on
    // the sampler reorders the texel and so ends up on the resource operand.
    const char* text = "vs_3_0; dcl_position o0; dcl_cube s2; dcl_volume s3; texldl o0, r1.yzxx, s2.wzyx";
    ExpectIL(text, "SAMPLE_LOD o0, r1.yzxx, t2.wzyx, s2, r1.x; END");

    const CD3D9Translation translation(text);
    EXPECT_EQ(translation.GetShader().GetResourceDeclarations()->GetResourceType(2), SHADER_RESOURCE_TYPE::TEXTURE_CUBE);
    // s3 is declared but never sampled, and its type is recorded all the same.
    EXPECT_EQ(translation.GetShader().GetResourceDeclarations()->GetResourceType(3), SHADER_RESOURCE_TYPE::TEXTURE_3D);
    EXPECT_TRUE(translation.Prepare().Succeeded());
}

// The clip distances and the end of the program are appended last, where a refusal would be easy to miss.
TEST(D3D9Vertex, EveryFailedAllocationFailsTheTranslationForLackOfMemory)
{
    // Enables planes 0, 4 and 5, so that clip distances are appended to each program.
    const SD3D9TestSetup setup = {.vertexState = {0b110001}};
    for (const char* text :
         {"vs_1_1; dcl_position v0; mov a0.x, v0.y; m4x4 oPos, v0, c[a0.x + 3]; lit oD0, v0; logp oT0, v0.z; expp oT1, v0.w",
          "vs_2_0; dcl_position v0; loop aL, i0; rep i1; call l1; endrep; endloop; mov oPos, r0; ret;"
          "label l1; loop aL, i1; add r0, r0, c[aL]; endloop; ret",
          "vs_3_0; dcl_position v0; dcl_position o0; dcl_2d s0; texldl r0, v0, s0; mov o[aL], r0"})
    {
        SCOPED_TRACE(text);
        // Assembled outside the lambda, so that the allocations made to fail are those of the
        // translation and not of the assembler.
        const std::vector<uint32_t> tokens = AssembleD3D9(text);
        FailEachAllocationInTurn([&] { return CD3D9Translation(tokens, setup).Status(); }, 1, REFUSAL_REPORT::OUT_OF_MEMORY);
    }
}

TEST(D3D9Vertex, RefusesWhatItCannotTranslate)
{
    // Each program only has to fail; the reason is not compared. The registers oT8, oD2, o12, v16
    // and s4 are the first past the ranges that Direct3D 9 gives vertex shaders. Outputs can be
    // indexed by aL, as an earlier test does, but not by a0. Unlike abs on version 1.1, pow is
    // refused there rather than skipped.
    for (const char* text : {
             "vs_1_1",
             "vs_1_2; mov oPos, r0",
             "vs_1_1; mov oPos, r0; pow r0, r0, r0",
             "vs_1_1; mov oPos, r0; mov c0, r0",
             "vs_1_1; mov oPos, oD0",
             "vs_1_1; mov oPos, i0",
             "vs_1_1; (p0) mov oPos, r0",
             "vs_1_1; mov oT8, r0",
             "vs_1_1; mov oD2, r0",
             "vs_1_1; dcl_position v17; mov oPos, r0",
             "vs_2_0; mov oPos, r0; endloop",
             "vs_2_0; mov oPos, r0; endrep",
             "vs_2_0; loop aL, i0; mov oPos, r0; label l0; endloop",
             "vs_2_0; loop aL, i0; loop aL, i0; loop aL, i0; loop aL, i0; loop aL, i0; mov oPos, r0",
             "vs_2_0; rep i0; rep i0; rep i0; rep i0; rep i0; mov oPos, r0",
             "vs_2_x; mov oPos, r0; ifc r0, r0; endif",
             "vs_2_x; mov oPos, r0; (p0) ret",
             "vs_3_0; dcl_position o12",
             "vs_3_0; dcl_position o0; dcl_position v16",
             "vs_3_0; dcl_position o0; dcl_2d s4",
             "vs_3_0; dcl_position o0; texldl o0, r0, s4",
             "vs_3_0; dcl_position o0; mov o[a0.x], r0",
         })
        EXPECT_FALSE(CD3D9Translation(text).Succeeded()) << text;
}

} // namespace
} // namespace TARN::Test
