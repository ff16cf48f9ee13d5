/*
 * Checks how the operands of an instruction settle on a view, which is a width (whole, 16 or 8
 * bits) plus a packing flag. It works at three levels: single facts about views, the record that
 * settles one instruction, and COperandViewPass on a one-block program. Operands go in as text
 * through SetOperands and come back as text through DescribeViews, so the table cases compare
 * short strings such as "16p = 8 W". RunOnProgram builds the program, runs one step of the pass
 * and collects these strings. Register numbers and register counts do not appear in them, so
 * separate tests read those from the operands directly.
 */
#include "optimizer/passes/views/operand_views.h"

#include "compiler/target/workarounds.h"
#include "ir/basic_block.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/markers/payload_usage.h"
#include "support/float_formats.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/operand_text.h"
#include "tests/support/ir/test_instruction.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPERAND_SELECTOR;

/// One operand's view: W whole, 16 or 8, ? undecided; p packed, ! a fixed destination.
std::string DescribeView(const SIROperand& operand, bool isDestination)
{
    std::string text;
    switch (operand.Selector())
    {
    case FULL: text = "W"; break;
    case BITS16: text = "16"; break;
    case BITS8: text = "8"; break;
    case ANY: text = "?"; break;
    }
    if (operand.IsPacked())
        text += "p";
    // The mark is printed for destinations only, so a narrowed flag on a source never shows up in
    // an expected string.
    if (isDestination && operand.IsNarrowed())
        text += "!";
    return text;
}

/// "16p = W 8": the destinations, then the explicit sources.
std::string DescribeViews(const CIRInstruction& instruction)
{
    // Each destination carries its own trailing space and each source its own leading one, so the
    // parts join without trimming: one destination and two sources give "W = W W", and an
    // instruction without destinations starts with "=".
    std::string text;
    for (const SIROperand& destination : instruction.Destinations())
        text += DescribeView(destination, true) + " ";
    text += "=";
    for (const SIROperand& source : instruction.Sources())
        text += " " + DescribeView(source, false);
    return text;
}

// ---- View facts

TEST(OperandViewFacts, ImmediatesFitTheirViewsByValue)
{
    struct SCase
    {
        uint32_t value;
        IR_TYPE type;
        OPERAND_SELECTOR selector;
        bool fits;
    };
    // The values sit on both sides of each limit. As a half float, 0.5 is exact, 0.1 needs more
    // mantissa bits than there are, 65504 is the largest finite value and 1.0e6 is out of range.
    // Signed types allow -32768 and -128 but not 32768 and 128; unsigned ones stop at 65535 and
    // 255. A float never fits 8 bits here, not even 0.5, and an untyped value is refused even when
    // it is as small as 1.
    const SCase cases[] = {
        {std::bit_cast<uint32_t>(0.5f), IR_TYPE::F32, BITS16, true},
        {std::bit_cast<uint32_t>(0.1f), IR_TYPE::F32, BITS16, false},
        {std::bit_cast<uint32_t>(65504.0f), IR_TYPE::F32, BITS16, true},
        {std::bit_cast<uint32_t>(1.0e6f), IR_TYPE::F32, BITS16, false},
        {0x7FC00000, IR_TYPE::F32, BITS16, true}, // NaN
        {0x80000000, IR_TYPE::F32, BITS16, true}, // -0
        {std::bit_cast<uint32_t>(0.5f), IR_TYPE::F32, BITS8, false},
        {static_cast<uint32_t>(-32768), IR_TYPE::I32, BITS16, true},
        {32768, IR_TYPE::I32, BITS16, false},
        {static_cast<uint32_t>(-128), IR_TYPE::I32, BITS8, true},
        {128, IR_TYPE::I32, BITS8, false},
        {65535, IR_TYPE::U32, BITS16, true},
        {65536, IR_TYPE::U32, BITS16, false},
        {255, IR_TYPE::U32, BITS8, true},
        {256, IR_TYPE::U32, BITS8, false},
        {1, IR_TYPE::RAW32, BITS16, false},
    };
    for (const SCase& test : cases)
    {
        EXPECT_EQ(ImmediateFitsView(test.value, test.type, test.selector), test.fits)
            << std::hex << test.value << " type " << static_cast<int>(test.type);
    }
}

