// The operands of the fused forms that the peephole rewrites make in place of an add: the multiply-add of a product and
// an addend, and the linear interpolation of a multiply-add whose factor is a difference against its own addend.
#pragma once

#include "ir/instruction.h"

#include <optional>

namespace TARN
{

class CDefUseChains;

/// Field c of `swizzle`, for every channel c of `mask`, becomes the field of `swizzle` that field c of `composed` picks;
/// the fields of the other channels stay.
uint8_t ComposeSwizzleOverMask(uint8_t swizzle, uint8_t composed, uint8_t mask);

/// Makes `result` multiply `multiply`'s two factors and add `addend`. The absolute value and negation that `product`, the
/// add's read of the multiply, carried move onto the factors; with `composed`, the swizzle through which the add read the
/// product on the vec4 path, the factors' swizzles pick the channels that the add read. `result` has three sources and
/// is out of the chains; it records itself again.
[[nodiscard]] ErrorCode BuildMadOperands(const CIRInstruction& multiply, const SIROperand& product, const SIROperand& addend,
                                         std::optional<uint8_t> composed, CIRInstruction& result, CDefUseChains& chains);

/// Makes `result` = lerp(factor, x, c) from the multiply-add (x - c) * factor + c: `factor` is the multiply-add's other
/// factor, `add` the difference with c at source `constant`, and `addend` the multiply-add's read of c, whose modifiers
/// the lerp keeps. With `composed`, the swizzle through which the multiply-add read the difference on the vec4 path, x is
/// read in the channels that the multiply-add read. `result` is out of the chains; it records itself again.
[[nodiscard]] ErrorCode BuildLerpOperands(const CIRInstruction& add, uint32_t constant, const SIROperand& factor,
                                          const SIROperand& addend, std::optional<uint8_t> composed, CIRInstruction& result,
                                          CDefUseChains& chains);

} // namespace TARN
