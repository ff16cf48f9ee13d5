// The vertex stage on the SIMD path, from LoomC on: eight vertices a thread, one a lane.
//
// The layer declares the vertex payload (the thread header, the output handle, the user clip planes, the vertex id base,
// the two matrices of the pipeline, the constant registers and one register for each channel of each input), and wraps the
// main function in the vertex prologue and the output write. The output write sends the vertex header, the position and the
// clip distances that the pipeline reads, then every declared output, two slots of the output entry a message; the last
// message ends the thread. Every IL opcode goes to the SIMD path.
#pragma once

#include "regalloc/simd_maps/simd_vertex_register_map.h"
#include "support/containers/array.h"
#include "translate/stages/simd_stage_translator.h"
#include "translate/stages/vertex/vertex_output_scan.h"
#include "translate/stages/vertex_pipe_outputs.h"

#include <tarn/il_usage.h>
#include <tarn/stage_keys.h>

namespace TARN
{

class CShaderDecl;
class CShaderOutputDecl;
class CVertexShader;
struct SHardwareCapabilities;

class CVertexShaderSimdTranslator final : public CSimdStageTranslator
{
public:
    /// `stageDriverWord` other than 0 leaves the inputs out of the payload; 1 also skips loading them in the prologue.
    CVertexShaderSimdTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, CVertexShader& shader,
                                const SHardwareCapabilities& capabilities, const SVertexShaderKey& key,
                                CSimdRegisterMapVertex& registerMap, uint32_t stageDriverWord);

    /// The frame, then the list of clip and cull distance channels.
    [[nodiscard]] ErrorCode Initialize() override;
    [[nodiscard]] ErrorCode BuildPayloadDeclarations() override;

    // ---- What the compile driver and the tests read

    const SVertexOutputScan& GetOutputScan() const { return m_scan; }
    std::span<const SRegisterChannel> GetClipCullChannels() const { return m_clipCullChannels.Span(); }
    /// The output write left two slots free behind its first message: the vertex header takes one pair more.
    bool HasOutputGap() const { return m_hasOutputGap; }

    // ---- The prologue (vertex_simd_translator.cpp)

    [[nodiscard]] ErrorCode EmitVertexPrologue(CIRInstructionList& block);
    /// Finds the special outputs. Each further clip or cull distance beyond the list's capacity is left out.
    [[nodiscard]] ErrorCode ScanVertexOutputs();
    /// Adds the pipeline's base to the vertex id input, when the key asks for it and `input` is the vertex id's register.
    [[nodiscard]] ErrorCode CopySpecialInput(uint32_t input, CIRInstructionList& block, uint32_t fallbackRegister);
    /// The position output := the position matrix × the position input.
    [[nodiscard]] ErrorCode TransformPositionByMatrix(CIRInstructionList& block);

    // ---- The output write (vertex_output_write.cpp)

    [[nodiscard]] ErrorCode EmitVertexEpilogue(CIRInstructionList& block);
    /// Channel `channel` of register `number` of a file (inputs or outputs) into scratch value `value`, channel
    /// `valueChannel`, or with `toOutput` into that channel of output `value`. An indexed output of a large output set is
    /// read back from the array memory.
    [[nodiscard]] ErrorCode LoadRegisterChannel(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                uint32_t channel, uint32_t value, uint32_t valueChannel, bool toOutput);
    /// The position, point size, clip distances, render-target array index and viewport index into the header groups.
    [[nodiscard]] ErrorCode FinishSpecialOutputs(CIRInstructionList& block);
    [[nodiscard]] ErrorCode CopyPointSize(CIRInstructionList& block, const SRegisterChannel& source);
    [[nodiscard]] ErrorCode CopyPosition(CIRInstructionList& block, uint32_t output);
    /// Clip distance i := dot(clip vector, user plane i), for each enabled plane.
    [[nodiscard]] ErrorCode EmitClipDistancesFromPlanes(CIRInstructionList& block);
    /// The clip groups := the clip and cull distance outputs.
    [[nodiscard]] ErrorCode CopyClipCullDistances(CIRInstructionList& block);
    /// `result` (four registers) := the clip matrix × the position input. Fails without a position input.
    [[nodiscard]] ErrorCode TransformInputPosition(CIRInstructionList& block, std::span<const uint32_t, 4> result);
    /// Header channel 1 := the render-target array index, clamped to 0 .. 2047.
    [[nodiscard]] ErrorCode ClampRenderTargetArrayIndex(CIRInstructionList& block, const SRegisterChannel& source);

private:
    ErrorCode EmitPrologueBody(CIRInstructionList& block);
    ErrorCode EmitStagePrologue(CIRInstructionList& block) override { return EmitVertexPrologue(block); }
    ErrorCode EmitStageEpilogue(CIRInstructionList& block) override { return EmitVertexEpilogue(block); }

    /// Register `resultOf(j)` := row j of the payload matrix whose registers `matrixOf` gives (two rows a register) × the
    /// position input, for each row j. Fails without a position input.
    template <class MatrixOf, class ResultOf>
    ErrorCode TransformPosition(CIRInstructionList& block, MatrixOf matrixOf, ResultOf resultOf);
    /// Broadcasts row `row` of a payload matrix into four registers.
    ErrorCode LoadMatrixRow(CIRInstructionList& block, uint32_t matrixRegister, uint32_t row,
                            std::span<const uint32_t, 4> result);
    /// The first declared input, or output, whose channel x is the position.
    bool FindPositionInput(uint32_t& number) const;
    bool FindFirstOutputOfUsage(SHADER_USAGE usage, uint32_t& number) const;
    /// Whether the output write sends the position output as an ordinary output too.
    bool KeepsPositionOutput() const;

    CVertexShader& VertexShader() const;
    const CShaderOutputDecl* Outputs() const;
    uint32_t InputRegister(uint32_t number, uint32_t channel) { return m_vertexMap->GetOutputRegister(number, channel, 0, 0); }
    uint32_t OutputRegister(uint32_t number, uint32_t channel)
    {
        return m_vertexMap->GetThirdTableElementRegister(number, channel, 0, 0);
    }
    bool UsesClipPlanes() const;

    const SVertexShaderKey& m_key;
    CSimdRegisterMapVertex* m_vertexMap;
    uint32_t m_clipCullCapacity;
    SVertexOutputScan m_scan;
    CArray<SRegisterChannel> m_clipCullChannels;
    bool m_hasOutputGap = false;
};

/// The vertex layer of the target's render core family (LoomC, LoomD and the newest core), initialized, with one
/// reference; any other family gives "failed".
[[nodiscard]] ErrorCode CreateVertexShaderSimdTranslator(CRefPtr<CVertexShaderSimdTranslator>& made,
                                                         const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                         CVertexShader& shader, const SHardwareCapabilities& capabilities,
                                                         const SVertexShaderKey& key, CSimdRegisterMapVertex& registerMap,
                                                         uint32_t stageDriverWord);

} // namespace TARN
