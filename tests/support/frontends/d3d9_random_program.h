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
#pragma once

#include <cstdint>
#include <string>

namespace TARN::Test
{

std::string RandomD3D9Program(uint32_t seed);

} // namespace TARN::Test
