#include "translate/stages/geometry/geometry_simd_translator.h"

#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/target/capabilities.h"
#include "il/instruction_list.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/stage/control_data_instructions.h"
#include "ir/kinds/urb/output_write_instruction.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/stages/simd_stage_text.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace TARN
{
namespace
{

using FORMAT = GEOMETRY_CONTROL_DATA_FORMAT;
using TOPOLOGY = PRIMITIVE_TOPOLOGY_TYPE;

std::vector<const CIRInstruction*> Select(const CIRInstructionList& block, IR_OPCODE opcode)
{
    std::vector<const CIRInstruction*> selected;
    for (const CIRInstruction& instruction : block)
    {
        if (instruction.Opcode() == opcode)
            selected.push_back(&instruction);
    }
    return selected;
}

/// A geometry layer of LoomC over a shader whose declarations each test writes, with the block it translates into. The
/// shader emits triangle strips of at most `maxVertices` vertices unless the test says otherwise.
struct SGeometryBench
{
    explicit SGeometryBench(CLIENT client = CLIENT::D3D10, uint32_t handles = 0,
                            RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C)
        : target(family, client), shader(MakeTestShader<CGeometryShader>(target)), map(8, 8, 3, 8, 1, handles)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map.SetDeclarationContext(pool, declarations);
        shader->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
        shader->DeclareOutputTopology(TOPOLOGY::TRIANGLE_STRIP);
        shader->DeclareMaxOutputVertexCount(4);
    }

    /// Makes the layer once the shader, the key and the settings are as the test wants them.
    ErrorCode Make()
    {
        return CreateGeometryShaderSimdTranslator(layer, target.GetWorkarounds(), target.GetPlatform(), *shader,
                                                  target.GetCapabilities().maxUserClipPlanes, key, map, settings);
    }
    CGeometryShaderSimdTranslator& Layer()
    {
        if (!layer)
        {
            EXPECT_TRUE(Make().Succeeded());
        }
        return *layer;
    }

    /// The main function of `program`, prologue and thread end included.
    ErrorCode Translate(std::string_view program)
    {
        CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        EXPECT_TRUE(main);
        CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble(program);
        main->SetInstructions(*list);
        EXPECT_TRUE(shader->AddFunction(*main).Succeeded());
        return Layer().BeginFunction(*main, block);
    }

    /// The block as text with the map's registers named: the thread header h, handle, hdr.c, pos.c, clipG.c, the input
    /// vertices' registers vN.c and their handles ihK, outputs oN.c, the control-data dwords cdK, the vertex count cnt and
    /// the second counter cnt2, the write offset wo, the index of the vertex emitted last vi, the lanes' byte offsets into
    /// the control data lanes, the payload registers of the user planes planeK, the clamp's staged value s.c and its bounded
    /// copy b.c, the flag register flag and fixK, the fixed registers that a message's payload is assembled in (which some
    /// instructions also take as scratch). Any other register keeps its number.
    std::string Text()
    {
        std::map<uint32_t, std::string> names;
        const auto name = [&](uint32_t number, const std::string& given) {
            if (number != 0 && number != REGISTER_UNASSIGNED)
                names.emplace(number, given);
        };
        name(map.GetPayloadHeaderRegister(), "h");
        name(map.GetOutputHandleRegister(), "handle");
        name(map.GetVertexCountRegister(), "cnt");
        name(map.GetSecondCounterRegister(), "cnt2");
        name(map.GetWriteOffsetRegister(), "wo");
        name(map.GetVertexIndexRegister(), "vi");
        name(map.GetControlDataHelperRegister(), "lanes");
        name(map.GetFlagRegister(0, 0), "flag");
        for (uint32_t slot = 0; slot < 2; ++slot)
            name(map.GetSlotRegister(slot), "fix" + std::to_string(slot));
        for (uint32_t vertex = 0; vertex < map.GetInputHandleCount(); ++vertex)
            name(map.GetInputHandleRegister(vertex), "ih" + std::to_string(vertex));
        for (uint32_t plane = 0; plane < CSimdRegisterMapGeometry::CLIP_PLANE_REGISTERS; ++plane)
            name(map.GetClipPlaneRegister(plane), "plane" + std::to_string(plane));
        for (uint32_t dword = 0; dword < 16; ++dword)
            name(map.GetControlDataRegister(dword), "cd" + std::to_string(dword));
        const char* const channels = "xyzw";
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            const std::string c = std::string(".") + channels[channel];
            name(map.GetScratchRegister(0, channel), "s" + c);
            name(map.GetSelectScratchRegister(channel), "b" + c);
            name(map.GetHeaderRegister(channel), "hdr" + c);
            name(map.GetPositionRegister(channel), "pos" + c);
            name(map.GetClipGroupRegister(0, channel), "clip0" + c);
            name(map.GetClipGroupRegister(1, channel), "clip1" + c);
            for (uint32_t element = 0; element < 12; ++element)
                name(map.GetInputVertexRegister(element, channel), "v" + std::to_string(element) + c);
        }
        for (uint32_t channel = 0; channel < 4; ++channel)
            for (uint32_t element = 0; element < 8; ++element)
                name(map.GetThirdTableElementRegister(element, channel, 0, 0),
                     "o" + std::to_string(element) + "." + channels[channel]);
        return TARN::Test::PrintSimdStageBlock(block, names);
    }

    /// usage(first,second) for each declaration, in order.
    std::string PrintDeclarations() const
    {
        std::string text;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : declarations)
        {
            const SPayloadItem& item = declaration->Item();
            text += std::to_string(static_cast<uint32_t>(item.usage)) + "(" + std::to_string(item.parameters[0]) + "," +
                    std::to_string(item.parameters[1]) + ") ";
        }
        return text;
    }

    /// Each output write as "@offset [+wo] [mask] group... [end]", a group being the owner of its registers (hdr, pos, clip0,
    /// clip1, oN, cdK for the first control-data dword and a count, or cnt for the vertex count).
    std::vector<std::string> PrintOutputWrites()
    {
        std::map<uint32_t, std::string> owners;
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            owners[map.GetHeaderRegister(channel)] = "hdr";
            owners[map.GetPositionRegister(channel)] = "pos";
            owners[map.GetClipGroupRegister(0, channel)] = "clip0";
            owners[map.GetClipGroupRegister(1, channel)] = "clip1";
            for (uint32_t output = 0; output < 8; ++output)
                owners[map.GetThirdTableElementRegister(output, channel, 0, 0)] = "o" + std::to_string(output);
        }
        std::map<uint32_t, uint32_t> dwords;
        for (uint32_t dword = 0; dword < 16; ++dword)
            dwords[map.GetControlDataRegister(dword)] = dword;
        owners[map.GetVertexCountRegister()] = "cnt";
        const uint32_t handle = map.GetOutputHandleRegister();
        std::vector<std::string> writes;
        for (const CIRInstruction* instruction : Select(block, IR_OPCODE::OUTPUT_WRITE))
        {
            const auto& message = static_cast<const CIROutputWriteInstruction&>(*instruction);
            const SOutputMessageSettings& sent = message.Settings();
            std::string text = "@" + std::to_string(sent.offset);
            EXPECT_EQ(message.Source(0).Register(), handle) << "the header is the output handle";
            uint32_t source = 1;
            if (sent.hasOffsetPart)
            {
                EXPECT_EQ(message.Source(source++).Register(), map.GetWriteOffsetRegister());
                text += " +wo";
            }
            if (sent.hasMaskPart)
            {
                ++source;
                text += " mask";
            }
            for (; source < message.GetSourceCount();)
            {
                const uint32_t number = message.Source(source).Register();
                if (const auto dword = dwords.find(number); dword != dwords.end())
                {
                    // A run of control-data dwords, up to four.
                    uint32_t count = 0;
                    while (source < message.GetSourceCount() && count < 4 &&
                           message.Source(source).Register() == map.GetControlDataRegister(dword->second + count))
                    {
                        ++count;
                        ++source;
                    }
                    text += " cd" + std::to_string(dword->second) + "x" + std::to_string(count);
                    continue;
                }
                const std::string owner = owners.contains(number) ? owners[number] : "?";
                text += " " + owner;
                const uint32_t width = owner == "cnt" ? 1 : 4;
                for (uint32_t channel = 1; channel < width && source + channel < message.GetSourceCount(); ++channel)
                    EXPECT_EQ(owners[message.Source(source + channel).Register()], owner) << text;
                source += width;
            }
            if (message.EndsThread())
                text += " end";
            writes.push_back(text);
        }
        return writes;
    }

    CTestTarget target;
    CRefPtr<CGeometryShader> shader;
    CSimdRegisterMapGeometry map;
    SGeometryShaderKey key = {};
    SGeometryLayerSettings settings = {.inputVertexCount = 3, .emitCount = 4};
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CGeometryShaderSimdTranslator> layer;
    CIRInstructionList block{pool};
};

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
        FORMAT format;
        uint32_t rows;
        uint32_t dwords;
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
    shader.DeclareOutput(2, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK::X);
    shader.DeclareOutput(2, SHADER_USAGE::VIEWPORT_INDEX, 0, SHADER_MASK::Y);
    shader.DeclareOutput(2, SHADER_USAGE::POINT_SIZE, 0, SHADER_MASK::Z);
    CGeometryShaderSimdTranslator& layer = bench.Layer();
    EXPECT_TRUE(layer.GetPositionOutput().isFound);
    EXPECT_EQ(layer.GetClipDistanceRegisterCount(), 1u);
    EXPECT_EQ(layer.GetRenderTargetIndexOutput().number, 2u);
    EXPECT_EQ(layer.GetViewportIndexOutput().channel, 1u);
    EXPECT_EQ(layer.GetPointSizeOutput().channel, 2u);

    SGeometryBench three;
    for (uint32_t number = 0; number < 3; ++number)
        three.shader->DeclareOutput(number, SHADER_USAGE::CULL_DISTANCE, 0, SHADER_MASK::X);
    EXPECT_FALSE(three.Make().Succeeded()) << "a third clip or cull register";

    SGeometryBench required;
    required.shader->GetGeometryData().writesPosition = true;
    required.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZ);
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
    nine.key.clipPlaneMask = 0x1FF;
    EXPECT_FALSE(nine.Layer().BuildPayloadDeclarations().Succeeded());
}

