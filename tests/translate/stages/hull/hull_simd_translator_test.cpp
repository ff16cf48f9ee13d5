#include "translate/stages/hull/hull_control_point_simd.h"
#include "translate/stages/hull/hull_patch_constant_simd.h"

#include "compiler/shader/stages/hull_shader.h"
#include "il/output_decl.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/urb/output_write_instruction.h"
#include "tests/frontends/d3d10/translated_shader.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/il_text.h"
#include "tests/translate/stages/hull/hull_register_names.h"
#include "tests/translate/stages/simd_stage_text.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

using Test::AssembleD3D10;
using Test::SD3D10Shader;

/// The hull phases of a Direct3D 11 hull shader, each with a SIMD layer of LoomC over a map of its own.
struct SHullBench
{
    explicit SHullBench(const SD3D10Shader& source, RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C)
        : translated(source), target(family), map(8, 64, 32, 0, 0, 0, 1, 4)
    {
        EXPECT_TRUE(translated.Succeeded());
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map.SetDeclarationContext(pool, declarations);
    }

    CHullShader& Hull() const { return translated.Get<CHullShader>(); }

    CHullPatchConstantSimdTranslator& ForkLayer(uint32_t fork, uint32_t stageDriverWord = 0, bool singleInstance = false)
    {
        if (!patchConstants)
        {
            EXPECT_TRUE(CreateHullPatchConstantSimdTranslator(patchConstants, target.GetWorkarounds(), target.GetPlatform(),
                                                              *Hull().GetForkPhase(fork), map, stageDriverWord, singleInstance)
                            .Succeeded());
        }
        return *patchConstants;
    }

    CHullControlPointSimdTranslator& ControlPointLayer(uint32_t instances = 1, bool singleInstance = false,
                                                       uint32_t stageDriverWord = 0)
    {
        if (!controlPoints)
        {
            EXPECT_TRUE(CreateHullControlPointSimdTranslator(controlPoints, target.GetWorkarounds(), target.GetPlatform(),
                                                             *Hull().GetControlPointPhase(), map, instances, stageDriverWord,
                                                             singleInstance, key)
                            .Succeeded());
        }
        return *controlPoints;
    }

    /// usage(first,second) of each declaration, in order.
    std::string PrintDeclarations(PAYLOAD_USAGE only) const
    {
        std::string text;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : declarations)
        {
            const SPayloadItem& item = declaration->Item();
            if (item.usage == only)
                text += "(" + std::to_string(item.parameters[0]) + "," + std::to_string(item.parameters[1]) + ")";
        }
        return text;
    }

    /// Each output write as "@offset", then for the lanes of its per-slot offsets and channel masks "lane:start/mask" (only
    /// the lanes that the block set; "nomask" without a channel mask), then "last" when it ends the phase. The element
    /// values are followed through the moves and element insertions that build them.
    std::vector<std::string> PrintOutputWrites() const
    {
        std::map<uint32_t, std::map<uint32_t, uint32_t>> elements;
        std::vector<std::string> writes;
        for (const CIRInstruction& instruction : block)
        {
            if (instruction.Opcode() == IR_OPCODE::MOV && instruction.Source(0).IsImmediate())
                elements[instruction.Destination(0).Register()].clear();
            if (instruction.Opcode() == IR_OPCODE::INSERT_ELEMENT && instruction.Source(1).IsImmediate() &&
                instruction.Source(2).IsImmediate())
            {
                elements[instruction.Destination(0).Register()][instruction.Source(1).Immediate()] =
                    instruction.Source(2).Immediate();
            }
            if (instruction.Opcode() != IR_OPCODE::OUTPUT_WRITE)
                continue;
            const auto& message = static_cast<const CIROutputWriteInstruction&>(instruction);
            const SOutputMessageSettings& settings = message.Settings();
            std::string text = "@" + std::to_string(settings.offset);
            uint32_t slot = 1;
            const std::map<uint32_t, uint32_t> none;
            const auto& starts = settings.hasOffsetPart ? elements[message.Source(slot++).Register()] : none;
            const auto& masks = settings.hasMaskPart ? elements[message.Source(slot++).Register()] : none;
            for (const auto& [lane, start] : starts)
            {
                text += " " + std::to_string(lane) + ":" + (start == UINT32_MAX ? std::string("-") : std::to_string(start));
                if (settings.hasMaskPart)
                    text += "/" + Hex(masks.count(lane) ? masks.at(lane) : 0);
            }
            if (!settings.hasMaskPart)
                text += " nomask";
            if (settings.endsPhase)
                text += " last";
            writes.push_back(text);
        }
        return writes;
    }

    /// The block as text with the map's registers named as the hull tests name them; an output write ends with its offset,
    /// and with "last" when it is the phase's last.
    std::string Text() { return TARN::Test::PrintSimdStageBlock(block, TARN::Test::NameHullRegisters(map)); }

    static std::string Hex(uint32_t value)
    {
        char text[16];
        std::snprintf(text, sizeof(text), "%x", value);
        return text;
    }

    Test::CTranslatedShader translated;
    CTestTarget target;
    SHullShaderKey key = {};
    // The pool outlives the map, which keeps the copy that gives the header back.
    CObjectPool pool;
    CDeclarationList declarations;
    CSimdRegisterMapHull map;
    CRefPtr<CHullPatchConstantSimdTranslator> patchConstants;
    CRefPtr<CHullControlPointSimdTranslator> controlPoints;
    CIRInstructionList block{pool};
};

/// A hull shader whose phases the test gives, with two input control points of registers 0 to 3 and three output control
/// points unless the test gives their count.
SD3D10Shader HullShader(const std::string& phases, uint32_t outputControlPoints = 3)
{
    SD3D10Shader source = AssembleD3D10("hs_5_0; hs_decls; dcl_input_control_point_count.mode(2); "
                                        "dcl_output_control_point_count.mode(" +
                                        std::to_string(outputControlPoints) + ")\n" + phases);
    for (uint32_t number = 0; number < 4; ++number)
        source.inputs.push_back({{0, number, 0xF}, {}});
    return source;
}

TEST(HullPatchConstantWrites, EachLaneOfAMessageCarriesAPairOfRegisters)
{
    struct SCase
    {
        const char* name;
        std::vector<std::pair<uint32_t, const char*>> outputs;
        uint32_t forkPhases;
        std::vector<std::string> writes;
    };
    const auto range = [](uint32_t first, uint32_t last, uint32_t step, const char* channels) {
        std::vector<std::pair<uint32_t, const char*>> outputs;
        for (uint32_t number = first; number <= last; number += step)
            outputs.push_back({number, channels});
        return outputs;
    };
    // The channel mask of a lane: bits 16-19 the even register's channels, 20-23 the odd one's; one phase writes all.
    const SCase cases[] = {
        {"sixteen registers fill one message",
         range(0, 15, 1, "x"),
         2,
         {"@2 0:0/110000 1:2/110000 2:4/110000 3:6/110000 4:8/110000 5:10/110000 6:12/110000 7:14/110000 last"}},
        {"eighteen registers take two",
         range(0, 17, 1, "x"),
         2,
         {"@2 0:0/110000 1:2/110000 2:4/110000 3:6/110000 4:8/110000 5:10/110000 6:12/110000 7:14/110000",
          "@2 0:16/110000 last"}},
        {"one phase that writes every channel needs no mask",
         range(0, 15, 1, "xyzw"),
         1,
         {"@2 0:0 1:2 2:4 3:6 4:8 5:10 6:12 7:14 nomask last"}},
        {"even registers alone",
         range(0, 16, 2, "x"),
         2,
         {"@2 0:0/10000 1:2/10000 2:4/10000 3:6/10000 4:8/10000 5:10/10000 6:12/10000 7:14/10000", "@2 0:16/10000 last"}},
        {"a gap leaves a lane empty", {{1, "x"}, {4, "y"}}, 2, {"@2 0:0/100000 1:-/0 2:4/20000 last"}},
        {"an empty lane writes nothing, also for one phase", {{1, "x"}, {4, "y"}}, 1, {"@2 0:0/ff0000 1:-/0 2:4/ff0000 last"}},
    };
    // The newest core takes the LoomC class but has no data moves: its writes are refused, not sent without their copies.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::NEWEST})
    {
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(std::string(test.name) + " on family " + std::to_string(static_cast<uint32_t>(family)));
            std::string phases = "hs_fork_phase; " + [&] {
                std::string text;
                for (const auto& [number, channels] : test.outputs)
                    text += "dcl_output o" + std::to_string(number) + "." + channels + "; ";
                return text;
            }() + "ret\n";
            if (test.forkPhases == 2)
                phases += "hs_fork_phase; dcl_output o31.x; ret";
            SHullBench bench(HullShader(phases), family);
            CHullPatchConstantSimdTranslator& layer = bench.ForkLayer(0);
            const ErrorCode status =
                layer.EmitPatchConstantWrites(bench.block, bench.Hull().GetForkPhase(0)->GetOutputDeclarations());
            if (family == RENDER_CORE_FAMILY::NEWEST)
            {
                EXPECT_FALSE(status.Succeeded());
                continue;
            }
            ASSERT_TRUE(status.Succeeded());
            EXPECT_EQ(bench.PrintOutputWrites(), test.writes);
        }
    }
}

