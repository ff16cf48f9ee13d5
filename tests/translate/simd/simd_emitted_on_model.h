// What a test emitted into a block, with physical registers in place of the virtual ones, lowered into a kernel that ends
// the thread after it and loaded into the model of the machine.
#pragma once

#include "tests/model/model_bench.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/ir/ir_printer.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace TARN::Test
{

/// Where the registers go that a test names none for: the next one is `first` plus `step` times the count of registers
/// named so far.
struct SOtherRegisters
{
    uint32_t first = 0;
    uint32_t step = 1;
};

/// The operands of a printed instruction with each virtual register renamed: as `names` says, or as the next of
/// `others`, which `names` then keeps.
inline std::string PhysicalOperands(const CIRInstruction& instruction, std::map<uint32_t, uint32_t>& names,
                                    SOtherRegisters others)
{
    const std::string line = PrintInstruction(instruction);
    const std::string operands = line.substr(line.find(") ") + 2);
    static const std::regex g_cRegister("r([0-9]+)");
    std::string renamed;
    auto at = operands.cbegin();
    for (std::sregex_iterator match(operands.begin(), operands.end(), g_cRegister), end; match != end; ++match)
    {
        renamed.append(at, operands.cbegin() + match->position());
        const uint32_t number = static_cast<uint32_t>(std::stoul((*match)[1]));
        if (!names.contains(number))
            names[number] = others.first + others.step * static_cast<uint32_t>(names.size());
        renamed += "r" + std::to_string(names[number]);
        at = operands.cbegin() + match->position() + match->length();
    }
    renamed.append(at, operands.cend());
    return renamed;
}

class CEmittedOnModel
{
public:
    /// Takes the instructions out of `block`, renames their registers (see `PhysicalOperands`), lowers them, which must
    /// need no status, ends the thread after them and loads the kernel into the model.
    CEmittedOnModel(RENDER_CORE_FAMILY family, CIRInstructionList& block, std::map<uint32_t, uint32_t>& names,
                    SOtherRegisters others)
        : m_bench(family), m_model(family)
    {
        std::vector<CIRInstructionRef> made;
        for (CIRInstruction& instruction : block)
            made.emplace_back(&instruction);
        std::vector<std::string> operands;
        for (const CIRInstructionRef& instruction : made)
            operands.push_back(PhysicalOperands(*instruction, names, others));
        block.Clear();
        for (size_t index = 0; index < made.size(); ++index)
            m_bench.Append(made[index], operands[index]);
        m_listing = m_bench.LowerBlock();
        EXPECT_EQ(m_listing.find("status"), std::string::npos) << m_listing;
        const CNativeEmitter emitter(*m_bench.kernel);
        ExpectOk(emitter.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));
        m_model.AddUnit(m_endOfThread);
        m_model.LoadCode(std::span<const uint8_t>(m_bench.buffer.GetContiguousData(), m_bench.buffer.Size()));
    }

    CModelThread& Thread() { return m_model.Thread(); }

    /// Runs the kernel, which must finish.
    void Run()
    {
        const SModelRun run = m_model.Run(10'000);
        EXPECT_TRUE(run.Finished()) << run.message << "\n" << m_listing;
    }

private:
    CIRBench m_bench;
    std::string m_listing;
    CEndOfThreadUnit m_endOfThread;
    CMachineModel m_model;
};

} // namespace TARN::Test
