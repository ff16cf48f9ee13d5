// Sampler messages lowered from IR and run on the model, with values worked out by hand for a 4x4 texture of two levels.
#include "ir/kinds/sampler/sampler_instruction.h"
#include "tests/model/model_bench.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/model/messages/sampler_unit.h"

#include <bit>
#include <cmath>
#include <limits>
#include <optional>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cTextureIndex = 0x60; ///< The texture of the lowering bench's sampler instructions.

/// Channel 0 of texel (u, v) is u + 4v on level 0 and 100 + u + 2v on level 1; channels 1-3 hold 1, 2 and 3.
SModelTexture MakeTexture()
{
    SModelTexture texture{.width = 4, .height = 4, .depth = 1, .levels = 2, .isArray = false, .texels = {}};
    texture.Allocate();
    for (uint32_t level = 0; level < 2; ++level)
    {
        for (uint32_t v = 0; v < texture.Height(level); ++v)
        {
            for (uint32_t u = 0; u < texture.Width(level); ++u)
            {
                const float first = level == 0 ? static_cast<float>(u + 4 * v) : static_cast<float>(100 + u + 2 * v);
                texture.Texel(level, u, v, 0) = {std::bit_cast<uint32_t>(first), std::bit_cast<uint32_t>(1.0f),
                                                 std::bit_cast<uint32_t>(2.0f), std::bit_cast<uint32_t>(3.0f)};
            }
        }
    }
    return texture;
}

struct SSamplerRun
{
    SModelRun run;
    std::string listing;
    CMachineModel model;
    explicit SSamplerRun(RENDER_CORE_FAMILY family) : model(family) {}
    uint32_t Channel(uint32_t channel, uint32_t lane, uint32_t width)
    {
        return model.Thread().Dword(20 + channel * width / 8 + lane / 8, lane % 8);
    }
    /// Whether the model marked the value of Channel unknown.
    bool IsUnknown(uint32_t channel, uint32_t lane, uint32_t width)
    {
        return (model.Thread().UnknownDwords(20 + channel * width / 8 + lane / 8) >> (lane % 8) & 1) != 0;
    }
};

/// Lowers the request with the parameters' registers from r2 on, fills them lane by lane and runs it.
/// How a run differs from the plain one: a header that the lowering fills from r1 with the request's channel mask, and the
/// texture.
struct SSamplerSetUp
{
    bool hasHeader = false;
    uint32_t channelMask = 0xF;
    SModelTexture texture = MakeTexture();
    std::vector<uint32_t> constantBuffer = {}; ///< Bound in place of the texture when not empty.
    uint32_t dispatchMask = 0;                 ///< The lanes that run, when not 0.
    /// Registers and lanes whose dwords hold a value that the model does not know: the parameters' from r2 on, the message's
    /// from r40 on.
    std::vector<std::pair<uint32_t, uint32_t>> unknownLanes = {};
};

void RunSampler(SSamplerRun& result, RENDER_CORE_FAMILY family, SSamplerRequest request,
                const std::vector<std::vector<uint32_t>>& parameters, SSamplerState state = {}, SSamplerSetUp setUp = {})
{
    CIRBench bench(family);
    bench.target.ClearWorkarounds();
    request.registerCount = request.width / 8;
    const auto sampler = MADE(CreateSamplerInstruction, bench.pool, bench.Workarounds(), bench.Platform(), request);
    ASSERT_TRUE(sampler);
    sampler->SetHasHeader(setUp.hasHeader);
    sampler->SetChannelMask(setUp.channelMask);
    const uint32_t rows = request.width / 8;
    std::string operands = "r20 r40 =";
    for (uint32_t parameter = 0; parameter < parameters.size(); ++parameter)
        operands += " r" + std::to_string(2 + parameter * rows);
    if (setUp.hasHeader)
        operands += " r1";
    result.listing = bench.Lower(sampler, operands);
    ASSERT_EQ(result.listing.find("status"), std::string::npos) << result.listing;
    const CNativeEmitter emit(*bench.kernel);
    ExpectOk(emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));
    CEndOfThreadUnit endOfThread;
    CSamplerUnit sampling;
    if (setUp.constantBuffer.empty())
        sampling.SetTexture(g_cTextureIndex, setUp.texture);
    else
        sampling.SetConstantBuffer(g_cTextureIndex, setUp.constantBuffer, false);
    sampling.SetSampler(0, state);
    result.model.AddUnit(endOfThread);
    result.model.AddUnit(sampling);
    result.model.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
    for (uint32_t parameter = 0; parameter < parameters.size(); ++parameter)
    {
        for (uint32_t lane = 0; lane < request.width; ++lane)
            result.model.Thread().SetDword(2 + parameter * rows + lane / 8, lane % 8, parameters[parameter][lane]);
    }
    CModelThread& thread = result.model.Thread();
    for (const auto& [reg, lane] : setUp.unknownLanes)
        ASSERT_TRUE(thread.MarkUnknown(thread.Register(reg + lane / 8).data() + lane % 8 * 4, 4, true));
    if (setUp.dispatchMask != 0)
        thread.SetDispatchMask(setUp.dispatchMask);
    result.run = result.model.Run();
}

float AsFloat(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

TEST(ModelSampler, LoweredLoadsSamplesAndSizeQueriesGiveTheTexelsWorkedOutByHand)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const uint32_t width : {8u, 16u})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " width " << width);
            // Loads: lane l reads texel (l % 2, l / 2 % 2) of level l / 4 % 2.
            std::vector<std::vector<uint32_t>> load(3, std::vector<uint32_t>(16));
            for (uint32_t lane = 0; lane < 16; ++lane)
                load[0][lane] = lane % 2, load[1][lane] = lane / 2 % 2, load[2][lane] = lane / 4 % 2;
            SSamplerRun loaded(family);
            RunSampler(loaded, family, {.opcode = LOAD_TEXEL, .coordinateCount = 2, .width = width}, load);
            ASSERT_TRUE(loaded.run.Finished()) << loaded.run.message << "\n" << loaded.listing;
            for (uint32_t lane = 0; lane < width; ++lane)
            {
                const uint32_t u = lane % 2, v = lane / 2 % 2;
                const float expected = lane / 4 % 2 == 0 ? static_cast<float>(u + 4 * v) : static_cast<float>(100 + u + 2 * v);
                EXPECT_EQ(AsFloat(loaded.Channel(0, lane, width)), expected) << "lane " << lane << "\n" << loaded.listing;
                EXPECT_EQ(AsFloat(loaded.Channel(3, lane, width)), 3.0f) << "lane " << lane;
            }

            // Samples at a level: lane l at the edge between texels x and x + 1 (x = l % 3) of row y = l / 3 % 4; lanes
            // 12-15 at level 1.4, which rounds to 1, at the centre of its texel (0, 1).
            std::vector<std::vector<uint32_t>> sample(3, std::vector<uint32_t>(16));
            for (uint32_t lane = 0; lane < 16; ++lane)
            {
                const bool isUpper = lane >= 12;
                const float u = isUpper ? 0.25f : static_cast<float>(lane % 3 + 1) / 4,
                            v = isUpper ? 0.75f : (lane / 3 % 4 + 0.5f) / 4;
                sample[0][lane] = std::bit_cast<uint32_t>(u);
                sample[1][lane] = std::bit_cast<uint32_t>(v);
                sample[2][lane] = std::bit_cast<uint32_t>(isUpper ? 1.4f : 0.0f);
            }
            for (const TEXTURE_FILTER filter : {TEXTURE_FILTER::POINT, TEXTURE_FILTER::LINEAR})
            {
                SSamplerRun sampled(family);
                RunSampler(sampled, family, {.opcode = SAMPLE_LOD, .coordinateCount = 2, .width = width}, sample,
                           {.filter = filter});
                ASSERT_TRUE(sampled.run.Finished()) << sampled.run.message << "\n" << sampled.listing;
                for (uint32_t lane = 0; lane < width; ++lane)
                {
                    const float x = static_cast<float>(lane % 3), y = static_cast<float>(lane / 3 % 4);
                    const float expected =
                        lane >= 12 ? 102.0f : (filter == TEXTURE_FILTER::POINT ? x + 1 + 4 * y : x + 0.5f + 4 * y);
                    EXPECT_EQ(AsFloat(sampled.Channel(0, lane, width)), expected) << "lane " << lane << "\n" << sampled.listing;
                    EXPECT_EQ(AsFloat(sampled.Channel(2, lane, width)), 2.0f) << "lane " << lane;
                }
            }

            // Size queries at level l % 3: of level 2, which the texture does not have, the extents are 0.
            std::vector<std::vector<uint32_t>> levels(1, std::vector<uint32_t>(16));
            for (uint32_t lane = 0; lane < 16; ++lane)
                levels[0][lane] = lane % 3;
            const uint32_t extents[] = {4, 2, 0};
            SSamplerRun sized(family);
            RunSampler(sized, family, {.opcode = RESOURCE_SIZE, .coordinateCount = 2, .width = width}, levels);
            ASSERT_TRUE(sized.run.Finished()) << sized.run.message << "\n" << sized.listing;
            for (uint32_t lane = 0; lane < width; ++lane)
            {
                EXPECT_EQ(sized.Channel(0, lane, width), extents[lane % 3]) << "lane " << lane << "\n" << sized.listing;
                EXPECT_EQ(sized.Channel(1, lane, width), extents[lane % 3]) << "lane " << lane;
                EXPECT_EQ(sized.Channel(3, lane, width), 2u) << "lane " << lane;
            }
        }
        // The size query of the whole thread answers in one register, four channels for each of two lanes.
        SSamplerRun uniform(family);
        RunSampler(uniform, family, {.opcode = RESOURCE_SIZE_UNIFORM, .width = 8}, {});
        ASSERT_TRUE(uniform.run.Finished()) << uniform.run.message << "\n" << uniform.listing;
        for (const uint32_t dword : {0u, 4u})
        {
            EXPECT_EQ(uniform.model.Thread().Dword(20, dword), 4u) << uniform.listing;
            EXPECT_EQ(uniform.model.Thread().Dword(20, dword + 3), 2u) << uniform.listing;
        }
    }
}

