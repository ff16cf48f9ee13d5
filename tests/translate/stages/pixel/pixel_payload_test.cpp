/*
 * Checks which registers a pixel program asks the payload for, and in what order. A test sets up
 * the shader, state, target or layer options of a bench, has the layer build the payload
 * declarations, and then looks at the list they leave in the bench. Where a shader declares inputs
 * or sets pixel data, FinalizeDeclarations comes before that build. Printed lists are compared as
 * whole strings, so the order of the entries, their counts and the trailing space all matter. Some
 * tests also ask the register map, because the code that reads a value must find it in the
 * register that the payload declares.
 */
#include "translate/stages/pixel/pixel_translator.h"

#include "tests/translate/stages/pixel/pixel_bench.h"

namespace TARN
{

namespace
{

// Runs each row on a bench of its own and compares the complete list, so a row fails on an entry
// too many as well as on a missing one.
TEST(PixelPayload, DeclaresWhatTheShaderThePipelineAndTheDriverAskFor)
{
    using enum SHADER_USAGE;
    constexpr auto linear = SHADER_INTERPOLATION_MODE::LINEAR;
    struct SCase
    {
        const char* name;
        uint32_t width;
        CLIENT client;
        // Called on a fresh bench before the declarations are finalized; it may change the shader,
        // the state or the layer's options.
        std::function<void(SPixelBench&)> setUp;
        /// usage(first, second), and xcount for a count other than 1.
        const char* declarations;
    };
    const SCase cases[] = {
        {"an input of two components has one attribute register, one of four two", 8, CLIENT::D3D10,
         [](SPixelBench& bench) {
             // For usage 21 the first number is the input and the second the first component of a
             // half. XY lies in the half at 0 and gives 21(0,0) alone; XYZW also needs the half at
             // 2, hence 21(1,0) and 21(1,2).
             bench.shader->DeclareInput(0, NONE, 0, SHADER_MASK::XY, linear);
             bench.shader->DeclareInput(1, NONE, 1, SHADER_MASK::XYZW, linear);
         },
         "0(0,0) 1(0,0) 21(0,0) 21(1,0) 21(1,2) "},
        {"two instances have a shared payload register each", 32, CLIENT::D3D10,
         [](SPixelBench& bench) { bench.shader->DeclareInput(0, NONE, 0, SHADER_MASK::ZW, linear); },
         "0(0,0) 1(0,0) 1(1,0) 21(0,2) "},
        {"inputs without attribute set-up get no attribute register; a sample index asks for the sample positions", 8,
         CLIENT::D3D10,
         [](SPixelBench& bench) {
             // The position is the third input declared, and its entries read 21(2,0) and 21(2,2):
             // they carry the input's index, and the two inputs before it leave a gap instead of
             // moving it down. The sample index shows up only as 12(0,0).
             bench.shader->DeclareInput(0, FRONT_FACE, 0, SHADER_MASK::X, linear);
             bench.shader->DeclareInput(1, SAMPLE_INDEX, 0, SHADER_MASK::X, linear);
             bench.shader->DeclareInput(2, POSITION, 0, SHADER_MASK::XYZW, linear);
         },
         "0(0,0) 1(0,0) 12(0,0) 21(2,0) 21(2,2) "},
        {"an OpenGL position has no attribute registers but a payload value", 8, CLIENT::OPENGL,
         [](SPixelBench& bench) { bench.shader->DeclareInput(0, POSITION, 0, SHADER_MASK::XYZW, linear); },
         "0(0,0) 1(0,0) 14(0,0) "},
        {"barycentric groups and the depth take registers for every row, instance by instance", 16, CLIENT::D3D10,
         [](SPixelBench& bench) {
             // No input is declared here; the options alone bring in the extra entries.
             SPixelPayloadOptions options;
             // Group n is printed as usage 2 + n, so groups 0 and 3 give usages 2 and 5. Each
             // takes four registers at 16 lanes: two coordinates, with eight lanes to a register.
             options.barycentricGroups[0] = options.barycentricGroups[3] = true;
             options.pixelDepth = true;
             options.offsetMode = 2;
             bench.layer->SetPayloadOptions(options);
         },
         "0(0,0) 1(0,0) 2(0,0)x4 5(0,0)x4 8(0,0)x2 10(0,0) "},
        {"fog asks for its value, and for the input that the state names", 8, CLIENT::D3D10,
         [](SPixelBench& bench) {
             bench.state.fog.isEnabled = 1;
             bench.state.fog.source = FOG_SOURCE::INPUT_REGISTER;
             bench.state.fog.formula = FOG_FORMULA::LINEAR;
             // The shader declares no input 3. The fog asks for it by itself, and for both halves,
             // 21(3,0) and 21(3,2).
             bench.state.fog.inputRegister = 3;
         },
         "0(0,0) 1(0,0) 13(0,0) 21(3,0) 21(3,2) "},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A new bench for each row keeps registers and declarations of one row out of the next.
        SPixelBench bench(test.width, RENDER_CORE_FAMILY::LOOM_B, test.client);
        test.setUp(bench);
        // A failed ASSERT leaves the whole test, so later rows do not run; a mismatch in the
        // EXPECT below lets them go on. The trace names the row in either case.
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->BuildPayloadDeclarations().Succeeded());
        EXPECT_EQ(bench.PrintDeclarations(), test.declarations);
    }
}

// From LoomB on nothing but the payload writes the coverage that a shader reads: it must be the payload's own register.
// LoomA works it out in the prologue from a register of its own.
TEST(PixelPayload, TheCoverageThatTheShaderReadsIsThePayloadsFromLoomBOn)
{
    for (const RENDER_CORE_FAMILY family :
         {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
        for (const uint32_t width : {8u, 16u, 32u})
        {
            SCOPED_TRACE(std::string(GetGenerationName(family)) + " at " + std::to_string(width));
            SPixelBench bench(width, family);
            // The flag is set directly, with no input declared, so the coverage entry can come
            // from nothing else in this setup.
            bench.shader->GetPixelData().readsCoverageMask = true;
            ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
            ASSERT_TRUE(bench.layer->BuildPayloadDeclarations().Succeeded());
            // Counts the matches, since the checks in the loop below would pass unnoticed if no
            // coverage entry were declared at all.
            uint32_t declared = 0;
            for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : bench.declarations)
            {
                if (declaration->Item().usage != PAYLOAD_USAGE::PIXEL_COVERAGE_MASK)
                    continue;
                // The first parameter of the coverage entry is the instance, which selects the
                // register to compare with in the map.
                const uint32_t instance = declaration->Item().parameters[0];
                // One comparison covers both rules: the registers must be the same from LoomB on,
                // and must differ on LoomA, where the prologue writes the register that the shader
                // reads.
                EXPECT_EQ(declaration->Destination(0).Register() == bench.map.GetFile37Register(instance, 0),
                          family != RENDER_CORE_FAMILY::LOOM_A)
                    << instance;
                ++declared;
            }
            // A 32-lane program runs as two instances of 16 lanes, and each needs its own
            // coverage; 8 and 16 lanes are a single instance.
            EXPECT_EQ(declared, width == 32 ? 2u : 1u);
        }
}

// Pairs most conditions with a row that lacks one part of them, such as another generation, client
// or target count, to show that the entry then disappears. The width stays at 8, so no entry is
// repeated for a second instance.
TEST(PixelPayload, TheSingleValuesFollowTheirConditions)
{
    using MODE = SHADER_INTERPOLATION_MODE;
    struct SCase
    {
        const char* name;
        RENDER_CORE_FAMILY family;
        CLIENT client;
        std::function<void(SPixelBench&)> setUp;
        const char* declarations;
    };
    const SCase cases[] = {
        {"the first generation reads the coverage through a payload word", RENDER_CORE_FAMILY::LOOM_A, CLIENT::D3D10,
         [](SPixelBench& bench) { bench.shader->GetPixelData().readsCoverageMask = true; }, "0(0,0) 1(0,0) 11(0,0) 17(0,0) "},
        {"later generations only through the coverage mask", RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D10,
         [](SPixelBench& bench) { bench.shader->GetPixelData().readsCoverageMask = true; }, "0(0,0) 1(0,0) 11(0,0) "},
        {"per-sample shading asks for the sample positions on the first two generations", RENDER_CORE_FAMILY::LOOM_A,
         CLIENT::D3D10, [](SPixelBench& bench) { bench.state.shadesPerSample = 1; }, "0(0,0) 1(0,0) 12(0,0) "},
        {"the centroid fix-up of sample interpolation, first generation", RENDER_CORE_FAMILY::LOOM_A, CLIENT::D3D10,
         [](SPixelBench& bench) {
             // The mix of a per-sample and a centroid input brings in 15(0,0) on this generation,
             // with no workaround set. Each input has only x and so one attribute register.
             bench.shader->DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::X, MODE::LINEAR_SAMPLE);
             bench.shader->DeclareInput(1, SHADER_USAGE::NONE, 1, SHADER_MASK::X, MODE::LINEAR_CENTROID);
         },
         "0(0,0) 1(0,0) 15(0,0) 21(0,0) 21(1,0) "},
        {"the repair is the first generation's alone", RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D10,
         [](SPixelBench& bench) {
             bench.shader->DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::X, MODE::LINEAR_SAMPLE);
             bench.shader->DeclareInput(1, SHADER_USAGE::NONE, 1, SHADER_MASK::X, MODE::LINEAR_CENTROID);
         },
         "0(0,0) 1(0,0) 21(0,0) 21(1,0) "},
        {"LoomC never asks for the sample positions", RENDER_CORE_FAMILY::LOOM_C, CLIENT::D3D10,
         [](SPixelBench& bench) {
             // Two reasons to want the sample positions are given at once, per-sample shading and
             // a sample index input. Either one leads to 12(0,0) on an earlier generation, but
             // here neither does.
             bench.state.shadesPerSample = 1;
             bench.shader->DeclareInput(0, SHADER_USAGE::SAMPLE_INDEX, 0, SHADER_MASK::X, MODE::CONSTANT);
         },
         "0(0,0) 1(0,0) "},
        {"LoomD neither", RENDER_CORE_FAMILY::LOOM_D, CLIENT::D3D10,
         [](SPixelBench& bench) {
             bench.state.shadesPerSample = 1;
             bench.shader->DeclareInput(0, SHADER_USAGE::SAMPLE_INDEX, 0, SHADER_MASK::X, MODE::CONSTANT);
         },
         "0(0,0) 1(0,0) "},
        {"OpenGL with several targets and the alpha clamp has the alpha bound", RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL,
         [](SPixelBench& bench) {
             // Set here because the loop clears the workarounds before it calls this function. The
             // entry needs the workaround and more than one target: the next row keeps the first
             // and drops to one target.
             bench.target.Set(WORKAROUND::CLAMP_SOURCE_ALPHA);
             bench.shader->SetColourOutputCount(2);
         },
         "0(0,0) 1(0,0) 16(0,0) "},
        {"one target has none", RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL,
         [](SPixelBench& bench) {
             bench.target.Set(WORKAROUND::CLAMP_SOURCE_ALPHA);
             bench.shader->SetColourOutputCount(1);
         },
         "0(0,0) 1(0,0) "},
        {"centroids from the coverage take the centroid's coverage word", RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D10,
         [](SPixelBench& bench) {
             bench.target.Set(WORKAROUND::CENTROID_FROM_COVERAGE);
             bench.shader->DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::X, MODE::LINEAR_NO_PERSPECTIVE_CENTROID);
         },
         "0(0,0) 1(0,0) 18(0,0) 21(0,0) "},
        {"but not for Direct3D 9", RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D9,
         [](SPixelBench& bench) {
             bench.target.Set(WORKAROUND::CENTROID_FROM_COVERAGE);
             bench.shader->DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::X, MODE::LINEAR_NO_PERSPECTIVE_CENTROID);
         },
         "0(0,0) 1(0,0) 21(0,0) "},
        {"OpenGL output preparation", RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL,
         [](SPixelBench& bench) { bench.state.preparesOutputs = 1; }, "0(0,0) 1(0,0) 19(0,0) "},
        {"unless the pipeline leaves its payload out", RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL,
         [](SPixelBench& bench) {
             bench.state.preparesOutputs = 1;
             // Takes precedence over the request for output preparation, so 19(0,0) is gone
             // although preparesOutputs is still set.
             bench.state.omitsPreparationPayload = 1;
         },
         "0(0,0) 1(0,0) "},
        {"Direct3D 9 fog reads its parameters from the first pooled constant, its interpolated input from input 0",
         RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D9, [](SPixelBench& bench) { bench.state.fog.isEnabled = 1; },
         "0(0,0) 1(0,0) 21(0,0) 21(0,2) "},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SPixelBench bench(8, test.family, test.client);
        // Must come before setUp, which would otherwise lose the workarounds that it sets.
        // Clearing them leaves each row with just those it names itself.
        bench.target.ClearWorkarounds();
        test.setUp(bench);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->BuildPayloadDeclarations().Succeeded());
        EXPECT_EQ(bench.PrintDeclarations(), test.declarations);
        // Tested after setUp, as it is the row that turns the fog on. The other Direct3D 9 row
        // leaves the fog alone.
        if (test.client == CLIENT::D3D9 && bench.state.fog.isEnabled)
        {
            // The printed list has no entry for the fog parameters, so only the map can show that
            // they share the register of the first pair of constants.
            EXPECT_EQ(bench.map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_FOG_PARAMETERS),
                      bench.map.GetRegisterPairRegister(0));
        }
    }
}

