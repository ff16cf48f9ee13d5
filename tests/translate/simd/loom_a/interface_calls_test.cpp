// Calls through interfaces, and the bodies of interface functions.
#include "tests/translate/simd/loom_a/loom_a_bench.h"

#include "ir/kinds/flow/call_instruction.h"
#include "regalloc/simd_maps/simd_pixel_register_map.h"

namespace TARN
{
namespace
{

using TARN::Test::SLoomABench;

// The two handlers are called directly, one for the label and one for the return. The return of
// LoomB prints a destination, r0, where LoomA and LoomC print none.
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
        // The list is assigned by hand because Translate, which normally fills it, isn't used
        // here.
        bench.list = TARN::Test::Assemble("LABEL_BODY label(6)\nRETURN_BODY");
        ASSERT_TRUE(bench.simd.TranslateLabelBranch(*bench.list->GetAt(0), bench.block).Succeeded());
        ASSERT_TRUE(bench.simd.TranslateUnlabelledBranch(*bench.list->GetAt(1), bench.block).Succeeded());
        EXPECT_EQ(bench.Text(), c.expected) << static_cast<int>(c.family);
        // The cast holds only while the label is the first instruction of the block. The listing
        // doesn't print the 6 of label(6), so it is read back from the instruction.
        const auto& body = static_cast<const CIRCallInstruction&>(*bench.block.begin());
        EXPECT_EQ(body.GetCallSiteKey(), 6u);
    }
}

/// A shader whose interface 2 has three call sites and two tables: table 0 gives bodies 10, 11, 12, table 1 bodies 20, 21,
/// 22.
void DeclareTwoTables(CShader& shader)
{
    // Bodies are declared first, then the tables that list them, then the interface that names the
    // tables. A failed ASSERT leaves only this helper, not the test that called it.
    for (const uint32_t body : {10u, 11u, 12u, 20u, 21u, 22u})
        shader.DeclareFunctionBody(body);
    const uint32_t first[] = {10, 11, 12};
    const uint32_t second[] = {20, 21, 22};
    ASSERT_TRUE(shader.DeclareFunctionTable(0, first).Succeeded());
    ASSERT_TRUE(shader.DeclareFunctionTable(1, second).Succeeded());
    const uint32_t tables[] = {0, 1};
    ASSERT_TRUE(shader.DeclareInterface(2, 1, 3, tables).Succeeded());
}

