#include "translate/stages/geometry/geometry_vec4_translator.h"

#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/target/capabilities.h"
#include "il/instruction_list.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/urb/urb_instruction.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/translate/stages/vec4_stage_text.h"

#include <tarn/shader_input_decl.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// A geometry layer on the vec4 path over a shader whose declarations each test writes, with the block it translates
/// into. The map is made with the layer, from the modes.
struct SGeometryVec4Bench
{
    explicit SGeometryVec4Bench(RENDER_CORE_FAMILY family = LOOM_A, CLIENT client = CLIENT::D3D10)
        : target(family, client), shader(MakeTestShader<CGeometryShader>(target))
    {
        EXPECT_TRUE(pool.Initialize());
        shader->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
        shader->DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP);
        shader->DeclareMaxOutputVertexCount(3);
        modes.dispatchMode = VEC4_DISPATCH::DUAL_OBJECT;
    }

    CVec4RegisterMapGeometry& Map()
    {
        if (!map)
        {
            const uint32_t vertices = shader->GetInputPrimitiveInfo().vertexCount;
            map = MakeRef<CVec4RegisterMapGeometry>(modes.dispatchMode == VEC4_DISPATCH::SINGLE ? 2 : 1, 8, 8, vertices, 32, 1,
                                                    static_cast<uint32_t>(modes.dispatchMode),
                                                    static_cast<GEOMETRY_TABLE_MODE>(modes.instancingMode));
            EXPECT_TRUE(map->Initialize().Succeeded());
            map->SetDeclarationContext(pool, declarations);
        }
        return *map;
    }

    /// Makes the layer once the shader, the key and the modes are as the test wants them.
    ErrorCode Make()
    {
        const uint32_t width = modes.dispatchMode == VEC4_DISPATCH::SINGLE ? 4 : 8;
        const auto factory =
            target.GetRenderCoreFamily() <= LOOM_B ? CreateGeometryShaderVec4Translator : CreateGeometryShaderVec4TranslatorLoomC;
        return factory(layer, target.GetWorkarounds(), width, target.GetPlatform(), *shader, target.GetCapabilities(), &key,
                       Map(), modes);
    }

    CGeometryShaderVec4Translator& Layer()
    {
        if (!layer)
        {
            EXPECT_TRUE(Make().Succeeded());
        }
        return *layer;
    }

    /// Translates the IL text as the main function's instructions, one after another.
    ErrorCode Translate(const char* text)
    {
        list = TARN::Test::Assemble(text);
        for (uint32_t index = 0; index < list->GetCount(); ++index)
            TARN_TRY(Layer().TranslateInstruction(index, *list, block));
        return ErrorCode::Ok();
    }

    /// Translates the main function of the IL text, thread prologue and epilogue included.
    ErrorCode TranslateMain(const char* text)
    {
        CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        if (!main)
            return ErrorCode::OutOfMemory();
        list = TARN::Test::Assemble(text);
        main->SetInstructions(*list);
        TARN_TRY(shader->AddFunction(*main));
        // The optimizer numbers the end-of-emission label before any function.
        Layer().PrepareStageNumbering();
        return Layer().BeginFunction(*main, block);
    }

    std::string PrintDeclarations() const
    {
        std::string text;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : declarations)
        {
            const SPayloadItem& item = declaration->Item();
            text += std::to_string(static_cast<uint32_t>(item.usage)) + "(" + std::to_string(item.parameters[0]) + "," +
                    std::to_string(item.parameters[1]) + ")";
            if (declaration->Destination(0).RegisterCount() != 1)
                text += "x" + std::to_string(declaration->Destination(0).RegisterCount());
            text += " ";
        }
        return text;
    }

    std::map<uint32_t, std::string> Names()
    {
        CVec4RegisterMapGeometry& geometry = Map();
        std::map<uint32_t, std::string> names = {{geometry.GetHeaderRegisterA(), "ha"},
                                                 {geometry.GetHeaderRegisterB(), "hb"},
                                                 {geometry.GetClipDistanceLowRegister(), "clip0"},
                                                 {geometry.GetClipDistanceHighRegister(), "clip1"},
                                                 {geometry.GetUrbHeaderRegister(), "urb"},
                                                 {geometry.GetCounterRegister(), "n"},
                                                 {geometry.GetScratchRegister(), "t"},
                                                 {geometry.GetReadHeaderRegister(), "rh"},
                                                 {geometry.GetReadResultRegister(), "rr"},
                                                 {geometry.GetSecondReadRegister(), "rr2"},
                                                 {geometry.GetAtomicHeaderRegister(), "ah"},
                                                 {geometry.GetThreadHeaderRegister(), "th"},
                                                 {geometry.GetVertexIndexRegister(), "vi"},
                                                 {geometry.GetSelectFlagRegister(), "f"},
                                                 {geometry.GetBitSelectRegister(), "sel"},
                                                 {geometry.GetStreamScratchRegister(), "ss"},
                                                 {geometry.GetPrimitiveIdPayloadRegister(), "pid"},
                                                 {geometry.GetPrimitiveIdRegister(), "prim"}};
        // Without handles the table's first register is register 0.
        if (modes.instancingMode != 0)
            names.emplace(geometry.GetFirstInputHandleRegister(), "hnd");
        for (uint32_t index = 0; index < 16; ++index)
            names.emplace(geometry.GetControlDataRegister(index), "cd" + std::to_string(index));
        for (uint32_t number = 0; number < 24; ++number)
        {
            names.emplace(geometry.GetThirdTableRegister(number), "o" + std::to_string(number));
            names.emplace(geometry.GetFile2Register(number), "v" + std::to_string(number));
        }
        for (uint32_t slot = 0; slot < CVec4RegisterMap::STAGE_BANK_LENGTH; ++slot)
            names.emplace(geometry.GetBankRegister(0, slot), "b" + std::to_string(slot));
        for (uint32_t index = 0; index < 2; ++index)
        {
            names.emplace(geometry.GetInputCompactionRegister(index), "itab" + std::to_string(index));
            names.emplace(geometry.GetOutputCompactionRegister(index), "otab" + std::to_string(index));
            names.emplace(geometry.GetClipPlaneRegister(index), "plane" + std::to_string(index));
        }
        return names;
    }

    std::string Text() { return TARN::Test::PrintVec4StageBlock(block, Map(), Names()); }

    /// Each URB write as "@offset slots... [per-slot] [end]", the header left out.
    std::vector<std::string> PrintWrites()
    {
        std::map<uint32_t, std::string> names = Names();
        std::vector<std::string> writes;
        for (const CIRInstruction& instruction : block)
        {
            if (instruction.Opcode() != IR_OPCODE::VEC4_URB_WRITE && instruction.Opcode() != IR_OPCODE::VEC4_URB_WRITE_SINGLE)
                continue;
            const SUrbSettings& settings = static_cast<const CIRUrbInstruction&>(instruction).Settings();
            std::string text = "@" + std::to_string(settings.offset);
            for (const SIROperand& source : instruction.Sources().subspan(1))
                text += " " + names[source.Register()];
            if (settings.perSlotOffsets)
                text += " per-slot";
            if (instruction.EndsThread())
                text += " end";
            writes.push_back(text);
        }
        return writes;
    }

    uint32_t Count(IR_OPCODE opcode) const
    {
        uint32_t count = 0;
        for (const CIRInstruction& instruction : block)
            count += instruction.Opcode() == opcode ? 1 : 0;
        return count;
    }

    CTestTarget target;
    CRefPtr<CGeometryShader> shader;
    SGeometryShaderKey key = {};
    SGeometryVec4Modes modes;
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CVec4RegisterMapGeometry> map;
    CRefPtr<CGeometryShaderVec4Translator> layer;
    CRefPtr<CShaderInstructionList> list;
    CIRInstructionList block{pool};
};

TEST(GeometryVec4Factory, ServesEachFamilyWithTheClassOfItsGeneration)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D, NEWEST})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SGeometryVec4Bench bench(family);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        bench.modes.dispatchMode = VEC4_DISPATCH::DUAL_INSTANCE;
        CGeometryShaderVec4Translator& layer = bench.Layer();
        EXPECT_TRUE(layer.IsVec4Path());
        EXPECT_EQ(layer.GetStageCode(), 2u) << "the dispatch mode";
        EXPECT_EQ(layer.GetStageInstanceCount(), 3u) << "the vertices of a triangle";
    }
    // Each factory refuses the other's families.
    SGeometryVec4Bench bench(LOOM_C);
    CRefPtr<CGeometryShaderVec4Translator> made;
    EXPECT_FALSE(CreateGeometryShaderVec4Translator(made, bench.target.GetWorkarounds(), 8, bench.target.GetPlatform(),
                                                    *bench.shader, bench.target.GetCapabilities(), &bench.key, bench.Map(),
                                                    bench.modes)
                     .Succeeded());
    SGeometryVec4Bench older(LOOM_B);
    EXPECT_FALSE(CreateGeometryShaderVec4TranslatorLoomC(made, older.target.GetWorkarounds(), 8, older.target.GetPlatform(),
                                                         *older.shader, older.target.GetCapabilities(), &older.key, older.Map(),
                                                         older.modes)
                     .Succeeded());
    EXPECT_FALSE(made);
}

