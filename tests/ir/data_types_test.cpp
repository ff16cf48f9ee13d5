/*
 * Checks the small functions that describe data types, comparisons and register positions, without
 * building any instructions. Expected values come either from a rule restated in the test, such as
 * a table of C++ operators, or from worked positions. The tests share no state.
 */
#include "il/comparison.h"
#include "ir/lowering/native_codes.h"
#include "ir/opcode_groups.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_TYPE;

TEST(DataTypes, EveryTypeIsRebuiltFromItsSizeAndKind)
{
    // Splits each code from 1 to 15 into size and kind and puts it together again. Code 0 is left
    // out because UNTYPED comes back as RAW32.
    for (uint8_t code = 1; code < 16; ++code)
        EXPECT_EQ(MakeDataType(GetDataTypeSizeCode(IR_TYPE{code}), GetDataTypeKind(IR_TYPE{code})), IR_TYPE{code});
    EXPECT_EQ(MakeDataType(GetDataTypeSizeCode(UNTYPED), GetDataTypeKind(UNTYPED)), RAW32);
    EXPECT_EQ(MakeDataType(IR_TYPE_SIZE::BITS8, IR_TYPE_KIND::FLOAT), UNTYPED);
    EXPECT_EQ(DataTypeToHardwareType(F64, true), NATIVE_TYPE{10});
    EXPECT_EQ(DataTypeToHardwareType(F16, true), NATIVE_TYPE{11});
}

TEST(DataTypes, ARawTypeGivesWayAndAConflictIsFinal)
{
    // Folds the uses from left to right into a type and a conflict flag. After F32 and I32 clash,
    // a further I32 must not be adopted, so the flag has to persist.
    const auto merged = [](std::initializer_list<IR_TYPE> uses) {
        std::pair result(UNTYPED, false);
        for (const IR_TYPE use : uses)
            MergeDataType(result.first, result.second, use);
        return result;
    };
    EXPECT_EQ(merged({RAW32, UNTYPED, F32}), std::pair(F32, false));
    EXPECT_EQ(merged({F32, RAW32, F32}), std::pair(F32, false));
    EXPECT_EQ(merged({RAW16, F32}), std::pair(UNTYPED, true));
    EXPECT_EQ(merged({F32, I32, I32}), std::pair(UNTYPED, true));
}

TEST(Comparisons, InversionAndExchangeAgreeWithTheOperators)
{
    const auto holds = [](IL_COMPARISON comparison, int a, int b) {
        // Indexed by the comparison's code, in which 1 stands for greater, 2 for equal and 4 for
        // less: 3 is therefore >=.
        const bool answers[] = {false, a > b, a == b, a >= b, a < b, a != b, a <= b};
        return answers[static_cast<uint32_t>(comparison)];
    };
    for (uint32_t code = 1; code <= 6; ++code)
    {
        const IL_COMPARISON comparison{code};
        // Against 1, these values cover less, equal and greater.
        for (const int a : {0, 1, 2})
        {
            EXPECT_NE(holds(InvertCondition(comparison), a, 1), holds(comparison, a, 1));
            EXPECT_EQ(holds(SwapConditionOperands(comparison), 1, a), holds(comparison, a, 1));
        }
    }
    EXPECT_EQ(InvertCondition(IL_COMPARISON::NONE), IL_COMPARISON::EQUAL);
}

TEST(Operands, PositionsAdvanceByTheLanesThatARegisterHolds)
{
    constexpr SOperandView packedWords = {OPERAND_SELECTOR::BITS16, true}, packedBytes = {OPERAND_SELECTOR::BITS8, true};
    // Eight lanes fill one register here, so the register advances and the offset 3 stays. Eight
    // packed words fill half, giving offset 8.
    EXPECT_EQ(AdvanceRegisterOffset({4, 3}, 8, {}), (SRegisterPosition{5, 3}));
    EXPECT_EQ(AdvanceRegisterOffset({4, 0}, 8, packedWords), (SRegisterPosition{4, 8}));
    EXPECT_EQ(AdvanceRegisterOffset({4, 8}, 8, packedWords), (SRegisterPosition{5, 0}));
    EXPECT_EQ(AdvanceRegisterOffset({4, 1}, 8, packedBytes, true), (SRegisterPosition{4, 17}));
    EXPECT_EQ(RegisterCountForElements(4, 16, false, packedWords), 1u);
    EXPECT_EQ(RegisterCountForElements(8, 16, false, packedWords), 4u);
}

} // namespace
} // namespace TARN
