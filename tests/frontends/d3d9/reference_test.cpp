// The IL that the front end writes, held against the reference evaluator of the token stream: each row is a shader that
// reaches a corner of the translation, run for a few seeds of inputs and compared output channel by output channel.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d9_assembler.h"
#include "tests/support/frontends/d3d9_random_program.h"
#include "tests/support/frontends/d3d9_reference.h"
#include "tests/support/frontends/d3d9_reference_check.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace TARN::Test
{
namespace
{

struct SReferenceRow
{
    const char* name;
    const char* text;
    RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C;
};

constexpr uint32_t g_cSeeds = 4;

void ExpectAsTheReference(std::initializer_list<SReferenceRow> rows)
{
    for (const SReferenceRow& row : rows)
    {
        // A pixel that every seed kills compares nothing.
        uint32_t compared = 0;
        for (uint32_t seed = 1; seed <= g_cSeeds; ++seed)
        {
            const SD3D9ReferenceReport report =
                CheckD3D9Reference({.tokens = AssembleD3D9(row.text), .seed = seed, .family = row.family});
            EXPECT_EQ(report.difference, "") << row.name << ", seed " << seed;
            EXPECT_TRUE(report.unmappedOutputs.empty()) << row.name << ", seed " << seed;
            compared += report.channelsCompared;
        }
        EXPECT_NE(compared, 0u) << row.name;
    }
}

TEST(D3D9Reference, VertexArithmeticOfVersions1x)
{
    ExpectAsTheReference({
        {"expp and logp", "vs_1_1; dcl_position v0; dcl_texcoord0 v1; expp r0, v1.y; logp r1, v1.z; mov oPos, v0;"
                          "mov oT0, r0; mov oT1, r1"},
        {"exp and log at full precision",
         "vs_1_1; dcl_position v0; dcl_texcoord0 v1; exp oT0, v1.x; log oT1, v1.w; mov oPos, v0"},
        {"lit and dst", "vs_1_1; dcl_position v0; dcl_texcoord0 v1; dcl_normal v2; lit oT0, v1; dst oT1, v1, v2;"
                        "lit oT2.y, v2; mov oPos, v0"},
        {"a denormal result where the machine flushes",
         "vs_1_1; dcl_position v0; def c0, -140, -130, 0, 0; exp oT0, c0.x; expp oT1, c0.y; mov oPos, v0"},
        {"a flushed denormal read by a reciprocal and compared",
         "vs_1_1; dcl_position v0; def c0, -127.5, 0, 0, 0; exp r0.x, c0.x; rcp oT0, r0.x; sge oT1, -r0.x, c0.y;"
         "mov oPos, v0"},
        {"lit to a large power", "vs_1_1; dcl_position v0; def c0, 1, 3, 0, 80; def c1, 1, 2.5, 0, 90; lit oT0, c0; lit oT1, c1;"
                                 "mov oPos, v0"},
        {"matrix products", "vs_1_1; dcl_position v0; dcl_normal v1; m4x4 oPos, v0, c4; m3x3 r0.xyz, v1, c8; m3x2 r1.xy, v1, c11;"
                            "m4x3 r2.xyz, v0, c14; m3x4 oT3, v1, c20; mov oT0, r0; mov oT1, r1; mov oT2, r2"},
        {"rcp, rsq, slt, sge, min, max, frc",
         "vs_1_1; dcl_position v0; dcl_texcoord0 v1; rcp r0.x, v1.x; rsq r0.y, v1.y; slt r1, v0, v1; sge r2, v0, v1;"
         "min r3, v0, -v1; max r4, v0, v1; frc r0.zw, v1; mov oPos, v0; mov oT0, r0; mov oT1, r1; mov oT2, r2;"
         "mov oT3, r3; mov oT4, r4"},
        {"a0 rounds down and indexes constants",
         "vs_1_1; dcl_position v0; dcl_texcoord0 v1; def c2, 1.5, -2.5, 3.75, 0; mov a0.x, c2.x; mov oT0, c[a0.x + 4];"
         "mov a0.x, v1.x; add oT1, c[a0.x + 20], v1; mov oPos, v0"},
        {"colours are clamped and fog is a scalar",
         "vs_1_1; dcl_position v0; dcl_texcoord0 v1; mul oD0, v1, c0; mov oD1, -v1; mov oFog, v1.z; mov oPos, v0"},
        {"defined constants take the place of the runtime's",
         "vs_1_1; dcl_position v0; def c3, 0.5, -0.25, 2, 8; mad oPos, v0, c3, c3.wzyx; mov oT0, c3"},
    });
}

// Where the IL leaves a rounding open and the reference takes it another way, a cancellation after it leaves no unit in the
// last place to compare by: the check runs the IL as the reference rounds too. The constants are those for which the host's
// single-precision cosine and base-two exponential lie a unit from the exact value rounded once.
TEST(D3D9Reference, CancellationsAfterWhatTheILLeavesOpen)
{
    ExpectAsTheReference({
        {"a cosine and an exponential rounded once",
         "vs_2_0; dcl_position v0; def c0, 0.500082135, 0.501834452, 0, 0; def c1, -0.877543211, -0.479497612, -1.41601288, 0;"
         "sincos r0.xy, c0.x, c21, c22; exp r0.z, c0.y; add oT0.xyz, r0, c1; mov oPos, v0"},
        {"the fraction of a small negative number rounds up to 1",
         "vs_2_0; dcl_position v0; def c0, -1e-9, -1, 0, 0; frc r0.x, c0.x; add oT0.x, r0.x, c0.y; mov oPos, v0",
         RENDER_CORE_FAMILY::LOOM_A},
    });
}

// The minimum and maximum of a number and a NaN give the number, as the IL instructions that they translate to do.
TEST(D3D9Reference, MinimumAndMaximumOfANaN)
{
    ExpectAsTheReference({
        {"a NaN second or first", "vs_2_0; dcl_position v0; def c0, 0, 1, 0, 0; rcp r0.x, c0.x; mul r0.y, r0.x, c0.x;"
                                  "max oT0, c0.y, r0.y; min oT1, c0.y, r0.y; max oT2, r0.y, c0.y; min oT3, r0.y, c0.y;"
                                  "mov oPos, v0"},
    });
}

// A saturated -0 is +0: its reciprocal is +inf.
TEST(D3D9Reference, SaturatedNegativeZero)
{
    ExpectAsTheReference({
        {"a negated zero saturated", "vs_2_0; dcl_position v0; def c0, 0, 0, 0, 0; mov_sat r0, -c0; rcp r1, r0.x; mov oPos, r1"},
    });
}

// A NaN power of lit is held to the lower limit, as the maximum that takes it there gives the other operand; a NaN
// condition of cnd fails the compare of 0.5 - s0 with zero and selects s1. The random inputs give no NaN, so the
// reference is run alone here.
TEST(D3D9Reference, ANaNPowerOfLitOrConditionOfCnd)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SD3D9ReferenceRun lit;
    lit.tokens = AssembleD3D9("vs_2_0; dcl_position v0; dcl_texcoord0 v1; lit oT0, v1; mov oPos, v0");
    lit.lanes.resize(1);
    lit.lanes[0].inputs[{D3D9_REGISTER_TYPE::INPUT, 1}] = SILValue::Floats(1, 0.5f, 0, nan);
    const std::vector<SD3D9ReferenceResult> lit1 = RunD3D9Reference(lit);
    ASSERT_EQ(lit1.size(), 1u);
    const SILValue lighting = lit1[0].outputs.at({D3D9_REGISTER_TYPE::TEXCOORD_OUTPUT, 0}).value;
    EXPECT_EQ(lighting.Float(1), 1.0f);
    EXPECT_NEAR(lighting.Float(2), std::exp2(127.9961f), std::exp2(127.9961f) * 1e-5f);

    SD3D9ReferenceRun cnd;
    cnd.tokens = AssembleD3D9("ps_1_4; texcrd r1.xyz, t0; cnd r0, r1.x, c1, c2");
    cnd.lanes.resize(4);
    for (SD3D9ReferenceLane& lane : cnd.lanes)
    {
        lane.inputs[{D3D9_REGISTER_TYPE::TEXTURE, 0}] = SILValue::Floats(nan, 0, 0, 0);
        lane.floatConstants[1] = SILValue::Floats(0.25f, 0.25f, 0.25f, 0.25f);
        lane.floatConstants[2] = SILValue::Floats(0.75f, 0.75f, 0.75f, 0.75f);
    }
    for (const SD3D9ReferenceResult& result : RunD3D9Reference(cnd))
        EXPECT_EQ(result.outputs.at({D3D9_REGISTER_TYPE::COLOR_OUTPUT, 0}).value.Float(0), 0.25f) << result.error;
}

// Where the run flushes, float arithmetic reads and gives single denormals as zeros of their sign, while a move, an
// extreme and the value that a compare selects keep the bits; a compare's condition flushes too.
TEST(D3D9Reference, FlushesDenormalsInArithmeticAlone)
{
    const uint32_t denormal = 0x00400000;
    const auto constants = [&](SD3D9ReferenceLane& lane) {
        lane.floatConstants[0] = SILValue::Bits(denormal, denormal, denormal, denormal);
        lane.floatConstants[1] = SILValue::Floats(1, 0, 0, 0);
    };
    struct SCase
    {
        const char* text;
        SD3D9RegisterName output;
        uint32_t flushed;
        uint32_t kept;
    };
    using enum D3D9_REGISTER_TYPE;
    const uint32_t one = std::bit_cast<uint32_t>(1.0f);
    const SCase cases[] = {
        {"mov oT0, c0", {TEXCOORD_OUTPUT, 0}, denormal, denormal},
        {"mul oT0, c0, c1.x", {TEXCOORD_OUTPUT, 0}, 0, denormal},
        {"add oT0, c0, c0", {TEXCOORD_OUTPUT, 0}, 0, 2 * denormal},
        {"max oT0, c0, -c0", {TEXCOORD_OUTPUT, 0}, denormal, denormal},
        {"sge oT0, -c0, c1.y", {TEXCOORD_OUTPUT, 0}, one, 0},
        {"ps cmp r0, -c0, c1.x, c1.y; mov oC0, r0", {COLOR_OUTPUT, 0}, one, 0},
        {"ps cmp r0, c1.x, c0, c1.y; mov oC0, r0", {COLOR_OUTPUT, 0}, denormal, denormal},
    };
    for (const SCase& test : cases)
        for (const bool flushes : {true, false})
        {
            SCOPED_TRACE(std::string(test.text) + (flushes ? ", flushed" : ", kept"));
            const std::string_view text = test.text;
            SD3D9ReferenceRun run;
            run.tokens = text.starts_with("ps ") ? AssembleD3D9("ps_2_0; " + std::string(text.substr(3)))
                                                 : AssembleD3D9("vs_2_0; dcl_position v0; mov oPos, v0; " + std::string(text));
            run.flushesDenormals = flushes;
            run.lanes.resize(text.starts_with("ps ") ? 4 : 1);
            std::ranges::for_each(run.lanes, constants);
            for (const SD3D9ReferenceResult& result : RunD3D9Reference(run))
            {
                ASSERT_EQ(result.error, "");
                EXPECT_EQ(result.outputs.at(test.output).value.bits[0], flushes ? test.flushed : test.kept);
            }
        }
}

TEST(D3D9Reference, VertexFlowOfVersions2x)
{
    ExpectAsTheReference({
        {"a loop over aL", "vs_2_0; dcl_position v0; mov r0, v0; loop aL, i0; add r0, r0, c[aL + 10]; endloop; mov oPos, r0"},
        {"loops nested, aL restored after the inner one",
         "vs_2_0; dcl_position v0; mov r0, v0; mov r1, c0; loop aL, i1; loop aL, i2; mad r0, r0, c1.x, c[aL + 20];"
         "endloop; add r1, r1, c[aL + 40]; endloop; mov oPos, r0; mov oT0, r1"},
        {"rep with a break on a comparison",
         "vs_2_0; dcl_position v0; mov r0, v0; rep i3; add r0, r0, c2; breakc_gt r0.x, c3.x; endrep; mov oPos, r0"},
        {"if on booleans, with else",
         "vs_2_0; dcl_position v0; mov r0, v0; if b0; mul r0, r0, c1; else; add r0, r0, c2; endif; if !b1;"
         "add r0, r0, c3; endif; mov oPos, r0"},
        {"if on a comparison", "vs_2_0; dcl_position v0; mov r0, v0; if_lt v0.x, c0.y; mov r0, c4; endif; mov oPos, r0"},
        {"call, callnz and label",
         "vs_2_0; dcl_position v0; mov r0, v0; call l0; callnz l1, b2; callnz l0, !b3; mov oPos, r0; ret;"
         "label l0; mul r0, r0, c5; ret; label l1; add r0, r0, c6; call l0; ret"},
        {"a loop inside a subroutine keeps the caller's aL",
         "vs_2_0; dcl_position v0; mov r0, v0; loop aL, i0; call l0; add r0, r0, c[aL + 30]; endloop; mov oPos, r0; ret;"
         "label l0; loop aL, i1; add r0, r0, c[aL + 60]; endloop; ret"},
        {"mova rounds to nearest and indexes with any component",
         "vs_2_0; dcl_position v0; dcl_texcoord0 v1; mova a0.xy, v1; mov oT0, c[a0.y + 40]; add oT1, c[a0.x + 30], v1;"
         "mov oPos, v0"},
        {"sincos, sgn, crs, abs, nrm, pow, lrp",
         "vs_2_0; dcl_position v0; dcl_texcoord0 v1; dcl_texcoord1 v2; sincos r0.xy, v1.z, c0, c1; sgn r1, v1, r2, r3;"
         "crs r2.xyz, v1, v2; abs r3, v2; nrm r4, v1; pow r5, v1.x, v2.y; lrp r6, v1, v2, c4; mov oPos, v0;"
         "mov oT0, r0; mov oT1, r1; mov oT2, r2; mov oT3, r3; mov oT4, r4; mov oT5, r5; mov oT6, r6"},
        // The reference multiplies by a rounded reciprocal root, a unit in the last place from the quotient; the fraction of
        // 4096 times the normalized value magnifies that unit some thousand times.
        {"nrm magnified by a fraction",
         "vs_2_0; dcl_position v0; def c5, 4096, 0, 0, 0; nrm r0.xyz, v0; mul r1.xyz, r0, c5.x; frc r1.xyz, r1;"
         "mov r1.w, c5.y; mov oPos, r1"},
        {"defined integers and booleans",
         "vs_2_0; dcl_position v0; defi i4, 3, 1, 2, 0; defb b6, true; mov r0, v0; loop aL, i4; if b6;"
         "add r0, r0, c[aL + 8]; endif; endloop; mov oPos, r0"},
        {"predicated writes, breakp and callnz on a predicate",
         "vs_2_x; dcl_position v0; dcl_texcoord0 v1; setp_gt p0, v1, c0; mov r0, v0; (p0) add r0, r0, c1;"
         "(!p0.y) mul r0.y, r0.y, c2.x; rep i2; add r0, r0, c3; breakp p0.z; endrep; callnz l2, p0.w; mov oPos, r0;"
         "mov oT0, r0; ret; label l2; mov r0, c7; ret"},
        {"rsq and log take the magnitude of their source",
         "vs_2_0; dcl_position v0; dcl_texcoord0 v1; rsq r0.x, v1.x; log r0.y, v1.y; rsq r0.z, -v1_abs.z; log r0.w, -v1.w;"
         "mov oT0, r0; mov oPos, v0"},
        {"colours of 2.0 are clamped", "vs_2_0; dcl_position v0; dcl_texcoord0 v1; mul oD0, v1, c0; mov oPos, v0"},
        {"fog, point size and the second colour", "vs_2_0; dcl_position v0; dcl_texcoord0 v1; mov oPos, v0; mov oFog, v1.x;"
                                                  "mov oPts, v1.y; mov oD1, v1"},
        {"a subroutine reads the caller's aL", "vs_2_0; dcl_position v0; mov r0, v0; loop aL, i0; call l0; endloop; mov oPos, r0;"
                                               "ret; label l0; add r0, r0, c[aL + 20]; ret"},
        {"a break from an inner loop, then the outer aL",
         "vs_2_0; dcl_position v0; mov r0, v0; loop aL, i0; loop aL, i1; add r0, r0, c[aL + 20]; breakc_gt r0.x, c1.x;"
         "endloop; add r0, r0, c[aL + 40]; endloop; mov oPos, r0"},
        {"rep inside a loop leaves aL alone", "vs_2_0; dcl_position v0; mov r0, v0; loop aL, i0; rep i1; add r0, r0, c[aL + 20];"
                                              "endrep; endloop; mov oPos, r0"},
        {"if on a predicate", "vs_2_x; dcl_position v0; dcl_texcoord0 v1; setp_ge p0, v1, c0; if p0.x; mov r0, c1; else;"
                              "mov r0, c2; endif; if !p0.y; add r0, r0, c3; endif; mov oPos, v0; mov oT0, r0"},
        {"a relative constant with a modifier",
         "vs_2_0; dcl_position v0; dcl_texcoord0 v1; mova a0.x, v1.x; mov oT0, -c[a0.x + 20]_abs; mov oPos, v0"},
        {"sincos into one channel",
         "vs_2_0; dcl_position v0; dcl_texcoord0 v1; sincos r0.x, v1.z, c0, c1; sincos r1.y, v1.w, c0, c1;"
         "mov r0.y, c3.x; mov oT0.xy, r0; mov oT1.y, r1.y; mov oPos, v0"},
        {"a denormal result, which the program flushes",
         "vs_2_0; dcl_position v0; def c0, -146.8, 0, 0, 0; expp r0.x, c0.x; mov oD0, r0.x; mov oT0, r0.x; mov oPos, v0"},
        // 1.9 to the power 100 through base two lies 23 units in the last place below the rounded power.
        {"lit's power of a large exponent", "vs_2_0; dcl_position v0; def c0, 1, 1.9, 0, 100; lit r0, c0; mov oT0, r0;"
                                            "mov oPos, v0"},
        {"lit, dst and a matrix under partial masks",
         "vs_2_0; dcl_position v0; dcl_texcoord0 v1; lit r0, v1; dst r1.xz, v1, v0; m4x4 r2.xy, v1, c4; mov oT0, r0;"
         "mov oT1, c0; mov oT1.xz, r1; mov oT2, r2; mov oPos, v0"},
    });
}

TEST(D3D9Reference, VertexVersion30)
{
    ExpectAsTheReference({
        {"declared outputs with their usages",
         "vs_3_0; dcl_position v0; dcl_texcoord0 v1; dcl_position o0; dcl_texcoord0 o1.xy; dcl_texcoord1 o4;"
         "dcl_color o2; dcl_fog o3.x; mov o0, v0; mov o1.xy, v1; add o4, v1, c0; mov o2, -v1; mov o3.x, v1.z"},
        {"outputs and inputs at run-time indices",
         "vs_3_0; dcl_position v0; dcl_texcoord0 v1; dcl_texcoord1 v2; dcl_texcoord2 v3; dcl_position o0; dcl_texcoord0 o1;"
         "dcl_texcoord1 o2; dcl_texcoord2 o3; defi i0, 3, 0, 1, 0; mov o0, v0; loop aL, i0; add o[aL + 1], v[aL + 1], c[aL];"
         "endloop"},
        {"rsq and log of version 3.0 take the magnitude of their source",
         "vs_3_0; dcl_position v0; dcl_texcoord0 v1; dcl_position o0; dcl_texcoord0 o1; rsq o1.x, v1.x; log o1.y, -v1.y;"
         "rsq o1.zw, -v1_abs.z; mov o0, v0"},
        {"expp and logp of versions 2.0 and later are scalar",
         "vs_3_0; dcl_position v0; dcl_texcoord0 v1; dcl_position o0; dcl_texcoord0 o1; dcl_texcoord1 o2; expp o1, v1.y;"
         "logp o2, -v1.z; mov o0, v0"},
        {"sincos of version 3.0", "vs_3_0; dcl_position v0; dcl_texcoord0 v1; dcl_position o0; dcl_texcoord0 o1;"
                                  "sincos r0.xy, v1.x; mov o1, c2; mov o1.xy, r0; mov o0, v0"},
        {"texture fetches with a level",
         "vs_3_0; dcl_position v0; dcl_texcoord0 v1; dcl_2d s0; dcl_volume s2; dcl_position o0; dcl_texcoord0 o1;"
         "dcl_texcoord1 o2; mov o0, v0; texldl o1, v1, s0; texldl o2, v1.yzxw, s2"},
    });
}

TEST(D3D9Reference, PixelVersions2xAnd30)
{
    ExpectAsTheReference({
        {"samples: plain, projected and biased",
         "ps_2_0; dcl t0; dcl t1.xy; dcl_2d s0; dcl_cube s1; texld r0, t0, s0; texldp r1, t0, s0; texldb r2, t0, s1;"
         "texld r3, t1, s0; add r0, r0, r1; add r0, r0, r2; add oC0, r0, r3"},
        {"a sample into one channel", "ps_2_0; dcl t0; dcl_2d s0; texld r0, t0, s0; mov r1, c0; mov r1.x, r0.x; mov oC0, r1"},
        {"colours, cmp, dp2add, rcp", "ps_2_0; dcl v0; dcl v1; dcl t0; cmp r0, v0, v1, t0; dp2add r1, t0, v1, c2.x;"
                                      "rcp r2.x, v0.w; mul r2.yzw, r1, c1; add r0, r0, r2; mov oC0, r0; mov oC1, r1"},
        {"texkill by write mask", "ps_2_0; dcl t0; dcl t1; texkill t1.x; mov oC0, t0"},
        {"depth output", "ps_2_0; dcl t0; mov oC0, t0; mov oDepth, t0.z"},
        {"saturation and modifiers", "ps_3_0; dcl_texcoord0 v0; dcl_color v1; mad_sat r0, -v0, v1_abs, c0; "
                                     "add r1, -v0_abs, v1; mov oC0, r0; mov oC1, r1"},
        {"derivatives", "ps_3_0; dcl_texcoord0 v0; dsx r0, v0; dsy r1, v0.yxwz; mul r0, r0, c0; mov oC0, r0; mov oC1, r1"},
        {"sample with gradients and the sampler's swizzle",
         "ps_3_0; dcl_texcoord0 v0; dcl_texcoord1 v1; dcl_2d s3; texldd r0, v0, s3.yzwx, v1, v1.wzyx; mov oC0, r0"},
        {"position and face", "ps_3_0; dcl vPos.xy; dcl vFace; mov r0.xy, vPos; cmp r0.zw, vFace, c0.x, c0.y; mov oC0, r0"},
        {"loops and branches", "ps_3_0; dcl_texcoord0 v0; mov r0, v0; loop aL, i0; add r0, r0, c[aL + 4]; endloop;"
                               "rep i1; if_ge r0.x, c1.x; break; endif; add r0, r0, c2; endrep; mov oC0, r0"},
        {"predicates", "ps_3_0; dcl_texcoord0 v0; setp_le p0, v0, c3; mov r0, c4; (p0) mov r0, v0; (!p0.x) add r0.yz, r0, c5;"
                       "mov oC0, r0"},
        {"inputs at a run-time index", "ps_3_0; dcl_texcoord0 v0; dcl_texcoord1 v1; dcl_texcoord2 v2; defi i0, 3, 0, 1, 0;"
                                       "mov r0, c0; loop aL, i0; add r0, r0, v[aL + 0]; endloop; mov oC0, r0"},
        {"a predicated texkill", "ps_3_0; dcl_texcoord0 v0; setp_lt p0, v0, c0; (p0.x) texkill v0; mov oC0, v0"},
        {"callnz on a predicate", "ps_3_0; dcl_texcoord0 v0; setp_lt p0, v0, c0; mov r0, c1; callnz l0, p0.y; mov oC0, r0; ret;"
                                  "label l0; mov r0, v0; ret"},
        {"samples of 3.0 with the sampler's swizzle", "ps_3_0; dcl_texcoord0 v0; dcl_2d s0; texldp r0, v0, s0; texldb r1, v0, s0;"
                                                      "texld r2, v0.wzyx, s0.wzyx; mov oC0, r0; mov oC1, r1; mov oC2, r2"},
        {"texture coordinates in arithmetic, the fourth colour",
         "ps_2_0; dcl t0; dcl t1; mul r0, t0, c0; add r0, r0, t1; mov oC0, r0; mov oC3, t1"},
        {"a volume sample and a dependent read",
         "ps_2_0; dcl t0; dcl_volume s1; dcl_2d s0; texld r0, t0, s1; texld r1, r0, s0; mov oC0, r1"},
        {"texkill in a branch", "ps_3_0; dcl_texcoord0 v0; if_lt v0.y, c0.x; texkill v0; endif; mov oC0, v0"},
    });
}

/// Rows of pixel versions 1.x, run on every generation and, where the text starts without a version, under each of the
/// versions named.
void ExpectPixel1xAsTheReference(std::initializer_list<const char*> versions, std::initializer_list<SReferenceRow> rows)
{
    for (const SReferenceRow& row : rows)
    {
        for (const char* version : versions)
        {
            const std::string text = std::string(version) + "; " + row.text;
            for (const RENDER_CORE_FAMILY family :
                 {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
            {
                uint32_t compared = 0;
                for (uint32_t seed = 1; seed <= g_cSeeds; ++seed)
                {
                    const SD3D9ReferenceReport report =
                        CheckD3D9Reference({.tokens = AssembleD3D9(text), .seed = seed, .family = family});
                    EXPECT_EQ(report.difference, "")
                        << row.name << ", " << version << ", family " << static_cast<uint32_t>(family) << ", seed " << seed;
                    EXPECT_TRUE(report.unmappedOutputs.empty()) << row.name << ", " << version;
                    compared += report.channelsCompared;
                }
                EXPECT_NE(compared, 0u) << row.name << ", " << version;
            }
        }
    }
}

TEST(D3D9Reference, PixelArithmeticOfVersions11To13)
{
    ExpectPixel1xAsTheReference(
        {"ps_1_1", "ps_1_2", "ps_1_3", "ps_legacy"},
        {
            {"tex, stage results in arithmetic, co-issue", "tex t0; tex t1; mul r0, t0, t1; add r0.rgb, r0, v0; +mov r0.a, v1.b"},
            {"texcoord saturates and sets w", "texcoord t0; texcoord t2; add r0, t0, t2"},
            {"source modifiers", "tex t0; add r0, t0_bias, v0_bx2; mad r1, 1-v1, c0_bx2, -t0_bias; mul r0, r0, r1;"
                                 "add r0, r0, -v0_bx2; add r0, r0, -c1_bias"},
            {"result shifts and saturation", "mul_x2 r0, v0, v1; mul_x4 r1, v0, c0; add_d2 r1, r1, r0; mad_x8 r1, r1, c1, r0;"
                                             "add_d4 r0, r1, -v1; mul_d8_sat r1, r1, c2; add_x2_sat r0, r0, r1"},
            {"a shift applies before the saturation", "def c0, 0.9, 0.8, -0.6, 1; add_d2_sat r0, c0, c0; add_d4_sat r1, c0, c0;"
                                                      "add r0, r0, r1"},
            {"defined constants are clamped to [-1, 1]",
             "def c0, 1.5, -2, 0.5, 3; def c1, 0.25, 0.25, 0.25, 0.25; mul r0, c0, c1"},
            {"cnd on r0.a, lrp, sub",
             "tex t0; mov r0, v0; cnd r1, r0.a, t0, v1; lrp r0, v0, t0, c0; sub r1, r1, c1; add r0, r0, r1"},
            {"a co-issued partner reads what the first writes",
             "mov r0, c3; mov r0.rgb, v0; +add r0.a, r0.b, c1; mul r0, r0, c2"},
            {"modified sources after their register changes",
             "mov r1, v0; add r0, r1_bias, c0; mov r1, v1; add r2, r1_bx2, c0; add r3, r1_bias, c0; add r0, r0, r2;"
             "add r0, r0, r3"},
            {"two constants and three", "add r0, c0, c1; mad r1, c2, c3, c4; lrp r0, c5, r0, r1"},
            {"texkill", "texkill t0; tex t1; mov r0, t1"},
            {"texbem and texbeml", "tex t0; texbem t1, t0; texbeml t2, t0; add r0, t1, t2"},
            {"texbem of a modified stage", "tex t0; texbem t1, t0_bx2; mov r0, t1"},
            {"texreg2ar and texreg2gb", "tex t0; texreg2ar t1, t0; texreg2gb t2, t0; add r0, t1, t2"},
            {"texm3x2tex", "tex t0; texm3x2pad t1, t0; texm3x2tex t2, t0; mov r0, t2"},
            {"texm3x3tex of a signed normal", "tex t0; texm3x3pad t1, t0_bx2; texm3x3pad t2, t0_bx2; texm3x3tex t3, t0_bx2;"
                                              "mov r0, t3"},
            {"texm3x3spec", "tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3spec t3, t0, c0; mov r0, t3"},
            {"texm3x3vspec", "tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3vspec t3, t0; mov r0, t3"},
        });
    ExpectPixel1xAsTheReference(
        {"ps_1_2", "ps_1_3"},
        {
            {"cmp, dp4", "tex t0; cmp r0, t0_bias, v0, c1; dp4 r1, v0_bx2, t0; dp3 r1.rgb, v1, c2; mad r0, r0, r1, c2"},
            {"texreg2rgb", "tex t0; texreg2rgb t1, t0; mov r0, t1"},
            {"texm3x3", "tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3 t3, t0; mov r0, t3"},
            {"texdp3 and texdp3tex", "tex t0; texdp3tex t1, t0; texdp3 t2, t0; add r0, t1, t2"},
        });
    ExpectPixel1xAsTheReference({"ps_legacy"},
                                {
                                    {"tex with the project control, by z and by w", "texldp t0; texldp t1.rgb; add r0, t0, t1"},
                                });
    ExpectPixel1xAsTheReference({"ps_1_3"}, {
                                                {"texm3x2depth", "tex t0; texm3x2pad t1, t0; texm3x2depth t2, t0; mov r0, t0"},
                                            });
}

TEST(D3D9Reference, PixelArithmeticOfVersion14)
{
    ExpectPixel1xAsTheReference(
        {"ps_1_4"},
        {
            {"texld and texcrd with divides", "texld r0, t0; texld r1, t1_dz; texcrd r2.rgb, t2_dw; texcrd r3.rgb, t3;"
                                              "add r0, r0, r1; add r0.rgb, r0, r2; mul r0.rgb, r0, r3"},
            {"texld of a texcrd register after the phase",
             "texcrd r0.rgb, t0; texld r1, t1; phase; texld r0, r0; add r0, r0, r1"},
            {"modifiers and replicate swizzles", "texld r0, t0; mad r1, r0_x2, v0_bx2, -c0_bias; add r2, 1-r0.b, r1.a;"
                                                 "mul_x4 r0.rgb, r1, r2; +mov_sat r0.a, r0_x2.g"},
            {"cnd per channel, cmp, lrp, dp3, dp4",
             "texld r0, t0; cnd r1, r0, v0, v1; cmp r2, r0_bias, c0, c1; lrp r3, r0, r1, r2;"
             "dp3 r4, r3, c2; dp4 r5, r3, v0; add r0, r3, r4; add r0, r0, r5"},
            {"shifts", "texld r0, t0; mul_x8 r1, r0, c0; add_d8 r2, r1, v0; mad_d2_sat r0, r2, c1, r1"},
            {"texkill of a register", "def c0, 1, 0, 0, 0; def c1, 0, 1, 1, 0; texld r2, t2; mad r1, r2.r, c0, c1; texkill r1;"
                                      "mov r0, v0"},
            {"texkill of a texcrd register", "texcrd r1.r, t1; texkill r1; mov r0, v0"},
            {"texdepth", "texld r1, t0; phase; mul r5, r1, c0; texdepth r5; mov r0, r1"},
            {"bem", "texld r1, t1; texcrd r2.rgb, t2; bem r2.rg, r2, r1; phase; texld r2, r2; mov r0, r2"},
        });
}

// Random programs of each version, vertex and pixel 2.0, 2.x and 3.0 in turn.
class CRandomReferenceTest : public testing::TestWithParam<uint32_t>
{
};

TEST_P(CRandomReferenceTest, ComputesWhatTheStreamMeans)
{
    const std::string text = RandomD3D9Program(GetParam());
    const SD3D9ReferenceReport report = CheckD3D9Reference({.tokens = AssembleD3D9(text), .seed = GetParam()});
    EXPECT_EQ(report.difference, "") << text;
}

INSTANTIATE_TEST_SUITE_P(D3D9Reference, CRandomReferenceTest, testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 60u, 257u, 760u));

// Random programs of vertex 1.1 and pixel 1.1 to 1.4 in turn.
class CRandomVersion1ReferenceTest : public testing::TestWithParam<uint32_t>
{
};

TEST_P(CRandomVersion1ReferenceTest, ComputesWhatTheStreamMeans)
{
    const std::string text = RandomD3D9Version1Program(GetParam());
    const SD3D9ReferenceReport report = CheckD3D9Reference({.tokens = AssembleD3D9(text), .seed = GetParam()});
    EXPECT_EQ(report.difference, "") << text;
}

INSTANTIATE_TEST_SUITE_P(D3D9Reference, CRandomVersion1ReferenceTest, testing::Range(0u, 20u));

/// A kernel check of a Direct3D 9 shader, whose inputs that leave their mode open are interpolated with perspective as a
/// runtime sets them.
SKernelCheck D3D9KernelCheck(const std::string& text, OPTIMIZER_LEVEL level, uint32_t seed)
{
    SKernelCheck check;
    check.shader = SCheckedShader::FromD3D9(AssembleD3D9(text));
    check.level = level;
    check.seed = seed;
    check.state.pixel.colorInterpolation = SHADER_INTERPOLATION_MODE::LINEAR;
    check.state.pixel.textureInterpolation = SHADER_INTERPOLATION_MODE::LINEAR;
    check.state.pixel.fogInterpolation = SHADER_INTERPOLATION_MODE::LINEAR;
    return check;
}

/// Calls `visit` with the check of the kernel of `text` for each generation at the lowest and the highest level, and the
/// words that name them.
void ForEachKernelAtBothLevels(const std::string& text, uint32_t seed,
                               const std::function<void(const SKernelCheck& check, const std::string& where)>& visit)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SKernelCheck check = D3D9KernelCheck(text, level, seed);
            check.family = family;
            visit(check, "generation " + std::to_string(static_cast<uint32_t>(family)) + ", level " +
                             std::to_string(static_cast<uint32_t>(level)));
        }
}

