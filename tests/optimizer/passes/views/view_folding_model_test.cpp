// Compute shaders that take bytes and words out of registers and convert them, compiled with view folding and without it:
// both kernels must compute what the shader says on the model of the machine, and the folded one is shorter.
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

const char* const g_cViewShaders[] = {
    // The low byte and the second byte of a product, each converted to float and back.
    "cs_5_0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
    "imul null, r0.x, thread_id.x, l(0x01030507); iadd r0.x, r0.x, l(0x00F0E0D0); and r1.x, r0.x, l(255);"
    "ushr r1.y, r0.x, l(8); and r1.y, r1.y, l(255); and r1.z, r0.x, l(0xFFFF); utof r2.x, r1.x; utof r2.y, r1.y;"
    "utof r2.z, r1.z; add r2.x, r2.x, r2.y; add r2.x, r2.x, r2.z; ftou r2.x, r2.x; iadd r2.x, r2.x, r1.x;"
    "ishl r0.y, thread_id.x, l(2); store_raw u0.x, r0.y, r2.x; ret",
    // The low byte of one of two values, chosen by a branch that the lanes take apart.
    "cs_5_0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
    "imul null, r0.x, thread_id.x, l(0x01030507); and r0.w, thread_id.x, l(1); if.nz r0.w; and r1.x, r0.x, l(255);"
    "else; ushr r0.z, r0.x, l(3); and r1.x, r0.z, l(255); endif; utof r2.x, r1.x; mul r2.x, r2.x, l(0.5);"
    "ftou r2.x, r2.x; ishl r0.y, thread_id.x, l(2); store_raw u0.x, r0.y, r2.x; ret",
    // A byte carried round a loop and converted in and after it; a signed conversion of a masked word.
    "cs_5_0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 4;"
    "imul null, r0.x, thread_id.x, l(0x01030507); and r1.x, r0.x, l(255); mov r3.x, l(0.0); mov r0.z, l(0); loop;"
    "uge r0.w, r0.z, l(3); breakc.nz r0.w; utof r2.x, r1.x; add r3.x, r3.x, r2.x; imul null, r1.y, r1.x, l(7);"
    "and r1.x, r1.y, l(255); iadd r0.z, r0.z, l(1); endloop; utof r2.y, r1.x; add r3.x, r3.x, r2.y;"
    "and r1.w, r0.x, l(0xFFFF); itof r2.z, r1.w; add r3.x, r3.x, r2.z; ftou r3.x, r3.x;"
    "ishl r0.y, thread_id.x, l(2); store_raw u0.x, r0.y, r3.x; ret",
    // A byte in one arm and a word in the other, which no view holds; a byte read by a conversion and by an addition in
    // another block; and a word that is folded.
    "cs_5_0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 4;"
    "imul null, r0.x, thread_id.x, l(0x01030507); iadd r0.x, r0.x, l(0x8080F0F0); and r0.w, thread_id.x, l(2);"
    "and r2.w, r0.x, l(255); if.nz r0.w; and r1.x, r0.x, l(255); iadd r2.w, r2.w, l(3); else; and r1.x, r0.x, l(0xFFFF);"
    "endif; utof r2.x, r1.x; itof r2.y, r2.w; add r2.x, r2.x, r2.y; ftou r2.x, r2.x; ubfe r2.z, l(8), l(16), r0.x;"
    "utof r2.z, r2.z; ftou r2.z, r2.z; iadd r2.x, r2.x, r2.z; and r3.x, r0.x, l(0xFFFF); utof r3.y, r3.x;"
    "ftou r3.y, r3.y; iadd r2.x, r2.x, r3.y; ishl r0.y, thread_id.x, l(2); store_raw u0.x, r0.y, r2.x; ret",
};

TEST(ViewFoldingOnTheModel, ComputesTheSameWithAndWithoutIt)
{
    for (const char* text : g_cViewShaders)
    {
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        {
            uint32_t withFolding = 0;
            uint32_t withoutFolding = 0;
            for (const bool isOn : {true, false})
            {
                for (const uint32_t seed : {1u, 2u})
                {
                    SCOPED_TRACE(std::string(isOn ? "with" : "without") + " view folding, " + GetGenerationName(family) +
                                 ", seed " + std::to_string(seed) + ": " + text);
                    SKernelCheck check;
                    check.family = family;
                    check.seed = seed;
                    check.drawsIntegers = true;
                    check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
                    check.surfaces[{IL_REGISTER_TYPE::UAV}] = SILSurface::Words(std::vector<uint32_t>(128));
                    check.options.emplace_back(OPTION::FOLD_NARROW_VIEWS, isOn ? 1 : 0);
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                    EXPECT_EQ(CompileKernel(check, nullptr, isOn ? &withFolding : &withoutFolding), "");
                }
            }
            // The conversions read the bytes where they lie, and the masks go.
            EXPECT_LT(withFolding, withoutFolding) << GetGenerationName(family) << ": " << text;
        }
    }
}

} // namespace
} // namespace TARN
