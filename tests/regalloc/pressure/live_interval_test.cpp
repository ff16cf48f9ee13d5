#include "ir/kinds/markers/register_marker_instruction.h"
#include "regalloc/pressure/intervals/live_interval.h"
#include "regalloc/pressure/intervals/pressure_interval_client.h"
#include "regalloc/pressure/intervals/split_web.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN
{
namespace
{

using Ranges = std::vector<std::pair<SPositionPair, SPositionPair>>;

CRefPtr<CSplitWebTable> MakeTable(uint32_t registerCount)
{
    CRefPtr<CSplitWebTable> table;
    EXPECT_TRUE(CSplitWebTable::Create(registerCount, table).Succeeded());
    return table;
}

Ranges RangesOf(const CLiveInterval& interval)
{
    Ranges ranges;
    const SLiveRange* last = nullptr;
    for (const SLiveRange* range = interval.firstRange; range; range = range->next)
    {
        ranges.push_back({range->start, range->end});
        last = range;
    }
    EXPECT_EQ(interval.lastRange, last);
    EXPECT_EQ(interval.rangeCount, ranges.size());
    return ranges;
}

struct SRangeCase
{
    const char* name;
    /// Added in this order, as the backward walk reports them.
    Ranges added;
    Ranges expected;
};

TEST(SplitWebTable, AddsTheRangesOfABackwardWalk)
{
    const SRangeCase cases[] = {
        {"one range", {{{3, 0}, {7, 0}}}, {{{3, 0}, {7, 0}}}},
        {"an earlier range with a gap goes in front", {{{6, 0}, {9, 0}}, {{1, 0}, {4, 0}}}, {{{1, 0}, {4, 0}}, {{6, 0}, {9, 0}}}},
        {"a range ending at the position before joins", {{{6, 0}, {9, 0}}, {{2, 0}, {5, 0}}}, {{{2, 0}, {9, 0}}}},
        {"a range ending at the sub-position before joins", {{{6, 2}, {9, 0}}, {{4, 0}, {6, 1}}}, {{{4, 0}, {9, 0}}}},
        {"a copy after the last position widens the end", {{{6, 0}, {9, 0}}, {{4, 0}, {9, 3}}}, {{{4, 0}, {9, 3}}}},
        {"an overlapping range moves the start down", {{{6, 0}, {9, 0}}, {{3, 0}, {7, 0}}}, {{{3, 0}, {9, 0}}}},
        {"a range inside changes nothing", {{{2, 0}, {9, 0}}, {{4, 0}, {5, 0}}}, {{{2, 0}, {9, 0}}}},
        {"a gap of one sub-position stays", {{{6, 0}, {9, 0}}, {{2, 0}, {5, 1}}}, {{{2, 0}, {5, 1}}, {{6, 0}, {9, 0}}}},
    };
    for (const SRangeCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        const auto table = MakeTable(4);
        CLiveInterval& interval = *table->GetInterval(1);
        for (const auto& [start, end] : test.added)
            ASSERT_TRUE(table->AddRange(interval, start, end));
        EXPECT_EQ(RangesOf(interval), test.expected);
    }
}

TEST(SplitWebTable, MergesARangeAnywhereAndKeepsTheOrder)
{
    const SRangeCase cases[] = {
        {"into an empty list", {{{3, 0}, {4, 0}}}, {{{3, 0}, {4, 0}}}},
        {"over two ranges", {{{1, 0}, {2, 0}}, {{5, 0}, {6, 0}}, {{2, 0}, {5, 0}}}, {{{1, 0}, {6, 0}}}},
        // A range that ends before the merged one stays in front of it; the merged one is not lost.
        {"after an earlier range", {{{1, 0}, {2, 0}}, {{5, 0}, {6, 0}}, {{4, 0}, {8, 0}}}, {{{1, 0}, {2, 0}}, {{4, 0}, {8, 0}}}},
        {"between two ranges",
         {{{1, 0}, {2, 0}}, {{8, 0}, {9, 0}}, {{4, 0}, {5, 0}}},
         {{{1, 0}, {2, 0}}, {{4, 0}, {5, 0}}, {{8, 0}, {9, 0}}}},
        {"directly before a range", {{{6, 0}, {9, 0}}, {{2, 0}, {5, 0}}}, {{{2, 0}, {9, 0}}}},
        {"after the last range", {{{1, 0}, {2, 0}}, {{6, 0}, {7, 0}}}, {{{1, 0}, {2, 0}}, {{6, 0}, {7, 0}}}},
    };
    for (const SRangeCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        const auto table = MakeTable(4);
        CLiveInterval& interval = *table->GetInterval(2);
        for (const auto& [start, end] : test.added)
            ASSERT_TRUE(table->MergeRange(interval, start, end));
        EXPECT_EQ(RangesOf(interval), test.expected);
    }
}

TEST(SplitWebTable, StartsTheFirstRangeAtItsDefinition)
{
    const auto table = MakeTable(4);
    CLiveInterval& read = *table->GetInterval(0);
    ASSERT_TRUE(table->AddRange(read, {0, 0}, {9, 0}));
    ASSERT_TRUE(table->TrimRangeAtDefinition(read, false, {4, 0}));
    EXPECT_EQ(RangesOf(read), (Ranges{{{4, 0}, {9, 0}}}));
    // A range that starts at the definition's position, at or before its sub-position, keeps its start.
    ASSERT_TRUE(table->AddRange(read, {0, 0}, {3, 0}));
    ASSERT_TRUE(table->TrimRangeAtDefinition(read, false, {0, 2}));
    EXPECT_EQ(RangesOf(read).front().first, (SPositionPair{0, 0}));

    // A value that nobody reads lives at its definition alone, unless the definition asks for no such range.
    CLiveInterval& unread = *table->GetInterval(1);
    ASSERT_TRUE(table->TrimRangeAtDefinition(unread, false, {5, 0}));
    EXPECT_EQ(RangesOf(unread), (Ranges{{{5, 0}, {5, 0}}}));
    CLiveInterval& none = *table->GetInterval(2);
    ASSERT_TRUE(table->TrimRangeAtDefinition(none, true, {5, 0}));
    EXPECT_FALSE(none.HasRange());
}

TEST(SplitWebTable, PutsARangeInFrontWithoutOrderingIt)
{
    const auto table = MakeTable(4);
    CLiveInterval& interval = *table->GetInterval(2);
    ASSERT_TRUE(table->AddRangeAtFront(interval, {5, 0}, {6, 0}));
    EXPECT_EQ(interval.firstRange, interval.lastRange);
    // A later range still goes in front, and an overlapping one is not merged.
    ASSERT_TRUE(table->AddRangeAtFront(interval, {8, 0}, {9, 0}));
    ASSERT_TRUE(table->AddRangeAtFront(interval, {5, 0}, {8, 0}));
    EXPECT_EQ(RangesOf(interval), (Ranges{{{5, 0}, {8, 0}}, {{8, 0}, {9, 0}}, {{5, 0}, {6, 0}}}));
}

TEST(SplitWebTable, FindsTheIntervalsOfAddedRegistersAfterTheArray)
{
    const auto table = MakeTable(3);
    EXPECT_EQ(table->GetInterval(3), nullptr);
    CLiveInterval* added = table->AddInterval();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(table->GetInterval(3), added);
    EXPECT_EQ(table->GetInterval(4), nullptr);
    EXPECT_EQ(table->GetAddedCount(), 1u);
    EXPECT_EQ(added->assigned, CLiveInterval::NO_REGISTER);
    EXPECT_EQ(added->registerClass, INTERVAL_CLASS::UNDEFINED);
    EXPECT_EQ(added->halfClass, HALF_CLASS::ANY);
}

TEST(SplitWebTable, RefusedAllocationsAreReported)
{
    TARN::Test::FailEachAllocationInTurn(
        [] {
            CRefPtr<CSplitWebTable> table;
            TARN_TRY(CSplitWebTable::Create(40, table));
            for (uint32_t number = 0; number < 40; ++number)
            {
                // More ranges than the first block of nodes holds.
                TARN_TRY_ALLOC(table->AddRange(*table->GetInterval(number), {20, 0}, {30, 0}));
                TARN_TRY_ALLOC(table->AddRange(*table->GetInterval(number), {1, 0}, {10, 0}));
            }
            TARN_TRY_ALLOC(table->AddInterval());
            return ErrorCode::Ok();
        },
        1, TARN::Test::REFUSAL_REPORT::OUT_OF_MEMORY);
}

} // namespace
} // namespace TARN

