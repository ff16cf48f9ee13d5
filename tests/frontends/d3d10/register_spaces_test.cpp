// Model 5.1 programs whose ranges of one register lie in different register spaces, and the constant-buffer mask of the
// output record where ranges are numbered otherwise than their registers: a binding table keyed by register alone cannot
// hold both ranges, and the driver binds the buffers that the mask names.
#include "compiler/shader/shader.h"
#include "support/failed_check.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <tarn/client_services.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;

constexpr char g_cSharedEntryRefusal[] = "ranges in two register spaces that reach one binding-table entry";

/// Two ranges of one register in different spaces, both read.
struct SSpacedProgram
{
    const char* item;
    const char* text;
    IL_REGISTER_TYPE type;
    uint32_t reg;
    uint32_t spaces[2];
};

const SSpacedProgram g_cSpacedPrograms[] = {
    {"vertex: constant buffers",
     "vs_5_1; dcl_constant_buffer cb0[2][2], 4, 0; dcl_constant_buffer cb1[2][2], 4, 1; dcl_input v0; dcl_output o0;"
     "dcl_output o1; dcl_temps 1; ftou r0.x, v0.x; and r0.x, r0.x, l(1); mul o0, v0, cb0[2][r0.x + 1];"
     "add o1, v0, cb1[2][3]; ret",
     IL_REGISTER_TYPE::CONSTANT_BUFFER,
     2,
     {0, 1}},
    {"pixel: textures and samplers",
     "ps_5_1; dcl_sampler s0[1][1], 0; dcl_sampler s1[1][1], 2; dcl_resource.mode(3) t0[3][3], 0x5555, 0;"
     "dcl_resource.mode(3) t1[3][3], 0x5555, 2; dcl_input_ps.mode(2) v0.xy; dcl_output o0; dcl_output o1;"
     "sample o0, v0.xyxx, t0[3], s0[1]; sample o1, v0.yxyy, t1[3], s1[1]; ret",
     IL_REGISTER_TYPE::RESOURCE,
     3,
     {0, 2}},
    {"compute: views",
     "cs_5_1; dcl_uav_raw u0[1][1], 0; dcl_uav_raw u1[1][1], 4; dcl_input thread_id_in_group_flat; dcl_temps 1;"
     "dcl_thread_group 8, 1, 1; ishl r0.x, thread_id_in_group_flat.x, l(2); ld_raw r0.x, r0.x, u0[1];"
     "store_raw u1[1].x, l(0), r0.x; ret",
     IL_REGISTER_TYPE::UAV,
     1,
     {0, 4}},
};

// A register layout binds each range by its space. The driver's binding table of a stage holds a register once, whatever
// its space, so there the compile refuses the program rather than have one range read the other's binding.
TEST(D3D10RegisterSpaces, RangesOfOneRegisterInTwoSpacesAreBoundApartOrRefused)
{
    for (const SSpacedProgram& program : g_cSpacedPrograms)
    {
        const SD3D10Shader shader = AssembleD3D10(program.text);
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(std::string(program.item) + ", " + GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(shader);
            const std::string compiled = CompileKernel(check);
            if (family == LOOM_A || family == LOOM_D)
            {
                EXPECT_EQ(compiled.rfind("not compiled: status 2", 0), 0u) << compiled;
                if constexpr (g_cRecordsFailedChecks)
                {
                    EXPECT_NE(compiled.find(g_cSharedEntryRefusal), std::string::npos) << compiled;
                }
                continue;
            }
            EXPECT_EQ(compiled, "");
            const CD3D10Driver driver(family);
            std::optional<SBindingDescriptor> first;
            std::optional<SBindingDescriptor> second;
            EXPECT_EQ(driver.Run(shader,
                                 [&](const CShader& prepared) {
                                     const SStageBindingInfo& bindings = prepared.GetBindingInfo();
                                     first = bindings.BuildOperandDescriptor(
                                         SRegisterReference::Of(program.type, program.reg, program.spaces[0]));
                                     second = bindings.BuildOperandDescriptor(
                                         SRegisterReference::Of(program.type, program.reg, program.spaces[1]));
                                 }),
                      nullptr);
            ASSERT_TRUE(first && second);
            EXPECT_EQ(first->kind, BINDING_KIND::TABLE_ENTRY);
            EXPECT_EQ(second->kind, BINDING_KIND::TABLE_ENTRY);
            EXPECT_NE(first->tableIndex, second->tableIndex);
            // Each range reads its own binding, at the last row of a constant buffer too.
            CKernelModel model;
            const SKernelReport report = CheckKernel(check, &model);
            EXPECT_EQ(report.difference, "");
            EXPECT_FALSE(report.expected.empty());
        }
    }
}

