/*
 * Lowers reads and writes of a register array whose index is known only at run time. EmitNative
 * picks the path by opcode. The vector reads and the writes go through BuildArrayAddress, which
 * leaves one byte address per instance in the address register; the byte read computes its own. A
 * write first brings the old array into its destination, then changes elements through those
 * addresses. At width 8 it also owns a scratch register, which takes the unmasked write of an
 * instance that isn't running.
 */
#include "ir/kinds/stage/register_array_instruction.h"

#include "ir/factory.h"
#include "ir/kinds/stage/vec4_registers.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The address word of the first instance's element; that of the second follows it.
constexpr uint32_t g_cElementAddress = 2;

} // namespace

ErrorCode CreateRegisterArrayInstruction(CRefPtr<CIRRegisterArrayInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                         uint32_t tag, uint32_t width, uint32_t arrayRows)
{
    return Initialized(made, NewInstruction<CIRRegisterArrayInstruction>(pool, opcode, tag, width), arrayRows);
}

// Source 0 and destination 0 get the same register count because EmitArrayCopy moves the array row
// by row. The operand counts must match what the emitters index: a write at width 8 needs
// destination 1 as scratch.
ErrorCode CIRRegisterArrayInstruction::Initialize(uint32_t arrayRows)
{
    TARN_REQUIRE(arrayRows <= UINT8_MAX);
    if (IsWrite())
    {
        TARN_TRY(AllocateOperands({.sources = 4, .destinations = InstanceCount()}, 1));
        Destination(0).SetRegisterCount(arrayRows);
    }
    else
    {
        // The array reads of this class.
        TARN_REQUIRE(IsAnyOf(Opcode(), VEC4_ARRAY_READ, VEC4_ARRAY_READ_PACKED, VEC4_ARRAY_READ_BYTE));
        TARN_TRY(AllocateOperands({.sources = Opcode() == VEC4_ARRAY_READ_BYTE ? 2u : 3u, .destinations = 1}, 1));
    }
    Source(0).SetRegisterCount(arrayRows);
    return ErrorCode::Ok();
}

// Ties each row of the written array to the same row of the array read. If allocation honours the
// tie, EmitArrayCopy has nothing to do. Reads, the scratch register and an immediate array have no
// tie.
std::optional<SSourceRegister> CIRRegisterArrayInstruction::FindTiedSource(uint32_t destination, uint32_t offset) const
{
    if (!IsWrite() || destination != 0 || Source(0).IsImmediate())
        return {};
    return SSourceRegister{0, offset};
}

LANE_GROUP CIRRegisterArrayInstruction::GetExecutionGroupCode(uint32_t destination, uint32_t) const
{
    // The scratch register is written on behalf of instances that are not running, so the lane
    // mask can't describe it and it counts as written in all lanes.
    return IsNoMask() || IsDedicatedDestination(destination) || ChannelGroup() != 0 ? LANE_GROUP::ALL : QuarterLanes(0);
}

ErrorCode CIRRegisterArrayInstruction::EmitNative(CNativeKernel& kernel) const
{
    TARN_REQUIRE(IsAnyOf(Width(), 4u, 8u) && !Source(0).IsImmediate() && Source(1).IsPresent());
    const CLowering lower(*this, kernel);
    switch (Opcode())
    {
    case VEC4_ARRAY_READ:
    case VEC4_ARRAY_READ_PACKED: return EmitArrayRead(lower);
    case VEC4_ARRAY_READ_BYTE: return EmitArrayByteRead(lower);
    case VEC4_ARRAY_WRITE:
    case VEC4_ARRAY_WRITE_BOTH: return EmitArrayWrite(lower);
    default: return TARN_FAIL("no case for this opcode");
    }
}

