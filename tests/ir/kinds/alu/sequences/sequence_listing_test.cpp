/*
 * Checks the exact native listings that opcodes lower to, along with what the instructions tell
 * the passes about scratch, ties and lanes. Most cases are rows of operand text: a helper creates
 * the instruction on a platform stripped of its workarounds, lowers it through a bench and
 * compares the printed words, or expects g_cNotLowered where the form must be refused. A change in
 * order, masking or use of scratch therefore fails here even if the computed values stay right.
 * Some tests build their instruction by hand, because they need selectors, a nearly full code
 * buffer or the kernel's state after lowering.
 */
#include "ir/kinds/alu/alu_instruction_loom_c.h"
#include "ir/opcode_set.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

// The operand text lists destinations, an equals sign, then sources. Flags are numbered through,
// so f1 prints as f0.1 and f2 as f1.0. A value named by tied= is what the lanes keep where the
// predicate is off.
struct SCase
{
    IR_OPCODE opcode;
    uint32_t width;
    std::string_view operands; ///< with a flag source, the instruction is predicated
    std::string code;
    // Counts in steps of eight lanes: at group 2, a sixteen-lane instruction split in two prints
    // q2 and q3.
    uint32_t group = 0;
    // Switched on alone, after the platform's own have been cleared.
    std::optional<WORKAROUND> workaround = {};
};

// Each case gets its own bench, so the workaround and code of one cannot reach the next. An
// instruction that the factory refuses ends the list, while a wrong listing lets the remaining
// cases run.
void ExpectListings(const PLATFORM_STR& platform, std::initializer_list<SCase> cases)
{
    for (const SCase& test : cases)
    {
        CIRBench bench(platform);
        bench.target.ClearWorkarounds();
        if (test.workaround)
            bench.target.Set(*test.workaround);
        // The search starts at the equals sign, since a flag to its left is a result: "r10 f1 =
        // -r2 r4" is not predicated. The factory needs the answer at creation.
        const bool isPredicated = test.operands.find(" f", test.operands.find('=')) != std::string_view::npos;
        const auto instruction = MADE(CreateAluInstruction, bench.pool, test.opcode, platform, test.width,
                                      DivideRoundingUp(test.width, 8), isPredicated);
        ASSERT_TRUE(instruction) << test.operands;
        instruction->SetChannelGroup(test.group);
        EXPECT_EQ(bench.Lower(instruction, test.operands), test.code)
            << static_cast<uint32_t>(test.opcode) << ": " << test.operands;
    }
}

void ExpectListings(RENDER_CORE_FAMILY family, std::initializer_list<SCase> cases)
{
    ExpectListings(MakePlatform(family), cases);
}

TEST(AluSequences, EveryOpcodeLowersOnTheGenerationsThatHaveIt)
{
    // Run is qualified because testing::Test has a member of that name, which a test body would
    // find first.
    constexpr COpcodeSet everywhere{MUL_WIDE_I32,
                                    MUL_WIDE_U32,
                                    TARN::Run(MAD_I32, MAD_U8),
                                    LANE_WINDOW,
                                    LANE_SHUFFLE,
                                    LANE_SHUFFLE_DOWN,
                                    TARN::Run(F32_TO_F16_RTZ, SUB_BORROW_U32),
                                    TARN::Run(INSERT_ELEMENT, PREFIX_COUNT_RECOMBINE_MASKED),
                                    TARN::Run(READ_NUMBERED_REGISTER, TILED_QUAD_OFFSETS)};
    // Before LOOM_C the factory must make no instruction for these, which the assertion after
    // creation checks.
    constexpr COpcodeSet fromLoomC{
        TARN::Run(ADD_F16X2, MAD_F16X2), SELECT_CMP, MAD_MACRO_STEP, DIV_ESTIMATE, RSQ_ESTIMATE, WRITE_FIXED_REGISTER};
    // The last source of these is replaced by an immediate. READ_NUMBERED_REGISTER, for one, is
    // refused with a register there.
    constexpr COpcodeSet endInImmediate{LANE_WINDOW, PREFIX_COUNT_MASKED,
                                        TARN::Run(READ_NUMBERED_REGISTER, READ_CONTROL_ELEMENT)};
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        // Walks the opcodes by number up to NONE. One that is in neither set is passed over, so a
        // new sequence is covered here once it is added to a set.
        for (uint32_t number = 0; number < static_cast<uint32_t>(IR_OPCODE::NONE); ++number)
        {
            const auto opcode = static_cast<IR_OPCODE>(number);
            if (!everywhere.Contains(opcode) && !fromLoomC.Contains(opcode))
                continue;
            for (const uint32_t width : {8u, 16u})
            {
                SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " " << number << " at " << width);
                CIRBench bench(family);
                const auto instruction = MADE(CreateAluInstruction, bench.pool, opcode, bench.Platform(), width, width / 8);
                ASSERT_EQ(static_cast<bool>(instruction), everywhere.Contains(opcode) || family >= LOOM_C);
                if (!instruction)
                    continue;
                AssignRegisters(*instruction);
                if (endInImmediate.Contains(opcode))
                    instruction->LastSource().SetImmediate(3);
                const std::string code = bench.Lower(instruction);
                // These two are refused at sixteen lanes and must print a status.
                const bool isServed = width == 8 || !IsAnyOf(opcode, INSERT_ELEMENT, RESCALE_THREAD_OFFSET);
                EXPECT_EQ(code.find("status") == std::string::npos, isServed) << code;
                EXPECT_TRUE(!code.empty() && code.find("bits=") == std::string::npos) << code;
                // Lowering must leave the instruction as it was: a clone taken afterwards gives
                // the same code.
                EXPECT_EQ(bench.Lower(instruction->Clone()), code);
            }
        }
    }
}

