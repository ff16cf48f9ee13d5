// The geometry stage on the vec4 path: one primitive a thread at width 4, or two at width 8.
//
// The layer hands every IL instruction to the vec4-path translator but the emits and cuts, which it turns into URB writes
// and control data itself. The thread's URB entry holds, in units of 256-bit register pairs (of single registers in the
// single-register vertex layout):
//
//     from 0                   the control data: a cut bit for each vertex, or a two-bit stream id
//     then, vertex by vertex   header A (x 0, y render-target array index clamped to 0 .. 2047, z viewport index,
//                              w point size), header B (the position), the two clip-distance registers when the program
//                              writes clip distances, then each declared output register in register order; every write
//                              rounds its rows up to an even count
//
// With compile-time counters the vertex count and the URB offset are known while translating, and the cut pattern is
// filled at compile time; emits under flow control need run-time counters, which live in the map's counter register (x the
// vertex count, w the next URB offset), with the cut bits or stream ids collected in registers. The final write carries the
// vertex count in its header and ends the thread; it writes the control data when there are any.
//
// An input vertex arrives in the payload, or, when the thread reads its inputs through their URB handles or IL indexes
// them at run time, is read from the URB: two header rows (four with clip distances), then the input registers.
#pragma once

#include "ir/kinds/stage/header_instructions.h"
#include "regalloc/vec4_maps/vec4_geometry_register_map.h"
#include "translate/stages/vec4_stage_translator.h"

#include <tarn/stage_keys.h>

#include <array>

namespace TARN
{

class CGeometryShader;
class CShaderOutputDecl;
struct SHardwareCapabilities;

/// What the control data of a thread record.
enum class GEOMETRY_CONTROL_DATA_MODE : uint32_t
{
    NONE = 0,
    CUT_BITS = 1,
    STREAM_IDS = 2,
};

/// The choices that the geometry driver makes for a compile before the layer is created.
struct SGeometryVec4Modes
{
    /// Vertices start with a header built from the special outputs.
    bool hasVertexHeader = true;
    /// 1: emits or cuts under flow control, so that the counters live in registers.
    uint32_t emissionMode = 0;
    bool mayUseStreamIds = false;
    bool mayUseCutBits = false;
    /// The vertices that the shader emits; with run-time counters its declared maximum replaces it.
    uint32_t vertexLimit = 0;
    VEC4_DISPATCH dispatchMode = VEC4_DISPATCH::SINGLE;
    /// 0: the input vertices arrive in the payload; 1 or 2: through their URB handles, 1 with the invocation counter.
    uint32_t instancingMode = 0;
};

class CGeometryShaderVec4Translator : public CVec4StageTranslator
{
public:
    /// The compile-time control data of 2048 cut bits or 1024 stream ids.
    static constexpr uint32_t g_cCutPatternWords = 64;
    static constexpr uint32_t g_cMaxClipDistanceRegisters = 2;
    /// A URB write carries up to 14 data registers of each instance.
    static constexpr uint32_t g_cMaxSlotsPerWrite = 14;
    static constexpr uint32_t g_cMaxLayerIndex = 2047;

    CGeometryShaderVec4Translator(const SHardwareWorkarounds& workarounds, uint32_t executionWidth, const PLATFORM_STR& platform,
                                  CGeometryShader& shader, const SHardwareCapabilities& capabilities,
                                  const SGeometryShaderKey* key, CVec4RegisterMapGeometry& registerMap,
                                  const SGeometryVec4Modes& modes);
    ~CGeometryShaderVec4Translator() override;

    /// The vec4 translator, the control data, the vertex layout and, with a vertex header, the scan of the special outputs.
    [[nodiscard]] ErrorCode Initialize() override;

    // ---- What the driver reads after translation

