// Short ways to write the programs that the allocation checker's tests give it: operands, instructions and a program of one
// block.
#pragma once

#include "tests/support/regalloc/allocation_checker.h"

#include <string>
#include <vector>

namespace TARN::Test
{

using Errors = std::vector<std::string>;

SCheckedOperand V(uint32_t value, uint32_t rows = 1);

SCheckedInstruction Op(std::vector<SCheckedOperand> destinations, std::vector<SCheckedOperand> sources = {});

SCheckedInstruction Copy(SCheckedOperand destination, SCheckedOperand source);

SCheckedProgram Straight(std::vector<SCheckedInstruction> instructions, uint32_t budget = 8);

} // namespace TARN::Test
