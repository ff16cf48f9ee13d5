/*
 * Converts the driver's vertex and pixel state into two results: the context that steers
 * translation and the input state for later compilation. It also works out where the pushed
 * constants for fog and bump mapping lie, as byte offsets and a count of registers. The pixel
 * layout is built in two steps, because the fog part follows from the state alone while the bump
 * part depends on which stages the translated shader flagged. The fog input is likewise looked up
 * in the declarations of the translated shader.
 */
#include "frontends/d3d9/pipeline_state.h"

#include "support/status.h"

#include <tarn/shader_input_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

// The pushed constants of a pixel shader: one register for fog, two for luminance pairs, then the bump matrices.
constexpr uint32_t g_cRegisterBytes = 32;
// These offsets are in bytes from the start of the pushed constants. All the fog values lie below
// 32, within the first register.
constexpr int32_t g_cFogColorOffset = 0;
constexpr int32_t g_cLinearFogOffsets[] = {16, 20};
constexpr int32_t g_cExponentialFogOffset = 24;
constexpr int32_t g_cExponentialSquaredFogOffset = 28;
// The 64 bytes from here up to the first matrix at 96 hold eight pairs of a scale and an offset.
constexpr int32_t g_cFirstLuminanceOffset = 32;
constexpr int32_t g_cLuminanceBytes = 8;
constexpr int32_t g_cFirstBumpMatrixOffset = 96;
constexpr int32_t g_cBumpMatrixBytes = 16;

constexpr uint32_t g_cClipPlanesPerRegister = 2;
constexpr uint32_t g_cSecondResponseModeCount = 3;

constexpr bool IsFogOn(D3D9_FOG_MODE mode)
{
    // The range test relies on the order of the enumerators: the modes that turn fog on must stay
    // contiguous, with these two at the ends.
    return mode >= D3D9_FOG_MODE::FROM_INPUT && mode <= D3D9_FOG_MODE::LINEAR_FROM_INPUT;
}

constexpr bool ReadsFogInput(D3D9_FOG_MODE mode)
{
    return mode == D3D9_FOG_MODE::FROM_INPUT || mode == D3D9_FOG_MODE::LINEAR_FROM_INPUT;
}

SHADER_INTERPOLATION_MODE ConvertInterpolation(int32_t code)
{
    using enum SHADER_INTERPOLATION_MODE;
    // Codes count from CONSTANT, so code 0 means CONSTANT. The sum is formed in 64 bits so that a
    // huge code cannot overflow; it compares as too large and becomes LINEAR.
    const int64_t mode = int64_t{code} + static_cast<int64_t>(CONSTANT);
    return mode <= static_cast<int64_t>(LINEAR_NO_PERSPECTIVE_SAMPLE) ? static_cast<SHADER_INTERPOLATION_MODE>(mode) : LINEAR;
}

uint32_t CountProjectedComponents(D3D9_TEXTURE_PROJECTION projection)
{
    switch (projection)
    {
    case D3D9_TEXTURE_PROJECTION::TWO_COMPONENTS: return 2;
    case D3D9_TEXTURE_PROJECTION::THREE_COMPONENTS: return 3;
    case D3D9_TEXTURE_PROJECTION::FOUR_COMPONENTS: return 4;
    // Zero means that the stage is not projected.
    default: return 0;
    }
}

SPixelFogState ConvertFog(const SD3D9PixelState& state)
{
    SPixelFogState fog = {};
    if (!IsFogOn(state.fogMode))
        return fog;

    fog.isEnabled = true;
    fog.source = state.fogOption == D3D9_FOG_OPTION::EYE_DEPTH ? FOG_SOURCE::POSITION_W : FOG_SOURCE::POSITION_Z;
    // This overrides the depth chosen above, since the value to which the linear formula applies
    // comes from an input register.
    if (state.fogMode == D3D9_FOG_MODE::LINEAR_FROM_INPUT)
        fog.source = FOG_SOURCE::INPUT_REGISTER;
    switch (state.fogMode)
    {
    case D3D9_FOG_MODE::FROM_INPUT: fog.formula = FOG_FORMULA::FROM_INPUT; break;
    case D3D9_FOG_MODE::EXPONENTIAL: fog.formula = FOG_FORMULA::EXPONENTIAL; break;
    case D3D9_FOG_MODE::EXPONENTIAL_SQUARED: fog.formula = FOG_FORMULA::EXPONENTIAL_SQUARED; break;
    // Among the modes that pass IsFogOn, LINEAR and LINEAR_FROM_INPUT end here. They share a
    // formula and differ only in the source set above.
    default: fog.formula = FOG_FORMULA::LINEAR; break;
    }
    return fog;
}

