/*
 * Checks the exact text that data-movement instructions lower to, one table row for each
 * instruction. The rows go through CheckLowering, and Listing spells the expected text with one
 * string per emitted line. An empty string means that nothing is emitted, and g_cNotLowered that
 * lowering gives up, after whatever lines stand before it. Much of what the rows pin down is
 * arithmetic from operand numbers to printed ones: a register has 32 bytes, and flag f1 prints as
 * f0.1, f2 as f1.0.
 */
#include "tests/ir/kinds/data_movement/movement_cases.h"

#include <sstream>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

TEST(RegisterMoves, CopiesCoverTheirOperandsExactly)
{
    // In this kernel kind operand numbers count half registers: r11 becomes r5.4, since 11 / 2 is
    // 5 with one half, or four dwords, left over.
    const SMovementSetUp halves = {.kernel = BENCH_KERNEL::VEC4_HALF_REGISTERS};
    const SMovementSetUp perHalf = {.adjust = [](CIRDataMovementInstructionLoomA& copy) { copy.SetLaidOutPerHalf(); }};
    // Sixteen lanes over three registers take one 16-wide move and an 8-wide one for the rest.
    // Order matters where ranges overlap: in r4 = r2 over four registers, writing r4 first would
    // destroy the row that r6 still has to receive, so r7 is written first.
    CheckLowering({
        {COPY, 16, 2, "r2 = r2", ""},
        {COPY, 16, 2, "r10 = r2", Listing({"mov (16) r10:ud r2:ud {q2 nomask}"}), {.group = 2, .noMask = true}},
        {BITCAST, 16, 1, "r10:16:packed = r2:16:packed", Listing({"mov (16) r10:uw r2:uw"})},
        {COPY, 16, 4, "r10:f64 = r2", Listing({"mov (8) r10:df r2<4;4,1>:df", "mov (8) r12:df r4<4;4,1>:df {q1}"})},
        {COPY, 8, 2, "r10 = r2", Listing({"mov (8) r11:ud r3:ud", "mov (8) r10:ud r2:ud"})},
        {COPY, 16, 3, "r10 = r2", Listing({"mov (16) r10:ud r2:ud", "mov (8) r12:ud r4:ud"})},
        {COPY, 4, 1, "r11 = r4", Listing({"mov (4) r5.4:ud r2:ud"}), halves},
        {COPY, 8, 4, "r12 = r4", Listing({"mov (8) r6:ud r2:ud", "mov (8) r7:ud r3:ud"}), halves},
        {COPY, 32, 3, "r10 = r2", g_cNotLowered},
        // A value that lies half by half moves each half under its own eight lanes, the last row first when it moves up.
        {COPY, 16, 4, "r2 = r10",
         Listing({"mov (8) r2:ud r10:ud", "mov (8) r3:ud r11:ud", "mov (8) r4:ud r12:ud {q1}", "mov (8) r5:ud r13:ud {q1}"}),
         perHalf},
        {COPY, 16, 4, "r4 = r2",
         Listing({"mov (8) r7:ud r5:ud {q1}", "mov (8) r6:ud r4:ud {q1}", "mov (8) r5:ud r3:ud", "mov (8) r4:ud r2:ud"}),
         perHalf},
        {KEEP_ALIVE, 8, 1, "= r2", ""},
    });
}

