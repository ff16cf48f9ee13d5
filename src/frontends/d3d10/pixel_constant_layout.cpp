/*
 * Turns the needs that a compiled pixel shader reports into register offsets, packed in a fixed
 * order so that an unneeded constant leaves no gap.
 */
#include "frontends/d3d10/pixel_constant_layout.h"

#include "compiler/target/binding_descriptor.h"
#include "compiler/target/target.h"
#include "support/memory.h"

namespace TARN
{
namespace
{

/// Gives a constant the next register. The size counts bytes, the offsets words.
void Place(SPixelConstantLayout& layout, uint32_t& offset, bool isNeeded)
{
    // An unneeded constant keeps the offset it had from the layout's creation, so a reader must
    // not take that value for a place in the block.
    if (!isNeeded)
        return;
    // The offset is read before the size grows: in an empty layout the first constant gets 0 and
    // the second gets one register's worth of words.
    offset = layout.totalSize / static_cast<uint32_t>(sizeof(uint32_t));
    layout.totalSize += SPayloadLocation::g_cRegisterBytes;
}

} // namespace

SPixelConstantLayout* CreatePixelConstantLayout(const CTarget& target, const SCompilerOutputPixelShader_LoomA& output)
{
    SPixelConstantLayout* layout = New<SPixelConstantLayout_LoomA>();
    if (!layout)
        return nullptr;
    const bool isLoomA = target.GetRenderCoreFamily() == RENDER_CORE_FAMILY::LOOM_A;
    const bool usesCentroid = output.barycentrics.perspectiveCentroid || output.barycentrics.linearCentroid;
    Place(*layout, layout->samplePositionsOffset, output.needsSamplePositions);
    Place(*layout, layout->centroidPerSampleOffset, output.usesCentroidWithPerSample);
    // LoomB fills the same output record as LoomA, so the record alone cannot decide this and the
    // target's family has to be asked.
    Place(*layout, layout->coverageMaskOffset, output.readsCoverageMask && isLoomA);
    Place(*layout, layout->centroidFromCoverageOffset, usesCentroid && target.Has(WORKAROUND::CENTROID_FROM_COVERAGE));
    return layout;
}

SPixelConstantLayout* CreatePixelConstantLayout(const CTarget&, const SCompilerOutputPixelShader_LoomC& output)
{
    SPixelConstantLayout* layout = New<SPixelConstantLayout>();
    if (layout)
        Place(*layout, layout->samplePositionsOffset, output.needsSamplePositions);
    return layout;
}

} // namespace TARN
