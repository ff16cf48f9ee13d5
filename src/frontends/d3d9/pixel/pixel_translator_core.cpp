// The instruction loop, the declarations and the operands of the pixel translator core.
#include "frontends/d3d9/pixel/pixel_translator_core.h"

#include "frontends/d3d9/tokens/il_conversion.h"
#include "support/status.h"

namespace TARN
{
namespace
{

/// A read adds to the declared components of only this many texture coordinates.
constexpr uint32_t g_cTrackedTexCoordCount = 3;

} // namespace

// The sampler flags are read from the context once, here, so its pipeline state must be in place
// before construction. The loop in Reset clears only isUsed and leaves these flags as they are.
CD3D9PixelShaderTranslatorCore::CD3D9PixelShaderTranslatorCore(SD3D9TranslationContext& context)
    : CD3D9PixelShaderTranslator(context)
{
    for (uint32_t sampler = 0; sampler < g_cD3D9SamplerCount; ++sampler)
    {
        m_samplers[sampler].compares = context.samplerCompares[sampler];
        m_samplers[sampler].gathers = context.samplerGathers[sampler];
    }
    // No mask is given, unlike for the colours below: a declaration sets it and NoteSourceRead
    // widens it.
    for (uint32_t stage = 0; stage < g_cD3D9TextureStageCount; ++stage)
        m_texCoords[stage] = {
            .number = g_cFirstTexCoordInput + stage, .usage = SHADER_USAGE::TEXTURE_COORDINATE, .usageIndex = stage};
    for (uint32_t color = 0; color < g_cColorInputCount; ++color)
    {
        m_colorInputs[color] = {.number = g_cFirstColorInput + color,
                                .usage = MapD3D9DeclarationUsage(D3D9_DECLARATION_USAGE::COLOR, color),
                                .mask = SHADER_MASK::XYZW,
                                .interpolation = SHADER_INTERPOLATION_MODE::LINEAR_CENTROID};
    }
    InitializeColorOutputs();
}

// Assigns whole records, so the isUsed marks that GetILRegisterNumber sets go back to their
// default. Reset depends on that, as it has no loop of its own for the outputs.
void CD3D9PixelShaderTranslatorCore::InitializeColorOutputs()
{
    for (uint32_t target = 0; target < g_cColorOutputCount; ++target)
        m_colorOutputs[target] = {
            .number = target, .usage = SHADER_USAGE::PRIMARY_COLOR, .usageIndex = target, .mask = SHADER_MASK::XYZW};
}

// The input records keep their numbers and usages from the constructor, so clearing isUsed is
// enough to let TranslateDeclaration accept a first declaration again. The temporary goes back to
// 0, its "none yet" value, because a number from an earlier run would name a register that the new
// run hasn't set aside.
void CD3D9PixelShaderTranslatorCore::Reset()
{
    CD3D9PixelShaderTranslator::Reset();
    for (uint32_t stage = 0; stage < g_cD3D9TextureStageCount; ++stage)
        m_texCoords[stage].isUsed = m_samplers[stage].isUsed = false;
    for (SD3D9RegisterRecord& record : m_colorInputs)
        record.isUsed = false;
    InitializeColorOutputs();
    m_dotProductTemporary = 0;
}

void CD3D9PixelShaderTranslatorCore::Translate()
{
    // A fresh reader makes each run start at the first token. Success is tested before Next, so
    // nothing more is read after a failure. A handler that takes further instructions from
    // m_reader, as TranslateTexM3x2 does for its last row, makes the loop go on behind them.
    for (m_reader = CD3D9TokenReader(GetTokens()); m_emit.Succeeded() && m_reader.Next();)
    {
        // A copy, since the handler may move the reader on.
        const SInstruction instruction = m_reader.GetInstruction();
        TranslateStreamInstruction(instruction);
    }
}

void CD3D9PixelShaderTranslatorCore::TranslateStreamInstruction(const SInstruction& instruction)
{
    // Must come before the translation, since it applies to the instruction that follows. A
    // failure is left in m_emit and ends the loop in Translate only after this instruction has
    // been handled.
    if (IsD3D9CountedOpcode(instruction.opcode))
        m_emit.Check(m_shader.InstrumentNextInstruction());
    TranslateInstruction(instruction);
}

// ---- Declarations and definitions

/// Only the first declaration of a register counts.
void CD3D9PixelShaderTranslatorCore::TranslateDeclaration(const SD3D9Destination& declared, D3D9_TEXTURE_TYPE textureType)
{
    const uint32_t number = declared.number;
    switch (declared.type)
    {
    case D3D9_REGISTER_TYPE::INPUT:
        // The constructor has already set mask and interpolation, so only the use is noted. Higher
        // numbers are ignored and don't fail the translation.
        if (number < g_cColorInputCount)
            m_colorInputs[number].isUsed = true;
        break;
    case D3D9_REGISTER_TYPE::TEXTURE:
        // The range test comes first because it guards the index. An out-of-range number fails the
        // translation, while a repeated declaration is skipped without an error.
        if (m_emit.Require(number < g_cD3D9TextureStageCount) && !m_texCoords[number].isUsed)
        {
            SD3D9RegisterRecord& record = m_texCoords[number];
            record.isUsed = true;
            record.mask = declared.writeMask;
            record.interpolation = declared.Has(D3D9_RESULT_MODIFIER::CENTROID) ? SHADER_INTERPOLATION_MODE::LINEAR_CENTROID
                                                                                : SHADER_INTERPOLATION_MODE::DEFAULT;
        }
        break;
    case D3D9_REGISTER_TYPE::SAMPLER:
        if (m_emit.Require(number < g_cD3D9SamplerCount) && !IsSamplerUsed(number))
        {
            SetSamplerUsed(number, true);
            SetSamplerResourceType(number, ConvertD3D9TextureType(textureType));
            SetSamplerReturnType(number, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
        }
        break;
    default: break;
    }
}

void CD3D9PixelShaderTranslatorCore::DefineFloatConstant(const SInstruction& definition)
{
    // A definition emits no instruction; its values go into the constant store. Below API level 9
    // the clamped store needs the same entry, or the two would disagree about this register.
    m_constants->SetFloatConstant(definition.destination.number, definition.values);
    if (m_context.apiLevel < D3D9_API_LEVEL::DIRECT3D_9)
        m_context.clampedConstants->SetFloatConstant(definition.destination.number, definition.values);
}

// Use flags and masks grow while instructions are translated, NoteSourceRead being one source of
// them, so the records describe the whole shader only once Translate has run.
void CD3D9PixelShaderTranslatorCore::DeclareRegisters()
{
    for (const SD3D9RegisterRecord& record : m_colorInputs)
        DeclareInput(record);
    DeclareInput(m_fogInput);
    for (const SD3D9RegisterRecord& record : m_texCoords)
        DeclareInput(record);
    CD3D9PixelShaderTranslator::DeclareRegisters();
}

// ---- Operands

IL_REGISTER_TYPE CD3D9PixelShaderTranslatorCore::GetILRegisterType(const SD3D9Register& named)
{
    // A number equal to the count is already outside. The resulting NONE makes TranslateRegister
    // stop before GetILRegisterNumber uses the number as an index.
    const auto within = [&](uint32_t count, IL_REGISTER_TYPE type) {
        return named.number < count ? type : IL_REGISTER_TYPE::NONE;
    };
    switch (named.type)
    {
    case D3D9_REGISTER_TYPE::TEMPORARY:
    case D3D9_REGISTER_TYPE::MISCELLANEOUS: return IL_REGISTER_TYPE::TEMPORARY;
    case D3D9_REGISTER_TYPE::INPUT: return IL_REGISTER_TYPE::INPUT;
    case D3D9_REGISTER_TYPE::TEXTURE: return within(g_cD3D9TextureStageCount, IL_REGISTER_TYPE::INPUT);
    case D3D9_REGISTER_TYPE::CONSTANT: return IL_REGISTER_TYPE::CONSTANT_BUFFER;
    case D3D9_REGISTER_TYPE::COLOR_OUTPUT: return within(g_cColorOutputCount, IL_REGISTER_TYPE::OUTPUT);
    case D3D9_REGISTER_TYPE::DEPTH_OUTPUT: return IL_REGISTER_TYPE::OUTPUT;
    case D3D9_REGISTER_TYPE::SAMPLER: return within(g_cD3D9SamplerCount, IL_REGISTER_TYPE::SAMPLER);
    default: return IL_REGISTER_TYPE::NONE;
    }
}

// Call it only after GetILRegisterType has accepted the register, because the colour output case
// indexes its array unchecked. Inputs are limited here instead: with two colours, numbers 0 and 1
// are the colours, 2 is the fog factor, and 3 or more falls back to the first colour.
uint32_t CD3D9PixelShaderTranslatorCore::GetILRegisterNumber(const SD3D9Register& named)
{
    switch (named.type)
    {
    // The fog factor follows the two colours.
    case D3D9_REGISTER_TYPE::INPUT: return g_cFirstColorInput + (named.number <= g_cColorInputCount ? named.number : 0);
    case D3D9_REGISTER_TYPE::TEXTURE: return g_cFirstTexCoordInput + named.number;
    case D3D9_REGISTER_TYPE::COLOR_OUTPUT: m_colorOutputs[named.number].isUsed = true; return m_colorOutputs[named.number].number;
    case D3D9_REGISTER_TYPE::DEPTH_OUTPUT: m_writesDepth = true; return g_cDepthOutput;
    case D3D9_REGISTER_TYPE::MISCELLANEOUS: return 0;
    default: return named.number;
    }
}

CILOperand CD3D9PixelShaderTranslatorCore::TranslateRegister(const SD3D9Register& named)
{
    // The type is settled before the number, since asking for the number has side effects and
    // needs a valid register. On failure the caller gets an empty operand and may carry on, as
    // m_emit holds the error.
    const IL_REGISTER_TYPE type = GetILRegisterType(named);
    if (!m_emit.Require(type != IL_REGISTER_TYPE::NONE))
        return {};

    const uint32_t number = GetILRegisterNumber(named);
    if (type == IL_REGISTER_TYPE::TEMPORARY)
    {
        NoteTemporary(number);
        m_usesTemporaries = true;
    }
    return IL::Register(type, number);
}

CILOperand CD3D9PixelShaderTranslatorCore::TranslateDestinationRegister(const SD3D9Destination& destination)
{
    // The result is ignored on purpose: the failure stays in m_emit and stops the loop after this
    // instruction.
    m_emit.Require(destination.hasParameterMark && !destination.isRelative);
    const CILOperand operand = TranslateRegister(destination);
    // One mask gathers the components written to all outputs, colour and depth alike.
    if (operand.Type() == IL_REGISTER_TYPE::OUTPUT)
        m_outputWriteMask |= destination.writeMask;
    return operand.Masked(destination.writeMask)
        .Saturated(destination.IsSaturated())
        .WithPrecision(ConvertD3D9Precision(destination.minPrecision));
}

CILOperand CD3D9PixelShaderTranslatorCore::TranslateSourceRegister(const SD3D9Source& source)
{
    // For a constant only the type of this operand matters; the usage map then translates the
    // source itself, modifiers and swizzle included. The relative index is added last, to either
    // kind of operand.
    const CILOperand named = TranslateRegister(source);
    const CILOperand operand = named.Type() == IL_REGISTER_TYPE::CONSTANT_BUFFER ? m_usageMap->TranslateSource(source)
                                                                                 : ApplyD3D9SourceFields(named, source);
    return source.isRelative ? operand.Indexed(GetRelativeAddressRegister()) : operand;
}

// The fallback for versions without relative addressing; a version that has it overrides this.
CILOperand CD3D9PixelShaderTranslatorCore::GetRelativeAddressRegister()
{
    m_emit.Check(TARN_FAIL("relative addressing that this version does not have"));
    return {};
}

// Handlers should read texture coordinates through this and not through TranslateSourceRegister,
// which leaves the declared mask unchanged.
CILOperand CD3D9PixelShaderTranslatorCore::ReadSource(const SD3D9Source& source, SHADER_MASK used)
{
    const CILOperand operand = TranslateSourceRegister(source);
    NoteSourceRead(operand, used);
    return operand;
}

void CD3D9PixelShaderTranslatorCore::NoteSourceRead(const CILOperand& source, SHADER_MASK used)
{
    // The subtraction is unsigned, so a number below the first texture coordinate wraps to a huge
    // value and fails the range test. The channels used pass through the swizzle: if only X is
    // used of a source swizzled wzyx, W is added to the mask.
    const uint32_t stage = source.Number() - g_cFirstTexCoordInput;
    if (source.Type() == IL_REGISTER_TYPE::INPUT && stage < g_cTrackedTexCoordCount)
        m_texCoords[stage].mask |= source.AsSource().token.Swizzle().ReadMask(used);
}

CILOperation CD3D9PixelShaderTranslatorCore::ApplyPredicate(const CILOperation& operation, const SInstruction& instruction)
{
    return instruction.isPredicated ? operation.Predicated(TranslateSourceRegister(instruction.predicate)) : operation;
}

} // namespace TARN
