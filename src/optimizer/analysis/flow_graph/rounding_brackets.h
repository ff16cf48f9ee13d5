// The float rounding under which each instruction runs. Conversions with a rounding of their own are bracketed by writes
// of the rounding mode, so that what an instruction computes can hang on the brackets before it in its block: a pass that
// evaluates an instruction or takes one for another has to know the rounding at both places.
#pragma once

#include "ir/known_constants.h"

namespace TARN
{

class CFlowGraph;
class CIRInstruction;

/// The rounding after the instruction, given the one before it.
FLOAT_ROUNDING GetRoundingAfter(const CIRInstruction& instruction, FLOAT_ROUNDING rounding);
/// The rounding that every block of the graph starts under: the default where every block ends under it, else none known.
FLOAT_ROUNDING GetBlockStartRounding(const CFlowGraph& graph);

} // namespace TARN