TEST(ModelSampler, TheStatesBiasClampsAndFilterBetweenLevelsPickAndWeighTheLevels)
{
    // Every lane samples the centre of texel (0, 0) of level 0, which is texel (0, 0) of level 1 too: 0 there and 100 here.
    struct SCase
    {
        const char* what;
        SSamplerState state;
        float level;
        float expected;
    };
    using enum TEXTURE_FILTER;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const SCase cases[] = {
        {"the nearest level", {}, 0.4f, 0.0f},
        {"a bias up to the next level", {.lodBias = 0.6f}, 0.0f, 100.0f},
        {"a bias down to the first", {.lodBias = -1.0f}, 1.2f, 0.0f},
        {"a least level above the one asked for", {.minLod = 1.0f}, 0.0f, 100.0f},
        {"a greatest level below it", {.maxLod = 0.4f}, 1.0f, 0.0f},
        {"a greatest level below the least", {.minLod = 1.0f, .maxLod = 0.0f}, 0.0f, 100.0f},
        {"NaN, which takes the least level", {.minLod = 1.0f}, nan, 100.0f},
        {"linear between levels", {.mipFilter = LINEAR}, 0.25f, 25.0f},
        {"linear after a bias", {.mipFilter = LINEAR, .lodBias = 0.5f}, 0.25f, 75.0f},
        {"linear past the last level", {.mipFilter = LINEAR}, 1.5f, 100.0f},
        {"linear on a whole level", {.mipFilter = LINEAR, .lodBias = 1.0f}, 0.0f, 100.0f},
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const SCase& row : cases)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ": " << row.what);
            const std::vector<std::vector<uint32_t>> sample = {std::vector<uint32_t>(8, std::bit_cast<uint32_t>(0.125f)),
                                                               std::vector<uint32_t>(8, std::bit_cast<uint32_t>(0.125f)),
                                                               std::vector<uint32_t>(8, std::bit_cast<uint32_t>(row.level))};
            SSamplerRun sampled(family);
            RunSampler(sampled, family, {.opcode = SAMPLE_LOD, .coordinateCount = 2, .width = 8}, sample, row.state);
            ASSERT_TRUE(sampled.run.Finished()) << sampled.run.message << "\n" << sampled.listing;
            for (uint32_t lane = 0; lane < 8; ++lane)
            {
                EXPECT_EQ(AsFloat(sampled.Channel(0, lane, 8)), row.expected) << "lane " << lane;
                EXPECT_EQ(AsFloat(sampled.Channel(1, lane, 8)), 1.0f) << "lane " << lane;
            }
        }
    }
}

TEST(ModelSampler, LevelZeroLoadsAndSamplesOfLoomDReadTheFirstLevel)
{
    // Their payloads carry the coordinates alone: lane l at texel (l % 4, l / 4 % 4), or the centre of it.
    std::vector<std::vector<uint32_t>> texels(2, std::vector<uint32_t>(16)), centres(2, std::vector<uint32_t>(16));
    for (uint32_t lane = 0; lane < 16; ++lane)
    {
        texels[0][lane] = lane % 4, texels[1][lane] = lane / 4 % 4;
        centres[0][lane] = std::bit_cast<uint32_t>((lane % 4 + 0.5f) / 4);
        centres[1][lane] = std::bit_cast<uint32_t>((lane / 4 % 4 + 0.5f) / 4);
    }
    for (const uint32_t width : {8u, 16u})
    {
        for (const auto& [opcode, parameters] : {std::pair{LOAD_TEXEL_LOD_ZERO, &texels}, {SAMPLE_LOD_ZERO, &centres}})
        {
            SCOPED_TRACE(testing::Message() << "width " << width << (opcode == SAMPLE_LOD_ZERO ? ", sample" : ", load"));
            SSamplerRun run(RENDER_CORE_FAMILY::LOOM_D);
            RunSampler(run, RENDER_CORE_FAMILY::LOOM_D, {.opcode = opcode, .coordinateCount = 2, .width = width}, *parameters,
                       {.filter = TEXTURE_FILTER::LINEAR}, {.hasHeader = true});
            ASSERT_TRUE(run.run.Finished()) << run.run.message << "\n" << run.listing;
            for (uint32_t lane = 0; lane < width; ++lane)
            {
                EXPECT_EQ(AsFloat(run.Channel(0, lane, width)), static_cast<float>(lane % 4 + 4 * (lane / 4 % 4)))
                    << "lane " << lane << "\n"
                    << run.listing;
                EXPECT_EQ(AsFloat(run.Channel(1, lane, width)), 1.0f) << "lane " << lane;
            }
        }
    }
}

TEST(ModelSampler, GathersGiveOneChannelOfTheFourTexelsOfTheirFootprint)
{
    // Lane l at the corner where texels (x0, y0) to (x0 + 1, y0 + 1) meet, x0 = l % 3 and y0 = l / 3 % 3: channel x is
    // texel (x0, y0 + 1), y (x0 + 1, y0 + 1), z (x0 + 1, y0) and w (x0, y0), each its first channel u + 4v. With
    // offsets of their own the lanes move by (-1, 1) where l is odd, by nothing where it is even.
    std::vector<std::vector<uint32_t>> corners(4, std::vector<uint32_t>(16));
    for (uint32_t lane = 0; lane < 16; ++lane)
    {
        corners[0][lane] = std::bit_cast<uint32_t>(static_cast<float>(lane % 3 + 1) / 4);
        corners[1][lane] = std::bit_cast<uint32_t>(static_cast<float>(lane / 3 % 3 + 1) / 4);
        corners[2][lane] = lane % 2 == 1 ? 0x3Fu : 0u; // -1 in six bits
        corners[3][lane] = lane % 2;
    }
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const bool hasOffsets : {false, true})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << (hasOffsets ? ", own offsets" : ""));
            std::vector<std::vector<uint32_t>> parameters = corners;
            if (!hasOffsets)
                parameters.resize(2);
            SSamplerRun run(family);
            RunSampler(run, family, {.opcode = hasOffsets ? GATHER4_OFFSET : GATHER4, .coordinateCount = 2, .width = 8},
                       parameters, {}, {.hasHeader = true});
            ASSERT_TRUE(run.run.Finished()) << run.run.message << "\n" << run.listing;
            for (uint32_t lane = 0; lane < 8; ++lane)
            {
                const bool moves = hasOffsets && lane % 2 == 1;
                const float x0 = static_cast<float>(lane % 3) - (moves ? 1.0f : 0.0f);
                const float y0 = static_cast<float>(lane / 3 % 3) + (moves ? 1.0f : 0.0f);
                // Clamped at the edge of the 4x4 texture.
                const auto texel = [](float u, float v) { return std::clamp(u, 0.0f, 3.0f) + 4 * std::clamp(v, 0.0f, 3.0f); };
                const float expected[4] = {texel(x0, y0 + 1), texel(x0 + 1, y0 + 1), texel(x0 + 1, y0), texel(x0, y0)};
                for (uint32_t channel = 0; channel < 4; ++channel)
                    EXPECT_EQ(AsFloat(run.Channel(channel, lane, 8)), expected[channel])
                        << "lane " << lane << " channel " << channel << "\n"
                        << run.listing;
            }
        }
    }
}

