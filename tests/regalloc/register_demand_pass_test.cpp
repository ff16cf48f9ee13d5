#include "regalloc/register_demand_pass.h"

#include "optimizer/analysis/liveness/block_liveness.h"
#include "optimizer/analysis/liveness/liveness_pass.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/random_ir_program.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

constexpr uint32_t g_cRegisterCount = 64;

/// A program of the IR fixture with the rows of its registers (one unless given), its liveness solved and every definition
/// recorded.
struct SDemandProgram
{
    SDemandProgram(const std::string& text, const std::map<uint32_t, uint32_t>& rows)
    {
        ir.chains->SetTracking(true);
        record = &ir.AddFunction(text);
        EXPECT_TRUE(ir.status.Succeeded());
        const auto rowsOf = [&](uint32_t number) {
            const auto found = rows.find(number);
            return found == rows.end() ? 1u : found->second;
        };
        for (const CRefPtr<CBasicBlock>& block : record->GetFlowGraph()->Blocks())
        {
            for (CIRInstruction& instruction : block->Instructions())
            {
                for (SIROperand& operand : instruction.DestinationSlots())
                {
                    if (operand.IsPresent())
                    {
                        operand.SetRegisterCount(rowsOf(operand.Register()));
                        EXPECT_TRUE(ir.chains->SetDefinition(operand.Register(), &instruction).Succeeded());
                    }
                }
                for (SIROperand& operand : instruction.SourceSlots())
                {
                    if (operand.IsPresent() && !operand.IsImmediate())
                        operand.SetRegisterCount(rowsOf(operand.Register()));
                }
            }
        }
        CLivenessPass liveness(ir.program, 1, false);
        EXPECT_TRUE(liveness.Run(g_cRegisterCount, {}).Succeeded());
        EXPECT_TRUE(CreateRegisterMap(map, 1u, 1u, 1u, 1u).Succeeded());
        map->SetBase(g_cRegisterCount);
    }

    /// The rows live at the end of the block and before each instruction, at their most, counted from scratch: every live
    /// register counts the rows of its definition.
    uint32_t SlowCount(const CBasicBlock& block) const
    {
        const auto rowsOf = [&](uint32_t number) {
            const CIRInstruction* definition = ir.chains->GetDefinition(number);
            return definition ? definition->Destination(definition->FindDestinationByRegister(number)).RegisterCount() : 0u;
        };
        std::set<uint32_t> live;
        const CSparseBitSet& liveOut = FindBlockLiveness(block)->liveOut;
        for (uint32_t number = liveOut.FindNextSet(0); number < liveOut.Size(); number = liveOut.FindNextSet(number + 1))
            live.insert(number);
        const auto count = [&] {
            uint32_t rows = 0;
            for (const uint32_t number : live)
                rows += rowsOf(number);
            return rows;
        };
        uint32_t peak = count();
        std::vector<const CIRInstruction*> instructions;
        for (const CIRInstruction& instruction : block.Instructions())
            instructions.push_back(&instruction);
        for (auto instruction = instructions.rbegin(); instruction != instructions.rend(); ++instruction)
        {
            for (const SIROperand& destination : (*instruction)->DestinationSlots())
                live.erase(destination.Register());
            for (const SIROperand& source : (*instruction)->SourceSlots())
            {
                if (source.IsPresent() && !source.IsImmediate())
                    live.insert(source.Register());
            }
            peak = std::max(peak, count());
        }
        return peak;
    }

    CIRProgram ir;
    CFunctionRecord* record = nullptr;
    CRefPtr<CVec4RegisterMapVertex> map;
};

TEST(RegisterDemand, CountsTheMostRowsLiveAtOnceAndTheWidestInstruction)
{
    struct SCase
    {
        std::string text;
        std::map<uint32_t, uint32_t> rows;
        uint32_t demand;
        uint32_t operandRows;
        std::vector<uint32_t> blockDemands;
    };
    const SCase cases[] = {
        // r1 and r2 live together before the add.
        {"r1 = ; r2 = ; r3 = r1 r2 ; store r3", {}, 2, 3, {2}},
        // Two rows each: four before the add; the add names five rows; r1 and r3 give three before the store.
        {"r1 = ; r2 = ; r3 = r1 r2 ; store r3 r1", {{1, 2}, {2, 2}}, 4, 5, {4}},
        // A value read twice counts once; one that nothing reads is never live.
        {"r1 = ; r4 = ; r2 = r1 r1 ; store r2", {{1, 3}}, 3, 7, {3}},
        // Four values of one row in a chain of adds: r1 to r4 live at once.
        {"r1 = ; r2 = ; r3 = ; r4 = ; r5 = r1 r2 ; r6 = r3 r4 ; r7 = r5 r6 ; store r7", {}, 4, 3, {4}},
        // The parts of a split outlive its source of two rows: r2, r3 and r5 are live at once before r4 is made.
        {"r1 = ; split r2 r3 = r1 ; r5 = ; r4 = r2 r5 ; store r4 r3", {{1, 2}}, 3, 4, {3}},
        // Across a branch: r1 and r2 live through the then-block, three live after r3 is made.
        {"r1 = ; r2 = ; if L1 r1 ; r3 = r2 ; store r3 r1 ; L1: ; endif ; store r1 r2", {}, 3, 2, {}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.text);
        SDemandProgram program(test.text, test.rows);
        SRegisterDemand demand;
        ASSERT_TRUE(MeasureRegisterDemand(program.ir.program, *program.map, demand).Succeeded());
        EXPECT_EQ(demand.demand, test.demand);
        EXPECT_EQ(demand.operandRows, test.operandRows);
        uint32_t slowest = 0;
        std::vector<uint32_t> blockDemands;
        for (const CRefPtr<CBasicBlock>& block : program.record->GetFlowGraph()->Blocks())
        {
            EXPECT_EQ(block->RegisterDemand(), program.SlowCount(*block)) << "block " << block->Id();
            slowest = std::max(slowest, program.SlowCount(*block));
            blockDemands.push_back(block->RegisterDemand());
        }
        EXPECT_EQ(demand.demand, slowest);
        if (!test.blockDemands.empty())
        {
            EXPECT_EQ(blockDemands, test.blockDemands);
        }
    }
}

