// The pixel driver's choice of widths, its scan of the inputs and its payload layout, worked out by hand.
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/target/register_layout.h"
#include "drivers/pixel_driver.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "regalloc/simd_pixel_register_map.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d9_assembler.h"
#include "tests/support/kernel_check.h"
#include "tests/support/model/kernel_model.h"
#include "tests/support/model/machine_model.h"
#include "tests/support/model/message_units.h"
#include "tests/support/model/render_target_unit.h"
#include "translate/stages/pixel/pixel_translator.h"
#include "translate/stages/stage_translators.h"

#include <tarn/shader_input_decl.h>

#include <functional>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;
using MODE = SHADER_INTERPOLATION_MODE;

TEST(PixelDriver, ChoosesItsWidthsFromTheLevelAndTheShader)
{
    struct SCase
    {
        SIMD_LEVEL level;
        SPixelWidthFacts facts;
        bool succeeds;
        SPixelWidthPlan plan;
    };
    const SCase cases[] = {
        {SIMD_LEVEL::ALL_WIDTHS, {}, true, {true, true, true, true, 0}},
        {SIMD_LEVEL::SIMD8_ONLY, {}, true, {true, false, false, false, 0}},
        {SIMD_LEVEL::WIDE_ONLY, {}, true, {false, true, true, false, 0}},
        {SIMD_LEVEL::WIDE_ONLY, {.isSimd8Only = true}, false, {}},
        {SIMD_LEVEL::ALL_WIDTHS, {.isSimd8Only = true}, true, {true, false, false, false, 0}},
        // A shader that only SIMD16 serves gets it in the mode that always keeps it.
        {SIMD_LEVEL::ALL_WIDTHS, {.isSimd16Only = true}, true, {false, true, false, false, 1}},
        {SIMD_LEVEL::WIDE_ONLY, {.isSimd16Only = true}, true, {false, true, false, false, 0}},
        {SIMD_LEVEL::ALL_WIDTHS, {true, true}, false, {}},
        // SIMD8 only and SIMD16 only leave SIMD8, which every level but the wide one falls back to.
        {SIMD_LEVEL::SIMD8_ONLY, {.isSimd16Only = true}, true, {true, false, false, false, 0}},
    };
    for (const SCase& test : cases)
    {
        SPixelWidthPlan plan;
        const ErrorCode status = PlanPixelWidths(test.level, test.facts, plan);
        EXPECT_EQ(status.Succeeded(), test.succeeds) << static_cast<uint32_t>(test.level);
        if (test.succeeds)
        {
            EXPECT_EQ(plan, test.plan) << static_cast<uint32_t>(test.level) << test.facts.isSimd16Only;
        }
    }
}

/// A pixel shader and a driver for it that has not compiled.
struct SPixelFixture
{
    explicit SPixelFixture(RENDER_CORE_FAMILY family = LOOM_C, CLIENT client = CLIENT::D3D10) : target(family, client)
    {
        target.ClearWorkarounds();
        shader = MakeTestShader<CPixelShader>(target);
    }

    void Declare(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask, MODE mode)
    {
        shader->DeclareInput(number, usage, mask);
        shader->GetInputDeclarations()->SetInterpolationMode(number, mode);
    }

    CRefPtr<CPixelShaderCompileDriver> MakeDriver(SIMD_LEVEL level = SIMD_LEVEL::ALL_WIDTHS)
    {
        return MakeRef<CPixelShaderCompileDriverLoomB>(target, *shader, level, state);
    }

    CTestTarget target;
    CRefPtr<CPixelShader> shader;
    SPixelShaderInputState state = {};
};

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

