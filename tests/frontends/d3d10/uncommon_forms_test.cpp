// Opcodes, operands, modifiers and declarations that compiled shaders seldom use, each taken through the whole compile on
// every generation at both swept levels, and run on the model of the machine against the IL evaluator where it can run them.
#include "tests/frontends/uncommon_forms.h"
#include "tests/support/frontends/d3d10_assembler.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

SCheckedShader FromText(const std::string& text)
{
    return SCheckedShader::FromD3D10(AssembleD3D10(text));
}

/// A pixel shader with two inputs; it declares the second output only where the body writes it. Both start at zero, since
/// the machine leaves a channel of a render target that the shader never writes undefined.
std::string Pixel(const std::string& declarations, const std::string& body)
{
    const bool writesSecondOutput = body.find(" o1") != std::string::npos;
    return "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw;" +
           std::string(writesSecondOutput ? "dcl_output o1.xyzw;" : "") + "dcl_temps 4;" + declarations +
           (declarations.empty() ? "" : ";") + "mov o0, l(0, 0, 0, 0);" + (writesSecondOutput ? "mov o1, l(0, 0, 0, 0);" : "") +
           body + "; ret";
}

constexpr const char* g_cPixelOnlyWords[] = {"discard",    "deriv",    "sample_cl_s", "sample_b_cl_s", "sample_c_cl_s",
                                             "rasterizer", "sample o", "gather4",     "sample_d_cl_s"};

/// The pixel shaders of a table as vertex shaders, whose first output is the position: on LoomA and LoomB those take the
/// vec4 path. Rows that are no plain pixel shader of the table's form stay out.
std::vector<SFormCase> AsVertexShaders(std::span<const SFormCase> cases)
{
    const std::string pixel = "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw;";
    const std::string vertex = "vs_5_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, 1;";
    std::vector<SFormCase> vertexCases;
    for (const SFormCase& test : cases)
    {
        // What only a pixel shader has: discards, derivatives, sampling at an implicit level, the rasterizer's samples; and
        // a clamped gradient sample, which the vec4 path refuses (below).
        const bool isPixelOnly =
            std::ranges::any_of(g_cPixelOnlyWords, [&](const char* word) { return test.shader.find(word) != std::string::npos; });
        if (!test.shader.starts_with(pixel) || isPixelOnly)
            continue;
        SFormCase& copy = vertexCases.emplace_back(test);
        copy.shader = vertex + test.shader.substr(pixel.size());
        // The model reads no multisampled load of the vec4 path.
        if (test.shader.find("ld_ms") != std::string::npos)
            copy.compiledOnlyOn.insert(copy.compiledOnlyOn.end(), {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B});
    }
    return vertexCases;
}

std::string Compute(const std::string& declarations, const std::string& body)
{
    return "cs_5_0; dcl_input thread_id_in_group_flat; dcl_input thread_id.xy; dcl_temps 4; dcl_thread_group 8, 1, 1;" +
           declarations + ";" + body + "; ret";
}

