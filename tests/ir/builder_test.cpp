/*
 * Builds instructions through the builder into a bench block or a free-standing list, then
 * compares their printed text, their fields and the returned status with what is expected. Control
 * calls such as the width or the predicate give back another builder, and the call that names an
 * instruction inserts it at that builder's position. The later tests add the emission scope, whose
 * lanes are handed to the builder for each channel and pass, and temporaries that stand in for
 * registers. The last test refuses allocations one after another to check the status that comes
 * back.
 */
#include "ir/builder.h"

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/alu64/alu64_instruction.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "ir/temporaries/temporary.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/ir/ir_printer.h"

#include <functional>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

// The bench is a base class, so its block exists before the member builder that refers to it is
// constructed. Each test gets a fresh fixture, and with it an empty block of its own.
class Builder : public testing::Test, protected CIRBench
{
protected:
    // Prints the whole block in order, one line for each instruction, so a comparison with it also
    // catches an instruction too many or one in the wrong place.
    std::string Text() const { return PrintInstructions(block->Instructions()); }

    CIRBuilder ir{*block};
};

// Each case derives a builder with one control, or a short chain of them, and uses it twice before
// going back to the plain builder. The immediate prints as 0x3f800000, the bits of 1.0f.
TEST_F(Builder, EachControlChangesTheNextInstructionOnly)
{
    struct SCase
    {
        const char* control;
        std::function<CIRBuilder(const CIRBuilder&)> apply;
        std::string line;
    };
    // Sixteen lanes of 32 bits need two registers, hence r10:x2, until Rows(1) overrides that
    // count. The lanes case shows how a group is derived: instance 1 with two halves each, plus
    // half 1, gives 1 * 2 + 1 = g3.
    const SCase cases[] = {
        {"none", [](const CIRBuilder& plain) { return plain; }, "ADD_F32 (8) r10 = r2 #0x3f800000"},
        {"width", [](const CIRBuilder& plain) { return plain.Width(16); }, "ADD_F32 (16) r10:x2 = r2:x2 #0x3f800000"},
        {"rows", [](const CIRBuilder& plain) { return plain.Width(16).Rows(1); }, "ADD_F32 (16) r10 = r2 #0x3f800000"},
        {"group", [](const CIRBuilder& plain) { return plain.ChannelGroup(3); }, "ADD_F32 (8) g3 r10 = r2 #0x3f800000"},
        {"no mask", [](const CIRBuilder& plain) { return plain.NoMask(); }, "ADD_F32 (8) nomask r10 = r2 #0x3f800000"},
        {"saturate", [](const CIRBuilder& plain) { return plain.Saturate(); }, "ADD_F32 (8) r10:sat = r2 #0x3f800000"},
        {"predicate", [](const CIRBuilder& plain) { return plain.Predicate(IRFlag(3)); }, "ADD_F32 (8) r10 = r2 #0x3f800000 f3"},
        {"inverted", [](const CIRBuilder& plain) { return plain.Predicate(IRFlag(2), true); },
         "ADD_F32 (8) inverted r10 = r2 #0x3f800000 f2"},
        {"lanes", [](const CIRBuilder& plain) { return plain.At({.instance = 1, .half = 1, .width = 8, .rows = 1}); },
         "ADD_F32 (8) g3 r10 = r2 #0x3f800000"},
        {"unpredicated", [](const CIRBuilder& plain) { return plain.Predicate(IRFlag(3)).Unpredicated(); },
         "ADD_F32 (8) r10 = r2 #0x3f800000"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.control);
        // The text compared below is that of the whole block, so what the previous case inserted
        // has to go first.
        block->Instructions().Clear();
        const CIRBuilder controlled = test.apply(ir);
        ASSERT_TRUE(controlled.Alu(ADD_F32, IRRegister(10), IRRegister(2), IRImmediate(1.0f)).Succeeded());
        ASSERT_TRUE(controlled.Alu(ADD_F32, IRRegister(10), IRRegister(2), IRImmediate(1.0f)).Succeeded());
        EXPECT_EQ(Text(), test.line + "\n" + test.line + "\n") << "a control lasts for every call of the builder it made";
        // This third instruction comes after the text comparison, which expects exactly two lines.
        // It goes through the builder that the control was applied to, and must print like the
        // case without controls.
        ASSERT_TRUE(ir.Alu(ADD_F32, IRRegister(10), IRRegister(2), IRImmediate(1.0f)).Succeeded());
        EXPECT_EQ(PrintInstruction(*block->GetLastInstruction()), cases[0].line) << "but not for the builder it came from";
    }
}

