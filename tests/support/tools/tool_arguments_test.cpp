/*
 * Runs ReadToolNumbers over a table of command lines, checking both what it returns and what the
 * three variables hold afterwards, since a call that stops early may already have replaced some of
 * them.
 */
#include "tests/support/tools/tool_arguments.h"

#include <gtest/gtest.h>

#include <vector>

namespace TARN::Test
{
namespace
{

TEST(ToolArguments, CountsMustBeWholeNumbersAboveZero)
{
    struct SCase
    {
        std::vector<const char*> arguments;
        std::optional<int> stop;
        // Expected after the call; 5, 1000 and 7 are the defaults, which remain where an argument
        // was left out or refused.
        uint32_t runs, length, family;
    };
    const SCase cases[] = {
        {{}, std::nullopt, 5, 1000, 7},
        {{"9"}, std::nullopt, 9, 1000, 7},
        {{"9", "16000", "0"}, std::nullopt, 9, 16000, 0},
        {{"4294967295"}, std::nullopt, 4294967295u, 1000, 7},
        {{"--help"}, 0, 5, 1000, 7},
        {{"3", "-h"}, 0, 3, 1000, 7},
        {{"0"}, 2, 5, 1000, 7},
        {{"-3"}, 2, 5, 1000, 7},
        {{"+3"}, 2, 5, 1000, 7},
        {{""}, 2, 5, 1000, 7},
        {{"12x"}, 2, 5, 1000, 7},
        {{" 12"}, 2, 5, 1000, 7},
        {{"4294967296"}, 2, 5, 1000, 7},
        {{"3", "1e4"}, 2, 3, 1000, 7},
        {{"3", "1000", "2", "1"}, 2, 3, 1000, 2},
    };
    for (const SCase& each : cases)
    {
        std::vector<const char*> arguments = {"/some/folder/cost_tool"};
        arguments.insert(arguments.end(), each.arguments.begin(), each.arguments.end());
        // Set afresh for each case, because the call writes into them.
        uint32_t runs = 5, length = 1000, family = 7;
        // Only family accepts 0. With "3", "1000", "2", "1" the call stores 3, 1000 and 2 before
        // it refuses the fourth argument.
        const std::optional<int> stop = ReadToolNumbers(static_cast<int>(arguments.size()), arguments.data(),
                                                        {{"runs", runs}, {"length", length}, {"family", family, 0}});
        const std::string shown = each.arguments.empty() ? "nothing" : each.arguments.back();
        EXPECT_EQ(stop, each.stop) << shown;
        EXPECT_EQ(runs, each.runs) << shown;
        EXPECT_EQ(length, each.length) << shown;
        EXPECT_EQ(family, each.family) << shown;
    }
}

} // namespace
} // namespace TARN::Test
