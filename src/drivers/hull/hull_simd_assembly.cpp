// The one kernel of a hull shader on the SIMD path, stitched from the finished code of its phases:
//
//     guard: only the threads below the control-point thread count    control-point code
//     barrier, when a fork phase reads the output control points
//     patch-section mask and if
//         fork guard, dispatch table and fork code, each fork phase followed by a jump to the section's end
//         barrier, when the join phases need one
//         join guard, dispatch table and join code
//     endif
//     the kernel-type sequence and the end of the thread
//
// The phases' code is copied as bytes; every jump of the glue counts bytes from itself, 16 for each glue instruction.
#include "compiler/shader/stages/hull/hull_factor_checks.h"
#include "compiler/shader/stages/hull_shader.h"
#include "drivers/hull/hull_simd_driver.h"
#include "drivers/kernel_finishing.h"
#include "support/status.h"

#include <cstring>

namespace TARN
{
namespace
{

constexpr uint32_t g_cGlueInstructionBytes = 16;

/// Appends the code of `source`; an empty buffer adds nothing.
ErrorCode AppendCode(CChunkBuffer& destination, CChunkBuffer& source)
{
    const uint32_t size = source.Size();
    if (size == 0)
        return ErrorCode::Ok();
    const uint8_t* code = source.GetContiguousData();
    TARN_TRY_ALLOC(code);
    uint8_t* target = destination.Allocate(size);
    TARN_TRY_ALLOC(target);
    std::memcpy(target, code, size);
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CHullShaderSimdCompileDriver::MergeForkPhaseCode()
{
    return MergePhaseCode(Shader().GetHullData().forks, m_forkPhaseCode, m_forkCode);
}

ErrorCode CHullShaderSimdCompileDriver::MergeJoinPhaseCode()
{
    return MergePhaseCode(Shader().GetHullData().joins, m_joinPhaseCode, m_joinCode);
}

ErrorCode CHullShaderSimdCompileDriver::MergePhaseCode(const SHullPhaseGroup& group, CArray<COwnedPtr<CChunkBuffer>>& phaseCode,
                                                       CChunkBuffer& section)
{
    const uint32_t phases = phaseCode.Size();
    const auto sizeOf = [&](uint32_t phase) { return phaseCode[phase] ? phaseCode[phase]->Size() : 0; };
    const bool dispatches = phases > 1 && m_instanceCount > 1;
    ErrorCode status = ErrorCode::Ok();

    // A thread whose instance lies in [the instances of the phases before i, those through i) runs phase i alone.
    if (dispatches)
    {
        status = EmitInstanceIndex(section);
        uint32_t total = 0;
        uint32_t offset = 0;
        for (uint32_t phase = 0; phase < phases && status.Succeeded(); ++phase)
        {
            const CHullPatchConstantPhase* program = group.phases.GetAt(phase).Get();
            total += program ? program->GetPhaseData().instanceCount : 0;
            status = EmitInstanceDispatch(phases, phase, total, offset, section);
            offset += g_cGlueInstructionBytes + sizeOf(phase);
        }
    }
    // The jump behind phase i covers itself, the code of every later phase and the jumps between them.
    CArray<uint32_t> endJumps;
    if (status.Succeeded() && dispatches)
    {
        TARN_TRY_ALLOC(endJumps.Assign(phases, 0));
        uint32_t behind = 0;
        for (uint32_t phase = phases - 1; phase-- > 0;)
        {
            behind += sizeOf(phase + 1);
            endJumps[phase] = g_cGlueInstructionBytes + behind + g_cGlueInstructionBytes * (phases - phase - 2);
        }
    }
    bool emitsJumps = status.Succeeded();
    for (uint32_t phase = 0; phase < phases; ++phase)
    {
        if (!phaseCode[phase])
        {
            status = TARN_FAIL("a hull phase without its code");
            emitsJumps = false;
            continue;
        }
        const ErrorCode copied = AppendCode(section, *phaseCode[phase]);
        if (!copied.Succeeded())
        {
            status = copied;
            emitsJumps = false;
        }
        if (emitsJumps && dispatches && phase + 1 < phases)
        {
            const ErrorCode jumped = EmitJump(endJumps[phase], section);
            if (!jumped.Succeeded())
            {
                status = jumped;
                emitsJumps = false;
            }
        }
    }
    phaseCode.Clear();
    return status;
}

ErrorCode CHullShaderSimdCompileDriver::AssembleKernel()
{
    CHullShader& shader = Shader();
    const SHullShaderData& data = shader.GetHullData();
    const bool isSeveral = m_instanceCount > 1;
    ErrorCode status = ErrorCode::Ok();
    const auto step = [&](auto&& run) {
        if (status.Succeeded())
            status = run();
    };

    if (shader.GetControlPointPhase())
    {
        const uint32_t threads = GetControlPointThreadCount();
        if (isSeveral && threads < m_instanceCount)
            step([&] { return EmitInstanceGuard(threads, m_controlPointCode.Size()); });
        step([&] { return AppendCode(m_kernelBuffer, m_controlPointCode); });
    }

    // OpenGL writes its patch constants in the control-point phase: there is no patch section.
    if (shader.GetClient() != CLIENT::OPENGL)
    {
        const uint32_t forkSize = data.forks.phases.Size() != 0 ? m_forkCode.Size() : 0;
        const bool hasJoins = data.joins.phases.Size() != 0 && m_joinCode.Size() != 0;
        const uint32_t joinSize = hasJoins ? m_joinCode.Size() : 0;
        if (data.forks.readsOutputControlPoints && isSeveral)
            step([&] { return EmitInstanceBarrier(m_instanceCount); });
        // From here on every guard and barrier adds its instructions, so that the if lands on the endif.
        m_patchCodeSize = forkSize + joinSize;
        step([&] { return EmitPatchSectionMask(); });
        uint32_t ifOffset = 0;
        step([&] {
            ifOffset = m_kernelBuffer.Size();
            return ErrorCode::Allocated(m_kernelBuffer.Allocate(g_cGlueInstructionBytes) != nullptr);
        });
        // The dispatch sends each instance of a phase to it, so the guards let every instance of the kind through.
        if (data.forks.phases.Size() != 0)
        {
            if (isSeveral)
                step([&] { return EmitInstanceGuard(data.forks.totalInstances, forkSize); });
            step([&] { return AppendCode(m_kernelBuffer, m_forkCode); });
        }
        if (hasJoins)
        {
            const bool joinsReadControlPoints =
                data.joins.readsOutputControlPoints && m_instanceCount >= 2 && !data.forks.readsOutputControlPoints;
            const bool joinsReadPatchConstants = data.joins.readsPatchConstants && data.patchConstantThreadCount >= 2;
            // A join phase that checks the factors of the fork phases reads them back once every fork thread wrote them.
            const bool joinsCheckForkFactors = PlanFactorChecks(shader, m_target.GetWorkarounds()).needsBarrier;
            if (joinsReadControlPoints || joinsReadPatchConstants || joinsCheckForkFactors)
                step([&] { return EmitInstanceBarrier(m_instanceCount); });
            if (isSeveral)
                step([&] { return EmitInstanceGuard(data.joins.totalInstances, joinSize); });
            step([&] { return AppendCode(m_kernelBuffer, m_joinCode); });
        }
        step([&] {
            SNativeWord word;
            TARN_TRY(EncodePatchSectionIf(m_patchCodeSize + g_cGlueInstructionBytes, word));
            uint8_t* code = m_kernelBuffer.GetContiguousData();
            TARN_TRY_ALLOC(code);
            std::memcpy(code + ifOffset, &word, sizeof(word));
            return EmitPatchSectionEndIf();
        });
    }

    return FinishHullAssembly(
        status, *m_shader, *m_nativeKernel, m_kernelBuffer, [&] { return EmitThreadEnd(); }, m_controlPointCode, m_forkCode,
        m_joinCode);
}

} // namespace TARN
