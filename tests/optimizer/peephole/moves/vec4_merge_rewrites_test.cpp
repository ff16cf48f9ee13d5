// Vec4 merging in the peephole pass on small programs: redundant moves, twins of a full-width instruction and partial writes
// merged, each seen to happen and to decline.
#include "ir/def_use.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "tests/optimizer/peephole/peephole_fixture.h"

#include <optional>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPTION;
using M = PEEPHOLE_MODE;

constexpr uint8_t g_cX = 0x1, g_cY = 0x2;
constexpr uint8_t g_cReadX = 0x00, g_cReadY = 0x55;

SIRRegister Float(uint32_t number, uint8_t mask = 0xF)
{
    return IRRegister(number).Typed(IR_TYPE::F32).Channels(mask);
}

/// The shape of a pair of partial writes: what differs from r4.x = r1.x * r2.x ; r5.y = r1.y * r2.y on top of it.
struct SPair
{
    uint8_t secondMask = g_cY;
    uint32_t secondOther = 2;      ///< the register the second reads as its second factor
    bool saturatesSecond = false;  ///< the write on top saturates
    bool keepsBelow = true;        ///< the first keeps r3 where it writes nothing
    std::optional<uint8_t> reader; ///< when set, r7.x = r4 through it: a second reader of the first result
};

template <class Change>
SPair Shape(Change change)
{
    SPair pair;
    change(pair);
    return pair;
}

/// r3 = r1 ; r4.x = r1.x * r2.x (keeping r3) ; r5.y = r1.y * r2.y (keeping r4).
CBlockBuild PartialPair(SPair pair)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0).Vec4();
        TARN_TRY(ir.Vec4Alu(VEC4_MOV, Float(3), {IRRegister(1)}));
        CRefPtr<CIRVec4AluInstruction> first;
        TARN_TRY(ir.Vec4Alu(VEC4_MUL_F32, Float(4, g_cX), {IRRegister(1).Channels(g_cReadX), IRRegister(2).Channels(g_cReadX)},
                            &first));
        if (pair.keepsBelow)
            TARN_TRY(KeepOldValue(program, *first, 3));
        CRefPtr<CIRVec4AluInstruction> second;
        const CIRBuilder onTop = pair.saturatesSecond ? ir.Saturate() : ir;
        TARN_TRY(onTop.Vec4Alu(VEC4_MUL_F32, Float(5, pair.secondMask),
                               {IRRegister(1).Channels(g_cReadY), IRRegister(pair.secondOther).Channels(g_cReadY)}, &second));
        TARN_TRY(KeepOldValue(program, *second, 4));
        if (!pair.reader)
            return ErrorCode::Ok();
        return ir.Vec4Alu(VEC4_MOV, Float(7, g_cX), {IRRegister(4).Channels(*pair.reader)});
    };
}

/// r4.x = r3 keeping r6, with r3 and r6 copies of one quad of r1 or r6 a copy of what the move reads.
CBlockBuild KeptCopy(bool readsTheCopy, bool isReplicated, IR_TYPE type = IR_TYPE::F32, uint8_t swizzle = 0xE4,
                     bool saturates = false)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0).Vec4();
        SIROperand quad = SIROperand::MakeSource(1);
        quad.SetReplicated(isReplicated);
        TARN_TRY(ir.Move(BROADCAST_QUAD, {IRRegister(6)}, {quad}));
        SIROperand read = quad;
        if (readsTheCopy)
        {
            TARN_TRY(ir.Move(BROADCAST_QUAD, {IRRegister(3)}, {quad}));
            read = SIROperand::MakeSource(3);
        }
        read.SetSwizzle(swizzle);
        CRefPtr<CIRVec4AluInstruction> move;
        const CIRBuilder moves = saturates ? ir.Saturate() : ir;
        TARN_TRY(moves.Vec4Alu(VEC4_MOV, IRRegister(4).Typed(type).Channels(g_cX), {read}, &move));
        return KeepOldValue(program, *move, 6);
    };
}

/// r4 = r1 + r2 and, after it, r5 = r1 + r2 through the swizzle.
CBlockBuild Twins(uint8_t swizzle)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0).Vec4();
        TARN_TRY(ir.Vec4Alu(VEC4_ADD_F32, Float(4), {IRRegister(1), IRRegister(2)}));
        return ir.Vec4Alu(VEC4_ADD_F32, Float(5), {IRRegister(1), IRRegister(2).Channels(swizzle)});
    };
}

const char* const g_cMerged = "B0: ADD_I32 (8) = r5 ; VEC4_MOV (8) r3 = r1 ; VEC4_MUL_F32 (8) r5 = r1 r2 r3 ; END_THREAD (8) =";

