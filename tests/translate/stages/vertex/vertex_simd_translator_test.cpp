#include "translate/stages/vertex/vertex_simd_translator.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/capabilities.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/urb/output_write_instruction.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/ir/ir_printer.h"

#include <map>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

/// A vertex layer of LoomC over a shader whose declarations each test writes, with the block it translates into.
struct SVertexBench
{
    explicit SVertexBench(CLIENT client = CLIENT::D3D10, RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C)
        : target(family, client), shader(MakeTestShader<CVertexShader>(target)), map(8, 8, 8, 1)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map.SetDeclarationContext(pool, declarations);
    }

    /// Makes the layer once the shader and the key are as the test wants them.
    CVertexShaderSimdTranslator& Layer(uint32_t stageDriverWord = 0)
    {
        if (!layer)
        {
            EXPECT_TRUE(CreateVertexShaderSimdTranslator(layer, target.GetWorkarounds(), target.GetPlatform(), *shader,
                                                         target.GetCapabilities(), key, map, stageDriverWord)
                            .Succeeded());
        }
        return *layer;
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

    /// The prologue and the epilogue of a main function without instructions.
    void TranslateEmptyMain()
    {
        CVertexShaderSimdTranslator& vertex = Layer();
        ASSERT_TRUE(vertex.EmitVertexPrologue(block).Succeeded());
        ASSERT_TRUE(vertex.EmitVertexEpilogue(block).Succeeded());
    }

    /// Each output write as "@offset group group [end]", a group being the name of its four registers' owner: hdr, pos,
    /// clip0, clip1 or oN.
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
        const uint32_t handle = map.GetOutputHandleRegister();
        std::vector<std::string> writes;
        for (const CIRInstruction& instruction : block)
        {
            if (instruction.Opcode() != IR_OPCODE::OUTPUT_WRITE)
                continue;
            const auto& message = static_cast<const CIROutputWriteInstruction&>(instruction);
            std::string text = "@" + std::to_string(message.Settings().offset);
            EXPECT_EQ(message.Source(0).Register(), handle) << "the header is the output handle";
            for (uint32_t source = 1; source < message.GetSourceCount(); source += 4)
            {
                const std::string owner = owners[message.Source(source).Register()];
                for (uint32_t channel = 1; channel < 4 && source + channel < message.GetSourceCount(); ++channel)
                    EXPECT_EQ(owners[message.Source(source + channel).Register()], owner) << text;
                text += " " + owner;
            }
            if (message.EndsThread())
                text += " end";
            writes.push_back(text);
        }
        return writes;
    }

    CTestTarget target;
    CRefPtr<CVertexShader> shader;
    CSimdRegisterMapVertex map;
    SVertexShaderKey key = {};
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CVertexShaderSimdTranslator> layer;
    CIRInstructionList block{pool};
};

TEST(VertexSimdFactory, ServesLoomCLoomDAndTheNewestCoreOnly)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C,
                                            RENDER_CORE_FAMILY::LOOM_D, RENDER_CORE_FAMILY::NEWEST})
    {
        SVertexBench bench;
        PLATFORM_STR platform = bench.target.GetPlatform();
        platform.renderCoreFamily = family;
        CRefPtr<CVertexShaderSimdTranslator> made;
        const bool isServed = family != RENDER_CORE_FAMILY::LOOM_A && family != RENDER_CORE_FAMILY::LOOM_B;
        EXPECT_EQ(CreateVertexShaderSimdTranslator(made, bench.target.GetWorkarounds(), platform, *bench.shader,
                                                   bench.target.GetCapabilities(), bench.key, bench.map, 0)
                      .Succeeded(),
                  isServed)
            << static_cast<uint32_t>(family);
        EXPECT_EQ(static_cast<bool>(made), isServed);
    }
}

