/*
 * Checks the records of constant register values: lookups answer with the newest record or with
 * nothing, whole registers and single channels are kept apart, and holders of one map share its
 * contents.
 */
#include "ir/known_constants.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

TEST(KnownConstants, AnswerWithTheLatestRecordOfARegister)
{
    CRefPtr<CKnownConstantMap> constants;
    ASSERT_TRUE(CKnownConstantMap::Create(constants).Succeeded());
    EXPECT_FALSE(constants->FindRegisterConstant(4));
    ASSERT_TRUE(constants->RecordRegisterConstant(4, {1, true, OPERAND_SELECTOR::FULL}).Succeeded());
    // The second record replaces value, type flag and selector together; nothing of the first
    // survives.
    ASSERT_TRUE(constants->RecordRegisterConstant(4, {2, false, OPERAND_SELECTOR::BITS16}).Succeeded());
    EXPECT_EQ(constants->FindRegisterConstant(4), SKnownConstant({2, false, OPERAND_SELECTOR::BITS16}));
    EXPECT_FALSE(constants->FindRegisterChannelConstant(4, 0)) << "the whole register is not a channel";

    ASSERT_TRUE(constants->RecordRegisterChannelConstant(4, 3, {7}).Succeeded());
    EXPECT_EQ(constants->FindRegisterChannelConstant(4, 3)->value, 7u);
    EXPECT_EQ(constants->FindRegisterChannelConstant(4, 3)->selector, OPERAND_SELECTOR::ANY) << "the default type";
    // Channels run from 0 to 3, so 4 is refused and leaves no record behind.
    EXPECT_EQ(constants->RecordRegisterChannelConstant(4, 4, {7}), ErrorCode::Failed());
    EXPECT_FALSE(constants->FindRegisterChannelConstant(4, 4));
}

TEST(KnownConstants, ClearTheValueMapForEveryHolder)
{
    CRefPtr<CRegisterValueMap> map;
    ASSERT_TRUE(CRegisterValueMap::Create(map).Succeeded());
    ASSERT_TRUE(map->Insert(5, 50).Succeeded());
    // Copying the pointer shares the map. Clearing through one holder drops that holder's
    // reference and also empties the map the other still sees.
    const CRefPtr<CRegisterValueMap> other = map;
    CRegisterValueMap::Clear(map);
    EXPECT_FALSE(map);
    uint32_t value = 0;
    EXPECT_FALSE(other->Find(5, value));
}

TEST(KnownConstants, RefusedAllocationsGiveOutOfMemoryAndLeakNothing)
{
    // The maps are created inside the callback, so each run starts without earlier records.
    TARN::Test::FailEachAllocationInTurn([] {
        CRefPtr<CKnownConstantMap> constants;
        TARN_TRY(CKnownConstantMap::Create(constants));
        TARN_TRY(constants->RecordRegisterConstant(1, {}));
        return constants->RecordRegisterChannelConstant(1, 2, {});
    });
}

} // namespace
} // namespace TARN
