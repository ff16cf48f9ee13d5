#include "tests/model/message_bench.h"

namespace TARN
{

namespace
{

TEST(ModelDataPort, UntypedWritesReadsAndAtomicsOnEveryGeneration)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SPortBench bench(family);
        // Lanes 0-7 write x and y to bytes 8 x lane and 8 x lane + 4; lane 5 is off.
        CModelThread& thread = bench.Thread();
        thread.SetDwords(2, {0, 8, 16, 24, 32, 40, 48, 56});
        thread.SetDwords(3, {10, 11, 12, 13, 14, 15, 16, 17});
        thread.SetDwords(4, {20, 21, 22, 23, 24, 25, 26, 27});
        thread.SetFlagWord(0, 0xDF);
        ExpectOk(bench.Write(bench.emit.Predicate(0), 2, 3, 8));
        // SIMD16: y of the first eight pairs, read back through addresses 4, 12, ..., then x of them again at 0, 8, ...
        thread.SetDwords(6, {4, 12, 20, 28, 36, 44, 52, 60});
        thread.SetDwords(7, {0, 8, 16, 24, 32, 40, 48, 56});
        ExpectOk(bench.Read(10, 6, 1, 16));
        // Atomics: add 100 to x of lanes 0-7; exchange y of lane 1 when it still holds 21.
        thread.SetDwords(12, {0, 8, 16, 24, 32, 40, 48, 56});
        thread.SetDwords(13, {100, 100, 100, 100, 100, 100, 100, 100});
        ExpectOk(bench.Atomic(bench.emit, 20, 12, DATA_PORT_ATOMIC::ADD, 1, 8));
        thread.SetDwords(14, {12, 12, 12, 12, 12, 12, 12, 12});
        thread.SetDwords(15, {99, 98, 97, 96, 95, 94, 93, 92});
        thread.SetDwords(16, {21, 0, 0, 0, 0, 0, 0, 0});
        ExpectOk(bench.emit.Single().NoMask().Send(
            UntypedPort(family), Grf(21), Grf(14),
            Imm(bench.encoder
                    .PackDataPortWriteDescriptor({3, 1}, UntypedPort(family), DATA_PORT_WRITE::UNTYPED_ATOMIC,
                                                 AtomicControl(DATA_PORT_ATOMIC::COMPARE_EXCHANGE, 8, true), g_cSurface)
                    .bits)));
        ExpectOk(bench.EndThread());
        bench.dataPort.SetDwords(g_cSurface, 0, std::vector<uint32_t>(16, 0xEE));
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;

        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            const uint32_t x = lane == 5 ? 0xEE : 10 + lane, y = lane == 5 ? 0xEE : 20 + lane;
            EXPECT_EQ(thread.Dword(10, lane), y);
            EXPECT_EQ(thread.Dword(11, lane), x);
            EXPECT_EQ(thread.Dword(20, lane), x);
            EXPECT_EQ(bench.dataPort.Dword(g_cSurface, 8 * lane), x + 100);
            EXPECT_EQ(bench.dataPort.Dword(g_cSurface, 8 * lane + 4), lane == 1 ? 99u : y);
        }
        EXPECT_EQ(thread.Dword(21, 0), 21u);
    }
}

TEST(ModelDataPort, UnknownAddressesAndDataMatterOnlyInTheLanesThatRun)
{
    // Sixteen-lane writes and atomics whose lanes 8-15 are off: the registers of those lanes hold values that the model
    // does not know, and so does the address or the data of lane 3 where `unknownRunning` says so.
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const bool isAtomic : {false, true})
        {
            // Where the lanes that are off have known addresses, the dwords there keep what they held.
            for (const auto& [unknownRunning, hasIdleAddresses] :
                 {std::pair{0u, false}, std::pair{2u, false}, std::pair{4u, false}, std::pair{0u, true}})
            {
                SCOPED_TRACE(testing::Message() << GetGenerationName(family) << (isAtomic ? ": atomic" : ": write")
                                                << ", unknown in a running lane's register " << unknownRunning
                                                << (hasIdleAddresses ? ", idle lanes' addresses known" : ""));
                SPortBench bench(family);
                CModelThread& thread = bench.Thread();
                thread.SetDwords(2, {0, 4, 8, 12, 16, 20, 24, 28});
                thread.SetDwords(3, {32, 36, 40, 44, 48, 52, 56, 60});
                thread.SetDwords(4, {10, 11, 12, 13, 14, 15, 16, 17});
                for (const uint32_t idle : {3u, 5u})
                {
                    if (idle != 3 || !hasIdleAddresses)
                    {
                        ASSERT_TRUE(thread.MarkUnknown(thread.Register(idle).data(), g_cModelRegisterSize, true));
                    }
                }
                if (unknownRunning != 0)
                {
                    ASSERT_TRUE(thread.MarkUnknown(thread.Register(unknownRunning).data() + 3 * 4, 4, true));
                }
                thread.SetFlagWord(0, 0x00FF);
                ExpectOk(isAtomic ? bench.Atomic(bench.emit.Predicate(0), 20, 2, DATA_PORT_ATOMIC::ADD, 1, 16)
                                  : bench.Write(bench.emit.Predicate(0), 2, 1, 16));
                ExpectOk(bench.EndThread());
                bench.dataPort.SetDwords(g_cSurface, 0, std::vector<uint32_t>(16, 100));
                const SModelRun run = bench.Run();
                if (unknownRunning != 0)
                {
                    ExpectStopsWith(run, "holds a value that the model does not know");
                    continue;
                }
                ASSERT_TRUE(run.Finished()) << run.message;
                for (uint32_t lane = 0; lane < 8; ++lane)
                    EXPECT_EQ(bench.dataPort.Dword(g_cSurface, 4 * lane), (isAtomic ? 100 : 0) + 10 + lane);
                for (uint32_t lane = 8; lane < 16; ++lane)
                    EXPECT_EQ(bench.dataPort.Dword(g_cSurface, 4 * lane), 100u) << "lane " << lane;
            }
        }
    }
}

TEST(ModelDataPort, ACounterAtomicStepsTheViewsCounterForEachLaneOfItsHeaderThatIsEnabled)
{
    constexpr uint32_t counterSurface = g_cSurface + 2;
    for (const RENDER_CORE_FAMILY family : {LOOM_B, LOOM_C, LOOM_D})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SPortBench bench(family);
        bench.dataPort.SetViewCounter(g_cSurface, counterSurface);
        bench.dataPort.SetDwords(counterSurface, 0, std::array{40u});
        bench.dataPort.SetDwords(g_cSurface, 0, std::array{7u});
        const auto counterAtomic = [&](const CNativeEmitter& lanes, uint32_t response, uint32_t header,
                                       DATA_PORT_ATOMIC operation) {
            return lanes.Width(8).Send(
                DATA_PORT::SURFACE, Grf(response), Grf(header),
                Imm(bench.encoder
                        .PackDataPortWriteDescriptor({1, 1, true}, DATA_PORT::SURFACE, DATA_PORT_WRITE::COUNTER_ATOMIC,
                                                     AtomicControl(operation, 8, true), g_cSurface)
                        .bits));
        };
        // The header takes lanes 0, 2, 3 and 5; the predicate leaves out lane 3. Then two lanes take back one each, the
        // value that they leave.
        CModelThread& thread = bench.Thread();
        thread.SetDword(2, 7, 0x2D);
        thread.SetDword(3, 7, 0x3);
        thread.SetFlagWord(0, 0xF7);
        ExpectOk(counterAtomic(bench.emit.Predicate(0), 10, 2, DATA_PORT_ATOMIC::INCREMENT));
        ExpectOk(counterAtomic(bench.emit, 11, 3, DATA_PORT_ATOMIC::PRE_DECREMENT));
        ExpectOk(bench.EndThread());
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;

        EXPECT_EQ(thread.Dword(10, 0), 40u);
        EXPECT_EQ(thread.Dword(10, 2), 41u);
        EXPECT_EQ(thread.Dword(10, 5), 42u);
        EXPECT_EQ(thread.Dword(11, 0), 42u);
        EXPECT_EQ(thread.Dword(11, 1), 41u);
        EXPECT_EQ(bench.dataPort.Dword(counterSurface, 0), 41u);
        // The view's own words are not the counter.
        EXPECT_EQ(bench.dataPort.Dword(g_cSurface, 0), 7u);
    }
}

