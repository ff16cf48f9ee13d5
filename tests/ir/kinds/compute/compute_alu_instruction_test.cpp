/*
 * Checks the instruction sequences that the compute helper opcodes lower to, together with the
 * properties that passes ask of them. Most tests feed tables of opcode, width, operands and
 * expected text to a checker, which lowers each row on a new bench set up as a compute kernel
 * without workarounds. Tests that need a flag, a channel group or a workaround build their own
 * bench and instruction. Long sequences are checked by their line count and closing lines instead
 * of in full.
 */
#include "ir/kinds/compute/compute_alu_instruction.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

// A new bench for each call keeps flags, constants and workarounds of one case out of the next.
// The register count is raised to at least 1, because a width of 1 divided by 8 would give 0.
std::string Lower(RENDER_CORE_FAMILY family, IR_OPCODE opcode, uint32_t width, const char* operands)
{
    CIRBench bench(family);
    bench.target.ClearWorkarounds();
    bench.kernelKind = BENCH_KERNEL::COMPUTE;
    std::string code = bench.Lower(
        MADE(CreateComputeAluInstruction, bench.pool, opcode, bench.Platform(), width, std::max(width / 8, 1u)), operands);
    // The kernel marks moves of some constants as thread switches; that is no part of these sequences.
    constexpr std::string_view mark = " {switch}";
    // After an erase the following text slides to the same position, so the search goes on from
    // there and also finds marks that stand close together.
    for (size_t at = code.find(mark); at != std::string::npos; at = code.find(mark))
        code.erase(at, mark.size());
    return code;
}

// The operand string is held as a bare pointer and must outlive the check, which literals do. The
// expected code is an owned string because many rows join several listings.
struct SCase
{
    IR_OPCODE opcode;
    uint32_t width;
    const char* operands;
    std::string code;
};

// A mismatch prints the operands of its row and the loop goes on, so one run reports all the
// failing rows. A row that must not lower gives g_cNotLowered as its code.
void Check(RENDER_CORE_FAMILY family, std::initializer_list<SCase> cases)
{
    for (const SCase& test : cases)
        EXPECT_EQ(Lower(family, test.opcode, test.width, test.operands), test.code) << test.operands;
}

// Each printed instruction ends with a newline, so the count of newlines is the length of the
// sequence.
size_t CountLines(const std::string& code)
{
    return static_cast<size_t>(std::ranges::count(code, '\n'));
}

TEST(ComputeAlu, ThreadIdsAndHeaders)
{
    // The multiply pair leaves the high half in acc0, and the add takes it from there without
    // another register. A thread id is the group id times the group size plus the local id: group
    // 3, size 64 and local id 5 give 197. The group part is computed once and spread over the
    // lanes with <0>. A header that is already in its destination gets only the dword that
    // changes, while one elsewhere is copied whole first, so that its other dwords arrive too.
    Check(LOOM_A, {
                      {MUL_HIGH_ADD_U32, 8, "r10 = r2 r3 r4.3",
                       Listing({"mul (8) acc0:ud r2:ud r3:ud", "machigh (8) null:ud r2:ud r3:ud {accwr}",
                                "add (8) r10:ud acc0:ud r4.3<0>:uw"})},
                      {MUL_HIGH_ADD_U32, 32, "r10 = r2 r3 r4", g_cNotLowered},
                      {ZERO_EXTEND_WORD, 16, "r10 = r2", Listing({"mov (16) r10:ud r2:uw"})},
                      {GLOBAL_THREAD_ID, 16, "r10 = r0.1 r2 #64",
                       Listing({"mul (1) r10:ud r0.1:ud 0x40:ud {nomask}", "add (16) r10:ud r10<0>:ud r2:ud"})},
                      {GLOBAL_THREAD_ID_WITH_OFFSET, 8, "r10 = r0.1 r4.2 r2 r4.5",
                       Listing({"mul (1) r10:ud r0.1:ud r4.2:ud {nomask}", "add (1) r10:ud r10:ud r4.5:ud {nomask}",
                                "add (8) r10:ud r10<0>:ud r2:uw"})},
                      {MASK_THREAD_HEADER_ID, 1, "= r0.5 r3.6", Listing({"and (1) r3.6:ud r0.5:ud 0x1ff:ud {nomask}"})},
                      {CLEAR_HEADER_OFFSET, 8, "r10 = tied=r10", Listing({"mov (1) r10.2:ud 0x0:ud {nomask}"})},
                      {CLEAR_HEADER_OFFSET, 8, "r10 = tied=r4",
                       Listing({"mov (8) r10:ud r4:ud {nomask}", "mov (1) r10.2:ud 0x0:ud {nomask}"})},
                      {INIT_MESSAGE_HEADER, 8, "r10 = r0",
                       Listing({"mov (8) r10:ud r0:ud {nomask}", "mov (1) r10.2:ud 0x0:ud {nomask}",
                                "and (1) r10.5:ud r10.5:ud 0x3ff:ud {nomask}", "or (1) r10.7:ud r10.7:ud 0xffff:ud {nomask}"})},
                  });
}

