// Shaders whose branches compare constants, so that folding decides them and the code that they never take goes: compiled
// at the highest level and at the lowest, both kernels must compute what the shader says on the model of the machine.
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN
{
namespace
{

using namespace Test;
using enum RENDER_CORE_FAMILY;

struct SDecidedShader
{
    const char* name;
    const char* program;
};

const SDecidedShader g_cShaders[] = {
    // The arm taken defines the value read after the conditional; the other arm's definition goes.
    {"OnlyTheOtherArmRuns",
     "MOV r0.x, l(1); IF_CMP_I32.eq r0.x, l(2); MOV r1, v0; ELSE; MOV r1, v1; END_IF; MOV o0, r1; MOV o1, v0; END"},
    {"OnlyTheFirstArmRuns",
     "MOV r0.x, l(3); CMP_I32.lt r0.y, r0.x, l(4); IF.nz r0.y; ADD r1, v0, v1; ELSE; MUL r1, v0, v1; END_IF;"
     "MOV o0, r1; MOV o1, v1; END"},
    // A value set before the conditional and changed only in the arm never taken keeps its first value.
    {"ValueChangedOnlyWhereNothingRuns",
     "MOV r1, v0; MOV r0.x, l(-1); IF_CMP_I32.ge r0.x, l(0); MOV r1, v1; MOV r2, v1; ELSE; MOV r2, v0; END_IF;"
     "ADD o0, r1, r2; MOV o1, r1; END"},
    // Unsigned, a -1 is the largest value: the comparison that holds signed fails.
    {"UnsignedComparisonOfAllOnes",
     "MOV r0.x, l(-1); MOV r1, v0; IF_CMP_U32.lt r0.x, l(5); MOV r1, v1; END_IF; MOV o0, r1; MOV o1, v1; END"},
    // Floats: -0 equals +0, and a NaN compares unequal to itself.
    {"FloatComparisonsOfSpecialValues",
     "MOV r0.x, l(-0.0); MOV r1, v0; IF_CMP_F32.eq r0.x, l(0.0); MOV r1, v1; END_IF;"
     "MOV r0.y, l(0x7FC00000); MOV r2, v0; IF_CMP_F32.eq r0.y, r0.y; MOV r2, v1; END_IF; MOV o0, r1; MOV o1, r2; END"},
    // A conditional inside the arm that never runs, and one around it that does.
    {"NestedConditionalInTheArmNotTaken",
     "MOV r0.x, l(0); MOV r1, v0; IF_CMP_I32.eq v0.x, v0.x; IF_CMP_I32.ne r0.x, l(0); IF_CMP_F32.lt v0.y, l(0.5);"
     "MOV r1, v1; END_IF; ELSE; ADD r1, r1, v1; END_IF; END_IF; MOV o0, r1; MOV o1, v1; END"},
    // The loop leaves at once: its body never runs.
    {"LoopThatLeavesAtOnce", "MOV r1, v0; MOV r0.x, l(7); LOOP; CMP_I32.ge r0.y, r0.x, l(5); BREAK_IF.nz r0.y; ADD r1, r1, v1;"
                             "ADD_I32 r0.x, r0.x, l(1); END_LOOP; MOV o0, r1; MOV o1, v1; END"},
};

ErrorCode BuildShader(CShader& shader, const char* program)
{
    for (uint32_t number = 0; number < 2; ++number)
        shader.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    shader.DeclareOutput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
    shader.DeclareTemporaryRegisters(3);
    return AssembleInto(shader, program);
}

TEST(DecidedBranchesOnTheModel, ComputeWhatTheShaderSays)
{
    for (const SDecidedShader& test : g_cShaders)
    {
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        {
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
            {
                for (const uint32_t seed : {1u, 2u})
                {
                    SCOPED_TRACE(std::string(test.name) + ", " + GetGenerationName(family) + ", level " +
                                 std::to_string(static_cast<uint32_t>(level)) + ", seed " + std::to_string(seed));
                    SKernelCheck check;
                    check.family = family;
                    check.seed = seed;
                    check.level = level;
                    check.shader = SCheckedShader::FromIL(SHADER_TYPE::VERTEX,
                                                          [&](CShader& shader) { return BuildShader(shader, test.program); });
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                }
            }
        }
    }
}

} // namespace
} // namespace TARN
