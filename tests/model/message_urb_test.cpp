#include "tests/model/message_bench.h"

namespace TARN
{

namespace
{

TEST(ModelUrb, WritesFillTheSlotsOfTheEntriesThatTheyName)
{
    // Descriptors by hand: operation, offset, header present (bit 19), message length (bits 25-28), end of thread (bit 31).
    constexpr uint32_t header = 1u << 19, endOfThread = 1u << 31;
    const auto length = [](uint32_t registers) { return registers << 25; };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SModelBench bench(family);
        CUrbUnit urb;
        bench.model.AddUnit(urb);
        CModelThread& thread = bench.Thread();
        const bool isLaneWrite = family >= LOOM_C;
        if (isLaneWrite)
        {
            // Eight lanes with the handles 10-17, lane 2 off: slots 3 and 4 from eight data registers, channel by channel.
            thread.SetDwords(2, {10, 11, 12, 13, 14, 15, 16, 17});
            for (uint32_t reg = 0; reg < 8; ++reg)
                thread.SetDwords(3 + reg, {100 * reg, 100 * reg + 1, 100 * reg + 2, 100 * reg + 3, 100 * reg + 4, 100 * reg + 5,
                                           100 * reg + 6, 100 * reg + 7});
            thread.SetFlagWord(0, 0xFB);
            ExpectOk(bench.emit.Predicate(0).Send(SHARED_FUNCTION::URB, Null(), Grf(2),
                                                  Imm(7u | 3u << 4 | header | length(9) | endOfThread)));
        }
        else
        {
            // Two vertices, the first in the low half: three slots from slot pair 1 (slot 2) on. Bits 8 to 15 of header
            // dword 5 enable the dwords of each data register: all but channel w of the first vertex.
            thread.SetDwords(2, {0xAB, 0, 0, 0, 0, 0xF700});
            thread.SetDwords(3, {1, 2, 3, 4, 5, 6, 7, 8});
            thread.SetDwords(4, {9, 10, 11, 12, 13, 14, 15, 16});
            thread.SetDwords(5, {17, 18, 19, 20, 21, 22, 23, 24});
            ExpectOk(bench.emit.Send(SHARED_FUNCTION::URB, Null(), Grf(2),
                                     Imm(0u | 1u << 3 | 1u << 14 | header | length(4) | endOfThread)));
        }
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        if (isLaneWrite)
        {
            for (uint32_t lane = 0; lane < 8; ++lane)
            {
                const CUrbUnit::Entry& entry = urb.EntryOf(10 + lane);
                if (lane == 2)
                {
                    EXPECT_TRUE(entry.empty());
                    continue;
                }
                ASSERT_EQ(entry.size(), 2u);
                EXPECT_EQ(entry.at(3), (CUrbUnit::Slot{lane, 100 + lane, 200 + lane, 300 + lane}));
                EXPECT_EQ(entry.at(4), (CUrbUnit::Slot{400 + lane, 500 + lane, 600 + lane, 700 + lane}));
            }
        }
        else
        {
            EXPECT_EQ(urb.EntryOf(0).at(2), (CUrbUnit::Slot{1, 2, 3, 0}));
            EXPECT_EQ(urb.EntryOf(1).at(3), (CUrbUnit::Slot{13, 14, 15, 16}));
            EXPECT_EQ(urb.EntryOf(1).at(4), (CUrbUnit::Slot{21, 22, 23, 24}));
            EXPECT_EQ(urb.EntryOf(0).size(), 3u);
        }

        // An atomic of a run whose invocations count in no counter stops it by name.
        SModelBench unknown(family);
        CUrbUnit other;
        unknown.model.AddUnit(other);
        ExpectOk(unknown.emit.Send(SHARED_FUNCTION::URB, Null(), Grf(2), Imm(4u | header | length(2))));
        ExpectOk(unknown.EndThread());
        ExpectStopsWith(unknown.Run(), "count in no counter");
    }
}

TEST(ModelUrb, EachInvocationCountsItselfAndTheLastClosesTheCounter)
{
    // The invocation atomics, laid out alike on every generation: the operation in bits 0-2, the counter in bits 3-13.
    // A returning atomic of two halves answers the count before each half's, low half first; the closing atomic must come
    // once every invocation has counted.
    constexpr uint32_t header = 1u << 19, response = 1u << 20, counter = 5u << 3;
    const auto length = [](uint32_t registers) { return registers << 25; };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const bool closesEarly : {false, true})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << (closesEarly ? ", closed early" : ""));
            SModelBench bench(family);
            CUrbUnit urb;
            CUrbUnit::Counters counters = {{5, 1}};
            urb.ShareCounters(counters, closesEarly ? 4 : 3);
            bench.model.AddUnit(urb);
            ExpectOk(bench.emit.NoMask().Send(SHARED_FUNCTION::URB, Grf(6), Grf(2),
                                              Imm(5u | counter | header | response | length(1))));
            ExpectOk(bench.emit.NoMask().Send(SHARED_FUNCTION::URB, Null(), Grf(2), Imm(4u | counter | header | length(1))));
            ExpectOk(bench.EndThread());
            const SModelRun run = bench.Run();
            if (closesEarly)
            {
                ExpectStopsWith(run, "closes counter 5 after 3 of its 4 invocations");
                continue;
            }
            ASSERT_TRUE(run.Finished()) << run.message;
            EXPECT_EQ(bench.Thread().Dword(6, 0), 1u);
            EXPECT_EQ(bench.Thread().Dword(6, 4), 2u);
            EXPECT_EQ(counters.at(5), 3u);
        }
    }
}

