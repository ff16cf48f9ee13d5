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
    // An unbound register comes back as an invalid descriptor, not as a status; the check below
    // makes it a failure.
    const SBindingDescriptor found = shader->GetBindingInfo().BuildOperandDescriptor(record);
    TARN_REQUIRE(found.IsValid());
    // Assigned last, so a failed call leaves the caller's descriptor untouched.
    mapped = found;
    return ErrorCode::Ok();
}

} // namespace TARN
