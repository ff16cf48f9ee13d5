#include "compiler/target/client.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/liveness_pass.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/operand_text.h"
#include "tests/support/ir/random_ir_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace TARN
{
namespace
{

constexpr uint32_t g_cRegisterCount = 16;

using CRegisters = std::set<uint32_t>;

/// Liveness worked out again, the slow way: a fixed point over the blocks in index order, on sets of numbers, where an
/// instruction whose results nothing reads and that has no other effect neither kills nor reads. A phi's result is
/// defined at the top of its block, and its source i is read at the end of predecessor i alone.
struct SReferenceLiveness
{
    std::map<const CBasicBlock*, CRegisters> liveIn;
    std::map<const CBasicBlock*, CRegisters> liveOut;
    std::set<const CIRInstruction*> dead;

    /// What a block's walk finds besides its live-in set: the set below its phis and the phis whose result is read.
    struct SPhiFacts
    {
        CRegisters belowPhis;
        std::vector<const CIRInstruction*> livePhis;
    };
    std::map<const CBasicBlock*, SPhiFacts> phiFacts;

    static bool IsEssential(const CIRInstruction& instruction)
    {
        return instruction.HasSideEffects() || instruction.IsLoopInstruction() ||
               IsAnyOf(instruction.Kind(), IR_KIND::LABEL, IR_KIND::NOP);
    }

    /// Walks the block backwards from its live-out set.
    CRegisters Transfer(const CBasicBlock& block, CRegisters live, bool recordsDead)
    {
        std::vector<const CIRInstruction*> instructions;
        for (const CIRInstruction& instruction : block.Instructions())
            instructions.push_back(&instruction);
        SPhiFacts facts;
        bool isBelowPhis = true;
        for (auto each = instructions.rbegin(); each != instructions.rend(); ++each)
        {
            const CIRInstruction& instruction = **each;
            const bool isPhi = IsPhiOpcode(instruction.Opcode());
            if (isPhi && isBelowPhis)
            {
                facts.belowPhis = live;
                isBelowPhis = false;
            }
            bool isRead = false;
            for (const SIROperand& destination : instruction.DestinationSlots())
                isRead = isRead || (destination.IsPresent() && live.contains(destination.Register()));
            if (!isRead && !IsEssential(instruction))
            {
                if (recordsDead)
                    dead.insert(&instruction);
                continue;
            }
            if (isPhi)
                facts.livePhis.push_back(&instruction);
            for (const SIROperand& destination : instruction.DestinationSlots())
            {
                if (destination.IsPresent())
                    live.erase(destination.Register());
            }
            for (const SIROperand& source : instruction.SourceSlots())
            {
                if (source.IsPresent())
                    live.insert(source.Register());
            }
        }
        if (isBelowPhis)
            facts.belowPhis = live;
        phiFacts[&block] = std::move(facts);
        return live;
    }

    /// What is live at the end of `block` for the edge into `successor`: what lives below the successor's phis and is not
    /// one of their results, and the sources that the live phis take from this edge.
    CRegisters LiveAlongEdge(const CBasicBlock& block, const CBasicBlock& successor)
    {
        const SPhiFacts& facts = phiFacts[&successor];
        CRegisters live = facts.belowPhis;
        for (const CIRInstruction& instruction : successor.Instructions())
        {
            if (!IsPhiOpcode(instruction.Opcode()))
                continue;
            for (const SIROperand& destination : instruction.DestinationSlots())
            {
                if (destination.IsPresent())
                    live.erase(destination.Register());
            }
        }
        uint32_t edge = 0;
        for (uint32_t index = successor.GetPredecessorCount(); index-- > 0;)
        {
            if (successor.GetPredecessor(index) == &block)
            {
                edge = index;
                break;
            }
        }
        for (const CIRInstruction* phi : facts.livePhis)
        {
            if (edge < phi->GetSourceSlotCount() && phi->Source(edge).IsPresent())
                live.insert(phi->Source(edge).Register());
        }
        return live;
    }

    /// The instructions of the graph that are not dead.
    std::set<const CIRInstruction*> Kept(const CFlowGraph& graph) const
    {
        std::set<const CIRInstruction*> kept;
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        {
            for (const CIRInstruction& instruction : block->Instructions())
            {
                if (!dead.contains(&instruction))
                    kept.insert(&instruction);
            }
        }
        return kept;
    }

    explicit SReferenceLiveness(const CFlowGraph& graph)
    {
        for (bool changed = true; changed;)
        {
            changed = false;
            for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
            {
                CRegisters out;
                for (const CBasicBlock* successor : block->Links().successors)
                    out.merge(LiveAlongEdge(*block, *successor));
                changed = changed || out != liveOut[block.Get()];
                liveOut[block.Get()] = out;
                CRegisters in = Transfer(*block, out, false);
                changed = changed || in != liveIn[block.Get()];
                liveIn[block.Get()] = in;
            }
        }
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
            Transfer(*block, liveOut[block.Get()], true);
    }
};

CRegisters Members(const CSparseBitSet& set)
{
    CRegisters members;
    for (const uint32_t member : set)
        members.insert(member);
    return members;
}

/// Enters every instruction of the program in the chains afresh, as a pass that rebuilds them does.
void RecordChains(const CFlowGraph& graph, CDefUseChains& chains)
{
    ASSERT_TRUE(chains.ClearDefinitions(g_cRegisterCount).Succeeded());
    ASSERT_TRUE(chains.Reset(g_cRegisterCount).Succeeded());
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        for (CIRInstruction& instruction : block->Instructions())
            ASSERT_TRUE(instruction.RecordDefsAndUses(chains).Succeeded());
    }
}

/// The number of instructions that write each register.
std::map<uint32_t, size_t> CountWriters(const CFlowGraph& graph)
{
    std::map<uint32_t, size_t> writers;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            for (const SIROperand& destination : instruction.DestinationSlots())
                writers[destination.Register()] += destination.IsPresent() ? 1 : 0;
        }
    }
    return writers;
}

