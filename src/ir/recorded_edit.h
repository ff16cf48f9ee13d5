// Changing the operands of an instruction that the def-use chains hold.
#pragma once

#include "ir/def_use.h"
#include "ir/instruction.h"

#include <functional>
#include <type_traits>

namespace TARN
{

/// Takes the instruction off the chains, lets `edit` change it, and records it again. A register that it still reads
/// afterwards marks no block for the clean-up: its result had a reader throughout. One that it reads no more marks the block
/// of its definition, as any reader's leaving does. `edit` returns nothing or a status.
template <class Edit>
ErrorCode EditRecordedInstruction(CIRInstruction& instruction, CDefUseChains& chains, Edit&& edit)
{
    const CHeldLeftChains held(chains);
    TARN_TRY(instruction.RemoveFromDefUse(chains));
    if constexpr (std::is_void_v<std::invoke_result_t<Edit&>>)
        std::invoke(edit);
    else
        TARN_TRY(std::invoke(edit));
    return instruction.RecordDefsAndUses(chains);
}

} // namespace TARN
