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
namespace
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
        made->Destination(0).SetRegister(destination.first);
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
void Occupy(SAssignerRig& rig, CRegisterAssigner& assigner, uint32_t number, uint32_t first, uint32_t width = 1)
{
    CLiveInterval& interval = rig.Interval(number, width);
    assigner.CommitRegister(interval, static_cast<int32_t>(first));
}

TEST(PressureAssigners, EachClassHasItsAssigner)
{
    SAssignerRig rig("r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; store r1");
    rig.MakeAssigners();
    EXPECT_EQ(rig.memory->GetRegisterClass(), INTERVAL_CLASS::MEMORY);
    EXPECT_EQ(rig.main->GetNext(), rig.memory.Get());
    EXPECT_EQ(rig.second->GetRegisterClass(), INTERVAL_CLASS::SECOND);
    EXPECT_EQ(rig.second->GetNext(), rig.main.Get());
    EXPECT_EQ(rig.second->GetRegisterCount(), 4u);
    // The main class keeps a spare word per block, none chosen yet; a block added on an edge grows the table.
    ASSERT_EQ(rig.Main().GetBlockWordCount(), rig.graph.GetBlockCount());
    for (uint32_t block = 0; block < rig.graph.GetBlockCount(); ++block)
        EXPECT_EQ(rig.Main().GetBlockWord(block), CLiveInterval::NO_REGISTER);
    ASSERT_TRUE(rig.Main().SetBlockWord(5, 3).Succeeded());
    EXPECT_EQ(rig.Main().GetBlockWord(5), 3);
    EXPECT_EQ(rig.Main().GetBlockWord(4), CLiveInterval::NO_REGISTER);
    // Only the main class can evict; the others leave the status alone.
    CLiveInterval& interval = rig.Interval(3);
    ErrorCode status = ErrorCode::Ok();
    EXPECT_EQ(rig.memory->EvictForInterval(interval, status), CLiveInterval::NO_REGISTER);
    EXPECT_EQ(rig.second->EvictForInterval(interval, status), CLiveInterval::NO_REGISTER);
    EXPECT_EQ(status, ErrorCode::Ok());
    CRefPtr<CRegisterAssigner> none;
    EXPECT_EQ(CreateRegisterAssigner(INTERVAL_CLASS::UNDEFINED, rig.services, {}, false, none), ErrorCode::Failed());
    EXPECT_EQ(none, nullptr);
}

TEST(PressureAssigners, AnIntervalTakesItsCandidateOrTheFirstFreeRegister)
{
    SAssignerRig rig;
    rig.MakeAssigners();
    CRegisterAssigner& main = *rig.main;
    struct SCase
    {
        const char* name;
        int32_t candidate;
        std::vector<uint32_t> busy;
        int32_t expected;
    };
    const SCase cases[] = {
        {"a free candidate", 5, {}, 5},
        {"a busy candidate", 5, {5}, 0},
        {"no candidate", CLiveInterval::NO_CANDIDATE, {0, 1}, 2},
        {"a candidate beyond the file", 15, {}, 0},
    };
    uint32_t number = 1;
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SAssignerRig local;
        local.MakeAssigners();
        for (const uint32_t busy : test.busy)
            Occupy(local, *local.main, 20 + busy, busy);
        CLiveInterval& interval = local.Interval(number, 2);
        interval.candidate = test.candidate;
        bool assigned = false;
        ASSERT_TRUE(local.main->AssignInterval(local.scratch.Get(), interval, false, assigned, nullptr).Succeeded());
        EXPECT_TRUE(assigned);
        EXPECT_EQ(interval.assigned, test.expected);
        EXPECT_EQ(interval.state, INTERVAL_STATE::ACTIVE);
        EXPECT_EQ(local.main->GetUseCount(static_cast<uint32_t>(test.expected) + 1), 1u);
    }
    // A value that has its register already takes it again, and occupies it once.
    CLiveInterval& parked = rig.Interval(2);
    main.CommitRegister(parked, 7);
    main.ExpireInterval(parked, {20, 0});
    ASSERT_EQ(main.GetUseCount(7), 0u);
    bool assigned = false;
    ASSERT_TRUE(main.AssignInterval(rig.scratch.Get(), parked, false, assigned, nullptr).Succeeded());
    EXPECT_TRUE(assigned);
    EXPECT_EQ(parked.assigned, 7);
    ASSERT_TRUE(main.AssignInterval(rig.scratch.Get(), parked, false, assigned, nullptr).Succeeded());
    EXPECT_EQ(main.GetUseCount(7), 1u);
    EXPECT_EQ(main.GetActiveCount(), 1u);
    // No register at all: nothing committed, and the caller decides.
    for (uint32_t busy = 0; busy < 16; ++busy)
        Occupy(rig, main, 10 + busy % 20, busy);
    CLiveInterval& late = rig.Interval(3);
    ASSERT_TRUE(main.AssignInterval(rig.scratch.Get(), late, true, assigned, nullptr).Succeeded());
    EXPECT_FALSE(assigned);
    EXPECT_EQ(late.state, INTERVAL_STATE::UNHANDLED);
}

TEST(PlacementGroups, AValueTakesItsPlaceInTheWideValueItFlowsInto)
{
    SAssignerRig rig;
    rig.MakeAssigners();
    // r1 is copied into element 2 of the four-register r2, which lives longer.
    CLiveInterval& narrow = rig.Interval(1, 1, {{{1, 0}, {3, 0}}});
    CLiveInterval& wide = rig.Interval(2, 4, {{{3, 0}, {9, 0}}});
    rig.Copy({2, 4}, {{1, 1}}, {{{0, 2}, {OPERAND_TIE::COPIED, 0, 0}}});
    rig.FillEdges();
    Occupy(rig, *rig.main, 20, 0);
    bool assigned = false;
    ASSERT_TRUE(rig.main->AssignInterval(rig.scratch.Get(), narrow, false, assigned, nullptr).Succeeded());
    ASSERT_TRUE(assigned);
    // The group took registers 1 to 4 for the wide value; the narrow one sits in its element 2.
    EXPECT_EQ(wide.candidate, 1);
    EXPECT_TRUE(wide.exactTop);
    EXPECT_EQ(narrow.assigned, 3);
    for (uint32_t number = 1; number <= 4; ++number)
        EXPECT_EQ(rig.main->GetFreeUntil(number), SPositionPair{});
    EXPECT_EQ(rig.main->GetFreeUntil(5), CRegisterAssigner::FREE_FOR_GOOD);
    // The reservation holds until the group's latest member ends.
    ASSERT_TRUE(rig.main->AssignInterval(rig.scratch.Get(), wide, false, assigned, nullptr).Succeeded());
    EXPECT_EQ(wide.assigned, 1);
    rig.main->ExpireInterval(narrow, {4, 0});
    EXPECT_EQ(rig.main->GetFreeUntil(2), SPositionPair{});
    rig.main->ExpireInterval(wide, {10, 0});
    EXPECT_EQ(rig.main->GetFreeUntil(2), CRegisterAssigner::FREE_FOR_GOOD);

    // A value without out-edges gets no hint.
    CLiveInterval& alone = rig.Interval(3);
    ASSERT_TRUE(rig.scratch->PlacementHint(alone, *rig.main).Succeeded());
    EXPECT_EQ(alone.candidate, CLiveInterval::NO_CANDIDATE);
}

