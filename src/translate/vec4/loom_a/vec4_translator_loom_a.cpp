// The LoomA vec4 class's questions to the stage layer and its set-up.
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

namespace TARN
{

SHADER_RESOURCE_RETURN_TYPE CVec4TranslatorLoomA::GetResourceDeclReturnType(uint32_t resource) const
{
    const CInstructionTranslator* owner = GetOwner();
    return owner ? owner->GetResourceDeclReturnType(resource) : g_cUndeclaredReturnType;
}

bool CVec4TranslatorLoomA::UsesProgramOptionFlags() const
{
    return GetOwner()->UsesProgramOptionFlags();
}

uint32_t CVec4TranslatorLoomA::GetStageCode() const
{
    const CInstructionTranslator* owner = GetOwner();
    return owner ? owner->GetStageCode() : g_cDefaultStageCode;
}

uint32_t CVec4TranslatorLoomA::GetStageFlagValue() const
{
    const CInstructionTranslator* owner = GetOwner();
    return owner ? owner->GetStageFlagValue() : 0;
}

ErrorCode CVec4TranslatorLoomA::Initialize()
{
    return ErrorCode::Ok();
}

} // namespace TARN
