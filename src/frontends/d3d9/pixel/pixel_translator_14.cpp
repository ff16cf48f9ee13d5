// The instructions of pixel version 1.4. The arithmetic ones are those of the earlier versions too.
#include "frontends/d3d9/pixel/pixel_translator_14.h"

namespace TARN
{

using enum SHADER_CHANNEL;

CD3D9PixelShader14Translator::CD3D9PixelShader14Translator(SD3D9TranslationContext& context)
    : CD3D9PixelShaderTranslatorCore(context)
{
    // Any texture may be bound, so all three coordinates are passed.
    for (uint32_t sampler = 0; sampler < g_cD3D9SamplerCount; ++sampler)
    {
        m_samplers[sampler].resourceType =
            context.textureTypes[sampler] != 0 ? SHADER_RESOURCE_TYPE::TEXTURE_CUBE : SHADER_RESOURCE_TYPE::TEXTURE_3D;
    }
    // texkill tests three components in this version, so w isn't read.
    m_texKillReadMask = SHADER_MASK::XYZ;
}

void CD3D9PixelShader14Translator::Reset()
{
    CD3D9PixelShaderTranslatorCore::Reset();
    // Aliases and cached modifiers describe registers of the previous run. If they were kept, a
    // read in the next one could be redirected to a coordinate that was never copied there.
    m_modifierCache = {};
    m_aliases = {};
    m_hasBumpFlag = {};
}

void CD3D9PixelShader14Translator::Translate()
{
    CD3D9PixelShaderTranslatorCore::Translate();

    // The colour is what the program leaves in r0.
    SD3D9Source color = MakeD3D9Temporary(0);
    // r0 may exist only as an alias of a texture coordinate, with no instruction having written
    // it, so the alias is resolved before the final move.
    ResolveCoordinateAlias(color, SHADER_MASK::XYZW);
    // The output is clamped to 0 to 1: a 1.5 left in r0 becomes 1.
    Emit(D3DSIO_MOV, Saturated(MakeDestinationFromRegister({.type = D3D9_REGISTER_TYPE::COLOR_OUTPUT})), {color});
}

void CD3D9PixelShader14Translator::TranslateStreamInstruction(const SInstruction& instruction)
{
    // Temporaries index per-register tables such as m_aliases, so a number beyond the tracked ones
    // is refused. Registers of other types pass.
    const auto isTracked = [](const SD3D9Register& named) {
        return named.type != D3D9_REGISTER_TYPE::TEMPORARY || named.number < g_cTrackedTemporaryCount;
    };
    m_emit.Require(!instruction.isPredicated && isTracked(instruction.destination));
    for (const SD3D9Source& source : instruction.Sources())
        m_emit.Require(isTracked(source));

    switch (instruction.opcode)
    {
    case D3DSIO_DEF: DefineFloatConstant(instruction); break;
    case D3DSIO_MOV:
    case D3DSIO_ADD:
    case D3DSIO_SUB:
    case D3DSIO_MUL:
    case D3DSIO_MAD:
    case D3DSIO_DP3:
    case D3DSIO_DP4:
    case D3DSIO_CMP:
    case D3DSIO_LRP:
    case D3DSIO_CND: TranslateArithmetic(instruction); break;
    default: TranslateTextureInstruction(instruction); break;
    }
    // Comes after the co-issued instruction is translated, so its sources are resolved before the
    // redirect is flushed.
    if (instruction.isCoIssued)
        FlushCoissueRedirect();
}

// ---- Arithmetic

void CD3D9PixelShader14Translator::TranslateArithmetic(SInstruction instruction)
{
    // Taken from the instruction as it was decoded, before the registers are remapped and the
    // destination is replaced. The sources are changed in place, which is why the instruction is
    // passed by value.
    const SHADER_MASK used = GetUsedChannels(instruction);
    const std::span sources(instruction.sources.data(), instruction.sourceCount);
    SD3D9Destination result = instruction.destination;
    RemapRegister(result);
    for (SD3D9Source& source : sources)
    {
        RemapRegister(source);
        ResolveCoordinateAlias(source, used);
    }
    CheckCoissueHazard(result);
    for (SD3D9Source& source : sources)
        ExpandSourceModifier(source, used);

    // The instruction writes the form of the destination before its shift, and FinishDestination
    // completes the result from the full one. Every path through the branches below has to reach
    // that call.
    instruction.destination = BeforeShift(result);
    if (instruction.opcode == D3DSIO_LRP)
        TranslateLerp(instruction);
    else if (instruction.opcode == D3DSIO_CND)
        TranslateConditional(instruction);
    else
    {
        SeparateAllConstantSources(instruction);
        Emit(instruction);
    }
    FinishDestination(result);
}

// Computes (atOne - atZero) * weight + atZero in two instructions. With weight 0.25 and the ends 8
// and 4, the difference is 4 and the result 4 * 0.25 + 4 = 5.
void CD3D9PixelShader14Translator::TranslateLerp(const SInstruction& instruction)
{
    SD3D9Source weight = instruction.sources[0];
    SD3D9Source atOne = instruction.sources[1];
    const SD3D9Source& atZero = instruction.sources[2];
    // The second instruction still reads the weight and atZero, so the difference must not land on
    // either. atOne is used up by the first and needs no such care.
    const SD3D9Destination difference = ChooseIntermediate(instruction.destination, weight, atZero);

    SeparateConstantSources(atOne, atZero);
    Emit(D3DSIO_ADD, difference, {atOne, Negated(atZero)});
    SeparateConstantSources(weight, atZero);
    Emit(D3DSIO_MAD, instruction.destination, {MakeSourceFromRegister(difference), weight, atZero});
}

// Takes the second source where the first is above 0.5. Since cmp tests against zero, the margin
// 0.5 - tested is compared instead and the two choices swap places: 0.75 gives -0.25 and picks
// ifAboveHalf, while exactly 0.5 gives 0 and picks otherwise.
void CD3D9PixelShader14Translator::TranslateConditional(const SInstruction& instruction)
{
    SD3D9Source tested = instruction.sources[0];
    SD3D9Source ifAboveHalf = instruction.sources[1];
    const SD3D9Source& otherwise = instruction.sources[2];
    const SD3D9Source half = Half();
    // The margin has a register of its own, because the destination may be one of the two sources
    // that cmp has yet to read.
    const SD3D9Source margin = GetIntermediate();

    SeparateConstantSources(tested, half);
    Emit(D3DSIO_ADD, margin, SHADER_MASK::XYZW, {Negated(tested), half});
    SeparateConstantSources(ifAboveHalf, otherwise);
    Emit(D3DSIO_CMP, instruction.destination, {margin, otherwise, ifAboveHalf});
}

// ---- Texture instructions

void CD3D9PixelShader14Translator::TranslateTextureInstruction(const SInstruction& instruction)
{
    switch (instruction.opcode)
    {
    case D3DSIO_TEXCOORD: return TranslateTexCoord(instruction);
    case D3DSIO_TEX: return TranslateTexLoad(instruction);
    case D3DSIO_TEXKILL: return TranslateKill(instruction);
    case D3DSIO_TEXDEPTH: return TranslateTexDepth(instruction);
    case D3DSIO_BEM: return TranslateBem(instruction);
    // The two phases are one sequence to the hardware.
    default: return;
    }
}

void CD3D9PixelShader14Translator::TranslateTexCoord(const SInstruction& instruction)
{
    const SD3D9Destination& result = instruction.destination;
    const SD3D9Source& coordinates = instruction.sources[0];
    DeclareTexCoordInput(coordinates.number, SHADER_MASK::XYZW);
    m_emit.Require(result.type == D3D9_REGISTER_TYPE::TEMPORARY && coordinates.type == D3D9_REGISTER_TYPE::TEXTURE);
    // What follows uses the register numbers as indices into m_aliases, so a refused instruction
    // has to leave here.
    if (!m_emit.Succeeded())
        return;

    if (coordinates.modifier == D3D9_SOURCE_MODIFIER::DIVIDE_Z || coordinates.modifier == D3D9_SOURCE_MODIFIER::DIVIDE_W)
    {
        const SHADER_CHANNEL divisor = coordinates.modifier == D3D9_SOURCE_MODIFIER::DIVIDE_Z ? Z : W;
        // The reciprocal waits in x of the result until the multiplication replaces it. Dividing
        // (2, 4, 8) by z puts 0.125 there and ends with 0.25 and 0.5 in x and y.
        Emit(D3DSIO_RCP, result, SHADER_MASK::X, {MakeSourceFromRegister(coordinates).Channel(divisor)});
        Emit(D3DSIO_MUL, result, {coordinates, MakeSourceFromRegister(result).Channel(X)});
    }
    else if (coordinates.swizzle.IsIdentity())
    {
        // Whoever reads these components can read the input instead.
        ClearCoordinateAliases(result);
        // No instruction is emitted, only the components are noted. The old aliases of the result
        // are cleared first, or a component could point to two coordinates at once.
        // FinishDestination is skipped, since no register was written.
        m_aliases[result.number][coordinates.number] |= result.writeMask;
        return;
    }
    else
        Emit(D3DSIO_MOV, result, {coordinates});
    FinishDestination(result);
}

/// The number of the destination is also that of the sampler.
void CD3D9PixelShader14Translator::TranslateTexLoad(const SInstruction& instruction)
{
    const SD3D9Destination& result = instruction.destination;
    SD3D9Source coordinates = instruction.sources[0];
    const bool dividesByZ = coordinates.modifier == D3D9_SOURCE_MODIFIER::DIVIDE_Z;
    const bool dividesByW = coordinates.modifier == D3D9_SOURCE_MODIFIER::DIVIDE_W;
    // Besides the division, the swizzle xyww also reads the fourth component, which then has to be
    // declared.
    const bool readsW = dividesByW || coordinates.swizzle == SShaderSwizzle::Named("xyww");
    if (coordinates.type == D3D9_REGISTER_TYPE::TEXTURE)
        DeclareTexCoordInput(coordinates.number, readsW ? SHADER_MASK::XYZW : SHADER_MASK::XYZ);
    ResolveCoordinateAlias(coordinates, result.writeMask);
    SetSamplerUsed(result.number, true);

    // A projected sample divides by the fourth component.
    if (dividesByZ)
        coordinates.swizzle = SShaderSwizzle::Named("xyzz");
    // A reordered coordinate is first copied to the scratch register, and the sample reads it from
    // there in plain order. Division by w skips the copy: both xyzw and xyww already have w in the
    // fourth place.
    if (!dividesByW && !coordinates.swizzle.IsIdentity())
    {
        Emit(D3DSIO_MOV, g_cCoordinateScratch, SHADER_MASK::XYZW, {coordinates});
        coordinates = g_cCoordinateScratch;
    }
    EmitSample(dividesByZ || dividesByW ? D3D9_SAMPLE_CONTROL::PROJECT : D3D9_SAMPLE_CONTROL::PLAIN, result, coordinates,
               result.number);
    FinishDestination(result);
}

void CD3D9PixelShader14Translator::TranslateKill(SInstruction instruction)
{
    SD3D9Source tested = MakeSourceFromRegister(instruction.destination);
    if (tested.type == D3D9_REGISTER_TYPE::TEXTURE)
        DeclareTexCoordInput(tested.number, instruction.destination.writeMask);
    ResolveCoordinateAlias(tested, SHADER_MASK::XYZ);
    // TranslateTexKill takes the tested register from the destination, so the resolved one, which
    // may now be a texture coordinate, is put back there.
    instruction.destination = MakeDestinationFromRegister(tested);
    TranslateTexKill(instruction, SHADER_MASK::XYZ);
}

/// The depth is x / y of the register.
void CD3D9PixelShader14Translator::TranslateTexDepth(const SInstruction& instruction)
{
    // The reciprocal overwrites only y of the register, so x is still intact for the
    // multiplication. With x = 3 and y = 4, y becomes 0.25 and the depth 0.75.
    const SD3D9Destination reciprocal = MakeDestinationFromRegister(instruction.destination, SHADER_MASK::Y);
    SD3D9Source fraction = MakeSourceFromRegister(instruction.destination);
    ResolveCoordinateAlias(fraction, SHADER_MASK::XY);

    Emit(D3DSIO_RCP, reciprocal, {fraction.Channel(Y)});
    FinishDestination(reciprocal);
    Emit(D3DSIO_MUL, {.type = D3D9_REGISTER_TYPE::DEPTH_OUTPUT}, SHADER_MASK::XYZW,
         {fraction.Channel(X), MakeSourceFromRegister(reciprocal).Channel(Y)});
}

/// Adds to the first source the second, transformed by the bump matrix of the destination's stage.
void CD3D9PixelShader14Translator::TranslateBem(const SInstruction& instruction)
{
    SD3D9Destination result = instruction.destination;
    result.writeMask = SHADER_MASK::XY;
    SD3D9Source base = instruction.sources[0];
    SD3D9Source perturbation = instruction.sources[1];
    for (SD3D9Source* source : {&base, &perturbation})
    {
        ResolveCoordinateAlias(*source, result.writeMask);
        ExpandSourceModifier(*source, result.writeMask);
    }
    const CILOperand matrix = UseBumpMatrix(result.number);
    DefineFractionConstants();

    // Both rows read the perturbation and the final addition reads the base, so the offset must
    // not overwrite either before then.
    const SD3D9Destination offset = ChooseIntermediate(result, base, perturbation);
    const CILOperand vector = ReadSource(perturbation, result.writeMask);
    for (const SHADER_CHANNEL row : {X, Y})
    {
        const CILOperand product = WriteRegister(offset, ChannelMask(row)).Channel(row);
        // The matrix is packed into one register, with the factors for x in xy and those for y in
        // zw. For the matrix (1, 2, 3, 4) and the vector (5, 6) the offset is 5 + 12 = 17 in x and
        // 15 + 24 = 39 in y.
        m_emit(IL_OPCODE::DOT2_F32, product, vector, row == X ? matrix : matrix.Swizzled("zwxy"));
        m_emit(IL_OPCODE::ADD_F32, product, product, IL::Imm(0.0f, 0.0f, 0.0f, 0.0f));
    }
    Emit(D3DSIO_ADD, BeforeShift(result), {MakeSourceFromRegister(offset), base});
    FinishDestination(result);
}

} // namespace TARN
