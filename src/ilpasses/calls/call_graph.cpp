// Who calls whom, how deep, and how often.
#include "ilpasses/calls/interface_call.h"
#include "ilpasses/passes.h"

namespace TARN
{
namespace
{

using enum IL_OPCODE;

// Records the edge at both ends. Entries are unique, so repeated calls to one function leave a
// single edge. A label that names no function arrives as null and fails the build.
ErrorCode AddCall(CShaderFunction& caller, CShaderFunction* callee)
{
    TARN_REQUIRE(callee);
    TARN_TRY(AddUniqueEntry(*callee, caller.CallGraph().callees));
    return AddUniqueEntry(caller, callee->CallGraph().callers);
}

/// Any of the interface's tables may be bound when the shader runs.
ErrorCode AddInterfaceCall(const CShader& shader, CShaderFunction& caller, const CShaderInstruction& call)
{
    const CShaderInterfaceDecl* interfaces = shader.GetInterfaceDeclarations();
    const CShaderFunctionTableDecl* tables = shader.GetFunctionTableDeclarations();
    SShaderInterfaceDeclType declaration;
    TARN_REQUIRE(interfaces && tables && interfaces->GetElement(call.GetLabel(), declaration));
    // The call site picks the same entry in each table: with tables 4 and 7 and call site 2, the
    // caller gets an edge to `bodies[2]` of both.
    const uint32_t callSite = GetCallSite(call);
    for (const uint32_t number : declaration.Tables())
    {
        SShaderFunctionTableDeclType table;
        TARN_REQUIRE(tables->GetElement(number, table) && callSite < table.entryCount);
        TARN_TRY(AddCall(caller, shader.FindFunction(FUNCTION_LIST::BODIES, table.bodies[callSite])));
    }
    return ErrorCode::Ok();
}

ErrorCode CollectCalls(const CShader& shader, CShaderFunction& caller)
{
    // The list must be complete before it is walked, and CountCallSites later relies on this
    // having been done.
    TARN_TRY(ExpandCompleteList(caller.GetInstructionList()));
    for (const CShaderInstruction* instruction : caller.GetInstructionList().Instructions())
    {
        switch (instruction->GetOpcode())
        {
        case CALL:
        case CALL_IF: TARN_TRY(AddCall(caller, shader.FindFunction(FUNCTION_LIST::MAIN, instruction->GetLabel()))); break;
        case CALL_ROUTINE:
            TARN_TRY(AddCall(caller, shader.FindFunction(FUNCTION_LIST::ROUTINES, instruction->GetLabel())));
            caller.SetCallsRoutine();
            break;
        case CALL_INTERFACE: TARN_TRY(AddInterfaceCall(shader, caller, *instruction)); break;
        default: break;
        }
    }
    return ErrorCode::Ok();
}

// Counts instructions, not edges, so two calls to one label add 2. The lookup needs no null check
// because CollectCalls has already required the same label to resolve.
void CountCallSites(const CShader& shader, const CShaderFunction& caller)
{
    for (const CShaderInstruction* instruction : caller.GetInstructionList().Instructions())
    {
        if (instruction->GetOpcode() == CALL || instruction->GetOpcode() == CALL_IF)
            ++shader.FindFunction(FUNCTION_LIST::MAIN, instruction->GetLabel())->CallGraph().callSiteCount;
    }
}

} // namespace

ErrorCode BuildCallGraph(CShader& shader)
{
    // All graphs are reset before any call is collected, since AddCall also writes to the callee.
    // Resetting inside the next loop would erase callers already recorded by earlier functions.
    for (CShaderFunction& function : shader.Functions())
        function.ResetCallGraph();
    for (CShaderFunction& function : shader.Functions())
        TARN_TRY(CollectCalls(shader, function));

    // A program without END has lost its last function, which may be the only one.
    CShaderFunction* mainProgram = shader.GetFirstFunction();
    TARN_REQUIRE(mainProgram);
    SCallDepth depth;
    TARN_TRY(mainProgram->ComputeCallDepth(0, 0, depth));

    // Comes after the depth walk because it reads `isVisited`; calls made from an unvisited
    // function are not counted.
    for (const CShaderFunction& function : shader.Functions())
    {
        if (function.CallGraph().isVisited && !function.CallGraph().callees.IsEmpty())
            CountCallSites(shader, function);
    }
    return ErrorCode::Ok();
}

} // namespace TARN
