#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/scratch/scratch_instruction.h"
#include "regalloc/general/general_register_allocator.h"
#include "regalloc/spilling/rematerialization_analysis.h"
#include "regalloc/spilling/spill_code_inserter.h"

#include "regalloc/value_numbering.h"
#include "regalloc/vec4_maps/vec4_hull_register_map.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/operand_text.h"

#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/failed_check.h"
#include "tests/support/ir/test_instruction.h"
#include "tests/support/regalloc/compile_allocation_check.h"
#include "tests/support/regalloc/flag_pressure.h"
#include "tests/support/regalloc/hand_program.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace TARN::Test
{
namespace
{

using Errors = std::vector<std::string>;

/// A program in IR, its register map, and the allocator's result on it.
struct SAllocationRun
{
    explicit SAllocationRun(const CRandomAllocationProgram& random)
    {
        random.Build(ir);
        EXPECT_TRUE(CreateRegisterMap(map, 1u, 1u, 1u, 1u).Succeeded());
        map->SetBase(CRandomAllocationProgram::PAYLOAD_REGISTERS);
        map->BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);
    }

    /// Rematerialisation and split mode are on, as a compile's options have them.
    ErrorCode Allocate(const SAllocationRequest& request, bool coalesces = true)
    {
        CRefPtr<CGeneralRegisterAllocator> allocator;
        TARN_TRY(
            CGeneralRegisterAllocator::Create(nullptr, false, ir.target.GetPlatform(), ir.program, *map, nullptr, allocator));
        allocator->SetCoalescing(coalesces);
        allocator->SetRematerialization(true);
        allocator->SetSplitting(true);
        const ErrorCode status = allocator->Allocate(request, *ir.chains, outcome);
        statistics = allocator->Statistics();
        return status;
    }

    CIRProgram ir;
    CRefPtr<CVec4RegisterMapVertex> map;
    SAllocationOutcome outcome;
    SGeneralAllocationStatistics statistics;
};

SAllocationRequest FinalRequest(uint32_t budget, uint32_t secondLimit = 2)
{
    return {.isFinalAttempt = true, .stage = SHADER_TYPE::PIXEL, .budget = budget, .secondLimit = secondLimit};
}

/// Allocates the program and has the checker judge the result; the faults it finds, or the status when allocation failed.
Errors AllocateAndCheck(const CRandomAllocationProgram& random, uint32_t budget,
                        SGeneralAllocationStatistics* statistics = nullptr, uint32_t flagBudget = 2)
{
    SAllocationRun run(random);
    const std::vector<CBasicBlock*> blocks = CRandomAllocationProgram::Blocks(run.ir);
    const CIRAllocationReader reader(blocks, random.ReadingOptions(budget, flagBudget));
    const std::vector<CRandomAllocationProgram::SCall> calls = CRandomAllocationProgram::FindCalls(run.ir);
    ClearFailedCheck();
    const ErrorCode status = run.Allocate(FinalRequest(budget, flagBudget));
    if (!status.Succeeded())
        return {"status " + std::to_string(status.word) + " from " + DescribeFailedCheck(GetFirstFailedCheck()),
                random.MainText()};
    if (statistics)
        *statistics = run.statistics;
    EXPECT_LE(run.outcome.registersUsed, std::max(budget, CRandomAllocationProgram::PAYLOAD_REGISTERS));
    SCheckedProgram checked = reader.Program();
    SAllocation allocation = reader.ReadAllocation();
    CRandomAllocationProgram::JoinCalls(calls, checked, allocation);
    Errors found = CheckAllocation(checked, allocation);
    if (!found.empty() && std::getenv("TARN_DEBUG_REMAT"))
    {
        std::printf("%s\n", random.MainText().c_str());
        for (CBasicBlock* block : CRandomAllocationProgram::Blocks(run.ir))
            std::printf("B: %s\n", CIRProgram::Instructions(*block).c_str());
        std::printf("rounds %u remat %u\n", run.statistics.rounds, run.statistics.rematerializedRanges);
    }
    return found;
}

TEST(GeneralRegisterAllocator, CheckerAcceptsEveryAssignmentOfRandomPrograms)
{
    const SRandomAllocationRange range = SRandomAllocationRange::FromEnvironment();
    // Width 4 is the vec4 path.
    for (const uint32_t width : {CRandomAllocationProgram::VEC4_WIDTH, 8u, 16u, 32u})
    {
        if (!range.Covers(width))
            continue;
        uint32_t spilling = 0;
        uint32_t reused = 0;
        uint32_t rematerialized = 0;
        for (uint32_t index = range.first; index < range.End(); ++index)
        {
            // Pressure grows with the index: more values live at once, in a budget that shrinks towards what they need.
            const SRandomProgramShape shape{.seed = index * 3 + width,
                                            .width = width,
                                            .statements = 20 + index % 40,
                                            .liveValues = 2 + index % 24,
                                            .hasBranches = index % 3 != 0,
                                            .hasLoops = index % 4 != 1,
                                            .hasCalls = index % 5 == 2,
                                            .hasWideValues = index % 2 == 0,
                                            .hasSixtyFourBitValues = index % 4 == 2,
                                            .hasConstants = index % 3 != 2,
                                            .hasNoMaskWrites = index % 4 == 3,
                                            .hasFlagWrites = index % 3 == 1};
            // The budget leaves room for the widest instruction: three operands of four elements, and the payload.
            const uint32_t budget = std::min(128u, (20 + index * 7 % 40) * width / 8);
            SCOPED_TRACE(testing::Message() << "width " << width << ", program " << index);
            SGeneralAllocationStatistics statistics;
            // Programs with flags of their own have room for a few beside the branches' condition.
            const uint32_t flagBudget = shape.hasFlagWrites ? 2 + index % 3 : 2;
            // Every program runs, so that a long run names all the programs that the checker refuses.
            EXPECT_EQ(AllocateAndCheck(CRandomAllocationProgram(shape), budget, &statistics, flagBudget), Errors());
            spilling += statistics.spilledRanges > 0;
            reused += statistics.reusedFills;
            rematerialized += statistics.rematerializedRanges;
        }
        // Both kinds occur: programs that fit and programs that spill.
        std::printf("width %u: %u of %u programs spill, %u fills became copies, %u spilled ranges were computed again\n", width,
                    spilling, range.count, reused, rematerialized);
        EXPECT_GT(spilling, 0u) << "width " << width;
        EXPECT_GT(rematerialized, 0u) << "width " << width;
        EXPECT_LT(spilling, range.count) << "width " << width;
    }
}

TEST(ValueNumbering, PinnedValuesTakeTheirPayloadRegistersAndTheOthersKeepOutOfThePayload)
{
    // After single assignment the names are small: the declared values 1 and 3 and an ordinary value 2, all below a base of
    // 6. The declared ones go where the payload has them; value 2 and the run of 4 behind it leave the payload alone.
    CIRProgram ir;
    ir.AddFunction("r1 = ; r3 = ; r2 = r1 r3 ; r4 = r2 ; store r4 r3");
    ASSERT_TRUE(ir.status.Succeeded());
    CAllocationProgram blocks;
    ASSERT_TRUE(blocks.Collect(ir.program).Succeeded());
    const SPinnedValue pinned[] = {{1, 0}, {3, 5}};
    uint32_t valueCount = 0;
    ASSERT_TRUE(CValueNumbering::NumberValues(blocks, 6, valueCount, pinned).Succeeded());
    EXPECT_EQ(CIRProgram::Instructions(*blocks.Blocks()[0].block), "r0 = ; r5 = ; r6 = r0 r5 ; r7 = r6 ; store r7 r5");
    EXPECT_EQ(valueCount, 8u);

    // Without pinned values the names below the base are the payload's own.
    CIRProgram plain;
    plain.AddFunction("r1 = ; r7 = r1");
    CAllocationProgram plainBlocks;
    ASSERT_TRUE(plainBlocks.Collect(plain.program).Succeeded());
    ASSERT_TRUE(CValueNumbering::NumberValues(plainBlocks, 6, valueCount).Succeeded());
    EXPECT_EQ(CIRProgram::Instructions(*plainBlocks.Blocks()[0].block), "r1 = ; r6 = r1");
}

TEST(ValueNumbering, EveryValueOfAPhiWebTakesTheLowestAndThePhisLeave)
{
    // Two webs of registers, one joined through a phi of a phi, and one of flags. Their values are read and written before
    // the phis that join them and after, in both ways of a conditional; r9 and f8 are in no web and keep their numbers.
    CIRProgram ir;
    ir.AddFunction("r1 = ; r9 = ; f8 = r1 ; if L1 r1 ; r2 = r1 ; r5 = r9 ; f5 = r2 ; else L1 ; r3 = r1 r9 ; r6 = r3 ; "
                   "f6 = r3 ; L1: ; endif ; phi r4 = r2 r3 ; phi r7 = r5 r6 ; phi r10 = r7 r4 ; phi f7 = f5 f6 ; "
                   "r11 = r10 r4 f7 ; store r11 r9 f8");
    ASSERT_TRUE(ir.status.Succeeded());
    CAllocationProgram blocks;
    ASSERT_TRUE(blocks.Collect(ir.program).Succeeded());
    uint32_t valueCount = 0;
    ASSERT_TRUE(CValueNumbering::NumberValues(blocks, 1, valueCount).Succeeded());
    std::string text;
    for (const CAllocationProgram::SBlock& block : blocks.Blocks())
        text += CIRProgram::Instructions(*block.block) + " | ";
    // The payload keeps r0; r1 to r11 but r8 are 1 to 10, the flags 11 to 15 (the conditional's own flag first).
    EXPECT_EQ(text, "r1 = ; r8 = ; r15 = r1 ; if | r2 = r1 ; r2 = r8 ; r12 = r2 ; else | r2 = r1 r8 ; r2 = r2 ; r12 = r2 | "
                    "L1: ; endif ; r10 = r2 r2 r12 ; store r10 r8 r15 | ");
    EXPECT_EQ(valueCount, 16u);
}

TEST(ValueNumbering, ARefusedAllocationIsReportedAndARefusedWebStillNumbersTheWholeProgram)
{
    const auto numberedText = [](uint64_t refused, ErrorCode& status) {
        CIRProgram ir;
        ir.AddFunction("r5 = ; if L1 r5 ; r7 = r5 ; else L1 ; r9 = r5 ; L1: ; endif ; phi r12 = r7 r9 ; store r12 r5");
        CAllocationProgram blocks;
        EXPECT_TRUE(ir.status.Succeeded() && blocks.Collect(ir.program).Succeeded());
        CAllocationWatch watch;
        if (refused != UINT64_MAX)
            watch.FailAfter(refused);
        uint32_t valueCount = 0;
        status = CValueNumbering::NumberValues(blocks, 1, valueCount);
        watch.StopFailing();
        std::string text;
        for (const CAllocationProgram::SBlock& block : blocks.Blocks())
            text += CIRProgram::Instructions(*block.block) + " | ";
        return std::make_pair(text, watch.Attempts());
    };
    ErrorCode status = ErrorCode::Ok();
    const auto [joined, attempts] = numberedText(UINT64_MAX, status);
    ASSERT_TRUE(status.Succeeded());
    EXPECT_EQ(joined, "r1 = ; if | r2 = r1 ; else | r2 = r1 | L1: ; endif ; store r2 r1 | ");
    ASSERT_GT(attempts, 0u);
    for (uint64_t refused = 0; refused < attempts; ++refused)
    {
        SCOPED_TRACE(testing::Message() << "refusing allocation " << refused);
        const std::string text = numberedText(refused, status).first;
        EXPECT_TRUE(status.IsOutOfMemory());
        // The webs take the last allocation: the phi (r4 = r2 r3) stays, and it and every other operand have their numbers.
        if (refused + 1 == attempts)
        {
            EXPECT_EQ(text, "r1 = ; if | r2 = r1 ; else | r3 = r1 | L1: ; endif ; r4 = r2 r3 ; store r4 r1 | ");
        }
    }
}

} // namespace
} // namespace TARN::Test

