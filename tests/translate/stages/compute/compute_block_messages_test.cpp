#include "tests/translate/stages/compute/compute_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::SComputeBench;

struct SBlockCase
{
    const char* il;
    uint32_t width;
    uint32_t views; ///< declared views
    const char* ir; ///< after the loads of the sources
};

std::string WithoutLoads(const std::string& text)
{
    std::string kept;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("COPY "))
            kept += line + "\n";
    return kept;
}

TEST(ComputeBlockMessages, ReadAndWriteRunsOfRegisters)
{
    // Views from 32 (0x20), constant buffers from 16 (0x10). Instance 1 starts 16 lanes x 4 bytes on; a write counts its
    // offset in units of 16 bytes. Several values arrive in the message register and are split into the destinations.
    // The payload, the last destination, gets its fixed registers when the function ends.
    const SBlockCase cases[] = {
        {"LOAD_BLOCK_BUFFER_X4 r0.x, r1.xy, u0", 8, 0, "LOAD_BLOCK (8) r0.x.0 r0 = #0x20 s0.x.0 hdr\n"},
        {"LOAD_BLOCK_BUFFER_X4 r0.x, r1.xy, u0", 32, 1,
         "LOAD_BLOCK (16) r0.x.0:x2 r0 = #0x20 s0.x.0:x2 hdr\nADD_I32 (16) g2 tmp:x2 = s0.x.1:x2 #0x40\n"
         "LOAD_BLOCK (16) g2 r0.x.1:x2 r0 = #0x20 tmp:x2 hdr\n"},
        {"LOAD_BLOCK_BUFFER_X4 r0.xyz, r1.xy, cb1", 8, 0,
         "LOAD_BLOCK (8) msg:x3 r0 = #0x11 s0.x.0 hdr\nSPLIT (8) r0.x.0 r0.y.0 r0.z.0 = msg:x3\n"},
        {"LOAD_BLOCK_BUFFER_X8 r0, r3.y, r1.xy, u0", 16, 0,
         "LOAD_BLOCK (16) msg:x12 r0 = #0x20 s0.x.0:x2 hdr\n"
         // Value 5 lands in channel x of the second destination, which the instruction does not write.
         "SPLIT (16) r0.x.0:x2 r0.y.0:x2 r0.z.0:x2 r0.w.0:x2 tmp:x2 r3.y.0:x2 = msg:x12\n"},
        // Two buffers: the address's channel y names the one to read.
        {"LOAD_BLOCK_BUFFER_X4 r0.x, r1.xy, u1", 8, 2, "LOAD_BLOCK (8) r0.x.0 r0 = s0.y.0 s0.x.0 hdr\n"},
        {"STORE_BLOCK_BUFFER_X4 u0.xy, r1.xy, r2", 8, 0,
         "SHR (8) tmp = s0.x.0 #0x4\nSTORE_BLOCK (8) r0:x3 = #0x20 tmp hdr s1.x.0 s1.y.0\n"},
        {"STORE_BLOCK_BUFFER_X8 u2.x, r1.xy, r2, r3", 32, 3,
         "SHR (16) tmp:x2 = s0.x.0:x2 #0x4\n"
         "STORE_BLOCK (16) r0:x5 = #0x22 tmp:x2 hdr s1.x.0:x2 s1.y.0:x2 s1.z.0:x2 s1.w.0:x2 s2.x.0:x2\n"
         "ADD_I32 (16) g2 tmp:x2 = s0.x.1:x2 #0x40\nSHR (16) g2 tmp:x2 = tmp:x2 #0x4\n"
         "STORE_BLOCK (16) g2 r0:x5 = #0x22 tmp:x2 hdr s1.x.1:x2 s1.y.1:x2 s1.z.1:x2 s1.w.1:x2 s2.x.1:x2\n"},
    };
    for (const SBlockCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SComputeBench bench(test.width);
        for (uint32_t view = 0; view < test.views; ++view)
            bench.shader->GetViewDeclarations()->Declare(view);
        ASSERT_EQ(bench.Translate(test.il), std::vector<uint32_t>{ErrorCode::SUCCESS_FLAG});
        EXPECT_EQ(WithoutLoads(bench.Print()), test.ir);
    }
}

