#include "translate/stages/vertex/vertex_vec4_translator.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/capabilities.h"
#include "il/instruction_list.h"
#include "il/output_decl.h"
#include "ir/kinds/markers/output_marker_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/urb/urb_instruction.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/translate/stages/vec4_stage_text.h"

#include <tarn/shader_input_decl.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// A vertex layer on the vec4 path over a shader whose declarations each test writes, with the block it translates into.
struct SVertexVec4Bench
{
    explicit SVertexVec4Bench(RENDER_CORE_FAMILY family = LOOM_A, CLIENT client = CLIENT::D3D10)
        : target(family, client), shader(MakeTestShader<CVertexShader>(target)), map(8, 8, 8, 1)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map.SetDeclarationContext(pool, declarations);
    }

    /// Makes the layer once the shader and the key are as the test wants them.
    CVertexShaderVec4Translator& Layer()
    {
        if (!layer)
        {
            EXPECT_TRUE(CreateVertexShaderVec4Translator(layer, target.GetWorkarounds(), target.GetPlatform(), *shader,
                                                         target.GetCapabilities(), key, map)
                            .Succeeded());
        }
        return *layer;
    }

    /// usage(first,second)xrows for each declaration, in order.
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
        std::map<uint32_t, std::string> names;
        const char* const header[] = {"hdr", "pos", "clip0", "clip1"};
        for (uint32_t index = 0; index < CVec4RegisterMapVertex::HEADER_REGISTERS; ++index)
            names.emplace(map.GetVertexHeaderRegister(index), header[index]);
        for (uint32_t number = 0; number < 8; ++number)
        {
            names.emplace(map.GetThirdTableRegister(number), "o" + std::to_string(number));
            names.emplace(map.GetFile2Register(number), "v" + std::to_string(number));
        }
        for (uint32_t slot = 0; slot < CVec4RegisterMap::STAGE_BANK_LENGTH; ++slot)
            names.emplace(map.GetBankRegister(0, slot), "b" + std::to_string(slot));
        for (uint32_t index = 0; index < 2; ++index)
        {
            names.emplace(map.GetInputIndexSelectorRegister(index), "isel" + std::to_string(index));
            names.emplace(map.GetOutputIndexSelectorRegister(index), "osel" + std::to_string(index));
            names.emplace(map.GetClipPlaneRegister(index), "plane" + std::to_string(index));
            names.emplace(map.GetPositionMatrixRegister(index), "matrix" + std::to_string(index));
            names.emplace(map.GetClipMatrixRegister(index), "clipmatrix" + std::to_string(index));
        }
        const char* const scratch[] = {"S", "T", "U"};
        for (uint32_t index = 0; index < CVec4RegisterMapVertex::ATTRIBUTE_SCRATCH_REGISTERS; ++index)
            names.emplace(map.GetAttributeScratchRegister(index), scratch[index]);
        names.emplace(map.GetClipVertexRegister(), "tmp");
        names.emplace(map.GetInputMaskRegister(0), "mask0");
        names.emplace(map.GetSpecialInputRegister(), "base");
        return names;
    }

    std::string Text() { return TARN::Test::PrintVec4StageBlock(block, map, Names()); }

    /// Each output write as "@offset source source ... [end]", the payload header first.
    std::vector<std::string> PrintWrites()
    {
        std::map<uint32_t, std::string> names = Names();
        names.emplace(map.GetPayloadHeaderRegister(), "h");
        std::vector<std::string> writes;
        for (const CIRInstruction& instruction : block)
        {
            if (instruction.Opcode() != IR_OPCODE::VEC4_URB_WRITE && instruction.Opcode() != IR_OPCODE::OUTPUT_MARKER)
                continue;
            std::string text;
            if (instruction.Opcode() == IR_OPCODE::VEC4_URB_WRITE)
                text = "@" + std::to_string(static_cast<const CIRUrbInstruction&>(instruction).Settings().offset);
            else
                text = "@" + std::to_string(static_cast<const CIROutputMarkerInstruction&>(instruction).GetUrbOffset());
            for (const SIROperand& source : instruction.Sources())
                text += " " + names[source.Register()];
            if (instruction.EndsThread())
                text += " end";
            writes.push_back(text);
        }
        return writes;
    }

    /// Translates the main function of the IL text, prologue and epilogue included.
    ErrorCode TranslateMain(std::string_view il)
    {
        CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        if (!main)
            return ErrorCode::OutOfMemory();
        main->SetInstructions(*TARN::Test::Assemble(il));
        TARN_TRY(shader->AddFunction(*main));
        return Layer().BeginFunction(*main, block);
    }

    CTestTarget target;
    CRefPtr<CVertexShader> shader;
    CVec4RegisterMapVertex map;
    SVertexShaderKey key = {};
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CVertexShaderVec4Translator> layer;
    CIRInstructionList block{pool};
};

