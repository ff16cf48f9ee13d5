/*
 * Checks the instructions that the pixel translator adds for fog, for the advanced blend equations
 * and for the discard and alpha scaling of the output preparation. A test builds an SPixelBench,
 * sets pipeline state and shader data on it, calls an Emit method of its layer on its block and
 * compares the printed block with expected text. Where a test declares inputs or outputs, it
 * finalizes the declarations before it emits. The fog and preparation tests ask the register map
 * for their numbers, while the blend test spells them out and so also fixes the order in which
 * registers are handed out.
 */
#include "translate/stages/pixel/pixel_translator.h"

#include "tests/translate/stages/pixel/pixel_bench.h"

namespace TARN
{

namespace
{

// EmitFogFactor leaves the factor in the fog value register of an instance, and EmitFogBlend then
// mixes the colour by it. The first half fixes the factor's instruction by formula and distance
// source; the second covers the states in which nothing is emitted and the shape of the blend.
TEST(PixelFog, TheFactorFollowsTheFormulaAndTheBlendTheColour)
{
    struct SCase
    {
        FOG_FORMULA formula;
        FOG_SOURCE source;
        // Matters for POSITION_Z: a shader that writes depth is fogged by the depth it wrote, so
        // the second case expects the output's register where the first expects the payload depth.
        bool writesDepth;
        const char* opcode;
        /// Which register the distance is: the depth output, the payload depth, the driver's value or the fog input.
        const char* distance;
    };
    const SCase cases[] = {
        {FOG_FORMULA::LINEAR, FOG_SOURCE::POSITION_Z, false, "FOG_LINEAR", "depth"},
        {FOG_FORMULA::EXPONENTIAL, FOG_SOURCE::POSITION_Z, true, "FOG_EXP", "output"},
        {FOG_FORMULA::EXPONENTIAL_SQUARED, FOG_SOURCE::POSITION_W, false, "FOG_EXP_SQUARED", "driver"},
        {FOG_FORMULA::LINEAR, FOG_SOURCE::INPUT_REGISTER, false, "FOG_LINEAR", "input"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.opcode);
        // 32 lanes run as two instances of 16, so a case also proves that the second instance
        // reads and writes its own registers.
        SPixelBench bench(32);
        bench.state.fog.isEnabled = 1;
        bench.state.fog.formula = test.formula;
        bench.state.fog.source = test.source;
        bench.shader->GetPixelData().writesDepth = test.writesDepth;
        ASSERT_TRUE(bench.layer->EmitFogFactor(bench.block, 1, 0).Succeeded());
        CSimdRegisterMapPixel& map = bench.map;
        using HALF = CSimdRegisterMapPixel::HALF_TABLE;
        std::string expected;
        for (uint32_t instance = 0; instance < 2; ++instance)
        {
            // Rebuilt for each instance because the four registers depend on it. The lookup below
            // uses at(), so a misspelt distance name in the table throws instead of yielding
            // register 0.
            const std::map<std::string, uint32_t> distances = {
                {"depth", map.GetHalfRegister(HALF::PIXEL_DEPTH, instance)},
                {"output", map.GetThirdTableElementRegister(1, 0, instance, 0)},
                {"driver", map.GetHalfRegister(HALF::POSITION_W, instance)},
                {"input", map.GetFogValueRegister(instance)},
            };
            // The factor replaces whatever the fog value register held; for the INPUT_REGISTER
            // case the distance and the result are therefore the same register. The parameters
            // come from one register shared by both instances, hence no :x2 and no instance in its
            // lookup.
            expected += std::string(test.opcode) + " (16) " + (instance ? "g2 " : "") + "r" +
                        std::to_string(map.GetFogValueRegister(instance)) + ":x2 = r" +
                        std::to_string(distances.at(test.distance)) + ":x2 r" +
                        std::to_string(map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_FOG_PARAMETERS)) + "\n";
        }
        // The whole block is compared, so an additional instruction fails the case as much as a
        // wrong one.
        EXPECT_EQ(PrintInstructions(bench.block), expected);
    }

