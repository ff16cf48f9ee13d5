// The sampling sequences that compute values, lowered and run on the model of the machine at eight lanes: the return
// conversion of YUV samples and the normalisation of cube coordinates. The value's four components live in r20-r23, a
// separate result in r24-r27, anything else from r40 on; the lanes are held against the numbers that the standards give.
#include "tests/model/model_bench.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/simd/simd_sample_bench.h"

#include <array>
#include <bit>
#include <functional>
#include <map>
#include <regex>

namespace TARN
{
namespace
{

using TARN::Test::SSamplingBench;
using SVector = std::array<float, 4>;

constexpr uint32_t g_cLanes = 8;
constexpr uint32_t g_cValueRegister = 20;
constexpr uint32_t g_cResultRegister = 24;

std::string PhysicalOperands(const CIRInstruction& instruction, std::map<uint32_t, uint32_t>& names)
{
    const std::string line = PrintInstruction(instruction);
    const std::string operands = line.substr(line.find(") ") + 2);
    static const std::regex g_cRegister("r([0-9]+)");
    std::string renamed;
    auto at = operands.cbegin();
    for (std::sregex_iterator match(operands.begin(), operands.end(), g_cRegister), end; match != end; ++match)
    {
        renamed.append(at, operands.cbegin() + match->position());
        const uint32_t number = static_cast<uint32_t>(std::stoul((*match)[1]));
        if (!names.contains(number))
            names[number] = 40 + static_cast<uint32_t>(names.size());
        renamed += "r" + std::to_string(names[number]);
        at = operands.cbegin() + match->position() + match->length();
    }
    renamed.append(at, operands.cend());
    return renamed;
}

/// Runs what `emit` makes on the value `input` in every lane and returns lane 0 of the value and of the result.
std::pair<SVector, SVector> RunOnModel(const std::function<ErrorCode(CSimdTranslatorLoomA&, CTemporary&, CTemporary&)>& emit,
                                       const SVector& input)
{
    SSamplingBench simd(8);
    std::map<uint32_t, uint32_t> names;
    {
        CEmitScope scope(simd.map, simd.simd, simd.block, nullptr);
        CTemporary value(scope), result(scope);
        value.AllocateRegisters();
        result.AllocateRegisters();
        EXPECT_TRUE(emit(simd.simd, value, result).Succeeded());
        for (uint32_t component = 0; component < 4; ++component)
        {
            names[value.GetRegister(0, 0, component)] = g_cValueRegister + component;
            names[result.GetRegister(0, 0, component)] = g_cResultRegister + component;
        }
    }
    std::vector<CIRInstructionRef> made;
    for (CIRInstruction& instruction : simd.block)
        made.emplace_back(&instruction);
    std::vector<std::string> operands;
    for (const CIRInstructionRef& instruction : made)
        operands.push_back(PhysicalOperands(*instruction, names));
    simd.block.Clear();

    CIRBench bench(RENDER_CORE_FAMILY::LOOM_A);
    for (size_t index = 0; index < made.size(); ++index)
        bench.Append(made[index], operands[index]);
    const std::string listing = bench.LowerBlock();
    EXPECT_EQ(listing.find("status"), std::string::npos) << listing;
    const CNativeEmitter emitter(*bench.kernel);
    ExpectOk(emitter.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));
    CMachineModel model(RENDER_CORE_FAMILY::LOOM_A);
    CEndOfThreadUnit endOfThread;
    model.AddUnit(endOfThread);
    model.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
    for (uint32_t component = 0; component < 4; ++component)
        for (uint32_t lane = 0; lane < g_cLanes; ++lane)
            model.Thread().SetDword(g_cValueRegister + component, lane, std::bit_cast<uint32_t>(input[component]));
    const SModelRun run = model.Run(10'000);
    EXPECT_TRUE(run.Finished()) << run.message << "\n" << listing;
    SVector value{}, result{};
    for (uint32_t component = 0; component < 4; ++component)
    {
        value[component] = std::bit_cast<float>(model.Thread().Dword(g_cValueRegister + component, 0));
        result[component] = std::bit_cast<float>(model.Thread().Dword(g_cResultRegister + component, 0));
    }
    return {value, result};
}

// Cr in x, luma in y, Cb in z. Black and white of each standard; alpha saturated only when asked.
TEST(SimdSampleOnTheModel, YuvSamplesBecomeRgb)
{
    const struct
    {
        uint32_t standard;
        bool saturatesAlpha;
        SVector yuv;
        SVector rgb;
    } cases[] = {
        {0, false, {0.5f, 0.0625f, 0.5f, 2.0f}, {0.0f, 0.0f, 0.0f, 2.0f}},
        {0, true, {0.5f, 235.0f / 255.0f, 0.5f, 2.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
        {1, false, {0.5f, 0.0625f, 0.5f, -1.0f}, {0.0f, 0.0f, 0.0f, -1.0f}},
        {2, false, {0.5f, 1.0f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f, 0.5f}},
        {2, false, {1.0f, 0.5f, 0.5f, 0.5f}, {1.0f, 0.5f - 0.7141f * 0.5f, 0.5f, 0.5f}},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(testing::Message() << "standard " << test.standard);
        const auto [value, result] =
            RunOnModel([&](CSimdTranslatorLoomA& simd, CTemporary& yuv,
                           CTemporary&) { return simd.ConvertYuvToRgb(test.saturatesAlpha, test.standard, yuv); },
                       test.yuv);
        for (uint32_t channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(value[channel], test.rgb[channel], 2e-3f) << "channel " << channel;
    }
}

TEST(SimdSampleOnTheModel, CubeCoordinatesAreDividedByTheirLargestComponent)
{
    const auto [value, result] =
        RunOnModel([](CSimdTranslatorLoomA& simd, CTemporary& direction,
                      CTemporary& normalized) { return simd.NormalizeCubeCoordinates(normalized, direction); },
                   {2.0f, -4.0f, 1.0f, 7.0f});
    const SVector expected = {0.5f, -1.0f, 0.25f, 7.0f};
    for (uint32_t channel = 0; channel < 4; ++channel)
        EXPECT_FLOAT_EQ(result[channel], expected[channel]) << "channel " << channel;
    (void)value;
}

} // namespace
} // namespace TARN
