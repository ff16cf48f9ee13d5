/*
 * Resolves an interface call to its declaration and call site, and from there to the bodies it can
 * reach. Read must succeed before FindBodies, which picks its row by the declaration and call site
 * that Read has stored.
 */
#include "ilpasses/calls/interface_call.h"

namespace TARN
{

ErrorCode SInterfaceCall::Read(const CShader& shader, const CShaderInstruction& call)
{
    callSite = GetCallSite(call);
    TARN_REQUIRE(shader.GetInterfaceDeclarations()->GetElement(call.GetLabel(), declaration));
    TARN_REQUIRE(callSite < declaration.callSiteCount);
    return ErrorCode::Ok();
}

ErrorCode SInterfaceCall::FindBodies(const CShader& shader, CArray<CShaderFunction*>& bodies) const
{
    for (const uint32_t number : Bodies())
    {
        CShaderFunction* body = shader.FindFunction(FUNCTION_LIST::BODIES, number);
        TARN_REQUIRE(body);
        TARN_TRY_ALLOC(bodies.Append(body));
    }
    return ErrorCode::Ok();
}

uint32_t GetCallSite(const CShaderInstruction& call)
{
    return call.GetSourceImmediateValue(1, SHADER_CHANNEL::X);
}

bool ReadSameCallSlot(const SShaderSourceOperand& first, const SShaderSourceOperand& second)
{
    if (first.token != second.token || first.indirectOffset != second.indirectOffset)
        return false;
    // The index register and its offset are compared only when the token says there is one, so
    // differences in unused fields do not count.
    return !first.token.hasIndirectRegister ||
           (first.indirectRegister == second.indirectRegister && first.indirectRegisterOffset == second.indirectRegisterOffset);
}

} // namespace TARN