TEST(GeometryVec4Modes, TheControlDataFollowTheTopologyTheFlagsAndTheLimit)
{
    struct SCase
    {
        const char* name;
        PRIMITIVE_TOPOLOGY_TYPE topology;
        bool mayUseStreamIds;
        bool mayUseCutBits;
        uint32_t limit;
        bool succeeds;
        GEOMETRY_CONTROL_DATA_MODE mode;
        uint32_t size;
    };
    using enum GEOMETRY_CONTROL_DATA_MODE;
    const SCase cases[] = {
        {"300 cut bits take two units", PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP, false, true, 300, true, CUT_BITS, 2},
        {"no cuts, no control data", PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP, false, false, 300, true, NONE, 0},
        {"points never cut", PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST, false, true, 300, true, NONE, 0},
        {"300 stream ids of points take three units", PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST, true, true, 300, true, STREAM_IDS, 3},
        {"2048 cut bits fill the registers", PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP, false, true, 2048, true, CUT_BITS, 8},
        {"2049 cut bits do not fit", PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP, false, true, 2049, false, CUT_BITS, 0},
        {"1025 stream ids do not fit", PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST, true, false, 1025, false, STREAM_IDS, 0},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryVec4Bench bench;
        bench.shader->DeclareOutputTopology(test.topology);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        bench.modes = {.mayUseStreamIds = test.mayUseStreamIds,
                       .mayUseCutBits = test.mayUseCutBits,
                       .vertexLimit = test.limit,
                       .dispatchMode = VEC4_DISPATCH::DUAL_OBJECT};
        const ErrorCode status = bench.Make();
        EXPECT_EQ(status.Succeeded(), test.succeeds);
        if (!test.succeeds)
        {
            EXPECT_EQ(status.word, ErrorCode::Failed().word);
            continue;
        }
        EXPECT_EQ(bench.layer->GetControlDataMode(), test.mode);
        EXPECT_EQ(bench.layer->GetControlDataSize(), test.size);
        EXPECT_EQ(bench.layer->GetCompileTimeUrbOffset(), test.size) << "the vertices follow the control data";
    }
}

TEST(GeometryVec4Modes, RunTimeCountersTakeTheDeclaredMaximumAndTheirLabel)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareMaxOutputVertexCount(600);
    bench.modes.emissionMode = 1;
    bench.modes.mayUseCutBits = true;
    bench.modes.vertexLimit = 1;
    CGeometryShaderVec4Translator& layer = bench.Layer();
    EXPECT_FALSE(layer.HasCompileTimeCounters());
    EXPECT_TRUE(layer.HasRunTimeCutBits());
    EXPECT_EQ(layer.GetControlDataSize(), 3u) << "600 cut bits";
    uint32_t first = 0;
    ASSERT_TRUE(layer.AllocateLabel(first).Succeeded());
    layer.PrepareStageNumbering();
    EXPECT_EQ(layer.GetGeometryCounter(), first + 1) << "the end-of-emission label comes from the layer's counter";
}

TEST(GeometryVec4Modes, OneOutputRegisterWithoutAHeaderIsWrittenAsOneRegister)
{
    struct SCase
    {
        const char* name;
        RENDER_CORE_FAMILY family;
        CLIENT client;
        bool hasVertexHeader;
        uint32_t emissionMode;
        bool isSingleRegister;
        uint32_t urbOffset;
    };
    const SCase cases[] = {
        {"Direct3D", LOOM_A, CLIENT::D3D10, false, 0, true, 2},
        {"with a header", LOOM_A, CLIENT::D3D10, true, 0, false, 1},
        // OpenGL without a position takes the header as it is, and so keeps the usual layout.
        {"OpenGL without a position", LOOM_B, CLIENT::OPENGL, false, 0, false, 1},
        // LoomC never doubles the offset and puts the vertex count in front with run-time counters.
        {"LoomC", LOOM_C, CLIENT::D3D10, false, 0, true, 1},
        {"LoomC, run-time counters", LOOM_C, CLIENT::D3D10, true, 1, false, 2},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryVec4Bench bench(test.family, test.client);
        bench.shader->DeclareOutput(0, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
        bench.modes.hasVertexHeader = test.hasVertexHeader;
        bench.modes.emissionMode = test.emissionMode;
        bench.modes.mayUseCutBits = true;
        bench.modes.vertexLimit = 3;
        // Without a position a header has to be taken as it is: LoomC does for every client.
        if (test.hasVertexHeader && test.family <= LOOM_B)
            bench.shader->DeclareOutput(1, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        CGeometryShaderVec4Translator& layer = bench.Layer();
        EXPECT_EQ(layer.UsesSingleRegisterVertices(), test.isSingleRegister);
        EXPECT_EQ(layer.GetCompileTimeUrbOffset(), test.urbOffset);
    }
}

TEST(GeometryVec4Modes, TheScanRefusesThreeClipRegistersAndAMissingPosition)
{
    SGeometryVec4Bench threeRegisters;
    threeRegisters.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    for (uint32_t number = 1; number <= 3; ++number)
        threeRegisters.shader->DeclareOutput(number, SHADER_USAGE::CLIP_DISTANCE, number, SHADER_MASK::X);
    EXPECT_EQ(threeRegisters.Make().word, ErrorCode::Failed().word);

    SGeometryVec4Bench noPosition;
    noPosition.shader->DeclareOutput(0, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
    EXPECT_EQ(noPosition.Make().word, ErrorCode::Failed().word);
    // OpenGL takes such a header as it is.
    SGeometryVec4Bench openGL(LOOM_A, CLIENT::OPENGL);
    openGL.shader->DeclareOutput(0, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
    EXPECT_TRUE(openGL.Make().Succeeded());
}

// ---- The payload

TEST(GeometryVec4Payload, DeclaresTheHeaderThePlanesTheConstantsAndEveryInputVertex)
{
    // Geometry usages: 0 header, 39 primitive id, 40 handles, 41 clip planes, 42 constants, 43 inputs.
    struct SCase
    {
        const char* name;
        GSHADER_INPUT_PRIMITIVE_TYPE primitive;
        VEC4_DISPATCH dispatch;
        uint32_t instancing;
        uint32_t planes;
        std::string declarations;
    };
    const std::string constants = "42(0,0) 42(1,0) 42(2,0) 42(3,0) ";
    const SCase cases[] = {
        // Six vertices of inputs 0 and 2 out of three registers: entries 0, 2, 3, 5, ..., 15, 17.
        {"triangles with adjacency", GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY, VEC4_DISPATCH::SINGLE, 0, 0x15,
         "0(0,0)x2 41(0,0)x2 41(1,0)x2 " + constants +
             "43(0,0) 43(0,2) 43(1,3) 43(1,5) 43(2,6) 43(2,8) 43(3,9) 43(3,11) 43(4,12) 43(4,14) 43(5,15) 43(5,17) "
             "43(0,0)x12 "},
        // Registers 0 and 1 share an entry, as do 2 and 3.
        {"pairs in dual-instance dispatch", GSHADER_INPUT_PRIMITIVE_TYPE::LINE, VEC4_DISPATCH::DUAL_INSTANCE, 0, 0,
         "0(0,0) " + constants + "43(0,0) 43(0,1) 43(1,2) 43(1,3) 43(0,0)x4 "},
        {"inputs through their handles", GSHADER_INPUT_PRIMITIVE_TYPE::POINT, VEC4_DISPATCH::DUAL_OBJECT, 1, 0x1,
         "0(0,0) 40(0,0) 41(0,0) " + constants},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryVec4Bench bench;
        bench.shader->DeclareInputPrimitive(test.primitive);
        bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        bench.shader->DeclareInput(2, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
        bench.shader->DeclareConstantRegister(0);
        bench.shader->DeclareConstantRegister(3);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        bench.modes.dispatchMode = test.dispatch;
        bench.modes.instancingMode = test.instancing;
        bench.key.clipPlaneMask = test.planes;
        ASSERT_TRUE(bench.Layer().BuildPayloadDeclarations().Succeeded());
        EXPECT_EQ(bench.PrintDeclarations(), test.declarations);
    }
}

TEST(GeometryVec4Payload, AnInputPrimitiveOutsideTheTableFailsThePayload)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    CGeometryShaderVec4Translator& layer = bench.Layer();
    bench.shader->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE{39});
    EXPECT_EQ(layer.BuildPayloadDeclarations().word, ErrorCode::Failed().word);
    EXPECT_EQ(bench.PrintDeclarations(), "0(0,0) ") << "no input vertex is declared";
}

TEST(GeometryVec4Payload, CountsTheVerticesOfEveryInputPrimitive)
{
    const std::pair<uint32_t, uint32_t> counts[] = {{0, 1}, {1, 2}, {2, 3},  {3, 4},  {4, 6},  {5, 4},
                                                    {6, 3}, {7, 1}, {12, 6}, {13, 7}, {38, 32}};
    for (const auto& [code, vertices] : counts)
    {
        SCOPED_TRACE(code);
        SGeometryVec4Bench bench;
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        CGeometryShaderVec4Translator& layer = bench.Layer();
        bench.shader->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE{code});
        uint32_t count = 0;
        ASSERT_TRUE(layer.GetVerticesPerPrimitive(count).Succeeded());
        EXPECT_EQ(count, vertices);
    }
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    CGeometryShaderVec4Translator& layer = bench.Layer();
    bench.shader->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE{39});
    uint32_t count = 77;
    EXPECT_EQ(layer.GetVerticesPerPrimitive(count).word, ErrorCode::Failed().word);
    EXPECT_EQ(count, 77u) << "the count stays";
}

// ---- Emission

TEST(GeometryVec4Emission, CompileTimeCutsAndStreamsFillThePattern)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareMaxOutputVertexCount(20);
    bench.modes.mayUseCutBits = true;
    bench.modes.vertexLimit = 20;
    ASSERT_TRUE(bench.Translate("CUT\nEMIT\nEMIT\nEMIT\nCUT").Succeeded());
    EXPECT_EQ(bench.layer->GetCutPattern()[0], 1u << 2) << "a cut before any vertex sets nothing";
    EXPECT_EQ(bench.layer->GetCompileTimeVertexCount(), 3u);

    // An emit that ends the strip emits and then cuts.
    SGeometryVec4Bench ending;
    ending.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    ending.shader->DeclareMaxOutputVertexCount(20);
    ending.modes.mayUseCutBits = true;
    ending.modes.vertexLimit = 20;
    ASSERT_TRUE(ending.Translate("EMIT\nEMIT_THEN_CUT\nEMIT").Succeeded());
    EXPECT_EQ(ending.layer->GetCutPattern()[0], 1u << 1);
    EXPECT_EQ(ending.layer->GetCompileTimeVertexCount(), 3u);

    // Points with stream ids: stream 3 on the 17th vertex is bits 0 and 1 of word 1, stream 2 on the 18th bits 2 and 3.
    SGeometryVec4Bench streams;
    streams.shader->DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST);
    streams.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    streams.shader->DeclareMaxOutputVertexCount(20);
    streams.modes.mayUseStreamIds = true;
    streams.modes.vertexLimit = 20;
    std::string text;
    for (uint32_t vertex = 0; vertex < 16; ++vertex)
        text += "EMIT_STREAM stream(1)\n";
    text += "EMIT_STREAM stream(3)\nEMIT_THEN_CUT_STREAM stream(2)";
    ASSERT_TRUE(streams.Translate(text.c_str()).Succeeded());
    EXPECT_EQ(streams.layer->GetCutPattern()[0], 0x55555555u);
    EXPECT_EQ(streams.layer->GetCutPattern()[1], 3u | 2u << 2) << "the vertex that ends the strip takes its stream";
}

