// Pixel versions 1.0 to 1.4 and the legacy version. The colour that they return is saturated.
#include "tests/frontends/d3d9/pixel/pixel_test_support.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

namespace TARN::Test
{
namespace
{

TEST(D3D9Pixel1x, ArithmeticAndModifiersAreTheSameInEveryVersion)
{
    // Each text is run under every version, so the expected colours may not depend on rules that
    // only one version has.
    for (const char* version : {"ps_legacy", "ps_1_0", "ps_1_1", "ps_1_2", "ps_1_3", "ps_1_4"})
    {
        SCOPED_TRACE(version);
        // The inputs are v0 = (1/4, 1/2, 3/4, 1), v1 = (1/2, 1/4, 1/8, 3/4), c0 = (1/2, 1/2, 1/4,
        // 0), c1 = (1, 1/2, 0, 1/4), c2 = (1/8, 1/4, 1/2, 3/4) and c3 = (-1, 2, -3, 4). The cnd
        // test is strict: v0.y = 1/2 is not above 1/2 and selects c2. The lrp rows that read r0
        // fail if r0 is written before its last read. A def is clamped to [-1, 1], so 3 in c4
        // counts as 1 and gives 1 * 1/4 + 1/2 = 3/4.
        ExpectColors(version, {
                                  {"sub r0, v0, v1", {0, 0.25f, 0.625f, 0.25f}},
                                  {"sub r0, c0, -c2", {0.625f, 0.75f, 0.75f, 0.75f}},
                                  {"mad r0, c0, c1, c2", {0.625f, 0.5f, 0.5f, 0.75f}},
                                  {"dp3 r0, v0, v1", {0.34375f, 0.34375f, 0.34375f, 0.34375f}},
                                  {"dp4 r0, v0, c0", {0.5625f, 0.5625f, 0.5625f, 0.5625f}},
                                  {"cmp r0, c3, c0, c2", {0.125f, 0.5f, 0.5f, 0}},
                                  {"cnd r0, v0, c0, c2", {0.125f, 0.25f, 0.25f, 0}},
                                  {"cnd r0, c1, c0, c2", {0.5f, 0.25f, 0.5f, 0.75f}},
                                  {"lrp r0, c0, c1, c2", {0.5625f, 0.375f, 0.375f, 0.75f}},
                                  {"mov r0, c0; lrp r0, r0, c1, c2", {0.5625f, 0.375f, 0.375f, 0.75f}},
                                  {"mov r0, c1; lrp r0, c0, r0, c2", {0.5625f, 0.375f, 0.375f, 0.75f}},
                                  {"mov r0, c2; lrp_sat r0, c0, c1, r0", {0.5625f, 0.375f, 0.375f, 0.75f}},
                                  {"mov r0, v0_bias", {0, 0, 0.25f, 0.5f}},
                                  {"mov r0, -c2_bias", {0.375f, 0.25f, 0, 0}},
                                  {"mov r0, v0_bx2", {0, 0, 0.5f, 1}},
                                  {"mov r0, -v1_bx2", {0, 0.5f, 0.75f, 0}},
                                  {"mov r0, 1-v1.abgr", {0.25f, 0.875f, 0.75f, 0.5f}},
                                  {"add r0, c2_x2, -v1_x2.b", {0, 0.25f, 0.75f, 1}},
                                  {"mov_x2 r0, c2", {0.25f, 0.5f, 1, 1}},
                                  {"mov_x4 r0, c2.r", {0.5f, 0.5f, 0.5f, 0.5f}},
                                  {"mul_x8 r0, c2.r, v1", {0.5f, 0.25f, 0.125f, 0.75f}},
                                  {"mov_d4 r0.rgb, c3; mov_d8 r0.a, c3", {0, 0.5f, 0, 0.5f}},
                                  {"add_d2_sat r0, v0, v1", {0.375f, 0.375f, 0.4375f, 0.875f}},
                                  {"def c4, 3, -3, 0.5, 0; mad r0, c4, c2.g, c0.r", {0.75f, 0.25f, 0.625f, 0.5f}},
                              });
    }
}

TEST(D3D9Pixel1x, AModifiedSourceIsComputedOnceUntilItsRegisterChanges)
{
    // The biased v0 is kept in r10 and serves all three uses, as v0 cannot change.
    ExpectIL("ps_1_1; add r0, v0_bias, v0_bias; mul r0, r0, v0_bias",
             "ADD r10, v2, l(-0.5); ADD r0, r10, r10; MUL r0, r0, r10; MOV.sat o0, r0; END");
    // A kept value has to be dropped once its register is written, even if only in alpha or by a
    // texld. In the first text the last r1_x2 must be twice c2, starting with 0.25; a stale value
    // would be twice v0 and start with 0.5.
    ExpectColors("ps_1_4", {
                               // Another modifier is expanded between the write and the second use.
                               {"mov r1, v0; mov r2, r1_x2; mov r1, c2; mov r2, 1-r1; mov r0, r1_x2", {0.25f, 0.5f, 1, 1}},
                               {"mov r1, v0; mov r0.rgb, r1_x2; mov r1.a, c2.r; mov r0.a, r1_x2", {0.5f, 1, 1, 0.25f}},
                               {"mov r1, v0; mov r2, r1_x2; texld r1, t0; mov r0, r1_x2", {1, 0.5f, 0.25f, 0.25f}},
                               // More modified sources than there are temporaries for them.
                               {"mad r1, 1-v0, v0_x2, v0_bias; mad r2, v1_x2, v1_bias, 1-v1; mul r0, 1-v0, 1-v1",
                                {0.375f, 0.375f, 0.21875f, 0}},
                           });
}

TEST(D3D9Pixel1x, ACoIssuedPairReadsBeforeItWrites)
{
    // The second half of a pair must see the registers as they were before the first. In the first
    // text r0.a takes the old r0.b, 3/4 from v0, and not the 1/4 that the first half has just
    // written.
    ExpectColors("ps_1_1", {
                               {"mov r0, v0; mov r0.rgb, c0; +mov r0.a, r0.b", {0.5f, 0.5f, 0.25f, 0.75f}},
                               {"mov r0, v0; mov_x2 r0.rgb, c2; +mov r0.a, 1-r0.b", {0.25f, 0.5f, 1, 0.25f}},
                               {"tex t0; mov t0.rgb, c0; +mov t0.a, t0.b; mov r0, t0", {0.5f, 0.5f, 0.25f, 0.125f}},
                               {"mov r0, v0; mov r0.a, c0; +dp3 r0.rgb, r0.a, c2", {0.875f, 0.875f, 0.875f, 0}},
                           });
    ExpectColors("ps_1_4", {{"texcrd r0.rgb, t1; phase; mov r0.rgb, c0; +cnd r0.a, r0.b, c1, c2", {0.5f, 0.5f, 0.25f, 0.75f}}});
    // When the first half writes no channel that the second reads, the pair becomes two plain
    // moves without a temporary.
    ExpectIL("ps_1_1; mov r0.rgb, v0; +mov r1.a, r0.a", "MOV r0.xyz, v2; MOV r1.w, r0.w; MOV.sat o0, r0; END");
}

TEST(D3D9Pixel1x, DefinitionsAreNotFoldedBeforeDirect3D9)
{
    const CD3D9Translation translation("ps_1_1; def c3, 2, 0, 0, 0; mov_x2 r0, c3", {.apiLevel = D3D9_API_LEVEL::DIRECT3D_8});
    ASSERT_TRUE(translation.Succeeded());
    // At this level c3 stays a read of the constant buffer and the factor 2 comes from cb0[10].y,
    // where a Direct3D 9 shader has a literal as in the r10 test above.
    EXPECT_EQ(PrintIL(translation.GetShader().GetMainList()),
              CanonicalIL("MOV r0, cb0[3]; MUL r0, r0, cb0[10].y; MOV.sat o0, r0; END"));
    // The store holds the values behind those reads: the def clamped from 2 to 1 in record 3, and
    // the scale factors 1, 2, 4 and 8 in record 10. It belongs to the translation, which must
    // outlive this reference.
    const CD3D9ConstantStore& store = *translation.GetContext().clampedConstants;
    EXPECT_EQ(store.GetSecondRecord(3), MakeD3D9FloatRecord(1, 0, 0, 0));
    EXPECT_EQ(store.GetSecondRecord(10), MakeD3D9FloatRecord(1, 2, 4, 8));
}

// After "tex t0", t0 is (1/2, 1/4, 1/8, 0). Its products with the coordinates of stages 1, 2 and 3 are 7/32, 1/2 and 1/4.
TEST(D3D9Pixel1x, TextureAddressing)
{
    // The pads compute the first two rows of the matrix product, and the instruction on t3 adds
    // the third. The three therefore have to follow one another in stage order.
    const std::string pads = "texm3x3pad t1, t0; texm3x3pad t2, t0;";
    // The test sampler returns the coordinates it was given as colour and the stage number divided
    // by 8 as alpha, so 0.375 means stage 3. The reflection is 2(N.E)N - (N.N)E without
    // normalization; for c1 its x is 2 * 15/32 * 7/32 - 369/1024 = -159/1024. The added c0.r keeps
    // such negative results from being saturated to 0, and the factor c2.g keeps the larger vspec
    // results below 1.
    ExpectColors(
        "ps_1_3; tex t0",
        {
            {"mov r0, t0", {0.5f, 0.25f, 0.125f, 0}},
            {"texcoord t3; mul r0, t3, c0.r", {0.5f, 0, 0, 0.5f}},
            {"tex t1; texreg2ar t2, t1; mov r0, t2", {0.125f, 0.25f, 0.125f, 0.25f}},
            {"texreg2gb t1, t0; mov r0, t1", {0.25f, 0.125f, 0.5f, 0.125f}},
            {"texreg2rgb t1, t0_bx2; mov r0, -t1", {0, 0.5f, 0.75f, 0}},
            {"texdp3 t1, t0; mov r0, t1", {0.21875f, 0.21875f, 0.21875f, 0.21875f}},
            {"texdp3tex t2, t0; mov r0, t2", {0.5f, 0, 0, 0.25f}},
            {"texm3x2pad t1, t0; comment 2; texm3x2tex t2, t0; mov r0, t2", {0.21875f, 0.5f, 0, 0.25f}},
            {pads + "texm3x3 t3, t0; mov r0, t3", {0.21875f, 0.5f, 0.25f, 1}},
            {pads + "texm3x3tex t3, t0; mov r0, t3", {0.21875f, 0.5f, 0.25f, 0.375f}},
            // N.N is 369/1024. N.E is 15/32 for c1, and 167/128 for the interpolated (1/4, 1/2, 4).
            {pads + "texm3x3spec t3, t0, c1; add r0, t3, c0.r", {0.5f - 159 / 1024.f, 0.5f + 591 / 2048.f, 0.734375f, 0.875f}},
            {pads + "texm3x3vspec t3, t0; mad r0, t3, c2.g, c0.r",
             {0.5f + 1969 / 16384.f, 0.5f + 2303 / 8192.f, 0.5f - 101 / 512.f, 0.59375f}},
        });
}

TEST(D3D9Pixel1x, DepthAndKill)
{
    // Depth is read from channel 0 of its own output, which is not saturated as the colour is.
    const auto depthOf = [](const std::string& text) { return RunPixelShader(text).outputs[g_cDepth].Float(0); };
    // The depth is the first product divided by the second, 7/32 / 1/2 = 0.4375. A zero divisor
    // gives 1 whatever the numerator.
    EXPECT_EQ(depthOf("ps_1_3; tex t0; texm3x2pad t1, t0; texm3x2depth t2, t0; mov r0, v0"), 0.4375f);
    EXPECT_EQ(depthOf("ps_1_3; tex t0; texm3x2pad t4, t0; texm3x2depth t5, t0; mov r0, v0"), 1) << "0 / 0";
    EXPECT_EQ(depthOf("ps_1_3; tex t2; texm3x2pad t3, t2; texm3x2depth t4, t2; mov r0, v0"), 1) << "-4 / 0";
    // Minus zero has to count as a zero divisor too, although its sign bit is set.
    SILEnvironment negativeZero = MakePixelEnvironment();
    negativeZero.inputs[g_cTexCoord0 + 2] = ValueOf({-0.0f, -0.0f, -0.0f, 0});
    EXPECT_EQ(RunPixelShader("ps_1_3; tex t0; texm3x2pad t1, t0; texm3x2depth t2, t0; mov r0, v0", {}, negativeZero)
                  .outputs[g_cDepth]
                  .Float(0),
              1)
        << "0.21875 / -0";
    // texdepth divides r by g: v0 gives 1/4 / 1/2. The next line gives 1/4 / 1/8 = 2, which shows
    // that the quotient is not limited to 1.
    EXPECT_EQ(depthOf("ps_1_4; mov r5, v0; phase; texdepth r5; mov r0, v0"), 0.5f);
    EXPECT_EQ(depthOf("ps_1_4; texcrd r5.xyz, t1; phase; texdepth r5; mov r0, v0"), 2);

    EXPECT_TRUE(RunPixelShader("ps_1_1; texkill t3; mov r0, v0").isDiscarded);
    EXPECT_FALSE(RunPixelShader("ps_1_1; texkill t2; mov r0, v0").isDiscarded);
    EXPECT_TRUE(RunPixelShader("ps_1_4; texcrd r1.xyz, t3; phase; texkill r1; mov r0, v0").isDiscarded);
    // Alpha is -1 here, yet the pixel survives, because only the first three channels decide. The
    // discarded cases have -2 in the z of t3.
    EXPECT_FALSE(RunPixelShader("ps_1_4; mov r1, v0; mov r1.a, -v0; phase; texkill r1; mov r0, v0").isDiscarded);
}

SILEnvironment MakeBumpEnvironment()
{
    SILEnvironment environment = MakePixelEnvironment();
    // Register 2 packs scale and offset of two stages: (2, 0) for stage 0 and (4, 1/4) for stage
    // 1. Registers 6 and 7 are the matrices of those stages; x and y weigh the two source channels
    // for u, z and w for v.
    environment.constantRegisters = {{2, ValueOf({2, 0, 4, 0.25f})}, // the luminance scale and offset of stages 0 and 1
                                     {6, ValueOf({0, 0.5f, 0.5f, 0})},
                                     {7, ValueOf({0.5f, 1, 0.25f, 0})}};
    return environment;
}

// Stage 1 perturbs by (1/2, 1/8) and has the luminance 3/4; stage 0 by (1/8, 1/4), with 1/4.
TEST(D3D9Pixel1x, BumpMapping)
{
    const SILEnvironment environment = MakeBumpEnvironment();
    // The stage of the destination supplies the matrix. For stage 1 and t0 = (1/2, 1/4, 1/8), u
    // moves by 1/2 * 1/2 + 1 * 1/4 = 1/2 and the luminance is 1/8 * 4 + 1/4 = 3/4. The luminance
    // scales alpha as well, from 1/8 to 3/32.
    ExpectColors("ps_1_1; tex t0",
                 {{"texbem t1, t0; mov r0, t1", {0.75f, 0.25f, 0, 0.125f}},
                  {"texbeml t1, t0; mov r0, t1", {0.5625f, 0.1875f, 0, 0.09375f}}},
                 {}, environment);
    // In the legacy version the stage of the source, here 0, supplies matrix and luminance. A _dz
    // or _dw on the source divides the coordinates of t1 before the offset is added: 1/4 / 1/2 +
    // 1/8 = 0.625.
    ExpectColors("ps_legacy; tex t0",
                 {{"texbeml t1, t0; mov r0, t1", {0.09375f, 0.09375f, 0, 0.03125f}},
                  {"texbem t1, t0_dz; mov r0, t1", {0.625f, 0.5f, 1, 0.125f}},
                  {"texbem t1, t0_dw; mov r0, t1", {1, 0.75f, 0, 0.125f}}},
                 {}, environment);
    ExpectColors("ps_1_4; texld r2, t0",
                 {{"texcrd r1.xyz, t1; bem r1.xy, r1, r2; phase; texld r0, r1", {0.75f, 0.25f, 0.5f, 0}},
                  {"bem r1.xy, c2, v1; mov r0, r1", {0.625f, 0.375f, 0, 0}}},
                 {}, environment);

    const CD3D9Translation translation("ps_1_4; bem r2.xy, r0, r1");
    // The flag follows the destination r2, not the source r1.
    EXPECT_TRUE(translation.GetTranslator()->HasBumpFlag(2));
    EXPECT_FALSE(translation.GetTranslator()->HasBumpFlag(1));
    EXPECT_EQ(translation.GetShader().GetConstantRegisterDeclarations()->GetCount(), 10u);
}

TEST(D3D9Pixel1x, ProjectedStages)
{
    SD3D9TestSetup setup;
    // Stage 1 divides by z = 1/2, stage 3 by w = 4. The division also applies to texcoord, and in
    // texbem it comes before the perturbation: 1/4 / 1/2 + 1/2 = 1.
    setup.pixelState.textureProjections[1] = D3D9_TEXTURE_PROJECTION::THREE_COMPONENTS;
    setup.pixelState.textureProjections[3] = D3D9_TEXTURE_PROJECTION::FOUR_COMPONENTS;
    ExpectColors("ps_1_1",
                 {{"tex t1; mov r0, t1", {0.5f, 0.25f, 1, 0.125f}},
                  {"tex t3; mov r0, t3", {0.25f, 0, 0, 0.375f}},
                  {"texcoord t1; mov r0, t1", {0.5f, 0.25f, 1, 0.5f}},
                  {"texcoord t3; mov r0, t3", {0.25f, 0, 0, 1}},
                  {"tex t0; texbem t1, t0; mov r0, t1", {1, 0.375f, 1, 0.125f}},
                  {"tex t0; texbem t1, t0; mov r0, t0", {0.5f, 0.25f, 0.125f, 0}}},
                 setup, MakeBumpEnvironment());
    // The legacy texldp divides by itself, without any projection state: t1.xyz by its z, t0 by
    // its w of 2. In version 1.1, below, the same instruction samples t0 undivided.
    ExpectColors("ps_legacy", {{"texldp t1.xyz; mov r0, t1", {0.5f, 0.25f, 1, 0.125f}},
                               {"texldp t0; mov r0, t0", {0.25f, 0.125f, 0.0625f, 0}}});
    ExpectColors("ps_1_1", {{"texldp t0; mov r0, t0", {0.5f, 0.25f, 0.125f, 0}}});
}

TEST(D3D9Pixel14, PhasesAndCoordinates)
{
    // With .xyw the w coordinate arrives in the third channel. Channels that a later texcrd does
    // not write survive the phase change, so the 1/8 from t0.z remains in r0.z. After a phase,
    // texld may take its coordinates from a register computed before.
    ExpectColors("ps_1_4", {
                               {"texld r0, t1_dz.xyz", {0.5f, 0.25f, 1, 0}},
                               {"texld r3, t0_dw.xyw; mov r0, r3", {0.25f, 0.125f, 0.0625f, 0.375f}},
                               {"texld r0, t1.xyw", {0.25f, 0.125f, 0.25f, 0}},
                               {"texcrd r0.xy, t0_dw.xyw", {0.25f, 0.125f, 0, 0}},
                               {"texcrd r0.xy, t1_dz.xyz", {0.5f, 0.25f, 0, 0}},
                               {"texcrd r0.xyz, t1.xyw", {0.25f, 0.125f, 0.25f, 0}},
                               {"texcrd r0.xyz, t1; mov r0.x, c1", {1, 0.125f, 0.5f, 0}},
                               {"texcrd r0.xyz, t0; phase; texcrd r0.xy, t1", {0.25f, 0.125f, 0.125f, 0}},
                               {"texld r1, t0; add r1, r1, c0; phase; texld r2, r1; mov r0, r2", {1, 0.75f, 0.375f, 0.25f}},
                               {"texcrd r1.xyz, t1; phase; texld r0, r1_dz", {0.5f, 0.25f, 1, 0}},
                           });
    // texcrd emits no move of its own; later reads of r1 go straight to the input v6.
    ExpectIL("ps_1_4; texcrd r1.xyz, t1; dp3 r0, r1, v0", "DOT3 r0, v6, v2; MOV.sat o0, r0; END");
}

TEST(D3D9Pixel1x, DeclaresWhatItMeets)
{
    SD3D9TestSetup setup;
    setup.pixelState.textureTypes[1] = 1;
    setup.pixelState.fogMode = D3D9_FOG_MODE::FROM_INPUT;
    // t4 is first read as xyz and then with _dw, so its declared mask has to be the union of both
    // reads. The destination register selects the texture: r1 uses the cube type set for stage 1
    // although it reads t4.
    const CD3D9Translation translation("ps_1_4; texld r0, t3; texld r1, t4; texld r2, t4_dw.xyw; mul r0, r0, v1", setup);
    ASSERT_TRUE(translation.Succeeded());

    const CShaderInputDecl& inputs = *translation.GetShader().GetInputDeclarations();
    EXPECT_FALSE(inputs.IsDeclared(g_cDiffuse));
    EXPECT_EQ(inputs.GetUsage(g_cDiffuse + 1, SHADER_CHANNEL::X), SHADER_USAGE::SECONDARY_COLOR);
    // No instruction reads the fog input; it is declared because the fog mode asks for it.
    EXPECT_EQ(inputs.GetUsage(4, SHADER_CHANNEL::X), SHADER_USAGE::FOG_FACTOR);
    EXPECT_EQ(inputs.GetMask(g_cTexCoord0 + 3), SHADER_MASK::XYZ);
    EXPECT_EQ(inputs.GetMask(g_cTexCoord0 + 4), SHADER_MASK::XYZW);
    EXPECT_EQ(inputs.GetUsageIndex(g_cTexCoord0 + 4, SHADER_CHANNEL::X), 4u);

    const CShaderResourceDecl& resources = *translation.GetShader().GetResourceDeclarations();
    EXPECT_EQ(resources.GetResourceType(0), SHADER_RESOURCE_TYPE::TEXTURE_3D);
    EXPECT_EQ(resources.GetResourceType(1), SHADER_RESOURCE_TYPE::TEXTURE_CUBE);
}

TEST(D3D9Pixel1x, StepsOverForeignInstructionsAndRefusesBadOnes)
{
    // Instructions that do not fit here are skipped without emitting code, and the final move of
    // r0 to the output is still added.
    ExpectIL("ps_1_1; min r0, r1, r1; texm3x2tex t1, t0; phase", "MOV.sat o0, r0; END");
    // A lone texm3x3pad still emits its product, whereas the open texm3x2pad below makes the
    // translation fail.
    ExpectIL("ps_1_1; texm3x3pad t1, t0; mov r0, v0", "DOT3 r3.x, r2, v6; MOV r0, v2; MOV.sat o0, r0; END");
    // The cases cover unfinished pad sequences, register numbers past the end of their file, a
    // division modifier outside texture instructions, a constant as destination and relative
    // addressing.
    ExpectRefused({"ps_1_1; texm3x2pad t1, t0; mov r0, v0", "ps_1_1; texm3x2pad t1, t0",
                   "ps_1_1; texm3x3pad t1, t0; texm3x3pad t2, t0", "ps_1_1; tex t8", "ps_1_1; mov r0, t8",
                   "ps_legacy; texbem t1, t9", "ps_1_4; mov r32, v0", "ps_1_4; texld r16, t0", "ps_1_4; texcrd r0, t8",
                   "ps_1_4; mov r0, r1_dz", "ps_1_4; mov c0, v0", "ps_1_4; mov r0, c0[aL]"});
}

} // namespace
} // namespace TARN::Test
