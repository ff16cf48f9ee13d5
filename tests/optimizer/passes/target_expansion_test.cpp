#include "optimizer/passes/target_expansion.h"

#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/register_numbering.h"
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
class CLoggingTranslator final : public CComputeLoweringServices
{
public:
    ErrorCode SplitLoadPerChannel(CIRPosition& position, CRegisterNumbering&, CBasicBlock& block, bool& flowChanged) override
    {
        return Split("split-load", position, block, flowChanged);
    }
    ErrorCode SplitStorePerChannel(CIRPosition& position, CRegisterNumbering&, CBasicBlock& block, bool& flowChanged) override
    {
        return Split("split-store", position, block, flowChanged);
    }
    ErrorCode LowerComputeOpcodes(CIRPosition& position, CDefUseChains&, CRegisterNumbering& registers, uint32_t id,
                                  CBasicBlock& block, bool&, bool& needsRetry) override
    {
        Log("lower", id, block);
        if (m_failsLowering)
        {
            needsRetry = true;
            return ErrorCode::Failed();
        }
        const uint32_t address = position->Source(LocateSources(*position).address).Register();
        return block.InsertMoveBefore(8, 1, {}, IR_TYPE::U32, registers.NewAddedRegister(), address, position);
    }

    std::string log;
    const CTargetExpandPass* pass = nullptr;
    bool m_failsLowering = false;
    bool m_failsSplit = false;

private:
    static SResourceSources LocateSources(const CIRInstruction& access)
    {
        return static_cast<const CIRComputeResourceInstruction&>(access).LocateSources();
    }
    void Log(const char* operation, uint32_t id, const CBasicBlock& block)
    {
        log += std::string(operation) + " f" + std::to_string(id) + " B" + std::to_string(block.Id()) + "; ";
    }
    ErrorCode Split(const char* operation, CIRPosition& position, CBasicBlock& block, bool& flowChanged)
    {
        Log(operation, pass->GetCurrentFunctionId(), block);
        if (m_failsSplit)
            return ErrorCode::OutOfMemory();
        auto& access = static_cast<CIRComputeResourceInstruction&>(*position);
        const uint32_t mask = access.GetChannelMask();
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
        flowChanged = true;
        position = block.RemoveInstruction(position);
        return ErrorCode::Ok();
    }
};

/// A compute access at the front of the block, its address in register `address`.
ErrorCode InsertAccess(CIRProgram& program, CBasicBlock& block, IR_OPCODE opcode, uint32_t mask, uint32_t address)
{
    CRefPtr<CIRComputeResourceInstruction> access;
    TARN_TRY(CreateComputeResourceInstruction(access, program.pool, opcode, program.target.GetPlatform(), 8, 1,
                                              {.channelMask = mask}));
    access->Source(access->LocateSources().address).SetRegister(address);
    return block.InsertInstructionBefore(block.begin(), std::move(access));
}

std::string Opcodes(const CBasicBlock& block)
{
    return PrintInstructions(block.Instructions());
}

class TargetExpansion : public testing::Test
{
protected:
    CIRProgram program;
    CLoggingTranslator translator;
    CRegisterNumbering registers;

    void SetUp() override { registers.SetBase(100); }
};

TEST_F(TargetExpansion, SplitsAscendingThenLowersDescendingEveryAccessLeft)
{
    CFunctionRecord& main = program.AddFunction("r1 = ; call 3 ; store r1");
    CFunctionRecord& subroutine = program.AddFunction("r2 = ; ret", 3);
    ASSERT_TRUE(program.status.Succeeded());
    CBasicBlock& mainBlock = *main.GetFlowGraph()->GetBlock(0);
    CBasicBlock& subBlock = *subroutine.GetFlowGraph()->GetBlock(0);
    ASSERT_TRUE(InsertAccess(program, mainBlock, COMPUTE_LOAD, 0b0101, 1).Succeeded());
    ASSERT_TRUE(InsertAccess(program, subBlock, COMPUTE_STORE, 0b0001, 2).Succeeded());
    ASSERT_TRUE(InsertAccess(program, subBlock, COMPUTE_RESOURCE_SIZE, 0b0001, 2).Succeeded());

    CTargetExpandPass pass(program.program, *program.chains, translator, registers);
    translator.pass = &pass;
    bool flowChanged = false;
    bool needsRetry = false;
    ASSERT_TRUE(pass.Run(flowChanged, needsRetry).Succeeded());

    // The split load leaves two single-channel loads, each lowered once; the store is left whole and is lowered all the same;
    // the size query is not split but lowered. The subroutine (index 1) comes first in the second sweep.
    EXPECT_EQ(translator.log, "split-load f0 B0; split-store f3 B0; lower f3 B0; lower f3 B0; lower f0 B0; lower f0 B0; ");
    EXPECT_TRUE(flowChanged);
    EXPECT_FALSE(needsRetry);
    EXPECT_EQ(pass.GetChangeCount(), 4u);
    EXPECT_EQ(pass.GetCurrentFunctionId(), 0u);
    for (const CBasicBlock* block : {&mainBlock, &subBlock})
        for (const CIRInstruction& instruction : block->Instructions())
            EXPECT_FALSE(instruction.IsResourceAccess()) << Opcodes(*block);
    EXPECT_EQ(Opcodes(mainBlock), "COPY (8) r102 = r1\nCOPY (8) r103 = r1\nADD_I32 (8) r1 =\nCALL (8) = #0x3 none none\n"
                                  "ADD_I32 (8) = r1\n");
    EXPECT_EQ(Opcodes(subBlock), "COPY (8) r100 = r2\nCOPY (8) r101 = r2\nADD_I32 (8) r2 =\nRETURN (8) = none none\n");
}

