#include "ir/kinds/vec4_memory/vec4_memory_write_instruction.h"

#include "ir/kinds/vec4_memory/vec4_memory_classes.h"
#include "ir/kinds/vec4_memory/vec4_message_lowering.h"

namespace TARN
{

ErrorCode CIRVec4MemoryWriteInstruction::EmitMessage(const CVec4MessageLowering& lower) const
{
    if (Operation().IsAtomic())
        return Operation().IsTyped() ? EmitTypedAtomic(lower) : EmitUntypedAtomic(lower);
    return Operation().IsTyped() ? EmitTypedWrite(lower) : EmitUntypedWrite(lower);
}

ErrorCode CIRVec4MemoryWriteInstruction::EmitStoredData(const CVec4MessageLowering& lower, uint32_t offset) const
{
    const bool isShort = IsAnyOf(GetChannelMask(), CVec4MessageLowering::X, CVec4MessageLowering::XY);
    return lower.Move(lower.Vectors(), offset, isShort ? GetChannelMask() : g_cAllChannels, Operation().IsStructured() ? 2 : 1);
}

ErrorCode CIRVec4MemoryWriteInstruction::EmitUntypedWrite(const CVec4MessageLowering& lower) const
{
    uint32_t length;
    TARN_TRY(EmitUntypedAddress(lower, length));
    TARN_TRY(EmitStoredData(lower, length++));

    SResolvedBinding binding;
    TARN_TRY(ResolveViewBinding(lower.Kernel(), binding));
    return EmitWriteSend(lower, length, DATA_PORT_WRITE::UNTYPED, GetDisabledChannels(GetChannelMask()), binding);
}

ErrorCode CIRVec4MemoryWriteInstruction::EmitTypedWrite(const CVec4MessageLowering& lower) const
{
    TARN_TRY(EmitCoordinates(lower, Width()));
    const std::optional<NATIVE_TYPE> type = GetTypedDataType(GetDataType());
    TARN_REQUIRE(type.has_value());
    TARN_TRY(lower.Move(lower.Vectors(), 2, g_cAllChannels, 1, *type));

    SResolvedBinding binding;
    TARN_TRY(ResolveViewBinding(lower.Kernel(), binding));
    return EmitWriteSend(lower, 3, DATA_PORT_WRITE::TYPED, 0, binding);
}

ErrorCode CIRVec4MemoryWriteInstructionLoomC::EmitMessage(const CVec4MessageLowering& lower) const
{
    if (!IsExtendedOpcode())
        return CIRVec4MemoryWriteInstruction::EmitMessage(lower);
    if (Operation().IsAtomic())
        return EmitWideAtomic(lower);

    TARN_TRY(EmitWideAddress(lower));
    TARN_TRY(EmitStoredData(lower, 1));
    return EmitWriteSend(lower, 2, DATA_PORT_WRITE::WIDE_UNTYPED, GetDisabledChannels(GetChannelMask()),
                         {g_cStatelessBindingIndex});
}

ErrorCode CreateVec4MemoryWriteInstruction(CRefPtr<CIRVec4MemoryWriteInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                           const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                           bool isPredicated, bool hasDynamicIndex, bool hasHeaderSource)
{
    using Classes = SVec4MemoryClasses<CIRVec4MemoryWriteInstruction, CIRVec4MemoryWriteInstructionLoomC>;
    return Initialized(made, Classes::New(pool, platform, opcode, width, isPredicated, hasDynamicIndex, hasHeaderSource),
                       registerCount);
}

} // namespace TARN