TEST(ModelDataPort, TwoAddressesReachAnElementOfAStructuredSurfaceAndAByteWithinIt)
{
    constexpr uint32_t stride = 12;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SPortBench bench(family);
        const CMessageDescriptorEncoder& encoder = bench.encoder;
        CModelThread& thread = bench.Thread();
        // SIMD16 read of one component at element 15 - lane, offset 4 (its second word); its payload is two registers of indices,
        // two of offsets.
        thread.SetDwords(2, {15, 14, 13, 12, 11, 10, 9, 8});
        thread.SetDwords(3, {7, 6, 5, 4, 3, 2, 1, 0});
        thread.SetDwords(4, {4, 4, 4, 4, 4, 4, 4, 4});
        thread.SetDwords(5, {4, 4, 4, 4, 4, 4, 4, 4});
        ExpectOk(
            bench.emit.Width(16).Send(UntypedPort(family), Grf(10), Grf(2),
                                      Imm(encoder
                                              .PackDataPortReadDescriptor({4, 2}, UntypedPort(family), DATA_PORT_READ::UNTYPED,
                                                                          UntypedControl(1, 16), g_cSurface)
                                              .bits)));
        // SIMD8 write of one component into the third word of elements 0-7, then an add of 100 to x of element 3 that returns the
        // old value.
        thread.SetDwords(6, {0, 1, 2, 3, 4, 5, 6, 7});
        thread.SetDwords(7, {8, 8, 8, 8, 8, 8, 8, 8});
        thread.SetDwords(8, {50, 51, 52, 53, 54, 55, 56, 57});
        ExpectOk(bench.emit.Send(UntypedPort(family), Null(), Grf(6),
                                 Imm(encoder
                                         .PackDataPortWriteDescriptor({3}, UntypedPort(family), DATA_PORT_WRITE::UNTYPED,
                                                                      UntypedControl(1, 8), g_cSurface)
                                         .bits)));
        thread.SetDwords(12, {3});
        thread.SetDwords(13, {0});
        thread.SetDwords(14, {100});
        ExpectOk(bench.emit.Single().NoMask().Send(
            UntypedPort(family), Grf(20), Grf(12),
            Imm(encoder
                    .PackDataPortWriteDescriptor({3, 1}, UntypedPort(family), DATA_PORT_WRITE::UNTYPED_ATOMIC,
                                                 AtomicControl(DATA_PORT_ATOMIC::ADD, 8, true), g_cSurface)
                    .bits)));
        ExpectOk(bench.EndThread());
        std::vector<uint32_t> words(16 * stride / 4);
        for (uint32_t word = 0; word < words.size(); ++word)
            words[word] = 1000 + word;
        bench.dataPort.SetDwords(g_cSurface, 0, words);
        bench.dataPort.SetStructureStride(g_cSurface, stride);
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        for (uint32_t lane = 0; lane < 16; ++lane)
            EXPECT_EQ(thread.Dword(10 + lane / 8, lane % 8), 1000 + (15 - lane) * 3 + 1) << "lane " << lane;
        for (uint32_t element = 0; element < 8; ++element)
            EXPECT_EQ(bench.dataPort.Dword(g_cSurface, element * stride + 8), 50 + element);
        EXPECT_EQ(thread.Dword(20, 0), 1009u);
        EXPECT_EQ(bench.dataPort.Dword(g_cSurface, 3 * stride), 1109u);

        // The same read where the surface has no elements.
        SPortBench flat(family);
        ExpectOk(flat.emit.Send(UntypedPort(family), Grf(10), Grf(2),
                                Imm(flat.encoder
                                        .PackDataPortReadDescriptor({2, 1}, UntypedPort(family), DATA_PORT_READ::UNTYPED,
                                                                    UntypedControl(1, 8), g_cSurface)
                                        .bits)));
        ExpectOk(flat.EndThread());
        flat.dataPort.SetDwords(g_cSurface, 0, words);
        ExpectStopsWith(flat.Run(), "an element index and offset to binding-table index 7, which holds no structured surface");
    }
}

TEST(ModelDataPort, ADualBlockReadFillsEachHalfFromItsOwnUnit)
{
    // Descriptor by hand: binding-table index, message type 2 in bits 14-17, header (bit 19), one response register, two
    // message registers. Units 3 and 1 of the surface go into the low and the high half.
    constexpr uint32_t descriptor = g_cSurface | 2u << 14 | 1u << 19 | 1u << 20 | 2u << 25;
    for (const SHARED_FUNCTION port : {SHARED_FUNCTION::CONSTANT_PORT, SHARED_FUNCTION::MEMORY_PORT})
    {
        SPortBench bench(LOOM_B);
        std::vector<uint32_t> words(16);
        for (uint32_t word = 0; word < words.size(); ++word)
            words[word] = 100 + word;
        bench.dataPort.SetDwords(g_cSurface, 0, words);
        CModelThread& thread = bench.Thread();
        thread.SetDwords(3, {3, 0, 0, 0, 1, 0, 0, 0});
        ExpectOk(bench.emit.Send(port, Grf(10), Grf(2), Imm(descriptor)));
        ExpectOk(bench.EndThread());
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        for (uint32_t dword = 0; dword < 8; ++dword)
            EXPECT_EQ(thread.Dword(10, dword), dword < 4 ? 112 + dword : 104 + dword - 4) << dword;

        // Without a header the offsets come first.
        SPortBench plain(LOOM_B);
        plain.dataPort.SetDwords(g_cSurface, 0, words);
        plain.Thread().SetDwords(2, {2, 0, 0, 0, 0, 0, 0, 0});
        ExpectOk(plain.emit.Send(port, Grf(10), Grf(2), Imm((descriptor & ~(1u << 19) & ~(15u << 25)) | 1u << 25)));
        ExpectOk(plain.EndThread());
        const SModelRun plainRun = plain.Run();
        ASSERT_TRUE(plainRun.Finished()) << plainRun.message;
        EXPECT_EQ(plain.Thread().Dword(10, 0), 108u);
        EXPECT_EQ(plain.Thread().Dword(10, 4), 100u);

        // The surface's bounds check answers a unit past the surface with 0, beside a unit inside it.
        SPortBench outside(LOOM_B);
        outside.dataPort.SetDwords(g_cSurface, 0, words);
        outside.Thread().SetDwords(3, {0, 0, 0, 0, 4, 0, 0, 0});
        outside.Thread().SetDwords(10, {1, 1, 1, 1, 1, 1, 1, 1});
        ExpectOk(outside.emit.Send(port, Grf(10), Grf(2), Imm(descriptor)));
        ExpectOk(outside.EndThread());
        const SModelRun outsideRun = outside.Run();
        ASSERT_TRUE(outsideRun.Finished()) << outsideRun.message;
        for (uint32_t dword = 0; dword < 8; ++dword)
            EXPECT_EQ(outside.Thread().Dword(10, dword), dword < 4 ? 100 + dword : 0u) << dword;

        // A half whose channels are all off reads nothing, wherever its stale offset points.
        SPortBench halfOff(LOOM_B);
        halfOff.dataPort.SetDwords(g_cSurface, 0, words);
        halfOff.Thread().SetDwords(3, {3, 0, 0, 0, 0x40000000, 0, 0, 0});
        halfOff.Thread().SetFlagWord(0, 0x0F);
        ExpectOk(halfOff.emit.Predicate(0).Send(port, Grf(10), Grf(2), Imm(descriptor)));
        ExpectOk(halfOff.EndThread());
        const SModelRun halfOffRun = halfOff.Run();
        ASSERT_TRUE(halfOffRun.Finished()) << halfOffRun.message;
        EXPECT_EQ(halfOff.Thread().Dword(10, 0), 112u);
    }
}

