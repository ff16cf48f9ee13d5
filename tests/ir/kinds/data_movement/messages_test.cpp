// Constant buffer 0 has binding-table index 0x10, and a run-time index is clamped to 16.
#include "tests/ir/kinds/data_movement/movement_cases.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

// The header r1 goes to the start of the payload at r20. It is copied without a mask, because its
// fields are needed even where lanes are disabled.
const std::string g_cHeaderCopy = "mov (8) r20:ud r1:ud {nomask}";
/// A block read whose buffer ends in the lower half of its last register.
const auto g_cEndsInLowerHalf = [](CIRDataMovementInstructionLoomA& read) { read.SetLastRowHalf(); };

// The offset of each lane is in r2, and the immediate behind it counts vectors of four dwords.
// What is added to the lanes depends on the message: dwords for the constant read, bytes for the
// gather, and whole vectors for the sampler, which takes the immediate as it is.
TEST(ConstantReads, PerLaneOffsets)
{
    // One dword further into the vector: 4 * 3 + 1 = 13 for the constant read with #3, and 16 * 2
    // + 4 * 1 = 36 bytes for the gather with #2.
    const auto baseOffset = [](CIRDataMovementInstructionLoomA& read) { read.SetBaseOffset(1); };
    // With a header source, r3.2 is split. Its upper 22 bits replace those of header dword 5, and
    // its low ten bits, shifted right by 2, become dword 2: 0x1408 gives 0x1400 and 2. Dword 0 of
    // the header only holds intermediate values meanwhile. In the gather with a run-time buffer
    // the index 300 is clamped to 16, so the low byte of the descriptor is 0x10 + 16 = 0x20.
    CheckLowering({
        {LOAD_CONSTANT_PER_LANE,
         16,
         2,
         "r10 r20 = r2 #3",
         Listing({"add (16) r20:d r2:d 13:d", "send.constant (16) r10:uw r20:uw m2 r2 0xc310"}),
         {.adjust = baseOffset}},
        {LOAD_CONSTANT_PER_LANE,
         8,
         1,
         "r10 r20 = r1 r2 #0 r3.2",
         Listing({"add (8) r21:d r2:d 0:d", g_cHeaderCopy, "and (1) r20.5:d r20.5:ud 1023:d {nomask}",
                  "and (1) r20:d r3.2:ud -1024:d {nomask}", "or (1) r20.5:ud r20.5:ud r20:ud {nomask}",
                  "and (1) r20:d r3.2:ud 1023:d {nomask}", "shr (1) r20:d r20:ud 2:d {nomask}",
                  "add (1) r20.2:d r20:ud 0:d {nomask}", "send.memory (8) r10:ud r20:ud m2 r1 h 0xc210"}),
         {.header = true}},
        {LOAD_CONSTANT_PER_LANE, 4, 1, "r10 r20 = r2 #3", g_cNotLowered},
        {LOAD_CONSTANT_GATHER,
         16,
         8,
         "r10 r20 = r2 #2",
         Listing({"add (16) r20:d r2:d 36:d", "send.surface (16) r10:uw r20:uw m2 r8 0x5010"}),
         {.adjust = baseOffset}},
        {LOAD_CONSTANT_GATHER,
         8,
         4,
         "r10 r20 = r2 #0 #300",
         Listing({"add (8) r20:d r2:d 0:d", "mov (1) a0:ud 0x2406020:ud {nomask}", "send.surface (8) r10:ud r20:ud a0:ud"}),
         {.dynamic = true}},
        // The offset takes the size of the address's elements, a byte as a word; the address itself stays a dword.
        {LOAD_CONSTANT_GATHER, 8, 4, "r10 r20 = r2:16 #1",
         Listing({"add (8) r20:d r2:d 16:w", "send.surface (8) r10:ud r20:ud m1 r4 0x6010"})},
        {LOAD_CONSTANT_GATHER, 32, 8, "r10 r20 = r2:8 #2",
         Listing({"add (16) r20:d r2:d 32:w", "send.surface (16) r10:uw r20:uw m2 r8 0x5010"})},
        {LOAD_CONSTANT_VIA_SAMPLER_PER_LANE, 16, 8, "r10:16 r20 = r2 #5",
         Listing({"add (16) r20:d r2:d 5:d", "send.sampler (16) r10:uw r20:uw m2 r8 0x40047010"})},
        {LOAD_CONSTANT_VIA_SAMPLER_PER_LANE, 8, 2, "r10 r20 = r2 #5", g_cNotLowered},
    });
}

