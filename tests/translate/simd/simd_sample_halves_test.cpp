// Sampling in messages of eight lanes: the rows of the coordinates, one message for each row of each instance, the
// responses joined again, the array-layer clamp and the lanes that the second response keeps.
#include "ir/kinds/sampler/sampler_instruction.h"
#include "tests/translate/simd/simd_sample_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::SSamplingBench;

/// How many lines of the listing start with each opcode.
std::map<std::string, uint32_t> CountOpcodes(const CIRInstructionList& block)
{
    std::map<std::string, uint32_t> counts;
    for (const CIRInstruction& instruction : block)
    {
        const std::string line = PrintInstruction(instruction);
        ++counts[line.substr(0, line.find(' '))];
    }
    return counts;
}

std::string SampleByHalves(SSamplingBench& bench, std::string_view il)
{
    bench.block.Clear();
    ClearFailedCheck();
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble(il);
    const ErrorCode status = bench.simd.TranslateSampleByHalves(*list->GetAt(0), bench.block);
    if (!status.Succeeded())
    {
        const SFailedCheck check = GetFirstFailedCheck();
        return "status " + std::to_string(status.word) +
               (check.file ? std::string(" at ") + check.file + ":" + std::to_string(check.line) : "");
    }
    return PrintInstructions(bench.block);
}

TEST(SimdSampleByHalves, SendsAMessageForEachRowOfEachInstance)
{
    // Resource 0 is 2D, 1 a 2D array, 2 a cube array, 3 a buffer.
    struct SCase
    {
        const char* il;
        uint32_t width;
        uint32_t messages;
        uint32_t splitCoordinates; ///< SPLIT_HALVES of the coordinates and layer
        uint32_t joins;            ///< COMBINE_HALVES of the response channels
        uint32_t reciprocals;      ///< of a projection, or of a cube's largest component
        uint32_t signTests = 0;    ///< CMP_F32 of a projected cube's w, whose sign turns the direction round
    };
    const SCase cases[] = {
        {"SAMPLE r0, v1, t0, s0", 8, 1, 0, 0, 0},         {"SAMPLE r0, v1, t0, s0", 16, 2, 2, 4, 0},
        {"SAMPLE r0, v1, t0, s0", 32, 4, 4, 8, 0},        {"SAMPLE r0, v1, t1, s0", 16, 2, 3, 4, 0},
        {"SAMPLE_PROJ r0, v1, t0, s0", 16, 2, 2, 4, 1},   {"SAMPLE r0, v1, t2, s0", 8, 1, 0, 0, 1},
        {"SAMPLE_PROJ r0, v1, t2, s0", 8, 1, 0, 0, 1, 1},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(std::string(test.il) + " at " + std::to_string(test.width));
        SSamplingBench bench(test.width);
        bench.simd.resourceTypes = {{1, SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY}, {2, SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY}};
        const std::string listing = SampleByHalves(bench, test.il);
        ASSERT_EQ(listing.find("status"), std::string::npos) << listing;
        std::map<std::string, uint32_t> counts = CountOpcodes(bench.block);
        EXPECT_EQ(counts["SAMPLE_EXTRA_RESPONSE"], test.messages) << listing;
        EXPECT_EQ(counts["SPLIT_HALVES"], test.splitCoordinates) << listing;
        EXPECT_EQ(counts["COMBINE_HALVES"], test.joins) << listing;
        EXPECT_EQ(counts["RCP_F32"], test.reciprocals * (test.width == 32 ? 2 : 1)) << listing;
        EXPECT_EQ(counts["CMP_F32"], test.signTests) << listing;
        // Each message takes eight lanes and its row's coordinates; the second row says so.
        uint32_t secondRows = 0;
        for (const CIRInstruction& instruction : bench.block)
            if (instruction.IsSamplerMessage())
            {
                EXPECT_EQ(instruction.Width(), 8u);
                secondRows += instruction.IsSecondHalf();
            }
        EXPECT_EQ(secondRows, test.width == 8 ? 0u : test.messages / 2);
    }
}

TEST(SimdSampleByHalves, ClampsTheLayerAndKeepsTheLanesOfTheSecondResponse)
{
    // The array workaround limits the layer of a 2D array to 511 and of a cube array to 84.
    for (const auto& [resource, limit] : {std::pair{1u, "#0x43ff8000"}, std::pair{2u, "#0x42a80000"}})
    {
        SSamplingBench bench(8);
        bench.target.Set(WORKAROUND::CLAMP_ARRAY_INDEX);
        bench.simd.resourceTypes = {{1, SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY}, {2, SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY}};
        const std::string listing = SampleByHalves(bench, "SAMPLE r0, v1, t" + std::to_string(resource) + ", s0");
        const std::string flag = "f" + std::to_string(bench.map.GetFlagRegister(0, 0));
        const std::string layer = "r" + std::to_string(bench.map.GetSourceChannelRegister(0, resource == 1 ? 2 : 3, 0));
        EXPECT_NE(listing.find("CMP_F32 (8) " + flag + " = " + layer + " " + limit), std::string::npos) << listing;
        EXPECT_NE(listing.find("SELECT (8) " + layer + " = " + layer + " " + limit + " " + flag), std::string::npos) << listing;
    }
    // The extra-response form answers five registers for each message; the fifth goes into the pixel mask of the bank,
    // complemented in the sampler's inverted mode.
    for (const uint32_t mode : {0u, 1u})
    {
        SSamplingBench bench(16);
        bench.simd.usesSecondResponse = true;
        bench.simd.secondResponseMode = mode;
        const std::string listing = SampleByHalves(bench, "SAMPLE r0, v1, t0, s0");
        std::map<std::string, uint32_t> counts = CountOpcodes(bench.block);
        EXPECT_EQ(counts["MOV_PIXEL_MASK"], 2u) << listing;
        EXPECT_EQ(counts["NOT"], mode == 1 ? 2u : 0u) << listing;
        const std::string mask = "r" + std::to_string(bench.map.GetIndexedAuxRegister(0));
        EXPECT_NE(listing.find("MOV_PIXEL_MASK (8) nomask " + mask), std::string::npos) << listing;
    }
}

TEST(SimdSampleByHalves, RefusesWhatItHasNoMessageFor)
{
    SSamplingBench bench(8);
    bench.simd.resourceTypes = {{3, SHADER_RESOURCE_TYPE::BUFFER}};
    EXPECT_EQ(SampleByHalves(bench, "SAMPLE r0, v1, t3, s0").substr(0, 8), "status " + std::to_string(ErrorCode::ERROR_FLAG));
    EXPECT_EQ(SampleByHalves(bench, "MOV r0, v1").substr(0, 8), "status " + std::to_string(ErrorCode::ERROR_FLAG));
    EXPECT_TRUE(bench.block.IsEmpty());
}

} // namespace
} // namespace TARN
