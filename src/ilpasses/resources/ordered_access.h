// Marks the resource accesses of a pixel shader that have to keep the order in which the rasterizer produced the pixels.
#pragma once

#include <cstdint>
#include <optional>

namespace TARN
{

class CShaderInstructionList;

/// Marks the accesses to `view`, or all accesses, from `start` to the end of its block, and returns where that is.
/// The list is expanded and complete.
uint32_t MarkOrderedResourceAccess(CShaderInstructionList& list, uint32_t start, std::optional<uint32_t> view);

} // namespace TARN
