// Holds the IL that the Direct3D 9 front end writes against the reference evaluator of the token stream: the front end
// translates, the kernel check's inputs are drawn for the IL, a runtime's view of the front end's output record places them in
// the shader's own registers, and the outputs that the shader writes are compared channel by channel.
//
//     const SD3D9ReferenceReport report = CheckD3D9Reference({.tokens = AssembleD3D9("vs_2_0; ..."), .seed = 3});
//     EXPECT_EQ(report.difference, "");
#pragma once

#include "tests/support/frontends/d3d9_reference.h"

#include <tarn/platform.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace TARN::Test
{

struct SD3D9ReferenceCheck
{
    std::vector<uint32_t> tokens;
    uint32_t seed = 1;
    RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C;
    /// How far floats may lie apart, in units in the last place, where the shader uses a math function or a sum that the
    /// two sides may round in another order.
    uint32_t tolerance = 4;
};

struct SD3D9ReferenceReport
{
    /// "not translated", "the IL cannot be evaluated: ...", "the reference cannot run: ...", or the first output that
    /// differs ("lane 3: oPos.y: the IL gives ..., the reference ..."); empty when all agree.
    std::string difference;
    uint32_t invocations = 0;
    /// Invocations that were not compared because the reference read a constant outside the registers, whose
    /// value the token stream leaves to the runtime.
    uint32_t invocationsReadingOutside = 0;
    uint32_t channelsCompared = 0;
    uint32_t channelsDiffering = 0;
    /// Outputs that the shader writes and the record names no register for, as "o1".
    std::set<std::string> unmappedOutputs;
};

SD3D9ReferenceReport CheckD3D9Reference(const SD3D9ReferenceCheck& check);

} // namespace TARN::Test
