// The items that a pixel shader's render-target writes carry besides the colours, in the order of their payload: the
// sample mask, the colours, the depth and the stencil, alone and together and with several targets, run on the kernel
// model against the IL evaluator on every generation at levels 0 and 1. The stencil output comes from OpenGL programs,
// whose builder declares it.
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <tarn/shader_builders.h>

#include <gtest/gtest.h>

#include <string>

namespace TARN::Test
{
namespace
{

using USAGE = SHADER_USAGE;

/// Which items a row's shader writes beside its targets.
struct SPixelOutputs
{
    const char* what;
    uint32_t targets;
    bool hasDepth;
    bool hasStencil;
    bool hasSampleMask;
};

constexpr SPixelOutputs g_cRows[] = {
    {"depth", 1, true, false, false},
    {"stencil", 1, false, true, false},
    {"depth and stencil", 1, true, true, false},
    {"stencil and mask", 1, false, true, true},
    {"depth, stencil and mask", 1, true, true, true},
    {"three targets, depth and stencil", 3, true, true, false},
    {"three targets, depth, stencil and mask", 3, true, true, true},
};

// Output registers: the targets from 0, then the depth and the mask.
constexpr uint32_t g_cDepthRegister = 4;
constexpr uint32_t g_cMaskRegister = 5;

void Declare(const SPixelOutputs& row, const COwnedPtr<s_shader>& builder)
{
    auto& shader = As<CPixelShaderIfc>(builder);
    shader.DeclareInput(1, USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW, SHADER_INTERPOLATION_MODE::LINEAR);
    shader.DeclareTemporaryRegisters(1);
    for (uint32_t target = 0; target < row.targets; ++target)
        shader.DeclareOutput(target, USAGE::PRIMARY_COLOR, target, SHADER_MASK::XYZW);
    if (row.hasDepth)
        shader.DeclareOutput(g_cDepthRegister, USAGE::DEPTH, 0, SHADER_MASK::X);
    if (row.hasSampleMask)
        shader.DeclareOutput(g_cMaskRegister, USAGE::OUTPUT_COVERAGE_MASK, 0, SHADER_MASK::X);
    if (row.hasStencil)
        shader.DeclareOutput(0, USAGE::OUTPUT_STENCIL, 0, SHADER_MASK::X);
}

/// Each item gets a value of its own from the input, so that one taken for another shows. The stencil passes 255, so
/// that a write must keep its low eight bits.
std::string Program(const SPixelOutputs& row)
{
    std::string program;
    for (uint32_t target = 0; target < row.targets; ++target)
        program += "MAD o" + std::to_string(target) + ", v1.yzwx, l(" + std::to_string(target + 1) + ".5), l(0.25);";
    if (row.hasDepth)
        program += "MAD o" + std::to_string(g_cDepthRegister) + ".x, |v1.z|, l(0.125), l(0.25);";
    if (row.hasSampleMask)
        program += "F32_TO_U32 r0.x, |v1.w|; ADD_I32 o" + std::to_string(g_cMaskRegister) + ".x, r0.x, l(5);";
    if (row.hasStencil)
        program += "MUL r0.y, |v1.x|, l(64.0); F32_TO_U32 r0.y, r0.y; ADD_I32 output_stencil.x, r0.y, l(0x1F7);";
    return program + "END";
}

TEST(PixelOutputs, TheWritesCarryWhatTheILWritesInTheirOrder)
{
    constexpr OPTIMIZER_LEVEL g_cLevels[] = {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1};
    for (const SPixelOutputs& row : g_cRows)
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            for (const OPTIMIZER_LEVEL level : g_cLevels)
            {
                SCOPED_TRACE(testing::Message()
                             << row.what << ", " << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
                SKernelCheck check;
                check.family = family;
                check.level = level;
                // The model runs pixel threads of eight lanes, and a stencil has no write of sixteen.
                check.width = 8;
                check.shader = SCheckedShader::FromOpenGL(SHADER_TYPE::PIXEL, Program(row),
                                                          [&row](const COwnedPtr<s_shader>& builder) { Declare(row, builder); });
                for (const uint32_t seed : {1u, 2u, 3u})
                {
                    check.seed = seed;
                    CKernelModel model;
                    const SKernelReport report = CheckKernel(check, &model);
                    EXPECT_EQ(report.difference, "") << "seed " << seed;
                    // The rows show nothing of the stencil unless the IL wrote one.
                    if (row.hasStencil && !report.expected.empty())
                    {
                        EXPECT_TRUE(report.expected.front().otherOutputs.contains({IL_REGISTER_TYPE::OUTPUT_STENCIL}));
                    }
                }
            }
}

} // namespace
} // namespace TARN::Test
