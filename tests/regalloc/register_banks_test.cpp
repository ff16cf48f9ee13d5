#include "ir/kinds/alu/alu_instruction.h"
#include "regalloc/banks/register_banks.h"
#include "regalloc/banks/register_pair_lists.h"
#include "regalloc/single_block/interval_range_table.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

#include <gtest/gtest.h>

#include <array>

namespace TARN
{
namespace
{

constexpr uint32_t BASE = 10;

/// A block of multiply-adds, which read sources 0 and 1 as a pair.
struct SPairBench
{
    explicit SPairBench(std::initializer_list<const char*> operands)
    {
        for (const char* text : operands)
        {
            instructions.push_back(MADE(CreateAluInstruction, bench.pool, IR_OPCODE::MAD_F32, bench.Platform(), 8, 1, false));
            bench.Append(instructions.back(), text);
        }
    }

    std::span<CBasicBlock* const> Blocks() { return {&block, 1}; }

    CIRBench bench;
    std::vector<CIRInstructionRef> instructions;
    CBasicBlock* block = bench.block.Get();
};

TEST(RegisterBanks, FollowTheFormulaOfTheRegisterFile)
{
    EXPECT_EQ(BankOfRegister(0, 1), 0u);
    EXPECT_EQ(BankOfRegister(1, 1), 1u);
    EXPECT_EQ(BankOfRegister(64, 1), 2u);
    EXPECT_EQ(BankOfRegister(65, 1), 3u);
    EXPECT_EQ(BankOfRegister(129, 2), 2u) << "two rows: register 64 counts";
    EXPECT_EQ(BankScore(2, 3, g_cNoBank), 2u) << "no bank: the upper half and odd";
    EXPECT_EQ(BankScore(0, 0, 0), 5u);
}

TEST(RegisterBanks, ListPairsOfTranslatedRegistersWithTheirPartners)
{
    SPairBench pairs({"r20 = r10 r11 r12", "r21 = r10 r12 r13", "r22 = r12 r11 r10", "r23 = r5 r6 r7", "r24 = r13 r13 r1"});
    CRegisterPairLists lists;
    ASSERT_TRUE(lists.Build(pairs.Blocks(), BASE, 32).Succeeded());
    // Bound registers 5 and 6 are left alone, and so is 13, paired only with itself.
    ASSERT_EQ(lists.GetEntryTotal(), 3u);
    EXPECT_EQ(lists.GetRegister(0), 12u);
    EXPECT_EQ(lists.GetRegister(2), 10u);
    // Instructions are met from the last.
    EXPECT_EQ(std::vector(lists.GetPartners(0).begin(), lists.GetPartners(0).end()), std::vector<uint32_t>({11, 10}));
    EXPECT_EQ(std::vector(lists.GetPartners(1).begin(), lists.GetPartners(1).end()), std::vector<uint32_t>({12, 10}));
    EXPECT_EQ(std::vector(lists.GetPartners(2).begin(), lists.GetPartners(2).end()), std::vector<uint32_t>({12, 11}));

    // Four pairs make a register large, and large registers come after the small ones.
    SPairBench many({"r20 = r10 r11 r1", "r21 = r10 r12 r1", "r22 = r10 r13 r1", "r23 = r14 r10 r1"});
    ASSERT_TRUE(lists.Build(many.Blocks(), BASE, 32).Succeeded());
    ASSERT_EQ(lists.GetEntryTotal(), 5u);
    EXPECT_EQ(lists.GetRegister(0), 14u);
    EXPECT_EQ(lists.GetRegister(4), 10u);
    EXPECT_EQ(lists.GetPartners(4).size(), 4u);
}

TEST(RegisterBanks, GiveEachRegisterABankUnlikeItsPartners)
{
    SPairBench pairs({"r20 = r10 r11 r12", "r21 = r10 r12 r13", "r22 = r12 r11 r10"});
    std::array<uint8_t, 32> banks;
    banks.fill(g_cNoBank);
    banks[13] = 1; // in no pair, and keeps its bank
    const CFunctionBlocks functions[] = {pairs.Blocks()};
    ASSERT_TRUE(AssignRegisterBanks(functions, BASE, banks).Succeeded());
    // Worked by hand: 10 first, with no partner banked, takes 0; 11 then scores 2 in banks 1 to 3 and takes the least
    // used, 2; 12, next to 0 and 2, scores 1 in banks 1 and 3, and 1 was used first.
    EXPECT_EQ(banks[10], 0u);
    EXPECT_EQ(banks[11], 2u);
    EXPECT_EQ(banks[12], 1u);
    EXPECT_EQ(banks[13], 1u);
}

TEST(RegisterBanks, StopAtRegisterZeroInTheEntries)
{
    SPairBench pairs({"r20 = r10 r0 r1"});
    std::array<uint8_t, 32> banks;
    banks.fill(g_cNoBank);
    const CFunctionBlocks functions[] = {pairs.Blocks()};
    ASSERT_TRUE(AssignRegisterBanks(functions, BASE, banks).Succeeded());
    EXPECT_EQ(banks[10], g_cNoBank) << "register 0 is met first and ends the walk";
}

TEST(RegisterBanks, GiveRangesBanksRowByRow)
{
    SPairBench pairs({"r20 = r10 r2 r1"});
    CRefPtr<CIntervalRangeTable> ranges;
    ASSERT_TRUE(CIntervalRangeTable::Create(pairs.bench.Platform(), 32, ranges).Succeeded());
    ASSERT_TRUE(ranges->AssignRange(2, 1, RANGE_TAG::ORDINARY).Succeeded());
    ASSERT_TRUE(ranges->AssignRange(10, 2, RANGE_TAG::ORDINARY).Succeeded());
    const CFunctionBlocks functions[] = {pairs.Blocks()};
    ASSERT_TRUE(AssignRangeBanks(functions, BASE, *ranges, 1).Succeeded());
    // Register 2 is bound and keeps bank 0. Against rows 0 and 1 of the pair, which see it as banks 0 and 1, bank 3
    // (rows in 3 and 2) scores 0.
    EXPECT_EQ(ranges->GetRange(0)->bank, 0u);
    EXPECT_EQ(ranges->GetRange(1)->bank, 3u);
    EXPECT_EQ(ranges->BankOfValue(11), 2u);
}

TEST(RegisterBanks, RefusedAllocationsGiveOutOfMemoryAndLeakNothing)
{
    SPairBench pairs({"r20 = r10 r11 r12", "r21 = r10 r12 r13", "r22 = r12 r11 r10"});
    const CFunctionBlocks functions[] = {pairs.Blocks()};
    TARN::Test::FailEachAllocationInTurn([&] {
        std::array<uint8_t, 32> banks;
        banks.fill(g_cNoBank);
        const ErrorCode status = AssignRegisterBanks(functions, BASE, banks);
        EXPECT_TRUE(status.Succeeded() || status.IsOutOfMemory());
        return status;
    });
}

} // namespace
} // namespace TARN
