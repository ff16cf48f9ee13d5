/*
 * Runs ResolveBlockCopies on small IR programs built from text and compares the printed blocks
 * with the moves that should replace the phis. Each run takes one spare register per block, a
 * register limit and the pass to resolve; some also take an edge splitter, which inserts a block
 * and counts its calls. Refusals and failed allocations are checked as well. The last test works
 * one layer lower and feeds a parallel copy straight into the move emitter.
 */
#include "regalloc/pressure/block_copies.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

// Gives one line per block in graph order, so a single comparison also covers the blocks that must
// stay unchanged.
std::string AllInstructions(const CFlowGraph& graph)
{
    std::string text;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        text += "B" + std::to_string(block->Id()) + ": " + CIRProgram::Instructions(*block) + "\n";
    return text;
}

/// Puts a block on the edge as the allocator does, and counts the splits.
class CTestSplitter final : public CEdgeSplitter
{
public:
    CTestSplitter(CFlowGraph& graph, CDefUseChains& chains) : m_graph(graph), m_chains(chains) {}

    // `predecessor` is in and out: it comes in as the branching block and leaves as the block made
    // on the edge, so the copies run only on that way into `block`.
    ErrorCode SplitEdgeForMarker(CBasicBlock*& predecessor, CBasicBlock& block) override
    {
        CBasicBlock* made = nullptr;
        TARN_TRY(m_graph.InsertBlockBetween(false, *predecessor, block, m_chains, &made, false, false));
        predecessor = made;
        ++splits;
        return ErrorCode::Ok();
    }

    uint32_t splits = 0;

private:
    CFlowGraph& m_graph;
    CDefUseChains& m_chains;
};

// The program's registers stand for physical ones here: the merges are resolved after write-back.
constexpr const char* SWAP_AT_JOIN =
    "r1 = ; r2 = ; if L1 r1 ; r3 = r1 ; L1: ; endif ; phi r1 = r2 r1 ; phi r2 = r1 r2 ; store r1 r2";

