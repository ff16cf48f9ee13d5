// The six faces of a cube map, as both paths project a direction and its derivatives onto the face that it selects.
#pragma once

#include <cstdint>

namespace TARN
{

/// How one cube face takes its coordinates from a direction: the major axis and the axes that become s and t, each
/// negated with its flag.
struct SCubeFace
{
    uint32_t major;
    uint32_t s;
    uint32_t t;
    bool negatesMajor;
    bool negatesS;
    bool negatesT;
};

/// +x, -x, +y, -y, +z, -z: the face numbers that a face selection gives.
inline constexpr SCubeFace g_cCubeFaces[] = {
    {0, 2, 1, true, true, true},   {0, 2, 1, false, false, true}, {1, 0, 2, true, false, false},
    {1, 0, 2, false, false, true}, {2, 0, 1, true, false, true},  {2, 0, 1, false, true, true},
};

} // namespace TARN
