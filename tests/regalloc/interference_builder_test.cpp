/*
 * Checks the interference builder's block liveness against a slower reference over seeded random
 * programs. Each program is built, collected into blocks and measured for its value count; the
 * builder and the reference then work from the same blocks and count, and their live-in and
 * live-out sets must agree block by block.
 */
#include "regalloc/interference_builder.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    std::vector<CValues> liveIn;
    std::vector<CValues> liveOut;

    SReferenceLiveness(const CAllocationProgram& program, uint32_t valueCount)
    {
        const uint32_t blocks = static_cast<uint32_t>(program.Blocks().size());
        liveIn.resize(blocks);
        liveOut.resize(blocks);
        // Both sets start empty and a sweep can only add values below the count, so the loop ends
        // at the smallest solution. Going forward is slow but correct: with blocks 0 to 1 to 2 in
        // a row and a read in 2, the value enters 2 in sweep one, 1 in sweep two and 0 in sweep
        // three; sweep four changes nothing and stops.
        for (bool changed = true; changed;)
        {
            changed = false;
            for (uint32_t block = 0; block < blocks; ++block)
            {
                CValues live;
                for (const uint32_t successor : program.Successors(block))
                    live.insert(liveIn[successor].begin(), liveIn[successor].end());
                // Taken before the instructions are applied, since the walk below turns `live`
                // into the block's live-in set.
                liveOut[block] = live;
                std::vector<const CIRInstruction*> instructions;
                for (const CIRInstruction& instruction : program.Blocks()[block].block->Instructions())
                    instructions.push_back(&instruction);
                for (auto each = instructions.rbegin(); each != instructions.rend(); ++each)
                    Transfer(**each, valueCount, live);
                changed = changed || live != liveIn[block];
                liveIn[block] = live;
            }
        }
    }

    static void Transfer(const CIRInstruction& instruction, uint32_t valueCount, CValues& live)
    {
        if (instruction.IsRemoved())
            return;
        // Such a write leaves part of the old value in place, so the value must stay live above
        // it.
        const bool keepsOldValue = instruction.IsPredicated() || instruction.HasPartialDestinationWrite();
        const auto cover = [&](const SIROperand& operand, bool isRead) {
            // Clipped to the count: register 6 with four registers and a count of 8 covers only 6
            // and 7.
            const uint32_t end = std::min(operand.Register() + operand.RegisterCount(), valueCount);
            for (uint32_t value = operand.Register(); value < end; ++value)
            {
                if (isRead)
                    live.insert(value);
                else
                    live.erase(value);
            }
        };
        // Destinations go before sources because the walk runs backwards: for r1 = r1 + r2, r1 is
        // erased and then inserted again, so it is live above. The other order would lose it.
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
        // Any six seeds in a row cover both widths, each with and without flag writes.
        const CRandomAllocationProgram random(
            {.seed = seed, .width = seed % 2 == 0 ? 8u : 16u, .statements = 40, .hasFlagWrites = seed % 3 == 0});
        CIRProgram ir;
        random.Build(ir);
        ASSERT_TRUE(ir.status.Succeeded());
        CAllocationProgram program;
        ASSERT_TRUE(program.Collect(ir.program).Succeeded());
        // Ends one past the highest register covered: r5 with four registers gives 9.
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
        // Declared before the builder, which is given its address, so that it is destroyed after
        // it.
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

} // namespace
} // namespace TARN::Test
