// Every opcode, and the rarer forms of operand, get through translation and preparation on every generation.
#include "frontends/d3d10/tokens/opcode.h"
#include "il/opcode_properties.h"
#include "tests/frontends/d3d10/translated_shader.h"
#include "tests/support/compiler/test_target.h"

#include <span>

namespace TARN::Test
{
namespace
{

// Checks which shaders the front end takes and which it refuses, without looking at the
// instructions that come out. The first test holds the opcode table against the operand counts of
// the IL. The others build small programs from a shared block of declarations and one body
// instruction, then run them through a driver made for each generation. A run gives a null pointer
// when the program passes and the name of a step when it doesn't, so one string comparison tells
// both whether and where it stopped. Giving each body its own program keeps a failing form from
// hiding the forms after it.
TEST(D3D10Acceptance, OperandCountsAgreeWithTheIL)
{
    // The lookup below is dereferenced unchecked, so the table must have an entry for each number
    // under the count, unsupported opcodes included.
    for (uint32_t number = 0; number < g_cD3D10OpcodeCount; ++number)
    {
        const SD3D10OpcodeInfo& info = *FindD3D10OpcodeInfo(static_cast<D3D10_OPCODE>(number));
        // These two kinds have no IL operand counts to compare with: an unsupported opcode has no
        // IL counterpart, and FCALL is left out by name.
        if (info.ilOpcode == IL_OPCODE::UNSUPPORTED || info.opcode == D3D10_OPCODE::FCALL)
            continue;
        SShaderOpcodeToken header;
        header.opcode = info.ilOpcode;
        // Must be set before the counts are taken, because they are read from the whole header and
        // not from the opcode alone. The forms that return a mapping status write one more
        // destination: ld_raw_s r0.xy, r1.x has two where ld_raw has one.
        header.returnsMappingStatus = ReturnsMappingStatus(info.opcode);
        // The table counts a label or a stream as a source and the IL does not. The flag adds as 0
        // or 1, so an opcode whose single operand is a label compares 0 + 1 with the table's 1.
        const bool hasPseudoSource = HasLabelOperand(info.ilOpcode) || IsStreamOpcode(info.ilOpcode);
        EXPECT_EQ(GetOpcodeDestinationCount(header), info.destinationCount) << number;
        EXPECT_EQ(GetOpcodeSourceCount(header) + hasPseudoSource, info.sourceCount) << number;
        EXPECT_LE(GetOpcodeLowestVersion(info.ilOpcode), SHADER_VERSION_TYPE::VERSION_3) << number;
    }
}

// Takes a list of instructions parted by line ends or semicolons and expects a null result for
// each on each family given. The separator after the declarations is added here, so callers leave
// it off the end. The checks are EXPECTs, so a refusal is reported with its generation and body
// and the remaining bodies still run.
void ExpectAccepted(const std::string& declarations, const char* bodies,
                    std::span<const RENDER_CORE_FAMILY> families = g_cTestGenerations)
{
    for (const RENDER_CORE_FAMILY family : families)
    {
        const CD3D10Driver driver(family);
        for (const std::string& body : SplitInstructions(bodies))
            EXPECT_STREQ(driver.Run(AssembleD3D10(declarations + ";" + body + "; ret")), nullptr)
                << GetGenerationName(family) << ": " << body;
    }
}

TEST(D3D10Acceptance, SamplingAndInterpolation)
{
    // One block serves all the bodies, so it declares more than a single body uses. The index
    // range joins v0 and v1, which is what lets eval_snapped pick its input with r0.x. Resource t1
    // has the multisampled shape that ld_ms and sample_pos read. The temporaries are read without
    // having been written, which is enough here because no result is looked at.
    ExpectAccepted("ps_5_0; dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555; dcl_resource.mode(4) t1, 0x5555;"
                   "dcl_input_ps.mode(2) v0; dcl_input_ps.mode(2) v1; dcl_index_range v0, 2; dcl_input cycle_counter.xy;"
                   "dcl_output o0; dcl_temps 2",
                   R"(sample_b.offset(1, 1, 0) o0, -v0, t0.wzyx, s0, -r0.x
                      sample_c.offset(1, 0, 0) o0.x, l(0.5, 0.5, 0, 0), t0.xxxx, s0, |r0.x|
                      sample_c_lz.offset(1, 0, 0) o0, v0, t0, s0, l(0.5)
                      sample_d o0, v0, t0, s0, -r0, l(0, 0, 0, 0)
                      sample_l o0:f16, v0:f16, t0, s0, l(0)
                      gather4.offset(1, 0, 0) o0, v0, t0, s0.y
                      gather4_c o0, v0, t0, s0.x, r0.x
                      gather4_po o0, v0, -r0, t0, s0.x
                      gather4_po_c o0, v0, l(1, 2, 0, 0), t0, s0.x, -r0.x
                      gather4_po_c_s o0, r1.x, v0, r0, t0, s0.x, r0.x
                      sample_cl_s o0, r1.x, v0, t0, s0, l(1.0)
                      sample_b_cl_s o0, null, v0, t0, s0, r0.x, r0.y
                      sample_d_cl_s o0, r1.x, v0, t0, s0, r0, r1, r0.y
                      sample_c_cl_s null, r1.x, v0, t0, s0, r0.x, r0.y
                      check_access_mapped o0.x, r1.x
                      lod o0.x, v0, t0.y, s0
                      ld_ms.offset(1, 0, 0) o0, r0, t1, l(2)
                      sample_pos o0.xy, t1.xyxx, r0.x
                      sample_pos o0.xy, rasterizer.xyxx, l(1)
                      sample_info o0.x, rasterizer.x
                      eval_snapped o0, v[r0.x + 0], l(1, 2, 0, 0)
                      eval_sample_index o0, v1, r0.x
                      eval_centroid o0.xy, v1.yx
                      mov o0.xy, cycle_counter.xyxx
                      ineg o0.x, -input_coverage_mask.x
                      discard.nz l(-1)
                      dmovc r0, r1.xyxy, -r0, |r1|
                      ddiv r0.xy, -r1.zwzw, l(0, 0x40000000, 0, 0)
                      drcp r0, r1
                      dfma.sat r0, r0, r1, -r1
                      msad o0, r0, r1, l(0, 0, 0, 0)
                      sincos null, o0, -v0
                      uaddc o0.x, null, r0.x, r1.x
                      swapc o0, null, r0, -v0, v1)");
}

TEST(D3D10Acceptance, Memory)
{
    // The sizes add up to the limits of a model 5.0 compute shader: g0 takes 16384 bytes and g1
    // takes 16 * 1024 = 16384, together the 32 KB of group-shared memory, and the group has the
    // full 1024 threads. Changing one size may push the program over the limit, and then each body
    // would fail for that reason.
    ExpectAccepted(
        "cs_5_0; dcl_resource_raw t0; dcl_resource_structured t1, 16; dcl_uav_typed.mode(3) u0, 0x4444; dcl_uav_raw u1;"
        "dcl_uav_structured u63, 8; dcl_tgsm_raw g0, 16384; dcl_tgsm_structured g1, 16, 1024; dcl_input thread_id.xy;"
        "dcl_input thread_id_in_group_flat; dcl_temps 2; dcl_thread_group 1024, 1, 1",
        R"(ld_uav_typed_s r0, r1.x, thread_id.xyyy, u0.yzwx
                      store_uav_typed u0, thread_id.xyyy, l(1, 2, 3, 4)
                      ld_raw_s r0.xy, r1.x, l(4), t0.xyxx
                      ld_raw r0.x, thread_id_in_group_flat, g0.xxxx
                      ld_structured r0, r0.x, l(0), t1
                      ld_structured_s r0.x, null, r0.x, l(4), u63.x
                      store_structured g1.xy, thread_id_in_group_flat, l(8), r0
                      store_raw g0.x, l(0), l(1)
                      bufinfo r0.x, u1
                      bufinfo r0.x, t1
                      resinfo.mode(2) r0, l(0), u0
                      resinfo r0, l(0), u0
                      atomic_cmp_store g0, l(0), r0.x, r0.y
                      atomic_imin u0, r0.xyxx, -r0.z
                      atomic_umax u63, l(1, 4, 0, 0), r0.z
                      imm_atomic_alloc r0.x, u63
                      imm_atomic_consume r0.x, u63
                      imm_atomic_iadd r0.x, g1, r0, r1.x
                      imm_atomic_cmp_exch null, u1, r0.x, l(0), l(1))");
}

/// Model 5.1 shaders with ranges of bindings. Only LoomB and LoomC have a Direct3D 12 table, and so a register layout that says
/// which registers of a range are bound.
constexpr char g_cRangeDeclarations[] =
    "ps_5_1; icb 1, 2, 3, 4; dcl_constant_buffer cb0[1][4], 8, 0; dcl_constant_buffer cb1[0][-1], 1, 2;"
    "dcl_sampler s0[0][-1], 1; dcl_resource.mode(3) t0[5][-1], 0x5555, 0; dcl_resource_structured t1[0][7], 4, 1;"
    "dcl_uav_typed.mode(0x43) u0[1][-1], 0x4444, 0; dcl_uav_structured u1[200][203], 4, 3;"
    "dcl_input_ps.mode(1) v0; dcl_output o0; dcl_temps 1";
// The bodies with run-time range indices are expected to pass on this list and to stop at
// preparation on the next one, so a generation that gains a register layout has to move from one
// list to the other.
constexpr RENDER_CORE_FAMILY g_cWithRegisterLayout[] = {RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C};
constexpr RENDER_CORE_FAMILY g_cWithoutRegisterLayout[] = {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_D};
// An index into a range is a register number and not an offset from the range's start, so each
// body adds the lower bound: t0 covers registers from 5 up, and t0[v0.x + 5] with v0.x = 0 is its
// first register. The same holds for u1[v0.x + 200] in the range 200 to 203.
constexpr char g_cDynamicRangeIndices[] = R"(sample.offset(1, 0, 0) o0, v0, t0[v0.x + 5]:nonuniform, s0[v0.y + 0]:nonuniform
                      add o0, cb0[v0.x + 1][v0.y + 2]:nonuniform, cb1[v0.z + 0][0]
                      ld_structured o0.x, r0.x, l(0), t1[v0.x + 0].xxxx:nonuniform
                      resinfo o0, l(0), t0[v0.x + 5]:nonuniform
                      ld_uav_typed o0, r0, u0[v0.x + 1]:nonuniform
                      store_uav_typed u0[v0.x + 1]:nonuniform, r0, v0
                      imm_atomic_alloc o0.x, u1[v0.x + 200]:nonuniform)";
/// Constant indices, and a resource index that the pixel shader applies itself since all lanes agree on it.
constexpr char g_cIndicesWithoutSearch[] = R"(gather4.offset(1, 0, 0) o0, v0, t0[1000], s0[40].x
                      gather4_po.dim(3) o0, v0, r0, t0[v0.x + 5], s0[0].x
                      add o0, cb1[70000][0], icb[v0.x + 0]
                      imm_atomic_iadd o0.x, u1[201], r0, l(1))";

