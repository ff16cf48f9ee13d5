// Reads at constant addresses of one surface, merged into one read whose lanes fetch a run of dwords each, and wide reads
// at a constant address read at eight lanes: compiled with the pass and without it, the kernels compute what the shader
// says on the model of the machine.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN
{
namespace
{

using namespace Test;
using enum RENDER_CORE_FAMILY;

struct SMergeCase
{
    const char* name;
    const char* shader;
    /// Whether the pass merges or narrows reads, which then take fewer messages.
    bool rewrites;
    /// The bytes of an element of t0, for structured reads.
    uint32_t stride = 0;
};

const SMergeCase g_cMergeCases[] = {
    // Two whole reads of one row at one channel: the second read's dwords sit in lanes 4 to 7 of the merged result, which
    // came back as lanes 0 to 3 while the merged address took a data type into its modifier bits.
    {"OneChannel",
     "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
     "ld_raw r1.xyzw, l(0), t0.xyzw; ld_raw r2.xyzw, l(16), t0.wzyx; iadd r1.x, r1.x, r2.y; iadd r1.w, r1.w, r2.z;"
     "iadd r2.x, r1.x, r1.w; imul null, r2.x, r2.x, r1.y; iadd r2.x, r2.x, r1.z; iadd r2.x, r2.x, thread_id.x;"
     "ishl r0.x, thread_id.x, l(2); store_raw u0.x, r0.x, r2.x; ret",
     true},
    // Two channels of one read, and a read of two more dwords of the row.
    {"VectorReads",
     "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
     "ld_raw r1.xy, l(8), t0.xyxx; ld_raw r1.zw, l(64), t0.xxyx; iadd r2.x, r1.x, r1.w; imul null, r2.x, r2.x, r1.y;"
     "iadd r2.x, r2.x, r1.z; iadd r2.x, r2.x, thread_id.x; ishl r0.x, thread_id.x, l(2); store_raw u0.x, r0.x, r2.x; ret",
     true},
    // At sixteen lanes each channel takes two registers, and lanes 8 to 15 sit in the second. The read that is left is
    // made eight lanes wide.
    {"SixteenLanes",
     "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 16, 1, 1; dcl_temps 3;"
     "ld_raw r1.x, l(0), t0.xxxx; ld_raw r1.y, l(60), t0.xxxx; ld_raw r1.z, l(124), t0.xxxx; iadd r2.x, r1.x, r1.y;"
     "imul null, r2.x, r2.x, r1.z; iadd r2.x, r2.x, thread_id.x; ishl r0.x, thread_id.x, l(2); store_raw u0.x, r0.x, r2.x;"
     "ret",
     true},
    // A read in a branch that half of the lanes skip joins the one above it, which dominates it: the merged read runs for
    // every lane, since the branch's lanes take their values from lanes that do not run there.
    {"DominatedReadInABranch",
     "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
     "ld_raw r1.xyzw, l(0), t0.xyzw; and r0.y, thread_id.x, l(1); if.nz r0.y; ld_raw r2.xyzw, l(16), t0.wzyx;"
     "iadd r1.x, r1.x, r2.y; iadd r1.y, r1.y, r2.x; endif; iadd r2.x, r1.x, r1.y; iadd r2.x, r2.x, thread_id.x;"
     "ishl r0.x, thread_id.x, l(2); store_raw u0.x, r0.x, r2.x; ret",
     true},
    // Structured reads of one element that every lane names.
    {"StructuredReadsOfOneElement",
     "cs_5_0; dcl_resource_structured t0, 32; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1;"
     "dcl_temps 3; ld_structured r1.x, l(1), l(0), t0.xxxx; ld_structured r1.y, l(1), l(12), t0.xxxx;"
     "ld_structured r1.z, l(1), l(24), t0.xxxx; iadd r2.x, r1.x, r1.y; imul null, r2.x, r2.x, r1.z;"
     "iadd r2.x, r2.x, thread_id.x; ishl r0.x, thread_id.x, l(2); store_raw u0.x, r0.x, r2.x; ret",
     true, 32},
    // Each lane names its own element: the values differ between lanes, and the reads stay.
    {"StructuredReadsOfEachLanesElement",
     "cs_5_0; dcl_resource_structured t0, 32; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1;"
     "dcl_temps 3; ld_structured r1.x, thread_id.x, l(0), t0.xxxx; ld_structured r1.y, thread_id.x, l(12), t0.xxxx;"
     "iadd r2.x, r1.x, r1.y; iadd r2.x, r2.x, thread_id.x; ishl r0.x, thread_id.x, l(2); store_raw u0.x, r0.x, r2.x; ret",
     false, 32},
    // A store to the view between two reads of it: the second read sees the stored value.
    {"StoreBetweenViewReads",
     "cs_5_0; dcl_uav_raw u0; dcl_uav_raw u1; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
     "ld_raw r1.x, l(0), u0.xxxx; store_raw u0.x, l(4), l(77); ld_raw r1.y, l(4), u0.xxxx; iadd r2.x, r1.x, r1.y;"
     "iadd r2.x, r2.x, thread_id.x; ishl r0.x, thread_id.x, l(2); store_raw u1.x, r0.x, r2.x; ret",
     false},
    // Addresses that the lanes compute are left as they are.
    {"RunTimeAddresses",
     "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
     "ishl r0.x, thread_id.x, l(2); ld_raw r1.x, r0.x, t0.xxxx; iadd r0.y, r0.x, l(4); ld_raw r1.y, r0.y, t0.xxxx;"
     "iadd r2.x, r1.x, r1.y; store_raw u0.x, r0.x, r2.x; ret",
     false},
};

TEST(ConstantReadMerge, ComputesTheSameWithAndWithoutThePass)
{
    std::vector<uint32_t> words(128);
    for (uint32_t index = 0; index < words.size(); ++index)
        words[index] = 3 * index + 1;
    for (const SMergeCase& test : g_cMergeCases)
    {
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        {
            uint32_t sends[2] = {};
            for (const bool isOn : {true, false})
            {
                for (const uint32_t seed : {1u, 2u})
                {
                    SCOPED_TRACE(std::string(test.name) + (isOn ? " with" : " without") + " the pass, " +
                                 GetGenerationName(family) + ", seed " + std::to_string(seed));
                    SKernelCheck check;
                    check.family = family;
                    check.seed = seed;
                    check.drawsIntegers = true;
                    check.shader = SCheckedShader::FromD3D10(AssembleD3D10(test.shader));
                    check.surfaces[{IL_REGISTER_TYPE::RESOURCE}] = SILSurface::Words(words, test.stride);
                    check.surfaces[{IL_REGISTER_TYPE::UAV}] = SILSurface::Words(words);
                    check.options.emplace_back(OPTION::MERGE_CONSTANT_OFFSET_READS, isOn ? 1 : 0);
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                    EXPECT_EQ(CompileKernel(check, nullptr, nullptr, &sends[isOn]), "");
                }
            }
            SCOPED_TRACE(std::string(test.name) + ", " + GetGenerationName(family));
            if (test.rewrites)
                EXPECT_LT(sends[true], sends[false]);
            else
                EXPECT_EQ(sends[true], sends[false]);
        }
    }
}

} // namespace
} // namespace TARN
