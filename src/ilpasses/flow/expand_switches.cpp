// A switch becomes a single-pass loop, so that its breaks still leave it, around one conditional for each label:
//
//     matched = false; takesDefault = no case after the default matches
//     do
//         matched |= selector == value;  if (matched) { takesDefault = false; ... }     a case
//         matched |= takesDefault;       if (matched) { ... }                           the default
//     until true
//
// `matched` stays set, which is what makes a case fall through into the next.
#include "il/opcode_properties.h"
#include "ilpasses/operand_queries.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

#include <tarn/shader_decl.h>

namespace TARN
{
namespace
{

using enum IL_OPCODE;

constexpr uint32_t g_cTrue = 0xFFFFFFFF;

/// How far above the highest temporary so far each flag of a switch lies.
constexpr uint32_t g_cDefaultFlagOffset = 1;
constexpr uint32_t g_cMatchedFlagOffset = 3;
constexpr uint32_t g_cContinueFlagOffset = 5;

/// On the stack of the open loops and switches: a loop.
constexpr uint32_t g_cLoop = UINT32_MAX;

struct SSwitch
{
    CWordArray casesAfterDefault;
    bool hasDefault = false;
    /// A continue inside would bind to the new loop. It sets `continues` and breaks, and is made good behind the switch.
    bool hasContinue = false;

    CILOperand selector;
    CILOperand matched;
    CILOperand takesDefault;
    CILOperand continues; ///< Shared with the switch around this one, unless a loop lies between them.
    bool isPastDefault = false;
};

class CSwitchExpander
{
public:
    CSwitchExpander(CShader& shader, SRewrite& rewrite) : m_shader(shader), m_rewrite(rewrite), m_emit(rewrite.emit) {}

    ErrorCode Run()
    {
        const auto code = m_rewrite.input.Instructions();
        for (const CShaderInstruction* instruction : code)
            TARN_TRY(Analyze(*instruction));
        TARN_REQUIRE(m_open.IsEmpty());

        m_rewrite.changed = !m_switches.IsEmpty();
        for (size_t position = 0; m_rewrite.changed && position < code.size(); ++position)
        {
            m_rewrite.SetOrigin(*code[position]);
            TARN_TRY(Lower(*code[position], position > 0 ? code[position - 1]->GetOpcode() : NONE,
                           position + 1 < code.size() ? code[position + 1]->GetOpcode() : NONE));
        }
        return ErrorCode::Ok();
    }

private:
    /// Null when a break would leave a loop, or nothing.
    SSwitch* GetInnermost() { return m_open.IsEmpty() || m_open.Back() == g_cLoop ? nullptr : &m_switches[m_open.Back()]; }

    ErrorCode FollowLoops(IL_OPCODE opcode)
    {
        if (IsLoopStartOpcode(opcode))
            TARN_TRY_ALLOC(m_open.Append(g_cLoop));
        if (IsLoopEndOpcode(opcode))
            TARN_REQUIRE(!m_open.IsEmpty() && m_open.PopBack() == g_cLoop);
        return ErrorCode::Ok();
    }

    ErrorCode Analyze(const CShaderInstruction& instruction)
    {
        const IL_OPCODE opcode = instruction.GetOpcode();
        if (opcode == SWITCH)
            return ErrorCode::Allocated(m_open.Append(m_switches.Size()) && m_switches.Emplace());
        SSwitch* current = GetInnermost();
        if (opcode == CASE || opcode == DEFAULT || opcode == END_SWITCH)
            TARN_REQUIRE(current);

        if (opcode == CASE && current->hasDefault)
            TARN_TRY_ALLOC(current->casesAfterDefault.Append(FirstImmediateValue(instruction, 0)));
        if (opcode == DEFAULT)
            current->hasDefault = true;
        if (IsContinueOpcode(opcode) && current)
            current->hasContinue = true;
        if (opcode == END_SWITCH)
        {
            m_open.PopBack();
            if (SSwitch* outer = GetInnermost())
                outer->hasContinue |= current->hasContinue;
        }
        return FollowLoops(opcode);
    }

    ErrorCode Lower(const CShaderInstruction& instruction, IL_OPCODE previous, IL_OPCODE next)
    {
        const IL_OPCODE opcode = instruction.GetOpcode();
        SSwitch* current = GetInnermost();
        if (opcode == SWITCH)
            return OpenSwitch(instruction, current);

        if (opcode == CASE)
            LowerCase(*current, FirstImmediateValue(instruction, 0), next);
        else if (opcode == DEFAULT)
            LowerDefault(*current, previous);
        else if (opcode == END_SWITCH)
            CloseSwitch(*current);
        else if (IsContinueOpcode(opcode) && current)
            LowerContinue(*current, instruction);
        else
            m_emit.Copy(instruction);

        if (IsCallOpcode(opcode) && m_rewrite.function->CallGraph().reachesRecursion)
            RestoreFlags();
        return FollowLoops(opcode);
    }

