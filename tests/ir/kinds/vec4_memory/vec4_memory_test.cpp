/*
 * Checks, against exact listings, how vec4 instructions that read, write and count in memory
 * become native sends. A typical case flows from its settings through a bench, which builds the
 * instruction with one of two factories and gives it its resource, to the lowering, which takes
 * operands written as text and prints the code. Kernel kind and view range live in the bench and
 * are set before it lowers anything. Other tests sweep opcodes and generations, compare operand
 * sizes, and pin which requests are refused instead of sent.
 */
#include "ir/kinds/vec4_memory/vec4_buffer_load_instruction.h"
#include "ir/kinds/vec4_memory/vec4_memory_access_instruction.h"
#include "ir/kinds/vec4_memory/vec4_memory_write_instruction.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

/// The resource is view 3, at index 0xa3 of the binding table, which makes it counter 3 of the URB.
struct SSettings
{
    uint32_t width = 8;
    // One bit per channel, so 15 selects all of xyzw. Stores take their channels from here, while
    // loads follow the mask written on the result operand.
    uint32_t mask = 15;
    bool isDynamic = false;
    bool hasHeader = false;
    bool isPredicated = false;
    IL_REGISTER_TYPE kind = IL_REGISTER_TYPE::UAV;
    SHADER_RESOURCE_RETURN_TYPE format = SHADER_RESOURCE_RETURN_TYPE::SINT;
};

struct SVec4Bench : CIRBench
{
    explicit SVec4Bench(RENDER_CORE_FAMILY family) : CIRBench(family)
    {
        kernelKind = BENCH_KERNEL::VEC4;
        // The range is inclusive. View 3 resolves to 160 + 3 = 163 = 0xa3, and a variable index
        // may reach 191 = 0xbf at most.
        program.bindings.stageLayout.views = {160, 191};
    }

    // Serves reads, atomics, counters and stores alike by trying both factories. An opcode that
    // neither accepts gives a null pointer, which the sweep over all opcodes relies on. The stage
    // is fixed to vertex, so a test of another stage has to call the factory itself. Predication
    // reaches the write factory only.
    CRefPtr<CIRVec4MemoryInstruction> Make(IR_OPCODE opcode, const SSettings& settings = {})
    {
        CRefPtr<CIRVec4MemoryInstruction> made = MADE(CreateVec4MemoryWriteInstruction, pool, opcode, Platform(), settings.width,
                                                      1, settings.isPredicated, settings.isDynamic, settings.hasHeader);
        if (const auto access = MADE(CreateVec4MemoryAccessInstruction, pool, opcode, Platform(), settings.width, 1,
                                     settings.isDynamic, SHADER_TYPE::VERTEX, settings.hasHeader))
        {
            if (access->Operation().IsCounter())
                access->SetCounterFlag();
            made = access;
        }
        // The setters run only on a made instruction, because a null result is a legitimate answer
        // here.
        if (made)
        {
            made->SetResourceKind(settings.kind);
            made->SetSurfaceIndex(3);
            made->SetDataType(settings.format);
            made->SetChannelMask(settings.mask);
        }
        return made;
    }
};

// One lowering with its expected listing. In the operand text the destinations stand before the
// equals sign, result first and payload last, and an instruction without a result names just the
// payload. Sources follow in the order address, data, index, header, flag, as far as the
// instruction has them.
struct SCase
{
    RENDER_CORE_FAMILY family;
    IR_OPCODE opcode;
    SSettings settings;
    const char* operands;
    std::string code;
};

void Check(std::initializer_list<SCase> cases)
{
    for (const SCase& test : cases)
    {
        // A bench for each case keeps the code and the generation of one case out of the next.
        SVec4Bench bench(test.family);
        EXPECT_EQ(bench.Lower(bench.Make(test.opcode, test.settings), test.operands), test.code)
            << "opcode " << static_cast<uint32_t>(test.opcode) << ": " << test.operands;
    }
}

// Typed messages start with a zeroed header and a zeroed address register. The coordinates are
// then written over the second register through a mask, .xy for 2D, so that those the dimension
// lacks stay zero.
const std::string g_cEmptyTypedPayload = Listing({"mov (8) r20:ud 0x0:ud {a16 nomask}", "mov (8) r21:ud 0x0:ud {a16}"});

