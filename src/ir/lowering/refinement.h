// The 64-bit divide and square root of LoomC and later, as both paths compute them: an estimate from the math unit, refined by
// a chain of multiply-adds that pass their extra precision on in the special accumulators.
#pragma once

#include "native/emit/native_emitter.h"

#include <span>

namespace TARN
{

enum class MACRO_VARIANT : uint8_t
{
    DIVIDE = 0,      ///< sources: dividend, divisor, 0, 1
    RECIPROCAL = 1,  ///< the same sources, with a dividend of 1
    SQUARE_ROOT = 2, ///< sources: radicand, 0, 1, 0.5
};

/// A source or destination of the macro instruction.
struct SRefinementOperand
{
    bool isSource = false;
    uint8_t index = 0;
    uint8_t accumulator = static_cast<uint8_t>(SPECIAL_ACCUMULATOR::NONE);
    bool isNegated = false;

    constexpr SRefinementOperand operator-() const { return {isSource, index, accumulator, !isNegated}; }
};

/// result = addend + left * right
struct SRefinementStep
{
    SRefinementOperand result, addend, left, right;
};

struct SRefinementChain
{
    MATH_FUNCTION estimate = {}; ///< goes to destination 0 and special accumulator 0
    /// All but the last run in round-to-nearest. Empty for a value that is no variant.
    std::span<const SRefinementStep> steps;
};

SRefinementChain GetRefinementChain(MACRO_VARIANT variant);

/// The estimate, which sets the emitter's flag in the lanes that need no refinement. Only DIVIDE_SEED reads `divisor`.
ErrorCode EmitEstimate(const CNativeEmitter& emit, MATH_FUNCTION function, const CNativeOperand& result,
                       const CNativeOperand& value, const CNativeOperand& divisor);

/// Clears the rounding mode in the control register.
ErrorCode EmitRoundToNearest(const CNativeEmitter& emit);

/// Where the operands of the macro instruction lie for some of its lanes.
struct SRefinementRegisters
{
    CNativeOperand sources[4];
    CNativeOperand destinations[6];
    CNativeOperand savedControl;
};

/// Runs the steps in the lanes whose flag the estimate left clear. Only the last step rounds as the shader has asked, and both
/// branches leave with its mode restored. The access mode of `lanes` is that of the opening branch.
ErrorCode EmitRefinement(const CNativeEmitter& lanes, uint32_t flag, const SRefinementChain& chain,
                         const SRefinementRegisters& registers);

} // namespace TARN
