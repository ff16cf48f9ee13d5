// Known-value propagation: operands, indices and conditions whose values are known are replaced by them, and an instruction
// whose whole result is known becomes a move. No instruction is added or removed.
#pragma once

#include <tarn/error_code.h>

namespace TARN
{

class CShader;
class CShaderFunction;

/// Raises `changed` when it rewrites something, and otherwise leaves it alone.
ErrorCode SimplifyFunctionInstructions(CShader& shader, CShaderFunction& function, bool substitutesImmediates, bool& changed);

} // namespace TARN
