#include "translate/stages/hull/hull_vec4_translator.h"

#include "tests/translate/stages/hull/hull_vec4_bench.h"

namespace TARN
{

namespace
{

/// The immediates that compares of the control-point index take, in order, and the loops and blocks around them.
std::string PrintFrame(const CIRInstructionList& block, uint32_t index)
{
    std::string text;
    for (const CIRInstruction& instruction : block)
    {
        switch (instruction.Opcode())
        {
        case IR_OPCODE::LOOP: text += "loop "; break;
        case IR_OPCODE::END_LOOP_IF: text += "end_loop "; break;
        case IR_OPCODE::IF: text += "if "; break;
        case IR_OPCODE::END_IF: text += "end_if "; break;
        case IR_OPCODE::VEC4_CMP_U32:
            if (instruction.Source(0).Register() == index && instruction.Source(1).IsImmediate())
                text += "cmp" + std::to_string(instruction.Source(1).Immediate()) + " ";
            break;
        default: break;
        }
    }
    return text;
}

TEST(HullVec4Layers, TheControlPointsOfAPatchRunInALoopOrUnderAGuard)
{
    struct SCase
    {
        uint32_t points;
        uint32_t instances;
        std::string frame;
    };
    const SCase cases[] = {
        // One thread runs indices 0/1 and 2/3; the lane whose index reached 4 writes the patch data.
        {3, 1, "loop cmp3 end_loop cmp4 if end_if "},
        // Several threads: an odd count guards the body, each thread's lane 0 writes the patch data.
        {3, 2, "cmp3 if end_if cmp0 if end_if "},
        {2, 1, "cmp0 if end_if "},
        {1, 1, "cmp1 if end_if cmp0 if end_if "},
    };
    for (const SCase& test : cases)
    {
        SHullVec4Bench bench(CLIENT::OPENGL);
        bench.hull->DeclareOutputControlPointCount(test.points);
        bench.BeginControlPoints();
        bench.hull->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        CHullControlPointVec4Translator& layer = bench.ControlPoints(test.instances);
        ASSERT_TRUE(layer.EmitPrologue(bench.block).Succeeded());
        ASSERT_TRUE(layer.EmitEpilogue(bench.block).Succeeded());
        EXPECT_EQ(PrintFrame(bench.block, bench.map->GetFile15Register()), test.frame) << test.points << " " << test.instances;
    }
}

TEST(HullVec4Layers, APatchConstantPhaseTakesItsInstanceFromTheHeadersThirdDword)
{
    struct SCase
    {
        RENDER_CORE_FAMILY family;
        uint32_t firstInstance;
        uint32_t shift;
    };
    for (const SCase& test : {SCase{LOOM_A, 0, 16}, SCase{LOOM_B, 3, 17}})
    {
        SHullVec4Bench bench(CLIENT::D3D10, test.family);
        bench.BeginControlPoints();
        bench.BeginFork();
        bench.hull->GetForkPhase(0)->GetPhaseData().firstInstance = test.firstInstance;
        CHullPatchConstantVec4Translator& fork = bench.Fork();
        ASSERT_TRUE(fork.EmitPrologue(bench.block).Succeeded());
        const uint32_t instance = bench.map->GetAuxRegisterA();
        std::string steps;
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.GetDestinationCount() == 0 || instruction.Destination(0).Register() != instance)
                continue;
            steps += std::to_string(static_cast<uint32_t>(instruction.Opcode())) + "(" +
                     std::to_string(instruction.Source(0).Swizzle()) + "," + std::to_string(instruction.Source(1).Immediate()) +
                     ") ";
        }
        // Dword 2 (swizzle zzzz), seven bits; a later phase counts from its first instance, the first thread that the
        // driver's dispatch sends to it.
        std::string expected = "173(170," + std::to_string(test.shift) + ") 169(228,127) ";
        if (test.firstInstance != 0)
            expected += "178(228," + std::to_string(0u - test.firstInstance) + ") ";
        EXPECT_EQ(steps, expected) << static_cast<uint32_t>(test.family);
        // Every prologue instruction comes from no IL instruction.
        EXPECT_EQ(bench.block.begin()->Origin(), static_cast<uint32_t>(-3));
    }
}

