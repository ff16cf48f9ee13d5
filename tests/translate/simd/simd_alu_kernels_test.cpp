// The ALU handlers of the SIMD path, run end to end: each instruction is compiled as part of a compute kernel that reads its
// operands from a view, and what the kernel writes on the model of the machine is held against the IL evaluator on every
// generation and at each width that a group starts at.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d9_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <tarn/shader_input_decl.h>

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

/// Words of every kind that the instructions treat apart: zero bytes and zero words, high bits, small shift counts.
std::vector<uint32_t> OperandWords()
{
    std::vector<uint32_t> words(512);
    uint32_t state = 0x2545F491;
    for (uint32_t index = 0; index < words.size(); ++index)
    {
        state = state * 1664525u + 1013904223u;
        const uint32_t pick = index % 7;
        words[index] = pick == 0 ? 0 : pick == 1 ? (state & 0xFF00FF00) : pick == 2 ? (state >> 27) : state;
    }
    return words;
}

/// A kernel whose threads each read three vectors of the view into r1 to r3, run `body` and write r4 back.
std::string KernelAround(const char* body, uint32_t threads)
{
    return "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_tgsm_raw g0, 512; dcl_resource.mode(3) t1, 0x5555; dcl_sampler s0; "
           "dcl_input thread_id.x; dcl_thread_group " +
           std::to_string(threads) +
           ", 1, 1; dcl_temps 7; ishl r0.x, thread_id.x, l(4); ld_raw r1, r0.x, t0.xyzw; iadd r0.y, r0.x, l(512);"
           "ld_raw r2, r0.y, t0.xyzw; iadd r0.z, r0.x, l(1024); ld_raw r3, r0.z, t0.xyzw; mov r4, l(0, 0, 0, 0); " +
           body + "; store_raw u0.xyzw, r0.x, r4.xyzw; ret";
}

