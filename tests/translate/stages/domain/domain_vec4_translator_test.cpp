/*
 * Checks the vec4 domain translator step by step, then as whole programs. Apart from the factory
 * test, each test fills a bench's shader, and where needed its key, before it asks for the layer,
 * which is created on that first request. Results land in two lists the bench owns, the payload
 * declarations and the instruction block, and small print helpers or loops turn them into text and
 * numbers to compare with the expected ones. Tests that call the output steps directly scan the
 * output declarations first, since the later steps use what the scan found.
 */
#include "translate/stages/domain/domain_vec4_translator.h"

#include "compiler/shader/stages/domain_shader.h"
#include "compiler/target/capabilities.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/urb/urb_instruction.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/translate/stages/vec4_stage_text.h"

#include <map>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

/// A vec4 domain layer over a shader whose declarations each test writes, with the block it translates into.
struct SDomainVec4Bench
{
    // The initialisers depend on the member order: target comes first because the shader is made
    // from it. A test that needs the LOOM_C class passes the family here, and Layer picks the
    // factory from it.
    explicit SDomainVec4Bench(RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_A)
        : target(family, CLIENT::D3D10), shader(MakeTestShader<CDomainShader>(target)), map(8, 64, 16, 1, 8)
    {
        // A fatal ASSERT would have to return from the constructor, which GoogleTest does not
        // allow, so these checks record a failure and go on.
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        // Payload declarations go into the bench's own list, which is where PrintDeclarations and
        // the register checks look for them.
        map.SetDeclarationContext(pool, declarations);
    }

    // Creates the translator on the first call and hands back the same one afterwards. The
    // inputsPulled argument therefore counts only on that first call; a later call with another
    // value changes nothing. Declarations and key fields are set before it.
    CDomainShaderVec4Translator& Layer(bool inputsPulled = false)
    {
        if (!layer)
        {
            // The two factories refuse each other's families, as the factory test checks, so the
            // bench has to choose by family: LOOM_A and LOOM_B take the base class, LOOM_C and
            // later the other one.
            const bool isLoomC = target.GetRenderCoreFamily() >= RENDER_CORE_FAMILY::LOOM_C;
            const auto create = isLoomC ? CreateDomainShaderVec4TranslatorLoomC : CreateDomainShaderVec4Translator;
            EXPECT_TRUE(create(layer, target.GetWorkarounds(), target.GetPlatform(), target.GetCapabilities(), map, *shader, key,
                               inputsPulled)
                            .Succeeded());
        }
        return *layer;
    }

