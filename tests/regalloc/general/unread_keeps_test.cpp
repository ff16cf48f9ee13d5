// The partial writes that the general allocator takes as only writing, held against the allocation check's own search,
// which follows every way on from each write and each channel that it keeps: on small programs written by hand and on the
// random programs of the vec4 path, whose redefinitions write some channels and keep the others.
#include "regalloc/allocation_program.h"

#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/test_instruction.h"
#include "tests/support/regalloc/kept_channel_reads.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

/// What the allocator and the search make of the partial writes of a program.
struct SKeepJudgement
{
    /// One text per write on which the two differ.
    std::vector<std::string> disagreements;
    /// The writes that the allocator marked, in the order of the blocks, as 1 (marked) and 0.
    std::string marks;
    uint32_t marked = 0;
    uint32_t judged = 0;
};

SKeepJudgement JudgeKeeps(CIRProgram& ir)
{
    SKeepJudgement judgement;
    CAllocationProgram program;
    EXPECT_TRUE(program.Collect(ir.program).Succeeded());
    EXPECT_TRUE(program.FindUnreadKeeps().Succeeded());
    const std::vector<CBasicBlock*> blocks = CRandomAllocationProgram::Blocks(ir);
    // Every routine but the main program returns to its caller from its flow graph's exit.
    std::vector<bool> returnsToCaller(blocks.size(), false);
    const auto& records = ir.program.FunctionRecords();
    for (uint32_t function = 1; function < records.Size(); ++function)
    {
        for (uint32_t block = 0; block < blocks.size(); ++block)
            returnsToCaller[block] = returnsToCaller[block] || blocks[block] == records[function]->GetFlowGraph()->GetExit();
    }
    const SKeptChannelReads found = FindKeptChannelReads(blocks, returnsToCaller);
    for (CBasicBlock* block : blocks)
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            const bool isWriteOnly = found.writesOnly.contains(&instruction);
            const auto read = found.reads.find(&instruction);
            if (!isWriteOnly && read == found.reads.end())
            {
                if (instruction.KeepsNothingRead())
                    judgement.disagreements.push_back("marked, though the search judges no partial write there: " +
                                                      CIRProgram::Instructions(*block));
                continue;
            }
            ++judgement.judged;
            judgement.marked += instruction.KeepsNothingRead();
            judgement.marks += instruction.KeepsNothingRead() ? '1' : '0';
            if (instruction.KeepsNothingRead() && !isWriteOnly)
                judgement.disagreements.push_back("marked, but " + read->second);
            else if (!instruction.KeepsNothingRead() && isWriteOnly)
                judgement.disagreements.push_back("not marked, though nothing reads what it keeps: " +
                                                  CIRProgram::Instructions(*block));
        }
    }
    return judgement;
}