void ConvertSampler(const SD3D9PixelState& state, uint32_t sampler, SD3D9TranslationContext& context,
                    SPixelShaderInputState& inputState)
{
    // Code 0 leaves the second response off, and codes above 3 are ignored. Codes 1 to 3 become
    // modes 0 to 2, so code 2 selects mode 1.
    if (const uint32_t code = state.samplerStateCodes[sampler]; code != 0 && code <= g_cSecondResponseModeCount)
    {
        inputState.usesSecondResponse[sampler] = true;
        inputState.secondResponseModes[sampler] = code - 1;
    }
    inputState.convertsFromYuv[sampler] = state.samplerConvertsFromYuv[sampler];
    context.samplerCompares[sampler] = state.samplerCompares[sampler] != 0;
    context.samplerGathers[sampler] = state.samplerGathers[sampler] != 0;
}

} // namespace

SVertexShaderInputState ConvertD3D9VertexState(const SD3D9VertexState& state, SD3D9TranslationContext& context)
{
    // The count starts again from zero because the context belongs to the caller. It also serves
    // as the next free clip distance.
    context.clipPlaneCount = 0;
    for (uint32_t plane = 0; plane < g_cD3D9ClipPlaneCount; ++plane)
    {
        context.clipPlanes[plane] = SD3D9ClipPlaneEntry();
        if ((state.clipPlaneMask >> plane & 1) == 0)
            continue;
        // Distances are handed out without gaps. A mask of 0x29 enables planes 0, 3 and 5, which
        // take distances 0, 1 and 2. Consecutive distances fill the channels of one output
        // register before moving on to the next.
        const uint32_t distance = context.clipPlaneCount++;
        context.clipPlanes[plane] = {.isEnabled = true,
                                     .plane = plane,
                                     .outputRegister = g_cD3D9FirstClipDistanceOutput + distance / g_cChannelCount,
                                     .channel = g_cChannels[distance % g_cChannelCount]};
    }
    return {};
}

SPixelShaderInputState ConvertD3D9PixelState(const SD3D9PixelState& state, SD3D9TranslationContext& context)
{
    SPixelShaderInputState inputState = {};
    context.allSamplersCompare = state.isShadowCompareVariant != 0;
    inputState.isShadowCompareVariant = context.allSamplersCompare;
    for (uint32_t sampler = 0; sampler < g_cD3D9SamplerCount; ++sampler)
    {
        // In the shadow-compare variant all samplers compare, so the settings of single samplers
        // are not converted and their flags in the context stay as they were. The texture types
        // are still needed.
        if (!context.allSamplersCompare)
            ConvertSampler(state, sampler, context, inputState);
        context.textureTypes[sampler] = state.textureTypes[sampler];
    }
    for (uint32_t stage = 0; stage < g_cD3D9TextureStageCount; ++stage)
        context.projectedComponents[stage] = CountProjectedComponents(state.textureProjections[stage]);

    inputState.colorInterpolation = ConvertInterpolation(state.colorInterpolation);
    inputState.textureInterpolation = ConvertInterpolation(state.textureInterpolation);
    inputState.fogInterpolation = ConvertInterpolation(state.fogInterpolation);
    inputState.fog = ConvertFog(state);
    context.isFogEnabled = IsFogOn(state.fogMode);
    context.isFogFromInput = ReadsFogInput(state.fogMode);
    return inputState;
}

