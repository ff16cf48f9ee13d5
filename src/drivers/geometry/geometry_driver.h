// The geometry compile drivers of the vec4 path and the geometry selector of LoomC and later.
//
// Before translating, the vec4 driver reads the input primitive and walks the shader's emits and cuts: emits or cuts under
// flow control need counters at run time, and the cuts and stream numbers decide which control data the output vertices
// carry. It picks the dispatch mode (one primitive a thread at width 4, or two at width 8), and runs translation and
// optimization until the optimizer asks for no further run.
//
// On LoomA and LoomB a Direct3D kernel buffer holds a second kernel, compiled without the vertex header, padded to the
// kernel alignment and followed by the main kernel. For OpenGL on platforms that rotate the vertices of odd triangles, a
// variant compiled with the input vertices read rotated goes in front of the main kernel, behind a short prologue that
// picks one of the two at run time:
//
//     [second kernel, padded][main kernel]              Direct3D
//     [main kernel]  or  [prologue][variant][main]      OpenGL
//
// From LoomC on the vec4 driver compiles one kernel for every client, at offset 0. The selector tries the SIMD driver
// where the shader suits it and falls back to the vec4 driver.
#pragma once

#include "compiler/shader/shader_kernel_program.h"
#include "drivers/stage_drivers.h"
#include "native/kernel/native_kernel.h"

namespace TARN
{

class CGeometryShader;
class CGeometryShaderVec4Translator;
class COptimizer;
class CVec4RegisterMapGeometry;
struct SGeometryVec4Modes;

/// What the walk of the emits and cuts found.
struct SGeometryEmitAnalysis
{
    /// An emit or a cut under flow control, or in more than one function: the counters live in registers.
    bool isUnderFlowControl = false;
    bool usesNonZeroStream = false;
    bool hasCut = false;
    /// The emits; 0 when they are under flow control.
    uint32_t emitCount = 0;
    /// The one stream other than 0 that the emits and cuts name; 0 when they name several.
    uint32_t streamIndex = 0;
};

class CGeometryShaderCompileDriver : public CGeometryStageDriver
{
public:
    CGeometryShaderCompileDriver(const CTarget& target, CGeometryShader& shader, const SGeometryShaderKey& key);
    ~CGeometryShaderCompileDriver() override;

    /// The whole compile: the kernels, the binding-table results and the scratch size.
    ErrorCode Initialize() override;
    CNativeKernel* GetNativeKernel() const override { return m_nativeKernel.Get(); }
    /// The geometry payload: header, primitive id, handles or input vertices, clip planes and constants.
    ErrorCode AssignPayloadRegisters(CRegisterMap& map, uint32_t& value) override;
    bool GetStageOutputFlag() const override { return m_isSingleBlockProgram; }
    uint32_t GetBindingTableIndexA(uint32_t index) const override { return GetInstrumentationBindingIndex(false, index); }
    uint32_t GetBindingTableIndexB(uint32_t index) const override { return GetInstrumentationBindingIndex(true, index); }

    bool IsLargeInput() const { return m_largeInput != 0; }
    bool UsesStreamBits() const { return m_controlDataFormat == 2; }
    /// In 32-byte registers.
    uint32_t GetControlDataSize() const { return m_controlDataSize; }
    uint32_t GetOutputVertexSize(bool isMain) const { return isMain ? m_outputVertexSizeMain : m_outputVertexSizeSecond; }
    /// As the hardware numbers it: modes 1 and 2 exchanged.
    uint32_t GetDispatchMode() const;
    uint32_t GetKernelOffset(bool isMain) const { return isMain ? m_kernelOffsetMain : m_kernelOffsetSecond; }
    uint32_t SetKernelOffset(bool isMain, uint32_t offset)
    {
        return (isMain ? m_kernelOffsetMain : m_kernelOffsetSecond) = offset;
    }
    uint32_t GetStreamIndex() const { return m_analysis.streamIndex; }
    /// Every client but OpenGL takes the flag; OpenGL takes `value`.
    virtual bool AcceptsClientFlag(bool value) const;

