/*
 * Translates view counter increments and decrements with the LoomB translator at 8, 16 and 32
 * lanes and compares the printed instructions with the expected ones. The shader's sampling flags
 * are the state that decides the outcome: 0 gives the plain counter messages and 1 gives the URB
 * forms. The fixture hands its shader to the stage, so a test changes the flags between
 * translations without building a new translator. All translations append to one block, which has
 * to be cleared before each of them.
 */
#include "tests/translate/simd/loom_a/memory_handlers_bench.h"

namespace TARN
{

namespace
{

class CounterLoomB : public testing::TestWithParam<uint32_t>
{
protected:
    CounterLoomB()
    {
        shader = MakeTestShader<CPixelShader>(bench.target);
        bench.stage.shader = shader.Get();
        EXPECT_TRUE(bench.simd.Initialize().Succeeded());
    }
    // Only instruction 0 is translated, so a program here has to be a single instruction. The
    // assembled list stays in a member and outlives the call.
    ErrorCode Translate(std::string_view program)
    {
        list = TARN::Test::Assemble(program);
        return bench.simd.TranslateInstruction(0, *list, bench.block);
    }
    // A 32-lane program is two instances of sixteen lanes, so its message is printed twice; 8 and
    // 16 lanes print it once.
    uint32_t Instances() const { return GetParam() == 32 ? 2 : 1; }

    SLoomBench<CSimdTranslatorLoomB> bench{GetParam(), RENDER_CORE_FAMILY::LOOM_B};
    CRefPtr<CPixelShader> shader;
    CRefPtr<CShaderInstructionList> list;
};

INSTANTIATE_TEST_SUITE_P(Widths, CounterLoomB, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(CounterLoomB, TheStageRecordChoosesTheUrbAtomicsOverTheViewsOwnCounter)
{
    const struct
    {
        uint32_t samplingFlags;
        const char* program;
        // The text ends in " (" so that counting "COUNTER_INCREMENT (" doesn't also match
        // "COUNTER_INCREMENT_URB (".
        const char* message;
    } cases[] = {
        {0, "COUNTER_INCREMENT r0.x, u0", "COUNTER_INCREMENT ("},
        {0, "COUNTER_DECREMENT r0.x, u0", "COUNTER_DECREMENT ("},
        {1, "COUNTER_INCREMENT r0.x, u0", "COUNTER_INCREMENT_URB ("},
        {1, "COUNTER_DECREMENT r0.x, u0", "COUNTER_DECREMENT_URB ("},
    };
    for (const auto& test : cases)
    {
        bench.block.Clear();
        shader->SetSamplingFlags(test.samplingFlags);
        ClearFailedCheck();
        ASSERT_TRUE(Translate(test.program).Succeeded())
            << test.program << " " << test.samplingFlags << " " << TARN::Test::DescribeFailedCheck(GetFirstFailedCheck());
        const std::string text = PrintInstructions(bench.block);
        EXPECT_EQ(Count(text, test.message), Instances()) << text;
        // The URB atomics send no address, only the step of one.
        if (test.samplingFlags != 0)
        {
            EXPECT_EQ(Count(text, "MOV ("), 0u) << text;
        }
    }
    // At eight lanes: LoomB's own counter sends neither LoomA's address 0 nor the allocating form's immediate 1; the URB
    // atomic sends the step of one. Either writes the destination directly.
    for (const auto& [samplingFlags, program, listing] : {
             std::tuple{0u, "COUNTER_INCREMENT r0.x, u0", "COUNTER_INCREMENT (8) r1 = r0\n"},
             std::tuple{0u, "COUNTER_DECREMENT r0.x, u0", "COUNTER_DECREMENT (8) r1 = r0\n"},
             std::tuple{1u, "COUNTER_INCREMENT r0.x, u0", "COUNTER_INCREMENT_URB (8) r1 r0 = #0x1 r0 r0\n"},
             std::tuple{1u, "COUNTER_DECREMENT r0.x, u0", "COUNTER_DECREMENT_URB (8) r1 r0 = #0x1 r0 r0\n"},
         })
    {
        // The listings hold register numbers and widths of the 8-lane program only, so the other
        // widths leave on the first pass.
        if (GetParam() != 8)
            break;
        bench.block.Clear();
        shader->SetSamplingFlags(samplingFlags);
        ASSERT_TRUE(Translate(program).Succeeded()) << program;
        EXPECT_EQ(PrintInstructions(bench.block), listing) << program << " " << samplingFlags;
    }
    // A counter of anything but a view fails.
    shader->SetSamplingFlags(1);
    // Emptied first, so that the last check shows that the failed translation emitted nothing.
    bench.block.Clear();
    EXPECT_FALSE(Translate("COUNTER_INCREMENT r0.x, r1").Succeeded());
    EXPECT_TRUE(bench.block.IsEmpty());
}

} // namespace
} // namespace TARN
