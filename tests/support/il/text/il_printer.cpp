/*
 * Writes IL instructions as the text that the assembler reads, in one fixed spelling. PrintIL
 * joins the opcode with its modifiers, the destinations, the sources and then the attributes, and
 * each part adds only what differs from the default. Register printing is recursive, since an
 * index inside brackets may be a register with an index of its own. CanonicalIL sends text through
 * the parser and back through the printer, so that two spellings of one instruction compare equal.
 */
#include "tests/support/il/text/il_text.h"

#include "il/opcode_properties.h"
#include "tests/support/il/text/il_names.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace TARN::Test
{
namespace
{

// `text` is built before the call, whether or not it is used. Callers may therefore pass only
// expressions that can be evaluated when `present` is false too.
std::string Optional(bool present, const std::string& text)
{
    return present ? text : std::string();
}

char Letter(SHADER_CHANNEL channel)
{
    return "xyzw"[ChannelIndex(channel)];
}

std::string PrintPrecision(IL_PRECISION precision)
{
    return Optional(precision != IL_PRECISION::FULL, ':' + NameIn(g_cPrecisionNames, precision));
}

/// The shortest decimal that reads back as `value`, recognisable as a float.
std::string PrintFloat(float value)
{
    // Nine significant digits identify any finite float, so the loop ends with a text that reads
    // back exactly. 0.1f is done at six digits, while 16777216 needs eight, because "1.67772e+07"
    // reads back as 16777200.
    char text[32];
    for (int digits = 6; digits <= 9; ++digits)
    {
        std::snprintf(text, sizeof(text), "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value)
            break;
    }
    const std::string printed = text;
    // Without a point or an exponent the parser would take the text for an integer: "1" becomes
    // "1.0" and "16777216" becomes "16777216.0", while "1e+06" stays.
    return printed + Optional(printed.find_first_of(".e") == std::string::npos, ".0");
}

// Chooses the spelling from the operand type and the bits. An F32 operand prints as a float when
// it is zero or normal; infinities, NaNs and denormals go on to the integer forms, which keep
// their exact bits. For other types with a float sign the bits are only taken for a float of
// moderate size, so a small integer such as 5, a tiny denormal as a float, still prints as "5".
std::string PrintValue(uint32_t bits, IL_OPERAND_TYPE type)
{
    const auto real = std::bit_cast<float>(bits);
    const auto integer = static_cast<int32_t>(bits);
    if (type == IL_OPERAND_TYPE::F32 ? real == 0 || std::isnormal(real)
                                     : HasFloatSign(type) && std::fabs(real) > 1e-9f && std::fabs(real) < 1e9f)
        return PrintFloat(real);
    // Small magnitudes read best as signed decimals: 0xFFFFFFFF gives "-1". Anything from 0x10000
    // up goes to hexadecimal, so F32 infinity prints as "0x7F800000".
    if (integer > -0x10000 && integer < 0x10000)
        return std::to_string(integer);
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", bits);
    return text;
}

// Declared ahead because the calls form a circle: PrintSource, PrintRegister, PrintIndex and
// PrintSource again.
std::string PrintSource(const SShaderSourceOperand& source, IL_OPERAND_TYPE type = IL_OPERAND_TYPE::NONE);

// Gives the inside of one index. Without a register it is the bare offset; with one,
// `registerOffset` becomes the indirect offset of that register, in case it is indexed itself. An
// offset of -4 prints as " - 4", and the 64-bit absolute value keeps the smallest int32_t from
// overflowing.
std::string PrintIndex(bool hasRegister, SShaderSourceRegisterToken index, int32_t registerOffset, bool hasOffset, int32_t offset)
{
    if (!hasRegister)
        return std::to_string(offset);
    return PrintSource({.token = index, .indirectOffset = registerOffset}) +
           Optional(hasOffset, (offset < 0 ? " - " : " + ") + std::to_string(std::llabs(offset)));
}

std::string PrintRegister(const SShaderSourceOperand& operand)
{
    const SShaderSourceRegisterToken& token = operand.token;
    std::string text = NameIn(RegisterNames(), token.type);
    // Measured before anything is appended. Names of up to three letters, such as "r", "cb" and
    // "ptr", show their number even when it is 0; longer ones, such as "null", show it only when
    // it is not 0.
    const bool isNumbered = text.size() <= 3;
    text += Optional(isNumbered || token.number != 0, std::to_string(token.number));
    if (token.IsIndirect())
        text += '[' +
                PrintIndex(token.hasIndirectRegister, operand.indirectRegister, operand.indirectRegisterOffset,
                           token.hasIndirectOffset, operand.indirectOffset) +
                ']';
    if (token.HasAccessIndex())
        text += '{' +
                PrintIndex(token.hasAccessRegister, operand.accessRegister, operand.accessRegisterOffset, token.hasAccessOffset,
                           operand.accessOffset) +
                '}';
    return text;
}

// An identity swizzle prints nothing and a replicated one a single letter, so .xxxx becomes ".x";
// any other is written with all four letters.
std::string PrintSwizzle(SShaderSwizzle swizzle)
{
    std::string text = ".";
    for (SHADER_CHANNEL channel : ChannelsOf(swizzle.IsReplicate() ? SHADER_MASK::X : SHADER_MASK::XYZW))
        text += Letter(swizzle.Select(channel));
    return Optional(!swizzle.IsIdentity(), text);
}

std::string PrintSource(const SShaderSourceOperand& source, IL_OPERAND_TYPE type)
{
    const SShaderSourceRegisterToken& token = source.token;
    std::string text;
    if (token.IsImmediate())
    {
        // For an immediate, `number` is the count of values, capped here at the size of the
        // channel array.
        for (uint32_t channel = 0; channel < token.number && channel < g_cChannelCount; ++channel)
            text += Optional(channel != 0, ", ") + PrintValue(source.immediate[channel], type);
        text = "l(" + text + ')';
    }
    else
    {
        text = PrintRegister(source) + PrintSwizzle(token.Swizzle());
    }
    // The bars enclose the register with its swizzle, the minus stands before them and the
    // suffixes follow, as in "-|r0.x|:16".
    const std::string bar = Optional(token.absolute, "|");
    return Optional(token.negate, "-") + bar + text + bar + PrintPrecision(token.precision) +
           Optional(token.nonUniform, ":nonuniform");
}

// A full mask is left out and an empty one is written "._", since leaving that out too would read
// as a full mask. `showsSaturation` is false when the opcode already carries ".sat".
std::string PrintDestination(const SShaderDestinationOperand& destination, bool showsSaturation)
{
    const SShaderDestinationRegisterToken& token = destination.token;
    std::string mask = token.writeMask == SHADER_MASK::NONE ? "._" : ".";
    for (SHADER_CHANNEL channel : ChannelsOf(token.writeMask))
        mask += Letter(channel);
    return PrintRegister(CILOperand(destination).AsSource()) + Optional(token.writeMask != SHADER_MASK::XYZW, mask) +
           PrintPrecision(token.precision) + Optional(token.saturate && showsSaturation, ":sat") +
           Optional(token.nonUniform, ":nonuniform") + Optional(token.clientFlag, ":flag");
}

std::string PrintOpcode(const CShaderInstruction& instruction)
{
    const SShaderOpcodeToken& header = instruction.GetHeader();
    std::string text = Optional(header.predicated, '(' + PrintSource({.token = instruction.GetPredicateRegister()}) + ") ");
    text += OpcodeName(header.opcode);
    text += Optional(header.comparison != IL_COMPARISON::NONE, '.' + NameIn(g_cComparisonNames, header.comparison));
    text += Optional(header.zeroTest != IL_ZERO_TEST::NONE, '.' + NameIn(g_cZeroTestNames, header.zeroTest));
    text += Optional(header.precise, ".precise") + Optional(header.partialPrecision, ".pp");
    text += Optional(header.returnsMappingStatus, ".status") + Optional(header.clientFlag, ".flag");
    return text + Optional(IsLoopStartOpcode(header.opcode) && instruction.GetIsSinglePassLoop(), ".single_pass");
}

std::string PrintAttributes(const CShaderInstruction& instruction)
{
    const SShaderOpcodeToken& header = instruction.GetHeader();
    const auto attribute = [](bool present, const std::string& name, const std::string& value) {
        return Optional(present, ' ' + name + '(' + value + ')');
    };
    const std::string offsets = std::to_string(instruction.GetSourceAddressOffsetU()) + ", " +
                                std::to_string(instruction.GetSourceAddressOffsetV()) + ", " +
                                std::to_string(instruction.GetSourceAddressOffsetW());

    std::string text = attribute(HasLabelOperand(header.opcode), "label", std::to_string(instruction.GetLabel()));
    text += attribute(IsStreamOpcode(header.opcode), "stream", std::to_string(instruction.GetAddressableStreamOutNo()));
    text += attribute(header.hasResourceType, "type", NameIn(ResourceTypeNames(), instruction.GetResourceType()));
    // The count is tested first, so that source 0 is not looked at in an instruction without
    // sources.
    text += attribute(instruction.GetSourceCount() != 0 && instruction.GetSourceRegister(0).hasAddressOffsets, "offset", offsets);
    return text + attribute(header.control != 0, "control", std::to_string(header.control));
}

} // namespace

std::string PrintIL(const CShaderInstruction& instruction)
{
    const uint32_t destinationCount = instruction.GetDestinationCount();
    // Saturation of a lone destination goes on the opcode, as in "ADD.sat r0". With several
    // destinations it could not be told which one is meant, so each carries its own ":sat".
    const bool saturatesOnOpcode = destinationCount == 1 && instruction.GetDestinationRegister(0).saturate;
    std::string text = PrintOpcode(instruction) + Optional(saturatesOnOpcode, ".sat");

    for (uint32_t index = 0; index < destinationCount; ++index)
        text += (index == 0 ? " " : ", ") + PrintDestination(instruction.GetDestination(index), !saturatesOnOpcode);
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        // Only the very first operand follows the opcode with a space. An instruction without
        // destinations starts its sources that way; otherwise source 0 continues the comma list.
        text += destinationCount + index == 0 ? " " : ", ";
        text += PrintSource(instruction.GetSource(index), GetOpcodeOperandType(instruction.GetOpcode(), index));
        if (IsPrintfOpcode(instruction.GetOpcode()))
        {
            const int32_t size = instruction.GetPrintfDataSize(index);
            text += ':' + NameIn(PrintfTypeNames(), instruction.GetPrintfDataType(index));
            text += Optional(size != g_cNoPrintfDataSize, '(' + std::to_string(size) + ')');
        }
    }
    return text + PrintAttributes(instruction);
}

std::string PrintIL(const CShaderInstructionList& list)
{
    std::string text;
    for (const CShaderInstruction* instruction : list.Instructions())
        text += (instruction ? PrintIL(*instruction) : "<empty>") + '\n';
    if (!text.empty())
        return text;

    // Reached when the list holds no instruction objects: the instructions are then decoded from
    // the byte stream, if there is one. The object lives outside the loop because its length,
    // known only after reading, moves the span on to the next instruction.
    CShaderInstruction instruction;
    for (std::span<const uint8_t> rest = list.GetStream(); !rest.empty(); rest = rest.subspan(instruction.GetLength()))
    {
        // After a failed read there is no length to step by, so the text so far is returned with a
        // closing mark.
        if (!instruction.ReadFromStream(rest.data(), static_cast<uint32_t>(rest.size()), list.GetVersion()).Succeeded())
            return text + "<unreadable>\n";
        text += PrintIL(instruction) + '\n';
    }
    return text;
}

std::string CanonicalIL(std::string_view text)
{
    std::string canonical;
    for (const std::string& line : SplitInstructions(text))
    {
        CShaderInstruction instruction;
        // A line that does not parse is kept as written, so it still shows up in a comparison.
        canonical += (ParseInstruction(line, instruction) ? PrintIL(instruction) : line) + '\n';
    }
    return canonical;
}

} // namespace TARN::Test
