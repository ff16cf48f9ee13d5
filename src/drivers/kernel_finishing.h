// What every driver does with the machine code after lowering: the finishing passes in their fixed order, the padding
// behind a kernel, the copy of a kernel into the driver's buffer at the kernel alignment, the patching of the jumps that
// lead into an appended kernel, and the scratch size.
#pragma once

#include "compiler/shader/shader.h"
#include "ir/kinds/instrumentation/record_writer.h"
#include "native/kernel/instruction_origin_recorder.h"
#include "native/kernel/native_kernel.h"
#include "support/containers/chunk_buffer.h"

#include <tarn/error_code.h>

namespace TARN
{

class CHullShader;
class CNativeEmitter;
class CShader;
class CTarget;

/// The zero bytes behind every finished kernel.
inline constexpr uint32_t g_cKernelPaddingBytes = 512;

/// Appends the padding behind the code. Fails for a buffer that never held code; on running out of memory the buffer is
/// unchanged.
ErrorCode AppendKernelPadding(CChunkBuffer& buffer);

/// Appends the code of `source` to `destination`, followed by zero bytes up to the next multiple of `alignment`; `size`
/// takes the bytes appended.
ErrorCode AppendAlignedKernel(CChunkBuffer& destination, CChunkBuffer& source, uint32_t alignment, uint32_t& size);

/// Turns every placeholder jump in the first `offset` bytes of `buffer` into a jump to `offset`, where the appended kernel
/// starts. The scan steps by dwords, so that a placeholder is found in compacted code too.
ErrorCode PatchPlaceholderJumps(CNativeKernel& kernel, uint32_t offset, CChunkBuffer& buffer);

/// Scratch bytes for each thread for `spill` spilled registers. Only pixel and compute kernels take the workaround that
/// counts scratch in kilobytes.
uint32_t ComputeScratchSize(const CTarget& target, uint32_t spill, bool takesKilobyteSteps);

/// How one width or attempt is finished.
struct SKernelFinishing
{
    PROGRAM_PART part = PROGRAM_PART::NONE;
    /// 0, 1 or 2 for SIMD8, SIMD16 and SIMD32.
    uint32_t widthIndex = 0;
    /// The pixel stage runs one pass more.
    bool isPixel = false;
    /// Where the scheduler's ratio goes, if anyone wants it.
    uint32_t* scheduleRatio = nullptr;
};

/// The passes that run on each width as soon as it is compiled: the send fix-ups, block scheduling, the binding and
/// per-instruction fix-ups and the commit of the instruction origins. The kernel's buffer is the width's code.
ErrorCode RunWidthFinishingPasses(CNativeKernel& kernel, CShader& shader, const SKernelFinishing& finishing);

/// The passes that run on a kept width after all widths are compiled: the instrumentation patch (when `patchesKernelType`),
/// compaction and the else fix-up.
ErrorCode RunKernelFinishingPasses(CNativeKernel& kernel, CShader& shader, uint32_t widthIndex, bool patchesKernelType);

/// The passes that run once on a kernel stitched from phases that were compacted one by one: the instrumentation patch and
/// the compaction that it calls for, then the else fix-up. The kernel's buffer is the stitched code.
ErrorCode RunStitchedKernelFinishingPasses(CNativeKernel& kernel, CShader& shader);

/// The distances of the dynamic linkage, once the final code of every width is known.
ErrorCode ResolveShaderLinkage(CNativeKernel& kernel, CShader& shader);

/// Where the machine asks for it, a hull kernel whose phases call subroutines makes, before its end of thread, a call
/// that goes nowhere.
ErrorCode EmitHullThreadEndCall(const CNativeEmitter& emit, const CHullShader& shader, const CTarget& target);

/// Ends the assembly of a hull kernel in `buffer`, of either path: after an assembly that succeeded, the record sequence of
/// an instrumented kernel and the thread end that `emitThreadEnd` appends; then the instruction origins are matched to the
/// final code, and the code of the phases is let go. The record sequence and the origins are diagnostics, which fail nothing.
template <class EmitThreadEnd, class... PhaseCode>
ErrorCode FinishHullAssembly(ErrorCode assembly, const CShader& shader, CNativeKernel& kernel, CChunkBuffer& buffer,
                             EmitThreadEnd emitThreadEnd, PhaseCode&... phaseCode)
{
    if (assembly.Succeeded())
    {
        (void)EmitKernelRecordSequence(shader.GetInstrumentationBlock(), kernel, buffer);
        assembly = emitThreadEnd();
    }
    if (CInstructionOriginRecorder* recorder = kernel.GetOriginRecorder())
        (void)recorder->RematchFinalCode(buffer);
    (phaseCode.Reset(), ...);
    return assembly;
}

/// Leaves the kernel without a buffer and without a variant, whatever happened before.
void DetachKernelBuffer(CNativeKernel& kernel);

} // namespace TARN
