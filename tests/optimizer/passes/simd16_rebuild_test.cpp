#include "optimizer/passes/simd16_rebuild.h"

#include "ir/register_numbering.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/support/ir/ir_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN
{
namespace
{

using enum REBUILD_LAYOUT;

/// The 8-lane program uses registers below this; the rebuild numbers its own from here.
constexpr uint32_t g_cSnapshotRegisters = 10;

struct SLayout
{
    uint32_t block;
    uint32_t instruction; ///< by position in the block
    REBUILD_LAYOUT layout;
};

/// A program of one function in the 8-lane compile, and each block after the 16-lane rebuild, worked out by hand.
struct SRebuildCase
{
    const char* name;
    const char* text;
    std::vector<SLayout> layouts;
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
     {{0, 1, PAIRED}},
     {"ADD_I32 (16) r1:x2 =\nSPLIT_HALVES (16) r11 r12 = r1:x2\nADD_I32 (8) r2 = r11\nADD_I32 (8) g1 r10 = r12\n"
      "COMBINE_HALVES (16) r13:x2 = r2 r10\nADD_I32 (16) = r13:x2\n"}},
    // Two pairs in a row: the second half reads the second half, with no split or combine between them.
    {"PairChain",
     "r1 = ; r2 = r1 ; store r2",
     {{0, 0, PAIRED}, {0, 1, PAIRED}, {0, 2, PAIRED}},
     {"ADD_I32 (8) r1 =\nADD_I32 (8) g1 r10 =\nADD_I32 (8) r2 = r1\nADD_I32 (8) g1 r11 = r10\nADD_I32 (8) = r2\n"
      "ADD_I32 (8) g1 = r11\n"}},
    // A shared value keeps its width, and its widened reader takes its first half.
    {"SharedValue",
     "r1 = ; r2 = r1 ; store r2",
     {{0, 0, SHARED}},
     {"ADD_I32 (8) r1:x2 =\nSPLIT_HALVES (16) r10 r11 = r1:x2\nADD_I32 (16) r2:x2 = r10\nADD_I32 (16) = r2:x2\n"}},
    // The value that comes round the loop is rebuilt after the phi, which the fix-up then gives both registers. Labels have
    // no lanes, and the loop's condition is a flag, which covers sixteen lanes at either width.
    {"LoopPhi",
     "r1 = ; loop ; L1: ; phi r2 = r1 r3 ; r3 = r2 ; endloop_if L1 r3 ; L2: ; store r3",
     {},
     {"ADD_I32 (16) r1:x2 =\nLOOP (16) =\n",
      "LABEL (0) = #0x1\nPHI (16) r2:x2 = r1:x2 r3:x2\nADD_I32 (16) r3:x2 = r2:x2\nEND_LOOP_IF (16) = #0x1 f3\n",
      "LABEL (0) = #0x2\nADD_I32 (16) = r3:x2\n"}},
    // A pair in the loop: the fix-up joins its halves after the second one, for the phi that came before them.
    {"PairedLoopValue",
     "r1 = ; loop ; L1: ; phi r2 = r1 r3 ; r3 = r2 ; endloop_if L1 r3 ; L2: ; store r3",
     {{1, 2, PAIRED}},
     {"ADD_I32 (16) r1:x2 =\nLOOP (16) =\n",
      "LABEL (0) = #0x1\nPHI (16) r2:x2 = r1:x2 r14:x2\nSPLIT_HALVES (16) r11 r12 = r2:x2\nADD_I32 (8) r3 = r11\n"
      "ADD_I32 (8) g1 r10 = r12\nCOMBINE_HALVES (16) r14:x2 = r3 r10\nEND_LOOP_IF (16) = #0x1 f3\n",
      "LABEL (0) = #0x2\nCOMBINE_HALVES (16) r13:x2 = r3 r10\nADD_I32 (16) = r13:x2\n"}},
};

class Simd16Rebuild : public testing::TestWithParam<SRebuildCase>
{
};

TEST_P(Simd16Rebuild, RebuildsEachBlockFromItsEightLaneCopy)
{
    CIRProgram program;
    program.chains->SetTracking(true);
    CFunctionRecord& main = program.AddFunction(GetParam().text);
    ASSERT_TRUE(program.status.Succeeded());
    CFlowGraph& graph = *main.GetFlowGraph();
    for (const SLayout& layout : GetParam().layouts)
    {
        CIRPosition position = graph.GetBlock(layout.block)->begin();
        for (uint32_t step = 0; step < layout.instruction; ++step)
            ++position;
        position->SetRebuildLayout(layout.layout);
    }
    CRegisterNumbering registers;
    registers.SetAddedRegisterCount(g_cSnapshotRegisters);
    SSimd8Snapshot snapshot;
    const std::string before = PrintInstructions(graph.GetBlock(0)->Instructions());
    ASSERT_TRUE(CSimd16RebuildPass(program.program, program.pool, *program.chains, registers, program.target.GetPlatform(),
                                   nullptr, snapshot)
                    .Run(8)
                    .Succeeded());
    // The snapshot leaves the 8-lane program as it was.
    EXPECT_EQ(PrintInstructions(graph.GetBlock(0)->Instructions()), before);
    EXPECT_TRUE(snapshot.isComplete);
    EXPECT_EQ(snapshot.registerCount, g_cSnapshotRegisters);

    CSimd16RebuildPass rebuild(program.program, program.pool, *program.chains, registers, program.target.GetPlatform(), nullptr,
                               snapshot);
    ASSERT_TRUE(rebuild.Run(16).Succeeded());
    EXPECT_TRUE(rebuild.HasChanged());
    ASSERT_EQ(graph.GetBlockCount(), GetParam().blocks.size());
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
        EXPECT_EQ(PrintInstructions(graph.GetBlock(index)->Instructions()), GetParam().blocks[index]) << "B" << index;
    // Every register read by the rebuilt program has its producer in the chains.
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
        for (const CIRInstruction& instruction : graph.GetBlock(index)->Instructions())
        {
            for (const SIROperand& source : instruction.CountedSources())
            {
                if (source.IsPresent() && !source.IsImmediate())
                {
                    EXPECT_NE(program.chains->GetDefinition(source.Register()), nullptr) << PrintInstruction(instruction);
                }
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Programs, Simd16Rebuild, testing::ValuesIn(g_cRebuildCases),
                         [](const auto& test) { return test.param.name; });

class Simd16RebuildRuns : public testing::Test
{
protected:
    void SetUp() override
    {
        program.chains->SetTracking(true);
        main = &program.AddFunction("r1 = ; r2 = r1 ; store r2");
        ASSERT_TRUE(program.status.Succeeded());
        registers.SetAddedRegisterCount(g_cSnapshotRegisters);
    }
    ErrorCode Run(uint32_t width)
    {
        return CSimd16RebuildPass(program.program, program.pool, *program.chains, registers, program.target.GetPlatform(),
                                  nullptr, snapshot)
            .Run(width);
    }
    std::string Text() const { return PrintInstructions(main->GetFlowGraph()->GetBlock(0)->Instructions()); }

    CIRProgram program;
    CFunctionRecord* main = nullptr;
    CRegisterNumbering registers;
    SSimd8Snapshot snapshot;
};

TEST_F(Simd16RebuildRuns, OtherWidthsChangeNothing)
{
    const std::string before = Text();
    ASSERT_TRUE(Run(32).Succeeded());
    EXPECT_EQ(Text(), before);
    EXPECT_FALSE(snapshot.isComplete);
}

TEST_F(Simd16RebuildRuns, NoRebuildWithoutACompleteSnapshot)
{
    const std::string before = Text();
    EXPECT_EQ(Run(16), ErrorCode::Failed());
    EXPECT_EQ(Text(), before);
}

TEST_F(Simd16RebuildRuns, APairedValueWithoutASecondHalfFails)
{
    // The widened reader of a value that was paired by its producer's layout but never split is refused.
    CBasicBlock& block = *main->GetFlowGraph()->GetBlock(0);
    ASSERT_TRUE(Run(8).Succeeded());
    // The producer of r1 is shared in the copy, so that the pair that reads it has nothing to take the second half from.
    CIRPosition copied = block.PendingInstructions().begin();
    copied->SetRebuildLayout(WIDENED);
    copied.Next()->SetRebuildLayout(PAIRED);
    copied.Next()->Source(0).SetRegisterCount(2);
    EXPECT_EQ(Run(16), ErrorCode::Failed());
}

TEST(Simd16RebuildMemory, EachRefusedAllocationGivesOutOfMemoryAndLeaksNothing)
{
    const CTestTarget target;
    for (const bool isPaired : {false, true})
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            CObjectPool pool;
            TARN_TRY_ALLOC(pool.Initialize());
            CRefPtr<CDefUseChains> chains = CDefUseChains::Create(0);
            TARN_TRY_ALLOC(chains);
            chains->SetTracking(true);
            CTestProgram program;
            CRefPtr<CShaderFunction> function;
            CFunctionRecord* record = nullptr;
            TARN_TRY(AddFunctionRecord(program, pool, target, *chains,
                                       "r1 = ; loop ; L1: ; phi r2 = r1 r3 ; r3 = r2 ; endloop_if L1 r3 ; L2: ; store r3", 0,
                                       true, function, record));
            if (isPaired)
                record->GetFlowGraph()->GetBlock(1)->GetLastInstruction()->SetRebuildLayout(PAIRED);
            CRegisterNumbering registers;
            registers.SetAddedRegisterCount(g_cSnapshotRegisters);
            SSimd8Snapshot snapshot;
            TARN_TRY(CSimd16RebuildPass(program, pool, *chains, registers, target.GetPlatform(), nullptr, snapshot).Run(8));
            return CSimd16RebuildPass(program, pool, *chains, registers, target.GetPlatform(), nullptr, snapshot).Run(16);
        });
}

} // namespace
} // namespace TARN
