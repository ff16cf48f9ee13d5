// Front ends write one list: the main program, then each function behind its label, then END. Here it is taken apart.
#include "il/opcode_properties.h"
#include "ilpasses/flow/block_nesting.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

namespace TARN
{
namespace
{

using enum IL_OPCODE;

/// How many function bodies may share one label, for the clients that have dynamic linkage.
constexpr uint32_t g_cBodyCapacity = 4096;

class CFunctionSplitter
{
public:
    explicit CFunctionSplitter(CShader& shader) : m_shader(shader) {}

    ErrorCode Run()
    {
        TARN_TRY(OpenFunction(FUNCTION_KIND::MAIN, 0));
        SetSourcePosition(m_shader.GetSourceLine(), m_shader.GetSourceFile());
        TARN_TRY(ExpandCompleteList(m_shader.GetMainList()));
        for (const CShaderInstruction* instruction : m_shader.GetMainList().Instructions())
            TARN_TRY(Distribute(*instruction));
        return ErrorCode::Ok();
    }

private:
    ErrorCode Distribute(const CShaderInstruction& instruction)
    {
        const IL_OPCODE opcode = instruction.GetOpcode();
        if (opcode == END || IsFunctionLabelOpcode(opcode))
        {
            TARN_TRY(FileOpenFunctions());
            if (opcode != END)
                TARN_TRY(OpenLabel(instruction));
            m_isCopying = opcode != END;
        }
        if (!m_isCopying)
            return ErrorCode::Ok();

        TARN_TRY(m_nesting.Step(opcode));
        for (const CRefPtr<CShaderFunction>& function : m_open)
        {
            CShaderInstruction* copy = nullptr;
            TARN_TRY(function->GetInstructionList().AppendAndGetLast(instruction, copy));
            if (opcode == LABEL_BODY)
                copy->SetLabel(function->GetId());
        }
        // A return outside every block, a routine's own as much as the others, ends the function: nothing reaches the code
        // between it and the next label, and the translators take a return for the function's last instruction.
        m_endsInReturn = (opcode == RETURN || opcode == RETURN_BODY || opcode == RETURN_ROUTINE) && m_nesting.IsTopLevel();
        if (m_endsInReturn)
            m_isCopying = false;
        return ErrorCode::Ok();
    }

    ErrorCode FileOpenFunctions()
    {
        TARN_REQUIRE(m_nesting.IsTopLevel());
        for (const CRefPtr<CShaderFunction>& function : m_open)
        {
            // A function that runs into the next label or the end of the program returns there, as the main program
            // ends there: the code behind it belongs to no call.
            if (!m_endsInReturn && function->GetKind() != FUNCTION_KIND::MAIN)
                TARN_TRY(CloseWithReturn(*function));
            TARN_TRY(m_shader.AddFunction(*function));
        }
        m_open.Clear();
        return ErrorCode::Ok();
    }

    static ErrorCode CloseWithReturn(CShaderFunction& function)
    {
        CILEmitter emit(function.GetInstructionList());
        if (function.GetKind() == FUNCTION_KIND::ROUTINE)
            emit(IL::Op(RETURN_ROUTINE).Label(function.GetId()));
        else
            emit(function.GetKind() == FUNCTION_KIND::BODY ? RETURN_BODY : RETURN);
        return emit.Status();
    }

    ErrorCode OpenLabel(const CShaderInstruction& label)
    {
        const bool hasLinkage = IsD3D10OrLater(m_shader.GetClient()) || m_shader.GetClient() == CLIENT::OPENGL;
        if (label.GetOpcode() == LABEL_BODY)
            TARN_TRY(m_shader.CreateBodyFunctions(label.GetLabel(), hasLinkage ? g_cBodyCapacity : 1, m_open));
        else
            TARN_TRY(
                OpenFunction(label.GetOpcode() == LABEL ? FUNCTION_KIND::SUBROUTINE : FUNCTION_KIND::ROUTINE, label.GetLabel()));
        const CShaderDebugLocationInfo* locations = m_shader.GetDebugLocationInfo();
        SetSourcePosition(label.GetILLineNumber(locations), label.GetILFileIndex(locations));
        return ErrorCode::Ok();
    }

    ErrorCode OpenFunction(FUNCTION_KIND kind, uint32_t id)
    {
        CRefPtr<CShaderFunction> function =
            CShaderFunction::Create(kind, id, m_shader.GetDebugLocationInfo(), m_shader.GetVersion());
        return ErrorCode::Allocated(function && m_open.Append(function));
    }

    void SetSourcePosition(uint32_t line, uint32_t file)
    {
        if (line == 0)
            return;
        for (const CRefPtr<CShaderFunction>& function : m_open)
            function->SetSourcePosition(line, file);
    }

    CShader& m_shader;
    CArray<CRefPtr<CShaderFunction>> m_open; ///< More than one when function bodies share a label.
    CBlockNesting m_nesting;
    bool m_isCopying = true;
    bool m_endsInReturn = false; ///< The last instruction copied returns from the function.
};

} // namespace

ErrorCode SplitIntoFunctions(CShader& shader)
{
    return CFunctionSplitter(shader).Run();
}

} // namespace TARN