// A predicated instruction with a tied value starts with an unpredicated copy of it. For POW_F32,
// r6 goes to r10 first, and the predicated pow then replaces just the lanes whose flag is set.
TEST(AluSequences, MathUnit)
{
    // In a16 words a scalar is named by its group of four and a swizzle: r4.5 is component 1 of
    // the group at 4, hence r4.4 with .yyyy. Packed halves put the second eight lanes at r10.8,
    // inside the same register, where dwords go on to r11. The integer remainder runs eight lanes
    // at a time, so sixteen lanes take two words with the immediate repeated.
    ExpectListings(
        LOOM_C, {
                    {SQRT_F32, 16, "r10:sat = -r2", Listing({"math.sqrt.sat (16) r10:f -r2:f null:f"})},
                    {POW_F32, 8, "r10 = r2 r4.3 tied=r6 f1",
                     Listing({"mov (8) r10:ud r6:ud", "(+f0.1) math.pow (8) r10:f r2:f r4.3<0>:f"})},
                    {REM_U32, 16, "r10 = r2 #7",
                     Listing({"math.remainder (8) r10:ud r2:ud 0x7:ud {q2}", "math.remainder (8) r11:ud r3:ud 0x7:ud {q3}"}), 2},
                    {RCP_F32, 16, "r10:16:packed = r2:16:packed",
                     Listing({"math.rcp (8) r10:hf r2:hf null:hf {a16}", "math.rcp (8) r10.8:hf r2.8:hf null:hf {a16 q1}"})},
                    {DIV_F32, 8, "r10 = r2:16 r4.5", Listing({"math.div (8) r10:f r2:hf r4.4<0>.yyyy:f {a16}"})},
                    {DIV_I32, 8, "r10 = r2 #7:16", Listing({"math.quotient (8) r10:d r2:d 7:w {a16}"})},
                    {DIV_F32, 8, "r10 = #1.0 r4", g_cNotLowered},
                    {SIN_F32, 4, "r10 = r2", g_cNotLowered},
                });

    // The null source must leave the immediate whole.
    CIRBench bench;
    const std::string code = bench.Lower(MADE(CreateAluInstruction, bench.pool, RCP_F32, bench.Platform(), 8, 1), "r10 = #0.3");
    EXPECT_TRUE(code.starts_with("math.rcp (8) r10:f 0.3:f")) << code;
}

// With a uniform source the derivative subtracts the value from itself, and a window reads that
// one element for all the lanes it takes from the source.
TEST(AluSequences, AUniformSourceHasOneValueForItsNeighbourLanesToo)
{
    // The window's first move writes all eight lanes, and the second puts the right values into
    // the tail, so their order matters. At offset 2 the tail is lanes 6 and 7; at offset 4 it is
    // lanes 4 to 7.
    ExpectListings(LOOM_D, {
                               {DERIV_Y_FINE, 16, "r10 = r2.5", Listing({"add (16) r10:f r2.5<0>:f -r2.5<0>:f"})},
                               {DERIV_X_FINE, 8, "r10 = #1.0", g_cNotLowered},
                               {LANE_WINDOW, 8, "r10 = r2 #9 #2",
                                Listing({"mov (8) r10:ud r2.2:ud {nomask}", "mov (2) r10.6:ud 0x9:ud {nomask}"})},
                               {LANE_WINDOW, 8, "r10 = r2.1 r3 #4",
                                Listing({"mov (8) r10:ud r2.1<0>:ud {nomask}", "mov (4) r10.4:ud r3:ud {nomask}"})},
                           });
}

