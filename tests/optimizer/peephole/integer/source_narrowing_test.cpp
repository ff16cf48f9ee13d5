// The late run's narrowing of integer sources on small programs: each form seen to read the element where it lies, and to
// decline.
#include "tests/optimizer/peephole/peephole_fixture.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPTION;
using M = PEEPHOLE_MODE;

SIROperand Narrow(uint32_t number, OPERAND_SELECTOR selector)
{
    SIROperand operand = SIROperand::MakeSource(number);
    operand.SetSelector(selector);
    return operand;
}

/// r3 = widening of r1, r4 = widening of r2 (or r2 itself), r5 = consumer(r3, r4); with `readsTwice` r6 copies r3.
CBlockBuild Widened(IR_OPCODE widening, IR_OPCODE consumer, bool widensBoth = true, bool readsTwice = false)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        const auto widen = [&](uint32_t result, uint32_t value) -> ErrorCode {
            switch (widening)
            {
            case AND: return ir.Alu(AND, IRRegister(result), IRRegister(value), IRImmediate(0xFFFFu));
            case EXTRACT_BYTE0:
            case EXTRACT_BYTE2:
            case EXTRACT_WORD1: return ir.Move(widening, {IRRegister(result)}, {IRRegister(value)});
            case I32_TO_U32: return ir.Alu(I32_TO_U32, IRRegister(result), Narrow(value, OPERAND_SELECTOR::BITS8));
            default: return ir.Alu(widening, IRRegister(result), IRRegister(value));
            }
        };
        TARN_TRY(widen(3, 1));
        if (widensBoth)
            TARN_TRY(widen(4, 2));
        TARN_TRY(ir.Alu(consumer, IRRegister(5), IRRegister(3), IRRegister(widensBoth ? 4 : 2)));
        return readsTwice ? ir.Copy(IRRegister(6), IRRegister(3)) : ErrorCode::Ok();
    };
}

const SPeepholeCase g_cNarrowingCases[] = {
    // The sum of two masked words reads the words; the masks go.
    {"SumReadsTheMaskedWords",
     "store r5 ; end",
     Widened(AND, ADD_U32),
     {FOLD_NARROW_VIEWS},
     M::LATE,
     0,
     "B0: ADD_I32 (8) = r5 ; ADD_U32 (8) r5 = r1 r2 ; END_THREAD (8) ="},
    // A widening that something else reads stays for it.
    {"WideningReadElsewhereStays",
     "store r5 r6 ; end",
     Widened(AND, ADD_U32, true, true),
     {FOLD_NARROW_VIEWS},
     M::LATE,
     0,
     "B0: ADD_I32 (8) = r5 r6 ; AND (8) r3 = r1 #0xffff ; ADD_U32 (8) r5 = r1 r2 ; COPY (8) r6 = r3 ; END_THREAD (8) ="},
    // A byte maximum reads the extracted byte; the word form is not tried for it.
    {"ByteMaximumReadsTheByte",
     "store r5 ; end",
     Widened(EXTRACT_BYTE2, MAX_I8, false),
     {FOLD_NARROW_VIEWS},
     M::LATE,
     0,
     "B0: ADD_I32 (8) = r5 ; MAX_I8 (8) r5 = r1 r2 ; END_THREAD (8) ="},
    {"ByteMaximumOfAWordStays", "store r5 ; end", Widened(EXTRACT_WORD1, MAX_I8, false), {FOLD_NARROW_VIEWS}, M::LATE, 0, ""},
    // A signed sum of a byte filled with zeros reads it marked as zero-filled.
    {"SignedSumReadsTheZeroFilledByte",
     "store r5 ; end",
     Widened(EXTRACT_BYTE0, ADD_I32, false),
     {FOLD_NARROW_VIEWS},
     M::LATE,
     0,
     "B0: ADD_I32 (8) = r5 ; ADD_I32 (8) r5 = r1 r2 ; END_THREAD (8) ="},
    {"SignedSumReadsTheConvertedWord",
     "store r5 ; end",
     Widened(U16_TO_U32, ADD_I32),
     {FOLD_NARROW_VIEWS},
     M::LATE,
     0,
     "B0: ADD_I32 (8) = r5 ; ADD_I32 (8) r5 = r1 r2 ; END_THREAD (8) ="},
    // An unsigned sum of a sign-filled byte reads it marked as sign-filled.
    {"UnsignedSumReadsTheSignFilledByte",
     "store r5 ; end",
     Widened(I32_TO_U32, ADD_U32, false),
     {FOLD_NARROW_VIEWS},
     M::LATE,
     0,
     "B0: ADD_I32 (8) = r5 ; ADD_U32 (8) r5 = r1 r2 ; END_THREAD (8) ="},
    // Unsigned maxima and shifts of a sign-filled element stay.
    {"UnsignedMaximumOfASignFilledByteStays",
     "store r5 ; end",
     Widened(I32_TO_U32, MAX_U32, false),
     {FOLD_NARROW_VIEWS},
     M::LATE,
     0,
     ""},
    // The machine shifts a narrow value modulo its width: a shifted word stays widened.
    {"ShiftOfAMaskedWordStays", "store r5 ; end", Widened(AND, SHL, false), {FOLD_NARROW_VIEWS}, M::LATE, 0, ""},
    // A word shifted by itself: the amount reads the word, and the mask stays for the shifted value.
    {"WordShiftedByItselfKeepsTheMask",
     "store r5 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Alu(AND, IRRegister(3), IRRegister(1), IRImmediate(0xFFFFu)));
         return program.Ir(0).Alu(SHR, IRRegister(5), IRRegister(3), IRRegister(3));
     },
     {FOLD_NARROW_VIEWS},
     M::LATE,
     0,
     "B0: ADD_I32 (8) = r5 ; AND (8) r3 = r1 #0xffff ; SHR (8) r5 = r3 r1 ; END_THREAD (8) ="},
    {"ShiftOfASignFilledByteStays", "store r5 ; end", Widened(I32_TO_U32, SHR, false), {FOLD_NARROW_VIEWS}, M::LATE, 0, ""},
    // A float operation reads no element.
    {"FloatSumStays", "store r5 ; end", Widened(AND, ADD_F32), {FOLD_NARROW_VIEWS}, M::LATE, 0, ""},
    {"OnlyInTheLateRun", "store r5 ; end", Widened(AND, ADD_U32), {FOLD_NARROW_VIEWS}, M::MIDDLE, 0, ""},
};
[[maybe_unused]] const bool g_cRegistered = RegisterOptionCases(g_cNarrowingCases);

