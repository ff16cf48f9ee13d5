// The LoomB vec4 class's question to the stage layer, its set-up and the split-read formats.
#include "translate/vec4/loom_b/vec4_translator_loom_b.h"

namespace TARN
{

SHADER_RESOURCE_RETURN_TYPE CVec4TranslatorLoomB::GetViewReturnType(uint32_t view) const
{
    const CInstructionTranslator* owner = GetOwner();
    return owner ? owner->GetViewReturnType(view) : g_cUndeclaredReturnType;
}

ErrorCode CVec4TranslatorLoomB::Initialize()
{
    return ErrorCode::Ok();
}

bool CVec4TranslatorLoomB::IsSplitReadFormat(SURFACE_FORMAT format) const
{
    return format == SURFACE_FORMAT::RESERVED_9 || format == SURFACE_FORMAT::RESERVED_10 || format == SURFACE_FORMAT::RESERVED_11;
}

} // namespace TARN