namespace TARN::Test
{
namespace
{

class CHandAllocation
{
public:
    explicit CHandAllocation(const SHandProgram& hand, RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C) : ir(family)
    {
        BuildHandProgram(hand, ir);
        CRefPtr<CVec4RegisterMapVertex> vertex;
        EXPECT_TRUE(CreateHandRegisterMap(vertex).Succeeded());
        map = vertex;
    }

    ErrorCode Allocate(const SAllocationRequest& request)
    {
        CRefPtr<CGeneralRegisterAllocator> allocator;
        TARN_TRY(
            CGeneralRegisterAllocator::Create(nullptr, false, ir.target.GetPlatform(), ir.program, *map, nullptr, allocator));
        allocator->SetRematerialization(rematerializes);
        allocator->SetSplitting(splits);
        allocator->SetCoalescingSwitches(switches);
        const ErrorCode status = allocator->Allocate(request, *ir.chains, outcome);
        statistics = allocator->Statistics();
        return status;
    }

    /// Allocates and checks; `readsHalfSlots` reads spill code by the halves of slots that it moves in half registers.
    Errors AllocateAndCheck(const SAllocationRequest& request, bool readsHalfSlots = false)
    {
        const std::vector<CBasicBlock*> blocks = CRandomAllocationProgram::Blocks(ir);
        SIRReadingOptions options =
            CRandomAllocationProgram(SRandomProgramShape{}).ReadingOptions(request.budget, request.secondLimit);
        if (readsHalfSlots)
        {
            options.readSpillCode = [](const CIRInstruction& instruction, std::vector<SPlacedStep>& steps) {
                return ReadScratchMessage(instruction, true, steps);
            };
        }
        const CIRAllocationReader reader(blocks, options);
        if (const ErrorCode status = Allocate(request); !status.Succeeded())
            return {"status " + std::to_string(status.word)};
        return CheckAllocation(reader.Program(), reader.ReadAllocation());
    }

    CIRProgram ir;
    CRefPtr<CVec4RegisterMap> map;
    SAllocationOutcome outcome;
    SGeneralAllocationStatistics statistics;
    bool rematerializes = false;
    bool splits = false;
    SCoalescingSwitches switches;
};

TEST(GeneralRegisterAllocator, NumbersTheRunOfAPayloadRegisterThatReachesPastThePayload)
{
    // The payload ends at register 4; a run that starts in it covers registers beyond it, which have to be values too.
    const SHandProgram programs[] = {
        {"r32 = r2 ; store r32", {{2, 4}, {32, 4}}},
        {"r32 = ; r2 = r32 ; store r2 ; r40 = ; store r40", {{2, 4}, {32, 4}}},
    };
    for (const SHandProgram& program : programs)
    {
        SCOPED_TRACE(program.text);
        CHandAllocation allocation(program);
        EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(16)), Errors());
    }
}

TEST(GeneralRegisterAllocator, CoalescesTheCopiesThatDoNotInterfere)
{
    struct SCase
    {
        const char* what;
        SHandProgram program;
        uint32_t coalesced;
        uint32_t removed;
    };
    const SCase cases[] = {
        {"the source dies at the copy", {"r32 = ; r64 = r32 ; store r64"}, 1, 1},
        {"both live after it, holding the same bits", {"r32 = ; r64 = r32 ; store r32 r64"}, 1, 1},
        {"the source is written while the copy lives", {"r32 = ; r64 = r32 ; r32 = ; store r32 r64"}, 0, 0},
        {"the copy is written while the source lives", {"r32 = ; r64 = r32 ; r64 = ; store r32 r64"}, 0, 0},
        {"a chain of copies", {"r32 = ; r64 = r32 ; r96 = r64 ; store r96"}, 2, 2},
        {"a pair into a pair", {"r32 = ; r64 = r32 ; store r64", {{32, 2}, {64, 2}}}, 1, 1},
        {"a pair into a single register is no copy", {"r32 = ; r64 = r32 ; store r64", {{32, 2}}}, 0, 0},
        {"a payload register keeps its place", {"r32 = ; r3 = r32 ; store r3"}, 0, 0},
        {"copies back and forth around a loop",
         {"r32 = ; loop ; L1: ; r64 = r32 ; r32 = r64 ; break_if L2 r64 ; endloop L1 ; L2: ; store r32"},
         1,
         2},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        CHandAllocation allocation(test.program);
        EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(16)), Errors());
        EXPECT_EQ(allocation.statistics.coalescedCopies, test.coalesced);
        EXPECT_EQ(allocation.statistics.removedCopies, test.removed);
    }
}

TEST(GeneralRegisterAllocator, JoinsThePartsOfSplitsAndCombinesThatDoNotInterfere)
{
    for (const SElementCoalescingCase& test : ElementCoalescingCases())
    {
        SCOPED_TRACE(test.what);
        CHandAllocation allocation(test.program);
        EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(16)), Errors());
        EXPECT_EQ(allocation.statistics.coalescedCopies, test.joined);
        EXPECT_EQ(CountMovedParts(allocation.ir), test.partsLeft);
        // Switched off, splits and combines keep every part apart from its source.
        CHandAllocation apart(test.program);
        apart.switches.joinsSplits = false;
        apart.switches.joinsCombines = false;
        EXPECT_EQ(apart.AllocateAndCheck(FinalRequest(16)), Errors());
        EXPECT_EQ(apart.statistics.coalescedCopies, 0u);
    }
}

TEST(GeneralRegisterAllocator, KeepsApartTheCopiesBetweenLaneGroupsWhileItKeepsTypeHistory)
{
    // The copy runs for the second eight lanes, its source was written for the first: with type history the two values
    // hold different lanes and are not joined.
    for (const bool keepsTypeHistory : {false, true})
    {
        SCOPED_TRACE(keepsTypeHistory ? "type history" : "no type history");
        CHandAllocation allocation({"r32 = ; r33 = r32 ; store r33"});
        for (CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
        {
            if (instruction.Opcode() == IR_OPCODE::COPY)
                instruction.SetChannelGroup(1);
        }
        SAllocationRequest request = FinalRequest(16);
        request.keepsTypeHistory = keepsTypeHistory;
        EXPECT_EQ(allocation.AllocateAndCheck(request), Errors());
        EXPECT_EQ(allocation.statistics.coalescedCopies, keepsTypeHistory ? 0u : 1u);
    }
}

/// Twelve values live at once, and three payload registers read at the end.
SHandProgram TwelveLiveValues()
{
    std::string text = "r1 = ; r2 = ; r3 = ; ";
    std::string uses = "store r1 r2 r3";
    for (uint32_t value = 0; value < 12; ++value)
    {
        text += "r" + std::to_string(32 + value * 4) + " = r1 ; ";
        uses += " ; store r" + std::to_string(32 + value * 4);
    }
    return {text + uses};
}

TEST(GeneralRegisterAllocator, SpillsBeyondTheBudgetOnlyInTheFinalAttempt)
{
    // Another compile may follow: the program is reported as not fitting, and nothing is spilled.
    CHandAllocation tried(TwelveLiveValues());
    SAllocationRequest request = FinalRequest(10);
    request.isFinalAttempt = false;
    EXPECT_TRUE(tried.Allocate(request).Succeeded());
    EXPECT_TRUE(tried.outcome.doesNotFit);
    EXPECT_EQ(tried.outcome.registersUsed, 10u);
    EXPECT_EQ(tried.statistics.spilledRanges, 0u);
    EXPECT_EQ(tried.outcome.demand, 15u);

    // The last attempt spills what does not fit, and the checker follows every value through its slot.
    CHandAllocation last(TwelveLiveValues());
    EXPECT_EQ(last.AllocateAndCheck(FinalRequest(10)), Errors());
    EXPECT_TRUE(last.outcome.doesNotFit);
    EXPECT_GT(last.statistics.spilledRanges, 0u);
    EXPECT_GT(last.statistics.fills, 0u);
    EXPECT_LE(last.outcome.registersUsed, 10u);
    // A store builds its message in registers of its own, apart from the value that it copies there.
    uint32_t stores = 0;
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(last.ir))
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            if (!instruction.IsScratchWrite())
                continue;
            ++stores;
            const SIROperand& payload = instruction.Destination(0);
            const SIROperand& value = instruction.Source(1);
            EXPECT_TRUE(payload.Register() + payload.RegisterCount() <= value.Register() ||
                        value.Register() + value.RegisterCount() <= payload.Register())
                << "payload r" << payload.Register() << ", value r" << value.Register();
        }
    }
    EXPECT_EQ(stores, last.statistics.stores);

    // A value read twice in a row is filled once: the second fill copies from the register that the first one filled.
    SHandProgram twice = TwelveLiveValues();
    for (uint32_t value = 0; value < 12; ++value)
        twice.text += " ; r100 = r" + std::to_string(32 + value * 4) + " ; store r100";
    CHandAllocation reused(twice);
    EXPECT_EQ(reused.AllocateAndCheck(FinalRequest(10)), Errors());
    EXPECT_GT(reused.statistics.reusedFills, 0u);
    EXPECT_LT(reused.statistics.reusedFills, reused.statistics.fills);

    // Within the budget nothing is spilled.
    CHandAllocation roomy(TwelveLiveValues());
    EXPECT_EQ(roomy.AllocateAndCheck(FinalRequest(16)), Errors());
    EXPECT_FALSE(roomy.outcome.doesNotFit);
    EXPECT_EQ(roomy.statistics.rounds, 1u);
}

TEST(GeneralRegisterAllocator, ReportsAsDemandTheMostMainClassValuesLiveBeforeAnInstruction)
{
    // Seven live before the first store: r1 and r32 to r37. The flag beside them is of the other class, and r38, which
    // nothing reads, is never live.
    CHandAllocation allocation(
        {"r32 = ; r33 = ; r34 = ; r35 = ; r36 = ; r37 = ; f20 = r32 ; r38 = ; store r32 r33 r34 r35 r36 r37 ; store r1 f20"});
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(16)), Errors());
    EXPECT_EQ(allocation.outcome.demand, 7u);
}

TEST(GeneralRegisterAllocator, WeighsEveryRegisterOfAValueWhenItChoosesWhatToSpill)
{
    // A value of four registers, defined and read once, costs as much as four values of one register beside it: in a
    // budget of ten the five single ones go to memory and the four registers stay.
    std::string text = "r40 = ; ";
    std::string reads = "store r1 ; store r40 ; ";
    for (uint32_t value = 32; value < 37; ++value)
    {
        text += "r" + std::to_string(value) + " = ; ";
        reads += "store r" + std::to_string(value) + " ; ";
    }
    CHandAllocation allocation({text + reads + "store r3", {{40, 4}}});
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(10)), Errors());
    std::vector<uint32_t> storedRows;
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(allocation.ir))
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            if (instruction.IsScratchWrite())
                storedRows.push_back(instruction.Source(1).RegisterCount());
        }
    }
    EXPECT_EQ(storedRows, std::vector<uint32_t>(5, 1u));
}

TEST(GeneralRegisterAllocator, RefusesToSpillPastTheSlotsThatAScratchMessageAddresses)
{
    // Scratch ahead of the spill slots leaves room for one slot, and the program needs more than one.
    CHandAllocation crowded(TwelveLiveValues());
    crowded.map->MemoryLayout().arrayArea = g_cAddressableScratchSlots - 1;
    ClearFailedCheck();
    EXPECT_EQ(crowded.Allocate(FinalRequest(10)).word, ErrorCode::Failed().word);
    if constexpr (g_cRecordsFailedChecks)
    {
        EXPECT_NE(DescribeFailedCheck(GetFirstFailedCheck()).find("more scratch slots than a scratch message can address"),
                  std::string::npos);
    }

    // With room for all of them the same program spills into the last addressable slots.
    CHandAllocation room(TwelveLiveValues());
    room.map->MemoryLayout().arrayArea = g_cAddressableScratchSlots - 64;
    EXPECT_EQ(room.AllocateAndCheck(FinalRequest(10)), Errors());
    EXPECT_GT(room.statistics.spilledRanges, 0u);
    EXPECT_LE(room.map->GetNextSpillSlot(), g_cAddressableScratchSlots);
}

