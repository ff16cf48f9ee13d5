/*
 * Translates the inputs and the aL loops of version 3.0. Input declarations are gathered in
 * m_inputs, one record for each IL register, and DeclareRegisters writes them, so it has to run
 * after the instructions. Only an attribute displaced by another in the same register is written
 * at once. DescribeInput and GetILRegisterNumber must agree on where position, face and the other
 * inputs lie. Loops keep aL in a temporary apart from their counters: TranslateLoop sets it,
 * TranslateEndLoop steps it, and the nesting depth selects the step and the channel in which an
 * outer value is saved.
 */
#include "frontends/d3d9/pixel/pixel_translator_30.h"

#include "frontends/d3d9/tokens/il_conversion.h"

#include <algorithm>

namespace TARN
{
namespace
{

// The IL inputs. Register 1 is left for the fog factor.
constexpr uint32_t g_cPositionInput = 0;
// Input register 0 lies in IL input 2 and register 9 in IL input 11, which leaves room for ten
// below the face.
constexpr uint32_t g_cFirstAttributeInput = 2;
constexpr uint32_t g_cFaceInput = 12;

bool IsMiscellaneous(const SD3D9Register& named, D3D9_MISCELLANEOUS_REGISTER which)
{
    return named.type == D3D9_REGISTER_TYPE::MISCELLANEOUS && named.number == static_cast<uint32_t>(which);
}

bool IsPosition(const SD3D9Register& named)
{
    return IsMiscellaneous(named, D3D9_MISCELLANEOUS_REGISTER::POSITION);
}

bool IsFace(const SD3D9Register& named)
{
    return IsMiscellaneous(named, D3D9_MISCELLANEOUS_REGISTER::FACE);
}

// Asked only when the declaration has no centroid modifier, which takes precedence over the usage.
SHADER_INTERPOLATION_MODE GetUsageInterpolation(SHADER_USAGE usage)
{
    switch (usage)
    {
    case SHADER_USAGE::PRIMARY_COLOR:
    case SHADER_USAGE::SECONDARY_COLOR: return SHADER_INTERPOLATION_MODE::LINEAR_CENTROID;
    case SHADER_USAGE::DEPTH:
    case SHADER_USAGE::BLEND_WEIGHT:
    case SHADER_USAGE::BLEND_INDICES:
    case SHADER_USAGE::NORMAL:
    case SHADER_USAGE::POINT_SIZE:
    case SHADER_USAGE::TANGENT:
    case SHADER_USAGE::BINORMAL:
    case SHADER_USAGE::FOG_FACTOR: return SHADER_INTERPOLATION_MODE::LINEAR;
    default: return SHADER_INTERPOLATION_MODE::DEFAULT;
    }
}

SD3D9RegisterRecord DescribeInput(const SD3D9Destination& declared, const SD3D9Declaration& declaration)
{
    SD3D9RegisterRecord record = {.number = g_cFirstAttributeInput + declared.number,
                                  .usage = MapD3D9DeclarationUsage30(declaration.usage, declaration.usageIndex),
                                  .mask = declared.writeMask};
    if (IsPosition(declared))
        record = {.number = g_cPositionInput, .usage = SHADER_USAGE::POSITION, .mask = SHADER_MASK::XYZW};
    else if (IsFace(declared))
        record = {.number = g_cFaceInput, .usage = SHADER_USAGE::FRONT_FACE, .mask = SHADER_MASK::X};

    // These fields are set last because position and face replace the whole record above, which
    // would reset them. The interpolation also depends on the final usage.
    record.isUsed = true;
    record.usageIndex = declaration.usageIndex;
    record.interpolation = declared.Has(D3D9_RESULT_MODIFIER::CENTROID) ? SHADER_INTERPOLATION_MODE::LINEAR_CENTROID
                                                                        : GetUsageInterpolation(record.usage);
    return record;
}

} // namespace

void CD3D9PixelShader30Translator::Reset()
{
    CD3D9PixelShader2xTranslator::Reset();
    m_loops.depth = 0;
    std::ranges::fill(m_inputs, SD3D9RegisterRecord());
}

IL_OPCODE CD3D9PixelShader30Translator::GetILOpcode(const SInstruction& instruction) const
{
    switch (instruction.opcode)
    {
    case D3DSIO_ENDLOOP: return IL_OPCODE::END_COUNTED_LOOP;
    case D3DSIO_TEXLDL: return IL_OPCODE::SAMPLE_LOD;
    default: return CD3D9PixelShader2xTranslator::GetILOpcode(instruction);
    }
}

void CD3D9PixelShader30Translator::TranslateInstruction(const SInstruction& instruction)
{
    // Sampler declarations go on to the base translators. The others describe inputs and are
    // collected.
    if (instruction.opcode == D3DSIO_DCL && instruction.destination.type != D3D9_REGISTER_TYPE::SAMPLER)
        return TranslateInputDeclaration(instruction);
    switch (instruction.opcode)
    {
    case D3DSIO_LOOP: return TranslateLoop(instruction);
    case D3DSIO_ENDLOOP: return TranslateEndLoop(instruction);
    case D3DSIO_TEXLDL: return TranslateSample(instruction, instruction.destination.writeMask);
    default: return CD3D9PixelShader2xTranslator::TranslateInstruction(instruction);
    }
}

// ---- Inputs

IL_REGISTER_TYPE CD3D9PixelShader30Translator::GetILRegisterType(const SD3D9Register& named)
{
    // An input whose IL number would lie past the end of the records has no register. Its number
    // is tested with the offset included, as that is the index in m_inputs.
    if (named.type == D3D9_REGISTER_TYPE::INPUT && g_cFirstAttributeInput + named.number >= g_cInputRecordCount)
        return IL_REGISTER_TYPE::NONE;
    return IsPosition(named) || IsFace(named) ? IL_REGISTER_TYPE::INPUT : CD3D9PixelShader2xTranslator::GetILRegisterType(named);
}

uint32_t CD3D9PixelShader30Translator::GetILRegisterNumber(const SD3D9Register& named)
{
    if (named.type == D3D9_REGISTER_TYPE::INPUT)
        return g_cFirstAttributeInput + named.number;
    if (IsPosition(named))
        return g_cPositionInput;
    return IsFace(named) ? g_cFaceInput : CD3D9PixelShader2xTranslator::GetILRegisterNumber(named);
}

CILOperand CD3D9PixelShader30Translator::TranslateSourceRegister(const SD3D9Source& source)
{
    const CILOperand operand = CD3D9PixelShader2xTranslator::TranslateSourceRegister(source);
    // The face input is declared with x alone, so whatever swizzle the shader gives, x is read.
    return IsFace(source) ? operand.WithSwizzle(SShaderSwizzle::Replicate(SHADER_CHANNEL::X)) : operand;
}

void CD3D9PixelShader30Translator::TranslateInputDeclaration(const SInstruction& instruction)
{
    const SD3D9RegisterRecord record = DescribeInput(instruction.destination, instruction.declaration);
    if (!m_emit.Require(record.number < g_cInputRecordCount))
        return;

    // Several attributes may share a register, whose record has room for one.
    SD3D9RegisterRecord earlier = std::exchange(m_inputs[record.number], record);
    // If xy of a register is declared first and zw later, the record now holds zw, and the earlier
    // one keeps xy and is written here. If xy is declared twice, nothing remains of the first and
    // it is dropped.
    earlier.mask &= ~record.mask;
    if (earlier.isUsed && earlier.mask != SHADER_MASK::NONE)
        DeclareAttribute(earlier);
}

// Position with a usage index above 0 also becomes a plain attribute but keeps its interpolation.
// The position proper is declared with all four components, whatever mask it came with.
void CD3D9PixelShader30Translator::DeclareAttribute(SD3D9RegisterRecord record)
{
    // What the rasterizer has no special use for is a plain attribute.
    if (record.usage == SHADER_USAGE::NONE || record.usage == SHADER_USAGE::TESS_FACTOR)
    {
        record.usage = SHADER_USAGE::NONE;
        record.interpolation = SHADER_INTERPOLATION_MODE::LINEAR;
    }
    else if (record.usage == SHADER_USAGE::POSITION && record.usageIndex != 0)
        record.usage = SHADER_USAGE::NONE;
    else if (record.usage == SHADER_USAGE::POSITION)
        record.mask = SHADER_MASK::XYZW;
    DeclareInput(record);
}

void CD3D9PixelShader30Translator::DeclareRegisters()
{
    // Without any input, lowest stays above highest and the test below fails, so no range is
    // declared. With inputs 2 and 5 in use the range is 2 to 5, gaps included.
    uint32_t lowest = UINT32_MAX;
    uint32_t highest = 0;
    for (uint32_t number = 0; number <= g_cFaceInput; ++number)
    {
        if (!m_inputs[number].isUsed)
            continue;
        DeclareAttribute(m_inputs[number]);
        lowest = std::min(lowest, number);
        highest = number;
    }
    if (m_usesRelativeAddressing && lowest <= highest)
        m_shader.DeclareIndexedInput(lowest, highest);

    // The fixed colour and texture-coordinate inputs of the core don't exist in this version.
    CD3D9PixelShaderTranslator::DeclareRegisters();
}

// ---- Loops

CILOperand CD3D9PixelShader30Translator::LoopRegister()
{
    // Allocated at the first use. BeginSubroutine leaves it alone, so all loops of the shader, and
    // the subroutines called from them, share one aL.
    if (m_loopRegister == 0)
        m_loopRegister = AllocateTemporary();
    return IL::Temp(m_loopRegister).X();
}

CILOperand CD3D9PixelShader30Translator::SavedLoopRegister()
{
    if (m_saveRegister == 0)
        m_saveRegister = AllocateTemporary();
    // The channel depends on the current depth, so saving and restoring must happen at the same
    // one: before OpenCountedLoop raises it and after TranslateEndLoop has lowered it.
    return IL::Temp(m_saveRegister).Channel(g_cChannels[m_loops.depth]);
}

CILOperand CD3D9PixelShader30Translator::GetRelativeAddressRegister()
{
    // DeclareRegisters needs this flag to declare the inputs as an indexed range.
    m_usesRelativeAddressing = true;
    return LoopRegister();
}

void CD3D9PixelShader30Translator::BeginSubroutine()
{
    CD3D9PixelShader2xTranslator::BeginSubroutine();
    m_emit.Require(m_loops.depth == 0);
    m_loops = {};
    // The subroutine gets a save temporary of its own. With a shared one, a loop in it could
    // overwrite the aL that a loop in its caller has saved in the same channel.
    m_saveRegister = 0;
    m_isInMainProgram = false;
}

void CD3D9PixelShader30Translator::TranslateLoop(const SInstruction& instruction)
{
    // The test for an empty loop comes first, as such a loop takes no level and can't exceed the
    // limit.
    if (SkipEmptyLoop(D3DSIO_ENDLOOP) || !m_emit.Require(m_loops.depth < SLoopNest::g_cMaxDepth))
        return;

    // The integer constant holds the number of rounds, the first value of aL and its step.
    const SD3D9Source control = instruction.sources[1].WithSwizzle(SShaderSwizzle::Identity());
    const CILOperand start = TranslateSourceRegister(control.Channel(SHADER_CHANNEL::Y));
    // Kept until the matching endloop, which adds it to aL. A constant of (3, 5, 2) makes three
    // rounds with aL at 5, 7 and 9.
    m_loopSteps[m_loops.depth] = TranslateSourceRegister(control.Channel(SHADER_CHANNEL::Z));

    const CILOperand loopRegister = LoopRegister();
    // The old value must be saved before the start value replaces it. The matching endloop asks
    // the same question at the same depth, so a save and its restore go together.
    if (MayInterruptLoop())
        m_emit.Mov(SavedLoopRegister(), loopRegister);
    m_emit.Mov(loopRegister, start);
    // This has to come last because it raises the depth, by which the step and the saved value
    // above are filed.
    OpenCountedLoop(m_loops, control);
}

void CD3D9PixelShader30Translator::TranslateEndLoop(const SInstruction& instruction)
{
    if (!m_emit.Require(m_loops.depth != 0))
        return;

    const CILOperand loopRegister = LoopRegister();
    // The step is added before the end of the loop is written, so it belongs to the body and runs
    // in each completed round. Lowering the depth first selects the step that this loop stored.
    m_emit(IL_OPCODE::ADD_I32, loopRegister, loopRegister, m_loopSteps[--m_loops.depth]);
    TranslateGenericInstruction(instruction);
    // The restore follows the end of the loop and so runs once, after the last round, giving the
    // enclosing loop its aL back.
    if (MayInterruptLoop())
        m_emit.Mov(loopRegister, SavedLoopRegister());
}

} // namespace TARN