// READ_FLAG_ELEMENT counts 16-bit flag halves, so element 3 is f1.1. INSERT_ELEMENT copies the
// whole vector unmasked and then overwrites one element; when source and destination are both r10,
// the copy falls away.
TEST(AluSequences, RegisterReadsAreTheSameOnEveryGeneration)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        // A shuffle index counts bytes, not lanes: 70 bytes hold 17 whole dwords, and dword 17
        // from r10 is r12.1. An index held in a register is added to 0x140, the byte address of
        // r10 at 32 bytes a register, and the move then reads through a0.
        ExpectListings(family, {
                                   {WIDEN_WORDS, 8, "r10 = r2", Listing({"mov (16) r10:ud r2:uw {nomask}"})},
                                   {MOV_IMM_LANES, 16, "r10 = #5 #6:16",
                                    Listing({"mov (1) r10:ud 0x5:ud {nomask}", "mov (1) r10.1:ud 0x6:uw {nomask}"})},
                                   {READ_NUMBERED_REGISTER, 8, "r10:16 = #7", Listing({"mov (8) r10<2>:uw r7:ud {q1}"}), 1},
                                   {READ_NUMBERED_REGISTER, 8, "r10 = r7", g_cNotLowered},
                                   {READ_FLAG_ELEMENT, 8, "r10 = #3", Listing({"mov (8) r10:ud f1.1<0>:uw"})},
                                   {READ_CONTROL_ELEMENT, 8, "r10 = #8", g_cNotLowered},
                                   {READ_THREAD_HEADER_ID, 8, "r10 = r0.5", Listing({"and (8) r10:ud r0.5<0>:ud 0x1ff:ud"}), 1},
                                   {READ_STATE_FIELD, 16, "r10 = #0x70", Listing({"and (16) r10:ud sr0<0>:ud 0x70:ud"})},
                                   {INSERT_ELEMENT, 8, "r10:u16 = r2 #3 r4",
                                    Listing({"mov (8) r10:ud r2:ud {nomask}", "mov (1) r10.3:uw r4:uw {nomask}"})},
                                   {INSERT_ELEMENT, 8, "r10 = r10 #3 #9", Listing({"mov (1) r10.3:ud 0x9:ud {nomask}"})},
                                   {LANE_SHUFFLE, 16, "r20 = #4 r2", Listing({"mov (16) r20:ud 0x4:ud"})},
                                   {LANE_SHUFFLE, 16, "r20 = r10 #70", Listing({"mov (16) r20:ud r12.1<0>:ud"})},
                                   {LANE_SHUFFLE, 16, "r20 = r10 r2.3",
                                    Listing({"add (2) a0:uw r2.6<0>:uw 0x140:uw {nomask}", "mov (16) r20:ud r[a0.0]<0>:ud"})},
                               });
    }
}

TEST(AluSequences, ImmediateElementsStopAtTheFirstMoveThatFails)
{
    CIRBench bench;
    const auto moves = MADE(CreateAluInstruction, bench.pool, MOV_IMM_LANES, bench.Platform(), 8, 3);
    // Three immediates make three moves, each a native word of its own.
    SetOperands(*moves, "r10 = #5 #6 #7");
    // The buffer has room for one word; the second needs a new chunk, which is refused, and the third would get one.
    bench.NewKernel();
    ASSERT_TRUE(bench.buffer.Allocate(4096 - g_cNativeWordSize));
    TARN::Test::CAllocationWatch watch;
    watch.FailAfter(0);
    const ErrorCode status = moves->EmitNative(*bench.kernel);
    // Ended before the checks, which may allocate for themselves.
    watch.StopFailing();
    // Without a refusal that really took place, the checks below would prove nothing about it.
    EXPECT_TRUE(watch.HasFailed());
    EXPECT_EQ(status.word, ErrorCode::OutOfMemory().word);
    // The first move filled the chunk, and nothing was emitted after the second one failed.
    EXPECT_EQ(bench.buffer.Size(), 4096u);
}

// LOOM_B handles sixteen lanes in two rounds, each an address sum for eight lanes followed by the
// indirect move. The second sum overwrites a0, so it has to wait for the first move.
TEST(AluSequences, PerLaneReadsAddressSixteenLanesAtOnceFromLoomC)
{
    // The region <16;8,2>:uw picks the low word of each index. The sums run unmasked, while the
    // moves carry their channel group so that disabled lanes keep their old result.
    ExpectListings(LOOM_B,
                   {
                       {LANE_SHUFFLE, 16, "r20 = r10 r2",
                        Listing({"add (8) a0:uw r2<16;8,2>:uw 0x140:uw {nomask}", "mov (8) r20:ud r[a0.0]<*;1,0>:ud {q2}",
                                 "add (8) a0:uw r3<16;8,2>:uw 0x140:uw {nomask}", "mov (8) r21:ud r[a0.0]<*;1,0>:ud {q3}"}),
                        2},
                       {LANE_SHUFFLE_DOWN, 32, "r20 = r10 r2", g_cNotLowered},
                   });
    ExpectListings(LOOM_C,
                   {
                       {LANE_SHUFFLE_DOWN, 16, "r20:16 = r10 r2",
                        Listing({"add (16) a0:uw r2<16;8,2>:uw 0x140:uw {nomask}", "mov (16) r20<2>:uw r[a0.0]<*;1,0>:uw"})},
                   });
}