TEST(ComputeAlu, TheUpperEightLanesAndTheWordAddend)
{
    CIRBench bench(LOOM_A);
    bench.target.ClearWorkarounds();
    bench.kernelKind = BENCH_KERNEL::COMPUTE;
    // The mark for the second half is set before lowering. It adds q1 to the arithmetic on lanes,
    // while the scalar steps, which run with nomask, do not take it.
    const auto upperHalf = [&](IR_OPCODE opcode, const char* operands) {
        const auto helper = MADE(CreateComputeAluInstruction, bench.pool, opcode, bench.Platform(), 8, 1);
        helper->SetFlag(INSTRUCTION_FLAG::SECOND_HALF);
        return bench.Lower(helper, operands);
    };
    EXPECT_EQ(upperHalf(MUL_HIGH_ADD_U32, "r10 = r2 r3 r4.3"),
              Listing({"mul (8) acc0:ud r2:ud r3:ud {q1}", "machigh (8) null:ud r2:ud r3:ud {q1 accwr}",
                       "add (8) r10:ud acc0:ud r4.3<0>:uw {q1}"}));
    // The flag of the upper half holds its lanes in the high byte.
    EXPECT_EQ(upperHalf(LAST_LANE_BYTE_OFFSET, "= r5.1 f3"),
              Listing({"and (1) r5.1:ud f1.1:uw 0xffff:uw {nomask}", "shr (1) r5.1:ud r5.1:ud 0x8:uw {nomask}",
                       "leadingzeros (1) r5.1:ud r5.1:ud {nomask}", "add (1) r5.2:uw -r5.2:uw 0x1f:uw {nomask}",
                       "mul (1) r5.2:uw r5.2:uw 0x4:uw {nomask}"}));

    // The group size is the last source, as the immediate that the other forms take.
    EXPECT_EQ(Lower(LOOM_A, GLOBAL_THREAD_ID_WORD, 8, "r10 = r0.1 r2 r4.5 #64"),
              Listing({"mul (1) r10:ud r0.1:ud 0x40:ud {nomask}", "add (1) r10:ud r10:ud r4.5:ud {nomask}",
                       "add (8) r10:ud r10<0>:ud r2:uw"}));
}

