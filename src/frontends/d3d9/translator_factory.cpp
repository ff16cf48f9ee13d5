#include "frontends/d3d9/translator_factory.h"

#include "frontends/d3d9/pixel/pixel_translator_factory.h"
#include "frontends/d3d9/token_analysis.h"
#include "frontends/d3d9/vertex/vertex_translator_factory.h"
#include "support/status.h"

namespace TARN
{

ErrorCode CreateD3D9Translator(SD3D9TranslationContext& context, D3D9Tokens tokens, COwnedPtr<CD3D9Translator>& translator)
{
    translator.Reset();
    TARN_TRY(CheckD3D9Tokens(tokens, context.constantRanges));

    const D3D9_VERSION version = CD3D9TokenReader(tokens).GetVersion();
    COwnedPtr<CD3D9Translator> created;
    TARN_TRY(context.stage == SHADER_TYPE::PIXEL ? CreateD3D9PixelTranslator(context, version, created)
                                                 : CreateD3D9VertexTranslator(context, version, created));
    TARN_TRY(created->Initialize(tokens));
    translator = std::move(created);
    return ErrorCode::Ok();
}

} // namespace TARN
