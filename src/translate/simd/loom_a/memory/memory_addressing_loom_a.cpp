// The LoomA answers to the questions of the memory handlers (which IR opcode an access takes, whether it is addressed
// linearly) and the address arithmetic that those handlers share: structured addresses, and the per-instance offsets of
// bindings held in payload registers.
#include "translate/simd/loom_a/memory/memory_opcodes_loom_a.h"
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
    return format == SURFACE_FORMAT::RESERVED_9 || format == SURFACE_FORMAT::RESERVED_10 || format == SURFACE_FORMAT::RESERVED_11;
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

SOperandRecord CSimdTranslatorLoomA::BindPayloadBindingValue(CTemporary& scalar, const SOperandDescriptor& binding)
{
    scalar.SetFullRegister(0, 0, 0, binding.valueRegister);
    scalar.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    SOperandRecord value(scalar);
    value.element = binding.valueComponent;
    value.hasElement = true;
    return value;
}

ErrorCode CSimdTranslatorLoomA::EmitSwizzledBinary339(const COperandRef& destination, const SOperandRecord& value,
                                                      const SOperandDescriptor& binding, CTemporary& scalar, CTemporary& work)
{
    // The low ten bits of the binding register's element, added to the value.
    const SOperandRecord element = BindPayloadBindingValue(scalar, binding);
    work.AllocateBySwizzle(g_cIdentitySwizzle);
    TARN_TRY(EmitBinary(IR_OPCODE::AND, COperandRef(work), {}, element, SOperandRecord::InitImmediateBits(0x3FF)));
    return EmitBinary(IR_OPCODE::ADD_U32, destination, {}, SOperandRecord(work), value);
}

CTemporary& CSimdTranslatorLoomA::ComputeStructuredAddress(CTemporary& index, uint32_t indexChannel, CTemporary& base,
                                                           uint32_t baseChannel, uint32_t stride, uint32_t /*extraOffset*/,
                                                           CTemporary& destination, bool& isAddressFinal, IR_OPCODE& /*opcode*/)
{
    isAddressFinal = true;
    const SOperandRecord strideValue = SOperandRecord::InitImmediateBits(stride);
    const COperandRef address(destination);
    if (index.IsImmediate())
    {
        // Element 0 is the base itself, element 1 one stride further.
        const uint32_t element = indexChannel < 4 ? index.GetImmediate(indexChannel) : 0;
        if (element == 0)
            return base;
        if (element == 1)
        {
            if (base.IsImmediate())
                (void)EmitMov(address, {}, SOperandRecord::InitImmediateBits(stride + base.GetImmediate(baseChannel)),
                              IR_TYPE::I32);
            else
                (void)EmitBinary(IR_OPCODE::ADD_I32, address, {}, SOperandRecord(base), strideValue);
            return destination;
        }
    }
    (void)EmitMultiplyAdd(address, SOperandRecord(&index, static_cast<uint8_t>(indexChannel * 0x55)), strideValue,
                          SOperandRecord(&base, static_cast<uint8_t>(baseChannel * 0x55)));
    return destination;
}

ErrorCode CSimdTranslatorLoomA::EmitInstanceOffsets(const COperandRef& destination, const SOperandRecord& value,
                                                    const SOperandDescriptor& binding, uint8_t form)
{
    // Each instance's offset is built in the first eight lanes of its own register: the binding register's element with
    // its low ten bits cleared goes to element 5, and element 7 takes the lane mask (or, in the second form, element 7
    // of the value).
    CEmitScope& scope = Scope();
    CTemporary bindingRegister(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    const SOperandRecord bindingElement = BindPayloadBindingValue(bindingRegister, binding);
    // Both work values take one register for each instance, which the halves don't split.
    CTemporary offsets(scope, {.components = 1, .rows = 1, .isPrivate = true});
    CTemporary masked(scope, {.components = 1, .rows = 1, .isPrivate = true});
    offsets.AllocateBySwizzle(g_cIdentitySwizzle);
    masked.AllocateBySwizzle(g_cIdentitySwizzle);
    const SEmitModifiers everyLane{.flags = static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK)};
    TARN_TRY(EmitRegisterMarker(COperandRef(offsets), everyLane, 1));

    SOperandRecord laneMask = SOperandRecord::InitImmediateBits(0xFFFF);
    if (form != 0)
    {
        laneMask = value;
        laneMask.element = 7;
        laneMask.hasElement = true;
    }
    const EMISSION_WIDTH width = GetSimdRegisterMap().GetRowCount() > 1 ? EMISSION_WIDTH::HALVES : EMISSION_WIDTH::FULL;
    for (const SLanes lanes : scope.Instances(offsets, width))
    {
        (void)lanes;
        if (scope.GetHalf() != 0)
            continue;
        TARN_TRY(EmitBinary(IR_OPCODE::AND, COperandRef(masked), everyLane, bindingElement,
                            SOperandRecord::InitImmediateBits(0xFFFFFC00)));
        TARN_TRY(EmitOp678(COperandRef(offsets), &everyLane, SOperandRecord(offsets), SOperandRecord::InitImmediateBits(5),
                           SOperandRecord(masked), false));
        TARN_TRY(
            EmitOp678(destination, &everyLane, SOperandRecord(offsets), SOperandRecord::InitImmediateBits(7), laneMask, false));
    }
    return scope.Status();
}

