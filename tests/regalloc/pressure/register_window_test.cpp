#include "regalloc/pressure/assigners/register_window.h"
#include "regalloc/pressure/intervals/pressure_interval_client.h"
#include "regalloc/pressure/intervals/split_web.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/ir/ir_program.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

constexpr uint32_t REGISTERS = 16;

/// Says which values live into foreign blocks; no window has a type conflict.
class CTestMovability final : public CWindowMovability
{
public:
    bool LivesIntoForeignBlock(const CLiveInterval& active) const override { return foreign.contains(active.virtualRegister); }
    bool WindowTypeConflict(uint32_t, const CLiveInterval&, const CLiveInterval&) const override { return false; }

    std::set<uint32_t> foreign;
};

/// A program in which r3 is defined while r1 and r2 hold registers 0 and 2 of four.
struct SWindowRun
{
    explicit SWindowRun(std::string_view text) : function(ir.AddFunction(text)) {}

    ErrorCode Build()
    {
        TARN_TRY(ir.status);
        TARN_TRY(CSplitWebTable::Create(REGISTERS, table));
        client = MakeOwned<CPressureIntervalClient>(*table, *ir.chains, false);
        TARN_TRY_ALLOC(client);
        CFlowGraph& flow = *function.GetFlowGraph();
        for (const CRefPtr<CBasicBlock>& block : flow.Blocks())
        {
            for (CIRInstruction& instruction : block->Instructions())
                TARN_TRY(instruction.RecordDefsAndUses(*ir.chains));
        }
        TARN_TRY(client->ResetBlockPositions(flow.GetBlockCount()));
        CRefPtr<CSplitWeb> web;
        TARN_TRY(CSplitWeb::Create(REGISTERS, *client, web));
        TARN_TRY(web->BuildFunctionIntervals(flow, nullptr, true));
        TARN_TRY(CreateRegisterMap(map, 1u, 1u, 1u, 1u));
        map->SetBase(REGISTERS);
        TARN_TRY_ALLOC(blockStarts.Append(client->GetBlockStart(0)));
        services.emplace(SAssignerServices{*table, *map, *ir.chains, blockStarts});
        TARN_TRY(CRegisterAssigner::Create(*services, {.registerCount = 4}, false, assigner));
        TARN_TRY(CUseRewriter::Create({flow, *ir.chains, *table, *client, *map}, rewriter));
        for (const auto& [number, first] : {std::pair{1u, 0}, std::pair{2u, 2}})
        {
            CLiveInterval& interval = *table->GetInterval(number);
            interval.registerClass = INTERVAL_CLASS::MAIN;
            assigner->CommitRegister(interval, first);
        }
        return ErrorCode::Ok();
    }

    /// At the definition of r3.
    ErrorCode MakeRoom(uint32_t width, int32_t& result)
    {
        const CIRInstruction* definition = ir.chains->GetDefinition(3);
        TARN_REQUIRE(definition);
        CBasicBlock& block = *definition->Block();
        CIRPosition current = block.begin();
        while (&*current != definition)
            ++current;
        CLiveInterval& interval = *table->GetInterval(3);
        interval.width = static_cast<uint8_t>(width);
        const SWindowRequest request = {.assigner = *assigner,
                                        .movability = movability,
                                        .intervals = *table,
                                        .map = *map,
                                        .chains = *ir.chains,
                                        .rewriter = rewriter.Get(),
                                        .current = *current,
                                        .block = block,
                                        .before = current,
                                        .entry = function.GetFlowGraph()->GetEntry()};
        return MakeRoomForInterval(request, interval, client->GetInstructionPosition(*current), workspace, result);
    }

    /// "r1@0 r2@2", the active values by register.
    std::string Active() const
    {
        std::set<std::pair<int32_t, uint32_t>> placed;
        for (const CLiveInterval* interval = assigner->GetActiveHead(); interval; interval = interval->activeNext)
            placed.insert({interval->assigned, interval->virtualRegister});
        std::string text;
        for (const auto& [first, number] : placed)
            text += (text.empty() ? "r" : " r") + std::to_string(number) + "@" + std::to_string(first);
        return text;
    }

    CIRProgram ir;
    CFunctionRecord& function;
    CRefPtr<CSplitWebTable> table;
    COwnedPtr<CPressureIntervalClient> client;
    CRefPtr<CVec4RegisterMapVertex> map;
    CRefPtr<CDefUseChains> chains = CDefUseChains::Create(0);
    CArray<SPositionPair> blockStarts;
    /// Made once the table and the map exist, since it holds references to them.
    std::optional<SAssignerServices> services;
    CRefPtr<CRegisterAssigner> assigner;
    CRefPtr<CUseRewriter> rewriter;
    CTestMovability movability;
    CEvictionWorkspace workspace;
};