// One register in two spaces is refused only where both are reached: ranges that overlap only in registers that the
// program does not read bind apart, and the immediate constants, which the front end declares as a range of register 0 in
// space 0, have an entry of their own.
TEST(D3D10RegisterSpaces, OnlyRegistersThatTheProgramReachesCount)
{
    struct SReach
    {
        std::string text;
        bool isRefused;
    };
    const std::string vertex = "vs_5_1; dcl_constant_buffer cb0[0][3], 4, 0; dcl_constant_buffer cb1[2][5], 4, 1;"
                               "dcl_input v0; dcl_output o0; dcl_output o1; dcl_temps 1;"
                               "ftou r0.x, v0.x; and r0.x, r0.x, l(1);";
    const std::string hull = "hs_5_1; hs_decls; dcl_constant_buffer cb0[0][0], 2, 1; dcl_input_control_point_count.mode(3);"
                             "dcl_output_control_point_count.mode(3); dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1);"
                             "dcl_tess_output_primitive.mode(3); icb 1, 2, 3, 4, 5, 6, 7, 8; hs_control_point_phase;"
                             "dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ret; hs_fork_phase;"
                             "dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19;"
                             "dcl_output_siv o3.x, 20; max o0.x, icb[1].x, cb0[0][1].x; max o1.x, icb[0].y, cb0[0][1].y;"
                             "mov o2.x, icb[1].z; mov o3.x, icb[0].w; ret";
    // The phases of a hull shader are prepared one by one, but bound through one table.
    const std::string phases = "hs_5_1; hs_decls; dcl_constant_buffer cb0[2][2], 1, 0; dcl_constant_buffer cb1[2][2], 1, 1;"
                               "dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3);"
                               "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3);"
                               "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; add o0, v[0][0], cb0[2][0]; ret;"
                               "hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19;"
                               "dcl_output_siv o3.x, 20; mov o0.x, cb1[2][0].x; mov o1.x, cb1[2][0].y;"
                               "mov o2.x, cb1[2][0].z; mov o3.x, cb1[2][0].w; ret";
    const SReach reaches[] = {
        {vertex + "mul o0, v0, cb0[1][r0.x + 0]; mul o1, v0, cb1[4][r0.x + 0]; ret", false},
        {vertex + "mul o0, v0, cb0[3][r0.x + 0]; mul o1, v0, cb1[5][r0.x + 0]; ret", false},
        {vertex + "mul o0, v0, cb0[3][r0.x + 0]; mul o1, v0, cb1[3][r0.x + 0]; ret", true},
        {vertex + "mul o0, v0, cb0[2][0]; mul o1, v0, cb1[2][1]; ret", true},
        {"vs_5_1; dcl_constant_buffer cb0[0][0], 4, 1; dcl_input v0; dcl_output o0; dcl_temps 1; icb 1, 2, 3, 4, 5, 6, 7, 8;"
         "ftou r0.x, v0.x; and r0.x, r0.x, l(1); mul o0, icb[r0.x + 0], cb0[0][r0.x + 1]; ret",
         false},
        {hull, false},
        {phases, true},
    };
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_D})
    {
        for (const SReach& reach : reaches)
        {
            SCOPED_TRACE(reach.text + ", " + GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(reach.text));
            const std::string compiled = CompileKernel(check);
            if (reach.isRefused)
                EXPECT_EQ(compiled.rfind("not compiled: status 2", 0), 0u) << compiled;
            else
                EXPECT_EQ(compiled, "");
        }
    }
}

SD3D10FunctionTable Open10(RENDER_CORE_FAMILY family)
{
    SD3D10FunctionTable table = {};
    const SOpenCompilerRecord<SD3D10FunctionTable> record = {0, MakePlatform(family), &table};
    OpenCompiler10(&record);
    return table;
}

