// Programs of model 5.0 rewritten as model 5.1 programs with ranges of bindings: the tokens that the rewrite writes, what it
// refuses, and that the rewritten programs compute on every generation what their IL and the earlier program compute.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d10_range_rewriter.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace TARN::Test
{
namespace
{

constexpr RANGE_FORM g_cRangeForms[] = {RANGE_FORM::SINGLE_REGISTER, RANGE_FORM::WIDE, RANGE_FORM::HIGH_BUFFER_IDS};

const char* FormName(RANGE_FORM form)
{
    switch (form)
    {
    case RANGE_FORM::WIDE: return "wide ranges";
    case RANGE_FORM::HIGH_BUFFER_IDS: return "buffer ids from the immediate constants' slot on";
    default: return "single registers";
    }
}

TEST(D3D10RangeRewrite, WritesTheRangesAndOperandsOfModel51)
{
    const SD3D10Shader earlier =
        AssembleD3D10("ps_5_0; dcl_constant_buffer.mode(1) cb3[8]; dcl_sampler s2; dcl_resource.mode(3) t5, 0x5555;"
                      "dcl_resource_structured t1, 16; dcl_uav_raw u1; dcl_input_ps.mode(2) v0; dcl_output o0; dcl_temps 1;"
                      "sample o0, v0, t5, s2; add o0, cb3[r0.x + 2], cb3[1]; ld_structured o0.x, r0.x, l(4), t1.xxxx;"
                      "store_raw u1.x, l(0), cb3[r0.y + 0].x; ret");
    struct SExpected
    {
        RANGE_FORM form;
        const char* text;
    };
    const SExpected expected[] = {
        {RANGE_FORM::SINGLE_REGISTER,
         "ps_5_1; dcl_constant_buffer.mode(1) cb0[3][3], 8, 0; dcl_sampler s0[2][2], 0; dcl_resource.mode(3) t0[5][5], 0x5555, 0;"
         "dcl_resource_structured t1[1][1], 16, 0; dcl_uav_raw u0[1][1], 0; dcl_input_ps.mode(2) v0; dcl_output o0; dcl_temps 1;"
         "sample o0, v0, t0[5], s0[2]; add o0, cb0[3][r0.x + 2], cb0[3][1]; ld_structured o0.x, r0.x, l(4), t1[1].xxxx;"
         "store_raw u0[1].x, l(0), cb0[3][r0.y + 0].x; ret"},
        {RANGE_FORM::HIGH_BUFFER_IDS,
         "ps_5_1; dcl_constant_buffer.mode(1) cb14[3][3], 8, 0; dcl_sampler s0[2][2], 0; dcl_resource.mode(3) t0[5][5], 0x5555,"
         "0; dcl_resource_structured t1[1][1], 16, 0; dcl_uav_raw u0[1][1], 0; dcl_input_ps.mode(2) v0; dcl_output o0;"
         "dcl_temps 1; sample o0, v0, t0[5], s0[2]; add o0, cb14[3][r0.x + 2], cb14[3][1]; ld_structured o0.x, r0.x, l(4),"
         "t1[1].xxxx; store_raw u0[1].x, l(0), cb14[3][r0.y + 0].x; ret"},
        // Ids from five on, a space for each declaration, two registers below and three above where the file has them.
        {RANGE_FORM::WIDE,
         "ps_5_1; dcl_constant_buffer.mode(1) cb5[1][6], 8, 1; dcl_sampler s5[0][5], 1; dcl_resource.mode(3) t5[3][8], 0x5555, 1;"
         "dcl_resource_structured t6[0][4], 16, 2; dcl_uav_raw u5[0][4], 1; dcl_input_ps.mode(2) v0; dcl_output o0; dcl_temps 1;"
         "sample o0, v0, t5[5], s5[2]; add o0, cb5[3][r0.x + 2], cb5[3][1]; ld_structured o0.x, r0.x, l(4), t6[1].xxxx;"
         "store_raw u5[1].x, l(0), cb5[3][r0.y + 0].x; ret"},
    };
    for (const SExpected& row : expected)
    {
        SCOPED_TRACE(FormName(row.form));
        const SRangeRewrite rewrite = RewriteWithRanges(earlier, row.form);
        ASSERT_EQ(rewrite.refusal, "");
        EXPECT_EQ(rewrite.shader.tokens, AssembleD3D10(row.text).tokens);
        ASSERT_EQ(rewrite.registers.size(), 5u);
        const SRangedRegister& buffer = rewrite.registers[0];
        EXPECT_EQ(buffer.type, D3D10_OPERAND_TYPE::CONSTANT_BUFFER);
        EXPECT_EQ(buffer.number, 3u);
        EXPECT_EQ(FindRangedRegister(rewrite.registers, D3D10_OPERAND_TYPE::CONSTANT_BUFFER, buffer.space, 3), &buffer);
        // Another register of the same range stands for none of the earlier program.
        EXPECT_EQ(
            FindRangedRegister(rewrite.registers, D3D10_OPERAND_TYPE::CONSTANT_BUFFER, buffer.space, buffer.first == 3 ? 4 : 2),
            nullptr);
    }
}

TEST(D3D10RangeRewrite, RefusesWhatModel51CannotSayAlike)
{
    struct SRefusal
    {
        const char* text;
        const char* reason;
    };
    const SRefusal refusals[] = {
        {"ps_5_1; dcl_output o0; mov o0, l(0); ret", "a program of model 5.1"},
        {"ps_5_0; dcl_function_body fb0; dcl_output o0; mov o0, l(0); ret", "class linkage"},
        {"ps_5_0; dcl_function_table 0, 0; dcl_interface 0, 0, 0xFD0001, 0; dcl_output o0; mov o0, l(0); ret", "class linkage"},
        {"ps_5_0; dcl_resource.mode(3) t0, 0x5555; dcl_output o0; dcl_temps 1; ld o0, r0, t[r0.x + 0]; ret", "run-time index"},
        {"ps_5_0; dcl_output o0; mov o0, cb2[1]; ret", "cb2, which is not declared"},
        {"ps_5_0; dcl_constant_buffer cb14[4]; dcl_output o0; mov o0, cb14[1]; ret", "cb14, past the 14"},
        {"ps_5_0; dcl_sampler s1; dcl_sampler s1; dcl_output o0; mov o0, l(0); ret", "s1, which is declared twice"},
    };
    for (const SRefusal& row : refusals)
    {
        SCOPED_TRACE(row.text);
        EXPECT_NE(RewriteWithRanges(AssembleD3D10(row.text), RANGE_FORM::SINGLE_REGISTER).refusal.find(row.reason),
                  std::string::npos);
    }
}

/// Programs of each stage that read constant buffers, sample, load typed and structured resources and write views.
struct SRewrittenProgram
{
    const char* item;
    const char* text;
    /// Where the rewritten program is only compiled, for what the model of the machine does not serve.
    std::vector<RENDER_CORE_FAMILY> compiledOnlyOn = {};
    /// What the runtime hands a hull shader beside its tokens, which lays out its patch in memory.
    const SD3D10Shader* signatures = nullptr;
};

/// The signatures of the hull rows: one register of each control point, and the four factors of a quad patch. Without the
/// patch constants' signature the control points would be laid out over them.
const SD3D10Shader g_cHullSignatures = {
    .tokens = {},
    .inputs = {{{0, 0, 0xF}, {}}},
    .outputs = {{{0, 0, 0xF}, {}}},
    .patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}},
};