TEST(PlacementGroups, MembersKeepWithinTheLimitAndTheFile)
{
    SAssignerRig rig;
    rig.MakeAssigners();
    // r2 and r3 (two registers each) are copied into elements 0 and 2 of the four-register r1.
    CLiveInterval& root = rig.Interval(1, 4, {{{1, 0}, {9, 0}}});
    CLiveInterval& low = rig.Interval(2, 2, {{{1, 0}, {4, 0}}});
    CLiveInterval& middle = rig.Interval(3, 2, {{{2, 0}, {5, 0}}});
    rig.Copy({1, 4}, {{2, 2}}, {{{0, 0}, {OPERAND_TIE::COPIED, 0, 0}}});
    rig.Copy({1, 4}, {{3, 2}}, {{{0, 2}, {OPERAND_TIE::COPIED, 0, 0}}});
    rig.FillEdges();
    HALF_CLASS parity = HALF_CLASS::ANY;
    CLiveInterval* group = nullptr;
    ASSERT_TRUE(rig.scratch->StartPlacement(root, parity, INT32_MAX, group).Succeeded());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(root.candidate, 0);
    EXPECT_EQ(low.candidate, 0);
    EXPECT_EQ(middle.candidate, 2);
    EXPECT_EQ(group->width, 4u);
    EXPECT_EQ(group->firstRange->start, (SPositionPair{1, 0}));
    EXPECT_EQ(group->lastRange->end, (SPositionPair{9, 0}));
    EXPECT_EQ(rig.scratch->GetLatestInterval(), &root);
    EXPECT_EQ(root.linked, group);

    // Committed near the top of the file, a member that would leave it gets no candidate; the others are shifted.
    rig.scratch->CommitPlacement(*group, *rig.main, 13, root);
    EXPECT_EQ(root.candidate, CLiveInterval::NO_CANDIDATE);
    EXPECT_EQ(low.candidate, 13);
    EXPECT_EQ(middle.candidate, CLiveInterval::NO_CANDIDATE);

    // With a limit of three registers the member that reaches beyond it gets none.
    for (CLiveInterval* member : {&root, &low, &middle})
    {
        member->candidate = CLiveInterval::NO_CANDIDATE;
        member->exactTop = false;
        member->linked = nullptr;
    }
    ASSERT_TRUE(rig.scratch->StartPlacement(root, parity, 3, group).Succeeded());
    EXPECT_EQ(low.candidate, 0);
    EXPECT_EQ(middle.candidate, CLiveInterval::NO_CANDIDATE);
}

TEST(PlacementGroups, TheGroupsRunStartsAtItsLowestMember)
{
    SAssignerRig rig;
    rig.MakeAssigners();
    // Built around the one-register r1, which is element 2 of r2: r2 lies two registers below the root.
    CLiveInterval& root = rig.Interval(1, 1, {{{1, 0}, {3, 0}}});
    CLiveInterval& wide = rig.Interval(2, 4, {{{3, 0}, {9, 0}}});
    rig.Copy({2, 4}, {{1, 1}}, {{{0, 2}, {OPERAND_TIE::COPIED, 0, 0}}});
    rig.FillEdges();
    HALF_CLASS parity = HALF_CLASS::ANY;
    CLiveInterval* group = nullptr;
    ASSERT_TRUE(rig.scratch->StartPlacement(root, parity, INT32_MAX, group).Succeeded());
    EXPECT_EQ(wide.candidate, -2);
    EXPECT_EQ(rig.scratch->GetLowest(), -2);
    ASSERT_EQ(group->width, 4u);
    EXPECT_EQ(rig.scratch->GetLatestInterval(), &wide);
    // The run found for the group starts at 5: the wide value takes it from there, so that it stays inside what is
    // reserved, and the root its element 2.
    rig.scratch->CommitPlacement(*group, *rig.main, 5, root);
    EXPECT_EQ(wide.candidate, 5);
    EXPECT_EQ(root.candidate, 7);
    for (uint32_t number = 5; number <= 8; ++number)
        EXPECT_EQ(rig.main->GetFreeUntil(number), SPositionPair{}) << number;
    EXPECT_EQ(rig.main->GetFreeUntil(4), CRegisterAssigner::FREE_FOR_GOOD);
}

TEST(AffinityChoice, TakesTheRegistersThatTheCopiesComeFrom)
{
    struct SSource
    {
        uint32_t width;
        int32_t at;
        /// The element of the copied-into value that the source's first element goes to.
        uint32_t into;
    };
    struct SCase
    {
        const char* name;
        uint32_t width;
        SSource a, b;
        /// Whether the sources still hold their registers at the definition.
        bool sourcesLive;
        std::vector<uint32_t> busy;
        HALF_CLASS parity;
        int32_t expected;
    };
    const SCase cases[] = {
        // Proposals 10 11 12 13: the definition reads its elements where they already are.
        {"in place", 4, {2, 10, 0}, {2, 12, 2}, true, {}, HALF_CLASS::ANY, 10},
        // Proposals 10 and 20 disagree: base 10 needs 11 free; base 19 needs 19 free and takes 20 from its copy.
        {"disagreeing", 2, {1, 10, 0}, {1, 20, 1}, false, {11}, HALF_CLASS::ANY, 19},
        {"disagreeing, first base free", 2, {1, 10, 0}, {1, 20, 1}, false, {}, HALF_CLASS::ANY, 10},
        // Every proposal gives the odd base 11, which a value of even registers never takes.
        {"odd base", 4, {2, 11, 0}, {2, 13, 2}, true, {}, HALF_CLASS::FIRST_PAIR, CLiveInterval::NO_REGISTER},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SAssignerRig rig("store r1", 24);
        rig.MakeAssigners();
        CLiveInterval& wide = rig.Interval(1, test.width, {{{5, 0}, {9, 0}}});
        wide.halfClass = test.parity;
        CLiveInterval& a = rig.Interval(2, test.a.width, {{{1, 0}, {5, 0}}});
        CLiveInterval& b = rig.Interval(3, test.b.width, {{{1, 0}, {5, 0}}});
        std::map<std::pair<uint32_t, uint32_t>, SOperandTie> ties;
        for (uint32_t element = 0; element < test.a.width; ++element)
            ties[{0, test.a.into + element}] = {OPERAND_TIE::COPIED, 0, element};
        for (uint32_t element = 0; element < test.b.width; ++element)
            ties[{0, test.b.into + element}] = {OPERAND_TIE::COPIED, 1, element};
        CCopyingInstruction& gather = rig.Copy({1, test.width}, {{2, test.a.width}, {3, test.b.width}}, ties);
        rig.FillEdges();
        rig.main->CommitRegister(a, test.a.at);
        rig.main->CommitRegister(b, test.b.at);
        if (!test.sourcesLive)
        {
            rig.main->Deactivate(a);
            rig.main->Deactivate(b);
        }
        for (const uint32_t busy : test.busy)
            Occupy(rig, *rig.main, 20 + busy % 10, busy);
        ErrorCode status = ErrorCode::Ok();
        EXPECT_EQ(rig.scratch->AffinityChoice(wide, *rig.main, status, &gather), test.expected);
        EXPECT_EQ(status, ErrorCode::Ok());
    }
}

TEST(AffinityChoice, APartialCopyOfAValueThatLivesOnSearchesAtOnce)
{
    SAssignerRig rig;
    rig.MakeAssigners();
    // r2 takes over r1 in part (a changed element), but r1 is read after r2's definition at 5.
    CLiveInterval& source = rig.Interval(1, 1, {{{1, 0}, {8, 0}}});
    CLiveInterval& destination = rig.Interval(2, 1, {{{5, 0}, {9, 0}}});
    CCopyingInstruction& partial = rig.Copy({2, 1}, {{1, 1}}, {{{0, 0}, {OPERAND_TIE::COPIED_CHANGED, 0, 0}}});
    rig.FillEdges();
    ASSERT_EQ(rig.affinity->Edges()[0].kind, AFFINITY_KIND::ELEMENT);
    rig.main->CommitRegister(source, 6);
    ErrorCode status = ErrorCode::Ok();
    EXPECT_EQ(rig.scratch->AffinityChoice(destination, *rig.main, status, &partial), 0);
    // Once the source ends at the definition and nothing else holds its register, its register is proposed.
    SAssignerRig ending;
    ending.MakeAssigners();
    CLiveInterval& last = ending.Interval(1, 1, {{{1, 0}, {5, 1}}});
    CLiveInterval& taking = ending.Interval(2, 1, {{{5, 0}, {9, 0}}});
    CCopyingInstruction& copy = ending.Copy({2, 1}, {{1, 1}}, {{{0, 0}, {OPERAND_TIE::COPIED_CHANGED, 0, 0}}});
    ending.FillEdges();
    ending.main->CommitRegister(last, 6);
    ending.main->Deactivate(last);
    EXPECT_EQ(ending.scratch->AffinityChoice(taking, *ending.main, status, &copy), 6);
}

