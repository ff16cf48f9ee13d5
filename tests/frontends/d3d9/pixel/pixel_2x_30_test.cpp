// Pixel versions 2.0, 2.x and 3.0.
#include "tests/frontends/d3d9/pixel/pixel_test_support.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

#include <cmath>

namespace TARN::Test
{
namespace
{

TEST(D3D9Pixel2x, Arithmetic)
{
    // Colours are not saturated here, so negative and large results are visible. rsq, log and pow
    // work on the magnitude: rsq of -4 is 1/2, and pow of -3 with 1/2 is the root of 3. nrm takes
    // the length from xyz only, sqrt(9 + 16 + 16), but divides w by it too. frc rounds down, so
    // -1/4 gives 3/4. The matrix rows are consecutive constants and may run into a def: m3x2 with
    // c7 takes its second row from c8.
    ExpectColors(
        "ps_2_0; dcl v0; dcl t2; def c8, 1, -2, 3, -4",
        {
            {"sub oC0, v0, -c8", {1.25f, -1.5f, 3.75f, -3}},
            {"sub oC0, v0, c3_abs", {-0.75f, -1.5f, -2.25f, -3}},
            {"abs oC0, c8", {1, 2, 3, 4}},
            {"abs oC0, -c3", {1, 2, 3, 4}},
            {"mad_sat oC0, v0, c3, c0", {0.25f, 1, 0, 1}},
            {"min r0, v0, c1; max oC0, r0, c2", {0.25f, 0.5f, 0.5f, 0.75f}},
            {"rsq oC0.x, c8.w; log oC0.y, -c3.w; exp oC0.z, c3.z; rcp oC0.w, c3.y", {0.5f, 2, 0.125f, 0.5f}},
            {"pow oC0, c3.y, c8.z", {8, 8, 8, 8}},
            {"pow oC0, c3.z, c0.x", {std::sqrt(3.f), std::sqrt(3.f), std::sqrt(3.f), std::sqrt(3.f)}},
            {"pow oC0, -c3_abs.z, c0.x", {std::sqrt(3.f), std::sqrt(3.f), std::sqrt(3.f), std::sqrt(3.f)}},
            {"pow oC0, c3.y, -c0.x", {std::sqrt(0.5f), std::sqrt(0.5f), std::sqrt(0.5f), std::sqrt(0.5f)}},
            {"frc oC0, -v0", {0.75f, 0.5f, 0.25f, 0}},
            {"lrp oC0, c0, c1, c2", {0.5625f, 0.375f, 0.375f, 0.75f}},
            {"cmp oC0, c3, v0, c8", {1, 0.5f, 3, 1}},
            {"sgn oC0, c3, r1, r2", {-1, 1, -1, 1}},
            {"crs oC0.xyz, t2, c8; mov oC0.w, c0", {7, 2, -1, 0}},
            {"nrm oC0, c8.zwww", {3 / std::sqrt(41.f), -4 / std::sqrt(41.f), -4 / std::sqrt(41.f), -4 / std::sqrt(41.f)}},
            {"sincos r0.xy, c0.x, c4, c5; mov oC0, r0", {std::cos(0.5f), std::sin(0.5f), 0, 0}},
            {"dp2add oC0.xy, v0, c3, c8.z; dp2add oC0.zw, t2, c8, v0.x", {3.75f, 3.75f, -1.75f, -1.75f}},
            {"m4x4 oC0, t2, c0", {1, 0.625f, 1.625f, -2}},
            {"m4x3 r0.xyz, t2, c1; mov oC0, r0", {0.625f, 1.625f, -2, 0}},
            {"m3x4 oC0, t2, c0", {1, 0.5f, 1.25f, -4}},
            {"m3x3 r0.xyz, t2, c0; mov oC0, r0", {1, 0.5f, 1.25f, 0}},
            {"m3x2 r0.xy, t2, c7; mov oC0, r0", {0, 4, 0, 0}},
        });
}

SILEnvironment MakeFlowEnvironment()
{
    SILEnvironment environment = MakePixelEnvironment();
    std::vector<SILValue>& constants = environment.constantBuffers[0];
    // i1 repeats twice, and as a loop it starts at 3 and steps by -2.
    constants[g_cFirstIntRow + 1] = SILValue::Ints(2, 3, -2, 0);
    // A row holds four flags, so the second row is b4 to b7.
    constants[g_cFirstBoolRow + 1] = SILValue::Ints(0, 1, 0, 0); // only b5
    return environment;
}

TEST(D3D9Pixel2x, FlowControlAndPredicates)
{
    // Adding c8 = (1, 0, 0, 0) makes r0.x a counter of the passes through the code under test.
    const std::string count = "add r0, r0, c8;";
    const std::string done = "mov oC0, r0;";
    for (const char* version : {"ps_2_x", "ps_3_0"})
    {
        // Nested reps multiply: 3 outer passes of 2 inner ones give 6 in x, and the add after the
        // inner loop gives 3 in y. For the predicates, c3 > 0 holds in y and w only, so those
        // channels take the (p0) result and x and z the (!p0) one. The ret before a label keeps
        // the main code from running into the subroutine.
        ExpectColors(
            std::string(version) + "; def c8, 1, 0, 0, 0; defi i0, 3, 0, 0, 0; mov r0, c8.y",
            {
                {"rep i0; rep i1;" + count + "endrep; add r0.y, r0, c8.x; endrep;" + done, {6, 3, 0, 0}},
                {"rep i0;" + count + "break_ge r0.x, c3.y; endrep;" + done, {2, 0, 0, 0}},
                {"rep i0;" + count + "setp_lt p0.y, r0.x, c3.y; breakp !p0.y; endrep;" + done, {2, 0, 0, 0}},
                {"rep i0;" + count + "if b5; break; endif; endrep;" + done, {1, 0, 0, 0}},
                {"rep i0; call l0; endrep;" + done + "ret; label l0; rep i1;" + count + "endrep; ret", {6, 0, 0, 0}},
                {"callnz l2, b5; callnz l2, b4; callnz l2, !b6;" + done + "ret; label l2;" + count + "ret", {2, 0, 0, 0}},
                {"if !b5; mov r0, c0; else; mov r0, c1; endif;" + done, {1, 0.5f, 0, 0.25f}},
                {"if_lt c3.x, r0.x; mov r0, c0; else; mov r0, c1; endif;" + done, {0.5f, 0.5f, 0.25f, 0}},
                {"setp_gt p0, c3, r0; (p0) mov r0, c1; (!p0) sub r0, c2, c0;" + done, {-0.375f, 0.5f, 0.25f, 0.25f}},
                {"setp_gt p0, c3, r0; (p0) dp2add r0, c0, c1, c8.x; (!p0.y) m3x2 r0.xy, c3, c0;" + done, {0, 1.75f, 0, 1.75f}},
                {"setp_gt p0, c3, r0; if p0.w;" + count + "endif;" + done, {1, 0, 0, 0}},
            },
            {}, MakeFlowEnvironment());
    }
    // A loop with an empty body leaves no code at all.
    ExpectIL("ps_2_x; rep i0; endrep; mov oC0, c0", "MOV o0, cb0[0]; END");
}

// i0 runs aL through 0, 1, 2 and i1 through 3, 1.
TEST(D3D9Pixel30, LoopsKeepTheirCounter)
{
    // The constant read depends on aL, so the sum reveals which counter values were seen.
    const std::string gather = "add r0, r0, c0[aL];";
    // After an inner loop, inline or in a called subroutine, aL must be that of the outer loop
    // again. In y the inner loop adds c3 + c1 = 2.5 on each of three passes and the outer one c0 +
    // c1 + c2 = 1.25, together 8.75. Inputs can be indexed as well: i1 reads v3 and then v1.
    ExpectColors(
        "ps_3_0; dcl_texcoord0 v0; dcl_texcoord1 v1; dcl_texcoord2 v2; dcl_texcoord3 v3; defi i0, 3, 0, 1, 0; mov r0, c4",
        {
            {"loop aL, i0;" + gather + "endloop; mov oC0, r0", {1.625f, 1.25f, 0.75f, 1}},
            {"loop aL, i1; add r0, r0, v0[aL]; endloop; mov oC0, r0", {1, 0.5f, 0.25f, 2.75f}},
            {"loop aL, i0; loop aL, i1;" + gather + "endloop;" + gather + "endloop; mov oC0, r0",
             {1.625f, 8.75f, -8.25f, 13.75f}},
            {"loop aL, i0; call l0;" + gather + "endloop; mov oC0, r0; ret; label l0; loop aL, i1;" + gather + "endloop; ret",
             {1.625f, 8.75f, -8.25f, 13.75f}},
            {"loop aL, i1; endloop; sincos r0.y, c0.x; mov oC0, r0", {0, std::sin(0.5f), 0, 0}},
        },
        {}, MakeFlowEnvironment());
}

TEST(D3D9Pixel2x, Sampling)
{
    const std::string prologue = "ps_3_0; dcl_texcoord0 v0; dcl_2d s1;";
    // Bias and level come from the w of the swizzled coordinate, so v0.wzyx supplies v2.x. texkill
    // tests only the channels named in its mask.
    ExpectIL(prologue + "texld_pp oC0, v0, s1.wzyx; texldp oC0, v0, s1; texldb oC0, v0.wzyx, s1; texldl oC0, c1, s1;"
                        "(p0) texldd oC0, v0, s1, c0, c1; dsx oC0, v0; dsy oC0, v0; texkill r0.yw",
             "SAMPLE.pp o0, v2, t1.wzyx, s1; SAMPLE_PROJ o0, v2, t1, s1; SAMPLE_BIAS o0, v2.wzyx, t1, s1, v2.x;"
             "SAMPLE_LOD o0, cb0[1], t1, s1, cb0[1].w; (p0) SAMPLE_GRAD o0, v2, t1, s1, cb0[0], cb0[1];"
             "DERIV_X o0, v2; DERIV_Y o0, v2; DISCARD_CMP_ANY.lt r0.yw, l(0, 0, 0, 0); END");

    // A def is folded into literals with swizzle and negation applied: the w of -c0.wzyx is -1 and
    // becomes the level.
    ExpectIL(prologue + "def c0, 1, 2, 3, 4; texldl oC0, -c0.wzyx, s1",
             "SAMPLE_LOD o0, l(-4.0, -3.0, -2.0, -1.0), t1, s1, l(-1.0, -1.0, -1.0, -1.0); END");

    SD3D9TestSetup setup;
    setup.pixelState.samplerCompares[1] = 1;
    // The reference value is the z of the coordinate after swizzling, hence v2.y for v0.wzyx.
    ExpectIL(prologue + "(p0.x) texld oC0, v0.wzyx, s1; texldp oC0, v0, s1; texldb oC0, v0, s1; texldl oC0, v0, s1",
             "(p0.x) SAMPLE_CMP o0, v2.wzyx, t1, s1, v2.y; SAMPLE_PROJ_CMP o0, v2, t1, s1, v2.z;"
             "SAMPLE_CMP_BIAS o0, v2, t1, s1, v2.z; SAMPLE_CMP_LOD o0, v2, t1, s1, v2.z; END",
             setup);
    // The shader declares only t5.xy, but the comparison needs z as its reference, so the input
    // mask has to grow.
    const CD3D9Translation narrow("ps_2_0; dcl t5.xy; dcl_2d s1; texld oC0, t5, s1", setup);
    EXPECT_EQ(narrow.GetShader().GetInputDeclarations()->GetMask(g_cTexCoord0 + 5), SHADER_MASK::XYZ);

    // The compare flag is still set, so gathering takes precedence over it.
    setup.pixelState.samplerGathers[1] = 1;
    // The coordinates are moved by half a texel, 0.5 divided by the texture size, with z and w of
    // the offset cleared so that they stay unchanged. Predicate and write mask apply only to the
    // last move, since the steps before it work on the temporary r1.
    ExpectIL(prologue + "(p0.x) texldp oC0.xy, v0, s1",
             "RESOURCE_SIZE r1, l(0, 0, 0, 0), t1; DIV r1, l(0.5, 0.5, 0.5, 0.5), r1; MOV_I32 r1.zw, l(0, 0, 0, 0);"
             "ADD r1, r1, v2; GATHER4 r1, r1, t1, s1; (p0.x) MOV o0.xy, r1.zxyw; END",
             setup);
}

TEST(D3D9Pixel2x, Declarations)
{
    // t1 is declared twice: the second dcl names neither mask nor centroid, yet the centroid mode
    // stays and the mask ends as XYW, not full. t3 keeps its mask X although y is read.
    const CD3D9Translation translation("ps_2_0; dcl_centroid t1.xy; dcl t1; dcl t3.x; dcl_cube s2;"
                                       "mov oC1, t1.y; mov oC1.x, t1.w; mov oDepth, t3.y");
    ASSERT_TRUE(translation.Succeeded());
    const CShader& shader = translation.GetShader();
    const CShaderInputDecl& inputs = *shader.GetInputDeclarations();
    EXPECT_EQ(inputs.GetMask(g_cTexCoord0 + 1), SHADER_MASK::XYW);
    EXPECT_EQ(inputs.GetInterpolationMode(g_cTexCoord0 + 1), SHADER_INTERPOLATION_MODE::LINEAR_CENTROID);
    EXPECT_EQ(inputs.GetMask(g_cTexCoord0 + 3), SHADER_MASK::X);
    EXPECT_EQ(shader.GetResourceDeclarations()->GetResourceType(2), SHADER_RESOURCE_TYPE::TEXTURE_CUBE);
    // Outputs are declared only when written, so oC0 is absent.
    EXPECT_FALSE(shader.GetOutputDeclarations()->IsDeclared(0));
    EXPECT_EQ(shader.GetOutputDeclarations()->GetUsageIndex(1, SHADER_CHANNEL::X), 1u);
    EXPECT_EQ(shader.GetOutputDeclarations()->GetUsage(g_cDepth, SHADER_CHANNEL::X), SHADER_USAGE::DEPTH);
}

TEST(D3D9Pixel30, Inputs)
{
    using enum SHADER_INTERPOLATION_MODE;
    SD3D9TestSetup setup;
    setup.pixelState.fogMode = D3D9_FOG_MODE::FROM_INPUT;
    // v3 carries two texture coordinates in separate channel pairs, and v2 has a position semantic
    // with index 1, which ends up with usage NONE.
    const CD3D9Translation translation(
        "ps_3_0; dcl_color1 v0; dcl_normal_centroid v1.xyz; dcl_position1 v2; dcl_tangent v4.x;"
        "dcl_texcoord0 v3.xy; dcl_texcoord1 v3.zw; dcl vPos.xy; dcl vFace; add oC0.x, vPos, vFace.y",
        setup);
    ASSERT_TRUE(translation.Succeeded());
    // vFace becomes input 12 and has a single channel, so even vFace.y reads x.
    EXPECT_EQ(PrintIL(translation.GetShader().GetMainList()), CanonicalIL("ADD o0.x, v0, v12.x; END"));

    const struct
    {
        uint32_t number;
        SHADER_USAGE usage;
        SHADER_MASK mask;
        // Input 1 has no dcl in the shader and comes from the fog mode. The colour is interpolated
        // at the centroid without asking for it, while the normal asks for it and the tangent
        // stays LINEAR.
        SHADER_INTERPOLATION_MODE interpolation;
    } expected[] = {{0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW, DEFAULT},
                    {1, SHADER_USAGE::FOG_FACTOR, SHADER_MASK::X, LINEAR},
                    {2, SHADER_USAGE::SECONDARY_COLOR, SHADER_MASK::XYZW, LINEAR_CENTROID},
                    {3, SHADER_USAGE::NORMAL, SHADER_MASK::XYZ, LINEAR_CENTROID},
                    {4, SHADER_USAGE::NONE, SHADER_MASK::XYZW, DEFAULT},
                    {5, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW, DEFAULT},
                    {6, SHADER_USAGE::TANGENT, SHADER_MASK::X, LINEAR},
                    {12, SHADER_USAGE::FRONT_FACE, SHADER_MASK::X, DEFAULT}};
    const CShaderInputDecl& inputs = *translation.GetShader().GetInputDeclarations();
    for (const auto& [number, usage, mask, interpolation] : expected)
    {
        SCOPED_TRACE(number);
        EXPECT_EQ(inputs.GetUsage(number, SHADER_CHANNEL::X), usage);
        EXPECT_EQ(inputs.GetMask(number), mask);
        EXPECT_EQ(inputs.GetInterpolationMode(number), interpolation);
    }
    // The second coordinate set in v3 starts at z, so the usage index has to be kept per channel.
    EXPECT_EQ(inputs.GetUsageIndex(5, SHADER_CHANNEL::Z), 1u);
}

TEST(D3D9Pixel2x, Refusals)
{
    // Wraps the body from the inside out, so that depth 2 gives open, open, body, close, close. An
    // empty opening text produces an unmatched end.
    const auto nested = [](const std::string& open, const std::string& close, int depth) {
        std::string text = "mov oC0, c0;";
        while (depth-- > 0)
            text = open + text + close;
        return "ps_3_0;" + text;
    };
    // Loop and rep are counted separately: four of each nest to a depth of eight and pass, while
    // five of one kind are refused below.
    EXPECT_TRUE(CD3D9Translation(nested("loop aL, i0; rep i0;", "endrep; endloop;", 4)).Succeeded());
    // Besides nesting, these cover a shader without code, a partial colour write in version 2.0,
    // loop and aL before version 3.0, register numbers out of range, a sampler operand that is no
    // sampler, and setp without a comparison.
    ExpectRefused({nested("rep i0;", "endrep;", 5), nested("loop aL, i0;", "endloop;", 5), nested("", "endrep;", 1),
                   nested("", "endloop;", 1), "ps_3_0", "ps_2_0; mov oC0.xyz, c0", "ps_2_0; lit oC0, c0",
                   "ps_2_x; loop aL, i0; mov oC0, c0; endloop", "ps_2_x; mov oC0, c0[aL]", "ps_2_0; mov oC4, c0",
                   "ps_2_0; dcl t8; mov oC0, c0", "ps_2_0; texld oC0, c0, s16", "ps_2_0; texld oC0, c0, r0",
                   "ps_3_0; dcl_texcoord0 v18; mov oC0, c0", "ps_3_0; mov oC0, oPos", "ps_3_0; setp p0, c0, c1"});
}

} // namespace
} // namespace TARN::Test