// BITFIELD_INSERT builds its mask in the destination, so the bitmask is predicated as well;
// otherwise the mask would replace the tied value in lanes that are off. SUB_BORROW_U32 finds the
// borrow in the accumulator and copies it out in the next word.
TEST(AluSequences, DerivativesBitFieldsAndCarries)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_D})
    {
        // The region <2;2,0> gives both lanes of a pair the same element, so both get the second
        // minus the first; for the source -r2 this turns into r2 minus r2.1. The swizzles zwzw and
        // xyxy do the same between rows: lane 0 gets z - x and lane 1 gets w - y.
        ExpectListings(
            family, {
                        {DERIV_X_FINE, 16, "r10 = -r2", Listing({"add (16) r10:f -r2.1<2;2,0>:f r2<2;2,0>:f"})},
                        {DERIV_Y_FINE, 16, "r30 = |r20|",
                         Listing({"add (8) r30:f |r20.zwzw|:f -|r20.xyxy|:f {a16 q2}",
                                  "add (8) r31:f |r21.zwzw|:f -|r21.xyxy|:f {a16 q3}"}),
                         2},
                        {BITFIELD_EXTRACT_I32, 16, "r10 = r2.1 r4 r6",
                         Listing({"bitextract (8) r10:d r2.1<0>:d r4:d r6:d", "bitextract (8) r11:d r2.1<0>:d r5:d r7:d {q1}"})},
                        {BITFIELD_INSERT, 8, "r10 = r2 #4 r6 r8 tied=r12 f2",
                         Listing({"mov (8) r10:d r12:d", "(+f1.0) bitmask (8) r10:ud r2:ud 0x4:ud",
                                  "(+f1.0) bitmerge (8) r10:d r10:ud r6:ud r8:ud"})},
                        {BITFIELD_MASK, 16, "r10 = r2 r4", Listing({"bitmask (16) r10:ud r2:ud r4:ud"})},
                        {BITFIELD_MASK, 16, "r10 = r2 r4",
                         Listing({"bitmask (8) r10:ud r2:ud r4:ud", "bitmask (8) r11:ud r3:ud r5:ud {q1}"}), 0,
                         WORKAROUND::SPLIT_BITFIELD_MASK},
                        {BITFIELD_MERGE, 8, "r10 = r2 r4 r6 tied=r12 f2",
                         Listing({"mov (8) r10:ud r12:ud", "(+f1.0) bitmerge (8) r10:d r2:ud r4:ud r6:ud"})},
                        {SUB_BORROW_U32, 8, "r10 r12 = r2 #5",
                         Listing({"subborrow (8) r10:ud r2:ud 0x5:ud {accwr}", "mov (8) r12:ud acc0:ud"})},
                        {FIRST_BIT_HIGH_I32, 8, "r10 = r2", Listing({"firsthigh (8) r10:d r2:d"})},
                    });
    }
}

// In channel group 2, a word that names f0.0 works on f0.1.
TEST(AluSequences, MaskedRecombinationKeepsTheFlagThatItBorrows)
{
    // The masked forms need a flag for their compare, so they save the current one in the scratch
    // r12, predicate the adds on the compare and put the saved word back last. Save and restore
    // are unmasked, so they work even if the first lane is off. A constant is subtracted by adding
    // its negative: 5 becomes 0xfffffffb.
    ExpectListings(LOOM_B,
                   {
                       {PREFIX_RECOMBINE, 8, "r10 = r2 r4 #5",
                        Listing({"add (8) r10:d r2:d r4<0>:ud", "add (8) r10:ud r10:ud 0xfffffffb:ud"})},
                       {PREFIX_RECOMBINE_MASKED, 16, "r10 r12 = r2 r4 r6 r8",
                        Listing({"mov (1) r12:ud f0.1:uw {nomask}", "cmp.ne.f0.0 (16) null:ud r8:ud 0x0:ud {q2 nomask switch}",
                                 "(+f0.0) add (16) r10:d r2:d r4<0>:ud {q2}", "(+f0.0) add (16) r10:ud r10:ud -r6:ud {q2}",
                                 "mov (1) f0.1:uw r12:ud {q2 nomask}"}),
                        2, WORKAROUND::THREAD_SWITCH_ON_COMPARE},
                       {PREFIX_COUNT_RECOMBINE_MASKED, 8, "r10 r12 = -r2 r4 r6 r8",
                        Listing({"mov (1) r12:ud f0:uw {nomask}", "cmp.ne.f0.0 (8) null:ud r6:ud 0x0:ud {nomask}",
                                 "(+f0.0) add (8) r10:d -r2:d r4<0>:ud", "mov (1) f0:uw r12:ud {nomask}"})},
                   });
}

