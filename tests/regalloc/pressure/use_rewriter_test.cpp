#include "regalloc/pressure/intervals/pressure_interval_client.h"
#include "regalloc/pressure/intervals/split_web.h"
#include "regalloc/pressure/use_rewriting/use_rewriter.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

constexpr uint32_t REGISTERS = 16;

/// The intervals of a text program and a use rewriter over them. In the texts r5 stands for the copy that splits r1.
struct SRewriteRun
{
    explicit SRewriteRun(std::string_view text) : function(ir.AddFunction(text)) {}

    /// The pipeline has the dominator tree in place before allocation; `hasDominators` clear leaves the graph without it.
    ErrorCode Build(bool hasDominators = true)
    {
        TARN_TRY(ir.status);
        if (hasDominators)
            TARN_TRY(function.GetFlowGraph()->ComputeDominators());
        TARN_TRY(CSplitWebTable::Create(REGISTERS, table));
        client = MakeOwned<CPressureIntervalClient>(*table, *ir.chains, false);
        TARN_TRY_ALLOC(client);
        CFlowGraph& flow = *function.GetFlowGraph();
        // The chains of a pipeline come from its single-assignment form; here every instruction is recorded once.
        for (const CRefPtr<CBasicBlock>& block : flow.Blocks())
        {
            for (CIRInstruction& instruction : block->Instructions())
                TARN_TRY(instruction.RecordDefsAndUses(*ir.chains));
        }
        TARN_TRY(client->ResetBlockPositions(flow.GetBlockCount()));
        CRefPtr<CSplitWeb> web;
        TARN_TRY(CSplitWeb::Create(REGISTERS, *client, web));
        TARN_TRY(web->BuildFunctionIntervals(flow, nullptr, true));
        numbering.SetBase(REGISTERS);
        return CUseRewriter::Create({flow, *ir.chains, *table, *client, numbering}, rewriter);
    }

    ErrorCode Rewrite(bool rebuildRanges, bool includeOrdinaryUses)
    {
        return rewriter->RewriteUses(rebuildRanges, includeOrdinaryUses, *table->GetInterval(1), *table->GetInterval(5));
    }

    ErrorCode RewriteByPlainSearch(bool rebuildRanges, bool includeOrdinaryUses)
    {
        return rewriter->RewriteUsesByPlainSearch(rebuildRanges, includeOrdinaryUses, *table->GetInterval(1),
                                                  *table->GetInterval(5));
    }

    std::string Program() const
    {
        std::string text;
        for (const CRefPtr<CBasicBlock>& block : function.GetFlowGraph()->Blocks())
            text += "B" + std::to_string(block->Id()) + ": " + CIRProgram::Instructions(*block) + "\n";
        return text;
    }

    /// "[3.0-5.0] [7.0-8.0]"
    std::string Ranges(uint32_t number) const
    {
        std::string text;
        for (const SLiveRange* range = table->GetInterval(number)->firstRange; range; range = range->next)
        {
            text += (text.empty() ? "[" : " [") + std::to_string(range->start.position) + "." +
                    std::to_string(range->start.subPosition) + "-" + std::to_string(range->end.position) + "." +
                    std::to_string(range->end.subPosition) + "]";
        }
        return text;
    }

    /// Builds the ranges of `number` again both ways from the same ranges and gives both; the plain walk's are left.
    std::pair<std::string, std::string> RebuildBothWays(uint32_t number)
    {
        CLiveInterval& interval = *table->GetInterval(number);
        std::vector<std::pair<SPositionPair, SPositionPair>> kept;
        for (const SLiveRange* range = interval.firstRange; range; range = range->next)
            kept.emplace_back(range->start, range->end);
        const ErrorCode fast = rewriter->RecomputeIntervalRanges(number);
        const std::string fastRanges = fast.Succeeded() ? Ranges(number) : "failed";
        table->ClearRanges(interval);
        for (auto range = kept.rbegin(); range != kept.rend(); ++range)
            static_cast<void>(table->AddRangeAtFront(interval, range->first, range->second));
        const ErrorCode plain = rewriter->RecomputeIntervalRangesByPlainWalk(number);
        return {fastRanges, plain.Succeeded() ? Ranges(number) : "failed"};
    }