TEST(VertexVec4Factory, ServesEveryFamilyWithTheClassOfItsGeneration)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D, NEWEST})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SVertexVec4Bench bench(family);
        CVertexShaderVec4Translator& layer = bench.Layer();
        EXPECT_TRUE(layer.IsVec4Path());
        EXPECT_EQ(layer.GetPathTranslator(), &layer.GetVec4Translator());
        EXPECT_EQ(layer.GetStageCode(), 1u);
    }
    SVertexVec4Bench bench;
    PLATFORM_STR platform = bench.target.GetPlatform();
    platform.renderCoreFamily = static_cast<RENDER_CORE_FAMILY>(3);
    CRefPtr<CVertexShaderVec4Translator> made;
    EXPECT_FALSE(CreateVertexShaderVec4Translator(made, bench.target.GetWorkarounds(), platform, *bench.shader,
                                                  bench.target.GetCapabilities(), bench.key, bench.map)
                     .Succeeded());
    EXPECT_FALSE(made);
}

// ---- The frame

TEST(VertexVec4Frame, LabelsStartAtZeroAndComeFromOneCounter)
{
    SVertexVec4Bench bench;
    CVertexShaderVec4Translator& layer = bench.Layer();
    uint32_t label = 99;
    ASSERT_TRUE(layer.AllocateLabel(label).Succeeded());
    EXPECT_EQ(label, 0u);
    ASSERT_TRUE(layer.PushLoopLabels().Succeeded());
    EXPECT_EQ(layer.GetLoopHeadLabel(), 1u);
    EXPECT_EQ(layer.GetLoopLatchLabel(), 2u);
    EXPECT_EQ(layer.GetExitLabel(), 3u);
    // A switch inside the loop breaks to its own label, and after it the loop's again.
    ASSERT_TRUE(layer.PushExitLabel().Succeeded());
    EXPECT_EQ(layer.GetExitLabel(), 4u);
    ASSERT_TRUE(layer.PopExitLabel().Succeeded());
    EXPECT_EQ(layer.GetExitLabel(), 3u);

    uint32_t first = 0;
    uint32_t again = 0;
    uint32_t other = 0;
    ASSERT_TRUE(layer.GetFunctionLabel(7, first).Succeeded());
    ASSERT_TRUE(layer.GetFunctionLabel(7, again).Succeeded());
    ASSERT_TRUE(layer.GetFunctionLabel(8, other).Succeeded());
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(again, first);
    EXPECT_EQ(other, 6u);

    ASSERT_TRUE(layer.PopLoopLabels().Succeeded());
    EXPECT_EQ(layer.PopLoopLabels().word, ErrorCode::Failed().word) << "the stacks are empty";
    EXPECT_EQ(layer.PopBranchLabel().word, ErrorCode::Failed().word);
    EXPECT_EQ(layer.GetResourceStride(0, IL_REGISTER_TYPE::TEMPORARY), g_cNoResourceStride);
}

TEST(VertexVec4Frame, AnIndexPastTheListTranslatesNothing)
{
    SVertexVec4Bench bench;
    CVertexShaderVec4Translator& layer = bench.Layer();
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("MOV r0, r1");
    EXPECT_EQ(layer.TranslateInstruction(1, *list, bench.block).word, 0u);
    EXPECT_TRUE(bench.block.IsEmpty());
}

TEST(VertexVec4Frame, NestingDepthsKeepTheirMaxima)
{
    SVertexVec4Bench bench;
    CVertexShaderVec4Translator& layer = bench.Layer();
    layer.RecordConditionalDepth(3);
    layer.RecordConditionalDepth(1);
    layer.RecordLoopDepth(2);
    EXPECT_EQ(layer.GetMaxConditionalDepth(), 3u);
    EXPECT_EQ(layer.GetMaxLoopDepth(), 2u);
    layer.CountIndexedOutputWrite();
    EXPECT_EQ(layer.GetIndexedOutputWriteCount(), 1u);
    EXPECT_EQ(layer.GetVec4Translator().GetIndexedOutputWriteCount(), 1u) << "the path asks its owner";
}

// ---- The payload

