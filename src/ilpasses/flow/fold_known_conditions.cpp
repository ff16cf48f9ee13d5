// Inside a block its condition is a fact, until the register is written. Facts decide the conditionals and switch cases that
// are nested in the block; a decided conditional goes, with the branch that is never taken.
#include "il/opcode_properties.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"
#include "support/float_formats.h"

#include <optional>

namespace TARN
{
namespace
{

using enum IL_OPCODE;

/// A channel of a temporary equals a value, or differs from it.
struct SKnownCondition
{
    uint32_t number = 0;
    SHADER_CHANNEL channel = SHADER_CHANNEL::X;
    uint32_t value = 0;
    bool isEqual = true;
    bool isFloat = false;
    bool isValid = true; ///< Cleared by a write.
};

std::optional<SKnownCondition> MakeCondition(const SShaderSourceRegisterToken& source, uint32_t value, bool isEqual, bool isFloat)
{
    if (!source.IsTemporary() || !source.Swizzle().IsReplicate() || source.IsIndirect() || source.HasModifier())
        return std::nullopt;
    return SKnownCondition{source.number, source.Select(SHADER_CHANNEL::X), value, isEqual, isFloat};
}

std::optional<SKnownCondition> GetConditionOfIf(const CShaderInstruction& instruction)
{
    const SShaderOpcodeToken& header = instruction.GetHeader();
    const SShaderSourceRegisterToken& source = instruction.GetSourceRegister(0);
    if (header.opcode == IF)
    {
        const bool isTest = header.zeroTest == IL_ZERO_TEST::ZERO || header.zeroTest == IL_ZERO_TEST::NON_ZERO;
        return isTest ? MakeCondition(source, 0, header.zeroTest == IL_ZERO_TEST::ZERO, false) : std::nullopt;
    }
    const bool isEqual = header.comparison == IL_COMPARISON::EQUAL;
    if ((!isEqual && header.comparison != IL_COMPARISON::NOT_EQUAL) || !instruction.GetSourceRegister(1).IsImmediate())
        return std::nullopt;
    return MakeCondition(source, instruction.GetSourceImmediateValue(1, SHADER_CHANNEL::X), isEqual, header.opcode == IF_CMP_F32);
}

/// To a float compare, zeros and denormals may all be equal, and a NaN is not equal to itself.
bool ComparesAsWords(const SKnownCondition& fact, const SKnownCondition& query)
{
    if (fact.isFloat == query.isFloat && (!fact.isFloat || fact.value == query.value))
        return true;
    return ((fact.value | query.value) & g_cFloatExponentMask) != 0 && !IsFloatNaN(fact.value) && !IsFloatNaN(query.value);
}

/// Empty when the fact leaves the query open.
std::optional<bool> CompareConditions(const SKnownCondition& fact, const SKnownCondition& query)
{
    if (!fact.isValid || fact.number != query.number || fact.channel != query.channel || !ComparesAsWords(fact, query))
        return std::nullopt;
    if (fact.isEqual)
        return (fact.value == query.value) == query.isEqual;
    return fact.value == query.value ? std::optional(!query.isEqual) : std::nullopt;
}

class CConditionTracker
{
public:
    /// Steps over the instruction, and says whether it can go.
    ErrorCode ProcessInstruction(const CShaderInstruction& instruction, bool& drop)
    {
        const IL_OPCODE opcode = instruction.GetOpcode();
        drop = m_isDead;
        if (!m_isDead)
            KillWrittenFacts(instruction);

        if (IsIfOpcode(opcode))
            return OpenIf(instruction, drop);
        if (opcode == SWITCH)
            return OpenSwitch(instruction);
        if (IsLoopStartOpcode(opcode))
            return Open(true);
        const bool closes = opcode == END_IF || opcode == END_SWITCH || IsLoopEndOpcode(opcode);
        if (!closes && opcode != ELSE && opcode != CASE && opcode != DEFAULT && opcode != BREAK)
            return ErrorCode::Ok();

        TARN_REQUIRE(!m_blocks.IsEmpty());
        SBlock& block = m_blocks.Back();
        if (closes || opcode == ELSE)
            EndBranch(block, closes, drop);
        else if (block.selector && opcode == BREAK)
            LeaveCase(block);
        else if (block.selector)
            return EnterCase(block, instruction, drop);
        return ErrorCode::Ok();
    }

private:
    struct SBlock
    {
        uint32_t firstFact = 0;
        uint32_t firstUsableFact = 0; ///< What was known before a loop need not hold in its later passes.
        bool isDecided = false;
        std::optional<SKnownCondition> selector; ///< Of a switch whose cases are tracked.
    };

