// The move and conversion rewrites of the peephole pass, each seen to rewrite or to decline on a small program.
#include "tests/optimizer/peephole/peephole_fixture.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPTION;
using M = PEEPHOLE_MODE;

/// r5 = extract(r4) with r4 = r1 & mask.
CBlockBuild ExtractOfMasked(IR_OPCODE extract, uint32_t mask)
{
    return [=](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Alu(AND, IRRegister(4), IRRegister(1), IRImmediate(mask)));
        return program.Ir(0).Move(extract, {IRRegister(5)}, {IRRegister(4)});
    };
}

/// r5 = `opcode`(r1), its destination of `type`.
CBlockBuild OneSource(IR_OPCODE opcode, IR_TYPE type)
{
    return [=](SValueProgram& program) { return program.Ir(0).Alu(opcode, IRRegister(5).Typed(type), IRRegister(1)); };
}

/// r5 = widen(byte `element` of r4) with r4 = conversion(r1).
CBlockBuild ByteOfConversion(IR_OPCODE conversion, uint32_t element)
{
    return [=](SValueProgram& program) {
        TARN_TRY(program.Ir(0).Alu(conversion, IRRegister(4), IRRegister(1)));
        SIROperand byte = SIROperand::MakeSource(4);
        byte.SetByteView();
        byte.SetElement(element);
        return program.Ir(0).Alu(U8_TO_U32, IRRegister(5), byte);
    };
}

/// r5 = one lane of r1, read as element 2 of r1 or as all of it.
CBlockBuild LaneRead(bool isScalar)
{
    return [=](SValueProgram& program) {
        SIROperand value = SIROperand::MakeSource(1);
        value.SetScalar(isScalar);
        value.SetElement(isScalar ? 2 : 0);
        return program.Ir(0).Move(READ_LANE, {IRRegister(5)}, {value, IRRegister(2)});
    };
}

