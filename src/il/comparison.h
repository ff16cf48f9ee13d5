// The algebra of comparison codes, which IL and IR instructions share.
#pragma once

#include <tarn/shader_tokens.h>

namespace TARN
{

/// The comparison that holds exactly when this one doesn't; EQUAL for a code that is no comparison.
constexpr IL_COMPARISON InvertCondition(IL_COMPARISON comparison)
{
    switch (comparison)
    {
    case IL_COMPARISON::GREATER: return IL_COMPARISON::LESS_EQUAL;
    case IL_COMPARISON::EQUAL: return IL_COMPARISON::NOT_EQUAL;
    case IL_COMPARISON::GREATER_EQUAL: return IL_COMPARISON::LESS;
    case IL_COMPARISON::LESS: return IL_COMPARISON::GREATER_EQUAL;
    case IL_COMPARISON::LESS_EQUAL: return IL_COMPARISON::GREATER;
    default: return IL_COMPARISON::EQUAL;
    }
}

/// The comparison that gives the same answer with the two operands exchanged.
constexpr IL_COMPARISON SwapConditionOperands(IL_COMPARISON comparison)
{
    switch (comparison)
    {
    case IL_COMPARISON::GREATER: return IL_COMPARISON::LESS;
    case IL_COMPARISON::GREATER_EQUAL: return IL_COMPARISON::LESS_EQUAL;
    case IL_COMPARISON::LESS: return IL_COMPARISON::GREATER;
    case IL_COMPARISON::LESS_EQUAL: return IL_COMPARISON::GREATER_EQUAL;
    default: return comparison;
    }
}

} // namespace TARN