TEST(PixelDriver, ReportsWhatTheStageLayerGivesAndLeaksNothing)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SPixelFixture fixture(family);
        fixture.Declare(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW, MODE::LINEAR);
        ASSERT_SUCCEEDS(fixture.shader->FinalizeDeclarations());
        CRefPtr<CPixelStageDriver> driver;
        EXPECT_EQ(
            CreatePixelShaderCompileDriver(fixture.target, *fixture.shader, SIMD_LEVEL::ALL_WIDTHS, {}, fixture.state, driver)
                .word,
            ErrorCode::Failed().word);
        for (uint64_t permitted = 0;; ++permitted)
        {
            CAllocationWatch watch;
            watch.FailAfter(permitted);
            const ErrorCode status = CreatePixelShaderCompileDriver(fixture.target, *fixture.shader, SIMD_LEVEL::ALL_WIDTHS, {},
                                                                    fixture.state, driver);
            const bool hasFailed = watch.HasFailed();
            watch.StopFailing();
            EXPECT_EQ(driver, nullptr);
            EXPECT_EQ(watch.LiveBlocks(), 0) << permitted;
            if (!hasFailed)
                break;
            EXPECT_TRUE(status.IsOutOfMemory() || status == ErrorCode::Failed()) << permitted;
        }
    }
}

} // namespace
/// Runs a pixel kernel as one thread with the render port and the end of thread. It delivers no payload, so only shaders whose
/// colours do not depend on their inputs can agree; each lane's result is what the writes left for render target 0.
class CRenderTargetModel final : public IMachineModel
{
public:
    SMachineResult Run(const SMachineRun& run) override
    {
        CMachineModel model(run.family);
        model.LoadCode(run.kernel);
        CEndOfThreadUnit endOfThread;
        CRenderTargetUnit renderTargets;
        model.AddUnit(endOfThread);
        model.AddUnit(renderTargets);
        const SModelRun ran = model.Run();
        SMachineResult result;
        if (!ran.Finished())
            result.error = ran.message;
        result.lanes.resize(run.lanes.size());
        const SRenderTargetCapture* capture = renderTargets.Capture(0);
        for (size_t lane = 0; capture && lane < result.lanes.size() && lane < g_cModelPixels; ++lane)
        {
            if (capture->pixels[lane].isWritten)
                result.lanes[lane].outputs[0] = {capture->pixels[lane].color};
        }
        return result;
    }
};

TEST(PixelDriver, KernelOfAConstantColourEndsItsThreadAndWritesTheColour)
{
    // The general allocator gives the registers. The last write has to end the thread, or the kernel runs into its padding.
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
        {
            SCOPED_TRACE(GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
            check.shader =
                SCheckedShader::FromD3D10(AssembleD3D10("ps_4_0; dcl_output o0.xyzw; mov o0.xyzw, l(0.25, 0.5, 0.75, 1.0); ret"));
            CRenderTargetModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(PixelDriver, CompilesAWideOnlyShaderOfCubeSamplesWithinTheBudget)
{
    // At sixteen lanes the samples' coordinates are split into halves and their results joined again, and the colours go
    // out through render-target writes. Those destinations take over the values of their sources; were they read as the
    // destinations' old values, each would live from the start of the program and the wide kernel would be refused as
    // over budget.
    const char* const shader = "ps_3_0; def c0, 1, 2, 3, 0; dcl_texcoord2 v2; dcl_cube s0; texld r0, v2, s0; texldb r1, v2, s0;"
                               "add oC0, r0, r1; texldd oC1, v2, s0, v2, v2.yxzw; texldd oC2, c0, s0, v2, v2; texldl r0, v2, s0;"
                               "texldp r1, v2.xyyw, s0; add oC3, r0, r1";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.width = 16;
        check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
        check.state.pixel.textureInterpolation = MODE::LINEAR;
        check.shader = SCheckedShader::FromD3D9(AssembleD3D9(shader));
        EXPECT_EQ(CompileKernel(check), "");
    }
}

namespace
{

/// Twenty colours that all live until the last of them is made: 80 registers at eight lanes, 160 at sixteen.
std::string TwentyLiveColours()
{
    constexpr uint32_t count = 20;
    std::string text =
        "ps_4_0; dcl_input_ps.mode(2) v1.xyzw; dcl_input_ps.mode(2) v2.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw;"
        "dcl_temps 22;";
    for (uint32_t colour = 0; colour < count; ++colour)
        text += "mad r" + std::to_string(colour) + ", v1, v2.wzyx, l(" + std::to_string(colour + 1) + ", " +
                std::to_string(colour + 30) + ", " + std::to_string(colour + 60) + ", " + std::to_string(colour + 90) + ");";
    // Each colour is read once on the way up and once on the way down, so none can move to its only reader.
    text += "mov r20, r0;";
    for (uint32_t colour = 1; colour < count; ++colour)
        text += "add r20, r20, r" + std::to_string(colour) + ";";
    text += "mov r21, r" + std::to_string(count - 1) + ";";
    for (uint32_t colour = count - 1; colour-- > 0;)
        text += "mul r21, r21, r" + std::to_string(colour) + ";";
    return text + "mov o0, r20; mov o1, r21; ret";
}

TEST(PixelDriver, AWideOnlyShaderThatDoesNotFitAtSixteenLanesIsRefusedByTheCompileEntry)
{
    // Sixteen lanes are tried as a width that may fail softly: the allocators answer that the program does not fit instead
    // of spilling, the driver keeps no kernel and succeeds, and a request for wide kernels only fails in the compile entry.
    // Eight lanes fit.
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_D})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
        check.shader = SCheckedShader::FromD3D10(AssembleD3D10(TwentyLiveColours()));
        SEntryWatch watch;
        check.entryWatch = &watch;
        check.width = 16;
        EXPECT_EQ(CompileKernel(check).rfind("not compiled: status 2,", 0), 0u);
        EXPECT_TRUE(watch.hasRunDriver);
        EXPECT_TRUE(watch.driverStatus.Succeeded());
        check.width = 8;
        EXPECT_EQ(CompileKernel(check), "");
    }
}

