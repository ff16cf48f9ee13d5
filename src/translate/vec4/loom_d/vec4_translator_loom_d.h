// The vec4-path translator of LoomD: LoomC's, with all three precisions in the denormal modes and the packed typed-load
// formats converted by sequences of its own, none of them through a split read.
#pragma once

#include "translate/vec4/loom_c/vec4_translator_loom_c.h"

namespace TARN
{

class CVec4TranslatorLoomD : public CVec4TranslatorLoomC
{
public:
    CVec4TranslatorLoomD(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t executionWidth,
                         SHADER_TYPE stage, CInstructionTranslator& owner, CVec4RegisterMap& registerMap)
        : CVec4TranslatorLoomC(workarounds, platform, executionWidth, stage, owner, registerMap)
    {
    }
    ~CVec4TranslatorLoomD() override = default;

    /// The denormal modes of the 64-bit, 32-bit and 16-bit floats.
    [[nodiscard]] ErrorCode EmitDenormModeSetup(CShader& shader, CIRInstructionList& block) override;
    /// The packed 16-bit and 8-bit normalized formats by LoomD's sequences; the rest as on LoomB.
    [[nodiscard]] ErrorCode ConvertLoadedFormat(SURFACE_FORMAT format, CIRInstructionList& block) override;
    /// No format is read as two halves.
    bool IsSplitReadFormat(SURFACE_FORMAT format) const override;
};

} // namespace TARN