TEST(GeneralRegisterAllocator, KeepsTheCallStackInItsRegistersWhileItSpillsAroundIt)
{
    // r5 is the call stack, set up at the start and read by the calls at the end. The calls and returns write it where no
    // store could follow and keep their return records in it, so the values around it go to memory and it does not.
    SHandProgram hand = TwelveLiveValues();
    hand.text = "r5 = ; " + hand.text + " ; call 3 r5 ; store r1 ; call 3 r5";
    CHandAllocation allocation(hand);
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(10)), Errors());
    EXPECT_GT(allocation.statistics.spilledRanges, 0u);
    std::vector<uint32_t> stacks;
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(allocation.ir))
        for (const CIRInstruction& instruction : block->Instructions())
            if (instruction.Opcode() == IR_OPCODE::CALL)
                stacks.push_back(instruction.Source(2).Register());
    ASSERT_EQ(stacks.size(), 2u);
    EXPECT_EQ(stacks[0], stacks[1]);
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(allocation.ir))
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            EXPECT_FALSE(instruction.IsScratchWrite() && instruction.Source(1).Register() == stacks[0])
                << "the call stack is stored";
            EXPECT_FALSE(instruction.IsScratchRead() && instruction.Destination(0).Register() == stacks[0])
                << "the call stack is filled";
        }
    }
}

TEST(GeneralRegisterAllocator, KeepsTheCallStackOutOfAnArmThatMakesNoCall)
{
    // The else arm calls through the stack in r5; the then arm, which calls nothing, runs first for the other lanes. The
    // pointer is one word for every lane, so no value of the then arm, nor any other, may take its register.
    CHandAllocation allocation({"r5 = ; r1 = ; if L1 r1 ; r32 = r1 r1 ; r33 = r32 r1 ; r34 = r33 r32 ; store r32 r33 r34 ; "
                                "else L2 ; L1: ; call 3 r5 ; L2: ; endif ; store r1"});
    allocation.ir.AddFunction("r40 = r5 r5 ; store r40 ; ret r5", 3);
    ASSERT_TRUE(allocation.ir.status.Succeeded());
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(8)), Errors());
    const CIRInstruction* stackDefinition = nullptr;
    uint32_t stack = UINT32_MAX;
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(allocation.ir))
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            if (instruction.Opcode() == IR_OPCODE::CALL)
                stack = instruction.Source(2).Register();
            if (!stackDefinition && instruction.GetDestinationCount() == 1)
                stackDefinition = &instruction;
        }
    }
    ASSERT_NE(stack, UINT32_MAX);
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(allocation.ir))
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            for (const SIROperand& destination : instruction.DestinationSlots())
            {
                EXPECT_FALSE(&instruction != stackDefinition && destination.IsPresent() && destination.Register() == stack)
                    << "a value takes the call stack's register r" << stack;
            }
        }
    }
}

TEST(GeneralRegisterAllocator, KeepsASourceAppendedAfterTheOthersInItsRegisters)
{
    // r5 lives through the twelve values as the source that the last add appends after its own two; the values around it go
    // to memory and it does not, as a value that nothing appends does.
    for (const bool appends : {false, true})
    {
        SHandProgram hand = TwelveLiveValues();
        hand.text = "r5 = ; " + hand.text + " ; r6 = r1 r2 ; store r6 r5";
        CHandAllocation allocation(hand);
        uint32_t held = 0;
        for (CBasicBlock* block : CRandomAllocationProgram::Blocks(allocation.ir))
        {
            for (CIRInstruction& instruction : block->Instructions())
            {
                if (instruction.GetSourceCount() != 2 || instruction.GetDestinationCount() != 1 ||
                    instruction.Destination(0).Register() != 6 || !appends)
                    continue;
                ASSERT_TRUE(instruction.AppendImplicitSource(SIROperand::MakeSource(5)).Succeeded());
                ASSERT_TRUE(allocation.ir.chains->AddUse(5, instruction).Succeeded());
                ++held;
            }
        }
        ASSERT_EQ(held, appends ? 1u : 0u);
        EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(10)), Errors());
        EXPECT_GT(allocation.statistics.spilledRanges, 0u);
        // r5 is defined first, so the register of the first instruction is where it starts.
        const std::vector<CBasicBlock*> blocks = CRandomAllocationProgram::Blocks(allocation.ir);
        ASSERT_FALSE(blocks.empty() || blocks.front()->Instructions().IsEmpty());
        const uint32_t home = blocks.front()->GetFirstInstruction()->Destination(0).Register();
        bool isStored = false;
        for (CBasicBlock* block : blocks)
        {
            for (const CIRInstruction& instruction : block->Instructions())
                isStored = isStored || (instruction.IsScratchWrite() && instruction.Source(1).Register() == home);
        }
        EXPECT_EQ(isStored, !appends) << (appends ? "the appended source is stored" : "nothing else keeps r5 from memory");
    }
}

TEST(GeneralRegisterAllocator, SpillsPackedWordsInTheirOwnLayoutTwoSlotsToARegister)
{
    // Sixteen lanes of packed words: each register spreads over two slots of dwords, and the checker still follows every
    // value through its slots.
    CHandAllocation words(TwelveLiveValues());
    const SOperandView packedWords{OPERAND_SELECTOR::BITS16, true};
    for (CIRInstruction& instruction : CRandomAllocationProgram::Blocks(words.ir)[0]->Instructions())
    {
        instruction.SetWidth(16);
        for (SIROperand& operand : instruction.DestinationSlots())
            operand.SetView(packedWords);
        for (SIROperand& operand : instruction.CountedSources())
            operand.SetView(packedWords);
    }
    EXPECT_EQ(words.AllocateAndCheck(FinalRequest(10)), Errors());
    ASSERT_GT(words.statistics.spilledRanges, 0u);
    EXPECT_EQ(words.map->GetSpillSlotCount(), 2 * words.statistics.spilledRanges);
    uint32_t accesses = 0;
    for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(words.ir)[0]->Instructions())
    {
        if (!instruction.IsScratchWrite() && !instruction.IsScratchRead())
            continue;
        ++accesses;
        const auto& access = static_cast<const CIRScratchInstructionLoomA&>(instruction);
        EXPECT_EQ(access.GetDataSize(), IR_TYPE_SIZE::BITS16);
        EXPECT_EQ(access.Width(), 16u);
        const uint32_t slot = access.IsScratchWrite() ? access.Source(2).Immediate() : access.Source(1).Immediate();
        EXPECT_EQ((slot - words.map->GetNextSpillSlot() + words.map->GetSpillSlotCount()) % 2, 0u) << "slot " << slot;
    }
    EXPECT_GT(accesses, 0u);
}

TEST(GeneralRegisterAllocator, SpillsSixtyFourBitValuesInHalfRegistersHalfByHalfInEveryLane)
{
    // Twelve 64-bit values of eight lanes, four half registers each, in a thread of one object. The messages of 64-bit lanes
    // gather from whole registers and spread over them, so each half goes to its slot and comes back alone, as dwords do;
    // its dwords are not its lanes, so the store writes them all.
    SHandProgram program = TwelveLiveValues();
    for (uint32_t value = 0; value < 12; ++value)
        program.rows[32 + value * 4] = 4;
    CHandAllocation allocation(program);
    CRefPtr<CVec4RegisterMapHull> halves;
    ASSERT_TRUE(CreateRegisterMap(halves, 2u, 1u, 1u, 1u, 0u, 0u, 0u, 1u).Succeeded());
    ASSERT_TRUE(halves->HasHalfRegisters());
    halves->SetBase(CRandomAllocationProgram::PAYLOAD_REGISTERS);
    halves->BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);
    allocation.map = halves;
    for (CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
    {
        if (instruction.GetDestinationCount() != 0 && instruction.Destination(0).RegisterCount() == 4)
            static_cast<CTestInstruction&>(instruction).destinationType = IR_TYPE::F64;
    }
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(24), true), Errors());
    ASSERT_GT(allocation.statistics.spilledRanges, 0u);
    uint32_t accesses = 0;
    for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
    {
        if (!instruction.IsScratchWrite() && !instruction.IsScratchRead())
            continue;
        ++accesses;
        const auto& access = static_cast<const CIRScratchInstructionLoomA&>(instruction);
        EXPECT_EQ(access.GetDataSize(), IR_TYPE_SIZE::BITS32);
        EXPECT_TRUE(access.IsNoMask());
        EXPECT_EQ((access.IsScratchWrite() ? access.Source(1) : access.Destination(0)).RegisterCount(), 4u);
    }
    EXPECT_GT(accesses, 0u);
}

TEST(GeneralRegisterAllocator, SpillsEachPartOfAWideSixtyFourBitValueInItsOwnLanes)
{
    // Twelve 64-bit values, four lanes to a register: of sixteen lanes (four registers, the later pair holding lanes 8 to 15)
    // and of 32 (eight, the later four holding lanes 16 to 31). Each is split into its halves, a predicated instruction of
    // half the lanes writes the later half alone and another reads it, and the halves are combined again. Coalescing makes
    // all of it one value, so that the write names the later half of the value that the first instruction wrote whole.
    // Spilled, every store must keep to the lanes of the registers that it stores (a message of sixteen lanes carries four
    // registers, so a value of 32 lanes goes in two), within the lanes that its definition wrote, and each fill must bring
    // back no more registers than it fills.
    constexpr uint32_t values = 12;
    for (const uint32_t width : {16u, 32u})
    {
        SCOPED_TRACE(testing::Message() << width << " lanes");
        const uint32_t rows = width / 4;
        // The value, its two halves and the value combined again.
        const auto name = [rows](uint32_t value, uint32_t part) {
            return "r" + std::to_string(32 + value * 4 * rows + part * rows);
        };
        std::map<uint32_t, uint32_t> rowsOf;
        std::string lines[5];
        for (uint32_t value = 0; value < values; ++value)
        {
            for (uint32_t part = 0; part < 4; ++part)
                rowsOf[32 + value * 4 * rows + part * rows] = part == 1 || part == 2 ? rows / 2 : rows;
            lines[0] += name(value, 0) + " = r1 ; ";
            lines[1] += "split " + name(value, 1) + " " + name(value, 2) + " = " + name(value, 0) + " ; ";
            lines[2] += name(value, 2) + " = r2 ; ";
            lines[3] += "store " + name(value, 2) + " ; ";
            lines[4] += "combine " + name(value, 3) + " = " + name(value, 1) + " " + name(value, 2) + " ; ";
        }
        std::string uses = "store r1 r2 r3";
        for (uint32_t value = 0; value < values; ++value)
            uses += " ; store " + name(value, 3);
        CHandAllocation allocation(
            {"r1 = ; r2 = ; r3 = ; " + lines[0] + lines[1] + lines[2] + lines[3] + lines[4] + uses, rowsOf});
        for (CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
        {
            const bool isLaterHalf = (instruction.Kind() == IR_KIND::ALU && instruction.GetDestinationCount() != 0 &&
                                      instruction.Destination(0).RegisterCount() == rows / 2) ||
                                     (instruction.GetSourceCount() == 1 && instruction.Source(0).RegisterCount() == rows / 2);
            instruction.SetWidth(isLaterHalf ? width / 2 : width);
            instruction.SetChannelGroup(isLaterHalf ? width / 16 : 0);
            if (instruction.Kind() != IR_KIND::ALU || instruction.GetDestinationCount() == 0 ||
                instruction.Destination(0).Register() < 32)
                continue;
            auto& written = static_cast<CTestInstruction&>(instruction);
            written.destinationType = IR_TYPE::F64;
            // Under a predicate the write keeps the rest of the half.
            written.isPredicated = isLaterHalf;
        }
        EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(2 * width - 8)), Errors());
        ASSERT_GT(allocation.statistics.spilledRanges, 0u);

        // Every spilled value is one of the twelve, so its slots start a multiple of its registers after the first.
        uint32_t firstSlot = UINT32_MAX;
        for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
        {
            if (instruction.IsScratchWrite() || instruction.IsScratchRead())
                firstSlot = std::min(firstSlot, instruction.Source(instruction.IsScratchWrite() ? 2 : 1).Immediate());
        }
        uint32_t laterHalves = 0;
        uint32_t halfFills = 0;
        const CIRInstruction* definition = nullptr;
        for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
        {
            if (!instruction.IsScratchWrite() && !instruction.IsScratchRead())
            {
                definition = &instruction;
                continue;
            }
            const auto& access = static_cast<const CIRScratchInstructionLoomA&>(instruction);
            ASSERT_EQ(access.GetDataSize(), IR_TYPE_SIZE::BITS64);
            const bool isStore = access.IsScratchWrite();
            const uint32_t registers = (isStore ? access.Source(1) : access.Destination(0)).RegisterCount();
            const uint32_t slot = access.Source(isStore ? 2 : 1).Immediate();
            // The place of the first register in the value.
            const uint32_t offset = (slot - firstSlot) % rows;
            SCOPED_TRACE(testing::Message() << (isStore ? "store" : "fill") << " of " << registers << " registers from " << offset
                                            << " of the value");
            // Four 64-bit lanes to a register: a fill of a half alone reaches no register past it.
            EXPECT_EQ(access.Width(), registers * 4);
            halfFills += !isStore && registers == rows / 2;
            if (!isStore)
                continue;
            ASSERT_TRUE(definition);
            const uint32_t firstLane = access.ChannelGroup() * 8;
            EXPECT_EQ(firstLane, offset * 4);
            EXPECT_GE(firstLane, definition->ChannelGroup() * 8);
            EXPECT_LE(firstLane + access.Width(), definition->ChannelGroup() * 8 + definition->Width());
            laterHalves += offset == rows / 2 && registers == rows / 2 && definition->Width() == width / 2;
        }
        EXPECT_GT(laterHalves, 0u);
        EXPECT_GT(halfFills, 0u);
    }
}