    uint32_t GetVerticesPerPrimitive() const { return m_verticesPerPrimitive; }
    const SGeometryEmitAnalysis& GetEmitAnalysis() const { return m_analysis; }
    /// 0, 1 or 2, as the vec4 path numbers the dispatch modes.
    uint32_t GetVec4DispatchMode() const { return m_dispatchMode; }
    uint32_t GetSpillRegisterCount() const { return m_spillRegisterCount; }

    /// Reads the input primitive: the vertices of a primitive and whether it is a plain list.
    void ReadInputPrimitive();
    /// Walks the emits and cuts of the functions in use.
    [[nodiscard]] ErrorCode AnalyzeEmitsAndCuts();
    /// The dispatch mode and the large-input layout.
    void ChooseDispatchMode();
    /// The kernel that rotates odd OpenGL triangles: the selection prologue, then `variant`, then `main`, into `joined`.
    [[nodiscard]] ErrorCode JoinVariants(CChunkBuffer& variant, CChunkBuffer& main, CChunkBuffer& joined);
    /// Puts that kernel, for the compiled `variant` and `main`, in place of `main`.
    [[nodiscard]] ErrorCode JoinRotatedVariant(CChunkBuffer& variant, CChunkBuffer& main);

protected:
    /// One translation and optimization until the optimizer asks for no further run, then the lowering into the kernel's
    /// buffer. `isMainOutput` gives the vertices their header; `isVariant` reads the input vertices rotated.
    [[nodiscard]] ErrorCode CompileVariant(bool isMainOutput, bool isVariant, bool analyses);
    [[nodiscard]] virtual ErrorCode CompileKernels();
    /// The layer of the generation.
    [[nodiscard]] virtual ErrorCode CreateTranslator(CRefPtr<CGeometryShaderVec4Translator>& made, uint32_t executionWidth,
                                                     CVec4RegisterMapGeometry& map, const SGeometryVec4Modes& modes) const;
    /// The register budget of the optimizer.
    virtual uint32_t GetRegisterBudget() const;
    /// What the driver keeps of the layer after translation.
    virtual void TakeTranslatorResults(const CGeometryShaderVec4Translator& translator, bool isMainOutput);
    /// The finishing of the main kernel's and of the variant's code.
    [[nodiscard]] ErrorCode FinishVariantCode(bool patchesKernelType, uint32_t kernelIndex);
    /// The condition of the rotated variant: OpenGL, a rotating workaround, and a primitive that it rotates.
    bool IsRotatedPrimitive() const;
    bool CompilesRotatedVariant() const;
    void FillResults();

    CGeometryShader& Shader() const;

    const SGeometryShaderKey& m_key;
    CShaderKernelProgram m_program;
    CRefPtr<CNativeKernel> m_nativeKernel;
    bool m_inputPrimitiveFlag = false;
    bool m_inputPrimitiveRead = false;
    uint32_t m_verticesPerPrimitive = 1;
    uint32_t m_spillRegisterCount = 0;
    uint32_t m_dispatchMode = 0;
    uint32_t m_largeInput = 0;
    SGeometryEmitAnalysis m_analysis;
    uint32_t m_controlDataFormat = 0;
    uint32_t m_controlDataSize = 0;
    uint32_t m_outputVertexSizeMain = 0;
    uint32_t m_outputVertexSizeSecond = 0;
    /// The kernel that the compile in progress makes: `SGeometryDriverResults::g_cMainKernel` or `g_cSecondKernel`.
    uint32_t m_compiledKernel = SGeometryDriverResults::g_cMainKernel;
    uint32_t m_kernelOffsetSecond = 0;
    uint32_t m_kernelOffsetMain = 0;
    bool m_isVariant = false;
    bool m_isSingleBlockProgram = false;

private:
    /// The registers of every input vertex, each vertex an even number of them but in dual-instance dispatch, and the
    /// input read offset and length.
    [[nodiscard]] ErrorCode AddInputVertexEntries(CRegisterMap& map);
};

/// LoomC and later: one kernel for every client, always with the vertex header, the newer layer and four more results.
class CGeometryShaderVec4CompileDriver final : public CGeometryShaderCompileDriver
{
public:
    using CGeometryShaderCompileDriver::CGeometryShaderCompileDriver;

