// The IL side of the kernel check: its inputs, its evaluation and its comparison, and what it reports while the stage drivers
// give no kernel.
#include "tests/support/kernel/kernel_check.h"

#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/vertex_shader.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"

#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d9_assembler.h"
#include "tests/support/il/pass_bench.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_liberties.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>

namespace TARN::Test
{
namespace
{

/// o0 = v0 * v1 + cb0[1], o1 = its reciprocal square root.
ErrorCode BuildVertexShader(CShader& shader)
{
    for (uint32_t number = 0; number < 2; ++number)
        shader.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    shader.DeclareOutput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
    shader.DeclareConstantBufferUsed(0);
    shader.DeclareTemporaryRegisters(1);
    return AssembleInto(shader, "MAD o0, v0, v1, cb0[1]; RSQ o1, |v0|; END");
}

/// Spoils a lane of the machine's run, as a wrong kernel would give it.
using FSpoil = std::function<void(SILResult&)>;

/// The kernel model, whose every lane `spoil` (where given) changes after the run: the check must see the difference.
class CSpoilingModel final : public IMachineModel
{
public:
    explicit CSpoilingModel(FSpoil spoil) : m_spoil(std::move(spoil)) {}
    SMachineResult Run(const SMachineRun& run) override
    {
        SMachineResult result = m_model.Run(run);
        for (SILResult& lane : result.lanes)
        {
            if (m_spoil)
                m_spoil(lane);
        }
        return result;
    }

private:
    CKernelModel m_model;
    FSpoil m_spoil;
};

/// Gives `channel` of output 0 the bits `bits`, where the lane writes it.
FSpoil SetOutputChannel(uint32_t channel, uint32_t bits)
{
    return [channel, bits](SILResult& lane) {
        if (const auto output = lane.outputs.find(0); output != lane.outputs.end())
            output->second.bits[channel] = bits;
    };
}

SKernelCheck MakeCheck(SCheckedShader shader)
{
    SKernelCheck check;
    check.shader = std::move(shader);
    check.seed = 11;
    return check;
}

constexpr RENDER_CORE_FAMILY g_cGenerations[] = {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B,
                                                 RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D};

/// Compiles the assembly of `text` on every generation at the lowest and the highest level, and expects each kernel to compute
/// what the IL computes on the model of the machine.
void ExpectKernelsAgreeEverywhere(const std::string& text)
{
    const SD3D10Shader shader = AssembleD3D10(text);
    for (const RENDER_CORE_FAMILY family : g_cGenerations)
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SCOPED_TRACE(std::string(GetGenerationName(family)) + ", level " + std::to_string(static_cast<uint32_t>(level)));
            SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(shader));
            check.family = family;
            check.level = level;
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
}
TEST(KernelCheck, ReportsTheCompileThatFailsAfterEvaluatingTheShader)
{
    // The core after LoomD gets no machine code, so its compile fails after the IL has been evaluated.
    {
        SKernelCheck check = MakeCheck(SCheckedShader::FromIL(SHADER_TYPE::VERTEX, BuildVertexShader));
        check.family = RENDER_CORE_FAMILY::NEWEST;
        const SKernelReport report = CheckKernel(check, nullptr);
        EXPECT_EQ(report.difference.rfind("not compiled", 0), 0u) << report.difference;
        ASSERT_EQ(report.expected.size(), check.width);
        // The evaluation follows the drawn inputs.
        const SILValue& v0 = report.inputs[5].inputs.at(0);
        const SILValue& v1 = report.inputs[5].inputs.at(1);
        const SILValue& row = report.inputs[5].constantBuffers.at(0).at(1);
        EXPECT_EQ(report.expected[5].outputs.at(0).Float(2), v0.Float(2) * v1.Float(2) + row.Float(2));
    }

    EXPECT_EQ(
        CheckKernel(MakeCheck(SCheckedShader::FromIL(SHADER_TYPE::VERTEX, [](CShader&) { return ErrorCode::Failed(); })), nullptr)
            .difference,
        "not translated");
    // Shaders that compile; without a model their kernels are not run.
    for (const char* text : {"ps_4_0; dcl_input_ps.mode(2) v1.xy; dcl_output o0.xyzw; deriv_rtx o0, v1.xxyy; ret",
                             "vs_4_0; dcl_input v0; dcl_output o0.xyzw; mul o0, v0, v0; ret"})
    {
        SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(text)));
        check.family = RENDER_CORE_FAMILY::LOOM_A;
        EXPECT_EQ(CheckKernel(check, nullptr).difference, "not run: there is no model of the machine") << text;
    }
    // A Direct3D 9 vertex shader compiles on the SIMD path; without a model its kernel is not run.
    const SKernelReport d3d9 =
        CheckKernel(MakeCheck(SCheckedShader::FromD3D9(AssembleD3D9("vs_2_0; dcl_position v0; mov oPos, v0"))), nullptr);
    EXPECT_EQ(d3d9.difference.rfind("not run", 0), 0u) << d3d9.difference;
}

TEST(KernelCheck, FindsTheFirstOutputThatDiffers)
{
    SKernelCheck check = MakeCheck(SCheckedShader::FromIL(SHADER_TYPE::VERTEX, BuildVertexShader));
    const SKernelReport first = CheckKernel(check, nullptr);
    const SKernelReport second = CheckKernel(check, nullptr);
    EXPECT_EQ(FindFirstDifference(first.expected, second.expected, 0), "");

    // The same shader with one input changed: its lane and output are named.
    const auto compiler = MakeTestCompiler();
    const auto shader = MakeTestShader<CVertexShader>(*compiler);
    ASSERT_TRUE(BuildVertexShader(*shader).Succeeded());
    std::vector<SILEnvironment> inputs = first.inputs;
    EXPECT_EQ(FindFirstDifference(first.expected, EvaluateLanes(*shader, inputs), 0), "");
    inputs[3].inputs[1].bits[1] = std::bit_cast<uint32_t>(100.0f);
    const std::string difference = FindFirstDifference(first.expected, EvaluateLanes(*shader, inputs), 0);
    EXPECT_EQ(difference.rfind("lane 3: o0.y: the IL gives 0x", 0), 0u) << difference;

    // Math functions may lie a few units in the last place apart; small integers never.
    std::vector<SILResult> close = first.expected;
    close[0].outputs[1].bits[0] += 3;
    EXPECT_EQ(FindFirstDifference(first.expected, close, 4), "");
    close[0].outputs[1].bits[0] += 3;
    EXPECT_NE(FindFirstDifference(first.expected, close, 4), "");
    std::vector<SILResult> integers(1), other(1);
    integers[0].outputs[0] = SILValue::Bits(5, 0, 0, 0);
    other[0].outputs[0] = SILValue::Bits(6, 0, 0, 0);
    EXPECT_EQ(FindFirstDifference(integers, other, 4),
              "lane 0: o0.x: the IL gives 0x5 (7.00649e-45), the machine 0x6 (8.40779e-45)");
    other[0] = {};
    other[0].isDiscarded = true;
    EXPECT_EQ(FindFirstDifference(integers, other, 4), "lane 0: the machine discards the pixel");
    other[0] = integers[0];
    other[0].otherOutputs[{IL_REGISTER_TYPE::OUTPUT_STENCIL}] = SILValue();
    EXPECT_EQ(FindFirstDifference(integers, other, 4), "lane 0: output_stencil0 is written by the machine only");
}

// The allowance covers only the channels and words that float arithmetic of the lane rounded, directly or through moves,
// extremes and loads of such words: a value moved, computed with integers, or loaded and stored untouched must come out
// exactly, even in a shader that uses math functions, and so must a register that an exact value overwrote, an integer
// converted that the float holds, and texels that a gather or a sample without filtering gives as they stand.
TEST(KernelCheck, AllowsUnitsInTheLastPlaceOnlyWhereFloatArithmeticRounded)
{
    constexpr SILBinding view = {IL_REGISTER_TYPE::UAV, 0, 0};
    SILEnvironment environment;
    environment.inputs[0] = SILValue::Floats(1.5f, -2.25f, 3.0f, 0.75f);
    environment.inputs[1] = SILValue::Floats(0.1f, 7.0f, -0.3f, 2.5f);
    environment.surfaces[view] = SILSurface::Words({std::bit_cast<uint32_t>(0.5f), std::bit_cast<uint32_t>(1.25f)});
    // A 2x2 texture of two levels; s0 takes the nearest texel of the nearest level, s1 filters within a level, s2 between
    // levels.
    SILSurface texture = SILSurface::Texture(SHADER_RESOURCE_TYPE::TEXTURE_2D, 2, 2, {});
    texture.levels = 2;
    for (const float texel : {0.1f, 0.2f, 0.3f, 0.4f, 0.7f})
        texture.texels.push_back(SILValue::Floats(texel, -texel, 3 * texel, 1));
    environment.surfaces[{IL_REGISTER_TYPE::RESOURCE, 0, 0}] = texture;
    const auto sampler = [](SIL_FILTER filter, SIL_FILTER mipFilter) {
        SILSampler made;
        made.filter = filter;
        made.mipFilter = mipFilter;
        made.comparison = SIL_COMPARISON::LESS;
        return made;
    };
    environment.samplers[{IL_REGISTER_TYPE::SAMPLER, 0, 0}] = sampler(SIL_FILTER::POINT, SIL_FILTER::POINT);
    environment.samplers[{IL_REGISTER_TYPE::SAMPLER, 0, 1}] = sampler(SIL_FILTER::LINEAR, SIL_FILTER::POINT);
    environment.samplers[{IL_REGISTER_TYPE::SAMPLER, 0, 2}] = sampler(SIL_FILTER::POINT, SIL_FILTER::LINEAR);
    struct SCase
    {
        const char* text;
        bool nudgesMemory; ///< word 0 of u0, else o0.x
        bool isAllowed;
    };
    const SCase cases[] = {
        {"MOV o0, v0", false, false},
        {"ADD_I32 o0, v0, l(1)", false, false},
        {"RSQ o0, |v0|", false, true},
        {"ADD_F32 o0, v0, v1", false, true},
        {"RSQ r0, |v0|; MOV o0, -r0.x", false, true},
        {"STORE_RAW u0.x, l(0), v0.x; RSQ o0, |v0|", true, false},
        {"LOAD_RAW r0.x, l(4), u0; STORE_RAW u0.x, l(0), r0.x; RSQ o0, |v0|", true, false},
        {"MUL_F32 r0, v0, v1; STORE_RAW u0.x, l(0), r0.x; MOV o0, l(1)", true, true},
        {"RSQ r0, |v0|; MAX_F32 o0, r0, l(0)", false, true},
        {"RSQ r0, |v0|; STORE_RAW u0.x, l(0), r0.x; LOAD_RAW r1.x, l(0), u0; MOV o0, r1.x", false, true},
        {"RSQ r0, |v0|; MOV r0.x, v0.x; MOV o0, r0", false, false},
        // A select passes on the rounding of the source that it chooses in each channel, not of its condition or the other.
        {"RSQ r0, |v0|; SELECT.nz o0, r0, v0, v1", false, false},
        {"RSQ r0, |v0|; SELECT.nz o0, v0, v1, r0", false, false},
        {"RSQ r0, |v0|; SELECT.nz o0, v0, r0, v1", false, true},
        {"RSQ r0, |v0|; SELECT_CMP_F32.lt o0, r0, v1, r0, v1", false, false},
        {"RSQ r0, |v0|; SWAP_IF o1, o0, v0, r0, v1", false, true},
        {"RSQ r0, |v0|; SWAP_IF o0, o1, v0, r0, v1", false, false},
        {"RSQ r0, |v0|; BUILD_VECTOR o0, v0, r0, r0, r0", false, false},
        // Bitwise operations and integer moves keep every bit in its place; shifts and integer sums do not.
        {"RSQ r0, |v0|; XOR o0, r0, l(0x80000000)", false, true},
        {"MUL_F32 r0, -|v0|, |v1|; AND o0, r0, l(0x7FFFFFFF)", false, true},
        {"RSQ r0, |v0|; MOV_I32 o0, r0", false, true},
        {"RSQ r0, |v0|; SHL o0, r0, l(0)", false, false},
        {"RSQ r0, |v0|; MAX_I32 o0, r0, l(0x3F000000)", false, true},
        // A float rounded to an integer is exact, and carries only what rounded its source.
        {"FLOOR_F32 o0, v0", false, false},
        {"RSQ r0, |v0|; MUL_F32 r0, r0, l(16777216.0); FLOOR_F32 o0, r0", false, true},
        // An atomic answers with the word as memory held it; a bitwise atomic keeps the word's rounding.
        {"RSQ r0, |v0|; STORE_RAW u0.x, l(0), r0.x; ATOMIC_EXCHANGE_RETURN o0.x, u0, l(0), l(7)", false, true},
        {"RSQ r0, |v0|; STORE_RAW u0.x, l(0), r0.x; ATOMIC_OR u0, l(0), l(0x80000000); MOV o0, l(1)", true, true},
        {"RSQ r0, |v0|; STORE_RAW u0.x, l(0), r0.x; ATOMIC_ADD u0, l(0), l(1); MOV o0, l(1)", true, false},
        {"RSQ r0, |v0|; ATOMIC_MAX_U32 u0, l(0), r0.x; MOV o0, l(1)", true, true},
        // An integer converts exactly where the float holds it: below 2^24 in magnitude, or with its low bits zero.
        {"I32_TO_F32 o0, l(16777215, 0, 0, 0)", false, false},
        {"I32_TO_F32 o0, l(-2147483648, 0, 0, 0)", false, false},
        {"I32_TO_F32 o0, l(16777217, 0, 0, 0)", false, true},
        {"U32_TO_F32 o0, l(0xFFFFFF00, 0, 0, 0)", false, false},
        {"U32_TO_F32 o0, l(0xFFFFFFFF, 0, 0, 0)", false, true},
        {"I16_TO_F32 o0, l(-32768, 0, 0, 0)", false, false},
        {"RSQ r0, |v0|; AND r0, r0, l(0x7F000000); I32_TO_F32 o0, r0", false, true},
        // A gather, a comparison and a sample of one texel of one level give texels as they stand; filtering rounds.
        {"GATHER4 o0, l(0.5, 0.5, 0, 0), t0, s1", false, false},
        {"SAMPLE_LOD o0, l(0.25, 0.75, 0, 0), t0, s0, l(0.3)", false, false},
        {"SAMPLE_LOD o0, l(0.25, 0.75, 0, 0), t0, s2, l(0.0)", false, false},
        {"SAMPLE_CMP_LOD_ZERO o0, l(0.5, 0.5, 0, 0), t0, s0, l(0.25)", false, false},
        {"SAMPLE_LOD o0, l(0.5, 0.5, 0, 0), t0, s1, l(0.0)", false, true},
        {"SAMPLE_LOD o0, l(0.25, 0.75, 0, 0), t0, s2, l(0.5)", false, true},
        {"SAMPLE_CMP_LOD_ZERO o0, l(0.5, 0.5, 0, 0), t0, s1, l(0.25)", false, true},
    };
    for (const SCase& test : cases)
    {
        const std::vector<SILResult> expected = {EvaluateIL(*CPassBench(test.text).shader, environment)};
        ASSERT_EQ(expected[0].error, "") << test.text;
        std::vector<SILResult> machine = expected;
        ++(test.nudgesMemory ? machine[0].surfaces.at(view).words[0] : machine[0].outputs.at(0).bits[0]);
        EXPECT_EQ(FindFirstDifference(expected, machine, 4).empty(), test.isAllowed) << test.text;
        EXPECT_EQ(FindFirstDifference(expected, machine, 0).empty(), false) << test.text;
    }
}

// The machine's float arithmetic gives a NaN of its own where the IL's gives one, at any tolerance; a word whose bits are a
// NaN's but that no float arithmetic gave (a mask of all ones, a constant moved) must come out as it stands.
TEST(KernelCheck, TakesAnotherNaNOnlyForOneThatFloatArithmeticGave)
{
    SILEnvironment environment;
    environment.inputs[0] = SILValue::Floats(1.5f, -2.25f, 3.0f, 0.75f);
    const struct
    {
        const char* text;
        bool isAllowed;
    } cases[] = {
        {"ADD_F32 o0, l(0x7F800000, 0, 0, 0), l(0xFF800000, 0, 0, 0)", true},
        {"MUL_F32 r0, v0, l(0x7FC00001, 1.0, 1.0, 1.0); MOV o0, r0", true},
        // The extreme of two NaNs is one of them, which float arithmetic gave.
        {"MOV r0, l(0x7FC00002, 0, 0, 0); MIN_F32 o0, r0, l(0x7FC00001, 0, 0, 0)", true},
        {"MOV o0, l(0xFFFFFFFF, 0, 0, 0)", false},
        {"OR o0, v0, l(0xFFFFFFFF, 0, 0, 0)", false},
        // An or with all ones gives them whatever the rounded sum held; an and keeps the NaN that the sum gave.
        {"ADD_F32 r0, v0, v0; OR o0, r0, l(0xFFFFFFFF, 0, 0, 0)", false},
        {"ADD_F32 r0, l(0x7F800000, 0, 0, 0), l(0xFF800000, 0, 0, 0); AND o0, l(0x7FFFFFFF, 0, 0, 0), r0", true},
        {"MOV r0, l(0x7FC00001, 0, 0, 0); MOV o0, r0", false},
    };
    for (const auto& [text, isAllowed] : cases)
    {
        const std::vector<SILResult> expected = {EvaluateIL(*CPassBench(text).shader, environment)};
        ASSERT_EQ(expected[0].error, "") << text;
        ASSERT_TRUE(std::isnan(expected[0].outputs.at(0).Float(0))) << text;
        std::vector<SILResult> machine = expected;
        machine[0].outputs.at(0).bits[0] ^= 0x00000001u;
        machine[0].outputs.at(0).bits[0] |= 0x00400000u;
        for (const uint32_t tolerance : {0u, 4u})
            EXPECT_EQ(FindFirstDifference(expected, machine, tolerance).empty(), isAllowed) << text << ", " << tolerance;
    }

    // So it is with the words of memory: the sum's NaN in word 0, a mask of all ones in word 1.
    const SILBinding view = {IL_REGISTER_TYPE::UAV, 0, 0};
    std::vector<SILResult> stored(1);
    SILSurface& words = stored[0].surfaces[view] = SILSurface::Words({0x7FFFFFFF, 0xFFFFFFFF});
    words.NoteRounded(0, true);
    for (const uint32_t word : {0u, 1u})
    {
        std::vector<SILResult> machine = stored;
        machine[0].surfaces.at(view).words[word] = 0x7FC00001u;
        for (const uint32_t tolerance : {0u, 4u})
            EXPECT_EQ(FindFirstDifference(stored, machine, tolerance).empty(), word == 0) << "word " << word << ", " << tolerance;
    }
}

// A rewritten program that stops where the earlier one stops, on the same fault, computes what it computes; the first
// difference of a program against the machine would name the earlier program's stop.
TEST(KernelCheck, ComparesWithAnEarlierProgramLaneByLaneAndTheSameStopAgrees)
{
    const auto lanes = [](std::vector<std::pair<uint32_t, std::string>> given) {
        std::vector<SILResult> results(given.size());
        for (size_t lane = 0; lane < given.size(); ++lane)
        {
            results[lane].outputs[0] = SILValue::Bits(given[lane].first, 0, 0, 0);
            results[lane].error = given[lane].second;
        }
        return results;
    };
    const std::string past = "a write at a run-time index, x0[3], lies past its declared array";
    struct SCase
    {
        std::vector<std::pair<uint32_t, std::string>> earlier, rewritten;
        const char* difference;
    };
    const SCase cases[] = {
        {{{5, ""}, {0, past}}, {{5, ""}, {0, past}}, ""},
        {{{5, past}, {6, ""}}, {{5, past}, {7, ""}}, "lane 1: o0.x: the IL gives 0x6 (8.40779e-45), the machine 0x7"},
        {{{5, past}}, {{5, ""}}, "lane 0: the IL cannot be evaluated: a write"},
        {{{5, ""}}, {{5, past}}, "lane 0: the rewritten IL cannot be evaluated: a write"},
        {{{5, past}}, {{5, "the program does not end"}}, "lane 0: the IL cannot be evaluated: a write"},
        {{{5, ""}}, {{5, ""}, {5, ""}}, "the IL runs 1 lanes, the machine 2"},
    };
    for (const SCase& test : cases)
    {
        const std::string difference = FindDifferenceFromEarlier(lanes(test.earlier), lanes(test.rewritten));
        EXPECT_EQ(difference.substr(0, std::strlen(test.difference)), test.difference) << difference;
        EXPECT_EQ(difference.empty(), test.difference[0] == 0) << difference;
    }
    // Where the first difference against the machine finds one.
    EXPECT_NE(FindFirstDifference(lanes({{5, past}}), lanes({{5, past}}), 0), "");
}

