// Finds the bindings that a register chooses and that the hardware cannot index.
#pragma once

#include <cstdint>
#include <optional>

namespace TARN
{

class CShader;
class CShaderInstruction;

struct SRelativeOperand
{
    bool isDestination = false;
    uint32_t index = 0;
};

/// The first one, destinations before sources.
std::optional<SRelativeOperand> FindRelativeOperand(const CShader& shader, const CShaderInstruction& instruction);

} // namespace TARN