const SFormCase g_cIntegerCases[] = {
    {"global flags 2, 6 and 7",
     "ps_5_0; dcl_global_flags.mode(0xC4); dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; mov o0, v0;"
     "ret"},
    // The counter's value differs from run to run; only its difference with itself is compared.
    {"operand cycle_counter", Pixel("dcl_input cycle_counter.xy", "mov r0.xy, cycle_counter.xyxx; iadd r0.xy, r0.xyxx, -r0.xyxx;"
                                                                  "mov o0, v0; mov o0.xy, r0.xyxx")},
    {"ubfe", Pixel("", "ftou r0, v0; ubfe o0, l(4, 8, 3, 31), l(1, 2, 0, 3), r0"), DRAWS::INTEGERS},
    {"ibfe", Pixel("", "ftoi r0, -v0; ibfe o0, l(4, 8, 3, 0), l(1, 2, 0, 3), r0"), DRAWS::INTEGERS},
    {"firstbit_shi", Pixel("", "ftoi r0, v0; ineg r1, r0; firstbit_shi o0.xy, r0.xyxx; firstbit_shi o0.zw, r1.xxxy"),
     DRAWS::INTEGERS},
    {"umad", Pixel("", "ftou r0, v0; ftou r1, v1; umad o0, r0, r1, l(7, 0xFFFFFFFF, 3, 0)"), DRAWS::INTEGERS},
    {"umul",
     Pixel("", "ftou r0, v0; ftou r1, v1; umul r2, r3, r0, r1; umul null, o1, r0, l(0x80000001, 7, 9, 0xFFFFFFFF);"
               "mov o0, r2; iadd o0.x, r2.x, r3.y"),
     DRAWS::INTEGERS},
    {"uaddc", Pixel("", "ftou r0, v0; uaddc o0, o1, r0, l(0xFFFFFFFF, 1, 0x80000000, 0)"), DRAWS::INTEGERS},
    {"usubb", Pixel("", "ftou r0, v0; ftou r1, v1; usubb o0, o1, r0, r1"), DRAWS::INTEGERS},
    {"swapc", Pixel("", "ftoi r0, v0; swapc o0, o1, r0, v0, v1"), DRAWS::INTEGERS},
    {"msad", Pixel("", "ftou r0, v0; ftou r1, v1; msad o0, r0, r1, l(1, 2, 3, 4)"), DRAWS::INTEGERS},
    {"f32tof16", Pixel("", "f32tof16 o0, v0; f32tof16 o1, l(65536.0, -0.0, 0.000001, 3.5)")},
    {"f16tof32", Pixel("", "ftou r0, v0; f16tof32 o0, r0; f16tof32 o1, l(0x3C00, 0x7C00, 0x8001, 0x10000)"), DRAWS::INTEGERS},
    {"round_ne", Pixel("", "round_ne o0, v0; round_ne o1, l(0.5, 1.5, -2.5, 2.4999)")},
    {"nop", Pixel("", "nop; mov o0, v0; nop")},
    {"precise", Pixel("", "mad.precise o0, v0, v1, l(1, 2, 3, 4); add.precise o1, v0, -v1")},
    // Only compiled on LoomD: there the 16-bit add keeps its 16-bit result and the render-target write sends it as 16-bit
    // colour data, so -1 arrives as 0xffff where the IL gives 0xffffffff (LoomA to LoomC widen it before the write). The
    // model keeps 16-bit colours as they come and the check binds no render-target format, so what the target makes of
    // them is not known here, and which side is wrong stays open.
    {"minimum precision sint16",
     Pixel("", "ftoi r0:i16, v0; iadd o0:i16, r0:i16, l(3)"),
     DRAWS::INTEGERS,
     true,
     {RENDER_CORE_FAMILY::LOOM_D}},
    {"operand modifier negated abs on an integer", Pixel("", "ftoi r0, v0; imax o0, -|r0|, l(-2)"), DRAWS::INTEGERS},
    // A small integer read as a float is a denormal, which counts as +0: the minimum of it and -0 may give either, and the
    // integer instruction that reads it sees which.
    {"min of -0 and a denormal read as an integer",
     Pixel("", "ftoi r0, v0; min r1, l(-0.0, -0.0, -0.0, -0.0), r0; and o0, r1, l(7, 7, 7, 7)"), DRAWS::INTEGERS},
};

TEST(D3D10UncommonForms, IntegerAndConversionInstructions)
{
    ExpectComputesTheSame(g_cIntegerCases, FromText);
    ExpectComputesTheSame(AsVertexShaders(g_cIntegerCases), FromText);
}

