#include "compiler/shader/stages/geometry_shader.h"
#include "drivers/geometry/geometry_driver.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "native/encoding/native_decoder.h"
#include "native/kernel/stage_kernels.h"
#include "regalloc/vec4_maps/vec4_geometry_register_map.h"
#include "tests/drivers/payload_bindings.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/failed_check.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"
#include "translate/stages/geometry/geometry_vec4_translator.h"

#include <tarn/output_records.h>
#include <tarn/shader_input_decl.h>

#include "tests/support/native/kernel_printer.h"
#include <cstring>
#include <map>
#include <numeric>
#include <sstream>
#include <string>

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;
using Test::SCheckedShader;
using Test::SKernelCheck;

/// A triangle in, three vertices of a strip out: the position passed through.
constexpr const char* g_cPassThrough =
    "gs_4_0; dcl_input_primitive.mode(3); dcl_output_topology.mode(5); dcl_max_output_vertex_count 3;"
    "dcl_input_siv v[3][0], 1; dcl_output_siv o0, 1;"
    "mov o0, v[0][0]; emit; mov o0, v[1][0]; emit; mov o0, v[2][0]; emit; cut; ret";

/// A driver that has compiled nothing, with the parts of its state that a test sets itself.
class CDriverUnderTest final : public CGeometryShaderCompileDriver
{
public:
    using CGeometryShaderCompileDriver::CGeometryShaderCompileDriver;

    void SetVariant(bool isVariant) { m_isVariant = isVariant; }
    bool MakeKernel()
    {
        m_nativeKernel = CreateVec4NativeKernel(m_target, m_program);
        return m_nativeKernel != nullptr;
    }
};

/// A geometry shader of a test target, which a compiler context prepares as a compile does, and a driver over it.
struct SGeometryDriverBench
{
    explicit SGeometryDriverBench(RENDER_CORE_FAMILY family = LOOM_A, CLIENT client = CLIENT::D3D10)
        : target(family, client), compiler(MakeTestCompiler(family, client)), shader(MakeTestShader<CGeometryShader>(target))
    {
        shader->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
        shader->DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP);
        shader->DeclareMaxOutputVertexCount(8);
        shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        shader->DeclareTemporaryRegisters(1);
    }

    /// Assembles and prepares the program.
    ErrorCode Program(std::string_view text)
    {
        TARN_TRY(Test::AssembleInto(*shader, text));
        return compiler->PrepareShader(*shader);
    }

    CDriverUnderTest& Driver()
    {
        if (!driver)
            driver = MakeRef<CDriverUnderTest>(target, *shader, key);
        return *driver;
    }

    CTestTarget target;
    CRefPtr<CShaderCompiler> compiler;
    CRefPtr<CGeometryShader> shader;
    SGeometryShaderKey key = {};
    CRefPtr<CDriverUnderTest> driver;
};

