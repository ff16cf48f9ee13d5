// The parts of an output record that are filled alike for every stage.
#pragma once

#include "drivers/compile_driver.h"

#include <tarn/output_common.h>

namespace TARN
{

/// A buffer for an output record: `size` bytes, then zeros up to `paddedSize`. Null when out of memory.
void* CopyAligned(const void* bytes, uint32_t size, uint32_t paddedSize);

/// Fills the common part, but for the instrumentation buffers and the kernel information.
ErrorCode FillCompileOutput(const CShader& shader, const CShaderCompileDriver& driver, SCompilerOutputCommon& record);

void CopyKernelInfo(const CShaderCompileDriver& driver, SCompilerOutputCommon& record);
/// They only serve diagnosis, so a buffer for which there is no memory is left out.
void CopyInstrumentationBuffers(const CShaderCompileDriver& driver, SCompilerOutputCommon& record);

/// Copies the driver's whole kernel buffer.
ErrorCode CopyKernel(CShaderCompileDriver& driver, SKernelCopy& copy);
/// Copies a stretch of it, and pads that with zeros to whole instructions.
ErrorCode CopyKernelPart(CShaderCompileDriver& driver, uint32_t offset, uint32_t size, SKernelCopy& copy);

uint32_t CountSamplerGroups(const CShader& shader);
uint32_t GetReportedBlockMask(const CShaderCompileDriver& driver);

struct SThreadLimits
{
    uint32_t lowest;
    uint32_t highest;
    uint32_t divisor = 1; ///< applies only with scratch space
};

/// As many threads as find room in the stage's scratch pool, less one.
uint32_t ComputeMaxThreads(const CShaderCompileDriver& driver, SThreadLimits limits);

/// The fields that the records of the vertex, geometry, hull and domain stages take from the driver that made the kernel.
template <class Record>
void FillThreadDispatch(const CShaderCompileDriver& driver, Record& record)
{
    record.singleProgramFlow = driver.GetStageOutputFlag();
    record.bindingTableEntryCount = driver.GetBindingTableEntryCount();
    record.bindingTableBlockMask = GetReportedBlockMask(driver);
    record.scratchSize = driver.GetScratchSize();
    record.dispatchStartRegister = driver.GetDispatchStartRegister();
    record.inputReadLength = driver.GetInputReadLength();
    record.inputReadOffset = driver.GetInputReadOffset();
    record.outputEntryLength = driver.GetOutputEntryLength();
    record.outputEntrySize = driver.GetOutputEntrySize();
}

} // namespace TARN