// The multiply pair for the second eight lanes runs unmasked and without q1, so its results may
// not go straight to r11. They land in the scratch r14, and a move in q1 passes on just the lanes
// enabled there. The high half must leave r14 before the low half takes its place.
TEST(AluSequences, ProductsBeforeLoomCSendOddGroupsThroughScratch)
{
    // The pair of mul and machigh serves where the high half is wanted or a constant needs more
    // than 16 bits: MAD_I32 by 3 takes one mul, while MAD_U32 by 0x10000 sends machigh to null and
    // adds from the accumulator. An addend of 0 drops the add. MAD_I8 reads its constant as a
    // signed byte, 0xf0 = 240 - 256 = -16, and the dword r6.1 becomes byte element r6.4.
    ExpectListings(
        LOOM_A,
        {
            {MUL_WIDE_U32, 16, "r10 r12 r14 = r2 r4.1",
             Listing({"mul (8) acc0:ud r2:ud r4.1<0>:ud", "machigh (8) r10:ud r2:ud r4.1<0>:ud {accwr}", "mov (8) r12:ud acc0:ud",
                      "mul (8) acc0:ud r3:ud r4.1<0>:ud {nomask}", "machigh (8) r14:ud r3:ud r4.1<0>:ud {nomask accwr}",
                      "mov (8) r11:ud r14:ud {q1}", "mov (8) r14:ud acc0:ud {q1 nomask}", "mov (8) r13:ud r14:ud {q1}"})},
            // Even a small factor can carry into the high half.
            {MUL_WIDE_U32, 8, "r10 none r14 = r2 #2",
             Listing({"mul (8) acc0:ud r2:ud 0x2:ud", "machigh (8) r10:ud r2:ud 0x2:ud {accwr}"})},
            {MUL_WIDE_I32, 16, "none r12 r14 = r2 #0xffff", Listing({"mul (16) r12:d r2:d 65535:d"})},
            // Narrow operands carry into the high half too: it takes the accumulator pair.
            {MUL_WIDE_I32, 8, "r10 r12 r14 = -r2 r4:16",
             Listing(
                 {"mul (8) acc0:d -r2:d r4<16;8,2>:w", "machigh (8) r10:d -r2:d r4<16;8,2>:w {accwr}", "mov (8) r12:d acc0:d"})},
            {MUL_WIDE_I32, 8, "r10 none r14 = r2:16 #9",
             Listing({"mul (8) acc0:d r2<16;8,2>:w 9:d", "machigh (8) r10:d r2<16;8,2>:w 9:d {accwr}"})},
            {MUL_WIDE_U32, 16, "r10:16 r12 r14 = r2:16 r4",
             Listing({"mul (8) acc0:ud r2<16;8,2>:uw r4:ud", "machigh (8) r10<2>:uw r2<16;8,2>:uw r4:ud {accwr}",
                      "mov (8) r12:ud acc0:ud", "mul (8) acc0:ud r3<16;8,2>:uw r5:ud {nomask}",
                      "machigh (8) r14<2>:uw r3<16;8,2>:uw r5:ud {nomask accwr}", "mov (8) r11<2>:uw r14<16;8,2>:uw {q1}",
                      "mov (8) r14:ud acc0:ud {q1 nomask}", "mov (8) r13:ud r14:ud {q1}"})},
            {MUL_WIDE_U32, 8, "none r12:16 r14 = r2 r4", Listing({"mul (8) r12<2>:uw r2:ud r4:ud"})},
            {MAD_I32, 16, "r10:16 r12 = r2 #3 r6", Listing({"mul (16) r12:d r2:d 3:d", "add (16) r10<2>:w r12:d r6:d"})},
            {MAD_U32, 16, "r10 r12 = r2 #0x10000 r6",
             Listing({"mul (8) acc0:ud r2:ud 0x10000:ud", "machigh (8) null:ud r2:ud 0x10000:ud {accwr}",
                      "add (8) r10:ud acc0:ud r6:ud", "mul (8) acc0:ud r3:ud 0x10000:ud {nomask}",
                      "machigh (8) null:ud r3:ud 0x10000:ud {nomask accwr}", "add (8) r12:ud acc0:ud r7:ud {nomask}",
                      "mov (8) r11:ud r12:ud {q1}"})},
            {MAD_I32_BY_I16, 16, "r10 = r2 #12 #0", Listing({"mul (16) r10:d r2:d 12:w"})},
            {MAD_I32_BY_I16, 8, "r10 = r2 r4 r6 tied=r10 f0",
             Listing({"(+f0.0) mul (8) r10:d r2:d r4<16;8,2>:w", "(+f0.0) add (8) r10:d r10:d r6:d"})},
            {MAD_I8, 16, "r10 = r2 #0xf0 r6.1",
             Listing({"mul (8) acc0<4>:b r2<32;8,4>:b -16:w", "add (8) r10<4>:b acc0<32;8,4>:b r6.4<0>:b",
                      "mul (8) acc0<4>:b r3<32;8,4>:b -16:w {q1}", "add (8) r11<4>:b acc0<32;8,4>:b r6.4<0>:b {q1}"})},
        });
}

