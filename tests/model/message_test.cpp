// The message units: hand-made kernels with values worked out by hand, and lowered IR memory instructions against what
// they mean.
#include "ir/kinds/data_movement/data_movement_generations.h"
#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/kinds/memory/memory_write_instruction.h"
#include "ir/kinds/scratch/scratch_instruction.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "native/encoding/message_descriptor.h"
#include "tests/model/model_bench.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/model/data_port_unit.h"
#include "tests/support/model/gateway_unit.h"
#include "tests/support/model/interpolator_unit.h"
#include "tests/support/model/urb_unit.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <tuple>

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

// Binding-table index of the surface that the hand-made kernels use. It goes into the low byte of
// their descriptors, and the expected stop texts spell it out as "binding-table index 7", so a new
// value has to be carried into those strings too. The two indices above it are in use as well: the
// counter tests put a counter at g_cSurface + 2 and a view with a counter at g_cSurface + 1.
constexpr uint32_t g_cSurface = 7;

// A refused message ends the run as STOPPED with a reason, and the text has to occur somewhere in
// that reason, so callers pass just the fragment that tells one refusal from another. Both checks
// are non-fatal, so after a mismatch the remaining cases of the same test still run.
void ExpectStopsWith(const SModelRun& run, const std::string& text)
{
    EXPECT_EQ(run.end, MODEL_END::STOPPED);
    EXPECT_NE(run.message.find(text), std::string::npos) << run.message;
}

/// Untyped messages go to the memory port on LoomA and to the surface port later.
DATA_PORT UntypedPort(RENDER_CORE_FAMILY family)
{
    // The port is named twice for each message, once when the descriptor is packed and once in the
    // Send. Both have to come from here with the same family, or the type bits would be read by a
    // port that they were not packed for.
    return family == LOOM_A ? DATA_PORT::MEMORY : DATA_PORT::SURFACE;
}

/// Message control of an untyped read or write: the components left out, and the SIMD mode.
uint32_t UntypedControl(uint32_t components, uint32_t width)
{
    // A set bit in the low four leaves a component out, hence the complement; bits 4 and 5 hold
    // the SIMD mode. Reading x alone at SIMD8 gives 14 | 32 = 0x2E, and x and y at SIMD16 give 12
    // | 16 = 0x1C. A width other than 8 is taken as 16.
    return (~components & 15) | (width == 8 ? 32u : 16u);
}

/// Message control of an atomic: its operation, SIMD8, and whether it returns the old values.
uint32_t AtomicControl(DATA_PORT_ATOMIC operation, uint32_t width, bool returns)
{
    // Bit 4 means the reverse of what it means in UntypedControl: here it is set for SIMD8 and
    // clear for SIMD16. Bit 5 asks for the response, so the response length packed beside this
    // control has to be nonzero exactly when `returns` is true.
    return static_cast<uint32_t>(operation) | (width == 8 ? 16u : 0u) | (returns ? 32u : 0u);
}

// Bench for kernels of data-port and gateway messages. A test fills registers through Thread(),
// emits sends with Read, Write, Atomic or the emitter itself, closes the kernel with EndThread,
// puts contents into `dataPort`, calls Run, and then reads registers and surfaces back. The
// emitting helpers are const and change neither the registers nor the surfaces.
struct SPortBench : SModelBench
{
    explicit SPortBench(RENDER_CORE_FAMILY family) : SModelBench(family), encoder(family)
    {
        // The units are registered once here, while tests set surfaces on `dataPort` afterwards
        // and look into it after the run. The model therefore has to work on these very members,
        // and they have to live as long as it runs.
        model.AddUnit(dataPort);
        model.AddUnit(gateway);
    }

    ErrorCode Read(uint32_t response, uint32_t payload, uint32_t components, uint32_t width) const
    {
        // The bench's own emitter carries no predicate; a caller that needs one, or a single lane,
        // passes its own emitter to the overload below.
        return Read(emit, response, payload, components, width);
    }
    ErrorCode Read(const CNativeEmitter& lanes, uint32_t response, uint32_t payload, uint32_t components, uint32_t width) const
    {
        // One register holds eight dwords, so every part of a message takes width / 8 registers.
        // The payload is the addresses alone, and the response is one such part for each
        // component: x and y at SIMD16 make a message length of 2 and a response length of 4.
        const uint32_t rows = width / 8;
        const SMessageDescriptor descriptor = encoder.PackDataPortReadDescriptor(
            {rows, rows * static_cast<uint32_t>(std::popcount(components))}, UntypedPort(model.Family()), DATA_PORT_READ::UNTYPED,
            UntypedControl(components, width), g_cSurface);
        // The width set here has to match the SIMD mode in the descriptor's control. `lanes` keeps
        // whatever predicate or mask setting the caller gave it, which is how single lanes of a
        // message are switched off.
        return lanes.Width(width).Send(UntypedPort(model.Family()), Grf(response), Grf(payload), Imm(descriptor.bits));
    }

    ErrorCode Write(const CNativeEmitter& lanes, uint32_t payload, uint32_t components, uint32_t width) const
    {
        const uint32_t rows = width / 8;
        // The payload is the address part followed by one part for each component, in consecutive
        // registers from `payload` on. With x and y at SIMD8 that is 1 x (1 + 2) = 3 registers. No
        // response length is given, and the Send names the null register as its destination.
        const SMessageDescriptor descriptor = encoder.PackDataPortWriteDescriptor(
            {rows * (1 + static_cast<uint32_t>(std::popcount(components)))}, UntypedPort(model.Family()),
            DATA_PORT_WRITE::UNTYPED, UntypedControl(components, width), g_cSurface);
        return lanes.Width(width).Send(UntypedPort(model.Family()), Null(), Grf(payload), Imm(descriptor.bits));
    }

    ErrorCode Atomic(const CNativeEmitter& lanes, uint32_t response, uint32_t payload, DATA_PORT_ATOMIC operation,
                     uint32_t operands, uint32_t width) const
    {
        const uint32_t rows = width / 8;
        // `operands` counts the data parts after the addresses: 0 for an increment, 1 for an add,
        // 2 for a compare-exchange, whose new value comes before the value to compare with. At
        // SIMD16 a compare-exchange sends 2 x 3 = 6 registers. The control asks for the old values
        // at all times, so `response` has to be a real register.
        const SMessageDescriptor descriptor = encoder.PackDataPortWriteDescriptor(
            {rows * (1 + operands), rows}, UntypedPort(model.Family()), DATA_PORT_WRITE::UNTYPED_ATOMIC,
            AtomicControl(operation, width, true), g_cSurface);
        return lanes.Width(width).Send(UntypedPort(model.Family()), Grf(response), Grf(payload), Imm(descriptor.bits));
    }

    CMessageDescriptorEncoder encoder;
    CDataPortUnit dataPort;
    CGatewayUnit gateway;
};

// One kernel chains a write, a read and two atomics, and the registers and the surface are checked
// at the end. Each message works on what the earlier ones left, so their order is part of the
// expected values: the read has to come before the add, or r11 would hold the sums.
TEST(ModelDataPort, UntypedWritesReadsAndAtomicsOnEveryGeneration)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SPortBench bench(family);
        // Lanes 0-7 write x and y to bytes 8 x lane and 8 x lane + 4; lane 5 is off.
        CModelThread& thread = bench.Thread();
        // r2 holds the addresses, r3 the x values and r4 the y values, in the order in which the
        // write takes its payload. Lane 3 stores 13 at byte 24 and 23 at byte 28.
        thread.SetDwords(2, {0, 8, 16, 24, 32, 40, 48, 56});
        thread.SetDwords(3, {10, 11, 12, 13, 14, 15, 16, 17});
        thread.SetDwords(4, {20, 21, 22, 23, 24, 25, 26, 27});
        // 0xDF is 1101 1111 in binary, so bit 5 alone is clear. That lane's pair at bytes 40 and
        // 44 has to keep its fill value through the write.
        thread.SetFlagWord(0, 0xDF);
        ExpectOk(bench.Write(bench.emit.Predicate(0), 2, 3, 8));
        // SIMD16: y of the first eight pairs, read back through addresses 4, 12, ..., then x of them again at 0, 8, ...
        thread.SetDwords(6, {4, 12, 20, 28, 36, 44, 52, 60});
        thread.SetDwords(7, {0, 8, 16, 24, 32, 40, 48, 56});
        // A SIMD16 response fills r10 with lanes 0-7 and r11 with lanes 8-15. The addresses are
        // laid out so that r10 gets the y values and r11 the x values, which shows a swap of the
        // two halves at once.
        ExpectOk(bench.Read(10, 6, 1, 16));
        // Atomics: add 100 to x of lanes 0-7; exchange y of lane 1 when it still holds 21.
        thread.SetDwords(12, {0, 8, 16, 24, 32, 40, 48, 56});
        thread.SetDwords(13, {100, 100, 100, 100, 100, 100, 100, 100});
        // This add is not predicated, so lane 5 takes part again: its x goes from 0xEE to 0xEE +
        // 100, although the write before it left that lane out.
        ExpectOk(bench.Atomic(bench.emit, 20, 12, DATA_PORT_ATOMIC::ADD, 1, 8));
        thread.SetDwords(14, {12, 12, 12, 12, 12, 12, 12, 12});
        thread.SetDwords(15, {99, 98, 97, 96, 95, 94, 93, 92});
        thread.SetDwords(16, {21, 0, 0, 0, 0, 0, 0, 0});
        // One lane executes, so of the eight addresses in r14 the first alone counts: byte 12, the
        // y of lane 1. It holds 21, which equals the comparison in r16, so 99 from r15 replaces it
        // and r21 receives 21.
        ExpectOk(bench.emit.Single().NoMask().Send(
            UntypedPort(family), Grf(21), Grf(14),
            Imm(bench.encoder
                    .PackDataPortWriteDescriptor({3, 1}, UntypedPort(family), DATA_PORT_WRITE::UNTYPED_ATOMIC,
                                                 AtomicControl(DATA_PORT_ATOMIC::COMPARE_EXCHANGE, 8, true), g_cSurface)
                    .bits)));
        ExpectOk(bench.EndThread());
        // Sixteen dwords cover bytes 0 to 63, just the eight pairs. The fill value 0xEE is 238 and
        // equals none of the values that the kernel stores, so a word that was wrongly skipped or
        // wrongly written shows up.
        bench.dataPort.SetDwords(g_cSurface, 0, std::vector<uint32_t>(16, 0xEE));
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;

        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            // `x` and `y` are the values before the add: the read and the add's response both have
            // to show them, while the surface holds x + 100 afterwards. Lane 1 has its y replaced
            // by the compare-exchange, which ran after the read, so r10 still shows 21 there.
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

