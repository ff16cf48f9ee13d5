// The binding-table indices that a driver reserves for each kind of surface.
#pragma once

#include <cstdint>

namespace TARN
{

/// Binding-table indices from `first` to `last`, both included.
struct SBindingRange
{
    uint32_t first;
    uint32_t last;

    constexpr uint32_t Count() const { return last - first + 1; }
};

struct SStageBindingTableLayout
{
    uint32_t systemRoutineIndex;
    SBindingRange constantBuffers;
    uint32_t reserved0;
    SBindingRange driverSurfaces; ///< The driver's own; only checked for order.
    SBindingRange views;          ///< Unordered-access views.
    SBindingRange viewCounters;
    uint32_t instrumentationBufferIndex;
    uint32_t instrumentationCounterIndex;
    uint32_t sharedMemoryIndex;
    SBindingRange renderTargets;
    SBindingRange resources;
    uint32_t nullRenderTargetIndex;
    uint32_t sampleInfoIndex; ///< OpenGL: the surface that pixel shaders ask for sample information.
    uint32_t privateMemoryIndex;
    uint32_t reserved1;
    uint32_t highestIndex; ///< Must not exceed what the hardware can address.
    uint32_t constantBufferCount;
    uint32_t immediateConstantBufferOffset; ///< Counted from constantBuffers.first.
    uint32_t interfaceConstantBufferOffset; ///< Counted from constantBuffers.first.
    uint32_t resourceCount;
    uint32_t reserved2;
};
static_assert(sizeof(SStageBindingTableLayout) == 27 * sizeof(uint32_t));

struct SBindingTableLayout
{
    SStageBindingTableLayout stages[6]; ///< In SHADER_TYPE order.
};
static_assert(sizeof(SBindingTableLayout) == 648);

} // namespace TARN
