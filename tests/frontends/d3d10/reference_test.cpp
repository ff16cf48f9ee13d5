// The IL that the front end writes for hand-written token streams, held against the reference of the token stream on the
// inputs of the kernel check: each row must compute the same on both.
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d10_random_program.h"
#include "tests/support/frontends/d3d10_range_rewriter.h"
#include "tests/support/frontends/d3d10_reference.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace TARN::Test
{
namespace
{

struct SReferenceCase
{
    const char* name;
    std::string shader;
};

std::ostream& operator<<(std::ostream& stream, const SReferenceCase& test)
{
    return stream << test.name;
}

/// A thread group of eight invocations that reads its own words of raw buffer t0 and writes its results to view u0.
std::string Compute(const std::string& body)
{
    return "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id_in_group_flat; dcl_temps 4;"
           "dcl_thread_group 8, 1, 1; ishl r3.x, thread_id_in_group_flat.x, l(4); ld_raw r0, r3.x, t0;"
           "ld_raw r1, r3.x, t0.yzwx;" +
           body + "; store_raw u0.xyzw, r3.x, r2; ret";
}

std::string Vertex(const std::string& body)
{
    return "vs_4_0; dcl_global_flags.mode(1); dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; "
           "dcl_temps 4;" +
           body + "; ret";
}

std::string Pixel(const std::string& declarations, const std::string& body)
{
    return "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(1) v1.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw;"
           "dcl_temps 4;" +
           declarations + ";" + body + "; ret";
}

const SReferenceCase g_cCases[] = {
    {"imul with its low half into a source", Compute("mov r2, r0; imul null, r2.x, r2.x, r1.x; imul r2.y, r2.z, r0.y, r1.y")},
    {"udiv whose quotient goes to its dividend", Compute("mov r2, r0; udiv r2.x, r2.y, r2.x, r1.x; udiv r2.z, null, r0.z, l(0)")},
    {"uaddc and usubb", Compute("uaddc r2.xy, r2.zw, r0.xyxx, r1.xyxx")},
    {"ftou and ftoi of edge values", Compute("ftou r2.xy, l(-1.5, 5000000000.0, 0, 0); ftoi r2.zw, l(0, 0, -3000000000.0, 2.5)")},
    {"ushr ishl ishr by large counts",
     Compute("ushr r2.x, r0.x, l(33); ishl r2.y, r0.y, r1.y; ishr r2.z, r0.z, l(-1); ishr r2.w, l(-8), r1.w")},
    {"ubfe ibfe bfi", Compute("ubfe r2.x, r0.x, r1.x, l(0xF0F0F0F0); ibfe r2.y, l(4), r0.y, l(0xF0F0F0F0); bfi r2.z, r0.z, r1.z, "
                              "l(-1), l(0); countbits r2.w, r0.w")},
    {"firstbit", Compute("firstbit_hi r2.x, r0.x; firstbit_lo r2.y, r0.y; firstbit_shi r2.z, l(-5); firstbit_hi r2.w, l(0)")},
    {"imad umax umin imin imax",
     Compute("imad r2.x, r0.x, r1.x, l(-3); umax r2.y, r0.y, r1.y; imin r2.z, -r0.z, r1.z; umin r2.w, r0.w, l(5)")},
    {"loop with breakc and continuec",
     Compute("mov r2, l(0, 0, 0, 0); loop; uge r1.w, r2.x, r0.x; breakc.nz r1.w; iadd r2.x, r2.x, l(1); and r1.z, r2.x, l(1);"
             "continuec.nz r1.z; iadd r2.y, r2.y, l(1); endloop")},
    {"switch with fall-through and default",
     Compute("and r1.x, r0.x, l(3); mov r2, l(0, 0, 0, 0); switch r1.x; case l(0); case l(1); mov r2.x, l(10); break; case l(2);"
             "mov r2.y, l(20); default; mov r2.z, l(30); break; endswitch")},
    {"pixel arithmetic",
     Pixel("",
           "mad.sat o0, v0, v1, l(0.5, -1, 2, 0); dp3 o1.x, v0, -|v1|; rsq o1.y, |v0.x|; frc o1.z, v1.w; round_ni o1.w, -v0.y")},
    {"pixel discard", Pixel("", "lt r0.x, v0.x, l(0); discard.nz r0.x; mov o0, v0; mov o1, v1")},
    // Small integers are denormal floats, which float arithmetic flushes where the program lets it; conversions and
    // comparisons read them whole.
    {"itof and utof of small integers",
     Vertex("ftou r0, |v0|; iadd r0, r0, l(1, 2, 3, 4); itof o0.xy, r0.xyxx; utof o0.zw, r0.zzzw; mov o1, v1")},
    {"comparisons of small integers", Vertex("ftou r0, |v0|; iadd r0, r0, l(1, 2, 3, 4); ge o0.xy, l(0, 0, 0, 0), r0.xyxx; lt "
                                             "o0.zw, r0.zzzw, l(0, 0, 0, 0); mov o1, v1")},
    {"a float result that is NaN", Compute("mul r2, r0, l(0, 0, 0, 0); div r2, r2, l(0, 0, 0, 0)")},
    {"conservative depth",
     "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output output_depth_less_equal; mov output_depth_less_equal, l(1.0); ret"},
    {"a counter that the pixels of several quads take",
     "ps_5_0; dcl_uav_structured u1, 4; dcl_output o0.xyzw; dcl_temps 1; imm_atomic_alloc r0.x, u1; utof o0, r0.xxxx; ret"},
    {"point samples with offsets",
     Pixel("dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555",
           "sample.offset(1, -1, 0) o0, v0.xyxx, t0.yxzw, s0; sample_l o1, v0.yxxx, t0, s0, l(2.0)")},
    {"comparison samples and gathers", Pixel("dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555",
                                             "sample_c o0.x, v0.xyxx, t0.xxxx, s0, v1.x; gather4 o1, v0.xyxx, t0, s0.y;"
                                             "gather4_po_c o0.yzw, v0.yxxx, l(1, -2, 0, 0), t0.xxyz, s0.x, v1.y")},
    {"resource sizes", Pixel("dcl_resource.mode(3) t0, 0x5555", "resinfo.mode(2) o0, l(0), t0; resinfo o1, l(1), t0.wzyx")},
    // The atomics of a pixel thread land in the order of its lanes, those of a branch before those of the branch after it.
    {"atomics of pixels that part",
     Pixel("dcl_uav_raw u1", "imm_atomic_iadd r0.x, u1, l(0), l(1); and r1.x, r0.x, l(1); if.nz r1.x;"
                             "imm_atomic_iadd r0.y, u1, l(0), l(2); else; imm_atomic_iadd r0.y, u1, l(0), l(16); endif;"
                             "utof o0, r0.xyxx; mov o1, v1")},
    // The fourth vertex is past the declared count and dropped; the cut still ends the strip.
    {"vertices that a geometry shader emits",
     "gs_4_0; dcl_input v3[0].xyzw; dcl_input v3[1].xyzw; dcl_input primitive_id; dcl_input_primitive.mode(3);"
     "dcl_output_topology.mode(5); dcl_max_output_vertex_count 3; dcl_output o0.xyzw; dcl_output o1.x; dcl_temps 1;"
     "mov o0, v0[0]; mov o1.x, primitive_id; emit; add o0, v1[0], v2[1]; emit_then_cut; mul o0, v2[0], l(2, 2, 2, 2); emit;"
     "mov o1.x, l(7); emit; cut; ret"},
    {"a domain point of a patch",
     "ds_5_0; dcl_input_control_point_count 3; dcl_tess_domain.mode(2); dcl_input domain_point.xyz; dcl_input vicp3[0].xyzw;"
     "dcl_input vpc0.x; dcl_output o0.xyzw; dcl_temps 1; mul r0, domain_point.xxxx, vicp0[0]; mad r0, domain_point.yyyy, "
     "vicp1[0], r0;"
     "mad r0, domain_point.zzzz, vicp2[0], r0; mul o0, r0, vpc0.xxxx; ret"},
    {"derivatives fine and coarse",
     Pixel("", "mul r0, v0, v0; deriv_rtx o0.xy, r0.xyxx; deriv_rty o0.zw, r0.zzzw; deriv_rtx_coarse o1.xy, r0.xyxx;"
               "deriv_rty_fine o1.zw, r0.xxxy")},
    // A discarded pixel still gives its quad's derivatives their values, and writes no memory.
    {"derivatives after a discard",
     Pixel("dcl_uav_raw u1", "lt r0.x, v0.x, v0.y; discard.nz r0.x; mul r1, v0, v0; deriv_rtx o0, r1; deriv_rty o1, r1;"
                             "store_raw u1.x, l(0), l(5)")},
    // The fork phase reads the control points that the first phase wrote, the join phase the patch constants of the fork.
    {"the phases of a hull shader",
     "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3);"
     "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3);"
     "hs_control_point_phase; dcl_input vicp[3][0].xyzw; dcl_input output_control_point_id; dcl_output o0.xyzw; dcl_temps 1;"
     "utof r0.x, output_control_point_id; mul o0, vicp[output_control_point_id][0], r0.xxxx; ret;"
     "hs_fork_phase; dcl_input vocp[3][0].xyzw; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19;"
     "max o0.x, |vocp[0][0].x|, l(1.0); max o1.x, |vocp[1][0].y|, l(1.0); max o2.x, |vocp[2][0].z|, l(1.0); ret;"
     "hs_join_phase; dcl_join_instance_count 1; dcl_input join_instance_id; dcl_input vpc0.x; dcl_input vpc1.x;"
     "dcl_output_siv o3.x, 20; add o3.x, vpc0.x, vpc1.x; ret"},
    // Saturation gives +0 for -0 and NaN; of zeros that compare equal the minimum takes the second, the maximum the first.
    {"saturated and extreme zeros",
     Pixel("", "mov.sat o0, l(-0.0, -1.0, 2.0, 0.5); min o1.xy, l(-0.0, 0.0, 0, 0), l(0.0, -0.0, 0, 0);"
               "max o1.zw, l(0, 0, -0.0, 0.0), l(0, 0, 0.0, -0.0)")},
    // Rewritten with ranges, the two buffers' ranges overlap in registers of different spaces.
    {"structured buffers of two strides",
     "vs_5_0; dcl_resource_structured t0, 16; dcl_resource_structured t1, 4; dcl_input v0.x; dcl_output o0.xyzw;"
     "dcl_output o1.xyzw; ld_structured o0, l(1), l(0), t0; ld_structured o1.x, l(3), l(0), t1; mov o1.yzw, l(0, 0, 0, 0); ret"},
    // Conversions to floats clamp where they saturate.
    {"itof and utof that saturate", Vertex("mul r1, v0, l(8.0, -8.0, 8.0, 3.0); ftoi r0, r1; utof.sat o0, r0; itof.sat o1, r0")},
    // A minimum or maximum compares denormals as zeros without sign, and gives the operand it takes as it was.
    {"minimum and maximum of denormals", Vertex("mov r0, l(0x1d, 0x80000003, 1, 0x10); min o0, r0, l(1.0, 0, 0x80000000, 0);"
                                                "max o1, r0, l(-1.0, 0x80000000, 0, 0)")},
    // Of two NaNs the minimum and the maximum take the second as it stands, payload and sign; an integer add shows its bits.
    {"minimum and maximum of NaNs", Vertex("mov r0, l(0xfffffffe, 0x7fa00001, 0xffc00000, 0x7f800001); min r1, r0, r0.yxwz;"
                                           "max r2, -r0, |r0.wzyx|; iadd o0, r1, l(1, 1, 1, 1); iadd o1, r2, l(1, 1, 1, 1)")},
    // Of double zeros -0 is the lesser; a NaN gives way to a number, signalling or not.
    {"minimum and maximum of double zeros and a NaN",
     Vertex("mov r1, l(0, 0x80000000, 0, 0); dmin r2.xy, r1.xyxy, r1.zwzw; dmin r2.zw, r1.zwzw, r1.xyxy;"
            "dmax r3.xy, r1.xyxy, r1.zwzw; dmax r3.zw, r1.zwzw, r1.xyxy; iadd o0, r2, l(1, 1, 1, 1);"
            "mov r0, l(0xffffffff, 0x7ff7ffff, 0, 0x40000000); dmin r1.xy, r0.xyxy, r0.zwzw; dmax r1.zw, r0.zwzw, r0.xyxy;"
            "iadd o1, r1, r3")},
    // A product in the denormal range inside a dot product is the instruction's own and is not flushed.
    {"dot products through the denormal range",
     Vertex("mov r0, l(0x04000000, 0x01200000, 0, 0); dp2 o0, r0, l(1.0, 0.25, 0, 0); dp4 o1, r0.yxzw, l(0.25, 1.0, 1.0, 1.0)")},
    // A half NaN widens with its sign and payload.
    {"half NaNs widened", Vertex("mov r0, l(0xfe01, 0x7c01, 0xffff, 0x3c00); f16tof32 o0, r0; f16tof32 o1, r0.wzyx")},
    // A negation on an operand of an unsigned opcode negates the integer.
    {"negated sources of unsigned opcodes",
     Compute("udiv r2.xy, r2.zw, -r0.wyxz, r1.yzyy; bfi r1.w, l(8), l(4), -r0.x, -r1.y; ushr r1.z, -r0.y, l(3);"
             "xor r2.z, r1.w, -r1.z; ult r1.x, -r0.z, r1.x; movc r2.w, -r1.x, -r0.w, r2.w")},
    // Modified unsigned sources of one instruction past the four channels of the scratch register, with destinations that
    // are their sources.
    {"negated sources of unsigned opcodes past four channels",
     Compute("bfi r0, -r0, -r1, -r0.zwxy, -|r1.wxyz|; umad r1, -r1, -r1.yzwx, -r0.zwxy; and r2, |r0|, -r1;"
             "ineg r3.yz, r3.xxxx; imm_atomic_cmp_exch r2.x, u0, -r3.y, -r0.x, -r1.x; uge r2.yz, -r2.wwzz, -r0.yyzz")},
    // The absolute value of an integer is its magnitude, of the most negative integer that integer.
    {"absolute values of integers",
     Compute("mov r0.w, l(0x80000000); imax r2.xy, |r0.xwxx|, -|r1.xyxx|; umin r2.z, -|r0.y|, |r1.z|; countbits r2.w, |r0.w|")},
    // Where denormals flush, the product of a multiply-add that rounds apart from its sum flushes as a result of its own.
    {"mad whose product lies below the normal range",
     Compute("mov r1, l(-0.5, 0x00800000, 0x00800002, 2); mad r2.xy, r1.xx, r1.yy, r1.zw; mad r2.zw, -r1.xx, r1.yy, r1.zw")},
    // The reciprocal sizes of a level past the last are those of its zero sizes, infinite.
    {"resinfo of reciprocals past the last level",
     Pixel("dcl_resource.mode(8) t0, 0x5555", "resinfo.mode(1) o0, l(7), t0; resinfo.mode(1) o1, l(0), t0.zyxw")},
    // A NaN that double arithmetic or a conversion to double gives is the GPU's, whatever the payload of the operand.
    {"NaNs of doubles", Compute("dcl_global_flags.mode(2); mov r1, l(0x7fc12345, 1.5, 0, 0); ftod r2, r1.xyxx;"
                                "dadd r2.zw, r2.zwzw, r2.xyxy")},
    // So is a NaN that a conversion from doubles gives, which an unsigned minimum tells apart by its bits; and a single too
    // small for a normal is flushed to a zero of its sign unless the shader keeps denormals.
    {"NaNs of doubles converted to singles",
     Compute("dcl_global_flags.mode(2); mov r1, l(0, 0xfffffffd, 0, 0x7ff00001); dtof r2.xy, r1;"
             "umin r2.xy, r2.xyxx, l(0xc0000000, 0xc0000000, 0, 0); mov r2.zw, l(0, 0, 0, 0)")},
    {"doubles converted to denormal singles",
     Compute("mov r1, l(0, 0x36a00000, 0, 0xb6a00000); dtof r2.xy, r1; ushr r2.xy, r2.xyxx, l(0); mov r2.zw, l(0, 0, 0, 0)")},
    // A conversion to doubles that writes only z and w reads the second channel of its source, as one that writes both pairs.
    {"conversions to doubles of the second pair",
     Compute("dcl_global_flags.mode(2); mov r1, l(1.5, -2.5, 3, 7); ftod r2.zw, r1.zxyy; utod r2.xy, r1.wzxx;"
             "itod r1.zw, r1.wyxx; mov r2.xy, r1.zwzw")},
    {"an input declared without an interpolation mode",
     "ps_5_0; dcl_input_ps.mode(0) v0.xyzw; dcl_input_ps.mode(2) v1.xy; dcl_output o0.xyzw; dcl_output o1.xyzw; mov o0, v0;"
     "mov o1, v1.xyxy; ret"},
    {"sample counts and positions, and inputs evaluated elsewhere",
     Pixel("dcl_resource.mode(4) t8, 0x5555", "sample_info o0.xy, rasterizer.xyxx; sample_info.mode(1) r0, t8.yxzw;"
                                              "utof o0.zw, r0.yyyx; sample_pos o1.xy, t8.yxxx, l(0); eval_centroid o1.z, v0.y;"
                                              "eval_snapped r1, v0.yxzw, l(-3, 9, 0, 0); eval_sample_index r2, v1, l(5);"
                                              "add o1.w, r1.x, r2.y")},
    // The level of detail comes from the differences of the coordinates across the quad, of a one- and a two-dimensional
    // texture; its logarithm may round apart by a unit in the last place.
    {"levels of detail", Pixel("dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555; dcl_resource.mode(2) t1, 0x5555",
                               "mul r0, v0, l(0.3, 0.7, 1.3, 2.9); lod o0, r0.xyxx, t0.xyxy, s0; lod o1, r0.zwxx, t0.yyxy, s0; "
                               "lod o1.w, r0.y, t1.y, s0")},
    {"call and retc",
     Compute("mov r2, r0; call label0; ret; label label0; and r1.x, r0.x, l(1); retc.nz r1.x; iadd r2.x, r2.x, l(100); ret")},
};

class CReferenceTest : public testing::TestWithParam<SReferenceCase>
{
};

TEST_P(CReferenceTest, ComputesWhatTheStreamMeans)
{
    const SReferenceComparison comparison = CompareWithD3D10Reference(AssembleD3D10(GetParam().shader));
    EXPECT_EQ(comparison.difference, "");
    EXPECT_EQ(comparison.outcome, SReferenceComparison::OUTCOME::SAME);
}

// The same row as a model 5.1 program: every binding a range, named by the range and the register in it.
TEST_P(CReferenceTest, ComputesWhatItsRangedRewriteMeans)
{
    for (const RANGE_FORM form : {RANGE_FORM::SINGLE_REGISTER, RANGE_FORM::WIDE, RANGE_FORM::HIGH_BUFFER_IDS})
    {
        const SRangeRewrite rewrite = RewriteWithRanges(AssembleD3D10(GetParam().shader), form);
        ASSERT_EQ(rewrite.refusal, "");
        const SReferenceComparison comparison = CompareWithD3D10Reference(rewrite.shader, 1, false, rewrite.registers);
        EXPECT_EQ(comparison.difference, "") << static_cast<int>(form);
        EXPECT_EQ(comparison.outcome, SReferenceComparison::OUTCOME::SAME) << static_cast<int>(form);
    }
}

INSTANTIATE_TEST_SUITE_P(D3D10Reference, CReferenceTest, testing::ValuesIn(g_cCases));

/// A vertex shader that calls through an array of two interface instances, each of which may be bound to table 0 (bodies 0
/// and 2 for call sites 0 and 1) or table 1 (bodies 1 and 3).
std::string Linked(const std::string& main, const std::string& bodies)
{
    return "vs_5_0; dcl_constant_buffer cb0[4]; dcl_function_body 0; dcl_function_body 1; dcl_function_body 2;"
           "dcl_function_body 3; dcl_function_table 0, 2, 0, 2; dcl_function_table 1, 2, 1, 3;"
           "dcl_interface 0, 2, 0x20002, 0, 1; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 4;"
           "mov r0, v0; mov r1, l(0, 0, 0, 0);" +
           main + "; mov o0, r0; mov o1, r1; ret;" + bodies;
}

const std::string g_cBodies = "label fb0; add r0, r0, l(1, 2, 3, 4); ret; label fb1; mul r0, r0, l(-2, 3, 0.5, 1); ret;"
                              "label fb2; iadd r1.x, r1.x, l(10); ret; label fb3; iadd r1.y, r1.y, l(100); ret";

const SReferenceCase g_cLinkageCases[] = {
    {"interface calls at fixed instances", Linked("fcall 0, fp0[1]; fcall 1, fp0[0]; fcall 0, fp0[0]", g_cBodies)},
    {"an interface call at a computed instance",
     Linked("ftou r2.x, |v0.x|; and r2.x, r2.x, l(1); fcall 1, fp0[r2.x + 0]; fcall 0, fp0[r2.x + 0]", g_cBodies)},
    // A body calls through the interface again, at the other call site.
    {"an interface call inside a body",
     Linked("fcall 0, fp0[1]", "label fb0; fcall 1, fp0[0]; add r0, r0, l(1, 2, 3, 4); ret; label fb1; fcall 1, fp0[1]; ret;"
                               "label fb2; iadd r1.x, r1.x, l(10); ret; label fb3; iadd r1.y, r1.y, l(100); ret")},
    // Two tables share a body, and a second interface follows the array: the calls reach the bodies of its own tables.
    {"a body of two tables, and a second interface",
     "vs_5_0; dcl_constant_buffer cb0[4]; dcl_function_body 0; dcl_function_body 1; dcl_function_body 2;"
     "dcl_function_body 3; dcl_function_table 0, 2, 0, 2; dcl_function_table 1, 2, 0, 3; dcl_function_table 2, 1, 1;"
     "dcl_function_table 3, 1, 3; dcl_interface 0, 2, 0x20002, 0, 1; dcl_interface 2, 1, 0x10002, 2, 3; dcl_input v0.xyzw;"
     "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 4; mov r0, v0; mov r1, l(0, 0, 0, 0); ftou r2.x, |v0.y|;"
     "and r2.x, r2.x, l(1); fcall 1, fp0[r2.x + 0]; fcall 0, fp2[0]; fcall 0, fp0[1]; mov r3, this[2]; add r0, r0, r3;"
     "mov o0, r0; mov o1, r1; ret;" +
         g_cBodies},
    // The instance's record tells which buffer and row hold its data.
    {"the records that this pointers read",
     Linked("mov r1, this[1]; mov r3, this[r1.z + 0]; mov r2, cb[r1.x + 0][r1.y + 1]; add r0, r0, r2; fcall 0, fp0[0]",
            g_cBodies)},
};

class CLinkageReferenceTest : public testing::TestWithParam<SReferenceCase>
{
};

// Each seed binds its own tables to the instances.
TEST_P(CLinkageReferenceTest, ComputesWhatTheStreamMeans)
{
    for (uint32_t seed = 1; seed <= 8; ++seed)
    {
        const SReferenceComparison comparison = CompareWithD3D10Reference(AssembleD3D10(GetParam().shader), seed);
        EXPECT_EQ(comparison.difference, "") << seed;
        EXPECT_EQ(comparison.outcome, SReferenceComparison::OUTCOME::SAME) << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(D3D10Reference, CLinkageReferenceTest, testing::ValuesIn(g_cLinkageCases));

// The drawn inputs render to one sample, so the patterns of several are held against their positions here: v0 is the
// pixel's place on the screen, and the pixel at the origin is covered by samples 1 and 3 of 4.
TEST(D3D10Reference, EvaluatesAtTheSamplesOfTheStandardPattern)
{
    const SD3D10Shader shader =
        AssembleD3D10("ps_5_0; dcl_input_ps.mode(4) v0.xy; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw;"
                      "sample_pos o0, rasterizer.xyxx, l(1); eval_sample_index o1.xy, v0.xyxx, l(2);"
                      "eval_centroid o1.zw, v0.xxxy; eval_snapped o2, v0.xyxy, l(-8, 7, 0, 0); ret");
    SILEnvironment environment;
    environment.pixel.sampleCount = 4;
    environment.pixel.coverage = 0b1010;
    environment.pixel.planes[0] = {SILValue(), {1, 0, 0, 0}, {0, 1, 0, 0}};
    const std::vector<SILResult> results = EvaluateD3D10Reference(shader.tokens, {4, environment}, 0);
    ASSERT_EQ(results.at(0).error, "");
    EXPECT_EQ(results[0].outputs.at(0), SILValue::Floats(0.375f, -0.125f, 0.375f, 0.375f));
    EXPECT_EQ(results[0].outputs.at(1), SILValue::Floats(0.125f, 0.625f, 0.875f, 0.375f));
    EXPECT_EQ(results[0].outputs.at(2), SILValue::Floats(0, 0.9375f, 0, 0.9375f));
}

struct SSampledCase
{
    const char* name;
    std::string shader;
    uint32_t sampleCount;
};

std::ostream& operator<<(std::ostream& stream, const SSampledCase& test)
{
    return stream << test.name << " at " << test.sampleCount << " samples";
}

// Pixels of several samples, every one covered; each quad runs for the next sample, which the inputs declared to be
// interpolated at their sample follow.
const SSampledCase g_cSampledCases[] = {
    {"queries and evaluations",
     Pixel("dcl_resource.mode(4) t8, 0x5555",
           "sample_info o0.xy, rasterizer.xyxx; sample_pos o0.zw, rasterizer.zzxy, l(3);"
           "eval_sample_index r1, v0, l(0); eval_sample_index r2, v0.yxwz, l(3); eval_centroid r3, v0;"
           "add o1, r1, r2; add o1, o1, r3"),
     4},
    {"queries and evaluations",
     Pixel("", "sample_info.mode(1) o0.xy, rasterizer.xyxx; sample_pos o0.zw, rasterizer.zzxy, l(7);"
               "eval_sample_index r1, v0, l(5); eval_sample_index r2, v0.yxwz, l(6);"
               "eval_snapped r3, v0, l(7, -8, 0, 0); add o1, r1, r2; add o1, o1, r3"),
     8},
    {"positions and evaluations", Pixel("", "sample_pos o0, rasterizer.xyzw, l(1); eval_sample_index o1, v0, l(1)"), 2},
    {"positions and evaluations", Pixel("", "sample_pos o0, rasterizer.xyzw, l(13); eval_sample_index o1, v0, l(11)"), 16},
    {"inputs at their sample and their centroid",
     "ps_5_0; dcl_input_ps.mode(6) v0.xyzw; dcl_input_ps.mode(7) v1.xy; dcl_input_ps.mode(3) v2.xyzw; dcl_output o0.xyzw;"
     "dcl_output o1.xyzw; mov o0, v0; add o1, v1.xyxy, v2; ret",
     4},
    {"inputs at their sample and their centroid",
     "ps_5_0; dcl_input_ps.mode(6) v0.xyzw; dcl_input_ps.mode(7) v1.xy; dcl_input_ps.mode(3) v2.xyzw; dcl_output o0.xyzw;"
     "dcl_output o1.xyzw; mov o0, v0; add o1, v1.xyxy, v2; ret",
     8},
};

class CSampledReferenceTest : public testing::TestWithParam<SSampledCase>
{
};

TEST_P(CSampledReferenceTest, ComputesWhatTheStreamMeans)
{
    for (uint32_t seed = 1; seed <= 4; ++seed)
    {
        SKernelCheck form;
        form.seed = seed;
        form.sampleCount = GetParam().sampleCount;
        const SReferenceComparison comparison = CompareWithD3D10Reference(AssembleD3D10(GetParam().shader), form);
        EXPECT_EQ(comparison.difference, "") << seed;
        EXPECT_EQ(comparison.outcome, SReferenceComparison::OUTCOME::SAME) << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(D3D10Reference, CSampledReferenceTest, testing::ValuesIn(g_cSampledCases));

class CRandomReferenceTest : public testing::TestWithParam<uint32_t>
{
};

// Random programs of every stage, among them calls through interfaces, queries of samples and levels of detail, and inputs
// evaluated at other points.
TEST_P(CRandomReferenceTest, ComputesWhatTheStreamMeans)
{
    const std::string text = RandomD3D10Program(GetParam());
    const SReferenceComparison comparison = CompareWithD3D10Reference(AssembleD3D10(text), GetParam());
    EXPECT_EQ(comparison.difference, "") << text;
    EXPECT_EQ(comparison.outcome, SReferenceComparison::OUTCOME::SAME);
}

INSTANTIATE_TEST_SUITE_P(D3D10Reference, CRandomReferenceTest,
                         testing::Values(3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 12u, 13u, 14u, 19u, 42u, 515u, 2849u, 7296u, 9769u,
                                         9885u, 9889u, 9967u));

// The point in the domain has three coordinates and no fourth, whose value neither the machine nor the stream gives.
TEST(D3D10RandomPrograms, ReadOnlyTheCoordinatesOfTheDomainPoint)
{
    const std::string_view point = "domain_point.";
    for (uint32_t seed = 500600; seed < 500700; ++seed)
    {
        const std::string text = RandomD3D10Program(seed);
        for (size_t at = text.find(point); at != std::string::npos; at = text.find(point, at + 1))
            EXPECT_EQ(text.substr(at + point.size(), 4).find('w'), std::string::npos) << seed << ": " << text;
    }
}

// A load of the structured view reads words of the invocation's own element only: the words past it belong to the next
// invocation, which may store them before or after the load.
TEST(D3D10RandomPrograms, LoadOnlyTheirOwnElementOfTheStructuredView)
{
    const std::string_view view = "), u1.";
    for (uint32_t seed = 641300; seed < 641400; ++seed)
    {
        const std::string text = RandomD3D10Program(seed);
        for (size_t at = text.find(view); at != std::string::npos; at = text.find(view, at + 1))
        {
            const size_t offset = text.rfind("l(", at);
            ASSERT_NE(offset, std::string::npos) << seed << ": " << text;
            const uint32_t firstWord = static_cast<uint32_t>(std::stoul(text.substr(offset + 2))) / 4;
            for (const char letter : text.substr(at + view.size(), 4))
                EXPECT_LT(firstWord + std::string_view("xyzw").find(letter), 4u) << seed << ": " << text.substr(offset, 40);
        }
    }
}

// An interface call picks one body for the whole thread: an instance that the program computes comes from a constant,
// the same in every invocation.
TEST(D3D10RandomPrograms, ComputeTheInstanceOfAnInterfaceCallFromAConstant)
{
    const std::string_view call = ", fp0[r8.x + 0]";
    for (const uint32_t seed : {503714u, 503993u})
    {
        const std::string text = RandomD3D10Program(seed);
        for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1))
        {
            const size_t index = text.rfind("r8.x, ", at);
            ASSERT_NE(index, std::string::npos) << seed << ": " << text;
            EXPECT_EQ(text.substr(index + 6, 4), "cb0[") << seed << ": " << text;
        }
    }
}

} // namespace
} // namespace TARN::Test
