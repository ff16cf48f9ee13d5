#include "drivers/hull/hull_vec4_driver.h"

#include "compiler/shader/stages/hull_shader.h"
#include "frontends/d3d10/shader_object.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "regalloc/vec4_maps/vec4_hull_register_map.h"
#include "support/failed_check.h"
#include "tests/drivers/payload_bindings.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/failed_check.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/native/kernel_printer.h"
#include "translate/stages/hull/hull_vec4_translator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

// A patch of three control points that the control-point phase passes on, and a fork phase that writes the four triangle
// factors: 17 to 19 the edges, 20 the inside.
constexpr const char* g_cHeader = "hs_5_0; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3);"
                                  "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3);";
constexpr const char* g_cControlPoints =
    "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0]; dcl_input v[3][1]; dcl_output o0;"
    "dcl_output o1; mov o0, v[0][0]; mov o1, v[2][1]; ret;";
constexpr const char* g_cFork = "hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19;"
                                "mov o0.x, l(4.0); mov o1.x, l(4.0); mov o2.x, l(4.0); ret;"
                                "hs_fork_phase; dcl_output_siv o3.x, 20; mov o3.x, l(2.0); ret;";

/// A hull shader of the text, translated and prepared as a Direct3D 11 driver's would be, and its compile.
struct SHullCompile
{
    SHullCompile(RENDER_CORE_FAMILY family, const std::string& text) : driver(family)
    {
        EXPECT_TRUE(driver.Translate(Test::AssembleD3D10(text), object).Succeeded());
        EXPECT_TRUE(Test::PrepareD3D10Shader(object.GetShader()).Succeeded());
    }

    CHullShader& Hull() const { return object.GetShader<CHullShader>(); }

    ErrorCode Compile()
    {
        ClearFailedCheck();
        CRefPtr<CHullStageDriver> made;
        const ErrorCode status = CreateHullShaderCompileDriver(*Hull().GetTarget(), Hull(), key, made);
        compiled = static_cast<CHullShaderVec4CompileDriver*>(made.Get());
        kept = made;
        return status;
    }

    /// The kernel without its padding.
    std::string Listing() const
    {
        CChunkBuffer& buffer = kept->GetKernelBuffer();
        const uint8_t* code = buffer.GetContiguousData();
        return code ? PrintCode({code, buffer.Size() - 512}, Hull().GetTarget()->GetPlatform()) : std::string();
    }

    Test::CD3D10Driver driver;
    CD3D10ShaderObject object;
    SHullShaderKey key = {};
    CRefPtr<CHullStageDriver> kept;
    CHullShaderVec4CompileDriver* compiled = nullptr;
};

/// A control-point phase of `moves` further instructions; below 65 in all a single thread runs the whole patch.
std::string ControlPoints(uint32_t moves)
{
    std::string text = "hs_control_point_phase; dcl_input v[3][0]; dcl_input v[3][1]; dcl_output o0; dcl_output o1;"
                       "mov o0, v[0][0]; mov o1, v[2][1];";
    while (moves-- > 0)
        text += "add o0, o0, v[1][0];";
    return text + "ret;";
}

