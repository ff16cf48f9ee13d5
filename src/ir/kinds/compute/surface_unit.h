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

/// The registers of the header block that leads the payload of the two passes and the checks: CIRComputeAluInstruction builds
/// it and the surface messages send it.
inline constexpr uint32_t g_cSurfaceHeaderRegistersLoomB = 3;
inline constexpr uint32_t g_cSurfaceHeaderRegistersLoomC = 4;

} // namespace TARN
