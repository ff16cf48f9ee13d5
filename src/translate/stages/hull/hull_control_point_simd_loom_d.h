// The control-point phase of a LoomD hull shader whose threads serve two patches or eight.
//
// With two patches a thread, lanes 0 to 3 run the output control points of the first patch and lanes 4 to 7 those of the
// second, so there are at most four; the prologue spreads the two patches' primitive ids and output handles over their
// halves. With eight patches a thread each lane runs one patch and, where one thread runs the whole patch, the program
// loops over its output control points one at a time; the handles and ids arrive a lane each in the payload.
#pragma once

#include "compiler/shader/stages/hull_shader.h"
#include "regalloc/simd_maps/simd_hull_register_map_loom_d.h"
#include "translate/stages/hull/hull_control_point_simd.h"

namespace TARN
{

class CHullControlPointSimdTranslatorLoomD final : public CHullControlPointSimdTranslator
{
public:
    CHullControlPointSimdTranslatorLoomD(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                         CHullControlPointPhase& phase, CSimdRegisterMapHullLoomD& registerMap,
                                         uint32_t instanceCount, uint32_t stageDriverWord, bool singleInstance,
                                         const SHullShaderKey& key, HULL_DISPATCH_MODE dispatchMode);

    [[nodiscard]] ErrorCode BuildPayloadDeclarations() override;
    bool IsInstancedStage() const override { return !IsEightPatchDispatch(); }
    bool IsDualPatchDispatch() const override { return m_dispatchMode == HULL_DISPATCH_MODE::DUAL_PATCH; }
    bool IsEightPatchDispatch() const override { return m_dispatchMode == HULL_DISPATCH_MODE::EIGHT_PATCH; }

    [[nodiscard]] ErrorCode EmitPhasePrologue(CIRInstructionList& block) override;
    [[nodiscard]] ErrorCode EmitPhaseEpilogue(CIRInstructionList& block) override;
    /// Two patches: the lane within the patch. Eight: the control point that the loop has reached, from 0.
    [[nodiscard]] ErrorCode EmitOutputControlPointId(CIRInstructionList& block) override;
    /// Two patches: both handles, each over its patch's lanes. Eight: the payload has them.
    [[nodiscard]] ErrorCode EmitHeaderCopy(CIRInstructionList& block) override;
    /// The loop steps one output control point.
    [[nodiscard]] ErrorCode EmitInstanceLoopEnd(CIRInstructionList& block) override;
    /// Copies the pushed input control points unchanged into the output control points, two registers a message.
    [[nodiscard]] virtual ErrorCode EmitPassThroughControlPoints(CIRInstructionList& block);

    HULL_DISPATCH_MODE GetDispatchMode() const { return m_dispatchMode; }

private:
    CSimdRegisterMapHullLoomD& m_loomDMap;
    HULL_DISPATCH_MODE m_dispatchMode;
};

/// Where a thread serves two patches: `opcode` spreads each patch's element of `source` over that patch's four lanes of
/// `destination` (DUAL_PATCH_BROADCAST), or the two handles of the payload header (DUAL_PATCH_SPREAD_HANDLES).
[[nodiscard]] ErrorCode EmitDualPatchCopy(CIRInstructionList& block, const CSimdStageTranslator& layer, IR_OPCODE opcode,
                                          uint32_t destination, const CIRSource& source, bool noMask = false);

/// Fails on any render core family but LoomD.
[[nodiscard]] ErrorCode CreateHullControlPointSimdTranslatorLoomD(CRefPtr<CHullControlPointSimdTranslator>& made,
                                                                  const SHardwareWorkarounds& workarounds,
                                                                  const PLATFORM_STR& platform, CHullControlPointPhase& phase,
                                                                  CSimdRegisterMapHullLoomD& registerMap, uint32_t instanceCount,
                                                                  uint32_t stageDriverWord, bool singleInstance,
                                                                  const SHullShaderKey& key, HULL_DISPATCH_MODE dispatchMode);

} // namespace TARN
