// Random structured programs as IL text: nested conditionals, all four kinds of loop with integer or float counters, switches,
// breaks, continues, early returns and calls, some with predicates. Every program ends, reads no register before writing it, and
// leaves a trace of its path in o1. They use the registers that CPassBench declares, and expect small integers in the inputs and
// in cb0.
//
// With memory accesses, a share of the statements, drawn from the seed, reads resources the kernel check fills: cb0 at a
// computed index, the typed buffer t1, the raw buffer t2, texels of the small 2D texture t0 and its samples through s0
// (point) and s1 (linear), at coordinates kept inside, some with offsets. In pixel and compute shaders they also store,
// load and take atomics in the raw view u0, each lane in eight words of its own that start at r38.x * 32 bytes (r38.x is
// the lane's number from 0 to 7, which the shader gives it), and take atomics without a result in the raw view u1, one word
// for each operation, so that no result depends on the order in which the lanes land. r9 holds their addresses and
// coordinates.
//
// With extended arithmetic a share of the arithmetic, drawn from the seed, comes from further families of opcodes; their float
// values stay small multiples of powers of two, or are converted where they are not, so that every order of rounding agrees.
#pragma once

#include <tarn/shader_type.h>

#include <cstdint>
#include <string>

namespace TARN::Test
{

/// A recursive call keeps the loop counters that the calls it makes may take over in this array, the calls in flight one after
/// another, so that each copy of a subroutine counts with a counter of its own. Only programs with recursive calls name it.
constexpr uint32_t g_cSavedCounterArray = 31;
constexpr uint32_t g_cSavedCounterArrayLength = 36;

/// What a program reaches beyond registers. Without memory accesses a seed gives the program that it always gave.
struct SRandomProgramForm
{
    bool accessesMemory = false;
    /// Views take stores, loads and atomics in pixel and compute shaders; samples take implicit derivatives in pixel ones,
    /// where every pixel of the quad surely runs them (elsewhere they sample the largest level).
    SHADER_TYPE stage = SHADER_TYPE::VERTEX;
    /// Arithmetic also from the families that the plain programs leave out: dot products, float rounding and saturation,
    /// conversions between floats and integers at the edges of their ranges, bit fields and bit counts, carries and
    /// borrows, integer clamps and multiply-adds, and doubles. Without it a seed gives the program that it always gave.
    bool extendsArithmetic = false;
    /// Reads of memory only from cb0 and samples of the texture, as a Direct3D 9 shader has them: no buffers, texel loads
    /// or views. Without it a seed gives the program that it always gave.
    bool readsOnlyTexturesAndConstants = false;
    /// Opcodes that the front ends give and the other forms leave out: with extended arithmetic, swaps, signs, cross
    /// products, masked byte sums, halves and double copies and compares; with memory accesses, size queries of the texture
    /// and the buffers, further atomics with a result and, in pixel and compute shaders, samples with a least level.
    /// Without it a seed gives the program that it always gave.
    bool drawsFurtherOpcodes = false;
};

/// The same seed gives the same text on every platform. There is no END.
std::string MakeRandomProgram(uint32_t seed, bool allowsRecursion, const SRandomProgramForm& form = {});

} // namespace TARN::Test
