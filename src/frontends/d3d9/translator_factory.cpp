#include "frontends/d3d9/translator_factory.h"

#include "frontends/d3d9/pixel/pixel_translator_factory.h"
#include "frontends/d3d9/token_analysis.h"
#include "frontends/d3d9/vertex/vertex_translator_factory.h"

namespace TARN
{

COwnedPtr<CD3D9Translator> CreateD3D9Translator(SD3D9TranslationContext& context, D3D9Tokens tokens)
{
    if (!CheckD3D9Tokens(tokens, context.constantRanges).Succeeded())
        return {};

    const D3D9_VERSION version = CD3D9TokenReader(tokens).GetVersion();
    COwnedPtr<CD3D9Translator> translator = context.stage == SHADER_TYPE::PIXEL ? CreateD3D9PixelTranslator(context, version)
                                                                                : CreateD3D9VertexTranslator(context, version);
    if (translator && !translator->Initialize(tokens).Succeeded())
        translator.Reset();
    return translator;
}

} // namespace TARN
