/*
 * Prints an IR instruction as one line of text, built from left to right: the opcode and width,
 * the optional marks, the destinations, an equals sign and the sources. PrintOperand serves both
 * sides and shows on each only the modifiers that apply there.
 */
#include "tests/support/ir/ir_printer.h"

#include "tests/support/enumerator_names.h"

#include <cstdio>

namespace TARN
{

namespace
{

std::string OpcodeName(IR_OPCODE opcode)
{
    static const std::vector<std::string> names = Test::NamesUpTo<IR_OPCODE::NONE>();
    // Indexed without a range check, so the opcode may not lie beyond NONE, the last one named.
    return names[static_cast<uint32_t>(opcode)];
}

std::string Hexadecimal(uint32_t value)
{
    char digits[16];
    // The "#" flag adds the 0x prefix to every value but zero, which prints as "0".
    std::snprintf(digits, sizeof(digits), "%#x", value);
    return digits;
}

// Modifiers nest from the inside out: a negated absolute scalar gives "-|r2.1|", and a register
// count follows after that. Immediates are handled first and show none of these.
std::string PrintOperand(const SIROperand& operand, bool isFlag, bool isSource)
{
    if (operand.IsImmediate())
        return "#" + Hexadecimal(operand.Immediate());
    if (!operand.IsPresent())
        return "none";
    std::string text = (isFlag ? "f" : "r") + std::to_string(operand.Register());
    if (isSource && operand.IsScalar())
        text += "." + std::to_string(operand.Element());
    if (isSource && operand.IsAbsolute())
        text = "|" + text + "|";
    if (isSource && operand.IsNegated())
        text = "-" + text;
    if (operand.RegisterCount() != 1)
        text += ":x" + std::to_string(operand.RegisterCount());
    if (!isSource && operand.IsSaturated())
        text += ":sat";
    return text;
}

} // namespace

std::string PrintInstruction(const CIRInstruction& instruction)
{
    std::string text = OpcodeName(instruction.Opcode()) + " (" + std::to_string(instruction.Width()) + ")";
    if (instruction.ChannelGroup() != 0)
        text += " g" + std::to_string(instruction.ChannelGroup());
    if (instruction.IsNoMask())
        text += " nomask";
    if (instruction.IsPredicateInverted())
        text += " inverted";
    const auto destinations = instruction.DestinationSlots();
    // Flag operands sit at the end of the slots, so a slot from the ordinary count on gets the "f"
    // prefix. The sources below follow the same rule.
    for (uint32_t slot = 0; slot < destinations.size(); ++slot)
        text += " " + PrintOperand(destinations[slot], slot >= instruction.GetDestinationCount(), false);
    text += " =";
    const auto sources = instruction.SourceSlots();
    for (uint32_t slot = 0; slot < sources.size(); ++slot)
        text += " " + PrintOperand(sources[slot], slot >= instruction.GetCountedSourceCount(), true);
    return text;
}

std::string PrintInstructions(const CIRInstructionList& list)
{
    std::string text;
    for (const CIRInstruction& instruction : list)
        text += PrintInstruction(instruction) + "\n";
    return text;
}

} // namespace TARN
