// What the renaming of the whole program and the renaming of one block alone share about copies and their views.
#pragma once

#include "ir/instruction.h"

#include <algorithm>

namespace TARN
{

inline OPERAND_SELECTOR WiderSelector(OPERAND_SELECTOR first, OPERAND_SELECTOR second)
{
    return std::max(first, second);
}

// A copy that writes only some lanes or channels keeps the rest of its destination's old value: it is a merge, not a new
// name for its source.
inline bool IsMergingCopy(const CIRInstruction& copy)
{
    return copy.IsPredicated() || copy.HasPartialDestinationWrite() || copy.GetTiedSourceCount() != 0;
}

} // namespace TARN
