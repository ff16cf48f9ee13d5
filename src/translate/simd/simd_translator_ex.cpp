// The second SIMD level's questions to the owning stage layer. Without a stage layer each gives the level's own answer.
#include "translate/simd/simd_translator_ex.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

SHADER_RESOURCE_TYPE CSimdTranslatorEx::GetResourceDeclType(uint32_t resource) const
{
    return GetOwner() ? GetOwner()->GetResourceDeclType(resource) : SHADER_RESOURCE_TYPE::NONE;
}
SHADER_RESOURCE_TYPE CSimdTranslatorEx::GetViewResourceType(uint32_t view) const
{
    return GetOwner() ? GetOwner()->GetViewResourceType(view) : SHADER_RESOURCE_TYPE::NONE;
}
SHADER_RESOURCE_TYPE CSimdTranslatorEx::GetSharedMemoryResourceType(uint32_t index) const
{
    return GetOwner() ? GetOwner()->GetSharedMemoryResourceType(index) : SHADER_RESOURCE_TYPE::NONE;
}
SHADER_RESOURCE_RETURN_TYPE CSimdTranslatorEx::GetResourceDeclReturnType(uint32_t resource) const
{
    return GetOwner() ? GetOwner()->GetResourceDeclReturnType(resource) : g_cUndeclaredReturnType;
}
SHADER_RESOURCE_RETURN_TYPE CSimdTranslatorEx::GetViewReturnType(uint32_t view) const
{
    return GetOwner() ? GetOwner()->GetViewReturnType(view) : g_cUndeclaredReturnType;
}
SHADER_RESOURCE_RETURN_TYPE CSimdTranslatorEx::GetSharedMemoryReturnType(uint32_t index) const
{
    return GetOwner() ? GetOwner()->GetSharedMemoryReturnType(index) : g_cUndeclaredReturnType;
}
uint32_t CSimdTranslatorEx::GetResourceStride(uint32_t index, IL_REGISTER_TYPE file) const
{
    return GetOwner() ? GetOwner()->GetResourceStride(index, file) : 0;
}
bool CSimdTranslatorEx::IsComputeStateFlag() const
{
    return GetOwner() && GetOwner()->IsComputeStateFlag();
}
bool CSimdTranslatorEx::TestOwnerStageFlag(uint32_t index) const
{
    return GetOwner() && GetOwner()->TestOwnerStageFlag(index);
}

ErrorCode CSimdTranslatorEx::PushBranchLabel()
{
    return GetOwner() ? GetOwner()->PushBranchLabel() : TARN_FAIL("no stage layer keeps the condition labels");
}
ErrorCode CSimdTranslatorEx::PopBranchLabel()
{
    return GetOwner() ? GetOwner()->PopBranchLabel() : TARN_FAIL("no stage layer keeps the condition labels");
}
ErrorCode CSimdTranslatorEx::PushExitLabel()
{
    return GetOwner() ? GetOwner()->PushExitLabel() : TARN_FAIL("no stage layer keeps the loop-exit labels");
}
ErrorCode CSimdTranslatorEx::PopExitLabel()
{
    return GetOwner() ? GetOwner()->PopExitLabel() : TARN_FAIL("no stage layer keeps the loop-exit labels");
}
uint32_t CSimdTranslatorEx::GetBranchLabel() const
{
    return GetOwner() ? GetOwner()->GetBranchLabel() : 0;
}
bool CSimdTranslatorEx::IsBranchLabelStackEmpty() const
{
    return GetOwner() && GetOwner()->IsBranchLabelStackEmpty();
}
ErrorCode CSimdTranslatorEx::MapStageLabelKey(uint32_t key, bool define, uint32_t& label)
{
    return GetOwner() ? GetOwner()->MapStageLabelKey(key, define, label) : TARN_FAIL("no stage layer keeps label keys");
}
bool CSimdTranslatorEx::IsStageLabelKeyDefined(uint32_t index) const
{
    return GetOwner() && GetOwner()->IsStageLabelKeyDefined(index);
}
ErrorCode CSimdTranslatorEx::MapLabelKey(uint32_t key, uint32_t secondKey, uint32_t& label)
{
    return GetOwner() ? GetOwner()->MapLabelKey(key, secondKey, label) : TARN_FAIL("no stage layer keeps label keys");
}
bool CSimdTranslatorEx::IsLabelKeyDefined(uint32_t index) const
{
    return GetOwner() && GetOwner()->IsLabelKeyDefined(index);
}

ErrorCode CSimdTranslatorEx::RefuseVoteOffCompute(const CShaderInstruction& il)
{
    // Only the compute stage counts a vote over its thread group; elsewhere the result would be left unwritten.
    return il.GetOpcode() == IL_OPCODE::SYNC_VOTE ? TARN_FAIL("a thread-group vote off the compute stage") : ErrorCode::Ok();
}

ErrorCode CSimdTranslatorEx::TranslateSync(const CShaderInstruction& il, CIRInstructionList&)
{
    // Up to LoomB a thread group's barriers and fences need no instruction of their own here.
    return RefuseVoteOffCompute(il);
}

} // namespace TARN
