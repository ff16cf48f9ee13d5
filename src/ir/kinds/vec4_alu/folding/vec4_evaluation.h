// The results of vec4 ALU opcodes on constants, one channel at a time.
#pragma once

#include "ir/known_constants.h"
#include "ir/opcode.h"
#include "ir/operand.h"

#include <array>
#include <optional>

namespace TARN
{

/// Nothing for an operation, or for operands, that are left to the GPU. A wide multiply gives its low half. The half
/// conversion rounds as `rounding` says; the other operations are evaluated for the default rounding.
std::optional<uint32_t> EvaluateVec4Channel(IR_OPCODE opcode, const std::array<uint32_t, 4>& sources,
                                            const SIROperand& destination, bool keepsDenormals, FLOAT_ROUNDING rounding);

} // namespace TARN
