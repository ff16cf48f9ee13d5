// The geometry stage on the SIMD path, from LoomC on: eight primitives a thread, one a lane, or, when the shader runs several
// invocations of each primitive, eight invocations of one primitive.
//
// Before any IR exists the layer decides how it counts the emitted vertices (at compile time, when the driver found every
// emit outside flow control, or at run time in a register) and which control data the output entry carries: none, one cut
// bit per vertex, or a two-bit stream id per vertex. Each IL emit writes the current outputs as one vertex into the output
// entry, behind the control data; each cut or emit to a stream records its bits for the vertex emitted last. The thread
// ends with exactly one message that carries the end of thread: the last vertex write, the vertex count, the last row of
// the control data, or a closing message of its own.
#pragma once

#include "regalloc/simd_maps/simd_geometry_register_map.h"
#include "translate/stages/simd_stage_translator.h"
#include "translate/stages/vertex_pipe_outputs.h"

#include <tarn/stage_keys.h>

#include <array>

namespace TARN
{

class CGeometryShader;
class CShaderDecl;
class CShaderInstruction;
class CShaderOutputDecl;
struct SGeometryShaderData;

/// The control data in front of the vertices of the output entry.
enum class GEOMETRY_CONTROL_DATA_FORMAT : uint32_t
{
    NONE = 0,
    CUT_BITS = 1,   ///< bit v: a cut follows vertex v
    STREAM_IDS = 2, ///< bits 2v and 2v + 1: the stream of vertex v
};

/// What the compile driver found before the layer is made.
struct SGeometryLayerSettings
{
    /// An emit or cut stands under flow control: the vertex count is kept in a register.
    bool countsVerticesAtRunTime = false;
    /// Emits go to more than one stream.
    bool requestsStreamIds = false;
    /// A cut is followed by a later emit (for OpenGL: any cut).
    bool requestsCutBits = false;
    /// Vertices of an input primitive as the driver counts them.
    uint32_t inputVertexCount = 1;
    /// The emits that the driver counted; the vertex limit when the count is known at compile time.
    uint32_t emitCount = 0;
    /// 0: the input vertices are in the payload; 1 or 2: the payload carries their entry handles.
    uint32_t inputMode = 0;
    /// Two or more invocations a primitive.
    bool isInstanced = false;
};

/// An output channel found by the output scan.
struct SGeometryOutputChannel
{
    bool isFound = false;
    uint32_t number = 0;
    uint32_t channel = 0;
};

class CGeometryShaderSimdTranslator final : public CSimdStageTranslator
{
public:
    /// A thread that counts at compile time describes at most this many vertices with cut bits, and half as many with
    /// stream ids.
    static constexpr uint32_t g_cControlDataWords = CSimdRegisterMapGeometry::CONTROL_DATA_REGISTERS;
    /// At most two output registers carry clip or cull distances.
    static constexpr uint32_t g_cClipDistanceRegisters = 2;
    /// `clipDistanceCapacity` is the number of user clip planes that the hardware has.
    CGeometryShaderSimdTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, CGeometryShader& shader,
                                  uint32_t clipDistanceCapacity, const SGeometryShaderKey& key,
                                  CSimdRegisterMapGeometry& registerMap, const SGeometryLayerSettings& settings);

    /// The decisions of the compile (topology, counting, control data and its size), the output scan, then the frame.
    [[nodiscard]] ErrorCode Initialize() override;
    [[nodiscard]] ErrorCode BuildPayloadDeclarations() override;
    /// Emits and cuts here; every other opcode on the SIMD path.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;

    // ---- What the SIMD path asks

    /// With pushed inputs an odd count takes one more, so that each vertex's inputs pair up.
    uint32_t GetInputCount() const override;
    bool IsInputDeclared(uint32_t input) const override;
    uint32_t GetMaxInputNumber() const override;
    uint32_t GetStageInstanceCount() const override { return m_settings.inputVertexCount; }
    bool IsInstancedStage() const override { return m_settings.isInstanced; }
    /// Takes the label that the early thread ends of a run-time count jump to.
    void UpdateGeometryCounter() override;
    uint32_t GetGeometryCounter() const override { return m_threadEndLabel; }

    // ---- What the compile driver and the tests read

