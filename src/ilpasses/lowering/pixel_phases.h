// Chains pixel shaders that are compiled one after another into one shader with several shading phases.
#pragma once

#include <tarn/error_code.h>

namespace TARN
{

class CPassContext;
class CPixelShader;

/// A shader with a phase id leaves its program for later ones; a shader that links to such an id runs that program first and
/// its own as a later phase. Any other shader fails while the context holds a first phase.
ErrorCode ChainPixelPhases(CPassContext& context, CPixelShader& shader);

} // namespace TARN
