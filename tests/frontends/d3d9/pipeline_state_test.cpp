/*
 * Checks how Direct3D 9 pixel state and clip plane masks turn into the inputs of shader
 * translation. The pixel tests fill an SD3D9PixelState and pass it to ConvertD3D9PixelState, which
 * returns the shader input state and writes the rest into a caller's SD3D9TranslationContext. The
 * fog and bump tests also compare the constant layout, where -1 marks an absent constant. The last
 * two tests translate a shader first, because the fog channel and the bumped stages are known only
 * from its code.
 */
#include "compiler/shader/stages/pixel_shader.h"
#include "frontends/d3d9/pipeline_state.h"
#include "tests/support/frontends/d3d9_translation.h"

#include <gtest/gtest.h>

namespace TARN::Test
{
namespace
{

TEST(D3D9PipelineState, ClipRecordCoversThePlanesUpToTheHighestBit)
{
    // Two planes share one register, and gaps below the highest bit still count. In 0b100010 the
    // highest bit is 5, so planes 0 to 5 are covered and take 3 registers, though only two planes
    // are enabled.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {0b1, 1}, {0b10, 1}, {0b100, 2}, {0b100010, 3}, {0x80000000, 16}};
    for (const auto& [mask, registerCount] : cases)
        EXPECT_EQ(CreateD3D9VertexClipRecord({mask})->planeRegisterCount, registerCount) << mask;
}

TEST(D3D9PipelineState, ShadowCompareVariantIgnoresTheStateOfSingleSamplers)
{
    // Stage numbers differ per field, so that a value leaking from one sampler to another would
    // show up.
    SD3D9PixelState state = {};
    state.samplerStateCodes[1] = 3;
    state.samplerStateCodes[2] = 4;
    state.samplerConvertsFromYuv[3] = 7;
    state.samplerCompares[4] = state.samplerGathers[5] = 1;
    state.textureTypes[15] = 2;
    // The value 16 gives no projected components, whereas THREE_COMPONENTS gives 3.
    state.textureProjections[0] = static_cast<D3D9_TEXTURE_PROJECTION>(16);
    state.textureProjections[7] = D3D9_TEXTURE_PROJECTION::THREE_COMPONENTS;

    // One state is converted twice. The variant drops what belongs to single samplers, namely the
    // second response, YUV conversion, compare and gather, but keeps the texture types and
    // projections. Sampler code 3 requests a second response with mode 2 and code 4 requests none,
    // so stage 2 is false both times.
    for (const bool isVariant : {false, true})
    {
        state.isShadowCompareVariant = isVariant;
        SD3D9TranslationContext context;
        const SPixelShaderInputState input = ConvertD3D9PixelState(state, context);
        EXPECT_EQ(input.isShadowCompareVariant, isVariant);
        EXPECT_EQ(input.usesSecondResponse[1], !isVariant);
        EXPECT_EQ(input.secondResponseModes[1], isVariant ? 0u : 2u);
        EXPECT_FALSE(input.usesSecondResponse[2]);
        EXPECT_EQ(input.convertsFromYuv[3], isVariant ? 0 : 7);
        EXPECT_EQ(context.samplerCompares[4], !isVariant);
        EXPECT_EQ(context.samplerGathers[5], !isVariant);
        EXPECT_EQ(context.textureTypes[15], 2);
        EXPECT_EQ(context.projectedComponents[0], 0u);
        EXPECT_EQ(context.projectedComponents[7], 3u);
    }
}

TEST(D3D9PipelineState, MapsInterpolationCodes)
{
    // Codes -1, 0 and 6 map to code + 2, while 7 falls back to mode 3. INT32_MAX must be caught
    // before the addition, which would overflow.
    const std::pair<int32_t, uint32_t> cases[] = {{-1, 1}, {0, 2}, {6, 8}, {7, 3}, {INT32_MAX, 3}};
    for (const auto& [code, mode] : cases)
    {
        SD3D9PixelState state = {};
        state.textureInterpolation = code;
        SD3D9TranslationContext context;
        EXPECT_EQ(static_cast<uint32_t>(ConvertD3D9PixelState(state, context).textureInterpolation), mode) << code;
    }
}

TEST(D3D9PipelineState, EachFogModeHasItsFormulaAndConstants)
{
    const struct
    {
        int32_t mode;
        bool isFromInput;
        std::array<uint32_t, 3> enabledFormulaSource;
        // The first six words of the constant layout. Taken as byte offsets in 16-byte registers,
        // 16 and 20 are x and y of register 1, and 24 and 28 are its z and w, so each formula has
        // its own place there. Mode 6 disables the fog like mode 0, yet differs from it in the
        // first word.
        std::array<int32_t, 6> layout;
    } cases[] = {
        {0, false, {0, 0, 0}, {0, -1, -1, -1, -1, -1}}, {1, true, {1, 0, 1}, {1, 0, -1, -1, -1, -1}},
        {2, false, {1, 1, 1}, {1, 0, -1, -1, 24, -1}},  {3, false, {1, 2, 1}, {1, 0, -1, -1, -1, 28}},
        {4, false, {1, 3, 1}, {1, 0, 16, 20, -1, -1}},  {5, true, {1, 3, 2}, {1, 0, 16, 20, -1, -1}},
        {6, false, {0, 0, 0}, {1, -1, -1, -1, -1, -1}},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.mode);
        SD3D9PixelState state = {};
        state.fogMode = static_cast<D3D9_FOG_MODE>(test.mode);
        state.fogOption = D3D9_FOG_OPTION::EYE_DEPTH;
        SD3D9TranslationContext context;
        const SPixelFogState fog = ConvertD3D9PixelState(state, context).fog;
        EXPECT_EQ((std::array<uint32_t, 3>{fog.isEnabled, static_cast<uint32_t>(fog.formula), static_cast<uint32_t>(fog.source)}),
                  test.enabledFormulaSource);
        EXPECT_EQ(context.isFogFromInput, test.isFromInput);

        // The bit_cast compiles only while the layout is exactly 30 trivially copyable 32-bit
        // words, so a new member must be counted here. Only the leading six words are compared.
        const auto words = std::bit_cast<std::array<int32_t, 30>>(*CreateD3D9PixelConstantLayout(state));
        EXPECT_TRUE(std::equal(test.layout.begin(), test.layout.end(), words.begin()));
    }
}

TEST(D3D9PipelineState, TheFogOfAModel30ShaderIsReadFromTheChannelThatHoldsIt)
{
    // Inputs v0 to v9 are IL inputs 2 to 11. The fog may lie in any channel, and share its register with other inputs.
    const struct
    {
        const char* text;
        uint32_t inputRegister;
        uint32_t inputChannel;
    } cases[] = {
        {"ps_3_0; dcl_fog v0.x; mov oC0, v0.xxxx", 2, 0},
        {"ps_3_0; dcl_fog v0; mov oC0, v0", 2, 0},
        {"ps_3_0; dcl_texcoord0 v0; dcl_fog v1.y; mov oC0, v1.yyyy", 3, 1},
        {"ps_3_0; dcl_texcoord0 v1.x; dcl_fog v1.y; mov oC0, v1.yyyy", 3, 1},
        {"ps_3_0; dcl_texcoord0 v1.xy; dcl_fog v1.w; mov oC0, v1.wwww", 3, 3},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.text);
        SD3D9TestSetup setup;
        setup.pixelState.fogMode = D3D9_FOG_MODE::FROM_INPUT;
        const CD3D9Translation translation(std::string_view(test.text), setup);
        // The input declarations searched below exist only after a successful translation, so a
        // failure has to end the test here.
        ASSERT_TRUE(translation.Succeeded());
        SPixelShaderInputState state = {};
        ASSERT_TRUE(FindFogFactorInput(setup.pixelState, *CPixelShader::From(translation.GetShader()), state).Succeeded());
        EXPECT_EQ(state.fog.inputRegister, test.inputRegister);
        EXPECT_EQ(state.fog.inputChannel, test.inputChannel);
    }
}

TEST(D3D9PipelineState, BumpMappedStagesGetTheirConstants)
{
    // Only stage 3 is bump mapped. In 16-byte registers, offset 144 is register 9, and 56 and 60
    // are z and w of register 3. This continues the placement in MakeBumpEnvironment, where stages
    // 0 and 1 have their matrices in registers 6 and 7 and share register 2 for luminance.
    const CD3D9Translation translation("ps_1_1; tex t0; texbeml t3, t0; mov r0, t3");
    ASSERT_TRUE(translation.Succeeded());
    SD3D9PixelConstantLayout layout;
    ApplyBumpConstantLayout(*translation.GetTranslator(), layout);

    EXPECT_EQ(layout.registerCount, 5u);
    EXPECT_EQ(layout.bump[3].matrix, 144);
    EXPECT_EQ(layout.bump[3].luminanceScale, 56);
    EXPECT_EQ(layout.bump[3].luminanceOffset, 60);
    EXPECT_EQ(layout.bump[0].matrix, -1);
}

} // namespace
} // namespace TARN::Test
