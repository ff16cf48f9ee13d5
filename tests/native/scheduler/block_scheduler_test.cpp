/*
 * Checks that the native block scheduler keeps the meaning of the code while it reorders it, and
 * that it picks the intended order in small known cases. Schedule runs it on a kernel and turns
 * the result into old word indices, which the tests compare with an expected order or with
 * dependencies modelled separately in SEffects. Further tests look at the parts beneath: the units
 * formed from words that must stay adjacent, issue costs and latencies per generation, and the
 * memory effects of surface messages.
 */
#include "native/scheduler/block_scheduler.h"
#include "optimizer/passes/scheduling/schedule_graph.h"
#include "tests/support/native/test_kernel.h"

#include <algorithm>
#include <bitset>
#include <random>

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// Schedules the code as one block, and gives the old index of each word. All words have to differ.
std::vector<uint32_t> Schedule(STestKernel& test, uint32_t* ratio = nullptr)
{
    // The scheduler rewrites the kernel's words in place, so the old order has to be copied first.
    const std::vector<SNativeWord> before(test.Words().begin(), test.Words().end());
    // A test that has set a program part and recorded its own ends keeps them; otherwise the whole
    // code becomes one block.
    if (!test.kernel.GetBlockEnds())
    {
        test.kernel.SetProgramPart(PROGRAM_PART::VERTEX);
        test.kernel.GetBlockEnds()->Clear();
        ExpectOk(test.kernel.RecordBlockEnd());
    }
    SOptionTable options;
    options.Set(OPTION::SCHEDULE_NATIVE_BLOCKS, 1);
    ExpectOk(ScheduleKernelBlocks(test.kernel, options, ratio));

    std::vector<uint32_t> order;
    // A word that the scheduler altered is not found and gets the index before.size(), which the
    // permutation check then rejects.
    for (const SNativeWord& word : test.Words())
        order.push_back(static_cast<uint32_t>(std::find(before.begin(), before.end(), word) - before.begin()));
    return order;
}

using Order = std::vector<uint32_t>;

ErrorCode Sample(const CNativeEmitter& emit, uint32_t response, uint32_t payload)
{
    return emit.Send(SHARED_FUNCTION::SAMPLER, Grf(response), Grf(payload), PackDescriptor({1, 1}, 0));
}

/// What an instruction touches, as the test's generator knows it.
struct SEffects
{
    // Bits 0 to 127 stand for the general registers, 128 to 135 for the flag bytes and 136 for all
    // of memory, which makes 137 bits.
    static constexpr uint32_t FLAGS = 128; ///< One for each byte of the flag registers.
    static constexpr uint32_t MEMORY = 136;

    void Read(uint32_t first, uint32_t count = 1) { reads |= Run(first, count); }
    void Write(uint32_t first, uint32_t count = 1) { writes |= Run(first, count); }
    // Sets count bits from first on: Run(130, 2) sets bits 130 and 131. The mask is built in 32
    // bits, so count has to stay below 32; the callers here pass 4 at most.
    static std::bitset<137> Run(uint32_t first, uint32_t count) { return std::bitset<137>((1u << count) - 1) << first; }
    // Two reads never conflict, but a write conflicts with a read or write of the same bit, and a
    // barrier with everything. The accumulator is left out, since its writers may change places as
    // long as each reader still gets the same value; AccumulatorSources checks that.
    bool Conflicts(const SEffects& other) const
    {
        return isBarrier || other.isBarrier || (writes & (other.reads | other.writes)).any() || (reads & other.writes).any();
    }

    std::bitset<137> reads, writes;
    bool isBarrier = false;
    bool writesAccumulator = false;
    bool readsAccumulator = false;
};