// Passing one typed register as destination and source must carry over neither a changed modifier
// nor a lost type, so the operands are checked one by one besides the printed text.
TEST_F(Builder, ATypedRegisterReadAsASourceKeepsItsModifiers)
{
    // A register is often named once, typed, and used as destination and source alike.
    const SIRRegister value = IRRegister(4).Typed(IR_TYPE::F32);
    struct SCase
    {
        SIRRegister source;
        std::string line;
    };
    // The U32 case prints the same as the F32 one, because the text shows no types. That is why
    // the destination's type is asked for separately below.
    const SCase cases[] = {
        {value, "MUL_F32 (8) r4 = r4 r4"},
        {IRRegister(4).Typed(IR_TYPE::U32), "MUL_F32 (8) r4 = r4 r4"},
        {value.Negated(), "MUL_F32 (8) r4 = -r4 r4"},
    };
    for (const SCase& test : cases)
    {
        block->Instructions().Clear();
        ASSERT_TRUE(ir.Alu(MUL_F32, value, test.source, value).Succeeded());
        EXPECT_EQ(Text(), test.line + "\n");
        const CIRInstruction& made = *block->GetLastInstruction();
        EXPECT_EQ(made.Destination(0).DataType(), IR_TYPE::F32);
        for (const SIROperand& source : made.CountedSources())
            EXPECT_FALSE(source.IsAbsolute() || source.IsScalar() || source.IsReplicated());
        // Only the first source is ever negated by a case. The second is the plain value each
        // time, so a negation found here would have leaked from its neighbour.
        EXPECT_FALSE(made.Source(1).IsNegated());
    }
}

// Covers controls that end up in fields of particular instruction classes. The printed text leaves
// out the comparison, so it has to be read from the instruction returned through the last
// argument.
TEST_F(Builder, ControlsThatKindsKeepApart)
{
    CRefPtr<CIRAluInstruction> alu;
    ASSERT_TRUE(
        ir.Condition(IL_COMPARISON::LESS).Origin(7).Alu(ADD_F32, IRRegister(10), IRRegister(2), IRRegister(3), &alu).Succeeded());
    EXPECT_EQ(alu->GetCondition(), IL_COMPARISON::LESS);
    EXPECT_EQ(alu->Origin(), 7u);
    // The instruction handed back is the very object inserted, not a copy, so a caller may go on
    // changing it in place.
    EXPECT_EQ(alu.Get(), block->GetLastInstruction());

    CRefPtr<CIRCompareInstruction> compare;
    // A compare may write a register and a flag together: the output shows r20:x2 and f1 as its
    // two destinations, with the negation kept on the source.
    ASSERT_TRUE(ir.Width(16)
                    .Condition(IL_COMPARISON::GREATER_EQUAL)
                    .Compare(CMP_F32, IRRegister(20), IRFlag(1), IRRegister(2).Negated(), IRImmediate(0u), &compare)
                    .Succeeded());
    EXPECT_EQ(compare->GetCondition(), IL_COMPARISON::GREATER_EQUAL);
    EXPECT_EQ(PrintInstruction(*compare), "CMP_F32 (16) r20:x2 f1 = -r2:x2 #0");

    CRefPtr<CIRLoopInstruction> branch;
    // The predicate turns the break into BREAK_IF, and its two label numbers become immediate
    // sources in the order given.
    ASSERT_TRUE(ir.Width(16).Predicate(IRFlag(1), true).Break(4, 5, &branch).Succeeded());
    EXPECT_EQ(PrintInstruction(*branch), "BREAK_IF (16) inverted = #0x4 #0x5 f1");
    EXPECT_EQ(PrintInstruction(*block->GetLastInstruction()), "BREAK_IF (16) inverted = #0x4 #0x5 f1");
}

