/*
 * Builds 64-bit arithmetic, conversion, compare and register-pair instructions for several render
 * core families and compares the text they lower to with expected listings. Make picks the factory
 * for an opcode, and a CIRBench supplies the pool, platform, block and constant table and lowers
 * the instruction with operands given as a string. Fixed listings run through ExpectListings,
 * while a sweep over the opcode numbers checks which of them a platform supports and replays each
 * register access report against the listing, line by line. The remaining tests run the macro
 * refinement arithmetic on the host and check constant folding, the tracking of multiples and lane
 * group codes.
 */
#include "ir/kinds/alu64/alu64_instruction_loom_c.h"
#include "ir/kinds/alu64/channel_pair_instruction.h"
#include "ir/kinds/alu64/compare64_instruction.h"
#include "ir/lowering/refinement.h"
#include "ir/opcode_set.h"
#include "ir/register_access.h"
#include "support/containers/bit_vector.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

// Same family as plain LOOM_C but another product family, for the cases where the two differ:
// widening a 32-bit register to 64 bits, and a compare that wants no mask.
constexpr PLATFORM_STR g_cZul = MakePlatform(LOOM_C, PRODUCT_FAMILY::ZUL, 9);

// A 32-bit operand fills width / 8 registers and a 64-bit one width / 4, so 8 lanes take 1 and 2.
// The reference comes back empty when the platform lacks the opcode, so a caller that sweeps
// opcodes must test it before use. Only the compares look at hasResult.
CIRInstructionRef Make(CIRBench& bench, IR_OPCODE opcode, uint32_t width = 8, bool hasResult = true)
{
    switch (opcode)
    {
    // The source size is passed before the result size: at 8 lanes a join reads 1 register per
    // source and writes 2, and the split below has 2 and 1.
    case PAIR_JOIN:
        return MADE(CreateChannelPairMoveInstruction, bench.pool, opcode, bench.Platform(), width, width / 8, width / 4);
    case PAIR_SPLIT: return MADE(CreateChannelPairInstruction, bench.pool, bench.Platform(), width, width / 4, width / 8);
    case CMP_F64:
    case CMP_I64:
    case CMP_U64: return MADE(CreateCompare64Instruction, bench.pool, opcode, bench.Platform(), width, width / 4, hasResult);
    // The opcode sweep also brings opcodes of unrelated kinds here, and the factory has to refuse
    // them with an empty reference.
    default: return MADE(CreateAlu64Instruction, bench.pool, opcode, bench.Platform(), width, width / 4);
    }
}

struct SCase
{
    IR_OPCODE opcode;
    uint32_t width;
    // Results stand left of the equals sign and sources right of it. A '#' marks an immediate
    // (#7:16 prints as 0x7:uw), and r6.2 is a single value read by all lanes. Flag n prints as
    // f(n/2).(n%2), so f1 is f0.1, f2 is f1.0 and f3 is f1.1.
    const char* operands;
    std::string code;
    std::optional<WORKAROUND> workaround = {};
};

void ExpectListings(const PLATFORM_STR& platform, std::initializer_list<SCase> cases)
{
    for (const SCase& test : cases)
    {
        // A fresh bench for each case keeps workarounds and operands of one case out of the next.
        CIRBench bench(platform);
        // Without this the listings would depend on the workarounds that the platform turns on by
        // itself. After it, only the one named by the case is active.
        bench.target.ClearWorkarounds();
        if (test.workaround)
            bench.target.Set(*test.workaround);
        // A compare whose first operand is its flag writes no mask.
        const bool hasResult = !std::string_view(test.operands).starts_with('f');
        EXPECT_EQ(bench.Lower(Make(bench, test.opcode, test.width, hasResult), test.operands), test.code)
            << static_cast<uint32_t>(test.opcode) << ": " << test.operands;
    }
}

/// Checks each group of the report against the line of the listing that it stands for.
class CReportChecker : public CRegisterAccessVisitor
{
public:
    // Takes the whole listing by value, because the checker eats it from the front as the groups
    // arrive.
    CReportChecker(const CIRInstruction& instruction, std::string code)
        : CRegisterAccessVisitor(instruction), rest(std::move(code))
    {
    }

