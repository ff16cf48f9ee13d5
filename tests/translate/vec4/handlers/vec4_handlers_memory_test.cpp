// The handlers stop at the first allocation that fails, report running out of memory, and keep nothing they made.
#include "compiler/shader/stages/vertex_shader.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/translate/vec4/vec4_handler_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::CVec4HandlerBench;
using enum RENDER_CORE_FAMILY;

TEST(Vec4HandlerMemory, EveryHandlerReportsARefusedAllocationAndLeaksNothing)
{
    // One instruction of each kind of sequence: the skeleton, work registers and a predicated move, the fraction's
    // fix-ups, compares and selects, the cross product, two results, the inverse trigonometry, the sample count.
    const char* const programs[] = {
        "ADD.sat r3.xy, r1, -r2",
        "(p0.x) FRACT r3.xy, r1",
        "(!p0.y) CLAMP r3, r1, r2, r4",
        "SIGN r3, r1",
        "CROSS r3, r1, r2",
        "(p0.x) NORMALIZE3 r3.xy, r1",
        "MUL_WIDE_U32 r3.x, r4.y, r1, r2",
        "ASIN r3, r1.xxxx",
        "(p0.x) BITCAST_F32 r3.y, r1",
        "SAMPLE_COUNT_F32 r3.xy, t0.yyyy",
        "BUILD_VECTOR r3.xz, r1, r2, r4, r5",
        "SWITCH r1.x",
        "CALL label(2)",
    };
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        for (const char* program : programs)
        {
            SCOPED_TRACE(program);
            CVec4HandlerBench bench(family, 2);
            const CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(bench.target);
            bench.stage.shader = shader.Get();
            bench.list = TARN::Test::Assemble(program);
            // A first run numbers the map's entries and gives the pool its pages, which later runs reuse.
            ASSERT_TRUE(bench.vec4.TranslateInstruction(0, *bench.list, bench.block).Succeeded());
            bench.block.Clear();
            bench.vec4.GetSwitchRecords().Clear();
            bench.vec4.GetConstructKinds().Clear();
            uint32_t runs = 0;
            TARN::Test::FailEachAllocationInTurn(
                [&] {
                    ++runs;
                    const ErrorCode status = bench.vec4.TranslateInstruction(0, *bench.list, bench.block);
                    bench.block.Clear();
                    // What a switch keeps until its end.
                    bench.vec4.GetSwitchRecords().Clear();
                    bench.vec4.GetConstructKinds().Clear();
                    return status;
                },
                1, TARN::Test::REFUSAL_REPORT::OUT_OF_MEMORY);
            // Each instruction that the handler makes is at least one allocation that can fail, besides the run that succeeds.
            EXPECT_GE(runs, 2u);
        }
    }
}

} // namespace
} // namespace TARN
