// Structured flow on the SIMD path: IL flow instructions with the IR they become at widths 8, 16 and 32. The stage layer of
// the bench numbers condition labels from 0x1 and loop labels from 0x50 (head, continue, exit), and labels function n
// 0x100 + n.
#include "tests/translate/simd/loom_a/loom_a_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::SLoomABench;

class StructuredFlow : public testing::TestWithParam<uint32_t>
{
protected:
    uint32_t Width() const { return GetParam(); }
    /// The execution width of flow instructions: every lane of the program.
    std::string Lanes() const { return "(" + std::to_string(Width()) + ")"; }
    /// Each "(n)" of the text becomes the lane count.
    std::string AtWidth(std::string text) const
    {
        for (size_t at = text.find("(n)"); at != std::string::npos; at = text.find("(n)", at))
            text.replace(at, 3, Lanes());
        return text;
    }

    SLoomABench bench{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Widths, StructuredFlow, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(StructuredFlow, ABreakAndAContinueDirectlyInALoopGoToTheLoopsOwnLabels)
{
    ASSERT_TRUE(bench.Translate("LOOP\n"
                                "BREAK\n"
                                "CONTINUE\n"
                                "END_LOOP")
                    .Succeeded());
    EXPECT_EQ(bench.Text(), AtWidth("LOOP (n) =\n"
                                    "LABEL (0) = #0x50\n"
                                    "BREAK (n) = #0x52 #0x52\n"
                                    "CONTINUE (n) = #0x51 #0x51\n"
                                    "LABEL (0) = #0x1\n"
                                    "LABEL (0) = #0x51\n"
                                    "END_LOOP (n) = #0x50\n"
                                    "LABEL (0) = #0x52\n"));
    EXPECT_TRUE(bench.stage.branchLabels.empty());
    EXPECT_TRUE(bench.stage.loopLabels.empty());
}

TEST_P(StructuredFlow, CallsEntriesAndReturnsFindTheReturnAddressOnTheCallStackWithoutAMappedRegister)
{
    bench.stage.isMain = false;
    bench.stage.function = 4;
    ASSERT_TRUE(bench.Translate("CALL label(3)\n"
                                "LABEL label(4)\n"
                                "RETURN\n"
                                "RETURN_ROUTINE label(4)")
                    .Succeeded());
    // The return-address operand is the call kind's block of registers.
    const std::string save = "r" + std::to_string(bench.map.GetCachedRegister2()) + ":x9";
    EXPECT_EQ(bench.Text(), AtWidth("CALL (n) = #0x103 #0xffffffff " + save + "\n"
                                    "LABEL (0) = #0x104\n"
                                    "SUBROUTINE_ENTRY (n) =\n"
                                    "RETURN (n) = #0xffffffff " + save + "\n"
                                    "RETURN_ROUTINE (n) = #0 r0:x9\n"));
}

TEST_P(StructuredFlow, ACallAndAReturnOfAFunctionWithAMappedRegisterUseItsChannel)
{
    bench.stage.isMain = false;
    bench.stage.function = 3;
    ASSERT_TRUE(bench.map.RecordMappedRegister(3, 40, 2).Succeeded());
    ASSERT_TRUE(bench.Translate("CALL label(3)\nRETURN").Succeeded());
    EXPECT_EQ(bench.Text(), AtWidth("CALL (n) = #0x103 #0x2 r40:x9\n"
                                    "RETURN (n) = #0x2 r40:x9\n"));
}

TEST_P(StructuredFlow, TheMainFunctionsLabelAndReturnEmitNothing)
{
    ASSERT_TRUE(bench.Translate("LABEL label(0)\nRETURN").Succeeded());
    EXPECT_EQ(bench.Text(), "");
}

} // namespace
} // namespace TARN
