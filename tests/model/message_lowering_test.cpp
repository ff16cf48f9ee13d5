/*
 * Lowers single IR instructions or short blocks to native code, runs that code on a software model
 * of the machine, and compares registers and memory with values worked out in plain C++. The tests
 * share one order: build and lower on a bench, check the listing, append an end-of-thread message,
 * load the code into a model with its units, seed registers and memory, run, compare. Seeding has
 * to come before the run, and the end-of-thread message after lowering but before loading. Seeds
 * differ per lane or dword, so a value from a wrong place shows up. Spills, URB reads and
 * shared-memory accesses follow the same path with units of their own.
 */
#include "ir/kinds/urb/urb_instruction.h"
#include "tests/model/message_bench.h"

namespace TARN
{

namespace
{

// The widest execution width tested through SLoweredRun. Sources are seeded and most results
// compared for all 16 lanes even when the code runs at width 8, so that a write by one of the
// lanes 8 to 15 is noticed.
constexpr uint32_t g_cLanes = 16;

/// Runs the lowered code on a surface of 64 dwords whose dword i holds 1000 + i, with sources from r2, r4 and r6 on.
struct SLoweredRun
{
    SLoweredRun(CIRBench& bench, const uint32_t (&sources)[3][g_cLanes]) : model(bench.Platform().renderCoreFamily)
    {
        // The emitter appends to the kernel that the bench has just lowered into, so Lower must
        // have run before this object is built. The end-of-thread message has to be the last
        // instruction and in the buffer before LoadCode takes its span; without it the run would
        // have no end to reach and Finished() could not be expected.
        const CNativeEmitter emit(*bench.kernel);
        ExpectOk(emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));
        model.AddUnit(endOfThread);
        model.AddUnit(dataPort);
        model.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
        // Each source takes two registers of eight dwords, whatever the width of the code. Source
        // 1, lane 11 goes to register 2 + 2 + 1 = 5, dword 3. Registers r8 and up are left alone
        // here, so a test that needs more sources sets them itself before Run.
        for (uint32_t source = 0; source < 3; ++source)
        {
            for (uint32_t lane = 0; lane < g_cLanes; ++lane)
                model.Thread().SetDword(2 + 2 * source + lane / 8, lane % 8, sources[source][lane]);
        }
        std::vector<uint32_t> surface(64);
        for (uint32_t i = 0; i < surface.size(); ++i)
            surface[i] = 1000 + i;
        // The port is filled after it was added to the model, which works because the model uses
        // this very object and not a copy. Tests rely on the same link when they read the results
        // of a store from dataPort after the run.
        dataPort.SetDwords(g_cViewIndex, 0, surface);
    }

    CMachineModel model;
    // Both units are handed to the model in the constructor and used during Run, so they have to
    // live at least as long as the model is run. As members they share its lifetime.
    CEndOfThreadUnit endOfThread;
    CDataPortUnit dataPort;
};

// Covers raw loads and stores for one, two and four components at both widths. The load reads a
// prepared surface into registers; the store then runs on a second bench and a fresh surface, so
// neither result can hide an error in the other.
TEST(ModelOfLowering, LoweredLoadsAndStoresMoveTheComponentsOfEachLane)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const uint32_t width : {8u, 16u})
        {
            for (const uint32_t mask : {1u, 3u, 15u})
            {
                SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " width " << width << " mask " << mask);
                // The number of set bits gives the component count: masks 1, 3 and 15 stand for 1,
                // 2 and 4 components. These masks have no gaps, so component c is also the c-th
                // value in the response.
                const uint32_t components = static_cast<uint32_t>(std::popcount(mask));
                uint32_t sources[3][g_cLanes] = {};
                // The load addresses are scattered but stay in bounds: the dword index (lane x 5)
                // % 12 is at most 11, and three more components reach dword 14 of 64. Lane 3 gets
                // index 15 % 12 = 3, so byte 12. Lanes 12 to 15 repeat addresses of earlier lanes,
                // which is harmless for a load.
                for (uint32_t lane = 0; lane < g_cLanes; ++lane)
                    sources[0][lane] = 4 * ((lane * 5) % 12), sources[1][lane] = 7 * lane, sources[2][lane] = 11 * lane;

                CIRBench loadBench(family);
                const std::string load = loadBench.Lower(MakeMemory(loadBench, IR_OPCODE::LOAD_RAW, width, mask), "r10 r20 = r2");
                // A lowering that fails leaves the word "status" in its listing, so this check
                // must come before the run; otherwise the model would execute incomplete code and
                // the failure would be harder to place.
                ASSERT_EQ(load.find("status"), std::string::npos) << load;
                SLoweredRun loaded(loadBench, sources);
                const SModelRun loadRun = loaded.model.Run();
                ASSERT_TRUE(loadRun.Finished()) << loadRun.message << "\n" << load;
                for (uint32_t lane = 0; lane < width; ++lane)
                {
                    // The response holds one component after the other, each width / 8 registers
                    // long. At width 16, component 2 of lane 9 is in register 10 + 2 x 2 + 1 = 15,
                    // dword 1. Its address divided by 4 gives the dword, and the surface holds
                    // 1000 plus that number.
                    for (uint32_t component = 0; component < components; ++component)
                        EXPECT_EQ(loaded.model.Thread().Dword(10 + component * width / 8 + lane / 8, lane % 8),
                                  1000 + sources[0][lane] / 4 + component)
                            << "lane " << lane << " component " << component << "\n"
                            << load;
                }

                // Each lane stores its components at its own address: 16 x lane.
                for (uint32_t lane = 0; lane < g_cLanes; ++lane)
                    sources[0][lane] = 16 * lane;
                // The addresses set above are 16 bytes apart for all 16 lanes, so the lanes'
                // four-dword areas cover the 64 dwords exactly once. No two lanes write the same
                // dword, and each dword of the surface belongs to one known lane and component.
                CIRBench storeBench(family);
                // The data registers have a gap on purpose: the fourth component is in r12, not
                // r10. At width 16 each component covers two registers, so the lowering has to
                // gather r4, r6, r8 and r12 into the message rather than send one consecutive
                // range.
                const std::string data = components == 1 ? "r4" : (components == 2 ? "r4 r6" : "r4 r6 r8 r12");
                const std::string store =
                    storeBench.Lower(MakeMemory(storeBench, IR_OPCODE::STORE_RAW, width, mask), "r20 = r2 " + data);
                ASSERT_EQ(store.find("status"), std::string::npos) << store;
                SLoweredRun stored(storeBench, sources);
                // SLoweredRun seeds only r2 to r7, so the third and fourth components in r8 and
                // r12 are set here, after it is built and before Run.
                for (uint32_t lane = 0; lane < g_cLanes; ++lane)
                {
                    stored.model.Thread().SetDword(8 + lane / 8, lane % 8, 200 + lane);
                    stored.model.Thread().SetDword(12 + lane / 8, lane % 8, 300 + lane);
                }
                const SModelRun storeRun = stored.model.Run();
                ASSERT_TRUE(storeRun.Finished()) << storeRun.message << "\n" << store;
                for (uint32_t lane = 0; lane < g_cLanes; ++lane)
                {
                    const uint32_t written[4] = {7 * lane, 11 * lane, 200 + lane, 300 + lane};
                    for (uint32_t component = 0; component < 4; ++component)
                    {
                        // The whole surface is compared, not just what was stored. At width 8 with
                        // mask 3, lane 5 must have written 35 and 55 in its first two dwords,
                        // while its third keeps 1000 + 4 x 5 + 2 = 1022. Lanes 8 to 15 must not
                        // have touched memory at all.
                        const bool isWritten = lane < width && component < components;
                        EXPECT_EQ(stored.dataPort.Dword(g_cViewIndex, 16 * lane + 4 * component),
                                  isWritten ? written[component] : 1000 + 4 * lane + component)
                            << "lane " << lane << " component " << component << "\n"
                            << store;
                    }
                }
            }
        }
    }
}

