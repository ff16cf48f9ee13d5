/*
 * Checks how temporaries turn into registers, immediates and emitted instructions while the loops
 * of an emission scope choose the instance, half and channel. The loops set the position in the
 * scope, and the temporaries and the instructions' operand setters take the register from it, so
 * most cases do their work inside a loop. Failures show as the scope no longer being OK, and
 * emitted splits and joins are counted in the shared list.
 */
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
    // Declared last because members are built in order of declaration and the scope is constructed
    // from the three above.
    CEmitScope scope{registers, translator, list, nullptr};
};

// A loop nested in another stays within the part that the outer one chose: the innermost loop runs
// once for each half, and reports 8 lanes although it asks for no halves itself.
TEST_F(Temporaries, LoopsVisitInstancesHalvesAndChannels)
{
    std::string passes;
    for (const SLanes outer : scope.AllInstances())
    {
        passes += "w" + std::to_string(outer.width);
        for ([[maybe_unused]] const SLanes half : scope.AllInstances(EMISSION_WIDTH::HALVES))
        {
            for (const SLanes lanes : scope.AllInstances())
                passes += " " + std::to_string(lanes.ChannelGroup()) + "/" + std::to_string(lanes.width);
        }
        passes += ";";
    }
    EXPECT_EQ(passes, "w16 0/8 1/8;w16 2/8 3/8;");

    passes.clear();
    for (const SLanes lanes : scope.Channels(0b1100))
    {
        // The text "2032!" reads as channel 2 with component 0, then channel 3 with component 2.
        // The nested mask holds only channel 3, so its mark appears in the second pass alone.
        passes += std::to_string(lanes.channel) + std::to_string(scope.GetPairComponent(0));
        for ([[maybe_unused]] const SLanes nested : scope.Channels(0b1000))
            passes += "!";
    }
    // Mask 1101 holds both channels of the upper pair but only one of the lower, and the loop
    // makes a single pass, where the second half of the pair is component 3.
    for ([[maybe_unused]] const SLanes lanes : scope.ChannelPairs(0b1101))
        passes += " " + std::to_string(scope.GetPairComponent(1));
    EXPECT_EQ(passes, "2032! 3");
}

// A break skips the loop's remaining steps, so the scope must recover its width and nesting
// without the loop having run to its end.
TEST_F(Temporaries, ALoopLeftEarlyLeavesTheScopeAsItWas)
{
    CTemporary value(scope);
    for (const SLanes lanes : scope.Lanes(value, 0b1111, EMISSION_WIDTH::HALVES))
    {
        EXPECT_EQ(lanes.width, 8u);
        if (lanes.channel == 1)
            break;
    }
    // Channel groups count in eights, so the second instance of 16 lanes starts at group 2.
    std::string passes;
    for (const SLanes lanes : scope.Lanes(value, 0b0011))
        passes +=
            " " + std::to_string(lanes.ChannelGroup()) + "/" + std::to_string(lanes.width) + "." + std::to_string(lanes.channel);
    EXPECT_EQ(passes, " 0/16.0 0/16.1 2/16.0 2/16.1") << "the next loop is no nested one, and emits full width";
}

