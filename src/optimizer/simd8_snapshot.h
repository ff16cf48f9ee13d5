// What the 8-lane compile of a pixel shader leaves in the optimizer for the 16-lane compile that continues from it.
#pragma once

#include "regalloc/register_map.h"

#include <cstdint>

namespace TARN
{

/// Besides this, each block keeps a copy of its instructions.
struct SSimd8Snapshot
{
    /// One past every register that the 8-lane program uses.
    uint32_t registerCount = 0;
    uint32_t baseCount = 0;
    /// The copy of the optimizer's payload declarations.
    CDeclarationList declarations;
    /// Set only once every block has been copied, so that a partial copy is never rebuilt from.
    bool isComplete = false;
};

} // namespace TARN
