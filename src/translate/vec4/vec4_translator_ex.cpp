// The second vec4 level's frame: its set-up and its question to the stage layer.
#include "translate/vec4/vec4_translator_ex.h"

namespace TARN
{

ErrorCode CVec4TranslatorEx::Initialize()
{
    return ErrorCode::Ok();
}

uint32_t CVec4TranslatorEx::GetResourceStride(uint32_t index, IL_REGISTER_TYPE file) const
{
    // Not the root's default: a stride that no stage layer gives is none.
    const CInstructionTranslator* owner = GetOwner();
    return owner ? owner->GetResourceStride(index, file) : 0;
}

SHADER_RESOURCE_TYPE CVec4TranslatorEx::GetViewResourceType(uint32_t view) const
{
    const CInstructionTranslator* owner = GetOwner();
    return owner ? owner->GetViewResourceType(view) : SHADER_RESOURCE_TYPE::NONE;
}

} // namespace TARN
