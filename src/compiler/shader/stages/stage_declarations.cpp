/*
 * Carries register declarations from one shader to another and fills the holes in a declaration.
 * The copies walk the source by usage group, so channels of one register that differ in usage or
 * usage index reach the target in separate calls. The indexed range belongs to no group and is
 * copied on its own afterwards. The gap fillers change a declaration in place and leave registers
 * that are already declared as they are.
 */
#include "compiler/shader/stages/stage_declarations.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

void CopyInputDeclarations(const CShader& source, CShader& target)
{
    ForEachUsageGroup(*source.GetInputDeclarations(),
                      [&](const SUsageGroup& group) { target.DeclareInput(group.number, group.usage, group.mask); });
    CopyIndexedInputRange(source, target);
}

void CopyIndexedInputRange(const CShader& source, CShader& target)
{
    const CShaderInputDecl& inputs = *source.GetInputDeclarations();
    if (inputs.HasIndexing())
        target.DeclareIndexedInput(inputs.GetMinIndexedInputRegisterNum(), inputs.GetMaxIndexedInputRegisterNum());
}

void CopyOutputDeclarations(const CShader& source, CShader& target)
{
    const CShaderOutputDecl& outputs = *source.GetOutputDeclarations();
    ForEachUsageGroup(outputs, [&](const SUsageGroup& group) {
        target.DeclareOutput(group.number, group.usage, group.usageIndex, group.mask);
        // Invariance belongs to the register and not to the group, so a register split into two
        // groups sets it twice, with the same result.
        if (outputs.IsInvariant(group.number))
            target.GetOutputDeclarations()->SetInvariant(group.number);
    });
    if (outputs.HasIndexing())
        target.DeclareIndexedOutput(outputs.GetMinIndexedRegister(), outputs.GetMaxIndexedRegister());
}

void FillInputGaps(CShaderInputDecl& inputs, uint32_t end)
{
    // Stops at the smaller of `end` and the capacity. With registers 0 and 2 declared and an `end`
    // of 4, registers 1 and 3 are added.
    for (uint32_t number = 0; number < end && number < inputs.GetMaxRegisters(); ++number)
    {
        if (inputs.IsDeclared(number))
            continue;
        inputs.Declare(number);
        inputs.SetMask(number, SHADER_MASK::XYZW);
        inputs.SetInterpolationMode(number, SHADER_INTERPOLATION_MODE::CONSTANT);
    }
}

void FillOutputGaps(CShaderOutputDecl& outputs, uint32_t end)
{
    for (uint32_t number = 0; number < end && number < outputs.GetMaxRegisters(); ++number)
    {
        if (outputs.IsDeclared(number))
            continue;
        outputs.Declare(number);
        outputs.SetMask(number, SHADER_MASK::XYZW);
    }
}

bool SelectsInputByRegister(const CShaderInstruction& instruction)
{
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        const SShaderSourceRegisterToken& source = instruction.GetSourceRegister(index);
        if (source.type == IL_REGISTER_TYPE::INPUT && source.hasAccessRegister)
            return true;
    }
    return false;
}

} // namespace TARN