TEST(RegisterMoves, BroadcastsAndLaneNumbers)
{
    // LANE_ID writes 0 to 7 into the first register from one packed constant, then adds 8 to that
    // register for lanes 8 to 15, so the add must follow the move. With eight lanes in group 1 the
    // lanes themselves are 8 to 15, and the add works in place.
    CheckLowering({
        {BROADCAST, 16, 2, "r10:f32 = r2.3", Listing({"mov (16) r10:ud r2.3<0>:ud"})},
        {BROADCAST_ALT, 16, 4, "r10:u64 = r2.2", Listing({"mov (8) r10:uq r2.2<0>:uq", "mov (8) r12:uq r2.2<0>:uq {q1}"})},
        {BROADCAST, 16, 4, "r10:u64 = r2.2", Listing({"mov (16) r10:uq r2.2<0>:uq"}), {.family = LOOM_D}},
        {BROADCAST, 8, 2, "r10:f64 = r2.2", Listing({"mov (8) r10:df r2.2<0>:df"}), {.family = LOOM_B}},
        {BROADCAST_QUAD, 8, 1, "r10 = r2:e4", Listing({"mov (8) r10:ud r2.4<0;4,1>:ud"})},
        {BROADCAST_QUAD, 16, 2, "r10 = r2", g_cNotLowered},
        {LANE_ID,
         16,
         2,
         "r10",
         Listing({"mov (8) r10:ud 0x76543210:v {nomask}", "add (8) r11:ud r10:ud 0x8:ud {q1 nomask}"}),
         {.noMask = true}},
        {LANE_ID, 8, 1, "r10", Listing({"mov (8) r10:ud 0x76543210:v {q1}", "add (8) r10:ud r10:ud 0x8:ud {q1}"}), {.group = 1}},
    });
}

TEST(RegisterMoves, BytesAndWordsAreExtractedAndPacked)
{
    // Element numbers are rescaled to the narrower type: word 1 of dword r2.3 is word 3 * 2 + 1 =
    // 7, and byte 2 of dword r3.1 is byte 1 * 4 + 2 = 6. The pack opcodes list their values first,
    // then one selector for each. The last row has a register as its fourth selector, so lowering
    // stops after three bytes are written.
    CheckLowering({
        {EXTRACT_BYTE2, 16, 2, "r10 = r2", Listing({"mov (8) r10:ud r2.2<32;8,4>:ub", "mov (8) r11:ud r3.2<32;8,4>:ub {q1}"})},
        {EXTRACT_WORD1, 8, 1, "r10:16 = r2.3", Listing({"mov (8) r10<2>:uw r2.7<0>:uw"})},
        {EXTRACT_BYTE1, 8, 1, "r10 = #0x11223344", Listing({"mov (8) r10:ud 0x33:ud"})},
        {PACK_U16, 8, 1, "r10 = r2 #7 #1 #0", Listing({"mov (8) r10<2>:uw r2.1<16;8,2>:uw", "mov (8) r10.1<2>:uw 0x7:ud"})},
        {PACK_U8, 8, 1, "r10 = r2 r3.1 r4:16:packed r5 #3 #2 #0 r6",
         Listing({"mov (8) r10<4>:ub r2.3<32;8,4>:ub", "mov (8) r10.1<4>:ub r3.6<0>:ub", "mov (8) r10.2<4>:ub r4:uw"}) +
             g_cNotLowered},
    });
}