/// `id` goes into an immediate, which makes every word unique.
SEffects EmitRandomInstruction(const CNativeEmitter& kernel, std::mt19937& random, uint32_t id)
{
    // These draws happen in the order written, so a seed gives the same block again. Registers
    // come from a small range, which makes conflicts frequent.
    const uint32_t registers = 1 + random() % 2, to = random() % 24, from = random() % 24, flag = random() % 4;
    const CNativeEmitter emit = kernel.Width(8 * registers);
    SEffects effects;
    effects.Write(to, registers);
    effects.Read(from, registers);
    switch (random() % 16)
    {
    case 0:
        // A flag has two bytes, one bit for each channel. Eight channels touch one byte and
        // sixteen touch both: flag 3 at width 16 gives bits 134 and 135.
        effects.Write(SEffects::FLAGS + 2 * flag, registers);
        ExpectOk(emit.Condition(CONDITIONAL_MODIFIER::LESS, flag).Cmp(Grf(to), Grf(from), Imm(id)));
        break;
    case 1:
        effects.Read(SEffects::FLAGS + 2 * flag, registers);
        ExpectOk(emit.Predicate(flag).Add(Grf(to), Grf(from), Imm(id)));
        break;
    // The dword write covers two flags at once, so the flag is rounded down to 0 or 2 and four
    // bytes are marked.
    case 2:
        effects = {};
        effects.Write(SEffects::FLAGS + 2 * (flag & 2), 4);
        ExpectOk(emit.Single().Mov(FlagRegister(flag & 2).UD(), Imm(id)));
        break;
    case 3:
        effects.Read(SEffects::MEMORY);
        ExpectOk(
            emit.Send(SHARED_FUNCTION::MEMORY_PORT, Grf(to), Grf(from), PackDescriptor({registers, registers}, 3 << 14 | id)));
        break;
    case 4:
        // The destination is null, so the register write assumed above is dropped. The payload
        // read stays.
        effects.writes.reset();
        effects.Write(SEffects::MEMORY);
        ExpectOk(emit.Send(SHARED_FUNCTION::MEMORY_PORT, Null(), Grf(from), PackDescriptor({registers, 0}, 11 << 14 | id)));
        break;
    case 5: ExpectOk(emit.Math(MATH_FUNCTION::POWER, Grf(to), Grf(from), Imm(id))); break;
    case 6:
        effects.writesAccumulator = true;
        ExpectOk(emit.AccumulatorWrite().Mul(Grf(to), Grf(from), Imm(id)));
        break;
    case 7:
        effects.readsAccumulator = true;
        ExpectOk(emit.Mac(Grf(to), Grf(from), Imm(id)));
        break;
    case 8:
        effects = {};
        // The end of a branch and the move to an indirect destination, whose register the model
        // cannot know, are barriers. The other two remainders give a null move without effects.
        effects.isBarrier = id % 4 < 2;
        ExpectOk(id % 4 == 0 ? emit.EndIf(id) : id % 4 == 1 ? emit.Mov(Indirect(0, 0), Imm(id)) : emit.Mov(Null(), Imm(id)));
        break;
    default: ExpectOk(emit.Add(Grf(to), Grf(from), Imm(id))); break;
    }
    return effects;
}

/// For each instruction that reads the accumulator, the one whose value it gets.
std::vector<int> AccumulatorSources(const std::vector<SEffects>& effects, const Order& order)
{
    std::vector<int> sources(effects.size());
    int writer = -1;
    for (const uint32_t index : order)
    {
        // Results are stored by old index, so two orders can be compared directly. A reader before
        // the first writer gets -1, and an instruction that does not read gets 0 in both orders.
        // The writer is updated after the read is noted.
        sources[index] = effects[index].readsAccumulator ? writer : 0;
        writer = effects[index].writesAccumulator ? static_cast<int>(index) : writer;
    }
    return sources;
}

TEST(BlockScheduler, RandomBlocksKeepEveryDependency)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        uint32_t reordered = 0;
        for (uint32_t seed = 0; seed < 200; ++seed)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " seed " << seed);
            std::mt19937 random(seed);
            STestKernel test(family);
            std::vector<SEffects> effects;
            Order original;
            for (uint32_t index = 0; index < 50; ++index)
            {
                effects.push_back(EmitRandomInstruction(test.emit, random, index));
                original.push_back(index);
            }

            const Order order = Schedule(test);
            ASSERT_TRUE(std::is_permutation(order.begin(), order.end(), original.begin(), original.end()));
            ASSERT_EQ(AccumulatorSources(effects, order), AccumulatorSources(effects, original));
            for (uint32_t place = 0; place < order.size(); ++place)
            {
                // An instruction that now stands later but has a lower old index was overtaken.
                // That is allowed only if the two do not conflict.
                for (const uint32_t later : std::span(order).subspan(place + 1))
                    ASSERT_FALSE(later < order[place] && effects[later].Conflicts(effects[order[place]]))
                        << order[place] << " passed " << later;
            }
            reordered += order != original;
        }
        // A scheduler that leaves blocks alone would pass the checks above, so over 150 of the 200
        // blocks must change.
        EXPECT_GT(reordered, 150u);
    }
}