// Leaves the first instance's address in address word 2 and the second's in word 3. With 32-byte
// registers, a VEC4_ARRAY_WRITE of width 8 to an array at register 10 with constant offset 1 has
// base 320 + 32 = 352. Index 3 in the second instance adds 96, and its half adds 16: 464 is the
// upper half of register 14.
ErrorCode CIRRegisterArrayInstruction::BuildArrayAddress(const CLowering& lower) const
{
    // The constant offset is folded into the addresses; one in a register has no place there.
    TARN_REQUIRE(LastSource().IsImmediate());
    const uint32_t elementBytes =
        InstanceCount() == 2 && Opcode() != VEC4_ARRAY_READ_PACKED ? g_cNativeRegisterSize : g_cVectorBytes;
    // The packed read and the write of both instances step through the array once for both.
    const uint32_t instanceStep = IsAnyOf(Opcode(), VEC4_ARRAY_READ_PACKED, VEC4_ARRAY_WRITE_BOTH) ? 0 : g_cVectorBytes;
    const uint32_t base =
        ByteAddressOf(IsWrite() ? lower.DestinationBase(0) : lower.SourceBase(0)) + LastSource().Immediate() * elementBytes;

    // A disabled instance keeps this offset, which sends its unmasked write to the scratch register.
    if (IsWrite())
    {
        // Chosen so that the Add below cancels base and step: with base 352, step 16 and scratch
        // at 640 the word starts as 272, and 272 + 352 + 16 gives 640 again. A negative difference
        // wraps to 16 bits and the Add wraps it back.
        const uint32_t scratch = InstanceCount() == 2 ? ByteAddressOf(lower.DestinationBase(1)) : 0;
        TARN_TRY(lower.Emit().NoMask().Mov(AddressWord(0), ImmWord(scratch - instanceStep - base)));
    }

    const SIROperand& index = Source(1);
    const CNativeOperand lowWords = WordOf(lower.Register(index.Register(), index.Element())).Region(2 * Width(), Width(), 2);
    // The shift must stay masked even in an unmasked VEC4_ARRAY_WRITE_BOTH, or it would replace
    // the scratch offset of a disabled instance.
    const CNativeEmitter lanes = lower.Emit().Width(Width()).NoMask(IsNoMask() && Opcode() != VEC4_ARRAY_WRITE_BOTH);
    TARN_TRY(lanes.Shl(AddressWord(0), lowWords, ImmWord(std::countr_zero(elementBytes))));
    for (uint32_t instance = 0; instance < InstanceCount(); ++instance)
    {
        // Words 0 to 3 hold the first instance's scaled indices and words 4 to 7 the second's. The
        // first result lands in word 2, which the second turn doesn't read.
        TARN_TRY(lower.Single().Add(AddressWord(g_cElementAddress + instance),
                                    AddressWord(instance * g_cVectorChannels + index.SwizzleOf(0)),
                                    ImmWord(base + instance * instanceStep)));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRRegisterArrayInstruction::EmitArrayRead(const CLowering& lower) const
{
    TARN_TRY(BuildArrayAddress(lower));
    return lower.Lanes().Quarter(0).Mov(lower.DestinationBase(0),
                                        Indirect(g_cElementAddress).AddressPerRow(g_cVectorChannels, 1));
}

ErrorCode CIRRegisterArrayInstruction::EmitArrayByteRead(const CLowering& lower) const
{
    const CNativeEmitter lanes = lower.Lanes().Quarter(0);
    const CNativeOperand result = lower.DestinationBase(0);
    CNativeOperand offsets = lower.Register(Source(1).Register(), Source(1).Element());
    if (InstanceCount() == 2)
    {
        // The second sixteen bytes of an instance lie in the next register, past those of the other instance.
        TARN_TRY(lanes.And(result, offsets, Imm(g_cVectorBytes)));
        TARN_TRY(lanes.Add(result, result, offsets));
        offsets = result;
    }
    for (uint32_t instance = 0; instance < InstanceCount(); ++instance)
    {
        const uint32_t firstLane = instance * g_cVectorChannels;
        const CNativeOperand offset =
            WordOf(offsets.Element(offsets.Subregister() + firstLane + Source(1).SwizzleOf(0))).Scalar();
        TARN_TRY(
            lower.Single()
                .Width(g_cVectorChannels)
                .Add(AddressWord(firstLane), offset, ImmWord(ByteAddressOf(lower.SourceBase(0)) + instance * g_cVectorBytes)));
    }
    return lanes.Mov(result, Indirect().UB().AddressPerRow());
}

ErrorCode CIRRegisterArrayInstruction::EmitArrayCopy(const CLowering& lower) const
{
    const uint32_t from = Source(0).Register();
    const uint32_t to = Destination(0).Register();
    const uint32_t rows = from == to ? 0 : Destination(0).RegisterCount();
    const bool sourceStartsInside = from > to && from - to < rows;
    // With the instruction's mask: the allocator counts the array after the write as written in the running instances
    // only, so it may give its registers to values that the instances left out of the write still hold.
    const CNativeEmitter copy = lower.Emit().NoMask(IsNoMask()).Width(Width());
    for (uint32_t step = 0; step < rows; ++step)
    {
        // If the source starts inside the destination, as in 4 rows from 12 to 10, the copy goes
        // upwards so that row 12 is read before row 14 lands in it. From 10 to 12 it must go
        // downwards for the same reason.
        const uint32_t row = sourceStartsInside ? step : rows - 1 - step;
        TARN_TRY(copy.Mov(lower.Register(to + row), lower.Register(from + row)));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRRegisterArrayInstruction::EmitArrayWrite(const CLowering& lower) const
{
    TARN_REQUIRE(Source(2).IsPresent());
    // The copy has to come before the element writes, since it would overwrite the new elements
    // with old ones.
    TARN_TRY(EmitArrayCopy(lower));
    TARN_TRY(BuildArrayAddress(lower));

    const bool writesBoth = Opcode() == VEC4_ARRAY_WRITE_BOTH;
    for (uint32_t instance = 0; instance < InstanceCount(); ++instance)
    {
        const CNativeOperand value = lower.Register(Source(2).Register(), Source(2).Element() + instance * g_cVectorChannels);
        // At width 4 the mask is that of the first four lanes, which belong to the first instance.
        // The second instance therefore writes unmasked and relies on its address pointing to
        // scratch when it is disabled. VEC4_ARRAY_WRITE_BOTH repeats one vector over both halves
        // of the element, so neither of its writes can use the mask.
        const CNativeEmitter emit = lower.Emit().Width(writesBoth ? 8 : 4).NoMask(IsNoMask() || writesBoth || instance != 0);
        TARN_TRY(emit.Mov(Indirect(g_cElementAddress + instance), writesBoth ? value.Region(0, g_cVectorChannels, 1) : value));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