TEST(KernelCheck, DrawsPixelQuadsAndComputeGroups)
{
    SKernelCheck pixel = MakeCheck(SCheckedShader::FromIL(SHADER_TYPE::PIXEL, [](CShader& shader) {
        static_cast<CPixelShader&>(shader).DeclareInput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW,
                                                        SHADER_INTERPOLATION_MODE::LINEAR);
        shader.DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        return AssembleInto(shader, "DERIV_X_FINE o0, v1; END");
    }));
    const SKernelReport quads = CheckKernel(pixel, nullptr);
    ASSERT_EQ(quads.expected.size(), 8u);
    // The inputs are planes, so every pixel of a quad has the plane's slope as its derivative.
    const SILPlane& plane = quads.inputs[6].pixel.planes.at(1);
    EXPECT_EQ(quads.expected[6].outputs.at(0).Float(3), plane.ddx[3]);

    SKernelCheck compute = MakeCheck(SCheckedShader::FromIL(SHADER_TYPE::COMPUTE, [](CShader& shader) {
        shader.DeclareUAVRaw(0, {});
        shader.DeclareTemporaryRegisters(1);
        return AssembleInto(shader, "SHL r0.x, thread_id_in_group_flat.x, l(2); STORE_RAW u0.x, r0.x, thread_id.x; END");
    }));
    const SKernelReport group = CheckKernel(compute, nullptr);
    ASSERT_EQ(group.expected.size(), 8u);

    // A declared group runs whole.
    compute.shader = SCheckedShader::FromIL(SHADER_TYPE::COMPUTE, [](CShader& shader) {
        static_cast<CComputeShader&>(shader).DeclareThreadGroupSize(4, 3, 1);
        return AssembleInto(shader, "END");
    });
    EXPECT_EQ(CheckKernel(compute, nullptr).expected.size(), 12u);
    // The group's memory is the first lane's.
    const std::vector<uint32_t>& words = group.expected.front().surfaces.at({IL_REGISTER_TYPE::UAV}).words;
    EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + 8), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(KernelCheck, InputsThatLeaveTheirModeToThePipelineTakeItsModeForWhatTheyHold)
{
    // Texture coordinates take the state's texture mode; an input that holds nothing in particular is constant.
    struct SCase
    {
        SHADER_USAGE usage;
        SHADER_INTERPOLATION_MODE textureMode;
        bool isConstant;
    };
    const SCase cases[] = {
        {SHADER_USAGE::NONE, SHADER_INTERPOLATION_MODE::LINEAR, true},
        {SHADER_USAGE::TEXTURE_COORDINATE, SHADER_INTERPOLATION_MODE::LINEAR, false},
        {SHADER_USAGE::TEXTURE_COORDINATE, SHADER_INTERPOLATION_MODE::CONSTANT, true},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(test.usage));
        SKernelCheck pixel = MakeCheck(SCheckedShader::FromIL(SHADER_TYPE::PIXEL, [&test](CShader& shader) {
            shader.DeclareInput(1, test.usage, SHADER_MASK::XYZW);
            shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
            return AssembleInto(shader, "MOV o0, v1; END");
        }));
        pixel.state.pixel.textureInterpolation = test.textureMode;
        const SKernelReport report = CheckKernel(pixel, nullptr);
        ASSERT_EQ(report.expected.size(), 8u);
        const SILPlane& plane = report.inputs[5].pixel.planes.at(1);
        const float centre = plane.origin.Float(0) + 3.5f * plane.ddx[0] + 0.5f * plane.ddy[0];
        EXPECT_EQ(report.expected[5].outputs.at(0).Float(0), test.isConstant ? plane.origin.Float(0) : centre);
    }
}

TEST(KernelCheck, DrawsOnePrimitiveForAPixelThread)
{
    // Every lane of the thread reads the same planes; the position's x and y are the screen's, at the pixel's centre; a
    // texture has one level, so that no sample depends on a rule for choosing levels.
    SKernelCheck pixel = MakeCheck(SCheckedShader::FromIL(SHADER_TYPE::PIXEL, [](CShader& shader) {
        shader.DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        shader.DeclareInput(1, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        shader.DeclareResource(0, SHADER_RESOURCE_TYPE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
        shader.DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        return AssembleInto(shader, "MOV o0, v0; END");
    }));
    const SKernelReport report = CheckKernel(pixel, nullptr);
    ASSERT_EQ(report.inputs.size(), 8u);
    for (const SILEnvironment& lane : report.inputs)
    {
        EXPECT_EQ(lane.pixel.planes.at(1).origin, report.inputs[0].pixel.planes.at(1).origin);
        EXPECT_EQ(lane.pixel.planes.at(1).ddx, report.inputs[0].pixel.planes.at(1).ddx);
    }
    // Lane 5 is the second pixel of the second quad: at (3, 0), its centre at (3.5, 0.5).
    EXPECT_EQ(report.expected[5].outputs.at(0).Float(0), 3.5f);
    EXPECT_EQ(report.expected[5].outputs.at(0).Float(1), 0.5f);
    ASSERT_EQ(report.inputs[0].surfaces.count({IL_REGISTER_TYPE::RESOURCE, 0, 0}), 1u);
    const SILSurface& texture = report.inputs[0].surfaces.at({IL_REGISTER_TYPE::RESOURCE, 0, 0});
    EXPECT_EQ(texture.levels, 1u);
    EXPECT_EQ(texture.texels.size(), size_t{texture.width} * texture.height);
}

/// A vertex shader of one input, one output and two temporaries, around `code`.
SCheckedShader VertexShaderOf(std::string code)
{
    return SCheckedShader::FromIL(SHADER_TYPE::VERTEX, [code = std::move(code)](CShader& shader) {
        shader.DeclareInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        shader.DeclareConstantBufferUsed(0);
        shader.DeclareTemporaryRegisters(2);
        return AssembleInto(shader, code);
    });
}

TEST(KernelCheck, RedrawsInputsUntilTheIlHasAResultAndReadsInside)
{
    struct SCase
    {
        const char* what;
        const char* code;
        RENDER_CORE_FAMILY oldest;
    };
    const SCase cases[] = {
        // A loop that doubles its input until it passes 100 ends only where every lane's input lies above zero: neither
        // small floats nor small integers (denormal floats, flushed on the older generations) do that for all eight lanes.
        {"a loop that counts up to an input",
         "MOV r0, v0; LOOP; CMP_F32.lt r1.x, l(100.0), r0.x; BREAK_IF.nz r1.x; ADD_F32 r0, r0, r0; END_LOOP; MOV o0, r0; END",
         RENDER_CORE_FAMILY::LOOM_A},
        // An index taken from an input's bits: a float's lies far past the buffer, where the machine promises nothing.
        // LoomA's vertex kernels read such a buffer through the sampler, which the model does not run.
        {"a constant read at an input's bits", "MOV r0.x, v0.x; MOV o0, cb0[r0.x + 1]; END", RENDER_CORE_FAMILY::LOOM_B},
        // A buffer declared without a size holds as many rows as any buffer can, here up to 449.
        {"a constant read far into its buffer", "SHL r0.x, v0.x, l(6); MOV o0, cb0[r0.x + 1]; END", RENDER_CORE_FAMILY::LOOM_B},
    };
    CKernelModel model;
    for (const SCase& test : cases)
    {
        for (const RENDER_CORE_FAMILY family : g_cGenerations)
        {
            for (const uint32_t seed : {1u, 2u})
            {
                if (family < test.oldest)
                    continue;
                SCOPED_TRACE(std::string(test.what) + ", generation " + std::to_string(static_cast<uint32_t>(family)) +
                             ", seed " + std::to_string(seed));
                SKernelCheck check = MakeCheck(VertexShaderOf(test.code));
                check.family = family;
                check.seed = seed;
                // Lanes that loop for ever give up soon.
                check.stepLimit = 20'000;
                const SKernelReport report = CheckKernel(check, &model);
                EXPECT_EQ(report.difference, "");
                for (const SILResult& lane : report.expected)
                    EXPECT_EQ(lane.outsideRead, "");
            }
        }
    }
}

TEST(KernelCheck, AKernelMayRunAsLongAsItsIlDoes)
{
    // Every lane counts to 300,000, which takes the kernel more words than a run may take at the least.
    const char* const counting = "MOV r1, l(0); COUNTED_LOOP r0.x, l(0), l(300000), l(1); ADD_I32 r1.x, r1.x, v0.x; "
                                 "END_COUNTED_LOOP; MOV o0, r1; END";
    CKernelModel model;
    SKernelCheck check = MakeCheck(VertexShaderOf(counting));
    check.family = RENDER_CORE_FAMILY::LOOM_C;
    check.level = OPTIMIZER_LEVEL::LEVEL_0;
    const SKernelReport report = CheckKernel(check, &model);
    EXPECT_EQ(report.difference, "");
    ASSERT_FALSE(report.expected.empty());
    EXPECT_GT(report.expected[0].steps, 600'000u);
}

TEST(KernelCheck, AKernelOfLanesThatRunTogetherMayRunAsLongAsTheirIlDoesTogether)
{
    // The pixels of a draw run in lockstep and count their steps together; the run may take four words for each step of
    // each lane, so that a kernel that loops for ever where its IL ends is still stopped, a few times later than the IL.
    class CBudgetModel final : public IMachineModel
    {
    public:
        SMachineResult Run(const SMachineRun& run) override
        {
            budgets.push_back(run.wordBudget);
            SMachineResult result;
            result.error = "not run";
            return result;
        }
        std::vector<uint64_t> budgets;
    };
    constexpr uint32_t g_cCount = 60'000;
    SKernelCheck check = MakeCheck(SCheckedShader::FromIL(SHADER_TYPE::PIXEL, [](CShader& shader) {
        shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        shader.DeclareTemporaryRegisters(2);
        return AssembleInto(shader, "MOV r1, l(0); COUNTED_LOOP r0.x, l(0), l(" + std::to_string(g_cCount) +
                                        "), l(1); ADD_I32 r1.x, r1.x, l(1); END_COUNTED_LOOP; MOV o0, r1; END");
    }));
    check.family = RENDER_CORE_FAMILY::LOOM_C;
    CBudgetModel model;
    const SKernelReport report = CheckKernel(check, &model);
    ASSERT_FALSE(model.budgets.empty()) << report.difference;
    // Each lane runs more than one and at most four instructions a count.
    const uint64_t lanes = report.expected.size();
    ASSERT_GE(lanes, 8u);
    for (const uint64_t budget : model.budgets)
    {
        EXPECT_GE(budget, 4 * lanes * g_cCount);
        EXPECT_LE(budget, 4 * lanes * 4 * g_cCount);
    }
}

TEST(KernelCheck, KeepsTheDrawThatReadsOutsideWhereNoneReadsInside)
{
    // The index lies past the buffer whatever is drawn: the check keeps such a draw, and the evaluator names the read.
    SKernelCheck check = MakeCheck(VertexShaderOf("MOV r0.x, v0.x; MOV o0, cb0[r0.x + 4096]; END"));
    const SKernelReport report = CheckKernel(check, nullptr);
    ASSERT_EQ(report.expected.size(), check.width);
    EXPECT_EQ(report.difference, "not run: there is no model of the machine");
    EXPECT_EQ(report.expected[0].error, "");
    EXPECT_NE(report.expected[0].outsideRead.find("past its buffer"), std::string::npos) << report.expected[0].outsideRead;
}

TEST(KernelCheck, AKernelWhoseILWritesPastItsArrayUnderEveryDrawIsOnlyCompiled)
{
    // The index lies past the array whatever is drawn: where the write lands the IL leaves to the machine.
    SKernelCheck check;
    check.family = RENDER_CORE_FAMILY::LOOM_C;
    check.shader = SCheckedShader::FromD3D10(AssembleD3D10("vs_5_0; dcl_input v0; dcl_output o0; dcl_temps 1;"
                                                           "dcl_indexable_temp 0, 2, 4; ftou r0.x, v0.x; iadd r0.x, r0.x, l(2);"
                                                           "mov x0[r0.x + 0], v0; mov o0, x0[1]; ret"));
    CKernelModel model;
    const SKernelReport report = CheckKernel(check, &model);
    EXPECT_EQ(report.difference, "");
    EXPECT_NE(report.writePastArray.find("lies past its declared array"), std::string::npos) << report.writePastArray;
}

TEST(KernelCheck, AKernelThatReadsElsewhereThanItsILDiffersThoughBothReadOutside)
{
    // The IL reads a view of words, a texture through the sampler, or the immediate constants, at a place that lies past
    // it whatever is drawn; the kernel is compiled from the IL with that place moved, as a compile that addresses the
    // surface wrongly would leave it. Where both reads answered 0 they would agree; each read outside answers the mark of
    // its own place, so the kernel computes something else. Moved inside, the read takes what the surface holds where the
    // IL takes a mark. Left where it was, both take the mark of the same place.
    struct SFarRead
    {
        const char* program;
        IL_OPCODE opcode;
        uint32_t place;
        uint32_t elsewhere;
    };
    const SFarRead reads[] = {
        {"ps_5_0; dcl_resource_raw t0; dcl_output o0; dcl_temps 1; ld_raw r0.x, l(65536), t0; mov o0, r0.xxxx; ret",
         IL_OPCODE::LOAD_RAW, 65536, 131072},
        {"ps_5_0; dcl_resource.mode(3) t0, 0x5555; dcl_output o0; dcl_temps 1; ld r0, l(4096, 1, 0, 0), t0; mov o0, r0; ret",
         IL_OPCODE::LOAD_TEXEL, 4096, 8192},
        // The immediate constants at a run-time row, which the compile cannot bound.
        {"ps_5_0; dcl_constant_buffer cb1[1]; dcl_output o0; dcl_temps 1; icb 1, 2, 3, 4, 5, 6, 7, 8; ftou r0.x, cb1[0].x;"
         "and r0.x, r0.x, l(1); iadd r0.x, l(64), r0.x; mov o0, icb[r0.x + 0]; ret",
         IL_OPCODE::ADD_I32, 64, 128},
    };
    const auto movingTo = [](IL_OPCODE opcode, uint32_t place) {
        return [opcode, place](CShader& shader) {
            CShaderInstructionList& list = shader.GetMainList();
            for (uint32_t position = 0; position < list.GetCount(); ++position)
            {
                CShaderInstruction* instruction = list.GetAt(position);
                if (instruction && instruction->GetOpcode() == opcode)
                    instruction->SetSourceImmediateValue(0, SHADER_CHANNEL::X, &place);
            }
            return ErrorCode::Ok();
        };
    };
    for (const SFarRead& read : reads)
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(std::string(read.program) + ", " + GetGenerationName(family));
            for (const auto& [place, isSame] :
                 {std::pair{read.place, true}, std::pair{read.elsewhere, false}, std::pair{0u, false}})
            {
                SKernelCheck check;
                check.family = family;
                check.shader = SCheckedShader::FromD3D10(AssembleD3D10(read.program));
                check.rewriteBeforeCompile = movingTo(read.opcode, place);
                struct CPrinting final : IMachineModel
                {
                    SMachineResult Run(const SMachineRun& run) override
                    {
                        SMachineResult result = m_model.Run(run);
                        return result;
                    }
                    CKernelModel m_model;
                } model;
                const SKernelReport report = CheckKernel(check, &model);
                if (isSame)
                    EXPECT_EQ(report.difference, "");
                else
                    EXPECT_NE(report.difference.find("o0.x: the IL gives"), std::string::npos)
                        << place << ": " << report.difference;
            }
        }
}

TEST(KernelCheck, AQuotientMayBeTheProductWithTheReciprocalWhereTheOptionsAllowIt)
{
    // Every generation divides by a constant as a multiply by its rounded reciprocal, a unit in the last place from the
    // quotient for a third of the dividends; the subtraction after it makes that difference larger.
    const char* const quotients = "vs_4_0; dcl_input v0; dcl_output o0; dcl_output o1; dcl_temps 1;"
                                  "div r0, v0, l(3.0, 6.0, 7.0, 3.0); mov o0, r0; add o1, r0, -v0.yzwx; ret";
    CKernelModel model;
    for (const RENDER_CORE_FAMILY family : g_cGenerations)
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(quotients)));
        check.family = family;
        EXPECT_EQ(CheckKernel(check, &model).difference, "");
    }
}

/// Runs the shader of IL text at every generation, at the drivers' level and the lowest, and expects the machine to match.
void ExpectEveryGenerationMatches(const char* code)
{
    CKernelModel model;
    for (const RENDER_CORE_FAMILY family : g_cGenerations)
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
        {
            SCOPED_TRACE(std::to_string(static_cast<uint32_t>(family)) + ", level " +
                         std::to_string(static_cast<uint32_t>(level)));
            SKernelCheck check = MakeCheck(VertexShaderOf(code));
            check.family = family;
            check.level = level;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(KernelCheck, AMultiplyAddMayRoundOnceWhereADotProductRoundsAtEveryStep)
{
    // r1 holds 0.625, 0.4, -0.25 and 1: 0.625 * 0.4 - 0.25 is 0 rounded at each step and 2^-28 rounded once, in the
    // multiply-add and in the dot product alike; a machine may give the one and the other either way.
    ExpectEveryGenerationMatches("AND r0, v0, l(0); OR r1, r0, l(0x3F200000, 0x3ECCCCCD, 0xBE800000, 0x3F800000);"
                                 "MAD_F32 o0.x, r1.x, r1.y, r1.z; DOT2_F32 o0.y, r1.zx, r1.wy; MOV o0.zw, r1.zw; END");
}

TEST(KernelCheck, ANaNLitPowerOrCndConditionTakesTheSameWayOnTheMachine)
{
    // The inputs made NaN: lit's power goes through a maximum and a minimum, which give the limit; cnd's 0.5 - s0 fails
    // its compare with zero and selects s1.
    ExpectEveryGenerationMatches("OR r0, v0, l(0x7FC00000); MAX_F32 r1.xy, r0.xy, l(-127.9961);"
                                 "MIN_F32 r1.xy, r1.xy, l(127.9961); ADD_F32 r0.zw, -r0.zw, l(0.5);"
                                 "SELECT_CMP_F32.ge r1.zw, r0.zw, l(0.0), l(0.75), l(0.25); MOV o0, r1; END");
}

TEST(KernelCheck, ANormalizationsProductMayFuseIntoTheAddThatReadsIt)
{
    // The first channel is at least 1000 and the others are small: its normalization lies just below 1, and what the add
    // leaves of it is the rounding of the product alone, which a compile that fuses the product into the add keeps.
    ExpectEveryGenerationMatches("MAX_F32 r1.x, |v0.x|, l(1000.0); MOV r1.yz, v0.yz; NORMALIZE3_F32 r0.xyz, r1;"
                                 "ADD_F32 o0, r0.xxxx, l(-1.0); END");
}

/// Changes the bits of `channel` of output 0 as `change` gives them, where the lane writes it.
FSpoil ChangeOutputChannel(uint32_t channel, std::function<uint32_t(uint32_t)> change)
{
    return [channel, change = std::move(change)](SILResult& lane) {
        if (const auto output = lane.outputs.find(0); output != lane.outputs.end())
            output->second.bits[channel] = change(output->second.bits[channel]);
    };
}

/// Runs `shader` at every generation, at the drivers' level and the highest, and expects the machine to match as it runs
/// and to differ under each of `spoils`: the liberties that excuse the one must not excuse the others.
void ExpectMatchesButNotSpoilt(const std::function<SCheckedShader()>& shader, std::span<const FSpoil> spoils)
{
    CKernelModel model;
    for (const RENDER_CORE_FAMILY family : g_cGenerations)
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SCOPED_TRACE(std::to_string(static_cast<uint32_t>(family)) + ", level " +
                         std::to_string(static_cast<uint32_t>(level)));
            SKernelCheck check = MakeCheck(shader());
            check.family = family;
            check.level = level;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
            for (size_t index = 0; index < spoils.size(); ++index)
            {
                CSpoilingModel spoilt(spoils[index]);
                const SKernelReport rr = CheckKernel(check, &spoilt);
                EXPECT_NE(rr.difference, "") << "spoil " << index;
                if (rr.difference.empty())
                    for (const SILResult& lane : rr.expected)
                    {
                        auto o = lane.outputs.find(0);
                        if (o != lane.outputs.end())
                            fprintf(stderr, "DBG %08x %08x %08x %08x undefined %u unknown %u\n", o->second.bits[0],
                                    o->second.bits[1], o->second.bits[2], o->second.bits[3], rr.undefinedChannels,
                                    rr.unknownChannels);
                    }
            }
        }
    }
}

uint32_t SignFlipped(uint32_t bits)
{
    return bits ^ 0x80000000;
}

