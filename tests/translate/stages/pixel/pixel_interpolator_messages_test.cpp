#include "translate/stages/pixel/pixel_translator.h"

#include "tests/translate/stages/pixel/pixel_bench.h"

namespace TARN
{

namespace
{

TEST(PixelInterpolatorMessages, EachFormAsksTheInterpolatorAndPlanesTheInput)
{
    struct SCase
    {
        const char* il;
        uint32_t width;
        SHADER_INTERPOLATION_MODE mode;
        bool invertsY;
        const char* ir;
        /// The registers that the written channels of r0 take, in channel order, those of the first instance.
        std::vector<uint32_t> written;
    };
    // Immediate offsets and sample indices go in the message, register ones come from source 1: offsets each through a
    // byte step (y negated where the pipeline's flip and the shader's differ), a sample index in a loop that takes
    // the first waiting lane's, masked and shifted into the descriptor, for every lane that names the same one. The input's
    // components x and y are then planed at the coordinates that the message gives; a flat input is copied instead. The channels
    // of r0 take the components that source 0's swizzle names.
    using enum SHADER_INTERPOLATION_MODE;
    const SCase cases[] = {
        {"EVAL_AT_OFFSET r0.xy, v1.xyxx, l(1, -2, 0, 0)",
         8,
         LINEAR,
         false,
         "EVAL_AT_OFFSET (8) r0:x2 =\n"
         "PLANE (8) r2 = r1.0 r0:x2\n"
         "PLANE (8) r3 = r1.4 r0:x2\n",
         {2, 3}},
        {"EVAL_AT_OFFSET r0.x, v1.yyyy, r3.xyxx",
         8,
         LINEAR,
         true,
         "COPY (8) r0 = r1\n"
         "MAX_I8 (8) r2 = r0 r0\n"
         "COPY (8) r3 = r4\n"
         "MAX_I8 (8) r5 = -r3 -r3\n"
         "EVAL_AT_LANE_OFFSET (8) r6:x2 r7:x2 = r2 r5\n"
         "PLANE (8) r9 = r8.0 r6:x2\n"
         "PLANE (8) r10 = r8.4 r6:x2\n",
         {10}},
        // Turned round where y is flipped, a y of -8 is 8, which only the register form holds.
        {"EVAL_AT_OFFSET r0.x, v1.yyyy, l(1, -8, 0, 0)",
         8,
         LINEAR,
         true,
         "MOV (8) r0 = #0x1\n"
         "MAX_I8 (8) r1 = r0 r0\n"
         "MOV (8) r2 = #0xfffffff8\n"
         "MAX_I8 (8) r3 = -r2 -r2\n"
         "EVAL_AT_LANE_OFFSET (8) r4:x2 r5:x2 = r1 r3\n"
         "PLANE (8) r7 = r6.0 r4:x2\n"
         "PLANE (8) r8 = r6.4 r4:x2\n",
         {8}},
        {"EVAL_AT_SAMPLE r0.xy, v1.xyxx, l(3, 0, 0, 0)",
         16,
         LINEAR_NO_PERSPECTIVE,
         false,
         "EVAL_AT_SAMPLE (16) r0:x4 =\n"
         "PLANE (16) r2:x2 = r1.0 r0:x4\n"
         "PLANE (16) r3:x2 = r1.4 r0:x4\n",
         {2, 3}},
        {"EVAL_AT_SAMPLE r0.x, v1.xxxx, r3.x",
         32,
         LINEAR,
         false,
         "COPY (16) r0:x2 = r1:x2\n"
         "COPY (16) g2 r2:x2 = r3:x2\n"
         "LOOP (32) =\n"
         "LABEL (0) = #0x1\n"
         "FIRST_ENABLED_LANE (32) nomask r4 =\n"
         "READ_LANE (32) nomask r5 r7:x4 = r0:x2 r2:x2 r4\n"
         "CMP_U32 (16) r10:x2 f8 = r0:x2 r5.0\n"
         "CMP_U32 (16) g2 r28:x2 f9 = r2:x2 r5.0\n"
         "COMBINE_FLAGS (16) r44:x2 f42:x2 = f8 f9\n"
         "AND (1) nomask r45 = r5 #0xf\n"
         "SHL (1) nomask r45 = r45 #0x4\n"
         "EVAL_AT_SAMPLE (16) r46:x4 = r45\n"
         "EVAL_AT_SAMPLE (16) g2 r47:x4 = r45\n"
         "PLANE (16) r49:x2 = r48.0 r46:x4\n"
         "PLANE (16) g2 r50:x2 = r48.0 r47:x4\n"
         "PLANE (16) r51:x2 = r48.4 r46:x4\n"
         "PLANE (16) g2 r52:x2 = r48.4 r47:x4\n"
         "BREAK_IF (32) = #0x3 #0x3 f42:x2\n"
         "LABEL (0) = #0x4\n"
         "END_LOOP (32) = #0x1\n"
         "LABEL (0) = #0x3\n",
         {49}},
        {"EVAL_AT_CENTROID r0.xy, v1.xyxx",
         8,
         LINEAR,
         false,
         "EVAL_AT_CENTROID (8) r0:x2 =\n"
         "PLANE (8) r2 = r1.0 r0:x2\n"
         "PLANE (8) r3 = r1.4 r0:x2\n",
         {2, 3}},
        // An input of a centroid or per-sample mode is evaluated where the instruction says, with its own perspective.
        {"EVAL_AT_SAMPLE r0.xy, v1.xyxx, l(1, 0, 0, 0)",
         8,
         LINEAR_CENTROID,
         false,
         "EVAL_AT_SAMPLE (8) r0:x2 =\n"
         "PLANE (8) r2 = r1.0 r0:x2\n"
         "PLANE (8) r3 = r1.4 r0:x2\n",
         {2, 3}},
        {"EVAL_AT_CENTROID r0.xy, v1.xyxx",
         16,
         LINEAR_SAMPLE,
         false,
         "EVAL_AT_CENTROID (16) r0:x4 =\n"
         "PLANE (16) r2:x2 = r1.0 r0:x4\n"
         "PLANE (16) r3:x2 = r1.4 r0:x4\n",
         {2, 3}},
        {"EVAL_AT_OFFSET r0.xy, v1.yxxx, l(-8, 7, 0, 0)",
         8,
         LINEAR_NO_PERSPECTIVE_CENTROID,
         false,
         "EVAL_AT_OFFSET (8) r0:x2 =\n"
         "PLANE (8) r2 = r1.0 r0:x2\n"
         "PLANE (8) r3 = r1.4 r0:x2\n",
         {3, 2}},
        {"EVAL_AT_CENTROID r0.xy, v1.xyxx",
         32,
         LINEAR_NO_PERSPECTIVE_SAMPLE,
         false,
         "EVAL_AT_CENTROID (16) r0:x4 =\n"
         "EVAL_AT_CENTROID (16) g2 r1:x4 =\n"
         "PLANE (16) r3:x2 = r2.0 r0:x4\n"
         "PLANE (16) g2 r4:x2 = r2.0 r1:x4\n"
         "PLANE (16) r5:x2 = r2.4 r0:x4\n"
         "PLANE (16) g2 r6:x2 = r2.4 r1:x4\n",
         {3, 5}},
        {"EVAL_AT_CENTROID r0.xy, v1.yxxx",
         8,
         CONSTANT,
         false,
         "COPY (8) r1 = r0\n"
         "COPY (8) r3 = r2\n"
         "COPY (8) r5 = r4\n"
         "COPY (8) r7 = r6\n",
         {3, 1}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SPixelBench bench(test.width, RENDER_CORE_FAMILY::LOOM_A);
        bench.shader->DeclareInput(1, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XY, test.mode);
        bench.state.invertsY = test.invertsY;
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        EXPECT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        for (uint32_t channel = 0; channel < test.written.size(); ++channel)
            EXPECT_EQ(bench.map.GetFile1ElementRegister(0, channel, 0), test.written[channel]) << channel;
        // The messages ask for the coordinates of the input's own mode: with or without the perspective correction.
        for (const CIRInstruction& instruction : bench.block)
        {
            if (!IsAnyOf(instruction.Opcode(), IR_OPCODE::EVAL_AT_OFFSET, IR_OPCODE::EVAL_AT_LANE_OFFSET,
                         IR_OPCODE::EVAL_AT_SAMPLE, IR_OPCODE::EVAL_AT_CENTROID))
                continue;
            const auto& message = static_cast<const CIRInterpolatorMessageInstruction&>(instruction);
            EXPECT_EQ(message.IsNonPerspective(),
                      IsAnyOf(test.mode, LINEAR_NO_PERSPECTIVE, LINEAR_NO_PERSPECTIVE_CENTROID, LINEAR_NO_PERSPECTIVE_SAMPLE));
        }
    }

    // A predicated evaluation, or one of an input that a register indexes, has no form here.
    for (const char* il : {"(p0.x) EVAL_AT_CENTROID r0.xy, v1.xyxx", "EVAL_AT_CENTROID r0.xy, v[r2.x + 1].xyxx"})
    {
        SCOPED_TRACE(il);
        SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_A);
        EXPECT_EQ(bench.Translate(il), std::vector<uint32_t>{ErrorCode::Failed().word});
        EXPECT_TRUE(bench.block.IsEmpty());
    }
}

// Where the coverage gives the centroid, a Direct3D evaluation at the centroid asks the interpolator nothing: it planes with
// the centroid coordinates that the prologue's loop left, of the input's perspective (group B, or E without it). The loop
// repairs only one of the two, those without perspective where any input is declared so: an input of the other kind still
// asks, as other clients and other places do.
TEST(PixelInterpolatorMessages, TheCentroidThatTheCoverageGivesNeedsNoMessage)
{
    using enum SHADER_INTERPOLATION_MODE;
    using GROUP = CSimdRegisterMapPixel::BARYCENTRIC_GROUP;
    struct SCase
    {
        const char* name;
        CLIENT client;
        const char* il;
        SHADER_INTERPOLATION_MODE mode;
        /// The mode of a second input, v2.x, or none.
        SHADER_INTERPOLATION_MODE otherMode;
        /// The group whose repaired coordinates the planes read; none where the interpolator is asked.
        std::optional<GROUP> repaired;
        const char* ir;
    };
    // r0 the coordinates, r1 the attribute.
    const char* const planed = "PLANE (8) r2 = r1.0 r0:x2\n"
                               "PLANE (8) r3 = r1.4 r0:x2\n";
    const char* const asked = "EVAL_AT_CENTROID (8) r0:x2 =\n"
                              "PLANE (8) r2 = r1.0 r0:x2\n"
                              "PLANE (8) r3 = r1.4 r0:x2\n";
    const SCase cases[] = {
        {"with perspective", CLIENT::D3D10, "EVAL_AT_CENTROID r0.xy, v1.xyxx", LINEAR, NONE, GROUP::B, planed},
        {"without perspective", CLIENT::D3D12, "EVAL_AT_CENTROID r0.xy, v1.xyxx", LINEAR_NO_PERSPECTIVE_CENTROID, NONE, GROUP::E,
         planed},
        {"with perspective where the loop repaired those without", CLIENT::D3D10, "EVAL_AT_CENTROID r0.xy, v1.xyxx", LINEAR,
         LINEAR_NO_PERSPECTIVE_CENTROID, std::nullopt, asked},
        {"without perspective where the loop repaired those with", CLIENT::D3D10, "EVAL_AT_CENTROID r0.xy, v1.xyxx",
         LINEAR_NO_PERSPECTIVE, LINEAR_CENTROID, std::nullopt, asked},
        {"OpenGL", CLIENT::OPENGL, "EVAL_AT_CENTROID r0.xy, v1.xyxx", LINEAR, NONE, std::nullopt, asked},
        {"at a sample", CLIENT::D3D10, "EVAL_AT_SAMPLE r0.xy, v1.xyxx, l(2, 0, 0, 0)", LINEAR, NONE, std::nullopt,
         "EVAL_AT_SAMPLE (8) r0:x2 =\n"
         "PLANE (8) r2 = r1.0 r0:x2\n"
         "PLANE (8) r3 = r1.4 r0:x2\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_B, test.client);
        bench.target.ClearWorkarounds();
        bench.target.Set(WORKAROUND::CENTROID_FROM_COVERAGE);
        bench.shader->DeclareInput(1, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XY, test.mode);
        if (test.otherMode != NONE)
            bench.shader->DeclareInput(2, SHADER_USAGE::TEXTURE_COORDINATE, 1, SHADER_MASK::X, test.otherMode);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        EXPECT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        if (test.repaired)
        {
            EXPECT_EQ(bench.map.GetBarycentricRegister(*test.repaired, 0, 0), 0u);
        }
        for (const CIRInstruction& instruction : bench.block)
            if (IsAnyOf(instruction.Opcode(), IR_OPCODE::EVAL_AT_CENTROID, IR_OPCODE::EVAL_AT_SAMPLE))
            {
                EXPECT_EQ(static_cast<const CIRInterpolatorMessageInstruction&>(instruction).IsNonPerspective(),
                          test.mode == LINEAR_NO_PERSPECTIVE);
            }
    }
}

} // namespace
} // namespace TARN
