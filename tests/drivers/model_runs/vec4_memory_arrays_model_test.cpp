// Indexable temporaries that the vertex, hull, domain and geometry stages keep in memory, compiled on the vec4 path and run
// on the kernel model against the IL evaluator at levels 0 and 1. An array of more elements than the register budget of a
// promotion row keeps every channel in memory, and such an array sends a LoomC or LoomD shader of these stages down the vec4
// path, which LoomA and LoomB always take; its relative accesses read and write the array with the dual block messages of
// stateless memory. A hull's patch-constant phase runs four lanes wide, so that its dual writes send their upper half with
// no channel on; so do those of a thread of two vertices or points of which one skips the write.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"
#include "tests/support/native/kernel_printer.h"

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>

namespace TARN::Test
{
namespace
{

/// Keeps whether the kernel holds vec4 code and runs nothing: only the vec4 path writes words of four channels a vertex or
/// point, where the SIMD path's words take one channel a lane.
class CPathCapture final : public IMachineModel
{
public:
    SMachineResult Run(const SMachineRun& run) override
    {
        isVec4 = PrintCode(run.kernel, MakePlatform(run.family)).find("{a16") != std::string::npos;
        return {.error = "captured", .lanes = {}};
    }

    bool isVec4 = false;
};

/// x0 has 48 elements and x1 44, both past what a promotion row keeps in registers.
constexpr const char* g_cArrays = "dcl_indexable_temp 0, 48, 4; dcl_indexable_temp 1, 44, 4;";

/// What every body starts with. r1 holds per-vertex indices from v0: x and y below 8, z and w below 16, each channel
/// another, so that the two vertices of a thread reach other elements. Every element that a body reads is written first,
/// as memory that the thread has not written holds nothing the IL defines.
constexpr const char* g_cStart = "ftoi r1.xyzw, |v0.xyzw|; iadd r1.yzw, r1.yyzw, l(0, 3, 5, 6); and r1.xyzw, r1.xyzw, "
                                 "l(7, 7, 15, 15); mov o0.xyzw, v0.xyzw; mov o1.xyzw, l(0.0, 0.0, 0.0, 0.0); mov o2.xyzw, "
                                 "l(0.0, 0.0, 0.0, 0.0);";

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

/// A vertex shader of the body.
SD3D10Shader VertexShader(const std::string& body)
{
    return AssembleD3D10(std::string("vs_5_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, 1; "
                                     "dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_temps 4; ") +
                         g_cArrays + g_cStart + ExpandedBody(body) + "ret");
}

/// The temporaries and arrays of a stage whose inputs are arrays of points.
const std::string g_cPointStageArrays = std::string("dcl_temps 6; ") + g_cArrays;

/// The start and the body in a stage whose inputs are arrays of points: the stage copies what the body reads as v0 and v1
/// into r4 and r5 first, and the body's o0 to o2 are the stage's outputs from `firstOutput` on.
std::string InPointStage(const std::string& body, uint32_t firstOutput)
{
    std::string text = g_cStart + ExpandedBody(body);
    text = std::regex_replace(std::regex_replace(text, std::regex("\\bv0\\b"), "r4"), std::regex("\\bv1\\b"), "r5");
    for (uint32_t output = 3; output-- > 0;)
        text = std::regex_replace(text, std::regex("\\bo" + std::to_string(output) + "\\b"),
                                  "o" + std::to_string(firstOutput + output));
    return text;
}

/// A triangle patch of three input and four output control points. The control-point phase runs the body on its inputs
/// and its control point's number, two control points a thread; a fork phase writes the factors, and another runs the body
/// once more on the patch's inputs, into patch constants 4 to 6, four lanes wide.
SD3D10Shader HullShader(const std::string& body)
{
    SD3D10Shader source = AssembleD3D10(
        std::string("hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(4);"
                    "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); "
                    "dcl_max_tess_factor 64.0\n"
                    "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0]; dcl_input v[3][1]; "
                    "dcl_output o0; dcl_output o1; dcl_output o2; ") +
        g_cPointStageArrays +
        "utof r4.xyzw, output_control_point_id; mad r4.xyzw, r4.xyzw, l(1.5, 2.5, 3.5, 0.5), v[0][0].xyzw; "
        "mov r5.xyzw, v[1][1].xyzw;" +
        InPointStage(body, 0) +
        "ret\nhs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; "
        "dcl_output_siv o3.x, 20\nmov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret\n"
        "hs_fork_phase; dcl_input vicp[3][0]; dcl_input vicp[3][1]; dcl_output o4; dcl_output o5; dcl_output o6; " +
        g_cPointStageArrays + "mov r4.xyzw, vicp[2][0].xyzw; add r5.xyzw, vicp[0][1].xyzw, vicp[1][0].xyzw;" +
        InPointStage(body, 4) + "ret");
    for (const uint32_t number : {0u, 1u})
        source.inputs.push_back({{0, number, 0xF}, {}});
    for (const uint32_t number : {0u, 1u, 2u})
        source.outputs.push_back({{0, number, 0xF}, {}});
    for (const auto& [usage, number, mask] :
         {std::array<uint32_t, 3>{17, 0, 1}, {18, 1, 1}, {19, 2, 1}, {20, 3, 1}, {0, 4, 0xF}, {0, 5, 0xF}, {0, 6, 0xF}})
        source.patchConstants.push_back({{usage, number, static_cast<uint8_t>(mask)}, {}});
    return source;
}

/// A triangle patch's domain points, which take the body's v0 from the domain point and a control point.
SD3D10Shader DomainShader(const std::string& body)
{
    SD3D10Shader source =
        AssembleD3D10("ds_5_0; dcl_input_control_point_count.mode(3); dcl_tess_domain.mode(2); dcl_input domain_point.xy; "
                      "dcl_input vicp[3][0]; dcl_input vicp[3][1]; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; "
                      "dcl_output o2.xyzw; " +
                      g_cPointStageArrays +
                      "mad r4.xyzw, domain_point.xyxy, l(8.0, 6.0, 4.0, 2.0), vicp[0][0].xyzw; "
                      "add r5.xyzw, vicp[1][1].xyzw, vicp[2][0].xyzw;" +
                      InPointStage(body, 0) + "ret");
    for (const uint32_t number : {0u, 1u})
        source.inputs.push_back({{0, number, 0xF}, {}});
    return source;
}

/// A triangle in, one point out, after the body.
SD3D10Shader GeometryShader(const std::string& body)
{
    return AssembleD3D10(std::string("gs_4_0; dcl_input_primitive.mode(3); dcl_output_topology.mode(1); "
                                     "dcl_max_output_vertex_count 1; dcl_input v[3][0]; dcl_input v[3][1]; "
                                     "dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_output o2.xyzw; ") +
                         g_cPointStageArrays + "mov r4.xyzw, v[0][0].xyzw; add r5.xyzw, v[1][1].xyzw, v[2][0].xyzw;" +
                         InPointStage(body, 0) + "emit; ret");
}

TEST(Vec4MemoryArrays, ArraysKeptInMemoryAreReadAndWrittenAsTheILDoes)
{
    const struct
    {
        const char* stage;
        SD3D10Shader (*make)(const std::string&);
    } stages[] = {{"vertex", &VertexShader}, {"hull", &HullShader}, {"domain", &DomainShader}, {"geometry", &GeometryShader}};
    constexpr OPTIMIZER_LEVEL g_cLevels[] = {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1};
    for (const auto& stage : stages)
        for (const char* body : g_cMemoryBodies)
            for (const RENDER_CORE_FAMILY family :
                 {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
                for (const OPTIMIZER_LEVEL level : g_cLevels)
                {
                    SCOPED_TRACE(testing::Message() << stage.stage << " on " << GetGenerationName(family) << ", level "
                                                    << static_cast<uint32_t>(level) << ", " << body);
                    SKernelCheck check;
                    check.family = family;
                    check.level = level;
                    check.shader = SCheckedShader::FromD3D10(stage.make(body));
                    // The rows say nothing of the vec4 path unless the compile takes it; before LoomC it is the only one.
                    CPathCapture capture;
                    (void)CheckKernel(check, &capture);
                    EXPECT_TRUE(capture.isVec4);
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
