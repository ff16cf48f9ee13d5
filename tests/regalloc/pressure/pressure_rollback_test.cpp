#include "ir/kinds/markers/register_marker_instruction.h"
#include "regalloc/pressure/allocation_emitters.h"
#include "regalloc/pressure/allocation_records.h"
#include "regalloc/pressure/assigners/register_assigner.h"
#include "regalloc/pressure/pressure_driven_allocator.h"
#include "regalloc/simd_maps/simd_compute_register_map.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_program.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

constexpr uint32_t REGISTERS = 16;

struct SAllocatorRun
{
    explicit SAllocatorRun(std::string_view text) : function(ir.AddFunction(text)) {}

    ErrorCode Build()
    {
        TARN_TRY(ir.status);
        TARN_TRY(CreateRegisterMap(map, 1u, 1u, 1u, 1u));
        map->SetBase(REGISTERS);
        for (const CRefPtr<CBasicBlock>& block : Graph().Blocks())
        {
            for (CIRInstruction& instruction : block->Instructions())
                TARN_TRY(instruction.RecordDefsAndUses(*ir.chains));
        }
        return CPressureDrivenAllocator::Create(ir.program, *map, *ir.chains, Graph().Platform(), 8, 8, 2, false, allocator);
    }

    CFlowGraph& Graph() const { return *function.GetFlowGraph(); }
    CLiveInterval& Interval(uint32_t number, uint32_t width = 1) const
    {
        CLiveInterval& interval = *allocator->Intervals().GetInterval(number);
        interval.virtualRegister = number;
        interval.width = static_cast<uint8_t>(width);
        return interval;
    }

    std::string Program() const
    {
        std::string text;
        for (const CRefPtr<CBasicBlock>& block : Graph().Blocks())
            text += CIRProgram::Instructions(*block) + "\n";
        return text;
    }

    CIRProgram ir;
    CFunctionRecord& function;
    CRefPtr<CVec4RegisterMapVertex> map;
    CRefPtr<CPressureDrivenAllocator> allocator;
};

/// A program with one of each instruction that the allocator inserts, put in front of its last store: a spill of r1 into the
/// slot r9, its reload into r10, a flag r11 set from r1, and the flag spread into r12.
struct SInsertedRun : SAllocatorRun
{
    SInsertedRun() : SAllocatorRun("r1 = ; r2 = ; store r1 r2") {}

    ErrorCode Insert()
    {
        TARN_TRY(Build());
        TARN_TRY(allocator->AddFinalHeaderUse(Graph()));
        const CEmitContext emit(
            {.platform = Graph().Platform(), .map = *map, .chains = *ir.chains, .simdWidth = 8, .headerRegister = 0});
        CBasicBlock& block = *Graph().GetEntry();
        const CIRInstruction& user = *block.end().Previous().Previous();
        CLiveInterval& value = Place(1, INTERVAL_CLASS::MAIN, 3);
        CLiveInterval& slot = Place(9, INTERVAL_CLASS::MEMORY, 40);
        CLiveInterval& reloaded = Place(10, INTERVAL_CLASS::MAIN, 4);
        CLiveInterval& flag = Place(11, INTERVAL_CLASS::SECOND, 1);
        CLiveInterval& lanes = Place(12, INTERVAL_CLASS::MAIN, 5);
        CIRInstructionRef made[4];
        TARN_TRY(emit.CreateSpillStore(value, slot, block.Pool(), made[0]));
        TARN_TRY(emit.CreateSpillLoad(slot, reloaded, user, block.Pool(), made[1]));
        TARN_TRY(emit.CreateTransferOut(value, flag, user, block.Pool(), made[2]));
        TARN_TRY(emit.CreateTransferIn(flag, lanes, block.Pool(), made[3]));
        const CIRPosition at = block.end().Previous().Previous();
        for (CIRInstructionRef& instruction : made)
            TARN_TRY(block.InsertInstructionBefore(at, std::move(instruction)));
        return ErrorCode::Ok();
    }

    CLiveInterval& Place(uint32_t number, INTERVAL_CLASS registerClass, int32_t assigned) const
    {
        CLiveInterval& interval = Interval(number);
        interval.registerClass = registerClass;
        interval.assigned = assigned;
        return interval;
    }

