/*
 * Checks the code that spills registers to scratch memory and fills them again, and the forms that
 * are refused. A row gives the shape, the operand text and the expected listing; Create makes the
 * instruction and Check lowers it on a bench set up for that row. Spills and fills have to agree
 * on the slots: a slot is one register of dwords, so 16-bit lanes are widened and 64-bit lanes
 * split into low and high dwords on the way out, and put back together on the way in. The later
 * tests query created instructions directly.
 */
#include "ir/kinds/scratch/scratch_instruction.h"
#include "native/encoding/field_codes.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/ir/operand_text.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum IR_TYPE_SIZE;
using enum RENDER_CORE_FAMILY;

struct SCase
{
    IR_OPCODE opcode;
    uint32_t width;
    uint32_t registers;
    IR_TYPE_SIZE size;
    // In kernels with half registers the numbers in this text count halves: r9 is r4.4 in the code
    // and r40 is r20.
    const char* operands;
    std::string code;
    // Read by Check but not by Create, which takes the platform from its bench. A test that calls
    // Create itself chooses the generation there and can leave this at its default.
    RENDER_CORE_FAMILY family = LOOM_C;
    bool hasNoPayload = false;
    /// Code of four lanes in whole registers, as in a vec4 thread that runs two objects.
    bool hasWholeRegisters = false;
    /// Code of eight lanes in half registers, as the two rows of a value in a vec4 thread that runs one object.
    bool hasHalfRegisters = false;
};

// Gives a null reference when the factory refuses the shape. Check hands that on to Lower as it
// is, for the rows that expect g_cNotCreated.
CIRInstructionRef Create(CIRBench& bench, const SCase& test)
{
    CIRInstructionRef scratch = MADE(CreateScratchInstruction, bench.pool, test.opcode, bench.Platform(), test.width, test.width,
                                     test.registers, test.size, test.hasNoPayload);
    // Fills run without a mask and restore whole registers. Spills keep the mask on their sends,
    // so a lane that is not running leaves its slot as it was.
    if (scratch)
        scratch->SetNoMask(scratch->IsScratchRead());
    // This has to happen before lowering, which reads the layout. The static_cast checks nothing
    // at run time: it relies on the factory giving the LoomA class or one derived from it on every
    // generation.
    if (scratch && test.hasHalfRegisters)
        static_cast<CIRScratchInstructionLoomA&>(*scratch).SpreadPayloadOverHalfRegisters();
    return scratch;
}

void Check(std::initializer_list<SCase> cases)
{
    for (const SCase& test : cases)
    {
        CIRBench bench(test.family);
        // The whole-register flag is tested first because its rows have four lanes too and would
        // otherwise get the kernel with half registers.
        bench.kernelKind = test.hasWholeRegisters                     ? BENCH_KERNEL::VEC4
                           : test.width == 4 || test.hasHalfRegisters ? BENCH_KERNEL::VEC4_HALF_REGISTERS
                                                                      : BENCH_KERNEL::PIXEL;
        // The forms with a header of their own carry this index in the low byte of the descriptor,
        // as in 0x3e0 and 0x203e0. The other forms keep the slot number in the low bits.
        bench.program.bindings.stageLayout.privateMemoryIndex = 0xE0;
        EXPECT_EQ(bench.Lower(Create(bench, test), test.operands), test.code) << test.operands;
    }
}