TEST(GeometryVec4Driver, ReadsTheInputPrimitiveAndChoosesTheDispatchMode)
{
    struct SCase
    {
        const char* name;
        uint32_t primitive;
        uint32_t invocations;
        uint32_t inputs;
        uint32_t vertices;
        bool isPlainList;
        uint32_t dispatchMode;
        bool isLargeInput;
    };
    const SCase cases[] = {
        {"triangles with adjacency", 4, 1, 1, 6, false, 1, false},
        {"a patch of six", 12, 1, 1, 6, false, 1, false},
        {"sixteen vertices run two primitives a thread", 22, 1, 1, 16, false, 1, false},
        {"seventeen run one", 23, 1, 1, 17, false, 0, false},
        {"instances run both halves on one primitive", 2, 2, 1, 3, true, 2, false},
        // 3 x 2 x 11 = 66 registers are too many in dual-object dispatch; in dual-instance dispatch 3 x 12 = 36 fit.
        {"a patch of three with eleven inputs", 9, 1, 11, 3, false, 1, true},
        {"the same with instances", 9, 2, 11, 3, false, 2, false},
        {"patch of 32", 38, 1, 1, 32, false, 0, false},
        {"outside the table", 39, 1, 1, 1, false, 1, false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryDriverBench bench;
        bench.shader->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE{test.primitive});
        bench.shader->DeclareInvocationCount(test.invocations);
        for (uint32_t number = 0; number < test.inputs; ++number)
            bench.shader->DeclareInput(number, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
        CGeometryShaderCompileDriver& driver = bench.Driver();
        driver.ReadInputPrimitive();
        driver.ChooseDispatchMode();
        EXPECT_EQ(driver.GetVerticesPerPrimitive(), test.vertices);
        EXPECT_EQ(driver.GetResults().discardsAdjacency, false) << "filled at the end of a compile only";
        EXPECT_EQ(driver.GetVec4DispatchMode(), test.dispatchMode);
        EXPECT_EQ(driver.IsLargeInput(), test.isLargeInput);
        // The hardware numbers the two-primitive modes the other way round.
        EXPECT_EQ(driver.GetDispatchMode(), test.dispatchMode == 0 ? 0u : 3 - test.dispatchMode);
    }
}

TEST(GeometryVec4Driver, TheEmitAnalysisFindsFlowControlAndStreams)
{
    struct SCase
    {
        const char* name;
        const char* program;
        bool isUnderFlowControl;
        bool hasCut;
        uint32_t emitCount;
        uint32_t streamIndex;
        bool usesNonZeroStream;
    };
    const SCase cases[] = {
        {"straight emits", "EMIT\nEMIT\nCUT\nEND", false, true, 2, 0, false},
        // Emits counted under flow control say nothing: the vertex count is known only at run time.
        {"a cut in a loop", "LOOP\nEMIT\nCUT\nEND_LOOP\nEND", true, true, 0, 0, false},
        {"an emit after a conditional", "IF.nz r0.x\nEND_IF\nEMIT\nEND", false, false, 1, 0, false},
        {"streams 0 and 2", "EMIT_STREAM stream(0)\nEMIT_STREAM stream(2)\nEND", false, false, 2, 2, true},
        {"streams 1 and 2", "EMIT_STREAM stream(1)\nEMIT_STREAM stream(2)\nEND", false, false, 2, 0, true},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryDriverBench bench;
        ASSERT_SUCCEEDS(bench.Program(test.program));
        CGeometryShaderCompileDriver& driver = bench.Driver();
        ASSERT_TRUE(driver.AnalyzeEmitsAndCuts().Succeeded());
        const SGeometryEmitAnalysis& analysis = driver.GetEmitAnalysis();
        EXPECT_EQ(analysis.isUnderFlowControl, test.isUnderFlowControl);
        EXPECT_EQ(analysis.hasCut, test.hasCut);
        EXPECT_EQ(analysis.emitCount, test.emitCount);
        EXPECT_EQ(analysis.streamIndex, test.streamIndex);
        EXPECT_EQ(analysis.usesNonZeroStream, test.usesNonZeroStream) << "a strip topology";
    }
}

// ---- The payload

/// Lays the payload out for declarations that the geometry layer makes, and prints the bound registers by key.
struct SGeometryPayloadBench : SGeometryDriverBench
{
    using SGeometryDriverBench::SGeometryDriverBench;

    /// usage(first,second)=register for each declaration, in order.
    std::string Layout(uint32_t dispatchMode)
    {
        CGeometryShaderCompileDriver& layout = Driver();
        layout.ReadInputPrimitive();
        layout.ChooseDispatchMode();
        EXPECT_EQ(layout.GetVec4DispatchMode(), dispatchMode);
        const SInputPrimitiveInfo info = shader->GetInputPrimitiveInfo();
        map = MakeRef<CVec4RegisterMapGeometry>(dispatchMode == 0 ? 2 : 1, 4, 8, info.vertexCount, 4, 1, dispatchMode,
                                                GEOMETRY_TABLE_MODE::NONE);
        EXPECT_TRUE(map->Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map->SetDeclarationContext(pool, declarations);
        map->SetOwner(&layout);
        const SGeometryVec4Modes modes = {.dispatchMode = static_cast<VEC4_DISPATCH>(dispatchMode)};
        EXPECT_TRUE(CreateGeometryShaderVec4Translator(layer, target.GetWorkarounds(), dispatchMode == 0 ? 4 : 8,
                                                       target.GetPlatform(), *shader, target.GetCapabilities(), &key, *map, modes)
                        .Succeeded());
        EXPECT_TRUE(layer->BuildPayloadDeclarations().Succeeded());
        uint32_t value = 0;
        EXPECT_TRUE(layout.AssignPayloadRegisters(*map, value).Succeeded());
        return Test::PrintPayloadLayout(declarations, *map, "");
    }

    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CVec4RegisterMapGeometry> map;
    CRefPtr<CGeometryShaderVec4Translator> layer;
};

TEST(GeometryVec4Driver, LaysOutThePayloadOfEveryInputVertex)
{
    // Two vertices of inputs 0 and 3: slots 0 and 3, then 4 and 7; constants 4 and 5 share a register; the two
    // clip-plane blocks of three planes come first.
    SGeometryPayloadBench bench;
    bench.shader->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::LINE);
    bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    bench.shader->DeclareInput(3, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
    bench.shader->DeclareConstantRegister(5);
    bench.key.clipPlaneMask = 0x7;
    EXPECT_EQ(bench.Layout(1),
              "0(0,0)=0 41(0,0)=1 41(1,0)=2 42(4,0)=3 42(5,0)=3 43(0,0)=4 43(0,3)=5 43(1,4)=6 43(1,7)=7 43(0,0)=4 ");
    CGeometryShaderCompileDriver& driver = bench.Driver();
    EXPECT_EQ(driver.GetDispatchStartRegister(), 1u);
    EXPECT_EQ(driver.GetInputReadLength(), 1u) << "two registers a vertex: one pair";
    EXPECT_EQ(driver.GetInputReadOffset(), 1u);
    EXPECT_EQ(driver.GetPayloadFlags(), 2u) << "the clip-plane bit";
    EXPECT_EQ(driver.GetPayloadRegisterCount(), 2u);
    // One output with the header and the position: three registers, two pairs, one group.
    EXPECT_EQ(driver.GetOutputEntryLength(), 2u);
    EXPECT_EQ(driver.GetOutputEntrySize(), 1u);
    EXPECT_EQ(driver.GetComponentMasks()[0], 0x9u);
}

TEST(GeometryVec4Driver, ThePushedInputsStartBehindTheHeaderThatTheReadsThroughTheHandlesSkip)
{
    // A program that reads clip or cull distances, of either client, finds a second header pair in front of each input
    // vertex, since the vertex stage writes it whenever it has such outputs; the layer's reads through the vertex handles
    // take the same header (in rows, twice the pairs).
    struct SCase
    {
        const char* name;
        CLIENT client;
        SHADER_USAGE input;
        SHADER_USAGE output;
        uint32_t offset;
    };
    const SCase cases[] = {
        {"OpenGL reading clip distances", CLIENT::OPENGL, SHADER_USAGE::CLIP_DISTANCE, SHADER_USAGE::NONE, 2},
        {"OpenGL reading cull distances", CLIENT::OPENGL, SHADER_USAGE::CULL_DISTANCE, SHADER_USAGE::NONE, 2},
        {"OpenGL writing clip distances only", CLIENT::OPENGL, SHADER_USAGE::NONE, SHADER_USAGE::CLIP_DISTANCE, 1},
        {"Direct3D reading clip distances", CLIENT::D3D10, SHADER_USAGE::CLIP_DISTANCE, SHADER_USAGE::NONE, 2},
        {"Direct3D reading cull distances", CLIENT::D3D10, SHADER_USAGE::CULL_DISTANCE, SHADER_USAGE::NONE, 2},
        {"Direct3D writing clip distances only", CLIENT::D3D10, SHADER_USAGE::NONE, SHADER_USAGE::CLIP_DISTANCE, 1},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryPayloadBench bench(LOOM_A, test.client);
        bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        bench.shader->DeclareInput(1, test.input, SHADER_MASK::XYZW);
        bench.shader->DeclareOutput(1, test.output, 0, SHADER_MASK::XYZW);
        bench.Layout(1);
        EXPECT_EQ(bench.Driver().GetInputReadOffset(), test.offset);
        EXPECT_EQ(bench.shader->GetInputVertexHeaderLength(), test.offset);
    }
}

TEST(GeometryVec4Driver, AVertexWithoutInputsStillTakesItsRegisters)
{
    struct SCase
    {
        const char* name;
        uint32_t invocations;
        uint32_t dispatchMode;
        std::string layout;
        uint32_t readLength;
    };
    const SCase cases[] = {
        // Two registers a point in dual-object dispatch, one in dual-instance dispatch.
        {"dual object", 1, 1, "0(0,0)=0 ", 1},
        {"dual instance", 2, 2, "0(0,0)=0 ", 1},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryPayloadBench bench;
        bench.shader->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::POINT);
        bench.shader->DeclareInvocationCount(test.invocations);
        EXPECT_EQ(bench.Layout(test.dispatchMode), test.layout);
        EXPECT_EQ(bench.map->GetBase(), 1 + (test.dispatchMode == 2 ? 1u : 2u));
        EXPECT_EQ(bench.Driver().GetInputReadLength(), test.readLength);
    }
}

TEST(GeometryVec4Driver, SingleDispatchGivesEachConstantItsRegister)
{
    SGeometryPayloadBench bench;
    bench.shader->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE{23}); // seventeen control points
    bench.shader->DeclareConstantRegister(4);
    // Each item takes two registers; the constants and the inputs one each.
    const std::string layout = bench.Layout(0);
    EXPECT_EQ(layout.substr(0, 29), "0(0,0)=0 42(4,0)=2 42(5,0)=3 ") << layout;
    EXPECT_EQ(bench.Driver().GetDispatchStartRegister(), 1u) << "halved, rounding up";
    EXPECT_EQ(bench.map->GetBase() % 2, 0u) << "the payload ends on a whole register";
}

// ---- The rotated variant

TEST(GeometryVec4Driver, TheRotatedVariantReadsEachVertexAsTheOneBehindIt)
{
    for (const auto& [primitive, expected] :
         {// Vertices 0, 1 and 2 lie at registers 2, 4 and 6 and are read in the order 2, 0, 1.
          std::pair{GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE, "0(0,0)=0 39(0,0)=1 43(0,0)=6 43(1,1)=2 43(2,2)=4 43(0,0)=6 "},
          // Six vertices at registers 2 to 12, read in the order 4, 5, 0, 1, 2, 3.
          std::pair{GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY,
                    "0(0,0)=0 39(0,0)=1 43(0,0)=10 43(1,1)=12 43(2,2)=2 43(3,3)=4 43(4,4)=6 43(5,5)=8 43(0,0)=10 "}})
    {
        SCOPED_TRACE(static_cast<uint32_t>(primitive));
        SGeometryPayloadBench bench(LOOM_A, CLIENT::OPENGL);
        bench.target.Set(WORKAROUND::ROTATE_TRIANGLE_VERTICES);
        bench.shader->DeclareInputPrimitive(primitive);
        bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        bench.Driver().SetVariant(true);
        EXPECT_EQ(bench.Layout(1), expected);
    }
}