// Checks that a refused call reports failure and leaves the block as it was, for rules about
// predicates, opcodes, source counts, destinations and the hardware generation.
TEST_F(Builder, WhatAnInstructionCannotTakeIsRefused)
{
    // Made before the refusals and used again after them, to show that a builder still works once
    // other calls on the same block have failed.
    const CIRBuilder failed = ir.Width(16);
    struct SCase
    {
        const char* what;
        std::function<ErrorCode()> build;
        ErrorCode status;
    };
    // The builds are stored as functions so that nothing runs while the table is set up. Each one
    // runs inside the loop, after the block's size has been taken.
    const SCase cases[] = {
        {"a select without predicate", [&] { return ir.Sel(IRRegister(10), IRRegister(2), IRRegister(3)); }, ErrorCode::Failed()},
        {"math outside the math unit", [&] { return ir.Math(ADD_F32, IRRegister(10), IRRegister(2), IRRegister(3)); },
         ErrorCode::Failed()},
        {"a source too many", [&] { return ir.Alu(NOT, IRRegister(10), IRRegister(2), IRRegister(3)); }, ErrorCode::Failed()},
        {"a condition that the opcode can't test",
         [&] { return ir.Condition(IL_COMPARISON::LESS).Alu(AND, IRRegister(10), IRRegister(2), IRRegister(3)); },
         ErrorCode::Failed()},
        {"saturating what has no destination", [&] { return ir.Saturate().Nop(); }, ErrorCode::Failed()},
        {"an if without predicate", [&] { return ir.If(1, 2); }, ErrorCode::Failed()},
        {"a jump that the generation lacks",
         [] {
             // The platform comes with the bench, so the case for another generation needs a bench
             // of its own, which lives just as long as the call.
             CIRBench loomA(RENDER_CORE_FAMILY::LOOM_A);
             return CIRBuilder(*loomA.block).Goto(1, 2);
         },
         ErrorCode::Failed()},
        {"a predicated label", [&] { return ir.Predicate(IRFlag(1)).Label(1); }, ErrorCode::Failed()},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        const uint32_t size = block->Instructions().Size();
        // Comparing the status words tells a plain failure from other errors such as running out
        // of memory, which a check for success alone would not.
        EXPECT_EQ(test.build().word, test.status.word);
        EXPECT_EQ(block->Instructions().Size(), size) << "nothing of a refused call is inserted";
    }
    // Counterparts of two refused cases: a square root does belong to the math unit, and the
    // select is accepted once it has a predicate.
    EXPECT_TRUE(ir.Math(SQRT_F32, IRRegister(10), IRRegister(2)).Succeeded());
    EXPECT_TRUE(failed.Predicate(IRFlag(1)).Sel(IRRegister(10), IRRegister(2), IRRegister(3)).Succeeded());
}

TEST_F(Builder, InstructionsGoWhereThePositionSays)
{
    ASSERT_TRUE(ir.Label(1).Succeeded());
    ASSERT_TRUE(ir.Label(2).Succeeded());
    // Both positions are taken while the block holds just the two labels. They are used after
    // further insertions, so a position has to stay with its instruction when neighbours are
    // added.
    const CIRPosition first = block->begin(), second = first.Next();
    // Each of these two calls makes a new builder directly after the first label, so the later
    // copy lands in front of the earlier one: r11, then r10.
    ASSERT_TRUE(ir.After(first).Copy(IRRegister(10), IRRegister(2)).Succeeded());
    ASSERT_TRUE(ir.After(first).Copy(IRRegister(11), IRRegister(2)).Succeeded());
    // One builder kept for two calls inserts both before the same label, so they stay in call
    // order: r12, then r13.
    const CIRBuilder beforeSecond = ir.Before(second);
    ASSERT_TRUE(beforeSecond.Copy(IRRegister(12), IRRegister(2)).Succeeded());
    ASSERT_TRUE(beforeSecond.Copy(IRRegister(13), IRRegister(2)).Succeeded());
    ASSERT_TRUE(ir.AtEnd().Nop().Succeeded());
    // The beginning is asked for again here instead of using the saved first position, and the
    // loop becomes the first line of the text.
    ASSERT_TRUE(ir.Before(block->begin()).Loop().Succeeded());
    EXPECT_EQ(Text(), "LOOP (8) =\n"
                      "LABEL (0) = #0x1\n"
                      "COPY (8) r11 = r2\n"
                      "COPY (8) r10 = r2\n"
                      "COPY (8) r12 = r2\n"
                      "COPY (8) r13 = r2\n"
                      "LABEL (0) = #0x2\n"
                      "NOP (0) =\n");
    for (const CIRInstruction& instruction : *block)
        EXPECT_EQ(instruction.Block(), block.Get()) << "each is entered in the block";

    // A builder can also work on a list that belongs to no block. It is then given the platform
    // explicitly.
    CIRInstructionList list(pool);
    list.SetId(5);
    const CIRBuilder translator(list, Platform());
    ASSERT_TRUE(translator.Mov(IRRegister(10), IRImmediate(2u)).Succeeded());
    // Origin(9) overrides the list's id for this instruction alone. The one inserted before it had
    // no origin set and takes 5 from the list.
    ASSERT_TRUE(translator.Before(list.begin()).Origin(9).Mov(IRRegister(11), IRImmediate(3u)).Succeeded());
    EXPECT_EQ(PrintInstructions(list), "MOV (8) r11 = #0x3\nMOV (8) r10 = #0x2\n");
    EXPECT_EQ(list.First()->Origin(), 9u);
    EXPECT_EQ(list.Last()->Origin(), 5u) << "a list gives its id";
}

