// Shaders at the largest counts that the token format and the stages allow: bindings at the top of their ranges, the
// largest buffers and arrays read at both ends, every register a stage has, the deepest nesting and the largest thread
// group, each taken through the whole compile on every generation at both swept levels, and run on the model of the
// machine against the IL evaluator where it can run them.
#include "tests/frontends/uncommon_forms.h"
#include "tests/support/frontends/d3d10_assembler.h"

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

std::string Number(uint32_t value)
{
    return std::to_string(value);
}

/// `count` copies of `line`, with every "#" replaced by the copy's number.
std::string Repeated(uint32_t count, const std::string& line, uint32_t first = 0)
{
    std::string text;
    for (uint32_t copy = first; copy < first + count; ++copy)
    {
        std::string numbered = line;
        for (size_t at = numbered.find('#'); at != std::string::npos; at = numbered.find('#', at))
            numbered.replace(at, 1, Number(copy));
        text += numbered + ";";
    }
    return text;
}

/// A pixel shader with two inputs and one output, whose body starts with r0 = the first input as a small unsigned index.
std::string Pixel(uint32_t temporaries, const std::string& declarations, const std::string& body)
{
    return "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps " +
           Number(temporaries) + ";" + declarations + "ftou r0, v0; and r0, r0, l(3, 3, 3, 3);" + body + "ret";
}

/// Fourteen constant buffers, the last of the largest size, read at its first and last rows through a dynamic index.
std::string ConstantBuffers()
{
    return Pixel(2, Repeated(13, "dcl_constant_buffer cb#[4]") + "dcl_constant_buffer.mode(1) cb13[4096];",
                 "mov r1, cb13[r0.x + 0]; add r1, r1, cb13[r0.y + 4092]; add r1, r1, cb0[0];" +
                     Repeated(13, "add r1, r1, cb#[3]", 1) + "mov o0, r1;");
}

/// The top slots of the resource, sampler and view ranges.
std::string TopBindings()
{
    return Pixel(2, "dcl_sampler s0; dcl_sampler s15; dcl_resource.mode(3) t0, 0x5555; dcl_resource.mode(3) t127, 0x5555;",
                 "sample r1, v1, t127, s15; sample r0, v1, t0, s0; add o0, r0, r1;");
}

/// The top view slot that the binding table has room for (32 entries), beside the top resource slot.
std::string TopViews()
{
    return "cs_5_0; dcl_uav_raw u0; dcl_uav_raw u31; dcl_resource_raw t127; dcl_input thread_id_in_group_flat; dcl_temps 2;"
           "dcl_thread_group 8, 1, 1; ishl r0.x, thread_id_in_group_flat, l(2); ld_raw r1.x, r0.x, t127.xxxx;"
           "store_raw u31.x, r0.x, r1.x; store_raw u0.x, r0.x, thread_id_in_group_flat; ret";
}

/// Indexable temporaries that take the whole of the temporary registers, written and read through relative indices at
/// both ends of each array.
std::string IndexableTemporaries()
{
    return Pixel(2, "dcl_indexable_temp 0, 2046, 4; dcl_indexable_temp 1, 1024, 4; dcl_indexable_temp 2, 1024, 4;",
                 "mov x0[r0.x + 0], v0; mov x0[r0.y + 2042], v1; mov x1[r0.z + 1020], v1; mov x2[r0.w + 0], v0;"
                 "mov x2[r0.x + 1020], -v0; add r1, x0[r0.x + 0], x0[r0.y + 2042]; add r1, r1, x1[r0.z + 1020];"
                 "add r1, r1, x2[r0.w + 0]; add o0, r1, x2[r0.x + 1020];");
}

/// The last temporary register, and more values live at once than the register file holds.
std::string LastTemporary()
{
    return Pixel(4096, "", "mov r4095, v0; add r4095, r4095, v1; mov o0, r4095;");
}

