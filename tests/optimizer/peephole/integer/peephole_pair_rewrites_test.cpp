// The 64-bit channel-pair rewrites of the peephole pass, each seen to rewrite or to decline on a small program.
#include "compiler/target/client.h"
#include "ir/kinds/alu64/channel_pair_instruction.h"
#include "tests/optimizer/peephole/peephole_fixture.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPTION;
using M = PEEPHOLE_MODE;

ErrorCode Join(SValueProgram& program, uint32_t result, SIROperand low, SIROperand high)
{
    CRefPtr<CIRChannelPairMoveInstructionLoomA> join;
    TARN_TRY(CreateChannelPairMoveInstruction(join, program.optimizer->Pool(), PAIR_JOIN, program.target.GetPlatform(), 8, 1, 2));
    join->Source(0) = low;
    join->Source(1) = high;
    join->SetDestinationOperand(0, SIROperand::MakeDestination(result, 2));
    return program.Ir(0).Insert(std::move(join));
}

ErrorCode Split(SValueProgram& program, uint32_t low, uint32_t high, uint32_t value)
{
    CRefPtr<CIRChannelPairInstruction> split;
    TARN_TRY(CreateChannelPairInstruction(split, program.optimizer->Pool(), program.target.GetPlatform(), 8, 2, 1));
    split->Source(0) = SIROperand::MakeSource(value, 2);
    split->SetDestinationOperand(0, SIROperand::MakeDestination(low, 1));
    split->SetDestinationOperand(1, SIROperand::MakeDestination(high, 1));
    return program.Ir(0).Insert(std::move(split));
}

/// r6, the low half of r5 = operation(r3, second) with r3 = join(r1, r7) and r4 = join(r2, r8) or a 64-bit value of unknown
/// make; with `readsHigh` the high half r9 is stored as well.
CBlockBuild LowHalfOf(IR_OPCODE operation, SIROperand second, bool isSecondJoined = true, bool readsHigh = false)
{
    return [=](SValueProgram& program) {
        TARN_TRY(Join(program, 3, SIROperand::MakeSource(1), SIROperand::MakeSource(7)));
        if (isSecondJoined)
            TARN_TRY(Join(program, 4, SIROperand::MakeSource(2), SIROperand::MakeSource(8)));
        TARN_TRY(program.Ir(0).Alu64(operation, {IRRegister(5)}, {IRRegister(3), second}));
        TARN_TRY(Split(program, 6, 9, 5));
        return readsHigh ? program.Ir(0).Alu(ADD_I32, IRRegister(10), IRRegister(9), IRRegister(1)) : ErrorCode::Ok();
    };
}

/// r4 = the pair of r1 and an immediate high half, in a program of the client.
SPeepholeCase JoinCase(CLIENT client, uint32_t high)
{
    return {"OpenCLJoinOfAZeroHighHalfIsAWidening",
            "store r4 ; end",
            [=](SValueProgram& program) {
                program.optimizer->SetClient(client);
                return Join(program, 4, SIROperand::MakeSource(1), IRImmediate(high));
            },
            {FOLD_PAIR_JOINS},
            M::EARLY,
            0,
            ""};
}
[[maybe_unused]] const SPeepholeCase g_cOpenCLJoin[] = {JoinCase(CLIENT::OPENCL, 0)};
[[maybe_unused]] const bool g_cJoinRegistered = RegisterOptionCases(g_cOpenCLJoin);

