// The one link from a stage layer to the optimizer. The optimizer asks its questions through `CTranslatorServices`; this
// object answers them for every stage layer with the root operations of the translator that it belongs to, so that a layer
// changes an answer by overriding the root operation and no layer implements the interface itself.
#pragma once

#include "optimizer/translator_services.h"

namespace TARN
{

class CInstructionTranslator;

class CStageOptimizerServices final : public CTranslatorServices
{
public:
    explicit CStageOptimizerServices(CInstructionTranslator& stage) : m_stage(&stage) {}
    CStageOptimizerServices(const CStageOptimizerServices&) = delete;
    CStageOptimizerServices& operator=(const CStageOptimizerServices&) = delete;
    ~CStageOptimizerServices() = default;

    const SHardwareWorkarounds& GetWorkarounds() const override;
    uint32_t GetExecutionWidth() const override;
    /// The path translator's answer: the stage layer itself is on neither path.
    bool IsVec4Path() const override;
    CShader* GetShader() const override;
    SHADER_RESOURCE_TYPE GetResourceDeclType(uint32_t resource) const override;

    /// The stage layer's conditional label stack, which is empty once translation is done, with its label counter.
    [[nodiscard]] ErrorCode PushNewLabel(uint32_t& id) override;
    [[nodiscard]] ErrorCode GetTopLabel(uint32_t& id) const override;
    [[nodiscard]] ErrorCode PopLabel() override;

    void PrepareStageNumbering() override;
    [[nodiscard]] ErrorCode BuildPayloadDeclarations() override;
    [[nodiscard]] ErrorCode LayoutDeclaredArrays() override;
    [[nodiscard]] ErrorCode TranslateFunction(CShaderFunction& function, CIRInstructionList& instructions) override;
    [[nodiscard]] ErrorCode TranslateFunctionlessBlock(CIRInstructionList& instructions) override;
    void GetStageExtraValue() override;

    uint32_t GetSimdStageValue() const override;
    uint32_t GetVec4StageValue() const override;
    bool KeepsMessageLayout() const override;
    bool KeepsSamplerResponseWhole(uint32_t sampler, bool isDynamic) const override;
    uint32_t GetPixelModeWord(bool isOpenGL) const override;
    uint32_t GetPixelStateWord() const override;
    bool DefersSampleForwarding() const override;
    SClientPixelBlock GetClientPixelBlock() const override;
    SThreadGroupShape GetThreadGroupShape() const override;

    [[nodiscard]] ErrorCode SplitLoadPerChannel(CIRPosition& position, CRegisterNumbering& registers, CBasicBlock& block,
                                                bool& flowChanged) override;
    [[nodiscard]] ErrorCode SplitStorePerChannel(CIRPosition& position, CRegisterNumbering& registers, CBasicBlock& block,
                                                 bool& flowChanged) override;
    [[nodiscard]] ErrorCode LowerComputeOpcodes(CIRPosition& position, CDefUseChains& chains, CRegisterNumbering& registers,
                                                uint32_t functionId, CBasicBlock& block, bool& flowChanged,
                                                bool& needsRetry) override;

private:
    CInstructionTranslator* m_stage;
};

} // namespace TARN
