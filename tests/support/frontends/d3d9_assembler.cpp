/*
 * Turns shader assembly text into a Direct3D 9 token stream for tests. AssembleD3D9 cuts the text
 * into statements and hands them in order to one CAssembler, which appends words to a single
 * vector. The name tables supply the numbers, and small cursor helpers eat the text from the left
 * as string views. The version token must come first, because later statements read it back from
 * the front of the vector to choose the encoding. A word that cannot be read is recorded as a
 * non-fatal test failure and becomes 0, so assembly still runs to the end.
 */
#include "tests/support/frontends/d3d9_assembler.h"

#include "frontends/d3d9/tokens/tokens.h"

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

namespace INSTRUCTION = D3D9_INSTRUCTION_FIELD;
namespace PARAMETER = D3D9_PARAMETER_FIELD;

template <typename TValue>
constexpr uint32_t Number(TValue value)
{
    return static_cast<uint32_t>(value);
}

template <typename TValue>
constexpr uint32_t Place(SWordField field, TValue value)
{
    return field.Place(Number(value));
}

constexpr uint32_t g_cEndToken = Number(D3DSIO_END);

// A name and the bits it adds to a token. The bits are usually already at their place in the word
// and can be ORed in as they are; g_cSourceModifiers holds plain numbers instead, because
// ParseSource adds 1 for negation before placing them.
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
// Spellings that the position in g_cOpcodes cannot express: second names for an opcode, and texldp
// and texldb, which are the TEX opcode with control bits already set. Searched after g_cOpcodes
// has no match.
constexpr SName g_cOtherOpcodes[] = {
    {"texcrd", Number(D3DSIO_TEXCOORD)}, {"texld", Number(D3DSIO_TEX)},
    {"texldp", Number(D3DSIO_TEX) | Place(INSTRUCTION::CONTROL, D3D9_SAMPLE_CONTROL::PROJECT)},
    {"texldb", Number(D3DSIO_TEX) | Place(INSTRUCTION::CONTROL, D3D9_SAMPLE_CONTROL::BIAS)}, {"phase", Number(D3DSIO_PHASE)}};
// For these the first operand is encoded as a source, with a swizzle, rather than as a destination
// with a write mask. Opcodes that take no operands at all need no entry.
constexpr Text g_cOpcodesWithoutDestination[] = {"call", "callnz", "loop", "label", "rep", "if", "ifc", "break", "breakc", "breakp"};

/// From 1 on.
constexpr Text g_cComparisons[] = {"gt", "eq", "ge", "lt", "ne", "le"};
constexpr uint32_t ResultModifier(D3D9_RESULT_MODIFIER modifier) { return Place(D3D9_DESTINATION_FIELD::RESULT_MODIFIER, modifier); }
constexpr uint32_t ResultShift(D3D9_RESULT_SHIFT shift) { return Place(D3D9_DESTINATION_FIELD::RESULT_SHIFT, shift); }
// Suffixes of a mnemonic that end up in the destination token. Their bits are ORed together, so
// `_x2_sat` sets both a shift and a modifier.
constexpr SName g_cResultModifiers[] = {
    {"sat", ResultModifier(D3D9_RESULT_MODIFIER::SATURATE)}, {"pp", ResultModifier(D3D9_RESULT_MODIFIER::PARTIAL_PRECISION)},
    {"centroid", ResultModifier(D3D9_RESULT_MODIFIER::CENTROID)},
    {"x2", ResultShift(D3D9_RESULT_SHIFT::TIMES_2)}, {"x4", ResultShift(D3D9_RESULT_SHIFT::TIMES_4)},
    {"x8", ResultShift(D3D9_RESULT_SHIFT::TIMES_8)}, {"d8", ResultShift(D3D9_RESULT_SHIFT::DIVIDE_8)},
    {"d4", ResultShift(D3D9_RESULT_SHIFT::DIVIDE_4)}, {"d2", ResultShift(D3D9_RESULT_SHIFT::DIVIDE_2)}};
