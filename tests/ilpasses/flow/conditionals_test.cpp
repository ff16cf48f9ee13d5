/*
 * Runs the control-flow passes on short IL programs and compares the result with expected text. A
 * case consists of a name, the program and its expected form, where g_cUnchanged demands that the
 * pass leaves the program alone and g_cAnyChange leaves the new form open. Tests that need more
 * than this build a CPassBench themselves, to look at the changed flag, to compare evaluated
 * outputs before and after, or to count allocations.
 */
#include "tests/support/allocation_failure.h"
#include "tests/support/il/pass_bench.h"

namespace TARN::Test
{
namespace
{

// Copying an input into r1 gives the passes a temporary whose value can't be known beforehand, so
// what they learn about it has to come from the conditions around it.
const std::string g_cLoad = "MOV r1, v0; ";
// Opens a block in which r1.x is 3. A text that starts with this has to supply the closing END_IF.
const std::string g_cIfThree = g_cLoad + "IF_CMP_I32.eq r1.x, l(3); ";

// Drops the changed flag, so that the pass has the shape ExpectRewrites takes.
ErrorCode Fold(CShader& shader)
{
    bool changed = false;
    return FoldKnownConditions(shader, changed);
}

TEST(KnownConditions, DecideNestedBlocks)
{
    // With r1.x known to be 3, IF.z r1.x is false and its else branch replaces the whole
    // conditional, including the test of v1.x nested in the other branch. In the switch, CASE l(1)
    // can't match and goes, while DEFAULT stays. Knowing that r1.x is not 5 is enough to drop a
    // test for 5, and inside CASE l(1) the value is 1, so IF.nz holds. Facts belong to single
    // channels: a write to r1.y leaves the one about r1.x standing.
    ExpectRewrites(
        Fold, {
                  {"same test", g_cIfThree + "IF_CMP_I32.eq r1.x, l(3); MOV o0, v1; ELSE; MOV o0, v2; END_IF; END_IF",
                   g_cIfThree + "MOV o0, v1; END_IF"},
                  {"other value", g_cIfThree + "IF.z r1.x; IF.z v1.x; ELSE; END_IF; ELSE; MOV o0, v2; END_IF; END_IF",
                   g_cIfThree + "MOV o0, v2; END_IF"},
                  {"excluded value", g_cLoad + "IF_CMP_U32.ne r1.x, l(5); IF_CMP_U32.eq r1.x, l(5); MOV o0, v1; END_IF; END_IF",
                   g_cLoad + "IF_CMP_U32.ne r1.x, l(5); END_IF"},
                  {"immediate", "IF.nz l(0); MOV o0, v1; ELSE; MOV o0, v2; END_IF", "MOV o0, v2"},
                  {"write to another channel", g_cIfThree + "MOV r1.y, v1; IF.nz r1.x; MOV o0, v1; END_IF; END_IF",
                   g_cIfThree + "MOV r1.y, v1; MOV o0, v1; END_IF"},
                  {"cases that cannot match",
                   g_cIfThree + "SWITCH r1.x; CASE l(1); MOV o0, v1; BREAK; CASE l(3); MOV o0, v2; BREAK; DEFAULT; MOV o0, v3; "
                                "END_SWITCH; END_IF",
                   g_cIfThree + "SWITCH r1.x; CASE l(3); MOV o0, v2; BREAK; DEFAULT; MOV o0, v3; END_SWITCH; END_IF"},
                  {"a case is a fact",
                   g_cLoad + "SWITCH r1.x; CASE l(1); IF.nz r1.x; MOV o0, v1; END_IF; BREAK; MOV o1, v1; END_SWITCH",
                   g_cLoad + "SWITCH r1.x; CASE l(1); MOV o0, v1; BREAK; END_SWITCH"},
              });
}

TEST(KnownConditions, LeaveWhatIsNotKnown)
{
    // With r1.x known to be 3 this test would fold, so it survives exactly where that fact has
    // been lost.
    const std::string test = "IF.nz r1.x; MOV o0, v1; END_IF; ";
    // A write to r1.x ends the fact, also when it sits in a loop or in a called function. The else
    // branch knows merely that the value is not 3, which says nothing about zero. CASE l(1) can be
    // entered from CASE l(0), so r1.x may be 0 or 1 there. Floats need care because 0.0 and -0.0
    // compare equal with different bits: after a float test against 0.0 the register may hold
    // -0.0, which IF.nz counts as nonzero.
    ExpectRewrites(
        Fold,
        {
            {"write", g_cIfThree + "MOV r1.x, v1; " + test + "END_IF", g_cUnchanged},
            {"write in a loop", g_cIfThree + "LOOP; MOV r1.x, v1; BREAK; END_LOOP; " + test + "END_IF", g_cUnchanged},
            {"test in a loop", g_cIfThree + "LOOP; " + test + "BREAK; END_LOOP; END_IF", g_cUnchanged},
            {"call", g_cIfThree + "CALL label(1); " + test + "END_IF; RETURN; LABEL label(1); MOV r1, l(0); RETURN",
             g_cUnchanged},
            {"else", g_cIfThree + "ELSE; " + test + "END_IF", g_cUnchanged},
            {"negation", g_cIfThree + "IF_CMP_I32.eq -r1.x, l(3); MOV o0, v1; END_IF; END_IF", g_cUnchanged},
            {"full swizzle", g_cIfThree + "IF.nz r1; MOV o0, v1; END_IF; END_IF", g_cUnchanged},
            {"fall-through", g_cLoad + "SWITCH r1.x; CASE l(0); CASE l(1); " + test + "END_SWITCH", g_cUnchanged},
            {"two zeros", g_cLoad + "IF_CMP_F32.eq r1.x, l(0.0); IF_CMP_F32.eq r1.x, l(-0.0); MOV o0, v1; END_IF; END_IF",
             g_cUnchanged},
            {"a float zero may have a bit set", "MOV r1, l(-0.0); IF_CMP_F32.eq r1.x, l(0.0); " + test + "END_IF", g_cUnchanged},
        });
}

TEST(KnownConditions, AreFoldedByThePreparationUntilARoundFindsNothingNew)
{
    // A case becomes a fact only once the break before it is unconditional: one case a round, and no value to propagate.
    std::string text = g_cLoad + "SWITCH r1.x;";
    // Each case compares r1.x with its own label, and the break depends on that comparison. Until
    // it folds, control may fall into the next case, whose value is then uncertain.
    for (const std::string value : {"l(0)", "l(1)", "l(2)", "l(3)", "l(4)"})
        text += "CASE " + value + "; ADD_I32 o0, v1, " + value + "; IF_CMP_I32.eq r1.x, " + value + "; BREAK; END_IF;";
    // Without propagation the folding goes on while it folds something. With it, the first round after which propagation
    // finds nothing ends the repetition, and only the run after the switch passes follows.
    for (const auto& [propagates, conditionsLeft] : {std::pair{0u, 0u}, std::pair{1u, 3u}})
    {
        // Five comparisons are at stake. Folding alone removes all five, one per round; with
        // propagation one goes in the first round and one in the later run, which leaves three.
        const CPassBench bench(text + "END_SWITCH");
        bench.shader->SetCompilerSwitch(SWITCH::FOLD_KNOWN_CONDITIONS, 1);
        bench.shader->SetCompilerSwitch(SWITCH::PROPAGATE_KNOWN_VALUES, propagates);
        // Keeps the switch whole, so that the last folding still has cases to learn from.
        bench.shader->SetCompilerSwitch(SWITCH::EXPAND_SWITCHES, 0);

        // Has to be evaluated before the preparation, which rewrites the same shader in place.
        const std::vector<SILResult> expected = bench.Evaluate();
        ASSERT_TRUE(bench.compiler->PrepareShader(*bench.shader).Succeeded());
        EXPECT_EQ(CountOpcode(bench.Main(), IL_OPCODE::IF_CMP_I32), conditionsLeft) << bench.Code();
        EXPECT_TRUE(bench.Evaluate() == expected) << bench.Code();
    }
}

TEST(KnownConditions, ReportWhetherAnythingWent)
{
    const CPassBench bench("IF.nz l(1); MOV o0, v0; END_IF");
    ASSERT_TRUE(bench.Split().Succeeded());
    // Both runs work on the same shader: the first removes the conditional, so the second finds
    // nothing to do.
    for (const bool expected : {true, false})
    {
        // Starting from the opposite value makes the test fail if the pass leaves the flag
        // unwritten.
        bool changed = !expected;
        ASSERT_TRUE(FoldKnownConditions(*bench.shader, changed).Succeeded());
        EXPECT_EQ(changed, expected);
    }
}

TEST(EmptyBranches, AreRemoved)
{
    // Removing an empty inner conditional can empty the outer one, so the nested case vanishes
    // entirely. When just the then branch is empty, the test is inverted and the else branch takes
    // its place: gt becomes le, eq becomes ne. For floats this works with eq and ne, which are
    // opposites even for a NaN. It doesn't work with gt: a NaN fails both gt and le, so the
    // inverted test would skip a move that the else branch used to run.
    ExpectRewrites(
        RemoveEmptyIfElse,
        {
            {"nested", "IF.z v0.x; IF.nz v0.y; ELSE; END_IF; END_IF; MOV o0, v1", "MOV o0, v1"},
            {"empty else", "IF.z v0.x; MOV o0, v1; ELSE; END_IF", "IF.z v0.x; MOV o0, v1; END_IF"},
            {"empty then", "IF.z v0.x; IF.z v0.y; END_IF; ELSE; MOV o0, v1; END_IF", "IF.nz v0.x; MOV o0, v1; END_IF"},
            {"compare", "IF_CMP_I32.gt v0.x, l(3); ELSE; MOV o0, v1; END_IF", "IF_CMP_I32.le v0.x, l(3); MOV o0, v1; END_IF"},
            {"float equality", "IF_CMP_F32.eq v0.x, l(0.0); ELSE; MOV o0, v1; END_IF",
             "IF_CMP_F32.ne v0.x, l(0.0); MOV o0, v1; END_IF"},
            {"a NaN takes the else", "MOV r0, l(0x7FC00000); IF_CMP_F32.gt r0.x, l(1.0); ELSE; MOV o0, v1; END_IF", g_cUnchanged},
        });
}

TEST(ShortConditionals, BecomePredicated)
{
    // The predicate is set when r1.x is zero, so instructions from a zero test run under p0.x and
    // those from the opposite branch under -p0.x.
    const std::string compare = g_cLoad + "CMP_I32.eq p0.x, r1.x, l(0); ";
    // Both branches of the first case overwrite r1, the register tested. That is harmless because
    // the comparison is made once, ahead of the moves. An empty conditional leaves no comparison
    // behind. With the limit of 4, one move in each branch is converted and four moves in one
    // branch are not. Where p0 is still read after the conditional, writing it would destroy the
    // earlier result, so the code stays.
    ExpectRewrites(
        [](CShader& shader) { return ConvertShortIfElse(shader, 4); },
        {
            {"if and else", g_cLoad + "IF.nz r1.x; MOV r1, v1; ELSE; MOV r1, v2; END_IF; MOV o0, r1",
             compare + "(-p0.x) MOV r1, v1; (p0.x) MOV r1, v2; MOV o0, r1"},
            {"zero test", g_cLoad + "IF.z r1.x; MOV o0, v1; END_IF", compare + "(p0.x) MOV o0, v1"},
            {"empty", g_cLoad + "IF.z r1.x; END_IF", g_cLoad},
            {"too long", g_cLoad + "IF.z r1.x; MOV o0, v1; MOV o1, v1; MOV o2, v1; MOV o3, v1; END_IF", g_cUnchanged},
            {"not a temporary", "IF.z v0.x; MOV o0, v1; END_IF", g_cUnchanged},
            {"indexed", g_cLoad + "IF.z r1.x; MOV r32[r1.x], v1; END_IF", g_cUnchanged},
            {"not predicable", g_cLoad + "IF.z r1.x; MIN_I32 o0, v1, v2; END_IF", g_cUnchanged},
            {"predicate in use", g_cLoad + "CMP_I32.lt p0, v1, v2; IF.z r1.x; MOV o0, v1; END_IF; IF.nz p0.x; MOV o1, v1; END_IF",
             g_cUnchanged},
        });
}

TEST(SingleIterationLoops, BecomeStraightCode)
{
    // A loop goes when its body ends in an unconditional break and nothing can start a second
    // round. Whatever follows that break is unreachable and goes too, even a whole loop. A BREAK
    // inside a switch leaves the switch and doesn't count as an exit of the loop. A break under a
    // condition would lose its target if the loop went, and CONTINUE_IF can begin another round,
    // so both keep the loop.
    ExpectRewrites(RemoveSingleIterationLoops,
                   {
                       {"plain", "LOOP; MOV o0, v0; BREAK; MOV o0, v1; END_LOOP", "MOV o0, v0"},
                       {"loop after the break", "LOOP; MOV o0, v0; BREAK; LOOP; MOV o0, v1; BREAK_IF.z l(0); END_LOOP; END_LOOP",
                        "MOV o0, v0"},
                       {"inner only", "LOOP; LOOP; MOV o0, v0; BREAK; END_LOOP; BREAK_IF.z l(0); END_LOOP",
                        "LOOP; MOV o0, v0; BREAK_IF.z l(0); END_LOOP"},
                       {"break of a switch", "LOOP; SWITCH v0.x; CASE l(1); BREAK; END_SWITCH; MOV o0, v0; BREAK; END_LOOP",
                        "SWITCH v0.x; CASE l(1); BREAK; END_SWITCH; MOV o0, v0"},
                       {"conditional break", "LOOP; IF.z v0.x; BREAK; END_IF; MOV o0, v0; BREAK; END_LOOP", g_cUnchanged},
                       {"continue", "LOOP; NOT r0, r0; CONTINUE_IF.nz r0.x; BREAK; END_LOOP", g_cUnchanged},
                   });
}

TEST(DoLoopContinues, MoveTheUntilTestToTheLoopsHead)
{
    const std::string count = "MOV r5, l(0); ";
    // In a DO loop a continue goes to the UNTIL test, but in a LOOP it goes to the head, so the
    // test moves there. The flag r34.x is 0 on entry, which skips the test in the first round, and
    // 1 from then on. It is cleared right before the LOOP, inside any enclosing loop; otherwise a
    // second entry would test the r6.x left from the first and leave at once.
    const std::string head = "MOV r34.x, l(0); LOOP; IF.nz r34.x; BREAK_IF.nz r6.x; END_IF; MOV r34.x, l(1); ";
    // In the first case r5.x counts 1, 2, 3. At 3 r6.x is set, the continue reaches the head with
    // the flag at 1, and the loop ends there with r5.x still 3, as it did before. The nested case
    // converts just the inner loop, since the outer DO has no continue of its own. Likewise a
    // continue that belongs to an inner LOOP changes nothing for the DO around it. The single_pass
    // mark carries over to the new loop.
    ExpectRewrites(
        LowerDoLoopContinues,
        {
            {"conditional continue",
             count + "DO; ADD_I32 r5.x, r5.x, l(1); CMP_I32.eq r6.x, r5.x, l(3); CONTINUE_IF.nz r6.x; UNTIL.nz r6.x; MOV o0, r5",
             count + head + "ADD_I32 r5.x, r5.x, l(1); CMP_I32.eq r6.x, r5.x, l(3); CONTINUE_IF.nz r6.x; END_LOOP; MOV o0, r5"},
            {"continue in an if, from a single pass",
             count + "DO.single_pass; IF.z v0.x; MOV r6.x, l(1); CONTINUE; END_IF; MOV r6.x, l(1); UNTIL.nz r6.x; MOV o0, r6",
             count + "MOV r34.x, l(0); LOOP.single_pass; IF.nz r34.x; BREAK_IF.nz r6.x; END_IF; MOV r34.x, l(1); IF.z v0.x; "
                     "MOV r6.x, l(1); CONTINUE; END_IF; MOV r6.x, l(1); END_LOOP; MOV o0, r6"},
            {"nested, the inner one with a continue",
             count + "DO; ADD_I32 r5.x, r5.x, l(1); DO; ADD_I32 r5.y, r5.y, l(1); CMP_I32.ge r6.x, r5.y, l(2); "
                     "CONTINUE_IF.nz r6.x; UNTIL.nz r6.x; CMP_I32.ge r7.x, r5.x, l(3); UNTIL.nz r7.x; MOV o0, r5",
             count + "DO; ADD_I32 r5.x, r5.x, l(1); " + head +
                 "ADD_I32 r5.y, r5.y, l(1); CMP_I32.ge r6.x, r5.y, l(2); CONTINUE_IF.nz r6.x; END_LOOP; "
                 "CMP_I32.ge r7.x, r5.x, l(3); UNTIL.nz r7.x; MOV o0, r5"},
            {"the continue of an inner loop",
             count + "DO; LOOP; ADD_I32 r5.x, r5.x, l(1); CMP_I32.lt r6.x, r5.x, l(2); CONTINUE_IF.nz r6.x; BREAK; END_LOOP; "
                     "CMP_I32.ge r6.x, r5.x, l(4); UNTIL.nz r6.x; MOV o0, r5",
             g_cUnchanged},
            {"without a continue", count + "DO; ADD_I32 r5.x, r5.x, l(1); CMP_I32.ge r6.x, r5.x, l(3); UNTIL.nz r6.x; MOV o0, r5",
             g_cUnchanged},
        });
}

TEST(DoLoopContinues, KeepWhatTheLoopsComputeAroundOtherFlow)
{
    // The zeros matter: a continue can come before the comparison that writes r6.x, and one loop
    // tests r8.x at its head before computing it. Both then read 0 and go on.
    const std::string count = "MOV r5, l(0); MOV r6, l(0); MOV r7, l(0); MOV r8, l(0); MOV r0, v0; ";
    // Ends the loop once r5.x has reached 6 and writes out r0, whose channels record which paths
    // were taken.
    const std::string until = "CMP_I32.ge r6.x, r5.x, l(6); UNTIL.nz r6.x; MOV o0, r0; MOV o1, r5";
    // In the switch case r5.x runs from 1 to 6 and r9.x is 1, 2, 3, 0, 1, 2. Two rounds continue
    // and add 1 to r0.x each, two take the default and add to r0.z, and the four that don't
    // continue add 7 to r0.w, 28 in all. Taking the switch's break for the loop's, or the continue
    // for the switch's, would change these sums.
    ExpectRewrites(
        LowerDoLoopContinues,
        {
            // A switch takes the break, the loop the continue.
            {"a switch with a continue and a break",
             count +
                 "DO; ADD_I32 r5.x, r5.x, l(1); AND r9.x, r5.x, l(3); SWITCH r9.x; CASE l(1); "
                 "ADD_I32 r0.x, r0.x, l(1); CONTINUE; CASE l(2); BREAK; DEFAULT; ADD_I32 r0.z, r0.z, l(1); "
                 "END_SWITCH; ADD_I32 r0.w, r0.w, l(7); " +
                 until,
             g_cAnyChange},
            {"a break and a continue",
             count +
                 "DO; ADD_I32 r5.x, r5.x, l(1); IF_CMP_I32.lt r5.x, v1.x; CONTINUE; END_IF; "
                 "IF_CMP_I32.eq r5.x, v2.x; BREAK; END_IF; ADD_I32 r0, r0, r5.x; " +
                 until,
             g_cAnyChange},
            {"in a loop that has a continue of its own",
             count + "LOOP; ADD_I32 r7.x, r7.x, l(1); BREAK_IF.nz r8.x; DO; ADD_I32 r5.x, r5.x, l(1); "
                     "CMP_I32.ge r6.x, r5.x, r7.x; CONTINUE_IF.nz v1.x; ADD_I32 r0, r0, l(3); UNTIL.nz r6.x; "
                     "CMP_I32.ge r8.x, r7.x, l(4); CONTINUE_IF.nz v2.x; ADD_I32 r0.y, r0.y, l(100); END_LOOP; "
                     "MOV o0, r0",
             count + "LOOP; ADD_I32 r7.x, r7.x, l(1); BREAK_IF.nz r8.x; MOV r34.x, l(0); LOOP; IF.nz r34.x; "
                     "BREAK_IF.nz r6.x; END_IF; MOV r34.x, l(1); ADD_I32 r5.x, r5.x, l(1); CMP_I32.ge r6.x, r5.x, r7.x; "
                     "CONTINUE_IF.nz v1.x; ADD_I32 r0, r0, l(3); END_LOOP; CMP_I32.ge r8.x, r7.x, l(4); "
                     "CONTINUE_IF.nz v2.x; ADD_I32 r0.y, r0.y, l(100); END_LOOP; MOV o0, r0"},
            // Each function has a flag of its own.
            {"calling a function that lowers one too",
             count +
                 "DO; ADD_I32 r5.x, r5.x, l(1); CALL label(1); CMP_I32.ge r6.x, r5.x, l(6); CONTINUE_IF.nz v1.x; "
                 "ADD_I32 r0.y, r0.y, l(5); " +
                 until +
                 "; RETURN; LABEL label(1); MOV r15, l(0); DO; ADD_I32 r15.x, r15.x, l(1); CMP_I32.ge r16.x, r15.x, l(3); "
                 "CONTINUE_IF.nz v2.x; ADD_I32 r0.x, r0.x, r15.x; UNTIL.nz r16.x; RETURN",
             g_cAnyChange},
        });
}

TEST(DoLoopContinues, ReportRunningOutOfMemoryAndLeakNothing)
{
    const std::string text = "MOV r5, l(0); DO; ADD_I32 r5.x, r5.x, l(1); CMP_I32.eq r6.x, r5.x, l(3); CONTINUE_IF.nz r6.x; "
                             "UNTIL.nz r6.x; MOV o0, r5";
    // The first bench fills what the library keeps for good.
    ASSERT_TRUE(LowerDoLoopContinues(*CPassBench(text).shader).Succeeded());
    for (uint64_t permitted = 0;; ++permitted)
    {
        // Declared outside the inner scope, so that it outlives the bench and can count the blocks
        // left after the bench is gone.
        CAllocationWatch watch;
        bool hasFailed = false;
        {
            const CPassBench bench(text);
            ASSERT_TRUE(bench.Split().Succeeded());
            // Refusals start after the text is assembled and split, so they hit the pass alone.
            watch.FailAfter(permitted);
            const ErrorCode status = LowerDoLoopContinues(*bench.shader);
            hasFailed = watch.HasFailed();
            // The result is saved first and the refusals end here, because the assertion's message
            // and the bench's destructor may need memory themselves.
            watch.StopFailing();
            ASSERT_EQ(status.word, (hasFailed ? ErrorCode::OutOfMemory() : ErrorCode::Ok()).word) << permitted;
        }
        // Holds for the runs that were cut short too: a pass that gives up halfway has to leave
        // everything it took to an owner.
        ASSERT_EQ(watch.LiveBlocks(), 0) << permitted;
        // The pass allocates, so the first refusal reaches it.
        ASSERT_TRUE(hasFailed || permitted > 0);
        // A run without a refusal means all smaller allowances have been tried.
        if (!hasFailed)
            return;
    }
}

} // namespace
} // namespace TARN::Test