TEST(ModelSampler, ComparingMessagesTestTheirReferenceAgainstEachTexelTheyTake)
{
    // A texture of one level, whose texel (u, v) holds u + 4v. The samples take lane l's texel (l % 4, l / 4 % 4) with the
    // reference u + 4v - 0.5 where l is even and + 0.5 where it is odd; the gathers take the four texels around the corner
    // where (x0, y0) = (l % 3, l / 3 % 3) meets (x0 + 1, y0 + 1), with the reference x0 + 4 y0 + 2.5, which lies below the two
    // texels of row y0 + 1 (x and y of the gather) and above those of row y0 (z and w).
    SSamplerSetUp setUp{.hasHeader = true};
    setUp.texture.levels = 1;
    setUp.texture.texels.resize(setUp.texture.width * setUp.texture.height);
    std::vector<uint32_t> u(16), v(16), reference(16), level(16, 0), cornerU(16), cornerV(16), cornerReference(16);
    for (uint32_t lane = 0; lane < 16; ++lane)
    {
        const float texel = static_cast<float>(lane % 4 + 4 * (lane / 4 % 4));
        u[lane] = std::bit_cast<uint32_t>((lane % 4 + 0.5f) / 4);
        v[lane] = std::bit_cast<uint32_t>((lane / 4 % 4 + 0.5f) / 4);
        reference[lane] = std::bit_cast<uint32_t>(texel + (lane % 2 == 0 ? -0.5f : 0.5f));
        cornerU[lane] = std::bit_cast<uint32_t>(static_cast<float>(lane % 3 + 1) / 4);
        cornerV[lane] = std::bit_cast<uint32_t>(static_cast<float>(lane / 3 % 3 + 1) / 4);
        cornerReference[lane] = std::bit_cast<uint32_t>(static_cast<float>(lane % 3 + 4 * (lane / 3 % 3)) + 2.5f);
    }
    struct SCase
    {
        IR_OPCODE opcode;
        std::vector<std::vector<uint32_t>> parameters; ///< In source order.
        bool isGather;
    };
    std::vector<SCase> cases = {
        {SAMPLE_CMP, {u, v, reference}, false},
        {SAMPLE_CMP_LOD, {u, v, reference, level}, false},
        {GATHER4_CMP, {cornerU, cornerV, cornerReference}, true},
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        std::vector<SCase> ofFamily = cases;
        if (family == RENDER_CORE_FAMILY::LOOM_D)
            ofFamily.push_back({SAMPLE_CMP_LOD_ZERO, {u, v, reference}, false});
        for (const SCase& c : ofFamily)
        {
            // The reference below the texel passes a test of less, above it one of greater or equal. Linear filtering
            // changes nothing: the samples lie at texel centres, where the neighbours weigh nothing, and a gather weighs
            // nothing.
            for (const auto& [comparison, filter] : {std::pair{SAMPLER_COMPARISON::LESS, TEXTURE_FILTER::POINT},
                                                     std::pair{SAMPLER_COMPARISON::GREATER_EQUAL, TEXTURE_FILTER::POINT},
                                                     std::pair{SAMPLER_COMPARISON::LESS, TEXTURE_FILTER::LINEAR}})
            {
                SCOPED_TRACE(testing::Message()
                             << GetGenerationName(family) << " opcode " << static_cast<uint32_t>(c.opcode) << " comparison "
                             << static_cast<uint32_t>(comparison) << " filter " << static_cast<uint32_t>(filter));
                const bool isLess = comparison == SAMPLER_COMPARISON::LESS;
                SSamplerRun run(family);
                RunSampler(run, family, {.opcode = c.opcode, .coordinateCount = 2, .width = 8}, c.parameters,
                           {.filter = filter, .mipFilter = filter, .comparison = comparison}, setUp);
                ASSERT_TRUE(run.run.Finished()) << run.run.message << "\n" << run.listing;
                for (uint32_t lane = 0; lane < 8; ++lane)
                {
                    if (c.isGather)
                    {
                        for (uint32_t channel = 0; channel < 4; ++channel)
                            EXPECT_EQ(AsFloat(run.Channel(channel, lane, 8)), (channel < 2) == isLess ? 1.0f : 0.0f)
                                << "lane " << lane << " channel " << channel << "\n"
                                << run.listing;
                        continue;
                    }
                    EXPECT_EQ(AsFloat(run.Channel(0, lane, 8)), (lane % 2 == 0) == isLess ? 1.0f : 0.0f)
                        << "lane " << lane << "\n"
                        << run.listing;
                    EXPECT_EQ(run.Channel(1, lane, 8), g_cUnknownChannel) << "lane " << lane;
                }
            }
        }
    }
}

TEST(ModelSampler, ComparingSamplesWithLinearFilteringWeighTheResultsOfTheComparedTexels)
{
    // The texture worked out by hand: texel (u, v) holds u + 4v on level 0 and 100 + u + 2v on level 1. Each texel is
    // compared and the results, 1 or 0, are weighed: the centre of the texture takes 5, 6, 9 and 10 at a quarter each on
    // level 0, and 100 to 103 on level 1; u = 0.4375 moves level 0's weights to 3/8 on u = 1 and 1/8 on u = 2. Weighing the
    // texels first and comparing after would give 1 or 0 in every row.
    struct SLane
    {
        float u, v, level, reference, expected;
    };
    struct SCase
    {
        const char* what;
        SSamplerState state;
        std::vector<SLane> lanes; ///< Lane l takes lanes[l % size].
    };
    using enum TEXTURE_FILTER;
    using enum SAMPLER_COMPARISON;
    const std::vector<SCase> cases = {
        {"linear within a level",
         {.filter = LINEAR, .comparison = LESS},
         {{0.5f, 0.5f, 0, 7.0f, 0.5f},
          {0.5f, 0.5f, 0, 5.5f, 0.75f},
          {0.5f, 0.5f, 0, 9.5f, 0.25f},
          {0.4375f, 0.5f, 0, 5.5f, 0.625f},
          {0.5f, 0.5f, 0, 4.0f, 1.0f},
          {0.5f, 0.5f, 0, 10.0f, 0.0f}}},
        {"linear within a level, greater or equal",
         {.filter = LINEAR, .comparison = GREATER_EQUAL},
         {{0.5f, 0.5f, 0, 7.0f, 0.5f}, {0.5f, 0.5f, 0, 9.0f, 0.75f}, {0.4375f, 0.5f, 0, 5.5f, 0.375f}}},
        {"linear between levels",
         {.mipFilter = LINEAR, .comparison = LESS},
         {{0.125f, 0.125f, 0.25f, 50.0f, 0.25f}, {0.125f, 0.125f, 0.75f, 50.0f, 0.75f}, {0.125f, 0.125f, 0.5f, 50.0f, 0.5f}}},
        {"linear within and between levels",
         {.filter = LINEAR, .mipFilter = LINEAR, .comparison = LESS},
         {{0.5f, 0.5f, 0.5f, 7.0f, 0.75f}, {0.5f, 0.5f, 0.5f, 101.5f, 0.25f}, {0.5f, 0.5f, 0.25f, 5.5f, 0.8125f}}},
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const uint32_t width : {8u, 16u})
        {
            for (const SCase& row : cases)
            {
                SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " width " << width << ": " << row.what);
                std::vector<std::vector<uint32_t>> parameters(4, std::vector<uint32_t>(16));
                for (uint32_t lane = 0; lane < 16; ++lane)
                {
                    const SLane& at = row.lanes[lane % row.lanes.size()];
                    parameters[0][lane] = std::bit_cast<uint32_t>(at.u);
                    parameters[1][lane] = std::bit_cast<uint32_t>(at.v);
                    parameters[2][lane] = std::bit_cast<uint32_t>(at.reference);
                    parameters[3][lane] = std::bit_cast<uint32_t>(at.level);
                }
                SSamplerRun run(family);
                RunSampler(run, family, {.opcode = SAMPLE_CMP_LOD, .coordinateCount = 2, .width = width}, parameters, row.state);
                ASSERT_TRUE(run.run.Finished()) << run.run.message << "\n" << run.listing;
                for (uint32_t lane = 0; lane < width; ++lane)
                {
                    EXPECT_EQ(AsFloat(run.Channel(0, lane, width)), row.lanes[lane % row.lanes.size()].expected)
                        << "lane " << lane << "\n"
                        << run.listing;
                    EXPECT_EQ(run.Channel(1, lane, width), g_cUnknownChannel) << "lane " << lane;
                }
            }
        }
    }
}

TEST(ModelSampler, ALoadFromABufferReturnsTheFourDwordsOfAnElement)
{
    // Three elements, of a constant buffer or of a buffer of texels; dword d of element e holds 10 e + d. Lane l loads
    // element l % 3.
    SSamplerSetUp constantBuffer;
    SSamplerSetUp texelBuffer;
    texelBuffer.texture = SModelTexture{.width = 3, .isBuffer = true, .texels = {}};
    for (uint32_t element = 0; element < 3; ++element)
    {
        for (uint32_t dword = 0; dword < 4; ++dword)
            constantBuffer.constantBuffer.push_back(10 * element + dword);
        texelBuffer.texture.texels.push_back({10 * element, 10 * element + 1, 10 * element + 2, 10 * element + 3});
    }
    std::vector<std::vector<uint32_t>> elements(1, std::vector<uint32_t>(16));
    for (uint32_t lane = 0; lane < 16; ++lane)
        elements[0][lane] = lane % 3;
    // A buffer has no rows: a load that also sends a v, as a load of two vectors sends its offset in every channel, reads
    // element u all the same.
    const std::vector<std::vector<uint32_t>> withV = {elements[0], std::vector<uint32_t>(16, 2), std::vector<uint32_t>(16, 0)};
    const struct
    {
        const char* what;
        const SSamplerSetUp& setUp;
        SSamplerRequest request;
        const std::vector<std::vector<uint32_t>>& parameters;
    } cases[] = {
        {"a constant buffer", constantBuffer, {.opcode = LOAD_TEXEL_BUFFER, .coordinateCount = 1, .width = 8}, elements},
        {"a constant buffer, with a v", constantBuffer, {.opcode = LOAD_TEXEL, .coordinateCount = 2, .width = 8}, withV},
        {"a buffer of texels, with a v", texelBuffer, {.opcode = LOAD_TEXEL, .coordinateCount = 2, .width = 8}, withV},
    };
    for (const auto& entry : cases)
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(testing::Message() << entry.what << " on " << GetGenerationName(family));
            SSamplerRun run(family);
            RunSampler(run, family, entry.request, entry.parameters, {}, entry.setUp);
            ASSERT_TRUE(run.run.Finished()) << run.run.message << "\n" << run.listing;
            for (uint32_t lane = 0; lane < 8; ++lane)
            {
                for (uint32_t dword = 0; dword < 4; ++dword)
                    EXPECT_EQ(run.Channel(dword, lane, 8), 10 * (lane % 3) + dword) << "lane " << lane << "\n" << run.listing;
            }
        }
    }
}