TEST(D3D10Acceptance, RangesOfBindings)
{
    ExpectAccepted(g_cRangeDeclarations, g_cDynamicRangeIndices, g_cWithRegisterLayout);
    // With no list given this runs on all the test generations, including those without a register
    // layout.
    ExpectAccepted(g_cRangeDeclarations, g_cIndicesWithoutSearch);
}

// Without a register layout the index into a range would be dropped, and the access would go to the range's first register.
TEST(D3D10Acceptance, DynamicRangeIndicesNeedARegisterLayout)
{
    for (const RENDER_CORE_FAMILY family : g_cWithoutRegisterLayout)
    {
        const CD3D10Driver driver(family);
        for (const std::string& body : SplitInstructions(g_cDynamicRangeIndices))
        {
            // The name of the step matters: it shows that translation took the program and that
            // preparation refused it. A body refused earlier, for instance for a mistake in its
            // text, would fail this check.
            EXPECT_STREQ(driver.Run(AssembleD3D10(std::string(g_cRangeDeclarations) + ";" + body + "; ret")), "preparation")
                << GetGenerationName(family) << ": " << body;
        }
        // A store through a run-time index, taken through the two steps by hand to see the error
        // code itself. The index starts inside the range: r0.z = 0 names register 2 of registers 0
        // to 3.
        const SD3D10Shader store =
            AssembleD3D10("cs_5_1; dcl_uav_structured u0[0][3], 4, 0; dcl_temps 1;"
                          "dcl_thread_group 8, 1, 1; store_structured u0[r0.z + 2], l(0), l(0), l(1); ret");
        CD3D10ShaderObject object;
        // Preparation works on the shader held by the object, so the test stops here if
        // translation gave none.
        ASSERT_TRUE(driver.Translate(store, object).Succeeded()) << GetGenerationName(family);
        EXPECT_EQ(PrepareD3D10Shader(object.GetShader<CShader>()).word, ErrorCode::Failed().word) << GetGenerationName(family);
    }
}