// The last field of a send is the message type times 0x4000, the control times 0x100, and the binding-table index.

TEST(Vec4Memory, LoadsAndStores)
{
    // The low four control bits name the channels left out. A load derives them from its result:
    // r10.xy gives 0xc, and 0x4000 + 0xc00 + 0xa3 = 0x4ca3. A store derives them from the mask
    // setting: 7 lacks w and gives 8. A constant index is folded into the descriptor: 163 + 1 =
    // 0xa4, but 163 + 40 = 203 stops at 191 = 0xbf. Messages with 64-bit addresses carry 0xff in
    // place of a view, and the store among them leaves its index source r5 unread. Predication
    // falls on the send alone, since the payload may be filled for every channel.
    Check({
        {LOOM_B,
         VEC4_LOAD_STRUCTURED,
         {.width = 4},
         "r10.xy r20 = r2.yyyy r3",
         Listing({"mov (4) r20.x:ud r2<0>.yyyy:ud {a16 nomask}", "mov (4) r20.y:ud r3<0>:ud {a16 nomask}",
                  "send.surface (4) r10:ud r20:ud m1 r1 0x4ca3 {a16}"})},
        {LOOM_B,
         VEC4_LOAD_STRUCTURED,
         {.isDynamic = true},
         "r10 r20 = r2 r3 #1",
         Listing({"mov (8) r20.x:ud r2:ud {a16 nomask}", "mov (8) r20.y:ud r3:ud {a16 nomask}",
                  "mov (1) a0:ud 0x21040a4:ud {nomask}", "send.surface (8) r10:ud r20:ud a0:ud {a16}"})},
        // The index is the source in front of the header, and is clamped to the last view.
        {LOOM_C,
         VEC4_LOAD_RAW,
         {.isDynamic = true, .hasHeader = true},
         "r10 r20 = r2 #40 r1",
         Listing({"mov (8) r20:ud r1:ud {a16 nomask}", "mov (8) r21.x:ud r2:ud {a16 nomask}",
                  "mov (1) a0:ud 0x41840bf:ud {nomask}", "send.surface (8) r10:ud r20:ud a0:ud {a16}"})},
        {LOOM_D,
         VEC4_LOAD_TYPED_2D,
         {},
         "r10 r20 = r2",
         g_cEmptyTypedPayload +
             Listing({"mov (8) r21.xy:ud r2:ud {a16}", "send.surface (8) r10:ud r20:ud m2 r1 h 0x140a3 {a16}"})},
        {LOOM_C,
         VEC4_LOAD_ADDR64,
         {},
         "r10.x r20 = r2",
         Listing({"mov (8) r20.xy:uq r2:uq {a16 nomask}", "send.surface (8) r10:ud r20:ud m1 r1 0x44eff {a16}"})},
        {LOOM_B,
         VEC4_STORE_STRUCTURED,
         {.mask = 7, .isPredicated = true},
         "r20 = r2 r3:rep r4 f1",
         Listing({"mov (8) r20.x:ud r2:ud {a16}", "mov (8) r20.y:ud r3<0>:ud {a16}", "mov (8) r21:ud r4:ud {a16}",
                  "(+f0.1) send.surface (8) null:ud r20:ud m2 r0 0x248a3 {a16}"})},
        // The header is copied first, and the address follows it.
        {LOOM_B,
         VEC4_STORE_RAW,
         {.hasHeader = true},
         "r20 = r2 r3 r1",
         Listing({"mov (8) r20:ud r1:ud {a16 nomask}", "mov (8) r21.x:ud r2:ud {a16}", "mov (8) r22:ud r3:ud {a16}",
                  "send.surface (8) null:ud r20:ud m3 r0 h 0x240a3 {a16}"})},
        {LOOM_B,
         VEC4_STORE_TYPED_3D,
         {},
         "r20 = r2 r4",
         g_cEmptyTypedPayload + Listing({"mov (8) r21.xyz:ud r2:ud {a16}", "mov (8) r22:d r4:d {a16}",
                                         "send.surface (8) null:ud r20:ud m3 r0 h 0x340a3 {a16}"})},
        {LOOM_D,
         VEC4_STORE_ADDR64,
         {.mask = 3, .isDynamic = true},
         "r20 = r2 r4 r5",
         Listing({"mov (8) r20.xy:uq r2:uq {a16}", "mov (8) r21.xy:ud r4:ud {a16}",
                  "send.surface (8) null:ud r20:ud m2 r0 0x64cff {a16}"})},
    });
}