TEST(VertexSimdFrame, LabelsStartAtOneAndLoopsTakeThree)
{
    SVertexBench bench;
    CVertexShaderSimdTranslator& layer = bench.Layer();
    uint32_t label = 0;
    ASSERT_TRUE(layer.AllocateLabel(label).Succeeded());
    EXPECT_EQ(label, 1u);
    ASSERT_TRUE(layer.PushLoopLabels().Succeeded());
    EXPECT_EQ(layer.GetLoopHeadLabel(), 2u);
    EXPECT_EQ(layer.GetLoopLatchLabel(), 3u);
    EXPECT_EQ(layer.GetExitLabel(), 4u);
    ASSERT_TRUE(layer.PopLoopLabels().Succeeded());
    EXPECT_FALSE(layer.PopLoopLabels().Succeeded()) << "the stacks are empty";
    EXPECT_EQ(layer.GetResourceStride(0, IL_REGISTER_TYPE::TEMPORARY), g_cNoResourceStride);
    EXPECT_EQ(layer.GetInputFetchMode(), 0u);
    EXPECT_EQ(layer.GetPathTranslator(), &layer.GetSimdTranslator());
}

// ---- The payload

TEST(VertexSimdPayload, DeclaresTheRegistersThatTheKeyAndTheShaderAskFor)
{
    struct SCase
    {
        const char* name;
        uint32_t clipPlanes;
        bool offsetsVertexId;
        bool transformsPosition;
        bool transformsClipVertex;
        uint32_t stageDriverWord;
        std::string declarations;
    };
    // One input register (v0.xy declared, so all four channels) and constants 4 and 5, which share a register.
    const std::string inputs = "38(0,0) 38(0,1) 38(0,2) 38(0,3) ";
    const SCase cases[] = {
        {"plain", 0, false, false, false, 0, "0(0,0) 31(0,0) 37(4,0) " + inputs},
        {"three planes take two registers", 0b111, false, false, false, 0, "0(0,0) 31(0,0) 33(0,0) 33(1,0) 37(4,0) " + inputs},
        {"two planes take one", 0b101, false, false, false, 0, "0(0,0) 31(0,0) 33(0,0) 37(4,0) " + inputs},
        {"the vertex id base and both matrices", 0, true, true, true, 0,
         "0(0,0) 31(0,0) 34(0,0) 35(0,0) 35(1,0) 36(0,0) 36(1,0) 37(4,0) " + inputs},
        {"inputs outside the payload", 0, false, false, false, 1, "0(0,0) 31(0,0) 37(4,0) "},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SVertexBench bench;
        bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XY);
        bench.shader->DeclareInput(1, SHADER_USAGE::VERTEX_ID, SHADER_MASK::X);
        bench.shader->GetProgramData().vertexIdInput = {.isDeclared = true, .registerNumber = 1, .mask = 1};
        bench.shader->DeclareConstantRegister(4);
        bench.shader->DeclareConstantRegister(5);
        bench.key.clipPlaneMask = test.clipPlanes;
        bench.key.offsetsVertexId = test.offsetsVertexId;
        bench.key.transformsPosition = test.transformsPosition;
        bench.key.transformsClipVertex = test.transformsClipVertex;
        ASSERT_TRUE(bench.Layer(test.stageDriverWord).BuildPayloadDeclarations().Succeeded());
        std::string expected = test.declarations;
        if (test.stageDriverWord == 0)
            expected += "38(1,0) 38(1,1) 38(1,2) 38(1,3) ";
        EXPECT_EQ(bench.PrintDeclarations(), expected);
        EXPECT_EQ(bench.map.GetFile7Register(4), bench.map.GetFile7Register(5)) << "a pair shares its register";
    }
}

// ---- The output scan