// Each case pairs an atomic opcode with a plain C++ function for the same operation. The test
// predicts memory with that function and, for the returning form, expects the value that was there
// before, not the new one.
TEST(ModelOfLowering, LoweredAtomicsChangeMemoryAndReturnWhatTheyFound)
{
    using enum IR_OPCODE;
    using Operation = std::function<uint32_t(uint32_t old, uint32_t data, uint32_t comparison)>;
    // Reads the bits as a two's complement number, which is what separates the I32 from the U32
    // cases. For 0x80000000 against an old 1000, signed maximum keeps 1000 and unsigned maximum
    // takes 0x80000000.
    const auto asSigned = [](uint32_t value) { return static_cast<int32_t>(value); };
    const struct
    {
        IR_OPCODE returning;
        IR_OPCODE plain; ///< The form without a result, or the returning one again.
        // How many data registers the opcode takes after the address. With 2, the comparison value
        // in r6 is added to the operand text; with 1, the operation ignores its third argument.
        uint32_t operands;
        Operation operation;
    } cases[] = {
        {ATOMIC_ADD_RETURN_RAW, ATOMIC_ADD_RAW, 1, [](uint32_t old, uint32_t data, uint32_t) { return old + data; }},
        {ATOMIC_AND_RETURN_RAW, ATOMIC_AND_RAW, 1, [](uint32_t old, uint32_t data, uint32_t) { return old & data; }},
        {ATOMIC_OR_RETURN_RAW, ATOMIC_OR_RAW, 1, [](uint32_t old, uint32_t data, uint32_t) { return old | data; }},
        {ATOMIC_XOR_RETURN_RAW, ATOMIC_XOR_RAW, 1, [](uint32_t old, uint32_t data, uint32_t) { return old ^ data; }},
        {ATOMIC_MAX_RETURN_RAW_I32, ATOMIC_MAX_RAW_I32, 1,
         [&](uint32_t old, uint32_t data, uint32_t) { return asSigned(data) > asSigned(old) ? data : old; }},
        {ATOMIC_MIN_RETURN_RAW_I32, ATOMIC_MIN_RAW_I32, 1,
         [&](uint32_t old, uint32_t data, uint32_t) { return asSigned(data) < asSigned(old) ? data : old; }},
        {ATOMIC_MAX_RETURN_RAW_U32, ATOMIC_MAX_RAW_U32, 1,
         [](uint32_t old, uint32_t data, uint32_t) { return data > old ? data : old; }},
        {ATOMIC_MIN_RETURN_RAW_U32, ATOMIC_MIN_RAW_U32, 1,
         [](uint32_t old, uint32_t data, uint32_t) { return data < old ? data : old; }},
        {ATOMIC_EXCHANGE_RETURN_RAW, ATOMIC_EXCHANGE_RETURN_RAW, 1, [](uint32_t, uint32_t data, uint32_t) { return data; }},
        {ATOMIC_CMP_EXCHANGE_RETURN_RAW, ATOMIC_CMP_STORE_RAW, 2,
         [](uint32_t old, uint32_t data, uint32_t comparison) { return old == comparison ? data : old; }},
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const auto& test : cases)
        {
            // With false, the operand text has no r10 destination. Plain exchange has no opcode of
            // its own in the table, so there the returning opcode itself is lowered without a
            // result and must still change memory.
            for (const bool returns : {true, false})
            {
                const IR_OPCODE opcode = returns ? test.returning : test.plain;
                for (const uint32_t width : {8u, 16u})
                {
                    SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ": IR opcode "
                                                    << static_cast<uint32_t>(opcode) << " at width " << width);
                    // Each lane its own dword; data and comparisons such that signed and unsigned orders differ.
                    uint32_t sources[3][g_cLanes];
                    for (uint32_t lane = 0; lane < g_cLanes; ++lane)
                    {
                        // One dword per lane keeps the outcome independent of the order in which
                        // lanes are served: lane l always finds 1000 + l. With a shared address,
                        // the expected value would depend on that order.
                        sources[0][lane] = 4 * lane;
                        // Every third lane gets a value with the top bit set. The others cross the
                        // old value 1000 + lane: lane 1 has 992 against 1001, lane 10 has 1010
                        // against 1010, lane 11 has 1012 against 1011. So minimum and maximum each
                        // meet lanes where they keep and lanes where they replace.
                        sources[1][lane] = lane % 3 == 0 ? 0x80000000u + lane : 990 + 2 * lane;
                        // Even lanes compare equal to what memory holds, odd lanes do not. Lane 2
                        // compares 1002 with 1002 and stores its 994; lane 3 compares 0 with 1003
                        // and leaves memory as it was, though its old value is still returned.
                        sources[2][lane] = lane % 2 == 0 ? 1000 + lane : 0;
                    }
                    CIRBench bench(family);
                    const std::string operands =
                        std::string(returns ? "r10 " : "") + "r20 = r2 r4" + (test.operands == 2 ? " r6" : "");
                    const std::string listing = bench.Lower(MakeMemory(bench, opcode, width, 1), operands);
                    ASSERT_EQ(listing.find("status"), std::string::npos) << listing;
                    SLoweredRun run(bench, sources);
                    const SModelRun result = run.model.Run();
                    ASSERT_TRUE(result.Finished()) << result.message << "\n" << listing;
                    // Runs over all 16 lanes, so at width 8 the dwords of lanes 8 to 15 must still
                    // hold their old values. The returned value is looked at only for lanes that
                    // ran and only when a destination was given.
                    for (uint32_t lane = 0; lane < g_cLanes; ++lane)
                    {
                        const uint32_t old = 1000 + lane;
                        const uint32_t expected = lane < width ? test.operation(old, sources[1][lane], sources[2][lane]) : old;
                        EXPECT_EQ(run.dataPort.Dword(g_cViewIndex, 4 * lane), expected) << "lane " << lane << "\n" << listing;
                        if (returns && lane < width)
                        {
                            EXPECT_EQ(run.model.Thread().Dword(10 + lane / 8, lane % 8), old) << "lane " << lane << "\n"
                                                                                              << listing;
                        }
                    }
                }
            }
        }
    }
}

