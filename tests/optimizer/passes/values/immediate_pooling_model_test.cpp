// Immediates pooled into constant registers that the hardware pushes from the immediate constants: the kernels compute what
// the shader says on the model, which is given the immediate constants that the compile reports, and the pool is seen to be
// appended to them.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include "compiler/shader/program_data.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/passes/values/immediate_pooling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN
{
namespace
{

using namespace Test;
using enum RENDER_CORE_FAMILY;

struct SPoolingCase
{
    const char* name;
    const char* shader;
    /// Words put into the immediate constants before the compile, so that the pooled values begin within a row.
    uint32_t leadingWords = 0;
};

const SPoolingCase g_cPoolingCases[] = {
    // Three values fill part of one constant register.
    {
        "ThreeValuesOfAPixelShader",
        "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
        "mul r0.xyzw, v0.xyzw, l(1.5, 1.5, 1.5, 1.5); add r0.xyzw, r0.xyzw, l(2.5, 2.5, 2.5, 2.5);"
        "mad r1.xyzw, r0.xyzw, l(0.75, 0.75, 0.75, 0.75), l(1.5, 1.5, 1.5, 1.5);"
        "add r1.xyzw, r1.xyzw, l(2.5, 2.5, 2.5, 2.5); mul o0.xyzw, r1.xyzw, l(0.75, 0.75, 0.75, 0.75); ret",
    },
    // Immediate operands of compares and adds, which no pass folds into a load: three values, and four.
    {
        "ThreeOperandValuesOfAPixelShader",
        "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
        "add r0.xyzw, v0.xyzw, l(1.5, 1.5, 1.5, 1.5); lt r1.xyzw, r0.xyzw, l(2.5, 2.5, 2.5, 2.5);"
        "and r1.xyzw, r1.xyzw, l(0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000); add r0.xyzw, r0.xyzw, r1.xyzw;"
        "lt r1.xyzw, r0.xyzw, l(0.75, 0.75, 0.75, 0.75); and r1.xyzw, r1.xyzw, l(0x40000000, 0x40000000, 0x40000000, 0x40000000);"
        "add r0.xyzw, r0.xyzw, r1.xyzw; add r0.xyzw, r0.xyzw, l(2.5, 2.5, 2.5, 2.5); lt r1.xyzw, r0.xyzw, l(1.5, 1.5, 1.5, 1.5);"
        "and r1.xyzw, r1.xyzw, l(0x40400000, 0x40400000, 0x40400000, 0x40400000); add r0.xyzw, r0.xyzw, r1.xyzw;"
        "add o0.xyzw, r0.xyzw, l(0.75, 0.75, 0.75, 0.75); ret",
    },
    {
        "FourOperandValuesOfAPixelShader",
        "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
        "add r0.xyzw, v0.xyzw, l(1.5, 1.5, 1.5, 1.5); lt r1.xyzw, r0.xyzw, l(2.5, 2.5, 2.5, 2.5);"
        "and r1.xyzw, r1.xyzw, l(0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000); add r0.xyzw, r0.xyzw, r1.xyzw;"
        "lt r1.xyzw, r0.xyzw, l(0.75, 0.75, 0.75, 0.75); and r1.xyzw, r1.xyzw, l(0x40000000, 0x40000000, 0x40000000, 0x40000000);"
        "add r0.xyzw, r0.xyzw, r1.xyzw; add r0.xyzw, r0.xyzw, l(2.5, 2.5, 2.5, 2.5); lt r1.xyzw, r0.xyzw, l(3.25, 3.25, 3.25, "
        "3.25);"
        "and r1.xyzw, r1.xyzw, l(0x40400000, 0x40400000, 0x40400000, 0x40400000); add r0.xyzw, r0.xyzw, r1.xyzw;"
        "lt r1.xyzw, r0.xyzw, l(1.5, 1.5, 1.5, 1.5); and r1.xyzw, r1.xyzw, l(0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000);"
        "add r0.xyzw, r0.xyzw, r1.xyzw; add r0.xyzw, r0.xyzw, l(0.75, 0.75, 0.75, 0.75);"
        "add o0.xyzw, r0.xyzw, l(3.25, 3.25, 3.25, 3.25); ret",
    },
    // The same after two words of immediates: each value is mapped where it is appended, across the rows.
    {"FourOperandValuesBehindTwoImmediateWords",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "add r0.xyzw, v0.xyzw, l(1.5, 1.5, 1.5, 1.5); lt r1.xyzw, r0.xyzw, l(2.5, 2.5, 2.5, 2.5);"
     "and r1.xyzw, r1.xyzw, l(0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000); add r0.xyzw, r0.xyzw, r1.xyzw;"
     "lt r1.xyzw, r0.xyzw, l(0.75, 0.75, 0.75, 0.75); and r1.xyzw, r1.xyzw, l(0x40000000, 0x40000000, 0x40000000, 0x40000000);"
     "add r0.xyzw, r0.xyzw, r1.xyzw; add r0.xyzw, r0.xyzw, l(2.5, 2.5, 2.5, 2.5); lt r1.xyzw, r0.xyzw, l(3.25, 3.25, 3.25, 3.25);"
     "and r1.xyzw, r1.xyzw, l(0x40400000, 0x40400000, 0x40400000, 0x40400000); add r0.xyzw, r0.xyzw, r1.xyzw;"
     "lt r1.xyzw, r0.xyzw, l(1.5, 1.5, 1.5, 1.5); and r1.xyzw, r1.xyzw, l(0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000);"
     "add r0.xyzw, r0.xyzw, r1.xyzw; add r0.xyzw, r0.xyzw, l(0.75, 0.75, 0.75, 0.75);"
     "add o0.xyzw, r0.xyzw, l(3.25, 3.25, 3.25, 3.25); ret",
     2},
    // Six values take two constant registers of one pair, the second in part.
    {
        "SixValuesOfAPixelShader",
        "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
        "mul r0.xyzw, v0.xyzw, l(1.5, 1.5, 1.5, 1.5); add r0.xyzw, r0.xyzw, l(2.5, 2.5, 2.5, 2.5);"
        "mul r0.xyzw, r0.xyzw, l(0.75, 0.75, 0.75, 0.75); add r0.xyzw, r0.xyzw, l(3.25, 3.25, 3.25, 3.25);"
        "mul r1.xyzw, r0.xyzw, l(0.125, 0.125, 0.125, 0.125); add r1.xyzw, r1.xyzw, l(5.5, 5.5, 5.5, 5.5);"
        "mad r1.xyzw, r1.xyzw, l(1.5, 1.5, 1.5, 1.5), l(2.5, 2.5, 2.5, 2.5);"
        "mad r1.xyzw, r1.xyzw, l(0.75, 0.75, 0.75, 0.75), l(3.25, 3.25, 3.25, 3.25);"
        "mad o0.xyzw, r1.xyzw, l(0.125, 0.125, 0.125, 0.125), l(5.5, 5.5, 5.5, 5.5); ret",
    },
    // Constants pushed from a buffer take registers 0 to 2: the pool begins in the odd half of their last pair.
    {
        "FiveValuesBehindPushedConstants",
        "ps_4_0; dcl_constant_buffer cb0[3]; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
        "mul r0.xyzw, v0.xyzw, cb0[0].xyzw; mad r0.xyzw, r0.xyzw, cb0[1].xyzw, cb0[2].xyzw;"
        "mul r0.xyzw, r0.xyzw, l(1.5, 1.5, 1.5, 1.5); add r0.xyzw, r0.xyzw, l(2.5, 2.5, 2.5, 2.5);"
        "mul r0.xyzw, r0.xyzw, l(0.75, 0.75, 0.75, 0.75); add r0.xyzw, r0.xyzw, l(3.25, 3.25, 3.25, 3.25);"
        "mad r1.xyzw, r0.xyzw, l(0.125, 0.125, 0.125, 0.125), l(1.5, 1.5, 1.5, 1.5);"
        "mad r1.xyzw, r1.xyzw, l(2.5, 2.5, 2.5, 2.5), l(0.75, 0.75, 0.75, 0.75);"
        "mad o0.xyzw, r1.xyzw, l(3.25, 3.25, 3.25, 3.25), l(0.125, 0.125, 0.125, 0.125); ret",
    },
    // Without pushed constants the pool goes behind the temporaries, here beyond the constant registers: nothing is pooled.
    {
        "ValuesBehindAHundredTemporaries",
        "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 100;"
        "add r0.xyzw, v0.xyzw, l(1.5, 1.5, 1.5, 1.5); lt r99.xyzw, r0.xyzw, l(2.5, 2.5, 2.5, 2.5);"
        "and r99.xyzw, r99.xyzw, l(0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000); add r0.xyzw, r0.xyzw, r99.xyzw;"
        "lt r99.xyzw, r0.xyzw, l(1.5, 1.5, 1.5, 1.5); add o0.xyzw, r0.xyzw, l(2.5, 2.5, 2.5, 2.5); ret",
    },
    // A vertex shader: the vec4 path on LoomA and LoomB, where a constant register of its own stands for each four values.
    {
        "ThreeValuesOfAVertexShader",
        "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps 2;"
        "mul r0.xyzw, v0.xyzw, l(1.5, 1.5, 1.5, 1.5); add r0.xyzw, r0.xyzw, l(2.5, 2.5, 2.5, 2.5);"
        "mad r1.xyzw, r0.xyzw, l(0.75, 0.75, 0.75, 0.75), l(1.5, 1.5, 1.5, 1.5); mov o0.xyzw, r0.xyzw;"
        "mad o1.xyzw, r1.xyzw, l(2.5, 2.5, 2.5, 2.5), l(0.75, 0.75, 0.75, 0.75); ret",
    },
    {
        "SixValuesOfAVertexShader",
        "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps 2;"
        "mul r0.xyzw, v0.xyzw, l(1.5, 1.5, 1.5, 1.5); add r0.xyzw, r0.xyzw, l(2.5, 2.5, 2.5, 2.5);"
        "mul r0.xyzw, r0.xyzw, l(0.75, 0.75, 0.75, 0.75); add r0.xyzw, r0.xyzw, l(3.25, 3.25, 3.25, 3.25);"
        "mul r1.xyzw, r0.xyzw, l(0.125, 0.125, 0.125, 0.125); add r1.xyzw, r1.xyzw, l(5.5, 5.5, 5.5, 5.5);"
        "mad r1.xyzw, r1.xyzw, l(1.5, 1.5, 1.5, 1.5), l(2.5, 2.5, 2.5, 2.5); mov o0.xyzw, r0.xyzw;"
        "mad r1.xyzw, r1.xyzw, l(0.75, 0.75, 0.75, 0.75), l(3.25, 3.25, 3.25, 3.25);"
        "mad o1.xyzw, r1.xyzw, l(0.125, 0.125, 0.125, 0.125), l(5.5, 5.5, 5.5, 5.5); ret",
    },
};

TEST(ImmediatePoolingInConstants, ComputesTheSameOnEveryGenerationAndLevel)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            // Pools of an odd and of an even number of values, which end within a pair of constant registers or on it.
            bool hasOddPool = false;
            bool hasEvenPool = false;
            for (const SPoolingCase& test : g_cPoolingCases)
            {
                for (const bool isOn : {true, false})
                {
                    SCOPED_TRACE(std::string(test.name) + (isOn ? " pooled, " : " not pooled, ") + GetGenerationName(family) +
                                 ", level " + std::to_string(static_cast<uint32_t>(level)));
                    SKernelCheck check;
                    check.family = family;
                    check.level = level;
                    check.shader = SCheckedShader::FromD3D10(AssembleD3D10(test.shader));
                    check.options = {{OPTION::POOL_IMMEDIATES, isOn ? 1 : 0},
                                     {OPTION::POOL_OPERAND_IMMEDIATES, isOn ? 1 : 0},
                                     {OPTION::IMMEDIATE_POOL_THRESHOLD, 2}};
                    uint32_t wordsBefore = 0;
                    CRefPtr<CShader> compiled;
                    check.prepare = [&](CShader& shader) {
                        const std::vector<uint32_t> leading(test.leadingWords, 0x12345678);
                        ASSERT_TRUE(leading.empty() || shader.AppendImmediateConstants(leading));
                        wordsBefore = shader.GetImmediateConstantCount();
                        compiled = &shader;
                    };
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                    ASSERT_TRUE(compiled);

                    // The pool is appended to the immediate constants once, whatever the number of compiles.
                    const uint32_t pooled = compiled->GetProgramData().pooledImmediates.values.Size();
                    EXPECT_LE(pooled, isOn ? CImmediatePoolingPass::g_cTableLimit : 0);
                    EXPECT_EQ(compiled->GetImmediateConstantCount(), wordsBefore + pooled);
                    hasOddPool = hasOddPool || pooled % 2 == 1;
                    hasEvenPool = hasEvenPool || (pooled != 0 && pooled % 2 == 0);
                }
            }
            EXPECT_TRUE(hasOddPool && hasEvenPool) << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level);
        }
    }
}

