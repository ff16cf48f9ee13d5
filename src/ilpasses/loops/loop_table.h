// The loops of one function, with the counters of those that have one of the known shapes. Only LOOP and COUNTED_LOOP are
// loops here; WHILE and DO blocks are nested structure like a switch.
#pragma once

#include "ilpasses/loops/loop_induction.h"

namespace TARN
{

/// In the order in which the loops open, so each comes after those around it.
using CLoopTable = CArray<CLoopInductionAnalysis>;

/// Fails when loops and the blocks inside them are not properly nested.
ErrorCode BuildLoopTable(const CShaderInstructionList& list, CLoopTable& loops);

} // namespace TARN
