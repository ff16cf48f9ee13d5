// Structured flow, switches and the emitters of the vec4 path, with the stage layer's labels.
#include "ir/kinds/flow/label_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "tests/translate/vec4/vec4_handler_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::CVec4HandlerBench;
using enum RENDER_CORE_FAMILY;

TEST(Vec4Flow, ALoopTakesThreeLabelsAndABranchLabel)
{
    CVec4HandlerBench bench(LOOM_B);
    // Head 1, latch 2 and exit 3, then the branch label 4 of the loop's body.
    EXPECT_EQ(bench.Translate("LOOP; BREAK; CONTINUE; END_LOOP"), "LOOP =\nLABEL = #0x1\n"
                                                                  "BREAK = #0x3 #0x3\n"
                                                                  "CONTINUE = #0x2 #0x2\n"
                                                                  "LABEL = #0x4\nLABEL = #0x2\nEND_LOOP = #0x1\nLABEL = #0x3\n");
    EXPECT_TRUE(bench.stage.heads.empty() && bench.stage.branches.empty() && bench.stage.exits.empty());
    EXPECT_TRUE(bench.vec4.GetConstructKinds().IsEmpty());
}

TEST(Vec4Flow, ALoopBeginKeepsTheSinglePassMarkOfItsIL)
{
    for (const bool isSinglePass : {false, true})
    {
        SCOPED_TRACE(isSinglePass);
        CVec4HandlerBench bench(LOOM_B);
        EXPECT_EQ(bench.Translate(isSinglePass ? "LOOP.single_pass; BREAK; END_LOOP" : "LOOP; BREAK; END_LOOP"),
                  "LOOP =\nLABEL = #0x1\nBREAK = #0x3 #0x3\nLABEL = #0x4\nLABEL = #0x2\nEND_LOOP = #0x1\nLABEL = #0x3\n");
        const CIRInstruction& begin = *bench.block.First();
        ASSERT_EQ(begin.Opcode(), IR_OPCODE::LOOP);
        EXPECT_EQ(static_cast<const CIRLoopInstruction&>(begin).IsSinglePass(), isSinglePass);
        // The mark goes with a copy.
        const CIRInstructionRef copy = begin.Clone();
        EXPECT_EQ(static_cast<const CIRLoopInstruction&>(*copy).IsSinglePass(), isSinglePass);
    }
}

TEST(Vec4Flow, JumpsOutOfASwitchLeaveItFirst)
{
    CVec4HandlerBench bench(LOOM_B);
    // The switch takes branch label 5 and exit label 6; its selector and condition registers are new.
    EXPECT_EQ(bench.Translate("DO; SWITCH r1.y; CONTINUE; BREAK"),
              "LOOP =\nLABEL = #0x1\n"
              "VEC4_MOV s0 = r1\nVEC4_MOV %1:i32 = s0.yyyy\nVEC4_MOV %2 = #0x1\n"
              "CONTINUE = #0x5 #0x2\n"
              "BREAK = #0x5 #0x6\n");
    CRefPtr<CSwitchRecord> record;
    ASSERT_TRUE(bench.vec4.GetCurrentSwitchRecord(record).Succeeded());
    EXPECT_TRUE(record->isFirstCase);
    EXPECT_FALSE(record->hasSeenDefault);
}

TEST(Vec4Flow, TheSelectorCopyTakesEveryRowOfAValue)
{
    // With two rows a value the copy takes two registers, and the condition register comes after both.
    CVec4HandlerBench bench(LOOM_B, 2);
    EXPECT_EQ(bench.Translate("SWITCH r1.x"), "VEC4_MOV s0 = r1\nVEC4_MOV %1:x2:i32 = s0.xxxx:x2\nVEC4_MOV %2 = #0x1\n");
    CRefPtr<CSwitchRecord> record;
    ASSERT_TRUE(bench.vec4.GetCurrentSwitchRecord(record).Succeeded());
    EXPECT_GE(record->activeFlagRegisters[0], record->selectorRegisters[0] + 2);
}

TEST(Vec4Flow, ElseSwapsTheBranchLabelAndPlacesTheOldOne)
{
    CVec4HandlerBench bench(LOOM_B);
    bench.stage.branches = {7};
    bench.stage.nextLabel = 8;
    EXPECT_EQ(bench.Translate("ELSE"), "ELSE = #0x8\nLABEL = #0x7\n");
    EXPECT_EQ(bench.stage.branches, std::vector<uint32_t>{8});
}

TEST(Vec4Flow, AnEndWithoutAnOpenConstructFails)
{
    // Each end pops the construct that its beginning pushed; there is none to pop here.
    for (const char* end : {"END_IF", "END_LOOP"})
    {
        SCOPED_TRACE(end);
        CVec4HandlerBench bench(LOOM_B);
        EXPECT_EQ(bench.Status(end), ErrorCode::ERROR_FLAG);
        EXPECT_TRUE(bench.block.IsEmpty());
        EXPECT_TRUE(bench.vec4.log.empty());
    }
    CVec4HandlerBench bench(LOOM_B);
    ASSERT_TRUE(bench.vec4.GetConstructKinds().Push(CONSTRUCT_KIND::CONDITIONAL));
    EXPECT_EQ(bench.Status("END_IF"), ErrorCode::SUCCESS_FLAG);
    EXPECT_EQ(bench.vec4.log, std::vector<std::string>{"EndConditionalBlock"});
}