COwnedPtr<SD3D9VertexClipRecord> CreateD3D9VertexClipRecord(const SD3D9VertexState& state)
{
    // The span reaches up to the highest enabled plane and includes the gaps, unlike the packed
    // distances above. A mask of 0b101 spans three planes and takes two registers; an empty mask
    // takes none.
    const auto planeSpan = static_cast<uint32_t>(std::bit_width(state.clipPlaneMask));
    return MakeOwned<SD3D9VertexClipRecord>(SD3D9VertexClipRecord{DivideRoundingUp(planeSpan, g_cClipPlanesPerRegister), 0});
}

COwnedPtr<SD3D9PixelConstantLayout> CreateD3D9PixelConstantLayout(const SD3D9PixelState& state)
{
    SD3D9PixelConstantLayout layout;
    if (state.fogMode != D3D9_FOG_MODE::NONE)
        layout.registerCount = 1;
    if (IsFogOn(state.fogMode))
        layout.fogColor = g_cFogColorOffset;
    switch (state.fogMode)
    {
    case D3D9_FOG_MODE::EXPONENTIAL: layout.exponentialFog = g_cExponentialFogOffset; break;
    case D3D9_FOG_MODE::EXPONENTIAL_SQUARED: layout.exponentialSquaredFog = g_cExponentialSquaredFogOffset; break;
    case D3D9_FOG_MODE::LINEAR:
    case D3D9_FOG_MODE::LINEAR_FROM_INPUT: std::ranges::copy(g_cLinearFogOffsets, layout.linearFog); break;
    // Fog whose factor comes straight from an input needs the color and no parameters.
    default: break;
    }
    return MakeOwned<SD3D9PixelConstantLayout>(layout);
}

void ApplyBumpConstantLayout(const CD3D9Translator& translator, SD3D9PixelConstantLayout& layout)
{
    if (!IsPixel1xVersion(translator.GetVersion()))
        return;
    for (uint32_t stage = 0; stage < g_cD3D9TextureStageCount; ++stage)
    {
        if (!translator.HasBumpFlag(stage))
            continue;
        SD3D9BumpOffsets& offsets = layout.bump[stage];
        // For stage 2 the matrix starts at 96 + 2 * 16 = 128, the luminance scale at 32 + 2 * 8 =
        // 48 and the luminance offset at 52.
        offsets.matrix = g_cFirstBumpMatrixOffset + static_cast<int32_t>(stage) * g_cBumpMatrixBytes;
        offsets.luminanceScale = g_cFirstLuminanceOffset + static_cast<int32_t>(stage) * g_cLuminanceBytes;
        offsets.luminanceOffset = offsets.luminanceScale + g_cLuminanceBytes / 2;

        const auto matrixEnd = static_cast<uint32_t>(offsets.matrix + g_cBumpMatrixBytes);
        // The count runs from the start of the block, so it covers the fog and luminance registers
        // below even when they are unused. Stage 2 ends at byte 144 and needs five registers. The
        // maximum keeps what the fog or an earlier stage required.
        layout.registerCount = std::max(layout.registerCount, DivideRoundingUp(matrixEnd, g_cRegisterBytes));
    }
}

ErrorCode FindFogFactorInput(const SD3D9PixelState& state, const CPixelShader& shader, SPixelShaderInputState& inputState)
{
    if (!ReadsFogInput(state.fogMode))
        return ErrorCode::Ok();

    // A model 3.0 shader may declare the fog in any channel, beside other inputs in the same register: the pixel reads
    // the channel that holds it.
    const CShaderInputDecl& inputs = *shader.GetInputDeclarations();
    // The first match wins, in order of register and then channel. The result goes into the fog
    // state that ConvertD3D9PixelState returned, so that call has to come first.
    for (uint32_t number = inputs.GetMinNumber(); number <= inputs.GetMaxNumber(); ++number)
    {
        for (const SHADER_CHANNEL channel : g_cChannels)
        {
            if (!inputs.IsDeclared(number) || inputs.GetUsage(number, channel) != SHADER_USAGE::FOG_FACTOR)
                continue;
            inputState.fog.inputRegister = number;
            inputState.fog.inputChannel = ChannelIndex(channel);
            return ErrorCode::Ok();
        }
    }
    return TARN_FAIL("no input carries the fog factor");
}

} // namespace TARN
