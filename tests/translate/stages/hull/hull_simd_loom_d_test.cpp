// The LoomD hull phases where a thread serves two patches or eight: what their prologues compute, how they send their
// outputs, and which translator each factory serves.
#include "translate/stages/hull/hull_control_point_simd_loom_d.h"
#include "translate/stages/hull/hull_patch_constant_simd_loom_d.h"

#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/urb/output_write_instruction.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/translate/stages/hull/hull_register_names.h"
#include "tests/translate/stages/simd_stage_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN
{
namespace
{

using enum HULL_DISPATCH_MODE;

struct SHullLoomDBench
{
    explicit SHullLoomDBench(CLIENT client = CLIENT::D3D10)
        : target(RENDER_CORE_FAMILY::LOOM_D, client), shader(MakeTestShader<CHullShader>(target)), map(4, 16, 8, 4, 4, 1, 0, 1)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map.SetDeclarationContext(pool, declarations);
        EXPECT_TRUE(shader->BeginControlPointPhase().Succeeded());
        // Register 0 stays unused, so that the texts name every register that the phases number.
        (void)map.NewRegister();
    }

    CHullControlPointSimdTranslator& ControlPoints(HULL_DISPATCH_MODE mode, bool singleInstance = false)
    {
        EXPECT_TRUE(CreateHullControlPointSimdTranslatorLoomD(controlPoints, target.GetWorkarounds(), target.GetPlatform(),
                                                              *shader->GetControlPointPhase(), map, 1, 0, singleInstance, key,
                                                              mode)
                        .Succeeded());
        return *controlPoints;
    }

    /// The opcodes of the block, one a word.
    std::vector<IR_OPCODE> Opcodes() const
    {
        std::vector<IR_OPCODE> opcodes;
        for (const CIRInstruction& instruction : block)
            opcodes.push_back(instruction.Opcode());
        return opcodes;
    }

    /// Each output write as "@offset" with " last" for the last write of the phase.
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> writes;
        for (const CIRInstruction& instruction : block)
        {
            if (instruction.Opcode() != IR_OPCODE::OUTPUT_WRITE)
                continue;
            const auto& message = static_cast<const CIROutputWriteInstruction&>(instruction);
            writes.push_back("@" + std::to_string(message.Settings().offset) + (message.Settings().endsPhase ? " last" : ""));
        }
        return writes;
    }

    /// The block as text with the map's registers named as the hull tests name them, once its fixed destinations have their
    /// registers, as the function driver gives them.
    std::string Text()
    {
        for (CIRInstruction& instruction : block)
            instruction.MapDestinationsToFixedRegisters(map, map.FixedRegisters());
        return TARN::Test::PrintSimdStageBlock(block, TARN::Test::NameHullRegisters(map, &map));
    }

    size_t Count(IR_OPCODE opcode) const
    {
        const std::vector<IR_OPCODE> opcodes = Opcodes();
        return static_cast<size_t>(std::count(opcodes.begin(), opcodes.end(), opcode));
    }

    CTestTarget target;
    CRefPtr<CHullShader> shader;
    // The pool outlives the map, which keeps the copy that gives the header back.
    CObjectPool pool;
    CDeclarationList declarations;
    CSimdRegisterMapHullLoomD map;
    SHullShaderKey key = {};
    CRefPtr<CHullControlPointSimdTranslator> controlPoints;
    CIRInstructionList block{pool};
};

TEST(HullLoomDFactories, ServeLoomDOnly)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D, RENDER_CORE_FAMILY::NEWEST})
    {
        SHullLoomDBench bench;
        PLATFORM_STR platform = bench.target.GetPlatform();
        platform.renderCoreFamily = family;
        CRefPtr<CHullControlPointSimdTranslator> made;
        EXPECT_EQ(CreateHullControlPointSimdTranslatorLoomD(made, bench.target.GetWorkarounds(), platform,
                                                            *bench.shader->GetControlPointPhase(), bench.map, 1, 0, false,
                                                            bench.key, DUAL_PATCH)
                      .Succeeded(),
                  family == RENDER_CORE_FAMILY::LOOM_D);
    }
}

