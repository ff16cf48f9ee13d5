// The first half of an OpenGL compile: from a handle and a pipeline state, which may be null, to a shader object with
// prepared IL. The phases of a hull shader are prepared by its compile entry.
#pragma once

#include "frontends/opengl/shader_building.h"

namespace TARN
{

ErrorCode PrepareHandle(void* handle, const SCompilerInputStateVertexShaderOpenGL* state, CRefPtr<CVertexShader>& shader);
ErrorCode PrepareHandle(void* handle, const SCompilerInputStateHullShaderOpenGL* state, CRefPtr<CHullShader>& shader);
ErrorCode PrepareHandle(void* handle, const SCompilerInputStateDomainShaderOpenGL* state, CRefPtr<CDomainShader>& shader);
ErrorCode PrepareHandle(void* handle, const SCompilerInputStateGeometryShaderOpenGL* state, CRefPtr<CGeometryShader>& shader);
ErrorCode PrepareHandle(void* handle, const SCompilerInputStatePixelShaderOpenGL* state, CRefPtr<CPixelShader>& shader);
ErrorCode PrepareHandle(void* handle, const SCompilerInputStateComputeShaderOpenGL* state, CRefPtr<CComputeShader>& shader);

} // namespace TARN
