// The pressure-driven assigners' tests share this rig: the three assigners of a function over intervals that a test lays out
// by hand or that the walk builds from a text program.
#pragma once

#include "regalloc/pressure/assigners/placement_scratch.h"
#include "regalloc/pressure/assigners/register_assigner_classes.h"
#include "regalloc/pressure/intervals/pressure_interval_client.h"
#include "regalloc/pressure/intervals/split_web.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/failed_check.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/test_instruction.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace TARN::Test
{

using Ranges = std::vector<std::pair<SPositionPair, SPositionPair>>;

/// An instruction whose element copies the test decides.
class CCopyingInstruction final : public CTestInstructionOf<CIRInstruction>
{
public:
    using CTestInstructionOf::CTestInstructionOf;

    SOperandTie ClassifyOperandAccess(uint32_t destination, uint32_t offset) const override
    {
        const auto found = ties.find({destination, offset});
        return found == ties.end() ? SOperandTie{} : found->second;
    }
    bool CopiesElements() const override { return true; }
    bool IsDedicatedDestination(uint32_t) const override { return true; }

    std::map<std::pair<uint32_t, uint32_t>, SOperandTie> ties;
};

/// Random programs number their values 32 apart.
constexpr uint32_t TABLE_SIZE = 4096;

/// The three assigners of a function over intervals that a test lays out by hand or that the walk builds from a text
/// program, with their affinity graph and placement scratch.
struct SAssignerRig
{
    explicit SAssignerRig(std::string_view text = "store r1", uint32_t mainCount = 16, uint32_t flagCount = 4)
        : function(AddTrackedFunction(ir, text)), graph(*function.GetFlowGraph()), budget(mainCount), secondLimit(flagCount)
    {
        for (uint32_t number = 0; number < TABLE_SIZE; ++number)
            table->GetInterval(number)->virtualRegister = number;
        EXPECT_TRUE(client->ResetBlockPositions(graph.GetBlockCount()).Succeeded());
    }

    /// The allocator's def-use chains know every definition and reader.
    static CFunctionRecord& AddTrackedFunction(CIRProgram& program, std::string_view text)
    {
        CFunctionRecord& record = program.AddFunction(text);
        program.chains->SetTracking(true);
        for (const CRefPtr<CBasicBlock>& block : record.GetFlowGraph()->Blocks())
        {
            for (CIRInstruction& instruction : *block)
                EXPECT_TRUE(instruction.RecordDefsAndUses(*program.chains).Succeeded());
        }
        return record;
    }

    static CRefPtr<CSplitWebTable> MakeTable()
    {
        CRefPtr<CSplitWebTable> made;
        EXPECT_TRUE(CSplitWebTable::Create(TABLE_SIZE, made).Succeeded());
        return made;
    }

    static CRefPtr<CVec4RegisterMapVertex> MakeMap()
    {
        CRefPtr<CVec4RegisterMapVertex> made;
        EXPECT_TRUE(CreateRegisterMap(made, 1u, 1u, 1u, 1u).Succeeded());
        // The table was made for the registers numbered so far.
        if (made)
            made->SetBase(TABLE_SIZE);
        return made;
    }

    /// The walk's intervals of the text program, and its block positions.
    void BuildIntervals()
    {
        client->SetAffinityGraph(affinity.Get());
        CRefPtr<CSplitWeb> web;
        ASSERT_TRUE(CSplitWeb::Create(TABLE_SIZE, *client, web).Succeeded());
        ClearFailedCheck();
        ASSERT_TRUE(web->BuildFunctionIntervals(graph, nullptr, true).Succeeded()) << DescribeFailedCheck(GetFirstFailedCheck());
        ASSERT_TRUE(affinity->AllocateArrays().Succeeded());
        ASSERT_TRUE(affinity->FillAffinityGraph(graph).Succeeded());
        for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
            ASSERT_TRUE(blockStarts.Set(graph.GetBlock(index)->Id(), client->GetBlockStart(graph.GetBlock(index)->Id())));
    }

    /// The three assigners, memory first.
    void MakeAssigners(bool roundRobin = false)
    {
        services.cursor = &cursor;
        ASSERT_TRUE(CreateRegisterAssigner(INTERVAL_CLASS::MEMORY, services, {}, false, memory).Succeeded());
        ASSERT_TRUE(CreateRegisterAssigner(INTERVAL_CLASS::MAIN, services,
                                           {.registerCount = budget, .next = memory.Get(), .roundRobin = roundRobin}, false, main)
                        .Succeeded());
        ASSERT_TRUE(CreateRegisterAssigner(INTERVAL_CLASS::SECOND, services, {.registerCount = secondLimit, .next = main.Get()},
                                           false, second)
                        .Succeeded());
        ASSERT_TRUE(CPlacementScratch::Create(services, TABLE_SIZE, std::max(budget, secondLimit), scratch).Succeeded());
    }

    CMainRegisterAssigner& Main() { return static_cast<CMainRegisterAssigner&>(*main); }

    CLiveInterval& Interval(uint32_t number, uint32_t width = 1, Ranges ranges = {{{1, 0}, {9, 0}}})
    {
        CLiveInterval& interval = *table->GetInterval(number);
        interval.width = static_cast<uint8_t>(width);
        interval.registerClass = INTERVAL_CLASS::MAIN;
        for (auto range = ranges.rbegin(); range != ranges.rend(); ++range)
            EXPECT_TRUE(table->AddRangeAtFront(interval, range->first, range->second));
        return interval;
    }

    /// An instruction writing `destination` whose elements copy the elements of its sources, for the affinity graph.
    CCopyingInstruction& Copy(std::pair<uint32_t, uint32_t> destination, std::vector<std::pair<uint32_t, uint32_t>> sources,
                              std::map<std::pair<uint32_t, uint32_t>, SOperandTie> ties)
    {
        CRefPtr<CCopyingInstruction> made;
        const SOperandCounts counts = {.sources = static_cast<uint32_t>(sources.size()), .destinations = 1};
        EXPECT_TRUE(Initialized(made, NewInstruction<CCopyingInstruction>(ir.pool, IR_OPCODE::ADD_I32, IR_KIND::ALU, 8u), counts)
                        .Succeeded());
        made->SetDestinationRegister(0, destination.first);
        made->Destination(0).SetRegisterCount(destination.second);
        for (uint32_t index = 0; index < sources.size(); ++index)
        {
            made->Source(index).SetRegister(sources[index].first);
            made->Source(index).SetRegisterCount(sources[index].second);
        }
        made->ties = std::move(ties);
        copies.push_back(made);
        return *made;
    }

    /// Counts and fills the edges of the copies made so far.
    void FillEdges()
    {
        for (const auto& copy : copies)
            affinity->CountCopyEdges(*copy);
        ASSERT_TRUE(affinity->AllocateArrays().Succeeded());
        for (const auto& copy : copies)
            ASSERT_TRUE(affinity->AddCopyEdges(*copy).Succeeded());
    }

    CIRProgram ir;
    CFunctionRecord& function;
    CFlowGraph& graph;
    uint32_t budget;
    uint32_t secondLimit;
    CRefPtr<CSplitWebTable> table = MakeTable();
    CRefPtr<CVec4RegisterMapVertex> map = MakeMap();
    CLinkedList<CLiveInterval*> topPlaced;
    CRefPtr<CMoveAffinityGraph> affinity = MakeRef<CMoveAffinityGraph>(*table, topPlaced);
    COwnedPtr<CPressureIntervalClient> client = MakeOwned<CPressureIntervalClient>(*table, *ir.chains, false);
    CArray<SPositionPair> blockStarts;
    SWalkCursor cursor;
    SAssignerServices services = {.intervals = *table,
                                  .map = *map,
                                  .chains = *ir.chains,
                                  .blockStarts = blockStarts,
                                  .graph = &graph,
                                  .client = client.Get(),
                                  .affinity = affinity.Get()};
    CRefPtr<CRegisterAssigner> memory;
    CRefPtr<CRegisterAssigner> main;
    CRefPtr<CRegisterAssigner> second;
    COwnedPtr<CPlacementScratch> scratch;
    std::vector<CRefPtr<CCopyingInstruction>> copies;
};

/// Makes a register busy from now on through an interval of its own.
void Occupy(SAssignerRig& rig, CRegisterAssigner& assigner, uint32_t number, uint32_t first, uint32_t width = 1);

} // namespace TARN::Test
