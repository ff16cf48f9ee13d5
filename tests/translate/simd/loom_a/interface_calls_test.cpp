// The bodies of interface functions.
#include "tests/translate/simd/loom_a/loom_a_bench.h"

#include "ir/kinds/flow/call_instruction.h"

namespace TARN
{
namespace
{

using TARN::Test::SLoomABench;

TEST(InterfaceBodies, ABodyRecordsItsLabelAndOnlyLoomBEndsItThroughADistanceRegister)
{
    struct SCase
    {
        RENDER_CORE_FAMILY family;
        uint32_t width;
        const char* expected;
    };
    const SCase cases[] = {
        {RENDER_CORE_FAMILY::LOOM_A, 8, "LABEL_BODY (8) =\nRETURN_BODY (8) nomask = #0\n"},
        {RENDER_CORE_FAMILY::LOOM_A, 16, "LABEL_BODY (16) =\nRETURN_BODY (16) nomask = #0\n"},
        {RENDER_CORE_FAMILY::LOOM_B, 8, "LABEL_BODY (8) =\nRETURN_BODY (8) nomask r0 = #0\n"},
        {RENDER_CORE_FAMILY::LOOM_C, 16, "LABEL_BODY (16) =\nRETURN_BODY (16) nomask = #0\n"},
    };
    for (const SCase& c : cases)
    {
        SLoomABench bench(c.width, SHADER_TYPE::PIXEL, c.family);
        bench.list = TARN::Test::Assemble("LABEL_BODY label(6)\nRETURN_BODY");
        ASSERT_TRUE(bench.simd.TranslateLabelBranch(*bench.list->GetAt(0), bench.block).Succeeded());
        ASSERT_TRUE(bench.simd.TranslateUnlabelledBranch(*bench.list->GetAt(1), bench.block).Succeeded());
        EXPECT_EQ(bench.Text(), c.expected) << static_cast<int>(c.family);
        const auto& body = static_cast<const CIRCallInstruction&>(*bench.block.begin());
        EXPECT_EQ(body.GetCallSiteKey(), 6u);
    }
}

} // namespace
} // namespace TARN