    /// The instructions from the third on: those inserted.
    std::vector<const CIRInstruction*> Inserted() const
    {
        std::vector<const CIRInstruction*> found;
        for (const CIRInstruction& instruction : Graph().GetEntry()->Instructions())
            found.push_back(&instruction);
        if (found.size() < 6)
            return {};
        return {found.begin() + 2, found.begin() + 6};
    }
};

TEST(PressureRollback, TheBuildersNameTheRegistersOfTheIntervalsThatTheyJoin)
{
    SInsertedRun run;
    ASSERT_TRUE(run.Insert().Succeeded());
    const std::vector<const CIRInstruction*> made = run.Inserted();
    EXPECT_EQ(made[0]->Opcode(), IR_OPCODE::STORE_SCRATCH);
    EXPECT_EQ(made[0]->Source(1).Register(), 1u);
    // The slot is a register until write-back makes it a slot number.
    EXPECT_TRUE(made[0]->Source(2).IsRegister(9));
    EXPECT_EQ(made[1]->Opcode(), IR_OPCODE::LOAD_SCRATCH);
    EXPECT_TRUE(made[1]->Destination(0).IsRegister(10));
    EXPECT_TRUE(made[1]->Source(1).IsRegister(9));
    EXPECT_TRUE(made[1]->IsNoMask());
    EXPECT_EQ(made[2]->Opcode(), IR_OPCODE::LANES_TO_FLAG);
    EXPECT_TRUE(made[2]->Source(0).IsRegister(1));
    EXPECT_TRUE(made[2]->FlagDestination().IsRegister(11));
    EXPECT_EQ(made[3]->Opcode(), IR_OPCODE::FLAG_TO_LANES);
    EXPECT_TRUE(made[3]->FlagSource().IsRegister(11));
    EXPECT_TRUE(made[3]->Destination(0).IsRegister(12));
    // A value that nothing defines moves on every lane.
    EXPECT_TRUE(made[3]->IsNoMask());
    for (const CIRInstruction* instruction : made)
        EXPECT_EQ(instruction->Width(), 8u);
}

TEST(PressureRollback, TurnsWhatTheRunInsertedIntoPlainCopies)
{
    SInsertedRun run;
    ASSERT_TRUE(run.Insert().Succeeded());
    run.map->SetSpillSlotCount(3);
    ASSERT_TRUE(run.allocator->Rollback().Succeeded());
    // A spill copies into its slot's register, a reload out of it; a transfer becomes a flag copy. The final use is gone.
    EXPECT_EQ(run.Program(), "r1 = ; r2 = ; r9 = r1 ; r10 = r9 ; r11 = r1 ; r12 = r11 ; store r1 r2\n");
    const std::vector<const CIRInstruction*> made = run.Inserted();
    const IR_OPCODE opcodes[] = {IR_OPCODE::COPY, IR_OPCODE::COPY, IR_OPCODE::COPY_FLAG, IR_OPCODE::COPY_FLAG};
    for (size_t index = 0; index < made.size(); ++index)
        EXPECT_EQ(made[index]->Opcode(), opcodes[index]);
    EXPECT_EQ(run.map->GetSpillSlotCount(), 0u);
    // The chains follow: the slot's register is defined by the reverted spill and read by the reverted reload.
    EXPECT_EQ(run.ir.chains->GetDefinition(9), made[0]);
    EXPECT_TRUE(run.ir.chains->HasUse(9, *made[1]));
}

TEST(PressureRollback, ARunThatInsertedNothingOnlyLosesTheFinalUse)
{
    SAllocatorRun run("r1 = ; store r1");
    ASSERT_TRUE(run.Build().Succeeded());
    const std::string before = run.Program();
    ASSERT_TRUE(run.allocator->AddFinalHeaderUse(run.Graph()).Succeeded());
    EXPECT_NE(run.Program(), before);
    ASSERT_TRUE(run.allocator->Rollback().Succeeded());
    EXPECT_EQ(run.Program(), before);
}