TEST_F(Builder, FlowAndMarkers)
{
    // Predicate gives back a new builder and leaves this one unpredicated, which is why ELSE and
    // JOIN print without a flag although their neighbours have one.
    const CIRBuilder wide = ir.Width(16);
    ASSERT_TRUE(wide.Predicate(IRFlag(1)).If(3, 4).Succeeded());
    ASSERT_TRUE(wide.Else(4).Succeeded());
    ASSERT_TRUE(wide.EndIf(5).Succeeded());
    ASSERT_TRUE(wide.Loop().Succeeded());
    ASSERT_TRUE(wide.Continue(6, 7).Succeeded());
    // With a predicate the end of a loop becomes END_LOOP_IF, just as a goto becomes GOTO_IF
    // below, while IF keeps its name since it takes a predicate anyway.
    ASSERT_TRUE(wide.Predicate(IRFlag(0)).EndLoop(6).Succeeded());
    ASSERT_TRUE(wide.Halt(8, 9).Succeeded());
    ASSERT_TRUE(wide.Predicate(IRFlag(1)).Goto(8, 9).Succeeded());
    ASSERT_TRUE(wide.Join(8).Succeeded());
    // Undefined values print a width of 0. The row count set here still decides how many registers
    // are covered, so r30 is printed as r30:x3.
    ASSERT_TRUE(ir.Rows(3).Undefined(UNDEF, IRRegister(30)).Succeeded());
    ASSERT_TRUE(ir.Undefined(UNDEF_FLAG, IRFlag(2)).Succeeded());
    EXPECT_EQ(Text(), "IF (16) = #0x3 #0x4 f1\n"
                      "ELSE (16) = #0x4\n"
                      "END_IF (16) = #0x5\n"
                      "LOOP (16) =\n"
                      "CONTINUE (16) = #0x6 #0x7\n"
                      "END_LOOP_IF (16) = #0x6 f0\n"
                      "HALT (16) = #0x8 #0x9\n"
                      "GOTO_IF (16) = #0x8 #0x9 f1\n"
                      "JOIN (16) = #0x8\n"
                      "UNDEF (0) r30:x3 =\n"
                      "UNDEF_FLAG (0) f2 =\n");
}

// Builds one instruction from each of four further families and checks that controls set
// beforehand arrive there as well, and that operand lists keep their order.
TEST_F(Builder, EachKindFamilyTakesTheControls)
{
    const CIRBuilder wide = ir.Width(16).ChannelGroup(2);
    CRefPtr<CIRSamplerInstruction> sample;
    ASSERT_TRUE(wide.Sample({.opcode = SAMPLE, .coordinateCount = 2}, {IRRegister(20)}, {IRRegister(2), IRRegister(4)}, &sample)
                    .Succeeded());
    CRefPtr<CIRAlu64InstructionLoomA> add64;
    ASSERT_TRUE(wide.Alu64(ADD_F64, {IRRegister(30)}, {IRRegister(2), IRRegister(6)}, &add64).Succeeded());
    CRefPtr<CIRVec4AluInstruction> vec4;
    ASSERT_TRUE(ir.Predicate(IRFlag(1)).Vec4Alu(VEC4_ADD_F32, IRRegister(40), {IRRegister(2), IRRegister(3)}, &vec4).Succeeded());
    CRefPtr<CIRBarrierInstructionLoomA> barrier;
    ASSERT_TRUE(ir.Barrier(SYNC, {}, &barrier).Succeeded());

    // The casts give both pointers one common type, without which the braced list could not be
    // deduced for the loop.
    for (const CIRInstruction* instruction :
         {static_cast<CIRInstruction*>(sample.Get()), static_cast<CIRInstruction*>(add64.Get())})
    {
        EXPECT_EQ(instruction->Width(), 16u);
        EXPECT_EQ(instruction->ChannelGroup(), 2u);
    }
    EXPECT_TRUE(sample->IsSamplerMessage() && sample->Destination(0).IsRegister(20) && sample->Source(1).IsRegister(4));
    EXPECT_TRUE(add64->IsSixtyFourBit() && add64->Source(1).IsRegister(6));
    EXPECT_TRUE(vec4->IsPredicated() && vec4->FlagSource().IsRegister(1));
    EXPECT_EQ(block->Instructions().Size(), 4u);

    // The same barrier that succeeds in the block is refused here, where the builder has just a
    // list and a platform to work with.
    CIRInstructionList list(pool);
    EXPECT_EQ(CIRBuilder(list, Platform()).Barrier(SYNC, {}).word, ErrorCode::Failed().word) << "it needs the workarounds";
}