TEST(ModelDataPort, ADualBlockWriteStoresTheEnabledChannelsOfEachHalfAtItsOwnUnit)
{
    // Descriptor by hand: binding-table index, message type 10 in bits 14-17, header (bit 19), no response, three message
    // registers: the header, the offsets and the data. The low half goes to unit 2, the high half to unit 0; of the high
    // half only channels 4 and 5 are on, so the last two dwords of unit 0 keep what the surface held.
    constexpr uint32_t descriptor = g_cSurface | 10u << 14 | 1u << 19 | 3u << 25;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SPortBench bench(family);
        bench.dataPort.SetDwords(g_cSurface, 0, std::vector<uint32_t>(12, 0xEE));
        CModelThread& thread = bench.Thread();
        thread.SetDwords(3, {2, 0, 0, 0, 0, 0, 0, 0});
        thread.SetDwords(4, {10, 11, 12, 13, 14, 15, 16, 17});
        thread.SetFlagWord(0, 0x3F);
        ExpectOk(bench.emit.Predicate(0).Send(SHARED_FUNCTION::MEMORY_PORT, Null(), Grf(2), Imm(descriptor)));
        ExpectOk(bench.EndThread());
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        constexpr uint32_t expected[] = {14, 15, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 10, 11, 12, 13};
        for (uint32_t dword = 0; dword < std::size(expected); ++dword)
            EXPECT_EQ(bench.dataPort.Dword(g_cSurface, 4 * dword), expected[dword]) << dword;

        // A half whose channels are all off writes nothing, wherever its stale offset points, and nothing lands past the
        // surface; without its header the write is no form that the model knows.
        const struct
        {
            uint32_t flags;
            uint32_t highOffset;
            uint32_t descriptor;
            const char* refusal;
        } cases[] = {
            {0x0F, 0x40000000, descriptor, nullptr},
            // The bounds check drops the high half, whose unit lies past the surface.
            {0xFF, 3, descriptor, nullptr},
            {0xFF, 1, (descriptor & ~(1u << 19) & ~(15u << 25)) | 2u << 25, "a dual block write takes a header"},
        };
        for (const auto& row : cases)
        {
            SPortBench other(family);
            other.dataPort.SetDwords(g_cSurface, 0, std::vector<uint32_t>(12, 0xEE));
            other.Thread().SetDwords(3, {1, 0, 0, 0, row.highOffset, 0, 0, 0});
            other.Thread().SetDwords(4, {10, 11, 12, 13, 14, 15, 16, 17});
            other.Thread().SetFlagWord(0, row.flags);
            ExpectOk(other.emit.Predicate(0).Send(SHARED_FUNCTION::MEMORY_PORT, Null(), Grf(2), Imm(row.descriptor)));
            ExpectOk(other.EndThread());
            const SModelRun otherRun = other.Run();
            if (row.refusal)
            {
                ExpectStopsWith(otherRun, row.refusal);
                continue;
            }
            ASSERT_TRUE(otherRun.Finished()) << otherRun.message;
            EXPECT_EQ(other.dataPort.Dword(g_cSurface, 16), 10u);
            EXPECT_EQ(other.dataPort.Dword(g_cSurface, 0), 0xEEu);
        }
    }
}

TEST(ModelDataPort, ASurfacesBoundsCheckDropsWhatAWritePutsOutsideIt)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        // Lane l writes x at byte 8 l and y after it, into a surface of five dwords: lane 2 keeps its x alone, and the lanes
        // after it keep nothing, while the run goes on.
        SPortBench untyped(family);
        CModelThread& thread = untyped.Thread();
        thread.SetDwords(2, {0, 8, 16, 24, 32, 40, 48, 56});
        thread.SetDwords(3, {10, 11, 12, 13, 14, 15, 16, 17});
        thread.SetDwords(4, {20, 21, 22, 23, 24, 25, 26, 27});
        ExpectOk(untyped.Write(untyped.emit, 2, 3, 8));
        ExpectOk(untyped.EndThread());
        untyped.dataPort.SetDwords(g_cSurface, 0, std::vector<uint32_t>(5, 0xEE));
        const SModelRun run = untyped.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        constexpr uint32_t kept[] = {10, 20, 11, 21, 12};
        for (uint32_t dword = 0; dword < std::size(kept); ++dword)
            EXPECT_EQ(untyped.dataPort.Dword(g_cSurface, 4 * dword), kept[dword]) << dword;
        EXPECT_EQ(untyped.dataPort.Dword(g_cSurface, 4 * std::size(kept)), 0u) << "the surface grew";

        // Shared memory has no bounds check: a write past it stops the run.
        SPortBench shared(family);
        shared.dataPort.SetSharedMemoryIndex(g_cSurface);
        shared.Thread().SetDwords(2, {0, 4, 8, 12, 16, 20, 24, 28});
        ExpectOk(shared.Write(shared.emit, 2, 1, 8));
        ExpectOk(shared.EndThread());
        ExpectStopsWith(shared.Run(), "an untyped write outside its surface: lane 0");

        // A typed write to a surface of one row of eight texels: the odd lanes address the second row, which is not there.
        CDataPortUnit dataPort;
        dataPort.SetTypedSurface(g_cViewIndex, {8, 1, 1, 1, 2});
        CIRBench typed(family);
        const std::string store = typed.Lower(MakeMemory(typed, IR_OPCODE::STORE_TYPED_2D, 8, 1), "r20 = r2 r3 r4");
        ASSERT_EQ(store.find("status"), std::string::npos) << store;
        const STypedRun stored =
            RunLowered(typed, dataPort, {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 0, 1, 0, 1, 0, 1}, {30, 31, 32, 33, 34, 35, 36, 37}});
        ASSERT_TRUE(stored.run.Finished()) << stored.run.message;
        for (uint32_t texel = 0; texel < 8; ++texel)
            EXPECT_EQ(dataPort.Dword(g_cViewIndex, 4 * texel), texel % 2 == 0 ? 30 + texel : 0u) << texel;
    }
}

TEST(ModelDataPort, ASurfacesBoundsCheckAnswersZeroForWhatAReadOrAnAtomicTakesOutsideIt)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        // A surface of four dwords: lanes 0-3 read and add inside it, lanes 4-7 past its end, which the run goes on past and
        // which the atomics leave as it was.
        SPortBench bench(family);
        CModelThread& thread = bench.Thread();
        thread.SetDwords(2, {0, 4, 8, 12, 16, 20, 24, 28});
        thread.SetDwords(10, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
        ExpectOk(bench.Read(10, 2, 1, 8));
        thread.SetDwords(12, {0, 4, 8, 12, 16, 20, 24, 28});
        thread.SetDwords(13, {100, 100, 100, 100, 100, 100, 100, 100});
        thread.SetDwords(20, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
        ExpectOk(bench.Atomic(bench.emit, 20, 12, DATA_PORT_ATOMIC::ADD, 1, 8));
        ExpectOk(bench.EndThread());
        bench.dataPort.SetDwords(g_cSurface, 0, std::vector<uint32_t>{1, 2, 3, 4});
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            EXPECT_EQ(thread.Dword(10, lane), lane < 4 ? 1 + lane : 0u) << lane;
            EXPECT_EQ(thread.Dword(20, lane), lane < 4 ? 1 + lane : 0u) << lane;
        }
        for (uint32_t dword = 0; dword < 4; ++dword)
            EXPECT_EQ(bench.dataPort.Dword(g_cSurface, 4 * dword), 101 + dword) << dword;
        EXPECT_EQ(bench.dataPort.Dword(g_cSurface, 16), 0u) << "the surface grew";

        // A typed read of a surface of one row: the odd lanes address the second row, which is not there.
        CDataPortUnit oneRow;
        oneRow.SetTypedSurface(g_cViewIndex, {8, 1, 1, 1, 2});
        oneRow.SetDwords(g_cViewIndex, 0, std::vector<uint32_t>{30, 31, 32, 33, 34, 35, 36, 37});
        CIRBench typed(family);
        const std::string load = typed.Lower(MakeMemory(typed, IR_OPCODE::LOAD_TYPED_2D, 8, 1), "r10 r30 = r2 r3");
        ASSERT_EQ(load.find("status"), std::string::npos) << load;
        const STypedRun loaded = RunLowered(typed, oneRow, {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 0, 1, 0, 1, 0, 1}});
        ASSERT_TRUE(loaded.run.Finished()) << loaded.run.message;
        for (uint32_t lane = 0; lane < 8; ++lane)
            EXPECT_EQ(loaded.response[0][lane], lane % 2 == 0 ? 30 + lane : 0u) << lane;
    }
}

