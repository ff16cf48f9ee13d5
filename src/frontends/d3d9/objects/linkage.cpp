/*
 * Matches vertex outputs with pixel inputs by usage and usage index, and tells the driver which
 * output registers and channels are worth keeping. If every output is read, or is one that the
 * rasterizer needs, there is nothing to drop and the masks stay unwritten. Otherwise both masks
 * are built in register order.
 */
#include "frontends/d3d9/objects/linkage.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace TARN
{
namespace
{

constexpr uint32_t g_cRegisterCount = g_cReportedInputCount;

/// The record lists its inputs densely, so one that is absent takes the channels of the next that is present.
uint32_t GetUsedChannels(const SCompilerOutputCommon& pixelKernels, uint32_t input)
{
    if (input >= g_cRegisterCount)
        return 0;
    // Counts the present inputs below this one to find its place. With a register mask of 0b1011,
    // input 3 has two present inputs below it and takes element 2.
    return pixelKernels.secondInputChannelMasks[std::popcount(pixelKernels.inputRegisterMask & ((1u << input) - 1))];
}

} // namespace

bool LinkD3D9Shaders(const SD3D9CompilerOutput& vertexOutput, const SCompilerOutputCommon& pixelKernels,
                     const SD3D9CompilerOutput& pixelOutput, SD3D9ShaderLinkage& linkage)
{
    const SD3D9UsageEntry* readers[g_cRegisterCount] = {};
    bool hasUnreadOutput = false;
    for (const SD3D9UsageEntry& output : vertexOutput.outputs)
    {
        // Unused entries must not count as unread outputs, nor match an unused pixel input.
        if (output.usage == D3D9_USAGE_CODE::UNKNOWN)
            continue;
        const SD3D9UsageEntry* reader = std::ranges::find_if(pixelOutput.inputs, [&](const SD3D9UsageEntry& input) {
            return input.usage == output.usage && input.usageIndex == output.usageIndex;
        });
        // The rasterizer is what reads the position and the point size.
        if (reader != std::end(pixelOutput.inputs))
            readers[output.registerNumber % g_cRegisterCount] = reader;
        else if (output.usage != D3D9_USAGE_CODE::POSITION && output.usage != D3D9_USAGE_CODE::POINT_SIZE)
            hasUnreadOutput = true;
    }

    linkage.applies = hasUnreadOutput;
    if (!hasUnreadOutput)
        return false;

    linkage.registerMask = 0;
    std::ranges::fill(linkage.channelMasks, 0u);
    uint32_t* channelMask = linkage.channelMasks;
    for (uint32_t number = 0; number < g_cRegisterCount; ++number)
    {
        if (!readers[number])
            continue;
        // The channel masks are packed: if only registers 0 and 3 are read, the register mask is
        // 0b1001 and their channels go to elements 0 and 1.
        linkage.registerMask |= 1u << number;
        *channelMask++ = GetUsedChannels(pixelKernels, readers[number]->registerNumber);
    }
    return true;
}

} // namespace TARN
