// The tables as a driver sees them, and the records that it passes through them.
#include "compiler/shader/stages/geometry_shader.h"
#include "frontends/d3d10/pixel_constant_layout.h"
#include "support/failed_check.h"
#include "tests/frontends/d3d10/translated_shader.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"

#include <tarn/client_services.h>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;

// One level for every create call in these tests, so that a differing result comes from the
// family, the version or the input.
constexpr OPTIMIZER_LEVEL g_cLevel = OPTIMIZER_LEVEL::LEVEL_1;

// The table starts zeroed, so a family for which the open call fills nothing reads as a table
// without entries. The record points at the local table, which is returned by value after the
// call. Version 0 is the default that other interface versions are compared with.
SD3D10FunctionTable Open10(RENDER_CORE_FAMILY family, uint32_t version = 0)
{
    SD3D10FunctionTable table = {};
    const SOpenCompilerRecord<SD3D10FunctionTable> record = {version, MakePlatform(family), &table};
    OpenCompiler10(&record);
    return table;
}

SD3D12FunctionTable Open12(RENDER_CORE_FAMILY family)
{
    SD3D12FunctionTable table = {};
    const SOpenCompilerRecord<SD3D12FunctionTable> record = {0, MakePlatform(family), &table};
    OpenCompiler12(&record);
    return table;
}

// Reads the table as an array of pointer-sized words and counts those that are not null. Elements
// of array members, such as those of UpdateCallBuffer, count one by one. std::bit_cast needs equal
// sizes, so a table whose size is not a multiple of a pointer's does not compile.
template <class Table>
size_t CountEntries(const Table& table)
{
    const auto entries = std::bit_cast<std::array<uintptr_t, sizeof(Table) / sizeof(void*)>>(table);
    return entries.size() - static_cast<size_t>(std::count(entries.begin(), entries.end(), 0u));
}

TEST(D3D10Tables, AreFilledWholeOrNotAtAll)
{
    for (const RENDER_CORE_FAMILY family : {UNKNOWN, LOOM_A, LOOM_B, LOOM_C, LOOM_D, RESERVED_13, NEWEST})
    {
        // A partly filled table would give a count between 0 and 23, which neither branch accepts.
        EXPECT_EQ(CountEntries(Open10(family)), family == UNKNOWN || family == RESERVED_13 ? 0u : 23u);
        EXPECT_EQ(CountEntries(Open12(family)), family == LOOM_B || family == LOOM_C ? 17u : 0u);
    }
    EXPECT_EQ(Open10(NEWEST).CreatePixelShader, Open10(LOOM_D).CreatePixelShader);
    // The size does not tell whether a table gets filled: LoomA reports 0 but has all 23 entries,
    // while RESERVED_13 reports 1704 and has none.
    EXPECT_EQ(GetOpenCompilerSize(LOOM_A), 0u);
    EXPECT_EQ(GetOpenCompilerSize(NEWEST), 1512u);
    EXPECT_EQ(GetOpenCompilerSize(RESERVED_13), 1704u);
}

TEST(D3D10Tables, FollowTheInterfaceVersion)
{
    // On LoomA this version swaps the stream-output entry and leaves the hull entry alone, so a
    // version replaces single entries and not the whole table.
    EXPECT_NE(Open10(LOOM_A, 0xB000A).CreateGeometryShaderWithStreamOutput, Open10(LOOM_A).CreateGeometryShaderWithStreamOutput);
    EXPECT_EQ(Open10(LOOM_A, 0xB000A).CreateHullShader, Open10(LOOM_A).CreateHullShader);
    // On LoomC both nonzero versions share a hull entry that differs from the one of version 0. On
    // LoomD the same 0xB0020 makes no difference to it.
    EXPECT_EQ(Open10(LOOM_C, 0xB0020).CreateHullShader, Open10(LOOM_C, 0xC0002).CreateHullShader);
    EXPECT_NE(Open10(LOOM_C, 0xB0020).CreateHullShader, Open10(LOOM_C).CreateHullShader);
    EXPECT_EQ(Open10(LOOM_D, 0xB0020).CreateHullShader, Open10(LOOM_D).CreateHullShader);
}

