#include "tests/translate/stages/compute/compute_bench.h"

#include "ir/kinds/compute/compute_resource_instruction.h"

namespace TARN
{
namespace
{

using TARN::Test::SComputeBench;

struct SResourceCase
{
    const char* il;
    uint32_t width;
    RENDER_CORE_FAMILY family;
    uint32_t views;     ///< declared views
    const char* access; ///< the line of each access, after the loads of its sources
    uint32_t accessSize;
    bool isAligned;
};

TEST(ComputeResources, LoadsAndStoresThroughAddresses)
{
    // The bench's layout puts views from 32 (0x20) and constant buffers from 16 (0x10). One declared view is named by its
    // binding-table index; with more the address's channel y carries the surface.
    constexpr RENDER_CORE_FAMILY A = RENDER_CORE_FAMILY::LOOM_A;
    constexpr RENDER_CORE_FAMILY B = RENDER_CORE_FAMILY::LOOM_B;
    const SResourceCase cases[] = {
        {"STORE_PTR u0.xz, r1.xy, r2, l(8)", 8, A, 1, "COMPUTE_STORE (8) = hdr #0x20 s0.x.0 s1.x.0 s1.z.0", 4, true},
        {"STORE_PTR u1.y, r1.xy, r2, l(2)", 8, A, 2, "COMPUTE_STORE (8) = hdr s0.y.0 s0.x.0 s1.y.0", 4, false},
        {"STORE_PTR_U8 u0.x, r1.xy, r2.x, l(0)", 16, A, 1, "COMPUTE_STORE (16) = hdr #0x20 s0.x.0:x2 s1.x.0:x2", 1, false},
        {"STORE_PTR_U16 g0.x, r1.xy, r2.x, l(4)", 8, A, 0, "COMPUTE_STORE (8) = hdr #0xfe s0.x.0 s1.x.0", 2, true},
        {"LOAD_PTR r0, r1.xy, u0, l(0)", 16, A, 1,
         "COMPUTE_LOAD (16) r0.x.0:x2 r0.y.0:x2 r0.z.0:x2 r0.w.0:x2 = hdr #0x20 s0.x.0:x2", 4, false},
        {"LOAD_PTR r0, r1.xy, cb2, l(0)", 8, A, 0, "COMPUTE_LOAD (8) r0.x.0 r0.y.0 r0.z.0 r0.w.0 = hdr #0x12 s0.x.0", 4, false},
        {"LOAD_PTR_U8 r0, r1.xy, u3, l(0)", 8, A, 2, "COMPUTE_LOAD (8) r0.x.0 r0.y.0 r0.z.0 r0.w.0 = hdr s0.y.0 s0.x.0", 1,
         false},
        // A load reads only the channels that it writes, or that its swizzle moves into them: at the last element of the
        // memory the others lie past its end.
        {"LOAD_PTR r0.yw, r1.xy, u0, l(0)", 8, B, 1, "COMPUTE_LOAD (8) r0.y.0 r0.w.0 = hdr #0x20 s0.x.0", 4, false},
        {"LOAD_PTR_U16 r0.xy, r1.xy, cb2.zxxw, l(0)", 8, A, 0, "COMPUTE_LOAD (8) tmp tmp = hdr #0x12 s0.x.0", 2, false},
        // A store to shared memory has a binding-table index of its own, whatever the views, on both generations.
        {"STORE_PTR g0.x, r1.xy, r2.x, l(4)", 16, A, 2, "COMPUTE_STORE (16) = hdr #0xfe s0.x.0:x2 s1.x.0:x2", 4, true},
        {"STORE_PTR g0.x, r1.xy, r2.x, l(4)", 16, B, 0, "COMPUTE_STORE (16) = hdr #0xfe s0.x.0:x2 s1.x.0:x2", 4, true},
    };
    for (const SResourceCase& test : cases)
    {
        SCOPED_TRACE(std::string(test.il) + " on " + GetGenerationName(test.family));
        SComputeBench bench(test.width, test.family);
        for (uint32_t view = 0; view < test.views; ++view)
            bench.shader->GetViewDeclarations()->Declare(view);
        ASSERT_EQ(bench.Translate(test.il), std::vector<uint32_t>{ErrorCode::SUCCESS_FLAG});
        std::string accesses;
        const CIRComputeResourceInstruction* access = nullptr;
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.Kind() != IR_KIND::COMPUTE_RESOURCE)
                continue;
            access = static_cast<const CIRComputeResourceInstruction*>(&instruction);
        }
        const std::string printed = bench.Print();
        EXPECT_NE(printed.find(std::string(test.access) + "\n"), std::string::npos) << printed;
        ASSERT_TRUE(access);
        EXPECT_EQ(access->GetAccessSize(), test.accessSize);
        EXPECT_EQ(access->IsOffsetAligned(), test.isAligned);
    }
}

TEST(ComputeResources, EachInstanceSendsItsOwnAccess)
{
    for (const char* space : {"u0", "g0"})
    {
        SCOPED_TRACE(space);
        SComputeBench bench(32);
        bench.shader->GetViewDeclarations()->Declare(0);
        ASSERT_EQ(bench.Translate("STORE_PTR " + std::string(space) + ".w, r1.xy, r2, l(0)"),
                  std::vector<uint32_t>{ErrorCode::SUCCESS_FLAG});
        const std::string surface = space == std::string("u0") ? "#0x20" : "#0xfe";
        const std::string printed = bench.Print();
        EXPECT_NE(printed.find("COMPUTE_STORE (16) = hdr " + surface +
                               " s0.x.0:x2 s1.w.0:x2\n"
                               "COMPUTE_STORE (16) g2 = hdr " +
                               surface + " s0.x.1:x2 s1.w.1:x2\n"),
                  std::string::npos)
            << printed;
    }
}

