/*
 * Checks the IR that TranslateResourceQuery emits for size queries by comparing it as printed
 * text. The kind of resource or view is set on the bench's stage before the translation, since the
 * expected fix-ups differ by kind. In the full listings the level goes into s0, the message's
 * result lands in d1 and is corrected there, then passes through d0 into r0. The last test covers
 * instructions that are refused.
 */
#include "tests/support/failed_check.h"
#include "tests/translate/vec4/loom_a/loom_a_bench.h"

namespace TARN
{
namespace
{

using Bench = TARN::Test::CLoomABench<TARN::Test::CStandInOperandsLoomA>;
using enum RENDER_CORE_FAMILY;

TEST(Vec4LoomAResourceQueries, EachQueryFixesUpTheSizeMessage)
{
    struct SCase
    {
        const char* il;
        SHADER_RESOURCE_TYPE type;
        const char* ir;
    };
    // The cleared channel follows the dimensions: y for 1D, z for 2D and cube, none for 3D. In the
    // cube case the mask is xy, so r0 is first copied into d0, only d0.xy is overwritten, and
    // storing all of d0 leaves r0.zw as they were.
    const SCase cases[] = {
        // The level is moved into x; the channel after a 2D size is cleared.
        {"RESOURCE_SIZE_U32 r0, r1.y, t0", SHADER_RESOURCE_TYPE::TEXTURE_2D,
         "VEC4_MOV s0 = r1\nVEC4_MOV s0.x:f32 = s0.yyyy\nVEC4_RESOURCE_SIZE d1 PAYLOAD = s0 h\nVEC4_MOV d1.z = #0\n"
         "COPY d0 = d1\nVEC4_MOV r0 = d0\n"},
        {"RESOURCE_SIZE_F32 r0, r1, t0", SHADER_RESOURCE_TYPE::TEXTURE_1D,
         "VEC4_MOV s0 = r1\nVEC4_RESOURCE_SIZE d1 PAYLOAD = s0 h\nVEC4_MOV d1.y = #0\nVEC4_U32_TO_F32 d1 = d1\n"
         "COPY d0 = d1\nVEC4_MOV r0 = d0\n"},
        // The reciprocal covers the dimensions of the type; a partial write keeps the other channels.
        {"RESOURCE_SIZE_RCP_F32 r0.xy, r1, t0.yxzw", SHADER_RESOURCE_TYPE::TEXTURE_CUBE,
         "VEC4_MOV s0 = r1\nCOPY d0 = r0\nVEC4_RESOURCE_SIZE d1 PAYLOAD = s0 h\nVEC4_MOV d1.z = #0\nVEC4_U32_TO_F32 d1 = d1\n"
         "VEC4_RCP_F32 d1.xy = d1\nVEC4_MOV d0.xy:f32 = d1.yxzw\nVEC4_MOV r0 = d0\n"},
        {"RESOURCE_SIZE_RCP_F32 r0, r1, t0", SHADER_RESOURCE_TYPE::TEXTURE_3D,
         "VEC4_MOV s0 = r1\nVEC4_RESOURCE_SIZE d1 PAYLOAD = s0 h\nVEC4_U32_TO_F32 d1 = d1\nVEC4_RCP_F32 d1.xyz = d1\n"
         "COPY d0 = d1\nVEC4_MOV r0 = d0\n"},
        // A buffer's size is its element count, broadcast as an integer; it takes no level.
        {"BUFFER_SIZE r0.x, t0", SHADER_RESOURCE_TYPE::BUFFER,
         "COPY d0 = r0\nVEC4_MOV s0.x = #0\nVEC4_RESOURCE_SIZE d1 PAYLOAD = s0 h\nVEC4_MOV d0.x:i32 = d1.xxxx\nVEC4_MOV r0 = "
         "d0\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        Bench bench(LOOM_A);
        bench.stage.resourceType = test.type;
        ASSERT_SUCCEEDS(bench.vec4.TranslateResourceQuery(bench.Instruction(test.il), bench.block));
        std::string text = bench.Text();
        // The message's payload is a register of its own.
        const size_t payload = text.find(" = s0 h");
        ASSERT_NE(payload, std::string::npos);
        // The match begins at the space after the register name, so the search starts one
        // character earlier to find the space before it. For a name of two characters, payload -
        // start - 1 is 2.
        const size_t start = text.rfind(' ', payload - 1);
        text.replace(start + 1, payload - start - 1, "PAYLOAD");
        EXPECT_EQ(text, test.ir);
    }
}

TEST(Vec4LoomAResourceQueries, AViewsSizeTakesItsSampleCountIntoZAndW)
{
    Bench bench(LOOM_B);
    bench.stage.viewType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    const CShaderInstruction& il = bench.Instruction("RESOURCE_SIZE_MS_U32 r0, r1, u0");
    ASSERT_SUCCEEDS(bench.vec4.TranslateResourceQuery(il, bench.block));
    const std::string text = bench.Text();
    EXPECT_NE(text.find("VEC4_MOV d1.z = #0\nVEC4_SAMPLE_COUNT w0.0"), std::string::npos) << text;
    // Adding 0xffffffff subtracts one. If channel w of w0.0 holds 3, the shift is 2: d1.w becomes
    // 1 << 2 = 4, and d1.z, cleared before, stays 0.
    EXPECT_NE(text.find("= h\nVEC4_ADD_I32 w0.0 = w0.0.wwww #0xffffffff\nVEC4_SHR d1.z = d1 w0.0\n"
                        "VEC4_SHL d1.w = #0x1 w0.0\nCOPY d0 = d1\n"),
              std::string::npos)
        << text;
}

TEST(Vec4LoomAResourceQueries, RefusesTheReciprocalOfABufferAndOpcodesOfOtherGroups)
{
    Bench bench(LOOM_A);
    bench.stage.resourceType = SHADER_RESOURCE_TYPE::BUFFER;
    EXPECT_EQ(bench.vec4.TranslateResourceQuery(bench.Instruction("RESOURCE_SIZE_RCP_F32 r0, r1, t0"), bench.block).word,
              ErrorCode::ERROR_FLAG);
    // The refusal comes only after the conversion to float was emitted, so a failed query can
    // leave instructions in the block.
    EXPECT_NE(bench.Text().find("VEC4_U32_TO_F32"), std::string::npos);
    // A second bench is needed because the first block already holds code; an opcode of another
    // group must emit nothing.
    Bench other(LOOM_A);
    EXPECT_EQ(other.vec4.TranslateResourceQuery(other.Instruction("ADD r0, r1, r2"), other.block).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(other.block.IsEmpty());
}

} // namespace
} // namespace TARN
