#include "ir/kinds/instrumentation/record_writer.h"

#include "compiler/target/stage_binding_info.h"
#include "ir/lowering/data_port_controls.h"
#include "ir/lowering/raw_moves.h"
#include "ir/operand.h"
#include "native/compaction/probe_patcher.h"
#include "native/kernel/native_kernel.h"
#include "support/status.h"

namespace TARN
{

namespace
{

CNativeOperand FirstDwordForAll(const CNativeOperand& operand)
{
    return operand.Region(8, 8, 0);
}

/// A write of the first component of each channel, at the element offsets in the first of `registers` payload registers.
SMessageDescriptor RecordWriteDescriptor(const CMessageDescriptorEncoder& descriptors, DATA_PORT variant, uint32_t registers,
                                         uint32_t bindingIndex)
{
    constexpr uint32_t firstComponentOnly = 0x1;
    return descriptors.PackDataPortWriteDescriptor({.length = 3 * registers}, variant, DATA_PORT_WRITE::UNTYPED,
                                                   GetUntypedControl(firstComponentOnly, registers == 2 ? 16 : 8), bindingIndex);
}

/// Runs `emit` on a kernel of the same target, bindings and SIMD width whose words go to `code`, so that `kernel` stays as
/// it is.
template <class TEmit>
ErrorCode EmitIntoChunks(const CNativeKernel& kernel, CChunkBuffer& code, const TEmit& emit)
{
    CNativeKernel sequence(kernel.GetTarget(), &kernel.GetBindingInfo());
    TARN_TRY(sequence.Initialize());
    sequence.SetBuffer(&code);
    sequence.SetSimdWidth(kernel.GetSimdWidth());
    return emit(sequence);
}

/// The record lies in the last `registers` registers; the two below them hold the offsets and zeros of each write.
ErrorCode EmitLongTopRecord(const CRecordWriter& writer, uint32_t registers)
{
    // These stages run eight channels.
    constexpr uint32_t simdWidth = 8;
    const CNativeOperand offsets = TopRegister(writer.Kernel(), registers + 2);
    const CNativeOperand zeros = offsets + 1;
    const CNativeOperand header = offsets + 2;

    TARN_TRY(writer.EmitRangeMarker(PATCH_MARKER::RANGE_END));
    TARN_TRY(writer.EmitLongOffsets(offsets, header, registers, offsets, zeros));
    TARN_TRY(registers == 2 ? writer.EmitNarrowHeader(header, simdWidth) : writer.EmitWideHeader(header, simdWidth));
    TARN_TRY(writer.Whole().Mov(zeros, Imm(0u)));
    TARN_TRY(writer.EmitWrite(offsets));
    for (uint32_t next = 1; next < registers; ++next)
    {
        TARN_TRY(writer.EmitNextOffsets(offsets, offsets));
        TARN_TRY(writer.Whole().Mov(header, header + next));
        TARN_TRY(writer.EmitWrite(offsets));
    }
    return writer.EmitCountedTail(offsets, registers, 0);
}

ErrorCode EmitShortTopRecord(const CRecordWriter& writer)
{
    const CNativeOperand offsets = TopRegister(writer.Kernel(), 4);
    const CNativeOperand zeros = offsets + 1;
    const CNativeOperand record = offsets + 2;

    TARN_TRY(writer.EmitShortRecord(record, offsets + 3, offsets, record.UD(2)));
    TARN_TRY(writer.EmitShortOffsets(offsets, zeros));
    TARN_TRY(writer.Whole().Mov(zeros, Imm(0u)));
    TARN_TRY(writer.EmitWrite(offsets));
    return writer.EmitCountedTail(offsets, 1, 0);
}

/// Closes the record in the top registers of `kernel` into `code`, with `emit`.
template <class TEmit>
ErrorCode EmitTopRecord(const CNativeKernel& kernel, CChunkBuffer& code, const SRecordOptions& options, const TEmit& emit)
{
    return EmitIntoChunks(kernel, code, [&](CNativeKernel& sequence) {
        return emit(CRecordWriter(sequence, options, GetRecordPort(kernel.GetRenderCoreFamily())));
    });
}

} // namespace

SNativeWord MakeSkipToEndMarker(CNativeKernel& kernel)
{
    constexpr uint32_t placeholder = 0xAABBCCDD;
    const CNativeEmitter emit = CNativeEmitter(kernel).Single().Predicate(g_cSkipFlag);
    return emit.Encode(NATIVE_OPCODE::ADD, g_cTimestampRegister, InstructionPointer(), Imm(placeholder)).Word();
}

CNativeOperand TopRegister(const CNativeKernel& kernel, uint32_t depth)
{
    return Grf(kernel.GetCapabilities().generalRegisterCount - depth);
}

SRecordPort GetRecordPort(RENDER_CORE_FAMILY family)
{
    return {family == RENDER_CORE_FAMILY::LOOM_A ? SHARED_FUNCTION::MEMORY_PORT : SHARED_FUNCTION::SURFACE_PORT,
            family == RENDER_CORE_FAMILY::LOOM_D ? DATA_PORT::SURFACE : DATA_PORT::NONE};
}

ErrorCode EmitGuardedGatewayAndWrite(uint32_t limit, uint32_t baseRegister, uint32_t flagSelect, uint32_t bindingIndex,
                                     SHARED_FUNCTION messageUnit, DATA_PORT writeVariant, CNativeKernel& kernel,
                                     CChunkBuffer* chunkBuffer)
{
    if (chunkBuffer)
    {
        return EmitIntoChunks(kernel, *chunkBuffer, [&](CNativeKernel& sequence) {
            return EmitGuardedGatewayAndWrite(limit, baseRegister, flagSelect, bindingIndex, messageUnit, writeVariant, sequence);
        });
    }

    // The jump passes over itself and the five words after it.
    constexpr uint32_t skippedWords = 6, gatewayQuery = 3, answerDword = 5;
    const CNativeEmitter single = CNativeEmitter(kernel).Single();
    const CNativeOperand offsets = Grf(baseRegister);
    const CNativeOperand request = offsets + 1;
    const CNativeOperand answer = offsets + 2;
    const SMessageDescriptor gateway =
        single.Descriptors().PackGatewayDescriptor({.length = 1, .responseLength = 1}, 0, true, gatewayQuery);

    TARN_TRY(single.Condition(CONDITIONAL_MODIFIER::GREATER, flagSelect).Cmp(Null(), offsets, Imm(limit)));
    TARN_TRY(single.Predicate(flagSelect).Add(InstructionPointer(), InstructionPointer(), Imm(skippedWords * g_cNativeWordSize)));
    TARN_TRY(single.Mov(request, Imm(0u)));
    TARN_TRY(single.Send(SHARED_FUNCTION::GATEWAY, answer, request, gateway));
    TARN_TRY(single.Mov(answer, answer.UD(answerDword)));
    TARN_TRY(single.Mov(offsets, Imm(0u)));
    return single.Send(messageUnit, Null(), offsets, RecordWriteDescriptor(single.Descriptors(), writeVariant, 1, bindingIndex));
}

ErrorCode EmitGeometryNativeSequenceA(bool countEnable, uint32_t recordTag, bool markerFlag, const CNativeKernel& kernel,
                                      CChunkBuffer& chunkBuffer)
{
    return EmitTopRecord(kernel, chunkBuffer, {recordTag, countEnable, markerFlag},
                         [](const CRecordWriter& writer) { return EmitLongTopRecord(writer, 3); });
}

ErrorCode EmitGeometryNativeSequenceB(bool countEnable, uint32_t recordTag, bool markerFlag, const CNativeKernel& kernel,
                                      CChunkBuffer& chunkBuffer)
{
    return EmitTopRecord(kernel, chunkBuffer, {recordTag, countEnable, markerFlag},
                         [](const CRecordWriter& writer) { return EmitLongTopRecord(writer, 2); });
}

ErrorCode EmitGeometryNativeSequenceC(bool countEnable, uint32_t recordTag, const CNativeKernel& kernel,
                                      CChunkBuffer& chunkBuffer)
{
    return EmitTopRecord(kernel, chunkBuffer, {recordTag, countEnable, false}, EmitShortTopRecord);
}

CNativeOperand CRecordWriter::RegisterOf(const SIROperand& operand) const
{
    return Grf(Kernel().MapRegister(operand.Register()));
}

ErrorCode CRecordWriter::EmitRangeMarker(PATCH_MARKER marker) const
{
    return m_options.marksPatchRange ? m_single.Mov(g_cTimestampRegister, Imm(static_cast<uint32_t>(marker))) : ErrorCode::Ok();
}

ErrorCode CRecordWriter::EmitHeaderWord(Operand header, uint32_t simdWidth) const
{
    constexpr uint32_t tagBits = 0xFFFFFF00, widthBits = 0x78;
    TARN_TRY(m_single.Shr(header, g_cStateRegister.UW(1), Imm(8, NATIVE_TYPE::UW)));
    TARN_TRY(m_single.Or(header, header, Imm(m_options.recordTag & tagBits)));
    return m_single.Or(header, header, Imm((simdWidth & widthBits) << 1));
}

ErrorCode CRecordWriter::EmitNarrowHeader(Operand header, uint32_t simdWidth) const
{
    constexpr uint32_t endTimeWord = 4, threadIdWord = 5;
    TARN_TRY(EmitHeaderWord(header, simdWidth));
    TARN_TRY(m_single.Mov(header.UW(endTimeWord), g_cTimestampRegister.UW()));
    return m_single.Mov(header.UW(threadIdWord), g_cStateRegister.UW());
}

ErrorCode CRecordWriter::EmitWideHeader(Operand header, uint32_t simdWidth) const
{
    constexpr uint32_t threadIdWord = 2, dispatchStateWord = 3, endTimeDword = 3;
    TARN_TRY(EmitHeaderWord(header, simdWidth));
    TARN_TRY(m_single.Mov(header.UW(threadIdWord), g_cStateRegister.UW()));
    TARN_TRY(m_single.Mov(header.UW(dispatchStateWord), g_cStateRegister.UW(2 * g_cDispatchState.Subregister())));
    return m_single.Mov(header.UD(endTimeDword), g_cTimestampRegister);
}

ErrorCode CRecordWriter::EmitShortRecord(Operand record, Operand opened, Operand offsets, Operand widthField) const
{
    constexpr uint32_t tagDword = 3;
    const CNativeEmitter pair = m_single.Width(2);
    TARN_TRY(m_whole.Mov(record, opened));
    TARN_TRY(m_single.Mov(offsets, opened));
    TARN_TRY(pair.Mov(record, record.UD(g_cShortRecordTimeDword)));
    TARN_TRY(pair.Mov(record.UD(g_cShortRecordTimeDword), g_cTimestampRegister));
    TARN_TRY(m_single.Mov(record.UD(tagDword), Imm(m_options.recordTag >> 4)));
    TARN_TRY(m_single.Mov(widthField, Imm(Kernel().GetSimdWidth(), NATIVE_TYPE::UW)));
    TARN_TRY(m_single.Mov(record.UB(g_cEndStatusByte), g_cTimestampRegister.UB(g_cTimestampStatusByte)));
    TARN_TRY(m_single.Mov(record.UD(g_cThreadIdDword), g_cStateRegister));
    return m_single.Mov(record.UD(g_cDispatchStateDword), g_cDispatchState);
}

ErrorCode CRecordWriter::EmitSkipCountRecord(Operand number) const
{
    return m_options.countsRecords ? m_single.Add(number, number, Imm(1u)) : ErrorCode::Ok();
}

ErrorCode CRecordWriter::EmitChannelOffsets(Operand scratch) const
{
    TARN_TRY(m_whole.Mov(scratch, RawImm(0x77665544, NATIVE_TYPE::IMMEDIATE_V)));
    return m_whole.Width(4).Mov(scratch, RawImm(0x33221100, NATIVE_TYPE::IMMEDIATE_V));
}

ErrorCode CRecordWriter::EmitShortOffsets(Operand offsets, Operand scratch) const
{
    TARN_TRY(EmitSkipCountRecord(offsets));
    TARN_TRY(m_whole.Shl(offsets, FirstDwordForAll(offsets), Imm(3u)));
    TARN_TRY(EmitChannelOffsets(scratch));
    return m_whole.Add(offsets, offsets, scratch);
}

ErrorCode CRecordWriter::EmitLongOffsets(Operand offsets, Operand number, uint32_t registers, Operand start,
                                         Operand scratch) const
{
    TARN_TRY(EmitSkipCountRecord(number));
    TARN_TRY(registers == 2 ? m_single.Shl(start, number, Imm(4u))
                            : m_single.Mul(start, number, Imm(registers * g_cDwordsPerRegister)));
    TARN_TRY(EmitChannelOffsets(scratch));
    return m_whole.Add(offsets, FirstDwordForAll(start), scratch);
}

ErrorCode CRecordWriter::EmitNextOffsets(Operand next, Operand offsets) const
{
    return m_whole.Add(next, offsets, Imm(g_cDwordsPerRegister));
}

ErrorCode CRecordWriter::EmitWrite(Operand payload, uint32_t registers) const
{
    return m_whole.Width(8 * registers)
        .Send(m_port.unit, Null(), payload,
              RecordWriteDescriptor(m_single.Descriptors(), m_port.variant, registers,
                                    Kernel().GetBindingInfo().GetInstrumentationBufferIndex()));
}

ErrorCode CRecordWriter::EmitCountedTail(Operand offsets, uint32_t recordRegisters, uint32_t flag) const
{
    // Only the writers of the first records reach the gateway.
    constexpr uint32_t limitPerRegister = 32;
    if (!m_options.countsRecords)
        return ErrorCode::Ok();
    return EmitGuardedGatewayAndWrite(limitPerRegister * recordRegisters, offsets.Number(), flag,
                                      Kernel().GetBindingInfo().GetInstrumentationBufferIndex(), m_port.unit, m_port.variant,
                                      Kernel());
}

ErrorCode EmitKernelRecordSequence(const SInstrumentationBlock& block, const CNativeKernel& kernel, CChunkBuffer& chunkBuffer)
{
    const bool countsRecords = block.countsRecords != 0;
    switch (block.mode)
    {
    case INSTRUMENTATION_MODE::ONE_REGISTER:
        return EmitGeometryNativeSequenceC(countsRecords, block.recordTag, kernel, chunkBuffer);
    case INSTRUMENTATION_MODE::TWO_REGISTERS:
    case INSTRUMENTATION_MODE::TWO_REGISTERS_PATCHED:
        return EmitGeometryNativeSequenceB(countsRecords, block.recordTag, block.IsPatched(), kernel, chunkBuffer);
    case INSTRUMENTATION_MODE::THREE_REGISTERS:
    case INSTRUMENTATION_MODE::THREE_REGISTERS_PATCHED:
        return EmitGeometryNativeSequenceA(countsRecords, block.recordTag, block.IsPatched(), kernel, chunkBuffer);
    default: return ErrorCode::Ok();
    }
}

} // namespace TARN
