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

    CHullControlPointSimdTranslator& ControlPointLayer(uint32_t instances = 1, bool singleInstance = false)
    {
        if (!controlPoints)
        {
            EXPECT_TRUE(CreateHullControlPointSimdTranslator(controlPoints, target.GetWorkarounds(), target.GetPlatform(),
                                                             *Hull().GetControlPointPhase(), map, instances, 0, singleInstance,
                                                             key)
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

    static std::string Hex(uint32_t value)
    {
        char text[16];
        std::snprintf(text, sizeof(text), "%x", value);
        return text;
    }

    Test::CTranslatedShader translated;
    CTestTarget target;
    SHullShaderKey key = {};
    CSimdRegisterMapHull map;
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CHullPatchConstantSimdTranslator> patchConstants;
    CRefPtr<CHullControlPointSimdTranslator> controlPoints;
    CIRInstructionList block{pool};
};

/// A hull shader whose phases the test gives, with three input and output control points of registers 0 to 3.
SD3D10Shader HullShader(const std::string& phases)
{
    SD3D10Shader source = AssembleD3D10(
        "hs_5_0; hs_decls; dcl_input_control_point_count.mode(2); dcl_output_control_point_count.mode(3)\n" + phases);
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
    // Three output control points of o0; the patch-constant phases write a triangle's factors. Output writes show their
    // offsets; registers keep their numbers.
    struct SCase
    {
        const char* name;
        const char* phases;
        bool isPatchConstant;
        bool singleInstance;
        std::string ir;
    };
    const SCase cases[] = {
        {"control points, lanes 0 to 2 of each thread",
         "hs_control_point_phase; dcl_input vicp[2][0].xyzw; dcl_output o0.xyzw; mov o0.xyzw, vicp[1][0].xyzw; ret", false, false,
         "MOV (8) r0 = #0\n"
         "COPY (8) r1 = r0\n"
         "COPY (8) r2 = r0\n"
         "COPY (8) r3 = r0\n"
         "COPY (8) r4 = r0\n"
         "BROADCAST (8) r6 = r5.1\n"
         "BROADCAST (8) r7 = r5.2\n"
         "SHR (8) r7 = r7 #0xe\n"
         "AND (8) r7 = r7 #0x3f8\n"
         "LANE_ID (8) r8 =\n"
         "ADD_I32 (8) r7 = r8 r7\n"
         "COPY (8) r9 = r5\n"
         "BROADCAST (8) r10 = r9.0\n"
         "CMP_U32 (8) f11 = r7 #0x3\n"
         "IF (8) = #0x1 #0x1 f11\n"
         "BROADCAST (8) r13 = r12.0\n"
         "BROADCAST (8) r14 = r12.1\n"
         "BROADCAST (8) r15 = r12.2\n"
         "BROADCAST (8) r16 = r12.3\n"
         "COPY (8) r17 = r13\n"
         "COPY (8) r18 = r14\n"
         "COPY (8) r19 = r15\n"
         "COPY (8) r20 = r16\n"
         "MAD_U32 (8) r21 r22 = r7 #0x2 #0x2\n"
         "OUTPUT_WRITE (8) r22:x6 = r10 r21 r17 r18 r19 r20 @0\n"
         "LABEL (0) = #0x1\n"
         "END_IF (8) = #0x2\n"
         "LABEL (0) = #0x2\n"
         "COPY (8) r5 = r9\n"},
        {"control points, one thread",
         "hs_control_point_phase; dcl_input vicp[2][0].xyzw; dcl_output o0.xyzw; mov o0.xyzw, vicp[1][0].xyzw; ret", false, true,
         "MOV (8) r0 = #0\n"
         "COPY (8) r1 = r0\n"
         "COPY (8) r2 = r0\n"
         "COPY (8) r3 = r0\n"
         "COPY (8) r4 = r0\n"
         "BROADCAST (8) r6 = r5.1\n"
         "LANE_ID (8) r7 =\n"
         "COPY (8) r8 = r5\n"
         "BROADCAST (8) r9 = r8.0\n"
         "CMP_U32 (8) f10 = r7 #0x3\n"
         "IF (8) = #0x1 #0x1 f10\n"
         "BROADCAST (8) r12 = r11.0\n"
         "BROADCAST (8) r13 = r11.1\n"
         "BROADCAST (8) r14 = r11.2\n"
         "BROADCAST (8) r15 = r11.3\n"
         "COPY (8) r16 = r12\n"
         "COPY (8) r17 = r13\n"
         "COPY (8) r18 = r14\n"
         "COPY (8) r19 = r15\n"
         "MAD_U32 (8) r20 r21 = r7 #0x2 #0x2\n"
         "OUTPUT_WRITE (8) r21:x6 = r9 r20 r16 r17 r18 r19 @0\n"
         "LABEL (0) = #0x1\n"
         "END_IF (8) = #0x2\n"
         "LABEL (0) = #0x2\n"
         "COPY (8) r5 = r8\n"},
        {"the factors",
         "hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20;"
         "mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret",
         true, true,
         "MOV (8) r0 = #0\n"
         "MOV (8) r1 = #0\n"
         "MOV (8) r2 = #0\n"
         "MOV (8) r3 = #0\n"
         "MOV (8) r4 = #0\n"
         "MOV (8) r5 = #0\n"
         "MOV (8) r6 = #0\n"
         "MOV (8) r7 = #0\n"
         "MOV (8) r8 = #0\n"
         "MOV (8) r9 = #0\n"
         "MOV (8) r10 = #0\n"
         "MOV (8) r11 = #0\n"
         "MOV (8) r12 = #0\n"
         "MOV (8) r13 = #0\n"
         "MOV (8) r14 = #0\n"
         "MOV (8) r15 = #0\n"
         "MOV (8) r16 = #0\n"
         "MOV (8) r17 = #0\n"
         "MOV (8) r18 = #0\n"
         "MOV (8) r19 = #0\n"
         "MOV (8) r20 = #0\n"
         "MOV (8) r21 = #0\n"
         "MOV (8) r22 = #0\n"
         "MOV (8) r23 = #0\n"
         "BROADCAST (8) r25 = r24.1\n"
         "BROADCAST (8) r26 = r24.2\n"
         "SHR (8) r26 = r26 #0x11\n"
         "AND (8) r26 = r26 #0x7f\n"
         "BROADCAST (8) r27 = r24.0\n"
         "AND (8) r27 = r27 #0xffff\n"
         "COPY (8) r28 = r24\n"
         "INSERT_ELEMENT (8) nomask r24 = r24 #0x2 #0\n"
         "MOV (8) r29 = #0x3f800000\n"
         "MOV (8) r33 = #0x40000000\n"
         "MOV (8) r37 = #0x40400000\n"
         "MOV (8) r41 = #0x40800000\n"
         "COPY (8) r45 = r41\n"
         "COPY (8) r46 = r37\n"
         "COPY (8) r47 = r33\n"
         "COPY (8) r48 = r29\n"
         "MOV (8) r16 = r45\n"
         "MOV (8) r17 = r46\n"
         "MOV (8) r18 = r47\n"
         "MOV (8) r19 = r48\n"
         "CEIL_F32 (8) r49 = r20\n"
         "F32_TO_U32 (8) r49 = r49\n"
         "CEIL_F32 (8) r51 = r21\n"
         "F32_TO_U32 (8) r51 = r51\n"
         "CEIL_F32 (8) r53 = r22\n"
         "F32_TO_U32 (8) r53 = r53\n"
         "CEIL_F32 (8) r55 = r23\n"
         "F32_TO_U32 (8) r55 = r55\n"
         "CEIL_F32 (8) r50 = r16\n"
         "F32_TO_U32 (8) r50 = r50\n"
         "CEIL_F32 (8) r52 = r17\n"
         "F32_TO_U32 (8) r52 = r52\n"
         "CEIL_F32 (8) r54 = r18\n"
         "F32_TO_U32 (8) r54 = r54\n"
         "CEIL_F32 (8) r56 = r19\n"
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
         "LANES_TO_FLAG (8) r95 f0 = r60\n"
         "OR (8) r20 = r20 #0x1 f61\n"
         "ELSE (8) = #0x2\n"
         "LABEL (0) = #0x1\n"
         "ADD_I32 (8) r49 = r53 #0xffffffff\n"
         "MUL_WIDE_I32 (8) r62 r49 r95 = r49 #0x3\n"
         "ADD_I32 (8) r51 = r55 #0xffffffff\n"
         "MUL_WIDE_I32 (8) r63 r51 r95 = r51 #0x3\n"
         "CMP_I32 (8) f59 = r50 r51\n"
         "CMP_I32 (8) f58 = r52 r49\n"
         "CMP_I32 (8) f64 = r54 r51\n"
         "CMP_I32 (8) f65 = r56 r49\n"
         "FLAG_TO_LANES (8) r66 = f59\n"
         "LANES_TO_FLAG (8) r95 f0 = r66\n"
         "OR (8) r20 = r20 #0x1 f61\n"
         "FLAG_TO_LANES (8) r67 = f58\n"
         "LANES_TO_FLAG (8) r95 f0 = r67\n"
         "OR (8) r20 = r20 #0x1 f61\n"
         "FLAG_TO_LANES (8) r68 = f64\n"
         "LANES_TO_FLAG (8) r95 f0 = r68\n"
         "OR (8) r20 = r20 #0x1 f61\n"
         "FLAG_TO_LANES (8) r69 = f65\n"
         "LANES_TO_FLAG (8) r95 f0 = r69\n"
         "OR (8) r20 = r20 #0x1 f61\n"
         "CMP_U32 (8) f57 = r20 #0\n"
         "IF (8) = #0x3 #0x3 f57\n"
         "ADD_I32 (8) r49 = r53 #0xfffffffe\n"
         "ADD_I32 (8) r51 = r55 #0xfffffffe\n"
         "ADD_I32 (8) r50 = r50 #0x1\n"
         "MUL_WIDE_I32 (8) r72 r50 r95 = r50 #0x4\n"
         "ADD_I32 (8) r52 = r52 #0x1\n"
         "MUL_WIDE_I32 (8) r73 r52 r95 = r52 #0x4\n"
         "ADD_I32 (8) r54 = r54 #0x1\n"
         "MUL_WIDE_I32 (8) r74 r54 r95 = r54 #0x4\n"
         "ADD_I32 (8) r56 = r56 #0x1\n"
         "MUL_WIDE_I32 (8) r75 r56 r95 = r56 #0x4\n"
         "CMP_I32 (8) f76 = r51 r50\n"
         "CMP_I32 (8) f77 = r49 r52\n"
         "CMP_I32 (8) f78 = r51 r54\n"
         "CMP_I32 (8) f79 = r49 r56\n"
         "FLAG_TO_LANES (8) r80 = f76\n"
         "LANES_TO_FLAG (8) r95 f0 = r80\n"
         "OR (8) r20 = r20 #0x1 f61\n"
         "FLAG_TO_LANES (8) r81 = f77\n"
         "LANES_TO_FLAG (8) r95 f0 = r81\n"
         "OR (8) r20 = r20 #0x1 f61\n"
         "FLAG_TO_LANES (8) r82 = f78\n"
         "LANES_TO_FLAG (8) r95 f0 = r82\n"
         "OR (8) r20 = r20 #0x1 f61\n"
         "FLAG_TO_LANES (8) r83 = f79\n"
         "LANES_TO_FLAG (8) r95 f0 = r83\n"
         "OR (8) r20 = r20 #0x1 f61\n"
         "LABEL (0) = #0x3\n"
         "END_IF (8) = #0x2\n"
         "LABEL (0) = #0x2\n"
         "END_IF (8) = #0x4\n"
         "LABEL (0) = #0x4\n"
         "BROADCAST (8) nomask r27 = r27.0\n"
         "MOV (8) nomask r84 = #0\n"
         "MOV (8) nomask r85 = #0\n"
         "MOV (8) nomask r86 = #0\n"
         "MOV (8) nomask r87 = #0\n"
         "MOV (8) nomask r88 = #0\n"
         "MOV (8) nomask r89 = #0\n"
         "MOV (8) nomask r90 = #0\n"
         "MOV (8) nomask r91 = #0\n"
         "INSERT_ELEMENT (8) nomask r84 = r84 #0 r29.0\n"
         "INSERT_ELEMENT (8) nomask r88 = r88 #0 r33.0\n"
         "INSERT_ELEMENT (8) nomask r84 = r84 #0x1 r37.0\n"
         "INSERT_ELEMENT (8) nomask r88 = r88 #0x1 r41.0\n"
         "MOV (8) nomask r92 = #0\n"
         "INSERT_ELEMENT (8) nomask r92 = r92 #0 #0xff0000\n"
         "INSERT_ELEMENT (8) nomask r92 = r92 #0x1 #0xff0000\n"
         "MOV (8) nomask r93 = #0\n"
         "INSERT_ELEMENT (8) nomask r93 = r93 #0 #0\n"
         "INSERT_ELEMENT (8) nomask r93 = r93 #0x1 #0x2\n"
         "OUTPUT_WRITE (8) nomask r95:x11 = r27 r93 r92 r84 r85 r86 r87 r88 r89 r90 r91 @2\n"
         "COPY (8) r24 = r28\n"
         "WRITE_FIXED_REGISTER (8) = r94.0 r20\n"
         "WRITE_FIXED_REGISTER (8) = r94.4 r16\n"
         "WRITE_FIXED_REGISTER (8) = r94.5 r17\n"
         "WRITE_FIXED_REGISTER (8) = r94.6 r18\n"
         "WRITE_FIXED_REGISTER (8) = r94.7 r19\n"},
        {"an instanced phase",
         "hs_fork_phase; dcl_fork_instance_count 3; dcl_input fork_instance_id; dcl_output_siv o0.x, 17;"
         "dcl_output_siv o3.x, 20; utof o0.x, fork_instance_id; mov o3.x, l(4.0); ret",
         true, false,
         "MOV (8) r0 = #0\n"
         "MOV (8) r1 = #0\n"
         "MOV (8) r2 = #0\n"
         "MOV (8) r3 = #0\n"
         "MOV (8) r4 = #0\n"
         "MOV (8) r5 = #0\n"
         "MOV (8) r6 = #0\n"
         "MOV (8) r7 = #0\n"
         "MOV (8) r8 = #0\n"
         "MOV (8) r9 = #0\n"
         "MOV (8) r10 = #0\n"
         "MOV (8) r11 = #0\n"
         "MOV (8) r12 = #0\n"
         "MOV (8) r13 = #0\n"
         "MOV (8) r14 = #0\n"
         "MOV (8) r15 = #0\n"
         "BROADCAST (8) r17 = r16.1\n"
         "BROADCAST (8) r18 = r16.2\n"
         "SHR (8) r18 = r18 #0x11\n"
         "AND (8) r18 = r18 #0x7f\n"
         "BROADCAST (8) r19 = r16.0\n"
         "AND (8) r19 = r19 #0xffff\n"
         "COPY (8) r20 = r16\n"
         "INSERT_ELEMENT (8) nomask r16 = r16 #0x2 #0\n"
         "MOV (8) r21 = r18\n"
         "MOV (8) r22 = r18\n"
         "MOV (8) r23 = r18\n"
         "MOV (8) r24 = r18\n"
         "U32_TO_F32 (8) r25 = r21\n"
         "MOV (8) r29 = #0x40800000\n"
         "COPY (8) r33 = r29\n"
         "COPY (8) r34 = r25\n"
         "MOV (8) r8 = r33\n"
         "MOV (8) r11 = r34\n"
         "CEIL_F32 (8) r35 = r12\n"
         "F32_TO_U32 (8) r35 = r35\n"
         "CEIL_F32 (8) r37 = r13\n"
         "F32_TO_U32 (8) r37 = r37\n"
         "CEIL_F32 (8) r39 = r14\n"
         "F32_TO_U32 (8) r39 = r39\n"
         "CEIL_F32 (8) r41 = r15\n"
         "F32_TO_U32 (8) r41 = r41\n"
         "CEIL_F32 (8) r36 = r8\n"
         "F32_TO_U32 (8) r36 = r36\n"
         "CEIL_F32 (8) r38 = r9\n"
         "F32_TO_U32 (8) r38 = r38\n"
         "CEIL_F32 (8) r40 = r10\n"
         "F32_TO_U32 (8) r40 = r40\n"
         "CEIL_F32 (8) r42 = r11\n"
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
         "LANES_TO_FLAG (8) r81 f0 = r46\n"
         "OR (8) r12 = r12 #0x1 f47\n"
         "ELSE (8) = #0x2\n"
         "LABEL (0) = #0x1\n"
         "ADD_I32 (8) r35 = r39 #0xffffffff\n"
         "MUL_WIDE_I32 (8) r48 r35 r81 = r35 #0x3\n"
         "ADD_I32 (8) r37 = r41 #0xffffffff\n"
         "MUL_WIDE_I32 (8) r49 r37 r81 = r37 #0x3\n"
         "CMP_I32 (8) f45 = r36 r37\n"
         "CMP_I32 (8) f44 = r38 r35\n"
         "CMP_I32 (8) f50 = r40 r37\n"
         "CMP_I32 (8) f51 = r42 r35\n"
         "FLAG_TO_LANES (8) r52 = f45\n"
         "LANES_TO_FLAG (8) r81 f0 = r52\n"
         "OR (8) r12 = r12 #0x1 f47\n"
         "FLAG_TO_LANES (8) r53 = f44\n"
         "LANES_TO_FLAG (8) r81 f0 = r53\n"
         "OR (8) r12 = r12 #0x1 f47\n"
         "FLAG_TO_LANES (8) r54 = f50\n"
         "LANES_TO_FLAG (8) r81 f0 = r54\n"
         "OR (8) r12 = r12 #0x1 f47\n"
         "FLAG_TO_LANES (8) r55 = f51\n"
         "LANES_TO_FLAG (8) r81 f0 = r55\n"
         "OR (8) r12 = r12 #0x1 f47\n"
         "CMP_U32 (8) f43 = r12 #0\n"
         "IF (8) = #0x3 #0x3 f43\n"
         "ADD_I32 (8) r35 = r39 #0xfffffffe\n"
         "ADD_I32 (8) r37 = r41 #0xfffffffe\n"
         "ADD_I32 (8) r36 = r36 #0x1\n"
         "MUL_WIDE_I32 (8) r58 r36 r81 = r36 #0x4\n"
         "ADD_I32 (8) r38 = r38 #0x1\n"
         "MUL_WIDE_I32 (8) r59 r38 r81 = r38 #0x4\n"
         "ADD_I32 (8) r40 = r40 #0x1\n"
         "MUL_WIDE_I32 (8) r60 r40 r81 = r40 #0x4\n"
         "ADD_I32 (8) r42 = r42 #0x1\n"
         "MUL_WIDE_I32 (8) r61 r42 r81 = r42 #0x4\n"
         "CMP_I32 (8) f62 = r37 r36\n"
         "CMP_I32 (8) f63 = r35 r38\n"
         "CMP_I32 (8) f64 = r37 r40\n"
         "CMP_I32 (8) f65 = r35 r42\n"
         "FLAG_TO_LANES (8) r66 = f62\n"
         "LANES_TO_FLAG (8) r81 f0 = r66\n"
         "OR (8) r12 = r12 #0x1 f47\n"
         "FLAG_TO_LANES (8) r67 = f63\n"
         "LANES_TO_FLAG (8) r81 f0 = r67\n"
         "OR (8) r12 = r12 #0x1 f47\n"
         "FLAG_TO_LANES (8) r68 = f64\n"
         "LANES_TO_FLAG (8) r81 f0 = r68\n"
         "OR (8) r12 = r12 #0x1 f47\n"
         "FLAG_TO_LANES (8) r69 = f65\n"
         "LANES_TO_FLAG (8) r81 f0 = r69\n"
         "OR (8) r12 = r12 #0x1 f47\n"
         "LABEL (0) = #0x3\n"
         "END_IF (8) = #0x2\n"
         "LABEL (0) = #0x2\n"
         "END_IF (8) = #0x4\n"
         "LABEL (0) = #0x4\n"
         "MOV (8) r70 = #0x910000\n"
         "OUTPUT_WRITE (8) r81:x10 = r19 r70 r12 r13 r14 r15 r8 r9 r10 r11 @0\n"
         "BROADCAST (8) nomask r19 = r19.0\n"
         "MOV (8) nomask r71 = #0\n"
         "MOV (8) nomask r72 = #0\n"
         "MOV (8) nomask r73 = #0\n"
         "MOV (8) nomask r74 = #0\n"
         "MOV (8) nomask r75 = #0\n"
         "MOV (8) nomask r76 = #0\n"
         "MOV (8) nomask r77 = #0\n"
         "MOV (8) nomask r78 = #0\n"
         "INSERT_ELEMENT (8) nomask r71 = r71 #0 r25.0\n"
         "INSERT_ELEMENT (8) nomask r75 = r75 #0x1 r29.0\n"
         "MOV (8) nomask r79 = #0\n"
         "INSERT_ELEMENT (8) nomask r79 = r79 #0 #0xff0000\n"
         "INSERT_ELEMENT (8) nomask r79 = r79 #0x1 #0xff0000\n"
         "MOV (8) nomask r80 = #0\n"
         "INSERT_ELEMENT (8) nomask r80 = r80 #0 #0\n"
         "INSERT_ELEMENT (8) nomask r80 = r80 #0x1 #0x2\n"
         "OUTPUT_WRITE (8) nomask r81:x11 = r19 r80 r79 r71 r72 r73 r74 r75 r76 r77 r78 @2\n"
         "COPY (8) r16 = r20\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SHullBench bench(HullShader(test.phases));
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
        EXPECT_EQ(TARN::Test::PrintSimdStageBlock(bench.block, {}), test.ir);
    }
}

} // namespace
} // namespace TARN