    CIRProgram ir;
    CFunctionRecord& function;
    CRefPtr<CSplitWebTable> table;
    COwnedPtr<CPressureIntervalClient> client;
    CRegisterNumbering numbering;
    CRefPtr<CUseRewriter> rewriter;
};

TEST(UseRewriter, EachReaderReadsTheVersionThatReachesIt)
{
    struct SCase
    {
        const char* name;
        const char* text;
        bool includeOrdinaryUses;
        const char* program;
    };
    const SCase cases[] = {
        {"the copy dominates the reader", "r1 = ; r5 = r1 ; store r1", true, "B0: r1 = ; r5 = r1 ; store r5\n"},
        {"a reader before the copy keeps the value", "r1 = ; store r1 ; r5 = r1 ; store r1", true,
         "B0: r1 = ; store r1 ; r5 = r1 ; store r5\n"},
        {"both versions meet at a join", "r1 = ; if L1 r1 ; r5 = r1 ; L1: ; endif ; store r1", true,
         "B0: r1 = ; if\nB1: r5 = r1\nB2: L1: ; endif ; r16 = r5 r1 ; store r16\n"},
        // Each way into a merge reads the version at the end of that way, not the one of the merge's block.
        {"a merge reads by its ways", "r1 = ; if L1 r1 ; r5 = r1 ; L1: ; endif ; phi r3 = r1 r1 ; store r3 r1", false,
         "B0: r1 = ; if\nB1: r5 = r1\nB2: L1: ; endif ; r3 = r5 r1 ; store r3 r1\n"},
        {"only merges without ordinary readers", "r1 = ; r5 = r1 ; store r1", false, "B0: r1 = ; r5 = r1 ; store r1\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SRewriteRun run(test.text);
        ASSERT_TRUE(run.Build().Succeeded());
        ASSERT_TRUE(run.Rewrite(true, test.includeOrdinaryUses).Succeeded());
        EXPECT_EQ(run.Program(), test.program);
    }
}

TEST(UseRewriter, AReaderInADominatedBlockReadsTheCopyOnlyThroughTheDominatorTree)
{
    const char* const text = "r1 = ; r5 = r1 ; if L1 r1 ; store r1 ; L1: ; endif";
    {
        SRewriteRun run(text);
        ASSERT_TRUE(run.Build().Succeeded());
        ASSERT_TRUE(run.Rewrite(true, true).Succeeded());
        EXPECT_EQ(run.Program(), "B0: r1 = ; r5 = r1 ; if\nB1: store r5\nB2: L1: ; endif\n");
    }
    // A graph without its tree gives no version that reaches the reader: the rewrite fails rather than leave it on r1.
    SRewriteRun run(text);
    ASSERT_TRUE(run.Build(false).Succeeded());
    EXPECT_FALSE(run.Rewrite(true, true).Succeeded()) << run.Program();
}

TEST(UseRewriter, TheChainsFollowTheRewrittenReaders)
{
    SRewriteRun run("r1 = ; if L1 r1 ; r5 = r1 ; L1: ; endif ; store r1");
    ASSERT_TRUE(run.Build().Succeeded());
    ASSERT_TRUE(run.Rewrite(true, true).Succeeded());
    const CIRInstruction& merge = *run.function.GetFlowGraph()->GetBlock(2)->Markers().Front();
    EXPECT_EQ(run.ir.chains->GetDefinition(16), &merge);
    EXPECT_TRUE(run.ir.chains->HasUse(5, merge));
    EXPECT_TRUE(run.ir.chains->HasUse(1, merge));
    EXPECT_EQ(run.ir.chains->CountUses(16), 1u);
    const CIRInstruction& store = *run.function.GetFlowGraph()->GetBlock(2)->GetLastInstruction();
    EXPECT_FALSE(run.ir.chains->HasUse(1, store));

    // A reader of both the value and its copy was on the copy's chain before the rewrite, and stays on it once.
    SRewriteRun both("r1 = ; r5 = r1 ; store r1 r5");
    ASSERT_TRUE(both.Build().Succeeded());
    ASSERT_TRUE(both.Rewrite(true, true).Succeeded());
    EXPECT_EQ(both.Program(), "B0: r1 = ; r5 = r1 ; store r5 r5\n");
    EXPECT_EQ(both.ir.chains->CountUses(5), 1u);
    EXPECT_EQ(both.ir.chains->CountUses(1), 1u);
}

TEST(UseRewriter, RebuildsTheRangesOfEveryVersion)
{
    SRewriteRun run("r1 = ; r2 = ; r5 = r1 ; store r2 ; store r1");
    ASSERT_TRUE(run.Build().Succeeded());
    const std::string before = run.Ranges(1);
    ASSERT_TRUE(run.Rewrite(true, true).Succeeded());
    // The value now ends at its copy; the copy lives from its definition to the last reader.
    EXPECT_EQ(run.Ranges(1), "[1.0-3.0]") << before;
    EXPECT_EQ(run.Ranges(5), "[3.0-5.0]");

    // Readers of the copy from before the rewrite stand behind those moved onto it, and may be the latest of them: the
    // rebuild that takes the moved readers from the rewrite finds the ranges that the plain search's walk of the chain finds.
    for (const char* text : {"r1 = ; r5 = r1 ; store r1 ; store r5", "r1 = ; r2 = ; r5 = r1 ; store r1 r2 ; store r5 ; store r1",
                             "r1 = ; r5 = r1 ; store r5 ; store r1 ; store r1 r5"})
    {
        SCOPED_TRACE(text);
        SRewriteRun fast(text);
        SRewriteRun plain(text);
        ASSERT_TRUE(fast.Build().Succeeded());
        ASSERT_TRUE(plain.Build().Succeeded());
        ASSERT_TRUE(fast.Rewrite(true, true).Succeeded());
        ASSERT_TRUE(plain.RewriteByPlainSearch(true, true).Succeeded());
        EXPECT_EQ(fast.Program(), plain.Program());
        EXPECT_EQ(fast.Ranges(1), plain.Ranges(1));
        EXPECT_EQ(fast.Ranges(5), plain.Ranges(5));
        EXPECT_EQ(fast.ir.chains->CountUses(5), plain.ir.chains->CountUses(5));
    }
}

/// A random loop-free program over r1 to r3 with conditionals, some of whose joins merge two of them, and the copy r5 of
/// r1 somewhere in it.
class CRandomRewriteText
{
public:
    /// The first registers from r13 on: further copies of r1, somewhere after r5, for rewrites one after another.
    static constexpr uint32_t FIRST_LATER_COPY = 13;

    explicit CRandomRewriteText(uint32_t seed, uint32_t laterCopies = 0) : m_random(seed), m_laterCopies(laterCopies)
    {
        m_text = "r1 = ; r2 = ; r3 = ; ";
        Statements(0);
        if (!m_hasCopy)
            m_text += "r5 = r1 ; ";
        while (m_madeCopies < m_laterCopies)
            m_text += "r" + std::to_string(FIRST_LATER_COPY + m_madeCopies++) + " = r1 ; ";
        m_text += "store r1 r2 r3";
    }
    const std::string& Text() const { return m_text; }

private:
    uint32_t Pick(uint32_t end) { return std::uniform_int_distribution<uint32_t>(0, end - 1)(m_random); }
    std::string Value() { return "r" + std::to_string(1 + Pick(3)); }
    std::string Label() { return "L" + std::to_string(m_nextLabel++); }

    void Statements(uint32_t depth)
    {
        for (uint32_t count = 1 + Pick(3); count-- > 0;)
        {
            if (!m_hasCopy && Pick(6) == 0)
            {
                m_text += "r5 = r1 ; ";
                m_hasCopy = true;
            }
            else if (m_hasCopy && m_madeCopies < m_laterCopies && Pick(4) == 0)
            {
                m_text += "r" + std::to_string(FIRST_LATER_COPY + m_madeCopies++) + " = r1 ; ";
            }
            const uint32_t kind = depth < 3 ? Pick(4) : 0;
            if (kind < 2)
            {
                m_text += "store " + Value() + " ; ";
                continue;
            }
            const std::string elseLabel = Label();
            m_text += "if " + elseLabel + " r1 ; ";
            Statements(depth + 1);
            std::string endLabel = elseLabel;
            if (kind == 3)
            {
                endLabel = Label();
                m_text += "else " + endLabel + " ; " + elseLabel + ": ; ";
                Statements(depth + 1);
            }
            m_text += endLabel + ": ; endif ; ";
            if (m_nextMerge < (m_laterCopies > 0 ? FIRST_LATER_COPY : REGISTERS) && Pick(2) == 0)
            {
                const std::string merged = "r" + std::to_string(m_nextMerge++);
                m_text += "phi " + merged + " = " + Value() + " " + Value() + " ; store " + merged + " ; ";
            }
        }
    }

    std::mt19937 m_random;
    std::string m_text;
    uint32_t m_nextLabel = 1;
    uint32_t m_nextMerge = 6;
    bool m_hasCopy = false;
    uint32_t m_laterCopies = 0;
    uint32_t m_madeCopies = 0;
};

// The rebuild looks for merges that read the register only in the successors of the blocks at the end of their ways, and
// merges a stretch of blocks that are live through and follow each other at once; the plain walk looks in every block's
// successors and merges each block alone. Both start from the same ranges, before the rewrite, after it left the ranges as
// they were, and once more after the fast rebuild of every register, in programs with and without block ends moved on.
TEST(UseRewriter, RebuildsTheRangesAsThePlainWalkInRandomPrograms)
{
    uint32_t compared = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed)
    {
        const CRandomRewriteText random(seed);
        SCOPED_TRACE(random.Text());
        SRewriteRun run(random.Text());
        ASSERT_TRUE(run.Build().Succeeded());
        // Code put at a block's end moves the end on by sub-positions, so that the block no longer ends right before
        // the next one starts; and where two blocks swap their positions, the walk meets them out of their order.
        std::mt19937 moves(seed);
        const std::span<const CRefPtr<CBasicBlock>> blocks = run.function.GetFlowGraph()->Blocks();
        const auto moveEnds = [&] {
            for (const CRefPtr<CBasicBlock>& block : blocks)
            {
                const SPositionPair end = run.client->GetBlockEnd(block->Id());
                const uint32_t by = 1 + static_cast<uint32_t>(moves() % 2);
                if (seed % 3 == 1 && moves() % 3 == 0)
                    static_cast<void>(run.client->SetBlockEnd(block->Id(), {end.position, end.subPosition + by}));
            }
        };
        moveEnds();
        if (seed % 3 == 2 && blocks.size() > 2)
        {
            const uint32_t first = blocks[moves() % blocks.size()]->Id();
            const uint32_t second = blocks[moves() % blocks.size()]->Id();
            const SPositionPair start = run.client->GetBlockStart(first);
            const SPositionPair end = run.client->GetBlockEnd(first);
            ASSERT_TRUE(run.client->SetBlockStart(first, run.client->GetBlockStart(second)).Succeeded());
            ASSERT_TRUE(run.client->SetBlockEnd(first, run.client->GetBlockEnd(second)).Succeeded());
            ASSERT_TRUE(run.client->SetBlockStart(second, start).Succeeded());
            ASSERT_TRUE(run.client->SetBlockEnd(second, end).Succeeded());
        }
        const auto compareAll = [&](const char* when) {
            SCOPED_TRACE(when);
            for (uint32_t number = 1; number < REGISTERS + run.table->GetAddedCount(); ++number)
            {
                if (!run.table->GetInterval(number) || !run.ir.chains->GetDefinition(number))
                    continue;
                const auto [fast, plain] = run.RebuildBothWays(number);
                EXPECT_EQ(fast, plain) << "r" << number << "\n" << run.Program();
                ++compared;
            }
        };
        compareAll("before the rewrite");
        // Ends that move after the first rebuild reach the rebuilds through the client's list of changes.
        moveEnds();
        compareAll("after more ends moved");
        ASSERT_TRUE(run.Rewrite(false, true).Succeeded()) << run.Program();
        compareAll("after the rewrite");
        for (uint32_t number = 1; number < REGISTERS + run.table->GetAddedCount(); ++number)
        {
            if (run.table->GetInterval(number) && run.ir.chains->GetDefinition(number))
            {
                ASSERT_TRUE(run.rewriter->RecomputeIntervalRanges(number).Succeeded());
            }
        }
        compareAll("after the ranges were built again");
    }
    EXPECT_GT(compared, 1000u);
}

