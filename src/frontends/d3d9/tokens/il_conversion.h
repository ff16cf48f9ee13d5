// The token fields that have a direct counterpart in the IL.
#pragma once

#include "frontends/d3d9/tokens/tokens.h"
#include "il/instruction_builder.h"

#include <tarn/il_usage.h>

namespace TARN
{

/// Anything but a cube or a volume is two-dimensional.
SHADER_RESOURCE_TYPE ConvertD3D9TextureType(D3D9_TEXTURE_TYPE type);

constexpr bool IsD3D9LowPrecision(D3D9_MIN_PRECISION precision)
{
    return precision == D3D9_MIN_PRECISION::BITS_16 || precision == D3D9_MIN_PRECISION::FIXED_2_8;
}

constexpr IL_PRECISION ConvertD3D9Precision(D3D9_MIN_PRECISION precision)
{
    return IsD3D9LowPrecision(precision) ? IL_PRECISION::BITS_16 : IL_PRECISION::FULL;
}

// The IL opcodes that both stages give to an instruction. Each function answers NONE outside its own group.

/// The arithmetic that vertex shaders have had from version 1.0 on.
IL_OPCODE ConvertD3D9BasicOpcode(D3D9_OPCODE opcode);
/// The arithmetic that came with version 2.0.
IL_OPCODE ConvertD3D9ExtendedOpcode(D3D9_OPCODE opcode);
/// Branches, calls and repeats, and the setting of the predicate.
IL_OPCODE ConvertD3D9FlowOpcode(D3D9_OPCODE opcode);

/// The comparison in the control field of an instruction; NONE when it holds none.
IL_COMPARISON ConvertD3D9Comparison(uint32_t control);

/// Gives an IL register the swizzle, sign modifiers and precision of `source`. Other modifiers and addressing are left out.
CILOperand ApplyD3D9SourceFields(const CILOperand& ilRegister, const SD3D9Source& source);

/// For vertex versions 1.x and 2.x.
SHADER_USAGE MapD3D9DeclarationUsage(D3D9_DECLARATION_USAGE usage, uint32_t usageIndex);
/// For version 3.0 of both stages, where a transformed position is an ordinary attribute.
SHADER_USAGE MapD3D9DeclarationUsage30(D3D9_DECLARATION_USAGE usage, uint32_t usageIndex);

} // namespace TARN
