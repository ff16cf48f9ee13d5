/*
 * Drives the register assigners for the memory, main and second classes, first one call at a time
 * and then over whole random programs. The small tests set up a rig, occupy registers and check
 * what the next assignment does to the interval, its state and the use counts. AssignInOrder links
 * the same calls into a walk over a program, which ends by renaming each operand to the register
 * of its value. The random test builds its checker's reader before that walk, then compares the
 * renamed program with what the reader took down.
 */
#include "tests/regalloc/pressure/assigner_rig.h"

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

TEST(PressureAssigners, EachClassHasItsAssigner)
{
    SAssignerRig rig("r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; store r1");
    rig.MakeAssigners();
    EXPECT_EQ(rig.memory->GetRegisterClass(), INTERVAL_CLASS::MEMORY);
    // The assigners form a chain through GetNext: second leads to main, and main to memory.
    EXPECT_EQ(rig.main->GetNext(), rig.memory.Get());
    EXPECT_EQ(rig.second->GetRegisterClass(), INTERVAL_CLASS::SECOND);
    EXPECT_EQ(rig.second->GetNext(), rig.main.Get());
    EXPECT_EQ(rig.second->GetRegisterCount(), 4u);
    // The main class keeps a spare word per block, none chosen yet; a block added on an edge grows the table.
    ASSERT_EQ(rig.Main().GetBlockWordCount(), rig.graph.GetBlockCount());
    for (uint32_t block = 0; block < rig.graph.GetBlockCount(); ++block)
        EXPECT_EQ(rig.Main().GetBlockWord(block), CLiveInterval::NO_REGISTER);
    // Only word 5 is written. Word 4 must still read NO_REGISTER, or its block would seem to have
    // a spare register chosen.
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
    // The value under test is two registers wide, which decides the last case: candidate 15 would
    // need registers 15 and 16, but the file ends at 15, so the search from the bottom gives 0.
    // With 0 and 1 busy, the first free pair is 2 and 3.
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
        // A rig for each case keeps registers occupied by one case from showing up as busy in the
        // next.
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
        // The second register of the pair has to be counted as well: a value placed at 5 also
        // holds 6.
        EXPECT_EQ(local.main->GetUseCount(static_cast<uint32_t>(test.expected) + 1), 1u);
    }
    // A value that has its register already takes it again, and occupies it once.
    CLiveInterval& parked = rig.Interval(2);
    // Expiry gives register 7 back but leaves the number in the interval, which is how the next
    // call finds it again. The repeated call on the now active value must not raise the count to
    // 2, since the value is on the active list once and is released once.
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
    // Finding no register is not an error: the call succeeds and reports the outcome through
    // `assigned`. That variable still holds true from the call before, so the check also shows
    // that the call clears it.
    ASSERT_TRUE(main.AssignInterval(rig.scratch.Get(), late, true, assigned, nullptr).Succeeded());
    EXPECT_FALSE(assigned);
    EXPECT_EQ(late.state, INTERVAL_STATE::UNHANDLED);
}

