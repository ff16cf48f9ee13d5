// The token layout is written out here a second time, so that the tests check the library's decoder against it.
#include "tests/support/frontends/d3d9_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

namespace TARN::Test
{
namespace
{

using Text = std::string_view;

constexpr uint32_t g_cParameterMark = 1u << 31;
constexpr uint32_t g_cCoIssued = 1u << 30;
constexpr uint32_t g_cPredicated = 1u << 28;
constexpr uint32_t g_cRelative = 1u << 13;
constexpr uint32_t g_cLowPrecision = 1u << 14;
constexpr uint32_t g_cVertex20 = 0xFFFE0200;
constexpr uint32_t g_cEndToken = 0xFFFF;

struct SName
{
    Text name;
    uint32_t bits;
};

// clang-format off
/// By number.
constexpr Text g_cOpcodes[] = {
    "nop", "mov", "add", "sub", "mad", "mul", "rcp", "rsq", "dp3", "dp4", "min", "max", "slt", "sge", "exp", "log",
    "lit", "dst", "lrp", "frc", "m4x4", "m4x3", "m3x4", "m3x3", "m3x2", "call", "callnz", "loop", "ret", "endloop", "label", "dcl",
    "pow", "crs", "sgn", "abs", "nrm", "sincos", "rep", "endrep", "if", "ifc", "else", "endif", "break", "breakc", "mova", "defb",
    "defi", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "texcoord", "texkill", "tex", "texbem", "texbeml", "texreg2ar", "texreg2gb", "texm3x2pad",
    "texm3x2tex", "texm3x3pad", "texm3x3tex", "reserved0", "texm3x3spec", "texm3x3vspec", "expp", "logp",
    "cnd", "def", "texreg2rgb", "texdp3tex", "texm3x2depth", "texdp3", "texm3x3", "texdepth",
    "cmp", "bem", "dp2add", "dsx", "dsy", "texldd", "setp", "texldl", "breakp"};
constexpr SName g_cOtherOpcodes[] = {
    {"texcrd", 64}, {"texld", 66}, {"texldp", 66 | 1 << 16}, {"texldb", 66 | 2 << 16}, {"phase", 0xFFFD}};
constexpr Text g_cOpcodesWithoutDestination[] = {"call", "callnz", "loop", "label", "rep", "if", "ifc", "break", "breakc", "breakp"};

/// From 1 on.
constexpr Text g_cComparisons[] = {"gt", "eq", "ge", "lt", "ne", "le"};
constexpr SName g_cResultModifiers[] = {
    {"sat", 1 << 20}, {"pp", 2 << 20}, {"centroid", 4 << 20},
    {"x2", 1 << 24}, {"x4", 2 << 24}, {"x8", 3 << 24}, {"d8", 13 << 24}, {"d4", 14 << 24}, {"d2", 15 << 24}};
/// The negated form of those that have one is the next number.
constexpr SName g_cSourceModifiers[] = {
    {"", 0}, {"_bias", 2}, {"_bx2", 4}, {"_x2", 7}, {"_dz", 9}, {"_db", 9}, {"_dw", 10}, {"_da", 10}, {"_abs", 11}};
constexpr uint32_t g_cComplementModifier = 6;
constexpr uint32_t g_cNotModifier = 13;

/// By number.
constexpr Text g_cUsages[] = {
    "position", "blendweight", "blendindices", "normal", "psize", "texcoord", "tangent", "binormal", "tessfactor", "positiont",
    "color", "fog", "depth", "sample"};
constexpr SName g_cTextureTypes[] = {{"2d", 2 << 27}, {"cube", 3 << 27}, {"volume", 4 << 27}};

constexpr uint32_t Register(uint32_t type, uint32_t number = 0) { return (type & 7) << 28 | (type >> 3) << 11 | number; }
constexpr SName g_cRegisters[] = {
    {"r", Register(0)}, {"v", Register(1)}, {"c", Register(2)}, {"a", Register(3)}, {"t", Register(3)},
    {"oPos", Register(4, 0)}, {"oFog", Register(4, 1)}, {"oPts", Register(4, 2)}, {"oD", Register(5)}, {"oT", Register(6)},
    {"o", Register(6)}, {"i", Register(7)}, {"oC", Register(8)}, {"oDepth", Register(9)}, {"s", Register(10)},
    {"b", Register(14)}, {"aL", Register(15)}, {"vPos", Register(17, 0)}, {"vFace", Register(17, 1)}, {"l", Register(18)},
    {"p", Register(19)}};
// clang-format on

std::optional<uint32_t> Find(std::span<const SName> names, Text name)
{
    const auto found = std::find_if(names.begin(), names.end(), [&](const SName& entry) { return entry.name == name; });
    return found == names.end() ? std::nullopt : std::optional(found->bits);
}

std::optional<uint32_t> Find(std::span<const Text> names, Text name)
{
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? std::nullopt : std::optional(static_cast<uint32_t>(found - names.begin()));
}

Text Trim(Text text)
{
    text.remove_prefix(std::min(text.find_first_not_of(" \t\r"), text.size()));
    return text.substr(0, text.find_last_not_of(" \t\r") + 1);
}

/// Removes what precedes the first of `stops`, and returns it.
Text TakeUntil(Text& text, Text stops)
{
    const Text taken = text.substr(0, text.find_first_of(stops));
    text.remove_prefix(taken.size());
    return taken;
}

bool TakePrefix(Text& text, Text prefix)
{
    const bool isPresent = text.starts_with(prefix);
    text = Trim(text.substr(isPresent ? prefix.size() : 0));
    return isPresent;
}

/// Without empty parts.
std::vector<Text> Split(Text text, char separator)
{
    std::vector<Text> parts;
    for (; !text.empty(); TakePrefix(text, {&separator, 1}))
    {
        if (const Text part = Trim(TakeUntil(text, {&separator, 1})); !part.empty())
            parts.push_back(part);
    }
    return parts;
}

class CAssembler
{
public:
    void AddStatement(Text statement);
    std::vector<uint32_t> Finish()
    {
        m_tokens.push_back(g_cEndToken);
        return std::move(m_tokens);
    }

private:
    struct SOperand
    {
        uint32_t token = g_cParameterMark;
        std::optional<uint32_t> addressToken;
        Text modifier;
        Text channels;
    };