// Blocks laid out in another order than the walk's: a stretch whose first block lies behind the ranges built so far, or
// in a gap between them, and stretches whose blocks fall into one of the two before them out of their order. Every
// layout gives each block the extent of another, so that the blocks still follow one another.
TEST(UseRewriter, RebuildsTheRangesAsThePlainWalkInOtherBlockLayouts)
{
    uint32_t compared = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed)
    {
        const CRandomRewriteText random(seed);
        SRewriteRun run(random.Text());
        ASSERT_TRUE(run.Build().Succeeded());
        const std::span<const CRefPtr<CBasicBlock>> blocks = run.function.GetFlowGraph()->Blocks();
        std::vector<std::pair<SPositionPair, SPositionPair>> extents;
        for (const CRefPtr<CBasicBlock>& block : blocks)
            extents.emplace_back(run.client->GetBlockStart(block->Id()), run.client->GetBlockEnd(block->Id()));
        std::mt19937 layouts(seed);
        std::vector<uint32_t> layout(blocks.size());
        for (uint32_t index = 0; index < layout.size(); ++index)
            layout[index] = index;
        const uint32_t from = static_cast<uint32_t>(layouts() % layout.size());
        const uint32_t to = from + static_cast<uint32_t>(layouts() % (layout.size() - from)) + 1;
        switch (seed % 3)
        {
        case 0: std::shuffle(layout.begin(), layout.end(), layouts); break;
        case 1: std::reverse(layout.begin() + from, layout.begin() + to); break;
        default: std::rotate(layout.begin(), layout.begin() + from, layout.end()); break;
        }
        for (uint32_t index = 0; index < blocks.size(); ++index)
        {
            ASSERT_TRUE(run.client->SetBlockStart(blocks[index]->Id(), extents[layout[index]].first).Succeeded());
            ASSERT_TRUE(run.client->SetBlockEnd(blocks[index]->Id(), extents[layout[index]].second).Succeeded());
        }
        SCOPED_TRACE(random.Text());
        for (uint32_t number = 1; number < REGISTERS; ++number)
        {
            if (!run.table->GetInterval(number) || !run.ir.chains->GetDefinition(number))
                continue;
            const auto [fast, plain] = run.RebuildBothWays(number);
            EXPECT_EQ(fast, plain) << "r" << number << "\n" << run.Program();
            ++compared;
        }
    }
    EXPECT_GT(compared, 1000u);
}

