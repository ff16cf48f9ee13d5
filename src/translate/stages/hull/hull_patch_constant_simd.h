// A patch-constant phase (fork or join) of a hull shader on the SIMD path, from LoomC on: one thread runs one patch, with
// the values that count in lane 0.
//
// The prologue finds the tessellation-factor outputs, zeroes the outputs and the patch header, and derives the thread's
// instance within the phase and the patch's output handle from the payload header. The epilogue stages the patch header,
// writes it with a channel mask of the words that the phase set, and writes every declared patch-constant output; the
// output messages turn the program around, each lane carrying a different pair of output registers of the one patch.
#pragma once

#include "compiler/shader/stages/hull/hull_factor_checks.h"
#include "translate/stages/hull/hull_simd_translator.h"

namespace TARN
{

class CHullPatchConstantPhase;

class CHullPatchConstantSimdTranslator : public CHullShaderSimdTranslator
{
public:
    /// Lanes of one output message, each with a pair of registers.
    static constexpr uint32_t g_cMessageLanes = 8;

    /// With `singleInstance` one thread runs the whole hull stage of a patch.
    CHullPatchConstantSimdTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                     CHullPatchConstantPhase& phase, CSimdRegisterMapHull& registerMap, uint32_t stageDriverWord,
                                     bool singleInstance);

    // ---- Declarations of the phase

    [[nodiscard]] ErrorCode BuildPayloadDeclarations() override;
    /// The declared input control points.
    uint32_t GetStageInstanceCount() const override;
    /// One thread runs one patch.
    bool IsInstancedStage() const override { return true; }
    /// The highest register of the hull shader's output control points, which the phase reads as inputs.
    uint32_t GetMaxOutputSignatureNumber() const;

    CHullPatchConstantPhase& PatchConstantPhase() const;
    bool IsSingleInstance() const { return m_singleInstance; }

    // ---- Prologue, epilogue and output writes (hull_patch_constant_outputs.cpp)

    [[nodiscard]] virtual ErrorCode EmitPrologue(CIRInstructionList& block);
    [[nodiscard]] virtual ErrorCode EmitEpilogue(CIRInstructionList& block);
    /// The patch header, then each declared output of `outputs`, eight pairs of registers a message.
    [[nodiscard]] virtual ErrorCode EmitPatchConstantWrites(CIRInstructionList& block, const CShaderOutputDecl* outputs);
    /// Finds the tessellation factors among the phase's outputs and marks the header words they go to.
    void CollectTessFactorOutputs();
    /// Stages each factor, adjusts the inside factors where the workaround asks, moves them into the header rows and
    /// checks them; sends nothing. Where other phases write some of the patch's factors, only the last phase to write one
    /// checks, with the factors of the others read back.
    [[nodiscard]] ErrorCode StagePatchHeader(CIRInstructionList& block);
    /// With one thread a patch, the written header words into the payload register that the thread end sends.
    [[nodiscard]] ErrorCode HandBackPatchHeader(CIRInstructionList& block);
    /// Channel `channel` of register `number` of the inputs or outputs into output (`outputRegister`, `outputChannel`), or
    /// without `toOutput` into the SIMD path's staged destination `outputRegister`. An indexed output of a large output
    /// set is read back from memory.
    [[nodiscard]] virtual ErrorCode CopyRegisterToOutput(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                         uint32_t channel, uint32_t outputRegister, uint32_t outputChannel,
                                                         bool toOutput);

private:
    /// The factors of the earlier phases that `plan` names, read back from the output area into the header rows.
    [[nodiscard]] ErrorCode ReadBackFactors(CIRInstructionList& block, const SFactorCheckPlan& plan);
    /// The header words that the phase wrote, under a channel mask of one bit a word, unless the single instance writes
    /// the header at the end.
    [[nodiscard]] ErrorCode WritePatchHeader(CIRInstructionList& block);
    /// Each declared output of `outputs` into the output area: the walk gives each lane of a message one pair of
    /// registers of the patch, and a message goes out whenever its lanes are full and after the last output.
    [[nodiscard]] ErrorCode WritePatchConstantOutputs(CIRInstructionList& block, const CShaderOutputDecl* outputs);

    ErrorCode EmitStagePrologue(CIRInstructionList& block) override { return EmitPrologue(block); }
    ErrorCode EmitStageEpilogue(CIRInstructionList& block) override { return EmitEpilogue(block); }

    bool m_singleInstance;
};

/// The patch-constant layer of the target's render core family (LoomC, LoomD and the newest core), initialized, with one
/// reference; any other family gives "failed".
[[nodiscard]] ErrorCode CreateHullPatchConstantSimdTranslator(CRefPtr<CHullPatchConstantSimdTranslator>& made,
                                                              const SHardwareWorkarounds& workarounds,
                                                              const PLATFORM_STR& platform, CHullPatchConstantPhase& phase,
                                                              CSimdRegisterMapHull& registerMap, uint32_t stageDriverWord,
                                                              bool singleInstance);

} // namespace TARN
