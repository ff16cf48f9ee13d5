/*
 * Maps a pixel shader version to the class that translates it and constructs that class for the
 * given context. Versions 1.0 to 1.3 share one class, as do 2.0 and 2.x.
 */
#include "frontends/d3d9/pixel/pixel_translator_factory.h"

#include "frontends/d3d9/pixel/pixel_translator_1x.h"
#include "frontends/d3d9/pixel/pixel_translator_30.h"
#include "support/status.h"

namespace TARN
{

ErrorCode CreateD3D9PixelTranslator(SD3D9TranslationContext& context, D3D9_VERSION version,
                                    COwnedPtr<CD3D9Translator>& translator)
{
    using enum D3D9_VERSION;
    switch (version)
    {
    case PS_LEGACY: translator = MakeOwned<CD3D9PixelShader00Translator>(context); break;
    case PS_1_0:
    case PS_1_1:
    case PS_1_2:
    case PS_1_3: translator = MakeOwned<CD3D9PixelShader1xTranslator>(context); break;
    case PS_1_4: translator = MakeOwned<CD3D9PixelShader14Translator>(context); break;
    case PS_2_0:
    case PS_2_X: translator = MakeOwned<CD3D9PixelShader2xTranslator>(context); break;
    case PS_3_0: translator = MakeOwned<CD3D9PixelShader30Translator>(context); break;
    // Returns before anything is assigned, so the caller's pointer keeps what it held.
    default: return TARN_FAIL("no pixel translator for this version");
    }
    // A failed allocation shows up as a null pointer and is turned into an error code here.
    return ErrorCode::Allocated(translator != nullptr);
}

} // namespace TARN
