// The SIMD hull register map of the LoomD hull translators: in the mode where one thread serves two patches the primitive
// ids arrive in a payload register of their own, from which the prologue spreads them over the lanes.
#pragma once

#include "regalloc/simd_maps/simd_hull_register_map.h"

namespace TARN
{

class CSimdRegisterMapHullLoomD final : public CSimdRegisterMapHull
{
public:
    using CSimdRegisterMapHull::CSimdRegisterMapHull;

    /// The payload register of both patches' primitive ids.
    uint32_t GetPrimitiveIdPayloadRegister() { return GetOrAssign(m_primitiveIdPayloadRegister); }

private:
    uint32_t m_primitiveIdPayloadRegister = REGISTER_UNASSIGNED;
};

} // namespace TARN