// The operands of an atomic share the register after the address: the first goes to x and a second
// to y, so the exchange needs two payload registers and the decrement, without operands, just one.
// Control bit 0x20 is set where a result is returned, as in 0xeea3 = 3 * 0x4000 + 0x2e00 + 0xa3.
// The typed minimum has no result, so the bit is clear and the send writes null.
TEST(Vec4Memory, Atomics)
{
    Check({
        {LOOM_B,
         VEC4_ATOMIC_CMP_EXCHANGE_RETURN_STRUCTURED,
         {},
         "r10 r20 = r2 r3 r4",
         Listing({"mov (8) r20.xy:ud r2:ud {a16}", "mov (8) r21.x:ud r3:ud {a16}", "mov (8) r21.y:ud r4:ud {a16}",
                  "send.surface (8) r10:ud r20:ud m2 r1 0xeea3 {a16}"})},
        {LOOM_C,
         VEC4_ATOMIC_MIN_TYPED_1D_I32,
         {},
         "r20 = r2 r3",
         g_cEmptyTypedPayload + Listing({"mov (8) r21.x:ud r2:ud {a16}", "mov (8) r22.x:ud r3:ud {a16}",
                                         "send.surface (8) null:d r20:d m3 r0 h 0x1cba3 {a16}"})},
        {LOOM_C,
         VEC4_ATOMIC_DEC_RETURN_ADDR64,
         {},
         "r10 r20 = r2",
         Listing({"mov (8) r20.xy:uq r2:uq {a16}", "send.surface (8) r10:ud r20:ud m1 r1 0x4efff {a16}"})},
        {LOOM_B,
         VEC4_COUNTER_INCREMENT,
         {},
         "r10 r20 = r2",
         Listing({"mov (8) r20:ud r2:ud {a16 nomask}", "send.surface (8) r10:ud r20:ud m1 r1 h 0x325a3 {a16}"})},
    });
}

// At width 8 one message must serve two vertices, either of which may be disabled. Zeroing r21
// without a mask and then writing -1 under the mask leaves a step only for enabled vertices, and
// their sum is sent. With both enabled and 10 returned, the sum is -2, r21 becomes -2 + 1 = -1,
// the first vertex gets 10 - 1 = 9 and the second 9 - 1 = 8. With only the second enabled, r21 is
// 0 and it gets 9. The last add reads the decremented r10, so it has to come after that step.
TEST(Vec4Memory, OneUrbMessageStepsTheCounterForBothVertices)
{
    const char* const header = "mov (1) r20:ud 0x0:ud {a16 nomask}";
    const char* const add = "send.urb (8) r10:ud r20:ud m1 r1 h 0x1e {a16 nomask}";
    // The message returns the value before the step, whereas a decrement answers with the value
    // after it.
    const char* const decrement = "add (1) r10:d r10:d -1:d {nomask}";
    Check({
        {LOOM_B,
         VEC4_COUNTER_INCREMENT_URB,
         {.width = 4},
         "r10 r20 = r2",
         Listing({header, "send.urb (8) r10:ud r20:ud m1 r1 h 0x1d {a16 nomask}"})},
        {LOOM_B,
         VEC4_COUNTER_DECREMENT_URB,
         {.width = 4},
         "r10 r20 = r2",
         Listing({header, "mov (1) r20.2:d -1:d {nomask}", add, decrement})},
        {LOOM_B,
         VEC4_COUNTER_DECREMENT_URB,
         {},
         "r10 r20 = r2",
         Listing({header, "mov (8) r21:d 0x0:ud {nomask}", "mov (8) r21:d 0xffffffff:ud {a16}",
                  "add (1) r20.2:d r21:d r21.4:d {nomask}", add, "add (1) r21:d r20.2:d 1:d {nomask}", decrement,
                  "add (1) r10.4:d r10:d r21:d {nomask}"})},
    });
}

