#include "compiler/target/target.h"

#include <algorithm>

namespace TARN
{

static bool IsValidStageLayout(const SStageBindingTableLayout& stage)
{
    for (const SBindingRange& range :
         {stage.constantBuffers, stage.driverSurfaces, stage.views, stage.renderTargets, stage.resources})
    {
        if (range.first > range.last)
            return false;
    }
    // The sums wrap, which lets a driver mark an offset as unused by all ones.
    const SBindingRange& buffers = stage.constantBuffers;
    return buffers.first + stage.immediateConstantBufferOffset <= buffers.last &&
           buffers.first + stage.interfaceConstantBufferOffset <= buffers.last;
}

bool SBindingTableLayoutRecord::IsValid() const
{
    return !isPresent || std::ranges::all_of(layout.stages, IsValidStageLayout);
}

} // namespace TARN