    // None of the instructions in the sweep may report a tied group, so a single call fails the
    // test.
    void EndTiedAccessGroup() override { ADD_FAILURE(); }
    // Each group uses up one line, so the instruction must close its groups in the order in which
    // the lines are emitted.
    void EndAccessGroup() override
    {
        const std::string line = rest.substr(0, rest.find('\n'));
        // The extra 1 drops the line break. On a last line without one, erase simply stops at the
        // end of the string.
        rest.erase(0, line.size() + 1);
        for (CAccessSet* set : {&m_writes, &m_reads})
        {
            // The ranges run downwards, and a line names the first register of each.
            for (uint32_t index = 0; index < set->Size(); ++index)
            {
                const SRegisterAccess& access = (*set)[index];
                EXPECT_LT(access.part, m_instruction.Operand({!access.isDestination, access.operand}).RegisterCount()) << line;
                // Only the last entry of a run with the same operand is looked up, since that is
                // the lowest register. For a result in r20 and r21 the entries are r21, then r20,
                // and the line shows just r20.
                if (index + 1 < set->Size() && (*set)[index + 1].operand == access.operand)
                    continue;
                const std::string name = "r" + std::to_string(GetLayoutRegister(m_instruction, access));
                EXPECT_NE(line.find(name), std::string::npos) << name << " in " << line;
            }
        }
        // The rule goes by how the line begins, not by whether it names a flag: "sel.lt.f0.0"
        // mentions one, yet must report neither a flag write nor a flag read.
        EXPECT_EQ(m_flagWrites.Size() != 0, line.starts_with("cmp")) << line;
        EXPECT_EQ(m_flagReads.Size() != 0, line.starts_with("(")) << line;
        // The sets would otherwise carry this group's accesses into the check of the next line.
        ClearAccesses();
    }

    // Listing lines not yet matched by a group. Anything left after the report means that an
    // emitted line went unreported.
    std::string rest;
};

TEST(Alu64, EveryOpcodeLowersOnItsGenerationsAndReportsWhatItEmits)
{
    // TARN:: is needed: a TEST body is a member of a class derived from testing::Test, whose own
    // member Run would hide the free function. The runs follow the enumerator order of IR_OPCODE,
    // so an opcode inserted between their ends joins the set.
    constexpr COpcodeSet everywhere{TARN::Run(MOV_F64, MAD_F64), TARN::Run(MIN_F64, PAIR_SPLIT)};
    constexpr COpcodeSet fromLoomC{TARN::Run(NOT_I64, U64_TO_F64), DIV_MACRO_F64, SQRT_MACRO_F64};
    for (const PLATFORM_STR& platform :
         {MakePlatform(LOOM_A), MakePlatform(LOOM_B), MakePlatform(LOOM_C), g_cZul, MakePlatform(LOOM_D)})
    {
        const RENDER_CORE_FAMILY family = platform.renderCoreFamily;
        CIRBench bench(platform);
        // Goes through every number below NONE, so opcodes outside this group are covered too and
        // must yield no instruction.
        for (uint32_t number = 0; number < static_cast<uint32_t>(IR_OPCODE::NONE); ++number)
        {
            const auto opcode = static_cast<IR_OPCODE>(number);
            const bool exists = everywhere.Contains(opcode) || (opcode == MOV_IMM_PAIR && family >= LOOM_B) ||
                                (fromLoomC.Contains(opcode) && family >= LOOM_C);
            for (const uint32_t width : {8u, 16u})
            {
                SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " " << number << " at " << width);
                const CIRInstructionRef instruction = Make(bench, opcode, width);
                // Has to be an ASSERT, because the lines below dereference the instruction.
                ASSERT_EQ(static_cast<bool>(instruction), exists);
                if (!exists)
                    continue;
                const std::string code = bench.LowerAnywhere(instruction);
                EXPECT_TRUE(!code.empty() && code.find("status") == std::string::npos && code.find("bits=") == std::string::npos)
                    << code;
                // A clone must carry its operands and settings along, or its listing would differ
                // from the first.
                EXPECT_EQ(bench.Lower(instruction->Clone()), code);
                if (!instruction->HasRegisterAccessReport())
                    continue;
                CReportChecker checker(*instruction, code);
                instruction->ReportRegisterAccesses(checker);
                EXPECT_EQ(checker.rest, "");
            }
        }
    }
}

TEST(Alu64, AnUnknownGenerationHasNoClass)
{
    CIRBench bench;
    // 13 must stay a value that the factories do not know; a family given that number would break
    // the four checks for an empty result. NEWEST is the counterpart: it must always name a family
    // for which the factory has a class.
    const PLATFORM_STR unknown = MakePlatform(RENDER_CORE_FAMILY{13}), newest = MakePlatform(RENDER_CORE_FAMILY::NEWEST);
    EXPECT_FALSE(MADE(CreateAlu64Instruction, bench.pool, ADD_F64, unknown, 8, 2));
    EXPECT_FALSE(MADE(CreateCompare64Instruction, bench.pool, CMP_F64, unknown, 8, 2));
    EXPECT_FALSE(MADE(CreateChannelPairMoveInstruction, bench.pool, PAIR_JOIN, unknown, 8, 1, 2));
    EXPECT_FALSE(MADE(CreateChannelPairInstruction, bench.pool, unknown, 8, 2, 1));
    EXPECT_TRUE(MADE(CreateAlu64Instruction, bench.pool, ADD_I64, newest, 8, 2));
}