// Offsets count vectors of 16 bytes, two to a register. A block read of three registers from #8
// therefore takes two registers at 8 and the third at 8 + 4 = 12, while five registers are
// refused. With the buffer ending in the lower half, two registers from #8 become one message at 8
// and another at 10.
TEST(ConstantReads, VectorsAndBlocks)
{
    // The dual form puts its two offsets into the two halves of the payload, 3 into r20 and 9 into
    // r20.4. An indexed read whose payload already is its address register, with nothing to add,
    // needs no instruction besides the message. In the kernel with half registers the operand
    // numbers are halved in the listing: r10 is r5, r20 is r10, and r5 is the upper half of r2,
    // written r2.4. Its four half registers are two whole ones, so two messages follow, the second
    // one vector further.
    CheckLowering({
        {LOAD_CONSTANT_DUAL,
         8,
         1,
         "r10 r20 = #3 #9",
         Listing({"mov (4) r20:d 3:d {nomask}", "mov (4) r20.4:d 9:d {nomask}",
                  "send.constant (8) r10:ud r20:ud m1 r1 0x8010 {nomask}"}),
         {.dual = true}},
        {LOAD_CONSTANT_DUAL_INDEXED, 8, 4, "r10 r2 = r2 #0", Listing({"send.constant (8) r10:ud r2:ud m1 r4 0x8210 {a16}"})},
        {LOAD_CONSTANT_DUAL_INDEXED,
         4,
         4,
         "r10 r20 = r5.y #2",
         Listing({"add (4) r10:d r2.4.yyyy:d 2:d {a16}", "send.constant (8) r5:ud r10:ud m1 r1 0x8010 {a16}",
                  "add (4) r10:d r10.yyyy:d 1:d {a16}", "send.constant (8) r6:ud r10:ud m1 r1 0x8010 {a16}"}),
         {.kernel = BENCH_KERNEL::VEC4_HALF_REGISTERS}},
        {LOAD_CONSTANT_DUAL_INDEXED, 16, 1, "r10 r20 = r2 #0", g_cNotLowered},
        // Sixteen lanes only in the form with two offsets, whose message reads eight.
        {LOAD_CONSTANT_DUAL_INDEXED,
         16,
         1,
         "r10 r20 = r2 #3 #9",
         Listing({"add (4) r20.4:d r2<0>:d 9:d {nomask}", "add (4) r20:d r2<0>:d 3:d {nomask}",
                  "send.constant (8) r10:ud r20:ud m1 r1 0x8010 {a16 nomask}"}),
         {.dual = true}},
        {LOAD_CONSTANT_BLOCK_UNCLAMPED,
         8,
         3,
         "r10 r20 = r1 #8 r3.1",
         Listing({g_cHeaderCopy, "mov (1) r20.2:d 8:d {nomask}", "add (1) a0:ud r3.1:ud 0x2280300:ud {nomask}",
                  "send.constant (16) r10:uw r20:uw a0:ud {nomask}", "mov (1) r20.2:d 12:d {nomask}",
                  "add (1) a0:ud r3.1:ud 0x2180200:ud {nomask}", "send.constant (16) r12:uw r20:uw a0:ud {nomask}"}),
         {.dynamic = true}},
        {LOAD_CONSTANT_BLOCK, 8, 5, "r10 r20 = r1 #8", g_cNotLowered},
        // Where the buffer ends in the lower half of the last register, that half comes by a message of its own.
        {LOAD_CONSTANT_BLOCK,
         8,
         2,
         "r10 r20 = r1 #8",
         Listing({g_cHeaderCopy, "mov (1) r20.2:d 8:d {nomask}", "send.constant (16) r10:uw r20:uw m1 r1 h 0x210 {nomask}",
                  "mov (1) r20.2:d 10:d {nomask}", "send.constant (16) r11:uw r20:uw m1 r1 h 0x10 {nomask}"}),
         {.adjust = g_cEndsInLowerHalf}},
        {LOAD_CONSTANT_BLOCK_INDEXED, 8, 1, "r10 r20 = r1 r2.1 #4",
         Listing(
             {g_cHeaderCopy, "add (1) r20.2:d r2.1:d 4:d {nomask}", "send.constant (8) r10:uw r20:uw m1 r1 h 0x10 {nomask}"})},
        // The offset goes to u alone: v, r and the level stay 0, as a buffer has no other row, slice or level.
        {LOAD_CONSTANT_VIA_SAMPLER, 8, 2, "r10 r20 = r2.x #3",
         Listing({"add (8) r20.x:d r2.xxxx:d 3:d {a16}", "mov (8) r20.yzw:d 0:d {a16}",
                  "send.sampler (8) r10:ud r20:ud m1 r1 0x7010 {a16}", "add (8) r21.x:d r2.xxxx:d 4:d {a16}",
                  "mov (8) r21.yzw:d 0:d {a16}", "send.sampler (8) r11:ud r21:ud m1 r1 0x7010 {a16}"})},
    });
}