TEST(BlockScheduler, TheLongestPathGoesFirstAndTheRestFillsItsLatency)
{
    STestKernel test(LOOM_C);
    ExpectOk(test.emit.Mov(Grf(1), Grf(2)));
    ExpectOk(Sample(test.emit, 10, 11));
    ExpectOk(test.emit.Mov(Grf(12), Grf(10)));
    ExpectOk(test.emit.Mov(Grf(13), Grf(12)));
    uint32_t ratio = 0;
    // Word 1 starts the chain r10, r12, r13, so it goes before the independent word 0, which then
    // fills the wait for the sampler. The ratio below is 314 / 8, cut to 39.
    EXPECT_EQ(Schedule(test, &ratio), (Order{1, 0, 2, 3}));
    EXPECT_EQ(ratio, (300u + 14) / 8);
}

TEST(BlockScheduler, OnlyLoomDPrefersASourceThatContinuesThePreviousOne)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
    {
        STestKernel test(family);
        ExpectOk(test.emit.Mov(Grf(1), Grf(10)));
        ExpectOk(test.emit.Mov(Grf(2), Grf(20)));
        ExpectOk(test.emit.Mov(Grf(3), Grf(10)));
        // The three moves are independent, so the order is pure preference. Word 2 reads r10 just
        // as word 0 does, and LOOM_D moves it up to follow that word.
        EXPECT_EQ(Schedule(test), (family == LOOM_D ? Order{0, 2, 1} : Order{0, 1, 2}));
    }
}