TEST(Vec4Memory, OperandsFollowTheOpcodeAndTheFlags)
{
    CIRBench bench(LOOM_B);
    // Lists the register count of each source, then that of the last destination, which is the
    // payload.
    const auto counts = [](const CIRInstruction& instruction) {
        std::string text;
        for (const SIROperand& source : instruction.Sources())
            text += std::to_string(source.RegisterCount()) + " ";
        return text + "/ " + std::to_string(instruction.LastDestination().RegisterCount());
    };
    const auto access = [&](IR_OPCODE opcode, uint32_t width, bool isDynamic, bool hasHeader, SHADER_TYPE stage) {
        return MADE(CreateVec4MemoryAccessInstruction, bench.pool, opcode, bench.Platform(), width, 2, isDynamic, stage,
                    hasHeader);
    };
    // A header source has the registers of a result; the payload grows by one part for it.
    const auto atomic = access(VEC4_ATOMIC_ADD_RETURN_RAW, 8, true, true, SHADER_TYPE::VERTEX);
    // With two registers for each part, address, operand and header need 3 * 2 = 6 payload
    // registers. The index source adds none, because it goes into the descriptor.
    EXPECT_EQ(counts(*atomic), "1 1 1 2 / 6");
    EXPECT_EQ(counts(*access(VEC4_ATOMIC_ADD_RETURN_RAW, 8, false, false, SHADER_TYPE::VERTEX)), "1 1 / 4");
    // Stepping a counter through the URB at width 8 needs a register for the steps of the two vertices.
    EXPECT_EQ(counts(*access(VEC4_COUNTER_INCREMENT_URB, 8, false, false, SHADER_TYPE::VERTEX)), "1 / 3");
    // At width 4 a lone vertex has its step in the header, so the extra register is dropped.
    EXPECT_EQ(counts(*access(VEC4_COUNTER_INCREMENT_URB, 4, false, false, SHADER_TYPE::VERTEX)), "1 / 2");
    // The predicate requested here does not show among the sources: they are address, data and
    // header.
    EXPECT_EQ(
        counts(*MADE(CreateVec4MemoryWriteInstruction, bench.pool, VEC4_STORE_RAW, bench.Platform(), 8, 2, true, false, true)),
        "1 1 2 / 6");

    // The stage and the header request are no part of the operation.
    EXPECT_TRUE(atomic->HasSameAttributes(*access(VEC4_ATOMIC_ADD_RETURN_RAW, 8, true, false, SHADER_TYPE::COMPUTE)));
    // A variable index does belong to the operation, so two instructions that differ in it must
    // not be treated as equal.
    EXPECT_FALSE(atomic->HasSameAttributes(*access(VEC4_ATOMIC_ADD_RETURN_RAW, 8, false, true, SHADER_TYPE::VERTEX)));

    // Only the counters of a compute thread have a handle in the header.
    SVec4Bench compute(LOOM_B);
    const auto counter = MADE(CreateVec4MemoryAccessInstruction, compute.pool, VEC4_COUNTER_INCREMENT_URB, compute.Platform(), 4,
                              1, false, SHADER_TYPE::COMPUTE, false);
    counter->SetResourceKind(IL_REGISTER_TYPE::UAV);
    counter->SetSurfaceIndex(3);
    EXPECT_EQ(compute.Lower(counter, "r10 r20 = r2"),
              Listing({"mov (1) r20:ud 0x1fc:ud {a16 nomask}", "send.urb (8) r10:ud r20:ud m1 r1 h 0x1d {a16 nomask}"}));
}

// The bench uses a generation on which all these opcodes can be created, 64-bit ones included, so
// each refusal comes from the lowering and not from a factory. Moves may already have been emitted
// by then, which is why the listing is checked for its ending and for the absence of a send.
TEST(Vec4Memory, WhatCannotBeServedIsRefused)
{
    const std::pair<IR_OPCODE, SSettings> cases[] = {
        {VEC4_STORE_RAW, {.kind = IL_REGISTER_TYPE::RESOURCE}},
        {VEC4_STORE_TYPED_1D, {.format = SHADER_RESOURCE_RETURN_TYPE::RAW}},
        {VEC4_LOAD_ADDR64, {.isDynamic = true}},
        // These have no source for what the flag promises.
        {VEC4_LOAD_STRUCTURED, {.hasHeader = true}},
        {VEC4_ATOMIC_ADD_RAW, {.isDynamic = true}},
    };
    for (const auto& [opcode, settings] : cases)
    {
        SVec4Bench bench(LOOM_C);
        const std::string code = bench.LowerAnywhere(bench.Make(opcode, settings));
        EXPECT_TRUE(code.ends_with(g_cNotLowered) && code.find("send") == code.npos) << code;
    }
}

