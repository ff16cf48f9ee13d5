// Random Direct3D 10 and later shaders as assembler text, for holding the front end against the reference on programs that
// no collection holds.
//
//     const std::string text = RandomD3D10Program(seed);
//
// A seed gives one program of one stage: a vertex shader (model 4.0 or 5.0), a pixel shader or a compute shader of a thread
// group of eight. Each program initialises its temporaries from its inputs, runs a random body and writes its outputs (a
// compute shader stores them to view u0 at its own words). The body mixes float, integer and bit arithmetic with negation,
// absolute values, saturation, swizzles and masks; conversions, among them of infinities, NaNs, denormals and the ends of
// the integers; if/else, counted loops with their conditional breaks and continues, switches with fall-through and default,
// a subroutine with a conditional return, discards; rows of a constant buffer at fixed and computed indices, the immediate
// constant buffer and an indexable temporary at computed indices; `ld` of a typed buffer and a texture, raw and structured
// loads, and in a compute shader the words of its neighbours through shared memory after a barrier. Every loop ends and
// every computed index is cut into its array.
#pragma once

#include <cstdint>
#include <string>

namespace TARN::Test
{

std::string RandomD3D10Program(uint32_t seed);

} // namespace TARN::Test