TEST(PixelDriver, TheViewsThatThePixelsOfAThreadWriteAreTheirsAlike)
{
    // The eight pixels of a thread add to one view, one after the other: each gets back what the pixels before it left,
    // and the view ends with the sum of all of them.
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_C})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromD3D10(
            AssembleD3D10("ps_5_0; dcl_uav_raw u1; dcl_output o0.xyzw; dcl_temps 1; atomic_iadd u1, l(0), l(1);"
                          "imm_atomic_iadd r0.x, u1, l(4), l(3); utof o0.xyzw, r0.xxxx; ret"));
        CKernelModel model;
        EXPECT_EQ(CheckKernel(check, &model).difference, "");
    }
}

/// The widths at which the model runs a pixel kernel: eight lanes, sixteen alone, and sixteen that continue the eight-lane
/// compile.
constexpr std::pair<uint32_t, bool> g_cModelWidths[] = {{8, false}, {16, false}, {16, true}};

TEST(PixelDriver, InterfaceCallsRunTheBodiesOfTheBoundTablesOnTheKernelModel)
{
    // Two call sites of an array of two interfaces and two tables; the seeds bind each instance to a table. The kernel
    // finds its bodies through the distances of the call buffer, which the model is given for the bound tables, and comes
    // back after each call site. The second call names its instance at run time. The call buffer holds the distances into
    // each width's program, and sixteen lanes that continue the eight-lane compile must take theirs, at either level.
    const auto shader = [](const char* instance) {
        return std::string("ps_5_0; dcl_function_body 0; dcl_function_body 1; dcl_function_body 2; dcl_function_body 3;"
                           "dcl_function_table 0, 2, 0, 2; dcl_function_table 1, 2, 1, 3; dcl_interface 0, 2, 0x20002, 0, 1;"
                           "dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2; mov r0.xyzw, v0.xyzw;"
                           "fcall 0, fp0[0]; mov r1.x, l(") +
               instance +
               "); fcall 1, fp0[r1.x + 0]; mov o0.xyzw, r0.xyzw; ret;"
               "label fb0; mul r0.xyzw, r0.xyzw, l(2.0, 2.0, 2.0, 2.0); ret;"
               "label fb1; add r0.xyzw, r0.xyzw, l(1.0, 1.0, 1.0, 1.0); ret;"
               "label fb2; add r0.xyzw, r0.xyzw, l(-0.5, -0.5, -0.5, -0.5); ret;"
               "label fb3; mul r0.xyzw, r0.xyzw, r0.wzyx; ret";
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const auto& [width, continues] : g_cModelWidths)
        {
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
            {
                // LoomA and LoomB compile no wide kernel at the lowest level.
                if (width != 8 && level == OPTIMIZER_LEVEL::LEVEL_0 && family < LOOM_C)
                    continue;
                for (const uint32_t seed : {1u, 2u, 3u, 4u})
                {
                    for (const char* instance : {"0", "1"})
                    {
                        SCOPED_TRACE(testing::Message()
                                     << GetGenerationName(family) << ", " << width << " lanes" << (continues ? " continued" : "")
                                     << ", level " << static_cast<uint32_t>(level) << ", seed " << seed << ", instance "
                                     << instance);
                        SKernelCheck check;
                        check.family = family;
                        check.width = width;
                        check.continuesFromSimd8 = continues;
                        check.level = level;
                        check.seed = seed;
                        check.shader = SCheckedShader::FromD3D10(AssembleD3D10(shader(instance)));
                        CKernelModel model;
                        EXPECT_EQ(CheckKernel(check, &model).difference, "");
                    }
                }
            }
        }
    }
    // An instance past the array is not defined; the IL refuses it.
    SKernelCheck check;
    check.shader = SCheckedShader::FromD3D10(AssembleD3D10(shader("2")));
    EXPECT_EQ(CheckKernel(check, nullptr).difference,
              "lane 0: the IL cannot be evaluated: an interface call at a run-time index, instance 2, lies outside its "
              "declared array");
}