TEST(HullVec4Driver, APatchCompilesOnLoomAAndLoomBWithItsCounts)
{
    struct SCase
    {
        uint32_t moves;
        uint32_t instances;
        bool isSingle;
    };
    // Short: one thread. Long: (3 + 1) / 2 control-point pairs, and one fork instance; LoomB counts every control-point
    // phase as short.
    for (const SCase& test : {SCase{0, 1, true}, SCase{70, 2, false}})
    {
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
        {
            const bool isShort = test.isSingle || family == LOOM_B;
            SHullCompile compile(family, std::string(g_cHeader) + ControlPoints(test.moves) + g_cFork);
            ASSERT_TRUE(compile.Compile().Succeeded())
                << static_cast<uint32_t>(family) << " " << TARN::Test::DescribeFailedCheck(GetFirstFailedCheck());
            const CHullShaderVec4CompileDriver& driver = *compile.compiled;
            EXPECT_EQ(driver.GetInstanceCount(), isShort ? 1 : test.instances);
            EXPECT_EQ(driver.IsSingleInstance(), isShort);
            EXPECT_EQ(compile.kept->GetResults().instanceCount, isShort ? 1 : test.instances);
            EXPECT_EQ(driver.GetInputControlPointCount(), 3u);
            EXPECT_EQ(driver.GetOutputControlPointCount(), 3u);
            EXPECT_EQ(driver.GetPatchConstantPairCount(), 0u);
            // Two header pairs, no patch constants, one pair of outputs for each of three control points, in fours.
            EXPECT_EQ(driver.GetOutputEntrySize(), (0u + 2 + 3 * 1) / 2);
            EXPECT_EQ(driver.GetOutputEntryLength(), 1u);
            EXPECT_EQ(driver.GetInputReadLength(), 1u);
            EXPECT_EQ(driver.GetDispatchStartRegister(), 1u);
            EXPECT_FALSE(driver.IsLargeInputPayload());

            const std::string listing = compile.Listing();
            EXPECT_NE(listing.find("if"), std::string::npos) << listing;
            EXPECT_NE(listing.find("endif"), std::string::npos) << listing;
            EXPECT_NE(listing.rfind("send"), std::string::npos) << listing;
        }
    }
}

TEST(HullVec4Driver, APatchThatIndexesItsControlPointsAtRunTimeCompilesOnLoomAAndLoomB)
{
    // The control points read their inputs at a run-time vertex and register index; the fork phase reads the output
    // control points, at a constant and at a run-time vertex.
    const std::string controlPoints =
        "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0]; dcl_input v[3][1];"
        "dcl_index_range v[3][0], 2; dcl_output o0; dcl_output o1; dcl_temps 1;"
        "mov r0.x, output_control_point_id; mov o0, v[r0.x][0]; mov o1, v[1][r0.x + 0]; ret;";
    const std::string fork = "hs_fork_phase; dcl_input vocp[3][0]; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18;"
                             "dcl_output_siv o2.x, 19; dcl_temps 1; mov r0.x, l(2);"
                             "mov o0.x, vocp[1][0].x; mov o1.x, vocp[r0.x][0].y; mov o2.x, l(4.0); ret;"
                             "hs_fork_phase; dcl_output_siv o3.x, 20; mov o3.x, l(2.0); ret;";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        SHullCompile compile(family, std::string(g_cHeader) + controlPoints + fork);
        EXPECT_TRUE(compile.Compile().Succeeded())
            << static_cast<uint32_t>(family) << " " << TARN::Test::DescribeFailedCheck(GetFirstFailedCheck());
    }
}

/// The lines of a listing with the byte offset of each; a compacted word takes 8 bytes.
std::vector<std::pair<uint32_t, std::string>> Offsets(const std::string& listing)
{
    std::vector<std::pair<uint32_t, std::string>> lines;
    uint32_t offset = 0;
    for (size_t start = 0; start < listing.size();)
    {
        const size_t end = listing.find('\n', start);
        const std::string line = listing.substr(start, end - start);
        lines.emplace_back(offset, line);
        offset += line.starts_with("compact") ? 8 : 16;
        start = end == std::string::npos ? listing.size() : end + 1;
    }
    return lines;
}

uint32_t ImmediateAtEnd(const std::string& line)
{
    const size_t at = line.rfind("0x");
    return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(line.substr(at), nullptr, 16));
}