TEST(ComputeAlu, SideEffectsAndPartialWritesByGeneration)
{
    CIRBench bench;
    // The family is chosen through the platform given to the factory, so one bench can serve them
    // all. The width must be at least 8 here, since the register count is width / 8 with no lower
    // bound.
    const auto create = [&](RENDER_CORE_FAMILY family, IR_OPCODE opcode, uint32_t width, bool isMarked) {
        const auto helper = MADE(CreateComputeAluInstruction, bench.pool, opcode, MakePlatform(family), width, width / 8);
        helper->SetFlag(INSTRUCTION_FLAG::SIDE_EFFECTS, isMarked);
        return helper;
    };
    // The generations' own opcodes ignore the mark; the common ones keep it, and some always have side effects.
    EXPECT_TRUE(create(LOOM_A, CLEAR_MATCHING_LANES, 8, true)->HasSideEffects());
    EXPECT_FALSE(create(LOOM_A, CLEAR_MATCHING_LANES, 8, false)->HasSideEffects());
    EXPECT_TRUE(create(LOOM_C, KEEP_ALIVE_PAIR, 8, false)->HasSideEffects());
    EXPECT_FALSE(create(LOOM_A, GLOBAL_THREAD_ID, 8, true)->HasSideEffects());
    EXPECT_FALSE(create(LOOM_B, PARAM_HEADER_BUILD, 8, true)->HasSideEffects());
    EXPECT_FALSE(create(LOOM_D, RESULT_TOP_BIT, 8, true)->HasSideEffects());

    // These answers belong to the opcode and cannot be read off the printed code: the header clear
    // prints no predicate and reports one, while the table opcode prints predicated moves and
    // reports none.
    EXPECT_TRUE(create(LOOM_C, CLEAR_MATCHING_LANES, 8, false)->IsPredicated());
    EXPECT_TRUE(create(LOOM_B, CLEAR_HEADER_OFFSET, 8, false)->IsPredicated());
    EXPECT_FALSE(create(LOOM_A, PARAM_TABLE_FROM_MODE, 8, false)->IsPredicated());
    EXPECT_FALSE(create(LOOM_C, PARAM_SET_FLAG_A, 8, false)->IsPredicated());

    // Of the flag setters only one may be sunk.
    EXPECT_TRUE(create(LOOM_C, PARAM_SET_FLAG_D, 16, false)->IsSinkable());
    for (const IR_OPCODE opcode : {PARAM_SET_FLAG_C, PARAM_SET_FLAG_E, PARAM_SET_FLAG_F})
        EXPECT_FALSE(create(LOOM_C, opcode, 16, false)->IsSinkable());

    // The compare reads one register for each eight lanes.
    EXPECT_EQ(create(LOOM_B, CLEAR_MATCHING_LANES, 16, false)->Source(0).RegisterCount(), 2u);
    EXPECT_EQ(create(LOOM_B, CLEAR_MATCHING_LANES, 8, false)->Source(0).RegisterCount(), 1u);
}

TEST(ComputeAlu, LoopOverAVaryingResourceIndex)
{
    // The two opcodes work in sequence on r5.1. The first leaves the byte offset of the last set
    // lane, and the second adds 0x60, the start of r3 at 32 bytes a register, and loads through
    // a0. Lane 5 gives 20 + 96 = 116, which is dword 5 of r3, and the value read replaces the
    // offset.
    Check(LOOM_A, {
                      {LAST_LANE_BYTE_OFFSET, 8, "= r5.1 f3",
                       Listing({"and (1) r5.1:ud f1.1:uw 0xffff:uw {nomask}", "leadingzeros (1) r5.1:ud r5.1:ud {nomask}",
                                "add (1) r5.2:uw -r5.2:uw 0x1f:uw {nomask}", "mul (1) r5.2:uw r5.2:uw 0x4:uw {nomask}"})},
                      {READ_DWORD_INDIRECT, 16, "= r3 r5.1",
                       Listing({"add (1) a0:uw r5.2:uw 0x60:uw {nomask}", "mov (1) r5.1:ud r[a0.0]:ud {nomask}"})},
                  });

    CIRBench bench(LOOM_A);
    bench.target.ClearWorkarounds();
    bench.target.Set(WORKAROUND::SPLIT_SIMD16_COMPARE);
    const auto clear = MADE(CreateComputeAluInstruction, bench.pool, CLEAR_MATCHING_LANES, bench.Platform(), 16, 2);
    clear->SetChannelGroup(2);
    // The upper sixteen lanes reach the second half of the flag register through their channel group.
    const std::string compares = Listing(
        {"(+f0.0) cmp.ne.f0.0 (8) null:ud r2:ud r5.1<0>:ud {q2}", "(+f0.0) cmp.ne.f0.0 (8) null:ud r3:ud r5.1<0>:ud {q3}"});
    // Lanes still set are compared with the scalar and lose their bit where they match, while
    // lanes already clear are skipped and stay clear. With bits 0, 2 and 3 set, index 7 in lane 0
    // and index 9 in lanes 2 and 3, a scalar of 9 leaves only bit 0 for the next round.
    EXPECT_EQ(bench.Lower(clear, "f1 = r2 r5.1"), compares);
    // The added operand gives the flag a source of its own. As f3 is not the destination, its bits
    // are first moved to the half that the channel group selects, and the same compares follow.
    clear->AppendTrailingOperand();
    clear->FlagSource().SetRegister(3);
    EXPECT_EQ(bench.Lower(clear), Listing({"mov (1) f0.1:uw f1.1:uw {nomask}"}) + compares);
}