// Here the first step of the pair takes the low word of the second factor and machigh takes it
// whole: 0x12345 shows up as 0x2345 and then as 0x12345, or 74565 when signed. The second eight
// lanes run in q1 and write r11 and r13 directly, without scratch.
TEST(AluSequences, ProductsFromLoomC)
{
    // In a single mul the narrow factor goes second, so r2:16 times r4 prints r4 first. A constant
    // that fits is typed as a word: 1000 becomes 0x3e8:uw, and 0x8000 is uw because a signed word
    // ends at 0x7fff. One workaround copies the negated factor to scratch before the multiply; the
    // other sends a low product through the accumulator pair, although the high half is dropped.
    ExpectListings(
        LOOM_C,
        {
            {MUL_WIDE_U32, 16, "r10 r12 r14 = r2 r4",
             Listing({"mul (8) acc0:ud r2:ud r4<16;8,2>:uw", "machigh (8) r10:ud r2:ud r4:ud {accwr}", "mov (8) r12:ud acc0:ud",
                      "mul (8) acc0:ud r3:ud r5<16;8,2>:uw {q1}", "machigh (8) r11:ud r3:ud r5:ud {q1 accwr}",
                      "mov (8) r13:ud acc0:ud {q1}"})},
            {MUL_WIDE_U32, 8, "r10 none r14 = r2 #0x12345",
             Listing({"mul (8) acc0:ud r2:ud 0x2345:uw", "machigh (8) r10:ud r2:ud 0x12345:ud {accwr}"})},
            {MUL_WIDE_I32, 16, "none r12 r14 = r2:16 r4", Listing({"mul (16) r12:d r4:d r2<16;8,2>:w"})},
            // The accumulator pair takes the low word of a full factor, so a narrow factor leaves no way to the high half.
            {MUL_WIDE_I32, 8, "r10 r12 r14 = r2:16 r4", g_cNotLowered},
            {MUL_WIDE_U32, 8, "r10 none r14 = r2 #9:16", g_cNotLowered},
            {MUL_WIDE_U32, 8, "r10:16 r12 r14 = r2 r4",
             Listing(
                 {"mul (8) acc0:ud r2:ud r4<16;8,2>:uw", "machigh (8) r10<2>:uw r2:ud r4:ud {accwr}", "mov (8) r12:ud acc0:ud"})},
            {MUL_WIDE_I32, 8, "r10 r12:16 r14 = r2 #0x12345",
             Listing({"mul (8) acc0:d r2:d 0x2345:uw", "machigh (8) r10:d r2:d 74565:d {accwr}", "mov (8) r12<2>:w acc0:d"})},
            {MUL_WIDE_I32, 8, "none r12 r14 = r2:16 #9", Listing({"mul (8) r12:d r2<16;8,2>:w 9:d"})},
            {MUL_WIDE_I32, 8, "none r12 r14 = r2 -r4", Listing({"mov (8) r14:d -r4:ud", "mul (8) r12:d r2:d r14:d"}), 0,
             WORKAROUND::COPY_MODIFIED_MULTIPLY_SOURCE},
            {MUL_WIDE_I32, 8, "none r12 r14 = r2 r4",
             Listing({"mul (8) acc0:d r2:d r4<16;8,2>:uw", "machigh (8) null:d r2:d r4:d {accwr}", "mov (8) r12:d acc0:d"}), 0,
             WORKAROUND::NO_NARROW_I32_MULTIPLY},
            {MAD_I32, 8, "r10:sat r12 = r2 r4 r6 tied=r10 f1",
             Listing({"mul (8) acc0:d r2:d r4<16;8,2>:uw", "machigh (8) null:d r2:d r4:d {accwr}",
                      "(+f0.1) add.sat (8) r10:d acc0:d r6:d"})},
            {MAD_U32, 8, "r10 r12 = r2 #1000 r6", Listing({"mul (8) acc0:ud r2:ud 0x3e8:uw", "add (8) r10:ud acc0:ud r6:ud"})},
            {MAD_I32, 16, "r10 r12 = r2 #0x8000 #7", Listing({"mul (16) r10:d r2:d 0x8000:uw", "add (16) r10:d r10:d 7:w"})},
            {MAD_U32, 16, "r10:16:packed r12 = r2 #3 r6",
             Listing({"mul (8) r12:ud r2:ud 0x3:uw", "mul (8) r13:ud r3:ud 0x3:uw {q1}", "add (8) r10:uw r12:ud r6:ud",
                      "add (8) r10.8:uw r13:ud r7:ud {q1}"})},
        });
    // A full low product is built here in two passes, one over the even dwords and one over the
    // odd. Within a pass the elements do not line up with the mask bits of their lanes, so both
    // run unmasked into the scratch r14, and a predicated move delivers r12. The factor 9 fits a
    // word and needs one mul.
    ExpectListings(MakePlatform(LOOM_C, PRODUCT_FAMILY::ZUL, 9),
                   {
                       {MUL_WIDE_U32, 16, "none r12 r14 = r2 r4.1 f1",
                        Listing({"mul (8) r14<2>:ud r2<8;4,2>:ud r4.1<0>:ud {nomask}",
                                 "mul (8) r14.1<2>:ud r2.1<8;4,2>:ud r4.1<0>:ud {nomask}", "(+f0.1) mov (16) r12:ud r14:ud"})},
                       {MUL_WIDE_I32, 16, "none r12 r14 = r2 #9", Listing({"mul (16) r12:d r2:d 0x9:uw"})},
                   });
}