/// Programs of partial writes, each with the marks that the writes take in the order of the blocks: the rows fail where a
/// rule takes as unread a channel that is read after a loop's back edge, on the other way around a branch, through a phi,
/// past a predicated or masked write, in a routine's caller or through a call.
TEST(UnreadKeeps, APartialWriteOnlyWritesWhereNoWayOnReadsWhatItKeeps)
{
    struct SCase
    {
        const char* what;
        std::vector<const char*> functions;
        const char* marks;
        /// The instructions with a flag source write only the lanes that it enables.
        bool isPredicated = false;
    };
    const SCase cases[] = {
        {"channels written one after another, the whole register read at the end: only the first keeps nothing read",
         {"r1.x = r2 ; r1.y = r3 ; r1.zw = r2 r3 ; store r1"},
         "100"},
        {"a write after the register's last read", {"r1 = r2 ; store r1 ; r1.x = r3 ; store r2"}, "1"},
        {"a source that names the register reads what the write before it kept", {"r1.x = r3 ; r1.y = r1 r2 ; store r2"}, "01"},
        {"a kept channel read in the next turn of a loop, across its back edge",
         {"r1 = r2 ; loop ; L1: ; store r1 ; r1.x = r3 ; break_if L2 r3 ; endloop L1 ; L2: ; store r2"},
         "0"},
        {"a kept channel that each turn writes again before it reads it",
         {"loop ; L1: ; r1.x = r3 ; r1.yzw = r2 ; store r1 ; break_if L2 r3 ; endloop L1 ; L2: ; store r2"},
         "10"},
        {"a kept channel read on the way around the branch that writes it again",
         {"r1 = r2 ; r1.x = r3 ; if L1 r2 ; r1.yzw = r3 ; L1: ; endif ; store r1"},
         "00"},
        {"a kept channel written again on both arms before the join reads it",
         {"r1.x = r3 ; if L1 r2 ; r1.yzw = r3 ; else L2 ; L1: ; r1.yzw = r2 ; L2: ; endif ; store r1"},
         "100"},
        {"a kept channel that reaches its reader through a phi",
         {"r1 = r2 ; r1.x = r3 ; if L1 r2 ; r4 = r2 ; else L2 ; L1: ; r4 = r3 ; L2: ; endif ; phi r5 = r1 r4 ; store r5"},
         "0"},
        {"a kept channel that a predicated write passes on to its reader, for the lanes that it leaves",
         {"f9 = r2 ; r1 = r2 ; r1.x = r3 ; r1.yzw = r3 f9 ; store r1"},
         "0",
         true},
        {"a kept channel read by the caller after the routine returns", {"r1 = r2 ; call 3 ; store r1", "r1.x = r3 ; ret"}, "0"},
        {"a kept channel that a call may read", {"r1 = r2 ; r1.x = r3 ; call 3 ; r1.yzw = r2 ; store r1", "ret"}, "00"},
        {"the main program's end reads nothing", {"r1.x = r3 ; store r2"}, "1"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        CIRProgram ir(RENDER_CORE_FAMILY::LOOM_A);
        for (uint32_t function = 0; function < test.functions.size(); ++function)
            ir.AddFunction(test.functions[function], function == 0 ? 0 : 3);
        for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
        {
            for (CIRInstruction& instruction : block->Instructions())
            {
                // Only the text's plain instructions read flags.
                if (test.isPredicated && instruction.GetFlagSourceCount() != 0)
                    static_cast<CTestInstruction&>(instruction).isPredicated = true;
            }
        }
        const SKeepJudgement judgement = JudgeKeeps(ir);
        EXPECT_EQ(judgement.disagreements, std::vector<std::string>());
        EXPECT_EQ(judgement.marks, test.marks);
    }
}

/// The search and the allocator agree on every partial write of the random programs of the vec4 path, with and without
/// loops, branches, calls and flags; the programs hold writes of both kinds.
TEST(UnreadKeeps, TheAllocatorAndTheSearchAgreeOnEveryRandomProgram)
{
    uint32_t judged = 0;
    uint32_t marked = 0;
    for (uint32_t seed = 0; seed < 1000; ++seed)
    {
        const SRandomProgramShape shape{.seed = seed,
                                        .width = CRandomAllocationProgram::VEC4_WIDTH,
                                        .statements = 20 + seed % 40,
                                        .liveValues = 3 + seed % 8,
                                        .hasBranches = seed % 5 != 0,
                                        .hasLoops = seed % 3 != 0,
                                        .hasCalls = seed % 4 == 1,
                                        .hasFlagWrites = seed % 6 == 2};
        const CRandomAllocationProgram random(shape);
        CIRProgram ir;
        random.Build(ir);
        SCOPED_TRACE(random.MainText() + "\n" + random.SubroutineText());
        const SKeepJudgement judgement = JudgeKeeps(ir);
        EXPECT_EQ(judgement.disagreements, std::vector<std::string>()) << "seed " << seed;
        judged += judgement.judged;
        marked += judgement.marked;
    }
    EXPECT_GT(marked, 20u);
    EXPECT_GT(judged - marked, 50u);
}

/// Each allocation of the search for such writes refused in turn ends it with out of memory and leaks nothing, on a program
/// with a loop, a branch and a call; the run that is refused nothing marks what the table's rows would.
TEST(UnreadKeeps, EachRefusedAllocationEndsTheSearchWithOutOfMemoryAndLeaksNothing)
{
    const char* functions[] = {"r1.x = r3 ; loop ; L1: ; r1.x = r3 ; r1.yzw = r2 ; store r1 ; break_if L2 r3 ; endloop L1 ; "
                               "L2: ; r4.x = r2 ; if L3 r2 ; r4.yzw = r3 ; else L4 ; L3: ; r4.yzw = r2 ; L4: ; endif ; "
                               "call 3 ; store r4",
                               "r5.x = r3 ; ret"};
    for (uint64_t permitted = 0;; ++permitted)
    {
        SCOPED_TRACE(testing::Message() << "refusing allocation " << permitted);
        CAllocationWatch watch;
        ErrorCode status = ErrorCode::Ok();
        bool hasFailed = false;
        SKeepJudgement judgement;
        {
            CIRProgram ir(RENDER_CORE_FAMILY::LOOM_A);
            ir.AddFunction(functions[0], 0);
            ir.AddFunction(functions[1], 3);
            {
                CAllocationProgram program;
                watch.FailAfter(permitted);
                status = program.Collect(ir.program);
                if (status.Succeeded())
                    status = program.FindUnreadKeeps();
                hasFailed = watch.HasFailed();
                watch.StopFailing();
            }
            if (!hasFailed)
                judgement = JudgeKeeps(ir);
        }
        ASSERT_EQ(watch.LiveBlocks(), 0) << "memory was leaked";
        if (!hasFailed)
        {
            ASSERT_TRUE(status.Succeeded());
            EXPECT_EQ(judgement.disagreements, std::vector<std::string>());
            EXPECT_EQ(judgement.marks, "1101000");
            EXPECT_GT(permitted, 3u);
            return;
        }
        ASSERT_TRUE(status.IsOutOfMemory()) << "status " << status.word;
    }
}

} // namespace
} // namespace TARN::Test
