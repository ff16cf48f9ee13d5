#include "tests/support/regalloc/allocation_checker.h"
#include "tests/support/regalloc/checked_program_builders.h"

#include "ir/basic_block.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/lanes/lane_group.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/regalloc/ir_allocation_reader.h"
#include "tests/support/time_limit.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace TARN::Test
{
namespace
{

/// A reference written apart from the checker: two values may share a register unless one is written while the other is
/// live and may already hold a value, which plain liveness and reaching definitions tell.
bool MayShare(const SCheckedProgram& program, uint32_t first, uint32_t second)
{
    const size_t blocks = program.blocks.size();
    std::vector<std::set<uint32_t>> liveIn(blocks), liveOut(blocks), definedIn(blocks), definedOut(blocks);
    for (bool changed = true; changed;)
    {
        changed = false;
        for (size_t block = blocks; block-- > 0;)
        {
            std::set<uint32_t> live;
            for (const uint32_t successor : program.blocks[block].successors)
                live.insert(liveIn[successor].begin(), liveIn[successor].end());
            changed |= live != liveOut[block];
            liveOut[block] = live;
            for (auto instruction = program.blocks[block].instructions.rbegin();
                 instruction != program.blocks[block].instructions.rend(); ++instruction)
            {
                for (const SCheckedOperand& destination : instruction->destinations)
                    live.erase(destination.value);
                for (const SCheckedOperand& source : instruction->sources)
                    live.insert(source.value);
            }
            changed |= live != liveIn[block];
            liveIn[block] = live;
        }
        for (size_t block = 0; block < blocks; ++block)
        {
            std::set<uint32_t> defined = definedIn[block];
            for (const SCheckedInstruction& instruction : program.blocks[block].instructions)
                for (const SCheckedOperand& destination : instruction.destinations)
                    defined.insert(destination.value);
            changed |= defined != definedOut[block];
            definedOut[block] = defined;
            for (const uint32_t successor : program.blocks[block].successors)
            {
                const size_t before = definedIn[successor].size();
                definedIn[successor].insert(defined.begin(), defined.end());
                changed |= definedIn[successor].size() != before;
            }
        }
    }
    for (size_t block = 0; block < blocks; ++block)
    {
        // Walk forward with the definitions, keeping what is live after each instruction from a backward pass.
        const std::vector<SCheckedInstruction>& instructions = program.blocks[block].instructions;
        std::vector<std::set<uint32_t>> liveAfter(instructions.size());
        std::set<uint32_t> live = liveOut[block];
        for (size_t index = instructions.size(); index-- > 0;)
        {
            liveAfter[index] = live;
            for (const SCheckedOperand& destination : instructions[index].destinations)
                live.erase(destination.value);
            for (const SCheckedOperand& source : instructions[index].sources)
                live.insert(source.value);
        }
        std::set<uint32_t> defined = definedIn[block];
        for (size_t index = 0; index < instructions.size(); ++index)
        {
            for (const SCheckedOperand& destination : instructions[index].destinations)
            {
                const uint32_t other = destination.value == first ? second : destination.value == second ? first : 0;
                if (other != 0 && liveAfter[index].contains(other) && defined.contains(other))
                    return false;
            }
            for (const SCheckedOperand& destination : instructions[index].destinations)
                defined.insert(destination.value);
        }
    }
    return true;
}

TEST(AllocationChecker, AgreesWithLivenessOnRandomPrograms)
{
    std::mt19937 random(17);
    uint32_t rejected = 0;
    for (uint32_t round = 0; round < 300; ++round)
    {
        constexpr uint32_t VALUES = 6;
        SCheckedProgram program = {.blocks = {}, .budget = {VALUES + 1, 0}};
        const uint32_t blocks = 1 + random() % 4;
        for (uint32_t block = 0; block < blocks; ++block)
        {
            SCheckedBlock& made = program.blocks.emplace_back();
            if (block + 1 < blocks)
                made.successors.push_back(block + 1);
            if (random() % 3 == 0)
                made.successors.push_back(random() % blocks); // a branch forward or a loop back
            for (uint32_t count = 1 + random() % 4; count > 0; --count)
            {
                SCheckedInstruction& instruction = made.instructions.emplace_back();
                for (uint32_t sources = random() % 3; sources > 0; --sources)
                    instruction.sources.push_back(V(1 + random() % VALUES));
                if (random() % 4 != 0)
                    instruction.destinations.push_back(V(1 + random() % VALUES));
            }
        }
        const uint32_t first = 1 + random() % VALUES;
        const uint32_t second = 1 + (first + random() % (VALUES - 1)) % VALUES;
        // Every value in a register of its own but the two, which share one.
        std::map<uint32_t, uint32_t> registers;
        for (uint32_t value = 1; value <= VALUES; ++value)
            registers[value] = value;
        EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, registers)), Errors());
        registers[second] = registers[first];
        const bool mayShare = MayShare(program, first, second);
        EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, registers)).empty(), mayShare)
            << "round " << round << ": values " << first << " and " << second;
        rejected += !mayShare;
    }
    EXPECT_GT(rejected, 20u) << "the programs hardly ever make the two interfere";
}

