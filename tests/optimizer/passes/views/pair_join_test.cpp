/*
 * Builds small IR programs, runs CPairJoinPass over them and compares the printed result with text
 * worked out by hand. Build fills an SBuilt with one block from an SPairCase, and BuildFusion
 * fills it with a conditional and its merges from an SFusionCase; Join then runs the pass on the
 * optimizer that SBuilt holds. The chains of definitions and uses have to know the whole program
 * before the pass runs, so both builders turn tracking on before they insert pairs. The same two
 * tables also drive the runs in which allocations are refused, and the OpenCL rewrites are run
 * again for an earlier render core family.
 */
#include "optimizer/passes/views/pair_join.h"

#include "compiler/target/client.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/alu64/channel_pair_instruction.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN
{
namespace
{

// Given to the translator and to both kinds of pair instruction, so that the whole program has one
// width.
constexpr uint32_t g_cLanes = 8;

/// One instruction, put in before the instruction at `before` of the one block: a split of `sources[0]` into the two
/// destinations, a join of the two sources into the one destination, or an ALU instruction. A source made by `Imm` is an
/// immediate.
struct SPairInstruction
{
    // Anything other than PAIR_JOIN and PAIR_SPLIT goes through the builder's Alu in Build, which
    // reads two sources, so such an entry must list both.
    IR_OPCODE opcode;
    // For an ALU instruction with two destinations the high word comes first and the low word
    // second, as in {20, 10}, where r10 gets the low word.
    std::vector<uint32_t> destinations;
    // Only joins and ALU instructions may have immediates here. The source of a split is taken as
    // a register number without a look at the immediate bit.
    std::vector<uint32_t> sources;
};

/// ALU instructions that go in before the pair instructions.
using CBuild = ErrorCode (*)(const CIRBuilder& ir);

// One row of the table: a program, what is put into it, and the block expected after the pass for
// each client.
struct SPairCase
{
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    const char* program; ///< the instructions that the pair instructions go among, before the end
    // Counts the instructions of `program` that stay in front: with "r1 = ; store r4" and 1, the
    // new ones land between the definition of r1 and the store. It must not exceed the number of
    // instructions there.
    uint32_t before;
    // They go in in this order, so an instruction that reads a register must follow the one that
    // writes it.
    std::vector<SPairInstruction> pairs;
    /// Worked out by hand, for Direct3D and for OpenCL.
    const char* forDirect3D;
    // Same notation as for Direct3D: destinations and register sources only. Opcodes, widths and
    // immediates don't show, which is why some rows also need `rewritten`.
    const char* forOpenCL;
    // Runs before the pairs are inserted and at the same place, so its results can be read by
    // them. Null when the row needs nothing beyond `pairs`.
    CBuild build = nullptr;
    /// For OpenCL, the instruction that takes the join's place, in full.
    const char* rewritten = nullptr;
};

using enum IR_OPCODE;
// Marks an entry of `sources` as an immediate. Register numbers therefore have to stay below this
// bit.
constexpr uint32_t g_cImmediate = 1u << 31;
// Leaves 31 bits for the value: Imm(8) is 0x80000008, and Half takes the mark off again to give 8.
// A value with the top bit set would lose it on the way.
constexpr uint32_t Imm(uint32_t value)
{
    return g_cImmediate | value;
}
constexpr uint32_t g_cZero = Imm(0);

// Puts the zero in a register, so that the pass has to look through the move to find it.
ErrorCode ZeroByMove(const CIRBuilder& ir)
{
    return ir.Alu(MOV, IRRegister(2), IRImmediate(0u));
}

/// r5 is x, r6 its sign, from `x` (r5 or a second computation of the same value).
ErrorCode SignOf(const CIRBuilder& ir, uint32_t x, uint32_t shift)
{
    // r5 is a sum rather than r1 itself, so the join's low half has a definition of its own that a
    // second computation can repeat.
    TARN_TRY(ir.Alu(ADD_I32, IRRegister(5), IRRegister(1), IRRegister(1)));
    if (x != 5)
        TARN_TRY(ir.Alu(ADD_I32, IRRegister(x), IRRegister(1), IRRegister(1)));
    // Only a shift by 31 gives the high word of the signed conversion. For x = 0x40000000 a shift
    // by 31 gives 0, but a shift by 30 gives 1, so the row that passes 30 must stay as it is.
    return ir.Alu(ASR, IRRegister(6), IRRegister(x), IRImmediate(shift));
}

/// z * c in halves, of the halves y, w of r1: (low word of y * c, high word of y * c + low word of w * c).
std::vector<SPairInstruction> ProductInHalves(uint32_t factor)
{
    // With z = 0x180000000 and a factor of 12, y is 0x80000000 and w is 1. y * 12 is 0x600000000,
    // so r10 = 0 and r20 = 6; w * 12 gives r11 = 12; r12 = 6 + 12 = 18. The join is 18 * 2^32,
    // which is z * 12.
    return {{PAIR_SPLIT, {2, 3}, {1}},
            {MUL_WIDE_U32, {20, 10}, {2, Imm(factor)}},
            {MUL_WIDE_I32, {21, 11}, {3, Imm(factor)}},
            {ADD_I32, {12}, {20, 11}},
            {PAIR_JOIN, {4}, {10, 12}}};
}

/// The product in halves as it stands, where nothing is folded.
constexpr const char* g_cProductInHalvesUnchanged =
    "r1 = ; r2 r3 = r1 ; r20 r10 r0 = r2 ; r21 r11 r0 = r3 ; r12 = r20 r11 ; r4 = r10 r12 ; store r4 ; store";

// For Direct3D only the first row folds; the others have to come out as they went in. The last
// "store" in each text is the block's "end". r64 and r66 are registers the pass adds, two numbers
// apart because each holds a whole 64-bit value. The factors show where the multiply rewrite
// stops: 2 is one shift by 1, 12 = 8 + 4 is two shifts and a sum, while 14 and 7 have three bits
// set, 0 has none, and all three stay. The first row is also used by the test of the option.
const SPairCase g_cPairCases[] = {
    {"RejoinedHalvesReadTheSplitValue",
     "r1 = ; store r4",
     1,
     {{PAIR_SPLIT, {2, 3}, {1}}, {PAIR_JOIN, {4}, {2, 3}}},
     "r1 = ; store r1 ; store",
     "r1 = ; store r1 ; store"},
    {"SwappedHalvesStay",
     "r1 = ; store r4",
     1,
     {{PAIR_SPLIT, {2, 3}, {1}}, {PAIR_JOIN, {4}, {3, 2}}},
     "r1 = ; r2 r3 = r1 ; r4 = r3 r2 ; store r4 ; store",
     "r1 = ; r2 r3 = r1 ; r4 = r3 r2 ; store r4 ; store"},
    {"HalvesOfTwoSplitsStay",
     "r1 = ; r6 = ; store r4",
     2,
     {{PAIR_SPLIT, {2, 3}, {1}}, {PAIR_SPLIT, {7, 8}, {6}}, {PAIR_JOIN, {4}, {2, 8}}},
     "r1 = ; r6 = ; r2 r3 = r1 ; r7 r8 = r6 ; r4 = r2 r8 ; store r4 ; store",
     "r1 = ; r6 = ; r2 r3 = r1 ; r7 r8 = r6 ; r4 = r2 r8 ; store r4 ; store"},
    {"ImmediateHalfStays",
     "r1 = ; store r4",
     1,
     {{PAIR_SPLIT, {2, 3}, {1}}, {PAIR_JOIN, {4}, {2, g_cZero}}},
     "r1 = ; r2 r3 = r1 ; r4 = r2 ; store r4 ; store",
     "r1 = ; r2 r3 = r1 ; r4 = r2 ; store r4 ; store"},
    // For OpenCL the two producers write the split's halves themselves.
    {"SplitOfJoinedSingleUseHalvesGoes",
     "r1 = ; r2 = ; store r6 r7",
     2,
     {{PAIR_JOIN, {3}, {1, 2}}, {PAIR_SPLIT, {6, 7}, {3}}},
     "r1 = ; r2 = ; r3 = r1 r2 ; r6 r7 = r3 ; store r6 r7 ; store",
     "r6 = ; r7 = ; store r6 r7 ; store"},
    {"HalfReadElsewhereKeepsTheSplit",
     "r1 = ; r2 = ; store r6 r7 r1",
     2,
     {{PAIR_JOIN, {3}, {1, 2}}, {PAIR_SPLIT, {6, 7}, {3}}},
     "r1 = ; r2 = ; r3 = r1 r2 ; r6 r7 = r3 ; store r6 r7 r1 ; store",
     "r1 = ; r2 = ; r3 = r1 r2 ; r6 r7 = r3 ; store r6 r7 r1 ; store"},
    {"JoinReadElsewhereKeepsTheSplit",
     "r1 = ; r2 = ; store r6 r7 r3",
     2,
     {{PAIR_JOIN, {3}, {1, 2}}, {PAIR_SPLIT, {6, 7}, {3}}},
     "r1 = ; r2 = ; r3 = r1 r2 ; r6 r7 = r3 ; store r6 r7 r3 ; store",
     "r1 = ; r2 = ; r3 = r1 r2 ; r6 r7 = r3 ; store r6 r7 r3 ; store"},
    {"OneValueTwiceKeepsTheSplit",
     "r1 = ; store r6 r7",
     1,
     {{PAIR_JOIN, {3}, {1, 1}}, {PAIR_SPLIT, {6, 7}, {3}}},
     "r1 = ; r3 = r1 r1 ; r6 r7 = r3 ; store r6 r7 ; store",
     "r1 = ; r3 = r1 r1 ; r6 r7 = r3 ; store r6 r7 ; store"},
    // From LoomC on, for OpenCL, a zero or the sign as the high half makes the join a conversion.
    {"ZeroHighHalfMakesTheUnsignedConversion",
     "r1 = ; store r4",
     1,
     {{PAIR_JOIN, {4}, {1, g_cZero}}},
     "r1 = ; r4 = r1 ; store r4 ; store",
     "r1 = ; r4 = r1 ; store r4 ; store",
     nullptr,
     "U32_TO_I64 (8) r4:x2 = r1"},
    {"MovedZeroHighHalfMakesTheUnsignedConversion",
     "r1 = ; store r4",
     1,
     {{PAIR_JOIN, {4}, {1, 2}}},
     "r1 = ; r2 = ; r4 = r1 r2 ; store r4 ; store",
     "r1 = ; r4 = r1 ; store r4 ; store",
     ZeroByMove,
     "U32_TO_I64 (8) r4:x2 = r1"},
    {"ZeroMovedUnderOtherControlsStays",
     "r1 = ; store r4",
     1,
     {{PAIR_JOIN, {4}, {1, 2}}},
     "r1 = ; r2 = ; r4 = r1 r2 ; store r4 ; store",
     "r1 = ; r2 = ; r4 = r1 r2 ; store r4 ; store",
     [](const CIRBuilder& ir) { return ir.NoMask().Alu(MOV, IRRegister(2), IRImmediate(0u)); }},
    {"SignHighHalfMakesTheSignedConversion",
     "r1 = ; store r4",
     1,
     {{PAIR_JOIN, {4}, {5, 6}}},
     "r1 = ; r5 = r1 r1 ; r6 = r5 ; r4 = r5 r6 ; store r4 ; store",
     "r1 = ; r5 = r1 r1 ; r4 = r5 ; store r4 ; store",
     [](const CIRBuilder& ir) { return SignOf(ir, 5, 31); },
     "I32_TO_I64 (8) r4:x2 = r5"},
    {"SignOfASecondComputationOfTheValue",
     "r1 = ; store r4",
     1,
     {{PAIR_JOIN, {4}, {5, 6}}},
     "r1 = ; r5 = r1 r1 ; r7 = r1 r1 ; r6 = r7 ; r4 = r5 r6 ; store r4 ; store",
     "r1 = ; r5 = r1 r1 ; r4 = r5 ; store r4 ; store",
     [](const CIRBuilder& ir) { return SignOf(ir, 7, 31); },
     "I32_TO_I64 (8) r4:x2 = r5"},
    {"ShiftOtherThanTheSignStays",
     "r1 = ; store r4",
     1,
     {{PAIR_JOIN, {4}, {5, 6}}},
     "r1 = ; r5 = r1 r1 ; r6 = r5 ; r4 = r5 r6 ; store r4 ; store",
     "r1 = ; r5 = r1 r1 ; r6 = r5 ; r4 = r5 r6 ; store r4 ; store",
     [](const CIRBuilder& ir) { return SignOf(ir, 5, 30); }},
    // (y << 8, (w << 8) | (y >> 24)) of the halves y, w of r1.
    {"ShiftedSplitHalvesMakeTheWideShift",
     "r1 = ; store r4",
     1,
     {{PAIR_SPLIT, {2, 3}, {1}},
      {SHL, {10}, {2, Imm(8)}},
      {SHL, {11}, {3, Imm(8)}},
      {SHR, {12}, {2, Imm(24)}},
      {OR, {13}, {11, 12}},
      {PAIR_JOIN, {4}, {10, 13}}},
     "r1 = ; r2 r3 = r1 ; r10 = r2 ; r11 = r3 ; r12 = r2 ; r13 = r11 r12 ; r4 = r10 r13 ; store r4 ; store",
     "r1 = ; r4 = r1 ; store r4 ; store",
     nullptr,
     "SHL_I64 (8) r4:x2 = r1:x2 #0x8"},
    {"HighWordOfAnotherSplitStays",
     "r1 = ; r5 = ; store r4",
     2,
     {{PAIR_SPLIT, {2, 3}, {1}},
      {PAIR_SPLIT, {6, 7}, {5}},
      {SHL, {10}, {2, Imm(8)}},
      {SHL, {11}, {7, Imm(8)}},
      {SHR, {12}, {2, Imm(24)}},
      {OR, {13}, {11, 12}},
      {PAIR_JOIN, {4}, {10, 13}}},
     "r1 = ; r5 = ; r2 r3 = r1 ; r6 r7 = r5 ; r10 = r2 ; r11 = r7 ; r12 = r2 ; r13 = r11 r12 ; r4 = r10 r13 ; store r4 ; "
     "store",
     "r1 = ; r5 = ; r2 r3 = r1 ; r6 r7 = r5 ; r10 = r2 ; r11 = r7 ; r12 = r2 ; r13 = r11 r12 ; r4 = r10 r13 ; store r4 ; "
     "store"},
    // (x << 4, ((x >> 31) << 4) | (x >> 28)): the signed conversion of x, shifted.
    {"ShiftedSignExtensionMakesTheConversionAndTheWideShift",
     "r1 = ; store r4",
     1,
     {{ASR, {9}, {1, Imm(31)}},
      {SHL, {10}, {1, Imm(4)}},
      {SHL, {11}, {9, Imm(4)}},
      {SHR, {12}, {1, Imm(28)}},
      {OR, {13}, {11, 12}},
      {PAIR_JOIN, {4}, {10, 13}}},
     "r1 = ; r9 = r1 ; r10 = r1 ; r11 = r9 ; r12 = r1 ; r13 = r11 r12 ; r4 = r10 r13 ; store r4 ; store",
     "r1 = ; r64 = r1 ; r4 = r64 ; store r4 ; store",
     nullptr,
     "SHL_I64 (8) r4:x2 = r64:x2 #0x4"},
    // A product by a constant in halves.
    {"MultiplyByTwoIsOneShift", "r1 = ; store r4", 1, ProductInHalves(2), g_cProductInHalvesUnchanged,
     "r1 = ; r4 = r1 ; store r4 ; store", nullptr, "SHL_I64 (8) r4:x2 = r1:x2 #0x1"},
    {"MultiplyByTwelveIsTwoShiftsAndTheirSum", "r1 = ; store r4", 1, ProductInHalves(12), g_cProductInHalvesUnchanged,
     "r1 = ; r64 = r1 ; r66 = r1 ; r4 = r64 r66 ; store r4 ; store", nullptr, "ADD_I64 (8) r4:x2 = r64:x2 r66:x2"},
    {"MultiplyByFourteenStays", "r1 = ; store r4", 1, ProductInHalves(14), g_cProductInHalvesUnchanged,
     g_cProductInHalvesUnchanged, nullptr, nullptr},
    {"MultiplyBySevenStays", "r1 = ; store r4", 1, ProductInHalves(7), g_cProductInHalvesUnchanged, g_cProductInHalvesUnchanged,
     nullptr, nullptr},
    {"MultiplyByZeroStays", "r1 = ; store r4", 1, ProductInHalves(0), g_cProductInHalvesUnchanged, g_cProductInHalvesUnchanged,
     nullptr, nullptr},
};

// Makes a 32-bit operand: the immediate without its mark, or one register. Whole values are made
// with a size of 2 in MakePair instead.
SIROperand Half(uint32_t number)
{
    return (number & g_cImmediate) ? SIROperand::MakeImmediate(number & ~g_cImmediate) : SIROperand::MakeSource(number, 1);
}

// Only creates the instruction; the caller inserts it. `made` is set on success alone, so after a
// failure it still holds what it held before.
ErrorCode MakePair(CObjectPool& pool, const PLATFORM_STR& platform, const SPairInstruction& pair, CIRInstructionRef& made)
{
    if (pair.opcode == PAIR_JOIN)
    {
        CRefPtr<CIRChannelPairMoveInstructionLoomA> join;
        // One destination and two sources, the reverse of the split below.
        TARN_TRY(CreateChannelPairMoveInstruction(join, pool, PAIR_JOIN, platform, g_cLanes, 1, 2));
        join->Source(0) = Half(pair.sources[0]);
        join->Source(1) = Half(pair.sources[1]);
        // The destination is the whole value, hence the size of 2, while each source is a half of
        // size 1. Source 0 is the low half and source 1 the high half.
        join->SetDestinationOperand(0, SIROperand::MakeSource(pair.destinations[0], 2));
        made = std::move(join);
        return ErrorCode::Ok();
    }
    CRefPtr<CIRChannelPairInstruction> split;
    TARN_TRY(CreateChannelPairInstruction(split, pool, platform, g_cLanes, 2, 1));
    // The whole value is read once and written out as two halves, the low one to destination 0 and
    // the high one to destination 1.
    split->Source(0) = SIROperand::MakeSource(pair.sources[0], 2);
    split->SetDestinationOperand(0, SIROperand::MakeSource(pair.destinations[0], 1));
    split->SetDestinationOperand(1, SIROperand::MakeSource(pair.destinations[1], 1));
    made = std::move(split);
    return ErrorCode::Ok();
}

// Everything one run of the pass needs. It is made afresh for each client and row, so no run sees
// what an earlier one changed.
struct SBuilt
{
    explicit SBuilt(CLIENT client, RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_D) : target(family, client) {}

    // Has to be declared before `translator`, whose initializer uses it: members are initialized
    // in the order of their declaration.
    CTestTarget target;
    CTestTranslator translator{target, g_cLanes, false};
    CRefPtr<CSimdRegisterMap> map;
    // Empty until Build or BuildFusion has created it, and declared last, so it is released before
    // the members above.
    CRefPtr<COptimizer> optimizer;

    // The entry block of the first function. Valid only once the optimizer exists, and the whole
    // program only for rows built by Build.
    CBasicBlock& Block() const { return *optimizer->GetFirstFunctionRecord()->GetFlowGraph()->GetBlock(0); }
};

// Starts from a program that is nothing but "end" and grows it through insertions, first the lines
// of `program`, then those of `build`, then the pairs.
ErrorCode Build(SBuilt& built, const SPairCase& test)
{
    built.translator.text = "end";
    TARN_TRY(CreateTestOptimizer(built.target, built.translator, built.map, built.optimizer));
    built.optimizer->SetClient(built.target.GetClient());
    built.optimizer->Chains().SetTracking(true);
    // The pass is switched on here for all rows; a test that wants it off has to clear the option
    // after this call.
    built.optimizer->Options().Set(OPTION::FOLD_PAIR_JOINS, true);
    TARN_TRY(built.optimizer->GetFirstFunctionRecord()->GetFlowGraph()->ComputeDominators());
    CBasicBlock& block = built.Block();
    // Put in with the chains on, so that they know every definition and use.
    CIRInstructionList lines(built.optimizer->Pool());
    TARN_TRY(ParseIRInstructions(test.program, lines.Pool(), built.target.GetPlatform(), lines));
    // The block's last instruction is its "end", and inserting before it each time keeps the lines
    // in the order of the text.
    for (CIRPosition line = lines.begin(); line != lines.end(); ++line)
        TARN_TRY(block.InsertInstructionBefore(block.end().Previous(), *line.Cell()));
    lines.Clear();
    // Found only after the program's lines are in, since it counts them. The builder then inserts
    // before this one instruction every time, so later insertions follow earlier ones.
    CIRPosition position = block.begin();
    for (uint32_t index = 0; index < test.before; ++index)
        ++position;
    const CIRBuilder ir = CIRBuilder(block).Before(position);
    if (test.build)
        TARN_TRY(test.build(ir));
    for (const SPairInstruction& pair : test.pairs)
    {
        if (pair.opcode != PAIR_JOIN && pair.opcode != PAIR_SPLIT)
        {
            CRefPtr<CIRAluInstruction> alu;
            TARN_TRY(ir.Alu(pair.opcode, IRRegister(pair.destinations[0]), Half(pair.sources[0]), Half(pair.sources[1]), &alu));
            // The low half of a wide multiply.
            if (pair.destinations.size() == 2)
            {
                alu->SetDestinationRegister(1, pair.destinations[1]);
                // The builder was given the first destination alone. The second is added
                // afterwards, so its definition has to be entered in the chains here; the low
                // words r10 and r11 of the products are found through it.
                TARN_TRY(built.optimizer->Chains().SetDefinition(pair.destinations[1], alu.Get()));
            }
            continue;
        }
        CIRInstructionRef made;
        TARN_TRY(MakePair(built.optimizer->Pool(), built.target.GetPlatform(), pair, made));
        TARN_TRY(ir.Insert(std::move(made)));
    }
    return ErrorCode::Ok();
}

// Runs the pass as for a compute shader. All tests go through here, so they differ only in the
// program, the target and the options.
ErrorCode Join(COptimizer& optimizer)
{
    return RunPass<CPairJoinPass>(
        optimizer, [](CPairJoinPass& pass) { return pass.Run(); }, SHADER_TYPE::COMPUTE);
}

class PairJoin : public testing::TestWithParam<SPairCase>
{
};

// Each row is built twice, since the pass changes the block in place and the two clients expect
// different results.
TEST_P(PairJoin, FoldsWhatThePairsUndo)
{
    const SPairCase& test = GetParam();
    for (const CLIENT client : {CLIENT::D3D12, CLIENT::OPENCL})
    {
        SCOPED_TRACE(client == CLIENT::OPENCL ? "OpenCL" : "Direct3D");
        SBuilt built(client);
        ASSERT_TRUE(Build(built, test).Succeeded());
        // The full print is kept for the changed flag below: the short form would miss a rewrite
        // that alters only an opcode, such as a join with zero turned into U32_TO_I64.
        const std::string before = PrintInstructions(built.Block().Instructions());
        ASSERT_TRUE(Join(*built.optimizer).Succeeded());
        const std::string after = PrintInstructions(built.Block().Instructions());
        EXPECT_EQ(CIRProgram::Instructions(built.Block()), client == CLIENT::OPENCL ? test.forOpenCL : test.forDirect3D);
        if (client == CLIENT::OPENCL && test.rewritten)
        {
            // The short text "r1 = ; r4 = r1" would fit a conversion, a shift or a copy alike;
            // this search tells them apart.
            EXPECT_NE(after.find(test.rewritten), std::string::npos) << after;
        }
        // The flag must hold in both directions: set when the block was altered, and clear when a
        // row was left alone.
        EXPECT_EQ(built.optimizer->GetProgramFeatures().Has(PROGRAM_FEATURE::LAST_PASS_CHANGED), after != before);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, PairJoin, testing::ValuesIn(g_cPairCases), [](const auto& test) { return test.param.name; });

// Uses the row that folds for both clients when the option is on, so an unchanged block can only
// come from the option.
TEST(PairJoinOption, OffChangesNothing)
{
    SBuilt built(CLIENT::OPENCL);
    ASSERT_TRUE(Build(built, g_cPairCases[0]).Succeeded());
    built.optimizer->Options().Set(OPTION::FOLD_PAIR_JOINS, false);
    const std::string before = CIRProgram::Instructions(built.Block());
    ASSERT_TRUE(Join(*built.optimizer).Succeeded());
    EXPECT_EQ(CIRProgram::Instructions(built.Block()), before);
    EXPECT_FALSE(built.optimizer->GetProgramFeatures().Has(PROGRAM_FEATURE::LAST_PASS_CHANGED));
}

// Runs the rows that name a rewritten instruction on LOOM_B, with the OpenCL client that gets the
// rewrite on the default family, and expects that instruction to be absent.
TEST(PairJoinBeforeLoomC, OnlyForwardsRejoinedPairs)
{
    for (const SPairCase& test : g_cPairCases)
    {
        if (!test.rewritten)
            continue;
        SCOPED_TRACE(test.name);
        SBuilt built(CLIENT::OPENCL, RENDER_CORE_FAMILY::LOOM_B);
        ASSERT_TRUE(Build(built, test).Succeeded());
        ASSERT_TRUE(Join(*built.optimizer).Succeeded());
        EXPECT_EQ(PrintInstructions(built.Block().Instructions()).find(test.rewritten), std::string::npos);
    }
}

/// A conditional whose two ways split a value each, merged in halves after it and joined again. B0 splits r1 into r2 and
/// r3, the arm splits r5 into r6 and r7; the merges r10 and r11 follow the label, and r4 joins them.
struct SFusionCase
{
    const char* name;
    // Must define r10 and r11, which the join reads. In each merge the first source comes from B0
    // and the second from the arm.
    const char* merges;
    const char* fused; ///< worked out by hand, a block to a line
};

const SFusionCase g_cFusionCases[] = {
    // The halves travel only together: the values go whole, and the merges of the high halves and their zeros go.
    {"HalvesMergedAlikeAreCarriedWhole", "phi r10 = r2 r6 ; phi r11 = r3 r7",
     "r1 = ; r5 = ; r2 = r1 ; if\n"
     "store r8 ; r6 = r5\n"
     "L1: ; endif ; r10 = r2 r6 ; r4 = r10 ; store r4 ; store"},
    // The high halves merged from the other ways: the join takes halves of two different values, which stay apart.
    {"HalvesMergedCrosswiseStayApart", "phi r10 = r2 r6 ; phi r11 = r7 r3",
     "r1 = ; r5 = ; r2 r3 = r1 ; if\n"
     "store r8 ; r6 r7 = r5\n"
     "L1: ; endif ; r10 = r2 r6 ; r11 = r7 r3 ; r4 = r10 r11 ; store r4 ; store"},
    // A high half that a 32-bit instruction reads keeps the whole group in halves.
    {"HalfReadAloneKeepsTheGroupApart", "phi r10 = r2 r6 ; phi r11 = r3 r7 ; r12 = r11 r11 ; store r12",
     "r1 = ; r5 = ; r2 r3 = r1 ; if\n"
     "store r8 ; r6 r7 = r5\n"
     "L1: ; endif ; r10 = r2 r6 ; r11 = r3 r7 ; r12 = r11 r11 ; store r12 ; r4 = r10 r11 ; store r4 ; store"},
    // One merge of both halves: no pair of merges to carry them.
    {"OneMergeOfBothHalvesStaysApart", "phi r10 = r2 r7 ; phi r11 = r10 r6",
     "r1 = ; r5 = ; r2 r3 = r1 ; if\n"
     "store r8 ; r6 r7 = r5\n"
     "L1: ; endif ; r10 = r2 r7 ; r11 = r10 r6 ; r4 = r10 r11 ; store r4 ; store"},
};

// Unlike Build, this hands the whole control flow to the translator as text and adds only the two
// splits and the join afterwards.
ErrorCode BuildFusion(SBuilt& built, const SFusionCase& test)
{
    const std::string text =
        std::string("r1 = ; r5 = ; if L1 r9 ; store r8 ; L1: ; endif ; ") + test.merges + " ; store r4 ; end";
    built.translator.text = text;
    TARN_TRY(CreateTestOptimizer(built.target, built.translator, built.map, built.optimizer));
    built.optimizer->SetClient(built.target.GetClient());
    built.optimizer->Chains().SetTracking(true);
    built.optimizer->Options().Set(OPTION::FOLD_PAIR_JOINS, true);
    // The instructions came from the text before tracking was on, so the chains have to be told of
    // them here. Pairs inserted after this point are picked up as they go in.
    TARN_TRY(TrackAllInstructions(*built.optimizer));
    CFlowGraph& graph = *built.optimizer->GetFirstFunctionRecord()->GetFlowGraph();
    TARN_TRY(graph.ComputeDominators());
    const auto insert = [&](CBasicBlock& block, CIRPosition before, const SPairInstruction& pair) {
        CIRInstructionRef made;
        TARN_TRY(MakePair(built.optimizer->Pool(), built.target.GetPlatform(), pair, made));
        return CIRBuilder(block).Before(before).Insert(std::move(made));
    };
    CBasicBlock& entry = *graph.GetBlock(0);
    // In front of the entry block's last instruction, the "if", so that r2 and r3 are defined
    // before control leaves the block.
    TARN_TRY(insert(entry, entry.end().Previous(), {PAIR_SPLIT, {2, 3}, {1}}));
    CBasicBlock& arm = *graph.GetBlock(1);
    // The arm has no branch at its end, so the split goes in last, after the store of r8.
    TARN_TRY(insert(arm, arm.end(), {PAIR_SPLIT, {6, 7}, {5}}));
    // The join goes in before the last store, the one of r4.
    CBasicBlock& after = *graph.GetBlock(2);
    // Counted from the end, because the merges differ in length between rows and one of them has a
    // store of its own: one step back is "end", two steps back is the store of r4.
    CIRPosition store = after.end().Previous().Previous();
    return insert(after, store, {PAIR_JOIN, {4}, {10, 11}});
}

TEST(PairJoinFusion, CarriesWholeOnlyTheValuesWhoseHalvesTravelTogether)
{
    for (const SFusionCase& test : g_cFusionCases)
    {
        SCOPED_TRACE(test.name);
        SBuilt built(CLIENT::OPENCL);
        ASSERT_TRUE(BuildFusion(built, test).Succeeded());
        ASSERT_TRUE(Join(*built.optimizer).Succeeded());
        std::string printed;
        // Puts a line break between blocks but none before the first, to match the layout of
        // `fused`.
        for (const CRefPtr<CBasicBlock>& block : built.optimizer->GetFirstFunctionRecord()->GetFlowGraph()->Blocks())
            printed += (printed.empty() ? "" : "\n") + CIRProgram::Instructions(*block);
        EXPECT_EQ(printed, test.fused);
    }
}

// The short form shows "r10 = r2 r6" for a 32-bit and a 64-bit merge alike. This test reads the
// full print, where ":x2" proves that the copies and the merge carry both halves.
TEST(PairJoinFusion, WidensTheMergeAndCopiesTheWholeValue)
{
    SBuilt built(CLIENT::OPENCL);
    ASSERT_TRUE(BuildFusion(built, g_cFusionCases[0]).Succeeded());
    ASSERT_TRUE(Join(*built.optimizer).Succeeded());
    const CFlowGraph& graph = *built.optimizer->GetFirstFunctionRecord()->GetFlowGraph();
    const std::string entry = PrintInstructions(graph.GetBlock(0)->Instructions());
    const std::string after = PrintInstructions(graph.GetBlock(2)->Instructions());
    EXPECT_NE(entry.find("COPY (8) r2:x2 = r1:x2"), std::string::npos) << entry;
    EXPECT_NE(after.find("PHI (8) r10:x2 = r2:x2 r6:x2"), std::string::npos) << after;
    EXPECT_NE(after.find("COPY (8) r4:x2 = r10:x2"), std::string::npos) << after;
}

TEST(PairJoinFusionUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const SFusionCase& test : g_cFusionCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn(
            [&]() -> ErrorCode {
                // Built inside the lambda, so every attempt starts from nothing and has released
                // all it held by the time its result is looked at. Refusals thus reach the
                // building of the program as well as the pass.
                SBuilt built(CLIENT::OPENCL);
                TARN_TRY(BuildFusion(built, test));
                return Join(*built.optimizer);
            },
            1, TARN::Test::REFUSAL_REPORT::ANY_FAILURE);
    }
}

// Does the same for the single-block rows, whose rewrites create conversions, shifts and sums that
// the fusion rows don't.
TEST(PairJoinUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const SPairCase& test : g_cPairCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn(
            [&]() -> ErrorCode {
                SBuilt built(CLIENT::OPENCL);
                TARN_TRY(Build(built, test));
                return Join(*built.optimizer);
            },
            1, TARN::Test::REFUSAL_REPORT::ANY_FAILURE);
    }
}

} // namespace
} // namespace TARN