// For one, two and three dimensions, a typed store fills a surface, a typed load reads it back and
// a typed add changes one component. The three programs run in this order on one data port, and
// each relies on the contents that the one before left.
TEST(ModelOfLowering, LoweredTypedStoresLoadsAndAtomicsAddressTheirTexels)
{
    using enum IR_OPCODE;
    const struct
    {
        uint32_t dimensions;
        IR_OPCODE store, paddedStore, load, atomic;
        // The three shapes all have eight texels: 8, 4 x 2 and 2 x 2 x 2. Eight lanes therefore
        // address each texel exactly once, and no store or atomic overlaps another.
        STypedSurface shape;
    } cases[] = {
        {1, STORE_TYPED_1D, STORE_TYPED_EXTRA_1D, LOAD_TYPED_1D, ATOMIC_ADD_RETURN_TYPED_1D, {8, 1, 1, 4, 1}},
        {2, STORE_TYPED_2D, STORE_TYPED_EXTRA_2D, LOAD_TYPED_2D, ATOMIC_ADD_RETURN_TYPED_2D, {4, 2, 1, 4, 2}},
        {3, STORE_TYPED_3D, STORE_TYPED_EXTRA_3D, LOAD_TYPED_3D, ATOMIC_ADD_RETURN_TYPED_3D, {2, 2, 2, 4, 3}},
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const auto& test : cases)
        {
            for (const bool isPadded : {false, true})
            {
                SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", " << test.dimensions << " dimensions"
                                                << (isPadded ? ", padded" : ""));
                // Lane l addresses texel l of the surface, in the order of the rows and slices.
                std::vector<std::array<uint32_t, 8>> sources(test.dimensions);
                for (uint32_t lane = 0; lane < 8; ++lane)
                {
                    // Splits the lane number into u, v and r, with u running fastest. Lane 5
                    // becomes (1, 1) on the 4 x 2 surface and (1, 0, 1) on the 2 x 2 x 2 one.
                    // Slots beyond the surface's dimensions are not passed on.
                    const uint32_t at[3] = {lane % test.shape.width, lane / test.shape.width % test.shape.height,
                                            lane / (test.shape.width * test.shape.height)};
                    for (uint32_t slot = 0; slot < test.dimensions; ++slot)
                        sources[slot][lane] = at[slot];
                }
                std::string coordinates;
                for (uint32_t slot = 0; slot < test.dimensions; ++slot)
                    coordinates += " r" + std::to_string(2 + slot);
                for (uint32_t component = 0; component < 4; ++component)
                {
                    std::array<uint32_t, 8> data;
                    for (uint32_t lane = 0; lane < 8; ++lane)
                        data[lane] = 100 * component + lane;
                    sources.push_back(data);
                }
                std::string data;
                for (uint32_t component = 0; component < 4; ++component)
                    data += " r" + std::to_string(2 + test.dimensions + component);
                // A new port for each case and padding form keeps the contents of one combination
                // from satisfying the next. Within a combination it is shared by all three runs,
                // so the load really sees what the store wrote.
                CDataPortUnit dataPort;
                dataPort.SetTypedSurface(g_cViewIndex, test.shape);

                CIRBench storeBench(family);
                // The padded opcode takes one extra operand between coordinates and data, given
                // here as the immediate 0. The same texels and values are expected with and
                // without it, so the lowering has to drop it and not shift the data by one.
                const std::string store =
                    storeBench.Lower(MakeMemory(storeBench, isPadded ? test.paddedStore : test.store, 8, 15),
                                     "r20 =" + coordinates + (isPadded ? " #0" : "") + data);
                ASSERT_EQ(store.find("status"), std::string::npos) << store;
                const STypedRun stored = RunLowered(storeBench, dataPort, sources);
                ASSERT_TRUE(stored.run.Finished()) << stored.run.message << "\n" << store;

                CIRBench loadBench(family);
                const std::string load = loadBench.Lower(MakeMemory(loadBench, test.load, 8, 15), "r10 r30 =" + coordinates);
                ASSERT_EQ(load.find("status"), std::string::npos) << load;
                const STypedRun loaded = RunLowered(loadBench, dataPort, sources);
                ASSERT_TRUE(loaded.run.Finished()) << loaded.run.message << "\n" << load;
                // The response is indexed by component, then lane. Lane 5 must get 5, 105, 205 and
                // 305, so a mix-up of lanes or of components gives a number that names where it
                // came from.
                for (uint32_t lane = 0; lane < 8; ++lane)
                {
                    for (uint32_t component = 0; component < 4; ++component)
                        EXPECT_EQ(loaded.response[component][lane], 100 * component + lane) << load;
                }

                CIRBench atomicBench(family);
                // The operand added is the fourth data register, which holds 300 + lane, and the
                // mask of 1 limits the access to the first component. For two dimensions this is
                // r7.
                const std::string atomic =
                    atomicBench.Lower(MakeMemory(atomicBench, test.atomic, 8, 1),
                                      "r10 r30 =" + coordinates + " r" + std::to_string(2 + test.dimensions + 3));
                ASSERT_EQ(atomic.find("status"), std::string::npos) << atomic;
                const STypedRun added = RunLowered(atomicBench, dataPort, sources);
                ASSERT_TRUE(added.run.Finished()) << added.run.message << "\n" << atomic;
                for (uint32_t lane = 0; lane < 8; ++lane)
                {
                    // Coordinates that the surface does not have count as 0, so one TexelOffset
                    // call serves all three cases. Reading sources[1] for a one-dimensional
                    // surface would pick up a data register instead.
                    const uint32_t u = sources[0][lane], v = test.dimensions > 1 ? sources[1][lane] : 0,
                                   r = test.dimensions > 2 ? sources[2][lane] : 0;
                    EXPECT_EQ(added.response[0][lane], lane) << "the old value of lane " << lane << "\n" << atomic;
                    // Only component 0 may have changed. Lane 5 returned its old 5 and now has 5 +
                    // 305 = 310 in memory, while its other components still read 105, 205 and 305.
                    for (uint32_t component = 0; component < 4; ++component)
                        EXPECT_EQ(dataPort.Dword(g_cViewIndex, static_cast<uint32_t>(
                                                                   CDataPortUnit::TexelOffset(test.shape, u, v, r, component))),
                                  100 * component + lane + (component == 0 ? 300 + lane : 0))
                            << "lane " << lane << " component " << component;
                }
            }
        }
    }
}