TEST(KernelCheck, TheLibertiesOfLitAndCndWithNaNStillTellAWrongLimitOrSelection)
{
    // The inputs made NaN: lit's power is held to the lower limit and cnd's condition selects the first value; the upper
    // limit, the other value or a lost sign is a fault.
    const char* const code = "OR r0, v0, l(0x7FC00000); MAX_F32 r1.xy, r0.xy, l(-127.9961);"
                             "MIN_F32 r1.xy, r1.xy, l(127.9961); ADD_F32 r0.zw, -r0.zw, l(0.5);"
                             "SELECT_CMP_F32.ge r1.zw, r0.zw, l(0.0), l(0.75), l(0.25); MOV o0, r1; END";
    const FSpoil spoils[] = {SetOutputChannel(0, std::bit_cast<uint32_t>(127.9961f)), ChangeOutputChannel(1, SignFlipped),
                             SetOutputChannel(2, std::bit_cast<uint32_t>(0.75f))};
    ExpectMatchesButNotSpoilt([&] { return VertexShaderOf(code); }, spoils);
}

TEST(KernelCheck, ANormalizeDropsOnlyTheProductsOfChannelsKnownAsZero)
{
    // r1.x is a known zero and r1.yz come from the input: the normalize may give 0 in x alone. Neither a dropped y nor a lost
    // sign is excused. In r0.w a zero vector that only the select leaves, which the compile cannot know, normalizes to NaN,
    // and NaN + 1 saturates to 0: a kernel that gives 1 there has dropped a product that it may not.
    const char* const code = "MOV r1.x, l(0.0); MAX_F32 r1.yz, |v0.yz|, l(0.5); NORMALIZE3_F32 r0.xyz, r1;"
                             "SELECT_CMP_F32.ge r1.xyz, |v0.xyz|, l(1e30), v0.xyz, l(0.0); NORMALIZE3_F32 r1.xyz, r1;"
                             "ADD_F32.sat r0.w, r1.x, l(1.0); MOV o0, r0; END";
    const FSpoil spoils[] = {SetOutputChannel(1, 0), ChangeOutputChannel(2, SignFlipped),
                             SetOutputChannel(3, std::bit_cast<uint32_t>(1.0f)),
                             SetOutputChannel(0, std::bit_cast<uint32_t>(0.25f))};
    ExpectMatchesButNotSpoilt([&] { return VertexShaderOf(code); }, spoils);
}

TEST(KernelCheck, ANormalizationsFusedProductStillTellsAWrongSumOrSign)
{
    // The add of the fused normalization gives the rounding of the product; a sum off by more than that, or of the other
    // sign, is a fault.
    const char* const code = "MAX_F32 r1.x, |v0.x|, l(1000.0); MOV r1.yz, v0.yz; NORMALIZE3_F32 r0.xyz, r1;"
                             "ADD_F32 o0, r0.xxxx, l(-1.0); END";
    const FSpoil spoils[] = {ChangeOutputChannel(0, SignFlipped),
                             ChangeOutputChannel(1, [](uint32_t bits) { return bits + (1u << 20); })};
    ExpectMatchesButNotSpoilt([&] { return VertexShaderOf(code); }, spoils);
}

TEST(KernelCheck, ADotProductMayFlushEachOfItsStepsWhereDenormalsFlush)
{
    // x = 0x00E00000 lies just above the normal range. -x * 0.5 + x * 1 is x / 2, a denormal that the IL flushes to zero;
    // the machine multiplies first and flushes that product, which leaves x. The integer add after it sees the bits.
    ExpectEveryGenerationMatches("AND r0, v0, l(0); OR r1, r0, l(0x80E00000, 0x00E00000, 0x3F000000, 0x3F800000);"
                                 "DOT2_F32 r0.x, r1.xy, r1.zw; ADD_I32 o0, r0.xxxx, l(1, 2, 3, 4); END");
}

TEST(KernelCheck, AQuotientTakenAsAProductWithTheReciprocalIsZeroWhereTheReciprocalIsADenormal)
{
    // The divisors lie past 2^126, so that their reciprocals are denormals, which the machine flushes; the quotients 4 / d are
    // not.
    const char* const quotients = "AND r0, v0, l(0); OR r1, r0, l(0x7F000000, 0xFE800000, 0x7F7FFFFF, 0x7E800001);"
                                  "OR r0, r0, l(0x40800000); DIV_F32 o0, r0, r1; END";
    ExpectEveryGenerationMatches(quotients);
}

TEST(KernelCheck, AnIdentityMayKeepADenormalThatTheIlFlushes)
{
    // The mantissa bits of each input are a denormal, or a zero, which the IL's product with one, or its multiply-add whose
    // product is a known zero, flushes; an optimizing compile takes either as a move, which keeps it. What reads the kept
    // denormal, an integer or bit instruction included, computes from it.
    const char* const programs[] = {
        "AND r0, v0, l(0x807FFFFF); MUL_F32 o0, r0, l(1.0, -1.0, 1.0, 1.0); END",
        "MOV r1, l(0.5, 0.5, 0.5, 0.5); AND r0, v0, l(0x807FFFFF); MAD_F32 o0, r1, l(0.0, 0.0, 0.0, 0.0), r0; END",
        ("AND r0, v0, l(0x807FFFFF); MUL_F32 r1, r0, l(-1.0, 1.0, -1.0, 1.0); XOR o0, r1, l(0x80000003, 3, 5, 0x80000000);"
         " END"),
        "AND r0, v0, l(0x007FFFFF); DIV_F32 r1, r0, l(-1.0, -1.0, 1.0, -1.0); ADD_I32 o0, r1, l(1, 1, 1, 1); END",
    };
    CKernelModel model;
    for (const char* program : programs)
    {
        for (const RENDER_CORE_FAMILY family : g_cGenerations)
        {
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
            {
                SCOPED_TRACE(std::string(program) + " on " + std::to_string(static_cast<uint32_t>(family)) + ", level " +
                             std::to_string(static_cast<uint32_t>(level)));
                SKernelCheck check = MakeCheck(VertexShaderOf(program));
                check.family = family;
                check.level = level;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
}

TEST(KernelCheck, AProductWithAConstantZeroMayBeZeroWhereTheOtherFactorIsInfinite)
{
    // Each input becomes an infinity of its sign, whose product with zero is NaN in the IL. A compile that may assume finite
    // floats takes the product as zero and the multiply-add as its addend, so the compare that follows selects the other way.
    const char* const products = "OR r0, v0, l(0x7F800000); AND r0, r0, l(0xFF800000); MUL_F32 r1.x, r0.x, l(0.0);"
                                 "MAD_F32 r1.y, r0.y, l(0.0), l(0.5); SELECT_CMP_F32.ge o0, r1.xxyy, l(0.0), l(1.0), l(-1.0);"
                                 "END";
    ExpectEveryGenerationMatches(products);
}

TEST(KernelCheck, AMinusZeroThatADroppedAdditionOfZeroLeavesGoesOnToWhatReadsIt)
{
    // The inputs' signs masked are zeros of their signs: the IL's sum with +0 makes +0 of each -0, whose reciprocal is +inf
    // and saturates to 1, and the multiply-add's product of -0 the same. A compile that may ignore the sign of a zero drops
    // the additions and keeps the -0, whose reciprocal saturates to 0. The machine's run is spoilt too to give 0.5 in the
    // first channel, which neither gives.
    // The second adds a +0 that a move leaves, which the compile knows as well as the literal.
    const char* const texts[] = {
        "AND r0, v0, l(0x80000000); ADD_F32 r1.xy, r0.xy, l(0.0); MAD_F32 r1.zw, r0.zw, l(1.0), l(0.0);"
        "RCP_F32 r0, r1; MOV.sat o0, r0; END",
        "AND r0, v0, l(0x80000000); MOV r1, l(0.0); ADD_F32 r1.xy, r0.xy, r1.xy; MAD_F32 r1.zw, r0.zw, l(1.0), r1.zw;"
        "RCP_F32 r0, r1; MOV.sat o0, r0; END",
    };
    for (const char* sums : texts)
        for (const bool spoils : {false, true})
            for (const RENDER_CORE_FAMILY family : g_cGenerations)
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
                {
                    SCOPED_TRACE(std::string(GetGenerationName(family)) + ", level " +
                                 std::to_string(static_cast<uint32_t>(level)) + (spoils ? ", spoilt: " : ": ") + sums);
                    SKernelCheck check = MakeCheck(VertexShaderOf(sums));
                    check.family = family;
                    check.level = level;
                    CSpoilingModel model(spoils ? SetOutputChannel(0, std::bit_cast<uint32_t>(0.5f)) : FSpoil());
                    const std::string difference = CheckKernel(check, &model).difference;
                    EXPECT_EQ(difference.empty(), !spoils) << difference;
                }
}

TEST(KernelCheck, AOneThatEveryPassOfAnUnrolledLoopLeavesIsKnownInTheNext)
{
    // The lighting's fourth channel is always one. The loop's second pass reads the one that the first left in r2.w, which
    // a compile that unrolls the loop knows and may sum last: -1024 + 1024 + 0.5 + 2^-15 is then 1024.5 - 1024, and the
    // 2^-15 is lost. The machine's run is spoilt too to give 0.25 in the first channel, which neither order gives.
    const char* const text = "vs_2_0; dcl_position v0; def c10, -1024, 1024, 0.5, 1; def c1, 0, 0.000030517578125, 1, 0;"
                             "defi i0, 2, 0, 0, 0; mov r2, v0; mov r2.yz, c1; rep i0; m4x3 r1.xyz, r2.wwzy, c10;"
                             "lit r2.w, v0; endrep; mov oPos, r1.xyzx";
    for (const bool spoils : {false, true})
        for (const RENDER_CORE_FAMILY family : g_cGenerations)
        {
            SCOPED_TRACE(std::string(GetGenerationName(family)) + (spoils ? ", spoilt" : ""));
            SKernelCheck check = MakeCheck(SCheckedShader::FromD3D9(AssembleD3D9(text)));
            check.family = family;
            check.level = OPTIMIZER_LEVEL::LEVEL_3;
            CSpoilingModel model(spoils ? SetOutputChannel(0, std::bit_cast<uint32_t>(0.25f)) : FSpoil());
            const std::string difference = CheckKernel(check, &model).difference;
            EXPECT_EQ(difference.empty(), !spoils) << difference;
        }
}

TEST(KernelCheck, AZeroProductThatTheCompileDropsMayBeInsideANormalizeOrBesideAFusedPower)
{
    // The first normalizes a zero vector: the IL's quotient by the zero length is NaN, and NaN + 1 saturates to 0; a
    // compile that may assume finite floats takes each channel's product with the reciprocal root as zero, and 0 + 1
    // saturates to 1. In the second the reciprocal root of a zero input is +inf, whose product with the zero of c9.x the
    // compile drops from the dot product, while it fuses the power of lit's logarithm and exponential: one lane needs the
    // one liberty, another the other, so one run has to take both.
    const char* const texts[] = {
        "vs_2_0; dcl_position v0; def c0, 0, 0, 0, 1; nrm r0.xyz, c0; add r1, r0.xyzx, c0.w; mov oPos, v0; mov_sat oD0, r1",
        "vs_1_1; dcl_position v0; dcl_normal v1; dcl_texcoord0 v2; def c9, 0, 0.125, 2, 2; mul r2, v0, v2; rsq r5, r2.z;"
        "dp4 r5.x, c9.wyyz, v1; dp4 r1.y, r5.yyxy, c9; dp4 r1.z, r5.yyxy, c4; lit r3, r1.zzwy; mov oPos, r3.ywzy;"
        "mov oD0, r1.wzzy",
    };
    CKernelModel model;
    for (const char* text : texts)
        for (const RENDER_CORE_FAMILY family : g_cGenerations)
        {
            SCOPED_TRACE(std::string(GetGenerationName(family)) + ": " + text);
            SKernelCheck check = MakeCheck(SCheckedShader::FromD3D9(AssembleD3D9(text)));
            check.family = family;
            check.level = OPTIMIZER_LEVEL::LEVEL_3;
            check.seed = 7;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
            // The position's third channel is lit's power in the second: no liberty excuses another value.
            CSpoilingModel spoilt(SetOutputChannel(2, 0x7654321));
            EXPECT_NE(CheckKernel(check, &spoilt).difference, "");
        }
}

TEST(KernelCheck, OnlyAProductWithAZeroThatTheCompileKnowsMayBeZero)
{
    // Each input becomes an infinity of its sign. Its product with the zero that a move leaves in r1.x is zero to a compile
    // that may assume finite floats; with the zero that masking the sign of an input leaves in r1.y it is NaN on both sides,
    // which the compare then takes as false.
    const char* const products = "OR r0, v0, l(0x7F800000); AND r0, r0, l(0xFF800000); MOV r1.x, l(0.0);"
                                 "AND r1.y, v0.y, l(0x80000000); MUL_F32 r1.z, r0.x, r1.x; MUL_F32 r1.w, r0.y, r1.y;"
                                 "SELECT_CMP_F32.ge o0, r1.zzww, l(0.0), l(1.0), l(-1.0); END";
    ExpectEveryGenerationMatches(products);
}

TEST(KernelCheck, TheZeroOfAnAndOrAWideProductWithAKnownZeroIsKnownButAPreciseProductKeepsItsNaN)
{
    // Each input becomes an infinity of its sign. The and of an input with zero in r1.x and the low half of a product by
    // zero in r1.y are zeros that the compile knows: a compile that may assume finite floats takes the product of an
    // infinity with the first as zero; the precise product with the second is NaN on both sides, which the compare then
    // takes as false.
    const char* const products =
        "OR r0, v0, l(0x7F800000); AND r0, r0, l(0xFF800000); AND r1.x, v0.x, l(0);"
        "MUL_WIDE_U32 r1.w, r1.y, v0.y, l(0); MUL_F32 r1.z, r0.x, r1.x; MUL_F32.precise r1.w, r0.y, r1.y;"
        "SELECT_CMP_F32.ge o0, r1.zzww, l(0.0), l(1.0), l(-1.0); END";
    ExpectEveryGenerationMatches(products);
}

TEST(KernelCheck, LooksForInputsUnderWhichNoDoubleNaNNarrowsToAFloat)
{
    // Under floats drawn as inputs the double is a NaN, whose float NaN the IL leaves open, and the and tells the IL's NaN
    // from the machine's by their low bits; under small integers it is a number, and the check compares those.
    ExpectEveryGenerationMatches(
        "CMP_U32.lt r0.z, v0.y, l(0x1000); SELECT.nz r0.y, r0.z, l(0x3FF00000), l(0x7FF00000); MOV r0.x, l(1);"
        "F64_TO_F32 r1.x, r0.xy; AND o0, r1.xxxx, l(0xFFFF); END");
}

TEST(KernelCheck, AZeroProductMayBeDroppedOnlyByACompileThatPropagatesConstantsWithFiniteMath)
{
    using enum OPTIMIZER_LEVEL;
    const struct
    {
        const char* text;
        CLIENT client;
        OPTIMIZER_LEVEL level;
        bool drops;
    } cases[] = {
        {"MUL_F32 o0, v0, l(0.0)", CLIENT::D3D10, LEVEL_1, true},
        {"MAD_F32 o0, v0, l(0.0), v1", CLIENT::D3D10, LEVEL_3, true},
        {"DIV_F32 o0, l(0.0), v0", CLIENT::D3D10, LEVEL_1, true},
        // The lowest level propagates no constants.
        {"MUL_F32 o0, v0, l(0.0)", CLIENT::D3D10, LEVEL_0, false},
        {"MUL_F32.precise o0, v0, l(0.0)", CLIENT::D3D10, LEVEL_1, false},
        // OpenCL keeps NaN and infinities unless the program says otherwise.
        {"MUL_F32 o0, v0, l(0.0)", CLIENT::OPENCL, LEVEL_1, false},
        {"ADD_F32 o0, v0, l(0.0)", CLIENT::D3D10, LEVEL_1, false},
    };
    for (const auto& [text, client, level, drops] : cases)
        EXPECT_EQ(DropsZeroProducts(*CPassBench(text, client).shader, level), drops) << text << ", level " << int(level);

    // LoomA and LoomB compile a pixel shader of the lowest level at the next, and only a pixel shader.
    using enum RENDER_CORE_FAMILY;
    EXPECT_EQ(CompiledLevel(SHADER_TYPE::PIXEL, LOOM_A, LEVEL_0), LEVEL_1);
    EXPECT_EQ(CompiledLevel(SHADER_TYPE::PIXEL, LOOM_B, LEVEL_0), LEVEL_1);
    EXPECT_EQ(CompiledLevel(SHADER_TYPE::PIXEL, LOOM_C, LEVEL_0), LEVEL_0);
    EXPECT_EQ(CompiledLevel(SHADER_TYPE::VERTEX, LOOM_A, LEVEL_0), LEVEL_0);
    EXPECT_EQ(CompiledLevel(SHADER_TYPE::PIXEL, LOOM_A, LEVEL_2), LEVEL_2);
}

TEST(KernelCheck, AProductMayFuseIntoAnAddOnlyWhereTheOptionsLetTheCompileFuse)
{
    const struct
    {
        const char* text;
        CLIENT client;
        bool fuses;
    } cases[] = {
        {"MUL_F32 r0, v0, v1; ADD_F32 o0, r0, v0", CLIENT::D3D10, true},
        {"NORMALIZE3_F32 r0.xyz, v0; ADD_F32 o0, r0, v0", CLIENT::D3D10, true},
        {"MUL_F32.precise r0, v0, v1; ADD_F32 o0, r0, v0", CLIENT::D3D10, false},
        {"ADD_F32 o0, v0, v1", CLIENT::D3D10, false},
        // OpenCL fuses only where the program asks for it.
        {"MUL_F32 r0, v0, v1; ADD_F32 o0, r0, v0", CLIENT::OPENCL, false},
        {"NORMALIZE3_F32 r0.xyz, v0; ADD_F32 o0, r0, v0", CLIENT::OPENCL, false},
    };
    for (const auto& [text, client, fuses] : cases)
        EXPECT_EQ(FusesProductsIntoAdds(*CPassBench(text, client).shader, OPTIMIZER_LEVEL::LEVEL_1), fuses) << text;
}

TEST(KernelCheck, AHullCompilesItsPhasesAtTheLevelAsked)
{
    // The phases of a hull are shader objects of their own, but compile at the level that the hull was asked at: at the
    // lowest level no constant is propagated and the product of a NaN with a literal zero stays NaN; above it the product
    // may be zero, and the bits that an integer instruction reads from it then differ. The check allows that only where the
    // level asked propagates constants, so each phase that holds the product has to compile at that level: the
    // control-point phase, a fork phase, each instance of one, a join phase, and the control-point phase that a hull
    // without one is given.
    const std::string head = "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3);"
                             "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3);";
    const std::string controlPoints = "hs_control_point_phase; dcl_input v[3][1]; dcl_output o0; mov o0, v[1][1]; ret;";
    const std::string factors =
        "dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19;"
        "dcl_output_siv o3.x, 20; mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); mov o3.x, l(1.0);";
    const auto product = [](const char* input) {
        return std::string("or r0, ") + input + ", l(0xffc00000); mul r1, r0, l(0, 0, 0, 0); and r2.x, r1.y, l(3);";
    };
    const std::string fork = "hs_fork_phase; dcl_input vicp[3][0]; dcl_output o4; dcl_temps 3;" + factors;
    const struct
    {
        const char* phase;
        std::string text;
    } cases[] = {
        {"control-point phase", head + "hs_control_point_phase; dcl_input v[3][1]; dcl_output o0; dcl_temps 3;" +
                                    product("v[1][1]") + "mov o0, r2.x; ret;" + fork + "ret"},
        {"fork phase", head + controlPoints + fork + product("vicp[1][0]") + "mov o4, r2.x; ret"},
        {"fork phase instances",
         head + controlPoints + fork +
             "ret; hs_fork_phase; dcl_fork_instance_count 2; dcl_input fork_instance_id; dcl_input vicp[3][0];"
             "dcl_output o5; dcl_output o6; dcl_index_range o5, 2; dcl_temps 3;" +
             product("vicp[1][0]") + "mov o[fork_instance_id + 5], r2.x; ret"},
        {"join phase", head + controlPoints + fork +
                           "mov o4, vicp[0][0]; ret; hs_join_phase; dcl_input vpc4; dcl_output o5; dcl_temps 3;" +
                           product("vpc4") + "mov o5, r2.x; ret"},
        {"no control-point phase", head + fork + product("vicp[1][0]") + "mov o4, r2.x; ret"},
    };
    for (const auto& [phase, text] : cases)
    {
        SCOPED_TRACE(phase);
        ExpectKernelsAgreeEverywhere(text);
    }
}

TEST(KernelCheck, AShortenedDotProductMayBeFusedOnlyOnTheVec4PathWithUnsafeMath)
{
    using enum OPTIMIZER_LEVEL;
    using enum RENDER_CORE_FAMILY;
    const char* const dot = "DOT3_F32 r0.x, v0, l(0.0, 2.0, 0.0, 0.0); ADD_F32 o0, r0.x, v1";
    const struct
    {
        const char* text;
        CLIENT client;
        RENDER_CORE_FAMILY family;
        OPTIMIZER_LEVEL level;
        bool fuses;
    } cases[] = {
        {dot, CLIENT::D3D10, LOOM_A, LEVEL_3, true},
        {dot, CLIENT::D3D10, LOOM_B, LEVEL_3, true},
        // Only the vec4 path has dot products for the peephole pass to shorten.
        {dot, CLIENT::D3D10, LOOM_C, LEVEL_3, false},
        {dot, CLIENT::D3D10, LOOM_A, LEVEL_0, false},
        {"DOT3_F32.precise r0.x, v0, l(0.0, 2.0, 0.0, 0.0); ADD_F32 o0, r0.x, v1", CLIENT::D3D10, LOOM_A, LEVEL_3, false},
        {"MUL_F32 r0.x, v0, l(2.0); ADD_F32 o0, r0.x, v1", CLIENT::D3D10, LOOM_A, LEVEL_3, false},
        {dot, CLIENT::OPENCL, LOOM_A, LEVEL_3, false},
    };
    for (const auto& [text, client, family, level, fuses] : cases)
    {
        const CPassBench bench(text, client, SHADER_VERSION_TYPE::VERSION_4, family);
        EXPECT_EQ(FusesShortenedDotProducts(*bench.shader, level), fuses)
            << text << ", family " << int(family) << ", level " << int(level);
    }
}

TEST(KernelCheck, FloatChainsMayBeRegroupedOnlyWhereThePeepholeRewritesSingleChannels)
{
    using enum OPTIMIZER_LEVEL;
    using enum RENDER_CORE_FAMILY;
    const char* const chains = "ADD_F32 r0, v0, v1; MAD_F32 o0, r0, v2, v3";
    const struct
    {
        const char* text;
        CLIENT client;
        RENDER_CORE_FAMILY family;
        OPTIMIZER_LEVEL level;
        bool reassociates;
        bool factors;
        bool regroupsSharedFactors;
    } cases[] = {
        {chains, CLIENT::D3D10, LOOM_C, LEVEL_1, true, true, true},
        {chains, CLIENT::D3D10, LOOM_D, LEVEL_3, true, true, true},
        {"MUL_F32 o0, v0, v1", CLIENT::D3D10, LOOM_C, LEVEL_1, true, false, true},
        {"DOT3_F32 o0, v0, v1", CLIENT::D3D10, LOOM_D, LEVEL_1, false, true, false},
        // The lowest level runs no peephole pass.
        {chains, CLIENT::D3D10, LOOM_C, LEVEL_0, false, false, false},
        // LoomA and LoomB translate a vertex shader on the vec4 path, whose rewrites keep the channels together.
        {chains, CLIENT::D3D10, LOOM_A, LEVEL_1, false, false, false},
        {chains, CLIENT::D3D10, LOOM_B, LEVEL_1, false, false, false},
        {"ADD_F32.precise r0, v0, v1; MAD_F32.precise o0, r0, v2, v3", CLIENT::D3D10, LOOM_C, LEVEL_1, false, false, false},
        // OpenCL takes no liberty of unsafe math unless the program asks for it.
        {chains, CLIENT::OPENCL, LOOM_C, LEVEL_1, false, false, false},
    };
    for (const auto& [text, client, family, level, reassociates, factors, regroupsSharedFactors] : cases)
    {
        const CPassBench bench(text, client, SHADER_VERSION_TYPE::VERSION_4, family);
        const std::string name =
            std::string(text) + ", family " + std::to_string(int(family)) + ", level " + std::to_string(int(level));
        EXPECT_EQ(ReassociatesParallelChains(*bench.shader, level), reassociates) << name;
        EXPECT_EQ(FactorsMultiplyAddChains(*bench.shader, level), factors) << name;
        EXPECT_EQ(RegroupsSharedFactors(*bench.shader, level), regroupsSharedFactors) << name;
    }
}

TEST(KernelCheck, TheRunsThatRegroupChainsEvaluateTheILAsTheFrontEndLeftIt)
{
    // The compile is given the IL with the constant of its add doubled, as a preparation that spoils the shader in place
    // would leave it. The kernel then matches none of the IL's evaluations, and the runs that regroup the chain, which the
    // check evaluates only then, must take the IL that the others took: of the spoilt IL they would match the kernel.
    const auto doublingTheAddend = [](CShader& shader) {
        CShaderInstructionList& list = shader.GetMainList();
        const uint32_t two = std::bit_cast<uint32_t>(2.0f);
        for (uint32_t position = 0; position < list.GetCount(); ++position)
        {
            CShaderInstruction* instruction = list.GetAt(position);
            if (instruction && instruction->GetOpcode() == IL_OPCODE::ADD_F32)
                instruction->SetSourceImmediateValue(1, SHADER_CHANNEL::X, &two);
        }
        return ErrorCode::Ok();
    };
    const char* const programs[] = {
        "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 1; add r0.xyzw, v0.xyzw, l(1.0, 1.0, 1.0, 1.0);"
        "mul o0.xyzw, r0.xyzw, v0.xyzw; ret",
        "cs_5_0; dcl_uav_raw u0; dcl_input thread_id_in_group_flat; dcl_thread_group 8, 1, 1; dcl_temps 2;"
        "utof r0.x, thread_id_in_group_flat.x; add r0.x, r0.x, l(1.0); mul r0.x, r0.x, r0.x;"
        "ishl r1.x, thread_id_in_group_flat.x, l(2); store_raw u0.x, r1.x, r0.x; ret",
    };
    CKernelModel model;
    for (const char* const program : programs)
    {
        for (const bool spoils : {false, true})
        {
            SCOPED_TRACE(std::string(program).substr(0, 6) + (spoils ? ", spoilt" : ", as it is"));
            SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(program)));
            if (spoils)
                check.rewriteBeforeCompile = doublingTheAddend;
            const SKernelReport report = CheckKernel(check, &model);
            EXPECT_EQ(report.difference.empty(), !spoils) << report.difference;
        }
    }
}

TEST(KernelCheck, RegroupsFloatChainsOnlyForAKernelOfTheSimdPath)
{
    // (x + 1e8) - 1e8 regrouped is x + (1e8 - 1e8), x itself: the machine's run is spoilt to give that, in o9 of a vertex
    // shader and in patch constant o2 of a hull shader. LoomC and LoomD keep a vertex shader that writes its outputs at a
    // run-time index, and a hull shader whose control-point phase does, on the vec4 path, which regroups nothing, so there
    // the spoilt run differs; without the indexed write the kernel is the SIMD path's, which may regroup. Of a hull, only
    // the compile's selector knows the path: on LoomD the record gives the vec4 kernel and the SIMD kernel that serves one
    // patch a thread the same dispatch mode.
    class CRegroupingModel final : public IMachineModel
    {
    public:
        SMachineResult Run(const SMachineRun& run) override
        {
            SMachineResult result = m_model.Run(run);
            for (size_t lane = 0; lane < result.lanes.size() && lane < run.lanes.size(); ++lane)
            {
                std::map<uint32_t, SILValue>& outputs = result.lanes[lane].outputs;
                if (run.stage == SHADER_TYPE::HULL)
                    outputs[2] = outputs.at(1);
                else
                    outputs[9] = run.lanes[lane].inputs.at(0);
            }
            return result;
        }

    private:
        CKernelModel m_model;
    };
    const char* const regrouped = "add r0.xyzw, X, l(100000000.0, 100000000.0, 100000000.0, 100000000.0);"
                                  "add O, r0.xyzw, l(-100000000.0, -100000000.0, -100000000.0, -100000000.0);";
    const auto chain = [&](const std::string& x, const std::string& output) {
        std::string text = regrouped;
        text.replace(text.find('X'), 1, x);
        text.replace(text.find('O'), 1, output);
        return text;
    };
    const auto vertexShader = [&](bool writesAtAnIndex) {
        std::string text = "vs_5_0; dcl_input v0.xyzw; dcl_output_siv o10.xyzw, 1;";
        for (uint32_t output = 0; output < 10; ++output)
            text += "dcl_output o" + std::to_string(output) + ".xyzw;";
        if (writesAtAnIndex)
            text += "dcl_index_range o0, 9;";
        text += "dcl_temps 2; mov o10.xyzw, v0.xyzw;" + chain("v0.xyzw", "o9.xyzw");
        for (uint32_t output = 0; output < 9; ++output)
            text += "mov o" + std::to_string(output) + ".xyzw, l(0.0, 0.0, 0.0, 0.0);";
        if (writesAtAnIndex)
            text += "ftoi r1.x, |v0.x|; and r1.x, r1.x, l(7); mov o[r1.x + 0].xyzw, v0.xyzw;";
        return text + "ret";
    };
    // The control-point phase passes its input through to nine outputs; the fork phase writes the factors, the input
    // point in o1, and the chain in o2.
    const auto hullShader = [&](bool writesAtAnIndex) {
        std::string text = "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3);"
                           "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3);"
                           "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0];";
        for (uint32_t output = 0; output < 9; ++output)
            text += "dcl_output o" + std::to_string(output) + ".xyzw;";
        if (writesAtAnIndex)
            text += "dcl_index_range o0, 9;";
        text += "dcl_temps 1;";
        for (uint32_t output = 0; output < 9; ++output)
            text += "mov o" + std::to_string(output) + ".xyzw, v[0][0].xyzw;";
        if (writesAtAnIndex)
            text += "ftoi r0.x, |v[0][0].x|; and r0.x, r0.x, l(7); mov o[r0.x + 0].xyzw, l(0.0, 0.0, 0.0, 0.0);";
        return text +
               "ret; hs_fork_phase; dcl_input vicp[3][0]; dcl_output_siv o0.x, 17; dcl_output_siv o0.y, 18;"
               "dcl_output_siv o0.z, 19; dcl_output_siv o0.w, 20; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_temps 1;"
               "mov o0.xyzw, l(1.0, 1.0, 1.0, 1.0); mov o1.xyzw, vicp[0][0].xyzw;" +
               chain("vicp[0][0].xyzw", "o2.xyzw") + "ret";
    };
    CRegroupingModel model;
    for (const auto& [stage, shader] : {std::pair<const char*, std::function<std::string(bool)>>{"vertex", vertexShader},
                                        std::pair<const char*, std::function<std::string(bool)>>{"hull", hullShader}})
    {
        for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
        {
            for (const bool writesAtAnIndex : {false, true})
            {
                SCOPED_TRACE(std::string(stage) + ", " + GetGenerationName(family) +
                             (writesAtAnIndex ? ", vec4 path" : ", SIMD path"));
                SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(shader(writesAtAnIndex))));
                check.family = family;
                const SKernelReport report = CheckKernel(check, &model);
                EXPECT_EQ(report.difference.empty(), !writesAtAnIndex) << report.difference;
            }
        }
    }
}

