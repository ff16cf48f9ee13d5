// The double division and reciprocal of the LoomA SIMD path: the shape of the sequence at each width, by the opcodes it
// emits; the sign instructions that the source modifiers leave out; and the per-double loops of a one-double mask.
#include "tests/translate/simd/simd_sample_bench.h"

#include <regex>
#include <sstream>

namespace TARN
{
namespace
{

using TARN::Test::SSamplingBench;

/// How many lines of the IR text start with `opcode` and a space.
size_t Count(const std::string& ir, const std::string& opcode)
{
    const std::regex line("(^|\n)" + opcode + " ");
    return static_cast<size_t>(std::distance(std::sregex_iterator(ir.begin(), ir.end(), line), std::sregex_iterator()));
}

std::vector<std::string> Opcodes(const std::string& ir)
{
    std::vector<std::string> found;
    std::istringstream lines(ir);
    for (std::string line; std::getline(lines, line);)
        found.push_back(line.substr(0, line.find(' ')));
    return found;
}

// Per high word of the mask: the overflow test and the normal test; the division adds the test of a subnormal result
// above 2^-52 with its word choice, and per double the two tests of the rounding fix. The three products of the division
// are each under their own rounding mode, set right before; the reciprocal needs none. Every result ends as one scaling
// multiply and the split into the destination's words.
TEST(SimdDoubleDivide, TheSequenceHasItsConditionalsAndRoundingModesAtEachWidth)
{
    struct SCase
    {
        const char* il;
        size_t conditionals;
        size_t roundingModes;
        size_t signWords; ///< the XOR of the sources' high words, one for each high word of the mask
    };
    const SCase cases[] = {
        {"DIV_F64 r0, r1, r2", 2 * 4 + 2 * 2, 3, 2},
        {"DIV_F64 r0.zw, r1, r2", 4 + 2, 3, 1},
        {"DIV_F64 r0, |r1|, -|r2|", 2 * 4 + 2 * 2, 3, 0},
        {"RCP_F64 r0, r1", 2 * 2, 0, 0},
        {"RCP_F64 r0.xy, -r1", 2, 0, 0},
    };
    for (const uint32_t width : {8u, 16u, 32u})
    {
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(testing::Message() << test.il << " at width " << width);
            SSamplingBench bench(width);
            const std::string ir = bench.Translate(test.il);
            ASSERT_EQ(ir.find("status"), std::string::npos) << ir;
            const size_t instances = width == 32 ? 2 : 1;
            EXPECT_EQ(Count(ir, "IF"), test.conditionals);
            EXPECT_EQ(Count(ir, "END_IF"), test.conditionals);
            EXPECT_EQ(Count(ir, "SET_ROUNDING_RTP") + Count(ir, "SET_ROUNDING_RTZ") + Count(ir, "SET_ROUNDING_RTE"),
                      test.roundingModes);
            EXPECT_EQ(Count(ir, "XOR"), test.signWords * instances);
            if (test.roundingModes != 0)
            {
                // Upward, toward zero, then back to nearest, each before its multiply.
                const std::vector<std::string> opcodes = Opcodes(ir);
                const auto at = [&](const char* name) {
                    return std::find(opcodes.begin(), opcodes.end(), name) - opcodes.begin();
                };
                EXPECT_LT(at("SET_ROUNDING_RTP"), at("SET_ROUNDING_RTZ"));
                EXPECT_LT(at("SET_ROUNDING_RTZ"), at("SET_ROUNDING_RTE"));
                EXPECT_EQ(opcodes[at("SET_ROUNDING_RTP") + 1], "MUL_F64");
                EXPECT_EQ(opcodes[at("SET_ROUNDING_RTE") + 1], "MUL_F64");
            }
            const std::vector<std::string> opcodes = Opcodes(ir);
            ASSERT_GE(opcodes.size(), 2u);
            EXPECT_EQ(opcodes[opcodes.size() - 1 - (instances - 1)], "PAIR_SPLIT") << ir;
        }
    }
}

TEST(SimdDoubleDivide, LoomBMovesEachConstantAsOnePairedImmediate)
{
    // The reciprocal's constants 0, 1 and infinity, then those of the operand's split, 2^-1022 and 2^52: LoomA moves the
    // low and the high word of each and joins them, LoomB moves the whole 64-bit value into each pair of each instance.
    const auto immediates = [](const std::string& ir) {
        std::vector<std::string> found;
        std::istringstream lines(ir);
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("MOV_IMM_PAIR "))
                found.push_back(line.substr(line.find(" = ") + 3));
        return found;
    };
    for (const uint32_t width : {8u, 16u, 32u})
    {
        SCOPED_TRACE(testing::Message() << "at width " << width);
        const size_t instances = width == 32 ? 2 : 1;
        std::vector<std::string> expected;
        for (const char* value : {"#0 #0", "#0 #0x3ff00000", "#0 #0x7ff00000", "#0 #0x100000", "#0 #0x43300000"})
            expected.insert(expected.end(), instances, value);
        TARN::Test::SSamplingBenchOf<CSimdTranslatorLoomB> loomB(width, RENDER_CORE_FAMILY::LOOM_B);
        const std::string ir = loomB.Translate("RCP_F64 r0.xy, r1");
        ASSERT_EQ(ir.find("status"), std::string::npos) << ir;
        EXPECT_EQ(immediates(ir), expected) << ir;
        // The division itself is LoomA's.
        SSamplingBench loomA(width);
        const std::string first = loomA.Translate("RCP_F64 r0.xy, r1");
        EXPECT_EQ(Count(first, "MOV_IMM_PAIR"), 0u) << first;
        EXPECT_EQ(Opcodes(ir).size(), Opcodes(first).size() - 2 * 5 * instances) << ir;
    }
}

TEST(SimdDoubleDivide, RefusesAnotherOpcode)
{
    SSamplingBench bench(8);
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("DIV_F64 r0, r1, r2");
    EXPECT_FALSE(bench.simd.TranslateDoubleDivide(*list->GetAt(0), bench.block, IR_OPCODE::MUL_F64).Succeeded());
}

} // namespace
} // namespace TARN
