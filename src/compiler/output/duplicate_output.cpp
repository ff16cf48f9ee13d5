#include "compiler/output/duplicate_output.h"

#include "compiler/output/common_output.h"
#include "support/memory.h"

#include <cstring>

namespace TARN
{
namespace
{

// Each of these replaces the pointer by one to a copy, or by null, and is false when memory ran out.

template <class Element>
bool UnshareAligned(Element*& buffer, uint32_t size)
{
    const bool isNeeded = buffer && size != 0;
    buffer = isNeeded ? static_cast<Element*>(CopyAligned(buffer, size, size)) : nullptr;
    return !isNeeded || buffer;
}

bool UnsharePlain(void*& buffer, uint32_t size)
{
    const bool isNeeded = buffer && size != 0;
    void* copy = isNeeded ? AllocateMemory(size) : nullptr;
    buffer = copy ? std::memcpy(copy, buffer, size) : nullptr;
    return !isNeeded || buffer;
}

} // namespace

ErrorCode UnshareOutputBuffers(SCompilerOutputPixelShader_LoomA& copy)
{
    copy.linkageTable = nullptr;
    copy.typedUAVFormats = nullptr;
    copy.typedUAVFormatCount = 0;

    // No failure may cut this short: a pointer that stayed would be freed twice.
    bool isComplete = UnshareAligned(copy.immediateConstants, copy.immediateConstantBytes);
    isComplete &= UnshareAligned(copy.gather.entries, copy.gather.entryCount * uint32_t{sizeof(SGatherConstantEntry)});
    for (uint32_t width = 0; width < g_cPixelWidthCount; ++width)
    {
        isComplete &= UnshareAligned(copy.kernels[width], copy.hasKernel[width] ? copy.kernelSizes[width] : 0);
        isComplete &= UnsharePlain(copy.instrumentationBuffers[width], copy.instrumentationBufferSizes[width]);
    }
    return ErrorCode::Allocated(isComplete);
}

} // namespace TARN