TEST(GeometryVec4Emission, ThePatternCutsAfterEveryThirdVertexWhereTheDataAskForIt)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->GetGeometryData().emitsStripsWithViewport = true;
    bench.modes.mayUseCutBits = true;
    bench.modes.vertexLimit = 3;
    ASSERT_TRUE(bench.Translate("EMIT\nCUT").Succeeded());
    EXPECT_EQ(bench.layer->GetCutPattern()[0], 0x24924924u) << "the cut adds nothing";
    EXPECT_EQ(bench.layer->GetCutPattern()[4], 0x49249249u);
}

TEST(GeometryVec4Emission, AVertexGoesOutInWritesOfFourteenRegisters)
{
    struct SCase
    {
        const char* name;
        uint32_t outputs;
        bool hasHeader;
        std::vector<std::string> writes;
        uint32_t vertexSize;
    };
    const auto slots = [](uint32_t first, uint32_t count) {
        std::string text;
        for (uint32_t slot = first; slot < first + count; ++slot)
            text += " b" + std::to_string(slot);
        return text;
    };
    const SCase cases[] = {
        // The offset advances by 7 and then 3 units, so that the second vertex starts at 10.
        {"twenty outputs", 20, false, {"@0" + slots(0, 14), "@7" + slots(0, 6), "@10" + slots(0, 14), "@17" + slots(0, 6)}, 20},
        // The header, the position and the two clip registers take four of the first fourteen.
        {"fifteen outputs behind the header",
         15,
         true,
         {"@0" + slots(0, 14), "@7" + slots(0, 5), "@10" + slots(0, 14), "@17" + slots(0, 5)},
         20},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryVec4Bench bench;
        for (uint32_t number = 0; number < test.outputs; ++number)
        {
            bench.shader->DeclareOutput(number, number == 0 ? SHADER_USAGE::POSITION : SHADER_USAGE::TEXTURE_COORDINATE, number,
                                        SHADER_MASK::XYZW);
        }
        bench.shader->GetProgramData().hasClipCullOutput = test.hasHeader;
        bench.modes.hasVertexHeader = test.hasHeader;
        bench.modes.vertexLimit = 3;
        ASSERT_TRUE(bench.Translate("EMIT\nEMIT").Succeeded());
        EXPECT_EQ(bench.PrintWrites(), test.writes);
        EXPECT_EQ(bench.layer->GetVertexSize(), test.vertexSize);
    }
}

TEST(GeometryVec4Emission, TheVertexCountStopsAtTheDeclaredMaximumAndTheEpilogueFollows)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareMaxOutputVertexCount(2);
    bench.modes.vertexLimit = 2;
    ASSERT_TRUE(bench.Translate("EMIT\nEMIT\nEMIT").Succeeded());
    EXPECT_EQ(bench.layer->GetCompileTimeVertexCount(), 2u);
    // Each vertex is one write, and the epilogue at the limit ends the thread once.
    const std::vector<std::string> writes = bench.PrintWrites();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[2], "@0 end");
}

TEST(GeometryVec4Emission, RunTimeCountersCountInTheCounterAndBranchToTheEndLabel)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareMaxOutputVertexCount(4);
    bench.modes.emissionMode = 1;
    bench.modes.mayUseCutBits = true;
    ASSERT_TRUE(bench.Translate("EMIT\nCUT").Succeeded());
    EXPECT_EQ(bench.PrintWrites(), (std::vector<std::string>{"@0 b0 b1 b2 per-slot"}));
    // The offset and the count advance in the counter; the limit test leaves through the end label; the cut sets its bit
    // at vertex n - 1 only after a vertex.
    EXPECT_EQ(bench.Count(IR_OPCODE::VEC4_ADD_IMM_U32), 1u);
    EXPECT_EQ(bench.Count(IR_OPCODE::HALT), 1u);
    EXPECT_EQ(bench.Count(IR_OPCODE::VEC4_SET_CUT_BIT), 1u);
    EXPECT_EQ(bench.Count(IR_OPCODE::IF), 2u);
}

TEST(GeometryVec4Emission, TheLayerIndexIsClampedIntoTheHeader)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(1, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK::Z);
    CGeometryShaderVec4Translator& layer = bench.Layer();
    ASSERT_TRUE(layer.EmitLayerHeader(1, 2, bench.block).Succeeded());
    EXPECT_EQ(bench.Text(), "COPY b0 = o1\nVEC4_CMP_I32.ge f = b0.zzzz #0\n(f) VEC4_SELECT t:i32 = b0.zzzz #0\n"
                            "VEC4_CMP_I32.le f = t #0x7ff\n(f) VEC4_SELECT ha.y:i32 = t #0x7ff\n");
}

TEST(GeometryVec4Emission, UserPlanesAreReadByTheirRankAndNeedAClipSource)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.key.clipPlaneMask = 0x24; // planes 2 and 5: ranks 0 and 1 share plane register 0
    CGeometryShaderVec4Translator& layer = bench.Layer();
    ASSERT_TRUE(layer.EmitUserClipDistances(bench.block).Succeeded());
    EXPECT_EQ(bench.Text(), "COPY b0 = o0\nVEC4_DOT4_F32 clip0.z = b0 plane0\nCOPY b0 = o0\nVEC4_DOT4_F32 clip1.y = b0 plane0\n");
    // Rank 1 reads the upper half of the register.
    std::vector<uint32_t> elements;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() == IR_OPCODE::VEC4_DOT4_F32)
            elements.push_back(instruction.Source(1).Element());
    }
    EXPECT_EQ(elements, (std::vector<uint32_t>{0, 4}));

    // Neither a clip vertex nor a position: the distances keep their zeros.
    SGeometryVec4Bench none(LOOM_A, CLIENT::OPENGL);
    none.shader->DeclareOutput(0, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
    none.key.clipPlaneMask = 0x1;
    ASSERT_TRUE(none.Layer().EmitUserClipDistances(none.block).Succeeded());
    EXPECT_TRUE(none.block.IsEmpty());
}

// ---- The thread