const SPeepholeCase g_cMoveCases[] = {
    // The low byte of a value below 256 is the value.
    {"ExtractOfAByteIsTheValue",
     "store r5 ; end",
     ExtractOfMasked(EXTRACT_BYTE0, 0xFF),
     {FOLD_NARROW_VIEWS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r4 ; AND (8) r4 = r1 #0xff ; END_THREAD (8) ="},
    {"ExtractOfAWordIsTheValue",
     "store r5 ; end",
     ExtractOfMasked(EXTRACT_WORD0, 0xFFFF),
     {FOLD_NARROW_VIEWS},
     M::LATE,
     0,
     "B0: ADD_I32 (8) = r4 ; AND (8) r4 = r1 #0xffff ; END_THREAD (8) ="},
    {"ExtractOfAWiderValueStays", "store r5 ; end", ExtractOfMasked(EXTRACT_BYTE0, 0x1FF), {FOLD_NARROW_VIEWS}, M::EARLY, 0, ""},
    // A merge of one register from every side is that register.
    {"MergeOfOneRegisterIsTheRegister",
     "r10 = ; phi r4 = r10 r10 ; store r4 ; end",
     nullptr,
     {},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) r10 = ; ADD_I32 (8) = r10 ; END_THREAD (8) ="},
    {"MergeOfTwoRegistersStays", "r10 = ; r11 = ; phi r4 = r10 r11 ; store r4 ; end", nullptr, {}, M::EARLY, 0, ""},
    // Any lane of a scalar is the scalar.
    {"LaneOfAScalarIsTheScalar",
     "store r5 ; end",
     LaneRead(true),
     {PROPAGATE_LANE_READS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r1.2 ; END_THREAD (8) ="},
    // A reader that negates the lane keeps its negation: a broadcast of the scalar takes the read's place for it.
    {"NegatedReaderOfALaneKeepsItsNegation",
     "store r6 ; end",
     [](SValueProgram& program) {
         TARN_TRY(LaneRead(true)(program));
         return program.Ir(0).Alu(ADD_F32, IRRegister(6), IRRegister(5).Negated(), IRRegister(3));
     },
     {PROPAGATE_LANE_READS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r6 ; BROADCAST (8) nomask r5 = r1.2 ; ADD_F32 (8) r6 = -r5 r3 ; END_THREAD (8) ="},
    {"LaneOfAVectorStays", "store r5 ; end", LaneRead(false), {PROPAGATE_LANE_READS}, M::EARLY, 0, ""},
    // Moves of 32-bit integers and conversions between integer types of one size copy bits.
    {"IntegerMoveIsRawMove",
     "store r5 ; end",
     OneSource(MOV, IR_TYPE::U32),
     {CONVERT_TO_RAW_MOVES},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; BITCAST (8) r5 = r1 ; END_THREAD (8) ="},
    {"FloatMoveStays", "store r5 ; end", OneSource(MOV, IR_TYPE::F32), {CONVERT_TO_RAW_MOVES}, M::EARLY, 0, ""},
    {"SignChangeIsRawMove",
     "store r5 ; end",
     OneSource(I32_TO_U32, IR_TYPE::U32),
     {CONVERT_TO_RAW_MOVES},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; BITCAST (8) r5 = r1 ; END_THREAD (8) ="},
    {"WideningStays", "store r5 ; end", OneSource(U16_TO_I32, IR_TYPE::I32), {CONVERT_TO_RAW_MOVES}, M::EARLY, 0, ""},
    // Byte 1 of a widened 16-bit value is byte 1 of the value; byte 2 is not.
    {"ByteOfWidenedWordReadsTheWord",
     "store r5 ; end",
     ByteOfConversion(U16_TO_U32, 1),
     {SKIP_INTERMEDIATE_CONVERSION},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; U8_TO_U32 (8) r5 = r1 ; END_THREAD (8) ="},
    {"ByteAboveTheWordStays", "store r5 ; end", ByteOfConversion(U16_TO_U32, 2), {SKIP_INTERMEDIATE_CONVERSION}, M::EARLY, 0, ""},
};
[[maybe_unused]] const bool g_cRegistered = RegisterOptionCases(g_cMoveCases);

class PeepholeMoveRewrites : public testing::TestWithParam<SPeepholeCase>
{
};

TEST_P(PeepholeMoveRewrites, RewriteOrDecline)
{
    ExpectRewriteOrDecline(GetParam());
}

TEST_P(PeepholeMoveRewrites, EachOptionTurnsItsRewriteOff)
{
    ExpectNothingWithoutItsOptions(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, PeepholeMoveRewrites, testing::ValuesIn(g_cMoveCases),
                         [](const auto& test) { return test.param.name; });

TEST(PeepholeMoveRewritesUnderRefusals, ReportOutOfMemoryAndLeakNothing)
{
    ExpectRefusalsReported(g_cMoveCases);
}

} // namespace
} // namespace TARN

#include "ir/kinds/memory/block_message_instruction.h"

namespace TARN
{
namespace
{

/// r4, a block read of 16-bit elements, split into r5 and r6, each moved raw into r7 and r8; with `readsPartTwice` r5 is
/// read once more.
CBlockBuild SplitRead(bool readsPartTwice)
{
    return [=](SValueProgram& program) {
        CRefPtr<CIRBlockMessageInstructionLoomA> read;
        TARN_TRY(CreateBlockMessageInstruction(read, program.optimizer->Pool(), LOAD_BLOCK_RECT, program.target.GetPlatform(), 8,
                                               1, 2));
        for (SIROperand& source : read->Sources())
            source = SIROperand::MakeSource(1);
        read->SetDestinationOperand(0, SIROperand::MakeDestination(4, 2));
        read->Destination(0).SetSelector(OPERAND_SELECTOR::BITS16);
        TARN_TRY(program.Ir(0).Insert(std::move(read)));
        SIROperand whole = SIROperand::MakeSource(4, 2);
        whole.SetSelector(OPERAND_SELECTOR::BITS16);
        TARN_TRY(program.Ir(0).Split(SPLIT, {IRRegister(5), IRRegister(6)}, whole, 1));
        for (const uint32_t part : {5u, 6u})
        {
            SIROperand narrow = SIROperand::MakeSource(part);
            narrow.SetSelector(OPERAND_SELECTOR::BITS16);
            TARN_TRY(program.Ir(0).Move(BITCAST, {IRRegister(part + 2).Typed(IR_TYPE::U32)}, {narrow}));
        }
        return readsPartTwice ? program.Ir(0).Alu(ADD_U32, IRRegister(9), IRRegister(5), IRRegister(1)) : ErrorCode::Ok();
    };
}

SPeepholeCase SplitReadCase(bool readsPartTwice)
{
    return {"SplitReadPartsAreTypedMoves",
            "store r7 r8 r9 ; end",
            SplitRead(readsPartTwice),
            {TYPE_SPLIT_READ_MOVES},
            M::EARLY,
            0,
            ""};
}
[[maybe_unused]] const SPeepholeCase g_cSplitRead[] = {SplitReadCase(false)};
[[maybe_unused]] const bool g_cSplitReadRegistered = RegisterOptionCases(g_cSplitRead);

/// The raw moves of the parts become typed moves; with a part read elsewhere as well they stay.
TEST(PeepholeSplitReadMoves, BecomeTypedMoves)
{
    for (const bool readsPartTwice : {false, true})
    {
        SCOPED_TRACE(readsPartTwice);
        const SPeepholeCase run = SplitReadCase(readsPartTwice);
        SValueProgram program;
        ASSERT_TRUE(BuildAndRun(run, program, nullptr).Succeeded());
        EXPECT_EQ(program.Find(0, BITCAST) == nullptr, !readsPartTwice);
        EXPECT_EQ(program.Find(0, MOV) != nullptr, !readsPartTwice);
    }
}

} // namespace
} // namespace TARN
