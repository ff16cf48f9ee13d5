/*
 * Checks what the layer decides before it translates a program, and the payload it then declares.
 * The first group covers the control data format and size, the scan of the outputs and the count
 * of inputs, with the refusals returned by Make(). The second group builds the payload
 * declarations and compares their order, parameters and registers with the expected ones. Shader
 * declarations, key and settings are filled in before the first call of Layer() or Make(), because
 * the decisions depend on them.
 */
#include "translate/stages/geometry/geometry_simd_translator.h"

#include "tests/translate/stages/geometry/geometry_simd_bench.h"

namespace TARN
{

namespace
{

using FORMAT = GEOMETRY_CONTROL_DATA_FORMAT;

// ---- The decisions of the compile

TEST(GeometrySimdLayer, ChoosesTheControlDataAndItsSize)
{
    struct SCase
    {
        const char* name;
        TOPOLOGY topology;
        bool streamIds;
        bool cutBits;
        bool runTime;
        uint32_t limit; ///< the emit count, and the declared maximum
        // The topology decides between the two requests: with both set, points get stream ids and
        // strips get cut bits.
        FORMAT format;
        // A row holds 8 dwords, and a started row counts in full: 9 dwords make 2 rows.
        uint32_t rows;
        // Stream ids take two bits a vertex and cut bits one. So 128 ids give 256 bits or 8
        // dwords, 129 ids give 258 bits and need a ninth, and cut bits reach the ninth dword at
        // 257 vertices.
        uint32_t dwords;
        // Two slots for each row of control data, and two more for a run-time count: one row with
        // a count gives 2 * 1 + 2 = 4.
        uint32_t firstVertexSlot;
    };
    const SCase cases[] = {
        {"points with stream ids", TOPOLOGY::POINT_LIST, true, true, false, 128, FORMAT::STREAM_IDS, 1, 8, 2},
        {"129 stream ids", TOPOLOGY::POINT_LIST, true, false, false, 129, FORMAT::STREAM_IDS, 2, 9, 4},
        {"lines drop stream ids without cuts", TOPOLOGY::LINE_STRIP, true, false, false, 256, FORMAT::NONE, 0, 0, 0},
        {"points have no cuts", TOPOLOGY::POINT_LIST, false, true, false, 256, FORMAT::NONE, 0, 0, 0},
        {"256 cut bits", TOPOLOGY::TRIANGLE_STRIP, false, true, false, 256, FORMAT::CUT_BITS, 1, 8, 2},
        {"257 cut bits", TOPOLOGY::TRIANGLE_STRIP, true, true, false, 257, FORMAT::CUT_BITS, 2, 9, 4},
        {"a run-time count starts the vertices two slots later", TOPOLOGY::TRIANGLE_STRIP, false, true, true, 256,
         FORMAT::CUT_BITS, 1, 8, 4},
        {"a run-time count without control data", TOPOLOGY::LINE_STRIP, false, false, true, 3, FORMAT::NONE, 0, 0, 2},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryBench bench;
        bench.shader->DeclareOutputTopology(test.topology);
        bench.shader->DeclareMaxOutputVertexCount(test.limit);
        bench.settings = {.countsVerticesAtRunTime = test.runTime,
                          .requestsStreamIds = test.streamIds,
                          .requestsCutBits = test.cutBits,
                          .emitCount = test.limit};
        CGeometryShaderSimdTranslator& layer = bench.Layer();
        EXPECT_EQ(layer.GetControlDataFormat(), test.format);
        EXPECT_EQ(layer.GetControlDataRows(), test.rows);
        EXPECT_EQ(layer.GetControlDataDwords(), test.dwords);
        // No vertex has been written yet, so the offset still stands at the first vertex.
        EXPECT_EQ(layer.GetEntryWriteOffset(), test.firstVertexSlot);
        EXPECT_EQ(layer.HasStaticVertexCount(), !test.runTime);
    }
}

TEST(GeometrySimdLayer, RefusesMoreControlDataThanAThreadHolds)
{
    // 2048 cut bits and 1024 stream ids fill the 64 dwords; one vertex more has no room for its bits.
    for (const auto& [topology, limit, isServed] :
         {std::tuple{TOPOLOGY::TRIANGLE_STRIP, 2048u, true}, std::tuple{TOPOLOGY::TRIANGLE_STRIP, 2049u, false},
          std::tuple{TOPOLOGY::POINT_LIST, 1024u, true}, std::tuple{TOPOLOGY::POINT_LIST, 1025u, false}})
    {
        SCOPED_TRACE(limit);
        SGeometryBench bench;
        bench.shader->DeclareOutputTopology(topology);
        bench.shader->DeclareMaxOutputVertexCount(limit);
        // Both formats are requested for both topologies, and only the declared maximum changes
        // with the limit. The bound is therefore met at 2048 * 1 bit for strips and at 1024 * 2
        // bits for points.
        bench.settings = {.countsVerticesAtRunTime = true, .requestsStreamIds = true, .requestsCutBits = true};
        EXPECT_EQ(bench.Make().Succeeded(), isServed);
    }
}

TEST(GeometrySimdLayer, TheOutputScanFindsTheHeaderValuesAndAtMostTwoClipRegisters)
{
    SGeometryBench bench(CLIENT::OPENGL);
    CGeometryShader& shader = *bench.shader;
    shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    shader.DeclareOutput(1, SHADER_USAGE::CLIP_DISTANCE, 0, SHADER_MASK::XYZW);
    // Three header values share register 2, one channel each, so the scan has to report a channel
    // as well as a register number.
    shader.DeclareOutput(2, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK::X);
    shader.DeclareOutput(2, SHADER_USAGE::VIEWPORT_INDEX, 0, SHADER_MASK::Y);
    shader.DeclareOutput(2, SHADER_USAGE::POINT_SIZE, 0, SHADER_MASK::Z);
    CGeometryShaderSimdTranslator& layer = bench.Layer();
    EXPECT_TRUE(layer.GetPositionOutput().isFound);
    EXPECT_EQ(layer.GetClipDistanceRegisterCount(), 1u);
    EXPECT_EQ(layer.GetRenderTargetIndexOutput().number, 2u);
    EXPECT_EQ(layer.GetViewportIndexOutput().channel, 1u);
    EXPECT_EQ(layer.GetPointSizeOutput().channel, 2u);

    // Cull distances count against the same two registers as clip distances, even when each
    // register uses a single channel.
    SGeometryBench three;
    for (uint32_t number = 0; number < 3; ++number)
        three.shader->DeclareOutput(number, SHADER_USAGE::CULL_DISTANCE, 0, SHADER_MASK::X);
    EXPECT_FALSE(three.Make().Succeeded()) << "a third clip or cull register";

    SGeometryBench required;
    required.shader->GetGeometryData().writesPosition = true;
    required.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZ);
    // The fourth channel of register 0 is declared with another usage. The register is full, but
    // its position covers just three channels, which is not enough once the program data says that
    // a position is written.
    required.shader->DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::W);
    EXPECT_FALSE(required.Make().Succeeded()) << "no register of four position channels";
}

