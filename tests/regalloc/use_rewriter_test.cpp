/*
 * Splits a value by a copy in small text programs and checks that each reader of r1 is moved to
 * the version that reaches it: r1 itself, the copy r5, or a new merge of both. SRewriteRun parses
 * the text, Build prepares the chains, intervals and rewriter, and only then can Rewrite run. The
 * results are compared as program text, as definition and use chains, and as live ranges. The last
 * test refuses the allocations of the rewrite one by one.
 */
#include "regalloc/pressure_interval_client.h"
#include "regalloc/split_web.h"
#include "regalloc/use_rewriter.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_program.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN::Test
{
namespace
{

// Table size and first number for new registers alike: the texts stay below 16, so a merge that
// the rewriter adds shows up as r16.
constexpr uint32_t REGISTERS = 16;

/// The intervals of a text program and a use rewriter over them. In the texts r5 stands for the copy that splits r1.
struct SRewriteRun
{
    // A text that does not parse is reported later, by ir.status in Build.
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
        // The web is only needed to build the intervals; later code reaches them through the
        // table, by register number.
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
        // An interval without ranges gives an empty text.
        std::string text;
        for (const SLiveRange* range = table->GetInterval(number)->firstRange; range; range = range->next)
        {
            text += (text.empty() ? "[" : " [") + std::to_string(range->start.position) + "." +
                    std::to_string(range->start.subPosition) + "-" + std::to_string(range->end.position) + "." +
                    std::to_string(range->end.subPosition) + "]";
        }
        return text;
    }

    // The order of the members matters: function is initialised from ir, and the rewriter,
    // declared last, is released before the numbering, client, table and program it was created
    // from.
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
    // The copy r5 = r1 keeps its own operand in every row. In the third row B2 is reached from B1
    // with r5 and from B0 with r1, so neither version holds there and r16 = r5 r1 is added for the
    // store. The fourth row leaves ordinary readers out, so its store keeps r1 and no merge is
    // added.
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
    // The copy is in B0 and the reader in B1, so only dominance between blocks tells that r5
    // reaches it.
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
    // Block 2 is the join. The added merge stands at the front of its markers and defines r16; it
    // reads r5 and r1, while the store is the single reader of r16.
    const CIRInstruction& merge = *run.function.GetFlowGraph()->GetBlock(2)->Markers().Front();
    EXPECT_EQ(run.ir.chains->GetDefinition(16), &merge);
    EXPECT_TRUE(run.ir.chains->HasUse(5, merge));
    EXPECT_TRUE(run.ir.chains->HasUse(1, merge));
    EXPECT_EQ(run.ir.chains->CountUses(16), 1u);
    const CIRInstruction& store = *run.function.GetFlowGraph()->GetBlock(2)->GetLastInstruction();
    // The old use has to go as well, or the store would still seem to read r1 after the join.
    EXPECT_FALSE(run.ir.chains->HasUse(1, store));
}

TEST(UseRewriter, RebuildsTheRangesOfEveryVersion)
{
    // Instructions count from 1: r1 is defined at 1, copied at 3 and read by the last store at 5.
    // Once that store reads r5, r1 needs only 1 to 3 and r5 takes 3 to 5.
    SRewriteRun run("r1 = ; r2 = ; r5 = r1 ; store r2 ; store r1");
    ASSERT_TRUE(run.Build().Succeeded());
    const std::string before = run.Ranges(1);
    ASSERT_TRUE(run.Rewrite(true, true).Succeeded());
    // The value now ends at its copy; the copy lives from its definition to the last reader.
    EXPECT_EQ(run.Ranges(1), "[1.0-3.0]") << before;
    EXPECT_EQ(run.Ranges(5), "[3.0-5.0]");
}

TEST(UseRewriter, EachRefusedAllocationGivesOutOfMemory)
{
    for (uint64_t permitted = 0;; ++permitted)
    {
        // A new run for each pass, since a refused rewrite may have changed part of the program.
        // It is built before the watch starts, so only allocations of the rewrite are refused.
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
