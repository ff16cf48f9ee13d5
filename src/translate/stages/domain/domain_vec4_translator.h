// The domain stage on the vec4 path: two domain points of one patch a thread, four channels a register.
//
// The layer declares the domain payload (the thread header, the patch's handles, the user clip planes, the constant
// registers, the patch constants and the control points' inputs, a pair of registers a payload register), and wraps the main
// function in the domain prologue and the output write. Control-point inputs that the payload does not hold are read from
// the patch's entry, which holds the patch header in units 0 and 1, then the patch constants, then one block a control
// point. The output write sends the vertex header, the position, the clip distances when the program has any, then every
// declared output, at most 15 registers a message with the message header; the last message ends the thread. Every IL
// opcode goes to the vec4 path.
#pragma once

#include "regalloc/vec4_maps/vec4_domain_register_map.h"
#include "support/containers/array.h"
#include "translate/stages/vec4_stage_translator.h"
#include "translate/stages/vertex/vertex_output_scan.h"

#include <tarn/il_usage.h>
#include <tarn/stage_keys.h>

namespace TARN
{

class CDomainShader;
class CShaderDecl;
class CShaderOutputDecl;
struct SHardwareCapabilities;

class CDomainShaderVec4Translator : public CVec4StageTranslator
{
public:
    /// The highest render-target array index that the header takes.
    static constexpr uint32_t g_cMaxRenderTargetArrayIndex = 2047;
    /// A write message carries the message header and up to 14 further registers.
    static constexpr uint32_t g_cMaxRegistersPerMessage = 15;

    /// `inputsPulled`: the control points' inputs are not in the payload and are read from the patch's entry.
    CDomainShaderVec4Translator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                const SHardwareCapabilities& capabilities, CVec4RegisterMapDomain& registerMap,
                                CDomainShader& shader, const SDomainShaderKey& key, bool inputsPulled);

    /// The frame, the clip and cull list, and the scan of the render-target array and viewport indices.
    [[nodiscard]] ErrorCode Initialize() override;
    [[nodiscard]] ErrorCode BuildPayloadDeclarations() override;

    // ---- What the vec4 path asks: the control points' inputs come from the input signature

    uint32_t GetInputCount() const override;
    uint32_t GetMaxInputNumber() const override;
    uint32_t GetStageInstanceCount() const override { return GetControlPointCount(); }
    /// Both halves of a register work on the same patch.
    uint32_t GetStageCode() const override { return g_cDualInstanceCode; }
    /// 1 when the control points' inputs are read from the patch's entry.
    uint32_t GetStageFlagValue() const override { return m_inputsPulled ? 1 : 0; }
    /// A control-point input read from the patch's entry into the operand's slot register.
    [[nodiscard]] ErrorCode LoadStageInputSource(uint8_t flags, const CShaderInstruction& instruction, uint32_t source,
                                                 CIRInstructionList& block) override;
    /// The domain layer keeps no nesting maxima.
    void RecordConditionalDepth(uint32_t) override {}
    void RecordLoopDepth(uint32_t) override {}

    // ---- What the compile driver and the tests read

    const SVertexOutputScan& GetOutputScan() const { return m_scan; }
    std::span<const SRegisterChannel> GetClipCullChannels() const { return m_clipCullChannels.Span(); }
    /// The control points of a patch: an OpenGL client's count from the key, else the shader's.
    uint32_t GetControlPointCount() const;
    /// Units of the patch's entry: the patch constants (rounded up to even), and the block of one control point.
    uint32_t GetPatchConstantUnits() const;
    uint32_t GetControlPointUnits() const;

    // ---- The prologue and the patch reads (domain_vec4_translator.cpp)

    [[nodiscard]] ErrorCode EmitPrologue(CIRInstructionList& block);
    /// Finds the position, the point size and the clip and cull distances; distances beyond the list's capacity are left out.
    void ScanOutputDeclarations();
    /// The read header := the payload header, with both slots addressing the patch's entry.
    [[nodiscard]] ErrorCode InitializePatchReadHeader(CIRInstructionList& block);
    /// A read of one unit of the patch's entry into operand temporary 0: a patch constant, or register `number` of control
    /// point `point`; an index relative at run time is in operand temporary 0 (register) or 1 (control point).
    [[nodiscard]] ErrorCode EmitPatchRead(CIRInstructionList& block, bool isRegisterRelative, bool isPointRelative,
                                          bool isPatchConstant, uint32_t number, uint32_t point, uint8_t registerSwizzle,
                                          uint8_t pointSwizzle);

    // ---- The output write (domain_vec4_output.cpp)