TEST(HullPatchConstantWrites, TheHeaderGoesOutWithAMaskOfTheWordsThatThePhaseWrote)
{
    // The triangle's edges at positions 7, 6, 5 and the inside factor at 4: header words 4 to 7, mask bits 20 to 23.
    const std::string phase = "hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19;"
                              "dcl_output_siv o3.x, 20; ret";
    SHullBench bench(HullShader(phase));
    CHullPatchConstantSimdTranslator& layer = bench.ForkLayer(0);
    layer.CollectTessFactorOutputs();
    EXPECT_EQ(layer.GetPatchHeaderMask().high, 0xFu);
    EXPECT_EQ(layer.GetPatchHeaderMask().low, 0u);
    const std::array<uint32_t, 8> registers = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, 3, 2, 1, 0};
    EXPECT_EQ(layer.GetTessFactorRegisters(), registers);
    ASSERT_TRUE(layer.EmitPatchConstantWrites(bench.block, bench.Hull().GetForkPhase(0)->GetOutputDeclarations()).Succeeded());
    const std::vector<std::string> writes = bench.PrintOutputWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes[0], "@0");
    const CIRInstruction* mask = nullptr;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() == IR_OPCODE::MOV && instruction.Source(0).IsImmediate() && !mask)
            mask = &instruction;
    }
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->Source(0).Immediate(), 0xF00000u);

    // With one thread a patch the header words wait for the thread's end instead.
    SHullBench single(HullShader(phase));
    CHullPatchConstantSimdTranslator& alone = single.ForkLayer(0, 0, true);
    alone.CollectTessFactorOutputs();
    ASSERT_TRUE(alone.EmitPatchConstantWrites(single.block, single.Hull().GetForkPhase(0)->GetOutputDeclarations()).Succeeded());
    for (const std::string& write : single.PrintOutputWrites())
        EXPECT_NE(write, "@0");
}

TEST(HullTessFactors, UsagesFindTheirHeaderPositions)
{
    // Quad factors go to positions 7 to 2 (system values 11 to 16: edges U0, V0, U1, V1, then inside U and V); the
    // triangle's first edge (17) shares position 7 and wins, being met later; the isoline fills 7 and 6 alone.
    SHullBench quad(HullShader("hs_fork_phase; dcl_output_siv o0.x, 11; dcl_output_siv o0.y, 12; dcl_output_siv o0.z, 13;"
                               "dcl_output_siv o0.w, 14; dcl_output_siv o1.x, 15; dcl_output_siv o1.y, 16;"
                               "dcl_output_siv o2.x, 17; ret"));
    CHullPatchConstantSimdTranslator& quadLayer = quad.ForkLayer(0);
    quadLayer.CollectTessFactorOutputs();
    EXPECT_EQ(quadLayer.GetTessFactorRegisters(), (std::array<uint32_t, 8>{UINT32_MAX, UINT32_MAX, 1, 1, 0, 0, 0, 2}));
    EXPECT_EQ(quadLayer.GetTessFactorChannels(), (std::array<uint32_t, 8>{0, 0, 1, 0, 3, 2, 1, 0}));
    EXPECT_EQ(quadLayer.GetPatchHeaderMask().high, 0xFu);
    EXPECT_EQ(quadLayer.GetPatchHeaderMask().low, 0xCu);

    SHullBench line(HullShader("hs_fork_phase; dcl_output_siv o0.x, 21; dcl_output_siv o0.y, 22; ret"));
    CHullPatchConstantSimdTranslator& lineLayer = line.ForkLayer(0);
    lineLayer.CollectTessFactorOutputs();
    EXPECT_EQ(lineLayer.GetTessFactorRegisters(),
              (std::array<uint32_t, 8>{UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, 0, 0}));
    EXPECT_EQ(lineLayer.GetTessFactorChannels()[7], 0u) << "the line detail, system value 21";
    EXPECT_EQ(lineLayer.GetTessFactorChannels()[6], 1u) << "the line density, system value 22";
}

TEST(HullPatchConstantPrologue, ALaterPhaseCountsItsInstancesFromItsFirst)
{
    // Bits 17 to 23 of header element 2 number the threads of a patch; the driver sends the threads from the phase's first
    // instance on to it, so a phase after three instances of others subtracts 3.
    for (const uint32_t firstInstance : {0u, 3u})
    {
        SHullBench bench(HullShader("hs_fork_phase; dcl_output o0.x; mov o0.x, l(1.0); ret"));
        bench.Hull().GetForkPhase(0)->GetPhaseData().firstInstance = firstInstance;
        ASSERT_TRUE(bench.ForkLayer(0).EmitPrologue(bench.block).Succeeded());
        const uint32_t instance = bench.map.GetPhaseInstanceRegister();
        std::string steps;
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.GetDestinationCount() == 0 || instruction.Destination(0).Register() != instance ||
                instruction.GetSourceCount() < 2)
                continue;
            steps += std::to_string(static_cast<int32_t>(instruction.Source(1).Immediate())) + " ";
        }
        EXPECT_EQ(steps, firstInstance == 0 ? "17 127 " : "17 127 -3 ");
    }
}

TEST(HullPatchConstantPayload, PushedControlPointsTakeARegisterForEachPairOfRegisters)
{
    // Two input control points of registers 0 to 3: pairs 0 and 1 of the first, 2 and 3 of the second.
    SHullBench bench(HullShader("hs_fork_phase; dcl_output o0.x; ret"));
    ASSERT_TRUE(bench.ForkLayer(0).BuildPayloadDeclarations().Succeeded());
    EXPECT_EQ(bench.PrintDeclarations(PAYLOAD_USAGE::HULL_PATCH_PUSHED_INPUT), "(0,0)(0,1)(1,2)(1,3)");
    EXPECT_EQ(bench.PrintDeclarations(PAYLOAD_USAGE::HULL_PATCH_INPUT_HANDLES), "");

    // Registers 0 and 4 alone: the empty pair between them still counts.
    SD3D10Shader gap =
        AssembleD3D10("hs_5_0; hs_decls; dcl_input_control_point_count.mode(1); dcl_output_control_point_count.mode(1)\n"
                      "hs_fork_phase; dcl_output o0.x; ret");
    gap.inputs = {{{0, 0, 0xF}, {}}, {{0, 4, 0xF}, {}}};
    SHullBench gapBench(gap);
    ASSERT_TRUE(gapBench.ForkLayer(0).BuildPayloadDeclarations().Succeeded());
    EXPECT_EQ(gapBench.PrintDeclarations(PAYLOAD_USAGE::HULL_PATCH_PUSHED_INPUT), "(0,0)(0,2)");

    // Handles instead: as many registers as the driver's map holds, and none of the pushed data.
    SHullBench handles(HullShader("hs_fork_phase; dcl_output o0.x; ret"));
    ASSERT_TRUE(handles.ForkLayer(0, 1).BuildPayloadDeclarations().Succeeded());
    EXPECT_EQ(handles.PrintDeclarations(PAYLOAD_USAGE::HULL_PATCH_INPUT_HANDLES), "(0,0)(1,0)(2,0)(3,0)");
    EXPECT_EQ(handles.PrintDeclarations(PAYLOAD_USAGE::HULL_PATCH_PUSHED_INPUT), "");
    EXPECT_EQ(handles.map.GetSecondIndexCount(), 4u) << "the SIMD path reads the handles through them";
}

TEST(HullControlPointPayload, TheHeaderComesFirstThenTheHandlesOrThePushedPairs)
{
    // Pushed pairs are (control point, running pair number): the number steps over a pair with no declared register.
    struct SCase
    {
        const char* name;
        std::vector<uint32_t> inputs;
        uint32_t inputControlPoints;
        uint32_t stageDriverWord;
        const char* handles;
        const char* pushed;
    };
    const SCase cases[] = {
        {"pushed, two control points of registers 0 to 3", {0, 1, 2, 3}, 2, 0, "", "(0,0)(0,1)(1,2)(1,3)"},
        {"pushed, registers 0, 1 and 4", {0, 1, 4}, 2, 0, "", "(0,0)(0,2)(1,3)(1,5)"},
        {"read through the handles", {0, 1, 2, 3}, 2, 1, "(0,0)(1,0)(2,0)(3,0)", ""},
        {"neither", {0, 1, 2, 3}, 2, 2, "", ""},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SD3D10Shader source =
            AssembleD3D10("hs_5_0; hs_decls; dcl_input_control_point_count.mode(" + std::to_string(test.inputControlPoints) +
                          "); dcl_output_control_point_count.mode(3)\n"
                          "hs_control_point_phase; dcl_output o0; ret");
        for (const uint32_t number : test.inputs)
            source.inputs.push_back({{0, number, 0xF}, {}});
        SHullBench bench(source);
        ASSERT_TRUE(bench.ControlPointLayer(1, false, test.stageDriverWord).BuildPayloadDeclarations().Succeeded());
        ASSERT_FALSE(bench.declarations.IsEmpty());
        EXPECT_EQ((*bench.declarations.begin())->Item().usage, PAYLOAD_USAGE::THREAD_HEADER);
        EXPECT_EQ(bench.PrintDeclarations(PAYLOAD_USAGE::THREAD_HEADER), "(0,0)");
        EXPECT_EQ(bench.PrintDeclarations(PAYLOAD_USAGE::HULL_INPUT_HANDLES), test.handles);
        EXPECT_EQ(bench.PrintDeclarations(PAYLOAD_USAGE::HULL_PUSHED_INPUT), test.pushed);
    }
}