    /// usage(first,second)[xrows] for each declaration, in order; the row count when it is not 1.
    std::string PrintDeclarations() const
    {
        // Every entry ends in a space, the last one too, so the expected strings must end in one.
        // A block of six registers with usage 54 and parameters 0 and 0 prints as "54(0,0)x6 ".
        std::string text;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : declarations)
        {
            const SPayloadItem& item = declaration->Item();
            text += std::to_string(static_cast<uint32_t>(item.usage)) + "(" + std::to_string(item.parameters[0]) + "," +
                    std::to_string(item.parameters[1]) + ")";
            const uint32_t rows = declaration->Destination(0).RegisterCount();
            // The row count tells a block declaration from a single-register one that has the same
            // usage and parameters.
            if (rows != 1)
                text += "x" + std::to_string(rows);
            text += " ";
        }
        return text;
    }

    /// Each URB write as "@offset sources [end]".
    std::vector<std::string> PrintWrites() const
    {
        // The source count includes the write header: urbw, hdr, pos and two outputs print as "@0
        // 5 end".
        std::vector<std::string> writes;
        for (const CIRInstruction& instruction : block)
        {
            // The opcode test also makes the cast below valid, as only URB instructions get past
            // it.
            if (instruction.Opcode() != IR_OPCODE::VEC4_URB_WRITE)
                continue;
            const auto& write = static_cast<const CIRUrbInstruction&>(instruction);
            std::string text = "@" + std::to_string(write.Settings().offset) + " " + std::to_string(write.GetSourceCount());
            if (write.EndsThread())
                text += " end";
            writes.push_back(text);
        }
        return writes;
    }

    /// Translates the main function of the IL text, prologue and output write included.
    ErrorCode TranslateMain(std::string_view il, bool inputsPulled = false)
    {
        // The function is added to the shader before Layer is called, so the translator is created
        // over a shader that already has its main function. BeginFunction alone yields the whole
        // program: the expected text of the program test runs from the initial output values to
        // the final URB write.
        CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        if (!main)
            return ErrorCode::OutOfMemory();
        main->SetInstructions(*TARN::Test::Assemble(il));
        TARN_TRY(shader->AddFunction(*main));
        return Layer(inputsPulled).BeginFunction(*main, block);
    }

    /// The block with the stage's registers named: the vertex header hdr, pos, clip0 and clip1, the URB write and read
    /// headers urbw and urbr, the patch handle, inputs vN and outputs oN.
    std::string Text()
    {
        // If two entries had the same register number, the first name would stay, both in this
        // list and with emplace below, so the fixed names win over oN and vN.
        std::map<uint32_t, std::string> names = {
            {map.GetVertexHeaderRegister(), "hdr"},    {map.GetPositionRegister(), "pos"},
            {map.GetClipDistanceRegister(0), "clip0"}, {map.GetClipDistanceRegister(1), "clip1"},
            {map.GetUrbWriteHeaderRegister(), "urbw"}, {map.GetUrbReadHeaderRegister(), "urbr"},
            {map.GetPatchHandleRegister(), "patch"},   {map.GetAuxRegisterB(), "auxb"},
            {map.GetPatchConstantRegister(0), "pc0"},  {map.GetPatchConstantRegister(1), "pc1"},
            {map.GetClipPlaneRegister(0), "plane0"},   {map.GetClipPlaneRegister(1), "plane1"}};
        // Eight of each are named, so a test that prints its block should keep its outputs and
        // input pairs below 8.
        for (uint32_t number = 0; number < 8; ++number)
        {
            names.emplace(map.GetThirdTableRegister(number), "o" + std::to_string(number));
            // With pushed inputs, N counts register pairs over all control points, not input
            // registers. With two registers a point, the IL operand v1{2} is in pair 2 * 1 + 0 and
            // prints as v2.
            names.emplace(map.GetFile2Register(number), "v" + std::to_string(number));
        }
        return TARN::Test::PrintVec4StageBlock(block, map, names);
    }

    // Members are built in this order and destroyed in reverse. The target has to precede the
    // shader, and the pool has to precede the block, which is constructed from it; the layer goes
    // before the shader and the map it was created over.
    CTestTarget target;
    CRefPtr<CDomainShader> shader;
    CVec4RegisterMapDomain map;
    // Value-initialised, so no clip plane is enabled until a test sets clipPlaneMask.
    SDomainShaderKey key = {};
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CDomainShaderVec4Translator> layer;
    CIRInstructionList block{pool};
};

// Each family is offered to both factories and exactly one must accept it. The other has to report
// a failure rather than return a translator of the wrong class.
TEST(DomainVec4Factory, TheBaseServesLoomAAndLoomBAndTheLoomCClassTheLaterFamilies)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C,
                                            RENDER_CORE_FAMILY::LOOM_D, RENDER_CORE_FAMILY::NEWEST})
    {
        // The bench stays a LOOM_A one and just the family in a copy of the platform changes.
        // Workarounds and capabilities are the same in every round, so the outcome turns on the
        // platform's family alone.
        SDomainVec4Bench bench;
        PLATFORM_STR platform = bench.target.GetPlatform();
        platform.renderCoreFamily = family;
        const bool isEarly = family == RENDER_CORE_FAMILY::LOOM_A || family == RENDER_CORE_FAMILY::LOOM_B;
        CRefPtr<CDomainShaderVec4Translator> made;
        EXPECT_EQ(CreateDomainShaderVec4Translator(made, bench.target.GetWorkarounds(), platform, bench.target.GetCapabilities(),
                                                   bench.map, *bench.shader, bench.key, false)
                      .Succeeded(),
                  isEarly);
        EXPECT_EQ(CreateDomainShaderVec4TranslatorLoomC(made, bench.target.GetWorkarounds(), platform,
                                                        bench.target.GetCapabilities(), bench.map, *bench.shader, bench.key,
                                                        false)
                      .Succeeded(),
                  !isEarly);
    }
}