// The sampler returns one register for each component, while the result needs one register for
// each vector. The two destinations therefore swap roles: the offsets are built in r10, the reply
// arrives in r20, and the moves then overwrite r10 with the transposed reply.
TEST(ConstantReads, FourRegistersFromTheSamplerAreTransposed)
{
    CIRBench bench;
    const std::string code = bench.Lower(CreateMovement(bench, LOAD_CONSTANT_VIA_SAMPLER, 8, 4), "r10 r20 = r2.x #3");
    // The additions leave the offsets 3, 4, 5 and 6 in the lanes of each half, one for each result
    // register. Each move takes one component for both halves: r20.1 holds x of the second vector,
    // so it goes to r11.
    EXPECT_TRUE(code.starts_with(
        Listing({"add (8) r10:d r2.xxxx:d 3:d {a16 nomask}", "add (2) r10.1<4>:d r10.1<8;2,4>:d 1:d {nomask}",
                 "add (2) r10.2<4>:d r10.2<8;2,4>:d 2:d {nomask}", "add (2) r10.3<4>:d r10.3<8;2,4>:d 3:d {nomask}",
                 "send.sampler (8) r20:ud r10:ud m1 r4 0x27010 {nomask}", "mov (2) r10<4>:ud r20<8;2,4>:ud {nomask}",
                 "mov (2) r11<4>:ud r20.1<8;2,4>:ud {nomask}"})))
        << code;
    // Four additions, one send, and sixteen moves for four components in each of four registers.
    EXPECT_EQ(bench.kernel->GetInstructionCount(), 21u);
}

