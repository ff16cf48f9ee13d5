/*
 * Works out which inputs of a pixel shader need attribute set-up, and records their number, their
 * components, which are constant and where the primitive ID lies. FillPixelAttributes is the entry
 * and walks the declared registers once for each question. An attribute's number is its place
 * among the registers that were not skipped, not the register number, so a change to what one walk
 * skips has to be weighed against the others.
 */
#include "compiler/output/pixel_attributes.h"

#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/stage_declarations.h"

namespace TARN
{
namespace
{

/// These reach the shader through the payload, without attribute set-up.
bool IsPayloadUsage(SHADER_USAGE usage)
{
    return usage == SHADER_USAGE::FRONT_FACE || IsSampleRateUsage(usage);
}

// The highest channel in use decides, and lower gaps are filled: a mask with just W gives XYZW,
// one with just X gives XY.
ATTRIBUTE_COMPONENTS GetComponents(SHADER_MASK mask)
{
    if (HasChannel(mask, SHADER_CHANNEL::W))
        return ATTRIBUTE_COMPONENTS::XYZW;
    if (HasChannel(mask, SHADER_CHANNEL::Z))
        return ATTRIBUTE_COMPONENTS::XYZ;
    return mask == SHADER_MASK::NONE ? ATTRIBUTE_COMPONENTS::NONE : ATTRIBUTE_COMPONENTS::XY;
}

uint32_t CountAttributes(const CPixelShader& shader, std::span<ATTRIBUTE_COMPONENTS> components)
{
    const CShaderInputDecl& inputs = *shader.GetInputDeclarations();
    uint32_t count = 0;
    const auto add = [&](uint32_t number) {
        // Counting goes on when the span is full, so the result can exceed its size and no entry
        // is written past the end.
        if (count < components.size())
            components[count] = GetComponents(inputs.GetMask(number));
        ++count;
    };
    for (const uint32_t number : DeclaredNumbers(&inputs))
    {
        const SHADER_USAGE usage = inputs.GetUsage(number, SHADER_CHANNEL::X);
        const bool hasPrimitiveId = ChannelsWithUsage(inputs, number, SHADER_USAGE::PRIMITIVE_ID) != SHADER_MASK::NONE;
        // A primitive ID in any channel makes the register an attribute, whatever the usage of its
        // X channel.
        if (hasPrimitiveId || (usage != SHADER_USAGE::POSITION && !IsPayloadUsage(usage)))
            add(number);
        // Direct3D keeps a place for the positions in the linkage between the stages.
        if (IsD3D10OrLater(shader.GetClient()) && (usage == SHADER_USAGE::POSITION || usage == SHADER_USAGE::SAMPLE_POSITION))
            add(number);
    }
    return count;
}

// Counts the attributes in front of the first register with a primitive ID, and stops there. A
// front face and two texture coordinates before it give attribute 2, as the front face adds
// nothing. The count is added to the record's field, which must therefore start at zero.
void LocatePrimitiveId(const CShaderInputDecl& inputs, SCompilerOutputPixelShader_LoomA& record)
{
    for (const uint32_t number : DeclaredNumbers(&inputs))
    {
        const SHADER_MASK channels = ChannelsWithUsage(inputs, number, SHADER_USAGE::PRIMITIVE_ID);
        for (const SHADER_CHANNEL channel : ChannelsOf(channels))
            record.primitiveIdChannels[ChannelIndex(channel)] = true;
        if (channels != SHADER_MASK::NONE)
            return;
        record.primitiveIdAttribute += !IsPayloadUsage(inputs.GetUsage(number, SHADER_CHANNEL::X));
    }
}

uint32_t GetConstantInterpolationMask(const CPixelShader& shader, const SPixelShaderInputState& state)
{
    using MODE = SHADER_INTERPOLATION_MODE;
    const CShaderInputDecl& inputs = *shader.GetInputDeclarations();
    // Shaders with default interpolation turn flat only for OpenGL with constant color
    // interpolation in the state.
    const bool isFlatByDefault = shader.GetClient() == CLIENT::OPENGL && state.colorInterpolation == MODE::CONSTANT;
    uint32_t mask = 0;
    uint32_t attribute = 0;
    for (const uint32_t number : DeclaredNumbers(&inputs))
    {
        const SHADER_USAGE usage = inputs.GetUsage(number, SHADER_CHANNEL::X);
        // Skipped registers do not advance the attribute number, so later ones move up. If a
        // skipped position is followed by a constant, a linear and a constant input, attributes 0
        // and 2 are marked.
        if (IsPayloadUsage(usage) || (usage == SHADER_USAGE::POSITION && !IsD3D10OrLater(shader.GetClient())))
            continue;
        const MODE mode = inputs.GetInterpolationMode(number);
        if (mode == MODE::CONSTANT || (mode == MODE::DEFAULT && isFlatByDefault))
            mask |= WrappedBit(attribute);
        ++attribute;
    }
    return mask;
}

} // namespace

void FillPixelAttributes(const CPixelShader& shader, const SPixelShaderInputState& state,
                         SCompilerOutputPixelShader_LoomA& record, std::span<ATTRIBUTE_COMPONENTS> components)
{
    const SPixelFogState& fog = state.fog;
    const bool hasFogAttribute =
        fog.isEnabled && (fog.formula == FOG_FORMULA::FROM_INPUT || fog.source == FOG_SOURCE::INPUT_REGISTER);
    // Fog read from an input adds one attribute after those of the shader: four inputs with such
    // fog give 5. It gets no entry in `components`.
    record.attributeCount = CountAttributes(shader, components) + hasFogAttribute;
    record.hasAttributes = record.attributeCount != 0;
    record.constantInterpolationMask = GetConstantInterpolationMask(shader, state);
    record.hasPrimitiveId = shader.GetPixelData().hasPrimitiveIdInput;
    if (record.hasPrimitiveId)
        LocatePrimitiveId(*shader.GetInputDeclarations(), record);
}

} // namespace TARN
