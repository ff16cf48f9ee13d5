// The sub-register rewrites of the peephole pass on small programs: each seen to rewrite and to decline.
#include "ir/kinds/alu/alu_instruction.h"
#include "tests/optimizer/peephole/peephole_fixture.h"

#include <utility>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPTION;
using M = PEEPHOLE_MODE;

SIROperand Part(uint32_t number, OPERAND_SELECTOR selector, bool isDestination = false)
{
    SIROperand operand = isDestination ? SIROperand::MakeDestination(number) : SIROperand::MakeSource(number);
    operand.SetSelector(selector);
    return operand;
}

SIROperand Word(uint32_t number, uint32_t word)
{
    SIROperand operand = SIROperand::MakeSource(number);
    operand.SetWordView();
    operand.SetElement(word);
    return operand;
}

/// r5 = conversion(r4), r4 the producer's result; with `readsTwice` r6 copies r4 too.
CBlockBuild HalfThroughProducer(IR_OPCODE producer, SIROperand source, bool readsTwice = false)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        if (producer == EXTRACT_WORD0 || producer == EXTRACT_WORD1)
            TARN_TRY(ir.Move(producer, {IRRegister(4)}, {source}));
        else
            TARN_TRY(ir.Alu(producer, IRRegister(4), source));
        TARN_TRY(ir.Alu(U16_TO_I32, IRRegister(5), IRRegister(4)));
        return readsTwice ? ir.Copy(IRRegister(6), IRRegister(4)) : ErrorCode::Ok();
    };
}

SIROperand Byte(uint32_t number, uint32_t byte)
{
    SIROperand operand = SIROperand::MakeSource(number);
    operand.SetByteView();
    operand.SetElement(byte);
    return operand;
}

/// r5 = conversion of byte `byte` of r4, r4 the producer's result of r1 read as `source`.
CBlockBuild ByteThroughProducer(IR_OPCODE producer, SIROperand source, uint32_t byte)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        if (producer >= EXTRACT_BYTE0 && producer <= EXTRACT_WORD1)
            TARN_TRY(ir.Move(producer, {IRRegister(4)}, {source}));
        else
            TARN_TRY(ir.Alu(producer, IRRegister(4), source));
        return ir.Alu(U8_TO_U32, IRRegister(5), Byte(4, byte));
    };
}

/// r6 = the low 16 bits of r5, saturated, with r5 = producer(r3, r4) and r3, r4 words widened, or registers of any range.
CBlockBuild SaturatedSum(IR_OPCODE producer, bool widens)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        if (widens)
        {
            TARN_TRY(ir.Alu(U16_TO_U32, IRRegister(3), IRRegister(1)));
            TARN_TRY(ir.Alu(U16_TO_U32, IRRegister(4), IRRegister(2)));
        }
        TARN_TRY(ir.Alu(producer, IRRegister(5), IRRegister(3), IRRegister(4)));
        SIROperand half = Part(6, OPERAND_SELECTOR::BITS16, true);
        half.SetDataType(IR_TYPE::U16);
        return ir.Saturate().Alu(I32_TO_U32, half, IRRegister(5));
    };
}

/// r5 = conversion(r4), r4 = the part of r1 moved whole; with `castsBack` r6 takes r5 in a part of `back`.
CBlockBuild RoundTrip(IR_OPCODE conversion, OPERAND_SELECTOR part, bool castsBack = false,
                      OPERAND_SELECTOR back = OPERAND_SELECTOR::FULL)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Move(BITCAST, {IRRegister(4)}, {Part(1, part)}));
        TARN_TRY(ir.Alu(conversion, IRRegister(5), IRRegister(4)));
        return castsBack ? ir.Move(BITCAST, {Part(6, back, true)}, {IRRegister(5)}) : ErrorCode::Ok();
    };
}