    uint32_t Require(std::optional<uint32_t> value, Text word) const
    {
        if (!value)
            ADD_FAILURE() << "cannot assemble \"" << word << "\" in: " << m_statement;
        return value.value_or(0);
    }

    uint32_t ParseInteger(Text text) const;
    uint32_t ParseChannel(char letter) const;
    uint32_t ParseVersion(Text text) const;
    SOperand ParseOperand(Text text) const;
    SOperand ParseSource(Text text) const;
    void AddOperand(const SOperand& operand);
    void AddDestination(Text text, uint32_t modifiers);
    void AddValue(Text mnemonic, Text text);
    uint32_t ParseDeclarationSuffix(Text suffix) const;
    void AddInstruction(Text text);

    Text m_statement;
    std::vector<uint32_t> m_tokens;
};

uint32_t CAssembler::ParseInteger(Text text) const
{
    const std::string digits(text);
    char* end = nullptr;
    const auto value = static_cast<uint32_t>(std::strtoll(digits.c_str(), &end, 0));
    return Require(*end == '\0' ? std::optional(value) : std::nullopt, text);
}

uint32_t CAssembler::ParseChannel(char letter) const
{
    const size_t position = Text("xyzwrgba").find(letter);
    return Require(position == Text::npos ? std::nullopt : std::optional(static_cast<uint32_t>(position % 4)), {&letter, 1});
}

uint32_t CAssembler::ParseVersion(Text text) const
{
    if (text == "ps_legacy")
        return 0xFFFF0000;
    const std::vector<Text> parts = Split(text, '_');
    if (parts.size() != 3 || (parts[0] != "vs" && parts[0] != "ps"))
        return Require(std::nullopt, text);
    return (parts[0] == "vs" ? 0xFFFE0000 : 0xFFFF0000) | ParseInteger(parts[1]) << 8 |
           (parts[2] == "x" ? 1 : ParseInteger(parts[2]));
}

CAssembler::SOperand CAssembler::ParseOperand(Text text) const
{
    SOperand operand;
    const Text name = TakeUntil(text, "0123456789[_.:");
    operand.token |= Require(Find(g_cRegisters, name), name);
    operand.token += ParseInteger(TakeUntil(text, "[_.:"));
    if (TakePrefix(text, "["))
    {
        for (const Text term : Split(TakeUntil(text, "]"), '+'))
        {
            if (term.starts_with('a'))
                operand.addressToken = ParseSource(term == "aL" ? "aL.x" : term).token;
            else
                operand.token += ParseInteger(term);
        }
        TakePrefix(text, "]");
    }
    operand.token |= operand.addressToken ? g_cRelative : 0;
    operand.modifier = TakeUntil(text, ".:");
    if (TakePrefix(text, "."))
        operand.channels = TakeUntil(text, "_:");
    if (text.starts_with('_'))
        operand.modifier = TakeUntil(text, ":");
    operand.token |= TakePrefix(text, ":16") ? g_cLowPrecision : 0;
    if (!text.empty())
        Require(std::nullopt, text);
    return operand;
}

CAssembler::SOperand CAssembler::ParseSource(Text text) const
{
    const bool isComplement = TakePrefix(text, "1-") || TakePrefix(text, "1 -");
    const bool isNot = TakePrefix(text, "!");
    const bool isNegated = TakePrefix(text, "-");
    SOperand operand = ParseOperand(text);

    const uint32_t modifier = Require(Find(g_cSourceModifiers, operand.modifier), operand.modifier) + isNegated;
    operand.token |= (isComplement ? g_cComplementModifier : isNot ? g_cNotModifier : modifier) << 24;
    const Text letters = operand.channels.empty() ? "xyzw" : operand.channels;
    for (size_t channel = 0; channel < 4; ++channel)
        operand.token |= ParseChannel(letters[std::min(channel, letters.size() - 1)]) << (16 + 2 * channel);
    return operand;
}

void CAssembler::AddOperand(const SOperand& operand)
{
    m_tokens.push_back(operand.token);
    if (operand.addressToken && m_tokens.front() >= g_cVertex20)
        m_tokens.push_back(*operand.addressToken);
}

void CAssembler::AddDestination(Text text, uint32_t modifiers)
{
    SOperand operand = ParseOperand(text);
    for (const char letter : operand.channels.empty() ? "xyzw" : operand.channels)
        operand.token |= 1u << (16 + ParseChannel(letter));
    operand.token |= modifiers;
    AddOperand(operand);
}

void CAssembler::AddValue(Text mnemonic, Text text)
{
    if (mnemonic == "def")
        m_tokens.push_back(std::bit_cast<uint32_t>(std::strtof(std::string(text).c_str(), nullptr)));
    else
        m_tokens.push_back(text == "true" ? 1 : text == "false" ? 0 : ParseInteger(text));
}

uint32_t CAssembler::ParseDeclarationSuffix(Text suffix) const
{
    if (const std::optional<uint32_t> textureType = Find(g_cTextureTypes, suffix))
        return *textureType;
    const Text usage = TakeUntil(suffix, "0123456789");
    return Require(Find(g_cUsages, usage), usage) | ParseInteger(suffix) << 16;
}

void CAssembler::AddInstruction(Text text)
{
    uint32_t token = TakePrefix(text, "+") ? g_cCoIssued : 0;
    const Text predicate = TakePrefix(text, "(") ? TakeUntil(text, ")") : Text();
    token |= TakePrefix(text, ")") ? g_cPredicated : 0;

    const std::vector<Text> words = Split(TakeUntil(text, " \t"), '_');
    Text mnemonic = words.empty() ? "?" : words.front();
    uint32_t resultModifiers = 0;
    uint32_t declaration = g_cParameterMark;
    for (size_t index = 1; index < words.size(); ++index)
    {
        if (const std::optional<uint32_t> modifier = Find(g_cResultModifiers, words[index]))
        {
            resultModifiers |= *modifier;
        }
        else if (mnemonic == "dcl")
        {
            declaration |= ParseDeclarationSuffix(words[index]);
        }
        else
        {
            token |= (Require(Find(g_cComparisons, words[index]), words[index]) + 1) << 16;
            mnemonic = mnemonic == "if" ? "ifc" : mnemonic == "break" ? "breakc" : mnemonic;
        }
    }
    const std::optional<uint32_t> opcode = Find(g_cOpcodes, mnemonic);
    const size_t start = m_tokens.size();
    m_tokens.push_back(token | Require(opcode ? opcode : Find(g_cOtherOpcodes, mnemonic), mnemonic));
    if (mnemonic == "dcl")
        m_tokens.push_back(declaration);

    const std::vector<Text> operands = Split(text, ',');
    const bool hasDestination = !operands.empty() && !Find(g_cOpcodesWithoutDestination, mnemonic);
    if (hasDestination)
        AddDestination(operands.front(), resultModifiers);
    if (!predicate.empty())
        AddOperand(ParseSource(Trim(predicate)));
    for (const Text operand : std::span(operands).subspan(hasDestination))
    {
        if (mnemonic.starts_with("def"))
            AddValue(mnemonic, operand);
        else
            AddOperand(ParseSource(operand));
    }

    const uint32_t majorVersion = m_tokens.front() >> 8 & 0xFF;
    if (majorVersion >= 2)
        m_tokens[start] |= static_cast<uint32_t>(m_tokens.size() - start - 1) << 24;
}

void CAssembler::AddStatement(Text statement)
{
    m_statement = statement;
    if (TakePrefix(statement, "raw "))
    {
        for (const Text word : Split(statement, ','))
            m_tokens.push_back(ParseInteger(word));
    }
    else if (m_tokens.empty())
    {
        m_tokens.push_back(ParseVersion(statement));
    }
    else if (TakePrefix(statement, "comment "))
    {
        // A walk that strays into the comment meets what looks like the end.
        m_tokens.push_back(0xFFFE | ParseInteger(statement) << 16);
        m_tokens.insert(m_tokens.end(), ParseInteger(statement), g_cEndToken);
    }
    else
    {
        AddInstruction(statement);
    }
}

} // namespace

std::vector<uint32_t> AssembleD3D9(std::string_view text)
{
    CAssembler assembler;
    for (const Text line : Split(text, '\n'))
    {
        for (const Text statement : Split(line.substr(0, line.find("//")), ';'))
            assembler.AddStatement(statement);
    }
    return assembler.Finish();
}

} // namespace TARN::Test
