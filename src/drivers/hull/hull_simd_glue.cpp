// The native instructions that join the phases of a hull kernel: the thread's instance, guards and dispatch jumps on it,
// the barrier of a patch's threads, the frame of the patch section, the record of an instrumented kernel and the end of
// the thread. They are encoded here, without IR, into the buffer that the kernel is pointed at.
#include "compiler/shader/stages/hull_shader.h"
#include "drivers/hull/hull_simd_driver.h"
#include "drivers/kernel_finishing.h"
#include "drivers/thread_header.h"
#include "native/emit/native_emitter.h"
#include "support/status.h"
#include "translate/stages/hull/hull_simd_translator.h"

#include <cstring>

namespace TARN
{
namespace
{

constexpr uint32_t g_cGlueInstructionBytes = 16;
/// The thread's instance within its patch lies in bits 17 to 23 of its header field.
constexpr uint32_t g_cInstanceMask = 0xFE0000;
constexpr uint32_t g_cInstanceShift = 17;
/// The barrier message: the barrier id from the header's bits 13 to 16, moved to bits 24 to 27, then the count of threads
/// (bits 9 to 14, with bit 15 set) and the first register after the payload (bits 16 to 23).
constexpr uint32_t g_cBarrierIdShift = 11;
constexpr uint32_t g_cBarrierIdMask = 0x0F000000;
constexpr uint32_t g_cBarrierCountMask = 0x3F;
constexpr uint32_t g_cBarrierCountEnable = 0x40;
constexpr uint32_t g_cBarrierCountShift = 9;
constexpr uint32_t g_cBarrierRegisterShift = 16;
constexpr uint32_t g_cBarrierNotify = 1;
constexpr uint32_t g_cBarrierFunction = 4;
/// The patch-section mask enables channel 0, which holds the patch's values.
constexpr uint32_t g_cPatchSectionMask = 1;
/// The end of the thread sends the header from r118 and the patch's header word from r119.
constexpr uint32_t g_cThreadEndHeaderRegister = 118;
constexpr uint32_t g_cThreadEndDataRegister = 119;
/// The header words that the end of a thread of one patch writes: words 1 to 7, and word 0 too where the factor checks
/// flag it.
constexpr uint32_t g_cHeaderChannelMask = 0xFE00;
constexpr uint32_t g_cCheckedHeaderChannelMask = 0xFF00;
/// The output write that ends a thread of several for each patch, as a whole descriptor.
constexpr uint32_t g_cThreadEndDescriptor = 0x94088007;

} // namespace

ErrorCode CHullShaderSimdCompileDriver::EmitInstanceIndex(CChunkBuffer& buffer)
{
    CNativeKernel& kernel = *m_nativeKernel;
    CChunkBuffer* previous = kernel.GetBuffer();
    kernel.SetBuffer(&buffer);
    const CNativeEmitter emit = CNativeEmitter(kernel).NoMask();
    const CNativeOperand index = Grf(m_payloadSize).UD();
    ErrorCode status = emit.And(index, ThreadHeaderField(THREAD_HEADER_DWORD::PATCH_INSTANCE).Scalar(), Imm(g_cInstanceMask));
    if (status.Succeeded())
        status = emit.Shr(index, index, Imm(g_cInstanceShift));
    kernel.SetBuffer(previous);
    m_patchCodeSize += 2 * g_cGlueInstructionBytes;
    return status;
}

ErrorCode CHullShaderSimdCompileDriver::EmitInstanceBranch(CONDITIONAL_MODIFIER condition, uint32_t bound, uint32_t distance,
                                                           CChunkBuffer& buffer)
{
    CNativeKernel& kernel = *m_nativeKernel;
    kernel.SetBuffer(&buffer);
    const CNativeEmitter emit = CNativeEmitter(kernel).NoMask();
    ErrorCode status = emit.Condition(condition, 0)
                           .ThreadSwitch(m_target.Has(WORKAROUND::THREAD_SWITCH_ON_COMPARE))
                           .Cmp(Null().UD(), Grf(m_payloadSize).UD(), Imm(bound));
    if (status.Succeeded())
        status = emit.Single().Predicate(0).Add(InstructionPointer(), InstructionPointer(), Imm(distance));
    kernel.SetBuffer(nullptr);
    return status;
}

ErrorCode CHullShaderSimdCompileDriver::EmitInstanceGuard(uint32_t count, uint32_t blockSize)
{
    TARN_TRY(EmitInstanceIndex(m_kernelBuffer));
    const ErrorCode status =
        EmitInstanceBranch(CONDITIONAL_MODIFIER::GREATER_EQUAL, count, blockSize + g_cGlueInstructionBytes, m_kernelBuffer);
    m_patchCodeSize += 2 * g_cGlueInstructionBytes;
    return status;
}

ErrorCode CHullShaderSimdCompileDriver::EmitInstanceDispatch(uint32_t phases, uint32_t phase, uint32_t threshold, uint32_t offset,
                                                             CChunkBuffer& buffer)
{
    // From the jump past the remaining pairs and the code of the phases before this one.
    const uint32_t distance = offset - g_cGlueInstructionBytes + (phases - phase) * 2 * g_cGlueInstructionBytes;
    return EmitInstanceBranch(CONDITIONAL_MODIFIER::LESS, threshold, distance, buffer);
}

ErrorCode CHullShaderSimdCompileDriver::EmitJump(uint32_t distance, CChunkBuffer& buffer)
{
    CNativeKernel& kernel = *m_nativeKernel;
    kernel.SetBuffer(&buffer);
    const ErrorCode status = CNativeEmitter(kernel).Single().Add(InstructionPointer(), InstructionPointer(), Imm(distance));
    kernel.SetBuffer(nullptr);
    return status;
}

ErrorCode CHullShaderSimdCompileDriver::EmitInstanceBarrier(uint32_t threads)
{
    CNativeKernel& kernel = *m_nativeKernel;
    kernel.SetBuffer(&m_kernelBuffer);
    const CNativeEmitter emit = CNativeEmitter(kernel).NoMask();
    const CNativeOperand header = Grf(m_payloadSize).UD();
    const uint32_t control = ((m_payloadSize + 1) & 0xFF) << g_cBarrierRegisterShift |
                             ((threads & g_cBarrierCountMask) | g_cBarrierCountEnable) << g_cBarrierCountShift;
    const SMessageDescriptor descriptor =
        emit.Descriptors().PackGatewayDescriptor({.length = 1}, g_cBarrierNotify, false, g_cBarrierFunction);
    ErrorCode status = emit.Shl(header, ThreadHeaderField(THREAD_HEADER_DWORD::BARRIER_ID).Scalar(), Imm(g_cBarrierIdShift));
    if (status.Succeeded())
        status = emit.And(header, header, Imm(g_cBarrierIdMask));
    if (status.Succeeded())
        status = emit.Or(header, header, Imm(control));
    if (status.Succeeded())
        status = emit.Send(SHARED_FUNCTION::GATEWAY, Null().UD(), header, Imm(descriptor.bits));
    if (status.Succeeded())
        status = emit.Single().Wait(Arf(ARCHITECTURE_REGISTER::NOTIFICATION), Arf(ARCHITECTURE_REGISTER::NOTIFICATION));
    kernel.SetBuffer(nullptr);
    m_patchCodeSize += 5 * g_cGlueInstructionBytes;
    return status;
}

ErrorCode CHullShaderSimdCompileDriver::EmitPatchSectionMask()
{
    CNativeKernel& kernel = *m_nativeKernel;
    kernel.SetBuffer(&m_kernelBuffer);
    const ErrorCode status = CNativeEmitter(kernel).Single().Mov(FlagRegisterDword(), Imm(g_cPatchSectionMask));
    kernel.SetBuffer(nullptr);
    return status;
}

ErrorCode CHullShaderSimdCompileDriver::EncodePatchSectionIf(uint32_t distance, SNativeWord& word)
{
    // The if is encoded apart and written into the place kept for it in front of the fork section.
    CChunkBuffer encoded;
    CNativeKernel& kernel = *m_nativeKernel;
    kernel.SetBuffer(&encoded);
    const ErrorCode status =
        CNativeEmitter(kernel).Predicate(0).Branch(NATIVE_OPCODE::IF, SBranchTargets::Distances(distance, distance));
    kernel.SetBuffer(nullptr);
    TARN_TRY(status);
    const uint8_t* code = encoded.GetContiguousData();
    TARN_TRY_ALLOC(code && encoded.Size() == sizeof(word));
    std::memcpy(&word, code, sizeof(word));
    return ErrorCode::Ok();
}

ErrorCode CHullShaderSimdCompileDriver::EmitPatchSectionEndIf()
{
    CNativeKernel& kernel = *m_nativeKernel;
    kernel.SetBuffer(&m_kernelBuffer);
    const ErrorCode status =
        CNativeEmitter(kernel).Branch(NATIVE_OPCODE::END_IF, SBranchTargets::Distances(g_cGlueInstructionBytes));
    kernel.SetBuffer(nullptr);
    return status;
}

ErrorCode CHullShaderSimdCompileDriver::EmitThreadEnd()
{
    CNativeKernel& kernel = *m_nativeKernel;
    kernel.SetBuffer(&m_kernelBuffer);
    const CNativeEmitter emit = CNativeEmitter(kernel).NoMask();
    const bool writesHeader = m_singleInstance && m_shader->GetClient() != CLIENT::OPENGL;
    const CNativeOperand header = Grf(g_cThreadEndHeaderRegister).UD();
    const CNativeOperand data = Grf(g_cThreadEndDataRegister).UD();
    ErrorCode status = emit.Mov(header, ThreadHeader().UD());
    // One thread a patch sends the patch header that its patch-constant phases left in the recorded register.
    if (status.Succeeded() && writesHeader)
    {
        // The factor checks leave their flag in header word 0, which must then leave the thread with the factors.
        const SHullShaderData& hull = Shader().GetHullData();
        const bool isChecked = ChecksTessFactors(m_target.GetWorkarounds(), hull.domain, hull.partitioning);
        status = emit.Single().Mov(OutputHeaderField(g_cThreadEndHeaderRegister, OUTPUT_HEADER_DWORD::WRITE_MASK), Imm(0u));
        if (status.Succeeded())
            status = emit.Single().Mov(OutputHeaderField(g_cThreadEndHeaderRegister, OUTPUT_HEADER_DWORD::CHANNEL_MASK),
                                       Imm(isChecked ? g_cCheckedHeaderChannelMask : g_cHeaderChannelMask));
        if (status.Succeeded())
            status = emit.Mov(data, Grf(kernel.GetThreadEndRegister()).UD());
    }
    else if (status.Succeeded())
        status = emit.Mov(data, Imm(0u));
    if (status.Succeeded())
        status = EmitHullThreadEndCall(emit, Shader(), m_target);
    if (!status.Succeeded())
    {
        kernel.SetBuffer(nullptr);
        return status;
    }
    const uint32_t descriptor = writesHeader ? emit.Descriptors()
                                                   .PackUrbWriteDescriptor({.length = 2, .header = true, .endOfThread = true},
                                                                           URB_ACCESS::WHOLE_REGISTERS, {})
                                                   .bits
                                             : g_cThreadEndDescriptor;
    status = emit.Send(SHARED_FUNCTION::URB, Null().UD(), header, Imm(descriptor));
    kernel.SetBuffer(nullptr);
    return status;
}

} // namespace TARN
