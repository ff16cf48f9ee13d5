/*
 * Reads a Direct3D 9 token stream from front to back and builds the SProgram that the reference
 * evaluator runs. The main loop of CDecoder takes an instruction token, reads the operands behind
 * it and hands the result to Link, which pairs block ends with their starts and appends the
 * instruction. Declarations and definitions go into the maps of the program and are not kept as
 * instructions. Errors travel through m_program.error: a failing step sets it, its callers return
 * early and the main loop stops, so the caller gets what was decoded until then together with the
 * text.
 */
#include "tests/support/frontends/d3d9_reference_program.h"

#include <algorithm>
#include <bit>
#include <span>

namespace TARN::Test::D3D9Reference
{
namespace
{

using enum D3D9_OPCODE;

// Token fields of the published format.
constexpr uint32_t g_cParameterMark = 1u << 31;
constexpr uint32_t g_cRelativeBit = 1u << 13;
constexpr uint32_t g_cPredicatedBit = 1u << 28;
constexpr uint32_t g_cCoissueBit = 1u << 30;
constexpr uint32_t g_cCommentOpcode = 0xFFFE;
constexpr uint32_t g_cEndOpcode = 0xFFFF;

// Decides whether the first operand goes to SInstruction::destination. For the opcodes listed here
// every operand is a source, so a label has its number in sources[0]. An opcode that is not listed
// counts as having a destination, texkill with its single register among them.
bool HasDestination(D3D9_OPCODE opcode)
{
    switch (opcode)
    {
    case D3DSIO_NOP:
    case D3DSIO_PHASE:
    case D3DSIO_CALL:
    case D3DSIO_CALLNZ:
    case D3DSIO_LOOP:
    case D3DSIO_RET:
    case D3DSIO_ENDLOOP:
    case D3DSIO_LABEL:
    case D3DSIO_REP:
    case D3DSIO_ENDREP:
    case D3DSIO_IF:
    case D3DSIO_IFC:
    case D3DSIO_ELSE:
    case D3DSIO_ENDIF:
    case D3DSIO_BREAK:
    case D3DSIO_BREAKC:
    case D3DSIO_BREAKP: return false;
    default: return true;
    }
}

// Good for one Decode call, since the program is moved out at the end. The tokens are held by
// reference and must outlive the decoder.
class CDecoder
{
public:
    explicit CDecoder(const std::vector<uint32_t>& tokens) : m_tokens(tokens) {}

    SProgram Decode()
    {
        if (m_tokens.empty())
            return Failed("an empty stream");
        m_program.version = m_tokens[0];
        // The upper half names the stage, 0xFFFE for vertex and 0xFFFF for pixel: 0xFFFE0200
        // passes as vs_2_0, 0x00000200 is refused.
        const uint32_t kind = m_program.version >> 16;
        if (kind != 0xFFFE && kind != 0xFFFF)
            return Failed("no version token");
        m_position = 1;
        while (m_position < m_tokens.size() && m_program.error.empty())
        {
            const uint32_t word = m_tokens[m_position++];
            const uint32_t opcode = Field(word, 0, 16);
            if (opcode == g_cEndOpcode)
                break;
            if (opcode == g_cCommentOpcode)
            {
                // The length counts the words after the comment token, so 0x0003FFFE skips three.
                // A length beyond the stream leaves m_position past the end, which the loop
                // condition catches.
                m_position += Field(word, 16, 15);
                continue;
            }
            DecodeInstruction(word);
        }
        // An earlier error keeps its text, because a decode that stopped midway usually leaves
        // blocks open as well.
        if (m_program.error.empty() && !m_open.empty())
            m_program.error = "a block that is never closed";
        if (m_program.IsPixel1x())
            NoteStageSamplers();
        return std::move(m_program);
    }

private:
    SProgram Failed(const std::string& why)
    {
        m_program.error = why;
        return std::move(m_program);
    }

    // An empty result means that the error is already set, so callers only have to return.
    std::optional<uint32_t> Next()
    {
        if (m_position >= m_tokens.size())
        {
            m_program.error = "the stream ends inside an instruction";
            return {};
        }
        return m_tokens[m_position++];
    }

