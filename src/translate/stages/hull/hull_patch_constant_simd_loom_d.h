// A patch-constant phase of a LoomD hull shader whose threads serve two patches or eight.
//
// The thread's instance comes from the payload header in the mode's units, the two patches' output handles are spread
// over their halves of the lanes where a thread serves two, and the outputs leave as one message for the tessellation
// factors and then one for each pair of declared output registers, at the slots that follow the patch header.
#pragma once

#include "compiler/shader/stages/hull_shader.h"
#include "regalloc/simd_maps/simd_hull_register_map_loom_d.h"
#include "translate/stages/hull/hull_patch_constant_simd.h"

namespace TARN
{

class CHullPatchConstantSimdTranslatorLoomD final : public CHullPatchConstantSimdTranslator
{
public:
    CHullPatchConstantSimdTranslatorLoomD(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                          CHullPatchConstantPhase& phase, CSimdRegisterMapHullLoomD& registerMap,
                                          uint32_t stageDriverWord, bool singleInstance, HULL_DISPATCH_MODE dispatchMode);

    [[nodiscard]] ErrorCode BuildPayloadDeclarations() override;
    bool IsInstancedStage() const override { return !IsEightPatchDispatch(); }
    bool IsDualPatchDispatch() const override { return m_dispatchMode == HULL_DISPATCH_MODE::DUAL_PATCH; }
    bool IsEightPatchDispatch() const override { return m_dispatchMode == HULL_DISPATCH_MODE::EIGHT_PATCH; }

    [[nodiscard]] ErrorCode EmitPrologue(CIRInstructionList& block) override;
    /// The factor message, then one message for each declared output register and the next one after it.
    [[nodiscard]] ErrorCode EmitPatchConstantWrites(CIRInstructionList& block, const CShaderOutputDecl* outputs) override;
    /// Two patches: both output handles over their halves of the lanes. Eight: the payload has them.
    [[nodiscard]] virtual ErrorCode InitOutputHandle(CIRInstructionList& block);

    HULL_DISPATCH_MODE GetDispatchMode() const { return m_dispatchMode; }

private:
    CSimdRegisterMapHullLoomD& m_loomDMap;
    HULL_DISPATCH_MODE m_dispatchMode;
};

/// Fails on any render core family but LoomD.
[[nodiscard]] ErrorCode CreateHullPatchConstantSimdTranslatorLoomD(CRefPtr<CHullPatchConstantSimdTranslator>& made,
                                                                   const SHardwareWorkarounds& workarounds,
                                                                   const PLATFORM_STR& platform, CHullPatchConstantPhase& phase,
                                                                   CSimdRegisterMapHullLoomD& registerMap,
                                                                   uint32_t stageDriverWord, bool singleInstance,
                                                                   HULL_DISPATCH_MODE dispatchMode);

} // namespace TARN
