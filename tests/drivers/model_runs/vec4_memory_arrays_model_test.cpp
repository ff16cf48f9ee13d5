// Indexable temporaries that the vertex stage keeps in memory, compiled on the vec4 path and run on the kernel model against
// the IL evaluator at levels 0 and 1. An array of more elements than the register budget of a promotion row keeps every
// channel in memory, and such an array sends a LoomC or LoomD vertex shader down the vec4 path, which LoomA and LoomB vertex
// shaders always take; its relative accesses read and write the array with the dual block messages of stateless memory.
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

/// x0 has 48 elements and x1 44, both past what a promotion row keeps in registers. r1 holds per-vertex indices: x and y
/// below 8, z and w below 16, each channel another, so that the two vertices of a thread reach other elements. Every
/// element that a body reads is written first, as memory that the thread has not written holds nothing the IL defines.
std::string MemoryArraysShader(const std::string& body)
{
    return "vs_5_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_output "
           "o2.xyzw; dcl_temps 4; dcl_indexable_temp 0, 48, 4; dcl_indexable_temp 1, 44, 4;"
           "ftoi r1.xyzw, |v0.xyzw|; iadd r1.yzw, r1.yyzw, l(0, 3, 5, 6); and r1.xyzw, r1.xyzw, l(7, 7, 15, 15);"
           "mov o0.xyzw, v0.xyzw; mov o1.xyzw, l(0.0, 0.0, 0.0, 0.0); mov o2.xyzw, l(0.0, 0.0, 0.0, 0.0);" +
           body + "ret";
}

/// Writes elements 0 to 15 of x0 in a loop, each another value.
constexpr const char* g_cFillX0 = "mov r3.xyzw, l(0.25, 0.5, 0.75, 1.0); mov r0.z, l(0);"
                                  "loop; ige r0.x, r0.z, l(16); breakc.nz r0.x; add r3.xyzw, r3.xyzw, v1.xyzw;"
                                  "mov x0[r0.z + 0].xyzw, r3.xyzw; iadd r0.z, r0.z, l(1); endloop;";

constexpr const char* g_cMemoryBodies[] = {
    // Constant indices: whole writes, then reads with swizzles; the one run-time write keeps the array in memory.
    "mov x0[3].xyzw, v1.xyzw; mov x0[40].xyzw, v0.wzyx; mov x0[r1.x + 8].xyzw, v1.yyxx; add o1.xyzw, x0[3].yzwx, "
    "x0[40].xxyy; mov o2.xyzw, -x0[40].wzyx;",
    // Run-time writes and reads at the same index, whole and partial, and a read through a swizzle.
    "mov x0[r1.x + 0].xyzw, v0.xyzw; mov x0[r1.x + 0].yw, v1.xxzz; mov o1.xyzw, x0[r1.x + 0].xyzw; mov o2.xyzw, "
    "x0[r1.x + 0].wzyx;",
    // Run-time reads of elements that a loop wrote, at indices with offsets, and partial writes over them.
    "$fill; mov x0[r1.y + 2].xz, -v0.xxyy; add o1.xyzw, x0[r1.z + 0].xyzw, x0[r1.y + 2].zyxw; mov o2.xyzw, "
    "|x0[r1.w + 0].wwxy|;",
    // Two arrays: one written at run-time indices from the other, and both read back.
    "$fill; mov x1[r1.z + 20].xyzw, x0[r1.w + 0].yxwz; mov x1[5].xyzw, x0[r1.x + 1].xyzw; mov x1[r1.x + 20].zw, v1.xxyy;"
    "add o1.xyzw, x1[r1.z + 20].xyzw, x1[5].wzyx; mov o2.xyzw, x1[r1.x + 20].xyzw;",
    // A run-time write of arithmetic, then reads of elements the loop wrote and the one it changed.
    "$fill; mul r2.xyzw, v0.xyzw, v1.yzwx; mov x0[r1.z + 0].xyzw, r2.xyzw; mov x0[r1.w + 0].x, v1.w; add o1.xyzw, "
    "x0[r1.z + 0].xyzw, x0[r1.w + 0].xyzw; mov o2.xyzw, x0[r1.x + 8].yyww;",
    // Writes and reads that one vertex of a thread takes and the other does not: the vertex that skips a write keeps the
    // elements as they were.
    "$fill; lt r0.x, v0.y, l(0.0); if.nz r0.x; mov x0[r1.y + 0].xyzw, -v1.wzyx; mov x0[r1.z + 0].yz, v0.xxww; else; mov o2.xyzw, "
    "x0[r1.w + 0].zwxy; endif; add o1.xyzw, x0[r1.y + 0].xyzw, x0[r1.z + 0].xyzw;",
};

std::string ExpandedBody(const std::string& body)
{
    const std::string marker = "$fill;";
    const size_t at = body.find(marker);
    return at == std::string::npos ? body : body.substr(0, at) + g_cFillX0 + body.substr(at + marker.size());
}

TEST(Vec4MemoryArrays, ArraysKeptInMemoryAreReadAndWrittenAsTheILDoes)
{
    constexpr OPTIMIZER_LEVEL g_cLevels[] = {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1};
    for (const char* body : g_cMemoryBodies)
        for (const RENDER_CORE_FAMILY family :
             {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
            for (const OPTIMIZER_LEVEL level : g_cLevels)
            {
                SCOPED_TRACE(testing::Message()
                             << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ", " << body);
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.shader = SCheckedShader::FromD3D10(AssembleD3D10(MemoryArraysShader(ExpandedBody(body))));
                // The rows say nothing of the vec4 path unless the compile takes it; before LoomC it is the only one.
                if (family >= RENDER_CORE_FAMILY::LOOM_C)
                {
                    CPathCapture capture;
                    (void)CheckKernel(check, &capture);
                    EXPECT_FALSE(capture.usesSimdPath);
                }
                for (const uint32_t seed : {1u, 2u, 3u})
                {
                    check.seed = seed;
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "") << "seed " << seed;
                }
            }
}

} // namespace
} // namespace TARN::Test