TEST(KernelCheck, NamesTheDifferenceOfTheRunItselfWhereItComparesAgainWithRegroupedChains)
{
    // o0 is -0 on both sides and o1 the sum of a chain that may be regrouped; the machine's run is spoilt in o1.x, so the
    // check compares again with the regrouped runs, and must name o1, not the -0 of o0 whose sign the first comparison
    // forgot.
    CSpoilingModel model([](SILResult& lane) {
        if (const auto output = lane.outputs.find(1); output != lane.outputs.end())
            output->second.bits[0] = 0x12345678;
    });
    SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(
        "vs_5_0; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output_siv o2.xyzw, 1; dcl_temps 1;"
        "mov o0.xyzw, l(0x80000000, 0x80000000, 0x80000000, 0x80000000);"
        "add r0.xyzw, v0.xyzw, l(100000000.0, 100000000.0, 100000000.0, 100000000.0);"
        "add o1.xyzw, r0.xyzw, l(-100000000.0, -100000000.0, -100000000.0, -100000000.0); mov o2.xyzw, v0.xyzw; ret")));
    check.family = RENDER_CORE_FAMILY::LOOM_C;
    const SKernelReport report = CheckKernel(check, &model);
    EXPECT_NE(report.difference.find("o1.x"), std::string::npos) << report.difference;
}

TEST(KernelCheck, TakesNoOtherValueForAZeroThanADenormalThatAnIdentityOfTheLaneFlushed)
{
    // The machine's run is spoilt: channel x of the position is the smallest denormal but two in every lane, which neither
    // program makes. The first writes a zero, the second's products with one flush other denormals, or none.
    const char* const programs[] = {
        "MOV o0, l(0, 0, 0, 0); END",
        "AND r0, v0, l(0x807FFFF0); MUL_F32 o0, r0, l(1.0, -1.0, 1.0, 1.0); END",
    };
    CSpoilingModel model(SetOutputChannel(0, 3));
    for (const char* program : programs)
    {
        SCOPED_TRACE(program);
        SKernelCheck check = MakeCheck(VertexShaderOf(program));
        check.family = RENDER_CORE_FAMILY::LOOM_C;
        const SKernelReport report = CheckKernel(check, &model);
        ASSERT_FALSE(report.inputs.empty());
        EXPECT_TRUE(report.inputs.front().flushesDenormals);
        EXPECT_NE(report.difference, "");
    }
}

TEST(KernelCheck, TakesTheOtherOrderOfAMinimumOrMaximumButNoOtherValue)
{
    // The IL's maximum of -0 and a positive denormal keeps the first, -0; with its sources exchanged it gives the denormal,
    // as a compile that exchanges them does. The machine's run is spoilt to give, in that channel, the exchanged result, or
    // another value that counts as equal: +0, another denormal of either sign.
    const struct
    {
        uint32_t bits;
        bool agrees;
    } cases[] = {{0x00000001, true}, {0x00000003, false}, {0x00000000, false}, {0x80000001, false}};
    for (const auto& [bits, agrees] : cases)
    {
        SCOPED_TRACE(bits);
        SKernelCheck check = MakeCheck(VertexShaderOf("AND r1, v0, l(0); OR r1, r1, l(0x2, 0x1, 0x80000002, 0x1);"
                                                      "MAX_F32 o0, l(0x80000000, 0x80000000, 0x0, 0x3F800000), r1; END"));
        check.family = RENDER_CORE_FAMILY::LOOM_C;
        check.options = {{OPTION::IGNORE_SIGNED_ZEROS, 0}};
        CSpoilingModel model(SetOutputChannel(1, bits));
        const SKernelReport report = CheckKernel(check, &model);
        ASSERT_FALSE(report.inputs.empty());
        ASSERT_TRUE(report.inputs.front().flushesDenormals);
        EXPECT_EQ(report.difference.empty(), agrees) << report.difference;
    }
}

TEST(KernelCheck, AClampMayTakeEitherOrderOfEachOfItsStepsButNoOtherValue)
{
    // A clamp of -denormal to 0..1 raises it to the lower bound and keeps the first of the two, which count as equal: the
    // IL gives the denormal. A compile that lowers the clamp to a compare and a select may give the bound, +0, as the vertex
    // path of the first generations does. The machine's run, spoilt in x, may give what either order gives, but no other
    // value.
    constexpr const char* program = "AND r1, v0, l(0); OR r1, r1, l(0x80000001, 0x3F000000, 0x40000000, 0x1);"
                                    "CLAMP_F32 o0, r1, l(0.0), l(1.0); END";
    CKernelModel machine;
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check = MakeCheck(VertexShaderOf(program));
        check.family = family;
        EXPECT_EQ(CheckKernel(check, &machine).difference, "");
    }
    const struct
    {
        uint32_t bits;
        bool agrees;
    } cases[] = {{0x80000001, true}, {0x00000000, true}, {0x00000001, false}, {0x3F800000, false}};
    for (const auto& [bits, agrees] : cases)
    {
        SCOPED_TRACE(bits);
        SKernelCheck check = MakeCheck(VertexShaderOf(program));
        check.family = RENDER_CORE_FAMILY::LOOM_C;
        check.options = {{OPTION::IGNORE_SIGNED_ZEROS, 0}};
        CSpoilingModel model(SetOutputChannel(0, bits));
        const SKernelReport report = CheckKernel(check, &model);
        ASSERT_FALSE(report.inputs.empty());
        ASSERT_TRUE(report.inputs.front().flushesDenormals);
        EXPECT_EQ(report.difference.empty(), agrees) << report.difference;
    }
}

TEST(KernelCheck, AnIntegerReadOfAMinimumOrMaximumSeesEitherOrderButNoOtherValue)
{
    // The maximum of -0 and a positive denormal is -0 in the IL's order and the denormal in the other; a bit instruction that
    // reads it sees either, but no third value. The maximum of 1 and 2 is 2 in both orders: taking the other order leaves it
    // as it is, and a run that gives 1 there, as a compile that took the minimum would, is a fault.
    const struct
    {
        uint32_t channel;
        uint32_t bits;
        bool agrees;
    } cases[] = {
        {0, 0x00000012, true}, {0, 0x00000013, false}, {0, 0x00000010, false}, {2, 0x40000010, true}, {2, 0x3F800010, false}};
    for (const auto& [channel, bits, agrees] : cases)
    {
        SCOPED_TRACE(testing::Message() << channel << ": " << bits);
        SKernelCheck check = MakeCheck(VertexShaderOf("AND r1, v0, l(0); OR r1, r1, l(0x2, 0x1, 0x40000000, 0x1);"
                                                      "MAX_F32 r0, l(0x80000000, 0x80000000, 0x3F800000, 0x3F800000), r1;"
                                                      "OR o0, r0, l(0x10, 0x10, 0x10, 0x10); END"));
        check.family = RENDER_CORE_FAMILY::LOOM_C;
        check.options = {{OPTION::IGNORE_SIGNED_ZEROS, 0}};
        CSpoilingModel model(SetOutputChannel(channel, bits));
        const SKernelReport report = CheckKernel(check, &model);
        ASSERT_FALSE(report.inputs.empty());
        EXPECT_EQ(report.difference.empty(), agrees) << report.difference;
    }
}

TEST(KernelCheck, AVertexOutputChannelNeverWrittenHoldsWhatTheCompileStartsItWith)
{
    // A texture coordinate of four channels starts as (0, 0, 0, 1) on the vec4 path, and the shader writes x and y alone:
    // its w is 1 there. On the SIMD path the channels are no result of the shader. A run spoilt to give w = 0 on the vec4
    // path differs.
    const char* const text = "vs_3_0; dcl_position o0; dcl_texcoord0 o1; def c0, 0.5, 0.25, 0, 1; mov o0, c0; mov o1.xy, c0.yx";
    CKernelModel machine;
    for (const RENDER_CORE_FAMILY family : g_cGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check = MakeCheck(SCheckedShader::FromD3D9(AssembleD3D9(text)));
        check.family = family;
        EXPECT_EQ(CheckKernel(check, &machine).difference, "");
    }
    SKernelCheck check = MakeCheck(SCheckedShader::FromD3D9(AssembleD3D9(text)));
    check.family = RENDER_CORE_FAMILY::LOOM_A;
    CSpoilingModel model([](SILResult& lane) {
        if (const auto output = lane.outputs.find(1); output != lane.outputs.end())
            output->second.bits[ChannelIndex(SHADER_CHANNEL::W)] = 0;
    });
    EXPECT_NE(CheckKernel(check, &model).difference, "");
}

TEST(KernelCheck, LeavesOutAndCountsWhatDependsOnWhatTheIlNeverWrote)
{
    // r0 is never written: what it holds on the machine is the register's leftover. The channels that depend on it, through
    // arithmetic, a branch or a store, are not compared and are counted; a spoilt channel that does not depend on it still
    // differs.
    struct SCase
    {
        const char* code;
        uint32_t undefinedPerLane; ///< in every lane but for a compute group's memory, which the first lane holds
        uint32_t spoiltUndefined;  ///< a channel of o0 that is not compared, where it is not the next one
        uint32_t spoiltDefined;    ///< one that is
    };
    const SCase cases[] = {
        {"ps_4_0; dcl_input_ps.mode(2) v1.xy; dcl_output o0.xyzw; dcl_temps 1; add o0.x, r0.x, v1.x; mov o0.yzw, v1.yyxy;"
         "ret",
         1, 0, 1},
        {"ps_4_0; dcl_input_ps.mode(2) v1.xy; dcl_output o0.xyzw; dcl_temps 1; mov o0.xy, v1.xyxx; mov o0.zw, r0.xxxy; ret", 2, 2,
         1},
        // The maximum of a drawn value and an unwritten one, and a test of one for zero.
        {"ps_4_0; dcl_input_ps.mode(2) v1.xy; dcl_output o0.xyzw; dcl_temps 2; max o0.x, r0.x, v1.x; movc o0.y, r1.y, l(1.0),"
         "l(2.0); mov o0.zw, v1.xxxy; ret",
         2, 1, 3},
        // A branch on an unwritten value: what it writes is open, what it leaves is not.
        {"ps_4_0; dcl_input_ps.mode(2) v1.xy; dcl_output o0.xyzw; dcl_temps 1; mov o0, v1.xyxy; if.nz r0.x; mov o0.x, l(1.0);"
         "endif; ret",
         1, 0, 3},
        // An output written only where an unwritten value is not zero leaves the comparison, and the others stay in it.
        {"ps_4_0; dcl_input_ps.mode(2) v1.xy; dcl_output o0.xyzw; dcl_output o1.xy; dcl_temps 1; mov o0, v1.xyxy; if.nz r0.x;"
         "mov o1.xy, l(1.0, 1.0, 0, 0); endif; ret",
         4, 0, 0},
        // A declared output that the shader never writes, o1, counts as well.
        {"ps_4_0; dcl_input_ps.mode(2) v1.xy; dcl_output o0.xyzw; dcl_output o1.xy; mov o0, v1.xyxy; ret", 2, 0, 0},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.code);
        const auto check = [&](IMachineModel& model) {
            SKernelCheck made = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(test.code)));
            made.family = RENDER_CORE_FAMILY::LOOM_C;
            return CheckKernel(made, &model);
        };
        CKernelModel machine;
        const SKernelReport report = check(machine);
        EXPECT_EQ(report.difference, "");
        ASSERT_FALSE(report.expected.empty());
        EXPECT_EQ(report.undefinedChannels, test.undefinedPerLane * report.expected.size());
        CSpoilingModel spoilsUndefined(SetOutputChannel(test.spoiltUndefined, 0x7654321));
        EXPECT_EQ(check(spoilsUndefined).difference == "", test.spoiltUndefined != test.spoiltDefined);
        CSpoilingModel spoilsDefined(SetOutputChannel(test.spoiltDefined, 0x7654321));
        EXPECT_NE(check(spoilsDefined).difference, "");
    }
}

