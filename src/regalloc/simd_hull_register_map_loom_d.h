// The SIMD hull register map of the LoomD hull translators, which number one more register while they build their
// payload declarations.
#pragma once

#include "regalloc/simd_hull_register_map.h"

namespace TARN
{

class CSimdRegisterMapHullLoomD final : public CSimdRegisterMapHull
{
public:
    using CSimdRegisterMapHull::CSimdRegisterMapHull;

    uint32_t GetExtraRegister() { return GetOrAssign(m_extraRegister); }

private:
    uint32_t m_extraRegister = REGISTER_UNASSIGNED;
};

} // namespace TARN