TEST(ComputeAlu, BlocksChosenByModesAtRunTime)
{
    const char* modes = "r10 f1 = r2.0 r2.1 r2.2 r2.3";
    // The same operands take 28 instructions on one family and 30 on the other, so the lengths are
    // pinned per family.
    EXPECT_EQ(CountLines(Lower(LOOM_B, PARAM_HEADER_FROM_MODES, 8, modes)), 28u);
    const std::string header = Lower(LOOM_A, PARAM_HEADER_FROM_MODES, 8, modes);
    EXPECT_EQ(CountLines(header), 30u);
    // The mode sits in a register, so the choice is made when the kernel runs: a compare sets the
    // flag and the ORs behind it apply under that flag. If r2.3 is not 5, this last block leaves
    // the header as the earlier blocks made it.
    EXPECT_TRUE(header.ends_with(Listing(
        {"cmp.eq.f0.1 (8) null:ud r2.3<0>:ud 0x5:ud {nomask}", "(+f0.1) or (2) r10:ud r10:ud 0xfff4fff0:ud {nomask}",
         "(+f0.1) or (1) r10.5:ud r10.5:ud 0x28300000:ud {nomask}", "(+f0.1) or (1) r10.2:ud r10.2:ud 0x3030:ud {nomask}"})))
        << header;

    const std::string table = Lower(LOOM_A, PARAM_TABLE_FROM_MODE, 8, "r10 f1 = r2.0");
    EXPECT_EQ(CountLines(table), 16u);
    EXPECT_TRUE(table.ends_with("(+f0.1) mov (1) r11.3:ud 0xf0f0f:ud {nomask}\n")) << table;
    // A constant mode decides the flag here.
    EXPECT_NE(Lower(LOOM_A, PARAM_TABLE_FROM_MODE, 8, "r10 f1 = #1").find("mov (1) f0.1:uw 0x0:uw"), std::string::npos);
    EXPECT_EQ(CountLines(Lower(LOOM_B, RESULT_SPREAD_BY_PATTERN, 16, "r10 f1 = r2 r4.0")), 9u);
}

TEST(ComputeAlu, HeaderBlocksSkipZeroFields)
{
    // The source header is not in the destination, so its three registers are copied before any
    // field is changed.
    const std::string copy =
        Listing({"mov (8) r10:ud r2:ud {nomask}", "mov (8) r11:ud r3:ud {nomask}", "mov (8) r12:ud r4:ud {nomask}"});
    // Sources that are the immediate 0 emit nothing. The others show how a value is scaled by 4:
    // the register r6.2 needs a shift by 2 at run time, while the constant 3 is already stored as
    // 12.
    const char* adjust = "r10 = r2 #0 r6.1 r6.2 #3 #0 #0 #7";
    const std::string adjusted = copy + Listing({"add (1) r10.5:w r10.5:w r6.2:w {nomask}", "mov (1) r12.4:ud 0x7:ud {nomask}"});
    // What a skipped zero means depends on the opcode. The adjusting form starts from a copy, so
    // the copied field stays as it was. The building form clears its three registers first, so a
    // skipped field reads as 0. Its first source is tested at run time, and the OR applies only if
    // r6.0 equals 1.
    Check(LOOM_B, {
                      {PARAM_HEADER_ADJUST, 8, "r10 = r2 #0 #0 #0 #0 #0 #0 #0", copy},
                      {PARAM_HEADER_ADJUST, 8, adjust,
                       adjusted + Listing({"shl (1) r11.8:w r6.4:w 2:w {nomask}", "mov (1) r11.9:w 12:w {nomask}"})},
                      {PARAM_HEADER_SET_BYTES, 8, "r10 = r2 r6.1 #9",
                       copy + Listing({"mov (1) r11:ub r6.4:ub {nomask}", "mov (1) r11.28:ub 0x9:uw {nomask}"})},
                      {PARAM_HEADER_BUILD, 8, "r10 f1 = r6.0 #0 #2 r6.3 r6.4 r6.5 #0x41 r7.2",
                       Listing({"mov (8) r10:ud 0x0:ud {nomask}", "mov (8) r11:ud 0x0:ud {nomask}",
                                "mov (8) r12:ud 0x0:ud {nomask}", "mov (1) r10.3:ud r6.3:ud {nomask}",
                                "mov (1) r11.6:ub 0x41:uw {nomask}", "mov (1) r11.31:ub r7:ub {nomask}",
                                "mov (1) r11.14:uw r6.5:uw {nomask}", "cmp.eq.f0.1 (8) null:ud r6<0>:ud 0x1:ud {nomask}",
                                "(+f0.1) or (1) r10.3:ud r10.3:ud 0xa00000:ud {nomask}", "mov (1) r10.5:w 0x2:uw {nomask}"})},
                  });
    // This family starts with the same steps but puts the scaled pair into a further register,
    // r13. That register is cleared first, and the pair is then written four times, at a stride of
    // four words.
    Check(LOOM_C, {{PARAM_HEADER_ADJUST, 8, adjust,
                    adjusted + Listing({"mov (8) r13:ud 0x0:ud {nomask}", "shl (4) r13<4>:w r6.4<0>:w 2:w {nomask}",
                                        "mov (4) r13.1<4>:w 12:w {nomask}"})}});
}

