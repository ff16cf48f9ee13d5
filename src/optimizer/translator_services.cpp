// The answers that every translator gives alike.
#include "optimizer/translator_services.h"

#include "compiler/shader/shader.h"

namespace TARN
{

ErrorCode CTranslatorServices::MapBindingRecord(const SRegisterReference& record, SBindingDescriptor& mapped) const
{
    const CShader* shader = GetShader();
    if (!shader)
        return TARN_FAIL("no shader object to map a binding through");
    const SBindingDescriptor found = shader->GetBindingInfo().BuildOperandDescriptor(record);
    TARN_REQUIRE(found.IsValid());
    mapped = found;
    return ErrorCode::Ok();
}

// UNBUILT: the stage translators' label stack, which each is to offer here; until then a pass that adds flow fails.
ErrorCode CTranslatorServices::PushNewLabel(uint32_t&)
{
    return TARN_FAIL("the translator keeps no label stack");
}

ErrorCode CTranslatorServices::GetTopLabel(uint32_t&) const
{
    return TARN_FAIL("the translator keeps no label stack");
}

ErrorCode CTranslatorServices::PopLabel()
{
    return TARN_FAIL("the translator keeps no label stack");
}

} // namespace TARN
