// Calls through interface tables on the LoomA vec4 class, and the records and returns of the bodies they reach.
#include "tests/translate/vec4/vec4_loom_a_bench.h"

#include "il/linkage_decl.h"
#include "ir/kinds/flow/call_instruction.h"
#include "tests/support/failed_check.h"

namespace TARN
{
namespace
{

using TARN::Test::CLoomAHandlerBench;

class Vec4LoomACalls : public testing::Test
{
protected:
    /// Interface 0 with two call sites and three tables.
    void DeclareInterface(CLoomAHandlerBench& bench)
    {
        CShaderInterfaceDecl* interfaces = nullptr;
        ASSERT_TRUE(CShaderInterfaceDecl::Create(interfaces).Succeeded());
        bench.shader->GetProgramData().interfaces = COwnedPtr<CShaderInterfaceDecl>(interfaces);
        interfaces->Declare(0);
        const uint32_t tables[] = {0, 1, 2};
        ASSERT_TRUE(interfaces->DeclareInterface(0, 1, 2, 3, tables, 0, element).Succeeded());
        for (uint32_t callSite = 0; callSite < 2; ++callSite)
            for (uint32_t table = 0; table < 3; ++table)
                element.Row(callSite)[table] = 10 * callSite + table;
    }

    SShaderInterfaceDeclType element;
};

TEST_F(Vec4LoomACalls, ACallReadsItsIndexFromTheCallChannelAndBranchesToTheBodiesOfItsSite)
{
    const struct
    {
        uint32_t channel;
        const char* ir;
    } cases[] = {
        {0, "VEC4_MOV s0.x = r3\nCALL_INTERFACE_ALT = s0.xxxx #0 #0x1\nLABEL = #0x1\n"},
        {1, "VEC4_MOV s0.y = r3\nCALL_INTERFACE_ALT = s0.yyyy #0 #0x1\nLABEL = #0x1\n"},
        {2, "VEC4_MOV s0.z = r3\nCALL_INTERFACE_ALT = s0.zzzz #0 #0x1\nLABEL = #0x1\n"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.channel);
        CLoomAHandlerBench bench;
        DeclareInterface(bench);
        bench.map.SetCallChannel(test.channel);
        EXPECT_EQ(bench.Translate("CALL_INTERFACE r3, l(1) label(0)"), test.ir);
        const auto& call = static_cast<const CIRCallInstructionBranching&>(*++bench.block.begin());
        EXPECT_TRUE(call.IsNoMask());
        std::span<const uint32_t> targets;
        ASSERT_SUCCEEDS(call.GetBranchTargets(targets));
        EXPECT_EQ(std::vector<uint32_t>(targets.begin(), targets.end()), (std::vector<uint32_t>{10, 11, 12}));
    }
}

TEST_F(Vec4LoomACalls, RefusesACallThatNoInterfaceOrChannelServes)
{
    {
        // Nothing is loaded for a channel that no call reads.
        CLoomAHandlerBench bench;
        DeclareInterface(bench);
        bench.map.SetCallChannel(3);
        EXPECT_EQ(bench.Status("CALL_INTERFACE r3, l(1) label(0)"), ErrorCode::ERROR_FLAG);
        EXPECT_EQ(bench.Count(), 0u);
    }
    for (const char* il : {"CALL_INTERFACE r3, l(1) label(4)", "CALL_INTERFACE r3, l(2) label(0)"})
    {
        // An undeclared interface, and a call site past the interface's: the call is not appended.
        SCOPED_TRACE(il);
        CLoomAHandlerBench bench;
        DeclareInterface(bench);
        EXPECT_EQ(bench.Status(il), ErrorCode::ERROR_FLAG);
        EXPECT_EQ(bench.Text(), "VEC4_MOV s0.x = r3\n");
    }
}

TEST_F(Vec4LoomACalls, ABodyIsRecordedAndReturnsWithoutOperandsLoaded)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
    {
        CLoomAHandlerBench bench(CLIENT::D3D10, 1, family);
        // Only LoomB keeps the register for the distance to the body's end.
        const std::string ret = family == RENDER_CORE_FAMILY::LOOM_B ? "RETURN_BODY %1 = #0\n" : "RETURN_BODY = #0\n";
        EXPECT_EQ(bench.Translate("LABEL_BODY label(3)\nRETURN_BODY"), "LABEL_BODY =\n" + ret);
        EXPECT_EQ(static_cast<const CIRCallInstructionCommon&>(*bench.block.First()).GetCallSiteKey(), 3u);
        EXPECT_TRUE((++bench.block.begin())->IsNoMask());
    }
}

} // namespace
} // namespace TARN