TEST(KernelCheck, ComparesTheOutputsOfALaneWhoseDiscardOrEmitsDecideAlikeUnderBothFills)
{
    // r0 is never written. Where the discard or the emits read it but decide alike with the pattern and with zeros (r0.x is
    // 5 under neither), the lane's outputs, or its vertices, are compared, and a spoilt channel differs; where the decision
    // itself differs between the fills, nothing of the lane is.
    const char* const geometry = "gs_4_0; dcl_input_primitive.mode(1); dcl_output_topology.mode(1);"
                                 "dcl_max_output_vertex_count 2; dcl_input v[1][0].xyzw; dcl_output_siv o0.xyzw, 1; dcl_temps 2;";
    const struct
    {
        std::string code;
        bool decidesAlike;
    } cases[] = {
        {"ps_4_0; dcl_input_ps.mode(2) v1.xy; dcl_output o0.xyzw; dcl_temps 2; ieq r1.x, r0.x, l(5); discard.nz r1.x;"
         "mov o0, v1.xyxy; ret",
         true},
        {"ps_4_0; dcl_input_ps.mode(2) v1.xy; dcl_output o0.xyzw; dcl_temps 2; discard.nz r0.x; mov o0, v1.xyxy; ret", false},
        {std::string(geometry) + "ieq r1.x, r0.x, l(5); mov o0, v[0][0]; emit; if.nz r1.x; emit; endif; ret", true},
        {std::string(geometry) + "mov o0, v[0][0]; emit; if.nz r0.x; emit; endif; ret", false},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.code);
        const auto check = [&](IMachineModel& model) {
            SKernelCheck made = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(test.code.c_str())));
            made.family = RENDER_CORE_FAMILY::LOOM_C;
            return CheckKernel(made, &model);
        };
        CKernelModel machine;
        const SKernelReport report = check(machine);
        EXPECT_EQ(report.difference, "");
        EXPECT_EQ(report.undefinedChannels == 0, test.decidesAlike);
        EXPECT_EQ(report.comparedValues != 0, test.decidesAlike);
        CSpoilingModel model([](SILResult& lane) {
            const auto spoil = [](std::map<uint32_t, SILValue>& outputs) {
                if (const auto output = outputs.find(0); output != outputs.end())
                    output->second.bits[ChannelIndex(SHADER_CHANNEL::Y)] ^= 0x10;
            };
            spoil(lane.outputs);
            for (SILEmission& emission : lane.emissions)
                spoil(emission.outputs);
        });
        EXPECT_EQ(check(model).difference.empty(), !test.decidesAlike);
    }
}

// The compile that stands in for one that differs has both fusions of a multiply-add off, and a kernel that differs for
// another reason, here a spoilt channel, differs without them too.
TEST(KernelCheck, AKernelThatDiffersOtherwiseThanByFusionsDiffersUnfusedToo)
{
    SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(
        AssembleD3D10("ps_4_0; dcl_input_ps.mode(2) v1.xyzw; dcl_input_ps.mode(2) v2.xyzw; dcl_input_ps.mode(2) v3.xyzw;"
                      "dcl_output o0.xyzw; dcl_temps 1; add r0, v2, -v1; mad o0, r0, v3, v1; ret")));
    check.family = RENDER_CORE_FAMILY::LOOM_C;
    for (const bool spoils : {false, true})
    {
        SCOPED_TRACE(spoils ? "spoilt" : "as compiled");
        const auto differenceOf = [&](const SKernelCheck& compile) {
            for (const OPTION fusion : {OPTION::FUSE_MAD, OPTION::FUSE_MAD_TO_LERP})
                EXPECT_NE(std::ranges::find(compile.options, std::pair<OPTION, uint32_t>(fusion, 0)), compile.options.end());
            CSpoilingModel model(spoils ? SetOutputChannel(1, 0x7654321) : FSpoil());
            return CheckKernel(compile, &model).difference;
        };
        EXPECT_EQ(ComputesTheSameUnfused(check, differenceOf), !spoils);
    }
}

// Where the compile assumes finite math, a discard that compared a NaN keeps or drops the pixel as the machine does, but a
// discard of finite values in the same pixel still holds: here the NaN of a normalized zero vector, and a texture
// coordinate with a negative channel.
TEST(KernelCheck, ADiscardOfFiniteValuesHoldsBesideOneThatComparedANaN)
{
    SKernelCheck check = MakeCheck(SCheckedShader::FromD3D9(
        AssembleD3D9("ps_2_0; dcl t0; def c20, 1, 1, 1, 1; mov_sat r4, -c6_abs; nrm r2.xyz, r4; mov r2.w, c20.x; texkill r2;"
                     "texkill t0; mov oC0, t0")));
    check.family = RENDER_CORE_FAMILY::LOOM_C;
    check.state.pixel.textureInterpolation = SHADER_INTERPOLATION_MODE::LINEAR;
    // Keeps the pixels that the coordinate discards in the IL, with the IL's colour: a compile that drops that discard.
    const std::vector<SILResult> il = CheckKernel(check, nullptr).expected;
    size_t next = 0;
    const FSpoil keepsNegative = [&](SILResult& lane) {
        const SILResult& given = il[next++ % il.size()];
        if (given.isDiscarded)
        {
            lane.isDiscarded = false;
            lane.outputs = given.outputs;
        }
    };
    for (const bool spoils : {false, true})
    {
        SCOPED_TRACE(spoils ? "the negative coordinates kept" : "as compiled");
        CSpoilingModel model(spoils ? keepsNegative : FSpoil());
        const SKernelReport report = CheckKernel(check, &model);
        EXPECT_EQ(report.difference.empty(), !spoils) << report.difference;
    }
}

/// Runs the kernel with a budget of one word, so that every run spends it.
class CShortBudgetModel final : public IMachineModel
{
public:
    SMachineResult Run(const SMachineRun& run) override
    {
        SMachineRun shortened = run;
        shortened.wordBudget = 1;
        return m_model.Run(shortened);
    }

private:
    CKernelModel m_model;
};

TEST(KernelCheck, AKernelSteeredByWhatTheIlNeverWroteIsNotComparedWhereItRunsOutOfItsBudget)
{
    // A branch on r0, which is never written: the lanes take another path with the pattern than with zeros, and a kernel
    // steered by its leftovers may run for as long as a counter takes to wrap.
    const char* const steered = "ps_4_0; dcl_input_ps.mode(2) v1.xy; dcl_output o0.xyzw; dcl_temps 1; mov o0, v1.xyxy;"
                                "if.nz r0.x; mov o0.x, l(1.0); endif; ret";
    SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(steered)));
    check.family = RENDER_CORE_FAMILY::LOOM_C;
    CShortBudgetModel shortBudget;
    SKernelReport report = CheckKernel(check, &shortBudget);
    EXPECT_EQ(report.difference, "");
    EXPECT_NE(report.unwrittenPath.find("run budget"), std::string::npos) << report.unwrittenPath;
    // With zeros in the registers the kernel has no leftovers to follow.
    check.leftoverSeed = g_cZeroLeftovers;
    EXPECT_NE(CheckKernel(check, &shortBudget).difference, "");
    // A path that nothing unwritten steers must end.
    SKernelCheck plain = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(
        "ps_4_0; dcl_input_ps.mode(2) v1.xy; dcl_output o0.xyzw; dcl_temps 1; mov o0, v1.xyxy; add o0.x, r0.x, v1.x; ret")));
    plain.family = RENDER_CORE_FAMILY::LOOM_C;
    EXPECT_NE(CheckKernel(plain, &shortBudget).difference, "");

    // A loop that counts from r0 up to 4 ends only from zeros: the kernel is only compiled.
    SKernelCheck counted = MakeCheck(SCheckedShader::FromD3D10(
        AssembleD3D10("ps_4_0; dcl_output o0.xyzw; dcl_temps 2; mov o0, l(1.0, 2.0, 3.0, 4.0); loop; ieq r1.x, r0.x, l(4);"
                      "breakc.nz r1.x; iadd r0.x, r0.x, l(1); endloop; ret")));
    counted.family = RENDER_CORE_FAMILY::LOOM_C;
    CKernelModel machine;
    report = CheckKernel(counted, &machine);
    EXPECT_EQ(report.difference, "");
    EXPECT_NE(report.unwrittenPath.find("holds zeros"), std::string::npos) << report.unwrittenPath;
}

TEST(KernelCheck, LeavesOutTheWordsOfMemoryThatDependOnWhatTheIlNeverWrote)
{
    // Word 0 takes an unwritten temporary, word 1 a written one: only word 1 is compared.
    const char* const code = "cs_5_0; dcl_uav_raw u0; dcl_temps 2; dcl_thread_group 1, 1, 1; mov r1.x, l(7);"
                             "store_raw u0.x, l(0), r0.x; store_raw u0.x, l(4), r1.x; ret";
    for (const uint32_t word : {0u, 1u})
    {
        SCOPED_TRACE("word " + std::to_string(word) + " spoilt");
        CSpoilingModel model([word](SILResult& lane) {
            for (auto& [binding, surface] : lane.surfaces)
            {
                if (binding.type == IL_REGISTER_TYPE::UAV && word < surface.words.size())
                    surface.words[word] ^= 0x10;
            }
        });
        SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(code)));
        check.family = RENDER_CORE_FAMILY::LOOM_C;
        const SKernelReport report = CheckKernel(check, &model);
        EXPECT_EQ(report.difference.empty(), word == 0) << report.difference;
        EXPECT_EQ(report.undefinedChannels, 1u);
    }
}

TEST(KernelCheck, OutputsStartAsTheirStagesPrologueStartsThem)
{
    // o1 is declared and never written. Where the prologue of the path starts it, the vertex or the patch takes that start,
    // (0, 0, 0, 1) on the vec4 path and 0 on the SIMD path, and a machine that gives another value differs; elsewhere it
    // is not compared.
    struct SCase
    {
        const char* code;
        RENDER_CORE_FAMILY family;
        bool isStarted;
    };
    const char* const geometry = "gs_4_0; dcl_input_primitive.mode(1); dcl_output_topology.mode(1);"
                                 "dcl_max_output_vertex_count 1; dcl_input v[1][0].xyzw; dcl_output_siv o0.xyzw, 1;"
                                 "dcl_output o1.xyzw; mov o0, v[0][0]; emit; ret";
    const char* const domain = "ds_5_0; dcl_input_control_point_count.mode(4); dcl_tess_domain.mode(3);"
                               "dcl_input domain_point.xy; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw;"
                               "mov o0, domain_point.xyxy; ret";
    // A fork phase that declares o1 beside the factors in o0: the patch constants start on both paths.
    const char* const hull =
        "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3);"
        "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); hs_control_point_phase;"
        "dcl_input v[3][0].xyzw; dcl_output o0.xyzw; mov o0, v[0][0]; ret; hs_fork_phase; dcl_output_siv o0.x, 17;"
        "dcl_output_siv o0.y, 18; dcl_output_siv o0.z, 19; dcl_output_siv o0.w, 20; dcl_output o1.xyzw;"
        "mov o0, l(2.0, 3.0, 4.0, 5.0); ret";
    const SCase cases[] = {
        {hull, RENDER_CORE_FAMILY::LOOM_A, true},     {hull, RENDER_CORE_FAMILY::LOOM_C, true},
        {geometry, RENDER_CORE_FAMILY::LOOM_A, true}, {geometry, RENDER_CORE_FAMILY::LOOM_C, false},
        {domain, RENDER_CORE_FAMILY::LOOM_B, true},   {domain, RENDER_CORE_FAMILY::LOOM_C, false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(std::string(GetGenerationName(test.family)) + ": " + test.code);
        const auto check = [&](IMachineModel& model) {
            SKernelCheck made = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(test.code)));
            made.family = test.family;
            return CheckKernel(made, &model);
        };
        CKernelModel machine;
        const SKernelReport report = check(machine);
        EXPECT_EQ(report.difference, "");
        EXPECT_EQ(report.undefinedChannels == 0, test.isStarted);
        CSpoilingModel model([](SILResult& lane) {
            const auto spoil = [](std::map<uint32_t, SILValue>& outputs) {
                if (const auto output = outputs.find(1); output != outputs.end())
                    output->second.bits[ChannelIndex(SHADER_CHANNEL::W)] ^= 0x10;
            };
            spoil(lane.outputs);
            for (SILEmission& emission : lane.emissions)
                spoil(emission.outputs);
        });
        EXPECT_EQ(check(model).difference.empty(), !test.isStarted);
    }
}

TEST(KernelCheck, ANaturalExponentialMayGoThroughBaseTwo)
{
    // Every path computes e^x as 2 to the rounded product of x with log2 e: for e^8.7 five units below the rounded e^8.7,
    // past the math functions' tolerance, and further below for larger powers.
    CKernelModel model;
    for (const RENDER_CORE_FAMILY family : g_cGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check = MakeCheck(VertexShaderOf("MOV r0, l(8.7, -9.3, 20.5, 7.0); ADD_F32 r0, r0, v0; EXP_E r1.xyz, r0;"
                                                      "LOG_E r1.w, |r0.w|; MOV o0, r1; END"));
        check.family = family;
        EXPECT_EQ(CheckKernel(check, &model).difference, "");
    }
}

TEST(KernelCheck, AReciprocalOfARootMayBeTheOtherRootThroughABitInstruction)
{
    // The reciprocal of each of these reciprocal square roots is a unit in the last place from the square root, and so is the
    // quotient of 3 by it from 3 times the root; a compile that folds the reciprocal of a root gives the root. The bit
    // reversal moves that unit to the sign, where no tolerance reaches: the check must evaluate as the compile folds. A move
    // between the root and its reader changes nothing; a reciprocal that negates the root it reads does not fold.
    const char* const text = "vs_5_0; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_temps 6; and r0, v0, l(0, 0, 0, 0);"
                             "or r1, r0, l(0x3F9C9519, 0x3FA71AA1, 0x40400000, 0x3FA8DB8D); rsq r2, r1.xyww; mov r5, r2;"
                             "sqrt r4.x, r1.w; rcp r3.x, r2.x; div r3.y, r1.z, r5.y; rcp r3.z, r4.x; rcp r3.w, -r2.z;"
                             "bfrev o0, r3; ret";
    ExpectKernelsAgreeEverywhere(text);
}

TEST(KernelCheck, AReciprocalOfARootFoldsOnlyWhereTheReciprocalMay)
{
    // The same roots: a reciprocal that is not marked precise folds whatever its root is marked, one that is does not, and
    // neither does the reciprocal of a saturated root or of a move that saturates. Each channel that folds and each that
    // does not is in sight in one program, so that an evaluation folding more or less than the compile gives other bits.
    // In the second program a precise root is the only one.
    const char* const texts[] = {
        "vs_5_0; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 7; and r0, v0, l(0, 0, 0, 0);"
        "or r1, r0, l(0x3F9C9519, 0x3FA71AA1, 0x40400000, 0x3FA8DB8D); rsq.precise r6.x, r1.x; rcp r3.x, r6.x;"
        "rsq.sat r2.y, r1.y; rcp r3.y, r2.y; rsq r2.zw, r1.wwww; rcp.precise r3.z, r2.z; mov.sat r5.w, r2.w; rcp r3.w, r5.w;"
        "sqrt r4.x, r1.w; rcp r4.y, r4.x; rsq r4.z, r1.x; mov.precise r5.x, r4.z; rcp r4.w, r5.x; bfrev o0, r3;"
        "bfrev o1, r4.yyww; ret",
        "vs_5_0; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_temps 3; and r0, v0, l(0, 0, 0, 0);"
        "or r1, r0, l(0x3F9C9519, 0x3FA71AA1, 0x40400000, 0x3FA8DB8D); sqrt.precise r2.x, r1.w; rcp r2.y, r2.x;"
        "bfrev o0, r2.yyyy; ret",
    };
    for (const char* const text : texts)
    {
        SCOPED_TRACE(text);
        ExpectKernelsAgreeEverywhere(text);
    }
}

TEST(KernelCheck, AFractionThatRoundsUpToOneIsBelowOneWhereTheMachineRepairsIt)
{
    // x - floor(x) of a small negative x rounds to 1.0; a target that repairs its fraction gives the largest float below
    // it, and the other fractions as they are. The half conversion keeps the difference in sight.
    const char* const text = "vs_4_0; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 3;"
                             "and r0, v0, l(0, 0, 0, 0); or r1, r0, l(0xB0000000, 0xB3000000, 0xBF400000, 0x80000001);"
                             "frc r2, r1; mov o0, r2; f32tof16 o1, r2; ret";
    ExpectKernelsAgreeEverywhere(text);

    // The machine's run is spoilt to undo the repair, as a compile that leaves it out gives the fraction: where the target
    // repairs it, no fraction of 1.0 is one that the IL allows.
    CSpoilingModel unrepairing([](SILResult& lane) {
        if (const auto fraction = lane.outputs.find(0); fraction != lane.outputs.end())
            std::ranges::replace(fraction->second.bits, std::bit_cast<uint32_t>(std::nextafter(1.0f, 0.0f)),
                                 std::bit_cast<uint32_t>(1.0f));
    });
    for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
    {
        SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(text)));
        check.family = RENDER_CORE_FAMILY::LOOM_A;
        check.level = level;
        EXPECT_NE(CheckKernel(check, &unrepairing).difference, "");
    }
}

TEST(KernelCheck, AnInterpolationOfSixteenBitPrecisionInAPixelShaderIsTheIls)
{
    // The pixel path computes an interpolation of 16-bit precision as the IL does, w * (a - b) + b: here -0.64306640625
    // once rounded to a half, where the ends weighed apart, as the machine's own interpolation weighs them, give
    // -0.6435546875 (a LoomD kernel keeps the half, where the others keep the float, which a unit in the last place
    // covers). A full-precision interpolation may be either.
    const auto check = [](const char* destination) {
        return MakeCheck(SCheckedShader::FromIL(SHADER_TYPE::PIXEL, [destination](CShader& shader) {
            static_cast<CPixelShader&>(shader).DeclareInput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW,
                                                            SHADER_INTERPOLATION_MODE::LINEAR);
            shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
            shader.DeclareTemporaryRegisters(3);
            return AssembleInto(shader, std::string("AND r0, v1, l(0); OR r0, r0, l(0x3E1EF4EA, 0x402FAD64, 0xBFA209CF, 0);"
                                                    "LERP_F32 ") +
                                            destination + ", r0.x, r0.y, r0.z; MOV_F32 o0, " + destination + "; END");
        }));
    };
    CKernelModel model;
    for (const RENDER_CORE_FAMILY family : g_cGenerations)
        for (const char* destination : {"r1:16", "r1"})
        {
            SCOPED_TRACE(std::string(GetGenerationName(family)) + ", " + destination);
            SKernelCheck pixel = check(destination);
            pixel.family = family;
            EXPECT_EQ(CheckKernel(pixel, &model).difference, "");
        }
}

TEST(KernelCheck, APowerOfANegativeBaseMayTakeTheBasesMagnitude)
{
    // A compile that optimizes expands a power of a constant exponent into products of the base's magnitude, and a root
    // of it, where the machine's own power keeps the sign of an odd power and gives a NaN for a root of a negative base.
    CKernelModel model;
    for (const char* power : {"3.0", "0.5"})
        for (const RENDER_CORE_FAMILY family : g_cGenerations)
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
                for (const uint32_t finiteMath : {0u, 1u})
                {
                    SCOPED_TRACE(std::string(GetGenerationName(family)) + ", level " +
                                 std::to_string(static_cast<uint32_t>(level)) + ", finite math " + std::to_string(finiteMath));
                    SKernelCheck check = MakeCheck(
                        VertexShaderOf(std::string("MOV r1, -|v0|; POW_F32 r0, r1, l(") + power + "); MOV o0, r0; END"));
                    check.family = family;
                    check.level = level;
                    check.options = {{OPTION::ASSUME_FINITE_MATH, finiteMath}};
                    EXPECT_EQ(CheckKernel(check, &model).difference, "") << power;
                }
}