// Checks scratch access through the data port, where the address is the sum of a base offset from
// a register and the slot number in the instruction. The fill and the spill run as separate
// programs on one memory; as the fill only reads, the memory is still as seeded when the spill
// starts.
TEST(ModelOfLowering, SpillsAndFillsThroughAHeaderMoveBlocksAtTheOffsetThatTheHeaderGives)
{
    // The binding index of private memory. The same value goes into the kernel's stage layout and
    // into the data port; with different values the lowered message would address a surface that
    // the port has not been given.
    constexpr uint32_t privateMemory = 0xE0;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        CDataPortUnit dataPort;
        std::vector<uint32_t> memory(128);
        for (uint32_t i = 0; i < memory.size(); ++i)
            memory[i] = 1000 + i;
        dataPort.SetDwords(privateMemory, 0, memory);
        // Builds one scratch program and a model loaded with it, but neither runs it nor adds
        // units. The caller does both, since the units must outlive the call and the spill's
        // source registers still have to be seeded.
        auto lower = [&](IR_OPCODE opcode, uint32_t width, uint32_t registers, const char* operands) {
            CIRBench bench(family);
            bench.kernelKind = BENCH_KERNEL::PIXEL;
            bench.program.bindings.stageLayout.privateMemoryIndex = privateMemory;
            const CIRInstructionRef scratch = MADE(CreateScratchInstruction, bench.pool, opcode, bench.Platform(), width, width,
                                                   registers, IR_TYPE_SIZE::BITS32, false);
            // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not
            // compile in a lambda that returns a pair.
            EXPECT_TRUE(scratch);
            // A fill is marked to run for all lanes, while a spill stays under the lane mask.
            scratch->SetNoMask(scratch->IsScratchRead());
            const std::string listing = bench.Lower(scratch, operands);
            EXPECT_EQ(listing.find("status"), std::string::npos) << listing;
            const CNativeEmitter emit(*bench.kernel);
            ExpectOk(emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));
            auto model = std::make_unique<CMachineModel>(family);
            model->LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
            model->Thread().SetDword(2, 1, 4); // the base offset, in 16-byte units
            return std::pair{std::move(model), listing};
        };
        CEndOfThreadUnit endOfThread;

        // Slot 5 lies 10 units past the base: three registers from byte (4 + 10) x 16 = 224.
        auto [fill, fillListing] = lower(IR_OPCODE::LOAD_SCRATCH_WITH_HEADER, 8, 3, "r10 r20 = r0 r2.1 #5");
        fill->AddUnit(endOfThread);
        fill->AddUnit(dataPort);
        const SModelRun fillRun = fill->Run();
        ASSERT_TRUE(fillRun.Finished()) << fillRun.message << "\n" << fillListing;
        // Byte 224 is dword 56, hence 1056 for the first value. Three registers of eight dwords
        // make 24 values, which land in r10, r11 and r12 in order.
        for (uint32_t dword = 0; dword < 24; ++dword)
            EXPECT_EQ(fill->Thread().Dword(10 + dword / 8, dword % 8), 1056 + dword) << fillListing;

        // A spill of four registers to slot 1, read back by a fill of the same slot.
        auto [spill, spillListing] = lower(IR_OPCODE::STORE_SCRATCH_WITH_HEADER, 16, 4, "r20 = r0 r4 r2.1 #1");
        spill->AddUnit(endOfThread);
        spill->AddUnit(dataPort);
        // Fills r4 to r7, the four registers named as the spill's data, with consecutive numbers
        // so that a swapped register is visible in memory.
        for (uint32_t dword = 0; dword < 32; ++dword)
            spill->Thread().SetDword(4 + dword / 8, dword % 8, 7000 + dword);
        const SModelRun spillRun = spill->Run();
        ASSERT_TRUE(spillRun.Finished()) << spillRun.message << "\n" << spillListing;
        // A slot is 32 bytes or two units, so slot 1 starts at (4 + 2) x 16 = 96 bytes, which is
        // dword 24. Dwords 24 to 55 must hold 7000 to 7031; dword 30, for example, holds 7006. All
        // 128 dwords are compared to catch a block that is written at the wrong place or runs too
        // long.
        for (uint32_t dword = 0; dword < 128; ++dword)
        {
            const bool isSpilled = dword >= (4 + 2) * 4 && dword < (4 + 2) * 4 + 32;
            EXPECT_EQ(dataPort.Dword(privateMemory, 4 * dword), isSpilled ? 7000 + dword - 24 : 1000 + dword)
                << "dword " << dword << "\n"
                << spillListing;
        }
    }
}