    uint32_t GetVertexSize() const { return m_vertexSize; }
    GEOMETRY_CONTROL_DATA_MODE GetControlDataMode() const { return m_controlDataMode; }
    /// In 256-bit units.
    uint32_t GetControlDataSize() const { return m_controlDataSize; }
    /// Whether the vertex count is known while translating, and the count.
    bool HasCompileTimeCounters() const { return m_hasCompileTimeCounters; }
    uint32_t GetCompileTimeVertexCount() const { return m_vertexCount; }

    // ---- The layer's view of its state, for the tests

    bool HasRunTimeCutBits() const { return m_hasRunTimeCutBits; }
    const std::array<uint32_t, g_cCutPatternWords>& GetCutPattern() const { return m_cutPattern; }
    bool UsesSingleRegisterVertices() const { return m_isSingleRegisterVertex; }
    bool TakesHeaderAsIs() const { return m_takesHeaderAsIs; }
    uint32_t GetCompileTimeUrbOffset() const { return m_urbOffset; }
    uint32_t GetEndOfEmissionLabel() const { return m_endLabel; }

    // ---- Stage questions of the vec4 path

    /// The dispatch mode, as VEC4_DISPATCH numbers it.
    uint32_t GetStageCode() const override { return static_cast<uint32_t>(m_modes.dispatchMode); }
    /// The instancing mode: 1 and 2 read the inputs through their handles.
    uint32_t GetStageFlagValue() const override { return m_modes.instancingMode; }
    /// The vertices of an input primitive.
    uint32_t GetStageInstanceCount() const override;
    /// The places of a vertex's inputs in the block that indexed reads find them in: in dual-instance dispatch two for
    /// each pair of inputs of which either is declared, since such a pair takes a register.
    uint32_t GetInputCount() const override;
    uint32_t GetInputPlace(uint32_t number) const override;
    SStageInputState GetStageInputState() const override { return {}; }
    /// An input read from the URB through its vertex's handle.
    [[nodiscard]] ErrorCode LoadStageInputSource(uint8_t flags, const CShaderInstruction& instruction, uint32_t source,
                                                 CIRInstructionList& block) override;
    /// The end-of-emission label, taken before anything is translated.
    void PrepareStageNumbering() override { UpdateGeometryCounter(); }
    void UpdateGeometryCounter() override;
    uint32_t GetGeometryCounter() const override { return m_endLabel; }
    void RecordConditionalDepth(uint32_t) override {}
    void RecordLoopDepth(uint32_t) override {}

    // ---- The payload (geometry_vec4_payload.cpp)

    [[nodiscard]] ErrorCode BuildPayloadDeclarations() override;
    /// The vertices of the shader's input primitive; "failed" for a code outside the table.
    [[nodiscard]] ErrorCode GetVerticesPerPrimitive(uint32_t& count) const;

    // ---- Translation

    /// Emits and cuts here, everything else on the vec4 path.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;

    // ---- Emission (geometry_vec4_emission.cpp)