// The first argument is the view the reader wants, the second the view the value has. An integer
// can be read narrower because its low bits hold the smaller value, provided the packing matches:
// whole serves a 16-bit reader, and packed 16 serves packed 8. It does not work in the other
// direction, nor for floats, whose low half is not a smaller float. Identical views are readable
// for a float too.
TEST(OperandViewFacts, WholeIntegersServeNarrowUnpackedReaders)
{
    const SOperandView whole = {FULL, false};
    const SOperandView word = {BITS16, false};
    const SOperandView wordPacked = {BITS16, true};
    const SOperandView byte = {BITS8, false};
    const SOperandView bytePacked = {BITS8, true};
    EXPECT_TRUE(IsViewReadableAs(word, whole, IR_TYPE::I32));
    EXPECT_TRUE(IsViewReadableAs(byte, word, IR_TYPE::U32));
    EXPECT_TRUE(IsViewReadableAs(bytePacked, wordPacked, IR_TYPE::U32));
    EXPECT_FALSE(IsViewReadableAs(word, whole, IR_TYPE::F32));
    EXPECT_FALSE(IsViewReadableAs(wordPacked, whole, IR_TYPE::I32));
    EXPECT_FALSE(IsViewReadableAs(whole, word, IR_TYPE::I32));
    EXPECT_TRUE(IsViewReadableAs(wordPacked, wordPacked, IR_TYPE::F32));
    // The class indices 0 to 4 must map to a view and back without loss, so two classes can't
    // share one view.
    for (uint32_t index = 0; index < 5; ++index)
        EXPECT_EQ(ViewClassIndex(ViewFromClass(index)), index);
}

// ---- The record solver

struct SSolverCase
{
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything; whatever a
    // case needs has to be written inside its lambda.
    void (*fill)(SViewRuleRecord& record);
    const char* operands;
    const char* views;
};

// Each case starts from the views in its operand text, applies its rules and lists the views that
// result. Source() without an index reaches past the first source: in
// ImmediateIsCappedAtSixteenBits it applies to #5 in second place, which asks for 8 bits and ends
// as 16p, while r2 is already whole and stays so. ACapOnlyWidens shows the same limit on a
// register: an 8-bit rule leaves r2 at 16 instead of shrinking it.
const SSolverCase g_cSolverCases[] = {
    {"NoRulesLeaveTheViews", [](SViewRuleRecord&) {}, "r10:16:packed = r2:8 r3", "16p = 8 W"},
    {"ImmediateIsCappedAtSixteenBits", [](SViewRuleRecord& record) { record.AddRule(SOperandReference::Source(), BITS8, true); },
     "r10 = r2 #5:8", "W = W 16p"},
    {"ACapOnlyWidens", [](SViewRuleRecord& record) { record.AddRule(SOperandReference::Source(), BITS8); }, "r10 = r2:16 r3",
     "W = 16 W"},
    {"SameWidthDrivesBothToTheWiderAndWholeClearsPacking",
     [](SViewRuleRecord& record) {
         // The destination starts at packed 8 and r2 is whole, so the wider of the two wins and
         // the destination becomes whole. A whole view has no packing, hence "W" and not "Wp". r3
         // is not part of the relation and keeps its 8.
         record.AddRelation(OPERAND_RELATION::RELATION_SAME_WIDTH, SOperandReference::Destination(0),
                            SOperandReference::Source(0));
     },
     "r10:8:packed = r2 r3:8", "W = W 8"},
    {"FollowWidthTakesTheWiderOnly",
     [](SViewRuleRecord& record) {
         // The relation works in one direction: r3 follows the destination from 8 up to 16 and
         // keeps its packing. r2 also has 8 bits but is not named, so it stays at 8.
         record.AddRelation(OPERAND_RELATION::RELATION_FOLLOW_WIDTH, SOperandReference::Source(1),
                            SOperandReference::Destination(0));
     },
     "r10:16 = r2:8 r3:8:packed", "16 = 8 16p"},
    {"UnsettledRecordKeepsEverythingWhole",
     [](SViewRuleRecord& record) { record.AddRequirePackedRelation(SOperandReference::Source(0), SOperandReference::Source(0)); },
     "r10:16:packed = r2:16 r3:8", "W = W W"},
    {"UniformWidthTakesTheWidest", [](SViewRuleRecord& record) { record.SetUniformWidth(); }, "r10:8 = r2:16 r3:8", "16 = 16 16"},
    {"MissingOperandsAreSkipped",
     [](SViewRuleRecord& record) {
         // The instruction has only two sources, so index 7 names nothing. The relation must then
         // have no effect: the destination keeps its 8 instead of being widened or the whole
         // record being given up.
         record.AddRelation(OPERAND_RELATION::RELATION_SAME_WIDTH, SOperandReference::Destination(0),
                            SOperandReference::Source(7));
     },
     "r10:8 = r2:16 r3:8", "8 = 16 8"},
    {"DestinationsLosePackingUnlessAllAreNarrow",
     [](SViewRuleRecord& record) { record.SetPackingMode(VIEW_PACKING_MODE::UNPACK_DESTINATIONS_UNLESS_ALL_NARROW); },
     "r10:16:packed = r2:16:packed r3", "16 = 16p W"},
};

