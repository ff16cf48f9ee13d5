// The geometry compile driver of the SIMD path, from LoomC on: one primitive a lane, eight a thread, or eight invocations
// of one primitive when the shader runs several.
//
// Before translating, the driver walks the emits and cuts of the program: whether any stands under flow control (the
// vertex count is then kept at run time), how many vertices are emitted, whether a cut is followed by a later emit, and
// which streams are named. The payload carries the thread header, the output handles, the primitive id, the user clip
// planes, the constants, and the attributes of every input vertex, or, when those do not fit, the entry handles of the
// input vertices. On LoomC an optimizer run that asks to be repeated fails the compile, so that the selector falls back to
// the vec4 path.
#pragma once

#include "compiler/shader/shader_kernel_program.h"
#include "drivers/stage_drivers.h"
#include "native/kernel/native_kernel.h"
#include "translate/stages/geometry/geometry_simd_translator.h"

namespace TARN
{

class CGeometryShader;
class CShaderInstructionList;

/// What the walk over the emits and cuts of a program finds.
struct SGeometrySimdEmitAnalysis
{
    /// An emit or cut under flow control, or in more than one function.
    bool isUnderFlowControl = false;
    /// Emits go to more than one stream in an output topology that keeps streams apart.
    bool changesStream = false;
    /// A cut that an emit follows (for OpenGL: any cut).
    bool hasCut = false;
    /// The vertices emitted; 0 under flow control.
    uint32_t emitCount = 0;
    /// The one stream that the emits name, when they name one only.
    uint32_t streamIndex = 0;
};

class CGeometryShaderSimdCompileDriver final : public CGeometryStageDriver
{
public:
    /// Above this many input registers for all vertices of a primitive, the payload carries handles instead.
    static constexpr uint32_t g_cMaxPushedInputRegisters = 96;
    /// The vertices whose handles the one register of handles of an instanced thread holds.
    static constexpr uint32_t g_cMaxInstancedHandles = CSimdStageTranslator::g_cStageSimdWidth;

    CGeometryShaderSimdCompileDriver(const CTarget& target, CGeometryShader& shader, const SGeometryShaderKey& key);
    ~CGeometryShaderSimdCompileDriver() override;

    ErrorCode Initialize() override;
    CNativeKernel* GetNativeKernel() const override { return m_nativeKernel.Get(); }
    /// The geometry payload of the SIMD path, and the input read.
    ErrorCode AssignPayloadRegisters(CRegisterMap& map, uint32_t& value) override;

    /// The vertices of the declared input primitive, and its kind.
    void ReadInputPrimitive();
    /// The walk over both function lists, as the compile runs it.
    [[nodiscard]] ErrorCode AnalyzeEmitsAndCuts(SGeometrySimdEmitAnalysis& analysis) const;
    /// Whether the attributes of all input vertices take more than the payload has room for; "failed" when the stage
    /// refuses such a shader, or when it is instanced and its one register of handles cannot name every vertex.
    [[nodiscard]] ErrorCode CheckLargeInput();

    bool IsLargeInput() const { return m_largeInput != 0; }
    bool HasInstancedLayout() const { return m_instancedLayout; }
    uint32_t GetVerticesPerPrimitive() const { return m_verticesPerPrimitive; }
    GEOMETRY_CONTROL_DATA_FORMAT GetControlDataFormat() const { return m_controlDataFormat; }
    uint32_t GetControlDataSize() const { return m_controlDataSize; }
    uint32_t GetOutputVertexSize() const { return m_outputVertexSize; }
    uint32_t GetOutputHeaderLength() const { return m_outputHeaderLength; }
    uint32_t GetOutputDataLength() const { return m_outputDataLength; }
    const SGeometrySimdEmitAnalysis& GetEmitAnalysis() const { return m_analysis; }
    /// The last optimizer run asked for another one and gave nothing new to change.
    bool IsVec4FallbackRequested() const { return m_vec4FallbackRequested; }
    uint32_t GetSpillRegisterCount() const { return m_spillRegisterCount; }

    /// The selection prologue of OpenGL's odd triangles: a test of the primitive id and the strip bits of the thread header,
    /// then `variant` (the rotated-vertex code), then `main`, into `joined`. Odd primitives run the variant; the others
    /// jump over it into the main code.
    [[nodiscard]] ErrorCode JoinVariantsSimd(CChunkBuffer& variant, CChunkBuffer& main, CChunkBuffer& joined);

private:
    ErrorCode CompileKernels();
    /// One variant into `code`, finished but not padded.
    ErrorCode FinishVariant(CChunkBuffer& code, bool isRotatedVariant, bool analyses);
    bool HasRotatedVariant() const;
    /// One translation and optimization run of the main kernel, with the retry loop.
    ErrorCode CompileVariant(bool isRotatedVariant, bool analyses);
    /// The register count that the map gives each input vertex.
    uint32_t GetInputElementCount() const;
    /// OpenGL's rotation of odd triangles, by the input primitive and the workarounds.
    bool RotatesOddTriangles() const;
    /// The keys of every input vertex, but where the inputs are read through their handles, and the input read length.
    [[nodiscard]] ErrorCode AddInputVertexEntries(CRegisterMap& map);
    void AnalyzeList(const CShaderInstructionList& list, bool& isUnderFlowControl, SGeometrySimdEmitAnalysis& analysis,
                     bool& anyStreamSeen, bool& severalStreams) const;
    void FillResults();

    CGeometryShader& Shader() const;

    const SGeometryShaderKey& m_key;
    CShaderKernelProgram m_program;
    CRefPtr<CNativeKernel> m_nativeKernel;
    SGeometrySimdEmitAnalysis m_analysis;
    bool m_inputPrimitiveFlag = false;
    bool m_inputPrimitiveRead = false;
    bool m_vec4FallbackRequested = false;
    bool m_isPatchInput = false;
    bool m_instancedLayout;
    bool m_hasStaticVertexCount = false;
    bool m_isRotatedVariant = false;
    uint32_t m_verticesPerPrimitive = 1;
    uint32_t m_spillRegisterCount = 0;
    uint32_t m_controlDataSize = 0;
    uint32_t m_outputVertexSize = 0;
    uint32_t m_emittedVertexCount = 0;
    uint32_t m_outputHeaderLength = 0;
    uint32_t m_outputDataLength = 0;
    uint32_t m_largeInput = 0;
    GEOMETRY_CONTROL_DATA_FORMAT m_controlDataFormat = GEOMETRY_CONTROL_DATA_FORMAT::NONE;
};

} // namespace TARN