// The payload is a header alone, with no addresses: which counter is stepped follows from the
// view, and which lanes step it from the header and the predicate together.
TEST(ModelDataPort, ACounterAtomicStepsTheViewsCounterForEachLaneOfItsHeaderThatIsEnabled)
{
    constexpr uint32_t counterSurface = g_cSurface + 2;
    for (const RENDER_CORE_FAMILY family : {LOOM_B, LOOM_C, LOOM_D})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SPortBench bench(family);
        // The counter lives in a surface of its own, tied to the view here. The kernel names just
        // the view's index in its descriptor, and the test looks at both surfaces afterwards to
        // see which one moved.
        bench.dataPort.SetViewCounter(g_cSurface, counterSurface);
        bench.dataPort.SetDwords(counterSurface, 0, std::array{40u});
        bench.dataPort.SetDwords(g_cSurface, 0, std::array{7u});
        const auto counterAtomic = [&](const CNativeEmitter& lanes, uint32_t response, uint32_t header,
                                       DATA_PORT_ATOMIC operation) {
            // One message register, one response register, and the flag that says a header is
            // present. Without that flag the unit refuses the message, as a later test checks.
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
        // The lane mask lies in the last dword of the header. 0x2D is 10 1101 in binary, lanes 0,
        // 2, 3 and 5; the flag word 0xF7 clears bit 3. Lanes 0, 2 and 5 remain, so the counter
        // takes three steps, from 40 to 43.
        thread.SetDword(2, 7, 0x2D);
        thread.SetDword(3, 7, 0x3);
        thread.SetFlagWord(0, 0xF7);
        ExpectOk(counterAtomic(bench.emit.Predicate(0), 10, 2, DATA_PORT_ATOMIC::INCREMENT));
        // The two forms return different moments: the increment gives the value before its step,
        // the pre-decrement the value after it. From 43 the lanes 0 and 1 therefore see 42 and 41,
        // and 41 is what stays in the counter.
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

// A structured address is a pair, an element index and a byte offset in that element, and reaches
// byte index x stride + offset. The kernel reads, writes and adds through such pairs, and a second
// bench sends the same kind of read to a surface that has no stride.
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
        // The high lanes name the low elements, so index and lane differ in all sixteen lanes.
        // Lane 0 reads element 15 at offset 4, which is word 15 x 3 + 1 = 46 and holds 1046.
        thread.SetDwords(3, {7, 6, 5, 4, 3, 2, 1, 0});
        thread.SetDwords(4, {4, 4, 4, 4, 4, 4, 4, 4});
        thread.SetDwords(5, {4, 4, 4, 4, 4, 4, 4, 4});
        // The descriptor says four message registers where a plain SIMD16 read has two. Nothing
        // else in it tells the two forms apart, so the length is what makes the unit read indices
        // and offsets instead of byte addresses. The Read helper cannot build this form.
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
        // Three registers: indices, offsets, then the data of one component. The plain form of the
        // same write would take two. It stores to the third word of each element, which neither
        // the read before it nor the add after it touches.
        ExpectOk(bench.emit.Send(UntypedPort(family), Null(), Grf(6),
                                 Imm(encoder
                                         .PackDataPortWriteDescriptor({3}, UntypedPort(family), DATA_PORT_WRITE::UNTYPED,
                                                                      UntypedControl(1, 8), g_cSurface)
                                         .bits)));
        thread.SetDwords(12, {3});
        thread.SetDwords(13, {0});
        thread.SetDwords(14, {100});
        // Three registers mean index, offset and addend here, whereas a plain compare-exchange has
        // three as address, new value and comparison. The unit has to weigh the length against the
        // number of operands that the operation takes.
        ExpectOk(bench.emit.Single().NoMask().Send(
            UntypedPort(family), Grf(20), Grf(12),
            Imm(encoder
                    .PackDataPortWriteDescriptor({3, 1}, UntypedPort(family), DATA_PORT_WRITE::UNTYPED_ATOMIC,
                                                 AtomicControl(DATA_PORT_ATOMIC::ADD, 8, true), g_cSurface)
                    .bits)));
        ExpectOk(bench.EndThread());
        // Sixteen elements of three words make 48. Each word holds 1000 plus its own position, so
        // a wrong stride or offset shows in the value which word was hit: element 3 starts at word
        // 9 and holds 1009 until the add makes it 1109.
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
        // The payload registers stay unset, for the run has to stop on the missing stride whatever
        // the addresses are. Two message registers at SIMD8 are again the form with an index and
        // an offset.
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

// The two halves of the one response register are loaded separately, each from an offset in dword
// 0 or dword 4 of the payload. Offsets count units of 16 bytes, four dwords. Four small kernels
// cover the plain case, the form without a header, a unit past the end, and a disabled half.
TEST(ModelDataPort, ADualBlockReadFillsEachHalfFromItsOwnUnit)
{
    // Descriptor by hand: binding-table index, message type 2 in bits 14-17, header (bit 19), one response register, two
    // message registers. Units 3 and 1 of the surface go into the low and the high half.
    constexpr uint32_t descriptor = g_cSurface | 2u << 14 | 1u << 19 | 1u << 20 | 2u << 25;
    // The same descriptor goes to both ports and has to mean the same on each.
    for (const SHARED_FUNCTION port : {SHARED_FUNCTION::CONSTANT_PORT, SHARED_FUNCTION::MEMORY_PORT})
    {
        SPortBench bench(LOOM_B);
        std::vector<uint32_t> words(16);
        for (uint32_t word = 0; word < words.size(); ++word)
            words[word] = 100 + word;
        bench.dataPort.SetDwords(g_cSurface, 0, words);
        CModelThread& thread = bench.Thread();
        // The header is r2, so the offsets lie in r3. Unit 3 is words 12 to 15 and gives 112 to
        // 115 in the low half; unit 1 is words 4 to 7 and gives 104 to 107 in the high half.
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
        // Here r2 itself holds the offsets, unit 2 for the low half and unit 0 for the high one,
        // so the halves start with 108 and 100.
        plain.Thread().SetDwords(2, {2, 0, 0, 0, 0, 0, 0, 0});
        // The header bit and the message length have to change together: bit 19 is cleared, bits
        // 25 to 28 are emptied, and a length of one register is put in. Dropping the header bit
        // alone would leave a second register in the message.
        ExpectOk(plain.emit.Send(port, Grf(10), Grf(2), Imm((descriptor & ~(1u << 19) & ~(15u << 25)) | 1u << 25)));
        ExpectOk(plain.EndThread());
        const SModelRun plainRun = plain.Run();
        ASSERT_TRUE(plainRun.Finished()) << plainRun.message;
        EXPECT_EQ(plain.Thread().Dword(10, 0), 108u);
        EXPECT_EQ(plain.Thread().Dword(10, 4), 100u);

        // A unit past the surface stops the run by name.
        SPortBench outside(LOOM_B);
        outside.dataPort.SetDwords(g_cSurface, 0, words);
        // Sixteen dwords hold units 0 to 3, so unit 4 is the first one past the end. The low half
        // is in range, so the stop shows that the high half is checked too.
        outside.Thread().SetDwords(3, {0, 0, 0, 0, 4, 0, 0, 0});
        ExpectOk(outside.emit.Send(port, Grf(10), Grf(2), Imm(descriptor)));
        ExpectOk(outside.EndThread());
        ExpectStopsWith(outside.Run(), "a dual block read outside its surface");

        // A half whose channels are all off reads nothing, wherever its stale offset points.
        SPortBench halfOff(LOOM_B);
        halfOff.dataPort.SetDwords(g_cSurface, 0, words);
        // The high half's offset is far outside the surface and would stop the run if it were
        // looked at. The flag word 0x0F enables channels 0 to 3 alone, so the low half still loads
        // unit 3 and the high offset has to be ignored.
        halfOff.Thread().SetDwords(3, {3, 0, 0, 0, 0x40000000, 0, 0, 0});
        halfOff.Thread().SetFlagWord(0, 0x0F);
        ExpectOk(halfOff.emit.Predicate(0).Send(port, Grf(10), Grf(2), Imm(descriptor)));
        ExpectOk(halfOff.EndThread());
        const SModelRun halfOffRun = halfOff.Run();
        ASSERT_TRUE(halfOffRun.Finished()) << halfOffRun.message;
        EXPECT_EQ(halfOff.Thread().Dword(10, 0), 112u);
    }
}

// The response has the same form as in the dual block read, one register with four dwords for each
// lane, but the address and the left-out component follow the rules of an untyped read. All ten
// cases expect the same eight dwords.
TEST(ModelDataPort, ATwoLaneUntypedReadFillsEachHalfWithTheComponentsOfItsAddress)
{
    // Descriptors by hand: binding-table index, w disabled (bit 11), SIMD mode 0, the generation's untyped read type, one
    // response and one or, with a header first, two message registers. The first half reads from byte 8, the second from
    // byte 32: on a structured surface of 12-byte elements, element 0 at byte 8 and element 2 at byte 8. The vec4 path
    // sends the same read from LoomB to LoomD.
    struct SCase
    {
        // `type` is the message type in bits 14 and up: 5 on the memory port of LoomA, 1 on the
        // surface port of the others. A stride of 0 stands for a surface without structure.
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
        // A header takes r2 and pushes the addresses into r3, while the Send starts at r2 either
        // way.
        const uint32_t addresses = test.hasHeader ? 3 : 2;
        if (test.hasHeader)
            thread.SetDwords(2, {0, 0, 0, 0, 0, 0, 0, 0xFF});
        // With a stride, x of each half is an element index and y the byte offset in it; without
        // one, x is the byte address. The descriptor is the same for both, so in this message it
        // is the surface that decides how the pair is read, not the length as in the SIMD8 and
        // SIMD16 forms.
        if (test.stride != 0)
        {
            bench.dataPort.SetStructureStride(g_cSurface, test.stride);
            thread.SetDwords(addresses, {0, 8, 0, 0, 2, 8, 0, 0});
        }
        else
            thread.SetDwords(addresses, {8, 0, 0, 0, 32, 0, 0, 0});
        // For type 1 without a header the parts add up to 0x2104807: index 7, control 8 in bits 8
        // and up, the type from bit 14, a response of one register from bit 20 and a message of
        // one register from bit 25.
        const uint32_t descriptor = g_cSurface | 8u << 8 | test.type << 14 | (test.hasHeader ? 1u : 0u) << 19 | 1u << 20 |
                                    (test.hasHeader ? 2u : 1u) << 25;
        ExpectOk(bench.emit.Send(test.port, Grf(10), Grf(2), Imm(descriptor)));
        ExpectOk(bench.EndThread());
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        for (uint32_t dword = 0; dword < 8; ++dword)
        {
            const uint32_t component = dword % 4;
            // Byte 8 is word 2 and byte 32 is word 8, so the halves read 102, 103, 104 and 108,
            // 109, 110. The channel of the disabled w is expected to be 0 and not the 105 or 111
            // that the surface holds there.
            const uint32_t expected = component == 3 ? 0 : (dword < 4 ? 102 : 108) + component;
            EXPECT_EQ(thread.Dword(10, dword), expected) << dword;
        }
    }
}

/// The messages at 64-bit addresses of LoomC and LoomD: descriptors by hand, the surface placed above 4 GiB so that the high
/// dword of each address counts.
struct SAddressedBench : SPortBench
{
    // 4 GiB exactly, so the low dword of the base is 0 and the high one is 1. An address that
    // loses its high dword points near 0, where no surface was placed.
    static constexpr uint64_t g_cBase = 0x1'0000'0000ull;

    // Words 100 to 115 at binding-table index 7, placed at an address as well. Messages that go
    // through the stateless index find the surface by that address, while the test still reads the
    // results back through the index.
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
        // The cast keeps the low 32 bits. As the base is a multiple of 4 GiB, this equals the
        // offset, and one high dword serves both lanes.
        const auto low = [](uint32_t offset) { return static_cast<uint32_t>(g_cBase + offset); };
        const uint32_t high = static_cast<uint32_t>(g_cBase >> 32);
        Thread().SetDwords(2, {low(first), high, 0, 0, low(second), high, 0, 0});
    }

    /// Sends type `type` through the stateless index with `control`, and ends the thread.
    SModelRun SendAndEnd(uint32_t type, uint32_t control, uint32_t length, uint32_t response, uint32_t index = 0xFF)
    {
        // Index, control, type, response length and message length in their places, without a
        // header. The type may need five bits: a wide read with w left out gives 0xFF | 0x800 | 17
        // << 14 | 1 << 20 | 1 << 25 = 0x21448FF.
        const uint32_t descriptor = index | control << 8 | type << 14 | response << 20 | length << 25;
        // The payload always starts at r2, where SetPairAddresses puts the addresses, and r10 is
        // named as the destination even when `response` is 0. As the thread ends right after the
        // send, a bench serves for one message.
        ExpectOk(emit.Send(SHARED_FUNCTION::SURFACE_PORT, Grf(10), Grf(2), Imm(descriptor)));
        ExpectOk(EndThread());
        return Run();
    }
};

// Message types of the surface port at 64-bit addresses. The atomic has two: 18 in the message of
// eight lanes and 19 in the messages whose register holds two lanes. All four are above 15, so
// they use bit 18 of the descriptor.
constexpr uint32_t g_cWideRead = 17, g_cWideWrite = 25, g_cWideAtomic = 18, g_cWideAtomicPairs = 19;

// Four blocks, each with a fresh bench so that no block sees the surface as another left it.
// Addresses lie in x and y of each half of r2; data, where there is any, lies in the same half of
// r3.
TEST(ModelDataPort, TwoLaneMessagesAt64BitAddressesFillAndTakeTheChannelsOfEachHalf)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
    {
        SCOPED_TRACE(GetGenerationName(family));
        {
            // The vec4 path's masked read: w left out, each component in its own channel.
            SAddressedBench bench(family);
            // Bytes 8 and 32 are words 2 and 8, which gives 102 to 104 in the low half and 108 to
            // 110 in the high one. Control 0x8 sets the bit of w and no SIMD mode, as the two-lane
            // form has mode 0.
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
            // The halves store at words 0 to 3 and 8 to 11. The values keep their channels when
            // one is left out: z still comes from dword 2, it does not move up into the place of
            // y.
            bench.SetPairAddresses(0, 32);
            bench.Thread().SetDwords(3, {1, 2, 3, 4, 5, 6, 7, 8});
            const SModelRun run = bench.SendAndEnd(g_cWideWrite, 0x2, 2, 0);
            ASSERT_TRUE(run.Finished()) << run.message;
            // Words 1 and 9 are the y of each half and keep 101 and 109. Words 4 to 7 lie between
            // the two lanes and keep their values as well.
            const uint32_t expected[] = {1, 101, 3, 4, 104, 105, 106, 107, 5, 109, 7, 8};
            for (uint32_t word = 0; word < std::size(expected); ++word)
                EXPECT_EQ(bench.dataPort.Dword(g_cSurface, 4 * word), expected[word]) << word;
        }
        {
            // An add that returns: both lanes at one address, the second seeing the first's sum, each old value in x.
            SAddressedBench bench(family);
            // Both lanes meet at word 1, which holds 101. The first adds 10 and returns 101; the
            // second finds 111, adds 20 and leaves 131. Bit 5, the 0x20 in the control, asks for
            // the old values.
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
            // Words 2 and 3 hold 102 and 103. The first lane compares with 102 and stores 7; the
            // second compares with 100, so its 9 must not reach memory.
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

// Eight 64-bit addresses take two registers, four lanes in each, so the data and the response no
// longer line up with the addresses by register. An add and then a read go through the same
// addresses, and the read has to see the finished add.
TEST(ModelDataPort, EightLaneMessagesAt64BitAddressesTakeAQuadwordForEachLane)
{
    SAddressedBench bench(LOOM_C);
    CModelThread& thread = bench.Thread();
    // Lane l at byte 4 x (l % 4) of the surface: lanes 4-7 meet lanes 0-3 again.
    for (uint32_t lane = 0; lane < 8; ++lane)
    {
        const uint64_t address = SAddressedBench::g_cBase + 4 * (lane % 4);
        // Lane 5 lands in r3, dwords 2 and 3: the register is 2 + 5 / 4, and the low dword comes
        // at 2 x (5 % 4), right before the high one.
        thread.SetDword(2 + lane / 4, 2 * (lane % 4), static_cast<uint32_t>(address));
        thread.SetDword(2 + lane / 4, 2 * (lane % 4) + 1, static_cast<uint32_t>(address >> 32));
    }
    thread.SetDwords(4, {1, 1, 1, 1, 2, 2, 2, 2});
    // An add of eight lanes that returns, then a read of x and y (SIMD8) of each lane's address.
    const uint32_t add = static_cast<uint32_t>(MODEL_ATOMIC::ADD) | 0x20;
    // Two registers of addresses and one of addends make a length of 3, and eight old values make
    // a response of one register.
    ExpectOk(bench.emit.Send(SHARED_FUNCTION::SURFACE_PORT, Grf(10), Grf(2),
                             Imm(0xFFu | add << 8 | g_cWideAtomic << 14 | 1u << 20 | 3u << 25)));
    // Control 0xC leaves out z and w, and 0x20 is SIMD8. Two components of eight lanes fill two
    // registers, x in r12 and y in r13.
    ExpectOk(bench.emit.Send(SHARED_FUNCTION::SURFACE_PORT, Grf(12), Grf(2),
                             Imm(0xFFu | (0xCu | 0x20u) << 8 | g_cWideRead << 14 | 2u << 20 | 2u << 25)));
    ExpectOk(bench.EndThread());
    const SModelRun run = bench.Run();
    ASSERT_TRUE(run.Finished()) << run.message;
    for (uint32_t lane = 0; lane < 8; ++lane)
    {
        const uint32_t word = lane % 4;
        // Lanes 0-3 come first and find the initial values; each of lanes 4-7 meets the word again
        // after 1 was added. After both steps, words 0 to 3 have grown by 1 + 2 = 3.
        EXPECT_EQ(thread.Dword(10, lane), 100 + word + (lane < 4 ? 0 : 1)) << lane;
        EXPECT_EQ(thread.Dword(12, lane), 103 + word) << lane;
        // The y of a lane is the next word. For lanes 3 and 7 that is word 4, which no lane added
        // to, so it stays 104 while the others show 105 to 107 for lanes 0 to 2.
        EXPECT_EQ(thread.Dword(13, lane), 101 + word + (word < 3 ? 3 : 0)) << lane;
    }
}

// Three refusals, each on a fresh bench. The messages are well formed up to the one thing that
// each block is about, so that no other check can stop them first.
TEST(ModelDataPort, AMessageAt64BitAddressesStopsWhereNoSurfaceLies)
{
    {
        SAddressedBench bench(LOOM_C);
        // The surface is 64 bytes long, so byte 64 is the first address past it. The first lane is
        // valid, and the text has to name lane 1 together with both dwords of the address.
        bench.SetPairAddresses(8, 64);
        ExpectStopsWith(bench.SendAndEnd(g_cWideRead, 0, 1, 1), "lane 1 at 0x1:0x40, where no surface lies");
    }
    {
        SAddressedBench bench(LOOM_D);
        bench.SetPairAddresses(8, 8);
        // The addresses are valid here; the stop comes from index 7 in place of the stateless one
        // that these messages need.
        ExpectStopsWith(bench.SendAndEnd(g_cWideAtomicPairs, 7, 2, 0, g_cSurface), "through binding-table index 7");
    }
    {
        SAddressedBench bench(LOOM_C);
        bench.SetPairAddresses(8, 8);
        // Control 0 leaves no component out, so four values for each lane are due in a second
        // register, and a length of 1 has to be refused.
        ExpectStopsWith(bench.SendAndEnd(g_cWideWrite, 0, 1, 0), "takes 2 payload and 0 response registers, not 1 and 0");
    }
}

// Through the stateless index the dwords belong to the thread that wrote them, not to a surface of
// the data port. They last from one message of the thread to the next, and a dword counts as
// missing until it has been written.
TEST(ModelDataPort, ScatteredDwordsWithoutABindingTableEntryStayInTheMemoryOfTheThread)
{
    constexpr uint32_t scatteredSimd8 = 2;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        // The index depends on the generation, which is why the last expected text is put together
        // from it and not written out.
        const uint32_t stateless = StatelessIndex(family);
        const auto scattered = [&](const SPortBench& bench, uint32_t response, uint32_t payload, bool isWrite) {
            // Both forms start with a header. A write adds one register of dword offsets and one
            // of data, hence 3; a read adds the offsets alone, hence 2, and takes one register
            // back.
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
        // After the write dword d holds 107 - d: lane 0 stored 100 at dword 7, lane 7 stored 107
        // at dword 0. The reversed order makes the stored value and the offset of a lane differ.
        thread.SetDwords(3, {7, 6, 5, 4, 3, 2, 1, 0});
        thread.SetDwords(4, {100, 101, 102, 103, 104, 105, 106, 107});
        thread.SetDwords(6, {0, 1, 2, 3, 4, 5, 6, 7});
        thread.SetDwords(8, {0, 0, 2, 0, 0, 0, 0, 0});
        // Offsets for the read with a global offset of 2. They go up to 5 and then start again at
        // 0, because 5 + 2 = 7 is the last dword that was written; lanes 6 and 7 with offsets of
        // their own number would stop the run.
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
            // Lane 7 has offset 1, reads dword 3 and so expects 104.
            EXPECT_EQ(thread.Dword(11, lane), 107 - (lane % 6 + 2)) << lane;
        }

        // Nothing wrote dword 8.
        SPortBench unwritten(family);
        unwritten.Thread().SetDwords(3, {0, 1, 2, 3, 4, 5, 6, 7});
        // Lanes 0 to 6 read what the first message stored; lane 7 asks for dword 8. Offsets count
        // dwords, so the stop names byte 32.
        unwritten.Thread().SetDwords(6, {0, 1, 2, 3, 4, 5, 6, 8});
        ExpectOk(scattered(unwritten, 0, 2, true));
        ExpectOk(scattered(unwritten, 10, 5, false));
        ExpectOk(unwritten.EndThread());
        ExpectStopsWith(unwritten.Run(), "lane 7, binding-table index " + std::to_string(stateless) +
                                             " at byte 32, in stateless memory that the thread has not written");
    }
}

// One lane of a SIMD16 message runs each operation on a single dword. The operands are picked so
// that operations that are easily mixed up give different results.
TEST(ModelDataPort, EveryAtomicOperation)
{
    // 0xFFFFFFF0 is -16 as a signed number and close to the largest unsigned one. With 5 as data
    // the signed maximum is therefore 5 and the unsigned one 0xFFFFFFF0, and the minima are the
    // other way round.
    struct
    {
        DATA_PORT_ATOMIC operation;
        // Data parts after the addresses. It fixes the message length that Atomic packs, so an
        // increment with 1 here would be a message of the wrong size.
        uint32_t operands;
        uint32_t memory; ///< After the atomic on 0xFFFFFFF0 with the data 5 and the comparison 0xFFFFFFF0
        // The value before the operation, except for PRE_DECREMENT, which returns what it leaves.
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
            // At SIMD16 each part of the payload is two registers: addresses in r2 and r3, data in
            // r4 and r5, the comparison in r6 and r7. Lane 9 is dword 1 of the second register of
            // each. All three are set for each case; an operation with fewer operands sends fewer
            // registers.
            thread.SetDwords(3, {0, 36});
            thread.SetDwords(5, {0, 5});
            thread.SetDwords(7, {0, 0xFFFFFFF0});
            thread.SetFlagWord(0, 1u << 9);
            ExpectOk(bench.Atomic(bench.emit.Predicate(0), 20, 2, test.operation, test.operands, 16));
            ExpectOk(bench.EndThread());
            // A surface is filled from byte 36 on with one dword, the one that lane 9 addresses.
            // The other lanes have address 0 and are switched off by the flag word, whose bit 9
            // alone is set.
            bench.dataPort.SetDwords(g_cSurface, 36, std::vector<uint32_t>{0xFFFFFFF0});
            const SModelRun run = bench.Run();
            ASSERT_TRUE(run.Finished()) << run.message;
            EXPECT_EQ(bench.dataPort.Dword(g_cSurface, 36), test.memory);
            EXPECT_EQ(thread.Dword(21, 1), test.returned);
        }
    }
}

// Each refusal gets a bench of its own, because a run ends at the first thing that it cannot
// serve. The expected texts name the message, the lane or the field at fault, so that a failing
// kernel can be understood from its message alone.
TEST(ModelDataPort, WhatTheUnitCannotServeStopsTheRunWithItsName)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SPortBench outside(family);
        outside.Thread().SetDwords(2, {0, 4, 8, 12, 16, 20, 24, 28});
        ExpectOk(outside.Read(10, 2, 1, 8));
        ExpectOk(outside.EndThread());
        // Four dwords end at byte 16, the address of lane 4. Lanes 0 to 3 are in range, so the
        // text shows that the first lane outside is the one reported.
        outside.dataPort.SetDwords(g_cSurface, 0, std::vector<uint32_t>(4, 0));
        ExpectStopsWith(outside.Run(), "an untyped read outside its surface: lane 4, binding-table index 7 at byte 16");

        // An address between two dwords, plain or as an element and an offset in it.
        for (const bool isStructured : {false, true})
        {
            SPortBench between(family);
            // Both forms reach the same byte: 9 as a plain address, or element 2 at offset 1 with
            // a stride of 4, 2 x 4 + 1 = 9. One expected text therefore serves for both. As
            // elements, lanes 4 to 7 would lie past the sixteen dwords, so lane 2 has to be
            // reported before them.
            between.Thread().SetDwords(2, {0, 4, isStructured ? 2u : 9u, 12, 16, 20, 24, 28});
            between.Thread().SetDwords(3, {0, 0, 1, 0, 0, 0, 0, 0});
            // The stride is set in the plain case too. There the message has one address register,
            // and the surface's stride must not turn its byte addresses into indices.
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
        // The type is put in as raw bits, since the encoder's methods take named message types and
        // have none for this one. Lengths of 1 and 1 fill the rest.
        ExpectOk(unknown.emit.Send(UntypedPort(family), Grf(10), Grf(2),
                                   Imm(PackDescriptor({1, 1}, DESCRIPTOR::MESSAGE_TYPE.Mask() & (14u << 14)).bits)));
        ExpectOk(unknown.EndThread());
        ExpectStopsWith(unknown.Run(), "with message type 14: descriptor");

        SPortBench badMode(family);
        // 48 covers bits 4 and 5, the SIMD mode, and turns the control 0x2E into 0x0E. The
        // component mask stays valid, so the mode is the one thing left to refuse.
        const uint32_t control = UntypedControl(1, 8) & ~48u;
        // The vec4 path reads in SIMD mode 0 but writes otherwise.
        ExpectOk(badMode.emit.Send(
            UntypedPort(family), Null(), Grf(2),
            Imm(badMode.encoder
                    .PackDataPortWriteDescriptor({2}, UntypedPort(family), DATA_PORT_WRITE::UNTYPED, control, g_cSurface)
                    .bits)));
        ExpectOk(badMode.EndThread());
        ExpectStopsWith(badMode.Run(), "an untyped write with SIMD mode 0, which has no meaning");

        SPortBench badLength(family);
        // Components x and y need an address and two data registers, 3 in all, or 4 with an
        // element index. The descriptor says 2, which fits neither form.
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
        // Code 9 is combined with the SIMD8 bit alone. No response is asked for, so the lengths of
        // 2 and 0 agree with an operation of one operand.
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
        // LoomA has left the loop body by now, as the counter message goes to the surface port.
        // Without the header the message is refused before the view matters; with it, the missing
        // counter is the reason.
        for (const bool hasHeader : {false, true})
        {
            SPortBench badCounter(family);
            // The counter belongs to the neighbouring view at index 8, while the message goes to
            // index 7. The unit thus knows of a counter, yet not for the view that is named.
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

// The unit answers with window coordinates, x and then y, from the centres that the test gives to
// the lanes. With one sample to a pixel, the centroid and sample 0 are both the centre. Wider and
// refused messages follow in benches of their own.
TEST(ModelInterpolator, TheCentroidAndTheOnlySampleOfAPixelLieAtItsCentre)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SModelBench bench(family);
        CPixelInterpolatorUnit interpolator;
        bench.model.AddUnit(interpolator);
        // x grows with the lane and y falls, so that neither the lanes nor the two coordinates can
        // be swapped unnoticed. The values are exact in a float, so the checks may compare for
        // equality.
        for (uint32_t lane = 0; lane < 8; ++lane)
            interpolator.SetLaneCentre(lane, {10.5f + static_cast<float>(lane), 20.5f - static_cast<float>(lane)});
        const CMessageDescriptorEncoder encoder(family);
        // One message register and two response registers, x and y for eight lanes. The last two
        // arguments are fields of the descriptor whose meaning follows the message: with
        // AT_SAMPLE, 0 and 1 ask for sample 1.
        const auto at = [&](INTERPOLATOR_MESSAGE type, uint32_t x, uint32_t y) {
            return Imm(encoder.PackInterpolatorOffsetDescriptor({1, 2}, {.mode = static_cast<uint32_t>(type)}, x, y).bits);
        };
        ExpectOk(
            bench.emit.Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, Grf(10), Grf(2), at(INTERPOLATOR_MESSAGE::AT_CENTROID, 0, 0)));
        ExpectOk(
            bench.emit.Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, Grf(12), Grf(2), at(INTERPOLATOR_MESSAGE::AT_SAMPLE, 0, 0)));
        ExpectOk(bench.EndThread());
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            for (const uint32_t response : {10u, 12u})
            {
                EXPECT_EQ(std::bit_cast<float>(bench.Thread().Dword(response, lane)), 10.5f + static_cast<float>(lane));
                EXPECT_EQ(std::bit_cast<float>(bench.Thread().Dword(response + 1, lane)), 20.5f - static_cast<float>(lane));
            }
        }

        // Sixteen lanes: each eight have a pair of registers of the response, x and then y, as the payload gives coordinates.
        // The model places no pixel past the sixteenth lane.
        SModelBench wide(family);
        CPixelInterpolatorUnit wideInterpolator;
        wide.model.AddUnit(wideInterpolator);
        for (uint32_t lane = 0; lane < 16; ++lane)
            wideInterpolator.SetLaneCentre(lane, {10.5f + static_cast<float>(lane), 20.5f - static_cast<float>(lane)});
        // Sixteen lanes take four response registers. `secondSlotGroup` asks for the lanes after
        // the first sixteen.
        const auto sixteen = [&](INTERPOLATOR_MESSAGE type, bool secondSlotGroup) {
            return Imm(
                encoder
                    .PackInterpolatorOffsetDescriptor(
                        {1, 4}, {.secondSlotGroup = secondSlotGroup, .simd16 = true, .mode = static_cast<uint32_t>(type)}, 0, 0)
                    .bits);
        };
        ExpectOk(wide.emit.Width(16).Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, Grf(10), Grf(2),
                                          sixteen(INTERPOLATOR_MESSAGE::AT_CENTROID, false)));
        ExpectOk(wide.EndThread());
        const SModelRun wideRun = wide.Run();
        ASSERT_TRUE(wideRun.Finished()) << wideRun.message;
        for (uint32_t lane = 0; lane < 16; ++lane)
        {
            // Lane 9 finds its x in 10 + 9 / 8 x 2 = r12 and its y in r13. The order is x and y of
            // lanes 0-7, then x and y of lanes 8-15, not all x before all y.
            const uint32_t pair = 10 + lane / 8 * 2;
            EXPECT_EQ(std::bit_cast<float>(wide.Thread().Dword(pair, lane % 8)), 10.5f + static_cast<float>(lane)) << lane;
            EXPECT_EQ(std::bit_cast<float>(wide.Thread().Dword(pair + 1, lane % 8)), 20.5f - static_cast<float>(lane)) << lane;
        }
        SModelBench past(family);
        // The unit of the previous bench is used again with its sixteen centres in place, so it is
        // the slot group that is refused. No end of thread follows the send: the run has to stop
        // at the message itself.
        past.model.AddUnit(wideInterpolator);
        ExpectOk(past.emit.Width(16).Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, Grf(10), Grf(2),
                                          sixteen(INTERPOLATOR_MESSAGE::AT_CENTROID, true)));
        ExpectStopsWith(past.Run(), "past the first sixteen");

        // Offsets in units that the model does not know, and a sample that a pixel of one sample lacks.
        for (const auto& [type, x, y, text] : {std::tuple{INTERPOLATOR_MESSAGE::AT_OFFSET, 1u, 2u, "units"},
                                               std::tuple{INTERPOLATOR_MESSAGE::AT_SAMPLE, 0u, 1u, "at sample 1"}})
        {
            // Each refused message gets a new model, with the eight centres of the first bench
            // still known to the unit.
            SModelBench refused(family);
            refused.model.AddUnit(interpolator);
            ExpectOk(refused.emit.Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, Grf(10), Grf(2), at(type, x, y)));
            ExpectStopsWith(refused.Run(), text);
        }
    }
}

