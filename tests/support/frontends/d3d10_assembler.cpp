/*
 * Turns shader text into the token stream of a Direct3D 10 or later program. The first instruction
 * gives the version token; each later one goes through its own CLineAssembler, which walks the
 * line once from left to right and returns the finished words. The register that the line declares
 * then goes to CDeclaredSignatures, which must see the lines in program order because phase
 * markers change where outputs belong. The total length is filled in at the end, once the number
 * of words is known. Text that cannot be read fails the running test through EXPECT macros while
 * assembly goes on.
 */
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

namespace OPCODE_FIELD = D3D10_OPCODE_FIELD;
namespace OPERAND_FIELD = D3D10_OPERAND_FIELD;
namespace EXTENSION_FIELD = D3D10_EXTENDED_OPERAND_FIELD;

// Set in a word to say that an extension word follows it directly.
constexpr uint32_t g_cExtended = D3D10_TOKEN_FIELD::EXTENDED.Place(1);

template <typename TValue>
constexpr uint32_t Place(SWordField field, TValue value)
{
    return field.Place(static_cast<uint32_t>(value));
}

// A name's position in the list becomes its number, so the list has to start at value 0 and leave
// no value out, as NamesUpTo builds it.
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

// Built on the first call and kept, since each assembled line looks its opcode up here.
const Numbers& Opcodes()
{
    static const Numbers opcodes = NumbersByLowerCaseName(NamesUpTo<D3D10_OPCODE::RESERVED_235>());
    return opcodes;
}

