#include "ir/factory.h"
#include "ir/kinds/alu/alu_instruction_loom_d.h"

namespace TARN
{

ErrorCode CreateAluInstruction(CRefPtr<CIRAluInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                               const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount, bool isPredicated)
{
    using Classes = SGenerationClasses<CIRAluInstruction, CIRAluInstructionLoomA, CIRAluInstructionLoomB, CIRAluInstructionLoomC,
                                       CIRAluInstructionLoomD>;
    return Initialized(made, Classes::New(pool, platform, platform, opcode, width, isPredicated), registerCount);
}

} // namespace TARN
