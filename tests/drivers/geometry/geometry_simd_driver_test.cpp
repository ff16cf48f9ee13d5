#include "drivers/geometry/geometry_simd_driver.h"

#include "compiler/output/delete_output.h"
#include "compiler/output/stage_entries.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "il/instruction_list.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "tests/drivers/payload_bindings.h"
#include "tests/drivers/urb_messages.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/failed_check.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"
#include "tests/support/native/kernel_printer.h"

#include <string>
#include <vector>

namespace TARN
{
namespace
{

size_t Count(const std::string& text, const std::string& word)
{
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

/// A geometry shader of a compiler context that the test declares and writes, compiled through the compile entry with the
/// SIMD driver.
struct SGeometryCompile
{
    explicit SGeometryCompile(RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C, CLIENT client = CLIENT::D3D10)
        : SGeometryCompile(MakePlatform(family), client)
    {
    }
    SGeometryCompile(const PLATFORM_STR& platform, CLIENT client)
        : compiler(MakeTestCompiler(platform, MakeAdapterInfo(platform.renderCoreFamily), client)),
          shader(MakeTestShader<CGeometryShader>(*compiler))
    {
    }

    ErrorCode Compile(std::string_view program, OPTIMIZER_LEVEL level = OPTIMIZER_LEVEL::LEVEL_1)
    {
        const ErrorCode assembled = Test::AssembleInto(*shader, program);
        if (!assembled.Succeeded())
            return assembled;
        DeleteCompilerOutput(record);
        return CompileGeometryShader(*shader, level, state, CreateGeometryShaderSimdCompileDriver, record);
    }

    ~SGeometryCompile() { DeleteCompilerOutput(record); }

    CRefPtr<CShaderCompiler> compiler;
    CRefPtr<CGeometryShader> shader;
    SGeometryShaderInputState state = {};
    SCompilerOutputGeometryShader_LoomC* record = nullptr;
};

TEST(GeometrySimdDriver, CompilesATriangleThatPassesItsVerticesOn)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SGeometryCompile compile(family);
        CGeometryShader& shader = *compile.shader;
        shader.DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
        shader.DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP);
        shader.DeclareMaxOutputVertexCount(3);
        shader.DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        shader.RecordVec4RetryRequest(true);
        ASSERT_TRUE(compile.Compile("MOV o0, v0{0}\nEMIT\nMOV o0, v0{1}\nEMIT\nMOV o0, v0{2}\nEMIT\nEND").Succeeded());
        ASSERT_TRUE(compile.record);
        // The factory tells the selector through the shader how the attempt ended.
        EXPECT_TRUE(shader.HasCompileSucceeded());
        EXPECT_FALSE(shader.IsVec4RetryRequested());
        EXPECT_EQ(compile.record->dispatchMode, 3u);
        // Counted at compile time, no control data; a vertex is its header and position, then o0: four slots.
        const SCompilerOutputGeometryShader_LoomC& record = *compile.record;
        EXPECT_EQ(record.hasStaticVertexCount, 1u);
        EXPECT_EQ(record.staticVertexCount, 3u);
        EXPECT_EQ(record.outputVertexSize, 4u);
        EXPECT_EQ(record.vertexHeaderLength, 1u);
        EXPECT_EQ(record.outputLength, 1u);
        EXPECT_EQ(record.controlDataSize, 0u);
        EXPECT_EQ(record.dispatchStartRegister, 2u) << "the header and the output handle";
        EXPECT_EQ(record.inputReadLength, 1u);
        EXPECT_EQ(record.verticesPerPrimitive, 3u);
        // Each vertex in two messages at slots 4v and 4v + 2; only the very last ends the thread.
        const std::string code =
            PrintCode({static_cast<const uint8_t*>(record.kernel.code), record.kernel.size}, compile.compiler->GetPlatform());
        EXPECT_EQ(Count(code, "send.urb"), 6u);
        EXPECT_EQ(Count(code, " eot "), 1u);
        EXPECT_NE(code.find("eot 0xa7"), std::string::npos) << code;
    }
}

