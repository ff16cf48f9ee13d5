// The LoomA vec4 loads from raw and structured read-only buffers.
#include "tests/translate/vec4/vec4_loom_a_bench.h"

#include "il/instruction_list.h"
#include "ir/message_instruction.h"

namespace TARN
{
namespace
{

using TARN::Test::CLoomAHandlerBench;
using TARN::Test::SHandlerCase;

// Each load lands in t1 and reaches t0 by a plain COPY only when the mask is full and the resource
// swizzle is the identity; otherwise a VEC4_MOV applies both. With the partial mask .xy, r3 is
// first loaded into t0, because the closing COPY writes the whole register and would otherwise
// lose z and w.
TEST(Vec4LoomABufferLoads, ReadThroughOneMessageAndSwizzleWhatItReads)
{
    const SHandlerCase cases[] = {
        // A whole unswizzled load is copied.
        {"LOAD_RAW r3, r1.x, t2", "VEC4_MOV s0 = r1\nVEC4_LOAD_BUFFER_RAW t1 %1:x2 = s0.xxxx\nCOPY t0 = t1\nCOPY r3 = t0\n"},
        {"LOAD_STRUCTURED r3.xy, r1.x, r2.y, t2.yxzw",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nCOPY t0 = r3\nVEC4_LOAD_BUFFER_STRUCTURED t1 %1:x3 = s0.xxxx s1.yyyy\n"
         "VEC4_MOV t0.xy:f32 = t1.yxzw\nCOPY r3 = t0\n"},
        {"LOAD_RAW r3, r1.x, t2.wzyx",
         "VEC4_MOV s0 = r1\nVEC4_LOAD_BUFFER_RAW t1 %1:x2 = s0.xxxx\nVEC4_MOV t0:f32 = t1.wzyx\nCOPY r3 = t0\n"},
    };
    TARN::Test::ExpectLoomATranslations(cases);
}

TEST(Vec4LoomABufferLoads, JoinAndPartTheRowsOfATwoRowValue)
{
    CLoomAHandlerBench bench(CLIENT::D3D10, 2);
    // The message addresses both rows of t1 as one operand, hence the join before it and the split
    // after; its second destination grows from x2 to x4.
    EXPECT_EQ(bench.Translate("LOAD_RAW r3, r1.x, t2"),
              "VEC4_MOV s0 = r1\nCOMBINE t1:x2 = t1 t1r1\nVEC4_LOAD_BUFFER_RAW t1:x2 %1:x4 = s0.xxxx\n"
              "SPLIT_HALVES t1 t1r1 = t1:x2\nCOPY t0 = t1\nCOPY r3 = t0\n");
}

TEST(Vec4LoomABufferLoads, AnIndexedResourceGivesItsIndexAsTheLastSource)
{
    CLoomAHandlerBench bench;
    // The list is assembled apart from the translation so that the resource token can be edited in
    // between.
    bench.list = TARN::Test::Assemble("LOAD_RAW r3, r1.x, t5");
    CShaderInstruction& il = *bench.list->GetAt(0);
    SShaderSourceRegisterToken resource = il.GetSourceRegister(1);
    resource.hasIndirectRegister = 1;
    il.SetSourceRegister(1, resource);
    ASSERT_TRUE(bench.vec4.TranslateInstruction(0, *bench.list, bench.block).Succeeded());
    // The bench's source load copies the register with the token's number, so t5 shows up as r5 in
    // s1.
    EXPECT_EQ(bench.Text(),
              "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r5\nVEC4_LOAD_BUFFER_RAW t1 %1:x2 = s0.xxxx s1.0\nCOPY t0 = t1\nCOPY r3 = t0\n");
    // Two source moves precede the load here.
    const auto& load = static_cast<const CIRMessageInstruction&>(*++ ++bench.block.begin());
    EXPECT_EQ(load.GetResourceIndex(), 5u);
    EXPECT_TRUE(load.HasIndirectDescriptor());
}

TEST(Vec4LoomABufferLoads, AResourceBeyondTheBindingWordLeavesItAsMade)
{
    CLoomAHandlerBench bench;
    // Translate also expects success, so number 300 is left unrecorded rather than refused.
    bench.Translate("LOAD_RAW r3, r1.x, t300");
    const auto& load = static_cast<const CIRMessageInstruction&>(*++bench.block.begin());
    EXPECT_EQ(load.GetResourceIndex(), 0u);
    EXPECT_FALSE(load.HasIndirectDescriptor());
}

TEST(Vec4LoomABufferLoads, RefuseASourceThatIsNoResource)
{
    CLoomAHandlerBench bench;
    EXPECT_EQ(bench.Status("LOAD_RAW r3, r1.x, r2"), ErrorCode::ERROR_FLAG);
    // An empty block shows that the refusal comes before even r1 is loaded.
    EXPECT_EQ(bench.Count(), 0u);
}

} // namespace
} // namespace TARN
