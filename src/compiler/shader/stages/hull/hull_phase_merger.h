// Joins fork phases, or join phases, that need not run on threads of their own.
#pragma once

#include "compiler/shader/stages/hull_shader.h"

namespace TARN
{

/// Merges while that costs no time, since a patch takes as long as its longest phase, and then until the phases fit the threads
/// that the control-point phase occupies.
ErrorCode MergePatchConstantPhases(CHullShader& hull);

} // namespace TARN