// Here the immediates count 16-byte vectors but are added as bytes: #1 becomes 0x10 and #3 becomes
// 0x30. An index from a register is shifted left by 4 for the same reason, and only then is the
// 64-bit base from r3.2 added.
TEST(ConstantReads, SixtyFourBitAddresses)
{
    // These headers start from zero instead of a copy of r1, and the address is then written into
    // the cleared register, so the clearing has to come first.
    const std::string clear = "mov (8) r20:ud 0:d {nomask}";
    // The header source carries the base address in these reads; the block read below that has
    // none is refused.
    const SMovementSetUp address = {.header = true};
    // The per-lane read needs no header in its message. Sixteen addresses of 8 bytes fill four
    // registers, so it is sent as two halves from r2 and r4, the second marked q1. A block of
    // three registers from #1 takes two at 0x10 and the last at 0x10 + 64 = 0x50. The dual reads
    // advance by one vector for each register, 0x10 and then 0x20, unless one message returns them
    // all, as in the indexed case with four.
    CheckLowering({
        {LOAD_CONSTANT_PER_LANE_ADDR64, 16, 2, "r10 = r2",
         Listing({"send.surface (8) r10:ud r2:ud m2 r1 0x40110", "send.surface (8) r11:ud r4:ud m2 r1 0x40110 {q1}"}), address},
        {LOAD_CONSTANT_BLOCK_ADDR64, 8, 3, "r10 r20 = r1 #1 r3.2",
         Listing({clear, "add (1) r20:uq r3.2:uq 0x10:ud {nomask}", "send.surface (16) r10:uw r20:uw m1 r2 h 0x50310 {nomask}",
                  "add (1) r20:uq r3.2:uq 0x50:ud {nomask}", "send.surface (16) r12:uw r20:uw m1 r1 h 0x50210 {nomask}"}),
         address},
        {LOAD_CONSTANT_BLOCK_ADDR64,
         8,
         3,
         "r10 r20 = r1 #1 r3.2",
         Listing({clear, "add (1) r20:uq r3.2:uq 0x10:ud {nomask}", "send.surface (16) r10:uw r20:uw m1 r2 h 0x50310 {nomask}",
                  "add (1) r20:uq r3.2:uq 0x50:ud {nomask}", "send.surface (16) r12:uw r20:uw m1 r1 h 0x50010 {nomask}"}),
         {.header = true, .adjust = g_cEndsInLowerHalf}},
        {LOAD_CONSTANT_BLOCK_ADDR64,
         8,
         1,
         "r10 r20 = r1 #3 r3.2",
         Listing({clear, "add (1) r20:uq r3.2:uq 0x30:ud {nomask}", "send.surface (16) r10:uw r20:uw m1 r1 h 0x50010 {nomask}"}),
         {.header = true, .adjust = g_cEndsInLowerHalf}},
        {LOAD_CONSTANT_BLOCK_INDEXED_ADDR64, 8, 1, "r10 r20 = r1 r2.1 #2 r3.2",
         Listing({clear, "shl (1) r20:uq r2.1:ud 0x4:ud {nomask}", "add (1) r20:uq r20:uq r3.2:uq {nomask}",
                  "add (1) r20:uq r20:uq 0x20:ud {nomask}", "send.surface (8) r10:uw r20:uw m1 r1 h 0x50010 {nomask}"}),
         address},
        {LOAD_CONSTANT_DUAL_ADDR64, 8, 2, "r10 r20 = r1 #1 _ r3.2",
         Listing({clear, "add (2) r20:uq r3.2<0>:uq 0x10:ud {nomask}", "send.surface (8) r10:ud r20:ud m1 r1 h 0x51110",
                  "add (2) r20:uq r3.2<0>:uq 0x20:ud {nomask}", "send.surface (8) r11:ud r20:ud m1 r1 h 0x51110"}),
         address},
        {LOAD_CONSTANT_DUAL_INDEXED_ADDR64,
         8,
         4,
         "r10 r20 = r1 r2.z #0 _ r3.2",
         Listing({clear, "shl (2) r20:uq r2.2<8;2,4>:ud 0x4:ud {nomask}", "add (2) r20:uq r20:uq r3.2<0>:uq {nomask}",
                  "send.surface (8) r10:ud r20:ud m1 r4 h 0x51310"}),
         {.family = LOOM_D, .header = true}},
        // Two offsets put the second address beside the first, where the reads with an index for each vertex have it.
        {LOAD_CONSTANT_DUAL_ADDR64,
         8,
         1,
         "r10 r20 = r1 #1 #5 r3.2",
         Listing({clear, "add (1) r20.1:uq r3.2:uq 0x50:ud {nomask}", "add (1) r20:uq r3.2:uq 0x10:ud {nomask}",
                  "send.surface (8) r10:ud r20:ud m1 r1 h 0x51110 {nomask}"}),
         {.header = true, .dual = true}},
        {LOAD_CONSTANT_DUAL_INDEXED_ADDR64,
         8,
         1,
         "r10 r20 = r1 r2.3 #1 #5 r3.2",
         Listing({clear, "shl (2) r20:uq r2.3<0>:ud 0x4:ud {nomask}", "add (2) r20:uq r20:uq r3.2<0>:uq {nomask}",
                  "add (1) r20.1:uq r20.1:uq 0x50:ud {nomask}", "add (1) r20:uq r20:uq 0x10:ud {nomask}",
                  "send.surface (8) r10:ud r20:ud m1 r1 h 0x51110 {nomask}"}),
         {.header = true, .dual = true}},
        // Only this form serves sixteen lanes, and the same two addresses.
        {LOAD_CONSTANT_DUAL_INDEXED_ADDR64,
         16,
         1,
         "r10 r20 = r1 r2.3 #1 #5 r3.2",
         Listing({clear, "shl (2) r20:uq r2.3<0>:ud 0x4:ud {nomask}", "add (2) r20:uq r20:uq r3.2<0>:uq {nomask}",
                  "add (1) r20.1:uq r20.1:uq 0x50:ud {nomask}", "add (1) r20:uq r20:uq 0x10:ud {nomask}",
                  "send.surface (8) r10:ud r20:ud m1 r1 h 0x51110 {nomask}"}),
         {.header = true, .dual = true}},
        {LOAD_CONSTANT_DUAL_INDEXED_ADDR64, 16, 1, "r10 r20 = r1 r2.3 #1 _ r3.2", g_cNotLowered, address},
        {LOAD_CONSTANT_DUAL_ADDR64, 16, 1, "r10 r20 = r1 #1 #5 r3.2", g_cNotLowered, {.header = true, .dual = true}},
        {LOAD_CONSTANT_BLOCK_ADDR64, 8, 1, "", g_cNotLowered},
        {LOAD_CONSTANT_BLOCK_ADDR64, 8, 1, "", g_cNotLowered, {.header = true, .dynamic = true}},
        {LOAD_CONSTANT_BLOCK_ADDR64, 8, 1, "", g_cNotLowered, {.family = LOOM_B, .header = true}},
    });
}