TEST(AluSequences, HalfFloats)
{
    // Element r2.3 counts dwords, so its low half is word r2.6. The tied copy moves the bits as
    // ud, untouched by any conversion.
    ExpectListings(LOOM_B, {
                               {F32_TO_F16, 16, "r10 = -r2", Listing({"tohalf (16) r10:ud -r2:f"})},
                               {F16_TO_F32, 8, "r10 = r2.3 tied=r6 f1",
                                Listing({"mov (8) r10:ud r6:ud", "(+f0.1) fromhalf (8) r10:f r2.6<0>:w"})},
                               {F16_TO_F32, 4, "r10 = r2", g_cNotLowered},
                               {MAD_F32, 8, "r10 = r2 r4:16 r6", g_cNotLowered},
                               {SQRT_F32, 8, "r10:16 = r2", g_cNotLowered},
                               {SQRT_F32, 8, "r10:16 = #2.0", g_cNotLowered},
                           });
    // An F16X2 lane holds two halves, so sixteen lanes take two words of sixteen elements,
    // unmasked because mask bits would then count halves; the uniform r4.3 repeats words 6 and 7.
    // As mad adds its first source to the product of the others, r6 leads in MAD_F16X2. PLANE
    // chains two: element 3 plus element 0 times x, then plus element 1 times y. It saturates in
    // the last step alone, since clamping the partial sum would change the result. With :e4 the
    // elements are 7, 4 and 5.
    ExpectListings(
        LOOM_C,
        {
            {F32_TO_F16_RTZ, 16, "r10:sat = r2", Listing({"mov.sat (16) r10<2>:hf r2:f"})},
            {F16_TO_F32, 8, "r10 = #0xbe00", Listing({"mov (8) r10:f 0xbe00:hf"})},
            {F16_TO_F32, 16, "r10 = r2", Listing({"mov (16) r10:f r2<16;8,2>:hf"})},
            {MUL_F16X2, 16, "r10 = -r2 r4.3",
             Listing({"mul (16) r10:hf -r2:hf r4.6<0;2,1>:hf {nomask}", "mul (16) r11:hf -r3:hf r4.6<0;2,1>:hf {nomask}"})},
            {MAD_F16X2, 8, "r10 = r2 r4 r6", Listing({"mad (16) r10:hf r6:hf r2:hf r4:hf {nomask}"})},
            {PLANE, 16, "r10:16:packed:sat = r2 r4:16:packed",
             Listing({"mad (16) r10:hf r2.3<0>:f r2<0>:f r4:hf", "mad.sat (16) r10:hf r10:hf r2.1<0>:f r5:hf"})},
            {PLANE, 16, "r10 = r2:e4 r4:16",
             Listing({"mad (8) r10:f r2.7<0>:f r2.4<0>:f r4:hf", "mad (8) r10:f r10:f r2.5<0>:f r5:hf",
                      "mad (8) r11:f r2.7<0>:f r2.4<0>:f r6:hf {q1}", "mad (8) r11:f r11:f r2.5<0>:f r7:hf {q1}"})},
        });
}

