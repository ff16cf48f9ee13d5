#include "translate/stages/hull/hull_vec4_translator.h"

#include "tests/translate/stages/hull/hull_vec4_bench.h"

namespace TARN
{

namespace
{

TEST(HullVec4Layers, FactorUsagesLandInTheirPatchHeaderDwords)
{
    struct SCase
    {
        SHADER_USAGE usage;
        uint32_t dword;
    };
    for (const SCase& test : {SCase{SHADER_USAGE::TESS_QUAD_INSIDE_V, 2}, SCase{SHADER_USAGE::TESS_QUAD_INSIDE_U, 3},
                              SCase{SHADER_USAGE::TESS_TRIANGLE_INSIDE, 4}, SCase{SHADER_USAGE::TESS_QUAD_EDGE_U_ONE, 5},
                              SCase{SHADER_USAGE::TESS_QUAD_EDGE_V_ZERO, 6}, SCase{SHADER_USAGE::TESS_LINE_DENSITY, 6},
                              SCase{SHADER_USAGE::TESS_TRIANGLE_EDGE_U, 7}, SCase{SHADER_USAGE::TESS_LINE_DETAIL, 7},
                              SCase{SHADER_USAGE::POSITION, SPatchHeaderSources::g_cNone}})
        EXPECT_EQ(FindFactorDword(test.usage), test.dword) << static_cast<uint32_t>(test.usage);

    // A later output of the same slot wins; the mask bit is set once.
    SPatchHeaderSources sources;
    sources.Record(SHADER_USAGE::TESS_QUAD_EDGE_U_ZERO, 1, 2);
    sources.Record(SHADER_USAGE::TESS_TRIANGLE_EDGE_U, 3, 0);
    sources.Record(SHADER_USAGE::TESS_QUAD_INSIDE_V, 0, 1);
    EXPECT_EQ(sources.registers[7], 3u);
    EXPECT_EQ(sources.channels[7], 0u);
    EXPECT_EQ(sources.secondRowMask, 0x8u);
    EXPECT_EQ(sources.firstRowMask, 0x4u);
    EXPECT_FALSE(sources.HasAllFactors());
}

TEST(HullVec4Layers, PatchConstantOutputsAreWrittenInBlocksOfEvenStart)
{
    struct SCase
    {
        std::vector<uint32_t> outputs;
        std::vector<std::string> writes;
    };
    std::vector<uint32_t> thirty;
    for (uint32_t number = 0; number < 30; ++number)
        thirty.push_back(number);
    const SCase cases[] = {
        // One block of 0 to 5, at pair (0 + 2) / 2.
        {{0, 1, 2, 3, 4, 5}, {"run@1:6", "run@0:2"}},
        // The highest output is even: 0 to 3 form a block, 4 goes alone to row 4 + 2.
        {{0, 1, 2, 3, 4}, {"run@1:4", "single@6:1", "run@0:2"}},
        // An odd first register starts no block.
        {{1, 2}, {"single@3:1", "single@4:1", "run@0:2"}},
        {thirty, {"run@1:28", "run@15:2", "run@0:2"}},
    };
    for (const SCase& test : cases)
    {
        SHullVec4Bench bench;
        bench.BeginControlPoints();
        bench.BeginFork();
        for (const uint32_t number : test.outputs)
            bench.hull->DeclareOutput(number, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
        CHullPatchConstantVec4Translator& fork = bench.Fork();
        ASSERT_TRUE(fork.WritePatchConstantOutputs(bench.block).Succeeded());
        ASSERT_TRUE(fork.WritePatchHeader(bench.block).Succeeded());
        EXPECT_EQ(bench.PrintWrites(), test.writes) << test.outputs.size();
    }
}

TEST(HullVec4Layers, PatchOutputsFlushInRunsThatEndOnAnOddRegister)
{
    struct SCase
    {
        uint32_t first;
        uint32_t count;
        std::vector<std::string> writes;
    };
    const SCase cases[] = {
        // Sixteen equal masks: a run of 0 to 13 at pair 1, and one of 14 and 15 at pair 8.
        {0, 16, {"run@1:14", "run@8:2"}},
        // Registers 1 and 2 start no run: each goes to its own row.
        {1, 2, {"single@3:1", "single@4:1"}},
    };
    for (const SCase& test : cases)
    {
        SHullVec4Bench bench(CLIENT::OPENGL);
        bench.BeginControlPoints();
        CShaderOutputDecl* outputs = nullptr;
        ASSERT_TRUE(CShaderOutputDecl::Create(32, outputs).Succeeded());
        std::string program;
        for (uint32_t number = test.first; number < test.first + test.count; ++number)
        {
            outputs->Declare(number);
            program += "MOV output_patch_constant" + std::to_string(number) + ", r0;";
        }
        bench.hull->GetControlPointPhase()->GetPhaseData().patchConstantOutputs.Reset(outputs);
        ASSERT_TRUE(TARN::Test::AssembleInto(*bench.hull, program + "MOV r1, r0").Succeeded());
        CHullControlPointVec4Translator& layer = bench.ControlPoints(2);
        const CShaderInstructionList& list = bench.hull->GetControlPointPhase()->GetMainList();
        // Nothing flushes before the program's last instruction.
        for (uint32_t index = 0; index < list.GetCount(); ++index)
        {
            EXPECT_TRUE(bench.PrintWrites().empty());
            ASSERT_TRUE(layer.TrackPatchOutputWrites(bench.block, list, index, false).Succeeded());
            ASSERT_TRUE(layer.TrackPatchOutputWrites(bench.block, list, index, true).Succeeded());
        }
        EXPECT_EQ(bench.PrintWrites(), test.writes) << test.first;
        EXPECT_FALSE(layer.HasPendingPatchOutputs());
        EXPECT_EQ(layer.GetPatchOutputMask(test.first), 0u);
    }
}

TEST(HullVec4Layers, PatchOutputsAreWrittenAndReadAsTheControlPointsOfAPatchShareThem)
{
    // Patch outputs 0 to 2 of an OpenGL control-point program. Each control point keeps its own writes in bank A (pa) and
    // finds the others' in the patch's entry, at row r + 2, whether the patch's threads run one pair of control points
    // each or one thread runs every pair.
    struct SCase
    {
        const char* il;
        std::string ir;
    };
    const std::string enables = "VEC4_HEADER_FIELD_SET mh0 = mh0 [d5:0+32=0xff00]\n";
    const std::string indexToSlots = "VEC4_HEADER_FIELD_COPY mh0 = mh0 s0.xxxx [d3:0+32]\n"
                                     "VEC4_HEADER_FIELD_COPY mh0 = mh0 s0.xxxx [d4:0+32] hi\n";
    const SCase cases[] = {
        // Written into bank A and, as the program's last instruction, flushed: register 1 alone at row 3.
        {"MOV output_patch_constant1, r0",
         "COPY s0 = r0\nCOPY g0 = s0\nCOPY pa1 = g0\n" + enables + "COPY g0 = pa1\nVEC4_URB_WRITE_SINGLE %1:x2 = mh0 g0 @3\n"},
        // A run-time index goes straight to the entry, as the per-slot offset of both halves of the write.
        {"MOV output_patch_constant[r1.x + 0], r0", "COPY s0 = r0\nCOPY g0 = s0\nCOPY q0 = r1\nVEC4_MOV s0:i32 = q0.xxxx\n" +
                                                        enables + indexToSlots +
                                                        "VEC4_URB_WRITE_SINGLE %1:x2 = mh0 g0 @2 per-slot\n"},
        // Nothing of register 2 was written here: another control point's value comes from row 4.
        {"MOV r0, output_patch_constant2", enables + "VEC4_URB_READ s0 mh0 = mh0 @4\nCOPY g0 = s0\nCOPY r0 = g0\n"},
    };
    for (const SCase& test : cases)
    {
        for (const bool isSingleInstance : {false, true})
        {
            SCOPED_TRACE(test.il);
            SCOPED_TRACE(isSingleInstance);
            SHullVec4Bench bench(CLIENT::OPENGL);
            bench.BeginControlPoints();
            CShaderOutputDecl* outputs = nullptr;
            ASSERT_TRUE(CShaderOutputDecl::Create(32, outputs).Succeeded());
            for (uint32_t number = 0; number < 3; ++number)
            {
                outputs->Declare(number);
                outputs->SetMask(number, SHADER_MASK::XYZW);
            }
            bench.hull->GetControlPointPhase()->GetPhaseData().patchConstantOutputs.Reset(outputs);
            bench.hull->DeclareTemporaryRegisters(2);
            ASSERT_TRUE(TARN::Test::AssembleInto(*bench.hull, test.il).Succeeded());
            CHullControlPointVec4Translator& layer = bench.ControlPoints(isSingleInstance ? 1 : 2);
            const CShaderInstructionList& list = bench.hull->GetControlPointPhase()->GetMainList();
            EXPECT_TRUE(layer.TranslateInstruction(0, list, bench.block).Succeeded());
            CVec4RegisterMapHull& map = *bench.map;
            std::map<uint32_t, std::string> names = {{map.GetHeaderRegister(0), "mh0"}, {map.GetGridRegister(0, 0), "g0"}};
            for (uint32_t number = 0; number < 3; ++number)
                names.emplace(map.GetPatchOutputRegister(number, false), "pa" + std::to_string(number));
            EXPECT_EQ(TARN::Test::PrintVec4StageBlock(bench.block, map, names), test.ir);
        }
    }
}

TEST(HullVec4Layers, PatchOutputWritesCarryTheInstructionsFlags)
{
    // The plain write's move takes the flags that the vec4 path hands over, in either arrangement of the threads.
    constexpr auto flags = static_cast<uint8_t>(static_cast<uint8_t>(INSTRUCTION_FLAG::PARTIAL_PRECISION) |
                                                static_cast<uint8_t>(INSTRUCTION_FLAG::SIDE_EFFECTS) |
                                                static_cast<uint8_t>(INSTRUCTION_FLAG::PINNED));
    for (const uint32_t instances : {1u, 2u})
    {
        SCOPED_TRACE(instances);
        SHullVec4Bench bench(CLIENT::OPENGL);
        bench.BeginControlPoints();
        CShaderOutputDecl* outputs = nullptr;
        ASSERT_TRUE(CShaderOutputDecl::Create(32, outputs).Succeeded());
        for (uint32_t number = 0; number < 3; ++number)
            outputs->Declare(number);
        bench.hull->GetControlPointPhase()->GetPhaseData().patchConstantOutputs.Reset(outputs);
        CHullControlPointVec4Translator& layer = bench.ControlPoints(instances);
        ASSERT_TRUE(layer.WritePatchOutput(1, false, 0xF, 0, flags, bench.block).Succeeded());
        ASSERT_EQ(bench.block.Size(), 1u);
        const CIRInstruction& move = *bench.block.First();
        EXPECT_EQ(move.Opcode(), IR_OPCODE::COPY);
        EXPECT_TRUE(move.HasFlag(INSTRUCTION_FLAG::PARTIAL_PRECISION));
        EXPECT_TRUE(move.IsPrecise());
        EXPECT_FALSE(move.IsNoMask());
        EXPECT_EQ(move.Destination(0).Register(), bench.map->GetPatchOutputRegister(1, false));
    }
}

TEST(HullVec4Layers, OutputsAreWrittenDenselyInMessagesOfFourteen)
{
    struct SCase
    {
        std::vector<uint32_t> outputs;
        std::vector<std::string> writes;
    };
    std::vector<uint32_t> many;
    for (uint32_t number = 0; number < 28; ++number)
        many.push_back(number);
    for (const SCase& test : {SCase{{0, 5}, {"run@0:2"}}, SCase{many, {"run@0:14", "run@7:14"}}})
    {
        SHullVec4Bench bench;
        bench.BeginControlPoints();
        for (const uint32_t number : test.outputs)
            bench.hull->DeclareOutput(number, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
        ASSERT_TRUE(bench.ControlPoints().WriteControlPointOutputs(bench.block).Succeeded());
        EXPECT_EQ(bench.PrintWrites(), test.writes) << test.outputs.size();
    }
}

} // namespace
} // namespace TARN
