#include "ir/factory.h"
#include "ir/kinds/compare/compare_instruction_loom_c.h"

namespace TARN
{

CRefPtr<CIRCompareInstruction> CreateCompareInstruction(CObjectPool& pool, IR_OPCODE opcode, const PLATFORM_STR& platform,
                                                        uint32_t width, uint32_t registerCount, bool hasResult, bool isPredicated)
{
    using Classes = SGenerationClasses<CIRCompareInstruction, CIRCompareInstructionLoomA, CIRCompareInstructionLoomA,
                                       CIRCompareInstructionLoomC, CIRCompareInstructionLoomC>;
    return Initialized(Classes::New(pool, platform, platform, opcode, width, hasResult, isPredicated), registerCount);
}

} // namespace TARN