/// The negated form of those that have one is the next number.
constexpr SName g_cSourceModifiers[] = {
    {"", Number(D3D9_SOURCE_MODIFIER::NONE)}, {"_bias", Number(D3D9_SOURCE_MODIFIER::BIAS)},
    {"_bx2", Number(D3D9_SOURCE_MODIFIER::SIGN)}, {"_x2", Number(D3D9_SOURCE_MODIFIER::TIMES_2)},
    {"_dz", Number(D3D9_SOURCE_MODIFIER::DIVIDE_Z)}, {"_db", Number(D3D9_SOURCE_MODIFIER::DIVIDE_Z)},
    {"_dw", Number(D3D9_SOURCE_MODIFIER::DIVIDE_W)}, {"_da", Number(D3D9_SOURCE_MODIFIER::DIVIDE_W)},
    {"_abs", Number(D3D9_SOURCE_MODIFIER::ABS)}};

/// By number.
constexpr Text g_cUsages[] = {
    "position", "blendweight", "blendindices", "normal", "psize", "texcoord", "tangent", "binormal", "tessfactor", "positiont",
    "color", "fog", "depth", "sample"};
constexpr uint32_t TextureType(D3D9_TEXTURE_TYPE type) { return Place(D3D9_DECLARATION_FIELD::TEXTURE_TYPE, type); }
constexpr SName g_cTextureTypes[] = {
    {"2d", TextureType(D3D9_TEXTURE_TYPE::TEXTURE_2D)}, {"cube", TextureType(D3D9_TEXTURE_TYPE::CUBE)},
    {"volume", TextureType(D3D9_TEXTURE_TYPE::VOLUME)}};

// The register type with a base number, 0 by default. ParseOperand adds the number written in the
// text to it, while names such as oFog bring their number along and are written without digits.
template <typename TNumber = uint32_t>
constexpr uint32_t Register(D3D9_REGISTER_TYPE type, TNumber number = {})
{
    return PlaceD3D9RegisterType(Number(type)) | Place(PARAMETER::NUMBER, number);
}
using enum D3D9_REGISTER_TYPE;
// Names are compared whole, after ParseOperand has cut them off at the first digit or punctuation,
// so `o`, `oT` and `oDepth` cannot be mistaken for one another whatever their order here.
constexpr SName g_cRegisters[] = {
    {"r", Register(TEMPORARY)}, {"v", Register(INPUT)}, {"c", Register(CONSTANT)}, {"a", Register(ADDRESS)},
    {"t", Register(TEXTURE)}, {"oPos", Register(RASTERIZER_OUTPUT, D3D9_RASTERIZER_OUTPUT::POSITION)},
    {"oFog", Register(RASTERIZER_OUTPUT, D3D9_RASTERIZER_OUTPUT::FOG)},
    {"oPts", Register(RASTERIZER_OUTPUT, D3D9_RASTERIZER_OUTPUT::POINT_SIZE)}, {"oD", Register(ATTRIBUTE_OUTPUT)},
    {"oT", Register(TEXCOORD_OUTPUT)}, {"o", Register(OUTPUT)}, {"i", Register(INT_CONSTANT)}, {"oC", Register(COLOR_OUTPUT)},
    {"oDepth", Register(DEPTH_OUTPUT)}, {"s", Register(SAMPLER)}, {"b", Register(BOOL_CONSTANT)},
    {"aL", Register(LOOP_COUNTER)}, {"vPos", Register(MISCELLANEOUS, D3D9_MISCELLANEOUS_REGISTER::POSITION)},
    {"vFace", Register(MISCELLANEOUS, D3D9_MISCELLANEOUS_REGISTER::FACE)}, {"l", Register(LABEL)},
    {"p", Register(PREDICATE)}};
// clang-format on

std::optional<uint32_t> Find(std::span<const SName> names, Text name)
{
    const auto found = std::find_if(names.begin(), names.end(), [&](const SName& entry) { return entry.name == name; });
    return found == names.end() ? std::nullopt : std::optional(found->bits);
}

// The position in the list is the value, so entries must not be moved or removed. The empty names
// in g_cOpcodes keep the later ones in place: defi is 48, fifteen blanks follow, and texcoord
// lands on 64.
std::optional<uint32_t> Find(std::span<const Text> names, Text name)
{
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? std::nullopt : std::optional(static_cast<uint32_t>(found - names.begin()));
}

Text Trim(Text text)
{
    // For blank text the search gives npos, which the minimum turns into the whole size. The
    // search below then gives npos as well, and npos + 1 wraps to 0, so the result is empty.
    text.remove_prefix(std::min(text.find_first_not_of(" \t\r"), text.size()));
    return text.substr(0, text.find_last_not_of(" \t\r") + 1);
}

