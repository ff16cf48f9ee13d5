/*
 * Checks how URB messages of the vec4 kinds and output messages are laid out in a payload,
 * described and sent. CUrbBench ties a dispatch mode to a kernel kind and makes vec4 messages for
 * it; the output message tests use a plain CIRBench. Most checks compare whole listings, so they
 * pin down which sources are moved, in which groups, and which descriptor the send gets. The rest
 * cover constants, clones and refusals.
 */
#include "ir/kinds/urb/output_write_instruction.h"
#include "ir/kinds/urb/urb_instruction.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

// A bench for one dispatch mode. The kernel kind and each message made here must agree on that
// mode, so both are derived from the one constructor argument.
struct CUrbBench : CIRBench
{
    CUrbBench(RENDER_CORE_FAMILY family, VEC4_DISPATCH mode) : CIRBench(family), dispatch(mode)
    {
        // In single dispatch an operand number counts half registers: r40 is printed as r20, and
        // r5 as r2.4. The two dual modes count whole registers.
        kernelKind = mode == VEC4_DISPATCH::SINGLE ? BENCH_KERNEL::VEC4_HALF_REGISTERS : BENCH_KERNEL::VEC4;
    }

    CRefPtr<CIRUrbInstruction> Make(IR_OPCODE opcode, uint32_t sources, uint32_t results, SUrbSettings settings = {})
    {
        // Overwrites whatever dispatch the caller's settings held.
        settings.dispatch = dispatch;
        return MADE(CreateUrbInstruction, pool, opcode, Platform(), 8, sources, results, settings);
    }

    VEC4_DISPATCH dispatch;
};

// clang-format off
TEST(Vec4Urb, DualDispatchMovesWholeRegisters)
{
    // On this family the offset is shifted left by three in the descriptor: offset 2 gives 0x10
    // within 0x14010, and offset 1 gives 8 within 0xc00b.
    CUrbBench bench(LOOM_A, VEC4_DISPATCH::DUAL_OBJECT);
    EXPECT_EQ(bench.Lower(bench.Make(VEC4_URB_WRITE, 3, 0, {.offset = 2, .perSlotOffsets = true, .endsThread = true}), "r20 = r1 r4 r5:rep:e4"),
              Listing({"mov (8) r20:ud r1:ud {nomask}", "mov (8) r21:ud r4:ud", "mov (8) r22:ud r5.4<0;4,1>:ud",
                       "send.urb (8) null:ud r20:ud m3 r0 h eot 0x14010"}));
    // The sources already lie in consecutive registers from r20 on, so the payload needs no moves.
    EXPECT_EQ(bench.Lower(bench.Make(VEC4_URB_WRITE_SINGLE, 2, 0), "r20 = r20 r21"), Listing({"send.urb (8) null:ud r20:ud m2 r0 h 0x4001"}));
    EXPECT_EQ(bench.Lower(bench.Make(VEC4_URB_READ, 1, 1, {.offset = 1, .releasesHandle = true}), "r9 r20 = r20"),
              Listing({"send.urb (8) r9:ud r20:ud m1 r1 h 0xc00b"}));
    // The offset of an atomic is known only at run time, so the descriptor is put together in a0
    // by or-ing the second source into a constant. The constant differs from that of the atomic
    // without a result.
    EXPECT_EQ(bench.Lower(bench.Make(VEC4_URB_ATOMIC_RETURN, 2, 1), "r9 r20 = r20 r3.yyyy"),
              Listing({"or (1) a0:ud r3.yyyy:ud 0x2180005:ud {a16 nomask}", "send.urb (8) r9:ud r20:ud a0:ud {nomask}"}));
    EXPECT_EQ(bench.Lower(bench.Make(VEC4_URB_ATOMIC, 2, 0), "r20 = r20 r3"),
              Listing({"or (1) a0:ud r3:ud 0x2080004:ud {a16 nomask}", "send.urb (8) null:ud r20:ud a0:ud {nomask}"}));

    // A read that runs for every lane keeps to the lanes that run once each half reads at an offset of its own, which a
    // half whose lanes are off may never have placed.
    const auto unmasked = [&](SUrbSettings settings) {
        auto read = bench.Make(VEC4_URB_READ, 1, 1, settings);
        read->SetNoMask();
        return read;
    };
    // 0x400b is 0x4000, plus offset 1 shifted to 8, plus 3. Per-slot offsets add 0x10000 in the
    // next check, and there the nomask is gone.
    EXPECT_EQ(bench.Lower(unmasked({.offset = 1}), "r9 r20 = r20"), Listing({"send.urb (8) r9:ud r20:ud m1 r1 h 0x400b {nomask}"}));
    EXPECT_EQ(bench.Lower(unmasked({.offset = 1, .perSlotOffsets = true}), "r9 r20 = r20"),
              Listing({"send.urb (8) r9:ud r20:ud m1 r1 h 0x1400b"}));

    CUrbBench later(LOOM_C, VEC4_DISPATCH::DUAL_OBJECT);
    // A read that ends the thread has no one left to use its result, so it asks for r0 registers
    // and writes to null. The offset is shifted by four here: 1 gives 0x10 within 0x8013.
    EXPECT_EQ(later.Lower(later.Make(VEC4_URB_READ, 1, 1, {.offset = 1, .endsThread = true, .releasesHandle = true}), "r9 r20 = r20"),
              Listing({"send.urb (8) null:ud r20:ud m1 r0 h eot 0x8013"}));
}