TEST(BlockScheduler, ShortBlocksAndCodeAfterTheLastBlockKeepTheirOrder)
{
    STestKernel test(LOOM_B);
    test.kernel.SetProgramPart(PROGRAM_PART::VERTEX);
    for (uint32_t index = 0; index < 9; ++index)
    {
        // Each third word is a sample, and the word after it reads its response: word 3 moves from
        // r2. Word 0 wraps around to r127. In the first three words the sample depends on nothing,
        // so it could move ahead, yet the order must hold.
        ExpectOk(index % 3 == 2 ? Sample(test.emit, index, 50)
                                : test.emit.Mov(Grf(index), Grf(index % 3 ? 60 : (index + 127) % 128)));
        if (index == 2)
            ExpectOk(test.kernel.RecordBlockEnd());
    }
    // Starts at 1 so that the zero expected below must have been written by the scheduler.
    uint32_t ratio = 1;
    EXPECT_EQ(Schedule(test, &ratio), (Order{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(ratio, 0u);
}

// The pressure scheduler before allocation keeps edges of its own, in arrays of the same template. This program holds both
// graphs: had their edge types one name, one graph's array code would serve the other's larger or smaller elements. Forty
// instructions before a barrier give the barrier forty ordering edges, past the first growths of the edge array.
TEST(BlockScheduler, ItsEdgesAndThoseOfThePressureSchedulerLiveInOneProgram)
{
    CArray<SScheduleEdge> pressureEdges;
    for (uint32_t consumer = 1; consumer <= 40; ++consumer)
        ASSERT_TRUE(pressureEdges.Append({.producer = 0, .consumer = consumer, .isData = true}));
    ASSERT_EQ(pressureEdges.Size(), 40u);
    EXPECT_EQ(pressureEdges[39].consumer, 40u);
    EXPECT_TRUE(pressureEdges.Span().back().isData);

    STestKernel test(LOOM_C);
    constexpr uint32_t instructions = 40;
    // Registers repeat after twenty instructions, so id 20 writes r0 again like id 0. The
    // immediate keeps the words distinct, as Schedule needs.
    for (uint32_t id = 0; id < instructions; ++id)
        ExpectOk(test.emit.Add(Grf(id % 20), Grf(20 + id % 20), Imm(id)));
    ExpectOk(test.emit.Mov(Indirect(0, 0), Imm(instructions)));
    const Order order = Schedule(test);
    ASSERT_EQ(order.size(), instructions + 1);
    EXPECT_EQ(order.back(), instructions);
}

TEST(BlockScheduler, GroupsStayTogether)
{
    using Emit = void (*)(const CNativeEmitter&);
    // Each entry emits words that must form one unit, with their number. What ties them differs: a
    // refinement step after its seed, paired dependency controls, an address register used as
    // descriptor, atomic thread control, or the moves around a conditional send.
    const std::pair<Emit, uint32_t> groups[] = {
        {[](const CNativeEmitter& emit) {
             ExpectOk(emit.Math(MATH_FUNCTION::DIVIDE_SEED, Grf(1).F(), Grf(2).F(), Grf(3).F()));
             ExpectOk(emit.MadRefine(Grf(4).F(), Grf(1).F(), Grf(2).F(), Grf(3).F()));
         },
         2},
        {[](const CNativeEmitter& emit) {
             ExpectOk(emit.Dependency(DEPENDENCY_CONTROL::NO_CLEAR).Mov(Grf(1), Grf(2)));
             ExpectOk(emit.Dependency(DEPENDENCY_CONTROL::NO_CHECK).Mov(Grf(1), Grf(3)));
         },
         2},
        {[](const CNativeEmitter& emit) {
             ExpectOk(emit.Single().Add(AddressRegister().UD(), Grf(2).UB(), Imm(1u)));
             ExpectOk(emit.Send(SHARED_FUNCTION::SAMPLER, Grf(4), Grf(5), AddressRegister()));
         },
         2},
        {[](const CNativeEmitter& emit) {
             ExpectOk(Sample(emit.Thread(THREAD_CONTROL::ATOMIC), 1, 2));
             ExpectOk(Sample(emit, 3, 4));
         },
         2},
        {[](const CNativeEmitter& emit) {
             ExpectOk(emit.Single().Mov(Null(), FlagRegister(0)));
             ExpectOk(emit.Single().Mov(Null(), FlagRegister(2)));
             ExpectOk(
                 emit.Conditional().Send(SHARED_FUNCTION::RENDER_PORT, Null(), Grf(9), PackDescriptor({1, 0, false, true}, 0)));
         },
         3},
        {[](const CNativeEmitter& emit) {
             ExpectOk(emit.Conditional().Send(SHARED_FUNCTION::RENDER_PORT, Grf(4), Grf(9), PackDescriptor({1, 1}, 0)));
             ExpectOk(emit.Add(Grf(4), Grf(4), Imm(0u)));
             ExpectOk(emit.Single().Mov(Arf(ARCHITECTURE_REGISTER::NOTIFICATION), Imm(0u)));
         },
         3},
    };
    for (const auto& [emitGroup, count] : groups)
    {
        STestKernel test(LOOM_D);
        emitGroup(test.emit);
        // This move shares no register with any group, so a unit that takes it in would show as a
        // count one too high.
        ExpectOk(test.emit.Mov(Grf(100), Grf(101)));
        const SLatencyModel latency = InitLatencyModel(test.target.GetPlatform(), 128);
        // Each word has to be decoded and analyzed before units are formed, because FormUnits
        // works on the analyzed instructions.
        std::vector<CScheduleInstruction> instructions;
        for (const SNativeWord& word : test.Words())
            ExpectOk(instructions.emplace_back(test.kernel.Decode(word)).Analyze(latency));
        CArray<SScheduleUnit> units;
        ExpectOk(FormUnits(instructions, latency, true, units));
        EXPECT_EQ(units[0].count, count) << test.Print();
    }
}

TEST(ScheduleInstruction, CostAndLatencyFollowTheGeneration)
{
    using Emit = ErrorCode (*)(const CNativeEmitter&);
    using Figures = std::array<uint32_t, 4>; // LoomA to LoomD
    const struct
    {
        Emit emit;
        Figures cost, result, read;
    } cases[] = {
        {[](const CNativeEmitter& emit) { return emit.Width(16).Add(Grf(2), Grf(4), Grf(6)); },
         {4, 4, 4, 4},
         {16, 15, 14, 14},
         {2, 2, 2, 2}},
        {[](const CNativeEmitter& emit) { return emit.CountBits(Grf(2), Grf(4)); }, {4, 4, 4, 4}, {16, 15, 14, 14}, {2, 2, 2, 2}},
        {[](const CNativeEmitter& emit) {
             // Both types have 16 bits, so sixteen channels fill one register either way and the
             // expected figures hold whether or not the generation has half floats.
             const NATIVE_TYPE type = emit.HasTypesOf({Grf(2).HF()}) ? NATIVE_TYPE::HF : NATIVE_TYPE::UW;
             return emit.Width(16).Mov(Grf(2).As(type), Grf(4).As(type));
         },
         {4, 4, 2, 2},
         {16, 15, 14, 14},
         {2, 2, 2, 2}},
        {[](const CNativeEmitter& emit) { return emit.Math(MATH_FUNCTION::SIN, Grf(2).F(), Grf(4).F(), Null()); },
         {2, 2, 4, 4},
         {18, 17, 22, 22},
         {2, 2, 2, 2}},
        {[](const CNativeEmitter& emit) { return emit.Math(MATH_FUNCTION::POWER, Grf(2).F(), Grf(4).F(), Grf(6).F()); },
         {4, 4, 8, 8},
         {18, 17, 30, 30},
         {2, 2, 2, 2}},
        {[](const CNativeEmitter& emit) {
             return emit.Send(SHARED_FUNCTION::MEMORY_PORT, Grf(2), Grf(4), PackDescriptor({1, 1}, 0));
         },
         {2, 2, 2, 2},
         {400, 200, 200, 200},
         {40, 38, 36, 36}},
        {[](const CNativeEmitter& emit) {
             return emit.Send(SHARED_FUNCTION::RENDER_PORT, Grf(2), Grf(4), PackDescriptor({1, 1}, 0));
         },
         {2, 2, 2, 2},
         {20, 19, 18, 18},
         {40, 38, 36, 36}},
    };
    for (const auto& [emit, cost, result, read] : cases)
    {
        for (uint32_t column = 0; column < cost.size(); ++column)
        {
            // The columns are paired with the generations by index, so g_cTestGenerations has to
            // run from LoomA to LoomD like the figures.
            STestKernel test(g_cTestGenerations[column]);
            ExpectOk(emit(test.emit));
            SCOPED_TRACE(testing::Message() << test.Print() << "in column " << column);
            const SLatencyModel latency = InitLatencyModel(test.target.GetPlatform(), 128);
            CScheduleInstruction instruction(test.kernel.Decode(test.Words()[0]));
            ExpectOk(instruction.Analyze(latency));
            EXPECT_EQ(instruction.IssueCost(latency), cost[column]);
            EXPECT_EQ(instruction.Latency(latency, DEPENDENCY_KIND::READ_AFTER_WRITE, RESOURCE_CLASS::GENERAL), result[column]);
            // This is the wait before a source may be overwritten. It is 2 for the arithmetic
            // cases but 36 to 40 for sends, and for the render port it exceeds the wait for the
            // result: 40 against 20 on LoomA.
            EXPECT_EQ(instruction.Latency(latency, DEPENDENCY_KIND::WRITE_AFTER_READ, RESOURCE_CLASS::GENERAL), read[column]);
        }
    }
}

TEST(MessageInfo, SurfaceMessagesReadAndWriteByTheirType)
{
    // The same type number can mean different things per generation: type 1 has no memory effect
    // on LOOM_A but reads on LOOM_B.
    const struct
    {
        RENDER_CORE_FAMILY family;
        uint32_t type;
        bool reads, writes;
    } cases[] = {{LOOM_A, 1, false, false}, {LOOM_B, 1, true, false}, {LOOM_B, 9, false, true}, {LOOM_B, 2, true, true},
                 {LOOM_C, 16, true, false}, {LOOM_C, 21, true, true}, {LOOM_C, 22, true, true}, {LOOM_D, 25, false, true}};
    for (const auto& [family, type, reads, writes] : cases)
    {
        STestKernel test(family);
        // The message asks for no response and has a null destination, yet several types still
        // count as reads: the classification follows the type, placed from bit 14 of the
        // descriptor, and not the response length.
        ExpectOk(test.emit.Send(SHARED_FUNCTION::SURFACE_PORT, Null(), Grf(1), PackDescriptor({1, 0}, type << 14)));
        const CMessageInfo message = CMessageInfo::Create(test.kernel.Decode(test.Words()[0]));
        EXPECT_EQ(std::pair(message.readsMemory, message.writesMemory), std::pair(reads, writes)) << type;
    }
}

} // namespace
} // namespace TARN
