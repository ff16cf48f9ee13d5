// Random structured programs as IL text: nested conditionals, all four kinds of loop with integer or float counters, switches,
// breaks, continues, early returns and calls, some with predicates. Every program ends, reads no register before writing it, and
// leaves a trace of its path in o1. They use the registers that CPassBench declares, and expect small integers in the inputs and
// in cb0.
#pragma once

#include <cstdint>
#include <string>

namespace TARN::Test
{

/// The same seed gives the same text on every platform. There is no END.
std::string MakeRandomProgram(uint32_t seed, bool allowsRecursion);

} // namespace TARN::Test
