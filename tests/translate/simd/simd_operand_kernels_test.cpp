// The operand paths of the SIMD translator, run end to end: indexed temporary arrays read and written through swizzled
// indices and offsets, values stored into channels other than their own, and constant-buffer reads with a relative index.
// Each body runs in a compute kernel whose threads read their operands from a view; what the kernel writes on the model of
// the machine is held against the IL evaluator on every generation and at each width that a group starts at.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

std::vector<uint32_t> OperandWords()
{
    std::vector<uint32_t> words(512);
    uint32_t state = 0x1B873593;
    for (uint32_t index = 0; index < words.size(); ++index)
    {
        state = state * 1664525u + 1013904223u;
        words[index] = index % 5 == 0 ? state >> 28 : state;
    }
    return words;
}

/// Each thread reads three vectors into r1 to r3 and small indices (0 to 3) into r5, fills both arrays with known values,
/// runs `body` and writes r4 back.
std::string KernelAround(const std::string& body, uint32_t threads)
{
    return "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_constant_buffer cb0[8]; "
           "dcl_input thread_id.x; dcl_thread_group " +
           std::to_string(threads) +
           ", 1, 1; dcl_temps 7; dcl_indexable_temp 0, 6, 4; dcl_indexable_temp 1, 40, 4; dcl_indexable_temp 2, 4, 2; "
           "ishl r0.x, thread_id.x, l(4); ld_raw r1, r0.x, t0.xyzw; iadd r0.y, r0.x, l(512);"
           "ld_raw r2, r0.y, t0.xyzw; iadd r0.z, r0.x, l(1024); ld_raw r3, r0.z, t0.xyzw; and r5, r3.wzyx, l(3, 3, 3, 3); "
           "mov r4, l(0, 0, 0, 0); mov x2[0].xy, l(5, 0, 0, 0); mov x2[1].xy, l(7, 2, 0, 0); mov x2[2].xy, l(9, 1, 0, 0); "
           "mov x2[3].xy, l(11, 3, 0, 0); "
           "mov x0[0], l(1, 2, 3, 4); mov x0[1], l(5, 6, 7, 8); mov x0[2], l(9, 10, 11, 12); mov x0[3], l(13, 14, 15, 16); "
           "mov x0[4], l(17, 18, 19, 20); mov x0[5], l(21, 22, 23, 24); "
           "mov x1[0], r1; mov x1[1], r2; mov x1[2], r3; mov x1[3], l(40, 41, 42, 43); mov x1[4], l(44, 45, 46, 47); " +
           body + "; store_raw u0.xyzw, r0.x, r4.xyzw; ret";
}

