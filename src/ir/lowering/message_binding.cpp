// From the resource that a message names to its entry in the binding table.
#include "compiler/shader/shader.h"
#include "compiler/target/stage_binding_info.h"
#include "ir/message_instruction.h"
#include "ir/opcode_table.h"
#include "native/kernel/native_kernel.h"

#include <tarn/shader_binding_decl.h>

namespace TARN
{

namespace
{

using enum IR_OPCODE;

bool DeclaresRanges(const CShader& shader)
{
    return shader.GetVersion() >= SHADER_VERSION_TYPE::VERSION_5;
}

SBindingDescriptor Lookup(const CNativeKernel& kernel, const SRegisterReference& reference)
{
    return kernel.GetBindingInfo().BuildOperandDescriptor(reference);
}

ErrorCode TakeBinding(const SBindingDescriptor& found, SResolvedBinding& binding)
{
    TARN_REQUIRE(found.IsValid());
    // A surface that is described in the payload is addressed without the table.
    binding = found.IsInline() ? SResolvedBinding{g_cStatelessBindingIndex, 0} : SResolvedBinding{found.tableIndex, found.count};
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CIRMessageInstruction::BuildBindingRequest(const CShader& shader, IL_REGISTER_TYPE resourceKind,
                                                     SRegisterReference& request) const
{
    return shader.ResolveResourceRange(resourceKind, GetResourceIndex(), false, true, GetResourceRangeIndex(), request);
}

ErrorCode CIRMessageInstruction::GetBindingRange(const CShader& shader, IL_REGISTER_TYPE resourceKind, SRegisterReference& low,
                                                 SRegisterReference& high) const
{
    const uint32_t slot = GetResourceIndex();
    if (!DeclaresRanges(shader))
    {
        low = SRegisterReference::Of(resourceKind, HasIndirectDescriptor() ? 0 : slot);
        high = SRegisterReference::Of(resourceKind, HasIndirectDescriptor() ? UINT32_MAX : slot);
        return ErrorCode::Ok();
    }
    const CShaderResourceBaseDecl* ranges = shader.GetDeclarationsByRegisterType(resourceKind);
    TARN_REQUIRE(ranges && ranges->IsDeclared(slot));
    low = SRegisterReference::Of(resourceKind, ranges->GetLBound(slot), ranges->GetSpace(slot));
    high = SRegisterReference::Of(resourceKind, ranges->GetUBound(slot), ranges->GetSpace(slot));
    return ErrorCode::Ok();
}

ErrorCode CIRMessageInstruction::GetBindingRecord(const CShader* shader, IL_REGISTER_TYPE resourceKind,
                                                  SRegisterReference& record) const
{
    if (!shader)
    {
        record = SRegisterReference::Of(resourceKind, GetResourceIndex());
        return ErrorCode::Ok();
    }
    return BuildBindingRequest(*shader, resourceKind, record);
}

ErrorCode CIRMessageInstruction::GetBindingRecordPair(const CShader* shader, IL_REGISTER_TYPE resourceKind,
                                                      SRegisterReference& second, SRegisterReference& first) const
{
    if (!shader)
    {
        first = second = SRegisterReference::Of(resourceKind, GetResourceIndex());
        return ErrorCode::Ok();
    }
    return GetBindingRange(*shader, resourceKind, first, second);
}

ErrorCode CIRMessageInstruction::ResolveBindingTableIndex(const CNativeKernel& kernel, IL_REGISTER_TYPE resourceKind,
                                                          SResolvedBinding& binding, bool dropsViewBound) const
{
    if (resourceKind == IL_REGISTER_TYPE::SHARED_MEMORY)
    {
        binding = {kernel.GetBindingInfo().GetSharedMemoryIndex(), 0};
        return ErrorCode::Ok();
    }
    TARN_REQUIRE(IsAnyOf(resourceKind, IL_REGISTER_TYPE::RESOURCE, IL_REGISTER_TYPE::CONSTANT_BUFFER, IL_REGISTER_TYPE::UAV));

    SRegisterReference request = SRegisterReference::Of(resourceKind, GetResourceIndex());
    if (const CShader* shader = kernel.GetStageProgram())
        TARN_TRY(BuildBindingRequest(*shader, resourceKind, request));
    TARN_TRY(TakeBinding(Lookup(kernel, request), binding));
    if (dropsViewBound && resourceKind == IL_REGISTER_TYPE::UAV)
        binding.bound = 0;
    return ErrorCode::Ok();
}

uint32_t CIRMessageInstruction::GetResourceSurfaceOffset(const CNativeKernel& kernel, SResolvedBinding binding) const
{
    if (!IsAnyOf(GetResourceKind(), IL_REGISTER_TYPE::CONSTANT_BUFFER, IL_REGISTER_TYPE::UAV))
        return 0;
    const SBindingDescriptor first = Lookup(kernel, SRegisterReference::Of(GetResourceKind(), 0));
    return first.IsValid() ? first.tableIndex - binding.index + binding.bound : 0;
}

ErrorCode CIRMessageInstruction::ResolveMessageBinding(const CNativeKernel& kernel, SResolvedBinding& binding) const
{
    const bool isLoad = HasOpcodeTrait(Opcode(), SIROpcodeRow::TYPED_LOAD);
    TARN_REQUIRE(isLoad || HasOpcodeTrait(Opcode(), SIROpcodeRow::TYPED_STORE));

    // The shader may redirect the loads of a view to another slot.
    SResolvedBinding found;
    const uint32_t readView = isLoad ? kernel.GetResourceWord(GetResourceIndex()) : CNativeKernel::g_cNoResourceWord;
    if (readView == CNativeKernel::g_cNoResourceWord)
        TARN_TRY(ResolveBindingTableIndex(kernel, GetResourceKind(), found));
    else
        TARN_TRY(TakeBinding(Lookup(kernel, SRegisterReference::Of(GetResourceKind(), readView)), found));

    binding = {found.index, kernel.GetTarget().GetClient() == CLIENT::D3D12 ? 0 : GetResourceSurfaceOffset(kernel, found)};
    return ErrorCode::Ok();
}

} // namespace TARN