/// What the lanes of one instruction for each channel and pass are, at each program width.
TEST_F(Builder, LanesAndHalvesFollowTheProgramWidth)
{
    struct SCase
    {
        uint32_t simdWidth;
        EMISSION_WIDTH emission;
        std::string lines;
    };
    // A 32-lane program runs two instances of sixteen lanes; halves are eight lanes of one row.
    const SCase cases[] = {
        {8, EMISSION_WIDTH::FULL, "ADD_I32 (8) r10 = r0 #0\nADD_I32 (8) r12 = r0 #0x2\n"},
        {8, EMISSION_WIDTH::HALVES, "ADD_I32 (8) r10 = r0 #0\nADD_I32 (8) r12 = r0 #0x2\n"},
        {16, EMISSION_WIDTH::FULL, "ADD_I32 (16) r10:x2 = r0:x2 #0\nADD_I32 (16) r12:x2 = r0:x2 #0x2\n"},
        {16, EMISSION_WIDTH::HALVES,
         "ADD_I32 (8) r10 = r0 #0\nADD_I32 (8) r12 = r0 #0x2\nADD_I32 (8) g1 r10 = r1 #0\nADD_I32 (8) g1 r12 = r1 #0x2\n"},
        {32, EMISSION_WIDTH::FULL,
         "ADD_I32 (16) r10:x2 = r0:x2 #0\nADD_I32 (16) r12:x2 = r0:x2 #0x2\n"
         "ADD_I32 (16) g2 r10:x2 = r2:x2 #0\nADD_I32 (16) g2 r12:x2 = r2:x2 #0x2\n"},
        {32, EMISSION_WIDTH::HALVES,
         "ADD_I32 (8) r10 = r0 #0\nADD_I32 (8) r12 = r0 #0x2\nADD_I32 (8) g1 r10 = r1 #0\nADD_I32 (8) g1 r12 = r1 #0x2\n"
         "ADD_I32 (8) g2 r10 = r2 #0\nADD_I32 (8) g2 r12 = r2 #0x2\nADD_I32 (8) g3 r10 = r3 #0\nADD_I32 (8) g3 r12 = r3 #0x2\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << "SIMD" << test.simdWidth
                                        << (test.emission == EMISSION_WIDTH::HALVES ? " halves" : ""));
        // A width of 8 divided by 16 gives 0, so the comparison adds one and the second argument
        // is never zero: widths 8, 16 and 32 give 1, 1 and 2.
        CRegisterNumbering registers(test.simdWidth / 8, test.simdWidth / 16 + (test.simdWidth == 8));
        // The host's width stops at 16, so a 32-lane program is covered by two instances, which
        // print as groups 0 and 2.
        CEmitHost translator(Platform(), test.simdWidth == 32 ? 16 : test.simdWidth);
        CIRInstructionList list(pool);
        CEmitScope scope(registers, translator, list, nullptr);
        const CIRBuilder emit(list, Platform());
        CTemporary result(scope);
        // Register numbers that say where each instruction stands: the destination its channel, the source its first lanes.
        for (const SLanes lanes : scope.Lanes(result, 0b0101, test.emission))
        {
            // The mask 0b0101 selects channels 0 and 2, giving r10 with #0 and r12 with #0x2. The
            // source number repeats the group, so r3 marks the second half of the second instance.
            ASSERT_TRUE(
                emit.At(lanes)
                    .Alu(ADD_I32, IRRegister(10 + lanes.channel), IRRegister(lanes.ChannelGroup()), IRImmediate(lanes.channel))
                    .Succeeded());
        }
        EXPECT_EQ(PrintInstructions(list), test.lines);
        // The loop narrows the scope's current lanes while it runs. They must be back at the
        // host's width afterwards, or code emitted next would still work on halves.
        EXPECT_EQ(scope.CurrentLanes().width, translator.GetSimdWidth()) << "the halves end with the loop";
    }
}