namespace TARN::Test
{
namespace
{

/// The intervals of one function of a text program, as the pressure-driven allocator builds them.
struct SIntervalRun
{
    explicit SIntervalRun(std::string_view text) : function(ir.AddFunction(text))
    {
        EXPECT_TRUE(CSplitWebTable::Create(16, table).Succeeded());
        client = MakeOwned<CPressureIntervalClient>(*table, *ir.chains, false);
        // The chains hold each value's one definition, as single assignment leaves them.
        for (const CRefPtr<CBasicBlock>& block : function.GetFlowGraph()->Blocks())
        {
            for (CIRInstruction& instruction : block->Instructions())
            {
                for (uint32_t index = 0; index < instruction.GetDestinationSlotCount(); ++index)
                {
                    const SIROperand& destination = instruction.Destination(index);
                    if (destination.IsPresent())
                    {
                        EXPECT_TRUE(ir.chains->SetDefinition(destination.Register(), &instruction).Succeeded());
                    }
                }
            }
        }
    }

    ErrorCode Build()
    {
        const CFlowGraph& graph = *function.GetFlowGraph();
        TARN_TRY(client->ResetBlockPositions(graph.GetBlockCount()));
        CRefPtr<CSplitWeb> web;
        TARN_TRY(CSplitWeb::Create(16, *client, web));
        return web->BuildFunctionIntervals(graph, nullptr, true);
    }

