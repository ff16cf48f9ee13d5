// What is known about the lanes of an instruction's result, and how its operands lie in the lanes.
#pragma once

#include <cstdint>

namespace TARN
{

/// What is known about the lanes of the result.
enum class LANE_STATE : uint8_t
{
    VARYING = 0, ///< or not classified
    UNIFORM = 1,
    NARROWABLE = 2, ///< uniform, and chosen to be computed for eight lanes only
    NARROWED = 3,   ///< final
};

/// How the operands lie in the lanes. A 16-lane program that is rebuilt from its optimized 8-lane form reads it too:
/// it shares an instruction of no lane use, pairs one of a fixed width, and widens any other.
enum class LANE_USE : uint8_t
{
    NONE = 0,        ///< one value for all lanes: a wider program keeps its width and its length
    FIXED_WIDTH = 1, ///< made in eight-lane pieces at any width: a wider program keeps one copy for each eight lanes
    SCALING = 2,     ///< register counts grow with the execution width
    SCALING_ALT = 3,
};

/// Uniformity stamps other than a block id, which says "uniform within the control flow decided at that block".
inline constexpr uint32_t g_cStampUniform = 0;
inline constexpr uint32_t g_cStampUnset = 0xFFFFFFFE;
inline constexpr uint32_t g_cStampVarying = 0xFFFFFFFF;

} // namespace TARN