TEST(ModelOfLowering, AFourLaneSpillAndFillMoveOneHalfRegisterAndKeepTheOtherHalf)
{
    // Code of four lanes counts half registers: the value in IR register 9 is the upper half of native register 4, and it
    // comes back into IR register 11, the upper half of native register 5. The payload and the buffer are whole registers.
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C})
    {
        SCOPED_TRACE(GetGenerationName(family));
        CIRBench bench(family);
        bench.kernelKind = BENCH_KERNEL::VEC4_HALF_REGISTERS;
        // Spill and fill are appended to one block and lowered together, in this order. Both name
        // slot 6, so the fill finds what the spill just stored, and the value has to travel
        // through the scratch unit to get from one register to the other.
        for (const auto& [opcode, operands] :
             {std::pair{IR_OPCODE::STORE_SCRATCH, "r40 = r0 r9 #6"}, std::pair{IR_OPCODE::LOAD_SCRATCH, "r11 r20 = r0 #6"}})
        {
            const CRefPtr<CIRScratchInstructionLoomA> access =
                MADE(CreateScratchInstruction, bench.pool, opcode, bench.Platform(), 4, 8, 1, IR_TYPE_SIZE::BITS32, false);
            ASSERT_TRUE(access);
            // Both accesses run unmasked here, so which lanes are enabled plays no part; only the
            // choice of half register is tested.
            access->SetNoMask();
            bench.Append(access, operands);
        }
        const std::string listing = bench.LowerBlock();
        ASSERT_EQ(listing.find("status"), std::string::npos) << listing;
        const CNativeEmitter emit(*bench.kernel);
        ExpectOk(emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));
        CMachineModel model(family);
        CEndOfThreadUnit endOfThread;
        CScratchUnit scratch;
        model.AddUnit(endOfThread);
        model.AddUnit(scratch);
        model.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
        // The two native registers hold different ranges, which tells the source from the
        // destination. The upper half of r4 is 104 to 107, and the lower half of r5 is 200 to 203.
        for (uint32_t dword = 0; dword < 8; ++dword)
        {
            model.Thread().SetDword(4, dword, 100 + dword);
            model.Thread().SetDword(5, dword, 200 + dword);
        }
        const SModelRun run = model.Run();
        ASSERT_TRUE(run.Finished()) << run.message << "\n" << listing;
        // r4 must be unchanged as a whole. In r5, dwords 0 to 3 keep 200 to 203 and dwords 4 to 7
        // become 104 to 107. A fill that wrote the whole register would destroy the lower half,
        // which may belong to another value.
        for (uint32_t dword = 0; dword < 8; ++dword)
        {
            EXPECT_EQ(model.Thread().Dword(4, dword), 100 + dword) << listing;
            EXPECT_EQ(model.Thread().Dword(5, dword), dword < 4 ? 200 + dword : 100 + dword) << "dword " << dword << "\n"
                                                                                             << listing;
        }
    }
}