TEST(GeometrySimdPayload, EachInputVertexPadsItsInputsToAnEvenCount)
{
    struct SCase
    {
        const char* name;
        std::vector<uint32_t> inputs;
        bool isInstanced;
        /// (vertex, element) of each declaration, channels of one element counted once.
        std::vector<std::pair<uint32_t, uint32_t>> elements;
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
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> elementOf;
        for (uint32_t element = 0; element < 16; ++element)
            elementOf[bench.map.GetInputVertexRegister(element, 0)] = {element, 0};
        std::vector<std::pair<uint32_t, uint32_t>> elements;
        uint32_t count = 0;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : bench.declarations)
        {
            const SPayloadItem& item = declaration->Item();
            if (item.usage != PAYLOAD_USAGE::GEOMETRY_INPUT_VERTEX)
                continue;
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
    EXPECT_EQ(bench.PrintDeclarations(), "0(0,0) 44(0,0) 46(0,0) 46(1,0) 46(2,0) ");

    SGeometryBench opengl(CLIENT::OPENGL);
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
        const uint32_t headerRows = 2 * bench.shader->GetInputVertexHeaderLength();
        EXPECT_EQ(headerRows, usage == SHADER_USAGE::NONE ? 2u : 4u);
        const std::vector<const CIRInstruction*> reads = Select(bench.block, IR_OPCODE::OUTPUT_READ);
        ASSERT_FALSE(reads.empty());
        for (const CIRInstruction* read : reads)
            EXPECT_EQ(static_cast<const CIROutputWriteInstruction&>(*read).Settings().offset, headerRows + 1);
    }
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

// ---- The prologue

TEST(GeometrySimdPrologue, ARunTimeCountClearsItsCountersAndTiesTheControlData)
{
    for (const auto& [limit, dwords] : {std::pair{32u, 1u}, std::pair{96u, 3u}})
    {
        SCOPED_TRACE(dwords);
        SGeometryBench bench;
        bench.shader->DeclareMaxOutputVertexCount(limit);
        bench.settings = {.countsVerticesAtRunTime = true, .requestsCutBits = true};
        ASSERT_TRUE(bench.Layer().EmitGeometryPrologue(bench.block).Succeeded());
        uint32_t zeroedDwords = 0;
        bool isOffsetSet = false;
        for (const CIRInstruction* mov : Select(bench.block, IR_OPCODE::MOV))
        {
            for (uint32_t dword = 0; dword < 8; ++dword)
                zeroedDwords += mov->Destination(0).Register() == bench.map.GetControlDataRegister(dword);
            // The vertices start behind the count and the control data.
            isOffsetSet |= mov->Destination(0).Register() == bench.map.GetWriteOffsetRegister() && mov->Source(0).IsImmediate() &&
                           mov->Source(0).Register() == 4;
        }
        EXPECT_EQ(zeroedDwords, dwords);
        EXPECT_TRUE(isOffsetSet);
        const std::vector<const CIRInstruction*> combines = Select(bench.block, IR_OPCODE::COMBINE);
        ASSERT_EQ(combines.size(), dwords > 1 ? 1u : 0u);
        if (dwords > 1)
        {
            EXPECT_EQ(combines[0]->GetSourceCount(), dwords);
            EXPECT_EQ(combines[0]->Destination(0).Register(), bench.map.GetControlDataRegister(0));
        }
        // Each lane's offset within a control-data register, which the updates address their dwords with.
        uint32_t laneOffsets = 0;
        for (const CIRInstruction* lane : Select(bench.block, IR_OPCODE::LANE_ID))
            laneOffsets += lane->Destination(0).Register() == bench.map.GetControlDataHelperRegister();
        EXPECT_EQ(laneOffsets, 1u);
    }

    SGeometryBench fixed;
    ASSERT_TRUE(fixed.Layer().EmitGeometryPrologue(fixed.block).Succeeded());
    EXPECT_TRUE(Select(fixed.block, IR_OPCODE::COMBINE).empty());
    for (const CIRInstruction* mov : Select(fixed.block, IR_OPCODE::MOV))
        EXPECT_NE(mov->Destination(0).Register(), fixed.map.GetVertexCountRegister()) << "a count known when compiling";
}

TEST(GeometrySimdPrologue, TheRankTableOfIndexedInputsLeavesOutUndeclaredGroups)
{
    // Inputs 0, 1 and 3 indexed: the layer counts 4 inputs up to number 4 (the padding), so the table is built.
    SGeometryBench bench;
    for (const uint32_t number : {0u, 1u, 3u})
        bench.shader->DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    bench.shader->GetInputDeclarations()->SetIndexed(0, true);
    ASSERT_TRUE(bench.Layer().EmitGeometryPrologue(bench.block).Succeeded());
    std::vector<std::pair<uint32_t, uint32_t>> groups;
    for (const CIRInstruction* insert : Select(bench.block, IR_OPCODE::INSERT_ELEMENT))
    {
        if (insert->Destination(0).Register() == bench.map.GetAuxRegisterG())
            groups.emplace_back(insert->Source(1).Register(), insert->Source(2).Register());
    }
    EXPECT_EQ(groups, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x02FF0100}}));
}

