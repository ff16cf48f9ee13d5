/*
 * Translates the tokens of a shader of models 4.0 to 5.0 into model 5.1, where a binding is named
 * by a range with an id, bounds and a register space. RewriteWithRanges cuts the tokens to the
 * program's stated length and hands them to CRangeRewriter, which walks the instructions once from
 * front to back. Declarations fill a table of registers and later operands are looked up in it, so
 * a register has to be declared before it is used. The first refusal ends the walk, and the result
 * then carries its reason without tokens or table. After a successful rewrite, FindRangedRegister
 * leads from a space and register back to the table's entry.
 */
#include "tests/support/frontends/d3d10_range_rewriter.h"

#include <algorithm>
#include <optional>
#include <span>

namespace TARN::Test
{
namespace
{

using TYPE = D3D10_OPERAND_TYPE;
using OPCODE = D3D10_OPCODE;

/// The version token and the length token.
constexpr uint32_t g_cHeaderLength = 2;

/// In the wide form the range of a register reaches this far below it and above it, where the register file has room.
constexpr uint32_t g_cWideRangeBelow = 2;
// With both reaches, t5 becomes the range 3 to 8, while t0 stops at 0 to 3 and t126 at 124 to 127.
constexpr uint32_t g_cWideRangeAbove = 3;
/// In the wide form the ids of a register file start this far from the first.
constexpr uint32_t g_cWideIdShift = 5;
/// In the form with high buffer ids, the first id of a constant buffer: the slot where the driver binds the immediate
/// constants.
constexpr uint32_t g_cHighBufferIdStart = 14;

uint32_t WithField(uint32_t word, SWordField field, uint32_t value)
{
    // Placing all ones gives the mask of the field, so the old value is cleared before the new one
    // is merged and the other bits of the word stay.
    return (word & ~field.Place(UINT32_MAX)) | field.Place(value);
}

/// How many registers a file of bindings has before model 5.1; nothing for a file that holds no bindings.
std::optional<uint32_t> BindingRegisterCount(TYPE type)
{
    // RewriteOperand also uses the empty result as its test for an operand that names no binding
    // and keeps its indices.
    switch (type)
    {
    case TYPE::CONSTANT_BUFFER: return 14;
    case TYPE::SAMPLER: return 16;
    case TYPE::RESOURCE: return 128;
    case TYPE::UAV: return 64;
    default: return std::nullopt;
    }
}

const char* FileName(TYPE type)
{
    // The default stands for UAVs alone, because callers come here only with a type that
    // BindingRegisterCount knows.
    switch (type)
    {
    case TYPE::CONSTANT_BUFFER: return "cb";
    case TYPE::SAMPLER: return "s";
    case TYPE::RESOURCE: return "t";
    default: return "u";
    }
}

/// The declarations that declare a binding, by the register file of their operand.
bool DeclaresBinding(OPCODE opcode)
{
    using enum D3D10_OPCODE;
    // These opcodes take the path through RewriteDeclaration; other declarations, such as those of
    // temporaries, are handled like ordinary instructions.
    return opcode == DCL_CONSTANT_BUFFER || opcode == DCL_SAMPLER || opcode == DCL_RESOURCE || opcode == DCL_RESOURCE_RAW ||
           opcode == DCL_RESOURCE_STRUCTURED || opcode == DCL_UAV_TYPED || opcode == DCL_UAV_RAW || opcode == DCL_UAV_STRUCTURED;
}

/// Class linkage has no form in model 5.1.
bool IsLinkage(OPCODE opcode)
{
    using enum D3D10_OPCODE;
    return opcode == DCL_FUNCTION_BODY || opcode == DCL_FUNCTION_TABLE || opcode == DCL_INTERFACE || opcode == FCALL;
}

// Good for one run, since Run moves the output and the table out of the object. It only views the
// input tokens, which have to outlive it.
class CRangeRewriter
{
public:
    CRangeRewriter(std::span<const uint32_t> tokens, RANGE_FORM form) : m_tokens(tokens), m_form(form) {}

