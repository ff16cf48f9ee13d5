/*
 * Keeps running block counts, stepped once per instruction in program order, so the counts always
 * describe the current position.
 */
#include "il/opcode_properties.h"

namespace TARN
{

void UpdateIlNestingDepth(IL_OPCODE opcode, SILNestingDepth& depth)
{
    if (IsLoopStartOpcode(opcode))
        ++depth.loops;
    else if (IsLoopEndOpcode(opcode))
        --depth.loops;
    else if (IsIfOpcode(opcode) || opcode == IL_OPCODE::SWITCH)
        ++depth.conditionals;
    else if (opcode == IL_OPCODE::END_IF || opcode == IL_OPCODE::END_SWITCH)
        --depth.conditionals;

    // Tested apart from the chain above because SWITCH and END_SWITCH each move two counters,
    // conditionals and switches.
    if (opcode == IL_OPCODE::SWITCH)
        ++depth.switches;
    else if (opcode == IL_OPCODE::END_SWITCH)
        --depth.switches;
}

} // namespace TARN