TEST(HullControlPointOutputs, PassedThroughControlPointsFillALaneAPairAndTheLastPairHalfARowSet)
{
    // Three control points of three input registers: each pads to two pairs (registers 0-1 and 2-3), six pairs in all, in
    // lanes 0 to 5 of one message at the first control point's slot (2, without patch constants) plus two a lane. Nine
    // registers are odd: the last pair copies rows 0 to 3 only.
    SD3D10Shader source = AssembleD3D10("hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); "
                                        "dcl_output_control_point_count.mode(3)\n"
                                        "hs_control_point_phase; dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw; "
                                        "dcl_input vicp[3][2].xyzw; ret");
    for (uint32_t number = 0; number < 3; ++number)
        source.inputs.push_back({{0, number, 0xF}, {}});
    SHullBench bench(source);
    (void)bench.map.NewRegister(); // register 0 stays unused, so that the text names every register of the map
    bench.Hull().GetControlPointPhase()->GetPhaseData().isPayloadPassThrough = true;
    ASSERT_TRUE(bench.ControlPointLayer().BuildPayloadDeclarations().Succeeded());
    ASSERT_TRUE(bench.ControlPointLayer().EmitSkippedOutputs(bench.block).Succeeded());
    for (CIRInstruction& instruction : bench.block)
        instruction.MapDestinationsToFixedRegisters(bench.map, bench.map.FixedRegisters());
    std::string expected = "MOV (8) offs = #0x2\n";
    char line[96];
    for (uint32_t lane = 1; lane < 8; ++lane)
    {
        std::snprintf(line, sizeof(line), "INSERT_ELEMENT (8) nomask offs = offs #%#x #%#x\n", lane, 2 + 2 * lane);
        expected += line;
    }
    for (uint32_t pair = 0; pair < 6; ++pair)
    {
        for (uint32_t row = 0; row < (pair == 5 ? 4u : 8u); ++row)
        {
            std::snprintf(line, sizeof(line), "INSERT_ELEMENT (8) nomask m%u = m%u #%#x in%u.%u\n", row, row, pair, pair, row);
            expected += line;
        }
    }
    expected += "OUTPUT_WRITE (8) fix0:x10 = handle offs m0 m1 m2 m3 m4 m5 m6 m7 @0 last\n";
    EXPECT_EQ(bench.Text(), expected);
}

TEST(HullControlPointBarrier, AReadBehindTheLanesOutputsFencesTheBarrierOfThePatchsThreads)
{
    // Outputs 0 to 2: four slots a control point (A), no patch constants (P = 0). The read lands behind the lane's last
    // output, at 4 id + 2 + 2; its answer goes through the offsets into a use, and the barrier waits for the patch's two
    // threads with the saved header.
    SHullBench bench(HullShader("hs_control_point_phase; dcl_output o0; dcl_output o1; dcl_output o2; ret"));
    (void)bench.map.NewRegister(); // register 0 stays unused, so that the text names every register of the map
    ASSERT_TRUE(bench.ControlPointLayer(2).EmitInstanceBarrier(bench.block).Succeeded());
    // The fixed destinations get their registers, as the function driver gives them.
    for (CIRInstruction& instruction : bench.block)
        instruction.MapDestinationsToFixedRegisters(bench.map, bench.map.FixedRegisters());
    EXPECT_EQ(bench.Text(), "MAD_U32 (8) offs fix0 = id #0x4 #0x4\n"
                            "OUTPUT_READ (8) fence fix0:x2 = handle offs\n"
                            "MOV (8) offs = fence\n"
                            "KEEP_ALIVE (8) = offs\n"
                            "SYNC_HULL (8) bar = saved #0x2\n");
}

TEST(HullPatchConstantStore, AStoreAtARunTimeIndexSendsEveryWrittenChannelWhenTheLowestIsStored)
{
    // A patch constant at a fixed number takes the staged channel into its register; at a run-time index one message at
    // the slot behind the header carries the staged destination under the mask of the written channels (y and z: 0x6 in
    // bits 16 to 19), from the lane's index, when y is stored; storing z adds nothing.
    struct SStore
    {
        uint32_t valueChannel;
        uint32_t channel;
    };
    struct SCase
    {
        const char* instruction;
        std::vector<SStore> stores;
        std::string ir;
    };
    const SCase cases[] = {
        {"MOV output_patch_constant5.xy, l(1.0)", {{0, 0}, {1, 1}}, "MOV (8) pc5.x = d0.x\nMOV (8) pc5.y = d0.y\n"},
        {"MOV output_patch_constant[r0.x + 1].yz, l(1.0)",
         {{1, 1}, {2, 2}},
         "COPY (8) addr = t0.x\n"
         "COPY (8) offs = addr\n"
         "MOV (8) mask = #0x60000\n"
         "OUTPUT_WRITE (8) fix0:x7 = handle offs mask d0.x d0.y d0.z d0.w @3\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.instruction);
        SHullBench bench(HullShader("hs_control_point_phase; dcl_temps 1; dcl_output o0; ret"));
        (void)bench.map.NewRegister(); // register 0 stays unused, so that the text names every register of the map
        CHullControlPointSimdTranslator& layer = bench.ControlPointLayer();
        CShaderInstruction il;
        ASSERT_TRUE(TARN::Test::ParseInstruction(test.instruction, il));
        for (const SStore& store : test.stores)
        {
            uint8_t flags = 0;
            ASSERT_TRUE(layer.StorePatchConstantOutput(flags, il, 0, store.valueChannel, store.channel, bench.block).Succeeded());
        }
        std::map<uint32_t, std::string> names = TARN::Test::NameHullRegisters(bench.map);
        for (CIRInstruction& instruction : bench.block)
        {
            instruction.MapDestinationsToFixedRegisters(bench.map, bench.map.FixedRegisters());
            // The message's channel mask is the one immediate moved into a register of its own.
            if (instruction.Opcode() == IR_OPCODE::MOV && instruction.Source(0).IsImmediate())
                names.emplace(instruction.Destination(0).Register(), "mask");
        }
        names.emplace(bench.map.GetAddressRegister(0, 0), "addr");
        for (const char* channel : {"x", "y"})
            names.emplace(bench.map.GetFile34Register(5, channel[0] == 'x' ? 0 : 1), std::string("pc5.") + channel);
        EXPECT_EQ(TARN::Test::PrintSimdStageBlock(bench.block, names), test.ir);
    }

    // A destination outside the patch constants is the caller's to store.
    SHullBench bench(HullShader("hs_control_point_phase; dcl_output o0; ret"));
    CShaderInstruction output;
    ASSERT_TRUE(TARN::Test::ParseInstruction("MOV o1.x, l(1.0)", output));
    uint8_t flags = 0;
    EXPECT_FALSE(bench.ControlPointLayer().StorePatchConstantOutput(flags, output, 0, 0, 0, bench.block).Succeeded());
    EXPECT_TRUE(bench.block.IsEmpty());
}

TEST(HullControlPointOutputs, DeclaredRegistersGoOutInPairs)
{
    struct SCase
    {
        const char* outputs;
        std::vector<std::string> writes;
    };
    // Registers of a control point after the header and the patch constants (none declared: P = 0).
    const SCase cases[] = {
        {"dcl_output o0; dcl_output o1; dcl_output o5;", {"@0 nomask", "@2 nomask"}},
        {"dcl_output o3;", {"@0 nomask"}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.outputs);
        SHullBench bench(HullShader(std::string("hs_control_point_phase; ") + test.outputs + " ret"));
        CHullControlPointSimdTranslator& layer = bench.ControlPointLayer();
        ASSERT_TRUE(
            layer.EmitControlPointOutputs(bench.block, bench.Hull().GetControlPointPhase()->GetOutputDeclarations()).Succeeded());
        EXPECT_EQ(bench.PrintOutputWrites(), test.writes);
    }
    // The second message of the first case carries one group: o5 alone.
    SHullBench bench(HullShader("hs_control_point_phase; dcl_output o0; dcl_output o1; dcl_output o5; ret"));
    ASSERT_TRUE(bench.ControlPointLayer()
                    .EmitControlPointOutputs(bench.block, bench.Hull().GetControlPointPhase()->GetOutputDeclarations())
                    .Succeeded());
    std::vector<uint32_t> sources;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() == IR_OPCODE::OUTPUT_WRITE)
            sources.push_back(instruction.GetSourceCount());
    }
    EXPECT_EQ(sources, (std::vector<uint32_t>{2 + 8, 2 + 4})) << "header and offsets, then four registers a group";
}

TEST(HullControlPointPrologue, LanesBeyondTheOutputControlPointsWaitOrLoop)
{
    struct SCase
    {
        uint32_t outputControlPoints;
        bool singleInstance;
        uint32_t ifs;
        uint32_t loops;
    };
    const SCase cases[] = {
        {3, false, 1, 0},  // lanes 0 to 2 of each thread
        {8, false, 0, 0},  // every lane
        {16, false, 0, 0}, // two threads, every lane
        {12, true, 0, 1},  // one thread: two passes of eight
        {8, true, 0, 0},   // one thread, one pass
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.outputControlPoints);
        SHullBench bench(AssembleD3D10("hs_5_0; hs_decls; dcl_input_control_point_count.mode(1);"
                                       "dcl_output_control_point_count.mode(" +
                                       std::to_string(test.outputControlPoints) +
                                       ")\nhs_control_point_phase; dcl_output o0; ret"));
        CHullControlPointSimdTranslator& layer = bench.ControlPointLayer(1, test.singleInstance);
        ASSERT_TRUE(layer.EmitPhasePrologue(bench.block).Succeeded());
        ASSERT_TRUE(layer.EmitPhaseEpilogue(bench.block).Succeeded());
        uint32_t ifs = 0, endIfs = 0, loops = 0, loopEnds = 0;
        for (const CIRInstruction& instruction : bench.block)
        {
            ifs += instruction.Opcode() == IR_OPCODE::IF;
            endIfs += instruction.Opcode() == IR_OPCODE::END_IF;
            loops += instruction.Opcode() == IR_OPCODE::LOOP;
            loopEnds += instruction.Opcode() == IR_OPCODE::END_LOOP_IF;
        }
        EXPECT_EQ(ifs, test.ifs);
        EXPECT_EQ(endIfs, test.ifs);
        EXPECT_EQ(loops, test.loops);
        EXPECT_EQ(loopEnds, test.loops);
    }
}

