// The LoomC compute layer's filter functions of the sampler, whose response goes to shared memory or straight into the
// destination. The loads of the IL sources are left out of the expected text.
#include "tests/translate/stages/compute/compute_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::SComputeBench;

// Translate's result is compared with a vector of status words. Each program here is a single
// instruction, so a vector of one word describes the whole run.
constexpr uint32_t g_cOk = ErrorCode::SUCCESS_FLAG;
constexpr uint32_t g_cFailed = ErrorCode::ERROR_FLAG;

// The forms that store first copy r0.x, which holds the address in shared memory, because the
// destination is read here and not written. Each lane stores one dword at address + (lane << 2),
// so lane 3 writes at address + 12. A register of eight lanes fills 32 bytes, which is why 0x20 is
// added before the next store: SAMPLER_FUNC_B stores one register, SAMPLER_FUNC_F two and
// SAMPLER_FUNC_A_TO_MEMORY four. The other two cases write r0 and have no store.
TEST(ComputeSamplerMessages, TheResponseGoesToMemoryOrToTheDestination)
{
    struct SCase
    {
        uint32_t width;
        const char* il;
        // Temporaries print as a bare tmp, so the text fixes the operations, their order, widths
        // and constants, but not which temporary feeds which operand.
        const char* ir;
    };
    // Four registers of response at address, + 32, + 64 and + 96; at sixteen lanes the message reads the first halves.
    const SCase cases[] = {
        {8, "SAMPLER_FUNC_F r0.x, r1, r2, r3, t0",
         "COPY (8) tmp = r0.x.0\n"
         "SAMPLER_FUNC_F (8) tmp:x2 r0:x2 = s0.x.0 s0.y.0 s1.x.0 s2.x.0 hdr\n"
         "SPLIT (8) nomask tmp tmp = tmp:x2\n"
         "LANE_ID (8) nomask tmp =\n"
         "SHL (8) nomask tmp = tmp #0x2\n"
         "ADD_I32 (8) nomask tmp = tmp tmp\n"
         "COMPUTE_STORE (8) nomask = hdr #0xfe tmp tmp\n"
         "ADD_I32 (8) nomask tmp = tmp #0x20\n"
         "COMPUTE_STORE (8) nomask = hdr #0xfe tmp tmp\n"},
        {8, "SAMPLER_FUNC_C_LOW_BLOCK r0, r1, t0, s0",
         "SAMPLER_FUNC_C_LOW_BLOCK (16) r0.x.0:x8 r0:x2 r0:x2 = s0.x.0 s0.y.0 hdr\n"
         "SPLIT (16) r0.x.0:x2 r0.y.0:x2 r0.z.0:x2 r0.w.0:x2 = r0.x.0:x8\n"},
        {8, "SAMPLER_FUNC_B r0.x, r1, t0",
         "COPY (8) tmp = r0.x.0\n"
         "SAMPLER_FUNC_B (8) tmp r0:x2 = s0.x.0 s0.y.0 hdr\n"
         "LANE_ID (8) nomask tmp =\n"
         "SHL (8) nomask tmp = tmp #0x2\n"
         "ADD_I32 (8) nomask tmp = tmp tmp\n"
         "COMPUTE_STORE (8) nomask = hdr #0xfe tmp tmp\n"},
        {16, "SAMPLER_FUNC_A_TO_MEMORY r0.x, r1, t0, s0",
         "COPY (16) tmp:x2 = r0.x.0:x2\n"
         "SPLIT_HALVES (16) nomask tmp tmp = s0.x.0:x2\n"
         "SPLIT_HALVES (16) nomask tmp tmp = s0.y.0:x2\n"
         "SPLIT_HALVES (16) nomask tmp tmp = tmp:x2\n"
         "SAMPLER_FUNC_A_TO_MEMORY (8) tmp:x4 r0:x2 = tmp tmp hdr\n"
         "SPLIT (8) nomask tmp tmp tmp tmp = tmp:x4\n"
         "LANE_ID (8) nomask tmp =\n"
         "SHL (8) nomask tmp = tmp #0x2\n"
         "ADD_I32 (8) nomask tmp = tmp tmp\n"
         "COMPUTE_STORE (8) nomask = hdr #0xfe tmp tmp\n"
         "ADD_I32 (8) nomask tmp = tmp #0x20\n"
         "COMPUTE_STORE (8) nomask = hdr #0xfe tmp tmp\n"
         "ADD_I32 (8) nomask tmp = tmp #0x20\n"
         "COMPUTE_STORE (8) nomask = hdr #0xfe tmp tmp\n"
         "ADD_I32 (8) nomask tmp = tmp #0x20\n"
         "COMPUTE_STORE (8) nomask = hdr #0xfe tmp tmp\n"},
        {16, "SAMPLER_FUNC_A_ROW r0.x, r1, t0, s0",
         "SPLIT_HALVES (16) nomask tmp tmp = s0.x.0:x2\n"
         "SPLIT_HALVES (16) nomask tmp tmp = s0.y.0:x2\n"
         "SAMPLER_FUNC_A_ROW (16) r0.x.0:x2 r0:x2 = tmp tmp hdr\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SComputeBench bench(test.width, RENDER_CORE_FAMILY::LOOM_C);
        ASSERT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
        EXPECT_EQ(bench.PrintAfterLoads(), test.ir);
    }
}

TEST(ComputeSamplerMessages, ASpreadResponseServesTheFirstInstanceAndARowEach)
{
    const struct
    {
        const char* il;
        // A program of 32 lanes runs as two instances. The block form must send one message for
        // the whole program, the row form one for each instance, hence 1 and 2.
        size_t messages;
    } cases[] = {{"SAMPLER_FUNC_A_BLOCK r0, r1, t0, s0", 1}, {"SAMPLER_FUNC_C_HIGH_ROW r0.x, r1, t0, s0", 2}};
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.il);
        SComputeBench bench(32, RENDER_CORE_FAMILY::LOOM_C);
        ASSERT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
        size_t messages = 0;
        for (const CIRInstruction& instruction : bench.block)
            messages += instruction.Kind() == IR_KIND::SAMPLER;
        EXPECT_EQ(messages, test.messages);
    }
}

// The first program has r2 in the sampler's place and the second r3 in the resource's. The third
// names both properly but writes to o0, which is refused as a destination. The block must stay
// empty, so the operands have to be checked before even the loads of the sources are emitted.
TEST(ComputeSamplerMessages, RefusesAMissingSamplerOrResource)
{
    for (const char* il : {"SAMPLER_FUNC_A_TO_MEMORY r0.x, r1, t0, r2", "SAMPLER_FUNC_A_ROW r0.x, r1, r3, s0",
                           "SAMPLER_FUNC_A_BLOCK o0, r1, t0, s0"})
    {
        SCOPED_TRACE(il);
        SComputeBench bench(16, RENDER_CORE_FAMILY::LOOM_C);
        EXPECT_EQ(bench.Translate(il), std::vector<uint32_t>{g_cFailed});
        EXPECT_TRUE(bench.block.IsEmpty());
    }
}

} // namespace
} // namespace TARN
