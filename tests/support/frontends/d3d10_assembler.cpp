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

/// The register that a declaration names, as a signature entry gives it.
struct SDeclaredRegister
{
    uint32_t file = 0;
    uint32_t number = 0; ///< the last index
    uint8_t mask = 0;
    uint32_t systemValue = 0;
};

class CLineAssembler
{
public:
    explicit CLineAssembler(const std::string& line) : m_line(line), m_next(line.c_str()) {}

    D3D10_OPCODE GetOpcode() const { return m_opcode; }
    /// What the first operand of the line named, and the number after it.
    const SDeclaredRegister& GetDeclaredRegister() const { return m_declared; }

    Words Assemble()
    {
        const std::string name = Name(/*withDigits=*/true);
        const bool isData = name == "icb";
        const uint32_t opcode = Find(Opcodes(), isData ? "custom_data" : name);
        Words words = {opcode};
        while (Accept("."))
            Control(words);

        m_opcode = static_cast<D3D10_OPCODE>(opcode);
        const SD3D10OpcodeInfo& info = *FindD3D10OpcodeInfo(m_opcode);
        for (uint32_t position = 0; !IsAtEnd() && (position == 0 || Accept(",")); ++position)
        {
            const bool takesMask = IsDeclaration(info.opcode) || position < info.destinationCount;
            const bool isNumber = IsAtNumber();
            Append(words, isNumber ? Words{Number()} : Operand(takesMask));
            if (position == 0 && !isNumber)
                m_declared = m_operand;
            else if (position == 1 && isNumber)
                m_declared.systemValue = words.back();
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
        const uint32_t file = Find(RegisterFiles(), Name());
        Words words = {file << 12};
        uint32_t indexCount = 0;
        uint32_t lastIndex = 0;
        if (std::isdigit(*m_next))
        {
            char* end = nullptr;
            words.push_back(static_cast<uint32_t>(std::strtoul(m_next, &end, 10)));
            m_next = end;
            ++indexCount;
            lastIndex = words.back();
        }
        for (; Accept("["); ++indexCount)
        {
            const uint32_t form = Index(words);
            words[0] |= form << (22 + 3 * indexCount);
            lastIndex = form == 0 ? words.back() : 0;
        }
        const std::string letters = Accept(".") ? Name() : indexCount != 0 ? "xyzw" : "";
        words[0] |= indexCount << 20 | Channels(letters, takesMask);
        m_operand = {file, lastIndex, static_cast<uint8_t>(letters.empty() ? 0xF : (words[0] >> 4 & 0xF)), 0};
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
    D3D10_OPCODE m_opcode = {};
    SDeclaredRegister m_operand = {}; ///< the last operand read
    SDeclaredRegister m_declared = {};
};

/// From a profile such as "vs_4_1".
uint32_t AssembleVersion(const std::string& profile)
{
    const size_t programType = std::string_view("pvghdc").find(profile[0]);
    const bool isProfile = profile.size() == 6 && programType != std::string_view::npos;
    EXPECT_TRUE(isProfile) << profile;
    return isProfile ? static_cast<uint32_t>(programType << 16 | (profile[3] & 15u) << 4 | (profile[5] & 15u)) : 0;
}

/// The signatures that a runtime hands over with a shader: each input and output register that it declares, a hull's
/// outputs of the fork and join phases as patch constants. A hull without a control-point phase passes its input control
/// points on as they came.
class CDeclaredSignatures
{
public:
    explicit CDeclaredSignatures(SD3D10Shader& shader) : m_shader(shader) {}

    void Add(D3D10_OPCODE opcode, const SDeclaredRegister& declared)
    {
        using enum D3D10_OPCODE;
        if (opcode == HS_CONTROL_POINT_PHASE || opcode == HS_FORK_PHASE || opcode == HS_JOIN_PHASE)
        {
            m_hasControlPointPhase |= opcode == HS_CONTROL_POINT_PHASE;
            m_isInPatchConstantPhase = opcode != HS_CONTROL_POINT_PHASE;
            return;
        }
        const bool isInput = opcode >= DCL_INPUT && opcode <= DCL_INPUT_PS_SIV;
        const bool isOutput = opcode >= DCL_OUTPUT && opcode <= DCL_OUTPUT_SIV;
        const auto file = [](const char* name) { return RegisterFiles().at(name); };
        if (isInput && (declared.file == file("input") || declared.file == file("input_control_point")))
            AddEntry(m_shader.declaredInputs, declared);
        else if (isInput && declared.file == file("input_patch_constant"))
            AddEntry(m_shader.declaredPatchConstants, declared);
        else if (isOutput && declared.file == file("output"))
            AddEntry(m_isInPatchConstantPhase ? m_shader.declaredPatchConstants : m_shader.declaredOutputs, declared);
    }

    void Finish(SHADER_TYPE stage)
    {
        if (stage == SHADER_TYPE::HULL && !m_hasControlPointPhase)
            m_shader.declaredOutputs = m_shader.declaredInputs;
    }

private:
    /// A register declared twice with one system value, as in two phases, is one entry of the channels of both; channels of
    /// other system values, as the factors of a patch that share a register, are entries of their own.
    static void AddEntry(std::vector<SD3D11SignatureEntry>& entries, const SDeclaredRegister& declared)
    {
        for (SD3D11SignatureEntry& entry : entries)
        {
            if (entry.head.registerNumber == declared.number && entry.head.systemValue == declared.systemValue)
            {
                entry.head.mask |= declared.mask;
                return;
            }
        }
        entries.push_back({{declared.systemValue, declared.number, declared.mask}, {}});
    }

    SD3D10Shader& m_shader;
    bool m_hasControlPointPhase = false;
    bool m_isInPatchConstantPhase = false;
};

} // namespace

SD3D10Shader AssembleD3D10(std::string_view text)
{
    const std::vector<std::string> lines = SplitInstructions(text);
    Words tokens = {AssembleVersion(lines.at(0)), 0};
    SD3D10Shader shader;
    CDeclaredSignatures signatures(shader);
    for (const std::string& line : std::span(lines).subspan(1))
    {
        CLineAssembler assembler(line);
        Append(tokens, assembler.Assemble());
        signatures.Add(assembler.GetOpcode(), assembler.GetDeclaredRegister());
    }
    tokens[1] = static_cast<uint32_t>(tokens.size());
    shader.tokens = tokens;
    signatures.Finish(shader.GetStage());
    return shader;
}

} // namespace TARN::Test
