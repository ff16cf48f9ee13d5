// The packing of 16-bit immediate moves on small programs, each seen to pack and to decline. The rewrite is called on the
// first move as the pass calls it; its gates are those of the other rewrites' tests.
#include "ir/kinds/alu/alu_instruction.h"
#include "tests/optimizer/peephole/peephole_fixture.h"
#include "tests/support/allocation_failure.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

struct SHalfMove
{
    uint32_t number;
    uint32_t value;
    IR_TYPE type = IR_TYPE::U32;
    bool isNoMask = true;
};

/// The moves, in order, and the sum of their results, each read as its first element.
CBlockBuild HalfMoves(std::vector<SHalfMove> moves)
{
    return [=](SValueProgram& program) {
        for (const SHalfMove& move : moves)
        {
            SIROperand half = SIROperand::MakeDestination(move.number);
            half.SetSelector(OPERAND_SELECTOR::BITS16);
            half.SetDataType(move.type);
            SIROperand value = IRImmediate(move.value);
            value.SetSelector(OPERAND_SELECTOR::BITS16);
            TARN_TRY(program.Ir(0).NoMask(move.isNoMask).Mov(half, value));
        }
        // r21 = m0 + m1, r22 = r21 + m2, and so on.
        for (uint32_t index = 1; index < moves.size(); ++index)
        {
            const CIRSource first = index == 1 ? CIRSource(IRElement(moves[0].number, 0)) : CIRSource(IRRegister(19 + index));
            TARN_TRY(program.Ir(0).Alu(ADD_U32, IRRegister(20 + index), first, IRElement(moves[index].number, 0)));
        }
        return ErrorCode::Ok();
    };
}

struct SHalfMoveCase
{
    const char* name;
    std::vector<SHalfMove> moves;
    const char* expected; ///< empty when nothing changes
    RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C;
};

const SHalfMoveCase g_cHalfMoveCases[] = {
    // Two constants take the two halves of one register: the partner low, the first move high.
    {"TwoConstantsShareARegister",
     {{4, 0x1234}, {5, 0x5678}},
     "B0: ADD_I32 (8) = r21 ; MOV_IMM_BITS (8) nomask r64 = #0x12345678 ; ADD_U32 (8) r21 = r64.1 r64.0 ; END_THREAD (8) ="},
    // Further moves of either constant read the same halves.
    {"RepeatedConstantsReadTheirHalves",
     {{4, 0x1234}, {5, 0x5678}, {6, 0x1234}},
     "B0: ADD_I32 (8) = r22 ; MOV_IMM_BITS (8) nomask r64 = #0x12345678 ; ADD_U32 (8) r21 = r64.1 r64.0 ; "
     "ADD_U32 (8) r22 = r21 r64.1 ; END_THREAD (8) ="},
    {"OneConstantStays", {{4, 0x1234}, {5, 0x1234}}, ""},
    {"MaskedMoveStays", {{4, 0x1234}, {5, 0x5678, IR_TYPE::U32, false}}, ""},
    // A float becomes the half that the encoder would have made of it, on the cores that take float halves.
    {"FloatHalvesOnLoomD",
     {{4, 0x3F800000, IR_TYPE::F32}, {5, 0x40000000, IR_TYPE::F32}},
     "B0: ADD_I32 (8) = r21 ; MOV_IMM_BITS (8) nomask r64 = #0x3c004000 ; ADD_U32 (8) r21 = r64.1 r64.0 ; END_THREAD (8) =",
     RENDER_CORE_FAMILY::LOOM_D},
    {"FloatHalvesStayOnLoomC", {{4, 0x3F800000, IR_TYPE::F32}, {5, 0x40000000, IR_TYPE::F32}}, ""},
    // An integer partner can't share the float's register: it would be converted otherwise.
    {"PartnerOfAnotherTypeStays", {{4, 0x1234}, {5, 0x5678, IR_TYPE::I32}}, ""},
};

ErrorCode PackFirstMove(const SHalfMoveCase& test, SValueProgram& program, std::string* before)
{
    const std::string text = "store r" + std::to_string(20 + test.moves.size() - 1) + " ; end";
    TARN_TRY(program.Build(text.c_str(), HalfMoves(test.moves)));
    if (before)
        *before = program.Print();
    CBasicBlock& block = program.Block(0);
    const CIRInstruction* first = program.Find(0, MOV);
    TARN_REQUIRE(first);
    return RunPass<CPeepholePass>(
        *program.optimizer,
        [&](CPeepholePass& pass) {
            TARN_TRY(pass.PackHalfImmediateMoves(block, CPass::FindInstructionPosition(block, *first)));
            for (CIRPosition position = block.begin(); position != block.end();)
                position = position->IsRemoved() ? block.SkipRemovedInstructions(position) : position.Next();
            return ErrorCode::Ok();
        },
        0u, false);
}

class PeepholeHalfImmediates : public testing::TestWithParam<SHalfMoveCase>
{
};

TEST_P(PeepholeHalfImmediates, PackOrDecline)
{
    const SHalfMoveCase& test = GetParam();
    SValueProgram program(8, test.family);
    std::string before;
    ASSERT_TRUE(PackFirstMove(test, program, &before).Succeeded());
    EXPECT_EQ(program.Print(), *test.expected ? std::string(test.expected) : before);
}

INSTANTIATE_TEST_SUITE_P(Programs, PeepholeHalfImmediates, testing::ValuesIn(g_cHalfMoveCases),
                         [](const auto& test) { return test.param.name; });

/// The seeds read the high word of the packed register, the partners the low one, each as one element for every lane.
TEST(PeepholeHalfImmediates, ReadersReadTheirWord)
{
    SValueProgram program;
    ASSERT_TRUE(PackFirstMove(g_cHalfMoveCases[0], program, nullptr).Succeeded());
    const CIRInstruction* sum = program.Find(0, ADD_U32);
    ASSERT_NE(sum, nullptr);
    for (const uint32_t source : {0u, 1u})
    {
        EXPECT_TRUE(sum->Source(source).IsScalar());
        EXPECT_TRUE(sum->Source(source).IsWordView());
        EXPECT_EQ(sum->Source(source).Element(), 1 - source);
    }
}

TEST(PeepholeHalfImmediatesUnderRefusals, ReportOutOfMemoryAndLeakNothing)
{
    for (const SHalfMoveCase& test : g_cHalfMoveCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            SValueProgram program(8, test.family);
            return PackFirstMove(test, program, nullptr);
        });
    }
}

} // namespace
} // namespace TARN
