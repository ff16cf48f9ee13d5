// The second level of the vec4 path, the common base of the generation classes. It adds the support sequences that the
// sampling handlers of every generation share (array-index clamping, cube-face gradients, the sampler-state header) and
// the generic bodies of the three resource groups, which the LoomA class replaces. The factory never creates it alone.
#pragma once

#include "translate/cube_faces.h"
#include "translate/vec4/vec4_translator.h"

namespace TARN
{

struct SRegisterReference;

/// What BuildSamplerHeader made: the header register of the message, and the sampler number within the group of 16
/// that the header's sampler-state pointer addresses.
struct SSamplerHeader
{
    uint32_t headerRegister = 0;
    uint32_t samplerIndex = 0;
};

class CVec4TranslatorEx : public CVec4Translator
{
public:
    ~CVec4TranslatorEx() override = default;

    // ---- Root operations

    /// Nothing of its own to set up.
    [[nodiscard]] ErrorCode Initialize() override;
    /// The owner's stride of a resource, view or shared-memory declaration; 0 without an owner.
    uint32_t GetResourceStride(uint32_t index, IL_REGISTER_TYPE file) const override;
    /// The owner's type of a view; none without an owner.
    SHADER_RESOURCE_TYPE GetViewResourceType(uint32_t view) const override;
    // The branch and exit labels are the stage layer's; this level hands their operations on.
    [[nodiscard]] ErrorCode PushBranchLabel() override;
    [[nodiscard]] ErrorCode PopBranchLabel() override;
    [[nodiscard]] ErrorCode PushExitLabel() override;
    [[nodiscard]] ErrorCode PopExitLabel() override;
    uint32_t GetBranchLabel() const override;
    bool IsBranchLabelStackEmpty() const override;

    // ---- Generic resource groups (the LoomA class replaces all three)

    /// Texel loads, samples at a level and gathers: the message with its sampler header and array clamp.
    [[nodiscard]] ErrorCode TranslateSample(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// Samples with explicit derivatives, with the derivatives of a cube coordinate projected onto its face.
    [[nodiscard]] ErrorCode TranslateDerivativeSample(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// Resource and buffer sizes.
    [[nodiscard]] ErrorCode TranslateResourceQuery(const CShaderInstruction& il, CIRInstructionList& block) override;

    // ---- Sampling support, shared with the generation classes

    /// Clamps the array-index channel of source register 0 to the largest index of the resource type: y for a 1D array,
    /// z for a 2D array, w for a cube array. Fails for any other type.
    [[nodiscard]] ErrorCode ClampArrayIndex(SHADER_RESOURCE_TYPE type, CIRInstructionList& block);
    /// Face coordinates of the direction in source register 0 into source register 8, and the derivatives in source
    /// registers 3 and 4 projected onto the face into source registers 6 and 7.
    [[nodiscard]] ErrorCode EmitCubeFaceGradients(const SCubeFace& face, CIRInstructionList& block);
    /// Whether the sampler of source `source` lies beyond the first group of 16, so that its header needs the offset of
    /// its sampler-state group.
    bool IsHighSamplerIndex(const CShaderInstruction& il, uint32_t source);
    /// A message header in source register `headerSlot` + 1 or + 2 whose sampler-state pointer addresses the group of the
    /// sampler; `samplerIndexRegister` gives a relative sampler's number.
    [[nodiscard]] ErrorCode BuildSamplerHeader(CIRInstructionList& block, uint32_t headerSlot, uint32_t samplerIndexRegister,
                                               const SRegisterReference& sampler, bool isRelative, SSamplerHeader& header);

protected:
    CVec4TranslatorEx(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t executionWidth,
                      CInstructionTranslator& owner, CVec4RegisterMap& registerMap)
        : CVec4Translator(workarounds, platform, executionWidth, owner, registerMap)
    {
    }
};

} // namespace TARN