TEST(GeometryVec4Thread, TheFinalWriteSendsTheControlDataOrTheVertexCount)
{
    struct SCase
    {
        const char* name;
        RENDER_CORE_FAMILY family;
        uint32_t emissionMode;
        uint32_t declaredMaximum;
        std::vector<std::string> writes;
    };
    const SCase cases[] = {
        // 300 compile-time cut bits: four registers of control data at offset 0, one write with end of thread.
        {"compile-time control data", LOOM_A, 0, 300, {"@0 b0 b1 b2 b3 end"}},
        // No vertex to write: the control data have no units, and the vertex count alone ends the thread.
        {"no vertices", LOOM_A, 0, 0, {"@0 end"}},
        {"run-time control data", LOOM_A, 1, 300, {"@0 b0 b1 b2 b3 end"}},
        // LoomC: the vertex count in slot 0, the control data from slot 2.
        {"LoomC, run-time", LOOM_C, 1, 300, {"@0 b0 b1 b2 b3 b4 b5 end"}},
        {"LoomC, run-time, no cuts", LOOM_C, 1, 0, {"@0 b0 end"}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryVec4Bench bench(test.family);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        bench.shader->DeclareMaxOutputVertexCount(test.declaredMaximum);
        bench.modes.emissionMode = test.emissionMode;
        bench.modes.mayUseCutBits = true;
        bench.modes.vertexLimit = test.declaredMaximum;
        ASSERT_TRUE(bench.Layer().EmitThreadEpilogue(bench.block).Succeeded());
        EXPECT_EQ(bench.PrintWrites(), test.writes);
    }
}

TEST(GeometryVec4Thread, LoomCPutsTheRunTimeVertexCountInFrontOfTheControlData)
{
    SGeometryVec4Bench bench(LOOM_C);
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareMaxOutputVertexCount(300);
    bench.modes.emissionMode = 1;
    bench.modes.mayUseCutBits = true;
    CGeometryShaderVec4Translator& layer = bench.Layer();
    EXPECT_EQ(layer.GetCompileTimeUrbOffset(), 3u) << "the count's unit and two units of cut bits";
    ASSERT_TRUE(layer.EmitThreadEpilogue(bench.block).Succeeded());
    const std::string text = bench.Text();
    EXPECT_NE(text.find("VEC4_MOV b0 = n.xxxx\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SPLIT b2 b3 b4 b5 = "), std::string::npos) << text;
}

TEST(GeometryVec4Thread, AnEmptyThreadWritesOneVertexWhereTheHardwareNeedsIt)
{
    for (const bool needsVertex : {false, true})
    {
        SCOPED_TRACE(needsVertex);
        SGeometryVec4Bench bench;
        bench.target.Set(WORKAROUND::EMIT_VERTEX_FOR_EMPTY_THREAD, needsVertex);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        bench.modes.emissionMode = 1;
        bench.modes.mayUseCutBits = true;
        ASSERT_TRUE(bench.Layer().EmitThreadEpilogue(bench.block).Succeeded());
        // The vertex under a test of the count, then the final write.
        EXPECT_EQ(bench.PrintWrites().size(), needsVertex ? 2u : 1u);
        EXPECT_EQ(bench.Count(IR_OPCODE::VEC4_ADD_IMM_U32), needsVertex ? 1u : 0u) << "the vertex counts";
    }
}

TEST(GeometryVec4Emission, RunTimeStreamIdsWaitForTheFirstVertex)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST);
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareMaxOutputVertexCount(4);
    bench.modes.emissionMode = 1;
    bench.modes.mayUseStreamIds = true;
    // Stream cuts update no id (ORed in, theirs would move the vertex to another stream): the one update is the emit's.
    ASSERT_TRUE(bench.Translate("CUT_STREAM stream(1); EMIT_STREAM stream(2); CUT_STREAM stream(1)").Succeeded());
    // The id goes to vertex n - 1, so only under a test that a vertex was emitted.
    EXPECT_NE(bench.Text().find("VEC4_CMP_U32.ne f = n.xxxx #0\n"), std::string::npos) << bench.Text();
    EXPECT_EQ(bench.Count(IR_OPCODE::VEC4_SET_STREAM_ID), 1u);
}

TEST(GeometryVec4Thread, TwentyBankSlotsOfControlDataGoOutInTwoWrites)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareMaxOutputVertexCount(2048);
    bench.modes.emissionMode = 1;
    bench.modes.mayUseCutBits = true;
    ASSERT_TRUE(bench.Layer().EmitThreadEpilogue(bench.block).Succeeded());
    const std::vector<std::string> writes = bench.PrintWrites();
    ASSERT_EQ(writes.size(), 2u) << "sixteen slots: fourteen and two";
    EXPECT_EQ(writes[0].substr(0, 6), "@0 b0 ");
    EXPECT_EQ(writes[1], "@7 b14 b15 end");
}

TEST(GeometryVec4Thread, OddTrianglesOfOpenGLTakeTheirVerticesInTheOrderTwoZeroOne)
{
    SGeometryVec4Bench bench(LOOM_A, CLIENT::OPENGL);
    bench.target.Set(WORKAROUND::ROTATE_TRIANGLE_VERTICES);
    bench.target.Set(WORKAROUND::ROTATE_ADJACENCY_TRIANGLE_VERTICES, false);
    bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    ASSERT_TRUE(bench.Layer().EmitThreadPrologue(bench.block).Succeeded());
    const std::string text = bench.Text();
    // Vertex 2 is saved, 1 and 0 move up, and vertex 0 takes the saved one.
    EXPECT_NE(text.find("BROADCAST_QUAD rr2:f32 = th\nVEC4_AND rr2 = rr2 #0x50000\nVEC4_OR rr = rr rr2\n"
                        "VEC4_CMP_U32.eq f = rr.xxxx #0x50001\n(f.xxxx) IF = #0x1 #0\n"
                        "COPY rr = v2\nCOPY v2 = v1\nCOPY v1 = v0\nCOPY v0 = rr\n"),
              std::string::npos)
        << text;
}

TEST(GeometryVec4Thread, TheCompactionTableRanksTheDeclaredInputs)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::POINT);
    for (const uint32_t number : {0u, 2u, 5u})
    {
        bench.shader->DeclareInput(number, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
        bench.shader->GetInputDeclarations()->SetIndexed(number, true);
    }
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    ASSERT_TRUE(bench.Layer().EmitThreadPrologue(bench.block).Succeeded());
    // Register 0 has rank 0, register 2 rank 1 (byte 2 of channel x), register 5 rank 2 (byte 1 of channel y).
    const std::string text = bench.Text();
    EXPECT_NE(text.find("VEC4_MOV itab0.x = #0x10000\nVEC4_MOV itab0.y = #0x200\nCOMBINE itab0:x2 = itab0 itab1\n"),
              std::string::npos)
        << text;
}

TEST(GeometryVec4Thread, TheOutputCompactionTableRanksOnlyTheIndexedOutputs)
{
    SGeometryVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    for (const uint32_t number : {2u, 5u})
    {
        bench.shader->DeclareOutput(number, SHADER_USAGE::TEXTURE_COORDINATE, number, SHADER_MASK::XYZW);
        bench.shader->GetOutputDeclarations()->SetIndexed(number, true);
    }
    ASSERT_TRUE(bench.Layer().EmitThreadPrologue(bench.block).Succeeded());
    // The position is declared but not indexed: register 2 has rank 0 (channel x holds nothing else), register 5 rank 1
    // (byte 1 of channel y).
    const std::string text = bench.Text();
    EXPECT_NE(text.find("VEC4_MOV otab0.x = #0\nVEC4_MOV otab0.y = #0x100\nCOMBINE otab0:x2 = otab0 otab1\n"), std::string::npos)
        << text;
}

// ---- Input vertices from the URB

