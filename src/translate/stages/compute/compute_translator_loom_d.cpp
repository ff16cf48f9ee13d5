// The LoomD compute layer: its dispatcher and the vote barrier, whose answer is the count of the lanes of the group that
// voted:
//
//     AND (8) addr0 = r0.2, #0x8f000000          the barrier word, from the thread header
//     CMP_U32 (16) f = value.x, #0                the lanes that vote (.ne with the control that asks for it)
//     SYNC_VOTE (16) answer, header = addr0, f    one for each instance and channel of the destination's mask
//     AND (16) result.c = answer, #0xffff
#include "compiler/shader/stages/compute_shader.h"
#include "il/instruction_list.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "translate/stages/compute/compute_translator.h"

#include <tarn/shader_instruction.h>
#include <tarn/shader_tokens.h>

namespace TARN
{

namespace
{

using enum IL_OPCODE;

/// The count of the voting lanes lies in the low half of a vote's answer.
constexpr uint32_t g_cVoteCountMask = 0xFFFF;

bool IsIndexedAccess(IL_OPCODE opcode)
{
    return IsAnyOf(opcode, STORE_INDEXED_U8, STORE_INDEXED_U16, STORE_INDEXED, LOAD_INDEXED_U8, LOAD_INDEXED_U16, LOAD_INDEXED);
}

bool IsFloatPointerAtomic(IL_OPCODE opcode)
{
    return IsAnyOf(opcode, ATOMIC_MIN_PTR_F32, ATOMIC_MAX_PTR_F32, ATOMIC_CMP_EXCHANGE_PTR_F32);
}

} // namespace

ErrorCode CComputeShaderTranslatorLoomD::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                              CIRInstructionList& block)
{
    const CShaderInstruction* il = index < list.GetCount() ? list.GetAt(index) : nullptr;
    if (!il)
        return ErrorCode{0};
    const IL_OPCODE opcode = il->GetOpcode();
    ErrorCode status = ErrorCode::Ok();
    if (IsIndexedAccess(opcode))
    {
        block.SetId(il->GetILInstructionIndex());
        // UNBUILT: the indexed loads and stores at base + index * stride + offset
        status = TARN_FAIL("the indexed loads and stores are not built");
    }
    else if (IsFloatPointerAtomic(opcode))
    {
        block.SetId(il->GetILInstructionIndex());
        // UNBUILT: the generic form of the float atomics through an address and their expansion
        status = TARN_FAIL("the float atomics through an address are not built");
    }
    else
    {
        status = CComputeShaderTranslatorLoomC::TranslateInstruction(index, list, block);
    }
    // LoomD gives the operand registers up after every instruction that succeeds, also where LoomC's dispatcher does not.
    if (status.Succeeded())
        GetSimdTranslator()->InvalidateOperandRegisters(*il);
    return status;
}

ErrorCode CComputeShaderTranslatorLoomD::TranslateBarrier(const CShaderInstruction& il, CIRInstructionList& block)
{
    if (il.GetOpcode() != SYNC_VOTE)
        return CComputeShaderTranslatorLoomC::TranslateBarrier(il, block);

    CSimdTranslator& simd = *GetSimdTranslator();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    CEmitScope scope(map, simd, block, &il);
    CTemporary value(scope);
    CTemporary result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    CTemporary condition(scope, {.components = 1});
    CTemporary joined(scope, {.components = 1, .rows = 1});
    CTemporary answer(scope, {.components = 1, .instances = 1, .rows = 1});

    TARN_TRY(simd.LoadSource(0, value));
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    // The barrier word goes where the plain barrier keeps it.
    const uint32_t barrierWord = map.GetAddressRegister(0, 0);
    TARN_TRY(simd.LoadBarrierId(il, block, 0));

    const IL_COMPARISON comparison = il.GetHeader().control == g_cVoteOnNonZero ? IL_COMPARISON::NOT_EQUAL : IL_COMPARISON::EQUAL;
    TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef(condition), {.comparison = comparison},
                              CSimdTranslator::SourceOf(il, 0, value), SOperandRecord::InitImmediateBits(0)));
    CTemporary* vote = &condition;
    if (simd.GetLaneCount() == 32)
    {
        // Both instances vote with the flag of all 32 lanes.
        TARN_TRY(simd.EmitCombineHalves48(COperandRef(joined), SOperandRecord(condition)));
        vote = &joined;
    }
    answer.AllocateRegisters();
    const COperandRef destination = CSimdTranslator::DestinationOf(il, 0, result);
    TARN_TRY(EmitGatewayMessagePerChannel(answer, destination.channels, *vote, barrierWord));
    // The answer is one value for the whole thread.
    TARN_TRY(simd.EmitBinary(IR_OPCODE::AND, destination, {}, InitOperandRecord(&answer, 0),
                             SOperandRecord::InitImmediateBits(g_cVoteCountMask)));
    return simd.StoreDestination(result);
}

ErrorCode CComputeShaderTranslatorLoomD::EmitGatewayMessagePerChannel(CTemporary& result, uint32_t mask, CTemporary& condition,
                                                                      uint32_t barrierWord)
{
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    const CIRBuilder ir(scope.Block(), GetPlatform(), &GetWorkarounds());
    const SIRRegister flag = IRFlag(condition.GetRegister(0, 0, 0));
    const SIRRegister answer = IRRegister(result.GetRegister(0, 0, 0));
    for (const SLanes lanes : scope.AllInstances())
    {
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if (!(mask >> channel & 1))
                continue;
            CRefPtr<CIRBarrierInstructionLoomA> made;
            scope.SetStatus(ir.At(lanes).BarrierWithResults(IR_OPCODE::SYNC_VOTE, {answer}, {IRRegister(barrierWord)}, &made));
            if (!made)
                return scope.Status();
            made->FlagSource().SetRegister(flag.number);
            made->SetGatewayBarrier(true);
        }
    }
    return scope.Status();
}

} // namespace TARN
