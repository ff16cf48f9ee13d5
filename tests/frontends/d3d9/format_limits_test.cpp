// Direct3D 9 shaders at the largest counts of their versions: every constant register, integer and boolean constant, loops
// nested as deep as the version allows and indexed by their counter, every sampler, input and colour output, and programs
// as long as their instruction slots allow, each taken through the whole compile on every generation at both swept levels
// and run on the model of the machine against the IL evaluator.
#include "tests/frontends/uncommon_forms.h"
#include "tests/support/frontends/d3d9_assembler.h"

#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

SCheckedShader FromText(const std::string& text)
{
    return SCheckedShader::FromD3D9(AssembleD3D9(text));
}

std::string Number(uint32_t value)
{
    return std::to_string(value);
}

/// `count` copies of `line`, with every "#" replaced by the copy's number, from `first` on.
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

/// A vertex shader of version 3.0 that reads every constant register, the last ones through the loop counter, and decides
/// with the last integer and boolean constants.
std::string VertexConstants()
{
    return "vs_3_0; dcl_position v0; dcl_texcoord0 v1; dcl_position o0; dcl_texcoord0 o1; defi i15, 4, 252, 1, 0;"
           "defb b15, true; mov r0, c0;" +
           Repeated(251, "add r0, r0, c#", 1) +
           "loop aL, i15; add r0, r0, c[aL + 0]; endloop; if b15; mul r0, r0, v1;"
           "endif; mov o0, v0; mov o1, r0";
}

/// The same for a pixel shader, whose constant registers end at c223.
std::string PixelConstants()
{
    return "ps_3_0; dcl_texcoord0 v0; defi i15, 4, 220, 1, 0; defb b15, true; mov r0, c0;" + Repeated(219, "add r0, r0, c#", 1) +
           "loop aL, i15; add r0, r0, c[aL + 0]; endloop; if b15; mul r0, r0, v0;"
           "endif; mov oC0, r0";
}

/// Every integer and boolean constant, each one deciding something.
std::string IntegerAndBooleanConstants()
{
    return "vs_3_0; dcl_position v0; dcl_texcoord0 v1; dcl_position o0; dcl_texcoord0 o1;" + Repeated(16, "defi i#, 1, #, 1, 0") +
           Repeated(8, "defb b#, true") + Repeated(8, "defb b#, false", 8) + "mov r0, v1;" +
           Repeated(16, "rep i#; add r0, r0, c0; endrep") + Repeated(16, "if b#; mul r0, r0, c1; endif") +
           "mov o0, v0; mov o1, r0";
}

/// Loops nested four deep, each reading the constants through its own counter.
std::string NestedCountedLoops(const std::string& version, const std::string& declarations, const std::string& output)
{
    return version + ";" + declarations +
           "defi i0, 2, 1, 1, 0; defi i1, 2, 4, 2, 0; defi i2, 2, 10, 3, 0;"
           "defi i3, 2, 20, 4, 0; mov r0, c0;"
           "loop aL, i0; add r0, r0, c[aL + 0]; loop aL, i1; mad r0, r0, c1.x, c[aL + 1];"
           "loop aL, i2; add r0, r0, c[aL + 2]; loop aL, i3; mad r0, r0, c2.y, c[aL + 3];"
           "endloop; endloop; endloop; endloop;" +
           output;
}

std::string PixelSamplers()
{
    return "ps_3_0; dcl_texcoord0 v0;" + Repeated(16, "dcl_2d s#") + "texld r0, v0, s0;" +
           Repeated(15, "texld r1, v0, s#; add r0, r0, r1", 1) + "mov oC0, r0";
}

std::string VertexSamplers()
{
    return "vs_3_0; dcl_position v0; dcl_texcoord0 v1; dcl_position o0; dcl_texcoord0 o1;" + Repeated(4, "dcl_2d s#") +
           "texldl r0, v1, s0;" + Repeated(3, "texldl r1, v1, s#; add r0, r0, r1", 1) + "mov o0, v0; mov o1, r0";
}

/// A pixel shader with its ten texture-coordinate inputs and four colour outputs.
std::string PixelRegisters()
{
    return "ps_3_0;" + Repeated(10, "dcl_texcoord# v#") + "mov r0, v0;" + Repeated(9, "add r0, r0, v#", 1) +
           Repeated(4, "mul oC#, r0, v#");
}

