#include "tests/translate/stages/compute/compute_bench.h"

#include <iostream>

namespace TARN
{
namespace
{

using TARN::Test::SComputeBench;

TEST(ComputeAddressSpacesProbe, Print)
{
    const char* cases[] = {
        "STORE_PTR u0.xz, r1.xy, r2, l(8)",
        "LOAD_PTR r0, r1.x, u0.yxzw, l(0)",
        "STORE_PTR_U8 g0.x, r1.x, r2.x, l(0)",
        "LOAD_PTR_U16 r0, r1.x, private_memory0, l(0)",
        "STORE_PTR generic_memory0.x, r1.xy, r2.x, l(4)",
        "ATOMIC_ADD_PTR r0.x, u0, r1.x, -r2.x",
        "ATOMIC_CMP_EXCHANGE_PTR r0.x, u0, r1.x, r2.x, r3.x",
        "ATOMIC_AND_PTR r0.x, generic_memory0, r1.xy, r2.x",
        "CMP_NULL_PTR.eq r0.x, r1.xy, u0",
        "IS_SHARED_PTR r0.x, r1.x",
        "IS_GLOBAL_PTR r0.x, r1.x",
    };
    for (bool wide : {false, true})
        for (const char* il : cases)
        {
            SComputeBench bench(16, RENDER_CORE_FAMILY::LOOM_C, CLIENT::OPENCL);
            if (wide)
                bench.shader->SetStageWord(8);
            bench.shader->GetComputeData().usesGenericAddresses = true;
            bench.shader->DeclareTGSMRaw(0, 64, 4);
            bench.shader->DeclareRawMemory(0, 64, 4);
            (void)bench.LoomC().DeclareConstantPayload();
            const auto st = bench.Translate(il);
            std::cout << "=== " << (wide ? "wide " : "") << il << " -> " << st[0] << "\n" << bench.Print();
        }
}

} // namespace
} // namespace TARN
