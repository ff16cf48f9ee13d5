// Streams that are malformed, and memory that runs out.
#include "frontends/d3d10/tokens/token_reader.h"
#include "tests/frontends/d3d10/translated_shader.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/failed_check.h"
#include "tests/support/il/evaluator/evaluator.h"

namespace TARN::Test
{
namespace
{

// Runs the D3D10 front end on programs that are malformed, cut, bit-flipped or short of memory,
// and checks that each is refused, gives the expected result or leaves no block allocated.
// Programs are assembled from text to tokens; CTranslatedShader takes them through translation,
// while the driver's Run goes on to preparation and returns null on success or the name of the
// step that failed. The allocation tests share a CAllocationWatch, which counts blocks and can
// refuse them. This pixel shader serves several of the tests, so it mixes declarations, indexed
// temporaries, a sample and an interface call.
constexpr const char* g_cPixelShader = R"(
    ps_5_0; icb 1, 2, 3, 4; dcl_constant_buffer cb0[2]; dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555
    dcl_function_body 0; dcl_function_body 1; dcl_function_table 0, 1, 0; dcl_function_table 1, 1, 1; dcl_interface 0, 1, 0x10002, 0, 1
    dcl_input_ps.mode(2) v0; dcl_output o0; dcl_temps 2; dcl_indexable_temp 0, 4, 4
    sample.dim(3) r0, v0, t0, s0; mov x0[r1.x + 1], cb0[1]; if.nz v0.x; fcall 0, fp0[0]; endif; add o0, r0, x0[1]; ret
    label fb0; add r0, r0, icb[0]; ret
    label fb1; mov r0, l(1.0); ret)";

TEST(D3D10Robustness, VersionsDecideTheILVersion)
{
    // The assembled shader is a temporary that dies when the return statement ends, so the version
    // has to come back by value.
    const auto versionOf = [](const char* text) { return CD3D10TokenReader::GetVersionType(AssembleD3D10(text).tokens.data()); };
    EXPECT_EQ(versionOf("vs_4_1"), SHADER_VERSION_TYPE::VERSION_3);
    EXPECT_EQ(versionOf("cs_5_0"), SHADER_VERSION_TYPE::VERSION_3);
    EXPECT_EQ(versionOf("ps_5_1"), SHADER_VERSION_TYPE::VERSION_5);
    EXPECT_EQ(versionOf("ps_5_2"), g_cUnknownShaderVersion);
    EXPECT_STREQ(CD3D10Driver(RENDER_CORE_FAMILY::LOOM_A).Run(AssembleD3D10("ps_6_0; ret")), "preparation");
}

TEST(D3D10Robustness, WordsBeyondTheOperandsAreSkipped)
{
    // The custom data's length of 4 counts its opcode and length words as well as the two words of
    // payload. A reader that did not skip exactly the surplus would not find the endif, which has
    // to show up as END_IF.
    EXPECT_EQ(CTranslatedShader("vs_4_0; ret 1, 2, 3; custom_data 4, 62, 62; endif").IL(), CanonicalIL("RETURN; END_IF; END"));
}

TEST(D3D10Robustness, ImpossibleProgramsAreRefused)
{
    std::string deepIndex = "r0.x";
    // Each pass wraps the index once more: icb[r0.x].x, then icb[icb[r0.x].x].x, up to 20 levels
    // of relative addressing.
    for (int depth = 0; depth < 20; ++depth)
        deepIndex = "icb[" + deepIndex + "].x";
    // Several rows lie one step past a limit: v32 follows the last input register v31, 33
    // registers from v0 also reach v32, and 4097 temporaries exceed 4096. Others contradict
    // themselves, such as a function table that announces 3 entries and lists 1.
    const std::string programs[] = {
        "vs_4_0; custom_data 0",
        "vs_4_0; custom_data 1",
        "vs_4_0; custom_data 3",
        "vs_4_0; mov r0",
        "vs_4_0; mov r0, " + deepIndex,
        "vs_4_0; mov r0, null",
        "vs_4_0; dcl_input v32",
        "vs_4_0; dcl_index_range v0, 33",
        "vs_4_0; dcl_temps 4097",
        "vs_4_0; dcl_indexable_temp 0x10000000, 1, 4",
        "vs_5_0; dcl_function_table 0, 3, 0",
        "vs_5_0; dcl_function_table 0, 1, 0; dcl_interface 0, 2, 0x10001, 0",
        "vs_5_0; fcall 0, fp0[0]",
        "hs_5_0; hs_fork_phase; dcl_fork_instance_count -1",
        "cs_5_0; dcl_input input_coverage_mask",
    };
    for (const std::string& program : programs)
        EXPECT_FALSE(CTranslatedShader(program).Succeeded()) << program;
}

TEST(D3D10Robustness, ARefusedProgramNamesTheCheckThatRefusedIt)
{
    if (!g_cRecordsFailedChecks)
        GTEST_SKIP() << "this build records no failed checks";
    const struct
    {
        const char* program;
        const char* file;
    } refusals[] = {
        {"vs_4_0; dcl_temps 4097", "src/frontends/d3d10/translator/translate_declarations.cpp:"},
    };
    for (const auto& [program, file] : refusals)
    {
        const testing::AssertionResult translated = Succeeds([&] { return CTranslatedShader(program).Succeeded(); });
        ASSERT_FALSE(translated) << program;
        // The expected prefix ends at the colon after the file name, so whatever follows it may
        // change freely.
        EXPECT_TRUE(std::string(translated.message()).starts_with(std::string("refused by ") + file)) << translated.message();
    }
}

TEST(D3D10Robustness, EveryFailedAllocationFailsTheTranslationForLackOfMemory)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_C})
    {
        const CD3D10Driver driver(family);
        const SD3D10Shader shader = AssembleD3D10(g_cPixelShader);
        {
            // Refusing allocations in turn proves little if the translation makes hardly any, so
            // the program must first succeed and make more than 20.
            const CAllocationWatch watch;
            CD3D10ShaderObject object;
            ASSERT_TRUE(driver.Translate(shader, object).Succeeded());
            EXPECT_GT(watch.Attempts(), 20u) << "too few allocations to refuse";
        }
        FailEachAllocationInTurn(
            [&] {
                // Each attempt translates into a new object, so nothing left by a refused attempt
                // reaches the next.
                CD3D10ShaderObject object;
                return driver.Translate(shader, object);
            },
            1, REFUSAL_REPORT::OUT_OF_MEMORY);
    }
}

