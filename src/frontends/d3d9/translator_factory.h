// Makes the translator for a token stream.
#pragma once

#include "frontends/d3d9/translator.h"

namespace TARN
{

/// A translator that is ready to run, for a context that already has its pipeline state. "Failed", with none, for a malformed
/// stream, an unknown version or one of the other stage.
ErrorCode CreateD3D9Translator(SD3D9TranslationContext& context, D3D9Tokens tokens, COwnedPtr<CD3D9Translator>& translator);

} // namespace TARN
