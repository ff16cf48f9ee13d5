/*
 * Checks what the vec4 geometry translator decides around the shader body: which factory serves a
 * family, how large the control data are, how vertices are laid out, which payload items are
 * declared and how many vertices a primitive has. A test fills the bench's shader, modes and key,
 * then gets the translator through Layer(), or through Make() where failure is an expected
 * outcome, and queries it. The input primitive is special: the payload and vertex-count calls read
 * it when they run, so some tests change it after the translator has been made.
 */
#include "translate/stages/geometry/geometry_vec4_translator.h"

#include "tests/translate/stages/geometry/geometry_vec4_bench.h"

namespace TARN
{

namespace
{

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
        // This test declares no input primitive, so the three comes from the one the bench's
        // shader starts with.
        EXPECT_EQ(layer.GetStageInstanceCount(), 3u) << "the vertices of a triangle";
    }
    // Each factory refuses the other's families.
    SGeometryVec4Bench bench(LOOM_C);
    // Both refused calls below receive this same pointer, and it has to be still empty after the
    // second one.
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
    // A unit holds 256 bits; a cut takes one bit and a stream id two. So 300 cuts round up to 2
    // units, while 300 ids are 600 bits and take 3. The ceiling is 8 units, or 2048 bits: 2049
    // cuts exceed it by one bit, and 1025 ids need 2050. For points with both flags set, the
    // stream ids win.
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
        // This replaces the whole struct, so every mode not named here, the emission mode among
        // them, goes back to its default initializer.
        bench.modes = {.mayUseStreamIds = test.mayUseStreamIds,
                       .mayUseCutBits = test.mayUseCutBits,
                       .vertexLimit = test.limit,
                       .dispatchMode = VEC4_DISPATCH::DUAL_OBJECT};
        // Make() hands back the status, which the refused rows need; the layer is queried only
        // when it succeeded.
        const ErrorCode status = bench.Make();
        EXPECT_EQ(status.Succeeded(), test.succeeds);
        if (!test.succeeds)
        {
            // The mode and size columns of a refused row are placeholders and are not compared.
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
    // The position keeps the scan from failing for a missing one, so the test is about the
    // counters alone.
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareMaxOutputVertexCount(600);
    bench.modes.emissionMode = 1;
    bench.modes.mayUseCutBits = true;
    // The limit is deliberately far from the declared maximum. One cut bit would need a single
    // unit, so the 3 units expected below (600 bits over 256, rounded up) can come only from the
    // declared 600.
    bench.modes.vertexLimit = 1;
    CGeometryShaderVec4Translator& layer = bench.Layer();
    EXPECT_FALSE(layer.HasCompileTimeCounters());
    EXPECT_TRUE(layer.HasRunTimeCutBits());
    EXPECT_EQ(layer.GetControlDataSize(), 3u) << "600 cut bits";
    uint32_t first = 0;
    // Taking a label first gives a known position in the counter. If PrepareStageNumbering
    // numbered its label from somewhere else, the value would not be exactly one past it, and two
    // labels could collide.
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
    // With compile-time counters the limit of 3 needs one unit of cut bits. Single-register
    // vertices on LOOM_A double that offset to 2, the usual layout leaves it at 1, and LoomC
    // leaves it at 1 for single registers too. In the last row the vertex count adds its own unit
    // to the one of cut bits, which again makes 2.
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
        // Exactly one output register, and not a position: this is the shape that allows
        // single-register vertices when there is no header.
        bench.shader->DeclareOutput(0, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
        bench.modes.hasVertexHeader = test.hasVertexHeader;
        bench.modes.emissionMode = test.emissionMode;
        // Cut bits give the control data a size other than zero; without them a doubled offset
        // would look the same as a plain one.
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
    // Each register declares only X, three distances in all, so it is the number of registers that
    // is refused and not the number of distances. The position is declared so that it cannot be
    // the cause.
    for (uint32_t number = 1; number <= 3; ++number)
        threeRegisters.shader->DeclareOutput(number, SHADER_USAGE::CLIP_DISTANCE, number, SHADER_MASK::X);
    EXPECT_EQ(threeRegisters.Make().word, ErrorCode::Failed().word);

    SGeometryVec4Bench noPosition;
    noPosition.shader->DeclareOutput(0, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
    EXPECT_EQ(noPosition.Make().word, ErrorCode::Failed().word);
    // OpenGL takes such a header as it is.
    SGeometryVec4Bench openGL(LOOM_A, CLIENT::OPENGL);
    // The same output declaration that was refused above now passes, with OpenGL as the client.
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
        // Items read usage(index,sub-index), with xN for a declaration N registers wide. The whole
        // string is compared, so the order of the items counts as well.
        std::string declarations;
    };
    // Only constants 0 and 3 are declared, yet the gap between them is listed too: the constants
    // run without holes up to the highest one.
    const std::string constants = "42(0,0) 42(1,0) 42(2,0) 42(3,0) ";
    // An input's entry is the vertex number times the entries per vertex, plus its place in the
    // vertex. Vertex 5 with three registers starts at 15, and input 2 lands at 17. In pairs a
    // vertex has two entries, so input 2 of vertex 1 is at 2 + 1 = 3. The closing wide item covers
    // all the single ones: 6 vertices by 2 inputs is 12, 2 by 2 is 4.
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
        // Register 1 is left out on purpose: it keeps its place in the numbering but gets no
        // declaration of its own.
        bench.shader->DeclareInput(2, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
        bench.shader->DeclareConstantRegister(0);
        bench.shader->DeclareConstantRegister(3);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        bench.modes.dispatchMode = test.dispatch;
        bench.modes.instancingMode = test.instancing;
        // A mask of 0x15 has three bits set and gives two plane items, 0x1 gives one, and 0 gives
        // none.
        bench.key.clipPlaneMask = test.planes;
        ASSERT_TRUE(bench.Layer().BuildPayloadDeclarations().Succeeded());
        EXPECT_EQ(bench.PrintDeclarations(), test.declarations);
    }
}

TEST(GeometryVec4Payload, AnInputPrimitiveOutsideTheTableFailsThePayload)
{
    SGeometryVec4Bench bench;
    // An input has to be declared here; otherwise the absence of input items below would prove
    // nothing.
    bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    CGeometryShaderVec4Translator& layer = bench.Layer();
    // The code is changed after the translator exists, so the failure comes from
    // BuildPayloadDeclarations and not from making the layer. The header has already been declared
    // by then and stays in the list.
    bench.shader->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE{39});
    EXPECT_EQ(layer.BuildPayloadDeclarations().word, ErrorCode::Failed().word);
    EXPECT_EQ(bench.PrintDeclarations(), "0(0,0) ") << "no input vertex is declared";
}

TEST(GeometryVec4Payload, CountsTheVerticesOfEveryInputPrimitive)
{
    // Codes 0 to 6 follow no formula and need a table. From 7 on, the count is the code minus 6:
    // 12 gives 6, 13 gives 7, and 38, the last valid code, gives 32.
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
    // No primitive has 77 vertices, so finding this value afterwards shows that the failed call
    // did not write its result.
    uint32_t count = 77;
    EXPECT_EQ(layer.GetVerticesPerPrimitive(count).word, ErrorCode::Failed().word);
    EXPECT_EQ(count, 77u) << "the count stays";
}

} // namespace
} // namespace TARN