// One instruction covers one register of doubles here, so 8 lanes take two lines and 16 take four,
// marked {nib}, {q1} and {q1 nib}. A single-value source alternates between r6.2 and r7.2 along
// with them.
TEST(Alu64, LoomATakesEachRegisterAsEightChannels)
{
    // A second result such as r24 is scratch space. The join fills it with {nomask} moves, low
    // halves at even and high halves at odd dwords, and only the final moves into r20 obey the
    // lane mask, so inactive lanes of the real result stay untouched. In the mad lines the addend
    // is printed first: r2 * r4 + r6 becomes r6 r2 r4. A width of 4 and an immediate in an add are
    // both refused.
    ExpectListings(
        MakePlatform(LOOM_A),
        {
            {ADD_F64, 16, "r20:sat = -r2 r6.2",
             Listing({"add.sat (8) r20:df -r2:df r6.2<0;2,1>:df", "add.sat (8) r21:df -r3:df r7.2<0;2,1>:df {nib}",
                      "add.sat (8) r22:df -r4:df r6.2<0;2,1>:df {q1}", "add.sat (8) r23:df -r5:df r7.2<0;2,1>:df {q1 nib}"})},
            {MAD_F64, 8, "r20 = r2 r4.0 r6",
             Listing({"mad (8) r20:df r6:df r2:df r4<0>:df", "mad (8) r21:df r7:df r3:df r5<0>:df {nib}"})},
            {SELECT_NONZERO_F64, 8, "r20 f1 = r2 r4 r6",
             Listing({"cmp.eq.f0.1 (8) null:ud r2:ud 0x0:ud {switch}", "(+f0.1) sel (8) r20:df r6:df r4:df",
                      "(+f0.1) sel (8) r21:df r7:df r5:df {nib}"}),
             WORKAROUND::THREAD_SWITCH_ON_COMPARE},
            {F64_TO_I16, 8, "r20 r24 = r2",
             Listing({"mov (8) r24:d r2:df", "mov (8) r25:d r3:df {nib}", "mov (8) r20<2>:w r24<8;4,2>:d"})},
            {U8_TO_F64, 8, "r20 r24 = -r2",
             Listing({"mov (4) r24<2>:ud r2<16;4,4>:ub {nomask}", "mov (4) r25<2>:ud r2.16<16;4,4>:ub {nomask}",
                      "mov (8) r20:df -r24:ud", "mov (8) r21:df -r25:ud {nib}"})},
            {CMP_F64, 8, "r20 f2 = r2 r4",
             Listing({"cmp.ne.f1.0 (8) null:df r2:df r4:df", "cmp.ne.f1.0 (8) null:df r3:df r5:df {nib}",
                      "mov (8) r20:ud 0xffffffff:ud", "(+f1.0) sel (8) r20:ud r20:ud 0x0:ud"})},
            {PAIR_JOIN, 8, "r20 r24 = r2 #7:16",
             Listing({"mov (4) r24<2>:ud r2:ud {nomask}", "mov (4) r24.1<2>:ud 0x7:uw {nomask}",
                      "mov (4) r25<2>:ud r2.4:ud {nomask}", "mov (4) r25.1<2>:ud 0x7:uw {nomask}", "mov (8) r20:df r24:df",
                      "mov (8) r21:df r25:df {nib}"})},
            {PAIR_SPLIT, 16, "r20 r24 = r2",
             Listing({"mov (8) r20:ud r2<8;4,2>:ud", "mov (8) r24:ud r2.1<8;4,2>:ud", "mov (8) r21:ud r4<8;4,2>:ud {q1}",
                      "mov (8) r25:ud r4.1<8;4,2>:ud {q1}"})},
            {SELECT_F64, 16, "r20 = r2 r6 f3",
             Listing({"(+f1.1) sel (8) r20:df r2:df r6:df", "(+f1.1) sel (8) r21:df r3:df r7:df {nib}",
                      "(+f1.1) sel (8) r22:df r4:df r8:df {q1}", "(+f1.1) sel (8) r23:df r5:df r9:df {q1 nib}"})},
            {ADD_F64, 4, "r20 = r2 r4", g_cNotLowered},
            {ADD_F64, 8, "r20 = r2 #1", g_cNotLowered},
        });
}

