#include "translate/stages/pixel/pixel_translator.h"

#include "tests/translate/stages/pixel/pixel_bench.h"

namespace TARN
{

namespace
{

TEST(PixelPrologue, BindsEachInputComponentByItsUsageAndMode)
{
    using enum SHADER_USAGE;
    using MODE = SHADER_INTERPOLATION_MODE;
    struct SCase
    {
        uint32_t width;
        const char* ir;
    };
    // v0.xy linear: planes of the attribute's two halves at the coordinates of group A; v1.xy flat: the constants at
    // elements 3 and 7; v2.z, a texture coordinate left to the state's centroid mode: group B; v3.x the face.
    const SCase cases[] = {
        {8, "PLANE (8) r1 = r0.0 r2:x2\n"
            "PLANE (8) r3 = r0.4 r2:x2\n"
            "BROADCAST (8) r5 = r4.3\n"
            "BROADCAST (8) r6 = r4.7\n"
            "PLANE (8) r8 = r7.0 r9:x2\n"
            "FRONT_FACE_TO_FLAG (8) f10 = r11\n"
            "MOV (8) r12 = #0xffffffff\n"
            "SELECT (8) r12 = r12 #0 f10\n"
            "COPY (8) r13 = r12\n"},
        {32, "PLANE (16) r1:x2 = r0.0 r2:x4\n"
             "PLANE (16) g2 r3:x2 = r0.0 r4:x4\n"
             "PLANE (16) r5:x2 = r0.4 r2:x4\n"
             "PLANE (16) g2 r6:x2 = r0.4 r4:x4\n"
             "BROADCAST (16) r8:x2 = r7.3\n"
             "BROADCAST (16) g2 r9:x2 = r7.3\n"
             "BROADCAST (16) r10:x2 = r7.7\n"
             "BROADCAST (16) g2 r11:x2 = r7.7\n"
             "PLANE (16) r13:x2 = r12.0 r14:x4\n"
             "PLANE (16) g2 r15:x2 = r12.0 r16:x4\n"
             "FRONT_FACE_TO_FLAG (16) f17 = r18\n"
             "MOV (16) r19:x2 = #0xffffffff\n"
             "SELECT (16) r19:x2 = r19:x2 #0 f17\n"
             "FRONT_FACE_TO_FLAG (16) g2 f20 = r18\n"
             "MOV (16) g2 r21:x2 = #0xffffffff\n"
             "SELECT (16) g2 r21:x2 = r21:x2 #0 f20\n"
             "COPY (16) r22:x2 = r19:x2\n"
             "COPY (16) g2 r23:x2 = r21:x2\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.width);
        SPixelBench bench(test.width);
        bench.state.textureInterpolation = MODE::LINEAR_CENTROID;
        bench.shader->DeclareInput(0, NONE, 0, SHADER_MASK::XY, MODE::LINEAR);
        bench.shader->DeclareInput(1, NONE, 1, SHADER_MASK::XY, MODE::CONSTANT);
        bench.shader->DeclareInput(2, TEXTURE_COORDINATE, 0, SHADER_MASK::Z, MODE::DEFAULT);
        bench.shader->DeclareInput(3, FRONT_FACE, 0, SHADER_MASK::X, MODE::CONSTANT);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        // The coordinates are those of the mode's group at the instance's half.
        using GROUP = CSimdRegisterMapPixel::BARYCENTRIC_GROUP;
        EXPECT_EQ(bench.map.GetBarycentricRegister(GROUP::A, 0, 0), 2u);
        EXPECT_EQ(bench.map.GetBarycentricRegister(GROUP::B, 0, 0), test.width == 8 ? 9u : 14u);
    }
}

// One input of two components a row at 16 lanes: an interpolated one planes both halves of its attribute register with the
// coordinates of its mode's group (LINEAR A, LINEARCENTROID B, the per-sample LINEAR C, LINEARNOPERSPECTIVE D, its centroid
// E, its per-sample form F); a mode left open takes the state's mode for what the input holds, and the constant path for
// any other usage.
TEST(PixelPrologue, EachModeInterpolatesWithTheCoordinatesOfItsGroup)
{
    using enum SHADER_USAGE;
    using MODE = SHADER_INTERPOLATION_MODE;
    using GROUP = CSimdRegisterMapPixel::BARYCENTRIC_GROUP;
    struct SCase
    {
        const char* name;
        SHADER_USAGE usage;
        SHADER_MASK mask;
        MODE mode;
        /// The group whose coordinates plane the input; none for the constant path.
        std::optional<GROUP> group;
    };
    const char* const planed = "PLANE (16) r1:x2 = r0.0 r2:x4\nPLANE (16) r3:x2 = r0.4 r2:x4\n";
    const char* const broadcast = "BROADCAST (16) r1:x2 = r0.3\nBROADCAST (16) r2:x2 = r0.7\n";
    const SCase cases[] = {
        {"LINEAR", NONE, SHADER_MASK::XY, MODE::LINEAR, GROUP::A},
        {"LINEARCENTROID", NONE, SHADER_MASK::XY, MODE::LINEAR_CENTROID, GROUP::B},
        {"LINEAR per sample", NONE, SHADER_MASK::XY, MODE::LINEAR_SAMPLE, GROUP::C},
        {"LINEARNOPERSPECTIVE", NONE, SHADER_MASK::XY, MODE::LINEAR_NO_PERSPECTIVE, GROUP::D},
        {"LINEARNOPERSPECTIVECENTROID", NONE, SHADER_MASK::XY, MODE::LINEAR_NO_PERSPECTIVE_CENTROID, GROUP::E},
        {"LINEARNOPERSPECTIVE per sample", NONE, SHADER_MASK::XY, MODE::LINEAR_NO_PERSPECTIVE_SAMPLE, GROUP::F},
        {"CONSTANT", NONE, SHADER_MASK::XY, MODE::CONSTANT, std::nullopt},
        // The state below gives colours the non-perspective centroid, fog the per-sample LINEAR and texture coordinates
        // the flat mode.
        {"a colour left open", PRIMARY_COLOR, SHADER_MASK::XY, MODE::DEFAULT, GROUP::E},
        {"a fog factor left open", FOG_FACTOR, SHADER_MASK::XY, MODE::DEFAULT, GROUP::C},
        {"a texture coordinate left open", TEXTURE_COORDINATE, SHADER_MASK::XY, MODE::DEFAULT, std::nullopt},
        {"any other usage left open", TESS_FACTOR, SHADER_MASK::XY, MODE::DEFAULT, std::nullopt},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SPixelBench bench(16);
        // Without the centroid that the coverage gives.
        bench.target.ClearWorkarounds();
        bench.state.colorInterpolation = MODE::LINEAR_NO_PERSPECTIVE_CENTROID;
        bench.state.fogInterpolation = MODE::LINEAR_SAMPLE;
        bench.state.textureInterpolation = MODE::CONSTANT;
        bench.shader->DeclareInput(0, test.usage, 0, test.mask, test.mode);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), test.group ? planed : broadcast);
        EXPECT_EQ(bench.map.GetAttributeRegister(0, 0), 0u);
        if (test.group)
        {
            EXPECT_EQ(bench.map.GetBarycentricRegister(*test.group, 0, 0), 2u);
        }
    }
}

// With the fog on, a fog input is interpolated into the fog value from which the fog stage computes its factor; with it off,
// into the input as any other.
TEST(PixelPrologue, AFogInputIsInterpolatedIntoTheFogValueWhileTheFogIsOn)
{
    for (const bool isFogOn : {false, true})
    {
        SCOPED_TRACE(isFogOn);
        SPixelBench bench(16);
        bench.target.ClearWorkarounds();
        bench.state.fog.isEnabled = isFogOn;
        bench.state.fog.formula = FOG_FORMULA::LINEAR;
        bench.state.fog.source = FOG_SOURCE::POSITION_Z;
        bench.shader->DeclareInput(0, SHADER_USAGE::FOG_FACTOR, 0, SHADER_MASK::X, SHADER_INTERPOLATION_MODE::LINEAR);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
        CSimdRegisterMapPixel& map = bench.map;
        const uint32_t destination = isFogOn ? map.GetFogValueRegister(0) : map.GetOutputRegister(0, 0, 0, 0);
        const std::string expected =
            "PLANE (16) r" + std::to_string(destination) + ":x2 = r" + std::to_string(map.GetAttributeRegister(0, 0)) + ".0 r" +
            std::to_string(map.GetBarycentricRegister(CSimdRegisterMapPixel::BARYCENTRIC_GROUP::A, 0, 0)) + ":x4\n";
        EXPECT_EQ(PrintInstructions(bench.block), expected);
        if (isFogOn)
        {
            EXPECT_NE(destination, map.GetOutputRegister(0, 0, 0, 0));
        }
    }
}

TEST(PixelPrologue, TheClientDecidesTheFaceValuesAndTheHalvedPrimitiveId)
{
    using enum SHADER_USAGE;
    using MODE = SHADER_INTERPOLATION_MODE;
    // A Direct3D 9 face register is compared as a float, 1.0 or -1.0, as OpenGL's is; Direct3D 10 and later give a boolean.
    const std::pair<CLIENT, const char*> faces[] = {
        {CLIENT::D3D9, "MOV (8) r2 = #0x3f800000\nSELECT (8) r2 = r2 #0xbf800000 f0\n"},
        {CLIENT::D3D10, "MOV (8) r2 = #0xffffffff\nSELECT (8) r2 = r2 #0 f0\n"},
        {CLIENT::D3D12, "MOV (8) r2 = #0xffffffff\nSELECT (8) r2 = r2 #0 f0\n"},
        {CLIENT::OPENGL, "MOV (8) r2 = #0x3f800000\nSELECT (8) r2 = r2 #0xbf800000 f0\n"},
    };
    for (const auto& [client, values] : faces)
    {
        SCOPED_TRACE(static_cast<uint32_t>(client));
        SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_B, client);
        bench.shader->DeclareInput(0, FRONT_FACE, 0, SHADER_MASK::X, MODE::CONSTANT);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block),
                  std::string("FRONT_FACE_TO_FLAG (8) f0 = r1\n") + values + "COPY (8) r3 = r2\n");
    }
    {
        SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL);
        bench.state.halvesPrimitiveId = 1;
        bench.shader->DeclareInput(0, PRIMITIVE_ID, 0, SHADER_MASK::X, MODE::CONSTANT);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), "SHR (8) r1 = r0.3 #0x1\n");
    }
}