TEST(ModelSampler, PlainSamplesWithAHeaderReadTheOnlyLevelMoveByTheOffsetsAndLeaveOutDisabledChannels)
{
    SModelTexture single = MakeTexture();
    single.levels = 1;
    single.texels.resize(16);
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const uint32_t width : {8u, 16u})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " width " << width);
            // Lane l at the centre of texel (l % 4, l / 4 % 4).
            std::vector<std::vector<uint32_t>> at(2, std::vector<uint32_t>(16));
            for (uint32_t lane = 0; lane < 16; ++lane)
            {
                at[0][lane] = std::bit_cast<uint32_t>((static_cast<float>(lane % 4) + 0.5f) / 4);
                at[1][lane] = std::bit_cast<uint32_t>((static_cast<float>(lane / 4 % 4) + 0.5f) / 4);
            }
            // At 16 lanes the response leaves out the disabled channels: with x and z only, z follows x.
            const uint32_t mask = width == 16 ? 0x5 : 0xF;
            SSamplerRun sampled(family);
            RunSampler(sampled, family, {.opcode = SAMPLE, .coordinateCount = 2, .width = width}, at, {},
                       {.hasHeader = true, .channelMask = mask, .texture = single});
            ASSERT_TRUE(sampled.run.Finished()) << sampled.run.message << "\n" << sampled.listing;
            for (uint32_t lane = 0; lane < width; ++lane)
            {
                EXPECT_EQ(AsFloat(sampled.Channel(0, lane, width)), static_cast<float>(lane % 16)) << "lane " << lane;
                EXPECT_EQ(AsFloat(sampled.Channel(1, lane, width)), width == 16 ? 2.0f : 1.0f) << "lane " << lane;
            }
        }
        // A bias or derivatives change nothing on a texture of one level.
        for (const IR_OPCODE opcode : {SAMPLE_BIAS, SAMPLE_GRAD})
        {
            std::vector<std::vector<uint32_t>> with(opcode == SAMPLE_GRAD ? 6 : 3,
                                                    std::vector<uint32_t>(16, std::bit_cast<uint32_t>(0.75f)));
            for (uint32_t lane = 0; lane < 16; ++lane)
            {
                with[0][lane] = std::bit_cast<uint32_t>((static_cast<float>(lane % 4) + 0.5f) / 4);
                with[1][lane] = std::bit_cast<uint32_t>((static_cast<float>(lane / 4 % 4) + 0.5f) / 4);
            }
            SSamplerRun sampled(family);
            RunSampler(sampled, family, {.opcode = opcode, .coordinateCount = 2, .width = 8}, with, {},
                       {.hasHeader = true, .texture = single});
            ASSERT_TRUE(sampled.run.Finished()) << sampled.run.message << "\n" << sampled.listing;
            for (uint32_t lane = 0; lane < 8; ++lane)
                EXPECT_EQ(AsFloat(sampled.Channel(0, lane, 8)), static_cast<float>(lane)) << "lane " << lane;
        }
        // With two levels the level would come from the quad's derivatives, which the model does not work out.
        std::vector<std::vector<uint32_t>> centre(2, std::vector<uint32_t>(16, std::bit_cast<uint32_t>(0.5f)));
        SSamplerRun levels(family);
        RunSampler(levels, family, {.opcode = SAMPLE, .coordinateCount = 2, .width = 8}, centre, {}, {.hasHeader = true});
        EXPECT_NE(levels.run.message.find("whose level comes from derivatives"), std::string::npos) << levels.run.message;
        // Texel offsets move the texel taken, here one right and one up, clamped at the edges.
        std::vector<std::vector<uint32_t>> at(2, std::vector<uint32_t>(8));
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            at[0][lane] = std::bit_cast<uint32_t>((static_cast<float>(lane % 4) + 0.5f) / 4);
            at[1][lane] = std::bit_cast<uint32_t>((static_cast<float>(lane / 4) + 0.5f) / 4);
        }
        SSamplerRun moved(family);
        RunSampler(moved, family, {.opcode = SAMPLE, .coordinateCount = 2, .width = 8, .offsets = {1, -1, 0}}, at, {},
                   {.hasHeader = true, .texture = single});
        ASSERT_TRUE(moved.run.Finished()) << moved.run.message << "\n" << moved.listing;
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            const uint32_t u = std::min(lane % 4 + 1, 3u), v = lane / 4 == 0 ? 0 : lane / 4 - 1;
            EXPECT_EQ(AsFloat(moved.Channel(0, lane, 8)), static_cast<float>(u + 4 * v)) << "lane " << lane;
        }
    }
}

/// Two cubes of 2x2 texels a face: channel 0 of texel (u, v) of face f of cube c is 100c + 10f + u + 2v.
SModelTexture MakeCubes()
{
    SModelTexture cubes{.width = 2, .height = 2, .depth = 12, .levels = 1, .isArray = true, .isCube = true, .texels = {}};
    cubes.Allocate();
    for (uint32_t layer = 0; layer < 12; ++layer)
    {
        for (uint32_t v = 0; v < 2; ++v)
        {
            for (uint32_t u = 0; u < 2; ++u)
                cubes.Texel(0, u, v, layer)[0] =
                    std::bit_cast<uint32_t>(static_cast<float>(layer / 6 * 100 + layer % 6 * 10 + u + 2 * v));
        }
    }
    return cubes;
}

