#include "translate/stages/simd_stage_translator.h"

#include "compiler/shader/shader.h"
#include "il/instruction_list.h"
#include "il/output_decl.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>

namespace TARN
{

CSimdStageTranslator::CSimdStageTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                           SHADER_TYPE stage, CShader& shader, const SStageKey* stageKey,
                                           CSimdRegisterMap& registerMap, uint32_t stageDriverWord)
    : CStageLayer(workarounds, platform, g_cStageSimdWidth, registerMap, &shader, stageKey, 1), m_stage(stage),
      m_simdMap(&registerMap), m_stageDriverWord(stageDriverWord)
{
}

CSimdStageTranslator::~CSimdStageTranslator() = default;

ErrorCode CSimdStageTranslator::Initialize()
{
    TARN_TRY(CInstructionTranslator::Initialize());
    return CreateSimdTranslator(m_simd, GetWorkarounds(), GetPlatform(), GetExecutionWidth(), m_stage, *this, *m_simdMap);
}

ErrorCode CSimdStageTranslator::BeginFunction(CShaderFunction& function, CIRInstructionList& block)
{
    CShaderInstructionList* list = function.GetInstructions();
    TARN_TRY_ALLOC(list);
    if (list->IsCompressed() && list->Instructions().empty())
        TARN_TRY(list->Expand());
    SetCurrentFunction(function);

    const bool isMain = IsMainFunction();
    if (isMain)
        TARN_TRY(EmitStagePrologue(block));
    for (uint32_t index = 0; index < list->GetCount(); ++index)
        TARN_TRY(TranslateBodyInstruction(index, *list, block));
    if (isMain)
        TARN_TRY(EmitStageEpilogue(block));
    for (CIRInstruction& instruction : block)
        instruction.MapDestinationsToFixedRegisters(*m_simdMap, m_simdMap->FixedRegisters());
    return ErrorCode::Ok();
}

ErrorCode CSimdStageTranslator::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                     CIRInstructionList& block)
{
    const CShaderInstruction* il = index < list.GetCount() ? list.GetAt(index) : nullptr;
    if (il)
        block.SetId(il->GetProfileInstructionIndex());
    TARN_TRY(m_simd->TranslateInstruction(index, list, block));
    if (!il)
        return ErrorCode{0};
    m_simd->InvalidateOperandRegisters(*il);
    return ErrorCode::Ok();
}

} // namespace TARN
