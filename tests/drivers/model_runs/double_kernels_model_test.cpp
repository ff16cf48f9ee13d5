// Kernels of 64-bit float arithmetic, compiled on every generation through both paths (pixel shaders on the SIMD path,
// vertex shaders on the vec4 path of LoomA and LoomB), run on the kernel model and compared with the IL evaluator.
#include "compiler/shader/stages/pixel_shader.h"
#include "native/compaction/compact_codec.h"
#include "native/encoding/native_decoder.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"
#include "tests/support/regalloc/register_count_check.h"

#include <tarn/output_records.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;

constexpr const char* g_cDivide = "ddiv r0.xyzw, v1.xyzw, v2.xyzw; mov o0.xyzw, r0.xyzw;";
constexpr const char* g_cReciprocal = "drcp r0.xyzw, v1.xyzw; mov o0.xyzw, r0.xyzw;";

/// Bodies that read two vectors v1 and v2 and write o0; the pairs x-y and z-w of each are the doubles.
constexpr const char* g_cDoubleBodies[] = {
    "dadd r0.xyzw, v1.xyzw, v2.xyzw; mov o0.xyzw, r0.xyzw;",
    "dadd r0.xyzw, v1.zwxy, -v2.xyzw; mov o0.xyzw, r0.xyzw;",
    "dmul r0.xyzw, v1.xyzw, v2.zwxy; mov o0.xyzw, r0.xyzw;",
    "dfma r0.xyzw, v1.xyzw, v2.xyzw, v1.zwxy; mov o0.xyzw, r0.xyzw;",
    "dmin r0.xyzw, v1.xyzw, v2.xyzw; mov o0.xyzw, r0.xyzw;",
    "dmax r0.xyzw, v1.xyzw, |v2.xyzw|; mov o0.xyzw, r0.xyzw;",
    "deq r0.xy, v1.xyzw, v2.xyzw; dne r0.zw, v1.xyzw, v1.xyzw; mov o0.xyzw, r0.xyzw;",
    "dlt r0.xy, v1.xyzw, v2.xyzw; dge r0.zw, v1.xyzw, v2.xyzw; mov o0.xyzw, r0.xyzw;",
    // The first channel of the mask takes the first pair's answer, wherever it lies; the answers are masked to integers.
    "mov r0.xyzw, l(0, 0, 0, 0); dge r0.y, v1.xyzw, v2.xyzw; dlt r0.w, v1.zwxy, v2.xyzw; and o0.xyzw, r0.xyzw, l(5, 5, 5, 5);",
    "mov r0.xyzw, l(0, 0, 0, 0); dlt r0.yz, v1.xyzw, v2.xyzw; and o0.xyzw, r0.xyzw, l(5, 5, 5, 5);",
    "mov r0.xyzw, l(0, 0, 0, 0); dge r0.xz, v1.xyzw, v2.xyzw; and o0.xyzw, r0.xyzw, l(5, 5, 5, 5);",
    // The condition of the first pair is the swizzle's first channel, that of the second pair its second.
    "dmovc r0.xyzw, v1.xyxx, v1.xyzw, v2.xyzw; mov o0.xyzw, r0.xyzw;",
    // The condition of a select into z, w alone is still its swizzle's second channel, loaded whatever the mask.
    "ge r0.xyzw, v1.xyzw, v2.xyzw; dmovc r0.zw, r0.yxxx, v1.xyzw, v2.xyzw; and o0.xyzw, r0.xyzw, l(-1, 255, -1, 255);",
    "ge r0.xyzw, v1.xyzw, v2.xyzw; dmovc r0.zw, r0.xzxy, v1.xyzw, v2.xyzw; and o0.xyzw, r0.xyzw, l(-1, 255, -1, 255);",
    "mov r0.xyzw, l(0, 0, 0, 0); dmovc r0.zw, l(0, 1, 0, 0), v1.xyzw, v2.xyzw; and o0.xyzw, r0.xyzw, l(-1, 255, -1, 255);",
    // A select into x, y alone takes its literal condition's first channel, one into both pairs each pair's own.
    "mov r0.xyzw, l(0, 0, 0, 0); dmovc r0.xy, l(0, 1, 0, 0), v1.xyzw, v2.xyzw; and o0.xyzw, r0.xyzw, l(-1, 255, -1, 255);",
    "dmovc r0.xyzw, l(0, -1, 0, 0), v1.xyzw, v2.xyzw; and o0.xyzw, r0.xyzw, l(-1, 255, -1, 255);",
    // A widening into z, w alone takes its source's second channel, of a register and of a literal alike.
    "mov r0.xyzw, l(0, 0, 0, 0); ftod r0.zw, v1.wz; mov o0.xyzw, r0.xyzw;",
    "mov r0.xyzw, l(0, 0, 0, 0); ftod r0.zw, l(1.5, -2.25, 0, 0); mov o0.xyzw, r0.xyzw;",
    "mov r0.xyzw, l(0, 0, 0, 0); itod r0.zw, l(3, -7, 0, 0); mov o0.xyzw, r0.xyzw;",
    "mov r0.xyzw, l(0, 0, 0, 0); utod r0.xy, l(5, 9, 0, 0); utod r0.zw, l(11, 13, 0, 0); mov o0.xyzw, r0.xyzw;",
    "dmov r0.xyzw, v2.zwxy; mov o0.xyzw, r0.xyzw;",
    "dadd r0.xy, v1.xy, -v2.zw; dtof o0.x, r0.xy; mov o0.yzw, l(0,0,0,0);",
    "ftod r0.xyzw, v1.xy; mov o0.xyzw, r0.xyzw;",
    "ftod r0.xyzw, v1.yx; dtof o0.zx, r0.xyzw; mov o0.yw, v1.zw;",
    "dtof o0.xy, v1.xyzw; mov o0.zw, v2.zw;",
    "ftoi r0.xy, v1.xy; itod r0.zw, r0.x; dtoi o0.x, r0.zw; ftod r0.xy, v1.zw; dtou o0.y, r0.xy; mov o0.zw, v2.zw;",
    "ftou r0.xy, v1.xy; utod r0.zw, r0.x; mov o0.xyzw, r0.xyzw;",
    g_cDivide,
    g_cReciprocal,
};