// The layout depends on the generation. From LoomC on each lane writes its own entry, and one data
// register holds one channel for eight lanes; before that, one data register holds a whole slot
// for each of two vertices.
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
        // Relies on the families being declared in the order of the generations.
        const bool isLaneWrite = family >= LOOM_C;
        if (isLaneWrite)
        {
            // Eight lanes with the handles 10-17, lane 2 off: slots 3 and 4 from eight data registers, channel by channel.
            thread.SetDwords(2, {10, 11, 12, 13, 14, 15, 16, 17});
            for (uint32_t reg = 0; reg < 8; ++reg)
                thread.SetDwords(3 + reg, {100 * reg, 100 * reg + 1, 100 * reg + 2, 100 * reg + 3, 100 * reg + 4, 100 * reg + 5,
                                           100 * reg + 6, 100 * reg + 7});
            thread.SetFlagWord(0, 0xFB);
            // Nine registers: the handles and eight of data, for two slots of four channels from
            // slot 3 on. The flag word 0xFB clears bit 2. Bit 31 ends the thread with this very
            // message, so no EndThread follows.
            ExpectOk(bench.emit.Predicate(0).Send(SHARED_FUNCTION::URB, Null(), Grf(2),
                                                  Imm(7u | 3u << 4 | header | length(9) | endOfThread)));
        }
        else
        {
            // Two vertices, the first in the low half: three slots from slot pair 1 (slot 2) on.
            thread.SetDwords(2, {0xAB});
            thread.SetDwords(3, {1, 2, 3, 4, 5, 6, 7, 8});
            thread.SetDwords(4, {9, 10, 11, 12, 13, 14, 15, 16});
            thread.SetDwords(5, {17, 18, 19, 20, 21, 22, 23, 24});
            // The offset counts pairs of slots, so 1 means slot 2. The header and three data
            // registers make a length of 4, and each data register fills one slot in both entries.
            // The results are looked up as entries 0 and 1; the 0xAB in the header does not name
            // them.
            ExpectOk(bench.emit.Send(SHARED_FUNCTION::URB, Null(), Grf(2),
                                     Imm(0u | 1u << 3 | 1u << 14 | header | length(4) | endOfThread)));
        }
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        if (isLaneWrite)
        {
            for (uint32_t lane = 0; lane < 8; ++lane)
            {
                // The handle names the entry, so lane 3 is found under 13. For the lane that was
                // off the entry has to be empty, not filled with zeros.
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
            // Slot 2 comes from r3, slot 3 from r4 and slot 4 from r5; the first vertex has the
            // low half of each and the second the high half. Slot 3 of the second vertex is
            // therefore 13 to 16.
            EXPECT_EQ(urb.EntryOf(0).at(2), (CUrbUnit::Slot{1, 2, 3, 4}));
            EXPECT_EQ(urb.EntryOf(1).at(3), (CUrbUnit::Slot{13, 14, 15, 16}));
            EXPECT_EQ(urb.EntryOf(1).at(4), (CUrbUnit::Slot{21, 22, 23, 24}));
            EXPECT_EQ(urb.EntryOf(0).size(), 3u);
        }

        // What the unit does not know stops the run by name: an atomic.
        SModelBench unknown(family);
        CUrbUnit other;
        unknown.model.AddUnit(other);
        // The bit that ends the thread is left out of this message, as the run has to stop at the
        // operation.
        ExpectOk(unknown.emit.Send(SHARED_FUNCTION::URB, Null(), Grf(2), Imm(4u | header | length(2))));
        ExpectOk(unknown.EndThread());
        ExpectStopsWith(unknown.Run(), "operation code 4");
    }
}

