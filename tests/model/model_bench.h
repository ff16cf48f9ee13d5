// A kernel built through the emitter, finished as a stage driver finishes one, and run on the model of the machine.
#pragma once

#include "support/status.h"
#include "tests/support/model/messages/message_units.h"
#include "tests/support/native/test_kernel.h"

namespace TARN
{

/// The message with which the kernels of these tests end: one register to the thread spawner, resource select set.
inline constexpr uint32_t g_cEndOfThreadDescriptor = 1u << 31 | 1u << 25 | 1u << 4;

struct SModelBench
{
    explicit SModelBench(RENDER_CORE_FAMILY family) : test(family), model(family), emit(test.emit)
    {
        model.AddUnit(endOfThread);
        model.AddUnit(scratch);
    }

    ErrorCode EndThread() const
    {
        return emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor));
    }

    /// Resolves the branches, compacts when asked and fixes up the marked elses, as a driver finishes a kernel; then loads the
    /// code into the model and runs it.
    SModelRun Run(bool compact = false, uint64_t budget = 100'000)
    {
        ExpectOk(Finish(compact));
        return RunFinished(budget);
    }

    ErrorCode Finish(bool compact)
    {
        TARN_TRY(test.kernel.ResolveBranches());
        if (compact)
            TARN_TRY(test.kernel.Compact());
        return test.kernel.FixupElse();
    }

    SModelRun RunFinished(uint64_t budget = 100'000)
    {
        const uint8_t* code = test.buffer.GetContiguousData();
        model.LoadCode(std::span<const uint8_t>(code, test.buffer.Size()));
        return model.Run(budget);
    }

    CModelThread& Thread() { return model.Thread(); }

    STestKernel test;
    CMachineModel model;
    CEndOfThreadUnit endOfThread;
    CScratchUnit scratch;
    const CNativeEmitter& emit;
};

} // namespace TARN