/// Pixel shaders take their vectors interpolated across a primitive, vertex shaders as attributes.
std::string DoubleShader(bool isVertex, const char* body)
{
    const std::string declarations =
        isVertex ? "vs_5_0; dcl_input v1.xyzw; dcl_input v2.xyzw; dcl_output_siv o1.xyzw, 1; dcl_output o0.xyzw; dcl_temps 1;"
                   "mov o1.xyzw, v1.xyzw;"
                 : "ps_5_0; dcl_input_ps.mode(2) v1.xyzw; dcl_input_ps.mode(2) v2.xyzw; dcl_output o0.xyzw; dcl_temps 1;";
    return declarations + body + "ret";
}

TEST(DoubleKernels, ComputeOnTheKernelModelWhatTheirShadersSay)
{
    for (const char* body : g_cDoubleBodies)
    {
        for (const bool isVertex : {false, true})
        {
            const SD3D10Shader shader = AssembleD3D10(DoubleShader(isVertex, body));
            for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
            {
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
                {
                    SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level)
                                                    << (isVertex ? ", vertex: " : ", pixel: ") << body);
                    SKernelCheck check;
                    check.family = family;
                    check.level = level;
                    check.shader = SCheckedShader::FromD3D10(shader);
                    check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
                    // LoomC and LoomD divide in a macro whose seed the model has no meaning for.
                    const bool isRun = family < LOOM_C || (body != g_cDivide && body != g_cReciprocal);
                    for (const uint32_t seed : {1u, 2u, 3u})
                    {
                        if (!isRun)
                        {
                            EXPECT_EQ(CompileKernel(check), "");
                            break;
                        }
                        check.seed = seed;
                        CKernelModel model;
                        EXPECT_EQ(CheckKernel(check, &model).difference, "") << "seed " << seed;
                    }
                    // The wide pixel kernels compile; the model does not lay out their payload.
                    const bool hasWideKernel =
                        !isVertex && (level != OPTIMIZER_LEVEL::LEVEL_0 || (family != LOOM_A && family != LOOM_B));
                    if (hasWideKernel)
                    {
                        check.width = 16;
                        EXPECT_EQ(CompileKernel(check), "");
                    }
                }
            }
        }
    }
}