    GEOMETRY_CONTROL_DATA_FORMAT GetControlDataFormat() const { return m_controlDataFormat; }
    /// In 32-byte register rows, and in dwords.
    uint32_t GetControlDataRows() const { return m_controlDataRows; }
    uint32_t GetControlDataDwords() const { return m_controlDataDwords; }
    bool HasStaticVertexCount() const { return m_hasStaticVertexCount; }
    /// The vertices emitted at compile time.
    uint32_t GetEmittedVertexCount() const { return m_emittedVertexCount; }
    /// Slots of the output entry that one vertex takes, counted by the first vertex write.
    uint32_t GetVertexSlotCount() const { return m_vertexSlotCount; }
    uint32_t GetEntryWriteOffset() const { return m_entryWriteOffset; }
    uint32_t GetOutputPrimitiveVertices() const { return m_outputPrimitiveVertices; }
    uint32_t GetVertexLimit() const { return m_vertexLimit; }
    std::span<const uint32_t> GetStaticControlData() const { return m_staticControlData; }
    bool HasThreadEnded() const { return m_threadEnded; }
    bool HasWrittenThreadEnd() const { return m_threadEndWritten; }
    const SGeometryOutputChannel& GetPositionOutput() const { return m_positionOutput; }
    const SGeometryOutputChannel& GetRenderTargetIndexOutput() const { return m_headerYOutput; }
    const SGeometryOutputChannel& GetViewportIndexOutput() const { return m_headerZOutput; }
    const SGeometryOutputChannel& GetPointSizeOutput() const { return m_pointSizeOutput; }
    uint32_t GetClipDistanceRegisterCount() const { return m_clipDistanceCount; }

    // ---- Vertices per primitive (geometry_simd_translator.cpp)

    /// 1 for points, 2 for lines, 3 for triangles; "failed" for another output topology.
    [[nodiscard]] ErrorCode ClassifyOutputTopology();
    /// The vertices of the declared input primitive; "failed" and 1 for a type that has none.
    [[nodiscard]] ErrorCode GetInputVerticesPerPrimitive(uint32_t& vertices) const;

    // ---- The prologue (geometry_simd_prologue.cpp)

    [[nodiscard]] ErrorCode EmitGeometryPrologue(CIRInstructionList& block);
    /// OpenGL's odd triangles: the input vertices of every other primitive are read as the ones one place (two with
    /// adjacency) further on.
    [[nodiscard]] ErrorCode RotateInputVertices(CIRInstructionList& block);

    // ---- Vertices (geometry_simd_vertex.cpp)

    /// The current outputs as one vertex: the header, the write, the count, the stream id, and the thread end after the
    /// last vertex that the limit allows.
    [[nodiscard]] ErrorCode EmitVertex(const CShaderInstruction& il, CIRInstructionList& block);
    [[nodiscard]] ErrorCode PrepareVertexHeader(CIRInstructionList& block);
    /// `isLastVertex` puts the end of thread on the vertex's last message.
    [[nodiscard]] ErrorCode EmitVertexWrite(CIRInstructionList& block, bool isLastVertex);
    /// Channel `channel` of output `number` into output `target` (with `toOutput`) or scratch value `target`, channel
    /// `targetChannel`. An indexed output of a large output set is read back from the array memory.
    [[nodiscard]] ErrorCode CopyOutputChannel(CIRInstructionList& block, uint32_t number, uint32_t channel, uint32_t target,
                                              uint32_t targetChannel, bool toOutput);
    /// Header channel y := the render-target array index, clamped to 0 .. 2047.
    [[nodiscard]] ErrorCode WriteHeaderYOutput(CIRInstructionList& block, uint32_t number, uint32_t channel);
    /// Clip distance b := dot(clip vector, user plane b), for each enabled plane b.
    [[nodiscard]] ErrorCode EmitUserClipDistances(CIRInstructionList& block);

    // ---- Control data (geometry_simd_control_data.cpp)

    [[nodiscard]] ErrorCode EmitCut(CIRInstructionList& block);
    /// Cut bit and stream id of the vertex emitted last; nothing before the first vertex.
    [[nodiscard]] ErrorCode SetCutBit(CIRInstructionList& block);
    [[nodiscard]] ErrorCode SetStreamId(uint32_t stream, CIRInstructionList& block);
    [[nodiscard]] ErrorCode IncrementVertexCount(CIRInstructionList& block);
    /// SET_CUT_BIT or SET_STREAM_ID at the run-time vertex index.
    [[nodiscard]] ErrorCode EmitControlDataUpdate(IR_OPCODE opcode, uint32_t value, CIRInstructionList& block);
    /// The control data into the output entry from slot `offset` on; the last message ends the thread when `endsThread`.
    [[nodiscard]] ErrorCode WriteControlData(CIRInstructionList& block, uint32_t offset, bool endsThread);

    // ---- The thread end (geometry_simd_control_data.cpp)