TEST(ComputeBlockMessages, AWriteOfWordsSendsWords)
{
    // Instance 1 starts 32 lanes x 2 bytes on, and the message must carry words too, or it would overwrite half of instance
    // 0's data.
    SComputeBench bench(32);
    ASSERT_EQ(bench.Translate("STORE_BLOCK_BUFFER_X4 u0.xy, r1.xy, r2:16"), std::vector<uint32_t>{ErrorCode::SUCCESS_FLAG});
    EXPECT_NE(bench.Print().find("ADD_I32 (16) g2 tmp:x2 = s0.x.1:x2 #0x20\n"), std::string::npos) << bench.Print();
    EXPECT_EQ(bench.CountWithValueSelector(IR_OPCODE::STORE_BLOCK, 3, OPERAND_SELECTOR::BITS16), 2u);
}

TEST(ComputeBlockMessages, RefusesOtherFilesAndEmptyMasks)
{
    for (const char* il : {"LOAD_BLOCK_BUFFER_X4 r0.x, r1.xy, g0", "STORE_BLOCK_BUFFER_X4 g0.x, r1.xy, r2"})
    {
        SCOPED_TRACE(il);
        SComputeBench bench(8);
        EXPECT_EQ(bench.Translate(il), std::vector<uint32_t>{ErrorCode::ERROR_FLAG});
        EXPECT_TRUE(bench.block.IsEmpty());
    }
}

/// Declares view 0 as an image of a kind.
void DeclareImage(SComputeBench& bench, SHADER_RESOURCE_TYPE type = SHADER_RESOURCE_TYPE::TEXTURE_2D)
{
    bench.shader->GetViewDeclarations()->Declare(0);
    bench.shader->GetViewDeclarations()->SetResourceType(0, type);
}

