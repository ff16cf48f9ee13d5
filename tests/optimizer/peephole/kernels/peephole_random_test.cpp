// Random straight-line shaders of float and integer arithmetic, compiled at the highest level with the peephole pass
// and without it: both kernels must compute what the IL evaluator computes, on every generation. The float liberties are
// off, so that every rewrite that still fires has to keep each value to the bit. Odd programs are vertex shaders, which take
// the vec4 path on LoomA and LoomB.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>

namespace TARN
{
namespace
{

using namespace Test;
using enum RENDER_CORE_FAMILY;

/// Writes one program of a seed. r0 and r1 hold floats, r2 and r3 integers, all four written whole before anything else.
class CRandomShader
{
public:
    explicit CRandomShader(uint32_t seed) : m_random(seed) {}

    /// A vertex shader takes the vec4 path on LoomA and LoomB, a pixel shader the SIMD path everywhere.
    std::string Make(uint32_t statements, bool isVertexShader)
    {
        std::string text = isVertexShader ? "vs_5_0; dcl_constant_buffer cb0[2]; dcl_input v0.xyzw; dcl_input v1.xyzw;"
                                            "dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_output o2.xyzw;"
                                            "dcl_output o3.xyzw; dcl_temps 5;"
                                          : "ps_5_0; dcl_constant_buffer cb0[2]; dcl_input_ps.mode(2) v0.xyzw;"
                                            "dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw;"
                                            "dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_temps 5;";
        text += "mov r0.xyzw, v0.xyzw; mul r1.xyzw, v1.xyzw, cb0[0].xyzw;"
                "mul r2.xyzw, v0.wzyx, l(1000.0, -700.0, 65536.0, 3.0); ftoi r2.xyzw, r2.xyzw;"
                "mul r3.xyzw, v1.xyzw, l(-300.0, 900.0, 255.0, 70000.0); ftoi r3.xyzw, r3.xyzw;";
        for (uint32_t statement = 0; statement < statements; ++statement)
        {
            const uint32_t kind = Pick(12);
            text += kind == 0       ? ChannelStatements()
                    : kind == 1     ? TwinStatements()
                    : kind % 2 == 0 ? FloatStatement()
                                    : IntegerStatement();
        }
        return text + "mov o0.xyzw, r0.xyzw; mov o1.xyzw, r1.xyzw; mov o2.xyzw, r2.xyzw; mov o3.xyzw, r3.xyzw; ret";
    }

private:
    uint32_t Pick(uint32_t count) { return static_cast<uint32_t>(m_random() % count); }

    template <class T>
    T PickOf(std::initializer_list<T> choices)
    {
        return choices.begin()[Pick(static_cast<uint32_t>(choices.size()))];
    }

    std::string Mask() { return PickOf<const char*>({".x", ".y", ".z", ".w", ".xy", ".zw", ".xz", ".xyzw", ".xyzw"}); }

    std::string Swizzle()
    {
        const char* const channels = "xyzw";
        if (Pick(3) == 0)
            return "." + std::string(4, channels[Pick(4)]);
        std::string swizzle = ".";
        for (uint32_t channel = 0; channel < 4; ++channel)
            swizzle += channels[Pick(4)];
        return swizzle;
    }

    std::string Modified(const std::string& operand)
    {
        switch (Pick(6))
        {
        case 0: return "-" + operand;
        case 1: return "|" + operand + "|";
        default: return operand;
        }
    }

    std::string FloatSource()
    {
        switch (Pick(6))
        {
        case 0:
            return "l(" + std::string(PickOf<const char*>({"0.5", "2.0", "-1.0", "0.0", "1.0", "3.0"})) + ", " +
                   PickOf<const char*>({"0.25", "-2.0", "1.0", "4.0"}) + ", 1.0, -0.5)";
        case 1: return Modified("cb0[1]" + Swizzle());
        default: return Modified(std::string(PickOf<const char*>({"r0", "r1"})) + Swizzle());
        }
    }