// The driver binds the buffers of the binding table's entries that the mask names, which are the registers of the ranges
// still read: the range ids are only the program's names for them.
TEST(D3D10RegisterSpaces, TheOutputsConstantBufferMaskNamesTheRegistersOfTheRangesRead)
{
    struct SMasked
    {
        const char* text;
        uint32_t mask;
    };
    constexpr uint32_t immediates = 1u << MakeStageLayout().immediateConstantBufferOffset;
    const SMasked programs[] = {
        // Both read at run-time rows, so neither is pushed.
        {"vs_5_1; dcl_constant_buffer cb0[3][5], 4, 1; dcl_constant_buffer cb1[9][9], 4, 0; dcl_input v0; dcl_output o0;"
         "dcl_temps 1; ftou r0.x, v0.x; and r0.x, r0.x, l(1); mad o0, v0, cb0[4][r0.x + 0], cb1[9][r0.x + 2]; ret",
         1u << 3 | 1u << 4 | 1u << 5 | 1u << 9},
        // The pushed buffer is gathered, not bound; the immediate constants keep their slot.
        {"vs_5_1; dcl_constant_buffer cb0[6][6], 4, 0; dcl_constant_buffer cb1[2][2], 4, 0; dcl_input v0; dcl_output o0;"
         "dcl_temps 1; icb 1, 2, 3, 4, 5, 6, 7, 8; ftou r0.x, v0.x; and r0.x, r0.x, l(1);"
         "mad r0, v0, cb0[6][r0.x + 0], cb1[2][1]; add o0, r0, icb[r0.x + 0]; ret",
         1u << 6 | immediates},
    };
    const SBindingTableLayout layouts = MakeBindingTableLayout();
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_D})
    {
        const SD3D10FunctionTable table = Open10(family);
        const PLATFORM_STR platform = MakePlatform(family);
        const _STarnAdapterInfo adapter = MakeAdapterInfo(family);
        CShaderCompiler* compiler = nullptr;
        ASSERT_TRUE(table.CreateShaderCompiler(&platform, &layouts, &adapter, &compiler));
        for (const SMasked& program : programs)
        {
            SCOPED_TRACE(std::string(program.text) + ", " + GetGenerationName(family));
            const SD3D10Shader shader = AssembleD3D10(program.text);
            SCompilerOutputCommon* output = nullptr;
            ASSERT_TRUE(
                table.CreateVertexShader(compiler, shader.tokens.data(), nullptr, nullptr, OPTIMIZER_LEVEL::LEVEL_1, 0, &output));
            EXPECT_EQ(output->constantBufferMask, program.mask);
            table.DeleteVertexShader(&output);
        }
        table.DeleteShaderCompiler(&compiler);
    }
}

// A gather entry names its buffer in four bits, so the rows of a range whose register is 16 or more are not pushed: they
// would be gathered from another buffer. The driver's table binds no such register either, so the compile fails.
TEST(D3D10RegisterSpaces, RangesAtRegistersBeyondTheGatherEntrysReachAreNotPushed)
{
    constexpr char text[] = "vs_5_1; dcl_constant_buffer cb0[17][17], 4, 0; dcl_constant_buffer cb1[3][3], 4, 0;"
                            "dcl_input v0; dcl_output o0; dcl_output o1; mul o0, v0, cb0[17][1]; mov o1, cb1[3][2]; ret";
    const SD3D10Shader shader = AssembleD3D10(text);
    const SBindingTableLayout layouts = MakeBindingTableLayout();
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        const SD3D10FunctionTable table = Open10(family);
        const PLATFORM_STR platform = MakePlatform(family);
        const _STarnAdapterInfo adapter = MakeAdapterInfo(family);
        CShaderCompiler* compiler = nullptr;
        ASSERT_TRUE(table.CreateShaderCompiler(&platform, &layouts, &adapter, &compiler));
        SCompilerOutputCommon* output = nullptr;
        const bool isCompiled =
            table.CreateVertexShader(compiler, shader.tokens.data(), nullptr, nullptr, OPTIMIZER_LEVEL::LEVEL_1, 0, &output);
        EXPECT_FALSE(isCompiled);
        if (isCompiled)
        {
            const SGatherConstantTable& gather = output->gather;
            for (uint32_t entry = 0; entry < gather.entryCount; ++entry)
                EXPECT_NE(gather.entries[entry].buffer, 17u & 0xF) << "entry " << entry;
            table.DeleteVertexShader(&output);
        }
        table.DeleteShaderCompiler(&compiler);
    }
}

