// The LoomB class: LoomA's but for the counter handler's answers, its dispatcher and the 64-bit immediate move.
#include "translate/simd/loom_b/simd_translator_loom_b.h"

namespace TARN
{

bool CSimdTranslatorLoomB::IsCounterAllocOpcode(IR_OPCODE) const
{
    return false;
}

uint32_t CSimdTranslatorLoomB::UsesCounterAddress() const
{
    return 0;
}

} // namespace TARN