/// Removes what precedes the first of `stops`, and returns it.
Text TakeUntil(Text& text, Text stops)
{
    // Without a stop in the text everything is taken. The stop itself stays at the front of `text`
    // for the caller to test or remove.
    const Text taken = text.substr(0, text.find_first_of(stops));
    text.remove_prefix(taken.size());
    return taken;
}

// Also trims the rest when the prefix is absent, so callers can probe for one optional prefix
// after another without handling blanks between them.
bool TakePrefix(Text& text, Text prefix)
{
    const bool isPresent = text.starts_with(prefix);
    text = Trim(text.substr(isPresent ? prefix.size() : 0));
    return isPresent;
}

/// Without empty parts.
std::vector<Text> Split(Text text, char separator)
{
    // The parts are views into the caller's text, which has to outlive them.
    std::vector<Text> parts;
    // After TakeUntil the text is either empty or starts with the separator, so each step removes
    // at least that one character and the loop ends.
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
    // The first statement that is not raw words has to be the version when nothing has been
    // emitted yet.
    void AddStatement(Text statement);
    std::vector<uint32_t> Finish()
    {
        // Moves the tokens out, so the assembler is spent afterwards.
        m_tokens.push_back(g_cEndToken);
        return std::move(m_tokens);
    }

private:
    // An operand between parsing and emission. `modifier` and `channels` are views into the
    // statement and are left for the caller to interpret, since letters mean a swizzle on a source
    // and a write mask on a destination.
    struct SOperand
    {
        uint32_t token = PARAMETER::MARK.Place(1);
        // The token of the register inside the brackets, present when the operand is addressed
        // relatively.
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

// Empty text gives 0 without a failure, which callers rely on for registers and usages written
// without a number. Base 0 accepts hexadecimal with 0x and reads a leading 0 as octal.
uint32_t CAssembler::ParseInteger(Text text) const
{
    const std::string digits(text);
    char* end = nullptr;
    // Parsed in 64 bits and then cut to 32, so both 0xFFFFFFFF and -1 give the word with all bits
    // set.
    const auto value = static_cast<uint32_t>(std::strtoll(digits.c_str(), &end, 0));
    return Require(*end == '\0' ? std::optional(value) : std::nullopt, text);
}

uint32_t CAssembler::ParseChannel(char letter) const
{
    const size_t position = Text("xyzwrgba").find(letter);
    // Both spellings share the four channels: `g` is at position 5, and 5 % 4 is 1, the same as
    // `y`.
    return Require(position == Text::npos ? std::nullopt : std::optional(static_cast<uint32_t>(position % 4)), {&letter, 1});
}

uint32_t CAssembler::ParseVersion(Text text) const
{
    if (text == "ps_legacy")
        return Number(D3D9_VERSION::PS_LEGACY);
    const std::vector<Text> parts = Split(text, '_');
    if (parts.size() != 3 || (parts[0] != "vs" && parts[0] != "ps"))
        return Require(std::nullopt, text);
    // The 2.x versions are 2.1.
    const D3D9_VERSION stage = parts[0] == "vs" ? D3D9_VERSION::VS_1_0 : D3D9_VERSION::PS_1_0;
    // Placing all ones in the stage field makes a mask that keeps the stage of the borrowed 1.0
    // version and drops its numbers. `vs_3_0` thus combines the vertex stage with major 3 and
    // minor 0.
    return (Number(stage) & D3D9_VERSION_FIELD::STAGE.Place(UINT32_MAX)) |
           D3D9_VERSION_FIELD::MAJOR.Place(ParseInteger(parts[1])) |
           D3D9_VERSION_FIELD::MINOR.Place(parts[2] == "x" ? 1 : ParseInteger(parts[2]));
}

// Eats the text from left to right: name, number, bracketed index, modifier, channels, precision.
// `c5[a0.x+3]` becomes constant 8 with the token of `a0.x` as its address token.
CAssembler::SOperand CAssembler::ParseOperand(Text text) const
{
    SOperand operand;
    const Text name = TakeUntil(text, "0123456789[_.:");
    operand.token |= Require(Find(g_cRegisters, name), name);
    // Added rather than ORed, as are the constant terms in the brackets below, so that 5 and 3
    // make 8 in the number field.
    operand.token += ParseInteger(TakeUntil(text, "[_.:"));
    if (TakePrefix(text, "["))
    {
        // Terms may come in any order: one that starts with `a` is an address register or the loop
        // counter, any other has to be a number. A bare `aL` is given the x channel, since without
        // channels it would get the full xyzw swizzle.
        for (const Text term : Split(TakeUntil(text, "]"), '+'))
        {
            if (term.starts_with('a'))
                operand.addressToken = ParseSource(term == "aL" ? "aL.x" : term).token;
            else
                operand.token += ParseInteger(term);
        }
        TakePrefix(text, "]");
    }
    operand.token |= operand.addressToken ? PARAMETER::RELATIVE.Place(1) : 0;
    // A modifier may stand before the channels or after them, as in `r0_bx2.x` and `r0.x_bx2`; the
    // second form replaces what was taken here. The underscore stays part of the name, as
    // g_cSourceModifiers spells it.
    operand.modifier = TakeUntil(text, ".:");
    if (TakePrefix(text, "."))
        operand.channels = TakeUntil(text, "_:");
    if (text.starts_with('_'))
        operand.modifier = TakeUntil(text, ":");
    operand.token |= TakePrefix(text, ":16") ? Place(PARAMETER::MIN_PRECISION, D3D9_MIN_PRECISION::BITS_16) : 0;
    // Anything left over means that the operand was not understood in full, so it is reported
    // instead of being dropped.
    if (!text.empty())
        Require(std::nullopt, text);
    return operand;
}

CAssembler::SOperand CAssembler::ParseSource(Text text) const
{
    // The prefixes have to go before ParseOperand, which expects the register name at the front.
    const bool isComplement = TakePrefix(text, "1-") || TakePrefix(text, "1 -");
    const bool isNot = TakePrefix(text, "!");
    const bool isNegated = TakePrefix(text, "-");
    SOperand operand = ParseOperand(text);

    // A minus selects the next number, so `-r0_bias` takes the one after BIAS and a plain `-r0`
    // the one after NONE.
    const uint32_t modifier = Require(Find(g_cSourceModifiers, operand.modifier), operand.modifier) + isNegated;
    operand.token |= isComplement ? Place(D3D9_SOURCE_FIELD::MODIFIER, D3D9_SOURCE_MODIFIER::COMPLEMENT)
                     : isNot      ? Place(D3D9_SOURCE_FIELD::MODIFIER, D3D9_SOURCE_MODIFIER::NOT)
                                  : D3D9_SOURCE_FIELD::MODIFIER.Place(modifier);
    const Text letters = operand.channels.empty() ? "xyzw" : operand.channels;
    uint32_t swizzle = 0;
    // Two bits for each channel, x lowest, with the last letter repeated for the missing ones.
    // `.xy` reads as x, y, y, y and gives 0x54; no letters at all give xyzw, 0xE4.
    for (size_t channel = 0; channel < 4; ++channel)
        swizzle |= ParseChannel(letters[std::min(channel, letters.size() - 1)]) << 2 * channel;
    operand.token |= D3D9_SOURCE_FIELD::SWIZZLE.Place(swizzle);
    return operand;
}

void CAssembler::AddOperand(const SOperand& operand)
{
    m_tokens.push_back(operand.token);
    // Vertex shaders below 2.0 have no separate word for the address register; there the relative
    // bit in the operand's own token is all that is emitted.
    if (operand.addressToken && static_cast<D3D9_VERSION>(m_tokens.front()) >= D3D9_VERSION::VS_2_0)
        m_tokens.push_back(*operand.addressToken);
}

// `modifiers` are the result modifiers from the mnemonic's suffixes, already at their place in the
// token.
void CAssembler::AddDestination(Text text, uint32_t modifiers)
{
    SOperand operand = ParseOperand(text);
    uint32_t mask = 0;
    // One bit for each channel, so the order of the letters does not matter: `.xz` gives 1 | 4 =
    // 5, and no letters give 15.
    for (const char letter : operand.channels.empty() ? "xyzw" : operand.channels)
        mask |= 1u << ParseChannel(letter);
    operand.token |= D3D9_DESTINATION_FIELD::WRITE_MASK.Place(mask) | modifiers;
    AddOperand(operand);
}

// The values of def are stored as the bits of a float; those of defi and defb are integers or the
// words true and false.
void CAssembler::AddValue(Text mnemonic, Text text)
{
    if (mnemonic == "def")
        m_tokens.push_back(std::bit_cast<uint32_t>(std::strtof(std::string(text).c_str(), nullptr)));
    else
        m_tokens.push_back(text == "true" ? 1 : text == "false" ? 0 : ParseInteger(text));
}

uint32_t CAssembler::ParseDeclarationSuffix(Text suffix) const
{
    // Texture types go first because `2d` begins with a digit and would leave an empty usage name
    // below. `texcoord3` is no texture type and splits into usage 5 and index 3; `position` has no
    // digits and gets index 0.
    if (const std::optional<uint32_t> textureType = Find(g_cTextureTypes, suffix))
        return *textureType;
    const Text usage = TakeUntil(suffix, "0123456789");
    return D3D9_DECLARATION_FIELD::USAGE.Place(Require(Find(g_cUsages, usage), usage)) |
           D3D9_DECLARATION_FIELD::USAGE_INDEX.Place(ParseInteger(suffix));
}

// Reads an optional `+`, an optional predicate in parentheses, the mnemonic with its suffixes,
// then the operands. Emits the instruction token, the declaration token of a dcl, the destination,
// the predicate and the sources, in that order.
void CAssembler::AddInstruction(Text text)
{
    uint32_t token = TakePrefix(text, "+") ? INSTRUCTION::CO_ISSUED.Place(1) : 0;
    const Text predicate = TakePrefix(text, "(") ? TakeUntil(text, ")") : Text();
    token |= TakePrefix(text, ")") ? INSTRUCTION::PREDICATED.Place(1) : 0;

    const std::vector<Text> words = Split(TakeUntil(text, " \t"), '_');
    // Stands in for a missing mnemonic and matches no opcode, so the lookup fails. An empty name
    // would instead match a blank entry of g_cOpcodes.
    Text mnemonic = words.empty() ? "?" : words.front();
    uint32_t resultModifiers = 0;
    uint32_t declaration = PARAMETER::MARK.Place(1);
    for (size_t index = 1; index < words.size(); ++index)
    {
        // Result modifiers are tried first, also for dcl, so `dcl_texcoord0_centroid` puts the
        // centroid on the destination and the usage in the declaration token.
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
            // Comparisons count from 1 while the list counts from 0: `ge` is at position 2 and is
            // stored as 3.
            token |= INSTRUCTION::CONTROL.Place(Require(Find(g_cComparisons, words[index]), words[index]) + 1);
            // The comparing forms are opcodes of their own, so the name changes before the lookup.
            // Others, such as setp, keep their name and just carry the comparison.
            mnemonic = mnemonic == "if" ? "ifc" : mnemonic == "break" ? "breakc" : mnemonic;
        }
    }
    const std::optional<uint32_t> opcode = Find(g_cOpcodes, mnemonic);
    // Remembered because the length can be filled in only after the operands have been emitted.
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
    // The flag doubles as a count: one operand is skipped when the first was already emitted as
    // the destination, none otherwise.
    for (const Text operand : std::span(operands).subspan(hasDestination))
    {
        if (mnemonic.starts_with("def"))
            AddValue(mnemonic, operand);
        else
            AddOperand(ParseSource(operand));
    }

    // From major version 2 on, the token carries the number of words after it: `add r0, r1, r2`
    // stores 3. Below that the field stays 0.
    if (GetMajorVersion(static_cast<D3D9_VERSION>(m_tokens.front())) >= 2)
        m_tokens[start] |= INSTRUCTION::LENGTH.Place(static_cast<uint32_t>(m_tokens.size() - start - 1));
}

void CAssembler::AddStatement(Text statement)
{
    // Kept whole for the failure messages, since the parsing below eats its own copy.
    m_statement = statement;
    // Tested before the version, so raw words can also open the stream. They are emitted exactly
    // as given, with no length or mark added.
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
        m_tokens.push_back(Number(D3DSIO_COMMENT) | INSTRUCTION::COMMENT_LENGTH.Place(ParseInteger(statement)));
        // The body has as many words as the length in the token above, which does not count that
        // token itself.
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
        // The comment is cut off before splitting at semicolons, so a `;` inside it does not start
        // a statement.
        for (const Text statement : Split(line.substr(0, line.find("//")), ';'))
            assembler.AddStatement(statement);
    }
    return assembler.Finish();
}

} // namespace TARN::Test