TEST(GeneralRegisterAllocator, SpillsEachRegisterOfAValueWrittenInPartsInTheLanesThatItHolds)
{
    // Twelve values live at once, each written whole by one instruction and in parts by predicated ones of fewer lanes,
    // before the whole (which then keeps them) or after it; each part is read alone as well. A register of 64-bit values
    // holds four lanes, one of dwords eight, one of packed words sixteen, each the lanes after those of the register before
    // it. Spilled, every value takes the slots of its whole, and every access of it goes in its layout, as wide as the
    // registers that it moves hold lanes, and a store in the lanes of the registers that it stores, within the registers
    // that its definition wrote.
    enum class LAYOUT
    {
        DWORDS,
        PACKED_WORDS,
        SIXTY_FOUR_BIT,
    };
    struct SPart
    {
        /// The lanes that it writes.
        uint32_t firstLane;
        uint32_t lanes;
        bool isBeforeWhole;
    };
    struct SCase
    {
        const char* what;
        uint32_t width;
        LAYOUT layout;
        std::vector<SPart> parts;
    };
    using enum LAYOUT;
    const SCase cases[] = {
        {"64-bit, the first pair before the whole", 16, SIXTY_FOUR_BIT, {{0, 8, true}}},
        {"64-bit, the first pair before the whole", 32, SIXTY_FOUR_BIT, {{0, 8, true}}},
        {"64-bit, the first half before the whole", 32, SIXTY_FOUR_BIT, {{0, 16, true}}},
        {"64-bit, the first pair before the whole and the last after it", 16, SIXTY_FOUR_BIT, {{0, 8, true}, {8, 8, false}}},
        {"64-bit, the last pair before the whole", 16, SIXTY_FOUR_BIT, {{8, 8, true}}},
        {"64-bit, the last half before the whole", 32, SIXTY_FOUR_BIT, {{16, 16, true}}},
        {"64-bit, the last pair after the whole", 16, SIXTY_FOUR_BIT, {{8, 8, false}}},
        {"dwords, the first register before the whole", 16, DWORDS, {{0, 8, true}}},
        {"dwords, the second register after the whole", 16, DWORDS, {{8, 8, false}}},
        {"dwords, the first register before the whole and the second after it", 16, DWORDS, {{0, 8, true}, {8, 8, false}}},
        {"packed words, the first half before the whole", 16, PACKED_WORDS, {{0, 8, true}}},
        {"packed words, the second half before the whole", 16, PACKED_WORDS, {{8, 8, true}}},
        {"packed words, the first half after the whole", 16, PACKED_WORDS, {{0, 8, false}}},
        {"packed words, both halves before the whole", 16, PACKED_WORDS, {{0, 8, true}, {8, 8, true}}},
    };
    const SOperandView packedWords{OPERAND_SELECTOR::BITS16, true};
    constexpr uint32_t values = 12;
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.what << ", " << test.width << " lanes");
        const uint32_t rowLanes = test.layout == SIXTY_FOUR_BIT ? 4 : test.layout == PACKED_WORDS ? 16 : 8;
        const uint32_t rows = test.width / rowLanes;
        // The first register of a value that holds the lane, and the registers from it that hold the part.
        const auto rowOf = [rowLanes](const SPart& part) { return part.firstLane / rowLanes; };
        const auto rowsOf = [rowLanes](const SPart& part) { return std::max(part.lanes / rowLanes, 1u); };
        // The whole is written from r1, part k from r(2 + k); a read of part k alone names that register besides.
        std::map<uint32_t, uint32_t> rowsOfValue;
        std::string before = "", after = "";
        std::string uses = "store r1 r2 r3";
        bool isKept = false;
        for (uint32_t value = 0; value < values; ++value)
        {
            const uint32_t first = 32 + value * 2 * rows;
            rowsOfValue[first] = rows;
            before += "undef r" + std::to_string(first) + " ; ";
            uses += " ; store r" + std::to_string(first);
        }
        for (uint32_t index = 0; index < test.parts.size(); ++index)
        {
            const SPart& part = test.parts[index];
            std::string writes, reads;
            for (uint32_t value = 0; value < values; ++value)
            {
                const std::string name = "r" + std::to_string(32 + value * 2 * rows + rowOf(part));
                const std::string marker = " r" + std::to_string(2 + index);
                writes += name + " =" + marker + " ; ";
                reads += "store " + name + marker + " ; ";
            }
            (part.isBeforeWhole ? before : after) += writes + reads;
            isKept |= part.isBeforeWhole;
        }
        std::string wholes;
        for (uint32_t value = 0; value < values; ++value)
            wholes += "r" + std::to_string(32 + value * 2 * rows) + " = r1 ; ";
        CHandAllocation allocation({before + wholes + after + uses, rowsOfValue});
        for (CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
        {
            const bool writes = instruction.GetDestinationCount() != 0 && instruction.Destination(0).IsPresent() &&
                                instruction.Destination(0).Register() >= 32;
            const uint32_t marker = writes && instruction.GetSourceCount() == 1    ? instruction.Source(0).Register()
                                    : !writes && instruction.GetSourceCount() == 2 ? instruction.Source(1).Register()
                                                                                   : 1;
            const SPart* part = marker >= 2 && marker - 2 < test.parts.size() ? &test.parts[marker - 2] : nullptr;
            instruction.SetWidth(part ? part->lanes : test.width);
            instruction.SetChannelGroup(part ? part->firstLane / 8 : 0);
            if (part)
                (writes ? instruction.Destination(0) : instruction.Source(0)).SetRegisterCount(rowsOf(*part));
            if (test.layout == PACKED_WORDS)
            {
                for (SIROperand& operand : instruction.DestinationSlots())
                    operand.SetView(packedWords);
                for (SIROperand& operand : instruction.CountedSources())
                    operand.SetView(packedWords);
            }
            if (instruction.Kind() != IR_KIND::ALU || !writes)
                continue;
            auto& written = static_cast<CTestInstruction&>(instruction);
            written.destinationType = test.layout == SIXTY_FOUR_BIT ? IR_TYPE::F64 : IR_TYPE::UNTYPED;
            // Under a predicate the write keeps what it does not write: the rest of the value, or the parts before it.
            written.isPredicated = part || isKept;
        }
        EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(6 * rows + 8)), Errors());
        ASSERT_GT(allocation.statistics.spilledRanges, 0u);
        const uint32_t firstSlot = allocation.map->GetNextSpillSlot() - allocation.map->GetSpillSlotCount();

        uint32_t partStores = 0;
        uint32_t wholeStores = 0;
        // The last instruction that wrote each register, with the registers of that write.
        struct SWrite
        {
            const CIRInstruction* definition;
            uint32_t first;
            uint32_t count;
        };
        std::map<uint32_t, SWrite> writerOf;
        for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
        {
            if (!instruction.IsScratchWrite() && !instruction.IsScratchRead())
            {
                for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
                {
                    const SIROperand& destination = instruction.Destination(index);
                    for (uint32_t row = 0; destination.IsPresent() && row < destination.RegisterCount(); ++row)
                        writerOf[destination.Register() + row] = {&instruction, destination.Register(),
                                                                  destination.RegisterCount()};
                }
                continue;
            }
            const auto& access = static_cast<const CIRScratchInstructionLoomA&>(instruction);
            const bool isStore = access.IsScratchWrite();
            const uint32_t registers = (isStore ? access.Source(1) : access.Destination(0)).RegisterCount();
            SCOPED_TRACE(testing::Message() << (isStore ? "store" : "fill") << " of " << registers << " registers");
            EXPECT_EQ(access.GetDataSize(), test.layout == SIXTY_FOUR_BIT ? IR_TYPE_SIZE::BITS64
                                            : test.layout == PACKED_WORDS ? IR_TYPE_SIZE::BITS16
                                                                          : IR_TYPE_SIZE::BITS32);
            EXPECT_EQ(access.Width(), std::min(registers * rowLanes, 16u));
            // Sixteen packed words spread over two slots of dwords.
            if (test.layout == PACKED_WORDS)
            {
                EXPECT_EQ((access.Source(isStore ? 2 : 1).Immediate() - firstSlot) % 2, 0u);
            }
            if (!isStore)
                continue;
            // The store follows the definition of what it stores, in the registers that the definition wrote; a value
            // that nothing here writes came in whole.
            if (!writerOf.contains(access.Source(1).Register()))
                continue;
            const auto [definition, written, writtenCount] = writerOf[access.Source(1).Register()];
            const uint32_t firstWrittenLane = definition->ChannelGroup() * 8 / rowLanes * rowLanes;
            const uint32_t firstLane = access.ChannelGroup() * 8;
            EXPECT_EQ(firstLane, firstWrittenLane + (access.Source(1).Register() - written) * rowLanes);
            EXPECT_LE(firstLane + access.Width(), firstWrittenLane + writtenCount * rowLanes);
            (definition->Width() == test.width ? wholeStores : partStores)++;
        }
        EXPECT_GT(partStores, 0u);
        EXPECT_GT(wholeStores, 0u);
    }
}