TEST(GeometryVec4Driver, TheVariantPrologueJumpsOverTheVariantIntoTheMainCode)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_C})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SGeometryDriverBench bench(family, CLIENT::OPENGL);
        CDriverUnderTest& driver = bench.Driver();
        ASSERT_TRUE(driver.MakeKernel());
        CChunkBuffer variant;
        CChunkBuffer main;
        CChunkBuffer joined;
        const uint8_t code[48] = {1, 2, 3};
        ASSERT_TRUE(variant.Append(code, 48));
        ASSERT_TRUE(main.Append(code, 16));
        ASSERT_TRUE(driver.JoinVariants(variant, main, joined).Succeeded());
        ASSERT_EQ(joined.Size(), 6 * 16 + 48 + 16u);
        const uint8_t* bytes = joined.GetContiguousData();
        ASSERT_NE(bytes, nullptr);
        SNativeWord add;
        std::memcpy(add.dwords, bytes + 4 * 16, sizeof(add.dwords));
        const CNativeDecoder decoder = driver.GetNativeKernel()->Decode(add);
        EXPECT_EQ(decoder.GetOpcode(), NATIVE_OPCODE::ADD);
        EXPECT_EQ(decoder.GetImmediate(), 48u + 32u) << "the variant and the two last words of the prologue";
        EXPECT_EQ(std::memcmp(bytes + 6 * 16, code, 48), 0);
    }
}

// ---- Whole compiles

/// The URB sends of a printed kernel, in order.
std::vector<std::string> UrbWrites(const std::string& code)
{
    std::vector<std::string> writes;
    std::istringstream lines(code);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("send.urb ", 0) == 0)
            writes.push_back(line);
    }
    return writes;
}

/// Keeps the geometry record of the compile and runs nothing.
template <class Record>
class CRecordCapture final : public TARN::Test::IMachineModel
{
public:
    TARN::Test::SMachineResult Run(const TARN::Test::SMachineRun& run) override
    {
        if (const auto* geometry = static_cast<const Record*>(run.output))
        {
            record = *geometry;
            // Before LoomC the record holds the two kernels itself.
            for (const uint32_t index : {SGeometryDriverResults::g_cSecondKernel, SGeometryDriverResults::g_cMainKernel})
            {
                const auto* code = static_cast<const uint8_t*>(geometry->kernels[index]);
                kernels[index].assign(code, code + (code ? geometry->kernelSizes[index] : 0));
            }
        }
        kernelSize = static_cast<uint32_t>(run.kernel.size());
        kernel.assign(run.kernel.begin(), run.kernel.end());
        return {.error = "captured", .lanes = {}};
    }

    Record record = {};
    uint32_t kernelSize = 0;
    std::vector<uint8_t> kernel;
    std::vector<uint8_t> kernels[2];
};

TEST(GeometryVec4Driver, ADirect3DKernelOfLoomAHoldsTheSecondKernelInFrontOfTheMainOne)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(g_cPassThrough));
        CRecordCapture<SCompilerOutputGeometryShader_LoomA> capture;
        const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
        ASSERT_EQ(difference.rfind("not compiled", 0), std::string::npos) << difference;
        const SCompilerOutputGeometryShader_LoomA& record = capture.record;
        EXPECT_EQ(record.isEnabled, 1u);
        EXPECT_NE(record.kernelSizes[SGeometryDriverResults::g_cSecondKernel], 0u);
        EXPECT_NE(record.kernelSizes[SGeometryDriverResults::g_cMainKernel], 0u);
        EXPECT_EQ(record.kernelSizes[SGeometryDriverResults::g_cSecondKernel] % 64, 0u) << "padded to the alignment";
        EXPECT_EQ(capture.kernel, capture.kernels[SGeometryDriverResults::g_cMainKernel]) << "the kernel that runs";
        // The main kernel's vertices carry the header and the position, the second kernel's the position alone, in the
        // layout of one register a vertex.
        EXPECT_EQ(record.outputVertexSizes[SGeometryDriverResults::g_cMainKernel], 4u);
        EXPECT_EQ(record.outputVertexSizes[SGeometryDriverResults::g_cSecondKernel], 1u);
        EXPECT_EQ(record.dispatchMode, 2u) << "two triangles a thread, as the hardware numbers it";
        EXPECT_EQ(record.controlDataSize, 1u) << "three cut bits";
        EXPECT_EQ(record.controlDataFormat, GEOMETRY_CONTROL_DATA::CUT_BITS);
        EXPECT_EQ(record.discardsAdjacency, 1u);
        EXPECT_EQ(record.dispatchStartRegister, 1u);
        EXPECT_EQ(record.inputReadLength, 1u);
        // Each kernel writes the three vertices and ends with the final write, the only one that ends the thread.
        for (const std::vector<uint8_t>& kernel : capture.kernels)
        {
            const std::vector<std::string> writes = UrbWrites(PrintCode(kernel, MakePlatform(family)));
            ASSERT_EQ(writes.size(), 4u);
            for (uint32_t index = 0; index < 3; ++index)
                EXPECT_EQ(writes[index].find(" eot "), std::string::npos) << writes[index];
            EXPECT_NE(writes[3].find(" m3 r0 h eot "), std::string::npos) << "the header and two registers of cut bits";
        }
    }
}

TEST(GeometryVec4Driver, LoomCAndLoomDCompileThePassThroughThroughTheirSelector)
{
    // The selector sends this shader to the SIMD path; what both paths report of it is the same.
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(g_cPassThrough));
        CRecordCapture<SCompilerOutputGeometryShader_LoomC> capture;
        const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
        ASSERT_EQ(difference.rfind("not compiled", 0), std::string::npos) << difference;
        const SCompilerOutputGeometryShader_LoomC& record = capture.record;
        EXPECT_NE(capture.kernelSize, 0u);
        EXPECT_EQ(record.hasStaticVertexCount, 1u);
        EXPECT_EQ(record.staticVertexCount, 3u);
        EXPECT_EQ(record.vertexHeaderLength, 1u);
        const std::vector<std::string> writes = UrbWrites(PrintCode(capture.kernel, MakePlatform(family)));
        ASSERT_FALSE(writes.empty());
        for (size_t index = 0; index + 1 < writes.size(); ++index)
            EXPECT_EQ(writes[index].find(" eot "), std::string::npos) << writes[index];
        EXPECT_NE(writes.back().find(" eot "), std::string::npos) << writes.back();
    }
}

