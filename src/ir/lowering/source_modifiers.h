// For the sequences that place a source themselves and still owe it its modifiers.
#pragma once

#include "ir/operand.h"
#include "native/emit/native_operand.h"

namespace TARN
{

constexpr CNativeOperand WithModifiersOf(const CNativeOperand& operand, const SIROperand& source)
{
    return operand.Negate(source.IsNegated()).Abs(source.IsAbsolute());
}

constexpr CNativeOperand WithoutModifiers(const CNativeOperand& operand)
{
    return operand.Negate(false).Abs(false);
}

} // namespace TARN