// One thread writes an entry and reads it back with five messages, whose order matters: the reads
// need the slots that the two writes filled. Both vertices' halves go to the same entry here, so
// each data register fills two slots in a row.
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
        // The same fields lie at different bits from LoomC on, so the descriptors are built from a
        // table and the expected values are the same for all generations.
        const SUrbPairFields& fields = family >= LOOM_C ? g_cUrbPairFieldsLoomC : g_cUrbPairFieldsLoomA;
        // Moves a value to its field and cuts off what does not fit, so that an oversized offset
        // cannot spill into the neighbouring field.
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
        // Pair 1 starts at slot 2, and two data registers reach slot 5. The enables 0xFE00 clear
        // the bit of dword 0, so slots 2 and 4, which take the low halves, get 0 in x. The handle
        // is given as 0x20040, yet the entry is found under 0x40: the bits above do not count.
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::URB, Null(), Grf(2),
                                 Imm(descriptor(URB_OPERATION::WRITE, 1, false) | lengths(3, 0))));
        // One row at slot 4 + 3 from the low half, channels x and w.
        thread.SetDwords(6, {0x40, 0, 0, 3, 0, 0x900});
        thread.SetDwords(7, {21, 22, 23, 24, 25, 26, 27, 28});
        // The offset counts single slots now: 4 from the descriptor and 3 from header dword 3 make
        // slot 7. The enables 0x900 are bits 8 and 11, which let through x and w, 21 and 24.
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::URB, Null(), Grf(6),
                                 Imm(descriptor(URB_OPERATION::WRITE_SINGLE, 4, true) | lengths(2, 0))));
        // Slot 3 read into the upper half of r11, whose lower half keeps what it held.
        thread.SetDwords(8, {0x40, 0, 0, 3, 0, 0x10F00});
        thread.SetDwords(11, {91, 92, 93, 94, 95, 96, 97, 98});
        // Bit 16 of the control 0x10F00 picks the upper half of r11. The prior contents 91 to 98
        // make visible that dwords 0 to 3 are left alone, while 4 to 7 become the 5 to 8 of slot
        // 3.
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::URB, Grf(11), Grf(8),
                                 Imm(descriptor(URB_OPERATION::READ_SINGLE, 0, true) | lengths(1, 1))));
        // Slots 4 and 5 read into the whole of r12; slots 7 and 8 into r13, whose upper half keeps what it held, for the
        // entry holds no slot 8.
        thread.SetDwords(9, {0x40, 0, 0, 2, 0, 0xFF00});
        // 2 from the descriptor and 2 from the header make slot 4. All eight enables are set and
        // bit 16 is clear, so slots 4 and 5 go into one register: 0, 10, 11, 12 and 13 to 16.
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::URB, Grf(12), Grf(9),
                                 Imm(descriptor(URB_OPERATION::READ_SINGLE, 2, true) | lengths(1, 1))));
        thread.SetDwords(10, {0x40, 0, 0, 0, 0, 0xFF00});
        thread.SetDwords(13, {81, 82, 83, 84, 85, 86, 87, 88});
        // The header's offset is not asked for here, so slot 7 comes from the descriptor alone.
        // Slot 8 does not exist; the run goes on all the same, because one of the two slots is
        // there.
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::URB, Grf(13), Grf(10),
                                 Imm(descriptor(URB_OPERATION::READ_SINGLE, 7, false) | lengths(1, 1))));
        ExpectOk(bench.EndThread());
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        const CUrbUnit::Entry& entry = urb.EntryOf(0x40);
        // Slots 2 to 5 and 7. Slot 6 was never written and must not appear as a slot of zeros.
        ASSERT_EQ(entry.size(), 5u);
        EXPECT_EQ(entry.at(2), (CUrbUnit::Slot{0, 2, 3, 4}));
        EXPECT_EQ(entry.at(3), (CUrbUnit::Slot{5, 6, 7, 8}));
        EXPECT_EQ(entry.at(4), (CUrbUnit::Slot{0, 10, 11, 12}));
        EXPECT_EQ(entry.at(5), (CUrbUnit::Slot{13, 14, 15, 16}));
        EXPECT_EQ(entry.at(7), (CUrbUnit::Slot{21, 0, 0, 24}));
        const uint32_t upperKept[8] = {21, 0, 0, 24, 85, 86, 87, 88};
        for (uint32_t dword = 0; dword < 8; ++dword)
        {
            EXPECT_EQ(thread.Dword(11, dword), dword < 4 ? 91 + dword : 5 + dword - 4) << "dword " << dword;
            EXPECT_EQ(thread.Dword(12, dword), dword == 0 ? 0 : 9 + dword) << "dword " << dword;
            EXPECT_EQ(thread.Dword(13, dword), upperKept[dword]) << "dword " << dword;
        }

        // Neither two slots into the upper half, nor slots of which the entry holds none.
        const struct
        {
            // The first case asks for two slots with bit 16 set, which would need room past the
            // register; its slots 2 and 3 exist, so the control alone is at fault. The second
            // starts at slot 8, where neither of its two slots exists.
            uint32_t offset;
            uint32_t control;
            const char* stop;
        } refused[] = {{2, 0x1FF00, "or two into the whole register"}, {8, 0xFF00, "which holds nothing"}};
        for (const auto& test : refused)
        {
            SModelBench bad(family);
            // The unit still holds the entry that the first run wrote, and both cases depend on
            // that.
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

// Offsets come from two places that add up: the descriptor, for the whole message, and the
// payload, for each lane or vertex. Reads take from an entry that the test filled itself, so they
// do not depend on the writes being right.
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
        // Channel c of slot s holds 10 x s + c, so a value read tells where it came from: 41 is y
        // of slot 4.
        for (uint32_t slot = 0; slot < 8; ++slot)
            urb.Fill(0x40, slot, {10 * slot, 10 * slot + 1, 10 * slot + 2, 10 * slot + 3});
        if (family >= LOOM_C)
        {
            // Lane l reads two slots from slot 1 + l of entry 0x40 (per-slot offsets, bit 17): eight rows, one channel each.
            thread.SetDwords(2, {0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40});
            // The offsets end at 5: lane 5 then reads slots 6 and 7, the last ones filled. Lanes 6
            // and 7 start again at 0, as slot 8 holds nothing and would stop the run.
            thread.SetDwords(3, {0, 1, 2, 3, 4, 5, 0, 0});
            ExpectOk(
                bench.emit.Send(SHARED_FUNCTION::URB, Grf(10), Grf(2), Imm(8u | 1u << 4 | 1u << 17 | header | lengths(2, 8))));
            // Then each lane writes the slots 1 and 2 of its own entry with its channel mask (bit 15): lane l keeps channel l of
            // the eight.
            thread.SetDwords(20, {0, 1, 2, 3, 4, 5, 6, 7});
            // The mask of a lane lies in bits 16 to 23 of its dword, one bit for each of the eight
            // data registers. It takes a register of its own after the handles, which makes the
            // length 2 + 8 = 10.
            thread.SetDwords(21, {1u << 16, 2u << 16, 4u << 16, 8u << 16, 16u << 16, 32u << 16, 64u << 16, 128u << 16});
            for (uint32_t reg = 0; reg < 8; ++reg)
                thread.SetDwords(22 + reg, {reg + 1, reg + 1, reg + 1, reg + 1, reg + 1, reg + 1, reg + 1, reg + 1});
            ExpectOk(
                bench.emit.Send(SHARED_FUNCTION::URB, Null(), Grf(20), Imm(7u | 1u << 4 | 1u << 15 | header | lengths(10, 0))));
        }
        else
        {
            // Per-slot offsets (bit 16) 2 and 5 in header dwords 3 and 4, both slots of entry 0x40, from slot 1 on; then a write
            // of one row at slot 3 of both vertices' entries.
            thread.SetDwords(2, {0x40, 0x40, 0, 2, 5, 0, 0, 0});
            // Slot 1 from the descriptor plus 2 and 5 from the header give slots 3 and 6, hence 30
            // to 33 in the low half and 60 to 63 in the high one.
            ExpectOk(bench.emit.Send(SHARED_FUNCTION::URB, Grf(10), Grf(2),
                                     Imm(3u | 1u << 3 | 1u << 14 | 1u << 16 | header | lengths(1, 1))));
            // The write uses r2 as its header again, but without bit 16, so the 2 and 5 that still
            // stand there do not count. Offset 3 is a plain slot number in this form.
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
                // Two slots were addressed, but one channel alone was enabled, so the other slot
                // must not come into being. Lane 6 keeps its channel 6: z of slot 2, with the
                // value 7.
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
            pairs.Thread().SetDwords(3, {1, 2, 3, 4, 5, 6, 7, 8});
            // Offset 1 counts a pair, so the single row lands in slot 2 of both entries. Read with
            // the earlier layout, the same bits would name another offset.
            ExpectOk(
                pairs.emit.Send(SHARED_FUNCTION::URB, Null(), Grf(2), Imm(0u | 1u << 4 | 1u << 15 | header | lengths(2, 0))));
            ExpectOk(pairs.EndThread());
            const SModelRun wrote = pairs.Run();
            ASSERT_TRUE(wrote.Finished()) << wrote.message;
            EXPECT_EQ(written.EntryOf(0).at(2), (CUrbUnit::Slot{1, 2, 3, 4}));
            EXPECT_EQ(written.EntryOf(1).at(2), (CUrbUnit::Slot{5, 6, 7, 8}));
        }

        // A read of a slot that holds nothing stops the run by name.
        SModelBench empty(family);
        CUrbUnit nothing;
        empty.model.AddUnit(nothing);
        empty.Thread().SetDwords(2, {0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40});
        // The smallest read of each layout: four rows for one slot of eight lanes, or one register
        // for two vertices. The header bit is added in the Send.
        const uint32_t read = family >= LOOM_C ? 8u | lengths(1, 4) : 3u | 1u << 14 | lengths(1, 1);
        ExpectOk(empty.emit.Send(SHARED_FUNCTION::URB, Grf(10), Grf(2), Imm(read | header)));
        ExpectOk(empty.EndThread());
        ExpectStopsWith(empty.Run(), "holds nothing");
    }
}