TEST(GeometrySelector, ThePredicatesSendLargePatchesAndManyIndexedOutputsToTheVec4Path)
{
    struct SCase
    {
        const char* name;
        RENDER_CORE_FAMILY family;
        uint32_t primitive;
        uint32_t indexedOutputs;
        bool prefers;
        bool allows;
    };
    const SCase cases[] = {
        {"a patch of six", LOOM_C, 12, 0, true, true},          {"a patch of seven", LOOM_C, 13, 0, false, true},
        {"LoomD takes every patch", LOOM_D, 38, 0, true, true}, {"nine indexed outputs", LOOM_C, 2, 9, true, false},
        {"eight indexed outputs", LOOM_C, 2, 8, true, true},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        CTestTarget target(test.family);
        CRefPtr<CGeometryShader> shader = MakeTestShader<CGeometryShader>(target);
        shader->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE{test.primitive});
        for (uint32_t number = 0; number < test.indexedOutputs; ++number)
        {
            shader->DeclareOutput(number, SHADER_USAGE::TEXTURE_COORDINATE, number, SHADER_MASK::XYZW);
            shader->GetOutputDeclarations()->SetIndexed(number, true);
        }
        CRefPtr<CGeometryShaderCompileDriverSelector> selector =
            test.family == LOOM_D ? MakeRef<CGeometryShaderCompileDriverSelectorLoomD>(target, *shader)
                                  : MakeRef<CGeometryShaderCompileDriverSelector>(target, *shader);
        EXPECT_EQ(selector->PrefersSimdPath(), test.prefers);
        EXPECT_EQ(selector->AllowsSimdPath(), test.allows);
    }
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

TEST(GeometryVec4Driver, EachRefusedAllocationOfACompileLeaksNothing)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_C})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(g_cPassThrough));
        uint32_t failedCompiles = 0;
        for (uint64_t permitted = 0;; ++permitted)
        {
            TARN::Test::CAllocationWatch watch;
            watch.FailAfter(permitted);
            const bool isCompiled = TARN::Test::CompileKernel(check).empty();
            const bool hasFailed = watch.HasFailed();
            watch.StopFailing();
            ASSERT_EQ(watch.LiveBlocks(), 0) << "refusing allocation " << permitted;
            if (!hasFailed)
            {
                EXPECT_TRUE(isCompiled);
                break;
            }
            failedCompiles += !isCompiled;
        }
        EXPECT_GT(failedCompiles, 0u);
    }
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

TEST(GeometryVec4Driver, AShaderWithoutAProgramCompilesNothing)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_C})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        CTestTarget target(family);
        CRefPtr<CGeometryShader> shader = MakeTestShader<CGeometryShader>(target);
        const SGeometryShaderKey key = {};
        CRefPtr<CGeometryStageDriver> driver;
        const auto factory = family == LOOM_A ? CreateGeometryShaderCompileDriver : CreateGeometryShaderVec4CompileDriver;
        EXPECT_EQ(factory(target, *shader, key, driver).word, ErrorCode::Failed().word);
        EXPECT_FALSE(driver);
    }
}

/// Triangles in (or the primitives of `input`), at most four vertices out, from IL text: three inputs, and outputs 0 and 1 unless
/// `outputs` says fewer; output 0 is the position when `hasPosition`.
SCheckedShader ModelledGeometry(std::string program, PRIMITIVE_TOPOLOGY_TYPE topology, bool hasPosition, uint32_t outputs,
                                uint32_t invocations = 1,
                                GSHADER_INPUT_PRIMITIVE_TYPE input = GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE,
                                bool hasClipDistances = false)
{
    return SCheckedShader::FromIL(SHADER_TYPE::GEOMETRY, [=](CShader& built) {
        auto& shader = static_cast<CGeometryShader&>(built);
        shader.DeclareInputPrimitive(input);
        shader.DeclareInvocationCount(invocations);
        if (program.find("geometry_instance_id") != std::string::npos)
            shader.DeclareInvocationID();
        shader.DeclareOutputTopology(topology);
        shader.DeclareMaxOutputVertexCount(4);
        shader.DeclareTemporaryRegisters(7);
        // The primitive id is declared where the program reads it.
        shader.GetProgramData().declaresPrimitiveId = program.find("primitive_id") != std::string::npos;
        shader.DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        for (uint32_t number = 1; number < 3; ++number)
            shader.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        for (uint32_t number = 0; number < outputs; ++number)
        {
            const bool isPosition = hasPosition && number == 0;
            const bool isClipDistance = hasClipDistances && number == 1;
            shader.DeclareOutput(number,
                                 isPosition       ? SHADER_USAGE::POSITION
                                 : isClipDistance ? SHADER_USAGE::CLIP_DISTANCE
                                                  : SHADER_USAGE::NONE,
                                 0, SHADER_MASK::XYZW);
        }
        return Test::AssembleInto(shader, program);
    });
}

