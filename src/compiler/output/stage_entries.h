// The compile entries of the stage classes, with the driver factory left open. `Record` is any output record of the stage, and
// decides the generation.
#pragma once

#include "drivers/stage_drivers.h"

namespace TARN
{

class CShaderCompiler;

/// What the hull entries do in place of PrepareShader: arranges the phases and prepares each of them.
ErrorCode PrepareHullForCompile(CShaderCompiler& compiler, CHullShader& hull);

template <class Record>
ErrorCode CompileVertexShader(CVertexShader& shader, OPTIMIZER_LEVEL level, const SVertexShaderInputState& state,
                              VertexDriverFactory& factory, Record*& output);

template <class Record>
ErrorCode CompileGeometryShader(CGeometryShader& shader, OPTIMIZER_LEVEL level, const SGeometryShaderInputState& state,
                                GeometryDriverFactory& factory, Record*& output);

template <class Record>
ErrorCode CompileHullShader(CHullShader& shader, OPTIMIZER_LEVEL level, const SHullShaderInputState& state,
                            HullDriverFactory& factory, Record*& output);

template <class Record>
ErrorCode CompileDomainShader(CDomainShader& shader, OPTIMIZER_LEVEL level, const SDomainShaderInputState& state,
                              DomainDriverFactory& factory, Record*& output);

template <class Record>
ErrorCode CompilePixelShader(CPixelShader& shader, OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel,
                             const SPixelShaderInputState& state, PixelDriverFactory& factory, Record*& output);

ErrorCode CompileComputeShader(CComputeShader& shader, const SComputeDispatchRecord& dispatch, OPTIMIZER_LEVEL level,
                               const SComputeShaderInputState& state, ComputeDriverFactory& factory,
                               SCompilerOutputComputeShader_LoomA*& output);

} // namespace TARN
