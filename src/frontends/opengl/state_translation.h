// From an OpenGL driver's pipeline state to the input state of a compile entry.
#pragma once

#include <tarn/error_code.h>
#include <tarn/opengl_records.h>

namespace TARN
{

/// What the compute entries take.
struct SComputeStageState
{
    SComputeDispatchRecord dispatch;
    SComputeShaderInputState input;
};

// Each expects a zero-filled result. Only an unknown vertex attribute format fails.
ErrorCode TranslateState(const SCompilerInputStateVertexShaderOpenGL& state, SVertexShaderInputState& result);
ErrorCode TranslateState(const SCompilerInputStateHullShaderOpenGL& state, SHullShaderInputState& result);
ErrorCode TranslateState(const SCompilerInputStateDomainShaderOpenGL& state, SDomainShaderInputState& result);
ErrorCode TranslateState(const SCompilerInputStateGeometryShaderOpenGL& state, SGeometryShaderInputState& result);
ErrorCode TranslateState(const SCompilerInputStatePixelShaderOpenGL& state, SPixelShaderInputState& result);
ErrorCode TranslateState(const SCompilerInputStateComputeShaderOpenGL& state, SComputeStageState& result);

} // namespace TARN