class ViewRuleSolver : public testing::TestWithParam<SSolverCase>
{
};

// The record is filled by the case and not looked up from the opcode, so ADD_I32 is only a carrier
// for the operands. The result therefore depends on the rules of the case alone.
TEST_P(ViewRuleSolver, SettlesTheViewsOfOneInstruction)
{
    CObjectPool pool;
    ASSERT_TRUE(pool.Initialize());
    const CTestTarget target;
    CRefPtr<CIRAluInstruction> instruction;
    ASSERT_TRUE(CreateAluInstruction(instruction, pool, ADD_I32, target.GetPlatform(), 8, 1).Succeeded());
    SetOperands(*instruction, GetParam().operands);
    const SHardwareWorkarounds workarounds;
    SViewRuleRecord record(workarounds);
    GetParam().fill(record);
    record.Apply(*instruction);
    EXPECT_EQ(DescribeViews(*instruction), GetParam().views);
}

// The case name becomes the suffix of the test name, so GoogleTest needs it to be unique in its
// table and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Records, ViewRuleSolver, testing::ValuesIn(g_cSolverCases),
                         [](const auto& test) { return test.param.name; });

TEST(ViewRuleRecord, DropsEntriesPastItsTables)
{
    const SHardwareWorkarounds workarounds;
    SViewRuleRecord record(workarounds);
    // Adds one entry more than the table holds. Indices run from 0 to g_cMaxRules, and the last
    // one kept must be g_cMaxRules - 1, which shows that the surplus entry is dropped and does not
    // overwrite the one before it.
    for (uint32_t index = 0; index < SViewRuleRecord::g_cMaxRules + 1; ++index)
        record.AddRule(SOperandReference::Source(index), FULL);
    for (uint32_t index = 0; index < SViewRuleRecord::g_cMaxRelations + 1; ++index)
        record.AddRelation(OPERAND_RELATION::RELATION_SAME_PACKING, SOperandReference::Source(index),
                           SOperandReference::Source(0));
    EXPECT_EQ(record.Rules().size(), SViewRuleRecord::g_cMaxRules);
    EXPECT_EQ(record.Relations().size(), SViewRuleRecord::g_cMaxRelations);
    EXPECT_EQ(record.Rules().back().operand.index, SViewRuleRecord::g_cMaxRules - 1);
}

TEST(ViewRuleRecord, ForcedViewThatTheRecordRefusesWritesNothing)
{
    CObjectPool pool;
    ASSERT_TRUE(pool.Initialize());
    const CTestTarget target;
    CRefPtr<CIRAluInstruction> instruction;
    ASSERT_TRUE(CreateAluInstruction(instruction, pool, ADD_I32, target.GetPlatform(), 8, 1).Succeeded());
    SetOperands(*instruction, "r10 = r2 r3");
    const SHardwareWorkarounds workarounds;
    SViewRuleRecord record(workarounds);
    // This mode conflicts with the forced view below: with both sources whole the destination may
    // not stay packed, yet it is forced to packed 16. The refusal is reported through isConsistent
    // while the returned code is still a success, so callers have to look at both.
    record.SetPackingMode(VIEW_PACKING_MODE::UNPACK_DESTINATIONS_UNLESS_ALL_NARROW);
    CKeyFlagTree worklist;
    bool isConsistent = true;
    ASSERT_TRUE(record.ApplyWithForcedOperand(*instruction, {false, 0}, {BITS16, true}, &worklist, isConsistent).Succeeded());
    EXPECT_FALSE(isConsistent);
    EXPECT_EQ(DescribeViews(*instruction), "W = W W");

    // Relations only widen: the narrower source follows the forced destination.
    SetOperands(*instruction, "r10 = r2:8 r3");
    record.AddRelation(OPERAND_RELATION::RELATION_SAME_WIDTH, SOperandReference::Destination(0), SOperandReference::Source(0));
    // The packing mode set earlier still applies, but the forced view is now unpacked, so nothing
    // contradicts it. The relation then widens r2 from 8 to 16, while r3 stays whole.
    ASSERT_TRUE(record.ApplyWithForcedOperand(*instruction, {false, 0}, {BITS16, false}, &worklist, isConsistent).Succeeded());
    EXPECT_TRUE(isConsistent);
    EXPECT_EQ(DescribeViews(*instruction), "16 = 16 W");
    // The source that followed is revisited; the forced destination is the caller's.
    uint32_t key = 0;
    ASSERT_TRUE(worklist.FindSmallest(key));
    EXPECT_EQ(key, 2u);
    // The worklist is the one passed to the refused attempt above, so a different key left behind
    // by that attempt would raise this count as well.
    EXPECT_EQ(worklist.GetCount(), 1u);
}