TEST(GeneralRegisterAllocator, SpillsALaterPairOfASixtyFourBitValueInItsLanesWhenTheFirstPairWasWrittenAloneFirst)
{
    // Twelve 64-bit values of sixteen lanes, four registers each. Each is written first in its first pair alone, by eight
    // lanes, and then whole under a predicate, which keeps what it does not write. The later pair's first definition is the
    // whole one, which starts at the value's first register: its spill code too must move 64-bit lanes, the upper eight.
    constexpr uint32_t values = 12;
    std::map<uint32_t, uint32_t> rowsOf;
    std::string firsts;
    std::string wholes;
    std::string uses = "store r1 r2 r3";
    for (uint32_t value = 0; value < values; ++value)
    {
        const std::string name = "r" + std::to_string(32 + value * 4);
        rowsOf[32 + value * 4] = 4;
        firsts += name + " = r1 ; ";
        wholes += name + " = r2 ; ";
        uses += " ; store " + name;
    }
    CHandAllocation allocation({"r1 = ; r2 = ; r3 = ; " + firsts + wholes + uses, rowsOf});
    std::set<uint32_t> written;
    for (CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
    {
        instruction.SetWidth(16);
        if (instruction.Kind() != IR_KIND::ALU || instruction.GetDestinationCount() == 0 ||
            instruction.Destination(0).Register() < 32)
            continue;
        auto& write = static_cast<CTestInstruction&>(instruction);
        write.destinationType = IR_TYPE::F64;
        if (written.insert(instruction.Destination(0).Register()).second)
        {
            instruction.Destination(0).SetRegisterCount(2);
            instruction.SetWidth(8);
        }
        else
        {
            write.isPredicated = true;
        }
    }
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(24)), Errors());
    ASSERT_GT(allocation.statistics.spilledRanges, 0u);
    uint32_t laterPairs = 0;
    for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
    {
        if (!instruction.IsScratchWrite() && !instruction.IsScratchRead())
            continue;
        const auto& access = static_cast<const CIRScratchInstructionLoomA&>(instruction);
        const bool isStore = access.IsScratchWrite();
        const uint32_t slot = access.Source(isStore ? 2 : 1).Immediate();
        SCOPED_TRACE(testing::Message() << (isStore ? "store" : "fill") << " of slot " << slot);
        EXPECT_EQ(access.GetDataSize(), IR_TYPE_SIZE::BITS64);
        EXPECT_EQ(access.Width(), (isStore ? access.Source(1) : access.Destination(0)).RegisterCount() * 4);
        // A message moves four 64-bit lanes to a register; the later pair's lanes are the upper eight, which the stores
        // after the whole definition reach.
        const uint32_t firstLane = access.ChannelGroup() * 8;
        if (isStore && firstLane <= 8 && firstLane + access.Width() >= 16)
            ++laterPairs;
    }
    EXPECT_GT(laterPairs, 0u);
}

TEST(GeneralRegisterAllocator, StoresWhatADefinitionWroteRegardlessOfTheMaskInEveryLane)
{
    // Every other value is written regardless of the lane mask, so it holds data in lanes that its block may not run (as
    // the elements of a uniform load do, which every lane reads): a spill store of it has to keep them all. The stores of
    // the others keep to the lanes that run.
    // Twelve values live at once, each made from two others, so that no copy joins them.
    std::string text = "r1 = ; r2 = ; r3 = ; ";
    std::string uses = "store r1 r2 r3";
    for (uint32_t value = 0; value < 12; ++value)
    {
        text += "r" + std::to_string(32 + value * 4) + " = r1 r2 ; ";
        uses += " ; store r" + std::to_string(32 + value * 4);
    }
    CHandAllocation allocation(SHandProgram{text + uses});
    uint32_t definitions = 0;
    for (CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
    {
        if (instruction.GetDestinationCount() != 0 && instruction.Destination(0).IsPresent() && definitions++ % 2 == 0)
            instruction.SetNoMask();
    }
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(10)), Errors());
    ASSERT_GT(allocation.statistics.spilledRanges, 0u);
    uint32_t everyLane = 0;
    uint32_t masked = 0;
    const CIRInstruction* definition = nullptr;
    for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
    {
        if (!instruction.IsScratchWrite())
        {
            definition = instruction.IsScratchRead() ? definition : &instruction;
            continue;
        }
        // A store follows the definition of what it stores.
        ASSERT_TRUE(definition);
        EXPECT_EQ(instruction.IsNoMask(), definition->IsNoMask()) << "store of r" << instruction.Source(1).Register();
        (instruction.IsNoMask() ? everyLane : masked)++;
    }
    EXPECT_GT(everyLane, 0u);
    EXPECT_GT(masked, 0u);
}

/// Appends to the program's only block: flags 10 and 11 set from r32, then one instruction that reads both, and a third
/// flag that lives on its own.
void AppendFlagUses(CHandAllocation& allocation)
{
    CBasicBlock& block = *CRandomAllocationProgram::Blocks(allocation.ir)[0];
    const CIRPosition last = CIRPosition(block.Instructions().end()).Previous();
    for (const uint32_t flag : {10u, 11u})
    {
        auto compare = MakeTestInstruction(allocation.ir.pool, IR_OPCODE::ADD_I32, {.sources = 1, .flagDestinations = 1});
        ASSERT_TRUE(compare);
        compare->Source(0) = SIROperand::MakeSource(32);
        compare->FlagDestination() = SIROperand::MakeDestination(flag);
        ASSERT_TRUE(block.InsertInstructionBefore(last, compare).Succeeded());
    }
    auto both = MakeTestInstruction(allocation.ir.pool, IR_OPCODE::ADD_I32, {.flagSources = 2, .destinations = 1});
    ASSERT_TRUE(both);
    both->Destination(0) = SIROperand::MakeDestination(64);
    both->FlagSource(0) = SIROperand::MakeSource(10);
    both->FlagSource(1) = SIROperand::MakeSource(11);
    ASSERT_TRUE(block.InsertInstructionBefore(last, both).Succeeded());
    auto alone = MakeTestInstruction(allocation.ir.pool, IR_OPCODE::ADD_I32, {.sources = 1, .flagDestinations = 1});
    ASSERT_TRUE(alone);
    alone->Source(0) = SIROperand::MakeSource(64);
    alone->FlagDestination() = SIROperand::MakeDestination(12);
    ASSERT_TRUE(block.InsertInstructionBefore(last, alone).Succeeded());
}

TEST(GeneralRegisterAllocator, PlacesFlagsWithinTheSecondLimit)
{
    // Two flags live at once fit a limit of two; the third lives after them.
    CHandAllocation fits({"r32 = ; r64 = ; store r32 r64"});
    AppendFlagUses(fits);
    EXPECT_EQ(fits.AllocateAndCheck(FinalRequest(8, 2)), Errors());

    // One instruction reads two flags: with room for one, no copying helps and the allocation fails.
    CHandAllocation tight({"r32 = ; r64 = ; store r32 r64"});
    AppendFlagUses(tight);
    EXPECT_EQ(tight.Allocate(FinalRequest(8, 1)).word, ErrorCode::Failed().word);
}

TEST(GeneralRegisterAllocator, CountsTheSecondClassInTheRegistersUsed)
{
    // Twelve flags live at once take twelve second-class registers of sixteen, beyond a main budget of eight that the
    // program's other values fit.
    CHandAllocation allocation({"r32 = ; r64 = ; store r32 r64"});
    AppendLiveFlags(allocation.ir, 12, false);
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(8, 16)), Errors());
    EXPECT_FALSE(allocation.outcome.doesNotFit);
    EXPECT_EQ(allocation.statistics.flagCopies, 0u);
    EXPECT_EQ(allocation.outcome.registersUsed, 12u);
}

/// The flags of a 32-lane program: each instruction runs sixteen lanes, in the lower instance (channel group 0) or the upper
/// (2). `f22 = r32 f20 f21` becomes the join of two flags of sixteen lanes into one of 32, which reads its second source in
/// the upper lanes.
struct SWideFlagCase
{
    const char* what;
    const char* text;
    std::map<uint32_t, uint32_t> groups; ///< the channel group of the instruction that writes each flag
};

/// Makes the hand program a 32-lane one: every instruction sixteen lanes wide, the writers of the flags in `groups` in their
/// channel groups, and the writer of f22 the join of its two flag sources.
void MakeWideFlagProgram(CIRProgram& ir, const std::map<uint32_t, uint32_t>& groups)
{
    constexpr uint32_t g_cInstanceLanes = 16;
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
    {
        for (CIRPosition position = block->Instructions().begin(); position != block->Instructions().end(); ++position)
        {
            CIRInstruction& instruction = *position;
            instruction.SetWidth(g_cInstanceLanes);
            if (instruction.GetFlagDestinationCount() != 1)
                continue;
            const uint32_t flag = instruction.FlagDestination().Register();
            if (const auto found = groups.find(flag); found != groups.end())
                instruction.SetChannelGroup(found->second);
            if (flag != 22)
                continue;
            CRefPtr<CIRCombineInstruction> join;
            ASSERT_TRUE(
                CreateCombineInstruction(join, ir.pool, IR_OPCODE::COMBINE_FLAGS, ir.target.GetPlatform(), g_cInstanceLanes, 1, 2)
                    .Succeeded());
            for (uint32_t index = 0; index < 2; ++index)
                join->FlagSource(index).SetRegister(instruction.FlagSource(index).Register());
            join->FlagDestination().SetRegister(flag);
            join->Destination(0).SetRegister(44);
            ASSERT_TRUE(instruction.RemoveFromDefUse(*ir.chains).Succeeded());
            ASSERT_TRUE(block->InsertInstructionBefore(position, join).Succeeded());
            ASSERT_TRUE(join->RecordDefsAndUses(*ir.chains).Succeeded());
            // The join takes the place of the instruction; the walk goes on from the join.
            position = block->RemoveInstruction(position).Previous();
        }
    }
}

TEST(GeneralRegisterAllocator, AThirtyTwoLaneFlagOfOneRegisterThatTheUpperLanesReachIsOdd)
{
    // The upper sixteen lanes reach a flag register through the lower one's name, by their position: a flag of one register
    // that they read or write has to be the odd one of its pair, or they reach its even neighbour. The join below reads f21
    // in the upper lanes; a flag that the upper instance shares with the lower is written by a compare of the lower.
    const SWideFlagCase cases[] = {
        {"the upper instance's flag written by the upper instance",
         "r32 = ; f20 = r32 ; f21 = r32 ; f22 = r32 f20 f21 ; r40 = r32 f22 ; store r40",
         {{20, 0}, {21, 2}}},
        {"the upper instance's flag written by a compare of the lower",
         "r32 = ; f20 = r32 ; f21 = r32 ; f22 = r32 f20 f21 ; r40 = r32 f22 ; store r40",
         {{20, 0}, {21, 0}}},
        {"one flag for both instances", "r32 = ; f21 = r32 ; f22 = r32 f21 f21 ; r40 = r32 f22 ; store r40", {{21, 0}}},
        {"a merge of a flag that the upper lanes write and one that a compare of the lower writes",
         "r32 = ; r1 = ; f20 = r32 ; if L1 r1 ; f21 = r32 ; else L2 ; L1: ; f23 = r32 ; L2: ; endif ; phi f24 = f21 f23 ; "
         "f22 = r32 f20 f24 ; r40 = r32 f22 ; store r40",
         {{20, 0}, {21, 2}, {23, 0}}},
    };
    for (const SWideFlagCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        CHandAllocation allocation({test.text, {{22, 2}, {44, 2}}});
        ASSERT_NO_FATAL_FAILURE(MakeWideFlagProgram(allocation.ir, test.groups));
        SAllocationRequest request = FinalRequest(16, 4);
        request.isWide = true;
        ASSERT_EQ(allocation.AllocateAndCheck(request), Errors());
        const CIRInstruction* join = nullptr;
        for (CBasicBlock* block : CRandomAllocationProgram::Blocks(allocation.ir))
        {
            for (const CIRInstruction& instruction : block->Instructions())
            {
                if (instruction.Opcode() == IR_OPCODE::COMBINE_FLAGS)
                    join = &instruction;
            }
        }
        ASSERT_TRUE(join);
        EXPECT_EQ(join->FlagSource(1).Register() % 2, 1u) << "f" << join->FlagSource(1).Register();
        EXPECT_EQ(join->FlagDestination().Register() % 2, 0u) << "f" << join->FlagDestination().Register();
    }
}

