// Pixel inputs compiled with their channels packed: only the channel pairs that the code reads get set-up registers, and
// the record's channel masks tell which. Run on the kernel model against the IL evaluator on every generation at the
// lowest and the highest level, packed and not.
#include "tests/support/compiler/test_target.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <tarn/shader_builders.h>

#include <gtest/gtest.h>

namespace TARN::Test
{
namespace
{

constexpr uint32_t g_cDeclaredInputs = 4;

/// What a row's shader reads of its four declared inputs; the unread ones go before, between and after the read ones, so
/// that an input placed where the compile left no room moves every later one.
struct SReadInputs
{
    const char* what;
    const char* program;
};

constexpr SReadInputs g_cRows[] = {
    {"the last input alone", "MOV o0, v3; END"},
    {"one pair of one input, another of a later one", "MOV o0.xy, v1.zwzw; MOV o0.zw, v3.xxxy; END"},
    {"the first and the last input", "ADD o0, v0.yxwz, v3; END"},
};

void Declare(const COwnedPtr<s_shader>& builder)
{
    auto& shader = As<CPixelShaderIfc>(builder);
    for (uint32_t number = 0; number < g_cDeclaredInputs; ++number)
        shader.DeclareInput(number, SHADER_USAGE::TEXTURE_COORDINATE, number, SHADER_MASK::XYZW,
                            SHADER_INTERPOLATION_MODE::LINEAR);
    shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
}

TEST(PackedInputs, EachReadChannelComesFromTheRegisterThatItsSetUpTook)
{
    constexpr OPTIMIZER_LEVEL g_cLevels[] = {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3};
    for (const SReadInputs& row : g_cRows)
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            for (const OPTIMIZER_LEVEL level : g_cLevels)
                for (const uint32_t packs : {0u, 1u})
                {
                    SCOPED_TRACE(testing::Message() << row.what << ", " << GetGenerationName(family) << ", level "
                                                    << static_cast<uint32_t>(level) << (packs ? ", packed" : ""));
                    SKernelCheck check;
                    check.family = family;
                    check.level = level;
                    check.width = 8;
                    check.options = {{OPTION::PACK_INPUT_CHANNELS, packs}};
                    check.shader = SCheckedShader::FromOpenGL(SHADER_TYPE::PIXEL, row.program, Declare);
                    for (const uint32_t seed : {1u, 2u})
                    {
                        check.seed = seed;
                        CKernelModel model;
                        EXPECT_EQ(CheckKernel(check, &model).difference, "") << "seed " << seed;
                    }
                }
}

} // namespace
} // namespace TARN::Test