TEST(GeometrySimdDriver, TheKernelWritesTheEntryThatTheRecordDescribes)
{
    // Worked out by hand: a vertex is its header and position (slots 0 and 1), the clip groups (2 and 3) where the program
    // has clip distances, then its outputs two a message; the control data's rows come first, and a count kept at run time
    // has slots 0 and 1 and the control data after it, every vertex written through the lanes' own offsets.
    struct SCase
    {
        const char* name;
        GSHADER_INPUT_PRIMITIVE_TYPE input;
        PRIMITIVE_TOPOLOGY_TYPE topology;
        uint32_t maxVertices;
        bool hasClipDistances;
        const char* program;
        std::vector<std::string> messages;
        uint32_t vertexSize;      ///< slots
        uint32_t headerLength;    ///< pairs of slots before the outputs of a vertex
        uint32_t outputLength;    ///< pairs of slots of the outputs
        uint32_t controlDataRows; ///< pairs of slots
        bool hasStaticVertexCount;
    };
    using INPUT = GSHADER_INPUT_PRIMITIVE_TYPE;
    using TOPOLOGY = PRIMITIVE_TOPOLOGY_TYPE;
    const SCase cases[] = {
        {"three vertices of two outputs",
         INPUT::TRIANGLE,
         TOPOLOGY::TRIANGLE_STRIP,
         3,
         false,
         "MOV o0, v0{0}\nMOV o1, v0{0}\nEMIT\nMOV o0, v0{1}\nEMIT\nMOV o0, v0{2}\nEMIT\nEND",
         {"@0", "@2", "@4", "@6", "@8", "@10 end"},
         4,
         1,
         1,
         0,
         true},
        {"clip distances behind the position",
         INPUT::TRIANGLE,
         TOPOLOGY::TRIANGLE_STRIP,
         3,
         true,
         "MOV o0, v0{0}\nMOV o1, v0{0}\nMOV o2, v0{0}\nEMIT\nEMIT\nEMIT\nEND",
         {"@0", "@2", "@4", "@6", "@8", "@10", "@12", "@14", "@16", "@18", "@20", "@22 end"},
         8,
         2,
         2,
         0,
         true},
        {"cut bits ahead of the vertices",
         INPUT::TRIANGLE,
         TOPOLOGY::TRIANGLE_STRIP,
         4,
         false,
         "MOV o0, v0{0}\nMOV o1, v0{0}\nEMIT\nCUT\nEMIT\nEMIT\nEND",
         {"@2", "@4", "@6", "@8", "@10", "@12", "@0 end"},
         4,
         1,
         1,
         1,
         true},
        {"stream ids ahead of the points",
         INPUT::POINT,
         TOPOLOGY::POINT_LIST,
         2,
         false,
         "MOV o0, v0{0}\nMOV o1, v0{0}\nEMIT_STREAM stream(0)\nEMIT_STREAM stream(1)\nEND",
         {"@2", "@4", "@6", "@8", "@0 end"},
         4,
         1,
         1,
         1,
         true},
        {"a count kept at run time",
         INPUT::TRIANGLE,
         TOPOLOGY::TRIANGLE_STRIP,
         3,
         false,
         "IF.nz v0{0}.x\nMOV o0, v0{0}\nMOV o1, v0{0}\nEMIT\nEND_IF\nEND",
         {"@0+", "@0+", "@0 end"},
         4,
         1,
         1,
         0,
         false},
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(testing::Message() << test.name << " on " << static_cast<uint32_t>(family));
            SGeometryCompile compile(family);
            CGeometryShader& shader = *compile.shader;
            shader.DeclareInputPrimitive(test.input);
            shader.DeclareOutputTopology(test.topology);
            shader.DeclareMaxOutputVertexCount(test.maxVertices);
            shader.DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
            shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
            shader.DeclareOutput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
            if (test.hasClipDistances)
                shader.DeclareOutput(2, SHADER_USAGE::CLIP_DISTANCE, 0, SHADER_MASK::XYZW);
            shader.GetProgramData().hasClipCullOutput = test.hasClipDistances;
            ASSERT_TRUE(compile.Compile(test.program).Succeeded());
            const SCompilerOutputGeometryShader_LoomC& record = *compile.record;
            EXPECT_EQ(TARN::Test::PrintUrbMessages({static_cast<const uint8_t*>(record.kernel.code), record.kernel.size},
                                                   compile.compiler->GetPlatform()),
                      test.messages);
            EXPECT_EQ(record.outputVertexSize, test.vertexSize);
            EXPECT_EQ(record.vertexHeaderLength, test.headerLength);
            EXPECT_EQ(record.outputLength, test.outputLength);
            EXPECT_EQ(record.controlDataSize, test.controlDataRows);
            EXPECT_EQ(record.hasStaticVertexCount != 0, test.hasStaticVertexCount);
            // A vertex is its header and its outputs, nothing more.
            EXPECT_EQ(2 * (record.vertexHeaderLength + record.outputLength), record.outputVertexSize);
        }
    }
}

TEST(GeometrySimdDriver, CompilesAShaderThatReadsItsInstance)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SGeometryCompile compile(family);
        CGeometryShader& shader = *compile.shader;
        shader.DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::POINT);
        shader.DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST);
        shader.DeclareMaxOutputVertexCount(1);
        shader.DeclareInvocationCount(4);
        shader.DeclareInvocationID();
        shader.DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        shader.DeclareTemporaryRegisters(1);
        ASSERT_TRUE(compile.Compile("U32_TO_F32 r0, geometry_instance_id.xxxx\nADD o0, v0{0}, r0\nEMIT\nEND").Succeeded());
        ASSERT_TRUE(compile.record);
        EXPECT_TRUE(shader.HasCompileSucceeded());
    }
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