/// Programs that fill the instruction slots of their version.
std::string LongVertex(const std::string& version, uint32_t slots)
{
    return version + "; dcl_position v0; dcl_texcoord0 v1; mov r0, v1;" + Repeated(slots - 3, "mad r0, r0, c#, v1", 1) +
           "mov oPos, v0; mov oT0, r0";
}

/// 32 texture loads, each added in as it comes, then 32 more arithmetic instructions: 64 in all.
std::string LongPixel20()
{
    std::string text = "ps_2_0; dcl t0; dcl t1;" + Repeated(16, "dcl_2d s#") + "texld r0, t0, s0;";
    for (uint32_t load = 1; load < 32; ++load)
        text += "texld r1, t" + Number(load / 16) + ", s" + Number(load % 16) + "; add r0, r0, r1;";
    return text + Repeated(32, "mad r0, r0, c#, t1") + "mov oC0, r0";
}

std::string LongPixel11()
{
    return "ps_1_1; tex t0; tex t1; tex t2; tex t3; add r0, t0, t1; add r0, r0, t2; add r0, r0, t3;" +
           Repeated(4, "mad r0, r0, c#, t0") + "mul r0, r0, c7";
}

/// A counted loop and a repeat at the largest count that an integer constant gives, the loop reading the constants through
/// its counter up to the last one.
std::string LargestCounts()
{
    return "vs_3_0; dcl_position v0; dcl_texcoord0 v1; dcl_position o0; dcl_texcoord0 o1; defi i0, 255, 0, 1, 0;"
           "defi i1, 255, 0, 0, 0; def c255, 0.25, 0.5, 1, 2; mov r0, c255.x; mov r1, c255.x; loop aL, i0; add r0, r0, c[aL + 0];"
           "endloop; rep i1; add r1, r1, c255.y; endrep; add r0, r0, r1; mul o1, r0, v1; mov o0, v0";
}

/// Subroutines that call each other four deep, each from a loop or a repeat of the one above it.
std::string NestedCalls(const std::string& version, const std::string& declarations, const std::string& output)
{
    return version + ";" + declarations +
           "defi i0, 3, 0, 1, 0; defi i1, 2, 0, 0, 0; def c0, 0.25, 0.5, 1, 2; mov r0, c0.x; call l0;" + output +
           "; ret; label l0; rep i0; call l1; endrep; ret; label l1; add r0, r0, c0.x; loop aL, i1; call l2; endloop; ret;"
           "label l2; mul r0, r0, c0.w; call l3; ret; label l3; add r0, r0, c0.y; ret";
}

/// Every temporary register live at once: each follows from the one before, and the sum takes them in the other order.
std::string AllTemporariesLive(const std::string& version, const std::string& declarations, const std::string& input,
                               const std::string& output)
{
    std::string text = version + ";" + declarations + "def c0, 0.5, 0.25, 0.75, 0.125; mov r0, " + input + ";";
    for (uint32_t value = 1; value < 32; ++value)
        text += "mad r" + Number(value) + ", r" + Number(value - 1) + ", c0, " + input + ";";
    for (uint32_t value = 30; value > 0; --value)
        text += "add r31, r31, r" + Number(value) + ";";
    return text + "add r31, r31, r0;" + output;
}

/// A vertex shader of version 3.0 with its 16 inputs and 12 outputs.
std::string VertexRegisters()
{
    return "vs_3_0;" + Repeated(16, "dcl_texcoord# v#") + "dcl_position o0;" + Repeated(11, "dcl_texcoord# o#", 1) +
           "mov r0, v0;" + Repeated(15, "add r0, r0, v#", 1) + "mov o0, v0;" + Repeated(11, "mul o#, r0, v#", 1);
}