TEST(HullControlPointLoomD, TwoPatchesNumberTheirLanesAndSpreadIdsAndHandles)
{
    SHullLoomDBench bench;
    bench.shader->DeclareOutputControlPointCount(3);
    bench.shader->DeclarePrimitiveID();
    bench.shader->DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
    CHullControlPointSimdTranslator& layer = bench.ControlPoints(DUAL_PATCH);
    EXPECT_TRUE(layer.IsDualPatchDispatch());
    EXPECT_FALSE(layer.IsEightPatchDispatch());
    EXPECT_TRUE(layer.IsInstancedStage());
    ASSERT_TRUE(layer.BuildPayloadDeclarations().Succeeded());
    ASSERT_TRUE(layer.EmitPhasePrologue(bench.block).Succeeded());
    ASSERT_TRUE(layer.EmitPhaseEpilogue(bench.block).Succeeded());
    // Both patches' primitive ids come from their payload register; lanes 0 to 3 and 4 to 7 are control points 0 to 3 of
    // the two patches, both handles are spread over their halves, and a region keeps the lanes of three control points.
    // Each lane writes its o0 at slot 2 + 2 id. Every payload declaration is kept alive before the header is given back;
    // r3 is the zero of the register set-up, which nothing declared here reads.
    EXPECT_EQ(bench.Text(), "MOV (8) r3 = #0\n"
                            "DUAL_PATCH_BROADCAST (8) prim = pid\n"
                            "MOV (8) id = #0\n"
                            "INSERT_ELEMENT (8) nomask id = id #0x1 #0x1\n"
                            "INSERT_ELEMENT (8) nomask id = id #0x5 #0x1\n"
                            "INSERT_ELEMENT (8) nomask id = id #0x2 #0x2\n"
                            "INSERT_ELEMENT (8) nomask id = id #0x6 #0x2\n"
                            "INSERT_ELEMENT (8) nomask id = id #0x3 #0x3\n"
                            "INSERT_ELEMENT (8) nomask id = id #0x7 #0x3\n"
                            "COPY (8) nomask saved = h\n"
                            "DUAL_PATCH_SPREAD_HANDLES (8) handle = h\n"
                            "CMP_U32 (8) flag = id #0x3\n"
                            "IF (8) = #0x1 #0x1 flag\n"
                            "MAD_U32 (8) offs fix0 = id #0x2 #0x2\n"
                            "OUTPUT_WRITE (8) fix0:x6 = handle offs o0.x o0.y o0.z o0.w @0\n"
                            "LABEL (0) = #0x1\n"
                            "END_IF (8) = #0x2\n"
                            "LABEL (0) = #0x2\n"
                            "KEEP_ALIVE (8) = h\n"
                            "KEEP_ALIVE (8) = pid\n"
                            "COPY (8) nomask h = saved\n");
}

TEST(HullControlPointLoomD, OpenGLColourOutputsAreClampedWhereTheKeyAsks)
{
    // A colour output goes out saturated, channel by channel, when an OpenGL key asks for it; a texture coordinate never.
    // Both SIMD classes write their control points through the one routine, here at LoomD's slot 2 + 2 id.
    struct SCase
    {
        CLIENT client;
        bool clampsColors;
        SHADER_USAGE usage;
        bool isClamped;
    };
    const SCase cases[] = {
        {CLIENT::OPENGL, true, SHADER_USAGE::PRIMARY_COLOR, true},
        {CLIENT::OPENGL, true, SHADER_USAGE::BACK_SECONDARY_COLOR, true},
        {CLIENT::OPENGL, false, SHADER_USAGE::PRIMARY_COLOR, false},
        {CLIENT::OPENGL, true, SHADER_USAGE::TEXTURE_COORDINATE, false},
        {CLIENT::D3D10, true, SHADER_USAGE::PRIMARY_COLOR, false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(test.usage) + 100 * test.clampsColors + 1000 * (test.client == CLIENT::OPENGL));
        SHullLoomDBench bench(test.client);
        bench.key.clampsColors = test.clampsColors;
        bench.shader->DeclareOutputControlPointCount(4);
        bench.shader->DeclareOutput(0, test.usage, 0, SHADER_MASK::XYZW);
        CHullControlPointSimdTranslator& layer = bench.ControlPoints(DUAL_PATCH);
        ASSERT_TRUE(layer.EmitControlPointOutputs(bench.block, bench.shader->GetControlPointPhase()->GetOutputDeclarations())
                        .Succeeded());
        const std::string clamp = test.isClamped ? "MOV (8) o0.x:sat = o0.x\n"
                                                   "MOV (8) o0.y:sat = o0.y\n"
                                                   "MOV (8) o0.z:sat = o0.z\n"
                                                   "MOV (8) o0.w:sat = o0.w\n"
                                                 : "";
        EXPECT_EQ(bench.Text(), "MAD_U32 (8) offs fix0 = id #0x2 #0x2\n" + clamp +
                                    "OUTPUT_WRITE (8) fix0:x6 = handle offs o0.x o0.y o0.z o0.w @0\n");
    }
}