    std::string IntegerSource()
    {
        switch (Pick(6))
        {
        case 0:
            return "l(" + std::string(PickOf<const char*>({"255", "65535", "1", "0", "-1", "4096"})) + ", " +
                   PickOf<const char*>({"7", "65280", "16", "-3"}) + ", 24, 16711935)";
        default: return std::string(PickOf<const char*>({"r2", "r3"})) + Swizzle();
        }
    }

    /// One operation written a channel at a time, each channel reading other channels of the same registers.
    std::string ChannelStatements()
    {
        const bool isFloat = Pick(2) == 0;
        const char* const opcode =
            isFloat ? PickOf<const char*>({"add", "mul", "max"}) : PickOf<const char*>({"iadd", "and", "xor"});
        const std::string result = isFloat ? PickOf<const char*>({"r0", "r1"}) : PickOf<const char*>({"r2", "r3"});
        const std::string first = isFloat ? PickOf<const char*>({"r0", "r1", "cb0[1]"}) : PickOf<const char*>({"r2", "r3"});
        const std::string second = isFloat ? PickOf<const char*>({"r0", "r1"}) : PickOf<const char*>({"r2", "r3"});
        const char* const channels = "xyzw";
        std::string text;
        for (uint32_t channel = Pick(2); channel < 4; channel += 1 + Pick(2))
        {
            text += std::string(opcode) + " " + result + "." + channels[channel] + ", " + first + "." + channels[Pick(4)] + ", " +
                    second + "." + channels[Pick(4)] + ";";
        }
        return text;
    }

    /// The same whole-register operation twice, the second result in the register that both read.
    std::string TwinStatements()
    {
        const std::string source = FloatSource();
        return "mul r0.xyzw, r1.xyzw, " + source + "; mul r1.xyzw, r1.xyzw, " + source + ";";
    }

    std::string FloatStatement()
    {
        const std::string result = std::string(PickOf<const char*>({"r0", "r1"})) + Mask();
        switch (Pick(10))
        {
        case 0: return "add " + result + ", " + FloatSource() + ", " + FloatSource() + ";";
        case 1: return "mul " + result + ", " + FloatSource() + ", " + FloatSource() + ";";
        case 2: return "mad " + result + ", " + FloatSource() + ", " + FloatSource() + ", " + FloatSource() + ";";
        case 3: return "min " + result + ", " + FloatSource() + ", " + FloatSource() + ";";
        case 4: return "max " + result + ", " + FloatSource() + ", " + FloatSource() + ";";
        case 5: return "mov " + result + ", " + FloatSource() + ";";
        case 6: return "frc " + result + ", " + FloatSource() + ";";
        case 7: return "itof " + result + ", " + IntegerSource() + ";";
        case 8:
            return "lt r4.xyzw, " + FloatSource() + ", " + FloatSource() + "; movc " + result + ", r4" + Swizzle() + ", " +
                   FloatSource() + ", " + FloatSource() + ";";
        default: return "round_ni " + result + ", " + FloatSource() + ";";
        }
    }

