// The second level of the SIMD path, the common base of the generation classes. It keeps the state that the structured-flow
// handlers share (which kind of construct a break leaves, one record for each switch, the group number of sampler
// messages), hands the resource and label questions to the owning stage layer, and gives the handlers of SWITCH, DEFAULT,
// the sample-count query and sampling in SIMD8 pieces that every generation inherits.
//
// Its conditionals push one condition label; the generation classes replace them with forms that push two and run at the
// lane count.
#pragma once

#include "support/containers/small_stack.h"
#include "translate/simd/simd_translator.h"
#include "translate/switch_record.h"

#include <array>

namespace TARN
{

class CIRAluInstruction;
class CIRLabelInstruction;
struct SSampleByHalves;

class CSimdTranslatorEx : public CSimdTranslator
{
public:
    ~CSimdTranslatorEx() override = default;

    /// The sampler messages of one IL instruction carry the same group number; the next instruction's is one higher.
    uint32_t GetSamplerMessageGroup() const { return m_samplerMessageGroup; }
    /// Returns the current group number and moves on to the next.
    uint32_t TakeSamplerMessageGroup() { return m_samplerMessageGroup++; }
    CSmallStack<CONSTRUCT_KIND>& GetConstructKinds() { return m_constructKinds; }

    // ---- Questions handed to the stage layer. Without one each gives the answer of the level.

    /// The declared type of a read-only resource; NONE without a stage layer.
    SHADER_RESOURCE_TYPE GetResourceDeclType(uint32_t resource) const override;
    SHADER_RESOURCE_TYPE GetViewResourceType(uint32_t view) const override;
    SHADER_RESOURCE_TYPE GetSharedMemoryResourceType(uint32_t index) const override;
    /// The declared return type of a read-only resource; g_cUndeclaredReturnType without a stage layer.
    SHADER_RESOURCE_RETURN_TYPE GetResourceDeclReturnType(uint32_t resource) const override;
    SHADER_RESOURCE_RETURN_TYPE GetViewReturnType(uint32_t view) const override;
    SHADER_RESOURCE_RETURN_TYPE GetSharedMemoryReturnType(uint32_t index) const override;
    /// The structure stride of a declared resource, view or shared memory; 0 without a stage layer.
    uint32_t GetResourceStride(uint32_t index, IL_REGISTER_TYPE file) const override;
    bool IsComputeStateFlag() const override;
    bool TestOwnerStageFlag(uint32_t index) const override;
    /// A new condition label on the stage layer's stack; "failed" without a stage layer.
    [[nodiscard]] ErrorCode PushBranchLabel() override;
    [[nodiscard]] ErrorCode PopBranchLabel() override;
    /// A new loop-exit label, the one that GetExitLabel answers; "failed" without a stage layer.
    [[nodiscard]] ErrorCode PushExitLabel() override;
    [[nodiscard]] ErrorCode PopExitLabel() override;
    /// The innermost condition label; 0 without a stage layer.
    uint32_t GetBranchLabel() const override;
    /// Whether no condition label is open; false without a stage layer.
    bool IsBranchLabelStackEmpty() const override;
    [[nodiscard]] ErrorCode MapStageLabelKey(uint32_t key, bool define, uint32_t& label) override;
    bool IsStageLabelKeyDefined(uint32_t index) const override;
    [[nodiscard]] ErrorCode MapLabelKey(uint32_t key, uint32_t secondKey, uint32_t& label) override;
    bool IsLabelKeyDefined(uint32_t index) const override;

    // ---- Life

    /// Nothing to prepare at this level.
    [[nodiscard]] ErrorCode Initialize() override { return ErrorCode::Ok(); }

    // ---- Handlers that every generation inherits

