/*
 * Maps a shader version to the class that translates it and constructs that class on the given
 * context, without starting the translation.
 */
#include "frontends/d3d9/vertex/vertex_translator_factory.h"

#include "frontends/d3d9/vertex/vertex_30_translator.h"
#include "support/status.h"

namespace TARN
{

ErrorCode CreateD3D9VertexTranslator(SD3D9TranslationContext& context, D3D9_VERSION version,
                                     COwnedPtr<CD3D9Translator>& translator)
{
    switch (version)
    {
    case D3D9_VERSION::VS_1_0:
    case D3D9_VERSION::VS_1_1: translator = MakeOwned<CD3D9VertexShader1xTranslator>(context); break;
    case D3D9_VERSION::VS_2_0:
    case D3D9_VERSION::VS_2_X: translator = MakeOwned<CD3D9VertexShader2xTranslator>(context); break;
    case D3D9_VERSION::VS_3_0: translator = MakeOwned<CD3D9VertexShader30Translator>(context); break;
    // Returns before the caller's pointer is touched.
    default: return TARN_FAIL("no vertex translator for this version");
    }
    // A null pointer here means that the allocation failed, and becomes an error code.
    return ErrorCode::Allocated(translator != nullptr);
}

} // namespace TARN