// In "l(1) label(2)" the label is the interface and the literal is the call site, and they become
// the immediates #0x2 and #0x1 of the call. The loaded word is broadcast to the lanes, once for
// each instance, but even at 32 lanes there is a single CALL_INTERFACE.
TEST(InterfaceCalls, TheCallReadsTheWordOfItsKernelVariantAndBranchesToTheBodiesOfThatSite)
{
    struct SCase
    {
        uint32_t width;
        const char* expected;
    };
    const SCase cases[] = {
        {8, "LOAD_CONSTANT_BLOCK (8) nomask r1 r0 = r0 #0x4\n"
            "BROADCAST (8) r1 = r1.0\n"
            "CALL_INTERFACE (8) nomask = r1 #0x2 #0x1\n"
            "LABEL (0) = #0x1\n"},
        {16, "LOAD_CONSTANT_BLOCK (16) nomask r1 r0 = r0 #0x4\n"
             "BROADCAST (16) r1:x2 = r1.0\n"
             "CALL_INTERFACE (16) nomask = r1:x2 #0x2 #0x1\n"
             "LABEL (0) = #0x1\n"},
        {32, "LOAD_CONSTANT_BLOCK (16) nomask r1 r0 = r0 #0x4\n"
             "LOAD_CONSTANT_BLOCK (16) g2 nomask r2 r0 = r0 #0x4\n"
             "BROADCAST (16) r1:x2 = r1.0\n"
             "BROADCAST (16) g2 r2:x2 = r2.0\n"
             "CALL_INTERFACE (16) nomask = r1:x2 #0x2 #0x1\n"
             "LABEL (0) = #0x1\n"},
    };
    for (const SCase& c : cases)
    {
        SLoomABench bench(c.width);
        // Both switches are needed to test the generation itself: the first keeps its own operand
        // channels, the second sends the instruction through its own dispatcher instead of the
        // first level's.
        bench.simd.hasOwnChannels = true;
        bench.dispatchesByGeneration = true;
        DeclareTwoTables(*bench.shader);
        ASSERT_TRUE(bench.Translate("CALL_INTERFACE cb15[4], l(1) label(2)").Succeeded()) << c.width;
        EXPECT_EQ(bench.Text(), c.expected) << c.width;
        // The stage gives out the label when the call is registered. Its count starts at 1, which
        // is the #0x1 of the LABEL line.
        ASSERT_EQ(bench.stage.interfaceCalls.size(), 1u);
        const CIRInstruction& call = *bench.stage.interfaceCalls[0];
        // Stepping back twice from the end passes the label and reaches the call. Comparing
        // addresses proves that the stage was given the very instruction that sits in the block.
        EXPECT_EQ(&call, &*bench.block.end().Previous().Previous()) << "the label follows the call";
        std::span<const uint32_t> bodies;
        // Call site 1 picks element 1 of every table of the interface: 11 from {10, 11, 12} and 21
        // from {20, 21, 22}.
        ASSERT_TRUE(call.GetBranchTargets(bodies).Succeeded());
        EXPECT_EQ(std::vector(bodies.begin(), bodies.end()), (std::vector<uint32_t>{11, 21}));
    }
}

// A call-site slot keeps one word for each variant of a kernel: the pixel stage's kernel holds its three widths, every
// other stage's one program.
TEST(InterfaceCalls, OnlyThePixelStageReadsAWordOfTheSlotForEachWidth)
{
    struct SCase
    {
        uint32_t instances;
        uint32_t rows;
        uint32_t pixelChannel;
    };
    // One instance of one row is 8 lanes and reads channel 0, one of two rows is 16 lanes and
    // reads channel 1, and two of two rows are 32 lanes and read channel 2.
    for (const SCase& c : {SCase{1, 1, 0}, SCase{1, 2, 1}, SCase{2, 2, 2}})
    {
        // Both maps get the same shape, so a difference in the channel can come only from the
        // class of the map.
        CSimdRegisterMapPixel pixel(c.instances, c.rows, 8, 8, 8, 4);
        CSimdRegisterMap other(c.instances, c.rows, 8, 8, 8, 4);
        ASSERT_TRUE(pixel.Initialize().Succeeded());
        ASSERT_TRUE(other.Initialize().Succeeded());
        EXPECT_EQ(pixel.GetFunctionTableChannel(), c.pixelChannel);
        EXPECT_EQ(other.GetFunctionTableChannel(), 0u);
    }
}

// The first program names interface 3, while only 2 is declared. The second names call site 3 of
// interface 2, whose three sites are 0 to 2.
TEST(InterfaceCalls, ACallOfAnUndeclaredInterfaceOrCallSiteFails)
{
    for (const char* program : {"CALL_INTERFACE cb15[4], l(1) label(3)", "CALL_INTERFACE cb15[4], l(3) label(2)"})
    {
        SLoomABench bench(16);
        bench.simd.hasOwnChannels = true;
        bench.dispatchesByGeneration = true;
        // The failure is expected here; left on, Translate would report the failed check as a test
        // failure of its own.
        bench.reportsFailures = false;
        DeclareTwoTables(*bench.shader);
        EXPECT_FALSE(bench.Translate(program).Succeeded()) << program;
        // The call must be refused before it is registered, or the stage would keep a call that
        // has no targets.
        EXPECT_TRUE(bench.stage.interfaceCalls.empty()) << program;
    }
}

} // namespace
} // namespace TARN
