// The small answers in which LoomC differs from LoomA: the memory opcodes of the products with 64-bit addresses, the
// state-field reads of this generation, and the widening add of a binding offset.
#include "translate/simd/loom_a/alu/alu_operands.h"
#include "translate/simd/loom_a/memory/memory_opcodes_loom_a.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"

#include <array>

namespace TARN
{
namespace
{

using SimdAlu::ImmediateBits;
using SimdAlu::Masked;
using SimdAlu::SStateField;
using SimdAlu::WriteMaskOf;

struct SWideAddressRow
{
    IL_OPCODE il;
    IR_OPCODE ir;
};

// The atomics without result at a 64-bit address.
constexpr std::array g_cWideAtomicRows = {
    SWideAddressRow{IL_OPCODE::ATOMIC_AND, IR_OPCODE::ATOMIC_AND_ADDR64},
    SWideAddressRow{IL_OPCODE::ATOMIC_OR, IR_OPCODE::ATOMIC_OR_ADDR64},
    SWideAddressRow{IL_OPCODE::ATOMIC_XOR, IR_OPCODE::ATOMIC_XOR_ADDR64},
    SWideAddressRow{IL_OPCODE::ATOMIC_CMP_STORE, IR_OPCODE::ATOMIC_CMP_STORE_ADDR64},
    SWideAddressRow{IL_OPCODE::ATOMIC_ADD, IR_OPCODE::ATOMIC_ADD_ADDR64},
    SWideAddressRow{IL_OPCODE::ATOMIC_MAX_I32, IR_OPCODE::ATOMIC_MAX_ADDR64_I32},
    SWideAddressRow{IL_OPCODE::ATOMIC_MIN_I32, IR_OPCODE::ATOMIC_MIN_ADDR64_I32},
    SWideAddressRow{IL_OPCODE::ATOMIC_MAX_U32, IR_OPCODE::ATOMIC_MAX_ADDR64_U32},
    SWideAddressRow{IL_OPCODE::ATOMIC_MIN_U32, IR_OPCODE::ATOMIC_MIN_ADDR64_U32},
};

// The atomics that return the old value, at a 64-bit address.
constexpr std::array g_cWideAtomicWithResultRows = {
    SWideAddressRow{IL_OPCODE::ATOMIC_ADD_RETURN, IR_OPCODE::ATOMIC_ADD_RETURN_ADDR64},
    SWideAddressRow{IL_OPCODE::ATOMIC_DEC_RETURN, IR_OPCODE::ATOMIC_DEC_RETURN_ADDR64},
    SWideAddressRow{IL_OPCODE::ATOMIC_AND_RETURN, IR_OPCODE::ATOMIC_AND_RETURN_ADDR64},
    SWideAddressRow{IL_OPCODE::ATOMIC_OR_RETURN, IR_OPCODE::ATOMIC_OR_RETURN_ADDR64},
    SWideAddressRow{IL_OPCODE::ATOMIC_XOR_RETURN, IR_OPCODE::ATOMIC_XOR_RETURN_ADDR64},
    SWideAddressRow{IL_OPCODE::ATOMIC_EXCHANGE_RETURN, IR_OPCODE::ATOMIC_EXCHANGE_RETURN_ADDR64},
    SWideAddressRow{IL_OPCODE::ATOMIC_CMP_EXCHANGE_RETURN, IR_OPCODE::ATOMIC_CMP_EXCHANGE_RETURN_ADDR64},
    SWideAddressRow{IL_OPCODE::ATOMIC_MAX_RETURN_I32, IR_OPCODE::ATOMIC_MAX_RETURN_ADDR64_I32},
    SWideAddressRow{IL_OPCODE::ATOMIC_MIN_RETURN_I32, IR_OPCODE::ATOMIC_MIN_RETURN_ADDR64_I32},
    SWideAddressRow{IL_OPCODE::ATOMIC_MAX_RETURN_U32, IR_OPCODE::ATOMIC_MAX_RETURN_ADDR64_U32},
    SWideAddressRow{IL_OPCODE::ATOMIC_MIN_RETURN_U32, IR_OPCODE::ATOMIC_MIN_RETURN_ADDR64_U32},
};

template <size_t Count>
IR_OPCODE FindWideAddressOpcode(const std::array<SWideAddressRow, Count>& rows, IL_OPCODE opcode)
{
    for (const SWideAddressRow& row : rows)
    {
        if (row.il == opcode)
            return row.ir;
    }
    return IR_OPCODE::NONE;
}

} // namespace

// A raw view held in registers on the product with 64-bit addresses takes the 64-bit forms; an opcode that has none there
// gets none, and every other access is LoomA's.

IR_OPCODE CSimdTranslatorLoomC::GetAtomicOpcode(IL_OPCODE opcode, uint32_t accessClass, uint32_t coordinateCount,
                                                bool isInRegisters)
{
    if (IsRiqLoomCFlag(isInRegisters) && accessClass == static_cast<uint32_t>(MEMORY_ACCESS_CLASS::RAW))
        return FindWideAddressOpcode(g_cWideAtomicRows, opcode);
    return CSimdTranslatorLoomB::GetAtomicOpcode(opcode, accessClass, coordinateCount, isInRegisters);
}

IR_OPCODE CSimdTranslatorLoomC::GetAtomicWithResultOpcode(IL_OPCODE opcode, uint32_t accessClass, uint32_t coordinateCount,
                                                          bool isInRegisters)
{
    if (IsRiqLoomCFlag(isInRegisters) && accessClass == static_cast<uint32_t>(MEMORY_ACCESS_CLASS::RAW))
        return FindWideAddressOpcode(g_cWideAtomicWithResultRows, opcode);
    return CSimdTranslatorLoomB::GetAtomicWithResultOpcode(opcode, accessClass, coordinateCount, isInRegisters);
}

IR_OPCODE CSimdTranslatorLoomC::GetBufferAccessOpcode(IL_REGISTER_TYPE file, IL_OPCODE opcode, bool isInRegisters)
{
    if (IsRiqLoomCFlag(isInRegisters))
    {
        const bool isLoad = opcode == IL_OPCODE::LOAD_RAW || opcode == IL_OPCODE::LOAD_STRUCTURED;
        const bool isStore = opcode == IL_OPCODE::STORE_RAW || opcode == IL_OPCODE::STORE_STRUCTURED;
        if (file == IL_REGISTER_TYPE::RESOURCE && isLoad)
            return IR_OPCODE::LOAD_RESOURCE_ADDR64;
        if (file == IL_REGISTER_TYPE::UAV && isLoad)
            return IR_OPCODE::LOAD_ADDR64;
        if (file == IL_REGISTER_TYPE::UAV && isStore)
            return IR_OPCODE::STORE_ADDR64;
    }
    return CSimdTranslatorLoomB::GetBufferAccessOpcode(file, opcode, isInRegisters);
}

ErrorCode CSimdTranslatorLoomC::TranslateLaneQuery(const CShaderInstruction& il, CIRInstructionList& block)
{
    // This generation keeps the two fields two bits higher and two bits wide.
    constexpr SStateField g_cStateFields[] = {
        {IL_OPCODE::READ_STATE_FIELD_A, 0xC000, 14},
        {IL_OPCODE::READ_STATE_FIELD_B, 0x3000, 12},
    };
    const SStateField* field = SimdAlu::FindRow(g_cStateFields, il.GetOpcode());
    if (!field)
        return CSimdTranslatorLoomB::TranslateLaneQuery(il, block);

    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary state(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    CTemporary result(scope);
    TARN_TRY(PrepareDestination(0, result, nullptr));
    state.SetFullRegister(0, 0, 0, GetSimdRegisterMap().GetStateRegister());
    state.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    TARN_TRY(EmitUnary(IR_OPCODE::READ_STATE_FIELD, COperandRef(state), {}, ImmediateBits(field->mask)));
    TARN_TRY(EmitBinary(IR_OPCODE::SHR, Masked(result, WriteMaskOf(il)), {}, SOperandRecord(state), ImmediateBits(field->shift)));
    return StoreDestination(result);
}

bool CSimdTranslatorLoomC::AddsPayloadBindingOffsetInPairs() const
{
    // Only the product whose messages take 64-bit addresses; LoomD and the newest core keep the 32-bit messages, the
    // header and with them the 32-bit offset.
    return IsRiqLoomCFlag(true);
}

ErrorCode CSimdTranslatorLoomC::EmitSwizzledBinary339(const COperandRef& destination, const SOperandRecord& value,
                                                      const SOperandDescriptor& binding, CTemporary& scalar, CTemporary& work)
{
    // The binding register's value plus the 32-bit value widened to 64 bits. The address is one value of the payload
    // register, which every lane adds alike.
    const SOperandRecord address = BindPayloadBindingValue(scalar, binding);
    work.AllocateBySwizzle(g_cIdentitySwizzle);
    // Only the pair that the destination writes.
    COperandRef widened = COperandRef::InitWithSwizzleByte(work, destination.channels);
    widened.selector = work.GetSelector();
    TARN_TRY(EmitPairwiseUnaryLegalized(IR_OPCODE::U32_TO_U64, widened, value));
    return EmitPairwiseBinary(IR_OPCODE::ADD_U64, destination, {}, address, SOperandRecord(work));
}

} // namespace TARN
