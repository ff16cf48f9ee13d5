/*
 * Checks how many lanes one transfer of a register value covers, in two steps. The first test
 * passes register counts, layouts and limits straight to the width calculation and checks how a
 * type selects its layout. The second builds an instruction that reads the value and checks that
 * opcode, reader width, packing and the operand read together decide the width, the packed flag
 * and the half.
 */
#include "regalloc/pressure/transfer_width.h"

#include "tests/support/ir/test_instruction.h"

#include <gtest/gtest.h>

namespace TARN::Test
{
namespace
{

TEST(TransferWidth, TakesTheLanesOfTheRegistersWithinTheLimit)
{
    struct SCase
    {
        uint32_t registers;
        LANE_LAYOUT layout;
        uint32_t limit;
        uint32_t simdWidth;
        uint32_t expected;
    };
    // A register counts as eight DWORD lanes or sixteen PACKED ones: two DWORD registers give 2 *
    // 8 = 16, and four give 32 until a limit of 16 cuts them. Three PACKED registers fall back to
    // the 16 lanes of one, not 48.
    const SCase cases[] = {
        {2, LANE_LAYOUT::DWORD, 32, 16, 16},
        {4, LANE_LAYOUT::DWORD, 32, 16, 32},
        {4, LANE_LAYOUT::DWORD, 16, 16, 16},
        // An odd number of registers moves one register's lanes at a time.
        {3, LANE_LAYOUT::DWORD, 32, 16, 8},
        {1, LANE_LAYOUT::PACKED, 32, 16, 16},
        {3, LANE_LAYOUT::PACKED, 32, 16, 16},
        {2, LANE_LAYOUT::PACKED, 32, 16, 32},
        // Fewer than eight lanes are raised to eight in a program of sixteen, not in one of a single lane.
        {1, LANE_LAYOUT::QWORD, 32, 16, 8},
        {1, LANE_LAYOUT::QWORD, 32, 1, 4},
        {4, LANE_LAYOUT::QWORD, 32, 16, 16},
        {1, LANE_LAYOUT::NONE, 32, 16, 8},
    };
    for (const SCase& test : cases)
    {
        EXPECT_EQ(GetLaneWidth(test.registers, test.layout, test.limit, test.simdWidth), test.expected)
            << test.registers << " registers of layout " << static_cast<uint32_t>(test.layout) << " up to " << test.limit;
    }
    // The 64-bit types are checked with opposite flags and give QWORD both times, so the flag does
    // not override their size.
    EXPECT_EQ(GetLaneLayout(IR_TYPE::F64, false), LANE_LAYOUT::QWORD);
    EXPECT_EQ(GetLaneLayout(IR_TYPE::U64, true), LANE_LAYOUT::QWORD);
    EXPECT_EQ(GetLaneLayout(IR_TYPE::F16, true), LANE_LAYOUT::PACKED);
    EXPECT_EQ(GetLaneLayout(IR_TYPE::F32, false), LANE_LAYOUT::DWORD);
}

TEST(TransferWidth, FollowsTheReaderOfTheValue)
{
    // Declared ahead of the loop so that the pool outlives the instruction made from it in each
    // case.
    CObjectPool pool;
    ASSERT_TRUE(pool.Initialize());
    CLiveInterval interval;
    interval.virtualRegister = 5;
    interval.width = 2;
    struct SCase
    {
        const char* name;
        IR_OPCODE opcode;
        uint32_t readerWidth;
        uint32_t valueWidth;
        bool isPacked;
        bool readsSecondFlag;
        STransferWidth expected;
    };
    const SCase cases[] = {
        {"two registers read by sixteen lanes", IR_OPCODE::ADD_F32, 16, 2, false, false, {16, false, 1}},
        {"packed, capped by the reader", IR_OPCODE::ADD_F32, 16, 2, true, false, {16, true, 1}},
        {"three registers under thirty-two lanes", IR_OPCODE::ADD_F32, 32, 3, false, false, {8, false, 1}},
        {"a flag stored into a register reads its rows", IR_OPCODE::FLAG_TO_WORD, 8, 1, false, false, {16, false, 1}},
        {"the second flag joined is read in the second half", IR_OPCODE::COMBINE_FLAGS, 16, 1, false, true, {8, false, 2}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        CRefPtr<CTestInstruction> user =
            MakeTestInstruction(pool, test.opcode, {.sources = 2, .flagSources = 2, .destinations = 1}, test.readerWidth);
        ASSERT_NE(user, nullptr);
        user->SetChannelGroup(1);
        // With two ordinary sources in front, index 3 is the second flag source; index 1 is the
        // last ordinary one.
        SIROperand& read = test.readsSecondFlag ? user->Source(3) : user->Source(1);
        read.SetRegister(5);
        read.SetRegisterCount(test.valueWidth);
        read.SetPacked(test.isPacked);
        // Keeps the interval as wide as the operand that reads it, replacing the width left by the
        // case before.
        interval.width = static_cast<uint8_t>(test.valueWidth);
        const STransferWidth width = GetTransferWidth(interval, *user, 2, 16);
        EXPECT_EQ(width.executionWidth, test.expected.executionWidth);
        EXPECT_EQ(width.isPacked, test.expected.isPacked);
        EXPECT_EQ(width.half, test.expected.half);
    }
}

} // namespace
} // namespace TARN::Test