/// Runs each body in kernels of 8, 16 and 32 threads on every generation and holds the view against the evaluator's.
void ExpectKernelsAgree(std::span<const char* const> bodies, const char* prologue = "",
                        std::span<const RENDER_CORE_FAMILY> families = g_cTestGenerations)
{
    for (const char* body : bodies)
    {
        for (const uint32_t threads : {8u, 16u, 32u})
        {
            const std::string kernel = KernelAround((std::string(prologue) + body).c_str(), threads);
            for (const RENDER_CORE_FAMILY family : families)
            {
                SCOPED_TRACE(testing::Message() << body << " with " << threads << " threads on " << GetGenerationName(family));
                SKernelCheck check;
                check.family = family;
                check.shader = SCheckedShader::FromD3D10(AssembleD3D10(kernel));
                check.surfaces[{IL_REGISTER_TYPE::RESOURCE}] = SILSurface::Words(OperandWords());
                check.surfaces[{IL_REGISTER_TYPE::UAV}] = SILSurface::Words(std::vector<uint32_t>(512));
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
}

TEST(SimdAluKernels, ComputeWhatTheirILComputesThroughSwizzlesAndMasks)
{
    const char* const bodies[] = {
        // Byte differences whose sources read other channels than the one written.
        "msad r4.x, r1.y, r2.z, r3.w",
        "msad r4.yw, r1.zzxx, r2.wwyy, r3.xxzz",
        "msad r4, r1.wzyx, r2.yxwz, r3",
        // Selects, swaps, carries and bit counts, with swizzles and partial masks.
        "movc r4.xzw, r1.yxwz, r2.zwxy, r3.wzyx",
        "swapc r4.xy, r5.yz, r1.zzxy, r2.wyxz, r3.yxwz",
        "uaddc r4.xyz, r5.y, r1.zyxw, r2.wxyz",
        "usubb r4.x, r5.xzw, r1.yzwx, r2.xwzy",
        "countbits r4, r1.wzyx",
        "firstbit_hi r4.xyw, r1.zxyw",
        "firstbit_lo r4, r1.yzwx",
        "firstbit_shi r4.yz, r1.xwzy",
        "bfrev r4.xz, r1.wyzx",
        "ubfe r4, r1.yxwz, r2.zwxy, r3.wzyx",
        "ibfe r4.xyw, r1.zxyw, r2.wxyz, r3.yzxw",
        "bfi r4, r1.yxwz, r2.zwxy, r3.wzyx, r1.xwzy",
        // Wide multiplies, divides and multiply-adds, with a source read in one channel.
        "imul r4.xy, r5.xw, r1.yxwz, r2.zwxy",
        "umul r4.z, r5.yz, r1.x, r2.y",
        "or r6, r2, l(1, 1, 1, 1); udiv r4.xw, r5.yz, r1.wzyx, r6.yxwz",
        "imad r4.xyz, r1.zwxy, r2.yxwz, r3.wzyx",
        "umad r4.yw, r1.x, r2.wzyx, r3",
        "ishl r4, r1.wzyx, r2.yxwz",
        "ishr r4.xyw, r1.zxyw, r2.x",
        "ushr r4.xz, r1.yzwx, r2.wzyx",
        "imax r4, r1.yxwz, -r2.zwxy",
        "umin r4.xyw, r1.wzyx, r2.yxwz",
        "xor r4, r1.yxwz, r2.wzyx",
        "ieq r4.xz, r1.yxwz, r1.yxzw",
        "ult r4, r1.wzyx, r2.xwzy",
        "ige r4.yw, r1.zxyw, r2.wxyz",
        "not r4.xyw, r1.wzyx",
        "utof r4, r1.yxwz",
        "itof r4.xzw, r1.zwxy",
        // Conversions to and from half, of values that a half holds exactly or as a number: the model keeps neither the
        // rounding field of the control register, which the conversion to half sets, nor the evaluator's one NaN.
        "and r6, r1, l(0x46ffe000, 0xc6ffe000, 0x46ffe000, 0xc6ffe000); f32tof16 r4.xyw, r6.zwxy",
        "and r6, r1, l(0x3fff, 0xbfff, 0x3fff, 0xbfff); f16tof32 r4, r6.wzyx",
    };
    ExpectKernelsAgree(bodies);
}

TEST(SimdAluKernels, FloatArithmeticAppliesModifiersSaturationAndMasks)
{
    // The operands are made floats between 2^-15 and 2 of either sign, so that no denormal, infinity or NaN takes part.
    constexpr const char* g_cAsFloats = "and r1, r1, l(0xbfffffff, 0xbfffffff, 0xbfffffff, 0xbfffffff);"
                                        "or r1, r1, l(0x38000000, 0x38000000, 0x38000000, 0x38000000);"
                                        "and r2, r2, l(0xbfffffff, 0xbfffffff, 0xbfffffff, 0xbfffffff);"
                                        "or r2, r2, l(0x38000000, 0x38000000, 0x38000000, 0x38000000);"
                                        "and r3, r3, l(0xbfffffff, 0xbfffffff, 0xbfffffff, 0xbfffffff);"
                                        "or r3, r3, l(0x38000000, 0x38000000, 0x38000000, 0x38000000); ";
    const char* const bodies[] = {
        "add r4.xzw, -r1.yxwz, |r2.zwxy|",
        "add.sat r4, r1.wzyx, -|r2.yxwz|",
        "mul r4.yw, r1.zzxx, -r2.wyxz",
        "mad.sat r4, -r1.yxwz, r2.zwxy, |r3.wzyx|",
        "min r4.xy, r1.wzyx, -r2.yxwz",
        "max.sat r4, -|r1.zxyw|, r2.x",
        "dp2 r4.xw, r1.yxwz, -r2.zwxy",
        "dp3.sat r4.y, -r1.wzyx, r2.yxwz",
        "dp4 r4, r1.zxyw, |r2.wxyz|",
        "frc r4.xyz, -r1.wzyx",
        "round_ni r4, r1.yxwz",
        "round_pi r4.xw, -r1.zwxy",
        "round_z r4.yz, |r1.wzyx|",
        "round_ne r4, -r1.yzwx",
        "ftoi r4.xyw, r1.zxyw",
        "ftou r4, |r1.wzyx|",
        "eq r4.xz, r1.yxwz, r1.yxzw",
        "lt r4, -r1.wzyx, |r2.xwzy|",
        "ge r4.yw, |r1.zxyw|, r2.wxyz",
        "ne r4, r1.xyzw, r1.xyxy",
        "movc.sat r4.xyw, r1.yxwz, -r2.zwxy, r3.wzyx",
        "mov.sat r4, -r1.wzyx",
    };
    ExpectKernelsAgree(bodies, g_cAsFloats);
}

TEST(SimdAluKernels, StructuredFlowKeepsEachLanesWay)
{
    // Conditions that differ from lane to lane: each lane takes its own way through branches, loops and switches.
    const char* const bodies[] = {
        "and r5.x, r1.x, l(1); if.nz r5.x; iadd r4.x, r2.x, l(1); else; iadd r4.y, r2.y, l(2); endif; mov r4.z, r3.z",
        "ult r5.x, r1.x, r2.x; if r5.x; mov r4.xy, r3.yxyy; if.nz r5.x; mov r4.z, l(7); endif; else; mov r4.w, r1.w; endif",
        "and r5.x, r1.x, l(7); mov r4.x, l(0); loop; breakc r5.x; iadd r4.x, r4.x, r5.x; iadd r5.x, r5.x, l(-1); endloop",
        "and r5.x, r1.y, l(7); mov r5.y, l(0); loop; uge r5.z, r5.y, r5.x; breakc.nz r5.z; iadd r5.y, r5.y, l(1);"
        "and r5.w, r5.y, l(1); continuec.nz r5.w; iadd r4.y, r4.y, r5.y; endloop; mov r4.x, r5.y",
        "and r5.x, r1.z, l(3); switch r5.x; case l(0); mov r4.x, l(10); break; case l(1); case l(2); mov r4.y, l(20); break;"
        "default; mov r4.z, l(30); break; endswitch",
        "and r5.x, r1.w, l(3); loop; and r5.y, r5.x, l(1); if.nz r5.y; iadd r4.z, r4.z, l(3); break; endif;"
        "iadd r4.w, r4.w, l(1); iadd r5.x, r5.x, l(1); endloop",
    };
    ExpectKernelsAgree(bodies);
}

TEST(SimdAluKernels, DoubleInstructionsComputeWhatTheirILComputes)
{
    // Doubles made from small integers and halves of them, in either pair of channels, with modifiers and masks.
    constexpr const char* g_cAsDoubles = "and r5, r1, l(255, 255, 255, 255); iadd r5, r5, l(-128, -128, -128, -128);"
                                         "itod r1, r5.xy; itod r6, r5.zw; and r5, r2, l(255, 255, 255, 255); utod r2, r5.xy;"
                                         "itod r3, r5.zw; ";
    const char* const bodies[] = {
        "dadd r4.xy, r1.xy, -r2.zw",
        "dadd r4.zw, |r6.zwxy|, r3.xy",
        "dmul r4, r1, -r6.zwxy",
        "dmax r4.xy, r1.zw, r6.xy",
        "dmin r4.zw, -r1.xy, r6.zw",
        "dfma r4, r1.zwxy, r2, -r6",
        "deq r4.xy, r1, r1.zwxy",
        "dlt r4.xz, r1.zwxy, r6",
        "dge r4.yw, r6, r1",
        "dne r4.x, r2.zw, r3.xy",
        "dmovc r4, r5.xzyw, r1, r6.zwxy",
        "dtof r4.yz, r6.zwxy",
        "ftod r4.zw, r4.w; dtoi r4.xy, r1.zwxy; dtou r4.zw, |r6.zwxy|",
        "dmov r4, -r6.zwxy",
    };
    ExpectKernelsAgree(bodies, g_cAsDoubles);
    // From LoomC on the divide refines an estimate by math functions that the model does not run on doubles.
    const char* const divides[] = {"ddiv r4.xy, r1.xy, r2.zw", "ddiv r4, -r6.zwxy, |r3|", "drcp r4.zw, r6.zwxy"};
    constexpr RENDER_CORE_FAMILY g_cFirstGenerations[] = {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B};
    ExpectKernelsAgree(divides, g_cAsDoubles, g_cFirstGenerations);
}

TEST(SimdAluKernels, ViewReadsAndWritesTakeTheirChannelsAndMasks)
{
    // The view's swizzle picks the channels that a read returns; a write's mask picks the dwords that it stores. Every thread
    // works on its own 16 bytes of u0, which the kernel's last store overwrites only where r4 is written again. The
    // compare forms name the comparand before the value to store.
    const char* const bodies[] = {
        "ld_raw r4, r0.x, t0.zxwy",
        "ld_raw r4.xw, r0.x, t0.yyzx",
        "store_raw u0.xy, r0.x, r1.wzxx; ld_raw r4, r0.x, u0.xyzw",
        "store_raw u0.xyz, r0.x, r2.wzyx; ld_raw r4.yzw, r0.x, u0.zwxy",
        "imm_atomic_iadd r4.x, u0, r0.x, r1.y; imm_atomic_umax r4.y, u0, r0.x, r2.z; ld_raw r4.zw, r0.x, u0.xxxx",
        "imm_atomic_exch r4.z, u0, r0.x, r1.w; imm_atomic_cmp_exch r4.w, u0, r0.x, r1.w, r3.x; ld_raw r4.xy, r0.x, u0.xxxx",
        "imm_atomic_cmp_exch r4.w, u0, r0.x, l(0), r3.x; ld_raw r4.x, r0.x, u0.xxxx",
        "imm_atomic_cmp_exch r4.w, u0, r0.x, l(1), r3.x; ld_raw r4.x, r0.x, u0.xxxx",
        "imm_atomic_exch r4.z, u0, r0.x, r1.w; ld_raw r4.x, r0.x, u0.xxxx",
        "atomic_cmp_store u0, r0.x, l(0), r3.y; ld_raw r4.x, r0.x, u0.xxxx",
        // The same in shared memory, which each thread fills first where it works.
        ("store_raw g0.xy, r0.x, r2.xyxx; imm_atomic_cmp_exch r4.x, g0, r0.x, r2.x, r1.y; atomic_cmp_store g0, r0.x, r2.y, r1.z;"
         " ld_raw r4.yz, r0.x, g0.xxyx"),
        "atomic_xor u0, r0.x, r2.y; atomic_imin u0, r0.x, r3.x; ld_raw r4.x, r0.x, u0.xxxx",
    };
    ExpectKernelsAgree(bodies);
}

TEST(SimdAluKernels, TexelReadsSamplingAndQueriesReturnTheChannelsTheirResourceSwizzleNames)
{
    // A 2D texture of floats, read at texel coordinates 0-3 and sampled at the centres of those texels at level 0.
    constexpr const char* g_cTexture = "and r5, r1, l(3, 3, 0, 0); utof r6.xy, r5.xyxx; add r6.xy, r6.xyxx, l(0.5, 0.5, 0, 0);"
                                       "mul r6.xy, r6.xyxx, l(0.25, 0.25, 0, 0); ";
    const char* const bodies[] = {
        "ld r4, r5.xyzz, t1.wzyx",
        "ld r4.xzw, r5.yxzz, t1.yyxw",
        "and r5.xy, r5.xyxx, l(1, 1, 0, 0); ld.offset(1, 2, 0) r4.yw, r5.xyzz, t1.zwxy",
        "sample_l r4, r6.xyxx, t1.zyxw, s0, l(0)",
        "sample_l r4.xy, r6.yxyy, t1.wxzy, s0, l(0)",
        "gather4 r4, r6.xyxx, t1.yzwx, s0",
        "resinfo r4, l(0), t1.yxwz",
        "resinfo.mode(2) r4.xw, l(0), t1.zwxy",
    };
    ExpectKernelsAgree(bodies, g_cTexture);
}

TEST(SimdAluKernels, PredicatedInstructionsWriteOnlyTheLanesTheirPredicateLets)
{
    // Direct3D 9 pixel shaders: a predicate set per lane from the interpolated inputs keeps the old value of the destination
    // in the lanes where it is off, through swizzles, masks, modifiers and saturation. The predicate holds one value in all
    // of its channels.
    constexpr const char* g_cSetup = "ps_3_0; def c0, 0.25, -0.5, 0.75, 1; dcl_texcoord0 v0; dcl_texcoord1 v1; mov r0, c0;"
                                     "mov r1, c0.wzyx; setp_gt p0, v0.x, v1.y; ";
    const char* const bodies[] = {
        "(p0) add r0, v0, -v1",
        "(p0.y) max r0, v0, -v1.wzyx",
        "(p0.z) min r0.yw, -v0, v1",
        "(p0) mad_sat r0, v0, v1, c0.x",
        "(p0) mov r0.xy, -v1.yxzw",
        "(p0.x) rcp r0.y, v1.z",
        "(p0) dp3 r0, v0, v1",
        "(p0.w) frc r0.xyz, v0.zxyw",
        "mov r2, v0; (p0.x) mov r2.yz, c0.zzw; add r0, r2, r1",
        "if p0.x; add r0, v0, v1; else; add r0.yw, v0, -v1; endif",
        "(!p0) mul_sat r0.xzw, v0.yxwz, v1.zwxy",
        "(!p0.z) min r0.yw, -v0, v1",
        "(!p0) cmp r0, v0, v1, -v1",
        "setp_gt p0, v0, v1; (p0) mov r0, v0",
    };
    for (const char* body : bodies)
    {
        const std::string shader = std::string(g_cSetup) + body + "; add oC0, r0, r1";
        // The model does not deliver the payload of a pixel thread of 16 lanes.
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(testing::Message() << body << " on " << GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.state.pixel.textureInterpolation = SHADER_INTERPOLATION_MODE::LINEAR;
            check.shader = SCheckedShader::FromD3D9(AssembleD3D9(shader));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

} // namespace
} // namespace TARN::Test
