/*
 * Builds domain shaders in memory, runs the eight-lane domain layer over them and compares the
 * outcome as text, register lists or statuses. The bench owns what one layer works on: target,
 * shader, key, register map, pool and instruction block. A test first declares the shader's inputs
 * and outputs and fills the key, then asks for the layer, which is made once, and runs either a
 * single step of it or a whole main function. Expected registers are mostly looked up in the same
 * map that the layer used, so the tests fix the role of a register more often than its number.
 */
#include "translate/stages/domain/domain_simd_translator.h"

#include "compiler/shader/stages/domain_shader.h"
#include "compiler/target/capabilities.h"
#include "il/output_decl.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/urb/output_write_instruction.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/text/il_text.h"
#include "tests/translate/stages/simd_stage_text.h"

#include <map>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

/// A domain layer over a shader whose declarations each test writes, with the block it translates into.
struct SDomainBench
{
    // The shader is made from the target, so the target has to be ready first; the order of the
    // members below ensures that, not the order of this list.
    explicit SDomainBench(RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C, CLIENT client = CLIENT::D3D10)
        : target(family, client), shader(MakeTestShader<CDomainShader>(target)), map(8, 64, 8, 1, 8)
    {
        // A constructor cannot use the ASSERT macros, which return from the function, so a failure
        // here is recorded and the test goes on.
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        // Hands the map the list that PrintDeclarations reads later, together with the pool; this
        // has to happen before a test builds the payload declarations.
        map.SetDeclarationContext(pool, declarations);
    }

    /// Makes the layer once the shader and the key are as the test wants them; a LoomD layer of two patches a thread when
    /// `isLoomD`.
    CDomainShaderSimdTranslatorLoomC& Layer(uint32_t stageDriverWord = 0, bool isLoomD = false)
    {
        // The layer is made on the first call only. Later calls return the same one and ignore
        // their arguments, so a test that needs a stage driver word or the LoomD layer has to pass
        // them the first time.
        if (!layer)
        {
            const ErrorCode status =
                isLoomD ? CreateDomainShaderSimdTranslatorLoomD(layer, target.GetWorkarounds(), target.GetPlatform(),
                                                                target.GetCapabilities(), key, map, *shader, stageDriverWord,
                                                                CDomainShaderSimdTranslatorLoomD::DISPATCH_MODE::DUAL_PATCH)
                        : CreateDomainShaderSimdTranslator(layer, target.GetWorkarounds(), target.GetPlatform(),
                                                           target.GetCapabilities(), key, map, *shader, stageDriverWord);
            EXPECT_TRUE(status.Succeeded());
        }
        return *layer;
    }

    /// Translates the main function of the IL text, prologue and output write included.
    ErrorCode TranslateMain(std::string_view il, bool isLoomD)
    {
        CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        if (!main)
            return ErrorCode::OutOfMemory();
        main->SetInstructions(*TARN::Test::Assemble(il));
        // The function joins the shader before Layer() makes the layer over it. BeginFunction is
        // the only call made on the layer, so it has to carry the translation from the prologue to
        // the last output write.
        TARN_TRY(shader->AddFunction(*main));
        return Layer(0, isLoomD).BeginFunction(*main, block);
    }

