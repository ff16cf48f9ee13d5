/*
 * Checks the order of the IR steps that the SIMD translator emits for colour conversion,
 * projection by the largest component, flag tests and a cycle counter move. Each test calls one
 * translator method on a bench, prints the block and compares its opcodes with a list of steps. At
 * 32 lanes each step is expected twice, once for each instance of 16 lanes. Operands are looked at
 * where the opcodes alone would not tell a right result from a wrong one. A block is cleared
 * before it is used for a second case.
 */
#include "tests/translate/simd/simd_test_translator.h"

#include "ir/kinds/compare/compare_instruction.h"
#include "tests/support/ir/ir_printer.h"

#include <sstream>

namespace TARN
{
namespace
{

using TARN::Test::SSimdBench;

/// The opcode of each line, in order.
std::vector<std::string> Opcodes(const CIRInstructionList& block)
{
    std::vector<std::string> opcodes;
    std::istringstream lines(PrintInstructions(block));
    for (std::string line; std::getline(lines, line);)
        opcodes.push_back(line.substr(0, line.find(' ')));
    return opcodes;
}

// The instance loop is the inner one: the steps A, B over two instances give A A B B, not A B A B.
// A translator that finished one instance before starting the next would fail the comparison.
std::vector<std::string> Repeat(std::initializer_list<std::string> steps, uint32_t instances)
{
    std::vector<std::string> repeated;
    for (const std::string& step : steps)
        for (uint32_t instance = 0; instance < instances; ++instance)
            repeated.push_back(step);
    return repeated;
}

class SimdRegisterMoves : public testing::TestWithParam<uint32_t>
{
protected:
    uint32_t Instances() const { return GetParam() == 32 ? 2 : 1; }

    SSimdBench bench{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Widths, SimdRegisterMoves, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(SimdRegisterMoves, TheYuvConversionRunsEachStepOverEveryInstance)
{
    ASSERT_TRUE(bench.simd.PostProcessSample(true, 1, bench.block).Succeeded());
    using S = std::string;
    // Thirteen steps, so 13 opcodes at SIMD8 and SIMD16 and 26 at SIMD32.
    EXPECT_EQ(Opcodes(bench.block),
              Repeat({S("ADD_F32"), S("ADD_F32"), S("ADD_F32"), S("MUL_F32"), S("MUL_F32"), S("ADD_F32"), S("MUL_F32"),
                      S("ADD_F32"), S("MUL_F32"), S("MUL_F32"), S("ADD_F32"), S("ADD_F32"), S("MOV")},
                     Instances()));
    bench.block.Clear();
    EXPECT_EQ(bench.simd.PostProcessSample(false, 3, bench.block).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(bench.block.IsEmpty()) << "an unknown standard emits nothing";
}

TEST_P(SimdRegisterMoves, TheLargestComponentDividesTheCoordinate)
{
    const CRefPtr<CShaderInstructionList> program = TARN::Test::Assemble("SAMPLE r0, -r1, t0, s0");
    ASSERT_TRUE(bench.simd.ScaleByLargestComponent(*program->GetAt(0), false, bench.block).Succeeded());
    using S = std::string;
    // Two maxima reduce three components to one, whose reciprocal then multiplies each of the
    // three.
    EXPECT_EQ(Opcodes(bench.block),
              Repeat({S("MAX_F32"), S("MAX_F32"), S("RCP_F32"), S("MUL_F32"), S("MUL_F32"), S("MUL_F32")}, Instances()));

    bench.block.Clear();
    ASSERT_TRUE(bench.simd.ScaleByLargestComponent(*program->GetAt(0), true, bench.block).Succeeded());
    // With the flag set, a compare and a select come between the maxima and the reciprocal, so the
    // divisor has its sign chosen before it is inverted.
    EXPECT_EQ(Opcodes(bench.block), Repeat({S("MAX_F32"), S("MAX_F32"), S("CMP_F32"), S("SELECT"), S("RCP_F32"), S("MUL_F32"),
                                            S("MUL_F32"), S("MUL_F32")},
                                           Instances()));
    // The sign test compares -w with w, the source's negation applied to the first and inverted in the second.
    const uint32_t w = bench.map.GetSourceChannelRegister(0, 3, 0);
    const std::string text = PrintInstructions(bench.block);
    EXPECT_NE(text.find("= -r" + std::to_string(w)), std::string::npos) << text;
}

TEST_P(SimdRegisterMoves, PredicatesAndSourcesAreTestedIntoTheirFlags)
{
    // The predicate's channels are registers, true where not 0. Source 13 is beyond the sources of MOV, so it reads source
    // 0, the predicate's w; it still names flag entry 13.
    CShaderInstruction il;
    ASSERT_TRUE(TARN::Test::ParseInstruction("(p0.z) MOV r0, p0.w", il));
    ASSERT_TRUE(bench.simd.CopyPredicateToFlag(0, il, 2, 0, bench.block).Succeeded());
    ASSERT_TRUE(bench.simd.CopySourceToFlag(0, il, 13, 0, bench.block).Succeeded());
    const std::string text = PrintInstructions(bench.block);
    EXPECT_EQ(Opcodes(bench.block), Repeat({"CMP_I32", "CMP_I32"}, Instances())) << text;
    for (uint32_t instance = 0; instance < Instances(); ++instance)
    {
        const std::string copy = "f" + std::to_string(bench.map.GetFlagRegister(2, instance)) + " = r" +
                                 std::to_string(bench.map.GetFile8Register(2, instance));
        // Entry 2 is channel z of the predicate, so the compare has to read the register of
        // channel 2 and write the flag of entry 2, for each instance.
        EXPECT_NE(text.find(copy), std::string::npos) << text;
        const std::string source = "f" + std::to_string(bench.map.GetFlagRegister(13, instance)) + " = r" +
                                   std::to_string(bench.map.GetFile8Register(3, instance));
        EXPECT_NE(text.find(source), std::string::npos) << text;
    }
    // The cast relies on the block holding compares alone, which the opcode list above expects.
    for (const CIRInstruction& test : bench.block)
        EXPECT_EQ(static_cast<const CIRCompareInstruction&>(test).GetCondition(), IL_COMPARISON::NOT_EQUAL);
}

TEST(SimdCycleCounter, AMoveWithoutChannelsOnlyLoadsTheCounter)
{
    SSimdBench bench(16);
    const CRefPtr<CShaderInstructionList> program = TARN::Test::Assemble("MOV r0._, cycle_counter.yx");
    ASSERT_TRUE(bench.simd.TranslateFile33Move(*program->GetAt(0), bench.block).Succeeded());
    // The mask `_` writes no channel, so no move follows, yet the counter is still read although
    // two of its channels are named as sources.
    EXPECT_EQ(Opcodes(bench.block), std::vector<std::string>{"READ_TIMESTAMP"});
}

} // namespace
} // namespace TARN