    SRangeRewrite Run()
    {
        // Reads the version token unchecked, so the caller must pass at least the two header
        // tokens.
        SRangeRewrite rewrite;
        const SD3D10VersionToken version = {{m_tokens[0]}};
        if (version.Major() < 4 || version.Major() > 5 || (version.Major() == 5 && version.Minor() != 0))
            Refuse("a program of model " + std::to_string(version.Major()) + "." + std::to_string(version.Minor()) +
                   ", where only models 4.0 to 5.0 are rewritten");
        // Only the version numbers change, so the program type in the same token is kept. The zero
        // holds the place of the length, which is known only after the walk.
        m_output = {WithField(WithField(m_tokens[0], D3D10_VERSION_FIELD::MAJOR, 5), D3D10_VERSION_FIELD::MINOR, 1), 0};
        for (size_t position = g_cHeaderLength; m_refusal.empty() && position < m_tokens.size();)
            position = RewriteInstruction(position);
        rewrite.refusal = m_refusal;
        if (!m_refusal.empty())
            return rewrite;
        m_output[1] = static_cast<uint32_t>(m_output.size());
        rewrite.shader.tokens = std::move(m_output);
        rewrite.registers = std::move(m_registers);
        return rewrite;
    }

private:
    void Refuse(std::string reason)
    {
        // Keeps the first reason, because code that runs on after a failure may refuse again for a
        // mere consequence of it.
        if (m_refusal.empty())
            m_refusal = std::move(reason);
    }

    /// The next token of the instruction that ends at `end`; a refusal where it has none.
    uint32_t Take(size_t& position, size_t end)
    {
        // Past the end the position stays put and callers go on with a zero. That does no harm, as
        // a refusal discards the whole output.
        if (position >= end)
        {
            Refuse("an instruction whose operands run past its length");
            return 0;
        }
        return m_tokens[position++];
    }

    /// Gives the position of the next instruction.
    size_t RewriteInstruction(size_t start)
    {
        const SD3D10OpcodeToken token = {{m_tokens[start]}};
        const OPCODE opcode = token.Opcode();
        size_t length = token.Length();
        // Custom data keeps its length in the token after the opcode, counted over the whole
        // block. A block cut off before that token gets length 0 and is refused below.
        if (opcode == OPCODE::CUSTOM_DATA)
            length = start + 1 < m_tokens.size() ? m_tokens[start + 1] : 0;
        // A length of zero would leave the walk at the same position for ever. The subtraction
        // cannot wrap, because the walk calls this only with a start inside the program.
        if (length == 0 || length > m_tokens.size() - start)
        {
            Refuse("an instruction of " + std::to_string(length) + " tokens at token " + std::to_string(start) +
                   ", which does not fit the program");
            return m_tokens.size();
        }
        const size_t end = start + length;
        if (opcode == OPCODE::CUSTOM_DATA)
        {
            m_output.insert(m_output.end(), m_tokens.begin() + static_cast<ptrdiff_t>(start),
                            m_tokens.begin() + static_cast<ptrdiff_t>(end));
            return end;
        }
        if (IsLinkage(opcode))
        {
            Refuse("class linkage (an interface, function table or function body), which model 5.1 does not have");
            return end;
        }
        const SD3D10OpcodeInfo* info = FindD3D10OpcodeInfo(opcode);
        if (!info)
        {
            Refuse("opcode " + std::to_string(static_cast<uint32_t>(opcode)) + ", which is not known");
            return end;
        }

        // Kept as an index rather than a pointer, since the output may reallocate before the
        // length is patched into this token.
        const size_t first = m_output.size();
        size_t position = start;
        bool isExtended = true;
        // Copies the opcode token and its chain of extension tokens; each word tells whether
        // another one follows.
        while (isExtended && m_refusal.empty())
        {
            const uint32_t word = Take(position, end);
            isExtended = SD3D10Token{word}.IsExtended();
            m_output.push_back(word);
        }
        if (DeclaresBinding(opcode))
            RewriteDeclaration(opcode, position, end);
        else
        {
            for (uint32_t operand = 0; operand < info->destinationCount + info->sourceCount && m_refusal.empty(); ++operand)
                RewriteOperand(position, end);
        }
        // Whatever follows the operands is copied as it was, for example the return type of a
        // typed resource or the stride of a structured one.
        m_output.insert(m_output.end(), m_tokens.begin() + static_cast<ptrdiff_t>(position),
                        m_tokens.begin() + static_cast<ptrdiff_t>(end));
        // A declaration of a range ends on its register space.
        if (DeclaresBinding(opcode) && m_refusal.empty())
            m_output.push_back(m_registers.back().space);

        // The length has to be counted again because bindings grow. A declaration of cb2 with 4
        // rows has 4 tokens (opcode, operand, register, size) and becomes 7: opcode, operand, id,
        // first, last, size and space.
        const size_t newLength = m_output.size() - first;
        if (newLength > D3D10_OPCODE_FIELD::LENGTH.ValueMask())
            Refuse("an instruction of " + std::to_string(newLength) + " tokens in model 5.1, longer than its length field holds");
        m_output[first] = WithField(m_output[first], D3D10_OPCODE_FIELD::LENGTH, static_cast<uint32_t>(newLength));
        return end;
    }

