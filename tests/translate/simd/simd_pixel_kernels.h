// Pixel shaders whose kernels run end to end on the model of the machine and are held against the IL evaluator: the
// shader that an IL program of one interpolated input makes, and the check over a few seeds.
#pragma once

#include "compiler/shader/stages/pixel_shader.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN::Test
{

/// A pixel shader that runs the IL `program` on the linearly interpolated input v1 into the colour output o0, with four
/// temporaries.
inline SCheckedShader PixelProgramOfOneInput(std::string program)
{
    return SCheckedShader::FromIL(SHADER_TYPE::PIXEL, [program = std::move(program)](CShader& shader) {
        static_cast<CPixelShader&>(shader).DeclareInput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW,
                                                        SHADER_INTERPOLATION_MODE::LINEAR);
        shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        shader.DeclareTemporaryRegisters(4);
        return AssembleInto(shader, program);
    });
}

/// Holds what the kernel of `check` computes on the model against the evaluator for the seeds 1, 2 and 3.
inline void ExpectKernelAgreesForEachSeed(SKernelCheck& check)
{
    for (const uint32_t seed : {1u, 2u, 3u})
    {
        check.seed = seed;
        CKernelModel model;
        EXPECT_EQ(CheckKernel(check, &model).difference, "") << "seed " << seed;
    }
}

} // namespace TARN::Test
