// Chooses the vertex translator of a version.
#pragma once

#include "frontends/d3d9/translator.h"

namespace TARN
{

/// A translator that is only constructed. "Failed" for a version that no class translates.
ErrorCode CreateD3D9VertexTranslator(SD3D9TranslationContext& context, D3D9_VERSION version,
                                     COwnedPtr<CD3D9Translator>& translator);

} // namespace TARN