TEST(GeometrySimdLayer, PushedInputsPairUp)
{
    // Inputs 0, 1 and 3: three declared, so the vertex takes one input more, after the highest.
    for (const uint32_t mode : {0u, 1u})
    {
        SGeometryBench bench(CLIENT::D3D10, mode == 0 ? 0 : 3);
        for (const uint32_t number : {0u, 1u, 3u})
            bench.shader->DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        bench.settings.inputMode = mode;
        CGeometryShaderSimdTranslator& layer = bench.Layer();
        // Mode 0 rounds three inputs up to four. The added one becomes number 4, behind the
        // highest declared number 3, and does not fill the gap at 2. Mode 1 adds nothing.
        EXPECT_EQ(layer.GetInputCount(), mode == 0 ? 4u : 3u);
        EXPECT_EQ(layer.GetMaxInputNumber(), mode == 0 ? 4u : 3u);
        EXPECT_EQ(layer.IsInputDeclared(4), mode == 0);
        EXPECT_FALSE(layer.IsInputDeclared(2));
        EXPECT_EQ(layer.GetInputFetchMode(), mode);
        EXPECT_EQ(layer.GetStageInstanceCount(), 3u);
    }
}

// ---- The payload

TEST(GeometrySimdPayload, DeclaresTheRegistersOfTheThreadStart)
{
    struct SCase
    {
        const char* name;
        uint32_t clipPlanes;
        std::vector<uint32_t> constants;
        // Each entry is a usage number with its two parameters, in the order of declaration. Usage
        // 47 counts registers of clip planes, two planes to a register. Usage 48 names the even
        // constant that starts a pair, so constant 7 appears as 6.
        std::string declarations;
    };
    const SCase cases[] = {
        {"plain", 0, {}, "0(0,0) 44(0,0) "},
        {"one or two planes take one register", 0b101, {}, "0(0,0) 44(0,0) 47(0,0) "},
        {"eight planes four", 0xFF, {}, "0(0,0) 44(0,0) 47(0,0) 47(1,0) 47(2,0) 47(3,0) "},
        {"constants 4 and 5 share a register", 0, {4, 5}, "0(0,0) 44(0,0) 48(4,0) "},
        {"constants 4 and 7 do not", 0, {4, 7}, "0(0,0) 44(0,0) 48(4,0) 48(6,0) "},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryBench bench;
        for (const uint32_t number : test.constants)
            bench.shader->DeclareConstantRegister(number);
        bench.key.clipPlaneMask = test.clipPlanes;
        ASSERT_TRUE(bench.Layer().BuildPayloadDeclarations().Succeeded());
        EXPECT_EQ(bench.PrintDeclarations(), test.declarations);
    }

    // The map holds four registers of planes: a ninth plane is refused, not read from register 0.
    SGeometryBench nine;
    // Nine enabled bits would need a fifth register at two planes each.
    nine.key.clipPlaneMask = 0x1FF;
    EXPECT_FALSE(nine.Layer().BuildPayloadDeclarations().Succeeded());
}

