/*
 * Checks how the compute-access pass drives a translator, which here logs its calls and makes
 * simple edits instead of real lowering. The pass first sweeps the functions in ascending order
 * and offers loads and stores for splitting by channel, then sweeps them in descending order and
 * has each remaining access lowered. Two kinds of evidence are compared: the log for the order of
 * calls, and the printed blocks for what the pass and the translator did to the instructions. A
 * test sets the translator's text before the optimizer is created and its pass pointer before a
 * split can happen. The failure switches make a call fail on demand, to show where the pass stops.
 */
#include "optimizer/passes/messages/target_expansion.h"

#include "compiler/target/program_features.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/register_numbering.h"
#include "optimizer/optimizer.h"
#include "tests/optimizer/passes/pass_fixture.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/operand_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// Stands in for a compute translator: a split makes one load or store a channel, a lowering one copy for each access, and
/// every call is logged as "<operation> f<function> B<block>".
class CLoggingTranslator final : public CTranslatorServices
{
public:
    // Keeps a reference to the target, so the target has to outlive the translator.
    explicit CLoggingTranslator(const CTarget& target) : m_target(target) {}

    const SHardwareWorkarounds& GetWorkarounds() const override { return m_target.GetWorkarounds(); }
    uint32_t GetExecutionWidth() const override { return 8; }
    bool IsVec4Path() const override { return false; }
    CShader* GetShader() const override { return nullptr; }
    ErrorCode PushNewLabel(uint32_t&) override { return ErrorCode::Failed(); }
    ErrorCode GetTopLabel(uint32_t&) const override { return ErrorCode::Failed(); }
    ErrorCode PopLabel() override { return ErrorCode::Failed(); }
    ErrorCode BuildPayloadDeclarations() override { return ErrorCode::Ok(); }
    ErrorCode TranslateFunction(CShaderFunction&, CIRInstructionList&) override { return ErrorCode::Failed(); }
    // Supplies the main function's instructions by parsing `text`, which therefore has to be set
    // before the optimizer is built.
    ErrorCode TranslateFunctionlessBlock(CIRInstructionList& instructions) override
    {
        return ParseIRInstructions(text, instructions.Pool(), m_target.GetPlatform(), instructions);
    }

    ErrorCode SplitLoadPerChannel(CIRPosition& position, CRegisterNumbering&, CBasicBlock& block, bool& flowChanged) override
    {
        return Split("split-load", position, block, flowChanged);
    }
    ErrorCode SplitStorePerChannel(CIRPosition& position, CRegisterNumbering&, CBasicBlock& block, bool& flowChanged) override
    {
        return Split("split-store", position, block, flowChanged);
    }
    // Puts a copy of the access's address register in front of the access, into a newly added
    // register. The copy's source shows which access was lowered and its destination number shows
    // when. The access itself stays in place, as removing it is the pass's part. On a requested
    // failure nothing is inserted and a retry is asked for.
    ErrorCode LowerComputeOpcodes(CIRPosition& position, CDefUseChains&, CRegisterNumbering& registers, uint32_t id,
                                  CBasicBlock& block, bool&, bool& needsRetry) override
    {
        Log("lower", id, block);
        if (failsLowering)
        {
            needsRetry = true;
            return ErrorCode::Failed();
        }
        return block.InsertMoveBefore(8, 1, {}, IR_TYPE::U32, registers.NewAddedRegister(), AddressOf(*position), position);
    }

    std::string text;
    std::string log;
    // Not owned. Split reads the current function's id through it, so it must point to a live pass
    // whenever a split runs; each test sets it anew for each pass it creates.
    const CTargetExpandPass* pass = nullptr;
    bool failsLowering = false;
    bool failsSplit = false;

private:
    /// The address register; r0 for a size query, which has none.
    static uint32_t AddressOf(const CIRInstruction& access)
    {
        // The source index is compared with the source count before use, since an access without
        // an address gives an index outside its sources.
        const uint32_t source = static_cast<const CIRComputeResourceInstruction&>(access).LocateSources().address;
        return source < access.GetSourceCount() ? access.Source(source).Register() : 0;
    }
    void Log(const char* operation, uint32_t id, const CBasicBlock& block)
    {
        log += std::string(operation) + " f" + std::to_string(id) + " B" + std::to_string(block.Id()) + "; ";
    }
    // Replaces an access of several channels by one clone for each channel set in its mask. Mask
    // 0b0101 gives clones with masks 0b0001 and 0b0100, in that order, because each is inserted in
    // front of the original, which is removed last.
    ErrorCode Split(const char* operation, CIRPosition& position, CBasicBlock& block, bool& flowChanged)
    {
        // Logged before anything can fail or return early, so the log also holds calls that
        // changed nothing.
        Log(operation, pass->GetCurrentFunctionId(), block);
        if (failsSplit)
            return ErrorCode::OutOfMemory();
        auto& access = static_cast<CIRComputeResourceInstruction&>(*position);
        const uint32_t mask = access.GetChannelMask();
        // A single channel needs no split: the access, the position and the flow flag stay as they
        // were, and the caller still has an access to lower.
        if (std::popcount(mask) < 2)
            return ErrorCode::Ok();
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            if (!(mask & (1u << channel)))
                continue;
            CIRInstructionRef copy = access.Clone();
            TARN_TRY_ALLOC(copy);
            static_cast<CIRComputeResourceInstruction&>(*copy).SetChannelMask(1u << channel);
            TARN_TRY(block.InsertInstructionBefore(position, std::move(copy)));
        }
        // The clones do not alter the flow graph; the flag is raised so that a test can see it
        // reach the caller of the pass.
        flowChanged = true;
        // The original is gone after this, so the position has to be taken from the removal's
        // result.
        position = block.RemoveInstruction(position);
        return ErrorCode::Ok();
    }

    const CTarget& m_target;
};