const SRewrittenProgram g_cRewrittenPrograms[] = {
    {"vertex: constant buffers and a typed load",
     "vs_5_0; dcl_constant_buffer cb1[4]; dcl_constant_buffer.mode(1) cb4[8]; dcl_resource.mode(1) t2, 0x5555;"
     "dcl_input v0; dcl_output o0; dcl_output o1; dcl_temps 1; ftou r0.x, v0.x; and r0.x, r0.x, l(3);"
     "mad o0, v0, cb1[2], cb4[r0.x + 1]; ld o1, r0.xxxx, t2; ret"},
    // The rows that the compile pushes come from the register of a range, which is neither its id nor, in the wide form,
    // in space 0.
    {"vertex: pushed rows of buffers whose ranges are numbered otherwise than their registers",
     "vs_5_0; dcl_constant_buffer cb0[2]; dcl_constant_buffer cb2[4]; dcl_input v0; dcl_output o0; dcl_output o1;"
     "mul o0, v0, cb2[1]; mov o1, cb0[1]; ret"},
    {"pixel: samples through two samplers, and a structured load",
     "ps_5_0; dcl_sampler s0; dcl_sampler s3; dcl_resource.mode(3) t1, 0x5555; dcl_resource.mode(3) t4, 0x5555;"
     "dcl_resource_structured t6, 16; dcl_constant_buffer cb2[2]; dcl_input_ps.mode(2) v0.xy; dcl_output o0; dcl_output o1;"
     "dcl_temps 2; sample r0, v0.xyxx, t1, s0; sample r1, v0.yxyy, t4, s3; add o0, r0, r1;"
     "ld_structured r0, l(1), l(0), t6; add o1, r0, cb2[1]; ret"},
    // Through a Direct3D 12 layout the constant rows are read by message, here three registers of rows at once.
    {"pixel: constant rows read whole",
     "ps_5_0; dcl_constant_buffer cb0[5]; dcl_input_ps.mode(2) v0.xy; dcl_output o0; dcl_temps 1;"
     "div r0.xy, cb0[0].zwzz, cb0[1].xyxx; mad r0.xy, r0.xyxx, cb0[2].zwzz, v0.xyxx; mad o0, r0.xxyy, cb0[4], cb0[0]; ret"},
    {"pixel: immediate constants read at a run-time index",
     "ps_5_0; dcl_input_ps.mode(2) v0.xy; dcl_output o0; dcl_temps 1; icb 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12;"
     "ftou r0.xy, v0.xyxx; and r0.xy, r0.xyxx, l(1, 1, 0, 0); iadd r0.x, r0.x, r0.y; mov o0, icb[r0.x + 0]; ret"},
    // Beside the immediate constants, a buffer read pushed and one read at a run-time index.
    {"pixel: immediate constants beside constant buffers",
     "ps_5_0; dcl_constant_buffer cb1[4]; dcl_constant_buffer cb2[4]; dcl_input_ps.mode(2) v0.xy; dcl_output o0;"
     "dcl_temps 2; icb 1, 2, 3, 4, 5, 6, 7, 8; ftou r0.x, v0.x; and r0.x, r0.x, l(1); add r1, icb[r0.x + 0], cb1[3];"
     "mad o0, r1, cb2[r0.x + 1], icb[1]; ret"},
    {"pixel: the position of a sample of a multisampled texture beside another texture",
     "ps_5_0; dcl_sampler s0; dcl_resource.mode(3) t5, 0x5555; dcl_resource.mode(6) t6, 0x5555; dcl_input_ps.mode(2) v0.xy;"
     "dcl_output o0; dcl_temps 2; sample_pos r0.xy, t6.xyxx, l(1); sample r1, v0.xyxx, t5, s0; add o0, r1, r0.xyxx; ret"},
    {"geometry: a buffer of words read per vertex",
     "gs_5_0; dcl_resource_raw t3; dcl_constant_buffer cb0[2]; dcl_input v[1][0]; dcl_input_primitive.mode(1);"
     "dcl_stream m0; dcl_output_topology.mode(1); dcl_output o0; dcl_max_output_vertex_count 1; dcl_temps 1;"
     "ld_raw r0, l(8), t3; add o0, r0, cb0[1]; add o0, o0, v[0][0]; emit_stream m0; ret"},
    {"hull: control points and tessellation factors from constants",
     "hs_5_0; hs_decls; dcl_constant_buffer cb1[2]; dcl_input_control_point_count.mode(3);"
     "dcl_output_control_point_count.mode(3); dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1);"
     "dcl_tess_output_primitive.mode(3); hs_control_point_phase; dcl_input v[3][0]; dcl_output o0;"
     "mov o0, v[0][0]; ret; hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18;"
     "dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20; max o0.x, |cb1[0].x|, l(1.0); max o1.x, |cb1[0].y|, l(1.0);"
     "max o2.x, |cb1[0].z|, l(1.0); max o3.x, |cb1[0].w|, l(1.0); ret",
     {},
     &g_cHullSignatures},
    // The immediate constants are declared before the phases and read in them, where each phase has program data of its own.
    {"hull: tessellation factors from immediate constants, read in the fork phases",
     "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3);"
     "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3);"
     "icb 2.0, 0, 0, 0, 3.0, 0, 0, 0, 5.0, 0, 0, 0, 7.0, 0, 0, 0; hs_fork_phase; dcl_fork_instance_count 3;"
     "dcl_input fork_instance_id; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19;"
     "dcl_index_range o0.x, 3; dcl_temps 1; mov r0.x, fork_instance_id.x; mov o[r0.x + 0].x, icb[r0.x + 0].x; ret;"
     "hs_fork_phase; dcl_output_siv o3.x, 20; mov o3.x, icb[3].x; ret",
     {},
     &g_cHullSignatures},
    {"domain: a point of the patch, scaled by a constant",
     "ds_5_0; dcl_input_control_point_count.mode(3); dcl_tess_domain.mode(2); dcl_constant_buffer cb5[4];"
     "dcl_resource.mode(1) t7, 0x5555; dcl_input domain_point.xyz; dcl_input vicp[3][0]; dcl_output o0; dcl_temps 1;"
     "mul r0, vicp[0][0], domain_point.xxxx; mad r0, vicp[1][0], domain_point.yyyy, r0; mad r0, vicp[2][0], domain_point.zzzz, "
     "r0;"
     "ld o0, l(2, 0, 0, 0), t7; mad o0, r0, cb5[3], o0; ret"},
    {"compute: views of words, of structures and of texels",
     "cs_5_0; dcl_uav_raw u0; dcl_uav_structured u2, 8; dcl_uav_typed.mode(1) u5, 0x4444; dcl_constant_buffer cb3[1];"
     "dcl_input thread_id_in_group_flat; dcl_temps 2; dcl_thread_group 8, 1, 1;"
     "ishl r0.x, thread_id_in_group_flat.x, l(2); ld_raw r1.x, r0.x, u0; iadd r1.x, r1.x, cb3[0].x;"
     "store_raw u0.x, r0.x, r1.x; store_structured u2.xy, thread_id_in_group_flat.x, l(0), r1.xxxx;"
     "imm_atomic_iadd r1.y, u0, l(0), l(1); store_uav_typed u5, thread_id_in_group_flat.xxxx, r1.xyxx; ret"},
};

