// The interface to OpenCL runtimes. A runtime builds a kernel through the object of <tarn/opencl_kernel.h> and compiles that
// object. Delete functions accept null and clear the pointer.
#pragma once

#include <tarn/binding_table_layout.h>
#include <tarn/client_services.h>
#include <tarn/compile_levels.h>
#include <tarn/opencl_kernel.h>
#include <tarn/platform.h>

namespace TARN
{

struct SCompilerInputComputeShaderOpenCL_LoomC
{
    uint8_t ignoresSignedZeros;
    uint8_t assumesFiniteMath;
    uint8_t allowsUnsafeMath;
    uint8_t fusesMultiplyAdd;
    uint32_t reservedAfterOptions;
    uint32_t addressBytes;
    uint8_t reservedAfterAddressBytes;
    uint8_t limitsThreads; ///< only LoomD takes notice of this and of the limit
    uint32_t threadLimit;
};

/// A kernel and how to dispatch it.
struct SKernelOpenCL
{
    SKernelCopy kernel;
    uint8_t spansSeveralThreads; ///< a group has to be synchronised across hardware threads
    uint8_t optimizerResultFlag;
    uint32_t simdWidth;
    uint32_t optimizerResult;
    uint32_t constantRegisterCount; ///< payload registers for the kernel's constants
    uint32_t clientRegisterCount;   ///< payload registers that the runtime fills
    uint32_t privateMemorySize;
    uint32_t sharedMemorySize;
    uint32_t scratchSize;
};

/// Of the common part only the gather table and the instrumentation buffers are filled.
struct SCompilerOutputComputeShaderOpenCL_LoomA : SCompilerOutputCommon, SKernelOpenCL
{
    uint8_t translatorResultFlag;
    uint8_t reservedAtEndOfKernel[7];
};

struct SCompilerOutputComputeShaderOpenCL_LoomC : SKernelOpenCL
{
    uint8_t localIdsFirst; ///< in the payload they precede the constants
    void* instrumentationBuffers[3];
    uint32_t instrumentationBufferSizes[3];
};

struct SSystemThreadKernelOutputOpenCL
{
    SKernelCopy kernel;
    uint32_t reserved[2];
    uint32_t threadSaveSize; ///< bytes for each hardware thread
};

// clang-format off
struct SSystemThreadKernelOutputOpenCL_LoomA : SSystemThreadKernelOutputOpenCL {};
struct SSystemThreadKernelOutputOpenCL_LoomC : SSystemThreadKernelOutputOpenCL {};
// clang-format on

static_assert(sizeof(SCompilerInputComputeShaderOpenCL_LoomC) == 20);
static_assert(sizeof(void*) != 4 ||
              (sizeof(SCompilerOutputComputeShaderOpenCL_LoomA) == 472 &&
               sizeof(SCompilerOutputComputeShaderOpenCL_LoomC) == 68 && sizeof(SSystemThreadKernelOutputOpenCL_LoomA) == 20 &&
               sizeof(SInstrumentationRecordOpenCL) == 256));

// ---- Contexts and kernels. Create functions give 1, or 0 with nothing left allocated.

TARN_API int CreateShaderCompilerOpenCL(const PLATFORM_STR& platform, const _STarnAdapterInfo* adapter,
                                        const SBindingTableLayout& layouts, SCompilerDebugState* debugState,
                                        CShaderCompiler*& compiler);
TARN_API void DeleteShaderCompilerOpenCL(CShaderCompiler*& compiler);

TARN_API int CreateComputeShaderOpenCL(SHADER_VERSION_TYPE version, CComputeShaderIfcOpenCL*& shader);
TARN_API void DeleteComputeShaderOpenCL(CComputeShaderIfcOpenCL*& shader);

// ---- Compiling. A compile binds the kernel to the context, which from then on has to outlive it. A record that has been
// stored in `output` is the caller's to delete even after a failure.

/// For LoomA and LoomB.
TARN_API ErrorCode CompileComputeShaderOpenCL_LoomA(OPTIMIZER_LEVEL level, CShaderCompiler* compiler,
                                                    CComputeShaderIfcOpenCL* shader, bool ignoresSignedZeros,
                                                    bool assumesFiniteMath, bool allowsUnsafeMath, bool fusesMultiplyAdd,
                                                    bool reserved, SCompilerOutputComputeShaderOpenCL_LoomA*& output);
/// For LoomC and LoomD.
TARN_API ErrorCode CompileComputeShaderOpenCL_LoomC(OPTIMIZER_LEVEL level, CShaderCompiler* compiler,
                                                    CComputeShaderIfcOpenCL* shader,
                                                    const SCompilerInputComputeShaderOpenCL_LoomC& input,
                                                    SCompilerOutputComputeShaderOpenCL_LoomC*& output);

TARN_API void DeleteCompilerOutputComputeShaderOpenCL_LoomA(SCompilerOutputComputeShaderOpenCL_LoomA*& output);
TARN_API void DeleteCompilerOutputComputeShaderOpenCL_LoomC(SCompilerOutputComputeShaderOpenCL_LoomC*& output);

// These write nothing and succeed.
TARN_API ErrorCode DisassembleCompilerOutputComputeShaderOpenCL_LoomA(const SCompilerOutputComputeShaderOpenCL_LoomA* output,
                                                                      char* text, uint32_t capacity);
TARN_API ErrorCode DisassembleCompilerOutputComputeShaderOpenCL_LoomA(const SKernelCopy& kernel, char* text, uint32_t capacity);
TARN_API ErrorCode DisassembleCompilerOutputComputeShaderOpenCL_LoomC(const SCompilerOutputComputeShaderOpenCL_LoomC* output,
                                                                      char* text, uint32_t capacity);
TARN_API ErrorCode DisassembleCompilerOutputComputeShaderOpenCL_LoomC(const SKernelCopy& kernel, char* text, uint32_t capacity);

// ---- The system routine

// All stage layouts have to name the same surface for it. As with a compile, a stored record is the caller's.
TARN_API ErrorCode CreateSystemThreadOpenCL_LoomA(SYSTEM_THREAD_MODE_ENUM mode, CShaderCompiler* compiler,
                                                  SSystemThreadKernelOutputOpenCL_LoomA*& output);
TARN_API ErrorCode CreateSystemThreadOpenCL_LoomC(SYSTEM_THREAD_MODE_ENUM mode, CShaderCompiler* compiler,
                                                  SSystemThreadKernelOutputOpenCL_LoomC*& output);
/// Gives the record that the other clients get, which goes back through DeleteSystemThread.
TARN_API ErrorCode CreateSystemThreadOpenCL_LoomC(CShaderCompiler* compiler, SYSTEM_THREAD_MODE_ENUM mode,
                                                  SSystemThreadKernelOutput*& output);

TARN_API void DeleteSystemThreadOpenCL_LoomA(SSystemThreadKernelOutputOpenCL_LoomA*& output);
TARN_API void DeleteSystemThreadOpenCL_LoomC(SSystemThreadKernelOutputOpenCL_LoomC*& output);

} // namespace TARN