TEST(GeometryVec4Driver, KernelsEmitOnTheKernelModelWhatTheirShadersSay)
{
    // Two primitives a thread, one in each half: each input vertex must lie in its register of the payload, each vertex in
    // its slots of the half's entry after the control data, the cut bits where the model reads them, and the counts in the
    // header of the write that ends the thread. A shader without a position writes no vertex header.
    struct SCase
    {
        const char* what;
        const char* program;
        PRIMITIVE_TOPOLOGY_TYPE topology;
        bool hasPosition;
        uint32_t outputs;
        /// Several take LoomC to the SIMD path.
        uint32_t invocations = 1;
        GSHADER_INPUT_PRIMITIVE_TYPE input = GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE;
        /// Output 1 holds clip distances, which take two slots behind the header.
        bool hasClipDistances = false;
    };
    // Each output from another input vertex and register, and a second vertex that changes one of them.
    std::string fifteenOutputs;
    for (uint32_t number = 0; number < 15; ++number)
        fifteenOutputs +=
            "MOV o" + std::to_string(number) + ", v" + std::to_string(number % 3) + "{" + std::to_string(number / 3 % 3) + "}; ";
    fifteenOutputs += "EMIT; MOV o13, v1{0}; EMIT; END";
    const SCase cases[] = {
        {"vertices counted when compiling, with cuts before, between and after them",
         "CUT; MOV o0, v0{0}; MOV o1, v2{1}; EMIT; CUT; MOV o0, v1{2}; EMIT; ADD o1, v2{0}, v1{1}; EMIT; CUT; END",
         PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP, true, 2},
        {"vertices counted at run time",
         "MOV o0, v0{1}; MOV o1, v1{0}; EMIT; IF.nz v2{2}.x; MOV o1, v2{2}; EMIT; CUT; END_IF; EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP, true, 2},
        {"no position", "MOV o0, v1{1}; MOV o1, v2{0}; EMIT; MOV o1, v0{2}; EMIT; END", PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST,
         false, 2},
        {"one output, one register a vertex", "MOV o0, v2{1}; EMIT; MOV o0, v1{0}; EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST, false, 1},
        // Each half lies in the low word of its channel, the high word cleared; the conversion back reads it there.
        {"halves of every rounding and back",
         "F32_TO_F16 r0.yw, v1{0}; F32_TO_F16_RTZ r0.x, v2{1}.y; F16_TO_F32 r0.z, r0.y; MOV o0, v0{0}; MOV o1, r0; EMIT; "
         "F32_TO_F16_RTP r1.xz, v2{2}; F32_TO_F16_RTN r1.yw, v1{1}; MOV o1, r1; EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST, true, 2},
        // Three inputs give each vertex four registers: the last vertex's inputs lie beyond the first nine registers, and
        // the temporaries of the loop must not take them while the reads at a run-time vertex still need them.
        {"inputs read at a run-time vertex in a loop, beside temporaries",
         "ADD r1, v0{0}, v1{1}; MUL r1, r1, v2{2}; MOV r0.x, l(2); LOOP; CMP_I32.lt r0.y, r0.x, l(0); BREAK_IF.nz r0.y; "
         "ADD r2, r1, v0{r0.x}; MUL r3, r2, r2; ADD r4, r3, r2; MUL r5, r4, r3; ADD r6, r5, r4; MOV o0, r6; "
         "MOV o1, -v1{r0.x}; EMIT; ADD_I32 r0.x, r0.x, l(-1); END_LOOP; END",
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST, true, 2},
        // Two invocations of one primitive a thread, each in its half with its own entry; the inputs lie two a register,
        // and of three invocations the last has a thread of its own.
        {"three invocations of each primitive",
         "U32_TO_F32 r0, geometry_instance_id.xxxx; ADD o0, v0{0}, r0; MOV o1, v2{1}; EMIT; MUL o1, v1{2}, r0; EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP, true, 2, 3},
        {"two invocations counting their vertices at run time",
         "MOV o0, v1{1}; MOV o1, v0{0}; EMIT; CMP_I32.eq r0.x, geometry_instance_id.x, l(1); IF.nz r0.x; MOV o1, v2{2}; "
         "EMIT; CUT; END_IF; EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP, false, 2, 2},
        // The stream of each vertex in two bits of the control data.
        {"points to two streams",
         "MOV o0, v0{0}; MOV o1, v1{1}; EMIT_STREAM stream(1); MOV o1, v2{2}; EMIT_STREAM stream(0); END",
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST, true, 2},
        {"triangles with adjacency", "MOV o0, v0{5}; MOV o1, v1{3}; EMIT; ADD o1, v2{4}, v1{1}; EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP, true, 2, 1, GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY},
        {"clip distances behind the header", "MOV o0, v0{0}; MOV o1, v1{1}; MOV o2, v2{2}; EMIT; MOV o1, v2{0}; EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST, true, 3, 1, GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE, true},
        // The primitive id of each half in the register after the header, and of the primitive of two invocations.
        {"the primitive id of each primitive", "U32_TO_F32 r0, primitive_id.xxxx; ADD o0, v0{1}, r0; MOV o1, v2{2}; EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST, true, 2},
        {"the primitive id of two invocations",
         "U32_TO_F32 r0, primitive_id.xxxx; U32_TO_F32 r1, geometry_instance_id.xxxx; ADD o0, v0{1}, r0; MUL o1, v2{2}, r1; "
         "EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST, true, 2, 2},
        // Seventeen slots a vertex: a write of fourteen, then one of three at the pair behind it.
        {"fifteen outputs in two writes", fifteenOutputs.c_str(), PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST, true, 15},
    };
    // LoomC compiles these on the vec4 path too, but those of several invocations on the SIMD path.
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C})
    {
        for (const auto& entry : cases)
        {
            SCOPED_TRACE(testing::Message() << static_cast<uint32_t>(family) << ", " << entry.what);
            SKernelCheck check;
            check.family = family;
            check.shader = ModelledGeometry(entry.program, entry.topology, entry.hasPosition, entry.outputs, entry.invocations,
                                            entry.input, entry.hasClipDistances);
            CKernelModel model;
            EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
        }
    }
}

/// A patch of `vertices` control points in, at most four vertices out: the inputs that `inputs` names, outputs 0 and 1
/// (output 0 the position when `hasPosition`), and constant register 4 when `hasConstant`.
SCheckedShader ModelledPatchGeometry(std::string program, uint32_t vertices, std::vector<uint32_t> inputs,
                                     PRIMITIVE_TOPOLOGY_TYPE topology, bool hasPosition, bool hasConstant,
                                     uint32_t invocations = 1, bool indexesInputs = false)
{
    return SCheckedShader::FromIL(SHADER_TYPE::GEOMETRY, [=](CShader& built) {
        auto& shader = static_cast<CGeometryShader&>(built);
        shader.DeclareInputPrimitive(
            GSHADER_INPUT_PRIMITIVE_TYPE{static_cast<uint32_t>(GSHADER_INPUT_PRIMITIVE_TYPE::PATCH_1) + vertices - 1});
        shader.DeclareInvocationCount(invocations);
        if (program.find("geometry_instance_id") != std::string::npos)
            shader.DeclareInvocationID();
        shader.DeclareOutputTopology(topology);
        shader.DeclareMaxOutputVertexCount(4);
        shader.DeclareTemporaryRegisters(4);
        shader.GetProgramData().declaresPrimitiveId = program.find("primitive_id") != std::string::npos;
        for (const uint32_t number : inputs)
        {
            shader.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            if (indexesInputs)
                shader.GetInputDeclarations()->SetIndexed(number, true);
        }
        if (hasConstant)
            shader.DeclareConstantRegister(4);
        for (uint32_t number = 0; number < 2; ++number)
            shader.DeclareOutput(number, hasPosition && number == 0 ? SHADER_USAGE::POSITION : SHADER_USAGE::NONE, 0,
                                 SHADER_MASK::XYZW);
        return Test::AssembleInto(shader, program);
    });
}

TEST(GeometryVec4Driver, APrimitiveThatRunsAloneInItsThreadEmitsOnTheKernelModelWhatItsShaderSays)
{
    // A patch of more than sixteen control points runs one primitive a thread, four channels wide: each item of the payload
    // takes half a register, so a vertex's inputs lie two a register in declaration order and the constants of a pair
    // share one. Vertices past the sixteenth, inputs in the high half of their register and a vertex of one input, padded
    // to a whole register, must each be read where the thread finds them.
    struct SCase
    {
        const char* what;
        const char* program;
        uint32_t vertices;
        std::vector<uint32_t> inputs;
        PRIMITIVE_TOPOLOGY_TYPE topology;
        bool hasPosition = true;
        bool hasConstant = false;
    };
    const SCase cases[] = {
        {"seventeen control points, vertices counted when compiling, a cut between them",
         "MOV o0, v0{16}; MOV o1, v2{3}; EMIT; CUT; ADD o1, v2{16}, v0{15}; MOV o0, v0{0}; EMIT; MUL o1, v2{8}, v0{9}; EMIT; "
         "END",
         17,
         {0, 2},
         PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP},
        {"thirty-two, read at run-time vertices in a loop, counted at run time",
         "MOV r0.x, l(31); LOOP; CMP_I32.lt r0.y, r0.x, l(20); BREAK_IF.nz r0.y; ADD r1, v0{r0.x}, v1{r0.x}; MOV o0, r1; "
         "MUL o1, v1{r0.x}, r1; EMIT; ADD_I32 r0.x, r0.x, l(-5); END_LOOP; END",
         32,
         {0, 1},
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST},
        {"one input, each vertex a register with its upper half empty, no position",
         "MOV o0, v3{23}; MOV o1, v3{1}; EMIT; ADD o1, v3{22}, v3{17}; EMIT; END",
         24,
         {3},
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST,
         false},
        {"the primitive id in the register after the header",
         "U32_TO_F32 r0, primitive_id.xxxx; ADD o0, v0{20}, r0; MUL o1, v1{7}, r0.x; EMIT; END",
         21,
         {0, 1},
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST},
        {"a constant pair in one register",
         "MAD o0, v0{18}, c4, v1{2}; MOV o1, c4.wzyx; EMIT; MUL o1, v1{18}, c4.yyxx; EMIT; END",
         19,
         {0, 1},
         PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP,
         true,
         true},
    };
    // LoomD compiles a patch on the SIMD path unless something keeps it off, such as an array kept in memory: the last
    // row fills one in a loop and reads it back at a run-time index, on every generation.
    const TARN::Test::SD3D10Shader withArray = TARN::Test::AssembleD3D10(
        "gs_5_0; dcl_input_primitive.mode(24); dcl_output_topology.mode(1); dcl_max_output_vertex_count 2; "
        "dcl_input v[17][0]; dcl_input v[17][1]; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps 4; "
        "dcl_indexable_temp 0, 48, 4; mov r3.xyzw, v[16][1].xyzw; mov r0.z, l(0); loop; ige r0.x, r0.z, l(16); "
        "breakc.nz r0.x; add r3.xyzw, r3.xyzw, v[5][0].xyzw; mov x0[r0.z + 0].xyzw, r3.xyzw; iadd r0.z, r0.z, l(1); endloop; "
        "ftoi r1.x, |v[16][0].x|; and r1.x, r1.x, l(15); mov o0.xyzw, v[12][0].xyzw; "
        "add o1.xyzw, x0[r1.x + 0].xyzw, v[16][1].wzyx; emit; mov o1.xyzw, x0[r1.x + 0].yxwz; emit; ret");
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        for (size_t row = 0; row <= std::size(cases); ++row)
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
            {
                const bool isArrayRow = row == std::size(cases);
                if (family == LOOM_D && !isArrayRow)
                    continue;
                SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ", "
                                                << (isArrayRow ? "an array kept in memory" : cases[row].what));
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.shader = isArrayRow
                                   ? SCheckedShader::FromD3D10(withArray)
                                   : ModelledPatchGeometry(cases[row].program, cases[row].vertices, cases[row].inputs,
                                                           cases[row].topology, cases[row].hasPosition, cases[row].hasConstant);
                // The rows say nothing of a single primitive's thread unless the compile dispatches it so.
                CRecordCapture<SCompilerOutputGeometryShader_LoomA> capture;
                const std::string captured = TARN::Test::CheckKernel(check, &capture).difference;
                ASSERT_EQ(captured.rfind("not compiled", 0), std::string::npos) << captured;
                EXPECT_EQ(capture.record.dispatchMode, 0u);
                for (const uint32_t seed : {1u, 2u})
                {
                    check.seed = seed;
                    CKernelModel model;
                    EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "") << "seed " << seed;
                }
            }
}

TEST(GeometryVec4Driver, InputVerticesReadThroughTheirHandlesEmitOnTheKernelModelWhatTheirShadersSay)
{
    // Patches whose inputs would fill more of the payload than it has room for: the payload holds the handles of the input
    // vertices, and each read takes its vertex's handle, at a constant or a run-time vertex, and reads the input from that
    // entry, behind the vertex header. The invocations of an instanced primitive count themselves in a URB counter, and
    // the last one releases the vertices; a thread that runs alone releases them at its end.
    struct SCase
    {
        const char* what;
        const char* program;
        uint32_t vertices;
        std::vector<uint32_t> inputs;
        uint32_t invocations = 1;
    };
    const SCase cases[] = {
        {"seventeen control points alone in their thread",
         "MOV o0, v0{16}; MOV o1, v3{9}; EMIT; ADD o1, v2{16}, v1{15}; MOV o0, v0{0}; EMIT; END",
         17,
         {0, 1, 2, 3}},
        {"twenty, alone in their thread, read at a run-time vertex",
         "F32_TO_I32 r0.x, v0{0}.x; AND r0.x, r0.x, l(7); ADD_I32 r0.y, r0.x, l(12); MOV o0, v2{r0.y}; MOV o1, v3{r0.x}; EMIT; "
         "END",
         20,
         {0, 1, 2, 3}},
        {"eight, two primitives a thread, each with its own handles",
         "MOV o0, v4{7}; MOV o1, v1{5}; EMIT; ADD o1, v0{3}, v2{6}; MOV o0, v3{0}; EMIT; END",
         8,
         {0, 1, 2, 3, 4}},
        {"twelve, two primitives a thread, read at a run-time vertex",
         "F32_TO_I32 r0.x, v0{0}.x; AND r0.x, r0.x, l(7); ADD_I32 r0.y, r0.x, l(4); MOV o0, v2{r0.y}; MOV o1, v5{r0.x}; EMIT; "
         "END",
         12,
         {0, 1, 2, 3, 4, 5}},
        // An input between two declared ones left out: the vertex stage writes only the declared inputs, in order.
        {"a gap in the inputs", "MOV o0, v6{16}; MOV o1, v2{4}; EMIT; ADD o1, v5{11}, v0{3}; EMIT; END", 18, {0, 2, 5, 6}},
        {"two invocations of eleven control points",
         "U32_TO_F32 r0, geometry_instance_id.xxxx; ADD o0, v0{10}, r0; MOV o1, v4{3}; EMIT; MUL o1, v5{7}, r0; EMIT; END",
         11,
         {0, 1, 2, 3, 4, 5},
         2},
        {"three invocations of twenty, at a run-time vertex",
         "U32_TO_F32 r0, geometry_instance_id.xxxx; F32_TO_I32 r1.x, r0.x; ADD_I32 r1.x, r1.x, l(17); MOV o0, v1{r1.x}; "
         "ADD o1, v3{19}, r0; EMIT; END",
         20,
         {0, 1, 2, 3},
         3},
        {"thirty-two alone in their thread, read in a loop that emits",
         "MOV r0.x, l(31); LOOP; CMP_I32.lt r0.y, r0.x, l(20); BREAK_IF.nz r0.y; ADD r1, v0{r0.x}, v3{r0.x}; MOV o0, r1; "
         "MUL o1, v1{r0.x}, r1; EMIT; ADD_I32 r0.x, r0.x, l(-5); END_LOOP; END",
         32,
         {0, 1, 2, 3}},
    };
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C})
        for (const SCase& entry : cases)
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
            {
                SCOPED_TRACE(testing::Message()
                             << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ", " << entry.what);
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.shader = ModelledPatchGeometry(entry.program, entry.vertices, entry.inputs,
                                                     PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP, true, false, entry.invocations);
                CRecordCapture<SCompilerOutputGeometryShader_LoomA> capture;
                const std::string captured = TARN::Test::CheckKernel(check, &capture).difference;
                ASSERT_EQ(captured.rfind("not compiled", 0), std::string::npos) << captured;
                ASSERT_NE(capture.record.includesVertexHandles, 0u) << "the inputs are pushed";
                for (const uint32_t seed : {1u, 2u})
                {
                    check.seed = seed;
                    CKernelModel model;
                    EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "") << "seed " << seed;
                }
            }
}

TEST(GeometryVec4Driver, AnInputRegisterIndexedAtRunTimeAcrossAGapInThePulledInputsIsRefused)
{
    // The entry holds the declared inputs alone, so no count made when compiling finds the slot of a register picked at run
    // time once a gap lies among them; without a gap the read is compiled.
    for (const bool hasGap : {true, false})
    {
        SCOPED_TRACE(hasGap ? "a gap" : "no gap");
        SKernelCheck check;
        check.family = LOOM_A;
        const std::vector<uint32_t> inputs = hasGap ? std::vector<uint32_t>{0, 1, 3, 4} : std::vector<uint32_t>{0, 1, 2, 3};
        check.shader = ModelledPatchGeometry(
            "F32_TO_I32 r0.x, v0{0}.x; AND r0.x, r0.x, l(1); MOV o0, v[r0.x + 1]{17}; MOV o1, v0{2}; EMIT; END", 18, inputs,
            PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST, true, false, 1, true);
        CRecordCapture<SCompilerOutputGeometryShader_LoomA> capture;
        const std::string captured = TARN::Test::CheckKernel(check, &capture).difference;
        EXPECT_EQ(captured.rfind("not compiled", 0) == 0, hasGap) << captured;
        if (g_cRecordsFailedChecks && hasGap)
        {
            EXPECT_NE(captured.find("an input register indexed at run time among inputs with gaps"), std::string::npos)
                << captured;
        }
    }
}

TEST(GeometryVec4Driver, AnInputRegisterIndexedAtRunTimeAcrossAGapInThePushedInputsReadsItsRank)
{
    // Pushed inputs and the entries behind the handles lie in declaration order, so a register picked at run time must first
    // be turned into its rank among the declared ones, through the table that the prologue builds; patches of three and six
    // points (six are read through their handles on the SIMD path), with and without a gap below the registers read.
    const char* const program =
        "F32_TO_I32 r0.x, v0{0}.x; AND r0.x, r0.x, l(1); MOV o0, v[r0.x + 3]{2}; MOV o1, v[r0.x + 3]{1}; EMIT; END";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
            for (const uint32_t vertices : {3u, 6u})
                for (const bool hasGap : {true, false})
                {
                    SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level)
                                                    << ", " << vertices << " points, " << (hasGap ? "a gap" : "no gap"));
                    const std::vector<uint32_t> inputs =
                        hasGap ? std::vector<uint32_t>{0, 1, 3, 4} : std::vector<uint32_t>{0, 1, 2, 3, 4};
                    SKernelCheck check;
                    check.family = family;
                    check.level = level;
                    check.shader = ModelledPatchGeometry(program, vertices, inputs, PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST, true,
                                                         false, 1, true);
                    for (const uint32_t seed : {1u, 2u})
                    {
                        check.seed = seed;
                        CKernelModel model;
                        EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "") << "seed " << seed;
                    }
                }
}

