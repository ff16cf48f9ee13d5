// The scalar channel reads of the peephole pass on small programs: each seen to rewrite and to decline.
#include "ir/kinds/alu/alu_instruction.h"
#include "tests/optimizer/peephole/peephole_fixture.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPTION;
using M = PEEPHOLE_MODE;

constexpr uint32_t g_cSeven = 0x40E00000;

/// r5 = the lane of `run` at byte `offset`, of `rows` registers; with `copies` a copy reads the result, else the store.
CBlockBuild LaneRead(SIROperand offset, uint32_t rows = 1, bool copies = false, bool isConstant = false)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0).Rows(rows);
        if (isConstant)
            TARN_TRY(ir.Mov(IRRegister(4), IRImmediate(g_cSeven)));
        else
            TARN_TRY(ir.Alu(ADD_I32, IRRegister(4), IRRegister(1), IRRegister(2)));
        TARN_TRY(program.Ir(0).Alu(LANE_SHUFFLE, IRRegister(5), SIROperand::MakeSource(4, rows), offset));
        return copies ? program.Ir(0).Copy(IRRegister(6), IRRegister(5)) : ErrorCode::Ok();
    };
}

/// r6 = copy of r5, r5 = broadcast of element 3 of r4, r4 = a packed eight-lane move of r1 into 16 bits.
CBlockBuild BroadcastOfPackedMove(bool isPacked, uint32_t copies = 1)
{
    return [=](SValueProgram& program) {
        SIROperand half = SIROperand::MakeDestination(4);
        half.SetSelector(OPERAND_SELECTOR::BITS16);
        half.SetDataType(IR_TYPE::U16);
        SIROperand copied = SIROperand::MakeSource(1);
        copied.SetSelector(OPERAND_SELECTOR::BITS16);
        TARN_TRY(program.Ir(0).NoMask(isPacked).Mov(half, copied));
        SIROperand element = IRElement(4, 3);
        element.SetSelector(OPERAND_SELECTOR::BITS16);
        SIROperand result = SIROperand::MakeDestination(5);
        result.SetSelector(OPERAND_SELECTOR::BITS16);
        result.SetDataType(IR_TYPE::U16);
        TARN_TRY(program.Ir(0).Move(BROADCAST, {result}, {element}));
        for (uint32_t copy = 0; copy < copies; ++copy)
            TARN_TRY(program.Ir(0).Copy(IRRegister(6 + copy), IRRegister(5)));
        return ErrorCode::Ok();
    };
}

const SPeepholeCase g_cChannelCases[] = {
    // A lane read of a constant is the constant.
    {"LaneOfAConstantIsTheConstant",
     "store r5 ; end",
     LaneRead(IRImmediate(12u), 1, false, true),
     {},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 ; MOV (8) r5 = #0x40e00000 ; END_THREAD (8) ="},
    // Byte 12 is lane 3: the store reads that element of the value.
    {"LaneAtAKnownPlaceIsAnElement",
     "store r5 ; end",
     LaneRead(IRImmediate(12u)),
     {},
     M::LATE,
     0,
     "B0: ADD_I32 (8) = r4.3 ; ADD_I32 (8) r4 = r1 r2 ; END_THREAD (8) ="},
    // A copy can't read one element for every lane: a broadcast takes the lane read's place.
    {"CopyReadsABroadcast",
     "store r6 ; end",
     LaneRead(IRImmediate(12u), 1, true),
     {},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r6 ; ADD_I32 (8) r4 = r1 r2 ; BROADCAST (8) r5 = r4.3 ; COPY (8) r6 = r5 ; END_THREAD (8) ="},
    // Byte 40 of two registers is lane 10, element 2 of the second; byte 80 lies beyond them and reads lane 0.
    {"LaneOfTheSecondRegister",
     "store r5 ; end",
     LaneRead(IRImmediate(40u), 2),
     {},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r65.2 ; ADD_I32 (8) r4:x2 = r1:x2 r2:x2 ; SPLIT (8) r64 r65 = r4:x2 ; END_THREAD (8) ="},
    {"LaneBeyondTheRunReadsLaneZero",
     "store r5 ; end",
     LaneRead(IRImmediate(80u), 2),
     {},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r64.0 ; ADD_I32 (8) r4:x2 = r1:x2 r2:x2 ; SPLIT (8) r64 r65 = r4:x2 ; END_THREAD (8) ="},
    {"LaneAtAPlaceKnownOnlyWhenRunStays", "store r5 ; end", LaneRead(SIROperand::MakeSource(3)), {}, M::EARLY, 0, ""},

    // A broadcast of a packed move reads the move's source itself.
    {"BroadcastOfAPackedMoveReadsItsSource",
     "store r6 ; end",
     BroadcastOfPackedMove(true),
     {FOLD_BROADCAST_OF_PACKED_MOVE},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r6 ; MOV (8) r5 = r1.3 ; COPY (8) r6 = r5 ; END_THREAD (8) ="},
    {"BroadcastOfAMaskedMoveStays",
     "store r6 ; end",
     BroadcastOfPackedMove(false),
     {FOLD_BROADCAST_OF_PACKED_MOVE},
     M::EARLY,
     0,
     ""},
    // With three readers the move is worth keeping.
    {"BroadcastOfAMoveReadThriceStays",
     "store r6 r7 r8 ; end",
     BroadcastOfPackedMove(true, 3),
     {FOLD_BROADCAST_OF_PACKED_MOVE},
     M::EARLY,
     0,
     ""},
};
[[maybe_unused]] const bool g_cRegistered = RegisterOptionCases(g_cChannelCases);

class PeepholeChannelReads : public testing::TestWithParam<SPeepholeCase>
{
};

TEST_P(PeepholeChannelReads, RewriteOrDecline)
{
    ExpectRewriteOrDecline(GetParam());
}

TEST_P(PeepholeChannelReads, EachOptionTurnsItsRewriteOff)
{
    ExpectNothingWithoutItsOptions(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, PeepholeChannelReads, testing::ValuesIn(g_cChannelCases),
                         [](const auto& test) { return test.param.name; });

TEST(PeepholeChannelReadsUnderRefusals, ReportOutOfMemoryAndLeakNothing)
{
    ExpectRefusalsReported(g_cChannelCases);
}

} // namespace
} // namespace TARN