TEST(KernelCheck, AProjectedSampleMayTakeItsCoordinatesAsProductsWithTheReciprocal)
{
    // -0.4765625 / -0.953125 is 0.5, on the edge between the second and third texel of four; the product with the rounded
    // reciprocal of -0.953125 lies just below it, and the nearest texel is the one before in each direction.
    SILSurface texture = SILSurface::Texture(SHADER_RESOURCE_TYPE::TEXTURE_2D, 4, 4, {});
    for (uint32_t texel = 0; texel < 16; ++texel)
        texture.texels.push_back(SILValue::Floats(static_cast<float>(texel) / 16, 0.25f, 0.5f, 1));
    CKernelModel model;
    for (const RENDER_CORE_FAMILY family : g_cGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check = MakeCheck(SCheckedShader::FromD3D9(AssembleD3D9(
            "ps_2_0; dcl_2d s0; def c0, -0.4765625, -0.4765625, 0, -0.953125; mov r1, c0; texldp r0, r1, s0; mov oC0, r0")));
        check.family = family;
        check.surfaces[{IL_REGISTER_TYPE::RESOURCE, 0, 0}] = texture;
        check.samplers[{IL_REGISTER_TYPE::SAMPLER, 0, 0}] = SILSampler{};
        EXPECT_EQ(CheckKernel(check, &model).difference, "");
    }
}

TEST(KernelCheck, AConversionOfANaNToHalfMayGiveAnyHalfNaN)
{
    // NaNs of both signs and of several payloads converted to half, from registers and from an input: the machine keeps
    // the sign and the high bits of the payload, the folded constant of the conversion is 0x7FFF, and either is a half NaN.
    CKernelModel model;
    for (const RENDER_CORE_FAMILY family : g_cGenerations)
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
        {
            SCOPED_TRACE(std::string(GetGenerationName(family)) + ", level " + std::to_string(static_cast<uint32_t>(level)));
            SKernelCheck check = MakeCheck(VertexShaderOf("MOV r0, l(0x7FC00000, 0xFFFFFFFF, 0x7F800001, 0xFFC00000);"
                                                          "F32_TO_F16 r1.xy, r0; F32_TO_F16_RTZ r1.zw, r0; MOV o0, r1; END"));
            check.family = family;
            check.level = level;
            check.options = {{OPTION::ASSUME_FINITE_MATH, 0}};
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(KernelCheck, ABitInstructionThatReadsAHalfNaNSeesTheIlsOrTheMachinesHalfNaN)
{
    // The maxima are NaNs of both signs that the compile cannot fold; the machine converts each to the half NaN of its sign
    // and high payload bits, the IL to 0x7FFF, and the shift by 9 shows the sign and the top of the payload. The machine's
    // run is spoilt too to give 0x7E in the first channel, a shifted half infinity, which no conversion of a NaN gives.
    for (const bool spoils : {false, true})
        for (const RENDER_CORE_FAMILY family : g_cGenerations)
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
            {
                SCOPED_TRACE(std::string(GetGenerationName(family)) + ", level " + std::to_string(static_cast<uint32_t>(level)) +
                             (spoils ? ", spoilt" : ""));
                SKernelCheck check = MakeCheck(VertexShaderOf("MAX_U32 r0, v0, l(0xFF800001, 0x7FC00000, 0xFFFFE000, 0x7FFFFFFF);"
                                                              "F32_TO_F16 r1, r0; SHR o0, r1, l(9); END"));
                check.family = family;
                check.level = level;
                CSpoilingModel model(spoils ? SetOutputChannel(0, 0x7E) : FSpoil());
                const std::string difference = CheckKernel(check, &model).difference;
                EXPECT_EQ(difference.empty(), !spoils) << difference;
            }
}

TEST(KernelCheck, AHalfNaNStoredToMemoryMayBeAnyHalfNaN)
{
    // Only the first thread of the group converts a NaN; the group's memory holds what every thread stored, so the word
    // that the first thread stored may be any half NaN there.
    const char* const stores = "cs_5_0; dcl_uav_raw u0; dcl_input thread_id_in_group_flat; dcl_thread_group 8, 1, 1;"
                               "dcl_temps 2; ieq r0.x, thread_id_in_group_flat.x, l(0);"
                               "or r1.x, thread_id_in_group_flat.x, l(0xff800001); movc r1.x, r0.x, r1.x, l(1.0);"
                               "f32tof16 r1.x, r1.x; ishl r0.y, thread_id_in_group_flat.x, l(2); store_raw u0.x, r0.y, r1.x;"
                               "ret";
    CKernelModel model;
    for (const RENDER_CORE_FAMILY family : g_cGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(stores)));
        check.family = family;
        EXPECT_EQ(CheckKernel(check, &model).difference, "");
    }
}

TEST(KernelCheck, AFloatNaNWidenedToADoubleMayBeAnyDoubleNaN)
{
    // Each input becomes a NaN whose payload the machine's conversion keeps in the double's low word, where the IL's double
    // NaN has all ones. Either word may be any word of a double NaN; the integer -1 beside it is no NaN's and comes out as
    // it stands, as does a high word that has lost a NaN's exponent.
    const struct
    {
        uint32_t channel;
        std::optional<uint32_t> bits;
        bool agrees;
    } cases[] = {
        {0, std::nullopt, true}, {0, 0x12345678, true}, {1, 0xFFF00001, true}, {1, 0x3FF00000, false}, {3, 0xFFFFFFFE, false}};
    for (const auto& [channel, bits, agrees] : cases)
    {
        SCOPED_TRACE(testing::Message() << channel << ": " << bits.value_or(0));
        SKernelCheck check = MakeCheck(VertexShaderOf("OR r0.x, v0.x, l(0x7F800001); F32_TO_F64 r1.xy, r0.x;"
                                                      "MOV r1.zw, l(0, 0, 0xFFFFFFFF, 0xFFFFFFFF); MOV o0, r1; END"));
        check.family = RENDER_CORE_FAMILY::LOOM_C;
        // A compile that may assume finite math promises nothing for a NaN at all.
        check.options = {{OPTION::ASSUME_FINITE_MATH, 0}};
        CSpoilingModel model(bits ? SetOutputChannel(channel, *bits) : FSpoil());
        const SKernelReport report = CheckKernel(check, &model);
        EXPECT_EQ(report.difference.empty(), agrees);
    }
    // A bit instruction that reads the low word sees the payload that the machine's conversion kept, which one liberal run
    // gives; a run spoilt to another word is found.
    for (const bool spoils : {false, true})
    {
        SCOPED_TRACE(spoils ? "spoilt" : "as the kernel leaves it");
        SKernelCheck check = MakeCheck(VertexShaderOf("OR r0.x, v0.x, l(0x7F800001); F32_TO_F64 r1.xy, r0.x;"
                                                      "AND o0.x, r1.x, l(0xE0000000); MOV o0.yzw, l(0); END"));
        check.family = RENDER_CORE_FAMILY::LOOM_C;
        check.options = {{OPTION::ASSUME_FINITE_MATH, 0}};
        CSpoilingModel model(spoils ? SetOutputChannel(0, 0x40000000) : FSpoil());
        EXPECT_EQ(CheckKernel(check, &model).difference.empty(), !spoils);
    }
    // So it is in memory, on every generation and at both ends of the levels: quiet and signalling NaNs of both signs, with
    // each thread's id in their payloads, widened and stored, may be any double NaN's words.
    const char* const stores = "cs_5_0; dcl_uav_raw u0; dcl_input thread_id_in_group_flat; dcl_thread_group 8, 1, 1;"
                               "dcl_temps 4; ishl r3.x, thread_id_in_group_flat.x, l(5);"
                               "or r0, thread_id_in_group_flat.xxxx, l(0xfffffff8, 0x7fc00008, 0x7f800008, 0xff800100);"
                               "ftod r1, r0.xy; ftod r2, r0.zw; store_raw u0.xyzw, r3.x, r1; iadd r3.x, r3.x, l(16);"
                               "store_raw u0.xyzw, r3.x, r2; ret";
    ExpectKernelsAgreeEverywhere(stores);
}

TEST(KernelCheck, AThreadGroupsMemoryIsHeldToTheMachinesOnceInTheFirstLane)
{
    // Each of 64 threads stores its id at its own word. Every lane holds the group's memory on both sides, and the check
    // keeps it and compares it in the first lane alone: a word that the last thread wrote, spoiled in every lane, is found
    // there.
    const char* const text = "cs_5_0; dcl_uav_raw u0; dcl_input thread_id_in_group_flat; dcl_thread_group 64, 1, 1;"
                             "dcl_temps 1; ishl r0.x, thread_id_in_group_flat.x, l(2);"
                             "store_raw u0.x, r0.x, thread_id_in_group_flat.x; ret";
    constexpr uint32_t lastWord = 63;
    const auto spoilLastWord = [](SILResult& lane) {
        const auto view = lane.surfaces.find({IL_REGISTER_TYPE::UAV, 0, 0});
        if (view != lane.surfaces.end() && view->second.words.size() > lastWord)
            view->second.words[lastWord] = ~lastWord;
    };
    for (const bool spoils : {false, true})
    {
        SCOPED_TRACE(spoils ? "spoiled" : "as the kernel leaves it");
        CSpoilingModel model(spoils ? FSpoil(spoilLastWord) : FSpoil());
        const SKernelReport report = CheckKernel(MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(text))), &model);
        ASSERT_EQ(report.expected.size(), 64u);
        EXPECT_TRUE(report.expected.front().surfaces.contains({IL_REGISTER_TYPE::UAV, 0, 0}));
        EXPECT_TRUE(report.expected.back().surfaces.empty());
        EXPECT_TRUE(report.inputs.back().surfaces.empty());
        if (spoils)
            EXPECT_EQ(report.difference.rfind("lane 0: ", 0), 0u) << report.difference;
        else
            EXPECT_EQ(report.difference, "");
        EXPECT_EQ(report.difference.find("word " + std::to_string(lastWord) + ":") != std::string::npos, spoils)
            << report.difference;
    }
}

TEST(KernelCheck, AMachineWhoseLaterLaneGivesOtherMemoryDiffers)
{
    // The group's memory is one, and the model gives it once, in the first lane: a machine that gives a later lane memory
    // of its own, the first lane's with a word spoilt, differs in that lane, though the first lane holds the right words.
    class CLaterLaneModel final : public IMachineModel
    {
    public:
        explicit CLaterLaneModel(size_t lane) : m_lane(lane) {}
        SMachineResult Run(const SMachineRun& run) override
        {
            SMachineResult result = m_model.Run(run);
            givesMemoryOnce = std::all_of(result.lanes.begin() + 1, result.lanes.end(),
                                          [](const SILResult& lane) { return lane.surfaces.empty(); });
            if (m_lane < result.lanes.size() && !result.lanes.front().surfaces.empty())
            {
                std::map<SILBinding, SILSurface> memory = result.lanes.front().surfaces;
                memory.begin()->second.words.at(1) ^= 1;
                result.lanes[m_lane].surfaces = std::move(memory);
            }
            return result;
        }

        bool givesMemoryOnce = false;

    private:
        CKernelModel m_model;
        size_t m_lane;
    };
    const char* const text = "cs_5_0; dcl_uav_raw u0; dcl_input thread_id_in_group_flat; dcl_thread_group 64, 1, 1;"
                             "dcl_temps 1; ishl r0.x, thread_id_in_group_flat.x, l(2);"
                             "store_raw u0.x, r0.x, thread_id_in_group_flat.x; ret";
    for (const size_t lane : {size_t{1}, size_t{63}})
    {
        SCOPED_TRACE(lane);
        CLaterLaneModel model(lane);
        const SKernelReport report = CheckKernel(MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(text))), &model);
        EXPECT_EQ(report.difference.rfind("lane " + std::to_string(lane) + ": ", 0), 0u) << report.difference;
        EXPECT_TRUE(model.givesMemoryOnce);
    }
}

TEST(KernelCheck, OnlyTheWordsWhoseWriterTookALibertyMayDiffer)
{
    // The first thread converts a NaN to half (word 0) and makes a NaN by arithmetic (word 1); it also stores a constant
    // half NaN (word 2) and infinity (word 3) and ors a half NaN into word 4; every other thread stores the same constant
    // half NaN at its own word from 8 on.
    const char* const text = "cs_5_0; dcl_uav_raw u0; dcl_input thread_id_in_group_flat; dcl_thread_group 8, 1, 1;"
                             "dcl_temps 2; ieq r0.x, thread_id_in_group_flat.x, l(0);"
                             "or r1.x, thread_id_in_group_flat.x, l(0xff800001); movc r1.x, r0.x, r1.x, l(1.0);"
                             "add r1.y, r1.x, l(1.0); f32tof16 r1.x, r1.x; if.nz r0.x; store_raw u0.xy, l(0), r1.xy;"
                             "store_raw u0.xy, l(8), l(0x7e00, 0x7f800000, 0, 0); atomic_or u0, l(16), l(0x7e00); else;"
                             "ishl r0.y, thread_id_in_group_flat.x, l(2); iadd r0.y, r0.y, l(28);"
                             "store_raw u0.x, r0.y, l(0x7e00); endif; ret";
    const SKernelReport report = CheckKernel(MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(text))), nullptr);
    ASSERT_FALSE(report.expected.empty());
    const SILBinding view = {IL_REGISTER_TYPE::UAV, 0, 0};
    ASSERT_TRUE(report.expected.front().surfaces.contains(view));
    ASSERT_GT(report.expected.front().surfaces.at(view).words.size(), 9u);
    struct SCase
    {
        uint32_t word;
        uint32_t machine;
        bool specialFloats; ///< the finite-math liberty, else the half NaN's
        bool isTaken;
    };
    constexpr SCase cases[] = {
        {0, 0xfe00, false, true},     {1, 0x7f800000, true, true}, {2, 0x7c01, false, false},
        {3, 0xff800000, true, false}, {4, 0x7c01, false, false},   {9, 0x7c01, false, false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.word);
        std::vector<SILResult> expected = report.expected;
        std::vector<SILResult> machine = expected;
        // The group's memory is the first lane's.
        machine.front().surfaces.at(view).words.at(test.word) = test.machine;
        (test.specialFloats ? AcceptAnyForSpecialFloats : AcceptAnyHalfNaN)(expected, machine);
        EXPECT_EQ(FindFirstDifference(expected, machine, 0).empty(), test.isTaken);
    }
}

TEST(KernelCheck, ADotProductMayDropAProductWithAZeroFactorWhereTheCompileAssumesFiniteMath)
{
    // The second product is 0 times a NaN: the IL's sum is a NaN, and a compile that assumes finite math and drops the
    // product gives +0; the first set bit tells them apart.
    const char* const text = "vs_5_0; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_temps 2; ieq r0.x, v0.x, v0.x;"
                             "ine r0.y, v0.y, v0.y; dp2 r1.x, l(0.25, 0, 0, 0), |r0.yxyy|; firstbit_shi o0, r1.xxxx; ret";
    CKernelModel model;
    for (const RENDER_CORE_FAMILY family : g_cGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(text)));
        check.family = family;
        check.level = OPTIMIZER_LEVEL::LEVEL_3;
        EXPECT_EQ(CheckKernel(check, &model).difference, "");
    }
}

TEST(KernelCheck, AQuotientMayDropAZeroFactorWhereTheCompileDividesByTheReciprocalAndAssumesFiniteMath)
{
    // 0 / 0 is a NaN in the IL; a compile that takes the quotient as 0 times the reciprocal of the divisor, and assumes
    // finite math, drops that product and gives +0. So with a divisor known as an infinity, whose reciprocal the compile
    // folds to zero: the IL's quotient of a negative dividend is -0. The first set bit tells them apart.
    const char* const texts[] = {
        "vs_5_0; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_temps 2; ine r0.x, v0.x, v0.x; div r1.x, l(0, 0, 0, 0), r0.x;"
        "firstbit_shi o0, r1.xxxx; ret",
        "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2; ine r0.x, v0.x, v0.x;"
        "div r1.x, l(-0.0, 0, 0, 0), r0.x; firstbit_shi o0, r1.xxxx; ret",
        "vs_5_0; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_temps 2; mov r0.x, l(0x7f800000);"
        "add r1.x, -|v0.x|, l(-1.0); div r1.x, r1.x, r0.x; firstbit_lo o0, r1.xxxx; ret",
    };
    CKernelModel model;
    for (const char* text : texts)
    {
        for (const RENDER_CORE_FAMILY family : g_cGenerations)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ": " << text);
            SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(text)));
            check.family = family;
            check.level = OPTIMIZER_LEVEL::LEVEL_3;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(KernelCheck, TexturesThatAreOnlyLoadedFromHoldTheThreadIdsOfAGroup)
{
    // Each invocation of an 8 by 2 group loads the texel at its id. A shader with a sampler keeps its small textures.
    const char* const loads = "cs_5_0; dcl_resource.mode(3) t0, 0x5555; dcl_uav_raw u0; dcl_input thread_id.xy;"
                              "dcl_thread_group 8, 2, 1; dcl_temps 2; mov r1.xy, thread_id.xyxx; mov r1.zw, l(0, 0, 0, 0);"
                              "ld r0.xyzw, r1.xyzw, t0.xyzw; imad r1.x, thread_id.y, l(8), thread_id.x; ishl r1.x, r1.x, l(4);"
                              "store_raw u0.xyzw, r1.x, r0.xyzw; ret";
    CKernelModel model;
    for (const RENDER_CORE_FAMILY family : g_cGenerations)
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(loads)));
        check.family = family;
        const SKernelReport report = CheckKernel(check, &model);
        EXPECT_EQ(report.difference, "");
        ASSERT_FALSE(report.inputs.empty());
        EXPECT_GE(report.inputs[0].surfaces.at({IL_REGISTER_TYPE::RESOURCE, 0, 0}).width, 8u);
    }
    const SKernelReport sampled =
        CheckKernel(MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10("ps_4_0; dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555;"
                                                                      "dcl_input_ps.mode(2) v1.xy; dcl_output o0.xyzw;"
                                                                      "sample o0, v1.xyxx, t0.xyzw, s0; ret"))),
                    nullptr);
    ASSERT_FALSE(sampled.inputs.empty());
    EXPECT_EQ(sampled.inputs[0].surfaces.at({IL_REGISTER_TYPE::RESOURCE, 0, 0}).width, 4u);
}

/// One generation a test.
class KernelCheckOnAGeneration : public testing::TestWithParam<RENDER_CORE_FAMILY>
{
};

TEST_P(KernelCheckOnAGeneration, RedrawsInputsThatKeepLoadsInsideTheirSurfaces)
{
    const RENDER_CORE_FAMILY family = GetParam();
    // Under the first draws each of these reads outside in some lane; a later draw keeps every read inside, and the
    // machine then computes what the IL does.
    const struct
    {
        const char* what;
        const char* code;
    } cases[] = {
        // Integers that reach a pixel shader without interpolation, drawn as integers, load inside the texture.
        {"a load at an input that is not interpolated",
         "ps_4_0; dcl_resource.mode(3) t0, 0x5555; dcl_input_ps.mode(1) v1.xy; dcl_output o0.xyzw; dcl_temps 1;"
         "mov r0.xy, v1.xyxx; mov r0.zw, l(0, 0, 0, 0); ld o0.xyzw, r0.xyzw, t0.xyzw; ret"},
        // A texture coordinate scaled by the texture's size loads the texels around the one it finds.
        {"loads around a texture coordinate",
         "ps_4_0; dcl_resource.mode(3) t0, 0x5555; dcl_input_ps.mode(2) v1.xy; dcl_output o0.xyzw; dcl_temps 2;"
         "resinfo r0.xyzw, l(0), t0.xyzw; mul r0.xy, r0.xyxx, v1.xyxx; ftoi r0.xy, r0.xyxx; mov r0.zw, l(0, 0, 0, 0);"
         "iadd r1.xyzw, r0.xyzw, l(-1, -1, 0, 0); ld r1.xyzw, r1.xyzw, t0.xyzw; iadd r0.xyzw, r0.xyzw, l(1, 1, 0, 0);"
         "ld r0.xyzw, r0.xyzw, t0.xyzw; add o0.xyzw, r0.xyzw, r1.xyzw; ret"},
        // The element before a thread's own lies before the buffer for the first thread of the first group.
        {"a read of the element before the thread's own",
         "cs_5_0; dcl_resource_structured t0, 4; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1;"
         "dcl_temps 2; iadd r0.x, thread_id.x, l(-1); ld_structured r0.x, r0.x, l(0), t0.xxxx; ishl r1.x, thread_id.x, l(2);"
         "store_raw u0.x, r1.x, r0.x; ret"},
        // Rounds of the group through a buffer, two more than a constant says, read past a buffer of one round.
        {"rounds of the group through a buffer",
         "cs_5_0; dcl_constant_buffer cb0[1]; dcl_resource_structured t0, 16; dcl_uav_raw u0;"
         "dcl_input thread_id_in_group_flat; dcl_thread_group 8, 1, 1; dcl_temps 3; mov r0.xy, l(0, 0, 0, 0);"
         "iadd r1.y, cb0[0].x, l(2); loop; uge r2.x, r0.y, r1.y; breakc.nz r2.x; ishl r2.x, r0.y, l(3);"
         "iadd r2.x, r2.x, thread_id_in_group_flat; ld_structured r2.x, r2.x, l(0), t0.xxxx; iadd r0.x, r0.x, r2.x;"
         "iadd r0.y, r0.y, l(1); endloop;"
         "ishl r1.x, thread_id_in_group_flat, l(2); store_raw u0.x, r1.x, r0.x; ret"},
    };
    CKernelModel model;
    for (const auto& test : cases)
    {
        for (const uint32_t seed : {1u, 2u, 3u})
        {
            SCOPED_TRACE(std::string(test.what) + ", generation " + std::to_string(static_cast<uint32_t>(family)) + ", seed " +
                         std::to_string(seed));
            SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(test.code)));
            check.family = family;
            check.seed = seed;
            const SKernelReport report = CheckKernel(check, &model);
            EXPECT_EQ(report.difference, "");
            for (const SILResult& lane : report.expected)
                EXPECT_EQ(lane.outsideRead, "");
        }
    }
}