// The payload's declarations name the header r1 and the compute system value r3, while the register map holds their bound
// registers, 0 and 5, as the payload layout leaves them. The final use keeps r1 alive, and what stays in place is what the
// declarations name: the header, and on a compute map the system value too, which it counts as its first payload register.
TEST(PressureRollback, TheFinalUseHoldsTheDeclaredValuesThatTheMapCountsAsItsFirstPayloadRegister)
{
    const auto held = [](CRegisterMap& map, CIRProgram& ir, CFunctionRecord& function) {
        map.SetBase(REGISTERS);
        CDeclarationList declarations;
        map.SetDeclarationContext(ir.pool, declarations);
        std::vector<uint32_t> numbers;
        const bool isDeclared = map.CreateRegisterDeclaration(PAYLOAD_USAGE::THREAD_HEADER, 1, 1, 0, 0).Succeeded() &&
                                map.CreateRegisterDeclaration(PAYLOAD_USAGE::COMPUTE_SYSTEM_VALUE, 1, 3, 0, 0).Succeeded();
        EXPECT_TRUE(isDeclared);
        map.BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);
        map.BindUsageRegister(PAYLOAD_USAGE::COMPUTE_SYSTEM_VALUE, 5);
        CFlowGraph& graph = *function.GetFlowGraph();
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        {
            for (CIRInstruction& instruction : block->Instructions())
                EXPECT_TRUE(instruction.RecordDefsAndUses(*ir.chains).Succeeded());
        }
        CRefPtr<CPressureDrivenAllocator> allocator;
        if (isDeclared &&
            CPressureDrivenAllocator::Create(ir.program, map, *ir.chains, graph.Platform(), 8, 8, 2, false, allocator)
                .Succeeded() &&
            allocator->AddFinalHeaderUse(graph).Succeeded())
        {
            EXPECT_TRUE(graph.GetExit()->GetLastInstruction()->Source(0).IsRegister(1));
            for (uint32_t number = 0; number < REGISTERS; ++number)
            {
                CLiveInterval& interval = *allocator->Intervals().GetInterval(number);
                interval.registerClass = INTERVAL_CLASS::MAIN;
                if (HoldsFirstPayload(interval))
                    numbers.push_back(number);
            }
        }
        declarations.Clear();
        return numbers;
    };
    constexpr const char* TEXT = "r2 = r1 ; r4 = r3 ; store r2 r4 r5 r0";
    {
        CIRProgram ir;
        CFunctionRecord& function = ir.AddFunction(TEXT);
        CRefPtr<CVec4RegisterMapVertex> map;
        ASSERT_TRUE(CreateRegisterMap(map, 1u, 1u, 1u, 1u).Succeeded());
        EXPECT_EQ(held(*map, ir, function), (std::vector<uint32_t>{1}));
    }
    {
        CIRProgram ir;
        CFunctionRecord& function = ir.AddFunction(TEXT);
        CRefPtr<CSimdRegisterMapCompute> map;
        ASSERT_TRUE(CreateRegisterMap(map, 2u, 2u, 2u, 2u, 1u, 3u, std::to_array<uint32_t>({1, 2, 0, 3})).Succeeded());
        EXPECT_EQ(held(*map, ir, function), (std::vector<uint32_t>{1, 3}));
    }
}

/// Reloads into the first two numbers that a run adds, of two registers and of one, in front of the last store.
struct SWideReloadRun : SInsertedRun
{
    ErrorCode Insert()
    {
        TARN_TRY(Build());
        TARN_TRY(allocator->AddFinalHeaderUse(Graph()));
        const CEmitContext emit(
            {.platform = Graph().Platform(), .map = *map, .chains = *ir.chains, .simdWidth = 8, .headerRegister = 0});
        CBasicBlock& block = *Graph().GetEntry();
        const CIRInstruction& user = *block.end().Previous().Previous();
        const CLiveInterval& slot = Place(9, INTERVAL_CLASS::MEMORY, 40);
        for (uint32_t index = 0; index < 2; ++index)
        {
            CLiveInterval* reloaded = nullptr;
            TARN_TRY(CreateNumberedInterval(allocator->Intervals(), *map, 2 - index, INTERVAL_CLASS::MAIN, reloaded));
            reloaded->assigned = static_cast<int32_t>(4 + 2 * index);
            CIRInstructionRef made;
            TARN_TRY(emit.CreateSpillLoad(slot, *reloaded, user, block.Pool(), made));
            TARN_TRY(block.InsertInstructionBefore(block.end().Previous().Previous(), std::move(made)));
        }
        return ErrorCode::Ok();
    }
};