TEST(PixelDriver, AnInterfaceCallUnderAConditionTakesTheDistanceOfItsInstanceWhateverLanesAreOffOnTheKernelModel)
{
    // The call names its instance at run time, in a value worked out under the condition, and the branch takes one
    // distance for the thread, from the first lane. So the instance, its place in the call buffer and the distance read
    // from there must be worked out in every lane, also those that the condition turned off: the first condition runs the
    // pixels of odd x alone, which leaves the first lane off, and the second those of even x.
    const std::string declarations =
        "ps_5_0; dcl_function_body 0; dcl_function_body 1; dcl_function_body 2; dcl_function_body 3;"
        "dcl_function_table 0, 2, 0, 2; dcl_function_table 1, 2, 1, 3; dcl_interface 0, 2, 0x20002, 0, 1;"
        "dcl_constant_buffer cb0[1]; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps_siv.mode(4) v1.xy, 1; dcl_output o0.xyzw;"
        "dcl_temps 2; mov r0.xyzw, v0.xyzw; ftou r1.x, cb0[0].x; and r1.x, r1.x, l(1); ftou r1.z, v1.x; and r1.z, r1.z, l(1);";
    // The instance under the condition is the other one than before it, so that a lane that kept its earlier value names
    // the wrong body.
    const std::string call = "if.nz r1.z; xor r1.x, r1.x, l(1); fcall 1, fp0[r1.x + 0]; endif; mov o0.xyzw, r0.xyzw; ret;"
                             "label fb0; mul r0.xyzw, r0.xyzw, l(2.0, 2.0, 2.0, 2.0); ret;"
                             "label fb1; add r0.xyzw, r0.xyzw, l(1.0, 1.0, 1.0, 1.0); ret;"
                             "label fb2; add r0.xyzw, r0.xyzw, l(-0.5, -0.5, -0.5, -0.5); ret;"
                             "label fb3; mul r0.xyzw, r0.xyzw, r0.wzyx; ret";
    for (const char* condition : {"", "xor r1.z, r1.z, l(1);"})
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            for (const auto& [width, continues] : g_cModelWidths)
                for (const uint32_t seed : {1u, 2u})
                {
                    SCOPED_TRACE(testing::Message()
                                 << (*condition ? "even x" : "odd x") << ", " << GetGenerationName(family) << ", " << width
                                 << " lanes" << (continues ? " continued" : "") << ", seed " << seed);
                    SKernelCheck check;
                    check.family = family;
                    check.width = width;
                    check.continuesFromSimd8 = continues;
                    check.seed = seed;
                    check.shader = SCheckedShader::FromD3D10(AssembleD3D10(declarations + condition + call));
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                }
}

