#include "regalloc/pressure/intervals/move_affinity_graph.h"
#include "regalloc/pressure/intervals/pressure_interval_client.h"
#include "regalloc/pressure/intervals/split_web.h"
#include "regalloc/pressure/pressure_driven_allocator.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/failed_check.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/test_instruction.h"
#include "tests/support/regalloc/hand_program.h"
#include "tests/support/regalloc/ir_allocation_reader.h"
#include "tests/support/regalloc/operand_rows.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

/// The intervals of a text program and its affinity graph, counted by the walk and filled afterwards.
struct SAffinityRun
{
    explicit SAffinityRun(std::string_view text, std::map<uint32_t, uint32_t> rows = {})
        : function(ir.AddFunction(text)), m_rows(std::move(rows))
    {
    }

    ErrorCode Build()
    {
        uint32_t instructions = 0;
        TARN_TRY(GiveOperandRows(*function.GetFlowGraph(),
                                 {.rowsOf = [&](uint32_t number) { return m_rows.contains(number) ? m_rows.at(number) : 1u; }},
                                 instructions));
        TARN_TRY(CSplitWebTable::Create(16, table));
        graph = MakeRef<CMoveAffinityGraph>(*table, topPlaced);
        client = MakeOwned<CPressureIntervalClient>(*table, *ir.chains, false);
        TARN_TRY_ALLOC(graph && client);
        client->SetAffinityGraph(graph.Get());
        const CFlowGraph& flow = *function.GetFlowGraph();
        TARN_TRY(client->ResetBlockPositions(flow.GetBlockCount()));
        CRefPtr<CSplitWeb> web;
        TARN_TRY(CSplitWeb::Create(16, *client, web));
        TARN_TRY(web->BuildFunctionIntervals(flow, nullptr, true));
        TARN_TRY(graph->AllocateArrays());
        return graph->FillAffinityGraph(flow);
    }

    /// "r2>r3:10 r1>r3:10", in the order of the edge numbers.
    std::string Edges() const
    {
        std::string text;
        for (const SAffinityEdge& edge : graph->Edges())
        {
            text += "r" + std::to_string(edge.source->virtualRegister) + ">r" +
                    std::to_string(edge.destination->virtualRegister) + ":" + std::to_string(static_cast<int>(edge.weight)) + " ";
        }
        return text;
    }

    CIRProgram ir;
    CFunctionRecord& function;
    CRefPtr<CSplitWebTable> table;
    CLinkedList<CLiveInterval*> topPlaced;
    CRefPtr<CMoveAffinityGraph> graph;
    COwnedPtr<CPressureIntervalClient> client;

private:
    std::map<uint32_t, uint32_t> m_rows;
};

TEST(MoveAffinityGraph, JoinsEveryBlockEntryMergeWithItsSourcesOnce)
{
    struct SCase
    {
        const char* text;
        const char* edges;
        uint32_t counted;
    };
    const SCase cases[] = {
        {"r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; phi r3 = r2 r1 ; store r3 r1", "r2>r3:10 r1>r3:10 ", 2},
        // The same value on both ways in gives one edge; the slot counted for the second stays unused.
        {"r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; phi r3 = r1 r1 ; store r3 r2", "r1>r3:10 ", 2},
        {"r1 = ; r2 = r1 ; store r2", "", 0},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.text);
        SAffinityRun run(test.text);
        ASSERT_TRUE(run.Build().Succeeded());
        EXPECT_EQ(run.Edges(), test.edges);
        EXPECT_EQ(run.graph->GetEdgeTotal(), test.counted);
        CLiveInterval& merged = *run.table->GetInterval(3);
        for (const uint32_t number : run.graph->InEdges(merged))
        {
            const SAffinityEdge& edge = run.graph->Edges()[number];
            EXPECT_EQ(edge.destination, &merged);
            EXPECT_EQ(edge.kind, AFFINITY_KIND::PLAIN);
            // Each edge is on its source's out-slice as well.
            const std::span<const uint32_t> out = run.graph->OutEdges(*edge.source);
            EXPECT_NE(std::find(out.begin(), out.end(), number), out.end());
        }
    }
}

// A split's parts are copies of its value's elements and a combine's value of its parts, so both join the graph as moves
// do: an edge from the value to each part, and from each part to the combined value.
TEST(MoveAffinityGraph, SplitsAndCombinesCopyTheirElements)
{
    SAffinityRun run("r1 = ; split r4 r5 = r1 ; combine r8 = r5 r4 ; store r8", {{1, 2}, {8, 2}});
    ASSERT_TRUE(run.Build().Succeeded());
    EXPECT_EQ(run.Edges(), "r1>r4:0 r1>r5:0 r5>r8:0 r4>r8:0 ");
    std::vector<std::pair<uint32_t, uint32_t>> offsets;
    for (const SAffinityEdge& edge : run.graph->Edges())
        offsets.emplace_back(edge.sourceOffset, edge.destinationOffset);
    EXPECT_EQ(offsets, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {1, 0}, {0, 0}, {0, 1}}));
}