/// The first difference of a kernel on the model of the machine; empty where it computes what its IL computes.
std::string KernelDifference(const SKernelCheck& check)
{
    CKernelModel model;
    return CheckKernel(check, &model).difference;
}

// A relative index past the float constants reads what the runtime's buffer holds there in the IL, and 0 in the reference:
// such an invocation is not compared, the others are, and where every invocation reads past them nothing is.
TEST(D3D9Reference, ReadsPastTheConstantsAreNotCompared)
{
    ExpectAsTheReference({{"an index past the constants where an input is negative",
                           "vs_2_0; dcl_position v0; def c10, 300, 0, 0, 0; slt r1, v0, c10.y; mul r1.x, r1.x, c10.x;"
                           "mova a0.x, r1.x; mov r0, c[a0.x + 0]; mov oPos, r0"}});
    const SD3D9ReferenceReport report = CheckD3D9Reference(
        {.tokens = AssembleD3D9("vs_2_0; dcl_position v0; def c10, 300, 0, 0, 0; mova a0.x, c10.x; mov r0, c[a0.x + 0];"
                                "mov oPos, r0"),
         .seed = 1});
    EXPECT_TRUE(report.difference.starts_with("not compared: every invocation reads a constant outside the registers"))
        << report.difference;
    EXPECT_EQ(report.channelsCompared, 0u);
}

