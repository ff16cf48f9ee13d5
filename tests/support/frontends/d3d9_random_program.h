// Random Direct3D 9 shaders as assembler text, for holding the front end against the reference on programs that no
// collection holds.
//
//     const std::string text = RandomD3D9Program(seed);
//
// A seed gives one vertex or pixel shader of version 2.0, 2.x or 3.0, valid for its version. Each program declares its
// inputs, samplers and constants, initialises its temporaries from its inputs, runs a random body and writes its outputs.
// The body mixes arithmetic (scalar, vector, dot and matrix forms) with negation, absolute values where the version has
// them, saturation, swizzles and masks; float constants that the shader defines and that the runtime sets, at fixed indices
// and relative to a0 or aL; where the version has them, static branches on boolean constants, loops with aL and rep over
// integer constants, subroutines called plainly or on a condition, comparisons into predicates and predicated instructions,
// branches and breaks on comparisons and predicates; texld and its projected and biased forms, texldl, texldd, texkill,
// dsx and dsy. Every loop ends and every relative index stays inside the constants.
//
//     const std::string text = RandomD3D9Version1Program(seed);
//
// Gives vertex 1.1 and pixel 1.1 to 1.4 shaders in turn. A pixel shader samples its texture stages first, each once and in
// order, with tex, texcoord, texkill, the bump, register and dot-product reads and the 3x2 and 3x3 texture matrices (with
// texm3x2depth, texm3x3spec and vspec), or in 1.4 with texld and texcrd in one or two phases, bem, texkill and texdepth;
// then it computes with cnd as its version reads it, cmp, dot products, result shifts, saturation, the bias, bx2, x2,
// negation and inversion source modifiers, replicate swizzles and co-issued pairs, reading no more than two registers of a
// kind in an instruction. A vertex 1.1 shader loads a0.x with mov, from fractions, and reads constants relative to it.
#pragma once

#include <cstdint>
#include <string>

namespace TARN::Test
{

std::string RandomD3D9Program(uint32_t seed);

/// The same for vertex 1.1 and pixel 1.1 to 1.4.
std::string RandomD3D9Version1Program(uint32_t seed);

} // namespace TARN::Test