TEST(ComputeResources, ASwizzledSurfaceMovesTheChannelsIntoPlace)
{
    SComputeBench bench(8);
    ASSERT_EQ(bench.Translate("LOAD_PTR_U16 r0, r1.xy, cb0.yxzw, l(0)"), std::vector<uint32_t>{ErrorCode::SUCCESS_FLAG});
    const std::string printed = bench.Print();
    const size_t load = printed.find("COMPUTE_LOAD (8) ");
    ASSERT_NE(load, std::string::npos);
    // The loaded channels x, y, z, w arrive in four registers; y goes to x and x to y.
    std::vector<std::string> loaded;
    std::istringstream words(printed.substr(load + std::string("COMPUTE_LOAD (8) ").size()));
    for (std::string word; words >> word && word != "=";)
        loaded.push_back(word);
    ASSERT_EQ(loaded.size(), 4u);
    EXPECT_NE(printed.find("COPY (8) r0.x.0 = " + loaded[1] + "\nCOPY (8) r0.y.0 = " + loaded[0] +
                           "\nCOPY (8) r0.z.0 = " + loaded[2] + "\nCOPY (8) r0.w.0 = " + loaded[3] + "\n"),
              std::string::npos)
        << printed;
}

TEST(ComputeResources, RefusesAddressSpacesThatTheAccessCannotReach)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
        for (const char* il : {"LOAD_PTR r0, r1.xy, g0, l(0)", "LOAD_PTR r0, r1.xy, private_memory0, l(0)"})
        {
            SCOPED_TRACE(std::string(il) + " on " + GetGenerationName(family));
            SComputeBench bench(8, family);
            EXPECT_EQ(bench.Translate(il), std::vector<uint32_t>{ErrorCode::ERROR_FLAG});
            EXPECT_TRUE(bench.block.IsEmpty());
        }
}

TEST(ComputeResources, AtomicsTakeOneValueOrTwoAndReturnTheOldOne)
{
    // The old value arrives in the destination's value register, to which channel x is pointed. An add of a negated value
    // subtracts it; a pointer register gives its surface and offset parts; a second value only a compare and exchange has.
    constexpr RENDER_CORE_FAMILY A = RENDER_CORE_FAMILY::LOOM_A;
    const SResourceCase cases[] = {
        {"ATOMIC_ADD_PTR r0.x, u0, r1.xy, r2.x", 8, A, 1, "COMPUTE_ATOMIC_ADD (8) d0.x.0 = hdr #0x20 s1.x.0 s2.x.0 #0", 4, false},
        {"ATOMIC_ADD_PTR r0.x, u0, r1.xy, -r2.x", 8, A, 1, "COMPUTE_ATOMIC_SUB (8) d0.x.0 = hdr #0x20 s1.x.0 s2.x.0 #0", 4,
         false},
        {"ATOMIC_MAX_PTR_U32 r0.x, u1, r1.xy, r2.z", 16, A, 2,
         "COMPUTE_ATOMIC_MAX_U32 (16) d0.x.0:x2 = hdr s1.y.0:x2 s1.x.0:x2 s2.x.0:x2 #0", 4, false},
        {"ATOMIC_CMP_EXCHANGE_PTR r0.x, g0, ptr1, r2.x, r3.y", 8, A, 0,
         "COMPUTE_ATOMIC_CMP_EXCHANGE (8) d0.x.0 = hdr surf1.0 off1.0 s2.x.0 s3.x.0", 4, false},
        {"ATOMIC_ADD_PTR r0.x, g0, r1.xy, r2.x", 16, RENDER_CORE_FAMILY::LOOM_B, 0,
         "COMPUTE_ATOMIC_ADD (16) d0.x.0:x2 = hdr #0xfe s1.x.0:x2 s2.x.0:x2 #0", 4, false},
    };
    for (const SResourceCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SComputeBench bench(test.width, test.family);
        for (uint32_t view = 0; view < test.views; ++view)
            bench.shader->GetViewDeclarations()->Declare(view);
        bench.list = TARN::Test::Assemble(test.il);
        ASSERT_TRUE(bench.layer->TranslatePointerAtomic(*bench.list->GetAt(0), bench.block).Succeeded());
        const std::string printed = bench.Print();
        EXPECT_NE(printed.find(std::string(test.access) + "\n"), std::string::npos) << printed;
        EXPECT_EQ(bench.map.GetFile1ElementRegister(0, 0, 0), bench.map.GetDestinationChannelRegister(0, 0, 0));
    }
}

TEST(ComputeResources, EachInstanceRunsItsOwnAtomic)
{
    SComputeBench bench(32);
    ASSERT_EQ(bench.Translate("ATOMIC_OR_PTR r0.x, g0, ptr2, r2.x"), std::vector<uint32_t>{ErrorCode::SUCCESS_FLAG});
    const std::string printed = bench.Print();
    // Through the dispatcher the value registers are renewed afterwards, so the result shows as channel x of r0.
    EXPECT_NE(printed.find("COMPUTE_ATOMIC_OR (16) r0.x.0:x2 = hdr surf2.0:x2 off2.0:x2 s2.x.0:x2 #0\n"
                           "COMPUTE_ATOMIC_OR (16) g2 r0.x.1:x2 = hdr surf2.1:x2 off2.1:x2 s2.x.1:x2 #0\n"),
              std::string::npos)
        << printed;
}

} // namespace
} // namespace TARN
