#include "frontends/d3d9/translation_context.h"

#include "compiler/shader_compiler.h"

namespace TARN
{
namespace
{

bool InitializeD3D9TranslationContext(SD3D9TranslationContext& context, CShaderCompiler& compiler)
{
    context.constantRanges = SD3D9ConstantRanges::Of(compiler.GetCapabilities());
    context.clampedConstants = CreateD3D9ConstantStore<CD3D9ConstantStoreClamped>(context.constantRanges);
    context.plainConstants = CreateD3D9ConstantStore<CD3D9ConstantStorePlain>(context.constantRanges);

    const SStageBindingInfo bindingInfo = GetStageBindingLayout(&compiler, context.stage, nullptr);
    if (context.stage == SHADER_TYPE::VERTEX)
        context.vertexShader = CVertexShader::Create(&compiler, bindingInfo, SHADER_VERSION_TYPE::VERSION_3);
    else if (context.stage == SHADER_TYPE::PIXEL)
        context.pixelShader = CPixelShader::Create(&compiler, bindingInfo, SHADER_VERSION_TYPE::VERSION_3);
    return context.clampedConstants && context.plainConstants && (context.vertexShader || context.pixelShader);
}

} // namespace

COwnedPtr<SD3D9TranslationContext> CreateD3D9TranslationContext(const SD3D9CompilerHandle& handle, SHADER_TYPE stage)
{
    COwnedPtr<SD3D9TranslationContext> context = MakeOwned<SD3D9TranslationContext>();
    if (!context)
        return {};
    context->stage = stage;
    context->apiLevel = handle.apiLevel;
    if (!InitializeD3D9TranslationContext(*context, *handle.compiler))
        return {};
    context->GetShader().SetFrontEndFlag(true);
    return context;
}

} // namespace TARN
