// Splitting a program into functions, and the graph of their calls.
#include "tests/support/il/pass_bench.h"

namespace TARN::Test
{
namespace
{

TEST(Splitting, FilesEachFunctionByKindAndDropsUnreachableCode)
{
    const std::string main = "IF.z v0.x; RETURN; END_IF; MOV o0, v0; RETURN; ";
    const std::string subroutine = "LABEL label(4); RETURN; ";
    const std::string routine = "LABEL_ROUTINE label(5); RETURN_ROUTINE label(5); ";
    // After the RETURN of the main program, "MOV o1, v0; END_IF" cannot be reached, and its END_IF
    // without an IF must go with it instead of counting as broken nesting. The MOV after
    // RETURN_ROUTINE is dropped likewise. In the result subroutine 4 comes before routine 5,
    // although the text has them the other way round.
    const CPassBench bench(main + "MOV o1, v0; END_IF; " + routine + "MOV r1, v1; " + subroutine);
    ASSERT_TRUE(bench.Split().Succeeded());
    EXPECT_EQ(bench.Code(), CanonicalIL(main + subroutine + routine));
    EXPECT_EQ(bench.Subroutine(4).GetKind(), FUNCTION_KIND::SUBROUTINE);
    EXPECT_NE(bench.shader->FindFunction(FUNCTION_LIST::ROUTINES, 5), nullptr);
}

TEST(Splitting, AFunctionThatRunsIntoTheNextLabelOrTheEndReturnsThere)
{
    // Routine 5 runs into label 4, label 4 into label 6, and label 6 into the end. Each gets the
    // return of its own kind: RETURN_ROUTINE for 5, RETURN for 4 and 6.
    const CPassBench bench("MOV o0, v0; LABEL_ROUTINE label(5); MOV r1, v1; LABEL label(4); MOV r0, v0; "
                           "LABEL label(6); LOOP; BREAK; END_LOOP");
    ASSERT_TRUE(bench.Split().Succeeded());
    // The main program ends the thread where it ends, and keeps no return of its own.
    EXPECT_EQ(bench.Code(), CanonicalIL("MOV o0, v0; LABEL label(4); MOV r0, v0; RETURN; LABEL label(6); LOOP; BREAK; END_LOOP; "
                                        "RETURN; LABEL_ROUTINE label(5); MOV r1, v1; RETURN_ROUTINE label(5)"));

    // Each body of a shared label returns from its own copy.
    const CPassBench bodies("RETURN; LABEL_BODY label(3); IF.z v0.x; RETURN_BODY; END_IF; MOV r0, v0");
    // The entry says that body 3 is also needed under label 8. It has to be in place before the
    // split, which makes the copy.
    ASSERT_TRUE(bodies.shader->GetProgramData().bodyCopies.Append({3, 8}));
    ASSERT_TRUE(bodies.Split().Succeeded());
    EXPECT_EQ(bodies.Code(), CanonicalIL("RETURN; LABEL_BODY label(3); IF.z v0.x; RETURN_BODY; END_IF; MOV r0, v0; RETURN_BODY; "
                                         "LABEL_BODY label(8); IF.z v0.x; RETURN_BODY; END_IF; MOV r0, v0; RETURN_BODY"));
}

TEST(Splitting, GivesEachCopyOfABodyItsOwnLabel)
{
    for (const CLIENT client : {CLIENT::D3D10, CLIENT::D3D9})
    {
        const CPassBench bench("RETURN; LABEL_BODY label(3); RETURN_BODY", client);
        ASSERT_TRUE(bench.shader->GetProgramData().bodyCopies.Append({3, 8}));
        // The same program and copy entry split for D3D10 and are refused for D3D9.
        ASSERT_EQ(bench.Split().Succeeded(), client == CLIENT::D3D10);
        if (client == CLIENT::D3D10)
        {
            EXPECT_EQ(bench.Code(), CanonicalIL("RETURN; LABEL_BODY label(3); RETURN_BODY; LABEL_BODY label(8); RETURN_BODY"));
        }
    }
}

TEST(Splitting, LeavesTheMainProgramAsItWasAndGivesEachFunctionItsOwnInstructions)
{
    const CPassBench bench("MOV o0, v0; RETURN; LABEL_BODY label(3); MOV r0, v0; RETURN_BODY; LABEL label(4); RETURN");
    ASSERT_TRUE(bench.shader->GetProgramData().bodyCopies.Append({3, 8}));
    // A reference to the list itself, so the checks after the split look at what the split did to
    // it.
    CShaderInstructionList& program = bench.shader->GetMainList();
    const std::string before = PrintIL(program);
    ASSERT_TRUE(bench.Split().Succeeded());

    // The main list reads back as the front end wrote it, label numbers included.
    ASSERT_TRUE(program.Expand().Succeeded());
    EXPECT_EQ(PrintIL(program), before);

    // No instruction object is in two lists: an edit in one body must not show in its copy.
    std::vector<const CShaderInstruction*> seen;
    // Collects addresses, not contents: equal instructions in the two bodies are expected, but
    // shared objects are not.
    for (const CShaderFunction& function : bench.shader->Functions())
        std::ranges::copy(function.GetInstructionList().Instructions(), std::back_inserter(seen));
    std::ranges::copy(program.Instructions(), std::back_inserter(seen));
    // Two in the main program, three in each body, two in the subroutine, and the eight of the main list.
    EXPECT_EQ(seen.size(), 2 + 3 + 3 + 2 + 8);
    // Sorting puts equal pointers side by side, which adjacent_find needs, as it compares
    // neighbours alone.
    std::ranges::sort(seen);
    EXPECT_EQ(std::ranges::adjacent_find(seen), seen.end());
}

TEST(Splitting, BrokenProgramsEndInAStatus)
{
    // The texts cover blocks left open, closed without a start or crossing each other, a second
    // ELSE, BREAK and CONTINUE without a loop, a label inside an open loop, calls to labels that
    // do not exist, and an interface call without a declared interface.
    for (const char* text :
         {"IF.z v0.x", "END_IF", "ELSE", "IF.z v0.x; ELSE; ELSE; END_IF", "LOOP; IF.z v0.x; END_LOOP; END_IF", "BREAK",
          "CASE l(1)", "END_SWITCH", "SWITCH v0.x; DEFAULT; CONTINUE; END_SWITCH", "LOOP; LABEL label(1); END_LOOP",
          "CALL label(9)", "CALL_ROUTINE label(9)", "CALL_INTERFACE cb0[0], l(0) label(0)"})
    {
        EXPECT_EQ(CPassBench(text).Split().word, ErrorCode::Failed().word) << text;
        // A fresh bench, since the first has already been through a split; the whole preparation
        // has to pass the failure on.
        const CPassBench bench(text);
        EXPECT_FALSE(bench.compiler->PrepareShader(*bench.shader).Succeeded()) << text;
    }
}

TEST(Splitting, AFailedSplitLeavesTheWholeMainProgramForTheNextRun)
{
    // Each fails after the first instruction has gone into the main program, and the body case after the main program is
    // filed and its label opened.
    for (const auto& [text, client] :
         {std::pair{"MOV o0, v0; LOOP; LABEL label(1); END_LOOP", CLIENT::D3D10},
          std::pair{"MOV o0, v0; IF.z v0.x; MOV o1, v0; LABEL label(2); RETURN", CLIENT::D3D10},
          std::pair{"MOV o0, v0; RETURN; LABEL_BODY label(3); MOV r0, v0; RETURN_BODY", CLIENT::D3D9}})
    {
        SCOPED_TRACE(text);
        const CPassBench bench(text, client);
        // The entry matters to the third text alone, the one with a LABEL_BODY, where D3D9 refuses
        // the copy. The other two fail on a label inside an open block.
        ASSERT_TRUE(bench.shader->GetProgramData().bodyCopies.Append({3, 8}));
        CShaderInstructionList& program = bench.shader->GetMainList();
        const std::string before = PrintIL(program);
        const uint32_t count = program.GetCount();
        EXPECT_EQ(SplitIntoFunctions(*bench.shader).word, ErrorCode::Failed().word);
        // Counted before Expand, so the instructions already moved to the main program must have
        // been put back by the failed split itself.
        EXPECT_EQ(program.GetCount(), count);
        ASSERT_TRUE(program.Expand().Succeeded());
        EXPECT_EQ(PrintIL(program), before);
        // A second run reads the same program and fails alike.
        EXPECT_EQ(SplitIntoFunctions(*bench.shader).word, ErrorCode::Failed().word);
        ASSERT_TRUE(program.Expand().Succeeded());
        EXPECT_EQ(PrintIL(program), before);
    }
}

TEST(CallGraph, NeedsAMainProgram)
{
    const auto compiler = MakeTestCompiler();
    const auto shader = MakeTestShader<CVertexShader>(*compiler);
    ASSERT_TRUE(AssembleInto(*shader, "RETURN").Succeeded() && SplitIntoFunctions(*shader).Succeeded());
    // The split succeeds on this shader, so the failure comes from building the graph, which needs
    // a main program to start from.
    EXPECT_EQ(BuildCallGraph(*shader).word, ErrorCode::Failed().word);
}

TEST(CallGraph, CountsReachableCallSitesAndMarksCycles)
{
    // The calls run from the main program to 1 twice, from 1 to 2, and between 2 and 3 in a
    // circle. Label 4 calls 1 but is called by nobody.
    const CPassBench bench("CALL label(1); CALL_IF.z v0.x label(1); RETURN; LABEL label(1); CALL label(2); RETURN;"
                           "LABEL label(2); CALL label(3); RETURN; LABEL label(3); CALL label(2); RETURN;"
                           "LABEL label(4); CALL label(1); RETURN");
    ASSERT_TRUE(bench.Split().Succeeded() && BuildCallGraph(*bench.shader).Succeeded());
    const auto node = [&](uint32_t label) -> auto&
    {
        return bench.Subroutine(label).CallGraph();
    };
    // Both calls of the main program lead to label 1, which is listed once as a callee. Its
    // callSiteCount of 2 stands for these two sites and leaves out the one in label 4.
    EXPECT_EQ(bench.Main().CallGraph().callees.Size(), 1u);
    EXPECT_EQ(node(1).callSiteCount, 2u);
    EXPECT_EQ(node(1).callers.Size(), 2u);
    // Label 1 leads into the circle of 2 and 3 without being part of it, so it reaches a recursion
    // but is not in a cycle.
    EXPECT_TRUE(node(1).reachesRecursion && node(2).isInCycle && node(3).isInCycle);
    EXPECT_FALSE(node(1).isInCycle || node(4).isVisited);
}

TEST(CallGraph, AnInterfaceCallReachesTheBodyOfEveryTable)
{
    const CPassBench bench(
        "CALL_INTERFACE cb0[0], l(0) label(0); RETURN; LABEL_BODY label(0); RETURN_BODY; LABEL_BODY label(1); RETURN_BODY");
    const uint32_t numbers[] = {0, 1};
    // Iterating by reference makes &number point into the array, where it serves as a list of one
    // body. Table 0 thus holds body 0, and table 1 body 1.
    for (const uint32_t& number : numbers)
    {
        bench.shader->DeclareFunctionBody(number);
        ASSERT_TRUE(bench.shader->DeclareFunctionTable(number, {&number, 1}).Succeeded());
    }
    // The interface is declared before the split, which refuses an interface call that has no
    // declaration behind it.
    ASSERT_TRUE(bench.shader->DeclareInterface(0, 1, 1, numbers).Succeeded() && bench.Split().Succeeded());
    // One call site yields two callees, as either table may be chosen at run time. The bodies add
    // one level of depth but no weighted depth.
    EXPECT_EQ(bench.Main().CallGraph().callees.Size(), 2u);
    EXPECT_EQ(bench.Main().CallGraph().depthBelow, 1u);
    EXPECT_EQ(bench.Main().CallGraph().weightedDepthBelow, 0u);
}

} // namespace
} // namespace TARN::Test
