// The probes that open a record and those that write it.
#include "ir/kinds/instrumentation/instrumentation_instruction.h"
#include "ir/kinds/instrumentation/record_writer.h"
#include "native/compaction/probe_patcher.h"
#include "native/kernel/native_kernel.h"

namespace TARN
{

using LoomA = CIRInstrumentationInstructionLoomA;
using enum NATIVE_TYPE;

namespace
{

// The dwords of a kernel's record.
constexpr uint32_t g_cKernelStartTimeDword = 1, g_cKernelEndTimeDword = 2, g_cKernelGroupIdDword = 3;

/// In a patched mode the moves that clear the record tell the patcher where each of its registers lies.
CNativeOperand FillValue(bool isPatched, uint32_t recordRegister)
{
    return Imm(isPatched ? static_cast<uint32_t>(PATCH_MARKER::FIRST_REGISTER) + recordRegister : 0u);
}

/// Where the lowest word of the state register says which thread runs.
namespace STATE_FIELD
{
constexpr SWordField THREAD_SLOT = {0, 3};
constexpr SWordField EXECUTION_UNIT = {8, 4};
constexpr SWordField SUBSLICE = {12, 4};
} // namespace STATE_FIELD

/// Sends the threads that are not to be measured to the end of the kernel.
class CThreadSelection
{
public:
    CThreadSelection(const CNativeEmitter& single, const CNativeOperand& work) : m_emit(single), m_work(work) {}

    ErrorCode EmitSkipUnlessSubsliceInRange(uint32_t highest) const
    {
        TARN_TRY(m_emit.Shr(m_work.UW(), g_cStateRegister.UW(), Imm(STATE_FIELD::SUBSLICE.shift, UW)));
        TARN_TRY(m_emit.And(m_work.UW(), m_work.UW(), Imm(STATE_FIELD::SUBSLICE.ValueMask(), UW)));
        return EmitSkipIf(CONDITIONAL_MODIFIER::GREATER, UW, highest);
    }

    ErrorCode EmitSkipUnlessUnitSelected(uint32_t unitMask) const
    {
        TARN_TRY(m_emit.Mov(m_work.UD(1), Imm(unitMask)));
        // The unit's field starts a byte.
        constexpr uint32_t unitByte = STATE_FIELD::EXECUTION_UNIT.shift / 8;
        TARN_TRY(m_emit.And(m_work.UB(0), g_cStateRegister.UB(unitByte), Imm(STATE_FIELD::EXECUTION_UNIT.ValueMask(), UW)));
        TARN_TRY(m_emit.Shr(m_work, m_work.UD(1), m_work.UB(0)));
        TARN_TRY(m_emit.And(m_work, m_work, Imm(1u)));
        return EmitSkipIf(CONDITIONAL_MODIFIER::NOT_EQUAL, UD, 1);
    }

    ErrorCode EmitSkipUnlessThreadInRange(uint32_t highest) const
    {
        TARN_TRY(m_emit.And(m_work.UW(), g_cStateRegister.UW(), Imm(STATE_FIELD::THREAD_SLOT.ValueMask(), UW)));
        return EmitSkipIf(CONDITIONAL_MODIFIER::GREATER, UW, highest);
    }

private:
    ErrorCode EmitSkipIf(CONDITIONAL_MODIFIER condition, NATIVE_TYPE type, uint32_t value) const
    {
        TARN_TRY(m_emit.Condition(condition, g_cSkipFlag).Cmp(Null().UW(), m_work.As(type), Imm(value, type)));
        SNativeWord marker = MakeSkipToEndMarker(m_emit.Kernel());
        return m_emit.Kernel().AppendInstruction(marker);
    }