TEST(ComputeBlockMessages, ReadAndWriteRowsAndRectanglesOfImages)
{
    // The image is view 0 (binding 0x20). A run of rows starts at the lanes' x: instance i at x + width x i x 4 bytes,
    // and its extent is (lanes x 4 - 1 | values - 1 << 16). A rectangle's extent is (bytes wide - 1 | rows - 1 << 16);
    // it arrives in registers of eight elements, rounded up to whole values of the lanes, which the split hands out.
    const SBlockCase cases[] = {
        {"LOAD_BLOCK_IMAGE_X4 r0.x, r1.xy, u0", 8, 0, "LOAD_BLOCK_RECT (8) r0.x.0 r0 = #0x20 s0.x.0 s0.y.0 hdr #0x1f\n"},
        {"LOAD_BLOCK_IMAGE_X8 r0, r3.y, r1.xy, u0", 32, 0,
         "LOAD_BLOCK_RECT (16) msg:x12 r0 = #0x20 s0.x.0:x2 s0.y.0:x2 hdr #0x5003f\n"
         "SPLIT (16) r0.x.0:x2 r0.y.0:x2 r0.z.0:x2 r0.w.0:x2 tmp:x2 r3.y.0:x2 = msg:x12\n"
         "ADD_I32 (16) g2 tmp:x2 = s0.x.1:x2 #0x40\n"
         "LOAD_BLOCK_RECT (16) g2 msg:x12 r0 = #0x20 tmp:x2 s0.y.1:x2 hdr #0x5003f\n"
         "SPLIT (16) g2 r0.x.1:x2 r0.y.1:x2 r0.z.1:x2 r0.w.1:x2 tmp:x2 r3.y.1:x2 = msg:x12\n"},
        // 32 bytes x 4 rows: 32 dwords, four for each of 8 lanes.
        {"LOAD_BLOCK_RECT_X4 r0, r1.xy, u0, l(8), l(4)", 8, 0,
         "LOAD_BLOCK_RECT (8) msg:x4 r0 = #0x20 s0.x.0 s0.y.0 hdr #0x3001f\nSPLIT (8) r0.x.0 r0.y.0 r0.z.0 r0.w.0 = msg:x4\n"},
        // 16 bytes x 5 rows: 20 dwords in three registers, a fourth to make whole values of 16 lanes.
        {"LOAD_BLOCK_RECT_X4 r0.xy, r1.xy, u0, l(4), l(5)", 16, 0,
         "LOAD_BLOCK_RECT (16) msg:x4 r0 = #0x20 s0.x.0:x2 s0.y.0:x2 hdr #0x4000f\nSPLIT (16) r0.x.0:x2 r0.y.0:x2 = msg:x4\n"},
        {"LOAD_BLOCK_RECT_X16 r0, r2, r3, r4, r1.xy, u0, l(4), l(16)", 8, 0,
         "LOAD_BLOCK_RECT (8) msg:x8 r0 = #0x20 s0.x.0 s0.y.0 hdr #0xf000f\n"
         "SPLIT (8) r0.x.0 r0.y.0 r0.z.0 r0.w.0 r2.x.0 r2.y.0 r2.z.0 r2.w.0 = msg:x8\n"},
        // Bytes: 8 x 8 rows are eight values of the lanes.
        {"LOAD_BLOCK_RECT_X8 r0:8, r2:8, r1.xy, u0, l(8), l(8)", 8, 0,
         "LOAD_BLOCK_RECT (8) msg:x8 r0 = #0x20 s0.x.0 s0.y.0 hdr #0x70007\n"
         "SPLIT (8) r0.x.0 r0.y.0 r0.z.0 r0.w.0 r2.x.0 r2.y.0 r2.z.0 r2.w.0 = msg:x8\n"},
        {"STORE_BLOCK_IMAGE_X4 u0.xy, r1.xy, r2", 16, 0,
         "STORE_BLOCK_RECT (16) r0:x5 = #0x20 s0.x.0:x2 s0.y.0:x2 hdr #0x1003f s1.x.0:x2 s1.y.0:x2\n"},
        {"STORE_BLOCK_IMAGE_X8 u0.x, r1.xy, r2, r3", 8, 0,
         "STORE_BLOCK_RECT (8) r0:x6 = #0x20 s0.x.0 s0.y.0 hdr #0x4001f s1.x.0 s1.y.0 s1.z.0 s1.w.0 s2.x.0\n"},
        // 16 bytes x 16 rows: 64 dwords, eight for each of 8 lanes, from both records.
        {"STORE_BLOCK_RECT_X8 u0, r1.xy, l(4), l(16), r2, r3", 8, 0,
         "STORE_BLOCK_RECT (8) r0:x9 = #0x20 s0.x.0 s0.y.0 hdr #0xf000f s3.x.0 s3.y.0 s3.z.0 s3.w.0 s4.x.0 s4.y.0 "
         "s4.z.0 s4.w.0\n"},
    };
    for (const SBlockCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SComputeBench bench(test.width);
        DeclareImage(bench);
        ASSERT_EQ(bench.Translate(test.il), std::vector<uint32_t>{ErrorCode::SUCCESS_FLAG});
        EXPECT_EQ(WithoutLoads(bench.Print()), test.ir);
    }
}

TEST(ComputeBlockMessages, NarrowElementsKeepTheirSizeInTheMessage)
{
    // The lowering packs and spreads the elements by the selector of the data.
    for (const char* il :
         {"LOAD_BLOCK_RECT_X8 r0:8, r2:8, r1.xy, u0, l(8), l(8)", "STORE_BLOCK_RECT_X4 u0, r1.xy, l(4), l(4), r2:16"})
    {
        SCOPED_TRACE(il);
        SComputeBench bench(8);
        DeclareImage(bench);
        ASSERT_EQ(bench.Translate(il), std::vector<uint32_t>{ErrorCode::SUCCESS_FLAG});
        const bool isLoad = std::string_view(il).starts_with("LOAD");
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.Kind() != IR_KIND::BLOCK_MESSAGE)
                continue;
            const SIROperand& data = isLoad ? instruction.Destination(0) : instruction.Source(5);
            EXPECT_EQ(data.Selector(), isLoad ? OPERAND_SELECTOR::BITS8 : OPERAND_SELECTOR::BITS16);
        }
    }
}