// Six registers from slot 3 are read as a block of four, 0x52003, and one of two at slot 3 + 4 =
// 7, 0x51007. Eight registers take one message on LOOM_C but two of four on LOOM_B. Through a
// header the offset counts half registers: slot 5 becomes 0xa, and after two registers 0xa + 4 =
// 0xe.
TEST(Scratch, FillsReadTheLargestBlocksAndRestoreTheLayout)
{
    // Where the layout in memory differs from that of the value, the response goes to the scratch
    // register r20 first. For 16-bit lanes a move then picks the low word of each dword; for
    // 64-bit lanes the low dwords from r20 and the high ones from r21 are interleaved, on LOOM_A
    // in moves of four lanes.
    Check({
        {LOAD_SCRATCH, 8, 6, BITS32, "r10 = r0 #3",
         Listing({"send.memory (16) r10:ud r0:ud m1 r4 h 0x52003 {nomask}",
                  "send.memory (16) r14:ud r0:ud m1 r2 h 0x51007 {nomask}"})},
        {LOAD_SCRATCH, 8, 8, BITS32, "r10 = r0 #0", Listing({"send.memory (16) r10:ud r0:ud m1 r8 h 0x53000 {nomask}"})},
        {LOAD_SCRATCH, 8, 8, BITS32, "r10 = r0 #0",
         Listing({"send.memory (16) r10:ud r0:ud m1 r4 h 0x53000 {nomask}",
                  "send.memory (16) r14:ud r0:ud m1 r4 h 0x53004 {nomask}"}),
         LOOM_B},
        {LOAD_SCRATCH, 16, 1, BITS16, "r10 r20 = r0 #4",
         Listing({"send.memory (16) r20:ud r0:ud m1 r2 h 0x51004 {nomask}", "mov (16) r10:uw r20<16;8,2>:uw {nomask}"})},
        {LOAD_SCRATCH, 8, 2, BITS64, "r10 r20 = r0 #4",
         Listing({"send.memory (16) r20:ud r0:ud m1 r2 h 0x51004 {nomask}", "mov (8) r10<2>:ud r20:ud {nomask}",
                  "mov (8) r10.1<2>:ud r21:ud {nomask}"})},
        {LOAD_SCRATCH, 8, 2, BITS64, "r10 r20 = r0 #4",
         Listing({"send.memory (16) r20:ud r0:ud m1 r2 h 0x51004 {nomask}", "mov (4) r10<2>:ud r20:ud {nomask}",
                  "mov (4) r10.1<2>:ud r21:ud {nomask}", "mov (4) r11<2>:ud r20.4:ud {nomask}",
                  "mov (4) r11.1<2>:ud r21.4:ud {nomask}"}),
         LOOM_A},
        {LOAD_SCRATCH, 4, 1, BITS32, "r11 r20 = r0 #4",
         Listing({"mov (8) r10:ud r0:ud {nomask}", "send.memory (8) r10:ud r10:ud m1 r1 h 0x40004 {nomask}",
                  "mov (4) r5.4:ud r10:ud {nomask}"})},
        // Half registers: the slot of each even half holds the pair that a store of eight lanes wrote, read into one
        // native register and no register behind the value.
        {LOAD_SCRATCH, 8, 2, BITS32, "r20 = r0 #4", Listing({"send.memory (8) r10:ud r0:ud m1 r1 h 0x50004 {nomask}"}), LOOM_B,
         false, false, true},
        {LOAD_SCRATCH, 16, 4, BITS32, "r20 = r0 #4",
         Listing(
             {"send.memory (8) r10:ud r0:ud m1 r1 h 0x50004 {nomask}", "send.memory (8) r11:ud r0:ud m1 r1 h 0x50006 {nomask}"}),
         LOOM_B, false, false, true},
        {LOAD_SCRATCH_WITH_HEADER, 8, 3, BITS32, "r10 r20 = r0 r2.1 #5",
         Listing({"mov (8) r20:ud r0:ud {nomask}", "add (1) r20.2:ud r2.1:ud 0xa:ud {nomask}",
                  "send.memory (16) r10:ud r20:ud m1 r2 h 0x3e0 {nomask}", "add (1) r20.2:ud r2.1:ud 0xe:ud {nomask}",
                  "send.memory (8) r12:ud r20:ud m1 r1 h 0x2e0 {nomask}"})},
        {LOAD_SCRATCH_WITH_HEADER, 8, 1, BITS16, "r10 r20 = r0 r2.1 #0",
         Listing({"mov (8) r20:ud r0:ud {nomask}", "add (1) r20.2:ud r2.1:ud 0x0:ud {nomask}",
                  "send.memory (8) r10:ud r20:ud m1 r1 h 0x2e0 {nomask}", "mov (8) r10:uw r10<16;8,2>:uw {nomask}"})},
    });
}