TEST(GeneralRegisterAllocator, KeepsTheScalarSourcesOfAThreeSourceOperationInHalvesOffItsResult)
{
    // On LoomA a 16-lane multiply-add runs as two 8-lane halves, one after the other, and both read each scalar source. A
    // result in the registers of the two scalars, which die there, would have each half overwrite a scalar that the other
    // still reads. The budget leaves it no other registers unless something is spilled: the multiplicand lives on.
    CHandAllocation allocation({"r32 = ; r34 = ; r35 = ; r36 = r32 r34 r35 ; store r36 r32", {{32, 2}, {36, 2}}},
                               RENDER_CORE_FAMILY::LOOM_A);
    CBasicBlock* block = CRandomAllocationProgram::Blocks(allocation.ir).front();
    CIRPosition position = block->Instructions().begin();
    while (position != block->Instructions().end() && position->GetSourceCount() != 3)
        ++position;
    ASSERT_NE(position, block->Instructions().end());
    CRefPtr<CIRAluInstruction> multiplyAdd;
    ASSERT_TRUE(
        CreateAluInstruction(multiplyAdd, allocation.ir.pool, IR_OPCODE::MAD_F32, allocation.ir.target.GetPlatform(), 16, 2)
            .Succeeded());
    SetOperands(*multiplyAdd, "r36 = r32 r34.0 r35.0");
    multiplyAdd->Source(1).SetRegisterCount(1);
    multiplyAdd->Source(2).SetRegisterCount(1);
    ASSERT_TRUE(position->RemoveFromDefUse(*allocation.ir.chains).Succeeded());
    ASSERT_TRUE(block->InsertInstructionBefore(position, multiplyAdd).Succeeded());
    ASSERT_TRUE(multiplyAdd->RecordDefsAndUses(*allocation.ir.chains).Succeeded());
    block->RemoveInstruction(position);

    ASSERT_EQ(allocation.AllocateAndCheck(FinalRequest(CRandomAllocationProgram::PAYLOAD_REGISTERS + 4)), Errors());
    const uint32_t result = multiplyAdd->Destination(0).Register();
    for (uint32_t source = 1; source <= 2; ++source)
    {
        const uint32_t scalar = multiplyAdd->Source(source).Register();
        EXPECT_TRUE(scalar < result || scalar > result + 1) << "r" << result << " over r" << scalar;
    }
}

TEST(GeneralRegisterAllocator, CopiesFlagsThatOutnumberTheSecondLimitThroughGeneralRegisters)
{
    struct SCase
    {
        uint32_t flags;
        uint32_t secondLimit;
        bool isFinalAttempt;
        bool rewrites = false;
        uint32_t flagRows = 1;
    };
    for (const SCase& test :
         {SCase{5, 2, true}, SCase{5, 1, true}, SCase{6, 4, false}, SCase{3, 1, false}, SCase{4, 2, true, true},
          SCase{3, 1, false, true}, SCase{3, 2, true, false, 2}, SCase{3, 2, false, true, 2}})
    {
        SCOPED_TRACE(std::to_string(test.flags) + " flags of " + std::to_string(test.flagRows) + " in " +
                     std::to_string(test.secondLimit) + (test.rewrites ? ", rewritten" : ""));
        CHandAllocation allocation({"r32 = ; r64 = ; store r32 r64"});
        AppendLiveFlags(allocation.ir, test.flags, test.rewrites, test.flagRows);
        SAllocationRequest request = FinalRequest(16, test.secondLimit);
        request.isFinalAttempt = test.isFinalAttempt;
        // Flags that do not fit are copied out whether or not another compile may follow: it would have no more flags.
        EXPECT_EQ(allocation.AllocateAndCheck(request), Errors());
        EXPECT_FALSE(allocation.outcome.doesNotFit);
        EXPECT_GT(allocation.statistics.spilledRanges, 0u);
        EXPECT_GT(allocation.statistics.flagCopies, 0u);
        // A flag never goes to memory.
        EXPECT_EQ(allocation.statistics.stores, 0u);
        EXPECT_EQ(allocation.statistics.fills, 0u);
        // A spread keeps the lanes that its definition did not write, since a definition on another way may have written
        // them; setting the flag back keeps the bits of the lanes that wait elsewhere, whose value the flag register may
        // hold meanwhile.
        for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
        {
            if (IsAnyOf(instruction.Opcode(), IR_OPCODE::FLAG_TO_LANES, IR_OPCODE::LANES_TO_FLAG))
            {
                EXPECT_FALSE(instruction.IsNoMask());
            }
        }
    }
}

/// Appends to the program's only block flag 9, set from r32, and flags 10 on, `count` of them, each written by an
/// instruction under a predicate that keeps in the lanes it leaves out the value of flag 9, tied to it as a source. Each is
/// read by an instruction of its own: with `readsAfterAll` after the last write, otherwise right after its write.
void AppendFlagsKeepingAnother(CHandAllocation& allocation, uint32_t count, bool readsAfterAll)
{
    CBasicBlock& block = *CRandomAllocationProgram::Blocks(allocation.ir)[0];
    const CIRPosition last = CIRPosition(block.Instructions().end()).Previous();
    auto first = MakeTestInstruction(allocation.ir.pool, IR_OPCODE::ADD_I32, {.sources = 1, .flagDestinations = 1});
    ASSERT_TRUE(first);
    first->Source(0) = SIROperand::MakeSource(32);
    first->FlagDestination() = SIROperand::MakeDestination(9);
    ASSERT_TRUE(block.InsertInstructionBefore(last, first).Succeeded());
    const auto read = [&](uint32_t flag) {
        auto reader =
            MakeTestInstruction(allocation.ir.pool, IR_OPCODE::ADD_I32, {.sources = 1, .flagSources = 1, .destinations = 1});
        ASSERT_TRUE(reader);
        reader->Source(0) = SIROperand::MakeSource(64);
        reader->FlagSource() = SIROperand::MakeSource(flag);
        reader->Destination(0) = SIROperand::MakeDestination(64);
        ASSERT_TRUE(block.InsertInstructionBefore(last, reader).Succeeded());
    };
    for (uint32_t flag = 10; flag < 10 + count; ++flag)
    {
        auto keeping = MakeTestInstruction(allocation.ir.pool, IR_OPCODE::ADD_I32, {.sources = 1, .flagDestinations = 1});
        ASSERT_TRUE(keeping);
        keeping->isPredicated = true;
        keeping->Source(0) = SIROperand::MakeSource(64);
        keeping->FlagDestination() = SIROperand::MakeDestination(flag);
        keeping->AppendImplicitDestinationReads();
        ASSERT_EQ(keeping->GetTiedFlagSourceCount(), 1u);
        keeping->FlagSources().back().SetRegister(9);
        ASSERT_TRUE(block.InsertInstructionBefore(last, keeping).Succeeded());
        if (!readsAfterAll)
            read(flag);
    }
    for (uint32_t flag = 10; readsAfterAll && flag < 10 + count; ++flag)
        read(flag);
    read(9);
}

TEST(GeneralRegisterAllocator, AFlagWriteThatKeepsAnotherFlagsValueDoesNotReadItsOwnOldValue)
{
    // Flag 9 and one of the others live at a time: two flags. Were each write to read what its destination held before, all
    // five would live from the entry on, where nothing has written them, and would be copied through general registers.
    CHandAllocation allocation({"r32 = ; r64 = ; store r32 r64"});
    AppendFlagsKeepingAnother(allocation, 5, false);
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(16, 2)), Errors());
    EXPECT_EQ(allocation.statistics.spilledRanges, 0u);
    EXPECT_EQ(allocation.statistics.flagCopies, 0u);
}

TEST(SpillCode, ASpilledFlagWhoseWriteKeepsAnotherFlagsValueIsNotSetFromItsGeneralRegistersFirst)
{
    // Six flags live at once in room for two: some of flags 10 on are spread into general registers after their writes.
    // Those registers hold nothing before the write, which takes what it keeps from flag 9, so nothing sets the written
    // flag from them in front of it.
    CHandAllocation allocation({"r32 = ; r64 = ; store r32 r64"});
    AppendFlagsKeepingAnother(allocation, 5, true);
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(16, 2)), Errors());
    EXPECT_GT(allocation.statistics.flagCopies, 0u);
    const CIRInstruction* previous = nullptr;
    uint32_t keepingWrites = 0;
    for (const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
    {
        if (instruction.IsPredicated() && instruction.GetFlagDestinationCount() == 1)
        {
            ++keepingWrites;
            const bool isSetFirst = previous && previous->Opcode() == IR_OPCODE::LANES_TO_FLAG &&
                                    previous->FlagDestination().Register() == instruction.FlagDestination().Register();
            EXPECT_FALSE(isSetFirst) << "the write of flag register " << instruction.FlagDestination().Register();
        }
        previous = &instruction;
    }
    EXPECT_EQ(keepingWrites, 5u);
}

