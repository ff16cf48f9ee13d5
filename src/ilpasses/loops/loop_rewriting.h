// Carries out what has been decided for the loops of a function: full and partial unrolling, flattening, and versioning.
#pragma once

#include "ilpasses/loops/loop_table.h"
#include "ilpasses/rewrite.h"

namespace TARN
{

/// Whether `factor` passes of the loop can be run between two tests of its counter.
bool CanPartiallyUnroll(const CLoopInductionAnalysis& loop, const CShaderInstructionList& list, uint32_t factor);

/// `loops` is the table of `rewrite.input`.
ErrorCode RewriteLoops(CShader& shader, SRewrite& rewrite, const CLoopTable& loops, uint32_t partialUnrollFactor);

} // namespace TARN
