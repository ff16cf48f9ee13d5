// The vertex stage on the vec4 path: two vertices a thread, four channels a register.
//
// The base class finds the position, the point size, the render-target array and viewport indices and the clip distances
// among the declared outputs, builds the vertex header from them, moves every output into its slot register, and ends
// the main function with the write of the vertex's output entry. The generation classes declare the payload, replace the
// prologue, the slot move and the output write with their own, and are the only ones created:
//
//     header slot 0   the vertex header: y the render-target array index (clamped to 0 .. 2047), z the viewport index,
//                     w the point size
//     header slot 1   the position
//     header slots 2, 3   clip distances 0-3 and 4-7, when the program writes clip distances
//     then            each declared output, in register order
#pragma once

#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "support/containers/array.h"
#include "translate/stages/vec4_stage_translator.h"
#include "translate/stages/vertex/vertex_output_scan.h"

#include <tarn/il_usage.h>
#include <tarn/stage_keys.h>

namespace TARN
{

class CShaderOutputDecl;
class CVertexShader;
struct SHardwareCapabilities;

class CVertexShaderVec4Translator : public CVec4StageTranslator
{
public:
    /// At most eight clip distances reach the header.
    static constexpr uint32_t g_cMaxClipDistances = 8;
    /// The highest render-target array index that the header takes.
    static constexpr uint32_t g_cMaxRenderTargetArrayIndex = 2047;
    /// An output write message carries the payload header and up to 14 slots.
    static constexpr uint32_t g_cMaxSlotsPerMessage = 14;

    /// The frame, the clip-distance list and the scan of the two further header values.
    [[nodiscard]] ErrorCode Initialize() override;
    /// The functionless block: the position's depth scaled, then the header and the position as the last write.
    [[nodiscard]] ErrorCode TranslateFunctionlessBlock(CIRInstructionList& block) override;

    const SVertexOutputScan& GetOutputScan() const { return m_scan; }
    std::span<const SRegisterChannel> GetClipDistances() const { return m_clipDistances.Span(); }

    // ---- The prologue and the epilogue (vertex_vec4_output.cpp)

    /// The base prologue: input conversions by code, the root's set-up, the output scan and zeroed outputs, the indexed
    /// inputs written to memory, the call stack.
    [[nodiscard]] virtual ErrorCode EmitVertexPrologue(CIRInstructionList& block);
    /// The window position, the header, every output into its slot register, the colour clamp, the output write.
    [[nodiscard]] virtual ErrorCode EmitVertexEpilogue(CIRInstructionList& block);
    /// Clip distance i := dot(clip vertex, user plane i), for each enabled plane.
    [[nodiscard]] virtual ErrorCode ComputeUserClipDistances(CIRInstructionList& block);
    /// The base's output write: output markers of at most 14 registers, listed in entry order.
    [[nodiscard]] virtual ErrorCode EmitOutputWriteMarkers(uint32_t slotCount, CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode BuildVertexHeader(CIRInstructionList& block);
    /// Finds the position, the point size and the clip distances. Distances beyond the list's capacity are left out.
    [[nodiscard]] virtual ErrorCode ScanVertexOutputs();
    [[nodiscard]] virtual ErrorCode CopyPointSizeToHeader(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                          uint32_t channel);
    [[nodiscard]] virtual ErrorCode CopyPositionToHeader(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number);
    /// The clip-distance outputs into the two clip registers, one move for each run of channels of one output.
    [[nodiscard]] virtual ErrorCode GatherClipDistances(CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode ScaleFunctionlessPosition(CIRInstructionList& block);
    /// An input or output register into slot register `slot`; an indexed output is read back from memory.
    [[nodiscard]] virtual ErrorCode FetchRegisterToBank(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                        uint32_t slot);
    /// Grid row `row` into an input or output register, and to memory when the register is indexed.
    [[nodiscard]] virtual ErrorCode StoreBankToRegister(CIRInstructionList& block, uint32_t row, IL_REGISTER_TYPE file,
                                                        uint32_t number);
    [[nodiscard]] virtual ErrorCode CopyClampedUsage23ToHeader(const SRegisterChannel& source, CIRInstructionList& block);
    /// The clip vertex := the clip matrix × the input position. Fails without a position input.
    [[nodiscard]] virtual ErrorCode TransformClipVertex(CIRInstructionList& block);

    [[nodiscard]] ErrorCode CopyUsage24ToHeader(const SRegisterChannel& source, CIRInstructionList& block);
    /// The window position output := the position scaled and offset by the viewport. Fails without both outputs.
    [[nodiscard]] ErrorCode ComputeWindowPosition(CIRInstructionList& block);
    /// Whether the output write may leave out the position output `number`, which the header carries anyway.
    bool IsExcludablePositionRegister(uint32_t number) const;

protected:
    /// The clip-distance list holds the capability record's number of user clip planes.
    CVertexShaderVec4Translator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, CVertexShader& shader,
                                const SHardwareCapabilities& capabilities, const SVertexShaderKey& key,
                                CVec4RegisterMapVertex& registerMap);

    ErrorCode EmitStagePrologue(CIRInstructionList& block) override { return EmitVertexPrologue(block); }
    ErrorCode EmitStageEpilogue(CIRInstructionList& block) override { return EmitVertexEpilogue(block); }

    CShader& Shader() const { return *GetShader(); }
    const SVertexShaderKey& Key() const { return m_key; }
    CVec4RegisterMapVertex& VertexMap() const { return *m_vertexMap; }
    const CShaderOutputDecl* Outputs() const;
    /// The program writes clip distances: the header takes its two clip registers.
    bool WritesClipDistances() const;
    /// The first declared input, or output, whose channel x has the usage.
    bool FindFirstInput(SHADER_USAGE usage, uint32_t& number) const;
    bool FindFirstOutput(SHADER_USAGE usage, uint32_t& number) const;
    /// The output's slot register, or the header's clip register, that the output write sends for output `number`;
    /// `clipIndex` counts the clip-distance outputs of one message.
    uint32_t GetOutputSlotRegister(uint32_t number, uint32_t& clipIndex);

private:
    /// Records the outputs of the render-target array index and the viewport index; a later one replaces an earlier one.
    void ScanHeaderOutputs();
    /// A move of header register `header` in the channels of `mask`, of the replicated channel of slot register 0.
    ErrorCode CopyChannelToHeader(CIRInstructionList& block, uint32_t header, uint8_t mask, uint32_t channel, IR_TYPE type);

    const SVertexShaderKey& m_key;
    CVec4RegisterMapVertex* m_vertexMap;
    uint32_t m_clipDistanceCapacity;
    SVertexOutputScan m_scan;
    CArray<SRegisterChannel> m_clipDistances;
};

/// LoomA and LoomB: the vertex payload, the prologue with its OpenGL attribute conversions, and the output write
/// messages.
class CVertexShaderVec4TranslatorLoomA : public CVertexShaderVec4Translator
{
public:
    CVertexShaderVec4TranslatorLoomA(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, CVertexShader& shader,
                                     const SHardwareCapabilities& capabilities, const SVertexShaderKey& key,
                                     CVec4RegisterMapVertex& registerMap);