TEST(D3D10Tables, TakeAShaderFromContextToRecordAndBack)
{
    // A vertex shader without outputs needs no kernel.
    const SD3D10Shader vertex = AssembleD3D10("vs_4_0; ret");
    // Uses o0 and v0 without declaring them, so the translation has to refuse it.
    const SD3D10Shader malformed = AssembleD3D10("vs_4_0; mov o0, v0; ret");
    const SBindingTableLayout layouts = MakeBindingTableLayout();
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        // Constructed before the compiler and each output, so that the count at the end of the
        // pass covers them all, also what the refused calls allocated.
        const CAllocationWatch watch;
        const SD3D10FunctionTable table = Open10(family);
        const PLATFORM_STR platform = MakePlatform(family);
        const _STarnAdapterInfo adapter = MakeAdapterInfo(family);
        CShaderCompiler* compiler = nullptr;
        EXPECT_FALSE(table.CreateShaderCompiler(&platform, &layouts, nullptr, &compiler));
        // An assertion, since the calls below need a compiler to work with.
        ASSERT_TRUE(table.CreateShaderCompiler(&platform, &layouts, &adapter, &compiler));

        SCompilerOutputCommon* output = nullptr;
        // The refusals in turn: no compiler, malformed tokens, no tokens, and vertex shader tokens
        // given to the hull entry.
        EXPECT_FALSE(table.CreateVertexShader(nullptr, vertex.tokens.data(), nullptr, nullptr, g_cLevel, 0, &output));
        EXPECT_FALSE(table.CreateVertexShader(compiler, malformed.tokens.data(), nullptr, nullptr, g_cLevel, 0, &output));
        EXPECT_FALSE(table.CreateComputeShader(compiler, nullptr, nullptr, nullptr, g_cLevel, &output));
        EXPECT_FALSE(table.CreateHullShader(compiler, vertex.tokens.data(), nullptr, nullptr, g_cLevel, &output));
        // A stream-output record without a shader is accepted but yields no output, so a caller
        // must not take success as proof that there is an output.
        const SD3D10StreamOutput withoutShader = {};
        EXPECT_TRUE(table.CreateGeometryShaderWithStreamOutput(compiler, &withoutShader, nullptr, nullptr, g_cLevel, &output));
        EXPECT_EQ(output, nullptr);

        EXPECT_TRUE(table.CreateVertexShader(compiler, vertex.tokens.data(), nullptr, nullptr, g_cLevel, 0, &output));
        EXPECT_NE(output, nullptr);
        // The delete entries take the address of the caller's pointer and set it to null, which is
        // checked once both are gone.
        table.DeleteVertexShader(&output);
        table.DeleteShaderCompiler(&compiler);
        EXPECT_TRUE(!output && !compiler);
        EXPECT_EQ(watch.LiveBlocks(), 0);
    }
}

