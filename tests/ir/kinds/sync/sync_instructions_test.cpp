/*
 * Checks the exact listings that barrier and thread spawner instructions lower to on different
 * hardware generations. A test sets up a CIRBench for one family, makes the instruction through
 * its factory, switches options on it and compares the text that Lower returns. Registers named in
 * one Lower call stay with the instruction, so later calls without an operand string, even on a
 * clone, still print them and depend on the order of the calls.
 */
#include "ir/kinds/sync/barrier_instruction.h"
#include "ir/kinds/sync/thread_spawner_instruction.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

// Shared by the tests because the gateway message and the wait read the same wherever they appear;
// what differs between generations is what stands between or before them.
const std::string g_cBarrier = "send.gateway (8) null:f r2:ud m1 r0 0x8004 {nomask}";
const std::string g_cWait = "wait (1) n0:ud n0:ud {nomask}";

CRefPtr<CIRBarrierInstructionLoomA> Create(CIRBench& bench, IR_OPCODE opcode, uint32_t width = 8)
{
    return MADE(CreateBarrierInstruction, bench.Workarounds(), bench.pool, bench.Platform(), opcode, width);
}

// All messages go out before the single wait, and the moves that touch the fence responses come
// after it.
TEST(Barrier, BeforeLoomCAllMessagesPrecedeAllWaits)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        CIRBench bench(family);
        const auto sync = Create(bench, SYNC);
        // With no option set the instruction lowers to no code at all, which also makes this call
        // a way to assign r2.
        EXPECT_EQ(bench.Lower(sync, "= r2"), "");
        sync->SetGatewayBarrier(true);
        sync->SetDataCacheFence(true);
        sync->SetConditionalSend(true);
        EXPECT_EQ(bench.Lower(sync), Listing({g_cBarrier, "sendc.memory (8) null:ud r2:ud m1 r0 h 0x1c000 {nomask}", g_cWait}));

        // Turning the commit on gives each fence a response register: r0 becomes r1 in the
        // message, null becomes r1 or r2, and the descriptor grows from 0x1c000 to 0x1e000. Each
        // response then gets a move onto itself after the wait.
        sync->SetConditionalSend(false);
        sync->SetRenderCacheFence(true);
        sync->SetFenceCommit(true);
        EXPECT_EQ(bench.Lower(sync->Clone()), Listing({g_cBarrier, "send.memory (8) r1:ud r2:ud m1 r1 h 0x1e000 {nomask}",
                                                       "send.render (8) r2:ud r2:ud m1 r1 h 0x1e000 {nomask}", g_cWait,
                                                       "mov (8) r1:ud r1:ud {nomask}", "mov (8) r2:ud r2:ud {nomask}"}));
    }
}

// Here the fence and the move on its response come before the gateway message, so the barrier is
// not signalled until the fence has answered.
TEST(Barrier, FromLoomCOnTheFenceCompletesFirst)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
    {
        CIRBench bench(family);
        bench.target.Set(WORKAROUND::FENCE_WAITS_ON_RESPONSE, false);
        auto sync = Create(bench, SYNC, 16);
        sync->SetGatewayBarrier(true);
        sync->SetDataCacheFence(true);
        sync->SetFenceMode(false, true, true, false);
        EXPECT_EQ(bench.Lower(sync->Clone(), "r10 = r2"), Listing({"send.memory (8) r10:ud r2:ud m1 r1 h 0x1e800 {nomask}",
                                                                   "mov (8) r10:ud r10:ud {nomask}", g_cBarrier, g_cWait}));

        const std::string plainFence = "send.memory (8) null:ud r2:ud m1 r0 h 0x1c000 {nomask}";
        bench.target.Set(WORKAROUND::FENCE_WAITS_ON_RESPONSE, true);
        // Created anew because the factory is handed the bench's workarounds, which the line above
        // has just changed.
        sync = Create(bench, SYNC, 16);
        sync->SetDataCacheFence(true);
        // One register, r10, for the zeroed message and two, r11 and r12, for the response of
        // length r2 that the sampler port returns.
        EXPECT_EQ(sync->Destination(0).RegisterCount(), 3u);
        EXPECT_EQ(bench.Lower(sync, "r10 = r2"),
                  Listing({plainFence, "mov (8) r10:ud 0x0:ud {nomask}", "send.samplerport (16) r11:ud r10:ud m1 r2 0x0",
                           "mov (8) r11:ud r11:ud {nomask}"}));
        // Without the commit nothing has to be waited for, so the zeroed header, the sampler port
        // message and the closing move all go.
        sync->SetFenceCommit(false);
        EXPECT_EQ(bench.Lower(sync), Listing({plainFence}));
    }
}

