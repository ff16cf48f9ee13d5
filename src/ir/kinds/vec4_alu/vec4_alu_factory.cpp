#include "ir/factory.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction_loom_c.h"
#include "ir/kinds/vec4_alu/vec4_macro_instructions.h"

namespace TARN
{
namespace
{

template <class Class>
using SFromLoomC = SGenerationClasses<Class, void, void, Class, Class>;

} // namespace

CRefPtr<CIRVec4AluInstruction> CreateVec4AluInstruction(CObjectPool& pool, IR_OPCODE opcode, const PLATFORM_STR& platform,
                                                        uint32_t width, uint32_t registerCount, bool isPredicated)
{
    using Classes = SGenerationClasses<CIRVec4AluInstruction, CIRVec4AluInstructionLoomA, CIRVec4AluInstructionLoomA,
                                       CIRVec4AluInstructionLoomC, CIRVec4AluInstructionLoomC>;
    return Initialized(Classes::New(pool, platform, platform, opcode, width, isPredicated), registerCount);
}

CRefPtr<CIRVec4Alu64Instruction> CreateVec4Alu64Instruction(CObjectPool& pool, IR_OPCODE opcode, const PLATFORM_STR& platform,
                                                            uint32_t width)
{
    return Initialized(SEveryGeneration<CIRVec4Alu64Instruction>::New(pool, platform, platform, opcode, width), 1u);
}

CRefPtr<CIRVec4Fp64MacroInstruction> CreateVec4Fp64MacroInstruction(CObjectPool& pool, IR_OPCODE opcode,
                                                                    const PLATFORM_STR& platform, uint32_t width)
{
    return Initialized(SFromLoomC<CIRVec4Fp64MacroInstruction>::New(pool, platform, platform, opcode, width), 1u);
}

CRefPtr<CIRVec4AluMacroInstruction> CreateVec4AluMacroInstruction(CObjectPool& pool, IR_OPCODE opcode,
                                                                  const PLATFORM_STR& platform, uint32_t width)
{
    return Initialized(SFromLoomC<CIRVec4AluMacroInstruction>::New(pool, platform, platform, opcode, width), 1u);
}

} // namespace TARN
