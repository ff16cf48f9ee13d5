// The code that completes a measurement record and writes it to the record buffer, shared by the instrumentation instruction and
// by the geometry drivers, which close their records by themselves. All of it runs unmasked.
#pragma once

#include "compiler/target/instrumentation_block.h"
#include "native/emit/native_emitter.h"

#include <tarn/platform.h>

namespace TARN
{

class CChunkBuffer;
enum class PATCH_MARKER : uint32_t;
struct SIROperand;

inline constexpr CNativeOperand g_cTimestampRegister = Arf(ARCHITECTURE_REGISTER::TIMESTAMP);
inline constexpr CNativeOperand g_cStateRegister = Arf(ARCHITECTURE_REGISTER::STATE);

/// A record of one register keeps its start time here until it is closed, and then its end time.
inline constexpr uint32_t g_cShortRecordTimeDword = 4;
/// The dword of the timestamp register with the auxiliary clock.
inline constexpr uint32_t g_cAuxClockDword = 3;
/// The byte of the timestamp register that a record of one register keeps from both ends of the measurement.
inline constexpr uint32_t g_cTimestampStatusByte = 8;
inline constexpr uint32_t g_cStartStatusByte = 10, g_cEndStatusByte = 11;
/// A record of one register ends with the two dwords of the state register that identify the thread.
inline constexpr uint32_t g_cThreadIdDword = 7, g_cDispatchStateDword = 6;
inline constexpr CNativeOperand g_cDispatchState = g_cStateRegister.UD(2);

inline constexpr uint32_t g_cSkipFlag = 0;
/// A jump, on g_cSkipFlag, to the code that follows the kernel. It is a placeholder, which the driver finds by comparing words.
SNativeWord MakeSkipToEndMarker(CNativeKernel& kernel);

/// The register `depth` below the end of the register file; 1 is the last.
CNativeOperand TopRegister(const CNativeKernel& kernel, uint32_t depth);

/// How a generation addresses the record buffer.
struct SRecordPort
{
    SHARED_FUNCTION unit;
    DATA_PORT variant; ///< The port that descriptors are packed for.
};

/// The port that the instrumentation instruction's class for `family` uses, for code that has no instruction at hand.
SRecordPort GetRecordPort(RENDER_CORE_FAMILY family);

/// What decides the form of a record's code besides its layout.
struct SRecordOptions
{
    uint32_t recordTag = 0;
    /// The records are counted, which keeps the first place of the buffer for what the gateway answers.
    bool countsRecords = false;
    /// The probes are patched into the finished kernel, between the markers of a patch range.
    bool marksPatchRange = false;
};

class CRecordWriter
{
public:
    using Operand = const CNativeOperand&;

    CRecordWriter(CNativeKernel& kernel, const SRecordOptions& options, SRecordPort port)
        : m_options(options), m_port(port), m_single(CNativeEmitter(kernel).Single()), m_whole(m_single.Width(8))
    {
    }

    /// One channel, and a whole register.
    const CNativeEmitter& Single() const { return m_single; }
    const CNativeEmitter& Whole() const { return m_whole; }
    CNativeKernel& Kernel() const { return m_single.Kernel(); }
    /// The native register in which the operand starts.
    CNativeOperand RegisterOf(const SIROperand& operand) const;

    /// Bounds the range that probes are patched into; nothing in the other modes.
    ErrorCode EmitRangeMarker(PATCH_MARKER marker) const;

    // ---- Completing a record

    /// Dword 0 of a header register: the thread's identity, the record tag and the SIMD width.
    ErrorCode EmitHeaderWord(Operand header, uint32_t simdWidth) const;
    /// The header word, the end time and more of the thread's identity, in a record of two or of three registers.
    ErrorCode EmitNarrowHeader(Operand header, uint32_t simdWidth) const;
    ErrorCode EmitWideHeader(Operand header, uint32_t simdWidth) const;
    /// Builds in `record` the finished form of a record of one register, and copies its number to `offsets`. The SIMD width
    /// goes to the element of `record` that `widthField` names.
    ErrorCode EmitShortRecord(Operand record, Operand opened, Operand offsets, Operand widthField) const;

    // ---- Placing it

    /// While records are counted, the first place in the buffer is not a record's.
    ErrorCode EmitSkipCountRecord(Operand number) const;
    /// Turns the record number in dword 0 of `offsets` into the element offsets of a record of one register.
    ErrorCode EmitShortOffsets(Operand offsets, Operand scratch) const;
    /// The element offsets of the first register of a record of two or three. `start` receives the record's first one, and
    /// `offsets` may be `start` or `scratch`.
    ErrorCode EmitLongOffsets(Operand offsets, Operand number, uint32_t registers, Operand start, Operand scratch) const;
    /// The offsets for the record's next register.
    ErrorCode EmitNextOffsets(Operand next, Operand offsets) const;

    // ---- Writing it

    /// The payload is `registers` registers each of offsets, zeros and data; 1 or 2.
    ErrorCode EmitWrite(Operand payload, uint32_t registers = 1) const;
    /// While records are counted, ends the write of a record of `recordRegisters` registers with EmitGuardedGatewayAndWrite.
    ErrorCode EmitCountedTail(Operand offsets, uint32_t recordRegisters, uint32_t flag) const;

private:
    ErrorCode EmitChannelOffsets(Operand scratch) const;

    SRecordOptions m_options;
    SRecordPort m_port;
    CNativeEmitter m_single;
    CNativeEmitter m_whole;
};

/// The seven words that end the write of a counted record. Unless element 0 of `baseRegister`, the first offset of the record
/// just written, lies above `limit`, they ask the message gateway for one register and write an element of its answer to the
/// start of the record buffer. They overwrite `baseRegister` and the two registers after it, and compare into `flagSelect`
/// (twice the flag register plus the subregister). The words go to `chunkBuffer` if there is one, and then `kernel` is left
/// as it is; otherwise they are appended to `kernel`.
ErrorCode EmitGuardedGatewayAndWrite(uint32_t limit, uint32_t baseRegister, uint32_t flagSelect, uint32_t bindingIndex,
                                     SHARED_FUNCTION messageUnit, DATA_PORT writeVariant, CNativeKernel& kernel,
                                     CChunkBuffer* chunkBuffer = nullptr);

// The sequences with which the geometry drivers close and write the record that a kernel has left in its last registers,
// after its code. Their words go to `chunkBuffer`; the kernel itself is not changed. `markerFlag` ends the patch range first.

/// A record of three registers, with 32-bit slots.
ErrorCode EmitGeometryNativeSequenceA(bool countEnable, uint32_t recordTag, bool markerFlag, const CNativeKernel& kernel,
                                      CChunkBuffer& chunkBuffer);
/// A record of two registers, with 16-bit slots.
ErrorCode EmitGeometryNativeSequenceB(bool countEnable, uint32_t recordTag, bool markerFlag, const CNativeKernel& kernel,
                                      CChunkBuffer& chunkBuffer);
/// A record of one register.
ErrorCode EmitGeometryNativeSequenceC(bool countEnable, uint32_t recordTag, const CNativeKernel& kernel,
                                      CChunkBuffer& chunkBuffer);
/// The sequence of the record that `block` asks for; nothing when the kernel keeps none.
ErrorCode EmitKernelRecordSequence(const SInstrumentationBlock& block, const CNativeKernel& kernel, CChunkBuffer& chunkBuffer);

} // namespace TARN