struct SCheckedWidth
{
    uint32_t width;
    bool continuesFromSimd8;
    const char* name;
};

/// Pixel programs are also built at sixteen lanes from their 8-lane compile, as for a client that asks for every width.
constexpr std::pair<OPTIMIZER_LEVEL, SCheckedWidth> g_cCheckedCompiles[] = {
    {OPTIMIZER_LEVEL::LEVEL_1, {8, false, "8 lanes"}},
    {OPTIMIZER_LEVEL::LEVEL_0, {8, false, "8 lanes"}},
    {OPTIMIZER_LEVEL::LEVEL_1, {16, true, "16 lanes continued"}},
};

TEST(D3D10RangeRewrite, RewrittenProgramsComputeWhatTheEarlierOnesCompute)
{
    for (const SRewrittenProgram& program : g_cRewrittenPrograms)
    {
        SD3D10Shader earlier = AssembleD3D10(program.text);
        if (program.signatures)
        {
            earlier.inputs = program.signatures->inputs;
            earlier.outputs = program.signatures->outputs;
            earlier.patchConstants = program.signatures->patchConstants;
        }
        for (const RANGE_FORM form : g_cRangeForms)
        {
            SRangeRewrite rewrite = RewriteWithRanges(earlier, form);
            ASSERT_EQ(rewrite.refusal, "") << program.item;
            for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            {
                for (const auto& [level, width] : g_cCheckedCompiles)
                {
                    if (width.continuesFromSimd8 && earlier.GetStage() != SHADER_TYPE::PIXEL)
                        continue;
                    SCOPED_TRACE(std::string(program.item) + ", " + FormName(form) + ", " + GetGenerationName(family) +
                                 ", level " + std::to_string(static_cast<uint32_t>(level)) + ", " + width.name);
                    SKernelCheck check;
                    check.family = family;
                    check.level = level;
                    check.width = width.width;
                    check.continuesFromSimd8 = width.continuesFromSimd8;
                    check.drawsIntegers = true;
                    check.shader = SCheckedShader::FromD3D10(earlier);
                    const SKernelReport earlierReport = CheckKernel(check, nullptr);
                    check.shader = SCheckedShader::FromD3D10(rewrite.shader);
                    check.rangedRegisters = rewrite.registers;
                    // A rewritten domain kernel reads control points past those its payload delivers: it still counts on
                    // zeros there.
                    if (earlier.GetStage() == SHADER_TYPE::DOMAIN_SHADER)
                        check.leftoverSeed = g_cZeroLeftovers;
                    CKernelModel model;
                    const bool runs = std::ranges::find(program.compiledOnlyOn, family) == program.compiledOnlyOn.end();
                    SKernelReport report = CheckKernel(check, runs ? &model : nullptr);
                    if (runs)
                        EXPECT_EQ(report.difference, "");
                    else
                        EXPECT_EQ(report.difference, "not run: there is no model of the machine");
                    ASSERT_FALSE(earlierReport.expected.empty());
                    NameByEarlierBindings(check.rangedRegisters, report.expected);
                    EXPECT_EQ(FindDifferenceFromEarlier(earlierReport.expected, report.expected), "");
                }
            }
        }
    }
}

} // namespace
} // namespace TARN::Test
