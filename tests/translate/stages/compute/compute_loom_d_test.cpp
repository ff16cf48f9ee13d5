#include "tests/translate/stages/compute/compute_bench.h"

#include "ir/kinds/sync/barrier_instruction.h"
#include "translate/stages/stage_translators.h"

namespace TARN
{
namespace
{

using TARN::Test::SComputeBench;

constexpr uint32_t g_cOk = ErrorCode::SUCCESS_FLAG;
constexpr uint32_t g_cFailed = ErrorCode::ERROR_FLAG;
constexpr RENDER_CORE_FAMILY LOOM_D = RENDER_CORE_FAMILY::LOOM_D;

TEST(ComputeLoomDFactory, MakesALayerForLoomD)
{
    SComputeBench bench(16, LOOM_D);
    PLATFORM_STR platform = bench.target.GetPlatform();
    CRefPtr<CComputeShaderTranslator> made;
    ASSERT_TRUE(CreateComputeShaderTranslator(made, bench.target.GetWorkarounds(), platform, 16, *bench.shader, 0, bench.map,
                                              bench.kernel)
                    .Succeeded());
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->GetPathTranslator(), nullptr);
}

TEST(ComputeLoomDDispatch, TakesTheVoteAndSendsTheRestToLoomC)
{
    struct SCase
    {
        const char* il;
        uint32_t status;
        std::vector<std::string> log;
    };
    const SCase cases[] = {
        {"MOV r0, r1", g_cOk, {"forward MOV r0, r1"}},
        {"SYNC control(1)", g_cOk, {"barrier id"}},
        {"SYNC_VOTE r0.x, r1.x", g_cOk, {"barrier id"}},
        // LoomC's own ranges are LoomC's.
        {"PARAM_SET_TABLE r0, r1, r2, r3, r4", g_cOk, {}},
        // The float atomics through an address are this level's own.
        {"ATOMIC_MIN_PTR_F32 r0.x, u0, r1.x, r2.x", g_cOk, {}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SComputeBench bench(16, LOOM_D);
        bench.shader->DeclareThreadGroupSize(64, 1, 1);
        EXPECT_EQ(bench.Translate(test.il), std::vector<uint32_t>{test.status});
        EXPECT_EQ(bench.Path().log, test.log);
    }
}

TEST(ComputeLoomDBarrier, AVoteComparesSendsOneMessagePerChannelAndKeepsTheCount)
{
    struct SCase
    {
        uint32_t width;
        const char* il;
        const char* ir;
    };
    const SCase cases[] = {
        {8, "SYNC_VOTE r0.x, r1.x",
         "COPY (8) s0.x.0 = r1.x.0\n"
         "CMP_U32 (8) f107 = s0.x.0 #0 .eq\n"
         "SYNC_VOTE (8) tmp r0 = addr0 f107\n"
         "AND (8) r0.x.0 = tmp.0 #0xffff\n"},
        // The control that asks for it votes with the lanes whose value is not zero.
        {8, "SYNC_VOTE r0.x, r1.y control(13)",
         "COPY (8) s0.x.0 = r1.y.0\n"
         "CMP_U32 (8) f107 = s0.x.0 #0 .ne\n"
         "SYNC_VOTE (8) tmp r0 = addr0 f107\n"
         "AND (8) r0.x.0 = tmp.0 #0xffff\n"},
        // One vote for each channel of the mask; every channel keeps the same count, read as one value in every lane.
        {16, "SYNC_VOTE r0.xz, r1.x",
         "COPY (16) s0.x.0:x2 = r1.x.0:x2\n"
         "CMP_U32 (16) f107 = s0.x.0:x2 #0 .eq\n"
         "SYNC_VOTE (16) tmp r0 = addr0 f107\n"
         "SYNC_VOTE (16) tmp r0 = addr0 f107\n"
         "AND (16) r0.x.0:x2 = tmp.0 #0xffff\n"
         "AND (16) r0.z.0:x2 = tmp.0 #0xffff\n"},
        // Thirty-two lanes: both instances vote with the flag of all 32 lanes.
        {32, "SYNC_VOTE r0.x, r1.x",
         "COPY (16) s0.x.0:x2 = r1.x.0:x2\n"
         "COPY (16) g2 s0.x.1:x2 = r1.x.1:x2\n"
         "CMP_U32 (16) f113 = s0.x.0:x2 #0 .eq\n"
         "CMP_U32 (16) g2 f115 = s0.x.1:x2 #0 .eq\n"
         "COMBINE_FLAGS (16) tmp:x2 f117:x2 = f113 f115\n"
         "SYNC_VOTE (16) tmp r0 = addr0 f117\n"
         "SYNC_VOTE (16) g2 tmp r0 = addr0 f117\n"
         "AND (16) r0.x.0:x2 = tmp.0 #0xffff\n"
         "AND (16) g2 r0.x.1:x2 = tmp.0 #0xffff\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SComputeBench bench(test.width, LOOM_D);
        bench.shader->DeclareThreadGroupSize(64, 1, 1);
        ASSERT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
        EXPECT_EQ(bench.Print(), test.ir);
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.Opcode() == IR_OPCODE::SYNC_VOTE)
            {
                EXPECT_TRUE(static_cast<const CIRBarrierInstructionLoomA&>(instruction).HasGatewayBarrier());
            }
        }
    }
}

TEST(ComputeLoomDBarrier, SyncIsLoomCs)
{
    SComputeBench bench(16, LOOM_D);
    bench.shader->DeclareThreadGroupSize(64, 1, 1);
    ASSERT_EQ(bench.Translate("SYNC control(1)"), std::vector<uint32_t>{g_cOk});
    EXPECT_EQ(bench.Print(), "SYNC (8) r0 = addr0\n");
}

// ---- Indexed loads and stores

TEST(ComputeLoomDIndexed, ComputeTheAddressOrLetTheMessageDoIt)
{
    struct SCase
    {
        const char* il;
        uint32_t status;
        const char* ir;
    };
    const SCase cases[] = {
        // A view at 32-bit addresses: the address is computed, then the plain store of the mask's channels.
        {"STORE_INDEXED_U8 u0.x, r1.x, r2.x, r3.x, r4.x, r5.x", g_cOk,
         "COPY (8) s0.x.0 = r1.x.0\n"
         "COPY (8) s1.x.0 = r2.x.0\n"
         "COPY (8) s2.x.0 = r3.x.0\n"
         "COPY (8) s3.x.0 = r4.x.0\n"
         "COPY (8) s4.x.0 = r5.x.0\n"
         "MUL_WIDE_I32 (8) tmp tmp r0 = s1.x.0 s2.x.0\n"
         "ADD_I32 (8) tmp = tmp s0.x.0\n"
         "ADD_I32 (8) tmp = tmp s3.x.0\n"
         "COMPUTE_STORE (8) = hdr #0xff tmp s4.x.0\n"},
        // Shared memory: the entry that the layout keeps for it (0xfe in the bench), and the message adds the parts.
        {"STORE_INDEXED g0.xy, r1.x, r2.x, r3.x, r4.x, r5", g_cOk,
         "COPY (8) s0.x.0 = r1.x.0\n"
         "COPY (8) s1.x.0 = r2.x.0\n"
         "COPY (8) s2.x.0 = r3.x.0\n"
         "COPY (8) s3.x.0 = r4.x.0\n"
         "COPY (8) s4.x.0 = r5.x.0\n"
         "COPY (8) s4.y.0 = r5.y.0\n"
         "COPY (8) s4.z.0 = r5.z.0\n"
         "COPY (8) s4.w.0 = r5.w.0\n"
         "COMPUTE_STORE_INDEXED_ADDR32 (8) = #0xfe s0.x.0 s1.x.0 s2.x.0 s3.x.0 s4.x.0 s4.y.0\n"},
        // A load through a read-only resource reads four channels, and a swizzle of the resource moves them into place.
        {"LOAD_INDEXED_U16 r0, r1.x, r2.x, r3.x, r4.x, global_or_private_memory0.yxzw", g_cOk,
         "COPY (8) s0.x.0 = r1.x.0\n"
         "COPY (8) s1.x.0 = r2.x.0\n"
         "COPY (8) s2.x.0 = r3.x.0\n"
         "COPY (8) s3.x.0 = r4.x.0\n"
         "MUL_WIDE_I32 (8) tmp tmp r0 = s1.x.0 s2.x.0\n"
         "ADD_I32 (8) tmp = tmp s0.x.0\n"
         "ADD_I32 (8) tmp = tmp s3.x.0\n"
         "COMPUTE_LOAD (8) tmp tmp tmp tmp = hdr #0xff tmp\n"
         "COPY (8) r0.x.0 = tmp\n"
         "COPY (8) r0.y.0 = tmp\n"
         "COPY (8) r0.z.0 = tmp\n"
         "COPY (8) r0.w.0 = tmp\n"},
        {"LOAD_INDEXED r0, r1.x, r2.x, r3.x, r4.x, g0", g_cOk,
         "COPY (8) s0.x.0 = r1.x.0\n"
         "COPY (8) s1.x.0 = r2.x.0\n"
         "COPY (8) s2.x.0 = r3.x.0\n"
         "COPY (8) s3.x.0 = r4.x.0\n"
         "COMPUTE_LOAD_INDEXED_ADDR32 (8) r0.x.0 r0.y.0 r0.z.0 r0.w.0 = #0xfe s0.x.0 s1.x.0 s2.x.0 s3.x.0\n"},
        // A load reads only the channels that it writes, or through a swizzle those that it moves into them: at the last
        // element of the memory the others lie past its end.
        {"LOAD_INDEXED r0.x, r1.x, r2.x, r3.x, r4.x, g0", g_cOk,
         "COPY (8) s0.x.0 = r1.x.0\n"
         "COPY (8) s1.x.0 = r2.x.0\n"
         "COPY (8) s2.x.0 = r3.x.0\n"
         "COPY (8) s3.x.0 = r4.x.0\n"
         "COMPUTE_LOAD_INDEXED_ADDR32 (8) r0.x.0 = #0xfe s0.x.0 s1.x.0 s2.x.0 s3.x.0\n"},
        {"LOAD_INDEXED r0.yw, r1.x, r2.x, r3.x, r4.x, g0.zxyx", g_cOk,
         "COPY (8) s0.x.0 = r1.x.0\n"
         "COPY (8) s1.x.0 = r2.x.0\n"
         "COPY (8) s2.x.0 = r3.x.0\n"
         "COPY (8) s3.x.0 = r4.x.0\n"
         "COMPUTE_LOAD_INDEXED_ADDR32 (8) tmp = #0xfe s0.x.0 s1.x.0 s2.x.0 s3.x.0\n"
         "COPY (8) r0.y.0 = tmp\n"
         "COPY (8) r0.w.0 = tmp\n"},
        {"LOAD_INDEXED_U8 r0.zw, r1.x, r2.x, r3.x, r4.x, global_or_private_memory0", g_cOk,
         "COPY (8) s0.x.0 = r1.x.0\n"
         "COPY (8) s1.x.0 = r2.x.0\n"
         "COPY (8) s2.x.0 = r3.x.0\n"
         "COPY (8) s3.x.0 = r4.x.0\n"
         "MUL_WIDE_I32 (8) tmp tmp r0 = s1.x.0 s2.x.0\n"
         "ADD_I32 (8) tmp = tmp s0.x.0\n"
         "ADD_I32 (8) tmp = tmp s3.x.0\n"
         "COMPUTE_LOAD (8) r0.z.0 r0.w.0 = hdr #0xff tmp\n"},
        // Private memory has no indexed form.
        {"STORE_INDEXED private_memory0.x, r1.x, r2.x, r3.x, r4.x, r5.x", g_cFailed, ""},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SComputeBench bench(8, LOOM_D);
        ASSERT_EQ(bench.Translate(test.il), std::vector<uint32_t>{test.status});
        EXPECT_EQ(bench.Print(), test.ir);
    }
}

TEST(ComputeLoomDIndexed, WideAddressesGoToTheMessageWithTheHeader)
{
    SComputeBench bench(8, LOOM_D);
    bench.shader->SetStageWord(8);
    ASSERT_EQ(bench.Translate("STORE_INDEXED u0.x, r1.xy, r2.x, r3.x, r4.x, r5.x"), std::vector<uint32_t>{g_cOk});
    // The base's channel pair joined into one 64-bit value, then the message on binding 255 with the header.
    EXPECT_EQ(bench.Print(), "COPY (8) s0.x.0 = r1.x.0\n"
                             "COPY (8) s0.y.0 = r1.y.0\n"
                             "COPY (8) s1.x.0 = r2.x.0\n"
                             "COPY (8) s2.x.0 = r3.x.0\n"
                             "COPY (8) s3.x.0 = r4.x.0\n"
                             "COPY (8) s4.x.0 = r5.x.0\n"
                             "PAIR_JOIN (8) tmp:x2 = s0.x.0 s0.y.0\n"
                             "COMPUTE_STORE_INDEXED_ADDR64 (8) = msghdr #0xff tmp:x2 s1.x.0 s2.x.0 s3.x.0 s4.x.0\n");
}

TEST(ComputeLoomDIndexed, AWideGenericAccessCopiesWhatItsGlobalMessageReadIntoTheAddress)
{
    // In the branch of the lanes outside the shared-memory window the 64-bit message is followed by copies of the index,
    // the base's channel pair and the stored channel into the 64-bit base, in that order.
    SComputeBench bench(8, LOOM_D, CLIENT::OPENCL);
    bench.shader->SetStageWord(8);
    bench.shader->GetComputeData().usesGenericAddresses = true;
    bench.shader->DeclareTGSMRaw(0, 64, 4);
    ASSERT_TRUE(bench.LoomC().DeclareConstantPayload().Succeeded());
    ASSERT_EQ(bench.Translate("STORE_INDEXED generic_memory0.x, r1.xy, r2.x, r3.x, r4.x, r5.x"), std::vector<uint32_t>{g_cOk});
    const std::string printed = bench.Print();
    EXPECT_NE(printed.find("COMPUTE_STORE_INDEXED_ADDR64 (8) = msghdr #0xff tmp:x2 s1.x.0 s2.x.0 s3.x.0 s4.x.0\n"
                           "COPY (8) tmp = s1.x.0\n"
                           "COPY (8) tmp = s0.x.0\n"
                           "COPY (8) tmp = s0.y.0\n"
                           "COPY (8) tmp = s4.x.0\n"
                           "ELSE (8) = #0x2\n"),
              std::string::npos)
        << printed;
}

TEST(ComputeLoomDIndexed, AGenericAddressChoosesByTheSharedMemoryDeclaration)
{
    // Without shared memory it is a view at a computed address; with it, the lanes inside the shared-memory window take
    // shared memory (the bench's entry 0xfe, just past the binding table), whose message computes the address.
    for (const bool isShared : {false, true})
    {
        SCOPED_TRACE(isShared);
        SComputeBench bench(8, LOOM_D, CLIENT::OPENCL);
        bench.shader->GetComputeData().usesGenericAddresses = true;
        if (isShared)
            bench.shader->DeclareTGSMRaw(0, 64, 4);
        ASSERT_TRUE(bench.LoomC().DeclareConstantPayload().Succeeded());
        ASSERT_EQ(bench.Translate("STORE_INDEXED generic_memory0.x, r1.x, r2.x, r3.x, r4.x, r5.x"), std::vector<uint32_t>{g_cOk});
        const std::string global = "MUL_WIDE_I32 (8) tmp tmp r0 = s1.x.0 s2.x.0\n"
                                   "ADD_I32 (8) tmp = tmp s0.x.0\n"
                                   "ADD_I32 (8) tmp = tmp s3.x.0\n"
                                   "COMPUTE_STORE (8) = hdr #0xff tmp s4.x.0\n";
        const std::string loads = "COPY (8) s0.x.0 = r1.x.0\n"
                                  "COPY (8) s1.x.0 = r2.x.0\n"
                                  "COPY (8) s2.x.0 = r3.x.0\n"
                                  "COPY (8) s3.x.0 = r4.x.0\n"
                                  "COPY (8) s4.x.0 = r5.x.0\n";
        const std::string window = "ADD_I32 (8) tmp = tmp.0 tmp.1\n"
                                   "CMP_U32 (8) tmp f126 = s0.x.0 tmp.0 .ge\n"
                                   "CMP_U32 (8) tmp f127 = s0.x.0 tmp .lt\n"
                                   "CMP_U32 (8) tmp f128 = tmp tmp .eq\n"
                                   "CMP_U32 (8) f129 = tmp #0 .eq\n"
                                   "IF (8) = #0x1 #0x1 f129\n";
        const std::string shared = "ELSE (8) = #0x2\n"
                                   "LABEL (0) = #0x1\n"
                                   "COMPUTE_STORE_INDEXED_ADDR32 (8) = #0xfe s0.x.0 s1.x.0 s2.x.0 s3.x.0 s4.x.0\n"
                                   "LABEL (0) = #0x2\n"
                                   "END_IF (8) = #0x3\n"
                                   "LABEL (0) = #0x3\n";
        EXPECT_EQ(bench.Print(), isShared ? loads + window + global + shared : loads + global);
    }
}

} // namespace
} // namespace TARN