// Sixteen 64-bit lanes take four messages of eight: low and high dwords of the first eight lanes
// in slots 0 and 1, then those of the last eight in slots 2 and 3. The last two need q1, or they
// would be masked by the wrong lanes. The fill of 64-bit lanes expects the same order, low dwords
// before high ones.
TEST(Scratch, SpillsWriteOneDwordForEachLane)
{
    // The header is copied once and serves all messages of a spill. When the offset is in the
    // header, just its dword 2 is written again between two sends.
    const std::string header = "mov (8) r20:ud r0:ud {nomask}";
    // The row without a payload register sends r0 and r1 as they lie. For r2 it needs a header in
    // front, so it saves r1 in the accumulator, copies r0 over it, sends r1 and r2, and then
    // restores r1. The restore must come last, or the value in r1 would be lost to the code that
    // follows.
    Check({
        {STORE_SCRATCH, 16, 2, BITS32, "r20 = r0 r4 #6",
         Listing({header, "mov (16) r21:ud r4:ud {nomask}", "send.memory (16) null:ud r20:ud m3 r0 h 0x71006"})},
        {STORE_SCRATCH, 16, 1, BITS16, "r20 = r0 r4 #6",
         Listing({header, "mov (16) r21<2>:uw r4:uw {nomask}", "send.memory (16) null:ud r20:ud m3 r0 h 0x71006"})},
        {STORE_SCRATCH, 16, 4, BITS64, "r20 = r0 r4 #0",
         Listing({header, "mov (8) r21:ud r4<8;4,2>:ud {nomask}", "send.memory (8) null:ud r20:ud m2 r0 h 0x70000",
                  "mov (8) r21:ud r4.1<8;4,2>:ud {nomask}", "send.memory (8) null:ud r20:ud m2 r0 h 0x70001",
                  "mov (8) r21:ud r6<8;4,2>:ud {nomask}", "send.memory (8) null:ud r20:ud m2 r0 h 0x70002 {q1}",
                  "mov (8) r21:ud r6.1<8;4,2>:ud {nomask}", "send.memory (8) null:ud r20:ud m2 r0 h 0x70003 {q1}"})},
        {STORE_SCRATCH, 8, 1, BITS64, "r20 = r0 r4 #0",
         Listing({header, "mov (8) r21:ud r4<8;4,2>:ud {nomask}", "send.memory (8) null:ud r20:ud m2 r0 h 0x70000",
                  "mov (8) r21:ud r4.1<8;4,2>:ud {nomask}", "send.memory (8) null:ud r20:ud m2 r0 h 0x70001"})},
        {STORE_SCRATCH, 4, 1, BITS32, "r40 = r0 r9 #6",
         Listing({header, "mov (4) r21:ud r4.4:ud {nomask}", "send.memory (8) null:ud r20:ud m2 r0 h 0x60006"})},
        // In whole registers the data still goes to the register after the header, the one that the message carries.
        {STORE_SCRATCH, 4, 1, BITS32, "r20 = r0 r9 #6",
         Listing({header, "mov (4) r21:ud r9:ud {nomask}", "send.memory (8) null:ud r20:ud m2 r0 h 0x60006"}), LOOM_C, false,
         true},
        // Two half registers of eight lanes go to a slot each, from the register after the header, which the message
        // carries, and not from the half of the header's register behind it.
        {STORE_SCRATCH, 8, 2, BITS32, "r40 = r0 r8 #6",
         Listing({header, "mov (8) r21:ud r4:ud {nomask}", "send.memory (8) null:ud r20:ud m2 r0 h 0x70006",
                  "mov (8) r21:ud r4.4:ud {nomask}", "send.memory (8) null:ud r20:ud m2 r0 h 0x70007"}),
         LOOM_B, false, false, true},
        {STORE_SCRATCH, 8, 2, BITS32, "= r0 r1 #6",
         Listing({"send.memory (8) null:ud r0:ud m2 r0 h 0x70006", "mov (8) acc0:ud r1:ud {nomask}",
                  "mov (8) r1:ud r0:ud {nomask}", "send.memory (8) null:ud r1:ud m2 r0 h 0x70007",
                  "mov (8) r1:ud acc0:ud {nomask}"}),
         LOOM_C, true},
        {STORE_SCRATCH_WITH_HEADER, 16, 4, BITS32, "r20 = r0 r4 r2.1 #1",
         Listing({header, "add (1) r20.2:ud r2.1:ud 0x2:ud {nomask}", "mov (16) r21:ud r4:ud {nomask}",
                  "send.memory (16) null:ud r20:ud m3 r0 h 0x203e0", "add (1) r20.2:ud r2.1:ud 0x6:ud {nomask}",
                  "mov (16) r21:ud r6:ud {nomask}", "send.memory (16) null:ud r20:ud m3 r0 h 0x203e0"}),
         LOOM_D},
    });
}