// An OpenGL secondary colour's w carries the fog; with the fog computed by the program the shader reads 0 there, in the
// input's own register. Its other components, and w without the fog, are interpolated as any colour.
TEST(PixelPrologue, TheFogOfTheSecondaryColourReadsZeroWhereTheProgramComputesTheFog)
{
    using MODE = SHADER_INTERPOLATION_MODE;
    for (const bool isFogEnabled : {false, true})
    {
        SCOPED_TRACE(isFogEnabled);
        SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL);
        bench.state.fog.isEnabled = isFogEnabled;
        bench.shader->DeclareInput(0, SHADER_USAGE::SECONDARY_COLOR, 0, SHADER_MASK::ZW, MODE::LINEAR);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
        const std::string w = "r" + std::to_string(bench.map.GetOutputRegister(0, 3, 0, 0));
        const std::string interpolated = "r" + std::to_string(bench.map.GetInterpolatedValueRegister(3, 0));
        const std::string ir = PrintInstructions(bench.block);
        EXPECT_EQ(ir.starts_with("PLANE (8) r1 = r0.0 r2:x2\n"), true) << ir;
        if (isFogEnabled)
            EXPECT_NE(ir.find("MOV (8) " + interpolated + " = #0\nCOPY (8) " + w + " = " + interpolated + "\n"),
                      std::string::npos)
                << ir;
        else
            EXPECT_NE(ir.find("PLANE (8) " + w + " = r0.4 r2:x2\n"), std::string::npos) << ir;
    }
}