TEST(KeyFlagTree, VisitsKeysInAscendingOrder)
{
    CKeyFlagTree tree;
    // Key 3 is inserted twice and both insertions succeed, but it is stored once, which is why
    // five insertions give a count of 4.
    for (uint32_t key : {40u, 3u, 700u, 3u, 41u})
        ASSERT_TRUE(tree.Insert(key));
    EXPECT_EQ(tree.GetCount(), 4u);
    std::vector<uint32_t> keys;
    uint32_t key = 0;
    // The key is both input and output: FindSmallest writes the first one, and FindNext replaces
    // it with the next larger one until it returns false.
    for (bool has = tree.FindSmallest(key); has; has = tree.FindNext(key))
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<uint32_t>{3, 40, 41, 700}));
    tree.Remove(40);
    // Key 5 was never inserted, so removing it must change nothing; only the removal of 40 takes
    // the count from 4 to 3.
    tree.Remove(5);
    EXPECT_EQ(tree.GetCount(), 3u);
    tree.Clear();
    EXPECT_FALSE(tree.FindSmallest(key));
}

// ---- The pass on small programs

/// One instruction: a real one of the opcode, given its operands in text.
struct SLine
{
    IR_OPCODE opcode;
    const char* operands;
};

// Selects which entry point of the pass RunOnProgram calls. The first three allow a stage to be
// checked without the effects of a full run.
enum class VIEW_STEP
{
    SELECT,
    PROPAGATE,
    DIRECT,
    RUN,
};

struct SProgramCase
{
    const char* name;
    VIEW_STEP step;
    // The text of the program without its end. Instructions that the step inserts are listed in
    // the views too, so a case can have more views than lines.
    std::vector<SLine> lines;
    /// Worked out by hand: the views of every instruction of the block but the last, in order.
    std::vector<std::string> views;
    RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_D;
};

// The class of the instruction has to suit its opcode, so moves, combines and arithmetic each have
// their own creator, and any opcode not named here is built as arithmetic. A new case with an
// opcode of another kind needs a branch of its own. The result is assigned only after creation has
// succeeded.
ErrorCode MakeLine(CObjectPool& pool, const PLATFORM_STR& platform, const SLine& line, CIRInstructionRef& made)
{
    if (line.opcode == COPY || line.opcode == BITCAST)
    {
        CIRDataMovementRef move;
        TARN_TRY(CreateDataMovementInstruction(move, pool, line.opcode, platform, 8, 1));
        made = move;
    }
    else if (line.opcode == COMBINE_PACKED)
    {
        CRefPtr<CIRCombineInstruction> combine;
        TARN_TRY(CreateCombineInstruction(combine, pool, line.opcode, platform, 8, 1, 2));
        made = combine;
    }
    else
    {
        CRefPtr<CIRAluInstruction> alu;
        TARN_TRY(CreateAluInstruction(alu, pool, line.opcode, platform, 8, 1));
        made = alu;
    }
    SetOperands(*made, line.operands);
    return ErrorCode::Ok();
}

