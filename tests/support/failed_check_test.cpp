/*
 * Exercises the record of failed checks that the TARN_ macros fill, together with Succeeds and
 * DescribeFailedCheck. Small helpers refuse in known ways, and the tests compare the first and the
 * latest recorded refusal with the expected condition, line and text. The record outlives the
 * statement that caused it, so the fixture clears it before each test, and a test clears it again
 * where a later step needs it empty.
 */
#include "tests/support/failed_check.h"

#include "support/status.h"

#include <gtest/gtest.h>

#include <thread>

namespace TARN::Test
{
namespace
{

// Names the line of the TARN_REQUIRE below by its distance from here; adding or removing a line
// between the two breaks the tests that compare line numbers.
constexpr uint32_t g_cRequireLine = __LINE__ + 3;
ErrorCode RequirePositive(int value)
{
    TARN_REQUIRE(value > 0);
    return ErrorCode::Ok();
}

ErrorCode RequireBoth(int first, int second)
{
    TARN_TRY(RequirePositive(first));
    return RequirePositive(second);
}

/// Gives up on the first way when the value is not positive and refuses on the second.
ErrorCode TryTwoWays(int value)
{
    if (RequirePositive(value).Succeeded())
        return ErrorCode::Ok();
    return TARN_FAIL("the second way refused too");
}

class FailedCheck : public testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the bodies may rely on
        // refusals being recorded.
        if (!g_cRecordsFailedChecks)
            GTEST_SKIP() << "this build records no failed checks";
        ClearFailedCheck();
    }
};

TEST_F(FailedCheck, TheFirstRefusalIsKeptUntilCleared)
{
    EXPECT_EQ(GetFirstFailedCheck().file, nullptr);
    EXPECT_EQ(RequireBoth(1, 2), ErrorCode::Ok());
    EXPECT_EQ(GetFirstFailedCheck().file, nullptr);

    const uint32_t requireLine = g_cRequireLine;
    EXPECT_EQ(RequireBoth(1, -2), ErrorCode::Failed());
    const SFailedCheck first = GetFirstFailedCheck();
    EXPECT_STREQ(first.reason, "value > 0");
    EXPECT_EQ(first.line, requireLine);
    EXPECT_EQ(DescribeFailedCheck(first), "tests/support/failed_check_test.cpp:" + std::to_string(requireLine) + ": value > 0");

    EXPECT_EQ(TARN_CHECK(2 + 2 == 5), ErrorCode::Failed());
    EXPECT_EQ(GetFirstFailedCheck().line, requireLine) << "a later refusal replaced the first";

    ClearFailedCheck();
    EXPECT_EQ(TARN_FAIL("no such thing"), ErrorCode::Failed());
    EXPECT_STREQ(GetFirstFailedCheck().reason, "no such thing");
}

TEST_F(FailedCheck, TheLatestRefusalIsTheOneThatEndedTheOperation)
{
    EXPECT_EQ(GetLatestFailedCheck().file, nullptr);
    // RequirePositive refuses first and its status is dropped, then TARN_FAIL ends the operation,
    // so the first and the latest record differ.
    EXPECT_EQ(TryTwoWays(-1), ErrorCode::Failed());
    EXPECT_STREQ(GetFirstFailedCheck().reason, "value > 0");
    EXPECT_STREQ(GetLatestFailedCheck().reason, "the second way refused too");
    const testing::AssertionResult refused = Succeeds([] { return TryTwoWays(-2); });
    EXPECT_NE(std::string(refused.message()).find(": the second way refused too"), std::string::npos) << refused.message();
    ClearFailedCheck();
    EXPECT_EQ(GetLatestFailedCheck().file, nullptr);
}

TEST_F(FailedCheck, EachThreadKeepsItsOwn)
{
    EXPECT_EQ(RequirePositive(0), ErrorCode::Failed());
    SFailedCheck seenByOther = {};
    // The other thread copies its first record before it fails a check of its own: that record
    // must start empty, and the new refusal must not replace the one kept by this thread.
    std::thread other([&] {
        seenByOther = GetFirstFailedCheck();
        EXPECT_EQ(TARN_CHECK(false), ErrorCode::Failed());
    });
    other.join();
    EXPECT_EQ(seenByOther.file, nullptr);
    EXPECT_STREQ(GetFirstFailedCheck().reason, "value > 0");
}

TEST_F(FailedCheck, AnAssertionNamesTheCheckThatRefused)
{
    // Leaves a refusal behind, so that the message from Succeeds can be searched for text that
    // does not belong to its own operation.
    EXPECT_EQ(TARN_FAIL("an earlier refusal"), ErrorCode::Failed());
    const testing::AssertionResult refused = Succeeds([] { return RequireBoth(3, -4); });
    EXPECT_FALSE(refused);
    EXPECT_NE(std::string(refused.message()).find("failed_check_test.cpp:"), std::string::npos) << refused.message();
    EXPECT_NE(std::string(refused.message()).find(": value > 0"), std::string::npos) << refused.message();
    EXPECT_EQ(std::string(refused.message()).find("earlier"), std::string::npos) << "the record was not cleared first";
    // A plain bool has no Succeeded(), so here Succeeds takes the value itself as the outcome.
    EXPECT_TRUE(Succeeds([] { return true; }));
    EXPECT_FALSE(Succeeds([] { return false; }));
}

} // namespace
} // namespace TARN::Test