TEST(VertexVec4Payload, DeclaresWhatTheKeyAndTheShaderAskFor)
{
    struct SCase
    {
        const char* name;
        RENDER_CORE_FAMILY family;
        uint32_t clipPlanes;
        bool transforms;
        std::string declarations;
    };
    // Inputs 0, 3 and 7, then their block; constant 5 brings its pair.
    const std::string inputs = "30(0,0) 30(3,0) 30(7,0) 30(0,0)x3 ";
    const std::string constants = "29(4,0) 29(5,0) ";
    const SCase cases[] = {
        {"plain", LOOM_A, 0, false, "0(0,0) " + constants + inputs},
        {"one plane", LOOM_A, 0x01, false, "0(0,0) 23(0,0) " + constants + inputs},
        {"three planes take two registers", LOOM_B, 0x07, false, "0(0,0) 23(0,0) 23(1,0) " + constants + inputs},
        {"eight planes take four", LOOM_A, 0xFF, false, "0(0,0) 23(0,0) 23(1,0) 23(2,0) 23(3,0) " + constants + inputs},
        {"the transform payload", LOOM_A, 0, true,
         "0(0,0) 25(0,0) 25(1,0) 26(0,0) 26(1,0) 27(0,0) 28(0,0) " + constants + inputs},
        {"no transform payload from LoomC on", LOOM_C, 0, true, "0(0,0) " + constants + inputs},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SVertexVec4Bench bench(test.family);
        for (const uint32_t input : {0u, 3u, 7u})
            bench.shader->DeclareInput(input, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        bench.shader->DeclareConstantRegister(5);
        bench.key.clipPlaneMask = test.clipPlanes;
        bench.key.transformsPosition = test.transforms;
        bench.key.transformsClipVertex = test.transforms;
        bench.key.addsTextureCoordinate = test.transforms;
        bench.key.hasExtraPayload = test.transforms;
        ASSERT_TRUE(bench.Layer().BuildPayloadDeclarations().Succeeded());
        EXPECT_EQ(bench.PrintDeclarations(), test.declarations);
        EXPECT_EQ(bench.map.GetInputBlockCount(), 3u);
        EXPECT_NE(bench.map.GetFile7Register(4), bench.map.GetFile7Register(5)) << "each constant has its own register";
    }
}

TEST(VertexVec4Payload, WithoutInputsThereIsNoInputBlock)
{
    SVertexVec4Bench bench;
    bench.map.SetInputBlockCount(9);
    ASSERT_TRUE(bench.Layer().BuildPayloadDeclarations().Succeeded());
    EXPECT_EQ(bench.PrintDeclarations(), "0(0,0) ");
    EXPECT_EQ(bench.map.GetInputBlockCount(), 9u);
}

// ---- The output scan

TEST(VertexVec4Outputs, TheScanFindsThePositionThePointSizeAndTheDistances)
{
    SVertexVec4Bench bench;
    CVertexShader& shader = *bench.shader;
    shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZ); // not the full mask: no position
    shader.DeclareOutput(1, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    shader.DeclareOutput(2, SHADER_USAGE::POINT_SIZE, 0, SHADER_MASK::ZW);
    shader.DeclareOutput(3, SHADER_USAGE::POINT_SIZE, 0, SHADER_MASK::YZ); // a later register replaces the earlier
    shader.DeclareOutput(4, SHADER_USAGE::CLIP_DISTANCE, 0, SHADER_MASK::XZ);
    shader.DeclareOutput(5, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK::W);
    shader.DeclareOutput(6, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK::Y);
    CVertexShaderVec4Translator& layer = bench.Layer();
    ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
    const SVertexOutputScan& scan = layer.GetOutputScan();
    EXPECT_EQ(scan.positionRegister, 1u);
    EXPECT_EQ(scan.pointSize, (SRegisterChannel{3, 1}));
    EXPECT_TRUE(scan.hasRenderTargetArrayIndex);
    EXPECT_EQ(scan.renderTargetArrayIndex, (SRegisterChannel{6, 1})) << "a later one replaces an earlier one";
    const std::vector<SRegisterChannel> distances(layer.GetClipDistances().begin(), layer.GetClipDistances().end());
    EXPECT_EQ(distances, (std::vector<SRegisterChannel>{{4, 0}, {4, 2}}));
}

TEST(VertexVec4Outputs, DistancesBeyondTheCapacityAreLeftOut)
{
    SVertexVec4Bench bench;
    for (uint32_t output = 0; output < 3; ++output)
        bench.shader->DeclareOutput(output, SHADER_USAGE::CLIP_DISTANCE, output, SHADER_MASK::XYZW);
    CVertexShaderVec4Translator& layer = bench.Layer();
    ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
    EXPECT_EQ(layer.GetClipDistances().size(), bench.target.GetCapabilities().maxUserClipPlanes);
}

// ---- The vertex header

TEST(VertexVec4Header, BuildsTheHeaderFromTheSpecialOutputs)
{
    struct SCase
    {
        const char* name;
        std::vector<std::pair<SHADER_USAGE, SHADER_MASK>> outputs;
        std::string ir;
    };
    const SCase cases[] = {
        {"a position",
         {{SHADER_USAGE::POSITION, SHADER_MASK::XYZW}},
         "VEC4_MOV hdr = #0\nVEC4_MOV pos = #0\nCOPY b0 = o0\nCOPY pos = b0\n"},
        {"a point size in channel z reaches w of the header",
         {{SHADER_USAGE::POINT_SIZE, SHADER_MASK::Z}},
         "VEC4_MOV hdr = #0\nCOPY b0 = o0\nVEC4_MOV hdr.w:f32 = b0.zzzz\n"},
        {"the render-target array index is held to 0 .. 2047",
         {{SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, SHADER_MASK::Y}},
         "VEC4_MOV hdr = #0\nCOPY b0 = o0\nVEC4_CMP_I32.ge f0 = b0.yyyy #0\n(f0) VEC4_SELECT t0:i32 = b0.yyyy #0\n"
         "VEC4_CMP_I32.le f0 = t0 #0x7ff\n(f0) VEC4_SELECT hdr.y:i32 = t0 #0x7ff\n"},
        {"the viewport index",
         {{SHADER_USAGE::VIEWPORT_INDEX, SHADER_MASK::W}},
         "VEC4_MOV hdr = #0\nCOPY b0 = o0\nVEC4_MOV hdr.z:i32 = b0.wwww\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SVertexVec4Bench bench;
        for (uint32_t output = 0; output < test.outputs.size(); ++output)
            bench.shader->DeclareOutput(output, test.outputs[output].first, 0, test.outputs[output].second);
        CVertexShaderVec4Translator& layer = bench.Layer();
        ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
        ASSERT_TRUE(layer.BuildVertexHeader(bench.block).Succeeded());
        EXPECT_EQ(bench.Text(), test.ir);
    }
}

TEST(VertexVec4Header, GathersClipDistancesOneMoveARunOfOneOutput)
{
    SVertexVec4Bench bench;
    // Distances 0-2 in o1, 3 and 4 in o2: distance 4 starts the second clip register.
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(1, SHADER_USAGE::CLIP_DISTANCE, 0, SHADER_MASK::XYZ);
    bench.shader->DeclareOutput(2, SHADER_USAGE::CLIP_DISTANCE, 1, SHADER_MASK::ZW);
    bench.shader->GetProgramData().hasClipCullOutput = true;
    CVertexShaderVec4Translator& layer = bench.Layer();
    ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
    ASSERT_TRUE(layer.GatherClipDistances(bench.block).Succeeded());
    EXPECT_EQ(bench.Text(), "COPY b0 = o1\nVEC4_MOV clip0.xyz:f32 = b0\n"
                            "COPY b0 = o2\nVEC4_MOV clip0.w:f32 = b0.xyzz\n"
                            "COPY b0 = o2\nVEC4_MOV clip1.x:f32 = b0.wyzz\n");
}

TEST(VertexVec4Header, UserPlanesMeasureTheClipVertexOrThePosition)
{
    struct SCase
    {
        const char* name;
        bool hasClipVertex;
        bool hasPosition;
        std::string ir;
    };
    const SCase cases[] = {
        {"the clip vertex", true, true,
         "COPY b0 = o1\nVEC4_DOT4_F32 clip0.x = b0 plane0\nCOPY b0 = o1\nVEC4_DOT4_F32 clip0.w = b0 plane0\n"},
        {"the position", false, true,
         "COPY b0 = o0\nVEC4_DOT4_F32 clip0.x = b0 plane0\nCOPY b0 = o0\nVEC4_DOT4_F32 clip0.w = b0 plane0\n"},
        // Nothing to measure: the distances keep their zero.
        {"neither", false, false, ""},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SVertexVec4Bench bench;
        bench.shader->DeclareOutput(0, test.hasPosition ? SHADER_USAGE::POSITION : SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        if (test.hasClipVertex)
            bench.shader->DeclareOutput(1, SHADER_USAGE::CLIP_VERTEX, 0, SHADER_MASK::XYZW);
        bench.key.clipPlaneMask = 0b1001;
        CVertexShaderVec4Translator& layer = bench.Layer();
        ASSERT_TRUE(layer.ComputeUserClipDistances(bench.block).Succeeded());
        EXPECT_EQ(bench.Text(), test.ir);
        // The payload packs the two enabled planes into one register: plane 3, the second, is its upper half.
        if (!bench.block.IsEmpty())
        {
            EXPECT_EQ(bench.block.Last()->Source(1).Element(), 4u);
        }
    }
}

// ---- The output write

TEST(VertexVec4OutputWrite, WritesFourteenSlotsAMessageAndEndsWithTheLast)
{
    struct SCase
    {
        const char* name;
        uint32_t outputs;
        bool clipDistances;
        std::vector<std::string> writes;
    };
    const SCase cases[] = {
        {"the header and two outputs", 2, false, {"@0 h hdr pos b0 b1 end"}},
        {"with clip distances", 1, true, {"@0 h hdr pos clip0 clip1 b0 end"}},
        {"twelve outputs fill one message", 12, false, {"@0 h hdr pos b0 b1 b2 b3 b4 b5 b6 b7 b8 b9 b10 b11 end"}},
        {"thirteen take a second of one slot", 13, false, {"@0 h hdr pos b0 b1 b2 b3 b4 b5 b6 b7 b8 b9 b10 b11", "@7 h b12 end"}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SVertexVec4Bench bench;
        for (uint32_t output = 0; output < test.outputs; ++output)
            bench.shader->DeclareOutput(output, SHADER_USAGE::TEXTURE_COORDINATE, output, SHADER_MASK::XYZW);
        bench.shader->GetProgramData().hasClipCullOutput = test.clipDistances;
        CVertexShaderVec4Translator& layer = bench.Layer();
        ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
        ASSERT_TRUE(layer.EmitVertexEpilogue(bench.block).Succeeded());
        EXPECT_EQ(bench.PrintWrites(), test.writes);
    }
}

TEST(VertexVec4OutputWrite, AnInvariantOutputMarksItsSourceInItsOwnMessage)
{
    SVertexVec4Bench bench;
    for (uint32_t output = 0; output < 13; ++output)
        bench.shader->DeclareOutput(output, SHADER_USAGE::TEXTURE_COORDINATE, output, SHADER_MASK::XYZW);
    bench.shader->GetOutputDeclarations()->SetInvariant(0);
    bench.shader->GetOutputDeclarations()->SetInvariant(12);
    CVertexShaderVec4Translator& layer = bench.Layer();
    ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
    ASSERT_TRUE(layer.EmitVertexEpilogue(bench.block).Succeeded());
    std::vector<std::vector<uint32_t>> marked;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() != IR_OPCODE::VEC4_URB_WRITE)
            continue;
        const auto& write = static_cast<const CIRUrbInstruction&>(instruction);
        marked.emplace_back();
        for (uint32_t source = 0; source < write.GetSourceCount(); ++source)
            if (write.IsInvariantSource(source))
                marked.back().push_back(source);
    }
    // Output 0 follows the header and the position; output 12 is the second message's only slot.
    EXPECT_EQ(marked, (std::vector<std::vector<uint32_t>>{{3}, {1}}));
}

TEST(VertexVec4OutputWrite, PlaneDistancesTakeTheClipRegistersOfEachMessage)
{
    SVertexVec4Bench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(1, SHADER_USAGE::CLIP_DISTANCE, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(2, SHADER_USAGE::CLIP_DISTANCE, 1, SHADER_MASK::XYZW);
    bench.shader->GetProgramData().hasClipCullOutput = true;
    bench.key.clipPlaneMask = 0x3;
    CVertexShaderVec4Translator& layer = bench.Layer();
    ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
    ASSERT_TRUE(layer.EmitVertexEpilogue(bench.block).Succeeded());
    EXPECT_EQ(bench.PrintWrites(), (std::vector<std::string>{"@0 h hdr pos clip0 clip1 b0 clip0 clip1 end"}));
}

TEST(VertexVec4OutputWrite, ADirect3D9PositionThatIsTheLastOutputStaysInTheHeader)
{
    for (const CLIENT client : {CLIENT::D3D9, CLIENT::D3D10})
    {
        SCOPED_TRACE(static_cast<uint32_t>(client));
        SVertexVec4Bench bench(LOOM_B, client);
        bench.shader->DeclareOutput(0, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XY);
        bench.shader->DeclareOutput(1, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        CVertexShaderVec4Translator& layer = bench.Layer();
        ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
        ASSERT_TRUE(layer.EmitVertexEpilogue(bench.block).Succeeded());
        const std::string expected = client == CLIENT::D3D9 ? "@0 h hdr pos b0 end" : "@0 h hdr pos b0 b1 end";
        EXPECT_EQ(bench.PrintWrites(), std::vector<std::string>{expected});
    }
}

TEST(VertexVec4OutputWrite, APassThroughVertexOnLoomAAndLoomB)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SVertexVec4Bench bench(family);
        bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        CVertexShaderVec4Translator& layer = bench.Layer();
        ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
        const std::string body = bench.Text();
        ASSERT_TRUE(layer.EmitVertexEpilogue(bench.block).Succeeded());
        const std::string text = bench.Text().substr(body.size());
        EXPECT_EQ(text, "VEC4_MOV hdr = #0\nVEC4_MOV pos = #0\nCOPY b0 = o0\nCOPY pos = b0\nCOPY b0 = o0\n"
                        "VEC4_HEADER_FIELD_SET h = h [d5:8+8=0xff]\nVEC4_URB_WRITE %1:x4 = h hdr pos b0 @0 end\n");
        EXPECT_EQ(bench.PrintWrites(), (std::vector<std::string>{"@0 h hdr pos b0 end"}));
    }
}

TEST(VertexVec4Frame, OnlyTheMainFunctionGetsThePrologueAndTheOutputWrite)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SVertexVec4Bench bench(family);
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
        CVertexShaderVec4Translator& layer = bench.Layer();
        ASSERT_TRUE(layer.BeginFunction(*main, bench.block).Succeeded());
        EXPECT_TRUE(layer.IsMainFunction());
        EXPECT_EQ(bench.PrintWrites(), (std::vector<std::string>{"@0 h hdr pos b0 end"}));

        bench.block.Clear();
        ASSERT_TRUE(layer.BeginFunction(*subroutine, bench.block).Succeeded());
        EXPECT_FALSE(layer.IsMainFunction());
        EXPECT_EQ(layer.GetCurrentFunctionId(), 1u);
        EXPECT_TRUE(bench.PrintWrites().empty());
    }
}

