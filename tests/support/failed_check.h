// Lets a test say which check refused: an assertion on a status whose failure message names the library's latest failed
// check, the one that ended the operation, as file, line and condition.
#pragma once

#include "support/failed_check.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN::Test
{

/// "src/folder/file.cpp:12: condition", or a note that nothing was recorded.
std::string DescribeFailedCheck(const SFailedCheck& check);

/// Runs `operation` (giving an ErrorCode or a bool) on a clear record, and fails with the check that refused it.
template <class Operation>
testing::AssertionResult Succeeds(Operation operation)
{
    ClearFailedCheck();
    bool succeeded = false;
    if constexpr (requires { operation().Succeeded(); })
        succeeded = operation().Succeeded();
    else
        succeeded = operation();
    if (succeeded)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "refused by " << DescribeFailedCheck(GetLatestFailedCheck());
}

} // namespace TARN::Test

/// The status of the expression succeeds; otherwise the message names the check that refused it.
#define EXPECT_SUCCEEDS(...) EXPECT_TRUE(::TARN::Test::Succeeds([&] { return (__VA_ARGS__); }))
#define ASSERT_SUCCEEDS(...) ASSERT_TRUE(::TARN::Test::Succeeds([&] { return (__VA_ARGS__); }))
