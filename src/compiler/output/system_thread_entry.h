// Builds the system routine: the kernel that the GPU runs outside any shader, which a driver installs once for each device.
#pragma once

#include "drivers/stage_drivers.h"

namespace TARN
{

/// Without a `bindingIndex` the state is saved to the surface that all stage layouts reserve for it. A record that has been
/// stored in `output` belongs to the caller even after a failure.
ErrorCode CreateSystemThreadKernel(const CTarget* compiler, SYSTEM_THREAD_MODE_ENUM mode, SSystemThreadKernelOutput*& output,
                                   uint32_t bindingIndex = g_cNoSystemThreadBinding,
                                   SystemThreadDriverFactory& factory = CreateSystemThreadCompileDriver);

/// Clears the pointer, which may be null.
void DeleteSystemThreadKernelOutput(SSystemThreadKernelOutput*& output);

} // namespace TARN
