#include "translate/stages/vertex/vertex_simd_translator.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/capabilities.h"
#include "il/instruction_list.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/urb/output_write_instruction.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/stages/simd_stage_text.h"

#include <map>
#include <set>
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
    /// clip0, clip1 or oN, with a "*" when the message marks it as the data of an invariant output.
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
                const bool isMarked = message.IsElementEnabled(source);
                for (uint32_t channel = 1; channel < 4 && source + channel < message.GetSourceCount(); ++channel)
                {
                    EXPECT_EQ(owners[message.Source(source + channel).Register()], owner) << text;
                    EXPECT_EQ(message.IsElementEnabled(source + channel), isMarked) << text;
                }
                text += " " + owner + (isMarked ? "*" : "");
            }
            if (message.EndsThread())
                text += " end";
            writes.push_back(text);
        }
        return writes;
    }

    /// Translates the main function of the IL text, prologue and output write included.
    ErrorCode TranslateMain(std::string_view il)
    {
        CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        if (!main)
            return ErrorCode::OutOfMemory();
        main->SetInstructions(*TARN::Test::Assemble(il));
        TARN_TRY(shader->AddFunction(*main));
        return Layer().BeginFunction(*main, block);
    }

    /// The block as text, with the registers of the map's tables named: h (payload header), handle, hdr.c, pos.c, clipG.c,
    /// planeK (the payload register of the enabled planes of rank 2K and 2K + 1), vN.c (inputs), oN.c (outputs that no move
    /// has bound to another register), the clamp's staged value s.c and its bounded copy b.c, the flag register flag and
    /// msg, the fixed register that a message's payload is assembled in; c a channel. Any other register keeps its number.
    /// An output write ends with its offset and "end" when it ends the thread.
    std::string Text()
    {
        std::map<uint32_t, std::string> names;
        const auto name = [&](uint32_t number, const std::string& given) {
            if (number != 0 && number != REGISTER_UNASSIGNED)
                names.emplace(number, given);
        };
        name(map.GetPayloadHeaderRegister(), "h");
        name(map.GetOutputHandleRegister(), "handle");
        name(map.GetSlotRegister(0), "msg");
        name(map.GetFlagRegister(0, 0), "flag");
        for (uint32_t plane = 0; plane < CSimdRegisterMapVertex::CLIP_PLANE_REGISTERS; ++plane)
            name(map.GetClipPlaneRegister(plane), "plane" + std::to_string(plane));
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
            for (uint32_t element = 0; element < 8; ++element)
                name(map.GetOutputRegister(element, channel, 0, 0), "v" + std::to_string(element) + c);
        }
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            for (uint32_t element = 0; element < 8; ++element)
            {
                name(map.GetThirdTableElementRegister(element, channel, 0, 0),
                     "o" + std::to_string(element) + "." + channels[channel]);
            }
        }
        return TARN::Test::PrintSimdStageBlock(block, names);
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
        {"Direct3D 9 with four outputs leaves a gap too",
         CLIENT::D3D9,
         {{0, position, all}, {1, colour, all}, {2, plain, all}, {3, plain, all}},
         false,
         {"@0 hdr pos", "@4 o0 o1", "@6 o2 o3 end"},
         true},
        {"Direct3D 9 with five outputs leaves none",
         CLIENT::D3D9,
         {{0, position, all}, {1, colour, all}, {2, plain, all}, {3, plain, all}, {4, plain, all}},
         false,
         {"@0 hdr pos", "@2 o0 o1", "@4 o2 o3", "@6 o4 end"},
         false},
        {"a Direct3D 9 position alone takes no gap", CLIENT::D3D9, {{0, position, all}}, false, {"@0 hdr pos end"}, false},
    };
    // The later generations, the newest core among them, write the vertex as LoomC does.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D, RENDER_CORE_FAMILY::NEWEST})
    {
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(std::string(test.name) + " on family " + std::to_string(static_cast<uint32_t>(family)));
            SVertexBench bench(test.client, family);
            for (const SOutput& output : test.outputs)
                bench.shader->DeclareOutput(output.number, output.usage, 0, output.mask);
            bench.shader->GetProgramData().hasClipCullOutput = test.clipCull;
            bench.TranslateEmptyMain();
            EXPECT_EQ(bench.PrintOutputWrites(), test.writes);
            EXPECT_EQ(bench.Layer().HasOutputGap(), test.hasGap);
        }
    }
}