TEST(Vec4Flow, CallsEntriesAndReturnsUseTheFunctionsReturnRegister)
{
    {
        // In the main program only the call is translated; without a recorded register the address is on the stack, which
        // takes the run of registers that the stack grows into.
        CVec4HandlerBench bench(LOOM_B);
        EXPECT_EQ(bench.Translate("CALL label(3); LABEL label(3); RETURN"), "CALL = #0x67 #0xffffffff c2:x18\n");
    }
    CVec4HandlerBench bench(LOOM_B);
    bench.stage.isMainFunction = false;
    bench.stage.currentFunction = 3;
    const uint32_t address = bench.map.GetFile1Register(9);
    ASSERT_TRUE(bench.map.RecordMappedRegister(3, address, 2).Succeeded());
    EXPECT_EQ(bench.Translate("CALL label(3); LABEL label(3); RETURN"),
              "CALL = #0x67 #0x2 r9\nLABEL = #0x67\nSUBROUTINE_ENTRY =\nRETURN = #0x2 r9\n");
}

TEST(Vec4Flow, DefaultMarksTheSwitchRecord)
{
    CVec4HandlerBench bench(LOOM_B);
    EXPECT_EQ(bench.Status("DEFAULT"), ErrorCode::ERROR_FLAG);
    bench.Translate("SWITCH r1.x; DEFAULT");
    CRefPtr<CSwitchRecord> record;
    ASSERT_TRUE(bench.vec4.GetCurrentSwitchRecord(record).Succeeded());
    EXPECT_TRUE(record->hasDefault && record->hasSeenDefault);
    EXPECT_FALSE(record->isFirstCase);
    EXPECT_EQ(record->defaultPosition, bench.block.Size() - 1);
}

TEST(Vec4Flow, ACaseSkipIsNeededUnlessTheCaseBeforeEndsInABreak)
{
    CVec4HandlerBench bench(LOOM_B);
    CRefPtr<CIRLabelInstruction> label;
    EXPECT_EQ(bench.vec4.EmitCaseSkip(label, bench.block).word, ErrorCode::ERROR_FLAG);
    bench.Translate("SWITCH r1.x");
    const std::string opening = bench.Text();

    // The first case needs none.
    ASSERT_TRUE(bench.vec4.EmitCaseSkip(label, bench.block).Succeeded());
    EXPECT_EQ(label, nullptr);
    EXPECT_EQ(bench.Text(), opening);
    // After code that runs on, a jump to a fresh label, which the caller places at the next case.
    ASSERT_TRUE(bench.vec4.EmitCaseSkip(label, bench.block).Succeeded());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetLabelId(), 3u);
    EXPECT_EQ(bench.Text(), opening + "BREAK = #0x3 #0x3\n");
    // After that jump, none.
    ASSERT_TRUE(bench.vec4.EmitCaseSkip(label, bench.block).Succeeded());
    EXPECT_EQ(label, nullptr);
    // At the default's own position a skip is needed even after a jump.
    bench.Translate("DEFAULT");
    ASSERT_TRUE(bench.vec4.EmitCaseSkip(label, bench.block).Succeeded());
    ASSERT_NE(label, nullptr);
}

TEST(Vec4Flow, EmittersOfTheGenerationsConditionals)
{
    CVec4HandlerBench bench(LOOM_B);
    bench.workarounds.Set(WORKAROUND::NOP_AFTER_LABEL);
    bench.stage.branches = {4};
    bench.stage.exits = {5};
    ASSERT_TRUE(bench.vec4.EmitConditionalJumpToExit(bench.block, bench.map.GetFlagRegister(1)).Succeeded());
    ASSERT_TRUE(bench.vec4.EmitJumpToBranchLabel(bench.block, 9, false).Succeeded());
    ASSERT_TRUE(bench.vec4.EmitJumpToBranchLabel(bench.block, 9, true).Succeeded());
    ASSERT_TRUE(bench.vec4.EmitLabelWithNop(9, bench.block, false).Succeeded());
    ASSERT_TRUE(bench.vec4.EmitLabelWithNop(10, bench.block, true).Succeeded());
    EXPECT_EQ(bench.Text(),
              "(f1) BREAK_IF = #0x5 #0x5\nBREAK = #0x4 #0x9\nBREAK = #0x4 #0x5\nLABEL = #0x9\nNOP =\nLABEL = #0xa\n");
    EXPECT_TRUE(bench.vec4.IsLoopExitLabel(5));
    EXPECT_FALSE(bench.vec4.IsLoopExitLabel(4));
}

TEST(Vec4Flow, RefusesOtherOpcodes)
{
    CVec4HandlerBench bench(LOOM_B);
    bench.list = TARN::Test::Assemble("NOT r3, r1");
    const CShaderInstruction& il = *bench.list->GetAt(0);
    EXPECT_EQ(bench.vec4.TranslateFlowControl(il, bench.block).word, ErrorCode::ERROR_FLAG);
    EXPECT_EQ(bench.vec4.TranslateSwitch(il, bench.block).word, ErrorCode::ERROR_FLAG);
    EXPECT_EQ(bench.vec4.TranslateSwitchDefault(il, bench.block).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(bench.block.IsEmpty());
    EXPECT_TRUE(bench.vec4.GetConstructKinds().IsEmpty());
}

} // namespace
} // namespace TARN
