// Threads of every stage whose Direct3D 12 register layout has the compile take the client's data in the payload (LoomB
// and LoomC): the model lays out the root constants, the root descriptors, the sampler tables' addresses and the address of
// the immediate constants behind the pushed constants, and a pixel thread's sample table and centroid coverage word behind
// those, and the kernels compute what their IL computes.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d10_range_rewriter.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace TARN::Test
{
namespace
{

/// Programs of model 5.0 that the rewrite turns into model 5.1 ones, so that the check binds their ranges where the earlier
/// program's registers lie.
struct SClientDataProgram
{
    const char* item;
    const char* text;
    /// Bound in the root signature where the rewrite gives them ranges of one register.
    std::vector<SRootBinding> rootBindings = {};
};

const SClientDataProgram g_cClientDataPrograms[] = {
    {"vertex: constants, a typed load and immediate constants at a run-time index",
     "vs_5_0; dcl_constant_buffer cb1[4]; dcl_resource.mode(1) t2, 0x5555; dcl_input v0; dcl_output o0; dcl_output o1;"
     "dcl_temps 1; icb 1, 2, 3, 4, 5, 6, 7, 8; ftou r0.x, v0.x; and r0.x, r0.x, l(1);"
     "mad o0, v0, cb1[2], icb[r0.x + 0]; ld o1, r0.xxxx, t2; ret"},
    {"pixel: samples through two sampler tables, constants and immediate constants at a run-time index",
     "ps_5_0; dcl_sampler s0; dcl_sampler s3; dcl_resource.mode(3) t1, 0x5555; dcl_resource.mode(3) t4, 0x5555;"
     "dcl_constant_buffer cb2[2]; dcl_input_ps.mode(2) v0.xy; dcl_output o0; dcl_output o1; dcl_temps 2;"
     "icb 1, 2, 3, 4, 5, 6, 7, 8; sample r0, v0.xyxx, t1, s0; sample r1, v0.yxyy, t4, s3; add o0, r0, r1;"
     "ftou r0.x, v0.x; and r0.x, r0.x, l(1); add o1, icb[r0.x + 0], cb2[1]; ret"},
    {"pixel: the sample index and an input at each sample, beside constants",
     "ps_5_0; dcl_constant_buffer cb0[1]; dcl_input_ps.mode(6) v0.xyzw; dcl_input_ps_sgv v1.x, 10; dcl_output o0;"
     "dcl_output o1; add o0, v0, cb0[0]; utof o1, v1.xxxx; ret"},
    {"pixel: centroid inputs with and without perspective, beside constants",
     "ps_5_0; dcl_constant_buffer cb0[1]; dcl_input_ps.mode(3) v0.xyzw; dcl_input_ps.mode(5) v1.xyzw; dcl_output o0;"
     "dcl_output o1; add o0, v0, cb0[0]; mov o1, v1; ret"},
    {"pixel: the sample index, a centroid input and the immediate constants",
     "ps_5_0; dcl_input_ps.mode(3) v0.xyzw; dcl_input_ps_sgv v1.x, 10; dcl_output o0; dcl_output o1; dcl_temps 1;"
     "icb 1, 2, 3, 4, 5, 6, 7, 8; and r0.x, v1.x, l(1); add o0, v0, icb[r0.x + 0]; utof o1, v1.xxxx; ret"},
    {"geometry: constants and immediate constants at a run-time index",
     "gs_5_0; dcl_constant_buffer cb0[2]; dcl_input v[1][0]; dcl_input_primitive.mode(1); dcl_stream m0;"
     "dcl_output_topology.mode(1); dcl_output o0; dcl_max_output_vertex_count 1; dcl_temps 1; icb 1, 2, 3, 4, 5, 6, 7, 8;"
     "ftou r0.x, v[0][0].x; and r0.x, r0.x, l(1); add o0, icb[r0.x + 0], cb0[1]; add o0, o0, v[0][0]; emit_stream m0; ret"},
    {"domain: a point of the patch, scaled by a constant, and immediate constants",
     "ds_5_0; dcl_input_control_point_count.mode(3); dcl_tess_domain.mode(2); dcl_constant_buffer cb5[4];"
     "dcl_input domain_point.xyz; dcl_input vicp[3][0]; dcl_output o0; dcl_temps 1; icb 1, 2, 3, 4, 5, 6, 7, 8;"
     "mul r0, vicp[0][0], domain_point.xxxx; mad r0, vicp[1][0], domain_point.yyyy, r0; mad r0, vicp[2][0], domain_point.zzzz, "
     "r0; ftou r0.w, vicp[0][0].x; and r0.w, r0.w, l(1); mad o0, r0, cb5[3], icb[r0.w + 0]; ret"},
    {"domain: samples through five sampler tables, the last in the upper half of its payload register",
     "ds_5_0; dcl_input_control_point_count.mode(3); dcl_tess_domain.mode(2); dcl_sampler s0; dcl_sampler s1;"
     "dcl_sampler s2; dcl_sampler s3; dcl_sampler s4; dcl_resource.mode(3) t0, 0x5555; dcl_input domain_point.xyz;"
     "dcl_input vicp[3][0]; dcl_output o0; dcl_output o1; dcl_temps 3; sample_l r0, vicp[0][0].xyxx, t0, s0, l(0);"
     "sample_l r1, vicp[1][0].yxxx, t0, s3, l(0); sample_l r2, vicp[2][0].xyxx, t0, s4, l(0); add r0, r0, r1;"
     "mad o0, r2, domain_point.xxxx, r0; sample_l o1, vicp[0][0].yxxx, t0, s1, l(0); ret"},
    {"compute: views, constants and immediate constants at a run-time index",
     "cs_5_0; dcl_uav_raw u0; dcl_uav_typed.mode(1) u5, 0x4444; dcl_constant_buffer cb3[1];"
     "dcl_input thread_id_in_group_flat; dcl_temps 2; dcl_thread_group 8, 1, 1; icb 1, 2, 3, 4, 5, 6, 7, 8;"
     "ishl r0.x, thread_id_in_group_flat.x, l(2); ld_raw r1.x, r0.x, u0; iadd r1.x, r1.x, cb3[0].x;"
     "and r0.y, thread_id_in_group_flat.x, l(1); iadd r1.x, r1.x, icb[r0.y + 0].y; store_raw u0.x, r0.x, r1.x;"
     "store_uav_typed u5, thread_id_in_group_flat.xxxx, r1.xxxx; ret"},
    {"vertex: root constants, and a constant buffer at a root address read at a run-time index",
     "vs_5_0; dcl_constant_buffer cb1[2]; dcl_constant_buffer.mode(1) cb4[8]; dcl_input v0; dcl_output o0; dcl_temps 1;"
     "ftou r0.x, v0.x; and r0.x, r0.x, l(3); mad o0, v0, cb1[1], cb4[r0.x + 1]; ret",
     {{ROOT_PARAMETER_TYPE::CONSTANTS, 1, 8}, {ROOT_PARAMETER_TYPE::CONSTANT_BUFFER, 4}}},
    {"pixel: root constants, a constant buffer and a buffer of words at root addresses",
     "ps_5_0; dcl_constant_buffer cb1[2]; dcl_constant_buffer cb2[2]; dcl_resource_raw t3; dcl_input_ps.mode(2) v0.xy;"
     "dcl_output o0; dcl_output o1; dcl_temps 1; ld_raw r0, l(4), t3; add o0, r0, cb1[1]; add o1, cb2[0], cb2[1]; ret",
     {{ROOT_PARAMETER_TYPE::CONSTANTS, 2, 8}, {ROOT_PARAMETER_TYPE::CONSTANT_BUFFER, 1}, {ROOT_PARAMETER_TYPE::RESOURCE, 3}}},
    {"compute: a view of words at a root address, and root constants",
     "cs_5_0; dcl_uav_raw u0; dcl_constant_buffer cb3[1]; dcl_input thread_id_in_group_flat; dcl_temps 2;"
     "dcl_thread_group 8, 1, 1; ishl r0.x, thread_id_in_group_flat.x, l(2); ld_raw r1.x, r0.x, u0;"
     "iadd r1.x, r1.x, cb3[0].y; store_raw u0.x, r0.x, r1.x; ret",
     {{ROOT_PARAMETER_TYPE::VIEW, 0}, {ROOT_PARAMETER_TYPE::CONSTANTS, 3, 4}}},
};

/// A state for each sampler of the rewritten program that differs from its neighbours' in filter or address mode, so that a
/// sample through the wrong table entry, or the wrong table, shows.
std::map<SILBinding, SILSampler> DistinctSamplerStates(const std::vector<SRangedRegister>& registers)
{
    constexpr std::pair<SIL_FILTER, SIL_ADDRESS_MODE> g_cStates[] = {
        {SIL_FILTER::POINT, SIL_ADDRESS_MODE::CLAMP}, {SIL_FILTER::LINEAR, SIL_ADDRESS_MODE::WRAP},
        {SIL_FILTER::POINT, SIL_ADDRESS_MODE::WRAP},  {SIL_FILTER::LINEAR, SIL_ADDRESS_MODE::CLAMP},
        {SIL_FILTER::POINT, SIL_ADDRESS_MODE::WRAP},
    };
    std::map<SILBinding, SILSampler> samplers;
    for (const SRangedRegister& ranged : registers)
    {
        if (ranged.type != D3D10_OPERAND_TYPE::SAMPLER)
            continue;
        const auto [filter, mode] = g_cStates[ranged.number % std::size(g_cStates)];
        SILSampler& sampler = samplers[{IL_REGISTER_TYPE::SAMPLER, ranged.space, ranged.number}];
        sampler.filter = filter;
        sampler.address = {mode, mode, mode};
    }
    return samplers;
}

TEST(ClientPayload, ThreadsOfADirect3D12LayoutComputeWhatTheirILComputes)
{
    for (const SClientDataProgram& program : g_cClientDataPrograms)
    {
        const SD3D10Shader earlier = AssembleD3D10(program.text);
        for (const RANGE_FORM form : {RANGE_FORM::SINGLE_REGISTER, RANGE_FORM::WIDE})
        {
            const SRangeRewrite rewrite = RewriteWithRanges(earlier, form);
            ASSERT_EQ(rewrite.refusal, "") << program.item;
            for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C})
            {
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
                {
                    SCOPED_TRACE(std::string(program.item) + (form == RANGE_FORM::WIDE ? ", wide ranges, " : ", ") +
                                 GetGenerationName(family) + ", level " + std::to_string(static_cast<uint32_t>(level)));
                    SKernelCheck check;
                    check.family = family;
                    check.level = level;
                    check.drawsIntegers = true;
                    check.shader = SCheckedShader::FromD3D10(rewrite.shader);
                    check.rangedRegisters = rewrite.registers;
                    check.rootBindings = program.rootBindings;
                    check.samplers = DistinctSamplerStates(rewrite.registers);
                    // A domain kernel of this layout reads control points past those its payload delivers: it still counts
                    // on zeros there.
                    if (earlier.GetStage() == SHADER_TYPE::DOMAIN_SHADER)
                        check.leftoverSeed = g_cZeroLeftovers;
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                }
            }
        }
    }
}

