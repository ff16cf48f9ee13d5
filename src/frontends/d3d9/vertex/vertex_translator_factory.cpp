#include "frontends/d3d9/vertex/vertex_translator_factory.h"

#include "frontends/d3d9/vertex/vertex_30_translator.h"

namespace TARN
{

COwnedPtr<CD3D9Translator> CreateD3D9VertexTranslator(SD3D9TranslationContext& context, D3D9_VERSION version)
{
    switch (version)
    {
    case D3D9_VERSION::VS_1_0:
    case D3D9_VERSION::VS_1_1: return MakeOwned<CD3D9VertexShader1xTranslator>(context);
    case D3D9_VERSION::VS_2_0:
    case D3D9_VERSION::VS_2_X: return MakeOwned<CD3D9VertexShader2xTranslator>(context);
    case D3D9_VERSION::VS_3_0: return MakeOwned<CD3D9VertexShader30Translator>(context);
    default: return {};
    }
}

} // namespace TARN
