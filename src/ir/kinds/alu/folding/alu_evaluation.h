// The results of ALU opcodes on constants, bit for bit as the GPU computes them.
#pragma once

#include "ir/known_constants.h"
#include "ir/opcode.h"

namespace TARN
{

class CIRInstruction;

/// The value of a source that is an immediate or a known register, as the instruction reads it, modifiers included.
std::optional<SKnownConstant> ReadOperandConstant(const CIRInstruction& instruction, uint32_t source,
                                                  const CKnownConstantMap& constants);
/// Makes a source that is no immediate yet hold `constant`.
void MakeSourceImmediate(CIRInstruction& instruction, uint32_t source, SKnownConstant constant, CDefUseChains& chains);

// Both give nothing for an operation, or for operands, that are left to the GPU.
std::optional<uint32_t> EvaluateUnary(IR_OPCODE opcode, SKnownConstant source, const SIROperand& destination,
                                      bool keepsDenormals);
std::optional<uint32_t> EvaluateBinary(IR_OPCODE opcode, uint32_t left, uint32_t right, bool isSaturated, bool keepsDenormals);

uint32_t InsertBitField(uint32_t width, uint32_t offset, uint32_t field, uint32_t base);

} // namespace TARN
