/*
 * Turns the vec4 path's URB operations into native sends. EmitNative picks a routine by opcode,
 * which prepares the header, copies the rows that allocation did not already place in the payload,
 * packs a descriptor and sends. Payload positions count rows, and HeaderRows tells how many share
 * a register: two in single dispatch, one in dual. Initialize, FindTiedSource and the copy
 * routines all rely on that numbering and must stay in step. The dispatch setting is therefore
 * part of the operand layout, not just of the descriptor.
 */
#include "ir/kinds/urb/urb_instruction.h"

#include "ir/factory.h"
#include "ir/lowering/message_lowering.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The header's channel enable that moves a one-row access to the upper half of a register.
constexpr uint32_t g_cChannelEnableDword = 5;
constexpr uint32_t g_cUpperHalfEnable = 1u << 16;

// One row is a vector of four dwords, half of a native register.
constexpr uint32_t g_cRowDwords = 4;

} // namespace

ErrorCode CreateUrbInstruction(CRefPtr<CIRUrbInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                               const PLATFORM_STR& platform, uint32_t width, uint32_t sourceCount, uint32_t resultCount,
                               const SUrbSettings& settings)
{
    return Initialized(made, SEveryGeneration<CIRUrbInstruction>::New(pool, platform, opcode, width, settings), sourceCount,
                       resultCount);
}

ErrorCode CIRUrbInstruction::Initialize(uint32_t sourceCount, uint32_t resultCount)
{
    // The URB operations of this class, by what they send and return.
    const bool isWrite = IsAnyOf(Opcode(), VEC4_URB_WRITE, VEC4_URB_WRITE_SINGLE);
    const bool isAtomic = IsAnyOf(Opcode(), VEC4_URB_ATOMIC_RETURN, VEC4_URB_ATOMIC);
    TARN_REQUIRE(isWrite || isAtomic || Opcode() == VEC4_URB_READ);
    // A one-row write needs its row and an atomic its operand, so both want a second source. A
    // plain write may consist of the header alone.
    TARN_REQUIRE(sourceCount >= (isAtomic || Opcode() == VEC4_URB_WRITE_SINGLE ? 2 : 1) && sourceCount < UINT8_MAX - 1);
    TARN_REQUIRE(resultCount != 0 || !IsAnyOf(Opcode(), VEC4_URB_READ, VEC4_URB_ATOMIC_RETURN));
    // The extra destination is the payload, which comes after the results.
    TARN_TRY(AllocateOperands({.sources = sourceCount, .destinations = resultCount + 1}));

    const uint32_t rows = HeaderRows();
    Source(0).SetRegisterCount(rows);
    for (SIROperand& destination : Destinations())
        destination.SetRegisterCount(rows);
    if (isAtomic)
        Source(1).SetRegisterCount(1);
    if (isWrite)
    {
        for (SIROperand& data : Sources().subspan(1))
            data.SetRegisterCount(1);
        // The data is rounded up to whole registers. Three rows in single dispatch take 2 + 2 * 2
        // = 6 rows, header included; in dual dispatch they take 1 + 3 = 4.
        LastDestination().SetRegisterCount(rows + DivideRoundingUp(sourceCount - 1, rows) * rows);
    }
    return ErrorCode::Ok();
}

bool CIRUrbInstruction::HasSameAttributes(const CIRInstruction& other) const
{
    const auto& urb = static_cast<const CIRUrbInstruction&>(other);
    // The invariant marks count as well, so two writes that differ in nothing else are not taken
    // for equal.
    return m_settings == urb.m_settings && m_invariantSources == urb.m_invariantSources &&
           GetFixedRegisterVersion() == other.GetFixedRegisterVersion();
}

std::optional<SSourceRegister> CIRUrbInstruction::FindTiedSource(uint32_t destination, uint32_t offset) const
{
    // In single dispatch payload rows 0 and 1 are the two halves of the header, and row 3 comes
    // from source 3 - 2 + 1 = 2. In dual dispatch row 3 comes from source 3.
    const SSourceRegister feeder =
        offset < HeaderRows() ? SSourceRegister{0, offset} : SSourceRegister{offset - HeaderRows() + 1, 0};
    // Rows that were added by rounding up have no source behind them.
    if (destination + 1 != GetDestinationCount() || feeder.source >= GetSourceCount() || Source(feeder.source).IsImmediate())
        return {};
    return feeder;
}

LANE_GROUP CIRUrbInstruction::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    // The header is written without a mask, so its rows count as written in all lanes, whatever
    // the data does.
    const bool isHeader = IsDedicatedDestination(destination) && part < HeaderRows();
    return IsNoMask() || isHeader || ChannelGroup() != 0 ? LANE_GROUP::ALL : QuarterLanes(0);
}

// ---- Lowering