TEST(PixelPrologue, ThePositionAndTheLivePixelsComeFromThePayload)
{
    struct SCase
    {
        CLIENT client;
        bool invertsY;
        const char* ir;
    };
    // r1 is the shared payload register; x and y from it, moved to the pixel centre; y flipped against the usage-14
    // register r5 where the pipeline's flip and the shader's disagree; z the payload depth, w the driver's value (its
    // reciprocal for OpenGL); then the live-pixel mask from the payload's pixel mask word.
    const SCase cases[] = {
        {CLIENT::D3D10, true,
         "PIXEL_X (16) r0:x2 r2 = r1\n"
         "ADD_F32 (16) r0:x2 = r0:x2 #0x3f000000\n"
         "PIXEL_Y (16) r3:x2 r4 = r1\n"
         "ADD_F32 (16) r3:x2 = r5.0 -r3:x2\n"
         "ADD_F32 (16) r3:x2 = r3:x2 #0x3f000000\n"
         "COPY (16) r6:x2 = r7:x2\n"
         "COPY (16) r8:x2 = r9:x2\n"
         "COPY (16) r10:x2 = r1:x2\n"
         "MASK_TO_FLAG (1) f11 = r1.14\n"
         "COPY_FLAG_VIA_REGISTER (16) r12:x2 f11 = f11\n"},
        {CLIENT::OPENGL, false,
         "PIXEL_X (16) r0:x2 r2 = r1\n"
         "ADD_F32 (16) r0:x2 = r0:x2 #0x3f000000\n"
         "PIXEL_Y (16) r3:x2 r4 = r1\n"
         "ADD_F32 (16) r3:x2 = r3:x2 #0x3f000000\n"
         "COPY (16) r5:x2 = r6:x2\n"
         "RCP_F32 (16) r9:x2 = r8:x2\n"
         "COPY (16) r7:x2 = r9:x2\n"
         "COPY (16) r10:x2 = r1:x2\n"
         "MASK_TO_FLAG (1) f11 = r1.14\n"
         "COPY_FLAG_VIA_REGISTER (16) r12:x2 f11 = f11\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(test.client));
        SPixelBench bench(16, RENDER_CORE_FAMILY::LOOM_B, test.client);
        bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW, SHADER_INTERPOLATION_MODE::LINEAR);
        bench.shader->GetPixelData().isPositionAtPixelCentre = true;
        bench.shader->GetPixelData().discardsPixels = true;
        bench.state.invertsY = test.invertsY;
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
    }
}

