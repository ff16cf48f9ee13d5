// The call stack has a fixed size. Where a program could overrun it, a counter makes it skip the calls that would.
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IL_OPCODE;

constexpr uint32_t g_cMaxCallDepth = 32;

bool UsesCallStack(const CShaderInstruction* instruction)
{
    return instruction->GetOpcode() == CALL || instruction->GetOpcode() == CALL_INTERFACE;
}

/// A generated function only passes on a call, which is counted itself.
bool CallsGeneratedFunction(const CShader& shader, const CShaderInstruction& call)
{
    const CShaderFunction* callee =
        call.GetOpcode() == CALL ? shader.FindFunction(FUNCTION_LIST::MAIN, call.GetLabel()) : nullptr;
    return callee && callee->GetKind() == FUNCTION_KIND::GENERATED;
}

// A function without calls stays untouched. The count goes up before the test and comes down after
// END_IF, so it balances whether or not the call is made. At depth 31 it becomes 32 and the call
// runs; at 32 it becomes 33 and the call is skipped.
ErrorCode GuardCalls(const CShader& shader, SRewrite& rewrite, const CILOperand& depth)
{
    const auto code = rewrite.input.Instructions();
    const auto firstCall = std::ranges::find_if(code, UsesCallStack);
    if (firstCall == code.end())
        return ErrorCode::Ok();

    rewrite.changed = true;
    rewrite.SetOrigin(**firstCall);
    CILEmitter& emit = rewrite.emit;
    // Only the main program starts the count; a subroutine must go on with its caller's value.
    if (rewrite.function->GetKind() == FUNCTION_KIND::MAIN)
        emit.Mov(depth, IL::Imm(0));
    for (const CShaderInstruction* instruction : code)
    {
        if (!UsesCallStack(instruction) || CallsGeneratedFunction(shader, *instruction))
        {
            emit.Copy(*instruction);
            continue;
        }
        emit(ADD_I32, depth, depth, IL::Imm(1));
        emit(IL::Op(IF_CMP_I32).Compare(IL_COMPARISON::LESS_EQUAL), depth, IL::Imm(g_cMaxCallDepth));
        emit.Copy(*instruction);
        emit.EndIf();
        emit(ADD_I32, depth, depth, IL::Imm(-1));
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode LimitCallDepth(CShader& shader)
{
    TARN_REQUIRE(shader.GetFirstFunction());
    const SCallGraphNode& root = shader.GetFirstFunction()->CallGraph();
    // Recursion has no bound known here; without it, fewer than 32 levels below the main program
    // need no counter.
    if (!root.reachesRecursion && root.depthBelow < g_cMaxCallDepth)
        return ErrorCode::Ok();

    // CInterfaceCallHoister picks its tail pattern by this flag, so that pattern and the
    // instructions GuardCalls emits must change together.
    shader.GetProgramData().isCallDepthLimited = true;
    // One temporary serves all functions, which is how the count carries across calls.
    const CILOperand depth = IL::Temp(DeclareFreshTemporary(shader)).X();
    return RewriteFunctions(shader, [&](SRewrite& rewrite) { return GuardCalls(shader, rewrite, depth); });
}

} // namespace TARN