TEST(ModelOfLowering, ASpillWritesTheSlotsOfTheEnabledLanesOnly)
{
    // A spill runs with the lane mask: lanes that the branch left out keep in the slot what they stored there, and the
    // fill, which knows no mask, brings back both. On the vec4 path the lanes of a register are the two vertices' vec4s.
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const BENCH_KERNEL kernelKind : {BENCH_KERNEL::PIXEL, BENCH_KERNEL::VEC4})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << (kernelKind == BENCH_KERNEL::VEC4 ? ", vec4" : ""));
            CIRBench bench(family);
            bench.kernelKind = kernelKind;
            for (const auto& [opcode, operands] :
                 {std::pair{IR_OPCODE::STORE_SCRATCH, "r40 = r0 r9 #6"}, std::pair{IR_OPCODE::LOAD_SCRATCH, "r11 = r0 #6"}})
            {
                const CRefPtr<CIRScratchInstructionLoomA> access =
                    MADE(CreateScratchInstruction, bench.pool, opcode, bench.Platform(), 8, 8, 1, IR_TYPE_SIZE::BITS32, false);
                ASSERT_TRUE(access);
                // The fill must ignore the mask to bring back all eight dwords. Under the mask
                // 0x0F it would leave dwords 4 to 7 of r11 unwritten, and what the disabled lanes
                // had stored earlier would be lost.
                access->SetNoMask(access->IsScratchRead());
                bench.Append(access, operands);
            }
            const std::string listing = bench.LowerBlock();
            ASSERT_EQ(listing.find("status"), std::string::npos) << listing;
            const CNativeEmitter emit(*bench.kernel);
            ExpectOk(emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));
            CMachineModel model(family);
            CEndOfThreadUnit endOfThread;
            CScratchUnit scratch;
            model.AddUnit(endOfThread);
            model.AddUnit(scratch);
            model.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
            // Turns on lanes 0 to 3 only. This is the one difference in lane state between the
            // spill, which obeys it, and the fill, which does not.
            model.Thread().SetDispatchMask(0x0F);
            std::vector<uint8_t>& slots = model.Thread().Scratch();
            // Each slot is one register in size, so eight registers of scratch memory are enough
            // to hold slot 6. The vector must be sized before the loop below copies into it.
            slots.assign(8 * g_cModelRegisterSize, 0);
            for (uint32_t dword = 0; dword < 8; ++dword)
            {
                // Plays the part of an earlier spill by the other lanes: slot 6 starts out with
                // 500 to 507 while r9 holds 100 to 107. The slots are raw bytes, hence the memcpy
                // for each dword.
                const uint32_t kept = 500 + dword;
                std::memcpy(slots.data() + 6 * g_cModelRegisterSize + dword * sizeof(kept), &kept, sizeof(kept));
                model.Thread().SetDword(9, dword, 100 + dword);
            }
            const SModelRun run = model.Run();
            ASSERT_TRUE(run.Finished()) << run.message << "\n" << listing;
            // r11 was never seeded, so all its values must have come through the slot: 100 to 103
            // from the masked spill, and 504 to 507 from the earlier contents that the spill had
            // to leave alone.
            for (uint32_t dword = 0; dword < 8; ++dword)
                EXPECT_EQ(model.Thread().Dword(11, dword), dword < 4 ? 100 + dword : 500 + dword) << "dword " << dword << "\n"
                                                                                                  << listing;
        }
    }
}

TEST(ModelOfLowering, AVec4UrbReadAtPerSlotOffsetsReadsOnlyForTheHalvesThatRun)
{
    // A stage marks its URB reads to run for every lane, but each half places its own slot offset in the header under the
    // mask: a half whose lanes are off left there whatever the register held, which names no slot of its entry. The read
    // keeps to the halves that run, and the other half of the result keeps what it held.
    constexpr uint32_t entry = 0x40, staleOffset = 0x40400007;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        // Each half takes its turn as the one that runs, so code that always read for the lower
        // half, or always for both, would fail in one of the two passes.
        for (const bool isUpperHalfOn : {false, true})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << (isUpperHalfOn ? ", upper half on" : ""));
            CIRBench bench(family);
            bench.kernelKind = BENCH_KERNEL::VEC4;
            const CRefPtr<CIRUrbInstruction> read =
                MADE(CreateUrbInstruction, bench.pool, IR_OPCODE::VEC4_URB_READ, bench.Platform(), 8, 1, 1,
                     {.offset = 1, .perSlotOffsets = true, .dispatch = VEC4_DISPATCH::DUAL_OBJECT});
            ASSERT_TRUE(read);
            // The instruction itself claims all lanes. The lowering therefore cannot take the
            // enabled halves from this flag and has to limit the message in some other way.
            read->SetNoMask();
            const std::string listing = bench.Lower(read, "r9 r20 = r20");
            ASSERT_EQ(listing.find("status"), std::string::npos) << listing;
            const CNativeEmitter emit(*bench.kernel);
            ExpectOk(emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));
            CMachineModel model(family);
            CEndOfThreadUnit endOfThread;
            CUrbUnit urb;
            model.AddUnit(endOfThread);
            model.AddUnit(urb);
            model.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
            // Both halves read entry 0x40; the half that runs placed offset 2 (slot 1 + 2), the other did not.
            urb.Fill(entry, 3, {1, 2, 3, 4});
            // Dwords 0 and 1 of r20 give the URB entry for the lower and the upper half, dwords 3
            // and 4 their slot offsets. Only the half that runs gets the valid offset 2; the other
            // gets the stale number, which would lead the read outside the filled slot if it were
            // used.
            const uint32_t lowOffset = isUpperHalfOn ? staleOffset : 2, highOffset = isUpperHalfOn ? 2 : staleOffset;
            model.Thread().SetDwords(20, {entry, entry, 0, lowOffset, highOffset, 0, 0, 0});
            // Known old contents for the destination, so that the half that must not be written
            // can be told from one that was overwritten.
            model.Thread().SetDwords(9, {90, 91, 92, 93, 94, 95, 96, 97});
            model.Thread().SetDispatchMask(isUpperHalfOn ? 0xF0 : 0x0F);
            const SModelRun run = model.Run();
            ASSERT_TRUE(run.Finished()) << run.message << "\n" << listing;
            // With the upper half on, dwords 4 to 7 of r9 must become 1 to 4 and dwords 0 to 3
            // stay 90 to 93. With the lower half on, dwords 0 to 3 are read and dwords 4 to 7 stay
            // 94 to 97.
            const uint32_t readHalf = isUpperHalfOn ? 1 : 0, keptHalf = 1 - readHalf;
            for (uint32_t channel = 0; channel < 4; ++channel)
            {
                EXPECT_EQ(model.Thread().Dword(9, 4 * readHalf + channel), 1 + channel) << listing;
                EXPECT_EQ(model.Thread().Dword(9, 4 * keptHalf + channel), 90 + 4 * keptHalf + channel) << listing;
            }
        }
    }
}