/// Each value follows from the one before and the sum takes them in the other order, so that all are live at once.
std::string ManyLiveTemporaries(uint32_t live)
{
    std::string body = "mov r2, v0;";
    for (uint32_t value = 3; value < live + 2; ++value)
        body += "mad r" + Number(value) + ", r" + Number(value - 1) + ", l(0.5, 0.25, 0.75, 0.5), v1;";
    body += "mov r1, r" + Number(live + 1) + ";";
    for (uint32_t value = live; value >= 2; --value)
        body += "add r1, r1, r" + Number(value) + ";";
    return Pixel(live + 2, "", body + "mov o0, r1;");
}

/// A vertex shader with every input and every output.
std::string AllVertexRegisters()
{
    return "vs_5_0;" + Repeated(32, "dcl_input v#.xyzw") + "dcl_output_siv o0.xyzw, 1;" + Repeated(31, "dcl_output o#.xyzw", 1) +
           "dcl_temps 1; mov r0, v0;" + Repeated(31, "add r0, r0, v#", 1) + "mov o0, r0;" + Repeated(31, "mul o#, v#, r0", 1) +
           "ret";
}

/// A pixel shader with every input, the interpolation modes given taken in turn, every render target, the depth and the
/// coverage mask.
std::string AllPixelRegisters(const std::vector<uint32_t>& modes)
{
    std::string declarations = "ps_5_0;";
    for (uint32_t input = 0; input < 32; ++input)
        declarations += "dcl_input_ps.mode(" + Number(modes[input % modes.size()]) + ") v" + Number(input) + ".xyzw;";
    return declarations + Repeated(8, "dcl_output o#.xyzw") +
           "dcl_output output_depth; dcl_output output_coverage_mask; dcl_temps 1; mov r0, v0;" +
           Repeated(31, "add r0, r0, v#", 1) + Repeated(8, "mul o#, r0, v#") +
           "mov output_depth, l(0.5); mov output_coverage_mask, l(0xFFFFFFFF); ret";
}

/// A geometry shader that emits its largest vertex count, each vertex of `registers` outputs.
std::string GeometryVertices(uint32_t vertices, uint32_t registers)
{
    return "gs_5_0; dcl_stream m0; dcl_input_primitive.mode(1); dcl_output_topology.mode(1); dcl_max_output_vertex_count " +
           Number(vertices) + "; dcl_input v[1][0].xyzw; dcl_output_siv o0.xyzw, 1;" +
           Repeated(registers - 1, "dcl_output o#.xyzw", 1) + "dcl_temps 1; mov r0, l(0, 0, 0, 0); loop; ige r0.w, r0.x, l(" +
           Number(vertices) + "); breakc.nz r0.w; itof r0.y, r0.x; add o0, v[0][0], r0.yyyy;" +
           Repeated(registers - 1, "mul o#, v[0][0], r0.yyyy", 1) + "emit_stream m0; iadd r0.x, r0.x, l(1); endloop; ret";
}

/// A geometry shader that emits a vertex on each of the four streams. Every output is written before each emission, since
/// what an emission holds of an output written only after it is not defined.
std::string GeometryStreams()
{
    std::string text = "gs_5_0; dcl_input_primitive.mode(1); dcl_output_topology.mode(1); dcl_max_output_vertex_count 1;"
                       "dcl_input v[1][0].xyzw; dcl_stream m0; dcl_output_siv o0.xyzw, 1; dcl_stream m1; dcl_output o1.xyzw;"
                       "dcl_stream m2; dcl_output o2.xyzw; dcl_stream m3; dcl_output o3.xyzw; dcl_temps 1; mov r0, v[0][0];";
    for (uint32_t stream = 0; stream < 4; ++stream)
        text += Repeated(4, "mul o#, r0, l(#.5, -1.0, 2.0, 0.25)") + "emit_stream m" + Number(stream) + "; add r0, r0, r0.yzwx;";
    return text + "ret";
}

