/*
 * Assembles short shader texts into Direct3D 9 tokens and checks what the reader, the token check
 * and the analysis functions make of them. The reader tests look at decoded fields and at the step
 * from one instruction to the next, on which a walk over a stream depends. The others compare
 * acceptance, constant counts, sampled register masks and usage mappings with fixed results, often
 * on both sides of a limit.
 */
#include "frontends/d3d9/token_analysis.h"
#include "frontends/d3d9/tokens/il_conversion.h"
#include "frontends/d3d9/tokens/token_reader.h"
#include "tests/support/frontends/d3d9_assembler.h"

#include <gtest/gtest.h>

namespace TARN::Test
{
namespace
{

// 256 float constants, then 16 each for the integer and boolean ones, so c255, i15 and b15 are the
// last valid registers.
constexpr SD3D9ConstantRanges g_cRanges = {256, 16, 16};

std::vector<D3D9_OPCODE> ReadOpcodes(std::string_view text)
{
    const std::vector<uint32_t> tokens = AssembleD3D9(text);
    std::vector<D3D9_OPCODE> opcodes;
    CD3D9TokenReader reader(tokens);
    while (reader.Next())
        opcodes.push_back(reader.GetInstruction().opcode);
    // Next also returns false at the end token, so this tells a complete walk from one that
    // stopped early.
    EXPECT_TRUE(reader.IsAtEndToken()) << text;
    return opcodes;
}

TEST(D3D9TokenReader, DecodesEveryFieldOfHandWrittenTokens)
{
    // (!p0.z) add_sat o[aL + 2].xz, -c[a0.y + 7].wzyx, v3_abs
    const uint32_t tokens[] = {0xFFFE0300, 0x16000002, 0xE0152002, 0xF0000800, 0xBDAA1000,
                               0xA11B2007, 0xB0550000, 0x9BE44003, 0x0000FFFF};
    // Bits 24 to 27 of 0x16000002 give a length of 6, the words up to the end token. Bit 28
    // announces the predicate, which follows the destination and its address word and precedes the
    // sources.
    CD3D9TokenReader reader(tokens);
    ASSERT_TRUE(reader.Next());
    const SD3D9DecodedInstruction& add = reader.GetInstruction();

    EXPECT_EQ(add.opcode, D3DSIO_ADD);
    EXPECT_EQ(add.destination.type, D3D9_REGISTER_TYPE::OUTPUT);
    EXPECT_EQ(add.destination.number, 2u);
    EXPECT_EQ(add.destination.writeMask, SHADER_MASK::XZ);
    EXPECT_TRUE(add.destination.IsSaturated());
    EXPECT_EQ(add.destination.address.type, D3D9_REGISTER_TYPE::LOOP_COUNTER);
    EXPECT_EQ(add.predicate.type, D3D9_REGISTER_TYPE::PREDICATE);
    EXPECT_EQ(add.predicate.modifier, D3D9_SOURCE_MODIFIER::NOT);
    ASSERT_EQ(add.sourceCount, 2u);
    EXPECT_EQ(add.sources[0].number, 7u);
    // Each component takes two bits, x lowest: 0x1B reads as 3, 2, 1, 0, hence wzyx, and 0x55 as 1
    // four times, hence yyyy.
    EXPECT_EQ(add.sources[0].swizzle, SShaderSwizzle::Named("wzyx"));
    EXPECT_EQ(add.sources[0].address.swizzle, SShaderSwizzle::Named("yyyy"));
    EXPECT_TRUE(add.sources[0].IsNegated());
    EXPECT_TRUE(add.sources[1].IsAbsolute());
    EXPECT_EQ(add.sources[1].minPrecision, D3D9_MIN_PRECISION::BITS_16);
    EXPECT_FALSE(reader.Next());
    EXPECT_TRUE(reader.IsAtEndToken());
}

TEST(D3D9TokenReader, StepsOverInstructionsWhoseLengthDependsOnTheVersion)
{
    // Version 1 tokens carry no length, so it has to follow from opcode and version. The relative
    // address, for example, takes a word of its own in vs_2_0 but not in vs_1_1, and sincos has
    // four operands in vs_2_0 but two in vs_3_0.
    for (const char* text :
         {"vs_1_1; mov r0, c[a0.x + 3]; nop", "vs_2_0; mov r0, c[a0.x + 3]; nop", "vs_2_0; sincos r0, r1, c0, c1; nop",
          "vs_3_0; sincos r0, r1; nop", "ps_1_1; tex t0; nop", "ps_1_4; texld r0, t0; nop", "ps_2_0; texld r0, t0, s0; nop",
          "ps_1_3; texcoord t0; nop", "ps_1_4; texcrd r0, t0; nop", "ps_3_0; (p0) texldd r0, r1, s0, r2, r3; nop",
          "ps_1_1; comment 4100; nop", "vs_2_0; defb b0, true; nop", "vs_1_1; raw 200; nop"})
    {
        const std::vector<D3D9_OPCODE> opcodes = ReadOpcodes(text);
        // A wrong step would swallow the nop or read an operand as an opcode. Comments and the raw
        // token count as instructions too. The assertion also keeps back() from running on an
        // empty vector.
        ASSERT_EQ(opcodes.size(), 2u) << text;
        EXPECT_EQ(opcodes.back(), D3DSIO_NOP) << text;
    }
}

TEST(D3D9TokenCheck, RefusesEveryTruncationOfAStream)
{
    const std::vector<uint32_t> tokens =
        AssembleD3D9("vs_3_0; comment 2; dcl_position o0; def c0, 1, 2, 3, 4; defb b0, true; (p0) mov o[aL], c[a0.x]");
    EXPECT_TRUE(CheckD3D9Tokens(tokens, g_cRanges).Succeeded());
    // Starts with the empty stream and stops one token short of the full one, so cuts between
    // instructions, where just the rest and the end token are absent, must fail as well.
    for (size_t length = 0; length < tokens.size(); ++length)
    {
        // A copy of its own, so that the sanitizer sees a read beyond the end.
        const std::vector<uint32_t> prefix(tokens.data(), tokens.data() + length);
        EXPECT_FALSE(CheckD3D9Tokens(prefix, g_cRanges).Succeeded()) << length;
    }
}

TEST(D3D9TokenCheck, RefusesConstantsThatTheStageLacks)
{
    // m4x4 reads four consecutive constants: c252 ends at c255 and fits, while c253 would reach
    // c256. A relative index such as 2000 passes, as the register it selects is known only at run
    // time.
    const std::pair<const char*, bool> cases[] = {
        {"vs_2_0; def c255, 0, 0, 0, 0; mov r0, c255; m4x4 r0, c255, c252; rep i15; if b15", true},
        {"vs_2_0; mov r0, c[a0.x + 2000]", true},
        {"vs_2_0; def c256, 0, 0, 0, 0", false},
        {"vs_2_0; defi i16, 0, 0, 0, 0", false},
        {"vs_2_0; defb b16, true", false},
        {"vs_2_0; mov r0, c256", false},
        {"vs_2_0; m4x4 r0, v0, c253", false},
        {"vs_2_0; rep i16", false},
        {"vs_2_0; if b16", false},
        {"ps_1_1; texbem t8, t0", false},
    };
    for (const auto& [text, isAccepted] : cases)
        EXPECT_EQ(CheckD3D9Tokens(AssembleD3D9(text), g_cRanges).Succeeded(), isAccepted) << text;
}

TEST(D3D9TokenAnalysis, CountsDefinitionsAndTheConstantsThatTranslatorsAdd)
{
    using enum D3D9_API_LEVEL;
    // The slots are running totals: two float definitions give 2, and one boolean and one integer
    // raise that to 3 and 4. Constants added for translation count as floats, so all three totals
    // rise together, as in 12 for one definition at DIRECT3D_8.
    const struct
    {
        const char* text;
        D3D9_API_LEVEL apiLevel;
        SD3D9ConstantSlots slots;
    } cases[] = {
        {"vs_2_0; def c0, 0, 0, 0, 0; def c1, 0, 0, 0, 0; defb b0, true; defi i0, 0, 0, 0, 0", DIRECT3D_9, {2, 3, 4}},
        {"vs_1_1; def c0, 0, 0, 0, 0", DIRECT3D_8, {12, 12, 12}},
        {"vs_1_1; def c0, 0, 0, 0, 0", DIRECT3D_7, {1, 1, 1}},
        {"ps_1_4; def c0, 0, 0, 0, 0; bem r0.xy, r1, r2", DIRECT3D_9, {3, 3, 3}},
        {"ps_1_1; texbem t1, t0", DIRECT3D_9, {1, 1, 1}},
        {"ps_1_3; texbem t1, t0", DIRECT3D_9, {2, 2, 2}},
        {"ps_1_1; add_x2 r0, v0_bias, v1; add_x4 r0, r0, r0", DIRECT3D_9, {2, 2, 2}},
        {"ps_1_1; mad r0, v0, v1, v1", DIRECT3D_9, {0, 0, 0}},
    };
    for (const auto& [text, apiLevel, slots] : cases)
        EXPECT_EQ(CountD3D9Constants(apiLevel, AssembleD3D9(text), SHADER_TYPE::PIXEL), slots) << text;
    // Without any tokens the count is a fixed 32 instead of zero.
    EXPECT_EQ(CountD3D9Constants(DIRECT3D_9, {}, SHADER_TYPE::PIXEL), (SD3D9ConstantSlots{32, 32, 32}));
}

TEST(D3D9TokenAnalysis, FindsTheSampledRegisters)
{
    // Bit n stands for register n. In ps_1_4 the destination r2 of texld sets bit 2, while texcrd
    // only copies coordinates and sets none.
    EXPECT_EQ(FindSampledRegisters(AssembleD3D9("ps_1_4; texcrd r1, t1; texld r2, t0")), 0b100u);
    EXPECT_EQ(FindSampledRegisters(AssembleD3D9("ps_1_1; tex t0; texm3x2pad t1, t0; texm3x2tex t2, t0")), 0b101u);
    // Bits 1 and 3 come from s1 and t3 of the texld; t5 is merely read by mov and adds nothing.
    EXPECT_EQ(FindSampledRegisters(AssembleD3D9("ps_2_0; texld r0, t3, s1; mov r1, t5")), 0b1010u);
    EXPECT_EQ(FindSampledRegisters(AssembleD3D9("vs_3_0; texldl r0, v0, s1")), 0u);
}

TEST(D3D9DeclarationUsage, DependsOnTheIndexOfAColourAndOnTheVersionOfATransformedPosition)
{
    using enum D3D9_DECLARATION_USAGE;
    EXPECT_EQ(MapD3D9DeclarationUsage30(COLOR, 1), SHADER_USAGE::SECONDARY_COLOR);
    // Only index 1 means the secondary colour; index 2 falls back to the primary one.
    EXPECT_EQ(MapD3D9DeclarationUsage30(COLOR, 2), SHADER_USAGE::PRIMARY_COLOR);
    EXPECT_EQ(MapD3D9DeclarationUsage(TRANSFORMED_POSITION, 0), SHADER_USAGE::POSITION);
    EXPECT_EQ(MapD3D9DeclarationUsage30(TRANSFORMED_POSITION, 0), SHADER_USAGE::NONE);
    EXPECT_EQ(MapD3D9DeclarationUsage(SAMPLE, 0), SHADER_USAGE::NONE);
}

} // namespace
} // namespace TARN::Test