// Four parts add up to the dword that a lane reads: its own offset register, the instruction's
// base offset, the constant's index in the buffer and, in the header form, a byte offset from a
// register.
TEST(ModelOfLowering, LoweredConstantReadsAtPerLaneOffsetsReadTheirDwords)
{
    constexpr uint32_t constantBuffer = 0x10; ///< Constant buffer 0 of the lowering bench.
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const bool hasHeader : {false, true})
        {
            for (const uint32_t width : {8u, 16u})
            {
                SCOPED_TRACE(testing::Message()
                             << GetGenerationName(family) << " width " << width << (hasHeader ? " with a header" : ""));
                CIRBench bench(family);
                bench.kernelKind = BENCH_KERNEL::PIXEL;
                bench.simdWidth = width;
                bench.target.ClearWorkarounds();
                const CIRDataMovementRef read =
                    MADE(CreateDataMovementInstructionWithArray, bench.pool, IR_OPCODE::LOAD_CONSTANT_PER_LANE, bench.Platform(),
                         width, width / 8, false, 0, 1, hasHeader);
                ASSERT_TRUE(read);
                // The base offset counts dwords, while the operand #3 counts vectors of four.
                // Together they give 1 + 12 = 13, the constant that appears in the expected value
                // below.
                read->SetBaseOffset(1);
                // Each lane reads dword (its offset + 1 + 4 x 3), and with a header 40 bytes = 10 dwords further.
                const std::string listing = bench.Lower(read, hasHeader ? "r10 r20 = r1 r2 #3 r5.2" : "r10 r20 = r2 #3");
                ASSERT_EQ(listing.find("status"), std::string::npos) << listing;
                const CNativeEmitter emit(*bench.kernel);
                ExpectOk(emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));
                CMachineModel model(family);
                CEndOfThreadUnit endOfThread;
                CDataPortUnit dataPort;
                model.AddUnit(endOfThread);
                model.AddUnit(dataPort);
                model.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
                // The furthest read is offset 19 + 13 + 10 = dword 42, so 64 constants cover every
                // lane. The value 5000 + i tells which dword was read.
                std::vector<uint32_t> constants(64);
                for (uint32_t i = 0; i < constants.size(); ++i)
                    constants[i] = 5000 + i;
                dataPort.SetDwords(constantBuffer, 0, constants);
                for (uint32_t lane = 0; lane < 16; ++lane)
                    model.Thread().SetDword(2 + lane / 8, lane % 8, (lane * 3) % 20);
                // Set in both forms, although only the header form names r5.2 as an operand.
                // Without a header the 40 bytes must have no effect, and the expected value leaves
                // them out.
                model.Thread().SetDword(5, 2, 40);
                const SModelRun run = model.Run();
                ASSERT_TRUE(run.Finished()) << run.message << "\n" << listing;
                // Lane 7 has the offset 21 % 20 = 1 and must read dword 14, so 5014, or 5024 with
                // the header. The offset is not in lane order, so a block read of consecutive
                // dwords would not pass.
                for (uint32_t lane = 0; lane < width; ++lane)
                    EXPECT_EQ(model.Thread().Dword(10 + lane / 8, lane % 8), 5000 + (lane * 3) % 20 + 13 + (hasHeader ? 10 : 0))
                        << "lane " << lane << "\n"
                        << listing;
            }
        }
    }
}