TEST(GeometrySimdPrologue, OddOpenGLTrianglesTakeTheVerticesOnePlaceOn)
{
    // Two inputs of a triangle: eight registers a vertex. In an odd primitive vertex 0 takes vertex 2's registers, 1 takes 0's
    // and 2 takes 1's.
    for (const bool hasAdjacency : {false, true})
    {
        SCOPED_TRACE(hasAdjacency);
        SGeometryBench bench(CLIENT::OPENGL);
        bench.target.Set(WORKAROUND::ROTATE_TRIANGLE_VERTICES);
        bench.shader->DeclareInputPrimitive(hasAdjacency ? GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY
                                                         : GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
        bench.shader->DeclareInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        bench.shader->DeclareInput(1, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        CGeometryShaderSimdTranslator& layer = bench.Layer();
        ASSERT_TRUE(layer.BuildPayloadDeclarations().Succeeded());
        ASSERT_TRUE(layer.EmitGeometryPrologue(bench.block).Succeeded());
        const uint32_t vertices = hasAdjacency ? 6 : 3;
        const uint32_t step = hasAdjacency ? 2 : 1;
        std::map<uint32_t, uint32_t> vertexOf;
        for (uint32_t vertex = 0; vertex < vertices; ++vertex)
        {
            for (uint32_t element = 0; element < 2; ++element)
                for (uint32_t channel = 0; channel < 4; ++channel)
                    vertexOf[bench.map.GetInputVertexRegister(2 * vertex + element, channel)] = vertex;
        }
        // The copies inside the conditional, followed through the saved registers.
        std::map<uint32_t, uint32_t> holds;
        for (const auto& [number, vertex] : vertexOf)
            holds[number] = vertex;
        for (const CIRInstruction* copy : Select(bench.block, IR_OPCODE::COPY))
        {
            if (!holds.contains(copy->Source(0).Register()))
                continue;
            holds[copy->Destination(0).Register()] = holds[copy->Source(0).Register()];
        }
        for (const auto& [number, vertex] : vertexOf)
            EXPECT_EQ(holds[number], (vertex + vertices - step) % vertices) << "register " << number;
        const std::vector<const CIRInstruction*> compares = Select(bench.block, IR_OPCODE::CMP_U32);
        ASSERT_EQ(compares.size(), 1u);
        EXPECT_EQ(compares[0]->Source(1).Register(), hasAdjacency ? 0xC0001u : 0x50001u);
    }
}

// ---- Vertices

TEST(GeometrySimdVertex, WritesTheHeaderClipGroupsAndOutputsTwoSlotsAMessage)
{
    struct SCase
    {
        const char* name;
        std::vector<std::pair<uint32_t, SHADER_USAGE>> outputs;
        bool hasClipGroups;
        bool isRunTime;
        std::vector<std::string> writes;
        uint32_t vertexSlots;
    };
    const SCase cases[] = {
        {"position only", {{0, SHADER_USAGE::POSITION}}, false, false, {"@0 hdr pos", "@2 o0"}, 4},
        {"no header values",
         {{0, SHADER_USAGE::NONE}, {1, SHADER_USAGE::NONE}, {3, SHADER_USAGE::NONE}},
         false,
         false,
         {"@2 o0 o1", "@4 o3"},
         6},
        {"clip groups",
         {{0, SHADER_USAGE::POSITION}, {1, SHADER_USAGE::CLIP_DISTANCE}},
         true,
         false,
         {"@0 hdr pos", "@2 clip0 clip1", "@4 o0 o1"},
         6},
        {"a run-time count", {{0, SHADER_USAGE::POSITION}}, false, true, {"@0 +wo hdr pos", "@0 +wo o0"}, 4},
    };
    // LoomD and the newest core take the LoomC class and write as LoomC does.
    std::vector<std::pair<RENDER_CORE_FAMILY, const SCase*>> runs;
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const SCase& test : cases)
            runs.emplace_back(family, &test);
    }
    for (const auto& [family, run] : runs)
    {
        const SCase& test = *run;
        SCOPED_TRACE(std::string(test.name) + " on family " + std::to_string(static_cast<uint32_t>(family)));
        SGeometryBench bench(CLIENT::D3D10, 0, family);
        for (const auto& [number, usage] : test.outputs)
            bench.shader->DeclareOutput(number, usage, 0, SHADER_MASK::XYZW);
        bench.shader->GetProgramData().hasClipCullOutput = test.hasClipGroups;
        bench.settings.countsVerticesAtRunTime = test.isRunTime;
        CGeometryShaderSimdTranslator& layer = bench.Layer();
        ASSERT_TRUE(layer.EmitVertexWrite(bench.block, false).Succeeded());
        EXPECT_EQ(bench.PrintOutputWrites(), test.writes);
        EXPECT_EQ(layer.GetVertexSlotCount(), test.vertexSlots);
        if (test.isRunTime)
        {
            // Each message moves the offset on by two slots.
            std::vector<uint32_t> steps;
            for (const CIRInstruction* add : Select(bench.block, IR_OPCODE::ADD_I32))
            {
                if (add->Destination(0).Register() == bench.map.GetWriteOffsetRegister())
                    steps.push_back(add->Source(1).Register());
            }
            EXPECT_EQ(steps, (std::vector<uint32_t>{2, 2}));
        }
        // The second vertex follows the first.
        bench.block.Clear();
        ASSERT_TRUE(layer.EmitVertexWrite(bench.block, false).Succeeded());
        EXPECT_EQ(layer.GetVertexSlotCount(), test.vertexSlots) << "counted by the first vertex";
        if (!test.isRunTime)
        {
            EXPECT_EQ(layer.GetEntryWriteOffset(), 2 * test.vertexSlots);
        }
    }
}

TEST(GeometrySimdVertex, TheRenderTargetIndexIsClampedIntoTheHeader)
{
    SGeometryBench bench;
    bench.shader->DeclareOutput(1, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK::Z);
    ASSERT_TRUE(bench.Layer().PrepareVertexHeader(bench.block).Succeeded());
    CSimdRegisterMapGeometry& map = bench.map;
    const auto r = [](uint32_t number) { return "r" + std::to_string(number); };
    const std::string value = r(map.GetScratchRegister(0, 2));
    const std::string low = r(map.GetSelectScratchRegister(2));
    // At least 0, then at most 2047, into channel y of the header.
    EXPECT_EQ(PrintInstructions(bench.block), "COPY (8) " + value + " = " + r(map.GetThirdTableElementRegister(1, 2, 0, 0)) +
                                                  "\nCMP_I32 (8) f3 = " + value + " #0\nSELECT (8) " + low + " = " + value +
                                                  " #0 f3\nCMP_I32 (8) f3 = " + low + " #0x7ff\nSELECT (8) " +
                                                  r(map.GetHeaderRegister(1)) + " = " + low + " #0x7ff f3\n");
    std::vector<IL_COMPARISON> conditions;
    for (const CIRInstruction* compare : Select(bench.block, IR_OPCODE::CMP_I32))
        conditions.push_back(static_cast<const CIRCompareInstruction*>(compare)->GetCondition());
    EXPECT_EQ(conditions, (std::vector<IL_COMPARISON>{IL_COMPARISON::GREATER_EQUAL, IL_COMPARISON::LESS_EQUAL}));
}