TEST(ModelSampler, CubeSamplesAndGathersPickTheFaceOfTheDirectionAndCrossItsEdges)
{
    struct SDirection
    {
        float x, y, z, cube;
        float expected; ///< Channel 0 of the texel that a point sample takes; -1 where the model does not know it.
    };
    // Face (x, y) of each direction: +x (-z, -y), -x (z, -y), +y (x, z), -y (x, -z), +z (x, -y), -z (-x, -y), halved over
    // the largest axis and moved by a half. A direction that ties two axes points at the edge between their faces, and
    // which face a sample takes there, the model does not know.
    const SDirection directions[8] = {
        {1.0f, 0.2f, -0.3f, 0.0f, 1},    // +x at (0.65, 0.4): texel (1, 0)
        {-1.0f, -0.6f, 0.2f, 1.4f, 113}, // -x at (0.6, 0.8) of the second cube
        {0.3f, 0.5f, -0.5f, 0.0f, -1},   // -z at (0.2, 0) or +y at (0.8, 0)
        {0.2f, -0.8f, 0.4f, 0.6f, 131},  // -y at (0.625, 0.25) of the second cube
        {-0.5f, 0.5f, 0.2f, 0.0f, -1},   // +y at (0, 0.7) or -x at (0.7, 0)
        {0.4f, 0.5f, 0.2f, 0.0f, 23},    // +y at (0.9, 0.7)
        {0.0f, 0.0f, 1.0f, 1.0f, 143},   // +z at its centre
        {-0.25f, 0.5f, -1.0f, 0.0f, 51}, // -z at (0.625, 0.25)
    };
    std::vector<std::vector<uint32_t>> sample(5, std::vector<uint32_t>(16));
    for (uint32_t lane = 0; lane < 8; ++lane)
    {
        const SDirection& at = directions[lane];
        sample[0][lane] = std::bit_cast<uint32_t>(at.x);
        sample[1][lane] = std::bit_cast<uint32_t>(at.y);
        sample[2][lane] = std::bit_cast<uint32_t>(at.z);
        sample[3][lane] = std::bit_cast<uint32_t>(at.cube);
    }
    // Gathers whose footprints pass the edges: lane 0 on +z at (0.1, 0.5), past its -x edge into -x; lane 1 on +y at
    // (0.1, 0.1), whose corner texel stays on the face, whose x texel goes to -x and whose z texel to -z.
    std::vector<std::vector<uint32_t>> gather(4, std::vector<uint32_t>(16));
    const float footprints[2][3] = {{-0.8f, 0.0f, 1.0f}, {-0.8f, 1.0f, -0.8f}};
    for (uint32_t lane = 0; lane < 8; ++lane)
    {
        for (uint32_t axis = 0; axis < 3; ++axis)
            gather[axis][lane] = std::bit_cast<uint32_t>(footprints[lane % 2][axis]);
    }
    const float gathered[2][4] = {{13, 42, 40, 11}, {10, 20, 51, 20}};
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SSamplerRun sampled(family);
        RunSampler(sampled, family, {.opcode = SAMPLE_LOD, .coordinateCount = 4, .isArray = true, .width = 8}, sample, {},
                   {.texture = MakeCubes()});
        ASSERT_TRUE(sampled.run.Finished()) << sampled.run.message << "\n" << sampled.listing;
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            if (directions[lane].expected < 0)
                EXPECT_TRUE(sampled.IsUnknown(0, lane, 8)) << "lane " << lane;
            else
                EXPECT_EQ(AsFloat(sampled.Channel(0, lane, 8)), directions[lane].expected) << "lane " << lane;
        }

        SSamplerRun footprint(family);
        RunSampler(footprint, family, {.opcode = GATHER4, .coordinateCount = 3, .width = 8},
                   std::vector<std::vector<uint32_t>>(gather.begin(), gather.begin() + 3), {},
                   {.hasHeader = true, .texture = MakeCubes()});
        ASSERT_TRUE(footprint.run.Finished()) << footprint.run.message << "\n" << footprint.listing;
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            for (uint32_t channel = 0; channel < 4; ++channel)
                EXPECT_EQ(AsFloat(footprint.Channel(channel, lane, 8)), gathered[lane % 2][channel])
                    << "lane " << lane << " channel " << channel;
        }

        // A gather at the edge between +x and +z takes the same footprint from either face; at the edge between +x and +y
        // the faces turn it, and the model does not know the order of its texels.
        std::vector<std::vector<uint32_t>> tied(3, std::vector<uint32_t>(16));
        const float edges[2][3] = {{1.0f, 0.3f, 1.0f}, {1.0f, 1.0f, 0.3f}};
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            for (uint32_t axis = 0; axis < 3; ++axis)
                tied[axis][lane] = std::bit_cast<uint32_t>(edges[lane % 2][axis]);
        }
        SSamplerRun edgeGather(family);
        RunSampler(edgeGather, family, {.opcode = GATHER4, .coordinateCount = 3, .width = 8}, tied, {},
                   {.hasHeader = true, .texture = MakeCubes()});
        ASSERT_TRUE(edgeGather.run.Finished()) << edgeGather.run.message << "\n" << edgeGather.listing;
        const float acrossEdge[4] = {43, 2, 0, 41};
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            for (uint32_t channel = 0; channel < 4; ++channel)
            {
                if (lane % 2 == 1)
                    EXPECT_TRUE(edgeGather.IsUnknown(channel, lane, 8)) << "lane " << lane << " channel " << channel;
                else
                    EXPECT_EQ(AsFloat(edgeGather.Channel(channel, lane, 8)), acrossEdge[channel])
                        << "lane " << lane << " channel " << channel;
            }
        }

        // A cube outside the array is held within it, as the layer of an array is: the nearest one, halves upwards, and NaN
        // the first. At the middle of +z a sample takes texel (1, 1) and a gather's footprint spans the face.
        const float cubes[8] = {-3.7f, 5.2f, std::numeric_limits<float>::quiet_NaN(), 1.4f, -0.4f, 1.6f, 0.5f, 7.0f};
        const float cubeTaken[8] = {0, 1, 0, 1, 0, 1, 1, 1};
        std::vector<std::vector<uint32_t>> outside(5, std::vector<uint32_t>(16));
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            outside[2][lane] = std::bit_cast<uint32_t>(1.0f);
            outside[3][lane] = std::bit_cast<uint32_t>(cubes[lane]);
        }
        SSamplerRun clampedSample(family);
        RunSampler(clampedSample, family, {.opcode = SAMPLE_LOD, .coordinateCount = 4, .isArray = true, .width = 8}, outside, {},
                   {.texture = MakeCubes()});
        ASSERT_TRUE(clampedSample.run.Finished()) << clampedSample.run.message << "\n" << clampedSample.listing;
        SSamplerRun clampedGather(family);
        RunSampler(clampedGather, family, {.opcode = GATHER4, .coordinateCount = 4, .isArray = true, .width = 8},
                   std::vector<std::vector<uint32_t>>(outside.begin(), outside.begin() + 4), {},
                   {.hasHeader = true, .texture = MakeCubes()});
        ASSERT_TRUE(clampedGather.run.Finished()) << clampedGather.run.message << "\n" << clampedGather.listing;
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            const float face = 100 * cubeTaken[lane] + 40;
            EXPECT_EQ(AsFloat(clampedSample.Channel(0, lane, 8)), face + 3) << "lane " << lane;
            const float spanned[4] = {2, 3, 1, 0};
            for (uint32_t channel = 0; channel < 4; ++channel)
                EXPECT_EQ(AsFloat(clampedGather.Channel(channel, lane, 8)), face + spanned[channel])
                    << "lane " << lane << " channel " << channel;
        }

        // A sample at derivatives takes the coordinates on a face, from -1 to 1, and the face, as a layer of an array.
        std::vector<std::vector<uint32_t>> onFace(9, std::vector<uint32_t>(16));
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            onFace[0][lane] = std::bit_cast<uint32_t>(static_cast<float>(lane % 2) - 0.5f);
            onFace[1][lane] = std::bit_cast<uint32_t>(static_cast<float>(lane / 2 % 2) - 0.5f);
            onFace[2][lane] = std::bit_cast<uint32_t>(static_cast<float>(lane % 6));
        }
        SSamplerRun derived(family);
        RunSampler(derived, family, {.opcode = SAMPLE_GRAD, .coordinateCount = 3, .width = 8}, onFace, {},
                   {.texture = MakeCubes()});
        ASSERT_TRUE(derived.run.Finished()) << derived.run.message << "\n" << derived.listing;
        for (uint32_t lane = 0; lane < 8; ++lane)
            EXPECT_EQ(AsFloat(derived.Channel(0, lane, 8)), static_cast<float>(lane % 6 * 10 + lane % 2 + lane / 2 % 2 * 2))
                << "lane " << lane;

        // A linear sample whose texels pass an edge gives unknown channels; a direction of no length stops the run.
        SSamplerRun linear(family);
        RunSampler(linear, family, {.opcode = SAMPLE_LOD, .coordinateCount = 3, .width = 8}, gather,
                   {.filter = TEXTURE_FILTER::LINEAR}, {.texture = MakeCubes()});
        ASSERT_TRUE(linear.run.Finished()) << linear.run.message << "\n" << linear.listing;
        for (uint32_t channel = 0; channel < 4; ++channel)
            EXPECT_TRUE(linear.IsUnknown(channel, 0, 8)) << "channel " << channel;
        SSamplerRun nowhere(family);
        RunSampler(nowhere, family, {.opcode = SAMPLE_LOD, .coordinateCount = 3, .width = 8},
                   std::vector<std::vector<uint32_t>>(4, std::vector<uint32_t>(16)), {}, {.texture = MakeCubes()});
        EXPECT_NE(nowhere.run.message.find("points to no face"), std::string::npos) << nowhere.run.message;
        // The size of a cube of 2x2 faces, whose third channel the kernel clears; of a cube array that channel is unknown.
        SModelTexture one = MakeCubes();
        one.depth = 6;
        one.texels.resize(6 * 4);
        SSamplerRun sized(family);
        RunSampler(sized, family, {.opcode = RESOURCE_SIZE, .coordinateCount = 2, .width = 8},
                   std::vector<std::vector<uint32_t>>(1, std::vector<uint32_t>(16)), {}, {.texture = one});
        ASSERT_TRUE(sized.run.Finished()) << sized.run.message << "\n" << sized.listing;
        EXPECT_EQ(sized.Channel(0, 0, 8), 2u);
        EXPECT_EQ(sized.Channel(1, 0, 8), 2u);
        EXPECT_EQ(sized.Channel(2, 0, 8), g_cUnknownChannel);
        EXPECT_EQ(sized.Channel(3, 0, 8), 1u);
        SSamplerRun arraySized(family);
        RunSampler(arraySized, family, {.opcode = RESOURCE_SIZE, .coordinateCount = 2, .width = 8},
                   std::vector<std::vector<uint32_t>>(1, std::vector<uint32_t>(16)), {}, {.texture = MakeCubes()});
        ASSERT_TRUE(arraySized.run.Finished()) << arraySized.run.message << "\n" << arraySized.listing;
        for (uint32_t channel = 0; channel < 4; ++channel)
            EXPECT_EQ(arraySized.IsUnknown(channel, 0, 8), channel == 2) << "channel " << channel;
        EXPECT_EQ(arraySized.Channel(0, 0, 8), 2u);
        EXPECT_EQ(arraySized.Channel(1, 0, 8), 2u);
        EXPECT_EQ(arraySized.Channel(3, 0, 8), 1u);
    }
}