/// The readers and writers of every register, found by a scan of the program, against the chains. A register has one
/// recorded definition, so one with several writers before the removal may be left without any.
void ExpectChainsMatchProgram(const CFlowGraph& graph, const CDefUseChains& chains, std::map<uint32_t, size_t> writersBefore)
{
    std::map<uint32_t, std::set<const CIRInstruction*>> readers;
    std::map<uint32_t, std::set<const CIRInstruction*>> writers;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            for (const SIROperand& source : instruction.SourceSlots())
            {
                if (source.IsPresent())
                    readers[source.Register()].insert(&instruction);
            }
            for (const SIROperand& destination : instruction.DestinationSlots())
            {
                if (destination.IsPresent())
                    writers[destination.Register()].insert(&instruction);
            }
        }
    }
    for (uint32_t number = 0; number < g_cRegisterCount; ++number)
    {
        std::set<const CIRInstruction*> chained;
        for (const CIRInstruction& user : chains.BeginUses(number))
            chained.insert(&user);
        EXPECT_EQ(chained, readers[number]) << "readers of r" << number;
        EXPECT_EQ(chains.CountUses(number), readers[number].size()) << "each reader stands once on the chain";
        const CIRInstruction* definition = chains.GetDefinition(number);
        if (definition)
            EXPECT_TRUE(writers[number].contains(definition)) << "the definition of r" << number << " is in the program";
        else
            EXPECT_TRUE(writers[number].empty() || writersBefore[number] > 1) << "r" << number << " lost its only writer";
    }
}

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

/// A program for both solvers. What the text form cannot say is changed after the build: `edit` gives the instruction at
/// `index` of the block at `block` its operands with SetOperands, `mask` sets that instruction's first write mask.
struct SWalkCase
{
    const char* name;
    const char* text;
    uint32_t callId;
    uint32_t block = 0;
    uint32_t index = 0;
    const char* edit = nullptr;
    int mask = -1;
    /// The first block reaches its successor along a second edge too.
    bool doublesFirstEdge = false;
};