    /// The block as text with the map's registers named: the payload header h, the primitive id prim that the program reads
    /// from it, LoomD's header of handles spread over both patches split, handle, hdr.c, pos.c, clipG.c, the domain point
    /// dp.c, outputs oN.c, the pushed control-point registers cpN (a pair of input registers of a control point each, in the
    /// order of the payload), the pushed patch-constant registers pcK (the pair 2K, 2K + 1) and msg, the fixed register
    /// that a message's payload is assembled in; any other register keeps its number.
    std::string Text()
    {
        // The map is asked for its registers only after the translation. A getter can take a
        // register on its first call, as the header test below relies on, so asking earlier could
        // shift the numbers in the block.
        std::map<uint32_t, std::string> names;
        // Register 0 and unassigned registers get no name, so register 0 prints as r0. emplace
        // keeps the first name given to a number, so where two roles share a register the earlier
        // call below decides.
        const auto name = [&](uint32_t number, const std::string& given) {
            if (number != 0 && number != REGISTER_UNASSIGNED)
                names.emplace(number, given);
        };
        name(map.GetPayloadHeaderRegister(), "h");
        name(map.GetFile10Register(), "prim");
        name(map.GetSplitHeaderRegister(), "split");
        name(map.GetSlotRegister(0), "msg");
        name(map.GetOutputHandleRegister(), "handle");
        const char* const channels = "xyzw";
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            const std::string c = std::string(".") + channels[channel];
            name(map.GetHeaderRegister(channel), "hdr" + c);
            name(map.GetPositionRegister(channel), "pos" + c);
            name(map.GetClipGroupRegister(0, channel), "clip0" + c);
            name(map.GetClipGroupRegister(1, channel), "clip1" + c);
            // The domain point has three channels only, so w is not asked for.
            if (channel < 3)
                name(map.GetDomainPointRegister(channel), "dp" + c);
        }
        for (uint32_t channel = 0; channel < 4; ++channel)
            for (uint32_t element = 0; element < 8; ++element)
                name(map.GetThirdTableElementRegister(element, channel, 0, 0),
                     "o" + std::to_string(element) + "." + channels[channel]);
        // What cpN stands for depends on the layer. With two inputs a control point, input 1 of
        // point 2 is the upper half of cp2 on LoomC, where a register holds a pair, and the whole
        // of cp5 on LoomD, where each input has its own (2 * 2 + 1).
        for (uint32_t element = 0; element < 8; ++element)
            name(map.GetFile2ElementRegisterClamped(element, 0, 0, 0), "cp" + std::to_string(element));
        // The same holds for patch constants: constant 2 is the lower half of pc1 on LoomC but pc2
        // on LoomD.
        for (uint32_t pair = 0; pair < 4; ++pair)
            name(map.GetFile13ElementRegister(pair), "pc" + std::to_string(pair));
        return TARN::Test::PrintSimdStageBlock(block, names);
    }

    /// usage(first,second) for each declaration, in order.
    std::string PrintDeclarations() const
    {
        std::string text;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : declarations)
        {
            const SPayloadItem& item = declaration->Item();
            // The usage prints as the number of its enumerator, so inserting or moving a
            // PAYLOAD_USAGE value changes the expected strings of the payload tests.
            text += std::to_string(static_cast<uint32_t>(item.usage)) + "(" + std::to_string(item.parameters[0]) + "," +
                    std::to_string(item.parameters[1]) + ") ";
        }
        return text;
    }

    /// Each output write as "@offset group group [end]", a group being the owner of its four registers: hdr, pos, clip0,
    /// clip1 or oN.
    std::vector<std::string> PrintOutputWrites()
    {
        // Unlike the names in Text(), an assignment here replaces an earlier one, so the last role
        // given to a register is the one printed.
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
        std::vector<std::string> writes;
        for (const CIRInstruction& instruction : block)
        {
            if (instruction.Opcode() != IR_OPCODE::OUTPUT_WRITE)
                continue;
            // The opcode check above is what makes this cast valid.
            const auto& message = static_cast<const CIROutputWriteInstruction&>(instruction);
            std::string text = "@" + std::to_string(message.Settings().offset);
            EXPECT_EQ(message.Source(0).Register(), map.GetOutputHandleRegister()) << "the header is the output handle";
            // Source 0 is the handle and the payload follows in groups of four. A message of nine
            // sources is read at 1 and 5, so only the first register of each group is looked up. A
            // register without an owner adds a space and no name, which fails the comparison.
            for (uint32_t source = 1; source < message.GetSourceCount(); source += 4)
                text += " " + owners[message.Source(source).Register()];
            // The end mark is printed per message, so the expected lists also check that only the
            // last write ends the thread.
            if (message.EndsThread())
                text += " end";
            writes.push_back(text);
        }
        return writes;
    }

    // Members are built in this order and destroyed in reverse. The shader needs the target, and
    // the block is built on the pool, so the pool stands before the block, which is then destroyed
    // first.
    CTestTarget target;
    CRefPtr<CDomainShader> shader;
    CSimdRegisterMapDomain map;
    // The key starts zeroed, so no clip plane is enabled unless a test sets the mask before its
    // first call of Layer().
    SDomainShaderKey key = {};
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CDomainShaderSimdTranslatorLoomC> layer;
    CIRInstructionList block{pool};
};

TEST(DomainSimdFactory, TheLoomCLayerServesLoomCLoomDAndTheNewestCoreAndTheLoomDLayerLoomDOnly)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C,
                                            RENDER_CORE_FAMILY::LOOM_D, RENDER_CORE_FAMILY::NEWEST})
    {
        SDomainBench bench;
        // Only this copy of the platform changes family; target, shader and map stay those of a
        // LoomC bench. The factories therefore have to decide by the platform they are given.
        PLATFORM_STR platform = bench.target.GetPlatform();
        platform.renderCoreFamily = family;
        CRefPtr<CDomainShaderSimdTranslatorLoomC> made;
        // The common factory refuses LoomA and LoomB and takes the other three families.
        const bool isServed = family != RENDER_CORE_FAMILY::LOOM_A && family != RENDER_CORE_FAMILY::LOOM_B;
        EXPECT_EQ(CreateDomainShaderSimdTranslator(made, bench.target.GetWorkarounds(), platform, bench.target.GetCapabilities(),
                                                   bench.key, bench.map, *bench.shader, 0)
                      .Succeeded(),
                  isServed);
        // The second factory stores into the same pointer type, which its layer shares with the
        // common one, but has to succeed for LoomD alone, even where the first has just succeeded.
        EXPECT_EQ(CreateDomainShaderSimdTranslatorLoomD(made, bench.target.GetWorkarounds(), platform,
                                                        bench.target.GetCapabilities(), bench.key, bench.map, *bench.shader, 0,
                                                        CDomainShaderSimdTranslatorLoomD::DISPATCH_MODE::DUAL_PATCH)
                      .Succeeded(),
                  family == RENDER_CORE_FAMILY::LOOM_D);
    }
}