// The kernels of a few random programs at the lowest and highest level, on the model of the machine.
TEST(D3D9Reference, RandomProgramsRunOnTheMachineAsTheirIL)
{
    for (const uint32_t seed : {1u, 3u, 4u, 6u})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            CKernelModel model;
            EXPECT_EQ(CheckKernel(D3D9KernelCheck(RandomD3D9Program(seed), level, seed), &model).difference, "")
                << "seed " << seed << ", level " << static_cast<uint32_t>(level) << ": " << RandomD3D9Program(seed);
        }
    }
}

// A predicated write of a constant leaves the old value in the lanes that its predicate disables: a dot product that reads
// the channel afterwards must not take the constant as known there, whether it is a one, a zero or what an add folds to,
// and whether the write is a move or lies in a loop.
TEST(D3D9Reference, KernelsKnowNoConstantThatAPredicatedWriteLeaves)
{
    const struct
    {
        const char* name;
        const char* text;
        uint32_t seed;
    } rows[] = {
        {"a one moved in a loop",
         "vs_2_x; defi i0, 2, 3, 2, 0; mov r0, c40; mov r3, c43; mov r4, c44; mov r5, c45;"
         "setp_gt p0, r3.ywzx, r0.xyzw; loop aL, i0; (!p0.y) dst r4.xy, -r5.xxzz, r4.yyzx; endloop;"
         "m4x3 r0.xyz, r4.ywyx, c0; mov oD0, r0.ywyx",
         51409},
        {"a one moved",
         "vs_2_x; dcl_position v0; def c50, 0, 1, 0.5, 2; mov r4, c44; setp_gt p0, v0, c40; (p0.x) mov r4.w, c50.y;"
         "dp4 r0.x, r4, c0; mov oD0, r0.x",
         7},
        {"zeros moved",
         "vs_2_x; dcl_position v0; def c50, 0, 1, 0.5, 2; mov r4, c44; setp_gt p0, v0, c40; (p0.x) mov r4.xy, c50.x;"
         "dp4 r0.x, r4, c0; mov oD0, r0.x",
         7},
        {"a one added",
         "vs_2_x; dcl_position v0; def c50, 0, 1, 0.5, 2; mov r4, c44; setp_gt p0, v0, c40; (!p0.z) add r4.w, c50.y, c50.x;"
         "dp4 r0.x, r4, c0; mov oD0, r0.x",
         8},
    };
    for (const auto& row : rows)
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SKernelCheck check = D3D9KernelCheck(row.text, OPTIMIZER_LEVEL::LEVEL_3, row.seed);
            check.family = family;
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "") << row.name << ", generation " << static_cast<uint32_t>(family);
        }
}