TEST_P(KernelCheckOnAGeneration, ComparesTheLevelOfDetailThatAQueryWorksOutAndTheStateHolds)
{
    // Drawn sampler states bias and hold the level within the drawn levels; the IL's cleared z and w are compared too. Of a
    // cube, a quad whose directions point to two faces the model leaves unknown.
    const struct
    {
        const char* dimension;
        const char* coordinates;
        bool isCube;
    } queries[] = {{"mode(2)", "v1.xxxx", false},
                   {"mode(3)", "v1.xyxx", false},
                   {"mode(8)", "v1.xyzx", false},
                   {"mode(5)", "v1.xyzx", false},
                   {"mode(6)", "v1.xyzx", true}};
    CKernelModel model;
    for (const auto& query : queries)
    {
        for (const uint32_t seed : {1u, 2u})
        {
            SCOPED_TRACE(std::string(query.dimension) + ", seed " + std::to_string(seed));
            SKernelCheck check = MakeCheck(
                SCheckedShader::FromD3D10(AssembleD3D10(std::string("ps_4_1; dcl_sampler s0; dcl_resource.") + query.dimension +
                                                        " t0, 0x5555; dcl_input_ps.mode(2) v1.xyz; dcl_output o0.xyzw; lod o0, " +
                                                        query.coordinates + ", t0.xyzw, s0; ret")));
            check.family = GetParam();
            check.seed = seed;
            check.drawsSamplerStates = true;
            const SKernelReport report = CheckKernel(check, &model);
            EXPECT_EQ(report.difference, "");
            ASSERT_FALSE(report.expected.empty());
            if (!query.isCube)
            {
                EXPECT_EQ(report.unknownChannels, 0u);
            }
        }
    }
}

TEST_P(KernelCheckOnAGeneration, LeavesOutTheThirdChannelOfTheSizeOfA1DTexture)
{
    // The IL answers 0 there, and what the machine answers the model does not know: o0.z is unknown in every lane, the
    // width, the cleared second channel and the level count are compared.
    CKernelModel model;
    SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(
        AssembleD3D10("ps_4_0; dcl_resource.mode(2) t0, 0x5555; dcl_output o0.xyzw; resinfo.mode(2) o0, l(0), t0.xyzw; ret")));
    check.family = GetParam();
    const SKernelReport report = CheckKernel(check, &model);
    EXPECT_EQ(report.difference, "");
    ASSERT_FALSE(report.expected.empty());
    EXPECT_EQ(report.unknownChannels, report.expected.size());
}

TEST_P(KernelCheckOnAGeneration, EachFactorOfAPatchInOneRegisterIsHeldToItsOwnHeaderWord)
{
    // The four factors of a triangle share o0 and differ, so that a signature of one entry for the register, which gives
    // every channel the first factor's name, sends them all to one header word.
    CKernelModel model;
    SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(
        "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3);"
        "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); hs_control_point_phase;"
        "dcl_input v[3][0].xyzw; dcl_output o0.xyzw; mov o0, v[0][0]; ret; hs_fork_phase; dcl_output_siv o0.x, 17;"
        "dcl_output_siv o0.y, 18; dcl_output_siv o0.z, 19; dcl_output_siv o0.w, 20; mov o0, l(2.0, 3.0, 4.0, 5.0); ret")));
    check.family = GetParam();
    EXPECT_EQ(CheckKernel(check, &model).difference, "");
}

TEST_P(KernelCheckOnAGeneration, AGeometryThreadWhoseMostVerticesMakeNoPrimitiveDrawsNothing)
{
    // Whether a kernel writes such vertices or leaves them out, none reaches the rest of the pipeline.
    CKernelModel model;
    for (const char* const limit : {"dcl_output_topology.mode(5); dcl_max_output_vertex_count 2;",
                                    "dcl_output_topology.mode(3); dcl_max_output_vertex_count 1;"})
    {
        SCOPED_TRACE(limit);
        SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(
            AssembleD3D10(std::string("gs_4_0; dcl_input_primitive.mode(3);") + limit +
                          "dcl_input v[3][0].xyzw; dcl_output o0.xyzw; mov o0, v[0][0]; emit; mov o0, v[1][0]; emit; ret")));
        check.family = GetParam();
        EXPECT_EQ(CheckKernel(check, &model).difference, "");
    }
}

TEST_P(KernelCheckOnAGeneration, GathersOfTwoLanesCompareAndMoveByOffsetsAsTheIlDoes)
{
    // A vertex shader gathers on the two-lane path: with a reference, with offsets from a register, and with both.
    CKernelModel model;
    for (const char* const gather :
         {"gather4_c o0, r0.xyzw, t0.xyzw, s1.x, v0.w", "gather4_po o0, r0.xyzw, v1.xyzw, t0.xyzw, s0.y",
          "gather4_po_c o0, r0.xyzw, v1.yxzw, t0.xyzw, s1.x, v0.z"})
    {
        SCOPED_TRACE(gather);
        SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(
            std::string("vs_5_0; dcl_sampler s0; dcl_sampler.mode(1) s1; dcl_resource.mode(3) t0, 0x5555; dcl_input v0.xyzw;"
                        "dcl_input v1.xyzw; dcl_output o0.xyzw; dcl_temps 1; frc r0, v0;") +
            gather + "; ret")));
        check.family = GetParam();
        EXPECT_EQ(CheckKernel(check, &model).difference, "");
    }
}

TEST_P(KernelCheckOnAGeneration, LeavesOutTheVertexOutputsThatTheModelDoesNotKnow)
{
    // A direction on the edge between two faces of a cube: which texels the sampler takes there the model does not know, so
    // o1 is unknown in every vertex and travels so through the entry; o0 is compared.
    CKernelModel model;
    SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(
        AssembleD3D10("vs_4_0; dcl_sampler s0; dcl_resource.mode(6) t0, 0x5555; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1;"
                      "dcl_output o1.xyzw; mov o0, v0; sample_l o1, l(1.0, 1.0, 0.0, 0.0), t0.xyzw, s0, l(0.0); ret")));
    check.family = GetParam();
    const SKernelReport report = CheckKernel(check, &model);
    EXPECT_EQ(report.difference, "");
    ASSERT_FALSE(report.expected.empty());
    EXPECT_EQ(report.unknownChannels, 4 * report.expected.size());
}

TEST_P(KernelCheckOnAGeneration, DrawnSamplerStatesPickTheSameLevelsAndWeightsOnTheMachineAsInTheIl)
{
    // Samples at a level that the shader gives, of a texture that keeps its levels, plain and comparing, under samplers whose
    // bias, clamps and filters are drawn: the machine reads the levels and weighs the texels that the IL does. A comparing
    // sample compares each texel before it weighs them.
    const char* const sampled[] = {
        "ps_4_0; dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555; dcl_input_ps.mode(2) v1.xyz;"
        "dcl_output o0.xyzw; sample_l o0, v1.xyxx, t0.xyzw, s0, v1.z; ret",
        "ps_4_0; dcl_sampler.mode(1) s0; dcl_resource.mode(3) t0, 0x5555; dcl_input_ps.mode(2) v1.xyz;"
        "dcl_output o0.xyzw; sample_c_lz o0.x, v1.xyxx, t0.xxxx, s0, v1.z; mov o0.yzw, l(0, 0, 0, 0); ret",
    };
    CKernelModel model;
    bool drewABias = false, drewAClamp = false, drewLinearLevels = false, drewNoLevels = false, drewLinearTexels = false;
    for (const char* const text : sampled)
    {
        for (uint32_t seed = 1; seed <= 8; ++seed)
        {
            SCOPED_TRACE(std::string(text) + ", seed " + std::to_string(seed));
            SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(text)));
            check.family = GetParam();
            check.seed = seed;
            check.drawsSamplerStates = true;
            const SKernelReport report = CheckKernel(check, &model);
            EXPECT_EQ(report.difference, "");
            ASSERT_FALSE(report.inputs.empty());
            EXPECT_GT(report.inputs[0].surfaces.at({IL_REGISTER_TYPE::RESOURCE, 0, 0}).levels, 1u);
            const SILSampler& state = report.inputs[0].samplers.at({IL_REGISTER_TYPE::SAMPLER, 0, 0});
            drewABias |= state.lodBias != 0;
            drewAClamp |= state.minLod != 0 || state.maxLod < 1000;
            drewLinearLevels |= state.usesLevels && state.mipFilter == SIL_FILTER::LINEAR;
            drewNoLevels |= !state.usesLevels;
            drewLinearTexels |= state.filter == SIL_FILTER::LINEAR;
        }
    }
    EXPECT_TRUE(drewABias && drewAClamp && drewLinearLevels && drewNoLevels && drewLinearTexels);
}

TEST_P(KernelCheckOnAGeneration, LetsAFilteredCubeSampleMoveByItsSlopeWhereTheNormalisedDirectionRounds)
{
    // The compile divides a cube direction by its longest component through the rounded reciprocal; a linear filter turns
    // that rounding into a change of its weights, past any fixed tolerance, in a shader that uses no math function.
    const char* const sampled = "ps_4_0; dcl_sampler s0; dcl_resource.mode(6) t0, 0x5555; dcl_input_ps.mode(2) v1.xyz;"
                                "dcl_output o0.xyzw; sample_l o0, v1.xyzx, t0.xyzw, s0, l(0.0); ret";
    CKernelModel model;
    bool allowedASlope = false;
    for (uint32_t seed = 1; seed <= 8; ++seed)
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(sampled)));
        check.family = GetParam();
        check.seed = seed;
        check.drawsSamplerStates = true;
        const SKernelReport report = CheckKernel(check, &model);
        EXPECT_EQ(report.difference, "");
        for (const SILResult& lane : report.expected)
            allowedASlope |= lane.cubeFilterSlack != 0;
    }
    EXPECT_TRUE(allowedASlope);
}

TEST_P(KernelCheckOnAGeneration, EvaluatesAnInputAtTheCentroidAndAtAnOffsetAsTheIlDoes)
{
    // The offsets are signed sixteenths of a pixel; the centroid of a pixel that its one sample covers is its centre. Where
    // the centroid comes from the coverage, the payload carries a word of it that the model does not deliver. A pipeline
    // that flips y mirrors the screen, and an offset's y must turn round with it to land where the shader asks.
    CKernelModel model;
    const bool isFromCoverage = CTestTarget(GetParam(), CLIENT::D3D10).Has(WORKAROUND::CENTROID_FROM_COVERAGE);
    for (const bool isFlipped : {false, true})
    {
        for (const char* const evaluation :
             {"eval_centroid o0, v1", "eval_snapped o0, v1, l(4, 7, 0, 0)", "eval_snapped o0, v1, l(-8, 12, 0, 0)"})
        {
            SCOPED_TRACE(std::string(evaluation) + (isFlipped ? ", y flipped" : ""));
            if (isFromCoverage && std::string_view(evaluation).starts_with("eval_centroid"))
                continue;
            SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(
                AssembleD3D10(std::string("ps_5_0; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; ") + evaluation + "; ret")));
            check.family = GetParam();
            check.state.pixel.invertsY = isFlipped ? 1 : 0;
            const SKernelReport report = CheckKernel(check, &model);
            EXPECT_EQ(report.difference, "");
            EXPECT_EQ(report.unknownChannels, 0u);
        }
    }
    // Offsets from a register reach the interpolator as values of each lane, in units that the model does not know: the
    // kernel compiles, but is not run.
    SKernelCheck laneOffsets = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(
        "ps_5_0; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 1; ftoi r0, v1; eval_snapped o0, v1, r0; ret")));
    laneOffsets.family = GetParam();
    const std::string notRun = CheckKernel(laneOffsets, &model).difference;
    EXPECT_TRUE(notRun.starts_with("not run: the machine stops: ") && notRun.find("of type 3") != std::string::npos) << notRun;
    // The model does not turn the quads over with the screen, so a difference down a quad is not run there.
    SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(
        AssembleD3D10("ps_5_0; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; deriv_rty o0, v1; ret")));
    check.family = GetParam();
    check.state.pixel.invertsY = 1;
    EXPECT_NE(CheckKernel(check, &model).difference.find("the derivatives along y of a pipeline that flips y"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Generations, KernelCheckOnAGeneration, testing::ValuesIn(g_cGenerations),
                         [](const auto& test) { return std::string(GetGenerationName(test.param)); });

TEST(KernelCheck, ACallIntoAnInterfaceArrayAtAConstantIndexRunsTheBodyOfThatInstance)
{
    // The seed binds each instance of the array to a table: seed 1 both to the second, seeds 10 and 19 the first instance to
    // the first table and the second to the second. The calls name the second instance at a constant index and then the
    // first, so that the instance of each call, and not the array's first, must pick the body.
    const char* const shader =
        "ps_5_0; dcl_function_body 0; dcl_function_body 1; dcl_function_body 2; dcl_function_body 3;"
        "dcl_function_table 0, 2, 0, 2; dcl_function_table 1, 2, 1, 3; dcl_interface 0, 2, 0x20002, 0, 1;"
        "dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 1; mov r0.xyzw, v0.xyzw; fcall 0, fp0[1];"
        "fcall 1, fp0[0]; mov o0.xyzw, r0.xyzw; ret;"
        "label fb0; mul r0.xyzw, r0.xyzw, l(2.0, 2.0, 2.0, 2.0); ret;"
        "label fb1; add r0.xyzw, r0.xyzw, l(1.0, 1.0, 1.0, 1.0); ret;"
        "label fb2; add r0.xyzw, r0.xyzw, l(-0.5, -0.5, -0.5, -0.5); ret;"
        "label fb3; mul r0.xyzw, r0.xyzw, r0.wzyx; ret";
    CKernelModel model;
    for (const RENDER_CORE_FAMILY family : g_cGenerations)
    {
        for (const uint32_t seed : {1u, 10u, 19u})
        {
            SCOPED_TRACE(std::string(GetGenerationName(family)) + ", seed " + std::to_string(seed));
            SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(shader)));
            check.family = family;
            check.seed = seed;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(KernelCheck, ClassInstancesFindTheirDataInADeclaredBuffer)
{
    // The body reads its instance's data where the instance's record in the interface buffer says: a buffer and a row. The
    // records name buffers that the shader declares, so that the IL and the machine read the same rows.
    const char* const shader =
        "ps_5_0; dcl_constant_buffer cb0[8]; dcl_constant_buffer cb1[8]; dcl_function_body 0; dcl_function_table 0, 1, 0;"
        "dcl_interface 0, 1, 0x10001, 0; dcl_output o0.xyzw; dcl_temps 2; fcall 0, fp0[0]; mov o0.xyzw, r0.xyzw; ret;"
        "label fb0; mov r1.xy, this[0].xyxx; mov r0.xyzw, cb[r1.x + 0][r1.y + 0].xyzw; ret";
    CKernelModel model;
    for (const RENDER_CORE_FAMILY family : g_cGenerations)
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(shader)));
        check.family = family;
        const SKernelReport report = CheckKernel(check, &model);
        EXPECT_EQ(report.difference, "");
        ASSERT_FALSE(report.inputs.empty());
        const SILValue& record = report.inputs[0].constantBuffers.at(MakeStageLayout().interfaceConstantBufferOffset).at(0);
        EXPECT_LE(record.bits[0], 1u);
        EXPECT_LT(record.bits[1], 8u);
    }
}

TEST(KernelCheck, ThePixelPayloadCarriesTheInputCoverageMask)
{
    // The kernel reads the samples that the primitive covers from the payload, and sends them as the sample mask with its
    // colour. LoomA works the mask out from the payload's coverage word, which has a bit for each covered pixel.
    CKernelModel model;
    for (const RENDER_CORE_FAMILY family : g_cGenerations)
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(
            AssembleD3D10("ps_5_0; dcl_input input_coverage_mask; dcl_output o0.xyzw; dcl_output output_coverage_mask;"
                          "utof o0.xyzw, input_coverage_mask; mov output_coverage_mask, input_coverage_mask; ret")));
        check.family = family;
        const SKernelReport report = CheckKernel(check, &model);
        EXPECT_EQ(report.difference, "");
        ASSERT_FALSE(report.expected.empty());
        EXPECT_EQ(report.expected[0].outputs.at(0).Float(0), 1.0f);
    }
}

TEST(KernelCheck, ThePixelPayloadCarriesTheWordsOfSamplesAndCentroids)
{
    // The words that follow the payload end: the sample table from which the first two generations work out the sample
    // index, the word from which a LoomA kernel repairs centroid coordinates when it also interpolates per sample, and the
    // centroid coverage word of LoomB. A Direct3D 9 shader's centroid input gets no such word, and the constant pair that
    // it pushes lies at the end.
    const struct
    {
        const char* name;
        bool isD3D9;
        const char* text;
    } cases[] = {
        {"sample index", false,
         "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps_sgv v1.x, 10; dcl_output o0.xyzw; dcl_output o1.xyzw;"
         "mov o0, v0; utof o1, v1.xxxx; ret"},
        {"centroid and per sample", false,
         "ps_5_0; dcl_input_ps.mode(3) v0.xyzw; dcl_input_ps.mode(6) v1.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw;"
         "mov o0, v0; mov o1, v1; ret"},
        {"centroid without perspective", false, "ps_4_0; dcl_input_ps.mode(5) v0.xyzw; dcl_output o0.xyzw; mov o0, v0; ret"},
        {"Direct3D 9 centroid", true, "ps_3_0; def c0, 1, 2, 3, 4; dcl_texcoord0_centroid v0; add oC0, v0, c0"},
    };
    CKernelModel model;
    for (const auto& testCase : cases)
    {
        for (const RENDER_CORE_FAMILY family : g_cGenerations)
        {
            SCOPED_TRACE(std::string(testCase.name) + " on " + std::to_string(static_cast<uint32_t>(family)));
            SKernelCheck check = MakeCheck(testCase.isD3D9 ? SCheckedShader::FromD3D9(AssembleD3D9(testCase.text))
                                                           : SCheckedShader::FromD3D10(AssembleD3D10(testCase.text)));
            check.family = family;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(KernelCheck, TypedViewsOfLayersTakeTheLayerAsTheCoordinateAfterTheTexels)
{
    // Each invocation of a 4 by 2 group reads the texel of a 1D array at (x, layer y) and writes it, stepped, to a 2D array
    // at (x, y, layer y).
    const char* const text = "cs_5_0; dcl_uav_typed.mode(7) u0, 0x4444; dcl_uav_typed.mode(8) u1, 0x4444;"
                             "dcl_input thread_id.xy; dcl_thread_group 4, 2, 1; dcl_temps 1;"
                             "ld_uav_typed r0.xyzw, thread_id.xyyy, u0.xyzw; iadd r0.xyzw, r0.xyzw, l(1, 2, 3, 4);"
                             "store_uav_typed u1.xyzw, thread_id.xyyy, r0.xyzw; ret";
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        CKernelModel model;
        SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(text)));
        check.family = family;
        const SKernelReport report = CheckKernel(check, &model);
        EXPECT_EQ(report.difference, "");
        ASSERT_FALSE(report.inputs.empty());
        EXPECT_GE(report.inputs[0].surfaces.at({IL_REGISTER_TYPE::UAV, 0, 1}).layers, 2u);
    }
}