const SPeepholeCase g_cMergeCases[] = {
    {"PartialWritesMerge", "store r5 ; end", PartialPair({}), {PACK_VEC4_CHANNELS}, M::EARLY, 0, g_cMerged},
    {"OverlappingWritesStay",
     "store r5 ; end",
     PartialPair(Shape([](SPair& pair) { pair.secondMask = g_cX | g_cY; })),
     {PACK_VEC4_CHANNELS},
     M::EARLY,
     0,
     ""},
    {"OtherOperandStays",
     "store r5 ; end",
     PartialPair(Shape([](SPair& pair) { pair.secondOther = 3; })),
     {PACK_VEC4_CHANNELS},
     M::EARLY,
     0,
     ""},
    {"SaturatingWriteOnTopStays",
     "store r5 ; end",
     PartialPair(Shape([](SPair& pair) { pair.saturatesSecond = true; })),
     {PACK_VEC4_CHANNELS},
     M::EARLY,
     0,
     ""},
    {"NotInTheLateRun", "store r5 ; end", PartialPair({}), {PACK_VEC4_CHANNELS}, M::LATE, 0, ""},
    // A second reader of the first result reads the merged one, in the channel that both hold.
    {"ReaderOfTheSharedChannelFollows",
     "store r5 r7 ; end",
     PartialPair(Shape([](SPair& pair) {
         pair.keepsBelow = false;
         pair.reader = g_cReadX;
     })),
     {PACK_VEC4_CHANNELS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r5 r7 ; VEC4_MUL_F32 (8) r5 = r1 r2 none ; VEC4_MOV (8) r7 = r5 ; END_THREAD (8) ="},
    // In the channel written on top the merged result holds another value.
    {"ReaderOfTheChannelOnTopStays",
     "store r5 r7 ; end",
     PartialPair(Shape([](SPair& pair) {
         pair.keepsBelow = false;
         pair.reader = g_cReadY;
     })),
     {PACK_VEC4_CHANNELS},
     M::EARLY,
     0,
     ""},

    // Channels written with the value they keep: the move's readers read the kept register.
    {"MoveOfTheSameQuadGoes",
     "store r4 ; end",
     KeptCopy(true, false),
     {PACK_VEC4_CHANNELS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r6 ; BROADCAST_QUAD (8) r6 = r1 ; END_THREAD (8) ="},
    {"MoveOfTheCopiedQuadGoes",
     "store r4 ; end",
     KeptCopy(false, true),
     {PACK_VEC4_CHANNELS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r6 ; BROADCAST_QUAD (8) r6 = r1 ; END_THREAD (8) ="},
    // The copy repeats the first vertex's quad; a move of every vertex's own value writes another.
    {"MoveOfEachVertexStays", "store r4 ; end", KeptCopy(false, false), {PACK_VEC4_CHANNELS}, M::EARLY, 0, ""},
    {"IntegerMoveStays", "store r4 ; end", KeptCopy(true, false, IR_TYPE::U32), {PACK_VEC4_CHANNELS}, M::EARLY, 0, ""},
    {"SwizzledMoveStays", "store r4 ; end", KeptCopy(true, false, IR_TYPE::F32, 0x55), {PACK_VEC4_CHANNELS}, M::EARLY, 0, ""},
    {"SaturatingMoveStays",
     "store r4 ; end",
     KeptCopy(true, false, IR_TYPE::F32, 0xE4, true),
     {PACK_VEC4_CHANNELS},
     M::EARLY,
     0,
     ""},

    // A later twin of a full-width instruction gives its readers to it.
    {"TwinGivesItsReaders",
     "store r4 r5 ; end",
     Twins(0xE4),
     {PACK_VEC4_CHANNELS},
     M::EARLY,
     0,
     "B0: ADD_I32 (8) = r4 r4 ; VEC4_ADD_F32 (8) r4 = r1 r2 ; END_THREAD (8) ="},
    {"SwizzledTwinStays", "store r4 r5 ; end", Twins(0x1B), {PACK_VEC4_CHANNELS}, M::EARLY, 0, ""},
};
[[maybe_unused]] const bool g_cRegistered = RegisterOptionCases(g_cMergeCases);

class PeepholeVec4Merging : public testing::TestWithParam<SPeepholeCase>
{
};

TEST_P(PeepholeVec4Merging, RewriteOrDecline)
{
    ExpectRewriteOrDecline(GetParam());
}

TEST_P(PeepholeVec4Merging, EachOptionTurnsItsRewriteOff)
{
    ExpectNothingWithoutItsOptions(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, PeepholeVec4Merging, testing::ValuesIn(g_cMergeCases),
                         [](const auto& test) { return test.param.name; });

TEST(PeepholeVec4Merging, RefusalsAreReported)
{
    ExpectRefusalsReported(g_cMergeCases);
}

/// The merged write covers both channels, reads each through the swizzle of the instruction that wrote it, and keeps the
/// first one's old value in the channels neither wrote.
TEST(PeepholeVec4Merging, MergedWriteTakesBothChannelSets)
{
    SValueProgram program;
    ASSERT_TRUE(BuildAndRun(g_cMergeCases[0], program, nullptr).Succeeded());
    const CIRInstruction* merged = program.Find(0, VEC4_MUL_F32);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->Destination(0).WriteMask(), g_cX | g_cY);
    EXPECT_EQ(merged->Source(0).Swizzle(), 0xE4);
    EXPECT_EQ(merged->Source(1).Swizzle(), 0xE4);
    ASSERT_EQ(merged->GetTiedSourceCount(), 1u);
    EXPECT_TRUE(merged->TiedSource(0).IsRegister(3));
    EXPECT_EQ(merged->TiedSource(0).WriteMask(), 0xC);
}

} // namespace
} // namespace TARN