    [[nodiscard]] virtual ErrorCode EmitVertex(const CShaderInstruction& instruction, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode CutPrimitive(CIRInstructionList& block);
    /// An input or output register into bank slot `slot`.
    [[nodiscard]] virtual ErrorCode MoveOutputToPayload(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                        uint32_t slot);
    /// Header A from the special outputs, the clip distances, and header B from the position output `position`.
    [[nodiscard]] virtual ErrorCode BuildVertexHeader(CIRInstructionList& block, uint32_t position);
    /// Clip distance p := dot(clip source, user plane p), for each enabled plane.
    [[nodiscard]] virtual ErrorCode EmitUserClipDistances(CIRInstructionList& block);
    /// The clip-distance outputs into the two clip-distance registers.
    [[nodiscard]] virtual ErrorCode EmitClipDistanceOutputs(CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode EmitPointSizeHeader(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                        uint32_t channel);
    /// The render-target array index, clamped to 0 .. 2047, into header A's y.
    [[nodiscard]] virtual ErrorCode EmitLayerHeader(uint32_t number, uint32_t channel, CIRInstructionList& block);

    // ---- The thread (geometry_vec4_thread.cpp)

    [[nodiscard]] virtual ErrorCode EmitThreadPrologue(CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode EmitThreadEpilogue(CIRInstructionList& block);

    // ---- Input vertices from the URB (geometry_vec4_inputs.cpp)

    /// The slot of input register `number` behind the header of an input vertex's entry; "failed" for an index chosen at
    /// run time among inputs with gaps, whose slot no count at compile time gives.
    [[nodiscard]] ErrorCode FindInputSlot(uint32_t number, bool isIndexed, uint32_t& slot) const;
    /// IL source `source`, an input of some vertex, read from the URB into bank slot `source`.
    [[nodiscard]] ErrorCode TranslateIndexedInputSource(uint8_t flags, const CShaderInstruction& instruction, uint32_t source,
                                                        CIRInstructionList& block);

protected:
    /// Where the header comes from: built from the special outputs, or taken as it is.
    virtual void SelectVertexHeaderSource();
    /// The first URB offset of the vertex data.
    virtual void InitializeUrbOffset();
    /// Run-time counters: what goes into the bank before the final write.
    [[nodiscard]] virtual ErrorCode BeforeFinalWrite(CIRInstructionList& /*block*/) { return ErrorCode::Ok(); }
    /// Run-time counters: the bank slots that the final write without control data sends.
    virtual uint32_t GetFinalHeaderLength() const { return 0; }

    CGeometryShader& Shader() const { return *m_geometryShader; }
    CVec4RegisterMapGeometry& GeometryMap() const { return *m_geometryMap; }
    const SGeometryVec4Modes& Modes() const { return m_modes; }
    bool HasRunTimeCounters() const { return m_hasRunTimeCounters; }
    void SetTakesHeaderAsIs(bool takesHeaderAsIs) { m_takesHeaderAsIs = takesHeaderAsIs; }
    void SetCompileTimeUrbOffset(uint32_t offset) { m_urbOffset = offset; }
    /// The first bank slot of run-time control data in the final write.
    void SetControlDataStart(uint32_t start) { m_controlDataStart = start; }
    bool IsOpenGL() const;
    /// The register map's instance count: 2 in single dispatch, else 1.
    uint32_t GetInstanceRows() const;
    /// The dispatch mode that the URB and header instructions carry.
    VEC4_DISPATCH Dispatch() const { return m_modes.dispatchMode; }
    bool IsDualDispatch() const { return m_modes.dispatchMode != VEC4_DISPATCH::SINGLE; }

    ErrorCode EmitStagePrologue(CIRInstructionList& block) override { return EmitThreadPrologue(block); }
    /// Unless an emit ended the thread already.
    ErrorCode EmitStageEpilogue(CIRInstructionList& block) override
    {
        return m_isEpilogueDone ? ErrorCode::Ok() : EmitThreadEpilogue(block);
    }
    /// The body only when the shader declares vertices at all.
    ErrorCode TranslateBodyInstruction(uint32_t index, const CShaderInstructionList& list, CIRInstructionList& block) override;

    // ---- URB writes (geometry_vec4_emission.cpp), shared with the epilogue

    /// How PrepareUrbOffset finds the offset: from the counters of the emission, or from a register index of a read.
    enum class URB_OFFSET_SOURCE : uint8_t
    {
        COUNTERS,
        READ_REGISTER,
    };
    /// One URB write of bank slots `first` to `first` + `count` - 1; the final one carries the vertex count and ends the
    /// thread.
    [[nodiscard]] ErrorCode EmitUrbWrite(uint32_t count, uint32_t offset, bool buildsOffset, uint32_t first, bool isFinal,
                                         CIRInstructionList& block);
    [[nodiscard]] ErrorCode PrepareUrbOffset(URB_OFFSET_SOURCE source, uint32_t& offset, bool& isPerSlot, uint8_t swizzle,
                                             uint32_t header, CIRInstructionList& block);
    [[nodiscard]] ErrorCode WriteVertexData(CIRInstructionList& block);
    [[nodiscard]] ErrorCode CountEmittedVertex(CIRInstructionList& block);
    /// A branch of the lanes that reached the vertex limit to the end-of-emission label, out of the block `blockLabel`.
    [[nodiscard]] ErrorCode EmitEndLabelBranch(uint32_t blockLabel, CIRInstructionList& block);
    /// Writes one field of a header register: an immediate, or channel x of `source` read through `swizzle`.
    [[nodiscard]] ErrorCode CopyHeaderField(uint32_t header, const SHeaderField& field, uint32_t source, uint8_t swizzle,
                                            CIRInstructionList& block);

private:
    enum class CONTROL_DATA_UPDATE : uint8_t
    {
        CUT_BIT,
        STREAM_ID,
    };

    ErrorCode ScanOutputDeclarations();
    void SelectControlDataMode();
    void FillCutPattern();
    ErrorCode WriteSingleRegisterVertex(CIRInstructionList& block);
    ErrorCode EmitSingleRegisterUrbWrite(CIRInstructionList& block);
    ErrorCode WriteVertexCountToHeader(CIRInstructionList& block);
    ErrorCode AdvanceUrbOffset(uint32_t units, CIRInstructionList& block);
    ErrorCode CheckVertexLimit(CIRInstructionList& block);
    ErrorCode EmitViewportHeader(uint32_t number, uint32_t channel, CIRInstructionList& block);
    ErrorCode SetCutBit(CIRInstructionList& block);
    ErrorCode SetStreamId(uint32_t stream, CIRInstructionList& block);
    /// The run-time update of the control data at the vertex before the counter.
    ErrorCode UpdateControlData(CONTROL_DATA_UPDATE update, uint32_t stream, CIRInstructionList& block);

    // The thread (geometry_vec4_thread.cpp)
    bool DecidesOddPrimitiveReorder() const;
    ErrorCode EmitPrimitiveId(CIRInstructionList& block);
    ErrorCode InitializeUrbHeader(CIRInstructionList& block);
    ErrorCode ClearVertexHeader(CIRInstructionList& block);
    ErrorCode InitializeControlData(CIRInstructionList& block);
    ErrorCode ReorderOddPrimitiveVertices(CIRInstructionList& block);
    ErrorCode EmitEmptyThreadVertex(CIRInstructionList& block);
    ErrorCode WriteControlData(CIRInstructionList& block);

    // Input vertices (geometry_vec4_inputs.cpp)
    ErrorCode SetupAtomicHeader(CIRInstructionList& block);
    ErrorCode SetupInvocationCounter(CIRInstructionList& block);
    ErrorCode CopyUrbHandleToReadHeader(CIRInstructionList& block);
    ErrorCode FinishInvocations(CIRInstructionList& block);
    ErrorCode ReleaseInputVertices(CIRInstructionList& block);
    ErrorCode EmitUrbRead(bool releases, bool isPerSlot, uint8_t offsetSwizzle, uint32_t offset, bool isVertexIndexed,
                          uint8_t vertexSwizzle, uint32_t vertex, CIRInstructionList& block);
    ErrorCode BuildUrbReadHeader(bool isVertexIndexed, uint8_t vertexSwizzle, uint32_t vertex, CIRInstructionList& block);
    ErrorCode CombineReadHeader(uint32_t a, uint32_t b, CIRInstructionList& block);
    ErrorCode SplitReadResult(uint32_t a, uint32_t b, CIRInstructionList& block);

    CGeometryShader* m_geometryShader;
    const SGeometryShaderKey* m_key;
    CVec4RegisterMapGeometry* m_geometryMap;
    SGeometryVec4Modes m_modes;
    uint32_t m_userClipPlaneCount;

    GEOMETRY_CONTROL_DATA_MODE m_controlDataMode = GEOMETRY_CONTROL_DATA_MODE::NONE;
    uint32_t m_controlDataSize = 0;
    uint32_t m_controlDataStart = 0;
    bool m_hasRunTimeCutBits = false;
    std::array<uint32_t, g_cCutPatternWords> m_cutPattern = {};
    bool m_hasCompileTimeCounters = true;
    bool m_hasRunTimeCounters = false;
    bool m_isSingleRegisterVertex = false;
    uint32_t m_vertexCount = 0;
    uint32_t m_urbOffset = 0;
    bool m_takesHeaderAsIs = false;
    bool m_isVertexSizeKnown = false;
    uint32_t m_vertexSize = 0;
    bool m_hasPosition = false;
    uint32_t m_positionRegister = 0;
    uint32_t m_endLabel = 0;
    bool m_isEndLabelAllowed = true;
    bool m_hasPointSize = false;
    uint32_t m_pointSizeRegister = 0;
    uint32_t m_pointSizeChannel = 0;
    bool m_hasLayer = false;
    uint32_t m_layerRegister = 0;
    uint32_t m_layerChannel = 0;
    bool m_hasViewport = false;
    uint32_t m_viewportRegister = 0;
    uint32_t m_viewportChannel = 0;
    bool m_hasWideControlData = false;
    uint32_t m_clipDistanceCount = 0;
    std::array<uint32_t, g_cMaxClipDistanceRegisters> m_clipDistanceRegisters = {};
    std::array<uint8_t, g_cMaxClipDistanceRegisters> m_clipDistanceMasks = {};
    bool m_isEpilogueDone = false;
};

/// LoomC and later. With run-time counters the final write's first bank slot carries the vertex count, the vertex data
/// start one URB unit later, and the control data at bank slot 2; the vertex header is taken as it is wherever the shader
/// writes no position, for every client.
class CGeometryShaderVec4TranslatorLoomC final : public CGeometryShaderVec4Translator
{
public:
    CGeometryShaderVec4TranslatorLoomC(const SHardwareWorkarounds& workarounds, uint32_t executionWidth,
                                       const PLATFORM_STR& platform, CGeometryShader& shader,
                                       const SHardwareCapabilities& capabilities, const SGeometryShaderKey* key,
                                       CVec4RegisterMapGeometry& registerMap, const SGeometryVec4Modes& modes);

    /// The low byte of the mode word that the driver reads: 0 with run-time counters.
    uint8_t GetModeFlag() const { return m_modeFlag; }

protected:
    void SelectVertexHeaderSource() override;
    void InitializeUrbOffset() override;
    [[nodiscard]] ErrorCode BeforeFinalWrite(CIRInstructionList& block) override;
    uint32_t GetFinalHeaderLength() const override { return 1; }

private:
    uint8_t m_modeFlag;
};

/// The geometry layer of LoomA and LoomB, initialized, with one reference; any other family gives "failed".
[[nodiscard]] ErrorCode CreateGeometryShaderVec4Translator(CRefPtr<CGeometryShaderVec4Translator>& made,
                                                           const SHardwareWorkarounds& workarounds, uint32_t executionWidth,
                                                           const PLATFORM_STR& platform, CGeometryShader& shader,
                                                           const SHardwareCapabilities& capabilities,
                                                           const SGeometryShaderKey* key, CVec4RegisterMapGeometry& registerMap,
                                                           const SGeometryVec4Modes& modes);
/// The same of LoomC, LoomD and the newest core.
[[nodiscard]] ErrorCode CreateGeometryShaderVec4TranslatorLoomC(
    CRefPtr<CGeometryShaderVec4Translator>& made, const SHardwareWorkarounds& workarounds, uint32_t executionWidth,
    const PLATFORM_STR& platform, CGeometryShader& shader, const SHardwareCapabilities& capabilities,
    const SGeometryShaderKey* key, CVec4RegisterMapGeometry& registerMap, const SGeometryVec4Modes& modes);

} // namespace TARN
