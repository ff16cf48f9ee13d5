// Whether anything reads what an instruction writes, as its block's def-use chains know it.
#pragma once

#include "ir/def_use.h"
#include "ir/instruction.h"

namespace TARN
{

/// Whether the chains know a reader of a register that the instruction writes. Kept inline: the clean-up asks it of every
/// instruction that it walks.
[[gnu::always_inline]] inline bool HasReadDestination(const CIRInstruction& instruction, const CDefUseChains& chains)
{
    for (const SIROperand& destination : instruction.DestinationSlots())
    {
        if (destination.IsPresent() && chains.HasMoreUsesThan(destination.Register(), 0))
            return true;
    }
    return false;
}

} // namespace TARN
