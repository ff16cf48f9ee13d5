// A switch with one label and no conditional way out needs no switch, and a switch on an immediate no other case than that one.
#include "il/opcode_properties.h"
#include "ilpasses/operand_queries.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

namespace TARN
{
namespace
{

using enum IL_OPCODE;

// What the two walks know of one switch. The first walk fills in the facts, and the second decides
// by them what to emit. Both update the depth, so it has to be back at zero in between.
struct SSwitch
{
    // A switch without labels counts too. A break under a condition rules it out, as a plain
    // conditional cannot be left halfway. The answer is final only at END_SWITCH, since a later
    // label or break can change it.
    bool IsSingle() const { return labelCount <= 1 && !hasConditionalExit; }
    bool NeverMatches(const CShaderInstruction& label) const
    {
        // Only a proven mismatch drops a label: an unknown selector, a DEFAULT or a label that is
        // not immediate gives false. With selector 2, case 1 never matches and case 2 may.
        return isConstant && label.GetOpcode() == CASE && label.GetSourceRegister(0).IsImmediate() &&
               FirstImmediateValue(label, 0) != selectorValue;
    }

    uint32_t endPosition = 0;
    bool isConstant = false;
    uint32_t selectorValue = 0;
    uint32_t labelCount = 0;
    uint32_t firstCaseValue = 0;
    bool isDirect = false; ///< The first label is always taken.
    bool hasConditionalExit = false;

    // The state of the walks.
    SILNestingDepth depth; ///< Counted from the switch's own level.
    bool canFallThrough = false;
    bool isSkipping = false;
};

// Walks the input twice: first to collect an SSwitch for each SWITCH and see whether anything can
// change, then to emit. In both walks m_open holds the switches around the current instruction,
// innermost last.
class CSwitchSimplifier
{
public:
    explicit CSwitchSimplifier(SRewrite& rewrite) : m_rewrite(rewrite), m_code(rewrite.input.Instructions()) {}

    ErrorCode Run()
    {
        for (uint32_t position = 0; position < m_code.size(); ++position)
            TARN_TRY(Analyze(position));
        TARN_REQUIRE(m_open.IsEmpty());
        for (uint32_t position = 0; m_rewrite.changed && position < m_code.size(); ++position)
            TARN_TRY(Rewrite(position));
        return ErrorCode::Ok();
    }

private:
    SSwitch* GetInnermost() { return m_open.IsEmpty() ? nullptr : m_switches.Find(m_open.Back()); }

    ErrorCode Analyze(uint32_t position)
    {
        const CShaderInstruction& instruction = *m_code[position];
        const IL_OPCODE opcode = instruction.GetOpcode();
        if (opcode == SWITCH)
        {
            SSwitch opened;
            opened.isConstant = instruction.GetSourceRegister(0).IsImmediate();
            opened.selectorValue = FirstImmediateValue(instruction, 0);
            return ErrorCode::Allocated(m_switches.Insert(position, opened) && m_open.Append(position));
        }
        SSwitch* current = GetInnermost();
        if (!current)
            return TARN_CHECK(opcode != END_SWITCH);
        if (opcode == CASE || opcode == DEFAULT)
            return AnalyzeLabel(*current, instruction);

        if (opcode == END_SWITCH)
        {
            current->endPosition = position;
            m_rewrite.changed |= current->IsSingle();
            m_open.PopBack();
            return ErrorCode::Ok();
        }
        UpdateIlNestingDepth(opcode, current->depth);
        // A break inside a loop leaves that loop, and one in a nested switch is charged to the
        // nested one. Of the rest, only a BREAK outside conditionals is certain to leave when
        // reached.
        if (IsBreakOpcode(opcode) && current->depth.loops == 0)
            current->hasConditionalExit |= opcode != BREAK || current->depth.conditionals != 0;
        return ErrorCode::Ok();
    }