// The kernel is built once for each generation and then run by groups of three threads: first with
// no count in the header, then with the right one, and finally with a count that the group cannot
// reach.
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
        // A loop that leaves through the predicated break as soon as r3 is 0 or less. The group
        // sets dword 0 of r3 to 60, 30 and 0, so the threads arrive at the barrier after very
        // different numbers of steps.
        ExpectOk(emit.Label(head));
        ExpectOk(emit.Condition(CONDITIONAL_MODIFIER::LESS_EQUAL, 0).Cmp(Null().D(), Grf(3).D(), Imm(0)));
        ExpectOk(emit.Predicate(0).Branch(BREAK, {close, exit}));
        ExpectOk(emit.Add(Grf(3).D(), Grf(3).D(), Imm(-1)));
        ExpectOk(emit.Label(close));
        ExpectOk(emit.Branch(END_LOOP, {head}));
        ExpectOk(emit.Label(exit));
        const CMessageDescriptorEncoder& encoder = bench.encoder;
        // One lane adds, so each thread counts once and the sum is the number of threads. r40 is
        // never set, and its initial 0 is the address of the dword. No old value is asked for.
        ExpectOk(
            emit.Single().Send(UntypedPort(family), Null(), Grf(40),
                               Imm(encoder
                                       .PackDataPortWriteDescriptor({2}, UntypedPort(family), DATA_PORT_WRITE::UNTYPED_ATOMIC,
                                                                    AtomicControl(DATA_PORT_ATOMIC::ADD, 8, false), g_cSurface)
                                       .bits)));
        // The payload is r0, whose dword 2 may carry a thread count. The message just announces
        // the thread; it does not hold it back.
        ExpectOk(emit.NoMask().Send(
            SHARED_FUNCTION::GATEWAY, Null(), Grf(0),
            Imm(encoder.PackGatewayDescriptor({1}, 1, false, static_cast<uint32_t>(GATEWAY_FUNCTION::BARRIER)).bits)));
        // The wait on the notification register is what holds the thread. Without it the last
        // thread to start counting down could read the dword before the slowest one has added, and
        // would see 1 or 2.
        ExpectOk(
            emit.Single().Wait(Arf(ARCHITECTURE_REGISTER::NOTIFICATION).UD(), Arf(ARCHITECTURE_REGISTER::NOTIFICATION).UD()));
        ExpectOk(bench.Read(emit.Single(), 20, 40, 1, 8));
        ExpectOk(bench.EndThread());
        // The bench serves as an assembler here. Its own model is not run; the finished words are
        // loaded into the groups below.
        ExpectOk(bench.Finish(false));

        for (const bool isCounted : {false, true})
        {
            // Group and units are new for both passes, so the dword, the count of completed
            // barriers and the registers start afresh.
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
                group.Thread(thread).SetDwords(3, {static_cast<uint32_t>(30 * (2 - thread))});
                group.Thread(thread).SetDwords(41, {1});
                // The count in the header, when given, is that of the group.
                if (isCounted)
                    group.Thread(thread).SetDword(0, 2, GATEWAY_HEADER::HAS_THREAD_COUNT.Mask() | 3u << 9);
            }
            // All three threads have to read 3, the full sum. The fastest one, with no steps to
            // count down, would see less if the barrier let it through early.
            const SModelRun run = group.Run();
            ASSERT_TRUE(run.Finished()) << run.message;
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
        // The count lies from bit 9 on and is valid with the flag beside it. Four arrivals can
        // never happen in a group of three, and the run has to say so and end instead of waiting
        // for good.
        for (uint32_t thread = 0; thread < 3; ++thread)
            stuck.Thread(thread).SetDword(0, 2, GATEWAY_HEADER::HAS_THREAD_COUNT.Mask() | 4u << 9);
        ExpectStopsWith(stuck.Run(), "a barrier that awaits 4 threads in a group of 3");
    }
}