TEST(ModelDataPort, ATwoLaneUntypedReadFillsEachHalfWithTheComponentsOfItsAddress)
{
    // Descriptors by hand: binding-table index, w disabled (bit 11), SIMD mode 0, the generation's untyped read type, one
    // response and one or, with a header first, two message registers. The first half reads from byte 8, the second from
    // byte 32: on a structured surface of 12-byte elements, element 0 at byte 8 and element 2 at byte 8. The vec4 path
    // sends the same read from LoomB to LoomD.
    struct SCase
    {
        RENDER_CORE_FAMILY family;
        SHARED_FUNCTION port;
        uint32_t type;
        uint32_t stride;
        bool hasHeader;
    };
    using enum SHARED_FUNCTION;
    for (const SCase& test : {SCase{LOOM_A, MEMORY_PORT, 5, 0, false}, SCase{LOOM_B, SURFACE_PORT, 1, 0, false},
                              SCase{LOOM_A, MEMORY_PORT, 5, 12, false}, SCase{LOOM_B, SURFACE_PORT, 1, 12, false},
                              SCase{LOOM_C, SURFACE_PORT, 1, 0, false}, SCase{LOOM_C, SURFACE_PORT, 1, 12, false},
                              SCase{LOOM_D, SURFACE_PORT, 1, 0, false}, SCase{LOOM_D, SURFACE_PORT, 1, 12, false},
                              SCase{LOOM_C, SURFACE_PORT, 1, 0, true}, SCase{LOOM_D, SURFACE_PORT, 1, 12, true}})
    {
        SCOPED_TRACE(testing::Message() << GetGenerationName(test.family) << " stride " << test.stride
                                        << (test.hasHeader ? ", header" : ""));
        SPortBench bench(test.family);
        std::vector<uint32_t> words(16);
        for (uint32_t word = 0; word < words.size(); ++word)
            words[word] = 100 + word;
        bench.dataPort.SetDwords(g_cSurface, 0, words);
        CModelThread& thread = bench.Thread();
        const uint32_t addresses = test.hasHeader ? 3 : 2;
        if (test.hasHeader)
            thread.SetDwords(2, {0, 0, 0, 0, 0, 0, 0, 0xFF});
        if (test.stride != 0)
        {
            bench.dataPort.SetStructureStride(g_cSurface, test.stride);
            thread.SetDwords(addresses, {0, 8, 0, 0, 2, 8, 0, 0});
        }
        else
            thread.SetDwords(addresses, {8, 0, 0, 0, 32, 0, 0, 0});
        const uint32_t descriptor = g_cSurface | 8u << 8 | test.type << 14 | (test.hasHeader ? 1u : 0u) << 19 | 1u << 20 |
                                    (test.hasHeader ? 2u : 1u) << 25;
        ExpectOk(bench.emit.Send(test.port, Grf(10), Grf(2), Imm(descriptor)));
        ExpectOk(bench.EndThread());
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        for (uint32_t dword = 0; dword < 8; ++dword)
        {
            const uint32_t component = dword % 4;
            const uint32_t expected = component == 3 ? 0 : (dword < 4 ? 102 : 108) + component;
            EXPECT_EQ(thread.Dword(10, dword), expected) << dword;
        }
    }
}

TEST(ModelDataPort, TwoLaneWritesAtomicsAndTypedMessagesTakeAndFillTheHalfOfEachLane)
{
    // The vec4 path's messages from LoomB on: each half of a register is one lane's, its components in their own channels,
    // and a lane takes part where its half of the channel mask is set. Each message is sent with both lanes and then with
    // the second alone; the raw surface holds 100 + n in word n.
    constexpr uint32_t typed = g_cSurface + 1, counter = g_cSurface + 2, view = g_cSurface + 3;
    const STypedSurface shape{.width = 2, .height = 2, .components = 4, .dimensions = 2};
    const auto texel = [&](uint32_t u, uint32_t v, uint32_t component) {
        return static_cast<uint32_t>(CDataPortUnit::TexelOffset(shape, u, v, 0, component));
    };
    for (const RENDER_CORE_FAMILY family : {LOOM_B, LOOM_C, LOOM_D})
    {
        for (const uint32_t channels : {0xFFu, 0xF0u})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", channels " << HexText(channels));
            const bool hasFirst = channels == 0xFF;
            SPortBench bench(family);
            std::vector<uint32_t> words(16);
            for (uint32_t word = 0; word < words.size(); ++word)
                words[word] = 100 + word;
            bench.dataPort.SetDwords(g_cSurface, 0, words);
            bench.dataPort.SetTypedSurface(typed, shape);
            bench.dataPort.SetDwords(typed, texel(1, 1, 0), std::vector<uint32_t>{40});
            bench.dataPort.SetViewCounter(view, counter);
            bench.dataPort.SetDwords(counter, 0, std::vector<uint32_t>{30});
            CModelThread& thread = bench.Thread();
            thread.SetFlagWord(0, channels);
            const CNativeEmitter lanes = bench.emit.Predicate(0);
            const auto send = [&](uint32_t response, uint32_t payload, SMessageDescriptor descriptor) {
                ExpectOk(lanes.Send(SHARED_FUNCTION::SURFACE_PORT, response == 0 ? Null() : Grf(response), Grf(payload),
                                    Imm(descriptor.bits)));
            };
            const CMessageDescriptorEncoder& encoder = bench.encoder;
            // A write of x, z and w: the first lane at byte 0, the second at byte 32.
            thread.SetDwords(2, {0, 0, 0, 0, 32, 0, 0, 0});
            thread.SetDwords(3, {1, 2, 3, 4, 5, 6, 7, 8});
            send(0, 2, encoder.PackDataPortWriteDescriptor({2}, DATA_PORT::SURFACE, DATA_PORT_WRITE::UNTYPED, 0x2, g_cSurface));
            // An add that returns, both lanes at byte 4: the second sees the first's sum.
            thread.SetDwords(4, {4, 0, 0, 0, 4, 0, 0, 0});
            thread.SetDwords(5, {10, 0, 0, 0, 20, 0, 0, 0});
            send(20, 4,
                 encoder.PackDataPortWriteDescriptor({2, 1}, DATA_PORT::SURFACE, DATA_PORT_WRITE::UNTYPED_ATOMIC_VEC4,
                                                     static_cast<uint32_t>(MODEL_ATOMIC::ADD) | 0x20, g_cSurface));
            // A typed compare-exchange after a zero header: the value in x, what it compares with in y.
            thread.SetDwords(6, {0, 0, 0, 0, 0, 0, 0, 0});
            thread.SetDwords(7, {1, 0, 0, 0, 1, 1, 0, 0});
            thread.SetDwords(8, {7, 0, 0, 0, 9, 40, 0, 0});
            send(21, 6,
                 encoder.PackDataPortWriteDescriptor({3, 1, true}, DATA_PORT::SURFACE, DATA_PORT_WRITE::TYPED_ATOMIC_VEC4,
                                                     static_cast<uint32_t>(MODEL_ATOMIC::COMPARE_EXCHANGE) | 0x20, typed));
            // A typed write at (0, 1) and (1, 0), then a read of x, y and z back from the texels swapped; the header of
            // these holds what the registers before held, which they do not read.
            thread.SetDwords(9, {0, 1, 0, 0, 1, 0, 0, 0});
            thread.SetDwords(10, {11, 12, 13, 14, 15, 16, 17, 18});
            thread.SetDwords(11, {1, 0, 0, 0, 0, 1, 0, 0});
            send(0, 8, encoder.PackDataPortWriteDescriptor({3, 0, true}, DATA_PORT::SURFACE, DATA_PORT_WRITE::TYPED, 0, typed));
            send(22, 10, encoder.PackDataPortReadDescriptor({2, 1, true}, DATA_PORT::SURFACE, DATA_PORT_READ::TYPED, 0x8, typed));
            // A counter step of each lane, the header alone.
            send(23, 6,
                 encoder.PackDataPortWriteDescriptor({1, 1, true}, DATA_PORT::SURFACE, DATA_PORT_WRITE::COUNTER_ATOMIC_VEC4,
                                                     static_cast<uint32_t>(MODEL_ATOMIC::INCREMENT) | 0x20, view));
            ExpectOk(bench.EndThread());
            const SModelRun run = bench.Run();
            ASSERT_TRUE(run.Finished()) << run.message;

            const auto raw = [&](uint32_t word) { return bench.dataPort.Dword(g_cSurface, 4 * word); };
            const uint32_t firstWords[] = {1, 101, 3, 4};
            const uint32_t secondWords[] = {5, 109, 7, 8};
            for (uint32_t word = 0; word < 4; ++word)
            {
                EXPECT_EQ(raw(word), word == 1 ? (hasFirst ? 131u : 121u) : hasFirst ? firstWords[word] : 100 + word);
                EXPECT_EQ(raw(8 + word), secondWords[word]);
            }
            EXPECT_EQ(thread.Dword(20, 0), hasFirst ? 101u : 0u);
            EXPECT_EQ(thread.Dword(20, 4), hasFirst ? 111u : 101u);
            EXPECT_EQ(thread.Dword(20, 5), 0u);
            // Texel (1, 0) held 0, which the first lane's comparison names; texel (1, 1) held 40, which the second's does.
            EXPECT_EQ(thread.Dword(21, 0), 0u);
            EXPECT_EQ(thread.Dword(21, 4), 40u);
            EXPECT_EQ(bench.dataPort.Dword(typed, texel(1, 1, 0)), 9u);
            for (uint32_t component = 0; component < 4; ++component)
            {
                EXPECT_EQ(bench.dataPort.Dword(typed, texel(0, 1, component)), hasFirst ? 11 + component : 0);
                EXPECT_EQ(bench.dataPort.Dword(typed, texel(1, 0, component)), 15 + component);
                EXPECT_EQ(thread.Dword(22, component), hasFirst && component < 3 ? 15 + component : 0);
                EXPECT_EQ(thread.Dword(22, 4 + component), hasFirst && component < 3 ? 11 + component : 0);
            }
            EXPECT_EQ(thread.Dword(23, 0), hasFirst ? 30u : 0u);
            EXPECT_EQ(thread.Dword(23, 4), hasFirst ? 31u : 30u);
            EXPECT_EQ(bench.dataPort.Dword(counter, 0), hasFirst ? 32u : 31u);
        }
    }
}