    /// Vertex 1.x takes a0.x for every relative operand; later versions give the register in a token of its own.
    std::optional<SOperand> ReadOperand()
    {
        const std::optional<uint32_t> word = Next();
        if (!word)
            return {};
        SOperand operand;
        operand.word = *word;
        operand.type = RegisterType(*word);
        operand.number = Field(*word, 0, 11);
        operand.isRelative = (*word & g_cRelativeBit) != 0;
        if (operand.isRelative && (m_program.IsPixel() || m_program.Major() >= 2))
        {
            // The address token follows its parameter token directly and must be taken here, or
            // the source loop would read it as one more operand.
            const std::optional<uint32_t> address = Next();
            if (!address)
                return {};
            operand.relativeType = RegisterType(*address);
            operand.relativeComponent = Field(*address, 16, 2);
        }
        return operand;
    }

    // Follows the order of the stream: destination, predicate, sources. An operand that cannot be
    // read returns before Link, so a half-read instruction is never appended.
    void DecodeInstruction(uint32_t word)
    {
        SInstruction instruction;
        instruction.opcode = static_cast<D3D9_OPCODE>(Field(word, 0, 16));
        instruction.control = Field(word, 16, 8);
        // The predicate bit is ignored in pixel 1.x and the co-issue bit everywhere else; a
        // predicate bit that counted would make the decoder take one more operand token.
        instruction.isPredicated = (word & g_cPredicatedBit) != 0 && !m_program.IsPixel1x();
        instruction.isCoissued = (word & g_cCoissueBit) != 0 && m_program.IsPixel1x();
        switch (instruction.opcode)
        {
        case D3DSIO_DCL: return DecodeDeclaration();
        case D3DSIO_DEF:
        case D3DSIO_DEFI:
        case D3DSIO_DEFB: return DecodeDefinition(instruction.opcode);
        default: break;
        }
        if (HasDestination(instruction.opcode))
        {
            instruction.destination = ReadOperand();
            if (!instruction.destination)
                return;
        }
        if (instruction.isPredicated)
        {
            const std::optional<SOperand> predicate = ReadOperand();
            if (!predicate)
                return;
            instruction.predicate = *predicate;
        }
        // Parameter tokens have the top bit set and instruction tokens have it clear, so the
        // sources end at the next instruction without any length field.
        while (m_position < m_tokens.size() && (m_tokens[m_position] & g_cParameterMark) != 0)
        {
            const std::optional<SOperand> source = ReadOperand();
            if (!source)
                return;
            instruction.sources.push_back(*source);
        }
        Link(instruction);
    }

    void DecodeDeclaration()
    {
        const std::optional<uint32_t> usage = Next();
        const std::optional<uint32_t> target = Next();
        if (!usage || !target)
            return;
        // Only samplers are kept, with the texture type from bits 27 to 30 of the usage token;
        // both tokens are consumed for every declaration.
        if (RegisterType(*target) == TYPE::SAMPLER)
            m_program.samplers[Field(*target, 0, 11)] = static_cast<D3D9_TEXTURE_TYPE>(Field(*usage, 27, 4));
    }

    void DecodeDefinition(D3D9_OPCODE opcode)
    {
        const std::optional<uint32_t> target = Next();
        if (!target)
            return;
        const uint32_t number = Field(*target, 0, 11);
        std::array<uint32_t, 4> values = {};
        // The values are counted and not recognised by their top bit, since they are raw data: 1.0
        // is 0x3F800000 with the bit clear, -1.0 is 0xBF800000 with the bit set.
        for (uint32_t index = 0; index < (opcode == D3DSIO_DEFB ? 1u : 4u); ++index)
        {
            const std::optional<uint32_t> value = Next();
            if (!value)
                return;
            values[index] = *value;
        }
        if (opcode == D3DSIO_DEF)
            m_program.floatDefinitions[number] = std::bit_cast<SFloats>(values);
        else if (opcode == D3DSIO_DEFI)
            m_program.intDefinitions[number] = std::bit_cast<std::array<int32_t, 4>>(values);
        else
            m_program.boolDefinitions[number] = values[0] != 0;
    }