/// Builds the lines before the end of a one-block program whose graph names selectors, and runs the step.
ErrorCode RunOnProgram(RENDER_CORE_FAMILY family, VIEW_STEP step, const std::vector<SLine>& lines, bool isVec4,
                       std::vector<std::string>& views, std::vector<uint32_t>* firstSources = nullptr)
{
    CTestTarget target(family);
    CTestTranslator translator(target, 8, isVec4);
    translator.text = "end";
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    TARN_TRY(CreateTestOptimizer(target, translator, map, optimizer));
    // Tracking is switched on before the first line is inserted, so all the insertions below take
    // place with it on.
    optimizer->Chains().SetTracking(true);
    CFlowGraph& graph = *optimizer->GetFirstFunctionRecord()->GetFlowGraph();
    TARN_TRY(graph.ComputeDominators());
    graph.Flags().hasOperandSelectors = true;
    CBasicBlock& block = *graph.GetBlock(0);
    for (const SLine& line : lines)
    {
        CIRInstructionRef instruction;
        TARN_TRY(MakeLine(optimizer->Pool(), target.GetPlatform(), line, instruction));
        // The position is just before the end instruction and after the lines already placed, so
        // the block keeps the order in which the lines are written.
        TARN_TRY(block.InsertInstructionBefore(block.end().Previous(), instruction));
    }
    {
        // The pass is allocated on the heap and checked, so a refused allocation becomes an
        // ordinary error code. The scope destroys it before the views are read, and its owner also
        // frees it when a step returns early.
        COwnedPtr<COperandViewPass> pass = MakeOwned<COperandViewPass>(*optimizer, false);
        TARN_TRY_ALLOC(pass);
        switch (step)
        {
        case VIEW_STEP::SELECT: TARN_TRY(pass->SelectViews()); break;
        case VIEW_STEP::PROPAGATE: TARN_TRY(pass->PropagateViews()); break;
        case VIEW_STEP::DIRECT: TARN_TRY(pass->RunDirect()); break;
        case VIEW_STEP::RUN: TARN_TRY(pass->Run()); break;
        }
    }
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (&instruction == block.GetLastInstruction())
            continue;
        views.push_back(DescribeViews(instruction));
        // An instruction without sources gives 0, which keeps this list the same length as the
        // views.
        if (firstSources)
            firstSources->push_back(instruction.GetSourceCount() > 0 ? instruction.Source(0).Register() : 0);
    }
    return ErrorCode::Ok();
}

