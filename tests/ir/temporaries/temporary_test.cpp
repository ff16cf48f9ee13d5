#include "ir/temporaries/operand_ref.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/ir/test_instruction.h"

#include <deque>

namespace TARN
{
namespace
{

/// A 32-lane program: two instances of two rows.
class Temporaries : public testing::Test, protected CIRBench
{
protected:
    CRefPtr<CTestInstruction> MakeMove() { return MakeTestInstruction(pool, IR_OPCODE::MOV, {1, 1, 1, 1}); }

    CRegisterNumbering registers{2, 2};
    CEmitHost translator{Platform(), 16};
    CIRInstructionList list{pool};
    CEmitScope scope{registers, translator, list, nullptr};
};

TEST_F(Temporaries, LoopsVisitInstancesHalvesAndChannels)
{
    std::string passes;
    for (scope.BeginFullInstanceLoop(false); scope.ContinueInstanceLoop(); scope.NextInstance())
    {
        passes += "w" + std::to_string(scope.GetExecutionWidth());
        for (scope.BeginFullInstanceLoop(true); scope.ContinueInstanceLoop(); scope.NextInstance())
        {
            for (scope.BeginFullInstanceLoop(false); scope.ContinueInstanceLoop(); scope.NextInstance())
                passes += " " + std::to_string(scope.GetInstanceHalfIndex()) + "/" + std::to_string(scope.GetExecutionWidth());
        }
        passes += ";";
    }
    EXPECT_EQ(passes, "w16 0/8 1/8;w16 2/8 3/8;");

    passes.clear();
    for (scope.BeginChannelLoop(0b1100); scope.ContinueChannelLoop(); scope.NextChannel())
    {
        passes += std::to_string(scope.GetChannel()) + std::to_string(scope.GetPairComponent(0));
        for (scope.BeginChannelLoop(0b1000); scope.ContinueChannelLoop(); scope.NextChannel())
            passes += "!";
    }
    for (scope.BeginChannelPairLoop(0b1101); scope.ContinueChannelLoop(); scope.NextChannel())
        passes += " " + std::to_string(scope.GetPairComponent(1));
    EXPECT_EQ(passes, "2032! 3");
}

TEST_F(Temporaries, ComponentsShareRegistersAsTheSwizzleSays)
{
    CTemporary value(scope);
    value.AllocateBySwizzle(SShaderSwizzle::Named("xyxy").value);
    EXPECT_EQ(value.GetRegister(0, 0, 2), value.GetRegister(0, 0, 0));
    EXPECT_EQ(value.GetRegister(1, 0, 3), value.GetRegister(1, 0, 1));
    EXPECT_EQ(registers.GetTranslatedRegisterEnd(), 4u);

    CTemporary single = CTemporary::ConstructSingleScalar(scope);
    EXPECT_EQ(single.GetRegister(1, 1, 3), single.GetRegister(0, 0, 0));

    EXPECT_TRUE(scope.IsOk());
    value.AllocateRegisters();
    EXPECT_FALSE(scope.IsOk()) << "it was bound already";
}

TEST_F(Temporaries, AValueIsSplitAndJoinedOnceAsTheEmissionChanges)
{
    CTemporary value = CTemporary::ConstructWithInstances(scope, 1, 1);
    CTemporary kept = CTemporary::ConstructScalarRows(scope, 2);
    value.PrepareComponentRead(0);
    kept.PrepareComponentRead(0);
    const uint32_t whole = value.GetCurrentRegister();
    for (scope.BeginInstanceLoop(value, true); scope.ContinueInstanceLoop(); scope.NextInstance())
    {
        value.PrepareComponentRead(0);
        kept.PrepareComponentRead(0);
        ASSERT_EQ(list.Size(), 1u);
        EXPECT_EQ(value.GetCurrentRegister(), list.Last()->Destination(scope.GetHalf()).Register());
    }
    value.PrepareComponentRead(0);
    value.JoinAllHalves();

    ASSERT_EQ(list.Size(), 2u);
    const CIRInstruction &split = *list.First(), &join = *list.Last();
    EXPECT_TRUE(split.Opcode() == IR_OPCODE::SPLIT_HALVES && split.Source(0).IsRegister(whole));
    EXPECT_TRUE(join.Opcode() == IR_OPCODE::COMBINE_HALVES && join.Destination(0).IsRegister(whole));
    EXPECT_EQ(join.Source(1).Register(), split.Destination(1).Register());
}

TEST_F(Temporaries, TheSixtyFifthFailsTheScope)
{
    std::deque<CTemporary> values;
    while (values.size() < 64)
        values.emplace_back(scope);
    EXPECT_TRUE(scope.IsOk());
    values.emplace_back(scope);
    EXPECT_FALSE(scope.IsOk());
}

TEST_F(Temporaries, ImmediatesTakeTheirSwizzleAndModifiers)
{
    CTemporary values(scope);
    values.SetImmediate(1, 0x3F800000);
    SOperandRecord record(&values, SShaderSwizzle::Named("wzyx").value);
    record.isNegated = true;

    const auto move = MakeMove();
    for (const auto& [type, expected] :
         {std::pair(IR_TYPE::F32, 0xBF800000u), {IR_TYPE::I32, 0xC0800000u}, {IR_TYPE::RAW32, 0x3F800000u}})
    {
        move->sourceType = type;
        move->SetSource(0, record, false, 2);
        EXPECT_EQ(move->Source(0), SIROperand::MakeImmediate(expected));
    }
}

TEST_F(Temporaries, AWrittenRegisterIsTheOneReadLater)
{
    CTemporary predicate = CTemporary::ConstructUniformScalar(scope);
    const auto compare = MakeMove();
    const uint32_t flag = compare->SetHiddenDestination(predicate);
    predicate.SetInverted(true);

    CTemporary value(scope);
    value.SetPredicate(&predicate);
    value.SetSelector(OPERAND_SELECTOR::BITS16);
    COperandRef destination(value);
    destination.saturates = true;
    const auto write = MakeMove(), read = MakeMove();
    scope.BeginChannelLoop(0b0100);
    write->SetDestination(0, destination);
    read->SetSource(0, InitOperandRecord(&value, 5));

    EXPECT_EQ(read->Source(0).Register(), write->Destination(0).Register());
    EXPECT_TRUE(read->Source(0).IsScalar() && read->Source(0).Element() == 5 && read->Source(0).HasSelector());
    EXPECT_TRUE(write->Destination(0).IsSaturated() && write->IsPredicateInverted());
    EXPECT_EQ(write->FlagSource().Register(), flag);
}

TEST_F(Temporaries, A64BitValueLivesInTheAlternateRegisters)
{
    CTemporary value(scope);
    value.AllocateRegisters();
    const uint32_t ordinary = value.GetRegister(0, 0, 2);
    const auto write = MakeMove(), read = MakeMove();
    scope.BeginChannelPairLoop(0b1100);
    write->SetDestinationFromTemp(value);
    read->SetSourceFromTemp(0, value);
    EXPECT_NE(write->Destination(0).Register(), ordinary);
    EXPECT_TRUE(read->Source(0).IsRegister(write->Destination(0).Register()));
}

} // namespace
} // namespace TARN