// The number before the bracket is the payload usage. Usages 0 and 50 come in every case; 51
// appears for clip planes, 52 for constants, 53 for patch constants and 54 for control points.
// Registers hold two rows each, so a single row brings its neighbour: constant 3 declares 52(2,0)
// and 52(3,0).
TEST(DomainVec4Payload, DeclaresPlanesByRankConstantsAndPairsOfPatchDataAndControlPoints)
{
    struct SCase
    {
        const char* name;
        // A bit mask of enabled planes. Their ranks are packed, not their numbers: 0x05 enables
        // planes 0 and 2, which have ranks 0 and 1 and fit one register.
        uint32_t clipPlanes;
        std::vector<uint32_t> constants;
        // Reading one patch constant brings the whole signature: registers 0 to 4 are five rows,
        // which take the three pairs 53(0,0) to 53(2,0).
        bool readsPatchConstants;
        // The highest register sets the pairs per control point, and only pairs with a declared
        // input are listed. Input 3 alone gives two pairs a point, of which the second is used: 1,
        // 3 and 5 for three points. A block declaration keyed by the first of them closes the
        // list.
        std::vector<uint32_t> inputs;
        // Pulled inputs are read from the URB by the program, so no control point declaration may
        // appear.
        bool inputsPulled;
        std::string declarations;
    };
    // Patch-constant signature registers 0 to 4; three control points.
    const SCase cases[] = {
        {"planes 0 and 2 share a register", 0x05, {}, false, {}, false, "0(0,0) 50(0,0) 51(0,0) "},
        {"eight planes take four", 0xFF, {}, false, {}, false, "0(0,0) 50(0,0) 51(0,0) 51(1,0) 51(2,0) 51(3,0) "},
        {"constant 3 brings its pair", 0, {3}, false, {}, false, "0(0,0) 50(0,0) 52(2,0) 52(3,0) "},
        {"constants 0 and 95", 0, {0, 95}, false, {}, false, "0(0,0) 50(0,0) 52(0,0) 52(1,0) 52(94,0) 52(95,0) "},
        {"patch constants read", 0, {}, true, {}, false, "0(0,0) 50(0,0) 53(0,0) 53(1,0) 53(2,0) "},
        {"inputs 0 and 3",
         0,
         {},
         false,
         {0, 3},
         false,
         "0(0,0) 50(0,0) 54(0,0) 54(1,0) 54(2,0) 54(3,0) 54(4,0) 54(5,0) 54(0,0)x6 "},
        {"input 3 alone", 0, {}, false, {3}, false, "0(0,0) 50(0,0) 54(1,0) 54(3,0) 54(5,0) 54(1,0)x3 "},
        {"inputs pulled", 0, {}, false, {0, 3}, true, "0(0,0) 50(0,0) "},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SDomainVec4Bench bench;
        CDomainShader& shader = *bench.shader;
        // The signature is declared in every case, yet usage 53 shows up in just one: a signature
        // without a declared input must not load anything.
        for (uint32_t number = 0; number < 5; ++number)
            shader.DeclarePatchConstantSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        if (test.readsPatchConstants)
            shader.DeclarePatchConstantInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        for (const uint32_t number : test.constants)
            shader.DeclareConstantRegister(number);
        for (const uint32_t number : test.inputs)
            shader.DeclareInputSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        // Three points are declared even where no input is, which shows that the count alone adds
        // no declaration.
        shader.DeclareInputControlPointCount(3);
        bench.key.clipPlaneMask = test.clipPlanes;
        // ASSERT leaves the whole test at the first failure, as a half-built list would not be
        // worth comparing; the EXPECT after it lets the remaining cases run.
        ASSERT_TRUE(bench.Layer(test.inputsPulled).BuildPayloadDeclarations().Succeeded());
        EXPECT_EQ(bench.PrintDeclarations(), test.declarations);
    }
}

// For LOOM_C the parameters are the control point and the first register of the pair, where the
// base class has a running pair number. Point 1 with inputs 2 and 3 is 54(1,2) here; the base
// class would call it 54(3,0).
TEST(DomainVec4Payload, LoomCKeysTheControlPointsByPointAndRegisterAndTheBlockByItsFirstPair)
{
    struct SCase
    {
        std::vector<uint32_t> inputs;
        uint32_t points;
        std::string declarations;
        // Running pair numbers the single declarations must land on. With inputs 2 and 3 alone,
        // pair 0 of each point is undeclared but still takes its place, so two points give 1 and
        // 3.
        std::vector<uint32_t> pairs;
    };
    const SCase cases[] = {
        {{0, 1, 2, 3}, 3, "0(0,0) 50(0,0) 54(0,0) 54(0,2) 54(1,0) 54(1,2) 54(2,0) 54(2,2) 54(0,0)x6 ", {0, 1, 2, 3, 4, 5}},
        {{2, 3}, 2, "0(0,0) 50(0,0) 54(0,2) 54(1,2) 54(0,2)x2 ", {1, 3}},
    };
    for (const SCase& test : cases)
    {
        SDomainVec4Bench bench(RENDER_CORE_FAMILY::LOOM_C);
        for (const uint32_t number : test.inputs)
            bench.shader->DeclareInputSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        bench.shader->DeclareInputControlPointCount(test.points);
        ASSERT_TRUE(bench.Layer().BuildPayloadDeclarations().Succeeded());
        EXPECT_EQ(bench.PrintDeclarations(), test.declarations);
        std::vector<uint32_t> registers;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : bench.declarations)
        {
            // The closing block has the same usage as the pairs, and its row count is what keeps
            // it out of the list.
            if (declaration->Item().usage == PAYLOAD_USAGE::DOMAIN_CONTROL_POINT_PAIR &&
                declaration->Destination(0).RegisterCount() == 1)
                registers.push_back(declaration->Destination(0).Register());
        }
        std::vector<uint32_t> expected;
        // Expected registers come from the map, so the test fixes the pair numbering and not the
        // register numbers themselves.
        for (const uint32_t pair : test.pairs)
            expected.push_back(bench.map.GetFile2RegisterClamped(pair));
        EXPECT_EQ(registers, expected) << "the registers count every pair";
    }
}