    CILOperand DeclareFlag(uint32_t number)
    {
        m_shader.DeclareTemporaryRegister(number);
        return IL::Temp(number);
    }

    /// flag = selector == value ? ifEqual : flag
    void SetIfSelected(const SSwitch& current, uint32_t value, const CILOperand& flag, uint32_t ifEqual)
    {
        m_emit(IL::Op(SELECT_CMP_U32).Compare(IL_COMPARISON::EQUAL), flag, current.selector, IL::Imm(value), IL::Imm(ifEqual),
               flag);
    }

    ErrorCode OpenSwitch(const CShaderInstruction& instruction, const SSwitch* outer)
    {
        SSwitch& opened = m_switches[m_nextSwitch];
        const uint32_t highest = m_shader.GetTemporaryDeclarations()->GetMaxNumber();
        opened.selector = IL::SourceOf(instruction, 0);
        opened.matched = DeclareFlag(highest + g_cMatchedFlagOffset);
        opened.takesDefault = DeclareFlag(highest + g_cDefaultFlagOffset);
        opened.continues = DeclareFlag(highest + g_cContinueFlagOffset).X();

        m_emit.Mov(opened.matched, IL::Imm(0));
        m_emit.Mov(opened.takesDefault, IL::Imm(g_cTrue));
        for (const uint32_t value : opened.casesAfterDefault)
            SetIfSelected(opened, value, opened.takesDefault, 0);
        if (outer)
            opened.continues = outer->continues;
        else if (opened.hasContinue)
            m_emit.Mov(opened.continues, IL::Imm(0));
        m_emit(IL::Op(DO).SinglePass());
        // For the first label to close. No code before that label can be reached.
        m_emit.If(IL::Imm(0));
        return ErrorCode::Allocated(m_open.Append(m_nextSwitch++));
    }

    void LowerCase(const SSwitch& current, uint32_t value, IL_OPCODE next)
    {
        m_emit.EndIf();
        SetIfSelected(current, value, current.matched, g_cTrue);
        m_emit.If(current.matched.X());
        if (!current.isPastDefault && next != CASE)
            m_emit.Mov(current.takesDefault, IL::Imm(0));
    }

    void LowerDefault(SSwitch& current, IL_OPCODE previous)
    {
        m_emit.EndIf();
        if (previous == SWITCH || previous == BREAK)
            m_emit.Mov(current.matched, current.takesDefault);
        else
            m_emit(OR, current.matched, current.matched, current.takesDefault);
        m_emit.If(current.matched.X());
        current.isPastDefault = true;
    }

    void LowerContinue(const SSwitch& current, const CShaderInstruction& instruction)
    {
        const bool isConditional = instruction.GetOpcode() == CONTINUE_IF;
        if (isConditional)
            m_emit.If(IL::SourceOf(instruction, 0), instruction.GetHeader().zeroTest);
        m_emit.Mov(current.continues, IL::Imm(1));
        m_emit(BREAK);
        if (isConditional)
            m_emit.EndIf();
    }

    void CloseSwitch(const SSwitch& current)
    {
        m_emit.EndIf();
        m_emit(IL::Op(UNTIL).Test(IL_ZERO_TEST::ZERO), IL::Imm(0));
        m_open.PopBack();
        if (current.hasContinue)
            m_emit(IL::Op(GetInnermost() ? BREAK_IF : CONTINUE_IF).Test(IL_ZERO_TEST::NON_ZERO), current.continues);
    }

    /// A call that may come back into this function runs the same switches on the same flags.
    void RestoreFlags()
    {
        for (const uint32_t index : m_open)
        {
            if (index == g_cLoop)
                continue;
            m_emit.Mov(m_switches[index].matched, IL::Imm(g_cTrue));
            if (m_switches[index].hasContinue)
                m_emit.Mov(m_switches[index].continues, IL::Imm(0));
        }
    }

    CShader& m_shader;
    SRewrite& m_rewrite;
    CILEmitter& m_emit;
    CArray<SSwitch> m_switches; ///< In the order in which they open.
    CWordArray m_open;          ///< Indices of switches, and g_cLoop.
    uint32_t m_nextSwitch = 0;
};

/// The start of a switch and every run of labels leave one behind.
ErrorCode RemoveEmptyTests(SRewrite& rewrite)
{
    const auto code = rewrite.input.Instructions();
    for (size_t position = 0; position < code.size(); ++position)
    {
        if (code[position]->GetOpcode() == IF && position + 1 < code.size() && code[position + 1]->GetOpcode() == END_IF)
        {
            ++position;
            rewrite.changed = true;
        }
        else
        {
            rewrite.emit.Copy(*code[position]);
        }
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode ExpandSwitches(CShader& shader)
{
    return ForEachFunction(shader, [&](CShaderFunction& function) {
        TARN_TRY(RewriteFunction(function, [&](SRewrite& rewrite) { return CSwitchExpander(shader, rewrite).Run(); }));
        return RewriteFunction(function, [](SRewrite& rewrite) { return RemoveEmptyTests(rewrite); });
    });
}

} // namespace TARN