TEST(PixelPrologue, TheSimdPathTurnsYRoundWhereTheWindowPositionDoes)
{
    // The vertical derivatives and the sample positions of the SIMD path ask the layer about y; an OpenGL shader that
    // inverts y itself cancels the pipeline's flip, as it does for the window position.
    struct SCase
    {
        bool invertsY;
        bool isShaderInverted;
        bool flips;
    };
    const SCase cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, false}};
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.invertsY << test.isShaderInverted);
        SPixelBench bench(16, RENDER_CORE_FAMILY::LOOM_C, CLIENT::OPENGL);
        bench.state.invertsY = test.invertsY;
        bench.shader->GetPixelData().isYPositionInverted = test.isShaderInverted;
        EXPECT_EQ(bench.layer->FlipsVerticalAxis(), test.flips);
    }
}

TEST(PixelPrologue, TheSampleRateInputsAndTheHelperLanes)
{
    using enum SHADER_USAGE;
    // r1 the sample-rate payload value, r2 the header; the position of a sample is a pair of sixteenths found by its index, y
    // negated where the flips disagree; a helper lane is one that the pixel mask of its half leaves out.
    struct SCase
    {
        uint32_t width;
        const char* ir;
    };
    const SCase cases[] = {
        {8, "SAMPLE_INDEX_FROM_HEADER (8) r0 = r1 r2\n"
            "SAMPLE_INDEX_FROM_HEADER (8) r3 = r1 r2\n"
            "SHL (8) r3 = r3 #0x2\n"
            "SHR (8) r3 = r1.2 r3\n"
            "AND (8) r3 = r3 #0xf\n"
            "U32_TO_F32 (8) r3 = r3\n"
            "MUL_F32 (8) r3 = r3 #0x3d800000\n"
            "SAMPLE_INDEX_FROM_HEADER (8) r4 = r1 r2\n"
            "SHL (8) r4 = r4 #0x2\n"
            "SHR (8) r4 = r1.3 r4\n"
            "AND (8) r4 = r4 #0xf\n"
            "U32_TO_F32 (8) r4 = r4\n"
            "MUL_F32 (8) r4 = r4 #0xbd800000\n"
            "MOV (8) r5 = #0\n"
            "MASK_TO_FLAG (1) f6 = -r7.14\n"
            "FLAG_TO_LANES (8) r5 = f6\n"},
        {16, "SAMPLE_INDEX_FROM_HEADER (16) r0:x2 = r1 r2\n"
             "SAMPLE_INDEX_FROM_HEADER (16) r3:x2 = r1 r2\n"
             "SHL (16) r3:x2 = r3:x2 #0x2\n"
             "SHR (16) r3:x2 = r1.2 r3:x2\n"
             "AND (16) r3:x2 = r3:x2 #0xf\n"
             "U32_TO_F32 (16) r3:x2 = r3:x2\n"
             "MUL_F32 (16) r3:x2 = r3:x2 #0x3d800000\n"
             "SAMPLE_INDEX_FROM_HEADER (16) r4:x2 = r1 r2\n"
             "SHL (16) r4:x2 = r4:x2 #0x2\n"
             "SHR (16) r4:x2 = r1.3 r4:x2\n"
             "AND (16) r4:x2 = r4:x2 #0xf\n"
             "U32_TO_F32 (16) r4:x2 = r4:x2\n"
             "MUL_F32 (16) r4:x2 = r4:x2 #0xbd800000\n"
             "MOV (16) r5:x2 = #0\n"
             "MASK_TO_FLAG (1) f6 = -r7.14\n"
             "FLAG_TO_LANES (16) r5:x2 = f6\n"},
        // Two instances: each has its own values, the second in the second group of lanes; both read the thread's header
        // and sample-rate value, and each its own half's pixel mask for the helper lanes.
        {32, "SAMPLE_INDEX_FROM_HEADER (16) r0:x2 = r1 r2\n"
             "SAMPLE_INDEX_FROM_HEADER (16) g2 r3:x2 = r1 r2\n"
             "SAMPLE_INDEX_FROM_HEADER (16) r4:x2 = r1 r2\n"
             "SHL (16) r4:x2 = r4:x2 #0x2\n"
             "SHR (16) r4:x2 = r1.2 r4:x2\n"
             "AND (16) r4:x2 = r4:x2 #0xf\n"
             "U32_TO_F32 (16) r4:x2 = r4:x2\n"
             "MUL_F32 (16) r4:x2 = r4:x2 #0x3d800000\n"
             "SAMPLE_INDEX_FROM_HEADER (16) g2 r5:x2 = r1 r2\n"
             "SHL (16) g2 r5:x2 = r5:x2 #0x2\n"
             "SHR (16) g2 r5:x2 = r1.2 r5:x2\n"
             "AND (16) g2 r5:x2 = r5:x2 #0xf\n"
             "U32_TO_F32 (16) g2 r5:x2 = r5:x2\n"
             "MUL_F32 (16) g2 r5:x2 = r5:x2 #0x3d800000\n"
             "SAMPLE_INDEX_FROM_HEADER (16) r6:x2 = r1 r2\n"
             "SHL (16) r6:x2 = r6:x2 #0x2\n"
             "SHR (16) r6:x2 = r1.3 r6:x2\n"
             "AND (16) r6:x2 = r6:x2 #0xf\n"
             "U32_TO_F32 (16) r6:x2 = r6:x2\n"
             "MUL_F32 (16) r6:x2 = r6:x2 #0xbd800000\n"
             "SAMPLE_INDEX_FROM_HEADER (16) g2 r7:x2 = r1 r2\n"
             "SHL (16) g2 r7:x2 = r7:x2 #0x2\n"
             "SHR (16) g2 r7:x2 = r1.3 r7:x2\n"
             "AND (16) g2 r7:x2 = r7:x2 #0xf\n"
             "U32_TO_F32 (16) g2 r7:x2 = r7:x2\n"
             "MUL_F32 (16) g2 r7:x2 = r7:x2 #0xbd800000\n"
             "MOV (16) r8:x2 = #0\n"
             "MASK_TO_FLAG (1) f9 = -r10.14\n"
             "FLAG_TO_LANES (16) r8:x2 = f9\n"
             "MOV (16) g2 r11:x2 = #0\n"
             "MASK_TO_FLAG (1) g2 f12 = -r13.14\n"
             "FLAG_TO_LANES (16) g2 r11:x2 = f12\n"},
    };
    // The later generation keeps the first one's sequence.
    for (const SCase& test : cases)
        for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
        {
            SCOPED_TRACE(std::string(GetGenerationName(family)) + " at " + std::to_string(test.width));
            SPixelBench bench(test.width, family);
            bench.shader->DeclareInput(0, SAMPLE_INDEX, 0, SHADER_MASK::X, SHADER_INTERPOLATION_MODE::CONSTANT);
            bench.shader->DeclareInput(1, SAMPLE_POSITION, 0, SHADER_MASK::XY, SHADER_INTERPOLATION_MODE::CONSTANT);
            bench.shader->DeclareInput(2, HELPER_INVOCATION, 0, SHADER_MASK::X, SHADER_INTERPOLATION_MODE::CONSTANT);
            bench.state.invertsY = 1;
            ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
            ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
            EXPECT_EQ(PrintInstructions(bench.block), test.ir);
            CSimdRegisterMapPixel& map = bench.map;
            EXPECT_EQ(map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_SAMPLE_POSITIONS), 1u);
            EXPECT_EQ(map.GetHeaderRegister(), 2u);
            const uint32_t masks[] = {test.width == 32 ? 10u : 7u, 13u};
            for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
                EXPECT_EQ(map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::PAYLOAD, instance), masks[instance]);
        }
}