TEST(HullVec4Driver, TheGlueGuardsTheForkCodeAndConfinesItToTheFirstHalf)
{
    // On LoomA a long control-point program runs in two threads; each fork phase of one instance needs one thread.
    SHullCompile compile(LOOM_A, std::string(g_cHeader) + ControlPoints(70) + g_cFork);
    ASSERT_TRUE(compile.Compile().Succeeded());
    ASSERT_EQ(compile.compiled->GetInstanceCount(), 2u);
    const auto lines = Offsets(compile.Listing());
    ASSERT_GT(lines.size(), 8u);
    size_t mask = 0;
    while (mask < lines.size() && lines[mask].second.find("mov (1) f0:ud 0xf:ud") == std::string::npos)
        ++mask;
    ASSERT_LT(mask + 6, lines.size());
    size_t endIf = lines.size() - 1;
    while (endIf > mask && !lines[endIf].second.starts_with("endif"))
        --endIf;

    // The if jumps from itself to the endif, in the 8-byte units of LoomA.
    const auto& [ifOffset, ifLine] = lines[mask + 1];
    EXPECT_NE(ifLine.find("(+f0.0) if (8)"), std::string::npos) << ifLine;
    EXPECT_NE(ifLine.find("jump=" + std::to_string((lines[endIf].first - ifOffset) / 8)), std::string::npos) << ifLine;
    // The fork guard: the instance from r0.z, compared with the one fork phase, and a jump over the fork code.
    EXPECT_NE(lines[mask + 2].second.find("and (8)"), std::string::npos);
    EXPECT_NE(lines[mask + 2].second.find("0x7f0000"), std::string::npos);
    EXPECT_NE(lines[mask + 3].second.find("shr (8)"), std::string::npos);
    EXPECT_NE(lines[mask + 4].second.find("cmp.ge"), std::string::npos);
    EXPECT_EQ(ImmediateAtEnd(lines[mask + 4].second), 1u);
    const auto& [addOffset, addLine] = lines[mask + 5];
    EXPECT_NE(addLine.find("(+f0.0) add (1) ip"), std::string::npos) << addLine;
    EXPECT_EQ(ImmediateAtEnd(addLine), lines[endIf].first - addOffset);
    // Both threads end through the URB with the thread header alone.
    EXPECT_EQ(lines[endIf + 1].second.find("mov (8) r118:ud r0:ud"), 0u);
    EXPECT_NE(lines.back().second.find("send.urb (8) null:ud r118:ud m1 r0 h eot"), std::string::npos) << lines.back().second;
}

TEST(HullVec4Driver, APatchSectionBeyondTheReachOfItsIfIsEnteredAndLeftThroughLongJumps)
{
    // The if's jump fields hold 16 signed bits of 8-byte units: a section of some 20,000 instructions lies past them, where
    // the distance would read as a jump backwards. The end-if stands next to the if instead, and long jumps lead from the
    // if into the section, from the section back to the end-if, and from there on past the section.
    std::string fork = "hs_fork_phase; dcl_input vicp[3][0]; dcl_output_siv o0.x, 17; mov o0.x, vicp[0][0].x;";
    for (uint32_t add = 0; add < 20000; ++add)
        fork += "add o0.x, o0.x, vicp[" + std::to_string(1 + add % 2) + "][0].x;";
    fork += "ret;";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SHullCompile compile(family, std::string(g_cHeader) + ControlPoints(0) + fork);
        ASSERT_TRUE(compile.Compile().Succeeded()) << TARN::Test::DescribeFailedCheck(GetFirstFailedCheck());
        const auto lines = Offsets(compile.Listing());
        size_t mask = 0;
        while (mask < lines.size() && lines[mask].second.find("mov (1) f0:ud 0xf:ud") == std::string::npos)
            ++mask;
        ASSERT_LT(mask + 4, lines.size());
        const auto target = [&](size_t jump) { return lines[jump].first + ImmediateAtEnd(lines[jump].second); };
        const auto lineAt = [&](uint32_t offset) {
            return std::find_if(lines.begin(), lines.end(), [&](const auto& line) { return line.first == offset; });
        };

        // The if lands on the end-if two words on, in 8-byte units.
        EXPECT_NE(lines[mask + 1].second.find("(+f0.0) if (8) jump=4 update=4"), std::string::npos) << lines[mask + 1].second;
        EXPECT_TRUE(lines[mask + 2].second.starts_with("add (1) ip")) << lines[mask + 2].second;
        EXPECT_TRUE(lines[mask + 3].second.starts_with("endif (8) jump=2")) << lines[mask + 3].second;
        EXPECT_TRUE(lines[mask + 4].second.starts_with("add (1) ip")) << lines[mask + 4].second;
        // Into the section: the fork code, which a long jump at its end takes back to the end-if.
        EXPECT_EQ(target(mask + 2), lines[mask + 5].first);
        const auto after = lineAt(target(mask + 4));
        ASSERT_NE(after, lines.begin());
        ASSERT_NE(after, lines.end());
        const size_t back = static_cast<size_t>(after - lines.begin()) - 1;
        EXPECT_TRUE(lines[back].second.starts_with("add (1) ip")) << lines[back].second;
        EXPECT_EQ(target(back), lines[mask + 3].first);
        EXPECT_GT(back - mask, 20000u);
    }
}