TEST(VertexSimdOutputs, TheScanFindsTheSpecialOutputs)
{
    SVertexBench bench;
    CVertexShader& shader = *bench.shader;
    shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZ); // not the full mask: no position
    shader.DeclareOutput(1, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    shader.DeclareOutput(2, SHADER_USAGE::POINT_SIZE, 0, SHADER_MASK::Y);
    shader.DeclareOutput(3, SHADER_USAGE::POINT_SIZE, 0, SHADER_MASK::X);
    shader.DeclareOutput(4, SHADER_USAGE::CLIP_DISTANCE, 0, SHADER_MASK::XYZW);
    shader.DeclareOutput(5, SHADER_USAGE::CULL_DISTANCE, 0, SHADER_MASK::ZW);
    shader.DeclareOutput(6, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK::W);
    shader.DeclareOutput(7, SHADER_USAGE::VIEWPORT_INDEX, 0, SHADER_MASK::Z);
    CVertexShaderSimdTranslator& layer = bench.Layer();
    ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
    const SVertexOutputScan& scan = layer.GetOutputScan();
    EXPECT_EQ(scan.positionRegister, 1u);
    EXPECT_EQ(scan.pointSize, (SRegisterChannel{2, 1})) << "only the first point size counts";
    EXPECT_TRUE(scan.hasRenderTargetArrayIndex);
    EXPECT_EQ(scan.renderTargetArrayIndex, (SRegisterChannel{6, 3}));
    EXPECT_EQ(scan.viewportArrayIndex, (SRegisterChannel{7, 2}));
    const std::vector<SRegisterChannel> distances(layer.GetClipCullChannels().begin(), layer.GetClipCullChannels().end());
    EXPECT_EQ(distances, (std::vector<SRegisterChannel>{{4, 0}, {4, 1}, {4, 2}, {4, 3}, {5, 2}, {5, 3}}));
}

TEST(VertexSimdOutputs, DistancesBeyondTheCapacityAreLeftOut)
{
    SVertexBench bench;
    const uint32_t capacity = bench.target.GetCapabilities().maxUserClipPlanes;
    for (uint32_t output = 0; output < capacity / 4 + 2; ++output)
        bench.shader->DeclareOutput(output, SHADER_USAGE::CLIP_DISTANCE, output, SHADER_MASK::XYZW);
    CVertexShaderSimdTranslator& layer = bench.Layer();
    ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
    EXPECT_EQ(layer.GetClipCullChannels().size(), capacity);
}

// ---- The output write: the messages of the entry, worked out by hand

TEST(VertexSimdOutputWrite, SendsTheHeaderGroupsAndThenEveryOutputTwoSlotsAMessage)
{
    struct SOutput
    {
        uint32_t number;
        SHADER_USAGE usage;
        SHADER_MASK mask;
    };
    struct SCase
    {
        const char* name;
        CLIENT client;
        std::vector<SOutput> outputs;
        bool clipCull;
        std::vector<std::string> writes;
        bool hasGap;
    };
    constexpr SHADER_USAGE position = SHADER_USAGE::POSITION;
    constexpr SHADER_USAGE colour = SHADER_USAGE::PRIMARY_COLOR;
    constexpr SHADER_USAGE plain = SHADER_USAGE::TEXTURE_COORDINATE;
    constexpr SHADER_MASK all = SHADER_MASK::XYZW;
    const SCase cases[] = {
        {"the position is written again as an output",
         CLIENT::D3D10,
         {{0, position, all}, {1, colour, all}},
         false,
         {"@0 hdr pos", "@2 o0 o1 end"},
         false},
        {"Direct3D 9 keeps a position that is not the highest output",
         CLIENT::D3D9,
         {{0, position, all}, {1, colour, all}},
         false,
         {"@0 hdr pos", "@2 o0 o1 end"},
         false},
        {"Direct3D 9 drops a position in the highest output",
         CLIENT::D3D9,
         {{0, colour, all}, {1, position, all}},
         false,
         {"@0 hdr pos", "@2 o0 end"},
         false},
        {"Direct3D 9 with three outputs leaves a gap behind the first message",
         CLIENT::D3D9,
         {{0, position, all}, {1, colour, all}, {2, plain, all}},
         false,
         {"@0 hdr pos", "@4 o0 o1", "@6 o2 end"},
         true},
        {"without header values the outputs start at slot 2",
         CLIENT::D3D10,
         {{0, plain, all}, {1, plain, all}, {2, plain, all}},
         false,
         {"@2 o0 o1", "@4 o2 end"},
         false},
        {"clip distances add the two clip groups",
         CLIENT::D3D10,
         {{0, position, all}, {1, SHADER_USAGE::CLIP_DISTANCE, all}},
         true,
         {"@0 hdr pos", "@2 clip0 clip1", "@4 o0 o1 end"},
         false},
        {"a vertex without outputs still ends its thread", CLIENT::D3D10, {}, false, {"@0 hdr end"}, false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SVertexBench bench(test.client);
        for (const SOutput& output : test.outputs)
            bench.shader->DeclareOutput(output.number, output.usage, 0, output.mask);
        bench.shader->GetProgramData().hasClipCullOutput = test.clipCull;
        bench.TranslateEmptyMain();
        EXPECT_EQ(bench.PrintOutputWrites(), test.writes);
        EXPECT_EQ(bench.Layer().HasOutputGap(), test.hasGap);
    }
}

TEST(VertexSimdOutputWrite, ClipPlanesAreReadByTheRankOfTheirEnabledBit)
{
    SVertexBench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->GetProgramData().hasClipCullOutput = true;
    bench.key.clipPlaneMask = 0b101;
    bench.TranslateEmptyMain();

    // Planes 0 and 2 are the first two enabled ones: channels 0-3 and 4-7 of the one plane register. Their distances go
    // to channels 0 and 2 of the first clip group.
    const uint32_t planes = bench.map.GetClipPlaneRegister(0);
    std::vector<uint32_t> elements;
    std::vector<uint32_t> distances;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() == IR_OPCODE::BROADCAST && instruction.Source(0).Register() == planes)
            elements.push_back(instruction.Source(0).Element());
        if (instruction.Opcode() == IR_OPCODE::MOV && instruction.GetDestinationCount() != 0 &&
            !instruction.Source(0).IsImmediate())
        {
            for (uint32_t channel = 0; channel < 4; ++channel)
                if (instruction.Destination(0).Register() == bench.map.GetClipGroupRegister(0, channel))
                    distances.push_back(channel);
        }
    }
    EXPECT_EQ(elements, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(distances, (std::vector<uint32_t>{0, 2}));
}

