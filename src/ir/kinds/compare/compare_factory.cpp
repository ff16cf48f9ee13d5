/*
 * Makes a comparison of the class that fits the platform's generation, allocates its operands and
 * hands it back as the common base type.
 */
#include "ir/factory.h"
#include "ir/kinds/compare/compare_instruction_loom_c.h"

namespace TARN
{

ErrorCode CreateCompareInstruction(CRefPtr<CIRCompareInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                   const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount, bool hasResult,
                                   bool isPredicated)
{
    using Classes = SGenerationClasses<CIRCompareInstruction, CIRCompareInstructionLoomA, CIRCompareInstructionLoomA,
                                       CIRCompareInstructionLoomC, CIRCompareInstructionLoomC>;
    // The first platform selects the class, the second is an argument of its constructor.
    return Initialized(made, Classes::New(pool, platform, platform, opcode, width, hasResult, isPredicated), registerCount);
}

} // namespace TARN