TEST_F(TargetExpansion, LeavesProgramsWithoutComputeAccessesAlone)
{
    CFunctionRecord& main = program.AddFunction("r1 = ; r2 = r1 ; store r2");
    ASSERT_TRUE(program.status.Succeeded());
    const std::string before = PrintInstructions(main.GetFlowGraph()->GetBlock(0)->Instructions());
    CTargetExpandPass pass(program.program, *program.chains, translator, registers);
    translator.pass = &pass;
    bool flowChanged = false;
    bool needsRetry = false;
    ASSERT_TRUE(pass.Run(flowChanged, needsRetry).Succeeded());
    EXPECT_EQ(translator.log, "");
    EXPECT_FALSE(pass.HasChanged());
    EXPECT_EQ(PrintInstructions(main.GetFlowGraph()->GetBlock(0)->Instructions()), before);
}

TEST_F(TargetExpansion, StopsAtTheFirstFailure)
{
    CFunctionRecord& main = program.AddFunction("r1 = ; store r1");
    ASSERT_TRUE(program.status.Succeeded());
    CBasicBlock& block = *main.GetFlowGraph()->GetBlock(0);
    ASSERT_TRUE(InsertAccess(program, block, COMPUTE_LOAD, 0b0011, 1).Succeeded());
    ASSERT_TRUE(InsertAccess(program, block, COMPUTE_STORE, 0b0011, 1).Succeeded());

    {
        // A failed split: no second split and no lowering.
        translator.m_failsSplit = true;
        CTargetExpandPass pass(program.program, *program.chains, translator, registers);
        translator.pass = &pass;
        translator.pass = &pass;
        bool flowChanged = false;
        bool needsRetry = false;
        EXPECT_EQ(pass.Run(flowChanged, needsRetry), ErrorCode::OutOfMemory());
        EXPECT_EQ(translator.log, "split-store f0 B0; ");
        EXPECT_FALSE(pass.HasChanged());
    }
    {
        // A failed lowering: its access is removed and counted, the next one is not handed over.
        translator.m_failsSplit = false;
        translator.m_failsLowering = true;
        translator.log.clear();
        CTargetExpandPass pass(program.program, *program.chains, translator, registers);
        translator.pass = &pass;
        translator.pass = &pass;
        bool flowChanged = false;
        bool needsRetry = false;
        EXPECT_EQ(pass.ExpandInstructions(flowChanged, needsRetry), ErrorCode::Failed());
        EXPECT_EQ(translator.log, "lower f0 B0; ");
        EXPECT_TRUE(needsRetry);
        EXPECT_EQ(pass.GetChangeCount(), 1u);
        EXPECT_EQ(Opcodes(block).find("COMPUTE_STORE"), std::string::npos) << Opcodes(block);
        EXPECT_NE(Opcodes(block).find("COMPUTE_LOAD"), std::string::npos) << Opcodes(block);
    }
}

TEST(TargetExpansionMemory, EachRefusedAllocationGivesOutOfMemoryAndLeaksNothing)
{
    const CTestTarget target;
    TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
        CObjectPool pool;
        TARN_TRY_ALLOC(pool.Initialize());
        CRefPtr<CDefUseChains> chains = CDefUseChains::Create(0);
        TARN_TRY_ALLOC(chains);
        CTestProgram program;
        CRefPtr<CShaderFunction> function;
        CFunctionRecord* record = nullptr;
        TARN_TRY(AddFunctionRecord(program, pool, target, *chains, "r1 = ; store r1", 0, true, function, record));
        CBasicBlock& block = *record->GetFlowGraph()->GetBlock(0);
        CRefPtr<CIRComputeResourceInstruction> access;
        TARN_TRY(
            CreateComputeResourceInstruction(access, pool, COMPUTE_LOAD, target.GetPlatform(), 8, 1, {.channelMask = 0b1111}));
        TARN_TRY(block.InsertInstructionBefore(block.begin(), std::move(access)));
        CLoggingTranslator translator;
        CRegisterNumbering registers;
        CTargetExpandPass pass(program, *chains, translator, registers);
        translator.pass = &pass;
        bool flowChanged = false;
        bool needsRetry = false;
        return pass.Run(flowChanged, needsRetry);
    });
}

} // namespace
} // namespace TARN