// Here the messages come from the lowering and not from the test. The run shows that the barrier
// with both fences gets to its end: two threads finish, and one barrier has been completed.
TEST(ModelGateway, ALoweredBarrierWithItsFencesCompletesInAGroup)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        for (const bool hasFenceMode : {false, true})
        {
            CIRBench bench(family);
            // The workaround is switched off, so the code under test is the lowering without the
            // extra wait that its name speaks of.
            bench.target.Set(WORKAROUND::FENCE_WAITS_ON_RESPONSE, false);
            const auto sync =
                MADE(CreateBarrierInstruction, bench.Workarounds(), bench.pool, bench.Platform(), IR_OPCODE::SYNC, 8);
            ASSERT_TRUE(sync);
            sync->SetGatewayBarrier(true);
            sync->SetDataCacheFence(true);
            sync->SetRenderCacheFence(true);
            if (hasFenceMode)
                sync->SetFenceMode(false, true, false, false);
            // From LoomC on the instruction is given a result register; before that the left side
            // of the operand text stays empty.
            const std::string listing = bench.Lower(sync, family >= LOOM_C ? "r3 = r2" : "= r2");
            // The listing carries the word "status" when the lowering fails, so its absence is the
            // check for success in all the lowering tests.
            ASSERT_EQ(listing.find("status"), std::string::npos) << listing;
            const CNativeEmitter emit(*bench.kernel);
            // The lowering emits just the instruction itself. The end of the thread is added by
            // hand behind it, before the buffer is loaded, or the thread would run past the end of
            // its code.
            ExpectOk(emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));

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

// ---- Lowered IR memory instructions against what they mean

constexpr uint32_t g_cViewIndex = 0x23; ///< View 3 of the lowering bench's binding table.
// The sources always hold sixteen lanes, even for code of width 8. Lanes 8 to 15 then serve as a
// check that nothing outside the width was touched.
constexpr uint32_t g_cLanes = 16;

// Makes an instruction on view 3 for any of the memory opcodes of these tests, or returns null
// when neither factory knows the opcode. Callers that need another kind of resource change it on
// the result, as the shared-memory tests do.
CRefPtr<CIRSimdMemoryInstruction> MakeMemory(CIRBench& bench, IR_OPCODE opcode, uint32_t width, uint32_t mask)
{
    CRefPtr<CIRSimdMemoryInstruction> made;
    // The access factory is asked first, and the write factory takes over when it gives nothing. A
    // store is thus recognised by the first refusal and not by a list of opcodes here.
    if (const auto access = MADE(CreateMemoryAccessInstruction, bench.pool, opcode, bench.Platform(), width, width / 8, false,
                                 SHADER_TYPE::COMPUTE, false))
        made = access;
    else
        made = MADE(CreateMemoryWriteInstruction, bench.pool, opcode, bench.Platform(), width, width / 8, false,
                    SHADER_TYPE::COMPUTE, static_cast<uint32_t>(std::popcount(mask)), false);
    if (!made)
        return made;
    made->SetResourceKind(IL_REGISTER_TYPE::UAV);
    // View 3 is what the lowering bench maps to binding-table index 0x23, so this number and
    // g_cViewIndex have to change together.
    made->SetSurfaceIndex(3);
    made->SetDataType(SHADER_RESOURCE_RETURN_TYPE::UINT);
    made->SetChannelMask(mask);
    return made;
}

/// Runs the lowered code on a surface of 64 dwords whose dword i holds 1000 + i, with sources from r2, r4 and r6 on.
struct SLoweredRun
{
    // Ends the kernel in the bench's buffer and then loads it, in that order. Each construction
    // adds an end of thread to the bench's code, so a bench is meant for one such run. The test
    // may still change registers before it calls model.Run().
    SLoweredRun(CIRBench& bench, const uint32_t (&sources)[3][g_cLanes]) : model(bench.Platform().renderCoreFamily)
    {
        const CNativeEmitter emit(*bench.kernel);
        ExpectOk(emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));
        model.AddUnit(endOfThread);
        model.AddUnit(dataPort);
        model.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
        // Each source has two registers, whatever the width: source 1 in lane 9 is r5, dword 1.
        for (uint32_t source = 0; source < 3; ++source)
        {
            for (uint32_t lane = 0; lane < g_cLanes; ++lane)
                model.Thread().SetDword(2 + 2 * source + lane / 8, lane % 8, sources[source][lane]);
        }
        // 64 dwords are 16 lanes of 16 bytes, just what the widest store test covers.
        std::vector<uint32_t> surface(64);
        for (uint32_t i = 0; i < surface.size(); ++i)
            surface[i] = 1000 + i;
        dataPort.SetDwords(g_cViewIndex, 0, surface);
    }

    CMachineModel model;
    CEndOfThreadUnit endOfThread;
    CDataPortUnit dataPort;
};