/// A vertex shader of the first version with its 16 inputs.
std::string FirstVersionVertexInputs()
{
    return "vs_4_0;" + Repeated(16, "dcl_input v#.xyzw") +
           "dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps 1;"
           "mov r0, v0;" +
           Repeated(15, "add r0, r0, v#", 1) + "mov o0, v0; mov o1, r0; ret";
}

/// A hull shader with 32 control points in and out and every patch constant; its domain shader reads them.
std::string HullWithMostPatchConstants()
{
    return "hs_5_0; hs_decls; dcl_input_control_point_count.mode(32); dcl_output_control_point_count.mode(32);"
           "dcl_tess_domain.mode(3); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(1);"
           "hs_control_point_phase; dcl_input vicp[32][0].xyzw; dcl_input output_control_point_id; dcl_output o0.xyzw;"
           "mov o0, vicp[output_control_point_id][0]; ret; hs_fork_phase; dcl_input vocp[32][0].xyzw;"
           "dcl_output_siv o0.x, 11; dcl_output_siv o1.x, 12; dcl_output_siv o2.x, 13; dcl_output_siv o3.x, 14;"
           "dcl_output_siv o4.x, 15; dcl_output_siv o5.x, 16;" +
           Repeated(26, "dcl_output o#.xyzw", 6) + "mov o0.x, l(2.0); mov o1.x, l(2.0); mov o2.x, l(2.0); mov o3.x, l(2.0);" +
           "mov o4.x, l(2.0); mov o5.x, l(2.0);" + Repeated(26, "add o#, vocp[31][0], vocp[#][0]", 6) + "ret";
}

/// A domain shader that reads the first and last of 32 control points and every patch constant beside the factors.
std::string DomainWithMostPatchConstants()
{
    return "ds_5_0; dcl_input_control_point_count.mode(32); dcl_tess_domain.mode(3); dcl_input domain_point.xy;"
           "dcl_input vicp[32][0].xyzw;" +
           Repeated(26, "dcl_input vpc#.xyzw", 6) +
           "dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps 1; mul r0, domain_point.xxxx, vicp[0][0];"
           "mad r0, domain_point.yyyy, vicp[31][0], r0;" +
           Repeated(26, "add r0, r0, vpc#", 6) + "mov o0, r0; mov o1, vpc31; ret";
}

/// Ifs nested `depth` deep, each on its own test of the input.
std::string NestedIfs(uint32_t depth)
{
    std::string body = "mov r1, l(0, 0, 0, 0);";
    for (uint32_t level = 0; level < depth; ++level)
        body += "ilt r2.x, l(" + Number(level % 4) + "), r0.y; if.nz r2.x; iadd r1.x, r1.x, l(1);";
    for (uint32_t level = 0; level < depth; ++level)
        body += "endif;";
    return Pixel(3, "", body + "mov o0, r1;");
}

/// Loops nested `depth` deep, each left at its end or at its head on its own test of the input.
std::string NestedLoops(uint32_t depth)
{
    std::string body = "mov r1, l(0, 0, 0, 0);";
    for (uint32_t level = 0; level < depth; ++level)
        body += "loop; ilt r2.x, r0.y, l(" + Number(level % 4) + "); breakc.nz r2.x; iadd r1.x, r1.x, l(1);";
    for (uint32_t level = 0; level < depth; ++level)
        body += "break; endloop;";
    return Pixel(3, "", body + "mov o0, r1;");
}

std::string ManyCases(uint32_t cases)
{
    std::string body = "mov r1, l(0, 0, 0, 0); iadd r1.x, r0.x, r0.y; switch r1.x;";
    for (uint32_t value = 0; value < cases; ++value)
        body += "case l(" + Number(value * 7 % cases) + "); mov r1.y, l(" + Number(value) + "); break;";
    return Pixel(2, "", body + "default; mov r1.y, l(-1); break; endswitch; mov o0, r1;");
}