    std::string IntegerStatement()
    {
        const std::string result = std::string(PickOf<const char*>({"r2", "r3"})) + Mask();
        const auto binary = [&](const char* opcode) {
            return std::string(opcode) + " " + result + ", " + IntegerSource() + ", " + IntegerSource() + ";";
        };
        const std::string amount = "l(" + std::to_string(Pick(32)) + ", " + std::to_string(Pick(32)) + ", 8, 16)";
        const std::string same = std::to_string(Pick(40));
        const std::string sameAmount = "l(" + same + ", " + same + ", " + same + ", " + same + ")";
        switch (Pick(21))
        {
        case 0: return binary("iadd");
        case 1: return "imul null, " + result + ", " + IntegerSource() + ", " + IntegerSource() + ";";
        case 2: return binary("and");
        case 3: return binary("or");
        case 4: return binary("xor");
        case 5: return binary("imax");
        case 6: return binary("umin");
        case 7: return binary("ishl");
        case 8: return "ushr " + result + ", " + IntegerSource() + ", " + amount + ";";
        case 9: return "ishr " + result + ", " + IntegerSource() + ", " + amount + ";";
        case 10: return "and " + result + ", " + IntegerSource() + ", l(255, 65535, 255, 65535);";
        case 11:
            return "ubfe " + result + ", l(" + std::to_string(1 + Pick(16)) + ", 8, 4, 16), " + amount + ", " + IntegerSource() +
                   ";";
        case 12:
            return "ibfe " + result + ", l(8, " + std::to_string(1 + Pick(16)) + ", 12, 5), " + amount + ", " + IntegerSource() +
                   ";";
        case 13: return "ineg " + result + ", " + std::string(PickOf<const char*>({"r2", "r3"})) + Swizzle() + ";";
        case 16: {
            // An amount masked to the bits the shift reads, to none of them, or to some; the vec4 path takes only a mask
            // that is the same in every channel. The amount is read through the and's own swizzle or another.
            const std::string swizzle = Swizzle();
            return "and r4.xyzw, " + std::string(PickOf<const char*>({"r2", "r3"})) + swizzle + ", l(" +
                   PickOf<const char*>({"31, 63, 32, 0", "63, 32, 31, 255", "31, 31, 31, 31", "63, 63, 63, 63", "32, 32, 32, 32",
                                        "15, 15, 15, 15"}) +
                   "); " + PickOf<const char*>({"ishl ", "ushr ", "ishr "}) + result + ", " + IntegerSource() + ", r4" +
                   (Pick(2) == 0 ? swizzle : Swizzle()) + ";";
        }
        case 17:
            // The low bits cleared by a shift right and back.
            return "ushr r4.xyzw, " + IntegerSource() + ", " + sameAmount + "; ishl " + result + ", r4" + Swizzle() + ", " +
                   sameAmount + ";";
        case 18:
            // A minimum or maximum of a minimum or maximum with constants.
            return std::string(PickOf<const char*>({"imin", "imax", "umin", "umax"})) + " r4.xyzw, " + IntegerSource() +
                   ", l(100, -5, 70000, 3); " + PickOf<const char*>({"imin ", "imax ", "umin ", "umax "}) + result + ", r4" +
                   Swizzle() + ", l(-20, 4000, 7, 65536);";
        case 19:
            // An equality of a sum with a constant, its mask selecting.
            return "iadd r4.xyzw, " + IntegerSource() + ", l(5, -7, 255, 65536); " + PickOf<const char*>({"ieq", "ine"}) +
                   " r4.xyzw, r4" + Swizzle() + ", l(12, 0, -1, 65536); movc " + result + ", r4" + Swizzle() + ", " +
                   IntegerSource() + ", " + IntegerSource() + ";";
        case 20:
            // A comparison's mask compared with zero again, and the result selecting.
            return std::string(PickOf<const char*>({"ilt ", "ieq ", "ult "})) + "r4.xyzw, " + IntegerSource() + ", " +
                   IntegerSource() + "; " + PickOf<const char*>({"ine", "ieq"}) + " r4.xyzw, r4" + Swizzle() +
                   ", l(0, 0, 0, 0); movc " + result + ", r4" + Swizzle() + ", " + IntegerSource() + ", " + IntegerSource() + ";";
        case 14:
            // Clamped first: a float beyond the integers converts as the machine's rounding says.
            return "max r4.xyzw, " + FloatSource() +
                   ", l(-1000000.0, -1000000.0, -1000000.0, -1000000.0);"
                   "min r4.xyzw, r4.xyzw, l(1000000.0, 1000000.0, 1000000.0, 1000000.0); ftoi " +
                   result + ", r4" + Swizzle() + ";";
        default:
            return "ieq r4.xyzw, " + IntegerSource() + ", " + IntegerSource() + "; movc " + result + ", r4" + Swizzle() + ", " +
                   IntegerSource() + ", " + IntegerSource() + ";";
        }
    }