TEST(ModelUrb, TwoRowMessagesReachTheEntryThatTheirHeaderNames)
{
    // With the single-row bit clear: the handle in the low bits of header dword 0, the per-slot offset in dword 3, the dword
    // enables in bits 8 to 15 of dword 5 and, for a read, the half of its register in bit 16. A write of many rows takes two
    // slots a data register from its offset in pairs on; a write of one row and a read count slots.
    constexpr uint32_t header = 1u << 19;
    const auto lengths = [](uint32_t message, uint32_t response) { return message << 25 | response << 20; };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        const SUrbPairFields& fields = family >= LOOM_C ? g_cUrbPairFieldsLoomC : g_cUrbPairFieldsLoomA;
        const auto place = [](SDescriptorField field, uint32_t value) { return value << field.shift & field.Mask(); };
        const auto descriptor = [&](URB_OPERATION operation, uint32_t offset, bool hasSlotOffsets) {
            return place(fields.operation, static_cast<uint32_t>(operation)) | place(fields.offset, offset) |
                   place(fields.slotOffsets, hasSlotOffsets ? 1 : 0) | header;
        };
        SModelBench bench(family);
        CUrbUnit urb;
        bench.model.AddUnit(urb);
        CModelThread& thread = bench.Thread();
        // Slots 2 to 5 from pair 1, dword 0 of each data register left out.
        thread.SetDwords(2, {0x20040, 0, 0, 0, 0, 0xFE00});
        thread.SetDwords(3, {1, 2, 3, 4, 5, 6, 7, 8});
        thread.SetDwords(4, {9, 10, 11, 12, 13, 14, 15, 16});
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::URB, Null(), Grf(2),
                                 Imm(descriptor(URB_OPERATION::WRITE, 1, false) | lengths(3, 0))));
        // One row at slot 4 + 3 from the low half, channels x and w.
        thread.SetDwords(6, {0x40, 0, 0, 3, 0, 0x900});
        thread.SetDwords(7, {21, 22, 23, 24, 25, 26, 27, 28});
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::URB, Null(), Grf(6),
                                 Imm(descriptor(URB_OPERATION::WRITE_SINGLE, 4, true) | lengths(2, 0))));
        // Slot 3 read into the upper half of r11, whose lower half keeps what it held.
        thread.SetDwords(8, {0x40, 0, 0, 3, 0, 0x10F00});
        thread.SetDwords(11, {91, 92, 93, 94, 95, 96, 97, 98});
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::URB, Grf(11), Grf(8),
                                 Imm(descriptor(URB_OPERATION::READ_SINGLE, 0, true) | lengths(1, 1))));
        // Slots 4 and 5 read into the whole of r12; slots 7 and 8 into r13, whose upper half keeps what it held, for the
        // entry holds no slot 8.
        thread.SetDwords(9, {0x40, 0, 0, 2, 0, 0xFF00});
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::URB, Grf(12), Grf(9),
                                 Imm(descriptor(URB_OPERATION::READ_SINGLE, 2, true) | lengths(1, 1))));
        thread.SetDwords(10, {0x40, 0, 0, 0, 0, 0xFF00});
        thread.SetDwords(13, {81, 82, 83, 84, 85, 86, 87, 88});
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::URB, Grf(13), Grf(10),
                                 Imm(descriptor(URB_OPERATION::READ_SINGLE, 7, false) | lengths(1, 1))));
        ExpectOk(bench.EndThread());
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        const CUrbUnit::Entry& entry = urb.EntryOf(0x40);
        ASSERT_EQ(entry.size(), 5u);
        EXPECT_EQ(entry.at(2), (CUrbUnit::Slot{0, 2, 3, 4}));
        EXPECT_EQ(entry.at(3), (CUrbUnit::Slot{5, 6, 7, 8}));
        EXPECT_EQ(entry.at(4), (CUrbUnit::Slot{0, 10, 11, 12}));
        EXPECT_EQ(entry.at(5), (CUrbUnit::Slot{13, 14, 15, 16}));
        EXPECT_EQ(entry.at(7), (CUrbUnit::Slot{21, 0, 0, 24}));
        // The channels that no write reached (x of slot 4, y and z of slot 7) read as unknown.
        const uint32_t upperKept[8] = {21, 0, 0, 24, 85, 86, 87, 88};
        const auto isUnknown = [&](uint32_t reg, uint32_t dword) {
            return thread.IsUnknown(thread.Register(reg).data() + dword * sizeof(uint32_t), sizeof(uint32_t));
        };
        for (uint32_t dword = 0; dword < 8; ++dword)
        {
            EXPECT_EQ(thread.Dword(11, dword), dword < 4 ? 91 + dword : 5 + dword - 4) << "dword " << dword;
            EXPECT_FALSE(isUnknown(11, dword)) << "dword " << dword;
            if (dword != 0)
            {
                EXPECT_EQ(thread.Dword(12, dword), 9 + dword) << "dword " << dword;
            }
            EXPECT_EQ(isUnknown(12, dword), dword == 0) << "dword " << dword;
            if (dword != 1 && dword != 2)
            {
                EXPECT_EQ(thread.Dword(13, dword), upperKept[dword]) << "dword " << dword;
            }
            EXPECT_EQ(isUnknown(13, dword), dword == 1 || dword == 2) << "dword " << dword;
        }

        // Unknown data in the dwords that the header disables is passed by; in a dword that it enables it stops the run,
        // unless the run keeps unknown data, which then marks the channel it reaches.
        const struct
        {
            uint32_t enables;
            bool keeps;
            const char* stop;
        } unknownData[] = {{0xEE00, false, nullptr}, {0xFF00, false, "whose payload register 1 holds"}, {0xFF00, true, nullptr}};
        for (const auto& test : unknownData)
        {
            SModelBench halves(family);
            CUrbUnit written;
            if (test.keeps)
                written.KeepUnknownData();
            halves.model.AddUnit(written);
            halves.Thread().SetDwords(2, {0x40, 0, 0, 0, 0, test.enables});
            halves.Thread().SetDwords(3, {1, 2, 3, 4, 5, 6, 7, 8});
            ASSERT_TRUE(halves.Thread().MarkUnknown(halves.Thread().Register(3).data(), sizeof(uint32_t), true));
            ASSERT_TRUE(halves.Thread().MarkUnknown(halves.Thread().Register(3).data() + 16, sizeof(uint32_t), true));
            ExpectOk(halves.emit.Send(SHARED_FUNCTION::URB, Null(), Grf(2),
                                      Imm(descriptor(URB_OPERATION::WRITE_SINGLE, 2, false) | lengths(2, 0))));
            ExpectOk(halves.EndThread());
            const SModelRun wrote = halves.Run();
            if (test.stop)
            {
                ExpectStopsWith(wrote, test.stop);
                continue;
            }
            ASSERT_TRUE(wrote.Finished()) << wrote.message;
            EXPECT_EQ(written.EntryOf(0x40).at(2), (CUrbUnit::Slot{test.keeps ? 1u : 0u, 2, 3, 4}));
            EXPECT_EQ(written.EntryOf(0x40).at(3), (CUrbUnit::Slot{test.keeps ? 5u : 0u, 6, 7, 8}));
            EXPECT_EQ(written.UnknownChannels(0x40, 2), 1u);
            EXPECT_EQ(written.UnknownChannels(0x40, 3), 1u);
        }

        // Neither two slots into the upper half, nor slots of which the entry holds none.
        const struct
        {
            uint32_t offset;
            uint32_t control;
            const char* stop;
        } refused[] = {{2, 0x1FF00, "or two into the whole register"}, {8, 0xFF00, "which holds nothing"}};
        for (const auto& test : refused)
        {
            SModelBench bad(family);
            bad.model.AddUnit(urb);
            bad.Thread().SetDwords(2, {0x40, 0, 0, 0, 0, test.control});
            ExpectOk(bad.emit.Send(SHARED_FUNCTION::URB, Grf(4), Grf(2),
                                   Imm(descriptor(URB_OPERATION::READ_SINGLE, test.offset, false) | lengths(1, 1))));
            ExpectOk(bad.EndThread());
            ExpectStopsWith(bad.Run(), test.stop);
        }

        // A write that names a half has no meaning that the model knows.
        SModelBench unknown(family);
        CUrbUnit other;
        unknown.model.AddUnit(other);
        unknown.Thread().SetDwords(2, {0x40, 0, 0, 0, 0, 0x10F00});
        ExpectOk(unknown.emit.Send(SHARED_FUNCTION::URB, Null(), Grf(2),
                                   Imm(descriptor(URB_OPERATION::WRITE_SINGLE, 0, false) | lengths(2, 0))));
        ExpectOk(unknown.EndThread());
        ExpectStopsWith(unknown.Run(), "bit 16 of header dword 5");
    }
}