TEST(AllocationChecker, FollowsManyValuesThroughDeeplyNestedLoopsInTimeThatGrowsWithTheProgram)
{
    // Loops nested twenty deep, each with a block of its own before the inner loop and one after it, carry 400 values and
    // 2,000 copies of one of them in its register from the entry to the end; each loop's blocks copy one value of their
    // own on through three registers, so that what the loop's start holds changes on the way round. A register that holds
    // many values costs each join a pass over them, not one for each of them.
    constexpr uint32_t depth = 20;
    constexpr uint32_t carried = 400;
    SCheckedProgram program = {.budget = {carried + 4 * depth + 8, 2}};
    std::map<uint32_t, uint32_t> registers;
    SCheckedBlock& entry = program.blocks.emplace_back();
    for (uint32_t value = 1; value <= carried; ++value)
    {
        entry.instructions.push_back(Op({V(value)}));
        registers[value] = value;
    }
    // Copies of value 1 that share its register, so that the register holds thousands of values at once.
    constexpr uint32_t firstCopy = 10000;
    constexpr uint32_t copies = 2000;
    for (uint32_t copy = firstCopy; copy < firstCopy + copies; ++copy)
    {
        entry.instructions.push_back(Copy(V(copy), V(1)));
        registers[copy] = 1;
    }
    // Block 1 + k opens loop k, block 2 * depth - k closes it and goes back to its start.
    const uint32_t base = carried + 1;
    for (uint32_t loop = 0; loop < depth; ++loop)
    {
        const uint32_t value = base + 3 * loop;
        SCheckedBlock& head = program.blocks.emplace_back();
        head.instructions = {Op({V(value)}), Copy(V(value + 1), V(value))};
        registers[value] = value;
        registers[value + 1] = value + 1;
    }
    for (uint32_t loop = depth; loop-- > 0;)
    {
        const uint32_t value = base + 3 * loop;
        SCheckedBlock& tail = program.blocks.emplace_back();
        tail.instructions = {Copy(V(value + 2), V(value + 1)), Op({}, {V(value + 2), V(value + 1)})};
        registers[value + 2] = value + 2;
    }
    SCheckedBlock& exit = program.blocks.emplace_back();
    for (uint32_t value = 1; value <= carried; ++value)
        exit.instructions.push_back(Op({}, {V(value)}));
    for (uint32_t copy = firstCopy; copy < firstCopy + copies; ++copy)
        exit.instructions.push_back(Op({}, {V(copy)}));
    const auto count = static_cast<uint32_t>(program.blocks.size());
    for (uint32_t block = 0; block + 1 < count; ++block)
        program.blocks[block].successors = {block + 1};
    for (uint32_t loop = 0; loop < depth; ++loop)
        program.blocks[2 * depth - loop].successors.push_back(1 + loop);

    SAllocation right = PlaceEverywhere(program, registers);
    // The same with one carried value's register given to the innermost loop's copy, which it then overwrites.
    registers[base + 3 * (depth - 1) + 2] = 7;
    SAllocation wrong = PlaceEverywhere(program, registers);
    // A few seconds in an optimized build; the limit leaves room for instrumented builds on a busy machine.
    ExpectEndsWithin(std::chrono::seconds(180), [&] {
        EXPECT_EQ(CheckAllocation(program, right), Errors());
        const Errors errors = CheckAllocation(program, wrong);
        ASSERT_FALSE(errors.empty());
        const uint32_t innermost = base + 3 * (depth - 1);
        EXPECT_EQ(errors.front(), "block " + std::to_string(count - 1) +
                                      ", step 6: reads value 7 row 0 from r7, which holds value " + std::to_string(innermost) +
                                      " row 0 and value " + std::to_string(innermost + 1) + " row 0 and value " +
                                      std::to_string(innermost + 2) + " row 0");
    });
}

} // namespace
} // namespace TARN::Test
