// The domain stage on the SIMD path, from LoomC on: one domain point a lane, eight a thread.
//
// The layer declares the domain payload (the thread header, the three coordinates of the domain points, the output handle,
// the user clip planes, the constant registers, the patch constants and the control points' inputs), and wraps the main
// function in the domain prologue and the output write. The output write sends the vertex header and the position, the clip
// distances when the program has any, then every declared output, two slots of the output entry a message; the last message
// ends the thread. Every IL opcode goes to the SIMD path, which reads the domain point, the patch constants and the control
// points from the registers that the payload declares here.
//
// The LoomD class lays the patch constants and control points out one register each, declares the primitive id in the
// payload, and can serve a thread of two patches.
#pragma once

#include "regalloc/simd_maps/simd_domain_register_map.h"
#include "support/containers/array.h"
#include "translate/stages/simd_stage_translator.h"
#include "translate/stages/vertex/vertex_output_scan.h"
#include "translate/stages/vertex_pipe_outputs.h"

#include <tarn/il_usage.h>
#include <tarn/stage_keys.h>

namespace TARN
{

class CDomainShader;
class CShaderDecl;
class CShaderOutputDecl;
struct SHardwareCapabilities;

class CDomainShaderSimdTranslatorLoomC : public CSimdStageTranslator
{
public:
    /// `stageDriverWord` 1 reads the control points through handles: they are not in the payload, and the prologue builds
    /// no rank table of the inputs.
    CDomainShaderSimdTranslatorLoomC(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, CDomainShader& shader,
                                     const SHardwareCapabilities& capabilities, const SDomainShaderKey& key,
                                     CSimdRegisterMapDomain& registerMap, uint32_t stageDriverWord);

    /// The frame, then the list of clip and cull distance channels.
    [[nodiscard]] ErrorCode Initialize() override;
    [[nodiscard]] ErrorCode BuildPayloadDeclarations() override;

    // ---- What the SIMD path asks: the control points' inputs come from the input signature

    uint32_t GetInputCount() const override;
    uint32_t GetMaxInputNumber() const override;
    uint32_t GetPatchConstantCount() const override;
    uint32_t GetPatchConstantSpan() const override;
    bool IsPatchConstantDeclared(uint32_t input) const override;
    /// The control points of a patch.
    uint32_t GetStageInstanceCount() const override { return GetControlPointCount(); }
    /// The payload packs two input registers to a payload register, one a half.
    bool IsInstancedStage() const override { return true; }

    // ---- What the compile driver and the tests read

    const SVertexOutputScan& GetOutputScan() const { return m_scan; }
    std::span<const SRegisterChannel> GetClipCullChannels() const { return m_clipCullChannels.Span(); }
    /// The shader's control points per patch, or an OpenGL client's count from the key.
    uint32_t GetControlPointCount() const;

    // ---- The payload (domain_simd_translator.cpp)

    /// The patch constants and, unless they are read through handles, the control points' inputs.
    [[nodiscard]] virtual ErrorCode BuildPatchDataPayload();

    // ---- The prologue

    [[nodiscard]] virtual ErrorCode EmitDomainPrologue(CIRInstructionList& block);
    /// Finds the special outputs. Each further clip or cull distance beyond the list's capacity is left out.
    [[nodiscard]] ErrorCode ScanOutputDeclaration();

    // ---- The output write (domain_simd_output.cpp)

    [[nodiscard]] ErrorCode EmitDomainEpilogue(CIRInstructionList& block);
    /// Channel `channel` of output `number` into that channel of output `value`, or without `toOutput` into the scratch
    /// register of `valueChannel`. An indexed output of a large output set is read back from the array memory.
    [[nodiscard]] ErrorCode LoadRegisterChannel(CIRInstructionList& block, uint32_t number, uint32_t channel, uint32_t value,
                                                uint32_t valueChannel, bool toOutput);
    /// The position, point size, clip distances, render-target array index and viewport index into the header groups.
    [[nodiscard]] ErrorCode PrepareVertexHeader(CIRInstructionList& block);
    [[nodiscard]] ErrorCode CopyPositionOutput(CIRInstructionList& block, uint32_t output);
    [[nodiscard]] ErrorCode CopyPointSizeOutput(CIRInstructionList& block, const SRegisterChannel& source);
    /// The clip groups := the clip and cull distance outputs, the first eight.
    [[nodiscard]] ErrorCode CopyClipDistanceOutputs(CIRInstructionList& block);
    /// Clip distance i := dot(clip vertex, user plane i), for each enabled plane.
    [[nodiscard]] virtual ErrorCode EmitClipDistancesFromPlanes(CIRInstructionList& block);
    /// Header channel 1 := the render-target array index, clamped to 0 .. 2047.
    [[nodiscard]] ErrorCode WriteRenderTargetArrayIndex(CIRInstructionList& block, const SRegisterChannel& source);

protected:
    CSimdRegisterMapDomain& DomainMap() const { return *m_domainMap; }
    CDomainShader& DomainShader() const;
    const SDomainShaderKey& GetKey() const { return m_key; }
    uint32_t OutputRegister(uint32_t number, uint32_t channel)
    {
        return m_domainMap->GetThirdTableElementRegister(number, channel, 0, 0);
    }