/// A compute access at the front of the block, its address in register `address`.
ErrorCode InsertComputeAccess(CObjectPool& pool, const PLATFORM_STR& platform, CBasicBlock& block, IR_OPCODE opcode,
                              uint32_t mask, uint32_t address)
{
    CRefPtr<CIRComputeResourceInstruction> access;
    TARN_TRY(CreateComputeResourceInstruction(access, pool, opcode, platform, 8, 1, {.channelMask = mask}));
    // A size query has no address source, in which case `address` is ignored.
    if (const uint32_t source = access->LocateSources().address; source < access->GetSourceCount())
        access->Source(source).SetRegister(address);
    // Inserting at the front means that of two calls on one block, the later one's access comes
    // first.
    return block.InsertInstructionBefore(block.begin(), std::move(access));
}

// Prints whole instructions with their operands, one a line, so comparisons cover registers as
// well as opcodes.
std::string Opcodes(const CBasicBlock& block)
{
    return PrintInstructions(block.Instructions());
}

// A program of two functions: the main one, parsed from the translator's text, and a subroutine.
// The block pointers are borrowed from the flow graphs that the optimizer's records hold.
class TargetExpansion : public testing::Test
{
protected:
    void SetUp() override
    {
        translator.text = "r1 = ; store r1";
        ASSERT_TRUE(CreatePassOptimizer(target.GetPlatform(), translator, 64, map, optimizer).Succeeded());
        CFunctionRecord* record = nullptr;
        // The subroutine's id is 3 although its index is 1, so the log tells whether the pass
        // hands over ids or indices.
        ASSERT_TRUE(AddFunctionRecord(*optimizer, optimizer->Pool(), target, optimizer->Chains(), "r2 = ; ret", 3, true,
                                      subroutine, record)
                        .Succeeded());
        mainBlock = optimizer->GetFirstFunctionRecord()->GetFlowGraph()->GetBlock(0);
        subBlock = record->GetFlowGraph()->GetBlock(0);
    }
    ErrorCode InsertAccess(CBasicBlock& block, IR_OPCODE opcode, uint32_t mask, uint32_t address)
    {
        return InsertComputeAccess(optimizer->Pool(), target.GetPlatform(), block, opcode, mask, address);
    }

    CTestTarget target;
    // Declared after the target it refers to and before the optimizer that calls it, so it is
    // destroyed between the two.
    CLoggingTranslator translator{target};
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    CRefPtr<CShaderFunction> subroutine;
    CBasicBlock* mainBlock = nullptr;
    CBasicBlock* subBlock = nullptr;
};

TEST_F(TargetExpansion, SplitsAscendingThenLowersDescendingEveryAccessLeft)
{
    ASSERT_TRUE(InsertAccess(*mainBlock, COMPUTE_LOAD, 0b0101, 1).Succeeded());
    ASSERT_TRUE(InsertAccess(*subBlock, COMPUTE_STORE, 0b0001, 2).Succeeded());
    // Inserted last, so it stands in front of the store and is lowered first.
    ASSERT_TRUE(InsertAccess(*subBlock, COMPUTE_RESOURCE_SIZE, 0b0001, 2).Succeeded());

    bool flowChanged = false;
    bool needsRetry = false;
    {
        CTargetExpandPass pass(*optimizer);
        translator.pass = &pass;
        ASSERT_TRUE(pass.Run(flowChanged, needsRetry).Succeeded());
        // Counts the lowered accesses, two in each function; splitting the load adds nothing to
        // it.
        EXPECT_EQ(pass.GetChangeCount(), 4u);
        EXPECT_EQ(pass.GetCurrentFunctionId(), 0u);
    }
    // Read after the scope has closed, when the pass no longer exists.
    EXPECT_TRUE(optimizer->Features().Has(PROGRAM_FEATURE::LAST_PASS_CHANGED));

    // The split load leaves two single-channel loads, each lowered once; the store is left whole and is lowered all the same;
    // the size query is not split but lowered. The subroutine (index 1) comes first in the second sweep.
    EXPECT_EQ(translator.log, "split-load f0 B0; split-store f3 B0; lower f3 B0; lower f3 B0; lower f0 B0; lower f0 B0; ");
    EXPECT_TRUE(flowChanged);
    EXPECT_FALSE(needsRetry);
    // Added registers start at 64 and follow the order of lowering: the subroutine took r64 (size
    // query, no address, hence r0) and r65 (store), which leaves r66 and r67 for the two loads. No
    // compute access is left in either block.
    EXPECT_EQ(Opcodes(*mainBlock), "COPY (8) r66 = r1\nCOPY (8) r67 = r1\nADD_I32 (8) r1 =\nADD_I32 (8) = r1\n");
    EXPECT_EQ(Opcodes(*subBlock), "COPY (8) r64 = r0\nCOPY (8) r65 = r2\nADD_I32 (8) r2 =\nRETURN (8) = none none\n");
}