/// `count` temporaries that are all live at once: a chain from `first`, summed up in reverse into `output`.
std::string LiveTemporaries(uint32_t count, const std::string& first, const std::string& output)
{
    std::string text = "dcl_temps " + std::to_string(count) + "; mov r0, " + first + ";";
    for (uint32_t value = 1; value < count; ++value)
        text += "mul r" + std::to_string(value) + ", r" + std::to_string(value - 1) + ", r" + std::to_string(value - 1) + ";";
    for (uint32_t value = count - 1; value-- > 0;)
        text += "add r" + std::to_string(value) + ", r" + std::to_string(value) + ", r" + std::to_string(value + 1) + ";";
    return text + "mov " + output + ", r0;";
}

TEST(HullVec4Driver, PhasesThatOutgrowTheirRegistersSpillAndLower)
{
    // The control-point phase counts whole registers and the fork phase half registers; each holds more values at once than
    // it has registers, so values go to scratch from wherever they lie, register 0 and odd halves included.
    const std::string controlPoints =
        "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; " + LiveTemporaries(160, "v[0][0]", "o0") + " ret;";
    const std::string fork = "hs_fork_phase; dcl_input vicp[3][0]; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18;"
                             "dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20; " +
                             LiveTemporaries(300, "vicp[1][0]", "o0.x") +
                             " mov o1.x, l(4.0); mov o2.x, l(4.0); mov o3.x, l(2.0); ret;";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        SHullCompile compile(family, std::string(g_cHeader) + controlPoints + fork);
        ASSERT_TRUE(compile.Compile().Succeeded())
            << static_cast<uint32_t>(family) << " " << TARN::Test::DescribeFailedCheck(GetFirstFailedCheck());
        EXPECT_NE(compile.kept->GetScratchSize(), 0u);
    }
}

TEST(HullVec4Driver, TheLoomAFactoryServesNoLaterGeneration)
{
    SHullCompile compile(LOOM_C, std::string(g_cHeader) + g_cControlPoints + g_cFork);
    EXPECT_FALSE(compile.Compile().Succeeded());
    EXPECT_EQ(compile.kept, nullptr);
    CRefPtr<CHullStageDriver> made;
    EXPECT_TRUE(CreateHullShaderVec4CompileDriver(*compile.Hull().GetTarget(), compile.Hull(), compile.key, made).Succeeded());
}

TEST(HullVec4Driver, EachRefusedAllocationFailsTheCompileAndLeaksNothing)
{
    for (const uint32_t moves : {0u, 70u})
    {
        SHullCompile compile(LOOM_A, std::string(g_cHeader) + ControlPoints(moves) + g_cFork);
        // The hull shader outlives each compile, which leaves the phases' programs as streams once it has translated them.
        // A first compile brings them to that form; a failed one may stop with a program read back, and setting it aside
        // again gives the run's own blocks back.
        ASSERT_TRUE(compile.Compile().Succeeded());
        compile.kept = nullptr;
        const auto setAside = [&] {
            return compile.Hull().ForEachPhase([](CHullPhase& phase) { return phase.SetAsideFunctionLists(); });
        };
        TARN::Test::FailEachAllocationInTurn(
            [&] {
                CRefPtr<CHullStageDriver> made;
                const ErrorCode status =
                    CreateHullShaderCompileDriver(*compile.Hull().GetTarget(), compile.Hull(), compile.key, made);
                EXPECT_EQ(made != nullptr, status.Succeeded());
                EXPECT_TRUE(setAside().Succeeded());
                return status;
            },
            moves == 0 ? 1 : 5, TARN::Test::REFUSAL_REPORT::OUT_OF_MEMORY);
    }
}