// ---- The payload

TEST(DomainSimdPayload, DeclaresPairsOfPatchConstantsAndControlPointInputsOnLoomC)
{
    struct SCase
    {
        const char* name;
        // A bit mask of the enabled planes, not a count.
        uint32_t clipPlanes;
        bool readsPatchConstants;
        uint32_t stageDriverWord;
        std::string declarations;
    };
    // Patch-constant signature registers 0, 1 and 5: pairs 0 and 2, pair 1 counted but empty. Three control points of
    // inputs 0 to 3: two pairs each.
    const std::string fixed = "0(0,0) 56(0,0) 57(0,0) 58(0,0) 59(0,0) ";
    // One item for each control point and pair, as (point, pair): 3 points * 2 pairs = 6 items,
    // ordered by point first.
    const std::string points = "64(0,0) 64(0,1) 64(1,0) 64(1,1) 64(2,0) 64(2,1) ";
    // Clip planes take one register for two set bits: 0x7F has seven bits and needs four, while
    // 0x5 has two and needs one although its highest bit is bit 2. The patch-constant items carry
    // the pair number, so registers 0 and 1 share pair 0 and register 5 gives 5 / 2 = 2; the empty
    // pair 1 gets no item.
    const SCase cases[] = {
        {"plain", 0, true, 0, fixed + "62(4,0) 63(0,0) 63(2,0) " + points},
        {"seven planes take four registers", 0x7F, true, 0,
         fixed + "61(0,0) 61(1,0) 61(2,0) 61(3,0) 62(4,0) 63(0,0) 63(2,0) " + points},
        {"two planes take one", 0x5, true, 0, fixed + "61(0,0) 62(4,0) 63(0,0) 63(2,0) " + points},
        {"no patch constant read", 0, false, 0, fixed + "62(4,0) " + points},
        {"control points read through handles", 0, true, 1, fixed + "62(4,0) 63(0,0) 63(2,0) "},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SDomainBench bench;
        CDomainShader& shader = *bench.shader;
        for (const uint32_t number : {0u, 1u, 5u})
            shader.DeclarePatchConstantSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        // Reading register 0 alone brings in the pairs of the whole signature, as 63(2,0) shows;
        // with no read at all the signature declares nothing.
        if (test.readsPatchConstants)
            shader.DeclarePatchConstantInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        for (uint32_t number = 0; number < 4; ++number)
            shader.DeclareInputSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        shader.DeclareInputControlPointCount(3);
        // Constant registers 4 and 5 form one pair, so the payload has the single item 62(4,0) for
        // both.
        shader.DeclareConstantRegister(4);
        shader.DeclareConstantRegister(5);
        // The mask has to be in the key before Layer() makes the layer on the next line.
        bench.key.clipPlaneMask = test.clipPlanes;
        ASSERT_TRUE(bench.Layer(test.stageDriverWord).BuildPayloadDeclarations().Succeeded());
        EXPECT_EQ(bench.PrintDeclarations(), test.declarations);
        EXPECT_EQ(bench.map.GetFile7Register(4), bench.map.GetFile7Register(5)) << "a pair shares its register";
    }
}

