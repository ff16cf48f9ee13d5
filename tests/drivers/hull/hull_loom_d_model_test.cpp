// LoomD's hull kernels of several patches a thread run on the model of the machine against the IL evaluator: two patches,
// each in four lanes, and eight, one a lane, with their inputs, primitive ids and output handles in the payload.
#include "compiler/shader/stages/hull_shader.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <tarn/output_records.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

using Test::SCheckedShader;
using Test::SKernelCheck;

/// Runs the compiled kernel on the model and keeps the dispatch mode of its record.
class CModeWatch final : public TARN::Test::IMachineModel
{
public:
    TARN::Test::SMachineResult Run(const TARN::Test::SMachineRun& run) override
    {
        mode = static_cast<HULL_DISPATCH_MODE>(static_cast<const SCompilerOutputHullShader_LoomD*>(run.output)->dispatchMode);
        return model.Run(run);
    }

    CKernelModel model;
    HULL_DISPATCH_MODE mode = HULL_DISPATCH_MODE::SINGLE_PATCH;
};

/// A triangle patch of `points` input and output control points, two input registers each, whose phases the test gives;
/// the patch constants are {usage, register, mask}.
Test::SD3D10Shader TrianglePatch(const std::string& points, const std::string& phases,
                                 const std::vector<std::array<uint32_t, 3>>& patchConstants)
{
    Test::SD3D10Shader source = Test::AssembleD3D10(
        "hs_5_0; hs_decls; dcl_input_control_point_count.mode(" + points + "); dcl_output_control_point_count.mode(" + points +
        ")\ndcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); "
        "dcl_max_tess_factor 64.0\n" +
        phases);
    source.inputs = {{{0, 0, 0xF}, {}}, {{0, 1, 0xF}, {}}};
    source.outputs = {{{0, 0, 0xF}, {}}, {{0, 1, 0xF}, {}}};
    for (const auto& [usage, number, mask] : patchConstants)
        source.patchConstants.push_back({{usage, number, static_cast<uint8_t>(mask)}, {}});
    return source;
}

TEST(HullLoomDModel, KernelsOfSeveralPatchesAThreadComputeOnTheModelWhatTheirShadersSay)
{
    // Each control point reads its inputs, those of a control point chosen at run time and the patch's primitive id; the
    // fork phase reads inputs and the primitive id as well.
    const std::string controlPoints =
        "hs_control_point_phase; dcl_input output_control_point_id; dcl_input primitive_id; dcl_input v[3][0]; "
        "dcl_input v[3][1]; dcl_output o0; dcl_output o1; dcl_temps 1\n"
        "iadd r0.x, output_control_point_id, primitive_id; and r0.x, r0.x, l(1); utof r0.y, output_control_point_id;"
        "mad o0, v[r0.x + 1][0], r0.yyyy, v[0][1]; add o1.xy, v[2][1].zwzz, v[1][0].xyxx; mov o1.zw, v[r0.x + 0][1].xxxy; ret\n";
    const std::string factors = "hs_fork_phase; dcl_input primitive_id; dcl_input vicp[3][0]; dcl_input vicp[3][1]; "
                                "dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; "
                                "dcl_output_siv o3.x, 20; dcl_output o4; dcl_temps 1\n"
                                "add o0.x, vicp[0][0].x, l(1.0); mov o1.x, vicp[1][1].y; mul o2.x, vicp[2][0].z, l(2.0);"
                                "utof r0.x, primitive_id; add o3.x, r0.x, l(0.5); ";
    // A control-point phase at least as long as the patch-constant phases keeps two patches a thread.
    std::string longControlPoints = controlPoints;
    longControlPoints.insert(longControlPoints.find("ret\n"), "mad o1, o1, l(0.5), v[1][1]; mad o1, o1, l(0.5), v[2][0]; "
                                                              "mad o1, o1, l(0.5), v[0][1]; mad o1, o1, l(0.5), v[1][0]; ");
    // A fork phase longer than the control-point phase has each thread serve eight patches. Its chain reads every channel
    // of r0, which it writes first: a channel that nothing wrote holds whatever its register held, at least where the
    // compile does not optimize.
    std::string longFactors = factors + "mov r0.yzw, l(0, 0, 0, 0); ";
    for (uint32_t step = 0; step < 12; ++step)
        longFactors +=
            "mad r0, r0, l(0.5, 0.25, 0.75, 1.0), vicp[" + std::to_string(step % 3) + "][" + std::to_string(step % 2) + "]; ";
    const std::vector<std::array<uint32_t, 3>> signature = {{17, 0, 1}, {18, 1, 1}, {19, 2, 1}, {20, 3, 1}, {0, 4, 0xF}};
    std::vector<std::array<uint32_t, 3>> joined = signature;
    joined.push_back({0, 5, 0xF});
    const struct
    {
        const char* what;
        HULL_DISPATCH_MODE mode;
        TARN::Test::SD3D10Shader source;
    } cases[] = {
        {"two patches a thread", HULL_DISPATCH_MODE::DUAL_PATCH,
         TrianglePatch("3", controlPoints + factors + "mov o4, vicp[2][1]; ret", signature)},
        // A join phase reads the patch constants back through the output handles, which the fork phase must leave in the
        // thread header.
        {"two patches a thread, with a join phase", HULL_DISPATCH_MODE::DUAL_PATCH,
         TrianglePatch("3",
                       longControlPoints + factors +
                           "mov o4, vicp[2][1]; ret\nhs_join_phase; dcl_input vpc4;"
                           "dcl_output o5; add o5, vpc4, l(1.0, 2.0, 3.0, 4.0); ret",
                       joined)},
        {"eight patches a thread", HULL_DISPATCH_MODE::EIGHT_PATCH,
         TrianglePatch("3", controlPoints + longFactors + "mov o4, r0; ret", signature)},
        {"eight patches a thread, each control point its own input", HULL_DISPATCH_MODE::EIGHT_PATCH,
         TrianglePatch("3",
                       "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0]; dcl_input v[3][1];"
                       "dcl_output o0; dcl_output o1; dcl_temps 1\n"
                       "mov r0.x, output_control_point_id; mov o0, v[r0.x + 0][0]; mov o1, v[r0.x + 0][1].wzyx; ret\n" +
                           longFactors + "mov o4, r0; ret",
                       signature)},
        // Without a control-point phase the input control points are passed through, two registers a message, behind
        // the header and the patch constants; such a shader never takes eight patches a thread.
        {"control points passed through", HULL_DISPATCH_MODE::DUAL_PATCH,
         TrianglePatch("3", factors + "mov o4, vicp[2][1]; ret", signature)},
    };
    for (const auto& entry : cases)
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
        {
            SCOPED_TRACE(testing::Message() << entry.what << " at level " << static_cast<uint32_t>(level));
            SKernelCheck check;
            check.family = RENDER_CORE_FAMILY::LOOM_D;
            check.level = level;
            check.shader = SCheckedShader::FromD3D10(entry.source);
            CModeWatch watch;
            EXPECT_EQ(TARN::Test::CheckKernel(check, &watch).difference, "");
            EXPECT_EQ(watch.mode, entry.mode);
        }
    }
}

} // namespace
} // namespace TARN
