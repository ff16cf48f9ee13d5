// The pixel driver's scan of the inputs and its payload layout, worked out by hand.
#include "tests/drivers/pixel/pixel_driver_bench.h"

namespace TARN::Test
{
namespace
{

TEST(PixelInputs, TakeTheModesOfTheirDeclarationsOrOfThePipeline)
{
    SPixelFixture fixture;
    fixture.state.textureInterpolation = MODE::LINEAR_CENTROID;
    fixture.Declare(0, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XY, MODE::DEFAULT);
    fixture.Declare(1, SHADER_USAGE::NONE, SHADER_MASK::XYZW, MODE::LINEAR_NO_PERSPECTIVE_SAMPLE);
    fixture.Declare(2, SHADER_USAGE::POSITION, SHADER_MASK::XYZW, MODE::DEFAULT);
    const CRefPtr<CPixelShaderCompileDriver> driver = fixture.MakeDriver();
    ASSERT_SUCCEEDS(driver->ScanPixelInputs());
    const SPixelInputScan& scan = driver->GetInputScan();
    EXPECT_EQ(scan.interpolations, (std::array<bool, 6>{false, true, false, true, false, true}));
    EXPECT_TRUE(scan.usesPositionXY && scan.usesPositionZ && scan.usesPositionW && scan.perSampleInputs);
    EXPECT_EQ(scan.positionMode, PIXEL_POSITION_MODE::SAMPLE);
    EXPECT_EQ(scan.positionOffsetMode, PIXEL_POSITION_MODE::PIXEL);
    EXPECT_FALSE(scan.writesDepth);
}

TEST(PixelInputs, BringThePixelsDepthForAConservativeDepthOutput)
{
    // The output is clamped against the pixel's own depth, so the payload has to carry it; a plain depth output is not.
    for (const SHADER_USAGE usage : {SHADER_USAGE::DEPTH_LESS_EQUAL, SHADER_USAGE::DEPTH_GREATER_EQUAL, SHADER_USAGE::DEPTH})
    {
        SPixelFixture fixture;
        fixture.shader->DeclareOutput(0, usage, 0, SHADER_MASK::X);
        const CRefPtr<CPixelShaderCompileDriver> driver = fixture.MakeDriver();
        ASSERT_SUCCEEDS(driver->ScanPixelInputs());
        EXPECT_TRUE(driver->GetInputScan().writesDepth);
        EXPECT_EQ(driver->GetInputScan().usesPositionZ, usage != SHADER_USAGE::DEPTH) << static_cast<uint32_t>(usage);
    }
}

TEST(PixelInputs, RefuseAModeThatThePayloadDoesNotKnow)
{
    SPixelFixture fixture;
    fixture.Declare(0, SHADER_USAGE::NONE, SHADER_MASK::X, static_cast<MODE>(9));
    EXPECT_EQ(fixture.MakeDriver()->ScanPixelInputs().word, ErrorCode::Failed().word);
}

TEST(PixelPayload, PlacesHeaderMasksCoefficientsConstantsAndAttributes)
{
    SPixelFixture fixture;
    fixture.Declare(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW, MODE::LINEAR);
    fixture.Declare(1, SHADER_USAGE::NONE, SHADER_MASK::XY, MODE::LINEAR);
    fixture.shader->DeclareConstantRegister(0);
    fixture.shader->DeclareConstantRegister(5);
    const CRefPtr<CPixelShaderCompileDriver> driver = fixture.MakeDriver();
    ASSERT_SUCCEEDS(driver->ScanPixelInputs());

    // SIMD16: one instance of two rows.
    CRefPtr<CSimdRegisterMapPixel> map;
    ASSERT_SUCCEEDS(CreateRegisterMap(map, 1u, 2u, 1u, 2u, 1u, 1u));
    uint32_t value = 0;
    ASSERT_SUCCEEDS(driver->AssignPayloadRegisters(*map, value));
    const auto find = [&](PAYLOAD_USAGE usage, uint32_t first = 0, uint32_t second = 0) {
        uint32_t number = 0;
        return map->FindBoundRegister({usage, {first, second, 0}}, number) ? static_cast<int32_t>(number) : -1;
    };
    EXPECT_EQ(find(PAYLOAD_USAGE::THREAD_HEADER), 0);
    EXPECT_EQ(find(PAYLOAD_USAGE::SHARED_PAYLOAD, 0), 1);
    // LINEAR coefficients: two registers a row, registers 2 to 5.
    EXPECT_EQ(find(PAYLOAD_USAGE::FIRST_BARYCENTRICS, 0), 2);
    // The pairs (0, 1) and (4, 5) of the declared constants 0 and 5.
    EXPECT_EQ(find(PAYLOAD_USAGE::PIXEL_CONSTANT_PAIR, 0), 6);
    EXPECT_EQ(find(PAYLOAD_USAGE::PIXEL_CONSTANT_PAIR, 4), 7);
    EXPECT_EQ(driver->GetPayloadPaddingCount(), 2u);
    // A register for each pair of channels, which both channels name.
    EXPECT_EQ(find(PAYLOAD_USAGE::ATTRIBUTE_INPUT, 0, 0), 8);
    EXPECT_EQ(find(PAYLOAD_USAGE::ATTRIBUTE_INPUT, 0, 1), 8);
    EXPECT_EQ(find(PAYLOAD_USAGE::ATTRIBUTE_INPUT, 0, 2), 9);
    EXPECT_EQ(find(PAYLOAD_USAGE::ATTRIBUTE_INPUT, 0, 3), 9);
    EXPECT_EQ(find(PAYLOAD_USAGE::ATTRIBUTE_INPUT, 1, 0), 10);
    EXPECT_EQ(find(PAYLOAD_USAGE::ATTRIBUTE_INPUT, 1, 2), 11);
    EXPECT_EQ(map->GetBase(), 12u);
    EXPECT_EQ(driver->GetComponentMasks(), (ComponentMasks{3, 3, 3, 3}));
}

TEST(PixelPayload, PutsTheSecondInstanceAfterTheFirst)
{
    SPixelFixture fixture;
    fixture.Declare(0, SHADER_USAGE::NONE, SHADER_MASK::X, MODE::LINEAR);
    fixture.Declare(1, SHADER_USAGE::POSITION, SHADER_MASK::Z, MODE::LINEAR_NO_PERSPECTIVE);
    const CRefPtr<CPixelShaderCompileDriver> driver = fixture.MakeDriver();
    ASSERT_SUCCEEDS(driver->ScanPixelInputs());
    // SIMD32: two instances of two rows.
    CRefPtr<CSimdRegisterMapPixel> map;
    ASSERT_SUCCEEDS(CreateRegisterMap(map, 2u, 2u, 1u, 2u, 1u, 1u));
    uint32_t value = 0;
    ASSERT_SUCCEEDS(driver->AssignPayloadRegisters(*map, value));
    const auto find = [&](PAYLOAD_USAGE usage, uint32_t first = 0) {
        uint32_t number = 0;
        return map->FindBoundRegister({usage, {first, 0, 0}}, number) ? static_cast<int32_t>(number) : -1;
    };
    const uint32_t linear = static_cast<uint32_t>(PAYLOAD_USAGE::FIRST_BARYCENTRICS);
    const auto noPerspective = static_cast<PAYLOAD_USAGE>(linear + 3);
    EXPECT_EQ(find(PAYLOAD_USAGE::SHARED_PAYLOAD, 0), 1);
    EXPECT_EQ(find(PAYLOAD_USAGE::SHARED_PAYLOAD, 1), 2);
    EXPECT_EQ(find(PAYLOAD_USAGE::FIRST_BARYCENTRICS, 0), 3);
    EXPECT_EQ(find(noPerspective, 0), 7);
    EXPECT_EQ(find(PAYLOAD_USAGE::PIXEL_DEPTH, 0), 11);
    EXPECT_EQ(find(PAYLOAD_USAGE::FIRST_BARYCENTRICS, 1), 13);
    EXPECT_EQ(find(noPerspective, 1), 17);
    EXPECT_EQ(find(PAYLOAD_USAGE::PIXEL_DEPTH, 1), 21);
}

/// The pixel layer of one width declares its payload into a map, and the driver lays the payload out in the same map and binds
/// the declarations to it, as a width compile does.
struct SPixelPayloadBench : SPixelFixture
{
    using SPixelFixture::SPixelFixture;

