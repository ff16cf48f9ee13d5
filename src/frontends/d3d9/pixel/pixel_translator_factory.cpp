#include "frontends/d3d9/pixel/pixel_translator_factory.h"

#include "frontends/d3d9/pixel/pixel_translator_1x.h"
#include "frontends/d3d9/pixel/pixel_translator_30.h"

namespace TARN
{

COwnedPtr<CD3D9Translator> CreateD3D9PixelTranslator(SD3D9TranslationContext& context, D3D9_VERSION version)
{
    using enum D3D9_VERSION;
    switch (version)
    {
    case PS_LEGACY: return MakeOwned<CD3D9PixelShader00Translator>(context);
    case PS_1_0:
    case PS_1_1:
    case PS_1_2:
    case PS_1_3: return MakeOwned<CD3D9PixelShader1xTranslator>(context);
    case PS_1_4: return MakeOwned<CD3D9PixelShader14Translator>(context);
    case PS_2_0:
    case PS_2_X: return MakeOwned<CD3D9PixelShader2xTranslator>(context);
    case PS_3_0: return MakeOwned<CD3D9PixelShader30Translator>(context);
    default: return {};
    }
}

} // namespace TARN