TEST(HullControlPointLoomD, AnOpenGLPhaseMeetsTheOtherThreadsThenTheFirstLaneOfEachPatchWritesTheHeader)
{
    SHullLoomDBench bench(CLIENT::OPENGL);
    bench.target.Set(WORKAROUND::CHECK_TESS_FACTORS, false);
    bench.shader->DeclareOutputControlPointCount(4);
    bench.shader->DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
    CHullControlPointSimdTranslator& layer = bench.ControlPoints(DUAL_PATCH);
    ASSERT_TRUE(layer.EmitPhaseEpilogue(bench.block).Succeeded());
    // Four control points fill each half: no region to close. The lane writes o0 at slot 2 + 2 id; a read behind it, at
    // the lane's last output, fences the barrier of the patch's one thread; then lane 0 of each patch (id 0) sends the
    // header, both rows, without mask or offsets, and the header is given back.
    EXPECT_EQ(bench.Text(), "MAD_U32 (8) offs fix0 = id #0x2 #0x2\n"
                            "OUTPUT_WRITE (8) fix0:x6 = handle offs o0.x o0.y o0.z o0.w @0\n"
                            "MAD_U32 (8) offs fix0 = id #0x2 #0x2\n"
                            "OUTPUT_READ (8) fence fix0:x2 = handle offs\n"
                            "MOV (8) offs = fence\n"
                            "KEEP_ALIVE (8) = offs\n"
                            "SYNC_HULL (8) bar = saved #0x1\n"
                            "CMP_U32 (8) flag = id #0\n"
                            "IF (8) = #0x1 #0x1 flag\n"
                            "OUTPUT_WRITE (8) fix0:x9 = handle hdr0.x hdr0.y hdr0.z hdr0.w hdr1.x hdr1.y hdr1.z hdr1.w @0\n"
                            "LABEL (0) = #0x1\n"
                            "END_IF (8) = #0x2\n"
                            "LABEL (0) = #0x2\n"
                            "COPY (8) nomask h = saved\n");
}

TEST(HullControlPointLoomD, EightPatchesLoopOverTheControlPointsOneAtATime)
{
    SHullLoomDBench bench;
    bench.shader->DeclareOutputControlPointCount(3);
    CHullControlPointSimdTranslator& layer = bench.ControlPoints(EIGHT_PATCH, true);
    EXPECT_FALSE(layer.IsInstancedStage());
    ASSERT_TRUE(layer.BuildPayloadDeclarations().Succeeded());
    ASSERT_TRUE(layer.EmitPhasePrologue(bench.block).Succeeded());
    ASSERT_TRUE(layer.EmitPhaseEpilogue(bench.block).Succeeded());
    // The id starts as the thread's instance, bits 17 to 23 of header element 2; the loop (labels 1 to 3, conditional label
    // 4) steps it by one control point and runs again while it is below 3. The handles arrive in the payload.
    EXPECT_EQ(bench.Text(), "MOV (8) r3 = #0\n"
                            "BROADCAST (8) id = h.2\n"
                            "SHR (8) id = id #0x11\n"
                            "AND (8) id = id #0x7f\n"
                            "COPY (8) nomask saved = h\n"
                            "LOOP (8) =\n"
                            "LABEL (0) = #0x1\n"
                            "MAD_U32 (8) offs fix0 = id #0 #0x2\n"
                            "ADD_I32 (8) id = id #0x1\n"
                            "LABEL (0) = #0x2\n"
                            "LABEL (0) = #0x4\n"
                            "CMP_U32 (8) loop flag = id #0x3\n"
                            "END_LOOP_IF (8) = #0x1 flag\n"
                            "LABEL (0) = #0x3\n"
                            "KEEP_ALIVE (8) = h\n"
                            "KEEP_ALIVE (8) = handle\n"
                            "COPY (8) nomask h = saved\n");
}

