#include "translate/stages/hull/hull_control_point_simd.h"

#include "tests/translate/stages/hull/hull_simd_bench.h"

namespace TARN
{

namespace
{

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

} // namespace
} // namespace TARN