TEST(PixelPrologue, TheFirstGenerationWorksOutTheInputCoverage)
{
    struct SCase
    {
        CLIENT client;
        const char* ir;
    };
    // r0 the coverage-mask register that the shader reads, r2 the shared payload, r3 the payload's coverage value; an
    // OpenGL shader that runs per sample keeps only its sample's bit.
    const SCase cases[] = {
        {CLIENT::D3D10, "AND_WORDS_TO_FLAG (8) f1 = r2.14 r3.0\n"
                        "MOV (8) r0 = #0x1 f1\n"},
        {CLIENT::OPENGL, "AND_WORDS_TO_FLAG (8) f1 = r2.14 r3.0\n"
                         "MOV (8) r0 = #0x1 f1\n"
                         "SAMPLE_INDEX_FROM_HEADER (8) r4 = r6 r7\n"
                         "MOV (8) r5 = #0x1\n"
                         "SHL (8) r4 = r5 r4\n"
                         "AND (8) r0 = r4 r0\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(test.client));
        SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_A, test.client);
        bench.shader->GetPixelData().declaresSampleRateInput = true;
        ASSERT_TRUE(bench.layer->EmitSpecialOutputValue(bench.block).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        EXPECT_EQ(bench.map.GetFile37Register(0, 0), 0u);
    }
}

TEST(PixelPrologue, TheCentroidFixUpTakesThePixelCoordinatesWhereTheConditionPicksThem)
{
    struct SCase
    {
        uint32_t width;
        bool isNonPerspective;
        const char* ir;
    };
    // f0 the condition, r1 the reference word, r2 the shared payload of the half; the centroid coordinates (group B, or E
    // without perspective) are asked for again, cut into registers of eight lanes with the pixel's own (group A, or D),
    // and take the pixel's where the condition holds. At sixteen lanes the upper two pieces start at the second group
    // of eight; the second instance of a 32-lane program starts at the third.
    const SCase cases[] = {
        {8, false,
         "PIXEL_MASK_OR_WORD_TO_FLAG (8) nomask f0 = r2 r1.0\n"
         "EVAL_AT_SAMPLE_PERSPECTIVE (8) nomask r3:x2 = r1.2 f0\n"
         "SPLIT (8) nomask r5 r6 = r3:x2\n"
         "SPLIT (8) nomask r8 r9 = r7:x2\n"
         "PIXEL_MASK_OR_WORD_TO_FLAG (8) nomask f0 = r2 r1.1\n"
         "MOV (8) nomask r5 = r8 f0\n"
         "MOV (8) nomask r6 = r9 f0\n"
         "COMBINE (8) nomask r3:x2 = r5 r6\n"},
        {16, true,
         "PIXEL_MASK_OR_WORD_TO_FLAG (16) nomask f0 = r2 r1.0\n"
         "EVAL_AT_SAMPLE_NOPERSPECTIVE (16) nomask r3:x4 = r1.2 f0\n"
         "SPLIT (16) nomask r7 r8 r9 r10 = r3:x4\n"
         "SPLIT (16) nomask r12 r13 r14 r15 = r11:x4\n"
         "PIXEL_MASK_OR_WORD_TO_FLAG (8) nomask f0 = r2 r1.1\n"
         "MOV (8) nomask r7 = r12 f0\n"
         "MOV (8) nomask r8 = r13 f0\n"
         "MOV (8) g1 nomask r9 = r14 f0\n"
         "MOV (8) g1 nomask r10 = r15 f0\n"
         "COMBINE (16) nomask r3:x4 = r7 r8 r9 r10\n"},
        {32, false,
         "PIXEL_MASK_OR_WORD_TO_FLAG (16) nomask f0 = r2 r1.0\n"
         "EVAL_AT_SAMPLE_PERSPECTIVE (16) nomask r3:x4 = r1.2 f0\n"
         "SPLIT (16) nomask r7 r8 r9 r10 = r3:x4\n"
         "SPLIT (16) nomask r12 r13 r14 r15 = r11:x4\n"
         "PIXEL_MASK_OR_WORD_TO_FLAG (8) nomask f0 = r2 r1.1\n"
         "MOV (8) nomask r7 = r12 f0\n"
         "MOV (8) nomask r8 = r13 f0\n"
         "MOV (8) g1 nomask r9 = r14 f0\n"
         "MOV (8) g1 nomask r10 = r15 f0\n"
         "COMBINE (16) nomask r3:x4 = r7 r8 r9 r10\n"
         "PIXEL_MASK_OR_WORD_TO_FLAG (16) g2 nomask f0 = r16 r1.0\n"
         "EVAL_AT_SAMPLE_PERSPECTIVE (16) g2 nomask r17:x4 = r1.2 f0\n"
         "SPLIT (16) g2 nomask r21 r22 r23 r24 = r17:x4\n"
         "SPLIT (16) g2 nomask r26 r27 r28 r29 = r25:x4\n"
         "PIXEL_MASK_OR_WORD_TO_FLAG (8) g2 nomask f0 = r16 r1.1\n"
         "MOV (8) g2 nomask r21 = r26 f0\n"
         "MOV (8) g2 nomask r22 = r27 f0\n"
         "MOV (8) g3 nomask r23 = r28 f0\n"
         "MOV (8) g3 nomask r24 = r29 f0\n"
         "COMBINE (16) g2 nomask r17:x4 = r21 r22 r23 r24\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.width);
        SPixelBench bench(test.width);
        ASSERT_TRUE(bench.layer->EmitInputInterpolation(bench.block, test.isNonPerspective).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
    }
}

// The word that the fix-up joins with the pixel mask and hands the interpolator is the one that the payload declares for it,
// so the hardware fills it: a word of the map's own would be read before anything wrote it.
TEST(PixelPrologue, TheCentroidFixUpReadsThePayloadWordDeclaredForIt)
{
    SPixelBench bench(16, RENDER_CORE_FAMILY::LOOM_A, CLIENT::D3D10);
    bench.target.Set(WORKAROUND::CENTROID_UNLIT_PIXEL_FIXUP);
    bench.shader->DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::X, SHADER_INTERPOLATION_MODE::LINEAR_SAMPLE);
    bench.shader->DeclareInput(1, SHADER_USAGE::NONE, 1, SHADER_MASK::X, SHADER_INTERPOLATION_MODE::LINEAR_CENTROID);
    ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
    ASSERT_TRUE(bench.layer->BuildPayloadDeclarations().Succeeded());
    std::optional<uint32_t> declared;
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : bench.declarations)
        if (declaration->Item().usage == PAYLOAD_USAGE::PIXEL_CENTROID_FIXUP)
            declared = declaration->Destination(0).Register();
    ASSERT_TRUE(declared);

    ASSERT_TRUE(bench.layer->EmitInputInterpolation(bench.block, false).Succeeded());
    uint32_t readers = 0;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() == IR_OPCODE::PIXEL_MASK_OR_WORD_TO_FLAG)
        {
            EXPECT_EQ(instruction.Source(1).Register(), *declared);
            ++readers;
        }
        else if (instruction.Opcode() == IR_OPCODE::EVAL_AT_SAMPLE_PERSPECTIVE)
        {
            EXPECT_EQ(instruction.Source(0).Register(), *declared);
            ++readers;
        }
    }
    EXPECT_EQ(readers, 3u);
}