const SWalkCase g_cWalkCases[] = {
    {"PartialWriteInALoop", "r1 = ; r2 = ; loop ; L1: ; r1.xz = r1 r2 ; store r1 ; endloop_if L1 r2 ; L2: ; store r1", 1},
    {"FlagCarriedAroundALoop", "r1 = ; f5 = r1 ; loop ; L1: ; r2 = r1 f5 ; f5 = r2 ; store r2 ; endloop_if L1 r2 ; L2: ;", 1},
    {"FlagWrittenInALoopReadAfterIt",
     "r1 = ; loop ; L1: ; f5 = r1 ; r2 = r1 ; store r2 ; endloop_if L1 r2 ; L2: ; r3 = f5 ; store r3", 1},
    {"SplitWithOneResultRead", "r1 = ; r2 = ; if L1 r2 ; split r4 r5 = r1 ; L1: ; endif ; store r5", 1},
    // A destination tied to another register's value, with no channel of its own written, lives through that register.
    {"TiedDestinationWithoutChannels", "r1 = ; r2 = ; loop ; L1: ; r3 = r1 ; store r3 ; endloop_if L1 r2 ; L2: ; store r3", 1, 1,
     1, "r3 = r1 tied=r2", 0},
    // With no channel written and no tie, the write kills without being read: the walk is not taken.
    {"NoChannelWritten", "r1 = ; r2 = ; loop ; L1: ; r3 = r1 ; store r3 ; endloop_if L1 r2 ; L2: ; store r3", 1, 1, 1, nullptr,
     0},
    // Operands of two registers: a read of the second alone keeps the instruction, which reads both of its own.
    {"RunsOfTwoRegisters", "r7 = ; r8 = ; r2 = ; loop ; L1: ; r4 = r7 ; r6 = r5 ; store r6 ; endloop_if L1 r2 ; L2: ; store r2",
     3, 1, 1, "r4:x2 = r7:x2"},
    {"EndlessLoopBesideAnExit", "r1 = ; r2 = ; if L1 r2 ; loop ; L2: ; r3 = r1 ; store r3 ; endloop L2 ; L1: ; endif ; store r1",
     1},
    {"BlockAfterTheEnd", "r1 = ; store r1 ; end ; L1: ; r2 = r1 ; store r2", 1},
    {"PhiAtALoopHeaderWithTwoLatches",
     "r1 = ; loop ; L1: ; phi r2 = r1 r3 r4 ; r3 = r2 ; if L2 r3 ; r4 = r3 ; continue L1 ; L2: ; endif ; "
     "endloop_if L1 r3 ; L3: ; store r2",
     1},
    // Both edges come from one block: its live-out takes the phi's source of the last edge.
    {"PhiOnTwoEdgesFromOneBlock", "r9 = ; r1 = ; L1: ; phi r4 = r9 r1 ; store r4", 1, 0, 0, nullptr, -1, true},
};

class WalkPrograms : public testing::TestWithParam<SWalkCase>
{
};

/// The liveness of every block by index, with its removed instructions, and the extra-operand registers.
std::vector<std::string> DescribeLiveness(const SWalkCase& param, bool besideSubroutine)
{
    CIRProgram program;
    CFlowGraph& graph = *program.AddFunction(param.text).GetFlowGraph();
    if (besideSubroutine)
        program.AddFunction("r1 = ; store r1 ; ret", 3);
    EXPECT_TRUE(program.status.Succeeded()) << program.status.word;
    if (param.edit || param.mask >= 0)
    {
        CBasicBlock* block = graph.GetBlock(param.block);
        EXPECT_NE(block, nullptr);
        if (!block)
            return {};
        auto position = block->begin();
        for (uint32_t index = 0; index < param.index && position != block->end(); ++index)
            ++position;
        EXPECT_NE(position, block->end());
        if (position == block->end())
            return {};
        if (param.edit)
            SetOperands(*position, param.edit);
        if (param.mask >= 0)
            position->Destination(0).SetWriteMask(static_cast<uint32_t>(param.mask));
    }
    if (param.doublesFirstEdge)
    {
        CBasicBlock& first = *graph.GetBlock(0);
        CBasicBlock& next = *first.GetSuccessor(0);
        EXPECT_TRUE(first.AddSuccessor(next).Succeeded() && next.AddPredecessor(first).Succeeded());
        EXPECT_EQ(next.GetPredecessorCount(), 2u);
    }
    for (uint32_t index = 0; index < graph.GetBlockCount(); index += 2)
        EXPECT_TRUE(graph.GetBlock(index)->AddRelatedBlock(*graph.GetBlock((index + 1) % graph.GetBlockCount())).Succeeded());
    EXPECT_TRUE(graph.ComputeDominators().Succeeded() && graph.ComputePostDominators().Succeeded());
    CLivenessPass liveness(program.program, param.callId, false);
    EXPECT_TRUE(liveness.Run(g_cRegisterCount, {.hasRelatedBlocks = true, .computesTransitiveSummaries = true}).Succeeded());
    const auto text = [](const CSparseBitSet& set) {
        std::string members = std::to_string(set.Size()) + ":";
        for (const uint32_t member : set)
            members += " " + std::to_string(member);
        return members;
    };
    std::vector<std::string> facts = {"extra " + text(program.program.ExtraOperandRegisters())};
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
    {
        const CBasicBlock& block = *graph.GetBlock(index);
        const CBlockLiveness* sets = FindBlockLiveness(block);
        std::string fact = "B" + std::to_string(index) + " " + CIRProgram::Instructions(block);
        if (sets)
            fact += " | in " + text(sets->liveIn) + " | out " + text(sets->liveOut) + " | below phis " +
                    text(sets->liveInWithoutPhis) + " | related " + text(sets->related);
        facts.push_back(fact);
    }
    return facts;
}

