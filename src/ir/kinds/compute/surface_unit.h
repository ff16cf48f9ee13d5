// The operations of the two surface units from LoomB on.
#pragma once

#include "native/encoding/field_codes.h"

namespace TARN
{

struct SSurfaceOperation
{
    SHARED_FUNCTION unit;
    uint32_t messageType;
};

inline constexpr SSurfaceOperation g_cSurfaceCheck = {SHARED_FUNCTION::SURFACE_REFINE, 1};
inline constexpr SSurfaceOperation g_cSurfaceFirstPass = {SHARED_FUNCTION::SURFACE_QUERY, 2};
inline constexpr SSurfaceOperation g_cSurfaceSecondPass = {SHARED_FUNCTION::SURFACE_REFINE, 3};

} // namespace TARN
