#include "translate/optimizer_services.h"

#include "translate/translator.h"

namespace TARN
{

const SHardwareWorkarounds& CStageOptimizerServices::GetWorkarounds() const
{
    return m_stage->GetWorkarounds();
}

uint32_t CStageOptimizerServices::GetExecutionWidth() const
{
    return m_stage->GetExecutionWidth();
}

bool CStageOptimizerServices::IsVec4Path() const
{
    const CInstructionTranslator* path = m_stage->GetPathTranslator();
    return (path ? path : m_stage)->IsVec4Path();
}

CShader* CStageOptimizerServices::GetShader() const
{
    return m_stage->GetShader();
}

SHADER_RESOURCE_TYPE CStageOptimizerServices::GetResourceDeclType(uint32_t resource) const
{
    return m_stage->GetResourceDeclType(resource);
}

ErrorCode CStageOptimizerServices::PushNewLabel(uint32_t& id)
{
    TARN_TRY(m_stage->PushBranchLabel());
    return GetTopLabel(id);
}

ErrorCode CStageOptimizerServices::GetTopLabel(uint32_t& id) const
{
    // Labels are handed out from 1, so a layer without a stack, whose top is 0, has no label to give either.
    const uint32_t top = m_stage->IsBranchLabelStackEmpty() ? 0 : m_stage->GetBranchLabel();
    if (top == 0)
        return TARN_FAIL("the label stack is empty");
    id = top;
    return ErrorCode::Ok();
}

ErrorCode CStageOptimizerServices::PopLabel()
{
    return m_stage->PopBranchLabel();
}

void CStageOptimizerServices::PrepareStageNumbering()
{
    m_stage->PrepareStageNumbering();
}

ErrorCode CStageOptimizerServices::BuildPayloadDeclarations()
{
    return m_stage->BuildPayloadDeclarations();
}

ErrorCode CStageOptimizerServices::LayoutDeclaredArrays()
{
    return m_stage->LayoutDeclaredArrays();
}

ErrorCode CStageOptimizerServices::TranslateFunction(CShaderFunction& function, CIRInstructionList& instructions)
{
    return m_stage->BeginFunction(function, instructions);
}

ErrorCode CStageOptimizerServices::TranslateFunctionlessBlock(CIRInstructionList& instructions)
{
    return m_stage->TranslateFunctionlessBlock(instructions);
}

void CStageOptimizerServices::GetStageExtraValue()
{
    m_stage->GetStageExtraValue();
}

uint32_t CStageOptimizerServices::GetSimdStageValue() const
{
    return m_stage->GetSimdStageValue();
}

uint32_t CStageOptimizerServices::GetVec4StageValue() const
{
    return m_stage->GetVec4StageValue();
}

bool CStageOptimizerServices::KeepsMessageLayout() const
{
    return m_stage->KeepsMessageLayout();
}

bool CStageOptimizerServices::KeepsSamplerResponseWhole(uint32_t sampler, bool isDynamic) const
{
    return isDynamic ? m_stage->HasStageStateMask() : m_stage->StageStateMaskHasBit(sampler);
}

uint32_t CStageOptimizerServices::GetPixelModeWord(bool isOpenGL) const
{
    return m_stage->GetPixelModeWord(isOpenGL);
}

uint32_t CStageOptimizerServices::GetPixelStateWord() const
{
    return m_stage->GetPixelStateWord();
}

bool CStageOptimizerServices::DefersSampleForwarding() const
{
    return m_stage->DefersSampleForwarding();
}

SClientPixelBlock CStageOptimizerServices::GetClientPixelBlock() const
{
    return m_stage->GetClientPixelBlock();
}

SThreadGroupShape CStageOptimizerServices::GetThreadGroupShape() const
{
    return m_stage->GetThreadGroupShape();
}

ErrorCode CStageOptimizerServices::SplitLoadPerChannel(CIRPosition& position, CRegisterNumbering& registers, CBasicBlock& block,
                                                       bool& flowChanged)
{
    return m_stage->SplitLoadPerChannel(position, registers, block, flowChanged);
}

ErrorCode CStageOptimizerServices::SplitStorePerChannel(CIRPosition& position, CRegisterNumbering& registers, CBasicBlock& block,
                                                        bool& flowChanged)
{
    return m_stage->SplitStorePerChannel(position, registers, block, flowChanged);
}

ErrorCode CStageOptimizerServices::LowerComputeOpcodes(CIRPosition& position, CDefUseChains& chains,
                                                       CRegisterNumbering& registers, uint32_t functionId, CBasicBlock& block,
                                                       bool& flowChanged, bool& needsRetry)
{
    return m_stage->LowerComputeOpcodes(position, chains, registers, functionId, block, flowChanged, needsRetry);
}

} // namespace TARN