TEST(HullVec4Layers, PulledInputsAreReadFromTheirRowOfTheControlPointsEntry)
{
    struct SCase
    {
        bool isPatchConstant;
        const char* program;
        bool succeeds;
        uint32_t offset;
        SHADER_USAGE otherInput = SHADER_USAGE::TEXTURE_COORDINATE;
    };
    const SCase cases[] = {
        // Register 3 of a constant control point: row 2 + 3.
        {false, "MOV r0, v3{1}", true, 5},
        {true, "MOV r0, v3{1}", true, 5},
        // Only the control-point phase selects a control point by its own index.
        {false, "MOV r0, v3{output_control_point_id.x}", true, 5},
        {true, "MOV r0, v3{output_control_point_id.x}", false, 0},
        // A program that reads clip or cull distances finds the vertex header two pairs long: row 4 + 3.
        {false, "MOV r0, v3{1}", true, 7, SHADER_USAGE::CLIP_DISTANCE},
        {true, "MOV r0, v3{1}", true, 7, SHADER_USAGE::CULL_DISTANCE},
    };
    for (const SCase& test : cases)
    {
        SHullVec4Bench bench;
        bench.BeginControlPoints();
        bench.hull->DeclareInput(3, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
        bench.hull->DeclareInput(1, test.otherInput, SHADER_MASK::XYZW);
        if (test.isPatchConstant)
            bench.BeginFork();
        ASSERT_TRUE(TARN::Test::AssembleInto(*bench.hull, test.program).Succeeded());
        CHullPhase& phase = test.isPatchConstant ? static_cast<CHullPhase&>(*bench.hull->GetForkPhase(0))
                                                 : static_cast<CHullPhase&>(*bench.hull->GetControlPointPhase());
        CHullShaderVec4Translator& layer = test.isPatchConstant ? static_cast<CHullShaderVec4Translator&>(bench.Fork(false, true))
                                                                : bench.ControlPoints(2, true);
        EXPECT_EQ(layer.GetStageFlagValue(), 1u);
        const CShaderInstruction& il = *phase.GetMainList().GetAt(0);
        EXPECT_EQ(layer.LoadStageInputSource(0, il, 0, bench.block).Succeeded(), test.succeeds) << test.program;
        uint32_t reads = 0;
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.Opcode() != IR_OPCODE::VEC4_URB_READ)
                continue;
            ++reads;
            EXPECT_EQ(static_cast<const CIRUrbInstruction&>(instruction).Settings().offset, test.offset) << test.program;
        }
        EXPECT_EQ(reads, test.succeeds ? 1u : 0u) << test.program;
    }
}

