// Integer result narrowing on small programs: each seen to narrow and to decline.
#include "tests/optimizer/peephole/peephole_fixture.h"

#include <string>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPTION;
using M = PEEPHOLE_MODE;

/// r6 = and(r5, mask) with r5 = add(r3, constant) and r3 = r1 widened from a byte or a word.
CBlockBuild MaskedSum(IR_OPCODE add, IR_OPCODE widening, uint32_t constant, uint32_t mask, IR_OPCODE reader = AND)
{
    return [=](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Alu(widening, IRRegister(3), IRRegister(1)));
        TARN_TRY(program.Ir(0).Alu(add, IRRegister(5), IRRegister(3), IRImmediate(constant)));
        return program.Ir(0).Alu(reader, IRRegister(6), IRRegister(5), IRImmediate(mask));
    };
}

const SPeepholeCase g_cNarrowingCases[] = {
    // A byte plus 300, of which the low byte is read, needs 16 bits for the constant.
    {"SumOfAByteNarrowsToAWord",
     "store r6 ; end",
     MaskedSum(ADD_U32, U8_TO_U32, 300, 0xFF),
     {NARROW_INTEGER_RESULTS},
     M::MIDDLE,
     0,
     ""},
    {"SumOfAByteNarrowsToAByte",
     "store r6 ; end",
     MaskedSum(ADD_U32, U8_TO_U32, 3, 0xFF),
     {NARROW_INTEGER_RESULTS},
     M::MIDDLE,
     0,
     ""},
    // A signed 200 needs 16 bits, which a word already took: nothing is left to narrow to.
    {"SignedConstantBeyondAByteOfAWordStays",
     "store r6 ; end",
     MaskedSum(ADD_I32, U16_TO_U32, 200, 0xFF),
     {NARROW_INTEGER_RESULTS},
     M::MIDDLE,
     0,
     ""},
    // The whole value is read.
    {"SumReadWholeStays",
     "store r6 ; end",
     MaskedSum(ADD_U32, U8_TO_U32, 3, 0xFFFFF),
     {NARROW_INTEGER_RESULTS},
     M::MIDDLE,
     0,
     ""},
    // A value of any range: its high bits reach the low byte of a shift right.
    {"SumOfAWideValueStays", "store r6 ; end", MaskedSum(ADD_U32, MOV, 3, 0xFF), {NARROW_INTEGER_RESULTS}, M::MIDDLE, 0, ""},
    {"NarrowingNotEarly", "store r6 ; end", MaskedSum(ADD_U32, U8_TO_U32, 3, 0xFF), {NARROW_INTEGER_RESULTS}, M::EARLY, 0, ""},
};
[[maybe_unused]] const bool g_cRegistered = RegisterOptionCases(g_cNarrowingCases);

/// The sum writes the part, and its reader reads it; without the option both stay whole. The printed form shows no
/// selectors, so the table's rows are checked here.
TEST(PeepholeIntegerNarrowing, SumAndReaderTakeThePart)
{
    struct SPartCase
    {
        size_t row;
        OPERAND_SELECTOR part;
    };
    for (const SPartCase test : {SPartCase{0, OPERAND_SELECTOR::BITS16}, SPartCase{1, OPERAND_SELECTOR::BITS8},
                                 SPartCase{2, OPERAND_SELECTOR::FULL}, SPartCase{4, OPERAND_SELECTOR::FULL}})
    {
        for (const bool isOn : {true, false})
        {
            SPeepholeCase row = g_cNarrowingCases[test.row];
            SCOPED_TRACE(std::string(row.name) + (isOn ? "" : " without the option"));
            if (!isOn)
                row.options.clear();
            SValueProgram program;
            ASSERT_TRUE(BuildAndRun(row, program, nullptr).Succeeded());
            const CIRInstruction* sum = program.optimizer->Chains().GetDefinition(5);
            const CIRInstruction* mask = program.optimizer->Chains().GetDefinition(6);
            ASSERT_NE(sum, nullptr);
            ASSERT_NE(mask, nullptr);
            const OPERAND_SELECTOR expected = isOn ? test.part : OPERAND_SELECTOR::FULL;
            EXPECT_EQ(sum->Destination(0).Selector(), expected);
            EXPECT_EQ(mask->Source(0).Selector(), expected);
        }
    }
}

/// A reader that takes only the low byte keeps reading the low byte when another reader makes the sum narrow to a word:
/// given the word, it would see bits 8 to 15 of the sum as well.
TEST(PeepholeIntegerNarrowing, AByteReaderOfAWordResultStaysAByte)
{
    const CBlockBuild build = [](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Alu(U16_TO_U32, IRRegister(3), IRRegister(1)));
        TARN_TRY(ir.Alu(ADD_U32, IRRegister(5), IRRegister(3), IRImmediate(3u)));
        SIROperand lowByte = SIROperand::MakeSource(5);
        lowByte.SetSelector(OPERAND_SELECTOR::BITS8);
        TARN_TRY(ir.Alu(ADD_U32, IRRegister(7), lowByte, IRImmediate(1u)));
        return ir.Alu(AND, IRRegister(6), IRRegister(5), IRImmediate(0xFFFFu));
    };
    SValueProgram program;
    const SPeepholeCase row = {"", "store r6 ; store r7 ; end", build, {NARROW_INTEGER_RESULTS}, M::MIDDLE, 0, ""};
    ASSERT_TRUE(BuildAndRun(row, program, nullptr).Succeeded());
    const CIRInstruction* sum = program.optimizer->Chains().GetDefinition(5);
    const CIRInstruction* byteReader = program.optimizer->Chains().GetDefinition(7);
    const CIRInstruction* mask = program.optimizer->Chains().GetDefinition(6);
    ASSERT_NE(sum, nullptr);
    ASSERT_NE(byteReader, nullptr);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(sum->Destination(0).Selector(), OPERAND_SELECTOR::BITS16);
    EXPECT_EQ(mask->Source(0).Selector(), OPERAND_SELECTOR::BITS16);
    EXPECT_EQ(byteReader->Source(0).Selector(), OPERAND_SELECTOR::BITS8);
}

class PeepholeIntegerNarrowing : public testing::TestWithParam<SPeepholeCase>
{
};

TEST_P(PeepholeIntegerNarrowing, RewriteOrDecline)
{
    ExpectRewriteOrDecline(GetParam());
}

TEST_P(PeepholeIntegerNarrowing, EachOptionTurnsItsRewriteOff)
{
    ExpectNothingWithoutItsOptions(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, PeepholeIntegerNarrowing, testing::ValuesIn(g_cNarrowingCases),
                         [](const auto& test) { return test.param.name; });

TEST(PeepholeIntegerNarrowingUnderRefusals, ReportOutOfMemoryAndLeakNothing)
{
    ExpectRefusalsReported(g_cNarrowingCases);
}

} // namespace
} // namespace TARN
