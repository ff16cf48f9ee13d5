// What is known about the channels of temporaries during one front-to-back walk of a function. Knowledge follows the block
// structure: what a block learns ends with it, what a loop writes is unknown in it, and calls and labels end everything.
#pragma once

#include "ilpasses/operand_queries.h"
#include "ilpasses/rewrite.h"

#include <array>
#include <utility>

namespace TARN
{

struct SChannelFact
{
    enum class KIND : uint8_t
    {
        UNKNOWN,
        CONSTANT,
        COPY, ///< Of a channel of a read-only register; the pass says of which file.
    };

    static SChannelFact Constant(uint32_t bits) { return {KIND::CONSTANT, bits}; }
    static SChannelFact CopyOf(uint32_t number, SHADER_CHANNEL channel) { return {KIND::COPY, number, channel}; }

    bool IsConstant() const { return kind == KIND::CONSTANT; }
    bool IsCopy() const { return kind == KIND::COPY; }

    KIND kind = KIND::UNKNOWN;
    uint32_t value = 0; ///< The constant, or the number of the copied register.
    SHADER_CHANNEL channel = SHADER_CHANNEL::X;
    IL_PRECISION precision = IL_PRECISION::FULL;
};

/// By channel.
using SOperandFacts = std::array<SChannelFact, g_cChannelCount>;

class CChannelFacts
{
public:
    explicit CChannelFacts(uint32_t instructionCount) : m_registers(instructionCount) {}

    /// What the source supplies to each channel before its modifiers; nothing unless it is a temporary register.
    SOperandFacts Of(const SShaderSourceRegisterToken& source) const;
    /// What a register that indexes an operand holds.
    SChannelFact OfIndex(const SShaderSourceRegisterToken& index) const;

    void ForgetWrites(const CShaderInstruction& instruction);
    ErrorCode Record(STemporaryChannel channel, const SChannelFact& fact);

    /// Drops what control flow makes uncertain at the instruction, before its operands are read.
    ErrorCode Reach(const CShaderInstructionList& list, uint32_t position);

private:
    void Forget(STemporaryChannel channel);
    /// Forgets what was recorded after the first `count` entries.
    void ForgetSince(uint32_t count);
    void ForgetEverything();
    void ForgetLoopWrites(const CShaderInstructionList& list, uint32_t bodyStart);
    ErrorCode OpenBlock();
    void CloseBlock();

    CHashMap<uint32_t, SOperandFacts> m_registers;
    CArray<STemporaryChannel> m_recorded;
    CWordArray m_blockStarts; ///< For each open block, the size that `m_recorded` had at its start.
};

/// Copies the function and calls `ErrorCode edit(CShaderInstruction&, CChannelFacts&)` for each copy, up to the first
/// unstructured branch. `edit` accounts for the writes of the instruction, and sets `rewrite.changed` whenever it changes the
/// copy: a copy that it leaves as it was is given up while nothing before it changed either.
template <typename Editor>
ErrorCode EditWithChannelFacts(SRewrite& rewrite, Editor&& edit)
{
    CChannelFacts facts(rewrite.input.GetCount());
    bool isStructured = true;
    for (uint32_t position = 0; position < rewrite.input.GetCount(); ++position)
    {
        const CShaderInstruction& instruction = *rewrite.input.GetAt(position);
        isStructured =
            isStructured && instruction.GetOpcode() != IL_OPCODE::GOTO_IF && instruction.GetOpcode() != IL_OPCODE::JOIN;
        if (!isStructured)
        {
            TARN_TRY(rewrite.written.Keep(instruction));
            continue;
        }
        CShaderInstruction* copy = nullptr;
        TARN_TRY(rewrite.written.BeginEdit(instruction, copy));
        TARN_TRY(facts.Reach(rewrite.input, position));
        const bool hadChanged = std::exchange(rewrite.changed, false);
        const ErrorCode edited = edit(*copy, facts);
        const bool isChanged = rewrite.changed;
        rewrite.changed = hadChanged || isChanged;
        TARN_TRY(edited);
        TARN_TRY(rewrite.written.EndEdit(isChanged));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
