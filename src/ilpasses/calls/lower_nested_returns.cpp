// The translators accept a return only as the last instruction of a function. Any other becomes a break out of a single-pass
// loop around the function's code; from inside a loop or switch, a flag carries it outwards one break at a time.
#include "il/opcode_properties.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

namespace TARN
{
namespace
{

using enum IL_OPCODE;

// Scan looks at the whole function first, because the clearing of the flag and the start of the
// loop go in front of the code that Lower then handles. Close ends the loop and writes the one
// return that remains.
class CReturnLowering
{
public:
    CReturnLowering(CShader& shader, SRewrite& rewrite)
        : m_shader(shader), m_rewrite(rewrite), m_emit(rewrite.emit), m_kind(rewrite.function->GetKind()),
          m_return(m_kind == FUNCTION_KIND::BODY ? RETURN_BODY : RETURN),
          m_conditionalReturn(m_kind == FUNCTION_KIND::BODY ? RETURN_BODY_IF : RETURN_IF)
    {
    }

    void Run()
    {
        Scan();
        // A function whose returns are all plain and at top level gets no loop, no flag and no
        // temporary.
        if (!m_rewrite.changed)
            return;
        if (m_needsFlag)
            m_flag = IL::Temp(DeclareFreshTemporary(m_shader)).X();

        auto code = m_rewrite.input.Instructions();
        if (IsFunctionLabelOpcode(code.front()->GetOpcode()))
        {
            // The label has to stay the first instruction, so it is copied in front of the loop
            // and left out of the code that goes inside.
            m_rewrite.SetOrigin(*code.front());
            m_emit.Copy(*code.front());
            code = code.subspan(1);
        }
        // The checks behind inner loops and switches read the flag even when no return has run, so
        // it has to start at 0.
        if (m_needsFlag)
            m_emit.Mov(m_flag, IL::Imm(0));
        m_emit(IL::Op(DO).SinglePass());
        SILNestingDepth depth;
        for (const CShaderInstruction* instruction : code)
        {
            m_rewrite.SetOrigin(*instruction);
            UpdateIlNestingDepth(instruction->GetOpcode(), depth);
            Lower(*instruction, depth);
        }
        Close();
    }

private:
    void Scan()
    {
        SILNestingDepth depth;
        for (const CShaderInstruction* instruction : m_rewrite.input.Instructions())
        {
            const IL_OPCODE opcode = instruction->GetOpcode();
            UpdateIlNestingDepth(opcode, depth);
            // A conditional return counts even at top level, because execution may go on behind
            // it.
            m_rewrite.changed |= opcode == m_conditionalReturn || (IsPlainReturn(opcode) && !depth.IsTopLevel());
            // The depth is that of the input, without the loop that Run adds. With no loop or
            // switch around the return, a single break leaves the function's code, however many
            // conditionals it stands in.
            if (opcode == m_conditionalReturn || IsPlainReturn(opcode))
                m_needsFlag |= depth.loops != 0 || depth.switches != 0;
        }
    }

    bool IsPlainReturn(IL_OPCODE opcode) const
    {
        // A routine may hold RETURN as well as RETURN_ROUTINE, and both are treated alike.
        return opcode == m_return || (opcode == RETURN_ROUTINE && m_kind == FUNCTION_KIND::ROUTINE);
    }

    // A plain return at top level emits nothing, since Close writes the final return.
    void Lower(const CShaderInstruction& instruction, const SILNestingDepth& depth)
    {
        const IL_OPCODE opcode = instruction.GetOpcode();
        if (opcode == m_conditionalReturn)
            return LowerConditionalReturn(IL::SourceOf(instruction, 0), instruction.GetHeader().zeroTest);
        if (!IsPlainReturn(opcode))
        {
            m_emit.Copy(instruction);
            // A break leaves just one loop or switch, so each end is followed by a check that
            // breaks again. For a return in a switch in a loop, the flag becomes 1 and BREAK
            // leaves the switch, the check behind END_SWITCH leaves the loop, and the check behind
            // the loop's end leaves the added one.
            if (m_needsFlag && (IsLoopEndOpcode(opcode) || opcode == END_SWITCH))
                m_emit.BreakIf(m_flag);
        }
        else if (!depth.IsTopLevel())
        {
            if (m_needsFlag)
                m_emit.Mov(m_flag, IL::Imm(1));
            m_emit(BREAK);
        }
    }

    void LowerConditionalReturn(const CILOperand& condition, IL_ZERO_TEST test)
    {
        if (m_needsFlag && condition.Type() == IL_REGISTER_TYPE::PREDICATE)
        {
            // A select cannot read a predicate register.
            m_emit.If(condition, test);
            m_emit.Mov(m_flag, IL::Imm(1));
            m_emit.EndIf();
        }
        else if (m_needsFlag)
        {
            // The select writes 1 if the return is taken and otherwise keeps the flag. With a ZERO
            // test, a condition of 0 compares EQUAL and gives 1, while a condition of 5 leaves the
            // flag alone.
            const IL_COMPARISON comparison = test == IL_ZERO_TEST::ZERO ? IL_COMPARISON::EQUAL : IL_COMPARISON::NOT_EQUAL;
            m_emit(IL::Op(SELECT_CMP_I32).Compare(comparison), m_flag, condition, IL::Imm(0), IL::Imm(1), m_flag);
        }
        // This has to follow the write to the flag, since nothing behind a taken break runs.
        m_emit.BreakIf(condition, test);
    }

    void Close()
    {
        // The constant 0 passes the test for zero, so the loop ends after its first pass.
        m_emit(IL::Op(UNTIL).Test(IL_ZERO_TEST::ZERO), IL::Imm(0));
        // All activations of a recursive function share the flag, and the caller is not returning yet.
        if (m_needsFlag && m_rewrite.function->CallGraph().reachesRecursion)
            m_emit.Mov(m_flag, IL::Imm(0));
        if (m_kind == FUNCTION_KIND::ROUTINE)
            m_emit(IL::Op(RETURN_ROUTINE).Label(m_rewrite.function->GetId()));
        else
            m_emit(m_return);
    }

    CShader& m_shader;
    SRewrite& m_rewrite;
    CILEmitter& m_emit;
    const FUNCTION_KIND m_kind;
    const IL_OPCODE m_return;
    const IL_OPCODE m_conditionalReturn;
    bool m_needsFlag = false;
    CILOperand m_flag; ///< Not 0 while a return is on its way out.
};

} // namespace

ErrorCode LowerNestedReturns(CShader& shader)
{
    return RewriteFunctions(shader, [&](SRewrite& rewrite) {
        CReturnLowering(shader, rewrite).Run();
        return ErrorCode::Ok();
    });
}

} // namespace TARN