    bool AcceptsClientFlag(bool value) const override { return value; }
    /// Not reported from LoomC on.
    bool GetStageOutputFlag() const override { return false; }

    bool IsPatchInput() const { return m_isPatchInput; }
    /// The layer's mode flag: 1 where the vertex count is known while translating.
    bool GetTranslatorFlag() const { return m_translatorFlag; }
    uint32_t GetTranslatorCount() const { return m_translatorCount; }
    uint32_t GetOutputHeaderLength() const { return m_outputHeaderLength; }
    uint32_t GetOutputDataLength() const { return m_outputDataLength; }

protected:
    ErrorCode CompileKernels() override;
    ErrorCode CreateTranslator(CRefPtr<CGeometryShaderVec4Translator>& made, uint32_t executionWidth,
                               CVec4RegisterMapGeometry& map, const SGeometryVec4Modes& modes) const override;
    uint32_t GetRegisterBudget() const override;
    void TakeTranslatorResults(const CGeometryShaderVec4Translator& translator, bool isMainOutput) override;

private:
    bool m_translatorFlag = false;
    bool m_isPatchInput = false;
    uint32_t m_translatorCount = 0;
    uint32_t m_outputHeaderLength = 0;
    uint32_t m_outputDataLength = 0;
};

/// The LoomC selector: the SIMD driver where the shader allows and prefers it, else, or when that asks for it, the vec4
/// driver.
class CGeometryShaderCompileDriverSelector : public CGeometryStageDriver
{
public:
    CGeometryShaderCompileDriverSelector(const CTarget& target, CGeometryShader& shader);

    /// Nothing to compile here: the selector's own part of a driver.
    ErrorCode Initialize() override { return ErrorCode::Ok(); }
    /// A selector lays out no payload.
    ErrorCode AssignPayloadRegisters(CRegisterMap&, uint32_t&) override
    {
        return TARN_FAIL("a driver selector lays out no payload");
    }
    /// The vec4 driver when there is one, else the SIMD driver.
    CGeometryStageDriver* GetKeptDriver() override;

    /// Input primitives of up to six vertices or control points.
    virtual bool PrefersSimdPath() const;
    /// The vertex rule of the selectors.
    virtual bool AllowsSimdPath() const;
    /// Compiles with the SIMD driver where both predicates hold, and with the vec4 driver where they don't, where the SIMD
    /// compile fails, or where the SIMD driver asks for the vec4 path.
    [[nodiscard]] ErrorCode SelectAndCompile(const SGeometryShaderKey& key);
    /// Drops both inner drivers.
    void ReleaseInnerDrivers();

    CGeometryStageDriver* GetSimdDriver() const { return m_simdDriver.Get(); }
    CGeometryStageDriver* GetVec4Driver() const { return m_vec4Driver.Get(); }

protected:
    CGeometryShader& m_geometryShader;

private:
    CRefPtr<CGeometryStageDriver> m_vec4Driver;
    CRefPtr<CGeometryStageDriver> m_simdDriver;
};

/// The LoomD selector: every input primitive may take the SIMD path, and OpenGL shaders always may.
class CGeometryShaderCompileDriverSelectorLoomD final : public CGeometryShaderCompileDriverSelector
{
public:
    using CGeometryShaderCompileDriverSelector::CGeometryShaderCompileDriverSelector;

    bool PrefersSimdPath() const override;
    bool AllowsSimdPath() const override;
};

/// The vec4 inner driver of the geometry selectors.
GeometryDriverFactory CreateGeometryShaderVec4CompileDriver;

} // namespace TARN