ErrorCode CIRUrbInstruction::EmitNative(CNativeKernel& kernel) const
{
    TARN_REQUIRE(Source(0).IsPresent());
    const CMessageLowering lower(*this, kernel);
    switch (Opcode())
    {
    case VEC4_URB_WRITE: return EmitUrbWrite(lower);
    case VEC4_URB_WRITE_SINGLE: return EmitUrbWriteSingle(lower);
    case VEC4_URB_READ: return EmitUrbRead(lower);
    case VEC4_URB_ATOMIC_RETURN: return EmitUrbAtomic(lower, true);
    case VEC4_URB_ATOMIC: return EmitUrbAtomic(lower, false);
    default: return TARN_FAIL("no case for this opcode");
    }
}

SUrbAddress CIRUrbInstruction::Address() const
{
    // Interleaving needs two slots, so single dispatch never asks for it.
    return {m_settings.offset, m_settings.perSlotOffsets, IsDual() && !m_suppressesInterleaving};
}

CNativeOperand CIRUrbInstruction::Response(const CMessageLowering& lower) const
{
    // Must agree with the descriptors, which announce a response length of 0 when the thread ends.
    return EndsThread() ? Null() : lower.DestinationBase(0);
}

ErrorCode CIRUrbInstruction::EmitHeader(const CMessageLowering& lower) const
{
    if (!PayloadNeedsCopy(0, HeaderRows()))
        return ErrorCode::Ok();
    return lower.Emit().NoMask().Mov(lower.Payload().Element(0), lower.SourceBase(0));
}

// Prepares the header for an access to half a register, and in single dispatch sets which half.
// The patch is made in the destination `copyDestination`, then moved to the payload.
ErrorCode CIRUrbInstruction::EmitOneRowHeader(const CMessageLowering& lower, uint32_t copyDestination, bool isUpperHalf) const
{
    // A dual access covers both halves, so there is none to select and the header goes out
    // unpatched.
    if (IsDual())
        return EmitHeader(lower);

    const uint32_t copy = Destination(copyDestination).Register();
    // Allocation may give the copy the header's own register, and then there is nothing to move.
    if (copy != Source(0).Register())
        TARN_TRY(lower.Emit().NoMask().Mov(lower.Register(copy), lower.SourceBase(0)));

    const CNativeOperand enables = lower.Register(copy, g_cChannelEnableDword);
    // The bit is written either way, because the incoming header may have it set or clear. The
    // other bits of the dword are kept.
    TARN_TRY(isUpperHalf ? lower.Single().Or(enables, enables, Imm(g_cUpperHalfEnable))
                         : lower.Single().And(enables, enables, Imm(~g_cUpperHalfEnable)));

    // A header that allocation put into the payload still lacks the patch that was made to its copy.
    if (!PayloadNeedsCopy(0, HeaderRows()) && copy == GetPayloadBaseRegister())
        return ErrorCode::Ok();
    return lower.Emit().NoMask().Mov(lower.Payload().Element(0), lower.Register(copy));
}

/// Each row of data is a register, with one vector for each half.
ErrorCode CIRUrbInstruction::EmitDualRows(const CMessageLowering& lower) const
{
    for (uint32_t index = 1; index < GetSourceCount(); ++index)
    {
        if (!PayloadNeedsCopy(index, 1))
            continue;
        const SIROperand& row = Source(index);
        TARN_REQUIRE(row.RegisterCount() == 1);
        const CNativeOperand data = lower.Register(row.Register(), row.Element());
        // A replicated row repeats its four dwords in both halves: a vertical stride of 0 starts
        // the second half at the same place as the first.
        TARN_TRY(
            lower.Emit().Mov(lower.Payload().Element(0) + index, row.IsReplicated() ? data.Region(0, g_cRowDwords, 1) : data));
    }
    return ErrorCode::Ok();
}