TEST(HullTessFactors, TheChecksRunForTheDomainsAndPartitioningsThatNeedThem)
{
    using enum TESSELLATOR_DOMAIN_TYPE;
    using enum TESSELLATOR_PARTITIONING_TYPE;
    struct SCase
    {
        bool workaround;
        TESSELLATOR_DOMAIN_TYPE domain;
        TESSELLATOR_PARTITIONING_TYPE partitioning;
        uint32_t ifs; ///< 0: nothing is emitted at all
    };
    // The test of small inside factors opens a region of its own, except with odd partitioning; the edge test opens one.
    const SCase cases[] = {
        {false, QUAD, INTEGER, 0},    {true, QUAD, POWER_OF_TWO, 0},       {true, ISOLINE, INTEGER, 0},
        {true, QUAD, INTEGER, 2},     {true, QUAD, FRACTIONAL_EVEN, 2},    {true, QUAD, FRACTIONAL_ODD, 1},
        {true, TRIANGLE, INTEGER, 2}, {true, TRIANGLE, FRACTIONAL_ODD, 1},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(test.domain) * 10 + static_cast<uint32_t>(test.partitioning));
        SHullBench bench(HullShader("hs_fork_phase; dcl_output o0.x; ret"));
        bench.target.Set(WORKAROUND::CHECK_TESS_FACTORS, test.workaround);
        CHullPatchConstantSimdTranslator& layer = bench.ForkLayer(0);
        ASSERT_TRUE(layer.EmitTessFactorProcessing(bench.block, test.domain, test.partitioning).Succeeded());
        uint32_t ifs = 0, endIfs = 0;
        for (const CIRInstruction& instruction : bench.block)
        {
            ifs += instruction.Opcode() == IR_OPCODE::IF;
            endIfs += instruction.Opcode() == IR_OPCODE::END_IF;
        }
        EXPECT_EQ(ifs, test.ifs);
        EXPECT_EQ(endIfs, test.ifs);
        EXPECT_EQ(bench.block.IsEmpty(), test.ifs == 0);
        EXPECT_EQ(layer.GetPatchHeaderMask().low, test.ifs == 0 ? 0u : 1u) << "the flags of header word 0";
    }
}

TEST(HullPatchHeader, APatchConstantPhaseRaisesInsideFactorsOfOneUnlessEveryFactorIsOne)
{
    // Quad factors in o0.x to o5.x: the edges U0, V0, U1 and V1 at header positions 7, 6, 5 and 4, inside U and V at 3 and 2.
    // Each factor is staged in the destination of its position. Under the workaround, for a quad of integer partitioning, the six
    // are ORed together (their bits are those of 1.0 only when all are 1.0); where they are not all 1.0 an inside factor of 1.0
    // becomes 2.0 in header words 2 and 3. Otherwise the inside factors go to those words as they are.
    using enum TESSELLATOR_DOMAIN_TYPE;
    using enum TESSELLATOR_PARTITIONING_TYPE;
    struct SCase
    {
        bool workaround;
        TESSELLATOR_DOMAIN_TYPE domain;
        TESSELLATOR_PARTITIONING_TYPE partitioning;
        bool adjusts;
    };
    const SCase cases[] = {
        {true, QUAD, INTEGER, true},
        {false, QUAD, INTEGER, false},
        {true, TRIANGLE, INTEGER, false},
        {true, QUAD, FRACTIONAL_ODD, false},
    };
    const std::string staged = "COPY (8) d2.x = o5.x\n"
                               "COPY (8) d3.x = o4.x\n"
                               "COPY (8) d4.x = o3.x\n"
                               "COPY (8) d5.x = o2.x\n"
                               "COPY (8) d6.x = o1.x\n"
                               "COPY (8) d7.x = o0.x\n";
    const std::string adjusted = "OR (8) s = d7.x d5.x\n"
                                 "OR (8) t = d6.x d4.x\n"
                                 "OR (8) s = s t\n"
                                 "OR (8) t = d2.x d3.x\n"
                                 "OR (8) s = s t\n"
                                 "CMP_F32 (8) flag = s #0x3f800000\n"
                                 "CMP_F32 (8) flag1 = d2.x #0x3f800000\n"
                                 "SELECT (8) a2 = d2.x #0x40000000 flag1\n"
                                 "SELECT (8) hdr0.z = d2.x a2 flag\n"
                                 "CMP_F32 (8) flag1 = d3.x #0x3f800000\n"
                                 "SELECT (8) a3 = d3.x #0x40000000 flag1\n"
                                 "SELECT (8) hdr0.w = d3.x a3 flag\n";
    const std::string inside = "MOV (8) hdr0.z = d2.x\n"
                               "MOV (8) hdr0.w = d3.x\n";
    const std::string edges = "MOV (8) hdr1.x = d4.x\n"
                              "MOV (8) hdr1.y = d5.x\n"
                              "MOV (8) hdr1.z = d6.x\n"
                              "MOV (8) hdr1.w = d7.x\n";
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(test.domain) * 10 + static_cast<uint32_t>(test.partitioning) + test.workaround * 100);
        SHullBench bench(HullShader("hs_fork_phase; dcl_output_siv o0.x, 11; dcl_output_siv o1.x, 12; dcl_output_siv o2.x, 13;"
                                    "dcl_output_siv o3.x, 14; dcl_output_siv o4.x, 15; dcl_output_siv o5.x, 16; ret"));
        (void)bench.map.NewRegister(); // register 0 stays unused, so that the text names every register of the map
        bench.target.Set(WORKAROUND::ADJUST_INSIDE_TESS_FACTORS, test.workaround);
        bench.target.Set(WORKAROUND::CHECK_TESS_FACTORS, false);
        bench.Hull().GetHullData().domain = test.domain;
        bench.Hull().GetHullData().partitioning = test.partitioning;
        CHullPatchConstantSimdTranslator& layer = bench.ForkLayer(0);
        layer.CollectTessFactorOutputs();
        ASSERT_TRUE(layer.StagePatchHeader(bench.block).Succeeded());
        std::map<uint32_t, std::string> names = TARN::Test::NameHullRegisters(bench.map);
        names.emplace(bench.map.GetFlagRegister(1, 0), "flag1");
        for (const uint32_t number : {4u, 5u})
            names.emplace(bench.map.GetThirdTableElementRegister(number, 0, 0, 0), "o" + std::to_string(number) + ".x");
        // The adjustment's own temporaries: the running OR, its second term, and each inside factor raised.
        std::vector<const char*> temporaries = {"s", "t", "a2", "a3"};
        for (const CIRInstruction& instruction : bench.block)
        {
            const bool isOwn = instruction.Opcode() == IR_OPCODE::OR ||
                               (instruction.Opcode() == IR_OPCODE::SELECT && instruction.Source(1).IsImmediate());
            if (isOwn && names.emplace(instruction.Destination(0).Register(), temporaries.front()).second)
                temporaries.erase(temporaries.begin());
        }
        EXPECT_EQ(TARN::Test::PrintSimdStageBlock(bench.block, names), staged + (test.adjusts ? adjusted : inside) + edges);
    }
}

TEST(HullPatchHeader, AnOpenGLControlPointProgramReadsEachFactorRegisterBackOnceAndSendsTheHeaderWhole)
{
    // Quad factors in patch constants 0 (the edges, positions 7 to 4) and 1 (inside U and V, positions 3 and 2). Other
    // threads of the patch may have written them: each register is read back once, from its slot behind the two of the
    // header. The header goes out at slot 0 without mask or offsets. The key can give edge V1 (position 4) the first
    // inside factor and swap the edges of positions 6 and 7.
    using USAGE = SHADER_USAGE;
    const std::array<std::pair<SHADER_CHANNEL, USAGE>, 4> edges = {{{SHADER_CHANNEL::X, USAGE::TESS_QUAD_EDGE_U_ZERO},
                                                                    {SHADER_CHANNEL::Y, USAGE::TESS_QUAD_EDGE_V_ZERO},
                                                                    {SHADER_CHANNEL::Z, USAGE::TESS_QUAD_EDGE_U_ONE},
                                                                    {SHADER_CHANNEL::W, USAGE::TESS_QUAD_EDGE_V_ONE}}};
    for (const bool overrides : {false, true})
    {
        SCOPED_TRACE(overrides);
        SHullBench bench(HullShader("hs_control_point_phase; dcl_output o0; ret"));
        bench.target.Set(WORKAROUND::ADJUST_INSIDE_TESS_FACTORS, false);
        bench.target.Set(WORKAROUND::CHECK_TESS_FACTORS, false);
        bench.key.sharesInsideFactor = overrides;
        bench.key.swapsEdgeFactors = overrides;
        CHullControlPointSimdTranslator& layer = bench.ControlPointLayer();
        CShaderOutputDecl* patchConstants = nullptr;
        ASSERT_TRUE(CShaderOutputDecl::Create(32, patchConstants).Succeeded());
        for (uint32_t number = 0; number < 2; ++number)
        {
            patchConstants->Declare(number);
            patchConstants->SetMask(number, SHADER_MASK::XYZW);
        }
        for (const auto& [channel, usage] : edges)
            patchConstants->SetUsage(0, channel, usage, 0);
        patchConstants->SetUsage(1, SHADER_CHANNEL::X, USAGE::TESS_QUAD_INSIDE_U, 0);
        patchConstants->SetUsage(1, SHADER_CHANNEL::Y, USAGE::TESS_QUAD_INSIDE_V, 0);
        bench.Hull().GetControlPointPhase()->GetPhaseData().patchConstantOutputs = COwnedPtr<CShaderOutputDecl>(patchConstants);
        layer.CollectTessFactorOutputs();
        ASSERT_TRUE(layer.EmitPatchConstantOutputs(bench.block).Succeeded());

        std::vector<uint32_t> readBack;
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.Opcode() == IR_OPCODE::OUTPUT_READ)
                readBack.push_back(static_cast<const CIROutputWriteInstruction&>(instruction).Settings().offset);
        }
        EXPECT_EQ(readBack, (std::vector<uint32_t>{3, 2})) << "inside V's register first, as the positions run";
        EXPECT_EQ(bench.PrintOutputWrites(), (std::vector<std::string>{"@0 nomask"}));

        // Each header word of positions 2 to 7 and the patch constant whose factor it takes, as (register, channel).
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> sources;
        for (uint32_t number = 0; number < 2; ++number)
            for (uint32_t channel = 0; channel < 4; ++channel)
                sources[bench.map.GetFile34Register(number, channel)] = {number, channel};
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> header;
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.Opcode() != IR_OPCODE::MOV || !sources.contains(instruction.Source(0).Register()))
                continue;
            for (uint32_t position = 2; position < 8; ++position)
            {
                if (instruction.Destination(0).Register() == bench.map.GetHeaderRowRegister(position / 4, position % 4))
                    header[position] = sources[instruction.Source(0).Register()];
            }
        }
        using P = std::pair<uint32_t, uint32_t>;
        const std::map<uint32_t, P> plain = {{2, P{1, 1}}, {3, P{1, 0}}, {4, P{0, 3}}, {5, P{0, 2}}, {6, P{0, 1}}, {7, P{0, 0}}};
        const std::map<uint32_t, P> overridden = {{2, P{1, 1}}, {3, P{1, 0}}, {4, P{1, 0}},
                                                  {5, P{0, 2}}, {6, P{0, 0}}, {7, P{0, 1}}};
        EXPECT_EQ(header, overrides ? overridden : plain);
    }
}