TEST(D3D10Tables, TessellationOnTheNewestCoreReachesTheLoomDDriversAndIsRefusedForWantOfMachineCode)
{
    // The newest core gets the LoomD table and its drivers, but no encoder knows its machine words: LoomD compiles the
    // shaders, the newest core refuses them where the kernel is built, not as if memory had run out.
    const SD3D10Shader hull = AssembleD3D10(R"(
        hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)
        dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0
        hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ret
        hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20
        mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret)");
    const SD3D10Shader domain =
        AssembleD3D10("ds_5_0; dcl_input_control_point_count.mode(3); dcl_tess_domain.mode(2); dcl_input domain_point.xy;"
                      "dcl_input vicp[3][0]; dcl_output o0; dcl_temps 1; mul r0, domain_point.xxxx, vicp[0][0];"
                      "mad o0, domain_point.yyyy, vicp[1][0], r0; ret");
    const SD3D10Signature hullSignature = hull.GetSignature();
    const SD3D10Signature domainSignature = domain.GetSignature();
    const SBindingTableLayout layouts = MakeBindingTableLayout();
    for (const RENDER_CORE_FAMILY family : {LOOM_D, NEWEST})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        const SD3D10FunctionTable table = Open10(family);
        const PLATFORM_STR platform = MakePlatform(family);
        const _STarnAdapterInfo adapter = MakeAdapterInfo(family);
        CShaderCompiler* compiler = nullptr;
        ASSERT_TRUE(table.CreateShaderCompiler(&platform, &layouts, &adapter, &compiler));
        // Pairs each create entry with the delete entry of its own stage. Shader and signature are
        // held by reference, so the rows must not outlive the objects above.
        const struct
        {
            CreateD3D10ShaderEntry* create;
            DeleteShaderEntry* destroy;
            const SD3D10Shader& shader;
            const SD3D10Signature& signature;
        } stages[] = {{table.CreateHullShader, table.DeleteHullShader, hull, hullSignature},
                      {table.CreateDomainShader, table.DeleteDomainShader, domain, domainSignature}};
        for (const auto& stage : stages)
        {
            SCompilerOutputCommon* output = nullptr;
            // Cleared before each stage, so that the reason read below belongs to this call and
            // not to the stage before.
            ClearFailedCheck();
            EXPECT_EQ(stage.create(compiler, stage.shader.tokens.data(), &stage.signature, nullptr, g_cLevel, &output),
                      family == LOOM_D);
            if (g_cRecordsFailedChecks)
            {
                // EXPECT_STREQ matches a null pointer only with another null, so on LoomD this
                // demands that no check failed at all.
                EXPECT_STREQ(GetFirstFailedCheck().reason,
                             family == LOOM_D ? nullptr : "no machine code is known for this render core family");
            }
            EXPECT_EQ(output != nullptr, family == LOOM_D);
            if (output)
                stage.destroy(&output);
        }
        table.DeleteShaderCompiler(&compiler);
    }
}

TEST(D3D10Tables, StreamOutputIsReadInBothForms)
{
    const CRefPtr<CShaderCompiler> compiler = MakeTestCompiler();
    const SD3D10Shader geometry = AssembleD3D10("gs_4_0; ret");
    const SD3D10SignatureEntry outputs[] = {{0, 0, 0x3}, {1, 1, 0xF}};
    const SD3D10Signature signature = {{}, {outputs, 2}, {}};
    CD3D10ShaderObject object;
    // Translates the geometry shader with the given source and returns its stream output, or null
    // on failure. The pointer belongs to the shader inside `object`, which each call translates
    // anew, so a result is read before the next call.
    const auto translate = [&](SD3D10ShaderSource source) -> const CStreamOutput* {
        source.tokens = geometry.tokens.data();
        const bool succeeded = object.Translate(*compiler, SHADER_TYPE::GEOMETRY, source).Succeeded();
        return succeeded ? object.GetShader<CGeometryShader>().GetGeometryData().streamOutput.Get() : nullptr;
    };

    // Stream 2, buffer 3, register 1 and mask 0x6, whose bits 1 and 2 are Y and Z. The single form
    // takes just the inner target, which has no stream number.
    SD3D11StreamOutputEntry entry = {2, {3, 1, 0x6}};
    const SD3D10StreamOutput single = {nullptr, &entry.target, 1, 24};
    const CStreamOutput* output = translate({.signature = &signature, .singleStreamOutput = &single});
    ASSERT_TRUE(output);
    EXPECT_EQ(output->GetStride(0), 24u);
    EXPECT_EQ(output->GetOutputDeclarations().GetUsage(1, SHADER_CHANNEL::X), SHADER_USAGE::POSITION);

    // Five strides although the first call passes a count of 4: raising the count to 5 below then
    // still stays inside the array.
    const uint32_t strides[] = {4, 8, 12, 16, 20};
    SD3D11StreamOutput streams = {nullptr, 0, &entry, 1, strides, 4, 2};
    output = translate({.signature = &signature, .streamOutput = &streams});
    ASSERT_TRUE(output);
    const SStreamOutputEntry& stored = output->Entries()[0];
    EXPECT_EQ(std::tuple(stored.stream, stored.buffer, stored.registerNumber, stored.mask),
              std::tuple(2u, 3u, 1u, SHADER_MASK::YZ));
    EXPECT_EQ(output->GetRasterizedStream(), 2u);

    EXPECT_FALSE(translate({.streamOutput = &streams})) << "no signature";
    streams.strideCount = 5;
    EXPECT_FALSE(translate({.signature = &signature, .streamOutput = &streams}));
}

