/*
 * Compiles the system kernel for one target and returns it in a heap record together with the
 * sizes of the areas it saves to. The binding of the save surface is settled first, then a driver
 * from the factory supplies the code, and its results and the target's capabilities give the
 * sizes.
 */
#include "compiler/output/system_thread_entry.h"

#include "compiler/output/common_output.h"
#include "compiler/target/target.h"
#include "support/status.h"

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

ErrorCode CreateSystemThreadKernel(const CTarget* compiler, SYSTEM_THREAD_MODE_ENUM mode, SSystemThreadKernelOutput*& output,
                                   uint32_t bindingIndex, SystemThreadDriverFactory& factory)
{
    TARN_REQUIRE(compiler && HasMode(mode, SYSTEM_THREAD_MODE_ENUM::BOTH));
    const bool savesState = HasMode(mode, SYSTEM_THREAD_MODE_ENUM::DEBUG_STATE_SAVE);
    // FindSaveSurface may replace `bindingIndex`, so it has to run before the factory receives the
    // index. An index given by the caller skips the search but not the range check.
    TARN_REQUIRE(!savesState || FindSaveSurface(*compiler, bindingIndex));
    CRefPtr<CSystemThreadStageDriver> driver;
    TARN_TRY(factory(*compiler, mode, savesState ? bindingIndex : g_cNoSystemThreadBinding, driver));
    TARN_REQUIRE(driver);
    TARN_TRY_ALLOC(output = New<SSystemThreadKernelOutput>());

    const SHardwareCapabilities& capabilities = compiler->GetCapabilities();
    const SSystemThreadDriverResults& results = driver->GetResults();
    if (HasMode(mode, SYSTEM_THREAD_MODE_ENUM::CONTEXT_SWITCH))
        output->contextSaveAreaSize = capabilities.subsliceCount * g_cContextSaveBytesPerSubslice;
    // With 64 bytes per thread, 8 threads per unit, 16 units and 256 extra bytes this gives 64 * 8
    // * 16 + 256 = 8448.
    if (savesState)
        output->stateSaveAreaSize =
            results.threadSaveSize * capabilities.threadsPerUnit * capabilities.saveAreaUnitCount + results.extraSaveSize;
    return CopyKernel(*driver, output->kernel);
}

void DeleteSystemThreadKernelOutput(SSystemThreadKernelOutput*& output)
{
    // The code is an allocation of its own and has to go before the record that holds its pointer.
    if (output)
        FreeAligned(output->kernel.code);
    Delete(std::exchange(output, nullptr));
}

} // namespace TARN