TEST(GeometryVec4Driver, InputsReadAtRunTimeAcrossGapsFindTheirPlaceInThreadsThatLeaveLanesOff)
{
    // Inputs 0, 1, 13 and 14 of three points: a register or a vertex picked at run time must find the input's place among
    // the declared ones, where a register of an instanced vec4 thread holds each pair of inputs of which either is declared
    // (13 lies in the high half of the pair of 12, 14 in the low half of the next). Each lane of a SIMD thread reads the
    // place from any dword of the table, so a thread that leaves lanes off (fewer primitives than lanes, fewer invocations)
    // must find every dword written all the same. The packed inputs of an instanced SIMD thread, a pair to a register whatever
    // lanes run, are joined whole to be read at a run-time vertex, and keep every dword for the reads after it.
    constexpr const char* const indices =
        "F32_TO_I32 r0.x, v0{0}.x; AND r0.x, r0.x, l(1); F32_TO_I32 r0.y, v1{1}.y; AND r0.y, r0.y, l(1); "
        "ADD_I32 r0.y, r0.y, l(1); ";
    const struct
    {
        const char* what;
        std::string program;
    } programs[] = {
        {"a register picked at run time", std::string(indices) + "MOV o0, v[r0.x + 13]{2}; MOV o1, v[r0.x + 0]{1}; EMIT; END"},
        {"a vertex picked at run time", std::string(indices) + "MOV o0, v13{r0.y}; MOV o1, v14{r0.y}; EMIT; END"},
        {"both picked at run time", std::string(indices) + "MOV o0, v[r0.x + 13]{r0.y}; MOV o1, v[r0.x + 0]{r0.y}; EMIT; END"},
        {"a vertex picked at run time in a branch that some invocations take, a fixed vertex after it",
         std::string(indices) + "AND r1.x, geometry_instance_id, l(1); IF.nz r1.x; MOV o1, v14{r0.y}; ELSE; MOV o1, v1{0}; "
                                "END_IF; MOV o0, v13{2}; EMIT; END"},
    };
    const struct
    {
        const char* what;
        uint32_t invocations;
        uint32_t width;
    } threads[] = {{"two primitives", 1, 2}, {"three invocations of one primitive", 3, 3}};
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
            for (const auto& program : programs)
                for (const auto& thread : threads)
                {
                    SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level)
                                                    << ", " << program.what << ", " << thread.what);
                    SKernelCheck check;
                    check.family = family;
                    check.level = level;
                    check.width = thread.width;
                    check.shader = ModelledPatchGeometry(program.program, 3, {0, 1, 13, 14}, PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST,
                                                         true, false, thread.invocations, true);
                    for (const uint32_t seed : {1u, 2u})
                    {
                        check.seed = seed;
                        CKernelModel model;
                        EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "") << "seed " << seed;
                    }
                }
}