TEST(AluSequences, TheStepsOfTheExactDivideNameTheirSpecialAccumulators)
{
    // The estimate writes the flag f1 as a second result. A step refuses an absolute value,
    // although it accepts the negated r4 further down.
    ExpectListings(LOOM_D, {
                               {DIV_ESTIMATE, 8, "r10 f1 = -r2 r4",
                                Listing({"math.divseed (8) r10.acc0:f -r2.noacc:f r4.noacc:f {a16 q1 f0.1}"}), 1},
                               {MAD_MACRO_STEP, 8, "r10 = |r2| r4 r6", g_cNotLowered},
                           });

    CIRBench bench;
    const auto step = MADE(CreateAluInstruction, bench.pool, MAD_MACRO_STEP, bench.Platform(), 8, 1);
    // The first selector belongs to the destination and the other three to the sources in order; 8
    // prints as noacc.
    static_cast<CIRAluInstructionLoomC&>(*step).SetMacroStepSelectors({3, {8, 1, 6}});
    SetOperands(*step, "r10 = r2 -r4 r6");
    // Lowering a clone shows that the selectors are copied with the instruction.
    EXPECT_EQ(bench.Lower(step->Clone()), Listing({"madrefine (8) r10.acc3:f r2.noacc:f -r4.acc1:f r6.acc6:f"}));
    EXPECT_FALSE(step->IsPlainInstruction() || step->AcceptsScalarSources() || step->AcceptsUniformOperand());
    // Comes last because an unmasked step is refused, which leaves the instruction unfit for the
    // checks above.
    step->SetNoMask();
    EXPECT_EQ(bench.Lower(step), g_cNotLowered);
}

// The instruction has no destination: its first source names the register to write. It must report
// a side effect, or it would look like one whose result nobody uses.
TEST(AluSequences, TheKernelRecordsAFixedRegisterWrite)
{
    CIRBench bench;
    const auto write = MADE(CreateAluInstruction, bench.pool, WRITE_FIXED_REGISTER, bench.Platform(), 8, 1);
    EXPECT_EQ(bench.Lower(write, "= r20.3 r4.1"), Listing({"mov (1) r20.3:ud r4.1:ud"}));
    // The kernel learns of the register during lowering, so this check has to follow it.
    EXPECT_EQ(bench.kernel->GetThreadEndRegister(), 20u);
    EXPECT_TRUE(write->HasSideEffects());
}

TEST(AluSequences, PassesLearnOfScratchTiesAndCrossLaneReads)
{
    CIRBench bench;
    const auto make = [&](IR_OPCODE opcode) { return MADE(CreateAluInstruction, bench.pool, opcode, bench.Platform(), 16, 2); };

    const auto offsets = make(TILED_QUAD_OFFSETS);
    EXPECT_EQ(offsets->CountOrdinaryDestinations(), 1u);
    // The eight offsets fill one register, six scratch values take two registers each, and the
    // flag counts as one: 14 in all.
    EXPECT_EQ(offsets->CountDestinationRegisters(), 1u + 6 * 2 + 1);
    // The second register of the low half belongs to the second eight lanes. The scratch counts as
    // written by all lanes, in keeping with the unmasked words that fill it in the LOOM_A
    // listings.
    EXPECT_EQ(make(MUL_WIDE_I32)->GetExecutionGroupCode(1, 1), QuarterLanes(1));
    EXPECT_EQ(make(MUL_WIDE_I32)->GetExecutionGroupCode(2, 1), LANE_GROUP::ALL);
    // Four registers are twice what sixteen dword lanes fill, so the whole reach of the indirect
    // read counts as used.
    EXPECT_EQ(make(LANE_SHUFFLE_DOWN)->Source(0).RegisterCount(), 4u);

    const auto sum = make(PREFIX_RECOMBINE);
    EXPECT_TRUE(sum->IsCrossLaneOpcode());
    // One element of its second source feeds all lanes, so passes must not treat it as working
    // lane by lane.
    EXPECT_FALSE(sum->IsPlainInstructionFor(true) || sum->IsPlainTransfer() || sum->IsHoistable());

    const auto insert = make(INSERT_ELEMENT);
    SetOperands(*insert, "r10 = r2 #1 r4");
    // The result is source 0 with one element replaced, which makes it a changed copy. An
    // immediate has no register to share, so the second query comes back empty.
    EXPECT_EQ(insert->ClassifyOperandAccess(0, 0), (SOperandTie{OPERAND_TIE::COPIED_CHANGED, 0, 0}));
    SetOperands(*insert, "= #0");
    EXPECT_FALSE(insert->ClassifyOperandAccess(0, 0));

    const auto root = make(SQRT_F32);
    EXPECT_TRUE(root->AcceptsScalarSources() && !make(DIV_I32)->AcceptsScalarSources());
    SetOperands(*root, "r10 = r2:16");
    // The answer depends on the operands as well as the opcode: a half-width source withdraws it.
    EXPECT_FALSE(root->AcceptsScalarSources());
}

} // namespace
} // namespace TARN