TEST(HullPayloadTessFactors, EachFactorOfThePayloadGoesToItsPatchConstantAndWaitsToBeSent)
{
    // Quad factors in patch constants 0 (the edges, header positions 7 to 4) and 1 (inside U and V, positions 3 and 2):
    // element p of the factor payload register goes to the channel that holds position p, which then waits to go out with
    // the program's own patch-constant writes. Without the inside factors position 2 has no register, and nothing is moved.
    using USAGE = SHADER_USAGE;
    for (const bool hasInside : {true, false})
    {
        SCOPED_TRACE(hasInside);
        SHullBench bench(HullShader("hs_control_point_phase; dcl_output o0; ret"));
        (void)bench.map.NewRegister(); // register 0 stays unused, so that the text names every register of the map
        CHullControlPointSimdTranslator& layer = bench.ControlPointLayer();
        CShaderOutputDecl* patchConstants = nullptr;
        ASSERT_TRUE(CShaderOutputDecl::Create(32, patchConstants).Succeeded());
        patchConstants->Declare(0);
        patchConstants->SetMask(0, SHADER_MASK::XYZW);
        patchConstants->SetUsage(0, SHADER_CHANNEL::X, USAGE::TESS_QUAD_EDGE_U_ZERO, 0);
        patchConstants->SetUsage(0, SHADER_CHANNEL::Y, USAGE::TESS_QUAD_EDGE_V_ZERO, 0);
        patchConstants->SetUsage(0, SHADER_CHANNEL::Z, USAGE::TESS_QUAD_EDGE_U_ONE, 0);
        patchConstants->SetUsage(0, SHADER_CHANNEL::W, USAGE::TESS_QUAD_EDGE_V_ONE, 0);
        if (hasInside)
        {
            patchConstants->Declare(1);
            patchConstants->SetMask(1, SHADER_MASK::XY);
            patchConstants->SetUsage(1, SHADER_CHANNEL::X, USAGE::TESS_QUAD_INSIDE_U, 0);
            patchConstants->SetUsage(1, SHADER_CHANNEL::Y, USAGE::TESS_QUAD_INSIDE_V, 0);
        }
        bench.Hull().GetControlPointPhase()->GetPhaseData().patchConstantOutputs = COwnedPtr<CShaderOutputDecl>(patchConstants);
        layer.CollectTessFactorOutputs();
        const ErrorCode status = layer.EmitPayloadTessFactors(bench.block);
        EXPECT_EQ(status.Succeeded(), hasInside);
        std::map<uint32_t, std::string> names = TARN::Test::NameHullRegisters(bench.map);
        names.emplace(bench.map.GetTessFactorPayloadRegister(), "tf");
        const char* const channels = "xyzw";
        for (uint32_t number = 0; number < 2; ++number)
            for (uint32_t channel = 0; channel < 4; ++channel)
                names.emplace(bench.map.GetFile34Register(number, channel),
                              "pc" + std::to_string(number) + "." + channels[channel]);
        EXPECT_EQ(TARN::Test::PrintSimdStageBlock(bench.block, names), hasInside ? "MOV (8) pc1.y = tf.2\n"
                                                                                   "MOV (8) pc1.x = tf.3\n"
                                                                                   "MOV (8) pc0.w = tf.4\n"
                                                                                   "MOV (8) pc0.z = tf.5\n"
                                                                                   "MOV (8) pc0.y = tf.6\n"
                                                                                   "MOV (8) pc0.x = tf.7\n"
                                                                                 : "");
        EXPECT_EQ(layer.HasPendingOutputs(), hasInside);
        EXPECT_EQ(layer.GetPendingOutputMask()[0], hasInside ? 0xFu : 0u);
        EXPECT_EQ(layer.GetPendingOutputMask()[1], hasInside ? 0x3u : 0u);
    }
}

TEST(HullPatchConstantTracking, PendingWritesGoOutInPairsBeforeAReaderOrAFlushOpcode)
{
    // An OpenGL control-point program writes its patch constants (file 34) itself; the writes wait until an instruction
    // reads them, changes the flow, or ends the list.
    SHullBench bench(HullShader("hs_control_point_phase; dcl_output o0; ret"));
    CHullControlPointSimdTranslator& layer = bench.ControlPointLayer();
    CShaderOutputDecl* patchConstants = nullptr;
    ASSERT_TRUE(CShaderOutputDecl::Create(32, patchConstants).Succeeded());
    for (uint32_t number = 0; number <= 6; ++number)
    {
        patchConstants->Declare(number);
        patchConstants->SetMask(number, SHADER_MASK::XYZW);
    }
    bench.Hull().GetControlPointPhase()->GetPhaseData().patchConstantOutputs = COwnedPtr<CShaderOutputDecl>(patchConstants);

    const auto track = [&](const char* text) {
        CShaderInstruction instruction;
        EXPECT_TRUE(TARN::Test::ParseInstruction(text, instruction));
        EXPECT_TRUE(layer.TrackPatchConstantWrites(instruction, bench.block).Succeeded());
    };
    track("MOV output_patch_constant5.xy, l(1.0)");
    track("MOV output_patch_constant6.w, l(1.0)");
    EXPECT_TRUE(layer.HasPendingOutputs());
    EXPECT_EQ(layer.GetPendingOutputMask()[5], 0x3u);
    EXPECT_EQ(layer.GetPendingOutputMask()[6], 0x8u);
    EXPECT_TRUE(bench.PrintOutputWrites().empty()) << "nothing is sent while nothing reads them";
    track("MOV r0, output_patch_constant5");
    EXPECT_FALSE(layer.HasPendingOutputs());
    // Registers 5 and 6 share one message at slot 5 + 2; the mask holds x and y of 5 and w of 6: 0x83.
    EXPECT_EQ(bench.PrintOutputWrites(), (std::vector<std::string>{"@7"})) << "with a channel mask, at no per-slot offsets";
    const CIRInstruction* mask = nullptr;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() == IR_OPCODE::MOV && instruction.Source(0).IsImmediate())
            mask = &instruction;
    }
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->Source(0).Immediate(), 0x83u << 16);

    // Whole registers need no channel mask, alone or in pairs; a write at a run-time index is not kept.
    track("MOV output_patch_constant2, l(1.0)");
    track("MOV output_patch_constant3, l(1.0)");
    track("MOV output_patch_constant[r0.x + 0], l(1.0)");
    EXPECT_EQ(layer.GetPendingOutputMask()[0], 0u);
    track("END_IF");
    track("MOV output_patch_constant4, l(1.0)");
    track("END");
    uint32_t masks = 0;
    for (const CIRInstruction& instruction : bench.block)
        masks += instruction.Opcode() == IR_OPCODE::MOV && instruction.Source(0).IsImmediate();
    EXPECT_EQ(masks, 1u) << "only the first message needed one";
    EXPECT_EQ(bench.PrintOutputWrites().size(), 3u);
}

TEST(HullSimdArrays, ManyIndexedOutputsOpenTheArrayMemoryAndTheArraysFollowInBothPhases)
{
    // Nine outputs of the phase, one of them indexed, live in memory from its start, four registers each; the array of
    // three elements follows them. Without the layout the array had no elements and began at 0, under the outputs.
    const auto declare = [](CShader& phase) {
        for (uint32_t output = 0; output < 9; ++output)
            phase.DeclareOutput(output, SHADER_USAGE::NONE, output, SHADER_MASK::XYZW);
        phase.GetOutputDeclarations()->SetIndexed(0, true);
        phase.DeclareIndexedTemporaryArray(0, 3);
        phase.AddIndexedTemporaryArrayMask(0, SHADER_MASK::X);
    };
    for (const bool isControlPointPhase : {true, false})
    {
        SCOPED_TRACE(isControlPointPhase ? "control points" : "patch constants");
        SHullBench bench(HullShader("hs_control_point_phase; ret\nhs_fork_phase; ret"));
        CSimdStageTranslator* layer = nullptr;
        if (isControlPointPhase)
        {
            declare(*bench.Hull().GetControlPointPhase());
            layer = &bench.ControlPointLayer();
        }
        else
        {
            declare(*bench.Hull().GetForkPhase(0));
            layer = &bench.ForkLayer(0);
        }
        ASSERT_TRUE(layer->LayoutDeclaredArrays().Succeeded());
        ASSERT_EQ(bench.map.GetInstanceCount() * bench.map.GetRowCount(), 1u);
        EXPECT_EQ(bench.map.GetArrayElementCount(0), 3u);
        EXPECT_EQ(bench.map.GetArrayMemorySlot(0), 9u * 4);
        EXPECT_EQ(bench.map.MemoryLayout().Total(), 9u * 4 + 3 * 4);
    }
}

