// A shader's main instruction list and its functions.
#include "compiler/shader/shader.h"

#include "il/instruction_list.h"
#include "support/containers/sorted_run.h"
#include "support/status.h"

#include <algorithm>

namespace TARN
{
namespace
{

// AddFunction picks the list through this mapping. A kind without a case of its own goes to the
// main list.
FUNCTION_LIST ListOfKind(FUNCTION_KIND kind)
{
    switch (kind)
    {
    case FUNCTION_KIND::BODY: return FUNCTION_LIST::BODIES;
    case FUNCTION_KIND::PHASE: return FUNCTION_LIST::PHASES;
    case FUNCTION_KIND::ROUTINE: return FUNCTION_LIST::ROUTINES;
    default: return FUNCTION_LIST::MAIN;
    }
}

} // namespace

ErrorCode CShader::AppendInstruction(CShaderInstruction& instruction, SDebugLocation location)
{
    // A zero lineAndColumn means that there is no location. The instruction is then appended
    // without an IL index from here.
    if (location.lineAndColumn != 0 && m_debugLocations)
    {
        // The location is filed under the same counter value that the instruction gets as its IL
        // index, which ties the two together. If filing fails, the instruction is not appended.
        TARN_TRY(m_debugLocations->AddLocation(location, m_instructionCounter));
        instruction.SetILInstructionIndex(m_instructionCounter);
    }
    return GetMainList().Append(instruction);
}

ErrorCode CShader::NewInstruction(CShaderInstruction*& instruction)
{
    return GetMainList().NewInstruction(instruction);
}

// An index that is already set is kept; only an instruction without one gets the list's default.
void CShader::AssignILIndex(CShaderInstruction& instruction) const
{
    if (instruction.GetILInstructionIndex() == g_cNoILInstructionIndex)
        instruction.SetILInstructionIndex(GetMainList().GetDefaultILInstructionIndex());
}

void CShader::SetMainList(CShaderInstructionList& list)
{
    m_program->mainList = &list;
}

bool CShader::IsMainListEmpty() const
{
    return GetMainList().IsEmpty();
}

uint32_t CShader::GetInstructionCount() const
{
    return GetMainList().GetCount();
}

// The pointer is null on every failure, including a failed Expand.
ErrorCode CShader::GetInstruction(uint32_t index, CShaderInstruction*& instruction) const
{
    instruction = nullptr;
    ErrorCode status = GetMainList().Expand();
    TARN_TRY(status);
    instruction = GetMainList().GetAt(index);
    // A null from GetAt turns into a failed status. A caller that checks the status can then use
    // the pointer without a test of its own, as InsertInstrumentation does.
    status.SetSuccess(instruction != nullptr);
    return status;
}

ErrorCode CShader::GetInstructionCopy(uint32_t index, CShaderInstruction& copy) const
{
    TARN_TRY(GetMainList().Expand());
    return GetMainList().CopyInstructionAt(index, copy);
}

// The list is expanded first, since `index` refers to the instruction objects and not to the
// stream.
ErrorCode CShader::TakeMainListInstruction(uint32_t index, CShaderInstructionList& target)
{
    TARN_TRY(GetMainList().Expand());
    return target.TakeFrom(GetMainList(), index);
}

ErrorCode CShader::WriteMainListStream()
{
    // The stream is written from the instruction objects, so a list without them would come out empty. A list that is only a
    // stream has had no edit since it was written: the function split leaves it so.
    CShaderInstructionList& program = GetMainList();
    if (program.IsOnlyStream())
        return ErrorCode::Ok();
    TARN_TRY(program.Expand());
    return program.WriteStream();
}

ErrorCode CShader::CompressMainList()
{
    return GetMainList().Compress();
}

// The streams of the functions are written before those lists are compressed. WriteFunctionStreams
// passes over a list that is already compressed, so the call can be repeated. The first failure
// stops the sequence and leaves the earlier lists compressed.
ErrorCode CShader::CompressInstructionLists()
{
    TARN_TRY(CompressMainList());
    TARN_TRY(WriteFunctionStreams());
    return CompressFunctionLists();
}

// Only the main list enters the hash; the function lists do not affect it.
uint64_t CShader::ComputeHash() const
{
    return GetMainList().Hash();
}

// An absent list counts as empty, so callers need not tell the two apart.
uint32_t CShader::GetFunctionCount(FUNCTION_LIST list) const
{
    const CShaderFunctionList* functions = GetFunctionList(list);
    return functions ? functions->GetCount() : 0;
}

CShaderFunction* CShader::GetFunction(FUNCTION_LIST list, uint32_t index) const
{
    const CShaderFunctionList* functions = GetFunctionList(list);
    return functions ? functions->GetAt(index) : nullptr;
}

CShaderFunction* CShader::FindFunction(FUNCTION_LIST list, uint32_t id) const
{
    const CShaderFunctionList* functions = GetFunctionList(list);
    return functions ? functions->Find(id) : nullptr;
}

// Looks for a function in a call cycle, leaving out the first function, which IsReachedFromMain
// takes as the main program.
bool CShader::HasFlaggedSubFunction() const
{
    for (const CShaderFunction& function : Functions())
    {
        if (&function != GetFirstFunction() && function.CallGraph().isInCycle)
            return true;
    }
    return false;
}

// The call graph counts as built once the main program itself is marked visited. Until then every
// function is reported as reached, because unset marks would otherwise make them all look unused.
bool CShader::IsReachedFromMain(const CShaderFunction& function) const
{
    const CShaderFunction* mainProgram = GetFirstFunction();
    const bool hasCallGraph = mainProgram && mainProgram->CallGraph().isVisited;
    return !hasCallGraph || &function == mainProgram || function.CallGraph().isVisited;
}

// The function's instructions are expanded before it joins a list, so a failed expansion leaves
// the lists untouched.
ErrorCode CShader::AddFunction(CShaderFunction& function)
{
    TARN_TRY(function.GetInstructionList().Expand());
    CRefPtr<CShaderFunctionList>& list = FunctionListSlot(ListOfKind(function.GetKind()));
    // The list is made on first use. The check below covers a failed creation as well, since the
    // pointer is then still null.
    if (!list)
        list = CShaderFunctionList::Create();
    TARN_TRY_ALLOC(list);
    return list->Add(function);
}

// Makes one function for a body and one for each of its recorded copies, the original first. On
// failure `functions` is left empty.
ErrorCode CShader::CreateBodyFunctions(uint32_t body, uint32_t capacity, CArray<CRefPtr<CShaderFunction>>& functions) const
{
    functions.Clear();
    // MakeFunctionBodiesUnique leaves the list sorted.
    const auto copies = FindSortedRun(Shared().bodyCopies, body, &SBodyCopy::body);
    // The comparison is strict because the original needs a place too: a capacity of 4 allows at
    // most 3 copies.
    TARN_REQUIRE(copies.size() < capacity);

    // The functions are gathered in a local array and swapped in at the end, so a failure halfway
    // does not hand out a partial set.
    CArray<CRefPtr<CShaderFunction>> created;
    const auto create = [&](uint32_t id) {
        CRefPtr<CShaderFunction> function = CShaderFunction::Create(FUNCTION_KIND::BODY, id, m_debugLocations.Get(), m_version);
        // A copy has an id of its own but carries the label of the original body, which keeps the
        // two connected.
        if (function)
            function->SetLabel(body);
        return function && created.Append(function);
    };
    TARN_TRY_ALLOC(create(body));
    for (const SBodyCopy& copy : copies)
        TARN_TRY_ALLOC(create(copy.copy));
    functions.Swap(created);
    return ErrorCode::Ok();
}

// Afterwards each list exists and is empty. If an allocation fails, the lists before it have
// already been replaced.
ErrorCode CShader::ResetFunctionLists()
{
    for (CRefPtr<CShaderFunctionList>& list : m_program->functionLists)
    {
        list = CShaderFunctionList::Create();
        TARN_TRY_ALLOC(list);
    }
    return ErrorCode::Ok();
}

ErrorCode CShader::WriteFunctionStreams()
{
    for (const CShaderFunction& function : Functions())
    {
        CShaderInstructionList& list = function.GetInstructionList();
        if (!list.IsCompressed())
            TARN_TRY(list.WriteStream());
    }
    return ErrorCode::Ok();
}

ErrorCode CShader::CompressFunctionLists()
{
    for (const CShaderFunction& function : Functions())
        TARN_TRY(function.GetInstructionList().Compress());
    return ErrorCode::Ok();
}

// Stops at the first failure; the lists handled before it stay set aside.
ErrorCode CShader::SetAsideFunctionLists()
{
    for (const CShaderFunction& function : Functions())
        TARN_TRY(function.GetInstructionList().SetAside());
    return ErrorCode::Ok();
}

} // namespace TARN