TEST(ModelDataPort, ATwoLaneMessageStopsOnWhatItCannotAddress)
{
    // Register 2 is the header where the message has one; the lanes' addresses or coordinates follow it. All but the
    // untyped write (type 9) reach a typed surface of 2 x 2 texels.
    const CMessageDescriptorEncoder encoder(LOOM_B);
    const auto write = [&](uint32_t length, bool hasHeader, DATA_PORT_WRITE message, uint32_t control) {
        return encoder.PackDataPortWriteDescriptor({length, 0, hasHeader}, DATA_PORT::SURFACE, message, control, g_cSurface);
    };
    const struct
    {
        const char* what;
        SMessageDescriptor descriptor;
        std::initializer_list<uint32_t> addresses;
        const char* stop;
    } cases[] = {
        {"a coordinate past those of the surface",
         write(3, true, DATA_PORT_WRITE::TYPED, 0),
         {1, 0, 5, 0, 0, 0, 0, 0},
         "a two-lane typed write: 5 in channel 2 of lane 0, past the coordinates of its surface"},
        {"an address between two dwords",
         write(2, false, DATA_PORT_WRITE::UNTYPED, 0),
         {2, 0, 0, 0, 0, 0, 0, 0},
         "lane 0 at byte 2 of binding-table index 7, which is not a multiple of 4"},
        {"a typed atomic without a header",
         write(2, false, DATA_PORT_WRITE::TYPED_ATOMIC_VEC4, static_cast<uint32_t>(MODEL_ATOMIC::ADD)),
         {0, 0, 0, 0, 0, 0, 0, 0},
         "a two-lane typed atomic without a header"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.what);
        SPortBench bench(LOOM_B);
        bench.dataPort.SetDwords(g_cSurface, 0, std::vector<uint32_t>(16, 0));
        if (DESCRIPTOR::MESSAGE_TYPE.Of(test.descriptor.bits) != 9)
            bench.dataPort.SetTypedSurface(g_cSurface, {.width = 2, .height = 2, .dimensions = 2});
        const uint32_t first = DESCRIPTOR::HEADER_PRESENT.Of(test.descriptor.bits) != 0 ? 3 : 2;
        bench.Thread().SetDwords(first, test.addresses);
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::SURFACE_PORT, Null(), Grf(2), Imm(test.descriptor.bits)));
        ExpectOk(bench.EndThread());
        ExpectStopsWith(bench.Run(), test.stop);
    }
}

TEST(ModelDataPort, ASurfacesBoundsCheckDropsWhatATwoLaneWritePutsOutsideIt)
{
    // Lane 0 writes inside the surface, lane 1 outside it: a typed surface of 2 x 2 texels, or an untyped one of sixteen
    // dwords. The run goes on, with lane 0's components in place and nothing past the surface.
    const CMessageDescriptorEncoder encoder(LOOM_B);
    for (const bool isTyped : {true, false})
    {
        SCOPED_TRACE(isTyped ? "typed" : "untyped");
        SPortBench bench(LOOM_B);
        bench.dataPort.SetDwords(g_cSurface, 0, std::vector<uint32_t>(16, 0));
        if (isTyped)
            bench.dataPort.SetTypedSurface(g_cSurface, {.width = 2, .height = 2, .dimensions = 2});
        const uint32_t first = isTyped ? 3 : 2;
        bench.Thread().SetDwords(first, isTyped ? std::initializer_list<uint32_t>{1, 0, 0, 0, 2, 0, 0, 0}
                                                : std::initializer_list<uint32_t>{16, 0, 0, 0, 64, 0, 0, 0});
        bench.Thread().SetDwords(first + 1, {1, 2, 3, 4, 5, 6, 7, 8});
        const SMessageDescriptor descriptor =
            encoder.PackDataPortWriteDescriptor({isTyped ? 3u : 2u, 0, isTyped}, DATA_PORT::SURFACE,
                                                isTyped ? DATA_PORT_WRITE::TYPED : DATA_PORT_WRITE::UNTYPED, 0, g_cSurface);
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::SURFACE_PORT, Null(), Grf(2), Imm(descriptor.bits)));
        ExpectOk(bench.EndThread());
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        for (uint32_t component = 0; component < 4; ++component)
            EXPECT_EQ(bench.dataPort.Dword(g_cSurface, 16 + 4 * component), 1 + component) << component;
        EXPECT_EQ(bench.dataPort.Dword(g_cSurface, 64), 0u) << "the surface grew";
    }
}

/// The messages at 64-bit addresses of LoomC and LoomD: descriptors by hand, the surface placed above 4 GiB so that the high
/// dword of each address counts.
struct SAddressedBench : SPortBench
{
    static constexpr uint64_t g_cBase = 0x1'0000'0000ull;

