// Lays out the constants that the driver has to supply to a compiled pixel shader.
#pragma once

#include <tarn/d3d10.h>

namespace TARN
{

class CTarget;

/// A block for FreeMemory, of the size that the record's generation has; null when out of memory.
SPixelConstantLayout* CreatePixelConstantLayout(const CTarget& target, const SCompilerOutputPixelShader_LoomA& output);
SPixelConstantLayout* CreatePixelConstantLayout(const CTarget& target, const SCompilerOutputPixelShader_LoomC& output);

} // namespace TARN