TEST(RegisterDemand, RandomProgramsMeetTheCountFromScratchInEveryBlock)
{
    // Every register is written first, so that each has a definition whose rows the count can take.
    for (uint32_t seed = 1; seed <= 60; ++seed)
    {
        std::string text;
        std::map<uint32_t, uint32_t> rows;
        for (uint32_t number = 1; number < 16; ++number)
        {
            text += "r" + std::to_string(number) + " = ; ";
            rows[number] = 1 + (seed * 7 + number * 3) % 3;
        }
        text += CRandomIRProgram(seed, 16).Generate();
        SCOPED_TRACE(text);
        SDemandProgram program(text, rows);
        // Liveness took out the writes that nothing reads, and with them the definitions that they held.
        for (const CRefPtr<CBasicBlock>& block : program.record->GetFlowGraph()->Blocks())
        {
            for (CIRInstruction& instruction : block->Instructions())
            {
                for (const SIROperand& operand : instruction.DestinationSlots())
                {
                    if (operand.IsPresent())
                    {
                        ASSERT_TRUE(program.ir.chains->SetDefinition(operand.Register(), &instruction).Succeeded());
                    }
                }
            }
        }
        SRegisterDemand demand;
        ASSERT_TRUE(MeasureRegisterDemand(program.ir.program, *program.map, demand).Succeeded());
        uint32_t slowest = 0;
        uint32_t widest = 0;
        for (const CRefPtr<CBasicBlock>& block : program.record->GetFlowGraph()->Blocks())
        {
            EXPECT_EQ(block->RegisterDemand(), program.SlowCount(*block)) << "block " << block->Id();
            slowest = std::max(slowest, program.SlowCount(*block));
            for (const CIRInstruction& instruction : block->Instructions())
            {
                uint32_t named = 0;
                for (const SIROperand& operand : instruction.DestinationSlots())
                    named += operand.RegisterCount();
                for (const SIROperand& operand : instruction.SourceSlots())
                    named += operand.IsImmediate() ? 0 : operand.RegisterCount();
                widest = std::max(widest, named);
            }
        }
        EXPECT_EQ(demand.demand, slowest);
        EXPECT_EQ(demand.operandRows, widest);
    }
}

TEST(RegisterDemand, LeavesOutExcludedRegistersLiveAtTheEnd)
{
    SDemandProgram program("r1 = ; r2 = ; if L1 r1 ; r3 = r2 ; store r3 r1 ; L1: ; endif ; store r1 r2", {});
    const CBasicBlock& entry = *program.record->GetFlowGraph()->Blocks()[0];
    SRegisterDemand demand;
    ASSERT_TRUE(MeasureRegisterDemand(program.ir.program, *program.map, demand).Succeeded());
    EXPECT_EQ(entry.RegisterDemand(), 2u);
    // r1 and r2 leave the entry block live; left out there, only the branch's own read of r1 counts.
    CSparseBitSet excluded(&program.ir.program.SetOwner());
    excluded.Set(1);
    excluded.Set(2);
    ASSERT_TRUE(MeasureRegisterDemand(program.ir.program, *program.map, demand, &excluded).Succeeded());
    EXPECT_EQ(entry.RegisterDemand(), 1u);
}

TEST(RegisterDemand, EachRefusedAllocationFailsWithNothingLeaked)
{
    for (uint64_t permitted = 0;; ++permitted)
    {
        SDemandProgram program("r1 = ; r2 = ; if L1 r1 ; r3 = r2 ; store r3 r1 ; L1: ; endif ; store r1 r2", {{2, 2}});
        SRegisterDemand demand;
        CAllocationWatch watch;
        watch.FailAfter(permitted);
        const ErrorCode status = MeasureRegisterDemand(program.ir.program, *program.map, demand);
        if (!watch.HasFailed())
        {
            ASSERT_TRUE(status.Succeeded());
            break;
        }
        EXPECT_EQ(status.word, ErrorCode::OutOfMemory().word) << "refused allocation " << permitted;
        EXPECT_EQ(watch.LiveBlocks(), 0) << "refused allocation " << permitted;
    }
}

} // namespace
} // namespace TARN::Test
