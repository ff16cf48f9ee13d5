/*
 * Runs small programs on a modelled thread group and checks how the gateway's barrier holds and
 * releases its threads. A program is emitted by hand or lowered from an IR instruction, then
 * loaded into a group that has been given units for the end of thread, the data port and the
 * gateway. Once the group has run, the results come from the threads' registers and from the
 * gateway's count of completed barriers. Runs that cannot go on are expected to stop with a
 * message that names the reason.
 */
#include "tests/model/message_bench.h"

namespace TARN
{

namespace
{

// One program is emitted for each generation and loaded into every group below, so the cases
// differ in how the registers are seeded and not in the code that runs. Each group gets fresh
// units, because the barrier count and the surface contents live in them and would carry over.
TEST(ModelGateway, ABarrierHoldsEachThreadUntilAllHaveReachedIt)
{
    using enum NATIVE_OPCODE;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        // Each thread counts down r3 first, so that they reach the barrier apart; then adds 1 to the dword at byte 0 of
        // the surface, waits at the barrier and reads the dword: every thread has to see the sum of all three.
        SPortBench bench(family);
        const CNativeEmitter& emit = bench.emit;
        const uint32_t head = 1, close = 2, exit = 3;
        ExpectOk(emit.Label(head));
        // The test stands at the top of the loop, so a thread whose r3 starts at 0 leaves without
        // subtracting and goes straight to the atomic message.
        ExpectOk(emit.Condition(CONDITIONAL_MODIFIER::LESS_EQUAL, 0).Cmp(Null().D(), Grf(3).D(), Imm(0)));
        ExpectOk(emit.Predicate(0).Branch(BREAK, {close, exit}));
        ExpectOk(emit.Add(Grf(3).D(), Grf(3).D(), Imm(-1)));
        ExpectOk(emit.Label(close));
        ExpectOk(emit.Branch(END_LOOP, {head}));
        ExpectOk(emit.Label(exit));
        const CMessageDescriptorEncoder& encoder = bench.encoder;
        // The payload is two registers: r40 gives the address and r41 the operand, seeded with 1
        // below. The message goes out for a single lane, so that a thread adds 1 just once and the
        // sum equals the number of threads.
        ExpectOk(
            emit.Single().Send(UntypedPort(family), Null(), Grf(40),
                               Imm(encoder
                                       .PackDataPortWriteDescriptor({2}, UntypedPort(family), DATA_PORT_WRITE::UNTYPED_ATOMIC,
                                                                    AtomicControl(DATA_PORT_ATOMIC::ADD, 8, false), g_cSurface)
                                       .bits)));
        ExpectOk(emit.NoMask().Send(
            SHARED_FUNCTION::GATEWAY, Null(), Grf(0),
            Imm(encoder.PackGatewayDescriptor({1}, 1, false, static_cast<uint32_t>(GATEWAY_FUNCTION::BARRIER)).bits)));
        // The barrier message has a null destination, so nothing in it makes the thread wait. This
        // wait on the notification register is what holds the thread; without it the read below
        // could run before the others have added.
        ExpectOk(
            emit.Single().Wait(Arf(ARCHITECTURE_REGISTER::NOTIFICATION).UD(), Arf(ARCHITECTURE_REGISTER::NOTIFICATION).UD()));
        ExpectOk(bench.Read(emit.Single(), 20, 40, 1, 8));
        ExpectOk(bench.EndThread());
        ExpectOk(bench.Finish(false));

        for (const bool isCounted : {false, true})
        {
            CThreadGroupModel group(family, 3, 0);
            CEndOfThreadUnit endOfThread;
            CDataPortUnit dataPort;
            CGatewayUnit gateway;
            group.AddUnit(endOfThread);
            group.AddUnit(dataPort);
            group.AddUnit(gateway);
            group.LoadCode(bench.test.Words());
            dataPort.SetDwords(g_cSurface, 0, std::vector<uint32_t>{0});
            for (uint32_t thread = 0; thread < 3; ++thread)
            {
                // Threads 0, 1 and 2 count down from 60, 30 and 0, so thread 2 arrives first. If
                // the barrier let it through at once, it would read 1 instead of 3.
                group.Thread(thread).SetDwords(3, {static_cast<uint32_t>(30 * (2 - thread))});
                group.Thread(thread).SetDwords(41, {1});
                // The count in the header, when given, is that of the group.
                if (isCounted)
                    group.Thread(thread).SetDword(0, 2, GATEWAY_HEADER::HAS_THREAD_COUNT.Mask() | 3u << 9);
            }
            const SModelRun run = group.Run();
            ASSERT_TRUE(run.Finished()) << run.message;
            // Three messages make up one barrier: the count goes up when the group is released,
            // not for each thread that arrives.
            EXPECT_EQ(gateway.CompletedBarriers(), 1u);
            for (uint32_t thread = 0; thread < 3; ++thread)
                EXPECT_EQ(group.Thread(thread).Dword(20, 0), 3u) << "thread " << thread;
        }

        // A barrier that awaits more threads than the group has stops the run.
        CThreadGroupModel stuck(family, 3, 0);
        CEndOfThreadUnit endOfThread;
        CDataPortUnit dataPort;
        CGatewayUnit gateway;
        stuck.AddUnit(endOfThread);
        stuck.AddUnit(dataPort);
        stuck.AddUnit(gateway);
        stuck.LoadCode(bench.test.Words());
        dataPort.SetDwords(g_cSurface, 0, std::vector<uint32_t>{0});
        // The count sits from bit 9 of header dword 2 upward. With 4 there and three threads, the
        // last arrival still leaves the barrier one short. Neither r3 nor r41 is seeded, since the
        // run stops before any sum is compared.
        for (uint32_t thread = 0; thread < 3; ++thread)
            stuck.Thread(thread).SetDword(0, 2, GATEWAY_HEADER::HAS_THREAD_COUNT.Mask() | 4u << 9);
        ExpectStopsWith(stuck.Run(), "a barrier that awaits 4 threads in a group of 3");

        // The barrier reads dword 2 of its header alone: the others may hold what the model does not know, that one not.
        for (const uint32_t unknownDword : {4u, 2u})
        {
            CThreadGroupModel group(family, 3, 0);
            CEndOfThreadUnit ends;
            CDataPortUnit port;
            CGatewayUnit barrier;
            group.AddUnit(ends);
            group.AddUnit(port);
            group.AddUnit(barrier);
            group.LoadCode(bench.test.Words());
            port.SetDwords(g_cSurface, 0, std::vector<uint32_t>{0});
            for (uint32_t thread = 0; thread < 3; ++thread)
            {
                CModelThread& each = group.Thread(thread);
                each.SetDwords(41, {1});
                // Dword 4 covers bytes 16 to 19 of r0 and dword 2 covers bytes 8 to 11. Marking
                // dword 2 hides both the flag that says a count is given and the count itself, so
                // the model cannot tell how many threads to await.
                ASSERT_TRUE(each.MarkUnknown(each.Register(0).data() + unknownDword * sizeof(uint32_t), sizeof(uint32_t), true));
            }
            const SModelRun run = group.Run();
            if (unknownDword == 2)
            {
                ExpectStopsWith(run, "whose payload register 0 holds");
                continue;
            }
            ASSERT_TRUE(run.Finished()) << run.message;
            EXPECT_EQ(barrier.CompletedBarriers(), 1u);
        }
    }
}

// Here the barrier comes from lowering a SYNC instruction that also asks for a data cache and a
// render cache fence. The test shows that the resulting sequence runs to its end in a group, with
// and without a fence mode set.
TEST(ModelGateway, ALoweredBarrierWithItsFencesCompletesInAGroup)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        for (const bool hasFenceMode : {false, true})
        {
            CIRBench bench(family);
            // Set explicitly, so that the lowered form does not depend on whether the workaround
            // applies to the generation under test.
            bench.target.Set(WORKAROUND::FENCE_WAITS_ON_RESPONSE, false);
            const auto sync =
                MADE(CreateBarrierInstruction, bench.Workarounds(), bench.pool, bench.Platform(), IR_OPCODE::SYNC, 8);
            ASSERT_TRUE(sync);
            sync->SetGatewayBarrier(true);
            sync->SetDataCacheFence(true);
            sync->SetRenderCacheFence(true);
            if (hasFenceMode)
                sync->SetFenceMode(false, true, false, false);
            const std::string listing = bench.Lower(sync, family >= LOOM_C ? "r3 = r2" : "= r2");
            ASSERT_EQ(listing.find("status"), std::string::npos) << listing;
            const CNativeEmitter emit(*bench.kernel);
            // Has to follow the lowering, because it appends to the same kernel: the threads end
            // right after the lowered sequence. The code is loaded into the group only after this.
            ExpectOk(emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));

            // Two threads are the smallest group in which one has to wait for another.
            CThreadGroupModel group(family, 2, 0);
            CEndOfThreadUnit endOfThread;
            CDataPortUnit dataPort;
            CGatewayUnit gateway;
            group.AddUnit(endOfThread);
            group.AddUnit(dataPort);
            group.AddUnit(gateway);
            group.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
            const SModelRun run = group.Run();
            ASSERT_TRUE(run.Finished()) << run.message << "\n" << listing;
            EXPECT_EQ(gateway.CompletedBarriers(), 1u);
        }
    }
}

} // namespace
} // namespace TARN