// On LoomA and LoomB a read of either mode with bit 15 set hands back the entries that it names: the two-vertex form those of
// header dwords 0 and 1, the two-row form that of dword 0, whatever its dword 5 holds. An entry goes back once, and nothing
// reads it after.
TEST(ModelUrb, ChannelsThatNoWriteEnabledReadAsUnknown)
{
    // A write that enables some channels of a slot that nothing wrote before leaves the others as the entry held them, which
    // the model does not know; a read of the slot answers them as unknown. A vertex that the write enables nothing of gets no
    // slot.
    constexpr uint32_t header = 1u << 19;
    const auto lengths = [](uint32_t message, uint32_t response) { return message << 25 | response << 20; };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SModelBench bench(family);
        CUrbUnit urb;
        bench.model.AddUnit(urb);
        CModelThread& thread = bench.Thread();
        const bool isLoomC = family >= LOOM_C;
        const uint32_t pairWrite = isLoomC ? 1u | 2u << 4 | 1u << 15 : 1u | 2u << 3 | 1u << 14;
        const uint32_t pairRead = isLoomC ? 3u | 2u << 4 | 1u << 15 : 3u | 2u << 3 | 1u << 14;
        // One row at slot 2: channels x, y and z of the first vertex, nothing of the second. Then both halves read slot 2 of
        // the first vertex's entry.
        thread.SetDwords(2, {0, 0, 0, 0, 0, 0x0700});
        thread.SetDwords(3, {1, 2, 3, 4, 5, 6, 7, 8});
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::URB, Null(), Grf(2), Imm(pairWrite | header | lengths(2, 0))));
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::URB, Grf(10), Grf(2), Imm(pairRead | header | lengths(1, 1))));
        ExpectOk(bench.EndThread());
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        EXPECT_TRUE(urb.EntryOf(1).empty());
        for (uint32_t half = 0; half < 2; ++half)
        {
            const uint8_t* read = thread.Register(10).data() + 16 * half;
            for (uint32_t channel = 0; channel < 3; ++channel)
                EXPECT_EQ(thread.Dword(10, 4 * half + channel), 1 + channel);
            EXPECT_FALSE(thread.IsUnknown(read, 12));
            EXPECT_TRUE(thread.IsUnknown(read + 12, 4));
        }
    }
}