TEST(ComputeAlu, ResultFields)
{
    // A field read for all lanes uses a scalar region, and sixteen quadwords need two moves of
    // eight because they fill four registers. RESULT_BITS_HIGH masks before it shifts, so a byte
    // of 0x2f gives 0x20 and then 2. Empty code means that the destination already lies where the
    // lane data starts, as r3 does for a payload at r2. The selecting opcodes turn their selectors
    // into a register region while lowering, so a selector held in a register cannot be lowered.
    Check(LOOM_C,
          {
              {RESULT_TOP_BIT, 16, "r20 = r2", Listing({"shr (16) r20:ud r2<0>:uw 0xf:uw"})},
              {RESULT_WORD_C, 16, "r20 = r2", Listing({"mov (16) r20:ud r2.4<0>:uw"})},
              {RESULT_BITS_HIGH, 8, "r20 = r2", Listing({"and (8) r20:ud r2<0>:ub 0x30:uw", "shr (8) r20:ud r20:ud 0x4:uw"})},
              {RESULT_WORD_B, 16, "r20 = r2", Listing({"mov (16) r20<2>:uw r2.6<0>:uw"})},
              {RESULT_QWORD_A, 8, "r20 = r2", Listing({"mov (8) r20:uq r2.4<0>:uq"})},
              {RESULT_QWORD_B, 16, "r20 = r2", Listing({"mov (8) r20:uq r8.2<0>:uq", "mov (8) r22:uq r8.2<0>:uq"})},
              {RESULT_LANE_QWORDS, 16, "r3 = r2", ""},
              {RESULT_LANE_QWORDS, 16, "r20 = r2", Listing({"mov (8) r20:df r3<4;4,1>:df", "mov (8) r22:df r5<4;4,1>:df {q1}"})},
              {RESULT_LANE_WORDS, 16, "r7:16:packed:x1 = r2", ""},
              {RESULT_LANE_WORDS, 16, "r7 = r2", Listing({"mov (16) r7:ud r7:uw"})},
              {RESULT_SELECT_DWORDS, 16, "r20 = r2 r4 r6 #2 #1", Listing({"mov (16) r20:ud r6.2<0;2,1>:ud"})},
              {RESULT_SELECT_DWORDS, 16, "r20 = r2 r4 r6 #0 #0", Listing({"mov (16) r20:ud r3.5<0>:ud"})},
              {RESULT_SELECT_WORDS, 16, "r20 = r2 r4 r6 #3 #1", Listing({"mov (16) r20:ud r5.4<0;4,1>:uw"})},
              {RESULT_SELECT_WORDS, 16, "r20 = r2 r4 r6 r8 #1", g_cNotLowered},
              {RESULT_SELECT_DWORDS, 16, "r20 = r2 r4 r6 #1 r8", g_cNotLowered},
              {RESULT_SELECT_NIBBLE, 16, "r20 = #2 r2", Listing({"shr (16) r20:ud r2.4<0>:ub 0x4:uw"})},
              {RESULT_SELECT_NIBBLE, 16, "r20 = #3 r2", g_cNotLowered},
          });
}

