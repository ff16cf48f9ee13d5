// What the compile entries see of each stage's driver, and the factories that run a compile.
//
// A factory compiles before it returns, and gives the status of the compile with the driver through its last parameter: none
// when the compile fails, when memory runs out or when it does not serve the target's render core family. The target, the
// shader and the key have to outlive the driver.
#pragma once

#include "compiler/target/target.h"
#include "drivers/compile_driver.h"

#include <tarn/compile_levels.h>
#include <tarn/input_states.h>
#include <tarn/platform.h>
#include <tarn/stage_keys.h>

#include <algorithm>
#include <span>
#include <utility>

namespace TARN
{

class CComputeShader;
class CDomainShader;
class CGeometryShader;
class CHullShader;
class CPixelShader;
class CVertexShader;

/// The render cores of the vec4 drivers, and those of the SIMD drivers and their selectors.
inline constexpr RENDER_CORE_FAMILY g_cVec4Cores[] = {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B};
inline constexpr RENDER_CORE_FAMILY g_cSimdCores[] = {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D,
                                                      RENDER_CORE_FAMILY::NEWEST};

/// Whether a factory that serves `cores` makes a driver on `family`; on any other it makes none and fails.
constexpr bool Serves(std::span<const RENDER_CORE_FAMILY> cores, RENDER_CORE_FAMILY family)
{
    return std::find(cores.begin(), cores.end(), family) != cores.end();
}

/// A selector is made first and then compiles with the key; any other driver is given the key as it is made.
template <class Driver, class Key>
concept SelectingDriver = requires(Driver& driver, const Key& key)
{
    driver.SelectAndCompile(key);
};

/// The body of a factory that serves `cores`: on any other render core family it makes no driver and fails with `refusal` (a
/// string literal). `key` is what the stage compiles by (a compute driver's dispatch record); `arguments` follow it to the
/// constructor of a driver that is not a selector.
template <class Driver, class Base, class Shader, class Key, class... Arguments>
[[nodiscard]] ErrorCode MakeDriverIfServed(std::span<const RENDER_CORE_FAMILY> cores, const char* refusal, const CTarget& target,
                                           Shader& shader, const Key& key, CRefPtr<Base>& driver, Arguments&&... arguments)
{
    driver = nullptr;
    if (!Serves(cores, target.GetRenderCoreFamily()))
        return TARN_FAIL(refusal);
    if constexpr (SelectingDriver<Driver, Key>)
    {
        static_assert(sizeof...(Arguments) == 0, "a selector is made from the target and the shader alone");
        return MakeSelectingDriver<Driver>(driver, key, target, shader);
    }
    else
        return MakeInitialized<Driver>(driver, target, shader, key, std::forward<Arguments>(arguments)...);
}

/// A driver with the results that only its stage has.
template <class Results>
class CStageCompileDriver : public CShaderCompileDriver
{
public:
    using CShaderCompileDriver::CShaderCompileDriver;

    /// The driver whose code is the result. A selector compiles nothing itself and answers with the inner driver that it has
    /// kept, or with null when none succeeded.
    virtual CStageCompileDriver* GetKeptDriver() { return this; }

    Results& GetResults() { return m_results; }
    const Results& GetResults() const { return m_results; }

protected:
    Results m_results = {};
};

/// Set from LoomC on.
struct SVertexDriverResults
{
    bool usesSimdPath;
    uint32_t simdDispatchMode;
    uint32_t vertexHeaderLength;
    uint32_t outputLength;
};

struct SGeometryDriverResults
{
    /// Of the second kernel and the main one. From LoomC on there is only the main kernel.
    uint32_t kernelOffsets[2];
    uint32_t outputVertexSizes[2];
    bool isLargeInput;
    bool usesStreamBits;
    bool discardsAdjacency; ///< `SInputPrimitiveInfo::isPlainList`
    bool reordersVertices;  ///< the input primitive has been read
    uint32_t controlDataSize;
    uint32_t streamIndex;
    uint32_t dispatchMode; ///< as the hardware numbers it
    /// Of a SIMD driver: the selector is to compile the shader on the vec4 path as well, and keep that.
    bool requestsVec4Path;

    // Set from LoomC on.
    bool hasStaticVertexCount;
    uint32_t staticVertexCount;
    uint32_t vertexHeaderLength;
    uint32_t outputLength;

    static constexpr uint32_t g_cSecondKernel = 0;
    static constexpr uint32_t g_cMainKernel = 1;
    static constexpr uint32_t g_cSimdDispatchMode = 3;
};

struct SHullDriverResults
{
    uint32_t instanceCount;
    uint32_t patchConstantPairCount;
    uint32_t inputControlPointCount;
    bool isLargeInput;