TEST_P(WalkPrograms, TheWalkByRegistersAndTheSolveByBlocksAgree)
{
    // Alone, a program of one function without calls is solved register by register; beside a subroutine that nothing
    // calls, block by block. The dead instructions are purged, so the instructions left show what each removed.
    const std::vector<std::string> walked = DescribeLiveness(GetParam(), false);
    const std::vector<std::string> solved = DescribeLiveness(GetParam(), true);
    EXPECT_EQ(walked, solved);
}

INSTANTIATE_TEST_SUITE_P(Liveness, WalkPrograms, testing::ValuesIn(g_cWalkCases),
                         [](const testing::TestParamInfo<SWalkCase>& each) { return each.param.name; });

/// A call of subroutine 3, whose body is given, with r5 live after it.
struct SCallCase
{
    const char* name;
    const char* subroutine;
    bool isLiveBeforeCall;
};

class CallGraphMode : public testing::TestWithParam<SCallCase>
{
};

TEST_P(CallGraphMode, WhatASubroutineDoesWithARegisterDecidesItsLivenessAcrossTheCall)
{
    // The three rounds take the live-out of a call from its return site, so the call has to end its block, as it does in an
    // OpenCL program.
    CIRProgram program;
    program.program.SetClient(CLIENT::OPENCL);
    CFunctionRecord& main = program.AddFunction("r5 = ; r6 = ; call 3 ; store r5 r6");
    program.AddFunction(GetParam().subroutine, 3);
    ASSERT_TRUE(program.status.Succeeded());
    for (const CRefPtr<CFunctionRecord>& record : program.program.FunctionRecords())
        ASSERT_TRUE(record->GetFlowGraph()->ComputeDominators().Succeeded());
    CLivenessPass liveness(program.program, 1, true);
    ASSERT_TRUE(liveness.SolveAllFunctions(g_cRegisterCount, false).Succeeded());
    liveness.PurgeDeadInstructions();
    const CBasicBlock& block = *main.GetFlowGraph()->GetBlock(0);
    const std::string text = CIRProgram::Instructions(block);
    EXPECT_EQ(text.find("r5 = ") != std::string::npos, GetParam().isLiveBeforeCall) << text;
}

const SCallCase g_cCallCases[] = {
    {"WrittenOnEveryPath", "r1 = ; if L1 r1 ; r5 = ; else L2 ; L1: ; r5 = r1 ; L2: ; endif ; ret", false},
    {"OnlyRead", "store r5 ; ret", true},
    {"Untouched", "r7 = ; store r7 ; ret", true},
    {"WrittenOnOneArm", "r1 = ; if L1 r1 ; r5 = ; L1: ; endif ; ret", true},
};

INSTANTIATE_TEST_SUITE_P(Subroutines, CallGraphMode, testing::ValuesIn(g_cCallCases),
                         [](const testing::TestParamInfo<SCallCase>& each) { return std::string(each.param.name); });