TEST(ComputeAlu, ParameterBlocks)
{
    // The first coordinate comes from a register and the second is the constant 6. They land in
    // neighbouring words of r20, in the order of the sources.
    const std::string coordinates = Listing({"mov (1) r20.4:uw r2:uw", "mov (1) r20.5:uw 0x6:uw"});
    // The block is cleared before the coordinates are written. With the order reversed, the clear
    // would wipe them out.
    const std::string fresh = "mov (16) r20:ud 0x0:ud\n" + coordinates;
    // Constant fields are merged while lowering: modes 5 and 3 become 5 << 24 | 3 << 20, which is
    // 0x5300000, and two zero modes emit nothing. If the second mode is a register, its byte is
    // stored in dword 3, shifted by 20 in place and joined with the constant part, so the shift
    // must come before the OR. A destination that shares its register with its source needs no
    // copy, as r4 shows in PARAM_INIT_VECTORS. A constant byte such as 0x22 is repeated over the
    // dword.
    Check(LOOM_D,
          {
              {PARAM_SET_FLAG_A, 16, "r2 = r2", Listing({"or (1) r3.1:ud r3.1:ud 0x10000000:ud"})},
              {PARAM_SET_FLAG_AND_VALUE, 16, "r20 = #5 r2",
               Listing({"mov (16) r20:ud r2:ud", "or (1) r21.7:ud r21.7:ud 0x100000:ud", "mov (1) r21.3:ud 0x5:ud"})},
              {PARAM_INIT_WITH_MODES, 16, "r20 = r2 #6 #0 #0", fresh},
              {PARAM_INIT_WITH_MODES, 16, "r20 = r2 #6 #5 #3", fresh + Listing({"mov (1) r20.3:ud 0x5300000:ud"})},
              {PARAM_INIT_WITH_MODES, 16, "r20 = r2 #6 #5 r4",
               fresh + Listing({"mov (1) r20.12:ub r4:ub", "shl (1) r20.3:ud r20.3:ud 0x14:ud",
                                "or (1) r20.3:ud r20.3:ud 0x5000000:ud"})},
              {PARAM_INIT_VECTORS, 16, "r20 r22 r4 r26 = r2 #6 r4 #1 r8.1 #2 #0 #0",
               Listing({"mov (16) r20:ud 0x0:ud", "mov (16) r22:ud 0x0:ud"}) + coordinates +
                   Listing({"mov (16) r26:ud r6:ud", "mov (1) r22.20:ub 0x1:uw", "mov (1) r22.21:ub r8.4:ub",
                            "mov (1) r22.22:ub 0x2:uw", "mov (1) r20.3:ud 0x0:ud", "or (1) r20.3:ud r20.3:ud 0x40000:ud"})},
              {PARAM_SET_QWORD, 16, "r20 r8 = r2.2 r6 r8",
               Listing({"mov (16) r20:ud r6:ud", "or (1) r20.3:ud r20.3:ud 0x20000:ud", "mov (1) r8.6:uq r2.2:uq"})},
              {PARAM_SET_TABLE, 16, "r20 r22 = r2 #1 #2 #0 r20 r6",
               Listing({"mov (8) r22:ud r6:ud", "mov (8) r23:ud r2:ud", "mov (1) r22.3:ud 0x1:ud", "mov (1) r22.4:ud 0x2:ud",
                        "or (1) r21.7:ud r21.7:ud 0x20:ud"})},
              {PARAM_PACK_VECTORS, 16, "r20 r22 = #0 #0 r4.2 #0 #0 r20",
               Listing({"mov (1) r21:ub 0x1:uw", "or (1) r21.7:ud r21.7:ud 0x0:ud", "mov (4) r22:uq r4.2<0>:uq",
                        "mov (8) r23:ud 0x0:ud", "mov (1) r23.1:ud 0x200:ud"})},
              {PARAM_PACK_BYTES, 16, "r20 r22 r24 = #0 #3 r2 r4 #0x22 r6:packed #0 r20 r22",
               Listing({"mov (16) r24:ud 0x0:ud", "or (1) r21.14:uw r21.14:uw 0x300:uw", "mov (16) r24:ub r2<32;8,4>:ub",
                        "mov (1) r23.7:ub r4:ub", "mov (4) r23.2:ud 0x22222222:ud", "mov (8) r23.24:ub r6:ub",
                        "mov (1) r23.2:uw 0x100:uw"})},
          });
}