const SPeepholeCase g_cPairCases[] = {
    // The low half of a sum of joined halves is the sum of the low halves.
    {"LowHalfOfSumIsNarrowSum",
     "store r6 ; end",
     LowHalfOf(ADD_I64, SIROperand::MakeSource(4, 2)),
     {NARROW_PAIR_OPERATIONS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r6 ; ADD_I32 (8) r6 = r1 r2 ; END_THREAD (8) ="},
    {"LowHalfOfShiftIsNarrowShift",
     "store r6 ; end",
     LowHalfOf(SHL_I64, IRImmediate(3u)),
     {NARROW_PAIR_OPERATIONS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r6 ; SHL (8) r6 = r1 #0x3 ; END_THREAD (8) ="},
    // Shifted by 40 the low half is 0; by 64, taken modulo 64, it is the low half itself.
    {"LowHalfOfLongShiftIsZero",
     "store r6 ; end",
     LowHalfOf(SHL_I64, IRImmediate(40u)),
     {NARROW_PAIR_OPERATIONS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r6 ; MOV (8) r6 = #0 ; END_THREAD (8) ="},
    {"ShiftBySixtyFourIsNoShift",
     "store r6 ; end",
     LowHalfOf(SHL_I64, IRImmediate(64u)),
     {NARROW_PAIR_OPERATIONS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r6 ; SHL (8) r6 = r1 #0 ; END_THREAD (8) ="},
    {"HighHalfReadStays",
     "store r6 r10 ; end",
     LowHalfOf(AND_I64, SIROperand::MakeSource(4, 2), true, true),
     {NARROW_PAIR_OPERATIONS},
     M::EARLY,
     0,
     ""},
    {"OperandNotJoinedStays",
     "store r6 ; end",
     LowHalfOf(ADD_I64, SIROperand::MakeSource(11, 2), false),
     {NARROW_PAIR_OPERATIONS},
     M::EARLY,
     0,
     ""},
    {"NoPairNarrowingLate",
     "store r6 ; end",
     LowHalfOf(ADD_I64, SIROperand::MakeSource(4, 2)),
     {NARROW_PAIR_OPERATIONS},
     M::LATE,
     0,
     ""},
};
[[maybe_unused]] const bool g_cRegistered = RegisterOptionCases(g_cPairCases);

class PeepholePairRewrites : public testing::TestWithParam<SPeepholeCase>
{
};

TEST_P(PeepholePairRewrites, RewriteOrDecline)
{
    ExpectRewriteOrDecline(GetParam());
}

TEST_P(PeepholePairRewrites, EachOptionTurnsItsRewriteOff)
{
    ExpectNothingWithoutItsOptions(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, PeepholePairRewrites, testing::ValuesIn(g_cPairCases),
                         [](const auto& test) { return test.param.name; });

TEST(PeepholePairRewritesUnderRefusals, ReportOutOfMemoryAndLeakNothing)
{
    ExpectRefusalsReported(g_cPairCases);
}

/// For OpenCL from LoomC on, a join with a zero high half is the widening of its low half; elsewhere it stays.
TEST(PeepholeZeroExtendingJoin, WidensTheLowHalfForOpenClFromLoomC)
{
    struct SCase
    {
        CLIENT client;
        RENDER_CORE_FAMILY family;
        uint32_t high;
        bool isRewritten;
    };
    const SCase cases[] = {
        {CLIENT::OPENCL, RENDER_CORE_FAMILY::LOOM_C, 0, true},
        {CLIENT::OPENCL, RENDER_CORE_FAMILY::LOOM_C, 1, false},
        {CLIENT::OPENCL, RENDER_CORE_FAMILY::LOOM_B, 0, false},
        {CLIENT::D3D10, RENDER_CORE_FAMILY::LOOM_D, 0, false},
    };
    for (const SCase& test : cases)
    {
        const SPeepholeCase run = JoinCase(test.client, test.high);
        SValueProgram program(8, test.family);
        ASSERT_TRUE(BuildAndRun(run, program, nullptr).Succeeded());
        EXPECT_EQ(program.Find(0, U32_TO_I64) != nullptr, test.isRewritten) << static_cast<uint32_t>(test.family);
        EXPECT_EQ(program.Find(0, PAIR_JOIN) == nullptr, test.isRewritten);
    }
}

} // namespace
} // namespace TARN
