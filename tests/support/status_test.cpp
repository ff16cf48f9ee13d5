/*
 * Pins down the bits of an ErrorCode's word as codes are combined, and which code a chain of
 * checks returns.
 */
#include "support/status.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

TEST(Status, CombiningKeepsEarlierReasons)
{
    ErrorCode status = ErrorCode::OutOfMemory();
    status.Fail();
    EXPECT_EQ(status.word, 6u);

    status = ErrorCode::Ok();
    // 1 merged with 4 gives 5: the reason is kept beside the success bit.
    status.Merge(ErrorCode::OutOfMemory(), true);
    EXPECT_EQ(status.word, 5u);
    EXPECT_TRUE(status.Succeeded());

    status = ErrorCode::Ok();
    status.SetSuccess(false);
    EXPECT_EQ(status.word, 0u);
    EXPECT_FALSE(status.Succeeded());
}

TEST(Status, ChainStopsAtTheFirstFailure)
{
    const auto chain = [](ErrorCode first, bool allocated, bool valid) -> ErrorCode {
        TARN_TRY(first);
        TARN_TRY_ALLOC(allocated);
        TARN_REQUIRE(valid);
        return ErrorCode::Ok();
    };
    EXPECT_EQ(chain(ErrorCode::Busy(), false, false).word, 8u);
    // 5 has the success bit set, so the first check passes and the failed allocation returns 4.
    EXPECT_EQ(chain(ErrorCode{5}, false, false).word, 4u);
    EXPECT_EQ(chain(ErrorCode::Ok(), true, false).word, 2u);
    EXPECT_EQ(chain(ErrorCode::Ok(), true, true).word, 1u);
}

} // namespace
} // namespace TARN