TEST(FlagMoves, FlagsGoToAndFromRegisters)
{
    const SMovementSetUp split = {.workaround = WORKAROUND::SPLIT_SIMD16_COMPARE};
    // EXECUTION_MASK_TO_FLAG clears f0.1 and then sets the bits of enabled lanes by a comparison
    // that must come out unequal. The second half compares with 0x100, not 0x1: if lane 0 alone
    // was enabled, the flag already holds 1, whereas the first half can fill only bits 0 to 7 and
    // so never gives 0x100. FIRST_ENABLED_LANE borrows f0, so it saves it in r10.1 and restores it
    // last; group 2 starts at bit 2 * 8 = 16, hence the shift by 0x10.
    CheckLowering({
        {COPY_FLAG, 8, 1, "f1 = f1", ""},
        // Only the bits of the copy's own lanes change, each through the accumulator.
        {COPY_FLAG, 8, 1, "f1 = f2",
         Listing({"mov (8) acc0:uw 0x0:ud", "(+f1.0) mov (8) acc0:uw 0x1:ud", "mov.ne.f0.1 (8) null:uw acc0:uw"})},
        // Regardless of the mask every lane's bit goes over, in one move that leaves the accumulator as it is.
        {COPY_FLAG, 16, 1, "f1 = f2", Listing({"mov (1) f0.1:uw f1:uw {nomask}"}), {.noMask = true}},
        {COPY_FLAG_VIA_REGISTER, 8, 1, "r10 f1 = f2",
         Listing({"mov (8) r10:ud 0x0:ud", "(+f1.0) mov (8) r10:ud 0x1:ud", "cmp.eq.f0.1 (8) null:ud r10:ud 0x1:ud"})},
        // In the upper channel groups the kernel names a flag register by its first half.
        {FLAG_TO_LANES, 16, 4, "r10 r12 = f2",
         Listing({"mov (16) r10:ud 0x0:ud", "(+f1.0) mov (16) r10:ud 0x1:ud", "mov (16) r12:ud 0x0:ud {q2}",
                  "(+f1.0) mov (16) r12:ud 0x1:ud {q2}"})},
        {FLAG_TO_WORD, 8, 1, "r10 = f3", Listing({"mov (8) r10:ud f1.1<0>:uw"})},
        {FLAG_AND_IMM_TO_WORD, 8, 1, "r10 = #0x30001 f0:x2",
         Listing({"and (8) r10<2>:uw f0<0>:uw 0x1:uw", "and (8) r10.1<2>:uw f0.1<0>:uw 0x3:uw"})},
        {FLAG_AND_IMM_TO_WORD, 8, 1, "r10 = r2 f0", g_cNotLowered},
        {LANES_TO_FLAG, 16, 2, "f2 = r2",
         Listing({"cmp.ne.f1.0 (8) null:ud r2:ud 0x0:ud", "cmp.ne.f1.0 (8) null:ud r3:ud 0x0:ud {q1}"}), split},
        {LANES_TO_FLAG,
         8,
         1,
         "f2 = r2",
         Listing({"cmp.ne.f1.0 (8) null:ud r2:ud 0x0:ud {switch}"}),
         {.workaround = WORKAROUND::THREAD_SWITCH_ON_COMPARE}},
        {LANES_TO_FLAG,
         8,
         1,
         "r9:x1 f2 = r2",
         Listing({"cmp.ne.f1.0 (8) r9:ud r2:ud 0x0:ud"}),
         {.workaround = WORKAROUND::COMPARE_NEEDS_DESTINATION}},
        {MASK_TO_FLAG, 8, 1, "f1 = -r2.3", Listing({"not (1) f0.1:uw r2.3:uw {nomask}"})},
        {AND_WORDS_TO_FLAG, 8, 1, "f1 = r2:e14 r3", Listing({"and (1) f0.1:uw r2.14:uw r3:uw {nomask}"})},
        {EXECUTION_MASK_TO_FLAG, 16, 1, "f1",
         Listing({"mov (1) f0.1:uw 0x0:uw {nomask}", "cmp.ne.f0.1 (8) null:uw f0.1<0>:uw 0x1:uw",
                  "cmp.ne.f0.1 (8) null:uw f0.1<0>:uw 0x100:uw {q1}"}),
         split},
        {SELECT_ENABLED_HALF, 8, 1, "r10 f0 = r2",
         Listing({"mov (1) f0:uw 0x0:uw {nomask}", "mov (1) f0:uw 0xffff:uw", "(+f0.0) mov (8) r10:ud r2<0;4,1>:ud {nomask}",
                  "(-f0.0) mov (8) r10:ud r2.4<0;4,1>:ud {nomask}"})},
        {FIRST_ENABLED_LANE,
         16,
         1,
         "r10",
         Listing({"mov (1) r10.1:ud f0:ud {nomask}", "cmp.ne.f0.0 (16) null:f r0:ud r0:ud {q2 nomask}",
                  "cmp.eq.f0.0 (16) null:f r0:ud r0:ud {q2}", "shr (1) r10.2:ud f0:ud 0x10:ud {nomask}",
                  "firstlow (1) r10:ud r10.2:ud {nomask}", "mov (1) f0:ud r10.1:ud {nomask}"}),
         {.group = 2}},
    });
}