TEST(D3D10Robustness, IndexedRangesCannotMultiplyWithoutLimit)
{
    // The range holds 128 registers. One run-time index chooses among 128, but three in one
    // instruction give 128 * 128 * 128 = 2097152 combinations, which preparation refuses.
    const std::string start = "ps_5_1; dcl_constant_buffer cb0[0][127], 1, 0; dcl_input_ps.mode(1) v0; dcl_output o0;";
    const CD3D10Driver driver(RENDER_CORE_FAMILY::LOOM_C);
    EXPECT_STREQ(driver.Run(AssembleD3D10(start + "mad o0, cb0[v0.x][0], cb0[1][0], cb0[127][0]; ret")), nullptr);
    EXPECT_STREQ(driver.Run(AssembleD3D10(start + "mad o0, cb0[v0.x][0], cb0[v0.y][0], cb0[v0.z][0]; ret")), "preparation");
}

TEST(D3D10Robustness, ASingleDoubleTakesTwoWords)
{
    // 0x5001 is the operand token of a 64-bit immediate with one component.
    EXPECT_EQ(CTranslatedShader("vs_5_0; dadd r0, 0x5001, 7, 8, r1").IL(),
              CTranslatedShader("vs_5_0; dadd r0, l(7, 8, 7, 8), r1").IL());
}