/// A SIMD geometry driver that has not compiled, laying out the payload of the declarations that the geometry layer makes.
struct SGeometryPayloadBench
{
    SGeometryPayloadBench()
        : target(RENDER_CORE_FAMILY::LOOM_C, CLIENT::D3D10), shader(MakeTestShader<CGeometryShader>(target)),
          map(8, 4, 3, 8, 1, 0)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map.SetDeclarationContext(pool, declarations);
        shader->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
        shader->DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP);
        shader->DeclareMaxOutputVertexCount(3);
    }

    /// The payload register of each declaration as "usage(first,second)=register", in the order of the declarations.
    std::vector<std::string> LayOut()
    {
        driver = MakeRef<CGeometryShaderSimdCompileDriver>(target, *shader, key);
        driver->ReadInputPrimitive();
        CRefPtr<CGeometryShaderSimdTranslator> layer;
        EXPECT_TRUE(CreateGeometryShaderSimdTranslator(
                        layer, target.GetWorkarounds(), target.GetPlatform(), *shader, target.GetCapabilities().maxUserClipPlanes,
                        key, map,
                        {.inputVertexCount = 3, .emitCount = 3, .isInstanced = shader->GetGeometryData().invocationCount >= 2})
                        .Succeeded());
        EXPECT_TRUE(layer->BuildPayloadDeclarations().Succeeded());
        map.SetOwner(driver.Get());
        uint32_t value = 0;
        EXPECT_TRUE(driver->AssignPayloadRegisters(map, value).Succeeded());
        return Test::PrintPayloadBindings(declarations, map);
    }

    CTestTarget target;
    CRefPtr<CGeometryShader> shader;
    CSimdRegisterMapGeometry map;
    SGeometryShaderKey key = {};
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CGeometryShaderSimdCompileDriver> driver;
};

TEST(GeometrySimdDriver, AFailedCompileClearsTheOutcomeThatTheShaderKeeps)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_C})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        // Refused for its generation, or for want of a program.
        SGeometryCompile compile(family);
        CGeometryShader& shader = *compile.shader;
        shader.RecordCompileResult(ErrorCode::Ok());
        CRefPtr<CGeometryStageDriver> driver;
        ClearFailedCheck();
        EXPECT_FALSE(CreateGeometryShaderSimdCompileDriver(*shader.GetTarget(), shader, {}, driver).Succeeded());
        EXPECT_FALSE(shader.HasCompileSucceeded());
        EXPECT_EQ(driver, nullptr);
    }
}

TEST(GeometrySimdDriver, AProgramThatOutgrowsTheRegistersOfLoomCAsksForTheVec4Path)
{
    // More values live at once than a SIMD geometry thread has registers: LoomC refuses the SIMD compile and says why through
    // the shader, so that the selector compiles the vec4 driver; LoomD allocates anyway.
    constexpr uint32_t g_cLiveValues = 160;
    std::string program = "MOV r0, v0{0}\n";
    for (uint32_t value = 1; value < g_cLiveValues; ++value)
        program += "MUL r" + std::to_string(value) + ", r" + std::to_string(value - 1) + ", r" + std::to_string(value - 1) + "\n";
    for (uint32_t value = g_cLiveValues - 1; value-- > 0;)
        program += "ADD r" + std::to_string(value) + ", r" + std::to_string(value) + ", r" + std::to_string(value + 1) + "\n";
    program += "MOV o0, r0\nEMIT\nEND";
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SGeometryCompile compile(family);
        CGeometryShader& shader = *compile.shader;
        shader.DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::POINT);
        shader.DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST);
        shader.DeclareMaxOutputVertexCount(1);
        shader.DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        shader.DeclareTemporaryRegisters(g_cLiveValues);
        const bool isLoomC = family == RENDER_CORE_FAMILY::LOOM_C;
        ClearFailedCheck();
        EXPECT_EQ(compile.Compile(program).Succeeded(), !isLoomC);
        EXPECT_EQ(shader.HasCompileSucceeded(), !isLoomC);
        EXPECT_EQ(shader.IsVec4RetryRequested(), isLoomC);
        // Through the selector the shader compiles on either generation.
        DeleteCompilerOutput(compile.record);
        EXPECT_TRUE(CompileGeometryShader(shader, OPTIMIZER_LEVEL::LEVEL_1, compile.state,
                                          CreateGeometryShaderCompileDriverSelector, compile.record)
                        .Succeeded());
    }
}

