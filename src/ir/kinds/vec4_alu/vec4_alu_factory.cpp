/*
 * Creates vec4 ALU instructions of the class that fits the platform's generation. Each factory
 * gives New a list of classes by generation, and Initialized gets the new object together with the
 * register count for its operands.
 */
#include "ir/factory.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction_loom_c.h"
#include "ir/kinds/vec4_alu/vec4_macro_instructions.h"

namespace TARN
{
namespace
{

// The first argument is the common type, and the other four stand for generations. The two void
// entries are the places where CreateVec4AluInstruction has its LoomA class.
template <class Class>
using SFromLoomC = SGenerationClasses<Class, void, void, Class, Class>;

} // namespace

ErrorCode CreateVec4AluInstruction(CRefPtr<CIRVec4AluInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                   const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount, bool isPredicated)
{
    using Classes = SGenerationClasses<CIRVec4AluInstruction, CIRVec4AluInstructionLoomA, CIRVec4AluInstructionLoomA,
                                       CIRVec4AluInstructionLoomC, CIRVec4AluInstructionLoomC>;
    // The platform is passed twice because the constructor takes one after the pool, and New takes
    // one more for its choice.
    return Initialized(made, Classes::New(pool, platform, platform, opcode, width, isPredicated), registerCount);
}

ErrorCode CreateVec4Alu64Instruction(CRefPtr<CIRVec4Alu64Instruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                     const PLATFORM_STR& platform, uint32_t width)
{
    // The count is fixed at one register, so here even the moves and adds, which would accept
    // more, get one.
    return Initialized(made, SEveryGeneration<CIRVec4Alu64Instruction>::New(pool, platform, platform, opcode, width), 1u);
}

ErrorCode CreateVec4Fp64MacroInstruction(CRefPtr<CIRVec4Fp64MacroInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                         const PLATFORM_STR& platform, uint32_t width)
{
    return Initialized(made, SFromLoomC<CIRVec4Fp64MacroInstruction>::New(pool, platform, platform, opcode, width), 1u);
}

ErrorCode CreateVec4AluMacroInstruction(CRefPtr<CIRVec4AluMacroInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                        const PLATFORM_STR& platform, uint32_t width)
{
    return Initialized(made, SFromLoomC<CIRVec4AluMacroInstruction>::New(pool, platform, platform, opcode, width), 1u);
}

} // namespace TARN
