#include "compiler/output/system_thread_entry.h"

#include "compiler/output/common_output.h"
#include "compiler/target/target.h"

namespace TARN
{
namespace
{

constexpr uint32_t g_cContextSaveBytesPerSubslice = 0x110000;

/// One routine serves all stages, so they have to agree.
bool FindSaveSurface(const CTarget& target, uint32_t& bindingIndex)
{
    if (bindingIndex == g_cNoSystemThreadBinding)
    {
        const auto& stages = target.GetBindingTableLayout().layout.stages;
        bindingIndex = stages[0].systemRoutineIndex;
        for (const SStageBindingTableLayout& stage : stages)
        {
            if (stage.systemRoutineIndex != bindingIndex)
                return false;
        }
    }
    return bindingIndex <= target.GetCapabilities().maxBindingTableIndex;
}

} // namespace

bool CreateSystemThreadKernel(const CTarget* compiler, SYSTEM_THREAD_MODE_ENUM mode, SSystemThreadKernelOutput*& output,
                              uint32_t bindingIndex, SystemThreadDriverFactory& factory)
{
    if (!compiler || !HasMode(mode, SYSTEM_THREAD_MODE_ENUM::BOTH))
        return false;
    const bool savesState = HasMode(mode, SYSTEM_THREAD_MODE_ENUM::DEBUG_STATE_SAVE);
    if (savesState && !FindSaveSurface(*compiler, bindingIndex))
        return false;
    const CRefPtr<CSystemThreadStageDriver> driver =
        factory(*compiler, mode, savesState ? bindingIndex : g_cNoSystemThreadBinding);
    if (!driver)
        return false;
    output = New<SSystemThreadKernelOutput>();
    if (!output)
        return false;

    const SHardwareCapabilities& capabilities = compiler->GetCapabilities();
    const SSystemThreadDriverResults& results = driver->GetResults();
    if (HasMode(mode, SYSTEM_THREAD_MODE_ENUM::CONTEXT_SWITCH))
        output->contextSaveAreaSize = capabilities.subsliceCount * g_cContextSaveBytesPerSubslice;
    if (savesState)
        output->stateSaveAreaSize =
            results.threadSaveSize * capabilities.threadsPerUnit * capabilities.saveAreaUnitCount + results.extraSaveSize;
    return CopyKernel(*driver, output->kernel).Succeeded();
}

void DeleteSystemThreadKernelOutput(SSystemThreadKernelOutput*& output)
{
    if (output)
        FreeAligned(output->kernel.code);
    Delete(std::exchange(output, nullptr));
}

} // namespace TARN
