/*
 * Works on machine code in place, through two routes. The pass runners act on whatever buffer the
 * kernel currently holds and on its program part, which each runner sets itself before its first
 * pass; the buffer helpers take their CChunkBuffer directly and first gather it into one block.
 * Scheduling of a width comes before compaction, and the else fix-up closes both compacting
 * sequences. A failing step returns at once, so code may be left with only the earlier passes
 * applied.
 */
#include "drivers/kernel_finishing.h"

#include "compiler/shader/shader.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/target/target.h"
#include "ir/kinds/instrumentation/record_writer.h"
#include "native/emit/native_emitter.h"
#include "native/kernel/instruction_origin_recorder.h"
#include "native/scheduler/block_scheduler.h"
#include "support/memory.h"
#include "support/status.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace TARN
{
namespace
{

constexpr uint32_t g_cSpilledRegisterBytes = 32;

/// The code of a buffer as one block. A buffer that never held code has none, which is a failure; one that could not be
/// gathered is out of memory.
ErrorCode GetCode(CChunkBuffer& buffer, uint8_t*& code)
{
    code = buffer.GetContiguousData();
    if (code)
        return ErrorCode::Ok();
    // With bytes present but no block, the condition is false and this returns the allocation
    // failure; only an empty buffer reaches the next line.
    TARN_TRY_ALLOC(buffer.Size() == 0);
    return TARN_FAIL("the kernel buffer holds no code");
}

} // namespace

ErrorCode AppendKernelPadding(CChunkBuffer& buffer)
{
    uint8_t* code = nullptr;
    // The pointer goes unused: the call is here for its check, and it must precede the allocation,
    // after which an empty buffer would look like one that holds code.
    TARN_TRY(GetCode(buffer, code));
    // Fresh bytes of the buffer are zero.
    TARN_TRY_ALLOC(buffer.Allocate(g_cKernelPaddingBytes));
    return ErrorCode::Ok();
}

ErrorCode AppendAlignedKernel(CChunkBuffer& destination, CChunkBuffer& source, uint32_t alignment, uint32_t& size)
{
    size = 0;
    const uint32_t codeSize = source.Size();
    uint8_t* code = nullptr;
    TARN_TRY(GetCode(source, code));
    // An alignment of 0 counts as 1 and adds nothing. 100 bytes at an alignment of 64 take 128,
    // the last 28 of them zero.
    const uint32_t alignedSize = RoundUp(codeSize, std::max(alignment, 1u));
    uint8_t* target = destination.Allocate(alignedSize);
    TARN_TRY_ALLOC(target);
    std::memcpy(target, code, codeSize);
    std::memset(target + codeSize, 0, alignedSize - codeSize);
    size = alignedSize;
    return ErrorCode::Ok();
}

ErrorCode PatchPlaceholderJumps(CNativeKernel& kernel, uint32_t offset, CChunkBuffer& buffer)
{
    // An offset of 0 means that no code lies in front of the appended kernel, so there is no jump
    // to patch.
    if (buffer.Size() == 0 || offset == 0)
        return ErrorCode::Ok();
    uint8_t* code = nullptr;
    TARN_TRY(GetCode(buffer, code));
    const SNativeWord marker = MakeSkipToEndMarker(kernel);
    // Markers from `offset` on belong to the appended kernel and stay as they are; the minimum
    // keeps the scan inside a shorter buffer.
    const uint32_t end = std::min(offset, buffer.Size());
    for (uint32_t position = 0; position + sizeof(SNativeWord) <= end; position += sizeof(uint32_t))
    {
        if (std::memcmp(code + position, marker.dwords, sizeof(SNativeWord)) != 0)
            continue;
        const CNativeEmitter emit = CNativeEmitter(kernel).Single().Predicate(g_cSkipFlag);
        // The distance counts from the jump's own start: a marker at byte 64 with `offset` 256
        // becomes an add of 192 to the instruction pointer, taken only under the skip flag.
        const SNativeWord jump =
            emit.Encode(NATIVE_OPCODE::ADD, InstructionPointer(), InstructionPointer(), Imm(offset - position)).Word();
        std::memcpy(code + position, jump.dwords, sizeof(SNativeWord));
    }
    return ErrorCode::Ok();
}

uint32_t ComputeScratchSize(const CTarget& target, uint32_t spill, bool takesKilobyteSteps)
{
    constexpr uint32_t kilobyte = 1024;
    if (spill == 0)
        return 0;
    const uint32_t bytes = spill * g_cSpilledRegisterBytes;
    // 70 spilled registers are 2240 bytes: this branch gives 3072, while doubling from a minimum
    // of 1024 below gives 4096.
    if (takesKilobyteSteps && target.Has(WORKAROUND::SCRATCH_IN_KILOBYTE_STEPS))
        return RoundUp(bytes, kilobyte);
    // A minimum of 0 is no valid configuration; it is taken as one byte, so that the doubling ends.
    uint32_t scratch = std::max(target.GetCapabilities().minScratchBytes, 1u);
    while (scratch < bytes)
        scratch *= 2;
    return scratch;
}

ErrorCode RunWidthFinishingPasses(CNativeKernel& kernel, CShader& shader, const SKernelFinishing& finishing)
{
    kernel.SetProgramPart(PROGRAM_PART::NONE);
    TARN_REQUIRE(kernel.GetBuffer());
    TARN_TRY(kernel.FixupSends());
    kernel.SetProgramPart(finishing.part);
    TARN_TRY(ScheduleKernelBlocks(kernel, shader.GetOptions(), finishing.scheduleRatio));
    if (shader.GetOptions().IsOn(OPTION::MARK_SEND_PAYLOAD_REUSE))
        TARN_TRY(kernel.RunSendPayloadPass());
    // Runs behind the scheduler, which therefore cannot move the nops away again.
    if (kernel.Has(WORKAROUND::NOP_AFTER_SLOW_MATH))
        TARN_TRY(kernel.InsertMathNops());
    if (finishing.isPixel && kernel.Has(WORKAROUND::THREAD_SWITCH_ON_UNREAD_FLAG_WRITE))
        TARN_TRY(kernel.MarkEndOfThreadWriters());
    // The origins are a diagnostic: a failure to commit them does not fail the compile.
    if (CInstructionOriginRecorder* recorder = kernel.GetOriginRecorder())
        (void)recorder->CommitVariant(finishing.widthIndex);
    return ErrorCode::Ok();
}

ErrorCode RunKernelFinishingPasses(CNativeKernel& kernel, CShader& shader, uint32_t widthIndex, bool patchesKernelType)
{
    (void)widthIndex;
    kernel.SetProgramPart(PROGRAM_PART::NONE);
    if (patchesKernelType)
        TARN_TRY(kernel.PatchForKernelType(shader.GetInstrumentationBlock()));
    TARN_TRY(kernel.Compact());
    // Comes last because compaction changes instruction sizes and so shifts the code.
    return kernel.FixupElse();
}

ErrorCode RunStitchedKernelFinishingPasses(CNativeKernel& kernel, CShader& shader)
{
    kernel.SetProgramPart(PROGRAM_PART::NONE);
    // An instrumented kernel is compacted only after its patch.
    if (shader.IsInstrumentationModeThreeOrFive())
    {
        TARN_TRY(kernel.PatchForKernelType(shader.GetInstrumentationBlock()));
        TARN_TRY(kernel.Compact());
    }
    return kernel.FixupElse();
}

ErrorCode ResolveShaderLinkage(CNativeKernel& kernel, CShader& shader)
{
    const SLinkageDeclarations declarations = {shader.GetInterfaceDeclarations(), shader.GetFunctionTableDeclarations(),
                                               shader.GetFunctionBodyDeclarations()};
    return kernel.ResolveLinkage(declarations);
}

ErrorCode EmitHullThreadEndCall(const CNativeEmitter& emit, const CHullShader& shader, const CTarget& target)
{
    if (!target.Has(WORKAROUND::DUMMY_CALL_AT_THREAD_END))
        return ErrorCode::Ok();
    // Each phase has its main program; any further function is a subroutine.
    uint32_t functions = 0;
    uint32_t phases = 0;
    TARN_TRY(shader.ForEachPhase([&](CHullPhase& phase) {
        functions += phase.GetFunctionCount(FUNCTION_LIST::MAIN);
        ++phases;
        return ErrorCode::Ok();
    }));
    // Three phases with five functions in total have two subroutines and get the call; three with
    // three have none.
    if (functions <= phases)
        return ErrorCode::Ok();
    return emit.ThreadEndCall(target.Has(WORKAROUND::THREAD_SWITCH_ON_CALL));
}

void DetachKernelBuffer(CNativeKernel& kernel)
{
    kernel.SetBuffer(nullptr);
    kernel.SetProgramPart(PROGRAM_PART::NONE);
}

} // namespace TARN