    /// The operand token and its extension, copied; gives the operand token.
    SD3D10OperandToken CopyOperandToken(size_t& position, size_t end)
    {
        const SD3D10OperandToken token = {{Take(position, end)}};
        m_output.push_back(token.bits);
        // Callers note the output's size before this call, so that they can patch the operand
        // token even though its extension already follows it.
        if (token.IsExtended())
            m_output.push_back(Take(position, end));
        return token;
    }

    /// An index of an operand that names no binding, or the row of a constant buffer: copied, its register rewritten.
    void CopyIndex(D3D10_INDEX_FORM form, size_t& position, size_t end)
    {
        using enum D3D10_INDEX_FORM;
        if (form == IMMEDIATE64 || form == IMMEDIATE64_PLUS_RELATIVE)
        {
            Refuse("an index of 64 bits");
            return;
        }
        // In the combined form the number comes before the register that is added to it, so the
        // two steps must keep this order.
        if (form == IMMEDIATE || form == IMMEDIATE_PLUS_RELATIVE)
            m_output.push_back(Take(position, end));
        // The relative part is a complete operand with a token of its own. Recursing means that a
        // binding read inside an index is rewritten too.
        if (form == RELATIVE_ONLY || form == IMMEDIATE_PLUS_RELATIVE)
            RewriteOperand(position, end);
        else if (form != IMMEDIATE)
            Refuse("an index of form " + std::to_string(static_cast<uint32_t>(form)));
    }

    /// The register that the first index of a binding operand names, which must be a number.
    std::optional<uint32_t> BindingRegister(SD3D10OperandToken token, size_t& position, size_t end)
    {
        // The count is tested first, so the form of an index that does not exist is never read. On
        // success the position stands behind the register, at the row or size if there is one.
        if (token.IndexCount() == 0 || token.IndexForm(0) != D3D10_INDEX_FORM::IMMEDIATE)
        {
            Refuse(std::string("a binding of ") + FileName(token.Type()) + " at a run-time index");
            return std::nullopt;
        }
        return Take(position, end);
    }