// With xyxy the third and fourth components reuse the registers of the first and second, so two
// distinct components in two instances end the numbering at 4.
TEST_F(Temporaries, ComponentsShareRegistersAsTheSwizzleSays)
{
    CTemporary value(scope);
    value.AllocateBySwizzle(SShaderSwizzle::Named("xyxy").value);
    EXPECT_EQ(value.GetRegister(0, 0, 2), value.GetRegister(0, 0, 0));
    EXPECT_EQ(value.GetRegister(1, 0, 3), value.GetRegister(1, 0, 1));
    EXPECT_EQ(registers.GetTranslatedRegisterEnd(), 4u);

    // With a single component, instance and row, larger indices still lead to the one register.
    CTemporary single(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    EXPECT_EQ(single.GetRegister(1, 1, 3), single.GetRegister(0, 0, 0));

    // Checked first, so that the failure below can come only from the second allocation.
    EXPECT_TRUE(scope.IsOk());
    value.AllocateRegisters();
    EXPECT_FALSE(scope.IsOk()) << "it was bound already";
}

// The first half emits the split and the second reuses it, hence one instruction in both passes;
// `kept` adds none.
TEST_F(Temporaries, AValueIsSplitAndJoinedOnceAsTheEmissionChanges)
{
    CTemporary value(scope, {.components = 1, .instances = 1});
    CTemporary kept(scope, {.components = 1, .instances = 1, .rows = 2, .isPrivate = true});
    value.PrepareComponentRead(0);
    kept.PrepareComponentRead(0);
    // Taken before the loop, since inside it the current register is that of a half.
    const uint32_t whole = value.GetCurrentRegister();
    for (const SLanes lanes : scope.Instances(value, EMISSION_WIDTH::HALVES))
    {
        value.PrepareComponentRead(0);
        kept.PrepareComponentRead(0);
        ASSERT_EQ(list.Size(), 1u);
        EXPECT_EQ(value.GetCurrentRegister(), list.Last()->Destination(lanes.half).Register());
    }
    // Back at full width, these two calls together add just one join, which writes the original
    // register again.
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
    // A deque constructs its elements in place and never moves them as it grows.
    std::deque<CTemporary> values;
    while (values.size() < 64)
        values.emplace_back(scope);
    EXPECT_TRUE(scope.IsOk());
    values.emplace_back(scope);
    EXPECT_FALSE(scope.IsOk());
}

// Channel 2 of wzyx is y, component 1, which holds 1.0. Negation follows the source type: F32
// flips the sign bit, I32 takes the two's complement (0 - 0x3F800000 = 0xC0800000), and RAW32
// leaves the bits alone.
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

// The predicate and its inversion are set on the temporaries, and `write` picks them up through
// its destination.
TEST_F(Temporaries, AWrittenRegisterIsTheOneReadLater)
{
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    const auto compare = MakeMove();
    const uint32_t flag = compare->SetHiddenDestination(predicate);
    predicate.SetInverted(true);

    CTemporary value(scope);
    value.SetPredicate(&predicate);
    value.SetSelector(OPERAND_SELECTOR::BITS16);
    COperandRef destination(value);
    destination.saturates = true;
    const auto write = MakeMove(), read = MakeMove();
    for ([[maybe_unused]] const SLanes lanes : scope.Channels(0b0100))
    {
        // Both operands are set in the same pass, so they resolve to the same component.
        write->SetDestination(0, destination);
        read->SetSource(0, InitOperandRecord(&value, 5));
    }

    EXPECT_EQ(read->Source(0).Register(), write->Destination(0).Register());
    EXPECT_TRUE(read->Source(0).IsScalar() && read->Source(0).Element() == 5 && read->Source(0).HasSelector());
    EXPECT_TRUE(write->Destination(0).IsSaturated() && write->IsPredicateInverted());
    EXPECT_EQ(write->FlagSource().Register(), flag);
}

// No call here names a 64-bit type: it is the loop over channel pairs that leads to registers
// other than the ordinary ones.
TEST_F(Temporaries, A64BitValueLivesInTheAlternateRegisters)
{
    CTemporary value(scope);
    value.AllocateRegisters();
    const uint32_t ordinary = value.GetRegister(0, 0, 2);
    const auto write = MakeMove(), read = MakeMove();
    for ([[maybe_unused]] const SLanes lanes : scope.ChannelPairs(0b1100))
    {
        write->SetDestinationFromTemp(value);
        read->SetSourceFromTemp(0, value);
    }
    EXPECT_NE(write->Destination(0).Register(), ordinary);
    EXPECT_TRUE(read->Source(0).IsRegister(write->Destination(0).Register()));
}

} // namespace
} // namespace TARN
