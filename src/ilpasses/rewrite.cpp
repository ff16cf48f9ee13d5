#include "ilpasses/rewrite.h"

#include <tarn/shader_decl.h>

#include <utility>

namespace TARN
{
namespace
{

/// Runs the worker on `list` and hands the new list to `install` when it is to replace `list`. Whichever of the two is let
/// go leaves the memory of its instructions to the other, for the next rewrite to build its list in.
template <typename Install>
ErrorCode RunWorker(CShaderFunction* function, CShaderInstructionList& list, CRewriteWorker worker, bool* changed,
                    const Install& install)
{
    const CRefPtr<CShaderInstructionList> input = &list;
    TARN_TRY(ExpandCompleteList(*input));
    const CRefPtr<CShaderInstructionList> output = CShaderInstructionList::Create(input->GetVersion());
    TARN_TRY_ALLOC(output);
    output->TakeSpareBlocks(*input);

    SRewrite rewrite(function, *input, *output);
    ErrorCode status = worker(rewrite);
    if (status.Succeeded())
        status = rewrite.emit.Status();
    if (status.Succeeded() && (rewrite.changed || rewrite.installsAlways))
        status = rewrite.written.Flush();
    if (!status.Succeeded() || !(rewrite.changed || rewrite.installsAlways))
    {
        if (output->ReferenceCount() == 1)
            input->RecycleInstructionsOf(*output);
        return status;
    }

    install(*output);
    if (rewrite.changed && changed)
        *changed = true;
    // Nothing else may hold the old list: its instructions are gone.
    if (input->ReferenceCount() == 1)
        output->RecycleInstructionsOf(*input);
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CRewriteOutput::Append(const CShaderInstruction& instruction)
{
    TARN_TRY(Flush());
    return m_list.Append(instruction);
}

bool CRewriteOutput::IsCountable(const CShaderInstruction& instruction) const
{
    // A copy without an IL index takes the one that the list gives; that must be none until the copy is made. The list's is
    // asked first: the instruction's lies at its far end, which most walks would not fetch otherwise.
    return m_list.IsEmpty() && m_counted < m_input.GetCount() && m_input.GetAt(m_counted) == &instruction &&
           (m_list.GetDefaultILInstructionIndex() == g_cNoILInstructionIndex ||
            instruction.GetILInstructionIndex() != g_cNoILInstructionIndex);
}

ErrorCode CRewriteOutput::Keep(const CShaderInstruction& instruction)
{
    if (!IsCountable(instruction))
        return Append(instruction);
    ++m_counted;
    return ErrorCode::Ok();
}

ErrorCode CRewriteOutput::BeginEdit(const CShaderInstruction& instruction, CShaderInstruction*& copy)
{
    TARN_REQUIRE(!m_isEditingAside);
    if (!IsCountable(instruction))
    {
        TARN_TRY(Flush());
        return m_list.AppendAndGetLast(instruction, copy);
    }
    // The copy is the one that the list would make: the instruction's IL index decides, or the list gives none.
    TARN_TRY(m_aside.AppendAndGetLast(instruction, copy));
    m_isEditingAside = true;
    return ErrorCode::Ok();
}

ErrorCode CRewriteOutput::EndEdit(bool isChanged)
{
    if (!std::exchange(m_isEditingAside, false))
        return ErrorCode::Ok();
    if (!isChanged)
    {
        m_aside.DropLast();
        ++m_counted;
        return ErrorCode::Ok();
    }
    TARN_TRY(Flush());
    return m_list.TakeLastFrom(m_aside);
}

ErrorCode CRewriteOutput::Flush()
{
    // Each counted instruction has an IL index or was kept while the list gave none.
    const uint32_t counted = std::exchange(m_counted, 0);
    const uint32_t origin = m_list.GetDefaultILInstructionIndex();
    m_list.SetDefaultILInstructionIndex(g_cNoILInstructionIndex);
    ErrorCode status = ErrorCode::Ok();
    for (uint32_t position = 0; position < counted && status.Succeeded(); ++position)
        status = m_list.Append(*m_input.GetAt(position));
    m_list.SetDefaultILInstructionIndex(origin);
    return status;
}

ErrorCode ExpandCompleteList(CShaderInstructionList& list)
{
    TARN_TRY(list.Expand());
    for (const CShaderInstruction* instruction : list.Instructions())
        TARN_REQUIRE(instruction);
    return ErrorCode::Ok();
}

ErrorCode RewriteFunction(CShaderFunction& function, CRewriteWorker worker, bool* changed)
{
    return RunWorker(&function, function.GetInstructionList(), worker, changed,
                     [&](CShaderInstructionList& replacement) { function.SetInstructions(replacement); });
}

ErrorCode RewriteMainList(CShader& shader, CRewriteWorker worker, bool* changed)
{
    return RunWorker(nullptr, shader.GetMainList(), worker, changed,
                     [&](CShaderInstructionList& replacement) { shader.SetMainList(replacement); });
}

ErrorCode RewriteFunctions(CShader& shader, CRewriteWorker worker, bool* changed)
{
    if (changed)
        *changed = false;
    return ForEachFunction(shader, [&](CShaderFunction& function) { return RewriteFunction(function, worker, changed); });
}

ErrorCode RewriteFunctionsUntilStable(CShader& shader, CRewriteWorker worker)
{
    return ForEachFunction(shader, [&](CShaderFunction& function) {
        for (bool changed = true; std::exchange(changed, false);)
            TARN_TRY(RewriteFunction(function, worker, &changed));
        return ErrorCode::Ok();
    });
}

void FreeSpareInstructionBlocks(const CShader& shader)
{
    shader.GetMainList().FreeSpareBlocks();
    for (const FUNCTION_LIST list : g_cFunctionLists)
    {
        for (uint32_t index = 0; index < shader.GetFunctionCount(list); ++index)
            shader.GetFunction(list, index)->GetInstructionList().FreeSpareBlocks();
    }
}

uint32_t DeclareFreshTemporary(CShader& shader)
{
    const uint32_t number = shader.GetTemporaryDeclarations()->GetMaxNumber() + 1;
    shader.DeclareTemporaryRegister(number);
    return number;
}

} // namespace TARN