// The kernels of shaders that read what a runtime sets: loop counts and booleans of its own, whatever the draw makes of
// the float constants.
TEST(D3D9Reference, KernelsReadTheRuntimesIntegerAndBooleanConstants)
{
    const SReferenceRow rows[] = {
        {"a loop counted by the runtime before a cube sample",
         "vs_3_0; dcl_cube s1; dcl_position v0; dcl_normal v1; dcl_position o0; dcl_texcoord0 o1; mov r0, v0; rep i2;"
         "add r0, r0, v1; endrep; texldl r1, v1, s1; mov o0, r0; mov o1, r1"},
        {"a loop counted by the runtime around a cube sample",
         "ps_3_0; dcl_texcoord0 v0; dcl_cube s1; mov r0, v0; rep i3; texldl r1, r0, s1; add r0, r0, r1; endrep;"
         "mov oC0, r0"},
    };
    for (const SReferenceRow& row : rows)
        ForEachKernelAtBothLevels(row.text, 3, [&](const SKernelCheck& check, const std::string& where) {
            EXPECT_EQ(KernelDifference(check), "") << row.name << ", " << where;
        });
}

// Kernels that round otherwise than the IL's own evaluation, as the compile's rewrites let them: at the highest level the
// power of lit, a product of a logarithm that the IL gives to an exponential, is one power, which lies many units in the
// last place from the IL's where the exponent is large; a dot product with a known one, which a move or a subroutine may
// leave, may add that channel's product last, where a cancellation of its neighbours then loses the low bits; the machine's
// interpolation weighs its ends apart, so that where its products cancel, a unit in the last place of a normalized weight moves
// the result by many, also where, on the vec4 path, the dot products round at every step, and where the compile takes another
// interpolation, between equal ends, for its end; and on the vec4 path a dot product with
// known zero products is one multiply, which fuses into the add that reads it, so that its rounded value less the unrounded
// product is not 0 but the rounding; a normalization alone takes the machine's reciprocal root, a unit in the last place from
// the IL's at times.
TEST(D3D9Reference, KernelsRoundAsTheCompileMay)
{
    const struct
    {
        const char* name;
        const char* text;
        OPTIMIZER_LEVEL level;
        uint32_t seed;
    } rows[] = {
        {"lit's power", "vs_2_0; dcl_position v0; dcl_texcoord0 v2; mul r2, v0, v2; lit r1, r2.yxwy; mov oPos, r1.zwxy",
         OPTIMIZER_LEVEL::LEVEL_3, 282},
        {"lit of a multiply-add",
         "vs_1_1; dcl_position v0; dcl_normal v1; mad r4, v0.wzyx, v1, c6; lit r3, r4.zxxw; mov oPos, r3",
         OPTIMIZER_LEVEL::LEVEL_3, 1145},
        {"a dot product with a one after a cancellation",
         "vs_1_1; dcl_position v0; dcl_normal v1; dcl_color0 v3; def c1, -1, 1, 100, 2; mad r4, v0.wzyx, v1, c14;"
         "add r3, v1, v3; expp r3.z, r4.x; exp r3.xy, r4.y; dp4 r6.x, r3.yxzw, c1; mov oPos, r6.x",
         OPTIMIZER_LEVEL::LEVEL_3, 10825},
        {"a dot product with a one that lit leaves in a subroutine",
         "vs_2_0; dcl_position v0; dcl_texcoord0 v2; mov r4, v2; mul r2, v0, v2; call l1; frc r6.x, r2.w;"
         "sincos r4.x, r6.x, c21, c22; m4x4 r3, r4.xwxy, c9; nrm r1.xyz, -r3.zwyx; mov oPos, r1.yyzx; ret; label l1;"
         "lit r4.xw, v0.xxzx; ret",
         OPTIMIZER_LEVEL::LEVEL_3, 1},
        {"an interpolation by a normalized weight",
         "vs_2_x; dcl_position v0; dcl_normal v1; mov r0, v0; mov r1, v1; mad r4, r0.wzyx, r1, c9; nrm r5.xy, -c11.ywyx;"
         "lrp r3.xyz, r5.zyxy, r4.wwxy, r1.wxzw; mov oPos, r3.yzxx",
         OPTIMIZER_LEVEL::LEVEL_0, 2149},
        {"an interpolation by weights of dot products that round at every step",
         "vs_3_0; dcl_position v0; dcl_color0 o2; def c20, 0, 1, 2, 3; def c23, 6.2831855, -3.1415927, 0, 0; mov r0, v0;"
         "mad r4, r0.wzyx, c41, c15; mova a0, c20.yzzx; frc r6.x, r4.y; mad r6.x, r6.x, c23.x, c23.y; sincos r2.xy, r6.x;"
         "frc r6.x, r0.y; mad r6.x, r6.x, c23.x, c23.y; sincos r2.x, r6.x; loop aL, i0; m3x4 r0, r2.xyxx, c9;"
         "lrp r2, -r0.xywx_abs, r0.zxzy, c[a0.y + 1].zxwy; endloop; mov o2, r0.wzwy",
         OPTIMIZER_LEVEL::LEVEL_0, 52478},
        {"an interpolation between two channels of one power, beside one weighed apart",
         "vs_2_0; dcl_normal v1; def c23, 6.2831855, -3.1415927, 0, 0; mov r1, v1; mov r5, c11; m3x4 r0.xyzw, r1.zxxz, c6;"
         "mov r6.x, v1.y; mad r6.x, r6.x, c23.x, c23.y; rcp r4.xz, c1.x; pow r1.yzw, -r4.z, -r5.z;"
         "mad r6.x, r6.x, c23.x, c23.y; sincos r1.y, r6.x, c21, c22; lrp r4.xy, -r0.yxzx, r1.ywwz, r1.wzyz;"
         "mov r4.w, c23.z; mov oPos, r4.wywx",
         OPTIMIZER_LEVEL::LEVEL_3, 50268},
        {"a normalization alone, whose reciprocal root the machine rounds as its precision allows",
         "ps_2_x; dcl t0; nrm r2.xyz, t0; mov oC0, r2.xyzx", OPTIMIZER_LEVEL::LEVEL_0, 2},
        {"a dot product left with one product",
         "vs_2_x; dcl_position v0; def c12, 0, 1.5, -0, -0; mov r5, c12; mov r3, c12; logp r5.z, v0.y;"
         "dp3 r2.w, r5.wzw, c10; sub r3.z, -r3.z, r2.w; dp3 r2.w, r5.wzw, c10; sub r3.z, -r3.z, r2.w; mov oPos, r3.z",
         OPTIMIZER_LEVEL::LEVEL_3, 1939},
    };
    for (const auto& row : rows)
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SKernelCheck check = D3D9KernelCheck(row.text, row.level, row.seed);
            check.family = family;
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "") << row.name << ", generation " << static_cast<uint32_t>(family);
        }
}