TEST(ModelSampler, UnknownParametersLeaveTheirLaneUnknownOrStopASampleThatWorksOutItsLevel)
{
    constexpr const char* g_cUnknownPayload = "holds a value that the model does not know";
    // Lanes 0-3 are off, and the message's registers hold values there that the model does not know (the moves into them
    // leave those lanes as they were); lane l of the others loads texel (l % 4, l / 4 % 4).
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const uint32_t width : {8u, 16u})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", " << width << " lanes");
            std::vector<std::vector<uint32_t>> texels(3, std::vector<uint32_t>(16, 0));
            for (uint32_t lane = 0; lane < 16; ++lane)
            {
                texels[0][lane] = lane % 4;
                texels[1][lane] = lane / 4 % 4;
            }
            const uint32_t running = (width == 16 ? 0xFFFFu : 0xFFu) & ~0xFu;
            SSamplerSetUp offLanes{.dispatchMask = running};
            const uint32_t rows = width / 8;
            for (uint32_t parameter = 0; parameter < 3; ++parameter)
                for (uint32_t lane = 0; lane < 4; ++lane)
                    offLanes.unknownLanes.emplace_back(40 + parameter * rows, lane);
            SSamplerRun load(family);
            RunSampler(load, family, {.opcode = LOAD_TEXEL, .coordinateCount = 2, .width = width}, texels, {}, offLanes);
            ASSERT_TRUE(load.run.Finished()) << load.run.message << "\n" << load.listing;
            for (uint32_t lane = 4; lane < width; ++lane)
                EXPECT_EQ(AsFloat(load.Channel(0, lane, width)), static_cast<float>(lane % 4 + 4 * (lane / 4 % 4)))
                    << "lane " << lane;
            // A lane that runs with an unknown v loads a texel that the model does not know, and only that lane, in either
            // half of sixteen lanes; a sample at a given level and a gather read their lanes' parameters alone as well. A
            // sample that works out its level from its quad, and a message whose header the model does not know, stop the
            // run.
            for (const uint32_t unknownLane : {5u, 13u})
            {
                if (unknownLane >= width)
                    continue;
                SSamplerSetUp runningLane = offLanes;
                runningLane.unknownLanes.emplace_back(2 + rows, unknownLane);
                for (const IR_OPCODE opcode : {LOAD_TEXEL, SAMPLE_LOD, GATHER4})
                {
                    SCOPED_TRACE(testing::Message() << (opcode == LOAD_TEXEL ? "a load"
                                                        : opcode == GATHER4  ? "a gather"
                                                                             : "a sample at a level")
                                                    << ", lane " << unknownLane << " unknown");
                    const auto parameters = opcode == GATHER4 ? std::vector(texels.begin(), texels.begin() + 2) : texels;
                    SSamplerRun oneLane(family);
                    RunSampler(oneLane, family, {.opcode = opcode, .coordinateCount = 2, .width = width}, parameters, {},
                               runningLane);
                    ASSERT_TRUE(oneLane.run.Finished()) << oneLane.run.message << "\n" << oneLane.listing;
                    for (uint32_t lane = 4; lane < width; ++lane)
                        for (uint32_t channel = 0; channel < 4; ++channel)
                            EXPECT_EQ(oneLane.IsUnknown(channel, lane, width), lane == unknownLane)
                                << "lane " << lane << " channel " << channel;
                }
            }
            SSamplerSetUp unknownHeader = offLanes;
            unknownHeader.hasHeader = true;
            for (uint32_t dword = 0; dword < 8; ++dword)
                unknownHeader.unknownLanes.emplace_back(1, dword);
            SSamplerRun headed(family);
            RunSampler(headed, family, {.opcode = GATHER4, .coordinateCount = 2, .width = width}, {texels[0], texels[1]}, {},
                       unknownHeader);
            EXPECT_NE(headed.run.message.find(g_cUnknownPayload), std::string::npos) << headed.run.message;
            SSamplerRun sampled(family);
            RunSampler(sampled, family, {.opcode = SAMPLE, .coordinateCount = 2, .width = width}, {texels[0], texels[1]}, {},
                       offLanes);
            EXPECT_NE(sampled.run.message.find(g_cUnknownPayload), std::string::npos) << sampled.run.message;
        }
    }
}

TEST(ModelSampler, LoadsOutsideTheTextureGiveZero)
{
    // Outside the texture in one coordinate, and at a level that it does not have.
    const uint32_t places[][3] = {{4, 0, 0}, {0, 4, 0}, {0, 0, 4}};
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const auto& place : places)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " at " << place[0] << ", " << place[1] << " of level "
                                            << place[2]);
            std::vector<std::vector<uint32_t>> parameters;
            for (const uint32_t value : place)
                parameters.emplace_back(16, value);
            SSamplerRun load(family);
            RunSampler(load, family, {.opcode = LOAD_TEXEL, .coordinateCount = 2, .width = 8}, parameters);
            ASSERT_TRUE(load.run.Finished()) << load.run.message << "\n" << load.listing;
            for (uint32_t channel = 0; channel < 4; ++channel)
                EXPECT_EQ(load.Channel(channel, 0, 8), 0u) << "channel " << channel;
        }
    }
}

TEST(ModelSampler, SamplesFarOutsideTheTextureClampToTheEdgeOnTheirSide)
{
    // Lane l samples row 1 of the 4x4 texture at u = places[l]: past any texel count, infinite or NaN, which takes the first
    // texel. Linear filtering takes the finite places alone, where the weights stay numbers.
    struct SPlace
    {
        float u;
        float expected; ///< Channel 0, u + 4v, of the texel taken.
    };
    constexpr float g_cLargest = std::numeric_limits<float>::max(), g_cInfinity = std::numeric_limits<float>::infinity();
    const SPlace places[8] = {{g_cLargest, 7}, {-g_cLargest, 4}, {g_cInfinity, 7},   {-g_cInfinity, 4},
                              {0x1p63f, 7},    {-0x1p63f, 4},    {std::nanf(""), 4}, {3e9f, 7}};
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const TEXTURE_FILTER filter : {TEXTURE_FILTER::POINT, TEXTURE_FILTER::LINEAR})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << (filter == TEXTURE_FILTER::LINEAR ? " linear" : ""));
            std::vector<std::vector<uint32_t>> sample(3, std::vector<uint32_t>(16));
            for (uint32_t lane = 0; lane < 8; ++lane)
            {
                sample[0][lane] = std::bit_cast<uint32_t>(places[lane].u);
                sample[1][lane] = std::bit_cast<uint32_t>(0.375f);
            }
            SSamplerRun sampled(family);
            RunSampler(sampled, family, {.opcode = SAMPLE_LOD, .coordinateCount = 2, .width = 8}, sample, {.filter = filter});
            ASSERT_TRUE(sampled.run.Finished()) << sampled.run.message << "\n" << sampled.listing;
            for (uint32_t lane = 0; lane < 8; ++lane)
            {
                if (filter == TEXTURE_FILTER::POINT || std::isfinite(places[lane].u))
                {
                    EXPECT_EQ(AsFloat(sampled.Channel(0, lane, 8)), places[lane].expected) << "lane " << lane;
                }
            }
        }
    }
}

TEST(ModelSampler, MultisampledLoadsReadTheSampleThatTheirIndexNames)
{
    // A 2x2 texture of 4 samples: channel 0 of sample s of texel (u, v) is 10 (u + 2 v) + s. Lane l loads sample l % 5 of
    // texel (l % 2, l / 2 % 2); sample 4 lies outside and reads 0. LoomD sends two control words, the others one.
    SSamplerSetUp setUp;
    setUp.texture = SModelTexture{.width = 2, .height = 2, .samples = 4, .texels = {}};
    setUp.texture.Allocate();
    for (uint32_t v = 0; v < 2; ++v)
        for (uint32_t u = 0; u < 2; ++u)
            for (uint32_t sample = 0; sample < 4; ++sample)
                setUp.texture.Sample(u, v, 0, sample) = {10 * (u + 2 * v) + sample, 1, 2, 3};
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        const bool isWide = family >= RENDER_CORE_FAMILY::LOOM_D;
        std::vector<std::vector<uint32_t>> parameters(isWide ? 5 : 4, std::vector<uint32_t>(8));
        for (uint32_t lane = 0; lane < 8; ++lane)
            parameters[0][lane] = lane % 2, parameters[1][lane] = lane / 2 % 2, parameters[2][lane] = lane % 5;
        SSamplerRun load(family);
        RunSampler(load, family, {.opcode = isWide ? LOAD_TEXEL_MS_WIDE : LOAD_TEXEL_MS, .coordinateCount = 2, .width = 8},
                   parameters, {}, setUp);
        ASSERT_TRUE(load.run.Finished()) << load.run.message << "\n" << load.listing;
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            const bool isInside = lane % 5 < 4;
            EXPECT_EQ(load.Channel(0, lane, 8), isInside ? 10 * (lane % 2 + 2 * (lane / 2 % 2)) + lane % 5 : 0u)
                << "lane " << lane << "\n"
                << load.listing;
            EXPECT_EQ(load.Channel(3, lane, 8), isInside ? 3u : 0u) << "lane " << lane;
        }
        // A plain load of a multisampled texture stops the run.
        SSamplerRun plain(family);
        RunSampler(plain, family, {.opcode = LOAD_TEXEL, .coordinateCount = 2, .width = 8}, {parameters[0], parameters[1]}, {},
                   setUp);
        EXPECT_FALSE(plain.run.Finished());
    }
}

/// A 1D array of three layers, 4 texels wide, of two levels: channel 0 of texel u of layer l is 100 x level + 10 x l + u.
SModelTexture MakeRows()
{
    SModelTexture rows{.width = 4, .height = 1, .depth = 3, .levels = 2, .isArray = true, .isOneDimensional = true, .texels = {}};
    rows.Allocate();
    for (uint32_t level = 0; level < 2; ++level)
        for (uint32_t layer = 0; layer < 3; ++layer)
            for (uint32_t u = 0; u < rows.Width(level); ++u)
                rows.Texel(level, u, 0, layer) = {std::bit_cast<uint32_t>(static_cast<float>(100 * level + 10 * layer + u)), 0, 0,
                                                  0};
    return rows;
}