    [[nodiscard]] ErrorCode EmitEpilogue(CIRInstructionList& block);
    [[nodiscard]] ErrorCode BuildVertexHeader(CIRInstructionList& block);
    /// Input (file 2) or output (file 3) register `number` into slot register `slot`.
    [[nodiscard]] ErrorCode MoveOutputToPayload(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number, uint32_t slot);
    [[nodiscard]] ErrorCode EmitPositionHeader(CIRInstructionList& block, uint32_t output);
    [[nodiscard]] ErrorCode EmitPointSizeHeader(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                uint32_t channel);
    /// Header channel y := the render-target array index, clamped to 0 .. 2047.
    [[nodiscard]] ErrorCode EmitLayerHeader(const SRegisterChannel& source, CIRInstructionList& block);
    [[nodiscard]] ErrorCode EmitViewportHeader(const SRegisterChannel& source, CIRInstructionList& block);
    /// Clip distance p := dot(clip vertex, user plane p), for each enabled plane p.
    [[nodiscard]] ErrorCode EmitUserClipDistances(CIRInstructionList& block);
    /// The clip and cull distance outputs into the two clip registers, one move for each run of channels of one output.
    [[nodiscard]] ErrorCode EmitClipDistanceOutputs(CIRInstructionList& block);

protected:
    CVec4RegisterMapDomain& DomainMap() const { return *m_domainMap; }
    CDomainShader& DomainShader() const;
    const SDomainShaderKey& GetKey() const { return m_key; }
    bool AreInputsPulled() const { return m_inputsPulled; }
    /// The header, the patch handles, the user clip planes and the constant pairs, then the client's payload.
    ErrorCode DeclareFixedPayload();
    /// A register for each pair of patch-constant signature registers that has a declared member, when the shader reads any.
    ErrorCode DeclarePatchConstantPairs();

private:
    static constexpr uint32_t g_cDualInstanceCode = 2;

    ErrorCode EmitStagePrologue(CIRInstructionList& block) override { return EmitPrologue(block); }
    ErrorCode EmitStageEpilogue(CIRInstructionList& block) override { return EmitEpilogue(block); }

    void FindLayerOutputs();
    /// Read header dwords 3 and 4 := the offsets of a relative read, one for each slot.
    ErrorCode SetPatchReadOffsets(CIRInstructionList& block, bool isRegisterRelative, bool isPointRelative, uint32_t number,
                                  uint32_t point, uint8_t registerSwizzle, uint8_t pointSwizzle);
    ErrorCode SetHeaderField(CIRInstructionList& block, uint32_t header, uint32_t dword, uint32_t firstBit, uint32_t bitCount,
                             uint32_t value);
    ErrorCode EmitOutputWrites(CIRInstructionList& block);
    bool FindFirstOutputOfUsage(SHADER_USAGE usage, uint32_t& number) const;
    const CShaderOutputDecl* Outputs() const;
    bool HasClipDistances() const;

    const SDomainShaderKey& m_key;
    CVec4RegisterMapDomain* m_domainMap;
    uint32_t m_clipCullCapacity;
    bool m_inputsPulled;
    SVertexOutputScan m_scan;
    CArray<SRegisterChannel> m_clipCullChannels;
};

/// LoomC and later on the vec4 path: the control points' inputs keyed by control point and register, and an OpenGL
/// client's control-point count.
class CDomainShaderVec4TranslatorLoomC final : public CDomainShaderVec4Translator
{
public:
    using CDomainShaderVec4Translator::CDomainShaderVec4Translator;

    [[nodiscard]] ErrorCode BuildPayloadDeclarations() override;
};

/// The domain layer of the vec4 path, initialized, with one reference: LoomA and LoomB get the base class; LoomC, LoomD and
/// the newest core get the LoomC class through the second factory. Any other family gives "failed".
[[nodiscard]] ErrorCode CreateDomainShaderVec4Translator(CRefPtr<CDomainShaderVec4Translator>& made,
                                                         const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                         const SHardwareCapabilities& capabilities,
                                                         CVec4RegisterMapDomain& registerMap, CDomainShader& shader,
                                                         const SDomainShaderKey& key, bool inputsPulled);
[[nodiscard]] ErrorCode CreateDomainShaderVec4TranslatorLoomC(CRefPtr<CDomainShaderVec4Translator>& made,
                                                              const SHardwareWorkarounds& workarounds,
                                                              const PLATFORM_STR& platform,
                                                              const SHardwareCapabilities& capabilities,
                                                              CVec4RegisterMapDomain& registerMap, CDomainShader& shader,
                                                              const SDomainShaderKey& key, bool inputsPulled);

} // namespace TARN