// A branch on a cube sample whose direction lies on an edge between two faces, where the model does not know which texels
// the sampler takes: other draws of inputs steer clear of the edge, unless the shader's own constants put it there.
TEST(D3D9Reference, KernelsBranchingOnWhatTheModelDoesNotKnowAreCheckedUnderAnotherDraw)
{
    const struct
    {
        const char* name;
        const char* text;
        bool isCompared;
    } rows[] = {
        {"a pixel's position and a drawn constant",
         "ps_3_0; dcl vPos.xy; dcl_cube s1; mov r5, c7; add r5.xy, r5, vPos; texld r3, r5, s1; if_lt r3.x, c1.x;"
         "mov r0, c2; else; mov r0, c3; endif; mov oC0, r0",
         true},
        {"a defined constant",
         "ps_3_0; dcl_cube s1; def c4, 1, -1, 0, 0; mov r5, c4; texld r3, r5, s1; if_lt r3.x, c1.x; mov r0, c2; else;"
         "mov r0, c3; endif; mov oC0, r0",
         false},
    };
    for (const auto& row : rows)
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SKernelCheck check = D3D9KernelCheck(row.text, OPTIMIZER_LEVEL::LEVEL_3, 173);
            check.family = family;
            CKernelModel model;
            const std::string difference = CheckKernel(check, &model).difference;
            if (row.isCompared)
                EXPECT_EQ(difference, "") << row.name << ", generation " << static_cast<uint32_t>(family);
            else
                EXPECT_TRUE(difference.starts_with("not compared: under every draw of inputs the machine stops: IF:"))
                    << row.name << ", generation " << static_cast<uint32_t>(family) << ": " << difference;
        }
}