TEST(HullControlPointLoomD, PassesTheInputsOnTwoRegistersAMessage)
{
    // Two input control points of three registers, elements 0 to 2 and, behind the padding element 3, 4 to 6: two messages
    // each, two slots apart, the first half of a message one element a component a lane, the second the next element; the
    // second message of a control point leaves its second half stale. Only the last message ends the phase. The control
    // points start behind the header and the patch constants, rounded up to an even slot.
    struct SCase
    {
        std::vector<uint32_t> patchConstants;
        uint32_t firstSlot;
    };
    const SCase cases[] = {{{}, 2}, {{0}, 4}, {{0, 1, 2}, 6}};
    const auto message = [](uint32_t first, uint32_t second, uint32_t offset, const char* last) {
        std::string text;
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            const uint32_t element = lane < 4 ? first : second;
            if (element != UINT32_MAX)
                text += "DUAL_PATCH_BROADCAST (8) m" + std::to_string(lane) + " = e" + std::to_string(element) + ".x." +
                        std::to_string(lane % 4) + "\n";
        }
        return text + "OUTPUT_WRITE (8) fix0:x10 = handle offs m0 m1 m2 m3 m4 m5 m6 m7 @" + std::to_string(offset) + last + "\n";
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.firstSlot);
        SHullLoomDBench bench;
        bench.shader->DeclareInputControlPointCount(2);
        bench.shader->DeclareOutputControlPointCount(2);
        for (const uint32_t number : test.patchConstants)
            bench.shader->DeclarePatchConstantSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        CHullControlPointPhase& phase = *bench.shader->GetControlPointPhase();
        for (uint32_t number = 0; number < 3; ++number)
            phase.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        phase.GetPhaseData().isPayloadPassThrough = true;
        CHullControlPointSimdTranslator& layer = bench.ControlPoints(DUAL_PATCH);
        ASSERT_TRUE(layer.BuildPayloadDeclarations().Succeeded());
        ASSERT_TRUE(layer.EmitPhaseEpilogue(bench.block).Succeeded());
        std::string keptAlive;
        for (uint32_t index = 0; index < bench.declarations.Size(); ++index)
            keptAlive += "KEEP_ALIVE (8) = " + std::string(index == 0 ? "h" : "e") + "\n";
        const std::string text = bench.Text();
        EXPECT_EQ(text.substr(0, text.find("KEEP_ALIVE")), "MOV (8) nomask offs = #" +
                                                               std::string(test.firstSlot == 2   ? "0x2"
                                                                           : test.firstSlot == 4 ? "0x4"
                                                                                                 : "0x6") +
                                                               "\n" + message(0, 1, 0, "") + message(2, UINT32_MAX, 2, "") +
                                                               message(4, 5, 4, "") + message(6, UINT32_MAX, 6, " last"));
        EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "COPY (8) nomask h = saved\n");
    }
}

TEST(HullPatchConstantLoomD, APhaseCountsItsInstancesFromItsFirstInTheUnitsOfItsDispatch)
{
    // The driver sends a phase the threads from its first instance on, as on LoomC; two patches a thread hold four times
    // the instance, so a phase after three instances of others subtracts twelve there and three with eight patches.
    struct SCase
    {
        HULL_DISPATCH_MODE mode;
        uint32_t firstInstance;
        const char* steps;
    };
    const SCase cases[] = {
        {DUAL_PATCH, 0, "15 508 "},     {DUAL_PATCH, 3, "15 508 -12 "}, {EIGHT_PATCH, 0, "17 127 "},
        {EIGHT_PATCH, 3, "17 127 -3 "}, {SINGLE_PATCH, 3, "0 0 -3 "},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(std::to_string(static_cast<uint32_t>(test.mode)) + " from " + std::to_string(test.firstInstance));
        SHullLoomDBench bench;
        ASSERT_TRUE(bench.shader->BeginForkPhase().Succeeded());
        bench.shader->DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::X);
        CHullPatchConstantPhase& phase = *bench.shader->GetForkPhase(0);
        phase.GetPhaseData().firstInstance = test.firstInstance;
        CRefPtr<CHullPatchConstantSimdTranslator> layer;
        ASSERT_TRUE(CreateHullPatchConstantSimdTranslatorLoomD(layer, bench.target.GetWorkarounds(), bench.target.GetPlatform(),
                                                               phase, bench.map, 0, false, test.mode)
                        .Succeeded());
        ASSERT_TRUE(layer->BuildPayloadDeclarations().Succeeded());
        ASSERT_TRUE(layer->EmitPrologue(bench.block).Succeeded());
        const uint32_t instance = bench.map.GetPhaseInstanceRegister();
        std::string steps;
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.GetDestinationCount() != 0 && instruction.Destination(0).Register() == instance &&
                instruction.GetSourceCount() >= 2)
                steps += std::to_string(static_cast<int32_t>(instruction.Source(1).Immediate())) + " ";
        }
        EXPECT_EQ(steps, test.steps);
    }
}

