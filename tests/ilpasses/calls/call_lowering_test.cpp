/*
 * Runs the passes that deal with subroutine calls: expanding conditional calls, turning nested
 * returns into breaks, guarding the call depth, inlining, and converting subroutines to routines.
 * Simple rewrites are given as IL text before and after; others run on a CPassBench, where the
 * program is evaluated or its opcodes are counted. A bench has to be split into functions before a
 * call pass is run on it directly. CallChain and the recursion text supply programs of known
 * depth.
 */
#include "tests/support/il/pass_bench.h"

namespace TARN::Test
{
namespace
{

using enum IL_OPCODE;

std::string Repeat(const std::string& text, uint32_t count)
{
    std::string repeated;
    while (count-- > 0)
        repeated += text;
    return repeated;
}

/// The main program and `length` subroutines, each of which calls the next `fanOut` times.
std::string CallChain(uint32_t length, uint32_t fanOut = 1)
{
    // CallChain(1) gives "CALL label(1); RETURN; LABEL label(1); ADD_I32 r0, r0, l(1); MOV o0, r0;
    // RETURN". The ADD and MOV at the end form the body of the deepest subroutine, so r0 counts
    // how often that one runs.
    std::string text;
    for (uint32_t label = 1; label <= length; ++label)
        text += Repeat("CALL label(" + std::to_string(label) + "); ", fanOut) + "RETURN; LABEL label(" + std::to_string(label) +
                "); ";
    return text + "ADD_I32 r0, r0, l(1); MOV o0, r0; RETURN";
}

// The call is unconditional, so nothing in the program ends the recursion. The MOV to o0 stands
// after the call and is reached when the inner activation comes back.
const std::string g_cEndlessRecursion =
    "CALL label(1); RETURN; LABEL label(1); ADD_I32 r0, r0, l(1); CALL label(1); MOV o0, r0; RETURN";

TEST(ConditionalCalls, BecomeCallsInsideAnIf)
{
    // The condition operand, with its relative index and offset, must arrive in the IF unchanged;
    // the call inside it is then unconditional.
    const std::string callee = "RETURN; LABEL label(1); MOV o0, v0; RETURN";
    ExpectRewrites(ExpandConditionalCalls, {{"indexed condition", "CALL_IF.z cb0[v0.x + 1].y label(1); " + callee,
                                             "IF.z cb0[v0.x + 1].y; CALL label(1); END_IF; " + callee}});
}

TEST(NestedReturns, BecomeBreaks)
{
    // This leads into several cases: it puts the code under test into subroutine 1, while the main
    // program returns once at its end and needs no rewrite.
    const std::string call = "CALL label(1); MOV o1, v1; RETURN; LABEL label(1); ";
    // The body is wrapped in a loop that runs once, so a BREAK lands on the one RETURN after it.
    // Inside a SWITCH, BREAK leaves just the switch; r34.x is therefore set to 1 first and tested
    // after END_SWITCH to leave the outer loop too. The early RETURN_IF.z also notes itself there:
    // the SELECT picks 1 if v0.y is 0 and otherwise keeps r34.x. In the last case label 1 calls
    // itself from a loop, where the return of the inner activation must not end the outer one.
    ExpectRewrites(
        LowerNestedReturns,
        {
            {"only at the end", call + "MOV o0, v0; RETURN", g_cUnchanged},
            {"in an if", call + "IF.z v0.x; RETURN; END_IF; MOV o0, v0; RETURN",
             call + "DO.single_pass; IF.z v0.x; BREAK; END_IF; MOV o0, v0; UNTIL.z l(0); RETURN"},
            {"in a switch", "RETURN_IF.z v0.y; SWITCH v0.x; CASE l(1); RETURN; END_SWITCH; MOV o0, v0",
             "MOV r34.x, l(0); DO.single_pass; SELECT_CMP_I32.eq r34.x, v0.y, l(0), l(1), r34.x; BREAK_IF.z v0.y;"
             "SWITCH v0.x; CASE l(1); MOV r34.x, l(1); BREAK; END_SWITCH; BREAK_IF.nz r34.x; MOV o0, v0; UNTIL.z l(0); RETURN"},
            {"on a predicate", "CMP_I32.lt p0, v0, v1; LOOP; RETURN_IF.nz p0.y; BREAK; END_LOOP; MOV o0, v0", g_cAnyChange},
            {"function body", "RETURN; LABEL_BODY label(1); RETURN_BODY_IF.z v0.x; RETURN_BODY",
             "RETURN; LABEL_BODY label(1); DO.single_pass; BREAK_IF.z v0.x; UNTIL.z l(0); RETURN_BODY"},
            {"routine",
             "CALL_ROUTINE label(1); RETURN; LABEL_ROUTINE label(1); RETURN_IF.z v0.x; MOV o0, v0; RETURN_ROUTINE label(1)",
             "CALL_ROUTINE label(1); RETURN; LABEL_ROUTINE label(1); DO.single_pass; BREAK_IF.z v0.x; MOV o0, v0; UNTIL.z l(0);"
             "RETURN_ROUTINE label(1)"},
            {"routine that names itself in an if",
             "CALL_ROUTINE label(1); RETURN; LABEL_ROUTINE label(1); IF.z v0.x; RETURN_ROUTINE label(1); END_IF; MOV o0, v0;"
             "RETURN_ROUTINE label(1)",
             "CALL_ROUTINE label(1); RETURN; LABEL_ROUTINE label(1); DO.single_pass; IF.z v0.x; BREAK; END_IF; MOV o0, v0;"
             "UNTIL.z l(0); RETURN_ROUTINE label(1)"},
            {"an inner activation returns alone",
             call + "NOT r0, r0; LOOP; RETURN_IF.z r0.x; CALL label(1); BREAK; END_LOOP; MOV o0, v0; RETURN", g_cAnyChange},
        });
}

TEST(CallDepth, IsGuardedFromThirtyTwoCallsOn)
{
    // A chain of n labels nests n calls deep. 31 is the deepest program that goes without a guard.
    ExpectRewrites(LimitCallDepth, {{"31 calls", CallChain(31), g_cUnchanged}, {"32 calls", CallChain(32), g_cAnyChange}});
}

TEST(CallDepth, StopsARecursion)
{
    const CPassBench bench(g_cEndlessRecursion);
    ASSERT_TRUE(bench.Split().Succeeded() && LimitCallDepth(*bench.shader).Succeeded());
    EXPECT_TRUE(bench.shader->GetProgramData().isCallDepthLimited);
    // Each activation adds 1 to r0 before it calls again, so 32 means that 32 activations ran and
    // the next call was skipped. The MOVs after the calls then still deliver r0.
    EXPECT_EQ(bench.Evaluate(1)[0].outputs[0], SILValue::Splat(32));
}

TEST(CallDepth, StopsARecursionOfConditionalCallsInThePreparation)
{
    // Once expanded, the conditional calls are plain calls, which the depth limit has to see.
    const CPassBench bench("CALL_IF.nz v0.x label(1); MOV o0, r0; RETURN;"
                           "LABEL label(1); ADD_I32 r0, r0, l(1); CALL_IF.nz v0.x label(1); RETURN");
    ASSERT_TRUE(bench.compiler->PrepareShader(*bench.shader).Succeeded());
    EXPECT_TRUE(bench.shader->GetProgramData().isCallDepthLimited);
    SILEnvironment environment;
    // With v0.x at 1, both CALL_IF.nz are taken each time, so nothing but the guard can end the
    // recursion.
    environment.inputs[0] = SILValue::Splat(1);
    EXPECT_EQ(EvaluateIL(*bench.shader, environment).outputs[0], SILValue::Splat(32));
}

ErrorCode Inline(const CPassBench& bench)
{
    EXPECT_TRUE(bench.Split().Succeeded());
    return InlineSubroutines(*bench.compiler, *bench.shader, false, 4);
}

TEST(Inlining, FollowsTheClientAndTheBudget)
{
    // D3D10 inlines by size: a single call goes in even at 900 instructions, five calls of 50 all
    // do, of five calls of 200 one does, and of 400 none. D3D12, D3D9 and OPENGL take all five at
    // 400, while OPENCL keeps even a lone call of 3.
    const struct
    {
        CLIENT client;
        uint32_t calls;
        uint32_t subroutineSize;
        size_t callsLeft;
    } cases[] = {
        {CLIENT::D3D10, 1, 900, 0}, {CLIENT::D3D10, 5, 50, 0},   {CLIENT::D3D10, 5, 200, 4},
        {CLIENT::D3D10, 5, 400, 5}, {CLIENT::D3D10, 5, 3, 0},    {CLIENT::D3D12, 5, 400, 0},
        {CLIENT::D3D9, 5, 400, 0},  {CLIENT::OPENGL, 5, 400, 0}, {CLIENT::OPENCL, 1, 3, 1},
    };
    for (const auto& [client, calls, size, callsLeft] : cases)
    {
        // The main program has 100 instructions.
        const CPassBench bench(Repeat("CALL label(1); ", calls) + Repeat("MOV o0, r0; ", 99 - calls) +
                                   "RETURN; LABEL label(1); " + Repeat("ADD_I32 r0, r0, v0; ", size - 2) + "RETURN",
                               client);
        // Evaluated before Inline, which rewrites the shader of the bench in place.
        const std::vector<SILResult> expected = bench.Evaluate(2);
        ASSERT_TRUE(Inline(bench).Succeeded());
        EXPECT_EQ(CountOpcode(bench.Main(), CALL), callsLeft) << calls << " calls of " << size;
        EXPECT_TRUE(bench.Evaluate(2) == expected);
    }
}

TEST(Inlining, TakesCalleesBeforeTheirCallers)
{
    const CPassBench bench(CallChain(5, 2), CLIENT::D3D12);
    ASSERT_TRUE(Inline(bench).Succeeded());
    EXPECT_EQ(CountOpcode(bench.Main(), CALL), 0u);
    // Each of the five levels doubles the single ADD of label 5: 2 copies in label 4, then 4, 8
    // and 16, and 32 in the main program. With the callees done first, a body no longer holds
    // calls when it is copied.
    EXPECT_EQ(CountOpcode(bench.Main(), ADD_I32), 32u);
}

TEST(Inlining, LeavesOrRefusesARecursion)
{
    const CPassBench bench(g_cEndlessRecursion, CLIENT::OPENGL);
    ASSERT_TRUE(Inline(bench).Succeeded());
    // For OPENGL the pass succeeds and leaves the recursion as it stands; for D3D12 the same
    // program is an error.
    EXPECT_EQ(bench.Code(), CanonicalIL(g_cEndlessRecursion));
    EXPECT_EQ(Inline(CPassBench(g_cEndlessRecursion, CLIENT::D3D12)).word, ErrorCode::Failed().word);
}

TEST(Inlining, SplitsALongConditionalOfAKernelUnlessItsConditionChanges)
{
    for (const bool changesCondition : {false, true})
    {
        const CPassBench bench("MOV r0, v0; IF.nz r0.x; MOV o0, v1; END_IF", CLIENT::OPENCL);
        // The MOV at the head of the IF writes either r0, which holds the condition, or r2, which
        // is unrelated. Once r0 is overwritten, a second IF on r0.x would no longer choose as the
        // first did.
        const auto list = Assemble(std::string("MOV r0, v0; IF.nz r0.x; MOV ") + (changesCondition ? "r0" : "r2") + ", l(0)");
        CILEmitter emit(*list);
        // With the IF and the MOV before them, these make 24576 instructions ahead of the first
        // inner IF, enough for the conditional to count as long.
        for (uint32_t count = 0; count < 24574; ++count)
            emit(ADD_I32, IL::Temp(1), IL::Temp(1), IL::Imm(1));
        ASSERT_TRUE(AssembleInto(*list, "IF.z v1.x; END_IF; MOV o0, r1; IF.z v1.x; END_IF; MOV o1, r1; END_IF; END").Succeeded());
        // Replaces the short program the bench was made from, so this has to come before the first
        // evaluation.
        bench.shader->SetMainList(*list);

        const std::vector<SILResult> expected = bench.Evaluate(1);
        ASSERT_TRUE(Inline(bench).Succeeded());
        // The list has three IFs, the long one and two empty ones inside it. A split repeats the
        // long one, giving four; if the condition changes, the three stay.
        EXPECT_EQ(CountOpcode(bench.Main(), IF), changesCondition ? 3u : 4u);
        EXPECT_EQ(bench.shader->GetSwitches().Value(SWITCH::UNROLL_SIZE_LIMIT), 32u);
        EXPECT_TRUE(bench.Evaluate(1) == expected);
    }
}

TEST(SubroutineConversion, MakesRoutinesAndKeepsTheEarlierOnes)
{
    // Labels keep their numbers when they become routines, and the converted ones are listed ahead
    // of routine 7. That routine was one from the start, yet the CALL in its body has to be turned
    // as well, because label 2 is no longer a subroutine.
    ExpectRewrites(ConvertSubroutines, {{"nested calls",
                                         "CALL label(1); CALL_ROUTINE label(7); RETURN; LABEL label(1); CALL label(2); RETURN;"
                                         "LABEL label(2); ADD_I32 r0, r0, v0; MOV o0, r0; RETURN; LABEL_ROUTINE label(7); CALL "
                                         "label(2); RETURN_ROUTINE label(7)",
                                         "CALL_ROUTINE label(1); CALL_ROUTINE label(7); RETURN; LABEL_ROUTINE label(1); "
                                         "CALL_ROUTINE label(2); RETURN_ROUTINE label(1);"
                                         "LABEL_ROUTINE label(2); ADD_I32 r0, r0, v0; MOV o0, r0; RETURN_ROUTINE label(2);"
                                         "LABEL_ROUTINE label(7); CALL_ROUTINE label(2); RETURN_ROUTINE label(7)"}});

    // Neither a recursion nor a conditional return, even one in a main program without calls, can
    // be converted.
    for (const std::string& text : {g_cEndlessRecursion, std::string("RETURN_IF.z v0.x")})
    {
        const CPassBench bench(text);
        ASSERT_TRUE(bench.Split().Succeeded());
        EXPECT_EQ(ConvertSubroutines(*bench.shader).word, ErrorCode::Failed().word) << text;
    }
}

TEST(SubroutineConversion, KeepsPhaseProgramsAndTheirCalls)
{
    const CPassBench bench("CALL label(1); RETURN; LABEL label(1); MOV o0, v0; RETURN");
    ASSERT_TRUE(bench.Split().Succeeded());
    const CRefPtr<CShaderFunction> phase = CShaderFunction::CreatePhase(0, 0, nullptr, bench.shader->GetVersion());
    ASSERT_TRUE(phase);
    phase->SetInstructions(*Assemble("CALL label(1); MOV o1, v1; RETURN"));
    // The phase is added after the split, so the call graph is built again to take in its call to
    // label 1 before the conversion.
    ASSERT_TRUE(bench.shader->AddFunction(*phase).Succeeded() && BuildCallGraph(*bench.shader).Succeeded());
    ASSERT_TRUE(ConvertSubroutines(*bench.shader).Succeeded());
    // The phase has its CALL rewritten but keeps its plain RETURN; label 1, called from both
    // programs, becomes a single routine.
    EXPECT_EQ(bench.Code(), CanonicalIL("CALL_ROUTINE label(1); RETURN; CALL_ROUTINE label(1); MOV o1, v1; RETURN;"
                                        "LABEL_ROUTINE label(1); MOV o0, v0; RETURN_ROUTINE label(1)"));
    EXPECT_EQ(bench.shader->GetFunctionCount(FUNCTION_LIST::PHASES), 1u);
}

} // namespace
} // namespace TARN::Test