// A cube sample at derivatives in a direction whose x equals its z, in the lane one pixel to the right: the direction lies
// on the edge between two faces, and the kernel, which chooses the face itself, may take the other one than the IL.
TEST(D3D9Reference, KernelsSamplingACubeOnAnEdgeAtDerivativesLeaveTheSampleOut)
{
    const char* text = "ps_3_0; dcl_cube s1; dcl_texcoord0 v0; dcl_texcoord1 v1; dcl vPos.xy; def c7, 1, 0.25, 2, 0.125;"
                       "mov r5, c7; add r5.xy, r5, vPos; texldd r3, r5, s1, v0, v1; mov oC0, r3.zwyw";
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SKernelCheck check = D3D9KernelCheck(text, OPTIMIZER_LEVEL::LEVEL_0, 2855);
        check.family = family;
        CKernelModel model;
        EXPECT_EQ(CheckKernel(check, &model).difference, "") << "generation " << static_cast<uint32_t>(family);
    }
}

// A cube direction that points to no face under every draw, on the machine as in the IL: the IL leaves the texels open and
// the model does not know them, so the kernel is compiled and not compared. The direction is a product of zero and the
// infinite reciprocal root of zero.
TEST(D3D9Reference, KernelsSamplingACubeInADirectionOfNoFaceAreNotCompared)
{
    const char* text = "vs_3_0; dcl_cube s1; dcl_position v0; dcl_position o0; dcl_fog o3.x; def c4, 0, 0, 0, 0;"
                       "rsq r1.x, c4.x; mul r2, r1.x, c4; texldl r0, r2, s1; mov o3.x, r0.x; mov o0, v0";
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SKernelCheck check = D3D9KernelCheck(text, OPTIMIZER_LEVEL::LEVEL_0, 60092);
        check.family = family;
        CKernelModel model;
        const std::string difference = CheckKernel(check, &model).difference;
        EXPECT_TRUE(difference.starts_with("not compared: under every draw of inputs the machine stops:"))
            << "generation " << static_cast<uint32_t>(family) << ": " << difference;
    }
}