    // Copies one operand with all its words and changes it only if it names a binding. With cb3 as
    // the first constant buffer declared, cb3[7] goes from the indices 3, 7 to 0, 3, 7 in the
    // plain numbering, and to 5, 3, 7 in the wide form.
    void RewriteOperand(size_t& position, size_t end)
    {
        const size_t start = m_output.size();
        const SD3D10OperandToken token = CopyOperandToken(position, end);
        const TYPE type = token.Type();
        if (type == TYPE::INTERFACE || type == TYPE::THIS_POINTER || type == TYPE::FUNCTION_BODY)
        {
            Refuse("class linkage (an interface or function body), which model 5.1 does not have");
            return;
        }
        // Tested before the general immediates, because this form takes two words whatever its
        // value count says.
        if (token.IsScalarDouble())
        {
            for (uint32_t word = 0; word < 2; ++word)
                m_output.push_back(Take(position, end));
            return;
        }
        if (IsImmediate(type))
        {
            for (uint32_t value = 0; value < token.ValueCount(); ++value)
                m_output.push_back(Take(position, end));
            return;
        }
        if (!CarriesIndices(type))
            return;
        if (!BindingRegisterCount(type))
        {
            for (uint32_t index = 0; index < token.IndexCount() && m_refusal.empty(); ++index)
                CopyIndex(token.IndexForm(index), position, end);
            return;
        }

        const bool hasRow = type == TYPE::CONSTANT_BUFFER;
        const std::optional<uint32_t> number = BindingRegister(token, position, end);
        if (!number)
            return;
        if (token.IndexCount() != (hasRow ? 2u : 1u))
        {
            Refuse(std::string("an operand of ") + FileName(type) + std::to_string(*number) + " with " +
                   std::to_string(token.IndexCount()) + " indices");
            return;
        }
        // The lookup goes by the register's old number, so an operand that comes before its
        // declaration is refused here.
        const SRangedRegister* ranged = Find(type, *number);
        if (!ranged)
        {
            Refuse(std::string("register ") + FileName(type) + std::to_string(*number) + ", which is not declared");
            return;
        }
        // The range's id, then the register as a number; a constant buffer's row comes third, as it was.
        uint32_t rewritten = WithField(token.bits, D3D10_OPERAND_FIELD::INDEX_COUNT, token.IndexCount() + 1);
        rewritten = WithField(rewritten, D3D10_OPERAND_FIELD::IndexForm(0), static_cast<uint32_t>(D3D10_INDEX_FORM::IMMEDIATE));
        rewritten = WithField(rewritten, D3D10_OPERAND_FIELD::IndexForm(1), static_cast<uint32_t>(D3D10_INDEX_FORM::IMMEDIATE));
        // The row's form moves from index 1 to index 2. It is read from the original token, since
        // index 1 has just been overwritten in the new one.
        if (hasRow)
            rewritten = WithField(rewritten, D3D10_OPERAND_FIELD::IndexForm(2), static_cast<uint32_t>(token.IndexForm(1)));
        m_output[start] = rewritten;
        m_output.push_back(ranged->id);
        m_output.push_back(ranged->number);
        if (hasRow)
            CopyIndex(token.IndexForm(1), position, end);
    }

    /// The operand of a declaration of a binding, as the range that holds its register. A constant buffer's size leaves the
    /// operand for a word of its own.
    void RewriteDeclaration(OPCODE opcode, size_t& position, size_t end)
    {
        const size_t start = m_output.size();
        const SD3D10OperandToken token = CopyOperandToken(position, end);
        const TYPE type = token.Type();
        const std::optional<uint32_t> count = BindingRegisterCount(type);
        const bool hasSize = opcode == OPCODE::DCL_CONSTANT_BUFFER;
        if (!count || token.IndexCount() != (hasSize ? 2u : 1u))
        {
            Refuse("a declaration of a binding whose operand is not one register");
            return;
        }
        const std::optional<uint32_t> number = BindingRegister(token, position, end);
        if (!number)
            return;
        std::optional<uint32_t> size;
        if (hasSize)
        {
            if (token.IndexForm(1) != D3D10_INDEX_FORM::IMMEDIATE)
            {
                Refuse("a constant buffer declared with a size that is not a number");
                return;
            }
            size = Take(position, end);
        }
        // Declare relies on this bound: it keeps the register inside its own range once the upper
        // end is cut to the file.
        if (*number >= *count)
        {
            Refuse(std::string("register ") + FileName(type) + std::to_string(*number) + ", past the " + std::to_string(*count) +
                   " of its register file");
            return;
        }
        // A second entry for the same register would leave Find unable to tell which range an
        // operand means.
        if (Find(type, *number))
        {
            Refuse(std::string("register ") + FileName(type) + std::to_string(*number) + ", which is declared twice");
            return;
        }
        const SRangedRegister& ranged = Declare(type, *number, *count);
        uint32_t rewritten = WithField(token.bits, D3D10_OPERAND_FIELD::INDEX_COUNT, 3);
        for (uint32_t index = 0; index < 3; ++index)
            rewritten =
                WithField(rewritten, D3D10_OPERAND_FIELD::IndexForm(index), static_cast<uint32_t>(D3D10_INDEX_FORM::IMMEDIATE));
        m_output[start] = rewritten;
        // In the wide form a first constant buffer cb2 of 4 rows gives id 5, first 0, last 5, then
        // size 4; RewriteInstruction adds space 1 at the end.
        m_output.insert(m_output.end(), {ranged.id, ranged.first, ranged.last});
        if (size)
            m_output.push_back(*size);
    }

