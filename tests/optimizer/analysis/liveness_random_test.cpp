#include "tests/optimizer/analysis/liveness_bench.h"

namespace TARN
{
namespace
{

class RandomPrograms : public testing::TestWithParam<uint32_t>
{
};

TEST_P(RandomPrograms, LivenessAndDefUseAgreeWithASlowComputation)
{
    const std::string text = CRandomIRProgram(GetParam(), g_cRegisterCount).Generate();
    SCOPED_TRACE(text);
    // The dead go in a walk of their own, or in the walk that builds the summaries.
    for (const bool buildsSummaries : {false, true})
    {
        SCOPED_TRACE(buildsSummaries ? "with summaries" : "without summaries");
        CIRProgram program;
        CFlowGraph& graph = *program.AddFunction(text).GetFlowGraph();
        ASSERT_TRUE(program.status.Succeeded()) << program.status.word;
        RecordChains(graph, *program.chains);
        const std::map<uint32_t, size_t> writersBefore = CountWriters(graph);
        const SReferenceLiveness expected(graph);
        const std::set<const CIRInstruction*> kept = expected.Kept(graph);

        CLivenessPass liveness(program.program, 1, false);
        ASSERT_TRUE(liveness.Run(g_cRegisterCount, {.computesTransitiveSummaries = buildsSummaries}).Succeeded());

        std::set<const CIRInstruction*> left;
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        {
            const CBlockLiveness* sets = FindBlockLiveness(*block);
            ASSERT_TRUE(sets);
            EXPECT_EQ(Members(sets->liveIn), expected.liveIn.at(block.Get())) << "live-in of B" << graph.IndexOf(*block);
            EXPECT_EQ(Members(sets->liveOut), expected.liveOut.at(block.Get())) << "live-out of B" << graph.IndexOf(*block);
            for (const CIRInstruction& instruction : block->Instructions())
                left.insert(&instruction);
        }
        EXPECT_EQ(left.size(), kept.size()) << "exactly the dead instructions are removed";
        EXPECT_TRUE(std::ranges::includes(kept, left));
        ExpectChainsMatchProgram(graph, *program.chains, writersBefore);
    }
}

TEST_P(RandomPrograms, TheWalkAlongTheControlTreeFindsTheSameSets)
{
    const std::string text = CRandomIRProgram(GetParam(), g_cRegisterCount).Generate();
    SCOPED_TRACE(text);
    CIRProgram program;
    CFlowGraph& graph = *program.AddFunction(text).GetFlowGraph();
    ASSERT_TRUE(program.status.Succeeded());
    ASSERT_TRUE(graph.ComputeDominators().Succeeded() && graph.ComputePostDominators().Succeeded());
    ASSERT_TRUE(graph.RunStructuralAnalysis().Succeeded());
    if (!graph.StructuralAnalysis().IsFullyReduced())
        GTEST_SKIP() << "no control tree";
    const SReferenceLiveness expected(graph);
    program.program.SetStructured(true);
    // A whole run of one function without calls goes register by register: the walk along the tree is asked for itself.
    CLivenessPass liveness(program.program, 1, false);
    ASSERT_TRUE(liveness.SolveControlTrees(g_cRegisterCount, false).Succeeded());
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        EXPECT_EQ(Members(FindBlockLiveness(*block)->liveIn), expected.liveIn.at(block.Get())) << "B" << graph.IndexOf(*block);
        EXPECT_EQ(Members(FindBlockLiveness(*block)->liveOut), expected.liveOut.at(block.Get())) << "B" << graph.IndexOf(*block);
    }
}

TEST_P(RandomPrograms, ACountBelowTheRegistersNamedIsWidenedToThem)
{
    // A set that grew past the count never again equalled one of the count's size, and the rounds did not end.
    const std::string text = CRandomIRProgram(GetParam(), g_cRegisterCount).Generate();
    SCOPED_TRACE(text);
    for (const bool isStructured : {false, true})
    {
        CIRProgram program;
        CFlowGraph& graph = *program.AddFunction(text).GetFlowGraph();
        ASSERT_TRUE(program.status.Succeeded());
        ASSERT_TRUE(graph.ComputeDominators().Succeeded() && graph.ComputePostDominators().Succeeded());
        ASSERT_TRUE(graph.RunStructuralAnalysis().Succeeded());
        if (isStructured && !graph.StructuralAnalysis().IsFullyReduced())
            continue;
        const SReferenceLiveness expected(graph);
        program.program.SetStructured(isStructured);
        CLivenessPass liveness(program.program, 1, false);
        CLivenessPass::SOptions options;
        options.computesKillSummaries = true;
        options.computesTransitiveSummaries = true;
        ASSERT_TRUE(liveness.Run(2, options).Succeeded());
        if (isStructured)
        {
            ASSERT_TRUE(liveness.SolveControlTrees(2, false).Succeeded());
        }
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        {
            EXPECT_EQ(Members(FindBlockLiveness(*block)->liveIn), expected.liveIn.at(block.Get()))
                << "B" << graph.IndexOf(*block);
            EXPECT_EQ(Members(FindBlockLiveness(*block)->liveOut), expected.liveOut.at(block.Get()))
                << "B" << graph.IndexOf(*block);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomPrograms, testing::Range(1u, 61u));

std::vector<std::string> SplitStatements(const std::string& text)
{
    std::vector<std::string> statements;
    for (size_t start = 0; start < text.size();)
    {
        const size_t end = std::min(text.find(" ; ", start), text.size());
        if (end > start)
            statements.push_back(text.substr(start, end - start));
        start = end + 3;
    }
    return statements;
}

std::string JoinStatements(const std::vector<std::string>& statements)
{
    std::string text;
    for (const std::string& statement : statements)
        text += (text.empty() ? "" : " ; ") + statement;
    return text;
}

/// A random program with more than structured flow: for some seeds a branch into a label further on, which can give a loop a
/// second entry, and phis at the top of every labelled block that several edges reach, one source for each edge, naming
/// registers at random, their own result among them. Empty when the seed's program could not be built so.
std::string MakeProgramWithPhis(uint32_t seed)
{
    std::mt19937 random(seed);
    const auto pick = [&](uint32_t count) { return static_cast<uint32_t>(random() % count); };
    const auto registerName = [&] { return "r" + std::to_string(1 + pick(g_cRegisterCount - 1)); };
    std::vector<std::string> statements = SplitStatements(CRandomIRProgram(seed, g_cRegisterCount).Generate());
    std::vector<size_t> labels;
    for (size_t index = 1; index < statements.size(); ++index)
    {
        if (statements[index].front() == 'L' && statements[index].back() == ':')
            labels.push_back(index);
    }
    if (!labels.empty() && pick(3) != 0)
    {
        const size_t target = labels[pick(static_cast<uint32_t>(labels.size()))];
        const std::string label = statements[target].substr(0, statements[target].size() - 1);
        statements.insert(statements.begin() + pick(static_cast<uint32_t>(target)), "if " + label + " " + registerName());
    }
    // The edges into each labelled block, from the program built without phis.
    std::map<std::string, uint32_t> edges;
    {
        CIRProgram program;
        const CFlowGraph* graph = program.AddFunction(JoinStatements(statements)).GetFlowGraph();
        if (!program.status.Succeeded() || !graph)
            return {};
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            const std::string text = CIRProgram::Instructions(*block);
            const size_t colon = text.find(':');
            if (block->GetPredecessorCount() >= 2 && !text.empty() && text.front() == 'L' && colon != std::string::npos)
                edges[text.substr(0, colon + 1)] = block->GetPredecessorCount();
        }
    }
    for (size_t index = statements.size(); index-- > 0;)
    {
        const auto found = edges.find(statements[index]);
        if (found == edges.end())
            continue;
        std::vector<std::string> phis;
        for (uint32_t count = 1 + pick(2); count > 0; --count)
        {
            const std::string result = registerName();
            std::string phi = "phi " + result + " =";
            for (uint32_t edge = 0; edge < found->second; ++edge)
                phi += " " + (pick(4) == 0 ? result : registerName());
            phis.push_back(phi);
        }
        // After every label that opens the block.
        size_t after = index + 1;
        while (after < statements.size() && statements[after].front() == 'L' && statements[after].back() == ':')
            ++after;
        statements.insert(statements.begin() + static_cast<std::ptrdiff_t>(after), phis.begin(), phis.end());
    }
    return JoinStatements(statements);
}

TEST(Liveness, ProgramsWithPhisAndSecondLoopEntriesAgreeWithASlowComputation)
{
    // Alone, the program is solved register by register; beside a subroutine, which nothing calls, block by block. The
    // summaries are built in the walk, or after the block-by-block solve.
    uint32_t withPhis = 0;
    uint32_t irreducible = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed)
    {
        const std::string text = MakeProgramWithPhis(seed);
        if (text.empty())
            continue;
        SCOPED_TRACE(text);
        // A count below the registers named makes the walk give up when it meets them, and the run start again.
        struct SRunCase
        {
            bool hasSubroutine;
            bool buildsSummaries;
            uint32_t registerCount;
        };
        for (const auto& [hasSubroutine, buildsSummaries, registerCount] : {SRunCase{false, false, g_cRegisterCount},
                                                                            {false, true, g_cRegisterCount},
                                                                            {true, true, g_cRegisterCount},
                                                                            {false, true, 2},
                                                                            {false, false, 2}})
        {
            CIRProgram program;
            CFlowGraph& graph = *program.AddFunction(text).GetFlowGraph();
            if (hasSubroutine)
                program.AddFunction("r1 = ; store r1 ; ret", 3);
            ASSERT_TRUE(program.status.Succeeded()) << program.status.word;
            ASSERT_TRUE(graph.ComputeDominators().Succeeded() && graph.ComputePostDominators().Succeeded());
            ASSERT_TRUE(graph.RunStructuralAnalysis().Succeeded());
            bool hasPhis = false;
            for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
            {
                hasPhis = hasPhis || !block->Markers().IsEmpty();
                for (const CIRInstruction* phi : block->Markers())
                    ASSERT_EQ(phi->GetSourceSlotCount(), block->GetPredecessorCount()) << "B" << graph.IndexOf(*block);
            }
            if (!hasSubroutine)
            {
                withPhis += hasPhis ? 1 : 0;
                irreducible += graph.StructuralAnalysis().IsFullyReduced() ? 0 : 1;
            }
            // Some blocks are related to others, whose live-in sets they then keep together.
            for (uint32_t index = 0; index < graph.GetBlockCount(); index += 3)
                ASSERT_TRUE(
                    graph.GetBlock(index)->AddRelatedBlock(*graph.GetBlock((index * 7 + 1) % graph.GetBlockCount())).Succeeded());
            SReferenceLiveness expected(graph);
            const std::set<const CIRInstruction*> kept = expected.Kept(graph);
            CLivenessPass liveness(program.program, 1, false);
            ASSERT_TRUE(liveness.Run(registerCount, {.hasRelatedBlocks = true, .computesTransitiveSummaries = buildsSummaries})
                            .Succeeded());
            std::set<const CIRInstruction*> left;
            CRegisters written;
            CRegisters read;
            for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
            {
                SCOPED_TRACE("B" + std::to_string(graph.IndexOf(*block)) + (hasSubroutine ? " beside a subroutine" : ""));
                const CBlockLiveness* sets = FindBlockLiveness(*block);
                ASSERT_TRUE(sets);
                EXPECT_EQ(Members(sets->liveIn), expected.liveIn.at(block.Get()));
                EXPECT_EQ(Members(sets->liveOut), expected.liveOut.at(block.Get()));
                CRegisters related;
                for (const CBasicBlock* other : block->Links().relatedBlocks)
                    related.insert(expected.liveIn.at(other).begin(), expected.liveIn.at(other).end());
                EXPECT_EQ(Members(sets->related), related);
                // The set below the phis is kept while a phi is live.
                const SReferenceLiveness::SPhiFacts& facts = expected.phiFacts.at(block.Get());
                EXPECT_EQ(sets->liveInWithoutPhis.Size() != 0, !facts.livePhis.empty());
                if (!facts.livePhis.empty())
                {
                    EXPECT_EQ(Members(sets->liveInWithoutPhis), facts.belowPhis);
                }
                for (const CIRInstruction& instruction : block->Instructions())
                {
                    left.insert(&instruction);
                    for (const SIROperand& destination : instruction.DestinationSlots())
                    {
                        if (destination.IsPresent())
                            written.insert(destination.Register());
                    }
                    for (const SIROperand& source : instruction.CountedSources())
                    {
                        if (source.IsPresent())
                            read.insert(source.Register());
                    }
                }
            }
            EXPECT_EQ(left, kept) << "exactly the dead instructions are removed";
            if (buildsSummaries)
            {
                // What the instructions that stay write, and read through their counted sources.
                const SFunctionSummaries& summaries = program.program.FunctionRecords()[0]->Summaries();
                EXPECT_EQ(Members(summaries.localWrites), written);
                EXPECT_EQ(Members(summaries.localReads), read);
                EXPECT_EQ(Members(summaries.transitiveReads), read);
            }
        }
    }
    EXPECT_GT(withPhis, 100u);
    EXPECT_GT(irreducible, 10u);
}

/// The sets of every block, what is left of its instructions, the extra-operand registers and the function's summaries after a
/// whole run, as text.
std::vector<std::string> DescribeRun(CIRProgram& program, const CFlowGraph& graph)
{
    const auto members = [](const CSparseBitSet& set) {
        std::string listed = std::to_string(set.Size()) + ":";
        for (const uint32_t member : set)
            listed += " " + std::to_string(member);
        return listed;
    };
    const SFunctionSummaries& summaries = program.program.FunctionRecords()[0]->Summaries();
    std::vector<std::string> facts = {"extra " + members(program.program.ExtraOperandRegisters()),
                                      "writes " + members(summaries.localWrites) + " | extra " +
                                          members(summaries.localExtraWrites) + " | reads " + members(summaries.localReads) +
                                          " | extra " + members(summaries.localExtraReads)};
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        const CBlockLiveness& sets = *FindBlockLiveness(*block);
        facts.push_back("B" + std::to_string(graph.IndexOf(*block)) + " " + CIRProgram::Instructions(*block) + " | in " +
                        members(sets.liveIn) + " | out " + members(sets.liveOut) + " | below phis " +
                        members(sets.liveInWithoutPhis));
    }
    return facts;
}

