// No pixel translator loses an instruction silently when memory runs out.
#include "tests/support/allocation_failure.h"
#include "tests/support/frontends/d3d9_assembler.h"
#include "tests/support/frontends/d3d9_translation.h"

#include <gtest/gtest.h>

namespace TARN::Test
{
namespace
{

// Translates three pixel shaders, of versions 1.1, 1.4 and 3.0, under a helper that makes
// allocations fail, and expects each failed translation to report OUT_OF_MEMORY instead of
// succeeding.
TEST(D3D9PixelFailure, EveryFailedAllocationFailsTheTranslationForLackOfMemory)
{
    for (const char* text :
         {"ps_1_1; tex t0; texbeml t1, t0; texm3x2pad t2, t0_bx2; texm3x2tex t3, t0_bx2; mad_x2 r0, c0, c1, 1-t3",
          "ps_1_4; texcrd r1.xyz, t0; bem r1.xy, r1, c0; phase; texld r0, r1_dz; mov r0.rgb, c0; +mov r0.a, r0.b",
          "ps_3_0; loop aL, i0; loop aL, i1; dp2add oC0, c0[aL], c1, c2.x; endloop; endloop"})
    {
        // Assembled outside the callback, so that the failures strike the translation and not the
        // test's own tokens.
        const std::vector<uint32_t> tokens = AssembleD3D9(text);
        FailEachAllocationInTurn([&] { return CD3D9Translation(tokens).Status(); }, 1, REFUSAL_REPORT::OUT_OF_MEMORY);
    }
}

} // namespace
} // namespace TARN::Test