TEST(ComputeBlockMessages, RefusesImageBlocksThatNoMessageMoves)
{
    struct SCase
    {
        const char* il;
        SHADER_RESOURCE_TYPE type;
    };
    using enum SHADER_RESOURCE_TYPE;
    const SCase cases[] = {
        {"LOAD_BLOCK_IMAGE_X4 r0.x, r1.xy, t0", TEXTURE_2D},              // not a view
        {"STORE_BLOCK_IMAGE_X4 u0.x, r1.xy, r2", BUFFER},                 // a store goes to a two-dimensional image
        {"LOAD_BLOCK_IMAGE_X4 r0.x:8, r1.xy, u0", TEXTURE_2D},            // a run of rows moves dwords or words
        {"LOAD_BLOCK_RECT_X4 r0, r1.xy, u0, r2.x, l(4)", TEXTURE_2D},     // a size known only at run time
        {"LOAD_BLOCK_RECT_X4 r0, r1.xy, u0, l(0), l(4)", TEXTURE_2D},     // an empty rectangle
        {"LOAD_BLOCK_RECT_X4 r0, r1.xy, u0, l(4), l(17)", TEXTURE_2D},    // too tall for 16 bytes
        {"STORE_BLOCK_RECT_X4 u0, r1.xy, l(8), l(8), r2", TEXTURE_2D},    // 64 dwords, more than 4 a lane
        {"STORE_BLOCK_RECT_X4 u0, r1.xy, l(3), l(1), r2:16", TEXTURE_2D}, // 6 bytes, not whole dwords
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SComputeBench bench(8);
        DeclareImage(bench, test.type);
        EXPECT_EQ(bench.Translate(test.il), std::vector<uint32_t>{ErrorCode::ERROR_FLAG});
        EXPECT_TRUE(bench.block.IsEmpty());
    }
}

TEST(ComputeBlockMessages, ARectangleFitsWhatTheLanesCanHold)
{
    struct SCase
    {
        uint32_t programWidth;
        IL_PRECISION kind;
        uint32_t width; ///< elements
        uint32_t height;
        uint32_t declared;
        uint32_t unit;
        bool fits;
        uint32_t bytes;
    };
    using enum IL_PRECISION;
    const SCase cases[] = {
        {16, FULL, 4, 16, 0, 4, true, 16},   // 16 bytes wide, 16 rows
        {16, FULL, 4, 17, 0, 16, false, 16}, // one row too many for 16 bytes
        {16, BITS_16, 3, 1, 0, 4, false, 6}, // not whole dwords
        {16, FULL, 9, 1, 0, 4, false, 36},   // wider than 32 bytes
        {8, BITS_8, 4, 64, 0, 16, false, 4}, // 4 bytes, 64 rows: 256 bytes, but 8 lanes x 1 byte x 16 units hold 128
        {8, BITS_8, 4, 32, 0, 16, true, 4},  // 128 bytes fit
        {8, FULL, 8, 8, 1, 16, false, 32},   // the declaration's count of 1 limits it to 8 lanes x 4 bytes
        {32, FULL, 8, 8, 2, 0, true, 32},    // 256 bytes in 32 lanes x 4 bytes x 2
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.width << " x " << test.height);
        SComputeBench bench(test.programWidth);
        uint32_t width = test.width;
        EXPECT_EQ(bench.layer->CheckAccessLimits(test.unit, test.kind, test.declared, width, test.height).Succeeded(), test.fits);
        EXPECT_EQ(width, test.bytes);
    }
}

TEST(ComputeBlockMessages, ASplitOfOneHalfsResponseWritesThatHalf)
{
    // Per-half emission at sixteen lanes: the response of the upper eight lanes goes to their registers of each component.
    SComputeBench bench(16);
    bench.list = TARN::Test::Assemble("MOV r0, r1");
    CEmitScope scope(bench.map, *bench.layer->GetSimdTranslator(), bench.block, bench.list->GetAt(0));
    CTemporary target(scope);
    target.AllocateRegisters();
    CTemporary* const targets[] = {&target};
    const SLanes upper = {.half = 1, .width = 8, .rows = 1};
    ASSERT_TRUE(bench.layer->EmitSplitToReferences(targets, bench.map.GetMessageRegister(), 3, upper).Succeeded());
    const CIRInstruction& split = *bench.block.begin();
    ASSERT_EQ(split.GetDestinationCount(), 3u);
    for (uint32_t component = 0; component < 3; ++component)
    {
        EXPECT_EQ(split.Destination(component).Register(), target.GetRegister(0, 1, component)) << component;
        EXPECT_NE(split.Destination(component).Register(), target.GetRegister(0, 0, component)) << component;
    }
}

} // namespace
} // namespace TARN