TEST(HullPatchConstantLoomD, WritesTheFactorsAndThenEachDeclaredRegisterWithTheNext)
{
    for (const HULL_DISPATCH_MODE mode : {DUAL_PATCH, EIGHT_PATCH})
    {
        SHullLoomDBench bench;
        ASSERT_TRUE(bench.shader->BeginForkPhase().Succeeded());
        for (const uint32_t number : {0u, 1u, 3u})
            bench.shader->DeclareOutput(number, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        CHullPatchConstantPhase& phase = *bench.shader->GetForkPhase(0);
        CRefPtr<CHullPatchConstantSimdTranslator> layer;
        ASSERT_TRUE(CreateHullPatchConstantSimdTranslatorLoomD(layer, bench.target.GetWorkarounds(), bench.target.GetPlatform(),
                                                               phase, bench.map, 0, false, mode)
                        .Succeeded());
        EXPECT_EQ(layer->IsDualPatchDispatch(), mode == DUAL_PATCH);
        ASSERT_TRUE(layer->BuildPayloadDeclarations().Succeeded());
        ASSERT_TRUE(layer->EmitPrologue(bench.block).Succeeded());
        // Registers 0 and 1 at slot 2, register 3 alone at slot 5 and last, since 4 is past the highest.
        ASSERT_TRUE(layer->EmitPatchConstantWrites(bench.block, phase.GetOutputDeclarations()).Succeeded());
        EXPECT_EQ(bench.Writes(), (std::vector<std::string>{"@0", "@2", "@5 last"}));
        // The outputs and both header rows start at zero; the instance is counted in the units of the dispatch (four
        // times the patch's with two patches a thread); two patches a thread spread their handles from the header. The
        // factor message carries the mask of the factors written (none here), each output message the masks of its two
        // registers in bits 16 to 19 and 20 to 23.
        const bool isDual = mode == DUAL_PATCH;
        std::string zeroes;
        for (const char* registers : {"o0", "o1", "o3", "hdr1", "hdr0"})
            for (const char* channel : {".x", ".y", ".z", ".w"})
                zeroes += std::string("MOV (8) ") + registers + channel + " = #0\n";
        EXPECT_EQ(bench.Text(), zeroes + "BROADCAST (8) inst = h.2\n" +
                                    (isDual ? "SHR (8) inst = inst #0xf\n"
                                              "AND (8) nomask inst = inst #0x1fc\n"
                                            : "SHR (8) inst = inst #0x11\n"
                                              "AND (8) nomask inst = inst #0x7f\n") +
                                    "COPY (8) nomask saved = h\n" +
                                    (isDual ? "DUAL_PATCH_SPREAD_HANDLES (8) nomask handle = h\n" : "") +
                                    "INSERT_ELEMENT (8) nomask h = h #0x2 #0\n"
                                    "MOV (8) r25 = #0\n"
                                    "OUTPUT_WRITE (8) fix0:x10 = handle r25 hdr0.x hdr0.y hdr0.z hdr0.w hdr1.x hdr1.y hdr1.z "
                                    "hdr1.w @0\n"
                                    "MOV (8) r26 = #0xff0000\n"
                                    "OUTPUT_WRITE (8) fix0:x10 = handle r26 o0.x o0.y o0.z o0.w o1.x o1.y o1.z o1.w @2\n"
                                    "MOV (8) r27 = #0xf0000\n"
                                    "OUTPUT_WRITE (8) fix0:x6 = handle r27 o3.x o3.y o3.z o3.w @5 last\n");
    }
}

} // namespace
} // namespace TARN