TEST(GeometryVec4Inputs, AReadSkipsTheVertexHeaderAndAddsARunTimeIndex)
{
    // The input vertex header is the one that the driver's input read offset skips for the pushed inputs: a second pair of
    // rows when an OpenGL program reads clip distances. The stage's own clip-distance outputs say nothing about it.
    struct SCase
    {
        const char* name;
        const char* source;
        CLIENT client;
        SHADER_USAGE clipInput;
        SHADER_USAGE clipOutput;
        uint32_t offset;
        bool isPerSlot;
    };
    constexpr SHADER_USAGE none = SHADER_USAGE::NONE;
    constexpr SHADER_USAGE clip = SHADER_USAGE::CLIP_DISTANCE;
    constexpr SHADER_USAGE cull = SHADER_USAGE::CULL_DISTANCE;
    const SCase cases[] = {
        {"register 3 of vertex 1", "v3{1}", CLIENT::D3D10, none, none, 5, false},
        {"an OpenGL program reading clip distances", "v3{1}", CLIENT::OPENGL, clip, none, 7, false},
        {"an OpenGL program reading cull distances", "v3{1}", CLIENT::OPENGL, cull, none, 7, false},
        {"an OpenGL program writing clip distances only", "v3{1}", CLIENT::OPENGL, none, clip, 5, false},
        {"a Direct3D program writing clip distances", "v3{1}", CLIENT::D3D10, none, clip, 5, false},
        // Register 1 at a run-time index: the index goes into the header with 1 + 2 header rows added, and the message
        // itself has no offset.
        {"a run-time register index", "v1[r1.x]{1}", CLIENT::D3D10, none, none, 0, true},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryVec4Bench bench(LOOM_A, test.client);
        bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        if (test.clipInput != none)
            bench.shader->DeclareInput(4, test.clipInput, SHADER_MASK::XYZW);
        if (test.clipOutput != none)
            bench.shader->DeclareOutput(1, test.clipOutput, 0, SHADER_MASK::XYZW);
        bench.modes.instancingMode = 2;
        bench.list = TARN::Test::Assemble((std::string("MOV r0, ") + test.source).c_str());
        ASSERT_TRUE(bench.Layer().TranslateIndexedInputSource(0, *bench.list->GetAt(0), 0, bench.block).Succeeded());
        const CIRUrbInstruction* read = nullptr;
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.Opcode() == IR_OPCODE::VEC4_URB_READ)
                read = static_cast<const CIRUrbInstruction*>(&instruction);
        }
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->Settings().offset, test.offset);
        EXPECT_EQ(read->Settings().perSlotOffsets, test.isPerSlot);
        EXPECT_FALSE(read->Settings().releasesHandle);
        if (test.isPerSlot)
        {
            // Both halves take the index plus the register and the two header rows from dword 3 and dword 4.
            EXPECT_NE(bench.Text().find("VEC4_SELECT_HANDLE rh = rh hnd [vertex 1]\nVEC4_ADD_I32 rr = rr.xxxx #0x3\n"
                                        "VEC4_HEADER_FIELD_COPY rh = rh rr.xxxx [d3:0+32]\n"
                                        "VEC4_HEADER_FIELD_COPY rh = rh rr.xxxx [d4:0+32] hi\n"
                                        "VEC4_URB_READ rr %1 = rh @0 per-slot\nCOPY b0 = rr\n"),
                      std::string::npos)
                << bench.Text();
        }
    }
}

TEST(GeometryVec4Inputs, EachInputReadFromTheUrbLandsInTheSlotOfItsOwnSource)
{
    // Inputs read through their handles: each read value must reach the slot register that the instruction reads for
    // that source, or a second source takes a register that nothing wrote.
    SGeometryVec4Bench bench;
    bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    bench.shader->DeclareInput(1, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.modes.instancingMode = 1;
    ASSERT_TRUE(bench.Translate("ADD r0, v0{0}, v1{2}").Succeeded());
    const std::string text = bench.Text();
    std::vector<uint32_t> copied;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() == IR_OPCODE::COPY && instruction.GetSourceCount() == 1 &&
            instruction.Source(0).Register() == bench.Map().GetReadResultRegister())
            copied.push_back(instruction.Destination(0).Register());
    }
    ASSERT_EQ(copied.size(), 2u) << text;
    EXPECT_EQ(copied[0], bench.Map().GetBankRegister(0, 0)) << text;
    EXPECT_EQ(copied[1], bench.Map().GetBankRegister(0, 1)) << text;
}

TEST(GeometryVec4Inputs, OnlyTheLastInvocationReleasesTheInputVertices)
{
    for (const uint32_t invocations : {1u, 4u})
    {
        SCOPED_TRACE(invocations);
        SGeometryVec4Bench bench;
        bench.shader->DeclareInvocationCount(invocations);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        bench.modes.instancingMode = 1;
        bench.modes.dispatchMode = VEC4_DISPATCH::DUAL_INSTANCE;
        ASSERT_TRUE(bench.Layer().EmitThreadEpilogue(bench.block).Succeeded());
        uint32_t releases = 0;
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.Opcode() == IR_OPCODE::VEC4_URB_READ)
                releases += static_cast<const CIRUrbInstruction&>(instruction).Settings().releasesHandle ? 1 : 0;
        }
        EXPECT_EQ(releases, 3u) << "each vertex of the triangle";
        EXPECT_EQ(bench.Count(IR_OPCODE::VEC4_URB_ATOMIC_RETURN), invocations > 1 ? 1u : 0u);
        EXPECT_EQ(bench.Count(IR_OPCODE::VEC4_URB_ATOMIC), invocations > 1 ? 1u : 0u);
        const std::string text = bench.Text();
        if (invocations > 1)
        {
            EXPECT_NE(text.find("VEC4_URB_ATOMIC_RETURN rr %1 = ah n.yyyy @0\nVEC4_CMP_U32.ge f = rr.xxxx #0x3\n"),
                      std::string::npos)
                << text;
        }
    }
}

// ---- Whole programs

// The pieces of a whole program, each as the stage operation that emits it, with the bench's register names. Every URB
// write is printed with its payload block %1, the header first, then its bank slots.

/// IR immediates print as "#" and the value in hexadecimal, 0 as "#0".
std::string Immediate(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "#%#x", value);
    return text;
}

/// Header dwords of a URB write: the vertex count of each half, and the per-slot offsets of the two halves.
constexpr uint32_t g_cCountDword = 2;
constexpr uint32_t g_cLowerOffsetDword = 3;
constexpr uint32_t g_cUpperOffsetDword = 4;

std::string SetField(const std::string& header, uint32_t dword, uint32_t first, uint32_t bits, uint32_t value)
{
    return "VEC4_HEADER_FIELD_SET " + header + " = " + header + " [d" + std::to_string(dword) + ":" + std::to_string(first) +
           "+" + std::to_string(bits) + "=" + Immediate(value).substr(1) + "]\n";
}

/// Channel x of `source`, through its swizzle, into a field; " hi" when the field is the second half's.
std::string CopyField(const std::string& header, const std::string& source, uint32_t dword, uint32_t first, uint32_t bits,
                      bool isUpper)
{
    return "VEC4_HEADER_FIELD_COPY " + header + " = " + header + " " + source + " [d" + std::to_string(dword) + ":" +
           std::to_string(first) + "+" + std::to_string(bits) + "]" + (isUpper ? " hi" : "") + "\n";
}

/// Each operand with its row count where it spans the two rows of single dispatch.
std::string Rows(const std::string& name, uint32_t rows)
{
    return rows > 1 ? name + ":x" + std::to_string(rows) : name;
}

/// The scratch and each declared output start at (0, 0, 0, 1), packed a byte a channel: 1.0 is the byte 0x30.
std::string StartValues(uint32_t outputs)
{
    std::string text = "VEC4_MOV_PACKED_IMM_F32 t = #0x30000000\n";
    for (uint32_t number = 0; number < outputs; ++number)
        text += "VEC4_MOV_PACKED_IMM_F32 o" + std::to_string(number) + " = #0x30000000\n";
    return text;
}

/// Dword 2 of the thread header cleared; the URB header copied from it, the flags of dwords 0 and 1 (bits 27 to 31)
/// cleared and dword 5 bits 8 to 31 set to 0xff.
std::string UrbHeader(uint32_t rows = 1)
{
    const std::string thread = Rows("th", rows);
    const std::string urb = Rows("urb", rows);
    return SetField(thread, g_cCountDword, 0, 32, 0) + "COPY " + urb + " = " + thread + "\n" + SetField(urb, 0, 27, 5, 0) +
           SetField(urb, 1, 27, 5, 0) + SetField(urb, 5, 8, 24, 0xFF);
}

/// Header registers A and B, and the clip distances where the program writes them, start at 0.
std::string ClearHeader(bool hasClipDistances = false)
{
    return std::string("VEC4_MOV ha = #0\nVEC4_MOV hb = #0\n") +
           (hasClipDistances ? "VEC4_MOV clip0 = #0\nVEC4_MOV clip1 = #0\n" : "");
}

/// Run-time counters: the next URB offset in w starts at `offset`, the vertex count in x (and z) at 0.
std::string Counters(uint32_t offset)
{
    return "VEC4_MOV n.w:i32 = " + Immediate(offset) + "\nVEC4_MOV n.xz:i32 = #0\n";
}

/// Run-time control data of `units`: each of its two registers a unit set to k + 1, then given ~k, and all joined.
std::string ControlData(uint32_t units)
{
    std::string text;
    std::string joined;
    for (uint32_t index = 0; index < 2 * units; ++index)
    {
        const std::string data = "cd" + std::to_string(index);
        text += "VEC4_MOV " + data + " = " + Immediate(index + 1) + "\nVEC4_ADD_IMM_U32 " + data + " = " + data + " " +
                Immediate(~index) + "\n";
        joined += " " + data;
    }
    return text + "COMBINE cd0:x" + std::to_string(2 * units) + " =" + joined + "\n";
}

/// The one-bit masks of the bytes of a dword, 1, 2, 4, ..., 128, in channels x and y of the bit select.
const std::string g_cBitSelect = "VEC4_MOV sel.x = #0x8040201\nVEC4_MOV sel.y = #0x80402010\n";

/// IL "MOV o0, <input>" on the vec4 path, where the input is the payload register `entry`.
std::string MoveInput(const std::string& entry)
{
    return "COPY b0 = " + entry + "\nCOPY t0 = b0\nCOPY o0 = t0\n";
}

