// The second vec4 level's frame: its set-up and its question to the stage layer.
#include "translate/vec4/vec4_translator_ex.h"

namespace TARN
{

ErrorCode CVec4TranslatorEx::Initialize()
{
    return ErrorCode::Ok();
}

// The resource numbers are passed on as they come, so both calls below speak the owner's numbering
// and this level translates nothing.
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

// The labels live in the owner. With no owner, the four stack operations report a failure, since a
// caller that went on would believe that a label had been stored or removed.
ErrorCode CVec4TranslatorEx::PushBranchLabel()
{
    CInstructionTranslator* owner = GetOwner();
    return owner ? owner->PushBranchLabel() : TARN_FAIL("a translator without a stage layer keeps no labels");
}

ErrorCode CVec4TranslatorEx::PopBranchLabel()
{
    CInstructionTranslator* owner = GetOwner();
    return owner ? owner->PopBranchLabel() : TARN_FAIL("a translator without a stage layer keeps no labels");
}

ErrorCode CVec4TranslatorEx::PushExitLabel()
{
    CInstructionTranslator* owner = GetOwner();
    return owner ? owner->PushExitLabel() : TARN_FAIL("a translator without a stage layer keeps no labels");
}

ErrorCode CVec4TranslatorEx::PopExitLabel()
{
    CInstructionTranslator* owner = GetOwner();
    return owner ? owner->PopExitLabel() : TARN_FAIL("a translator without a stage layer keeps no labels");
}

// A plain number cannot carry a failure, so a missing owner reads as 0 here, where the push and
// pop operations return an error.
uint32_t CVec4TranslatorEx::GetBranchLabel() const
{
    const CInstructionTranslator* owner = GetOwner();
    return owner ? owner->GetBranchLabel() : 0;
}

// Without an owner the answer is false, so false alone does not prove that a label is stored. The
// null test has to stand first.
bool CVec4TranslatorEx::IsBranchLabelStackEmpty() const
{
    const CInstructionTranslator* owner = GetOwner();
    return owner && owner->IsBranchLabelStackEmpty();
}

} // namespace TARN