    const SRangedRegister* Find(TYPE type, uint32_t number) const
    {
        // Matches the number in the source program, not the range around it. The pointer holds
        // until the next Declare, which may move the table.
        const auto found = std::ranges::find_if(
            m_registers, [&](const SRangedRegister& ranged) { return ranged.type == type && ranged.number == number; });
        return found != m_registers.end() ? &*found : nullptr;
    }

    const SRangedRegister& Declare(TYPE type, uint32_t number, uint32_t count)
    {
        // Counted within one register file, so ids and spaces start anew for each type.
        const uint32_t ordinal = static_cast<uint32_t>(
            std::ranges::count_if(m_registers, [&](const SRangedRegister& ranged) { return ranged.type == type; }));
        SRangedRegister ranged = {.type = type, .number = number, .id = ordinal, .space = 0, .first = number, .last = number};
        if (m_form == RANGE_FORM::WIDE)
        {
            // The shift wraps within the file: the twelfth sampler has ordinal 11 and gets (11 +
            // 5) % 16 = 0. Ids stay distinct, because a file never has more entries than
            // registers.
            ranged.id = (ordinal + g_cWideIdShift) % count;
            // Widened ranges of neighbours overlap, as t4 and t5 do, so each register gets a space
            // of its own within its type.
            ranged.space = ordinal + 1;
            // Taking the smaller of the two keeps the unsigned subtraction from wrapping: register
            // 1 gives 1 - 1 = 0.
            ranged.first = number - std::min(number, g_cWideRangeBelow);
            ranged.last = std::min(number + g_cWideRangeAbove, count - 1);
        }
        // Constant buffers get the ids 14, 15 and so on in order of declaration; the other types
        // keep their ordinals, and all ranges stay one register wide in space 0.
        if (m_form == RANGE_FORM::HIGH_BUFFER_IDS && type == TYPE::CONSTANT_BUFFER)
            ranged.id = ordinal + g_cHighBufferIdStart;
        return m_registers.emplace_back(ranged);
    }

    std::span<const uint32_t> m_tokens;
    RANGE_FORM m_form;
    std::vector<uint32_t> m_output;
    std::vector<SRangedRegister> m_registers;
    std::string m_refusal;
};

} // namespace

SRangeRewrite RewriteWithRanges(const SD3D10Shader& shader, RANGE_FORM form)
{
    SRangeRewrite rewrite;
    // The size is tested first, so that the length token can be read at all. Tokens behind the
    // stated length are left out of the rewrite.
    if (shader.tokens.size() < g_cHeaderLength || shader.tokens[1] < g_cHeaderLength || shader.tokens[1] > shader.tokens.size())
    {
        rewrite.refusal = "a program whose length token does not fit it";
        return rewrite;
    }
    rewrite = CRangeRewriter(std::span(shader.tokens).first(shader.tokens[1]), form).Run();
    if (rewrite.refusal.empty())
    {
        // The rewrite renames bindings alone: the signatures stay, and so do those that an assembled shader's declarations
        // give, which a check hands over where the shader has none of its own.
        std::vector<uint32_t> tokens = std::move(rewrite.shader.tokens);
        // Copying the input shader overwrites the token vector, so the new tokens are moved out
        // before and put back after.
        rewrite.shader = shader;
        rewrite.shader.tokens = std::move(tokens);
    }
    return rewrite;
}

const SRangedRegister* FindRangedRegister(const std::vector<SRangedRegister>& registers, D3D10_OPERAND_TYPE type, uint32_t space,
                                          uint32_t reg)
{
    // The space is needed beside the register, since wide ranges of one type may cover the same
    // register in different spaces.
    const auto found = std::ranges::find_if(registers, [&](const SRangedRegister& ranged) {
        return ranged.type == type && ranged.space == space && ranged.first <= reg && reg <= ranged.last;
    });
    // A register that lies in a range but is not the one it was made for gives null. With t5
    // declared first in the wide form, space 1 covers 3 to 8, yet only register 5 finds the entry.
    // The pointer leads into the caller's vector.
    return found != registers.end() && found->number == reg ? &*found : nullptr;
}

} // namespace TARN::Test
