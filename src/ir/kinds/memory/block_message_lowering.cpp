// A block message is the business of the whole thread, so nearly everything here ignores the lane mask.
#include "ir/kinds/memory/block_message_instruction.h"
#include "ir/lowering/data_port_controls.h"
#include "ir/lowering/data_port_operands.h"
#include "ir/lowering/message_lowering.h"
#include "ir/lowering/raw_moves.h"

#include <algorithm>

namespace TARN
{

using enum NATIVE_TYPE;

namespace
{

constexpr uint32_t g_cHalfRegisterSize = g_cNativeRegisterSize / 2;

struct SBlock
{
    uint32_t bytes;
    uint32_t registers;
    uint32_t control;
};

/// The largest block within `bytes`: four, two or one register, or the lower half of one.
SBlock GetNextBlock(uint32_t bytes)
{
    if (bytes < g_cNativeRegisterSize)
        return {g_cHalfRegisterSize, 1, g_cSingleVectorControl};
    const uint32_t registers = GetBlockRegisters(bytes / g_cNativeRegisterSize);
    return {registers * g_cNativeRegisterSize, registers, GetBlockControl(registers)};
}

/// The bits of a source, whatever its view says.
CNativeOperand RawSource(const CLowering& lower, const SIROperand& source, NATIVE_TYPE type)
{
    return source.IsImmediate() ? Imm(source.Immediate(), type) : lower.Plain(source, type);
}

uint32_t GetElementsPerDword(const SIROperand& value)
{
    return !value.HasSelector() ? 1 : value.Selector() == OPERAND_SELECTOR::BITS16 ? 2 : 4;
}

} // namespace

ErrorCode CIRBlockMessageInstructionLoomA::EmitNative(CNativeKernel& kernel) const
{
    const CMessageLowering lower(*this, kernel);
    switch (Opcode())
    {
    case IR_OPCODE::LOAD_BLOCK: return EmitBlockRead(lower);
    case IR_OPCODE::LOAD_BLOCK_RECT: return EmitBlockRead2D(lower);
    case IR_OPCODE::STORE_BLOCK: return EmitBlockWrite(lower);
    case IR_OPCODE::STORE_BLOCK_RECT: return EmitBlockWrite2D(lower);
    default: return TARN_FAIL("no case for this opcode");
    }
}

// ---- Linear blocks

ErrorCode CIRBlockMessageInstructionLoomA::EmitLinearHeader(const CMessageLowering& lower, NATIVE_TYPE templateType,
                                                            const CNativeOperand& offset, NATIVE_TYPE immediateType) const
{
    TARN_TRY(lower.Emit().NoMask().Mov(lower.Payload().As(templateType), lower.SourceBase(LINEAR_TEMPLATE).As(templateType)));
    return lower.Single().Mov(offset,
                              RawSource(lower, Source(OFFSET), Source(OFFSET).IsImmediate() ? immediateType : offset.Type()));
}

ErrorCode CIRBlockMessageInstructionLoomA::ReadBlocks(const CMessageLowering& lower, DATA_PORT_READ message,
                                                      const CNativeOperand& offset, uint32_t stepPerRegister) const
{
    const SIROperand& data = Destination(0);
    uint32_t bytes =
        data.RegisterCount() * (data.HasSelector() && !data.IsPacked() ? g_cHalfRegisterSize : g_cNativeRegisterSize);
    CNativeOperand response = lower.Base(data).UW();
    while (bytes != 0)
    {
        const SBlock block = GetNextBlock(bytes);
        const SMessageDescriptor read = lower.Kernel().Descriptors().PackDataPortReadDescriptor(
            {1, block.registers, true}, GetPortSelector(), message, block.control, GetConstantBindingIndex(Source(SURFACE)));
        CNativeOperand descriptor;
        TARN_TRY(MergeBindingIndex(lower, Source(SURFACE), read, descriptor));
        TARN_TRY(lower.Emit().Width(16).NoMask().Send(GetPortSelector(), response, lower.Payload().UW(), descriptor));

        response = response + block.registers;
        bytes -= block.bytes;
        if (bytes != 0)
            TARN_TRY(lower.Single().Add(offset, offset, Imm(block.registers * stepPerRegister)));
    }
    return SpreadNarrowDestination(lower);
}

uint32_t CIRBlockMessageInstructionLoomA::GetLinearValueSize() const
{
    const uint32_t elementsPerDword = GetSourceCount() > FIRST_LINEAR_VALUE ? GetElementsPerDword(Source(FIRST_LINEAR_VALUE)) : 1;
    return m_registersPerValue * g_cNativeRegisterSize / elementsPerDword;
}

bool CIRBlockMessageInstructionLoomA::CanWriteBlocks() const
{
    return IsAnyOf(m_registersPerValue, 1u, 2u) &&
           (GetSourceCount() - FIRST_LINEAR_VALUE) * GetLinearValueSize() % g_cHalfRegisterSize == 0;
}

ErrorCode CIRBlockMessageInstructionLoomA::WriteBlocks(const CMessageLowering& lower, DATA_PORT_WRITE message,
                                                       const CNativeOperand& offset, uint32_t stepPerRegister) const
{
    const CNativeEmitter emit = lower.Emit().NoMask();
    const uint32_t valueSize = GetLinearValueSize();
    for (uint32_t source = FIRST_LINEAR_VALUE; source < GetSourceCount();)
    {
        const SBlock block = GetNextBlock((GetSourceCount() - source) * valueSize);
        const SMessageDescriptor write =
            emit.Descriptors().PackDataPortWriteDescriptor({1 + block.registers, 0, true}, GetWriteDescriptorArgument(), message,
                                                           block.control, GetConstantBindingIndex(Source(SURFACE)));
        CNativeOperand descriptor;
        TARN_TRY(MergeBindingIndex(lower, Source(SURFACE), write, descriptor));

        const uint32_t values = block.bytes / valueSize;
        if (Source(FIRST_LINEAR_VALUE).HasSelector())
        {
            TARN_TRY(PackNarrowSources(lower, source, values));
        }
        else
        {
            for (uint32_t value = 0; value < values; ++value)
                TARN_TRY(emit.Width(8 * m_registersPerValue)
                             .Mov(lower.Payload(1 + value * m_registersPerValue), RawSource(lower, Source(source + value), UD)));
        }
        TARN_TRY(emit.Width(16).Send(GetWriteTargetCode(), Null().UW(), lower.Payload().UW(), descriptor));

        source += values;
        if (source < GetSourceCount())
            TARN_TRY(lower.Single().Add(offset, offset, Imm(block.registers * stepPerRegister)));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRBlockMessageInstructionLoomA::EmitBlockRead(const CMessageLowering& lower) const
{
    const CNativeOperand offset = lower.Payload().UD(g_cHeaderOffsetDword);
    TARN_TRY(EmitLinearHeader(lower, F, offset.F(), F));
    return ReadBlocks(lower, DATA_PORT_READ::UNALIGNED_BLOCK, offset, g_cNativeRegisterSize);
}

ErrorCode CIRBlockMessageInstructionLoomA::EmitBlockWrite(const CMessageLowering& lower) const
{
    TARN_REQUIRE(CanWriteBlocks());
    const CNativeOperand offset = lower.Payload().UD(g_cHeaderOffsetDword);
    TARN_TRY(EmitLinearHeader(lower, UD, offset, UD));
    // The offset of an aligned block counts half registers.
    return WriteBlocks(lower, DATA_PORT_WRITE::BLOCK, offset, 2);
}

// ---- Rectangles

ErrorCode CIRBlockMessageInstructionLoomA::EmitRectangleHeader(const CMessageLowering& lower, NATIVE_TYPE type,
                                                               bool clearsControl) const
{
    constexpr uint32_t xDword = 0, yDword = 1, extentDword = 2, controlDword = 3;

    TARN_REQUIRE(Source(SURFACE).IsImmediate() && Source(EXTENT).IsImmediate());
    const CNativeOperand header = lower.Payload().As(type);
    TARN_TRY(lower.Emit().NoMask().Mov(header, lower.SourceBase(RECTANGLE_TEMPLATE).As(type)));
    if (clearsControl)
        TARN_TRY(lower.Single().Mov(header.Element(controlDword), Imm(0, type)));
    TARN_TRY(lower.Single().Mov(header.Element(extentDword), RawSource(lower, Source(EXTENT), type)));
    TARN_TRY(lower.Single().Mov(header.Element(yDword), RawSource(lower, Source(ORIGIN_Y), type)));
    return lower.Single().Mov(header.Element(xDword), RawSource(lower, Source(ORIGIN_X), type));
}

ErrorCode CIRBlockMessageInstructionLoomA::EmitBlockRead2D(const CMessageLowering& lower) const
{
    const DATA_PORT port = GetPortSelector();
    TARN_TRY(EmitRectangleHeader(lower, F, port == DATA_PORT::RENDER));

    const SIROperand& data = Destination(0);
    const uint32_t length = m_fixedLength != 0
                                ? m_fixedLength
                                : DivideRoundingUp(data.RegisterCount(), data.IsPacked() ? 1 : GetElementsPerDword(data));
    const SMessageDescriptor descriptor = lower.Kernel().Descriptors().PackDataPortReadDescriptor(
        {1, length, true}, port, DATA_PORT_READ::RECTANGLE, 0, Source(SURFACE).Immediate());
    TARN_TRY(lower.Emit().Width(Width()).NoMask().Send(port, lower.Base(data).As(Width() == 8 ? UD : UW), lower.Payload(),
                                                       descriptor));
    return SpreadNarrowDestination(lower);
}

ErrorCode CIRBlockMessageInstructionLoomA::EmitBlockWrite2D(const CMessageLowering& lower) const
{
    TARN_TRY(EmitRectangleHeader(lower, UD, true));

    const uint32_t values = GetSourceCount() - FIRST_RECTANGLE_VALUE;
    const uint32_t elementsPerDword = values != 0 ? GetElementsPerDword(Source(FIRST_RECTANGLE_VALUE)) : 1;
    if (elementsPerDword > 1)
    {
        TARN_TRY(PackNarrowSources(lower, FIRST_RECTANGLE_VALUE, values));
    }
    else
    {
        for (uint32_t value = 0; value < values; ++value)
            TARN_TRY(
                lower.Lanes().Mov(lower.Payload(1 + value * m_registersPerValue), lower.Plain(FIRST_RECTANGLE_VALUE + value)));
    }

    const uint32_t length =
        m_fixedLength != 0 ? m_fixedLength : std::max(1u, DivideRoundingUp(values * m_registersPerValue, elementsPerDword));
    const SMessageDescriptor descriptor = lower.Kernel().Descriptors().PackDataPortWriteDescriptor(
        {1 + length, 0, true}, GetWriteDescriptorArgument(), DATA_PORT_WRITE::RECTANGLE, 0, Source(SURFACE).Immediate());
    return lower.Emit().NoMask().Send(GetWriteTargetCode(), Null(), lower.Payload(), descriptor);
}

// ---- Narrow elements

ErrorCode CIRBlockMessageInstructionLoomA::PackNarrowSources(const CMessageLowering& lower, uint32_t firstSource,
                                                             uint32_t count) const
{
    const SIROperand& lead = Source(IsRectangle() ? FIRST_RECTANGLE_VALUE : FIRST_LINEAR_VALUE);
    const NATIVE_TYPE type = lead.Selector() == OPERAND_SELECTOR::BITS16 ? UW : UB;
    const uint32_t elementSize = SubregisterUnit(type);

    for (uint32_t value = 0; value < count; ++value)
    {
        const uint32_t byte = value * Width() * elementSize;
        const CNativeOperand place =
            lower.Payload(1 + byte / g_cNativeRegisterSize).As(type, byte % g_cNativeRegisterSize / elementSize);
        TARN_TRY(lower.Emit().Width(Width()).NoMask().Mov(place, lower.Source(firstSource + value, UD)));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRBlockMessageInstructionLoomA::SpreadNarrowDestination(const CMessageLowering& lower) const
{
    const SIROperand& data = Destination(0);
    const bool isBytes = data.Selector() == OPERAND_SELECTOR::BITS8;
    // Packed words arrive as sixteen lanes need them; with eight lanes only the first value does.
    const bool arrivesPacked = data.IsPacked() && !isBytes;
    if (!data.HasSelector() || (arrivesPacked && Width() != 8))
        return ErrorCode::Ok();

    const CNativeOperand spread = lower.Base(data).Narrowed(ToElementView(data.View()));
    const CNativeOperand arrived = arrivesPacked ? spread : spread.Stride(1);
    const uint32_t elementsPerRegister = isBytes ? 32 : 16;
    const uint32_t registersPerValue = data.IsPacked() ? 1 : m_registersPerValue;
    const uint32_t values = data.RegisterCount() / (!data.IsPacked() && Width() == 16 ? 2 : 1);

    // From the last value down, so that nothing is overwritten before it has been read.
    for (uint32_t value = values; value-- > (arrivesPacked ? 1u : 0u);)
    {
        const uint32_t element = value * Width();
        TARN_TRY(lower.Emit().Width(Width()).NoMask().Mov(
            spread + value * registersPerValue,
            (arrived + element / elementsPerRegister).Element(element % elementsPerRegister)));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
