/*
 * Checks how texture samples with explicit derivatives become sampler messages on LOOM_A. Each
 * test sets the resource type and, where it matters, the workaround on the bench before
 * translating, since both steer the path taken. A 2D address goes out in one message, a cube is
 * handled face by face, and a comparison under the workaround is sampled at a computed level
 * instead. Loaded operands keep their position in the instruction: r1 arrives in s0, r3 in s3, r5
 * in s5.
 */
#include "tests/support/failed_check.h"
#include "tests/translate/vec4/loom_a/loom_a_bench.h"

#include "compiler/target/workarounds.h"

namespace TARN
{
namespace
{

using Bench = TARN::Test::CLoomABench<TARN::Test::CStandInOperandsLoomA>;
using enum RENDER_CORE_FAMILY;

/// The bench's text from `from` on, with every message's payload register named PAYLOAD.
std::string MessageText(Bench& bench, std::string_view message)
{
    // The whole text comes back, with only the first occurrence of `message` changed; if there is
    // none, it comes back as it was.
    std::string text = bench.Text();
    const size_t at = text.find(message);
    if (at == std::string::npos)
        return text;
    // The payload is the second word after the opcode. In "VEC4_SAMPLE_GRAD d1 X = s0" the inner
    // search finds the space before d1, the outer one the space before X, and `end` the space
    // after X.
    const size_t payload = text.find(' ', text.find(' ', at) + 1);
    const size_t end = text.find(' ', payload + 1);
    text.replace(payload + 1, end - payload - 1, "PAYLOAD");
    return text;
}

size_t Count(const std::string& text, std::string_view what)
{
    // Matches do not overlap, as the search resumes behind each one. `what` must not be empty, or
    // the search would not advance.
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// The address is swizzled by a move of its own, because z is then cleared for the 2D texture;
// clearing first would let the four-channel move overwrite the zero. The derivatives need no such
// edit, so r3 keeps its .xyyy in the message operand.
TEST(Vec4LoomADerivativeSample, APlainAddressTakesItsDerivativesWithTheirSwizzles)
{
    Bench bench(LOOM_A);
    bench.stage.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    CShaderInstruction il;
    ASSERT_TRUE(TARN::Test::ParseInstruction("SAMPLE_GRAD r0, r1.yxzw, t0, s0, r3.xyyy, r4", il));
    ASSERT_SUCCEEDS(bench.vec4.TranslateDerivativeSample(il, bench.block));
    EXPECT_EQ(MessageText(bench, "VEC4_SAMPLE_GRAD"),
              "VEC4_MOV s0 = r1\nVEC4_MOV s3 = r3\nVEC4_MOV s4 = r4\nVEC4_MOV s0:f32 = s0.yxzw\nVEC4_MOV s0.z = #0\n"
              "VEC4_SAMPLE_GRAD d1 PAYLOAD = s0 s3.xyyy s4 h\nCOPY d0 = d1\nVEC4_MOV r0 = d0\n");
}

// Face selection traced for r1 = (0.2, -0.9, 0.5): x of the work register starts at 4; |z| > |y|
// fails, so it becomes 2 and y is the major coordinate; 0.9 > 0.2 holds, so 2 stays; -0.9 is
// negative, so the face is 2 + 1 = 3. The comparisons are strict, so a tie between z and y goes to
// y, and a tie with x goes to x.
TEST(Vec4LoomADerivativeSample, ACubeIsProjectedOntoTheFaceOfEachLane)
{
    Bench bench(LOOM_A);
    bench.target.Set(WORKAROUND::SAMPLE_GRAD_CMP_AS_LOD, false);
    bench.stage.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY;
    CShaderInstruction il;
    ASSERT_TRUE(TARN::Test::ParseInstruction("SAMPLE_GRAD_CMP r0, r1, t0, s0, r3, r4, r5.x", il));
    ASSERT_SUCCEEDS(bench.vec4.TranslateDerivativeSample(il, bench.block));
    const std::string text = MessageText(bench, "VEC4_SAMPLE_GRAD_CMP");
    // One conditional block for each face, on the face number in the work register.
    EXPECT_EQ(Count(text, "VEC4_CMP_U32.eq f0 = w0.0.xxxx #"), 6u) << text;
    // The flag prefix keeps the closing END_IF lines out of the count.
    EXPECT_EQ(Count(text, "(f0) IF ="), 6u) << text;
    // Only the first message has its payload renamed, so this can match the first face's block
    // alone.
    EXPECT_NE(text.find("VEC4_I32_TO_F32 s8.z = w0.0.xxxx\nVEC4_MOV s8.w:f32 = s0\n"
                        "VEC4_SAMPLE_GRAD_CMP d1 PAYLOAD = s8 s6 s7 s5.xxxx h\n"),
              std::string::npos)
        << text;
    // The face: 4, 2 or 0 by the largest magnitude, one more where the major coordinate is negative.
    EXPECT_EQ(text.find("VEC4_MOV s0 = r1\nVEC4_MOV s3 = r3\nVEC4_MOV s4 = r4\nVEC4_MOV s5 = r5\n"
                        "VEC4_MOV w0.0.x = #0x4\nVEC4_CMP_F32.gt f0 = |s0.zzzz| |s0.yyyy|\n"
                        "(f0) VEC4_SELECT w0.0.z:f32 = s0.zzzz s0.yyyy\n(f0) VEC4_SELECT w0.0.x:u32 = w0.0 #0x2\n"
                        "VEC4_CMP_F32.gt f0 = |w0.0.zzzz| |s0.xxxx|\n(f0) VEC4_SELECT w0.0.z = w0.0.zzzz s0.xxxx\n"
                        "(f0) VEC4_SELECT w0.0.x = w0.0 #0\nVEC4_ADD_I32 w0.0.y = w0.0.xxxx #0x1\n"
                        "VEC4_CMP_F32.lt f0 = w0.0.zzzz #0\n(f0) VEC4_SELECT w0.0.x:u32 = w0.0.yyyy w0.0\n"),
              0u)
        << text;
}

// Traced with scaled derivatives (4, 0) and (0, 2): the squared lengths are 16 and 4, the larger
// is 16, its base-2 logarithm is 4, and half of that gives level 2. Halving the logarithm stands
// in for a square root.
TEST(Vec4LoomADerivativeSample, UnderTheWorkaroundAComparisonSamplesAtTheLevelOfItsDerivatives)
{
    Bench bench(LOOM_A);
    bench.target.Set(WORKAROUND::SAMPLE_GRAD_CMP_AS_LOD);
    bench.stage.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    CShaderInstruction il;
    ASSERT_TRUE(TARN::Test::ParseInstruction("SAMPLE_GRAD_CMP r0, r1, t0, s0, r3, r4, -r5.x", il));
    ASSERT_SUCCEEDS(bench.vec4.TranslateDerivativeSample(il, bench.block));
    const std::string text = MessageText(bench, "VEC4_SAMPLE_CMP_LOD");
    // The squared lengths of both derivatives over two dimensions, the larger one's logarithm, halved.
    EXPECT_NE(text.find("VEC4_U32_TO_F32 w0.0 = w0.0\nVEC4_MUL_F32 s3 = s3 w0.0\nVEC4_MUL_F32 s4 = s4 w0.0\n"
                        "VEC4_MUL_F32 w0.0.x = s3.xxxx s3.xxxx\nVEC4_MAD_F32 w0.0.x = s3.yyyy s3.yyyy w0.0.xxxx\n"
                        "VEC4_MOV w1.0.x:f32 = w0.0.xxxx\nVEC4_MUL_F32 w0.0.y = s4.xxxx s4.xxxx\n"
                        "VEC4_MAD_F32 w0.0.y = s4.yyyy s4.yyyy w0.0.yyyy\nVEC4_MOV w1.0.y:f32 = w0.0.yyyy\n"
                        "VEC4_MAX_F32 w1.0.z = w1.0.xxxx w1.0.yyyy\nVEC4_LOG2_F32 w1.0.w = w1.0.zzzz\n"
                        "VEC4_MUL_F32 w0.0.x = w1.0.wwww #0x3f000000\nVEC4_SAMPLE_CMP_LOD d1 PAYLOAD = s0 s5.xxxx w0.0.xxxx h\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(Count(text, "IF ="), 0u);
}

// A second pass through a swizzle would pick wrong channels. With r1.yzwx, w holds r1.x after one
// pass but r1.y after two, so later reads of s0 must carry no swizzle.
TEST(Vec4LoomADerivativeSample, EverySwizzleIsAppliedOnce)
{
    const struct
    {
        const char* il;
        SHADER_RESOURCE_TYPE type;
        const char* expected;
    } cases[] = {
        // A cube array's address goes through its swizzle when it is scaled; its w is the array index then.
        {"SAMPLE_GRAD r0, r1.yzwx, t0, s0, r3, r4", SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY,
         "VEC4_I32_TO_F32 s8.z = w0.0.xxxx\nVEC4_MOV s8.w:f32 = s0\n"},
        // A cube sampled at a level of detail is swizzled by its normalization alone; w is cleared after it.
        {"SAMPLE_GRAD_CMP r0, r1.zyxw, t0, s0, r3, r4, r5.x", SHADER_RESOURCE_TYPE::TEXTURE_CUBE,
         "VEC4_MOV s5 = r5\nVEC4_MOV w1.0 = #0\n"},
        {"SAMPLE_GRAD_CMP r0, r1.zyxw, t0, s0, r3, r4, r5.x", SHADER_RESOURCE_TYPE::TEXTURE_CUBE,
         "VEC4_MOV s0:f32 = s0.zyxw\nVEC4_MUL_F32 s0.xyz = s0 d1.xxxx\nVEC4_MOV s0.w = #0\nVEC4_SAMPLE_CMP_LOD"},
        // The level of detail measures the derivatives that the swizzles name.
        {"SAMPLE_GRAD_CMP r0, r1, t0, s0, r3.zwxx, r4.yxzw, r5.x", SHADER_RESOURCE_TYPE::TEXTURE_2D,
         "VEC4_MUL_F32 s3 = s3.zwxx w0.0\nVEC4_MUL_F32 s4 = s4.yxzw w0.0\n"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.il);
        Bench bench(LOOM_A);
        // Set for every row, yet it redirects only the comparing opcode: the plain SAMPLE_GRAD of
        // the first row still takes the path by faces.
        bench.target.Set(WORKAROUND::SAMPLE_GRAD_CMP_AS_LOD);
        bench.stage.resourceType = test.type;
        CShaderInstruction il;
        ASSERT_TRUE(TARN::Test::ParseInstruction(test.il, il));
        ASSERT_SUCCEEDS(bench.vec4.TranslateDerivativeSample(il, bench.block));
        const std::string text = bench.Text();
        EXPECT_NE(text.find(test.expected), std::string::npos) << text;
    }
}

// The opcode of the first text is one the handler takes, so there the BUFFER type alone causes the
// refusal. Nothing may have been emitted by then.
TEST(Vec4LoomADerivativeSample, RefusesABufferAndOtherOpcodes)
{
    for (const char* text : {"SAMPLE_GRAD r0, r1, t0, s0, r3, r4", "SAMPLE r0, r1, t0, s0"})
    {
        SCOPED_TRACE(text);
        Bench bench(LOOM_A);
        bench.stage.resourceType = SHADER_RESOURCE_TYPE::BUFFER;
        CShaderInstruction il;
        ASSERT_TRUE(TARN::Test::ParseInstruction(text, il));
        EXPECT_EQ(bench.vec4.TranslateDerivativeSample(il, bench.block).word, ErrorCode::ERROR_FLAG);
        EXPECT_TRUE(bench.block.IsEmpty());
    }
}

} // namespace
} // namespace TARN
