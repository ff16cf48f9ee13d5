/*
 * Turns one line of text into settings on the operand slots an instruction already has.
 * SetOperands splits the line at whitespace, picks a slot by running counters and hands each word
 * to ApplyOperand, which sets the register or immediate first and the colon options after it, so
 * an option can override the register part. The helpers consume a string_view from the front, each
 * seeing only what the one before left. Mistakes become gtest failures; an ASSERT inside a helper
 * returns from that helper only, so later words are still applied.
 */
#include "tests/support/ir/operand_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>

namespace TARN
{

namespace
{

// ApplyOption casts the position found here to IR_TYPE, so `i8` at position 4 becomes the
// enumerator with value 4. The order has to match the enum's.
constexpr std::string_view g_cTypeNames[] = {"untyped", "f16", "f32", "f64", "i8",   "i16",   "i32",   "i64",
                                             "u8",      "u16", "u32", "u64", "raw8", "raw16", "raw32", "raw64"};

// A point selects float parsing and returns the bit pattern, so 1.5 gives 0x3fc00000. Anything
// else is an integer in base 0, where 0x means hexadecimal and a leading 0 octal; -1 wraps to
// 0xffffffff.
uint32_t ParseNumber(std::string_view text)
{
    const std::string digits(text);
    char* end = nullptr;
    const bool isFloat = digits.find('.') != std::string::npos;
    const uint32_t bits = isFloat ? std::bit_cast<uint32_t>(std::strtof(digits.c_str(), &end))
                                  : static_cast<uint32_t>(std::strtoll(digits.c_str(), &end, 0));
    EXPECT_TRUE(!digits.empty() && *end == 0) << "not a number: " << text;
    return bits;
}

bool TakePrefix(std::string_view& text, std::string_view prefix)
{
    const bool hasPrefix = text.starts_with(prefix);
    if (hasPrefix)
        text.remove_prefix(prefix.size());
    return hasPrefix;
}

/// Removes and returns the text up to the next separator, and drops that too.
std::string_view TakeField(std::string_view& text, char separator)
{
    const std::string_view field = text.substr(0, text.find(separator));
    // Without a separator the field is the whole text, and the min keeps the extra character from
    // running past the end.
    text.remove_prefix(std::min(text.size(), field.size() + 1));
    return field;
}

void ApplyOption(SIROperand& operand, std::string_view option, bool isSource)
{
    const auto* type = std::ranges::find(g_cTypeNames, option);
    // A source's type bits are its modifiers: it reads as its instruction's type.
    if (type != std::end(g_cTypeNames) && isSource)
        ADD_FAILURE() << "a source has no data type: " << option;
    else if (type != std::end(g_cTypeNames))
        operand.SetDataType(static_cast<IR_TYPE>(type - g_cTypeNames));
    else if (option == "16" || option == "8")
        operand.SetSelector(option == "16" ? OPERAND_SELECTOR::BITS16 : OPERAND_SELECTOR::BITS8);
    else if (option == "packed")
        operand.SetPacked();
    else if (option == "narrow")
        operand.SetNarrowed();
    else if (option == "sat")
        operand.SetSaturated();
    else if (option == "rep")
        operand.SetReplicated();
    else if (option == "byte")
        operand.SetByteView();
    else if (option == "word")
        operand.SetWordView();
    else if (option == "sext")
        operand.SetSignExtended();
    else if (option == "zext")
        operand.SetZeroExtended();
    else if (TakePrefix(option, "e"))
        operand.SetElement(ParseNumber(option));
    else if (TakePrefix(option, "x"))
        operand.SetRegisterCount(ParseNumber(option));
    else
        ADD_FAILURE() << "unknown operand option " << option;
}

void ApplyChannels(SIROperand& operand, std::string_view letters, bool isMask)
{
    uint32_t mask = 0, swizzle = 0;
    for (uint32_t place = 0; place < 4; ++place)
    {
        // A short list repeats its last letter: as a swizzle `yw` reads y, w, w, w and gives 0xfd,
        // while as a mask the repeats change nothing and it gives 0xa. An unknown letter yields
        // npos, which the cast turns into a large number that the assertion catches.
        const auto channel =
            static_cast<uint32_t>(std::string_view("xyzw").find(letters[std::min<size_t>(place, letters.size() - 1)]));
        ASSERT_LT(channel, 4u) << "not channels: " << letters;
        mask |= 1u << channel;
        swizzle |= channel << (2 * place);
    }
    operand.SetSwizzle(static_cast<uint8_t>(isMask ? mask : swizzle));
}

void ApplyRegister(SIROperand& operand, std::string_view name, bool isSource, bool hasMask)
{
    if (isSource)
    {
        operand.ClearImmediate();
        // The sign has to stand before the bar, as in `-|r4|`. Both modifiers are written either
        // way, as false when the text lacks them.
        operand.SetNegated(TakePrefix(name, "-"));
        operand.SetAbsolute(TakePrefix(name, "|"));
        name = TakeField(name, '|');
        operand.SetRegisterCount(std::max(operand.RegisterCount(), 1u));
    }
    ASSERT_TRUE(TakePrefix(name, "r") || TakePrefix(name, "f")) << "not a register: " << name;
    operand.SetRegister(ParseNumber(TakeField(name, '.')));
    while (!name.empty())
    {
        const std::string_view suffix = TakeField(name, '.');
        if (!std::isdigit(suffix.front()))
        {
            ApplyChannels(operand, suffix, hasMask);
            continue;
        }
        operand.SetElement(ParseNumber(suffix));
        if (isSource)
        {
            // One element means one register, whatever count the kind set; an option such as `:x2`
            // comes later and still wins.
            operand.SetScalar();
            operand.SetRegisterCount(1);
        }
    }
}

void ApplyOperand(SIROperand& operand, std::string_view text, bool isSource, bool hasMask)
{
    std::string_view name = TakeField(text, ':');
    if (name == "none")
        operand.SetRegisterCount(0);
    else if (TakePrefix(name, "#"))
        operand.SetImmediate(ParseNumber(name));
    else if (name != "_")
        ApplyRegister(operand, name, isSource, hasMask);
    while (!text.empty())
        ApplyOption(operand, TakeField(text, ':'), isSource);
}

} // namespace

void SetOperands(CIRInstruction& instruction, std::string_view text)
{
    SCOPED_TRACE(text);
    std::istringstream words{std::string(text)};
    bool isSource = false;
    uint32_t registers = 0, flags = 0;
    for (std::string word; words >> word;)
    {
        std::string_view operand = word;
        if (operand == "=")
        {
            isSource = true;
            registers = flags = 0;
        }
        else if (TakePrefix(operand, "tied="))
        {
            // The count before appending is the index of the new tied source and also of the
            // destination it takes its register count from. Its channels are read as a write mask,
            // like a destination's.
            const uint32_t tied = instruction.GetTiedSourceCount();
            ASSERT_LT(tied, instruction.GetDestinationCount());
            instruction.AppendExtraSource(instruction.Destination(tied).RegisterCount());
            ApplyOperand(instruction.TiedSource(tied), operand, true, true);
        }
        else if (TakePrefix(operand, "implicit="))
        {
            SIROperand source = SIROperand::MakeSource(0, instruction.Destination(0).RegisterCount());
            ApplyOperand(source, operand, true, false);
            ASSERT_TRUE(instruction.AppendImplicitSource(source).Succeeded());
        }
        else
        {
            const std::span<SIROperand> slots = isSource ? instruction.SourceSlots() : instruction.DestinationSlots();
            // Flag slots follow the register slots, so the two are counted apart. With one
            // destination and two counted sources, `r10 f1 = r2 r4 f0` fills destination slots 0
            // and 1 and source slots 0, 1 and 2. Only a word starting with f takes a flag slot;
            // `_`, `none` and immediates use up a register slot.
            const uint32_t firstFlag = isSource ? instruction.GetCountedSourceCount() : instruction.GetDestinationCount();
            const bool isFlag = operand.starts_with('f');
            const uint32_t slot = isFlag ? firstFlag + flags++ : registers++;
            ASSERT_LT(slot, isFlag ? slots.size() : firstFlag) << "no slot for " << word;
            ApplyOperand(slots[slot], operand, isSource, !isSource);
        }
    }
}

void AssignRegisters(CIRInstruction& instruction)
{
    uint32_t next = 2;
    // Each operand starts where the previous one ended: sources of 2 and 1 registers get r2 and
    // r4, and the first destination r5.
    const auto take = [&](SIROperand& operand) { operand.SetRegister(std::exchange(next, next + operand.RegisterCount())); };
    for (SIROperand& source : instruction.CountedSources())
    {
        if (source.IsPresent())
            take(source);
        else if (!source.IsImmediate())
            source.SetImmediate(1);
    }
    for (SIROperand& destination : instruction.Destinations())
        take(destination);
    const std::span<SIROperand> flags = instruction.DestinationSlots().subspan(instruction.GetDestinationCount());
    for (uint32_t index = 0; SIROperand & flag : flags)
        flag.SetRegister(flags.size() > 1 ? index++ : (flag.RegisterCount() > 1 ? 0 : 1));
    // Flag sources of the same size share a number; f2 and f3 stay clear of the f0 and f1 that a
    // lone flag destination can cover.
    for (SIROperand& flag : instruction.FlagSources())
        flag.SetRegister(flag.RegisterCount() > 1 ? 2 : 3);
}

} // namespace TARN