TEST_F(Builder, TemporariesGiveTheirRegistersForTheLanes)
{
    CRegisterNumbering registers(2, 1);
    registers.SetBase(40);
    CEmitHost translator(Platform(), 16);
    CIRInstructionList list(pool);
    CEmitScope scope(registers, translator, list, nullptr);
    const CIRBuilder emit(list, Platform());
    CTemporary left(scope, {.components = 1}), result(scope, {.components = 1});
    // The registers have to be assigned before their numbers are read below. The expected text is
    // put together from those numbers, so the test does not depend on how they are handed out.
    left.AllocateRegisters();
    result.AllocateRegisters();
    const uint32_t leftRegister = left.GetRegister(0, 0, 0), resultRegister = result.GetRegister(0, 0, 0);

    // The temporaries are passed as operands directly, and the lanes given to At decide which of
    // their rows are used. 0x40000000 in the expected text is 2.0f.
    for (const SLanes lanes : scope.Lanes(result, 0b0001))
        ASSERT_TRUE(emit.At(lanes).Alu(MUL_F32, result, left, IRImmediate(2.0f)).Succeeded());
    const std::string multiply =
        "MUL_F32 (16) r" + std::to_string(resultRegister) + ":x2 = r" + std::to_string(leftRegister) + ":x2 #0x40000000\n";
    EXPECT_EQ(PrintInstructions(list), multiply);

    // Halves of a value with registers of its own are rows of those registers, so nothing is split.
    for (const SLanes lanes : scope.Lanes(result, 0b0001, EMISSION_WIDTH::HALVES))
        ASSERT_TRUE(emit.At(lanes).Mov(COperandRef(result), SOperandRecord(left)).Succeeded());
    // One multiply and two moves of eight lanes. A split value would have needed extra
    // instructions to put it together again.
    EXPECT_EQ(list.Size(), 3u);
    EXPECT_EQ(list.Last()->ChannelGroup(), 1u);
    EXPECT_EQ(list.Last()->Width(), 8u);

    // A destination that brings a predicate makes the instruction predicated on it.
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    predicate.AllocateRegisters();
    predicate.SetInverted(true);
    // The predicate is attached to the destination and not set on the builder, so the move below
    // has to pick up the flag and its inversion from the result operand.
    result.SetPredicate(&predicate);
    CRefPtr<CIRAluInstruction> guarded;
    for (const SLanes lanes : scope.Lanes(result, 0b0001))
        ASSERT_TRUE(emit.At(lanes).Mov(COperandRef(result), SOperandRecord(left), &guarded).Succeeded());
    EXPECT_TRUE(guarded->IsPredicated() && guarded->IsPredicateInverted());
    EXPECT_TRUE(guarded->FlagSource().IsRegister(predicate.GetRegister(0, 0, 0)));
}

// Repeats one sequence with 0, 1, 2 and more allocations permitted, so that each allocation in it
// is the refused one once.
TEST_F(Builder, ARefusedAllocationGivesStatusFour)
{
    const auto build = [&] {
        TARN_TRY(ir.Width(16).Alu(ADD_F32, IRRegister(10), IRRegister(2), IRImmediate(1.0f)));
        TARN_TRY(ir.Width(16).Condition(IL_COMPARISON::LESS).Compare(CMP_F32, IRFlag(1), IRRegister(10), IRImmediate(0u)));
        TARN_TRY(ir.Width(16).Predicate(IRFlag(1)).If(2, 3));
        TARN_TRY(ir.Width(16).Copy(IRRegister(12), IRRegister(10)));
        TARN_TRY(ir.Label(2));
        return ir.Width(16).EndIf(3);
    };
    // The loop has no upper bound and ends with the first run in which no allocation was refused.
    // That run must succeed and leave all six instructions.
    for (uint32_t permitted = 0;; ++permitted)
    {
        block->Instructions().Clear();
        TARN::Test::CAllocationWatch watch;
        watch.FailAfter(permitted);
        const ErrorCode status = build();
        // Refusals are switched off before anything is checked, since the test framework and the
        // next round's clearing may allocate too.
        watch.StopFailing();
        if (!watch.HasFailed())
        {
            EXPECT_TRUE(status.Succeeded());
            EXPECT_EQ(block->Instructions().Size(), 6u);
            break;
        }
        EXPECT_EQ(status.word, ErrorCode::OutOfMemory().word) << "allocation " << permitted;
    }
}

} // namespace
} // namespace TARN
