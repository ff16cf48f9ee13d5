// What every stage's compile must hold to, whichever driver runs it: running out of memory is reported as such and leaks
// nothing, and compiles on several threads of one context give the kernels that they give alone.
#include "compiler/shader/stages/domain_shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace TARN
{
namespace
{

using Test::AssembleD3D10;
using Test::SCheckedShader;
using Test::SKernelCheck;

const char* const g_cVertexShader =
    "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps 1;"
    "mul r0.xyzw, v0.xyzw, v0.wzyx; mov o0.xyzw, v0.xyzw; add o1.xyzw, r0.xyzw, l(1, 2, 3, 4); ret";
const char* const g_cPixelShader = "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
                                   "mul r0.xyzw, v0.xyzw, v0.yzwx; add o0.xyzw, r0.xyzw, l(0.5, 0.25, 1, 2); ret";
const char* const g_cComputeShader = "cs_5_0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 2;"
                                     "ishl r0.x, thread_id.x, l(2); utof r1.x, thread_id.x; mul r1.x, r1.x, l(1.5);"
                                     "store_raw u0.x, r0.x, r1.x; ret";

/// Three control points that pass their position on, and a fork phase that writes the factors of a triangle.
TARN::Test::SD3D10Shader TrianglePatch()
{
    TARN::Test::SD3D10Shader source = AssembleD3D10(R"(
        hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)
        dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0
        hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ret
        hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20
        mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret)");
    source.inputs = {{{0, 0, 0xF}, {}}};
    source.outputs = {{{0, 0, 0xF}, {}}};
    source.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}};
    return source;
}

/// A triangle of three control points, whose domain point becomes the position and whose first control point goes on.
SCheckedShader DomainShader()
{
    return SCheckedShader::FromIL(SHADER_TYPE::DOMAIN_SHADER, [](CShader& shader) {
        auto& domain = static_cast<CDomainShader&>(shader);
        for (uint32_t number = 0; number < 2; ++number)
        {
            domain.DeclareInputSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            domain.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            domain.DeclareOutput(number, number == 0 ? SHADER_USAGE::POSITION : SHADER_USAGE::TEXTURE_COORDINATE, 0,
                                 SHADER_MASK::XYZW);
        }
        domain.DeclareInputControlPointCount(3);
        return TARN::Test::AssembleInto(shader, "MOV o0, domain_point0; ADD o1, v0{0}, v1{2}; END");
    });
}

/// Triangles in, a strip of two vertices out.
SCheckedShader GeometryShader()
{
    return SCheckedShader::FromIL(SHADER_TYPE::GEOMETRY, [](CShader& built) {
        auto& shader = static_cast<CGeometryShader&>(built);
        shader.DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
        shader.DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP);
        shader.DeclareMaxOutputVertexCount(2);
        shader.DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        shader.DeclareInput(1, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        shader.DeclareOutput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        return TARN::Test::AssembleInto(shader,
                                        "MOV o0, v0{0}; MOV o1, v1{1}; EMIT; MOV o0, v0{2}; ADD o1, v1{0}, v1{2}; EMIT; END");
    });
}

struct SStageShader
{
    const char* stage;
    SCheckedShader shader;
};

/// A small shader of each stage.
std::vector<SStageShader> StageShaders()
{
    return {
        {"vertex", SCheckedShader::FromD3D10(AssembleD3D10(g_cVertexShader))},
        {"geometry", GeometryShader()},
        {"hull", SCheckedShader::FromD3D10(TrianglePatch())},
        {"domain", DomainShader()},
        {"pixel", SCheckedShader::FromD3D10(AssembleD3D10(g_cPixelShader))},
        {"compute", SCheckedShader::FromD3D10(AssembleD3D10(g_cComputeShader))},
    };
}

/// One generation a test.
class StageCompilesOnAGeneration : public testing::TestWithParam<RENDER_CORE_FAMILY>
{
};