TEST(KernelCheck, ViewCountersAreTheirOwnWordsAndNotTheViewsFirst)
{
    // Each lane takes a slot of u1's counter and gives one back to u2's, and stores at the slot in u3's words; the view
    // words and both counters must come out as the IL leaves them. LoomA steps a counter with an atomic on a surface, the
    // later generations with a counter message to the view. A compute shader's message builds its own header.
    const char* const texts[] = {
        "ps_5_0; dcl_uav_structured u1, 4; dcl_uav_structured u2, 4; dcl_uav_structured u3, 4;"
        "dcl_output o0.xyzw; dcl_temps 2; imm_atomic_alloc r0.x, u1; imm_atomic_consume r1.x, u2;"
        "store_structured u3.x, r0.x, l(0), r1.x; utof o0.xy, r0.xyxx; mov o0.zw, l(0, 0, 0, 0); ret",
        "cs_5_0; dcl_uav_structured u1, 4; dcl_uav_structured u2, 4; dcl_uav_structured u3, 4; dcl_temps 2;"
        "dcl_thread_group 8, 1, 1; imm_atomic_alloc r0.x, u1; imm_atomic_consume r1.x, u2;"
        "store_structured u3.x, r0.x, l(0), r1.x; ret",
    };
    for (const char* text : texts)
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ": " << text);
            CKernelModel model;
            SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(text)));
            check.family = family;
            const SKernelReport report = CheckKernel(check, &model);
            EXPECT_EQ(report.difference, "");
            ASSERT_FALSE(report.expected.empty());
            const SILSurface& counted = report.expected.front().surfaces.at({IL_REGISTER_TYPE::UAV, 0, 1});
            EXPECT_EQ(counted.counter, report.inputs.front().surfaces.at({IL_REGISTER_TYPE::UAV, 0, 1}).counter + check.width);
        }
    }
}

TEST(KernelCheck, AtomicsOfAPixelThreadLandInTheOrderOfItsLanes)
{
    // Word 0 comes out as its lanes' atomics leave it only in the machine's order, every lane's add before any lane's
    // exclusive or; word 1 gets the adds of the pixels left of x = 1.5 before the ands of the others, and each return
    // shows where in that order its lane's atomic landed. The IL leaves the order of the pixels free.
    const char* const text = "ps_5_0; dcl_uav_raw u1; dcl_input_ps.mode(2) v0.x; dcl_output o0.xyzw; dcl_temps 2;"
                             "atomic_iadd u1, l(0), l(1); imm_atomic_xor r0.x, u1, l(0), l(15);"
                             "lt r1.x, v0.x, l(1.5); if.nz r1.x; imm_atomic_iadd r0.y, u1, l(4), l(3); else;"
                             "imm_atomic_and r0.y, u1, l(4), l(6); endif; utof o0.xy, r0.xyxx; mov o0.zw, l(0, 0, 0, 0); ret";
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        CKernelModel model;
        SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(text)));
        check.family = family;
        check.surfaces[{IL_REGISTER_TYPE::UAV, 0, 1}] = SILSurface::Words({0, 5});
        const SKernelReport report = CheckKernel(check, &model);
        EXPECT_EQ(report.difference, "");
        ASSERT_EQ(report.expected.size(), check.width);
        // An add for each lane, then as many exclusive ors by 15, an even number, which the first lane's opens.
        ASSERT_EQ(check.width % 2, 0u);
        EXPECT_EQ(report.expected.back().surfaces.at({IL_REGISTER_TYPE::UAV, 0, 1}).words[0], check.width);
        EXPECT_EQ(report.expected[0].outputs.at(0).Float(0), static_cast<float>(check.width));
        EXPECT_EQ(report.expected[1].outputs.at(0).Float(0), static_cast<float>(check.width ^ 15u));
    }
}

TEST(KernelCheck, TypedViewsOfArraysTakeTheLayerAfterTheCoordinatesOfALayer)
{
    // A texel of the second layer of each: loaded from a 1D array and stored into a 2D array.
    const char* const text = "ps_5_0; dcl_uav_typed.mode(7) u1, 0x4444; dcl_uav_typed.mode(8) u2, 0x4444; dcl_output o0.xyzw;"
                             "dcl_temps 1; ld_uav_typed r0, l(2, 1, 0, 0), u1; store_uav_typed u2, l(1, 2, 1, 0), r0;"
                             "utof o0, r0; ret";
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        CKernelModel model;
        SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(text)));
        check.family = family;
        const SKernelReport report = CheckKernel(check, &model);
        EXPECT_EQ(report.difference, "");
        ASSERT_FALSE(report.expected.empty());
        const SILSurface& loaded = report.inputs[0].surfaces.at({IL_REGISTER_TYPE::UAV, 0, 1});
        const SILSurface& stored = report.expected[0].surfaces.at({IL_REGISTER_TYPE::UAV, 0, 2});
        ASSERT_EQ(loaded.layers, 2u);
        EXPECT_EQ(stored.texels[size_t{stored.width} * stored.height + 2 * stored.width + 1], loaded.texels[loaded.width + 2]);
    }
}

TEST(KernelCheck, AThreadGroupWhoseIlRacesIsCompiledAndNotCompared)
{
    // Each of eight threads writes its id to its own word of shared memory and then copies its right neighbour's to the
    // view: the evaluator runs the invocations in turn and the machine runs the lanes together, so without a barrier that
    // fences shared memory they read other words, each an order that the program allows.
    const auto exchange = [](const std::string& between) {
        return "cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 32; dcl_input thread_id_in_group.x; dcl_thread_group 8, 1, 1;"
               "dcl_temps 2; ishl r0.x, thread_id_in_group.x, l(2); store_raw g0.x, r0.x, thread_id_in_group.x;" +
               between +
               "iadd r1.x, thread_id_in_group.x, l(1); and r1.x, r1.x, l(7); ishl r1.x, r1.x, l(2);"
               "ld_raw r1.x, r1.x, g0.xxxx; store_raw u0.x, r0.x, r1.x; ret";
    };
    const std::string neighbourWritten = "invocation 1 writes shared word 1 that invocation 0 read with no barrier between: ";
    const std::string neighbourRead = "invocation 0 reads shared word 1 that invocation 1 wrote with no barrier between: ";
    struct SCase
    {
        const char* what;
        std::string text;
        std::string race; ///< the start of the first race
    };
    const SCase cases[] = {
        {"without a barrier", exchange(""), neighbourWritten},
        {"with a barrier that fences shared memory", exchange("sync.mode(3);"), ""},
        {"with a barrier of the threads alone", exchange("sync.mode(1);"), neighbourRead},
        // Every thread adds to one word that thread 0 cleared, and after the barrier writes what the group counted.
        {"atomics of every thread on one word",
         "cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 4; dcl_input thread_id_in_group.x; dcl_thread_group 8, 1, 1;"
         "dcl_temps 1; if thread_id_in_group.x; store_raw g0.x, l(0), l(0); endif; sync.mode(3);"
         "atomic_iadd g0, l(0), l(1); sync.mode(3); ld_raw r0.x, l(0), g0.xxxx;"
         "ishl r0.y, thread_id_in_group.x, l(2); store_raw u0.x, r0.y, r0.x; ret",
         ""},
        // The same with a maximum after each add: run in turn, the word ends at 14, run together at 8.
        {"atomics of every thread on one word that do not commute",
         "cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 4; dcl_input thread_id_in_group.x; dcl_thread_group 8, 1, 1;"
         "dcl_temps 1; if thread_id_in_group.x; store_raw g0.x, l(0), l(0); endif; sync.mode(3);"
         "atomic_iadd g0, l(0), l(1); atomic_umax g0, l(0), l(7); sync.mode(3); ld_raw r0.x, l(0), g0.xxxx;"
         "ishl r0.y, thread_id_in_group.x, l(2); store_raw u0.x, r0.y, r0.x; ret",
         "invocation 1 atomically updates shared word 0 that invocation 0 atomically updated with no barrier between: "},
        // On a view every thread clears word 0 and adds one to it: run in turn, the word ends at 1, run together at 8. Adds
        // alone leave it the same in any order and are compared.
        {"atomics of every thread on one view word that do not commute",
         "cs_5_0; dcl_uav_raw u0; dcl_thread_group 8, 1, 1; atomic_and u0, l(0), l(0); atomic_iadd u0, l(0), l(1); ret",
         "invocation 1 atomically updates view word 0 that invocation 0 atomically updated with no barrier between: "},
        {"adds of every thread on one view word",
         "cs_5_0; dcl_uav_raw u0; dcl_thread_group 8, 1, 1; atomic_iadd u0, l(0), l(1); ret", ""},
    };
    CKernelModel model;
    for (const SCase& test : cases)
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
            {
                SCOPED_TRACE(std::string(test.what) + " on " + GetGenerationName(family) + " at level " +
                             std::to_string(static_cast<uint32_t>(level)));
                SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(test.text)));
                check.family = family;
                check.level = level;
                const SKernelReport report = CheckKernel(check, &model);
                EXPECT_EQ(report.difference, "");
                EXPECT_EQ(report.race.substr(0, test.race.size()), test.race);
                EXPECT_EQ(report.race.empty(), test.race.empty()) << report.race;
            }
        }
    }
}

TEST(KernelCheck, AKernelWhoseIlReachesMemoryBetweenWordsIsCompiledAndNotCompared)
{
    // Which bytes a store between two words reaches, the IL leaves to the machine: where every draw gives one, the kernel
    // is compiled and not run. Where a draw can keep the address whole, that draw is compared.
    struct SCase
    {
        const char* what;
        const char* address;
        const char* between; ///< the start of the first access between words
    };
    const SCase cases[] = {
        {"one past every word", "imad r0.x, thread_id_in_group.x, l(4), l(1)", "lane 0: STORE_RAW at byte 1, "},
        {"a whole word", "ishl r0.x, thread_id_in_group.x, l(2)", ""},
    };
    CKernelModel model;
    for (const SCase& test : cases)
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(std::string(test.what) + " on " + GetGenerationName(family));
            SKernelCheck check = MakeCheck(SCheckedShader::FromD3D10(AssembleD3D10(
                std::string("cs_5_0; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_thread_group 8, 1, 1; dcl_temps 1;") +
                test.address + "; store_raw u0.x, r0.x, thread_id_in_group.x; ret")));
            check.family = family;
            const SKernelReport report = CheckKernel(check, &model);
            EXPECT_EQ(report.difference, "");
            EXPECT_EQ(report.accessBetweenWords.substr(0, std::strlen(test.between)), test.between);
            EXPECT_EQ(report.accessBetweenWords.empty(), *test.between == 0) << report.accessBetweenWords;
        }
    }
}

/// The model of the machine, noting the first word that the first lane writes.
class CFirstWordModel final : public IMachineModel
{
public:
    SMachineResult Run(const SMachineRun& run) override
    {
        SMachineResult result = m_model.Run(run);
        if (!result.lanes.empty())
            m_word = result.lanes[0].outputs.at(0).bits[0];
        return result;
    }
    uint32_t m_word = 0;

private:
    CKernelModel m_model;
};

/// Instructions that read a word as bits, and so see the sign and payload of a NaN.
constexpr const char* g_cBitReaders[] = {"MAX_U32 o0, r0.xxxx, l(1)", "AND o0, r0.xxxx, l(0xFFFFFFFF)",
                                         "REVERSE_BITS o0, r0.xxxx"};

// A NaN that the compile folds from constants is the NaN that the machine's arithmetic gives, so that a bit operation
// reading it gives the machine's bits too. The check would take any bits that come of a NaN, so the first lane's word is
// held against the IL's exactly.
TEST(KernelCheck, AFoldedNaNIsTheMachinesThroughABitOperation)
{
    const char* const makers[] = {
        "MAD_F32 r0, l(0x7F800000), l(0), l(1.0)",
        "MAD_F32 r0, l(0xFFC00005), l(1.0), l(0)",
        "MAD_F32 r0, l(0x7F800000), l(2.0), l(0xFF800000)",
        "MUL_F32 r0, l(0x7F800000), l(0)",
        "MUL_F32 r0, l(0xFFC00005), l(1.0)",
        "ADD_F32 r0, l(0x7F800000), l(0xFF800000)",
        "ADD_F32 r0, l(0xFFC00005), l(1.0)",
        "DIV_F32 r0, l(0), l(0)",
        "DOT3_F32 r0, l(0x7F800000, 1.0, 1.0, 0), l(1.0, 1.0, 0xFF800000, 0)",
        "DOT4_F32 r0, l(0xFFC00005, 1.0, 1.0, 1.0), l(1.0, 1.0, 1.0, 1.0)",
        "DOT_HOMOGENEOUS_F32 r0, l(0x7F800000, 0, 0, 0), l(0, 0, 0, 1.0)",
        "RSQ_F32 r0, l(-1.0)",
        "RSQ_F32 r0, l(0x80000001)",
        "RCP_F32 r0, l(0xFFC00005)",
        "SQRT_F32 r0, l(-1.0)",
        "LOG2_F32 r0, l(-1.0)",
        "F16_TO_F32 r0, l(0x7E01)",
        // A product with zero drops out of a dot product or a multiply-add, but not where the other factor is a known
        // infinity or NaN.
        "DOT2_F32 r0, l(0x7F800000, 1.0, 0, 0), l(0, 1.0, 0, 0)",
        "MAD_F32 r0, l(0), l(0x7F800000), v0.x",
        "MOV r1, l(0x7FC00005); MAD_F32 r0, l(0), r1.x, v0.x",
        // A minimum or maximum is a select: it gives the second of two NaNs, signalling or not, as it is.
        "MIN_F32 r0, l(0x7FC00002), l(0x7F800001)",
        "MAX_F32 r0, l(0x7FC00002), l(0x7F800001)",
        "MAX_F32 r0, l(0x7F800001), l(0xFF800003)",
        "ACOS_F32 r0, l(0x7FC00005)",
        // The host's power of one is one even to a NaN.
        "POW_F32 r0, l(1.0), l(0x7F800001)",
    };
    for (const char* maker : makers)
        for (const char* reader : g_cBitReaders)
            for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            {
                const std::string text = std::string(maker) + "; " + reader;
                SKernelCheck check = MakeCheck(VertexShaderOf(text + "; END"));
                check.family = family;
                check.level = OPTIMIZER_LEVEL::LEVEL_3;
                CFirstWordModel model;
                const SKernelReport report = CheckKernel(check, &model);
                ASSERT_EQ(report.difference, "") << text;
                ASSERT_FALSE(report.expected.empty()) << text;
                EXPECT_EQ(model.m_word, report.expected[0].outputs.at(0).bits[0])
                    << text << ", generation " << static_cast<uint32_t>(family);
            }
}

// Where the machine computes a function as a sequence, the NaN that comes out has whatever sign and payload its steps
// give it, and a fold of the function leaves the NaN to the sequence: the kernel of the highest level writes the word of
// the lowest one, which folds nothing.
TEST(KernelCheck, AFunctionOfANaNThatTheMachineComputesAsASequenceIsNotFolded)
{
    const char* const makers[] = {"ASIN_F32 r0, l(0x7F800005)", "ATAN_F32 r0, l(0xFFC00005)", "ATAN_F32 r0, l(0x7F800001)"};
    for (const char* maker : makers)
        for (const char* reader : g_cBitReaders)
            for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            {
                const std::string text = std::string(maker) + "; " + reader;
                SKernelCheck check = MakeCheck(VertexShaderOf(text + "; END"));
                check.family = family;
                uint32_t words[2] = {};
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
                {
                    check.level = level;
                    CFirstWordModel model;
                    ASSERT_EQ(CheckKernel(check, &model).difference, "") << text;
                    words[level == OPTIMIZER_LEVEL::LEVEL_3] = model.m_word;
                }
                EXPECT_EQ(words[1], words[0]) << text << ", generation " << static_cast<uint32_t>(family);
            }
}

TEST(KernelCheck, EachLibertyLeavesAWrongKernelWrong)
{
    // Each machine run is spoilt as a compile gives it that takes a liberty where it may not, or computes wrongly where
    // one is taken: the check must see the difference. Unspoilt, the same kernels agree.
    const auto setAll = [](uint32_t bits) {
        return FSpoil([bits](SILResult& lane) {
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                SetOutputChannel(channel, bits)(lane);
        });
    };
    const auto clearedSigns = [](SILResult& lane) {
        constexpr uint32_t shiftedHalfSign = 0x80;
        for (uint32_t& bits : lane.outputs[0].bits)
            bits &= ~shiftedHalfSign;
    };
    const auto oneMoreInViewWord = [](SILResult& lane) {
        for (auto& [binding, surface] : lane.surfaces)
        {
            if (binding.type == IL_REGISTER_TYPE::UAV && !surface.words.empty())
                ++surface.words[0];
        }
    };
    const auto d3d10 = [](const char* text) { return SCheckedShader::FromD3D10(AssembleD3D10(text)); };
    const char* const quotient = "vs_5_0; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_temps 2; ine r0.x, v0.x, v0.x;"
                                 "div r1.x, l(0, 0, 0, 0), r0.x; firstbit_shi o0, r1.xxxx; ret";
    const char* const sums = "AND r0, v0, l(0x80000000); OR r0, r0, l(0x80000000); ADD_F32 r1.xy, r0.xy, l(0.0);"
                             "MAD_F32 r1.zw, r0.zw, l(1.0), l(0.0); RCP_F32 r0, r1; MOV.sat o0, r0; END";
    const struct
    {
        const char* what;
        SCheckedShader shader;
        std::vector<std::pair<OPTION, uint32_t>> options;
        FSpoil spoil;
        RENDER_CORE_FAMILY from = RENDER_CORE_FAMILY::LOOM_A; ///< the first generation that tells the two apart
    } cases[] = {
        // 0 / 0 is a NaN, whose first bit is 1: the +0 of a dropped product, -1, is open only to a compile that both
        // assumes finite math and divides by the reciprocal.
        {"a quotient of zero made +0 without finite math",
         d3d10(quotient),
         {{OPTION::ASSUME_FINITE_MATH, 0}},
         setAll(0xFFFFFFFF)},
        {"a quotient of zero made +0 where it divides exactly",
         d3d10(quotient),
         {{OPTION::DIVIDE_BY_RECIPROCAL, 0}},
         setAll(0xFFFFFFFF)},
        // Every input's sign made -0: the -0 that a dropped addition of +0 leaves saturates its reciprocal to 0, where the
        // IL's +0 gives 1.
        {"a -0 kept where the sign of a zero counts", VertexShaderOf(sums), {{OPTION::IGNORE_SIGNED_ZEROS, 0}}, setAll(0)},
        // A negative NaN becomes 0xFE00 or 0xFFFF on the machine, 0x7FFF in the IL: shifted by 8, 0xFE or 0xFF, and 0x7F. A
        // conversion that loses the sign gives 0x7E for the first, neither's.
        {"a half NaN that lost its sign",
         VertexShaderOf("MAX_U32 r0, v0, l(0xFF800001, 0xFFFFE000, 0xFF800001, 0xFFFFE000); F32_TO_F16 r1, r0;"
                        "SHR o0, r1, l(8); END"),
         {},
         clearedSigns},
        // Adds of one kind are compared; a second kind on another word races with nothing.
        {"a wrong sum of adds on a view word",
         d3d10("cs_5_0; dcl_uav_raw u0; dcl_thread_group 8, 1, 1; atomic_iadd u0, l(0), l(1); ret"),
         {},
         oneMoreInViewWord},
        {"a wrong sum of adds beside a maximum on another view word",
         d3d10("cs_5_0; dcl_uav_raw u0; dcl_thread_group 8, 1, 1; atomic_iadd u0, l(0), l(1); atomic_umax u0, l(4), l(3); ret"),
         {},
         oneMoreInViewWord},
        // A pixel interpolation of 16-bit precision weighs its ends apart, -0.6435546875 in place of the IL's
        // -0.64306640625; only a LoomD kernel keeps the half, which a unit in the last place of a float does not cover.
        {"a 16-bit pixel interpolation in the machine's form",
         SCheckedShader::FromIL(SHADER_TYPE::PIXEL,
                                [](CShader& shader) {
                                    static_cast<CPixelShader&>(shader).DeclareInput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW,
                                                                                    SHADER_INTERPOLATION_MODE::LINEAR);
                                    shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
                                    shader.DeclareTemporaryRegisters(3);
                                    return AssembleInto(shader, "AND r0, v1, l(0); OR r0, r0, l(0x3E1EF4EA, 0x402FAD64, "
                                                                "0xBFA209CF, 0); LERP_F32 r1:16, r0.x, r0.y, r0.z; "
                                                                "MOV_F32 o0, r1:16; END");
                                }),
         {},
         setAll(std::bit_cast<uint32_t>(-0.6435546875f)),
         RENDER_CORE_FAMILY::LOOM_D},
    };
    for (const auto& test : cases)
        for (const RENDER_CORE_FAMILY family : g_cGenerations)
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
                for (const bool spoils : {false, true})
                {
                    if (family < test.from)
                        continue;
                    SCOPED_TRACE(std::string(test.what) + ", " + GetGenerationName(family) + ", level " +
                                 std::to_string(static_cast<uint32_t>(level)) + (spoils ? ", spoilt" : ""));
                    SKernelCheck check = MakeCheck(test.shader);
                    check.family = family;
                    check.level = level;
                    check.options = test.options;
                    CSpoilingModel model(spoils ? test.spoil : FSpoil());
                    const std::string difference = CheckKernel(check, &model).difference;
                    EXPECT_EQ(difference.empty(), !spoils) << difference;
                }
}

} // namespace
} // namespace TARN::Test