TEST(GeometrySimdDriver, LaysOutThePayloadOfTheLayersDeclarations)
{
    // Three inputs of a triangle behind the header, the handles, two registers of three clip planes and one pair of
    // constants: four registers an input and four of padding, 16 a vertex; or, where the lanes run invocations of one
    // primitive, one register a pair of inputs, 2 a vertex. Either way a read brings the inputs in pairs.
    for (const uint32_t invocations : {1u, 3u})
    {
        SCOPED_TRACE(invocations);
        SGeometryPayloadBench bench;
        for (const uint32_t number : {0u, 1u, 2u})
            bench.shader->DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        bench.shader->DeclareConstantRegister(4);
        bench.shader->DeclareConstantRegister(5);
        bench.shader->DeclareInvocationCount(invocations);
        bench.key.clipPlaneMask = 0b10101;
        const std::vector<std::string> bindings = bench.LayOut();
        std::vector<std::string> expected = {"0(0,0)=r0", "44(0,0)=r1", "47(0,0)=r2", "47(1,0)=r3", "48(4,0)=r4"};
        const uint32_t perVertex = invocations == 1 ? 16 : 2;
        for (uint32_t vertex = 0; vertex < 3; ++vertex)
        {
            for (uint32_t slot = 0; slot < perVertex; ++slot)
                expected.push_back("49(" + std::to_string(vertex) + "," + std::to_string(perVertex * vertex + slot) + ")=r" +
                                   std::to_string(5 + perVertex * vertex + slot));
        }
        EXPECT_EQ(bindings, expected);
        EXPECT_EQ(bench.driver->GetInputReadLength(), 2u);
        EXPECT_EQ(bench.driver->GetInputReadOffset(), 1u);
    }
}

TEST(GeometrySimdDriver, InputsOfAllVerticesBeyondTheirRoomGoThroughHandles)
{
    struct SCase
    {
        uint32_t inputs;
        uint32_t invocations;
        bool isLarge;
    };
    // Three vertices: 5 inputs take 3 x 24 registers, 7 take 96, 9 take 120; eight invocations of one primitive share
    // a register between eight attributes.
    for (const SCase& test : {SCase{5, 1, false}, SCase{7, 1, false}, SCase{9, 1, true}, SCase{9, 2, false}})
    {
        SCOPED_TRACE(test.inputs);
        SGeometryPayloadBench bench;
        for (uint32_t number = 0; number < test.inputs; ++number)
            bench.shader->DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        bench.shader->DeclareInvocationCount(test.invocations);
        CGeometryShaderSimdCompileDriver driver(bench.target, *bench.shader, bench.key);
        driver.ReadInputPrimitive();
        ASSERT_TRUE(driver.CheckLargeInput().Succeeded());
        EXPECT_EQ(driver.IsLargeInput(), test.isLarge);
        bench.shader->GetGeometryData().refusesLargeInput = true;
        EXPECT_EQ(driver.CheckLargeInput().Succeeded(), !test.isLarge) << "a stage that refuses handles";
    }
    // The lanes of an instanced thread share one register of handles: eight vertices fit it, nine do not, and the compile
    // of such a patch fails, so that the selector takes the vec4 path.
    for (const SCase& test : {SCase{26, 2, true}, SCase{22, 2, false}})
    {
        const uint32_t vertices = test.isLarge ? 8 : 9;
        SCOPED_TRACE(vertices);
        SGeometryPayloadBench bench;
        bench.shader->DeclareInputPrimitive(
            GSHADER_INPUT_PRIMITIVE_TYPE{static_cast<uint32_t>(GSHADER_INPUT_PRIMITIVE_TYPE::PATCH_1) + vertices - 1});
        for (uint32_t number = 0; number < test.inputs; ++number)
            bench.shader->DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        bench.shader->DeclareInvocationCount(test.invocations);
        CGeometryShaderSimdCompileDriver driver(bench.target, *bench.shader, bench.key);
        driver.ReadInputPrimitive();
        ClearFailedCheck();
        EXPECT_EQ(driver.CheckLargeInput().Succeeded(), test.isLarge);
        EXPECT_TRUE(driver.IsLargeInput());
        if (g_cRecordsFailedChecks && !test.isLarge)
        {
            EXPECT_STREQ(GetFirstFailedCheck().reason,
                         "the handles of an instanced primitive of more vertices than one register holds");
        }
    }
}