TEST(GeneralRegisterAllocator, AWriteReadsItsOwnOldValueUnlessWhatItKeepsComesFromOtherRegisters)
{
    // Destination r40 (two registers where `rows` is 2) or flag 9, written under a predicate or to some channels only. What
    // it keeps comes from its tied source where it has one; a tied source that names the destination's own registers, or
    // none at all, leaves the kept part in those registers, which the write then reads.
    struct SCase
    {
        const char* name;
        bool isPredicated;
        uint32_t writeMask;
        bool isFlag;
        uint32_t rows;
        std::optional<uint32_t> tied;
        bool readsOwn;
    };
    const SCase cases[] = {
        {"a predicated write without a tied source", true, g_cAllChannels, false, 1, std::nullopt, true},
        {"a predicated write tied to its own registers", true, g_cAllChannels, false, 1, 40, true},
        {"a predicated write tied to another value", true, g_cAllChannels, false, 1, 48, false},
        {"a write of channel x tied to its own registers", false, 0x1, false, 1, 40, true},
        {"a write of channel x tied to another value", false, 0x1, false, 1, 48, false},
        {"a predicated write of two registers tied to its own", true, g_cAllChannels, false, 2, 40, true},
        {"a predicated write of two registers tied to another value", true, g_cAllChannels, false, 2, 48, false},
        {"a predicated flag write without a tied flag", true, g_cAllChannels, true, 1, std::nullopt, true},
        {"a predicated flag write tied to its own flag", true, g_cAllChannels, true, 1, 9, true},
        {"a predicated flag write tied to another flag", true, g_cAllChannels, true, 1, 10, false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        CIRProgram ir;
        auto write =
            MakeTestInstruction(ir.pool, IR_OPCODE::ADD_I32,
                                {.sources = 1, .destinations = !test.isFlag, .flagDestinations = test.isFlag}, 8 * test.rows);
        ASSERT_TRUE(write);
        write->isPredicated = test.isPredicated;
        write->Source(0) = SIROperand::MakeSource(64, test.rows);
        SIROperand& destination = test.isFlag ? write->FlagDestination() : write->Destination(0);
        destination = SIROperand::MakeDestination(test.isFlag ? 9 : 40, test.rows);
        destination.SetWriteMask(test.writeMask);
        if (test.tied)
        {
            write->AppendImplicitDestinationReads();
            SIROperand& tied = test.isFlag ? write->FlagSources().back() : write->TiedSource(0);
            ASSERT_TRUE(tied.IsPresent());
            tied.SetRegister(*test.tied);
        }
        const uint32_t slot = test.isFlag ? write->GetDestinationCount() : 0;
        EXPECT_EQ(CAllocationProgram::ReadsOwnOldValue(*write, slot), test.readsOwn);
    }
}

TEST(GeneralRegisterAllocator, FailsWhenThePayloadAloneExceedsTheBudget)
{
    // Payload registers cannot go to memory.
    CHandAllocation allocation({"r0 = ; r1 = ; r2 = ; r3 = ; r32 = r1 r2 ; store r0 r1 r2 r3 r32"});
    EXPECT_EQ(allocation.Allocate(FinalRequest(4)).word, ErrorCode::Failed().word);
}

TEST(GeneralRegisterAllocator, ReportsEachRefusedAllocationAndLeaksNothing)
{
    const CRandomAllocationProgram random(
        {.seed = 2, .width = 16, .statements = 30, .liveValues = 16, .hasCalls = true, .hasConstants = true});
    for (uint64_t permitted = 0;; permitted += 7)
    {
        SCOPED_TRACE(testing::Message() << "refusing allocation " << permitted);
        CAllocationWatch watch;
        ErrorCode status = ErrorCode::Ok();
        bool hasFailed = false;
        {
            auto run = std::make_unique<SAllocationRun>(random);
            watch.FailAfter(permitted);
            ClearFailedCheck();
            status = run->Allocate(FinalRequest(28));
            hasFailed = watch.HasFailed();
            watch.StopFailing();
            if (status.Succeeded())
            {
                EXPECT_GT(run->statistics.spilledRanges, 0u);
                EXPECT_GT(run->statistics.recomputations, 0u);
            }
        }
        ASSERT_EQ(watch.LiveBlocks(), 0) << "memory was leaked";
        if (!hasFailed)
        {
            ASSERT_TRUE(status.Succeeded());
            return;
        }
        ASSERT_TRUE(status.IsOutOfMemory()) << "status " << status.word << " from " << DescribeFailedCheck(GetFirstFailedCheck());
    }
}

/// Eighty values live at once, so that their interference rows grow past a list, and a few short-lived ones whose rows stay
/// lists; twenty of the eighty end in copies that coalescing joins in one run of merges, and two of the short ones as well.
SHandProgram CopiesOfCrowdedValues()
{
    std::string text = "r300 = ; r301 = r300 ; store r301 ; r302 = ; r303 = r302 ; store r303";
    std::string uses = " ; store";
    for (uint32_t value = 32; value < 112; ++value)
    {
        text += " ; r" + std::to_string(value) + " =";
        uses += " r" + std::to_string(value < 52 ? value + 168 : value);
    }
    for (uint32_t value = 32; value < 52; ++value)
        text += " ; r" + std::to_string(value + 168) + " = r" + std::to_string(value);
    return {text + uses};
}

TEST(GeneralRegisterAllocator, EndsTheRoundWithOutOfMemoryWhenAnyCoalescingAllocationIsRefused)
{
    // The refusal that stops the coalescer can come while its run of merges is open, with rows that still hold old names:
    // the round then ends there, releasing the table unread, and the program keeps its value numbers.
    const SHandProgram program = CopiesOfCrowdedValues();
    {
        CHandAllocation allocation(program);
        ASSERT_EQ(allocation.AllocateAndCheck(FinalRequest(128)), Errors());
        ASSERT_EQ(allocation.statistics.coalescedCopies, 22u);
        ASSERT_EQ(allocation.statistics.rounds, 1u);
    }
    for (uint64_t permitted = 0;; ++permitted)
    {
        SCOPED_TRACE(testing::Message() << "refusing allocation " << permitted);
        CAllocationWatch watch;
        ErrorCode status = ErrorCode::Ok();
        bool hasFailed = false;
        {
            auto allocation = std::make_unique<CHandAllocation>(program);
            watch.FailAfter(permitted);
            ClearFailedCheck();
            status = allocation->Allocate(FinalRequest(128));
            hasFailed = watch.HasFailed();
            watch.StopFailing();
            if (status.Succeeded())
            {
                EXPECT_EQ(allocation->statistics.coalescedCopies, 22u);
            }
        }
        ASSERT_EQ(watch.LiveBlocks(), 0) << "memory was leaked";
        if (!hasFailed)
        {
            ASSERT_TRUE(status.Succeeded());
            return;
        }
        ASSERT_TRUE(status.IsOutOfMemory()) << "status " << status.word << " from " << DescribeFailedCheck(GetFirstFailedCheck());
    }
}

} // namespace
} // namespace TARN::Test

namespace TARN::Test
{
namespace
{

TEST(SpillCode, SizesEachScratchAccessByItsLayoutAndCount)
{
    using enum IR_TYPE_SIZE;
    struct SCase
    {
        IR_TYPE_SIZE layout;
        bool isFill;
        uint32_t width;
        uint32_t count;
        bool hasSelector;
        uint32_t lanes;
        bool hasHalfRegisters = false;
    };
    for (const SCase& test : {
             // Dwords: eight lanes to a register; an odd count at sixteen lanes goes eight at a time.
             SCase{BITS32, false, 16, 2, false, 16},
             SCase{BITS32, false, 16, 1, false, 8},
             SCase{BITS32, false, 32, 3, false, 8},
             SCase{BITS32, false, 32, 4, false, 16},
             SCase{BITS32, false, 0, 1, false, 8},
             // Code of four lanes keeps its width in half registers; in whole ones it may name either half, and the
             // register goes whole.
             SCase{BITS32, false, 4, 1, false, 4, true},
             SCase{BITS32, true, 4, 1, false, 4, true},
             SCase{BITS32, false, 4, 1, false, 8},
             SCase{BITS32, true, 4, 1, false, 8},
             // Wider code in half registers stores eight lanes from each half on and fills each half alone, so that no
             // message reaches past the value.
             SCase{BITS32, false, 8, 2, false, 8, true},
             SCase{BITS32, false, 16, 4, false, 8, true},
             SCase{BITS32, true, 8, 2, false, 4, true},
             SCase{BITS32, true, 16, 4, false, 4, true},
             // Packed words: sixteen lanes to a register.
             SCase{BITS16, false, 16, 1, false, 16},
             SCase{BITS16, false, 8, 1, false, 8},
             SCase{BITS16, false, 32, 1, false, 16},
             // 64-bit values: four lanes to a register, and never fewer than eight lanes.
             SCase{BITS64, false, 8, 2, false, 8},
             SCase{BITS64, false, 16, 4, false, 16},
             SCase{BITS64, false, 16, 2, false, 8},
             SCase{BITS64, false, 8, 1, false, 8},
             // Fills are sized by what their reader names, and follow the same rules for odd counts.
             SCase{BITS32, true, 16, 2, false, 16},
             SCase{BITS32, true, 16, 1, true, 8},
             SCase{BITS16, true, 16, 1, true, 16},
             SCase{BITS16, true, 16, 1, false, 8},
         })
    {
        EXPECT_EQ(CSpillCodeInserter::ScratchWidth(test.layout, test.isFill, test.width, test.count, test.hasSelector,
                                                   test.hasHalfRegisters),
                  test.lanes)
            << "layout " << static_cast<uint32_t>(test.layout) << (test.isFill ? " fill" : " store") << ", width " << test.width
            << ", " << test.count << " registers";
    }
}

} // namespace
} // namespace TARN::Test

namespace TARN::Test
{
namespace
{

/// Twelve values live at once beside three payload registers, each made by `define` from its register and an index; with
/// `readsAtOnce` one instruction reads them all.
SHandProgram TwelveValuesMadeBy(const std::function<std::string(uint32_t, uint32_t)>& define, bool readsAtOnce = false)
{
    std::string text = "r1 = ; r2 = ; r3 = ; ";
    std::string uses = "store r1 r2 r3";
    std::string all = "store";
    for (uint32_t index = 0; index < 12; ++index)
    {
        const uint32_t value = 32 + index * 4;
        text += define(value, index) + " ; ";
        uses += " ; store r" + std::to_string(value);
        all += " r" + std::to_string(value);
    }
    return {text + (readsAtOnce ? all + " ; " : "") + uses};
}

std::string Load(uint32_t value, uint32_t constant)
{
    return "r" + std::to_string(value) + " = #" + std::to_string(constant);
}

TEST(SpillCode, ASpilledValueWhoseWriteKeepsAnotherValueIsNotFilledBeforeTheWrite)
{
    // Twelve values live at once in a budget of ten, each written under a predicate that keeps in the lanes it leaves out
    // the value of r1, tied to it as a source. What a spilled one held before its write is never read, so its slots, which
    // nothing has stored yet, are not filled in front of the write; only its reader fills it.
    CHandAllocation allocation(
        TwelveValuesMadeBy([](uint32_t value, uint32_t) { return "r" + std::to_string(value) + " = r2"; }));
    CBasicBlock& block = *CRandomAllocationProgram::Blocks(allocation.ir)[0];
    uint32_t keepingWrites = 0;
    for (CIRPosition position = block.Instructions().begin(); position != block.Instructions().end(); position = position.Next())
    {
        const CIRInstruction& copy = *position;
        if (copy.GetDestinationCount() != 1 || copy.GetSourceCount() != 1 || copy.Destination(0).Register() < 32)
            continue;
        auto keeping = MakeTestInstruction(allocation.ir.pool, IR_OPCODE::ADD_I32, {.sources = 1, .destinations = 1});
        ASSERT_TRUE(keeping);
        keeping->isPredicated = true;
        keeping->Source(0) = SIROperand::MakeSource(2);
        keeping->Destination(0) = SIROperand::MakeDestination(copy.Destination(0).Register());
        keeping->AppendImplicitDestinationReads();
        ASSERT_EQ(keeping->GetTiedSourceCount(), 1u);
        keeping->TiedSource(0).SetRegister(1);
        ASSERT_TRUE(block.ReplaceInstruction(position, keeping).Succeeded());
        ++keepingWrites;
    }
    ASSERT_EQ(keepingWrites, 12u);
    EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(10)), Errors());
    EXPECT_GT(allocation.statistics.stores, 0u);
    const CIRInstruction* previous = nullptr;
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.IsPredicated())
        {
            const bool isFilledFirst = previous && previous->Opcode() == IR_OPCODE::LOAD_SCRATCH &&
                                       previous->Destination(0).Register() == instruction.Destination(0).Register();
            EXPECT_FALSE(isFilledFirst) << "the write of r" << instruction.Destination(0).Register();
        }
        previous = &instruction;
    }
    // One fill for each reader of a spilled value, none for its write.
    EXPECT_EQ(allocation.statistics.fills, allocation.statistics.stores);
}

TEST(SpillCode, CopiesAFlagOverNoMoreRegistersThanItsCopyHas)
{
    struct SCase
    {
        uint32_t width;
        uint32_t registerCount;
        bool hasHalfRegisters;
        uint32_t lanes;
    };
    for (const SCase& test : {
             // Whole registers: every lane of the flag, at least as many as the instruction beside the copy runs.
             SCase{8, 1, false, 8},
             SCase{16, 1, false, 16},
             SCase{8, 2, false, 16},
             SCase{16, 4, false, 32},
             // Half registers: four lanes each, even beside wider code, whose lanes they hold all the same.
             SCase{4, 2, true, 8},
             SCase{8, 2, true, 8},
             SCase{16, 2, true, 8},
             SCase{4, 1, true, 4},
         })
    {
        EXPECT_EQ(CSpillCodeInserter::FlagCopyWidth(test.width, test.registerCount, test.hasHalfRegisters), test.lanes)
            << "width " << test.width << ", " << test.registerCount << (test.hasHalfRegisters ? " half" : " whole")
            << " registers";
    }
}

