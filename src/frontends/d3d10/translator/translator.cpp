// The walk over a program, and the way of every instruction into the shader.
#include "frontends/d3d10/translator/translator.h"

#include "compiler/shader/shader.h"
#include "il/output_decl.h"

#include <tarn/shader_input_decl.h>
#include <tarn/shader_instruction.h>

namespace TARN
{

ErrorCode CD3D10Translator::Translate(const uint32_t* tokens)
{
    TARN_TRY(m_reader.ReadHeader(tokens));
    if (m_shader.Has(WORKAROUND::FORBID_REFACTORING_BY_DEFAULT))
        m_shader.SetRefactoringForbidden(true);

    while (!m_reader.IsAtEnd())
    {
        SD3D10DecodedInstruction decoded;
        TARN_TRY(m_reader.DecodeInstruction(decoded));
        // Only operations are instrumented. A declaration may add no instruction of its own, so it
        // makes no such request.
        if (!IsDeclaration(decoded.Opcode()))
            TARN_TRY(m_shader.InstrumentNextInstruction());
        // Scratch registers are counted afresh for each instruction, since they carry nothing over
        // to the next one.
        m_scratchCount = 0;
        TARN_TRY(TranslateInstruction(decoded));
    }
    FillDeclarationGaps();

    // END takes the same way as other instructions, so a program without operations still has its
    // declarations flushed and its temporaries declared.
    CShaderInstruction end;
    end.SetOpcode(IL_OPCODE::END);
    return AppendInstruction(end);
}

ErrorCode CD3D10Translator::TranslateInstruction(const SD3D10DecodedInstruction& decoded)
{
    return IsDeclaration(decoded.Opcode()) ? TranslateDeclaration(decoded) : TranslateOperation(decoded);
}

ErrorCode CD3D10Translator::AppendInstruction(CShaderInstruction& instruction)
{
    // Collected inputs and outputs have to reach the shader ahead of the instruction that may use
    // them.
    FlushDeclarations();
    // This asks whether a count was set, not whether it is zero: a program that declared 0
    // temporaries is not declared again.
    if (!m_temporaryCount)
        DeclareTemporaries(0);
    return m_shader.AppendInstruction(instruction);
}

void CD3D10Translator::FlushDeclarations()
{
    m_inputs.Flush([&](const SGroup& input) { m_shader.DeclareInput(input.number, input.usage, input.mask); });
    m_outputs.Flush([&](const SGroup& output) { m_shader.DeclareOutput(output.number, output.usage, 0, output.mask); });
}

void CD3D10Translator::FillDeclarationGaps()
{
    CShaderInputDecl* inputs = m_shader.GetInputDeclarations();
    CShaderOutputDecl* outputs = m_shader.GetOutputDeclarations();
    // If either table is absent, neither is filled.
    if (!inputs || !outputs)
        return;

    for (uint32_t number = 0; number < inputs->GetMaxNumber(); ++number)
    {
        if (inputs->IsDeclared(number))
            continue;
        inputs->Declare(number);
        // A filler names no channels and asks for no interpolation. With a bound of 3 and only
        // input 0 declared, inputs 1 and 2 become such fillers.
        inputs->SetMask(number, SHADER_MASK::NONE);
        inputs->SetInterpolationMode(number, SHADER_INTERPOLATION_MODE::CONSTANT);
    }
    for (uint32_t number = 0; number < outputs->GetMaxNumber(); ++number)
    {
        if (!outputs->IsDeclared(number))
            outputs->Declare(number);
    }
}

void CD3D10Translator::DeclareTemporaries(uint32_t count)
{
    m_temporaryCount = count;
    // One more, for the scratch register.
    m_shader.DeclareTemporaryRegisters(count + 1);
}

uint32_t CD3D10Translator::GetScratchRegister()
{
    if (!m_temporaryCount)
        DeclareTemporaries(0);
    // The scratch register follows the program's own: with 4 temporaries these are 0 to 3, scratch
    // is 4, and 5 are declared.
    return *m_temporaryCount;
}

} // namespace TARN