// The search goes from the nearest block that holds a version or is a frontier and dominates the reader to the next such
// block above it; the plain search walks up the tree a block at a time. Both rewrites of a random program give the same
// program, chains and ranges, with and without the dominator tree.
TEST(UseRewriter, FindsTheVersionsAsThePlainSearchInRandomPrograms)
{
    for (uint32_t seed = 1; seed <= 400; ++seed)
    {
        const CRandomRewriteText random(seed);
        SCOPED_TRACE(random.Text());
        SRewriteRun fast(random.Text());
        SRewriteRun plain(random.Text());
        const bool hasDominators = seed % 10 != 0;
        ASSERT_TRUE(fast.Build(hasDominators).Succeeded());
        ASSERT_TRUE(plain.Build(hasDominators).Succeeded());
        const bool includeOrdinaryUses = seed % 3 != 0;
        const ErrorCode fastStatus = fast.Rewrite(true, includeOrdinaryUses);
        const ErrorCode plainStatus = plain.RewriteByPlainSearch(true, includeOrdinaryUses);
        ASSERT_EQ(fastStatus.Succeeded(), plainStatus.Succeeded());
        if (!fastStatus.Succeeded())
            continue;
        EXPECT_EQ(fast.Program(), plain.Program());
        ASSERT_EQ(fast.table->GetAddedCount(), plain.table->GetAddedCount());
        for (uint32_t number = 1; number < REGISTERS + fast.table->GetAddedCount(); ++number)
        {
            if (!fast.table->GetInterval(number))
                continue;
            EXPECT_EQ(fast.Ranges(number), plain.Ranges(number)) << "r" << number;
            EXPECT_EQ(fast.ir.chains->CountUses(number), plain.ir.chains->CountUses(number)) << "r" << number;
        }
    }
}