TEST(DoubleKernels, ComparisonsAndNarrowingsGiveEachWrittenChannelItsPairOnTheKernelModel)
{
    // The first channel that a comparison or a conversion to 32 bits writes takes the first pair, the second channel the
    // second, wherever the two lie in the mask. The pairs give different answers: the first pair of v1 is equal to itself
    // while the second is compared with the first, and an ordering compares each pair with the other.
    const char* const operations[][2] = {{"deq", ", v1.xyxy"}, {"dne", ", v1.xyxy"}, {"dlt", ", v1.zwxy"}, {"dge", ", v1.zwxy"},
                                         {"dtof", ""},         {"dtoi", ""},         {"dtou", ""}};
    const char* const masks[] = {"x", "y", "z", "w", "xy", "xz", "xw", "yz", "yw", "zw"};
    for (const auto& [name, second] : operations)
    {
        for (const char* mask : masks)
        {
            // The results are masked to a few bits, which the comparison with the evaluator takes bit for bit.
            const std::string body = std::string("mov r0.xyzw, l(0, 0, 0, 0); ") + name + " r0." + mask + ", v1.xyzw" + second +
                                     "; and o0.xyzw, r0.xyzw, l(5, 5, 5, 5);";
            for (const bool isVertex : {false, true})
            {
                const SD3D10Shader shader = AssembleD3D10(DoubleShader(isVertex, body.c_str()));
                for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
                {
                    SCOPED_TRACE(testing::Message()
                                 << GetGenerationName(family) << (isVertex ? ", vertex: " : ", pixel: ") << body);
                    SKernelCheck check;
                    check.family = family;
                    check.shader = SCheckedShader::FromD3D10(shader);
                    for (const uint32_t seed : {1u, 2u})
                    {
                        check.seed = seed;
                        CKernelModel model;
                        EXPECT_EQ(CheckKernel(check, &model).difference, "") << "seed " << seed;
                    }
                }
            }
        }
    }
}

TEST(DoubleKernels, SelectsOfSixteenLanesThatContinueTheEightLaneCompileKeepBothHalvesOnTheKernelModel)
{
    // At sixteen lanes each select of doubles runs as two eight-lane halves, both of which write the one flag of its
    // comparison, and its result is split into words for the output. The flag's value starts at the first half, so the
    // pressure-driven allocator, releasing at that start once the second half's result was placed, let the words of the
    // first half take the register of the second half's result before they had been read.
    const SD3D10Shader shader =
        AssembleD3D10(DoubleShader(false, "dmovc r0.xyzw, v1.xyxx, v1.xyzw, v2.xyzw; mov o0.xyzw, r0.xyzw;"));
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.width = 16;
            check.continuesFromSimd8 = true;
            check.shader = SCheckedShader::FromD3D10(shader);
            for (const uint32_t seed : {1u, 2u, 3u})
            {
                check.seed = seed;
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "") << "seed " << seed;
            }
        }
    }
}