    [[nodiscard]] ErrorCode BuildPayloadDeclarations() override;
    /// The word that the vec4 path's handle selections carry.
    uint32_t GetStageCode() const override { return 1; }

    // ---- vertex_vec4_loom_a.cpp

    [[nodiscard]] ErrorCode EmitVertexPrologue(CIRInstructionList& block) override;
    /// The messages that write the vertex's output entry, 14 slots each; only the last ends the thread.
    [[nodiscard]] ErrorCode EmitOutputWriteMarkers(uint32_t slotCount, CIRInstructionList& block) override;
    /// A plain move of the input or output register into its slot register.
    [[nodiscard]] ErrorCode FetchRegisterToBank(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                uint32_t slot) override;
    /// The position output := the position matrix × the position input. Fails without both.
    [[nodiscard]] ErrorCode EmitPositionTransform(CIRInstructionList& block);
    /// The conversions that the key asks for, for each declared input.
    [[nodiscard]] ErrorCode EmitAttributeConversions(CIRInstructionList& block);
    /// A 16.16 fixed-point attribute, or four fields of 10, 10, 10 and 2 bits in channel x.
    [[nodiscard]] ErrorCode EmitPackedAttributeConversion(uint32_t attribute, uint32_t format, CIRInstructionList& block);
    /// A channel swap, a two-bit alpha, a sign extension and the conversion to float.
    [[nodiscard]] ErrorCode EmitAttributeConversion(uint32_t attribute, uint32_t format, CIRInstructionList& block);

protected:
    /// Whether the generation takes the position matrix and the clip-vertex and viewport registers in its payload.
    virtual bool DeclaresTransformPayload() const { return true; }

private:
    ErrorCode EmitInputMaskTests(CIRInstructionList& block);
};

/// LoomC and later on the vec4 path: the LoomA class without the transform payload.
class CVertexShaderVec4TranslatorLoomC final : public CVertexShaderVec4TranslatorLoomA
{
public:
    using CVertexShaderVec4TranslatorLoomA::CVertexShaderVec4TranslatorLoomA;

    /// A key that asks for the position transform has no matrix to read here: "failed".
    [[nodiscard]] ErrorCode EmitVertexPrologue(CIRInstructionList& block) override;

protected:
    bool DeclaresTransformPayload() const override { return false; }
};

/// The vertex layer of the target's render core family on the vec4 path, initialized, with one reference: LoomA and LoomB
/// get the LoomA class, LoomC, LoomD and the newest core the LoomC class; any other family gives "failed".
[[nodiscard]] ErrorCode CreateVertexShaderVec4Translator(CRefPtr<CVertexShaderVec4Translator>& made,
                                                         const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                         CVertexShader& shader, const SHardwareCapabilities& capabilities,
                                                         const SVertexShaderKey& key, CVec4RegisterMapVertex& registerMap);

} // namespace TARN