TEST_P(StageCompilesOnAGeneration, EachRefusedAllocationIsReportedAsOutOfMemoryFillsNoRecordAndLeaksNothing)
{
    // A refusal may also be taken up again: by the vec4 path after a SIMD attempt, or by the IL preparation, which does
    // without a compression of its declarations. What a driver cannot take up it must report as out of memory, not as a
    // refusal of the shader, and then the entry hands back no record. A refusal in the front end's translation is out of
    // memory too.
    const RENDER_CORE_FAMILY family = GetParam();
    // The context is open before the compiles begin, as a driver has it.
    const TARN::Test::CD3D10Driver driver(family);
    for (const SStageShader& stage : StageShaders())
    {
        SCOPED_TRACE(std::string(stage.stage) + " shader on " + GetGenerationName(family));
        TARN::Test::SEntryWatch watch;
        SKernelCheck check;
        check.family = family;
        check.d3d10Driver = &driver;
        check.shader = stage.shader;
        check.entryWatch = &watch;
        ASSERT_EQ(TARN::Test::CompileKernel(check), "");
        uint32_t failedDrivers = 0;
        for (uint64_t permitted = 0;; ++permitted)
        {
            TARN::Test::CAllocationWatch allocations;
            allocations.FailAfter(permitted);
            const std::string compiled = TARN::Test::CompileKernel(check);
            const bool hasFailed = allocations.HasFailed();
            allocations.StopFailing();
            ASSERT_EQ(allocations.LiveBlocks(), 0) << "refusing allocation " << permitted;
            if (!hasFailed)
            {
                EXPECT_EQ(compiled, "");
                break;
            }
            // The front end tells its client why it failed.
            if (watch.translationStatus && !watch.translationStatus->Succeeded())
            {
                ASSERT_TRUE(watch.translationStatus->IsOutOfMemory())
                    << "refusing allocation " << permitted << " gives the translation status " << watch.translationStatus->word;
                continue;
            }
            if (!watch.hasRunDriver || watch.driverStatus.Succeeded())
                continue;
            ++failedDrivers;
            ASSERT_TRUE(watch.driverStatus.IsOutOfMemory())
                << "refusing allocation " << permitted << " gives status " << watch.driverStatus.word << ": " << compiled;
            ASSERT_FALSE(watch.hasRecord) << "refusing allocation " << permitted;
        }
        EXPECT_GT(failedDrivers, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, StageCompilesOnAGeneration, testing::ValuesIn(g_cTestGenerations),
                         [](const auto& test) { return std::string(GetGenerationName(test.param)); });

/// Keeps the record of a compile and runs nothing.
template <class Record>
class CRecordCapture final : public TARN::Test::IMachineModel
{
public:
    TARN::Test::SMachineResult Run(const TARN::Test::SMachineRun& run) override
    {
        record = *static_cast<const Record*>(run.output);
        kernelSize = static_cast<uint32_t>(run.kernel.size());
        return {.error = "captured", .lanes = {}};
    }

    Record record = {};
    uint32_t kernelSize = 0;
};

template <class Record>
CRecordCapture<Record> CaptureRecord(RENDER_CORE_FAMILY family, const char* text)
{
    SKernelCheck check;
    check.family = family;
    check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
    CRecordCapture<Record> capture;
    const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
    EXPECT_EQ(difference, "the machine stops: captured");
    return capture;
}

TEST(StageCompiles, TheComputeRecordDescribesAGroupOfEightLanes)
{
    // A group of eight fits one eight-lane thread, which needs no barrier. Its payload after the header carries one register
    // of local ids, the x component that the shader reads, and no constants: one 32-byte register a thread.
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        const auto capture = CaptureRecord<SCompilerOutputComputeShader_LoomA>(family, g_cComputeShader);
        const SCompilerOutputComputeShader_LoomA& record = capture.record;
        EXPECT_NE(capture.kernelSize, 0u);
        EXPECT_EQ(record.kernel.size, capture.kernelSize);
        EXPECT_EQ(record.simdSize, COMPUTE_SIMD_SIZE::SIMD8);
        EXPECT_EQ(record.threadGroupSize, 8u);
        EXPECT_EQ(record.threadsPerGroup, 1u);
        EXPECT_EQ(record.needsBarrier, 0u);
        EXPECT_EQ(record.perThreadPayloadLength, 1u);
        EXPECT_EQ(record.constantLength, 0u);
        EXPECT_EQ(record.threadPayloadSize, 32u);
        EXPECT_EQ(record.sharedMemorySize, 0u);
        EXPECT_EQ(record.scratchSize, 0u);
        EXPECT_EQ(record.isComputeMode, 1u);
        EXPECT_EQ(record.bypassesGateway, 1u);
    }
}

TEST(StageCompiles, ThePixelRecordDescribesAnEightLaneKernelOfOneInterpolatedInput)
{
    // The payload of eight lanes: the header, the pixel mask of the one instance and the two registers of the pixel's
    // perspective-correct coordinates, which Direct3D's linear interpolation of the one input needs.
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        const auto capture = CaptureRecord<SCompilerOutputPixelShader_LoomA>(family, g_cPixelShader);
        const SCompilerOutputPixelShader_LoomA& record = capture.record;
        EXPECT_EQ(record.hasKernel[0], 1u);
        EXPECT_EQ(record.hasKernel[1], 0u);
        EXPECT_EQ(record.hasKernel[2], 0u);
        EXPECT_EQ(record.kernelSizes[0], capture.kernelSize);
        EXPECT_NE(capture.kernelSize, 0u);
        EXPECT_EQ(record.dispatchStartRegisters[0], 4u);
        EXPECT_EQ(record.barycentrics.perspectivePixel, 1u);
        EXPECT_EQ(record.barycentrics.linearPixel, 0u);
        EXPECT_EQ(record.scratchSize, 0u);
        EXPECT_EQ(record.dispatchesPerSample, 0u);
        EXPECT_EQ(record.discardsPixels, 0u);
    }
}

