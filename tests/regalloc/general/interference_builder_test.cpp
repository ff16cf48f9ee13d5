/*
 * Checks the builder's liveness and the live lists against slow models kept in ordered sets. The
 * first test builds a random program, sizes the value space from the registers its operands cover,
 * and compares the live-in and live-out set of every block with those of a separate fixed-point
 * solver. The second makes random edits to a sparse set, partly through its lists and partly
 * behind them, mirrors each edit in a std::set and compares the two after every step. Both seed
 * their generators from the loop counters, so a failing trace names a case that can be repeated.
 */
#include "regalloc/general/interference_builder.h"
#include "regalloc/general/live_lists.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace TARN::Test
{
namespace
{

using CValues = std::set<uint32_t>;

/// The allocator's liveness worked out again, the slow way: every block in every sweep, on sets of numbers, until a sweep
/// changes nothing. An operand covers its register count from its register; a source, and the destination of a predicated
/// or partial write, is read; any other destination is written.
struct SReferenceLiveness
{
    // Indexed by block and empty at first, so the sweeps climb to the least fixed point: a value
    // that no instruction reads never appears, even in a loop.
    std::vector<CValues> liveIn;
    std::vector<CValues> liveOut;

    // The sweeps end because the sets only grow and hold numbers below `valueCount` alone. Blocks
    // are visited forwards while liveness flows backwards, which costs sweeps but not correctness:
    // in a chain 0, 1, 2 with a read in block 2, the value reaches block 2 in the first sweep, 1
    // in the second and 0 in the third, and a fourth finds no change.
    SReferenceLiveness(const CAllocationProgram& program, uint32_t valueCount)
    {
        const uint32_t blocks = static_cast<uint32_t>(program.Blocks().size());
        liveIn.resize(blocks);
        liveOut.resize(blocks);
        for (bool changed = true; changed;)
        {
            changed = false;
            for (uint32_t block = 0; block < blocks; ++block)
            {
                CValues live;
                for (const uint32_t successor : program.Successors(block))
                    live.insert(liveIn[successor].begin(), liveIn[successor].end());
                // Taken before the walk below turns `live` into the set at the block's start.
                liveOut[block] = live;
                std::vector<const CIRInstruction*> instructions;
                for (const CIRInstruction& instruction : program.Blocks()[block].block->Instructions())
                    instructions.push_back(&instruction);
                for (auto each = instructions.rbegin(); each != instructions.rend(); ++each)
                    Transfer(**each, valueCount, live);
                // Must compare before the assignment overwrites the old set. Testing live-in alone
                // is enough, since each live-out is made from live-in sets: a sweep that changes
                // none of those has also computed final live-outs.
                changed = changed || live != liveIn[block];
                liveIn[block] = live;
            }
        }
    }

    // Turns the set live after the instruction into the set live before it, in place.
    static void Transfer(const CIRInstruction& instruction, uint32_t valueCount, CValues& live)
    {
        if (instruction.IsRemoved())
            return;
        // Where the write may not happen, or covers only part of the register, the earlier
        // contents can still be needed, so the destination stays live above the instruction.
        const bool keepsOldValue = instruction.IsPredicated() || instruction.HasPartialDestinationWrite();
        const auto cover = [&](const SIROperand& operand, bool isRead) {
            // Cuts off registers outside the value space: with 8 values, an operand of 4 registers
            // at register 6 covers 6 and 7 only.
            const uint32_t end = std::min(operand.Register() + operand.RegisterCount(), valueCount);
            for (uint32_t value = operand.Register(); value < end; ++value)
            {
                if (isRead)
                    live.insert(value);
                else
                    live.erase(value);
            }
        };
        // Destinations go before sources because a register may be both. For r1 = r1 + r2, erasing
        // 1 and then inserting 1 and 2 keeps r1 live above; the other order would lose it.
        for (const SIROperand& destination : instruction.DestinationSlots())
        {
            if (destination.IsPresent())
                cover(destination, keepsOldValue);
        }
        for (const SIROperand& source : instruction.SourceSlots())
        {
            if (source.IsPresent() && !source.IsImmediate())
                cover(source, true);
        }
    }
};

CValues Members(const CSparseBitSet& set)
{
    CValues members;
    for (const uint32_t value : set)
        members.insert(value);
    return members;
}

TEST(InterferenceBuilder, LivenessOfProgramsWithLoopsIsTheFixedPointOfEveryBlock)
{
    // Loops need more than one sweep, in which the builder passes over the blocks whose successors did not change.
    for (uint32_t seed = 0; seed < 150; ++seed)
    {
        SCOPED_TRACE(seed);
        // Any six seeds in a row pair both widths with and without flag writes.
        const CRandomAllocationProgram random(
            {.seed = seed, .width = seed % 2 == 0 ? 8u : 16u, .statements = 40, .hasFlagWrites = seed % 3 == 0});
        CIRProgram ir;
        random.Build(ir);
        ASSERT_TRUE(ir.status.Succeeded());
        CAllocationProgram program;
        ASSERT_TRUE(program.Collect(ir.program).Succeeded());
        // One past the highest register that an operand covers: four registers at 12 raise it to
        // 16.
        uint32_t valueCount = 0;
        for (const CAllocationProgram::SBlock& block : program.Blocks())
        {
            for (const CIRInstruction& instruction : block.block->Instructions())
            {
                CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole) {
                    valueCount = std::max(valueCount, operand.Register() + operand.RegisterCount());
                });
            }
        }
        CSparseBitSet owner;
        CInterferenceBuilder builder(program, ir.target.GetPlatform(), valueCount, &owner);
        ASSERT_TRUE(builder.ComputeLiveness().Succeeded());
        const SReferenceLiveness reference(program, valueCount);
        for (uint32_t block = 0; block < program.Blocks().size(); ++block)
        {
            SCOPED_TRACE(block);
            EXPECT_EQ(Members(builder.LiveIn(block)), reference.liveIn[block]);
            EXPECT_EQ(Members(builder.LiveOut(block)), reference.liveOut[block]);
        }
    }
}

