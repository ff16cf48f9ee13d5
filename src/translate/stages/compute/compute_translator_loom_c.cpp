// The LoomC compute layer: its dispatcher, the barrier with its own fence flags, and the ids of IL labels.
#include "translate/stages/compute/compute_translator_loom_c.h"
#include "compiler/shader/stages/compute_shader.h"
#include "il/instruction_list.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

namespace
{

using enum IL_OPCODE;

/// The bits of SYNC's control field that this level reads.
enum SYNC_FLAG : uint32_t
{
    SYNC_THREAD_GROUP = 1u << 0,
    SYNC_MEMORY_A = 1u << 2,
    SYNC_MEMORY_B = 1u << 3,
    SYNC_SAMPLER = 1u << 5,
};

/// The opcodes that this level keeps from the LoomA dispatcher: the compute ALU and resource-message range, the sampler
/// messages whose response goes to memory or to registers, and the address-window queries. The opcodes between the last
/// two (ordered access, render-target reads, the mapping status) go on as any other.
bool IsOwnOpcode(IL_OPCODE opcode)
{
    return (opcode >= PARAM_SET_TABLE && opcode <= RESULT_QWORD_B) ||
           (opcode >= SAMPLER_FUNC_A_TO_MEMORY && opcode <= SAMPLER_FUNC_F_ALT) ||
           (opcode >= IS_GLOBAL_PTR && opcode <= IS_PRIVATE_PTR);
}

} // namespace

ErrorCode CComputeShaderTranslatorLoomC::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                              CIRInstructionList& block)
{
    const CShaderInstruction* il = nullptr;
    TARN_TRY(list.GetInstructionAt(index, il));
    const IL_OPCODE opcode = il->GetOpcode();
    const bool isAddressCompare =
        opcode == CMP_NULL_PTR && !UsesBaseAddressLowering() &&
        !IsAnyOf(il->GetSourceRegister(1).type, IL_REGISTER_TYPE::SHARED_MEMORY, IL_REGISTER_TYPE::PRIVATE_MEMORY);
    const bool isAddressOf = opcode == ADDRESS_OF && !UsesBaseAddressLowering();
    if (!IsOwnOpcode(opcode) && !isAddressCompare && !isAddressOf)
        return CComputeShaderTranslatorLoomA::TranslateInstruction(index, list, block);
    block.SetId(il->GetILInstructionIndex());
    ErrorCode status = ErrorCode::Ok();
    if (isAddressCompare)
        status = TranslateAddressCompare(*il, block);
    else if (isAddressOf)
        status = TranslateAddressOf(*il, block);
    else if (IsAnyOf(opcode, IS_GLOBAL_PTR, IS_SHARED_PTR, IS_PRIVATE_PTR))
        status = TranslateAddressWindowQuery(*il, block);
    else if (IsSurfaceOperation(opcode))
        status = TranslateSurfaceOperation(*il, block);
    else
        status = TranslateSamplerFilterMessage(*il, block);
    // The filter functions that answer into registers leave them to the next instruction.
    if (status.Succeeded() && !IsAnyOf(opcode, SAMPLER_FUNC_A_ROW, SAMPLER_FUNC_A_BLOCK))
        GetSimdTranslator()->InvalidateOperandRegisters(*il);
    return status;
}

ErrorCode CComputeShaderTranslatorLoomC::TranslateBarrier(const CShaderInstruction& il, CIRInstructionList& block)
{
    const uint32_t flags = il.GetHeader().control;
    CRefPtr<CIRBarrierInstructionLoomA> barrier;
    TARN_TRY(AppendGroupBarrier(il, block, true, barrier));

    const CShaderResourceDecl* views = GetComputeShader().GetViewDeclarations();
    if ((flags & (SYNC_MEMORY_A | SYNC_MEMORY_B)) && HasDeclarations(views))
    {
        barrier->SetDataCacheFence(true);
        barrier->SetFenceCommit(true);
        if (flags & SYNC_SAMPLER)
            barrier->SetFenceMode(true, false, false, false);
    }
    if (flags & SYNC_SAMPLER)
        return EmitSyncSamplerMessage(il, block);
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomC::TranslateNullPointer(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_REGISTER_TYPE file = il.GetSourceRegister(0).type;
    if (file == IL_REGISTER_TYPE::SHARED_MEMORY || file == IL_REGISTER_TYPE::PRIVATE_MEMORY)
        return CComputeShaderTranslatorLoomA::TranslateNullPointer(il, block);
    TARN_REQUIRE(file == IL_REGISTER_TYPE::RESOURCE || file == IL_REGISTER_TYPE::CONSTANT_BUFFER ||
                 file == IL_REGISTER_TYPE::UAV || file == IL_REGISTER_TYPE::GENERIC_MEMORY);
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    TARN_TRY(simd.EmitMov(CSimdTranslator::DestinationOf(il, 0, result), {}, SOperandRecord::InitImmediateBits(0), IR_TYPE::U32));
    return simd.StoreDestination(result);
}

ErrorCode CComputeShaderTranslatorLoomC::GetLabelId(uint32_t number, bool define, uint32_t& id)
{
    if (!m_labelIds.Find(number, id))
    {
        TARN_TRY(AllocateLabel(id));
        TARN_TRY_ALLOC(m_labelIds.Insert(number, id));
    }
    if (!define)
        return ErrorCode::Ok();
    TARN_REQUIRE(!m_definedLabels.Test(number));
    return ErrorCode::Allocated(m_definedLabels.Set(number));
}

bool CComputeShaderTranslatorLoomC::UsesWideAddresses() const
{
    return GetComputeShader().GetStageWord() == 8;
}

} // namespace TARN