    void KillWrittenFacts(const CShaderInstruction& instruction)
    {
        // A callee may write any temporary, and a jump arrives with other values.
        const bool killsAll = IsCallOpcode(instruction.GetOpcode()) || instruction.GetOpcode() == JOIN;
        const uint32_t destinationCount = instruction.GetDestinationCount();
        if (!killsAll && destinationCount == 0)
            return;
        for (SKnownCondition& fact : m_facts)
        {
            fact.isValid &= !killsAll;
            for (uint32_t index = 0; index < destinationCount; ++index)
            {
                const SShaderDestinationRegisterToken& written = instruction.GetDestinationRegister(index);
                if (written.Is(IL_REGISTER_TYPE::TEMPORARY, fact.number) && !written.IsIndirect() && written.Writes(fact.channel))
                    fact.isValid = false;
            }
        }
    }

    std::optional<bool> Decide(const SKnownCondition& query) const
    {
        for (const SKnownCondition& fact : m_facts.Span().subspan(m_blocks.Back().firstUsableFact))
        {
            if (const std::optional<bool> outcome = CompareConditions(fact, query))
                return outcome;
        }
        return std::nullopt;
    }

    ErrorCode Open(bool isLoop)
    {
        SBlock block;
        block.firstFact = m_facts.Size();
        block.firstUsableFact = isLoop || m_blocks.IsEmpty() ? m_facts.Size() : m_blocks.Back().firstUsableFact;
        return ErrorCode::Allocated(m_blocks.Append(block));
    }

    ErrorCode OpenIf(const CShaderInstruction& instruction, bool& drop)
    {
        TARN_TRY(Open(false));
        if (m_isDead)
            return ErrorCode::Ok();

        std::optional<bool> isTaken;
        const IL_ZERO_TEST test = instruction.GetHeader().zeroTest;
        if (instruction.GetOpcode() == IF && instruction.GetSourceRegister(0).IsImmediate())
        {
            if (test == IL_ZERO_TEST::ZERO || test == IL_ZERO_TEST::NON_ZERO)
                isTaken = (instruction.GetSourceImmediateValue(0, SHADER_CHANNEL::X) == 0) == (test == IL_ZERO_TEST::ZERO);
        }
        else if (const std::optional<SKnownCondition> condition = GetConditionOfIf(instruction))
        {
            isTaken = Decide(*condition);
            if (!isTaken.has_value())
                TARN_TRY_ALLOC(m_facts.Append(*condition));
        }
        drop = m_blocks.Back().isDecided = isTaken.has_value();
        m_isDead = !isTaken.value_or(true);
        return ErrorCode::Ok();
    }

    ErrorCode OpenSwitch(const CShaderInstruction& instruction)
    {
        TARN_TRY(Open(false));
        if (m_isDead)
            return ErrorCode::Ok();
        m_blocks.Back().selector = MakeCondition(instruction.GetSourceRegister(0), 0, true, false);
        m_isDead = m_blocks.Back().selector.has_value();
        return ErrorCode::Ok();
    }

    void EndBranch(const SBlock& block, bool closes, bool& drop)
    {
        m_facts.Truncate(block.firstFact);
        if (block.isDecided)
        {
            drop = true;
            m_isDead = !closes && !m_isDead;
        }
        else if (block.selector)
        {
            drop = m_isDead = false;
        }
        if (closes)
            m_blocks.PopBack();
    }

    void LeaveCase(const SBlock& block)
    {
        m_facts.Truncate(block.firstFact);
        m_isDead = true;
    }

    ErrorCode EnterCase(const SBlock& block, const CShaderInstruction& label, bool& drop)
    {
        // Code that is fallen into runs for more than one value of the selector.
        const bool isFallenInto = !m_isDead;
        m_facts.Truncate(block.firstFact);
        if (!isFallenInto && label.GetOpcode() == CASE && label.GetSourceRegister(0).IsImmediate())
        {
            SKnownCondition condition = *block.selector;
            condition.value = label.GetSourceImmediateValue(0, SHADER_CHANNEL::X);
            const std::optional<bool> matches = Decide(condition);
            if (!matches.has_value())
                TARN_TRY_ALLOC(m_facts.Append(condition));
            else if (!*matches)
                return ErrorCode::Ok();
        }
        drop = m_isDead = false;
        return ErrorCode::Ok();
    }

    CArray<SBlock> m_blocks;
    CArray<SKnownCondition> m_facts; ///< Those of the open blocks, outermost first.
    bool m_isDead = false;           ///< In a branch that is never taken, or in a switch but in no case that can be entered.
};

} // namespace

ErrorCode FoldKnownConditions(CShader& shader, bool& changed)
{
    const auto fold = [](SRewrite& rewrite) {
        CConditionTracker tracker;
        for (const CShaderInstruction* instruction : rewrite.input.Instructions())
        {
            bool drop = false;
            TARN_TRY(tracker.ProcessInstruction(*instruction, drop));
            rewrite.changed |= drop;
            if (!drop)
                rewrite.Keep(*instruction);
        }
        return ErrorCode::Ok();
    };
    return RewriteFunctions(shader, fold, &changed);
}

} // namespace TARN
