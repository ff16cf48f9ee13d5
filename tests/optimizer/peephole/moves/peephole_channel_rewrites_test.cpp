// The channel rewrites of the peephole pass's late run: widening readers of a combine of two 16-bit halves read the halves.
#include "tests/optimizer/peephole/peephole_fixture.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPTION;
using M = PEEPHOLE_MODE;

SIROperand PackedHalf(uint32_t number)
{
    SIROperand operand = SIROperand::MakeSource(number);
    operand.SetView({OPERAND_SELECTOR::BITS16, true});
    return operand;
}

/// r5 = combine(r1, r2) read by `widen`, through a word or byte view of element `element`.
CBlockBuild HalfCombine(IR_OPCODE widen, uint32_t element, bool isByte)
{
    return [=](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Move(PACK_U16, {IRRegister(5)}, {PackedHalf(1), PackedHalf(2), IRImmediate(0u), IRImmediate(0u)}));
        SIROperand read = SIROperand::MakeSource(5);
        read.SetWordView(!isByte);
        read.SetByteView(isByte);
        read.SetElement(element);
        return program.Ir(0).Alu(widen, IRRegister(6), read);
    };
}

const SPeepholeCase g_cChannelCases[] = {
    // The high half of the combine is its second value.
    {"WidenedHalfReadsItsValue",
     "store r6 ; end",
     HalfCombine(U16_TO_U32, 1, false),
     {FORWARD_HALF_COMBINES},
     M::LATE,
     0,
     "B0: ADD_I32 (8) = r6 ; U32_TO_I32 (8) r6 = r2 ; END_THREAD (8) ="},
    // Byte 2 is the low byte of the second value.
    {"WidenedByteReadsItsValue",
     "store r6 ; end",
     HalfCombine(U8_TO_I32, 2, true),
     {FORWARD_HALF_COMBINES},
     M::LATE,
     0,
     "B0: ADD_I32 (8) = r6 ; U32_TO_I32 (8) r6 = r2 ; END_THREAD (8) ="},
    {"OtherReaderStays",
     "store r6 ; end",
     [](SValueProgram& program) {
         TARN_TRY(
             program.Ir(0).Move(PACK_U16, {IRRegister(5)}, {PackedHalf(1), PackedHalf(2), IRImmediate(0u), IRImmediate(0u)}));
         return program.Ir(0).Alu(ADD_U32, IRRegister(6), IRRegister(5), IRRegister(3));
     },
     {FORWARD_HALF_COMBINES},
     M::LATE,
     0,
     ""},
    {"HalfForwardingOnlyLate", "store r6 ; end", HalfCombine(U16_TO_U32, 1, false), {FORWARD_HALF_COMBINES}, M::MIDDLE, 0, ""},
    // A byte combine whose first byte an extract made picks it from the extract's source; its second byte still reads the
    // extract.
    {"CombinedByteOfAnExtractKeepsTheExtractForTheOther",
     "store r5 ; end",
     [](SValueProgram& program) {
         TARN_TRY(program.Ir(0).Move(EXTRACT_BYTE2, {IRRegister(4)}, {IRRegister(1)}));
         return program.Ir(0).Move(PACK_U8, {IRRegister(5)},
                                   {IRRegister(4), IRRegister(4), IRRegister(7), IRRegister(7), IRImmediate(0u), IRImmediate(1u),
                                    IRImmediate(2u), IRImmediate(3u)});
     },
     {SIMPLIFY_CHANNEL_COMBINES},
     M::LATE,
     0,
     "B0: ADD_I32 (8) = r5 ; EXTRACT_BYTE2 (8) r4 = r1 ; PACK_U8 (8) r5 = r1 r4 r7 r7 #0x2 #0x1 #0x2 #0x3 ; END_THREAD (8) ="},
};
[[maybe_unused]] const bool g_cRegistered = RegisterOptionCases(g_cChannelCases);

class PeepholeChannelRewrites : public testing::TestWithParam<SPeepholeCase>
{
};

TEST_P(PeepholeChannelRewrites, RewriteOrDecline)
{
    ExpectRewriteOrDecline(GetParam());
}

TEST_P(PeepholeChannelRewrites, EachOptionTurnsItsRewriteOff)
{
    ExpectNothingWithoutItsOptions(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, PeepholeChannelRewrites, testing::ValuesIn(g_cChannelCases),
                         [](const auto& test) { return test.param.name; });

/// The byte reader reads the byte of the half it names, through the byte view of the packed value.
TEST(PeepholeHalfCombine, ByteReaderTakesTheByteOfItsHalf)
{
    SValueProgram program;
    ASSERT_TRUE(BuildAndRun(g_cChannelCases[1], program, nullptr).Succeeded());
    const CIRInstruction* widen = program.Find(0, U32_TO_I32);
    ASSERT_NE(widen, nullptr);
    EXPECT_EQ(widen->Source(0).Element(), 0u);
    EXPECT_EQ(widen->Source(0).View(), (SOperandView{OPERAND_SELECTOR::BITS8, true}));
}

TEST(PeepholeChannelRewritesUnderRefusals, ReportOutOfMemoryAndLeakNothing)
{
    ExpectRefusalsReported(g_cChannelCases);
}

} // namespace
} // namespace TARN
