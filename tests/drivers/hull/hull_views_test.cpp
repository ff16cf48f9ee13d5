#include "tests/drivers/hull/hull_driver_bench.h"

namespace TARN
{

namespace
{

/// A triangle hull of three control points that declares `views`. With a `controlPoint` body the hull has a control-point
/// phase that copies its input and then runs the body; `fork` runs in a fork phase of `forkInstances` instances that writes
/// the three edge factors, `join` in a join phase that writes the inside factor.
TARN::Test::SD3D10Shader ViewHull(const std::string& controlPoint, const std::string& fork, uint32_t forkInstances,
                                  const std::string& join)
{
    std::string text = "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)\n"
                       "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); "
                       "dcl_max_tess_factor 64.0; dcl_uav_raw u1; dcl_uav_typed.mode(1) u2, 0x4444; "
                       "dcl_uav_structured u3, 16\n";
    if (!controlPoint.empty())
        text += "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0]; dcl_output o0; dcl_temps 2\n"
                "mov o0, v[output_control_point_id][0]; " +
                controlPoint + " ret\n";
    text += "hs_fork_phase; ";
    if (forkInstances > 1)
        text += "dcl_fork_instance_count " + std::to_string(forkInstances) + "; dcl_input fork_instance_id; ";
    text += "dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_temps 2\n"
            "mov o0.x, l(2.0); mov o1.x, l(3.0); mov o2.x, l(4.0); " +
            fork + " ret\nhs_join_phase; dcl_output_siv o3.x, 20; dcl_temps 2\nmov o3.x, l(2.0); " + join + " ret";
    TARN::Test::SD3D10Shader source = AssembleD3D10(text);
    if (!controlPoint.empty())
    {
        source.inputs.push_back({{0, 0, 0xF}, {}});
        source.outputs.push_back({{0, 0, 0xF}, {}});
    }
    source.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}};
    return source;
}

TEST(HullViews, PhasesThatWriteViewsComputeOnTheKernelModel)
{
    // Every phase kind stores to and counts in views, a fork phase of several instances once per instance; the patches of
    // a run write one memory. The vec4 path of LoomA translates no view instruction, so the compile fails. Everywhere else
    // the kernel writes what the IL writes: on the vec4 path of LoomB, and of LoomC for a hull without a control-point phase
    // of its own, through two-lane messages, a vertex in each half of a register.
    const std::string noControlPoints;
    const std::string copyOnly = "mov r0.x, l(0);";
    const std::string exchangesIntoY = "mov r0.x, l(3); imm_atomic_cmp_exch r0.y, u3, l(1, 4, 0, 0), l(0), l(6);"
                                       "atomic_cmp_store u3, l(2, 8, 0, 0), l(0), l(5); store_raw u1.xy, l(32), r0.xyxx;";
    const struct
    {
        const char* what;
        TARN::Test::SD3D10Shader source;
    } cases[] = {
        {"a control-point phase counts", ViewHull("atomic_iadd u1, l(0), l(1);", "", 1, "")},
        {"a control-point phase stores each point's input",
         ViewHull("ishl r0.x, output_control_point_id, l(4); iadd r0.x, r0.x, l(16);"
                  "store_raw u1.xyzw, r0.x, v[output_control_point_id][0];",
                  "", 1, "")},
        {"a control-point phase stores a texel",
         ViewHull("store_uav_typed u2.xyzw, output_control_point_id, l(5,6,7,8);", "", 1, "")},
        {"a control-point phase copies a texel and an element",
         ViewHull("ld_uav_typed r1.xyzw, output_control_point_id, u2; ishl r0.x, output_control_point_id, l(4);"
                  "store_raw u1.xyzw, r0.x, r1.xyzw; ld_structured r1.xyz, output_control_point_id, l(4), u3;"
                  "store_structured u3.xyz, output_control_point_id, l(0), r1.xyzx;",
                  "", 1, "")},
        {"a fork phase counts", ViewHull(copyOnly, "atomic_iadd u1, l(4), l(2);", 1, "")},
        {"a fork phase of three instances stores and counts",
         ViewHull(copyOnly, "ishl r0.x, fork_instance_id, l(2); store_raw u1.x, r0.x, l(7); atomic_iadd u1, l(12), l(1);", 3,
                  "")},
        // More instances than the patch has threads.
        {"a fork phase of five instances stores and counts",
         ViewHull(copyOnly, "ishl r0.x, fork_instance_id, l(2); store_raw u1.x, r0.x, l(7); atomic_iadd u1, l(24), l(1);", 5,
                  "")},
        {"a join phase stores what an atomic gives back",
         ViewHull(copyOnly, "", 1,
                  "imm_atomic_iadd r0.x, u1, l(8), l(3); and r0.x, r0.x, l(15); ishl r0.y, r0.x, l(2); iadd r0.y, r0.y, l(64);"
                  "store_raw u1.x, r0.y, l(1);")},
        // The old value comes back in x and goes to y.
        {"a join phase compares and exchanges", ViewHull(copyOnly, "", 1, exchangesIntoY)},
        {"a fork phase without a control-point phase counts", ViewHull(noControlPoints, "atomic_iadd u1, l(4), l(2);", 1, "")},
        {"a join phase without a control-point phase compares and exchanges", ViewHull(noControlPoints, "", 1, exchangesIntoY)},
        {"a join phase without a control-point phase stores a texel",
         ViewHull(noControlPoints, "", 1, "store_uav_typed u2.xyzw, l(3,0,0,0), l(5,6,7,8);")},
    };
    for (const auto& entry : cases)
    {
        for (const RENDER_CORE_FAMILY family :
             {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
        {
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
            {
                SCOPED_TRACE(testing::Message() << entry.what << " on " << GetGenerationName(family) << " at level "
                                                << static_cast<uint32_t>(level));
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.shader = SCheckedShader::FromD3D10(entry.source);
                CKernelModel model;
                const std::string difference = TARN::Test::CheckKernel(check, &model).difference;
                if (family == RENDER_CORE_FAMILY::LOOM_A)
                {
                    EXPECT_EQ(difference.rfind("not compiled: status 2", 0), 0u) << difference;
                    if constexpr (g_cRecordsFailedChecks)
                    {
                        EXPECT_NE(difference.find("no translation for the IL opcode"), std::string::npos) << difference;
                    }
                }
                else
                    EXPECT_EQ(difference, "");
            }
        }
    }
}

} // namespace
} // namespace TARN
