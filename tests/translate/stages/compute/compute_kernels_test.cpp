// Compute kernels of the compute layer's own opcodes, compiled end to end through the compute driver.
#include "compiler/shader/stages/compute_shader.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN::Test
{
namespace
{

TEST(ComputeKernels, AddressQueriesAndImageBlocksCompileOnEveryGeneration)
{
    // Eight, sixteen and thirty-two threads a group: each width that the driver starts at. The image block messages,
    // the address of a constant buffer read through, and the comparison of that address with null. From LoomC on a
    // buffer's address comes from the thread payload, which a Direct3D kernel's payload does not carry: refused there.
    const char* const programs[] = {
        "ADDRESS_OF r0, cb0; SHL r1.x, thread_id_in_group_flat.x, l(2); ADD_I32 r0.x, r0.x, r1.x;"
        "LOAD_PTR r2, r0.xy, cb0, l(0); CMP_NULL_PTR.ne r2.y, r0.xy, cb0; STORE_RAW u0.xy, r1.x, r2.xy; END",
        "SHL r1.x, thread_id_in_group_flat.x, l(2); MOV r1.y, l(0); LOAD_BLOCK_IMAGE_X4 r0.xy, r1.xy, u1;"
        "STORE_BLOCK_IMAGE_X4 u1.xy, r1.xy, r0; END",
        "MOV r1.xy, l(0); LOAD_BLOCK_RECT_X4 r0, r1.xy, u1, l(4), l(8); STORE_BLOCK_RECT_X4 u1, r1.xy, l(4), l(8), r0; END",
    };
    for (const char* program : programs)
    {
        for (const uint32_t threads : {8u, 16u, 32u})
        {
            for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            {
                SCOPED_TRACE(testing::Message() << program << " with " << threads << " threads on " << GetGenerationName(family));
                SKernelCheck check;
                check.family = family;
                check.shader = SCheckedShader::FromIL(SHADER_TYPE::COMPUTE, [&](CShader& shader) {
                    static_cast<CComputeShader&>(shader).DeclareThreadGroupSize(threads, 1, 1);
                    shader.DeclareUAVRaw(0, {});
                    shader.DeclareUAV(1, SHADER_RESOURCE_TYPE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::UINT, {});
                    shader.DeclareConstantBuffer(0);
                    shader.DeclareTemporaryRegisters(3);
                    return AssembleInto(shader, program);
                });
                const bool needsPayloadAddress = program == programs[0] && family >= RENDER_CORE_FAMILY::LOOM_C;
                if (needsPayloadAddress)
                    EXPECT_NE(CompileKernel(check).find("status 2"), std::string::npos);
                else
                    EXPECT_EQ(CompileKernel(check), "");
            }
        }
    }
}

/// The kernel text with every "#N" replaced by the group's size and every "#M" by the size less one.
std::string ForGroupOf(std::string text, uint32_t threads)
{
    for (const auto& [mark, value] : {std::pair{"#N", threads}, std::pair{"#M", threads - 1}})
    {
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, 2, std::to_string(value));
    }
    return text;
}

TEST(ComputeKernels, GroupsOfEachWidthComputeWhatTheirILComputesOnTheModel)
{
    // Groups of 8, 16 and 32 threads have the driver start at each width that it tries.
    struct SKernelCase
    {
        const char* text;
        /// LoomD reads structures of shared memory with an indexed message that the model does not know: there the kernel is
        /// only compiled.
        bool isOnlyCompiledOnLoomD = false;
    };
    const SKernelCase cases[] = {
        // Each thread stores its id into shared memory, waits for the group, reads its neighbour's id and writes it to the
        // view with its flat and group ids.
        {"cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 128; dcl_input thread_id_in_group.x; dcl_input thread_id_in_group_flat;"
         "dcl_input thread_group_id.x; dcl_thread_group #N, 1, 1; dcl_temps 3;"
         "ishl r0.x, thread_id_in_group.x, l(2); store_raw g0.x, r0.x, thread_id_in_group.x; sync.mode(3);"
         "iadd r1.x, thread_id_in_group.x, l(1); and r1.x, r1.x, l(#M); ishl r1.x, r1.x, l(2); ld_raw r1.x, r1.x, g0.xxxx;"
         "ishl r2.x, r1.x, l(8); or r2.x, r2.x, thread_id_in_group_flat; ishl r0.y, r0.x, l(2);"
         "store_raw u0.xyz, r0.y, r2.x, r1.x, thread_group_id.x; ret"},
        // Structures of two dwords in shared memory, read back in the other order of the threads.
        {"cs_5_0; dcl_uav_raw u0; dcl_tgsm_structured g1, 8, 32; dcl_input thread_id_in_group.x; dcl_thread_group #N, 1, 1;"
         "dcl_temps 2; imul null, r0.x, thread_id_in_group.x, l(3); mov r0.y, thread_id_in_group.x;"
         "store_structured g1.xy, thread_id_in_group.x, l(0), r0.xyxx; sync.mode(3);"
         "iadd r1.x, l(#M), -thread_id_in_group.x; ld_structured r1.yz, r1.x, l(0), g1.xxyx;"
         "ishl r1.x, thread_id_in_group.x, l(3); store_raw u0.xy, r1.x, r1.yzyy; ret",
         true},
        // Every thread adds 1 to a counter in shared memory that thread 0 cleared, and then writes what the group counted.
        {"cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 4; dcl_input thread_id_in_group.x; dcl_thread_group #N, 1, 1; dcl_temps 1;"
         "if thread_id_in_group.x; store_raw g0.x, l(0), l(0); endif; sync.mode(3); atomic_iadd g0, l(0), l(1); sync.mode(3);"
         "ld_raw r0.x, l(0), g0.xxxx; ishl r0.y, thread_id_in_group.x, l(2); store_raw u0.x, r0.y, r0.x; ret"},
        // Atomics on structures of a block that lies after another one: an address that lost the block's base would
        // land in the first block and change what it reads back.
        {"cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 128; dcl_tgsm_structured g1, 8, 32; dcl_input thread_id_in_group.x;"
         "dcl_thread_group #N, 1, 1; dcl_temps 3; ishl r0.x, thread_id_in_group.x, l(2); store_raw g0.x, r0.x, l(7);"
         "mov r1.x, thread_id_in_group.x; mov r1.y, l(4); store_structured g1.xy, r1.x, l(0), l(1, 2, 0, 0); sync.mode(3);"
         "atomic_iadd g1, r1.xy, l(5); imm_atomic_iadd r2.x, g1, r1.xy, l(10); sync.mode(3); ld_raw r2.y, r0.x, g0.xxxx;"
         "ld_structured r2.zw, r1.x, l(0), g1.xxxy; ishl r0.y, thread_id_in_group.x, l(4); store_raw u0.xyzw, r0.y, r2.xyzw;"
         "ret",
         true},
        // An atomic or into each thread's own dword of the view.
        {"cs_5_0; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_thread_group #N, 1, 1; dcl_temps 1;"
         "ishl r0.x, thread_id_in_group.x, l(2); atomic_or u0, r0.x, thread_id_in_group.x; ret"},
    };
    for (const auto& [text, isOnlyCompiledOnLoomD] : cases)
    {
        for (const uint32_t threads : {8u, 16u, 32u})
        {
            const std::string kernel = ForGroupOf(text, threads);
            for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            {
                SCOPED_TRACE(testing::Message() << threads << " threads on " << GetGenerationName(family) << ": " << kernel);
                SKernelCheck check;
                check.family = family;
                check.shader = SCheckedShader::FromD3D10(AssembleD3D10(kernel));
                if (isOnlyCompiledOnLoomD && family == RENDER_CORE_FAMILY::LOOM_D)
                {
                    EXPECT_EQ(CompileKernel(check), "");
                    continue;
                }
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
}

// The flat id in the group is one value: an instruction that writes channels other than x reads it in each of them, as
// the front end leaves its swizzle whole. Here through the group's shared memory, in the other order of the threads.
TEST(ComputeKernels, EveryChannelReadsTheFlatIdInTheGroup)
{
    const char* text =
        "cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 128; dcl_input thread_id_in_group_flat; dcl_thread_group #N, 1, 1;"
        "dcl_temps 3; ishl r0.x, thread_id_in_group_flat, l(4); ineg r0.yzw, thread_id_in_group_flat;"
        "ishl r1.x, thread_id_in_group_flat, l(2); store_raw g0.x, r1.x, r0.y; sync.mode(3);"
        "iadd r1.y, l(#M), -thread_id_in_group_flat; ishl r1.y, r1.y, l(2); ld_raw r2.x, r1.y, g0.xxxx;"
        "mov r0.y, r2.x; store_raw u0.xyzw, r0.x, r0.xyzw; ret";
    for (const uint32_t threads : {8u, 16u, 32u})
    {
        const std::string kernel = ForGroupOf(text, threads);
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(testing::Message() << threads << " threads on " << GetGenerationName(family) << ": " << kernel);
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(kernel));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

// The compute layer keeps the sampler functions and the address-window queries for itself; the opcodes between them go to
// the SIMD path, whose LoomD class turns a mapping status into a boolean for each lane. The status is that of an access
// that every lane made whole, or none.
TEST(ComputeKernels, TheMappingStatusOfAnAccessGoesToTheSimdPath)
{
    const char* text = "cs_5_0; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_input thread_group_id.x;"
                       "dcl_thread_group #N, 1, 1; dcl_temps 2; and r1.x, thread_group_id.x, l(1); movc r1.x, r1.x, l(0), l(-1);"
                       "check_access_mapped r0.x, r1.x; ishl r1.x, thread_id_in_group.x, l(2); store_raw u0.x, r1.x, r0.x; ret";
    for (const uint32_t threads : {8u, 16u, 32u})
    {
        const std::string kernel = ForGroupOf(text, threads);
        SCOPED_TRACE(testing::Message() << threads << " threads: " << kernel);
        SKernelCheck check;
        check.family = RENDER_CORE_FAMILY::LOOM_D;
        check.shader = SCheckedShader::FromD3D10(AssembleD3D10(kernel));
        CKernelModel model;
        EXPECT_EQ(CheckKernel(check, &model).difference, "");
    }
}

TEST(ComputeKernels, SurfacePairQueriesCompileOnEveryGeneration)
{
    // The query runs at eight lanes, where a value takes one register. A group of 16 or 32 threads has the driver try 16
    // lanes first, which the query refuses; the group then runs as threads of eight lanes. The two surfaces are resources
    // 0 and 1, which the binding table keeps next to each other.
    const char* const program = "MOV r1, l(0, 1, 2, 0); MOV r2, l(4, 8, 1, 0); SHL r3.z, thread_id_in_group_flat.x, l(4);"
                                "MOV r3.xyw, l(2, 3, 0, 0); SURFACE_PAIR_QUERY r0, r1, r2, r3, t0, t1, s0;"
                                "STORE_RAW u0.x, r3.z, r0.x; END";
    for (const uint32_t threads : {8u, 16u, 32u})
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(testing::Message() << threads << " threads on " << GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromIL(SHADER_TYPE::COMPUTE, [&](CShader& shader) {
                static_cast<CComputeShader&>(shader).DeclareThreadGroupSize(threads, 1, 1);
                shader.DeclareUAVRaw(0, {});
                shader.DeclareResource(0, SHADER_RESOURCE_TYPE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
                shader.DeclareResource(1, SHADER_RESOURCE_TYPE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
                shader.DeclareSampler(0, SHADER_SAMPLER_TYPE::DEFAULT);
                shader.DeclareTemporaryRegisters(4);
                return AssembleInto(shader, program);
            });
            EXPECT_EQ(CompileKernel(check), "");
        }
    }
}

TEST(ComputeKernels, SurfacePairChecksCompileFromLoomBOnAtEightAndSixteenLanes)
{
    // The checks send their messages for each eight lanes, so they compile at both widths; LoomA sends each of them as
    // the query, which takes one register a value, and so only at eight lanes. The reads take t2; the messages of the X8
    // form t0 and t1, those of the X4 form, which names one surface, t2 and the resource after it.
    const char* const programs[] = {
        "MOV r1, l(0, 4, 0, 8); MOV r2, l(1, 0, 2, 3); SHL r3.z, thread_id_in_group_flat.x, l(4); MOV r3.xyw, l(2, 3, 0, 0);"
        "SURFACE_PAIR_CHECK_WIDE_X8 r0, r1, r2, r3, r2, t0, t1, t2, s0; STORE_RAW u0.x, r3.z, r0.x; END",
        "MOV r1, l(0, 4, 0, 8); MOV r2, l(1, 0, 2, 3); SHL r3.z, thread_id_in_group_flat.x, l(4); MOV r3.xyw, l(2, 3, 0, 0);"
        "SURFACE_PAIR_CHECK_X4 r0, r1, r2, r3, r2, r1, r1, t2, s0; STORE_RAW u0.x, r3.z, r0.x; END",
    };
    for (const char* program : programs)
    {
        for (const uint32_t threads : {8u, 16u})
        {
            for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            {
                if (family == RENDER_CORE_FAMILY::LOOM_A && threads != 8)
                    continue;
                SCOPED_TRACE(testing::Message() << program << " with " << threads << " threads on " << GetGenerationName(family));
                SKernelCheck check;
                check.family = family;
                check.shader = SCheckedShader::FromIL(SHADER_TYPE::COMPUTE, [&](CShader& shader) {
                    static_cast<CComputeShader&>(shader).DeclareThreadGroupSize(threads, 1, 1);
                    shader.DeclareUAVRaw(0, {});
                    for (uint32_t resource = 0; resource < 4; ++resource)
                        shader.DeclareResource(resource, SHADER_RESOURCE_TYPE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
                    shader.DeclareSampler(0, SHADER_SAMPLER_TYPE::DEFAULT);
                    shader.DeclareTemporaryRegisters(4);
                    return AssembleInto(shader, program);
                });
                EXPECT_EQ(CompileKernel(check), "");
            }
        }
    }
}

TEST(ComputeKernels, SurfacePairQueriesOverElementsCompileFromLoomBOnAtEightAndSixteenLanes)
{
    // The queries send their messages for each eight lanes, so they compile at both widths.
    const char* const programs[] = {
        "MOV r1, l(0, 1, 2, 3); MOV r2, l(3, 1, 0x20001, 0); SHL r3.z, thread_id_in_group_flat.x, l(5); MOV r3.xyw, l(2, 3, 0, "
        "0);"
        "MOV r4, l(0, 4, 8, 12); SURFACE_PAIR_QUERY_X8 r0, r1, r2, r3, r4, t0, t1, s0; STORE_RAW u0.x, r3.z, r0.x; END",
        "MOV r1, l(0, 1, 2, 3); MOV r2, l(2, 0, 0x10002, 0); SHL r3.z, thread_id_in_group_flat.x, l(5); MOV r3.xyw, l(2, 3, 0, "
        "0);"
        "MOV r4, l(0, 4, 8, 12); SURFACE_PAIR_QUERY_X4 r0, r1, r2, r3, r4, t0, t1, s0; STORE_RAW u0.x, r3.z, r0.x; END",
    };
    for (const char* program : programs)
    {
        for (const uint32_t threads : {8u, 16u})
        {
            for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            {
                if (family == RENDER_CORE_FAMILY::LOOM_A)
                    continue;
                SCOPED_TRACE(testing::Message() << program << " with " << threads << " threads on " << GetGenerationName(family));
                SKernelCheck check;
                check.family = family;
                check.shader = SCheckedShader::FromIL(SHADER_TYPE::COMPUTE, [&](CShader& shader) {
                    static_cast<CComputeShader&>(shader).DeclareThreadGroupSize(threads, 1, 1);
                    shader.DeclareUAVRaw(0, {});
                    for (uint32_t resource = 0; resource < 2; ++resource)
                        shader.DeclareResource(resource, SHADER_RESOURCE_TYPE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
                    shader.DeclareSampler(0, SHADER_SAMPLER_TYPE::DEFAULT);
                    shader.DeclareTemporaryRegisters(5);
                    return AssembleInto(shader, program);
                });
                EXPECT_EQ(CompileKernel(check), "");
            }
        }
    }
}

TEST(ComputeKernels, PerLaneJumpsComputeWhatTheirILComputesOnTheModel)
{
    // Each lane stores r0.x at its own dword; the lanes take the jumps by their number in the group. LoomA and LoomB have
    // no per-lane jumps.
    const char* const programs[] = {
        // A forward jump that the odd lanes take.
        "MOV r0.x, l(1); AND r2.x, thread_id_in_group_flat.x, l(1); GOTO_IF.nz r2.x label(3); MOV r0.x, l(5);"
        "JOIN label(3); ADD_I32 r0.x, r0.x, l(2)",
        // A forward jump that every lane takes, and one that none takes.
        "MOV r0.x, l(1); GOTO label(3); MOV r0.x, l(5); JOIN label(3); GOTO_IF.z thread_id_in_group_flat.x label(4);"
        "MOV r0.x, l(5); JOIN label(4); GOTO_IF.nz r0.x label(6); MOV r0.x, l(9); JOIN label(6)",
        // A JOIN reached by two jumps and by the lanes that took neither.
        "MOV r0.x, l(0); AND r2.x, thread_id_in_group_flat.x, l(1); GOTO_IF.nz r2.x label(7); ADD_I32 r0.x, r0.x, l(10);"
        "AND r2.y, thread_id_in_group_flat.x, l(2); GOTO_IF.z r2.y label(7); ADD_I32 r0.x, r0.x, l(100); JOIN label(7);"
        "ADD_I32 r0.x, r0.x, l(1)",
        // A backward jump: lane t goes round until it has counted past t.
        "MOV r0.x, l(0); JOIN label(5); ADD_I32 r0.x, r0.x, l(1); CMP_U32.lt r2.x, r0.x, thread_id_in_group_flat.x;"
        "GOTO_IF.nz r2.x label(5); ADD_I32 r0.x, r0.x, l(100)",
        // An unconditional backward jump, left by a forward one that the lanes take one after the other.
        "MOV r0.x, l(0); JOIN label(1); ADD_I32 r0.x, r0.x, l(3); CMP_U32.ge r2.x, r0.x, thread_id_in_group_flat.x;"
        "GOTO_IF.nz r2.x label(2); GOTO label(1); JOIN label(2); ADD_I32 r0.x, r0.x, l(1000)",
        // Jumps inside a structured conditional, forward out of it and back within it.
        "MOV r0.x, l(0); AND r2.x, thread_id_in_group_flat.x, l(3); IF.nz r2.x; JOIN label(8);"
        "ADD_I32 r0.x, r0.x, l(1); CMP_U32.lt r2.y, r0.x, r2.x; GOTO_IF.nz r2.y label(8); CMP_U32.eq r2.z, r2.x, l(2);"
        "GOTO_IF.nz r2.z label(9); ADD_I32 r0.x, r0.x, l(10); ELSE; MOV r0.x, l(50); END_IF; JOIN label(9);"
        "ADD_I32 r0.x, r0.x, l(100)",
    };
    for (const char* program : programs)
    {
        const std::string kernel =
            std::string(program) + "; SHL r1.x, thread_id_in_group_flat.x, l(2); STORE_RAW u0.x, r1.x, r0.x; END";
        for (const uint32_t threads : {8u, 16u, 32u})
        {
            for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            {
                SCOPED_TRACE(testing::Message() << kernel << " with " << threads << " threads on " << GetGenerationName(family));
                SKernelCheck check;
                check.family = family;
                check.shader = SCheckedShader::FromIL(SHADER_TYPE::COMPUTE, [&](CShader& shader) {
                    static_cast<CComputeShader&>(shader).DeclareThreadGroupSize(threads, 1, 1);
                    shader.DeclareUAVRaw(0, {});
                    shader.DeclareInput(3, SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT, SHADER_MASK::X);
                    shader.DeclareTemporaryRegisters(3);
                    return AssembleInto(shader, kernel);
                });
                if (family < RENDER_CORE_FAMILY::LOOM_C)
                {
                    EXPECT_NE(CompileKernel(check).find("status 2"), std::string::npos);
                    continue;
                }
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
    // No stage but the compute stage keeps the labels of the jumps.
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromIL(SHADER_TYPE::PIXEL, [&](CShader& shader) {
            shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
            return AssembleInto(shader, "MOV o0, l(1.0); GOTO label(3); MOV o0, l(2.0); JOIN label(3); END");
        });
        EXPECT_NE(CompileKernel(check).find("status 2"), std::string::npos);
    }
}

} // namespace
} // namespace TARN::Test