TEST(ClientPayload, ThreadsAtEachSampleReadTheirSampleWhereverTheTableLies)
{
    // Where the client's data is pushed, the sample table comes in its region of the payload rather than in the payload's own
    // word; at four samples each quad of lanes is a sample of its own, which the table's bytes give, so that a read of any
    // other register shows.
    const SD3D10Shader earlier = AssembleD3D10("ps_5_0; dcl_input_ps_sgv v0.x, 10; dcl_output o0; dcl_temps 1;"
                                               "ishl r0.x, v0.x, l(4); iadd r0.x, r0.x, v0.x; utof o0, r0.xxxx; ret");
    const SRangeRewrite rewrite = RewriteWithRanges(earlier, RANGE_FORM::SINGLE_REGISTER);
    ASSERT_EQ(rewrite.refusal, "");
    for (const bool pushes : {false, true})
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            for (const uint32_t width : {8u, 16u})
            {
                // LoomA takes no client data, and from LoomC on the payload names each quad's sample itself.
                if (pushes && family != RENDER_CORE_FAMILY::LOOM_B)
                    continue;
                SCOPED_TRACE(std::string(GetGenerationName(family)) + (pushes ? ", pushed, " : ", ") + std::to_string(width));
                SKernelCheck check;
                check.family = family;
                check.width = width;
                check.sampleCount = 4;
                check.shader = SCheckedShader::FromD3D10(pushes ? rewrite.shader : earlier);
                if (pushes)
                    check.rangedRegisters = rewrite.registers;
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
}

TEST(ClientPayload, EveryCombinationOfPushedDataPerSampleStateAndSampleReadsRuns)
{
    // The sample table comes in the payload's own word unless the client's data is pushed, and then in its region, which the
    // register layout has only where the shader reads a sample itself: a state that shades every sample, or a coverage
    // read, must not send a kernel looking for a table that neither place holds.
    struct SSampleReads
    {
        const char* item;
        const char* text;
        bool readsSample;
        bool readsCoverage;
    };
    const SSampleReads programs[] = {
        {"neither the sample nor the coverage", "ps_5_0; dcl_input_ps.mode(2) v0; dcl_output o0; mov o0, v0; ret", false, false},
        {"the coverage",
         "ps_5_0; dcl_input_ps.mode(2) v0; dcl_input input_coverage_mask; dcl_output o0; dcl_temps 1;"
         "utof r0.x, input_coverage_mask.x; add o0, v0, r0.xxxx; ret",
         false, true},
        {"the sample",
         "ps_5_0; dcl_input_ps.mode(2) v0; dcl_input_ps_sgv v1.x, 10; dcl_output o0; dcl_temps 1; utof r0.x, v1.x;"
         "add o0, v0, r0.xxxx; ret",
         true, false},
        {"the sample and the coverage",
         "ps_5_0; dcl_input_ps_sgv v0.x, 10; dcl_input input_coverage_mask; dcl_output o0; dcl_temps 1;"
         "ishl r0.x, l(1), v0.x; and r0.x, r0.x, input_coverage_mask.x; utof o0, r0.xxxx; ret",
         true, true},
    };
    for (const SSampleReads& program : programs)
    {
        const SD3D10Shader earlier = AssembleD3D10(program.text);
        const SRangeRewrite rewrite = RewriteWithRanges(earlier, RANGE_FORM::SINGLE_REGISTER);
        ASSERT_EQ(rewrite.refusal, "") << program.item;
        for (const bool pushes : {false, true})
            for (const bool shadesPerSample : {false, true})
                for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
                    for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
                        for (const uint32_t samples : {1u, 4u})
                        {
                            // LoomA takes no client data, and its prologue gives a covered pixel the coverage 1 whatever
                            // its samples; a shader that runs per pixel sees all samples in every lane.
                            const bool isLoomA = family == RENDER_CORE_FAMILY::LOOM_A;
                            if ((pushes && isLoomA) || (samples != 1 && !program.readsSample && !shadesPerSample) ||
                                (samples != 1 && isLoomA && program.readsCoverage))
                                continue;
                            SCOPED_TRACE(std::string(program.item) + ", " + GetGenerationName(family) +
                                         (pushes ? ", pushed" : "") + (shadesPerSample ? ", per sample, " : ", ") + "level " +
                                         std::to_string(static_cast<uint32_t>(level)) + ", " + std::to_string(samples) +
                                         " samples");
                            SKernelCheck check;
                            check.family = family;
                            check.level = level;
                            check.sampleCount = samples;
                            check.state.pixel.shadesPerSample = shadesPerSample ? 1 : 0;
                            check.shader = SCheckedShader::FromD3D10(pushes ? rewrite.shader : earlier);
                            if (pushes)
                                check.rangedRegisters = rewrite.registers;
                            CKernelModel model;
                            EXPECT_EQ(CheckKernel(check, &model).difference, "");
                        }
    }
}

} // namespace
} // namespace TARN::Test
