// Which operands read a constant buffer at a fixed place, and could read a pushed constant register instead.
#pragma once

#include "compiler/shader/constant_push_table.h"

#include <optional>

namespace TARN
{

class CShader;
class CShaderInstruction;

/// Only the buffers below this are pushed.
inline constexpr uint32_t g_cPushableBufferCount = 16;

/// The buffer that the gathered rows of a buffer are read from: a range is gathered from its first register, where the
/// binding table holds it, and the immediate constants from their slot.
uint32_t GetGatheredBufferOf(const CShader& shader, uint32_t buffer);

/// The row that a source takes its value from.
std::optional<SConstantRow> GetConstantRowRead(const CShader& shader, const CShaderInstruction& instruction, uint32_t index);

/// The part of a raw load that one row supplies.
struct SRowPart
{
    SConstantRow row;
    SHADER_MASK written = SHADER_MASK::NONE; ///< Channels of the destination.
    SShaderSwizzle swizzle;                  ///< For each of them, the channel of the row.
};

struct SRawConstantLoad
{
    SRowPart first;
    SRowPart spill; ///< What lies in the next row.
};

/// Nothing unless the instruction is a raw load from a constant buffer at a fixed offset, and the shader has those pushed.
std::optional<SRawConstantLoad> GetRawConstantLoad(const CShader& shader, const CShaderInstruction& instruction);

} // namespace TARN