    explicit SAddressedBench(RENDER_CORE_FAMILY family) : SPortBench(family)
    {
        std::vector<uint32_t> words(16);
        for (uint32_t word = 0; word < words.size(); ++word)
            words[word] = 100 + word;
        dataPort.SetDwords(g_cSurface, 0, words);
        dataPort.SetSurfaceAddress(g_cSurface, g_cBase);
    }

    /// Register 2 holds the address of each half's lane, `offsets` bytes into the surface, in its x and y.
    void SetPairAddresses(uint32_t first, uint32_t second)
    {
        const auto low = [](uint32_t offset) { return static_cast<uint32_t>(g_cBase + offset); };
        const uint32_t high = static_cast<uint32_t>(g_cBase >> 32);
        Thread().SetDwords(2, {low(first), high, 0, 0, low(second), high, 0, 0});
    }

    /// Sends type `type` through the stateless index with `control`, and ends the thread.
    SModelRun SendAndEnd(uint32_t type, uint32_t control, uint32_t length, uint32_t response, uint32_t index = 0xFF)
    {
        const uint32_t descriptor = index | control << 8 | type << 14 | response << 20 | length << 25;
        ExpectOk(emit.Send(SHARED_FUNCTION::SURFACE_PORT, Grf(10), Grf(2), Imm(descriptor)));
        ExpectOk(EndThread());
        return Run();
    }
};

constexpr uint32_t g_cWideRead = 17, g_cWideWrite = 25, g_cWideAtomic = 18, g_cWideAtomicPairs = 19;

TEST(ModelDataPort, TwoLaneMessagesAt64BitAddressesFillAndTakeTheChannelsOfEachHalf)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
    {
        SCOPED_TRACE(GetGenerationName(family));
        {
            // The vec4 path's masked read: w left out, each component in its own channel.
            SAddressedBench bench(family);
            bench.SetPairAddresses(8, 32);
            const SModelRun run = bench.SendAndEnd(g_cWideRead, 0x8, 1, 1);
            ASSERT_TRUE(run.Finished()) << run.message;
            for (uint32_t dword = 0; dword < 8; ++dword)
            {
                const uint32_t component = dword % 4;
                EXPECT_EQ(bench.Thread().Dword(10, dword), component == 3 ? 0 : (dword < 4 ? 102 : 108) + component) << dword;
            }
        }
        {
            // The masked write: y left out, x, z and w taken from their channels.
            SAddressedBench bench(family);
            bench.SetPairAddresses(0, 32);
            bench.Thread().SetDwords(3, {1, 2, 3, 4, 5, 6, 7, 8});
            const SModelRun run = bench.SendAndEnd(g_cWideWrite, 0x2, 2, 0);
            ASSERT_TRUE(run.Finished()) << run.message;
            const uint32_t expected[] = {1, 101, 3, 4, 104, 105, 106, 107, 5, 109, 7, 8};
            for (uint32_t word = 0; word < std::size(expected); ++word)
                EXPECT_EQ(bench.dataPort.Dword(g_cSurface, 4 * word), expected[word]) << word;
        }
        {
            // An add that returns: both lanes at one address, the second seeing the first's sum, each old value in x.
            SAddressedBench bench(family);
            bench.SetPairAddresses(4, 4);
            bench.Thread().SetDwords(3, {10, 0, 0, 0, 20, 0, 0, 0});
            const SModelRun run = bench.SendAndEnd(g_cWideAtomicPairs, static_cast<uint32_t>(MODEL_ATOMIC::ADD) | 0x20, 2, 1);
            ASSERT_TRUE(run.Finished()) << run.message;
            EXPECT_EQ(bench.Thread().Dword(10, 0), 101u);
            EXPECT_EQ(bench.Thread().Dword(10, 4), 111u);
            EXPECT_EQ(bench.dataPort.Dword(g_cSurface, 4), 131u);
        }
        {
            // A compare-exchange without a return: the value in x, what it compares with in y; only the first lane matches.
            SAddressedBench bench(family);
            bench.SetPairAddresses(8, 12);
            bench.Thread().SetDwords(3, {7, 102, 0, 0, 9, 100, 0, 0});
            const SModelRun run =
                bench.SendAndEnd(g_cWideAtomicPairs, static_cast<uint32_t>(MODEL_ATOMIC::COMPARE_EXCHANGE), 2, 0);
            ASSERT_TRUE(run.Finished()) << run.message;
            EXPECT_EQ(bench.dataPort.Dword(g_cSurface, 8), 7u);
            EXPECT_EQ(bench.dataPort.Dword(g_cSurface, 12), 103u);
        }
    }
}

TEST(ModelDataPort, EightLaneMessagesAt64BitAddressesTakeAQuadwordForEachLane)
{
    SAddressedBench bench(LOOM_C);
    CModelThread& thread = bench.Thread();
    // Lane l at byte 4 x (l % 4) of the surface: lanes 4-7 meet lanes 0-3 again.
    for (uint32_t lane = 0; lane < 8; ++lane)
    {
        const uint64_t address = SAddressedBench::g_cBase + 4 * (lane % 4);
        thread.SetDword(2 + lane / 4, 2 * (lane % 4), static_cast<uint32_t>(address));
        thread.SetDword(2 + lane / 4, 2 * (lane % 4) + 1, static_cast<uint32_t>(address >> 32));
    }
    thread.SetDwords(4, {1, 1, 1, 1, 2, 2, 2, 2});
    // An add of eight lanes that returns, then a read of x and y (SIMD8) of each lane's address.
    const uint32_t add = static_cast<uint32_t>(MODEL_ATOMIC::ADD) | 0x20;
    ExpectOk(bench.emit.Send(SHARED_FUNCTION::SURFACE_PORT, Grf(10), Grf(2),
                             Imm(0xFFu | add << 8 | g_cWideAtomic << 14 | 1u << 20 | 3u << 25)));
    ExpectOk(bench.emit.Send(SHARED_FUNCTION::SURFACE_PORT, Grf(12), Grf(2),
                             Imm(0xFFu | (0xCu | 0x20u) << 8 | g_cWideRead << 14 | 2u << 20 | 2u << 25)));
    ExpectOk(bench.EndThread());
    const SModelRun run = bench.Run();
    ASSERT_TRUE(run.Finished()) << run.message;
    for (uint32_t lane = 0; lane < 8; ++lane)
    {
        const uint32_t word = lane % 4;
        EXPECT_EQ(thread.Dword(10, lane), 100 + word + (lane < 4 ? 0 : 1)) << lane;
        EXPECT_EQ(thread.Dword(12, lane), 103 + word) << lane;
        EXPECT_EQ(thread.Dword(13, lane), 101 + word + (word < 3 ? 3 : 0)) << lane;
    }
}

TEST(ModelDataPort, AMessageAt64BitAddressesStopsWhereNoSurfaceLies)
{
    {
        SAddressedBench bench(LOOM_C);
        bench.SetPairAddresses(8, 64);
        ExpectStopsWith(bench.SendAndEnd(g_cWideRead, 0, 1, 1), "lane 1 at 0x1:0x40, where no surface lies");
    }
    {
        SAddressedBench bench(LOOM_D);
        bench.SetPairAddresses(8, 8);
        ExpectStopsWith(bench.SendAndEnd(g_cWideAtomicPairs, 7, 2, 0, g_cSurface), "through binding-table index 7");
    }
    {
        SAddressedBench bench(LOOM_C);
        bench.SetPairAddresses(8, 8);
        ExpectStopsWith(bench.SendAndEnd(g_cWideWrite, 0, 1, 0), "takes 2 payload and 0 response registers, not 1 and 0");
    }
}

