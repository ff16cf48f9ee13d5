// Prints IR instructions one a line, with operands in the syntax of operand_text.h:
//
//     ADD_F32 (16) g2 nomask r10:x2:sat = -r2:x2 #0x3f800000 f3
//
// The opcode, the execution width, the channel group when it is not 0, the flags that say "nomask" and "inverted" (of the
// predicate), then the destinations and the sources, flag operands last. A register count other than 1 is shown as `:x<n>`;
// data types and selectors are not shown.
#pragma once

#include "ir/instruction_list.h"

#include <string>

namespace TARN
{

std::string PrintInstruction(const CIRInstruction& instruction);
/// One line for each instruction.
std::string PrintInstructions(const CIRInstructionList& list);

} // namespace TARN