TEST(Barrier, AHullBarrierBuildsItsHeader)
{
    // The mask 0xf000000 keeps bits 24 to 27. The shift by 12 on LOOM_A brings bits 12 to 15 of
    // r0.z there, while the shift by 11 elsewhere brings bits 13 to 16.
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        EXPECT_EQ(bench.Lower(Create(bench, SYNC_HULL), "r10 = r0 #3"),
                  Listing({family == LOOM_A ? "shl (4) r10.z:ud r0:ud 0xc:ud {a16 nomask}"
                                            : "shl (4) r10.z:ud r0:ud 0xb:ud {a16 nomask}",
                           "and (4) r10.z:ud r10:ud 0xf000000:ud {a16 nomask}", "or (4) r10.z:ud r10:ud 0xa8600:ud {a16 nomask}",
                           "send.gateway (8) null:ud r10:ud m1 r0 0x8004 {a16 nomask}", g_cWait}));
        // The factory returns null both for a vote on a family other than LOOM_D and for an opcode
        // that is no barrier.
        EXPECT_EQ(!Create(bench, SYNC_VOTE), family != LOOM_D);
        EXPECT_FALSE(Create(bench, END_THREAD));
    }
}

TEST(Barrier, AVoteSendsTheFlagThatItNames)
{
    CIRBench bench(LOOM_D);
    // Flags are numbered by 16-bit halves, so f3 is the upper half of the second flag register,
    // f1.1, and is moved as a word.
    for (const auto& [operands, flagMove] : {std::pair{"r10 r20 = r2 f0", "mov (1) r20.3:ud f0:ud {nomask}"},
                                             std::pair{"r10 r20 = r2 f3", "mov (1) r20.3:ud f1.1:uw {nomask}"}})
    {
        EXPECT_EQ(bench.Lower(Create(bench, SYNC_VOTE, 16), operands),
                  Listing({"mov (1) r20.2:ud r2:ud {nomask}", "or (1) r20.2:ud r20.2:ud 0x40000000:ud {nomask}", flagMove,
                           "send.gateway (16) r10:ud r20:ud m1 r1 0x4 {nomask}", g_cWait}));
    }
    // Thirty-two lanes need two 16-bit flag halves; a vote of four lanes is refused.
    EXPECT_EQ(Create(bench, SYNC_VOTE, 32)->FlagSource().RegisterCount(), 2u);
    EXPECT_FALSE(Create(bench, SYNC_VOTE, 4));
}

// The header is copied to r127 first, and the message that ends the thread is sent from that copy.
// Both are eight lanes wide although the instruction is made with width 16, and lowering a clone
// shows that it carries over what the code needs.
TEST(ThreadSpawner, SendsACopyOfTheThreadHeader)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        EXPECT_EQ(bench.Lower(MADE(CreateThreadSpawnerInstruction, bench.pool, 16)->Clone(), "r127 = r0"),
                  Listing({"mov (8) r127:ud r0:ud {nomask}", "send.spawner (8) null:ud r127:ud m1 r0 eot 0x10"}));
    }
}

} // namespace
} // namespace TARN