    /// Versions 1.x declare no samplers: each texture instruction reads the texture of its stage with the dimension that
    /// the instruction implies; tex and texld read a volume unless the pipeline state says cube, and the state here is
    /// the default.
    void NoteStageSamplers()
    {
        // Where several instructions name the same stage, the last one decides the type.
        for (const SInstruction& instruction : m_program.instructions)
        {
            if (!instruction.destination)
                continue;
            const uint32_t stage = instruction.destination->number;
            switch (instruction.opcode)
            {
            case D3DSIO_TEX:
            case D3DSIO_TEXM3x3TEX: m_program.samplers[stage] = D3D9_TEXTURE_TYPE::VOLUME; break;
            case D3DSIO_TEXBEM:
            case D3DSIO_TEXBEML:
            case D3DSIO_TEXREG2AR:
            case D3DSIO_TEXREG2GB:
            case D3DSIO_TEXM3x2TEX:
            case D3DSIO_TEXDP3TEX: m_program.samplers[stage] = D3D9_TEXTURE_TYPE::TEXTURE_2D; break;
            case D3DSIO_TEXREG2RGB:
            case D3DSIO_TEXM3x3SPEC:
            case D3DSIO_TEXM3x3VSPEC: m_program.samplers[stage] = D3D9_TEXTURE_TYPE::CUBE; break;
            default: break;
            }
        }
    }

    /// Matches the ends of blocks as they come; break is matched with the innermost loop or rep when that closes.
    void Link(SInstruction& instruction)
    {
        const uint32_t index = static_cast<uint32_t>(m_program.instructions.size());
        std::vector<SInstruction>& code = m_program.instructions;
        // Pops the innermost open block if its opcode is among those given; otherwise sets the
        // error and leaves m_open as it is.
        const auto opener = [&](std::initializer_list<D3D9_OPCODE> opcodes) -> std::optional<uint32_t> {
            if (m_open.empty() || std::find(opcodes.begin(), opcodes.end(), code[m_open.back()].opcode) == opcodes.end())
            {
                m_program.error = "a block end without its start";
                return {};
            }
            const uint32_t open = m_open.back();
            m_open.pop_back();
            return open;
        };
        switch (instruction.opcode)
        {
        case D3DSIO_IF:
        case D3DSIO_IFC:
        case D3DSIO_LOOP:
        case D3DSIO_REP: m_open.push_back(index); break;
        case D3DSIO_ELSE:
            if (const std::optional<uint32_t> open = opener({D3DSIO_IF, D3DSIO_IFC}))
            {
                // The else closes the if and opens a block of its own. With if at 2, else at 5 and
                // endif at 8, the if gets match 5 and the else gets match 8.
                code[*open].match = index;
                m_open.push_back(index);
            }
            break;
        case D3DSIO_ENDIF:
            if (const std::optional<uint32_t> open = opener({D3DSIO_IF, D3DSIO_IFC, D3DSIO_ELSE}))
                code[*open].match = index;
            break;
        case D3DSIO_ENDLOOP:
        case D3DSIO_ENDREP:
            if (const std::optional<uint32_t> open = opener({instruction.opcode == D3DSIO_ENDLOOP ? D3DSIO_LOOP : D3DSIO_REP}))
            {
                code[*open].match = index;
                instruction.match = *open;
                // With loop at 1, break at 3 and endloop at 6, the loop and the break get match 6
                // and the endloop gets match 1.
                for (SInstruction& inner : std::span(code).subspan(*open + 1))
                {
                    const bool isBreak =
                        inner.opcode == D3DSIO_BREAK || inner.opcode == D3DSIO_BREAKC || inner.opcode == D3DSIO_BREAKP;
                    // Inner loops close first, so their breaks already have a match and are left
                    // alone. Zero can stand for unset because the end of a loop is never
                    // instruction 0.
                    if (isBreak && inner.match == 0)
                        inner.match = index;
                }
            }
            break;
        case D3DSIO_LABEL:
            if (!instruction.sources.empty())
                m_program.labels[instruction.sources[0].number] = index + 1;
            break;
        default: break;
        }
        // Appended last, so that index is the place the instruction takes and code holds only
        // earlier instructions while ends are matched.
        code.push_back(std::move(instruction));
    }

    const std::vector<uint32_t>& m_tokens;
    size_t m_position = 0;
    SProgram m_program;
    // Indices of the blocks still open, the innermost last.
    std::vector<uint32_t> m_open;
};

} // namespace

SProgram DecodeProgram(const std::vector<uint32_t>& tokens)
{
    return CDecoder(tokens).Decode();
}

} // namespace TARN::Test::D3D9Reference