// Unlike the LoomC payload, items name single registers: patch constants 0 and 3 print as they
// are, and a control-point item is (point, input). Input 1 lies in the gap between the declared
// ones and gets no item.
TEST(DomainSimdPayload, LoomDDeclaresThePrimitiveIdTheSplitHeaderAndOneRegisterAnInput)
{
    // Two control points with inputs 0 and 2 (highest 2): elements 0, 2, 3 and 5. Patch constants 0 and 3, one each.
    SDomainBench bench(RENDER_CORE_FAMILY::LOOM_D);
    CDomainShader& shader = *bench.shader;
    shader.DeclarePatchConstantSignature(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    shader.DeclarePatchConstantSignature(3, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    shader.DeclarePatchConstantInput(3, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    shader.DeclareInputSignature(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    shader.DeclareInputSignature(2, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    shader.DeclareInputControlPointCount(2);
    ASSERT_TRUE(bench.Layer(0, true).BuildPayloadDeclarations().Succeeded());
    EXPECT_EQ(bench.PrintDeclarations(),
              "0(0,0) 56(0,0) 57(0,0) 58(0,0) 59(0,0) 60(0,0) 55(0,0) 63(0,0) 63(3,0) 64(0,0) 64(0,2) 64(1,0) 64(1,2) ");
    // The printed items show point and input but not the register, so the registers are gathered
    // separately. Each point takes highest input + 1 = 3 elements, so input 2 of point 1 lies at 1
    // * 3 + 2 = 5, and the gap at input 1 keeps its place in the numbering.
    std::vector<uint32_t> elements;
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : bench.declarations)
    {
        // Headers, constants and other items are passed over; the order of the remaining ones
        // matters, as the vectors are compared element by element.
        if (declaration->Item().usage == PAYLOAD_USAGE::DOMAIN_CONTROL_POINT)
            elements.push_back(declaration->Destination(0).Register());
    }
    EXPECT_EQ(elements, (std::vector<uint32_t>{bench.map.GetFile2ElementRegisterClamped(0, 0, 0, 0),
                                               bench.map.GetFile2ElementRegisterClamped(2, 0, 0, 0),
                                               bench.map.GetFile2ElementRegisterClamped(3, 0, 0, 0),
                                               bench.map.GetFile2ElementRegisterClamped(5, 0, 0, 0)}));
    EXPECT_TRUE(bench.layer->IsDualPatchDispatch());
}

// ---- The output scan and the output write

TEST(DomainSimdOutputs, TheScanFindsTheSpecialOutputsAndBoundsTheDistances)
{
    SDomainBench bench;
    CDomainShader& shader = *bench.shader;
    shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZ); // not the full mask: no position
    // This second position has the full mask, so the scan has to pass over output 0 and settle on
    // register 1.
    shader.DeclareOutput(1, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    shader.DeclareOutput(2, SHADER_USAGE::POINT_SIZE, 0, SHADER_MASK::YZ);
    shader.DeclareOutput(3, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK::W);
    const uint32_t capacity = bench.target.GetCapabilities().maxUserClipPlanes;
    // Declares one full register of distances more than the capacity fills. With a capacity of 8
    // these would be outputs 4 to 6, twelve channels of which eight may be kept.
    for (uint32_t output = 4; output < 4 + capacity / 4 + 1; ++output)
        shader.DeclareOutput(output, SHADER_USAGE::CLIP_DISTANCE, output, SHADER_MASK::XYZW);
    CDomainShaderSimdTranslatorLoomC& layer = bench.Layer();
    ASSERT_TRUE(layer.ScanOutputDeclaration().Succeeded());
    const SVertexOutputScan& scan = layer.GetOutputScan();
    EXPECT_EQ(scan.positionRegister, 1u);
    // The mask YZ starts at y, which is channel 1; the array index below has W alone, channel 3.
    EXPECT_EQ(scan.pointSize, (SRegisterChannel{2, 1})) << "the first channel of the register";
    EXPECT_EQ(scan.renderTargetArrayIndex, (SRegisterChannel{3, 3}));
    EXPECT_EQ(layer.GetClipCullChannels().size(), capacity) << "further distances are left out";
}

TEST(DomainSimdOutputWrite, SendsTheHeaderPairThenTheClipGroupsThenTwoOutputsAMessage)
{
    struct SCase
    {
        const char* name;
        std::vector<uint32_t> outputs;
        // Set straight in the program data; no clip distance output is declared for these cases.
        bool clipDistances;
        std::vector<std::string> writes;
    };
    // Each message holds up to two groups of four registers, so the offset grows by 2. Outputs are
    // packed in order without room for missing ones: outputs 0 and 3 share a message, and 0, 1, 2
    // and 4 make two. An odd output goes out alone in the last message.
    const SCase cases[] = {
        {"no outputs", {}, false, {"@0 hdr pos end"}},
        {"no outputs but clip distances", {}, true, {"@0 hdr pos", "@2 clip0 clip1 end"}},
        {"three outputs", {0, 1, 2}, false, {"@0 hdr pos", "@2 o0 o1", "@4 o2 end"}},
        {"a gap between two outputs", {0, 3}, false, {"@0 hdr pos", "@2 o0 o3 end"}},
        {"clip distances and four outputs", {0, 1, 2, 4}, true, {"@0 hdr pos", "@2 clip0 clip1", "@4 o0 o1", "@6 o2 o4 end"}},
    };
    // The LoomD class and the newest core's write the vertex as LoomC does.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D, RENDER_CORE_FAMILY::NEWEST})
    {
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(std::string(test.name) + " on family " + std::to_string(static_cast<uint32_t>(family)));
            SDomainBench bench(family);
            // All outputs are plain coordinates, so no position or other special output exists,
            // and the header pair still has to be sent first.
            for (const uint32_t output : test.outputs)
                bench.shader->DeclareOutput(output, SHADER_USAGE::TEXTURE_COORDINATE, output, SHADER_MASK::XYZW);
            bench.shader->GetProgramData().hasClipCullOutput = test.clipDistances;
            ASSERT_TRUE(bench.Layer().EmitDomainEpilogue(bench.block).Succeeded());
            EXPECT_EQ(bench.PrintOutputWrites(), test.writes);
        }
    }
}

TEST(DomainSimdOutputWrite, ClipDistancesTakeTheChannelThatTheyAreDeclaredInAndNeedAClipVertexForPlanes)
{
    // o2.zw are distances 0 and 1: the channels of their rank, read from z and w.
    SDomainBench bench;
    bench.shader->DeclareOutput(2, SHADER_USAGE::CLIP_DISTANCE, 0, SHADER_MASK::ZW);
    bench.shader->GetProgramData().hasClipCullOutput = true;
    CDomainShaderSimdTranslatorLoomC& layer = bench.Layer();
    // The scan comes before the copy, since it records which channels hold distances; the copy
    // step is tested without the rest of the epilogue.
    ASSERT_TRUE(layer.ScanOutputDeclaration().Succeeded());
    ASSERT_TRUE(layer.CopyClipDistanceOutputs(bench.block).Succeeded());
    std::vector<std::pair<uint32_t, uint32_t>> moves;
    // Every instruction in the block is taken as a move, so any extra one would show as an
    // additional pair and fail the comparison.
    for (const CIRInstruction& instruction : bench.block)
        moves.emplace_back(instruction.Destination(0).Register(), instruction.Source(0).Register());
    // Distance 0 goes from o2.z to the first channel of clip group 0 and distance 1 from o2.w to
    // the second: the target follows the rank of the distance, the source the channel of the
    // declaration.
    EXPECT_EQ(moves, (std::vector<std::pair<uint32_t, uint32_t>>{
                         {bench.map.GetClipGroupRegister(0, 0), bench.map.GetThirdTableElementRegister(2, 2, 0, 0)},
                         {bench.map.GetClipGroupRegister(0, 1), bench.map.GetThirdTableElementRegister(2, 3, 0, 0)}}));

    // Without a clip vertex or a position the plane distances keep their 0.
    SDomainBench planes;
    // A second bench is used because the first has already made its layer, with no planes in the
    // key. Mask 0x3 enables two planes.
    planes.key.clipPlaneMask = 0x3;
    planes.shader->DeclareOutput(0, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
    // Having nothing to measure the planes against is no error: the step has to succeed and leave
    // the block empty.
    ASSERT_TRUE(planes.Layer().EmitClipDistancesFromPlanes(planes.block).Succeeded());
    EXPECT_EQ(planes.block.Size(), 0u);
}

TEST(DomainSimdOutputWrite, TheHeaderTakesThePointSizeTheClampedArrayIndexAndTheViewport)
{
    // The position goes to the position slot; in the header slot w is the point size, y the render-target array index held
    // to 0 .. 2047 by two compares and selects on its staged copy, z the viewport index.
    SDomainBench bench;
    CDomainShader& shader = *bench.shader;
    shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    // The channel is taken from the mask, so the index is read from o1.y. The header fields are
    // written in a fixed order, not in that of the declarations: the point size comes first
    // although o3 is declared last.
    shader.DeclareOutput(1, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK::Y);
    shader.DeclareOutput(2, SHADER_USAGE::VIEWPORT_INDEX, 0, SHADER_MASK::X);
    shader.DeclareOutput(3, SHADER_USAGE::POINT_SIZE, 0, SHADER_MASK::Z);
    CDomainShaderSimdTranslatorLoomC& layer = bench.Layer();
    bench.map.GetPayloadHeaderRegister(); // takes register 0, which the text leaves unnamed
    ASSERT_TRUE(layer.ScanOutputDeclaration().Succeeded());
    ASSERT_TRUE(layer.PrepareVertexHeader(bench.block).Succeeded());
    // The scratch registers and the flag are asked for after the step has run, so the expected
    // text follows whatever numbers the map chose.
    const uint32_t staged = bench.map.GetScratchRegister(1);
    const uint32_t selected = bench.map.GetSelectScratchRegister(1);
    const uint32_t flag = bench.map.GetFlagRegister(0, 0);
    // These spell registers without a name, as the printed block does.
    const auto r = [](uint32_t number) { return "r" + std::to_string(number); };
    const auto f = [](uint32_t number) { return "f" + std::to_string(number); };
    // The compares are signed, so an index of -5 becomes 0 at the first select. An index of 3000
    // passes that one and becomes 0x7ff, 2047, at the second. With unsigned compares -5 would
    // count as a huge value and end at 2047. The second compare has to read the result of the
    // first select, not the staged copy.
    EXPECT_EQ(bench.Text(), "MOV (8) pos.x = o0.x\n"
                            "MOV (8) pos.y = o0.y\n"
                            "MOV (8) pos.z = o0.z\n"
                            "MOV (8) pos.w = o0.w\n"
                            "MOV (8) hdr.w = o3.z\n"
                            "COPY (8) " +
                                r(staged) +
                                " = o1.y\n"
                                "CMP_I32 (8) " +
                                f(flag) + " = " + r(staged) +
                                " #0\n"
                                "SELECT (8) " +
                                r(selected) + " = " + r(staged) + " #0 " + f(flag) +
                                "\n"
                                "CMP_I32 (8) " +
                                f(flag) + " = " + r(selected) +
                                " #0x7ff\n"
                                "SELECT (8) hdr.y = " +
                                r(selected) + " #0x7ff " + f(flag) +
                                "\n"
                                "MOV (8) hdr.z = o2.x\n");
}

TEST(DomainSimdPrologue, LoomDZeroesTheHeaderAndSplitsTheHandlesWithoutTheHeaderCopyOfTheEarlierLayer)
{
    for (const bool isLoomD : {false, true})
    {
        SCOPED_TRACE(isLoomD);
        SDomainBench bench(isLoomD ? RENDER_CORE_FAMILY::LOOM_D : RENDER_CORE_FAMILY::LOOM_C);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        ASSERT_TRUE(bench.Layer(0, isLoomD).EmitDomainPrologue(bench.block).Succeeded());
        // The flags gather over the whole block, so the test asks whether each instruction occurs,
        // not where.
        bool splits = false;
        bool copiesPrimitiveId = false;
        bool zeroesHeader = false;
        for (const CIRInstruction& instruction : bench.block)
        {
            splits = splits || instruction.Opcode() == IR_OPCODE::DUAL_PATCH_SPREAD_HANDLES;
            // A broadcast alone does not count; it has to write the register that the map keeps
            // for the primitive id.
            copiesPrimitiveId = copiesPrimitiveId || (instruction.Opcode() == IR_OPCODE::BROADCAST &&
                                                      instruction.Destination(0).Register() == bench.map.GetFile10Register());
            // An instruction may have no destination, so the count is checked before
            // Destination(0) is read. One header channel, w, stands for the whole header.
            zeroesHeader = zeroesHeader || (instruction.GetDestinationCount() != 0 &&
                                            instruction.Destination(0).Register() == bench.map.GetHeaderRegister(3));
        }
        EXPECT_EQ(splits, isLoomD);
        EXPECT_EQ(copiesPrimitiveId, !isLoomD) << "LoomD has the primitive id in the payload";
        EXPECT_EQ(zeroesHeader, isLoomD);
        EXPECT_EQ(bench.block.First()->Origin(), g_cOriginPrologue) << "the prologue belongs to no IL instruction";
    }
}

TEST(DomainSimdPrologue, TheRankTableOfSparseIndexedInputsHoldsAByteARegister)
{
    struct SCase
    {
        const char* name;
        std::vector<uint32_t> inputs;
        // Pairs of the table's dword index and the value inserted there; an empty list means that
        // no table is built.
        std::vector<std::pair<uint32_t, uint32_t>> elements;
    };
    // Register r has its rank in byte r % 4 of dword r / 4, and 0xFF where it is not declared.
    // Input 3 is the third declared one, so rank 2 lands in byte 3 of dword 0. Input 8 is the
    // fifth, so rank 4 lands in byte 0 of dword 2.
    const SCase cases[] = {
        // Register 2 is not declared: 0, 1, 0xFF, 2 from the lowest byte.
        {"inputs 0, 1 and 3", {0, 1, 3}, {{0, 0x02FF0100}}},
        // The group of registers 4 to 7 has none and keeps its 0xFFFFFFFF.
        {"inputs 0 to 3 and 8", {0, 1, 2, 3, 8}, {{0, 0x03020100}, {2, 0xFFFFFF04}}},
        // A dense signature needs no table.
        {"inputs 0 to 3", {0, 1, 2, 3}, {}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SDomainBench bench(RENDER_CORE_FAMILY::LOOM_D);
        for (const uint32_t number : test.inputs)
        {
            bench.shader->DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            bench.shader->DeclareInputSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        }
        // The lists ascend, so the last entry is the highest register, and the indexed range
        // reaches over the gaps as well.
        bench.shader->DeclareIndexedInput(0, test.inputs.back());
        ASSERT_TRUE(bench.Layer(0, true).EmitDomainPrologue(bench.block).Succeeded());
        std::vector<std::pair<uint32_t, uint32_t>> elements;
        for (const CIRInstruction& instruction : bench.block)
        {
            // Only inserts into the compaction register belong to the table: source 1 is the dword
            // index, source 2 the value.
            if (instruction.Opcode() == IR_OPCODE::INSERT_ELEMENT &&
                instruction.Destination(0).Register() == bench.map.GetInputCompactionRegister())
                elements.emplace_back(instruction.Source(1).Immediate(), instruction.Source(2).Immediate());
        }
        EXPECT_EQ(elements, test.elements);
    }
}

TEST(DomainSimdArrays, ManyIndexedOutputsOpenTheArrayMemoryAndTheArraysFollow)
{
    struct SCase
    {
        uint32_t outputs;
        uint32_t arraySlot;
    };
    // Nine outputs, one of them indexed, live in memory from its start, four registers each; eight stay in registers. The
    // array of three elements takes four registers an element after them. Without the layout the array had no elements and
    // began at 0, under the outputs.
    const SCase cases[] = {{9, 9 * 4}, {8, 0}};
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.outputs);
        SDomainBench bench;
        for (uint32_t output = 0; output < test.outputs; ++output)
            bench.shader->DeclareOutput(output, SHADER_USAGE::NONE, output, SHADER_MASK::XYZW);
        // Indexing one output is enough to move all nine into memory; with eight outputs the same
        // flag leaves them in registers.
        bench.shader->GetOutputDeclarations()->SetIndexed(0, true);
        bench.shader->DeclareIndexedTemporaryArray(0, 3);
        // Only x is used, yet an element still takes four registers, as the total below shows.
        bench.shader->AddIndexedTemporaryArrayMask(0, SHADER_MASK::X);
        ASSERT_TRUE(bench.Layer().LayoutDeclaredArrays().Succeeded());
        // The slot numbers below hold for a single eight-lane instance, so this is checked before
        // they are compared.
        ASSERT_EQ(bench.map.GetInstanceCount() * bench.map.GetRowCount(), 1u);
        EXPECT_EQ(bench.map.GetArrayElementCount(0), 3u);
        EXPECT_EQ(bench.map.GetArrayMemorySlot(0), test.arraySlot);
        // With nine outputs the total is 36 + 3 * 4 = 48 and the array begins at 36; with eight it
        // is 12 and the array begins at 0.
        EXPECT_EQ(bench.map.MemoryLayout().Total(), test.arraySlot + 3 * 4);
    }
}

// ---- Whole programs

TEST(DomainSimdProgram, ReadsThePointThePatchAndItsControlPointsAndWritesTheVertex)
{
    // A patch of three control points with input registers 0 and 1 and patch constants 0 to 3; the vertex writes the
    // position o0 and a coordinate o1.
    struct SCase
    {
        const char* name;
        const char* il;
        std::string ir;
        /// LoomD's program (two patches a thread) where it differs from LoomC's.
        std::string loomD = {};
    };
    // LoomD zeroes the payload's registers, the header and the position, then spreads the two patches' handles.
    const std::string dualPatchPrologue = "MOV (8) r0 = #0\n"
                                          "COPY (8) r1 = r0\n"
                                          "COPY (8) r2 = r0\n"
                                          "COPY (8) r3 = r0\n"
                                          "COPY (8) r4 = r0\n"
                                          "COPY (8) r5 = r0\n"
                                          "COPY (8) r6 = r0\n"
                                          "COPY (8) r7 = r0\n"
                                          "COPY (8) r8 = r0\n"
                                          "COPY (8) hdr.x = r0\n"
                                          "COPY (8) hdr.y = r0\n"
                                          "COPY (8) hdr.z = r0\n"
                                          "COPY (8) hdr.w = r0\n"
                                          "COPY (8) pos.x = r0\n"
                                          "COPY (8) pos.y = r0\n"
                                          "COPY (8) pos.z = r0\n"
                                          "COPY (8) pos.w = r0\n"
                                          "DUAL_PATCH_SPREAD_HANDLES (8) split = h\n";
    // Every vertex writes its position behind the header, then o0 and o1 in one message.
    const std::string vertexWrite = "MOV (8) pos.x = o0.x\n"
                                    "MOV (8) pos.y = o0.y\n"
                                    "MOV (8) pos.z = o0.z\n"
                                    "MOV (8) pos.w = o0.w\n"
                                    "OUTPUT_WRITE (8) msg:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
                                    "OUTPUT_WRITE (8) msg:x9 = handle o0.x o0.y o0.z o0.w o1.x o1.y o1.z o1.w @2 end\n";
    // In the first case w repeats z through the swizzle, so three moves serve four channels. v1{2}
    // is the upper half of point 2's pair on LoomC, cp2.4 to cp2.7, but a register of its own on
    // LoomD, cp5.0 to cp5.3. Patch constant 2 is pc1.0 on LoomC and pc2.0 on LoomD in the same
    // way.
    const SCase cases[] = {
        {"the domain point", "MOV o0, domain_point.xyzz\nMOV o1, l(0.0)\nEND",
         "MOV (8) r0 = #0\n"
         "BROADCAST (8) prim = h.1\n"
         "MOV (8) r4 = dp.x\n"
         "MOV (8) r6 = dp.y\n"
         "MOV (8) r8 = dp.z\n"
         "COPY (8) o0.x = r4\n"
         "COPY (8) o0.y = r6\n"
         "COPY (8) o0.z = r8\n"
         "COPY (8) o0.w = r8\n"
         "MOV (8) o1.x = #0\n"
         "MOV (8) o1.y = #0\n"
         "MOV (8) o1.z = #0\n"
         "MOV (8) o1.w = #0\n" +
             vertexWrite,

         dualPatchPrologue +
             "MOV (8) r20 = dp.x\n"
             "MOV (8) r22 = dp.y\n"
             "MOV (8) r24 = dp.z\n"
             "COPY (8) o0.x = r20\n"
             "COPY (8) o0.y = r22\n"
             "COPY (8) o0.z = r24\n"
             "COPY (8) o0.w = r24\n"
             "MOV (8) o1.x = #0\n"
             "MOV (8) o1.y = #0\n"
             "MOV (8) o1.z = #0\n"
             "MOV (8) o1.w = #0\n" +
             vertexWrite},
        {"a control point register", "MOV o0, v1{2}\nMOV o1, v0{0}\nEND",
         "MOV (8) r0 = #0\n"
         "BROADCAST (8) prim = h.1\n"
         "BROADCAST (8) r4 = cp2.4\n"
         "BROADCAST (8) r5 = cp2.5\n"
         "BROADCAST (8) r6 = cp2.6\n"
         "BROADCAST (8) r7 = cp2.7\n"
         "COPY (8) o0.x = r4\n"
         "COPY (8) o0.y = r5\n"
         "COPY (8) o0.z = r6\n"
         "COPY (8) o0.w = r7\n"
         "BROADCAST (8) r4 = cp0.0\n"
         "BROADCAST (8) r5 = cp0.1\n"
         "BROADCAST (8) r6 = cp0.2\n"
         "BROADCAST (8) r7 = cp0.3\n"
         "COPY (8) o1.x = r4\n"
         "COPY (8) o1.y = r5\n"
         "COPY (8) o1.z = r6\n"
         "COPY (8) o1.w = r7\n" +
             vertexWrite,

         dualPatchPrologue +
             "DUAL_PATCH_BROADCAST (8) r20 = cp5.0\n"
             "DUAL_PATCH_BROADCAST (8) r21 = cp5.1\n"
             "DUAL_PATCH_BROADCAST (8) r22 = cp5.2\n"
             "DUAL_PATCH_BROADCAST (8) r23 = cp5.3\n"
             "COPY (8) o0.x = r20\n"
             "COPY (8) o0.y = r21\n"
             "COPY (8) o0.z = r22\n"
             "COPY (8) o0.w = r23\n"
             "DUAL_PATCH_BROADCAST (8) r20 = cp0.0\n"
             "DUAL_PATCH_BROADCAST (8) r21 = cp0.1\n"
             "DUAL_PATCH_BROADCAST (8) r22 = cp0.2\n"
             "DUAL_PATCH_BROADCAST (8) r23 = cp0.3\n"
             "COPY (8) o1.x = r20\n"
             "COPY (8) o1.y = r21\n"
             "COPY (8) o1.z = r22\n"
             "COPY (8) o1.w = r23\n" +
             vertexWrite},
        {"a patch constant", "MOV o0, input_patch_constant2\nMOV o1, input_patch_constant0.xxxx\nEND",
         "MOV (8) r0 = #0\n"
         "BROADCAST (8) prim = h.1\n"
         "BROADCAST (8) r4 = pc1.0\n"
         "BROADCAST (8) r5 = pc1.1\n"
         "BROADCAST (8) r6 = pc1.2\n"
         "BROADCAST (8) r7 = pc1.3\n"
         "COPY (8) o0.x = r4\n"
         "COPY (8) o0.y = r5\n"
         "COPY (8) o0.z = r6\n"
         "COPY (8) o0.w = r7\n"
         "BROADCAST (8) r4 = pc0.0\n"
         "COPY (8) o1.x = r4\n"
         "COPY (8) o1.y = r4\n"
         "COPY (8) o1.z = r4\n"
         "COPY (8) o1.w = r4\n" +
             vertexWrite,

         dualPatchPrologue +
             "DUAL_PATCH_BROADCAST (8) r20 = pc2.0\n"
             "DUAL_PATCH_BROADCAST (8) r21 = pc2.1\n"
             "DUAL_PATCH_BROADCAST (8) r22 = pc2.2\n"
             "DUAL_PATCH_BROADCAST (8) r23 = pc2.3\n"
             "COPY (8) o0.x = r20\n"
             "COPY (8) o0.y = r21\n"
             "COPY (8) o0.z = r22\n"
             "COPY (8) o0.w = r23\n"
             "DUAL_PATCH_BROADCAST (8) r20 = pc0.0\n"
             "COPY (8) o1.x = r20\n"
             "COPY (8) o1.y = r20\n"
             "COPY (8) o1.z = r20\n"
             "COPY (8) o1.w = r20\n" +
             vertexWrite},
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(test.name);
            SCOPED_TRACE(static_cast<uint32_t>(family));
            SDomainBench bench(family);
            CDomainShader& shader = *bench.shader;
            for (uint32_t number = 0; number < 4; ++number)
            {
                // Both declarations are needed: the signature lays out the payload and the input
                // marks the register as read.
                shader.DeclarePatchConstantSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                shader.DeclarePatchConstantInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            }
            for (uint32_t number = 0; number < 2; ++number)
            {
                shader.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                shader.DeclareInputSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            }
            // Together with the two inputs above this fixes the numbering behind cpN, so changing
            // either count changes the expected registers.
            shader.DeclareInputControlPointCount(3);
            // Declaring o0 as the position causes the four moves to pos at the end; o0 is still
            // written as an ordinary output as well.
            shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
            shader.DeclareOutput(1, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
            const bool isLoomD = family == RENDER_CORE_FAMILY::LOOM_D;
            ASSERT_TRUE(bench.TranslateMain(test.il, isLoomD).Succeeded());
            // A case that leaves its LoomD text empty is compared with the LoomC text on both
            // families.
            EXPECT_EQ(bench.Text(), isLoomD && !test.loomD.empty() ? test.loomD : test.ir);
        }
    }
}

} // namespace
} // namespace TARN