// Through those edges the allocator gives a part the registers of the value that it comes from, as the coalescers of the
// other allocators join them, and the lowering moves nothing; the allocation checker holds the two for one where they
// share a register.
TEST(MoveAffinityGraph, TheAllocatorGivesPartsTheRegistersOfTheirValues)
{
    for (const SElementCoalescingCase& test : ElementCoalescingCases())
    {
        SCOPED_TRACE(test.what);
        CIRProgram ir;
        BuildHandProgram(test.program, ir);
        CFlowGraph& graph = *ir.program.FunctionRecords()[0]->GetFlowGraph();
        ASSERT_SUCCEEDS(graph.ComputeDominators());
        ir.chains->SetTracking(true);
        for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
        {
            for (CIRInstruction& instruction : block->Instructions())
                ASSERT_SUCCEEDS(instruction.RecordDefsAndUses(*ir.chains));
        }
        CRefPtr<CVec4RegisterMapVertex> map;
        ASSERT_SUCCEEDS(CreateHandRegisterMap(map));
        map->SetAddedRegisterCount(64);
        constexpr uint32_t cBudget = 16;
        SIRReadingOptions options = CRandomAllocationProgram(SRandomProgramShape{}).ReadingOptions(cBudget, 2);
        // This allocator aligns no register pairs of its own accord.
        options.evenPairs = false;
        const CIRAllocationReader reader(CRandomAllocationProgram::Blocks(ir), options);
        CRefPtr<CPressureDrivenAllocator> allocator;
        ASSERT_SUCCEEDS(
            CPressureDrivenAllocator::Create(ir.program, *map, *ir.chains, graph.Platform(), 8, cBudget, 2, false, allocator));
        SAllocationOutcome outcome;
        ASSERT_SUCCEEDS(allocator->Run({}, {.isFinalAttempt = true, .stage = SHADER_TYPE::PIXEL, .budget = cBudget}, outcome));
        EXPECT_EQ(CheckAllocation(reader.Program(), reader.ReadAllocation()), std::vector<std::string>());
        // It may leave fewer: a part can share the registers of a value that lives on, as the coalescers never let it.
        EXPECT_LE(CountMovedParts(ir), test.partsLeft);
    }
}

/// An instruction whose element copies, placement and kind the test decides.
class CAffinityTestInstruction final : public CTestInstructionOf<CIRInstruction>
{
public:
    using CTestInstructionOf::CTestInstructionOf;

    SOperandTie ClassifyOperandAccess(uint32_t destination, uint32_t offset) const override
    {
        const auto found = ties.find({destination, offset});
        return found == ties.end() ? SOperandTie{} : found->second;
    }
    bool CopiesElements() const override { return true; }
    bool NeedsTopRegisters() const override { return isTop; }
    bool HasPlacementRequirements() const override { return isTop || special.has_value(); }
    std::optional<uint32_t> GetTopRegister(uint32_t index) const override { return index < 2 ? top[index] : std::nullopt; }
    std::optional<uint32_t> GetSpecialRegister() const override { return special; }

    std::map<std::pair<uint32_t, uint32_t>, SOperandTie> ties;
    bool isTop = false;
    std::optional<uint32_t> top[2];
    std::optional<uint32_t> special;
};

/// Intervals and instructions made by hand, for the copy edges and top placement.
struct SCopyFixture
{
    SCopyFixture()
    {
        EXPECT_TRUE(CSplitWebTable::Create(16, table).Succeeded());
        for (uint32_t number = 0; number < 16; ++number)
            table->GetInterval(number)->virtualRegister = number;
        graph = MakeRef<CMoveAffinityGraph>(*table, topPlaced);
    }

    CRefPtr<CAffinityTestInstruction> Make(IR_KIND kind, std::vector<std::pair<uint32_t, uint32_t>> destinations,
                                           std::vector<std::pair<uint32_t, uint32_t>> sources)
    {
        CRefPtr<CAffinityTestInstruction> made;
        const SOperandCounts counts = {.sources = static_cast<uint32_t>(sources.size()),
                                       .destinations = static_cast<uint32_t>(destinations.size())};
        EXPECT_TRUE(Initialized(made, NewInstruction<CAffinityTestInstruction>(ir.pool, IR_OPCODE::ADD_I32, kind, 8u), counts)
                        .Succeeded());
        for (uint32_t index = 0; index < destinations.size(); ++index)
        {
            made->SetDestinationRegister(index, destinations[index].first);
            made->Destination(index).SetRegisterCount(destinations[index].second);
        }
        for (uint32_t index = 0; index < sources.size(); ++index)
        {
            made->Source(index).SetRegister(sources[index].first);
            made->Source(index).SetRegisterCount(sources[index].second);
        }
        return made;
    }