const SFormCase g_cDoubleCases[] = {
    {"ftod, dtof", Pixel("", "ftod r0, v0.xy; dtof o0.xy, r0")},
    {"dmul, dmax, dmin", Pixel("", "ftod r0, v0.xy; ftod r1, v1.xy; dmul r2, r0, r1; dmax r3, r0, r1; dtof o0.xy, r2;"
                                   "dtof o0.zw, r3; dmin r3, r0, -r1; dtof o1.xy, r3")},
    {"ddiv",
     Pixel("", "ftod r0, v0.xy; ftod r1, v1.xy; ddiv r2, r0, r1; dtof o0.xy, r2"),
     DRAWS::FLOATS,
     true,
     {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D}},
    {"dfma", Pixel("", "ftod r0, v0.xy; ftod r1, v1.xy; dfma r2, r0, r1, -r0; dtof o0.xy, r2")},
    {"drcp",
     Pixel("", "ftod r0, v0.xy; drcp r2, r0; dtof o0.xy, r2"),
     DRAWS::FLOATS,
     true,
     {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D}},
    {"deq, dge, dlt, dne",
     Pixel("", "ftod r0, v0.xy; ftod r1, v1.xy; deq o0.xy, r0, r1; dge o0.zw, r0, r1; dlt o1.xy, r0, r1; dne o1.zw, r0, r0")},
    // A compare that writes three or four channels gives them the register's two values in turn.
    {"dlt, dge of three or four channels", Pixel("", "ftod r0, v0.xy; ftod r1, v1.xy; dlt o0, r0, r1; dge o1.xzw, r0, r1")},
    // A negative integer read as the high word of a double is a NaN; an integer instruction reads the bits that the
    // arithmetic gives for it.
    {"dadd, dmul of NaNs read as integers", Pixel("", "ftoi r0, v0; dadd r1, |r0.zwzw|, |r0|; dmul r2, |r0.zwzw|, |r0|; and o0, "
                                                      "r1, l(3, 3, 3, 3); and o1, r2, l(3, 3, 3, 3)")},
    {"dmov, dmovc", Pixel("", "ftod r0, v0.xy; ftod r1, v1.xy; dmov r2, -r0; lt r3.xy, v0.zw, v1.zw; dmovc r2, r3.xxyy, r2, r1;"
                              "dtof o0.xy, r2")},
    {"dtoi, dtou", Pixel("", "ftod r0, v0.xy; dtoi o0.xy, r0; dtou o0.zw, |r0|")},
    // A narrowing into three or four channels, like a compare, gives them the two values in turn.
    {"dtof, dtoi, dtou of three or four channels",
     Pixel("", "ftod r0, v0.xy; dtof o0.xyz, r0; dtoi r1, r0; dtou r1.yzw, |r0|; mov o1, r1")},
    {"itod, utod", Pixel("", "ftoi r0, v0; itod r1, r0.xy; utod r2, r0.zw; dtof o0.xy, r1; dtof o0.zw, r2"), DRAWS::INTEGERS},
    // A double immediate takes two words a value.
    {"operand immediate64", Pixel("", "ftod r0, v0.xy; dadd r1, r0, 0x5002, 0, 0x3FF00000, 0, 0xC0000000; dtof o0.xy, r1")},
};

TEST(D3D10UncommonForms, DoubleInstructions)
{
    ExpectComputesTheSame(g_cDoubleCases, FromText);
    ExpectComputesTheSame(AsVertexShaders(g_cDoubleCases), FromText);
}

const SFormCase g_cFlowCases[] = {
    {"call, label", Pixel("", "mov r0, v0; call label0; mov o0, r0; ret; label label0; mul r0, r0, v1")},
    {"callc zero and non-zero",
     Pixel("", "mov r0, v0; lt r1, v0, v1; callc r1.x, label0; callc.nz r1.y, label1;"
               "mov o0, r0; ret; label label0; mul r0, r0, v1; ret; label label1; add r0, r0, l(1.0)")},
    {"continue",
     Pixel("", "mov r0, l(0, 0, 0, 0); loop; ige r1.x, r0.x, l(5); breakc.nz r1.x; iadd r0.x, r0.x, l(1);"
               "ieq r1.y, r0.x, l(2); if.nz r1.y; continue; endif; iadd r0.y, r0.y, r0.x; endloop; mov o0, r0"),
     DRAWS::INTEGERS},
    {"retc zero", Pixel("", "mov o0, v0; lt r0.x, v0.x, v1.x; retc r0.x; mov o0, v1")},
    // Returns from inside a subroutine: conditional, from a conditional block and from a loop, and a callee that calls.
    {"retc in a subroutine",
     Pixel("", "call label0; mov o0, r0; ret; label label0; mov r0, v0; lt r1.x, v0.x, v1.x; retc.nz r1.x; mov r0, v1")},
    {"ret in an if of a subroutine",
     Pixel("", "call label0; mov o0, r0; ret; label label0; mov r0, v0; lt r1.x, v0.x, v1.x; if.nz r1.x; ret; endif;"
               "mov r0, v1")},
    {"ret in a loop of a subroutine",
     Pixel("", "call label0; mov o0, r0; ret; label label0; mov r0, v0; mov r2.x, l(0); loop; ige r1.x, r2.x, l(3);"
               "if.nz r1.x; ret; endif; add r0, r0, v1; iadd r2.x, r2.x, l(1); endloop"),
     DRAWS::INTEGERS},
    {"callc in a subroutine",
     Pixel("", "call label0; mov o0, r0; ret; label label0; mov r0, v0; lt r1.x, v0.x, v1.x; callc.nz r1.x, label1; ret;"
               "label label1; add r0, r0, v1")},
    {"discard zero", Pixel("", "lt r0.x, v0.x, v1.x; discard r0.x; mov o0, v0")},
    // A later discard whose test fails keeps dead the pixels that an earlier one dropped, also on the next turn of a loop.
    {"two discards", Pixel("", "lt r0.xy, v0.xyxx, l(0.5, 0.5, 0.0, 0.0); discard.nz r0.x; discard r0.y; mov o0, v0")},
    {"discards on two turns of a loop",
     Pixel("", "mov r1, l(0, 0, 0, 0); lt r0.xy, v0.xyxx, v1.xyxx; loop; ige r1.y, r1.x, l(2); breakc.nz r1.y;"
               "movc r1.z, r1.x, r0.y, r0.x; discard.nz r1.z; iadd r1.x, r1.x, l(1); endloop; mov o0, v0")},
    {"movc non-zero", Pixel("", "lt r0, v0, v1; movc.nz o0, r0, v0, v1")},
};