TEST(InterferenceBuilder, LiveListsHoldTheSetsMembersByFileInRandomEdits)
{
    // The lists stand for the set between walks of it: values added and taken out through them, and the set changed
    // behind them (as a call's union or an instruction that reports its accesses does) before they are listed again.
    for (const uint32_t values : {50u, 3000u, 70000u})
    {
        for (uint32_t trial = 0; trial < 8; ++trial)
        {
            SCOPED_TRACE(testing::Message() << values << " values, trial " << trial);
            std::mt19937 random(trial * 31 + values);
            const auto pick = [&](uint32_t count) { return static_cast<uint32_t>(random() % count); };
            CSparseBitSet owner;
            CSparseBitSet live(&owner);
            live.Resize(values);
            CBitVector isFlagValue;
            ASSERT_TRUE(isFlagValue.Resize(values));
            // About one value in five belongs to the flag file. The map does not change after
            // this, so a value keeps its file for the whole trial.
            for (uint32_t value = 0; value < values; ++value)
                isFlagValue.Assign(value, pick(5) == 0);
            CValues expected;
            CLiveLists lists(live, isFlagValue);
            ASSERT_TRUE(lists.Relist().Succeeded());
            // Values far apart and near together, as a long program's payload and its latest values are.
            const auto pickValue = [&]() { return pick(3) == 0 ? pick(values) : std::min(values - 1, values / 2 + pick(40)); };
            for (uint32_t step = 0; step < 4000; ++step)
            {
                const uint32_t kind = pick(100);
                if (kind < 45)
                {
                    // The value may be live already, so adding also meets duplicates, which must
                    // not be listed twice.
                    const uint32_t value = pickValue();
                    ASSERT_TRUE(lists.Add(value).Succeeded());
                    expected.insert(value);
                }
                else if (kind < 90)
                {
                    // Three times in four a live member, otherwise perhaps an absent one, whose
                    // removal must change nothing. The test for an empty set comes first because
                    // `pick` divides by its argument.
                    const uint32_t value =
                        expected.empty() || pick(4) == 0 ? pickValue() : *std::next(expected.begin(), pick(expected.size()));
                    lists.Remove(value);
                    expected.erase(value);
                }
                else
                {
                    for (uint32_t count = pick(6); count > 0; --count)
                    {
                        const uint32_t value = pickValue();
                        if (pick(2) == 0)
                        {
                            live.Set(value);
                            expected.insert(value);
                        }
                        else
                        {
                            live.Clear(value);
                            expected.erase(value);
                        }
                    }
                    // The direct edits went past the lists, which must be listed again before the
                    // next addition, removal or comparison.
                    lists.Forget();
                    ASSERT_TRUE(lists.Relist().Succeeded());
                }
                ASSERT_EQ(Members(live), expected);
                // Filled in increasing order, as `expected` is walked. The files are compared
                // element by element, so the lists must keep that order too, not just the same
                // members.
                std::vector<uint32_t> main;
                std::vector<uint32_t> flags;
                for (const uint32_t value : expected)
                    (isFlagValue.Test(value) ? flags : main).push_back(value);
                ASSERT_EQ(lists.MainCount(), main.size());
                for (const uint32_t value : {pickValue(), pickValue()})
                {
                    // The value need not be live: its kind alone decides which file is expected.
                    const std::span<const uint32_t> file = lists.FileOf(value);
                    ASSERT_EQ(std::vector<uint32_t>(file.begin(), file.end()), isFlagValue.Test(value) ? flags : main);
                }
            }
            ASSERT_FALSE(live.HasFailed());
        }
    }
}

} // namespace
} // namespace TARN::Test
