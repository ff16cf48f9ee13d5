// A loop whose body is far longer than the reach of a branch, on every generation at both levels.
#include "tests/drivers/random_programs/random_program_checks.h"

namespace TARN::Test
{
namespace
{

/// `lines` adds of the two channels to one another in turn, one instruction each, which nothing folds.
std::string Adds(uint32_t lines)
{
    std::string text;
    for (uint32_t line = 0; line < lines; ++line)
        text += line % 2 ? "ADD_I32 r4.y, r4.y, r4.x\n" : "ADD_I32 r4.x, r4.x, r4.y\n";
    return text;
}

/// A break at the head of the loop, a continue in a conditional, a break and another continue, each some 12,000 instructions
/// after the one before: the first and the last lie so far apart that no one end of the loop is within reach of both. Each
/// lane leaves at rounds of its own, and every round counts up, the continued ones as well.
std::string LoopWithLeavesFarApart()
{
    constexpr uint32_t g_cLinesBetweenLeaves = 12000;
    return "MOV r4, v0\nAND r11, v1, l(3)\nMOV r10, l(0)\nLOOP\nCMP_I32.ge r5.x, r10.x, r11.x\nBREAK_IF.nz r5.x\n" +
           Adds(g_cLinesBetweenLeaves) + "IF_CMP_I32.eq r10.x, r11.y\nADD_I32 r10.x, r10.x, l(1)\nCONTINUE\nEND_IF\n" +
           Adds(g_cLinesBetweenLeaves) + "CMP_I32.eq r5.y, r10.x, r11.z\nBREAK_IF.nz r5.y\n" + Adds(g_cLinesBetweenLeaves) +
           "IF_CMP_I32.lt r10.x, r11.w\nADD_I32 r10.x, r10.x, l(1)\nCONTINUE\nEND_IF\nADD_I32 r10.x, r10.x, l(1)\nEND_LOOP\n"
           "MOV o1, r4\nMOV o2, r10";
}

class LongLoopsOnEveryGeneration : public testing::TestWithParam<std::tuple<RENDER_CORE_FAMILY, OPTIMIZER_LEVEL>>
{
};

// The vertex shader takes the vec4 path on LoomA and LoomB, the pixel shader the SIMD path.
TEST_P(LongLoopsOnEveryGeneration, WhoseBreaksAndContinuesLieFarApartComputeWhatTheirILComputes)
{
    const auto [family, level] = GetParam();
    const std::string program = LoopWithLeavesFarApart();
    for (const SHADER_TYPE stage : {SHADER_TYPE::VERTEX, SHADER_TYPE::PIXEL})
    {
        uint32_t undefined = 0;
        EXPECT_EQ(CheckCompile(program, stage, family, level, 1, true, CLIENT::D3D10, &undefined), "")
            << static_cast<uint32_t>(stage);
        EXPECT_EQ(undefined, 0u) << "channels depend on what the program never writes";
    }
}

INSTANTIATE_TEST_SUITE_P(GenerationsAndLevels, LongLoopsOnEveryGeneration,
                         testing::Combine(testing::ValuesIn(g_cTestGenerations),
                                          testing::Values(OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3)),
                         [](const auto& test) {
                             return std::string(GetGenerationName(std::get<0>(test.param))) + "_Level" +
                                    std::to_string(static_cast<uint32_t>(std::get<1>(test.param)));
                         });

} // namespace
} // namespace TARN::Test