TEST(GeneralRegisterAllocator, ComputesValuesThatHoldOneConstantAgainInsteadOfSpillingThem)
{
    using FDefine = std::function<std::string(uint32_t, uint32_t)>;
    struct SCase
    {
        const char* what;
        FDefine define;
        bool isRecomputed;
    };
    const auto name = [](uint32_t value) { return "r" + std::to_string(value); };
    const auto label = [](uint32_t value, uint32_t which) { return "L" + std::to_string(value * 2 + which); };
    const SCase cases[] = {
        {"one load", [](uint32_t value, uint32_t index) { return Load(value, index); }, true},
        {"the same load twice", [](uint32_t value, uint32_t index) { return Load(value, index) + " ; " + Load(value, index); },
         true},
        {"a copy of a load",
         [&](uint32_t value, uint32_t index) { return Load(value + 1, index) + " ; " + name(value) + " = " + name(value + 1); },
         true},
        {"the same load on both ways of a branch",
         [&](uint32_t value, uint32_t index) {
             return "if " + label(value, 0) + " r1 ; " + Load(value, index) + " ; else " + label(value, 1) + " ; " +
                    label(value, 0) + ": ; " + Load(value, index) + " ; " + label(value, 1) + ": ; endif";
         },
         true},
        {"loads of two constants",
         [](uint32_t value, uint32_t index) { return Load(value, index) + " ; " + Load(value, index + 50); }, false},
        {"two constants on the two ways",
         [&](uint32_t value, uint32_t index) {
             return "if " + label(value, 0) + " r1 ; " + Load(value, index) + " ; else " + label(value, 1) + " ; " +
                    label(value, 0) + ": ; " + Load(value, index + 50) + " ; " + label(value, 1) + ": ; endif";
         },
         false},
        {"a load that an operation then changes",
         [&](uint32_t value, uint32_t index) { return Load(value, index) + " ; " + name(value) + " = " + name(value) + " r1"; },
         false},
        {"a copy of a computed value",
         [&](uint32_t value, uint32_t) { return name(value + 1) + " = r1 r2 ; " + name(value) + " = " + name(value + 1); },
         false},
        {"computed", [&](uint32_t value, uint32_t) { return name(value) + " = r1"; }, false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        for (const bool rematerializes : {true, false})
        {
            CHandAllocation allocation(TwelveValuesMadeBy(test.define));
            allocation.rematerializes = rematerializes;
            EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(10)), Errors());
            const SGeneralAllocationStatistics& statistics = allocation.statistics;
            EXPECT_GT(statistics.spilledRanges, 0u);
            if (rematerializes && test.isRecomputed)
            {
                // Every reader computes its value again; nothing goes to memory, and the loads themselves go.
                EXPECT_EQ(statistics.rematerializedRanges, statistics.spilledRanges);
                EXPECT_GT(statistics.recomputations, 0u);
                EXPECT_GT(statistics.removedDefinitions, 0u);
                EXPECT_EQ(statistics.stores + statistics.fills, 0u);
                continue;
            }
            EXPECT_EQ(statistics.rematerializedRanges + statistics.recomputations + statistics.removedDefinitions, 0u);
            EXPECT_GT(statistics.stores, 0u);
            EXPECT_GT(statistics.fills, 0u);
        }
    }
}

TEST(GeneralRegisterAllocator, AnAttemptThatMayBeFollowedComputesConstantsAgainOnceAndOnlyWhenThatIsAllItSpills)
{
    const auto loads = [](uint32_t value, uint32_t index) { return Load(value, index); };
    SAllocationRequest request = FinalRequest(10);
    request.isFinalAttempt = false;

    // All that does not fit is constants: they are computed again, and the program then fits.
    CHandAllocation constants(TwelveValuesMadeBy(loads));
    constants.rematerializes = true;
    EXPECT_EQ(constants.AllocateAndCheck(request), Errors());
    EXPECT_FALSE(constants.outcome.doesNotFit);
    EXPECT_GT(constants.statistics.recomputations, 0u);
    EXPECT_EQ(constants.statistics.rounds, 2u);

    // Without rematerialisation, or when a computed value would have to go to memory, the stage driver is told instead, and
    // nothing is inserted.
    for (const bool isComputed : {false, true})
    {
        CHandAllocation refused(TwelveValuesMadeBy([&](uint32_t value, uint32_t index) {
            return isComputed && index % 4 != 0 ? "r" + std::to_string(value) + " = r1" : Load(value, index);
        }));
        refused.rematerializes = isComputed;
        EXPECT_TRUE(refused.Allocate(request).Succeeded());
        EXPECT_TRUE(refused.outcome.doesNotFit);
        EXPECT_EQ(refused.statistics.spilledRanges, 0u);
        EXPECT_EQ(refused.statistics.rounds, 1u);
    }

    // When one instruction reads all twelve, computing them again does not make room: the second attempt reports it.
    CHandAllocation atOnce(TwelveValuesMadeBy(loads, true));
    atOnce.rematerializes = true;
    EXPECT_TRUE(atOnce.Allocate(request).Succeeded());
    EXPECT_TRUE(atOnce.outcome.doesNotFit);
    EXPECT_EQ(atOnce.statistics.rounds, 2u);
}

} // namespace
} // namespace TARN::Test

namespace TARN::Test
{
namespace
{

TEST(RematerializationAnalysis, FindsTheValuesThatEveryDefinitionGivesOneConstant)
{
    struct SCase
    {
        const char* what;
        SHandProgram program;
        std::vector<uint32_t> found;
        std::vector<uint32_t> refused;
        /// Changes the parsed program: the instruction of this index in the first block is predicated.
        uint32_t predicated = UINT32_MAX;
        /// Or its first source gets this many registers.
        uint32_t widened = UINT32_MAX;
        uint32_t widenedCount = 0;
        /// Or its destination is saturated.
        uint32_t saturated = UINT32_MAX;
    };
    const SCase cases[] = {
        {"a load and a copy of it", {"r32 = #1 ; r33 = r32 ; store r33"}, {32, 33}, {}},
        {"the same load twice", {"r32 = #1 ; r32 = #1 ; store r32"}, {32}, {}},
        {"loads of two constants", {"r32 = #1 ; r32 = #2 ; store r32"}, {}, {32}},
        // The same immediate gives other bits when the destination saturates it.
        {"the same immediate loaded in another form",
         {"r32 = #1 ; r32 = #1 ; store r32"},
         {},
         {32},
         UINT32_MAX,
         UINT32_MAX,
         0,
         1},
        {"a computed value and its copy", {"r40 = r1 ; r32 = r40 ; store r32"}, {}, {40, 32}},
        {"a load that is then computed on", {"r32 = #1 ; r32 = r32 r1 ; store r32"}, {}, {32}},
        // The copy first takes the constant of the later load; once the other load refuses its source, so is the copy.
        {"a copy of a value that a later walk refuses",
         {"r32 = #1 ; if L1 r1 ; r33 = r32 ; store r33 ; else L2 ; L1: ; r32 = #2 ; L2: ; endif ; store r32"},
         {},
         {32, 33}},
        {"a predicated load keeps the lanes that it does not write", {"r32 = #1 ; store r32"}, {}, {32}, 0},
        {"a part of a load of two registers", {"r32 = #1 ; store r33", {{32, 2}}}, {32, 33}, {}},
        // One copy of the first load would write r32 as well, where the reader wants nothing.
        {"a read across a part of one load and the whole of another",
         {"r32 = #1 ; r34 = #2 ; store r33", {{32, 2}, {33, 2}}},
         {32},
         {33, 34}},
        {"a read of two whole loads side by side", {"r40 = #1 ; r41 = #2 ; store r40"}, {40, 41}, {}, UINT32_MAX, 2, 2},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        CHandAllocation hand(test.program);
        const std::vector<CBasicBlock*> blocks = CRandomAllocationProgram::Blocks(hand.ir);
        uint32_t index = 0;
        for (CIRInstruction& instruction : blocks[0]->Instructions())
        {
            if (index == test.predicated)
                static_cast<CTestInstruction&>(instruction).isPredicated = true;
            if (index == test.widened)
                instruction.Source(0).SetRegisterCount(test.widenedCount);
            if (index == test.saturated)
                instruction.Destination(0).SetSaturated(true);
            ++index;
        }
        CAllocationProgram program;
        ASSERT_TRUE(program.Collect(hand.ir.program).Succeeded());
        CBitVector isFlagValue;
        ASSERT_TRUE(isFlagValue.Resize(64));
        CRematerializationAnalysis analysis;
        ASSERT_TRUE(analysis.Run(program, 64, isFlagValue).Succeeded());
        for (const uint32_t value : test.found)
            EXPECT_TRUE(analysis.IsRematerializable(value)) << "r" << value;
        for (const uint32_t value : test.refused)
            EXPECT_FALSE(analysis.IsRematerializable(value)) << "r" << value;
        EXPECT_EQ(analysis.FoundNone(), test.found.empty());
    }
}

} // namespace
} // namespace TARN::Test

namespace TARN::Test
{
namespace
{

/// Makes every instruction that writes r200 write it as a payload destination.
void MarkPayloadDestinations(CHandAllocation& allocation)
{
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(allocation.ir))
    {
        for (CIRInstruction& instruction : block->Instructions())
        {
            if (instruction.GetDestinationCount() == 1 && instruction.Destination(0).IsRegister(200))
                static_cast<CTestInstruction&>(instruction).dedicatedMask = 1;
        }
    }
}

TEST(GeneralRegisterAllocator, TheLastAttemptGivesReadPayloadDestinationsNewNumbersBeforeItSpills)
{
    // r200, two registers, is the payload destination of two instructions, each read once in its block after a read of
    // another value: split, each definition and its reader take numbers of their own. Read in other blocks, a definition
    // keeps its numbers. Read only by the instruction after it, it is no candidate: spilling it would free nothing.
    const std::string values =
        TwelveValuesMadeBy([](uint32_t value, uint32_t) { return "r" + std::to_string(value) + " = r1"; }).text;
    struct SCase
    {
        const char* what;
        std::string text;
        uint32_t renamed;
        bool isCandidate = true;
    };
    const SCase cases[] = {
        {"read in its block", "r200 = r1 ; store r3 ; store r200 ; " + values + " ; r200 = r2 ; store r3 ; store r200", 2},
        {"read in the blocks after it",
         "r200 = r1 ; " + values + " ; if L1 r1 ; store r200 ; else L2 ; L1: ; store r200 ; L2: ; endif", 0},
        {"read again after a call", "r200 = r1 ; store r3 ; store r200 ; call 3 ; store r200 ; " + values, 0},
        {"read at once", "r200 = r1 ; store r200 ; " + values + " ; r200 = r2 ; store r200", 0, false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        for (const bool splits : {true, false})
        {
            CHandAllocation allocation({test.text, {{200, 2}}});
            MarkPayloadDestinations(allocation);
            allocation.splits = splits;
            EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(10)), Errors());
            EXPECT_EQ(allocation.statistics.splitRounds, splits && test.isCandidate ? 1u : 0u);
            EXPECT_EQ(allocation.statistics.splitDefinitions, splits ? test.renamed : 0u);
            EXPECT_GT(allocation.statistics.spilledRanges, 0u);
        }
    }
}

TEST(GeneralRegisterAllocator, ReportsEachRefusedAllocationWhileItSplitsAndRecomputesAndLeaksNothing)
{
    const std::string values = TwelveValuesMadeBy([](uint32_t value, uint32_t index) {
                                   return index % 2 == 0 ? Load(value, index) : "r" + std::to_string(value) + " = r1";
                               }).text;
    const SHandProgram program = {"r200 = r1 ; store r3 ; store r200 ; " + values + " ; r200 = r2 ; store r3 ; store r200",
                                  {{200, 2}}};
    for (uint64_t permitted = 0;; ++permitted)
    {
        SCOPED_TRACE(testing::Message() << "refusing allocation " << permitted);
        CAllocationWatch watch;
        ErrorCode status = ErrorCode::Ok();
        bool hasFailed = false;
        {
            auto allocation = std::make_unique<CHandAllocation>(program);
            MarkPayloadDestinations(*allocation);
            allocation->splits = true;
            allocation->rematerializes = true;
            watch.FailAfter(permitted);
            ClearFailedCheck();
            status = allocation->Allocate(FinalRequest(10));
            hasFailed = watch.HasFailed();
            watch.StopFailing();
            if (status.Succeeded())
            {
                EXPECT_EQ(allocation->statistics.splitDefinitions, 2u);
                EXPECT_GT(allocation->statistics.recomputations, 0u);
            }
        }
        ASSERT_EQ(watch.LiveBlocks(), 0) << "memory was leaked";
        if (!hasFailed)
        {
            ASSERT_TRUE(status.Succeeded());
            return;
        }
        ASSERT_TRUE(status.IsOutOfMemory()) << "status " << status.word << " from " << DescribeFailedCheck(GetFirstFailedCheck());
    }
}

} // namespace
} // namespace TARN::Test
