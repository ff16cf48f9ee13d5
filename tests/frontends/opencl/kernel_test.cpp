// Small kernels built through the builder that an OpenCL runtime is given, of model 5, where an operand names a binding by
// its register: each kind of binding read at a register picked at run time and at a fixed one, and the thread ids, on every
// generation at the lowest and the highest optimizer level, compute what the IL computes.
#include "frontends/opencl/opencl_compute_shader.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace TARN::Test
{
namespace
{

using Declare = std::function<void(CComputeShaderIfcOpenCL&)>;

struct SKernelRow
{
    const char* what;
    std::string program;
    Declare declare;
    /// Whether the kernel runs on the model on LoomA and LoomB: a printf reads the size of its buffer from a constant
    /// register, which the model cannot place in an OpenCL kernel's payload (its cross-thread constants).
    bool isComputed = true;
    /// Whether the atomics of one address become one atomic of the lanes' sum, on every generation.
    bool expandsAtomics = false;
};

/// A group of 8 by 2 threads with temporaries 0 to 3, the argument buffer at register 0 and the raw view at register 1 that
/// every row writes its result to.
void DeclareGroup(CComputeShaderIfcOpenCL& kernel)
{
    kernel.DeclareTemporaryRegisters(4);
    kernel.DeclareConstantBuffer(0);
    kernel.DeclareUAVRaw(1, false);
    kernel.DeclareThreadGroupSize(8, 2, 1);
}

/// One group of eight threads whose lanes share a counter at offset 0 of the raw view at register 2; v3.x is each lane's
/// number in the group.
void DeclareSharedCounter(CComputeShaderIfcOpenCL& kernel)
{
    kernel.DeclareTemporaryRegisters(4);
    kernel.DeclareConstantBuffer(0);
    kernel.DeclareUAVRaw(1, false);
    kernel.DeclareUAVRaw(2, false);
    kernel.DeclareThreadGroupSize(8, 1, 1);
    kernel.DeclareInput(3, SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT, SHADER_MASK::X);
}

/// Every lane computes the same words and writes them at offset 0 (r0.x), unless a row gives each its own. r3.x is 0, the
/// top half of a small argument, and picks registers at run time.
constexpr const char* g_cArguments = "MOV r0.x, l(0); SHR r3.x, cb0[0]{0}.x, l(16);";

std::string Program(const char* body)
{
    return std::string(g_cArguments) + body + "; END";
}

const SKernelRow g_cRows[] = {
    {"raw views",
     Program("LOAD_RAW r1.x, l(4), u2{r3.x + 2}; LOAD_RAW r2.x, l(8), u3{3}; ADD_I32 r1.x, r1.x, r2.x;"
             "STORE_RAW u4[r3.x + 4].x, r0.x, r1.x; STORE_RAW u1[1].x, r0.x, r2.x"),
     [](CComputeShaderIfcOpenCL& kernel) {
         DeclareGroup(kernel);
         for (const uint32_t number : {2u, 3u, 4u})
             kernel.DeclareUAVRaw(number, false);
     }},
    {"typed and structured views",
     Program("LOAD_TYPED r1, l(1, 1, 1, 1), u2{r3.x + 2}; LOAD_STRUCTURED r2.x, l(2), l(4), u3{3};"
             "ADD_I32 r1.x, r1.x, r2.x; STORE_TYPED u2[2], l(3, 3, 3, 3), r1; STORE_RAW u1[r3.x + 1].x, r0.x, r1.y"),
     [](CComputeShaderIfcOpenCL& kernel) {
         DeclareGroup(kernel);
         kernel.DeclareUAV(2, SHADER_RESOURCE_TYPE::TEXTURE_1D, SHADER_RESOURCE_RETURN_TYPE::SINT, false);
         kernel.DeclareUAVStructured(3, 8, false);
     }},
    {"textures and samplers",
     Program("SAMPLE_LOD r1, l(0.25, 0.75, 0.0, 0.0), t1{r3.x + 1}, s1{r3.x + 1}, l(0.0);"
             "SAMPLE_LOD r2, l(0.5, 0.25, 0.0, 0.0), t2{2}, s2{2}, l(0.0); ADD r1, r1, r2; STORE_RAW u1[1].x, r0.x, r1.z"),
     [](CComputeShaderIfcOpenCL& kernel) {
         DeclareGroup(kernel);
         for (const uint32_t number : {1u, 2u})
         {
             kernel.DeclareResource(number, SHADER_RESOURCE_TYPE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
             kernel.DeclareSampler(number, SHADER_SAMPLER_TYPE::DEFAULT);
         }
     }},
    // Only at a fixed register: a read of a buffer at a register picked at run time gets no binding-table entry, and is
    // refused.
    {"raw and structured buffers",
     Program("LOAD_RAW r1.x, l(12), t3{3}; LOAD_STRUCTURED r2.x, l(1), l(4), t4{4}; ADD_I32 r1.x, r1.x, r2.x;"
             "STORE_RAW u1[1].x, r0.x, r1.x"),
     [](CComputeShaderIfcOpenCL& kernel) {
         DeclareGroup(kernel);
         kernel.DeclareRawBuffer(3);
         kernel.DeclareStructuredBuffer(4, 12);
     }},
    {"constant buffers",
     Program("ADD_I32 r1.x, cb1[r3.x + 0]{r3.x + 1}.x, cb2[1]{2}.y; XOR r1.x, r1.x, cb3[r3.x + 2]{3}.z;"
             "STORE_RAW u1[1].x, r0.x, r1.x"),
     [](CComputeShaderIfcOpenCL& kernel) {
         DeclareGroup(kernel);
         for (const uint32_t slot : {1u, 2u, 3u})
             kernel.DeclareConstantBuffer(slot);
     }},
    {"printf into a view", Program("PRINTF r1.x, u2[2], l(7):INT, r3.x:INT; STORE_RAW u1[r3.x + 1].x, r0.x, r1.x"),
     [](CComputeShaderIfcOpenCL& kernel) {
         DeclareGroup(kernel);
         kernel.DeclareUAVRaw(2, false);
     },
     false},
    // Only compiled: the address picks its surface at run time, which the model does not place. A load through an address
    // reads the channels that its swizzle moves into the written ones.
    {"loads through an address of some channels",
     Program("MOV r1.y, l(2); LOAD_PTR r2.yw, r1.xy, u2.xzyx, l(0); LOAD_PTR_U16 r1.z, r1.xy, u2, l(4);"
             "ADD_I32 r1.x, r2.y, r2.w; ADD_I32 r1.x, r1.x, r1.z; STORE_RAW u1[1].x, r0.x, r1.x"),
     [](CComputeShaderIfcOpenCL& kernel) {
         DeclareGroup(kernel);
         kernel.DeclareUAVRaw(2, false);
     },
     false},
    // A kernel reads its ids from the inputs that it declares with their usages; the group has three dimensions, so that
    // every component of the ids in the payload counts.
    {"thread ids",
     Program("SHL r0.x, v1.x, l(4); MOV r1.xyz, v2; ADD_I32 r1.w, v0.x, v0.z; ADD_I32 r1.w, r1.w, v0.y;"
             "STORE_RAW u1[r3.x + 1], r0.x, r1"),
     [](CComputeShaderIfcOpenCL& kernel) {
         kernel.DeclareTemporaryRegisters(4);
         kernel.DeclareConstantBuffer(0);
         kernel.DeclareUAVRaw(1, false);
         kernel.DeclareThreadGroupSize(4, 2, 2);
         kernel.DeclareInput(0, SHADER_USAGE::THREAD_ID, SHADER_MASK::XYZ);
         kernel.DeclareInput(1, SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT, SHADER_MASK::X);
         kernel.DeclareInput(2, SHADER_USAGE::THREAD_ID_IN_GROUP, SHADER_MASK::XYZ);
     }},
    {"local memory beside a view picked at run time",
     Program("STORE_RAW g0.x, l(4), r3.x; SYNC control(3); LOAD_RAW r1.x, l(4), g0; ADD_I32 r1.x, r1.x, l(5);"
             "STORE_RAW u1[r3.x + 1].x, r0.x, r1.x"),
     [](CComputeShaderIfcOpenCL& kernel) {
         DeclareGroup(kernel);
         kernel.DeclareTGSMRaw(0, 64, 4);
     }},
    // Values that every lane shares, read across the lanes: a shuffle and a window of them are shared too, but each lane's
    // share of an atomic add of one address differs (the prefix sum of a shared operand counts the lanes before it).
    {"lane reads of shared values",
     "SHL r0.x, v3.x, l(3); MOV r2.x, cb0[0]{0}.x; ADD_I32 r2.y, r2.x, l(7); LANE_SHUFFLE r1.x, r2.x, v3.x;"
     "LANE_WINDOW r1.y, r2.x, r2.y, l(3); STORE_RAW u1[1].xy, r0.x, r1; END",
     [](CComputeShaderIfcOpenCL& kernel) {
         DeclareGroup(kernel);
         kernel.DeclareInput(3, SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT, SHADER_MASK::X);
     }},
    {"each lane's share of atomics of one address",
     "SHL r0.x, v3.x, l(3); ADD_I32 r2.y, cb0[0]{0}.x, l(7); ATOMIC_ADD_RETURN r1.x, u2[2], l(0), l(1);"
     "ATOMIC_ADD_RETURN r1.y, u2[2], l(4), r2.y; ATOMIC_ADD u2[2], l(8), r2.y; STORE_RAW u1[1].xy, r0.x, r1; END",
     DeclareSharedCounter, true, true},
    // The same in a loop that each lane leaves after its own count of rounds: the lanes that run a round differ from round
    // to round, so a share or a shuffle of a shared value stays in the loop.
    {"lane reads in a loop that the lanes leave apart",
     "SHL r0.x, v3.x, l(3); MOV r1, l(0, 0, 0, 0); MOV r2.x, l(0); ADD_I32 r2.y, cb0[0]{0}.x, l(7); LOOP;"
     "CMP_I32.ge r2.z, r2.x, v3.x; BREAK_IF.nz r2.z; ATOMIC_ADD_RETURN r2.w, u2[2], l(0), r2.y; ADD_I32 r1.x, r1.x, r2.w;"
     "LANE_SHUFFLE r2.w, r2.y, l(7); ADD_I32 r1.y, r1.y, r2.w; ADD_I32 r2.x, r2.x, l(1); END_LOOP;"
     "STORE_RAW u1[1].xy, r0.x, r1; END",
     DeclareSharedCounter, true, true},
    // A kernel keeps its calls. Where a call never runs, its subroutine's result is undefined on that way in to the merges
    // behind it, and the two channels that the subroutine writes with one value took one register there: y overwrote x.
    {"a subroutine called where no run goes",
     "SHL r0.x, v3.x, l(3); I32_TO_F32 r1, v2; IF_CMP_U32.eq l(2), l(3); CALL label(1); END_IF;"
     "STORE_RAW u1[1].xy, r0.x, r1; RETURN; LABEL label(1); DOT2 r1.xy, -r1, r1.x; RETURN; END",
     [](CComputeShaderIfcOpenCL& kernel) {
         DeclareGroup(kernel);
         kernel.DeclareInput(2, SHADER_USAGE::THREAD_ID_IN_GROUP, SHADER_MASK::XYZ);
         kernel.DeclareInput(3, SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT, SHADER_MASK::X);
     }},
    // Three channels that the subroutine writes with one value: each of the three merges takes a register of its own, not
    // only the first of them.
    {"three channels of one undefined value",
     "SHL r0.x, v3.x, l(4); I32_TO_F32 r1, v3.xxxx; ADD r1.yz, r1.yyzz, l(0, 3.0, 5.0, 0); IF_CMP_U32.eq l(2), l(3);"
     "CALL label(1); END_IF; STORE_RAW u1[1].xyz, r0.x, r1; RETURN; LABEL label(1); DOT3 r1.xyz, -r1, r1.x; RETURN; END",
     [](CComputeShaderIfcOpenCL& kernel) {
         DeclareGroup(kernel);
         kernel.DeclareInput(2, SHADER_USAGE::THREAD_ID_IN_GROUP, SHADER_MASK::XYZ);
         kernel.DeclareInput(3, SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT, SHADER_MASK::X);
     }},
};

constexpr RENDER_CORE_FAMILY g_cFamilies[] = {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C,
                                              RENDER_CORE_FAMILY::LOOM_D};
constexpr OPTIMIZER_LEVEL g_cLevels[] = {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3};

class OpenCLModel5Kernels : public testing::TestWithParam<SKernelRow>
{
};

// The kernels that the model cannot run are only compiled.
TEST_P(OpenCLModel5Kernels, ComputeWhatTheirILComputes)
{
    const SKernelRow& row = GetParam();
    for (const RENDER_CORE_FAMILY family : g_cFamilies)
    {
        for (const OPTIMIZER_LEVEL level : g_cLevels)
        {
            for (const uint32_t width : {8u, 16u})
            {
                SCOPED_TRACE(testing::Message() << row.what << " on " << GetGenerationName(family) << ", level "
                                                << static_cast<int>(level) << ", width " << width);
                SKernelCheck check;
                check.shader = SCheckedShader::FromOpenCL(SHADER_VERSION_TYPE::VERSION_5, row.program, row.declare);
                check.client = CLIENT::OPENCL;
                check.family = family;
                check.level = level;
                check.width = width;
                check.drawsIntegers = true;
                if (row.expandsAtomics)
                {
                    check.options.emplace_back(OPTION::EXPAND_UNIFORM_ATOMICS, 1);
                    check.options.emplace_back(OPTION::FORCE_UNIFORM_ATOMIC_EXPANSION, 1);
                }
                if (!row.isComputed)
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

INSTANTIATE_TEST_SUITE_P(EveryBindingKind, OpenCLModel5Kernels, testing::ValuesIn(g_cRows),
                         [](const testing::TestParamInfo<SKernelRow>& row) { return std::to_string(row.index); });

} // namespace
} // namespace TARN::Test
