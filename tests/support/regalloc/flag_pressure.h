// Programs whose flags outnumber the flag registers, for the allocators' tests.
#pragma once

#include "tests/support/ir/test_instruction.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

namespace TARN::Test
{

/// Appends `count` flags set one after another from r32, then one reader of each, from the last to the first, so that
/// all of them live at once. `rewrites`: a predicated write of each flag, which keeps its other lanes, comes between.
/// `flagRows` 2 makes the flags, and their instructions, 32 lanes wide.
inline void AppendLiveFlags(CIRProgram& ir, uint32_t count, bool rewrites, uint32_t flagRows = 1)
{
    const uint32_t width = flagRows == 2 ? 32 : 8;
    CBasicBlock& block = *CRandomAllocationProgram::Blocks(ir)[0];
    const CIRPosition last = CIRPosition(block.Instructions().end()).Previous();
    for (uint32_t flag = 0; flag < count; ++flag)
    {
        auto compare = MakeTestInstruction(ir.pool, IR_OPCODE::ADD_I32, {.sources = 1, .flagDestinations = 1}, width);
        ASSERT_TRUE(compare);
        compare->Source(0) = SIROperand::MakeSource(32);
        compare->FlagDestination() = SIROperand::MakeDestination(10 + flag * flagRows, flagRows);
        ASSERT_TRUE(block.InsertInstructionBefore(last, compare).Succeeded());
    }
    for (uint32_t flag = 0; rewrites && flag < count; ++flag)
    {
        auto rewrite = MakeTestInstruction(ir.pool, IR_OPCODE::ADD_I32, {.sources = 1, .flagDestinations = 1}, width);
        ASSERT_TRUE(rewrite);
        rewrite->isPredicated = true;
        rewrite->Source(0) = SIROperand::MakeSource(64);
        rewrite->FlagDestination() = SIROperand::MakeDestination(10 + flag * flagRows, flagRows);
        ASSERT_TRUE(block.InsertInstructionBefore(last, rewrite).Succeeded());
    }
    for (uint32_t flag = count; flag-- > 0;)
    {
        auto reader =
            MakeTestInstruction(ir.pool, IR_OPCODE::ADD_I32, {.sources = 1, .flagSources = 1, .destinations = 1}, width);
        ASSERT_TRUE(reader);
        reader->Source(0) = SIROperand::MakeSource(64);
        reader->FlagSource() = SIROperand::MakeSource(10 + flag * flagRows, flagRows);
        reader->SetDestinationOperand(0, SIROperand::MakeDestination(64));
        ASSERT_TRUE(block.InsertInstructionBefore(last, reader).Succeeded());
    }
}

} // namespace TARN::Test