TEST(IndexedMoves, LanesAndArrayElementsAreAddressedIndirectly)
{
    // Reads the signed word at byte 6 of an element: the offset joins the array's base, so r20 at
    // 0x280 is addressed as 0x286.
    const auto signedWords = [](CIRDataMovementInstructionLoomA& move) {
        move.SetElementSize(2);
        move.SetElementByteOffset(6);
        move.SetSignedElements(true);
    };
    // Register numbers become byte offsets: r15 is 15 * 32 = 480 in the address, while r16 is
    // added to the index as 16 * 8 = 128 dwords before the shift. The arraySize counts registers,
    // so at 16 lanes constant index 3 selects r20 + 3 * 2 = r26, and index 2 in an array of 4 lies
    // past the end and emits nothing.
    CheckLowering({
        {READ_LANE, 8, 1, "r10 = r2.5 r4", Listing({"mov (1) r10:ud r2.5:ud {nomask}"})},
        {READ_LANE, 8, 1, "r10 = r15 r4",
         Listing({"shl (1) a0.2:uw r4:ud 0x2:ud {nomask}", "mov (1) r10:ud r[a0.2+480]:ud {nomask}"})},
        {READ_LANE, 32, 2, "r10 r16 = r2 r6 r4",
         Listing({"mov (16) r16:ud r2:ud {nomask}", "mov (16) r18:ud r6:ud {q2 nomask}", "add (1) r10:d r4:d 128:d {nomask}",
                  "shl (1) a0.2:uw r10:ud 0x2:ud {nomask}", "mov (1) r10:ud r[a0.2]:ud {nomask}"})},
        {READ_INPUT_INDEXED, 8, 1, "r10 = r2.1 r3 r4",
         Listing({"add (8) a0:uw r2.2<0>:uw 0x60:uw", "add (8) a0:uw r[a0.0]<*;1,0>:uw r4<8;4,2>:uw",
                  "mov (8) r10:ud r[a0.0]<*;1,0>:ud"})},
        {ARRAY_READ, 16, 2, "r10 = #3 r20", Listing({"mov (16) r10:ud r26:ud"}), {.arraySize = 8}},
        {ARRAY_READ,
         16,
         2,
         "r10 = r2.1 r20",
         Listing({"add (8) a0:uw r2.2<0>:uw 0x280:uw", "mov (8) r10:ud r[a0.0]<*;1,0>:ud",
                  "add (8) a0:uw r2.2<0>:uw 0x280:uw {q1}", "mov (8) r11:ud r[a0.0]<*;1,0>:ud {q1}"}),
         {.arraySize = 8}},
        {ARRAY_READ_LIST,
         8,
         1,
         "r10 = r2 r20 r21",
         Listing({"add (8) a0:uw r2<16;8,2>:uw 0x286:uw", "mov (8) r10:ud 0x0:ud", "mov (8) r10<2>:w r[a0.0]<*;1,0>:w {noclear}",
                  "specialmov (1) r10:w r0:w 0x0:ud {nocheck}"}),
         {.workaround = WORKAROUND::INDIRECT_READ_FOLLOW_UP, .arraySize = 2, .adjust = signedWords}},
        {ARRAY_INSERT,
         16,
         2,
         "r10 r30 = r20 #1 #7 f1",
         Listing({"mov (16) r10:ud r20:ud", "mov (16) r12:ud r22:ud", "(+f0.1) mov (16) r12:ud 0x7:ud"}),
         {.arraySize = 4, .predicated = true}},
        {ARRAY_INSERT, 16, 2, "r20 = r20 #2 r4", "", {.arraySize = 4}},
        {ARRAY_INSERT, 8, 1, "r20 = r20 r2 r4", g_cNotLowered, {.family = LOOM_B, .arraySize = 4}},
    });
}