// Compares what the IR instructions do to registers and memory, not which messages they become.
// Masks of one, two and four components are run at both widths, first as a load and then as a
// store with a bench of its own.
TEST(ModelOfLowering, LoweredLoadsAndStoresMoveTheComponentsOfEachLane)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const uint32_t width : {8u, 16u})
        {
            for (const uint32_t mask : {1u, 3u, 15u})
            {
                SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " width " << width << " mask " << mask);
                // The masks are gapless from x on, so component c is also the c-th value in the
                // registers. The operand text below relies on there being 1, 2 or 4.
                const uint32_t components = static_cast<uint32_t>(std::popcount(mask));
                uint32_t sources[3][g_cLanes] = {};
                for (uint32_t lane = 0; lane < g_cLanes; ++lane)
                    sources[0][lane] = 4 * ((lane * 5) % 12), sources[1][lane] = 7 * lane, sources[2][lane] = 11 * lane;

                CIRBench loadBench(family);
                // The addresses are scattered: lane 1 reads dword 5, lane 3 dword 15 % 12 = 3, and
                // lanes 12 to 15 repeat lanes 0 to 3. With four components the highest dword is 11
                // + 3 = 14, well inside the surface.
                const std::string load = loadBench.Lower(MakeMemory(loadBench, IR_OPCODE::LOAD_RAW, width, mask), "r10 r20 = r2");
                ASSERT_EQ(load.find("status"), std::string::npos) << load;
                SLoweredRun loaded(loadBench, sources);
                const SModelRun loadRun = loaded.model.Run();
                ASSERT_TRUE(loadRun.Finished()) << loadRun.message << "\n" << load;
                for (uint32_t lane = 0; lane < width; ++lane)
                {
                    // Components follow each other in blocks of width / 8 registers. At width 16,
                    // component 2 of lane 9 is in r10 + 4 + 1 = r15.
                    for (uint32_t component = 0; component < components; ++component)
                        EXPECT_EQ(loaded.model.Thread().Dword(10 + component * width / 8 + lane / 8, lane % 8),
                                  1000 + sources[0][lane] / 4 + component)
                            << "lane " << lane << " component " << component << "\n"
                            << load;
                }

                // Each lane stores its components at its own address: 16 x lane.
                for (uint32_t lane = 0; lane < g_cLanes; ++lane)
                    sources[0][lane] = 16 * lane;
                CIRBench storeBench(family);
                // The fourth component lies in r12, not right behind r8 and r9, so the values do
                // not form one run of registers and the lowering has to bring them together.
                const std::string data = components == 1 ? "r4" : (components == 2 ? "r4 r6" : "r4 r6 r8 r12");
                const std::string store =
                    storeBench.Lower(MakeMemory(storeBench, IR_OPCODE::STORE_RAW, width, mask), "r20 = r2 " + data);
                ASSERT_EQ(store.find("status"), std::string::npos) << store;
                SLoweredRun stored(storeBench, sources);
                for (uint32_t lane = 0; lane < g_cLanes; ++lane)
                {
                    // SLoweredRun fills three sources; the third and fourth data components, in r8
                    // and r12, are set here before the run.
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
                        // Each of the 64 dwords is checked, including those of the lanes past the
                        // width and of the components left out, which keep 1000 plus their index.
                        // The stored values all stay below 1000, so the two cannot be taken for
                        // each other.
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

// Each atomic is described by a function from old value, data and comparison to the new value, and
// the lowered code has to agree with it in each lane. Every case runs with and without a result,
// at both widths.
TEST(ModelOfLowering, LoweredAtomicsChangeMemoryAndReturnWhatTheyFound)
{
    using enum IR_OPCODE;
    using Operation = std::function<uint32_t(uint32_t old, uint32_t data, uint32_t comparison)>;
    // Reads the bits as a signed number, for the minimum and maximum cases whose order differs
    // from the unsigned one.
    const auto asSigned = [](uint32_t value) { return static_cast<int32_t>(value); };
    const struct
    {
        IR_OPCODE returning;
        IR_OPCODE plain; ///< The form without a result, or the returning one again.
        // With two operands the text names r6 as well, where the comparison lies.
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
            for (const bool returns : {true, false})
            {
                // The exchange has no form without a result, so its returning opcode runs twice.
                // The second time r10 is missing from the operand text, and the lowering has to
                // cope with an unused result.
                const IR_OPCODE opcode = returns ? test.returning : test.plain;
                for (const uint32_t width : {8u, 16u})
                {
                    SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ": IR opcode "
                                                    << static_cast<uint32_t>(opcode) << " at width " << width);
                    // Each lane its own dword; data and comparisons such that signed and unsigned orders differ.
                    uint32_t sources[3][g_cLanes];
                    for (uint32_t lane = 0; lane < g_cLanes; ++lane)
                    {
                        // One dword for each lane, so no lane sees the work of another and the old
                        // value is always 1000 + lane.
                        sources[0][lane] = 4 * lane;
                        // Every third lane has the top bit set: below the old value as a signed
                        // number, above it as an unsigned one. The others run from below the old
                        // value to above it: lane 4 has 998 against 1004, lane 11 has 1012 against
                        // 1011.
                        sources[1][lane] = lane % 3 == 0 ? 0x80000000u + lane : 990 + 2 * lane;
                        // Even lanes compare with the value that memory holds and have to
                        // exchange; odd lanes compare with 0 and must leave the dword alone.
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
                    for (uint32_t lane = 0; lane < g_cLanes; ++lane)
                    {
                        const uint32_t old = 1000 + lane;
                        // Lanes past the width keep their dword, which shows that code of width 8
                        // did not act for sixteen.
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

/// How a run of lowered code ended, and lanes 0-7 of r10 to r13 after it.
struct STypedRun
{
    SModelRun run;
    std::array<std::array<uint32_t, 8>, 4> response = {};
};

/// Runs lowered code on the model with the data-port unit that the caller keeps, sources from r2 on, lanes 0-7.
STypedRun RunLowered(CIRBench& bench, CDataPortUnit& dataPort, const std::vector<std::array<uint32_t, 8>>& sources)
{
    // The model is new for each call while the data port belongs to the caller, so a store, a load
    // and an atomic can follow each other on one surface. Like SLoweredRun, this adds an end of
    // thread to the bench's code each time that it is called.
    const CNativeEmitter emit(*bench.kernel);
    ExpectOk(emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));
    CMachineModel model(bench.Platform().renderCoreFamily);
    CEndOfThreadUnit endOfThread;
    model.AddUnit(endOfThread);
    model.AddUnit(dataPort);
    model.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
    // One register for each source here, as this runs eight lanes: source s is r2 + s. SLoweredRun
    // gives two registers to a source.
    for (uint32_t source = 0; source < sources.size(); ++source)
    {
        for (uint32_t lane = 0; lane < 8; ++lane)
            model.Thread().SetDword(2 + source, lane, sources[source][lane]);
    }
    // The run comes first, and the registers are copied out afterwards because the model does not
    // outlive this function. The copy is made for a stopped run too, so a caller should look at
    // `run` before `response`.
    STypedRun result{model.Run()};
    for (uint32_t reg = 0; reg < 4; ++reg)
    {
        for (uint32_t lane = 0; lane < 8; ++lane)
            result.response[reg][lane] = model.Thread().Dword(10 + reg, lane);
    }
    return result;
}

// Three lowered kernels work on one surface: a store fills it, a load reads it back, and an atomic
// adds to its first component. The load has to come before the atomic, for it expects the values
// as they were stored.
TEST(ModelOfLowering, LoweredTypedStoresLoadsAndAtomicsAddressTheirTexels)
{
    using enum IR_OPCODE;
    // Each shape has eight texels of four components, one texel for each lane, with extents of 8,
    // 4 x 2 or 2 x 2 x 2. The last number of a shape repeats the number of dimensions.
    const struct
    {
        uint32_t dimensions;
        IR_OPCODE store, paddedStore, load, atomic;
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
                    // Splits the lane number into coordinates, the first running fastest. Lane 5
                    // becomes (1, 1) on the surface of 4 x 2 and (1, 0, 1) on that of 2 x 2 x 2.
                    const uint32_t at[3] = {lane % test.shape.width, lane / test.shape.width % test.shape.height,
                                            lane / (test.shape.width * test.shape.height)};
                    for (uint32_t slot = 0; slot < test.dimensions; ++slot)
                        sources[slot][lane] = at[slot];
                }
                // The sources lie in consecutive registers: the coordinates from r2 on, then the
                // four data components. With two dimensions these are r2 and r3, then r4 to r7.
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
                // Made once for the three kernels, so that what the store leaves is what the load
                // and the atomic find.
                CDataPortUnit dataPort;
                dataPort.SetTypedSurface(g_cViewIndex, test.shape);

                CIRBench storeBench(family);
                // The padded opcode takes one more operand between coordinates and data. It is 0
                // here; another value is refused, as the next test shows.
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
                for (uint32_t lane = 0; lane < 8; ++lane)
                {
                    for (uint32_t component = 0; component < 4; ++component)
                        EXPECT_EQ(loaded.response[component][lane], 100 * component + lane) << load;
                }

                CIRBench atomicBench(family);
                // The addend is the register of the fourth data component, which holds 300 + lane.
                // The first component of lane 5 goes from 5 to 310 and the response shows 5.
                const std::string atomic =
                    atomicBench.Lower(MakeMemory(atomicBench, test.atomic, 8, 1),
                                      "r10 r30 =" + coordinates + " r" + std::to_string(2 + test.dimensions + 3));
                ASSERT_EQ(atomic.find("status"), std::string::npos) << atomic;
                const STypedRun added = RunLowered(atomicBench, dataPort, sources);
                ASSERT_TRUE(added.run.Finished()) << added.run.message << "\n" << atomic;
                for (uint32_t lane = 0; lane < 8; ++lane)
                {
                    // Coordinates that a surface lacks count as 0 for TexelOffset.
                    const uint32_t u = sources[0][lane], v = test.dimensions > 1 ? sources[1][lane] : 0,
                                   r = test.dimensions > 2 ? sources[2][lane] : 0;
                    EXPECT_EQ(added.response[0][lane], lane) << "the old value of lane " << lane << "\n" << atomic;
                    // All four components are read, as the add must reach the first one alone. The
                    // check goes through the unit's own texel offsets, apart from the lowered
                    // load.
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

// Four kernels, each with one thing about its address or surface that the unit has to refuse: the
// operand after the coordinates, a coordinate out of range, a component that is missing, and an
// untyped surface.
TEST(ModelDataPort, ATypedMessageStopsOnWhatItCannotAddress)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        const std::vector<std::array<uint32_t, 8>> sources = {{0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 1, 1, 1, 1}};
        // The operand after the padding has no meaning that the model knows unless it is 0.
        CDataPortUnit dataPort;
        // Eight texels with one component each, in one dimension. The lanes' coordinates 0 to 7
        // are all in range, so the padding is what stops the store.
        dataPort.SetTypedSurface(g_cViewIndex, {8, 1, 1, 1, 1});
        CIRBench padded(family);
        padded.Lower(MakeMemory(padded, IR_OPCODE::STORE_TYPED_EXTRA_1D, 8, 1), "r20 = r2 #5 r3");
        ExpectStopsWith(RunLowered(padded, dataPort, sources).run, "with 5 in payload register 4 past the coordinates");

        // A second coordinate of 1 lies past a surface of one row.
        CDataPortUnit oneRow;
        // The same eight texels, now addressed with two coordinates. The second source is 1 in
        // each lane, and with a height of 1 the only valid row is 0, so lane 0 is the first to be
        // outside.
        oneRow.SetTypedSurface(g_cViewIndex, {8, 1, 1, 1, 2});
        CIRBench outside(family);
        outside.Lower(MakeMemory(outside, IR_OPCODE::LOAD_TYPED_2D, 8, 1), "r10 r30 = r2 r3");
        ExpectStopsWith(RunLowered(outside, oneRow, sources).run, "a typed read outside its surface: lane 0 at (0, 1, 0)");

        // Components that the surface lacks, and a surface that is not typed.
        CIRBench wide(family);
        // Mask 3 asks for x and y, while the surface has x alone.
        wide.Lower(MakeMemory(wide, IR_OPCODE::LOAD_TYPED_1D, 8, 3), "r10 r30 = r2");
        ExpectStopsWith(RunLowered(wide, dataPort, sources).run, "a typed read of component 1 of a surface with 1");
        CDataPortUnit untyped;
        // The same lowered kernel runs again on a port where no surface was set up; the message
        // stops the run before the end of thread is reached.
        ExpectStopsWith(RunLowered(wide, untyped, sources).run, "which holds no typed surface");
    }
}

// The header gives a base in units of 16 bytes, and a slot is one 32-byte register, so slot s
// starts at (base + 2 x s) x 16. Fill and spill run on separate models over one data port that
// holds the private memory.
TEST(ModelOfLowering, SpillsAndFillsThroughAHeaderMoveBlocksAtTheOffsetThatTheHeaderGives)
{
    constexpr uint32_t privateMemory = 0xE0;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        CDataPortUnit dataPort;
        std::vector<uint32_t> memory(128);
        for (uint32_t i = 0; i < memory.size(); ++i)
            memory[i] = 1000 + i;
        dataPort.SetDwords(privateMemory, 0, memory);
        // Lowers one scratch instruction into a model that is ready but for its units, which the
        // caller adds. The bench and its buffer end with this lambda while the model runs later,
        // so this depends on LoadCode leaving nothing in the model that points into the buffer.
        auto lower = [&](IR_OPCODE opcode, uint32_t width, uint32_t registers, const char* operands) {
            CIRBench bench(family);
            bench.kernelKind = BENCH_KERNEL::PIXEL;
            // The lowered code takes the binding-table index from the stage layout, so it has to
            // be set before Lower is called.
            bench.program.bindings.stageLayout.privateMemoryIndex = privateMemory;
            const CIRInstructionRef scratch = MADE(CreateScratchInstruction, bench.pool, opcode, bench.Platform(), width, width,
                                                   registers, IR_TYPE_SIZE::BITS32, false);
            EXPECT_TRUE(scratch);
            // A fill ignores the lane mask, as whole registers come back; a spill runs under it.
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
        // Byte 224 is dword 56, so the 24 dwords of r10 to r12 run from 1056 to 1079.
        const SModelRun fillRun = fill->Run();
        ASSERT_TRUE(fillRun.Finished()) << fillRun.message << "\n" << fillListing;
        for (uint32_t dword = 0; dword < 24; ++dword)
            EXPECT_EQ(fill->Thread().Dword(10 + dword / 8, dword % 8), 1056 + dword) << fillListing;

        // A spill of four registers to slot 1, read back by a fill of the same slot.
        auto [spill, spillListing] = lower(IR_OPCODE::STORE_SCRATCH_WITH_HEADER, 16, 4, "r20 = r0 r4 r2.1 #1");
        spill->AddUnit(endOfThread);
        spill->AddUnit(dataPort);
        for (uint32_t dword = 0; dword < 32; ++dword)
            spill->Thread().SetDword(4 + dword / 8, dword % 8, 7000 + dword);
        const SModelRun spillRun = spill->Run();
        ASSERT_TRUE(spillRun.Finished()) << spillRun.message << "\n" << spillListing;
        // Slot 1 adds 2 units to the base of 4, so the spill starts at byte 96, dword 24, and its
        // four registers end before dword 56. The whole private memory is read from the data port,
        // and everything outside that range has to be as it was filled.
        for (uint32_t dword = 0; dword < 128; ++dword)
        {
            const bool isSpilled = dword >= (4 + 2) * 4 && dword < (4 + 2) * 4 + 32;
            EXPECT_EQ(dataPort.Dword(privateMemory, 4 * dword), isSpilled ? 7000 + dword - 24 : 1000 + dword)
                << "dword " << dword << "\n"
                << spillListing;
        }
    }
}

// A half register is spilled and filled in one block on LoomA to LoomC. The values of both native
// registers are set beforehand, so that a transfer of a whole register would show in the half that
// has to stay.
TEST(ModelOfLowering, AFourLaneSpillAndFillMoveOneHalfRegisterAndKeepTheOtherHalf)
{
    // Code of four lanes counts half registers: the value in IR register 9 is the upper half of native register 4, and it
    // comes back into IR register 11, the upper half of native register 5. The payload and the buffer are whole registers.
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C})
    {
        SCOPED_TRACE(GetGenerationName(family));
        CIRBench bench(family);
        bench.kernelKind = BENCH_KERNEL::VEC4_HALF_REGISTERS;
        // The store is appended first and the load second, both on slot 6, so that the load finds
        // what the store left.
        for (const auto& [opcode, operands] :
             {std::pair{IR_OPCODE::STORE_SCRATCH, "r40 = r0 r9 #6"}, std::pair{IR_OPCODE::LOAD_SCRATCH, "r11 r20 = r0 #6"}})
        {
            const CRefPtr<CIRScratchInstructionLoomA> access =
                MADE(CreateScratchInstruction, bench.pool, opcode, bench.Platform(), 4, 8, 1, IR_TYPE_SIZE::BITS32, false);
            ASSERT_TRUE(access);
            // Both accesses ignore the lane mask here, unlike in the next test, so the half that
            // moves follows from the register numbers and not from enabled lanes.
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
        for (uint32_t dword = 0; dword < 8; ++dword)
        {
            model.Thread().SetDword(4, dword, 100 + dword);
            model.Thread().SetDword(5, dword, 200 + dword);
        }
        const SModelRun run = model.Run();
        ASSERT_TRUE(run.Finished()) << run.message << "\n" << listing;
        for (uint32_t dword = 0; dword < 8; ++dword)
        {
            EXPECT_EQ(model.Thread().Dword(4, dword), 100 + dword) << listing;
            // Dwords 4 to 7 of r5 become 104 to 107, the upper half of r4. Had the lower half been
            // stored, they would show 100 to 103; had the whole register been loaded, dwords 0 to
            // 3 would no longer show 200 to 203.
            EXPECT_EQ(model.Thread().Dword(5, dword), dword < 4 ? 200 + dword : 100 + dword) << "dword " << dword << "\n"
                                                                                             << listing;
        }
    }
}

// The slot is filled with known values before the run, then a spill with half of the lanes writes
// over it and an unmasked fill reads all of it back into another register.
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
                // The store keeps the mask and the load drops it. If the store dropped it as well,
                // lanes 4 to 7 would lose what the slot held.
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
            // Lanes 0 to 3 are on and 4 to 7 off. On the vec4 path this is the first vertex on and
            // the second one off.
            model.Thread().SetDispatchMask(0x0F);
            std::vector<uint8_t>& slots = model.Thread().Scratch();
            // Eight slots, enough for slot 6. The scratch memory belongs to the thread, and the
            // unit works on it there. It has to be sized before the copies below write into it.
            slots.assign(8 * g_cModelRegisterSize, 0);
            for (uint32_t dword = 0; dword < 8; ++dword)
            {
                const uint32_t kept = 500 + dword;
                // Slot 6 starts six register sizes into the bytes. The memory is a vector of
                // bytes, so the dwords are copied in rather than written through a cast pointer.
                std::memcpy(slots.data() + 6 * g_cModelRegisterSize + dword * sizeof(kept), &kept, sizeof(kept));
                model.Thread().SetDword(9, dword, 100 + dword);
            }
            const SModelRun run = model.Run();
            ASSERT_TRUE(run.Finished()) << run.message << "\n" << listing;
            for (uint32_t dword = 0; dword < 8; ++dword)
                EXPECT_EQ(model.Thread().Dword(11, dword), dword < 4 ? 100 + dword : 500 + dword) << "dword " << dword << "\n"
                                                                                                  << listing;
        }
    }
}

// The address of a lane has up to four parts: its own offset, the base offset of 1, four dwords
// for each of the 3 vectors in the immediate, and the header's byte offset. All are brought to
// dwords for the expected value.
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
                // Clears the workarounds so that the test sees the plain form of the read on each
                // generation.
                bench.target.ClearWorkarounds();
                const CIRDataMovementRef read =
                    MADE(CreateDataMovementInstructionWithArray, bench.pool, IR_OPCODE::LOAD_CONSTANT_PER_LANE, bench.Platform(),
                         width, width / 8, false, 0, 1, hasHeader);
                ASSERT_TRUE(read);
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
                std::vector<uint32_t> constants(64);
                for (uint32_t i = 0; i < constants.size(); ++i)
                    constants[i] = 5000 + i;
                dataPort.SetDwords(constantBuffer, 0, constants);
                // The offsets repeat after 20 and never fall in step with the lanes: lane 7 has 21
                // % 20 = 1, so it expects 5000 + 1 + 13 = 5014, and 5024 with the header. The
                // highest dword reached is 19 + 13 + 10 = 42 of 64.
                for (uint32_t lane = 0; lane < 16; ++lane)
                    model.Thread().SetDword(2 + lane / 8, lane % 8, (lane * 3) % 20);
                // 40 bytes in r5, dword 2. It is set in both forms but is an operand in the form
                // with the header alone, so the other form has to come out without those ten
                // dwords.
                model.Thread().SetDword(5, 2, 40);
                const SModelRun run = model.Run();
                ASSERT_TRUE(run.Finished()) << run.message << "\n" << listing;
                for (uint32_t lane = 0; lane < width; ++lane)
                    EXPECT_EQ(model.Thread().Dword(10 + lane / 8, lane % 8), 5000 + (lane * 3) % 20 + 13 + (hasHeader ? 10 : 0))
                        << "lane " << lane << "\n"
                        << listing;
            }
        }
    }
}

