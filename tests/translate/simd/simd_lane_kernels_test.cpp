// The lane operations of the SIMD path (shuffles, windows, half shifts, ballots, the enabled lanes and the lane queries),
// compiled as compute kernels and run on the model of the machine against what the IL evaluator reads from the other lanes
// of each machine thread: on every generation, at each width, with a group of one thread and one of two.
#include "compiler/shader/stages/compute_shader.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"
#include "tests/translate/simd/simd_pixel_kernels.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN::Test
{
namespace
{

/// Each lane's words: r1 and r2 differ from lane to lane, with high bits and signs.
constexpr const char* g_cLaneOperands =
    "MOV r0, l(0); MAD_I32 r1, thread_id_in_group_flat.xxxx, l(0x01010101, 0x10001, 0x7F, -3), "
    "l(0x80000001, 0x12345678, 5, 0x7FFFFFF0); XOR r2, r1, l(0x0F0F0F0F, 0xFFFF, 0x80000000, 1); ";

/// r0.xy of each lane goes to its own two words of the view.
constexpr const char* g_cLaneStore = "SHL r3.w, thread_id_in_group_flat.x, l(3); STORE_RAW u0.xy, r3.w, r0.xy; END";

/// Replaces each "LAST" of a row with the last lane of a thread of `width`.
std::string WithLastLane(std::string row, uint32_t width)
{
    for (size_t at = row.find("LAST"); at != std::string::npos; at = row.find("LAST"))
        row.replace(at, 4, std::to_string(width - 1));
    return row;
}

class LaneShuffleKernels : public testing::TestWithParam<RENDER_CORE_FAMILY>
{
};

TEST_P(LaneShuffleKernels, ReadTheLanesThatTheirILNames)
{
    struct SRow
    {
        const char* body;
        /// A window's kernel has sixteen lanes at the least, so its group fills them.
        uint32_t leastThreads = 0;
        /// The half shifts are compute operations of LoomC and later, on values of sixteen lanes.
        bool isHalfShift = false;
    };
    const SRow rows[] = {
        {"LANE_SHUFFLE r0.x, r1.x, l(0)"},
        {"LANE_SHUFFLE r0.xy, r1.zw, l(LAST, 1, 0, 0)"},
        {"MAD_I32 r3.x, thread_id_in_group_flat.x, l(3), l(1); AND r3.x, r3.x, l(LAST); "
         "XOR r3.y, r3.x, l(LAST); LANE_SHUFFLE r0.xy, r1.xy, r3.xy"},
        {"LANE_SHUFFLE r0.xy, r2.xy, l(2, 2, 0, 0)"},
        {"LANE_SHUFFLE_DOWN r0.xy, r1.xy, r2.xy, l(1)"},
        {"LANE_SHUFFLE_DOWN r0.xy, r1.zw, r2.zw, l(LAST)"},
        {"AND r3.x, r1.x, l(LAST); LANE_SHUFFLE_DOWN r0.x, r1.y, r2.y, r3.x"},
        {"LANE_ID r0.x; LANE_COUNT r0.y"},
        {"AND r3.x, r1.x, l(1); LANE_BALLOT r0.xy, r3.x"},
        {"LANE_WINDOW r0.xy, r1.xy, r2.xy, l(5)", 16},
        {"LANE_WINDOW r0.xy, r1.zw, r2.zw, l(LAST)", 16},
        // On LoomD one move reads the end of source 0 and the start of source 1 when they lie in adjacent registers,
        // so the scheduler must keep the definition of source 1 before it.
        {"MAD_I32 r1.x, thread_id_in_group_flat.x, l(LAST), l(7); XOR r2.x, r1.x, l(0x0f0f0f0f); "
         "LANE_WINDOW r0.x, r1.x, r2.x, l(5)",
         16},
        // The translation takes an offset above 16 as 0.
        {"LANE_WINDOW r0.xy, r1.xy, r2.xy, l(20)", 16},
        {"HALF_SHIFT_ONE r0.x, r1.x, r2.z", 16, true},
        {"HALF_SHIFT_TWO r0.xy, r1.y, r2.wz", 16, true},
        {"ACTIVE_LANE_MASK r0.xy"},
        {"AND r3.z, thread_id_in_group_flat.x, l(LAST); IF_CMP_U32.lt r3.z, l(3); ACTIVE_LANE_MASK r0.x; ELSE; "
         "ACTIVE_LANE_MASK r0.y; END_IF"},
        // In a branch a lane reads only lanes that take it too.
        {"AND r3.z, thread_id_in_group_flat.x, l(LAST); IF_CMP_U32.lt r3.z, l(4); LANE_SHUFFLE r0.x, r1.x, l(3); "
         "ELSE; LANE_SHUFFLE r0.x, r2.x, l(LAST); END_IF"},
    };
    const RENDER_CORE_FAMILY family = GetParam();
    for (const SRow& row : rows)
    {
        if (row.isHalfShift && family != RENDER_CORE_FAMILY::LOOM_C && family != RENDER_CORE_FAMILY::LOOM_D)
            continue;
        for (const uint32_t width : {8u, 16u})
        {
            for (const uint32_t threads : {width, 2 * width})
            {
                if (threads < row.leastThreads)
                    continue;
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
                {
                    const std::string body = WithLastLane(row.body, width);
                    SCOPED_TRACE(testing::Message() << body << " at width " << width << " with " << threads
                                                    << " threads at level " << static_cast<int>(level));
                    SKernelCheck check;
                    check.family = family;
                    check.width = width;
                    check.level = level;
                    const std::string program = std::string(g_cLaneOperands) + body + "; " + g_cLaneStore;
                    check.shader = SCheckedShader::FromIL(SHADER_TYPE::COMPUTE, [&](CShader& shader) {
                        auto& compute = static_cast<CComputeShader&>(shader);
                        compute.DeclareThreadGroupSize(threads, 1, 1);
                        compute.DeclareInput(3, SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT, SHADER_MASK::X);
                        shader.DeclareUAVRaw(0, {});
                        shader.DeclareTemporaryRegisters(4);
                        return AssembleInto(shader, program);
                    });
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                }
            }
        }
    }
}

// The pixels of a thread lie in its lanes quad after quad, so that a pixel shader reads the lanes that the check draws.
TEST_P(LaneShuffleKernels, ReadTheLanesOfAPixelThread)
{
    struct SRow
    {
        const char* body;
        /// A window's kernel has sixteen lanes.
        uint32_t leastWidth = 8;
    };
    const SRow rows[] = {
        {"LANE_ID r0.x; LANE_COUNT r0.y; I32_TO_F32 r0.xy, r0.xy; MOV r0.zw, v1.zw"},
        {"LANE_SHUFFLE r0, v1, l(3, LAST, 0, 6)"},
        {"LANE_SHUFFLE_DOWN r0, v1, v1.yxwz, l(5)"},
        {"LANE_ID r1.x; AND r1.x, r1.x, l(5); LANE_BALLOT r0.x, r1.x; I32_TO_F32 r0.x, r0.x; MOV r0.yzw, v1.yzw"},
        {"ACTIVE_LANE_MASK r0.x; I32_TO_F32 r0.x, r0.x; MOV r0.yzw, v1.yzw"},
        {"LANE_ID r1.x; MOV r0, l(0); IF_CMP_U32.lt r1.x, l(5); ACTIVE_LANE_MASK r0.x; ELSE; ACTIVE_LANE_MASK r0.y; "
         "LANE_SHUFFLE r0.z, v1.x, l(LAST); END_IF; I32_TO_F32 r0.xy, r0.xy"},
        {"LANE_WINDOW r0, v1, v1.wzyx, l(5)", 16},
    };
    const RENDER_CORE_FAMILY family = GetParam();
    for (const SRow& row : rows)
    {
        for (const uint32_t width : {8u, 16u})
        {
            if (width < row.leastWidth)
                continue;
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
            {
                // LoomA and LoomB compile a pixel shader asked for at the lowest level at level 1 and at eight lanes only,
                // so that a sixteen-lane kernel is refused there whatever its instructions.
                const bool isEarly = family == RENDER_CORE_FAMILY::LOOM_A || family == RENDER_CORE_FAMILY::LOOM_B;
                if (isEarly && width == 16 && level == OPTIMIZER_LEVEL::LEVEL_0)
                    continue;
                const std::string body = WithLastLane(row.body, width);
                SCOPED_TRACE(testing::Message() << body << " at width " << width << " at level " << static_cast<int>(level));
                SKernelCheck check;
                check.family = family;
                check.width = width;
                check.level = level;
                check.shader = PixelProgramOfOneInput(body + "; MOV o0, r0; END");
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, LaneShuffleKernels,
                         testing::Values(RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C,
                                         RENDER_CORE_FAMILY::LOOM_D),
                         [](const auto& test) { return std::string(GetGenerationName(test.param)); });

} // namespace
} // namespace TARN::Test
