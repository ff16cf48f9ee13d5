// Arithmetic on constants as the GPU does it: infinities, NaN, zeros and denormals follow its rules, not the host's.
// Results are the same bits on every host: every NaN that arithmetic makes is the GPU's own, and a minimum or maximum
// gives one of its operands, bits and all. Whatever may hold a signalling NaN is passed as bits, since a 32-bit x86 build
// returns a float on the floating-point stack, which turns a signalling NaN quiet.
#pragma once

#include "support/float_formats.h"

namespace TARN
{

/// Without `keepDenormals`, denormal operands count as zeros, except when added to a normal number, and a denormal result
/// becomes the zero of its sign.
float FoldFloatAdd(bool keepDenormals, float left, float right);
/// On bit patterns. Every NaN result is the GPU's own.
uint32_t FoldFloatMultiply(bool keepDenormals, uint32_t left, uint32_t right);
float FoldFloatDiv(bool keepDenormals, float dividend, float divisor);
float FoldFloatRsq(bool keepDenormals, float value);

/// On bit patterns. A NaN loses to any number; of two NaNs, the right one is the result. Denormals count as zeros of their
/// sign unless they are kept.
uint32_t FoldFloatMax(bool keepDenormals, uint32_t left, uint32_t right);
uint32_t FoldFloatMin(bool keepDenormals, uint32_t left, uint32_t right);

/// left * right + addend, rounded once. Denormals are kept.
float FoldFloatMad(float left, float right, float addend);

/// A result of arithmetic, rounded to a single as the GPU writes it: any NaN, whatever its sign and payload, is the GPU's.
uint32_t RoundToGpuFloat(double result);

enum class FOLD_COMPARISON : uint8_t
{
    GREATER,
    EQUAL,
    GREATER_EQUAL,
    LESS,
    NOT_EQUAL,
    LESS_EQUAL,
};

/// With a NaN, only NOT_EQUAL holds.
bool CompareFloatValues(float left, float right, FOLD_COMPARISON comparison);
bool CompareSignedValues(int32_t left, int32_t right, FOLD_COMPARISON comparison);
bool CompareUnsignedValues(uint32_t left, uint32_t right, FOLD_COMPARISON comparison);

uint32_t ReverseBits32(uint32_t word);

} // namespace TARN
