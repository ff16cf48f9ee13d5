/*
 * Turns lines of IL text into shader instructions for the tests. SplitInstructions cuts a text
 * into single instructions, and ParseInstruction runs a CParser over one of them, which fills the
 * caller's instruction as it reads. The parser is a recursive descent over one cursor, m_next: an
 * optional predicate, the opcode with its modifiers, the operands, then attributes up to the end.
 * The opcode has to come before the operands because it decides how many there are. Errors don't
 * unwind: the first is kept, the cursor moves to an empty string, and the callers run out on their
 * own.
 */
#include "tests/support/il/text/il_text.h"

#include "il/opcode_properties.h"
#include "tests/support/il/text/il_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace TARN::Test
{
namespace
{

// The position of a name in its table is the enum's value, so a table has to follow the order of
// its enum. An empty name is never found, even if the table has empty entries.
template <typename Enum>
std::optional<Enum> Lookup(const CNameTable& names, std::string_view name)
{
    const auto found = std::find(names.begin(), names.end(), name);
    if (name.empty() || found == names.end())
        return std::nullopt;
    return static_cast<Enum>(found - names.begin());
}

/// Parses one instruction. After the first error it sees only the end of the text, so every loop stops.
class CParser
{
public:
    // Copies the text because a string_view need not end in a zero, which the cursor and strtoll
    // rely on. m_text is declared before m_next and so exists when its pointer is taken.
    CParser(std::string_view text, CShaderInstruction& instruction)
        : m_text(text), m_next(m_text.c_str()), m_instruction(instruction)
    {
    }

    /// The first error; empty when there is none.
    std::string Parse()
    {
        if (Accept('('))
        {
            const bool inverted = Accept('-') || Accept('!');
            m_instruction.SetPredicateRegister(SourceRegister().Negated(inverted).AsSource().token);
            m_instruction.GetHeader().predicated = true;
            Expect(')');
        }
        Opcode();
        Operands();
        // Ends at the zero that closes the text, or at once after an error, since Fail leaves an
        // empty string.
        while (Peek())
            Attribute();
        return m_error;
    }

private:
    void Fail(const std::string& message)
    {
        // The message quotes the remaining text, so it has to be built before the cursor is moved
        // away.
        if (m_error.empty())
            m_error = message + " before \"" + m_next + '"';
        m_next = "";
    }

    char Peek()
    {
        while (std::isspace(static_cast<unsigned char>(*m_next)))
            ++m_next;
        return *m_next;
    }

    // Moves the cursor only on a match, so callers can try one symbol after another. Blanks before
    // the symbol are skipped either way.
    bool Accept(char symbol) { return Peek() == symbol && ++m_next; }

    void Expect(char symbol)
    {
        if (!Accept(symbol))
            Fail(std::string("expected ") + symbol);
    }

    // Skips blanks before the word but not within it. Returns an empty string when no letter,
    // digit or underscore comes next, and leaves it to the caller to fail.
    std::string Word()
    {
        std::string word;
        for (Peek(); std::isalnum(static_cast<unsigned char>(*m_next)) || *m_next == '_'; ++m_next)
            word += *m_next;
        return word;
    }

    /// The bits of an integer or of a float.
    uint32_t Number()
    {
        Peek();
        char* integerEnd = nullptr;
        char* floatEnd = nullptr;
        // Reads the same place as both kinds, and the one that gets further wins. "1.5" stops the
        // integer after "1", so it gives the float bits 0x3F800000 plus a half, 0x3FC00000; "7"
        // and "0x10" end level and stay integers. Base 0 also makes "010" octal, which is 8. "-1"
        // becomes 0xFFFFFFFF.
        const long long integer = std::strtoll(m_next, &integerEnd, 0);
        const float real = std::strtof(m_next, &floatEnd);
        if (floatEnd == m_next)
        {
            Fail("expected a number");
            return 0;
        }
        m_next = std::max(integerEnd, floatEnd);
        return floatEnd > integerEnd ? std::bit_cast<uint32_t>(real) : static_cast<uint32_t>(integer);
    }

    int32_t SignedNumber() { return static_cast<int32_t>(Number()); }

    void Opcode()
    {
        const std::string name = Word();
        std::optional<IL_OPCODE> opcode = Lookup<IL_OPCODE>(OpcodeNames(), name);
        // Lets the text leave out the suffix of float opcodes: MUL finds MUL_F32 when the table
        // has no plain MUL. The exact name goes first, so it wins where both exist.
        if (!opcode)
            opcode = Lookup<IL_OPCODE>(OpcodeNames(), name + "_F32");
        if (!opcode)
            return Fail("unknown opcode " + name);
        m_instruction.SetOpcode(*opcode);
        while (Accept('.'))
            OpcodeModifier(Word());
    }

    // Comparison names are tried before zero tests, so a word in both tables counts as a
    // comparison. "sat" is only remembered here, because the destinations it applies to have not
    // been read yet.
    void OpcodeModifier(const std::string& word)
    {
        SShaderOpcodeToken& header = m_instruction.GetHeader();
        if (const auto comparison = Lookup<IL_COMPARISON>(g_cComparisonNames, word))
            header.comparison = *comparison;
        else if (const auto test = Lookup<IL_ZERO_TEST>(g_cZeroTestNames, word))
            header.zeroTest = *test;
        else if (word == "sat")
            m_saturatesAll = true;
        else if (word == "precise")
            header.precise = true;
        else if (word == "pp")
            header.partialPrecision = true;
        else if (word == "status")
            header.returnsMappingStatus = true;
        else if (word == "flag")
            header.clientFlag = true;
        else if (word == "single_pass")
            m_instruction.SetIsSinglePassLoop(true);
        else
            Fail("unknown modifier " + word);
    }

    struct SSource
    {
        CILOperand operand;
        PRINTF_DATA_TYPE printfType = PRINTF_DATA_TYPE::NONE;
        int32_t printfSize = g_cNoPrintfDataSize;
    };

    void Operands()
    {
        const uint32_t destinationCount = m_instruction.GetDestinationCount();
        for (uint32_t index = 0; index < destinationCount; ++index)
        {
            if (index != 0)
                Expect(',');
            m_instruction.SetDestination(index, Destination());
        }

        const bool isPrintf = IsPrintfOpcode(m_instruction.GetOpcode());
        std::vector<SSource> sources;
        // A printf takes sources for as long as a comma follows; other opcodes take exactly the
        // number that their opcode sets. The sources are collected first because a printf needs
        // their count in InitVariable before they can be stored.
        while (isPrintf ? Peek() == ',' : sources.size() < m_instruction.GetSourceCount())
        {
            if (destinationCount + sources.size() != 0)
                Expect(',');
            sources.push_back(Source());
        }
        if (isPrintf && !m_instruction.InitVariable(destinationCount, static_cast<uint32_t>(sources.size())).Succeeded())
            return Fail("out of memory");
        for (uint32_t index = 0; index < sources.size(); ++index)
        {
            IL::SetSource(m_instruction, index, sources[index].operand);
            m_instruction.SetPrintfDataType(index, sources[index].printfType);
            m_instruction.SetPrintfDataSize(index, sources[index].printfSize);
        }
    }

    SShaderDestinationOperand Destination()
    {
        const CILOperand operand = Register();
        // A destination has no second index: a destination of a range names its register in brackets.
        if (operand.AsSource().token.HasAccessIndex())
            Fail("a destination with an access index");
        SShaderDestinationOperand destination = operand.Saturated(m_saturatesAll).AsDestination();
        SShaderDestinationRegisterToken& token = destination.token;
        if (Accept('.'))
        {
            token.writeMask = SHADER_MASK::NONE;
            // "r0.xz" writes x and z, and "r0._" writes nothing. The underscore has to be tried
            // before Channels, which would refuse it as a bad letter. Without a dot the mask stays
            // as AsDestination made it.
            for (SHADER_CHANNEL channel : Accept('_') ? std::vector<SHADER_CHANNEL>() : Channels())
                token.writeMask = token.writeMask | ChannelMask(channel);
        }
        while (Accept(':'))
        {
            const std::string word = Word();
            if (const auto precision = Lookup<IL_PRECISION>(g_cPrecisionNames, word))
                token.precision = *precision;
            else if (word == "sat")
                token.saturate = true;
            else if (word == "nonuniform")
                token.nonUniform = true;
            else if (word == "flag")
                token.clientFlag = true;
            else
                Fail("unknown suffix " + word);
        }
        return destination;
    }

    SSource Source()
    {
        const bool negate = Accept('-');
        const bool absolute = Accept('|');
        // Looks one character past the "l" so that a register whose name begins with that letter
        // is not taken for an immediate. Peek has already skipped the blanks, so m_next[1] is at
        // worst the closing zero.
        SSource source{Peek() == 'l' && m_next[1] == '(' ? Immediate() : SourceRegister()};
        if (absolute)
        {
            Expect('|');
            source.operand = source.operand.Absolute();
        }
        // Negation goes on after the absolute value, so "-|r0.x|" means the negative of the
        // magnitude. The bars enclose the channels as well.
        source.operand = source.operand.Negated(negate);
        while (Accept(':'))
            SourceSuffix(source);
        return source;
    }

    void SourceSuffix(SSource& source)
    {
        const std::string word = Word();
        if (const auto precision = Lookup<IL_PRECISION>(g_cPrecisionNames, word))
            source.operand = source.operand.WithPrecision(*precision);
        else if (word == "nonuniform")
            source.operand = source.operand.NonUniform();
        else if (const auto type = Lookup<PRINTF_DATA_TYPE>(PrintfTypeNames(), word))
            source.printfType = *type;
        else
            Fail("unknown suffix " + word);

        // The size in parentheses comes straight after a suffix and may be negative, hence the
        // signed read.
        if (Accept('('))
        {
            source.printfSize = SignedNumber();
            Expect(')');
        }
    }

    CILOperand Immediate()
    {
        Expect('l');
        Expect('(');
        uint32_t values[g_cChannelCount] = {};
        uint32_t count = 0;
        // The count is tested before the comma is accepted, so a fifth value leaves its comma
        // unread and the closing parenthesis fails instead of writing past the array.
        do
            values[count++] = Number();
        while (count < g_cChannelCount && Accept(','));
        Expect(')');
        // A single value goes through the one-argument Imm. With two or three, the rest stay 0 and
        // WithNumber records how many were written.
        return count == 1 ? IL::Imm(values[0]) : IL::Imm(values[0], values[1], values[2], values[3]).WithNumber(count);
    }

    CILOperand SourceRegister()
    {
        const CILOperand operand = Register();
        if (!Accept('.'))
            return operand;
        std::vector<SHADER_CHANNEL> channels = Channels();
        // The last channel fills the remaining places: ".x" becomes xxxx and ".xy" becomes xyyy.
        // back() relies on Channels never returning an empty list, even after an error.
        channels.resize(g_cChannelCount, SHADER_CHANNEL(channels.back()));
        return operand.WithSwizzle(SShaderSwizzle::Of(channels[0], channels[1], channels[2], channels[3]));
    }

    /// Never empty.
    std::vector<SHADER_CHANNEL> Channels()
    {
        constexpr std::string_view letters = "xyzw";
        const std::string word = Word();
        if (word.empty() || word.size() > g_cChannelCount || word.find_first_not_of(letters) != std::string::npos)
        {
            Fail("bad channels " + word);
            return {SHADER_CHANNEL::X};
        }
        std::vector<SHADER_CHANNEL> channels;
        for (char letter : word)
            channels.push_back(g_cChannels[letters.find(letter)]);
        return channels;
    }

    // Both indices are optional, but the one in brackets has to come before the one in braces.
    CILOperand Register()
    {
        CILOperand operand = RegisterName();
        if (Accept('['))
            operand = Index(operand, &CILOperand::Indexed, &CILOperand::Offset, ']');
        if (Accept('{'))
            operand = Index(operand, &CILOperand::AccessIndexed, &CILOperand::AccessOffset, '}');
        return operand;
    }

    CILOperand RegisterName()
    {
        const std::string word = Word();
        // Some names end in digits themselves.
        for (size_t length = word.size(); length > 0; --length)
        {
            // Tries the longest name first and gives up one trailing digit at a time: "r12" is
            // looked up as "r12", "r1" and then "r", which leaves 12 as the number. A name without
            // digits gets number 0.
            if (const auto type = Lookup<IL_REGISTER_TYPE>(RegisterNames(), word.substr(0, length)))
                return IL::Register(*type, static_cast<uint32_t>(std::strtoul(word.c_str() + length, nullptr, 10)));
            if (!std::isdigit(static_cast<unsigned char>(word[length - 1])))
                break;
        }
        Fail("unknown register " + word);
        return {};
    }

    // Serves brackets and braces alike; the member pointers choose which index is set. It accepts
    // a register, a number, or a register with an offset, as in [r0.x], [5] and [r0.x+3]. The
    // register is read as a full source, so it can carry an index itself.
    CILOperand Index(CILOperand operand, CILOperand (CILOperand::*byRegister)(const CILOperand&) const,
                     CILOperand (CILOperand::*byOffset)(int32_t) const, char closing)
    {
        const bool hasRegister = std::isalpha(static_cast<unsigned char>(Peek()));
        if (hasRegister)
            operand = (operand.*byRegister)(Source().operand);
        // Unsigned subtraction wraps, so 2 becomes 0xFFFFFFFE and then -2. Without a register a
        // number is required; after one, it is read only behind a sign.
        if (Accept('-'))
            operand = (operand.*byOffset)(static_cast<int32_t>(0u - Number()));
        else if (!hasRegister || Accept('+'))
            operand = (operand.*byOffset)(SignedNumber());
        Expect(closing);
        return operand;
    }

    // Attributes have the form name(value). The resource type is the last case because its
    // condition already consumes a word from the text, which would take the value away from any
    // case tested after it.
    void Attribute()
    {
        const std::string word = Word();
        Expect('(');
        if (word == "label")
            m_instruction.SetLabel(Number());
        else if (word == "stream")
            m_instruction.SetAddressableStreamOutNo(Number());
        else if (word == "control")
            m_instruction.GetHeader().control = Number();
        else if (word == "il")
            m_instruction.SetILInstructionIndex(Number());
        else if (word == "profile")
            m_instruction.SetProfileInstructionIndex(Number());
        else if (word == "offset")
            AddressOffsets();
        else if (const auto type = Lookup<SHADER_RESOURCE_TYPE>(ResourceTypeNames(), Word()); type && word == "type")
            m_instruction.SetResourceType(*type);
        else
            Fail("bad attribute " + word);
        Expect(')');
    }

    void AddressOffsets()
    {
        // Read into variables one by one, since the order in which function arguments are
        // evaluated is not fixed. Left-out offsets are 0: offset(1,-1) gives 1, -1, 0.
        const int32_t u = SignedNumber();
        const int32_t v = Accept(',') ? SignedNumber() : 0;
        const int32_t w = Accept(',') ? SignedNumber() : 0;
        m_instruction.SetSourceAddressOffset(u, v, w);
    }

    std::string m_text;
    const char* m_next;
    CShaderInstruction& m_instruction;
    bool m_saturatesAll = false;
    std::string m_error;
};

} // namespace

// A bad text fails the running test without stopping it, so callers have to look at the result;
// the instruction may then be partly filled.
bool ParseInstruction(std::string_view text, CShaderInstruction& instruction)
{
    const std::string error = CParser(text, instruction).Parse();
    if (!error.empty())
        ADD_FAILURE() << error << " in: " << text;
    return error.empty();
}

std::vector<std::string> SplitInstructions(std::string_view text)
{
    std::vector<std::string> instructions;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);)
    {
        // The comment is cut off before the split, so a semicolon inside it starts nothing new.
        // "NOP; ; RET // a;b" gives "NOP" and "RET ", whose trailing blank the parser skips.
        std::istringstream pieces(line.substr(0, line.find("//")));
        for (std::string piece; std::getline(pieces >> std::ws, piece, ';');)
        {
            if (!piece.empty())
                instructions.push_back(piece);
        }
    }
    return instructions;
}

CRefPtr<CShaderInstructionList> Assemble(std::string_view text, SHADER_VERSION_TYPE version)
{
    CRefPtr<CShaderInstructionList> list = CShaderInstructionList::Create(version);
    // Goes on after a refused line, so that one run names every one of them. If the list could not
    // be created, each line counts as refused and the result is null.
    for (const std::string& line : SplitInstructions(text))
        EXPECT_TRUE(list && AssembleInto(*list, line).Succeeded()) << "refused: " << line;
    return list;
}

} // namespace TARN::Test
