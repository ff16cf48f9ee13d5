// The block of a SIMD stage layer as text: the IR printer's lines with the registers and flags that a test names shown by
// their names, and each output write followed by its offset, "end" when it ends the thread and "last" when it is the last
// of a hull phase.
#pragma once

#include "ir/instruction_list.h"
#include "ir/kinds/urb/output_write_instruction.h"
#include "tests/support/ir/ir_printer.h"

#include <cstdint>
#include <map>
#include <regex>
#include <string>

namespace TARN::Test
{

inline std::string PrintSimdStageBlock(const CIRInstructionList& block, const std::map<uint32_t, std::string>& names)
{
    std::string text;
    for (const CIRInstruction& instruction : block)
    {
        text += PrintInstruction(instruction);
        if (instruction.Opcode() == IR_OPCODE::OUTPUT_WRITE)
        {
            const SOutputMessageSettings& settings = static_cast<const CIROutputWriteInstruction&>(instruction).Settings();
            text += " @" + std::to_string(settings.offset);
            if (instruction.EndsThread())
                text += " end";
            if (settings.endsPhase)
                text += " last";
        }
        text += "\n";
    }
    // Registers print as rN and flags as fN; both draw their numbers from one count, so one table names them.
    static const std::regex number(R"(\b[rf](\d+)\b)");
    std::string named;
    auto last = text.cbegin();
    for (std::sregex_iterator match(text.begin(), text.end(), number), end; match != end; ++match)
    {
        named.append(last, (*match)[0].first);
        const auto found = names.find(static_cast<uint32_t>(std::stoul((*match)[1].str())));
        named += found != names.end() ? found->second : match->str();
        last = (*match)[0].second;
    }
    return named.append(last, text.cend());
}

} // namespace TARN::Test
