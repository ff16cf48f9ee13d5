// What the sampling handlers of the SIMD path share besides the translator's members.
#pragma once

#include "translate/simd/loom_a/simd_translator_loom_a.h"

namespace TARN
{

/// Binds component 0 of every instance of the temporary to the one register `number`, such as the payload header.
void BindToRegister(CTemporary& value, uint32_t number);

} // namespace TARN