const SPeepholeCase g_cSubRegisterCases[] = {
    // A widening of the half that the producer only copied reads that half of the producer's source.
    {"WideningReadsTheExtractedHalf",
     "store r5 ; end",
     HalfThroughProducer(EXTRACT_WORD1, SIROperand::MakeSource(1)),
     {FOLD_NARROW_VIEWS, FORWARD_HALF_SOURCE},
     M::LATE,
     0,
     "B0: ADD_I32 (8) = r5 ; U16_TO_I32 (8) r5 = r1 ; END_THREAD (8) ="},
    {"WideningReadsTheWidenedHalf",
     "store r5 ; end",
     HalfThroughProducer(U16_TO_U32, Word(1, 1)),
     {FOLD_NARROW_VIEWS, FORWARD_HALF_SOURCE},
     M::LATE,
     0,
     "B0: ADD_I32 (8) = r5 ; U16_TO_I32 (8) r5 = r1 ; END_THREAD (8) ="},
    // With another reader the producer stays, and only the widening changes.
    {"ProducerWithAnotherReaderStays",
     "store r5 r6 ; end",
     HalfThroughProducer(EXTRACT_WORD0, SIROperand::MakeSource(1), true),
     {FOLD_NARROW_VIEWS, FORWARD_HALF_SOURCE},
     M::LATE,
     0,
     "B0: ADD_I32 (8) = r5 r6 ; EXTRACT_WORD0 (8) r4 = r1 ; U16_TO_I32 (8) r5 = r1 ; COPY (8) r6 = r4 ; END_THREAD (8) ="},
    {"HalfOfASumStays",
     "store r5 ; end",
     HalfThroughProducer(NOT, SIROperand::MakeSource(1)),
     {FOLD_NARROW_VIEWS, FORWARD_HALF_SOURCE},
     M::LATE,
     0,
     ""},
    {"HalfForwardingOnlyLate",
     "store r5 ; end",
     HalfThroughProducer(EXTRACT_WORD1, SIROperand::MakeSource(1)),
     {FOLD_NARROW_VIEWS, FORWARD_HALF_SOURCE},
     M::MIDDLE,
     0,
     ""},

    // Byte 1 of the high word of r1 is its byte 3; byte 2 of r1 taken alone is its byte 2.
    {"ByteOfAnExtractedWord",
     "store r5 ; end",
     ByteThroughProducer(EXTRACT_WORD1, SIROperand::MakeSource(1), 1),
     {FOLD_NARROW_VIEWS, FORWARD_BYTE_CONVERSION_SOURCE},
     M::LATE,
     0,
     "B0: ADD_I32 (8) = r5 ; U8_TO_U32 (8) r5 = r1 ; END_THREAD (8) ="},
    {"ByteOfAnExtractedByte",
     "store r5 ; end",
     ByteThroughProducer(EXTRACT_BYTE2, SIROperand::MakeSource(1), 0),
     {FOLD_NARROW_VIEWS, FORWARD_BYTE_CONVERSION_SOURCE},
     M::LATE,
     0,
     "B0: ADD_I32 (8) = r5 ; U8_TO_U32 (8) r5 = r1 ; END_THREAD (8) ="},
    // Above an extracted byte lie zeros, not its neighbour; above a widened byte its extension.
    {"ByteAboveAnExtractedByteStays",
     "store r5 ; end",
     ByteThroughProducer(EXTRACT_BYTE2, SIROperand::MakeSource(1), 1),
     {FOLD_NARROW_VIEWS, FORWARD_BYTE_CONVERSION_SOURCE},
     M::LATE,
     0,
     ""},
    {"ByteAboveAWidenedByteStays",
     "store r5 ; end",
     ByteThroughProducer(U8_TO_U32, Byte(1, 2), 1),
     {FOLD_NARROW_VIEWS, FORWARD_BYTE_CONVERSION_SOURCE},
     M::LATE,
     0,
     ""},

    // A sum of two words saturated into 16 bits is the sum saturating there itself.
    {"SumSaturatesIntoTheHalf",
     "store r6 ; end",
     SaturatedSum(ADD_U32, true),
     {NARROW_SATURATING_PRODUCER},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r6 ; U16_TO_U32 (8) r3 = r1 ; U16_TO_U32 (8) r4 = r2 ; ADD_U32 (8) r6:sat = r3 r4 ; END_THREAD (8) ="},
    // Values of any range may wrap in the sum before the clamp.
    {"SumOfWideValuesStays", "store r6 ; end", SaturatedSum(ADD_U32, false), {NARROW_SATURATING_PRODUCER}, M::EARLY, 0, ""},
    {"SaturatedShiftLeftStays", "store r6 ; end", SaturatedSum(SHL, true), {NARROW_SATURATING_PRODUCER}, M::EARLY, 0, ""},

    // A 16-bit part moved into a register and widened back is one move of the part.
    {"RoundTripIsOneMove",
     "store r5 ; end",
     RoundTrip(U16_TO_U32, OPERAND_SELECTOR::BITS16),
     {COLLAPSE_SUBREGISTER_ROUND_TRIP},
     M::MIDDLE,
     0,
     "B0: ADD_I32 (8) = r5 ; MOV (8) r5 = r1 ; END_THREAD (8) ="},
    {"RoundTripIntoAWholeRegister",
     "store r6 ; end",
     RoundTrip(U8_TO_U32, OPERAND_SELECTOR::BITS8, true),
     {COLLAPSE_SUBREGISTER_ROUND_TRIP},
     M::MIDDLE,
     0,
     "B0: ADD_I32 (8) = r6 ; MOV (8) r6 = r1 ; END_THREAD (8) ="},
    // Cut to a narrower part than the one read, the value is another.
    {"RoundTripIntoANarrowerPartStays",
     "store r6 ; end",
     RoundTrip(U16_TO_U32, OPERAND_SELECTOR::BITS16, true, OPERAND_SELECTOR::BITS8),
     {COLLAPSE_SUBREGISTER_ROUND_TRIP},
     M::MIDDLE,
     0,
     ""},
    {"RoundTripOfAnotherPartStays",
     "store r5 ; end",
     RoundTrip(U16_TO_U32, OPERAND_SELECTOR::BITS8),
     {COLLAPSE_SUBREGISTER_ROUND_TRIP},
     M::MIDDLE,
     0,
     ""},
    {"RoundTripNotEarly",
     "store r5 ; end",
     RoundTrip(U16_TO_U32, OPERAND_SELECTOR::BITS16),
     {COLLAPSE_SUBREGISTER_ROUND_TRIP},
     M::EARLY,
     0,
     ""},
};
[[maybe_unused]] const bool g_cRegistered = RegisterOptionCases(g_cSubRegisterCases);

class PeepholeSubRegisterRewrites : public testing::TestWithParam<SPeepholeCase>
{
};

TEST_P(PeepholeSubRegisterRewrites, RewriteOrDecline)
{
    ExpectRewriteOrDecline(GetParam());
}

TEST_P(PeepholeSubRegisterRewrites, EachOptionTurnsItsRewriteOff)
{
    ExpectNothingWithoutItsOptions(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, PeepholeSubRegisterRewrites, testing::ValuesIn(g_cSubRegisterCases),
                         [](const auto& test) { return test.param.name; });

/// The widening reads the half that its producer read: half 1 both of an extract of the high half and of a widening of
/// half 1, not the half that the widening itself named.
TEST(PeepholeHalfForwarding, ReadsTheProducersHalf)
{
    for (const SPeepholeCase& test : {g_cSubRegisterCases[0], g_cSubRegisterCases[1]})
    {
        SCOPED_TRACE(test.name);
        SValueProgram program;
        ASSERT_TRUE(BuildAndRun(test, program, nullptr).Succeeded());
        const CIRInstruction* widening = program.Find(0, U16_TO_I32);
        ASSERT_NE(widening, nullptr);
        EXPECT_TRUE(widening->Source(0).IsWordView());
        EXPECT_EQ(widening->Source(0).Element(), 1u);
    }
}

/// The byte conversions read the byte of the producer's source that they read of its result.
TEST(PeepholeByteForwarding, ReadsTheProducersByte)
{
    for (const auto& [row, byte] : {std::pair{size_t{5}, 3u}, std::pair{size_t{6}, 2u}})
    {
        SCOPED_TRACE(g_cSubRegisterCases[row].name);
        SValueProgram program;
        ASSERT_TRUE(BuildAndRun(g_cSubRegisterCases[row], program, nullptr).Succeeded());
        const CIRInstruction* conversion = program.Find(0, U8_TO_U32);
        ASSERT_NE(conversion, nullptr);
        EXPECT_TRUE(conversion->Source(0).IsByteView());
        EXPECT_TRUE(conversion->Source(0).IsRegister(1));
        EXPECT_EQ(conversion->Source(0).Element(), byte);
    }
}

/// The move reads the part as the round trip did, and zero-extends it into 32 bits.
TEST(PeepholeRoundTrip, MovesThePartZeroExtended)
{
    SValueProgram program;
    ASSERT_TRUE(BuildAndRun(g_cSubRegisterCases[12], program, nullptr).Succeeded());
    const CIRInstruction* move = program.Find(0, MOV);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->Source(0).Selector(), OPERAND_SELECTOR::BITS16);
    EXPECT_EQ(move->Destination(0).DataType(), IR_TYPE::U32);
}

TEST(PeepholeSubRegisterRewritesUnderRefusals, ReportOutOfMemoryAndLeakNothing)
{
    ExpectRefusalsReported(g_cSubRegisterCases);
}

} // namespace
} // namespace TARN
