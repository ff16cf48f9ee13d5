#include "optimizer/passes/lanes/simd16_rebuild.h"

#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/register_numbering.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/optimizer/passes/pass_fixture.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN
{
namespace
{

using enum LANE_USE;

/// The 8-lane program uses registers below this; the rebuild numbers its own from here.
constexpr uint32_t g_cSnapshotRegisters = 10;

struct SLaneUse
{
    uint32_t block;
    uint32_t instruction; ///< by position in the block
    LANE_USE laneUse;
};

/// A program of one function in the 8-lane compile, and each block after the 16-lane rebuild, worked out by hand.
struct SRebuildCase
{
    const char* name;
    const char* text;
    std::vector<SLaneUse> laneUses;
    std::vector<const char*> blocks;
};

const SRebuildCase g_cRebuildCases[] = {
    {"WidenedChain",
     "r1 = ; r2 = r1 ; store r2",
     {},
     {"ADD_I32 (16) r1:x2 =\nADD_I32 (16) r2:x2 = r1:x2\nADD_I32 (16) = r2:x2\n"}},
    // A pair reads the two halves of a widened value through a split, and a widened reader joins the pair's halves.
    {"PairBetweenWidened",
     "r1 = ; r2 = r1 ; store r2",
     {{0, 1, FIXED_WIDTH}},
     {"ADD_I32 (16) r1:x2 =\nSPLIT_HALVES (16) r11 r12 = r1:x2\nADD_I32 (8) r2 = r11\nADD_I32 (8) g1 r10 = r12\n"
      "COMBINE_HALVES (16) r13:x2 = r2 r10\nADD_I32 (16) = r13:x2\n"}},
    // Two pairs in a row: the second half reads the second half, with no split or combine between them.
    {"PairChain",
     "r1 = ; r2 = r1 ; store r2",
     {{0, 0, FIXED_WIDTH}, {0, 1, FIXED_WIDTH}, {0, 2, FIXED_WIDTH}},
     {"ADD_I32 (8) r1 =\nADD_I32 (8) g1 r10 =\nADD_I32 (8) r2 = r1\nADD_I32 (8) g1 r11 = r10\nADD_I32 (8) = r2\n"
      "ADD_I32 (8) g1 = r11\n"}},
    // A shared value keeps its width and its length, and its widened reader reads it whole.
    {"SharedValue",
     "r1 = ; r2 = r1 ; store r2",
     {{0, 0, NONE}},
     {"ADD_I32 (8) r1 =\nADD_I32 (16) r2:x2 = r1\nADD_I32 (16) = r2:x2\n"}},
    // The value that comes round the loop is rebuilt after the phi, which the fix-up then gives both registers. Labels have
    // no lanes, and the loop's condition is a flag, which covers sixteen lanes at either width.
    {"LoopPhi",
     "r1 = ; loop ; L1: ; phi r2 = r1 r3 ; r3 = r2 ; endloop_if L1 r3 ; L2: ; store r3",
     {},
     {"ADD_I32 (16) r1:x2 =\nLOOP (16) =\n",
      "LABEL (0) = #0x1\nPHI (16) r2:x2 = r1:x2 r3:x2\nADD_I32 (16) r3:x2 = r2:x2\nEND_LOOP_IF (16) = #0x1 f3\n",
      "LABEL (0) = #0x2\nADD_I32 (16) = r3:x2\n"}},
    // A shared start of a loop value for each lane: taken as shared, the phi would keep one register and the loop's upper
    // eight lanes would lose their value. The phi is widened, and takes the shared value in both halves.
    {"SharedLoopStart",
     "r1 = ; loop ; L1: ; phi r2 = r1 r3 ; r3 = r2 ; endloop_if L1 r3 ; L2: ; store r3",
     {{0, 0, NONE}},
     {"ADD_I32 (8) r1 =\nCOMBINE_HALVES (16) r10:x2 = r1 r1\nLOOP (16) =\n",
      "LABEL (0) = #0x1\nPHI (16) r2:x2 = r10:x2 r3:x2\nADD_I32 (16) r3:x2 = r2:x2\nEND_LOOP_IF (16) = #0x1 f3\n",
      "LABEL (0) = #0x2\nADD_I32 (16) = r3:x2\n"}},
    // The same with the shared value coming round the loop, rebuilt after the phi: the fix-up joins it.
    {"SharedLoopValue",
     "r1 = ; loop ; L1: ; phi r2 = r1 r3 ; r3 = r2 ; endloop_if L1 r3 ; L2: ; store r3",
     {{1, 2, NONE}},
     {"ADD_I32 (16) r1:x2 =\nLOOP (16) =\n",
      "LABEL (0) = #0x1\nPHI (16) r2:x2 = r1:x2 r12:x2\nSPLIT_HALVES (16) r10 r11 = r2:x2\nADD_I32 (8) r3 = r10\n"
      "COMBINE_HALVES (16) r12:x2 = r3 r3\nEND_LOOP_IF (16) = #0x1 f3\n",
      "LABEL (0) = #0x2\nADD_I32 (16) = r3\n"}},
    // Where an if joins a shared value and a value for each lane, with either of them last, the phi is widened and takes
    // the shared value in both halves.
    {"SharedJoin",
     "r5 = ; r1 = ; if L1 r1 ; r6 = r5 ; L1: ; endif ; phi r4 = r5 r6 ; phi r7 = r6 r5 ; store r4 r7",
     {{0, 0, NONE}},
     {"ADD_I32 (8) r5 =\nCOMBINE_HALVES (16) r11:x2 = r5 r5\nCOMBINE_HALVES (16) r10:x2 = r5 r5\nADD_I32 (16) r1:x2 =\n"
      "IF (16) = #0x1 #0x1 f1\n",
      "ADD_I32 (16) r6:x2 = r5\n",
      "LABEL (0) = #0x1\nEND_IF (16) = none\nPHI (16) r7:x2 = r6:x2 r11:x2\nPHI (16) r4:x2 = r10:x2 r6:x2\n"
      "ADD_I32 (16) = r4:x2 r7:x2\n"}},
    // The undefined value that enters the loop was made at one register, before the phi took the length of the value that
    // comes round the loop. Widened, it has no second half for the phi's upper lanes, nor the phi's length: the phi reads
    // an undefined value of its own length.
    {"ShortUndefinedLoopStart",
     "undef r1 ; loop ; L1: ; phi r2:x2 = r1:x2 r3:x2 ; r3:x2 = r2:x2 ; endloop_if L1 r3 ; L2: ; store r3:x2",
     {},
     {"UNDEF (0) r1:x2 =\nUNDEF (0) r10:x4 =\nLOOP (16) =\n",
      "LABEL (0) = #0x1\nPHI (16) r2:x4 = r10:x4 r3:x4\nADD_I32 (16) r3:x4 = r2:x4\nEND_LOOP_IF (16) = #0x1 f3\n",
      "LABEL (0) = #0x2\nADD_I32 (16) = r3:x4\n"}},
    // The same where the phi settled at four registers: the widened marker has two, neither half nor all of eight.
    {"QuarterUndefinedLoopStart",
     "undef r1 ; loop ; L1: ; phi r2:x4 = r1:x4 r3:x4 ; r3:x4 = r2:x4 ; endloop_if L1 r3 ; L2: ; store r3:x4",
     {},
     {"UNDEF (0) r1:x2 =\nUNDEF (0) r10:x8 =\nLOOP (16) =\n",
      "LABEL (0) = #0x1\nPHI (16) r2:x8 = r10:x8 r3:x8\nADD_I32 (16) r3:x8 = r2:x8\nEND_LOOP_IF (16) = #0x1 f3\n",
      "LABEL (0) = #0x2\nADD_I32 (16) = r3:x8\n"}},
    // The calls and the return read the return addresses through one undefined value of one register, at the length of the
    // register set aside for them, which sixteen lanes do not change: each still reads the one value as it is.
    {"ReturnAddresses",
     "undef r1 ; call 3 r1:x9 ; call 3 r1:x9 ; ret r1:x9",
     {},
     {"UNDEF (0) r1:x2 =\nCALL (16) = #0x3 #0xffffffff r1:x9\nCALL (16) = #0x3 #0xffffffff r1:x9\n"
      "RETURN (16) = #0xffffffff r1:x9\n"}},
    // A pair in the loop: the fix-up joins its halves after the second one, for the phi that came before them.
    {"PairedLoopValue",
     "r1 = ; loop ; L1: ; phi r2 = r1 r3 ; r3 = r2 ; endloop_if L1 r3 ; L2: ; store r3",
     {{1, 2, FIXED_WIDTH}},
     {"ADD_I32 (16) r1:x2 =\nLOOP (16) =\n",
      "LABEL (0) = #0x1\nPHI (16) r2:x2 = r1:x2 r14:x2\nSPLIT_HALVES (16) r11 r12 = r2:x2\nADD_I32 (8) r3 = r11\n"
      "ADD_I32 (8) g1 r10 = r12\nCOMBINE_HALVES (16) r14:x2 = r3 r10\nEND_LOOP_IF (16) = #0x1 f3\n",
      "LABEL (0) = #0x2\nCOMBINE_HALVES (16) r13:x2 = r3 r10\nADD_I32 (16) = r13:x2\n"}},
    // A loop's closing block, where the lanes that continue land on the loop's end, merges a widened value that the paired
    // phi at the loop's head reads in halves. The split goes at the end of each way in, and phis of the halves join them.
    {"ClosingBlockPhi",
     "r1 = ; loop ; L1: ; phi r2 = r1 r5 ; r3 = r2 ; if L3 r3 ; r4 = r3 ; L3: ; endif ; phi r5 = r4 r3 ; "
     "endloop_if L1 r5 ; L2: ; store r5",
     {{1, 1, FIXED_WIDTH}},
     {"ADD_I32 (16) r1:x2 =\nSPLIT_HALVES (16) r11 r12 = r1:x2\nLOOP (16) =\n",
      "LABEL (0) = #0x1\nPHI (8) r2 = r11 r14\nPHI (8) g1 r10 = r12 r15\nCOMBINE_HALVES (16) r13:x2 = r2 r10\n"
      "ADD_I32 (16) r3:x2 = r13:x2\nSPLIT_HALVES (16) r18 r19 = r3:x2\nIF (16) = #0x3 #0x3 f3\n",
      "ADD_I32 (16) r4:x2 = r3:x2\nSPLIT_HALVES (16) r16 r17 = r4:x2\n",
      "LABEL (0) = #0x3\nEND_IF (16) = none\nPHI (8) r14 = r16 r18\nPHI (8) g1 r15 = r17 r19\nPHI (16) r5:x2 = r4:x2 r3:x2\n"
      "END_LOOP_IF (16) = #0x1 f5\n",
      "LABEL (0) = #0x2\nADD_I32 (16) = r5:x2\n"}},
    // The same with a continue from inside the if: it takes its own split from where its value is made, and the closing
    // block's split still goes at the end of each of its two ways in.
    {"ClosingBlockPhiWithContinue",
     "r1 = ; loop ; L1: ; phi r2 = r1 r3 r5 ; r3 = r2 ; if L3 r3 ; continue_if L1 r3 ; r4 = r3 ; L3: ; endif ; "
     "phi r5 = r4 r3 ; endloop_if L1 r5 ; L2: ; store r5",
     {{1, 1, FIXED_WIDTH}},
     {"ADD_I32 (16) r1:x2 =\nSPLIT_HALVES (16) r11 r12 = r1:x2\nLOOP (16) =\n",
      "LABEL (0) = #0x1\nPHI (8) r2 = r11 r20 r14\nPHI (8) g1 r10 = r12 r21 r15\nCOMBINE_HALVES (16) r13:x2 = r2 r10\n"
      "ADD_I32 (16) r3:x2 = r13:x2\nSPLIT_HALVES (16) r20 r21 = r3:x2\nSPLIT_HALVES (16) r18 r19 = r3:x2\n"
      "IF (16) = #0x3 #0x3 f3\n",
      "CONTINUE_IF (16) = #0x1 #0x1 f3\n", "ADD_I32 (16) r4:x2 = r3:x2\nSPLIT_HALVES (16) r16 r17 = r4:x2\n",
      "LABEL (0) = #0x3\nEND_IF (16) = none\nPHI (8) r14 = r16 r18\nPHI (8) g1 r15 = r17 r19\nPHI (16) r5:x2 = r4:x2 r3:x2\n"
      "END_LOOP_IF (16) = #0x1 f5\n",
      "LABEL (0) = #0x2\nADD_I32 (16) = r5:x2\n"}},
    // A closing block's phi of a pair, after an if and an else, feeds a widened phi at the loop's head. Each arm combines
    // its own halves before it leaves, the else's arm before its jump, and the new phi takes them in the order of the ways
    // in, which here is not the order of the arms.
    {"ClosingBlockPairPhi",
     "r1 = ; loop ; L1: ; phi r2 = r1 r5 ; r3 = r2 ; if L3 r3 ; r4 = r3 ; else L4 ; L3: ; r6 = r3 ; L4: ; endif ; "
     "phi r5 = r6 r4 ; endloop_if L1 r5 ; L2: ; store r5",
     {{2, 0, FIXED_WIDTH}, {3, 1, FIXED_WIDTH}, {4, 2, FIXED_WIDTH}},
     {"ADD_I32 (16) r1:x2 =\nLOOP (16) =\n",
      "LABEL (0) = #0x1\nPHI (16) r2:x2 = r1:x2 r18:x2\nADD_I32 (16) r3:x2 = r2:x2\nIF (16) = #0x3 #0x3 f3\n",
      "SPLIT_HALVES (16) r11 r12 = r3:x2\nADD_I32 (8) r4 = r11\nADD_I32 (8) g1 r10 = r12\n"
      "COMBINE_HALVES (16) r20:x2 = r4 r10\nELSE (16) = #0x4\n",
      "LABEL (0) = #0x3\nSPLIT_HALVES (16) r14 r15 = r3:x2\nADD_I32 (8) r6 = r14\nADD_I32 (8) g1 r13 = r15\n"
      "COMBINE_HALVES (16) r19:x2 = r6 r13\n",
      "LABEL (0) = #0x4\nEND_IF (16) = none\nPHI (16) r18:x2 = r19:x2 r20:x2\nPHI (8) r5 = r6 r4\nPHI (8) g1 r16 = r13 r10\n"
      "END_LOOP_IF (16) = #0x1 f5\n",
      "LABEL (0) = #0x2\nCOMBINE_HALVES (16) r17:x2 = r5 r16\nADD_I32 (16) = r17:x2\n"}},
};

/// An 8-lane program of one function whose instructions are all in the chains.
struct SPixelProgram
{
    explicit SPixelProgram(const char* text)
    {
        translator.text = text;
        EXPECT_TRUE(CreatePassOptimizer(target.GetPlatform(), translator, g_cSnapshotRegisters, map, optimizer).Succeeded());
        EXPECT_TRUE(TrackAllInstructions(*optimizer).Succeeded());
        graph = optimizer->GetFirstFunctionRecord()->GetFlowGraph();
    }
    ErrorCode Run(uint32_t width) { return CSimd16RebuildPass(*optimizer, snapshot).Run(width); }
    std::string Text(uint32_t block) const { return PrintInstructions(graph->GetBlock(block)->Instructions()); }

    CTestTarget target;
    CTestTranslator translator{target, 8, false};
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    CFlowGraph* graph = nullptr;
    SSimd8Snapshot snapshot;
};

class Simd16Rebuild : public testing::TestWithParam<SRebuildCase>
{
};

TEST_P(Simd16Rebuild, RebuildsEachBlockFromItsEightLaneCopy)
{
    SPixelProgram program(GetParam().text);
    CFlowGraph& graph = *program.graph;
    for (const SLaneUse& use : GetParam().laneUses)
    {
        CIRPosition position = graph.GetBlock(use.block)->begin();
        for (uint32_t step = 0; step < use.instruction; ++step)
            ++position;
        position->SetLaneUse(use.laneUse);
    }
    const std::string before = program.Text(0);
    ASSERT_TRUE(program.Run(8).Succeeded());
    // The snapshot leaves the 8-lane program as it was.
    EXPECT_EQ(program.Text(0), before);
    EXPECT_TRUE(program.snapshot.isComplete);
    EXPECT_EQ(program.snapshot.registerCount, g_cSnapshotRegisters);
    EXPECT_FALSE(program.optimizer->Features().Has(PROGRAM_FEATURE::LAST_PASS_CHANGED));

    ASSERT_TRUE(program.Run(16).Succeeded());
    EXPECT_TRUE(program.optimizer->Features().Has(PROGRAM_FEATURE::LAST_PASS_CHANGED));
    ASSERT_EQ(graph.GetBlockCount(), GetParam().blocks.size());
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
        EXPECT_EQ(program.Text(index), GetParam().blocks[index]) << "B" << index;
    // Every register read by the rebuilt program has its producer in the chains.
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
        for (const CIRInstruction& instruction : graph.GetBlock(index)->Instructions())
        {
            for (const SIROperand& source : instruction.CountedSources())
            {
                if (source.IsPresent() && !source.IsImmediate())
                {
                    EXPECT_NE(program.optimizer->Chains().GetDefinition(source.Register()), nullptr)
                        << PrintInstruction(instruction);
                }
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Programs, Simd16Rebuild, testing::ValuesIn(g_cRebuildCases),
                         [](const auto& test) { return test.param.name; });

TEST(Simd16RebuildRuns, OtherWidthsChangeNothing)
{
    SPixelProgram program("r1 = ; r2 = r1 ; store r2");
    const std::string before = program.Text(0);
    ASSERT_TRUE(program.Run(32).Succeeded());
    EXPECT_EQ(program.Text(0), before);
    EXPECT_FALSE(program.snapshot.isComplete);
}

TEST(Simd16RebuildRuns, NoRebuildWithoutACompleteSnapshot)
{
    SPixelProgram program("r1 = ; r2 = r1 ; store r2");
    const std::string before = program.Text(0);
    EXPECT_EQ(program.Run(16), ErrorCode::Failed());
    EXPECT_EQ(program.Text(0), before);
}

TEST(Simd16RebuildRuns, APairedValueWithoutASecondHalfFails)
{
    SPixelProgram program("r1 = ; r2 = r1 ; store r2");
    ASSERT_TRUE(program.Run(8).Succeeded());
    // In the copy, a pair reads all of a widened value, which has no second half to take.
    CIRPosition copied = program.graph->GetBlock(0)->PendingInstructions().begin();
    copied.Next()->SetLaneUse(FIXED_WIDTH);
    copied.Next()->Source(0).SetRegisterCount(2);
    EXPECT_EQ(program.Run(16), ErrorCode::Failed());
}

TEST(Simd16RebuildRuns, AWidenedSourceOfAValueOfAnotherLengthFails)
{
    // The phi reads four registers of a value of one; widened, the value has two, neither half nor all of eight.
    SPixelProgram program("r1 = ; loop ; L1: ; phi r2:x4 = r1:x4 r3:x4 ; r3:x4 = r2:x4 ; endloop_if L1 r3 ; L2: ; "
                          "store r3:x4");
    ASSERT_TRUE(program.Run(8).Succeeded());
    EXPECT_EQ(program.Run(16), ErrorCode::Failed());
}

TEST(Simd16RebuildRuns, AValueNarrowedForAllLanesKeepsItsOneRegister)
{
    // The uniform-value step narrowed r1 to one value for all lanes, which stays eight lanes wide. Its readers take that
    // register as it is: through a split, a copy under the lane mask, the value's first element would be left unwritten
    // when the first lane is off, and the split's first half could land in the upper register of a pair that other lanes
    // still hold. A widened reader that takes the value for each lane reads it in both halves.
    struct SCase
    {
        bool readsScalar;
        LANE_USE readerUse;
        const char* rebuilt;
    };
    const SCase cases[] = {
        {true, SCALING, "ADD_I32 (8) r1 =\nADD_I32 (16) r2:x2 = r1.0\nADD_I32 (16) = r2:x2\n"},
        {true, FIXED_WIDTH,
         "ADD_I32 (8) r1 =\nADD_I32 (8) r2 = r1.0\nADD_I32 (8) g1 r10 = r1.0\n"
         "COMBINE_HALVES (16) r11:x2 = r2 r10\nADD_I32 (16) = r11:x2\n"},
        {false, FIXED_WIDTH,
         "ADD_I32 (8) r1 =\nADD_I32 (8) r2 = r1\nADD_I32 (8) g1 r10 = r1\n"
         "COMBINE_HALVES (16) r11:x2 = r2 r10\nADD_I32 (16) = r11:x2\n"},
        {false, SCALING,
         "ADD_I32 (8) r1 =\nCOMBINE_HALVES (16) r10:x2 = r1 r1\nADD_I32 (16) r2:x2 = r10:x2\nADD_I32 (16) = r2:x2\n"},
    };
    for (const SCase& test : cases)
    {
        SPixelProgram program("r1 = ; r2 = r1 ; store r2");
        CIRPosition position = program.graph->GetBlock(0)->begin();
        position->MergeStateBits(LANE_STATE::NARROWED);
        ++position;
        position->Source(0).SetScalar(test.readsScalar);
        position->SetLaneUse(test.readerUse);
        ASSERT_TRUE(program.Run(8).Succeeded());
        ASSERT_TRUE(program.Run(16).Succeeded()) << test.readsScalar;
        EXPECT_EQ(program.Text(0), test.rebuilt) << test.readsScalar << static_cast<int>(test.readerUse);
    }
}

TEST(Simd16RebuildRuns, AnElementOfAValueWrittenRegardlessOfTheLaneMaskIsCopiedSoToo)
{
    // r1 is written in every lane; its reader takes lane 5's element whichever lanes are on. Widened, the reader takes the
    // element from the first half of a split, which copies every lane as r1 was written, or else lane 5's element would
    // be left unwritten where lane 5 is off.
    for (const bool isNoMask : {true, false})
    {
        SPixelProgram program(isNoMask ? "nomask r1 = ; r2 = r1 ; store r2" : "r1 = ; r2 = r1 ; store r2");
        CIRPosition reader = program.graph->GetBlock(0)->begin();
        ++reader;
        reader->Source(0).SetScalar();
        reader->Source(0).SetElement(5);
        ASSERT_TRUE(program.Run(8).Succeeded());
        ASSERT_TRUE(program.Run(16).Succeeded());
        EXPECT_EQ(program.Text(0), std::string(isNoMask ? "ADD_I32 (16) nomask r1:x2 =\nSPLIT_HALVES (16) nomask"
                                                        : "ADD_I32 (16) r1:x2 =\nSPLIT_HALVES (16)") +
                                       " r10 r11 = r1:x2\nADD_I32 (16) r2:x2 = r10.5\nADD_I32 (16) = r2:x2\n");
    }
}

TEST(Simd16RebuildRuns, APhiJoinsAValueNarrowedForAllLanesWithItself)
{
    // The loop starts from r1, one value for all lanes in one register; the phi takes it in both halves of its sixteen lanes.
    SPixelProgram program("r1 = ; loop ; L1: ; phi r2 = r1 r3 ; r3 = r2 ; endloop_if L1 r3 ; L2: ; store r3");
    program.graph->GetBlock(0)->begin()->MergeStateBits(LANE_STATE::NARROWED);
    ASSERT_TRUE(program.Run(8).Succeeded());
    ASSERT_TRUE(program.Run(16).Succeeded());
    EXPECT_EQ(program.Text(0), "ADD_I32 (8) r1 =\nCOMBINE_HALVES (16) r10:x2 = r1 r1\nLOOP (16) =\n");
    EXPECT_EQ(program.Text(1),
              "LABEL (0) = #0x1\nPHI (16) r2:x2 = r10:x2 r3:x2\nADD_I32 (16) r3:x2 = r2:x2\nEND_LOOP_IF (16) = #0x1 f3\n");
}

TEST(Simd16RebuildRuns, APhiWithNoValueRebuiltYetIsWidened)
{
    // The loop starts from r9, which nothing before the loop writes: neither of the phi's values has been rebuilt when the
    // phi is, and its reader in the loop still takes both halves of it.
    SPixelProgram program("loop ; L1: ; phi r2 = r9 r3 ; r3 = r2 ; endloop_if L1 r3 ; L2: ; store r3");
    ASSERT_TRUE(program.Run(8).Succeeded());
    ASSERT_TRUE(program.Run(16).Succeeded());
    EXPECT_EQ(program.Text(1),
              "LABEL (0) = #0x1\nPHI (16) r2:x2 = r9:x2 r3:x2\nADD_I32 (16) r3:x2 = r2:x2\nEND_LOOP_IF (16) = #0x1 f3\n");
}

TEST(Simd16RebuildRuns, ACallThroughAnInterfaceTableMovesTheWordThatItsBroadcastReadsOnce)
{
    // At eight lanes a broadcast of element 0 of r1, the distance into the 8-lane program, and two readers of it: a second
    // call through the same entry takes the same 16-lane word, which is moved once; any other reader would take the moved
    // word too, so the program is refused.
    for (const bool readsWithACall : {true, false})
    {
        SCOPED_TRACE(readsWithACall);
        SPixelProgram program("r1 = ; store r1");
        ASSERT_TRUE(program.Run(8).Succeeded());
        CIRInstructionList& copy = program.graph->GetBlock(0)->PendingInstructions();
        CBasicBlock* block = program.graph->GetBlock(0);
        CObjectPool& pool = program.optimizer->Pool();
        const PLATFORM_STR& platform = program.target.GetPlatform();
        CIRDataMovementRef broadcast;
        ASSERT_TRUE(CreateDataMovementInstruction(broadcast, pool, IR_OPCODE::BROADCAST, platform, 8, 1).Succeeded());
        broadcast->SetDestinationRegister(0, 2);
        broadcast->Source(0).SetRegister(1);
        broadcast->Source(0).SetScalar();
        broadcast->SetNoMask(true);
        std::vector<CIRInstructionRef> added = {CIRInstructionRef(broadcast.Get())};
        for (const bool isCall : {true, readsWithACall})
        {
            if (isCall)
            {
                CRefPtr<CIRCallInstructionBranching> call;
                ASSERT_TRUE(CreateCallInstruction(call, pool, IR_OPCODE::CALL_INTERFACE, platform, 8, 1, 0).Succeeded());
                call->Source(0).SetRegister(2);
                added.emplace_back(call.Get());
                continue;
            }
            // A store of the broadcast value.
            CIRInstructionRef reader = copy.end().Previous()->Clone();
            ASSERT_TRUE(reader);
            reader->Source(0).SetRegister(2);
            added.push_back(std::move(reader));
        }
        for (CIRInstructionRef& instruction : added)
        {
            instruction->SetBlock(block);
            ASSERT_TRUE(copy.Link(copy.end().Previous(), std::move(instruction)).Succeeded());
        }
        const ErrorCode rebuilt = program.Run(16);
        if (!readsWithACall)
        {
            EXPECT_EQ(rebuilt, ErrorCode::Failed());
            continue;
        }
        ASSERT_TRUE(rebuilt.Succeeded());
        for (const CIRInstruction& instruction : block->Instructions())
        {
            if (instruction.Opcode() == IR_OPCODE::BROADCAST)
            {
                EXPECT_EQ(instruction.Source(0).Element(), 1u) << PrintInstruction(instruction);
            }
        }
    }
}

TEST(Simd16RebuildRuns, AnInsertIntoAnArrayCopiesTheWholeArray)
{
    // r3 is the array r1 of four elements with the element at the index in r2 replaced by r4. The insert copies as many
    // registers of the array as its array length says before it writes the element; widened, the array has twice the
    // registers, and a pair's halves each keep their eight-lane array.
    for (const LANE_USE laneUse : {SCALING, FIXED_WIDTH})
    {
        SCOPED_TRACE(static_cast<int>(laneUse));
        SPixelProgram program("r1:x4 = ; r2 = ; r4 = ; store r1:x4");
        ASSERT_TRUE(program.Run(8).Succeeded());
        CIRInstructionList& copy = program.graph->GetBlock(0)->PendingInstructions();
        CIRDataMovementRef insert;
        ASSERT_TRUE(CreateArrayInsertInstruction(insert, program.optimizer->Pool(), IR_OPCODE::ARRAY_INSERT,
                                                 program.target.GetPlatform(), 8, 1, 4, false)
                        .Succeeded());
        insert->SetDestinationRegister(0, 3);
        insert->Source(0).SetRegister(1);
        insert->Source(1).SetRegister(2);
        insert->Source(2).SetRegister(4);
        insert->SetLaneUse(laneUse);
        insert->SetBlock(program.graph->GetBlock(0));
        CIRPosition store = copy.end().Previous();
        store->Source(0).SetRegister(3);
        ASSERT_TRUE(copy.Link(store, CIRInstructionRef(insert.Get())).Succeeded());

        ASSERT_TRUE(program.Run(16).Succeeded());
        const uint32_t arrayRows = laneUse == SCALING ? 8 : 4;
        uint32_t inserts = 0;
        for (const CIRInstruction& instruction : program.graph->GetBlock(0)->Instructions())
        {
            if (instruction.Opcode() != IR_OPCODE::ARRAY_INSERT)
                continue;
            ++inserts;
            EXPECT_EQ(instruction.Destination(0).RegisterCount(), arrayRows) << PrintInstruction(instruction);
            EXPECT_EQ(static_cast<const CIRDataMovementInstructionLoomA&>(instruction).GetRegisterCount(), arrayRows)
                << PrintInstruction(instruction);
        }
        EXPECT_EQ(inserts, laneUse == SCALING ? 1u : 2u);
    }
}

TEST(Simd16RebuildRuns, DeclarationsAreRebuiltWithTheProgram)
{
    // Depth holds a value for each lane; attribute set-up data is the same for all of them.
    SPixelProgram program("r3 = r1 r2 ; store r3");
    ASSERT_TRUE(program.map->CreateRegisterDeclaration(PAYLOAD_USAGE::PIXEL_DEPTH, 1, 1, 0, 0).Succeeded());
    ASSERT_TRUE(program.map->CreateRegisterDeclaration(PAYLOAD_USAGE::ATTRIBUTE_INPUT, 1, 2, 0, 0).Succeeded());
    ASSERT_TRUE(program.Run(8).Succeeded());
    ASSERT_TRUE(program.Run(16).Succeeded());
    std::string declarations;
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : program.optimizer->Declarations())
        declarations += PrintInstruction(*declaration) + "\n";
    EXPECT_EQ(declarations, "DECLARE_PAYLOAD (0) r1:x2 =\nDECLARE_PAYLOAD (0) nomask r2 =\n");
    EXPECT_EQ(program.Text(0), "ADD_I32 (16) r3:x2 = r1:x2 r2\nADD_I32 (16) = r3:x2\n");
}

TEST(Simd16RebuildMemory, EachRefusedAllocationGivesOutOfMemoryAndLeaksNothing)
{
    const CTestTarget target;
    // As it is, with a pair in the loop, and with a shared start that the phi joins in both halves.
    for (const LANE_USE laneUse : {SCALING, FIXED_WIDTH, NONE})
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            CTestTranslator translator(target, 8, false);
            translator.text = "r1 = ; loop ; L1: ; phi r2 = r1 r3 ; r3 = r2 ; endloop_if L1 r3 ; L2: ; store r3";
            CRefPtr<CSimdRegisterMap> map;
            CRefPtr<COptimizer> optimizer;
            TARN_TRY(CreatePassOptimizer(target.GetPlatform(), translator, g_cSnapshotRegisters, map, optimizer));
            TARN_TRY(TrackAllInstructions(*optimizer));
            CFlowGraph& graph = *optimizer->GetFirstFunctionRecord()->GetFlowGraph();
            if (laneUse == FIXED_WIDTH)
                graph.GetBlock(1)->GetLastInstruction()->SetLaneUse(FIXED_WIDTH);
            if (laneUse == NONE)
                graph.GetBlock(0)->begin()->SetLaneUse(NONE);
            SSimd8Snapshot snapshot;
            TARN_TRY(CSimd16RebuildPass(*optimizer, snapshot).Run(8));
            return CSimd16RebuildPass(*optimizer, snapshot).Run(16);
        });
}

} // namespace
} // namespace TARN