TEST(Vec4Urb, SingleDispatchPacksTwoRowsToARegister)
{
    CUrbBench bench(LOOM_B, VEC4_DISPATCH::SINGLE);
    // Counted in halves: the header takes a whole register, which is 2, and three rows round up to
    // two registers, which is 4.
    EXPECT_EQ(bench.Make(VEC4_URB_WRITE, 4, 0)->LastDestination().RegisterCount(), 6u);
    // Rows are moved in pairs where one region can read both. r4 and r5 are the two halves of r2,
    // and r7 twice is one half repeated, so each pair takes one mov (8). r9 before r8 runs
    // backwards and takes two moves of four lanes, and r12 is left alone in the last register.
    // With the header that makes m5.
    EXPECT_EQ(bench.Lower(bench.Make(VEC4_URB_WRITE, 8, 0), "r40 = r40 r4 r5 r7 r7 r9 r8 r12"),
              Listing({"mov (8) r21:ud r2<4;4,1>:ud {nomask}", "mov (8) r22:ud r3.4<0;4,1>:ud {nomask}",
                       "mov (4) r23:ud r4.4:ud {nomask}", "mov (4) r23.4:ud r4:ud {nomask}", "mov (4) r24:ud r6:ud {nomask}",
                       "send.urb (8) null:ud r20:ud m5 r0 h 0x0 {nomask}"}));

    // The extra result is a scratch register for the header. It is copied to r5, bit 16 of its
    // element 5 is cleared there, and only then does the copy go into the payload; the read below
    // sets that bit instead.
    const auto write = bench.Make(VEC4_URB_WRITE_SINGLE, 2, 1);
    EXPECT_EQ(bench.Lower(write, "r10 r40 = r2 r7"),
              Listing({"mov (8) r5:ud r1:ud {nomask}", "and (1) r5.5:ud r5.5:ud 0xfffeffff:ud {nomask}", "mov (8) r20:ud r5:ud {nomask}",
                       "mov (4) r21:ud r3.4:ud {nomask}", "send.urb (8) null:ud r20:ud m2 r0 h 0x1 {nomask}"}));

    // The header lies in the payload, but it is its patched copy that has to be sent.
    EXPECT_EQ(bench.Lower(bench.Make(VEC4_URB_READ, 1, 2), "r13 r10 r40 = r40"),
              Listing({"mov (8) r5:ud r20:ud {nomask}", "or (1) r5.5:ud r5.5:ud 0x10000:ud {nomask}", "mov (8) r20:ud r5:ud {nomask}",
                       "send.urb (8) r6.4:ud r20:ud m1 r1 h 0x3"}));
}

