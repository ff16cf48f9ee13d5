// The records that a program binary is made of. Each Transfer function writes or reads one, as its stream says; reading
// expects a fresh record.
#pragma once

#include "frontends/opengl/binary/field_stream.h"
#include "support/memory.h"

#include <tarn/opengl.h>

namespace TARN
{

/// How many values the format allows a resource or sampler type.
inline constexpr uint32_t g_cStoredResourceTypeCount = 11;

/// Leaves compiling the instruction to the caller.
void TransferInstruction(CFieldStream& stream, CShaderInstruction& instruction);

void WriteShaderIfcBody(CFieldStream& stream, const s_shader& builder);
/// Fails the stream, and gives no builder, also when the body is that of another stage.
COwnedPtr<s_shader> ReadShaderIfcBody(CFieldStream& stream, SHADER_TYPE stage);

void TransferInputState(CFieldStream& stream, SCompilerInputStateVertexShaderOpenGL& state);
void TransferInputState(CFieldStream& stream, SCompilerInputStateHullShaderOpenGL& state);
void TransferInputState(CFieldStream& stream, SCompilerInputStateDomainShaderOpenGL& state);
void TransferInputState(CFieldStream& stream, SCompilerInputStateGeometryShaderOpenGL& state);
void TransferInputState(CFieldStream& stream, SCompilerInputStatePixelShaderOpenGL& state);
void TransferInputState(CFieldStream& stream, SCompilerInputStateComputeShaderOpenGL& state);

} // namespace TARN
