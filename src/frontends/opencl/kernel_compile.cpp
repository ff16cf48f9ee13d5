#include "frontends/opencl/kernel_compile.h"

#include "compiler/output/common_output.h"
#include "compiler/shader/declarations/builder_bindings.h"
#include "compiler/shader_compiler.h"
#include "frontends/opencl/opencl_compute_shader.h"
#include "support/status.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// OpenCL kernels depend on no pipeline state.
constexpr SComputeShaderKey g_cEmptyKey = {};
constexpr SComputeDispatchRecord g_cEmptyDispatch = {};

/// What a client is told when no driver compiled its system routine, whatever the reason.
constexpr ErrorCode g_cNoSystemRoutineDriver = {ErrorCode::ERROR_FLAG | ErrorCode::OUT_OF_MEMORY_FLAG};

ErrorCode FillKernel(CComputeStageDriver& driver, const CComputeShader& shader, SKernelOpenCL& record)
{
    const SComputeDriverResults& results = driver.GetResults();
    record.spansSeveralThreads = results.needsBarrier;
    record.optimizerResultFlag = results.optimizerResultFlag;
    record.simdWidth = results.simdWidth;
    record.optimizerResult = results.auxiliaryResult;
    record.constantRegisterCount = results.constantReadLength;
    record.clientRegisterCount = results.openGLConstantCount;
    record.privateMemorySize = shader.GetComputeData().privateMemorySize;
    record.sharedMemorySize = shader.GetComputeData().sharedMemorySize;
    record.scratchSize = driver.GetScratchSize();
    return CopyKernel(driver, record.kernel);
}

} // namespace

ErrorCode PrepareKernel(CShaderCompiler& compiler, CComputeShaderIfcOpenCL& kernel,
                        const SCompilerInputComputeShaderOpenCL_LoomC& input)
{
    // A kernel that has been prepared keeps its context, and can be compiled again.
    kernel.SetCompiler(&compiler);
    CComputeShader& shader = static_cast<COpenCLComputeShader&>(kernel).GetShader();
    shader.SetCompilerOption(OPTION::IGNORE_SIGNED_ZEROS, input.ignoresSignedZeros);
    shader.SetCompilerOption(OPTION::ASSUME_FINITE_MATH, input.assumesFiniteMath);
    shader.SetCompilerOption(OPTION::ALLOW_UNSAFE_MATH, input.allowsUnsafeMath);
    shader.SetCompilerOption(OPTION::FUSE_MAD, input.fusesMultiplyAdd);
    shader.SetCompilerSwitch(SWITCH::FUSE_MAD, input.fusesMultiplyAdd);

    for (const SStageBindingTableLayout& stage : compiler.GetBindingTableLayout().layout.stages)
        TARN_REQUIRE(stage.highestIndex <= compiler.GetCapabilities().maxBindingTableIndex);
    shader.SetBindingInfo(GetStageBindingLayout(&compiler, SHADER_TYPE::COMPUTE, nullptr));
    // The builder declares in any order, so the bindings get their ranges once all are declared; a prepared kernel keeps
    // what its preparation made of them.
    if (!shader.IsFinal())
        BindEachAtItsNumber(shader);
    return compiler.PrepareShader(shader);
}

ErrorCode CompileKernel(const CTarget& target, CComputeShader& shader, ComputeDriverFactory& factory,
                        SCompilerOutputComputeShaderOpenCL_LoomA*& output)
{
    // A client is told "out of memory" when no driver compiled its kernel, whatever the reason.
    CRefPtr<CComputeStageDriver> driver;
    TARN_TRY_ALLOC(factory(target, shader, g_cEmptyDispatch, g_cEmptyKey, driver).Succeeded() && driver);
    if (shader.IsInstrumented() && shader.GetInstrumentationBlock().selectsThreads)
    {
        shader.SetInstrumentationMode(INSTRUMENTATION_MODE::OFF);
        CRefPtr<CComputeStageDriver> plain;
        TARN_TRY_ALLOC(factory(target, shader, g_cEmptyDispatch, g_cEmptyKey, plain).Succeeded() && plain);
        TARN_TRY(driver->AppendKernel(driver->GetKernelBuffer(), plain->GetKernelBuffer()));
    }

    TARN_TRY_ALLOC(output = New<SCompilerOutputComputeShaderOpenCL_LoomA>());
    TARN_TRY(FillKernel(*driver, shader, *output));
    output->translatorResultFlag = driver->GetResults().translatorResultFlag;
    CopyInstrumentationBuffers(*driver, *output);
    return ErrorCode::Allocated(shader.BuildGatherConstantTable(output->gather));
}

ErrorCode CompileKernel(const CTarget& target, CComputeShader& shader, const SComputeDispatchRecord& dispatch,
                        ComputeDriverFactory& factory, SCompilerOutputComputeShaderOpenCL_LoomC*& output)
{
    CRefPtr<CComputeStageDriver> driver;
    TARN_TRY_ALLOC(factory(target, shader, dispatch, g_cEmptyKey, driver).Succeeded() && driver);
    TARN_TRY_ALLOC(output = New<SCompilerOutputComputeShaderOpenCL_LoomC>());
    TARN_TRY(FillKernel(*driver, shader, *output));
    output->localIdsFirst = driver->GetResults().localIdsFirst;

    SCompilerOutputCommon common = {};
    CopyInstrumentationBuffers(*driver, common);
    std::ranges::copy(common.instrumentationBuffers, output->instrumentationBuffers);
    std::ranges::copy(common.instrumentationBufferSizes, output->instrumentationBufferSizes);
    return ErrorCode::Ok();
}

template <class Record>
ErrorCode CompileSystemRoutine(const CTarget* target, SYSTEM_THREAD_MODE_ENUM mode, SystemThreadDriverFactory& factory,
                               Record*& output)
{
    output = nullptr;
    TARN_REQUIRE(target);
    const auto& stages = target->GetBindingTableLayout().layout.stages;
    for (const SStageBindingTableLayout& stage : stages)
        TARN_REQUIRE(stage.systemRoutineIndex == stages[0].systemRoutineIndex);
    CRefPtr<CSystemThreadStageDriver> driver;
    if (!factory(*target, mode, stages[0].systemRoutineIndex, driver).Succeeded() || !driver)
        return g_cNoSystemRoutineDriver;
    TARN_TRY_ALLOC(output = New<Record>());
    output->threadSaveSize = driver->GetResults().threadSaveSize;
    return CopyKernel(*driver, output->kernel);
}

template ErrorCode CompileSystemRoutine(const CTarget*, SYSTEM_THREAD_MODE_ENUM, SystemThreadDriverFactory&,
                                        SSystemThreadKernelOutputOpenCL_LoomA*&);
template ErrorCode CompileSystemRoutine(const CTarget*, SYSTEM_THREAD_MODE_ENUM, SystemThreadDriverFactory&,
                                        SSystemThreadKernelOutputOpenCL_LoomC*&);

} // namespace TARN
