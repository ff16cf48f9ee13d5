#include "translate/stages/hull/hull_vec4_translator.h"

#include "compiler/shader/stages/hull_shader.h"
#include "il/instruction_list.h"
#include "il/output_decl.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/urb/urb_instruction.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/il_text.h"
#include "tests/translate/stages/vec4_stage_text.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// A hull shader whose phases each test declares, and the map and block that a layer of it translates into.
struct SHullBench
{
    explicit SHullBench(CLIENT client = CLIENT::D3D10, RENDER_CORE_FAMILY family = LOOM_A)
        : target(family, client), hull(MakeTestShader<CHullShader>(target))
    {
        target.ClearWorkarounds();
        hull->DeclareInputControlPointCount(3);
        hull->DeclareOutputControlPointCount(3);
        EXPECT_TRUE(pool.Initialize());
    }

    void BeginControlPoints() { EXPECT_TRUE(hull->BeginControlPointPhase().Succeeded()); }
    void BeginFork() { EXPECT_TRUE(hull->BeginForkPhase().Succeeded()); }

    /// Rows 1 for the control-point layer, 2 for a patch-constant one.
    CVec4RegisterMapHull& Map(uint32_t rows, bool isPatchConstant)
    {
        map = MakeRef<CVec4RegisterMapHull>(rows, 8u, 32u, 32u, 32u, isPatchConstant ? 8u : 0u, isPatchConstant ? 1u : 0u, 1u);
        EXPECT_TRUE(map->Initialize().Succeeded());
        map->SetDeclarationContext(pool, declarations);
        return *map;
    }

    CHullControlPointVec4Translator& ControlPoints(uint32_t instances = 2, bool pulls = false)
    {
        EXPECT_TRUE(CreateHullControlPointVec4Translator(controlPoints, target.GetWorkarounds(), target.GetPlatform(),
                                                         *hull->GetControlPointPhase(), &key, Map(1, false), instances, pulls,
                                                         instances == 1)
                        .Succeeded());
        return *controlPoints;
    }

    CHullPatchConstantVec4Translator& Fork(bool isSingle = false, bool pulls = false)
    {
        EXPECT_TRUE(CreateHullPatchConstantVec4Translator(fork, target.GetWorkarounds(), target.GetPlatform(),
                                                          *hull->GetForkPhase(0), &key, Map(2, true), pulls, isSingle)
                        .Succeeded());
        return *fork;
    }

    /// Translates the IL text as the main function of the phase that the test began last, prologue and epilogue included.
    ErrorCode TranslatePhase(CHullShaderVec4Translator& layer, std::string_view il)
    {
        CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        TARN_TRY_ALLOC(main);
        main->SetInstructions(*TARN::Test::Assemble(il));
        TARN_TRY(hull->GetCurrentPhase()->AddFunction(*main));
        return layer.BeginFunction(*main, block);
    }

    std::string Text() { return TARN::Test::PrintVec4Block(block, *map); }

    /// The block with the URB accesses' offsets and header fields, and the phase's registers named: the control-point
    /// index idx, the saved header, the message headers mh0 and mh1, outputs oN (the patch constants of a patch-constant phase),
    /// input pairs vK, the patch outputs of banks A and B (paN, pbN), the default value, the two patch-header rows, the
    /// returned header halves, the phase instance and the barrier's result.
    std::string StageText()
    {
        CVec4RegisterMapHull& registers = *map;
        std::map<uint32_t, std::string> names = {
            {registers.GetFile15Register(), "idx"},           {registers.GetSavedHeaderRegister(), "saved"},
            {registers.GetHeaderRegister(0), "mh0"},          {registers.GetHeaderRegister(1), "mh1"},
            {registers.GetDefaultValueRegister(), "dflt"},    {registers.GetPatchHeaderRow0Register(), "row0"},
            {registers.GetPatchHeaderRow1Register(), "row1"}, {registers.GetHeaderReturnRegister(0), "ret0"},
            {registers.GetHeaderReturnRegister(1), "ret1"},   {registers.GetAuxRegisterA(), "inst"},
            {registers.GetBarrierResultRegister(), "bar"}};
        for (uint32_t number = 0; number < 4; ++number)
        {
            // A map without patch outputs answers register 0 for them.
            if (const uint32_t bankA = registers.GetPatchOutputRegister(number, false); bankA != 0)
                names.emplace(bankA, "pa" + std::to_string(number));
            if (const uint32_t bankB = registers.GetPatchOutputRegister(number, true); bankB != 0)
                names.emplace(bankB, "pb" + std::to_string(number));
            names.emplace(registers.GetThirdTableRegister(number), "o" + std::to_string(number));
            names.emplace(registers.GetFile2RegisterClamped(number), "v" + std::to_string(number));
        }
        return TARN::Test::PrintVec4StageBlock(block, registers, names);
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

    /// Each URB write as "opcode@offset:data", where a patch-constant write's offset is the immediate that the header
    /// preparation moved into the header's channel w.
    std::vector<std::string> PrintWrites() const
    {
        std::vector<std::string> writes;
        uint32_t headerOffset = 0;
        for (const CIRInstruction& instruction : block)
        {
            if (instruction.Opcode() == IR_OPCODE::VEC4_MOV && instruction.Destination(0).WriteMask() == 0x8 &&
                instruction.Source(0).IsImmediate())
                headerOffset = instruction.Source(0).Immediate();
            const bool isSingle = instruction.Opcode() == IR_OPCODE::VEC4_URB_WRITE_SINGLE;
            if (instruction.Opcode() != IR_OPCODE::VEC4_URB_WRITE && !isSingle)
                continue;
            const auto& write = static_cast<const CIRUrbInstruction&>(instruction);
            const uint32_t offset = write.Settings().perSlotOffsets && fork ? headerOffset : write.Settings().offset;
            writes.push_back((isSingle ? "single@" : "run@") + std::to_string(offset) + ":" +
                             std::to_string(instruction.GetSourceCount() - 1));
        }
        return writes;
    }

    CTestTarget target;
    CRefPtr<CHullShader> hull;
    SHullShaderKey key = {};
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CVec4RegisterMapHull> map;
    CRefPtr<CHullControlPointVec4Translator> controlPoints;
    CRefPtr<CHullPatchConstantVec4Translator> fork;
    CIRInstructionList block{pool};
};

TEST(HullVec4Layers, TheFactoriesServeTheVec4Generations)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D, NEWEST, RESERVED_13})
    {
        SHullBench bench;
        bench.BeginControlPoints();
        bench.Map(1, false);
        PLATFORM_STR platform = bench.target.GetPlatform();
        platform.renderCoreFamily = family;
        CRefPtr<CHullControlPointVec4Translator> made;
        const ErrorCode status =
            CreateHullControlPointVec4Translator(made, bench.target.GetWorkarounds(), platform,
                                                 *bench.hull->GetControlPointPhase(), nullptr, *bench.map, 1, false, true);
        EXPECT_EQ(status.Succeeded(), family != RESERVED_13);
        EXPECT_EQ(made != nullptr, family != RESERVED_13);
        EXPECT_EQ(made ? made->GetStageCode() : 2u, 2u);
    }
}

