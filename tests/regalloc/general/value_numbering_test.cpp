#include "tests/regalloc/general/general_allocation_rig.h"

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/scratch/scratch_instruction.h"
#include "regalloc/general/general_register_allocator.h"
#include "regalloc/spilling/rematerialization_analysis.h"
#include "regalloc/spilling/spill_code_inserter.h"
#include "regalloc/value_numbering.h"
#include "regalloc/vec4_maps/vec4_hull_register_map.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/failed_check.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/operand_text.h"
#include "tests/support/ir/test_instruction.h"
#include "tests/support/regalloc/compile_allocation_check.h"
#include "tests/support/regalloc/flag_pressure.h"
#include "tests/support/regalloc/hand_program.h"
#include "tests/support/regalloc/random_allocation_program.h"
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>

namespace TARN::Test
{
namespace
{

TEST(ValueNumbering, PinnedValuesTakeTheirPayloadRegistersAndTheOthersKeepOutOfThePayload)
{
    // After single assignment the names are small: the declared values 1 and 3 and an ordinary value 2, all below a base of
    // 6. The declared ones go where the payload has them; value 2 and the run of 4 behind it leave the payload alone.
    CIRProgram ir;
    ir.AddFunction("r1 = ; r3 = ; r2 = r1 r3 ; r4 = r2 ; store r4 r3");
    ASSERT_TRUE(ir.status.Succeeded());
    CAllocationProgram blocks;
    ASSERT_TRUE(blocks.Collect(ir.program).Succeeded());
    const SPinnedValue pinned[] = {{1, 0}, {3, 5}};
    uint32_t valueCount = 0;
    ASSERT_TRUE(CValueNumbering::NumberValues(blocks, 6, valueCount, pinned).Succeeded());
    EXPECT_EQ(CIRProgram::Instructions(*blocks.Blocks()[0].block), "r0 = ; r5 = ; r6 = r0 r5 ; r7 = r6 ; store r7 r5");
    EXPECT_EQ(valueCount, 8u);

    // Without pinned values the names below the base are the payload's own.
    CIRProgram plain;
    plain.AddFunction("r1 = ; r7 = r1");
    CAllocationProgram plainBlocks;
    ASSERT_TRUE(plainBlocks.Collect(plain.program).Succeeded());
    ASSERT_TRUE(CValueNumbering::NumberValues(plainBlocks, 6, valueCount).Succeeded());
    EXPECT_EQ(CIRProgram::Instructions(*plainBlocks.Blocks()[0].block), "r1 = ; r6 = r1");
}

TEST(ValueNumbering, EveryValueOfAPhiWebTakesTheLowestAndThePhisLeave)
{
    // Two webs of registers, one joined through a phi of a phi, and one of flags. Their values are read and written before
    // the phis that join them and after, in both ways of a conditional; r9 and f8 are in no web and keep their numbers.
    CIRProgram ir;
    ir.AddFunction("r1 = ; r9 = ; f8 = r1 ; if L1 r1 ; r2 = r1 ; r5 = r9 ; f5 = r2 ; else L1 ; r3 = r1 r9 ; r6 = r3 ; "
                   "f6 = r3 ; L1: ; endif ; phi r4 = r2 r3 ; phi r7 = r5 r6 ; phi r10 = r7 r4 ; phi f7 = f5 f6 ; "
                   "r11 = r10 r4 f7 ; store r11 r9 f8");
    ASSERT_TRUE(ir.status.Succeeded());
    CAllocationProgram blocks;
    ASSERT_TRUE(blocks.Collect(ir.program).Succeeded());
    uint32_t valueCount = 0;
    ASSERT_TRUE(CValueNumbering::NumberValues(blocks, 1, valueCount).Succeeded());
    std::string text;
    for (const CAllocationProgram::SBlock& block : blocks.Blocks())
        text += CIRProgram::Instructions(*block.block) + " | ";
    // The payload keeps r0; r1 to r11 but r8 are 1 to 10, the flags 11 to 15 (the conditional's own flag first).
    EXPECT_EQ(text, "r1 = ; r8 = ; r15 = r1 ; if | r2 = r1 ; r2 = r8 ; r12 = r2 ; else | r2 = r1 r8 ; r2 = r2 ; r12 = r2 | "
                    "L1: ; endif ; r10 = r2 r2 r12 ; store r10 r8 r15 | ");
    EXPECT_EQ(valueCount, 16u);
}

TEST(ValueNumbering, ARefusedAllocationIsReportedAndARefusedWebStillNumbersTheWholeProgram)
{
    const auto numberedText = [](uint64_t refused, ErrorCode& status) {
        CIRProgram ir;
        ir.AddFunction("r5 = ; if L1 r5 ; r7 = r5 ; else L1 ; r9 = r5 ; L1: ; endif ; phi r12 = r7 r9 ; store r12 r5");
        CAllocationProgram blocks;
        EXPECT_TRUE(ir.status.Succeeded() && blocks.Collect(ir.program).Succeeded());
        CAllocationWatch watch;
        if (refused != UINT64_MAX)
            watch.FailAfter(refused);
        uint32_t valueCount = 0;
        status = CValueNumbering::NumberValues(blocks, 1, valueCount);
        watch.StopFailing();
        std::string text;
        for (const CAllocationProgram::SBlock& block : blocks.Blocks())
            text += CIRProgram::Instructions(*block.block) + " | ";
        return std::make_pair(text, watch.Attempts());
    };
    ErrorCode status = ErrorCode::Ok();
    const auto [joined, attempts] = numberedText(UINT64_MAX, status);
    ASSERT_TRUE(status.Succeeded());
    EXPECT_EQ(joined, "r1 = ; if | r2 = r1 ; else | r2 = r1 | L1: ; endif ; store r2 r1 | ");
    ASSERT_GT(attempts, 0u);
    for (uint64_t refused = 0; refused < attempts; ++refused)
    {
        SCOPED_TRACE(testing::Message() << "refusing allocation " << refused);
        const std::string text = numberedText(refused, status).first;
        EXPECT_TRUE(status.IsOutOfMemory());
        // The webs take the last allocation: the phi (r4 = r2 r3) stays, and it and every other operand have their numbers.
        if (refused + 1 == attempts)
        {
            EXPECT_EQ(text, "r1 = ; if | r2 = r1 ; else | r3 = r1 | L1: ; endif ; r4 = r2 r3 ; store r4 r1 | ");
        }
    }
}

TEST(GeneralRegisterAllocator, TheLastAttemptGivesReadPayloadDestinationsNewNumbersBeforeItSpills)
{
    // r200, two registers, is the payload destination of two instructions, each read once in its block after a read of
    // another value: split, each definition and its reader take numbers of their own. Read in other blocks, a definition
    // keeps its numbers. Read only by the instruction after it, it is no candidate: spilling it would free nothing. Read
    // through a copy that the coalescing joins to it, it is read all the same: the copy's reader names the joined value.
    const std::string values =
        TwelveValuesMadeBy([](uint32_t value, uint32_t) { return "r" + std::to_string(value) + " = r1"; }).text;
    struct SCase
    {
        const char* what;
        std::string text;
        uint32_t renamed;
        bool isCandidate = true;
    };
    const SCase cases[] = {
        {"read in its block", "r200 = r1 ; store r3 ; store r200 ; " + values + " ; r200 = r2 ; store r3 ; store r200", 2},
        {"read through a copy that is joined to it",
         "r200 = r1 ; store r3 ; r210 = r200 ; store r210 ; " + values + " ; r200 = r2 ; store r3 ; store r200", 2},
        {"read in the blocks after it",
         "r200 = r1 ; " + values + " ; if L1 r1 ; store r200 ; else L2 ; L1: ; store r200 ; L2: ; endif", 0},
        {"read again after a call", "r200 = r1 ; store r3 ; store r200 ; call 3 ; store r200 ; " + values, 0},
        {"read at once", "r200 = r1 ; store r200 ; " + values + " ; r200 = r2 ; store r200", 0, false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        for (const bool splits : {true, false})
        {
            CHandAllocation allocation({test.text, {{200, 2}, {210, 2}}});
            MarkPayloadDestinations(allocation);
            allocation.splits = splits;
            EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(10)), Errors());
            EXPECT_EQ(allocation.statistics.splitRounds, splits && test.isCandidate ? 1u : 0u);
            EXPECT_EQ(allocation.statistics.splitDefinitions, splits ? test.renamed : 0u);
            EXPECT_GT(allocation.statistics.spilledRanges, 0u);
        }
    }
}

} // namespace
} // namespace TARN::Test
