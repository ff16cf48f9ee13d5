// The vertex output writes of the vec4 path on LoomC and LoomD, run on the kernel model against the IL evaluator at levels 0
// and 1. Those generations compile a vertex shader on the vec4 path only where it writes its outputs at a run-time index past
// what the SIMD path keeps in registers, or keeps an indexable temporary in memory (see vec4_memory_arrays_model_test.cpp);
// each shader here declares ten output registers as one index range besides the position.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <tarn/output_records.h>

#include <gtest/gtest.h>

#include <string>

namespace TARN::Test
{
namespace
{

/// Keeps which path the compile took and runs nothing.
class CPathCapture final : public IMachineModel
{
public:
    SMachineResult Run(const SMachineRun& run) override
    {
        if (const auto* vertex = static_cast<const SCompilerOutputVertexShader_LoomC*>(run.output))
            usesSimdPath = vertex->usesSimdPath != 0;
        return {.error = "captured", .lanes = {}};
    }

    bool usesSimdPath = true;
};

/// o0 to o9 form an index range and start at 0; o10 is the position. r1 holds per-vertex indices 0 to 7 from the input, each
/// channel another, so that the two vertices of a thread write other elements. The shader declares `inputs` input registers.
std::string IndexedOutputsShader(const std::string& body, uint32_t inputs = 2)
{
    std::string text = "vs_5_0;";
    for (uint32_t input = 0; input < inputs; ++input)
        text += "dcl_input v" + std::to_string(input) + ".xyzw;";
    text += "dcl_output_siv o10.xyzw, 1;";
    for (uint32_t output = 0; output < 10; ++output)
        text += "dcl_output o" + std::to_string(output) + ".xyzw;";
    text += "dcl_index_range o0, 10; dcl_temps 3; ftoi r1.xyzw, |v0.xyzw|; iadd r1.yzw, r1.yyzw, l(0, 3, 5, 6);"
            "and r1.xyzw, r1.xyzw, l(7, 7, 7, 7); mov o10.xyzw, v0.xyzw;";
    for (uint32_t output = 0; output < 10; ++output)
        text += "mov o" + std::to_string(output) + ".xyzw, l(0.0, 0.0, 0.0, 0.0);";
    return text + body + "ret";
}

constexpr const char* g_cOutputBodies[] = {
    // Constant registers: whole writes with swizzles and modifiers, partial masks over a register written before; the one
    // run-time write keeps the outputs indexed.
    "mov o[r1.x + 0].w, v1.x; mov o0.xyzw, v1.wzyx; mov o9.xyzw, -v0.yxwz; mov o4.xyzw, |v1.xyzw|; mov o4.yw, v0.xxxx; mad "
    "o5.xz, v0.yyww, v1.xyzw, "
    "l(0.5, 0.5, 0.5, 0.5); mov.sat o8.xyzw, v1.zwxy;",
    // Run-time registers, whole and partial, and two writes into elements that may be the same.
    "mov o[r1.x + 0].xyzw, v0.wzyx; mov o[r1.y + 2].xz, -v1.xxyy; mov o[r1.z + 1].yw, |v0.zzww|;",
    // A run-time write beside constant writes of the same registers, before and after it.
    "mov o3.xyzw, v1.xyzw; mov o[r1.w + 0].xyzw, v0.xyzw; mov o7.xy, v1.wwzz; add o[r1.x + 2].zw, v0.xyzw, v1.yxwz;",
    // Results of arithmetic at a run-time register, and a read of an output back.
    ("mul r2.xyzw, v0.xyzw, v1.yzwx; mov o[r1.y + 1].xyzw, r2.xyzw; mov r2.xyzw, o[r1.y + 1].wzyx;"
     " add o9.xyzw, r2.xyzw, v1.xyzw;"),
};

TEST(Vec4VertexOutputs, IndexedOutputsPastTheSimdRegistersAreWrittenAsTheILWritesThem)
{
    constexpr OPTIMIZER_LEVEL g_cLevels[] = {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1};
    for (const char* body : g_cOutputBodies)
        for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
            for (const OPTIMIZER_LEVEL level : g_cLevels)
            {
                SCOPED_TRACE(testing::Message()
                             << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ", " << body);
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.shader = SCheckedShader::FromD3D10(AssembleD3D10(IndexedOutputsShader(body)));
                // The rows say nothing of the vec4 path unless the compile takes it.
                CPathCapture capture;
                (void)CheckKernel(check, &capture);
                EXPECT_FALSE(capture.usesSimdPath);
                for (const uint32_t seed : {1u, 2u, 3u})
                {
                    check.seed = seed;
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "") << "seed " << seed;
                }
            }
}

// With the input channels packed, an input that the code never reads still takes its place in the payload: the record of
// LoomD has the hardware fetch every declared input on this path, so that leaving v1 out would give v2 and v3 its register
// and the next one's.
TEST(Vec4VertexOutputs, PackedInputsKeepTheirPlacesBehindAnUnreadOne)
{
    const std::string body = "mov o[r1.x + 0].xyzw, v3.xyzw; mov o9.xyzw, v2.wzyx; add o4.xyzw, v3.yxwz, v2.xyzw;";
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
            for (const uint32_t packs : {0u, 1u})
            {
                SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level)
                                                << (packs ? ", packed" : ""));
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.options = {{OPTION::PACK_INPUT_CHANNELS, packs}};
                check.shader = SCheckedShader::FromD3D10(AssembleD3D10(IndexedOutputsShader(body, 4)));
                CPathCapture capture;
                (void)CheckKernel(check, &capture);
                EXPECT_FALSE(capture.usesSimdPath);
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
