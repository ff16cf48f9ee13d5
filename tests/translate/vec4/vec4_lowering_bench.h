// Handler output made ready for lowering: native registers in place of the map's virtual ones, and the instructions
// lowered in the block of an IR bench.
#pragma once

#include "tests/support/ir/ir_bench.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace TARN::Test
{

/// Gives every register and flag of the block a native one: `registers` as given, the others from r12 on, four apart; the
/// flags the flag subregisters in turn.
inline void GiveNativeRegisters(CIRInstructionList& block, std::map<uint32_t, uint32_t> registers = {})
{
    std::map<uint32_t, uint32_t> flags;
    constexpr uint32_t g_cFlags[] = {0, 1, 2, 3};
    uint32_t nextRegister = 12;
    const auto rename = [&](SIROperand& operand, bool isFlag) {
        if (operand.IsImmediate() || (!isFlag && !operand.IsPresent()))
            return;
        auto& table = isFlag ? flags : registers;
        auto found = table.find(operand.Register());
        if (found == table.end())
        {
            ASSERT_TRUE(!isFlag || flags.size() < std::size(g_cFlags)) << "more flags than the machine has";
            const uint32_t native = isFlag ? g_cFlags[flags.size()] : nextRegister;
            if (!isFlag)
                nextRegister += 4;
            found = table.emplace(operand.Register(), native).first;
        }
        operand.SetRegister(found->second);
    };
    for (CIRInstruction& instruction : block)
    {
        const uint32_t destinations = instruction.GetDestinationCount();
        for (uint32_t slot = 0; slot < instruction.GetDestinationSlotCount(); ++slot)
            rename(instruction.Destination(slot), slot >= destinations);
        const uint32_t sources = instruction.GetCountedSourceCount();
        for (uint32_t slot = 0; slot < instruction.GetSourceSlotCount(); ++slot)
            rename(instruction.Source(slot), slot >= sources);
    }
}

/// Moves the instructions of `block` into the bench's block as they stand and lowers them; the listing, which ends in
/// "status <word>" when one fails to lower.
inline std::string LowerVec4Block(CIRInstructionList& block, CIRBench& bench)
{
    std::vector<CIRInstructionRef> made;
    for (CIRInstruction& instruction : block)
        made.emplace_back(&instruction);
    block.Clear();
    for (const CIRInstructionRef& instruction : made)
    {
        // The operands are set already: the text leaves every slot alone.
        std::string untouched;
        for (uint32_t slot = 0; slot < instruction->GetDestinationCount(); ++slot)
            untouched += "_ ";
        untouched += "=";
        for (uint32_t slot = 0; slot < instruction->GetCountedSourceCount(); ++slot)
            untouched += " _";
        bench.Append(instruction, untouched);
    }
    return bench.LowerBlock();
}

} // namespace TARN::Test