TEST(HullVec4Layers, APatchConstantPhaseReadsConstantsAndControlPointOutputsFromTheirRows)
{
    // A patch-constant signature of registers 0 to 4 (six rows, the highest + 1 made even) behind the two header rows, and
    // control points of outputs 0 to 2 (four rows each) behind it. A row read splits the header, keeps the handle bits of
    // its second half, enables the four dwords of one row, puts the row into channel w (an immediate, or the run-time index
    // in the source's operand register plus the row) and reads two rows into the operand register past the instruction's
    // source, which the instruction then splits into its source rows.
    struct SCase
    {
        const char* il;
        const char* index;
        const char* row;
    };
    const SCase cases[] = {
        // Constant 3 is row 2 + 3.
        {"MOV o0, input_patch_constant3", "", "VEC4_MOV mh0.w = #0x5"},
        {"MOV o0, input_patch_constant[r0.x + 1]", "COPY q0 = r0\nVEC4_MOV s0:i32 = q0.xxxx\n", "VEC4_ADD_I32 mh0.w = s0 #0x3"},
        // Output 1 of control point 2 is row 1 + 2 * 4 of the control points, 2 + 6 + 9.
        {"MOV o0, output_control_point1{2}", "", "VEC4_MOV mh0.w = #0x11"},
        {"MOV o0, output_control_point[r0.x + 1]{2}", "COPY q0 = r0\nVEC4_MOV s0:i32 = q0.xxxx\n",
         "VEC4_ADD_I32 mh0.w = s0 #0x11"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SHullVec4Bench bench;
        bench.BeginControlPoints();
        for (uint32_t number = 0; number < 3; ++number)
            bench.hull->DeclareOutput(number, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
        for (uint32_t number = 0; number < 5; ++number)
            bench.hull->DeclarePatchConstantSignature(number, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
        ASSERT_TRUE(bench.hull->BeginJoinPhase().Succeeded());
        bench.hull->DeclareOutput(0, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
        ASSERT_TRUE(TARN::Test::AssembleInto(*bench.hull, test.il).Succeeded());
        CRefPtr<CHullPatchConstantVec4Translator> join;
        ASSERT_TRUE(CreateHullPatchConstantVec4Translator(join, bench.target.GetWorkarounds(), bench.target.GetPlatform(),
                                                          *bench.hull->GetJoinPhase(0), &bench.key, bench.Map(2, true), false,
                                                          false)
                        .Succeeded());
        const CShaderInstructionList& list = bench.hull->GetJoinPhase(0)->GetMainList();
        ASSERT_TRUE(join->TranslateInstruction(0, list, bench.block).Succeeded());
        const std::string expected = std::string(test.index) +
                                     "SPLIT_HALVES mh0 mh1 = mh0:x2\nVEC4_AND mh1.y = mh1.yyyy #0xff\n"
                                     "VEC4_OR mh1.y = mh1.yyyy #0xf00\n" +
                                     test.row +
                                     "\nCOMBINE mh0:x2 = mh0 mh1\nVEC4_URB_READ s1:x2 mh0:x2 mh0:x2 = mh0:x2 @0 per-slot\n"
                                     "SPLIT_HALVES s0 s0r1 = s1:x2\nCOPY t0 = s0\nCOPY o0 = t0\n";
        EXPECT_EQ(bench.StageText(), expected);
    }
}

TEST(HullVec4Layers, APulledInputReadSelectsItsControlPointsHandleAndItsRow)
{
    // Inputs 1 and 3 of three control points, pulled: the read header takes the handle of the addressed control point
    // (a constant one, or one per lane from the index register), then the row, behind the vertex header's two rows: a
    // constant register goes into the message offset and the per-slot offset of dword 3 is 0, a run-time one is added
    // into the header's channel w, dword 3; dword 4 takes channel w for the second half. The row lands in the URB scratch q0 and
    // goes to the source's operand register; the loaded register index is the scratch too, the loaded control-point index q1.
    struct SCase
    {
        const char* il;
        const char* ir;
    };
    const SCase cases[] = {
        {"MOV r0, v3{1}", "VEC4_SELECT_HANDLE rh = rh hnd [vertex 1]\nVEC4_HEADER_FIELD_SET rh = rh [d3:0+32=0]\n"
                          "VEC4_HEADER_FIELD_COPY rh = rh rh.wwww [d4:0+32]\nVEC4_URB_READ q0 rh = rh @5 per-slot\n"
                          "COPY s0 = q0\n"},
        {"MOV r0, v[r1.x + 1]{2}", "COPY q0 = r1\nVEC4_SELECT_HANDLE rh = rh hnd [vertex 2]\nVEC4_ADD_I32 rh.w = q0.xxxx #0x1\n"
                                   "VEC4_HEADER_FIELD_COPY rh = rh rh.wwww [d4:0+32]\nVEC4_URB_READ q0 rh = rh @2 per-slot\n"
                                   "COPY s0 = q0\n"},
        {"MOV r0, v3{r1.x}", "COPY q1 = r1\nVEC4_SELECT_HANDLE_INDEXED rh q1 = rh hnd q1.xxxx\n"
                             "VEC4_HEADER_FIELD_SET rh = rh [d3:0+32=0]\nVEC4_HEADER_FIELD_COPY rh = rh rh.wwww [d4:0+32]\n"
                             "VEC4_URB_READ q0 rh = rh @5 per-slot\nCOPY s0 = q0\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SHullVec4Bench bench;
        bench.BeginControlPoints();
        bench.hull->DeclareInput(3, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
        bench.hull->DeclareInput(1, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
        bench.hull->DeclareTemporaryRegisters(2);
        ASSERT_TRUE(TARN::Test::AssembleInto(*bench.hull, test.il).Succeeded());
        CHullControlPointVec4Translator& layer = bench.ControlPoints(2, true);
        const CShaderInstruction& il = *bench.hull->GetControlPointPhase()->GetMainList().GetAt(0);
        ASSERT_TRUE(layer.LoadStageInputSource(0, il, 0, bench.block).Succeeded());
        CVec4RegisterMapHull& map = *bench.map;
        EXPECT_EQ(TARN::Test::PrintVec4StageBlock(bench.block, map,
                                                  {{map.GetInputReadHeaderRegister(), "rh"},
                                                   {map.GetInputHandleRegister(0), "hnd"},
                                                   {map.GetPairTableRegister(1, 0), "q1"}}),
                  test.ir);
    }
}

TEST(HullVec4Layers, APassThroughPhaseCopiesEachPairOfTheInputControlPoints)
{
    // Three inputs of three control points: two pairs each, six registers, written from the patch's slot 2 on. Pushed, the
    // pairs are copied from the payload; pulled, each pair is read whole, two slots of its control point's entry behind the
    // vertex header (one pair long, or two where the inputs hold clip distances), through that control point's handle.
    struct SCase
    {
        const char* name;
        bool pulls;
        SHADER_USAGE thirdInput;
        uint32_t firstRow; ///< of a pulled control point's inputs
    };
    const SCase cases[] = {
        {"pushed", false, SHADER_USAGE::TEXTURE_COORDINATE, 0},
        {"pulled", true, SHADER_USAGE::TEXTURE_COORDINATE, 2},
        {"pulled behind a vertex header of two pairs", true, SHADER_USAGE::CLIP_DISTANCE, 4},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SHullVec4Bench bench;
        bench.BeginControlPoints();
        for (uint32_t number = 0; number < 3; ++number)
            bench.hull->DeclareInput(number, number == 2 ? test.thirdInput : SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
        bench.hull->GetControlPointPhase()->GetPhaseData().isPayloadPassThrough = true;
        CHullControlPointVec4Translator& layer = bench.ControlPoints(2, test.pulls);
        ASSERT_TRUE(layer.WritePassThroughOutputs(bench.block).Succeeded());
        CVec4RegisterMapHull& map = *bench.map;
        std::map<uint32_t, std::string> names = {{map.GetInputReadHeaderRegister(), "rh"},
                                                 {map.GetInputHandleRegister(0), "hnd"},
                                                 {map.GetPairTableRegister(0, 0), "q0"},
                                                 {map.GetHeaderRegister(0), "mh0"}};
        std::string expected = "VEC4_MOV q0 = #0x2\nVEC4_HULL_SET_HEADER_OFFSETS mh0.xyw = mh0 q0 #0 #0xff00\n";
        for (uint32_t number = 0; number < 6; ++number)
        {
            const std::string operand = "b" + std::to_string(number);
            names.emplace(map.GetBankRegister(0, number), operand);
            if (!test.pulls)
            {
                names.emplace(map.GetFile2RegisterClamped(number), "v" + std::to_string(number));
                expected += "COPY " + operand + " = v" + std::to_string(number) + "\n";
                continue;
            }
            expected += "VEC4_SELECT_HANDLE rh = rh hnd [vertex " + std::to_string(number / 2) +
                        "]\nVEC4_HEADER_FIELD_SET rh = rh [d3:0+32=0]\nVEC4_HEADER_FIELD_COPY rh = rh rh.wwww [d4:0+32]\n"
                        "VEC4_URB_READ " +
                        operand + " rh = rh @" + std::to_string(test.firstRow + number % 2 * 2) + " per-slot\n";
        }
        expected += "VEC4_URB_WRITE %1:x7 = mh0.xyxw b0 b1 b2 b3 b4 b5 @0 per-slot\n";
        EXPECT_EQ(TARN::Test::PrintVec4StageBlock(bench.block, map, names), expected);
    }
}

TEST(HullVec4Layers, TheBarrierNeedsOpenGLUnlessItIsAFence)
{
    for (const CLIENT client : {CLIENT::D3D10, CLIENT::OPENGL})
    {
        SHullVec4Bench bench(client);
        bench.BeginControlPoints();
        bench.hull->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        ASSERT_TRUE(TARN::Test::AssembleInto(*bench.hull, "SYNC control(1); RETURN; END").Succeeded());
        CHullControlPointVec4Translator& layer = bench.ControlPoints();
        const CShaderInstructionList& list = bench.hull->GetControlPointPhase()->GetMainList();
        EXPECT_EQ(layer.TranslateInstruction(0, list, bench.block).Succeeded(), client == CLIENT::OPENGL);
        // An index past the list is no instruction.
        EXPECT_EQ(layer.TranslateInstruction(list.GetCount(), list, bench.block).word, 0u);
        if (client != CLIENT::OPENGL)
            continue;
        // The thread writes its control points' outputs to their blocks (one pair each, behind the header's pair), reads
        // row 2 back so that the writes have landed, and meets the other threads of its patch at the barrier.
        EXPECT_EQ(bench.StageText(),
                  "VEC4_MAD_U32 q0 = idx #0x1 #0x1\nVEC4_HULL_SET_HEADER_OFFSETS mh0.xyw = mh0 q0 #0 #0xff00\n"
                  "COPY s0 = o0\nVEC4_URB_WRITE %1:x2 = mh0 s0 @0 per-slot\n"
                  "VEC4_MOV s0 = #0x2\nVEC4_HULL_SET_HEADER_OFFSETS mh0.xyw = mh0 s0 #0 #0xff00\n"
                  "VEC4_URB_READ s0 mh0 = mh0 @0 per-slot\nVEC4_MOV t0 = s0.zwxy\nKEEP_ALIVE = t0\nSYNC_HULL bar = saved #0x2\n");
    }
}

} // namespace
} // namespace TARN
