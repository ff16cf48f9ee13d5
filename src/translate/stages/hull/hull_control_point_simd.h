// The control-point phase of a hull shader on the SIMD path, from LoomC on: each lane runs one output control point.
//
// Around the main function the layer declares the payload (the thread header, the input control points as handles or as
// pushed data, the constant pairs), computes each lane's output control point id, keeps the lanes beyond the output control
// points out (or, when one thread runs the whole patch, loops over them eight at a time), writes every declared output of
// the lane's control point into the patch's output area, and makes the threads of one patch meet at a barrier. An OpenGL
// control-point program also writes the patch constants and the patch header itself; those writes are gathered and sent
// in pairs of registers.
#pragma once

#include "translate/stages/hull/hull_simd_translator.h"

#include <array>

namespace TARN
{

class CHullControlPointPhase;

class CHullControlPointSimdTranslator : public CHullShaderSimdTranslator
{
public:
    /// The patch-constant output registers whose writes an OpenGL program keeps pending.
    static constexpr uint32_t g_cPendingOutputRegisters = 32;
    /// The patch header takes the first two slots of the patch's output area; patch-constant register r lies at slot
    /// r + this.
    static constexpr uint32_t g_cFirstPatchConstantSlot = 2;

    /// `instanceCount` threads run one patch; with `singleInstance` one thread runs all of its output control points.
    CHullControlPointSimdTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                    CHullControlPointPhase& phase, CSimdRegisterMapHull& registerMap, uint32_t instanceCount,
                                    uint32_t stageDriverWord, bool singleInstance, const SHullShaderKey& key);

    // ---- Declarations of the phase

    [[nodiscard]] ErrorCode BuildPayloadDeclarations() override;
    /// The input control points: an OpenGL key's count when it gives one, else the declared count.
    uint32_t GetStageInstanceCount() const override;

    // ---- Translation

    /// Its own cases of the output opcode and of the probe opcodes; every other opcode goes to the SIMD path.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;
    /// The output opcode of an OpenGL program: the control-point outputs and the barrier, in the main function.
    [[nodiscard]] virtual ErrorCode TranslateOutputOpcode(const CShaderInstruction& instruction, CIRInstructionList& block);
    /// A patch-constant output written by the SIMD path's store of a destination channel (file 34).
    [[nodiscard]] ErrorCode StorePatchConstantOutput(uint8_t& flags, const CShaderInstruction& instruction, uint32_t destination,
                                                     uint32_t valueChannel, uint32_t channel, CIRInstructionList& block) override;

    /// The output control points of the patch: the input count when the OpenGL key says so, else the declared count.
    uint32_t GetOutputControlPointCount() const;
    uint32_t GetInstanceCount() const { return m_instanceCount; }
    bool IsSingleInstance() const { return m_singleInstance; }

    // ---- Prologue and epilogue (hull_control_point_prologue.cpp)

