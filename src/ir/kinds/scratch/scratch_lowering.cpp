// The messages of spills and fills, and the moves between the layouts of registers and of scratch.
#include "ir/kinds/scratch/scratch_instruction.h"
#include "ir/lowering/data_port_controls.h"
#include "ir/lowering/raw_moves.h"

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

bool IsLoomCOrLater(const CLowering& lower)
{
    return lower.Kernel().GetRenderCoreFamily() >= RENDER_CORE_FAMILY::LOOM_C;
}

uint32_t GetLargestScratchBlock(const CLowering& lower)
{
    return IsLoomCOrLater(lower) ? 8 : 4;
}

/// The largest block of each generation has code 3.
uint32_t GetScratchBlockCode(const CLowering& lower, uint32_t registers)
{
    return registers == GetLargestScratchBlock(lower) ? 3 : static_cast<uint32_t>(std::countr_zero(registers));
}

CNativeEmitter BlockReadControls(const CLowering& lower, uint32_t registers)
{
    return lower.Lanes(registers >= 2 ? 16 : 8).NoMask();
}

/// Spreads the words of each register of a value over dwords, or packs them again.
ErrorCode RestrideWords(const CLowering& lower, const SIROperand& value, uint32_t fromStride, uint32_t toStride)
{
    for (uint32_t offset = 0; offset < value.RegisterCount(); ++offset)
    {
        const CNativeOperand words = lower.Base(value, offset).UW();
        TARN_TRY(lower.Lanes().NoMask().Mov(words.Stride(toStride), words.Stride(fromStride)));
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CIRScratchInstructionLoomA::EmitNative(CNativeKernel& kernel) const
{
    const CLowering lower(*this, kernel);
    // The moves between the lanes of 64-bit values and their halves in scratch gather from whole registers and spread over
    // them: in half registers they would read and write the registers behind the value.
    TARN_REQUIRE(!IsSixtyFourBit() || kernel.GetRegistersPerNativeRegister() == 1);
    switch (Opcode())
    {
    case LOAD_SCRATCH: return GetDestinationCount() == 1 ? EmitLoad(lower) : EmitBufferedLoad(lower);
    case LOAD_SCRATCH_WITH_HEADER: return EmitLoadWithHeader(lower);
    case STORE_SCRATCH:
        TARN_REQUIRE(IsAnyOf(Width(), 4u, 8u, 16u));
        return GetDestinationCount() != 0 ? EmitStore(lower) : EmitStoreInPlace(lower);
    case STORE_SCRATCH_WITH_HEADER: return EmitStoreWithHeader(lower);
    default: return TARN_FAIL("no case for this opcode");
    }
}

// ---- Steps

uint32_t CIRScratchInstructionLoomA::GetStoredRegisters(const SIROperand& value) const
{
    return RoundUp(value.RegisterCount(), IsSixtyFourBit() ? 2 : 1);
}

CNativeOperand CIRScratchInstructionLoomA::Header(const CLowering& lower) const
{
    return lower.Register(GetPayloadBaseRegister());
}

ErrorCode CIRScratchInstructionLoomA::EmitHeaderCopy(const CLowering& lower) const
{
    return lower.Emit().NoMask().Mov(Header(lower), lower.SourceBase(0));
}

/// The header counts in half registers. The slot follows the base among the sources.
ErrorCode CIRScratchInstructionLoomA::EmitHeaderOffset(const CLowering& lower, uint32_t baseSource, uint32_t slotOffset) const
{
    const SIROperand& base = Source(baseSource);
    return lower.Single().Add(Header(lower).UD(g_cHeaderOffsetDword), lower.Register(base.Register(), base.Element()),
                              Imm(2 * (Source(baseSource + 1).Immediate() + slotOffset)));
}

ErrorCode CIRScratchInstructionLoomA::EmitPayloadMove(const CLowering& lower, uint32_t offset) const
{
    const CNativeEmitter emit = lower.Emit().Width(GetWriteWidth()).NoMask();
    // The data follows the header in the next native register, two IR registers on where those are half registers and one
    // where they are whole, as where a thread of the vec4 path runs two objects.
    const CNativeOperand data = lower.DestinationBase(0, lower.Kernel().GetRegistersPerNativeRegister());
    if (IsSixtyFourBit())
        return emit.Mov(data, lower.SourceBase(1, offset - offset % 2).UD(offset % 2).Region(8, 4, 2));
    if (IsSixteenBit())
        return emit.Mov(data.UW().Stride(2), lower.SourceBase(1, offset).UW());
    return emit.Mov(data, lower.SourceBase(1, offset));
}

ErrorCode CIRScratchInstructionLoomA::EmitScratchRead(const CLowering& lower, const CNativeOperand& response, uint32_t slot,
                                                      uint32_t registers) const
{
    TARN_REQUIRE(slot < g_cAddressableScratchSlots && std::has_single_bit(registers) &&
                 registers <= GetLargestScratchBlock(lower));
    const SMessageDescriptor descriptor = lower.Kernel().Descriptors().PackScratchReadDescriptor(
        {1, registers, true},
        {.dwordChannels = Width() != 4, .blockSizeCode = GetScratchBlockCode(lower, registers), .offset = slot});
    return BlockReadControls(lower, registers).Send(DATA_PORT::MEMORY, response, Header(lower), descriptor);
}

/// Writes what the payload holds of the value from its register `offset` on.
ErrorCode CIRScratchInstructionLoomA::EmitScratchWrite(const CLowering& lower, const CNativeOperand& payload,
                                                       uint32_t offset) const
{
    const uint32_t slots = GetSlotsPerWrite();
    const uint32_t slot = Source(2).Immediate() + offset / GetRegistersPerWrite() * slots;
    TARN_REQUIRE(slot <
                 std::min(g_cAddressableScratchSlots, lower.Kernel().GetCapabilities().maxScratchBytes / g_cNativeRegisterSize));

    const SMessageDescriptor descriptor = lower.Kernel().Descriptors().PackScratchWriteDescriptor(
        {1 + slots, 0, true},
        {.dwordChannels = Width() != 4, .blockSizeCode = GetScratchBlockCode(lower, slots), .offset = slot});
    // Of sixteen 64-bit lanes, the second pair of registers holds the upper eight.
    const bool isUpperHalf = IsSixtyFourBit() && offset / 2 == 1;
    return lower.Lanes(8 * slots, isUpperHalf).Send(SHARED_FUNCTION::MEMORY_PORT, Null(), payload, descriptor);
}

/// Brings what has been read into IR registers `from` on into the layout of the result, at `to` on.
ErrorCode CIRScratchInstructionLoomA::RearrangeScratchData(const CLowering& lower, uint32_t to, uint32_t from) const
{
    if (IsSixteenBit())
        return lower.Lanes().Mov(lower.Register(to).UW(), lower.Register(from).UW().Region(16, 8, 2));
    if (!IsSixtyFourBit())
        return lower.Lanes().Mov(lower.Register(to), lower.Register(from));

    // Before LoomC a strided destination stays within one register.
    const uint32_t lanes = Destination(0).RegisterCount() == 1 ? 4 : 8;
    const CNativeEmitter emit = lower.Emit().Width(IsLoomCOrLater(lower) ? lanes : 4).NoMask();
    for (uint32_t pair = 0; pair < Width() / 4; pair += 2)
    {
        for (uint32_t lane = 0; lane < lanes; lane += emit.Controls().width)
        {
            for (uint32_t half = 0; half < 2; ++half)
                TARN_TRY(
                    emit.Mov(lower.Register(to + pair + lane / 4, half).Stride(2), lower.Register(from + pair + half, lane)));
        }
    }
    return ErrorCode::Ok();
}

// ---- Fills

ErrorCode CIRScratchInstructionLoomA::EmitLoad(const CLowering& lower) const
{
    const SIROperand& result = Destination(0);
    // Each slot holds a half register in its first half: eight lanes read the pair of halves that a native register holds
    // from the first one's slot, where a store of eight lanes put both, and no more registers than the value has. A response
    // fills whole native registers, so the value starts one.
    if (const uint32_t perNative = lower.Kernel().GetRegistersPerNativeRegister(); perNative != 1)
    {
        TARN_REQUIRE(!IsSixteenBit() && !IsSixtyFourBit() && result.RegisterCount() % perNative == 0 &&
                     result.Register() % perNative == 0);
        for (uint32_t offset = 0; offset < result.RegisterCount(); offset += perNative)
            TARN_TRY(EmitScratchRead(lower, lower.Base(result, offset), Source(1).Immediate() + offset, 1));
        return ErrorCode::Ok();
    }
    for (uint32_t offset = 0; offset < result.RegisterCount();)
    {
        const uint32_t block = std::min(std::bit_floor(result.RegisterCount() - offset), GetLargestScratchBlock(lower));
        TARN_TRY(EmitScratchRead(lower, lower.Base(result, offset), Source(1).Immediate() + offset, block));
        for (uint32_t read = offset; IsSixteenBit() && read < offset + block; ++read)
            TARN_TRY(RearrangeScratchData(lower, result.Register() + read, result.Register() + read));
        offset += block;
    }
    return ErrorCode::Ok();
}

ErrorCode CIRScratchInstructionLoomA::EmitBufferedLoad(const CLowering& lower) const
{
    const SIROperand& result = Destination(0);
    const SIROperand& buffer = Destination(1);
    const uint32_t block = buffer.RegisterCount() / (Width() == 4 ? 2 : 1);
    uint32_t slot = Source(1).Immediate();
    for (uint32_t offset = 0; offset < result.RegisterCount(); offset += IsSixteenBit() ? 1 : block, slot += block)
    {
        // At width 4 the buffer is also the header, which each response overwrites.
        if (Width() == 4)
            TARN_TRY(EmitHeaderCopy(lower));
        TARN_TRY(EmitScratchRead(lower, lower.Base(buffer), slot, block));
        TARN_TRY(RearrangeScratchData(lower, result.Register() + offset, buffer.Register()));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRScratchInstructionLoomA::EmitLoadWithHeader(const CLowering& lower) const
{
    // A block read knows no lane mask.
    TARN_REQUIRE(IsNoMask() && Width() >= 8);
    const SIROperand& result = Destination(0);
    const SIROperand& response = IsSixtyFourBit() ? Destination(2) : result;
    const uint32_t total = GetStoredRegisters(result);

    TARN_TRY(EmitHeaderCopy(lower));
    for (uint32_t offset = 0; offset < total; offset += GetBlockRegisters(total - offset))
    {
        const uint32_t block = GetBlockRegisters(total - offset);
        const SMessageDescriptor descriptor =
            lower.Kernel().Descriptors().PackDataPortReadDescriptor({1, block, true}, DATA_PORT::MEMORY, DATA_PORT_READ::BLOCK,
                                                                    GetBlockControl(block), lower.Kernel().HasBindingLayout());
        TARN_TRY(EmitHeaderOffset(lower, 1, offset));
        TARN_TRY(
            BlockReadControls(lower, block).Send(DATA_PORT::MEMORY, lower.Base(response, offset), Header(lower), descriptor));
        if (IsSixtyFourBit() || (IsSixteenBit() && result.IsPacked()))
            TARN_TRY(RearrangeScratchData(lower, result.Register() + offset, response.Register() + offset));
    }
    return ErrorCode::Ok();
}

// ---- Spills

ErrorCode CIRScratchInstructionLoomA::EmitStore(const CLowering& lower) const
{
    TARN_TRY(EmitHeaderCopy(lower));
    for (uint32_t offset = 0; offset < GetStoredRegisters(Source(1)); offset += GetRegistersPerWrite())
    {
        TARN_TRY(EmitPayloadMove(lower, offset));
        TARN_TRY(EmitScratchWrite(lower, Header(lower), offset));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRScratchInstructionLoomA::EmitStoreInPlace(const CLowering& lower) const
{
    const SIROperand& value = Source(1);
    const CNativeEmitter whole = lower.Emit().NoMask();
    if (IsSixteenBit())
        TARN_TRY(RestrideWords(lower, value, 1, 2));
    for (uint32_t offset = 0; offset < value.RegisterCount(); offset += GetRegistersPerWrite())
    {
        const CNativeOperand data = lower.Base(value, offset);
        TARN_REQUIRE(data.Number() != 0 && data.Subregister() == 0);

        // The accumulator keeps the register in front while that is the header. Register 0 is a header as it is.
        const CNativeOperand header = Grf(data.Number() - 1);
        const bool isBorrowed = header.Number() != 0;
        if (isBorrowed)
        {
            TARN_TRY(whole.Mov(Acc(), header));
            TARN_TRY(whole.Mov(header, lower.SourceBase(0)));
        }
        TARN_TRY(EmitScratchWrite(lower, header, offset));
        if (isBorrowed)
            TARN_TRY(whole.Mov(header, Acc()));
    }
    return IsSixteenBit() ? RestrideWords(lower, value, 2, 1) : ErrorCode::Ok();
}

ErrorCode CIRScratchInstructionLoomA::EmitStoreWithHeader(const CLowering& lower) const
{
    TARN_REQUIRE(IsAnyOf(Width(), 8u, 16u) && IsAnyOf(Destination(0).RegisterCount(), 2u, 3u));
    const uint32_t slots = GetSlotsPerWrite();
    const SMessageDescriptor descriptor = lower.Kernel().Descriptors().PackDataPortWriteDescriptor(
        {1 + slots, 0, true}, GetWriteMessageVariant(), DATA_PORT_WRITE::BLOCK, GetBlockControl(slots),
        lower.Kernel().HasBindingLayout());

    TARN_TRY(EmitHeaderCopy(lower));
    for (uint32_t offset = 0; offset < GetStoredRegisters(Source(1)); offset += GetRegistersPerWrite())
    {
        TARN_TRY(EmitHeaderOffset(lower, 2, offset / GetRegistersPerWrite() * slots));
        TARN_TRY(EmitPayloadMove(lower, offset));
        TARN_TRY(lower.Lanes().Send(SHARED_FUNCTION::MEMORY_PORT, Null(), Header(lower), descriptor));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
