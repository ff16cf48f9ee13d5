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
        CShaderInstructionList& program = m_shader.GetMainList();
        TARN_TRY(ExpandCompleteList(program));
        // From here on only the main list's token stream is read, so it is written now and each instruction moves into the
        // function that takes it: copying a long program would write all of it a second time, into fresh memory.
        TARN_TRY(program.WriteStream());
        ErrorCode status = ErrorCode::Ok();
        for (uint32_t position = 0; position < program.GetCount() && status.Succeeded(); ++position)
            status = Distribute(program, position);
        // Whatever no function took goes; the list is its stream again, also after a failure.
        program.Clear();
        return status;
    }

private:
    ErrorCode Distribute(CShaderInstructionList& program, uint32_t position)
    {
        const CShaderInstruction& instruction = *program.GetAt(position);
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
        // Function bodies that share a label each get a copy; the last one takes the instruction itself.
        for (const CRefPtr<CShaderFunction>& function : m_open)
        {
            CShaderInstructionList& list = function->GetInstructionList();
            CShaderInstruction* taken = nullptr;
            TARN_TRY(&function == &m_open.Back() ? list.TakeFromAndGetLast(program, position, taken)
                                                 : list.AppendAndGetLast(instruction, taken));
            if (opcode == LABEL_BODY)
                taken->SetLabel(function->GetId());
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