// The immediate counts registers as the IR does, 32 bytes at width 8 and 16 bytes at width 4, and
// each message wants it in its own unit. The per-lane forms take dwords, so #2 becomes 16; the
// others take units of 16 bytes, so #3 becomes 6 at width 8 and stays 3 at width 4.
TEST(StatelessMemory, ReadsAndWrites)
{
    // At width 4 the operands are half registers, so r40 is printed as r20, r2 as r1, and r9 as
    // r4.4, the upper half of r4.
    const SMovementSetUp halves = {.family = LOOM_A, .kernel = BENCH_KERNEL::VEC4_HALF_REGISTERS};
    // Data to be stored follows the header, and the offsets where the message has them, in one
    // payload. This is why the sixteen-lane store has five registers: one header, two of offsets
    // and two of data. The indexed dual forms add 6 and 7 to the two halves, as these hold
    // consecutive 16-byte rows. Five registers of a block store are split into four and one: the
    // first message starts at 3 * 2 = 6 and the second, four registers later, at 6 + 8 = 14. Its
    // header is copied anew each time.
    CheckLowering({
        {LOAD_STATELESS_PER_LANE, 8, 1, "r10 r20 = r1 r2.3 #2",
         Listing({"add (8) r21:d r2.3<0>:d 16:d", g_cHeaderCopy, "send.memory (8) r10:ud r20:ud m2 r1 h 0xc2fd"})},
        // A scalar header source fills the whole header with one dword; the response decides the width.
        {LOAD_STATELESS_PER_LANE, 8, 2, "r10 r20 = r1.2 r2 #0",
         Listing({"add (16) r21:d r2:d 0:d", "mov (16) r20:uw r1.4<0>:uw {nomask}",
                  "send.memory (16) r10:uw r20:uw m3 r2 h 0xc3fd"})},
        {LOAD_STATELESS_PER_LANE, 8, 3, "r10 r20 = r1 r2 #0", g_cNotLowered},
        {LOAD_STATELESS_DUAL, 4, 2, "r20 r40 = r2 #3",
         Listing({"mov (8) r21:d 3:d {nomask}", "mov (8) r20:d r1:d {nomask}",
                  "send.memory (8) r10:ud r20:ud m2 r1 h 0x80ff {nomask}"}),
         halves},
        {LOAD_STATELESS_DUAL_INDEXED, 8, 1, "r10 r20 = r1 r2 #3",
         Listing({"add (4) r21:d r2:d 6:d {nomask}", "add (4) r21.4:d r2.4:d 7:d {nomask}", "mov (8) r20:d r1:d {nomask}",
                  "send.memory (8) r10:ud r20:ud m2 r1 h 0x80fd"})},
        {STORE_STATELESS_PER_LANE,
         16,
         2,
         "r20 = r1 r2 r4 #1",
         Listing({"add (16) r21:d r2:d 8:d", "mov (16) r23:d r4:d", "mov (16) r20:uw r1:uw {nomask}",
                  "send.memory (16) null:uw r20:uw m5 r0 h 0x2c3fd"}),
         {.family = LOOM_D}},
        {STORE_STATELESS_DUAL, 4, 1, "r40 = r2 r9 #3",
         Listing({"mov (8) r21:d 3:d {nomask}", "mov (8) r22:ud r4.4<0;4,1>:ud {nomask}", g_cHeaderCopy,
                  "send.memory (8) null:ud r20:ud m3 r0 h 0x280ff {nomask}"}),
         halves},
        {STORE_STATELESS_DUAL_INDEXED, 8, 1, "r20 = r1 r2 r4 #1",
         Listing({"add (4) r21:d r2:d 2:d {nomask}", "add (4) r21.4:d r2.4:d 3:d {nomask}", "mov (8) r22:ud r4:ud", g_cHeaderCopy,
                  "send.memory (8) null:ud r20:ud m3 r0 h 0x280fd"})},
        {STORE_STATELESS_BLOCK, 8, 5, "r20 = r1 r4 #3",
         Listing({g_cHeaderCopy, "mov (1) r20.2:d 6:d {nomask}", "mov (16) r21:ud r4:ud", "mov (16) r23:ud r6:ud",
                  "send.memory (16) null:uw r20:uw m5 r0 h 0x204fd", g_cHeaderCopy, "mov (1) r20.2:d 14:d {nomask}",
                  "mov (8) r21:ud r8:ud", "send.memory (16) null:uw r20:uw m2 r0 h 0x202fd"})},
        {STORE_STATELESS_BLOCK, 4, 2, "r40 = r2 r8 #3", g_cNotLowered, halves},
        {STORE_STATELESS_BLOCK_INDEXED, 4, 1, "r40 = r2 r9 r6 #3",
         Listing({g_cHeaderCopy, "add (1) r20.2:d r3:ud 3:d {nomask}", "mov (4) r21:ud r4.4:ud",
                  "send.memory (16) null:uw r20:uw m2 r0 h 0x200ff"}),
         halves},
    });
}