    [[nodiscard]] virtual ErrorCode EmitPhasePrologue(CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode EmitPhaseEpilogue(CIRInstructionList& block);
    /// Each lane's output control point id: the thread's instance times 8 plus the lane, or the lane alone.
    [[nodiscard]] virtual ErrorCode EmitOutputControlPointId(CIRInstructionList& block);
    /// The output handle from the saved payload header.
    [[nodiscard]] virtual ErrorCode EmitHeaderCopy(CIRInstructionList& block);
    /// Closes the loop over groups of eight output control points.
    [[nodiscard]] virtual ErrorCode EmitInstanceLoopEnd(CIRInstructionList& block);
    [[nodiscard]] ErrorCode EmitInstanceLoopStart(CIRInstructionList& block);
    /// The loop's end: every lane's output control point id grows by `idStep`, and the loop runs again while an id is below
    /// the count.
    [[nodiscard]] ErrorCode CloseInstanceLoop(CIRInstructionList& block, uint32_t idStep);
    /// Opens a region of the lanes whose output control point id compares true against `value`.
    [[nodiscard]] ErrorCode BeginControlPointPredicate(CIRInstructionList& block, IL_COMPARISON compare, uint32_t value);
    /// OpenGL: finds the tessellation factors among the patch-constant outputs of the phase record.
    void CollectTessFactorOutputs();
    /// The start values of the registers, before the first instruction (hull_control_point_setup.cpp).
    [[nodiscard]] ErrorCode EmitRegisterSetup(CIRInstructionList& block);

    // ---- Outputs and the barrier (hull_control_point_outputs.cpp)

    /// The per-slot offset register := where the lane's output control point starts, plus `extra` slots.
    [[nodiscard]] ErrorCode EmitOutputOffset(CIRInstructionList& block, uint32_t extra);
    /// Every declared output of the lane's control point, two declared registers a message.
    [[nodiscard]] ErrorCode EmitControlPointOutputs(CIRInstructionList& block, const CShaderOutputDecl* outputs);
    /// Waits until the `m_instanceCount` threads of the patch have written their outputs.
    [[nodiscard]] ErrorCode EmitInstanceBarrier(CIRInstructionList& block);
    /// Output (`outputRegister`, `outputChannel`) := channel `channel` of register `number` of the inputs or outputs. An
    /// indexed output of a large output set is read back from memory.
    [[nodiscard]] virtual ErrorCode CopyRegisterToOutput(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                         uint32_t channel, uint32_t outputRegister, uint32_t outputChannel);
    /// OpenGL: the tessellation factors that arrive in the payload, into their patch-constant outputs.
    [[nodiscard]] ErrorCode EmitPayloadTessFactors(CIRInstructionList& block);
    /// The pushed input control points copied unchanged into the output control points.
    [[nodiscard]] ErrorCode EmitSkippedOutputs(CIRInstructionList& block);
    /// OpenGL: reads back the patch constants that hold factors, stages the patch header and writes it.
    [[nodiscard]] ErrorCode EmitPatchConstantOutputs(CIRInstructionList& block);

    // ---- Pending patch-constant writes of an OpenGL program

    /// Before the instruction: sends the pending writes when it reads them, writes at a run-time index or is a flush opcode,
    /// then records its own write. After the last instruction of a list: sends what is pending.
    [[nodiscard]] ErrorCode TrackPatchConstantWrites(const CShaderInstruction& instruction, CIRInstructionList& block);
    [[nodiscard]] ErrorCode FlushPatchConstantWrites(CIRInstructionList& block);
    bool HasPendingOutputs() const { return m_pendingOutputs; }
    const std::array<uint8_t, g_cPendingOutputRegisters>& GetPendingOutputMask() const { return m_pendingOutputMask; }

protected:
    CHullControlPointPhase& ControlPointPhase() const;
    /// Whether the phase record asks to skip the control-point outputs: the driver passes the inputs on instead.
    bool SkipsOutputs() const;
    /// The input control points of the patch.
    uint32_t GetInputControlPointCount() const;
    /// The slot of the patch's output area where the first output control point starts: behind the two slots of the header
    /// and the patch constants, rounded up to an even count (none without patch constants).
    uint32_t GetFirstControlPointSlot() const;
    /// The translated body of each function, with the pending-write tracking of an OpenGL program around each instruction.
    [[nodiscard]] ErrorCode TranslateBodyInstruction(uint32_t index, const CShaderInstructionList& list,
                                                     CIRInstructionList& block) override;

private:
    ErrorCode EmitStagePrologue(CIRInstructionList& block) override { return EmitPhasePrologue(block); }
    ErrorCode EmitStageEpilogue(CIRInstructionList& block) override { return EmitPhaseEpilogue(block); }

    uint32_t m_instanceCount;
    bool m_singleInstance;
    bool m_pendingOutputs = false;
    std::array<uint8_t, g_cPendingOutputRegisters> m_pendingOutputMask = {};
};

/// The control-point layer of the target's render core family (LoomC, LoomD and the newest core), initialized, with one
/// reference; any other family gives "failed".
[[nodiscard]] ErrorCode CreateHullControlPointSimdTranslator(CRefPtr<CHullControlPointSimdTranslator>& made,
                                                             const SHardwareWorkarounds& workarounds,
                                                             const PLATFORM_STR& platform, CHullControlPointPhase& phase,
                                                             CSimdRegisterMapHull& registerMap, uint32_t instanceCount,
                                                             uint32_t stageDriverWord, bool singleInstance,
                                                             const SHullShaderKey& key);

} // namespace TARN