// A projected cube sample whose w is zero: the IL divides the direction by it, which then points to no face and leaves the
// texels open, where the machine takes the sign of w alone and samples a face. Where a drawn constant gives that w, other
// draws of inputs steer clear of it; where the shader's own constant gives it, the kernel is compiled and not compared.
TEST(D3D9Reference, KernelsSamplingACubeProjectedByAZeroAreCheckedUnderAnotherDraw)
{
    const struct
    {
        const char* name;
        const char* text;
        bool isCompared;
    } rows[] = {
        {"a drawn constant", "ps_2_0; dcl t0; dcl_cube s1; mov r0, t0; mov_sat r0.w, -c5.x; texldp r1, r0, s1; mov oC0, r1",
         true},
        {"a defined constant",
         "ps_2_0; dcl t0; dcl_cube s1; def c20, 0, 0, 0, 0; mov r0, t0; mov r0.w, c20.x; texldp r1, r0, s1; mov oC0, r1", false},
    };
    for (const auto& row : rows)
        ForEachKernelAtBothLevels(row.text, 4, [&](const SKernelCheck& check, const std::string& where) {
            const std::string difference = KernelDifference(check);
            if (row.isCompared)
                EXPECT_EQ(difference, "") << row.name << ", " << where;
            else
                EXPECT_TRUE(difference.starts_with("not compared: under every draw of inputs lane "))
                    << row.name << ", " << where << ": " << difference;
        });
}