const Numbers& RegisterFiles()
{
    static const Numbers files = [] {
        Numbers numbers = NumbersByLowerCaseName(NamesUpTo<D3D10_OPERAND_TYPE::CYCLE_COUNTER>());
        // Short names are further keys for the same numbers: "cb" and "constant_buffer" give one
        // file. A long name that is not in the enumeration makes at() throw on first use.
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
    // The number of a D3D10_OPERAND_TYPE value, as RegisterFiles() gives it.
    uint32_t file = 0;
    uint32_t number = 0; ///< the last index
    uint8_t mask = 0;
    // Comes from a bare number as second operand: "dcl_output_siv o0, 1" gives 1. It stays 0
    // without one.
    uint32_t systemValue = 0;
};

// Reads one instruction with a cursor that moves forward through the line. It keeps a reference to
// the string and a pointer into it, so the string must outlive the object and stay unchanged. Each
// reading method leaves the cursor behind what it consumed, which makes the order of the calls the
// grammar.
class CLineAssembler
{
public:
    explicit CLineAssembler(const std::string& line) : m_line(line), m_next(line.c_str()) {}

    D3D10_OPCODE GetOpcode() const { return m_opcode; }
    /// What the first operand of the line named, and the number after it.
    const SDeclaredRegister& GetDeclaredRegister() const { return m_declared; }

    Words Assemble()
    {
        // Opcode names may hold digits, as "dp4" does. Register names are read without them, so
        // that "r0" splits into a name and an index.
        const std::string name = Name(/*withDigits=*/true);
        const bool isData = name == "icb";
        const uint32_t opcode = Find(Opcodes(), isData ? "custom_data" : name);
        Words words = {opcode};
        while (Accept("."))
            Control(words);

        m_opcode = static_cast<D3D10_OPCODE>(opcode);
        const SD3D10OpcodeInfo& info = *FindD3D10OpcodeInfo(m_opcode);
        // The first operand follows the name without a comma and each later one needs a comma
        // before it. Anything else ends the loop early, and the check for the end of the line then
        // reports the rest.
        for (uint32_t position = 0; !IsAtEnd() && (position == 0 || Accept(",")); ++position)
        {
            // Decides how channel letters are encoded: as a write mask in declarations and
            // destinations, as a selection in sources.
            const bool takesMask = IsDeclaration(info.opcode) || position < info.destinationCount;
            const bool isNumber = IsAtNumber();
            Append(words, isNumber ? Words{Number()} : Operand(takesMask));
            if (position == 0 && !isNumber)
                m_declared = m_operand;
            else if (position == 1 && isNumber)
                m_declared.systemValue = words.back();
        }
        EXPECT_TRUE(IsAtEnd()) << "cannot read \"" << m_next << "\" in " << m_line;

        // The length counts the opcode word, its extensions and all operand words: "mov o0, r1"
        // takes 1 + 2 + 2 = 5.
        const auto length = static_cast<uint32_t>(words.size());
        words[0] |= isData ? Place(OPCODE_FIELD::CUSTOM_DATA_CLASS, D3D10_CUSTOM_DATA_CLASS::IMMEDIATE_CONSTANT_BUFFER)
                           : OPCODE_FIELD::LENGTH.Place(length);
        // Custom data keeps its length in a second word, which counts itself too: "icb 1, 2, 3, 4"
        // has 5 words before the insertion, so 6 is stored.
        if (isData)
            words.insert(words.begin() + 1, length + 1);
        return words;
    }

private:
    void Control(Words& words)
    {
        const std::string name = Name();
        Words arguments = Accept("(") ? Values() : Words();
        // Fills missing arguments with 0. The table below reads arguments[0] whatever the name is,
        // so even a control without parentheses needs an element there.
        arguments.resize(3);
        if (name == "offset" || name == "dim")
        {
            // The last word so far is the opcode or its latest extension, so extensions chain: in
            // ".dim(2).offset(1, 0, 0)" the opcode word gets the flag for the first and the ".dim"
            // word gets it for the second.
            words.back() |= g_cExtended;
            words.push_back(OpcodeExtension(name, arguments));
            return;
        }
        // Goes into the first word, not the last, since a control may come after an extension.
        // "precise" sets the whole field.
        words[0] |= Find({{"mode", OPCODE_FIELD::CONTROLS.Place(arguments[0])},
                          {"sat", OPCODE_FIELD::SATURATE.Place(1)},
                          {"nz", OPCODE_FIELD::TEST_NON_ZERO.Place(1)},
                          {"precise", OPCODE_FIELD::PRECISE.Place(OPCODE_FIELD::PRECISE.ValueMask())}},
                         name);
    }

    /// ".dim(n)" or ".offset(u, v, w)".
    static uint32_t OpcodeExtension(const std::string& name, const Words& arguments)
    {
        namespace FIELD = D3D10_EXTENDED_OPCODE_FIELD;
        if (name == "dim")
            return Place(FIELD::KIND, D3D10_EXTENDED_OPCODE::RESOURCE_DIMENSION) | FIELD::RESOURCE_DIMENSION.Place(arguments[0]);
        uint32_t word = Place(FIELD::KIND, D3D10_EXTENDED_OPCODE::TEXEL_OFFSETS);
        for (uint32_t axis = 0; axis < 3; ++axis)
            word |= FIELD::TexelOffset(axis).Place(arguments[axis]);
        return word;
    }

    // Gives the operand token, then its modifier word if there is one, then the words of each
    // index. Index() calls back into this method for a register inside brackets, so operands can
    // nest.
    Words Operand(bool takesMask)
    {
        // The parenthesis is part of the match, or "label" would be taken for a list. A single
        // value is stored as one component and a longer list as four, so a list needs one or four
        // values.
        if (Accept("l("))
        {
            Words words = Values();
            const D3D10_COMPONENTS components = words.size() == 1 ? D3D10_COMPONENTS::ONE : D3D10_COMPONENTS::FOUR;
            words.insert(words.begin(), Place(OPERAND_FIELD::TYPE, D3D10_OPERAND_TYPE::IMMEDIATE32) |
                                            Place(OPERAND_FIELD::COMPONENTS, components));
            return words;
        }

        // The minus comes before the bar, as in "-|v1.yx|", and both may be set in one word. The
        // closing bar is consumed after the channels.
        uint32_t extension = Accept("-") ? Place(EXTENSION_FIELD::MODIFIER, D3D10_MODIFIER::NEGATE) : 0;
        extension |= Accept("|") ? Place(EXTENSION_FIELD::MODIFIER, D3D10_MODIFIER::ABS) : 0;
        const uint32_t file = Find(RegisterFiles(), Name());
        Words words = {OPERAND_FIELD::TYPE.Place(file)};
        uint32_t indexCount = 0;
        uint32_t lastIndex = 0;
        if (std::isdigit(*m_next))
        {
            // Does not use Number(), which would see the dot in "v1.yx" and read the index as a
            // floating-point value.
            char* end = nullptr;
            words.push_back(static_cast<uint32_t>(std::strtoul(m_next, &end, 10)));
            m_next = end;
            ++indexCount;
            lastIndex = words.back();
        }
        // "cb2[r0.x + 4]" arrives here with one index already counted and leaves with two. A
        // relative index has no fixed number, so lastIndex is then 0.
        for (; Accept("["); ++indexCount)
        {
            const D3D10_INDEX_FORM form = Index(words);
            words[0] |= Place(OPERAND_FIELD::IndexForm(indexCount), form);
            lastIndex = form == D3D10_INDEX_FORM::IMMEDIATE ? words.back() : 0;
        }
        // A register with an index but no letters stands for all four channels, as "o0" does; one
        // with neither, as "null", gets a single component.
        const std::string letters = Accept(".") ? Name() : indexCount != 0 ? "xyzw" : "";
        words[0] |= OPERAND_FIELD::INDEX_COUNT.Place(indexCount) | Channels(letters, takesMask);
        const auto mask = letters.empty() ? SHADER_MASK::XYZW : OPERAND_FIELD::MASK.Extract<SHADER_MASK>(words[0]);
        // Set after the indexes are read, because a register inside brackets passes through this
        // method too and leaves its own values here.
        m_operand = {file, lastIndex, static_cast<uint8_t>(mask), 0};
        Accept("|");
        while (Accept(":"))
            extension |= Find({{"f16", Place(EXTENSION_FIELD::MIN_PRECISION, D3D10_MIN_PRECISION::FLOAT16)},
                               {"i16", Place(EXTENSION_FIELD::MIN_PRECISION, D3D10_MIN_PRECISION::SINT16)},
                               {"u16", Place(EXTENSION_FIELD::MIN_PRECISION, D3D10_MIN_PRECISION::UINT16)},
                               {"nonuniform", EXTENSION_FIELD::NON_UNIFORM.Place(1)}},
                              Name(true));

        if (extension != 0)
        {
            // The modifier word belongs directly behind the operand token, ahead of the index
            // words, so it is inserted once the suffixes are known.
            words[0] |= g_cExtended;
            words.insert(words.begin() + 1, extension | Place(EXTENSION_FIELD::KIND, D3D10_EXTENDED_OPERAND::MODIFIER));
        }
        return words;
    }

    /// Appends the index and gives its form.
    D3D10_INDEX_FORM Index(Words& words)
    {
        // The register is read first but stored last: "[r0.x + 4]" appends 4 and then the two
        // words of r0.x. A plain "[4]" appends just the number.
        const Words relative = IsAtNumber() ? Words() : Operand(/*takesMask=*/false);
        const bool hasValue = relative.empty() || Accept("+");
        if (hasValue)
            words.push_back(Number());
        Append(words, relative);
        EXPECT_TRUE(Accept("]")) << m_line;
        using enum D3D10_INDEX_FORM;
        return relative.empty() ? IMMEDIATE : hasValue ? IMMEDIATE_PLUS_RELATIVE : RELATIVE_ONLY;
    }

    // Computes mask and swizzle in one pass and uses the one that fits. Positions past the last
    // letter repeat it, so "xy" as a source reads x, y, y, y and gives 0 + 4 + 16 + 64 = 84; as a
    // mask it gives 1 + 2 = 3. A single source letter selects one channel, which the low two bits
    // of the swizzle hold.
    static uint32_t Channels(const std::string& letters, bool takesMask)
    {
        if (letters.empty())
            return Place(OPERAND_FIELD::COMPONENTS, D3D10_COMPONENTS::ONE);
        uint32_t mask = 0;
        uint32_t swizzle = 0;
        for (size_t position = 0; position < 4; ++position)
        {
            const size_t channel = std::string_view("xyzw").find(letters[std::min(position, letters.size() - 1)]) & 3;
            mask |= 1u << channel;
            swizzle |= static_cast<uint32_t>(channel) << 2 * position;
        }
        using enum D3D10_SELECTION;
        const uint32_t selection = takesMask ? Place(OPERAND_FIELD::SELECTION, MASK) | OPERAND_FIELD::MASK.Place(mask)
                                   : letters.size() == 1
                                       ? Place(OPERAND_FIELD::SELECTION, SINGLE) | OPERAND_FIELD::SELECTED_CHANNEL.Place(swizzle)
                                       : Place(OPERAND_FIELD::SELECTION, SWIZZLE) | OPERAND_FIELD::SWIZZLE.Place(swizzle);
        return Place(OPERAND_FIELD::COMPONENTS, D3D10_COMPONENTS::FOUR) | selection;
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

    // Base 0 takes decimal and hexadecimal, and the 64-bit parse leaves room for both -1 and
    // 0xFFFFFFFF, which give the same word. If the integer stops at a dot, the text is read again
    // from its start as a float and its bits are stored: "1.0" gives 0x3F800000, while "1" gives
    // 1. Without a number the cursor stays put and the result is 0.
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
        // IsAtEnd() is called for its side effect of skipping blanks. The name is empty if no
        // letter follows, which Find() then reports as unknown.
        for (IsAtEnd(); std::isalpha(*m_next) || *m_next == '_' || (withDigits && std::isdigit(*m_next)); ++m_next)
            name += *m_next;
        return name;
    }

    uint32_t Find(const Numbers& numbers, const std::string& name) const
    {
        // An unknown name fails the test but does not stop it; 0 stands in so that the rest of the
        // line can still be read.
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

    // Looks one character further after a minus, so "-3" is a number and "-r0" a negated operand.
    bool IsAtNumber() { return !IsAtEnd() && std::isdigit(m_next[*m_next == '-']); }

    bool Accept(std::string_view text)
    {
        // The cursor passes the text on a match; otherwise it moves over blanks at most, so
        // callers can try one alternative after another.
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
    // The position in the string is the program type: "p" is 0, "v" is 1, "c" is 5. An empty
    // profile finds no letter and is refused before the digits are read.
    const size_t programType = std::string_view("pvghdc").find(profile[0]);
    const bool isProfile = profile.size() == 6 && programType != std::string_view::npos;
    EXPECT_TRUE(isProfile) << profile;
    if (!isProfile)
        return 0;
    // The low four bits of a digit character are its value, so "vs_4_1" gives type 1, major 4,
    // minor 1.
    return D3D10_VERSION_FIELD::PROGRAM_TYPE.Place(static_cast<uint32_t>(programType)) |
           D3D10_VERSION_FIELD::MAJOR.Place(profile[3] & 15u) | D3D10_VERSION_FIELD::MINOR.Place(profile[5] & 15u);
}

/// The signatures that a runtime hands over with a shader: each input and output register that it declares, a hull's
/// outputs of the fork and join phases as patch constants. A hull without a control-point phase passes its input control
/// points on as they came.
class CDeclaredSignatures
{
public:
    // Entries go straight into the shader passed in, which must outlive this object.
    explicit CDeclaredSignatures(SD3D10Shader& shader) : m_shader(shader) {}

    void Add(D3D10_OPCODE opcode, const SDeclaredRegister& declared)
    {
        using enum D3D10_OPCODE;
        // A phase marker declares nothing itself; it switches where the outputs after it go, until
        // the next marker.
        if (opcode == HS_CONTROL_POINT_PHASE || opcode == HS_FORK_PHASE || opcode == HS_JOIN_PHASE)
        {
            m_hasControlPointPhase |= opcode == HS_CONTROL_POINT_PHASE;
            m_isInPatchConstantPhase = opcode != HS_CONTROL_POINT_PHASE;
            return;
        }
        // Both tests are ranges over the enumeration, so they depend on the order of the
        // declaration opcodes. Input declarations of register files not named below add no entry.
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
            // With equal system values, v1.xy followed by v1.zw becomes one entry with mask 3 | 12
            // = 15.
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
    // The second word is a placeholder for the length. lines.at(0) throws if the text holds no
    // instruction.
    Words tokens = {AssembleVersion(lines.at(0)), 0};
    SD3D10Shader shader;
    CDeclaredSignatures signatures(shader);
    for (const std::string& line : std::span(lines).subspan(1))
    {
        CLineAssembler assembler(line);
        Append(tokens, assembler.Assemble());
        signatures.Add(assembler.GetOpcode(), assembler.GetDeclaredRegister());
    }
    // Counts the version word and this word too.
    tokens[1] = static_cast<uint32_t>(tokens.size());
    shader.tokens = tokens;
    // Has to follow the assignment of the tokens, since GetStage() reads the stage from the first
    // one.
    signatures.Finish(shader.GetStage());
    return shader;
}

} // namespace TARN::Test
