/*
 * Translates what version 3.0 adds: declared outputs, indexed inputs and outputs, and texture
 * sampling. During the walk, declarations fill one record per register, and the position's record
 * also tells the base where to read the position for the clip distances. After the walk the base
 * calls DeclareRegisters(), which turns the records into declarations and adds index ranges if an
 * indexed operand was met. An output register shared by several attributes is the exception: its
 * earlier parts are declared during the walk itself.
 */
#include "frontends/d3d9/vertex/vertex_30_translator.h"

#include "frontends/d3d9/tokens/il_conversion.h"
#include "support/status.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{

CD3D9VertexShader30Translator::CD3D9VertexShader30Translator(SD3D9TranslationContext& context)
    : CD3D9VertexShader2xTranslator(context)
{
    // Hands the base the storage for the sampler records, which DeclareSamplers() later works
    // from.
    SetSamplerRecords(m_samplers);
}

void CD3D9VertexShader30Translator::TranslateInstruction(const SInstruction& instruction)
{
    switch (instruction.opcode)
    {
    case D3DSIO_DCL: return TranslateDeclaration(instruction);
    case D3DSIO_TEXLDL: return TranslateTexldl(instruction);
    default: return CD3D9VertexShader2xTranslator::TranslateInstruction(instruction);
    }
}

CILOperand CD3D9VertexShader30Translator::MapDestinationRegister(const SD3D9Destination& destination)
{
    if (destination.type != D3D9_REGISTER_TYPE::OUTPUT)
        return CD3D9VertexShader2xTranslator::MapDestinationRegister(destination);
    // Nothing is recorded on a write, unlike for the fixed outputs of earlier versions: here the
    // shader's own declarations fill the records.
    return destination.number < g_cOutputCount ? IL::Output(destination.number) : Refuse();
}

void CD3D9VertexShader30Translator::TranslateDeclaration(const SInstruction& instruction)
{
    const uint32_t number = instruction.destination.number;
    const uint32_t usageIndex = instruction.declaration.usageIndex;
    const SHADER_USAGE usage = MapD3D9DeclarationUsage30(instruction.declaration.usage, usageIndex);
    switch (instruction.destination.type)
    {
    // The span leaves out the last of the base's 17 records, so declaring input 16 is refused.
    case D3D9_REGISTER_TYPE::INPUT: return RecordDeclaration(std::span(m_inputs, g_cDeclarableInputCount), instruction, usage);
    case D3D9_REGISTER_TYPE::OUTPUT:
        // WriteClipDistances() reads the position from this register, so the declaration has to
        // come before the main program returns.
        if (usage == SHADER_USAGE::POSITION && usageIndex == 0)
            m_positionOutput = number;
        if (number < g_cOutputCount)
        {
            // Several attributes may share a register, whose record has room for one.
            SRegisterRecord earlier = m_outputs[number];
            // Channels declared again belong to the new attribute. If xy holds one attribute and
            // zw is now given to another, xy is declared at once and the record passes to zw. If
            // the same channels return, nothing is left to declare early.
            earlier.mask &= ~instruction.destination.writeMask;
            if (earlier.mask != SHADER_MASK::NONE)
                DeclareOutput(number, earlier);
        }
        return RecordDeclaration(m_outputs, instruction, usage);
    // The first walk has filled the record, if there is one.
    case D3D9_REGISTER_TYPE::SAMPLER: return m_emit.Check(TARN_CHECK(number < g_cSamplerCount));
    default: return;
    }
}

/// The level of detail is in the last channel of the coordinates, and the sampler's swizzle applies to the texel.
void CD3D9VertexShader30Translator::TranslateTexldl(const SInstruction& instruction)
{
    const SD3D9Source& coordinates = instruction.sources[0];
    const SD3D9Source& sampler = instruction.sources[1];
    // Checked before any operand is built, because the number is also used directly as that of the
    // texture resource.
    if (sampler.type != D3D9_REGISTER_TYPE::SAMPLER || sampler.number >= g_cSamplerCount)
        return m_emit.Check(TARN_FAIL("a sampler operand that names no sampler"));

    m_emit(BuildOpcodeToken(instruction), BuildDestinationOperand(instruction.destination), BuildSourceOperand(coordinates),
           IL::Resource(sampler.number).WithSwizzle(sampler.swizzle),
           BuildSourceOperand(sampler.WithSwizzle(SShaderSwizzle::Identity())),
           BuildSourceOperand(coordinates.Channel(SHADER_CHANNEL::W)));
}

void CD3D9VertexShader30Translator::DeclareRegisters()
{
    DeclareInputs();
    DeclareOutputs();
    DeclareSamplers(m_shader);
}

void CD3D9VertexShader30Translator::DeclareInputs()
{
    for (uint32_t number = 0; number < g_cDeclarableInputCount; ++number)
    {
        if (const SRegisterRecord& input = m_inputs[number]; input.isDeclared)
            m_shader.DeclareInput(number, input.usage, input.usageIndex, input.mask);
    }
    // Reads the declarations made just above. Inputs 1 and 4 give the range 1 to 4, as an index
    // may land on any number between.
    if (const CShaderInputDecl& inputs = *m_shader.GetInputDeclarations(); m_hasRelativeInput && inputs.GetCount() != 0)
        m_shader.DeclareIndexedInput(inputs.GetMinNumber(), inputs.GetMaxNumber());
}

void CD3D9VertexShader30Translator::DeclareOutput(uint32_t number, const SRegisterRecord& output)
{
    // Only the first position goes to the rasterizer.
    if (output.usage == SHADER_USAGE::POSITION && output.usageIndex != 0)
        m_shader.DeclareOutput(number, SHADER_USAGE::NONE, 0, output.mask);
    else
        m_shader.DeclareOutput(number, output.usage, output.usageIndex, output.mask);
}

void CD3D9VertexShader30Translator::DeclareOutputs()
{
    // The clip distances are declared already, and lie beyond what an index can reach.
    std::optional<uint32_t> lowest;
    uint32_t highest = 0;
    for (uint32_t number = 0; number < g_cOutputCount; ++number)
    {
        if (!m_outputs[number].isDeclared)
            continue;
        DeclareOutput(number, m_outputs[number]);
        // Keeps the first number found, which is the lowest because the loop ascends.
        lowest = lowest.value_or(number);
        highest = number;
    }
    // If outputs 0, 3 and 5 are declared, the range is 0 to 5. Without any declared output there
    // is no range to give.
    if (m_hasRelativeOutput && lowest)
        m_shader.DeclareIndexedOutput(*lowest, highest);
}

} // namespace TARN
