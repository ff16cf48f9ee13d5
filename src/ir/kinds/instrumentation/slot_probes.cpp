// The probes that put one value into a slot of an open record.
#include "ir/kinds/instrumentation/instrumentation_instruction.h"
#include "ir/kinds/instrumentation/record_writer.h"
#include "ir/lowering/raw_moves.h"

namespace TARN
{

using LoomA = CIRInstrumentationInstructionLoomA;
using enum NATIVE_TYPE;

NATIVE_TYPE LoomA::GetSlotType() const
{
    return m_settings.HasWideSlots() ? UD : UW;
}

/// `registers` are in the order of the begin probe's destinations. Fails for a slot that they don't hold.
ErrorCode LoomA::FindSlot(std::span<const CNativeOperand> registers, NATIVE_TYPE type, CNativeOperand& slot) const
{
    const std::optional<SRecordSlot> place = m_settings.FindSlot(m_slotIndex);
    TARN_REQUIRE(place);
    // A record of two registers has its header in the second.
    const uint32_t index = m_settings.HasWideSlots() ? place->recordRegister : 1 - place->recordRegister;
    TARN_REQUIRE(index < registers.size() && place->element * SubregisterUnit(type) < g_cNativeRegisterSize);
    slot = registers[index].As(type, place->element);
    return ErrorCode::Ok();
}

ErrorCode LoomA::FindSlotInSources(const CRecordWriter& writer, uint32_t firstSource, CNativeOperand& slot) const
{
    const auto source = [&](uint32_t index) { return writer.RegisterOf(Source(firstSource + index)); };
    const CNativeOperand registers[] = {source(0), source(1), source(2)};
    return FindSlot(registers, GetSlotType(), slot);
}

CNativeOperand LoomA::SourceOrTop(const CRecordWriter& writer, uint32_t source, uint32_t depth) const
{
    return m_options.usesTopRegisters ? TopRegister(writer.Kernel(), depth) : writer.RegisterOf(Source(source));
}

ErrorCode LoomA::EmitTimestampWordStore(const CRecordWriter& writer, uint32_t timeDword) const
{
    const CNativeOperand registers[] = {SourceOrTop(writer, 0, 1), SourceOrTop(writer, 1, 2)};
    CNativeOperand slot;
    TARN_TRY(FindSlot(registers, UW, slot));
    return writer.Single().Mov(slot, g_cTimestampRegister.UW(2 * timeDword));
}

ErrorCode LoomA::EmitTimestampAccumulate(const CRecordWriter& writer, uint32_t timeDword, uint32_t stampDword) const
{
    const CNativeOperand registers[] = {SourceOrTop(writer, 0, 3), SourceOrTop(writer, 1, 2), SourceOrTop(writer, 2, 1)};
    CNativeOperand slot;
    TARN_TRY(FindSlot(registers, UD, slot));

    const CNativeOperand stamp = registers[0].UD(stampDword);
    const CNativeOperand now = g_cTimestampRegister.UD(timeDword);
    TARN_TRY(writer.Single().Add(stamp, now, -stamp));
    TARN_TRY(writer.Single().Add(slot, slot, stamp));
    return writer.Single().Mov(stamp, now);
}

ErrorCode LoomA::EmitHeaderFieldStore(const CRecordWriter& writer, uint32_t axis) const
{
    CNativeOperand slot;
    TARN_TRY(FindSlotInSources(writer, 1, slot));
    return writer.Single().Mov(slot,
                               writer.RegisterOf(Source(0)).As(slot.Type(), g_cGroupIdDwords[axis] * GetLaneStride(slot.Type())));
}

ErrorCode LoomA::EmitChannelMaskStore(const CRecordWriter& writer) const
{
    CNativeOperand slot;
    TARN_TRY(FindSlotInSources(writer, 0, slot));
    const uint32_t simdWidth = writer.Kernel().GetSimdWidth();
    const uint32_t halves = simdWidth == 32 ? 2 : 1;
    const CNativeOperand flags = FlagRegister(0).UD();
    const CNativeOperand savedFlags = writer.RegisterOf(Destination(0));

    // A compare that never holds clears the bits of all lanes; one that always does sets those of the enabled ones.
    TARN_TRY(writer.Single().Mov(savedFlags, flags));
    for (uint32_t half = 0; half < halves; ++half)
    {
        const CNativeEmitter lanes = writer.Whole().Width(simdWidth / halves).Quarter(2 * half);
        TARN_TRY(CompareIntoFlag(lanes, CONDITIONAL_MODIFIER::NOT_EQUAL, half).Cmp(Null().F(), Grf(0), Grf(0)));
        TARN_TRY(CompareIntoFlag(lanes.NoMask(false), CONDITIONAL_MODIFIER::EQUAL, half).Cmp(Null().F(), Grf(0), Grf(0)));
    }
    TARN_TRY(writer.Single().Mov(slot, flags.As(simdWidth == 8 ? UB : simdWidth == 16 ? UW : UD)));
    return writer.Single().Mov(flags, savedFlags);
}

ErrorCode LoomA::EmitSlotIncrement(const CRecordWriter& writer) const
{
    CNativeOperand slot;
    TARN_TRY(FindSlotInSources(writer, 0, slot));
    return writer.Single().Add(slot, slot, m_settings.HasWideSlots() ? RawImm(1, IMMEDIATE_UV) : Imm(1, UW));
}

} // namespace TARN