    Ranges Of(uint32_t number) const { return RangesOf(*table->GetInterval(number)); }

    std::string DefinedOrder() const
    {
        std::string order;
        for (const CLiveInterval* interval = client->GetFirstDefined(); interval; interval = interval->nextDefined)
            order += "r" + std::to_string(interval->virtualRegister) + " ";
        return order;
    }

    CIRProgram ir;
    CFunctionRecord& function;
    CRefPtr<CSplitWebTable> table;
    COwnedPtr<CPressureIntervalClient> client;
};

TEST(SplitWeb, NumbersOneBlockAndFollowsItsValues)
{
    // Three instructions at positions 1 to 3, between the block's start 0 and end 4.
    SIntervalRun run("r1 = ; r2 = r1 ; r3 = ; r4 = ; store r2 r1");
    // The fourth instruction keeps its destination slot but writes nothing.
    CIRPosition fourth = run.function.GetFlowGraph()->GetBlock(0)->Instructions().begin();
    for (int step = 0; step < 3; ++step)
        ++fourth;
    fourth->Destination(0).SetRegisterCount(0);
    ASSERT_TRUE(run.Build().Succeeded());
    EXPECT_EQ(run.client->GetBlockStart(0), (SPositionPair{0, 0}));
    EXPECT_EQ(run.client->GetBlockEnd(0), (SPositionPair{6, 0}));
    EXPECT_EQ(run.Of(1), (Ranges{{{1, 0}, {5, 0}}}));
    EXPECT_EQ(run.Of(2), (Ranges{{{2, 0}, {5, 0}}}));
    // Never read: it lives where it is written.
    EXPECT_EQ(run.Of(3), (Ranges{{{3, 0}, {3, 0}}}));
    EXPECT_EQ(run.table->GetInterval(1)->registerClass, INTERVAL_CLASS::MAIN);
    EXPECT_EQ(run.table->GetInterval(1)->width, 1u);
    EXPECT_EQ(run.table->GetInterval(5)->registerClass, INTERVAL_CLASS::UNDEFINED);
    // The earliest definition heads the list.
    EXPECT_EQ(run.DefinedOrder(), "r1 r2 r3 ");
    const CIRInstruction& store = *run.function.GetFlowGraph()->GetBlock(0)->GetLastInstruction();
    EXPECT_EQ(run.client->FindDestinationlessPosition(store), (SPositionPair{5, 0}));
    // An instruction stands where its destination's interval starts, or where the walk saw it.
    EXPECT_EQ(run.client->GetInstructionPosition(store), (SPositionPair{5, 0}));
    EXPECT_EQ(run.client->GetInstructionPosition(*fourth), (SPositionPair{4, 0}));
    CIRPosition second = run.function.GetFlowGraph()->GetBlock(0)->Instructions().begin();
    ++second;
    EXPECT_EQ(run.client->GetInstructionPosition(*second), (SPositionPair{2, 0}));
}

} // namespace
} // namespace TARN::Test

