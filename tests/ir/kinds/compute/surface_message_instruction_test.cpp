/*
 * Checks the text that surface messages are lowered to on several generations. A helper creates
 * the message, gives it its surface indices and lowers it with an operand string. The expected
 * text follows the way a payload is built from r30 on: copy or keep the header, patch offsets or
 * flags into it, place the data behind it, then send. The tests vary the generation, the operands
 * left out and the surface indices to show what moves, what stays and what is refused.
 */
#include "ir/kinds/compute/surface_message_instruction.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

/// Resource 0 is entry 0x60 of the bench's binding table.
std::string Lower(RENDER_CORE_FAMILY family, IR_OPCODE opcode, const char* operands, uint32_t second = 5, uint32_t third = 6)
{
    CIRBench bench(family);
    bench.kernelKind = BENCH_KERNEL::COMPUTE;
    const auto message = MADE(CreateSurfaceMessageInstruction, bench.pool, opcode, bench.Platform(), 16, 2);
    // Index 4 on top of entry 0x60 gives 0x64, the low byte of the descriptors expected below. The
    // default indices 5 and 6 continue it without a gap.
    message->SetFirstSurfaceIndex(4);
    message->SetSecondSurfaceIndex(second);
    message->SetThirdResource(third);
    message->SetMessageSubtype(9);
    return bench.Lower(message, operands);
}

// The three header registers are copied to the start of the payload, where later instructions may
// change them without touching r2 to r4. A header that is already at r30 needs no such copy.
const std::string g_cHeaderCopy =
    Listing({"mov (8) r30:ud r2:ud {nomask}", "mov (8) r31:ud r3:ud {nomask}", "mov (8) r32:ud r4:ud {nomask}"});

TEST(SurfaceMessage, QueryAddsItsOffsetsToACopyOfTheHeader)
{
    // The operand r6.1 counts in dwords while the offset is read as a word, so it shows up as
    // r6.2. Two cleared registers after the three of the header make m5.
    EXPECT_EQ(Lower(LOOM_A, SURFACE_PAIR_QUERY, "r20 r30 = r2 #0 r6.1 #3 #0"),
              g_cHeaderCopy + Listing({"mov (8) r33:ud 0x0:ud {nomask}", "mov (8) r34:ud 0x0:ud {nomask}",
                                       "add (1) r30.5:w r30.5:w r6.2:w {nomask}", "add (1) r30:w r30:w 0x3:uw {nomask}",
                                       "send.query (8) r20:ud r30:ud m5 r6 h 0x3964 {nomask}"}));
}

TEST(SurfaceMessage, DataFollowsTheHeaderOfTheGeneration)
{
    const char* firstPass = "r20 r30 = r2 r8 #0 r10.1";
    const std::string offsets = Listing({"add (1) r30:w r30:w 0x0:uw {nomask}", "add (1) r30.1:w r30.1:w r10.2:w {nomask}"});
    EXPECT_EQ(Lower(LOOM_B, SURFACE_PAIR_QUERY_FIRST_PASS, firstPass),
              g_cHeaderCopy + offsets +
                  Listing({"mov (8) r33:ud r8:ud {nomask}", "mov (8) r34:ud r9:ud {nomask}",
                           "send.query (8) r20:ud r30:ud m5 r7 h 0x4064 {nomask}"}));
    // LOOM_C has a fourth header register, copied from r5, so the data moves up from r33 to r34
    // and the length grows from m5 to m6.
    EXPECT_EQ(Lower(LOOM_C, SURFACE_PAIR_QUERY_FIRST_PASS, firstPass),
              g_cHeaderCopy + "mov (8) r33:ud r5:ud {nomask}\n" + offsets +
                  Listing({"mov (8) r34:ud r8:ud {nomask}", "mov (8) r35:ud r9:ud {nomask}",
                           "send.query (8) r20:ud r30:ud m6 r7 h 0x4064 {nomask}"}));
    // The first register of the data block is not sent as such: its bytes 0 and 25 are placed in
    // bytes 20 and 21 of the third header register. The four registers after it follow the header,
    // which gives 3 + 4 = 7.
    EXPECT_EQ(Lower(LOOM_B, SURFACE_PAIR_QUERY_SECOND_PASS, "r20 r30 = r2 r8"),
              g_cHeaderCopy +
                  Listing({"or (1) r30.3:ud r30.3:ud 0x40000:ud {nomask}", "mov (1) r32.20:ub r8:ub {nomask}",
                           "mov (1) r32.21:ub r8.25:ub {nomask}", "mov (16) r33:ud r9:ud {nomask}",
                           "mov (16) r35:ud r11:ud {nomask}", "send.refine (8) r20:ud r30:ud m7 r7 h 0x6064 {nomask}"}));
}