TEST(GeometrySimdPayload, EachInputVertexPadsItsInputsToAnEvenCount)
{
    struct SCase
    {
        const char* name;
        // The declared input numbers. Elements of a vertex follow these numbers, so a gap stays
        // open: inputs 0 and 2 make a stride of three elements, and vertex 1 starts at element 3.
        std::vector<uint32_t> inputs;
        // An instanced register holds a pair of inputs: three inputs are padded to four and take
        // two elements a vertex instead of four.
        bool isInstanced;
        /// (vertex, element) of each declaration, channels of one element counted once.
        std::vector<std::pair<uint32_t, uint32_t>> elements;
        // Without instancing each channel has its own declaration: three inputs padded to four,
        // times 4 channels and 3 vertices, make 48. Instanced, each element has one: 2 elements
        // times 3 vertices make 6.
        uint32_t declarations;
        GSHADER_INPUT_PRIMITIVE_TYPE input = GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE;
    };
    const SCase cases[] = {
        {"three inputs",
         {0, 1, 2},
         false,
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {2, 8}, {2, 9}, {2, 10}, {2, 11}},
         48},
        {"three inputs, instanced", {0, 1, 2}, true, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}, 6},
        {"a gap keeps its element", {0, 2}, false, {{0, 0}, {0, 2}, {1, 3}, {1, 5}, {2, 6}, {2, 8}}, 24},
        // Six vertices of a triangle with its neighbours, each one input and its padding.
        {"adjacency",
         {0},
         false,
         {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}, {3, 6}, {3, 7}, {4, 8}, {4, 9}, {5, 10}, {5, 11}},
         48,
         GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY},
        {"adjacency, instanced",
         {0},
         true,
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}},
         6,
         GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryBench bench;
        bench.shader->DeclareInputPrimitive(test.input);
        for (const uint32_t number : test.inputs)
            bench.shader->DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        bench.settings.isInstanced = test.isInstanced;
        ASSERT_TRUE(bench.Layer().BuildPayloadDeclarations().Succeeded());
        // Maps the channel 0 register of each element back to its number. Registers of the other
        // channels are not found in the map, which is how an element with four declarations is
        // listed once. Sixteen elements cover the highest one expected, 11.
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> elementOf;
        for (uint32_t element = 0; element < 16; ++element)
            elementOf[bench.map.GetInputVertexRegister(element, 0)] = {element, 0};
        std::vector<std::pair<uint32_t, uint32_t>> elements;
        uint32_t count = 0;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : bench.declarations)
        {
            const SPayloadItem& item = declaration->Item();
            // The thread start declares other items too; they must not advance the count.
            if (item.usage != PAYLOAD_USAGE::GEOMETRY_INPUT_VERTEX)
                continue;
            // The second parameter runs on across the vertices and does not restart at each one,
            // so a skipped or swapped declaration shows up here.
            EXPECT_EQ(item.parameters[1], count) << "the running count";
            ++count;
            if (const auto found = elementOf.find(declaration->Destination(0).Register()); found != elementOf.end())
                elements.emplace_back(item.parameters[0], found->second.first);
        }
        EXPECT_EQ(count, test.declarations);
        EXPECT_EQ(elements, test.elements);
    }
}