// Sources are moved only if they are not yet at their place in the payload. Two neighbouring
// registers such as r2 and r3, or the same immediate twice, share one mov (16).
TEST(OutputMessage, FillsOnlyWhatIsNotInPlace)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
    {
        CIRBench bench(family);
        const auto write = [&](uint32_t parts, SOutputMessageSettings settings) {
            return MADE(CreateOutputWriteInstruction, bench.pool, OUTPUT_WRITE, bench.Platform(), 8, parts, 0, settings);
        };
        const char* inPlace = "r20 = r20 r21 r22 r23";
        // Offset 2 is shifted by four into 0x27. Though four parts are passed, the message counts
        // nine registers, and ten with a mask part.
        EXPECT_EQ(bench.Lower(write(4, {.offset = 2}), inPlace), Listing({"send.urb (8) null:ud r20:ud m9 r0 h 0x27"}));
        EXPECT_EQ(bench.Lower(write(4, {.hasMaskPart = true}), inPlace), Listing({"send.urb (8) null:ud r20:ud m10 r0 h 0x8007"}));
        // With an offset part the message is as long as its parts, m4, and the descriptor gains
        // 0x20000.
        EXPECT_EQ(bench.Lower(write(4, {.hasOffsetPart = true, .endsThread = true}), inPlace),
                  Listing({"send.urb (8) null:ud r20:ud m4 r0 h eot 0x20007"}));
        // Scalars in neighbouring registers are no pair.
        EXPECT_EQ(bench.Lower(write(7, {.offset = 1}), "r20 = r1 r2 r3 #7 #7 r8.1 r9.1"),
                  Listing({"mov (8) r20:ud r1:ud", "mov (16) r21:ud r2:ud {nomask}", "mov (16) r23:ud 0x7:ud {nomask}",
                           "mov (8) r25:ud r8.1<0>:ud", "mov (8) r26:ud r9.1<0>:ud", "send.urb (8) null:ud r20:ud m7 r0 h 0x17"}));
        // The header is in place, so just the two other parts are moved; the two results become
        // the response length r2.
        EXPECT_EQ(bench.Lower(MADE(CreateOutputWriteInstruction, bench.pool, OUTPUT_READ, bench.Platform(), 8, 3, 2, {}), "r10 r20 = r20 r2 r3"),
                  Listing({"mov (8) r21:ud r2:ud", "mov (8) r22:ud r3:ud", "send.urb (8) r10:ud r20:ud m3 r2 h 0x8"}));
        // A source with spaced elements and a message of sixteen parts both end in g_cNotLowered.
        EXPECT_EQ(bench.Lower(write(2, {}), "r20 = r20 r2:x2"), g_cNotLowered);
        EXPECT_EQ(bench.LowerAnywhere(write(16, {})), g_cNotLowered);
    }
}
// clang-format on

TEST(OutputMessage, TakesKnownConstantsAndClonesItsMarks)
{
    CIRBench bench;
    auto write = MADE(CreateOutputWriteInstruction, bench.pool, OUTPUT_WRITE, bench.Platform(), 8, 2, 0, {});
    bench.Append(write, "r20 = r1 r2");
    ExpectOk(bench.constants.RecordRegisterConstant(2, {.value = 5, .selector = OPERAND_SELECTOR::FULL}));
    // Fold returns no replacement because the constant is written into the instruction itself, as
    // the next check shows.
    EXPECT_FALSE(bench.Fold(*write));
    EXPECT_EQ(write->Source(1), SIROperand::MakeImmediate(5));

    // One mark is set before the clone and one after it, so the copy must have the first and lack
    // the second. Marks do not count as attributes, hence the two still compare equal.
    ExpectOk(write->MarkSource(40));
    const CIRInstructionRef copy = write->Clone();
    ExpectOk(write->MarkSource(41));
    EXPECT_TRUE(copy->IsElementEnabled(40));
    EXPECT_FALSE(copy->IsElementEnabled(41));
    EXPECT_TRUE(copy->HasSameAttributes(*write));
}