TEST(GeometrySimdDriver, TheWalkFindsCutsStreamsAndFlowControl)
{
    struct SCase
    {
        const char* name;
        CLIENT client;
        PRIMITIVE_TOPOLOGY_TYPE topology;
        std::string_view program;
        SGeometrySimdEmitAnalysis expected;
    };
    const SCase cases[] = {
        {"Direct3D cuts after its last emit only",
         CLIENT::D3D10,
         PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP,
         "EMIT; EMIT; CUT; END",
         {.emitCount = 2}},
        {"OpenGL keeps any cut",
         CLIENT::OPENGL,
         PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP,
         "EMIT; EMIT; CUT; END",
         {.hasCut = true, .emitCount = 2}},
        {"a cut that an emit follows",
         CLIENT::D3D10,
         PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP,
         "EMIT; CUT; EMIT; END",
         {.hasCut = true, .emitCount = 2}},
        {"one stream only",
         CLIENT::D3D10,
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST,
         "EMIT_STREAM stream(2); EMIT_STREAM stream(2); END",
         {.emitCount = 2, .streamIndex = 2}},
        {"two streams",
         CLIENT::D3D10,
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST,
         "EMIT_STREAM stream(1); EMIT_STREAM stream(2); END",
         {.changesStream = true, .emitCount = 2, .streamIndex = 2}},
        {"an emit in a loop",
         CLIENT::D3D10,
         PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP,
         "LOOP; EMIT; CUT; EMIT; END_LOOP; END",
         {.isUnderFlowControl = true, .hasCut = true}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        CTestTarget target(RENDER_CORE_FAMILY::LOOM_C, test.client);
        CRefPtr<CGeometryShader> shader = MakeTestShader<CGeometryShader>(target);
        shader->DeclareOutputTopology(test.topology);
        CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        ASSERT_TRUE(main);
        CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble(test.program);
        main->SetInstructions(*list);
        ASSERT_TRUE(shader->AddFunction(*main).Succeeded());
        const SGeometryShaderKey key = {};
        CGeometryShaderSimdCompileDriver driver(target, *shader, key);
        SGeometrySimdEmitAnalysis found;
        ASSERT_TRUE(driver.AnalyzeEmitsAndCuts(found).Succeeded());
        EXPECT_EQ(found.isUnderFlowControl, test.expected.isUnderFlowControl);
        EXPECT_EQ(found.changesStream, test.expected.changesStream);
        EXPECT_EQ(found.hasCut, test.expected.hasCut);
        EXPECT_EQ(found.emitCount, test.expected.emitCount);
        EXPECT_EQ(found.streamIndex, test.expected.streamIndex);
    }
}

TEST(GeometrySimdDriver, OddOpenGLTrianglesRunTheRotatedKernelBehindTheSelection)
{
    // RIQ rotates the vertices of odd triangles.
    SGeometryCompile compile(MakePlatform(RENDER_CORE_FAMILY::LOOM_C, PRODUCT_FAMILY::RIQ, 9), CLIENT::OPENGL);
    ASSERT_TRUE(compile.compiler->Has(WORKAROUND::ROTATE_TRIANGLE_VERTICES));
    CGeometryShader& shader = *compile.shader;
    shader.DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
    shader.DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP);
    shader.DeclareMaxOutputVertexCount(1);
    shader.DeclareInvocationCount(2);
    shader.DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    ASSERT_TRUE(compile.Compile("MOV o0, v0{0}\nEMIT\nEND").Succeeded());
    const SCompilerOutputGeometryShader_LoomC& record = *compile.record;
    const std::string code =
        PrintCode({static_cast<const uint8_t*>(record.kernel.code), record.kernel.size}, compile.compiler->GetPlatform());
    // The selection, then the rotated code and the main code, each ending its thread.
    EXPECT_EQ(Count(code, " eot "), 2u) << code;
    const size_t selection = code.find("cmp");
    ASSERT_NE(selection, std::string::npos) << code;
    EXPECT_LT(code.find("and"), selection);
    EXPECT_LT(selection, code.find("if"));
    EXPECT_LT(code.find("if"), code.find("endif"));
    EXPECT_NE(code.find("0x50001"), std::string::npos) << code;
    // The jump into the main code passes itself, the end of the conditional and the rotated code: 64 bytes here.
    EXPECT_NE(code.find("add (1) ip:ud ip:ud 64:d"), std::string::npos) << code;
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

TEST(GeometrySimdDriver, EachRefusedAllocationOfACompileLeaksNothing)
{
    // The IL preparation tolerates some refusals, so not every one fails the compile; none may leak, and a failure is "out of
    // memory" or, where a step reads a refused allocation as a refusal of the shader, "failed".
    uint32_t failedCompiles = 0;
    for (uint64_t permitted = 0;; ++permitted)
    {
        TARN::Test::CAllocationWatch watch;
        bool hasFailed = false;
        {
            SGeometryCompile compile(RENDER_CORE_FAMILY::LOOM_D);
            CGeometryShader& shader = *compile.shader;
            shader.DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::LINE);
            shader.DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP);
            shader.DeclareMaxOutputVertexCount(4);
            shader.DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
            shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
            watch.FailAfter(permitted);
            const ErrorCode status = compile.Compile("MOV o0, v0{0}\nEMIT\nCUT\nMOV o0, v0{1}\nEMIT\nEMIT\nEND");
            hasFailed = watch.HasFailed();
            watch.StopFailing();
            if (!hasFailed)
            {
                EXPECT_TRUE(status.Succeeded());
            }
            failedCompiles += !status.Succeeded();
        }
        ASSERT_EQ(watch.LiveBlocks(), 0) << "refusing allocation " << permitted;
        if (!hasFailed)
            break;
    }
    EXPECT_GT(failedCompiles, 0u);
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