TEST(HullVec4Layers, TheControlPointPayloadPairsTheInputsOfEachControlPoint)
{
    SHullBench bench;
    bench.BeginControlPoints();
    for (const uint32_t number : {0u, 1u, 2u, 3u, 4u})
        bench.hull->DeclareInput(number, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
    bench.hull->DeclareConstantRegister(3);
    ASSERT_TRUE(bench.ControlPoints().BuildPayloadDeclarations().Succeeded());
    // The header, the constant pair 2/3 under both members, then pairs 0 to 2 of each of three control points, counted on
    // across them, and the block of all nine.
    EXPECT_EQ(bench.PrintDeclarations(), "0(0,0) 71(2,0) 71(3,0) 72(0,0) 72(0,1) 72(0,2) 72(1,3) 72(1,4) 72(1,5) 72(2,6) "
                                         "72(2,7) 72(2,8) 72(0,0)x9 ");
    EXPECT_EQ(bench.map->GetInputBlockCount(), 9u);
}

TEST(HullVec4Layers, PulledInputsDeclareOneHandleRegisterForEachEightControlPoints)
{
    SHullBench bench;
    bench.hull->DeclareInputControlPointCount(9);
    bench.BeginControlPoints();
    bench.hull->DeclareInput(0, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
    ASSERT_TRUE(bench.ControlPoints(2, true).BuildPayloadDeclarations().Succeeded());
    EXPECT_EQ(bench.PrintDeclarations(), "0(0,0) 69(0,0)x2 ");
    EXPECT_EQ(bench.map->GetInputHandleCount(), 2u);
}

TEST(HullVec4Layers, ThePatchConstantPayloadKeepsEachControlPointOnAWholeRegister)
{
    for (const bool isOpenGL : {false, true})
    {
        SHullBench bench(isOpenGL ? CLIENT::OPENGL : CLIENT::D3D10);
        bench.hull->DeclareInputControlPointCount(4);
        bench.BeginControlPoints();
        for (const uint32_t number : {0u, 1u, 2u})
            bench.hull->DeclareInput(number, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
        bench.BeginFork();
        ASSERT_TRUE(bench.Fork(true).BuildPayloadDeclarations().Succeeded());
        // Twelve inputs, a pad after each control point but the last: a block of 15 rows. The header goes back through
        // the payload of a Direct3D thread that runs the whole patch.
        const std::string inputs = "0(0,0)x2 67(0,0) 67(0,1) 67(0,2) 67(1,3) 67(1,4) 67(1,5) 67(2,6) 67(2,7) 67(2,8) 67(3,9) "
                                   "67(3,10) 67(3,11) 67(0,0)x15 ";
        EXPECT_EQ(bench.PrintDeclarations(), inputs + (isOpenGL ? "" : "68(0,0) 68(1,0) ")) << isOpenGL;
    }
}

TEST(HullVec4Layers, AGapInTheInputSignatureKeepsItsPlaceInTheRunTimeBlock)
{
    // Inputs 0 and 3 of three control points. The thread is sent registers 0 to 3 of each, so the block of run-time reads
    // spans them all from the first control point's register 0, and an input's place in it is its own number: the indexed
    // reads take four registers a control point and no remap.
    SHullBench bench;
    bench.BeginControlPoints();
    for (const uint32_t number : {0u, 3u})
        bench.hull->DeclareInput(number, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
    bench.BeginFork();
    CHullControlPointVec4Translator& controlPoints = bench.ControlPoints();
    ASSERT_TRUE(controlPoints.BuildPayloadDeclarations().Succeeded());
    EXPECT_EQ(bench.PrintDeclarations(), "0(0,0) 72(0,0) 72(0,1) 72(1,2) 72(1,3) 72(2,4) 72(2,5) 72(0,0)x6 ");
    EXPECT_EQ(controlPoints.GetInputCount(), 4u);

    bench.declarations.Clear();
    ASSERT_TRUE(bench.Fork(true).BuildPayloadDeclarations().Succeeded());
    EXPECT_EQ(bench.PrintDeclarations(), "0(0,0)x2 67(0,0) 67(0,3) 67(1,4) 67(1,7) 67(2,8) 67(2,11) 67(0,0)x12 68(0,0) 68(1,0) ");
}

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
        SHullBench bench;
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
        SHullBench bench(CLIENT::OPENGL);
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

TEST(HullVec4Layers, PatchOutputsAreWrittenAndReadAsTheThreadsOfAPatchShareThem)
{
    // Patch outputs 0 to 2 of an OpenGL control-point program. Several threads of a patch keep their own writes in bank A
    // (pa) and find the others' in the patch's entry, at row r + 2; one thread of a patch writes bank B (pb) and keeps
    // bank A for the committed values, read through a run of the registers from the index on.
    struct SCase
    {
        const char* il;
        bool isSingleInstance;
        std::string ir;
    };
    const std::string enables = "VEC4_HEADER_FIELD_SET mh0 = mh0 [d5:0+32=0xff00]\n";
    const std::string indexToSlots = "VEC4_HEADER_FIELD_COPY mh0 = mh0 s0.xxxx [d3:0+32]\n"
                                     "VEC4_HEADER_FIELD_COPY mh0 = mh0 s0.xxxx [d4:0+32] hi\n";
    const SCase cases[] = {
        // Written into bank A and, as the program's last instruction, flushed: register 1 alone at row 3.
        {"MOV output_patch_constant1, r0", false,
         "COPY s0 = r0\nCOPY g0 = s0\nCOPY pa1 = g0\n" + enables + "COPY g0 = pa1\nVEC4_URB_WRITE_SINGLE %1:x2 = mh0 g0 @3\n"},
        // One thread writes bank B and, at the program's end, commits it to bank A for the lanes that run.
        {"MOV output_patch_constant1, r0", true, "COPY s0 = r0\nCOPY g0 = s0\nCOPY pb1 = g0\nSELECT_ENABLED_HALF pa1 f0 = pb1\n"},
        // A run-time index goes straight to the entry, as the per-slot offset of both halves of the write.
        {"MOV output_patch_constant[r1.x + 0], r0", false,
         "COPY s0 = r0\nCOPY g0 = s0\nCOPY q0 = r1\nVEC4_MOV s0:i32 = q0.xxxx\n" + enables + indexToSlots +
             "VEC4_URB_WRITE_SINGLE %1:x2 = mh0 g0 @2 per-slot\n"},
        // One thread writes the run of the registers from the index on into bank A.
        {"MOV output_patch_constant[r1.x + 0], r0", true,
         "COPY s0 = r0\nCOPY g0 = s0\nCOPY q0 = r1\nVEC4_MOV s0:i32 = q0.xxxx\nCOMBINE pa0:x3 = pa0 pa1 pa2\n"
         "VEC4_ARRAY_WRITE_BOTH pa0:x3 s1 = pa0:x3 s0.xxxx g0 #0\nSPLIT pa0 pa1 pa2 = pa0:x3\n"},
        // Nothing of register 2 was written here: another thread's value comes from row 4.
        {"MOV r0, output_patch_constant2", false, enables + "VEC4_URB_READ s0 mh0 = mh0 @4\nCOPY g0 = s0\nCOPY r0 = g0\n"},
        {"MOV r0, output_patch_constant2", true, "COPY s0 = pa2\nCOPY g0 = s0\nCOPY r0 = g0\n"},
        {"MOV r0, output_patch_constant[r1.x + 0]", true,
         "COPY q0 = r1\nVEC4_MOV s0:i32 = q0.xxxx\nCOMBINE pa0:x3 = pa0 pa1 pa2\n"
         "VEC4_ARRAY_READ s0 = pa0:x3 s0.xxxx #0\nSPLIT pa0 pa1 pa2 = pa0:x3\nCOPY g0 = s0\nCOPY r0 = g0\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SCOPED_TRACE(test.isSingleInstance);
        SHullBench bench(CLIENT::OPENGL);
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
        CHullControlPointVec4Translator& layer = bench.ControlPoints(test.isSingleInstance ? 1 : 2);
        const CShaderInstructionList& list = bench.hull->GetControlPointPhase()->GetMainList();
        EXPECT_TRUE(layer.TranslateInstruction(0, list, bench.block).Succeeded());
        CVec4RegisterMapHull& map = *bench.map;
        std::map<uint32_t, std::string> names = {{map.GetHeaderRegister(0), "mh0"}, {map.GetGridRegister(0, 0), "g0"}};
        for (uint32_t number = 0; number < 3; ++number)
        {
            names.emplace(map.GetPatchOutputRegister(number, false), "pa" + std::to_string(number));
            names.emplace(map.GetPatchOutputRegister(number, true), "pb" + std::to_string(number));
        }
        EXPECT_EQ(TARN::Test::PrintVec4StageBlock(bench.block, map, names), test.ir);
    }
}

TEST(HullVec4Layers, OneThreadsPatchOutputWritesCarryTheInstructionsFlags)
{
    // The plain write's move, and the combine and insert of a write at a run-time index, take the flags that the vec4 path
    // hands over; the combine and the insert also run on every lane. The split back into the registers takes none.
    struct SCase
    {
        bool isRelative;
        std::vector<std::string> instructions;
    };
    const SCase cases[] = {
        {false, {"COPY pp precise"}},
        {true, {"COMBINE pp precise nomask", "VEC4_ARRAY_WRITE_BOTH pp precise nomask", "SPLIT"}},
    };
    constexpr auto flags = static_cast<uint8_t>(static_cast<uint8_t>(INSTRUCTION_FLAG::PARTIAL_PRECISION) |
                                                static_cast<uint8_t>(INSTRUCTION_FLAG::SIDE_EFFECTS) |
                                                static_cast<uint8_t>(INSTRUCTION_FLAG::PINNED));
    static const std::vector<std::string> opcodes = TARN::Test::NamesUpTo<IR_OPCODE::NONE>();
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.isRelative);
        SHullBench bench(CLIENT::OPENGL);
        bench.BeginControlPoints();
        CShaderOutputDecl* outputs = nullptr;
        ASSERT_TRUE(CShaderOutputDecl::Create(32, outputs).Succeeded());
        for (uint32_t number = 0; number < 3; ++number)
            outputs->Declare(number);
        bench.hull->GetControlPointPhase()->GetPhaseData().patchConstantOutputs.Reset(outputs);
        CHullControlPointVec4Translator& layer = bench.ControlPoints(1);
        ASSERT_TRUE(layer.WritePatchOutput(1, test.isRelative, 0xF, 0, flags, bench.block).Succeeded());
        std::vector<std::string> instructions;
        for (const CIRInstruction& instruction : bench.block)
        {
            std::string text = opcodes[static_cast<uint32_t>(instruction.Opcode())];
            if (instruction.HasFlag(INSTRUCTION_FLAG::PARTIAL_PRECISION))
                text += " pp";
            if (instruction.IsPrecise())
                text += " precise";
            if (instruction.IsNoMask())
                text += " nomask";
            instructions.push_back(text);
        }
        EXPECT_EQ(instructions, test.instructions);
    }
}

TEST(HullVec4Layers, ControlPointsGatherTheFactorsOfAQuadIntoThePatchHeader)
{
    // An OpenGL quad whose edge factors lie in patch output 0 (U = 0, U = 1, V = 0, V = 1 in x to w) and whose inside
    // factors lie in output 1 (U, V in x, y). Each output is read once from its row of the patch's entry, then every
    // factor goes to its header dword: inside V and U to row 0 z and w, the edges V = 1, U = 1, V = 0, U = 0 to row 1 x
    // to w. The input state may give dword 4 the factor of dword 3, and may exchange dwords 6 and 7.
    struct SCase
    {
        bool sharesInsideFactor;
        bool swapsEdgeFactors;
        const char* row1;
    };
    const SCase cases[] = {
        {false, false,
         "VEC4_MOV row1.x:f32 = s0.wwww\nVEC4_MOV row1.y:f32 = s0.yyyy\n"
         "VEC4_MOV row1.z:f32 = s0.zzzz\nVEC4_MOV row1.w:f32 = s0.xxxx\n"},
        {true, false,
         "VEC4_MOV row1.x:f32 = s1.xxxx\nVEC4_MOV row1.y:f32 = s0.yyyy\n"
         "VEC4_MOV row1.z:f32 = s0.zzzz\nVEC4_MOV row1.w:f32 = s0.xxxx\n"},
        {true, true,
         "VEC4_MOV row1.x:f32 = s1.xxxx\nVEC4_MOV row1.y:f32 = s0.yyyy\n"
         "VEC4_MOV row1.z:f32 = s0.xxxx\nVEC4_MOV row1.w:f32 = s0.zzzz\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.sharesInsideFactor << test.swapsEdgeFactors);
        SHullBench bench(CLIENT::OPENGL);
        bench.key.sharesInsideFactor = test.sharesInsideFactor;
        bench.key.swapsEdgeFactors = test.swapsEdgeFactors;
        bench.BeginControlPoints();
        CShaderOutputDecl* outputs = nullptr;
        ASSERT_TRUE(CShaderOutputDecl::Create(32, outputs).Succeeded());
        const SHADER_USAGE edges[] = {SHADER_USAGE::TESS_QUAD_EDGE_U_ZERO, SHADER_USAGE::TESS_QUAD_EDGE_U_ONE,
                                      SHADER_USAGE::TESS_QUAD_EDGE_V_ZERO, SHADER_USAGE::TESS_QUAD_EDGE_V_ONE};
        outputs->Declare(0);
        for (uint32_t channel = 0; channel < 4; ++channel)
            outputs->SetUsage(0, static_cast<SHADER_CHANNEL>(channel), edges[channel], 0);
        outputs->Declare(1);
        outputs->SetUsage(1, SHADER_CHANNEL::X, SHADER_USAGE::TESS_QUAD_INSIDE_U, 0);
        outputs->SetUsage(1, SHADER_CHANNEL::Y, SHADER_USAGE::TESS_QUAD_INSIDE_V, 0);
        bench.hull->GetControlPointPhase()->GetPhaseData().patchConstantOutputs.Reset(outputs);
        CHullControlPointVec4Translator& layer = bench.ControlPoints(2);
        layer.MapTessellationFactorUsage();
        ASSERT_TRUE(layer.GatherTessellationFactors(bench.block).Succeeded());
        ASSERT_TRUE(layer.WritePatchHeader(bench.block).Succeeded());
        const std::string enables = "VEC4_HEADER_FIELD_SET mh0 = mh0 [d5:0+32=0xff00]\n";
        const std::string expected = enables + "VEC4_URB_READ s1 mh0 = mh0 @3\n" + enables +
                                     "VEC4_URB_READ s0 mh0 = mh0 @2\nVEC4_MOV row0.z:f32 = s1.yyyy\n"
                                     "VEC4_MOV row0.w:f32 = s1.xxxx\n" +
                                     test.row1 + enables + "VEC4_URB_WRITE %1:x3 = mh0 row0 row1 @0\n";
        EXPECT_EQ(bench.StageText(), expected);
    }
}

TEST(HullVec4Layers, TheFactorChecksNeedTheirWorkaroundAKnownDomainAndPartitioning)
{
    struct SCase
    {
        bool hasWorkaround;
        uint32_t domain;
        uint32_t partitioning;
        bool emits;
        bool opensBlock;
    };
    for (const SCase& test : {SCase{false, 1, 0, false, false}, SCase{true, 2, 0, false, false}, SCase{true, 1, 1, false, false},
                              SCase{true, 1, 2, true, false}, SCase{true, 1, 0, true, true}, SCase{true, 0, 3, true, true}})
    {
        SHullBench bench;
        bench.target.Set(WORKAROUND::CHECK_TESS_FACTORS, test.hasWorkaround);
        bench.BeginControlPoints();
        bench.BeginFork();
        CHullPatchConstantVec4Translator& fork = bench.Fork();
        ASSERT_TRUE(fork.CheckTessFactors(test.domain, test.partitioning, bench.block).Succeeded());
        uint32_t conditionals = 0;
        for (const CIRInstruction& instruction : bench.block)
            conditionals += instruction.Opcode() == IR_OPCODE::IF;
        EXPECT_EQ(bench.block.Size() != 0, test.emits) << test.domain << test.partitioning;
        // The remaining-factor test always opens one block; domain checks of partitionings 0 and 3 a second.
        EXPECT_EQ(conditionals, test.emits ? (test.opensBlock ? 2u : 1u) : 0u) << test.domain << test.partitioning;
        EXPECT_EQ((fork.GetPatchHeaderSources().firstRowMask & 1) != 0, test.emits);
    }
}

TEST(HullVec4Layers, TheQuadChecksRoundBothRowsAndMeasureEachPairOfOppositeEdges)
{
    // Even partitioning of a quad: both header rows rounded up to even counts (t0 from row 0, whose z and w are the inside
    // factors; t1 from row 1, the four edges). With the smaller inside factor 2 the edges are tested pairwise: each pair of
    // opposite edges counts as the larger of the two, or as their sum (rounded to even) where the inside factors are
    // equal, and the two pairs together above 11 set the check bit. Every other patch tests each edge against three times
    // the inside factor less one, and, while no bit is set, four times the edge less one against the inside factor less two.
    SHullBench bench;
    bench.target.Set(WORKAROUND::CHECK_TESS_FACTORS, true);
    bench.BeginControlPoints();
    bench.BeginFork();
    CHullPatchConstantVec4Translator& fork = bench.Fork();
    ASSERT_TRUE(fork.CheckTessFactors(0, 3, bench.block).Succeeded());
    const auto round = [](const std::string& row, const std::string& result) {
        return "VEC4_CEIL_F32 " + result + " = " + row + "\nVEC4_F32_TO_U32 " + result + " = " + result + "\nVEC4_ADD_IMM_U32 " +
               result + " = " + result + " #0x1\nVEC4_AND " + result + " = " + result + " #0xfffffffe\n";
    };
    const auto setBits = [](const std::string& flag, const std::string& channels) {
        std::string text;
        for (const char channel : channels)
            text += "(" + flag + "." + std::string(4, channel) + ") VEC4_OR row0.x = row0 #0x1\n";
        return text;
    };
    const std::string expected =
        round("row0", "t0") + round("row1", "t1") +
        "VEC4_MIN_U32 t0.x = t0.zzzz t0.wwww\nVEC4_CMP_U32.eq f0 = t0.xxxx #0x2\n(f0.xxxx) IF = #0x1 #0\n"
        "VEC4_CMP_U32.eq f1 = t0.zzzz t0.wwww\n(f1.xxxx) VEC4_ADD_IMM_U32 t1 = t1 #0x1\n(f1.xxxx) VEC4_AND t1 = t1 "
        "#0xfffffffe\n"
        "VEC4_MAX_U32 t0.xy = t1.xyxy t1.zwzw\n(f1.xxxx) VEC4_ADD_I32 t0.xy = t1.xyxy t1.zwzw\n"
        "VEC4_ADD_I32 t0.x = t0.xxxx t0.yyyy\nVEC4_CMP_U32.gt f0 = t0.xxxx #0xb\n" +
        setBits("f0", "x") + "ELSE = #0x2\nLABEL = #0x1\n" +
        "VEC4_ADD_I32 t0.xy = t0.zwzw #0xffffffff\nVEC4_MUL_IMM_I32 t0.xy = t0 #0x3\nVEC4_CMP_I32.gt f0 = t1 t0.yxyx\n" +
        setBits("f0", "xyzw") + "VEC4_CMP_U32.eq f0 = row0.xxxx #0\n(f0.xxxx) IF = #0x4 #0x3\n" +
        "VEC4_ADD_I32 t0.xy = t0.zwzw #0xfffffffe\nVEC4_ADD_I32 t1 = t1 #0x1\nVEC4_MUL_IMM_I32 t1 = t1 #0x4\n"
        "VEC4_CMP_I32.gt f1 = t0.yxyx t1\n" +
        setBits("f1", "xyzw") +
        "LABEL = #0x4\nLABEL = #0x3\nEND_IF = #0x2\nLABEL = #0x2\nLABEL = #0\nEND_IF = #0x5\nLABEL = #0x5\n";
    CVec4RegisterMapHull& map = *bench.map;
    EXPECT_EQ(TARN::Test::PrintVec4StageBlock(bench.block, map,
                                              {{map.GetScratchTemporary(0), "t0"},
                                               {map.GetScratchTemporary(1), "t1"},
                                               {map.GetPatchHeaderRow0Register(), "row0"},
                                               {map.GetPatchHeaderRow1Register(), "row1"}}),
              expected);
    // The two rounding steps under the equal inside factors carry the instruction's flag byte 1, and only they do.
    std::vector<IR_OPCODE> flagged;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.HasFlag(INSTRUCTION_FLAG::PARTIAL_PRECISION))
            flagged.push_back(instruction.Opcode());
    }
    EXPECT_EQ(flagged, (std::vector<IR_OPCODE>{IR_OPCODE::VEC4_ADD_IMM_U32, IR_OPCODE::VEC4_AND}));
}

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
        SHullBench bench(CLIENT::OPENGL);
        bench.hull->DeclareOutputControlPointCount(test.points);
        bench.BeginControlPoints();
        bench.hull->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        CHullControlPointVec4Translator& layer = bench.ControlPoints(test.instances);
        ASSERT_TRUE(layer.EmitPrologue(bench.block).Succeeded());
        ASSERT_TRUE(layer.EmitEpilogue(bench.block).Succeeded());
        EXPECT_EQ(PrintFrame(bench.block, bench.map->GetFile15Register()), test.frame) << test.points << " " << test.instances;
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
        SHullBench bench;
        bench.BeginControlPoints();
        for (const uint32_t number : test.outputs)
            bench.hull->DeclareOutput(number, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
        ASSERT_TRUE(bench.ControlPoints().WriteControlPointOutputs(bench.block).Succeeded());
        EXPECT_EQ(bench.PrintWrites(), test.writes) << test.outputs.size();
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
        SHullBench bench(CLIENT::D3D10, test.family);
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
        SHullBench bench;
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
        SHullBench bench;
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
        SHullBench bench;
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
        SHullBench bench;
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

TEST(HullVec4Layers, DefaultFactorsNeedEverySlot)
{
    SHullBench bench(CLIENT::OPENGL);
    bench.key.outputCountFollowsInput = 1;
    bench.BeginControlPoints();
    CShaderOutputDecl* outputs = nullptr;
    ASSERT_TRUE(CShaderOutputDecl::Create(32, outputs).Succeeded());
    outputs->Declare(0);
    outputs->SetUsage(0, SHADER_CHANNEL::X, SHADER_USAGE::TESS_TRIANGLE_INSIDE, 0);
    bench.hull->GetControlPointPhase()->GetPhaseData().patchConstantOutputs.Reset(outputs);
    CHullControlPointVec4Translator& layer = bench.ControlPoints(1);
    layer.MapTessellationFactorUsage();
    // Five slots have no output: the mode fails, and only the one that has gets its move.
    EXPECT_FALSE(layer.LoadDefaultTessellationFactors(bench.block).Succeeded());
    uint32_t moves = 0;
    for (const CIRInstruction& instruction : bench.block)
        moves += instruction.Opcode() == IR_OPCODE::VEC4_MOV;
    EXPECT_LE(moves, 1u);
}

TEST(HullVec4Layers, TheBarrierNeedsOpenGLUnlessItIsAFence)
{
    for (const CLIENT client : {CLIENT::D3D10, CLIENT::OPENGL})
    {
        SHullBench bench(client);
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

// ---- Whole programs

TEST(HullVec4Program, EachPhaseRunsItsBodyBetweenItsPrologueAndItsWrites)
{
    // Three control points of position o0 in and out; the patch-constant phases write a triangle's factors.
    struct SCase
    {
        const char* name;
        HULL_PHASE_KIND phase;
        uint32_t instances;
        const char* il;
        std::string ir;
    };
    const auto familyShift = [](RENDER_CORE_FAMILY family, uint32_t loomA) {
        char digits[16];
        std::snprintf(digits, sizeof(digits), "#%#x", family == LOOM_A ? loomA : loomA + 1);
        return std::string(digits);
    };
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        // The control-point phase: o0 starts at (0, 0, 0, 1); the write header is the payload's with channel y taken from
        // x; the second half runs the next control point; the saved header goes back at the end.
        const std::string start = "VEC4_MOV_PACKED_IMM_F32 t0 = #0x30000000\nCOPY o0 = t0\nVEC4_MOV mh0 = h.xxzw\n";
        const std::string body = "BROADCAST_QUAD s0 = v1\nCOPY t0 = s0\nCOPY o0 = t0\n";
        // Control point c's block is at c * (0 / 2 + 1) + 1 + 0 pairs: one pair of patch header, no patch constants.
        const std::string write = "VEC4_MAD_U32 q0 = idx #0x1 #0x1\nVEC4_HULL_SET_HEADER_OFFSETS mh0.xyw = mh0 q0 #0 #0xff00\n"
                                  "COPY s0 = o0\nVEC4_URB_WRITE %1:x2 = mh0 s0 @0 per-slot\n";
        // The patch-constant phases: the four factor outputs and both patch-header rows start at the default, the
        // instance is the 7 bits of dword 2 of the header from bit 16 (LoomA) or 17 (LoomB), dword 2 is cleared.
        const std::string patchStart = "VEC4_MOV_PACKED_IMM_F32 dflt = #0x30000000\nCOPY o0 = dflt\nCOPY o1 = dflt\n"
                                       "COPY o2 = dflt\nCOPY o3 = dflt\nCOPY mh0:x2 = h:x2\nCOPY row1 = dflt\n"
                                       "COPY row0 = dflt\nSPLIT_HALVES %1 %2 = h:x2\nVEC4_SHR inst = %1.zzzz " +
                                       familyShift(family, 16) +
                                       "\nVEC4_AND inst = inst #0x7f\nCOPY saved:x2 = h:x2\n"
                                       "VEC4_HEADER_FIELD_SET h:x2 = h:x2 [d2:0+32=0]\n";
        const auto factor = [](const char* output, const char* value) {
            return std::string("VEC4_MOV s0 = #") + value + "\nCOPY t0 = " + output + "\nVEC4_MOV t0.x:f32 = s0\nCOPY " + output +
                   " = t0\n";
        };
        // Registers 0 to 3 share mask x: one block at pair (0 + 2) / 2 with enables (1 << 4 | 1) << 8; then the factors
        // edge U, V, W and inside go to dwords 7, 6, 5 and 4, row 1 w to x.
        const std::string outputs = "SPLIT_HALVES mh0 mh1 = mh0:x2\nVEC4_AND mh1.y = mh1.yyyy #0xff\n"
                                    "VEC4_OR mh1.y = mh1.yyyy #0x1100\nVEC4_MOV mh0.w = #0x1\nCOMBINE mh0:x2 = mh0 mh1\n"
                                    "COPY s0 = o0\nCOPY s1 = o1\nCOPY s2 = o2\nCOPY s3 = o3\n"
                                    "VEC4_URB_WRITE %3:x6 = mh0:x2 s0 s1 s2 s3 @0 per-slot\n"
                                    "COPY s3 = o3\nCOPY s2 = o2\nCOPY s1 = o1\nCOPY s0 = o0\n"
                                    "VEC4_MOV row1.x:f32 = s3.xxxx\nVEC4_MOV row1.y:f32 = s2.xxxx\n"
                                    "VEC4_MOV row1.z:f32 = s1.xxxx\nVEC4_MOV row1.w:f32 = s0.xxxx\n";
        // Several threads write the patch header at offset 0, enables (0xf << 4 | 0) << 8; one thread of a Direct3D
        // patch hands row 1 back through the payload instead.
        const std::string header = "SPLIT_HALVES mh0 mh1 = mh0:x2\nVEC4_AND mh1.y = mh1.yyyy #0xff\n"
                                   "VEC4_OR mh1.y = mh1.yyyy #0xf000\nVEC4_MOV mh0.w = #0\nCOMBINE mh0:x2 = mh0 mh1\n"
                                   "VEC4_URB_WRITE %3:x4 = mh0:x2 row0 row1 @0 release\n";
        const SCase cases[] = {
            // An odd count of control points in two threads: the second half of the last thread is guarded off.
            {"control points, two threads", HULL_PHASE_KIND::CONTROL_POINT, 2, "MOV o0, v0{1}\nEND",
             start + "VEC4_SHR idx = h.zzzz " + familyShift(family, 15) +
                 "\nVEC4_AND idx = idx #0x7e\nBROADCAST_QUAD idx = idx\nVEC4_HULL_ADD_TO_SECOND_HALF idx = idx #0x1\n"
                 "COPY saved = h\nVEC4_CMP_U32.lt f0 = idx #0x3\n(f0) IF = #0x1 #0\n" +
                 body + write + "LABEL = #0x1\nLABEL = #0\nEND_IF = #0x2\nLABEL = #0x2\nCOPY h = saved\n"},
            // One thread loops over the pairs 0/1 and 2/3 until the index reaches 3.
            {"control points, one thread", HULL_PHASE_KIND::CONTROL_POINT, 1, "MOV o0, v0{1}\nEND",
             start + "VEC4_MOV idx = #0\nVEC4_HULL_ADD_TO_SECOND_HALF idx = idx #0x1\nCOPY saved = h\nLOOP =\nLABEL = #0\n" +
                 body + write +
                 "VEC4_ADD_IMM_U32 idx = idx #0x2\nLABEL = #0x1\nLABEL = #0x3\nVEC4_CMP_U32.lt f0 = idx #0x3\n"
                 "(f0) END_LOOP_IF = #0\nLABEL = #0x2\nCOPY h = saved\n"},
            {"the factors", HULL_PHASE_KIND::FORK, 1,
             "MOV o0.x, l(1.0)\nMOV o1.x, l(2.0)\nMOV o2.x, l(3.0)\nMOV o3.x, l(4.0)\nEND",
             patchStart + factor("o0", "0x3f800000") + factor("o1", "0x40000000") + factor("o2", "0x40400000") +
                 factor("o3", "0x40800000") + outputs + "COPY h:x2 = saved:x2\n" +
                 "VEC4_HULL_WRITE_FIXED_REGISTER = ret1 row1 #0xf\n"},
            {"an instanced fork phase", HULL_PHASE_KIND::FORK, 3, "MOV o0.x, fork_instance_id.x\nMOV o3.x, l(4.0)\nEND",
             patchStart + "VEC4_MOV s0:f32 = inst.xxxx\nCOPY t0 = o0\nVEC4_MOV t0.x:f32 = s0.xxxx\nCOPY o0 = t0\n" +
                 factor("o3", "0x40800000") + outputs + header + "COPY h:x2 = saved:x2\n"},
            {"an instanced join phase", HULL_PHASE_KIND::JOIN, 2, "MOV o0.x, join_instance_id.x\nMOV o3.x, l(4.0)\nEND",
             patchStart + "VEC4_MOV s0:f32 = inst.xxxx\nCOPY t0 = o0\nVEC4_MOV t0.x:f32 = s0.xxxx\nCOPY o0 = t0\n" +
                 factor("o3", "0x40800000") + outputs + header + "COPY h:x2 = saved:x2\n"},
        };
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(test.name);
            SCOPED_TRACE(static_cast<uint32_t>(family));
            SHullBench bench(CLIENT::D3D10, family);
            bench.hull->DeclareTessellatorDomain(TESSELLATOR_DOMAIN_TYPE::TRIANGLE);
            bench.BeginControlPoints();
            bench.hull->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
            bench.hull->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
            if (test.phase == HULL_PHASE_KIND::CONTROL_POINT)
            {
                ASSERT_TRUE(bench.TranslatePhase(bench.ControlPoints(test.instances), test.il).Succeeded());
                EXPECT_EQ(bench.StageText(), test.ir);
                continue;
            }
            const bool isJoin = test.phase == HULL_PHASE_KIND::JOIN;
            ASSERT_TRUE((isJoin ? bench.hull->BeginJoinPhase() : bench.hull->BeginForkPhase()).Succeeded());
            const SHADER_USAGE factors[] = {SHADER_USAGE::TESS_TRIANGLE_EDGE_U, SHADER_USAGE::TESS_TRIANGLE_EDGE_V,
                                            SHADER_USAGE::TESS_TRIANGLE_EDGE_W, SHADER_USAGE::TESS_TRIANGLE_INSIDE};
            for (uint32_t number = 0; number < 4; ++number)
                bench.hull->DeclareOutput(number, factors[number], 0, SHADER_MASK::X);
            if (test.instances > 1 && isJoin)
            {
                bench.hull->DeclareJoinPhaseInstanceCount(test.instances);
                bench.hull->DeclareJoinInstanceID();
            }
            else if (test.instances > 1)
            {
                bench.hull->DeclareForkPhaseInstanceCount(test.instances);
                bench.hull->DeclareForkInstanceID();
            }
            CHullPatchConstantPhase& phase = isJoin ? *bench.hull->GetJoinPhase(0) : *bench.hull->GetForkPhase(0);
            CRefPtr<CHullPatchConstantVec4Translator> layer;
            ASSERT_TRUE(CreateHullPatchConstantVec4Translator(layer, bench.target.GetWorkarounds(), bench.target.GetPlatform(),
                                                              phase, &bench.key, bench.Map(2, true), false, test.instances == 1)
                            .Succeeded());
            bench.fork = layer;
            ASSERT_TRUE(bench.TranslatePhase(*layer, test.il).Succeeded());
            EXPECT_EQ(bench.StageText(), test.ir);
        }
    }
}

TEST(HullVec4Program, AnOpenGLControlPointProgramWritesItsPatchOutputAndThePatchHeader)
{
    // Three output control points in two threads (the last half guarded off); the program writes patch output 0, the
    // triangle's inside factor, in x. The prologue also zeroes the two header rows and the output's bank-A register. The
    // write is flushed at END to its row 2 with the enables of x in both halves; after its control points the thread
    // meets the others at the barrier, and the lane of control point 0 reads the factor back from the entry into header
    // row 1 x and writes the header.
    SHullBench bench(CLIENT::OPENGL, LOOM_B);
    bench.BeginControlPoints();
    bench.hull->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    bench.hull->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    CShaderOutputDecl* outputs = nullptr;
    ASSERT_TRUE(CShaderOutputDecl::Create(32, outputs).Succeeded());
    outputs->Declare(0);
    outputs->SetMask(0, SHADER_MASK::X);
    outputs->SetUsage(0, SHADER_CHANNEL::X, SHADER_USAGE::TESS_TRIANGLE_INSIDE, 0);
    bench.hull->GetControlPointPhase()->GetPhaseData().patchConstantOutputs.Reset(outputs);
    ASSERT_TRUE(
        bench.TranslatePhase(bench.ControlPoints(2), "MOV output_patch_constant0.x, l(1.0)\nMOV o0, v0{1}\nEND").Succeeded());
    const std::string prologue =
        "VEC4_MOV_PACKED_IMM_F32 t0 = #0x30000000\nCOPY o0 = t0\nVEC4_MOV row0 = #0\n"
        "VEC4_MOV row1 = #0\nVEC4_MOV pa0 = #0\nVEC4_MOV mh0 = h.xxzw\nVEC4_SHR idx = h.zzzz #0x10\n"
        "VEC4_AND idx = idx #0x7e\nBROADCAST_QUAD idx = idx\nVEC4_HULL_ADD_TO_SECOND_HALF idx = idx #0x1\n"
        "COPY saved = h\nVEC4_CMP_U32.lt f0 = idx #0x3\n(f0) IF = #0x1 #0\n";
    // A write of some channels first reads the old value: nothing of it is written here, so from the entry's row 2.
    const std::string body = "VEC4_MOV s0 = #0x3f800000\nVEC4_HEADER_FIELD_SET mh0 = mh0 [d5:0+32=0xff00]\n"
                             "VEC4_URB_READ t0 %1 = mh0 @2\nVEC4_MOV t0.x:f32 = s0\nCOPY pa0 = t0\n"
                             "BROADCAST_QUAD s0 = v1\nCOPY t0 = s0\nCOPY o0 = t0\n"
                             "VEC4_HEADER_FIELD_SET mh0 = mh0 [d5:0+32=0x1100]\nCOPY t0 = pa0\n"
                             "VEC4_URB_WRITE_SINGLE %1:x2 = mh0 t0 @2\n";
    const std::string controlPoints =
        "VEC4_MAD_U32 q0 = idx #0x1 #0x1\nVEC4_HULL_SET_HEADER_OFFSETS mh0.xyw = mh0 q0 #0 #0xff00\n"
        "COPY s0 = o0\nVEC4_URB_WRITE %1:x2 = mh0 s0 @0 per-slot\n"
        "LABEL = #0x1\nLABEL = #0\nEND_IF = #0x2\nLABEL = #0x2\n";
    const std::string barrier = "VEC4_MOV s0 = #0x2\nVEC4_HULL_SET_HEADER_OFFSETS mh0.xyw = mh0 s0 #0 #0xff00\n"
                                "VEC4_URB_READ s0 %1 = mh0 @0 per-slot\nVEC4_MOV t0 = s0.zwxy\nKEEP_ALIVE = t0\n"
                                "SYNC_HULL bar = saved #0x2\n";
    const std::string header =
        "VEC4_CMP_U32.eq f0 = idx.xxxx #0\n(f0) IF = #0x4 #0x3\n"
        "VEC4_HEADER_FIELD_SET mh0 = mh0 [d5:0+32=0xff00]\nVEC4_URB_READ s0 %1 = mh0 @2\n"
        "VEC4_MOV row1.x:f32 = s0.xxxx\nVEC4_HEADER_FIELD_SET mh0 = mh0 [d5:0+32=0xff00]\n"
        "VEC4_URB_WRITE %1:x3 = mh0 row0 row1 @0\nLABEL = #0x4\nLABEL = #0x3\nEND_IF = #0x5\nLABEL = #0x5\n";
    EXPECT_EQ(bench.StageText(), prologue + body + controlPoints + barrier + header + "KEEP_ALIVE = h\nCOPY h = saved\n");
}

TEST(HullVec4Program, OneThreadOfAnOpenGLPatchCommitsItsPatchOutputAndWritesItOnce)
{
    // The program of the multi-thread case above, run by one thread that loops over the control points in pairs. The
    // write goes to bank B (pb) and is committed to bank A at END for the lanes that run; after the loop the lane whose
    // index reached 4 (past the last pair) writes the declared patch output whole, and the header from bank A.
    SHullBench bench(CLIENT::OPENGL, LOOM_B);
    bench.BeginControlPoints();
    bench.hull->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    bench.hull->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    CShaderOutputDecl* outputs = nullptr;
    ASSERT_TRUE(CShaderOutputDecl::Create(32, outputs).Succeeded());
    outputs->Declare(0);
    outputs->SetMask(0, SHADER_MASK::X);
    outputs->SetUsage(0, SHADER_CHANNEL::X, SHADER_USAGE::TESS_TRIANGLE_INSIDE, 0);
    bench.hull->GetControlPointPhase()->GetPhaseData().patchConstantOutputs.Reset(outputs);
    ASSERT_TRUE(
        bench.TranslatePhase(bench.ControlPoints(1), "MOV output_patch_constant0.x, l(1.0)\nMOV o0, v0{1}\nEND").Succeeded());
    const std::string prologue = "VEC4_MOV_PACKED_IMM_F32 t0 = #0x30000000\nCOPY o0 = t0\nVEC4_MOV row0 = #0\n"
                                 "VEC4_MOV row1 = #0\nVEC4_MOV pa0 = #0\nVEC4_MOV mh0 = h.xxzw\nVEC4_MOV idx = #0\n"
                                 "VEC4_HULL_ADD_TO_SECOND_HALF idx = idx #0x1\nCOPY saved = h\nLOOP =\nLABEL = #0\n";
    // The old value comes from bank A, nothing having been written since the last commit.
    const std::string body = "VEC4_MOV s0 = #0x3f800000\nCOPY t0 = pa0\nVEC4_MOV t0.x:f32 = s0\nCOPY pb0 = t0\n"
                             "BROADCAST_QUAD s0 = v1\nCOPY t0 = s0\nCOPY o0 = t0\nSELECT_ENABLED_HALF pa0 f0 = pb0\n";
    const std::string loop = "VEC4_MAD_U32 q0 = idx #0x1 #0x1\nVEC4_HULL_SET_HEADER_OFFSETS mh0.xyw = mh0 q0 #0 #0xff00\n"
                             "COPY s0 = o0\nVEC4_URB_WRITE %1:x2 = mh0 s0 @0 per-slot\nVEC4_ADD_IMM_U32 idx = idx #0x2\n"
                             "LABEL = #0x1\nLABEL = #0x3\nVEC4_CMP_U32.lt f0 = idx #0x3\n(f0) END_LOOP_IF = #0\nLABEL = #0x2\n";
    const std::string patch = "VEC4_CMP_U32.eq f0 = idx.xxxx #0x4\n(f0) IF = #0x5 #0x4\n"
                              "VEC4_HEADER_FIELD_SET mh0 = mh0 [d5:0+32=0x1100]\nCOPY t0 = pa0\n"
                              "VEC4_URB_WRITE_SINGLE %1:x2 = mh0 t0 @2\nCOPY s0 = pa0\nVEC4_MOV row1.x:f32 = s0.xxxx\n"
                              "VEC4_HEADER_FIELD_SET mh0 = mh0 [d5:0+32=0xff00]\nVEC4_URB_WRITE %1:x3 = mh0 row0 row1 @0\n"
                              "LABEL = #0x5\nLABEL = #0x4\nEND_IF = #0x6\nLABEL = #0x6\n";
    EXPECT_EQ(bench.StageText(), prologue + body + loop + patch + "KEEP_ALIVE = h\nCOPY h = saved\n");
}

} // namespace
} // namespace TARN