TEST(PixelPayload, ThePairsOfPooledConstantsShareARegister)
{
    SPixelBench bench(8);
    // Only constant 5 is declared, yet the entry reads 20(4,0): a pair is named by its even
    // member, and 5 belongs to the pair of 4 and 5.
    bench.shader->GetConstantRegisterDeclarations()->Declare(5);
    ASSERT_TRUE(bench.layer->BuildPayloadDeclarations().Succeeded());
    EXPECT_EQ(bench.PrintDeclarations(), "0(0,0) 1(0,0) 20(4,0) ");
    EXPECT_EQ(bench.map.GetRegisterPairRegister(4), bench.map.GetRegisterPairRegister(5));
}

TEST(PixelPayload, DeclaresWhatTheClientsRegisterLayoutPushes)
{
    CRefPtr<CShaderRegisterLayout> layout = CShaderRegisterLayout::Create();
    ASSERT_TRUE(layout);
    SRegisterLayoutSettings& settings = layout->Settings();
    settings.pushesInlineData = true;
    // Each root-constant register gets an entry of its own, numbered from 0: 96(0,0) and 96(1,0).
    settings.rootConstantRegisters = 2;
    settings.descriptorWords = 2;
    // With two words to a range, a register of eight words holds four ranges.
    settings.constantSlotWords = 2;
    settings.hasSecondRegion = true;
    ASSERT_TRUE(layout->AppendConstantBufferRange(
        {.kind = BINDING_KIND::INLINE_DESCRIPTOR, .firstRegister = 0, .space = 0, .count = 0, .offset = 0}));
    // Five ranges are one more than a register holds. They take 10 words, so the fifth spills over
    // and 98(1,0) follows 98(0,0).
    for (uint32_t range = 0; range < 5; ++range)
        ASSERT_TRUE(layout->AppendConstantRange({.slot = range, .firstRegister = range, .space = 0, .count = 1, .offset = 0}));

    SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D12);
    bench.shader->SetBindingInfo(SStageBindingInfo::FromRegisterLayout(*layout));
    // Constant 1 lies in the pair of 0 and 1, which is printed as 20(0,0).
    bench.shader->GetConstantRegisterDeclarations()->Declare(1);
    bench.shader->DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XY, SHADER_INTERPOLATION_MODE::LINEAR);
    ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
    ASSERT_TRUE(bench.layer->BuildPayloadDeclarations().Succeeded());
    // Behind the pooled constants: two root-constant registers, one register of descriptors, five constant ranges at four
    // a register (two registers) and the second region; the attributes come last.
    EXPECT_EQ(bench.PrintDeclarations(), "0(0,0) 1(0,0) 20(0,0) 96(0,0) 96(1,0) 97(0,0) 98(0,0) 98(1,0) 12(0,0) 21(0,0) ");
    // The root constants are read from the block that the payload declares.
    ASSERT_NE(bench.map.GetPushedConstantBase(), REGISTER_UNASSIGNED);
    // Unassigned also stands for "not found yet". The assertion above rules out an unassigned
    // base, so the final comparison cannot pass when no root constant was declared.
    uint32_t firstRoot = REGISTER_UNASSIGNED;
    // Keeps the first match only. There are two root-constant registers, and the base is the start
    // of the block, 96(0,0), not its second register.
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : bench.declarations)
        if (declaration->Item().usage == PAYLOAD_USAGE::CLIENT_ROOT_CONSTANT && firstRoot == REGISTER_UNASSIGNED)
            firstRoot = declaration->Destination(0).Register();
    EXPECT_EQ(firstRoot, bench.map.GetPushedConstantBase());
}

} // namespace
} // namespace TARN