TEST(VertexSimdOutputWrite, ClipDistancesTakeTheChannelThatTheyAreDeclaredIn)
{
    SVertexBench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(1, SHADER_USAGE::CLIP_DISTANCE, 0, SHADER_MASK::ZW);
    bench.shader->GetProgramData().hasClipCullOutput = true;
    bench.TranslateEmptyMain();
    // o1.z and o1.w are distances 0 and 1.
    std::vector<std::pair<uint32_t, uint32_t>> copies;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() != IR_OPCODE::MOV || instruction.Source(0).IsImmediate())
            continue;
        for (uint32_t channel = 0; channel < 4; ++channel)
            if (instruction.Destination(0).Register() == bench.map.GetClipGroupRegister(0, channel))
                for (uint32_t from = 0; from < 4; ++from)
                    if (instruction.Source(0).Register() == bench.map.GetThirdTableElementRegister(1, from, 0, 0))
                        copies.emplace_back(channel, from);
    }
    EXPECT_EQ(copies, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}, {1, 3}}));
}

TEST(VertexSimdOutputWrite, TheRenderTargetArrayIndexIsClampedIntoTheHeader)
{
    SVertexBench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(1, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK::X);
    bench.TranslateEmptyMain();
    std::vector<std::string> clamp;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() == IR_OPCODE::CMP_I32 || instruction.Opcode() == IR_OPCODE::SELECT)
            clamp.push_back(std::string(instruction.Opcode() == IR_OPCODE::CMP_I32 ? "CMP_I32 " : "SELECT ") +
                            std::to_string(instruction.Source(1).IsImmediate() ? instruction.Source(1).Immediate() : 0));
    }
    EXPECT_EQ(clamp, (std::vector<std::string>{"CMP_I32 0", "SELECT 0", "CMP_I32 2047", "SELECT 2047"}));
    bool writesHeaderIndex = false;
    for (const CIRInstruction& instruction : bench.block)
        writesHeaderIndex = writesHeaderIndex || (instruction.Opcode() == IR_OPCODE::SELECT &&
                                                  instruction.Destination(0).Register() == bench.map.GetHeaderRegister(1));
    EXPECT_TRUE(writesHeaderIndex);
}

} // namespace
} // namespace TARN