TEST(Alu64, LoomBTakesEachRegisterAsFourLanes)
{
    // Narrowing to float writes every second dword of r24, four lanes at a time, and one 8-lane
    // move then packs them into r20. For the immediate pair the first value is the low half: #1
    // and #0x40000000 combine to 0x4000000000000001.
    ExpectListings(
        MakePlatform(LOOM_B),
        {
            {MIN_F64, 8, "r20 = r2 r6.2",
             Listing({"sel.lt.f0.0 (4) r20:df r2:df r6.2<0>:df", "sel.lt.f0.0 (4) r21:df r3:df r7.2<0>:df {nib}"})},
            {F64_TO_F32, 8, "r20 r24 = r2",
             Listing({"mov (4) r24<2>:f r2:df", "mov (4) r25<2>:f r3:df {nib}", "mov (8) r20:f r24<8;4,2>:f"})},
            {I32_TO_F64, 8, "r20 r24 = r2.5",
             Listing({"mov (4) r24<2>:d r2.5<0>:d {nomask}", "mov (4) r25<2>:d r2.5<0>:d {nomask}", "mov (4) r20:df r24<8;4,2>:d",
                      "mov (4) r21:df r25<8;4,2>:d {nib}"})},
            {CMP_F64, 16, "f2 = r2 r6.2",
             Listing({"cmp.ne.f1.0 (4) null:df r2:df r6.2<0>:df", "cmp.ne.f1.0 (4) null:df r3:df r7.2<0>:df {nib}",
                      "cmp.ne.f1.0 (4) null:df r4:df r6.2<0>:df {q1}", "cmp.ne.f1.0 (4) null:df r5:df r7.2<0>:df {q1 nib}"})},
            {MOV_IMM_PAIR, 8, "r20 = #1 #0x40000000",
             Listing({"specialmov (4) r20:df 0x4000000000000001:f", "specialmov (4) r21:df 0x4000000000000001:f {nib}"})},
        });
}

