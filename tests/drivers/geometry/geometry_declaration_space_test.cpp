// Geometry shaders across what their declarations allow: every input primitive, each output topology, vertex counts from
// one to the most that an output vertex leaves room for, cuts and emits under loops and branches, instances, streams and
// the system values. Each compiles on every generation at both optimizer levels, runs on the kernel model and must emit
// what the IL evaluator emits; the path that each compile takes is part of the row.
#include "drivers/stage_drivers.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <tarn/output_records.h>

#include <gtest/gtest.h>

#include <string>

namespace TARN
{
namespace
{

using Test::SCheckedShader;
using Test::SKernelCheck;

/// The way a compile runs the shader, as its record tells the driver: the SIMD path, or the vec4 path with one or two
/// primitives a thread or the instances of one primitive; the inputs pushed into the payload or read through the handles
/// of the input vertices.
std::string DescribePath(const SCompilerOutputGeometryShader_LoomA& record)
{
    std::string path;
    switch (record.dispatchMode)
    {
    case SGeometryDriverResults::g_cSimdDispatchMode: path = "simd"; break;
    case 1: path = "vec4 instanced"; break;
    case 2: path = "vec4 two primitives"; break;
    default: path = "vec4 one primitive"; break;
    }
    return path + (record.includesVertexHandles != 0 ? ", pulled" : ", pushed");
}

/// Runs the kernel on the model and keeps the path that its record gives.
class CPathWatch final : public TARN::Test::IMachineModel
{
public:
    TARN::Test::SMachineResult Run(const TARN::Test::SMachineRun& run) override
    {
        if (run.output)
            path = DescribePath(*static_cast<const SCompilerOutputGeometryShader_LoomA*>(run.output));
        return m_model.Run(run);
    }