// In this message the stride travels in the place of the binding-table index, as no table entry
// could supply one for shared memory. The store goes to the elements in reverse and the load goes
// forward, so the lanes meet each other's data. A hand-made message without a stride ends the
// test.
TEST(ModelOfLowering, LoomDSharedAccessesWithTheirStrideInTheMessageReachIndexTimesStridePlusOffset)
{
    constexpr uint32_t sharedMemoryIndex = 0xFE, stride = 12, offset = 4, sharedBytes = 256;
    for (const uint32_t width : {8u, 16u})
    {
        SCOPED_TRACE(testing::Message() << "width " << width);
        // Each lane stores x and y of element 15 - lane at byte 4 of it, and reads x back from element lane.
        CIRBench bench(LOOM_D);
        const auto store = MakeMemory(bench, IR_OPCODE::STORE_SHARED_STRUCTURED, width, 3);
        const auto load = MakeMemory(bench, IR_OPCODE::LOAD_SHARED_STRUCTURED, width, 1);
        ASSERT_TRUE(store && load);
        // MakeMemory prepares a view; both instructions are turned into shared-memory accesses
        // before they are lowered.
        store->SetResourceKind(IL_REGISTER_TYPE::SHARED_MEMORY);
        load->SetResourceKind(IL_REGISTER_TYPE::SHARED_MEMORY);
        const std::string at = " #" + std::to_string(offset), by = " #" + std::to_string(stride);
        // The offset stands right after the index register and the stride comes last, after the
        // data of the store. Both are immediates. The store has to come first in the block, for
        // the load reads what it wrote.
        bench.Append(store, "r20 = r2" + at + " r4 r6" + by);
        bench.Append(load, "r10 r30 = r8" + at + by);
        const std::string listing = bench.LowerBlock();
        ASSERT_EQ(listing.find("status"), std::string::npos) << listing;
        const CNativeEmitter emit(*bench.kernel);
        ExpectOk(emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));

        // 256 bytes are enough: element 15 starts at byte 180, and its y ends at 180 + 4 + 8 =
        // 192.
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
        // Shared memory is a run of bytes, so a dword is copied out of it.
        const auto sharedDword = [&](uint32_t byte) {
            uint32_t value = 0;
            std::memcpy(&value, group.SharedMemory().data() + byte, sizeof(value));
            return value;
        };
        for (uint32_t lane = 0; lane < width; ++lane)
        {
            const uint32_t element = 15 - lane;
            EXPECT_EQ(sharedDword(element * stride + offset), 100 + lane) << "lane " << lane;
            EXPECT_EQ(sharedDword(element * stride + offset + 4), 200 + lane) << "lane " << lane;
            // Lane l reads what lane 15 - l stored, where that lane ran.
            const uint32_t writer = 15 - lane;
            // At width 16 lane 0 reads element 0, which lane 15 filled with 115. At width 8 only
            // elements 8 to 15 were written, so lanes 0 to 7 read elements that still hold 0.
            EXPECT_EQ(thread.Dword(10 + lane / 8, lane % 8), writer < width ? 100 + writer : 0u) << "lane " << lane;
        }
    }

    // By hand: the read's type one bit up, x alone at SIMD8, one register each way; an index byte of 0xFF names no stride.
    SPortBench bench(LOOM_D);
    bench.dataPort.SetSharedMemoryIndex(sharedMemoryIndex);
    // 0x2E is the control of x alone at SIMD8, and the whole comes to 0x210AEFF. The low byte,
    // 0xFF, is where the stride would stand.
    const uint32_t noStride = 0xFFu | 0x2Eu << 8 | 1u << 15 | 1u << 20 | 1u << 25;
    ExpectOk(bench.emit.Send(SHARED_FUNCTION::SAMPLER_PORT, Grf(10), Grf(2), Imm(noStride)));
    ExpectStopsWith(bench.Run(), "a shared-memory message without a stride");
}

// Three threads of eight lanes add to one dword of the memory that they share. The order in which
// they come is left open: the test checks what holds for any order, the total and the set of
// values that the lanes found.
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
            // Byte 4 and not 0, so that an address that got lost would leave the checked dword at
            // 0.
            group.Thread(thread).SetDwords(2, {4, 4, 4, 4, 4, 4, 4, 4});
            const uint32_t step = thread + 1;
            group.Thread(thread).SetDwords(4, {step, step, step, step, step, step, step, step});
        }
        const SModelRun run = group.Run();
        ASSERT_TRUE(run.Finished()) << run.message << "\n" << listing;
        uint32_t sum = 0;
        std::memcpy(&sum, group.SharedMemory().data() + 4, sizeof(sum));
        // Eight lanes add 1, 2 or 3 according to their thread, 48 in all. A lost update would
        // leave less.
        EXPECT_EQ(sum, 8u * (1 + 2 + 3));
        // The old values that the lanes saw are the partial sums: all different, each below the total.
        std::vector<uint32_t> seen;
        for (uint32_t thread = 0; thread < threads; ++thread)
        {
            for (uint32_t lane = 0; lane < 8; ++lane)
                seen.push_back(group.Thread(thread).Dword(10, lane));
        }
        // The dword starts at 0 and every step is positive, so it never holds the same value
        // twice. Two equal old values would mean that two lanes read before either had written.
        // Sorting puts such a pair side by side and brings the first lane's 0 to the front.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
        EXPECT_EQ(seen.front(), 0u);
        EXPECT_LT(seen.back(), sum);
    }
}

} // namespace
} // namespace TARN