TEST(Liveness, ACallGraphSolveFindsTheSetsOfTheProgramAsItIsAfterEarlierSolvesOfEitherMode)
{
    // The first solve of the call-graph mode leaves sets of its rounds with the blocks. The subroutine's loop then stops
    // reading r5, which would keep itself live round the loop if a set still held it; a later solve in that mode, straight
    // after or after one of the other mode, must find what a first solve of the changed program finds, in every set of every
    // block.
    const auto build = [](CIRProgram& program, const char* subroutine) {
        program.program.SetClient(CLIENT::OPENCL);
        program.AddFunction("r5 = ; r6 = ; call 3 ; store r6", 0);
        program.AddFunction(subroutine, 3);
        ASSERT_TRUE(program.status.Succeeded());
        for (const CRefPtr<CFunctionRecord>& record : program.program.FunctionRecords())
            ASSERT_TRUE(record->GetFlowGraph()->ComputeDominators().Succeeded());
    };
    const auto describe = [](CIRProgram& program) {
        std::vector<CRegisters> sets;
        for (const CRefPtr<CFunctionRecord>& record : program.program.FunctionRecords())
        {
            for (const CRefPtr<CBasicBlock>& block : record->GetFlowGraph()->Blocks())
            {
                const CBlockLiveness* liveness = FindBlockLiveness(*block);
                if (!liveness)
                    continue;
                for (const CSparseBitSet* set :
                     {&liveness->liveIn, &liveness->liveOut, &liveness->roundLiveIn[0], &liveness->roundLiveIn[1],
                      &liveness->roundLiveOut[0], &liveness->roundLiveOut[1]})
                    sets.push_back(Members(*set));
            }
        }
        return sets;
    };
    CIRProgram fresh;
    build(fresh, "loop ; L1: ; store r6 ; break_if L2 r6 ; endloop L1 ; L2: ; ret");
    ASSERT_TRUE(CLivenessPass(fresh.program, 0, true).SolveAllFunctions(g_cRegisterCount, false).Succeeded());
    const std::vector<CRegisters> expected = describe(fresh);
    ASSERT_TRUE(std::ranges::any_of(expected, [](const CRegisters& set) { return set.contains(6); }));

    for (const bool solvesBetween : {false, true})
    {
        CIRProgram program;
        build(program, "loop ; L1: ; store r5 ; break_if L2 r6 ; endloop L1 ; L2: ; ret");
        ASSERT_TRUE(CLivenessPass(program.program, 0, true).SolveAllFunctions(g_cRegisterCount, false).Succeeded());
        ASSERT_TRUE(std::ranges::any_of(describe(program), [](const CRegisters& set) { return set.contains(5); }));
        for (const CRefPtr<CBasicBlock>& block : program.program.FunctionRecords()[1]->GetFlowGraph()->Blocks())
        {
            for (CIRInstruction& instruction : block->Instructions())
            {
                for (SIROperand& source : instruction.SourceSlots())
                {
                    if (source.IsPresent() && source.Register() == 5)
                        source.SetRegister(6);
                }
            }
        }
        if (solvesBetween)
        {
            ASSERT_TRUE(CLivenessPass(program.program, 0, false).SolveAllFunctions(g_cRegisterCount, false).Succeeded());
        }
        ASSERT_TRUE(CLivenessPass(program.program, 0, true).SolveAllFunctions(g_cRegisterCount, false).Succeeded());
        EXPECT_EQ(describe(program), expected) << solvesBetween;
    }
}

TEST(Liveness, ACountBelowTheRegistersOfSubroutinesIsWidenedInEveryMode)
{
    // r12 and r14 lie past the count given; the subroutine's loop and the call-graph rounds must still settle.
    for (const bool isCallGraphMode : {false, true})
    {
        CIRProgram program;
        program.program.SetClient(CLIENT::OPENCL);
        CFunctionRecord& main = program.AddFunction("r12 = ; r14 = ; call 3 ; store r12 r14");
        program.AddFunction("r1 = ; loop ; L1: ; r14 = r14 r1 ; break_if L2 r14 ; endloop L1 ; L2: ; ret", 3);
        ASSERT_TRUE(program.status.Succeeded());
        for (const CRefPtr<CFunctionRecord>& record : program.program.FunctionRecords())
            ASSERT_TRUE(record->GetFlowGraph()->ComputeDominators().Succeeded());
        CLivenessPass liveness(program.program, 1, isCallGraphMode);
        CLivenessPass::SOptions options;
        options.computesKillSummaries = !isCallGraphMode;
        options.computesTransitiveSummaries = true;
        ASSERT_TRUE(liveness.Run(4, options).Succeeded()) << isCallGraphMode;
        // r12 lives across the call and the subroutine reads r14: both writes stay.
        EXPECT_EQ(CIRProgram::Instructions(*main.GetFlowGraph()->GetBlock(0)), "r12 = ; r14 = ; call 3");
        EXPECT_TRUE(Members(program.program.FindSubroutineById(3)->Summaries().transitiveReads).contains(14));
    }
}