    std::string path;

private:
    CKernelModel m_model;
};

/// Two inputs, the position and one more, of each of `vertices` input vertices, and two outputs, the position and one more.
std::string Geometry(const std::string& version, uint32_t primitive, uint32_t vertices, uint32_t topology, uint32_t maxVertices,
                     const std::string& declarations, const std::string& body)
{
    const std::string count = std::to_string(vertices);
    return version + "; dcl_input_primitive.mode(" + std::to_string(primitive) + "); dcl_output_topology.mode(" +
           std::to_string(topology) + "); dcl_max_output_vertex_count " + std::to_string(maxVertices) + "; " + declarations +
           "dcl_input_siv v[" + count + "][0].xyzw, 1; dcl_input v[" + count +
           "][1].xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps 3; " + body + "; ret";
}

// The input primitives of the token stream, and the output topologies.
constexpr uint32_t g_cPoint = 1;
constexpr uint32_t g_cLine = 2;
constexpr uint32_t g_cTriangle = 3;
constexpr uint32_t g_cLineWithAdjacency = 6;
constexpr uint32_t g_cTriangleWithAdjacency = 7;
constexpr uint32_t g_cPatchOfOne = 8;
constexpr uint32_t g_cPointList = 1;
constexpr uint32_t g_cLineStrip = 3;
constexpr uint32_t g_cTriangleStrip = 5;

/// A patch of `points` control points: the first, a middle and the last one read.
std::string Patch(uint32_t points)
{
    const std::string last = std::to_string(points - 1);
    const std::string middle = std::to_string(points / 2);
    return Geometry("gs_5_0", g_cPatchOfOne + points - 1, points, g_cPointList, 2, "",
                    "mov o0, v[" + last + "][0]; add o1, v[0][1], v[" + middle + "][0]; emit; mov o0, v[" + middle +
                        "][1]; mul o1, v[" + last + "][1], v[0][0].wzyx; emit");
}

/// `instances` invocations of a triangle, each emitting a vertex moved by its instance id, and a second one from the last
/// instance alone.
std::string Instanced(uint32_t instances)
{
    return Geometry("gs_5_0", g_cTriangle, 3, g_cLineStrip, 2,
                    "dcl_gs_instance_count " + std::to_string(instances) + "; dcl_input gs_instance_id; ",
                    "utof r0.x, gs_instance_id; add o0, v[0][0], r0.xxxx; mul o1, v[2][1], r0.xxxx; emit; "
                    "ieq r0.y, gs_instance_id, l(" +
                        std::to_string(instances - 1) + "); if.nz r0.y; mov o0, v[1][0]; mov o1, v[1][1].yxwz; emit; endif");
}

/// Emits `count` vertices in a loop, each moved by its number: `count` vertices of two outputs fill what a vertex may hold.
std::string ManyVertices(uint32_t count)
{
    const std::string limit = std::to_string(count);
    return Geometry("gs_4_0", g_cPoint, 1, g_cLineStrip, count, "",
                    "mov r0.x, l(0); loop; ige r0.y, r0.x, l(" + limit +
                        "); breakc.nz r0.y; itof r1, r0.xxxx; add o0, v[0][0], r1; mul o1, v[0][1], r1; emit; "
                        "iadd r0.x, r0.x, l(1); endloop");
}

/// Three turns of a loop over the input vertices, each emitting its vertex; a vertex whose second input starts below zero
/// runs `ifBelow`, the others `otherwise`.
std::string EmitsInALoop(const std::string& ifBelow, const std::string& otherwise)
{
    return Geometry("gs_4_0", g_cTriangle, 3, g_cTriangleStrip, 7, "",
                    "mov r0.x, l(0); loop; ige r0.y, r0.x, l(3); breakc.nz r0.y; mov o0, v[r0.x + 0][0]; "
                    "mov o1, v[r0.x + 0][1]; emit; lt r1.x, v[r0.x + 0][1].x, l(0.0); if.nz r1.x; add o0, v[r0.x + 0][0], "
                    "v[0][1]; " +
                        ifBelow + (otherwise.empty() ? "" : "; else; " + otherwise) +
                        "; endif; iadd r0.x, r0.x, l(1); endloop; mov o0, v[1][0]; emit");
}

struct SGeometryRow
{
    const char* what;
    std::string text;
};

std::vector<SGeometryRow> Rows()
{
    return {
        {"a point to a point list of one vertex",
         Geometry("gs_4_0", g_cPoint, 1, g_cPointList, 1, "", "mov o0, v[0][0]; mul o1, v[0][1], v[0][0].wzyx; emit")},
        {"a line to a line strip of three, a cut after the first",
         Geometry("gs_4_0", g_cLine, 2, g_cLineStrip, 3, "",
                  "mov o0, v[0][0]; mov o1, v[1][1]; emit; cut; mov o0, v[1][0]; emit; add o1, v[0][1], v[1][0]; emit")},
        {"a triangle to a triangle strip of four",
         Geometry("gs_4_0", g_cTriangle, 3, g_cTriangleStrip, 4, "",
                  "mov o0, v[0][0]; mov o1, v[1][1]; emit; mov o0, v[1][0]; emit; mov o0, v[2][0]; mov o1, v[2][1]; emit; "
                  "add o0, v[0][0], v[2][0]; emit; cut")},
        {"a line with adjacency",
         Geometry("gs_4_0", g_cLineWithAdjacency, 4, g_cLineStrip, 2, "",
                  "mov o0, v[3][0]; mov o1, v[0][1]; emit; mov o0, v[1][0]; add o1, v[2][1], v[3][1]; emit")},
        {"a triangle with adjacency",
         Geometry("gs_4_0", g_cTriangleWithAdjacency, 6, g_cTriangleStrip, 3, "",
                  "mov o0, v[5][0]; mov o1, v[4][1]; emit; mov o0, v[1][0]; emit; add o0, v[3][0], v[0][0]; "
                  "mov o1, v[2][1]; emit")},
        {"a patch of 1", Patch(1)},
        {"a patch of 3", Patch(3)},
        {"a patch of 6", Patch(6)},
        {"a patch of 7", Patch(7)},
        {"a patch of 8", Patch(8)},
        {"a patch of 16", Patch(16)},
        {"a patch of 17", Patch(17)},
        {"a patch of 32", Patch(32)},
        {"the most vertices of two outputs", ManyVertices(128)},
        {"emits under a branch in a loop, inputs of a vertex picked at run time", EmitsInALoop("emit", "")},
        {"cuts under a branch in a loop", EmitsInALoop("cut", "")},
        {"a cut in one branch of a loop and a write in the other", EmitsInALoop("cut", "mul o1, v[r0.x + 0][1], v[2][0]")},
        {"one instance", Instanced(1)},
        {"two instances", Instanced(2)},
        {"thirty-two instances", Instanced(32)},
        {"the primitive id",
         Geometry("gs_4_0", g_cTriangle, 3, g_cPointList, 2, "dcl_input primitive_id; ",
                  "utof r0.x, primitive_id; add o0, v[1][0], r0.xxxx; mov o1, v[0][1]; emit; and r0.y, primitive_id, l(1); "
                  "if.nz r0.y; mul o1, v[2][1], r0.xxxx; emit; endif")},
        {"the primitive id of two instances",
         Geometry("gs_5_0", g_cTriangle, 3, g_cPointList, 1,
                  "dcl_gs_instance_count 2; dcl_input gs_instance_id; "
                  "dcl_input primitive_id; ",
                  "utof r0.x, primitive_id; utof r0.y, gs_instance_id; add o0, v[1][0], r0.xxxx; mul o1, v[0][1], r0.yyyy; "
                  "emit")},
    };
}

/// Points to two streams, each with its own output.
const char* const g_cTwoStreams =
    "gs_5_0; dcl_input_primitive.mode(3); dcl_output_topology.mode(1); dcl_max_output_vertex_count 4; "
    "dcl_input_siv v[3][0].xyzw, 1; dcl_input v[3][1].xyzw; dcl_stream m0; dcl_output_siv o0.xyzw, 1; dcl_stream m1; "
    "dcl_output o1.xyzw; dcl_temps 1; mov o0, v[0][0]; emit_stream m0; mov o1, v[1][1]; emit_stream m1; "
    "lt r0.x, v[2][1].x, l(0.0); if.nz r0.x; mov o0, v[2][0]; emit_stream m0; cut_stream m0; endif; "
    "mov o1, v[0][1].wzyx; emit_stream m1; cut_stream m1; ret";

TEST(GeometryDeclarationSpace, EveryFormEmitsOnTheKernelModelWhatItsShaderSays)
{
    std::vector<SGeometryRow> rows = Rows();
    rows.push_back({"points to two streams", g_cTwoStreams});
    for (const SGeometryRow& row : rows)
    {
        const SCheckedShader checked = SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(row.text));
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
                for (const uint32_t seed : {1u, 2u})
                {
                    SCOPED_TRACE(testing::Message() << row.what << ", " << GetGenerationName(family) << ", level "
                                                    << static_cast<uint32_t>(level) << ", seed " << seed);
                    SKernelCheck check;
                    check.family = family;
                    check.level = level;
                    check.seed = seed;
                    check.shader = checked;
                    CPathWatch watch;
                    EXPECT_EQ(TARN::Test::CheckKernel(check, &watch).difference, "") << watch.path;
                }
    }
}

TEST(GeometryDeclarationSpace, ACutInOneBranchKeepsWhatTheLanesOfTheOtherHold)
{
    // On the SIMD path at level 1 the cut of the first branch copies the control data into a register of the third
    // vertex's position, which the lanes of the other branch still read: the copy has to keep to the mask.
    const SCheckedShader checked =
        SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(EmitsInALoop("emit; cut", "mul o1, v[r0.x + 0][1], v[2][0]")));
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.shader = checked;
        CKernelModel model;
        EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
    }
}

} // namespace
} // namespace TARN