TEST(AffinityChoice, AValueDefinedWithItsFlagTakesNoFixedRegisterFromItsCopy)
{
    struct SCase
    {
        const char* name;
        /// Whether the copied-into value is defined with its flag, and whether the copy's register was fixed before.
        bool flagged;
        bool fixed;
        int32_t expected;
    };
    const SCase cases[] = {
        {"flagged, from a fixed register", true, true, CLiveInterval::NO_REGISTER},
        {"flagged, from another register", true, false, 6},
        {"not flagged, from a fixed register", false, true, 6},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SAssignerRig rig;
        rig.MakeAssigners();
        // r2 copies r1, whose register 6 is free again at r2's definition.
        CLiveInterval& source = rig.Interval(1, 1, {{{1, 0}, {5, 0}}});
        CLiveInterval& copied = rig.Interval(2, 1, {{{5, 0}, {9, 0}}});
        copied.definitionFlag = test.flagged ? 1 : 0;
        CCopyingInstruction& copy = rig.Copy({2, 1}, {{1, 1}}, {{{0, 0}, {OPERAND_TIE::COPIED, 0, 0}}});
        rig.FillEdges();
        rig.main->CommitRegister(source, 6);
        rig.main->Deactivate(source);
        rig.main->MarkFixed(test.fixed ? 6 : 7);
        ErrorCode status = ErrorCode::Ok();
        EXPECT_EQ(rig.scratch->AffinityChoice(copied, *rig.main, status, &copy), test.expected);
        EXPECT_EQ(status, ErrorCode::Ok());
    }
}

/// r20 (two registers, placed at 4) is a copy of r21 (two registers at 10), which `producer` writes when given: both of
/// r21's registers are to move to 4 and 5.
CCopyingInstruction& GatherWideSource(SAssignerRig& rig, CCopyingInstruction* producer = nullptr)
{
    rig.services.platform = &rig.graph.Platform();
    rig.MakeAssigners();
    CLiveInterval& gathered = rig.Interval(20, 2, {{{5, 0}, {9, 0}}});
    CLiveInterval& source = rig.Interval(21, 2, {{{1, 0}, {5, 0}}});
    CCopyingInstruction& gather =
        rig.Copy({20, 2}, {{21, 2}}, {{{0, 0}, {OPERAND_TIE::COPIED, 0, 0}}, {{0, 1}, {OPERAND_TIE::COPIED, 0, 1}}});
    rig.FillEdges();
    CBasicBlock& block = *rig.graph.GetEntry();
    EXPECT_TRUE(block.InsertInstructionBefore(block.begin(), CIRInstructionRef(&gather)).Succeeded());
    EXPECT_TRUE(rig.ir.chains->SetDefinition(20, &gather).Succeeded());
    if (producer)
    {
        EXPECT_TRUE(rig.ir.chains->SetDefinition(21, producer).Succeeded());
    }
    rig.main->CommitRegister(source, 10);
    rig.main->CommitRegister(gathered, 4);
    ClearFailedCheck();
    return gather;
}

TEST(GatheredDefinitions, EveryElementOfAWideSourceMovesIntoPlace)
{
    SAssignerRig rig;
    CCopyingInstruction& gather = GatherWideSource(rig);
    CBasicBlock& block = *rig.graph.GetEntry();
    CLiveInterval& gathered = *rig.table->GetInterval(20);
    ASSERT_TRUE(rig.scratch->GatherAssignedDefinition(block.begin(), gathered, *rig.main).Succeeded())
        << DescribeFailedCheck(GetFirstFailedCheck());

    std::set<std::pair<int64_t, int64_t>> moved;
    for (CIRInstruction& instruction : block)
    {
        if (&instruction == &gather)
            break;
        const CLiveInterval* to = rig.table->GetInterval(instruction.Destination(0).Register());
        const CLiveInterval* from = rig.table->GetInterval(instruction.Source(0).Register());
        ASSERT_TRUE(to && from);
        for (uint32_t element = 0; element < instruction.Destination(0).RegisterCount(); ++element)
            moved.insert({int64_t{from->assigned} + element, int64_t{to->assigned} + element});
    }
    const std::set<std::pair<int64_t, int64_t>> expected = {{10, 4}, {11, 5}};
    EXPECT_EQ(moved, expected);
    // The definition reads its source where the moves put it.
    const CLiveInterval* read = rig.table->GetInterval(gather.Source(0).Register());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->assigned, 4);
}

TEST(GatheredDefinitions, MoveNoValueWrittenForEveryLaneWhereOtherLanesMayWait)
{
    // r21 is written regardless of the mask. Its copy could neither be so, where lanes waiting elsewhere keep their own
    // values in registers 4 and 5, nor under the mask, which drops lanes that readers without the mask read. The rig
    // has no allocator to say which blocks every lane runs, so the entry may run for some lanes only: the gather is
    // refused (status 2, so that the run gives the program to the general allocator) and no move goes in.
    SAssignerRig rig;
    CCopyingInstruction& producer = rig.Copy({21, 2}, {{22, 2}}, {});
    producer.SetNoMask();
    CCopyingInstruction& gather = GatherWideSource(rig, &producer);
    CBasicBlock& block = *rig.graph.GetEntry();
    EXPECT_EQ(rig.scratch->GatherAssignedDefinition(block.begin(), *rig.table->GetInterval(20), *rig.main), ErrorCode::Failed());
    EXPECT_EQ(&*block.begin(), &gather);
    EXPECT_TRUE(gather.Source(0).IsRegister(21));
}

TEST(BlockMarkers, MergesTakeTheRegistersTheirValuesArriveIn)
{
    struct SCase
    {
        const char* name;
        /// Registers of r1 to r4; r5 = phi(r2, r1), r6 = phi(r4, r3).
        int32_t registers[4];
        int32_t candidateOf5;
        int32_t expected5, expected6;
    };
    const SCase cases[] = {
        {"both ways agree", {7, 7, 9, 4}, CLiveInterval::NO_CANDIDATE, 7, 4},
        // Both ways weigh 5; the lower register came first and stays on top.
        {"the first of equal weights", {7, 9, 3, 3}, CLiveInterval::NO_CANDIDATE, 7, 3},
        // The merge's own candidate adds 2 to its register.
        {"a candidate decides", {7, 9, 3, 3}, 9, 9, 3},
        // r6's best register went to r5 first (weight 10 before 5): r6 takes its other one.
        {"a register taken by the heavier merge", {7, 7, 7, 8}, CLiveInterval::NO_CANDIDATE, 7, 8},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SAssignerRig rig("r1 = ; r3 = ; if L1 r1 ; r2 = r1 ; r4 = r3 ; L1: ; endif ; phi r5 = r2 r1 ; phi r6 = r4 r3 ; "
                         "store r5 r6");
        rig.BuildIntervals();
        rig.MakeAssigners();
        CBasicBlock* join = nullptr;
        for (uint32_t index = 0; index < rig.graph.GetBlockCount(); ++index)
        {
            if (!rig.graph.GetBlock(index)->Markers().IsEmpty())
                join = rig.graph.GetBlock(index);
        }
        ASSERT_NE(join, nullptr);
        ASSERT_EQ(join->GetPredecessorCount(), 2u);
        // The phis' sources follow the predecessor order of the block; give each value its register.
        for (uint32_t number = 1; number <= 4; ++number)
        {
            CLiveInterval& value = *rig.table->GetInterval(number);
            value.assigned = test.registers[number - 1];
            value.state = INTERVAL_STATE::DONE;
        }
        rig.table->GetInterval(5)->candidate = test.candidateOf5;
        bool spilled = false;
        ASSERT_TRUE(rig.main->AssignBlockMarkers(*join, false, spilled).Succeeded());
        EXPECT_FALSE(spilled);
        EXPECT_EQ(rig.table->GetInterval(5)->assigned, test.expected5);
        EXPECT_EQ(rig.table->GetInterval(6)->assigned, test.expected6);
        EXPECT_EQ(rig.table->GetInterval(6)->state, INTERVAL_STATE::ACTIVE);
        // Flag merges are the second class's; this block has none.
        ASSERT_TRUE(rig.second->AssignBlockMarkers(*join, false, spilled).Succeeded());
    }
}