TEST(ModelDataPort, ReadsAtTheAddressesOfAClientTakeTheBytesThatLieThere)
{
    constexpr uint32_t wideScattered = 16, oneRegisterBlock = 2;
    {
        // Eight lanes of one dword each, lane l at byte 4 x l.
        SAddressedBench bench(LOOM_C);
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            const uint64_t address = SAddressedBench::g_cBase + 4 * lane;
            bench.Thread().SetDword(2 + lane / 4, 2 * (lane % 4), static_cast<uint32_t>(address));
            bench.Thread().SetDword(2 + lane / 4, 2 * (lane % 4) + 1, static_cast<uint32_t>(address >> 32));
        }
        const SModelRun run = bench.SendAndEnd(wideScattered, 1, 2, 1);
        ASSERT_TRUE(run.Finished()) << run.message;
        for (uint32_t lane = 0; lane < 8; ++lane)
            EXPECT_EQ(bench.Thread().Dword(10, lane), 100 + lane) << lane;
    }
    {
        // A block of 32 bytes at the header's address: inside the surface it takes the bytes there; 16 bytes before the
        // surface's end it runs past it, where nothing guards the address, and the run stops.
        for (const uint32_t start : {16u, 48u})
        {
            SAddressedBench bench(LOOM_C);
            const uint64_t address = SAddressedBench::g_cBase + start;
            bench.Thread().SetDwords(2, {static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32)});
            const SMessageDescriptor descriptor = bench.encoder.PackDataPortReadDescriptor(
                {1, 1, true}, DATA_PORT::SURFACE, DATA_PORT_READ::WIDE_BLOCK, oneRegisterBlock, 0xFF);
            ExpectOk(bench.emit.Width(8).Send(DATA_PORT::SURFACE, Grf(10), Grf(2), Imm(descriptor.bits)));
            ExpectOk(bench.EndThread());
            const SModelRun run = bench.Run();
            if (start == 48)
            {
                ExpectStopsWith(run, "past its surface's end");
                continue;
            }
            ASSERT_TRUE(run.Finished()) << run.message;
            for (uint32_t dword = 0; dword < 8; ++dword)
                EXPECT_EQ(bench.Thread().Dword(10, dword), 104 + dword) << dword;
        }
    }
    {
        // LoomB reaches the address through the stateless index: the header's dword 5 holds its aligned part, and the
        // block's offset counts from there.
        SPortBench bench(LOOM_B);
        std::vector<uint32_t> words(16);
        for (uint32_t word = 0; word < words.size(); ++word)
            words[word] = 100 + word;
        constexpr uint32_t base = 0x10000;
        bench.dataPort.SetDwords(g_cSurface, 0, words);
        bench.dataPort.SetSurfaceAddress(g_cSurface, base);
        bench.Thread().SetDwords(2, {0, 0, 1, 0, 0, base, 0, 0});
        const SMessageDescriptor descriptor = bench.encoder.PackDataPortReadDescriptor(
            {1, 1, true}, DATA_PORT::MEMORY, DATA_PORT_READ::BLOCK, oneRegisterBlock, StatelessIndex(LOOM_B));
        ExpectOk(bench.emit.Width(8).Send(DATA_PORT::MEMORY, Grf(10), Grf(2), Imm(descriptor.bits)));
        ExpectOk(bench.EndThread());
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        for (uint32_t dword = 0; dword < 8; ++dword)
            EXPECT_EQ(bench.Thread().Dword(10, dword), 104 + dword) << dword;
    }
}

TEST(ModelDataPort, ScatteredDwordsWithoutABindingTableEntryStayInTheMemoryOfTheThread)
{
    constexpr uint32_t scatteredSimd8 = 2;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        const uint32_t stateless = StatelessIndex(family);
        const auto scattered = [&](const SPortBench& bench, uint32_t response, uint32_t payload, bool isWrite) {
            const SMessageDescriptor descriptor =
                isWrite ? bench.encoder.PackDataPortWriteDescriptor({3, 0, true}, DATA_PORT::MEMORY,
                                                                    DATA_PORT_WRITE::DWORD_SCATTERED, scatteredSimd8, stateless)
                        : bench.encoder.PackDataPortReadDescriptor({2, 1, true}, DATA_PORT::MEMORY,
                                                                   DATA_PORT_READ::DWORD_SCATTERED, scatteredSimd8, stateless);
            return bench.emit.Width(8).Send(DATA_PORT::MEMORY, isWrite ? Null() : Grf(response), Grf(payload),
                                            Imm(descriptor.bits));
        };

        // Lane l writes 100 + l to dword 7 - l; the read takes dword l, and with a global offset of 2 in the header dword
        // l + 2.
        SPortBench bench(family);
        CModelThread& thread = bench.Thread();
        thread.SetDwords(3, {7, 6, 5, 4, 3, 2, 1, 0});
        thread.SetDwords(4, {100, 101, 102, 103, 104, 105, 106, 107});
        thread.SetDwords(6, {0, 1, 2, 3, 4, 5, 6, 7});
        thread.SetDwords(8, {0, 0, 2, 0, 0, 0, 0, 0});
        thread.SetDwords(9, {0, 1, 2, 3, 4, 5, 0, 1});
        ExpectOk(scattered(bench, 0, 2, true));
        ExpectOk(scattered(bench, 10, 5, false));
        ExpectOk(scattered(bench, 11, 8, false));
        ExpectOk(bench.EndThread());
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            EXPECT_EQ(thread.Dword(10, lane), 107 - lane) << lane;
            EXPECT_EQ(thread.Dword(11, lane), 107 - (lane % 6 + 2)) << lane;
        }

        // Nothing wrote dword 8.
        SPortBench unwritten(family);
        unwritten.Thread().SetDwords(3, {0, 1, 2, 3, 4, 5, 6, 7});
        unwritten.Thread().SetDwords(6, {0, 1, 2, 3, 4, 5, 6, 8});
        ExpectOk(scattered(unwritten, 0, 2, true));
        ExpectOk(scattered(unwritten, 10, 5, false));
        ExpectOk(unwritten.EndThread());
        ExpectStopsWith(unwritten.Run(), "lane 7, binding-table index " + std::to_string(stateless) +
                                             " at byte 32, in stateless memory that the thread has not written");

        // A write four gigabytes on reaches no memory: the run stops there.
        SPortBench astray(family);
        astray.Thread().SetDwords(3, {0, 1, 2, 3, 4, 5, 6, 0x40000000});
        ExpectOk(scattered(astray, 0, 2, true));
        ExpectOk(astray.EndThread());
        ExpectStopsWith(astray.Run(), "lane 7, binding-table index " + std::to_string(stateless) + " at byte 4294967296");
    }
}

TEST(ModelDataPort, EveryAtomicOperation)
{
    struct
    {
        DATA_PORT_ATOMIC operation;
        uint32_t operands;
        uint32_t memory; ///< After the atomic on 0xFFFFFFF0 with the data 5 and the comparison 0xFFFFFFF0
        uint32_t returned;
    } const cases[] = {
        {DATA_PORT_ATOMIC::AND, 1, 0, 0xFFFFFFF0},
        {DATA_PORT_ATOMIC::OR, 1, 0xFFFFFFF5, 0xFFFFFFF0},
        {DATA_PORT_ATOMIC::XOR, 1, 0xFFFFFFF5, 0xFFFFFFF0},
        {DATA_PORT_ATOMIC::EXCHANGE, 1, 5, 0xFFFFFFF0},
        {DATA_PORT_ATOMIC::INCREMENT, 0, 0xFFFFFFF1, 0xFFFFFFF0},
        {DATA_PORT_ATOMIC::DECREMENT, 0, 0xFFFFFFEF, 0xFFFFFFF0},
        {DATA_PORT_ATOMIC::ADD, 1, 0xFFFFFFF5, 0xFFFFFFF0},
        {DATA_PORT_ATOMIC::SUBTRACT, 1, 0xFFFFFFEB, 0xFFFFFFF0},
        {DATA_PORT_ATOMIC::MAX_SIGNED, 1, 5, 0xFFFFFFF0},
        {DATA_PORT_ATOMIC::MIN_SIGNED, 1, 0xFFFFFFF0, 0xFFFFFFF0},
        {DATA_PORT_ATOMIC::MAX_UNSIGNED, 1, 0xFFFFFFF0, 0xFFFFFFF0},
        {DATA_PORT_ATOMIC::MIN_UNSIGNED, 1, 5, 0xFFFFFFF0},
        {DATA_PORT_ATOMIC::COMPARE_EXCHANGE, 2, 5, 0xFFFFFFF0},
        {DATA_PORT_ATOMIC::PRE_DECREMENT, 0, 0xFFFFFFEF, 0xFFFFFFEF},
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const auto& test : cases)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", atomic " << static_cast<uint32_t>(test.operation));
            SPortBench bench(family);
            // SIMD16, lane 9 alone at byte 36.
            CModelThread& thread = bench.Thread();
            thread.SetDwords(3, {0, 36});
            thread.SetDwords(5, {0, 5});
            thread.SetDwords(7, {0, 0xFFFFFFF0});
            thread.SetFlagWord(0, 1u << 9);
            ExpectOk(bench.Atomic(bench.emit.Predicate(0), 20, 2, test.operation, test.operands, 16));
            ExpectOk(bench.EndThread());
            bench.dataPort.SetDwords(g_cSurface, 36, std::vector<uint32_t>{0xFFFFFFF0});
            const SModelRun run = bench.Run();
            ASSERT_TRUE(run.Finished()) << run.message;
            EXPECT_EQ(bench.dataPort.Dword(g_cSurface, 36), test.memory);
            EXPECT_EQ(thread.Dword(21, 1), test.returned);
        }
    }
}