// FixedIntegerDestinationWidenedGetsAMove and FixedUntypedDestinationOnlyLosesItsMark differ only
// in type: both additions become whole, but the i32 result gets a move back to its fixed 16-bit
// view, while the raw32 one just drops the mark. With readers of mixed types, a fixed raw32 value
// gets one conversion per reading operand: the integer addition reads r10 once and the float one
// twice, which makes three "16! = 16" entries.
const SProgramCase g_cProgramCases[] = {
    {"OpcodeWithoutRecordGoesWhole", VIEW_STEP::SELECT, {{ADD_I16, "r10:16 = r2:16 r3:8"}}, {"W = W W"}},
    {"MoveWithoutFixedDestinationIsUndecided", VIEW_STEP::SELECT, {{COPY, "r10:16 = r2:16"}}, {"? = ?"}},
    {"FixedMoveDestinationKeepsItsView", VIEW_STEP::SELECT, {{COPY, "r10:16:narrow = r2"}}, {"16p! = 16p"}},
    {"FixedIntegerDestinationWidenedGetsAMove",
     VIEW_STEP::SELECT,
     {{ADD_I16, "r10:16:narrow:i32 = r2 r3"}},
     {"W = W W", "16! = W"}},
    {"FixedUntypedDestinationOnlyLosesItsMark", VIEW_STEP::SELECT, {{ADD_I16, "r10:16:narrow:raw32 = r2 r3"}}, {"W = W W"}},
    {"ExactFloatImmediateTakesTheSixteenBitView",
     VIEW_STEP::SELECT,
     {{ADD_F32, "r10:16:packed = r2:16:packed #0.5"}},
     {"16p = 16p 16p"}},
    {"InexactFloatImmediateStaysWhole", VIEW_STEP::SELECT, {{ADD_F32, "r10:16:packed = r2:16:packed #0.1"}}, {"16p = 16p W"}},
    {"WordRecordKeepsWholeWithoutExtendedPlatform",
     VIEW_STEP::SELECT,
     {{ADD_F32, "r10:16:packed = r2:16:packed r3:16:packed"}},
     {"W = W W"},
     RENDER_CORE_FAMILY::LOOM_B},
    {"SourceWithoutDefinitionBecomesWhole", VIEW_STEP::DIRECT, {{ADD_I32, "r10 = r2:16 r3"}}, {"W = W W"}},
    {"DestinationTakesItsReadersNarrowerView",
     VIEW_STEP::DIRECT,
     {{ADD_I32, "r10:16 = r2 r3"}, {ADD_I32, "r11 = r10:8 r4"}},
     {"8 = W W", "W = 8 W"}},
    {"FloatAndIntegerReadersMakeItWhole",
     VIEW_STEP::DIRECT,
     {{ADD_I32, "r10:16 = r2 r3"}, {ADD_F32, "r11 = r10:16 r4"}, {ADD_I32, "r12 = r10:16 r4"}},
     {"W = W W", "W = W W", "W = W W"}},
    {"FixedDestinationImposesItsView",
     VIEW_STEP::DIRECT,
     {{ADD_I32, "r10:16:narrow = r2 r3"}, {ADD_I32, "r11 = r10:8 r4"}},
     {"16! = W W", "W = 16 W"}},
    {"EveryMixedReaderOfAFixedUntypedValueGetsAConversion",
     VIEW_STEP::DIRECT,
     {{ADD_I32, "r10:16:narrow:raw32 = r2 r3"}, {ADD_I32, "r12 = r10:16 r4"}, {ADD_F32, "r11 = r10:16 r10:16"}},
     {"16! = W W", "16! = 16", "W = 16 W", "16! = 16", "16! = 16", "W = 16 16"}},
    {"WholeReaderOfAnIntegerNeedsNoCopy",
     VIEW_STEP::PROPAGATE,
     {{ADD_I32, "r10:i32 = r2 r3"}, {ADD_I32, "r11 = r10:16:packed r4"}},
     {"W = W W", "W = W W"}},
    {"ManyPackedReadersShareOneCopy",
     VIEW_STEP::PROPAGATE,
     {{ADD_F32, "r10:f32:narrow = r2 r3"},
      {ADD_F32, "r11:16:packed = r10:16:packed r4:16:packed"},
      {ADD_F32, "r12:16:packed = r10:16:packed r4:16:packed"},
      {ADD_F32, "r13:16:packed = r10:16:packed r4:16:packed"}},
     {"W! = W W", "16p = W", "16p = 16p 16p", "16p = 16p 16p", "16p = 16p 16p"}},
    {"ReadersThatAgreeAreLeftAlone",
     VIEW_STEP::PROPAGATE,
     {{ADD_I32, "r10:16:packed = r2:16:packed r3:16:packed"}, {ADD_I32, "r11:16:packed = r10:16:packed r4:16:packed"}},
     {"16p = 16p 16p", "16p = 16p 16p"}},
};

class OperandViewProgram : public testing::TestWithParam<SProgramCase>
{
};

TEST_P(OperandViewProgram, SettlesTheViews)
{
    std::vector<std::string> views;
    ASSERT_TRUE(RunOnProgram(GetParam().family, GetParam().step, GetParam().lines, false, views).Succeeded());
    EXPECT_EQ(views, GetParam().views);
}

INSTANTIATE_TEST_SUITE_P(Programs, OperandViewProgram, testing::ValuesIn(g_cProgramCases),
                         [](const auto& test) { return test.param.name; });

TEST(OperandViewPass, ReadersOfACopyReadItsRegister)
{
    // The same program as ManyPackedReadersShareOneCopy. Its view strings would look the same if
    // the readers still used r10, so the source registers are compared here.
    const std::vector<SLine> lines = {{ADD_F32, "r10:f32:narrow = r2 r3"},
                                      {ADD_F32, "r11:16:packed = r10:16:packed r4:16:packed"},
                                      {ADD_F32, "r12:16:packed = r10:16:packed r4:16:packed"},
                                      {ADD_F32, "r13:16:packed = r10:16:packed r4:16:packed"}};
    std::vector<std::string> views;
    std::vector<uint32_t> sources;
    ASSERT_TRUE(RunOnProgram(RENDER_CORE_FAMILY::LOOM_D, VIEW_STEP::PROPAGATE, lines, false, views, &sources).Succeeded());
    // The copy is the first new register, 64; it reads the value where it is.
    EXPECT_EQ(sources, (std::vector<uint32_t>{2, 10, 64, 64, 64}));
}