TEST(ComputeAlu, WindowsFollowTheirMode)
{
    // The same offset of -4 applies to both coordinates. The one in a register needs an add, while
    // the constant 10 is stored directly as 6.
    Check(LOOM_C, {{PARAM_SET_WINDOW, 16, "r20 r22 = r2.1 #10 #2 r20",
                    Listing({"mov (1) r21.4:ub 0x20:uw", "add (1) r20:w r2.2:w -4:w", "mov (1) r20.1:w 6:w",
                             "mov (1) r20.11:uw 0x1818:uw", "mov (1) r21.4:uw 0x404:uw", "mov (16) r22:ud 0x0:ud",
                             "mov (1) r22:ud 0xf1001:ud"})}});
    // The mode is passed as text because it becomes part of the operand string. The temporary
    // string lives until the full expression ends, so its pointer is valid throughout the call to
    // Lower.
    const auto dual = [](const char* mode) {
        return Lower(LOOM_C, PARAM_SET_DUAL_WINDOW, 16, (std::string("r20 r22 = r2 r4 r6 r8 ") + mode + " r20").c_str());
    };
    // This OR closes the sequence for each of the modes tested, so the checks put the lines that
    // depend on the mode directly before it.
    const std::string dualBits = "or (1) r20.3:ud r20.3:ud 0x700:ud\n";
    EXPECT_TRUE(dual("#1").ends_with(
        Listing({"mov (1) r23.5:ud 0xf0f0f0f0:ud", "mov (2) r23.6:ud 0x0:ud", "mov (1) r21.5:uw 0x2121:uw"}) + dualBits));
    EXPECT_TRUE(dual("#5").ends_with(
        Listing({"mov (1) r23.2:ud 0x1105f1cf:ud", "mov (1) r21.5:uw 0x2222:uw", "mov (1) r21:ub 0x2:uw"}) + dualBits));
    EXPECT_TRUE(dual("#9").ends_with(Listing({"mov (2) r22.3<4>:ud 0x100f0f0f:ud", "mov (4) r23:ud r22:ud",
                                              "mov (1) r23.3:ud 0xf0f0f:ud", "mov (4) r23.4:ud 0x0:ud"}) +
                                     dualBits));
    EXPECT_TRUE(dual("#6").ends_with("mov (1) r21.4:uw 0x0:uw\n" + dualBits));
}

TEST(ComputeAlu, OnlyChangedCopiesAreMarkedAndConstantsAreNeverTied)
{
    CIRBench bench;
    const auto table = MADE(CreateComputeAluInstruction, bench.pool, PARAM_SET_TABLE, bench.Platform(), 16, 2);
    SetOperands(*table, "r20 r22 = r2 r4 r6 r8 #0 r12");
    // The first destination takes its content from source 4, which is the immediate 0 here. There
    // is no register to share, so no tie is reported.
    EXPECT_FALSE(table->ClassifyOperandAccess(0, 1));
    // The tie names its kind, the source index and the register within that source. This one also
    // says that the copied content is changed afterwards.
    EXPECT_EQ(table->ClassifyOperandAccess(1, 1), (SOperandTie{OPERAND_TIE::COPIED_CHANGED, 5, 1}));
    const auto vectors = MADE(CreateComputeAluInstruction, bench.pool, PARAM_INIT_VECTORS, bench.Platform(), 16, 2);
    // The fourth destination is filled from the second half of source 2, so its register 1 matches
    // register 3 of the source. In the listing for this opcode above, r26 is likewise copied from
    // r6 although the source starts at r4.
    EXPECT_EQ(vectors->ClassifyOperandAccess(3, 1), (SOperandTie{OPERAND_TIE::COPIED, 2, 3}));
    // The side-effect mark is set by hand, and this opcode must still report none.
    vectors->SetFlag(INSTRUCTION_FLAG::SIDE_EFFECTS);
    EXPECT_FALSE(vectors->HasSideEffects());
}

} // namespace
} // namespace TARN