TEST(Alu64, LoomCTakesEightLanesAtOnce)
{
    // A join collapses into one 64-bit move only if its sources are neighbouring dwords and the
    // first has an even index: r2.2 with r2.3 qualifies, r2.1 with r2.2 does not. A subtraction is
    // emitted as an add, so #5 turns into -5:d. Conversions from or to bytes pass through dwords
    // in r24, and a negation is applied in the last move. An immediate is refused as the value to
    // be shifted.
    ExpectListings(
        MakePlatform(LOOM_C),
        {
            {ADD_I64, 16, "r20 = r2 r6.2",
             Listing({"add (8) r20:q r2<4;4,1>:q r6.2<0>:q", "add (8) r22:q r4<4;4,1>:q r6.2<0>:q {q1}"})},
            {SUB_U64, 8, "r20 = r2 -r4", Listing({"add (8) r20:uq r2<4;4,1>:uq -r4<4;4,1>:uq"})},
            {SUB_U64, 8, "r20 = r2 #5", Listing({"add (8) r20:uq r2<4;4,1>:uq -5:d"})},
            {MAX_U64, 8, "r20 = r2 #5", Listing({"sel.ge.f0.0 (8) r20:uq r2<4;4,1>:uq 0x5:ud"})},
            {MOV_I64, 8, "r20 = #5", Listing({"mov (8) r20:q 0x5:ud"})},
            {SHL_I64, 8, "r20 = #5 r2", g_cNotLowered},
            {SELECT_F64, 8, "r20 = r2 r4 f3", Listing({"(+f1.1) sel (8) r20:df r2<4;4,1>:df r4<4;4,1>:df"})},
            {MAD_F64, 8, "r20 = r2 -r4 r6.2", Listing({"mad (8) r20:df r6.2<0>:df r2:df -r4:df"})},
            {I16_TO_I64, 8, "r20 = r2", Listing({"mov (8) r20:q r2<16;8,2>:w"})},
            {I32_TO_I64, 8, "r20 = #-1", Listing({"mov (8) r20:q -1:d"})},
            {F32_TO_F64, 8, "r20 = #0.5", Listing({"mov (8) r20:df 0.5:f"})},
            {I8_TO_U64, 8, "r20 r24 = -r2", Listing({"mov (8) r24:d r2<32;8,4>:b", "mov (8) r20:uq -r24:d"})},
            {U64_TO_U8, 8, "r20 r24 = r2", Listing({"mov (8) r24<2>:ud r2<4;4,1>:uq", "mov (8) r20<4>:ub r24<8;4,2>:ud"})},
            {MOV_IMM_PAIR, 8, "r20 = #1 #2", Listing({"mov (8) r20:uq 0x200000001:uq"})},
            {MOV_IMM_PAIR, 8, "r20 = #1 #2", Listing({"mov (8) r20<2>:ud 0x1:ud", "mov (8) r20.1<2>:ud 0x2:ud"}),
             WORKAROUND::SPLIT_IMM64_MOVE_ALT},
            {CMP_U64, 8, "r20 f1 = r2 r4.0",
             Listing({"cmp.ne.f0.1 (8) null:uq r2<4;4,1>:uq r4<0>:uq", "mov (8) r20:ud 0xffffffff:ud",
                      "(+f0.1) sel (8) r20:ud r20:ud 0x0:ud"})},
            {PAIR_JOIN, 8, "r20 = r2.2 r2.3", Listing({"mov (8) r20:uq r2.2<0>:uq"})},
            {PAIR_JOIN, 8, "r20 = r2.1 r2.2", Listing({"mov (8) r20<2>:ud r2.1<0>:ud", "mov (8) r20.1<2>:ud r2.2<0>:ud"})},
            {PAIR_JOIN, 16, "r20 = #1 #2",
             Listing({"mov (8) r20<2>:ud 0x1:ud", "mov (8) r20.1<2>:ud 0x2:ud", "mov (8) r22<2>:ud 0x1:ud {q1}",
                      "mov (8) r22.1<2>:ud 0x2:ud {q1}"})},
        });
    // The dwords are first spread over the result itself, one per 64-bit slot, and then extended
    // in place four lanes at a time, so no scratch operand is needed. An immediate skips this and
    // takes a single move.
    ExpectListings(g_cZul,
                   {
                       {I32_TO_I64, 8, "r20 = -r2",
                        Listing({"mov (8) r20<2>:d r2:d", "mov (4) r20:q -r20<8;4,2>:d", "mov (4) r21:q -r21<8;4,2>:d {nib}"})},
                       {I32_TO_I64, 8, "r20 = #5", Listing({"mov (8) r20:q 0x5:ud"})},
                   });

    // Even when no mask is wanted, the compare keeps one destination on this product, so code that
    // walks destinations must not take hasResult = false to mean none.
    CIRBench main, zul(g_cZul);
    EXPECT_EQ(Make(main, CMP_I64, 8, false)->GetDestinationCount(), 0u);
    EXPECT_EQ(Make(zul, CMP_I64, 8, false)->GetDestinationCount(), 1u);
}

TEST(Alu64, AMarkedBlockDoesLogicOneDwordAtATime)
{
    CIRBench bench;
    // The mark belongs to the block, so the instructions are appended to it and lowered through
    // LowerBlock. Immediate 9 splits into 0x9 and 0x0, and the single value r4.2 into r4.2 and
    // r4.3.
    bench.block->MarkSplitsWideLogic();
    bench.Append(Make(bench, AND_I64), "r20 = r2 #9");
    bench.Append(Make(bench, XOR_I64), "r22 = r2 r4.2");
    EXPECT_EQ(bench.LowerBlock(),
              Listing({"and (8) r20<2>:ud r2<8;4,2>:ud 0x9:ud", "and (8) r20.1<2>:ud r2.1<8;4,2>:ud 0x0:ud",
                       "xor (8) r22<2>:ud r2<8;4,2>:ud r4.2<0>:ud", "xor (8) r22.1<2>:ud r2.1<8;4,2>:ud r4.3<0>:ud"}));
}