TEST(Vec4Urb, EveryOpcodeLowersOnEveryGenerationInEveryDispatch)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        for (const VEC4_DISPATCH dispatch : {VEC4_DISPATCH::SINGLE, VEC4_DISPATCH::DUAL_OBJECT, VEC4_DISPATCH::DUAL_INSTANCE})
        {
            CUrbBench bench(family, dispatch);
            for (const CIRInstructionRef message :
                 {bench.Make(VEC4_URB_WRITE, 4, 0), bench.Make(VEC4_URB_WRITE_SINGLE, 2, 0), bench.Make(VEC4_URB_READ, 1, 2),
                  bench.Make(VEC4_URB_ATOMIC_RETURN, 2, 1), bench.Make(VEC4_URB_ATOMIC, 2, 0)})
            {
                const std::string code = bench.LowerAnywhere(message);
                EXPECT_NE(code.find("send.urb"), code.npos) << code;
                EXPECT_EQ(code.find("bits="), code.npos) << code;
                // LowerAnywhere has to run first: the clone is lowered without operands and can
                // match only if it took over the registers chosen there.
                EXPECT_EQ(bench.Lower(message->Clone()), code);
            }
        }
}

TEST(UrbMessages, RefuseWhatTheyCannotServe)
{
    CUrbBench bench(LOOM_B, VEC4_DISPATCH::DUAL_OBJECT);
    EXPECT_FALSE(bench.Make(VEC4_URB_RESERVED, 2, 0));
    // An atomic needs a second source for its offset.
    EXPECT_FALSE(bench.Make(VEC4_URB_ATOMIC, 1, 0));
    // Output messages are refused on LOOM_B, whereas the tests above make them on LOOM_C and
    // LOOM_D.
    EXPECT_FALSE(MADE(CreateOutputWriteInstruction, bench.pool, OUTPUT_WRITE, bench.Platform(), 8, 2, 0, {}));
    // An immediate cannot serve as a data row here, but this comes out in lowering and not in the
    // factory.
    EXPECT_EQ(bench.Lower(bench.Make(VEC4_URB_WRITE, 2, 0), "r20 = r20 #1"), g_cNotLowered);
    EXPECT_EQ(bench.LowerAnywhere(bench.Make(VEC4_URB_WRITE, 16, 0)), g_cNotLowered);
    // An unused read may be dropped unless it also releases the handle, which is an effect of its
    // own.
    EXPECT_FALSE(bench.Make(VEC4_URB_READ, 1, 1)->HasSideEffects());
    EXPECT_TRUE(bench.Make(VEC4_URB_READ, 1, 1, {.releasesHandle = true})->HasSideEffects());
}

TEST(Vec4Urb, CloneOwnsItsMarksAndKeepsTheAttributes)
{
    CUrbBench bench(LOOM_B, VEC4_DISPATCH::DUAL_OBJECT);
    const auto write = bench.Make(VEC4_URB_WRITE, 3, 0, {.offset = 4});
    ExpectOk(write->MarkSource(2));
    // Index 70 does not fit in a single 64-bit word, so this checks that a clone also copies marks
    // past that size.
    ExpectOk(write->MarkSource(70));
    const CIRInstructionRef copy = write->Clone();
    ASSERT_TRUE(copy);
    ExpectOk(write->MarkSource(71));
    EXPECT_TRUE(copy->IsElementEnabled(2));
    EXPECT_TRUE(copy->IsElementEnabled(70));
    EXPECT_FALSE(copy->IsElementEnabled(71));
    EXPECT_TRUE(copy->HasSameAttributes(*write));

    // The offset setter takes what a descriptor field of eight bits holds.
    write->SetOffset(256);
    // A value out of range is ignored, not clamped or wrapped, and the earlier 4 stays.
    EXPECT_EQ(write->Settings().offset, 4u);
    write->SetOffset(255);
    EXPECT_EQ(write->Settings().offset, 255u);
    // The copy still has offset 4, so changing the source of a clone does not reach the clone.
    EXPECT_FALSE(copy->HasSameAttributes(*write));
}

} // namespace
} // namespace TARN
