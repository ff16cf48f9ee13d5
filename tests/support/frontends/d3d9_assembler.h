// Direct3D 9 shaders as text, so that tests can write them readably.
//
//     ps_1_4                               // instructions end at a line break or a semicolon
//     def c0, 1, 0.5, 0, -1; texld r0, t0_dz.xyz
//     mad_x2_sat r0.rgb, 1-r0, -v0_bx2, c0
//     +mov r0.a, c0.b
//
// Versions      vs_1_0 to vs_3_0, ps_1_0 to ps_3_0, vs_2_x, ps_2_x and ps_legacy; the end token is added
// Opcodes       the names of D3D9_OPCODE in lower case, and texld, texldp, texldb, texcrd
// Suffixes      _sat _pp _centroid   _x2 _x4 _x8 _d2 _d4 _d8   _gt _eq _ge _lt _ne _le (if, break, setp)
// Prefixes      + co-issues, (p0.x) and (!p0) predicate
// Declarations  dcl, dcl_2d, dcl_cube, dcl_volume, dcl_<usage><index> as in dcl_texcoord3; def, defi, defb (true, false)
// Registers     r v c t a i b s l p o oT oD oC with a number; aL oPos oFog oPts oDepth vPos vFace
// Addressing    c[a0.x + 3], c3[a0.x], o[aL + 2]
// Sources       -x, 1-x, !x, and x_bias x_bx2 x_x2 x_dz x_dw x_abs; a swizzle (xyzw or rgba) repeats its last letter
// Precision     an operand may end in :16
// Raw tokens    "raw 0x10000001, 7" stands for these words; "comment 300" for a comment of that length
//
// Nothing checks that a version has an instruction or a register. Text that does not parse fails the running test.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace TARN::Test
{

std::vector<uint32_t> AssembleD3D9(std::string_view text);

} // namespace TARN::Test
