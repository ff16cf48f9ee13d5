// Random Direct3D 10 and later shaders as assembler text, for holding the front end against the reference on programs that
// no collection holds.
//
//     const std::string text = RandomD3D10Program(seed);
//
// A seed gives one program of one stage: a vertex, pixel or geometry shader (model 4.0 or 5.0, the opcodes of 5.0 only in
// 5.0), a hull or domain shader of patches of three control points on the triangle domain, or a compute shader of a thread
// group of eight. Each program initialises its temporaries from its inputs, runs a random body and writes its outputs (a
// compute shader stores them to view u0 at its own words; a geometry shader emits a strip of vertices, some of them from its
// body, and cuts it; a hull shader's control-point phase runs the body and its patch-constant phase writes the factors).
// Geometry, hull and domain shaders read the elements of their input vertices or control points at fixed and computed
// indices, and their ids or the point in the domain. The body mixes float, integer and bit
// arithmetic with negation, absolute values, saturation, swizzles and masks; conversions, among them of infinities, NaNs,
// denormals and the ends of the integers; in some programs of model 5.0 double arithmetic, comparisons and conversions;
// if/else, counted loops with their conditional breaks and continues, switches with fall-through and default, a subroutine
// with a conditional return, discards; rows of a constant buffer at fixed and computed indices, the immediate constant
// buffer and an indexable temporary at computed indices; `ld` of a typed buffer and a texture, raw and structured loads. In
// some programs samples of textures of one, two and three dimensions and of arrays, with a level, a bias, derivatives or a
// compared reference, gathers of each form and the sizes of textures; those that take their level from the derivatives only
// in a pixel shader where its quads run together. A compute shader also reads its thread and group ids, the words of its
// neighbours through shared memory after a barrier, loads and stores its own elements of a structured and a typed view, and
// runs atomics: those with a result at its own words, the others also at words that every invocation shares, whose order
// leaves the result alone. Some programs of model 5.0 call the bodies of an interface array of two instances, at fixed and
// computed instances; pixel shaders of model 5.0 also evaluate their inputs at the centroid, at a sample and at an offset,
// ask for the sample count and positions of a multisampled texture or of the rasterizer, and for the level of detail of a
// sample. Every loop ends and every computed index is cut into its array.
#pragma once

#include <cstdint>
#include <string>

namespace TARN::Test
{

std::string RandomD3D10Program(uint32_t seed);

} // namespace TARN::Test