/// An attribute input in r5 read by two 16-lane additions in the packed word view, and once whole; `instances` payload
/// instances. Gives the first source of each addition and whether the step repacked.
void RepackAttributeInput(uint32_t instances, std::vector<uint32_t>& sources, bool& changed, uint32_t& combines)
{
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_D);
    CTestTranslator translator(target, 16, false);
    translator.text = "end";
    CRefPtr<CSimdRegisterMap> map;
    ASSERT_TRUE(CreateRegisterMap(map, instances, 1u, 4u, 4u, 4u, 0u).Succeeded());
    // Uses up register numbers until the next free one is 64, so that a register added by the pass
    // has a number the callers can predict.
    while (map->GetTranslatedRegisterEnd() < 64)
        (void)map->NewRegister();
    map->SetAddedRegisterCount(64);
    CRefPtr<COptimizer> optimizer;
    ASSERT_TRUE(COptimizer::Create(nullptr, translator, target.GetPlatform(), *map, optimizer).Succeeded());
    optimizer->Chains().SetTracking(true);
    // Declares r5 as the attribute input, the same register that the three additions read as their
    // first source.
    ASSERT_TRUE(map->CreateRegisterDeclaration(PAYLOAD_USAGE::ATTRIBUTE_INPUT, 1, 5, 0, 0).Succeeded());
    CBasicBlock& block = *optimizer->GetFirstFunctionRecord()->GetFlowGraph()->GetBlock(0);
    // Keeps references to the additions so that their sources can be read after the step, wherever
    // new instructions have been put in the block.
    std::vector<CIRInstructionRef> users;
    for (const char* operands :
         {"r10:16:packed = r5:16:packed r4:16:packed", "r11:16:packed = r5:16:packed r4:16:packed", "r12 = r5 r4"})
    {
        CRefPtr<CIRAluInstruction> add;
        ASSERT_TRUE(CreateAluInstruction(add, optimizer->Pool(), ADD_F32, target.GetPlatform(), 16, 1).Succeeded());
        SetOperands(*add, operands);
        ASSERT_TRUE(block.InsertInstructionBefore(block.end().Previous(), add).Succeeded());
        users.push_back(add);
    }
    COperandViewPass pass(*optimizer, true);
    ASSERT_TRUE(pass.RepackPixelPayload(changed).Succeeded());
    for (const CIRInstructionRef& user : users)
        sources.push_back(user->Source(0).Register());
    // The count starts from zero on each call, whereas the sources are appended, so a caller that
    // reuses its vector has to clear it first.
    combines = 0;
    for (const CIRInstruction& instruction : block.Instructions())
        combines += instruction.Opcode() == COMBINE_PACKED;
}

TEST(OperandViewPass, RepacksAnAttributeInputThatSeveralPackedReadersRead)
{
    std::vector<uint32_t> sources;
    bool changed = false;
    uint32_t combines = 0;
    // With two payload instances the two packed readers share a single combine, whose result is
    // register 64. With one instance, as in the second call, nothing is repacked and all three
    // additions keep reading r5.
    RepackAttributeInput(2, sources, changed, combines);
    EXPECT_TRUE(changed);
    EXPECT_EQ(combines, 1u);
    // The whole reader keeps reading the payload register.
    EXPECT_EQ(sources, (std::vector<uint32_t>{64, 64, 5}));

    sources.clear();
    RepackAttributeInput(1, sources, changed, combines);
    EXPECT_FALSE(changed);
    EXPECT_EQ(combines, 0u);
    EXPECT_EQ(sources, (std::vector<uint32_t>{5, 5, 5}));
}

// Under SELECT, the same line on the same family turns into "W = W W" when the translator is not
// vec4. Here both entry points must succeed and leave the written views as they are.
TEST(OperandViewPass, LeavesTheVec4PathAlone)
{
    for (VIEW_STEP step : {VIEW_STEP::RUN, VIEW_STEP::DIRECT})
    {
        std::vector<std::string> views;
        ASSERT_TRUE(RunOnProgram(RENDER_CORE_FAMILY::LOOM_D, step, {{ADD_I16, "r10:16 = r2:16 r3:8"}}, true, views).Succeeded());
        EXPECT_EQ(views, (std::vector<std::string>{"16 = 16 8"}));
    }
}