/// Header B from the position output o0.
const std::string g_cPositionHeader = "COPY b0 = o0\nVEC4_MOV hb:f32 = b0\n";

/// The registers into bank slots 0, 1, ...
std::string Slots(std::initializer_list<const char*> registers)
{
    std::string text;
    uint32_t slot = 0;
    for (const char* name : registers)
        text += "COPY b" + std::to_string(slot++) + " = " + name + "\n";
    return text;
}

std::string SlotList(uint32_t first, uint32_t count)
{
    std::string text;
    for (uint32_t slot = first; slot < first + count; ++slot)
        text += " b" + std::to_string(slot);
    return text;
}

/// A URB write of bank slots 0 to `slots` - 1 at `offset`, with `suffix` (" per-slot", " end").
std::string Write(uint32_t slots, uint32_t offset, const std::string& suffix = "")
{
    const std::string block = slots == 0 ? "%1" : "%1:x" + std::to_string(slots + 1);
    return "VEC4_URB_WRITE " + block + " = urb" + SlotList(0, slots) + " @" + std::to_string(offset) + suffix + "\n";
}

/// A vertex of `slots` written at the counter's offset, both halves' offsets from w; the offset advances by the units
/// of the write and the vertex count by 1.
std::string RunTimeWrite(uint32_t slots)
{
    return CopyField("urb", "n.wwww", g_cLowerOffsetDword, 0, 32, false) +
           CopyField("urb", "n.wwww", g_cUpperOffsetDword, 0, 32, true) + Write(slots, 0, " per-slot") + "VEC4_ADD_I32 n.w = n " +
           Immediate((slots + 1) / 2) + "\nVEC4_ADD_IMM_U32 n.x = n #0x1\n";
}

/// The count known at compile time, in both halves of dword 2.
std::string VertexCount(uint32_t vertices)
{
    return SetField("urb", g_cCountDword, 0, 32, vertices | vertices << 16);
}

/// The count of the counter's x, into the two halves of dword 2.
const std::string g_cRunTimeVertexCount =
    CopyField("urb", "n.xxxx", g_cCountDword, 0, 16, false) + CopyField("urb", "n.xxxx", g_cCountDword, 16, 16, true);

/// A block on a compare, with the labels of its else and its end and the join label after it.
std::string Block(const std::string& compare, uint32_t elseLabel, uint32_t endLabel, uint32_t joinLabel,
                  const std::string& inside)
{
    return "VEC4_CMP_U32." + compare + "\n(f.xxxx) IF = " + Immediate(elseLabel) + " " + Immediate(endLabel) + "\n" + inside +
           "LABEL = " + Immediate(elseLabel) + "\nLABEL = " + Immediate(endLabel) + "\nEND_IF = " + Immediate(joinLabel) +
           "\nLABEL = " + Immediate(joinLabel) + "\n";
}

/// The join at the end-of-emission label 0, taken before the function's blocks number theirs; LoomA places a nop behind
/// a label.
std::string EndLabel(RENDER_CORE_FAMILY family)
{
    return std::string("HALT = #0 #0\nLABEL = #0\n") + (family == LOOM_A ? "NOP =\n" : "");
}

/// The releasing reads of the input vertices.
std::string Release(uint32_t vertices)
{
    std::string text;
    for (uint32_t vertex = 0; vertex < vertices; ++vertex)
        text += "VEC4_SELECT_HANDLE rh = rh hnd [vertex " + std::to_string(vertex) + "]\nVEC4_URB_READ rr %1 = rh @0 release\n";
    return text;
}

/// The bench's shader with inputs 0 and 1 and the position o0, translated as one main function.
struct SProgramCase
{
    const char* name;
    GSHADER_INPUT_PRIMITIVE_TYPE input;
    PRIMITIVE_TOPOLOGY_TYPE output;
    uint32_t maxVertices;
    SGeometryVec4Modes modes;
    uint32_t invocations;
    const char* il;
    std::string ir;
};

TEST(GeometryVec4Program, EmitsCutsStreamsAndCountsOnEachGeneration)
{
    // Each shader declares inputs 0 and 1, so that input register r of vertex v is payload entry 2v + r, and writes the
    // position o0: a vertex is header A, header B and o0 (three slots, two units).
    using INPUT = GSHADER_INPUT_PRIMITIVE_TYPE;
    using OUTPUT = PRIMITIVE_TOPOLOGY_TYPE;
    const std::string prologue = StartValues(1) + UrbHeader() + ClearHeader();
    const std::string vertex = g_cPositionHeader + Slots({"ha", "hb", "o0"});
    const std::string controlData = ControlData(1) + g_cBitSelect;

    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        const SProgramCase cases[] = {
            // No control data: the vertex at offset 0, then the count of 1 alone ends the thread.
            {"one point emitted, counted at compile time",
             INPUT::POINT,
             OUTPUT::POINT_LIST,
             1,
             {.vertexLimit = 1},
             1,
             "MOV o0, v0{0}\nEMIT\nEND",
             prologue + MoveInput("v0") + vertex + Write(3, 0) + VertexCount(1) + Write(0, 0, " end")},
            // One unit of cut bits: the vertices at 1 and 3, the cut after the second sets bit 1, and the two
            // control-data registers go out at 0 with the count of 2.
            {"a strip cut after its vertices",
             INPUT::TRIANGLE,
             OUTPUT::TRIANGLE_STRIP,
             3,
             {.mayUseCutBits = true, .vertexLimit = 3},
             1,
             "MOV o0, v0{0}\nEMIT\nMOV o0, v0{1}\nEMIT_THEN_CUT\nEND",
             prologue + MoveInput("v0") + vertex + Write(3, 1) + MoveInput("v2") + vertex + Write(3, 3) +
                 "VEC4_MOV b0.x = #0x2\nVEC4_MOV b0.yzw = #0\nVEC4_MOV b1 = #0\n" + VertexCount(2) + Write(2, 0, " end")},
            // The vertex at the declared maximum ends the thread at once.
            {"a cut before any vertex",
             INPUT::TRIANGLE,
             OUTPUT::TRIANGLE_STRIP,
             1,
             {.mayUseCutBits = true, .vertexLimit = 1},
             1,
             "CUT\nMOV o0, v0{2}\nEMIT\nEND",
             prologue + MoveInput("v4") + vertex + Write(3, 1) + "VEC4_MOV b0 = #0\nVEC4_MOV b1 = #0\n" + VertexCount(1) +
                 Write(2, 0, " end")},
            // Streams 1, 2 and 3 in two bits a vertex: 1 | 2 << 2 | 3 << 4; the cut of the last emit changes no stream.
            {"points on three streams",
             INPUT::POINT,
             OUTPUT::POINT_LIST,
             3,
             {.mayUseStreamIds = true, .vertexLimit = 3},
             1,
             "MOV o0, v0{0}\nEMIT_STREAM stream(1)\nEMIT_STREAM stream(2)\nEMIT_THEN_CUT_STREAM stream(3)\nEND",
             prologue + MoveInput("v0") + vertex + Write(3, 1) + vertex + Write(3, 3) + vertex + Write(3, 5) +
                 "VEC4_MOV b0.x = " + Immediate(1 | 2 << 2 | 3 << 4) + "\nVEC4_MOV b0.yzw = #0\nVEC4_MOV b1 = #0\n" +
                 VertexCount(3) + Write(2, 0, " end")},
            // The offset and the count in the counter; the vertex that reaches the maximum leaves for the end label.
            {"a count known only at run time",
             INPUT::POINT,
             OUTPUT::POINT_LIST,
             2,
             {.emissionMode = 1, .mayUseCutBits = true},
             1,
             "MOV o0, v0{0}\nEMIT\nCUT\nEND",
             prologue + Counters(0) + g_cBitSelect + MoveInput("v0") + vertex + RunTimeWrite(3) +
                 Block("ge f = n.xxxx #0x2", 2, 1, 3, "HALT = #0x2 #0\n") + EndLabel(family) + g_cRunTimeVertexCount +
                 Write(0, 0, " end")},
            // Cut bits at run time: the cut sets the bit of vertex n - 1 once a vertex was emitted, and the control data
            // leave their registers for the final write.
            {"run-time cut bits",
             INPUT::TRIANGLE,
             OUTPUT::TRIANGLE_STRIP,
             4,
             {.emissionMode = 1, .mayUseCutBits = true},
             1,
             "MOV o0, v0{0}\nEMIT\nCUT\nEND",
             prologue + Counters(1) + controlData + MoveInput("v0") + vertex + RunTimeWrite(3) +
                 Block("ge f = n.xxxx #0x4", 2, 1, 3, "HALT = #0x2 #0\n") +
                 Block("ne f = n.xxxx #0", 5, 4, 6,
                       "VEC4_ADD_I32 t = n.xxxx #0xffffffff\nVEC4_SET_CUT_BIT cd0:x2 %1 %2 f = cd0:x2 t sel\n") +
                 EndLabel(family) + "SPLIT b0 b1 = cd0:x2\n" + g_cRunTimeVertexCount + Write(2, 0, " end")},
            // Stream ids at run time: the id of vertex n - 1, under a test that one was emitted, before the limit test.
            {"run-time stream ids",
             INPUT::POINT,
             OUTPUT::POINT_LIST,
             4,
             {.emissionMode = 1, .mayUseStreamIds = true},
             1,
             "MOV o0, v0{0}\nEMIT_STREAM stream(1)\nEND",
             prologue + Counters(1) + controlData + MoveInput("v0") + vertex + RunTimeWrite(3) +
                 Block("ne f = n.xxxx #0", 2, 1, 3,
                       "VEC4_ADD_I32 t = n.xxxx #0xffffffff\nVEC4_SET_STREAM_ID cd0:x2 %1 %2 f = cd0:x2 t ss #0x1\n") +
                 Block("ge f = n.xxxx #0x4", 5, 4, 6, "HALT = #0x5 #0\n") + EndLabel(family) + "SPLIT b0 b1 = cd0:x2\n" +
                 g_cRunTimeVertexCount + Write(2, 0, " end")},
            // Register 1 of vertex 5 of six is entry 5 * 2 + 1.
            {"triangles with adjacency",
             INPUT::TRIANGLE_ADJACENCY,
             OUTPUT::TRIANGLE_STRIP,
             1,
             {.vertexLimit = 1},
             1,
             "MOV o0, v1{5}\nEMIT\nEND",
             prologue + MoveInput("v11") + vertex + Write(3, 0) + VertexCount(1) + Write(0, 0, " end")},
            // Two invocations: the input through its handle, two rows in; the invocation that finds the counter at 1 or
            // above releases the three vertices.
            {"an instanced shader reads its vertices through their handles",
             INPUT::TRIANGLE,
             OUTPUT::POINT_LIST,
             1,
             {.vertexLimit = 1, .instancingMode = 1},
             2,
             "MOV o0, v0{1}\nEMIT\nEND",
             StartValues(1) + "COPY ah = th\nVEC4_MOV_MASKED ah.x = th.zzzz\n" + SetField("ah", g_cCountDword, 0, 32, 0) +
                 "VEC4_SHR n.y = th.zzzz #0x15\nVEC4_AND n.y = n #0x3ff8\n" + UrbHeader() + "COPY rh = urb\n" + ClearHeader() +
                 "VEC4_SELECT_HANDLE rh = rh hnd [vertex 1]\nVEC4_URB_READ rr %1 = rh @2\nCOPY b0 = rr\nCOPY t0 = b0\n"
                 "COPY o0 = t0\n" +
                 vertex + Write(3, 0) + "VEC4_URB_ATOMIC_RETURN rr %1 = ah n.yyyy @0\n" +
                 "VEC4_CMP_U32.ge f = rr.xxxx #0x1\n(f.xxxx) IF = #0x1 #0\n" + Release(3) +
                 "VEC4_URB_ATOMIC %1 = ah n.yyyy @0\nLABEL = #0x1\nLABEL = #0\nEND_IF = #0x2\nLABEL = #0x2\n" + VertexCount(1) +
                 Write(0, 0, " end")},
        };
        for (const SProgramCase& test : cases)
        {
            SCOPED_TRACE(test.name);
            SCOPED_TRACE(static_cast<uint32_t>(family));
            SGeometryVec4Bench bench(family);
            bench.shader->DeclareInputPrimitive(test.input);
            bench.shader->DeclareOutputTopology(test.output);
            bench.shader->DeclareMaxOutputVertexCount(test.maxVertices);
            if (test.invocations > 1)
                bench.shader->DeclareInvocationCount(test.invocations);
            bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
            bench.shader->DeclareInput(1, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
            bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
            bench.modes.emissionMode = test.modes.emissionMode;
            bench.modes.mayUseCutBits = test.modes.mayUseCutBits;
            bench.modes.mayUseStreamIds = test.modes.mayUseStreamIds;
            bench.modes.vertexLimit = test.modes.vertexLimit;
            bench.modes.instancingMode = test.modes.instancingMode;
            ASSERT_TRUE(bench.TranslateMain(test.il).Succeeded());
            EXPECT_EQ(bench.Text(), test.ir);
        }
    }
}