TEST(IndexedMoves, PerLaneWritesSendDisabledLanesToASpareRegister)
{
    // The spare r10 is at byte 10 * 32 = 0x140 and the array at 20 * 32 = 0x280. Every lane first
    // points to the spare, whatever the mask, and then the lanes that the flag lets through are
    // redirected.
    std::string write = Listing({"mov (8) a0:uw 0x140:uw {nomask}", "(+f0.1) add (8) a0:uw r2<16;8,2>:uw 0x280:uw"});
    // Here the order is reversed: the array addresses come first, and lanes whose flag bit is
    // clear are then sent to the spare.
    std::string insert = Listing({"add (8) a0:uw r2<16;8,2>:uw 0x280:uw {q1}", "(-f0.1) mov (8) a0:uw 0x140:uw {q1}"});
    for (uint32_t lane = 0; lane < 8; ++lane)
    {
        const std::string operands = "r[a0." + std::to_string(lane) + "]:ud r4" + (lane != 0 ? "." + std::to_string(lane) : "");
        write += "mov (1) " + operands + ":ud {nomask}\n";
        // Group 1 starts at lane 8, so the mask bit is 0x100 << lane; lane 3 gives 0x800. The
        // stream is there for std::hex, as std::to_string prints decimal only.
        insert +=
            (std::ostringstream() << "specialmov (8) " << operands << "<0>:ud 0x" << std::hex << (0x100 << lane) << ":ud {q1}\n")
                .str();
    }
    CheckLowering({
        {ARRAY_WRITE, 8, 1, "r10 = r20 r2 r4 f1", write, {.arraySize = 4, .predicated = true}},
        {ARRAY_INSERT, 8, 1, "r20 r10 = r20 r2 r4 f1", insert, {.group = 1, .arraySize = 4, .predicated = true}},
    });
}

TEST(SpecialRegisters, ModesTablesAndInterpolation)
{
    // A mode field is cleared before a new value is or-ed in, or bits of the earlier mode would
    // remain: 0xffffffcf drops bits 4 and 5, and RTN then sets bit 5, while RTE needs nothing
    // more. Denorm mode 7 clears bits 6, 7 and 10, and mode 2 sets bit 7. In the interpolation row
    // the tied value is copied first, so lanes that f1 turns off keep it.
    CheckLowering({
        {SET_ROUNDING_RTE, 8, 1, "", Listing({"and (1) cr0:ud cr0:ud 0xffffffcf:ud {nomask switch}"})},
        {SET_ROUNDING_RTN, 8, 1, "",
         Listing({"and (1) cr0:ud cr0:ud 0xffffffcf:ud {nomask switch}", "or (1) cr0:ud cr0:ud 0x20:ud {nomask switch}"})},
        {CLEAR_DENORM_MODE, 8, 1, "= #7", Listing({"and (1) cr0:ud cr0:ud 0xfffffb3f:ud {nomask switch}"})},
        {SET_DENORM_MODE, 8, 1, "= #2", Listing({"or (1) cr0:ud cr0:ud 0x80:ud {nomask switch}"})},
        {COPY_HEADER_TO_STATE_REGISTER, 8, 1, "", Listing({"mov (1) sr0.2:uw r0.1:uw {nomask switch}"})},
        {RESTORE_CONTROL_REGISTER, 8, 1, "= r4.2", Listing({"mov (1) cr0:ud r4.2:ud {nomask switch}"})},
        {SAVE_CONTROL_REGISTER, 8, 1, "", g_cNotCreated, {.family = LOOM_B}},
        {SAMPLE_POSITION_TABLE_X, 8, 1, "r10",
         Listing({"mov (8) r10:w 0x2a6ec400:v {nomask}", "mov (8) r10.8:w 0x739bd5f1:v {nomask}",
                  "mov (8) r11:w 0x352b4df1:v {nomask}", "mov (8) r11.8:w 0x9678ac0e:v {nomask}"})},
        {EVAL_AT_SAMPLE_NOPERSPECTIVE,
         16,
         2,
         "r10 = r2:e1 tied=r20 f1",
         Listing({"mov (16) r10:d r20:d {nomask}", "mov (16) r12:d r22:d {nomask}", "or (1) a0:ud r2.1:ud 0x2415000:ud {nomask}",
                  "(+f0.1) send.interpolator (16) r10:uw r2:ud a0<0>:ud"}),
         {.predicated = true}},
    });
}

} // namespace
} // namespace TARN
