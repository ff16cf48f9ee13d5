#include "ir/factory.h"
#include "ir/kinds/alu/alu_instruction_loom_d.h"

namespace TARN
{

// ALU instructions are the most numerous kind: the generations that add fields must not take a larger cell of the pool for
// them, and LoomC's operand selectors fit where LoomA's data ends.
static_assert(sizeof(CIRAluInstructionLoomC) == sizeof(CIRAluInstructionLoomD));
static_assert(sizeof(void*) != 8 || (sizeof(CIRAluInstructionLoomA) <= 136 && sizeof(CIRAluInstructionLoomC) <= 136));
static_assert(sizeof(void*) != 4 || (sizeof(CIRAluInstructionLoomA) <= 116 && sizeof(CIRAluInstructionLoomC) <= 120));

ErrorCode CreateAluInstruction(CRefPtr<CIRAluInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                               const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount, bool isPredicated)
{
    using Classes = SGenerationClasses<CIRAluInstruction, CIRAluInstructionLoomA, CIRAluInstructionLoomB, CIRAluInstructionLoomC,
                                       CIRAluInstructionLoomD>;
    return Initialized(made, Classes::New(pool, platform, platform, opcode, width, isPredicated), registerCount);
}

} // namespace TARN
