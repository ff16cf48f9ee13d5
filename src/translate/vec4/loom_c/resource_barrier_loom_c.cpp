// The LoomC and LoomD fence of the views: one committed data-port fence, where the shader declares views.
#include "compiler/shader/shader.h"
#include "translate/vec4/loom_c/vec4_translator_loom_c.h"

#include <tarn/shader_binding_decl.h>

namespace TARN
{

ErrorCode CVec4TranslatorLoomC::EmitResourceBarrier(const CShaderInstruction&, CIRInstructionList& block)
{
    const CShader* shader = GetShader();
    const CShaderResourceDecl* views = shader ? shader->GetViewDeclarations() : nullptr;
    if (!views || views->GetCount() == 0)
        return ErrorCode::Ok();
    return EmitFence(true, block);
}

} // namespace TARN
