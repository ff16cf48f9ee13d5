// A continue in a DO loop goes on at the loop's UNTIL test. On the machine the lanes that continue wait at the loop's closing
// word, so they never run the code that computes the test: they would close the pass on the value that the test had before.
// A DO loop with a continue of its own therefore becomes a LOOP that runs the UNTIL test at its head, from the second pass on,
// where the lanes that continued run it too. One flag of the function tells the first pass from the others: it is 0 between
// the start of such a loop and its head, and 1 from the head on, also after an inner loop of the same kind.
#include "il/opcode_properties.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

namespace TARN
{
namespace
{

using enum IL_OPCODE;

/// Marks a position that opens no loop to lower.
constexpr uint32_t g_cNoUntil = ~0u;

class CDoLoopLowering
{
public:
    CDoLoopLowering(CShader& shader, SRewrite& rewrite) : m_shader(shader), m_rewrite(rewrite), m_emit(rewrite.emit) {}

    ErrorCode Run()
    {
        TARN_TRY(FindLoopsToLower());
        if (!m_rewrite.changed)
            return ErrorCode::Ok();

        const CILOperand flag = IL::Temp(DeclareFreshTemporary(m_shader)).X();
        const auto code = m_rewrite.input.Instructions();
        for (uint32_t position = 0; position < code.size(); ++position)
        {
            const CShaderInstruction& instruction = *code[position];
            m_rewrite.SetOrigin(instruction);
            if (m_ends[position])
                m_emit(END_LOOP);
            else if (m_untils[position] == g_cNoUntil)
                m_rewrite.Keep(instruction);
            else
            {
                const CShaderInstruction& until = *code[m_untils[position]];
                m_emit.Mov(flag, IL::Imm(0));
                m_emit(IL::OpOf(instruction).WithOpcode(LOOP));
                m_emit.If(flag);
                m_emit(IL::OpOf(until).WithOpcode(BREAK_IF), IL::SourceOf(until, 0));
                m_emit.EndIf();
                m_emit.Mov(flag, IL::Imm(1));
            }
        }
        return m_emit.Status();
    }

private:
    /// Pairs each DO with its UNTIL, and marks the DO loops that a continue of their own goes on in.
    ErrorCode FindLoopsToLower()
    {
        const auto code = m_rewrite.input.Instructions();
        const auto size = static_cast<uint32_t>(code.size());
        TARN_TRY_ALLOC(m_untils.Resize(size) && m_ends.Resize(size));
        CWordArray open; ///< Positions of the loops that are open.
        CArray<bool> continued;
        for (uint32_t position = 0; position < size; ++position)
        {
            m_untils[position] = g_cNoUntil;
            const IL_OPCODE opcode = code[position]->GetOpcode();
            if (IsLoopStartOpcode(opcode))
                TARN_TRY_ALLOC(open.Append(position) && continued.Append(false));
            else if (IsContinueOpcode(opcode) && !open.IsEmpty())
                continued.Back() = true;
            else if (IsLoopEndOpcode(opcode) && !open.IsEmpty())
            {
                const uint32_t start = open.PopBack();
                if (continued.PopBack() && opcode == UNTIL && code[start]->GetOpcode() == DO)
                {
                    m_untils[start] = position;
                    m_ends[position] = true;
                    m_rewrite.changed = true;
                }
            }
        }
        return ErrorCode::Ok();
    }

    CShader& m_shader;
    SRewrite& m_rewrite;
    CILEmitter& m_emit;
    CWordArray m_untils; ///< For each DO to lower, the position of its UNTIL.
    CArray<bool> m_ends; ///< The UNTILs that become END_LOOPs.
};

} // namespace

ErrorCode LowerDoLoopContinues(CShader& shader)
{
    return RewriteFunctions(shader, [&](SRewrite& rewrite) { return CDoLoopLowering(shader, rewrite).Run(); });
}

} // namespace TARN
