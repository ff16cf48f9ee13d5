#include "frontends/d3d9/translation_context.h"

#include "compiler/shader_compiler.h"
#include "support/status.h"

namespace TARN
{
namespace
{

ErrorCode InitializeD3D9TranslationContext(SD3D9TranslationContext& context, CShaderCompiler& compiler)
{
    context.constantRanges = SD3D9ConstantRanges::Of(compiler.GetCapabilities());
    context.clampedConstants = CreateD3D9ConstantStore<CD3D9ConstantStoreClamped>(context.constantRanges);
    context.plainConstants = CreateD3D9ConstantStore<CD3D9ConstantStorePlain>(context.constantRanges);

    const SStageBindingInfo bindingInfo = GetStageBindingLayout(&compiler, context.stage, nullptr);
    if (context.stage == SHADER_TYPE::VERTEX)
        context.vertexShader = CVertexShader::Create(&compiler, bindingInfo, SHADER_VERSION_TYPE::VERSION_3);
    else if (context.stage == SHADER_TYPE::PIXEL)
        context.pixelShader = CPixelShader::Create(&compiler, bindingInfo, SHADER_VERSION_TYPE::VERSION_3);
    // A shader object of a stage that Direct3D 9 has fails only for lack of memory.
    TARN_REQUIRE(context.stage == SHADER_TYPE::VERTEX || context.stage == SHADER_TYPE::PIXEL);
    return ErrorCode::Allocated(context.clampedConstants && context.plainConstants &&
                                (context.vertexShader || context.pixelShader));
}

} // namespace

ErrorCode CreateD3D9TranslationContext(const SD3D9CompilerHandle& handle, SHADER_TYPE stage,
                                       COwnedPtr<SD3D9TranslationContext>& context)
{
    COwnedPtr<SD3D9TranslationContext> created = MakeOwned<SD3D9TranslationContext>();
    TARN_TRY_ALLOC(created);
    created->stage = stage;
    created->apiLevel = handle.apiLevel;
    TARN_TRY(InitializeD3D9TranslationContext(*created, *handle.compiler));
    created->GetShader().SetFrontEndFlag(true);
    context = std::move(created);
    return ErrorCode::Ok();
}

} // namespace TARN