TEST(D3D10Tables, CallBuffersGetInstanceSlotsAndCallSites)
{
    // More instances than any shader can declare.
    const std::vector<uint32_t> encoded(300, 0xFF3F5ABC);
    std::vector<uint32_t> tableNumbers(300, 7);
    // Four words for each of the 300 instances, then four more for a call site.
    std::vector<uint32_t> buffer(4 * 301);
    SCompilerOutputCommon output = {};
    UpdateCallBufferEntry* update = Open10(LOOM_B).UpdateCallBuffer[5];
    // The output has no linkage table yet, so the update returns false, but the instance slots are
    // written all the same.
    EXPECT_FALSE(update(&output, 300, tableNumbers.data(), encoded.data(), buffer.data()));
    // Words 1196 to 1199, the slot of instance 299. Of 0xFF3F5ABC, 0xABC is the low twelve bits, 5
    // the four above them and 0x73 the seven from bit 20.
    EXPECT_EQ(std::vector(buffer.end() - 8, buffer.end() - 4), (std::vector<uint32_t>{5, 0xABC, 0x73, 0xF}));

    SLinkageRecord record;
    // Matches the 7 that fills tableNumbers, which is how the instance finds this record and its
    // entry of 64.
    record.tableNumber = 7;
    ASSERT_TRUE(record.entries.Append({{64, 0, 0}}) && record.instances.Emplace());
    // Word 1200, the first one past the instance slots, so the patched call site cannot be
    // confused with slot data.
    ASSERT_TRUE(record.instances[0].callSiteOffsets.Append(4 * 300));
    const CRefPtr<CLinkageTable> linkage = CLinkageTable::Create();
    ASSERT_TRUE(linkage->AppendRecord(std::move(record)));
    output.linkageTable = linkage.Get();
    EXPECT_TRUE(update(&output, 1, tableNumbers.data(), encoded.data(), buffer.data()));
    // Reads the word and resets it to 0, so that the 64 expected after the next update must have
    // been written again.
    EXPECT_EQ(std::exchange(buffer[4 * 300], 0), 64u);

    UpdateSubroutinesCallBuffer(linkage.Get(), buffer.data(), 1, tableNumbers.data());
    EXPECT_EQ(buffer[4 * 300], 64u);
}

TEST(D3D10Tables, PixelConstantsFollowEachOther)
{
    CTestTarget target(LOOM_A);
    target.Set(WORKAROUND::CENTROID_FROM_COVERAGE);
    SCompilerOutputPixelShader_LoomC output = {};
    output.needsSamplePositions = output.readsCoverageMask = output.barycentrics.linearCentroid = 1;

    // The target stays LoomA for both layouts. The static type of the output picks the form, hence
    // the cast to the LoomA record here and the plain LoomC record below.
    SPixelConstantLayout* layout =
        CreatePixelConstantLayout(target, static_cast<const SCompilerOutputPixelShader_LoomA&>(output));
    // The layout is compared as five dwords; a change of its size stops this from compiling.
    EXPECT_EQ((std::bit_cast<std::array<uint32_t, 5>>(*layout)), (std::array{96u, 0u, 0u, 8u, 16u}));
    // Frees the layout alone, with no shader output given. It has to come before `layout` is
    // assigned again, or the first layout would leak.
    Open10(LOOM_A).DeletePixelShader(nullptr, &layout);
    layout = CreatePixelConstantLayout(target, output);
    EXPECT_EQ((std::bit_cast<std::array<uint32_t, 5>>(*layout)), (std::array{32u, 0u, 0u, 0u, 0u}));
    Open10(LOOM_C).DeletePixelShader(nullptr, &layout);
    EXPECT_EQ(layout, nullptr);
}

} // namespace
} // namespace TARN::Test
