// The ALU handlers of the first generation: for each IL instruction of the tables, the IR that every instance of a program
// of 8, 16 and 32 lanes gets (in the listing form of alu_bench.h).
#include "tests/translate/simd/loom_a/alu_bench.h"

#include <algorithm>
#include <iostream>

namespace TARN
{
namespace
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
};

std::ostream& operator<<(std::ostream& stream, const SAluCase& alu)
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
        if (std::string(alu.expected).empty())
            std::cout << "@@ " << alu.name << " " << width << "\n" << bench.Instance(0) << "@@ second\n" << bench.Instance(1);
        EXPECT_EQ(bench.Instance(0), alu.expected) << bench.Text();
        if (width != 32)
            return;
        if (alu.sharesRegisters)
            EXPECT_EQ(std::ranges::count(bench.Instance(1), '\n'), std::ranges::count(std::string(alu.expected), '\n'));
        else
            EXPECT_EQ(bench.Instance(1), alu.expected) << "the second instance of\n" << bench.Text();
    }
};

TEST_P(AluCases, GiveTheirListingInEveryInstance)
{
    Check();
}

std::string CaseName(const testing::TestParamInfo<std::tuple<uint32_t, SAluCase>>& info)
{
    return std::string(std::get<1>(info.param).name) + "_SIMD" + std::to_string(std::get<0>(info.param));
}

#define ALU_CASES(suite, ...)                                                                                                    \
    const SAluCase g_c##suite[] = {__VA_ARGS__};                                                                                 \
    INSTANTIATE_TEST_SUITE_P(suite, AluCases, testing::Combine(testing::Values(8u, 16u, 32u), testing::ValuesIn(g_c##suite)),    \
                             CaseName)

// ---- Two sources, compares, multiply-adds, wide multiplies and divides

ALU_CASES(TwoSource,
          {"IntegerAdd", &L::TranslateBinaryAlu, "ADD_I32 r0.xy, r1, -r2",
           "ADD_I32 r0 = r1 -r2\n"
           "ADD_I32 r3 = r4 -r5\n"},
          {"ShiftRight", &L::TranslateBinaryAlu, "ASR r0.x, r1, r2", "ASR r0 = r1 r2\n"},
          {"OpenClMinimum",
           &L::TranslateBinaryAlu,
           "MIN r0.x, r1, -r2",
           "ADD_F32 r0 = r1 #0\n"
           "ADD_F32 r2 = r3 #0\n"
           "MIN_F32 r4 = r0 -r2\n",
           {.client = CLIENT::OPENCL, .workarounds = {WORKAROUND::MIN_MAX_ADD_ZERO}}},
          {"OpenClMinimumWithoutWorkaround",
           &L::TranslateBinaryAlu,
           "MIN r0.x, r1, r2",
           "MIN_F32 r0 = r1 r2\n",
           {.client = CLIENT::OPENCL}},
          {"PredicatedDirect3D9Maximum",
           &L::TranslateBinaryAlu,
           "(p0.x) MAX r0.x, r1, r2",
           "MOV r0 = #0\n"
           "MOV r1 = #0\n"
           "MOV r0 = r2 f0\n"
           "MOV r1 = r3 f0\n"
           "MAX_F32 r4 = r0 r1\n"
           "MOV r5 = r4 f0\n",
           {.client = CLIENT::D3D9}},
          {"PredicatedIntegerMaximum", &L::TranslateBinaryAlu, "(p0.x) MAX_I32 r0.x, r1, r2",
           "MAX_I32 r0 = r1 r2\n"
           "MOV r3 = r0 f0\n"},
          {"FloatCompare", &L::TranslateCompare, "CMP_F32.ge r0.xy, r1, r2",
           "CMP_F32 r0 f0 = r1 r2\n"
           "CMP_F32 r3 f1 = r4 r5\n"},
          {"PredicatedCompare", &L::TranslateCompare, "(p0.x) CMP_U32.lt r0.x, r1, r2",
           "CMP_U32 r0 f0 = r1 r2\n"
           "MOV r3 = r0 f1\n"},
          {"MultiplyAdd", &L::TranslateTernaryAlu, "MAD r0.x, r1, r2, r3", "MAD_F32 r0 = r1 r2 r3\n"},
          {"IntegerMultiplyAdd",
           &L::TranslateMultiplyAdd,
           "MAD_I32 r0.x, r1, r2, r3",
           "MUL_WIDE_I32 r0 r1 r2 = r2 r3\n"
           "ADD_I32 r4 = r1 r5\n",
           {},
           true},
          {"IntegerMultiplyAddWithoutChannels", &L::TranslateMultiplyAdd, "MAD_U32 r0._, r1, r2, r3", ""},
          {"ScalarWideMultiply",
           &L::TranslateWideMultiply,
           "MUL_WIDE_I32 r0.xyz, r4.x, r1.xxxx, r2.yyyy",
           "MUL_WIDE_I32 r0 r1 r2 = r2 r3\n"
           "COPY r4 = r0\n"
           "COPY r5 = r0\n",
           {},
           true},
          {"WideMultiply",
           &L::TranslateWideMultiply,
           "MUL_WIDE_U32 r0.xy, r4.x, r1, r2",
           "MUL_WIDE_U32 r0 r1 r2 = r2 r3\n"
           "MUL_WIDE_U32 r4 r5 r2 = r6 r7\n",
           {},
           true},
          {"Divide", &L::TranslateDivide, "DIVREM_U32 r0.xy, r4.x, r1, r2",
           "DIV_U32 r0 = r1 r2\n"
           "DIV_U32 r3 = r4 r5\n"
           "REM_U32 r6 = r1 r2\n"},
          {"DivideModifiersByMove",
           &L::TranslateDivide,
           "DIVREM_I32 r0.x, r4.x, r1, -r2",
           "MOV r0 = -r1\n"
           "DIV_I32 r2 = r3 r0\n"
           "REM_I32 r4 = r3 r0\n",
           {.workarounds = {WORKAROUND::DIVIDE_MODIFIERS_BY_MOVE}}});

} // namespace
} // namespace TARN
