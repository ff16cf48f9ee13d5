/*
 * Checks how conditionals and loops that test a value, a comparison or a counter become flag
 * compares, labels and branches. Some tests call one handler; others run a whole program, because
 * an end or a break depends on what earlier instructions opened. That state lives in the bench, in
 * the stack of construct kinds and the stage's heads and branches, so instructions must be
 * translated in program order on the same bench.
 */
#include "ir/kinds/flow/loop_instruction.h"
#include "tests/support/failed_check.h"
#include "tests/translate/vec4/loom_a/loom_a_bench.h"

namespace TARN
{
namespace
{

using Bench = TARN::Test::CLoomABench<TARN::Test::CStandInOperandsLoomA>;
using enum RENDER_CORE_FAMILY;

/// Translates a program through the LoomA dispatcher.
std::string TranslateProgram(Bench& bench, std::string_view text, ErrorCode* status = nullptr)
{
    bench.list = TARN::Test::Assemble(text);
    ErrorCode last = ErrorCode::Ok();
    // Stops at the first failure and returns the text emitted up to then. Without a `status`
    // pointer, a failure is reported as a test failure here.
    for (uint32_t index = 0; index < bench.list->GetCount() && last.Succeeded(); ++index)
        last = bench.vec4.TranslateInstruction(index, *bench.list, bench.block);
    if (status)
        *status = last;
    else
        EXPECT_SUCCEEDS(last);
    return bench.Text();
}

// For a value, the test picks the compare, eq for .z and ne for .nz, and the branch takes the flag
// as it is.
TEST(Vec4LoomAFlowTests, AConditionalOnAValueComparesItWithZero)
{
    struct SCase
    {
        const char* il;
        const char* ir;
    };
    const SCase cases[] = {
        {"IF.z r1.yyyy", "VEC4_MOV s0 = r1\nVEC4_CMP_I32.eq f0 = s0.yyyy #0\n(f0.yyyy) IF = #0x2 #0x1\n"},
        {"IF.nz -r1", "VEC4_MOV s0 = r1\nVEC4_CMP_I32.ne f0 = -s0 #0\n(f0) IF = #0x2 #0x1\n"},
        // The predicate register is tested as it is; the zero test inverts the branch.
        {"IF.z p0.x", "VEC4_CMP_I32.ne f0 = p #0\n(!f0.xxxx) IF = #0x2 #0x1\n"},
        {"IF.nz p0", "VEC4_CMP_I32.ne f0 = p #0\n(f0) IF = #0x2 #0x1\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        Bench bench(LOOM_A);
        CShaderInstruction il;
        ASSERT_TRUE(TARN::Test::ParseInstruction(test.il, il));
        ASSERT_SUCCEEDS(bench.vec4.TranslateValueTest(il, bench.block));
        EXPECT_EQ(bench.Text(), test.ir);
        // The handler must leave the conditional open on the stack.
        EXPECT_EQ(bench.vec4.GetConstructKinds().Top(), CONSTRUCT_KIND::CONDITIONAL);
    }
}

TEST(Vec4LoomAFlowTests, ConditionalsOnAComparisonTakeItsCondition)
{
    struct SCase
    {
        const char* il;
        const char* ir;
    };
    const SCase cases[] = {
        {"IF_CMP_F32.lt r1.x, |r2|",
         "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_CMP_F32.lt f0 = s0.xxxx |s1|\n(f0.xxxx) IF = #0x2 #0x1\n"},
        {"IF_CMP_I32.ge r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_CMP_I32.ge f0 = s0 s1\n(f0) IF = #0x2 #0x1\n"},
        // Without a comparison code the compare keeps its own condition.
        {"IF_CMP_U32 r1, r2", "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_CMP_U32.ne f0 = s0 s1\n(f0) IF = #0x2 #0x1\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        Bench bench(LOOM_B);
        CShaderInstruction il;
        ASSERT_TRUE(TARN::Test::ParseInstruction(test.il, il));
        ASSERT_SUCCEEDS(bench.vec4.TranslateCompareTest(il, bench.block));
        EXPECT_EQ(bench.Text(), test.ir);
    }
}

// The loop runs while r1.x is nonzero, so the compare is ne and the break takes the inverted flag.
// A branch has two targets: directly in the loop both are the same, 3 for a break and 2 for a
// continue, but the break inside the conditional has 6 first and then the loop's exit 3.
TEST(Vec4LoomAFlowTests, ATestedLoopLeavesWhereTheValueFailsItsTest)
{
    Bench bench(LOOM_A);
    // Labels: the loop's head 1, latch 2, exit 3 and its own 4; the conditional's 5 and 6.
    EXPECT_EQ(TranslateProgram(bench, "WHILE.nz r1.x\n"
                                      "IF.z r2\n"
                                      "BREAK_IF.nz r3.w\n"
                                      "END_IF\n"
                                      "CONTINUE_IF.z p0.y\n"
                                      "END_WHILE\n"),
              "LOOP =\nLABEL = #0x1\nVEC4_MOV s0 = r1\nVEC4_CMP_I32.ne f0 = s0.xxxx #0\n(!f0) BREAK_IF = #0x3 #0x3\n"
              "VEC4_MOV s0 = r2\nVEC4_CMP_I32.eq f0 = s0 #0\n(f0) IF = #0x6 #0x5\n"
              // Inside the conditional the break first goes to the conditional's label.
              "VEC4_MOV s0 = r3\nVEC4_CMP_I32.ne f0 = s0.wwww #0\n(f0.wwww) BREAK_IF = #0x6 #0x3\n"
              "LABEL = #0x6\nLABEL = #0x5\nEND_IF = #0x4\n"
              "VEC4_CMP_I32.ne f0 = p #0\n(!f0.yyyy) CONTINUE_IF = #0x2 #0x2\n"
              "LABEL = #0x2\nLABEL = #0x4\nEND_LOOP = #0x1\nLABEL = #0x3\n");
    // Everything opened must be closed again, or a later end would meet a stale entry.
    EXPECT_TRUE(bench.vec4.GetConstructKinds().IsEmpty());
    EXPECT_TRUE(bench.stage.heads.empty());
    EXPECT_TRUE(bench.stage.branches.empty());
}

// UNTIL.nz leaves on a nonzero value, so the compare is reversed to eq and its flag means "go
// round again": r3.z = 0 returns to label 1, r3.z = 5 falls through to label 3.
TEST(Vec4LoomAFlowTests, ADoLoopClosesOnItsTest)
{
    Bench bench(LOOM_A);
    EXPECT_EQ(TranslateProgram(bench, "LOOP\nBREAK_CMP_F32.eq r1, r2\nUNTIL.nz r3.z\n"),
              "LOOP =\nLABEL = #0x1\nVEC4_MOV s0 = r1\nVEC4_MOV s1 = r2\nVEC4_CMP_F32.eq f0 = s0 s1\n(f0) BREAK_IF = #0x3 #0x3\n"
              "VEC4_MOV s0 = r3\nVEC4_CMP_I32.eq f0 = s0.zzzz #0\nLABEL = #0x4\nLABEL = #0x2\n"
              "(f0.zzzz) END_LOOP_IF = #0x1\nLABEL = #0x3\n");
}

// The step is added at the loop's head, on the first pass too, so the start value has one step
// taken off beforehand. In the y channel, with r1 = -3, limit 8 and step 2: 3 - 2 = 1 before the
// loop, then the head yields 3, 5 and 7, and 9 fails the test, which makes three passes. The minus
// on r1 belongs to the start value alone. Limit and step are loaded again on each pass.
TEST(Vec4LoomAFlowTests, ACountedLoopStartsOneStepEarlyAndTestsItsCounterUnmodified)
{
    Bench bench(LOOM_A);
    EXPECT_EQ(TranslateProgram(bench, "COUNTED_LOOP r5.xy, -r1, r2.x, r3\nEND_COUNTED_LOOP\n"),
              "VEC4_MOV s0.xy = r1\nVEC4_MOV s2.xy = r3\nCOPY d0 = r5\nVEC4_ADD_I32 d0.xy = -s0 -s2\nVEC4_MOV r5 = d0\n"
              "LOOP =\nLABEL = #0x1\nCOPY d0 = r5\nVEC4_MOV s1.xy = r2\nVEC4_MOV s2.xy = r3\nVEC4_ADD_I32 d0.xy = d0.yyyy s2\n"
              "VEC4_MOV r5 = d0\nVEC4_CMP_I32.lt f0 = d0.yyyy s1.xxxx\n(!f0.yyyy) BREAK_IF = #0x3 #0x3\n"
              "LABEL = #0x2\nLABEL = #0x4\nEND_LOOP = #0x1\nLABEL = #0x3\n");
}

TEST(Vec4LoomAFlowTests, TestedAndCountedLoopBeginsKeepTheSinglePassMarkOfTheirIL)
{
    for (const char* program : {"WHILE.nz r1.x\nEND_WHILE\n", "COUNTED_LOOP r5.x, r1, r2.x, r3\nEND_COUNTED_LOOP\n"})
    {
        for (const bool isSinglePass : {false, true})
        {
            SCOPED_TRACE(testing::Message() << program << isSinglePass);
            Bench bench(LOOM_A);
            std::string text = program;
            // The mark goes at the end of the first opcode, before its operands:
            // "WHILE.nz.single_pass r1.x".
            if (isSinglePass)
                text.insert(text.find(' '), ".single_pass");
            TranslateProgram(bench, text);
            uint32_t begins = 0;
            for (const CIRInstruction& instruction : bench.block)
            {
                if (instruction.Opcode() != IR_OPCODE::LOOP)
                    continue;
                ++begins;
                EXPECT_EQ(static_cast<const CIRLoopInstruction&>(instruction).IsSinglePass(), isSinglePass);
            }
            // Without this count, a block with no LOOP would pass, as the loop above would check
            // nothing.
            EXPECT_EQ(begins, 1u);
        }
    }
}

// A plain IF has neither .z nor .nz, so there is no condition to compare for. The two ends fail
// for another reason: no loop is open for them to close.
TEST(Vec4LoomAFlowTests, RefusesTestsOfNeitherKindAndEndsOfLoopsThatAreNotOpen)
{
    Bench bench(LOOM_A);
    CShaderInstruction il;
    ASSERT_TRUE(TARN::Test::ParseInstruction("IF r1", il));
    EXPECT_EQ(bench.vec4.TranslateValueTest(il, bench.block).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(bench.block.IsEmpty());
    // A DO's end without its loop: nothing to pop.
    EXPECT_EQ(bench.vec4.TranslateValueTest(bench.Instruction("UNTIL.z r1"), bench.block).word, ErrorCode::ERROR_FLAG);
    EXPECT_EQ(bench.vec4.TranslateTestedLoopEnd(bench.Instruction("END_WHILE"), *bench.list->GetAt(0), bench.block).word,
              ErrorCode::ERROR_FLAG);
}

} // namespace
} // namespace TARN