TEST(Alu64, AMacroRefinesInRoundToNearestAndRestoresTheMode)
{
    CIRBench bench;
    const CIRInstructionRef macro = Make(bench, DIV_MACRO_F64);
    // The cast is unchecked and relies on the bench platform giving this class for the macro. The
    // variant must be set before lowering, as it selects the sequence.
    auto& reciprocal = static_cast<CIRAlu64InstructionLoomC&>(*macro);
    reciprocal.SetMacroVariant(MACRO_VARIANT::RECIPROCAL);
    const std::string code = bench.Lower(macro, "r20 r22 r24 r26 r28 r30 r40 f1 = r2 r4 r6 r8");
    const std::string restore = "mov (1) cr0:ud r40:ud {nomask switch}";
    // With divisor 3 and seed 0.33, r24 is the error 1 - 3 * 0.33 = 0.01, r28 becomes 0.3333, r30
    // its error 0.0001, and the last step gives 0.33333333. The mask 0xffffffcf clears bits 4 and
    // 5 of cr0, which r40 has saved. The mode returns before the last step, so that the final
    // rounding follows the caller's mode. The else branch needs its own restore because it
    // bypasses the first one.
    const std::string firstRegister =
        Listing({"mov (1) r40:ud cr0:ud {nomask switch}", "and (1) cr0:ud cr0:ud 0xffffffcf:ud {nomask switch}",
                 "math.divseed (4) r20.acc0:df r2.noacc:df r4.noacc:df {a16 f0.1}", "(-f0.1) if (8) jump=65537 update=65538",
                 "madrefine (4) r24.acc2:df r8.noacc:df -r4.noacc:df r20.acc0:df",
                 "madrefine (4) r28.acc4:df r20.acc0:df r24.acc2:df r20.acc0:df",
                 "madrefine (4) r30.acc5:df r8.noacc:df -r4.noacc:df r28.acc4:df",
                 "madrefine (4) r20.acc6:df r20.acc0:df r24.acc2:df r28.acc4:df", restore,
                 "madrefine (4) r20.noacc:df r28.acc4:df r20.acc6:df r30.acc5:df", "else (8) jump=65538 update=65538", restore,
                 "endif (8) jump=65539"});
    EXPECT_EQ(code.substr(0, firstRegister.size()), firstRegister);
    // The first register accounts for 13 lines; this count pins the length of the remainder
    // without spelling it out.
    EXPECT_EQ(std::ranges::count(code, '\n'), 25);
    EXPECT_NE(code.find("madrefine (4) r21.noacc:df r29.acc4:df r21.acc6:df r31.acc5:df {nib}"), std::string::npos) << code;

    // Destination 6 is r40, the saved control register, hence an integer among doubles.
    EXPECT_EQ(macro->Destination(6).DataType(), IR_TYPE::U32);
    EXPECT_TRUE(macro->IsDedicatedDestination(6) && !macro->IsDedicatedDestination(0) && !macro->IsPlainInstruction());
    // A square root is no valid variant of the division macro, so lowering must refuse it.
    reciprocal.SetMacroVariant(MACRO_VARIANT::SQUARE_ROOT);
    EXPECT_EQ(bench.Lower(macro), g_cNotLowered);
}

/// Runs the refinement steps of the first register on the host, from a rough estimate in r20, and returns the result.
double Refine(const std::string& code, std::map<uint32_t, double> registers)
{
    // Cutting at the first "else" leaves the steps for r20 alone, without those for r21. The seed
    // instruction is skipped like every other token that is not madrefine, so the estimate passed
    // in for r20 survives until a step overwrites it.
    std::istringstream lines(code.substr(0, code.find("else")));
    for (std::string mnemonic, width, result; lines >> mnemonic;)
    {
        if (mnemonic != "madrefine")
            continue;
        lines >> width >> result;
        double values[3] = {};
        for (double& value : values)
        {
            std::string name;
            lines >> name;
            const bool isNegated = name[0] == '-';
            // Skips the optional minus and the 'r'; stoul then stops at the dot, so "-r4.noacc:df"
            // reads register 4. A register that was neither passed in nor computed earlier makes
            // at() throw.
            value = (isNegated ? -1 : 1) * registers.at(static_cast<uint32_t>(std::stoul(name.substr(1u + isNegated))));
        }
        // The first printed source is the addend. A fused operation rounds just once, which keeps
        // the tiny error terms exact enough for the result to converge.
        registers[static_cast<uint32_t>(std::stoul(result.substr(1)))] = std::fma(values[1], values[2], values[0]);
    }
    return registers.at(20);
}

TEST(Alu64, TheMacrosConvergeAndHonourANegatedSource)
{
    CIRBench bench;
    // r6 and r8 supply the constants 0 and 1, which the callers of Refine put into the register
    // map.
    const auto divide = [&](const std::string& sources) {
        return bench.Lower(Make(bench, DIV_MACRO_F64), "r20 r22 r24 r26 r28 r30 r40 f1 = " + sources + " r6 r8");
    };
    EXPECT_DOUBLE_EQ(Refine(divide("r2 r4"), {{2, 7}, {4, 3}, {6, 0}, {8, 1}, {20, 0.33}}), 7.0 / 3);
    // The map still holds 3 for r4, as the sign comes from the operand text. The seed has to carry
    // the sign of the negated divisor, hence -0.33.
    EXPECT_DOUBLE_EQ(Refine(divide("r2 -r4"), {{2, 7}, {4, 3}, {6, 0}, {8, 1}, {20, -0.33}}), -7.0 / 3);
    EXPECT_EQ(divide("|r2| r4"), g_cNotLowered);

    // r2 holds -2 and is read negated, so the root is taken of 2. The seed 0.707 approximates 1 /
    // sqrt(2), while the steps leave the root itself in r20.
    const std::string root = bench.Lower(Make(bench, SQRT_MACRO_F64), "r20 r22 r24 r26 r28 r40 f1 = -r2 r4 r6 r8");
    EXPECT_DOUBLE_EQ(Refine(root, {{2, -2}, {4, 0}, {6, 1}, {8, 0.5}, {20, 0.707}}), std::sqrt(2.0));
}