    CLiveInterval& Interval(uint32_t number) { return *table->GetInterval(number); }

    CIRProgram ir;
    CRefPtr<CSplitWebTable> table;
    CLinkedList<CLiveInterval*> topPlaced;
    CRefPtr<CMoveAffinityGraph> graph;
};

TEST(MoveAffinityGraph, CopyEdgesFollowTheFirstElementOfEitherEnd)
{
    SCopyFixture fixture;
    // r2 (2 registers) takes r1 whole: element 1 follows from element 0, so one edge. r3's element 0 is r4's element 1
    // and its element 1 is r4's element 0: both are counted.
    auto whole = fixture.Make(IR_KIND::ALU, {{2, 2}}, {{1, 2}});
    whole->ties = {{{0, 0}, {OPERAND_TIE::COPIED, 0, 0}}, {{0, 1}, {OPERAND_TIE::COPIED, 0, 1}}};
    auto swapped = fixture.Make(IR_KIND::ALU, {{3, 2}}, {{4, 2}});
    swapped->ties = {{{0, 0}, {OPERAND_TIE::COPIED, 0, 1}}, {{0, 1}, {OPERAND_TIE::COPIED_CHANGED, 0, 0}}};
    auto blocked = fixture.Make(IR_KIND::ALU, {{5, 1}}, {{1, 1}});
    blocked->ties = {{{0, 0}, {OPERAND_TIE::COPIED, 0, 0}}};
    fixture.Interval(5).affinityAllowed = false;
    for (const CIRInstruction* instruction : {whole.Get(), swapped.Get(), blocked.Get()})
        fixture.graph->CountCopyEdges(*instruction);
    EXPECT_EQ(fixture.graph->GetEdgeTotal(), 4u);
    ASSERT_TRUE(fixture.graph->AllocateArrays().Succeeded());
    for (const CIRInstruction* instruction : {whole.Get(), swapped.Get(), blocked.Get(), whole.Get()})
        ASSERT_TRUE(fixture.graph->AddCopyEdges(*instruction).Succeeded());

    struct SExpected
    {
        uint32_t source, destination, sourceOffset, destinationOffset;
        AFFINITY_KIND kind;
    };
    // r3's element 1 reads r4's element 0, but r4 already leads to r3; the second pass over `whole` adds nothing; r5
    // refuses copy edges.
    const SExpected expected[] = {{1, 2, 0, 0, AFFINITY_KIND::PLAIN}, {4, 3, 1, 0, AFFINITY_KIND::PLAIN}};
    const std::span<const SAffinityEdge> edges = fixture.graph->Edges();
    ASSERT_EQ(edges.size(), std::size(expected));
    for (size_t index = 0; index < edges.size(); ++index)
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(edges[index].source->virtualRegister, expected[index].source);
        EXPECT_EQ(edges[index].destination->virtualRegister, expected[index].destination);
        EXPECT_EQ(edges[index].sourceOffset, expected[index].sourceOffset);
        EXPECT_EQ(edges[index].destinationOffset, expected[index].destinationOffset);
        EXPECT_EQ(edges[index].kind, expected[index].kind);
        EXPECT_EQ(edges[index].weight, 0.0f);
    }
    // A changed element is kind 4.
    fixture.graph->Clear();
    auto partial = fixture.Make(IR_KIND::ALU, {{6, 1}}, {{7, 1}});
    partial->ties = {{{0, 0}, {OPERAND_TIE::COPIED_CHANGED, 0, 0}}};
    fixture.graph->CountCopyEdges(*partial);
    ASSERT_TRUE(fixture.graph->AllocateArrays().Succeeded());
    ASSERT_TRUE(fixture.graph->AddCopyEdges(*partial).Succeeded());
    ASSERT_EQ(fixture.graph->Edges().size(), 1u);
    EXPECT_EQ(fixture.graph->Edges()[0].kind, AFFINITY_KIND::ELEMENT);
}