    // Steps of the prologues of both generations.
    /// Every declared output := `zero`.
    ErrorCode ZeroOutputs(CIRInstructionList& block, uint32_t zero);
    /// Group `group` of the vertex header (0 header, 1 position, 2 and 3 the clip groups) := `zero`.
    ErrorCode ZeroHeaderGroup(CIRInstructionList& block, uint32_t group, uint32_t zero);
    /// The instance set-up of the SIMD path, then the rank tables of the inputs and outputs that indexing leaves gaps in.
    ErrorCode EmitIndexingSetup(CIRInstructionList& block);

private:
    ErrorCode EmitStagePrologue(CIRInstructionList& block) override { return EmitDomainPrologue(block); }
    ErrorCode EmitStageEpilogue(CIRInstructionList& block) override { return EmitDomainEpilogue(block); }

    bool FindFirstOutputOfUsage(SHADER_USAGE usage, uint32_t& number) const;
    ErrorCode EmitOutputMessages(CIRInstructionList& block);
    const CShaderOutputDecl* Outputs() const;
    bool HasClipDistances() const;

    const SDomainShaderKey& m_key;
    CSimdRegisterMapDomain* m_domainMap;
    uint32_t m_clipCullCapacity;
    SVertexOutputScan m_scan;
    CArray<SRegisterChannel> m_clipCullChannels;
};

/// The LoomD domain layer, which can serve two patches a thread.
class CDomainShaderSimdTranslatorLoomD final : public CDomainShaderSimdTranslatorLoomC
{
public:
    /// How many patches a thread serves.
    enum class DISPATCH_MODE : uint32_t
    {
        SINGLE_PATCH = 1,
        DUAL_PATCH = 2,
    };

    CDomainShaderSimdTranslatorLoomD(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, CDomainShader& shader,
                                     const SHardwareCapabilities& capabilities, const SDomainShaderKey& key,
                                     CSimdRegisterMapDomain& registerMap, uint32_t stageDriverWord, DISPATCH_MODE dispatchMode)
        : CDomainShaderSimdTranslatorLoomC(workarounds, platform, shader, capabilities, key, registerMap, stageDriverWord),
          m_dispatchMode(dispatchMode)
    {
    }

    bool IsDualPatchDispatch() const override { return m_dispatchMode == DISPATCH_MODE::DUAL_PATCH; }

    /// The primitive ids, and a payload register for each declared patch constant and for each declared input register of
    /// each control point.
    [[nodiscard]] ErrorCode BuildPatchDataPayload() override;
    [[nodiscard]] ErrorCode EmitDomainPrologue(CIRInstructionList& block) override;
    /// The split header := the patch handles of the thread header, dword 0 into the lower half and dword 1 into the upper.
    [[nodiscard]] virtual ErrorCode EmitHeaderSplit(CIRInstructionList& block);

private:
    DISPATCH_MODE m_dispatchMode;
};

/// The domain layer of LoomC, LoomD and the newest core, initialized, with one reference; any other family gives "failed".
[[nodiscard]] ErrorCode CreateDomainShaderSimdTranslator(CRefPtr<CDomainShaderSimdTranslatorLoomC>& made,
                                                         const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                         const SHardwareCapabilities& capabilities, const SDomainShaderKey& key,
                                                         CSimdRegisterMapDomain& registerMap, CDomainShader& shader,
                                                         uint32_t stageDriverWord);

/// The LoomD domain layer; any family but LoomD gives "failed".
[[nodiscard]] ErrorCode CreateDomainShaderSimdTranslatorLoomD(
    CRefPtr<CDomainShaderSimdTranslatorLoomC>& made, const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
    const SHardwareCapabilities& capabilities, const SDomainShaderKey& key, CSimdRegisterMapDomain& registerMap,
    CDomainShader& shader, uint32_t stageDriverWord, CDomainShaderSimdTranslatorLoomD::DISPATCH_MODE dispatchMode);

} // namespace TARN