TEST(GeometryVec4Driver, AnInstancedThreadWithoutInputZeroFindsEachInputAtItsRankAmongTheDeclaredOnes)
{
    // Inputs 1 and 3 of two points: an instanced SIMD thread packs the declared inputs two to a register, so input 1 is the
    // low half of each vertex's register and input 3 the high half, read at a fixed or at a run-time vertex.
    const char* const programs[] = {
        "MOV o0, v1{1}; MOV o1, v3{0}; EMIT; END",
        "F32_TO_I32 r0.y, v1{0}.y; AND r0.y, r0.y, l(1); MOV o0, v3{r0.y}; MOV o1, v1{r0.y}; EMIT; END",
    };
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        for (const char* const program : programs)
            for (const uint32_t invocations : {1u, 3u})
            {
                SCOPED_TRACE(testing::Message()
                             << GetGenerationName(family) << ", " << program << ", " << invocations << " invocations");
                SKernelCheck check;
                check.family = family;
                check.width = invocations == 1 ? 2 : invocations;
                check.shader = ModelledPatchGeometry(program, 2, {1, 3}, PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST, true, false,
                                                     invocations, true);
                CKernelModel model;
                EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
            }
}

TEST(GeometryVec4Driver, AnInstancedPatchOfMoreHandlesThanARegisterHoldsTakesTheVec4PathOnLoomD)
{
    // The lanes of an instanced SIMD thread share one register of handles, a dword a vertex: vertices past the eighth would
    // read another vertex's handle. Such a patch takes the vec4 path, which reads every vertex through its own handle; one
    // of eight vertices still takes the SIMD path.
    const struct
    {
        uint32_t vertices;
        uint32_t inputs;
        bool isSimd;
    } cases[] = {{17, 12, false}, {9, 22, false}, {8, 26, true}};
    for (const auto& entry : cases)
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
        {
            SCOPED_TRACE(testing::Message() << entry.vertices << " vertices, level " << static_cast<uint32_t>(level));
            const uint32_t last = entry.vertices - 1;
            const std::string program = "U32_TO_F32 r0, geometry_instance_id.xxxx; MOV o0, v0{" + std::to_string(last) +
                                        "}; ADD o1, v" + std::to_string(entry.inputs - 1) + "{" + std::to_string(last - 1) +
                                        "}, r0; EMIT; MOV o0, v3{2}; EMIT; END";
            std::vector<uint32_t> inputs(entry.inputs);
            std::iota(inputs.begin(), inputs.end(), 0u);
            SKernelCheck check;
            check.family = LOOM_D;
            check.level = level;
            check.shader =
                ModelledPatchGeometry(program, entry.vertices, inputs, PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP, true, false, 2);
            CRecordCapture<SCompilerOutputGeometryShader_LoomC> capture;
            const std::string captured = TARN::Test::CheckKernel(check, &capture).difference;
            ASSERT_EQ(captured.rfind("not compiled", 0), std::string::npos) << captured;
            EXPECT_NE(capture.record.includesVertexHandles, 0u);
            // The record's dispatch mode of the SIMD path.
            EXPECT_EQ(capture.record.dispatchMode == 3, entry.isSimd);
            for (const uint32_t seed : {1u, 2u})
            {
                check.seed = seed;
                CKernelModel model;
                EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "") << "seed " << seed;
            }
        }
}