// Walks every opcode number, so an instruction that a factory wrongly accepts is caught as surely
// as one it wrongly rejects. The expectations are ranges of the enumeration: an opcode added
// inside one is expected to be creatable, and reordering the enumeration changes what is tested.
TEST(Vec4Memory, EveryOpcodeExistsOnItsGenerationsAndLowers)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SVec4Bench bench(family);
        for (uint32_t number = 0; number <= static_cast<uint32_t>(IR_OPCODE::NONE); ++number)
        {
            const IR_OPCODE opcode{number};
            // Opcodes with 64-bit addresses are expected from LOOM_C on, the others on every
            // tested generation.
            const bool isWide = (opcode >= VEC4_ATOMIC_ADD_ADDR64 && opcode <= VEC4_ATOMIC_CMP_EXCHANGE_RETURN_ADDR64) ||
                                (opcode >= VEC4_LOAD_RESOURCE_ADDR64 && opcode <= VEC4_STORE_ADDR64);
            const auto made = bench.Make(opcode);
            ASSERT_EQ(bool(made),
                      isWide ? family >= LOOM_C : opcode >= VEC4_LOAD_RAW_RESOURCE && opcode <= VEC4_ATOMIC_XOR_TYPED_3D)
                << number;
            if (!made)
                continue;
            // Lowering the clone also shows that a copy keeps the resource, format and mask set on
            // its source. LOOM_A can create these instructions but lowers none of them.
            const std::string code = bench.LowerAnywhere(made->Clone());
            if (family == LOOM_A)
                EXPECT_EQ(code, g_cNotLowered);
            else
                EXPECT_TRUE(code.find("send") != code.npos && code.find("status") == code.npos && code.find("bits=") == code.npos)
                    << number << code;
        }
    }
}

// The same instruction goes to a different port on LOOM_A, with message type 5 in place of 1: 5 *
// 0x4000 + 0xc00 + 0x60 = 0x14c60. The control is again 0xc, for the missing z and w.
TEST(Vec4BufferLoad, ReadsAResourceThroughTheGenerationsPort)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SVec4Bench bench(family);
        EXPECT_EQ(
            bench.Lower(MADE(CreateVec4BufferLoadInstruction, bench.pool, VEC4_LOAD_BUFFER_RAW, 8, 1, false), "r10.xy r20 = r2"),
            Listing({"mov (8) r20.x:ud r2:ud {a16 nomask}", family == LOOM_A
                                                                ? "send.memory (8) r10:ud r20:ud m1 r1 0x14c60 {a16}"
                                                                : "send.surface (8) r10:ud r20:ud m1 r1 0x4c60 {a16}"}));
        // The factory turns down a load that is not one of its buffer opcodes.
        EXPECT_FALSE(MADE(CreateVec4BufferLoadInstruction, bench.pool, VEC4_LOAD_RAW, 8, 1, false));
    }

    SVec4Bench bench(LOOM_A);
    bench.kernelKind = BENCH_KERNEL::VEC4_HALF_REGISTERS;
    // Two vec4 registers share a native one here, so register n lies in n / 2, at .4 when n is
    // odd: r5 becomes r2.4 and r7 becomes r3.4. The index in r7 is limited to 0x80 before it is
    // added to the descriptor. Its largest sum with the base, 0x60 + 0x80 = 0xe0, still fits the
    // low byte and cannot carry into the control field.
    EXPECT_EQ(bench.Lower(MADE(CreateVec4BufferLoadInstruction, bench.pool, VEC4_LOAD_BUFFER_STRUCTURED, 4, 1, true),
                          "r10 r20 = r2 r5 r7"),
              Listing({"mov (4) r10.x:ud r1<0>:ud {a16 nomask}", "mov (4) r10.y:ud r2.4<0>:ud {a16 nomask}",
                       "sel.le.f0.0 (1) acc0:ud r3.4:ud 0x80:ud {nomask}", "add (1) a0:ud acc0:ud 0x2114060:ud {nomask}",
                       "send.memory (4) r5:ud r10:ud a0:ud {a16}"}));
}

} // namespace
} // namespace TARN