TEST(StageCompiles, AnEvaluationAtTheCentroidThatTheCoverageGivesHasThePayloadCarryTheCentroidCoordinates)
{
    // Where the centroid comes from the coverage, the evaluation reads the payload's centroid coordinates, which the
    // prologue repairs only for pixels that their samples cover in part: the payload carries them, though no input is
    // declared at the centroid. Elsewhere the interpolator is asked.
    const char* const text = "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; eval_centroid o0, v0; ret";
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        const auto capture = CaptureRecord<SCompilerOutputPixelShader_LoomA>(family, text);
        const bool isFromCoverage = CTestTarget(family, CLIENT::D3D10).Has(WORKAROUND::CENTROID_FROM_COVERAGE);
        EXPECT_EQ(capture.record.barycentrics.perspectiveCentroid, isFromCoverage ? 1u : 0u);
        EXPECT_EQ(capture.record.barycentrics.perspectivePixel, 1u);
    }
}

TEST(StageCompiles, TwoThreadsOnOneContextGiveTheKernelsOfOne)
{
    const char* const texts[] = {g_cVertexShader, g_cPixelShader, g_cComputeShader};
    std::vector<TARN::Test::SD3D10Shader> shaders = {TrianglePatch()};
    for (const char* text : texts)
        shaders.push_back(AssembleD3D10(text));
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        SCOPED_TRACE(GetGenerationName(family));
        const TARN::Test::CD3D10Driver driver(family);
        const auto compile = [&](size_t index, std::vector<uint8_t>& code) {
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(shaders[index]);
            check.d3d10Driver = &driver;
            return TARN::Test::CompileKernel(check, nullptr, nullptr, nullptr, &code);
        };
        std::vector<std::vector<uint8_t>> alone(shaders.size());
        for (size_t index = 0; index < shaders.size(); ++index)
        {
            ASSERT_EQ(compile(index, alone[index]), "") << index;
            ASSERT_FALSE(alone[index].empty());
        }

        // Each thread takes every other shader, starting from its own, so that the two compile different stages at once.
        constexpr uint32_t g_cRounds = 4;
        std::vector<std::thread> threads;
        for (size_t first = 0; first < 2; ++first)
        {
            threads.emplace_back([&, first] {
                for (uint32_t round = 0; round < g_cRounds; ++round)
                {
                    for (size_t index = first; index < shaders.size(); index += 2)
                    {
                        std::vector<uint8_t> code;
                        EXPECT_EQ(compile(index, code), "") << index;
                        EXPECT_EQ(code, alone[index]) << "shader " << index << ", round " << round;
                    }
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
}

/// A measured shader compiles on every path, and its probes reach the kernel: the message that numbers its record, and the
/// one that writes it where the stage closes its record.
TEST(StageCompiles, MeasuredShadersCompileWithTheirProbesInEveryMode)
{
    using enum INSTRUMENTATION_MODE;
    for (const RENDER_CORE_FAMILY family :
         {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
        for (const char* text : {g_cVertexShader, g_cPixelShader, g_cComputeShader})
        {
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
            uint32_t plainSends = 0;
            ASSERT_EQ(TARN::Test::CompileKernel(check, nullptr, nullptr, &plainSends), "") << text;
            for (const INSTRUMENTATION_MODE mode :
                 {ONE_REGISTER, TWO_REGISTERS, TWO_REGISTERS_PATCHED, THREE_REGISTERS, THREE_REGISTERS_PATCHED})
            {
                SCOPED_TRACE(testing::Message()
                             << GetGenerationName(family) << ", mode " << static_cast<uint32_t>(mode) << ": " << text);
                check.prepare = [mode](CShader& shader) { shader.SetInstrumentationMode(mode); };
                uint32_t sends = 0;
                EXPECT_EQ(TARN::Test::CompileKernel(check, nullptr, nullptr, &sends), "");
                EXPECT_GE(sends, plainSends + 2);
            }
        }
}

/// The markers of the measured points reach the kernel too: a vertex shader (on the vec4 path of LoomA and LoomB) with
/// markers in a mode whose slots they fill has at least one more instruction for each marker than one without.
TEST(StageCompiles, MarkersOfMeasuredPointsBecomeProbesOnEveryPath)
{
    using enum INSTRUMENTATION_MODE;
    const auto measured = [](INSTRUMENTATION_MODE mode, const std::string& markers) {
        return SCheckedShader::FromIL(SHADER_TYPE::VERTEX, [mode, markers](CShader& shader) {
            shader.SetInstrumentationMode(mode);
            shader.DeclareInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
            shader.DeclareTemporaryRegisters(1);
            return TARN::Test::AssembleInto(shader, markers + "ADD r0, v0, v0\nMOV o0, r0\nEND");
        });
    };
    // The vec4 path has no markers of lanes or counts.
    const std::string timeMarkers = "PROBE_STORE_TIME\nPROBE_ACCUMULATE_TIME\nPROBE_AUX_TIME\n";
    for (const RENDER_CORE_FAMILY family :
         {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
        for (const INSTRUMENTATION_MODE mode : {TWO_REGISTERS, THREE_REGISTERS})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", mode " << static_cast<uint32_t>(mode));
            SKernelCheck check;
            check.family = family;
            check.level = OPTIMIZER_LEVEL::LEVEL_0;
            uint32_t plain = 0;
            uint32_t marked = 0;
            check.shader = measured(mode, "");
            ASSERT_EQ(TARN::Test::CompileKernel(check, nullptr, &plain), "");
            const bool isVec4 = family < RENDER_CORE_FAMILY::LOOM_C;
            check.shader = measured(mode, timeMarkers + (isVec4 ? "" : "PROBE_STORE_LANE_MASK\nPROBE_INCREMENT\n"));
            ASSERT_EQ(TARN::Test::CompileKernel(check, nullptr, &marked), "");
            EXPECT_GE(marked, plain + (isVec4 ? 3 : 5));
        }
}

} // namespace
} // namespace TARN