    // Without fog, or with the factor interpolated, nothing; the blend leaves w as it is.
    SPixelBench bench(8);
    // Having nothing to do counts as success: callers may call both methods without first testing
    // whether fog is on.
    EXPECT_TRUE(bench.layer->EmitFogFactor(bench.block, 0, 0).Succeeded());
    EXPECT_TRUE(bench.layer->EmitFogBlend(bench.block, 0).Succeeded());
    EXPECT_TRUE(bench.block.IsEmpty());
    bench.state.fog.isEnabled = 1;
    // With this formula the factor already arrives interpolated, so fog is enabled and yet
    // EmitFogFactor adds nothing. The block stays empty, which lets the checks below treat the
    // listing as the blend's alone.
    bench.state.fog.formula = FOG_FORMULA::FROM_INPUT;
    EXPECT_TRUE(bench.layer->EmitFogFactor(bench.block, 0, 0).Succeeded());
    EXPECT_TRUE(bench.block.IsEmpty());
    ASSERT_TRUE(bench.layer->EmitFogBlend(bench.block, 0).Succeeded());
    const std::string blend = PrintInstructions(bench.block);
    // One clamp of the factor and then three instructions for each of x, y and z make 1 + 3 * 3 =
    // 10 lines.
    EXPECT_EQ(std::count(blend.begin(), blend.end(), '\n'), 1 + 3 * 3) << blend;
    // Position 0 means that the listing starts with the clamp, so the mixing below it works with
    // the clamped factor.
    EXPECT_EQ(blend.find("MOV (8) r"), 0u) << "the factor is clamped first:\n" << blend;
    for (uint32_t component = 0; component < 3; ++component)
    {
        // The blended colour goes back into the registers of output element 0, the same ones that
        // later steps read the colour from.
        const std::string store = "COPY (8) r" + std::to_string(bench.map.GetThirdTableElementRegister(0, component, 0, 0));
        EXPECT_NE(blend.find(store), std::string::npos) << component << "\n" << blend;
    }
    // The trailing " =" ends the register number. Without it a search for r1 would also hit r12,
    // and the absence of a store to w could not be shown.
    EXPECT_EQ(blend.find("COPY (8) r" + std::to_string(bench.map.GetThirdTableElementRegister(0, 3, 0, 0)) + " ="),
              std::string::npos);
}

// Modes 1, 4 and 5 are compared instruction by instruction, including both ways of reading the
// target; afterwards modes 1 to 15 are only required to be emitted successfully at the three
// widths.
TEST(PixelBlend, TheAdvancedEquationsBlendWithTheTargetsColour)
{
    struct SCase
    {
        uint32_t mode;
        // Goes into shadesPerSample and selects the read: false gives the single texel load, true
        // the load through the control word and the sample index.
        bool runsPerSample;
        std::string ir;
    };
    // The pixel's position in whole pixels addresses the target, read with a texel load (r7 the header), or per sample
    // through the target's sample control word. r14-r17 are the output's colour and alpha, r10-r13 the destination's
    // (r26-r29 and r22-r25 per sample); r18 and r19 are 1 - As and 1 - Ad. The equation takes both colours divided by
    // their alpha, 0 where the alpha is not above 0 (r40-r42 and r56-r58). Multiply, darken and lighten differ only in
    // the equation; the rest is the premultiplied blend: colour = f As Ad + source (1 - Ad) + destination (1 - As),
    // alpha = As + Ad - As Ad.
    const std::string readAndDivideByAlpha = "PIXEL_X (8) r0 r3 = r2\n"
                                             "PIXEL_Y (8) r1 r4 = r2\n"
                                             "F32_TO_U32 (8) r5 = r0\n"
                                             "F32_TO_U32 (8) r6 = r1\n"
                                             "MOV (8) r8 = #0\n"
                                             "LOAD_RENDER_TARGET (8) r9:x4 r0:x4 = r5 r6 r8 r7\n"
                                             "SPLIT (8) r10 r11 r12 r13 = r9:x4\n"
                                             "ADD_F32 (8) r18 = -r17 #0x3f800000\n"
                                             "ADD_F32 (8) r19 = -r13 #0x3f800000\n"
                                             "CMP_F32 (8) r24 f20 = r17 #0\n"
                                             "CMP_F32 (8) r29 f21 = r17 #0\n"
                                             "CMP_F32 (8) r34 f22 = r17 #0\n"
                                             "DIV_F32 (8) r36 = r14 r17\n"
                                             "DIV_F32 (8) r37 = r15 r17\n"
                                             "DIV_F32 (8) r38 = r16 r17\n"
                                             "SELECT (8) r40 = r36 #0 f20\n"
                                             "SELECT (8) r41 = r37 #0 f21\n"
                                             "SELECT (8) r42 = r38 #0 f22\n"
                                             "CMP_F32 (8) r44 f20 = r13 #0\n"
                                             "CMP_F32 (8) r49 f21 = r13 #0\n"
                                             "CMP_F32 (8) r54 f22 = r13 #0\n"
                                             "DIV_F32 (8) r36 = r10 r13\n"
                                             "DIV_F32 (8) r37 = r11 r13\n"
                                             "DIV_F32 (8) r38 = r12 r13\n"
                                             "SELECT (8) r56 = r36 #0 f20\n"
                                             "SELECT (8) r57 = r37 #0 f21\n"
                                             "SELECT (8) r58 = r38 #0 f22\n";
    // Expects f in r60-r62. The alpha is written last because the colour steps still need As in
    // r17. With As = Ad = 0.5, r64 is first 0.25, the weight of f, and then 0.5 + 0.5 = 1, from
    // which the last step makes -0.25 + 1 = 0.75. With both alphas 1, r18 and r19 are 0 and the
    // colour is f alone.
    const std::string premultipliedBlend = "MUL_F32 (8) r64 = r17 r13\n"
                                           "MUL_F32 (8) r60 = r60 r64\n"
                                           "MUL_F32 (8) r61 = r61 r64\n"
                                           "MUL_F32 (8) r62 = r62 r64\n"
                                           "MAD_F32 (8) r60 = r14 r19 r60\n"
                                           "MAD_F32 (8) r61 = r15 r19 r61\n"
                                           "MAD_F32 (8) r62 = r16 r19 r62\n"
                                           "MAD_F32 (8) r14 = r10 r18 r60\n"
                                           "MAD_F32 (8) r15 = r11 r18 r61\n"
                                           "MAD_F32 (8) r16 = r12 r18 r62\n"
                                           "ADD_F32 (8) r64 = r17 r13\n"
                                           "MAD_F32 (8) r17 = -r17 r13 r64\n";
    // The per-sample case can't reuse the two shared strings: the control word's parts occupy
    // r14-r17, where the other listings hold the output's colour and alpha. From the split of the
    // target's colour onwards its register and flag numbers are 12 higher, for example r60 becomes
    // r72 and f20 becomes f32.
    const SCase cases[] = {
        {1, false,
         readAndDivideByAlpha +
             "MUL_F32 (8) r60 = r40 r56\n"
             "MUL_F32 (8) r61 = r41 r57\n"
             "MUL_F32 (8) r62 = r42 r58\n" +
             premultipliedBlend},
        {4, false,
         readAndDivideByAlpha +
             "MIN_F32 (8) r60 = r40 r56\n"
             "MIN_F32 (8) r61 = r41 r57\n"
             "MIN_F32 (8) r62 = r42 r58\n" +
             premultipliedBlend},
        {5, true,
         "PIXEL_X (8) r0 r3 = r2\n"
         "PIXEL_Y (8) r1 r4 = r2\n"
         "F32_TO_U32 (8) r5 = r0\n"
         "F32_TO_U32 (8) r6 = r1\n"
         "SAMPLE_INDEX_FROM_HEADER (8) r8 = r9 r7\n"
         "LOAD_RENDER_TARGET_MS_CONTROL (8) r10:x4 r0:x4 = r5 r6 #0\n"
         "SPLIT (8) r14 r15 r16 r17 = r10:x4\n"
         "LOAD_RENDER_TARGET_MS (8) r18:x4 r0:x5 = r5 r6 r8 r14 #0\n"
         "SPLIT (8) r22 r23 r24 r25 = r18:x4\n"
         "ADD_F32 (8) r30 = -r29 #0x3f800000\n"
         "ADD_F32 (8) r31 = -r25 #0x3f800000\n"
         "CMP_F32 (8) r36 f32 = r29 #0\n"
         "CMP_F32 (8) r41 f33 = r29 #0\n"
         "CMP_F32 (8) r46 f34 = r29 #0\n"
         "DIV_F32 (8) r48 = r26 r29\n"
         "DIV_F32 (8) r49 = r27 r29\n"
         "DIV_F32 (8) r50 = r28 r29\n"
         "SELECT (8) r52 = r48 #0 f32\n"
         "SELECT (8) r53 = r49 #0 f33\n"
         "SELECT (8) r54 = r50 #0 f34\n"
         "CMP_F32 (8) r56 f32 = r25 #0\n"
         "CMP_F32 (8) r61 f33 = r25 #0\n"
         "CMP_F32 (8) r66 f34 = r25 #0\n"
         "DIV_F32 (8) r48 = r22 r25\n"
         "DIV_F32 (8) r49 = r23 r25\n"
         "DIV_F32 (8) r50 = r24 r25\n"
         "SELECT (8) r68 = r48 #0 f32\n"
         "SELECT (8) r69 = r49 #0 f33\n"
         "SELECT (8) r70 = r50 #0 f34\n"
         "MAX_F32 (8) r72 = r52 r68\n"
         "MAX_F32 (8) r73 = r53 r69\n"
         "MAX_F32 (8) r74 = r54 r70\n"
         "MUL_F32 (8) r76 = r29 r25\n"
         "MUL_F32 (8) r72 = r72 r76\n"
         "MUL_F32 (8) r73 = r73 r76\n"
         "MUL_F32 (8) r74 = r74 r76\n"
         "MAD_F32 (8) r72 = r26 r31 r72\n"
         "MAD_F32 (8) r73 = r27 r31 r73\n"
         "MAD_F32 (8) r74 = r28 r31 r74\n"
         "MAD_F32 (8) r26 = r22 r30 r72\n"
         "MAD_F32 (8) r27 = r23 r30 r73\n"
         "MAD_F32 (8) r28 = r24 r30 r74\n"
         "ADD_F32 (8) r76 = r29 r25\n"
         "MAD_F32 (8) r29 = -r29 r25 r76\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.mode);
        SPixelBench bench(8);
        bench.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        // The blend works on the declared colour output, so the declarations have to be complete
        // before the output sequence is emitted.
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        bench.state.advancedBlendMode = test.mode;
        bench.state.shadesPerSample = test.runsPerSample;
        // Forgets a check that failed in an earlier case, so that the file, line and reason in the
        // message belong to this one.
        ClearFailedCheck();
        ASSERT_TRUE(bench.layer->EmitOutputSequence(bench.block, 0).Succeeded())
            << GetFirstFailedCheck().file << ":" << GetFirstFailedCheck().line << " " << GetFirstFailedCheck().reason;
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
    }

    // Every equation at each width.
    for (uint32_t mode = 1; mode < 16; ++mode)
        for (const uint32_t width : {8u, 16u, 32u})
        {
            // Packs both loop variables into one readable number: mode 3 at 16 lanes shows as 316,
            // mode 15 at 32 lanes as 1532.
            SCOPED_TRACE(mode * 100 + width);
            SPixelBench bench(width);
            bench.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
            ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
            bench.state.advancedBlendMode = mode;
            ClearFailedCheck();
            // EXPECT rather than ASSERT, so one failing equation does not hide the result of the
            // remaining combinations. The listing is not compared here.
            EXPECT_TRUE(bench.layer->EmitOutputSequence(bench.block, 0).Succeeded())
                << GetFirstFailedCheck().file << ":" << GetFirstFailedCheck().line << " " << GetFirstFailedCheck().reason;
        }
}

// Follows EmitOutputPreparation through its steps at three widths: the distance term, the nested
// conditionals with the discard, then the scaled alpha and the point size. It ends with the flag
// that switches the preparation on and the input that it requires.
TEST(PixelOutputPreparation, DiscardsAndScalesTheAlphaByTheLevelOfTheDistanceTerm)
{
    using MODE = SHADER_INTERPOLATION_MODE;
    for (const uint32_t width : {8u, 16u, 32u})
    {
        SCOPED_TRACE(width);
        SPixelBench bench(width, RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL);
        // The preparation needs a position input; the end of the test shows the failure without
        // one.
        bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW, MODE::LINEAR);
        bench.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        // Declared with x alone, so the point size accounts for exactly one addition per instance
        // after the conditionals.
        bench.shader->DeclareOutput(1, SHADER_USAGE::POINT_SIZE, 0, SHADER_MASK::X);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ClearFailedCheck();
        ASSERT_TRUE(bench.layer->EmitOutputPreparation(bench.block).Succeeded())
            << GetFirstFailedCheck().file << ":" << GetFirstFailedCheck().line;
        // The steps in their order, each at every instance that it runs for: the opcodes of the listing, once each run.
        std::string steps;
        // The opcode just seen, used to fold a run of equal opcodes into one entry. Two instances
        // giving MUL MUL ADD ADD read as MUL ADD, so one expected string serves all three widths.
        std::string last;
        for (const CIRInstruction& instruction : bench.block)
        {
            const std::string line = PrintInstruction(instruction);
            // An instruction printed without a space makes find return npos, and substr then keeps
            // the whole line.
            const std::string opcode = line.substr(0, line.find(' '));
            // At 32 lanes the flags of the two instances are joined before each conditional.
            if (opcode != last && opcode != "LABEL" && opcode != "COMBINE_FLAGS")
                steps += opcode + " ";
            // Updated for the skipped opcodes too, so a label or a flag merge still breaks a run.
            // The four END_IFs at the end of the expected string remain separate entries for that
            // reason; directly adjacent ones would fold into one.
            last = opcode;
        }
        // (The clears of the working values come first; the term's steps, the two levels of conditionals with the
        // discard between them, then the alpha and the point size.)
        const std::string expected =
            "MOV COPY ADD_F32 MUL_F32 ADD_F32 BROADCAST ADD_F32 MUL_F32 MAD_F32 ADD_F32 CMP_F32 IF MOV ELSE ADD_F32 "
            "CMP_F32 IF CMP_F32 IF ADD_F32 CMP_F32 MOV SELECT ELSE CMP_F32 IF ADD_F32 CMP_F32 MOV SELECT ELSE MOV END_IF "
            "END_IF END_IF END_IF MUL_F32 ADD_F32 ";
        EXPECT_EQ(steps, expected);
        // The discard keeps the lanes whose term is not below 0, in the live-pixel mask of each half.
        const std::string listing = PrintInstructions(bench.block);
        // The space in front and the " = " behind match the mask as the destination of an
        // instruction, not as a source, and keep f2 from matching f20.
        const std::string live =
            " f" + std::to_string(bench.map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::LIVE_PIXELS, 0)) + " = ";
        const size_t discard = listing.find(live);
        ASSERT_NE(discard, std::string::npos) << listing;
        // Steps back to the start of the line that writes the mask. If that were the first line,
        // rfind would return npos, and npos + 1 wraps to 0, the start of the listing. The nine
        // characters are the length of "CMP_F32 (".
        EXPECT_EQ(listing.substr(listing.rfind('\n', discard) + 1, 9), "CMP_F32 (") << listing;
        // The alpha of the colour, and the declared x of the point size.
        const std::string tail = listing.substr(listing.rfind("END_IF"));
        // Counts within the tail after the last END_IF, where the alpha's multiplication and the
        // point size's addition stand clear of the same opcodes in the distance term.
        const auto occurrences = [&](std::string_view opcode) {
            size_t count = 0;
            for (size_t at = tail.find(opcode); at != std::string::npos; at = tail.find(opcode, at + 1))
                ++count;
            return count;
        };
        // 8 and 16 lanes are one instance, 32 lanes are two, and each instance scales its own
        // alpha.
        EXPECT_EQ(occurrences("MUL_F32"), width == 32 ? 2u : 1u) << tail;
        EXPECT_EQ(occurrences("ADD_F32"), width == 32 ? 2u : 1u) << tail;
        // The test marks no discard in the shader, so it is the preparation that has to report the
        // one it emitted.
        EXPECT_TRUE(bench.layer->IsDiscardUsed());
        // The eight parameters of the blend-state entry, and the four levels of the two arms.
        const std::string parameters = "r" + std::to_string(bench.map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_BLEND_STATE));
        for (uint32_t parameter = 0; parameter < 8; ++parameter)
            EXPECT_NE(listing.find(parameters + "." + std::to_string(parameter)), std::string::npos) << parameter;
        // As 32-bit floats these are 0.125, 0.375, 0.625 and 0.875, the middles of the four
        // quarters of 0 to 1, followed by 0.5 and 1.5.
        for (const char* level : {"#0x3e000000", "#0x3ec00000", "#0x3f200000", "#0x3f600000", "#0x3f000000", "#0x3fc00000"})
            EXPECT_NE(listing.find(level), std::string::npos) << level;
    }

    // Without the pipeline state's flag the writes prepare nothing; without a position input nothing can be prepared.
    SPixelBench plain(8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL);
    // Deliberately declares no position input: that is harmless as long as the flag is clear and
    // decisive once it is set.
    plain.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
    ASSERT_TRUE(plain.shader->FinalizeDeclarations().Succeeded());
    ASSERT_TRUE(plain.layer->EmitRenderTargetWrites(plain.block, false).Succeeded());
    // BROADCAST belongs to the distance term in the sequence above, so its absence shows that the
    // preparation was not run.
    EXPECT_EQ(PrintInstructions(plain.block).find("BROADCAST"), std::string::npos);
    plain.state.preparesOutputs = 1;
    // Drops the writes of the first call, so that the second starts from an empty block with just
    // the flag changed.
    plain.block.Clear();
    // The failure of the preparation reaches the caller of EmitRenderTargetWrites; the writes are
    // not made from unprepared outputs with a success result.
    EXPECT_FALSE(plain.layer->EmitRenderTargetWrites(plain.block, false).Succeeded());
}

} // namespace
} // namespace TARN
