// Structured flow on the SIMD path: IL flow instructions with the IR they become at widths 8, 16 and 32. The stage layer of
// the bench numbers condition labels from 0x1 and loop labels from 0x50 (head, continue, exit), and labels function n
// 0x100 + n.
#include "tests/translate/simd/loom_a/loom_a_bench.h"

#include "ir/kinds/compare/compare_instruction.h"

#include <map>
#include <sstream>

namespace TARN
{
namespace
{

using TARN::Test::SLoomABench;

class StructuredFlow : public testing::TestWithParam<uint32_t>
{
protected:
    uint32_t Width() const { return GetParam(); }
    /// The execution width of flow instructions: every lane of the program.
    std::string Lanes() const { return "(" + std::to_string(Width()) + ")"; }
    /// Each "(n)" of the text becomes the lane count.
    std::string AtWidth(std::string text) const
    {
        for (size_t at = text.find("(n)"); at != std::string::npos; at = text.find("(n)", at))
            text.replace(at, 3, Lanes());
        return text;
    }

    /// The flow instructions and labels of the block, one a line, with every flag operand shown as "flag": the moves and
    /// compares around them change with the width, the flow doesn't.
    static std::string FlowText(const CIRInstructionList& block)
    {
        std::string text;
        for (const CIRInstruction& instruction : block)
        {
            if (!instruction.IsLoopInstruction() && instruction.Opcode() != IR_OPCODE::LABEL)
                continue;
            std::string line = PrintInstruction(instruction);
            if (const size_t flag = line.find(" f"); flag != std::string::npos)
                line = line.substr(0, flag) + " flag";
            text += line + "\n";
        }
        return text;
    }
    /// The condition of each compare, in order.
    static std::vector<IL_COMPARISON> Conditions(const CIRInstructionList& block)
    {
        std::vector<IL_COMPARISON> conditions;
        for (const CIRInstruction& instruction : block)
        {
            if (instruction.IsCompare() && instruction.ChannelGroup() == 0)
                conditions.push_back(static_cast<const CIRCompareInstruction&>(instruction).GetCondition());
        }
        return conditions;
    }
    /// The flag joins of 32 lanes.
    static uint32_t CountFlagJoins(const CIRInstructionList& block)
    {
        uint32_t joins = 0;
        for (const CIRInstruction& instruction : block)
            joins += instruction.Opcode() == IR_OPCODE::COMBINE_FLAGS ? 1 : 0;
        return joins;
    }