ErrorCode CSimdTranslatorLoomA::EmitPayloadBindingHeader(CTemporary& header, const SOperandDescriptor& binding)
{
    // The messages at a 64-bit address take no header.
    if (IsRiqLoomCFlag(true))
        return Scope().Status();
    // The first form: each instance's header takes the lane mask of all sixteen lanes.
    return EmitInstanceOffsets(COperandRef(header), SOperandRecord(), binding, 0);
}

ErrorCode CSimdTranslatorLoomA::EmitPayloadBindingOffset(const COperandRef& destination, const SOperandRecord& value,
                                                         const SOperandDescriptor& binding)
{
    CEmitScope& scope = Scope();
    CTemporary scalar(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    // The 64-bit sum belongs to the messages at a 64-bit address; wherever the message reads a 32-bit offset beside its
    // header, the offset is LoomA's, whatever the generation's own operation adds.
    if (!AddsPayloadBindingOffsetInPairs())
    {
        CTemporary work(scope, {.components = 1});
        return CSimdTranslatorLoomA::EmitSwizzledBinary339(destination, value, binding, scalar, work);
    }
    // A 64-bit sum widens the value into a channel pair of the work temporary.
    CTemporary work(scope, {.components = 2});
    return EmitSwizzledBinary339(destination, value, binding, scalar, work);
}

CTemporary& CSimdTranslatorLoomA::FormBufferAddress(IL_REGISTER_TYPE file, uint32_t number, bool isStructured, bool isInRegisters,
                                                    CTemporary& index, CTemporary& offset, CTemporary& destination,
                                                    bool& isAddressFinal, IR_OPCODE& opcode)
{
    const bool isShared = file == IL_REGISTER_TYPE::SHARED_MEMORY;
    if ((PrefersLinearAddressing() && !isShared) || isInRegisters)
    {
        if (!isStructured)
            return index;
        return ComputeStructuredAddress(index, 0, offset, 0, GetResourceStride(number, file), 0, destination, isAddressFinal,
                                        opcode);
    }
    if (!isShared)
        return index;

    // Shared memory: the address within the block, then the block's base. A structured address is formed first and the
    // base added to it, so that no form loses the base. Where the message itself scales the element index, the base
    // goes into the message's constant offset instead: added to the element index it would be multiplied by the stride.
    isAddressFinal = true;
    const uint32_t base = GetResourceOffset(number);
    CTemporary& unbased = isStructured ? ComputeStructuredAddress(index, 0, offset, 0, GetResourceStride(number, file), base,
                                                                  destination, isAddressFinal, opcode)
                                       : offset;
    if (base == 0 || !isAddressFinal)
        return unbased;
    const COperandRef address(destination);
    if (unbased.IsImmediate())
        (void)EmitMov(address, {}, SOperandRecord::InitImmediateBits(unbased.GetImmediate(0) + base), IR_TYPE::I32);
    else
        (void)EmitBinary(IR_OPCODE::ADD_I32, address, {}, SOperandRecord(unbased), SOperandRecord::InitImmediateBits(base));
    return destination;
}

} // namespace TARN