TEST(Liveness, AStructuredProgramThatTheWalkDoesNotSuitIsCoveredAlongTheControlTree)
{
    // An instruction that writes no channel makes the walk give up; the walk along the control tree then covers each block as
    // it first transfers it. With a count below the registers named it starts again with the cover found first. Either way
    // the run must find what the block-by-block solve finds, which covers first.
    std::vector<std::string> texts = {
        // The split's first register is the one that writes no channel: it is dead on the loop's first transfer, where
        // the value from above reaches the store, and live on the next, once the second register comes round the loop;
        // from then on it kills what the instruction above it writes, which was live before.
        "r3 = ; r9 = ; loop ; L1: ; store r3 ; r1 = r5 ; split r1 r3 = r7 ; store r1 ; break_if L2 r9 ; endloop L1 ; L2: ; "
        "store r1",
        // A block after the end names registers beyond the smaller count.
        "r1 = ; store r1 ; end ; L1: ; r12 = r13 ; store r12 ; r1 = r14",
        // A register beyond the smaller count only in the blocks of a loop behind its exit test, and after a return.
        "r1 = ; loop ; L1: ; break_if L2 r1 ; r11 = r1 ; store r11 ; endloop L1 ; L2: ; ret ; L3: ; r12 = r1 ; r1 = r12",
    };
    const size_t fixedCount = texts.size();
    for (uint32_t seed = 1; seed <= 120; ++seed)
    {
        texts.push_back(CRandomIRProgram(seed, g_cRegisterCount).Generate());
        texts.push_back(MakeProgramWithPhis(seed));
    }
    uint32_t compared = 0;
    uint32_t fixedCompared = 0;
    for (size_t index = 0; index < texts.size(); ++index)
    {
        const std::string& text = texts[index];
        if (text.empty())
            continue;
        SCOPED_TRACE(text);
        for (const uint32_t registerCount : {g_cRegisterCount, 2u})
        {
            std::vector<std::string> runs[2];
            for (const bool isStructured : {false, true})
            {
                CIRProgram program;
                CFlowGraph& graph = *program.AddFunction(text).GetFlowGraph();
                ASSERT_TRUE(program.status.Succeeded());
                ASSERT_TRUE(graph.ComputeDominators().Succeeded() && graph.ComputePostDominators().Succeeded());
                ASSERT_TRUE(graph.RunStructuralAnalysis().Succeeded());
                if (!graph.StructuralAnalysis().IsFullyReduced())
                    break;
                // The last instruction with a destination, short of the end, writes no channel.
                CIRInstruction* unwritten = nullptr;
                for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
                {
                    for (CIRInstruction& instruction : block->Instructions())
                    {
                        if (instruction.GetDestinationCount() != 0 && !IsPhiOpcode(instruction.Opcode()))
                            unwritten = &instruction;
                    }
                }
                if (!unwritten)
                    break;
                unwritten->Destination(0).SetWriteMask(0);
                program.program.SetStructured(isStructured);
                CLivenessPass liveness(program.program, 1, false);
                ASSERT_TRUE(liveness.Run(registerCount, {.computesTransitiveSummaries = true}).Succeeded());
                runs[isStructured ? 1 : 0] = DescribeRun(program, graph);
            }
            if (runs[1].empty())
                continue;
            ++compared;
            fixedCompared += index < fixedCount ? 1 : 0;
            EXPECT_EQ(runs[1], runs[0]) << "with a count of " << registerCount;
        }
    }
    EXPECT_GT(compared, 200u);
    // Each program written here is compared at both counts.
    EXPECT_EQ(fixedCompared, 2 * fixedCount);
}

} // namespace
} // namespace TARN