TEST(BlockCopies, OrdersEachWayInIntoMovesAtTheEndOfItsPredecessor)
{
    struct SCase
    {
        const char* text;
        int32_t spare;
        const char* program;
    };
    // No splitter is given, so B0's copies stand before its `if` although B0 also leads to B1. In
    // the second program B1 needs r4 = r3 before r3 = r2; the reverse order would put r2 into r4.
    const SCase cases[] = {
        // A swap goes through the spare register; the way in that keeps its registers gets nothing.
        {SWAP_AT_JOIN, 7, "B0: r1 = ; r2 = ; if\nB1: r3 = r1 ; r7 = r2 ; r2 = r1 ; r1 = r7\nB2: L1: ; endif ; store r1 r2\n"},
        // A chain is ordered so that no register is written before it was read.
        {"r1 = ; r2 = ; if L1 r1 ; r3 = r1 ; L1: ; endif ; phi r4 = r3 r1 ; phi r3 = r2 r2 ; store r4 r3", 7,
         "B0: r1 = ; r2 = ; r4 = r1 ; r3 = r2 ; if\nB1: r3 = r1 ; r4 = r3 ; r3 = r2\nB2: L1: ; endif ; store r4 r3\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.text);
        CIRProgram ir;
        CFlowGraph& graph = *ir.AddFunction(test.text).GetFlowGraph();
        ASSERT_TRUE(ir.status.Succeeded());
        const std::vector<int32_t> spares(graph.GetBlockCount(), test.spare);
        ASSERT_TRUE(
            ResolveBlockCopies({.graph = graph, .registerLimit = 16, .spares = spares}, BLOCK_COPY_PASS::REGISTERS).Succeeded());
        EXPECT_EQ(AllInstructions(graph), test.program);
    }
}

TEST(BlockCopies, PutsTheCopiesOfAPredecessorWithTwoSuccessorsOnANewBlock)
{
    CIRProgram ir;
    CFlowGraph& graph = *ir.AddFunction(SWAP_AT_JOIN).GetFlowGraph();
    // Only the way from the branching block moves anything.
    CBasicBlock& join = *graph.GetBlock(2);
    // The first source belongs to the way from B1; making it equal to the destination leaves
    // nothing to move there.
    for (CIRInstruction* marker : join.Markers())
        marker->Source(0).SetRegister(marker->Destination(0).Register());
    // 3 minus the destination exchanges 1 and 2, so the way from B0 becomes a full swap.
    for (CIRInstruction* marker : join.Markers())
        marker->Source(1).SetRegister(3 - marker->Destination(0).Register());
    CTestSplitter splitter(graph, *ir.chains);
    const std::vector<int32_t> spares(graph.GetBlockCount(), 7);
    ASSERT_TRUE(ResolveBlockCopies({.graph = graph, .registerLimit = 16, .spares = spares, .splitter = &splitter},
                                   BLOCK_COPY_PASS::REGISTERS)
                    .Succeeded());
    EXPECT_EQ(splitter.splits, 1u);
    EXPECT_EQ(CIRProgram::Instructions(*graph.GetBlock(0)), "r1 = ; r2 = ; if");
    // The new block on the edge holds the swap; the block that falls through is untouched.
    EXPECT_EQ(CIRProgram::Instructions(*graph.GetBlock(2)), "r7 = r2 ; r2 = r1 ; r1 = r7");
    EXPECT_EQ(CIRProgram::Instructions(*graph.GetBlock(1)), "r3 = r1");
    // The new block took index 2, which moved the join to 3.
    EXPECT_TRUE(graph.GetBlock(3)->Markers().IsEmpty());
}

TEST(BlockCopies, RefusesWhatTheParallelCopyCannotHoldAndKeepsTheMerges)
{
    struct SCase
    {
        const char* name;
        uint32_t limit;
        int32_t spare;
    };
    // The swap is a cycle, so without a spare (-1) no order of plain moves works. In the second
    // case the merges use r1 and r2, both below 3, but the spare 7 is not.
    const SCase cases[] = {
        {"a cycle without a spare", 16, -1},
        {"a register at the limit", 3, 7},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        CIRProgram ir;
        CFlowGraph& graph = *ir.AddFunction(SWAP_AT_JOIN).GetFlowGraph();
        const std::vector<int32_t> spares(graph.GetBlockCount(), test.spare);
        const ErrorCode status =
            ResolveBlockCopies({.graph = graph, .registerLimit = test.limit, .spares = spares}, BLOCK_COPY_PASS::REGISTERS);
        EXPECT_EQ(status, ErrorCode::Failed());
        EXPECT_EQ(graph.GetBlock(2)->Markers().Size(), 2u);
    }
}

// B1 has no spare of its own (-1) and its one predecessor B0 offers 9, so the swap at the end of
// B1 goes through r9.
TEST(BlockCopies, TheSpareOfAPredecessorWithoutOneIsItsOwnPredecessors)
{
    CIRProgram ir;
    CFlowGraph& graph = *ir.AddFunction(SWAP_AT_JOIN).GetFlowGraph();
    std::vector<int32_t> spares(graph.GetBlockCount(), -1);
    spares[0] = 9;
    ASSERT_TRUE(
        ResolveBlockCopies({.graph = graph, .registerLimit = 16, .spares = spares}, BLOCK_COPY_PASS::REGISTERS).Succeeded());
    EXPECT_EQ(CIRProgram::Instructions(*graph.GetBlock(1)), "r3 = r1 ; r9 = r2 ; r2 = r1 ; r1 = r9");
}

// These merges are of plain registers, so the FLAGS pass must succeed with nothing done.
TEST(BlockCopies, LeavesTheFlagMergesToTheirOwnPass)
{
    CIRProgram ir;
    CFlowGraph& graph = *ir.AddFunction(SWAP_AT_JOIN).GetFlowGraph();
    const std::vector<int32_t> spares(graph.GetBlockCount(), 7);
    ASSERT_TRUE(ResolveBlockCopies({.graph = graph, .registerLimit = 16, .spares = spares}, BLOCK_COPY_PASS::FLAGS).Succeeded());
    EXPECT_EQ(graph.GetBlock(2)->Markers().Size(), 2u);
    EXPECT_EQ(CIRProgram::Instructions(*graph.GetBlock(1)), "r3 = r1");
}

// Permits 0, 1, 2 and so on allocations until a run ends with none refused; that run must succeed
// and ends the loop. The program is built afresh each round because a run cut short may have
// changed the graph.
TEST(BlockCopies, EachRefusedAllocationGivesOutOfMemory)
{
    for (uint64_t permitted = 0;; ++permitted)
    {
        CIRProgram ir;
        CFlowGraph& graph = *ir.AddFunction(SWAP_AT_JOIN).GetFlowGraph();
        CTestSplitter splitter(graph, *ir.chains);
        const std::vector<int32_t> spares(graph.GetBlockCount(), 7);
        ErrorCode status;
        bool failed = false;
        {
            // The watch lives only in this scope, which keeps the checks below out of its reach;
            // HasFailed has to be read while it exists.
            CAllocationWatch watch;
            watch.FailAfter(permitted);
            status = ResolveBlockCopies({.graph = graph, .registerLimit = 16, .spares = spares, .splitter = &splitter},
                                        BLOCK_COPY_PASS::REGISTERS);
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

// The swap of registers 2 and 3 becomes 7 = 2, 2 = 3, 3 = 7. Each move gets two new intervals, the
// source's first, so the three moves use numbers 4 to 9, and r5 = r4 means register 7 from
// register 2.
TEST(BlockCopies, CopiesBetweenPlacedValuesGoThroughIntervalsOfTheirRegisters)
{
    CIRProgram ir;
    CFlowGraph& graph = *ir.AddFunction("r1 = ; store r1").GetFlowGraph();
    CRefPtr<CSplitWebTable> table;
    ASSERT_TRUE(CSplitWebTable::Create(4, table).Succeeded());
    CRefPtr<CVec4RegisterMapVertex> map;
    ASSERT_TRUE(CreateRegisterMap(map, 1u, 1u, 1u, 1u).Succeeded());
    map->SetBase(4);
    CBasicBlock& block = *graph.GetEntry();
    // The position is the last instruction, so the moves land before `store r1`.
    CAssignedMoveEmitter emitter(graph.Platform(), *table, *map, block, block.end().Previous(), 16, 7);
    CParallelCopy copy;
    ASSERT_TRUE(copy.Initialize(16, 16).Succeeded());
    // A swap of two registers, through the spare.
    ASSERT_TRUE(copy.AddMove(2, 3, 0, {}).Succeeded());
    ASSERT_TRUE(copy.AddMove(3, 2, 0, {}).Succeeded());
    copy.SetSpare(emitter.GetSpare());
    ASSERT_TRUE(copy.Sequentialize(emitter).Succeeded());
    EXPECT_EQ(emitter.GetMoveCount(), 3u);
    EXPECT_EQ(CIRProgram::Instructions(block), "r1 = ; r5 = r4 ; r7 = r6 ; r9 = r8 ; store r1");
    // Each move's registers are new intervals, placed where the copy said.
    const std::pair<uint32_t, int32_t> placed[] = {{4, 2}, {5, 7}, {6, 3}, {7, 2}, {8, 7}, {9, 3}};
    for (const auto& [number, assigned] : placed)
    {
        const CLiveInterval* interval = table->GetInterval(number);
        ASSERT_TRUE(interval);
        EXPECT_EQ(interval->assigned, assigned) << number;
        EXPECT_EQ(interval->state, INTERVAL_STATE::ACTIVE);
    }
    EXPECT_EQ(map->GetAddedRegisterCount(), 6u);
}

} // namespace
} // namespace TARN::Test