TEST(DomainVec4PatchReads, ReadTheUnitOfThePatchConstantOrTheControlPointRegister)
{
    // Three declared patch constants (4 units) and inputs up to register 4 (6 units a control point).
    SDomainVec4Bench bench;
    CDomainShader& shader = *bench.shader;
    // Registers 0 to 2 are three rows, and rows are counted in pairs, hence 4 units.
    for (uint32_t number = 0; number < 3; ++number)
        shader.DeclarePatchConstantSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    shader.DeclareInputSignature(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    // Registers 1 to 3 are left out on purpose. The size follows the highest register, 4, which
    // makes five rows and so 6 units a control point.
    shader.DeclareInputSignature(4, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    CDomainShaderVec4Translator& layer = bench.Layer(true);
    EXPECT_EQ(layer.GetPatchConstantUnits(), 4u);
    EXPECT_EQ(layer.GetControlPointUnits(), 6u);
    // The third flag selects a patch constant and the second a control point known at run time. Of
    // the two numbers after them, the first is the register and the second the control point: here
    // register 1 of point 2, in the next call patch constant 2.
    ASSERT_TRUE(layer.EmitPatchRead(bench.block, false, false, false, 1, 2, 0xE4, 0xE4).Succeeded());
    ASSERT_TRUE(layer.EmitPatchRead(bench.block, false, false, true, 2, 0, 0xE4, 0xE4).Succeeded());
    // A control point chosen at run time: the compile-time part is the register.
    ASSERT_TRUE(layer.EmitPatchRead(bench.block, false, true, false, 3, 1, 0xE4, 0xE4).Succeeded());
    std::vector<uint32_t> offsets;
    for (const CIRInstruction& instruction : bench.block)
    {
        // Address setup may stand between the reads, so the offsets are picked out by opcode.
        if (instruction.Opcode() == IR_OPCODE::VEC4_URB_READ)
            offsets.push_back(static_cast<const CIRUrbInstruction&>(instruction).Settings().offset);
    }
    // The values are 19, 4 and 9. Patch constants start at unit 2 and control points follow them,
    // at 2 + 4; point 2 adds 2 * 6. The run-time read passes point 1 as well, but that must not
    // add its 6 units, or the last offset would be 15.
    EXPECT_EQ(offsets, (std::vector<uint32_t>{2 + 4 + 12 + 1, 2 + 2, 2 + 4 + 3}));

    // Only registers 0 and 3 of the patch-constant signature: the hull stage puts control point 0 behind four rows of
    // constants (registers 0 to 3), so the domain stage reads it from unit 2 + 4.
    SDomainVec4Bench sparse;
    sparse.shader->DeclarePatchConstantSignature(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    sparse.shader->DeclarePatchConstantSignature(3, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    sparse.shader->DeclareInputSignature(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    // Two registers are declared, yet the count is 4: it runs up to the highest register. Counting
    // declarations would give 2 and put control point 0 in the wrong place.
    EXPECT_EQ(sparse.Layer(true).GetPatchConstantUnits(), 4u);
    ASSERT_TRUE(sparse.layer->EmitPatchRead(sparse.block, false, false, false, 0, 0, 0xE4, 0xE4).Succeeded());
    // The read is expected to be the last instruction of the block, which the cast relies on.
    EXPECT_EQ(static_cast<const CIRUrbInstruction&>(*sparse.block.Last()).Settings().offset, 6u);
}

// A message has at most 15 registers including its header, so it carries 14 of the vertex. Two
// registers make one offset unit, and the next message therefore starts at 7.
TEST(DomainVec4OutputWrite, SplitsTheVertexIntoMessagesOfAtMostFifteenRegisters)
{
    struct SCase
    {
        uint32_t outputs;
        bool clipDistances;
        std::vector<std::string> writes;
    };
    // Header and position always take two registers, the clip distances two more. For 14 outputs
    // with distances, 18 registers split into 14 and 4, and each message adds its header: 15 and
    // 5. For 13 outputs without them, 15 registers leave one over, so a second message of 2 is
    // needed. Only the last message ends the thread.
    const SCase cases[] = {
        {10, false, {"@0 13 end"}},
        {14, true, {"@0 15", "@7 5 end"}},
        {13, false, {"@0 15", "@7 2 end"}},
        {0, false, {"@0 3 end"}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.outputs);
        SDomainVec4Bench bench;
        for (uint32_t output = 0; output < test.outputs; ++output)
            bench.shader->DeclareOutput(output, SHADER_USAGE::TEXTURE_COORDINATE, output, SHADER_MASK::XYZW);
        bench.shader->GetProgramData().hasClipCullOutput = test.clipDistances;
        CDomainShaderVec4Translator& layer = bench.Layer();
        // The scan has to come before the epilogue, which writes what the scan found.
        layer.ScanOutputDeclarations();
        ASSERT_TRUE(layer.EmitEpilogue(bench.block).Succeeded());
        EXPECT_EQ(bench.PrintWrites(), test.writes);
    }
}

// Clip and cull distances are numbered together in one list of register and channel, and each run
// of distances from one output register becomes one move.
TEST(DomainVec4Outputs, TheScanBoundsTheDistancesAndTheirMovesTakeTheDeclaredChannels)
{
    SDomainVec4Bench bench;
    CDomainShader& shader = *bench.shader;
    shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    shader.DeclareOutput(1, SHADER_USAGE::POINT_SIZE, 0, SHADER_MASK::X);
    shader.DeclareOutput(2, SHADER_USAGE::CLIP_DISTANCE, 0, SHADER_MASK::XY);
    // Mask W gives a distance in channel 3, not 0, so the move has to shift it.
    shader.DeclareOutput(5, SHADER_USAGE::CULL_DISTANCE, 0, SHADER_MASK::W);
    shader.DeclareOutput(6, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK::Y);
    shader.DeclareOutput(7, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK::X);
    CDomainShaderVec4Translator& layer = bench.Layer();
    layer.ScanOutputDeclarations();
    EXPECT_EQ(layer.GetOutputScan().positionRegister, 0u);
    EXPECT_EQ(layer.GetOutputScan().pointSize, (SRegisterChannel{1, 0}));
    EXPECT_EQ(layer.GetOutputScan().renderTargetArrayIndex, (SRegisterChannel{7, 0})) << "the last one counts";
    const std::vector<SRegisterChannel> distances(layer.GetClipCullChannels().begin(), layer.GetClipCullChannels().end());
    // Two channels of o2 and one of o5 make three distances; channels outside the declared masks
    // are not counted.
    EXPECT_EQ(distances, (std::vector<SRegisterChannel>{{2, 0}, {2, 1}, {5, 3}}));

    ASSERT_TRUE(layer.EmitClipDistanceOutputs(bench.block).Succeeded());
    std::vector<std::pair<uint32_t, uint32_t>> moves;
    for (const CIRInstruction& instruction : bench.block)
    {
        // The write mask shows which distances a move fills and the swizzle where they come from,
        // two bits a channel from x upwards. 0xE4 leaves all channels in place. In 0xF4 the bits
        // of z are 3, so z takes w of the source.
        if (instruction.Opcode() == IR_OPCODE::VEC4_MOV)
            moves.emplace_back(instruction.Destination(0).WriteMask(), instruction.Source(0).Swizzle());
    }
    // Distances 0 and 1 from o2.xy; distance 2 from o5.w into channel z.
    EXPECT_EQ(moves, (std::vector<std::pair<uint32_t, uint32_t>>{{0x3, 0xE4}, {0x4, 0xF4}}));
}

// In the vertex header the layer index goes to y, the viewport index to z and the point size to w,
// whichever channel the shader wrote them in.
TEST(DomainVec4Outputs, TheHeaderTakesTheClampedLayerTheViewportThePointSizeAndThePlaneDistances)
{
    struct SCase
    {
        const char* name;
        SHADER_USAGE usage;
        SHADER_MASK mask;
        uint32_t clipPlanes;
        std::string ir;
        bool hasPosition = true;
    };
    // Every header starts as zeros; o0 is the position, o1 the special output.
    const std::string zeros = "VEC4_MOV hdr = #0\nVEC4_MOV pos = #0\nCOPY s0 = o0\nVEC4_MOV pos:f32 = s0\n";
    // The two compare and select pairs clamp the layer from both ends. An index of -5 fails the
    // first compare and becomes 0; 3000 passes it, fails the second and becomes 0x7ff, which is
    // 2047. Signed compares matter here, as an unsigned one would turn -5 into 2047.
    const SCase cases[] = {
        {"a point size in channel z reaches w", SHADER_USAGE::POINT_SIZE, SHADER_MASK::Z, 0,
         zeros + "COPY s0 = o1\nVEC4_MOV hdr.w:f32 = s0.zzzz\n"},
        // The index is held to 0 .. 2047 in the start-value register, which the header no longer needs.
        {"the layer index in y", SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, SHADER_MASK::Y, 0,
         zeros + "COPY s0 = o1\nVEC4_CMP_I32.ge f0 = s0.yyyy #0\n(f0) VEC4_SELECT t0:i32 = s0.yyyy #0\n"
                 "VEC4_CMP_I32.le f0 = t0 #0x7ff\n(f0) VEC4_SELECT hdr.y:i32 = t0 #0x7ff\n"},
        {"the viewport index in w", SHADER_USAGE::VIEWPORT_INDEX, SHADER_MASK::W, 0,
         zeros + "COPY s0 = o1\nVEC4_MOV hdr.z:i32 = s0.wwww\n"},
        // Planes 0 and 7 are the first and the second enabled: both halves of plane register 0.
        {"planes 0 and 7 measure the position", SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW, 0x81,
         zeros + "VEC4_MOV clip0 = #0\nVEC4_MOV clip1 = #0\nCOPY s0 = o0\nVEC4_DOT4_F32 clip0.x = s0 plane0\n"
                 "COPY s0 = o0\nVEC4_DOT4_F32 clip1.w = s0 plane0\n"},
        // Without a clip vertex or a position there is nothing to measure: the distances keep their zeros.
        {"planes without a position", SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW, 0x3,
         "VEC4_MOV hdr = #0\nVEC4_MOV pos = #0\nVEC4_MOV clip0 = #0\nVEC4_MOV clip1 = #0\n", false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SDomainVec4Bench bench;
        // Without a position, o0 is still declared but has no usage, so the scan finds nothing to
        // copy to pos or to measure against the planes.
        bench.shader->DeclareOutput(0, test.hasPosition ? SHADER_USAGE::POSITION : SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        bench.shader->DeclareOutput(1, test.usage, 0, test.mask);
        // Cleared clip registers are expected exactly in the cases that enable planes, so the flag
        // follows the mask.
        bench.shader->GetProgramData().hasClipCullOutput = test.clipPlanes != 0;
        bench.key.clipPlaneMask = test.clipPlanes;
        CDomainShaderVec4Translator& layer = bench.Layer();
        layer.ScanOutputDeclarations();
        ASSERT_TRUE(layer.BuildVertexHeader(bench.block).Succeeded());
        EXPECT_EQ(bench.Text(), test.ir);
        // Odd ranks read the upper half of their plane register.
        std::vector<uint32_t> elements;
        // The printed text gives plane0 for both halves of the register, so the element of the
        // plane source is checked separately.
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.Opcode() == IR_OPCODE::VEC4_DOT4_F32)
                elements.push_back(instruction.Source(1).Element());
        }
        // Plane 7 shows the two numberings side by side. Its distance goes to clip1.w by plane
        // number, 4 + 3, while its equation is read by rank: it is the second enabled plane, rank
        // 1, so it starts at element 4 of plane register 0.
        EXPECT_EQ(elements, test.clipPlanes == 0x81 ? (std::vector<uint32_t>{0, 4}) : std::vector<uint32_t>{});
    }
}

TEST(DomainVec4Prologue, TheRankTableOfSparseIndexedInputsHoldsAByteARegister)
{
    // Inputs 0, 2 and 5: ranks 0 and 1 in the word of registers 0-3, rank 2 in byte 1 of that of registers 4-7.
    SDomainVec4Bench bench;
    for (const uint32_t number : {0u, 2u, 5u})
    {
        bench.shader->DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        bench.shader->DeclareInputSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    }
    // Indexing is what calls for the rank table: the input register is not known until run time,
    // while undeclared registers take no place in the ranks.
    bench.shader->DeclareIndexedInput(0, 5);
    ASSERT_TRUE(bench.Layer().EmitPrologue(bench.block).Succeeded());
    std::vector<std::pair<uint32_t, uint32_t>> words;
    bool combines = false;
    for (const CIRInstruction& instruction : bench.block)
    {
        // Destination(0) is asked for only where a destination exists; an instruction without one
        // counts as register 0.
        const uint32_t destination = instruction.GetDestinationCount() != 0 ? instruction.Destination(0).Register() : 0;
        if (instruction.Opcode() == IR_OPCODE::VEC4_MOV && destination == bench.map.GetInputRankRegister(0))
            words.emplace_back(instruction.Destination(0).WriteMask(), instruction.Source(0).Immediate());
        // The flag stays set once a COMBINE into the table's register has been seen, wherever it
        // stands in the block.
        combines = combines || (instruction.Opcode() == IR_OPCODE::COMBINE && destination == bench.map.GetInputRankRegister(0));
    }
    // Each channel holds four bytes, one a register. Channel x has rank 0 in byte 0 and rank 1 in
    // byte 2, for register 2, which gives 0x00010000. Channel y covers registers 4 to 7, and rank
    // 2 in byte 1, for register 5, gives 0x0200. Bytes of undeclared registers stay zero.
    EXPECT_EQ(words, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1, 0x00010000}, {0x2, 0x0200}}));
    EXPECT_TRUE(combines);
}

TEST(DomainVec4Prologue, OnlyTheHeaderCopiesWriteEveryChannelAndThePrimitiveIdMoveFollowsTheMask)
{
    // The URB write header and the copy of the patch handle are header writes, made whatever the mask; the primitive id is
    // moved from the handle register's second half as a plain move, and only where the shader reads it.
    for (const bool readsPrimitiveId : {true, false})
    {
        SCOPED_TRACE(readsPrimitiveId ? "with the primitive id" : "without the primitive id");
        SDomainVec4Bench bench;
        if (readsPrimitiveId)
            bench.shader->DeclarePrimitiveID();
        ASSERT_TRUE(bench.Layer().EmitPrologue(bench.block).Succeeded());
        // This register counts only when a VEC4_MOV writes it, whereas the two header copies below
        // and above are matched by register alone.
        const uint32_t primitiveId = bench.map.GetVec4File10Register();
        std::vector<std::pair<std::string, bool>> writes;
        for (const CIRInstruction& instruction : bench.block)
        {
            const uint32_t destination = instruction.GetDestinationCount() != 0 ? instruction.Destination(0).Register() : 0;
            if (destination == bench.map.GetUrbWriteHeaderRegister())
                writes.emplace_back("urbw", instruction.IsNoMask());
            else if (destination == primitiveId && instruction.Opcode() == IR_OPCODE::VEC4_MOV)
                writes.emplace_back("primitive id", instruction.IsNoMask());
            else if (destination == bench.map.GetAuxRegisterB())
                writes.emplace_back("auxb", instruction.IsNoMask());
        }
        std::vector<std::pair<std::string, bool>> expected = {{"urbw", true}, {"auxb", true}};
        // The position in the list matters as well: the id is moved after the write header is set
        // up and before the patch handle is copied. Where the shader does not read it, no move may
        // appear at all.
        if (readsPrimitiveId)
            expected.insert(expected.begin() + 1, {"primitive id", false});
        EXPECT_EQ(writes, expected);
    }
}

// ---- Whole programs

TEST(DomainVec4Program, ReadsThePointThePatchAndItsControlPointsAndWritesTheVertex)
{
    // A patch of three control points with input registers 0 and 1 (one pair, two units a control point) and patch
    // constants 0 to 3 (four units); the vertex writes the position o0 and a coordinate o1.
    struct SCase
    {
        const char* name;
        bool inputsPulled;
        const char* il;
        std::string ir;
    };
    // The outputs start at (0, 0, 0, 1); the write header is the thread's; aux B keeps the point and the handles.
    const std::string start = "VEC4_MOV_PACKED_IMM_F32 t0 = #0x30000000\nCOPY o0 = t0\nCOPY o1 = t0\n";
    const std::string headers = "COPY urbw = h\nCOPY auxb = patch\n";
    // Inputs from the URB: the read header addresses the patch of the handle in w of the lower half in both slots.
    const std::string readHeader = "COPY urbr = h\nVEC4_MOV urbr.xy:f32 = patch.wwww\n"
                                   "VEC4_HEADER_FIELD_SET urbr = urbr [d5:8+24=0xff]\n";
    // The header of zeros and the position, the slot mask, then one final write of the header, the position and o0, o1.
    const std::string vertex = "VEC4_MOV hdr = #0\nVEC4_MOV pos = #0\nCOPY s0 = o0\nVEC4_MOV pos:f32 = s0\n"
                               "VEC4_HEADER_FIELD_SET urbw = urbw [d3:0+32=0]\nVEC4_HEADER_FIELD_SET urbw = urbw [d4:0+32=0]\n"
                               "VEC4_HEADER_FIELD_SET urbw = urbw [d5:8+24=0xff]\nCOPY s0 = o0\nCOPY s1 = o1\n"
                               "VEC4_URB_WRITE %1:x5 = urbw hdr pos s0 s1 @0 per-slot end\n";
    // Text of one URB read at a fixed unit. The address is known at translation time, so the whole
    // of it stands after the @ and the d3 and d4 fields of the read header are zero.
    const auto read = [](const char* unit) {
        return std::string("VEC4_HEADER_FIELD_SET urbr = urbr [d3:0+32=0]\nVEC4_HEADER_FIELD_SET urbr = urbr [d4:0+32=0]\n"
                           "VEC4_URB_READ q0 %1 = urbr @") +
               unit + " per-slot\nCOPY s0 = q0\n";
    };
    // Pushed and pulled inputs differ in the prologue by the read header alone, and then in how
    // each operand reaches s0: a BROADCAST_QUAD from a payload register or a URB read. The text
    // names the register of a pair but not which half is taken.
    const SCase cases[] = {
        {"the domain point", false, "MOV o0, domain_point.xyzz\nMOV o1, l(0.0)\nEND",
         start + headers + "VEC4_MOV s0:f32 = auxb\nVEC4_MOV t0:f32 = s0.xyzz\nCOPY o0 = t0\n" +
             "VEC4_MOV s0 = #0\nCOPY t0 = s0\nCOPY o1 = t0\n" + vertex},
        // Register 1 of control point 2 is the upper half of pair 2 * 1 + 0; register 0 of point 0 the lower half of pair 0.
        {"a control point register", false, "MOV o0, v1{2}\nMOV o1, v0{0}\nEND",
         start + headers + "BROADCAST_QUAD s0 = v2\nCOPY t0 = s0\nCOPY o0 = t0\n" +
             "BROADCAST_QUAD s0 = v0\nCOPY t0 = s0\nCOPY o1 = t0\n" + vertex},
        // Units 2 + 4 + 2 * 2 + 1 and 2 + 4 + 0.
        {"a control point read from the URB", true, "MOV o0, v1{2}\nMOV o1, v0{0}\nEND",
         start + readHeader + headers + read("11") + "COPY t0 = s0\nCOPY o0 = t0\n" + read("6") + "COPY t0 = s0\nCOPY o1 = t0\n" +
             vertex},
        // Constant 2 is the lower half of pair 1.
        {"a patch constant", false, "MOV o0, input_patch_constant2\nMOV o1, input_patch_constant0.xxxx\nEND",
         start + headers + "BROADCAST_QUAD s0 = pc1\nCOPY t0 = s0\nCOPY o0 = t0\n" +
             "BROADCAST_QUAD s0 = pc0\nVEC4_MOV t0:f32 = s0.xxxx\nCOPY o1 = t0\n" + vertex},
    };
    // One expected text serves all three families, although LOOM_C runs through the other
    // translator class. Its different payload keys must not change the generated program.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C})
    {
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(test.name);
            SCOPED_TRACE(static_cast<uint32_t>(family));
            SDomainVec4Bench bench(family);
            CDomainShader& shader = *bench.shader;
            // All inputs and patch constants are declared in every case, also those its IL does
            // not use, so the layout and the offsets stay the same throughout the table.
            for (uint32_t number = 0; number < 4; ++number)
            {
                shader.DeclarePatchConstantSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                shader.DeclarePatchConstantInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            }
            for (uint32_t number = 0; number < 2; ++number)
            {
                shader.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                shader.DeclareInputSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            }
            shader.DeclareInputControlPointCount(3);
            shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
            shader.DeclareOutput(1, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
            ASSERT_TRUE(bench.TranslateMain(test.il, test.inputsPulled).Succeeded());
            EXPECT_EQ(bench.Text(), test.ir);
        }
    }
}

} // namespace
} // namespace TARN