TEST(VertexVec4OutputWrite, TheFunctionlessBlockWritesTheHeaderAndThePosition)
{
    SVertexVec4Bench bench;
    CVertexShaderVec4Translator& layer = bench.Layer();
    ASSERT_TRUE(layer.TranslateFunctionlessBlock(bench.block).Succeeded());
    EXPECT_EQ(bench.PrintWrites(), (std::vector<std::string>{"@0 hdr pos h end"}));
}

// ---- The prologue

TEST(VertexVec4Prologue, IndexSelectorsHoldTheCompactRanks)
{
    SVertexVec4Bench bench;
    for (const uint32_t input : {0u, 1u, 5u})
        bench.shader->DeclareInput(input, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    bench.shader->GetInputDeclarations()->SetIndexed(5, true);
    CVertexShaderVec4Translator& layer = bench.Layer();
    ASSERT_TRUE(layer.EmitVertexPrologue(bench.block).Succeeded());
    const std::string text = bench.Text();
    EXPECT_NE(text.find("VEC4_MOV isel0.x = #0x100\nVEC4_MOV isel0.y = #0x200\nCOMBINE isel0:x2 = isel0 isel1\n"),
              std::string::npos)
        << text;
}

TEST(VertexVec4Prologue, EachStepRunsForTheClientTheKeyAndTheDeclarationsThatAskForIt)
{
    // The prologue's steps one at a time: the input masks of OpenGL, the pipeline's base added to the vertex id, the outputs
    // that start at (0, 0, 0, 1), and the index selectors. The mode set-up, the probe and the call stack emit nothing here.
    struct SCase
    {
        const char* name;
        CLIENT client;
        std::function<void(SVertexVec4Bench&)> set;
        std::string ir;
    };
    const auto masked = [](SVertexVec4Bench& bench) {
        bench.target.Set(WORKAROUND::CONVERT_VERTEX_INPUTS);
        bench.key.masksInputs = 1;
        bench.shader->DeclareInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        bench.shader->DeclareInput(6, SHADER_USAGE::NONE, SHADER_MASK::XY);
    };
    // Each input reads the byte of its rank from the mask register's channel of its number, then converts where the code
    // says it arrived as a signed or unsigned integer.
    const std::string maskTests = "VEC4_MOV_SCALAR_BYTE S = mask0.xxxx\nVEC4_CMP_U32.eq T = S.xxxx #0x44\n"
                                  "(T) VEC4_I32_TO_F32 v0 = v0\nVEC4_CMP_U32.eq T = S.xxxx #0x88\n(T) VEC4_U32_TO_F32 v0 = v0\n"
                                  "VEC4_MOV_SCALAR_BYTE S = mask0.zzzz\nVEC4_CMP_U32.eq T = S.xxxx #0x44\n"
                                  "(T) VEC4_I32_TO_F32 v6 = v6\nVEC4_CMP_U32.eq T = S.xxxx #0x88\n(T) VEC4_U32_TO_F32 v6 = v6\n";
    const SCase cases[] = {
        {"OpenGL inputs test their masks", CLIENT::OPENGL, masked, maskTests},
        {"other clients test none", CLIENT::D3D10, masked, ""},
        {"the mask tests need the key's bit", CLIENT::OPENGL,
         [&](SVertexVec4Bench& bench) {
             masked(bench);
             bench.key.masksInputs = 0;
         },
         ""},
        {"the vertex id takes the base in its first declared channel", CLIENT::D3D10,
         [](SVertexVec4Bench& bench) {
             bench.key.offsetsVertexId = 1;
             bench.shader->DeclareInput(1, SHADER_USAGE::VERTEX_ID, SHADER_MASK::ZW);
         },
         "VEC4_ADD_I32 v1.z = base.xxxx v1.zzzz\n"},
        {"without the key's bit the vertex id is left", CLIENT::D3D10,
         [](SVertexVec4Bench& bench) { bench.shader->DeclareInput(1, SHADER_USAGE::VERTEX_ID, SHADER_MASK::Y); }, ""},
        {"clip distances whatever their mask and whole texture coordinates start at (0, 0, 0, 1)", CLIENT::D3D10,
         [](SVertexVec4Bench& bench) {
             bench.shader->DeclareOutput(0, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
             bench.shader->DeclareOutput(1, SHADER_USAGE::TEXTURE_COORDINATE, 1, SHADER_MASK::XYZ);
             bench.shader->DeclareOutput(2, SHADER_USAGE::CLIP_DISTANCE, 0, SHADER_MASK::X);
             bench.shader->DeclareOutput(3, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
         },
         "VEC4_MOV_PACKED_IMM_F32 o0 = #0x30000000\nVEC4_MOV_PACKED_IMM_F32 o2 = #0x30000000\n"},
        {"dense indexed inputs need no selector", CLIENT::D3D10,
         [](SVertexVec4Bench& bench) {
             for (uint32_t input = 0; input < 4; ++input)
                 bench.shader->DeclareInput(input, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
             bench.shader->GetInputDeclarations()->SetIndexed(2, true);
         },
         ""},
        {"inputs from 32 on have no entry", CLIENT::D3D10,
         [](SVertexVec4Bench& bench) {
             for (const uint32_t input : {0u, 2u, 33u})
                 bench.shader->DeclareInput(input, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
             bench.shader->GetInputDeclarations()->SetIndexed(33, true);
         },
         "VEC4_MOV isel0.x = #0x10000\nVEC4_MOV isel0.y = #0\nVEC4_MOV isel0.z = #0\nVEC4_MOV isel0.w = #0\n"
         "VEC4_MOV isel1.x = #0\nVEC4_MOV isel1.y = #0\nVEC4_MOV isel1.z = #0\nVEC4_MOV isel1.w = #0\n"
         "COMBINE isel0:x2 = isel0 isel1\n"},
        {"the output selector ranks the indexed outputs only", CLIENT::D3D10,
         [](SVertexVec4Bench& bench) {
             for (const uint32_t output : {0u, 1u, 3u, 5u})
                 bench.shader->DeclareOutput(output, SHADER_USAGE::NONE, output, SHADER_MASK::XYZW);
             bench.shader->GetOutputDeclarations()->SetIndexed(1, true);
             bench.shader->GetOutputDeclarations()->SetIndexed(5, true);
         },
         "VEC4_MOV osel0.x = #0\nVEC4_MOV osel0.y = #0x100\nCOMBINE osel0:x2 = osel0 osel1\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SVertexVec4Bench bench(LOOM_A, test.client);
        test.set(bench);
        ASSERT_TRUE(bench.Layer().EmitVertexPrologue(bench.block).Succeeded());
        EXPECT_EQ(bench.Text(), test.ir);
        // The mask byte of an input is the element of its rank, read by one lane whatever the mask.
        uint32_t rank = 0;
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.Opcode() != IR_OPCODE::VEC4_MOV_SCALAR_BYTE)
                continue;
            EXPECT_EQ(instruction.Source(0).Element(), rank++);
            EXPECT_EQ(instruction.Width(), 1u);
            EXPECT_TRUE(instruction.IsNoMask());
        }
    }
}

TEST(VertexVec4Prologue, ThePositionTransformNeedsAPositionInAndOut)
{
    SVertexVec4Bench bench;
    bench.shader->DeclareInput(2, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(1, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    auto& layer = static_cast<CVertexShaderVec4TranslatorLoomA&>(bench.Layer());
    ASSERT_TRUE(layer.EmitPositionTransform(bench.block).Succeeded());
    EXPECT_EQ(bench.Text(), "VEC4_DOT4_F32 o1.x = matrix0 v2\nVEC4_DOT4_F32 o1.y = matrix0 v2\n"
                            "VEC4_DOT4_F32 o1.z = matrix1 v2\nVEC4_DOT4_F32 o1.w = matrix1 v2\n");

    SVertexVec4Bench missing;
    missing.shader->DeclareOutput(1, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    auto& without = static_cast<CVertexShaderVec4TranslatorLoomA&>(missing.Layer());
    EXPECT_EQ(without.EmitPositionTransform(missing.block).word, ErrorCode::Failed().word);
    EXPECT_TRUE(missing.block.IsEmpty());
}

TEST(VertexVec4Prologue, LoomCRefusesAPositionTransformItHasNoMatrixFor)
{
    SVertexVec4Bench bench(LOOM_C);
    bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.key.transformsPosition = true;
    EXPECT_EQ(bench.Layer().EmitVertexPrologue(bench.block).word, ErrorCode::Failed().word);
}

TEST(VertexVec4Prologue, OpenGLAttributesAreConvertedAsTheirFormatSays)
{
    struct SCase
    {
        uint32_t format;
        SHADER_MASK mask;
        std::string ir;
    };
    const SCase cases[] = {
        {0x10, SHADER_MASK::XYZW, "VEC4_U32_TO_F32 v0 = v0\n"},
        {0x11, SHADER_MASK::XYZW,
         "VEC4_MOV S.xyz = #0x16\nVEC4_MOV S.w = #0x1e\nVEC4_SHL v0 = v0 S\nVEC4_ASR v0 = v0 S\nVEC4_I32_TO_F32 v0 = v0\n"},
        {0x13, SHADER_MASK::XYZW,
         "VEC4_MOV S = #0\nVEC4_CMP_F32.gt T = v0.wwww #0x3e99999a\n(T) VEC4_MOV S = #0x3f800000\n"
         "VEC4_CMP_F32.gt T = v0.wwww #0x3f000000\n(T) VEC4_SELECT v0.w:f32 = -S.xxxx S.xxxx\n"},
        {0x13, SHADER_MASK::XYZ, ""},
        {0x18, SHADER_MASK::XYZW, "VEC4_MOV v0:i32 = v0.zyxw\nVEC4_U32_TO_F32 v0 = v0\n"},
        {0x20 | 0x3 << 6, SHADER_MASK::X, "VEC4_I32_TO_F32 v0.x = v0\nVEC4_MUL_F32 v0.x = v0 #0x37800000\n"},
        {0x33, SHADER_MASK::XYZW,
         "VEC4_MOV_PACKED_IMM_F32 S = #0x7e746400\nVEC4_F32_TO_U32 S = S\nVEC4_SHL U = v0.xxxx S\nVEC4_MOV S.xyz = #0x16\n"
         "VEC4_ASR v0 = U S\nVEC4_I32_TO_F32 v0 = v0\nVEC4_MUL_F32 v0.xyz = v0 #0x3b004020\n"
         "VEC4_CMP_F32.gt T = v0 #0xbf800000\n(T) VEC4_SELECT v0:f32 = v0 #0xbf800000\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.format);
        SVertexVec4Bench bench(LOOM_A, CLIENT::OPENGL);
        bench.shader->DeclareInput(0, SHADER_USAGE::NONE, test.mask);
        bench.key.attributes[0] = {.isConverted = 1, .conversion = test.format};
        auto& layer = static_cast<CVertexShaderVec4TranslatorLoomA&>(bench.Layer());
        ASSERT_TRUE(layer.EmitAttributeConversions(bench.block).Succeeded());
        EXPECT_EQ(bench.Text(), test.ir);
    }
}

// ---- Whole programs

/// A declared input (number, usage) or output (number, usage, semantic index).
struct SVertexDeclaration
{
    bool isOutput;
    uint32_t number;
    SHADER_USAGE usage;
    SHADER_MASK mask = SHADER_MASK::XYZW;
};

TEST(VertexVec4Program, TheHeaderAndTheOutputsFollowTheBodyOnEachGeneration)
{
    struct SCase
    {
        const char* name;
        std::vector<SVertexDeclaration> declarations;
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

         "COPY b0 = v0\n"
         "COPY t0 = b0\n"
         "COPY o0 = t0\n"
         "VEC4_MOV hdr = #0\n"
         "VEC4_MOV pos = #0\n"
         "COPY b0 = o0\n"
         "COPY pos = b0\n"
         "COPY b0 = o0\n"
         "VEC4_HEADER_FIELD_SET h = h [d5:8+8=0xff]\n"
         "VEC4_URB_WRITE %1:x4 = h hdr pos b0 @0 end\n"},
        {"a position, a coordinate and two user planes",
         {{false, 0, SHADER_USAGE::POSITION},
          {false, 1, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XY},
          {true, 0, SHADER_USAGE::POSITION},
          {true, 1, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XY}},
         0b11,
         true,
         "MOV o0, v0\nMOV o1.xy, v1\nEND",

         "COPY b0 = v0\n"
         "COPY t0 = b0\n"
         "COPY o0 = t0\n"
         "COPY b0 = v1\n"
         "COPY t0 = o1\n"
         "VEC4_MOV t0.xy:f32 = b0\n"
         "COPY o1 = t0\n"
         "VEC4_MOV hdr = #0\n"
         "VEC4_MOV pos = #0\n"
         "COPY b0 = o0\n"
         "COPY pos = b0\n"
         "VEC4_MOV clip0 = #0\n"
         "VEC4_MOV clip1 = #0\n"
         "COPY b0 = o0\n"
         "VEC4_DOT4_F32 clip0.x = b0 plane0\n"
         "COPY b0 = o0\n"
         "VEC4_DOT4_F32 clip0.y = b0 plane0\n"
         "COPY b0 = o0\n"
         "COPY b1 = o1\n"
         "VEC4_HEADER_FIELD_SET h = h [d5:8+8=0xff]\n"
         "VEC4_URB_WRITE %1:x7 = h hdr pos clip0 clip1 b0 b1 @0 end\n"},
        {"clip distances and a point size",
         {{false, 0, SHADER_USAGE::POSITION},
          {true, 0, SHADER_USAGE::POSITION},
          {true, 1, SHADER_USAGE::CLIP_DISTANCE, SHADER_MASK::XY},
          {true, 2, SHADER_USAGE::POINT_SIZE, SHADER_MASK::X}},
         0,
         true,
         "MOV o0, v0\nMOV o1.xy, v0.zw\nMOV o2.x, l(2.0)\nEND",
         "VEC4_MOV_PACKED_IMM_F32 o1 = #0x30000000\n"
         "COPY b0 = v0\n"
         "COPY t0 = b0\n"
         "COPY o0 = t0\n"
         "COPY b0 = v0\n"
         "COPY t0 = o1\n"
         "VEC4_MOV t0.xy:f32 = b0.zwww\n"
         "COPY o1 = t0\n"
         "VEC4_MOV b0 = #0x40000000\n"
         "COPY t0 = o2\n"
         "VEC4_MOV t0.x:f32 = b0\n"
         "COPY o2 = t0\n"
         "VEC4_MOV hdr = #0\n"
         "VEC4_MOV pos = #0\n"
         "COPY b0 = o0\n"
         "COPY pos = b0\n"
         "COPY b0 = o2\n"
         "VEC4_MOV hdr.w:f32 = b0.xxxx\n"
         "VEC4_MOV clip0 = #0\n"
         "VEC4_MOV clip1 = #0\n"
         "COPY b0 = o1\n"
         "VEC4_MOV clip0.xy:f32 = b0\n"
         "COPY b0 = o0\n"
         "COPY b1 = o1\n"
         "COPY b2 = o2\n"
         "VEC4_HEADER_FIELD_SET h = h [d5:8+8=0xff]\n"
         "VEC4_URB_WRITE %1:x8 = h hdr pos clip0 clip1 b0 b1 b2 @0 end\n"},
    };
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(test.name);
            SCOPED_TRACE(static_cast<uint32_t>(family));
            SVertexVec4Bench bench(family);
            for (const SVertexDeclaration& declaration : test.declarations)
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