class PeepholeSourceNarrowing : public testing::TestWithParam<SPeepholeCase>
{
};

TEST_P(PeepholeSourceNarrowing, RewriteOrDecline)
{
    ExpectRewriteOrDecline(GetParam());
}

TEST_P(PeepholeSourceNarrowing, EachOptionTurnsItsRewriteOff)
{
    ExpectNothingWithoutItsOptions(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, PeepholeSourceNarrowing, testing::ValuesIn(g_cNarrowingCases),
                         [](const auto& test) { return test.param.name; });

TEST(PeepholeSourceNarrowing, RefusalsAreReported)
{
    ExpectRefusalsReported(g_cNarrowingCases);
}

/// Each narrowed source reads its element through a view, at the operation's own size or through the narrow selector,
/// extended as its widening extended it.
TEST(PeepholeSourceNarrowing, ReadsTheElementAsItWasWidened)
{
    struct SExpectation
    {
        size_t row;
        bool isByte;
        uint32_t element;
        OPERAND_SELECTOR selector;
        bool isSignFilled;
        bool isZeroFilled;
    };
    using enum OPERAND_SELECTOR;
    for (const SExpectation& expected :
         {SExpectation{0, false, 0, BITS16, false, true}, SExpectation{2, true, 2, FULL, false, false},
          SExpectation{4, true, 0, BITS8, false, true}, SExpectation{6, true, 0, BITS8, true, false}})
    {
        const SPeepholeCase& test = g_cNarrowingCases[expected.row];
        SCOPED_TRACE(test.name);
        SValueProgram program;
        ASSERT_TRUE(BuildAndRun(test, program, nullptr).Succeeded());
        const CIRInstruction* consumer = nullptr;
        for (const CIRInstruction& instruction : program.Block(0))
        {
            if (!instruction.IsRemoved() && instruction.GetDestinationCount() != 0 && instruction.Destination(0).IsRegister(5))
                consumer = &instruction;
        }
        ASSERT_NE(consumer, nullptr);
        const SIROperand& read = consumer->Source(0);
        EXPECT_TRUE(read.IsRegister(1));
        EXPECT_EQ(read.IsByteView(), expected.isByte);
        EXPECT_EQ(read.IsWordView(), !expected.isByte);
        EXPECT_EQ(read.Element(), expected.element);
        EXPECT_EQ(read.Selector(), expected.selector);
        EXPECT_EQ(read.IsSignExtended(), expected.isSignFilled);
        EXPECT_EQ(read.IsZeroExtended(), expected.isZeroFilled);
    }
}

} // namespace
} // namespace TARN