TEST(GeometryVec4Driver, TheLayerWritesItsVerticesIntoTheEntryThatTheLayoutReports)
{
    // The layout sizes each output vertex from the declarations: the two header registers, two more for clip distances,
    // and one a declared output, in pairs. The layer's vertex of the main kernel takes exactly as many rows, each of its
    // writes rounded to a pair; the second kernel's vertex, without the header, takes no more. The control data come first:
    // a unit of 256 cut bits or 128 stream ids.
    struct SCase
    {
        const char* name;
        std::vector<SHADER_USAGE> outputs;
        PRIMITIVE_TOPOLOGY_TYPE topology;
        const char* program;
        uint32_t entryLength;
        uint32_t secondVertexSize;
        uint32_t controlDataSize;
        GEOMETRY_CONTROL_DATA controlDataFormat;
    };
    using enum SHADER_USAGE;
    const SCase cases[] = {
        // Header A, header B and o0: three rows, two pairs; alone, o0 is one register a vertex.
        {"the position alone, with a cut",
         {POSITION},
         PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP,
         "MOV o0, v0{0}; EMIT; CUT; MOV o0, v1{0}; EMIT; END",
         2,
         1,
         1,
         GEOMETRY_CONTROL_DATA::CUT_BITS},
        // The header, the two clip-distance registers, o0 and o1: six rows.
        {"clip distances behind the header",
         {POSITION, CLIP_DISTANCE},
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST,
         "MOV o0, v0{0}; MOV o1, v1{0}; EMIT; END",
         3,
         2,
         0,
         GEOMETRY_CONTROL_DATA::CUT_BITS},
        // Seventeen rows in writes of fourteen and three, which rounds to four: eighteen rows, nine pairs.
        {"fifteen outputs in two writes",
         {POSITION, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST,
         "MOV o0, v0{0}; MOV o14, v1{0}; EMIT; END",
         9,
         16,
         0,
         GEOMETRY_CONTROL_DATA::CUT_BITS},
        {"points on two streams",
         {POSITION},
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST,
         "MOV o0, v0{0}; EMIT_STREAM stream(1); EMIT_STREAM stream(0); END",
         2,
         1,
         1,
         GEOMETRY_CONTROL_DATA::STREAM_BITS},
    };
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(testing::Message() << static_cast<uint32_t>(family) << ", " << test.name);
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromIL(SHADER_TYPE::GEOMETRY, [test](CShader& built) {
                auto& shader = static_cast<CGeometryShader&>(built);
                shader.DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
                shader.DeclareOutputTopology(test.topology);
                shader.DeclareMaxOutputVertexCount(4);
                shader.DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
                shader.DeclareInput(1, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                for (uint32_t number = 0; number < test.outputs.size(); ++number)
                    shader.DeclareOutput(number, test.outputs[number], 0, SHADER_MASK::XYZW);
                return TARN::Test::AssembleInto(shader, test.program);
            });
            CRecordCapture<SCompilerOutputGeometryShader_LoomA> capture;
            const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
            ASSERT_EQ(difference.rfind("not compiled", 0), std::string::npos) << difference;
            const SCompilerOutputGeometryShader_LoomA& record = capture.record;
            EXPECT_EQ(record.outputEntryLength, test.entryLength);
            EXPECT_EQ(record.outputVertexSizes[SGeometryDriverResults::g_cMainKernel], 2 * record.outputEntryLength);
            EXPECT_EQ(record.outputVertexSizes[SGeometryDriverResults::g_cSecondKernel], test.secondVertexSize);
            EXPECT_EQ(record.controlDataSize, test.controlDataSize);
            if (test.controlDataSize != 0)
            {
                EXPECT_EQ(record.controlDataFormat, test.controlDataFormat);
            }
        }
    }
}

TEST(GeometryDrivers, OutputsThatLeaveAGapReachTheirSlots)
{
    // Output 2 is left out. The Direct3D front end declares its register, which the shader never writes, so that each
    // vertex holds a slot for it; declared through the builder the gap stays, and the outputs behind it move up a slot.
    // Two invocations of a primitive take LoomC to the SIMD path.
    const auto filled = [](const std::string& version, const std::string& invocations) {
        return SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(
            version + "; dcl_input_primitive.mode(1); dcl_output_topology.mode(1); dcl_max_output_vertex_count 2;" + invocations +
            "dcl_input v[1][0].xyzw; dcl_input v[1][1].xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw;"
            "dcl_output o3.xyzw; mov o0, v[0][0]; mov o1, v[0][1].wzyx; mov o3, v[0][0].yxwz; emit;"
            "mov o0, -v[0][1]; mov o1, v[0][0].zwxy; mov o3, v[0][1].xxyy; emit; ret"));
    };
    const std::vector<std::pair<std::string, SCheckedShader>> shaders = {
        {"a filled gap", filled("gs_4_0", "")},
        {"a filled gap, two invocations", filled("gs_5_0", "dcl_gs_instance_count 2;")},
        {"a gap", SCheckedShader::FromIL(SHADER_TYPE::GEOMETRY,
                                         [](CShader& built) {
                                             auto& shader = static_cast<CGeometryShader&>(built);
                                             shader.DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
                                             shader.DeclareInvocationCount(1);
                                             shader.DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST);
                                             shader.DeclareMaxOutputVertexCount(2);
                                             shader.DeclareTemporaryRegisters(1);
                                             shader.DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
                                             shader.DeclareInput(1, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                                             for (const uint32_t number : {0u, 1u, 3u})
                                                 shader.DeclareOutput(number,
                                                                      number == 0 ? SHADER_USAGE::POSITION : SHADER_USAGE::NONE,
                                                                      0, SHADER_MASK::XYZW);
                                             return TARN::Test::AssembleInto(
                                                 shader, "MOV o0, v0{0}; MOV o1, v1{1}.wzyx; MOV o3, v0{2}.yxwz; EMIT; "
                                                         "MOV o0, -v1{0}; MOV o1, v0{1}.zwxy; MOV o3, v1{2}.xxyy; EMIT; END");
                                         })},
    };
    for (const auto& [what, checked] : shaders)
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
            {
                SCOPED_TRACE(testing::Message()
                             << what << ", " << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.shader = checked;
                CKernelModel model;
                EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
            }
}

} // namespace
} // namespace TARN
