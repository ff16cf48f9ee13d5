// The LoomA answers to the questions of the memory handlers (which IR opcode an access takes, whether it is addressed
// linearly) and the address arithmetic that those handlers share: structured addresses, and the per-instance offsets of
// bindings held in payload registers.
#include "translate/simd/loom_a/memory_opcodes_loom_a.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"

namespace TARN
{

IR_OPCODE CSimdTranslatorLoomA::GetBufferAccessOpcode(IL_REGISTER_TYPE file, IL_OPCODE opcode, bool isInRegisters)
{
    const IR_OPCODE chosen = GetBufferAccessOpcodeLoomA(file, opcode, PrefersLinearAddressing() || isInRegisters);
    if (chosen == IR_OPCODE::NONE)
        Scope().SetStatus(TARN_FAIL("a buffer access of the register file"));
    return chosen;
}

IR_OPCODE CSimdTranslatorLoomA::GetAtomicOpcode(IL_OPCODE opcode, uint32_t accessClass, uint32_t coordinateCount,
                                                bool /*isInRegisters*/)
{
    return GetAtomicOpcodeLoomA(opcode, static_cast<MEMORY_ACCESS_CLASS>(accessClass), coordinateCount);
}

IR_OPCODE CSimdTranslatorLoomA::GetAtomicWithResultOpcode(IL_OPCODE opcode, uint32_t accessClass, uint32_t coordinateCount,
                                                          bool /*isInRegisters*/)
{
    return GetAtomicWithResultOpcodeLoomA(opcode, static_cast<MEMORY_ACCESS_CLASS>(accessClass), coordinateCount);
}

bool CSimdTranslatorLoomA::IsSpecialSurfaceFormat(SURFACE_FORMAT format) const
{
    return format == SURFACE_FORMAT::RESERVED_9 || format == SURFACE_FORMAT::RESERVED_10 ||
           format == SURFACE_FORMAT::RESERVED_11;
}

bool CSimdTranslatorLoomA::PrefersLinearAddressing() const
{
    return false;
}

bool CSimdTranslatorLoomA::SelectLevelZeroSample(CTemporary& /*levelOfDetail*/, IR_OPCODE& /*opcode*/, bool /*isForced*/)
{
    return false;
}

uint32_t CSimdTranslatorLoomA::UsesCounterAddress() const
{
    return 1;
}

bool CSimdTranslatorLoomA::IsCounterAllocOpcode(IR_OPCODE opcode) const
{
    return opcode == IR_OPCODE::COUNTER_INCREMENT;
}

ErrorCode CSimdTranslatorLoomA::EmitSwizzledBinary339(const COperandRef& destination, const SOperandRecord& value,
                                                      const SOperandDescriptor& binding, CTemporary& scalar, CTemporary& work)
{
    // The low ten bits of the binding register's element, added to the value.
    scalar.SetFullRegister(0, 0, 0, binding.valueRegister);
    scalar.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    work.AllocateBySwizzle(g_cIdentitySwizzle);
    SOperandRecord element(scalar);
    element.element = binding.valueComponent;
    element.hasElement = true;
    TARN_TRY(EmitBinary(IR_OPCODE::AND, COperandRef(work), {}, element, SOperandRecord::InitImmediateBits(0x3FF)));
    return EmitBinary(IR_OPCODE::ADD_U32, destination, {}, SOperandRecord(work), value);
}

} // namespace TARN