// Which centroid repair the prologue runs for each mix of modes, and that each input then planes with its own group: the
// first generation's fix-up for a Direct3D shader that also interpolates per sample, LoomB's loop where the coverage gives
// the centroid. Either repairs the coordinates without perspective where any input asks for them (and then only those).
TEST(PixelPrologue, EachMixOfSampleAndCentroidModesRunsItsCentroidRepair)
{
    using enum RENDER_CORE_FAMILY;
    using MODE = SHADER_INTERPOLATION_MODE;
    using GROUP = CSimdRegisterMapPixel::BARYCENTRIC_GROUP;
    struct SCase
    {
        const char* name;
        RENDER_CORE_FAMILY family;
        CLIENT client;
        WORKAROUND workaround;
        std::vector<MODE> modes;
        /// The requests of the repair, one a line.
        const char* requests;
        /// The group that the repair writes.
        std::optional<GROUP> repaired;
    };
    const char* const fixUp = "PIXEL_MASK_OR_WORD_TO_FLAG (8) nomask\nEVAL_AT_SAMPLE_PERSPECTIVE (8) nomask\n"
                              "PIXEL_MASK_OR_WORD_TO_FLAG (8) nomask\n";
    const char* const fixUpWithoutPerspective = "PIXEL_MASK_OR_WORD_TO_FLAG (8) nomask\nEVAL_AT_SAMPLE_NOPERSPECTIVE (8) nomask\n"
                                                "PIXEL_MASK_OR_WORD_TO_FLAG (8) nomask\n";
    constexpr WORKAROUND fromPixels = WORKAROUND::CENTROID_UNLIT_PIXEL_FIXUP;
    constexpr WORKAROUND fromCoverage = WORKAROUND::CENTROID_FROM_COVERAGE;
    const SCase cases[] = {
        {"a sample and a centroid",
         LOOM_A,
         CLIENT::D3D10,
         fromPixels,
         {MODE::LINEAR_SAMPLE, MODE::LINEAR_CENTROID},
         fixUp,
         GROUP::B},
        {"a sample without perspective and a centroid",
         LOOM_A,
         CLIENT::D3D12,
         fromPixels,
         {MODE::LINEAR_NO_PERSPECTIVE_SAMPLE, MODE::LINEAR_CENTROID},
         fixUp,
         GROUP::B},
        {"a sample and a centroid without perspective",
         LOOM_A,
         CLIENT::D3D10,
         fromPixels,
         {MODE::LINEAR_SAMPLE, MODE::LINEAR_NO_PERSPECTIVE_CENTROID},
         fixUpWithoutPerspective,
         GROUP::E},
        {"a sample and both centroids",
         LOOM_A,
         CLIENT::D3D10,
         fromPixels,
         {MODE::LINEAR_SAMPLE, MODE::LINEAR_CENTROID, MODE::LINEAR_NO_PERSPECTIVE_CENTROID},
         fixUpWithoutPerspective,
         GROUP::E},
        {"a centroid without a sample",
         LOOM_A,
         CLIENT::D3D10,
         fromPixels,
         {MODE::LINEAR, MODE::LINEAR_CENTROID},
         "",
         std::nullopt},
        {"a sample without a centroid",
         LOOM_A,
         CLIENT::D3D10,
         fromPixels,
         {MODE::LINEAR_SAMPLE, MODE::LINEAR_NO_PERSPECTIVE},
         "",
         std::nullopt},
        {"the fix-up is Direct3D's",
         LOOM_A,
         CLIENT::OPENGL,
         fromPixels,
         {MODE::LINEAR_SAMPLE, MODE::LINEAR_CENTROID},
         "",
         std::nullopt},
        {"the coverage gives a centroid",
         LOOM_B,
         CLIENT::D3D10,
         fromCoverage,
         {MODE::LINEAR, MODE::LINEAR_CENTROID},
         "EVAL_AT_SAMPLE_PERSPECTIVE (8)\n",
         GROUP::B},
        {"the coverage gives a centroid without perspective",
         LOOM_B,
         CLIENT::D3D10,
         fromCoverage,
         {MODE::LINEAR_NO_PERSPECTIVE_CENTROID, MODE::LINEAR_SAMPLE},
         "EVAL_AT_SAMPLE_NOPERSPECTIVE (8)\n",
         GROUP::E},
        {"the coverage gives both centroids",
         LOOM_B,
         CLIENT::D3D12,
         fromCoverage,
         {MODE::LINEAR_CENTROID, MODE::LINEAR_NO_PERSPECTIVE_CENTROID},
         "EVAL_AT_SAMPLE_NOPERSPECTIVE (8)\n",
         GROUP::E},
        {"the coverage without a centroid",
         LOOM_B,
         CLIENT::D3D10,
         fromCoverage,
         {MODE::LINEAR_SAMPLE, MODE::LINEAR_NO_PERSPECTIVE},
         "",
         std::nullopt},
        {"the coverage for OpenGL", LOOM_B, CLIENT::OPENGL, fromCoverage, {MODE::LINEAR_CENTROID}, "", std::nullopt},
    };
    const auto groupOf = [](MODE mode) {
        switch (mode)
        {
        case MODE::LINEAR: return GROUP::A;
        case MODE::LINEAR_CENTROID: return GROUP::B;
        case MODE::LINEAR_SAMPLE: return GROUP::C;
        case MODE::LINEAR_NO_PERSPECTIVE: return GROUP::D;
        case MODE::LINEAR_NO_PERSPECTIVE_CENTROID: return GROUP::E;
        default: return GROUP::F;
        }
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SPixelBench bench(8, test.family, test.client);
        bench.target.ClearWorkarounds();
        bench.target.Set(test.workaround);
        for (uint32_t input = 0; input < test.modes.size(); ++input)
            bench.shader->DeclareInput(input, SHADER_USAGE::NONE, input, SHADER_MASK::X, test.modes[input]);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());

        std::string requests;
        std::optional<uint32_t> repaired;
        std::vector<const CIRInstruction*> planes;
        for (const CIRInstruction& instruction : bench.block)
        {
            const std::string line = PrintInstruction(instruction);
            if (IsAnyOf(instruction.Opcode(), IR_OPCODE::PIXEL_MASK_OR_WORD_TO_FLAG, IR_OPCODE::EVAL_AT_SAMPLE_PERSPECTIVE,
                        IR_OPCODE::EVAL_AT_SAMPLE_NOPERSPECTIVE))
                requests +=
                    line.substr(0, line.find(instruction.Opcode() == IR_OPCODE::PIXEL_MASK_OR_WORD_TO_FLAG ? " f" : " r")) + "\n";
            // The fix-up joins its pieces into the group at the end; the loop's request writes the group itself.
            if (instruction.Opcode() == IR_OPCODE::COMBINE ||
                (test.workaround == fromCoverage &&
                 IsAnyOf(instruction.Opcode(), IR_OPCODE::EVAL_AT_SAMPLE_PERSPECTIVE, IR_OPCODE::EVAL_AT_SAMPLE_NOPERSPECTIVE)))
                repaired = instruction.Destination(0).Register();
            if (instruction.Opcode() == IR_OPCODE::PLANE)
                planes.push_back(&instruction);
        }
        EXPECT_EQ(requests, test.requests);
        EXPECT_EQ(repaired.has_value(), test.repaired.has_value());
        if (repaired && test.repaired)
        {
            EXPECT_EQ(*repaired, bench.map.GetBarycentricRegister(*test.repaired, 0, 0));
        }
        ASSERT_EQ(planes.size(), test.modes.size());
        for (uint32_t input = 0; input < test.modes.size(); ++input)
        {
            EXPECT_EQ(planes[input]->Source(0).Register(), bench.map.GetAttributeRegister(input, 0)) << input;
            EXPECT_EQ(planes[input]->Source(1).Register(), bench.map.GetBarycentricRegister(groupOf(test.modes[input]), 0, 0))
                << input;
        }
    }
}

} // namespace
} // namespace TARN
