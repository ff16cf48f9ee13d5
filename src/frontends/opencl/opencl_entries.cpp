// The functions that an OpenCL runtime imports.
#include "compiler/output/system_thread_entry.h"
#include "compiler/shader_compiler.h"
#include "frontends/opencl/kernel_compile.h"
#include "frontends/opencl/opencl_compute_shader.h"
#include "support/status.h"

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

constexpr ErrorCode g_cNoKernel = {0};

CComputeShader& ShaderOf(CComputeShaderIfcOpenCL* kernel)
{
    return static_cast<COpenCLComputeShader*>(kernel)->GetShader();
}

template <class Record>
void DeleteOutput(Record*& output)
{
    if (!output)
        return;
    FreeAligned(output->kernel.code);
    if constexpr (requires { output->instrumentationBuffers; })
    {
        for (void* buffer : output->instrumentationBuffers)
            FreeMemory(buffer);
    }
    if constexpr (requires { output->gather; })
        FreeAligned(output->gather.entries);
    Delete(std::exchange(output, nullptr));
}

} // namespace

int CreateShaderCompilerOpenCL(const PLATFORM_STR& platform, const _STarnAdapterInfo* adapter, const SBindingTableLayout& layouts,
                               SCompilerDebugState* debugState, CShaderCompiler*& compiler)
{
    return adapter && CreateShaderCompiler(CLIENT::OPENCL, platform, *adapter, {true, layouts}, debugState, compiler);
}

void DeleteShaderCompilerOpenCL(CShaderCompiler*& compiler)
{
    ReleaseShaderCompiler(compiler);
}

int CreateComputeShaderOpenCL(SHADER_VERSION_TYPE version, CComputeShaderIfcOpenCL*& shader)
{
    const CRefPtr<CComputeShader> object = CComputeShader::Create(nullptr, SStageBindingInfo(), version);
    shader = object ? New<COpenCLComputeShader>(object) : nullptr;
    if (shader)
        shader->SetFrontEndFlag(true);
    return shader != nullptr;
}

void DeleteComputeShaderOpenCL(CComputeShaderIfcOpenCL*& shader)
{
    Delete(static_cast<COpenCLComputeShader*>(std::exchange(shader, nullptr)));
}

ErrorCode CompileComputeShaderOpenCL_LoomA(OPTIMIZER_LEVEL level, CShaderCompiler* compiler, CComputeShaderIfcOpenCL* shader,
                                           bool ignoresSignedZeros, bool assumesFiniteMath, bool allowsUnsafeMath,
                                           bool fusesMultiplyAdd, bool, SCompilerOutputComputeShaderOpenCL_LoomA*& output)
{
    output = nullptr;
    if (!shader)
        return g_cNoKernel;
    TARN_REQUIRE(compiler);
    SCompilerInputComputeShaderOpenCL_LoomC options = {};
    options.ignoresSignedZeros = ignoresSignedZeros;
    options.assumesFiniteMath = assumesFiniteMath;
    options.allowsUnsafeMath = allowsUnsafeMath;
    options.fusesMultiplyAdd = fusesMultiplyAdd;
    TARN_TRY(PrepareKernel(*compiler, *shader, options));
    ShaderOf(shader).SetOptimizerLevel(level);
    TARN_REQUIRE(compiler->GetRenderCoreFamily() <= LOOM_B);
    return CompileKernel(*compiler, ShaderOf(shader), CreateComputeShaderCompileDriver, output);
}

ErrorCode CompileComputeShaderOpenCL_LoomC(OPTIMIZER_LEVEL level, CShaderCompiler* compiler, CComputeShaderIfcOpenCL* shader,
                                           const SCompilerInputComputeShaderOpenCL_LoomC& input,
                                           SCompilerOutputComputeShaderOpenCL_LoomC*& output)
{
    output = nullptr;
    if (!shader)
        return g_cNoKernel;
    TARN_REQUIRE(compiler);
    ShaderOf(shader).SetStageWord(input.addressBytes);
    TARN_TRY(PrepareKernel(*compiler, *shader, input));
    ShaderOf(shader).SetOptimizerLevel(level);
    TARN_REQUIRE(compiler->GetRenderCoreFamily() >= LOOM_C);

    SComputeDispatchRecord dispatch = {};
    if (compiler->GetRenderCoreFamily() == LOOM_C)
        return CompileKernel(*compiler, ShaderOf(shader), dispatch, CreateComputeShaderCompileDriver, output);
    dispatch.limitsThreads = input.limitsThreads;
    dispatch.threadLimit = input.threadLimit;
    return CompileKernel(*compiler, ShaderOf(shader), dispatch, CreateComputeShaderCompileDriverLoomD, output);
}

void DeleteCompilerOutputComputeShaderOpenCL_LoomA(SCompilerOutputComputeShaderOpenCL_LoomA*& output)
{
    DeleteOutput(output);
}

void DeleteCompilerOutputComputeShaderOpenCL_LoomC(SCompilerOutputComputeShaderOpenCL_LoomC*& output)
{
    DeleteOutput(output);
}

ErrorCode DisassembleCompilerOutputComputeShaderOpenCL_LoomA(const SCompilerOutputComputeShaderOpenCL_LoomA*, char*, uint32_t)
{
    return ErrorCode::Ok();
}

ErrorCode DisassembleCompilerOutputComputeShaderOpenCL_LoomA(const SKernelCopy&, char*, uint32_t)
{
    return ErrorCode::Ok();
}

ErrorCode DisassembleCompilerOutputComputeShaderOpenCL_LoomC(const SCompilerOutputComputeShaderOpenCL_LoomC*, char*, uint32_t)
{
    return ErrorCode::Ok();
}

ErrorCode DisassembleCompilerOutputComputeShaderOpenCL_LoomC(const SKernelCopy&, char*, uint32_t)
{
    return ErrorCode::Ok();
}

ErrorCode CreateSystemThreadOpenCL_LoomA(SYSTEM_THREAD_MODE_ENUM mode, CShaderCompiler* compiler,
                                         SSystemThreadKernelOutputOpenCL_LoomA*& output)
{
    return CompileSystemRoutine(compiler, mode, CreateSystemThreadCompileDriver, output);
}

ErrorCode CreateSystemThreadOpenCL_LoomC(SYSTEM_THREAD_MODE_ENUM mode, CShaderCompiler* compiler,
                                         SSystemThreadKernelOutputOpenCL_LoomC*& output)
{
    return CompileSystemRoutine(compiler, mode, CreateSystemThreadCompileDriver, output);
}

ErrorCode CreateSystemThreadOpenCL_LoomC(CShaderCompiler* compiler, SYSTEM_THREAD_MODE_ENUM mode,
                                         SSystemThreadKernelOutput*& output)
{
    SSystemThreadKernelOutput* created = nullptr;
    const ErrorCode status = CreateSystemThreadKernel(static_cast<const CShaderCompiler*>(compiler), mode, created);
    if (!status.Succeeded())
    {
        DeleteSystemThreadKernelOutput(created);
        return status;
    }
    output = created;
    return status;
}

void DeleteSystemThreadOpenCL_LoomA(SSystemThreadKernelOutputOpenCL_LoomA*& output)
{
    DeleteOutput(output);
}

void DeleteSystemThreadOpenCL_LoomC(SSystemThreadKernelOutputOpenCL_LoomC*& output)
{
    DeleteOutput(output);
}

} // namespace TARN