TEST(ModelSampler, OneDimensionalArraysTakeTheirLayerFromTheSecondCoordinate)
{
    // Lane l loads texel l % 4 (l % 2 on the smaller level) of layer l / 4 % 3 at level l / 12, and samples the centre of texel l
    // % 4 at level 0 with the layer sent as l / 4 % 3 + 0.4, which rounds down to it; a layer past the array clamps to the last.
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        std::vector<std::vector<uint32_t>> load(3, std::vector<uint32_t>(16)), sample(3, std::vector<uint32_t>(16));
        for (uint32_t lane = 0; lane < 16; ++lane)
        {
            load[0][lane] = lane / 12 == 0 ? lane % 4 : lane % 2, load[1][lane] = lane / 4 % 3, load[2][lane] = lane / 12;
            sample[0][lane] = std::bit_cast<uint32_t>((static_cast<float>(lane % 4) + 0.5f) / 4);
            sample[1][lane] = std::bit_cast<uint32_t>(lane == 15 ? 7.0f : static_cast<float>(lane / 4 % 3) + 0.4f);
        }
        SSamplerRun loaded(family);
        RunSampler(loaded, family, {.opcode = LOAD_TEXEL, .coordinateCount = 2, .isArray = true, .width = 16}, load, {},
                   {.texture = MakeRows()});
        ASSERT_TRUE(loaded.run.Finished()) << loaded.run.message << "\n" << loaded.listing;
        SSamplerRun sampled(family);
        RunSampler(sampled, family, {.opcode = SAMPLE_LOD, .coordinateCount = 2, .isArray = true, .width = 16}, sample, {},
                   {.texture = MakeRows()});
        ASSERT_TRUE(sampled.run.Finished()) << sampled.run.message << "\n" << sampled.listing;
        for (uint32_t lane = 0; lane < 16; ++lane)
        {
            EXPECT_EQ(AsFloat(loaded.Channel(0, lane, 16)),
                      static_cast<float>(100 * (lane / 12) + 10 * (lane / 4 % 3) + load[0][lane]))
                << "lane " << lane;
            const uint32_t layer = lane == 15 ? 2 : lane / 4 % 3;
            EXPECT_EQ(AsFloat(sampled.Channel(0, lane, 16)), static_cast<float>(10 * layer + lane % 4)) << "lane " << lane;
        }
        // Its size query stops: which channel counts the layers no message rule gives.
        SSamplerRun sized(family);
        RunSampler(sized, family, {.opcode = RESOURCE_SIZE, .coordinateCount = 1, .width = 8},
                   std::vector<std::vector<uint32_t>>(1, std::vector<uint32_t>(16)), {}, {.texture = MakeRows()});
        EXPECT_NE(sized.run.message.find("a size query of a 1D array"), std::string::npos) << sized.run.message;
    }
}

TEST(ModelSampler, LayersAndLevelsRoundToTheNearestHalvesUpInSinglePrecision)
{
    // A 2D array of three layers, 4x4 texels wide, of two levels: channel 0 of texel (u, v) of layer l is 100 x level +
    // 10 x l + u + 4v. Lane l samples the centre of texel (l % 4, 1) with the layer and then the level of its row below,
    // and gathers around the corner of texels (1, 1) to (2, 2) of that layer. The half is added in single precision:
    // 0.49999997 + 0.5 lies halfway between the two floats below 1 and rounds to 1 (ties to even), where 0.49999994 + 0.5 is
    // a float below 1; a layer past the array clamps to the last, one below 0 to the first.
    struct SRounding
    {
        float value;
        uint32_t nearest; ///< Within the array's three layers and the texture's two levels.
    };
    constexpr SRounding g_cRoundings[8] = {{0.49999997f, 1}, {0.49999994f, 0},  {0.5f, 1},        {1.49999988f, 1},
                                           {-0.5f, 0},       {-0.50000006f, 0}, {0.99999994f, 1}, {2.5f, 2}};
    SSamplerSetUp setUp;
    setUp.texture = SModelTexture{.width = 4, .height = 4, .depth = 3, .levels = 2, .isArray = true, .texels = {}};
    setUp.texture.Allocate();
    for (uint32_t level = 0; level < 2; ++level)
        for (uint32_t layer = 0; layer < 3; ++layer)
            for (uint32_t v = 0; v < setUp.texture.Height(level); ++v)
                for (uint32_t u = 0; u < setUp.texture.Width(level); ++u)
                    setUp.texture.Texel(level, u, v, layer) = {
                        std::bit_cast<uint32_t>(static_cast<float>(100 * level + 10 * layer + u + 4 * v)), 0, 0, 0};
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        // u, v, the layer and the level of each lane; the gather sends no level.
        std::vector<std::vector<uint32_t>> layers(4, std::vector<uint32_t>(8)), levels(4, std::vector<uint32_t>(8));
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            layers[0][lane] = levels[0][lane] = std::bit_cast<uint32_t>((static_cast<float>(lane % 4) + 0.5f) / 4);
            layers[1][lane] = levels[1][lane] = std::bit_cast<uint32_t>(1.5f / 4);
            layers[2][lane] = std::bit_cast<uint32_t>(g_cRoundings[lane].value);
            levels[3][lane] = std::bit_cast<uint32_t>(std::min(g_cRoundings[lane].value, 1.49999988f));
        }
        SSamplerRun byLayer(family), byLevel(family), gathered(family);
        RunSampler(byLayer, family, {.opcode = SAMPLE_LOD, .coordinateCount = 3, .isArray = true, .width = 8}, layers, {}, setUp);
        RunSampler(byLevel, family, {.opcode = SAMPLE_LOD, .coordinateCount = 3, .isArray = true, .width = 8}, levels, {}, setUp);
        std::vector<std::vector<uint32_t>> corner(layers.begin(), layers.begin() + 3);
        for (uint32_t lane = 0; lane < 8; ++lane)
            corner[0][lane] = corner[1][lane] = std::bit_cast<uint32_t>(0.5f);
        RunSampler(gathered, family, {.opcode = GATHER4, .coordinateCount = 3, .isArray = true, .width = 8}, corner, {},
                   {.hasHeader = true, .texture = setUp.texture});
        ASSERT_TRUE(byLayer.run.Finished()) << byLayer.run.message << "\n" << byLayer.listing;
        ASSERT_TRUE(byLevel.run.Finished()) << byLevel.run.message << "\n" << byLevel.listing;
        ASSERT_TRUE(gathered.run.Finished()) << gathered.run.message << "\n" << gathered.listing;
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            const float layer = static_cast<float>(10 * g_cRoundings[lane].nearest);
            EXPECT_EQ(AsFloat(byLayer.Channel(0, lane, 8)), layer + static_cast<float>(lane % 4 + 4)) << "lane " << lane;
            // Level 1 is 2x2: the centre of texel l % 4 of row 1 lies in its texel (l % 4 / 2, 0).
            const uint32_t level = std::min(g_cRoundings[lane].nearest, 1u);
            const float texel = level == 0 ? static_cast<float>(lane % 4 + 4) : static_cast<float>(100 + lane % 4 / 2);
            EXPECT_EQ(AsFloat(byLevel.Channel(0, lane, 8)), texel) << "lane " << lane;
            // Texel (1, 2), the first channel of the gather.
            EXPECT_EQ(AsFloat(gathered.Channel(0, lane, 8)), layer + 9.0f) << "lane " << lane;
        }
    }
}