TEST(Liveness, AChainOfUnreadResultsGoesInOneRunAndSideEffectsStay)
{
    CIRProgram program;
    CFlowGraph& graph = *program.AddFunction("r1 = ; r2 = r1 ; r3 = r2 ; r4 = ; store r4").GetFlowGraph();
    CLivenessPass liveness(program.program, 0, false);
    ASSERT_TRUE(liveness.Run(g_cRegisterCount, {}).Succeeded());
    EXPECT_EQ(CIRProgram::Instructions(*graph.GetBlock(0)), "r4 = ; store r4");
}

TEST(Liveness, ACallTakesTheCalleesSummaries)
{
    // The subroutine reads r1 and writes r2 on every path, so r1 is live before the call and r2 is not.
    CIRProgram program;
    CFunctionRecord& main = program.AddFunction("r1 = ; r2 = ; call 3 ; store r2 r1");
    program.AddFunction("r2 = r1 ; ret", 3);
    ASSERT_TRUE(program.status.Succeeded());
    CLivenessPass liveness(program.program, 1, false);
    CLivenessPass::SOptions options;
    options.computesKillSummaries = true;
    options.computesTransitiveSummaries = true;
    ASSERT_TRUE(liveness.Run(g_cRegisterCount, options).Succeeded());
    EXPECT_EQ(CIRProgram::Instructions(*main.GetFlowGraph()->GetBlock(0)), "r1 = ; call 3 ; store r2 r1");
    EXPECT_EQ(Members(program.program.FindSubroutineById(3)->Summaries().kill), CRegisters{2});
}

TEST(Liveness, SummariesKeepWhatEveryPathWritesAndCloseReadsOverTheCalls)
{
    CIRProgram program;
    CFunctionRecord& main = program.AddFunction("r1 = ; call 3 ; store r1 r2 r3");
    // r2 is written on both arms, r3 on one.
    CFunctionRecord& callee =
        program.AddFunction("r4 = ; if L1 r4 ; r2 = r9 ; r3 = ; else L2 ; L1: ; r2 = ; L2: ; endif ; ret", 3);
    ASSERT_TRUE(program.status.Succeeded());
    ASSERT_TRUE(main.GetShaderFunction()->CallGraph().callees.Append(callee.GetShaderFunction()));
    CLivenessPass liveness(program.program, 1, false);
    CLivenessPass::SOptions options;
    options.computesKillSummaries = true;
    options.computesTransitiveSummaries = true;
    ASSERT_TRUE(liveness.Run(g_cRegisterCount, options).Succeeded());
    EXPECT_EQ(Members(callee.Summaries().kill), (CRegisters{2, 4}));
    EXPECT_EQ(Members(callee.Summaries().localReads), (CRegisters{9}));
    EXPECT_EQ(Members(main.Summaries().localReads), (CRegisters{1, 2, 3}));
    EXPECT_EQ(Members(main.Summaries().transitiveReads), (CRegisters{1, 2, 3, 9}));
    EXPECT_EQ(Members(main.Summaries().transitiveWrites), (CRegisters{1, 2, 3, 4}));
    // What the callee may leave alone stays live across the call.
    EXPECT_EQ(Members(FindBlockLiveness(*main.GetFlowGraph()->GetBlock(0))->liveIn), (CRegisters{3, 9}));
}

// The subroutine reads r6 and r8 after the call of itself, so they are live after every call of it and at its return, besides
// the r5 that the main program reads; the return learns them only from a block of the subroutine that comes before it in
// the program. Before the call in the main program only r8 is left, which nothing writes.
TEST(Liveness, WhatIsReadAfterARecursiveCallIsLiveAtTheReturn)
{
    CIRProgram program;
    CFunctionRecord& main = program.AddFunction("r1 = ; r6 = ; call 3 ; store r5");
    CFunctionRecord& callee = program.AddFunction("if L1 r1 ; call 3 ; r7 = r8 ; store r7 ; L1: ; endif ; r5 = r6 ; ret", 3);
    ASSERT_TRUE(program.status.Succeeded());
    CLivenessPass liveness(program.program, 1, false);
    CLivenessPass::SOptions options;
    options.computesKillSummaries = true;
    options.computesTransitiveSummaries = true;
    ASSERT_TRUE(liveness.Run(g_cRegisterCount, options).Succeeded());
    EXPECT_EQ(Members(FindBlockLiveness(*callee.GetFlowGraph()->GetExit())->liveOut), (CRegisters{5, 6, 8}));
    EXPECT_EQ(Members(FindBlockLiveness(*callee.GetFlowGraph()->GetEntry())->liveIn), (CRegisters{1, 6, 8}));
    EXPECT_EQ(Members(FindBlockLiveness(*main.GetFlowGraph()->GetBlock(0))->liveIn), (CRegisters{8}));
}