TEST(ModelUrb, ReleasingReadsHandEachEntryBackOnce)
{
    constexpr uint32_t readSingle = 3, singleRow = 1u << 14, release = 1u << 15, header = 1u << 19;
    constexpr uint32_t lengths = 1u << 25 | 1u << 20;
    const auto run = [](const std::vector<std::pair<std::vector<uint32_t>, uint32_t>>& reads) {
        SModelBench bench(LOOM_A);
        CUrbUnit urb;
        for (const uint32_t handle : {0x100u, 0x101u, 0x102u})
            urb.Fill(handle, 0, {1, 2, 3, 4});
        bench.model.AddUnit(urb);
        // Each header in a register of its own, the answers into r10.
        uint32_t reg = 2;
        for (const auto& [dwords, descriptor] : reads)
        {
            for (uint32_t dword = 0; dword < dwords.size(); ++dword)
                bench.Thread().SetDword(reg, dword, dwords[dword]);
            ExpectOk(bench.emit.Send(SHARED_FUNCTION::URB, Grf(10), Grf(reg++), Imm(descriptor)));
        }
        ExpectOk(bench.EndThread());
        return bench.Run();
    };
    const std::vector<uint32_t> pair = {0x100, 0x101}, last = {0x102, 0, 0, 0, 0, 0x20000};
    const uint32_t releasePair = readSingle | singleRow | release | header | lengths;
    const uint32_t releaseOne = readSingle | release | header | lengths;
    const SModelRun handedBack = run({{pair, releasePair}, {last, releaseOne}});
    EXPECT_TRUE(handedBack.Finished()) << handedBack.message;
    ExpectStopsWith(run({{pair, releasePair}, {{0x101}, releaseOne}}), "hands back entry 257 a second time");
    ExpectStopsWith(run({{last, releaseOne}, {{0x102, 0x100}, readSingle | singleRow | header | lengths}}),
                    "entry 258, which a read handed back before");
}