// As the allocator splits one value again and again: each later copy continues the version that reaches it, with the
// rewriter, its searches and the numbers it keeps carried over from one rewrite to the next.
TEST(UseRewriter, FindsTheVersionsAsThePlainSearchInRewritesOneAfterAnother)
{
    uint32_t rewrites = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed)
    {
        const CRandomRewriteText random(seed, 1 + seed % 3);
        SCOPED_TRACE(random.Text());
        SRewriteRun fast(random.Text());
        SRewriteRun plain(random.Text());
        ASSERT_TRUE(fast.Build().Succeeded());
        ASSERT_TRUE(plain.Build().Succeeded());
        const bool includeOrdinaryUses = seed % 4 != 0;
        for (uint32_t copy = 0; copy <= seed % 3 + 1; ++copy)
        {
            const uint32_t version = copy == 0 ? 5 : CRandomRewriteText::FIRST_LATER_COPY + copy - 1;
            // The copy reads the version that reached it in the rewrites before.
            const uint32_t original = fast.ir.chains->GetDefinition(version)->Source(0).Register();
            ASSERT_EQ(original, plain.ir.chains->GetDefinition(version)->Source(0).Register());
            SCOPED_TRACE("r" + std::to_string(version) + " continues r" + std::to_string(original));
            const ErrorCode fastStatus = fast.rewriter->RewriteUses(true, includeOrdinaryUses, *fast.table->GetInterval(original),
                                                                    *fast.table->GetInterval(version));
            const ErrorCode plainStatus = plain.rewriter->RewriteUsesByPlainSearch(
                true, includeOrdinaryUses, *plain.table->GetInterval(original), *plain.table->GetInterval(version));
            ASSERT_EQ(fastStatus.Succeeded(), plainStatus.Succeeded());
            ASSERT_TRUE(fastStatus.Succeeded()) << fast.Program();
            ++rewrites;
            ASSERT_EQ(fast.Program(), plain.Program());
            ASSERT_EQ(fast.table->GetAddedCount(), plain.table->GetAddedCount());
            for (uint32_t number = 1; number < REGISTERS + fast.table->GetAddedCount(); ++number)
            {
                if (!fast.table->GetInterval(number))
                    continue;
                EXPECT_EQ(fast.Ranges(number), plain.Ranges(number)) << "r" << number;
                EXPECT_EQ(fast.ir.chains->CountUses(number), plain.ir.chains->CountUses(number)) << "r" << number;
            }
        }
    }
    EXPECT_GT(rewrites, 700u);
}

