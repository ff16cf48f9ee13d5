// The translator for pixel versions 2.0 and 2.x, which add to the core flow control, predicates, integer and boolean constants
// and gradients.
#pragma once

#include "frontends/d3d9/pixel/pixel_translator_core.h"

namespace TARN
{

class CD3D9PixelShader2xTranslator : public CD3D9PixelShaderTranslatorCore
{
public:
    explicit CD3D9PixelShader2xTranslator(SD3D9TranslationContext& context) : CD3D9PixelShaderTranslatorCore(context) {}

protected:
    /// The loops of one kind in one function count in one temporary, each level of nesting in its own channel.
    struct SLoopNest
    {
        static constexpr uint32_t g_cMaxDepth = g_cChannelCount;

        uint32_t counters = 0; ///< 0 until a loop needs the temporary
        uint32_t depth = 0;
    };

    void TranslateInstruction(const SInstruction& instruction) override;
    IL_OPCODE GetILOpcode(const SInstruction& instruction) const override;
    IL_COMPARISON GetILComparison(const SInstruction& instruction) const override;
    IL_REGISTER_TYPE GetILRegisterType(const SD3D9Register& named) override;

    /// Called at each label. A subroutine may be called from within a loop, so it shares no counter with its callers.
    virtual void BeginSubroutine();

    /// Consumes the next instruction if it is `endOpcode`: a loop without a body is not written.
    bool SkipEmptyLoop(D3D9_OPCODE endOpcode);
    void OpenCountedLoop(SLoopNest& nest, const SD3D9Source& control);

private:
    void TranslateRepeat(const SInstruction& instruction);
    void TranslateEndRepeat(const SInstruction& instruction);
    void TranslateSetPredicate(const SInstruction& instruction);
    CILOperation MakeLabelledOperation(const SInstruction& instruction);
    void TranslateCondition(const CILOperation& operation, SD3D9Source condition);

    SLoopNest m_repeats;
};

} // namespace TARN