// ---- Whole programs

TEST(HullSimdProgram, EachPhaseRunsItsBodyBetweenItsPrologueAndItsWrites)
{
    // Two input control points of registers 0 to 3, pushed as pairs in0 .. in3; three output control points of o0 unless a
    // row says otherwise. A control-point thread saves the payload header, gives each lane its output control point id
    // (the thread's instance, bits 17 to 23 of header element 2, times 8, plus the lane), runs the body for the lanes
    // below the count and writes the lane's o0 at slot P + 2 + A x id = 2 + 2 id. A patch-constant thread takes its
    // instance and its patch's handle from the header, zeroes its outputs and the header rows, stages the factors into
    // header words 7 to 4 (the checks of the rounded factors follow under the workaround) and sends each pair of outputs in
    // a lane of its own from slot 2; every write of an output gives the output a fresh register, so a zeroed register that
    // the body replaced keeps its number.
    struct SCase
    {
        const char* name;
        const char* phases;
        bool isPatchConstant;
        bool singleInstance;
        std::string ir;
        bool passesThrough = false;
        uint32_t outputControlPoints = 3;
    };
    // The control-point prologue up to the body: the zero, the declared temporary, the header's element 1, the ids of a
    // thread that runs eight lanes of the patch, the saved header and the handle from it.
    const std::string controlPointEntry = "MOV (8) r0 = #0\n"
                                          "COPY (8) t0.x = r0\n"
                                          "COPY (8) t0.y = r0\n"
                                          "COPY (8) t0.z = r0\n"
                                          "COPY (8) t0.w = r0\n"
                                          "BROADCAST (8) src = h.1\n"
                                          "BROADCAST (8) id = h.2\n"
                                          "SHR (8) id = id #0xe\n"
                                          "AND (8) id = id #0x3f8\n"
                                          "LANE_ID (8) r8 =\n"
                                          "ADD_I32 (8) id = r8 id\n"
                                          "COPY (8) nomask saved = h\n"
                                          "BROADCAST (8) handle = saved.0\n";
    // Pair t of the pushed control points goes to lane t, rows 0 to 7 of the message, which lands at slot 2 + 2t.
    const std::string passedPairs = [] {
        std::string text = "MOV (8) offs = #0x2\n";
        char line[96];
        for (uint32_t lane = 1; lane < 8; ++lane)
        {
            std::snprintf(line, sizeof(line), "INSERT_ELEMENT (8) nomask offs = offs #%#x #%#x\n", lane, 2 + 2 * lane);
            text += line;
        }
        for (uint32_t pair = 0; pair < 4; ++pair)
        {
            for (uint32_t row = 0; row < 8; ++row)
            {
                std::snprintf(line, sizeof(line), "INSERT_ELEMENT (8) nomask m%u = m%u #%#x in%u.%u\n", row, row, pair, pair,
                              row);
                text += line;
            }
        }
        return text;
    }();
    const SCase cases[] = {
        {"control points, lanes 0 to 2 of each thread",
         "hs_control_point_phase; dcl_input vicp[2][0].xyzw; dcl_output o0.xyzw; mov o0.xyzw, vicp[1][0].xyzw; ret", false, false,
         "MOV (8) r0 = #0\n"
         "COPY (8) t0.x = r0\n"
         "COPY (8) t0.y = r0\n"
         "COPY (8) t0.z = r0\n"
         "COPY (8) t0.w = r0\n"
         "BROADCAST (8) src = h.1\n"
         "BROADCAST (8) id = h.2\n"
         "SHR (8) id = id #0xe\n"
         "AND (8) id = id #0x3f8\n"
         "LANE_ID (8) r8 =\n"
         "ADD_I32 (8) id = r8 id\n"
         "COPY (8) nomask saved = h\n"
         "BROADCAST (8) handle = saved.0\n"
         "CMP_U32 (8) flag = id #0x3\n"
         "IF (8) = #0x1 #0x1 flag\n"
         "BROADCAST (8) r13 = in2.0\n"
         "BROADCAST (8) r14 = in2.1\n"
         "BROADCAST (8) r15 = in2.2\n"
         "BROADCAST (8) r16 = in2.3\n"
         "COPY (8) o0.x = r13\n"
         "COPY (8) o0.y = r14\n"
         "COPY (8) o0.z = r15\n"
         "COPY (8) o0.w = r16\n"
         "MAD_U32 (8) offs fix0 = id #0x2 #0x2\n"
         "OUTPUT_WRITE (8) fix0:x6 = handle offs o0.x o0.y o0.z o0.w @0\n"
         "LABEL (0) = #0x1\n"
         "END_IF (8) = #0x2\n"
         "LABEL (0) = #0x2\n"
         "COPY (8) nomask h = saved\n"},
        {"control points, one thread",
         "hs_control_point_phase; dcl_input vicp[2][0].xyzw; dcl_output o0.xyzw; mov o0.xyzw, vicp[1][0].xyzw; ret", false, true,
         "MOV (8) r0 = #0\n"
         "COPY (8) t0.x = r0\n"
         "COPY (8) t0.y = r0\n"
         "COPY (8) t0.z = r0\n"
         "COPY (8) t0.w = r0\n"
         "BROADCAST (8) src = h.1\n"
         "LANE_ID (8) id =\n"
         "COPY (8) nomask saved = h\n"
         "BROADCAST (8) handle = saved.0\n"
         "CMP_U32 (8) flag = id #0x3\n"
         "IF (8) = #0x1 #0x1 flag\n"
         "BROADCAST (8) r12 = in2.0\n"
         "BROADCAST (8) r13 = in2.1\n"
         "BROADCAST (8) r14 = in2.2\n"
         "BROADCAST (8) r15 = in2.3\n"
         "COPY (8) o0.x = r12\n"
         "COPY (8) o0.y = r13\n"
         "COPY (8) o0.z = r14\n"
         "COPY (8) o0.w = r15\n"
         "MAD_U32 (8) offs fix0 = id #0x2 #0x2\n"
         "OUTPUT_WRITE (8) fix0:x6 = handle offs o0.x o0.y o0.z o0.w @0\n"
         "LABEL (0) = #0x1\n"
         "END_IF (8) = #0x2\n"
         "LABEL (0) = #0x2\n"
         "COPY (8) nomask h = saved\n"},
        {"the factors",
         "hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20;"
         "mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret",
         true, true,
         "MOV (8) r0 = #0\n"
         "MOV (8) o0.y = #0\n"
         "MOV (8) o0.z = #0\n"
         "MOV (8) o0.w = #0\n"
         "MOV (8) r4 = #0\n"
         "MOV (8) o1.y = #0\n"
         "MOV (8) o1.z = #0\n"
         "MOV (8) o1.w = #0\n"
         "MOV (8) r8 = #0\n"
         "MOV (8) o2.y = #0\n"
         "MOV (8) o2.z = #0\n"
         "MOV (8) o2.w = #0\n"
         "MOV (8) r12 = #0\n"
         "MOV (8) o3.y = #0\n"
         "MOV (8) o3.z = #0\n"
         "MOV (8) o3.w = #0\n"
         "MOV (8) hdr1.x = #0\n"
         "MOV (8) hdr1.y = #0\n"
         "MOV (8) hdr1.z = #0\n"
         "MOV (8) hdr1.w = #0\n"
         "MOV (8) hdr0.x = #0\n"
         "MOV (8) hdr0.y = #0\n"
         "MOV (8) hdr0.z = #0\n"
         "MOV (8) hdr0.w = #0\n"
         "BROADCAST (8) src = h.1\n"
         "BROADCAST (8) inst = h.2\n"
         "SHR (8) inst = inst #0x11\n"
         "AND (8) nomask inst = inst #0x7f\n"
         "BROADCAST (8) handle = h.0\n"
         "AND (8) handle = handle #0xffff\n"
         "COPY (8) nomask saved = h\n"
         "INSERT_ELEMENT (8) nomask h = h #0x2 #0\n"
         "MOV (8) o0.x = #0x3f800000\n"
         "MOV (8) o1.x = #0x40000000\n"
         "MOV (8) o2.x = #0x40400000\n"
         "MOV (8) o3.x = #0x40800000\n"
         "COPY (8) d4.x = o3.x\n"
         "COPY (8) d5.x = o2.x\n"
         "COPY (8) d6.x = o1.x\n"
         "COPY (8) d7.x = o0.x\n"
         "MOV (8) hdr1.x = d4.x\n"
         "MOV (8) hdr1.y = d5.x\n"
         "MOV (8) hdr1.z = d6.x\n"
         "MOV (8) hdr1.w = d7.x\n"
         "CEIL_F32 (8) r49 = hdr0.x\n"
         "F32_TO_U32 (8) r49 = r49\n"
         "CEIL_F32 (8) r51 = hdr0.y\n"
         "F32_TO_U32 (8) r51 = r51\n"
         "CEIL_F32 (8) r53 = hdr0.z\n"
         "F32_TO_U32 (8) r53 = r53\n"
         "CEIL_F32 (8) r55 = hdr0.w\n"
         "F32_TO_U32 (8) r55 = r55\n"
         "CEIL_F32 (8) r50 = hdr1.x\n"
         "F32_TO_U32 (8) r50 = r50\n"
         "CEIL_F32 (8) r52 = hdr1.y\n"
         "F32_TO_U32 (8) r52 = r52\n"
         "CEIL_F32 (8) r54 = hdr1.z\n"
         "F32_TO_U32 (8) r54 = r54\n"
         "CEIL_F32 (8) r56 = hdr1.w\n"
         "F32_TO_U32 (8) r56 = r56\n"
         "MAX_U32 (8) r53 = r53 #0x2\n"
         "MAX_U32 (8) r55 = r55 #0x2\n"
         "MIN_U32 (8) r49 = r53 r55\n"
         "CMP_U32 (8) f57 = r49 #0x2\n"
         "IF (8) = #0x1 #0x1 f57\n"
         "CMP_U32 (8) f58 = r53 r55\n"
         "ADD_U32 (8) r50 = r50 #0x1 f58\n"
         "AND (8) r50 = r50 #0xfffffffe f58\n"
         "ADD_U32 (8) r52 = r52 #0x1 f58\n"
         "AND (8) r52 = r52 #0xfffffffe f58\n"
         "ADD_U32 (8) r54 = r54 #0x1 f58\n"
         "AND (8) r54 = r54 #0xfffffffe f58\n"
         "ADD_U32 (8) r56 = r56 #0x1 f58\n"
         "AND (8) r56 = r56 #0xfffffffe f58\n"
         "MAX_U32 (8) r49 = r50 r54\n"
         "MAX_U32 (8) r51 = r52 r56\n"
         "ADD_U32 (8) r49 = r50 r54 f58\n"
         "ADD_U32 (8) r51 = r52 r56 f58\n"
         "ADD_U32 (8) r49 = r49 r51\n"
         "CMP_U32 (8) f59 = r49 #0xb\n"
         "FLAG_TO_LANES (8) r60 = f59\n"
         "LANES_TO_FLAG (8) none flag = r60\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "ELSE (8) = #0x2\n"
         "LABEL (0) = #0x1\n"
         "ADD_I32 (8) r49 = r53 #0xffffffff\n"
         "MUL_WIDE_I32 (8) r62 r49 fix0 = r49 #0x3\n"
         "ADD_I32 (8) r51 = r55 #0xffffffff\n"
         "MUL_WIDE_I32 (8) r63 r51 fix0 = r51 #0x3\n"
         "CMP_I32 (8) f59 = r50 r51\n"
         "CMP_I32 (8) f58 = r52 r49\n"
         "CMP_I32 (8) f64 = r54 r51\n"
         "CMP_I32 (8) f65 = r56 r49\n"
         "FLAG_TO_LANES (8) r66 = f59\n"
         "LANES_TO_FLAG (8) none flag = r66\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r67 = f58\n"
         "LANES_TO_FLAG (8) none flag = r67\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r68 = f64\n"
         "LANES_TO_FLAG (8) none flag = r68\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r69 = f65\n"
         "LANES_TO_FLAG (8) none flag = r69\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "CMP_U32 (8) f57 = hdr0.x #0\n"
         "IF (8) = #0x3 #0x3 f57\n"
         "ADD_I32 (8) r49 = r53 #0xfffffffe\n"
         "ADD_I32 (8) r51 = r55 #0xfffffffe\n"
         "ADD_I32 (8) r50 = r50 #0x1\n"
         "MUL_WIDE_I32 (8) r72 r50 fix0 = r50 #0x4\n"
         "ADD_I32 (8) r52 = r52 #0x1\n"
         "MUL_WIDE_I32 (8) r73 r52 fix0 = r52 #0x4\n"
         "ADD_I32 (8) r54 = r54 #0x1\n"
         "MUL_WIDE_I32 (8) r74 r54 fix0 = r54 #0x4\n"
         "ADD_I32 (8) r56 = r56 #0x1\n"
         "MUL_WIDE_I32 (8) r75 r56 fix0 = r56 #0x4\n"
         "CMP_I32 (8) f76 = r51 r50\n"
         "CMP_I32 (8) f77 = r49 r52\n"
         "CMP_I32 (8) f78 = r51 r54\n"
         "CMP_I32 (8) f79 = r49 r56\n"
         "FLAG_TO_LANES (8) r80 = f76\n"
         "LANES_TO_FLAG (8) none flag = r80\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r81 = f77\n"
         "LANES_TO_FLAG (8) none flag = r81\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r82 = f78\n"
         "LANES_TO_FLAG (8) none flag = r82\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r83 = f79\n"
         "LANES_TO_FLAG (8) none flag = r83\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "LABEL (0) = #0x3\n"
         "END_IF (8) = #0x2\n"
         "LABEL (0) = #0x2\n"
         "END_IF (8) = #0x4\n"
         "LABEL (0) = #0x4\n"
         "BROADCAST (8) nomask handle = handle.0\n"
         "MOV (8) nomask m0 = #0\n"
         "MOV (8) nomask m1 = #0\n"
         "MOV (8) nomask m2 = #0\n"
         "MOV (8) nomask m3 = #0\n"
         "MOV (8) nomask m4 = #0\n"
         "MOV (8) nomask m5 = #0\n"
         "MOV (8) nomask m6 = #0\n"
         "MOV (8) nomask m7 = #0\n"
         "INSERT_ELEMENT (8) nomask m0 = m0 #0 o0.x.0\n"
         "INSERT_ELEMENT (8) nomask m4 = m4 #0 o1.x.0\n"
         "INSERT_ELEMENT (8) nomask m0 = m0 #0x1 o2.x.0\n"
         "INSERT_ELEMENT (8) nomask m4 = m4 #0x1 o3.x.0\n"
         "MOV (8) nomask r92 = #0\n"
         "INSERT_ELEMENT (8) nomask r92 = r92 #0 #0xff0000\n"
         "INSERT_ELEMENT (8) nomask r92 = r92 #0x1 #0xff0000\n"
         "MOV (8) nomask offs = #0\n"
         "INSERT_ELEMENT (8) nomask offs = offs #0 #0\n"
         "INSERT_ELEMENT (8) nomask offs = offs #0x1 #0x2\n"
         "OUTPUT_WRITE (8) nomask fix0:x11 = handle offs r92 m0 m1 m2 m3 m4 m5 m6 m7 @2 last\n"
         "COPY (8) nomask h = saved\n"
         "WRITE_FIXED_REGISTER (8) = hp.0 hdr0.x\n"
         "WRITE_FIXED_REGISTER (8) = hp.4 hdr1.x\n"
         "WRITE_FIXED_REGISTER (8) = hp.5 hdr1.y\n"
         "WRITE_FIXED_REGISTER (8) = hp.6 hdr1.z\n"
         "WRITE_FIXED_REGISTER (8) = hp.7 hdr1.w\n"},
        {"an instanced phase",
         "hs_fork_phase; dcl_fork_instance_count 3; dcl_input fork_instance_id; dcl_output_siv o0.x, 17;"
         "dcl_output_siv o3.x, 20; utof o0.x, fork_instance_id; mov o3.x, l(4.0); ret",
         true, false,
         "MOV (8) r0 = #0\n"
         "MOV (8) o0.y = #0\n"
         "MOV (8) o0.z = #0\n"
         "MOV (8) o0.w = #0\n"
         "MOV (8) r4 = #0\n"
         "MOV (8) o3.y = #0\n"
         "MOV (8) o3.z = #0\n"
         "MOV (8) o3.w = #0\n"
         "MOV (8) hdr1.x = #0\n"
         "MOV (8) hdr1.y = #0\n"
         "MOV (8) hdr1.z = #0\n"
         "MOV (8) hdr1.w = #0\n"
         "MOV (8) hdr0.x = #0\n"
         "MOV (8) hdr0.y = #0\n"
         "MOV (8) hdr0.z = #0\n"
         "MOV (8) hdr0.w = #0\n"
         "BROADCAST (8) src = h.1\n"
         "BROADCAST (8) inst = h.2\n"
         "SHR (8) inst = inst #0x11\n"
         "AND (8) nomask inst = inst #0x7f\n"
         "BROADCAST (8) handle = h.0\n"
         "AND (8) handle = handle #0xffff\n"
         "COPY (8) nomask saved = h\n"
         "INSERT_ELEMENT (8) nomask h = h #0x2 #0\n"
         "MOV (8) r21 = inst\n"
         "MOV (8) r22 = inst\n"
         "MOV (8) r23 = inst\n"
         "MOV (8) r24 = inst\n"
         "U32_TO_F32 (8) o0.x = r21\n"
         "MOV (8) o3.x = #0x40800000\n"
         "COPY (8) d4.x = o3.x\n"
         "COPY (8) d7.x = o0.x\n"
         "MOV (8) hdr1.x = d4.x\n"
         "MOV (8) hdr1.w = d7.x\n"
         "CEIL_F32 (8) r35 = hdr0.x\n"
         "F32_TO_U32 (8) r35 = r35\n"
         "CEIL_F32 (8) r37 = hdr0.y\n"
         "F32_TO_U32 (8) r37 = r37\n"
         "CEIL_F32 (8) r39 = hdr0.z\n"
         "F32_TO_U32 (8) r39 = r39\n"
         "CEIL_F32 (8) r41 = hdr0.w\n"
         "F32_TO_U32 (8) r41 = r41\n"
         "CEIL_F32 (8) r36 = hdr1.x\n"
         "F32_TO_U32 (8) r36 = r36\n"
         "CEIL_F32 (8) r38 = hdr1.y\n"
         "F32_TO_U32 (8) r38 = r38\n"
         "CEIL_F32 (8) r40 = hdr1.z\n"
         "F32_TO_U32 (8) r40 = r40\n"
         "CEIL_F32 (8) r42 = hdr1.w\n"
         "F32_TO_U32 (8) r42 = r42\n"
         "MAX_U32 (8) r39 = r39 #0x2\n"
         "MAX_U32 (8) r41 = r41 #0x2\n"
         "MIN_U32 (8) r35 = r39 r41\n"
         "CMP_U32 (8) f43 = r35 #0x2\n"
         "IF (8) = #0x1 #0x1 f43\n"
         "CMP_U32 (8) f44 = r39 r41\n"
         "ADD_U32 (8) r36 = r36 #0x1 f44\n"
         "AND (8) r36 = r36 #0xfffffffe f44\n"
         "ADD_U32 (8) r38 = r38 #0x1 f44\n"
         "AND (8) r38 = r38 #0xfffffffe f44\n"
         "ADD_U32 (8) r40 = r40 #0x1 f44\n"
         "AND (8) r40 = r40 #0xfffffffe f44\n"
         "ADD_U32 (8) r42 = r42 #0x1 f44\n"
         "AND (8) r42 = r42 #0xfffffffe f44\n"
         "MAX_U32 (8) r35 = r36 r40\n"
         "MAX_U32 (8) r37 = r38 r42\n"
         "ADD_U32 (8) r35 = r36 r40 f44\n"
         "ADD_U32 (8) r37 = r38 r42 f44\n"
         "ADD_U32 (8) r35 = r35 r37\n"
         "CMP_U32 (8) f45 = r35 #0xb\n"
         "FLAG_TO_LANES (8) r46 = f45\n"
         "LANES_TO_FLAG (8) none flag = r46\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "ELSE (8) = #0x2\n"
         "LABEL (0) = #0x1\n"
         "ADD_I32 (8) r35 = r39 #0xffffffff\n"
         "MUL_WIDE_I32 (8) r48 r35 fix0 = r35 #0x3\n"
         "ADD_I32 (8) r37 = r41 #0xffffffff\n"
         "MUL_WIDE_I32 (8) r49 r37 fix0 = r37 #0x3\n"
         "CMP_I32 (8) f45 = r36 r37\n"
         "CMP_I32 (8) f44 = r38 r35\n"
         "CMP_I32 (8) f50 = r40 r37\n"
         "CMP_I32 (8) f51 = r42 r35\n"
         "FLAG_TO_LANES (8) r52 = f45\n"
         "LANES_TO_FLAG (8) none flag = r52\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r53 = f44\n"
         "LANES_TO_FLAG (8) none flag = r53\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r54 = f50\n"
         "LANES_TO_FLAG (8) none flag = r54\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r55 = f51\n"
         "LANES_TO_FLAG (8) none flag = r55\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "CMP_U32 (8) f43 = hdr0.x #0\n"
         "IF (8) = #0x3 #0x3 f43\n"
         "ADD_I32 (8) r35 = r39 #0xfffffffe\n"
         "ADD_I32 (8) r37 = r41 #0xfffffffe\n"
         "ADD_I32 (8) r36 = r36 #0x1\n"
         "MUL_WIDE_I32 (8) r58 r36 fix0 = r36 #0x4\n"
         "ADD_I32 (8) r38 = r38 #0x1\n"
         "MUL_WIDE_I32 (8) r59 r38 fix0 = r38 #0x4\n"
         "ADD_I32 (8) r40 = r40 #0x1\n"
         "MUL_WIDE_I32 (8) r60 r40 fix0 = r40 #0x4\n"
         "ADD_I32 (8) r42 = r42 #0x1\n"
         "MUL_WIDE_I32 (8) r61 r42 fix0 = r42 #0x4\n"
         "CMP_I32 (8) f62 = r37 r36\n"
         "CMP_I32 (8) f63 = r35 r38\n"
         "CMP_I32 (8) f64 = r37 r40\n"
         "CMP_I32 (8) f65 = r35 r42\n"
         "FLAG_TO_LANES (8) r66 = f62\n"
         "LANES_TO_FLAG (8) none flag = r66\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r67 = f63\n"
         "LANES_TO_FLAG (8) none flag = r67\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r68 = f64\n"
         "LANES_TO_FLAG (8) none flag = r68\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r69 = f65\n"
         "LANES_TO_FLAG (8) none flag = r69\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "LABEL (0) = #0x3\n"
         "END_IF (8) = #0x2\n"
         "LABEL (0) = #0x2\n"
         "END_IF (8) = #0x4\n"
         "LABEL (0) = #0x4\n"
         "MOV (8) r70 = #0x910000\n"
         "OUTPUT_WRITE (8) fix0:x10 = handle r70 hdr0.x hdr0.y hdr0.z hdr0.w hdr1.x hdr1.y hdr1.z hdr1.w @0\n"
         "BROADCAST (8) nomask handle = handle.0\n"
         "MOV (8) nomask m0 = #0\n"
         "MOV (8) nomask m1 = #0\n"
         "MOV (8) nomask m2 = #0\n"
         "MOV (8) nomask m3 = #0\n"
         "MOV (8) nomask m4 = #0\n"
         "MOV (8) nomask m5 = #0\n"
         "MOV (8) nomask m6 = #0\n"
         "MOV (8) nomask m7 = #0\n"
         "INSERT_ELEMENT (8) nomask m0 = m0 #0 o0.x.0\n"
         "INSERT_ELEMENT (8) nomask m4 = m4 #0x1 o3.x.0\n"
         "MOV (8) nomask r79 = #0\n"
         "INSERT_ELEMENT (8) nomask r79 = r79 #0 #0xff0000\n"
         "INSERT_ELEMENT (8) nomask r79 = r79 #0x1 #0xff0000\n"
         "MOV (8) nomask offs = #0\n"
         "INSERT_ELEMENT (8) nomask offs = offs #0 #0\n"
         "INSERT_ELEMENT (8) nomask offs = offs #0x1 #0x2\n"
         "OUTPUT_WRITE (8) nomask fix0:x11 = handle offs r79 m0 m1 m2 m3 m4 m5 m6 m7 @2 last\n"
         "COPY (8) nomask h = saved\n"},
        // A phase that passes its control points through copies the pushed pairs, eight to a message, behind the header.
        {"control points passed through",
         "hs_control_point_phase; dcl_input vicp[2][0].xyzw; dcl_input vicp[2][1].xyzw; dcl_input vicp[2][2].xyzw;"
         "dcl_input vicp[2][3].xyzw; ret",
         false, false,
         controlPointEntry + passedPairs +
             "OUTPUT_WRITE (8) fix0:x10 = handle offs m0 m1 m2 m3 m4 m5 m6 m7 @0 last\n"
             "COPY (8) nomask h = saved\n",
         true},
        // One thread runs twelve output control points as two rounds of eight lanes: the loop takes labels 1 to 3 and the
        // conditional label 4, steps the ids by 8 and goes back to label 1 while an id is below 12, the compare's flag.
        {"twelve control points in one thread",
         "hs_control_point_phase; dcl_input vicp[2][0].xyzw; dcl_output o0.xyzw; mov o0.xyzw, vicp[1][0].xyzw; ret", false, true,
         "MOV (8) r0 = #0\n"
         "COPY (8) t0.x = r0\n"
         "COPY (8) t0.y = r0\n"
         "COPY (8) t0.z = r0\n"
         "COPY (8) t0.w = r0\n"
         "BROADCAST (8) src = h.1\n"
         "LANE_ID (8) id =\n"
         "COPY (8) nomask saved = h\n"
         "BROADCAST (8) handle = saved.0\n"
         "LOOP (8) =\n"
         "LABEL (0) = #0x1\n"
         "BROADCAST (8) r11 = in2.0\n"
         "BROADCAST (8) r12 = in2.1\n"
         "BROADCAST (8) r13 = in2.2\n"
         "BROADCAST (8) r14 = in2.3\n"
         "COPY (8) o0.x = r11\n"
         "COPY (8) o0.y = r12\n"
         "COPY (8) o0.z = r13\n"
         "COPY (8) o0.w = r14\n"
         "MAD_U32 (8) offs fix0 = id #0x2 #0x2\n"
         "OUTPUT_WRITE (8) fix0:x6 = handle offs o0.x o0.y o0.z o0.w @0\n"
         "ADD_I32 (8) id = id #0x8\n"
         "LABEL (0) = #0x2\n"
         "LABEL (0) = #0x4\n"
         "CMP_U32 (8) loop flag = id #0xc\n"
         "END_LOOP_IF (8) = #0x1 flag\n"
         "LABEL (0) = #0x3\n"
         "COPY (8) nomask h = saved\n",
         false, 12},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SHullBench bench(HullShader(test.phases, test.outputControlPoints));
        if (test.passesThrough)
            bench.Hull().GetControlPointPhase()->GetPhaseData().isPayloadPassThrough = true;
        CHullShaderSimdTranslator& layer =
            test.isPatchConstant ? static_cast<CHullShaderSimdTranslator&>(bench.ForkLayer(0, 0, test.singleInstance))
                                 : bench.ControlPointLayer(1, test.singleInstance);
        CHullPhase& phase = test.isPatchConstant ? static_cast<CHullPhase&>(*bench.Hull().GetForkPhase(0))
                                                 : static_cast<CHullPhase&>(*bench.Hull().GetControlPointPhase());
        // The phase's instructions as the main function that the compile gives the layer.
        CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        ASSERT_TRUE(main);
        main->SetInstructions(*TARN::Test::Assemble(TARN::Test::PrintIL(phase.GetMainList())));
        ASSERT_TRUE(phase.AddFunction(*main).Succeeded());
        ASSERT_TRUE(layer.BeginFunction(*main, bench.block).Succeeded());
        EXPECT_EQ(bench.Text(), test.ir);
    }
}

} // namespace
} // namespace TARN