TEST(D3D10UncommonForms, FlowControl)
{
    ExpectComputesTheSame(g_cFlowCases, FromText);
    ExpectComputesTheSame(AsVertexShaders(g_cFlowCases), FromText);
}

const std::string g_cSampled = "dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555;"
                               "dcl_resource.mode(4) t1, 0x5555";

const SFormCase g_cSamplingCases[] = {
    {"deriv_rtx_fine, deriv_rty_fine", Pixel("", "deriv_rtx_fine o0, v0; deriv_rty_fine o1, v0.yxwz")},
    {"sample_info", Pixel(g_cSampled, "sample_info o0.x, t1; sample_info o1.x, rasterizer.x"), DRAWS::FLOATS, false},
    {"sample_info uint", Pixel(g_cSampled, "sample_info.mode(1) o0.x, t1; sample_info.mode(1) o1.x, rasterizer.x"), DRAWS::FLOATS,
     false},
    // Level 0 only: at a level that the texture does not have, the size is 0 and every generation gives its reciprocal,
    // +inf, where the IL evaluator gives 0. Nothing fixes what the reciprocal form answers there, so neither is taken.
    {"resinfo reciprocal", Pixel(g_cSampled, "resinfo.mode(1) o0, l(0), t0; resinfo.mode(1) o1, l(0), t1")},
    {"gather4_s",
     Pixel(g_cSampled, "gather4_s o0, r0.x, v0, t0, s0.y; mov o1, r0.x"),
     DRAWS::FLOATS,
     true,
     {RENDER_CORE_FAMILY::LOOM_D}},
    {"gather4_c_s", Pixel(g_cSampled, "gather4_c_s o0, null, v0, t0, s0.x, v1.x")},
    {"gather4_po_s",
     Pixel(g_cSampled, "ftoi r1, v1; gather4_po_s o0, r0.x, v0, r1, t0, s0.z; mov o1, r0.x"),
     DRAWS::FLOATS,
     true,
     {RENDER_CORE_FAMILY::LOOM_D}},
    {"gather4_po_c", Pixel(g_cSampled, "ftoi r1, v1; gather4_po_c o0, v0, r1, t0, s0.x, v1.z")},
    {"gather4_po_c_s", Pixel(g_cSampled, "ftoi r1, v1; gather4_po_c_s o0, null, v0, r1, t0, s0.x, v1.z")},
    {"ld_s",
     Pixel(g_cSampled, "ftoi r1, v0; ld_s o0, r0.x, r1.xyzz, t0; mov o1, r0.x"),
     DRAWS::FLOATS,
     true,
     {RENDER_CORE_FAMILY::LOOM_D}},
    {"ld_ms_s", Pixel(g_cSampled, "ftoi r1, v0; ld_ms_s o0, null, r1.xyzz, t1, l(0)")},
    {"sample_l_s",
     Pixel(g_cSampled, "sample_l_s o0, r0.x, v0, t0, s0, v1.x; mov o1, v0"),
     DRAWS::FLOATS,
     true,
     {RENDER_CORE_FAMILY::LOOM_D}},
    {"sample_c_lz_s", Pixel(g_cSampled, "sample_c_lz_s o0.x, null, v0, t0.x, s0, v1.x")},
    {"sample_cl_s", Pixel(g_cSampled, "sample_cl_s o0, null, v0, t0, s0, l(1.5)")},
    {"sample_b_cl_s", Pixel(g_cSampled, "sample_b_cl_s o0, null, v0, t0, s0, v1.x, l(2.0)")},
    {"sample_d_cl_s", Pixel(g_cSampled, "sample_d_cl_s o0, null, v0, t0, s0, v1, -v1, l(0.5)")},
    {"sample_c_cl_s", Pixel(g_cSampled, "sample_c_cl_s o0.x, null, v0, t0.x, s0, v1.x, l(1.0)")},
    {"interpolation mode 7", "ps_5_0; dcl_input_ps.mode(7) v0.xyzw; dcl_output o0.xyzw; mov o0, v0; ret"},
    {"interpolation mode 0", "ps_5_0; dcl_input_ps v0.xyzw; dcl_output o0.xyzw; mov o0, v0; ret"},
    {"return types unorm and snorm",
     "ps_5_0; dcl_sampler s0; dcl_resource.mode(3) t0, 0x1111; dcl_resource.mode(3) t1, 0x2222;"
     "dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; sample o0, v0, t0, s0;"
     "sample o1, v0, t1, s0; ret"},
    {"return types mixed, double and continued",
     "ps_5_0; dcl_resource.mode(1) t0, 0x6666; dcl_resource.mode(1) t1, 0x8877;"
     "dcl_input_ps.mode(1) v0.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 1;"
     "ftou r0, v0; ld o0, r0, t0; ld o1, r0, t1; ret",
     DRAWS::INTEGERS},
    {"resource dimension texture_2d_ms_array",
     "ps_5_0; dcl_resource.mode(9) t0, 0x5555; dcl_input_ps.mode(1) v0.xyzw; dcl_output o0.xyzw;"
     "dcl_temps 1; ftou r0, v0; ld_ms o0, r0, t0, l(0); ret",
     DRAWS::INTEGERS},
};