TEST(PressureRollback, GivesTheValuesThatTheRunAddedRegistersThatNoOtherValueNames)
{
    // The run numbers each value that it adds once, whatever its width: the reload of two registers into the first added
    // number would hold the second one's register once the program is read register by register again.
    SWideReloadRun run;
    ASSERT_TRUE(run.Insert().Succeeded());
    ASSERT_TRUE(run.allocator->Rollback().Succeeded());
    // The value of two registers moves past every number that the run gave; the one of one register keeps its own.
    EXPECT_EQ(run.Program(), "r1 = ; r2 = ; r18 = r9 ; r17 = r9 ; store r1 r2\n");
    EXPECT_EQ(run.map->GetAddedRegisterCount(), 4u);
    // The chains follow the new name.
    CBasicBlock& block = *run.Graph().GetEntry();
    const CIRInstruction& wide = *block.begin().Next().Next();
    EXPECT_EQ(wide.Destination(0).RegisterCount(), 2u);
    EXPECT_EQ(run.ir.chains->GetDefinition(REGISTERS + 2), &wide);
    EXPECT_EQ(run.ir.chains->GetDefinition(REGISTERS), nullptr);
    EXPECT_EQ(run.ir.chains->GetDefinition(REGISTERS + 1), &*block.begin().Next().Next().Next());
}

TEST(PressureRollback, EachRefusedAllocationOfARollbackGivesOutOfMemoryAndLeaksNothing)
{
    for (uint64_t permitted = 0;; ++permitted)
    {
        SCOPED_TRACE(testing::Message() << "refusing allocation " << permitted);
        CAllocationWatch watch;
        ErrorCode status = ErrorCode::Ok();
        {
            SWideReloadRun run;
            ASSERT_TRUE(run.Insert().Succeeded());
            watch.FailAfter(permitted);
            status = run.allocator->Rollback();
            watch.StopFailing();
        }
        ASSERT_EQ(watch.LiveBlocks(), 0) << "memory was leaked";
        if (!watch.HasFailed())
        {
            EXPECT_TRUE(status.Succeeded());
            return;
        }
        ASSERT_TRUE(status.IsOutOfMemory());
    }
}

TEST(PressureRollback, WriteBackGivesEveryOperandItsRegisterAndEachSlotItsNumber)
{
    SInsertedRun run;
    ASSERT_TRUE(run.Insert().Succeeded());
    run.Place(run.allocator->HeaderInterval()->virtualRegister, INTERVAL_CLASS::MAIN, 0);
    run.Place(2, INTERVAL_CLASS::MAIN, 6);
    ASSERT_TRUE(run.allocator->WriteBackRegisters(run.Graph()).Succeeded());
    EXPECT_FALSE(run.allocator->CanRollBack());
    const std::vector<const CIRInstruction*> made = run.Inserted();
    EXPECT_TRUE(made[0]->Source(1).IsRegister(3));
    EXPECT_TRUE(made[0]->Source(2).IsImmediate());
    EXPECT_EQ(made[0]->Source(2).Immediate(), 40u);
    EXPECT_EQ(made[1]->Source(1).Immediate(), 40u);
    EXPECT_TRUE(made[1]->Destination(0).IsRegister(4));
    EXPECT_TRUE(made[3]->Destination(0).IsRegister(5));
    // Once registers are written, there is nothing to roll back to.
    EXPECT_EQ(run.allocator->Rollback(), ErrorCode::Failed());
}

TEST(PressureRollback, WriteBackRefusesAnOperandWithoutARegister)
{
    SAllocatorRun run("r1 = ; store r1");
    ASSERT_TRUE(run.Build().Succeeded());
    EXPECT_EQ(run.allocator->WriteBackRegisters(run.Graph()), ErrorCode::Failed());
}

} // namespace
} // namespace TARN::Test