TEST(DoubleKernels, OfTheILsOwnOperationsComputeOnTheKernelModelWhatTheyMean)
{
    // Operations that no Direct3D token names, written in IL: the roundings, the fraction, the sign and the clamp are
    // expanded before translation, the roots are not on every generation.
    const char* const bodies[] = {
        "ADD_F64 r0.xy, v1.xy, v2.xy\nMOV o0, r0.xyxy",
        "SQRT_F64 r0, |v1|\nMOV o0, r0",
        "RSQ_F64 r0, |v1|\nMOV o0, r0",
        "FRACT_F64 r0, v1\nMOV o0, r0",
        "FLOOR_F64 r0, v1\nMOV o0, r0",
        // A ceiling of a negative fraction is a negative zero.
        "CEIL_F64 r0, v1\nMOV o0, r0",
        "TRUNC_F64 r0, v1\nMOV o0, r0",
        "ROUND_EVEN_F64 r0, v1\nMOV o0, r0",
        "SIGN_F64 r0, v1\nMOV o0, r0",
        "CLAMP_F64 r0, v1, v2, v2.zwxy\nMOV o0, r0",
        "MAD_F64 r0, v1, v2, v1.zwxy\nMOV o0, r0",
        "F64_TO_F32 r0.xy, v1\nMOV o0, r0.xyxy",
        "F32_TO_F64 r0, v1.xy\nMOV o0, r0",
    };
    // The small LoomA product is the one whose workarounds leave the square root of a double to the translators.
    const std::pair<RENDER_CORE_FAMILY, std::optional<PRODUCT_FAMILY>> platforms[] = {
        {LOOM_A, {}}, {LOOM_A, PRODUCT_FAMILY::RESERVED_15}, {LOOM_B, {}}, {LOOM_C, {}}, {LOOM_D, {}}};
    for (const char* body : bodies)
    {
        for (const bool isVertex : {false, true})
        {
            const std::string text = std::string(body) + (isVertex ? "\nMOV o1, v1\nEND" : "\nEND");
            for (const auto& [family, product] : platforms)
            {
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
                {
                    SCOPED_TRACE(testing::Message()
                                 << GetGenerationName(family) << (product ? " (small product)" : "") << ", level "
                                 << static_cast<uint32_t>(level) << (isVertex ? ", vertex: " : ", pixel: ") << body);
                    SKernelCheck check;
                    check.family = family;
                    check.product = product;
                    check.level = level;
                    check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
                    if (isVertex)
                        check.shader = SCheckedShader::FromIL(SHADER_TYPE::VERTEX, [&text](CShader& shader) {
                            shader.DeclareInput(1, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                            shader.DeclareInput(2, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                            shader.DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
                            shader.DeclareOutput(1, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
                            shader.DeclareTemporaryRegisters(1);
                            return AssembleInto(shader, text);
                        });
                    else
                        check.shader = SCheckedShader::FromIL(SHADER_TYPE::PIXEL, [&text](CShader& shader) {
                            static_cast<CPixelShader&>(shader).DeclareInput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW,
                                                                            SHADER_INTERPOLATION_MODE::LINEAR);
                            // The second input leaves its mode to the pipeline, which makes it constant.
                            shader.DeclareInput(2, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                            shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
                            shader.DeclareTemporaryRegisters(1);
                            return AssembleInto(shader, text);
                        });
                    // LoomC and LoomD take square roots in a macro whose seed the model has no meaning for.
                    const bool isMacro = family >= LOOM_C && text.starts_with("SQRT_F64");
                    for (const uint32_t seed : {1u, 2u, 3u})
                    {
                        check.seed = seed;
                        CKernelModel model;
                        const std::string difference = CheckKernel(check, &model).difference;
                        if (isMacro)
                            EXPECT_NE(difference.find("math function 15"), std::string::npos) << difference;
                        else
                            EXPECT_EQ(difference, "") << "seed " << seed;
                    }
                }
            }
        }
    }
}

/// The words of `code` with a 64-bit register source whose align16 swizzle starts an element at an odd dword. The machine
/// reads each element from the dword that its first selector names and the one after it, whether or not the destination
/// keeps it, so such an element reads the next row and, in the second half of the last register, past the register file.
std::vector<std::string> FindOddPairReads(const std::vector<uint8_t>& code, RENDER_CORE_FAMILY family)
{
    std::vector<std::string> found;
    const PLATFORM_STR platform = MakePlatform(family);
    std::optional<CNativeDecoder> decoder = CreateNativeDecoder(platform);
    const std::optional<CCompactInstructionCodec> codec = CreateCompactInstructionCodec(platform);
    if (!decoder || !codec)
        return {"no decoder"};
    for (size_t offset = 0; offset < code.size();)
    {
        SNativeWord word = {};
        std::memcpy(&word, code.data() + offset, std::min(code.size() - offset, sizeof(word)));
        const bool isCompacted = word.Get<bool>(NATIVE_FIELD::COMPACTED);
        if (isCompacted)
        {
            SNativeWord compact = {};
            std::memcpy(&compact, code.data() + offset, std::min(code.size() - offset, size_t{g_cCompactWordSize}));
            word = codec->Uncompact(compact);
        }
        const size_t at = offset;
        offset += isCompacted ? g_cCompactWordSize : g_cNativeWordSize;
        if (word == SNativeWord{})
            continue;
        decoder->Load(word);
        if ((!decoder->IsAlign16() && !decoder->IsThreeSource()) || decoder->IsSend())
            continue;
        // The refinement steps of the 64-bit macros name an accumulator in the swizzle field, and read their registers
        // whole.
        const bool namesAccumulators =
            decoder->GetOpcode() == NATIVE_OPCODE::MULTIPLY_ADD_REFINE ||
            (decoder->GetOpcode() == NATIVE_OPCODE::MATH && decoder->GetMathFunction() >= MATH_FUNCTION::DIVIDE_SEED);
        if (namesAccumulators)
            continue;
        for (uint32_t source = 0; source < (decoder->IsThreeSource() ? 3u : 2u); ++source)
        {
            if (decoder->IsThreeSource() && decoder->GetSourceReplicate(source))
                continue;
            const uint32_t swizzle = decoder->GetSourceSwizzle(source);
            const bool startsOdd = (swizzle & 1) != 0 || (swizzle >> 4 & 1) != 0;
            if (decoder->GetSourceRegisterFile(source) == NATIVE_FILE::GENERAL &&
                decoder->GetSourceType(source) == NATIVE_TYPE::DF && startsOdd)
                found.push_back("byte " + std::to_string(at) + ", source " + std::to_string(source));
        }
    }
    return found;
}

TEST(DoubleKernels, OnTheVec4PathReadEveryPairOfASourceWhole)
{
    // A pair of the source that the result leaves out still reads whole dwords: z, w alone, the IL's z, w, w, w, would
    // start the second element at w. The last rows read a 32-bit move of dwords, which is folded into its reader: x, y, y, x
    // and y, z, z, w name the kept pair whole, and the pair left out would start at y.
    const char* const bodies[] = {
        "ADD_F64 r0.xy, v1.zw, v2.xy\nMOV o0, r0.xyxy",
        "MUL_F64 r0.zw, v1.xy, v2.zw\nMOV o0, r0",
        "MAD_F64 r0.xy, v1.zw, v2.zw, v1.zw\nMOV o0, r0.xyxy",
        "F64_TO_F32 r0.x, v1.zw\nMOV o0, r0.xxxx",
        "F64_TO_I32 r0.y, v2.zw\nMOV o0, r0.yyyy",
        "CMP_F64.lt r0.x, v1.zw, v2.zw\nMOV o0, r0.xxxx",
        "SELECT_F64 r0.xy, v1.x, v2.zw, v1.zw\nMOV o0, r0.xyxy",
        "DIV_F64 r0.xy, v1.zw, v2.zw\nMOV o0, r0.xyxy",
        "MOV r1, v1.xyyx\nADD_F64 r0.xy, r1, v2\nMOV o0, r0.xyxy",
        "MOV r1, v1.yzzw\nMUL_F64 r0.zw, r1, v2\nMOV o0, r0",
    };
    for (const char* body : bodies)
    {
        const std::string text = std::string(body) + "\nMOV o1, v1\nEND";
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
        {
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
            {
                SCOPED_TRACE(testing::Message()
                             << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ": " << body);
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.shader = SCheckedShader::FromIL(SHADER_TYPE::VERTEX, [&text](CShader& shader) {
                    shader.DeclareInput(1, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                    shader.DeclareInput(2, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                    shader.DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
                    shader.DeclareOutput(1, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
                    shader.DeclareTemporaryRegisters(2);
                    return AssembleInto(shader, text);
                });
                std::vector<uint8_t> code;
                ASSERT_EQ(CompileKernel(check, nullptr, nullptr, nullptr, &code), "");
                EXPECT_EQ(FindOddPairReads(code, family), std::vector<std::string>());
                check.seed = 1;
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
}

/// Keeps whether a vertex shader of LoomC or later took the SIMD path, and runs nothing.
class CVertexPathCapture final : public IMachineModel
{
public:
    SMachineResult Run(const SMachineRun& run) override
    {
        if (const auto* vertex = static_cast<const SCompilerOutputVertexShader_LoomC*>(run.output))
            usesSimdPath = vertex->usesSimdPath != 0;
        return {.error = "captured", .lanes = {}};
    }

    bool usesSimdPath = true;
};

TEST(DoubleKernels, OnTheVec4PathOfLoomCAndLaterTheMacrosReadEveryPairOfASourceWhole)
{
    // Outputs written at a run-time index send a vertex shader of these generations down the vec4 path, where a quotient
    // and a reciprocal of doubles are macros that stage their sources. The kernel model does not run the macros' seed
    // step, so only the words are read.
    const char* const bodies[] = {
        "ddiv r0.xy, r0.zw, r2.zw;",
        "ddiv r0.zw, r2.xy, r0.zw;",
        "drcp r0.xy, r2.zw;",
    };
    for (const char* body : bodies)
    {
        std::string text = "vs_5_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o10.xyzw, 1;";
        for (uint32_t output = 0; output < 10; ++output)
            text += "dcl_output o" + std::to_string(output) + ".xyzw;";
        text += "dcl_index_range o0, 10; dcl_temps 3; ftoi r1.x, |v0.x|; and r1.x, r1.x, l(7); mov o10.xyzw, v0.xyzw;"
                "ftod r0.xyzw, v1.xy; ftod r2.xyzw, v0.zw;";
        for (uint32_t output = 0; output < 10; ++output)
            text += "mov o" + std::to_string(output) + ".xyzw, l(0.0, 0.0, 0.0, 0.0);";
        text += std::string(body) + "dtof o[r1.x + 0].xy, r0.xyzw; ret";
        for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
        {
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
            {
                SCOPED_TRACE(testing::Message()
                             << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ": " << body);
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
                CVertexPathCapture capture;
                (void)CheckKernel(check, &capture);
                EXPECT_FALSE(capture.usesSimdPath);
                std::vector<uint8_t> code;
                ASSERT_EQ(CompileKernel(check, nullptr, nullptr, nullptr, &code), "");
                EXPECT_EQ(FindOddPairReads(code, family), std::vector<std::string>());
            }
        }
    }
}

/// More doubles live at once than the registers hold, so that they go to scratch memory and come back, each from the lanes
/// of a pair of registers.
constexpr uint32_t g_cSpilledDoubles = 40;
/// Each register of the shader takes one register of the vec4 path, which holds its two doubles for both vertices.
constexpr uint32_t g_cVec4SpilledDoubles = 140;

std::string SpilledDoublesShader(uint32_t count)
{
    std::string text = "ps_5_0; dcl_input_ps.mode(2) v1.xyzw; dcl_input_ps.mode(2) v2.xyzw; dcl_output o0.xyzw; dcl_temps " +
                       std::to_string(count + 2) + "; ftod r0.xyzw, v1.xy; ftod r1.xyzw, v2.zw;";
    for (uint32_t value = 2; value < count + 2; ++value)
        text += " dadd r" + std::to_string(value) + ".xyzw, r" + std::to_string(value == 2 ? 0 : value - 1) + ".xyzw, " +
                (value % 2 == 0 ? "r1.xyzw;" : "-r0.zwxy;");
    for (uint32_t value = 2; value < count + 2; ++value)
        text += " dadd r0.xyzw, r0.xyzw, r" + std::to_string(value) + ".xyzw;";
    return text + " dtof o0.xy, r0.xyzw; mov o0.zw, v1.zw; ret";
}

TEST(DoubleKernels, SpilledComputeOnTheKernelModelWhatTheirShadersSay)
{
    const SD3D10Shader shader = AssembleD3D10(SpilledDoublesShader(g_cSpilledDoubles));
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.level = OPTIMIZER_LEVEL::LEVEL_0;
        check.shader = SCheckedShader::FromD3D10(shader);
        check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, 0);
        for (const uint32_t seed : {1u, 2u, 3u})
        {
            check.seed = seed;
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "") << "seed " << seed;
        }
    }
}

/// A vertex shader of more doubles than the registers hold, each of which the vertices that pass a test of their inputs
/// change in a branch, so that the two vertices of a vec4 thread store different lanes of one spilled register.
std::string SpilledDoublesInABranchShader(uint32_t count)
{
    const std::string test = "r" + std::to_string(count + 2);
    std::string text = "vs_5_0; dcl_input v1.xyzw; dcl_input v2.xyzw; dcl_output_siv o1.xyzw, 1; dcl_output o0.xyzw;"
                       "dcl_temps " +
                       std::to_string(count + 3) + "; mov o1.xyzw, v1.xyzw; ftod r0.xyzw, v1.xy; ftod r1.xyzw, v2.zw;";
    for (uint32_t value = 2; value < count + 2; ++value)
        text += " dadd r" + std::to_string(value) + ".xyzw, r" + std::to_string(value == 2 ? 0 : value - 1) + ".xyzw, " +
                (value % 2 == 0 ? "r1.xyzw;" : "-r0.zwxy;");
    text += " lt " + test + ".x, v1.x, v2.x; if.nz " + test + ".x;";
    for (uint32_t value = 2; value < count + 2; ++value)
        text += " dmul r" + std::to_string(value) + ".xyzw, r" + std::to_string(value) + ".xyzw, r1.xyzw;";
    text += " endif;";
    for (uint32_t value = 2; value < count + 2; ++value)
        text += " dadd r0.xyzw, r0.xyzw, r" + std::to_string(value) + ".xyzw;";
    return text + " dtof o0.xy, r0.xyzw; mov o0.zw, v1.zw; ret";
}

TEST(DoubleKernels, SpilledOnTheVec4PathInABranchThatTheVerticesTakeApartKeepWhatEachHolds)
{
    // A register of the vec4 path holds the doubles of both vertices; each goes to scratch in the lanes of its own vertex
    // and no store reaches the register behind it.
    const SD3D10Shader shader = AssembleD3D10(SpilledDoublesInABranchShader(g_cVec4SpilledDoubles));
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        for (const uint32_t usesPressureAllocator : {0u, 1u})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << (usesPressureAllocator ? "" : ", general allocator"));
            SKernelCheck check;
            check.family = family;
            check.level = OPTIMIZER_LEVEL::LEVEL_0;
            check.shader = SCheckedShader::FromD3D10(shader);
            check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, usesPressureAllocator);
            const CRegisterCountCheck registers;
            for (const uint32_t seed : {1u, 2u, 3u})
            {
                check.seed = seed;
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "") << "seed " << seed;
            }
            EXPECT_EQ(registers.Faults(), std::vector<std::string>());
        }
    }
}

TEST(DoubleKernels, InABranchThatTheLanesTakeApartKeepWhatTheOtherLanesHold)
{
    // The odd columns add; the even ones keep the value from before the branch, in registers that the 64-bit halves of the
    // odd lanes' sum must not be written over. Floats show that the lanes do take the branch apart.
    const char* const bodies[] = {
        "dadd r0.xyzw, v1.xyzw, v2.xyzw;",
        "dmul r0.xyzw, v1.zwxy, v2.xyzw;",
        "add r0.xyzw, v1.xyzw, v2.xyzw;",
    };
    for (const char* body : bodies)
    {
        const SD3D10Shader shader = AssembleD3D10(
            std::string("ps_5_0; dcl_input_ps_siv.mode(4) v0.xy, 1; dcl_input_ps.mode(2) v1.xyzw; dcl_input_ps.mode(2) v2.xyzw;"
                        "dcl_output o0.xyzw; dcl_temps 2; ftou r1.x, v0.x; and r1.x, r1.x, l(1); mov r0.xyzw, v2.xyzw;"
                        "if.nz r1.x; ") +
            body + " endif; mov o0.xyzw, r0.xyzw; ret");
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        {
            for (const uint32_t usesPressureAllocator : {0u, 1u})
            {
                SCOPED_TRACE(testing::Message() << GetGenerationName(family)
                                                << (usesPressureAllocator ? "" : ", general allocator") << ": " << body);
                SKernelCheck check;
                check.family = family;
                check.level = OPTIMIZER_LEVEL::LEVEL_0;
                check.shader = SCheckedShader::FromD3D10(shader);
                check.options.emplace_back(OPTION::USE_PRESSURE_ALLOCATOR, usesPressureAllocator);
                for (const uint32_t seed : {1u, 2u, 3u})
                {
                    check.seed = seed;
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "") << "seed " << seed;
                }
            }
        }
    }
}

} // namespace
} // namespace TARN::Test