TEST(Liveness, ACallOfAFunctionWithoutRecordFails)
{
    CIRProgram program;
    program.AddFunction("r1 = ; call 9 ; store r1");
    CLivenessPass liveness(program.program, 1, false);
    EXPECT_EQ(liveness.Run(g_cRegisterCount, {}).word, ErrorCode::Failed().word);
}

TEST(Liveness, APhiSourceIsLiveOutOfItsOwnPredecessorOnly)
{
    // Each arm writes the value that the join's phi takes from it; the flags merge the same way.
    CIRProgram program;
    CFlowGraph& graph = *program
                             .AddFunction("r9 = ; if L1 r9 ; r1 = ; f5 = r9 ; else L2 ; L1: ; r2 = ; f6 = r9 ; L2: ; endif ; "
                                          "phi r4 = r2 r1 ; phi f7 = f6 f5 ; r8 = r4 f7 ; store r8")
                             .GetFlowGraph();
    CLivenessPass liveness(program.program, 0, false);
    ASSERT_TRUE(liveness.Run(g_cRegisterCount, {}).Succeeded());
    CBasicBlock* join = nullptr;
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
    {
        if (!graph.GetBlock(index)->Markers().IsEmpty())
            join = graph.GetBlock(index);
    }
    ASSERT_NE(join, nullptr);
    ASSERT_EQ(join->GetPredecessorCount(), 2u);
    // Source i of a phi comes from predecessor i: the else arm comes first.
    const CRegisters written[2] = {{2, 6}, {1, 5}};
    for (uint32_t edge = 0; edge < 2; ++edge)
    {
        const CBasicBlock& arm = *join->GetPredecessor(edge);
        EXPECT_EQ(Members(FindBlockLiveness(arm)->liveOut), written[edge]) << "B" << graph.IndexOf(arm);
        EXPECT_EQ(Members(FindBlockLiveness(arm)->liveIn), CRegisters{9}) << "B" << graph.IndexOf(arm);
    }
    const CRegisters extra = Members(program.program.ExtraOperandRegisters());
    // The flags, and the branch's condition, are extra operands; the values are not.
    EXPECT_EQ(extra, (CRegisters{5, 6, 7, 9}));
}

/// Small programs with phis, each checked against the slow computation block by block.
struct SPhiCase
{
    const char* name;
    const char* text;
};

const SPhiCase g_cPhiCases[] = {
    {"TwoArmsJoin", "r9 = ; if L1 r9 ; r1 = ; f5 = r9 ; else L2 ; L1: ; r2 = ; f6 = r9 ; L2: ; endif ; "
                    "phi r4 = r2 r1 ; phi f7 = f6 f5 ; r8 = r4 f7 ; store r8"},
    {"LoopHeaderPhiReadsItself", "r1 = ; loop ; L1: ; phi r2 = r1 r2 ; r3 = r2 ; store r3 ; endloop_if L1 r3 ; L2: ; store r2"},
    {"PhiReadsItselfAcrossABreak",
     "r1 = ; loop ; L1: ; phi r2 = r1 r2 ; r3 = r2 ; break_if L2 r3 ; store r3 ; endloop L1 ; L2: ; store r2 ; end"},
    // The back edge's source is written inside the loop: it is not live on entry to the loop.
    {"LoopCarriedValueWrittenInTheLoop", "r1 = ; loop ; L1: ; phi r2 = r1 r3 ; r3 = r2 ; endloop_if L1 r3 ; L2: ; store r3"},
    // r9 is the else arm's source and is read again below the phi, so it stays live across the then arm.
    {"PhiSourceReadAgainBelowThePhi",
     "r9 = ; if L1 r9 ; r1 = ; else L2 ; L1: ; L2: ; endif ; phi r4 = r9 r1 ; r8 = r4 r9 ; store r8"},
    // Nothing reads the phi's result, so neither arm's value is live out of its arm.
    {"DeadPhi", "r9 = ; if L1 r9 ; r1 = ; else L2 ; L1: ; r2 = ; L2: ; endif ; phi r4 = r2 r1 ; store r9"},
};