TEST(ConstantReads, TheWorkaroundForConstantReadsMovesThemToTheSamplerPort)
{
    // Bit 21 of that workaround word is left to the generic class, which no object has.
    const struct
    {
        IR_OPCODE opcode;
        RENDER_CORE_FAMILY family;
        // Empty means that the target is left with no workaround at all.
        std::optional<WORKAROUND> workaround;
        bool hasHeaderSource;
        const char* operands;
        // Only the kind of send is compared; the offsets and descriptors are left to the tests
        // above.
        const char* send;
    } cases[] = {
        {LOAD_CONSTANT_PER_LANE, LOOM_C, {}, false, "r10 r20 = r2 #0", "send.constant"},
        {LOAD_CONSTANT_PER_LANE, LOOM_C, WORKAROUND::CONSTANT_READS_ALTERNATE_PORT, false, "r10 r20 = r2 #0", "send.samplerport"},
        {LOAD_CONSTANT_PER_LANE, LOOM_C, WORKAROUND::OFFSET_CONSTANT_READS_ALTERNATE_PORT, false, "r10 r20 = r2 #0",
         "send.constant"},
        {LOAD_CONSTANT_PER_LANE, LOOM_C, {}, true, "r10 r20 = r1 r2 #0 r3", "send.memory"},
        {LOAD_CONSTANT_PER_LANE, LOOM_C, WORKAROUND::CONSTANT_READS_ALTERNATE_PORT, true, "r10 r20 = r1 r2 #0 r3",
         "send.samplerport"},
        {LOAD_CONSTANT_BLOCK, LOOM_A, WORKAROUND::CONSTANT_READS_ALTERNATE_PORT, false, "r10 r20 = r1 #8", "send.samplerport"},
        {LOAD_CONSTANT_BLOCK_INDEXED, LOOM_D, WORKAROUND::CONSTANT_READS_ALTERNATE_PORT, false, "r10 r20 = r1 r2 #4",
         "send.constant"},
        {LOAD_STATELESS_PER_LANE, LOOM_C, WORKAROUND::CONSTANT_READS_ALTERNATE_PORT, false, "r10 r20 = r1 r2 #0", "send.memory"},
    };
    // The workaround redirects per-lane reads with and without a header, and plain block reads. It
    // leaves the indexed block read on LoomD and the stateless read where they were, and its
    // counterpart for offset reads does not move the per-lane read either.
    for (const auto& test : cases)
    {
        CIRBench bench(test.family);
        // Removes whatever the target already has, so that the port depends on the single
        // workaround set next. Both steps must precede lowering, which chooses the port.
        bench.target.ClearWorkarounds();
        if (test.workaround)
            bench.target.Set(*test.workaround);
        const std::string code =
            bench.Lower(CreateMovement(bench, test.opcode, 8, 1, {.header = test.hasHeaderSource}), test.operands);
        // The trailing space makes the whole mnemonic match, not just the beginning of a longer
        // one.
        EXPECT_NE(code.find(std::string(test.send) + " "), code.npos) << code;
    }
}

TEST(ConstantReads, AReadTurnedUniformSendsOneOffsetInEveryLane)
{
    CIRBench bench;
    // The uniform form is not created directly here; it comes about by changing the opcode of a
    // per-lane read.
    EXPECT_FALSE(CreateMovement(bench, LOAD_CONSTANT_UNIFORM, 16, 2));
    const CIRDataMovementRef read = CreateMovement(bench, LOAD_CONSTANT_PER_LANE, 16, 2, {.header = true});
    // The operands and the header source stay those of the per-lane read, so the message keeps its
    // shape.
    read->SetOpcode(LOAD_CONSTANT_UNIFORM);
    read->SetBaseOffset(5);
    // One immediate is moved to all sixteen lanes instead of being added to an offset register.
    // The payload is still three registers, the header in r20 and sixteen dwords in r21 and r22.
    // The header is copied as sixteen words, which is exactly one register.
    EXPECT_EQ(bench.Lower(read, "r10 r20 = r2"), Listing({"mov (16) r21:ud 13:d", "mov (16) r20:uw r2:uw {nomask}",
                                                          "send.memory (16) r10:uw r20:uw m3 r2 h 0xc310"}));
}

} // namespace
} // namespace TARN