// A compile that pools nothing itself, after an earlier compile of the program pooled two values: the hardware pushes the
// pool all the same, so the payload must hold its constant pair before the attributes.
TEST(ImmediatePoolingInConstants, ACompileWithoutThePassLaysOutTheProgramsPool)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_C})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.shader =
            SCheckedShader::FromD3D10(AssembleD3D10("ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; "
                                                    "dcl_temps 2; mul o0.xyzw, v0.xyzw, l(1.5, 2.5, 0.75, 3.25); ret"));
        check.options = {{OPTION::POOL_IMMEDIATES, 0}};
        check.prepare = [](CShader& shader) {
            const uint32_t values[] = {0x3fc00000, 0x40200000};
            const uint32_t row = shader.GetImmediateConstantCount() / 4;
            ASSERT_EQ(shader.GetImmediateConstantCount() % 4, 0u);
            SPooledImmediates& pool = shader.GetProgramData().pooledImmediates;
            pool.isAppended = true;
            pool.lastConstantBefore = 3;
            pool.firstConstant = 4;
            pool.constantCount = 1;
            ASSERT_TRUE(pool.values.AppendRange(values));
            ASSERT_TRUE(shader.AppendImmediateConstants(values));
            ASSERT_TRUE(shader.GetConstantBufferLayouts()
                            ->AddMapping({shader.GetImmediateConstantBufferSlot(), row, 0}, 0, 4, 0, 2)
                            .Succeeded());
        };
        CKernelModel model;
        EXPECT_EQ(CheckKernel(check, &model).difference, "");
    }
}

} // namespace
} // namespace TARN
