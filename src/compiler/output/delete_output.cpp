/*
 * Releases an output record in three steps: the buffers common to the stages, the kernels and
 * payload of its stage, then the record itself. The record's static type selects the FreeStagePart
 * overload at compile time, so a record must be deleted as the type with which it was made.
 */
#include "compiler/output/delete_output.h"

#include "compiler/shader/linkage_table.h"
#include "support/memory.h"

#include <concepts>

namespace TARN
{
namespace
{

void FreeCommonPart(SCompilerOutputCommon& record)
{
    FreeAligned(record.immediateConstants);
    FreeAligned(record.gather.entries);
    FreeAligned(record.typedUAVFormats);
    // These buffers are released with FreeMemory, unlike the aligned copies around them, so the
    // code that fills them must allocate to match.
    for (void* buffer : record.instrumentationBuffers)
        FreeMemory(buffer);
    DeleteLinkageTable(record.linkageTable);
}

template <class Record>
void FreeStagePart(Record& record)
{
    FreeAligned(record.kernel.code);
    // The test is made at compile time, so records without this field, or without the payload
    // below, still compile and skip the step.
    if constexpr (requires { record.dualPatchKernel; })
        FreeAligned(record.dualPatchKernel.code);
    if constexpr (requires { record.threadPayload; })
        FreeAligned(record.threadPayload);
}

void FreeStagePart(SCompilerOutputGeometryShader_LoomA& record)
{
    // The second pointer leads into the same block.
    FreeAligned(record.kernels[0]);
}

// This constraint makes the overload win over the general one for pixel records. Here each kernel
// pointer owns a block of its own.
template <std::derived_from<SCompilerOutputPixelShader_LoomA> Record>
void FreeStagePart(Record& record)
{
    for (const void* kernel : record.kernels)
        FreeAligned(kernel);
}

} // namespace

template <class Record>
void DeleteCompilerOutput(Record*& record)
{
    if (!record)
        return;
    FreeCommonPart(*record);
    FreeStagePart(*record);
    // The caller's pointer is cleared before the record goes, so a second call returns at the null
    // test.
    Delete(std::exchange(record, nullptr));
}

// The template's body is visible in this file alone, so a record type needs an instantiation here
// for its deletion to link.
template void DeleteCompilerOutput(SCompilerOutputVertexShader_LoomA*&);
template void DeleteCompilerOutput(SCompilerOutputVertexShader_LoomC*&);
template void DeleteCompilerOutput(SCompilerOutputVertexShader_LoomD*&);
template void DeleteCompilerOutput(SCompilerOutputGeometryShader_LoomA*&);
template void DeleteCompilerOutput(SCompilerOutputGeometryShader_LoomC*&);
template void DeleteCompilerOutput(SCompilerOutputHullShader_LoomA*&);
template void DeleteCompilerOutput(SCompilerOutputHullShader_LoomC*&);
template void DeleteCompilerOutput(SCompilerOutputHullShader_LoomD*&);
template void DeleteCompilerOutput(SCompilerOutputDomainShader_LoomA*&);
template void DeleteCompilerOutput(SCompilerOutputDomainShader_LoomC*&);
template void DeleteCompilerOutput(SCompilerOutputDomainShader_LoomD*&);
template void DeleteCompilerOutput(SCompilerOutputPixelShader_LoomA*&);
template void DeleteCompilerOutput(SCompilerOutputPixelShader_LoomC*&);
template void DeleteCompilerOutput(SCompilerOutputPixelShader_LoomD*&);
template void DeleteCompilerOutput(SCompilerOutputComputeShader_LoomA*&);

} // namespace TARN