TEST(BlockMarkers, AValueMadeForAMergeSharesItsRegisterWithoutOccupyingIt)
{
    SAssignerRig rig("r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; phi r5 = r2 r1 ; store r5");
    rig.BuildIntervals();
    rig.MakeAssigners();
    CBasicBlock* join = rig.graph.GetBlock(rig.graph.GetBlockCount() - 1);
    ASSERT_FALSE(join->Markers().IsEmpty());
    // r2 stands for a value that a transfer at the predecessor's end brings into the main class; r1 lies in 6.
    CIRInstruction* transfer = rig.ir.chains->GetDefinition(2);
    ASSERT_NE(transfer, nullptr);
    transfer->SetOpcode(IR_OPCODE::FLAG_TO_LANES);
    CLiveInterval& incoming = *rig.table->GetInterval(1);
    incoming.assigned = 6;
    incoming.state = INTERVAL_STATE::DONE;
    bool spilled = false;
    ASSERT_TRUE(rig.main->AssignBlockMarkers(*join, false, spilled).Succeeded());
    CLiveInterval& merged = *rig.table->GetInterval(5);
    CLiveInterval& made = *rig.table->GetInterval(2);
    EXPECT_EQ(merged.assigned, 6);
    EXPECT_EQ(made.assigned, 6);
    EXPECT_EQ(made.state, INTERVAL_STATE::ACTIVE);
    EXPECT_EQ(rig.main->GetUseCount(6), 1u);
    // When that value ends, the merge keeps its register.
    rig.main->ExpireInterval(made, {100, 0});
    EXPECT_EQ(rig.main->GetUseCount(6), 1u);
    EXPECT_EQ(rig.main->GetActiveHead(), &merged);
}

TEST(BlockMarkers, AMergeWithoutRegistersSearchesAndOnlyTheLastAttemptEvicts)
{
    SAssignerRig rig("r1 = ; r3 = ; if L1 r1 ; r2 = r1 ; r4 = r3 ; L1: ; endif ; phi r5 = r2 r1 ; phi r6 = r4 r3 ; store r5 r6",
                     4);
    rig.BuildIntervals();
    rig.MakeAssigners();
    CBasicBlock* join = rig.graph.GetBlock(rig.graph.GetBlockCount() - 1);
    ASSERT_FALSE(join->Markers().IsEmpty());
    // No source has a register yet: the merges take the first free registers, the last merge first.
    bool spilled = false;
    ASSERT_TRUE(rig.main->AssignBlockMarkers(*join, false, spilled).Succeeded());
    EXPECT_EQ(rig.table->GetInterval(6)->assigned, 0);
    EXPECT_EQ(rig.table->GetInterval(5)->assigned, 1);
    EXPECT_FALSE(spilled);
    // A file without a free register: not on an ordinary attempt.
    SAssignerRig full("r1 = ; r3 = ; if L1 r1 ; r2 = r1 ; r4 = r3 ; L1: ; endif ; phi r5 = r2 r1 ; phi r6 = r4 r3 ; store r5 r6",
                      2);
    full.BuildIntervals();
    full.MakeAssigners();
    Occupy(full, *full.main, 20, 0, 2);
    CBasicBlock* fullJoin = full.graph.GetBlock(full.graph.GetBlockCount() - 1);
    spilled = false;
    ASSERT_TRUE(full.main->AssignBlockMarkers(*fullJoin, false, spilled).Succeeded());
    EXPECT_TRUE(spilled);
    EXPECT_EQ(full.table->GetInterval(5)->assigned, CLiveInterval::NO_REGISTER);
}

