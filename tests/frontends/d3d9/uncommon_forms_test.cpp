// Instructions, registers, modifiers and declarations of Direct3D 9 shaders that compiled shaders seldom use, each taken
// through the whole compile on every generation at both swept levels, and run on the model of the machine against the IL
// evaluator where it can run them.
#include "tests/frontends/uncommon_forms.h"
#include "tests/support/frontends/d3d9_assembler.h"

#include <string>

namespace TARN::Test
{
namespace
{

SCheckedShader FromText(const std::string& text)
{
    return SCheckedShader::FromD3D9(AssembleD3D9(text));
}

/// A vertex shader of version 2.0 with a position and two more inputs, whose body writes the position and oT0.
std::string Vertex20(const std::string& body)
{
    return "vs_2_0; dcl_position v0; dcl_texcoord0 v1; dcl_normal v2; def c20, 0.5, -1.5, 2, 0.25;" + body;
}

/// The same for version 3.0, whose outputs are declared: o0 the position, o1 a texture coordinate.
std::string Vertex30(const std::string& body)
{
    return "vs_3_0; dcl_position v0; dcl_texcoord0 v1; dcl_normal v2; dcl_position o0; dcl_texcoord0 o1;"
           "def c20, 0.5, -1.5, 2, 0.25;" +
           body;
}

/// A vertex shader of version 2.x whose body, predicated by v1 < v2, writes some channels of r0, that starts as c20 and goes
/// to oT0.
std::string PredicatedVertex(const std::string& body)
{
    return "vs_2_x; dcl_position v0; dcl_texcoord0 v1; dcl_normal v2; def c20, 0.5, -1.5, 2, 0.25; setp_lt p0, v1, v2;"
           "mov r0, c20;" +
           body + "; mov oPos, v0; mov oT0, r0";
}

const SFormCase g_cVertexCases[] = {
    {"sub, sge", Vertex20("sub oPos, v0, v1; sge oT0, v1, v2")},
    {"sgn", Vertex20("sgn r0, v1, r1, r2; mov oPos, v0; mov oT0, r0")},
    {"sgn_sat", Vertex20("sgn_sat r0, v1, r1, r2; mov oPos, v0; mov oT0, r0")},
    {"predicated sgn, swizzled, partial mask", PredicatedVertex("(p0.y) sgn r0.xyw, -v1.wzyx, r1, r2")},
    {"predicated sgn_sat, swizzled, partial mask", PredicatedVertex("(!p0.x) sgn_sat r0.xyw, v1.yxwz, r1, r2")},
    // Direct3D 9 raises the magnitude of the base, so a negative one gives a number, not NaN.
    {"pow of a negative base", Vertex20("sub r0, v1, v2; pow r1.xy, r0.x, c20.x; pow r1.zw, -r0.y, c20.w; mov oPos, v0;"
                                        "mov oT0, r1")},
    {"crs", Vertex20("mov r0, c20; crs r0.xyz, v1, v2; mov oPos, v0; mov oT0, r0")},
    {"lit", Vertex20("lit oT0, v1; mov oPos, v0")},
    {"dst", Vertex20("dst oT0, v1, v2; mov oPos, v0")},
    {"exp, expp, logp", "vs_1_1; dcl_position v0; dcl_texcoord0 v1; exp r0, v1.x; expp r1, v1.y; logp r0.w, v1.z;"
                        "add oPos, v0, r1; mov oT0, r0"},
    {"m4x4, m4x3, m3x4, m3x3, m3x2", Vertex20("mov r0, c20; mov r2, c20; m4x4 oPos, v0, c0; m4x3 r0.xyz, v1, c4;"
                                              "m3x4 r1, v2, c8; m3x3 r2.xyz, v1, c12; m3x2 r2.xy, v2, c16; mad oT0, r0, r1, r2")},
    {"call, label, ret", Vertex20("mov r0, v1; call l0; mov oPos, v0; mov oT0, r0; ret; label l0; mul r0, r0, v2; ret")},
    {"callnz on a boolean", "vs_2_0; dcl_position v0; dcl_texcoord0 v1; defb b0, true; defb b1, false; mov r0, v1;"
                            "callnz l0, b0; callnz l1, !b1; mov oPos, v0; mov oT0, r0; ret; label l0; add r0, r0, r0; ret;"
                            "label l1; mul r0, r0, v1; ret"},
    {"break", Vertex20("defi i0, 4, 0, 1, 0; mov r0, c20.w; rep i0; add r0, r0, v1; break_gt r0.x, c20.x; endrep; mov oPos, v0;"
                       "mov oT0, r0")},
    {"setp, predicated, breakp", "vs_2_x; dcl_position v0; dcl_texcoord0 v1; def c20, 0.5, -1.5, 2, 0.25; defi i0, 4, 0, 1, 0;"
                                 "mov r0, c20.w; rep i0; add r0, r0, v1; setp_gt p0, r0, c20.x; (p0.y) mov r0.y, c20.z;"
                                 "breakp p0.x; endrep; mov oPos, v0; mov oT0, r0"},
    {"nop", Vertex20("nop; mov oPos, v0; mov oT0, v1; nop")},
    {"relative destination",
     Vertex30("defi i0, 2, 0, 1, 0; mov o0, v0; mov o1, v1; loop aL, i0; add o[aL + 0], v0, v2; endloop")},
    {"declaration usages", "vs_3_0; dcl_position v0; dcl_tangent v1; dcl_binormal v2; dcl_color v3; dcl_fog v4; dcl_psize v5;"
                           "dcl_depth v6; dcl_sample v7; dcl_tessfactor v8; dcl_position o0; dcl_tangent o1; dcl_binormal o2;"
                           "dcl_color o3; dcl_fog o4; dcl_psize o5; dcl_depth o6; dcl_sample o7; mov o0, v0; add o1, v1, v8;"
                           "mov o2, v2; mov o3, v3; mov o4, v4; mov o5, v5; mov o6, v6; mov o7, v7"},
    {"declaration usage transformed_position", "vs_3_0; dcl_positiont v0; dcl_position o0; mov o0, v0"},
    {"vertex sampler", "vs_3_0; dcl_position v0; dcl_texcoord0 v1; dcl_2d s0; dcl_position o0; dcl_texcoord0 o1;"
                       "mov o0, v0; texldl o1, v1, s0"},
    // A direction whose x and z are equal points at the edge between two faces, where the texel is left open; the lanes
    // whose first sample lands there send a direction that the model does not know to the second, and the others are
    // compared.
    {"cube sampled at a level, on an edge between faces",
     "vs_3_0; dcl_position v0; dcl_texcoord0 v1; dcl_cube s0; dcl_position o0; dcl_texcoord0 o1; mov o0, v0;"
     "texldl r0, v1.xyxw, s0; texldl o1, r0, s0"},
};

TEST(D3D9UncommonForms, VertexInstructionsAndRegisters)
{
    ExpectComputesTheSame(g_cVertexCases, FromText);
}

/// A pixel shader of version 2.0 with two texture coordinates.
std::string Pixel20(const std::string& body)
{
    return "ps_2_0; dcl t0; dcl t1; def c20, 0.5, -1.5, 2, 0.25;" + body;
}

/// A pixel shader of version 2.x whose body, predicated by t0 < t1, writes some channels of r1 from r0 = t0 - t1; r1 starts
/// as c20 and goes to oC0.
std::string PredicatedPixel(const std::string& body)
{
    return "ps_2_x; dcl t0; dcl t1; def c20, 0.5, -1.5, 2, 0.25; sub r0, t0, t1; mov r1, c20; setp_lt p0, t0, t1;" + body +
           "; mov oC0, r1";
}

/// LoomB reads centroid coordinates from a coverage word of the payload, which the model does not lay out; the colour inputs
/// of versions 1.x and a centroid texture coordinate take it.
const std::vector<RENDER_CORE_FAMILY> g_cCentroidFromCoverage = {RENDER_CORE_FAMILY::LOOM_B};

const SFormCase g_cPixelCases[] = {
    {"sgn", "ps_2_x; dcl t0; dcl t1; sub r0, t0, t1; sgn r1, r0, r2, r3; mov oC0, r1"},
    {"pow of a negative base", "ps_2_0; def c0, 0.5, 0.25, 1.5, 0; dcl t0; dcl t1; sub r0, t0, t1; pow r1.xy, r0.x, c0.x;"
                               "pow r1.zw, -r0.y, c0.z; mov oC0, r1"},
    {"sgn_sat", "ps_2_x; dcl t0; dcl t1; sub r0, t0, t1; sgn_sat r1, r0, r2, r3; mov oC0, r1"},
    {"predicated sgn, swizzled, partial mask", PredicatedPixel("(p0.y) sgn r1.xyw, -r0.wzyx, r2, r3")},
    {"predicated sgn_sat, swizzled, partial mask", PredicatedPixel("(!p0.x) sgn_sat r1.xyw, r0.yxwz, r2, r3")},
    {"cnd", "ps_1_1; def c0, 0.5, 0.25, 1, 0; mov r0.a, v0.a; cnd r0, r0.a, v0, v1", DRAWS::FLOATS, true,
     g_cCentroidFromCoverage},
    {"co-issued", "ps_1_1; mul r0.rgb, v0, v1; +add r0.a, v0.a, v1.a", DRAWS::FLOATS, true, g_cCentroidFromCoverage},
    {"result shifts",
     "ps_1_4; def c0, 0.125, 0.25, 0.5, 1; mul_x2 r1, v0, c0; mul_x4 r2, v0, c0; mul_x8 r3, v0, c0;"
     "add_d2 r1, r1, v1; add_d4 r2, r2, v1; add_d8 r3, r3, v1; add r0, r1, r2; add_sat r0, r0, r3",
     DRAWS::FLOATS, true, g_cCentroidFromCoverage},
    {"source modifiers",
     "ps_1_4; def c0, 0.125, 0.25, 0.5, 1; add r1, v0_bias, 1-v1; mad r2, v0_bx2, c0, -v1_bias;"
     "mul r3, v0_x2, -v1_bx2; mad r3, -v1_x2, c0, r3; add r0, r1, r2; add_sat r0, r0, r3",
     DRAWS::FLOATS, true, g_cCentroidFromCoverage},
    {"texcoord", "ps_1_1; texcoord t0; texcoord t1; add r0, t0, t1"},
    {"texreg2ar, texreg2gb", "ps_1_1; tex t0; texreg2ar t1, t0; texreg2gb t2, t0; add r0, t1, t2"},
    {"texreg2rgb", "ps_1_2; tex t0; texreg2rgb t1, t0; mov r0, t1"},
    {"texm3x2pad, texm3x2tex", "ps_1_1; tex t0; texm3x2pad t1, t0_bx2; texm3x2tex t2, t0_bx2; mov r0, t2"},
    {"texm3x3pad, texm3x3tex", "ps_1_1; tex t0; texm3x3pad t1, t0_bx2; texm3x3pad t2, t0_bx2; texm3x3tex t3, t0_bx2; mov r0, t3"},
    {"texm3x3spec",
     "ps_1_1; def c0, 0, 0, 1, 0; tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3spec t3, t0, c0; mov r0, t3"},
    {"texm3x3vspec", "ps_1_1; tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3vspec t3, t0; mov r0, t3"},
    {"texm3x3", "ps_1_2; tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3 t3, t0; mov r0, t3"},
    {"texdp3, texdp3tex", "ps_1_2; tex t0; texdp3 t1, t0; texdp3tex t2, t0; add r0, t1, t2"},
    {"texm3x2depth", "ps_1_3; tex t0; texm3x2pad t1, t0; texm3x2depth t2, t0; mov r0, v0", DRAWS::FLOATS, true,
     g_cCentroidFromCoverage},
    {"texdepth", "ps_1_4; texcrd r5.xyz, t1; phase; texdepth r5; mov r0, v0", DRAWS::FLOATS, true, g_cCentroidFromCoverage},
    {"texbem, texbeml", "ps_1_1; tex t0; texbem t1, t0; texbeml t2, t0; add r0, t1, t2"},
    {"bem", "ps_1_4; def c2, 0.5, 0.25, 0, 0; texcrd r1.xyz, t1; bem r1.xy, r1, c2; phase; texld r0, r1"},
    {"texld divided by z and w", "ps_1_4; texld r0, t0_dz; texld r1, t1_dw.xyw; add r0, r0, r1"},
    // Near the middle of the faces of +z and -z, so that no texel lies on another face; a negative w turns the direction round.
    {"texldp on a cube, w of either sign",
     "ps_3_0; dcl_texcoord0 v0; dcl_cube s0; def c0, 0.05, 0.05, 0, 0; def c1, 0, 0, 1, -2; def c2, 0, 0, -1, 3;"
     "mad r0, v0, c0, c1; texldp r1, r0, s0; mad r0, v0, c0, c2; texldp r2, r0, s0; add oC0, r1, r2"},
    {"centroid", "ps_2_0; dcl_centroid t0; dcl_2d s0; texld r0, t0, s0; mov oC0, r0", DRAWS::FLOATS, true,
     g_cCentroidFromCoverage},
    {"predicated, setp", "ps_2_x; dcl t0; dcl t1; def c20, 0.5, -1.5, 2, 0.25; setp_lt p0, t0, t1; mov r0, t0; (p0) mov r0, t1;"
                         "(!p0.x) add r0.x, r0, c20; mov oC0, r0"},
    {"callnz on a predicate, label, ret",
     "ps_2_x; dcl t0; dcl t1; mov r0, t0; setp_ge p0, t0, t1; callnz l0, p0.y; mov oC0, r0; ret; label l0;"
     "add r0, r0, t1; ret"},
    // A pixel is dropped where any channel is below zero, not only the last; the second texkill keeps dead what the first
    // dropped.
    {"texkill decided by a middle channel",
     "ps_2_0; dcl t0; dcl t1; def c20, 1, 1, 1, 1; mov r0, c20; sub r0.y, t0, t1; texkill r0; mov oC0, t0"},
    {"two texkills", "ps_2_0; dcl t0; dcl t1; sub r0, t0, t1; texkill r0; sub r1, t1, t0; texkill r1; mov oC0, t0"},
    {"breakp", "ps_3_0; dcl_texcoord0 v0; dcl_texcoord1 v1; def c20, 0.5, -1.5, 2, 0.25; defi i0, 4, 0, 1, 0; mov r0, c20.w;"
               "rep i0; add r0, r0, v0; setp_gt p0, r0, c20.x; breakp p0.x; endrep; mov oC0, r0"},
    {"defb, if on a boolean", "ps_3_0; dcl_texcoord0 v0; defb b0, true; defb b1, false; mov r0, v0; if b0; add r0, r0, r0; endif;"
                              "if !b1; mul r0, r0, v0; endif; mov oC0, r0"},
    {"partial precision with saturation", Pixel20("mul_sat_pp r0, t0, c20.z; mov oC0, r0")},
    {"loop counter", "ps_3_0; dcl_texcoord0 v0; def c0, 0.5, 0.25, 1, 0; def c1, 1, 2, 3, 4; def c2, -1, 0.5, 2, 8;"
                     "defi i0, 3, 0, 1, 0; mov r0, v0; loop aL, i0; mad r0, r0, c0.x, c[aL + 0]; endloop; mov oC0, r0"},
    {"minimum precision of 16 bits", "ps_3_0; dcl_texcoord0 v0; dcl_texcoord1 v1; add r0:16, v0:16, v1; mul r1, r0:16, v0;"
                                     "mov oC0, r1"},
};

TEST(D3D9UncommonForms, PixelInstructionsAndRegisters)
{
    ExpectComputesTheSame(g_cPixelCases, FromText);
}

/// An instruction of a later version than the shader's is not translated.
const SRefusedForm g_cRefusedForms[] = {
    {"sgn on version 1.1",
     "vs_1_1; dcl_position v0; sgn r0, v0, r1, r2; mov oPos, r0",
     {std::begin(g_cTestGenerations), std::end(g_cTestGenerations)},
     "not translated"},
};

TEST(D3D9UncommonForms, Refusals)
{
    ExpectRefused(g_cRefusedForms, FromText);
}

} // namespace
} // namespace TARN::Test