TEST(MoveAffinityGraph, ARenderTargetRowTakesNoValueThatAlreadyFeedsAnOverlappingRow)
{
    SCopyFixture fixture;
    // r1 fills two payload rows, r2 and r3; r2 lives over r3's span, r4 does not.
    ASSERT_TRUE(fixture.table->AddRange(fixture.Interval(2), {4, 0}, {8, 0}));
    ASSERT_TRUE(fixture.table->AddRange(fixture.Interval(3), {6, 0}, {9, 0}));
    ASSERT_TRUE(fixture.table->AddRange(fixture.Interval(4), {10, 0}, {12, 0}));
    auto first = fixture.Make(IR_KIND::RENDER_TARGET_WRITE, {{2, 1}}, {{1, 1}});
    auto second = fixture.Make(IR_KIND::RENDER_TARGET_WRITE, {{3, 1}}, {{1, 1}});
    auto third = fixture.Make(IR_KIND::RENDER_TARGET_WRITE, {{4, 1}}, {{1, 1}});
    for (auto* instruction : {first.Get(), second.Get(), third.Get()})
    {
        instruction->ties = {{{0, 0}, {OPERAND_TIE::COPIED, 0, 0}}};
        fixture.graph->CountCopyEdges(*instruction);
    }
    ASSERT_TRUE(fixture.graph->AllocateArrays().Succeeded());
    for (auto* instruction : {first.Get(), second.Get(), third.Get()})
        ASSERT_TRUE(fixture.graph->AddCopyEdges(*instruction).Succeeded());
    std::vector<uint32_t> destinations;
    for (const uint32_t number : fixture.graph->OutEdges(fixture.Interval(1)))
        destinations.push_back(fixture.graph->Edges()[number].destination->virtualRegister);
    EXPECT_EQ(destinations, (std::vector<uint32_t>{2, 4}));
}

TEST(MoveAffinityGraph, CollectsTheTopPlacedDestinations)
{
    SCopyFixture fixture;
    CBasicBlock& block = *fixture.ir.AddFunction("store r1").GetFlowGraph()->GetBlock(0);
    // From the last destination: r6 is the second top register, r5 the first, r4 neither. r8 is the special register of
    // an instruction without top placement and keeps its order.
    auto top = fixture.Make(IR_KIND::ALU, {{4, 1}, {5, 1}, {6, 1}}, {});
    top->isTop = true;
    top->top[0] = 5;
    top->top[1] = 6;
    auto special = fixture.Make(IR_KIND::ALU, {{7, 1}, {8, 1}}, {});
    special->special = 8;
    fixture.Interval(8).placementOrder = 3;
    fixture.Interval(5).placementOrder = 9;
    ASSERT_TRUE(block.AppendInstruction(top).Succeeded());
    ASSERT_TRUE(block.AppendInstruction(special).Succeeded());
    ASSERT_TRUE(fixture.graph->FillBlock(block).Succeeded());
    std::vector<std::pair<uint32_t, uint32_t>> placed;
    for (const CLiveInterval* interval : fixture.topPlaced)
        placed.emplace_back(interval->virtualRegister, interval->placementOrder);
    EXPECT_EQ(placed, (std::vector<std::pair<uint32_t, uint32_t>>{{8, 3}, {5, 0}, {6, 1}}));

    // A placed destination without an interval is refused.
    auto outside = fixture.Make(IR_KIND::ALU, {{40, 1}}, {});
    outside->special = 40;
    ASSERT_TRUE(block.AppendInstruction(outside).Succeeded());
    EXPECT_EQ(fixture.graph->FillBlock(block), ErrorCode::Failed());
}

TEST(MoveAffinityGraph, AnEdgeBeyondTheCountsIsRefused)
{
    // Filling without counting would write past the slices that the counts sized.
    SCopyFixture fixture;
    auto copy = fixture.Make(IR_KIND::ALU, {{2, 1}}, {{1, 1}});
    copy->ties = {{{0, 0}, {OPERAND_TIE::COPIED, 0, 0}}};
    ASSERT_TRUE(fixture.graph->AllocateArrays().Succeeded());
    EXPECT_EQ(fixture.graph->AddCopyEdges(*copy), ErrorCode::Failed());
    EXPECT_TRUE(fixture.graph->Edges().empty());
}

TEST(MoveAffinityGraph, RefusedAllocationsAreReported)
{
    SAffinityRun run("r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; phi r3 = r2 r1 ; store r3 r1");
    FailEachAllocationInTurn(
        [&] {
            const ErrorCode status = run.Build();
            run.client.Reset();
            run.graph.Reset();
            run.table.Reset();
            return status;
        },
        1, REFUSAL_REPORT::OUT_OF_MEMORY);
    SCopyFixture fixture;
    CBasicBlock& block = *fixture.ir.AddFunction("store r1").GetFlowGraph()->GetBlock(0);
    auto special = fixture.Make(IR_KIND::ALU, {{8, 1}}, {});
    special->special = 8;
    ASSERT_TRUE(block.AppendInstruction(special).Succeeded());
    FailEachAllocationInTurn(
        [&] {
            CLinkedList<CLiveInterval*> placed;
            CMoveAffinityGraph graph(*fixture.table, placed);
            return graph.FillBlock(block);
        },
        1, REFUSAL_REPORT::OUT_OF_MEMORY);
}

} // namespace
} // namespace TARN::Test