    /// "usage(first,second)=rN" for each declaration in the layer's order, "r?" where the driver placed nothing for it, and
    /// the first register past the payload.
    std::string LayOut(uint32_t width)
    {
        EXPECT_SUCCEEDS(shader->FinalizeDeclarations());
        if (readsCoverage)
            shader->GetPixelData().readsCoverageMask = true;
        const CRefPtr<CPixelShaderCompileDriver> driver = MakeDriver();
        EXPECT_SUCCEEDS(driver->ScanPixelInputs());
        CRefPtr<CSimdRegisterMapPixel> map;
        EXPECT_SUCCEEDS(CreateRegisterMap(map, width == 32 ? 2u : 1u, width == 8 ? 1u : 2u, 8u, 8u, 8u, 1u));
        CObjectPool pool;
        EXPECT_TRUE(pool.Initialize());
        CDeclarationList declarations;
        map->SetDeclarationContext(pool, declarations);
        CRefPtr<CInstructionTranslator> layer;
        EXPECT_SUCCEEDS(
            CreatePixelShaderTranslator(layer, target.GetWorkarounds(), target.GetPlatform(), width, *shader, state, *map));
        static_cast<CPixelShaderTranslator&>(*layer).SetPayloadOptions(driver->GetPayloadOptions());
        EXPECT_SUCCEEDS(layer->BuildPayloadDeclarations());
        map->SetOwner(driver.Get());
        uint32_t value = 0;
        EXPECT_SUCCEEDS(driver->AssignPayloadRegisters(*map, value));
        std::string text;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : declarations)
        {
            const SPayloadItem& item = declaration->Item();
            uint32_t bound = 0;
            const bool isBound = map->FindBoundRegister({item.usage, {item.parameters[0], item.parameters[1], 0}}, bound);
            text += std::to_string(static_cast<uint32_t>(item.usage)) + "(" + std::to_string(item.parameters[0]) + "," +
                    std::to_string(item.parameters[1]) + ")=r" + (isBound ? std::to_string(bound) : "?") + " ";
        }
        return text + "end " + std::to_string(map->GetBase());
    }