/// A compute shader of the thread group given, with shared memory of `bytes`: each thread writes its own dword and adds one
/// to the last dword, which every thread has cleared first.
std::string LargestGroup(const std::string& group, uint32_t bytes)
{
    return "cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, " + Number(bytes) +
           "; dcl_input thread_id_in_group_flat; dcl_temps 2;"
           "dcl_thread_group " +
           group +
           "; ishl r0.x, thread_id_in_group_flat, l(2); store_raw g0.x, r0.x, thread_id_in_group_flat;"
           "store_raw g0.x, l(" +
           Number(bytes - 4) + "), l(0); sync.mode(3); atomic_iadd g0, l(" + Number(bytes - 4) +
           "), l(1); sync.mode(3); ld_raw r1.x, l(" + Number(bytes - 4) + "), g0.xxxx; store_raw u0.x, r0.x, r1.x; ret";
}

/// An immediate constant buffer of the largest size, read at both ends.
std::string LargestImmediateConstants()
{
    std::string data = "icb ";
    for (uint32_t word = 0; word < 4096 * 4; ++word)
        data += Number(word) + (word + 1 < 4096 * 4 ? ", " : ";");
    return Pixel(2, data, "mov r1, icb[r0.x + 0]; iadd r1, r1, icb[r0.y + 4092]; mov o0, r1;");
}

/// Every resource slot, each a raw buffer read at the pixel's own word.
std::string EveryResource()
{
    return Pixel(3, Repeated(128, "dcl_resource_raw t#"),
                 "ishl r1.x, r0.x, l(2); ld_raw r2.x, r1.x, t0.xxxx;" +
                     Repeated(127, "ld_raw r1.y, r1.x, t#.xxxx; xor r2.x, r2.x, r1.y", 1) + "mov o0, r2.xxxx;");
}

/// Every sampler slot, each with a texture of its own.
std::string EverySampler()
{
    return Pixel(3, Repeated(16, "dcl_sampler s#") + Repeated(16, "dcl_resource.mode(3) t#, 0x5555"),
                 "sample r2, v1, t0, s0;" + Repeated(15, "sample r1, v1, t#, s#; add r2, r2, r1", 1) + "mov o0, r2;");
}

/// Every view slot that a compute shader has, each a raw view written at the thread's own word.
std::string EveryView()
{
    return "cs_5_0;" + Repeated(32, "dcl_uav_raw u#") +
           "dcl_input thread_id_in_group_flat; dcl_temps 2; dcl_thread_group 8, 1, 1; ishl r0.x, thread_id_in_group_flat, l(2);"
           "mov r1.x, thread_id_in_group_flat;" +
           Repeated(32, "iadd r1.x, r1.x, l(#); store_raw u#.x, r0.x, r1.x") + "ret";
}

/// `count` instructions that each take the next of eight registers on from the one before, and a loop whose body is as
/// long again.
std::string LongProgram(uint32_t count)
{
    std::string body = "mov r1, r0; mov r2, r0.yzwx; mov r3, r0.zwxy; mov r4, r0.wxyz; mov r5, r0; mov r6, r0; mov r7, r0;"
                       "mov r8, r0; mov r9.x, l(0);";
    for (uint32_t step = 0; step < count; ++step)
        body += "imad r" + Number(1 + (step + 1) % 8) + ", r" + Number(1 + step % 8) + ", l(3, 5, 7, 9), r" +
                Number(1 + (step + 3) % 8) + ";";
    body += "loop; uge r9.y, r9.x, r0.x; breakc.nz r9.y;";
    for (uint32_t step = 0; step < count; ++step)
        body += "xor r" + Number(1 + (step + 5) % 8) + ", r" + Number(1 + step % 8) + ", r" + Number(1 + (step + 2) % 8) + ";";
    body += "iadd r9.x, r9.x, l(1); endloop; iadd r1, r1, r2; iadd r1, r1, r3; iadd r1, r1, r4; iadd r1, r1, r5;"
            "iadd r1, r1, r6; iadd r1, r1, r7; iadd r1, r1, r8; mov o0, r1;";
    return Pixel(10, "", body);
}

