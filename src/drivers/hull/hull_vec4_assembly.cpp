// The hull kernel of the vec4 path, put together from the code of its phases with glue that the driver encodes itself.
//
// A thread's instance index (0 to the instance count - 1) comes from channel z of the thread header r0. The glue's
// temporaries are the registers from the largest phase payload on (rP to rP + 3), which no phase uses before its payload
// is read; the thread's end uses r118 and r119, which the phases' register budget keeps free.
#include "compiler/shader/stages/hull/hull_factor_checks.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/target/workarounds.h"
#include "drivers/hull/hull_vec4_driver.h"
#include "drivers/kernel_finishing.h"
#include "drivers/thread_header.h"
#include "native/compaction/branch_format.h"
#include "native/emit/native_emitter.h"
#include "support/status.h"

#include <algorithm>

namespace TARN
{
namespace
{

constexpr uint32_t g_cWordBytes = 16;

/// The mask and the shift that take the instance out of channel z of the thread header.
struct SInstanceField
{
    uint32_t mask;
    uint32_t shift;
};

SInstanceField GetInstanceField(RENDER_CORE_FAMILY family)
{
    switch (family)
    {
    case RENDER_CORE_FAMILY::LOOM_A: return {0x7F0000, 16};
    case RENDER_CORE_FAMILY::LOOM_B:
    case RENDER_CORE_FAMILY::LOOM_C:
    case RENDER_CORE_FAMILY::LOOM_D:
    case RENDER_CORE_FAMILY::NEWEST: return {0xFE0000, 17};
    default: return {0, 0};
    }
}

/// Appends the whole of `source`; nothing for an empty buffer.
ErrorCode CopyCode(CChunkBuffer& destination, CChunkBuffer& source)
{
    if (source.Size() == 0)
        return ErrorCode::Ok();
    uint32_t size = 0;
    return AppendAlignedKernel(destination, source, 1, size);
}

// The gateway message that a barrier sends: one register, no response, no header.
constexpr uint32_t g_cBarrierDescriptor = 0x02008004;
// The thread's end through the URB: one register with a header, or two when the patch header goes with it.
constexpr uint32_t g_cThreadEndDescriptor = 0x82080000;
constexpr uint32_t g_cThreadEndWithHeaderDescriptor = 0x84080000;
// The messages of the last thread to reach a patch with its inputs' handles.
constexpr uint32_t g_cCounterIncrement = 0x02180005;
constexpr uint32_t g_cCounterWrite = 0x02080004;
constexpr uint32_t g_cHandlePairMessage = 0x0219C003;
constexpr uint32_t g_cHandleMessage = 0x02198003;

// Where those messages keep their words.
/// The dword of the counter's address word that carries the patch's offset field.
constexpr uint32_t g_cCounterOffsetWord = 1;
/// The counter that comes back, and the copy of it for the thread's second half.
constexpr uint32_t g_cResponseCountWord = 0;
constexpr uint32_t g_cResponseSecondHalfWord = 4;
/// The counter's increment counts each half of the message, and so each half of every thread that sends it.
constexpr uint32_t g_cCountsPerThread = 2;
/// The handles that a handle message hands on, and the thread's word of the payload header that goes with them.
constexpr uint32_t g_cMessageFirstHandleWord = 0;
constexpr uint32_t g_cMessageSecondHandleWord = 1;
constexpr uint32_t g_cMessageThreadWord = 5;

} // namespace

template <class Emit>
ErrorCode CHullShaderVec4CompileDriver::AppendGlue(CChunkBuffer& buffer, Emit emit)
{
    CVec4NativeKernel& kernel = *m_nativeKernel;
    CChunkBuffer* previous = kernel.GetBuffer();
    kernel.SetBuffer(&buffer);
    const ErrorCode status = emit(CNativeEmitter(kernel));
    kernel.SetBuffer(previous);
    return status;
}

ErrorCode CHullShaderVec4CompileDriver::EmitInstanceIndex(CChunkBuffer& buffer)
{
    const SInstanceField field = GetInstanceField(m_target.GetRenderCoreFamily());
    const uint32_t index = m_payloadSize;
    return AppendGlue(buffer, [&](const CNativeEmitter& emit) -> ErrorCode {
        const CNativeEmitter vector = emit.Align16().NoMask().Width(8);
        TARN_TRY(vector.And(Grf(index).UD().Mask("x"), ThreadHeaderPatchInstanceBroadcast(NATIVE_TYPE::UD).Region(0, 4, 1),
                            Imm(field.mask)));
        return vector.Shr(Grf(index).UD().Mask("x"), Grf(index).UD().Swizzle("xxxx"), Imm(field.shift));
    });
}

ErrorCode CHullShaderVec4CompileDriver::EmitInstanceBranch(uint32_t width, CONDITIONAL_MODIFIER condition, uint32_t bound,
                                                           uint32_t distance, CChunkBuffer& buffer)
{
    const uint32_t index = m_payloadSize;
    const bool switches = m_target.Has(WORKAROUND::THREAD_SWITCH_ON_COMPARE);
    return AppendGlue(buffer, [&](const CNativeEmitter& emit) -> ErrorCode {
        TARN_TRY(emit.Align16()
                     .NoMask()
                     .Width(width)
                     .Condition(condition, 0)
                     .ThreadSwitch(switches)
                     .Cmp(Null().UD().Mask("x"), Grf(index).UD().Swizzle("xxxx"), Imm(bound)));
        return emit.Single().Predicate(0).Add(InstructionPointer().UD().Stride(0), InstructionPointer().UD(), Imm(distance));
    });
}

ErrorCode CHullShaderVec4CompileDriver::EmitInstanceGuard(uint32_t count, uint32_t size, CChunkBuffer& buffer)
{
    TARN_TRY(EmitInstanceIndex(buffer));
    // Threads whose instance has nothing to do here jump over the code.
    return EmitInstanceBranch(8, CONDITIONAL_MODIFIER::GREATER_EQUAL, count, size + g_cWordBytes, buffer);
}

ErrorCode CHullShaderVec4CompileDriver::EmitInstanceDispatch(uint32_t phaseCount, uint32_t phase, uint32_t instanceTotal,
                                                             uint32_t offset, CChunkBuffer& buffer)
{
    // The entries that follow take two words each; the jump lands on the phase's body.
    const uint32_t distance = offset + (phaseCount - phase) * 2 * g_cWordBytes - g_cWordBytes;
    return EmitInstanceBranch(4, CONDITIONAL_MODIFIER::LESS, instanceTotal, distance, buffer);
}

ErrorCode CHullShaderVec4CompileDriver::EmitJump(uint32_t distance, CChunkBuffer& buffer)
{
    return AppendGlue(buffer, [&](const CNativeEmitter& emit) {
        return emit.Single().Add(InstructionPointer().UD().Stride(0), InstructionPointer().UD(), Imm(distance));
    });
}

ErrorCode CHullShaderVec4CompileDriver::EmitInstanceBarrier(uint32_t instanceCount, CChunkBuffer& buffer)
{
    const uint32_t work = m_payloadSize;
    const uint32_t shift = m_target.GetRenderCoreFamily() == RENDER_CORE_FAMILY::LOOM_A ? 12 : 11;
    const uint32_t fields = ((work + 1) & 0xFF) << 16 | (((instanceCount & 0x3F) | 0x40) << 9);
    return AppendGlue(buffer, [&](const CNativeEmitter& emit) -> ErrorCode {
        const CNativeEmitter vector = emit.Align16().NoMask().Width(4);
        const CNativeOperand barrier = Grf(work).UD().Mask("z");
        TARN_TRY(vector.Shl(barrier, ThreadHeader().UD(), Imm(shift)));
        TARN_TRY(vector.And(barrier, Grf(work).UD(), Imm(0x0F000000u)));
        TARN_TRY(vector.Or(barrier, Grf(work).UD(), Imm(fields)));
        TARN_TRY(emit.NoMask().Width(8).Send(SHARED_FUNCTION::GATEWAY, Null().UD(), Grf(work).UD(), Imm(g_cBarrierDescriptor)));
        return emit.Single().Wait(Arf(ARCHITECTURE_REGISTER::NOTIFICATION).UD(), Arf(ARCHITECTURE_REGISTER::NOTIFICATION).UD());
    });
}

ErrorCode CHullShaderVec4CompileDriver::EmitPatchSectionMask(CChunkBuffer& buffer)
{
    // With the if that follows, only the first four channels, the first half of the thread, run the patch section.
    return AppendGlue(buffer, [&](const CNativeEmitter& emit) { return emit.Single().Mov(FlagRegister(0).UD(), Imm(0xFu)); });
}

// ---- Merging the fork and join phases

ErrorCode CHullShaderVec4CompileDriver::MergeForkPhaseCode()
{
    return MergePhaseCode(m_forkPhaseCode, true, *m_forkCode);
}

ErrorCode CHullShaderVec4CompileDriver::MergeJoinPhaseCode()
{
    return MergePhaseCode(m_joinPhaseCode, false, *m_joinCode);
}

ErrorCode CHullShaderVec4CompileDriver::MergePhaseCode(CPhaseBuffers& bodies, bool isFork, CChunkBuffer& merged)
{
    const SHullPhaseGroup& group = isFork ? Hull().GetHullData().forks : Hull().GetHullData().joins;
    const uint32_t count = bodies.Size();
    const bool dispatches = count > 1 && m_instanceCount > 1;
    ErrorCode status = ErrorCode::Ok();
    // The table of end jumps takes as many entries as there are phases.
    CArray<uint32_t> sizes;
    if (!sizes.Assign(count, 0))
        status = ErrorCode::OutOfMemory();
    for (uint32_t index = 0; status.Succeeded() && index < count; ++index)
        sizes[index] = bodies[index] ? bodies[index]->Size() : 0;

    if (status.Succeeded() && dispatches)
    {
        status = EmitInstanceIndex(merged);
        uint32_t total = 0;
        uint32_t offset = 0;
        for (uint32_t index = 0; status.Succeeded() && index < count; ++index)
        {
            const CHullPatchConstantPhase* phase = group.phases.GetAt(index).Get();
            total += phase ? phase->GetPhaseData().instanceCount : 0;
            status = EmitInstanceDispatch(count, index, total, offset, merged);
            offset += g_cWordBytes + sizes[index];
        }
    }
    for (uint32_t index = 0; status.Succeeded() && index < count; ++index)
    {
        CChunkBuffer* body = bodies[index].Get();
        if (!body || (isFork && body->Size() == 0))
        {
            status = TARN_FAIL("a hull phase without code");
            break;
        }
        status = CopyCode(merged, *body);
        if (status.Succeeded() && dispatches && index + 1 < count)
        {
            // The jump over all later bodies and their end jumps.
            uint32_t distance = 0;
            for (uint32_t later = index + 1; later < count; ++later)
                distance += sizes[later] + (later + 1 < count ? g_cWordBytes : 0);
            status = EmitJump(distance + g_cWordBytes, merged);
        }
    }
    bodies.Clear();
    return status;
}

// ---- The whole kernel

ErrorCode CHullShaderVec4CompileDriver::AssembleKernel()
{
    CHullShader& hull = Hull();
    const SHullShaderData& data = hull.GetHullData();
    ErrorCode status = ErrorCode::Ok();
    if (hull.GetControlPointPhase())
    {
        const uint32_t pairs = (m_outputControlPointCount + 1) / 2;
        if (m_instanceCount > 1 && pairs < m_instanceCount)
            status = EmitInstanceGuard(pairs, m_controlPointCode->Size(), m_kernelBuffer);
        if (status.Succeeded())
            status = CopyCode(m_kernelBuffer, *m_controlPointCode);
    }
    if (status.Succeeded() && !IsOpenGL())
    {
        const uint32_t forkSize = data.forks.phases.Size() != 0 ? m_forkCode->Size() : 0;
        const uint32_t joinSize = data.joins.phases.Size() != 0 ? m_joinCode->Size() : 0;
        const bool forksWait = data.forks.readsOutputControlPoints && m_instanceCount > 1;
        if (forksWait)
            status = EmitInstanceBarrier(m_instanceCount, m_kernelBuffer);
        if (status.Succeeded())
            status = EmitPatchSectionMask(m_kernelBuffer);

        // The section goes into a buffer of its own first, so that the if in front of it knows its size.
        // The dispatch sends each instance of a phase to it, so the guards let every instance of the kind through.
        CChunkBuffer section;
        if (status.Succeeded() && forkSize > 0)
        {
            if (m_instanceCount > 1)
                status = EmitInstanceGuard(data.forks.totalInstances, forkSize, section);
            if (status.Succeeded())
                status = CopyCode(section, *m_forkCode);
        }
        // A join phase that checks the factors of the fork phases reads them back once every fork thread wrote them.
        const bool joinsWait = (data.joins.readsOutputControlPoints && m_instanceCount >= 2 && !forksWait) ||
                               (data.joins.readsPatchConstants && data.patchConstantThreadCount >= 2) ||
                               PlanFactorChecks(hull, m_target.GetWorkarounds()).needsBarrier;
        if (status.Succeeded() && joinsWait)
            status = EmitInstanceBarrier(m_instanceCount, section);
        if (status.Succeeded() && joinSize > 0)
        {
            if (m_instanceCount > 1)
                status = EmitInstanceGuard(data.joins.totalInstances, joinSize, section);
            if (status.Succeeded())
                status = CopyCode(section, *m_joinCode);
        }
        m_patchCodeSize = section.Size();
        if (status.Succeeded())
            status = EmitPatchSection(section);
    }
    if (status.Succeeded() && m_largeInputPayload && m_target.GetRenderCoreFamily() < RENDER_CORE_FAMILY::LOOM_C)
        status = EmitInputHandleSequence();
    return FinishHullAssembly(
        status, Hull(), *m_nativeKernel, m_kernelBuffer, [&] { return EmitThreadEnd(); }, m_controlPointCode, m_forkCode,
        m_joinCode);
}

/// The section runs in the channels of the patch-section mask. When its end lies past the reach of the if's signed jump fields,
/// the end-if goes next to the if and long jumps lead into the section and back, as the relaxation of a far conditional does:
///
///         if       close
///         jump     section
/// close:  end_if
///         jump     after
/// section: ...
///         jump     close
/// after:
ErrorCode CHullShaderVec4CompileDriver::EmitPatchSection(CChunkBuffer& section)
{
    const uint32_t unit = m_target.GetRenderCoreFamily() >= RENDER_CORE_FAMILY::LOOM_C ? 1 : 8;
    const uint32_t size = section.Size();
    const bool reaches = CBranchFormat(m_nativeKernel->Layout()).Reaches(0, size + g_cWordBytes);
    const uint32_t close = (reaches ? size + g_cWordBytes : 2 * g_cWordBytes) / unit;
    TARN_TRY(AppendGlue(m_kernelBuffer, [&](const CNativeEmitter& emit) {
        return emit.Width(8).NoMask().Predicate(0).Branch(NATIVE_OPCODE::IF, SBranchTargets::Distances(close, close));
    }));
    if (reaches)
        TARN_TRY(CopyCode(m_kernelBuffer, section));
    else
        TARN_TRY(EmitJump(3 * g_cWordBytes, m_kernelBuffer));
    TARN_TRY(AppendGlue(m_kernelBuffer, [&](const CNativeEmitter& emit) {
        return emit.Width(8).NoMask().Branch(NATIVE_OPCODE::END_IF, SBranchTargets::Distances(g_cWordBytes / unit));
    }));
    if (reaches)
        return ErrorCode::Ok();
    // Past the section and the jump back, which lands on the end-if two words in front of the section.
    TARN_TRY(EmitJump(size + 2 * g_cWordBytes, m_kernelBuffer));
    TARN_TRY(CopyCode(m_kernelBuffer, section));
    return EmitJump(0u - (size + 2 * g_cWordBytes), m_kernelBuffer);
}

ErrorCode CHullShaderVec4CompileDriver::EmitInputHandleSequence()
{
    const uint32_t work = m_payloadSize;
    const uint32_t shifted = work + 1;
    const uint32_t response = work + 2;
    const uint32_t message = work + 3;
    const uint32_t handles = m_inputControlPointCount;
    const bool isShared = m_instanceCount > 1;
    return AppendGlue(m_kernelBuffer, [&](const CNativeEmitter& emit) -> ErrorCode {
        const CNativeEmitter vector = emit.Align16().NoMask();
        const CNativeEmitter single = emit.Single();
        TARN_TRY(vector.Width(8).Mov(Grf(work).UD().Mask("xyzw"), ThreadHeader().UD()));
        if (isShared)
        {
            // Count the threads that reached the patch; the offset field comes from bits 24 to 31 of r0.2.
            TARN_TRY(vector.Width(4).Mov(Grf(work).F().Mask("x"), ThreadHeaderPatchInstanceBroadcast(NATIVE_TYPE::F)));
            TARN_TRY(vector.Width(4).Mov(Grf(work).UD().Mask("z"), Imm(0u)));
            TARN_TRY(
                vector.Width(4).Shr(Grf(shifted).UD().Mask("y"), ThreadHeaderPatchInstanceBroadcast(NATIVE_TYPE::UD), Imm(21u)));
            TARN_TRY(vector.Width(2).And(Grf(shifted).UD().Mask("y"), Grf(shifted).UD(), Imm(0x3FF8u)));
            TARN_TRY(
                single.Or(AddressRegister(0).UD(), Grf(shifted).UD(g_cCounterOffsetWord).Scalar(), Imm(g_cCounterIncrement)));
            TARN_TRY(emit.NoMask().Width(8).Send(SHARED_FUNCTION::URB, Grf(response).UD(), Grf(work).UD(), AddressRegister(0)));
            // Only the last thread to arrive goes on: its low half finds the counts of the halves of all the others.
            TARN_TRY(vector.Width(8).Mov(Grf(response).UD().Mask("xyzw"), Grf(response).UD().Swizzle("xxxx")));
            TARN_TRY(emit.NoMask().Width(4).Mov(Grf(response).UD(g_cResponseSecondHalfWord),
                                                Grf(response).UD(g_cResponseCountWord).Scalar()));
            TARN_TRY(vector.Width(8)
                         .Condition(CONDITIONAL_MODIFIER::GREATER_EQUAL, 0)
                         .Cmp(Null().UD().Mask("x"), Grf(response).UD().Swizzle("xxxx"),
                              Imm(g_cCountsPerThread * (m_instanceCount - 1))));
            const uint32_t skipped = (3 * (handles / 2) + 2 * (handles % 2) + 5) * 2;
            TARN_TRY(emit.Width(1)
                         .Align16()
                         .Predicate(0, false, PREDICATE_CONTROL::CHANNEL_X)
                         .Branch(NATIVE_OPCODE::IF, SBranchTargets::Distances(skipped, skipped)));
        }
        TARN_TRY(emit.NoMask().Width(8).Mov(Grf(message).UD(), Imm(0u)));
        TARN_TRY(single.Mov(Grf(message).UD(g_cMessageThreadWord), ThreadHeaderField(THREAD_HEADER_DWORD::PATCH_INSTANCE)));
        const auto handle = [](uint32_t number) { return Grf(1 + number / 8).UD(number % 8); };
        for (uint32_t number = 0; number + 1 < handles; number += 2)
        {
            TARN_TRY(single.Mov(Grf(message).UD(g_cMessageFirstHandleWord), handle(number)));
            TARN_TRY(single.Mov(Grf(message).UD(g_cMessageSecondHandleWord), handle(number + 1)));
            TARN_TRY(emit.Width(8).Send(SHARED_FUNCTION::URB, Grf(response).UD(), Grf(message).UD(), Imm(g_cHandlePairMessage)));
        }
        if (handles % 2 != 0)
        {
            TARN_TRY(single.Mov(Grf(message).UD(g_cMessageFirstHandleWord), handle(handles - 1)));
            TARN_TRY(emit.Width(8).Send(SHARED_FUNCTION::URB, Grf(response).UD(), Grf(message).UD(), Imm(g_cHandleMessage)));
        }
        if (!isShared)
            return ErrorCode::Ok();
        TARN_TRY(single.Or(AddressRegister(0).UD(), Grf(shifted).UD(g_cCounterOffsetWord).Scalar(), Imm(g_cCounterWrite)));
        TARN_TRY(emit.NoMask().Width(8).Send(SHARED_FUNCTION::URB, Null().UD(), Grf(work).UD(), AddressRegister(0)));
        return emit.Width(1).Branch(NATIVE_OPCODE::END_IF, SBranchTargets::Distances(2));
    });
}

ErrorCode CHullShaderVec4CompileDriver::EmitThreadEnd()
{
    const bool returnsHeader = m_singleInstance && !IsOpenGL();
    return AppendGlue(m_kernelBuffer, [&](const CNativeEmitter& emit) -> ErrorCode {
        const CNativeOperand end = Grf(g_cThreadEndRegister).UD();
        TARN_TRY(emit.Align16().NoMask().Width(8).Mov(end.Mask("xyzw"), ThreadHeader().UD()));
        if (returnsHeader)
        {
            TARN_TRY(emit.Single().Mov(OutputHeaderField(g_cThreadEndRegister, OUTPUT_HEADER_DWORD::WRITE_MASK), Imm(0u)));
            TARN_TRY(emit.Single().Mov(OutputHeaderField(g_cThreadEndRegister, OUTPUT_HEADER_DWORD::CHANNEL_MASK), Imm(0xFF00u)));
            // The patch header goes out from the payload register that the patch-constant phases returned it in, which the
            // kernel recorded as they were lowered.
            TARN_TRY(emit.NoMask().Width(8).Mov(Grf(g_cThreadEndRegister + 1).UD(),
                                                Grf(m_nativeKernel->GetThreadEndRegister()).UD().Region(8, 8, 1)));
        }
        TARN_TRY(EmitHullThreadEndCall(emit, Hull(), m_target));
        return emit.Width(8).Send(SHARED_FUNCTION::URB, Null().UD(), end,
                                  Imm(returnsHeader ? g_cThreadEndWithHeaderDescriptor : g_cThreadEndDescriptor));
    });
}

} // namespace TARN
