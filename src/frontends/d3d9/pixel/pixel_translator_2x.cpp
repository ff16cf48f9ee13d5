/*
 * Turns flow control, predicates, gradients and the definitions of integer and boolean constants
 * into IL, and leaves other instructions to the core. TranslateInstruction chooses the path, with
 * hooks that map Direct3D 9 opcodes, comparisons and register types to those of the IL.
 * Conditional calls, ifs and breaks on a predicate meet in TranslateCondition. Counted loops share
 * m_repeats: opening one takes a channel of the counter temporary, closing one gives it back, and
 * a label starts the nest afresh. Every rep that is written therefore needs its endrep in the same
 * function.
 */
#include "frontends/d3d9/pixel/pixel_translator_2x.h"

#include "frontends/d3d9/tokens/il_conversion.h"

namespace TARN
{

IL_OPCODE CD3D9PixelShader2xTranslator::GetILOpcode(const SInstruction& instruction) const
{
    using enum IL_OPCODE;
    // NONE means that the opcode isn't one of the shared flow instructions, and the search goes on
    // below.
    if (const IL_OPCODE shared = ConvertD3D9FlowOpcode(instruction.opcode); shared != NONE)
        return shared;
    switch (instruction.opcode)
    {
    case D3DSIO_DSX: return DERIV_X;
    case D3DSIO_DSY: return DERIV_Y;
    case D3DSIO_TEXLDD: return SAMPLE_GRAD;
    default: return CD3D9PixelShaderTranslatorCore::GetILOpcode(instruction);
    }
}

IL_COMPARISON CD3D9PixelShader2xTranslator::GetILComparison(const SInstruction& instruction) const
{
    return ConvertD3D9Comparison(instruction.control);
}

IL_REGISTER_TYPE CD3D9PixelShader2xTranslator::GetILRegisterType(const SD3D9Register& named)
{
    switch (named.type)
    {
    case D3D9_REGISTER_TYPE::INT_CONSTANT:
    case D3D9_REGISTER_TYPE::BOOL_CONSTANT: return IL_REGISTER_TYPE::CONSTANT_BUFFER;
    case D3D9_REGISTER_TYPE::LOOP_COUNTER: return IL_REGISTER_TYPE::TEMPORARY;
    case D3D9_REGISTER_TYPE::PREDICATE: return IL_REGISTER_TYPE::PREDICATE;
    default: return CD3D9PixelShaderTranslatorCore::GetILRegisterType(named);
    }
}

void CD3D9PixelShader2xTranslator::TranslateInstruction(const SInstruction& instruction)
{
    switch (instruction.opcode)
    {
    // A label must reset the loop state before anything of its subroutine is translated. After
    // that it is written like a call, as an opcode with a label.
    case D3DSIO_LABEL: BeginSubroutine(); [[fallthrough]];
    case D3DSIO_CALL: return m_emit(MakeLabelledOperation(instruction));
    // The first source is the label here, so the condition is the second. For if and breakp it is
    // the first.
    case D3DSIO_CALLNZ: return TranslateCondition(MakeLabelledOperation(instruction), instruction.sources[1]);
    case D3DSIO_IF:
    case D3DSIO_BREAKP: return TranslateCondition(MakeOpcodeToken(instruction), instruction.sources[0]);
    case D3DSIO_REP: return TranslateRepeat(instruction);
    case D3DSIO_ENDREP: return TranslateEndRepeat(instruction);
    case D3DSIO_SETP: return TranslateSetPredicate(instruction);
    case D3DSIO_TEXLDD: return TranslateSample(instruction, instruction.destination.writeMask);
    case D3DSIO_DEFI: return m_constants->SetIntConstantRaw(instruction.destination.number, instruction.values);
    case D3DSIO_DEFB: {
        // The boolean is stored as a float in all four channels: 1 becomes (1.0, 1.0, 1.0, 1.0).
        const auto value = static_cast<float>(instruction.values.front());
        return m_constants->SetBoolConstantRaw(instruction.destination.number, MakeD3D9FloatRecord(value, value, value, value));
    }
    default: return CD3D9PixelShaderTranslatorCore::TranslateInstruction(instruction);
    }
}

/// The IL labels of a pixel shader start at 1.
CILOperation CD3D9PixelShader2xTranslator::MakeLabelledOperation(const SInstruction& instruction)
{
    const SD3D9Source& label = instruction.sources[0];
    m_emit.Require(label.type == D3D9_REGISTER_TYPE::LABEL);
    return MakeOpcodeToken(instruction).Label(label.number + 1);
}

void CD3D9PixelShader2xTranslator::BeginSubroutine()
{
    // A label inside an open rep fails the translation. Clearing the whole nest also sets counters
    // to 0, which makes the next loop allocate a new temporary.
    m_emit.Require(m_repeats.depth == 0);
    m_repeats = {};
}

// Writes an operation that depends on one value being zero or not. Boolean constant 6, for
// example, is read from channel 6 % 4 = 2, which is z.
void CD3D9PixelShader2xTranslator::TranslateCondition(const CILOperation& operation, SD3D9Source condition)
{
    // Four booleans share a row of the constant buffer.
    if (condition.type == D3D9_REGISTER_TYPE::BOOL_CONSTANT)
        condition.swizzle = SShaderSwizzle::Replicate(g_cChannels[condition.number % g_cChannelCount]);

    const CILOperand value = ReadSource(condition);
    // A negated condition means "not", but -1 is just as non-zero as 1, so a sign on the operand
    // would change nothing. The negation has to select the opposite test instead.
    const bool isInverted = value.AsSource().token.negate;
    m_emit(operation.Test(isInverted ? IL_ZERO_TEST::ZERO : IL_ZERO_TEST::NON_ZERO), value.Negated(isInverted));
}

void CD3D9PixelShader2xTranslator::TranslateSetPredicate(const SInstruction& instruction)
{
    // The destination is translated first because its mask decides which channels of the two
    // sources are read.
    const CILOperand predicate = TranslateDestinationRegister(instruction.destination);
    const CILOperand left = ReadSource(instruction.sources[0], predicate.Mask());
    const CILOperand right = ReadSource(instruction.sources[1], predicate.Mask());
    m_emit(MakeOpcodeToken(instruction), predicate, left, right);
}

bool CD3D9PixelShader2xTranslator::SkipEmptyLoop(D3D9_OPCODE endOpcode)
{
    // The reader moves on only if the opcode matches. The end instruction is then swallowed
    // together with its loop, and the depth stays as it was.
    return m_reader.PeekOpcode() == endOpcode && m_reader.Next();
}

/// `control` is the integer constant whose x holds the number of rounds.
void CD3D9PixelShader2xTranslator::OpenCountedLoop(SLoopNest& nest, const SD3D9Source& control)
{
    if (!m_emit.Require(nest.depth < SLoopNest::g_cMaxDepth))
        return;
    if (nest.counters == 0)
        nest.counters = AllocateTemporary();

    // The outermost loop counts in x and the next one in y. The increment comes after the channel
    // is chosen, and the check above keeps a fifth level from going past w.
    const CILOperand counter = IL::Temp(nest.counters).Channel(g_cChannels[nest.depth++]);
    const CILOperand rounds = ReadSource(control.WithSwizzle(SShaderSwizzle::Replicate(SHADER_CHANNEL::X)), counter.Mask());
    m_emit(IL_OPCODE::COUNTED_LOOP, counter, IL::Imm(0), rounds, IL::Imm(1));
}

void CD3D9PixelShader2xTranslator::TranslateRepeat(const SInstruction& instruction)
{
    if (!SkipEmptyLoop(D3DSIO_ENDREP))
        OpenCountedLoop(m_repeats, instruction.sources[0]);
}

void CD3D9PixelShader2xTranslator::TranslateEndRepeat(const SInstruction& instruction)
{
    if (!m_emit.Require(m_repeats.depth != 0))
        return;
    // The channel becomes free again, so two loops that follow each other at the same level both
    // count in the same one.
    --m_repeats.depth;
    TranslateGenericInstruction(instruction);
}

} // namespace TARN