/// LoomA and LoomB read centroid coordinates from words of the payload that the model does not lay out.
const std::vector<RENDER_CORE_FAMILY> g_cCentroidFromPayloadWords = {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B};

const std::vector<SFormCase>& Limits()
{
    static const std::vector<SFormCase> cases = {
        {"fourteen constant buffers, the last of 4096 rows", ConstantBuffers()},
        {"the top resource and sampler slots", TopBindings()},
        {"the top view slots", TopViews()},
        {"indexable temporaries of the whole register range", IndexableTemporaries()},
        {"the last temporary", LastTemporary()},
        {"200 temporaries live at once", ManyLiveTemporaries(200)},
        {"500 temporaries live at once", ManyLiveTemporaries(500)},
        {"16 vertex inputs of the first version", FirstVersionVertexInputs()},
        {"32 vertex inputs and outputs", AllVertexRegisters()},
        {"32 pixel inputs of every interpolation mode, 8 targets, depth and mask", AllPixelRegisters({1, 2, 3, 4, 5, 6, 7}),
         DRAWS::FLOATS, true, g_cCentroidFromPayloadWords},
        {"32 pixel inputs of the modes without centroid, 8 targets, depth and mask", AllPixelRegisters({1, 2, 4, 6, 7})},
        {"1024 geometry output words as 256 vertices", GeometryVertices(256, 1)},
        {"1024 geometry output words as 32 vertices of 8 registers", GeometryVertices(32, 8)},
        {"four geometry streams", GeometryStreams()},
        // Only compiled: without the signatures that a driver gives with them (below), no layout places the control points
        // that these shaders read, which the IL evaluator then reads as 0 and the machine from wherever the read lands.
        {"32 control points and every patch constant, without signatures", HullWithMostPatchConstants(), DRAWS::FLOATS, false},
        {"a domain of 32 control points and every patch constant, without signatures", DomainWithMostPatchConstants(),
         DRAWS::FLOATS, false},
        {"ifs nested 64 deep", NestedIfs(64), DRAWS::INTEGERS},
        {"loops nested 64 deep", NestedLoops(64), DRAWS::INTEGERS},
        {"a switch of 128 cases", ManyCases(128), DRAWS::INTEGERS},
        {"a group of 1024 along x, 32 KB shared", LargestGroup("1024, 1, 1", 32768)},
        {"a group of 1024 along y", LargestGroup("1, 1024, 1", 32768)},
        {"a group of 64 along z", LargestGroup("16, 1, 64", 32768)},
        {"every resource slot", EveryResource(), DRAWS::INTEGERS},
        {"every sampler slot", EverySampler()},
        {"every view slot of a compute shader", EveryView()},
        {"20000 instructions in straight code and as many in a loop", LongProgram(10000), DRAWS::INTEGERS},
        {"a switch of 1024 cases", ManyCases(1024), DRAWS::INTEGERS},
        {"an immediate constant buffer of 4096 rows", LargestImmediateConstants(), DRAWS::INTEGERS},
    };
    return cases;
}

/// The signatures that a driver gives with a tessellation shader, which place its control points and patch constants: the
/// first input and output register of each control point, the six factors that the hull writes and its 26 other patch
/// constants.
SCheckedShader WithTessellationSignatures(const std::string& text)
{
    SD3D10Shader shader = AssembleD3D10(text);
    AddTessellationSignatures(shader, 1, 32);
    return SCheckedShader::FromD3D10(std::move(shader));
}

TEST(D3D10FormatLimits, ThirtyTwoControlPointsAndEveryPatchConstantComputeTheSame)
{
    const SFormCase cases[] = {
        {"32 control points and every patch constant", HullWithMostPatchConstants()},
        {"a domain of 32 control points and every patch constant", DomainWithMostPatchConstants()},
    };
    ExpectComputesTheSame(cases, WithTessellationSignatures);
}

class D3D10FormatLimits : public testing::TestWithParam<size_t>
{
};

