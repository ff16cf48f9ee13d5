// Chooses the pixel translator of a version.
#pragma once

#include "frontends/d3d9/translator.h"

namespace TARN
{

/// A translator that is only constructed, for a context that already has its pipeline state. "Failed" for a version that no
/// class translates.
ErrorCode CreateD3D9PixelTranslator(SD3D9TranslationContext& context, D3D9_VERSION version,
                                    COwnedPtr<CD3D9Translator>& translator);

} // namespace TARN
