// Scalar channel packing on small programs: each seen to pack and to decline.
#include "tests/optimizer/peephole/peephole_fixture.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPTION;
using M = PEEPHOLE_MODE;

constexpr uint32_t g_cOne = 0x3F800000;

/// r(4 + k) = opcode(r1.channel k, other) for each channel; with `copies` r9 copies r4 as well.
CBlockBuild ChannelOperations(std::vector<uint32_t> channels, SIROperand other = IRImmediate(g_cOne), bool copies = false,
                              IR_OPCODE opcode = ADD_F32)
{
    return [=](SValueProgram& program) {
        for (uint32_t index = 0; index < channels.size(); ++index)
            TARN_TRY(program.Ir(0).Alu(opcode, IRRegister(4 + index), IRElement(1, channels[index]), other));
        return copies ? program.Ir(0).Copy(IRRegister(9), IRRegister(4)) : ErrorCode::Ok();
    };
}

/// r(4 + k) = the one-source opcode of r1.channel k for each channel.
CBlockBuild ChannelOperationsOfOne(std::vector<uint32_t> channels, IR_OPCODE opcode)
{
    return [=](SValueProgram& program) {
        for (uint32_t index = 0; index < channels.size(); ++index)
            TARN_TRY(program.Ir(0).Alu(opcode, IRRegister(4 + index), IRElement(1, channels[index])));
        return ErrorCode::Ok();
    };
}

const SPeepholeCase g_cPackingCases[] = {
    // Two adds of channels 0 and 2 of r1 become one eight-lane add; the readers read their channel of it.
    {"TwoChannelsPack",
     "store r4 r5 ; end",
     ChannelOperations({0, 2}),
     {PACK_VEC4_CHANNELS},
     M::MIDDLE,
     0,
     "B0: ADD_I32 (8) = r64.0 r64.2 ; ADD_F32 (8) nomask r64 = r1 #0x3f800000 ; END_THREAD (8) ="},
    {"ThreeChannelsPack",
     "store r4 r5 r6 ; end",
     ChannelOperations({3, 1, 7}),
     {PACK_VEC4_CHANNELS},
     M::MIDDLE,
     0,
     "B0: ADD_I32 (8) = r64.3 r64.1 r64.7 ; ADD_F32 (8) nomask r64 = r1 #0x3f800000 ; END_THREAD (8) ="},
    // A scalar second operand is the same for every member.
    {"SharedScalarOperandPacks",
     "store r4 r5 ; end",
     ChannelOperations({0, 1}, IRElement(2, 5), false, MUL_F32),
     {PACK_VEC4_CHANNELS},
     M::MIDDLE,
     0,
     "B0: ADD_I32 (8) = r64.0 r64.1 ; MUL_F32 (8) nomask r64 = r1 r2.5 ; END_THREAD (8) ="},
    {"LoneChannelStays", "store r4 ; end", ChannelOperations({0}), {PACK_VEC4_CHANNELS}, M::MIDDLE, 0, ""},
    // Lanes that differ can't be computed by one lane each.
    {"PerLaneOperandStays",
     "store r4 r5 ; end",
     ChannelOperations({0, 1}, SIROperand::MakeSource(2)),
     {PACK_VEC4_CHANNELS},
     M::MIDDLE,
     0,
     ""},
    // Two of one channel: the second stays outside the group.
    {"RepeatedChannelStaysOutside",
     "store r4 r5 r6 ; end",
     ChannelOperations({0, 0, 1}),
     {PACK_VEC4_CHANNELS},
     M::MIDDLE,
     0,
     "B0: ADD_I32 (8) = r64.0 r5 r64.1 ; ADD_F32 (8) nomask r64 = r1 #0x3f800000 ; ADD_F32 (8) r5 = r1.0 #0x3f800000 ; "
     "END_THREAD (8) ="},
    // A copy can't read one element for every lane: the first add stays for it.
    {"ReaderOfTheWholeValueKeepsIt",
     "store r5 r9 ; end",
     ChannelOperations({0, 1}, IRImmediate(g_cOne), true),
     {PACK_VEC4_CHANNELS},
     M::MIDDLE,
     0,
     "B0: ADD_I32 (8) = r64.1 r9 ; ADD_F32 (8) nomask r64 = r1 #0x3f800000 ; ADD_F32 (8) r4 = r1.0 #0x3f800000 ; "
     "COPY (8) r9 = r4 ; END_THREAD (8) ="},
    {"ShiftByScaleStays",
     "store r4 r5 ; end",
     ChannelOperations({0, 1}, IRImmediate(4u), false, SCALE_INDEX),
     {PACK_VEC4_CHANNELS},
     M::MIDDLE,
     0,
     ""},
    // Lane c of a packed derivative would take the difference of channels c and c's neighbour, not 0.
    {"CoarseDerivativesStay",
     "store r4 r5 ; end",
     ChannelOperationsOfOne({3, 7}, DERIV_X_COARSE),
     {PACK_VEC4_CHANNELS},
     M::MIDDLE,
     0,
     ""},
    {"FineDerivativesStay",
     "store r4 r5 ; end",
     ChannelOperationsOfOne({3, 7}, DERIV_X_FINE),
     {PACK_VEC4_CHANNELS},
     M::MIDDLE,
     0,
     ""},
    {"UnaryOperationsPack",
     "store r4 r5 ; end",
     ChannelOperationsOfOne({3, 7}, FRACT_F32),
     {PACK_VEC4_CHANNELS},
     M::MIDDLE,
     0,
     "B0: ADD_I32 (8) = r64.3 r64.7 ; FRACT_F32 (8) nomask r64 = r1 ; END_THREAD (8) ="},
    {"PackingOnlyInTheMiddleRun", "store r4 r5 ; end", ChannelOperations({0, 2}), {PACK_VEC4_CHANNELS}, M::EARLY, 0, ""},
};
[[maybe_unused]] const bool g_cRegistered = RegisterOptionCases(g_cPackingCases);

class PeepholeScalarPacking : public testing::TestWithParam<SPeepholeCase>
{
};

TEST_P(PeepholeScalarPacking, RewriteOrDecline)
{
    ExpectRewriteOrDecline(GetParam());
}

TEST_P(PeepholeScalarPacking, EachOptionTurnsItsRewriteOff)
{
    ExpectNothingWithoutItsOptions(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, PeepholeScalarPacking, testing::ValuesIn(g_cPackingCases),
                         [](const auto& test) { return test.param.name; });

TEST(PeepholeScalarPackingUnderRefusals, ReportOutOfMemoryAndLeakNothing)
{
    ExpectRefusalsReported(g_cPackingCases);
}

} // namespace
} // namespace TARN
