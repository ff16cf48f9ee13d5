// LoomA's small operations: its own label keys, the set-up instructions that the stage layers ask for, and the predicate
// of a predicated instruction.
#include "compiler/shader/shader.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/temporaries/emit_scope.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"

#include <tarn/shader_instruction.h>

#include <array>

namespace TARN
{

ErrorCode CSimdTranslatorLoomA::MapLabelKey(uint32_t key, uint32_t secondKey, uint32_t& label)
{
    // `secondKey` non-zero defines the key's label here.
    if (!m_labelKeys.Find(key, label))
    {
        label = AllocateLabelNumber();
        TARN_TRY(CheckLabelLimit());
        TARN_TRY_ALLOC(m_labelKeys.Insert(key, label));
    }
    if (secondKey == 0)
        return ErrorCode::Ok();
    if (m_definedLabelKeys.Test(key))
        return TARN_FAIL("a label key is defined twice");
    TARN_TRY_ALLOC(m_definedLabelKeys.Set(key));
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslatorLoomA::EmitProgramOptionSetup(CIRInstructionList& block)
{
    if (!UsesProgramOptionFlags())
        return ErrorCode::Ok();
    return EmitIndexCombineOperand(block);
}

ErrorCode CSimdTranslatorLoomA::EmitIndexCombineOperand(CIRInstructionList& block)
{
    return Ir(block)
        .Width(GetLaneCount())
        .Rows(1)
        .Move(IR_OPCODE::FIRST_ENABLED_LANE, {IRRegister(GetSimdRegisterMap().GetCachedRegister3())}, {});
}

ErrorCode CSimdTranslatorLoomA::EmitProgramSetupStatus(CShader& shader, CIRInstructionList& block)
{
    // Inside a handler's scope the set-up joins it; otherwise it runs in a scope of its own on the block.
    if (CEmitScope* current = GetCurrentScope())
    {
        EmitFloatDenormModeSetup(shader);
        return current->Status();
    }
    CEmitScope scope(GetSimdRegisterMap(), *this, block, nullptr);
    EmitFloatDenormModeSetup(shader);
    return scope.Status();
}

ErrorCode CSimdTranslatorLoomA::InitAddressRegister(uint32_t entry, CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t address = entry < CSimdRegisterMap::ADDRESS_ENTRIES ? map.GetAddressRegister(entry, 0) : 0;
    // The entry is the message header of the accesses: the thread's payload header, which holds the memory base, with its
    // dword 2 cleared. It is never the call stack's register, which a subroutine's set-up numbers: that holds only the stack
    // pointer and return records, and the rest of it whatever the register held before.
    return Ir(block).Width(8).Rows(1).NoMask().Alu(IR_OPCODE::INSERT_ELEMENT, IRRegister(address),
                                                   {IRRegister(map.GetCachedRegister1()), IRImmediate(2u), IRImmediate(0u)});
}

ErrorCode CSimdTranslatorLoomA::LoadPredicate(const CShaderInstruction& il, CTemporary& predicate)
{
    if (!il.IsPredicated() || !predicate.HasNoRegisters())
        return ErrorCode::Ok();
    // An IL predicate other than p0 has no registers.
    const SShaderSourceRegisterToken& token = il.GetPredicateRegister();
    if (token.number != 0)
    {
        Scope().UpdateOkBit(true);
        return Scope().Status();
    }
    // Each channel of the destination is written under the predicate's swizzled channel of the same position. The
    // predicate's channels are registers: each channel that the swizzle names is tested into a flag of its own here, where
    // the instruction runs, so that no flag lives from one instruction to another.
    predicate.SetComponentCount(g_cChannelCount);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    std::array<std::array<uint32_t, 2>, g_cChannelCount> tested;
    for (std::array<uint32_t, 2>& instances : tested)
        instances.fill(REGISTER_UNASSIGNED);
    for (uint32_t component = 0; component < predicate.GetComponentCount(); ++component)
    {
        const uint32_t channel = token.swizzle >> 2 * component & 3;
        for (uint32_t instance = 0; instance < predicate.GetInstanceCount() && instance < 2; ++instance)
        {
            uint32_t& flag = tested[channel][instance];
            if (flag == REGISTER_UNASSIGNED)
            {
                flag = map.NewRegister();
                Scope().SetStatus(TestPredicateChannel(0, channel, instance, flag, Scope().Block()));
            }
            predicate.SetFullRegister(instance, component, 0, flag);
        }
    }
    predicate.BindToExistingRegisters();
    predicate.SetInverted(token.negate != 0);
    return Scope().Status();
}

ErrorCode CSimdTranslatorLoomA::EmitInstanceSetup(CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t rows = map.GetRowCount();
    const CIRBuilder ir = Ir(block).Width(8 * rows).Rows(rows).NoMask();
    // The first lane of each instance, and from it the lanes' index and byte offset.
    TARN_TRY(ir.Move(IR_OPCODE::LANE_ID, {IRRegister(map.GetInstanceBaseRegister(0))}, {}));
    if (map.GetInstanceCount() == 2)
        TARN_TRY(ir.Alu(IR_OPCODE::ADD_U32, IRRegister(map.GetInstanceBaseRegister(1)),
                        IRRegister(map.GetInstanceBaseRegister(0)), IRImmediate(8 * rows)));
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        // The product's low half is the index, its high half the offset.
        CRefPtr<CIRAluInstruction> multiply;
        TARN_TRY(NewAluInstruction(multiply, block.Pool(), IR_OPCODE::MUL_WIDE_U32, 8 * rows, rows, false));
        multiply->SetNoMask();
        multiply->SetDestinationRegister(0, map.GetAddressRegister(0, instance));
        multiply->SetDestinationRegister(1, map.GetInstanceOffsetRegister(instance));
        multiply->Source(0).SetRegister(map.GetInstanceBaseRegister(instance));
        multiply->SetSourceImmediate(1, 4);
        TARN_TRY(block.AppendInstruction(std::move(multiply)));
    }
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslatorLoomA::LoadBarrierId(const CShaderInstruction&, CIRInstructionList& block, uint32_t registerIndex)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t barrier = registerIndex < CSimdRegisterMap::ADDRESS_ENTRIES ? map.GetAddressRegister(registerIndex, 0) : 0;
    // The barrier's identifier is bits 24-27 of dword 2 of the payload header; one instruction for the first eight lanes.
    return Ir(block).Width(8).Rows(1).NoMask().Alu(IR_OPCODE::AND, IRRegister(barrier), IRElement(map.GetCachedRegister1(), 2),
                                                   IRImmediate(0x0F000000u));
}

void CSimdTranslatorLoomA::EmitFloatDenormModeSetup(CShader& shader)
{
    // Only the double-precision mode has a control bit on LoomA and LoomB, which the program's start clears or sets; an
    // unspecified mode leaves it as the thread starts.
    const TARN_FLOAT_DENORM_MODE mode = shader.GetFloatDenormMode(TARN_FLOAT_PRECISION::DOUBLE);
    if (mode == TARN_FLOAT_DENORM_MODE::UNSPECIFIED)
        return;
    CEmitScope* scope = GetCurrentScope();
    if (!scope)
        return;
    const IR_OPCODE opcode =
        mode == TARN_FLOAT_DENORM_MODE::FLUSH_TO_ZERO ? IR_OPCODE::CLEAR_DENORM_MODE : IR_OPCODE::SET_DENORM_MODE;
    // Bit 2 of the immediate stands for the double-precision control bit.
    constexpr uint32_t doubleDenormBit = 4;
    for (uint32_t instance = 0; instance < GetSimdRegisterMap().GetInstanceCount() && scope->IsOk(); ++instance)
        scope->SetStatus(Ir(scope->Block()).At(InstanceLanes(instance)).Move(opcode, {}, {IRImmediate(doubleDenormBit)}));
}

} // namespace TARN