TEST(D3D10Robustness, DamagedTokensAreRefused)
{
    // The words are the version (0), the length (1), the mov opcode (2), r0 (3 and 4) and r1 (5
    // and 6).
    const auto translatesWith = [](size_t position, auto change) {
        SD3D10Shader shader = AssembleD3D10("vs_4_0; mov r0, r1");
        change(shader.tokens[position]);
        return CTranslatedShader(shader).Succeeded();
    };
    // The unchanged program must translate, or the refusals below would show nothing.
    EXPECT_TRUE(translatesWith(0, [](uint32_t&) {}));
    EXPECT_FALSE(translatesWith(0, [](uint32_t& version) { version += 5 << 16; })) << "program type";
    EXPECT_FALSE(translatesWith(1, [](uint32_t& length) { length = 1; })) << "program length";
    EXPECT_FALSE(translatesWith(2, [](uint32_t& opcode) { opcode += 236 - 54; })) << "opcode";
    // The mov takes 5 words; with a length of 6 it would run one word past the end of the program.
    EXPECT_FALSE(translatesWith(2, [](uint32_t& opcode) { opcode += 1 << 24; })) << "instruction length";
    EXPECT_FALSE(translatesWith(5, [](uint32_t& operand) { operand |= 1 << 22; })) << "64-bit index";
}

TEST(D3D10Robustness, CutOrFlippedStreamsStayInBoundsAndLeakNothing)
{
    const std::vector<uint32_t> tokens = AssembleD3D10(g_cPixelShader).tokens;
    const CD3D10Driver driver(RENDER_CORE_FAMILY::LOOM_C);
    const CAllocationWatch watch;
    for (uint32_t position = 2; position < tokens.size(); ++position)
    {
        SD3D10Shader cut = {{tokens.begin(), tokens.begin() + position}};
        // The length word is set to match the cut, so the stream breaks off inside the program
        // instead of merely disagreeing with its length.
        cut.tokens[1] = position;
        driver.Run(cut);
        // Every third bit is flipped, starting at the position modulo 3, so three neighbouring
        // words together cover all 32 bits. Run's result is ignored because a flipped stream may
        // still be valid.
        for (uint32_t bit = position % 3; bit < 32; bit += 3)
        {
            SD3D10Shader flipped = {tokens};
            flipped.tokens[position] ^= 1u << bit;
            driver.Run(flipped);
        }
        ASSERT_EQ(watch.LiveBlocks(), 0) << position;
    }
}

/// What the prepared shader computes; nothing when a step fails.
std::optional<SILResult> PrepareAndEvaluate(const SD3D10Shader& source, CAllocationWatch& watch)
{
    const CTranslatedShader shader(source);
    if (!shader.Succeeded() || !PrepareD3D10Shader(shader.Get()).Succeeded())
        return {};
    // Only translation and preparation are put under refusal; the evaluator must get its memory.
    watch.StopFailing();
    SILEnvironment environment;
    environment.seed = 1;
    // A hull shader is not evaluated and gives a default result, so its runs are compared for
    // success alone.
    return shader.Get().GetStage() == SHADER_TYPE::HULL ? SILResult() : EvaluateIL(shader.Get(), environment);
}

TEST(D3D10Robustness, EveryFailedAllocationGivesFailureOrTheSameResult)
{
    const char* const programs[] = {
        g_cPixelShader,
        "vs_5_1; dcl_constant_buffer cb0[2][2], 4, 1; dcl_input v0; dcl_output_siv o0, 1; add o0, v0, cb0[2][1]; ret",
        "hs_5_0; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3); hs_fork_phase;"
        "dcl_fork_instance_count 2; dcl_input fork_instance_id; dcl_output o0.x; mov o0.x, fork_instance_id; ret",
    };
    for (const char* program : programs)
    {
        const SD3D10Shader source = AssembleD3D10(program);
        CAllocationWatch watch;
        const std::optional<SILResult> expected = PrepareAndEvaluate(source, watch);
        ASSERT_TRUE(expected) << program;
        uint64_t permitted = 0;
        do
        {
            // The first run permits no allocation and each later one permits one more, until a run
            // completes without a refusal.
            watch.FailAfter(permitted++);
            const std::optional<SILResult> result = PrepareAndEvaluate(source, watch);
            // No result is accepted only when an allocation was refused. A run that survives a
            // refusal must still compute the same values.
            ASSERT_TRUE(result ? result == expected : watch.HasFailed()) << permitted << " in " << program;
            ASSERT_EQ(watch.LiveBlocks(), 0) << permitted << " in " << program;
        } while (watch.HasFailed());
    }
}

} // namespace
} // namespace TARN::Test