    SLoomABench bench{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Widths, StructuredFlow, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(StructuredFlow, ABreakAndAContinueDirectlyInALoopGoToTheLoopsOwnLabels)
{
    ASSERT_TRUE(bench
                    .Translate("LOOP\n"
                               "BREAK\n"
                               "CONTINUE\n"
                               "END_LOOP")
                    .Succeeded());
    EXPECT_EQ(bench.Text(), AtWidth("LOOP (n) =\n"
                                    "LABEL (0) = #0x50\n"
                                    "BREAK (n) = #0x52 #0x52\n"
                                    "CONTINUE (n) = #0x51 #0x51\n"
                                    "LABEL (0) = #0x1\n"
                                    "LABEL (0) = #0x51\n"
                                    "END_LOOP (n) = #0x50\n"
                                    "LABEL (0) = #0x52\n"));
    EXPECT_TRUE(bench.stage.branchLabels.empty());
    EXPECT_TRUE(bench.stage.loopLabels.empty());
}

TEST_P(StructuredFlow, CallsEntriesAndReturnsFindTheReturnAddressOnTheCallStackWithoutAMappedRegister)
{
    bench.stage.isMain = false;
    bench.stage.function = 4;
    ASSERT_TRUE(bench
                    .Translate("CALL label(3)\n"
                               "LABEL label(4)\n"
                               "RETURN\n"
                               "RETURN_ROUTINE label(4)")
                    .Succeeded());
    // The return-address operand is the call kind's block of registers.
    const std::string save = "r" + std::to_string(bench.map.GetCachedRegister2()) + ":x9";
    EXPECT_EQ(bench.Text(), AtWidth("CALL (n) = #0x103 #0xffffffff " + save +
                                    "\n"
                                    "LABEL (0) = #0x104\n"
                                    "SUBROUTINE_ENTRY (n) =\n"
                                    "RETURN (n) = #0xffffffff " +
                                    save +
                                    "\n"
                                    "RETURN_ROUTINE (n) = #0 r0:x9\n"));
}

TEST_P(StructuredFlow, ACallAndAReturnOfAFunctionWithAMappedRegisterUseItsChannel)
{
    bench.stage.isMain = false;
    bench.stage.function = 3;
    ASSERT_TRUE(bench.map.RecordMappedRegister(3, 40, 2).Succeeded());
    ASSERT_TRUE(bench.Translate("CALL label(3)\nRETURN").Succeeded());
    EXPECT_EQ(bench.Text(), AtWidth("CALL (n) = #0x103 #0x2 r40:x9\n"
                                    "RETURN (n) = #0x2 r40:x9\n"));
}

TEST_P(StructuredFlow, TheMainFunctionsLabelAndReturnEmitNothing)
{
    ASSERT_TRUE(bench.Translate("LABEL label(0)\nRETURN").Succeeded());
    EXPECT_EQ(bench.Text(), "");
}

TEST_P(StructuredFlow, AnOutermostConditionalJoinsAtALabelOfItsOwnRightAfterIt)
{
    ASSERT_TRUE(bench
                    .Translate("IF.nz r0.x\n"
                               "ELSE\n"
                               "END_IF")
                    .Succeeded());
    // IF jumps to the else part (inner label 0x2) and parks the lanes at the end (outer label 0x1); ELSE jumps to a new
    // inner label 0x3.
    EXPECT_EQ(FlowText(bench.block), AtWidth("IF (n) = #0x2 #0x1 flag\n"
                                             "ELSE (n) = #0x3\n"
                                             "LABEL (0) = #0x2\n"
                                             "LABEL (0) = #0x3\n"
                                             "LABEL (0) = #0x1\n"
                                             "END_IF (n) = #0x4\n"
                                             "LABEL (0) = #0x4\n"));
    EXPECT_EQ(Conditions(bench.block), std::vector{IL_COMPARISON::NOT_EQUAL});
    EXPECT_EQ(CountFlagJoins(bench.block), Width() == 32 ? 1u : 0u);
    EXPECT_TRUE(bench.stage.branchLabels.empty());
}

TEST_P(StructuredFlow, BreaksAndContinuesInsideAConditionalJoinAtItsLabelFirst)
{
    ASSERT_TRUE(bench
                    .Translate("LOOP\n"
                               "IF.z r1.y\n"
                               "BREAK\n"
                               "CONTINUE\n"
                               "END_IF\n"
                               "CONTINUE_IF.nz r2.x\n"
                               "BREAK_IF.z r3.x\n"
                               "END_LOOP")
                    .Succeeded());
    // Inside the IF a break goes to the IF's inner label before the loop's exit; directly in the loop both labels are the
    // loop's. BREAK_IF.z breaks where the non-zero flag is clear.
    EXPECT_EQ(FlowText(bench.block), AtWidth("LOOP (n) =\n"
                                             "LABEL (0) = #0x50\n"
                                             "IF (n) = #0x3 #0x2 flag\n"
                                             "BREAK (n) = #0x3 #0x52\n"
                                             "CONTINUE (n) = #0x3 #0x51\n"
                                             "LABEL (0) = #0x3\n"
                                             "LABEL (0) = #0x2\n"
                                             "END_IF (n) = #0x1\n"
                                             "CONTINUE_IF (n) = #0x51 #0x51 flag\n"
                                             "BREAK_IF (n) inverted = #0x52 #0x52 flag\n"
                                             "LABEL (0) = #0x1\n"
                                             "LABEL (0) = #0x51\n"
                                             "END_LOOP (n) = #0x50\n"
                                             "LABEL (0) = #0x52\n"));
    EXPECT_EQ(Conditions(bench.block), (std::vector{IL_COMPARISON::EQUAL, IL_COMPARISON::NOT_EQUAL, IL_COMPARISON::NOT_EQUAL}));
    EXPECT_EQ(CountFlagJoins(bench.block), Width() == 32 ? 3u : 0u);
    EXPECT_TRUE(bench.stage.branchLabels.empty());
    EXPECT_TRUE(bench.stage.loopLabels.empty());
}

TEST_P(StructuredFlow, LoopsWithATestLeaveWhereTheTestFails)
{
    struct SCase
    {
        const char* il;
        const char* flow;
        std::vector<IL_COMPARISON> conditions;
    };
    const SCase cases[] = {
        // WHILE runs while r0.y is non-zero: the lanes where the non-zero flag is clear break out at the top.
        {"WHILE.nz r0.y\nEND_WHILE",
         "LOOP (n) =\nLABEL (0) = #0x50\nBREAK_IF (n) inverted = #0x52 #0x52 flag\nLABEL (0) = #0x1\nLABEL (0) = #0x51\n"
         "END_LOOP (n) = #0x50\nLABEL (0) = #0x52\n",
         {IL_COMPARISON::NOT_EQUAL}},
        {"WHILE.z r0.x\nEND_WHILE",
         "LOOP (n) =\nLABEL (0) = #0x50\nBREAK_IF (n) inverted = #0x52 #0x52 flag\nLABEL (0) = #0x1\nLABEL (0) = #0x51\n"
         "END_LOOP (n) = #0x50\nLABEL (0) = #0x52\n",
         {IL_COMPARISON::EQUAL}},
        // UNTIL.z leaves where r0.x is zero: it goes back where the value is non-zero. Its test follows the continue
        // label, so that lanes that continued take it as well.
        {"DO\nCONTINUE\nUNTIL.z r0.x",
         "LOOP (n) =\nLABEL (0) = #0x50\nCONTINUE (n) = #0x51 #0x51\nLABEL (0) = #0x1\nLABEL (0) = #0x51\n"
         "END_LOOP_IF (n) = #0x50 flag\nLABEL (0) = #0x52\n",
         {IL_COMPARISON::NOT_EQUAL}},
        // The counter runs from the start while it is below the bound: it is set one step back, stepped at the head, and
        // the lanes whose counter is not below the bound leave. The end places the continue label first.
        {"COUNTED_LOOP r0.x, r1.x, r2.x, r3.x\nEND_COUNTED_LOOP",
         "LOOP (n) =\nLABEL (0) = #0x50\nBREAK_IF (n) inverted = #0x52 #0x52 flag\nLABEL (0) = #0x51\nLABEL (0) = #0x1\n"
         "END_LOOP (n) = #0x50\nLABEL (0) = #0x52\n",
         {IL_COMPARISON::LESS}},
    };
    for (const SCase& c : cases)
    {
        SLoomABench fresh(GetParam());
        ASSERT_TRUE(fresh.Translate(c.il).Succeeded()) << c.il;
        EXPECT_EQ(FlowText(fresh.block), AtWidth(c.flow)) << c.il;
        EXPECT_EQ(Conditions(fresh.block), c.conditions) << c.il;
        EXPECT_TRUE(fresh.stage.loopLabels.empty() && fresh.stage.branchLabels.empty()) << c.il;
    }
}

TEST_P(StructuredFlow, ACountedLoopComparesItsCounterUnmodified)
{
    ASSERT_TRUE(bench.Translate("COUNTED_LOOP r0.x, -r1.x, r2.x, r3.x\nEND_COUNTED_LOOP").Succeeded());
    if (Width() != 8)
        return;
    // The start's negation goes into the first value of the counter, not into the compare with the bound.
    EXPECT_EQ(bench.Text(), "COPY (8) r0 = r1\n"
                            "COPY (8) r2 = r3\n"
                            "ADD_I32 (8) r4 = -r0 -r2\n"
                            "LOOP (8) =\n"
                            "LABEL (0) = #0x50\n"
                            "COPY (8) r4 = r4\n"
                            "COPY (8) r8 = r9\n"
                            "COPY (8) r2 = r3\n"
                            "ADD_I32 (8) r4 = r4 r2\n"
                            "CMP_I32 (8) r11 f10 = r4 r8\n"
                            "BREAK_IF (8) inverted = #0x52 #0x52 f10\n"
                            "LABEL (0) = #0x51\n"
                            "LABEL (0) = #0x1\n"
                            "END_LOOP (8) = #0x50\n"
                            "LABEL (0) = #0x52\n");
}

TEST_P(StructuredFlow, AnInvalidZeroTestFailsTheInstruction)
{
    bench.list = TARN::Test::Assemble("LOOP\nBREAK_IF.z r0.x");
    bench.list->GetAt(1)->GetHeader().zeroTest = IL_ZERO_TEST::NONE;
    bench.reportsFailures = false;
    EXPECT_FALSE(bench.TranslateList().Succeeded());
    EXPECT_EQ(FlowText(bench.block), AtWidth("LOOP (n) =\nLABEL (0) = #0x50\n"));
}

TEST_P(StructuredFlow, ALoopWhoseLabelsCannotBeHadFails)
{
    bench.stage.refusesLoopLabels = true;
    bench.reportsFailures = false;
    for (const char* il : {"WHILE.nz r0.x", "COUNTED_LOOP r0.x, r1.x, r2.x, r3.x", "LOOP"})
        EXPECT_FALSE(bench.Translate(il).Succeeded()) << il;
}

TEST_P(StructuredFlow, ALoopTestedAtItsTopReadsItsSourceThroughTheSwizzleOnce)
{
    if (Width() != 8)
        return;
    ASSERT_TRUE(bench.Translate("WHILE.nz r0.yzxw\nEND_WHILE").Succeeded());
    // The loader reads component y of r0 for channel 0; through the swizzle twice it would read z.
    const std::string y = "r" + std::to_string(bench.map.GetFile1ElementRegister(0, 1, 0));
    const std::string loaded = "r" + std::to_string(bench.map.GetSourceChannelRegister(0, 0, 0));
    EXPECT_NE(bench.Text().find("COPY (8) " + loaded + " = " + y + "\n"), std::string::npos) << bench.Text();
}

/// For each instruction of the text that branches on a flag, where its flag comes from: "compare" where a compare of the
/// program's one instance wrote it, "joined" where the flags of both instances' compares were combined into it; anything
/// else is named by its opcode.
std::vector<std::string> FlagSources(const std::string& text)
{
    std::map<std::string, std::string> writers;
    std::vector<std::string> sources;
    std::istringstream lines(text);
    const auto opcode = [](const std::string& line) { return line.substr(0, line.find(' ')); };
    for (std::string line; std::getline(lines, line);)
    {
        const std::string written = line.substr(0, line.find(" = "));
        const std::string read = line.substr(line.find(" = ") + 3);
        if (IsAnyOf(opcode(line), std::string("IF"), std::string("BREAK_IF"), std::string("CONTINUE_IF"),
                    std::string("END_LOOP_IF")))
        {
            const std::string flag = read.substr(read.rfind(' ') + 1);
            const std::string& writer = writers[flag];
            std::string source = opcode(writer);
            if (source.starts_with("CMP_") && writer.find(" g2 ") == std::string::npos)
                source = "compare";
            else if (source == "COMBINE_FLAGS")
            {
                // Both halves of a 32-lane program: the first instance's flag, then the second's.
                std::istringstream flags(writer.substr(writer.find(" = ") + 3));
                std::string first, second;
                flags >> first >> second;
                const bool isJoined =
                    opcode(writers[first]).starts_with("CMP_") && writers[first].find(" g2 ") == std::string::npos &&
                    opcode(writers[second]).starts_with("CMP_") && writers[second].find(" g2 ") != std::string::npos;
                source = isJoined ? "joined" : "a combine of other flags";
            }
            sources.push_back(source);
        }
        std::istringstream operands(written);
        for (std::string operand; operands >> operand;)
            if (operand.starts_with("f"))
                writers[operand] = line;
    }
    return sources;
}

// Every branch on a condition reads the flag of all the program's lanes: with 32 lanes the two instances compare for
// their own lanes and the flags are joined first. The compares of the conditionals on two sources take the opcode of
// their type and the IL's condition.
TEST_P(StructuredFlow, EachConditionBranchesOnTheFlagOfEveryLane)
{
    struct SCase
    {
        const char* il;
        const char* flow;
        std::vector<IL_COMPARISON> conditions;
        const char* compare;
    };
    const SCase cases[] = {
        {"IF.nz r0.x\nELSE\nEND_IF",
         "IF (n) = #0x2 #0x1 flag\nELSE (n) = #0x3\nLABEL (0) = #0x2\nLABEL (0) = #0x3\nLABEL (0) = #0x1\nEND_IF (n) = #0x4\n"
         "LABEL (0) = #0x4\n",
         {IL_COMPARISON::NOT_EQUAL},
         "CMP_I32 ("},
        {"IF_CMP_F32.lt r0.x, -r1.y\nEND_IF",
         "IF (n) = #0x2 #0x1 flag\nLABEL (0) = #0x2\nLABEL (0) = #0x1\nEND_IF (n) = #0x3\nLABEL (0) = #0x3\n",
         {IL_COMPARISON::LESS},
         "CMP_F32 ("},
        {"IF_CMP_I32.ge r0.x, r1.x\nELSE\nEND_IF",
         "IF (n) = #0x2 #0x1 flag\nELSE (n) = #0x3\nLABEL (0) = #0x2\nLABEL (0) = #0x3\nLABEL (0) = #0x1\nEND_IF (n) = #0x4\n"
         "LABEL (0) = #0x4\n",
         {IL_COMPARISON::GREATER_EQUAL},
         "CMP_I32 ("},
        {"IF_CMP_U32.eq r0.x, l(3)\nEND_IF",
         "IF (n) = #0x2 #0x1 flag\nLABEL (0) = #0x2\nLABEL (0) = #0x1\nEND_IF (n) = #0x3\nLABEL (0) = #0x3\n",
         {IL_COMPARISON::EQUAL},
         "CMP_U32 ("},
        // The break on a compare leaves where the compare holds: no inversion.
        {"LOOP\nBREAK_CMP_F32.ge r0.x, r1.x\nEND_LOOP",
         "LOOP (n) =\nLABEL (0) = #0x50\nBREAK_IF (n) = #0x52 #0x52 flag\nLABEL (0) = #0x1\nLABEL (0) = #0x51\n"
         "END_LOOP (n) = #0x50\nLABEL (0) = #0x52\n",
         {IL_COMPARISON::GREATER_EQUAL},
         "CMP_F32 ("},
        {"LOOP\nIF_CMP_I32.ne r0.x, r1.x\nBREAK_CMP_F32.le r2.x, r3.x\nEND_IF\nEND_LOOP",
         "LOOP (n) =\nLABEL (0) = #0x50\nIF (n) = #0x3 #0x2 flag\nBREAK_IF (n) = #0x3 #0x52 flag\nLABEL (0) = #0x3\n"
         "LABEL (0) = #0x2\nEND_IF (n) = #0x1\nLABEL (0) = #0x1\nLABEL (0) = #0x51\nEND_LOOP (n) = #0x50\n"
         "LABEL (0) = #0x52\n",
         {IL_COMPARISON::NOT_EQUAL, IL_COMPARISON::LESS_EQUAL},
         "CMP_I32 ("},
        {"LOOP\nBREAK_IF.z r3.x\nCONTINUE_IF.nz r2.x\nEND_LOOP",
         "LOOP (n) =\nLABEL (0) = #0x50\nBREAK_IF (n) inverted = #0x52 #0x52 flag\nCONTINUE_IF (n) = #0x51 #0x51 flag\n"
         "LABEL (0) = #0x1\nLABEL (0) = #0x51\nEND_LOOP (n) = #0x50\nLABEL (0) = #0x52\n",
         {IL_COMPARISON::NOT_EQUAL, IL_COMPARISON::NOT_EQUAL},
         "CMP_I32 ("},
        {"DO\nUNTIL.nz r0.x",
         "LOOP (n) =\nLABEL (0) = #0x50\nLABEL (0) = #0x1\nLABEL (0) = #0x51\nEND_LOOP_IF (n) = #0x50 flag\n"
         "LABEL (0) = #0x52\n",
         {IL_COMPARISON::EQUAL},
         "CMP_I32 ("},
    };
    const std::string source = Width() == 32 ? "joined" : "compare";
    for (const SCase& c : cases)
    {
        SLoomABench fresh(GetParam());
        ASSERT_TRUE(fresh.Translate(c.il).Succeeded()) << c.il;
        const std::string text = fresh.Text();
        EXPECT_EQ(FlowText(fresh.block), AtWidth(c.flow)) << c.il;
        EXPECT_EQ(Conditions(fresh.block), c.conditions) << c.il;
        EXPECT_NE(text.find(c.compare), std::string::npos) << c.il << "\n" << text;
        EXPECT_EQ(FlagSources(text), std::vector<std::string>(c.conditions.size(), source)) << c.il << "\n" << text;
    }
}

// The whole listing of a conditional and of a conditional break at each width: at 16 lanes the compare covers both
// halves of its registers, at 32 each instance compares its own lanes and the flags are joined for the branch.
TEST_P(StructuredFlow, TheFlagsOfAConditionalAndABreakAreTheWholeProgramsAtEachWidth)
{
    const char* ifAt[] = {
        "COPY (8) r0 = r1\nCMP_I32 (8) r3 f2 = r0 #0\nIF (8) = #0x2 #0x1 f2\n",
        "COPY (16) r0:x2 = r1:x2\nCMP_I32 (16) r4:x2 f2 = r0:x2 #0\nIF (16) = #0x2 #0x1 f2\n",
        ("COPY (16) r0:x2 = r1:x2\nCOPY (16) g2 r2:x2 = r3:x2\nCMP_I32 (16) r8:x2 f4 = r0:x2 #0\n"
         "CMP_I32 (16) g2 r26:x2 f6 = r2:x2 #0\nCOMBINE_FLAGS (16) r44:x2 f40:x2 = f4 f6\nIF (32) = #0x2 #0x1 f40:x2\n"),
    };
    const char* breakAt[] = {
        "COPY (8) r0 = r1\nCMP_I32 (8) r3 f2 = r0 #0\nBREAK_IF (8) inverted = #0x52 #0x52 f2\n",
        "COPY (16) r0:x2 = r1:x2\nCMP_I32 (16) r4:x2 f2 = r0:x2 #0\nBREAK_IF (16) inverted = #0x52 #0x52 f2\n",
        "COPY (16) r0:x2 = r1:x2\nCOPY (16) g2 r2:x2 = r3:x2\nCMP_I32 (16) r8:x2 f4 = r0:x2 #0\n"
        "CMP_I32 (16) g2 r26:x2 f6 = r2:x2 #0\nCOMBINE_FLAGS (16) r44:x2 f40:x2 = f4 f6\n"
        "BREAK_IF (32) inverted = #0x52 #0x52 f40:x2\n",
    };
    const size_t at = Width() == 8 ? 0 : Width() == 16 ? 1 : 2;
    ASSERT_TRUE(bench.Translate("IF.nz r0.x\nELSE\nEND_IF").Succeeded());
    EXPECT_EQ(bench.Text(), ifAt[at] + AtWidth("ELSE (n) = #0x3\nLABEL (0) = #0x2\nLABEL (0) = #0x3\nLABEL (0) = #0x1\n"
                                               "END_IF (n) = #0x4\nLABEL (0) = #0x4\n"));
    SLoomABench loop(GetParam());
    ASSERT_TRUE(loop.Translate("LOOP\nBREAK_IF.z r3.x\nEND_LOOP").Succeeded());
    EXPECT_EQ(loop.Text(), AtWidth("LOOP (n) =\nLABEL (0) = #0x50\n") + breakAt[at] +
                               AtWidth("LABEL (0) = #0x1\nLABEL (0) = #0x51\nEND_LOOP (n) = #0x50\nLABEL (0) = #0x52\n"));
}

} // namespace
} // namespace TARN
