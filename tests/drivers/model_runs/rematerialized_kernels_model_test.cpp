// Kernels that hold more constants at once than the registers do, compiled by the general allocator on every generation, run
// on the kernel model and compared with the IL evaluator: the constants that do not fit are loaded again where they are
// read, rather than stored to scratch memory and read back.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// Multiply-adds of `count` constant vectors, whose addend has to be a register, made twice, early and late: the late ones
/// take the registers of the early loads, so that all of them live through the code in between.
std::string ConstantsShader(uint32_t count)
{
    const auto number = [](double value) { return std::to_string(value); };
    std::string text =
        "ps_5_0; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 3; mov r0.xyzw, v1.xyzw; mov r1.xyzw, v1.wzyx;";
    for (uint32_t pass = 0; pass < 2; ++pass)
    {
        // A branch between the two makes a program of several blocks, which the general allocator takes.
        if (pass == 1)
            text += " lt r2.x, l(0.0), v1.x; if.nz r2.x; add r0.xyzw, r0.xyzw, l(1.0, 1.0, 1.0, 1.0); endif;";
        for (uint32_t index = 1; index <= count; ++index)
            text += std::string(" mad r") + (pass == 0 ? "0" : "1") + ".xyzw, v1.wzyx, r" + (pass == 0 ? "0" : "1") +
                    ".xyzw, l(" + number(index + 0.5) + ", " + number(index * 2 + 0.25) + ", " + number(-1.0 * index) + ", " +
                    number(index * 0.125) + ");";
    }
    return text + " add o0.xyzw, r0.xyzw, r1.xyzw; ret";
}

TEST(RematerializedKernels, ComputeOnTheKernelModelWhatTheirShadersSayWithFewerScratchMessages)
{
    for (const uint32_t count : {32u, 40u})
    {
        const SD3D10Shader shader = AssembleD3D10(ConstantsShader(count));
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        {
            SCOPED_TRACE(testing::Message() << count << " constants, " << GetGenerationName(family));
            uint32_t sends[2] = {};
            for (const bool rematerializes : {false, true})
            {
                SKernelCheck check;
                check.family = family;
                check.level = OPTIMIZER_LEVEL::LEVEL_3;
                check.shader = SCheckedShader::FromD3D10(shader);
                check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
                check.options.emplace_back(OPTION::REMATERIALIZE_VALUES, rematerializes ? 1 : 0);
                ASSERT_EQ(CompileKernel(check, nullptr, nullptr, &sends[rematerializes]), "");
                for (const uint32_t seed : {1u, 2u})
                {
                    check.seed = seed;
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "")
                        << "seed " << seed << ", rematerialising " << rematerializes;
                }
            }
            // Without it the constants go to memory and come back; with it, the render-target write is the only message.
            EXPECT_GT(sends[0], 1u);
            EXPECT_EQ(sends[1], 1u);
        }
    }
}

} // namespace
} // namespace TARN::Test
