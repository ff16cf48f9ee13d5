#include "tests/support/regalloc/allocation_checker.h"
#include "tests/support/regalloc/checked_program_builders.h"

#include "ir/basic_block.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/alu64/alu64_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/lanes/lane_group.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/regalloc/ir_allocation_reader.h"
#include "tests/support/time_limit.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace TARN::Test
{
namespace
{

TEST(AllocationChecker, ReadsTheProgramFromIR)
{
    CIRBench bench(RENDER_CORE_FAMILY::LOOM_C);
    const auto add = MADE(CreateAluInstruction, bench.pool, IR_OPCODE::ADD_F32, bench.Platform(), 16, 2, false);
    const auto multiply = MADE(CreateAluInstruction, bench.pool, IR_OPCODE::MUL_F32, bench.Platform(), 16, 2, false);
    // The addends arrive as the payload.
    const auto first = MADE(CreateRegisterMarkerInstruction, bench.pool, IR_OPCODE::UNDEF, 2);
    const auto second = MADE(CreateRegisterMarkerInstruction, bench.pool, IR_OPCODE::UNDEF, 2);
    bench.Append(first, "r100 =");
    bench.Append(second, "r102 =");
    bench.Append(add, "r104 = r100 r102");
    bench.Append(multiply, "r106 = r104 r100");
    CBasicBlock* blocks[] = {bench.block.Get()};
    CIRAllocationReader reader(blocks, {.budget = {8, 2}, .evenPairs = true});
    EXPECT_EQ(reader.Program().blocks[0].instructions.at(3).sources.at(0).rows, 2u);

    // The sum may take the place of the second addend, which dies there, but not of the first.
    const auto allocate = [&](uint32_t sum) {
        SetOperands(*first, "r0 =");
        SetOperands(*second, "r2 =");
        SetOperands(*add, "r" + std::to_string(sum) + " = r0 r2");
        SetOperands(*multiply, "r4 = r" + std::to_string(sum) + " r0");
        return CheckAllocation(reader.Program(), reader.ReadAllocation());
    };
    EXPECT_EQ(allocate(2), Errors());
    EXPECT_EQ(allocate(0), Errors({"block 0, step 3: reads value 100 row 0 from r0, which holds value 104 row 0",
                                   "block 0, step 3: reads value 100 row 1 from r1, which holds value 104 row 1"}));
    EXPECT_EQ(allocate(5), Errors({"block 0, step 2: value 104 in r5 must start at a multiple of 2",
                                   "block 0, step 3: value 104 in r5 must start at a multiple of 2"}));
}

TEST(AllocationChecker, ReadsWhichEightLanesEachRegisterOfADestinationHolds)
{
    // The second register of a 16-lane value holds lanes 8 to 15, as an 8-lane write of the second half does; an 8-lane
    // write of the first half puts lanes 0 to 7 where the 16-lane value has lanes 8 to 15.
    constexpr auto SECOND_EIGHT = static_cast<uint32_t>(QuarterLanes(1));
    struct SCase
    {
        uint32_t width;
        uint32_t group;
        uint32_t rows;
        std::vector<uint32_t> arrangements;
    };
    const SCase cases[] = {
        {16, 0, 2, {SCheckedOperand::LANE_A_DWORD, SECOND_EIGHT}},
        {8, 0, 1, {}},
        {8, 1, 1, {SECOND_EIGHT}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.width << " lanes from group " << test.group);
        CIRBench bench(RENDER_CORE_FAMILY::LOOM_C);
        const auto add =
            MADE(CreateAluInstruction, bench.pool, IR_OPCODE::ADD_F32, bench.Platform(), test.width, test.rows, false);
        add->SetChannelGroup(test.group);
        bench.Append(add, "r100 = r104 r106");
        CBasicBlock* blocks[] = {bench.block.Get()};
        const CIRAllocationReader reader(blocks, {.budget = {8, 2}});
        EXPECT_EQ(reader.Program().blocks[0].instructions.at(0).destinations.at(0).arrangements, test.arrangements);
    }
}

TEST(AllocationChecker, ReadsTheScratchOfA64BitConversionAsWrittenBeforeItsResult)
{
    // The conversion spreads its lanes to the scratch and moves the result out of it, so the result may lie over the
    // scratch; the scratch may not lie over a value that lives on past the conversion.
    struct SCase
    {
        RENDER_CORE_FAMILY family;
        IR_OPCODE opcode;
        uint32_t sourceRows;
        uint32_t resultRows;
        /// Where the result lies: on the scratch's first register, or on its second.
        uint32_t result;
    };
    using enum RENDER_CORE_FAMILY;
    using enum IR_OPCODE;
    const SCase cases[] = {
        {LOOM_A, F32_TO_F64, 1, 2, 2}, {LOOM_A, F64_TO_I32, 2, 1, 2}, {LOOM_A, F64_TO_I32, 2, 1, 3},
        {LOOM_C, F64_TO_I32, 2, 1, 2}, {LOOM_C, F64_TO_F32, 2, 1, 3},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << static_cast<uint32_t>(test.opcode) << " on generation "
                                        << static_cast<uint32_t>(test.family) << ", result at r" << test.result);
        CIRBench bench(test.family);
        const auto source = MADE(CreateRegisterMarkerInstruction, bench.pool, IR_OPCODE::UNDEF, test.sourceRows);
        const auto kept = MADE(CreateRegisterMarkerInstruction, bench.pool, IR_OPCODE::UNDEF, 1);
        const auto conversion = MADE(CreateAlu64Instruction, bench.pool, test.opcode, bench.Platform(), 8, 2);
        ASSERT_TRUE(conversion->IsDedicatedDestination(1));
        const auto reader =
            MADE(CreateAluInstruction, bench.pool, IR_OPCODE::ADD_F32, bench.Platform(), 8, test.resultRows, false);
        const auto keeper = MADE(CreateAluInstruction, bench.pool, IR_OPCODE::ADD_F32, bench.Platform(), 8, 1, false);
        const std::string rows = ":x" + std::to_string(test.resultRows);
        const std::string sourceRows = ":x" + std::to_string(test.sourceRows);
        bench.Append(source, "r100" + sourceRows + " =");
        bench.Append(kept, "r103 =");
        bench.Append(conversion, "r104" + rows + " r106:x2 = r100" + sourceRows);
        bench.Append(reader, "r108" + rows + " = r104" + rows + " r104" + rows);
        bench.Append(keeper, "r110 = r103 r103");
        CBasicBlock* blocks[] = {bench.block.Get()};
        const CIRAllocationReader allocationReader(blocks, {.budget = {16, 2}, .evenPairs = true});

        const auto allocate = [&](uint32_t scratch) {
            SetOperands(*source, "r0" + sourceRows + " =");
            SetOperands(*kept, "r8 =");
            SetOperands(*conversion,
                        "r" + std::to_string(test.result) + rows + " r" + std::to_string(scratch) + ":x2 = r0" + sourceRows);
            SetOperands(*reader,
                        "r4" + rows + " = r" + std::to_string(test.result) + rows + " r" + std::to_string(test.result) + rows);
            SetOperands(*keeper, "r9 = r8 r8");
            return CheckAllocation(allocationReader.Program(), allocationReader.ReadAllocation());
        };
        EXPECT_EQ(allocate(2), Errors());
        const std::string overwritten = "block 0, step 4: reads value 103 row 0 from r8, which holds value 106 row 0";
        EXPECT_EQ(allocate(8), Errors({overwritten, overwritten}));
    }
}

/// A 64-bit constant that allocation loads again in front of its reader, instead of keeping it in a register, is read as the
/// program's constant when both halves agree with the program's load, and as what no value holds when one differs.
TEST(AllocationChecker, ReadsA64BitConstantThatAllocationLoadsAgain)
{
    for (const bool isSameConstant : {true, false})
    {
        SCOPED_TRACE(isSameConstant ? "the same halves" : "another high half");
        CIRBench bench(RENDER_CORE_FAMILY::LOOM_C);
        const auto load = MADE(CreateAlu64Instruction, bench.pool, IR_OPCODE::MOV_IMM_PAIR, bench.Platform(), 8, 2);
        const auto add = MADE(CreateAluInstruction, bench.pool, IR_OPCODE::ADD_F32, bench.Platform(), 16, 2, false);
        bench.Append(load, "r100:x2 = #0x4 #0x3ff00000");
        bench.Append(add, "r102:x2 = r100:x2 r100:x2");
        CBasicBlock* blocks[] = {bench.block.Get()};
        const CIRAllocationReader reader(blocks, {.budget = {8, 2}, .evenPairs = true});

        // The program's load stays in r0, and the add reads the copy loaded into r2.
        const auto again = MADE(CreateAlu64Instruction, bench.pool, IR_OPCODE::MOV_IMM_PAIR, bench.Platform(), 8, 2);
        SetOperands(*again, isSameConstant ? "r2:x2 = #0x4 #0x3ff00000" : "r2:x2 = #0x4 #0x40000000");
        ASSERT_TRUE(bench.block->Instructions().Link(bench.block->Instructions().begin().Next(), again).Succeeded());
        SetOperands(*load, "r0:x2 = #0x4 #0x3ff00000");
        SetOperands(*add, "r4:x2 = r2:x2 r2:x2");
        std::vector<std::string> faults;
        const SAllocation allocation = reader.ReadAllocation(&faults);
        EXPECT_EQ(faults, Errors());
        // Each of the add's two sources reads both rows of what no value holds.
        Errors wrong;
        for (uint32_t source = 0; source < 2; ++source)
        {
            wrong.push_back("block 0, step 2: reads value 100 row 0 from r2, which holds nothing known");
            wrong.push_back("block 0, step 2: reads value 100 row 1 from r3, which holds nothing known");
        }
        EXPECT_EQ(CheckAllocation(reader.Program(), allocation), isSameConstant ? Errors() : wrong);
    }
}

} // namespace
} // namespace TARN::Test