TEST_P(D3D10FormatLimits, ComputesTheSame)
{
    ExpectComputesTheSame({&Limits()[GetParam()], 1}, FromText);
}

INSTANTIATE_TEST_SUITE_P(Rows, D3D10FormatLimits, testing::Range<size_t>(0, Limits().size()));

// The rows of live temporaries are only worth their time if their values do not fit the register file.
TEST(D3D10FormatLimits, LiveTemporariesPastTheRegisterFileSpill)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.shader = FromText(ManyLiveTemporaries(200));
        uint32_t sendCount = 0;
        ASSERT_EQ(CompileKernel(check, nullptr, nullptr, &sendCount), "");
        // Beside the render-target write, the scratch writes and reads.
        EXPECT_GT(sendCount, 200u);
    }
}

const std::vector<RENDER_CORE_FAMILY> g_cEveryGeneration = {std::begin(g_cTestGenerations), std::end(g_cTestGenerations)};

/// One past the largest counts.
const std::vector<SRefusedForm>& PastTheLimits()
{
    static const std::vector<SRefusedForm> cases = {
        {"4097 temporaries", Pixel(4097, "", "mov o0, v0;"), g_cEveryGeneration, "not translated"},
        {"an indexable temporary of 4097 registers", Pixel(2, "dcl_indexable_temp 0, 4097, 4;", "mov o0, v0;"),
         g_cEveryGeneration, "not translated"},
        {"a group of 1025 along x", LargestGroup("1025, 1, 1", 64), g_cEveryGeneration, "HasValidGroupSize"},
        {"a group of 2048 threads", LargestGroup("32, 32, 2", 64), g_cEveryGeneration, "HasValidGroupSize"},
        {"a group without threads", LargestGroup("0, 1, 1", 64), g_cEveryGeneration, "HasValidGroupSize"},
        // The binding table has 32 entries for views.
        {"view slot 32 of a compute shader",
         "cs_5_0; dcl_uav_raw u32; dcl_input thread_id_in_group_flat; dcl_temps 1; dcl_thread_group 8, 1, 1;"
         "ishl r0.x, thread_id_in_group_flat, l(2); store_raw u32.x, r0.x, r0.x; ret",
         g_cEveryGeneration, "found.IsValid()"},
        {"view slot 64 of a pixel shader",
         Pixel(2, "dcl_uav_raw u64;", "ishl r1.x, r0.x, l(2); store_raw u64.x, r1.x, r0.y; mov o0, v0;"), g_cEveryGeneration,
         "found.IsValid()"},
        {"resource slot 128", Pixel(2, "dcl_resource_raw t128;", "ld_raw o0.x, l(0), t128.xxxx; mov o0.yzw, v0;"),
         g_cEveryGeneration, "IsSourceValid"},
        // The format has 14 constant buffers and 16 samplers. The IL gives the next two buffer numbers to the immediate and
        // the interface constant buffers, whose binding-table entries such a register would read.
        {"constant buffer slot 14", Pixel(2, "dcl_constant_buffer cb14[4];", "mov o0, cb14[1];"), g_cEveryGeneration,
         "not translated"},
        {"constant buffer slot 15", Pixel(2, "dcl_constant_buffer cb15[4];", "mov o0, cb15[1];"), g_cEveryGeneration,
         "not translated"},
        {"constant buffer slot 14 read without its declaration beside immediate constants",
         Pixel(2, "icb 1, 2, 3, 4;", "mov r1, icb[0]; add o0, r1, cb14[0];"), g_cEveryGeneration, "not translated"},
        {"sampler slot 16", Pixel(2, "dcl_sampler s16; dcl_resource.mode(3) t0, 0x5555;", "sample o0, v1, t0, s16;"),
         g_cEveryGeneration, "not translated"},
    };
    return cases;
}

TEST(D3D10FormatLimits, PastTheLimitsRefused)
{
    ExpectRefused(PastTheLimits(), FromText);
}

} // namespace
} // namespace TARN::Test
