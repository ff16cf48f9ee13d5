// An optimizer for the tests of single passes: the translator builds the program, and the register map hands out the
// registers of the passes from a number that the test chooses, so that the expected IR can name them.
#pragma once

#include "optimizer/optimizer.h"
#include "regalloc/simd_maps/simd_register_map.h"

namespace TARN
{

inline ErrorCode CreatePassOptimizer(const PLATFORM_STR& platform, CTranslatorServices& translator, uint32_t firstNewRegister,
                                     CRefPtr<CSimdRegisterMap>& map, CRefPtr<COptimizer>& optimizer)
{
    TARN_TRY(CreateRegisterMap(map, 1u, 1u, 4u, 4u, 4u, 0u));
    map->SetAddedRegisterCount(firstNewRegister);
    return COptimizer::Create(nullptr, translator, platform, *map, optimizer);
}

} // namespace TARN