    /// The end of the thread once the vertex limit is reached.
    [[nodiscard]] ErrorCode EndThreadAfterLastVertex(CIRInstructionList& block);
    [[nodiscard]] ErrorCode EmitThreadEnd(CIRInstructionList& block);
    /// A jump of the finished lanes to `label`; without `isSameLabel` they wait at the enclosing conditional's label.
    [[nodiscard]] ErrorCode EmitJumpToLabel(CIRInstructionList& block, uint32_t label, bool isSameLabel);
    /// The vertex count (at run time), then the control data; the last of them ends the thread.
    [[nodiscard]] ErrorCode WriteControlDataAndEnd(CIRInstructionList& block);

private:
    ErrorCode EmitStagePrologue(CIRInstructionList& block) override { return EmitGeometryPrologue(block); }
    /// Unless a vertex ended the thread already.
    ErrorCode EmitStageEpilogue(CIRInstructionList& block) override
    {
        return m_threadEnded ? ErrorCode::Ok() : EmitThreadEnd(block);
    }
    /// Nothing when the declared vertex limit cannot make one output primitive.
    ErrorCode TranslateBodyInstruction(uint32_t index, const CShaderInstructionList& list, CIRInstructionList& block) override;
    bool TranslatesInstructions() const;

    void ChooseControlDataFormat();
    void ComputeControlDataSize();
    /// Finds the position, the header channels, the point size and the clip and cull distance registers.
    [[nodiscard]] ErrorCode ScanOutputDeclarations();
    /// The packed rank table of a declaration's registers into `table`, four ranks a word.
    [[nodiscard]] ErrorCode EmitIndexTable(CIRInstructionList& block, uint32_t table, const CShaderDecl& declarations,
                                           uint32_t highest);
    /// One output-write message at `offset` (or at the write-offset register of a run-time count).
    [[nodiscard]] ErrorCode SendOutputMessage(CIRInstructionList& block, uint32_t offset, bool usesOffsetRegister,
                                              bool endsThread, std::span<const CIRSource> firstGroup,
                                              std::span<const CIRSource> secondGroup);
    /// Advances the next vertex write by `slots`.
    [[nodiscard]] ErrorCode AdvanceWriteOffset(CIRInstructionList& block, uint32_t slots);
    /// The stage's hook before the message that ends the thread.
    [[nodiscard]] ErrorCode PrepareThreadEndMessage(CIRInstructionList& block);
    bool HasHeaderContent() const;
    bool UsesClipDistances() const;
    bool EndsThreadLate() const;

    CGeometryShader& GeometryShader() const;
    const SGeometryShaderData& GeometryData() const;
    const CShaderOutputDecl* Outputs() const;
    uint32_t MaxOutputVertexCount() const;
    uint32_t OutputRegister(uint32_t number, uint32_t channel)
    {
        return m_geometryMap->GetThirdTableElementRegister(number, channel, 0, 0);
    }

    const SGeometryShaderKey& m_key;
    CSimdRegisterMapGeometry* m_geometryMap;
    SGeometryLayerSettings m_settings;
    uint32_t m_clipDistanceCapacity;

    GEOMETRY_CONTROL_DATA_FORMAT m_controlDataFormat = GEOMETRY_CONTROL_DATA_FORMAT::NONE;
    uint32_t m_controlDataRows = 0;
    uint32_t m_controlDataDwords = 0;
    bool m_hasStaticVertexCount;
    std::array<uint32_t, g_cControlDataWords> m_staticControlData = {};
    uint32_t m_vertexLimit;
    uint32_t m_emittedVertexCount = 0;
    uint32_t m_entryWriteOffset = 0;
    bool m_vertexLayoutDone = false;
    uint32_t m_vertexSlotCount = 0;
    SGeometryOutputChannel m_positionOutput;
    SGeometryOutputChannel m_headerYOutput;
    SGeometryOutputChannel m_headerZOutput;
    SGeometryOutputChannel m_pointSizeOutput;
    uint32_t m_clipDistanceCount = 0;
    std::array<uint32_t, g_cClipDistanceRegisters> m_clipDistanceRegisters = {};
    std::array<uint32_t, g_cClipDistanceRegisters> m_clipDistanceMasks = {};
    bool m_threadEnded = false;
    uint32_t m_outputPrimitiveVertices = 0;
    uint32_t m_threadEndLabel = 0;
    bool m_useThreadEndLabel;
    bool m_threadEndWritten = false;
};

/// The geometry layer of the target's render core family (LoomC, LoomD and the newest core), initialized, with one
/// reference; any other family gives "failed".
[[nodiscard]] ErrorCode CreateGeometryShaderSimdTranslator(CRefPtr<CGeometryShaderSimdTranslator>& made,
                                                           const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                           CGeometryShader& shader, uint32_t clipDistanceCapacity,
                                                           const SGeometryShaderKey& key, CSimdRegisterMapGeometry& registerMap,
                                                           const SGeometryLayerSettings& settings);

} // namespace TARN