// A compile that may assume finite floats takes a product with a zero that it folds from constants as +0: here the bias of
// 0.5, negated, which the IL gives as -0, so that the projection by it reaches the other infinity.
TEST(D3D9Reference, KernelsMayDropAProductWithAZeroThatConstantsFoldTo)
{
    const char* text =
        "ps_1_4; def c0, 0.5, 0.5, 0.5, 0.5; mov r1, c4; mul r1.b, c4, -c0_bx2; phase; texld r1, r1_dz; mov r0, r1";
    ForEachKernelAtBothLevels(text, 64254, [](const SKernelCheck& check, const std::string& where) {
        EXPECT_EQ(KernelDifference(check), "") << where;
    });
}

// A texkill of the NaN that normalizing a zero vector gives: the IL keeps the pixel, as NaN < 0 does not hold, and a compile
// that assumes finite math may keep the lanes where x >= 0 holds and so discard it. Either is taken.
TEST(D3D9Reference, KernelsDiscardingOnANaNMayKeepOrDiscardThePixel)
{
    const char* text = "ps_2_0; dcl t0; def c20, 1, 1, 1, 1; mov_sat r4, -c6_abs; nrm r2.xyz, r4; mov r2.w, c20.x; texkill r2;"
                       "mov oC0, t0";
    ForEachKernelAtBothLevels(
        text, 1, [](const SKernelCheck& check, const std::string& where) { EXPECT_EQ(KernelDifference(check), "") << where; });
}

// Kernels that differ from the IL only where the compile fuses a multiply-add, which rounds once where the IL rounds twice,
// compute the same without such fusions: a sine whose argument a multiply-add gives, through a normalization and a dot
// product into an exponential, and, under unsafe math, an interpolation that the compile makes of a multiply-add of a
// difference.
TEST(D3D9Reference, KernelsThatDifferOnlyByFusedMultiplyAddsComputeTheSameUnfused)
{
    const struct
    {
        const char* name;
        const char* text;
        uint32_t seed;
    } rows[] = {
        {"a sine of a multiply-add",
         "ps_2_x; dcl t0; dcl t1; def c0, 100, 1, 7, 0.125; def c23, 6.2831855, -3.1415927, 0, 0; mov r0, t0; mov r1, t1;"
         "rsq r2.w, -c0.y; frc r6.x, r1.z; mad r6.x, r6.x, c23.x, c23.y; sincos r0.xy, r6.x, c21, c22; nrm r2.xyz, -r0.xzyz;"
         "m3x4 r3, r2.ywxx, c3; exp r5.yzw, r3.z; max r0, r1.zwwz, r5.wwwy; mov oC0, r0.wzwz",
         52366},
        {"an interpolation made of a multiply-add",
         "ps_1_4; def c1, 1.5, 100, -1, 0.25; texcrd r4.rgb, t4_dw; lrp r4.rga, c1, r4.b, 1-v0; dp3_sat r0, -r4_bx2, c0_x2",
         65424},
    };
    for (const auto& row : rows)
        ForEachKernelAtBothLevels(row.text, row.seed, [&](const SKernelCheck& check, const std::string& where) {
            const std::string difference = KernelDifference(check);
            EXPECT_TRUE(difference.empty() || ComputesTheSameUnfused(check, KernelDifference))
                << row.name << ", " << where << ": " << difference;
        });
}

// The position of a 3.0 pixel shader comes from the thread's header and takes no attribute of its own: the attributes
// declared beside it keep their places.
TEST(D3D9Reference, PixelPositionLeavesTheAttributesInPlace)
{
    const SReferenceRow rows[] = {
        {"an attribute beside the position", "ps_3_0; dcl_texcoord0 v0; dcl vPos.xy; mov oC0, v0"},
        {"attributes and the position read together",
         "ps_3_0; dcl_texcoord0 v0; dcl_color1 v3; dcl vPos.xy; add r0, v0, vPos.xyxy; mad oC0, r0, v3, c0"},
        {"the position and the face", "ps_3_0; dcl vFace; dcl vPos.xy; dcl_texcoord2 v1.xy; cmp r0, vFace, v1.xyxy, vPos.yxyx;"
                                      " mov oC0, r0"},
    };
    // On some generations the lowest level builds no sixteen-lane kernel.
    const std::pair<OPTIMIZER_LEVEL, uint32_t> builds[] = {
        {OPTIMIZER_LEVEL::LEVEL_0, 8}, {OPTIMIZER_LEVEL::LEVEL_3, 8}, {OPTIMIZER_LEVEL::LEVEL_3, 16}};
    for (const SReferenceRow& row : rows)
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            for (const auto& [level, width] : builds)
            {
                SKernelCheck check = D3D9KernelCheck(row.text, level, 2);
                check.family = family;
                check.width = width;
                check.continuesFromSimd8 = width > 8;
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "")
                    << row.name << ", generation " << static_cast<uint32_t>(family) << ", " << width << " lanes, level "
                    << static_cast<uint32_t>(level);
            }
}

} // namespace
} // namespace TARN::Test