TEST(D3D10UncommonForms, SamplingAndPixelInputs)
{
    ExpectComputesTheSame(g_cSamplingCases, FromText);
    ExpectComputesTheSame(AsVertexShaders(g_cSamplingCases), FromText);
}

const std::string g_cViews = "dcl_uav_raw u0; dcl_uav_structured u1, 4; dcl_uav_typed.mode(3) u2, 0x3333; dcl_tgsm_raw g0, 64;"
                             "dcl_resource_raw t0; dcl_resource_structured t1, 8; dcl_uav_typed.mode(1) u3, 0x4444";

const SFormCase g_cMemoryCases[] = {
    {"atomic_and, atomic_xor", Compute(g_cViews, "ishl r0.x, thread_id_in_group_flat, l(2); atomic_and u0, r0.x, l(0xF0F0F0F0);"
                                                 "atomic_xor u0, r0.x, thread_id_in_group_flat")},
    {"atomic_imax, atomic_umax, atomic_umin",
     Compute(g_cViews, "mov r0.xy, l(0, 0, 0, 0); mov r0.x, thread_id_in_group_flat; atomic_imax u1, r0.xyxx, l(-3);"
                       "atomic_umax u1, l(1, 0, 0, 0), thread_id.x; atomic_umin u1, l(2, 0, 0, 0), thread_id_in_group_flat")},
    {"imm_atomic_cmp_exch, imm_atomic_exch",
     Compute(g_cViews, "ishl r0.x, thread_id_in_group_flat, l(2); imm_atomic_cmp_exch r1.x, u0, r0.x, l(0), l(7);"
                       "imm_atomic_exch r1.y, u0, r0.x, r1.x; store_structured u1.x, thread_id_in_group_flat, l(0), r1.y")},
    {"imm_atomic_imax, imm_atomic_imin, imm_atomic_or",
     Compute(g_cViews, "mov r0.xy, l(0, 0, 0, 0); mov r0.x, thread_id_in_group_flat; imm_atomic_imax r1.x, u1, r0.xyxx, l(-1);"
                       "imm_atomic_imin r1.y, u1, r0.xyxx, l(5); imm_atomic_or r1.z, u0, l(0), l(2);"
                       "iadd r1.x, r1.x, r1.y; store_structured u1.x, thread_id_in_group_flat, l(0), r1.x")},
    {"atomics on group-shared memory", Compute(g_cViews, "ishl r0.x, thread_id_in_group_flat, l(2); store_raw g0.x, r0.x, l(3);"
                                                         "sync.mode(3); atomic_xor g0, l(0), l(5); sync.mode(3);"
                                                         "ld_raw r1.x, r0.x, g0.xxxx; store_raw u0.x, r0.x, r1.x")},
    {"ld_raw_s, ld_structured_s",
     Compute(g_cViews, "ishl r0.x, thread_id_in_group_flat, l(2); ld_raw_s r1.x, r2.x, r0.x, t0.xxxx;"
                       "ld_structured_s r1.y, null, thread_id_in_group_flat, l(4), t1.xxxx;"
                       "iadd r1.x, r1.x, r1.y; store_raw u0.x, r0.x, r1.x")},
    {"ld_uav_typed_s", Compute(g_cViews, "ld_uav_typed_s r1, null, thread_id.xyyy, u2;"
                                         "store_structured u1.x, thread_id_in_group_flat, l(0), r1.x")},
    {"bufinfo of a raw view", Compute(g_cViews, "bufinfo r1.x, u0; store_structured u1.x, thread_id_in_group_flat, l(0), r1.x")},
    {"bufinfo of a structured resource",
     Compute(g_cViews, "bufinfo r1.x, t1; store_structured u1.x, thread_id_in_group_flat, l(0), r1.x")},
    {"bufinfo of a typed buffer view",
     Compute(g_cViews, "bufinfo r1.x, u3; store_structured u1.x, thread_id_in_group_flat, l(0), r1.x")},
    {"resource dimension buffer dcl_uav_typed", Compute(g_cViews, "ld_uav_typed r1, thread_id.xxxx, u3;"
                                                                  "store_uav_typed u3, thread_id.xxxx, r1.yxzw")},
    {"sync flags 2 and 3",
     Compute(g_cViews, "ishl r0.x, thread_id_in_group_flat, l(2); store_raw u0.x, r0.x, l(1); sync.mode(4);"
                       "sync.mode(8); sync.mode(13); ld_raw r1.x, l(0), u0.xxxx; store_raw u0.x, r0.x, r1.x")},
};