    // Reported on LoomD only.
    uint32_t dispatchMode;
    bool includesPrimitiveId;
};

/// Set from LoomC on.
struct SDomainDriverResults
{
    DOMAIN_DISPATCH_MODE dispatchMode;
    uint32_t vertexHeaderLength;
    uint32_t outputLength;
    uint32_t kernelSizes[2]; ///< with SIMD_SINGLE_OR_DUAL_PATCH, of the two kernels that follow each other in the buffer
};

struct SPixelWidthResult
{
    bool isCompiled;
    uint32_t kernelSize; ///< of its part of the kernel buffer; 0 unless compiled
    uint32_t payloadEnd;
};

enum class PIXEL_POSITION_MODE : uint32_t
{
    PIXEL = 0,
    CENTROID = 1,
    SAMPLE = 2,
};

struct SPixelDriverResults
{
    SPixelWidthResult widths[g_cPixelWidthCount]; ///< SIMD8, SIMD16, SIMD32: the order of the kernel buffer
    PIXEL_POSITION_MODE positionXYMode;
    PIXEL_POSITION_MODE positionZWMode;
    SBarycentricFlags barycentrics;
    bool usesPositionZ;
    bool usesPositionW;
    bool writesDepth;
    bool discardsPixels;
    bool hasPerSampleInputs;
    bool suggestsWiderSimd;
    uint32_t dispatchValues[g_cPixelDispatchValueCount];
};

struct SComputeDriverResults
{
    uint32_t simdWidth;
    uint32_t threadGroupTotal; ///< lanes of a group; 0 when that is known only at dispatch
    bool needsBarrier;         ///< at `simdWidth`
    bool localIdsFirst;
    uint32_t constantReadLength; ///< in registers, as are the next two
    uint32_t payloadReadLength;
    uint32_t openGLConstantCount; ///< the client's own registers in the payload; OpenCL records report it too
    uint32_t auxiliaryResult;     ///< the optimizer's result word
    bool optimizerResultFlag;     ///< this and the next are reported to OpenCL only
    bool translatorResultFlag;
    THREAD_WALK_ORDER walkOrder = THREAD_WALK_ORDER::UNDECIDED;
};

struct SSystemThreadDriverResults
{
    uint32_t threadSaveSize; ///< bytes for each hardware thread
    uint32_t extraSaveSize;
};

using CVertexStageDriver = CStageCompileDriver<SVertexDriverResults>;
using CGeometryStageDriver = CStageCompileDriver<SGeometryDriverResults>;
using CHullStageDriver = CStageCompileDriver<SHullDriverResults>;
using CDomainStageDriver = CStageCompileDriver<SDomainDriverResults>;
using CPixelStageDriver = CStageCompileDriver<SPixelDriverResults>;
using CComputeStageDriver = CStageCompileDriver<SComputeDriverResults>;
using CSystemThreadStageDriver = CStageCompileDriver<SSystemThreadDriverResults>;

// Of each stage's factories, the plain one serves LoomA and LoomB; those of the later generations make a selector, which they
// return even when none of its inner drivers succeeded.

using VertexDriverFactory = ErrorCode(const CTarget&, CVertexShader&, const SVertexShaderKey&,
                                      CRefPtr<CVertexStageDriver>& driver);
VertexDriverFactory CreateVertexShaderCompileDriver;
VertexDriverFactory CreateVertexShaderCompileDriverSelector;
VertexDriverFactory CreateVertexShaderCompileDriverSelectorLoomD;

/// Without a program (`CShader::IsMainListEmpty`) a geometry driver has no shader to translate.
using GeometryDriverFactory = ErrorCode(const CTarget&, CGeometryShader&, const SGeometryShaderKey&,
                                        CRefPtr<CGeometryStageDriver>& driver);
GeometryDriverFactory CreateGeometryShaderCompileDriver;
GeometryDriverFactory CreateGeometryShaderCompileDriverSelector;
/// The SIMD-path inner driver of the geometry selectors, from LoomC on.
GeometryDriverFactory CreateGeometryShaderSimdCompileDriver;

using HullDriverFactory = ErrorCode(const CTarget&, CHullShader&, const SHullShaderKey&, CRefPtr<CHullStageDriver>& driver);
HullDriverFactory CreateHullShaderCompileDriver;
/// The vec4 hull driver for any generation, which the selectors fall back to.
HullDriverFactory CreateHullShaderVec4CompileDriver;
HullDriverFactory CreateHullShaderCompileDriverSelector;
HullDriverFactory CreateHullShaderCompileDriverLoomD;

using DomainDriverFactory = ErrorCode(const CTarget&, CDomainShader&, const SDomainShaderKey&,
                                      CRefPtr<CDomainStageDriver>& driver);
DomainDriverFactory CreateDomainShaderCompileDriver;
DomainDriverFactory CreateDomainShaderCompileDriverSelector;
DomainDriverFactory CreateDomainShaderCompileDriverLoomD;

/// Serves every generation. The input state goes on to the stage layer of each width.
using PixelDriverFactory = ErrorCode(const CTarget&, CPixelShader&, SIMD_LEVEL, const SPixelShaderKey&,
                                     const SPixelShaderInputState&, CRefPtr<CPixelStageDriver>& driver);
PixelDriverFactory CreatePixelShaderCompileDriver;

/// The first serves LoomA to LoomC; neither serves the newest core.
using ComputeDriverFactory = ErrorCode(const CTarget&, CComputeShader&, const SComputeDispatchRecord&, const SComputeShaderKey&,
                                       CRefPtr<CComputeStageDriver>& driver);
ComputeDriverFactory CreateComputeShaderCompileDriver;
ComputeDriverFactory CreateComputeShaderCompileDriverLoomD;

/// The binding index of a system routine that writes to no surface, or whose surface the binding-table layouts name.
inline constexpr uint32_t g_cNoSystemThreadBinding = UINT32_MAX;

using SystemThreadDriverFactory = ErrorCode(const CTarget&, SYSTEM_THREAD_MODE_ENUM, uint32_t bindingIndex,
                                            CRefPtr<CSystemThreadStageDriver>& driver);
SystemThreadDriverFactory CreateSystemThreadCompileDriver;

} // namespace TARN