TEST(PixelDriver, TwoCallsThroughOneCallSiteRunTheBoundBodyEachTimeOnTheKernelModel)
{
    // Both calls go through call site 0 of the one instance: the second runs the bound body again on what the first left.
    // The bodies are numbered apart from the main program and from the function that makes the calls for both, which each
    // call reaches as a subroutine and leaves through the return address that the call left.
    // The second main program calls that function on every round of a loop, once for the lanes whose value is still small and
    // once for all: each call and each return reads the one register of return addresses.
    const std::string declarations =
        "ps_5_0; dcl_function_body 0; dcl_function_body 1; dcl_function_table 0, 1, 0; dcl_function_table 1, 1, 1;"
        "dcl_interface 0, 1, 0x10002, 0, 1; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;";
    const std::string bodies = "label fb0; mul r0.xyzw, r0.xyzw, l(2.0, 2.0, 2.0, 2.0); ret;"
                               "label fb1; add r0.xyzw, r0.xyzw, l(1.0, 1.0, 1.0, 1.0); ret";
    const char* const mains[] = {
        "mov r0.xyzw, v0.xyzw; fcall 0, fp0[0]; fcall 0, fp0[0]; mov o0.xyzw, r0.xyzw; ret;",
        "mov r0.xyzw, v0.xyzw; mov r1.x, l(0); loop; ige r1.y, r1.x, l(3); breakc.nz r1.y; lt r1.z, r0.x, l(2.0);"
        "if.nz r1.z; fcall 0, fp0[0]; endif; fcall 0, fp0[0]; iadd r1.x, r1.x, l(1); endloop; mov o0.xyzw, r0.xyzw; ret;",
    };
    for (const char* main : mains)
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            for (const auto& [width, continues] : g_cModelWidths)
                for (const uint32_t seed : {1u, 2u})
                {
                    SCOPED_TRACE(testing::Message() << main << "\n"
                                                    << GetGenerationName(family) << ", " << width << " lanes"
                                                    << (continues ? " continued" : "") << ", seed " << seed);
                    SKernelCheck check;
                    check.family = family;
                    check.width = width;
                    check.continuesFromSimd8 = continues;
                    check.seed = seed;
                    check.shader = SCheckedShader::FromD3D10(AssembleD3D10(declarations + main + bodies));
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                }
}

TEST(PixelDriver, KernelOfAConstantColourComputesTheSameOnTheKernelModel)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
        check.shader =
            SCheckedShader::FromD3D10(AssembleD3D10("ps_4_0; dcl_output o0.xyzw; mov o0.xyzw, l(0.25, 0.5, 0.75, 1.0); ret"));
        CKernelModel model;
        EXPECT_EQ(CheckKernel(check, &model).difference, "");
    }
}