    void Declare(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask, MODE mode)
    {
        shader->DeclareInput(number, usage, 0, mask, mode);
    }

    bool readsCoverage = false;
    CRefPtr<CShaderRegisterLayout> layout;
};

// Each row is worked out from both sides by hand: what the layer declares for the shader and the state, and where the driver
// places each piece (header, a shared register per instance, then per instance the coefficients of each mode at two
// registers a row and the position parts at one a row, the single words, the constant pairs, the client's pushed data and
// the attribute pairs, both pairs of an input whatever its mask).
TEST(PixelPayload, TheLayersDeclarationsAreBoundWhereTheDriverPlacesThePayload)
{
    using enum SHADER_USAGE;
    struct SCase
    {
        const char* name;
        RENDER_CORE_FAMILY family;
        CLIENT client;
        uint32_t width;
        std::function<void(SPixelPayloadBench&)> setUp;
        const char* layout;
    };
    const auto twoModesAndConstants = [](SPixelPayloadBench& bench) {
        bench.Declare(0, NONE, SHADER_MASK::XYZW, MODE::LINEAR);
        bench.Declare(1, NONE, SHADER_MASK::XY, MODE::LINEAR_NO_PERSPECTIVE);
        bench.shader->DeclareConstantRegister(0);
        bench.shader->DeclareConstantRegister(5);
    };
    const auto coverageAndSampleIndex = [](SPixelPayloadBench& bench) {
        bench.readsCoverage = true;
        bench.Declare(0, SAMPLE_INDEX, SHADER_MASK::X, MODE::DEFAULT);
    };
    const SCase cases[] = {
        {"two modes and two constant pairs at 8", LOOM_B, CLIENT::D3D10, 8, twoModesAndConstants,
         "0(0,0)=r0 1(0,0)=r1 2(0,0)=r2 5(0,0)=r4 20(0,0)=r6 20(4,0)=r7 21(0,0)=r8 21(0,2)=r9 21(1,0)=r10 end 12"},
        {"at 16 the coefficients take four registers", LOOM_B, CLIENT::D3D10, 16, twoModesAndConstants,
         "0(0,0)=r0 1(0,0)=r1 2(0,0)=r2 5(0,0)=r6 20(0,0)=r10 20(4,0)=r11 21(0,0)=r12 21(0,2)=r13 21(1,0)=r14 end 16"},
        {"at 32 the second instance follows the first", LOOM_B, CLIENT::D3D10, 32, twoModesAndConstants,
         "0(0,0)=r0 1(0,0)=r1 1(1,0)=r2 2(0,0)=r3 5(0,0)=r7 2(1,0)=r11 5(1,0)=r15 20(0,0)=r19 20(4,0)=r20 21(0,0)=r21 "
         "21(0,2)=r22 21(1,0)=r23 end 25"},
        {"the first generation lays them out alike", LOOM_A, CLIENT::D3D10, 16, twoModesAndConstants,
         "0(0,0)=r0 1(0,0)=r1 2(0,0)=r2 5(0,0)=r6 20(0,0)=r10 20(4,0)=r11 21(0,0)=r12 21(0,2)=r13 21(1,0)=r14 end 16"},
        {"LoomC lays them out alike", LOOM_C, CLIENT::D3D10, 32, twoModesAndConstants,
         "0(0,0)=r0 1(0,0)=r1 1(1,0)=r2 2(0,0)=r3 5(0,0)=r7 2(1,0)=r11 5(1,0)=r15 20(0,0)=r19 20(4,0)=r20 21(0,0)=r21 "
         "21(0,2)=r22 21(1,0)=r23 end 25"},
        {"LoomD lays them out alike", LOOM_D, CLIENT::D3D10, 8, twoModesAndConstants,
         "0(0,0)=r0 1(0,0)=r1 2(0,0)=r2 5(0,0)=r4 20(0,0)=r6 20(4,0)=r7 21(0,0)=r8 21(0,2)=r9 21(1,0)=r10 end 12"},
        // One input of each mode: every group of coefficients in the order of the modes, two registers each at 8 lanes.
        {"the six groups", LOOM_B, CLIENT::D3D10, 8,
         [](SPixelPayloadBench& bench) {
             const MODE modes[] = {MODE::LINEAR_NO_PERSPECTIVE_SAMPLE,   MODE::LINEAR_NO_PERSPECTIVE, MODE::LINEAR_SAMPLE,
                                   MODE::LINEAR_NO_PERSPECTIVE_CENTROID, MODE::LINEAR_CENTROID,       MODE::LINEAR};
             for (uint32_t input = 0; input < 6; ++input)
                 bench.Declare(input, NONE, SHADER_MASK::X, modes[input]);
         },
         "0(0,0)=r0 1(0,0)=r1 2(0,0)=r2 3(0,0)=r4 4(0,0)=r6 5(0,0)=r8 6(0,0)=r10 7(0,0)=r12 21(0,0)=r14 21(1,0)=r16 21(2,0)=r18 "
         "21(3,0)=r20 21(4,0)=r22 21(5,0)=r24 end 26"},
        // The position takes the non-perspective coefficients, its depth and w a register a row each, and for Direct3D its
        // attributes.
        {"a Direct3D position", LOOM_B, CLIENT::D3D10, 16,
         [](SPixelPayloadBench& bench) { bench.Declare(0, POSITION, SHADER_MASK::XYZW, MODE::DEFAULT); },
         "0(0,0)=r0 1(0,0)=r1 5(0,0)=r2 8(0,0)=r6 9(0,0)=r8 21(0,0)=r10 21(0,2)=r11 end 12"},
        // A position at the centroid without perspective brings the offsets of the position within the pixel after its w
        // from LoomC on; one at a sample of that mode brings them on every generation. A per-sample mode is no sample-rate
        // input, so it brings no sample positions.
        {"a position at the centroid on LoomB has no offsets", LOOM_B, CLIENT::D3D10, 8,
         [](SPixelPayloadBench& bench) { bench.Declare(0, POSITION, SHADER_MASK::XYZW, MODE::LINEAR_NO_PERSPECTIVE_CENTROID); },
         "0(0,0)=r0 1(0,0)=r1 6(0,0)=r2 8(0,0)=r4 9(0,0)=r5 21(0,0)=r6 21(0,2)=r7 end 8"},
        {"a position at the centroid on LoomC has its offsets", LOOM_C, CLIENT::D3D10, 8,
         [](SPixelPayloadBench& bench) { bench.Declare(0, POSITION, SHADER_MASK::XYZW, MODE::LINEAR_NO_PERSPECTIVE_CENTROID); },
         "0(0,0)=r0 1(0,0)=r1 6(0,0)=r2 8(0,0)=r4 9(0,0)=r5 10(0,0)=r6 21(0,0)=r7 21(0,2)=r8 end 9"},
        {"on LoomD at 32 each instance has its own position parts and offsets", LOOM_D, CLIENT::D3D10, 32,
         [](SPixelPayloadBench& bench) { bench.Declare(0, POSITION, SHADER_MASK::XYZW, MODE::LINEAR_NO_PERSPECTIVE_CENTROID); },
         "0(0,0)=r0 1(0,0)=r1 1(1,0)=r2 6(0,0)=r3 8(0,0)=r7 9(0,0)=r9 10(0,0)=r11 6(1,0)=r12 8(1,0)=r16 9(1,0)=r18 "
         "10(1,0)=r20 21(0,0)=r21 21(0,2)=r22 end 23"},
        {"a position at a sample on LoomB", LOOM_B, CLIENT::D3D10, 16,
         [](SPixelPayloadBench& bench) { bench.Declare(0, POSITION, SHADER_MASK::XYZW, MODE::LINEAR_NO_PERSPECTIVE_SAMPLE); },
         "0(0,0)=r0 1(0,0)=r1 7(0,0)=r2 8(0,0)=r6 9(0,0)=r8 10(0,0)=r10 21(0,0)=r11 21(0,2)=r12 end 13"},
        {"an OpenGL position comes as a payload word, without attributes", LOOM_B, CLIENT::OPENGL, 8,
         [](SPixelPayloadBench& bench) { bench.Declare(0, POSITION, SHADER_MASK::XYZW, MODE::DEFAULT); },
         "0(0,0)=r0 1(0,0)=r1 5(0,0)=r2 8(0,0)=r4 9(0,0)=r5 14(0,0)=r6 end 7"},
        // The sample index needs no attributes; the coverage takes a register a row, and on LoomA a word of its own too.
        {"coverage and a sample index on LoomA", LOOM_A, CLIENT::D3D10, 8, coverageAndSampleIndex,
         "0(0,0)=r0 1(0,0)=r1 11(0,0)=r2 12(0,0)=r3 17(0,0)=r4 end 5"},
        {"coverage and a sample index on LoomB", LOOM_B, CLIENT::D3D10, 16, coverageAndSampleIndex,
         "0(0,0)=r0 1(0,0)=r1 11(0,0)=r2 12(0,0)=r4 end 5"},
        {"LoomC has no sample positions", LOOM_C, CLIENT::D3D10, 32, coverageAndSampleIndex,
         "0(0,0)=r0 1(0,0)=r1 1(1,0)=r2 11(0,0)=r3 11(1,0)=r5 end 7"},
        {"LoomD has none either", LOOM_D, CLIENT::D3D10, 8, coverageAndSampleIndex, "0(0,0)=r0 1(0,0)=r1 11(0,0)=r2 end 3"},
        {"the pipeline asks for the sample positions", LOOM_B, CLIENT::D3D10, 8,
         [](SPixelPayloadBench& bench) { bench.state.needsSamplePositions = 1; }, "0(0,0)=r0 1(0,0)=r1 12(0,0)=r2 end 3"},
        // An OpenGL shader that reads the coverage and runs per sample for its reads of the targets finds each lane's sample
        // through the sample positions.
        {"OpenGL coverage per sample", LOOM_B, CLIENT::OPENGL, 8,
         [](SPixelPayloadBench& bench) {
             bench.shader->GetPixelData().readsCoverageMask = true;
             bench.shader->GetPixelData().readsRenderTargets = true;
         },
         "0(0,0)=r0 1(0,0)=r1 11(0,0)=r2 12(0,0)=r3 end 4"},
        // The coordinates that the shader's data asks for, whatever its inputs declare: one request, then both.
        {"the LINEAR coordinates on request", LOOM_B, CLIENT::D3D10, 8,
         [](SPixelPayloadBench& bench) { bench.shader->GetPixelData().requestsLinearCoordinates = true; },
         "0(0,0)=r0 1(0,0)=r1 2(0,0)=r2 end 4"},
        {"the LINEAR and LINEARCENTROID coordinates on request", LOOM_A, CLIENT::D3D10, 16,
         [](SPixelPayloadBench& bench) {
             bench.shader->GetPixelData().requestsLinearCoordinates = true;
             bench.shader->GetPixelData().requestsLinearCentroidCoordinates = true;
         },
         "0(0,0)=r0 1(0,0)=r1 2(0,0)=r2 3(0,0)=r6 end 10"},
        // LoomA repairs the centroid coordinates of a shader that also interpolates per sample from the per-pixel ones.
        {"the centroid fix-up of LoomA", LOOM_A, CLIENT::D3D10, 8,
         [](SPixelPayloadBench& bench) {
             bench.target.Set(WORKAROUND::CENTROID_UNLIT_PIXEL_FIXUP);
             bench.Declare(0, NONE, SHADER_MASK::X, MODE::LINEAR_SAMPLE);
             bench.Declare(1, NONE, SHADER_MASK::X, MODE::LINEAR_CENTROID);
         },
         "0(0,0)=r0 1(0,0)=r1 2(0,0)=r2 3(0,0)=r4 4(0,0)=r6 15(0,0)=r8 21(0,0)=r9 21(1,0)=r11 end 13"},
        // Centroids worked out from the coverage need the coverage and the word of the centroid's coverage.
        {"the centroid from the coverage", LOOM_B, CLIENT::D3D10, 8,
         [](SPixelPayloadBench& bench) {
             bench.target.Set(WORKAROUND::CENTROID_FROM_COVERAGE);
             bench.Declare(0, NONE, SHADER_MASK::XY, MODE::LINEAR_CENTROID);
         },
         "0(0,0)=r0 1(0,0)=r1 3(0,0)=r2 11(0,0)=r4 18(0,0)=r5 21(0,0)=r6 end 8"},
        // Fog interpolates the input that the state names, linearly where the state leaves the mode open.
        {"fog from an input that the shader does not declare", LOOM_B, CLIENT::D3D10, 8,
         [](SPixelPayloadBench& bench) {
             bench.state.fog.isEnabled = 1;
             bench.state.fog.formula = FOG_FORMULA::LINEAR;
             bench.state.fog.source = FOG_SOURCE::INPUT_REGISTER;
             bench.state.fog.inputRegister = 3;
         },
         "0(0,0)=r0 1(0,0)=r1 2(0,0)=r2 13(0,0)=r4 21(3,0)=r5 21(3,2)=r6 end 7"},
        {"fog from the pixel's w", LOOM_B, CLIENT::D3D10, 8,
         [](SPixelPayloadBench& bench) {
             bench.state.fog.isEnabled = 1;
             bench.state.fog.formula = FOG_FORMULA::EXPONENTIAL;
             bench.state.fog.source = FOG_SOURCE::POSITION_W;
             bench.state.fogInterpolation = MODE::LINEAR_NO_PERSPECTIVE;
         },
         "0(0,0)=r0 1(0,0)=r1 5(0,0)=r2 9(0,0)=r4 13(0,0)=r5 end 6"},
        {"OpenGL with two targets and output preparation", LOOM_B, CLIENT::OPENGL, 8,
         [](SPixelPayloadBench& bench) {
             bench.target.Set(WORKAROUND::CLAMP_SOURCE_ALPHA);
             bench.shader->DeclareOutput(0, PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
             bench.shader->DeclareOutput(1, PRIMARY_COLOR, 1, SHADER_MASK::XYZW);
             // OpenGL counts its targets by the colour outputs that it lists.
             bench.shader->SetColourOutputCount(2);
             bench.shader->SetColourOutput(0, 0);
             bench.shader->SetColourOutput(1, 1);
             bench.state.preparesOutputs = 1;
         },
         "0(0,0)=r0 1(0,0)=r1 16(0,0)=r2 19(0,0)=r3 end 4"},
        // Two root-constant registers, a register of descriptors and five ranges at four to a register behind the pooled
        // constants; the client's data stands in for the sample positions.
        {"a client register layout", LOOM_B, CLIENT::D3D12, 8,
         [](SPixelPayloadBench& bench) {
             bench.layout = CShaderRegisterLayout::Create();
             SRegisterLayoutSettings& settings = bench.layout->Settings();
             settings.pushesInlineData = true;
             settings.rootConstantRegisters = 2;
             settings.descriptorWords = 2;
             settings.constantSlotWords = 2;
             ASSERT_SUCCEEDS(bench.layout->AppendConstantBufferRange(
                 {.kind = BINDING_KIND::INLINE_DESCRIPTOR, .firstRegister = 0, .space = 0, .count = 0, .offset = 0}));
             for (uint32_t range = 0; range < 5; ++range)
                 ASSERT_SUCCEEDS(bench.layout->AppendConstantRange(
                     {.slot = range, .firstRegister = range, .space = 0, .count = 1, .offset = 0}));
             bench.shader->SetBindingInfo(SStageBindingInfo::FromRegisterLayout(*bench.layout));
             bench.shader->DeclareConstantRegister(1);
             bench.shader->GetPixelData().declaresSampleRateInput = true;
             bench.Declare(0, NONE, SHADER_MASK::XY, MODE::LINEAR);
         },
         "0(0,0)=r0 1(0,0)=r1 2(0,0)=r2 20(0,0)=r4 96(0,0)=r5 96(1,0)=r6 97(0,0)=r7 98(0,0)=r8 98(1,0)=r9 21(0,0)=r10 end 12"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SPixelPayloadBench bench(test.family, test.client);
        test.setUp(bench);
        EXPECT_EQ(bench.LayOut(test.width), test.layout);
    }
}

} // namespace

} // namespace TARN::Test