TEST(ModelUrb, ReadsAndWritesReachTheSlotsAtTheirOffsets)
{
    constexpr uint32_t header = 1u << 19;
    const auto lengths = [](uint32_t message, uint32_t response) { return message << 25 | response << 20; };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SModelBench bench(family);
        CUrbUnit urb;
        bench.model.AddUnit(urb);
        CModelThread& thread = bench.Thread();
        for (uint32_t slot = 0; slot < 8; ++slot)
            urb.Fill(0x40, slot, {10 * slot, 10 * slot + 1, 10 * slot + 2, 10 * slot + 3});
        if (family >= LOOM_C)
        {
            // Lane l reads two slots from slot 1 + l of entry 0x40 (per-slot offsets, bit 17): eight rows, one channel each.
            thread.SetDwords(2, {0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40});
            thread.SetDwords(3, {0, 1, 2, 3, 4, 5, 0, 0});
            ExpectOk(
                bench.emit.Send(SHARED_FUNCTION::URB, Grf(10), Grf(2), Imm(8u | 1u << 4 | 1u << 17 | header | lengths(2, 8))));
            // Then each lane writes the slots 1 and 2 of its own entry with its channel mask (bit 15): lane l keeps channel l of
            // the eight.
            thread.SetDwords(20, {0, 1, 2, 3, 4, 5, 6, 7});
            thread.SetDwords(21, {1u << 16, 2u << 16, 4u << 16, 8u << 16, 16u << 16, 32u << 16, 64u << 16, 128u << 16});
            for (uint32_t reg = 0; reg < 8; ++reg)
                thread.SetDwords(22 + reg, {reg + 1, reg + 1, reg + 1, reg + 1, reg + 1, reg + 1, reg + 1, reg + 1});
            ExpectOk(
                bench.emit.Send(SHARED_FUNCTION::URB, Null(), Grf(20), Imm(7u | 1u << 4 | 1u << 15 | header | lengths(10, 0))));
        }
        else
        {
            // Per-slot offsets (bit 16) 2 and 5 in header dwords 3 and 4, both slots of entry 0x40, from slot 1 on; then a write
            // of one row at slot 3 of both vertices' entries, every dword enabled.
            thread.SetDwords(2, {0x40, 0x40, 0, 2, 5, 0xFF00, 0, 0});
            ExpectOk(bench.emit.Send(SHARED_FUNCTION::URB, Grf(10), Grf(2),
                                     Imm(3u | 1u << 3 | 1u << 14 | 1u << 16 | header | lengths(1, 1))));
            thread.SetDwords(3, {1, 2, 3, 4, 5, 6, 7, 8});
            ExpectOk(
                bench.emit.Send(SHARED_FUNCTION::URB, Null(), Grf(2), Imm(1u | 3u << 3 | 1u << 14 | header | lengths(2, 0))));
        }
        ExpectOk(bench.EndThread());
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        if (family >= LOOM_C)
        {
            for (uint32_t lane = 0; lane < 8; ++lane)
            {
                const uint32_t first = 1 + (lane < 6 ? lane : 0);
                for (uint32_t row = 0; row < 8; ++row)
                    EXPECT_EQ(thread.Dword(10 + row, lane), 10 * (first + row / 4) + row % 4)
                        << "lane " << lane << " row " << row;
                const CUrbUnit::Entry& entry = urb.EntryOf(lane);
                ASSERT_EQ(entry.size(), 1u);
                const uint32_t slot = lane < 4 ? 1 : 2;
                EXPECT_EQ(entry.at(slot)[lane % 4], lane + 1);
            }
        }
        else
        {
            EXPECT_EQ(thread.Dword(10, 0), 30u);
            EXPECT_EQ(thread.Dword(10, 3), 33u);
            EXPECT_EQ(thread.Dword(10, 4), 60u);
            EXPECT_EQ(thread.Dword(10, 7), 63u);
            EXPECT_EQ(urb.EntryOf(0).at(3), (CUrbUnit::Slot{1, 2, 3, 4}));
            EXPECT_EQ(urb.EntryOf(1).at(3), (CUrbUnit::Slot{5, 6, 7, 8}));
        }

        // From LoomC on the vec4 path's two-vertex write takes its fields where that generation puts them: single-row bit 15,
        // the offset in pairs of slots from bit 4.
        if (family >= LOOM_C)
        {
            SModelBench pairs(family);
            CUrbUnit written;
            pairs.model.AddUnit(written);
            pairs.Thread().SetDwords(2, {0, 0, 0, 0, 0, 0xFF00});
            pairs.Thread().SetDwords(3, {1, 2, 3, 4, 5, 6, 7, 8});
            ExpectOk(
                pairs.emit.Send(SHARED_FUNCTION::URB, Null(), Grf(2), Imm(0u | 1u << 4 | 1u << 15 | header | lengths(2, 0))));
            ExpectOk(pairs.EndThread());
            const SModelRun wrote = pairs.Run();
            ASSERT_TRUE(wrote.Finished()) << wrote.message;
            EXPECT_EQ(written.EntryOf(0).at(2), (CUrbUnit::Slot{1, 2, 3, 4}));
            EXPECT_EQ(written.EntryOf(1).at(2), (CUrbUnit::Slot{5, 6, 7, 8}));
        }

        // A two-vertex write may carry unknown data in the half of a vertex whose channels it leaves out, or whose dwords its
        // header disables, which it passes by; in a half that it writes, unknown data stops the run.
        const struct
        {
            uint32_t channels;
            uint32_t enables;
        } upperHalves[] = {{0x0F, 0xFF00}, {0xFF, 0x0F00}, {0xFF, 0xFF00}};
        for (const auto& [channels, enables] : upperHalves)
        {
            const bool isUpperHalfOn = channels == 0xFF && enables == 0xFF00;
            SModelBench halves(family);
            CUrbUnit written;
            halves.model.AddUnit(written);
            halves.Thread().SetDwords(2, {0, 0, 0, 0, 0, enables});
            halves.Thread().SetDwords(3, {1, 2, 3, 4, 5, 6, 7, 8});
            ASSERT_TRUE(halves.Thread().MarkUnknown(halves.Thread().Register(3).data() + 16, 16, true));
            halves.Thread().SetFlagWord(0, channels);
            const uint32_t pairWrite = family >= LOOM_C ? 0u | 1u << 4 | 1u << 15 : 0u | 1u << 3 | 1u << 14;
            ExpectOk(
                halves.emit.Predicate(0).Send(SHARED_FUNCTION::URB, Null(), Grf(2), Imm(pairWrite | header | lengths(2, 0))));
            ExpectOk(halves.EndThread());
            const SModelRun wrote = halves.Run();
            if (isUpperHalfOn)
            {
                ExpectStopsWith(wrote, "whose payload register 1 holds");
                continue;
            }
            ASSERT_TRUE(wrote.Finished()) << wrote.message;
            EXPECT_EQ(written.EntryOf(0).at(2), (CUrbUnit::Slot{1, 2, 3, 4}));
            EXPECT_TRUE(written.EntryOf(1).empty());
        }

        // A two-vertex read through a handle that names no entry of the run answers unknown values in its vertex's half, and
        // the other half reads its slot as ever.
        SModelBench absent(family);
        CUrbUnit partial;
        absent.model.AddUnit(partial);
        partial.Fill(0x40, 2, {1, 2, 3, 4});
        partial.ReadUnknownThrough(0);
        absent.Thread().SetDwords(2, {0x40, 0, 0, 0, 0, 0, 0, 0});
        const uint32_t pairRead = family >= LOOM_C ? 3u | 2u << 4 | 1u << 15 : 3u | 2u << 3 | 1u << 14;
        ExpectOk(absent.emit.Send(SHARED_FUNCTION::URB, Grf(10), Grf(2), Imm(pairRead | header | lengths(1, 1))));
        ExpectOk(absent.EndThread());
        const SModelRun answered = absent.Run();
        ASSERT_TRUE(answered.Finished()) << answered.message;
        EXPECT_EQ(absent.Thread().Dword(10, 0), 1u);
        EXPECT_EQ(absent.Thread().Dword(10, 3), 4u);
        EXPECT_FALSE(absent.Thread().IsUnknown(absent.Thread().Register(10).data(), 16));
        EXPECT_TRUE(absent.Thread().IsUnknown(absent.Thread().Register(10).data() + 16, 16));

        // A read of a slot that holds nothing stops the run by name.
        SModelBench empty(family);
        CUrbUnit nothing;
        empty.model.AddUnit(nothing);
        empty.Thread().SetDwords(2, {0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40});
        const uint32_t read = family >= LOOM_C ? 8u | lengths(1, 4) : 3u | 1u << 14 | lengths(1, 1);
        ExpectOk(empty.emit.Send(SHARED_FUNCTION::URB, Grf(10), Grf(2), Imm(read | header)));
        ExpectOk(empty.EndThread());
        ExpectStopsWith(empty.Run(), "holds nothing");
    }
}

} // namespace
} // namespace TARN