// There are two points of refusal. The factory rejects a shape it has no message for, such as
// three registers of 16 lanes in a spill, and those rows have no operand text. Lowering rejects
// what shows up later, such as the slot number or the half in which a register starts.
TEST(Scratch, RefusesWhatItCannotAddressOrLayOut)
{
    // Slot 4096 is 0x1000, which would run into the descriptor bits above the slot number: fills
    // of two and four registers differ there, as 0x51007 and 0x52003 do.
    Check({
        {LOAD_SCRATCH, 8, 1, BITS32, "r10 = r0 #4096", g_cNotLowered},
        // Half registers: a response fills a native register from its start, and the pair from an odd half would overwrite
        // the half in front of the value.
        {LOAD_SCRATCH, 8, 2, BITS32, "r21 = r0 #4", g_cNotLowered, LOOM_B, false, false, true},
        // So are the moves of 64-bit lanes, which gather from whole registers and spread over them.
        {STORE_SCRATCH, 8, 1, BITS64, "r40 = r0 r9 #0", g_cNotLowered, LOOM_B, false, false, true},
        {STORE_SCRATCH, 8, 2, BITS64, "r40 = r0 r8 #0", g_cNotLowered, LOOM_C, false, false, true},
        {LOAD_SCRATCH, 8, 2, BITS64, "r8 r20 = r0 #4", g_cNotLowered, LOOM_C, false, false, true},
        {LOAD_SCRATCH_WITH_HEADER, 8, 2, BITS64, "r8 r20 r24 = r0 r2.1 #4", g_cNotLowered, LOOM_D, false, false, true},
        {STORE_SCRATCH, 8, 1, BITS32, "= r0 r1 #4096", g_cNotLowered, LOOM_C, true},
        {STORE_SCRATCH, 32, 4, BITS32, "r20 = r0 r4 #0", g_cNotLowered},
        {LOAD_SCRATCH, 4, 1, BITS16, "", g_cNotCreated},
        {LOAD_SCRATCH, 8, 3, BITS64, "", g_cNotCreated},
        {STORE_SCRATCH, 16, 3, BITS32, "", g_cNotCreated},
        {STORE_SCRATCH_WITH_HEADER, 16, 4, BITS64, "", g_cNotCreated},
        {COPY, 8, 1, BITS32, "", g_cNotCreated},
    });
}

// Such a fill changes the header's offset between its messages and sends the header again, so a
// response that landed on it would break the next read. That is why the header is a destination of
// its own, one register long and marked as dedicated whatever the size of the result.
TEST(Scratch, AFillThroughAHeaderKeepsTheHeaderInARegisterOfItsOwn)
{
    struct SForm
    {
        uint32_t width;
        IR_TYPE_SIZE size;
        uint32_t resultRegisters;
    };
    for (const SForm form : {SForm{8, BITS16, 1}, SForm{16, BITS16, 2}, SForm{8, BITS32, 3}, SForm{8, BITS64, 2}})
    {
        CIRBench bench;
        const CIRInstructionRef fill =
            Create(bench, {LOAD_SCRATCH_WITH_HEADER, form.width, form.resultRegisters, form.size, "", ""});
        // The count is a lower bound because 64-bit lanes can bring a further scratch destination.
        // The null test comes first, since the rest reads through the reference.
        ASSERT_TRUE(fill && fill->GetDestinationCount() >= 2) << form.width;
        EXPECT_EQ(fill->Destination(0).RegisterCount(), form.resultRegisters);
        EXPECT_EQ(fill->Destination(1).RegisterCount(), 1u);
        EXPECT_TRUE(!fill->IsDedicatedDestination(0) && fill->IsDedicatedDestination(1));
        SetOperands(*fill, "r10 r20 = r0 r2 #0");
        // The payload begins at the header, the second destination, and not at the result in r10.
        EXPECT_EQ(fill->GetPayloadBaseRegister(), 20u);
    }
}

TEST(Scratch, OnlyTheLoomDEncoderIsToldThePortOfAWrite)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        // The write variant depends on the platform and the opcode here, so the spill is queried
        // without any operands placed.
        const CIRInstructionRef spill = Create(bench, {STORE_SCRATCH_WITH_HEADER, 8, 1, BITS32, "", ""});
        EXPECT_EQ(static_cast<const CIRScratchInstructionLoomA&>(*spill).GetWriteMessageVariant(),
                  family == LOOM_D ? DATA_PORT::MEMORY : DATA_PORT::NONE);
    }
}

TEST(Scratch, EveryOpcodeLowersOnEveryGeneration)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        for (const IR_OPCODE opcode : {LOAD_SCRATCH, LOAD_SCRATCH_WITH_HEADER, STORE_SCRATCH, STORE_SCRATCH_WITH_HEADER})
        {
            for (const IR_TYPE_SIZE size : {BITS16, BITS32, BITS64})
            {
                // Lowering the clone instead of the instruction itself also shows that Clone keeps
                // all that the code depends on: width, register count, lane size and mask setting.
                // Create must succeed for each combination here, as its result is used without a
                // check.
                const std::string code = bench.LowerAnywhere(Create(bench, {opcode, 8, 2, size, "", ""})->Clone());
                EXPECT_TRUE(code.find("send.memory") != code.npos && code.find("status") == code.npos) << code;
            }
        }
    }
}

} // namespace
} // namespace TARN