TEST(WindowSearch, EvictsTheCheapestWindowAndNeverWhatIsReadNow)
{
    // r1 to r4 in registers 0 to 3; r1 is read at 4, r2 at 6, r3 at 8, r4 at 9, all in the one block.
    SAssignerRig rig("r1 = ; r2 = ; r3 = ; r4 = ; store r1 ; store r2 ; store r3 ; store r4", 4);
    rig.BuildIntervals();
    rig.MakeAssigners();
    for (uint32_t number = 1; number <= 4; ++number)
        rig.main->CommitRegister(*rig.table->GetInterval(number), static_cast<int32_t>(number - 1));
    CBasicBlock& block = *rig.graph.GetBlock(0);
    // Positions: the block starts at 0, r1 = at 1 ... the stores at 5 to 8.
    struct SCase
    {
        const char* name;
        uint32_t width;
        HALF_CLASS parity;
        SPositionPair position;
        int32_t expected;
        std::vector<uint32_t> evicted;
        /// Registers that the placement keeps off: they hold values that the walk does not see.
        std::vector<uint32_t> excluded = {};
    };
    const SCase cases[] = {
        {"the latest use", 1, HALF_CLASS::ANY, {5, 0}, 3, {4}},
        {"odd starts only", 1, HALF_CLASS::SECOND_PAIR, {5, 0}, 3, {4}},
        {"even starts only", 1, HALF_CLASS::FIRST_PAIR, {5, 0}, 2, {3}},
        {"two registers", 2, HALF_CLASS::ANY, {5, 0}, 2, {3, 4}},
        {"the latest use's register excluded", 1, HALF_CLASS::ANY, {5, 0}, 2, {3}, {3}},
        {"two registers, the last excluded", 2, HALF_CLASS::ANY, {5, 0}, 1, {2, 3}, {3}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        CArray<CLiveInterval*> evicted;
        int32_t first = CLiveInterval::NO_REGISTER;
        rig.main->ExcludedMask().reset();
        for (const uint32_t number : test.excluded)
            rig.main->ExcludedMask().set(number);
        ASSERT_TRUE(rig.main->WindowSearch(block, nullptr, test.width, test.parity, evicted, first, test.position).Succeeded());
        EXPECT_EQ(first, test.expected);
        std::vector<uint32_t> numbers;
        for (const CLiveInterval* interval : evicted)
            numbers.push_back(interval->virtualRegister);
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(numbers, test.evicted);
    }
    rig.main->ExcludedMask().reset();
    // What the store at 5 reads is never evicted, nor anything when every window holds a value read there.
    EXPECT_EQ(rig.main->EvictionCost(*rig.table->GetInterval(1), block, {5, 0}), SPositionPair{});
    EXPECT_EQ(rig.main->EvictionCost(*rig.table->GetInterval(3), block, {5, 0}), (SPositionPair{2, 0}));
    CArray<CLiveInterval*> evicted;
    int32_t first = CLiveInterval::NO_REGISTER;
    EXPECT_EQ(rig.main->WindowSearch(block, nullptr, 4, HALF_CLASS::ANY, evicted, first, {5, 0}), ErrorCode::Failed());
    EXPECT_EQ(rig.main->WindowSearch(block, nullptr, 5, HALF_CLASS::ANY, evicted, first, {5, 0}), ErrorCode::Failed());
}

TEST(WindowSearch, WeighsAValueThatALongChainReadsByItsNearestReaderAhead)
{
    // r1 is read forty times in the one block, every third position from 2 on; a value of its own lies between each two.
    std::string text = "r1 = ";
    for (uint32_t reader = 0; reader < 40; ++reader)
        text += " ; store r1 ; r" + std::to_string(reader + 2) + " = ; store r" + std::to_string(reader + 2);
    SAssignerRig rig(text);
    rig.BuildIntervals();
    rig.MakeAssigners();
    const CBasicBlock& block = *rig.graph.GetBlock(0);
    const CLiveInterval& value = *rig.table->GetInterval(1);
    struct SCase
    {
        const char* name;
        SPositionPair position;
        SPositionPair expected;
    };
    const SCase cases[] = {
        {"before the first reader", {1, 1}, {1, 0}},
        {"between two readers", {6, 0}, {2, 0}},
        {"past the sub-positions of a position", {9, SPositionPair::LAST_SUB_POSITION}, {2, 0}},
        {"read at the position itself", {35, 0}, {}},
        {"after the last reader", {120, 0}, {}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(rig.main->EvictionCost(value, block, test.position), test.expected);
    }
    // The reader at 5 gives its value up: the next one ahead is at 8.
    CIRInstruction* second = nullptr;
    for (CIRInstruction& user : rig.ir.chains->BeginUses(1))
    {
        if (rig.client->GetInstructionPosition(user) == SPositionPair{5, 0})
            second = &user;
    }
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(rig.main->EvictionCost(value, block, {3, 0}), (SPositionPair{2, 0}));
    rig.ir.chains->RemoveUse(1, *second);
    EXPECT_EQ(rig.main->EvictionCost(value, block, {3, 0}), (SPositionPair{5, 0}));
    ASSERT_TRUE(rig.ir.chains->AddUse(1, *second).Succeeded());
    EXPECT_EQ(rig.main->EvictionCost(value, block, {3, 0}), (SPositionPair{2, 0}));
}

TEST(WindowSearch, WeighsALongChainOverSeveralBlocksAsAWalkOfItsChain)
{
    // r1 is read in the first block, in the conditional's arm and after it. Readers added at the end lie farther than every
    // nearest one, so a chain long enough to have its positions kept must give what the walk of the short one gives.
    const std::string shape = "r1 = ; r2 = ; store r1 ; if L1 r2 ; store r1 ; r3 = ; store r3 ; L1: ; endif ; r4 = ; store r1";
    std::string longText = shape;
    for (uint32_t reader = 0; reader < CReaderPositions::LONG_CHAIN; ++reader)
        longText += " ; store r1";
    SAssignerRig shortRig(shape + " ; store r4");
    SAssignerRig longRig(longText + " ; store r4");
    for (SAssignerRig* rig : {&shortRig, &longRig})
    {
        rig->BuildIntervals();
        rig->MakeAssigners();
        ASSERT_TRUE(rig->main->EnsureBlockMatrix().Succeeded());
    }
    ASSERT_EQ(shortRig.graph.GetBlockCount(), longRig.graph.GetBlockCount());
    // Up to the last reader of the short chain: past it the added readers are the nearest.
    SPositionPair lastReader;
    for (const CIRInstruction& user : shortRig.ir.chains->BeginUses(1))
        lastReader = std::max(lastReader, shortRig.client->GetInstructionPosition(user));
    uint32_t compared = 0;
    for (uint32_t index = 0; index < shortRig.graph.GetBlockCount(); ++index)
    {
        const CBasicBlock& shortBlock = *shortRig.graph.GetBlock(index);
        const CBasicBlock& longBlock = *longRig.graph.GetBlock(index);
        const SPositionPair start = shortRig.client->GetBlockStart(shortBlock.Id());
        const SPositionPair end = shortRig.client->GetBlockEnd(shortBlock.Id());
        for (uint32_t position = start.position; position <= end.position && position <= lastReader.position; ++position)
        {
            for (const uint32_t sub : {0u, SPositionPair::LAST_SUB_POSITION})
            {
                if (lastReader < SPositionPair{position, sub})
                    continue;
                SCOPED_TRACE(::testing::Message() << "block " << index << " at " << position << "." << sub);
                const SPositionPair at = {position, sub};
                EXPECT_EQ(longRig.main->EvictionCost(*longRig.table->GetInterval(1), longBlock, at),
                          shortRig.main->EvictionCost(*shortRig.table->GetInterval(1), shortBlock, at));
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 8u);
    // A reader that leaves the long chain is no longer counted: the one in the arm, seen from the first block.
    CIRInstruction* armReader = nullptr;
    const CBasicBlock* arm = longRig.graph.GetBlock(1);
    for (CIRInstruction& user : longRig.ir.chains->BeginUses(1))
    {
        if (user.Block() == arm)
            armReader = &user;
    }
    ASSERT_NE(armReader, nullptr);
    const CBasicBlock& first = *longRig.graph.GetBlock(0);
    const SPositionPair ahead = longRig.client->GetBlockEnd(first.Id());
    const SPositionPair before = longRig.main->EvictionCost(*longRig.table->GetInterval(1), first, ahead);
    longRig.ir.chains->RemoveUse(1, *armReader);
    EXPECT_LT(before, longRig.main->EvictionCost(*longRig.table->GetInterval(1), first, ahead));
    ASSERT_TRUE(longRig.ir.chains->AddUse(1, *armReader).Succeeded());
    EXPECT_EQ(longRig.main->EvictionCost(*longRig.table->GetInterval(1), first, ahead), before);
}

TEST(WindowSearch, FillsTheBlockDistancesOfALongChainWhereTheWalkWould)
{
    // The distances are taken from the blocks as they stand when the table is first asked. Weighing r1 in the first block
    // asks it only where a reader in another block comes before the one at the position itself or in this block in the
    // chain's order, so after the first block loses an instruction a long chain must have left the table as the walk did.
    const std::string shape = "r1 = ; r2 = ; r5 = ; store r1 ; store r5 ; if L1 r2 ; store r1 ; L1: ; endif ; store r1";
    std::string longText = shape;
    for (uint32_t reader = 0; reader < CReaderPositions::LONG_CHAIN; ++reader)
        longText += " ; store r1";
    const auto readerInFirstBlock = [](SAssignerRig& rig) {
        CIRInstruction* found = nullptr;
        for (CIRInstruction& user : rig.ir.chains->BeginUses(1))
        {
            if (user.Block() == rig.graph.GetBlock(0))
                found = &user;
        }
        return found;
    };
    uint32_t filledBefore = 0;
    uint32_t filledAfter = 0;
    for (const bool isReaderFirst : {false, true})
    {
        SAssignerRig probe(shape);
        probe.BuildIntervals();
        const SPositionPair start = probe.client->GetBlockStart(probe.graph.GetBlock(0)->Id());
        const SPositionPair end = probe.client->GetBlockEnd(probe.graph.GetBlock(0)->Id());
        for (uint32_t position = start.position; position <= end.position; ++position)
        {
            for (const uint32_t sub : {0u, SPositionPair::LAST_SUB_POSITION})
            {
                SCOPED_TRACE(::testing::Message()
                             << (isReaderFirst ? "reader first" : "as built") << " at " << position << "." << sub);
                SAssignerRig shortRig(shape);
                SAssignerRig longRig(longText);
                std::vector<uint32_t> distances[2];
                SPositionPair costs[2];
                uint32_t firstSize = 0;
                uint32_t side = 0;
                for (SAssignerRig* rig : {&shortRig, &longRig})
                {
                    rig->BuildIntervals();
                    rig->MakeAssigners();
                    ASSERT_TRUE(rig->main->EnsureBlockMatrix().Succeeded());
                    CIRInstruction* reader = readerInFirstBlock(*rig);
                    ASSERT_NE(reader, nullptr);
                    // A reader that rejoins the chain stands at its head.
                    if (isReaderFirst)
                    {
                        rig->ir.chains->RemoveUse(1, *reader);
                        ASSERT_TRUE(rig->ir.chains->AddUse(1, *reader).Succeeded());
                    }
                    CBasicBlock& first = *rig->graph.GetBlock(0);
                    costs[side] = rig->main->EvictionCost(*rig->table->GetInterval(1), first, {position, sub});
                    firstSize = first.Instructions().Size();
                    first.RemoveInstruction(first.begin());
                    for (uint32_t to = 0; to < rig->graph.GetBlockCount(); ++to)
                        distances[side].push_back(rig->main->GetBlockMatrix()->GetDistance(first.Id(), to));
                    ++side;
                }
                EXPECT_EQ(costs[1], costs[0]);
                EXPECT_EQ(distances[1], distances[0]);
                // The walk filled the table before the block changed where the step into the arm still counts the lost
                // instruction.
                if (distances[0][shortRig.graph.GetBlock(1)->Id()] == firstSize + 1)
                    ++filledBefore;
                else
                    ++filledAfter;
            }
        }
    }
    EXPECT_GT(filledBefore, 0u);
    EXPECT_GT(filledAfter, 0u);
}

TEST(WindowSearch, WeighsLongChainsAsTheWalkOfTheirChainsInRandomPrograms)
{
    // Random programs of straight code and branches (the intervals of this allocator are built for code without loops),
    // with readers of two payload registers all through them and, at the end, readers enough of those and of a few values
    // to keep their chains' positions; the other values' chains are short. Once the distances are read, the nearest blocks are
    // searched: at every position of every block the cost must be the walk's, also after readers have left and rejoined the
    // chains.
    uint32_t compared = 0;
    for (uint32_t index = 0; index < 24; ++index)
    {
        const SRandomProgramShape shape{.seed = index * 11 + 5,
                                        .statements = 12 + index % 20,
                                        .liveValues = 3 + index % 6,
                                        .hasBranches = index % 4 != 0,
                                        .hasLoops = false,
                                        .hasWideValues = false};
        SCOPED_TRACE(testing::Message() << "program " << index);
        CRandomAllocationProgram random(shape);
        std::vector<uint32_t> numbers = {2, 3};
        // Two payload registers are read all through the program, the more often the more statements.
        std::string text;
        uint32_t statement = 0;
        for (size_t from = 0, to = 0; from < random.MainText().size(); from = to)
        {
            to = std::min(random.MainText().find(" ; ", from), random.MainText().size());
            if (to != random.MainText().size())
                to += 3;
            text += random.MainText().substr(from, to - from);
            if (to != random.MainText().size() && ++statement % (2 + index % 3) == 0)
                text += "store r2 r3 ; ";
        }
        for (size_t at = text.find(" = "); at != std::string::npos; at = text.find(" = ", at + 1))
        {
            const size_t name = text.rfind('r', at);
            const std::string digits = text.substr(name + 1, at - name - 1);
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const auto number = static_cast<uint32_t>(std::stoul(digits));
            if (std::find(numbers.begin(), numbers.end(), number) == numbers.end())
                numbers.push_back(number);
        }
        // The first few values read at the end too; the others keep short chains.
        std::string longText = text;
        for (uint32_t reader = 0; reader < CReaderPositions::LONG_CHAIN; ++reader)
            longText += " ; store r" + std::to_string(numbers[reader % std::min<size_t>(numbers.size(), 5)]) + " r2";
        SAssignerRig rig(longText, 128, 2);
        for (const CRefPtr<CBasicBlock>& block : rig.graph.Blocks())
        {
            for (CIRInstruction& instruction : *block)
                random.Shape(instruction);
        }
        rig.BuildIntervals();
        rig.MakeAssigners();
        ASSERT_TRUE(rig.main->EnsureBlockMatrix().Succeeded());
        if (rig.main->GetBlockMatrix())
            static_cast<void>(rig.main->GetBlockMatrix()->GetDistance(0, 0));
        const auto compareEverywhere = [&] {
            for (const CRefPtr<CBasicBlock>& block : rig.graph.Blocks())
            {
                const SPositionPair start = rig.client->GetBlockStart(block->Id());
                const SPositionPair end = rig.client->GetBlockEnd(block->Id());
                for (uint32_t position = start.position; position <= end.position; ++position)
                {
                    for (const uint32_t sub : {0u, 1u, SPositionPair::LAST_SUB_POSITION})
                    {
                        for (const uint32_t number : numbers)
                        {
                            const CLiveInterval& value = *rig.table->GetInterval(number);
                            ASSERT_EQ(rig.main->EvictionCost(value, *block, {position, sub}),
                                      rig.main->ChainWalkEvictionCost(value, *block, {position, sub}))
                                << "r" << number << " in B" << block->Id() << " at " << position << "." << sub;
                            ++compared;
                        }
                    }
                }
            }
        };
        // The long chains' readers grouped by block, against a plain filter of the readers for each block.
        const auto compareGrouping = [&] {
            CReaderPositions positions;
            for (const uint32_t number : numbers)
            {
                const auto chain = positions.FindChain(*rig.ir.chains, *rig.client, nullptr, number);
                if (!chain)
                    continue;
                std::optional<int64_t> least;
                uint32_t grouped = 0;
                for (const CRefPtr<CBasicBlock>& block : rig.graph.Blocks())
                {
                    std::vector<uint32_t> expected;
                    for (uint32_t place = 0; place < chain->readers.size(); ++place)
                    {
                        if (chain->readers[place].block != block.Get())
                            continue;
                        expected.push_back(place);
                        const int64_t into =
                            int64_t{chain->readers[place].position.position} - rig.client->GetBlockStart(block->Id()).position;
                        least = std::min(least.value_or(into), into);
                    }
                    const std::span<const uint32_t> found = chain->InBlock(block->Id());
                    ASSERT_EQ(std::vector<uint32_t>(found.begin(), found.end()), expected)
                        << "r" << number << " in B" << block->Id();
                    grouped += static_cast<uint32_t>(found.size());
                }
                EXPECT_EQ(grouped, chain->byBlock.size()) << "r" << number;
                EXPECT_EQ(chain->leastIntoBlock, least.value_or(0)) << "r" << number;
            }
        };
        compareEverywhere();
        compareGrouping();
        // Blocks numbered against the order of the code, so that their readers come in runs out of the order of the ids.
        const uint32_t blockCount = rig.graph.GetBlockCount();
        for (const CRefPtr<CBasicBlock>& block : rig.graph.Blocks())
            block->SetId(blockCount - 1 - block->Id());
        compareGrouping();
        for (const CRefPtr<CBasicBlock>& block : rig.graph.Blocks())
            block->SetId(blockCount - 1 - block->Id());
        // Every third reader leaves its chain and rejoins it at the head.
        for (const uint32_t number : numbers)
        {
            std::vector<CIRInstruction*> readers;
            for (CIRInstruction& user : rig.ir.chains->BeginUses(number))
                readers.push_back(&user);
            for (uint32_t place = 0; place < readers.size(); place += 3)
                rig.ir.chains->RemoveUse(number, *readers[place]);
            for (uint32_t place = 0; place < readers.size(); place += 6)
                ASSERT_TRUE(rig.ir.chains->AddUse(number, *readers[place]).Succeeded());
        }
        compareEverywhere();
        compareGrouping();
    }
    EXPECT_GT(compared, 5000u);
}

// A chain whose readers joined in the order of the code or against it is taken in order or reversed instead of sorted:
// the readers must come as a sort by position, and at one position by place in the chain, gives them, whatever order
// readers left and joined the chain in, also where two readers share a position.
TEST(ReaderPositions, GiveTheReadersAsASortOfTheChainInAnyOrderTheyJoinedIn)
{
    std::string text = "r1 =";
    for (uint32_t reader = 0; reader < 2 * CReaderPositions::LONG_CHAIN; ++reader)
        text += " ; store r1";
    for (uint32_t seed = 1; seed <= 60; ++seed)
    {
        SCOPED_TRACE(seed);
        SAssignerRig rig(text);
        rig.BuildIntervals();
        CDefUseChains& chains = *rig.ir.chains;
        // The chain as recorded runs against the order of the code.
        std::vector<CIRInstruction*> inCode;
        for (CIRInstruction& user : chains.BeginUses(1))
            inCode.insert(inCode.begin(), &user);
        std::vector<CIRInstruction*> readers = inCode;
        std::mt19937 random(seed);
        switch (seed % 4)
        {
        case 0: break;
        case 1: std::reverse(readers.begin(), readers.end()); break;
        case 2: std::shuffle(readers.begin(), readers.end(), random); break;
        default: std::swap(readers[random() % readers.size()], readers[random() % readers.size()]); break;
        }
        // Each reader leaves and joins again at the head, in the order of the list: the chain runs against the list.
        for (CIRInstruction* reader : readers)
        {
            chains.RemoveUse(1, *reader);
            ASSERT_TRUE(chains.AddUse(1, *reader).Succeeded());
        }
        // Two readers next to each other at one position, which keep the order of the chain there.
        if (seed % 3 != 1)
        {
            const uint32_t first = static_cast<uint32_t>(random() % (inCode.size() - 1));
            const SPositionPair at = rig.client->GetInstructionPosition(*inCode[first + 1]);
            ASSERT_TRUE(rig.client->NoteDestinationless(*inCode[first], at).Succeeded());
        }
        std::vector<std::pair<SPositionPair, uint32_t>> expected;
        for (const CIRInstruction& user : chains.BeginUses(1))
            expected.emplace_back(rig.client->GetInstructionPosition(user), static_cast<uint32_t>(expected.size()));
        std::sort(expected.begin(), expected.end());
        CReaderPositions positions;
        const auto found = positions.FindReaders(chains, *rig.client, nullptr, 1);
        ASSERT_TRUE(found.has_value());
        ASSERT_EQ(found->size(), expected.size());
        for (uint32_t place = 0; place < expected.size(); ++place)
        {
            EXPECT_EQ((*found)[place].position, expected[place].first) << place;
            EXPECT_EQ((*found)[place].chainIndex, expected[place].second) << place;
        }
    }
}

// The room of positions that no longer serve goes to the chains learnt after them; a chain learnt long ago that has not
// changed since keeps its own, and one that changed is learnt again.
TEST(ReaderPositions, KeepTheReadersOfUnchangedChainsWhileManyOthersAreLearnt)
{
    constexpr uint32_t CHAINS = 48;
    std::string text = "r1 =";
    for (uint32_t number = 2; number <= CHAINS; ++number)
        text += " ; r" + std::to_string(number) + " =";
    for (uint32_t reader = 0; reader < CReaderPositions::LONG_CHAIN; ++reader)
    {
        for (uint32_t number = 1; number <= CHAINS; ++number)
            text += " ; store r" + std::to_string(number);
    }
    SAssignerRig rig(text);
    rig.BuildIntervals();
    CDefUseChains& chains = *rig.ir.chains;
    CReaderPositions positions;
    const auto expectAsLearntAnew = [&](uint32_t number) {
        CReaderPositions anew;
        const auto kept = positions.FindReaders(chains, *rig.client, nullptr, number);
        const auto learnt = anew.FindReaders(chains, *rig.client, nullptr, number);
        ASSERT_TRUE(kept.has_value() && learnt.has_value());
        ASSERT_EQ(kept->size(), learnt->size()) << "r" << number;
        for (size_t place = 0; place < kept->size(); ++place)
        {
            EXPECT_EQ((*kept)[place].position, (*learnt)[place].position) << "r" << number << " reader " << place;
            EXPECT_EQ((*kept)[place].chainIndex, (*learnt)[place].chainIndex) << "r" << number << " reader " << place;
        }
    };
    // Every other chain changes once it is learnt: its first reader leaves and joins again, under a new stamp.
    for (uint32_t number = 1; number <= CHAINS; ++number)
    {
        expectAsLearntAnew(number);
        if (number % 2 == 0)
        {
            CIRInstruction& first = *chains.GetUse(number, 0);
            chains.RemoveUse(number, first);
            ASSERT_TRUE(chains.AddUse(number, first).Succeeded());
        }
    }
    for (uint32_t number = 1; number <= CHAINS; ++number)
        expectAsLearntAnew(number);
}

TEST(BlockEnds, TheSpareRunIsReservedOnlyWhenFree)
{
    SAssignerRig rig("store r1", 4);
    rig.MakeAssigners();
    CBasicBlock& block = *rig.graph.GetBlock(0);
    Occupy(rig, *rig.main, 20, 0);
    Occupy(rig, *rig.main, 21, 2);
    bool spilled = false;
    // Registers 0 and 2 are busy: no two in a row before 3 and... a run of two starts nowhere below 3.
    EXPECT_EQ(rig.main->FindFreeRun(2, false), CLiveInterval::NO_REGISTER);
    EXPECT_EQ(rig.main->FindFreeRun(1, false), 1);
    ASSERT_TRUE(rig.Main().ReserveBlockEndRegisters(2, block, false, spilled).Succeeded());
    EXPECT_TRUE(spilled);
    EXPECT_EQ(rig.Main().GetBlockWord(block.Id()), CLiveInterval::NO_REGISTER);
    spilled = false;
    ASSERT_TRUE(rig.Main().ReserveBlockEndRegisters(1, block, false, spilled).Succeeded());
    EXPECT_FALSE(spilled);
    EXPECT_EQ(rig.Main().GetBlockWord(block.Id()), 1);
}

TEST(Definitions, FlagValuesOfWideProgramsTakeTheParityOfTheirHalves)
{
    SAssignerRig rig;
    rig.services.isWide = true;
    rig.MakeAssigners();
    auto instruction = MakeTestInstruction(rig.ir.pool, IR_OPCODE::COMBINE_FLAGS, {.flagSources = 2}, 16);
    ASSERT_TRUE(instruction);
    instruction->FlagSource(0).SetRegister(7);
    instruction->FlagSource(1).SetRegister(8);
    struct SCase
    {
        uint32_t half;
        uint32_t number;
        HALF_CLASS expected;
    };
    // The combination's first flag serves the upper halves whatever the instruction's own half.
    const SCase cases[] = {{0, 8, HALF_CLASS::FIRST_PAIR},
                           {1, 8, HALF_CLASS::FIRST_PAIR},
                           {2, 8, HALF_CLASS::SECOND_PAIR},
                           {3, 8, HALF_CLASS::SECOND_PAIR},
                           {0, 7, HALF_CLASS::SECOND_PAIR}};
    for (const SCase& test : cases)
    {
        instruction->SetChannelGroup(test.half);
        CLiveInterval made;
        rig.second->SetHalfClassFromInstruction(*instruction, test.number, made);
        EXPECT_EQ(made.halfClass, test.expected) << test.half << " " << test.number;
    }
    SAssignerRig narrow;
    narrow.MakeAssigners();
    CLiveInterval made;
    narrow.second->SetHalfClassFromInstruction(*instruction, 7, made);
    EXPECT_EQ(made.halfClass, HALF_CLASS::ANY);

    // A flag definition that must evict keeps the main class away from the instruction's sources.
    auto reader = MakeTestInstruction(rig.ir.pool, IR_OPCODE::ADD_I32, {.sources = 2, .destinations = 1}, 8);
    ASSERT_TRUE(reader);
    reader->Source(0).SetRegister(1);
    reader->Source(1).SetRegister(2);
    rig.main->CommitRegister(rig.Interval(1, 2), 4);
    ASSERT_EQ(rig.second->ExcludeSourceRegisters(*reader), ErrorCode::Failed());
    rig.main->CommitRegister(rig.Interval(2), 9);
    rig.main->ExcludedMask().reset();
    ASSERT_TRUE(rig.second->ExcludeSourceRegisters(*reader).Succeeded());
    EXPECT_EQ(rig.main->ExcludedMask().to_string().substr(128 - 10), "1000110000");
}

TEST(PressureAssigners, RefusedAllocationsAreReported)
{
    SAssignerRig rig;
    FailEachAllocationInTurn(
        [&] {
            CRefPtr<CRegisterAssigner> memory;
            CRefPtr<CRegisterAssigner> main;
            CRefPtr<CRegisterAssigner> second;
            COwnedPtr<CPlacementScratch> scratch;
            TARN_TRY(CreateRegisterAssigner(INTERVAL_CLASS::MEMORY, rig.services, {}, false, memory));
            TARN_TRY(CreateRegisterAssigner(INTERVAL_CLASS::MAIN, rig.services, {.registerCount = 16, .next = memory.Get()},
                                            false, main));
            TARN_TRY(CreateRegisterAssigner(INTERVAL_CLASS::SECOND, rig.services, {.registerCount = 4, .next = main.Get()}, false,
                                            second));
            return CPlacementScratch::Create(rig.services, TABLE_SIZE, 16, scratch);
        },
        1, REFUSAL_REPORT::OUT_OF_MEMORY);
}

/// Walks a loop-free program in order as the allocation driver does, giving each value a register where it is defined and
/// releasing it after its last read; the payload and the condition flag hold their registers throughout. False when some
/// value found no register without spilling.
bool AssignInOrder(SAssignerRig& rig)
{
    const auto isBound = [](const CLiveInterval& interval) {
        return interval.virtualRegister < CRandomAllocationProgram::PAYLOAD_REGISTERS ||
               interval.virtualRegister == CRandomAllocationProgram::CONDITION_FLAG;
    };
    CRegisterAssigner* const byClass[] = {rig.memory.Get(), rig.main.Get(), rig.second.Get()};
    for (const CRefPtr<CBasicBlock>& block : rig.graph.Blocks())
    {
        for (CRegisterAssigner* assigner : {rig.main.Get(), rig.second.Get()})
        {
            assigner->ExpireActiveAtBlockStart(block->Id());
            assigner->ResumeInactiveAtBlockStart(block->Id());
        }
        if (block.Get() == rig.graph.GetBlock(0))
        {
            for (uint32_t number = 0; number < CRandomAllocationProgram::PAYLOAD_REGISTERS; ++number)
            {
                CLiveInterval& payload = *rig.table->GetInterval(number);
                if (payload.HasRange() && payload.state == INTERVAL_STATE::UNHANDLED)
                    rig.main->CommitRegister(payload, static_cast<int32_t>(number));
            }
            CLiveInterval& flag = *rig.table->GetInterval(CRandomAllocationProgram::CONDITION_FLAG);
            if (flag.HasRange() && flag.state == INTERVAL_STATE::UNHANDLED)
            {
                flag.registerClass = INTERVAL_CLASS::SECOND;
                flag.width = 1;
                rig.second->CommitRegister(flag, 0);
            }
        }
        bool spilled = false;
        for (CRegisterAssigner* assigner : {rig.main.Get(), rig.second.Get()})
            EXPECT_TRUE(assigner->AssignBlockMarkers(*block, false, spilled).Succeeded());
        uint32_t position = rig.client->GetBlockStart(block->Id()).position;
        for (CIRPosition node = block->begin(); node != block->end(); ++node)
        {
            CIRInstruction& instruction = *node;
            if (instruction.Opcode() == IR_OPCODE::PHI)
                continue;
            ++position;
            rig.cursor = {.previousPosition = {position - 1, SPositionPair::LAST_SUB_POSITION}, .currentNode = node};
            for (CRegisterAssigner* assigner : {rig.main.Get(), rig.second.Get()})
            {
                for (CLiveInterval* active = assigner->GetActiveHead(); active;)
                {
                    CLiveInterval* next = active->activeNext;
                    if (!isBound(*active))
                        assigner->ExpireInterval(*active, {position, 0});
                    active = next;
                }
            }
            for (const SIROperand& destination : instruction.DestinationSlots())
            {
                CLiveInterval* defined = destination.IsPresent() ? rig.table->GetInterval(destination.Register()) : nullptr;
                if (!defined || defined->state != INTERVAL_STATE::UNHANDLED)
                    continue;
                CRegisterAssigner& assigner = *byClass[static_cast<uint32_t>(defined->registerClass)];
                EXPECT_TRUE(
                    assigner.AssignDefinition(*defined, node, rig.scratch.Get(), false, spilled, &instruction, {position, 0})
                        .Succeeded());
                if (defined->state == INTERVAL_STATE::UNHANDLED)
                    return false;
            }
        }
    }
    // Every operand takes the register of its value.
    for (const CRefPtr<CBasicBlock>& block : rig.graph.Blocks())
    {
        for (CIRInstruction& instruction : *block)
        {
            for (std::span<SIROperand> operands : {instruction.DestinationSlots(), instruction.SourceSlots()})
            {
                for (SIROperand& operand : operands)
                {
                    const CLiveInterval* value =
                        operand.IsPresent() && !operand.IsImmediate() ? rig.table->GetInterval(operand.Register()) : nullptr;
                    if (value && value->assigned >= 0)
                        operand.SetRegister(static_cast<uint32_t>(value->assigned));
                }
            }
        }
    }
    return true;
}

TEST(PressureAssigners, TheCheckerAcceptsWhatTheyAssignInRandomPrograms)
{
    uint32_t checked = 0;
    for (const uint32_t width : {8u, 16u, 32u})
    {
        for (uint32_t index = 0; index < 60; ++index)
        {
            const SRandomProgramShape shape{.seed = index * 5 + width,
                                            .width = width,
                                            .statements = 15 + index % 30,
                                            .liveValues = 2 + index % 10,
                                            .hasBranches = index % 2 == 0,
                                            .hasLoops = false,
                                            .hasCalls = false,
                                            .hasWideValues = index % 3 != 0};
            SCOPED_TRACE(testing::Message() << "width " << width << ", program " << index);
            CRandomAllocationProgram random(shape);
            SAssignerRig rig(random.MainText(), 128, 2);
            for (const CRefPtr<CBasicBlock>& block : rig.graph.Blocks())
            {
                for (CIRInstruction& instruction : *block)
                    random.Shape(instruction);
            }
            const std::vector<CBasicBlock*> blocks = CRandomAllocationProgram::Blocks(rig.ir);
            SIRReadingOptions options = random.ReadingOptions(128, 2);
            // This allocator aligns no register pairs of its own accord.
            options.evenPairs = false;
            const CIRAllocationReader reader(blocks, options);
            rig.BuildIntervals();
            rig.MakeAssigners(index % 2 == 1);
            if (!AssignInOrder(rig))
                continue;
            ++checked;
            EXPECT_EQ(CheckAllocation(reader.Program(), reader.ReadAllocation()), std::vector<std::string>())
                << random.MainText();
        }
    }
    EXPECT_GT(checked, 150u);
}

} // namespace
} // namespace TARN::Test
