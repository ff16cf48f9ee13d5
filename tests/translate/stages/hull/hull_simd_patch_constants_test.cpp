#include "translate/stages/hull/hull_control_point_simd.h"

#include "tests/translate/stages/hull/hull_simd_bench.h"

namespace TARN
{

namespace
{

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

    // A whole pair needs no channel mask, nor a whole register alone at an odd slot, where the message carries it only;
    // a write at a run-time index is not kept.
    track("MOV output_patch_constant2, l(1.0)");
    track("MOV output_patch_constant3, l(1.0)");
    track("MOV output_patch_constant[r0.x + 0], l(1.0)");
    EXPECT_EQ(layer.GetPendingOutputMask()[0], 0u);
    track("END_IF");
    track("MOV output_patch_constant5, l(1.0)");
    track("END");
    uint32_t masks = 0;
    for (const CIRInstruction& instruction : bench.block)
        masks += instruction.Opcode() == IR_OPCODE::MOV && instruction.Source(0).IsImmediate();
    EXPECT_EQ(masks, 1u) << "only the first message needed one";
    EXPECT_EQ(bench.PrintOutputWrites().size(), 3u);
}

} // namespace
} // namespace TARN
