// The LoomA vec4 class's own arithmetic: 64-bit floats with their building blocks, the conditional swap and the bit
// fields, as IL text to IR text.
#include "tests/support/failed_check.h"
#include "tests/translate/vec4/vec4_loom_a_bench.h"

#include "support/float_formats.h"

#include <cstdio>

namespace TARN
{
namespace
{

using TARN::Test::CLoomAHandlerBench;
using TARN::Test::ExpectLoomATranslations;
using TARN::Test::SHandlerCase;

// Results are built in t0 and the closing COPY takes the whole register back to r3. A partly
// written r3 must therefore be loaded into t0 first: with r3.xy, channels z and w would otherwise
// come back from whatever t0 held.
TEST(Vec4LoomA64Bit, TranslatesEachOpcodeOnItsPairs)
{
    // Each string is the complete IR in order, so an extra load or a moved copy fails the case. A
    // destination shown as %1 is a register that has no name in the map; flag destinations follow
    // it. In the MAD_F64 case r3 is both source and destination, and is read into s2 before the
    // final copy overwrites it.
    const SHandlerCase cases[] = {
        {"MOV_F64 r3, r1", "VEC4_MOV s0 = r1\nVEC4_MOV_F64 t0 = s0\nCOPY r3 = t0\n"},
        {"I32_TO_F64 r3, r1", "VEC4_MOV s0 = r1\nVEC4_I32_TO_F64 t0 %1 = s0\nCOPY r3 = t0\n"},
        {"MIN_F64 r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MIN_F64 t0 = s0 s1\nCOPY r3 = t0\n"},
        // A partial write loads the old value after every source, and the modifiers and saturation carry over.
        {"ADD_F64.sat r3.xy, -r1.zwxy, |r2|", "VEC4_MOV s0.xy = r1\nCOPY t0 = r3\nVEC4_MOV s1.xy = r2\nCOPY t0 = r3\n"
                                              "VEC4_ADD_F64 t0.xy:sat = -s0.zwxy |s1|\nCOPY r3 = t0\n"},
        {"MAD_F64 r3.zw, r1, r2, r3", "VEC4_MOV s0.zw = r1\nCOPY t0 = r3\nVEC4_MOV s1.zw = r2\nCOPY t0 = r3\n"
                                      "VEC4_MOV s2.zw = r3\nCOPY t0 = r3\nVEC4_MAD_F64 t0.zw = s0 s1 s2\nCOPY r3 = t0\n"},
        // The select on a 32-bit condition writes flag 0 beside its result.
        {"SELECT_F64 r3, r1, r2, r4",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r4\nVEC4_SELECT_NONZERO_F64 t0 f0 = s0 s1 s2\nCOPY r3 = t0\n"},
        // 32-bit results read the pair of each written channel: y from x and y, z from z and w.
        {"F64_TO_F32 r3.yz, r1", "VEC4_MOV s0 = r1\nCOPY t0 = r3\nVEC4_F64_TO_F32 t0.yz %1 = s0\nCOPY r3 = t0\n"},
        {"F64_TO_U32 r3.x, r1", "VEC4_MOV s0.xy = r1\nCOPY t0 = r3\nVEC4_F64_TO_U32 t0.x %1 = s0\nCOPY r3 = t0\n"},
        {"CMP_F64.le r3.x, r1, r2", "VEC4_MOV s0.xy = r1\nCOPY t0 = r3\nVEC4_MOV s1.xy = r2\nCOPY t0 = r3\n"
                                    "VEC4_CMP_F64.le t0.x %1 f0 = s0 s1\nCOPY r3 = t0\n"},
        {"CMP_F64.gt r3, r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_CMP_F64.gt t0 %1 f0 = s0 s1\nCOPY r3 = t0\n"},
    };
    ExpectLoomATranslations(cases);
}

// Both instructions carry the same precise control, so the difference in their flags comes from
// the opcode alone.
TEST(Vec4LoomA64Bit, ControlBitsGoOnTheArithmeticAlone)
{
    CLoomAHandlerBench bench;
    bench.Translate("ADD_F64.precise r3, r1, r2\nSELECT_F64.precise r3, r1, r2, r4");
    // The loads and copies around the two operations are passed over. The 64-bit select has to be
    // looked for as VEC4_SELECT_NONZERO_F64, the opcode it becomes for a 32-bit condition.
    std::vector<const CIRInstruction*> made;
    for (const CIRInstruction& instruction : bench.block)
        if (instruction.Opcode() == IR_OPCODE::VEC4_ADD_F64 || instruction.Opcode() == IR_OPCODE::VEC4_SELECT_NONZERO_F64)
            made.push_back(&instruction);
    // This must stop the test on a mismatch, as the lines below index both entries. Block order
    // puts the add first.
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(made[0]->HasFlag(INSTRUCTION_FLAG::PINNED));
    EXPECT_FALSE(made[1]->HasFlag(INSTRUCTION_FLAG::PINNED));
}

TEST(Vec4LoomA64Bit, AComparisonWithoutAConditionIsRefused)
{
    CLoomAHandlerBench bench;
    EXPECT_EQ(bench.Status("CMP_F64 r3, r1, r2"), ErrorCode::ERROR_FLAG);
    // An empty block shows that the condition is checked before any source is loaded, so a refused
    // instruction leaves no stray moves behind.
    EXPECT_EQ(bench.Count(), 0u);
}

// Builds a destination token from the default one. `number` is an IR register as the map gives it,
// not an IL temporary's index, so callers go through GetFile1Register first.
SShaderDestinationRegisterToken Destination(uint32_t number, SHADER_MASK mask)
{
    SShaderDestinationRegisterToken token = g_cInitShaderDestinationRegisterToken;
    token.number = number;
    token.type = IL_REGISTER_TYPE::TEMPORARY;
    token.writeMask = mask;
    return token;
}

TEST(Vec4LoomA64Bit, APairConstantPacksOrTakesTwoMoves)
{
    // The high word of 1.0 reads as the float 1.875, which packs with 0; that of the smallest normal value is a
    // denormal float, which does not: its moves are both made, even one that writes nothing.
    CLoomAHandlerBench bench;
    const uint32_t r = bench.map.GetFile1Register(5);
    ASSERT_SUCCEEDS(bench.vec4.LoadImmediatePair(bench.block, Destination(r, SHADER_MASK::XYZW), 0, 0x3FF00000));
    ASSERT_SUCCEEDS(bench.vec4.LoadImmediatePair(bench.block, Destination(r, SHADER_MASK::XYZW), 0, 0x00100000));
    ASSERT_SUCCEEDS(bench.vec4.LoadImmediatePair(bench.block, Destination(r, SHADER_MASK::Y), 0, 0x00100000));
    // The expected immediate comes from the packer itself, so the test does not fix its encoding.
    // The vector repeats the pair in channel order: low word in x and z, high word in y and w.
    uint32_t packed = 0;
    ASSERT_TRUE(PackVectorFloatImmediate(packed, {0.0f, 1.875f, 0.0f, 1.875f}));
    char text[16];
    std::snprintf(text, sizeof(text), "%#x", packed);
    // The three calls append to one block. The last one asks for y only: the low-word move on xz
    // is left with no channel and prints as "._", while the high-word move on yw narrows to y.
    EXPECT_EQ(bench.Text(), "VEC4_MOV_PACKED_IMM_F32 r5 = #" + std::string(text) +
                                "\nVEC4_MOV r5.xz = #0\nVEC4_MOV r5.yw = #0x100000\nVEC4_MOV r5._ = #0\n"
                                "VEC4_MOV r5.y = #0x100000\n");
}

// Traces the split on a tiny input: 2^-1030 is below the smallest normal 2^-1022, so it is
// multiplied by 2^52 to 2^-978. Its exponent field is then 45, and adding 0xffffffcc, which is
// -52, gives -7, the biased exponent of 2^-1030. An input of 6.0 skips the scaling: field 1025 and
// mantissa 1.5.
TEST(Vec4LoomA64Bit, SplitsAnExponentAndScalesSmallValuesFirst)
{
    CLoomAHandlerBench bench;
    const uint32_t mantissa = bench.map.GetFile1Register(5);
    const uint32_t exponent = bench.map.GetFile1Register(6);
    SShaderSourceRegisterToken source = g_cInitShaderSourceRegisterToken;
    source.number = bench.map.GetFile1Register(1);
    // The negation must reach the product and the first select, while the size test reads |r1| and
    // so ignores it.
    source.negate = 1;
    ASSERT_SUCCEEDS(bench.vec4.SplitDoubleExponent(bench.block, Destination(mantissa, SHADER_MASK::XYZW),
                                                   Destination(exponent, SHADER_MASK::XYZW), source));
    // Order matters here. f0 has to survive from the comparison to the second select, and the
    // exponent is taken out of r5 before the last two lines replace r5's sign and exponent bits
    // with those of a value from 1 up to 2. Only y and w of r6 hold an exponent; x and z carry
    // leftovers of the low words.
    EXPECT_EQ(bench.Text(), "VEC4_MOV q0.xz = #0\nVEC4_MOV q0.yw = #0x100000\n"
                            "VEC4_CMP_F64.lt f0 = |r1| q0\n"
                            "VEC4_MOV q0.xz = #0\nVEC4_MOV q0.yw = #0x43300000\n"
                            "VEC4_MUL_F64 q0 = q0 -r1\n(f0) VEC4_SELECT_F64 r5 = q0 -r1\n"
                            "VEC4_AND r6 = r5 #0x7ff00000\nVEC4_SHR r6 = r6 #0x14\nVEC4_ADD_I32 q0.yw = r6 #0xffffffcc\n"
                            "(f0) VEC4_SELECT_F64 r6 = q0 r6\nVEC4_AND r5.yw = r5 #0xfffff\nVEC4_OR r5.yw = r5 #0x3ff00000\n");
}

// A nonzero condition channel gives the first destination the last source and the second
// destination the middle one. In the first case the swizzle makes r1.y decide channel x: if it is
// set, r3.x gets r5.x and r4.x gets r2.x.
TEST(Vec4LoomASwap, StagesTheFirstResultSoThatTheSecondReadsTheSources)
{
    // With a predicate, f0 serves twice: first for the swap condition, then reloaded from p. Both
    // selects must be finished in q0 and q1 before that reload, or they would choose by the
    // predicate.
    const SHandlerCase cases[] = {
        // Only the partly written destination is loaded first.
        {"SWAP_IF r3, r4.xy, r1.yxzw, r2, r5",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r5\nCOPY t1 = r4\nVEC4_CMP_I32.ne f0 = s0.yxzw #0\n"
         "(f0) VEC4_SELECT q0:f32 = s2 s1\n(f0) VEC4_SELECT t1.xy:f32 = s1 s2\nVEC4_MOV t0:f32 = q0\nCOPY r3 = t0\n"
         "COPY r4 = t1\n"},
        // Under a predicate both results are staged and moved under it (the old values kept elsewhere).
        {"(-p0.y) SWAP_IF r3, r4, r1, r2, r5",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r5\nCOPY t0 = r3\nCOPY t1 = r4\nVEC4_CMP_I32.ne f0 = s0 #0\n"
         "(f0) VEC4_SELECT q0:f32 = s2 s1\n(f0) VEC4_SELECT q1:f32 = s1 s2\nVEC4_CMP_I32.ne f0 = p #0\n"
         "(!f0.yyyy) VEC4_MOV t0:f32 = q0\n(!f0.yyyy) VEC4_MOV t1:f32 = q1\nCOPY r3 = t0\nCOPY r4 = t1\n"},
    };
    ExpectLoomATranslations(cases);
}

// Sources are width, offset and value, with the insert's base last. A predicated extract runs
// directly under the flag, whereas a predicated insert goes to w0 and only the move into t0 is
// predicated.
TEST(Vec4LoomABitfields, AreOneInstructionOutsideOpenGL)
{
    const SHandlerCase cases[] = {
        {"BITFIELD_EXTRACT_U32 r3, r1, r2, r5", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r5\n"
                                                "VEC4_BITFIELD_EXTRACT_U32 t0 = s0 s1 s2\nCOPY r3 = t0\n"},
        {"(p0.x) BITFIELD_EXTRACT_I32 r3.xy, r1, r2, r5",
         "VEC4_MOV s0.xy = r1\nVEC4_MOV s1.xy = r2\nVEC4_MOV s2.xy = r5\nCOPY t0 = r3\nVEC4_CMP_I32.ne f0 = p #0\n"
         "(f0.xxxx) VEC4_BITFIELD_EXTRACT_I32 t0.xy = s0 s1 s2\nCOPY r3 = t0\n"},
        {"BITFIELD_INSERT r3, r1, r2, r5, r6", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r5\nVEC4_MOV s3 = r6\n"
                                               "VEC4_BITFIELD_INSERT t0 = s0 s1 s2 s3\nCOPY r3 = t0\n"},
        // A predicated insert keeps the old value where the predicate is clear.
        {"(p0.x) BITFIELD_INSERT r3, r1, r2, r5, r6",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r5\nVEC4_MOV s3 = r6\nCOPY t0 = r3\nVEC4_CMP_I32.ne f0 = p #0\n"
         "VEC4_BITFIELD_INSERT w0 = s0 s1 s2 s3\n(f0.xxxx) VEC4_MOV t0:i32 = w0\nCOPY r3 = t0\n"},
    };
    ExpectLoomATranslations(cases);
}

// With this client a width of 32 or more avoids the extract instruction and shifts the value right
// by the offset instead, so width 32 at offset 0 returns the whole value. The signed form uses the
// arithmetic shift to keep the sign.
TEST(Vec4LoomABitfields, FixWideFieldsOnOpenGL)
{
    // The predicated extract is staged in q0 because f0 holds the width test until both halves are
    // written. The insert builds its mask from the comparison's result in q0, all ones for a width
    // below 32: width 8 at offset 4 gives 0xffffff00, inverted 0xff, shifted 0xff0. For width 32
    // the comparison gives 0, which stays 0 when shifted and inverts to a full mask.
    const SHandlerCase cases[] = {
        {"BITFIELD_EXTRACT_U32 r3, r1, r2, r5",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r5\nVEC4_CMP_U32.lt f0 = s0 #0x20\n"
         "(f0) VEC4_BITFIELD_EXTRACT_U32 t0 = s0 s1 s2\n(!f0) VEC4_SHR t0 = s2 s1\nCOPY r3 = t0\n"},
        {"(p0.x) BITFIELD_EXTRACT_I32 r3.xy, r1, r2, r5",
         "VEC4_MOV s0.xy = r1\nVEC4_MOV s1.xy = r2\nVEC4_MOV s2.xy = r5\nCOPY t0 = r3\nVEC4_CMP_U32.lt f0 = s0 #0x20\n"
         "(f0) VEC4_BITFIELD_EXTRACT_I32 q0.xy = s0 s1 s2\n(!f0) VEC4_ASR q0.xy = s2 s1\nVEC4_CMP_I32.ne f0 = p #0\n"
         "(f0.xxxx) VEC4_MOV t0.xy = q0\nCOPY r3 = t0\n"},
        {"BITFIELD_INSERT r3, r1, r2, r5, r6",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_MOV s2 = r5\nVEC4_MOV s3 = r6\nVEC4_CMP_U32.lt q0 f1 = s0 #0x20\n"
         "VEC4_SHL q0 = q0 s0\nVEC4_NOT q0 = q0\nVEC4_SHL q0 = q0 s1\nVEC4_BITFIELD_MERGE t0 = q0 s2 s3\nCOPY r3 = t0\n"},
    };
    ExpectLoomATranslations(cases, CLIENT::OPENGL);
}

} // namespace
} // namespace TARN