const std::vector<SFormCase>& Limits()
{
    static const std::vector<SFormCase> cases = {
        {"vertex constants c0 to c255", VertexConstants()},
        {"pixel constants c0 to c223", PixelConstants()},
        {"every integer and boolean constant", IntegerAndBooleanConstants()},
        {"vertex loops nested four deep with the loop counter",
         NestedCountedLoops("vs_3_0", "dcl_position v0; dcl_position o0; dcl_texcoord0 o1;", "mov o0, v0; mov o1, r0")},
        {"pixel loops nested four deep with the loop counter", NestedCountedLoops("ps_3_0", "dcl_texcoord0 v0;", "mov oC0, r0")},
        {"16 pixel samplers", PixelSamplers()},
        {"4 vertex samplers", VertexSamplers()},
        {"10 texture coordinates and 4 colour outputs", PixelRegisters()},
        {"a loop and a repeat of 255 each", LargestCounts()},
        {"vertex calls nested four deep in loops and repeats",
         NestedCalls("vs_3_0", "dcl_position v0; dcl_texcoord0 v1; dcl_position o0; dcl_texcoord0 o1;",
                     "mul o1, r0, v1; mov o0, v0")},
        {"pixel calls nested four deep in loops and repeats", NestedCalls("ps_3_0", "dcl_texcoord0 v0;", "mul oC0, r0, v0")},
        {"every vertex temporary live at once",
         AllTemporariesLive("vs_3_0", "dcl_position v0; dcl_texcoord0 v1; dcl_position o0; dcl_texcoord0 o1;", "v1",
                            "mov o0, v0; mov o1, r31")},
        {"every pixel temporary live at once", AllTemporariesLive("ps_3_0", "dcl_texcoord0 v0;", "v0", "mov oC0, r31")},
        {"16 vertex inputs and 12 outputs", VertexRegisters()},
        {"vertex version 1.1 at 128 slots", LongVertex("vs_1_1", 128)},
        {"vertex version 2.0 at 256 slots", LongVertex("vs_2_0", 256)},
        {"pixel version 1.1 at 4 texture and 8 arithmetic slots", LongPixel11()},
        {"pixel version 2.0 at 32 texture and 64 arithmetic slots", LongPixel20()},
    };
    return cases;
}

class D3D9FormatLimits : public testing::TestWithParam<size_t>
{
};

TEST_P(D3D9FormatLimits, ComputesTheSame)
{
    ExpectComputesTheSame({&Limits()[GetParam()], 1}, FromText);
}

INSTANTIATE_TEST_SUITE_P(Rows, D3D9FormatLimits, testing::Range<size_t>(0, Limits().size()));

const std::vector<RENDER_CORE_FAMILY> g_cEveryGeneration = {std::begin(g_cTestGenerations), std::end(g_cTestGenerations)};

/// One past the largest counts of version 3.0.
const SRefusedForm g_cPastTheLimits[] = {
    {"vertex constant c256", "vs_3_0; dcl_position v0; dcl_position o0; mov o0, c256", g_cEveryGeneration, "not translated"},
    {"boolean constant b16", "vs_3_0; dcl_position v0; dcl_position o0; mov r0, v0; if b16; add r0, r0, c0; endif; mov o0, r0",
     g_cEveryGeneration, "not translated"},
    {"pixel sampler s16", "ps_3_0; dcl_texcoord0 v0; dcl_2d s16; texld r0, v0, s16; mov oC0, r0", g_cEveryGeneration,
     "not translated"},
    {"vertex sampler s4", "vs_3_0; dcl_position v0; dcl_position o0; dcl_2d s4; texldl r0, v0, s4; mov o0, r0",
     g_cEveryGeneration, "not translated"},
    // Refused on the vec4 path only; elsewhere it compiles and computes what the IL computes.
    {"integer constant i16",
     "vs_3_0; dcl_position v0; dcl_position o0; mov r0, v0; rep i16; add r0, r0, c0; endrep; mov o0, r0",
     {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B},
     "not translated"},
    {"colour output oC4", "ps_3_0; dcl_texcoord0 v0; mov oC4, v0", g_cEveryGeneration, "not translated"},
    {"loops nested five deep",
     "vs_3_0; dcl_position v0; dcl_position o0; defi i0, 2, 0, 1, 0; mov r0, v0; loop aL, i0; loop aL, i0; loop aL, i0;"
     "loop aL, i0; loop aL, i0; add r0, r0, c[aL + 0]; endloop; endloop; endloop; endloop; endloop; mov o0, r0",
     g_cEveryGeneration, "not translated"},
};

TEST(D3D9FormatLimits, PastTheLimitsRefused)
{
    ExpectRefused(g_cPastTheLimits, FromText);
}

} // namespace
} // namespace TARN::Test