TEST(D3D10Acceptance, Interfaces)
{
    // The three bodies leave the interface unused, pick it by a constant index and pick it by a
    // run-time index.
    ExpectAccepted("ps_5_0; dcl_function_table 0, 0; dcl_interface 0, 0, 0xFD0001, 0; dcl_output o0; dcl_temps 1",
                   "mov o0, l(0); mov o0, this[252]; mov o0, this[r0.x + 1]");
}

TEST(D3D10Acceptance, PatchRegisters)
{
    // Ends with a semicolon, unlike the blocks passed on to ExpectAccepted, because the
    // declarations of a phase are appended to it.
    const std::string hull = "hs_5_0; dcl_input_control_point_count.mode(32); dcl_output_control_point_count.mode(32);"
                             "dcl_tess_domain.mode(3);";
    // The index range covers registers 0 and 1 of each control point, so the inner index may come
    // from r0.x. The outer index is a system value in both bodies.
    ExpectAccepted(hull + "hs_control_point_phase; dcl_input output_control_point_id; dcl_input primitive_id; dcl_input v[32][0];"
                          "dcl_input v[32][1]; dcl_index_range v[32][0], 2; dcl_output o0; dcl_temps 1",
                   "mov o0, v[output_control_point_id][r0.x + 0]; mov o0, v[primitive_id][1]");
    // Outputs are indexed too: the range joins o2.x and o3.x, and the phase runs as two instances,
    // so o[join_instance_id + 2].x writes o2 in instance 0 and o3 in instance 1. The patch
    // constants are read the same way, from vpc0 and vpc1.
    ExpectAccepted(hull + "hs_join_phase; dcl_join_instance_count 2; dcl_input join_instance_id; dcl_input vocp[32][0];"
                          "dcl_input vocp[32][1]; dcl_index_range vocp[32][0], 2; dcl_input vpc0.x; dcl_input vpc1.x;"
                          "dcl_index_range vpc0.x, 2; dcl_output o2.x; dcl_output o3.x; dcl_index_range o2.x, 2; dcl_temps 1",
                   R"(mov o[join_instance_id + 2].x, vpc[r0.x + 0].x
                      iadd o2.x, -join_instance_id.x, vocp[r0.x + 0][r0.y + 0].x)");
    // The patch constants start at register 4, so vpc[r0.x + 4] reaches vpc4 with r0.x = 0 and
    // vpc5 with 1.
    ExpectAccepted("ds_5_0; dcl_input_control_point_count.mode(3); dcl_input domain_point.xyz; dcl_input vicp[3][0];"
                   "dcl_input vicp[3][1]; dcl_index_range vicp[3][0], 2; dcl_input vpc4; dcl_input vpc5; dcl_index_range vpc4, 2;"
                   "dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555; dcl_output o0; dcl_temps 1",
                   R"(mad o0, -domain_point.xyzx, vicp[r0.x + 0][r0.y + 0], vpc[r0.x + 4]
                      sample_l.offset(1, 0, 0) o0, domain_point.xyxx, t0, s0, l(0))");
}

} // namespace
} // namespace TARN::Test