class PhiPrograms : public testing::TestWithParam<SPhiCase>
{
};

TEST_P(PhiPrograms, LivenessAgreesWithASlowComputation)
{
    CIRProgram program;
    CFlowGraph& graph = *program.AddFunction(GetParam().text).GetFlowGraph();
    ASSERT_TRUE(program.status.Succeeded()) << program.status.word;
    const SReferenceLiveness expected(graph);
    CLivenessPass liveness(program.program, 1, false);
    ASSERT_TRUE(liveness.Run(g_cRegisterCount, {}).Succeeded());
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        EXPECT_EQ(Members(FindBlockLiveness(*block)->liveIn), expected.liveIn.at(block.Get())) << "B" << graph.IndexOf(*block);
        EXPECT_EQ(Members(FindBlockLiveness(*block)->liveOut), expected.liveOut.at(block.Get())) << "B" << graph.IndexOf(*block);
    }
}

INSTANTIATE_TEST_SUITE_P(Liveness, PhiPrograms, testing::ValuesIn(g_cPhiCases),
                         [](const testing::TestParamInfo<SPhiCase>& each) { return each.param.name; });

TEST(Liveness, APhiThatReadsItselfIsNotLiveAboveItsBlock)
{
    // The header's phi takes r1 on entry and its own value on the back edge: r2 is written at the top of the header, so
    // nothing before the loop holds it.
    CIRProgram program;
    CFlowGraph& graph =
        *program.AddFunction("r1 = ; loop ; L1: ; phi r2 = r1 r2 ; r3 = r2 ; store r3 ; endloop_if L1 r3 ; L2: ; store r2")
             .GetFlowGraph();
    CLivenessPass liveness(program.program, 1, false);
    ASSERT_TRUE(liveness.Run(g_cRegisterCount, {}).Succeeded());
    const CBasicBlock& entry = *graph.GetEntry();
    EXPECT_EQ(Members(FindBlockLiveness(entry)->liveOut), CRegisters{1});
    EXPECT_EQ(Members(FindBlockLiveness(entry)->liveIn), CRegisters{});
}

TEST(Liveness, EntryDefinitionsMarkWhatIsReadBeforeWritten)
{
    CIRProgram program;
    CFlowGraph& graph = *program.AddFunction("r5 = r1 r9 ; store r5").GetFlowGraph();
    CLivenessPass liveness(program.program, 3, false);
    CLivenessPass::SOptions options;
    options.definesEntryLiveIns = true;
    options.baseNumber = 4;
    ASSERT_TRUE(liveness.Run(g_cRegisterCount, options).Succeeded());
    // r1 lies below the base and arrives with the thread; r9 gets a definition.
    EXPECT_EQ(CIRProgram::Instructions(*graph.GetBlock(0)), "r9 = ; r5 = r1 r9 ; store r5");
    EXPECT_EQ(Members(FindBlockLiveness(*graph.GetBlock(0))->liveIn), CRegisters{1});
}

TEST(Liveness, EachRefusedAllocationInBuildingAndSolvingIsReportedAndLeaksNothing)
{
    const CTestTarget target;
    const std::string text = CRandomIRProgram(7, g_cRegisterCount).Generate();
    TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
        CObjectPool pool;
        TARN_TRY_ALLOC(pool.Initialize());
        CRefPtr<CDefUseChains> chains = CDefUseChains::Create(0);
        TARN_TRY_ALLOC(chains);
        chains->SetTracking(true);
        CTestProgram program;
        CRefPtr<CShaderFunction> function;
        CFunctionRecord* record = nullptr;
        TARN_TRY(AddFunctionRecord(program, pool, target, *chains, text, 0, true, function, record));
        TARN_TRY(record->GetFlowGraph()->ComputeDominators());
        TARN_TRY(record->GetFlowGraph()->ComputePostDominators());
        TARN_TRY(record->GetFlowGraph()->RunStructuralAnalysis());
        CLivenessPass liveness(program, 1, false);
        return liveness.Run(g_cRegisterCount, {});
    });
}

} // namespace
} // namespace TARN
