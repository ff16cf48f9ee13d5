#include "tests/support/frontends/d3d10_assembler.h"

#include "frontends/d3d10/tokens/token_format.h"
#include "tests/support/enumerator_names.h"
#include "tests/support/il/text/il_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

namespace TARN::Test
{
namespace
{

using Words = std::vector<uint32_t>;
using Numbers = std::map<std::string, uint32_t>;

// The field positions are written down here a second time on purpose: tests must not share them with the reader.
constexpr uint32_t g_cExtended = 1u << 31;

Numbers NumbersByLowerCaseName(std::vector<std::string> names)
{
    Numbers numbers;
    for (uint32_t number = 0; number < names.size(); ++number)
    {
        for (char& letter : names[number])
            letter = static_cast<char>(std::tolower(letter));
        numbers[names[number]] = number;
    }
    return numbers;
}

const Numbers& Opcodes()
{
    static const Numbers opcodes = NumbersByLowerCaseName(NamesUpTo<D3D10_OPCODE::RESERVED_235>());
    return opcodes;
}

const Numbers& RegisterFiles()
{
    static const Numbers files = [] {
        Numbers numbers = NumbersByLowerCaseName(NamesUpTo<D3D10_OPERAND_TYPE::CYCLE_COUNTER>());
        const std::pair<const char*, const char*> shortNames[] = {{"r", "temp"},
                                                                  {"v", "input"},
                                                                  {"o", "output"},
                                                                  {"x", "indexable_temp"},
                                                                  {"s", "sampler"},
                                                                  {"t", "resource"},
                                                                  {"u", "uav"},
                                                                  {"g", "shared_memory"},
                                                                  {"cb", "constant_buffer"},
                                                                  {"icb", "immediate_constant_buffer"},
                                                                  {"label", "subroutine"},
                                                                  {"null", "null_register"},
                                                                  {"fb", "function_body"},
                                                                  {"fp", "interface"},
                                                                  {"this", "this_pointer"},
                                                                  {"vicp", "input_control_point"},
                                                                  {"vocp", "output_control_point"},
                                                                  {"vpc", "input_patch_constant"},
                                                                  {"m", "stream"}};
        for (const auto& [shortName, name] : shortNames)
            numbers[shortName] = numbers.at(name);
        return numbers;
    }();
    return files;
}

void Append(Words& words, const Words& more)
{
    words.insert(words.end(), more.begin(), more.end());
}

class CLineAssembler
{
public:
    explicit CLineAssembler(const std::string& line) : m_line(line), m_next(line.c_str()) {}

    Words Assemble()
    {
        const std::string name = Name(/*withDigits=*/true);
        const bool isData = name == "icb";
        const uint32_t opcode = Find(Opcodes(), isData ? "custom_data" : name);
        Words words = {opcode};
        while (Accept("."))
            Control(words);

        const SD3D10OpcodeInfo& info = *FindD3D10OpcodeInfo(static_cast<D3D10_OPCODE>(opcode));
        for (uint32_t position = 0; !IsAtEnd() && (position == 0 || Accept(",")); ++position)
        {
            const bool takesMask = IsDeclaration(info.opcode) || position < info.destinationCount;
            Append(words, IsAtNumber() ? Words{Number()} : Operand(takesMask));
        }
        EXPECT_TRUE(IsAtEnd()) << "cannot read \"" << m_next << "\" in " << m_line;

        const auto length = static_cast<uint32_t>(words.size());
        words[0] |= isData ? 3 << 11 : length << 24;
        if (isData)
            words.insert(words.begin() + 1, length + 1);
        return words;
    }

private:
    void Control(Words& words)
    {
        const std::string name = Name();
        Words arguments = Accept("(") ? Values() : Words();
        arguments.resize(3);
        if (name == "offset" || name == "dim")
        {
            words.back() |= g_cExtended;
            words.push_back(name == "dim" ? 2 | arguments[0] << 6
                                          : 1 | (arguments[0] & 15) << 9 | (arguments[1] & 15) << 13 | (arguments[2] & 15) << 17);
            return;
        }
        words[0] |= Find({{"mode", arguments[0] << 11}, {"sat", 1 << 13}, {"nz", 1 << 18}, {"precise", 15 << 19}}, name);
    }