TEST(Alu64, KnownIntegersBecomeImmediatesOnlyWhereTheHighHalfIsZero)
{
    struct SFoldCase
    {
        IR_OPCODE opcode;
        const char* operands;
        const char* code;
        // Value that must be on record for r20 after the fold; empty if nothing may be recorded.
        // Extending -1 sets the high half too, so that case records nothing, while 0xffffffff from
        // an unsigned source is kept.
        std::optional<uint32_t> known = {};
    };
    // r50 holds 0, r52 holds 5 and r54 holds 0xffffffff.
    const SFoldCase cases[] = {
        {ADD_U64, "r20 = r52 r2", "add (8) r20:uq r2<4;4,1>:uq 0x5:ud"},
        {ADD_I64, "r20 = r2 -r52", "add (8) r20:q r2<4;4,1>:q -r52<4;4,1>:q"},
        {ADD_I64, "r20 = -r2 r50", "add (8) r20:q -r2<4;4,1>:q 0x0:ud"},
        {AND_I64, "r20 = r2 r50", "and (8) r20:uq r2<4;4,1>:uq 0x0:ud"},
        {SUB_U64, "r20 = r52 r2", "add (8) r20:uq r52<4;4,1>:uq -r2<4;4,1>:uq"},
        {SUB_U64, "r20 = r2 r54", "add (8) r20:uq r2<4;4,1>:uq -r54<4;4,1>:uq"},
        {U32_TO_I64, "r20 = r54", "mov (8) r20:q 0xffffffff:ud", 0xFFFFFFFF},
        {U16_TO_U64, "r20 = r54", "mov (8) r20:uq 0xffff:ud", 0xFFFF},
        {I32_TO_I64, "r20 = r54", "mov (8) r20:q -1:d"},
    };
    // An add can swap its sources to put the constant last, but a subtraction cannot, so r52 stays
    // a register when it comes first. Subtracting 5 could be written as -5:d, whereas -0xffffffff
    // does not fit a signed dword, so r54 stays as well.
    for (const SFoldCase& test : cases)
    {
        CIRBench bench;
        for (const auto& [number, value] : {std::pair(50u, 0u), {52u, 5u}, {54u, ~0u}})
            ExpectOk(bench.constants.RecordRegisterConstant(number, {value, false, OPERAND_SELECTOR::FULL}));
        // An empty result means that the instruction was kept and changed in place at most, which
        // is why the block is lowered afterwards.
        EXPECT_FALSE(bench.Fold(bench.Append(Make(bench, test.opcode), test.operands)));
        EXPECT_EQ(bench.LowerBlock(), Listing({test.code}));
        const std::optional<SKnownConstant> known = bench.constants.FindRegisterConstant(20);
        EXPECT_EQ(known ? std::optional(known->value) : std::nullopt, test.known) << test.code;
    }

    CIRBench bench;
    CIRInstruction& add = bench.Append(Make(bench, ADD_I64), "r20 = r2 #0");
    const CIRInstruction& user = bench.Append(Make(bench, MOV_I64), "r22 = r20");
    // Adding zero is a plain copy, so the fold redirects the later reader from r20 to r2.
    bench.Fold(add);
    EXPECT_EQ(user.Source(0).Register(), 2u);
}