    std::mt19937 m_random;
};

/// One generation a test.
class PeepholeOnRandomProgramsOfAGeneration : public testing::TestWithParam<RENDER_CORE_FAMILY>
{
};

TEST_P(PeepholeOnRandomProgramsOfAGeneration, ComputeTheSameWithAndWithoutThePass)
{
    const RENDER_CORE_FAMILY family = GetParam();
    constexpr uint32_t g_cPrograms = 128;
    constexpr uint32_t g_cStatements = 20;
    const auto differenceOf = [family](const std::string& text, uint32_t seed, uint32_t run) {
        SKernelCheck check;
        check.family = family;
        check.level = OPTIMIZER_LEVEL::LEVEL_3;
        check.seed = seed;
        check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
        check.options = {{OPTION::RUN_PEEPHOLE, run != 0 ? 1u : 0u},
                         {OPTION::IGNORE_SIGNED_ZEROS, 0},
                         {OPTION::ASSUME_FINITE_MATH, 0},
                         {OPTION::ALLOW_UNSAFE_MATH, 0},
                         {OPTION::FUSE_MAD, 0},
                         {OPTION::FOLD_NARROW_VIEWS, run == 2 ? 1u : 0u}};
        CKernelModel model;
        return CheckKernel(check, &model).difference;
    };
    // A program that the compile gets wrong without the pass shows a fault of some other part; it is left out.
    uint32_t leftOut = 0;
    for (uint32_t program = 0; program < g_cPrograms; ++program)
    {
        const std::string text = CRandomShader(100 + program).Make(g_cStatements, program % 2 != 0);
        SCOPED_TRACE(text);
        if (!differenceOf(text, program + 1, 0).empty())
        {
            ++leftOut;
            continue;
        }
        // The pass on, and on with the late run's narrow views.
        for (const uint32_t run : {1u, 2u})
        {
            SCOPED_TRACE(std::string(GetGenerationName(family)) + ", run " + std::to_string(run));
            EXPECT_EQ(differenceOf(text, program + 1, run), "");
        }
    }
    RecordProperty("programs left out", static_cast<int>(leftOut));
}

INSTANTIATE_TEST_SUITE_P(Generations, PeepholeOnRandomProgramsOfAGeneration, testing::ValuesIn(g_cTestGenerations),
                         [](const auto& test) { return std::string(GetGenerationName(test.param)); });

/// Found among the random programs: two extracts whose fields do not overlap compose into one that gives zero. With its
/// width and offset moved into registers on all lanes and read as one element, another channel's value was lost.
TEST(PeepholeOnRandomPrograms, ComposedExtractsKeepTheOtherChannels)
{
    const char* const shader =
        "ps_5_0; dcl_constant_buffer cb0[2]; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw;"
        "dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_temps 5; mov r0.xyzw, v0.xyzw;"
        "mul r1.xyzw, v1.xyzw, cb0[0].xyzw; mul r2.xyzw, v0.wzyx, l(1000.0, -700.0, 65536.0, 3.0); ftoi r2.xyzw, r2.xyzw;"
        "mul r3.xyzw, v1.xyzw, l(-300.0, 900.0, 255.0, 70000.0); ubfe r3.xz, l(8, 8, 4, 16), l(23, 25, 8, 16), r3.zzyz;"
        "ineg r3.xy, r3.zzxy; ubfe r3.x, l(6, 8, 4, 16), l(13, 26, 8, 16), l(0, -3, 24, 16711935);"
        "ubfe r3.xy, l(13, 8, 4, 16), l(1, 16, 8, 16), r3.wxzw; ishr r2.xz, r2.xxxx, l(28, 5, 8, 16);"
        "mov o0.xyzw, r0.xyzw; mov o1.xyzw, r1.xyzw; mov o2.xyzw, r2.xyzw; mov o3.xyzw, r3.xyzw; ret";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
    {
        for (const bool isOn : {true, false})
        {
            SCOPED_TRACE(std::string(GetGenerationName(family)) + (isOn ? " with" : " without") + " the composition");
            SKernelCheck check;
            check.family = family;
            check.level = OPTIMIZER_LEVEL::LEVEL_3;
            check.seed = 55;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(shader));
            check.options = {{OPTION::RUN_PEEPHOLE, 1}, {OPTION::COMPOSE_BIT_FIELD_EXTRACTS, isOn ? 1u : 0u}};
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

} // namespace
} // namespace TARN
