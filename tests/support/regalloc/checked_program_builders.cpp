/*
 * Fills in only the fields named here, so the others keep their defaults until a test sets them.
 */
#include "tests/support/regalloc/checked_program_builders.h"

#include <utility>

namespace TARN::Test
{

SCheckedOperand V(uint32_t value, uint32_t rows)
{
    return {.value = value, .rows = rows};
}

SCheckedInstruction Op(std::vector<SCheckedOperand> destinations, std::vector<SCheckedOperand> sources)
{
    return {.destinations = std::move(destinations), .sources = std::move(sources)};
}

SCheckedInstruction Copy(SCheckedOperand destination, SCheckedOperand source)
{
    // Without isCopy, an allocation that removes this step is reported as dropping an instruction
    // that is no copy.
    return {.destinations = {destination}, .sources = {source}, .isCopy = true};
}

SCheckedProgram Straight(std::vector<SCheckedInstruction> instructions, uint32_t budget)
{
    // The second budget is the flag file's: f1 fits, f2 lies beyond it.
    return {.blocks = {{.instructions = std::move(instructions)}}, .budget = {budget, 2}};
}

} // namespace TARN::Test