    ErrorCode AnalyzeLabel(SSwitch& current, const CShaderInstruction& label)
    {
        const bool isFirst = current.labelCount++ == 0;
        const bool isDefault = label.GetOpcode() == DEFAULT;
        // A later case of a constant switch is only looked at when the switch is rewritten.
        if (!isDefault && isFirst)
            TARN_REQUIRE(label.GetSourceRegister(0).IsImmediate());
        m_rewrite.changed |= current.NeverMatches(label);
        if (isFirst)
        {
            current.firstCaseValue = FirstImmediateValue(label, 0);
            // A constant that misses its first case is not direct. If the switch is single, its
            // body then lands under a comparison that fails, such as 2 == 5.
            current.isDirect = isDefault || (current.isConstant && !current.NeverMatches(label));
        }
        return ErrorCode::Ok();
    }

    /// Moves `position` to the end of a switch that is dropped whole.
    ErrorCode Rewrite(uint32_t& position)
    {
        const CShaderInstruction& instruction = *m_code[position];
        const IL_OPCODE opcode = instruction.GetOpcode();
        SSwitch* current = GetInnermost();
        m_rewrite.SetOrigin(instruction);
        // The nested switch is not opened, so its labels and breaks cannot touch the outer state.
        // The caller's increment then steps past its END_SWITCH.
        if (opcode == SWITCH && current && current->isSkipping)
            position = m_switches.Find(position)->endPosition;
        else if (opcode == SWITCH)
            return OpenSwitch(position);
        else if (!current)
            m_rewrite.emit.Copy(instruction);
        else if (opcode == END_SWITCH)
            CloseSwitch(*current, instruction);
        else if (opcode == CASE || opcode == DEFAULT)
            return RewriteLabel(*current, instruction);
        else
            RewriteBody(*current, instruction);
        return ErrorCode::Ok();
    }

    ErrorCode OpenSwitch(uint32_t position)
    {
        SSwitch& opened = *m_switches.Find(position);
        // Code before the first label must not start to run when the switch around it goes.
        opened.isSkipping = opened.IsSingle();
        // A lone `case 5` becomes a conditional on selector == 5, which CloseSwitch ends by the
        // same two tests. A direct switch leaves no wrapper.
        if (!opened.IsSingle())
            m_rewrite.emit.Copy(*m_code[position]);
        else if (!opened.isDirect)
            m_rewrite.emit(IL::Op(IF_CMP_U32).Compare(IL_COMPARISON::EQUAL), IL::SourceOf(*m_code[position], 0),
                           IL::Imm(opened.firstCaseValue));
        return ErrorCode::Allocated(m_open.Append(position));
    }

    void CloseSwitch(const SSwitch& current, const CShaderInstruction& end)
    {
        if (!current.IsSingle())
            m_rewrite.emit.Copy(end);
        else if (!current.isDirect)
            m_rewrite.emit.EndIf();
        m_open.PopBack();
    }

    ErrorCode RewriteLabel(SSwitch& current, const CShaderInstruction& label)
    {
        if (!current.IsSingle() && current.isConstant && label.GetOpcode() == CASE)
            TARN_REQUIRE(label.GetSourceRegister(0).IsImmediate());
        if (!current.IsSingle() && !current.NeverMatches(label))
            m_rewrite.emit.Copy(label);
        // Stays set once a label is kept, because later code can be reached by falling through.
        // With selector 2 and cases 1, 2 and 3 in that order, the body of case 1 goes, while case
        // 3 loses only its label.
        current.canFallThrough |= current.IsSingle() || !current.NeverMatches(label);
        current.isSkipping = !current.canFallThrough;
        return ErrorCode::Ok();
    }

    void RewriteBody(SSwitch& current, const CShaderInstruction& instruction)
    {
        UpdateIlNestingDepth(instruction.GetOpcode(), current.depth);
        // The BREAK is dropped with what follows it. Without its switch it would leave a loop
        // around the switch instead.
        if (instruction.GetOpcode() == BREAK && current.depth.loops == 0 && current.IsSingle())
            current.isSkipping = true;
        if (!current.isSkipping)
            m_rewrite.emit.Copy(instruction);
    }

    SRewrite& m_rewrite;
    const InstructionRun m_code;
    CHashMap<uint32_t, SSwitch> m_switches; ///< By the position of the SWITCH.
    CWordArray m_open;
};

} // namespace

ErrorCode SimplifySwitches(CShader& shader)
{
    // Without its dead cases, a switch may be down to one label.
    return RewriteFunctionsUntilStable(shader, [](SRewrite& rewrite) { return CSwitchSimplifier(rewrite).Run(); });
}

} // namespace TARN
