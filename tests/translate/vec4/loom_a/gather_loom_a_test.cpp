/*
 * Checks how TranslateSample turns the GATHER4 family into LoomA vec4 instructions. Each test
 * parses one IL line, sets the resource type that the bench stage reports, translates into the
 * bench's block, and then compares the printed block or reads the message object itself. The type
 * must be set before the translation, because it decides which address channels are cleared and
 * whether the gather is refused. What the printer leaves out, such as texel offsets and the
 * channel select, is read from the message.
 */
#include "tests/support/failed_check.h"
#include "tests/translate/vec4/loom_a/loom_a_bench.h"

#include "ir/kinds/sampler/vec4_sampler_instruction.h"

namespace TARN
{
namespace
{

using Bench = TARN::Test::CLoomABench<TARN::Test::CStandInOperandsLoomA>;
using enum RENDER_CORE_FAMILY;

/// The text of the bench with the message's payload register named PAYLOAD.
std::string TextWithPayload(Bench& bench)
{
    std::string text = bench.Text();
    // The search matches the common start of the opcode names, so it also finds the compare and
    // offset forms, even behind a printed predicate.
    const size_t message = text.find("VEC4_GATHER4");
    if (message == std::string::npos)
        return text;
    // The first space ends the opcode and the second ends the destination, so "VEC4_GATHER4 d1 %40
    // = s0 h" becomes "VEC4_GATHER4 d1 PAYLOAD = s0 h".
    const size_t payload = text.find(' ', text.find(' ', message) + 1);
    const size_t end = text.find(' ', payload + 1);
    text.replace(payload + 1, end - payload - 1, "PAYLOAD");
    return text;
}

// Returns the first sampler message, or null when the block has none. The kind check is what makes
// the cast valid, and the block keeps ownership.
const CIRVec4SamplerInstructionCommon* FindMessage(const CIRInstructionList& block)
{
    for (const CIRInstruction& instruction : block)
        if (instruction.Kind() == IR_KIND::VEC4_SAMPLER)
            return static_cast<const CIRVec4SamplerInstructionCommon*>(&instruction);
    return nullptr;
}

TEST(Vec4LoomAGather, EachFormPlacesItsParametersAfterTheAddress)
{
    struct SCase
    {
        const char* il;
        SHADER_RESOURCE_TYPE type;
        const char* ir;
    };
    // An s register is numbered by IL source position: GATHER4_OFFSET_CMP has the sources r1, r2,
    // t0, s0 and r4.y, so the offsets land in s1 and the reference in s4.
    const SCase cases[] = {
        // The channel after a 2D address is cleared, since the message reads it.
        {"GATHER4 r0, r1, t0, s0", SHADER_RESOURCE_TYPE::TEXTURE_2D,
         "VEC4_MOV s0 = r1\nVEC4_MOV s0.z = #0\nVEC4_GATHER4 d1 PAYLOAD = s0 h\nCOPY d0 = d1\nVEC4_MOV r0 = d0\n"},
        // A 1D address takes its swizzle before its y is cleared, and the message reads it plain.
        {"GATHER4 r0, r1.yyyy, t0, s0", SHADER_RESOURCE_TYPE::TEXTURE_1D,
         "VEC4_MOV s0 = r1\nVEC4_MOV s0:f32 = s0.yyyy\nVEC4_MOV s0.y = #0\nVEC4_GATHER4 d1 PAYLOAD = s0 h\nCOPY d0 = d1\n"
         "VEC4_MOV r0 = d0\n"},
        // A 3D address keeps its swizzle on the message.
        {"GATHER4_CMP r0, r1.zyxw, t0, s0, r3.x", SHADER_RESOURCE_TYPE::TEXTURE_3D,
         "VEC4_MOV s0 = r1\nVEC4_MOV s3 = r3\nVEC4_GATHER4_CMP d1 PAYLOAD = s0.zyxw s3.xxxx h\nCOPY d0 = d1\nVEC4_MOV r0 = d0\n"},
        // Offsets come before the reference; a 2D array clears nothing.
        {"GATHER4_OFFSET_CMP r0, r1, r2, t0, s0, r4.y", SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY,
         "VEC4_MOV s0 = r1\nVEC4_MOV s4 = r4\nVEC4_MOV s1 = r2\nVEC4_GATHER4_OFFSET_CMP d1 PAYLOAD = s0 s1 s4.yyyy h\n"
         "COPY d0 = d1\nVEC4_MOV r0 = d0\n"},
        // A swizzled resource or a partial write moves the result through the resource's swizzle.
        {"GATHER4_OFFSET r0.xz, r1, r2, t0.wzyx, s0", SHADER_RESOURCE_TYPE::TEXTURE_3D,
         "VEC4_MOV s0 = r1\nCOPY d0 = r0\nVEC4_MOV s1 = r2\nVEC4_GATHER4_OFFSET d1 PAYLOAD = s0 s1 h\n"
         "VEC4_MOV d0.xz:f32 = d1.wzyx\nVEC4_MOV r0 = d0\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        Bench bench(LOOM_A);
        bench.stage.resourceType = test.type;
        CShaderInstruction il;
        ASSERT_TRUE(TARN::Test::ParseInstruction(test.il, il));
        ASSERT_SUCCEEDS(bench.vec4.TranslateSample(il, bench.block));
        EXPECT_EQ(TextWithPayload(bench), test.ir);
    }
}

TEST(Vec4LoomAGather, TheMessageGathersTheSamplersChannelWithTheTypesOffsets)
{
    Bench bench(LOOM_A);
    bench.stage.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    CShaderInstruction il;
    ASSERT_TRUE(TARN::Test::ParseInstruction("GATHER4 r0, -r1, t0, s3.zzzz offset(1, -2, 3)", il));
    ASSERT_SUCCEEDS(bench.vec4.TranslateSample(il, bench.block));
    const CIRVec4SamplerInstructionCommon* message = FindMessage(bench.block);
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->GetChannelSelectFlag());
    // The swizzle on the sampler operand picks the gathered channel, and z is channel 2.
    EXPECT_EQ(message->GetChannelSelect(), 2u);
    // A 2D resource reads u and v only.
    EXPECT_EQ(message->GetTexelOffsets(), (STexelOffsets{1, -2, 0}));
    EXPECT_TRUE(message->GetCoordinateModifiers().isNegated);
    EXPECT_EQ(message->GetSamplerRegister(), 3u);
}

// The message writes d1 and d1r1 as one combined pair and carries no predicate. After the split,
// the predicated move decides which channels reach d0, which was loaded from r0 so that skipped
// channels keep their old value.
TEST(Vec4LoomAGather, APredicatedGatherOnTwoRowsKeepsItsRowsTogether)
{
    Bench bench(LOOM_A, 2);
    bench.stage.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_3D;
    CShaderInstruction il;
    ASSERT_TRUE(TARN::Test::ParseInstruction("(!p0.x) GATHER4 r0.xy, r1, t0, s0", il));
    ASSERT_SUCCEEDS(bench.vec4.TranslateSample(il, bench.block));
    EXPECT_EQ(TextWithPayload(bench),
              "VEC4_MOV s0 = r1\nCOPY d0 = r0\nCOMBINE d1:x2 = d1 d1r1\nVEC4_GATHER4 d1:x2 PAYLOAD = s0 h:x2\n"
              "SPLIT_HALVES d1 d1r1 = d1:x2\nVEC4_CMP_I32.ne f0 = p #0\n(!f0.xxxx) VEC4_MOV d0.xy:f32 = d1\n"
              "VEC4_MOV r0 = d0\n");
}

TEST(Vec4LoomAGather, RefusesAResourceWithoutCoordinatesBeforeAnyInstruction)
{
    Bench bench(LOOM_A);
    bench.stage.resourceType = SHADER_RESOURCE_TYPE::NONE;
    CShaderInstruction il;
    ASSERT_TRUE(TARN::Test::ParseInstruction("GATHER4_CMP r0, r1, t0, s0, r3.x", il));
    EXPECT_EQ(bench.vec4.TranslateSample(il, bench.block).word, ErrorCode::ERROR_FLAG);
    // The type is checked before the address or the reference is loaded, so a refusal leaves no
    // partial sequence behind.
    EXPECT_TRUE(bench.block.IsEmpty());
}

} // namespace
} // namespace TARN