// A register layout gives a range an entry whatever its register: there a constant-buffer range at register 16 or more, and
// registers of a range past its first, are read at fixed and run-time rows. The stage table, whose constant-buffer entries
// end below, refuses them; it binds textures and views at those registers.
TEST(D3D10RegisterSpaces, RangesAtHighRegistersAreReadThroughARegisterLayout)
{
    struct SHighRange
    {
        const char* text;
        bool isConstantBuffer;
    };
    const SHighRange programs[] = {
        {"vs_5_1; dcl_constant_buffer cb0[17][17], 4, 0; dcl_constant_buffer cb1[3][3], 4, 0; dcl_input v0; dcl_output o0;"
         "dcl_output o1; dcl_temps 1; ftou r0.x, v0.x; and r0.x, r0.x, l(1); mul o0, v0, cb0[17][3];"
         "mad o1, v0, cb0[17][r0.x + 1], cb1[3][2]; ret",
         true},
        {"ps_5_1; dcl_constant_buffer cb0[16][31], 4, 0; dcl_input_ps.mode(2) v0; dcl_output o0; dcl_output o1; dcl_temps 1;"
         "ftou r0.x, v0.x; and r0.x, r0.x, l(1); mov o0, cb0[30][3]; mul o1, v0, cb0[20][r0.x + 2]; ret",
         true},
        {"ps_5_1; dcl_sampler s0[1][1], 0; dcl_resource.mode(3) t0[20][20], 0x5555, 0; dcl_input_ps.mode(2) v0.xy;"
         "dcl_output o0; sample o0, v0.xyxx, t0[20], s0[1]; ret",
         false},
        {"cs_5_1; dcl_uav_raw u0[18][18], 0; dcl_uav_raw u1[1][1], 0; dcl_input thread_id_in_group_flat; dcl_temps 1;"
         "dcl_thread_group 8, 1, 1; ishl r0.x, thread_id_in_group_flat.x, l(2); ld_raw r0.x, r0.x, u0[18];"
         "store_raw u1[1].x, l(0), r0.x; ret",
         false},
    };
    for (const auto& [text, isConstantBuffer] : programs)
    {
        const SD3D10Shader shader = AssembleD3D10(text);
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(std::string(text) + ", " + GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(shader);
            CKernelModel model;
            const SKernelReport report = CheckKernel(check, &model);
            if (isConstantBuffer && (family == LOOM_A || family == LOOM_D))
            {
                EXPECT_EQ(report.difference.rfind("not compiled: status 2", 0), 0u) << report.difference;
                continue;
            }
            EXPECT_EQ(report.difference, "");
            EXPECT_FALSE(report.expected.empty());
        }
    }
}

// The immediate constants take the entry of the driver's stage table that the constant-buffer register of their slot
// names, so a range of model 5.1 at that register, beside them, is refused there. A register layout binds the two apart.
TEST(D3D10RegisterSpaces, ARangeAtTheImmediateConstantsRegisterIsBoundApartOrRefused)
{
    const std::string reg = std::to_string(MakeStageLayout().immediateConstantBufferOffset);
    const std::string text = "vs_5_1; dcl_constant_buffer cb0[" + reg + "][" + reg +
                             "], 4, 0; dcl_input v0; dcl_output o0; dcl_output o1; dcl_temps 1;"
                             "icb 1, 2, 3, 4, 5, 6, 7, 8; ftou r0.x, v0.x; and r0.x, r0.x, l(1);"
                             "mul o0, v0, cb0[" +
                             reg + "][r0.x + 1]; add o1, v0, icb[r0.x + 0]; ret";
    const SD3D10Shader shader = AssembleD3D10(text);
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.drawsIntegers = true;
        check.shader = SCheckedShader::FromD3D10(shader);
        CKernelModel model;
        const SKernelReport report = CheckKernel(check, &model);
        if (family == LOOM_A || family == LOOM_D)
        {
            EXPECT_EQ(report.difference.rfind("not compiled: status 2", 0), 0u) << report.difference;
            if constexpr (g_cRecordsFailedChecks)
            {
                EXPECT_NE(report.difference.find("the immediate constants' binding-table entry"), std::string::npos)
                    << report.difference;
            }
            continue;
        }
        EXPECT_EQ(report.difference, "");
        EXPECT_FALSE(report.expected.empty());
    }
}

// Immediate pooling appends constants after validation. The driver binds the immediate constants at the stage table's entry
// of their slot's register and the pooled ones are gathered from it, while a model 5.1 range that spans that register, in
// any space and under any number, takes the same entry: beside such a range the pooled values stay in registers. Beside a
// range next to that register the values that the branches load for their multiply-adds are pooled on every generation.
struct SPoolingNeighbour
{
    const char* item;
    const char* range; ///< The declaration of a range and a read of it at a run-time row.
    bool takesTheEntry;
};

const SPoolingNeighbour g_cPoolingNeighbours[] = {
    {"at the register", "cb0[14][14], 4, 0; #cb0[14]", true},
    {"spanning it from below", "cb0[12][16], 4, 0; #cb0[14]", true},
    {"spanning it, read below it", "cb0[12][16], 4, 0; #cb0[12]", true},
    {"unbounded from below it", "cb0[10][-1], 4, 0; #cb0[10]", true},
    {"in another space", "cb0[14][14], 4, 3; #cb0[14]", true},
    {"numbered as the interface buffer", "cb15[14][14], 4, 0; #cb15[14]", true},
    {"numbered as the immediate constants", "cb14[14][14], 4, 0; #cb14[14]", true},
    {"next to it", "cb0[13][13], 4, 0; #cb0[13]", false},
};