TEST(ModelOfLowering, LoomDSharedAccessesWithTheirStrideInTheMessageReachIndexTimesStridePlusOffset)
{
    // The highest element is 15. Its y component ends at byte 15 x 12 + 4 + 8 = 192, which fits in
    // the 256 bytes of shared memory.
    constexpr uint32_t sharedMemoryIndex = 0xFE, stride = 12, offset = 4, sharedBytes = 256;
    for (const uint32_t width : {8u, 16u})
    {
        SCOPED_TRACE(testing::Message() << "width " << width);
        // Each lane stores x and y of element 15 - lane at byte 4 of it, and reads x back from element lane.
        CIRBench bench(LOOM_D);
        const auto store = MakeMemory(bench, IR_OPCODE::STORE_SHARED_STRUCTURED, width, 3);
        const auto load = MakeMemory(bench, IR_OPCODE::LOAD_SHARED_STRUCTURED, width, 1);
        ASSERT_TRUE(store && load);
        store->SetResourceKind(IL_REGISTER_TYPE::SHARED_MEMORY);
        load->SetResourceKind(IL_REGISTER_TYPE::SHARED_MEMORY);
        const std::string at = " #" + std::to_string(offset), by = " #" + std::to_string(stride);
        // The stride is an operand of its own and comes last in both texts, after the data for the
        // store. The store is appended first, because the load reads back what it wrote.
        bench.Append(store, "r20 = r2" + at + " r4 r6" + by);
        bench.Append(load, "r10 r30 = r8" + at + by);
        const std::string listing = bench.LowerBlock();
        ASSERT_EQ(listing.find("status"), std::string::npos) << listing;
        const CNativeEmitter emit(*bench.kernel);
        ExpectOk(emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));

        // Shared memory belongs to a thread group, so even a single thread is run as a group of
        // one here.
        CThreadGroupModel group(LOOM_D, 1, sharedBytes);
        CEndOfThreadUnit endOfThread;
        CDataPortUnit dataPort;
        dataPort.SetSharedMemoryIndex(sharedMemoryIndex);
        group.AddUnit(endOfThread);
        group.AddUnit(dataPort);
        group.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
        CModelThread& thread = group.Thread();
        for (uint32_t lane = 0; lane < width; ++lane)
        {
            thread.SetDword(2 + lane / 8, lane % 8, 15 - lane);
            thread.SetDword(4 + lane / 8, lane % 8, 100 + lane);
            thread.SetDword(6 + lane / 8, lane % 8, 200 + lane);
            thread.SetDword(8 + lane / 8, lane % 8, lane);
        }
        const SModelRun run = group.Run();
        ASSERT_TRUE(run.Finished()) << run.message << "\n" << listing;
        // Shared memory is a range of bytes, so each dword is copied out instead of being read
        // through a cast pointer.
        const auto sharedDword = [&](uint32_t byte) {
            uint32_t value = 0;
            std::memcpy(&value, group.SharedMemory().data() + byte, sizeof(value));
            return value;
        };
        for (uint32_t lane = 0; lane < width; ++lane)
        {
            // Element 15 - lane makes the address run against the lane order. Lane 3 stores 103 at
            // byte 12 x 12 + 4 = 148 and 203 at byte 152.
            const uint32_t element = 15 - lane;
            EXPECT_EQ(sharedDword(element * stride + offset), 100 + lane) << "lane " << lane;
            EXPECT_EQ(sharedDword(element * stride + offset + 4), 200 + lane) << "lane " << lane;
            // Lane l reads what lane 15 - l stored, where that lane ran.
            const uint32_t writer = 15 - lane;
            // At width 16, lane 3 reads element 3, which lane 12 wrote, and gets 112. At width 8
            // the writer would be one of the lanes 8 to 15, which did not run, so the element
            // still holds the 0 that shared memory starts with.
            EXPECT_EQ(thread.Dword(10 + lane / 8, lane % 8), writer < width ? 100 + writer : 0u) << "lane " << lane;
        }
    }

    // By hand: the read's type one bit up, x alone at SIMD8, one register each way; an index byte of 0xFF names no stride.
    SPortBench bench(LOOM_D);
    // This bench has a data port of its own, so the shared memory index has to be set again before
    // the message is sent.
    bench.dataPort.SetSharedMemoryIndex(sharedMemoryIndex);
    const uint32_t noStride = 0xFFu | 0x2Eu << 8 | 1u << 15 | 1u << 20 | 1u << 25;
    ExpectOk(bench.emit.Send(SHARED_FUNCTION::SAMPLER_PORT, Grf(10), Grf(2), Imm(noStride)));
    // The model has to stop and say why, instead of running on with some stride of its own
    // choosing.
    ExpectStopsWith(bench.Run(), "a shared-memory message without a stride");
}

// Lanes of several threads add to one and the same dword, so the result is right only if each add
// is indivisible and all threads use the same memory. The checks hold for every order in which
// threads and lanes are served.
TEST(ModelOfLowering, LoweredSharedAtomicsOfAGroupMeetInItsSharedMemory)
{
    constexpr uint32_t sharedMemoryIndex = 0xFE; ///< Where the lowering bench's binding layout puts shared memory.
    constexpr uint32_t threads = 3;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        // Every lane of every thread adds its thread number + 1 to the dword at byte 4 and keeps what it found.
        CIRBench bench(family);
        const auto add = MakeMemory(bench, IR_OPCODE::ATOMIC_ADD_RETURN_SHARED, 8, 1);
        ASSERT_TRUE(add);
        add->SetResourceKind(IL_REGISTER_TYPE::SHARED_MEMORY);
        const std::string listing = bench.Lower(add, "r10 r20 = r2 r4");
        ASSERT_EQ(listing.find("status"), std::string::npos) << listing;
        const CNativeEmitter emit(*bench.kernel);
        ExpectOk(emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));

        CThreadGroupModel group(family, threads, 16);
        CEndOfThreadUnit endOfThread;
        CDataPortUnit dataPort;
        dataPort.SetSharedMemoryIndex(sharedMemoryIndex);
        group.AddUnit(endOfThread);
        group.AddUnit(dataPort);
        group.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
        for (uint32_t thread = 0; thread < threads; ++thread)
        {
            // All eight lanes of r2 hold byte address 4, so every add in the group meets at the
            // second dword. r4 holds the step, which is 1, 2 or 3 depending on the thread.
            group.Thread(thread).SetDwords(2, {4, 4, 4, 4, 4, 4, 4, 4});
            const uint32_t step = thread + 1;
            group.Thread(thread).SetDwords(4, {step, step, step, step, step, step, step, step});
        }
        const SModelRun run = group.Run();
        ASSERT_TRUE(run.Finished()) << run.message << "\n" << listing;
        uint32_t sum = 0;
        std::memcpy(&sum, group.SharedMemory().data() + 4, sizeof(sum));
        // Eight lanes per thread add 8 x 6 = 48. A lost update would leave the sum lower.
        EXPECT_EQ(sum, 8u * (1 + 2 + 3));
        // The old values that the lanes saw are the partial sums: all different, each below the total.
        std::vector<uint32_t> seen;
        for (uint32_t thread = 0; thread < threads; ++thread)
        {
            for (uint32_t lane = 0; lane < 8; ++lane)
                seen.push_back(group.Thread(thread).Dword(10, lane));
        }
        // adjacent_find only compares neighbours, so equal values have to be brought together by
        // sorting first. Each step is at least 1, so no partial sum can come twice; if the threads
        // ran one after the other, the lanes would see 0 to 7, then 8, 10 and so on to 22, then
        // 24, 27 and so on to 45.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
        // Whichever lane comes first finds the initial 0. Whichever comes last still has to add
        // its own step, so what it found must be below 48.
        EXPECT_EQ(seen.front(), 0u);
        EXPECT_LT(seen.back(), sum);
    }
}

} // namespace
} // namespace TARN