// The fixture's own blocks hold no compute access, so no translator method that logs may be called
// and no change may be reported.
TEST_F(TargetExpansion, LeavesProgramsWithoutComputeAccessesAlone)
{
    const std::string before = Opcodes(*mainBlock);
    {
        CTargetExpandPass pass(*optimizer);
        translator.pass = &pass;
        bool flowChanged = false;
        bool needsRetry = false;
        ASSERT_TRUE(pass.Run(flowChanged, needsRetry).Succeeded());
        EXPECT_FALSE(pass.HasChanged());
    }
    EXPECT_FALSE(optimizer->Features().Has(PROGRAM_FEATURE::LAST_PASS_CHANGED));
    EXPECT_EQ(translator.log, "");
    EXPECT_EQ(Opcodes(*mainBlock), before);
}

TEST_F(TargetExpansion, StopsAtTheFirstFailure)
{
    ASSERT_TRUE(InsertAccess(*mainBlock, COMPUTE_LOAD, 0b0011, 1).Succeeded());
    // The store now precedes the load, so it is the first access that either sweep meets.
    ASSERT_TRUE(InsertAccess(*mainBlock, COMPUTE_STORE, 0b0011, 1).Succeeded());
    {
        // A failed split: no second split and no lowering.
        translator.failsSplit = true;
        // The refused split returns before it touches the block, so the second half below starts
        // with both accesses intact.
        CTargetExpandPass pass(*optimizer);
        translator.pass = &pass;
        bool flowChanged = false;
        bool needsRetry = false;
        EXPECT_EQ(pass.Run(flowChanged, needsRetry), ErrorCode::OutOfMemory());
        EXPECT_EQ(translator.log, "split-store f0 B0; ");
        EXPECT_FALSE(pass.HasChanged());
    }
    {
        // A failed lowering: its access is removed and counted, the next one is not handed over.
        translator.failsSplit = false;
        translator.failsLowering = true;
        translator.log.clear();
        CTargetExpandPass pass(*optimizer);
        translator.pass = &pass;
        bool flowChanged = false;
        bool needsRetry = false;
        // Called directly instead of through Run, which skips the splitting; the two-channel store
        // is therefore lowered as one access.
        EXPECT_EQ(pass.ExpandInstructions(flowChanged, needsRetry), ErrorCode::Failed());
        EXPECT_EQ(translator.log, "lower f0 B0; ");
        EXPECT_TRUE(needsRetry);
        EXPECT_EQ(pass.GetChangeCount(), 1u);
        EXPECT_EQ(Opcodes(*mainBlock).find("COMPUTE_STORE"), std::string::npos) << Opcodes(*mainBlock);
        EXPECT_NE(Opcodes(*mainBlock).find("COMPUTE_LOAD"), std::string::npos) << Opcodes(*mainBlock);
    }
}

// The four-channel load makes the run clone four times and then lower four accesses, so refusals
// can strike in both sweeps. The program is rebuilt inside the callback because an attempt that
// fails midway leaves it half changed, and errors are returned instead of asserted so that the
// helper can judge them.
TEST(TargetExpansionMemory, EachRefusedAllocationGivesOutOfMemoryAndLeaksNothing)
{
    const CTestTarget target;
    TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
        CLoggingTranslator translator(target);
        translator.text = "r1 = ; store r1";
        CRefPtr<CSimdRegisterMap> map;
        CRefPtr<COptimizer> optimizer;
        TARN_TRY(CreatePassOptimizer(target.GetPlatform(), translator, 64, map, optimizer));
        CBasicBlock& block = *optimizer->GetFirstFunctionRecord()->GetFlowGraph()->GetBlock(0);
        TARN_TRY(InsertComputeAccess(optimizer->Pool(), target.GetPlatform(), block, COMPUTE_LOAD, 0b1111, 1));
        CTargetExpandPass pass(*optimizer);
        translator.pass = &pass;
        bool flowChanged = false;
        bool needsRetry = false;
        return pass.Run(flowChanged, needsRetry);
    });
}

} // namespace
} // namespace TARN