TEST(ChannelPair, ConstantsPassThroughAJoinAndASplit)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        ExpectOk(bench.constants.RecordRegisterConstant(2, {5, false, OPERAND_SELECTOR::FULL}));
        const auto join = [&](const std::string& result, const char* sources) -> CIRInstruction& {
            return bench.Append(Make(bench, PAIR_JOIN), result + sources);
        };

        // Both joins have known halves. LOOM_A has no MOV_IMM_PAIR, so no replacement can be made
        // there.
        const CIRInstructionRef small = bench.Fold(join("r20", " = r2 #0")), large = bench.Fold(join("r22", " = r2 #1"));
        ASSERT_EQ(small && large, family != LOOM_A);
        EXPECT_TRUE(!large || (large->Opcode() == MOV_IMM_PAIR && large->Destination(0).IsRegister(22) &&
                               large->Source(0).Immediate() == 5 && large->Source(1).Immediate() == 1));
        // The high half is 1, and only a 64-bit value with a zero high half can be recorded.
        EXPECT_FALSE(bench.constants.FindRegisterConstant(22));

        // r3 is unknown, so no replacement comes back; the known r2 still turns into an immediate
        // within the join, except on LOOM_A.
        CIRInstruction& partly = join("r24", " = r2 r3");
        EXPECT_FALSE(bench.Fold(partly));
        EXPECT_EQ(partly.Source(0).IsImmediate(), family != LOOM_A);

        // The value 5 recorded for r20 by the first join has to come apart again as 5 and 0, on
        // LOOM_A as well.
        bench.Fold(bench.Append(Make(bench, PAIR_SPLIT), "r30 r31 = r20"));
        EXPECT_EQ(bench.constants.FindRegisterConstant(30).value_or(SKnownConstant()).value, 5u);
        EXPECT_EQ(bench.constants.FindRegisterConstant(31).value_or(SKnownConstant()).value, 0u);
    }
}

// Only the low three bits matter. One multiple is enough for an AND, a shift left by 3 always
// yields one, and narrowing keeps those bits. For pairs the low half decides: #6 spoils the
// immediate pair, while r4 as the high half of a join does no harm. The high half of a split
// counts as no multiple.
TEST(Alu64, MultiplesOfEightAreFollowed)
{
    // Only r4 may be no multiple.
    const std::tuple<IR_OPCODE, const char*, bool> cases[] = {
        {ADD_I64, "r20 = r2 #8", true},     {ADD_I64, "r20 = r2 r4", false},      {AND_I64, "r20 = r4 r2", true},
        {SHL_I64, "r20 = r4 #3", true},     {SHL_I64, "r20 = r4 #2", false},      {SHR_I64, "r20 = r2 #0", false},
        {U64_TO_U8, "r20 r24 = r2", true},  {MOV_IMM_PAIR, "r20 = #6 #8", false}, {PAIR_JOIN, "r20 = r2 r4", true},
        {PAIR_SPLIT, "r20 r24 = r2", true}, {PAIR_SPLIT, "r24 r20 = r2", false},
    };
    for (const auto& [opcode, operands, isMultiple] : cases)
    {
        CIRBench bench;
        // A set bit means that the register may not be a multiple, so registers count as multiples
        // until something marks them.
        CBitVector nonMultiples;
        ASSERT_TRUE(nonMultiples.Set(4));
        bool changed = false;
        ExpectOk(bench.Append(Make(bench, opcode), operands).PropagateNonMultiple(8, nonMultiples, changed));
        EXPECT_EQ(nonMultiples.Test(20), !isMultiple) << static_cast<uint32_t>(opcode) << ": " << operands;
    }
}

TEST(Alu64, AUniformResultKeepsItsRegisterPair)
{
    CIRBench bench;
    const auto add = MADE(CreateAlu64Instruction, bench.pool, ADD_I64, bench.Platform(), 16, 4);
    // Channel group 2 starts at lane 16, and each register holds four 64-bit lanes, so part 3
    // begins at lane 28, which is eighth 7.
    add->SetChannelGroup(2);
    SetOperands(*add, "r20 = r2 r6");
    EXPECT_EQ(add->GetExecutionGroupCode(0, 3), EighthLanes(7));
    // The result shrinks from four registers to two but still fills r20 and r21, with every lane
    // holding the same value. That is why it is written with all lanes enabled.
    static_cast<CIRAluInstruction&>(*add).DemoteToSimd8Form();
    EXPECT_EQ(add->Destination(0).RegisterCount(), 2u);
    EXPECT_EQ(add->GetExecutionGroupCode(0, 1), LANE_GROUP::ALL);
    EXPECT_EQ(bench.Lower(add), Listing({"add (8) r20:q r2<0>:q r6<0>:q {nomask}"}));

    // Destination 0 packs eight dwords into a register, so its part 1 is a quarter; destination 1,
    // the scratch, holds four lanes per register, so its part 2 is an eighth.
    const CIRInstructionRef narrow = Make(bench, I64_TO_I32, 16);
    EXPECT_EQ(narrow->GetExecutionGroupCode(0, 1), QuarterLanes(1));
    EXPECT_EQ(narrow->GetExecutionGroupCode(1, 2), EighthLanes(2));
}

} // namespace
} // namespace TARN