TEST(PixelDriver, KernelsOfInterpolatedInputsComputeTheSameOnTheKernelModel)
{
    // Each mode's coordinates, every attribute's set-up and the pushed constants must lie where the payload puts them,
    // whatever numbers the passes gave their values.
    const char* const shaders[] = {
        "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; mov o0.xyzw, v0.xyzw; ret",
        "ps_4_0; dcl_input_ps.mode(1) v0.xyzw; dcl_output o0.xyzw; mov o0.xyzw, v0.wzyx; ret",
        "ps_4_0; dcl_input_ps.mode(2) v0.xy; dcl_input_ps.mode(4) v1.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
        "mul r0.xyzw, v0.xyxy, v1.xyzw; add o0.xyzw, r0.xyzw, v1.wzyx; ret",
        // Inputs that nothing reads keep their places in the payload, and the values of the program, here a sample's
        // response, stay out of it.
        "ps_4_0; dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw;"
        "dcl_input_ps.mode(2) v2.xy; dcl_output o0.xyzw; sample o0.xyzw, v2.xyxx, t0, s0; ret",
        // The constants that the compile pushes into the payload are read from where the payload puts them.
        "ps_4_0; dcl_constant_buffer cb0[2]; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
        "mul r0.xyzw, v0.xyzw, cb0[0].xyzw; add o0.xyzw, r0.xyzw, cb0[1].wzyx; ret",
        // The immediate constant buffer holds the shader's own values on both sides, whether the compile pushes its rows
        // or reads them at a run-time index.
        "ps_4_0; icb 1.5, -2.0, 0.25, 3.0, 4.0, 0.5, -1.0, 8.0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw;"
        "dcl_temps 1; mul r0.xyzw, v0.xyzw, icb[1].xyzw; add o0.xyzw, r0.xyzw, icb[0].wzyx; ret",
        "ps_4_0; icb 1.5, -2.0, 0.25, 3.0, 4.0, 0.5, -1.0, 8.0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw;"
        "dcl_temps 1; ftou r0.x, v0.x; and r0.x, r0.x, l(1); mov o0.xyzw, icb[r0.x + 0].xyzw; ret",
        // A conservative depth keeps to its side of the pixel's own depth, which the payload carries: written values fall
        // on both sides of it.
        "ps_5_0; dcl_input_ps.mode(2) v0.x; dcl_output o0.xyzw; dcl_output output_depth_greater_equal; dcl_temps 1;"
        "mul r0.x, v0.x, l(0.25); add output_depth_greater_equal, r0.x, l(0.5); mov o0.xyzw, v0.xxxx; ret",
        "ps_5_0; dcl_input_ps.mode(2) v0.x; dcl_output o0.xyzw; dcl_output output_depth_less_equal; dcl_temps 1;"
        "mul r0.x, v0.x, l(0.25); add output_depth_less_equal, r0.x, l(0.5); mov o0.xyzw, v0.xxxx; ret",
    };
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        for (const char* text : shaders)
        {
            for (const auto& [width, continues] : g_cModelWidths)
            {
                SCOPED_TRACE(std::string(GetGenerationName(family)) + ", " + std::to_string(width) + " lanes" +
                             (continues ? " continued" : "") + ": " + text);
                SKernelCheck check;
                check.family = family;
                check.width = width;
                check.continuesFromSimd8 = continues;
                check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
                check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
}

TEST(PixelDriver, PositionsPixelMasksAndCoverageOfEveryQuadComputeTheSameOnTheKernelModel)
{
    // Sixteen lanes are four quads: each quad's position, its pixels' bits in the pixel mask, and the coverage, depth and w
    // of each lane must lie where the payload of its half puts them.
    struct SCase
    {
        const char* text;
        RENDER_CORE_FAMILY first;
    };
    const SCase cases[] = {
        {"ps_4_0; dcl_input_ps_siv.mode(4) v0.xyzw, 1; dcl_output o0.xyzw; mov o0.xyzw, v0.xyzw; ret", LOOM_A},
        {"ps_4_0; dcl_input_ps_siv.mode(4) v0.xy, 1; dcl_input_ps.mode(2) v1.x; dcl_output o0.xyzw; dcl_temps 1;"
         "add r0.x, v0.x, v0.y; lt r0.x, r0.x, l(5.0); discard.nz r0.x; mov o0.xyzw, v1.xxxx; ret",
         LOOM_A},
        {"ps_5_0; dcl_input input_coverage_mask; dcl_output o0.xyzw; utof o0.xyzw, input_coverage_mask.xxxx; ret", LOOM_B},
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const SCase& test : cases)
        {
            if (family < test.first)
                continue;
            for (const auto& [width, continues] : g_cModelWidths)
            {
                SCOPED_TRACE(std::string(GetGenerationName(family)) + ", " + std::to_string(width) + " lanes" +
                             (continues ? " continued" : "") + ": " + test.text);
                SKernelCheck check;
                check.family = family;
                check.width = width;
                check.continuesFromSimd8 = continues;
                check.shader = SCheckedShader::FromD3D10(AssembleD3D10(test.text));
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
}

// A pixel's coordinate is made without the lane mask: read in a branch, it must not land where the lanes that skip the
// branch keep their value.
TEST(PixelDriver, ACoordinateReadInABranchKeepsWhatTheLanesThatSkipItHold)
{
    const char* text = "ps_4_0; dcl_input_ps_siv.mode(4) v0.xy, 1; dcl_input_ps.mode(2) v1.xy; dcl_output o0.xyzw; dcl_temps 2;"
                       "mul r0.x, v1.x, l(3.0); lt r1.x, v0.y, l(1.0); if.nz r1.x; mov r0.x, v0.x; endif;"
                       "add o0.xyzw, r0.xxxx, l(1.0, 2.0, 3.0, 4.0); ret";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        for (const uint32_t byPressure : {0u, 1u})
        {
            SCOPED_TRACE(std::string(GetGenerationName(family)) + (byPressure ? ", by pressure" : ""));
            SKernelCheck check;
            check.family = family;
            check.level = OPTIMIZER_LEVEL::LEVEL_0;
            check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, byPressure);
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(PixelDriver, KernelModelNamesThePayloadItDoesNotLayOut)
{
    // LoomA's coverage and centroid repair words, whose contents the model does not know, stop the run by name, at eight
    // lanes and at sixteen.
    struct SCase
    {
        const char* text;
        uint32_t width;
        const char* stop;
    };
    const SCase cases[] = {
        {"ps_5_0; dcl_input input_coverage_mask; dcl_output o0.xyzw; utof o0.xyzw, input_coverage_mask.xxxx; ret", 8,
         "the coverage word of a LoomA pixel payload"},
        {"ps_5_0; dcl_input input_coverage_mask; dcl_output o0.xyzw; utof o0.xyzw, input_coverage_mask.xxxx; ret", 16,
         "the coverage word of a LoomA pixel payload"},
        // Inputs at the centroid and per sample: the prologue repairs the centroid from a word placed before the attributes.
        {"ps_5_0; dcl_input_ps.mode(3) v1.xyzw; dcl_input_ps.mode(6) v2.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw;"
         "mov o0, v1; mov o1, v2; ret",
         8, "the centroid repair word of a LoomA pixel payload"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.text);
        SKernelCheck check;
        check.family = LOOM_A;
        check.width = test.width;
        check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
        check.shader = SCheckedShader::FromD3D10(AssembleD3D10(test.text));
        CKernelModel model;
        const std::string difference = CheckKernel(check, &model).difference;
        EXPECT_NE(difference.find(test.stop), std::string::npos) << difference;
    }
}

/// Keeps what the record of a compile says of the coordinate sets of its payload.
class CPayloadRecordModel final : public IMachineModel
{
public:
    SMachineResult Run(const SMachineRun& run) override
    {
        const auto& record = *static_cast<const SCompilerOutputPixelShader_LoomA*>(run.output);
        barycentrics = record.barycentrics;
        payloadEnd = record.dispatchStartRegisters[0];
        SMachineResult result;
        result.error = "only the record is read";
        return result;
    }

    SBarycentricFlags barycentrics = {};
    uint32_t payloadEnd = 0;
};

TEST(PixelDriver, ReportsTheCoordinateSetsThatItsPayloadCarries)
{
    // The hardware delivers the coordinates that the record names; an interpolated input needs one set.
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
        check.shader = SCheckedShader::FromD3D10(AssembleD3D10("ps_4_0; dcl_input_ps.mode(4) v0.xy; dcl_output o0.xyzw;"
                                                               "mov o0.xy, v0.xyxx; mov o0.zw, l(0,0,0,1); ret"));
        CPayloadRecordModel model;
        (void)CheckKernel(check, &model);
        EXPECT_EQ(model.barycentrics.linearPixel, 1u);
        EXPECT_EQ(model.barycentrics.perspectivePixel, 0u);
        // The header, the pixel payload and the two registers of the coordinates.
        EXPECT_EQ(model.payloadEnd, 4u);
    }
}

} // namespace

} // namespace TARN::Test