// A straight program whose copies of r1 each take over a long run of its readers: the readers that a rewrite moves, and
// their positions, are what the reader positions learn from a chain, and what the next rewrite of that version finds.
TEST(UseRewriter, TheNotedReadersGiveThePositionsThatAWalkOfTheChainFinds)
{
    uint32_t learntFromNotes = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed)
    {
        std::mt19937 random(seed);
        const uint32_t copies = 1 + seed % 3;
        std::string text = "r1 = ; r2 = ; ";
        uint32_t made = 0;
        for (uint32_t statement = 0; statement < 160; ++statement)
        {
            if (made <= copies && random() % 24 == 0)
            {
                text += (made == 0 ? std::string("r5") : "r" + std::to_string(CRandomRewriteText::FIRST_LATER_COPY + made - 1)) +
                        " = r1 ; ";
                ++made;
            }
            const uint32_t kind = random() % 4;
            text += kind == 0 ? "store r2 ; " : kind == 1 ? "store r1 r1 ; " : "store r1 ; ";
        }
        for (; made <= copies; ++made)
            text += "r" + std::to_string(made == 0 ? 5 : CRandomRewriteText::FIRST_LATER_COPY + made - 1) + " = r1 ; ";
        text += "store r1 r2";
        SCOPED_TRACE(text);
        SRewriteRun fast(text);
        SRewriteRun plain(text);
        ASSERT_TRUE(fast.Build().Succeeded());
        ASSERT_TRUE(plain.Build().Succeeded());
        for (uint32_t copy = 0; copy <= copies; ++copy)
        {
            const uint32_t version = copy == 0 ? 5 : CRandomRewriteText::FIRST_LATER_COPY + copy - 1;
            const uint32_t original = fast.ir.chains->GetDefinition(version)->Source(0).Register();
            ASSERT_TRUE(
                fast.rewriter->RewriteUses(true, true, *fast.table->GetInterval(original), *fast.table->GetInterval(version))
                    .Succeeded());
            ASSERT_TRUE(plain.rewriter
                            ->RewriteUsesByPlainSearch(true, true, *plain.table->GetInterval(original),
                                                       *plain.table->GetInterval(version))
                            .Succeeded());
            ASSERT_EQ(fast.Program(), plain.Program());
            const SJoinedReaders& joined = fast.rewriter->JoinedReaders();
            for (uint32_t number = 1; number < REGISTERS + fast.table->GetAddedCount(); ++number)
            {
                if (!fast.table->GetInterval(number))
                    continue;
                CReaderPositions fromNotes;
                CReaderPositions fromWalk;
                const auto noted = fromNotes.FindReaders(*fast.ir.chains, *fast.client, &joined, number);
                const auto walked = fromWalk.FindReaders(*fast.ir.chains, *fast.client, nullptr, number);
                ASSERT_EQ(noted.has_value(), walked.has_value()) << "r" << number;
                if (!noted)
                    continue;
                learntFromNotes += joined.Holds(*fast.ir.chains, number) ? 1 : 0;
                ASSERT_EQ(noted->size(), walked->size()) << "r" << number;
                for (size_t place = 0; place < noted->size(); ++place)
                {
                    const CReaderPositions::SReader& left = (*noted)[place];
                    const CReaderPositions::SReader& right = (*walked)[place];
                    EXPECT_TRUE(left.position == right.position && left.block == right.block &&
                                left.chainIndex == right.chainIndex)
                        << "r" << number << " reader " << place;
                }
            }
        }
    }
    EXPECT_GT(learntFromNotes, 20u);
}

TEST(UseRewriter, EachRefusedAllocationGivesOutOfMemory)
{
    for (uint64_t permitted = 0;; ++permitted)
    {
        SRewriteRun run("r1 = ; if L1 r1 ; r5 = r1 ; L1: ; endif ; store r1");
        ASSERT_TRUE(run.Build().Succeeded());
        ErrorCode status;
        bool failed = false;
        {
            CAllocationWatch watch;
            watch.FailAfter(permitted);
            status = run.Rewrite(true, true);
            failed = watch.HasFailed();
        }
        if (!failed)
        {
            EXPECT_TRUE(status.Succeeded());
            break;
        }
        EXPECT_EQ(status, ErrorCode::OutOfMemory()) << permitted;
    }
}

} // namespace
} // namespace TARN::Test
