/*
 * Gives every resource, view, sampler and constant buffer range of a shader of model 5 or later
 * the single register that equals its number, so range 3 covers just register 3.
 */
#include "compiler/shader/declarations/builder_bindings.h"

#include "compiler/shader/shader.h"
#include "il/declared_numbers.h"

#include <tarn/shader_binding_decl.h>

namespace TARN
{

void BindEachAtItsNumber(CShader& shader)
{
    // Earlier models name registers directly and have no ranges to bind.
    if (shader.GetVersion() < SHADER_VERSION_TYPE::VERSION_5)
        return;
    for (const IL_REGISTER_TYPE type :
         {IL_REGISTER_TYPE::RESOURCE, IL_REGISTER_TYPE::UAV, IL_REGISTER_TYPE::SAMPLER, IL_REGISTER_TYPE::CONSTANT_BUFFER})
    {
        CShaderResourceBaseDecl* bindings = shader.GetDeclarationsByRegisterType(type);
        for (const uint32_t number : DeclaredNumbers(bindings))
            bindings->SetBounds(number, number, number);
    }
}

} // namespace TARN