TEST(RegisterWindow, ClearsTheCheapestWindowByMovingItsValues)
{
    struct SCase
    {
        const char* name;
        const char* text;
        uint32_t width;
        std::set<uint32_t> foreign;
        int32_t result;
        const char* active;
        const char* program;
    };
    constexpr const char* PLAIN = "r1 = ; r2 = ; r7 = ; r3 = ; store r1 ; store r2 ; store r3";
    const SCase cases[] = {
        // Every window costs one move; the lowest start wins, and r1 goes to the only run outside it.
        {"equal costs", PLAIN, 2, {}, 0, "r2@2 r16@3", "r1 = ; r2 = ; r7 = ; r16 = r1 ; r3 = ; store r16 ; store r2 ; store r3"},
        // A source of the current instruction stays where it is read.
        {"a source of the instruction",
         "r1 = ; r2 = ; r7 = ; r3 = r1 ; store r1 ; store r2 ; store r3",
         2,
         {},
         1,
         "r1@0 r16@3",
         "r1 = ; r2 = ; r7 = ; r16 = r2 ; r3 = r1 ; store r1 ; store r16 ; store r3"},
        {"a value that lives into a foreign block",
         PLAIN,
         2,
         {1},
         1,
         "r1@0 r16@3",
         "r1 = ; r2 = ; r7 = ; r16 = r2 ; r3 = ; store r1 ; store r16 ; store r3"},
        // Moving a value defined in another block costs four times as much.
        {"a value of another block",
         "r1 = ; if L1 r1 ; r2 = ; r7 = ; r3 = ; store r1 ; store r2 ; store r3 ; L1: ; endif",
         2,
         {},
         1,
         "r1@0 r16@3",
         "r2 = ; r7 = ; r16 = r2 ; r3 = ; store r1 ; store r16 ; store r3"},
        {"nothing may move", PLAIN, 2, {1, 2}, -1, "r1@0 r2@2", PLAIN},
        // A value placed ahead of its definition holds nothing yet that a copy could take over.
        {"a value that starts later",
         "r1 = ; r7 = ; r3 = ; r2 = ; store r1 ; store r2 ; store r3",
         2,
         {1},
         -1,
         "r1@0 r2@2",
         "r1 = ; r7 = ; r3 = ; r2 = ; store r1 ; store r2 ; store r3"},
        {"fewer free registers than the width", PLAIN, 3, {}, -1, "r1@0 r2@2", PLAIN},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SWindowRun run(test.text);
        ASSERT_TRUE(run.Build().Succeeded());
        run.movability.foreign = test.foreign;
        int32_t result = 0;
        ASSERT_TRUE(run.MakeRoom(test.width, result).Succeeded());
        EXPECT_EQ(result, test.result);
        // A moved value ends at its copy, which holds the value in the run it moved to.
        EXPECT_EQ(run.Active(), test.active);
        EXPECT_EQ(CIRProgram::Instructions(*run.ir.chains->GetDefinition(3)->Block()), test.program);
    }
}

TEST(RegisterWindow, LeavesTheThreadHeaderInItsRegister)
{
    // Scratch messages made after the window read the header from r1's register; the window moves r2 instead. The header
    // is the value that the allocator marks. The register map's number is the header's bound register by now, here 2,
    // which names another value: that one moves like any other.
    constexpr const char* TEXT = "r1 = ; r2 = ; r7 = ; r3 = ; store r1 ; store r2 ; store r3";
    SWindowRun run(TEXT);
    ASSERT_TRUE(run.Build().Succeeded());
    run.map->BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 2);
    run.table->GetInterval(1)->holdsFirstPayload = true;
    int32_t result = 0;
    ASSERT_TRUE(run.MakeRoom(2, result).Succeeded());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(run.Active(), "r1@0 r16@3");
    EXPECT_EQ(CIRProgram::Instructions(*run.ir.chains->GetDefinition(3)->Block()),
              "r1 = ; r2 = ; r7 = ; r16 = r2 ; r3 = ; store r1 ; store r16 ; store r3");
}

TEST(RegisterWindow, KeepsTheValueAndTheMovedOnesOffTheExcludedRegisters)
{
    // r1 and r2 hold registers 0 and 2 of four; 1 and 3 are free, but an excluded one holds what the walk does not see.
    struct SCase
    {
        const char* name;
        uint32_t width;
        std::vector<uint32_t> excluded;
        int32_t result;
        const char* active;
    };
    constexpr const char* TEXT = "r1 = ; r2 = ; r7 = ; r3 = ; store r1 ; store r2 ; store r3";
    const SCase cases[] = {
        {"the first free register excluded", 1, {1}, 3, "r1@0 r2@2"},
        // Each window of two takes register 1 or, through the value that would move, register 3.
        {"a window over an excluded register", 2, {1}, -1, "r1@0 r2@2"},
        {"a move into an excluded register", 2, {3}, -1, "r1@0 r2@2"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SWindowRun run(TEXT);
        ASSERT_TRUE(run.Build().Succeeded());
        for (const uint32_t number : test.excluded)
            run.assigner->ExcludedMask().set(number);
        int32_t result = 0;
        ASSERT_TRUE(run.MakeRoom(test.width, result).Succeeded());
        EXPECT_EQ(result, test.result);
        EXPECT_EQ(run.Active(), test.active);
        EXPECT_EQ(CIRProgram::Instructions(*run.ir.chains->GetDefinition(3)->Block()), TEXT);
    }
}

TEST(RegisterWindow, MovesNoValueWrittenForEveryLaneWhereOtherLanesMayWait)
{
    // r1 is written regardless of the mask. Its copy could neither be so, where lanes that wait elsewhere keep their own
    // values in the registers it lands on, nor under the mask, which drops lanes that readers without the mask read. With
    // no allocator to say which blocks every lane runs, any block may run for some lanes only: the window is refused
    // (status 2, so that the run gives the program to the general allocator) and nothing is inserted.
    constexpr const char* TEXT = "nomask r1 = ; r2 = ; r7 = ; r3 = ; store r1 ; store r2 ; store r3";
    SWindowRun run(TEXT);
    ASSERT_TRUE(run.Build().Succeeded());
    const std::string before = CIRProgram::Instructions(*run.ir.chains->GetDefinition(3)->Block());
    int32_t result = 0;
    const ErrorCode status = run.MakeRoom(2, result);
    EXPECT_EQ(status, ErrorCode::Failed());
    EXPECT_EQ(CIRProgram::Instructions(*run.ir.chains->GetDefinition(3)->Block()), before);
}

} // namespace
} // namespace TARN::Test