TEST(PressureAssigners, RefusedAllocationsAreReported)
{
    // The rig is built outside the lambda, so its own set-up is finished before any allocation is
    // refused.
    SAssignerRig rig;
    FailEachAllocationInTurn(
        [&] {
            CRefPtr<CRegisterAssigner> memory;
            CRefPtr<CRegisterAssigner> main;
            CRefPtr<CRegisterAssigner> second;
            COwnedPtr<CPlacementScratch> scratch;
            // Each assigner is handed the previous one as `next`, so they have to be created from
            // memory up to second. The locals are destroyed in reverse order of declaration, the
            // scratch first and memory last.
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
    // Indexed by the numeric value of INTERVAL_CLASS further down, so the order here has to match
    // the enumeration: memory, main, second.
    CRegisterAssigner* const byClass[] = {rig.memory.Get(), rig.main.Get(), rig.second.Get()};
    for (const CRefPtr<CBasicBlock>& block : rig.graph.Blocks())
    {
        for (CRegisterAssigner* assigner : {rig.main.Get(), rig.second.Get()})
        {
            assigner->ExpireActiveAtBlockStart(block->Id());
            assigner->ResumeInactiveAtBlockStart(block->Id());
        }
        // The bound values are committed before anything else is assigned in the entry block, so
        // that no other value can take their registers first. Payload value n goes to register n
        // and the condition flag to register 0 of the second class; values without a range take
        // nothing.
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
            // Phis take no position of their own, so they are skipped before the counter moves. In
            // a block that starts at position 10 with two phis, the first ordinary instruction is
            // at 11. Counting the phis would shift every later position away from those in the
            // intervals.
            if (instruction.Opcode() == IR_OPCODE::PHI)
                continue;
            ++position;
            // The cursor names the last point before this instruction: for position 11 that is
            // position 10 at its last sub-position.
            rig.cursor = {.previousPosition = {position - 1, SPositionPair::LAST_SUB_POSITION}, .currentNode = node};
            for (CRegisterAssigner* assigner : {rig.main.Get(), rig.second.Get()})
            {
                for (CLiveInterval* active = assigner->GetActiveHead(); active;)
                {
                    // The successor is read first, because expiring an interval can take it off
                    // the list being walked.
                    CLiveInterval* next = active->activeNext;
                    if (!isBound(*active))
                        assigner->ExpireInterval(*active, {position, 0});
                    active = next;
                }
            }
            // Destinations are placed after the expiry above, so they can use the registers it
            // released. A value that already has a register, such as one written a second time, is
            // passed over and keeps it.
            for (const SIROperand& destination : instruction.DestinationSlots())
            {
                CLiveInterval* defined = destination.IsPresent() ? rig.table->GetInterval(destination.Register()) : nullptr;
                if (!defined || defined->state != INTERVAL_STATE::UNHANDLED)
                    continue;
                CRegisterAssigner& assigner = *byClass[static_cast<uint32_t>(defined->registerClass)];
                EXPECT_TRUE(
                    assigner.AssignDefinition(*defined, node, rig.scratch.Get(), false, spilled, &instruction, {position, 0})
                        .Succeeded());
                // The call can succeed and still leave the value without a register. The walk then
                // stops before any operand has been renamed.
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
                // Each operand may be renamed only once, and only after the walk, because its
                // number is the key into the interval table. If value 40 got register 7, its
                // operand now says 7, and a second lookup would find the interval of value 7
                // instead.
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
            // The index varies the shape: program 7 at width 16 has seed 51, 22 statements, 9 live
            // values, no branches, and wide values. The widths leave different remainders when
            // divided by 5, so no seed occurs twice. Loops stay off because AssignInOrder visits
            // each block once, in order.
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
            // The 128 registers and 2 flags given to the rig must agree with the reading options
            // below, or the checker would judge against a different file.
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
            // The reader has to be built after the instructions are shaped and while operands
            // still name values; AssignInOrder overwrites those names. ReadAllocation is called
            // afterwards, when the operands name registers.
            const CIRAllocationReader reader(blocks, options);
            rig.BuildIntervals();
            rig.MakeAssigners(index % 2 == 1);
            // A program that would need spilling is left out rather than failed, as this walk has
            // no spill code to offer.
            if (!AssignInOrder(rig))
                continue;
            ++checked;
            EXPECT_EQ(CheckAllocation(reader.Program(), reader.ReadAllocation()), std::vector<std::string>())
                << random.MainText();
        }
    }
    // Guards against a pass in which nearly everything was skipped: of the 3 × 60 = 180 programs,
    // at least 151 must reach the checker, so at most 29 may run out of registers.
    EXPECT_GT(checked, 150u);
}

} // namespace
} // namespace TARN::Test