TEST(D3D10UncommonForms, MemoryAccess)
{
    ExpectComputesTheSame(g_cMemoryCases, FromText);
}

const SFormCase g_cStageCases[] = {
    {"emit_then_cut",
     "gs_4_0; dcl_input_primitive.mode(1); dcl_output_topology.mode(3); dcl_max_output_vertex_count 4;"
     "dcl_input v[1][0].xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; mov o0, v[0][0]; mov o1, l(1, 2, 3, 4); emit;"
     "mov o1, l(5, 6, 7, 8); emit_then_cut; mov o0, -v[0][0]; emit; mov o1, l(9, 10, 11, 12); emit_then_cut; ret"},
    {"emit_then_cut_stream",
     "gs_5_0; dcl_stream m0; dcl_input_primitive.mode(1); dcl_output_topology.mode(3);"
     "dcl_max_output_vertex_count 2; dcl_input v[1][0].xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw;"
     "mov o0, v[0][0]; mov o1, l(1, 2, 3, 4); emit_stream m0; mov o1, l(5, 6, 7, 8); emit_then_cut_stream m0; ret"},
    {"dcl_output_sgv",
     "gs_4_0; dcl_input_primitive.mode(1); dcl_output_topology.mode(1); dcl_max_output_vertex_count 1;"
     "dcl_input v[1][0].xyzw; dcl_input primitive_id; dcl_output_siv o0.xyzw, 1; dcl_output_sgv o1.x, 7;"
     "mov o0, v[0][0]; mov o1.x, primitive_id; emit; ret",
     DRAWS::FLOATS,
     true,
     {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B}},
    {"dcl_join_instance_count, join_instance_id",
     "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3);"
     "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3);"
     "hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; mov o0.x, l(2.0);"
     "mov o1.x, l(3.0); mov o2.x, l(4.0); ret; hs_join_phase; dcl_join_instance_count 1; dcl_input join_instance_id;"
     "dcl_output_siv o3.x, 20; dcl_temps 1; utof r0.x, join_instance_id; add o3.x, r0.x, l(2.0); ret",
     DRAWS::FLOATS, false},
    {"operand output_control_point",
     "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3);"
     "dcl_output_control_point_count.mode(3); dcl_tess_domain.mode(2);"
     "dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3);"
     "hs_control_point_phase; dcl_input vicp[3][0].xyzw; dcl_input output_control_point_id;"
     "dcl_output o0.xyzw; mov o0, vicp[output_control_point_id][0]; ret; hs_fork_phase;"
     "dcl_input vocp[3][0].xyzw; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18;"
     "dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20; mov o0.x, l(2.0); mov o1.x, l(2.0);"
     "mov o2.x, l(2.0); max o3.x, |vocp[0][0].x|, l(1.0); ret",
     DRAWS::FLOATS, false},
};

