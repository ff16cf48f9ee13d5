// The compiles behind the OpenCL entry points, with the driver factory left open.
#pragma once

#include "drivers/stage_drivers.h"

#include <tarn/opencl.h>

namespace TARN
{

/// Binds the kernel to the context, applies the math options of `input` and prepares the IL.
ErrorCode PrepareKernel(CShaderCompiler& compiler, CComputeShaderIfcOpenCL& kernel,
                        const SCompilerInputComputeShaderOpenCL_LoomC& input);

// These take a prepared shader. A record that has been stored in `output` belongs to the caller even after a failure.
ErrorCode CompileKernel(const CTarget& target, CComputeShader& shader, ComputeDriverFactory& factory,
                        SCompilerOutputComputeShaderOpenCL_LoomA*& output);
ErrorCode CompileKernel(const CTarget& target, CComputeShader& shader, const SComputeDispatchRecord& dispatch,
                        ComputeDriverFactory& factory, SCompilerOutputComputeShaderOpenCL_LoomC*& output);

/// `Record` is either generation's. The same holds for `output`.
template <class Record>
ErrorCode CompileSystemRoutine(const CTarget* target, SYSTEM_THREAD_MODE_ENUM mode, SystemThreadDriverFactory& factory,
                               Record*& output);

} // namespace TARN