/// The payload register bound to each declaration of a layer, "usage(first,second)=register", after the driver laid out the
/// payload of the map's kind; `blockCount`, when given, receives the registers of the layer's run-time input block.
std::string LayOut(CHullShaderVec4CompileDriver& driver, CHullShader& hull, bool isPatchConstant, const CTarget& target,
                   uint32_t* blockCount = nullptr)
{
    CObjectPool pool;
    CDeclarationList declarations;
    EXPECT_TRUE(pool.Initialize());
    CRefPtr<CVec4RegisterMapHull> map = MakeRef<CVec4RegisterMapHull>(isPatchConstant ? 2u : 1u, 4u, 32u, 4u, 0u,
                                                                      isPatchConstant ? 4u : 0u, isPatchConstant ? 1u : 0u, 1u);
    EXPECT_TRUE(map->Initialize().Succeeded());
    map->SetDeclarationContext(pool, declarations);
    map->SetOwner(&driver);
    CRefPtr<CHullShaderVec4Translator> layer;
    if (isPatchConstant)
    {
        CRefPtr<CHullPatchConstantVec4Translator> made;
        EXPECT_TRUE(CreateHullPatchConstantVec4Translator(made, target.GetWorkarounds(), target.GetPlatform(),
                                                          *hull.GetForkPhase(0), nullptr, *map, driver.IsLargeInputPayload(),
                                                          driver.IsSingleInstance())
                        .Succeeded());
        layer = std::move(made);
    }
    else
    {
        CRefPtr<CHullControlPointVec4Translator> made;
        EXPECT_TRUE(CreateHullControlPointVec4Translator(made, target.GetWorkarounds(), target.GetPlatform(),
                                                         *hull.GetControlPointPhase(), nullptr, *map, driver.GetInstanceCount(),
                                                         driver.IsLargeInputPayload(), driver.IsSingleInstance())
                        .Succeeded());
        layer = std::move(made);
    }
    EXPECT_TRUE(layer->BuildPayloadDeclarations().Succeeded());
    uint32_t value = 0;
    EXPECT_TRUE(driver.AssignPayloadRegisters(*map, value).Succeeded());
    if (blockCount)
        *blockCount = map->GetInputBlockCount();
    return Test::PrintPayloadLayout(declarations, *map, "");
}