/// A URB write of the single-register layout: bank slot 0 at `offset`.
std::string WriteSingle(uint32_t offset)
{
    return "VEC4_URB_WRITE_SINGLE %1:x2 = urb b0 @" + std::to_string(offset) + "\n";
}

TEST(GeometryVec4Program, BuildsTheHeaderReadsThroughHandlesAndKeepsEachLayout)
{
    // Each shader declares input 0, so that input register 0 of vertex v is payload entry v.
    struct SOutput
    {
        uint32_t number;
        SHADER_USAGE usage;
        SHADER_MASK mask;
    };
    struct SCase
    {
        const char* name;
        RENDER_CORE_FAMILY family = LOOM_A;
        CLIENT client = CLIENT::D3D10;
        std::vector<SOutput> outputs = {{0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW}};
        GSHADER_INPUT_PRIMITIVE_TYPE input = GSHADER_INPUT_PRIMITIVE_TYPE::POINT;
        PRIMITIVE_TOPOLOGY_TYPE output = PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST;
        uint32_t maxVertices = 1;
        SGeometryVec4Modes modes = {.vertexLimit = 1, .dispatchMode = VEC4_DISPATCH::DUAL_OBJECT};
        bool writesPosition = false;
        bool hasClipDistances = false;
        uint32_t clipPlaneMask = 0;
        bool clampsColors = false;
        bool declaresPrimitiveId = false;
        bool needsEmptyThreadVertex = false;
        const char* il = "EMIT\nEND";
        std::string ir;
        /// URB rows of one vertex, as the driver reads them.
        uint32_t vertexSize = 4;
    };
    using INPUT = GSHADER_INPUT_PRIMITIVE_TYPE;
    using OUTPUT = PRIMITIVE_TOPOLOGY_TYPE;
    const std::string vertex = g_cPositionHeader + Slots({"ha", "hb", "o0"});
    const std::string cutBit = "VEC4_ADD_I32 t = n.xxxx #0xffffffff\nVEC4_SET_CUT_BIT cd0:x2 %1 %2 f = cd0:x2 t sel\n";
    // A read in single dispatch: both rows of the headers, the two result registers joined for the message and parted
    // after it.
    const auto readInHalves = [](uint32_t number, const std::string& access) {
        return "VEC4_SELECT_HANDLE rh:x2 = rh:x2 hnd:x2 [vertex " + std::to_string(number) +
               "]\nCOMBINE rr:x2 = rr rr2\nVEC4_URB_READ rr:x2 rh:x2 %3:x2 = rh:x2 " + access + "\nSPLIT_HALVES rr rr2 = rr:x2\n";
    };
    const std::string layerIndex = "COPY b0 = o1\nVEC4_CMP_I32.ge f = b0.xxxx #0\n(f) VEC4_SELECT t:i32 = b0.xxxx #0\n"
                                   "VEC4_CMP_I32.le f = t " +
                                   Immediate(CGeometryShaderVec4Translator::g_cMaxLayerIndex) +
                                   "\n(f) VEC4_SELECT ha.y:i32 = t " +
                                   Immediate(CGeometryShaderVec4Translator::g_cMaxLayerIndex) + "\n";

    const SCase cases[] = {
        // A Direct3D shader whose stage data ask for no position: the header goes out as the prologue left it.
        {.name = "LoomC takes the header as it is",
         .family = LOOM_C,
         .il = "MOV o0, v0{0}\nEMIT\nEND",
         .ir = StartValues(1) + UrbHeader() + ClearHeader() + MoveInput("v0") + Slots({"ha", "hb", "o0"}) + Write(3, 0) +
               VertexCount(1) + Write(0, 0, " end")},
        // The count's unit comes first, so that the vertices start behind it and one unit of cut bits, at 2; the final
        // write sends the count in slot 0 and the cut bits from slot 2.
        {.name = "LoomC puts the run-time count in front of the control data",
         .family = LOOM_C,
         .input = INPUT::TRIANGLE,
         .output = OUTPUT::TRIANGLE_STRIP,
         .maxVertices = 4,
         .modes = {.emissionMode = 1, .mayUseCutBits = true, .dispatchMode = VEC4_DISPATCH::DUAL_OBJECT},
         .writesPosition = true,
         .il = "MOV o0, v0{0}\nEMIT\nCUT\nEND",
         .ir = StartValues(1) + UrbHeader() + ClearHeader() + Counters(2) + ControlData(1) + g_cBitSelect + MoveInput("v0") +
               vertex + RunTimeWrite(3) + Block("ge f = n.xxxx #0x4", 2, 1, 3, "HALT = #0x2 #0\n") +
               Block("ne f = n.xxxx #0", 5, 4, 6, cutBit) + EndLabel(LOOM_C) + "VEC4_MOV b0 = n.xxxx\nSPLIT b2 b3 = cd0:x2\n" +
               g_cRunTimeVertexCount + Write(4, 0, " end")},
        // One output and no header: a register a vertex, in units of one register, so that the vertices start behind
        // twice the unit of cut bits.
        {.name = "one register a vertex",
         .outputs = {{0, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW}},
         .input = INPUT::TRIANGLE,
         .output = OUTPUT::TRIANGLE_STRIP,
         .maxVertices = 2,
         .modes = {.hasVertexHeader = false, .mayUseCutBits = true, .vertexLimit = 2, .dispatchMode = VEC4_DISPATCH::DUAL_OBJECT},
         .il = "MOV o0, v0{1}\nEMIT\nCUT\nEMIT\nEND",
         .ir = StartValues(1) + UrbHeader() + MoveInput("v1") + "COPY b0 = o0\n" + WriteSingle(2) + "COPY b0 = o0\n" +
               WriteSingle(3) + "VEC4_MOV b0.x = #0x1\nVEC4_MOV b0.yzw = #0\nVEC4_MOV b1 = #0\n" + VertexCount(2) +
               Write(2, 0, " end"),
         .vertexSize = 1},
        // Header A takes the layer clamped to 0 .. 2047 in y and the viewport in z; the clip distances follow header B.
        {.name = "the layer, the viewport and clip distances",
         .family = LOOM_B,
         .outputs = {{0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW},
                     {1, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, SHADER_MASK::X},
                     {2, SHADER_USAGE::VIEWPORT_INDEX, SHADER_MASK::X},
                     {3, SHADER_USAGE::CLIP_DISTANCE, SHADER_MASK::XYZW}},
         .hasClipDistances = true,
         .ir = StartValues(4) + UrbHeader() + ClearHeader(true) + layerIndex + "COPY b0 = o2\nVEC4_MOV ha.z:i32 = b0.xxxx\n" +
               "VEC4_MOV clip0 = #0\nVEC4_MOV clip1 = #0\nCOPY b0 = o3\nVEC4_MOV clip0:f32 = b0\n" + g_cPositionHeader +
               Slots({"ha", "hb", "clip0", "clip1", "o0", "o1", "o2", "o3"}) + Write(8, 0) + VertexCount(1) + Write(0, 0, " end"),
         .vertexSize = 8},
        // Planes 0 and 2 measure the position into clip distances 0 and 2; the point size goes into header A's w, and
        // the colour is clamped in its slot.
        {.name = "OpenGL: a point size, a clamped colour and two user planes",
         .client = CLIENT::OPENGL,
         .outputs = {{0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW},
                     {1, SHADER_USAGE::POINT_SIZE, SHADER_MASK::X},
                     {2, SHADER_USAGE::PRIMARY_COLOR, SHADER_MASK::XYZW}},
         .writesPosition = true,
         .hasClipDistances = true,
         .clipPlaneMask = 0x5,
         .clampsColors = true,
         .ir = StartValues(3) + UrbHeader() + ClearHeader(true) +
               "VEC4_MOV clip0 = #0\nVEC4_MOV clip1 = #0\nCOPY b0 = o0\nVEC4_DOT4_F32 clip0.x = b0 plane0\n"
               "COPY b0 = o0\nVEC4_DOT4_F32 clip0.z = b0 plane0\n" +
               g_cPositionHeader + "COPY b0 = o1\nVEC4_MOV ha.w:f32 = b0.xxxx\n" +
               Slots({"ha", "hb", "clip0", "clip1", "o0", "o1", "o2"}) + "VEC4_MOV b6:f32:sat = b6\n" + Write(7, 0) +
               VertexCount(1) + Write(0, 0, " end"),
         .vertexSize = 8},
        // One primitive in each half: the primitive id is taken from the payload's halves, the URB header spans both
        // rows, and a read joins the two result registers and parts them again.
        {.name = "single dispatch reads through the handles in halves",
         .input = INPUT::TRIANGLE,
         .modes = {.vertexLimit = 1, .dispatchMode = VEC4_DISPATCH::SINGLE, .instancingMode = 1},
         .declaresPrimitiveId = true,
         .il = "MOV o0, v0{2}\nEMIT\nEND",
         .ir = "SPLIT %1 %2 = pid:x2\nVEC4_MOV prim:f32 = pid.xxxx\nCOMBINE pid:x2 = %1 %2\n" + StartValues(1) + UrbHeader(2) +
               "COPY rh:x2 = urb:x2\n" + ClearHeader() + readInHalves(2, "@2") + "COPY b0 = rr\nCOPY t0 = b0\nCOPY o0 = t0\n" +
               vertex + "VEC4_URB_WRITE %3:x6 = urb:x2 b0 b1 b2 @0\n" + readInHalves(0, "@0 release") +
               readInHalves(1, "@0 release") + readInHalves(2, "@0 release") +
               SetField("urb:x2", g_cCountDword, 0, 32, 1 | 1 << 16) + "VEC4_URB_WRITE %3:x2 = urb:x2 @0 end\n"},
        // The vertex index of the operand chooses the handle at run time.
        {.name = "a run-time vertex index",
         .family = LOOM_B,
         .input = INPUT::TRIANGLE,
         .modes = {.vertexLimit = 1, .dispatchMode = VEC4_DISPATCH::DUAL_OBJECT, .instancingMode = 1},
         .il = "MOV o0, v0{r0.x}\nEMIT\nEND",
         .ir = StartValues(1) + UrbHeader() + "COPY rh = urb\n" + ClearHeader() +
               "COPY vi = r0\nVEC4_SELECT_HANDLE_INDEXED rh vi = rh hnd vi.xxxx\nVEC4_URB_READ rr %1 = rh @2\nCOPY b0 = rr\n"
               "COPY t0 = b0\nCOPY o0 = t0\n" +
               vertex + Write(3, 0) + Release(3) + VertexCount(1) + Write(0, 0, " end")},
        // Nothing emitted: under a test of the count, the vertex goes out before the cut bits.
        {.name = "an empty thread writes one vertex where the hardware needs it",
         .family = LOOM_B,
         .input = INPUT::TRIANGLE,
         .output = OUTPUT::TRIANGLE_STRIP,
         .maxVertices = 4,
         .modes = {.emissionMode = 1, .mayUseCutBits = true, .dispatchMode = VEC4_DISPATCH::DUAL_OBJECT},
         .needsEmptyThreadVertex = true,
         .il = "END",
         .ir = StartValues(1) + UrbHeader() + ClearHeader() + Counters(1) + ControlData(1) + g_cBitSelect + EndLabel(LOOM_B) +
               Block("eq f = n.xxxx #0", 2, 1, 3, vertex + RunTimeWrite(3)) + "SPLIT b0 b1 = cd0:x2\n" + g_cRunTimeVertexCount +
               Write(2, 0, " end")},
        // One invocation: no counter, the thread releases its vertices at once.
        {.name = "one invocation releases its vertices without the counter",
         .input = INPUT::TRIANGLE,
         .modes = {.vertexLimit = 1, .dispatchMode = VEC4_DISPATCH::DUAL_OBJECT, .instancingMode = 1},
         .ir = StartValues(1) + UrbHeader() + "COPY rh = urb\n" + ClearHeader() + vertex + Write(3, 0) + Release(3) +
               VertexCount(1) + Write(0, 0, " end")},
        // No vertex declared: no body, and cut bits of no units leave the count alone to end the thread.
        {.name = "a shader that declares no vertices",
         .input = INPUT::TRIANGLE,
         .output = OUTPUT::TRIANGLE_STRIP,
         .maxVertices = 0,
         .modes = {.mayUseCutBits = true, .dispatchMode = VEC4_DISPATCH::DUAL_OBJECT},
         .ir = StartValues(1) + UrbHeader() + ClearHeader() + VertexCount(0) + Write(0, 0, " end"),
         .vertexSize = 0},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryVec4Bench bench(test.family, test.client);
        bench.target.Set(WORKAROUND::EMIT_VERTEX_FOR_EMPTY_THREAD, test.needsEmptyThreadVertex);
        bench.shader->DeclareInputPrimitive(test.input);
        bench.shader->DeclareOutputTopology(test.output);
        bench.shader->DeclareMaxOutputVertexCount(test.maxVertices);
        bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        for (const SOutput& output : test.outputs)
            bench.shader->DeclareOutput(output.number, output.usage, 0, output.mask);
        if (test.declaresPrimitiveId)
            bench.shader->DeclarePrimitiveID();
        bench.shader->GetGeometryData().writesPosition = test.writesPosition;
        bench.shader->GetProgramData().hasClipCullOutput = test.hasClipDistances;
        bench.key.clipPlaneMask = test.clipPlaneMask;
        bench.key.clampsColors = test.clampsColors ? 1 : 0;
        bench.modes = test.modes;
        ASSERT_TRUE(bench.TranslateMain(test.il).Succeeded());
        EXPECT_EQ(bench.Text(), test.ir);
        EXPECT_EQ(bench.layer->GetVertexSize(), test.vertexSize);
    }
}

} // namespace
} // namespace TARN