/// Each branch loads the values of its multiply-add: the loads of each value are counted together.
constexpr char g_cPooledBody[] = " dcl_input_ps.mode(2) v0; dcl_output o0; dcl_temps 3; ftou r2.x, v0.x; and r2.x, r2.x, l(1);"
                                 "mov r1, v0; mov r0, v0;"
                                 "if.nz r2.x; mad r1, r1, l(0.75, 0.75, 0.75, 0.75), l(1.5, 1.5, 1.5, 1.5); endif;"
                                 "if r2.x; mad r1, r1, r0, l(0.75, 0.75, 0.75, 0.75); endif;"
                                 "if.nz r2.x; mad r1, l(0.75, 0.75, 0.75, 0.75), r1, r0; endif;"
                                 "if r2.x; mad r1, r1, l(0.75, 0.75, 0.75, 0.75), l(1.5, 1.5, 1.5, 1.5); endif;"
                                 "if.nz r2.x; mad r1, r1, r0, l(0.75, 0.75, 0.75, 0.75); endif;"
                                 "if r2.x; mad r1, l(0.75, 0.75, 0.75, 0.75), r1, r0; endif;"
                                 "mul o0, r1, ";

TEST(D3D10RegisterSpaces, ImmediatesArePooledApartFromARangeAtTheirRegister)
{
    const uint32_t slot = MakeStageLayout().immediateConstantBufferOffset;
    ASSERT_EQ(slot, 14u) << "the rows name the register";
    const SBindingTableLayout layouts = MakeBindingTableLayout();
    for (const SPoolingNeighbour& row : g_cPoolingNeighbours)
    {
        const std::string range = row.range;
        const size_t read = range.find('#');
        const std::string text =
            "ps_5_1; dcl_constant_buffer " + range.substr(0, read) + g_cPooledBody + range.substr(read + 1) + "[r2.x + 1]; ret";
        const SD3D10Shader shader = AssembleD3D10(text);
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(std::string(row.item) + ", " + GetGenerationName(family));
            const SD3D10FunctionTable table = Open10(family);
            const PLATFORM_STR platform = MakePlatform(family);
            const _STarnAdapterInfo adapter = MakeAdapterInfo(family);
            CShaderCompiler* compiler = nullptr;
            ASSERT_TRUE(table.CreateShaderCompiler(&platform, &layouts, &adapter, &compiler));
            SCompilerOutputCommon* output = nullptr;
            SPixelConstantLayout* constants = nullptr;
            ASSERT_TRUE(table.CreatePixelShader(compiler, shader.tokens.data(), nullptr, nullptr, OPTIMIZER_LEVEL::LEVEL_1,
                                                SIMD_LEVEL::SIMD8_ONLY, nullptr, &output, &constants));
            const bool pools = !row.takesTheEntry;
            EXPECT_EQ(output->immediateConstantBytes != 0, pools);
            EXPECT_EQ((output->gather.bufferMask & (1u << slot)) != 0, pools) << "gathered from the immediate constants' entry";
            table.DeletePixelShader(&output, &constants);
            table.DeleteShaderCompiler(&compiler);

            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(shader);
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

// On the driver's stage table the interface constant buffer takes the entry of its slot's register, as a model 5.1 range
// there would. No model 5.1 program with interface calls compiles, so none of them reads one buffer for the other.
TEST(D3D10RegisterSpaces, InterfaceCallsBesideARangeAtTheInterfaceBuffersRegisterAreRefused)
{
    const std::string reg = std::to_string(MakeStageLayout().interfaceConstantBufferOffset);
    const std::string text = "ps_5_1; dcl_constant_buffer cb0[" + reg + "][" + reg +
                             "], 4, 0; dcl_function_body 0; dcl_function_table 0, 1, 0; dcl_interface 0, 1, 0x10001, 0;"
                             "dcl_output o0; dcl_temps 1; fcall 0, fp0[0]; mov o0, r0; ret; label fb0; mov r0, cb0[" +
                             reg + "][1]; ret";
    const SD3D10Shader shader = AssembleD3D10(text);
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromD3D10(shader);
        const std::string compiled = CompileKernel(check);
        EXPECT_EQ(compiled.rfind("not compiled: status 2", 0), 0u) << compiled;
    }
}

} // namespace
} // namespace TARN::Test