TEST(HullVec4Driver, LaysOutBothPayloadsFromTheInputsAndConstants)
{
    CTestTarget target(LOOM_A);
    target.ClearWorkarounds();
    CRefPtr<CHullShader> hull = MakeTestShader<CHullShader>(target);
    hull->DeclareInputControlPointCount(3);
    hull->DeclareOutputControlPointCount(3);
    ASSERT_TRUE(hull->BeginControlPointPhase().Succeeded());
    for (uint32_t number = 0; number < 5; ++number)
        hull->DeclareInput(number, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
    hull->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    hull->DeclareConstantRegister(0);
    hull->DeclareConstantRegister(3);
    ASSERT_TRUE(hull->BeginForkPhase().Succeeded());
    const SHullShaderKey key = {};
    CRefPtr<CHullShaderVec4CompileDriver> driver = MakeRef<CHullShaderVec4CompileDriver>(target, *hull, key);
    driver->ComputePayloadLayout();
    // A short control-point program: one thread, which hands the patch header back.
    ASSERT_TRUE(driver->IsSingleInstance());
    // The dispatch start, the three registers of each control point, the two constant pairs and the register of the header
    // that goes back.
    EXPECT_EQ(driver->GetPayloadSize(), 1u + 3 * 3 + 2 + 1);
    EXPECT_EQ(LayOut(*driver, *hull, false, target),
              "0(0,0)=0 71(0,0)=1 71(1,0)=1 71(2,0)=2 71(3,0)=2 72(0,0)=3 72(0,1)=4 72(0,2)=5 72(1,3)=6 72(1,4)=7 72(1,5)=8 "
              "72(2,6)=9 72(2,7)=10 72(2,8)=11 72(0,0)=3 ");
    EXPECT_EQ(driver->GetOutputEntryLength(), 1u);
    // In half registers: the header, four constants, five inputs and a pad for each control point, the two header halves.
    EXPECT_EQ(LayOut(*driver, *hull, true, target),
              "0(0,0)=0 66(0,0)=2 66(1,0)=3 66(2,0)=4 66(3,0)=5 67(0,0)=6 67(0,1)=7 67(0,2)=8 67(0,3)=9 67(0,4)=10 "
              "67(1,5)=12 67(1,6)=13 67(1,7)=14 67(1,8)=15 67(1,9)=16 67(2,10)=18 67(2,11)=19 67(2,12)=20 67(2,13)=21 "
              "67(2,14)=22 67(0,0)=6 68(0,0)=24 68(1,0)=25 ");
    // Neither layout is larger than the first estimate: 12 registers and 26 halves.
    EXPECT_EQ(driver->GetPayloadSize(), 13u);
}

TEST(HullVec4Driver, TheInputsStartBehindTheLongerVertexHeaderWhereTheVertexStageWroteClipOrCullDistances)
{
    // The vertex stage writes a second header pair whenever it has clip or cull outputs, for every client. A program that
    // reads them tells; an OpenGL control-point phase that passes clip distances on tells as well.
    struct SCase
    {
        const char* name;
        CLIENT client;
        SHADER_USAGE input;
        SHADER_USAGE output;
        uint32_t offset;
    };
    const SCase cases[] = {
        {"Direct3D reading clip distances", CLIENT::D3D10, SHADER_USAGE::CLIP_DISTANCE, SHADER_USAGE::NONE, 2},
        {"Direct3D reading cull distances", CLIENT::D3D10, SHADER_USAGE::CULL_DISTANCE, SHADER_USAGE::NONE, 2},
        {"Direct3D writing clip distances only", CLIENT::D3D10, SHADER_USAGE::NONE, SHADER_USAGE::CLIP_DISTANCE, 1},
        {"OpenGL writing clip distances", CLIENT::OPENGL, SHADER_USAGE::NONE, SHADER_USAGE::CLIP_DISTANCE, 2},
        {"OpenGL reading cull distances", CLIENT::OPENGL, SHADER_USAGE::CULL_DISTANCE, SHADER_USAGE::NONE, 2},
        {"OpenGL without either", CLIENT::OPENGL, SHADER_USAGE::NONE, SHADER_USAGE::NONE, 1},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        CTestTarget target(LOOM_A, test.client);
        target.ClearWorkarounds();
        CRefPtr<CHullShader> hull = MakeTestShader<CHullShader>(target);
        hull->DeclareInputControlPointCount(3);
        hull->DeclareOutputControlPointCount(3);
        ASSERT_TRUE(hull->BeginControlPointPhase().Succeeded());
        hull->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        hull->DeclareInput(1, test.input, SHADER_MASK::XYZW);
        hull->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        hull->DeclareOutput(1, test.output, 0, SHADER_MASK::XYZW);
        ASSERT_TRUE(hull->BeginForkPhase().Succeeded());
        const SHullShaderKey key = {};
        CRefPtr<CHullShaderVec4CompileDriver> driver = MakeRef<CHullShaderVec4CompileDriver>(target, *hull, key);
        driver->ComputePayloadLayout();
        LayOut(*driver, *hull, false, target);
        // Each layout the register allocation asks for gives the same offset.
        LayOut(*driver, *hull, false, target);
        EXPECT_EQ(driver->GetInputReadOffset(), test.offset);
        EXPECT_EQ(hull->GetInputVertexHeaderLength(), test.offset);
    }
}

TEST(HullVec4Driver, EveryInputRegisterUpToTheHighestKeepsItsPlaceWhereTheSignatureHasAGap)
{
    // Three input control points, no constants, one thread. The thread is sent each control point's registers up to its
    // highest input, so a register or pair that the signature leaves out still takes its place, and the read length
    // counts it. Without a gap the layout is that of the packed declarations.
    struct SCase
    {
        std::vector<uint32_t> inputs;
        uint32_t readLength;
        const char* controlPoints;
        const char* patchConstants;
        uint32_t pairBlock;
        uint32_t halfBlock;
    };
    const SCase cases[] = {
        {{0, 3},
         2,
         "0(0,0)=0 72(0,0)=1 72(0,1)=2 72(1,2)=3 72(1,3)=4 72(2,4)=5 72(2,5)=6 72(0,0)=1 ",
         "0(0,0)=0 67(0,0)=2 67(0,3)=5 67(1,4)=6 67(1,7)=9 67(2,8)=10 67(2,11)=13 67(0,0)=2 68(0,0)=14 68(1,0)=15 ",
         6,
         12},
        {{0, 5},
         3,
         "0(0,0)=0 72(0,0)=1 72(0,2)=3 72(1,3)=4 72(1,5)=6 72(2,6)=7 72(2,8)=9 72(0,0)=1 ",
         "0(0,0)=0 67(0,0)=2 67(0,5)=7 67(1,6)=8 67(1,11)=13 67(2,12)=14 67(2,17)=19 67(0,0)=2 68(0,0)=20 68(1,0)=21 ",
         9,
         18},
        {{0, 1, 2},
         2,
         "0(0,0)=0 72(0,0)=1 72(0,1)=2 72(1,2)=3 72(1,3)=4 72(2,4)=5 72(2,5)=6 72(0,0)=1 ",
         "0(0,0)=0 67(0,0)=2 67(0,1)=3 67(0,2)=4 67(1,3)=6 67(1,4)=7 67(1,5)=8 67(2,6)=10 67(2,7)=11 67(2,8)=12 67(0,0)=2 "
         "68(0,0)=14 68(1,0)=15 ",
         6,
         11},
    };
    for (const SCase& test : cases)
    {
        CTestTarget target(LOOM_A);
        target.ClearWorkarounds();
        CRefPtr<CHullShader> hull = MakeTestShader<CHullShader>(target);
        hull->DeclareInputControlPointCount(3);
        hull->DeclareOutputControlPointCount(3);
        ASSERT_TRUE(hull->BeginControlPointPhase().Succeeded());
        for (const uint32_t number : test.inputs)
            hull->DeclareInput(number, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
        hull->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        ASSERT_TRUE(hull->BeginForkPhase().Succeeded());
        const SHullShaderKey key = {};
        CRefPtr<CHullShaderVec4CompileDriver> driver = MakeRef<CHullShaderVec4CompileDriver>(target, *hull, key);
        driver->ComputePayloadLayout();
        const std::string name = "inputs up to " + std::to_string(test.inputs.back());
        EXPECT_EQ(driver->GetInputReadLength(), test.readLength) << name;
        // The dispatch start, the pairs of each control point and the register of the header that goes back.
        EXPECT_EQ(driver->GetPayloadSize(), 1u + 3 * test.readLength + 1) << name;
        // The block of run-time reads starts at the first control point's first register and spans every one sent, the
        // last control point without its pad.
        uint32_t block = 0;
        EXPECT_EQ(LayOut(*driver, *hull, false, target, &block), test.controlPoints) << name;
        EXPECT_EQ(block, test.pairBlock) << name;
        EXPECT_EQ(LayOut(*driver, *hull, true, target, &block), test.patchConstants) << name;
        EXPECT_EQ(block, test.halfBlock) << name;
        // The patch-constant layout in whole registers is no larger than the thread is sent.
        EXPECT_EQ(driver->GetPayloadSize(), 1u + 3 * test.readLength + 1) << name;
    }
}

} // namespace
} // namespace TARN