    /// IL SWITCH: copies the selector, sets the lanes' active flag, and opens a condition and a loop-exit label.
    [[nodiscard]] ErrorCode TranslateSwitch(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// IL DEFAULT: marks the current switch's default case at the block's last instruction.
    [[nodiscard]] ErrorCode TranslateDefault(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// A sample whose message runs at SIMD8: one message for each eight lanes of the program. IL SAMPLE, SAMPLE_PROJ and
    /// SAMPLE_EXTRA_RESPONSE; no dispatcher sends an opcode here.
    [[nodiscard]] virtual ErrorCode TranslateSampleByHalves(const CShaderInstruction& il, CIRInstructionList& block);
    /// The array layer of the coordinates in the source-channel registers of source 0 clamped to the highest layer that
    /// the sampler takes for resource type `type`; fails for a type without layers.
    [[nodiscard]] ErrorCode ClampArrayIndex(CIRInstructionList& block, SHADER_RESOURCE_TYPE type,
                                            const SShaderSourceRegisterToken& coordinates);
    /// The sample count of a resource or of the rasterizer, as float or as unsigned integer.
    [[nodiscard]] ErrorCode TranslateSampleInfo(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// Barriers and fences: nothing to emit on the generations up to LoomB. A vote is refused.
    [[nodiscard]] ErrorCode TranslateSync(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// Status 2 for SYNC_VOTE, which only the compute stage serves: the SIMD path's barrier has no result to give.
    [[nodiscard]] static ErrorCode RefuseVoteOffCompute(const CShaderInstruction& il);

    // ---- Emitters and factories of the generation classes. Each works straight on the block, outside any scope.

    /// An ALU instruction of this translator's platform, not appended; "out of memory" without one.
    [[nodiscard]] virtual ErrorCode NewAluInstruction(CRefPtr<CIRAluInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                                      uint32_t width, uint32_t rows, bool isPredicated);
    /// Opens a conditional on flag register `flag` (0 or 1; any other reads register 0), under a new condition label.
    [[nodiscard]] virtual ErrorCode EmitIfOnFlagRegister(uint32_t flag, bool isInverted, uint8_t secondByte,
                                                         CIRInstructionList& block);
    /// Places the innermost condition label and closes the conditional.
    [[nodiscard]] virtual ErrorCode EmitEndIf(CIRInstructionList& block);
    /// Splits the innermost conditional: a jump to a new condition label, then the old label.
    [[nodiscard]] virtual ErrorCode EmitElseInBlock(CIRInstructionList& block);
    /// The newest switch record; "failed" when no switch was met.
    [[nodiscard]] virtual ErrorCode GetCurrentSwitchRecord(CSwitchRecord*& record);
    /// Closes the case before the next one: a jump over the next case's test unless the case ended in a break. The label
    /// of the jump comes back unplaced, for the caller to place; null when no jump was needed.
    [[nodiscard]] virtual ErrorCode EmitCaseJump(CRefPtr<CIRLabelInstruction>& label, CIRInstructionList& block);

protected:
    CSimdTranslatorEx(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t simdWidth,
                      CInstructionTranslator* owner, CSimdRegisterMap& registerMap)
        : CSimdTranslator(workarounds, platform, simdWidth, owner, registerMap)
    {
    }

private:
    // ---- The steps of the sample-count query (simd_sample_info.cpp)

    /// One query message for each instance, its response split into the source-channel registers of operand 0.
    [[nodiscard]] ErrorCode QuerySampleCount(const CShaderInstruction& il, const SRegisterReference& reference,
                                             CIRInstructionList& block);
    /// The count corrected where the workarounds say the response is wrong.
    [[nodiscard]] ErrorCode CorrectSampleCount(CIRInstructionList& block);
    /// The channels that the written ones read besides the count zeroed, the swizzle applied, and the channels written.
    [[nodiscard]] ErrorCode WriteSampleCount(const CShaderInstruction& il, uint8_t& flags, CIRInstructionList& block);

    // ---- The steps of a sample in messages of eight lanes (simd_sample_halves.cpp)

    /// The coordinates, the layer, the divisor and the indices into their source-channel registers; projective ones
    /// divided by w, a cube's by its major axis, the layer clamped where the target asks.
    [[nodiscard]] ErrorCode LoadHalvesCoordinates(const CShaderInstruction& il, SSampleByHalves& sample,
                                                  CIRInstructionList& block);
    /// Each loaded coordinate of each instance split into the registers of its two rows; with one row, the value itself.
    [[nodiscard]] ErrorCode SplitHalvesCoordinates(SSampleByHalves& sample, CIRInstructionList& block);
    /// One message of eight lanes for each row of each instance, half outer, each into a response register of its own.
    [[nodiscard]] ErrorCode SendSampleHalves(const CShaderInstruction& il, SSampleByHalves& sample, CIRInstructionList& block);
    /// Each response split into the channels of its row, and the rows joined into the source-channel registers.
    [[nodiscard]] ErrorCode JoinSampleHalves(SSampleByHalves& sample, CIRInstructionList& block);
    /// The lanes that the second response keeps, into the pixel mask of each instance's bank.
    [[nodiscard]] ErrorCode KeepSecondResponseLanes(const SSampleByHalves& sample, CIRInstructionList& block);
    /// The values through the resource's swizzle into the destination channels, converted or saturated, and written.
    [[nodiscard]] ErrorCode MoveSampleHalvesToDestination(const CShaderInstruction& il, SSampleByHalves& sample,
                                                          CIRInstructionList& block);

    CSmallStack<CONSTRUCT_KIND> m_constructKinds;
    CSmallStack<CRefPtr<CSwitchRecord>> m_switchRecords;
    uint32_t m_samplerMessageGroup = 1;
};

} // namespace TARN