TEST(GeometrySimdDriver, CompilesEachWayOfCountingAndReadingInputs)
{
    struct SCase
    {
        const char* name;
        uint32_t inputs;
        std::string_view program;
        bool isLargeInput;
        bool hasStaticVertexCount;
        uint32_t controlDataSize;
    };
    const SCase cases[] = {
        {"counted when compiling, with cut bits", 1, "MOV o0, v0{0}\nEMIT\nCUT\nMOV o0, v0{1}\nEMIT\nEMIT\nEND", false, true, 1},
        {"counted at run time", 1, "IF.nz v0{0}.x\nMOV o0, v0{2}\nEMIT\nEND_IF\nEND", false, false, 0},
        {"inputs read through handles", 9, "ADD_F32 o0, v0{0}, v8{2}\nEMIT\nEND", true, true, 0},
    };
    for (const SCase& test : cases)
    {
        for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
        {
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
            {
                SCOPED_TRACE(testing::Message()
                             << test.name << " on " << static_cast<uint32_t>(family) << " at " << static_cast<uint32_t>(level));
                SGeometryCompile compile(family);
                CGeometryShader& shader = *compile.shader;
                shader.DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
                shader.DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP);
                shader.DeclareMaxOutputVertexCount(6);
                for (uint32_t number = 0; number < test.inputs; ++number)
                    shader.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
                ASSERT_TRUE(compile.Compile(test.program, level).Succeeded());
                const SCompilerOutputGeometryShader_LoomC& record = *compile.record;
                EXPECT_EQ(record.includesVertexHandles != 0, test.isLargeInput);
                EXPECT_EQ(record.hasStaticVertexCount != 0, test.hasStaticVertexCount);
                EXPECT_EQ(record.controlDataSize, test.controlDataSize);
                EXPECT_EQ(record.inputReadLength, test.isLargeInput ? 0u : 1u);
                const std::string code = PrintCode({static_cast<const uint8_t*>(record.kernel.code), record.kernel.size},
                                                   compile.compiler->GetPlatform());
                EXPECT_EQ(Count(code, " eot "), 1u) << code;
            }
        }
    }
}

/// A geometry shader of triangles, or of the primitives of `input`, that the model runs, `invocations` a primitive: three
/// inputs of each vertex, a position and one more output.
Test::SCheckedShader ModelledShader(std::string program, PRIMITIVE_TOPOLOGY_TYPE topology, uint32_t invocations = 1,
                                    GSHADER_INPUT_PRIMITIVE_TYPE input = GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE)
{
    return Test::SCheckedShader::FromIL(SHADER_TYPE::GEOMETRY, [=](CShader& built) {
        auto& shader = static_cast<CGeometryShader&>(built);
        shader.DeclareInputPrimitive(input);
        shader.DeclareInvocationCount(invocations);
        if (program.find("geometry_instance_id") != std::string::npos)
            shader.DeclareInvocationID();
        shader.DeclareOutputTopology(topology);
        shader.DeclareMaxOutputVertexCount(4);
        shader.DeclareTemporaryRegisters(2);
        // The primitive id is declared where the program reads it.
        shader.GetProgramData().declaresPrimitiveId = program.find("primitive_id") != std::string::npos;
        shader.DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        for (uint32_t number = 1; number < 3; ++number)
            shader.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        shader.DeclareOutput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        return Test::AssembleInto(shader, program);
    });
}