/// Two rows of data share a register, and one move fills it when both come from the same one.
ErrorCode CIRUrbInstruction::EmitSingleRows(const CMessageLowering& lower) const
{
    // The two halves of a register are different rows here, not different lanes, so the lane mask
    // must not cut into them.
    const CNativeEmitter emit = lower.Emit().NoMask();
    const uint32_t rowCount = GetSourceCount() - 1;
    for (uint32_t row = 0; row < rowCount; ++row)
    {
        if (!PayloadNeedsCopy(HeaderRows() + row, 1))
            continue;
        TARN_REQUIRE(Source(row + 1).RegisterCount() == 1);
        // Row 3 goes to element 4 of the payload's register 2: 3 % 2 * 4 = 4 and 1 + 3 / 2 = 2.
        const CNativeOperand target = lower.Payload().Element(row % 2 * g_cRowDwords) + (1 + row / 2);
        const CNativeOperand data = lower.SourceBase(row + 1);

        // A pair has to start on an even row, since the row after an odd one lies in the next
        // payload register. A second row that is already in place is left out of the move.
        if (row % 2 == 0 && row + 1 < rowCount && PayloadNeedsCopy(HeaderRows() + row + 1, 1) &&
            Source(row + 2).RegisterCount() == 1)
        {
            const CNativeOperand next = lower.SourceBase(row + 2);
            // The distance between the two rows becomes the vertical stride, which can't be
            // negative. Rows at elements 0 and 4 give 4; the same row twice gives 0.
            if (next.Number() == data.Number() && next.Subregister() >= data.Subregister())
            {
                TARN_TRY(emit.Mov(target, data.Region(next.Subregister() - data.Subregister(), g_cRowDwords, 1)));
                // The move has filled the next row too, so the loop must pass over it.
                ++row;
                continue;
            }
        }
        // Four lanes wide, as a full-width move would run over the neighboring row.
        TARN_TRY(emit.Width(g_cRowDwords).Mov(target, data));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRUrbInstruction::EmitUrbWrite(const CMessageLowering& lower) const
{
    // Five data rows make 1 + 3 = 4 registers in single dispatch and 1 + 5 = 6 in dual.
    const uint32_t length = 1 + DivideRoundingUp(GetSourceCount() - 1, HeaderRows());
    TARN_REQUIRE(length <= g_cMaxMessageLength);
    TARN_TRY(EmitHeader(lower));
    TARN_TRY(IsDual() ? EmitDualRows(lower) : EmitSingleRows(lower));

    const SMessageDescriptor descriptor = lower.Kernel().Descriptors().PackUrbWriteDescriptor(
        {.length = length, .endOfThread = EndsThread()}, URB_ACCESS::WHOLE_REGISTERS, Address());
    return lower.Emit().NoMask(!IsDual()).Send(SHARED_FUNCTION::URB, Null(), lower.Payload().Element(0), descriptor);
}

ErrorCode CIRUrbInstruction::EmitUrbWriteSingle(const CMessageLowering& lower) const
{
    // A write has no result, so its header copy is destination 0.
    TARN_TRY(EmitOneRowHeader(lower, 0, m_isUpperHalf));

    const CNativeEmitter emit = lower.Emit().NoMask(!IsDual());
    const CNativeOperand payload = lower.Payload().Element(0);
    if (PayloadNeedsCopy(1, HeaderRows()))
    {
        const SIROperand& row = Source(1);
        TARN_REQUIRE(row.RegisterCount() == 1);
        // The row goes to the start of the data register even when it is meant for the upper half;
        // the enable in the header tells the two apart.
        TARN_TRY(IsDual() ? emit.Mov(payload + 1, lower.Register(row.Register(), row.Element()))
                          : emit.Width(g_cRowDwords).Mov(payload + 1, lower.Base(row)));
    }

    const SMessageDescriptor descriptor = lower.Kernel().Descriptors().PackUrbWriteDescriptor(
        {.length = 2, .endOfThread = EndsThread()}, URB_ACCESS::HALF_REGISTERS, Address());
    return emit.Send(SHARED_FUNCTION::URB, Null(), payload, descriptor);
}

ErrorCode CIRUrbInstruction::EmitUrbRead(const CMessageLowering& lower) const
{
    // Allocation decides the half: a result placed at a nonzero subregister asks for the upper
    // one. Destination 0 is that result, so the header copy is destination 1.
    TARN_TRY(EmitOneRowHeader(lower, 1, lower.DestinationBase(0).Subregister() != 0));

    const SMessageDescriptor descriptor = lower.Kernel().Descriptors().PackUrbReadDescriptor(
        {.length = 1, .responseLength = !EndsThread(), .endOfThread = EndsThread()}, URB_ACCESS::HALF_REGISTERS, Address(),
        m_settings.releasesHandle);
    // A read of two slots at per-slot offsets goes under the mask: the offset of a half whose lanes are off is whatever the
    // code that placed it left there, and the unit would read that half's slot wherever it points.
    const bool hasLaneOffsets = IsDual() && m_settings.perSlotOffsets;
    return lower.Lanes(8)
        .NoMask(IsNoMask() && !hasLaneOffsets)
        .Send(SHARED_FUNCTION::URB, Response(lower), lower.Payload().Element(0), descriptor);
}

ErrorCode CIRUrbInstruction::EmitUrbAtomic(const CMessageLowering& lower, bool returnsValue) const
{
    TARN_REQUIRE(Source(1).IsPresent());
    TARN_TRY(EmitHeader(lower));

    // The form that returns a value increments, the one without a result moves. Offset and operand
    // bits are left out here and come from source 1.
    const SMessageDescriptor descriptor = lower.Kernel().Descriptors().PackUrbAtomicDescriptor(
        {.length = 1, .responseLength = returnsValue && !EndsThread(), .endOfThread = EndsThread()},
        returnsValue ? URB_ATOMIC::INCREMENT : URB_ATOMIC::MOVE, 0, false);
    // Source 1 is known only at run time, so the descriptor is completed in the address register,
    // which the send then reads. This has to come before the send.
    TARN_TRY(lower.Single().Align16().Or(AddressRegister(), lower.SourceBase(1).Swizzle(Source(1).Swizzle()), descriptor));
    return lower.Emit().NoMask().Send(SHARED_FUNCTION::URB, returnsValue ? Response(lower) : Null(), lower.Payload().Element(0),
                                      AddressRegister());
}

} // namespace TARN