TEST(GeometrySimdPayload, HandlesReplaceTheInputVerticesAndTheRotationForcesThePrimitiveId)
{
    SGeometryBench bench(CLIENT::D3D10, 3);
    bench.shader->DeclareInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    bench.settings.inputMode = 1;
    ASSERT_TRUE(bench.Layer().BuildPayloadDeclarations().Succeeded());
    // Three items of usage 46 stand where the input vertices would be, although input 0 is
    // declared.
    EXPECT_EQ(bench.PrintDeclarations(), "0(0,0) 44(0,0) 46(0,0) 46(1,0) 46(2,0) ");

    SGeometryBench opengl(CLIENT::OPENGL);
    // The workaround is set before the layer is made. No program here reads the primitive id, yet
    // usage 45 appears in the declarations.
    opengl.target.Set(WORKAROUND::ROTATE_TRIANGLE_VERTICES);
    ASSERT_TRUE(opengl.Layer().BuildPayloadDeclarations().Succeeded());
    EXPECT_EQ(opengl.PrintDeclarations(), "0(0,0) 44(0,0) 45(0,0) ");
}

TEST(GeometrySimdPayload, ReadsThroughTheHandlesSkipTheVertexHeaderThatThePushedInputsSkip)
{
    // Input 1 of a vertex lies behind its header: one pair, or two where the program reads clip or cull distances.
    for (const SHADER_USAGE usage : {SHADER_USAGE::NONE, SHADER_USAGE::CLIP_DISTANCE})
    {
        SGeometryBench bench(CLIENT::D3D10, 3);
        bench.settings.inputMode = 1;
        bench.shader->DeclareInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        bench.shader->DeclareInput(1, usage, SHADER_MASK::XYZW);
        bench.shader->DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        ASSERT_TRUE(bench.Translate("MOV o0, v1{2}; EMIT; END").Succeeded());
        // The header length counts pairs of slots, hence the factor 2. Input 1 is then read at
        // offset 2 + 1 = 3, or at 4 + 1 = 5 behind the longer header.
        const uint32_t headerRows = 2 * bench.shader->GetInputVertexHeaderLength();
        EXPECT_EQ(headerRows, usage == SHADER_USAGE::NONE ? 2u : 4u);
        const std::vector<const CIRInstruction*> reads = Select(bench.block, IR_OPCODE::OUTPUT_READ);
        // An empty list would let the loop below pass without checking an offset.
        ASSERT_FALSE(reads.empty());
        for (const CIRInstruction* read : reads)
            EXPECT_EQ(static_cast<const CIROutputWriteInstruction&>(*read).Settings().offset, headerRows + 1);
    }
}

} // namespace
} // namespace TARN