TEST(VertexSimdOutputWrite, AnInvariantOutputMarksItsGroupInItsMessage)
{
    // The header and the position are never marked; an output's group is, in whichever half of its message it lands.
    struct SCase
    {
        std::vector<uint32_t> invariant;
        std::vector<std::string> writes;
    };
    const SCase cases[] = {
        {{}, {"@0 hdr pos", "@2 o0 o1", "@4 o2 end"}},
        {{1}, {"@0 hdr pos", "@2 o0 o1*", "@4 o2 end"}},
        {{0, 2}, {"@0 hdr pos", "@2 o0* o1", "@4 o2* end"}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.invariant.size());
        SVertexBench bench(CLIENT::D3D10);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        bench.shader->DeclareOutput(1, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
        bench.shader->DeclareOutput(2, SHADER_USAGE::TEXTURE_COORDINATE, 1, SHADER_MASK::XYZW);
        for (const uint32_t number : test.invariant)
            bench.shader->SetOutputInvariant(number);
        bench.TranslateEmptyMain();
        EXPECT_EQ(bench.PrintOutputWrites(), test.writes);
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

// ---- The prologue

/// The instructions of the block with the given opcode.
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

TEST(VertexSimdPrologue, IndexedInputsWithGapsGetARankTable)
{
    SVertexBench bench;
    for (const uint32_t input : {0u, 2u, 5u})
        bench.shader->DeclareInput(input, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
    bench.shader->DeclareIndexedInput(0, 5);
    ASSERT_TRUE(bench.Layer().EmitVertexPrologue(bench.block).Succeeded());

    // Ranks 0 and 1 in bytes 0 and 2 of group 0, rank 2 in byte 1 of group 1; the other bytes stay 0xFF.
    const uint32_t table = bench.map.GetInputCompactionRegister();
    std::vector<std::pair<uint32_t, uint32_t>> groups;
    for (const CIRInstruction* insert : Select(bench.block, IR_OPCODE::INSERT_ELEMENT))
    {
        EXPECT_EQ(insert->Destination(0).Register(), table);
        groups.emplace_back(insert->Source(1).Immediate(), insert->Source(2).Immediate());
    }
    EXPECT_EQ(groups, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0xFF01FF00}, {1, 0xFFFF02FF}}));
}

TEST(VertexSimdPrologue, TheVertexIdGetsThePipelinesBase)
{
    for (const bool offsets : {false, true})
    {
        SVertexBench bench;
        bench.shader->DeclareInput(1, SHADER_USAGE::VERTEX_ID, SHADER_MASK::Y);
        bench.shader->GetProgramData().vertexIdInput = {.isDeclared = true, .registerNumber = 1, .mask = 2};
        bench.key.offsetsVertexId = offsets;
        ASSERT_TRUE(bench.Layer().EmitVertexPrologue(bench.block).Succeeded());
        const std::vector<const CIRInstruction*> adds = Select(bench.block, IR_OPCODE::ADD_I32);
        ASSERT_EQ(adds.size(), offsets ? 1u : 0u);
        if (!offsets)
            continue;
        const uint32_t vertexId = bench.map.GetOutputRegister(1, 1, 0, 0);
        EXPECT_EQ(adds[0]->Destination(0).Register(), vertexId);
        EXPECT_EQ(adds[0]->Source(0).Register(), bench.map.GetVertexIdBaseRegister());
        EXPECT_TRUE(adds[0]->Source(0).IsScalar());
        EXPECT_EQ(adds[0]->Source(1).Register(), vertexId);
    }
}

TEST(VertexSimdPrologue, ThePositionMatrixTransformsThePositionRowByRow)
{
    SVertexBench bench;
    bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.key.transformsPosition = true;
    ASSERT_TRUE(bench.Layer().EmitVertexPrologue(bench.block).Succeeded());

    // Row j of the matrix is elements 4 (j mod 2) .. + 3 of matrix register j / 2.
    std::vector<std::pair<uint32_t, uint32_t>> rows;
    for (const CIRInstruction* broadcast : Select(bench.block, IR_OPCODE::BROADCAST))
    {
        const uint32_t number = broadcast->Source(0).Register();
        rows.emplace_back(number == bench.map.GetPositionMatrixRegister(0)   ? 0
                          : number == bench.map.GetPositionMatrixRegister(1) ? 1
                                                                             : 9,
                          broadcast->Source(0).Element());
    }
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t column = 0; column < 4; ++column)
            expected.emplace_back(row / 2, 4 * (row % 2) + column);
    EXPECT_EQ(rows, expected);
    // Each channel is x times x, then w, z and y added, into the position output.
    std::vector<uint32_t> factors;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() != IR_OPCODE::MUL_F32 && instruction.Opcode() != IR_OPCODE::MAD_F32)
            continue;
        for (uint32_t channel = 0; channel < 4; ++channel)
            if (instruction.Source(1).Register() == bench.map.GetOutputRegister(0, channel, 0, 0))
                factors.push_back(channel);
    }
    EXPECT_EQ(factors, (std::vector<uint32_t>{0, 3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1}));
    const std::vector<const CIRInstruction*> moves = Select(bench.block, IR_OPCODE::MOV);
    std::vector<uint32_t> written;
    for (const CIRInstruction* move : moves)
        for (uint32_t channel = 0; channel < 4; ++channel)
            if (move->Destination(0).Register() == bench.map.GetThirdTableElementRegister(0, channel, 0, 0))
                written.push_back(channel);
    EXPECT_EQ(written, (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST(VertexSimdPrologue, WithoutAPositionInputTheMatrixFails)
{
    SVertexBench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.key.transformsPosition = true;
    EXPECT_FALSE(bench.Layer().EmitVertexPrologue(bench.block).Succeeded());
}

TEST(VertexSimdPrologue, OpenGLOutputsAndEveryTemporaryStartAtZero)
{
    for (const CLIENT client : {CLIENT::D3D10, CLIENT::OPENGL})
    {
        SVertexBench bench(client);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        bench.shader->DeclareOutput(2, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        bench.shader->DeclareTemporaryRegister(1);
        ASSERT_TRUE(bench.Layer().EmitVertexPrologue(bench.block).Succeeded());
        const std::vector<const CIRInstruction*> copies = Select(bench.block, IR_OPCODE::COPY);
        std::set<uint32_t> zeroed;
        for (const CIRInstruction* copy : copies)
            zeroed.insert(copy->Destination(0).Register());
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            EXPECT_TRUE(zeroed.contains(bench.map.GetFile1ElementRegister(1, channel, 0)));
            EXPECT_EQ(zeroed.contains(bench.map.GetThirdTableElementRegister(2, channel, 0, 0)), client == CLIENT::OPENGL);
        }
        EXPECT_EQ(copies.size(), client == CLIENT::OPENGL ? 12u : 4u);
    }
}

// ---- The end of the program

TEST(VertexSimdOutputWrite, OpenGLColoursAreClampedWhenTheKeyAsks)
{
    for (const bool clamps : {false, true})
    {
        SVertexBench bench(CLIENT::OPENGL);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        bench.shader->DeclareOutput(1, SHADER_USAGE::BACK_SECONDARY_COLOR, 0, SHADER_MASK::XY);
        bench.key.clampsColors = clamps;
        bench.TranslateEmptyMain();
        std::vector<uint32_t> saturated;
        for (const CIRInstruction* move : Select(bench.block, IR_OPCODE::MOV))
        {
            if (!move->Destination(0).IsSaturated())
                continue;
            for (uint32_t channel = 0; channel < 4; ++channel)
                if (move->Destination(0).Register() == bench.map.GetThirdTableElementRegister(1, channel, 0, 0))
                    saturated.push_back(channel);
        }
        EXPECT_EQ(saturated, clamps ? (std::vector<uint32_t>{0, 1}) : (std::vector<uint32_t>{}));
    }
}

TEST(VertexSimdOutputWrite, IndexedOutputsOfALargeSetAreReadBackFromMemory)
{
    SVertexBench bench;
    for (uint32_t output = 0; output < 9; ++output)
        bench.shader->DeclareOutput(output, SHADER_USAGE::TEXTURE_COORDINATE, output, SHADER_MASK::XYZW);
    bench.shader->DeclareIndexedOutput(0, 8);
    bench.TranslateEmptyMain();
    const std::vector<const CIRInstruction*> loads = Select(bench.block, IR_OPCODE::LOAD_STATELESS_PER_LANE);
    ASSERT_EQ(loads.size(), 36u);
    // Each read's offsets start from the lane numbers in its own register.
    std::set<uint32_t> laneNumbers;
    for (const CIRInstruction* lanes : Select(bench.block, IR_OPCODE::LANE_ID))
        laneNumbers.insert(lanes->Destination(0).Register());
    for (const CIRInstruction* load : loads)
        EXPECT_TRUE(laneNumbers.contains(load->Source(1).Register()));
    // Channel c of output r lies at element c + 4r of the output area.
    const uint32_t base = bench.map.GetOutputBaseOffset();
    for (uint32_t index = 0; index < loads.size(); ++index)
    {
        EXPECT_EQ(loads[index]->Source(2).Immediate(), base + index);
        EXPECT_EQ(loads[index]->Source(0).Register(), bench.map.GetPayloadHeaderRegister());
    }
}

TEST(VertexSimdOutputWrite, TheWorkaroundKeepsThePayloadHeaderAliveToTheEnd)
{
    for (const bool isOn : {false, true})
    {
        SVertexBench bench;
        bench.target.Set(WORKAROUND::KEEP_HEADER_ALIVE_AT_END, isOn);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        bench.TranslateEmptyMain();
        const std::vector<const CIRInstruction*> uses = Select(bench.block, IR_OPCODE::KEEP_ALIVE);
        ASSERT_EQ(uses.size(), isOn ? 1u : 0u);
        if (isOn)
        {
            EXPECT_EQ(uses[0]->Source(0).Register(), bench.map.GetPayloadHeaderRegister());
            EXPECT_EQ(bench.block.Last(), uses[0]) << "after the last message";
        }
    }
}

TEST(VertexSimdOutputWrite, WithoutAClipVectorTheDistancesStayZero)
{
    SVertexBench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
    bench.shader->GetProgramData().hasClipCullOutput = true;
    bench.key.clipPlaneMask = 0b1;
    bench.TranslateEmptyMain();
    EXPECT_TRUE(Select(bench.block, IR_OPCODE::MUL_F32).empty());
    EXPECT_EQ(bench.PrintOutputWrites(), (std::vector<std::string>{"@2 clip0 clip1", "@4 o0 end"}));
}

// ---- The function driver

TEST(VertexSimdFrame, OnlyTheMainFunctionGetsThePrologueAndTheOutputWrite)
{
    SVertexBench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
    CRefPtr<CShaderFunction> subroutine =
        CShaderFunction::Create(FUNCTION_KIND::SUBROUTINE, 1, nullptr, SHADER_VERSION_TYPE::VERSION_4);
    ASSERT_TRUE(main && subroutine);
    for (CShaderFunction* function : {main.Get(), subroutine.Get()})
    {
        CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("END");
        function->SetInstructions(*list);
        ASSERT_TRUE(bench.shader->AddFunction(*function).Succeeded());
    }
    CVertexShaderSimdTranslator& layer = bench.Layer();
    ASSERT_TRUE(layer.BeginFunction(*main, bench.block).Succeeded());
    EXPECT_TRUE(layer.IsMainFunction());
    EXPECT_EQ(bench.PrintOutputWrites(), (std::vector<std::string>{"@0 hdr pos", "@2 o0 end"}));

    bench.block.Clear();
    ASSERT_TRUE(layer.BeginFunction(*subroutine, bench.block).Succeeded());
    EXPECT_FALSE(layer.IsMainFunction());
    EXPECT_EQ(layer.GetCurrentFunctionId(), 1u);
    EXPECT_TRUE(Select(bench.block, IR_OPCODE::OUTPUT_WRITE).empty());
}

TEST(VertexSimdFrame, AFailedInstructionEndsTheFunctionWithoutTheOutputWrite)
{
    SVertexBench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
    ASSERT_TRUE(main);
    // The second instruction has no translation: the third is never reached.
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("END; EMIT; END");
    main->SetInstructions(*list);
    ASSERT_TRUE(bench.shader->AddFunction(*main).Succeeded());
    EXPECT_FALSE(bench.Layer().BeginFunction(*main, bench.block).Succeeded());
    EXPECT_TRUE(Select(bench.block, IR_OPCODE::OUTPUT_WRITE).empty());
}

TEST(VertexSimdOutputWrite, TheClipVectorIsTheClipVertexOutputOrTheTransformedInputPosition)
{
    struct SCase
    {
        const char* name;
        bool hasClipVertexOutput;
        bool transformsClipVertex;
        uint32_t matrixReads;          ///< broadcasts of the clip matrix
        uint32_t vectorRegisterOutput; ///< output register whose channels the plane products read, or 9 for none
    };
    const SCase cases[] = {
        {"the clip vertex output", true, true, 0, 1},
        {"the position output", false, false, 0, 0},
        {"the input position through the clip matrix", false, true, 16, 9},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SVertexBench bench;
        bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        if (test.hasClipVertexOutput)
            bench.shader->DeclareOutput(1, SHADER_USAGE::CLIP_VERTEX, 0, SHADER_MASK::XYZW);
        bench.shader->GetProgramData().hasClipCullOutput = true;
        bench.key.clipPlaneMask = 0b1;
        bench.key.transformsClipVertex = test.transformsClipVertex;
        bench.TranslateEmptyMain();
        uint32_t matrixReads = 0;
        for (const CIRInstruction* broadcast : Select(bench.block, IR_OPCODE::BROADCAST))
        {
            const uint32_t number = broadcast->Source(0).Register();
            matrixReads += number == bench.map.GetClipMatrixRegister(0) || number == bench.map.GetClipMatrixRegister(1);
        }
        EXPECT_EQ(matrixReads, test.matrixReads);
        // The plane's product starts from channel x of the vector.
        const std::vector<const CIRInstruction*> products = Select(bench.block, IR_OPCODE::MUL_F32);
        ASSERT_FALSE(products.empty());
        const uint32_t vector = products.back()->Source(1).Register();
        const bool readsOutput = test.vectorRegisterOutput < 9;
        EXPECT_EQ(vector == bench.map.GetThirdTableElementRegister(test.vectorRegisterOutput % 9, 0, 0, 0), readsOutput);
    }
}

// ---- Whole programs

TEST(VertexSimdProgram, TheHeaderAndTheOutputsFollowTheBodyOnEachGeneration)
{
    // r0 is the zero that the prologue makes for temporaries and OpenGL outputs. Every message is the handle and two slots
    // of four channels, nine registers; a message at an even slot with one slot only is still padded to nine. Messages go
    // out two slots apart from slot 0: the header and the position, the clip groups when the program writes distances, then
    // the declared outputs in order, the position among them; only the last ends the thread.
    struct SDeclaration
    {
        bool isOutput;
        uint32_t number;
        SHADER_USAGE usage;
        SHADER_MASK mask = SHADER_MASK::XYZW;
    };
    struct SCase
    {
        const char* name;
        std::vector<SDeclaration> declarations;
        uint32_t clipPlanes;
        bool clipDistances;
        const char* il;
        std::string ir;
    };
    const SCase cases[] = {
        {"a pass-through position",
         {{false, 0, SHADER_USAGE::POSITION}, {true, 0, SHADER_USAGE::POSITION}},
         0,
         false,
         "MOV o0, v0\nEND",

         "MOV (8) r0 = #0\n"
         "MOV (8) pos.x = v0.x\n"
         "MOV (8) pos.y = v0.y\n"
         "MOV (8) pos.z = v0.z\n"
         "MOV (8) pos.w = v0.w\n"
         "OUTPUT_WRITE (8) msg:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
         "OUTPUT_WRITE (8) msg:x9 = handle v0.x v0.y v0.z v0.w @2 end\n"},
        {"a position, a coordinate and two user planes",
         {{false, 0, SHADER_USAGE::POSITION},
          {false, 1, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XY},
          {true, 0, SHADER_USAGE::POSITION},
          {true, 1, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XY}},
         0b11,
         true,
         "MOV o0, v0\nMOV o1.xy, v1\nEND",

         "MOV (8) r0 = #0\n"
         "MOV (8) clip0.x = #0\n"
         "MOV (8) clip0.y = #0\n"
         "MOV (8) clip0.z = #0\n"
         "MOV (8) clip0.w = #0\n"
         "MOV (8) clip1.x = #0\n"
         "MOV (8) clip1.y = #0\n"
         "MOV (8) clip1.z = #0\n"
         "MOV (8) clip1.w = #0\n"
         "MOV (8) pos.x = v0.x\n"
         "MOV (8) pos.y = v0.y\n"
         "MOV (8) pos.z = v0.z\n"
         "MOV (8) pos.w = v0.w\n"
         "BROADCAST (8) r20 = plane0.0\n"
         "BROADCAST (8) r21 = plane0.1\n"
         "BROADCAST (8) r22 = plane0.2\n"
         "BROADCAST (8) r23 = plane0.3\n"
         "MUL_F32 (8) r24 = r20 v0.x\n"
         "MAD_F32 (8) r24 = r23 v0.w r24\n"
         "MAD_F32 (8) r24 = r22 v0.z r24\n"
         "MAD_F32 (8) r24 = r21 v0.y r24\n"
         "MOV (8) clip0.x = r24\n"
         "BROADCAST (8) r25 = plane0.4\n"
         "BROADCAST (8) r26 = plane0.5\n"
         "BROADCAST (8) r27 = plane0.6\n"
         "BROADCAST (8) r28 = plane0.7\n"
         "MUL_F32 (8) r29 = r25 v0.x\n"
         "MAD_F32 (8) r29 = r28 v0.w r29\n"
         "MAD_F32 (8) r29 = r27 v0.z r29\n"
         "MAD_F32 (8) r29 = r26 v0.y r29\n"
         "MOV (8) clip0.y = r29\n"
         "OUTPUT_WRITE (8) msg:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
         "OUTPUT_WRITE (8) msg:x9 = handle clip0.x clip0.y clip0.z clip0.w clip1.x clip1.y clip1.z clip1.w @2\n"
         "OUTPUT_WRITE (8) msg:x9 = handle v0.x v0.y v0.z v0.w v1.x v1.y o1.z o1.w @4 end\n"},
        {"clip distances and a point size",
         {{false, 0, SHADER_USAGE::POSITION},
          {true, 0, SHADER_USAGE::POSITION},
          {true, 1, SHADER_USAGE::CLIP_DISTANCE, SHADER_MASK::XY},
          {true, 2, SHADER_USAGE::POINT_SIZE, SHADER_MASK::X}},
         0,
         true,
         "MOV o0, v0\nMOV o1.xy, v0.zw\nMOV o2.x, l(2.0)\nEND",
         "MOV (8) r0 = #0\n"
         "MOV (8) clip0.x = #0\n"
         "MOV (8) clip0.y = #0\n"
         "MOV (8) clip0.z = #0\n"
         "MOV (8) clip0.w = #0\n"
         "MOV (8) clip1.x = #0\n"
         "MOV (8) clip1.y = #0\n"
         "MOV (8) clip1.z = #0\n"
         "MOV (8) clip1.w = #0\n"
         "MOV (8) o2.x = #0x40000000\n"
         "MOV (8) pos.x = v0.x\n"
         "MOV (8) pos.y = v0.y\n"
         "MOV (8) pos.z = v0.z\n"
         "MOV (8) pos.w = v0.w\n"
         "MOV (8) hdr.w = o2.x\n"
         "MOV (8) clip0.x = v0.z\n"
         "MOV (8) clip0.y = v0.w\n"
         "OUTPUT_WRITE (8) msg:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
         "OUTPUT_WRITE (8) msg:x9 = handle clip0.x clip0.y clip0.z clip0.w clip1.x clip1.y clip1.z clip1.w @2\n"
         "OUTPUT_WRITE (8) msg:x9 = handle v0.x v0.y v0.z v0.w v0.z v0.w o1.z o1.w @4\n"
         "OUTPUT_WRITE (8) msg:x9 = handle o2.x o2.y o2.z o2.w @6 end\n"},
        // The array index is held to 0 .. 2047 on its way into the header's y, the viewport goes to z and the point size to
        // w; the three outputs are written as outputs besides.
        {"the header values of a layered vertex",
         {{false, 0, SHADER_USAGE::POSITION},
          {true, 0, SHADER_USAGE::POSITION},
          {true, 1, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, SHADER_MASK::X},
          {true, 2, SHADER_USAGE::VIEWPORT_INDEX, SHADER_MASK::X},
          {true, 3, SHADER_USAGE::POINT_SIZE, SHADER_MASK::X}},
         0,
         false,
         "MOV o0, v0\nMOV o1.x, l(3)\nMOV o2.x, l(1)\nMOV o3.x, l(2.0)\nEND",
         "MOV (8) r0 = #0\n"
         "MOV (8) o1.x = #0x3\n"
         "MOV (8) o2.x = #0x1\n"
         "MOV (8) o3.x = #0x40000000\n"
         "MOV (8) pos.x = v0.x\n"
         "MOV (8) pos.y = v0.y\n"
         "MOV (8) pos.z = v0.z\n"
         "MOV (8) pos.w = v0.w\n"
         "MOV (8) hdr.w = o3.x\n"
         "COPY (8) s.x = o1.x\n"
         "CMP_I32 (8) flag = s.x #0\n"
         "SELECT (8) b.x = s.x #0 flag\n"
         "CMP_I32 (8) flag = b.x #0x7ff\n"
         "SELECT (8) hdr.y = b.x #0x7ff flag\n"
         "MOV (8) hdr.z = o2.x\n"
         "OUTPUT_WRITE (8) msg:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
         "OUTPUT_WRITE (8) msg:x9 = handle v0.x v0.y v0.z v0.w o1.x o1.y o1.z o1.w @2\n"
         "OUTPUT_WRITE (8) msg:x9 = handle o2.x o2.y o2.z o2.w o3.x o3.y o3.z o3.w @4 end\n"},
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(test.name);
            SCOPED_TRACE(static_cast<uint32_t>(family));
            SVertexBench bench(CLIENT::D3D10, family);
            for (const SDeclaration& declaration : test.declarations)
            {
                if (declaration.isOutput)
                    bench.shader->DeclareOutput(declaration.number, declaration.usage, 0, declaration.mask);
                else
                    bench.shader->DeclareInput(declaration.number, declaration.usage, declaration.mask);
            }
            bench.shader->GetProgramData().hasClipCullOutput = test.clipDistances;
            bench.key.clipPlaneMask = test.clipPlanes;
            ASSERT_TRUE(bench.TranslateMain(test.il).Succeeded());
            EXPECT_EQ(bench.Text(), test.ir);
        }
    }
}

} // namespace
} // namespace TARN