TEST(GeometrySimdDriver, KernelsEmitOnTheKernelModelWhatTheirShadersSay)
{
    // Each input vertex must lie in its registers of the payload, each vertex in its slots of the entry after the control
    // data, and the cut bits, the stream ids and a count made at run time where the model reads them.
    const struct
    {
        const char* what;
        const char* program;
        PRIMITIVE_TOPOLOGY_TYPE topology;
        uint32_t invocations = 1;
        /// The lanes of the check.
        uint32_t width = 8;
        GSHADER_INPUT_PRIMITIVE_TYPE input = GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE;
    } cases[] = {
        {"vertices counted when compiling, with cuts before, between and after them",
         "CUT; MOV o0, v0{0}; MOV o1, v2{1}; EMIT; CUT; MOV o0, v1{2}; EMIT; "
         "ADD o1, v2{0}, v1{1}; EMIT; CUT; END",
         PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP},
        {"vertices counted at run time",
         "MOV o0, v0{1}; MOV o1, v1{0}; EMIT; IF.nz v2{2}.x; MOV o1, v2{2}; EMIT; "
         "END_IF; EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP},
        {"a cut made at run time, in every lane",
         "MOV o0, v0{1}; MOV o1, v1{0}; EMIT; IF.nz v2{2}.x; MOV o1, v2{2}; EMIT; CUT; "
         "END_IF; EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP},
        {"more vertices than the shader's maximum, counted when compiling",
         "MOV o0, v0{0}; MOV o1, v1{0}; EMIT; EMIT; CUT; EMIT; EMIT; MOV o1, v2{1}; EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP},
        {"more vertices than the shader's maximum, counted at run time",
         "MOV o0, v0{0}; MOV o1, v1{0}; EMIT; EMIT; IF.nz v2{2}.x; EMIT; EMIT; END_IF; MOV o1, v2{1}; EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP},
        // The primitive id is one value, which each channel of a four-channel read takes.
        {"the primitive id in every channel", "MOV o0, v0{0}; MOV o1, primitive_id; EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST},
        {"points to two streams",
         "MOV o0, v0{0}; MOV o1, v1{1}; EMIT_STREAM stream(1); MOV o1, v2{2}; "
         "EMIT_STREAM stream(0); END",
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST},
        // Each lane reads its own dword of the registers that the run-time vertex picks.
        {"inputs read at a vertex that differs between lanes",
         "AND r0.x, v0{0}.x, l(1); MOV o0, v1{r0.x}; MOV o1, v2{r0.x}; EMIT; END", PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST},
        {"inputs read at a run-time vertex in a loop",
         "MOV r0.x, l(2); LOOP; CMP_I32.lt r0.y, r0.x, l(0); BREAK_IF.nz r0.y; MOV o0, v0{r0.x}; MOV o1, -v1{r0.x}; EMIT; "
         "ADD_I32 r0.x, r0.x, l(-1); END_LOOP; END",
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST},
        // The multiply-adds keep the rounding error of the product, which the IL rounded away; the comparison takes the
        // emitted vertices of the IL evaluated with that liberty too.
        {"products whose rounding error a fused multiply-add keeps",
         "MUL_F32 r0, v0{0}, l(0.4, 0.4, 0.4, 0.4); MAD_F32 o0, v0{0}, l(0.4, 0.4, 0.4, 0.4), -r0; "
         "MOV r1.x, -r0.x; MOV r1.y, v0{0}.x; DOT2_F32 o1.x, r1, l(1.0, 0.4, 0.0, 0.0); MOV o1.yzw, v1{0}; EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST},
        // A thread runs invocations of one primitive, one a lane, and each lane's invocation is the thread's first one
        // plus its lane; the inputs lie two a register, shared by the lanes. Of twelve invocations the last four take a
        // second thread, whose lanes past them are off.
        {"three invocations of each primitive",
         "U32_TO_F32 r0, geometry_instance_id.xxxx; ADD o0, v0{0}, r0; MOV o1, v2{1}; EMIT; MUL o1, v1{2}, r0; EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP, 3},
        {"twelve invocations of each primitive, two threads of it, counting their vertices at run time",
         "MOV o0, v1{1}; MOV o1, v0{0}; EMIT; CMP_I32.lt r0.x, geometry_instance_id.x, l(9); IF.nz r0.x; "
         "U32_TO_F32 r1, geometry_instance_id.xxxx; MUL o1, v2{2}, r1; EMIT; CUT; END_IF; EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP, 12, 16},
        // Six vertices of sixteen registers each fill the room of pushed inputs.
        {"triangles with adjacency", "MOV o0, v0{5}; MOV o1, v1{3}; EMIT; ADD o1, v2{4}, v1{1}; EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP, 1, 8, GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY},
        {"invocations of triangles with adjacency",
         "U32_TO_F32 r0, geometry_instance_id.xxxx; MUL o0, v0{5}, r0; MOV o1, v2{3}; EMIT; END",
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST, 2, 8, GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY},
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const auto& entry : cases)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", " << entry.what);
            TARN::Test::SKernelCheck check;
            check.family = family;
            check.width = entry.width;
            check.shader = ModelledShader(entry.program, entry.topology, entry.invocations, entry.input);
            CKernelModel model;
            EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
        }
    }
}

/// Runs the kernel model and keeps whether the record said that the input vertices are read through their handles.
class CHandleRecordingModel final : public TARN::Test::IMachineModel
{
public:
    TARN::Test::SMachineResult Run(const TARN::Test::SMachineRun& run) override
    {
        pullsInputs = static_cast<const SCompilerOutputGeometryShader_LoomC*>(run.output)->includesVertexHandles != 0;
        return m_model.Run(run);
    }

    bool pullsInputs = false;

private:
    CKernelModel m_model;
};

TEST(GeometrySimdDriver, InputVerticesReadThroughTheirHandlesEmitOnTheKernelModelWhatTheirShadersSay)
{
    // Too many inputs to push: the payload holds a register of handles for each vertex, a dword a lane, and the kernel
    // reads each input from the entry that its lane's handle names, behind the vertex header, the declared inputs one slot
    // each in order. An undeclared input must leave no slot; a vertex picked at run time must take its lane's handle.
    const struct
    {
        const char* what;
        const char* program;
        GSHADER_INPUT_PRIMITIVE_TYPE input;
        std::vector<uint32_t> inputs;
        PRIMITIVE_TOPOLOGY_TYPE topology = PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP;
        /// An input of clip distances gives each vertex a header of two registers.
        bool hasClipInput = false;
    } cases[] = {
        {"a triangle of eleven inputs, the tenth left out",
         "MOV o0, v0{2}; MOV o1, v11{0}; EMIT; ADD o1, v9{1}, v4{2}; MOV o0, v8{0}; EMIT; MUL o1, v11{2}, v1{1}; EMIT; END",
         GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}},
        {"vertices picked at run time, another in each lane",
         "AND r0.x, v0{0}.x, l(1); ADD_I32 r0.y, r0.x, l(1); MOV o0, v7{r0.x}; MOV o1, v10{r0.y}; EMIT; "
         "MOV r0.x, l(2); LOOP; CMP_I32.lt r0.y, r0.x, l(0); BREAK_IF.nz r0.y; MOV o0, v0{r0.x}; MOV o1, -v3{r0.x}; EMIT; "
         "ADD_I32 r0.x, r0.x, l(-1); END_LOOP; END",
         GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST},
        {"triangles with adjacency, six vertices of five inputs",
         "MOV o0, v0{5}; MOV o1, v4{3}; EMIT; ADD o1, v2{4}, v3{1}; MOV o0, v0{0}; EMIT; END",
         GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY,
         {0, 1, 2, 3, 4}},
        {"clip distances among the inputs, and the primitive id in front of the handles",
         "U32_TO_F32 r0, primitive_id.xxxx; ADD o0, v1{2}, r0; MOV o1, v9{0}; EMIT; MUL o1, v5{1}, r0; EMIT; END",
         GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP,
         true},
        {"a patch of seventeen control points",
         "MOV o0, v0{16}; MOV o1, v2{3}; EMIT; CUT; ADD o1, v2{16}, v0{15}; MOV o0, v0{0}; EMIT; END",
         GSHADER_INPUT_PRIMITIVE_TYPE{static_cast<uint32_t>(GSHADER_INPUT_PRIMITIVE_TYPE::PATCH_1) + 16},
         {0, 2}},
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const auto& entry : cases)
        {
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
            {
                SCOPED_TRACE(testing::Message()
                             << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ", " << entry.what);
                TARN::Test::SKernelCheck check;
                check.family = family;
                check.level = level;
                check.shader = TARN::Test::SCheckedShader::FromIL(SHADER_TYPE::GEOMETRY, [=](CShader& built) {
                    auto& shader = static_cast<CGeometryShader&>(built);
                    shader.DeclareInputPrimitive(entry.input);
                    shader.DeclareOutputTopology(entry.topology);
                    shader.DeclareMaxOutputVertexCount(4);
                    shader.DeclareTemporaryRegisters(2);
                    shader.GetProgramData().declaresPrimitiveId =
                        std::string(entry.program).find("primitive_id") != std::string::npos;
                    for (const uint32_t number : entry.inputs)
                    {
                        const SHADER_USAGE usage = number == 0                         ? SHADER_USAGE::POSITION
                                                   : number == 1 && entry.hasClipInput ? SHADER_USAGE::CLIP_DISTANCE
                                                                                       : SHADER_USAGE::NONE;
                        shader.DeclareInput(number, usage, SHADER_MASK::XYZW);
                    }
                    shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
                    shader.DeclareOutput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
                    return TARN::Test::AssembleInto(shader, entry.program);
                });
                for (const uint32_t seed : {1u, 2u})
                {
                    check.seed = seed;
                    CHandleRecordingModel model;
                    const std::string difference = TARN::Test::CheckKernel(check, &model).difference;
                    // A patch takes the vec4 path on LoomC, whose model has other rows.
                    if (difference.rfind("not compiled", 0) == 0 || (!model.pullsInputs && family == RENDER_CORE_FAMILY::LOOM_C))
                        continue;
                    EXPECT_TRUE(model.pullsInputs) << "seed " << seed;
                    EXPECT_EQ(difference, "") << "seed " << seed;
                }
            }
        }
    }
}

} // namespace
} // namespace TARN