void ExpectKernelsAgree(std::span<const char* const> bodies, bool writesOutsideArrays = false)
{
    for (const char* body : bodies)
    {
        for (const uint32_t threads : {8u, 16u, 32u})
        {
            const std::string kernel = KernelAround(body, threads);
            for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            {
                SCOPED_TRACE(testing::Message() << body << " with " << threads << " threads on " << GetGenerationName(family));
                SKernelCheck check;
                check.family = family;
                check.drawsIntegers = true;
                check.dropsWritesOutsideArrays = writesOutsideArrays;
                check.shader = SCheckedShader::FromD3D10(AssembleD3D10(kernel));
                check.surfaces[{IL_REGISTER_TYPE::RESOURCE}] = SILSurface::Words(OperandWords());
                check.surfaces[{IL_REGISTER_TYPE::UAV}] = SILSurface::Words(std::vector<uint32_t>(512));
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
}

TEST(SimdOperandKernels, IndexedArraysTakeTheChannelsTheirIndicesAndSwizzlesName)
{
    const char* const bodies[] = {
        // Reads through an index channel other than x, with an offset and a permuting swizzle.
        "mov r4, x0[r5.z + 1].wzyx",
        "mov r4.yw, x0[r5.y + 2].xxzy",
        "iadd r4, x0[r5.x].yzwx, x0[r5.w + 1].zxyw",
        // Writes through an index and a mask, the value from other channels than the written ones.
        "mov x0[r5.y + 1].yw, r1.zzxy; mov r4, x0[r5.y + 1]",
        "mov x0[r5.x].xz, r2.wzyx; mov r4, x0[r5.x].wzyx",
        "dp4 x0[r5.w].yz, r1, r2; mov r4, x0[r5.w]",
        "iadd x1[r5.z + 1].zw, r1.xxyx, l(1, 2, 3, 4); mov r4, x1[r5.z + 1]",
        // A constant element, then an index that is itself an element of an array.
        "mov x0[3].yw, r3.xxzz; mov r4, x0[3]",
        "mov r4, x0[x2[1].y + 1].yxwz",
        "mov x0[x2[2].y + 2].zw, r1.yyxx; mov r4, x0[3].zwxy",
        // A negative offset on such an index.
        "mov r4, x0[x2[3].x + -6].zxyw",
        "mov r4, x1[x2[1].x + -6].wxyz",
        "mov x0[x2[2].x + -7].yw, r1.xxzz; mov r4, x0[2]",
        // An array of two components.
        "mov x2[r5.x].y, r1.w; mov r4.xy, x2[r5.x].yxxx; mov r4.zw, x2[r5.y].xxxy",
    };
    ExpectKernelsAgree(bodies);
}

/// A write at a run-time index outside its array lands in the array, never on the registers or memory around it: the other
/// arrays, the array's other elements and the temporaries keep what they hold. (The IL leaves the written element undefined, so
/// none that a clamped write may reach is read.)
TEST(SimdOperandKernels, AWriteOutsideItsArrayKeepsToTheArray)
{
    const char* const bodies[] = {
        // Below the first element; the fourth writes the array in memory that lies behind the first one.
        "mov x0[r5.x + -4], l(99, 98, 97, 96); iadd r4, x1[r5.y], r1",
        "mov x0[r5.y + -6].yw, r2.xxzz; iadd r4, x1[r5.z + 1], r3.wzyx; iadd r4, r4, r2",
        "mov x2[1].y, r5.w; mov x0[x2[1].y + -6], r1; iadd r4, r2, x0[r5.z + 1].wzyx",
        "mov x1[r5.x + -3], l(7, 7, 7, 7); iadd r4, x0[r5.z + 1], x0[r5.w]",
        // Past the last one.
        "mov x0[r5.x + 6], l(99, 98, 97, 96); iadd r4, x0[r5.y], x1[r5.z]",
        "mov x0[r5.w + 4].xz, r1; iadd r4, r3, x0[r5.x + 1]",
        // An index known when compiling, and a constant element past the last.
        "mov r6.x, l(-3); mov x1[r6.x + 0], l(7, 7, 7, 7); iadd r4, x0[r5.z + 1], x0[r5.w]",
        "mov x0[7], l(7, 7, 7, 7); mov r4, x1[r5.x]",
    };
    ExpectKernelsAgree(bodies, true);
}

TEST(SimdOperandKernels, ConstantBufferReadsTakeTheirRelativeElementAndSwizzle)
{
    const char* const bodies[] = {
        "mov r4, cb0[r5.x + 1].zxyw",
        "iadd r4.xzw, cb0[r5.w + 3].yyxw, cb0[2].wzyx",
        "mov r4.y, cb0[r5.z].w",
        // The buffer's slot is a value of the program, as a class instance's record gives it: one lane's slot serves all.
        "ushr r6.x, cb0[1].x, l(31); mov r4, cb[r6.x + 0][r5.x + 1].zxyw",
        // The same read where the first lane is off: the slot was written only in the lanes that take the branch.
        "and r6.y, thread_id.x, l(1); if.nz r6.y; ushr r6.x, cb0[1].x, l(31); mov r4, cb[r6.x + 0][r5.x + 1].zxyw; endif",
        "uge r6.y, thread_id.x, l(3); if.nz r6.y; ushr r6.x, cb0[2].y, l(31); iadd r4.xy, cb[r6.x + 0][r5.y].xy, r1.xy; endif",
    };
    ExpectKernelsAgree(bodies);
}

/// Inputs and outputs addressed at run time, in vertex shaders (on the generations whose vertex stage takes the SIMD path)
/// and pixel shaders.
TEST(SimdOperandKernels, IndexedInputsAndOutputsTakeTheirElementAndChannels)
{
    const char* const vertexBodies[] = {
        "and r0, v0.wzyx, l(1, 1, 1, 1); mov o1, v[r0.z + 1].zwxy; mov o2, v3.yxwz; mov o3, v1",
        "and r0, v0, l(1, 1, 1, 1); mov o1, v2; mov o2, v1; mov o3, v3; mov o[r0.w + 1].yw, v3.xxzy",
        "and r0, v0, l(1, 1, 1, 1); mov o1, v2; mov o2, v1; mov o3, v3; mov o[r0.y + 2].xz, v1.wwyy; mov o[2].w, v0.x",
        "mov o1, v1; mov o2, v2; mov o3, v0; mov o[1].yz, v[2].xxwz",
        // Moves of a temporary into outputs of the range: a write at a run-time index must not reach the temporary.
        "and r0, v0, l(1, 1, 1, 1); iadd r1, v1, v2; mov o1, r1; mov o3, r1.yxwz; mov o[r0.w + 1], v3; iadd o2, r1, v0",
    };
    for (const char* body : vertexBodies)
    {
        for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
        {
            SCOPED_TRACE(testing::Message() << body << " on " << GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.drawsIntegers = true;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(
                std::string("vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_input v2.xyzw; dcl_input v3.xyzw; "
                            "dcl_index_range v1.xyzw, 3; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_output o2.xyzw; "
                            "dcl_output o3.xyzw; dcl_index_range o1.xyzw, 3; dcl_temps 2; mov o0, v0; ") +
                body + "; ret"));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
    const char* const pixelBodies[] = {
        "mov o0, v2.zwxy",
        "mov o0, v[r0.z + 1].zwxy",
        "mov o0.xz, v[r0.x + 2].wwyx; mov o0.yw, v[r0.y + 1].xxxz",
    };
    // The indexed inputs interpolated linearly, and flat, whose value is the constant of their setup register.
    for (const char* mode : {"mode(2)", "mode(1)"})
    {
        const std::string input = std::string("dcl_input_ps.") + mode;
        for (const char* body : pixelBodies)
        {
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
            {
                for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
                {
                    SCOPED_TRACE(testing::Message() << body << " with " << mode << " at level " << static_cast<int>(level)
                                                    << " on " << GetGenerationName(family));
                    SKernelCheck check;
                    check.family = family;
                    check.level = level;
                    check.drawsIntegers = true;
                    check.shader = SCheckedShader::FromD3D10(AssembleD3D10(
                        "ps_4_0; dcl_input_ps.mode(1) v0.xyzw; " + input + " v1.xyzw; " + input + " v2.xyzw; " + input +
                        " v3.xyzw; dcl_index_range v1.xyzw, 3; dcl_output o0.xyzw; dcl_temps 1; and r0, v0, l(1, 1, 1, 1); "
                        "mov o0, l(0, 0, 0, 0); " +
                        body + "; ret"));
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                }
            }
        }
    }
}

/// A pixel shader of eight lanes on LoomC and LoomD writes its outputs in place, and reads one back at a run-time index: each
/// lane takes its own value, not the first lane's. (Wider pixel shaders and the earlier generations refuse the read.)
TEST(SimdOperandKernels, APixelOutputReadAtAnIndexTakesEachLanesOwnValue)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " at level " << static_cast<int>(level));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.drawsIntegers = true;
            check.shader = SCheckedShader::FromD3D10(
                AssembleD3D10("ps_4_0; dcl_input_ps.mode(1) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; "
                              "dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_index_range o0.xyzw, 3; dcl_temps 2; "
                              "and r0, v0, l(1, 1, 1, 1); mov o0, l(0, 0, 0, 0); mov o1, l(0, 0, 0, 0); mov o2, l(0, 0, 0, 0); "
                              "mov o[r0.x + 0].xy, v1; mov r1, o[r0.y + 0].yxzw; mov o2, r1; ret"));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

} // namespace
} // namespace TARN::Test