TEST(GeometrySimdVertex, UserClipPlanesAreReadByTheRankOfTheirEnabledBit)
{
    // Planes 0 and 2 of mask 0b101 are ranks 0 and 1: the two halves of plane register 0; they give distances 0 and 2.
    SGeometryBench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.key.clipPlaneMask = 0b101;
    ASSERT_TRUE(bench.Layer().PrepareVertexHeader(bench.block).Succeeded());
    std::vector<uint32_t> elements;
    for (const CIRInstruction* broadcast : Select(bench.block, IR_OPCODE::BROADCAST))
    {
        EXPECT_EQ(broadcast->Source(0).Register(), bench.map.GetClipPlaneRegister(0));
        elements.push_back(broadcast->Source(0).Element());
    }
    EXPECT_EQ(elements, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    std::vector<uint32_t> distances;
    for (const CIRInstruction* mov : Select(bench.block, IR_OPCODE::MOV))
    {
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            if (mov->Destination(0).Register() == bench.map.GetClipGroupRegister(0, channel))
                distances.push_back(channel);
        }
    }
    EXPECT_EQ(distances, (std::vector<uint32_t>{0, 2}));

    // Without a clip vector or a position the distances keep their 0.
    SGeometryBench none;
    none.shader->DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
    none.key.clipPlaneMask = 0b1;
    ASSERT_TRUE(none.Layer().PrepareVertexHeader(none.block).Succeeded());
    EXPECT_TRUE(Select(none.block, IR_OPCODE::MUL_F32).empty());
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

// ---- Control data

TEST(GeometrySimdControlData, ACompileTimeCountCollectsTheBitsOfTheVertexEmittedLast)
{
    struct SCase
    {
        const char* name;
        TOPOLOGY topology;
        std::string_view program;
        std::vector<uint32_t> words;
        std::vector<std::string> controlWrites;
    };
    const SCase cases[] = {
        {"a cut after the third vertex",
         TOPOLOGY::TRIANGLE_STRIP,
         "CUT; EMIT; EMIT; EMIT; CUT; EMIT; EMIT; END",
         {0b100},
         {"@0 cd0x1 end"}},
        {"stream 2 as the first vertex", TOPOLOGY::POINT_LIST, "EMIT_STREAM stream(2); EMIT; END", {2}, {"@0 cd0x1 end"}},
        {"a stream cut keeps the stream of the vertex before it",
         TOPOLOGY::POINT_LIST,
         "CUT_STREAM stream(3); EMIT_STREAM stream(2); CUT_STREAM stream(1); END",
         {2},
         {"@0 cd0x1 end"}},
        // An emit that ends the strip emits and then cuts; on a stream it gives the vertex that stream.
        {"an emit that ends the strip", TOPOLOGY::TRIANGLE_STRIP, "EMIT; EMIT_THEN_CUT; EMIT; END", {0b10}, {"@0 cd0x1 end"}},
        {"an emit that ends the strip of stream 3",
         TOPOLOGY::POINT_LIST,
         "EMIT; EMIT_THEN_CUT_STREAM stream(3); END",
         {3u << 2},
         {"@0 cd0x1 end"}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryBench bench;
        bench.shader->DeclareOutputTopology(test.topology);
        bench.shader->DeclareMaxOutputVertexCount(20);
        bench.settings = {.requestsStreamIds = true, .requestsCutBits = true, .emitCount = 20};
        ASSERT_TRUE(bench.Translate(test.program).Succeeded());
        CGeometryShaderSimdTranslator& layer = bench.Layer();
        EXPECT_EQ(std::vector<uint32_t>(layer.GetStaticControlData().begin(), layer.GetStaticControlData().begin() + 1),
                  test.words);
        // Without a header value a vertex skips its two header slots: the writes list nothing for them.
        EXPECT_EQ(bench.PrintOutputWrites(), test.controlWrites);
        std::vector<uint32_t> immediates;
        for (const CIRInstruction* mov : Select(bench.block, IR_OPCODE::MOV))
        {
            if (mov->Destination(0).Register() == bench.map.GetControlDataRegister(0))
                immediates.push_back(mov->Source(0).Register());
        }
        EXPECT_EQ(immediates, test.words);
    }

    // The seventeenth vertex's stream id lies in the second word.
    SGeometryBench seventeen;
    seventeen.shader->DeclareOutputTopology(TOPOLOGY::POINT_LIST);
    seventeen.shader->DeclareMaxOutputVertexCount(20);
    seventeen.settings = {.requestsStreamIds = true, .emitCount = 20};
    std::string program;
    for (uint32_t vertex = 0; vertex < 16; ++vertex)
        program += "EMIT; ";
    ASSERT_TRUE(seventeen.Translate(program + "EMIT_STREAM stream(2); END").Succeeded());
    EXPECT_EQ(seventeen.Layer().GetStaticControlData()[0], 0u);
    EXPECT_EQ(seventeen.Layer().GetStaticControlData()[1], 2u);
    EXPECT_EQ(seventeen.PrintOutputWrites(), (std::vector<std::string>{"@0 cd0x2 end"}));
}

TEST(GeometrySimdControlData, TheWrittenDwordsStopAtTheControlDataSize)
{
    // 200 emits: seven dwords, dword 7 left out; 32 emits up to a limit of 32 fill their one dword, and no second one
    // follows it (a write past the control data, and a thread that never ended, before the mend).
    for (const auto& [emits, writes] : {std::pair{200u, std::vector<std::string>{"@0 cd0x4 cd4x3 end"}},
                                        std::pair{32u, std::vector<std::string>{"@0 cd0x1 end"}}})
    {
        SCOPED_TRACE(emits);
        SGeometryBench bench;
        bench.shader->DeclareMaxOutputVertexCount(emits);
        bench.settings = {.requestsCutBits = true, .emitCount = emits};
        std::string program;
        for (uint32_t vertex = 0; vertex < emits; ++vertex)
            program += "EMIT; ";
        ASSERT_TRUE(bench.Translate(program + "END").Succeeded());
        EXPECT_EQ(bench.PrintOutputWrites(), writes);
        EXPECT_TRUE(bench.Layer().HasThreadEnded()) << "the last vertex ended the thread";
    }
}

TEST(GeometrySimdControlData, ARunTimeCountUpdatesTheBitsOfTheVertexBeforeIt)
{
    // Cut bits of 96 vertices: three dwords, one message after the count.
    SGeometryBench bench;
    bench.shader->DeclareMaxOutputVertexCount(96);
    bench.settings = {.countsVerticesAtRunTime = true, .requestsCutBits = true};
    ASSERT_TRUE(bench.Translate("CUT; EMIT; CUT; END").Succeeded());
    const std::vector<const CIRInstruction*> updates = Select(bench.block, IR_OPCODE::SET_CUT_BIT);
    ASSERT_EQ(updates.size(), 2u);
    for (const CIRInstruction* update : updates)
    {
        EXPECT_EQ(update->Destination(0).Register(), bench.map.GetControlDataRegister(0));
        EXPECT_EQ(update->Source(0).RegisterCount(), 3u);
        EXPECT_EQ(update->Source(1).Register(), bench.map.GetVertexIndexRegister());
        EXPECT_EQ(update->Source(2).Register(), bench.map.GetControlDataHelperRegister());
        EXPECT_TRUE(update->Source(3).IsImmediate());
        EXPECT_EQ(update->Source(3).Register(), 1u);
    }
    // Each update stands in a conditional on the count not being 0, so the cut before the first vertex changes nothing.
    std::vector<IL_COMPARISON> guards;
    for (const CIRInstruction* compare : Select(bench.block, IR_OPCODE::CMP_U32))
    {
        if (compare->Source(0).Register() == bench.map.GetVertexCountRegister())
            guards.push_back(static_cast<const CIRCompareInstruction*>(compare)->GetCondition());
    }
    EXPECT_EQ(guards,
              (std::vector<IL_COMPARISON>{IL_COMPARISON::NOT_EQUAL, IL_COMPARISON::GREATER_EQUAL, IL_COMPARISON::NOT_EQUAL}));
    EXPECT_EQ(Select(bench.block, IR_OPCODE::SPLIT).size(), 1u) << "the tied dwords split for the write";
    // A vertex without outputs writes nothing; the count, then the control data behind it.
    EXPECT_EQ(bench.PrintOutputWrites(), (std::vector<std::string>{"@0 cnt", "@2 cd0x3 end"}));
}

TEST(GeometrySimdControlData, ARunTimeStreamIdComesFromTheEmitAloneAndIsGuarded)
{
    // Stream cuts before and after the vertex update nothing: the one update is the emit's, in a test of the count.
    SGeometryBench bench;
    bench.shader->DeclareOutputTopology(TOPOLOGY::POINT_LIST);
    bench.shader->DeclareMaxOutputVertexCount(8);
    bench.settings = {.countsVerticesAtRunTime = true, .requestsStreamIds = true};
    ASSERT_TRUE(bench.Translate("CUT_STREAM stream(1); EMIT_STREAM stream(2); CUT_STREAM stream(1); END").Succeeded());
    const std::vector<const CIRInstruction*> updates = Select(bench.block, IR_OPCODE::SET_STREAM_ID);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(updates[0]->Source(3).IsImmediate());
    EXPECT_EQ(updates[0]->Source(3).Register(), 2u);
    const std::string text = PrintInstructions(bench.block);
    const size_t update = text.find("SET_STREAM_ID");
    ASSERT_NE(update, std::string::npos);
    EXPECT_NE(text.rfind("IF", update), std::string::npos) << text;
    EXPECT_NE(text.find("END_IF", update), std::string::npos) << text;
}

TEST(GeometrySimdControlData, TwelveRunTimeDwordsTakeTwoMessages)
{
    SGeometryBench bench;
    bench.shader->DeclareMaxOutputVertexCount(384);
    bench.settings = {.countsVerticesAtRunTime = true, .requestsCutBits = true};
    CGeometryShaderSimdTranslator& layer = bench.Layer();
    ASSERT_EQ(layer.GetControlDataDwords(), 12u);
    ASSERT_TRUE(layer.WriteControlData(bench.block, 2, true).Succeeded());
    EXPECT_EQ(bench.PrintOutputWrites(), (std::vector<std::string>{"@2 cd0x4 cd4x4", "@4 cd8x4 end"}));
}

// ---- The thread end

TEST(GeometrySimdThreadEnd, ExactlyOneMessageEndsTheThread)
{
    struct SCase
    {
        const char* name;
        bool isRunTime;
        bool cutBits;
        std::string_view program;
        std::vector<std::string> writes;
    };
    // Outputs: o0 only, so each vertex skips its header slots and takes one message.
    const SCase cases[] = {
        {"the fourth of four vertices ends it",
         false,
         false,
         "EMIT; EMIT; EMIT; EMIT; EMIT; END",
         {"@2 o0", "@6 o0", "@10 o0", "@14 o0 end", "@18 o0"}},
        {"cut bits follow the fourth vertex",
         false,
         true,
         "EMIT; EMIT; EMIT; CUT; EMIT; END",
         {"@4 o0", "@8 o0", "@12 o0", "@16 o0", "@0 cd0x1 end"}},
        {"a run-time count ends with the count", true, false, "EMIT; END", {"@0 +wo o0", "@0 cnt end"}},
        {"nothing emitted", false, false, "END", {"@0 mask end"}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryBench bench;
        bench.shader->DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        bench.settings = {.countsVerticesAtRunTime = test.isRunTime, .requestsCutBits = test.cutBits, .emitCount = 4};
        ASSERT_TRUE(bench.Translate(test.program).Succeeded());
        EXPECT_EQ(bench.PrintOutputWrites(), test.writes);
    }
}

TEST(GeometrySimdThreadEnd, ARunTimeCountSendsFinishedLanesToTheEnd)
{
    SGeometryBench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.settings = {.countsVerticesAtRunTime = true};
    ASSERT_TRUE(bench.Translate("EMIT; EMIT; END").Succeeded());
    CGeometryShaderSimdTranslator& layer = bench.Layer();
    const uint32_t label = layer.GetGeometryCounter();
    ASSERT_NE(label, 0u);
    const std::vector<const CIRInstruction*> halts = Select(bench.block, IR_OPCODE::HALT);
    ASSERT_EQ(halts.size(), 3u) << "one after each vertex, one at the end";
    for (const CIRInstruction* halt : halts)
        EXPECT_EQ(halt->Source(1).Register(), label);
    EXPECT_EQ(halts.back()->Source(0).Register(), label);
    // The label stands at the end, before the count.
    const std::string text = PrintInstructions(bench.block);
    EXPECT_LT(text.rfind("LABEL"), text.rfind("OUTPUT_WRITE"));

    SGeometryBench late(CLIENT::OPENGL);
    late.shader->GetGeometryData().endsThreadLate = true;
    late.settings = {.countsVerticesAtRunTime = true};
    ASSERT_TRUE(late.Translate("EMIT; END").Succeeded());
    EXPECT_TRUE(Select(late.block, IR_OPCODE::HALT).empty()) << "OpenGL's late thread end";
}

TEST(GeometrySimdThreadEnd, TooFewVerticesForAPrimitiveTranslateNoInstruction)
{
    for (const uint32_t limit : {0u, 2u})
    {
        SGeometryBench bench;
        bench.shader->DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        bench.shader->DeclareMaxOutputVertexCount(limit);
        bench.settings.emitCount = limit;
        ASSERT_TRUE(bench.Translate("EMIT; EMIT; END").Succeeded());
        EXPECT_EQ(bench.PrintOutputWrites(), (std::vector<std::string>{"@0 mask end"})) << limit;
    }
}

// ---- Whole programs

TEST(GeometrySimdProgram, EmitsCutsStreamsAndCountsOnEachGeneration)
{
    // Each shader writes the position o0 from input register 0 of its vertices; the settings say how the vertices are
    // counted and how the inputs arrive.
    struct SCase
    {
        const char* name;
        GSHADER_INPUT_PRIMITIVE_TYPE input;
        TOPOLOGY output;
        uint32_t maxVertices;
        SGeometryLayerSettings settings;
        const char* il;
        std::string ir;
        /// LoomD's program where it differs from LoomC's.
        std::string loomD = {};
        /// Outputs beside the position o0, each one register with one usage.
        std::vector<std::tuple<uint32_t, SHADER_USAGE, SHADER_MASK>> outputs = {};
        bool writesClipDistances = false;
        bool emitsVertexForEmptyThread = false;
    };
    // The run-time rows share a prologue: the instance set-up, the write offset behind the count's two slots and the
    // control data's row (slot 4), both counters and the control dword at 0, the lanes' byte offsets, then the header.
    const std::string runTimePrologue = "MOV (8) r0 = #0\n"
                                        "LANE_ID (8) nomask r1 =\n"
                                        "MUL_WIDE_U32 (8) nomask r2 r3 fix0 = r1 #0x4\n"
                                        "MOV (8) wo = #0x4\n"
                                        "MOV (8) cnt = #0\n"
                                        "MOV (8) cnt2 = #0\n"
                                        "MOV (8) cd0 = #0\n"
                                        "LANE_ID (8) lanes =\n"
                                        "SHL (8) lanes = lanes #0x2\n"
                                        "INSERT_ELEMENT (8) h = h #0x2 #0\n"
                                        "COPY (8) r11 = v0.x\n"
                                        "COPY (8) r13 = v0.y\n"
                                        "COPY (8) r15 = v0.z\n"
                                        "COPY (8) r17 = v0.w\n"
                                        "COPY (8) o0.x = r11\n"
                                        "COPY (8) o0.y = r13\n"
                                        "COPY (8) o0.z = r15\n"
                                        "COPY (8) o0.w = r17\n";
    // A vertex at the run-time write offset, which steps two slots a message, then the count; lanes that have reached the
    // maximum of two wait at the end (label 1).
    const auto runTimeVertex = [](uint32_t firstLabel) {
        const auto label = [](uint32_t number) {
            char text[16];
            std::snprintf(text, sizeof(text), "#%#x", number);
            return std::string(text);
        };
        return "MOV (8) pos.x = o0.x\n"
               "MOV (8) pos.y = o0.y\n"
               "MOV (8) pos.z = o0.z\n"
               "MOV (8) pos.w = o0.w\n"
               "OUTPUT_WRITE (8) fix0:x10 = handle wo hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
               "ADD_I32 (8) wo = wo #0x2\n"
               "OUTPUT_WRITE (8) fix0:x6 = handle wo o0.x o0.y o0.z o0.w @0\n"
               "ADD_I32 (8) wo = wo #0x2\n"
               "ADD_I32 (8) cnt = cnt #0x1\n"
               "CMP_U32 (8) flag = cnt #0x2\n"
               "IF (8) = " +
               label(firstLabel + 1) + " " + label(firstLabel) +
               " flag\n"
               "HALT (8) = " +
               label(firstLabel + 1) +
               " #0x1\n"
               "LABEL (0) = " +
               label(firstLabel + 1) +
               "\n"
               "LABEL (0) = " +
               label(firstLabel) +
               "\n"
               "END_IF (8) = " +
               label(firstLabel + 2) +
               "\n"
               "LABEL (0) = " +
               label(firstLabel + 2) + "\n";
    };
    // The cut sets the bit of the vertex emitted last, vertex count - 1, only when a vertex was emitted.
    const std::string runTimeCut = "CMP_U32 (8) flag = cnt #0\n"
                                   "IF (8) = #0x6 #0x5 flag\n"
                                   "ADD_I32 (8) vi = cnt #0xffffffff\n"
                                   "SET_CUT_BIT (8) cd0 fix0 fix1 = cd0 vi lanes #0x1\n"
                                   "LABEL (0) = #0x6\n"
                                   "LABEL (0) = #0x5\n"
                                   "END_IF (8) = #0x7\n"
                                   "LABEL (0) = #0x7\n"
                                   "HALT (8) = #0x1 #0x1\n"
                                   "LABEL (0) = #0x1\n";
    // The end writes the count into dword 0 of slot 0 and the control data's dword from slot 2.
    const std::string runTimeEnd = "OUTPUT_WRITE (8) fix0:x9 = handle cnt @0\n"
                                   "OUTPUT_WRITE (8) fix0:x9 = handle cd0 @2 end\n";
    using INPUT = GSHADER_INPUT_PRIMITIVE_TYPE;
    const SCase cases[] = {
        {"one point emitted, counted at compile time",
         INPUT::POINT,
         TOPOLOGY::POINT_LIST,
         1,
         {.inputVertexCount = 1, .emitCount = 1},
         "MOV o0, v0{0}\nEMIT\nEND",
         "MOV (8) r0 = #0\n"
         "INSERT_ELEMENT (8) h = h #0x2 #0\n"
         "COPY (8) r3 = v0.x\n"
         "COPY (8) r5 = v0.y\n"
         "COPY (8) r7 = v0.z\n"
         "COPY (8) r9 = v0.w\n"
         "COPY (8) o0.x = r3\n"
         "COPY (8) o0.y = r5\n"
         "COPY (8) o0.z = r7\n"
         "COPY (8) o0.w = r9\n"
         "MOV (8) pos.x = o0.x\n"
         "MOV (8) pos.y = o0.y\n"
         "MOV (8) pos.z = o0.z\n"
         "MOV (8) pos.w = o0.w\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle o0.x o0.y o0.z o0.w @2 end\n"},
        {"a strip cut after its vertices",
         INPUT::TRIANGLE,
         TOPOLOGY::TRIANGLE_STRIP,
         3,
         {.requestsCutBits = true, .inputVertexCount = 3, .emitCount = 2},
         "MOV o0, v0{0}\nEMIT\nMOV o0, v0{1}\nEMIT_THEN_CUT\nEND",
         "MOV (8) r0 = #0\n"
         "INSERT_ELEMENT (8) h = h #0x2 #0\n"
         "COPY (8) r3 = v0.x\n"
         "COPY (8) r5 = v0.y\n"
         "COPY (8) r7 = v0.z\n"
         "COPY (8) r9 = v0.w\n"
         "COPY (8) r10 = r3\n"
         "COPY (8) r11 = r5\n"
         "COPY (8) r12 = r7\n"
         "COPY (8) r13 = r9\n"
         "MOV (8) pos.x = r10\n"
         "MOV (8) pos.y = r11\n"
         "MOV (8) pos.z = r12\n"
         "MOV (8) pos.w = r13\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @2\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle r10 r11 r12 r13 @4\n"
         "COPY (8) r3 = v2.x\n"
         "COPY (8) r5 = v2.y\n"
         "COPY (8) r7 = v2.z\n"
         "COPY (8) r9 = v2.w\n"
         "COPY (8) o0.x = r3\n"
         "COPY (8) o0.y = r5\n"
         "COPY (8) o0.z = r7\n"
         "COPY (8) o0.w = r9\n"
         "MOV (8) pos.x = o0.x\n"
         "MOV (8) pos.y = o0.y\n"
         "MOV (8) pos.z = o0.z\n"
         "MOV (8) pos.w = o0.w\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @6\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle o0.x o0.y o0.z o0.w @8\n"
         "MOV (8) cd0 = #0x2\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle cd0 @0 end\n"},
        {"points on two streams",
         INPUT::POINT,
         TOPOLOGY::POINT_LIST,
         2,
         {.requestsStreamIds = true, .inputVertexCount = 1, .emitCount = 2},
         "MOV o0, v0{0}\nEMIT_STREAM stream(0)\nEMIT_STREAM stream(1)\nEND",
         "MOV (8) r0 = #0\n"
         "INSERT_ELEMENT (8) h = h #0x2 #0\n"
         "COPY (8) r3 = v0.x\n"
         "COPY (8) r5 = v0.y\n"
         "COPY (8) r7 = v0.z\n"
         "COPY (8) r9 = v0.w\n"
         "COPY (8) o0.x = r3\n"
         "COPY (8) o0.y = r5\n"
         "COPY (8) o0.z = r7\n"
         "COPY (8) o0.w = r9\n"
         "MOV (8) pos.x = o0.x\n"
         "MOV (8) pos.y = o0.y\n"
         "MOV (8) pos.z = o0.z\n"
         "MOV (8) pos.w = o0.w\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @2\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle o0.x o0.y o0.z o0.w @4\n"
         "MOV (8) pos.x = o0.x\n"
         "MOV (8) pos.y = o0.y\n"
         "MOV (8) pos.z = o0.z\n"
         "MOV (8) pos.w = o0.w\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @6\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle o0.x o0.y o0.z o0.w @8\n"
         "MOV (8) cd0 = #0x4\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle cd0 @0 end\n"},
        {"a count known only at run time",
         INPUT::POINT,
         TOPOLOGY::POINT_LIST,
         2,
         {.countsVerticesAtRunTime = true, .requestsCutBits = true, .inputVertexCount = 1},
         "MOV o0, v0{0}\nEMIT\nCUT\nEND",
         "MOV (8) r0 = #0\n"
         "MOV (8) wo = #0x2\n"
         "MOV (8) cnt = #0\n"
         "MOV (8) cnt2 = #0\n"
         "INSERT_ELEMENT (8) h = h #0x2 #0\n"
         "COPY (8) r6 = v0.x\n"
         "COPY (8) r8 = v0.y\n"
         "COPY (8) r10 = v0.z\n"
         "COPY (8) r12 = v0.w\n"
         "COPY (8) o0.x = r6\n"
         "COPY (8) o0.y = r8\n"
         "COPY (8) o0.z = r10\n"
         "COPY (8) o0.w = r12\n"
         "MOV (8) pos.x = o0.x\n"
         "MOV (8) pos.y = o0.y\n"
         "MOV (8) pos.z = o0.z\n"
         "MOV (8) pos.w = o0.w\n"
         "OUTPUT_WRITE (8) fix0:x10 = handle wo hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
         "ADD_I32 (8) wo = wo #0x2\n"
         "OUTPUT_WRITE (8) fix0:x6 = handle wo o0.x o0.y o0.z o0.w @0\n"
         "ADD_I32 (8) wo = wo #0x2\n"
         "ADD_I32 (8) cnt = cnt #0x1\n"
         "CMP_U32 (8) flag = cnt #0x2\n"
         "IF (8) = #0x3 #0x2 flag\n"
         "HALT (8) = #0x3 #0x1\n"
         "LABEL (0) = #0x3\n"
         "LABEL (0) = #0x2\n"
         "END_IF (8) = #0x4\n"
         "LABEL (0) = #0x4\n"
         "HALT (8) = #0x1 #0x1\n"
         "LABEL (0) = #0x1\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle cnt @0 end\n"},
        // Vertex 5 of six: each vertex pushes input 0 and its padding, so vertex 5 is element 10.
        {"triangles with adjacency",
         INPUT::TRIANGLE_ADJACENCY,
         TOPOLOGY::TRIANGLE_STRIP,
         3,
         {.inputVertexCount = 6, .emitCount = 1},
         "MOV o0, v0{5}\nEMIT\nEND",
         "MOV (8) r0 = #0\n"
         "INSERT_ELEMENT (8) h = h #0x2 #0\n"
         "COPY (8) r3 = v10.x\n"
         "COPY (8) r5 = v10.y\n"
         "COPY (8) r7 = v10.z\n"
         "COPY (8) r9 = v10.w\n"
         "COPY (8) o0.x = r3\n"
         "COPY (8) o0.y = r5\n"
         "COPY (8) o0.z = r7\n"
         "COPY (8) o0.w = r9\n"
         "MOV (8) pos.x = o0.x\n"
         "MOV (8) pos.y = o0.y\n"
         "MOV (8) pos.z = o0.z\n"
         "MOV (8) pos.w = o0.w\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle o0.x o0.y o0.z o0.w @2 end\n"},
        // Stream ids counted at run time: the vertices start behind the count's two slots and the control data's row;
        // each stream id is guarded by the count as a cut bit is, and the end writes the count and then the row.
        {"points on two streams counted at run time",
         INPUT::POINT,
         TOPOLOGY::POINT_LIST,
         2,
         {.countsVerticesAtRunTime = true, .requestsStreamIds = true, .inputVertexCount = 1},
         "MOV o0, v0{0}\nEMIT_STREAM stream(0)\nEMIT_STREAM stream(1)\nEND",
         runTimePrologue + "MOV (8) pos.x = o0.x\n"
                           "MOV (8) pos.y = o0.y\n"
                           "MOV (8) pos.z = o0.z\n"
                           "MOV (8) pos.w = o0.w\n"
                           "OUTPUT_WRITE (8) fix0:x10 = handle wo hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
                           "ADD_I32 (8) wo = wo #0x2\n"
                           "OUTPUT_WRITE (8) fix0:x6 = handle wo o0.x o0.y o0.z o0.w @0\n"
                           "ADD_I32 (8) wo = wo #0x2\n"
                           "ADD_I32 (8) cnt = cnt #0x1\n"
                           "CMP_U32 (8) flag = cnt #0\n"
                           "IF (8) = #0x3 #0x2 flag\n"
                           "ADD_I32 (8) vi = cnt #0xffffffff\n"
                           "SET_STREAM_ID (8) cd0 fix0 fix1 = cd0 vi lanes #0\n"
                           "LABEL (0) = #0x3\n"
                           "LABEL (0) = #0x2\n"
                           "END_IF (8) = #0x4\n"
                           "LABEL (0) = #0x4\n"
                           "CMP_U32 (8) flag = cnt #0x2\n"
                           "IF (8) = #0x6 #0x5 flag\n"
                           "HALT (8) = #0x6 #0x1\n"
                           "LABEL (0) = #0x6\n"
                           "LABEL (0) = #0x5\n"
                           "END_IF (8) = #0x7\n"
                           "LABEL (0) = #0x7\n"
                           "MOV (8) pos.x = o0.x\n"
                           "MOV (8) pos.y = o0.y\n"
                           "MOV (8) pos.z = o0.z\n"
                           "MOV (8) pos.w = o0.w\n"
                           "OUTPUT_WRITE (8) fix0:x10 = handle wo hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
                           "ADD_I32 (8) wo = wo #0x2\n"
                           "OUTPUT_WRITE (8) fix0:x6 = handle wo o0.x o0.y o0.z o0.w @0\n"
                           "ADD_I32 (8) wo = wo #0x2\n"
                           "ADD_I32 (8) cnt = cnt #0x1\n"
                           "CMP_U32 (8) flag = cnt #0\n"
                           "IF (8) = #0x9 #0x8 flag\n"
                           "ADD_I32 (8) vi = cnt #0xffffffff\n"
                           "SET_STREAM_ID (8) cd0 fix0 fix1 = cd0 vi lanes #0x1\n"
                           "LABEL (0) = #0x9\n"
                           "LABEL (0) = #0x8\n"
                           "END_IF (8) = #0xa\n"
                           "LABEL (0) = #0xa\n"
                           "CMP_U32 (8) flag = cnt #0x2\n"
                           "IF (8) = #0xc #0xb flag\n"
                           "HALT (8) = #0xc #0x1\n"
                           "LABEL (0) = #0xc\n"
                           "LABEL (0) = #0xb\n"
                           "END_IF (8) = #0xd\n"
                           "LABEL (0) = #0xd\n"
                           "HALT (8) = #0x1 #0x1\n"
                           "LABEL (0) = #0x1\n"
                           "OUTPUT_WRITE (8) fix0:x9 = handle cnt @0\n"
                           "OUTPUT_WRITE (8) fix0:x9 = handle cd0 @2 end\n"},
        {"an instanced shader reads its vertices through their handles",
         INPUT::TRIANGLE,
         TOPOLOGY::POINT_LIST,
         1,
         {.inputVertexCount = 3, .emitCount = 1, .inputMode = 1, .isInstanced = true},
         "MOV o0, v0{1}\nEMIT\nEND",
         "MOV (8) r0 = #0\n"
         "INSERT_ELEMENT (8) h = h #0x2 #0\n"
         "BROADCAST (8) r3 = ih0.1\n"
         "OUTPUT_READ (8) r2:x4 fix0 = r3\n"
         "SPLIT (8) r2 r3 r5 r6 = r2:x4\n"
         "COPY (8) r7 = r2\n"
         "BROADCAST (8) r3 = ih0.1\n"
         "OUTPUT_READ (8) r2:x4 fix0 = r3\n"
         "SPLIT (8) r2 r3 r5 r6 = r2:x4\n"
         "COPY (8) r8 = r3\n"
         "BROADCAST (8) r3 = ih0.1\n"
         "OUTPUT_READ (8) r2:x4 fix0 = r3\n"
         "SPLIT (8) r2 r3 r5 r6 = r2:x4\n"
         "COPY (8) r9 = r5\n"
         "BROADCAST (8) r3 = ih0.1\n"
         "OUTPUT_READ (8) r2:x4 fix0 = r3\n"
         "SPLIT (8) r2 r3 r5 r6 = r2:x4\n"
         "COPY (8) r10 = r6\n"
         "COPY (8) o0.x = r7\n"
         "COPY (8) o0.y = r8\n"
         "COPY (8) o0.z = r9\n"
         "COPY (8) o0.w = r10\n"
         "MOV (8) pos.x = o0.x\n"
         "MOV (8) pos.y = o0.y\n"
         "MOV (8) pos.z = o0.z\n"
         "MOV (8) pos.w = o0.w\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle o0.x o0.y o0.z o0.w @2 end\n"},
        // A strip counted at run time has cut bits: one dword in a row of control data.
        {"a strip cut at run time",
         INPUT::TRIANGLE,
         TOPOLOGY::LINE_STRIP,
         2,
         {.countsVerticesAtRunTime = true, .requestsCutBits = true, .inputVertexCount = 3},
         "MOV o0, v0{0}\nEMIT\nCUT\nEND",
         runTimePrologue + runTimeVertex(2) + runTimeCut + runTimeEnd},
        // Under the workaround a thread whose count is still 0 at its end writes the current vertex once.
        {"a strip cut at run time writes a vertex where none was emitted",
         INPUT::TRIANGLE,
         TOPOLOGY::LINE_STRIP,
         2,
         {.countsVerticesAtRunTime = true, .requestsCutBits = true, .inputVertexCount = 3},
         "MOV o0, v0{0}\nEMIT\nCUT\nEND",
         runTimePrologue + runTimeVertex(2) + runTimeCut +
             "CMP_U32 (8) flag = cnt #0\n"
             "IF (8) = #0x9 #0x8 flag\n"
             "MOV (8) pos.x = o0.x\n"
             "MOV (8) pos.y = o0.y\n"
             "MOV (8) pos.z = o0.z\n"
             "MOV (8) pos.w = o0.w\n"
             "OUTPUT_WRITE (8) fix0:x10 = handle wo hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
             "ADD_I32 (8) wo = wo #0x2\n"
             "OUTPUT_WRITE (8) fix0:x6 = handle wo o0.x o0.y o0.z o0.w @0\n"
             "ADD_I32 (8) wo = wo #0x2\n"
             "ADD_I32 (8) cnt = cnt #0x1\n"
             "LABEL (0) = #0x9\n"
             "LABEL (0) = #0x8\n"
             "END_IF (8) = #0xa\n"
             "LABEL (0) = #0xa\n" +
             runTimeEnd,
         {},
         {},
         false,
         true},
        // The array index is held to 0 .. 2047 on its way into the header's y and the viewport goes to z; the first clip
        // register is copied whole into the first clip group, which the prologue cleared with the second. The vertex then
        // takes eight slots: header, position, the two clip groups and the four outputs.
        {"the header values and clip distances of a point",
         INPUT::POINT,
         TOPOLOGY::POINT_LIST,
         1,
         {.inputVertexCount = 1, .emitCount = 1},
         "MOV o0, v0{0}\nMOV o1.x, l(3)\nMOV o2.x, l(1)\nMOV o3.xy, l(1.0)\nEMIT\nEND",
         "MOV (8) r0 = #0\n"
         "MOV (8) clip0.x = #0\n"
         "MOV (8) clip0.y = #0\n"
         "MOV (8) clip0.z = #0\n"
         "MOV (8) clip0.w = #0\n"
         "MOV (8) clip1.x = #0\n"
         "MOV (8) clip1.y = #0\n"
         "MOV (8) clip1.z = #0\n"
         "MOV (8) clip1.w = #0\n"
         "INSERT_ELEMENT (8) h = h #0x2 #0\n"
         "COPY (8) r11 = v0.x\n"
         "COPY (8) r13 = v0.y\n"
         "COPY (8) r15 = v0.z\n"
         "COPY (8) r17 = v0.w\n"
         "COPY (8) o0.x = r11\n"
         "COPY (8) o0.y = r13\n"
         "COPY (8) o0.z = r15\n"
         "COPY (8) o0.w = r17\n"
         "MOV (8) o1.x = #0x3\n"
         "MOV (8) o2.x = #0x1\n"
         "MOV (8) o3.x = #0x3f800000\n"
         "MOV (8) o3.y = #0x3f800000\n"
         "COPY (8) s.x = o1.x\n"
         "CMP_I32 (8) flag = s.x #0\n"
         "SELECT (8) b.x = s.x #0 flag\n"
         "CMP_I32 (8) flag = b.x #0x7ff\n"
         "SELECT (8) hdr.y = b.x #0x7ff flag\n"
         "MOV (8) hdr.z = o2.x\n"
         "COPY (8) clip0.x = o3.x\n"
         "COPY (8) clip0.y = o3.y\n"
         "COPY (8) clip0.z = o3.z\n"
         "COPY (8) clip0.w = o3.w\n"
         "MOV (8) pos.x = o0.x\n"
         "MOV (8) pos.y = o0.y\n"
         "MOV (8) pos.z = o0.z\n"
         "MOV (8) pos.w = o0.w\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle clip0.x clip0.y clip0.z clip0.w clip1.x clip1.y clip1.z clip1.w @2\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle o0.x o0.y o0.z o0.w o1.x o1.y o1.z o1.w @4\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle o2.x o2.y o2.z o2.w o3.x o3.y o3.z o3.w @6 end\n",
         {},
         {{1, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, SHADER_MASK::X},
          {2, SHADER_USAGE::VIEWPORT_INDEX, SHADER_MASK::X},
          {3, SHADER_USAGE::CLIP_DISTANCE, SHADER_MASK::XY}},
         true},
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(test.name);
            SCOPED_TRACE(static_cast<uint32_t>(family));
            SGeometryBench bench(CLIENT::D3D10, test.settings.inputMode != 0 ? 3 : 0, family);
            bench.shader->DeclareInputPrimitive(test.input);
            bench.shader->DeclareOutputTopology(test.output);
            bench.shader->DeclareMaxOutputVertexCount(test.maxVertices);
            if (test.settings.isInstanced)
                bench.shader->DeclareInvocationCount(2);
            bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
            bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
            for (const auto& [number, usage, mask] : test.outputs)
                bench.shader->DeclareOutput(number, usage, 0, mask);
            bench.shader->GetProgramData().hasClipCullOutput = test.writesClipDistances;
            bench.target.Set(WORKAROUND::EMIT_VERTEX_FOR_EMPTY_THREAD, test.emitsVertexForEmptyThread);
            bench.settings = test.settings;
            ASSERT_TRUE(bench.Translate(test.il).Succeeded());
            EXPECT_EQ(bench.Text(), family == RENDER_CORE_FAMILY::LOOM_D && !test.loomD.empty() ? test.loomD : test.ir);
        }
    }
}

} // namespace
} // namespace TARN