TEST(D3D10UncommonForms, StageInstructionsAndRegisters)
{
    ExpectComputesTheSame(g_cStageCases, FromText);
}

/// A compute shader that loads and stores a typed view of the dimension given.
std::string TypedView(uint32_t dimension)
{
    return "cs_5_0; dcl_uav_typed.mode(" + std::to_string(dimension) +
           ") u0, 0x5555; dcl_input thread_id.xy; dcl_temps 1; dcl_thread_group 8, 1, 1;"
           "ld_uav_typed r0, thread_id.xyyy, u0; store_uav_typed u0, thread_id.xyyy, r0; ret";
}

/// What the compile refuses: the access-status check has a translation on LoomD alone, the vec4 path has none for a clamped
/// gradient sample, and the debugging instructions and the numbers that name no opcode have none.
const SRefusedForm g_cRefusedForms[] = {
    {"check_access_mapped",
     "ps_5_0; dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "sample_l_s r0, r1.x, v0, t0, s0, l(0); check_access_mapped o0.x, r1.x; mov o0.yzw, r0; ret",
     {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C},
     "no translation for the IL opcode"},
    {"debug_break",
     "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; debug_break; mov o0, v0; ret",
     {std::begin(g_cTestGenerations), std::end(g_cTestGenerations)},
     "no translation for the IL opcode"},
    {"abort",
     "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; abort; mov o0, v0; ret",
     {std::begin(g_cTestGenerations), std::end(g_cTestGenerations)},
     "no translation for the IL opcode"},
    {"reserved_107",
     "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; reserved_107; mov o0, v0; ret",
     {std::begin(g_cTestGenerations), std::end(g_cTestGenerations)},
     "no translation for the IL opcode"},
    {"reserved_235",
     "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; reserved_235; mov o0, v0; ret",
     {std::begin(g_cTestGenerations), std::end(g_cTestGenerations)},
     "no translation for the IL opcode"},
    // The typed views of these dimensions have no access form.
    {"resource dimension texture_cube dcl_uav_typed",
     TypedView(6),
     {std::begin(g_cTestGenerations), std::end(g_cTestGenerations)},
     "TranslateTypedLoad"},
    {"resource dimension texture_2d_ms dcl_uav_typed",
     TypedView(4),
     {std::begin(g_cTestGenerations), std::end(g_cTestGenerations)},
     "TranslateTypedLoad"},
    {"resource dimension texture_2d_ms_array dcl_uav_typed",
     TypedView(9),
     {std::begin(g_cTestGenerations), std::end(g_cTestGenerations)},
     "TranslateTypedLoad"},
    {"resource dimension texture_cube_array dcl_uav_typed",
     TypedView(10),
     {std::begin(g_cTestGenerations), std::end(g_cTestGenerations)},
     "TranslateTypedLoad"},
    // An input whose index is given as 64 bits: the operand token, then the two halves of the index.
    {"index form immediate64",
     "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; mov o0, 0x00501E46, 0, 0; ret",
     {std::begin(g_cTestGenerations), std::end(g_cTestGenerations)},
     "not translated"},
    {"sample_d_cl_s in a vertex shader on the vec4 path",
     "vs_5_0; dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, 1;"
     "sample_d_cl_s o0, null, v0, t0, s0, v1, -v1, l(0.5); ret",
     {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B},
     "no translation for the IL opcode"},
    {"operand function_input",
     "ps_5_0; dcl_output o0.xyzw; mov o0, function_input0; ret",
     {std::begin(g_cTestGenerations), std::end(g_cTestGenerations)},
     "not translated"},
};

TEST(D3D10UncommonForms, Refusals)
{
    ExpectRefused(g_cRefusedForms, FromText);
}

} // namespace
} // namespace TARN::Test
