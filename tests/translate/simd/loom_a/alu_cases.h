// Cases of the first generation's ALU handlers: an IL instruction, its handler and the listing that each instance gets;
// a table of them runs at 8, 16 and 32 lanes.
#pragma once

#include "ir/kinds/compare/compare_instruction.h"
#include "tests/translate/simd/loom_a/alu_bench.h"

#include <algorithm>
#include <memory>
#include <sstream>

namespace TARN
{

using TARN::Test::AluHandler;
using TARN::Test::SAluBench;
using TARN::Test::SAluSettings;
using L = CSimdTranslatorLoomA;

struct SAluCase
{
    const char* name;
    AluHandler handler;
    const char* il;
    const char* expected;
    SAluSettings settings = {};
    /// The instances share a register (such as the wide multiply's accumulator), so the second one's listing names it
    /// otherwise: only its length is compared.
    bool sharesRegisters = false;
    /// Where a program of 16 lanes or more lists otherwise (it computes in halves of eight, or gives each row of eight
    /// lanes a flag of its own): its listing there.
    const char* inHalves = nullptr;
    /// Made once for all instances.
    bool isOnce = false;
    /// Where the second instance of a 32-lane program gets less, such as a bracket that the first one opens for both: its
    /// listing.
    const char* second = nullptr;
};

inline std::ostream& operator<<(std::ostream& stream, const SAluCase& alu)
{
    return stream << alu.name;
}

/// Runs each case at each width and compares every instance's listing.
class AluCases : public testing::TestWithParam<std::tuple<uint32_t, SAluCase>>
{
protected:
    void Check()
    {
        const auto& [width, alu] = GetParam();
        SAluBench bench(width, alu.settings);
        const ErrorCode status = bench.Run(alu.handler, alu.il);
        if (const SFailedCheck check = GetFirstFailedCheck(); check.file)
            ADD_FAILURE() << check.file << ":" << check.line << " " << check.reason;
        ASSERT_TRUE(status.Succeeded()) << status.word << "\n" << bench.Text();
        const std::string expected = alu.inHalves && width > 8 ? alu.inHalves : alu.expected;
        EXPECT_EQ(bench.Instance(0), expected) << bench.Text();
        if (width != 32)
            return;
        if (alu.second)
            EXPECT_EQ(bench.Instance(1), alu.second) << "the second instance of\n" << bench.Text();
        else if (alu.isOnce)
            EXPECT_EQ(bench.Instance(1), "");
        else if (alu.sharesRegisters)
            EXPECT_EQ(std::ranges::count(bench.Instance(1), '\n'), std::ranges::count(expected, '\n'));
        else
            EXPECT_EQ(bench.Instance(1), expected) << "the second instance of\n" << bench.Text();
    }
};

inline std::string CaseName(const testing::TestParamInfo<std::tuple<uint32_t, SAluCase>>& info)
{
    return std::string(std::get<1>(info.param).name) + "_SIMD" + std::to_string(std::get<0>(info.param));
}

#define ALU_CASES(suite, ...)                                                                                                    \
    const SAluCase g_c##suite[] = {__VA_ARGS__};                                                                                 \
    INSTANTIATE_TEST_SUITE_P(suite, AluCases, testing::Combine(testing::Values(8u, 16u, 32u), testing::ValuesIn(g_c##suite)),    \
                             CaseName)

} // namespace TARN
