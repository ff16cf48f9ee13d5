// The LoomA vec4 64-bit quotient and reciprocal: an expansion of a reciprocal estimate, its refinement, the exponent,
// the rounding repair of denormal quotients and the special values.
#include "tests/translate/vec4/vec4_loom_a_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::CLoomAHandlerBench;

uint32_t CountOpcode(const CIRInstructionList& block, IR_OPCODE opcode)
{
    uint32_t count = 0;
    for (const CIRInstruction& instruction : block)
        count += instruction.Opcode() == opcode;
    return count;
}

bool Has(const std::string& text, std::string_view line)
{
    return text.find("\n" + std::string(line) + "\n") != std::string::npos;
}

TEST(Vec4LoomADoubleDivide, TheQuotientRefinesTwiceAndRepairsItsRounding)
{
    CLoomAHandlerBench bench;
    const std::string text = bench.Translate("DIV_F64 r3, r1, r2");
    EXPECT_EQ(CountOpcode(bench.block, IR_OPCODE::UNDEF), 22u);
    // Both operands split; one multiply and nine fused steps refine; the repair scales under both rounding modes.
    EXPECT_EQ(CountOpcode(bench.block, IR_OPCODE::VEC4_CMP_F64), 2u + 4u + 5u);
    EXPECT_EQ(CountOpcode(bench.block, IR_OPCODE::VEC4_MAD_F64), 9u);
    EXPECT_EQ(CountOpcode(bench.block, IR_OPCODE::SET_ROUNDING_RTP), 2u);
    EXPECT_EQ(CountOpcode(bench.block, IR_OPCODE::SET_ROUNDING_RTZ), 2u);
    EXPECT_EQ(CountOpcode(bench.block, IR_OPCODE::SET_ROUNDING_RTE), 1u);
    EXPECT_EQ(CountOpcode(bench.block, IR_OPCODE::IF), CountOpcode(bench.block, IR_OPCODE::END_IF));
    EXPECT_TRUE(bench.stage.branches.empty());
    // A full write loads no old value; the estimate keeps the top bits of the divisor's mantissa.
    EXPECT_FALSE(Has(text, "COPY t0 = r3"));
    EXPECT_TRUE(Has(text, "VEC4_AND q0.xz = s3 #0xe0000000"));
    EXPECT_TRUE(Has(text, "VEC4_MOV q0.yw:i32 = s3"));
    // The sign from the sources' sign bits, into the mantissa before the final scaling.
    const std::string tail = "VEC4_XOR %16.yw = s1 s0\nVEC4_AND %16.yw = %16 #0x80000000\nVEC4_OR %6.yw = %6 %16\n"
                             "VEC4_MUL_F64 t0 = %6 %10\nCOPY r3 = t0\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(Vec4LoomADoubleDivide, TheReciprocalHasNoDividendNorRepair)
{
    CLoomAHandlerBench bench;
    const std::string text = bench.Translate("RCP_F64 r3.zw, -|r1|");
    EXPECT_EQ(CountOpcode(bench.block, IR_OPCODE::VEC4_MAD_F64), 5u);
    EXPECT_EQ(CountOpcode(bench.block, IR_OPCODE::VEC4_CMP_F64), 1u + 3u);
    EXPECT_EQ(CountOpcode(bench.block, IR_OPCODE::SET_ROUNDING_RTE), 0u);
    EXPECT_TRUE(bench.stage.branches.empty());
    EXPECT_TRUE(Has(text, "COPY t0 = r3"));
    // The second pair alone: one value in channel y, converted from the pair swapped into x and y.
    EXPECT_TRUE(Has(text, "VEC4_F64_TO_F32 q0.y %17 = s3.zwxy"));
    EXPECT_TRUE(Has(text, "VEC4_RCP_F32 %16.y = q0"));
    // The exponent is the bias less the divisor's; the sign is known at translation time.
    EXPECT_TRUE(Has(text, "VEC4_ADD_I32 %9.w = -%15 #0x3ff"));
    EXPECT_EQ(CountOpcode(bench.block, IR_OPCODE::VEC4_XOR), 0u);
    EXPECT_EQ(text.find("VEC4_OR %3"), std::string::npos);
    EXPECT_TRUE(Has(text, "VEC4_MUL_F64 t0.zw = -|%3| %10"));
}

TEST(Vec4LoomADoubleDivide, TheSignComesFromTheModifiersWhereTheyFixIt)
{
    const struct
    {
        const char* il;
        const char* sign;
        const char* product;
    } cases[] = {
        {"DIV_F64 r3, -|r1|, |r2|", "", "VEC4_MUL_F64 t0 = -|%6| %10"},
        {"DIV_F64 r3, |r1|, |r2|", "", "VEC4_MUL_F64 t0 = %6 %10"},
        // One magnitude: the other source's sign bit; a negation flips it.
        {"DIV_F64 r3, |r1|, -r2.zwxy", "VEC4_AND %16.yw = s1.zwxy #0x80000000\n", "VEC4_MUL_F64 t0 = -%6 %10"},
        {"DIV_F64 r3, -r1, -r2", "VEC4_XOR %16.yw = s1 s0\nVEC4_AND %16.yw = %16 #0x80000000\n", "VEC4_MUL_F64 t0 = %6 %10"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.il);
        CLoomAHandlerBench bench;
        const std::string text = bench.Translate(test.il);
        const std::string sign = *test.sign ? std::string(test.sign) + "VEC4_OR %6.yw = %6 %16\n" : std::string();
        const std::string tail = "VEC4_SELECT_F64 %10 = %11 %10\n" + sign + test.product + "\nCOPY r3 = t0\n";
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    }
}

} // namespace
} // namespace TARN