    CNativeEmitter m_emit;
    CNativeOperand m_work;
};

} // namespace

CNativeOperand LoomA::DestinationOrTop(const CRecordWriter& writer, uint32_t destination, uint32_t depth) const
{
    return m_options.usesTopRegisters ? TopRegister(writer.Kernel(), depth) : writer.RegisterOf(Destination(destination));
}

ErrorCode LoomA::EmitThreadTests(const CRecordWriter& writer, Operand work) const
{
    if (!m_settings.selectsThreads)
        return ErrorCode::Ok();
    // The jump can only test flag 0, whose bits meanwhile wait in the probe's own flag.
    const uint32_t ownFlag = FlagDestination().Register();
    if (ownFlag != g_cSkipFlag)
        TARN_TRY(writer.Single().Mov(FlagRegister(ownFlag), FlagRegister(g_cSkipFlag)));

    const CThreadSelection selection(writer.Single(), work);
    TARN_TRY(selection.EmitSkipUnlessSubsliceInRange(m_settings.highestSubslice));
    TARN_TRY(selection.EmitSkipUnlessUnitSelected(m_settings.executionUnitMask));
    TARN_TRY(selection.EmitSkipUnlessThreadInRange(m_settings.highestThreadSlot));
    return ownFlag != g_cSkipFlag ? writer.Single().Mov(FlagRegister(g_cSkipFlag), FlagRegister(ownFlag)) : ErrorCode::Ok();
}

ErrorCode LoomA::EmitTimestampBegin(const CRecordWriter& writer) const
{
    const CNativeOperand record = DestinationOrTop(writer, 0, 1);

    TARN_TRY(EmitThreadTests(writer, record));
    TARN_TRY(writer.Single().Width(2).Mov(record.UD(g_cShortRecordTimeDword), g_cTimestampRegister));
    TARN_TRY(writer.Single().Mov(record.UB(g_cStartStatusByte), g_cTimestampRegister.UB(g_cTimestampStatusByte)));
    return EmitCounterMessage(writer.Kernel(), record, DestinationOrTop(writer, 1, 2));
}

ErrorCode LoomA::EmitTimestampBeginPair(const CRecordWriter& writer) const
{
    const CNativeOperand second = DestinationOrTop(writer, 0, 1);
    const CNativeOperand header = DestinationOrTop(writer, 1, 2);
    const bool isPatched = m_settings.mode == INSTRUMENTATION_MODE::TWO_REGISTERS_PATCHED;

    TARN_TRY(EmitThreadTests(writer, second));
    TARN_TRY(writer.Whole().Mov(header, FillValue(isPatched, 0)));
    TARN_TRY(writer.Whole().Mov(second, FillValue(isPatched, 1)));
    TARN_TRY(EmitCounterMessage(writer.Kernel(), header, DestinationOrTop(writer, 3, 3)));
    TARN_TRY(writer.Single().Mov(header.UD(g_cLastTimeDword), g_cTimestampRegister));
    return writer.EmitRangeMarker(PATCH_MARKER::RANGE_START);
}

ErrorCode LoomA::EmitTimestampBeginTriple(const CRecordWriter& writer) const
{
    constexpr uint32_t registers = 3, startTimeDword = 2;
    const CNativeOperand header = DestinationOrTop(writer, 0, registers);
    const bool isPatched = m_settings.mode == INSTRUMENTATION_MODE::THREE_REGISTERS_PATCHED;

    TARN_TRY(EmitThreadTests(writer, header));
    for (uint32_t index = 0; index < registers; ++index)
        TARN_TRY(writer.Whole().Mov(DestinationOrTop(writer, index, registers - index), FillValue(isPatched, index)));
    TARN_TRY(EmitCounterMessage(writer.Kernel(), header, DestinationOrTop(writer, 3, 4)));
    TARN_TRY(writer.Single().Mov(header.UD(startTimeDword), g_cTimestampRegister));
    TARN_TRY(writer.Single().Mov(header.UD(g_cLastTimeDword), header.UD(startTimeDword)));
    TARN_TRY(writer.Single().Mov(header.UD(g_cLastAuxTimeDword), g_cTimestampRegister.UD(g_cAuxClockDword)));
    return writer.EmitRangeMarker(PATCH_MARKER::RANGE_START);
}

ErrorCode LoomA::EmitRecordStart(const CRecordWriter& writer) const
{
    const CNativeOperand number = writer.RegisterOf(Destination(0));
    const CNativeOperand record = writer.RegisterOf(Destination(1));

    TARN_TRY(EmitThreadTests(writer, number));
    for (uint32_t axis = 0; axis < std::size(g_cGroupIdDwords); ++axis)
        TARN_TRY(writer.Single().Mov(record.UD(g_cKernelGroupIdDword + axis),
                                     writer.RegisterOf(Source(0)).UD(g_cGroupIdDwords[axis])));
    TARN_TRY(writer.Single().Mov(record.UD(g_cKernelStartTimeDword), g_cTimestampRegister));
    return EmitCounterMessage(writer.Kernel(), number, writer.RegisterOf(Destination(2)));
}

ErrorCode LoomA::EmitRecordWriteOne(const CRecordWriter& writer) const
{
    const CNativeOperand payload = writer.RegisterOf(Destination(0));
    const CNativeOperand record = payload + 2;

    TARN_TRY(writer.EmitShortRecord(record, writer.RegisterOf(Source(0)), payload, record.UW(2)));
    TARN_TRY(writer.EmitShortOffsets(payload, payload + 1));
    TARN_TRY(writer.Whole().Mov(payload + 1, Imm(0u)));
    TARN_TRY(writer.EmitWrite(payload));
    return writer.EmitCountedTail(payload, 1, FlagDestination().Register());
}

ErrorCode LoomA::EmitRecordWriteTwo(const CRecordWriter& writer) const
{
    const CNativeOperand header = writer.RegisterOf(Source(1));
    const CNativeOperand offsets = writer.RegisterOf(Destination(1));
    const CNativeOperand payload = writer.RegisterOf(Destination(0));
    const CNativeEmitter inGroup = writer.Whole().Quarter(ChannelGroup());

    TARN_TRY(writer.EmitRangeMarker(PATCH_MARKER::RANGE_END));
    TARN_TRY(writer.EmitLongOffsets(offsets, header, 2, header, offsets));
    TARN_TRY(writer.EmitNarrowHeader(header, writer.Kernel().GetSimdWidth()));

    TARN_TRY(inGroup.Mov(payload, offsets));
    TARN_TRY(writer.EmitNextOffsets(payload + 1, payload));
    TARN_TRY(inGroup.Mov(payload + 2, Imm(0u)));
    TARN_TRY(inGroup.Mov(payload + 3, Imm(0u)));
    TARN_TRY(inGroup.Mov(payload + 4, header.UD(Source(2).Element())));
    TARN_TRY(writer.Whole().Mov(payload + 5, writer.RegisterOf(Source(0))));
    TARN_TRY(writer.EmitWrite(payload, 2));
    return writer.EmitCountedTail(payload, 2, FlagDestination().Register());
}

ErrorCode LoomA::EmitRecordWriteThree(const CRecordWriter& writer) const
{
    const CNativeOperand header = writer.RegisterOf(Source(0));
    const CNativeOperand offsets = writer.RegisterOf(Destination(1));
    const CNativeOperand payload = writer.RegisterOf(Destination(0));
    const CNativeOperand lastPayload = payload + 6;
    const CNativeEmitter twoRegisters = writer.Whole().Width(16);

    TARN_TRY(writer.EmitRangeMarker(PATCH_MARKER::RANGE_END));
    TARN_TRY(writer.EmitLongOffsets(offsets, header, 3, header, offsets));
    TARN_TRY(writer.EmitWideHeader(header, writer.Kernel().GetSimdWidth()));

    TARN_TRY(writer.Whole().Mov(payload, offsets));
    TARN_TRY(writer.EmitNextOffsets(payload + 1, payload));
    TARN_TRY(twoRegisters.Mov(payload + 2, Imm(0u)));
    TARN_TRY(writer.Whole().Mov(payload + 4, header));
    TARN_TRY(writer.Whole().Mov(payload + 5, writer.RegisterOf(Source(1))));
    TARN_TRY(writer.EmitWrite(payload, 2));

    TARN_TRY(writer.EmitNextOffsets(lastPayload, payload + 1));
    TARN_TRY(twoRegisters.Mov(lastPayload + 1, Imm(0u)));
    TARN_TRY(writer.Whole().Mov(lastPayload + 2, writer.RegisterOf(Source(3))));
    TARN_TRY(writer.EmitWrite(lastPayload));
    return writer.EmitCountedTail(payload, 3, FlagDestination().Register());
}

ErrorCode LoomA::EmitRecordWrite(const CRecordWriter& writer) const
{
    const CNativeOperand offsets = writer.RegisterOf(Source(0));
    const CNativeOperand record = writer.RegisterOf(Source(1));
    const CNativeOperand payload = writer.RegisterOf(Destination(0));

    TARN_TRY(writer.EmitHeaderWord(record, writer.Kernel().GetSimdWidth()));
    TARN_TRY(writer.Single().Mov(record.UD(g_cKernelEndTimeDword), g_cTimestampRegister));
    TARN_TRY(writer.Single().Mov(record.UD(g_cDispatchStateDword), g_cDispatchState));
    TARN_TRY(writer.Single().Mov(record.UD(g_cThreadIdDword), g_cStateRegister));
    TARN_TRY(writer.EmitShortOffsets(offsets, writer.RegisterOf(Source(2))));

    TARN_TRY(writer.Whole().Mov(payload, offsets));
    TARN_TRY(writer.Whole().Mov(payload + 1, Imm(0u)));
    TARN_TRY(writer.Whole().Mov(payload + 2, record));
    TARN_TRY(writer.EmitWrite(payload));
    return writer.EmitCountedTail(payload, 1, FlagDestination().Register());
}

} // namespace TARN