TEST(ModelSampler, LevelOfDetailQueriesGiveTheLevelThatEachQuadWorksOutAndTheLevelThatTheStateHolds)
{
    // Each quad steps from its first lane by `right` to the second and by `below` to the third; the fourth lane lies
    // diagonally. The level is the base-2 logarithm of the longer step in texels of the first level: on the 4x4 texture of
    // two levels a step of 1/16 is a quarter of a texel, and on the cubes of 2x2 texels a face spans 2 in each direction.
    struct SQuery
    {
        const char* what;
        bool isCube;
        std::array<float, 3> origin;
        std::array<float, 3> right;
        std::array<float, 3> below;
        SSamplerState state;
        float level;
        float held; ///< Within the state's levels and the texture's two.
        bool isUnknown = false;
    };
    const SQuery queries[] = {
        {"magnified", false, {0.25f, 0.25f, 0}, {1.0f / 16, 0, 0}, {0, 1.0f / 16, 0}, {}, -2, 0},
        {"minified to past the last level", false, {0.25f, 0.25f, 0}, {1, 0, 0}, {0, 0.5f, 0}, {}, 2, 1},
        {"anisotropic: the longer step", false, {0.5f, 0.5f, 0}, {0, 0.125f, 0}, {0.5f, 0, 0}, {}, 1, 1},
        {"a diagonal step", false, {0.5f, 0.5f, 0}, {0.25f, 0.25f, 0}, {0, 0, 0}, {}, 0.5f, 0.5f},
        {"biased, then held at the least level",
         false,
         {0.25f, 0.25f, 0},
         {1.0f / 16, 0, 0},
         {0, 1.0f / 16, 0},
         {.lodBias = 1, .minLod = 0.75f},
         -2,
         0.75f},
        {"held at the greatest level", false, {0.25f, 0.25f, 0}, {0.25f, 0, 0}, {0, 0.25f, 0}, {.maxLod = 0.25f}, 0, 0},
        {"biased below the greatest level",
         false,
         {0.25f, 0.25f, 0},
         {0.25f, 0, 0},
         {0, 0.25f, 0},
         {.lodBias = 0.5f, .maxLod = 0.75f},
         0,
         0.5f},
        {"a greatest level below the least",
         false,
         {0.25f, 0.25f, 0},
         {0.25f, 0, 0},
         {0, 0.25f, 0},
         {.minLod = 0.5f, .maxLod = 0.25f},
         0,
         0.5f},
        {"no step", false, {0.25f, 0.25f, 0}, {0, 0, 0}, {0, 0, 0}, {}, -INFINITY, 0},
        // On +x at x = 1 a step of 0.5 in z is half a texel; at x = 2 the same step is a quarter.
        {"a cube face", true, {1, 0.25f, 0.25f}, {0, 0, 0.5f}, {0, 0.25f, 0}, {}, -1, 0},
        {"a cube face further out", true, {2, 0.25f, 0.25f}, {0, 0, 0.5f}, {0, 0.25f, 0}, {}, -2, 0},
        {"a cube face in -y", true, {0.25f, -1, 0.25f}, {0.5f, 0, 0}, {0, 0, 0.25f}, {}, -1, 0},
        // Which face measures the steps of a quad whose directions point to two, the model does not know.
        {"a quad across two faces", true, {1, 0.25f, 0.75f}, {0, 0, 0.5f}, {0, 0.25f, 0}, {}, 0, 0, true},
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const uint32_t width : {8u, 16u})
        {
            for (const SQuery& query : queries)
            {
                SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " width " << width << ": " << query.what);
                const uint32_t axes = query.isCube ? 3 : 2;
                std::vector<std::vector<uint32_t>> coordinates(axes, std::vector<uint32_t>(16));
                for (uint32_t lane = 0; lane < 16; ++lane)
                {
                    for (uint32_t axis = 0; axis < axes; ++axis)
                    {
                        const float step = (lane % 4 & 1 ? query.right[axis] : 0) + (lane % 4 & 2 ? query.below[axis] : 0);
                        coordinates[axis][lane] = std::bit_cast<uint32_t>(query.origin[axis] + step);
                    }
                }
                SSamplerSetUp setUp;
                if (query.isCube)
                    setUp.texture = MakeCubes();
                SSamplerRun run(family);
                RunSampler(run, family, {.opcode = QUERY_LOD, .coordinateCount = axes, .width = width}, coordinates, query.state,
                           setUp);
                ASSERT_TRUE(run.run.Finished()) << run.run.message << "\n" << run.listing;
                for (uint32_t lane = 0; lane < width; ++lane)
                {
                    if (query.isUnknown)
                    {
                        EXPECT_TRUE(run.IsUnknown(0, lane, width) && run.IsUnknown(1, lane, width)) << "lane " << lane;
                        continue;
                    }
                    EXPECT_EQ(AsFloat(run.Channel(0, lane, width)), query.held) << "lane " << lane;
                    EXPECT_EQ(AsFloat(run.Channel(1, lane, width)), query.level) << "lane " << lane;
                    EXPECT_FALSE(run.IsUnknown(0, lane, width) || run.IsUnknown(1, lane, width)) << "lane " << lane;
                    EXPECT_TRUE(run.IsUnknown(2, lane, width) && run.IsUnknown(3, lane, width)) << "lane " << lane;
                }
            }
        }
    }
}

TEST(ModelSampler, WhatTheSamplerCannotWorkOutIsUnknownOrStopsTheRun)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        // Of a multisampled texture the query gives the code of its standard pattern in w, and for four and eight samples
        // their count in x. From LoomC on every standard pattern has the one code, which scales an index into the tables of
        // 16-bit positions. A texture of one sample has a code of its own, and from LoomC on its count.
        const bool isFirstPair = family <= RENDER_CORE_FAMILY::LOOM_B;
        const uint32_t bias = isFirstPair ? 1 : 0;
        const uint32_t tableCode = 3;
        const struct
        {
            uint32_t samples;
            std::optional<uint32_t> count;
            uint32_t code;
        } patterns[] = {{4, 4, isFirstPair ? 1 + bias : tableCode},
                        {8, 8, isFirstPair ? 1 + bias : tableCode},
                        {2, std::nullopt, isFirstPair ? 3 + bias : tableCode},
                        {1, isFirstPair ? std::nullopt : std::optional<uint32_t>(1), isFirstPair ? 2 + bias : 1}};
        for (const auto& pattern : patterns)
        {
            SCOPED_TRACE(pattern.samples);
            SSamplerSetUp multisampled{.hasHeader = true};
            multisampled.texture.samples = pattern.samples;
            multisampled.texture.Allocate();
            SSamplerRun run(family);
            RunSampler(run, family, {.opcode = SAMPLE_COUNT, .width = 8}, {}, {}, multisampled);
            ASSERT_TRUE(run.run.Finished()) << run.run.message << "\n" << run.listing;
            for (uint32_t lane = 0; lane < 8; ++lane)
            {
                EXPECT_EQ(run.IsUnknown(0, lane, 8), !pattern.count) << "lane " << lane;
                if (pattern.count)
                {
                    EXPECT_EQ(run.Channel(0, lane, 8), *pattern.count) << "lane " << lane;
                }
                EXPECT_TRUE(run.IsUnknown(1, lane, 8) && run.IsUnknown(2, lane, 8)) << "lane " << lane;
                EXPECT_FALSE(run.IsUnknown(3, lane, 8)) << "lane " << lane;
                EXPECT_EQ(run.Channel(3, lane, 8), pattern.code) << "lane " << lane;
            }
        }
        // Sixteen lanes that ask for x and w only get those two, one after the other.
        SSamplerSetUp twoChannels{.hasHeader = true, .channelMask = 0x9};
        twoChannels.texture.samples = 4;
        twoChannels.texture.Allocate();
        SSamplerRun wide(family);
        RunSampler(wide, family, {.opcode = SAMPLE_COUNT, .width = 16}, {}, {}, twoChannels);
        ASSERT_TRUE(wide.run.Finished()) << wide.run.message << "\n" << wide.listing;
        for (uint32_t lane = 0; lane < 16; ++lane)
        {
            EXPECT_EQ(wide.Channel(0, lane, 16), 4u) << "lane " << lane;
            EXPECT_EQ(wide.Channel(1, lane, 16), patterns[0].code) << "lane " << lane;
        }
    }
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

TEST(ModelSampler, TwoLaneMessagesReadEachHalfOfTheirParameterRegisters)
{
    // Descriptors by hand: binding-table index, sampler index 0, message type (bits 12-16), SIMD mode 0, header (bit 19),
    // one response register, the message length. The first half loads texel (1, 1) of level 0 and samples the centre of
    // texel (2, 0) of level 0; the second loads (0, 1) of level 1 and samples level 1.4, which rounds to 1, at its texel (0, 1).
    const auto descriptor = [](uint32_t type, uint32_t length) {
        return g_cTextureIndex | type << 12 | 1u << 19 | 1u << 20 | length << 25;
    };
    const uint32_t one = std::bit_cast<uint32_t>(1.0f);
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SModelBench bench(family);
        CSamplerUnit sampler;
        sampler.SetTexture(g_cTextureIndex, MakeTexture());
        sampler.SetSampler(0, {.filter = TEXTURE_FILTER::POINT});
        bench.model.AddUnit(sampler);
        CModelThread& thread = bench.Thread();
        // Loads: u, v, r and the level in the four channels of each half.
        thread.SetDwords(3, {1, 1, 0, 0, 0, 1, 0, 1});
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::SAMPLER, Grf(10), Grf(2), Imm(descriptor(7, 2))));
        // Samples at a level: the coordinates, then the level in x of the next register.
        thread.SetDwords(5, {std::bit_cast<uint32_t>(0.625f), std::bit_cast<uint32_t>(0.125f), 0, 0,
                             std::bit_cast<uint32_t>(0.25f), std::bit_cast<uint32_t>(0.75f), 0, 0});
        thread.SetDwords(6, {0, 0, 0, 0, std::bit_cast<uint32_t>(1.4f), 0, 0, 0});
        thread.SetDwords(4, {});
        ExpectOk(bench.emit.Send(SHARED_FUNCTION::SAMPLER, Grf(11), Grf(4), Imm(descriptor(2, 3))));
        ExpectOk(bench.EndThread());
        const SModelRun run = bench.Run();
        ASSERT_TRUE(run.Finished()) << run.message;
        EXPECT_EQ(thread.Dword(10, 0), std::bit_cast<uint32_t>(5.0f));
        EXPECT_EQ(thread.Dword(10, 1), one);
        EXPECT_EQ(thread.Dword(10, 4), std::bit_cast<uint32_t>(102.0f));
        EXPECT_EQ(thread.Dword(11, 0), std::bit_cast<uint32_t>(2.0f));
        EXPECT_EQ(thread.Dword(11, 4), std::bit_cast<uint32_t>(102.0f));
        EXPECT_EQ(thread.Dword(11, 7), std::bit_cast<uint32_t>(3.0f));
    }
}

} // namespace
} // namespace TARN