TEST(ModelDataPort, WhatTheUnitCannotServeStopsTheRunWithItsName)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        // Shared memory has no bounds check: a read past it stops the run.
        SPortBench outside(family);
        outside.dataPort.SetSharedMemoryIndex(g_cSurface);
        outside.Thread().SetDwords(2, {0, 4, 8, 12, 16, 20, 24, 28});
        ExpectOk(outside.Read(10, 2, 1, 8));
        ExpectOk(outside.EndThread());
        ExpectStopsWith(outside.Run(), "an untyped read outside its surface: lane 0, binding-table index 7 at byte 0");

        // An address between two dwords, plain or as an element and an offset in it.
        for (const bool isStructured : {false, true})
        {
            SPortBench between(family);
            between.Thread().SetDwords(2, {0, 4, isStructured ? 2u : 9u, 12, 16, 20, 24, 28});
            between.Thread().SetDwords(3, {0, 0, 1, 0, 0, 0, 0, 0});
            between.dataPort.SetStructureStride(g_cSurface, 4);
            const uint32_t addressRows = isStructured ? 2 : 1;
            ExpectOk(between.emit.Width(8).Send(
                UntypedPort(family), Grf(10), Grf(2),
                Imm(between.encoder
                        .PackDataPortReadDescriptor({addressRows, 1}, UntypedPort(family), DATA_PORT_READ::UNTYPED,
                                                    UntypedControl(1, 8), g_cSurface)
                        .bits)));
            ExpectOk(between.EndThread());
            between.dataPort.SetDwords(g_cSurface, 0, std::vector<uint32_t>(16, 0));
            ExpectStopsWith(between.Run(), "lane 2 at byte 9 of binding-table index 7, which is not a multiple of 4");
        }

        // A message type that no generation gives to an untyped message on the port.
        SPortBench unknown(family);
        ExpectOk(unknown.emit.Send(UntypedPort(family), Grf(10), Grf(2),
                                   Imm(PackDescriptor({1, 1}, DESCRIPTOR::MESSAGE_TYPE.Mask() & (14u << 14)).bits)));
        ExpectOk(unknown.EndThread());
        ExpectStopsWith(unknown.Run(), "with message type 14: descriptor");

        SPortBench badMode(family);
        // SIMD modes 0 to 2 are two, sixteen and eight lanes.
        const uint32_t control = UntypedControl(1, 8) | 48u;
        ExpectOk(badMode.emit.Send(
            UntypedPort(family), Null(), Grf(2),
            Imm(badMode.encoder
                    .PackDataPortWriteDescriptor({2}, UntypedPort(family), DATA_PORT_WRITE::UNTYPED, control, g_cSurface)
                    .bits)));
        ExpectOk(badMode.EndThread());
        ExpectStopsWith(badMode.Run(), "an untyped write with SIMD mode 3, which has no meaning");

        SPortBench badLength(family);
        ExpectOk(badLength.emit.Send(UntypedPort(family), Null(), Grf(2),
                                     Imm(badLength.encoder
                                             .PackDataPortWriteDescriptor({2}, UntypedPort(family), DATA_PORT_WRITE::UNTYPED,
                                                                          UntypedControl(3, 8), g_cSurface)
                                             .bits)));
        ExpectOk(badLength.EndThread());
        ExpectStopsWith(badLength.Run(), "takes 3 (or with an element index 4) payload and 0 response registers, not 2 and 0");

        // A block of size code 1 has no meaning that the model knows.
        SPortBench badBlock(family);
        ExpectOk(badBlock.emit.Send(
            DATA_PORT::MEMORY, Grf(10), Grf(2),
            Imm(badBlock.encoder.PackDataPortReadDescriptor({1, 1, true}, DATA_PORT::MEMORY, DATA_PORT_READ::BLOCK, 1, g_cSurface)
                    .bits)));
        ExpectOk(badBlock.EndThread());
        ExpectStopsWith(badBlock.Run(), "a block read with message control 0x1, which has no meaning");

        SPortBench badAtomic(family);
        ExpectOk(badAtomic.emit.Send(
            UntypedPort(family), Null(), Grf(2),
            Imm(badAtomic.encoder
                    .PackDataPortWriteDescriptor({2}, UntypedPort(family), DATA_PORT_WRITE::UNTYPED_ATOMIC, 9 | 16, g_cSurface)
                    .bits)));
        ExpectOk(badAtomic.EndThread());
        ExpectStopsWith(badAtomic.Run(), "operation code 9, which has no meaning");

        // A counter atomic names its lanes in its header, and reaches only a view that has a counter.
        if (family == LOOM_A)
            continue;
        for (const bool hasHeader : {false, true})
        {
            SPortBench badCounter(family);
            badCounter.dataPort.SetViewCounter(g_cSurface + 1, g_cSurface + 2);
            ExpectOk(badCounter.emit.Send(
                DATA_PORT::SURFACE, Grf(10), Grf(2),
                Imm(badCounter.encoder
                        .PackDataPortWriteDescriptor({1, 1, hasHeader}, DATA_PORT::SURFACE, DATA_PORT_WRITE::COUNTER_ATOMIC,
                                                     AtomicControl(DATA_PORT_ATOMIC::INCREMENT, 8, true), g_cSurface)
                        .bits)));
            ExpectOk(badCounter.EndThread());
            ExpectStopsWith(badCounter.Run(),
                            hasHeader ? "a counter atomic to binding-table index 7, which holds no view with a counter"
                                      : "a counter atomic without the header that names its lanes");
        }
    }
}

TEST(ModelDataPort, ATypedMessageStopsOnWhatItCannotAddress)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        const std::vector<std::array<uint32_t, 8>> sources = {{0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 1, 1, 1, 1}};
        // The operand after the padding has no meaning that the model knows unless it is 0.
        CDataPortUnit dataPort;
        dataPort.SetTypedSurface(g_cViewIndex, {8, 1, 1, 1, 1});
        CIRBench padded(family);
        padded.Lower(MakeMemory(padded, IR_OPCODE::STORE_TYPED_EXTRA_1D, 8, 1), "r20 = r2 #5 r3");
        ExpectStopsWith(RunLowered(padded, dataPort, sources).run, "with 5 in payload register 4 past the coordinates");

        // Components that the surface lacks, and a surface that is not typed.
        CIRBench wide(family);
        wide.Lower(MakeMemory(wide, IR_OPCODE::LOAD_TYPED_1D, 8, 3), "r10 r30 = r2");
        ExpectStopsWith(RunLowered(wide, dataPort, sources).run, "a typed read of component 1 of a surface with 1");
        CDataPortUnit untyped;
        ExpectStopsWith(RunLowered(wide, untyped, sources).run, "which holds no typed surface");
    }
}

} // namespace
} // namespace TARN