    Words Operand(bool takesMask)
    {
        if (Accept("l("))
        {
            Words words = Values();
            words.insert(words.begin(), 4 << 12 | (words.size() == 1 ? 1 : 2));
            return words;
        }

        uint32_t extension = Accept("-") ? 1 << 6 : 0;
        extension |= Accept("|") ? 2 << 6 : 0;
        Words words = {Find(RegisterFiles(), Name()) << 12};
        uint32_t indexCount = 0;
        if (std::isdigit(*m_next))
        {
            char* end = nullptr;
            words.push_back(static_cast<uint32_t>(std::strtoul(m_next, &end, 10)));
            m_next = end;
            ++indexCount;
        }
        for (; Accept("["); ++indexCount)
        {
            const uint32_t form = Index(words);
            words[0] |= form << (22 + 3 * indexCount);
        }
        const std::string letters = Accept(".") ? Name() : indexCount != 0 ? "xyzw" : "";
        words[0] |= indexCount << 20 | Channels(letters, takesMask);
        Accept("|");
        while (Accept(":"))
            extension |= Find({{"f16", 1 << 14}, {"i16", 4 << 14}, {"u16", 5 << 14}, {"nonuniform", 1 << 17}}, Name(true));

        if (extension != 0)
        {
            words[0] |= g_cExtended;
            words.insert(words.begin() + 1, extension | 1);
        }
        return words;
    }

    /// Appends the index and gives its form.
    uint32_t Index(Words& words)
    {
        const Words relative = IsAtNumber() ? Words() : Operand(/*takesMask=*/false);
        const bool hasValue = relative.empty() || Accept("+");
        if (hasValue)
            words.push_back(Number());
        Append(words, relative);
        EXPECT_TRUE(Accept("]")) << m_line;
        return relative.empty() ? 0 : hasValue ? 3 : 2;
    }

    static uint32_t Channels(const std::string& letters, bool takesMask)
    {
        if (letters.empty())
            return 1;
        uint32_t mask = 0;
        uint32_t swizzle = 0;
        for (size_t position = 0; position < 4; ++position)
        {
            const size_t channel = std::string_view("xyzw").find(letters[std::min(position, letters.size() - 1)]) & 3;
            mask |= 1u << channel;
            swizzle |= static_cast<uint32_t>(channel) << 2 * position;
        }
        return 2 | (takesMask ? mask << 4 : letters.size() == 1 ? 2 << 2 | (swizzle & 3) << 4 : 1 << 2 | swizzle << 4);
    }

    /// Up to and with the closing parenthesis.
    Words Values()
    {
        Words values = {Number()};
        while (Accept(","))
            values.push_back(Number());
        EXPECT_TRUE(Accept(")")) << m_line;
        return values;
    }

    uint32_t Number()
    {
        char* end = nullptr;
        auto value = static_cast<uint32_t>(std::strtoll(m_next, &end, 0));
        if (*end == '.')
            value = std::bit_cast<uint32_t>(std::strtof(m_next, &end));
        m_next = end;
        return value;
    }

    std::string Name(bool withDigits = false)
    {
        std::string name;
        for (IsAtEnd(); std::isalpha(*m_next) || *m_next == '_' || (withDigits && std::isdigit(*m_next)); ++m_next)
            name += *m_next;
        return name;
    }

    uint32_t Find(const Numbers& numbers, const std::string& name) const
    {
        EXPECT_TRUE(numbers.contains(name)) << "unknown name \"" << name << "\" in " << m_line;
        return numbers.contains(name) ? numbers.at(name) : 0;
    }

    /// Like the two below, skips blanks.
    bool IsAtEnd()
    {
        while (*m_next == ' ')
            ++m_next;
        return *m_next == '\0';
    }

    bool IsAtNumber() { return !IsAtEnd() && std::isdigit(m_next[*m_next == '-']); }

    bool Accept(std::string_view text)
    {
        const bool isThere = !IsAtEnd() && std::string_view(m_next).starts_with(text);
        m_next += isThere ? text.size() : 0;
        return isThere;
    }

    const std::string& m_line;
    const char* m_next;
};

/// From a profile such as "vs_4_1".
uint32_t AssembleVersion(const std::string& profile)
{
    const size_t programType = std::string_view("pvghdc").find(profile[0]);
    const bool isProfile = profile.size() == 6 && programType != std::string_view::npos;
    EXPECT_TRUE(isProfile) << profile;
    return isProfile ? static_cast<uint32_t>(programType << 16 | (profile[3] & 15u) << 4 | (profile[5] & 15u)) : 0;
}

} // namespace

SD3D10Shader AssembleD3D10(std::string_view text)
{
    const std::vector<std::string> lines = SplitInstructions(text);
    Words tokens = {AssembleVersion(lines.at(0)), 0};
    for (const std::string& line : std::span(lines).subspan(1))
        Append(tokens, CLineAssembler(line).Assemble());
    tokens[1] = static_cast<uint32_t>(tokens.size());
    return {tokens};
}

} // namespace TARN::Test