TEST(SurfaceMessage, ChecksPlaceTheirDwordsAndEdges)
{
    // The block is cleared first, so dwords whose operands are left out stay zero.
    const std::string clear = "mov (8) r33:ud 0x0:ud {nomask}\n";
    const std::string fields = Listing({"mov (8) r34:ud 0x0:ud {nomask}", "mov (8) r35:ud 0x0:ud {nomask}",
                                        "mov (8) r36:ud 0x0:ud {nomask}", "mov (1) r34.1:ud 0x9:ud {nomask}"});
    const std::string send = "send.refine (8) r20:ud r30:ud m7 r7 h 0x2064 {nomask}\n";
    // The order matters in r34: byte 7 lies within dword 1, so it has to be written after the 9 or
    // that move would wipe it out. The edges take byte 3 of each dword, eight from r10 and eight
    // from r11, and pack them side by side in r35.
    EXPECT_EQ(Lower(LOOM_B, SURFACE_PAIR_CHECK_SHORT, "r20 r30 = r30 r6.2 #7 #9 r8 r10"),
              clear + Listing({"mov (1) r33:ud r6.2:ud {nomask}", "mov (1) r33.1:ud 0x7:ud {nomask}"}) + fields +
                  Listing({"mov (4) r34.2:ud r8.1:ud {nomask}", "mov (2) r34.6:ud r8.5:ud {nomask}",
                           "mov (1) r34.7:ub r8.3:ub {nomask}", "mov (8) r35:ub r10.3<32;8,4>:ub {nomask}",
                           "mov (8) r35.8:ub r11.3<32;8,4>:ub {nomask}"}) +
                  send);
    // The first source after the header fills r33 as a whole register.
    EXPECT_EQ(Lower(LOOM_B, SURFACE_PAIR_CHECK_LONG, "r20 r30 = r2 r6 _ _ _ _ _ _ r8 #9 #0 #0"),
              g_cHeaderCopy + clear + "mov (8) r33:ud r6:ud {nomask}\n" + fields + send);
    // The source three places further on is a single dword instead, and lands in dword 6.
    EXPECT_EQ(Lower(LOOM_B, SURFACE_PAIR_CHECK_LONG, "r20 r30 = r30 none none none r6 none none none none #9 #0 #0"),
              clear + "mov (1) r33.6:ud r6:ud {nomask}\n" + fields + send);
    // One place later there is no dword to put it in, so the lowering stops after the clear.
    EXPECT_EQ(Lower(LOOM_B, SURFACE_PAIR_CHECK_LONG, "r20 r30 = r30 none none none none r6 none none none #9 #0 #0"),
              clear + g_cNotLowered);
}

TEST(SurfaceMessage, BlocksThatAreInPlaceAreNotCopied)
{
    // The payload is five blocks of two registers, hence m10. The blocks at r34 and r36 already
    // lie where they belong, but r2 has to be moved to r32.
    EXPECT_EQ(Lower(LOOM_D, SURFACE_MSG_TRIPLE_LONG_IN_OUT, "r10 r30 = r30 r2 r34 r36 r38"),
              Listing({"mov (16) r32:ud r2:ud", "mov (16) r38:ud r38:ud", "send.query (8) r10:ud r30:ud m10 r11 h 0x1c064"}));
}

TEST(SurfaceMessage, TheSurfacesUsedHaveToBeConsecutive)
{
    const char* blocks = "r10 r30 = r30 r32 r34 r36";
    // The first surface has index 4, so the second must be 5; with 6 the pair is refused.
    EXPECT_EQ(Lower(LOOM_A, SURFACE_PAIR_QUERY, "r20 r30 = r2", 6), g_cNotLowered);
    EXPECT_EQ(Lower(LOOM_B, SURFACE_PAIR_QUERY_FIRST_PASS, "r20 r30 = r2", 6), g_cNotLowered);
    // For a triple the third index counts as well: 4 and 5 fit, but 7 leaves a gap.
    EXPECT_EQ(Lower(LOOM_C, SURFACE_MSG_C_TRIPLE, blocks, 5, 7), g_cNotLowered);
    // This message uses the first surface alone, so the unrelated 9 and 9 do not matter. Its four
    // blocks are in place and make m8.
    EXPECT_EQ(Lower(LOOM_C, SURFACE_MSG_C_SINGLE, blocks, 9, 9), Listing({"send.refine (8) r10:ud r30:ud m8 r7 h 0x2064"}));
}

} // namespace
} // namespace TARN