namespace TARN::Test
{
namespace
{
TEST(SplitWeb, CarriesValuesAcrossBlocksAndIntoPhis)
{
    // B0 "r1 = ; if" at 1 and 2, start 0 and end 3; B1 "r2 = r1" at 5, start 4 and end 6; B2 "L1: ; endif ; store" at 8
    // to 10, start 7 and end 11, its phi at the start.
    SIntervalRun run("r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; phi r3 = r2 r1 ; store r3 r1");
    ASSERT_TRUE(run.Build().Succeeded());
    const std::pair<SPositionPair, SPositionPair> blocks[] = {{{0, 0}, {3, 0}}, {{4, 0}, {6, 0}}, {{7, 0}, {11, 0}}};
    for (uint32_t id = 0; id < 3; ++id)
    {
        EXPECT_EQ(run.client->GetBlockStart(id), blocks[id].first) << id;
        EXPECT_EQ(run.client->GetBlockEnd(id), blocks[id].second) << id;
    }
    // r1 lives through B1 and joins its ranges on both sides of it.
    EXPECT_EQ(run.Of(1), (Ranges{{{1, 0}, {10, 0}}}));
    // r2 reaches the phi at the end of its way in; the phi's value starts with B2.
    EXPECT_EQ(run.Of(2), (Ranges{{{5, 0}, {6, 0}}}));
    EXPECT_EQ(run.Of(3), (Ranges{{{7, 0}, {10, 0}}}));
    // A value that a phi defines is not on the list of definitions.
    EXPECT_EQ(run.DefinedOrder(), "r1 r2 ");
}

TEST(SplitWeb, GivesUpOnALoop)
{
    SIntervalRun run("r1 = ; loop ; L1: ; break_if L2 r1 ; r1 = r1 ; endloop L1 ; L2: ; store r1");
    EXPECT_EQ(run.Build(), ErrorCode::Failed());
}

TEST(SplitWeb, StartsTheDeclaredPayloadAtTheFirstPosition)
{
    SIntervalRun run("r2 = r1 ; store r2");
    CRefPtr<CVec4RegisterMapVertex> map;
    ASSERT_TRUE(CreateRegisterMap(map, 1u, 1u, 1u, 1u).Succeeded());
    CDeclarationList declarations;
    map->SetDeclarationContext(run.ir.pool, declarations);
    ASSERT_TRUE(map->CreateRegisterDeclaration(PAYLOAD_USAGE::THREAD_HEADER, 1, 1, 0, 0).Succeeded());
    const CFlowGraph& graph = *run.function.GetFlowGraph();
    ASSERT_TRUE(run.client->ResetBlockPositions(graph.GetBlockCount()).Succeeded());
    CRefPtr<CSplitWeb> web;
    ASSERT_TRUE(CSplitWeb::Create(16, *run.client, web).Succeeded());
    ASSERT_TRUE(web->BuildFunctionIntervals(graph, &declarations, true).Succeeded());
    EXPECT_EQ(run.Of(1), (Ranges{{{0, 0}, {1, 0}}}));
    declarations.Clear();
}

TEST(SplitWeb, RefusedAllocationsAreReported)
{
    SIntervalRun run("r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; phi r3 = r2 r1 ; store r3 r1");
    const CFlowGraph& graph = *run.function.GetFlowGraph();
    FailEachAllocationInTurn(
        [&] {
            CRefPtr<CSplitWebTable> table;
            TARN_TRY(CSplitWebTable::Create(16, table));
            CPressureIntervalClient client(*table, *run.ir.chains, false);
            TARN_TRY(client.ResetBlockPositions(graph.GetBlockCount()));
            CRefPtr<CSplitWeb> web;
            TARN_TRY(CSplitWeb::Create(16, client, web));
            return web->BuildFunctionIntervals(graph, nullptr, true);
        },
        1, REFUSAL_REPORT::OUT_OF_MEMORY);
}

} // namespace
} // namespace TARN::Test