TEST(OperandViewPass, HalvesTheCountsOfPackedOperands)
{
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_D);
    CTestTranslator translator(target, 16, false);
    translator.text = "end";
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    ASSERT_TRUE(CreateTestOptimizer(target, translator, map, optimizer).Succeeded());
    COperandViewPass pass(*optimizer, false);
    CRefPtr<CIRAluInstruction> alu;
    ASSERT_TRUE(CreateAluInstruction(alu, optimizer->Pool(), ADD_I32, target.GetPlatform(), 16, 2).Succeeded());
    // Halving rounds down but never goes below one register: 3 becomes 1, 2 becomes 1, and 1 stays
    // 1.
    SetOperands(*alu, "r10:x3:16:packed = r2:x2:16:packed r3:x1:16:packed");
    pass.HalveInstructionPackedCounts(*alu);
    EXPECT_EQ(alu->Destination(0).RegisterCount(), 1u);
    EXPECT_EQ(alu->Source(0).RegisterCount(), 1u);
    EXPECT_EQ(alu->Source(1).RegisterCount(), 1u);
    ASSERT_TRUE(CreateAluInstruction(alu, optimizer->Pool(), ADD_I32, target.GetPlatform(), 16, 2).Succeeded());
    // Packing decides, not width: r2 is packed and goes from 2 to 1, while the unpacked 16-bit
    // destination and the whole r3 keep their 2 registers.
    SetOperands(*alu, "r10:x2:16 = r2:x2:8:packed r3:x2");
    pass.HalveInstructionPackedCounts(*alu);
    EXPECT_EQ(alu->Destination(0).RegisterCount(), 2u);
    EXPECT_EQ(alu->Source(0).RegisterCount(), 1u);
    EXPECT_EQ(alu->Source(1).RegisterCount(), 2u);
}

TEST(OperandViewPass, HalvingSkipsEightLaneArithmeticButNotCombines)
{
    // Each line's packed destination of two registers.
    std::vector<std::string> views;
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_D);
    CTestTranslator translator(target, 8, false);
    translator.text = "end";
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    ASSERT_TRUE(CreateTestOptimizer(target, translator, map, optimizer).Succeeded());
    CFlowGraph& graph = *optimizer->GetFirstFunctionRecord()->GetFlowGraph();
    graph.Flags().hasOperandSelectors = true;
    CBasicBlock& block = *graph.GetBlock(0);
    CIRInstructionRef alu;
    CIRInstructionRef combine;
    // Both lines have a packed 16-bit destination of two registers and both are built for 8 lanes,
    // so only the kind of instruction can explain the different counts at the end.
    ASSERT_TRUE(MakeLine(optimizer->Pool(), target.GetPlatform(), {ADD_I32, "r10:x2:16:packed = r2 r3"}, alu).Succeeded());
    ASSERT_TRUE(
        MakeLine(optimizer->Pool(), target.GetPlatform(), {COMBINE_PACKED, "r11:x2:16:packed = r2 r3"}, combine).Succeeded());
    ASSERT_TRUE(block.InsertInstructionBefore(block.end().Previous(), alu).Succeeded());
    ASSERT_TRUE(block.InsertInstructionBefore(block.end().Previous(), combine).Succeeded());
    COperandViewPass pass(*optimizer, false);
    ASSERT_TRUE(pass.HalvePackedRegisterCounts().Succeeded());
    EXPECT_EQ(alu->Destination(0).RegisterCount(), 2u);
    EXPECT_EQ(combine->Destination(0).RegisterCount(), 1u);
}

TEST(OperandViewPass, ReportsRefusedAllocationsAndLeaksNothing)
{
    // The first line has a fixed i32 destination, for which view selection inserts a move, so
    // allocations can be refused inside the pass as well as while the program is being built.
    const std::vector<SLine> lines = {{ADD_I16, "r10:16:narrow:i32 = r2 r3"},
                                      {ADD_I32, "r11:16 = r10:16:packed r4"},
                                      {ADD_F32, "r12:16:packed = r11:16:packed #0.5"}};
    for (VIEW_STEP step : {VIEW_STEP::RUN, VIEW_STEP::DIRECT})
    {
        // Every call builds its own target, optimizer and pass and shares only the constant lines,
        // so a refused attempt leaves no state for the next one. The views are not compared; what
        // counts is the returned error code.
        TARN::Test::FailEachAllocationInTurn([&] {
            std::vector<std::string> views;
            return RunOnProgram(RENDER_CORE_FAMILY::LOOM_D, step, lines, false, views);
        });
    }
}

} // namespace
} // namespace TARN
