/*
 * Drives the Direct3D 9 entry points as a driver would, from opening a table for a hardware
 * generation to reading the compiled records. Shader text is assembled to tokens, a driver object
 * turns them into a shader object, and a compile hands the prepared shader to a test back end
 * whose hooks can inspect it, fill the kernel record or make the compile fail. Compiled variants
 * stay with the shader object, so the order of compiles and copies on one object decides what
 * succeeds. Linking is tested on records filled by hand, and the last test repeats whole compiles
 * while refusing one allocation after another.
 */
#include "support/status.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d9_assembler.h"
#include "tests/support/frontends/d3d9_driver.h"

#include <tarn/shader_input_decl.h>

#include <cstring>

namespace TARN::Test
{
namespace
{

using enum D3D9_USAGE_CODE;

// c7 is defined before c2 so that the reported constants show whether they are sorted by number.
// The loop runs three times from 0 in steps of 1, reading c0 to c2 through aL.
constexpr const char* g_cVertexShader = R"(
    vs_3_0
    dcl_position v0; dcl_texcoord2 v3
    dcl_position o0; dcl_color1 o1; dcl_texcoord3 o4.xy
    def c7, 1, 2, 3, 4; def c2, 5, 6, 7, 8; defi i1, 3, 0, 1, 0
    loop aL, i1; add r0, v0, c[aL]; endloop
    mov o0, r0; mov o1, c7; mov o4.xy, v3)";

constexpr const char* g_cPixelShader = "ps_2_0; dcl t3; dcl_2d s1; def c0, 2, -3, 0.5, 0; texld r0, t3, s1; add oC0, r0, c0";

SD3D9EntryTable Open(RENDER_CORE_FAMILY family)
{
    // Zeroing matters: for a family without a compiler the entries stay null, which
    // HasATableForEachGeneration relies on.
    SD3D9EntryTable table = {};
    SD3D9OpenRecord record = {MakePlatform(family), &table};
    OpenCompiler9(&record);
    return table;
}

D3D9ConstantRecord ValuesOf(const SD3D9DefinedConstant& constant)
{
    return std::to_array(constant.values);
}

// Returns null when the compile fails or is refused. Callers here do not release the entry.
SD3D9PixelEntry* CompilePixel(const CD3D9DriverShader& shader, const CD3D9BackEnd& backEnd, const SD3D9PixelState& state = {})
{
    return shader.AsPixel().CompileD3D9PixelShader({backEnd}, SIMD_LEVEL::ALL_WIDTHS, state);
}

SD3D9PixelState MakeShadowCompareState()
{
    SD3D9PixelState state = {};
    state.isShadowCompareVariant = true;
    return state;
}

/// Gives the record one comparing sample of sampler 1 as its code, and immediate constants.
ErrorCode FillWithComparingSample(CPixelShader&, const SPixelShaderInputState&, D3D9PixelKernels& record)
{
    constexpr uint32_t send[] = {49 | 2 << 24, 0, 0, 1 << 8 | 3 << 12 | 1 << 17 | 3 << 25};
    // Both allocations are made before either is checked, so on failure the record may hold one of
    // them; the caller has to release it, and the allocation test checks that no block stays live.
    record.kernels[1] = AllocateAligned(sizeof(send), 16);
    record.immediateConstants = static_cast<uint32_t*>(AllocateAligned(16, 16));
    if (!record.kernels[1] || !record.immediateConstants)
        return ErrorCode::OutOfMemory();
    std::memcpy(record.kernels[1], send, sizeof(send));
    record.kernelSizes[1] = sizeof(send);
    record.hasKernel[1] = true;
    // A marker in the last of the four words, looked for later in the derived copy.
    record.immediateConstants[3] = 77;
    record.immediateConstantBytes = 16;
    return ErrorCode::Ok();
}

// Reads bits 12 to 16 of the fourth word of kernel 1, so the entry must come from
// FillWithComparingSample. The 3 << 12 written there reads back as 3; 1 << 17 lies just outside
// the mask.
uint32_t MessageTypeOf(const SD3D9PixelEntry& entry)
{
    return static_cast<const uint32_t*>(entry.kernels->kernels[1])[3] >> 12 & 31;
}

TEST(D3D9EntryTable, HasATableForEachGeneration)
{
    using enum RENDER_CORE_FAMILY;
    // Equal function pointers mean that two families share an implementation: LOOM_A with LOOM_B,
    // and LOOM_C with NEWEST, but not LOOM_C with LOOM_D.
    EXPECT_EQ(Open(LOOM_A).CompilePixelShaderD3D9, Open(LOOM_B).CompilePixelShaderD3D9);
    EXPECT_EQ(Open(LOOM_C).CompilePixelShaderD3D9, Open(NEWEST).CompilePixelShaderD3D9);
    EXPECT_NE(Open(LOOM_C).CompilePixelShaderD3D9, Open(LOOM_D).CompilePixelShaderD3D9);
    EXPECT_EQ(Open(RESERVED_13).CreateShaderCompilerD3D9, nullptr);
}

TEST(D3D9EntryTable, RefusesMissingArguments)
{
    const CD3D9Driver driver;
    const PLATFORM_STR platform = MakePlatform(RENDER_CORE_FAMILY::LOOM_C);
    const SBindingTableLayout layouts = MakeBindingTableLayout();
    // Starting from a live handle shows that the refused call clears its output. This is a copy,
    // so the driver keeps its own handle.
    void* pointer = driver.handle;
    EXPECT_EQ(driver.table.CreateShaderCompilerD3D9(&platform, &layouts, nullptr, 2, pointer), 0);
    EXPECT_EQ(pointer, nullptr);
    // The pointer is null by now, so this exercises deletion of nothing.
    driver.table.DeleteShaderCompilerD3D9(pointer);

    // The vs_1_1 version token. Three bytes are one short of a whole token, and the second call
    // gives a full size but no tokens.
    const uint32_t version = 0xFFFE0101;
    EXPECT_EQ(driver.table.CreateVertexShaderD3D9(3, &version, driver.handle, nullptr, pointer), 0);
    EXPECT_EQ(driver.table.CreateVertexShaderD3D9(4, nullptr, driver.handle, nullptr, pointer), 0);
    EXPECT_EQ(pointer, nullptr);
}

TEST(D3D9EntryTable, CompileThroughTheTableOfAnotherGenerationClearsTheOutputs)
{
    const CD3D9Driver driver(RENDER_CORE_FAMILY::LOOM_C);
    const CD3D9DriverShader shader(driver, AssembleD3D9(g_cVertexShader));
    const SD3D9VertexState state = {};
    // The stale records are never read; they give the three output pointers a non-null start, so
    // that clearing them can be seen.
    D3D9VertexKernels staleKernels;
    SD3D9CompilerOutput staleOutput;
    SD3D9VertexClipRecord staleClipRecord;
    D3D9VertexKernels* kernels = &staleKernels;
    SD3D9CompilerOutput* output = &staleOutput;
    SD3D9VertexClipRecord* clipRecord = &staleClipRecord;
    EXPECT_EQ(Open(RENDER_CORE_FAMILY::LOOM_D)
                  .CompileVertexShaderD3D9(shader.object, OPTIMIZER_LEVEL::LEVEL_1, false, &state, nullptr, nullptr, kernels,
                                           output, clipRecord),
              0);
    EXPECT_TRUE(!kernels && !output && !clipRecord);
}

TEST(D3D9ShaderObject, ReportsItsTokensVersionAndDefinitions)
{
    const CD3D9Driver driver;
    const std::vector<uint32_t> tokens = AssembleD3D9(g_cVertexShader);
    const CD3D9DriverShader shader(driver, tokens);

    uint32_t byteSize = 0;
    const uint32_t* copy = nullptr;
    driver.table.GetShaderTokensD3D9(shader.object, &byteSize, &copy);
    // The size is in bytes, hence the division by four to get tokens.
    EXPECT_EQ(std::vector(copy, copy + byteSize / 4), tokens);

    const SD3D9DefinedConstants& constants = shader.info.constants;
    EXPECT_EQ(shader.info.majorVersion, 3);
    ASSERT_EQ(constants.floatCount, 2u);
    ASSERT_EQ(constants.intCount, 1u);
    // Sorted by number, c2 comes first although the shader defines c7 before it.
    EXPECT_EQ(constants.floats[0].number, 2u);
    EXPECT_EQ(ValuesOf(constants.floats[1]), MakeD3D9FloatRecord(1, 2, 3, 4));
    EXPECT_EQ(constants.ints[0].number, 1u);
    EXPECT_EQ(constants.bools, nullptr);
    // Bits 1 and 3 are set, matching s1 and t3, the registers that the shader's one texld reads.
    EXPECT_EQ(CD3D9DriverShader(driver, AssembleD3D9(g_cPixelShader)).info.sampledRegisterMask, 0b1010u);
}

TEST(D3D9ShaderObject, MalformedStreamReportsNoConstantsAndDoesNotCompile)
{
    const CD3D9Driver driver;
    const std::vector<uint32_t> tokens = AssembleD3D9("vs_1_1; def c0, 1, 1, 1, 1; def c2000, 1, 1, 1, 1; mov oPos, c0");
    // The valid c0 is not reported either: one definition out of range, c2000, empties the whole
    // list.
    EXPECT_EQ(CD3D9DriverShader(driver, tokens).info.constants.floatCount, 0u);
    EXPECT_STREQ(FindFailingD3D9Step(tokens, {}), "translate");
    // v0 is read without a declaration; this stream gets through translation and fails only at the
    // prepare step.
    EXPECT_STREQ(FindFailingD3D9Step(AssembleD3D9("vs_1_1; mov oPos, v0"), {}), "prepare");
}

TEST(D3D9ShaderObject, VertexCompilePassesItsOptionsOnAndFillsTheRecords)
{
    const CD3D9Driver driver;
    CD3D9PreparingBackEnd backEnd;
    const CD3D9DriverShader shader(driver, AssembleD3D9(g_cVertexShader));
    const uint32_t instrumentation[64] = {1};
    // The hook turns a missing option into a failed compile. Both calls below pass true, so the
    // instrumentation pointer is what separates the null result from the entry, and the earlier
    // failure does not block the later compile.
    backEnd.onVertex = [](CVertexShader& prepared) {
        return ErrorCode::FromBool(prepared.GetProgramData().hasOptionOverride && prepared.IsInstrumented());
    };
    EXPECT_EQ(shader.AsVertex().CompileD3D9VertexShader({backEnd}, true, {}), nullptr);

    SD3D9VertexEntry* entry =
        shader.AsVertex().CompileD3D9VertexShader({.backEnd = backEnd, .instrumentation = instrumentation}, true, {0b100});
    ASSERT_NE(entry, nullptr);
    const SD3D9CompilerOutput& output = entry->output.GetRecord();
    EXPECT_EQ(entry->kernels->isDirect3D9, 1u);
    // 0b100 has a single bit set but two plane registers are reported, so the count is not the
    // number of set bits.
    EXPECT_EQ(entry->extra->planeRegisterCount, 2u);
    EXPECT_EQ(output.inputs[0], (SD3D9UsageEntry{POSITION, 0, 0}));
    // An entry holds usage, usage index and register, so dcl_texcoord2 v3 becomes
    // {TEXTURE_COORDINATE, 2, 3}. An empty entry follows the last one.
    EXPECT_EQ(output.inputs[1], (SD3D9UsageEntry{TEXTURE_COORDINATE, 2, 3}));
    EXPECT_EQ(output.inputs[2], SD3D9UsageEntry());
    EXPECT_EQ(output.outputs[1], (SD3D9UsageEntry{COLOR, 1, 1}));
    EXPECT_EQ(output.outputs[2], (SD3D9UsageEntry{TEXTURE_COORDINATE, 3, 4}));
    // Register 14 is not declared by the shader; its entry of unknown usage comes after the three
    // declared outputs.
    EXPECT_EQ(output.outputs[3], (SD3D9UsageEntry{UNKNOWN, 0, 14}));
    EXPECT_EQ(output.constants.floatCount, 2u);
}

TEST(D3D9ShaderObject, PixelRecordsOmitThePositionAndClampTheConstantsOfVersion1)
{
    const CD3D9Driver driver;
    const CD3D9PreparingBackEnd backEnd;
    const CD3D9DriverShader version3(driver, AssembleD3D9("ps_3_0; dcl vPos.xy; dcl_texcoord1 v0; add oC0, v0, vPos.xyxy"));
    SD3D9PixelEntry* entry = CompilePixel(version3, backEnd);
    ASSERT_NE(entry, nullptr);
    // vPos is declared first, yet the texture coordinate takes entry 0 and nothing follows it.
    EXPECT_EQ(entry->output.GetRecord().inputs[0].usage, TEXTURE_COORDINATE);
    EXPECT_EQ(entry->output.GetRecord().inputs[1], SD3D9UsageEntry());

    const CD3D9DriverShader version1(driver, AssembleD3D9("ps_1_1; def c0, 2, -3, 0.5, 0; mov r0, c0"));
    entry = CompilePixel(version1, backEnd);
    ASSERT_NE(entry, nullptr);
    // For version 1.1 the reported values are clamped to -1..1, so 2 and -3 become 1 and -1. The
    // ps_2_0 shader with the same definition keeps them.
    EXPECT_EQ(ValuesOf(entry->output.GetRecord().constants.floats[0]), MakeD3D9FloatRecord(1, -1, 0.5f, 0));
}

TEST(D3D9ShaderObject, TellsTheBackEndWhichInputHoldsTheFogFactor)
{
    const CD3D9Driver driver;
    CD3D9PreparingBackEnd backEnd;
    backEnd.onPixel = [](CPixelShader&, const SPixelShaderInputState& state, D3D9PixelKernels&) {
        // A wrong register fails the compile, so the non-null entry below is the actual check.
        return ErrorCode::FromBool(state.fog.inputRegister == 4);
    };
    SD3D9PixelState state = {};
    state.fogMode = D3D9_FOG_MODE::FROM_INPUT;
    EXPECT_NE(CompilePixel(CD3D9DriverShader(driver, AssembleD3D9(g_cPixelShader)), backEnd, state), nullptr);
}

TEST(D3D9ShaderObject, DerivesVariantsFromOneShadowCompareCompile)
{
    const CD3D9Driver driver;
    CD3D9PreparingBackEnd backEnd;
    backEnd.onPixel = FillWithComparingSample;
    const CD3D9DriverShader shader(driver, AssembleD3D9(g_cPixelShader));
    const D3D9_SAMPLER_MODE modes[g_cD3D9SamplerCount] = {D3D9_SAMPLER_MODE::PLAIN, D3D9_SAMPLER_MODE::COMPARE};
    // Nothing has been compiled on this object yet, so there is no code to derive a copy from.
    EXPECT_EQ(shader.AsPixel().CopyD3D9PixelShaderOutput(backEnd, modes), nullptr);

    SD3D9PixelEntry* plain = CompilePixel(shader, backEnd, MakeShadowCompareState());
    SD3D9PixelEntry* comparing = shader.AsPixel().CopyD3D9PixelShaderOutput(backEnd, modes);
    ASSERT_TRUE(plain && comparing);
    // The back end wrote message type 3, but the entry returned for the shadow-compare compile has
    // 0. The copy gets 3 again because modes marks sampler 1 as comparing.
    EXPECT_EQ(MessageTypeOf(*plain), 0u);
    EXPECT_EQ(MessageTypeOf(*comparing), 3u);
    EXPECT_EQ(comparing->kernels->immediateConstants[3], 77u);
    EXPECT_EQ(ValuesOf(comparing->output.GetRecord().constants.floats[0]), MakeD3D9FloatRecord(2, -3, 0.5f, 0));
    // A second shadow-compare compile is refused once the first has succeeded. The count of 1
    // shows that neither this call nor the copy reached the back end.
    EXPECT_EQ(CompilePixel(shader, backEnd, MakeShadowCompareState()), nullptr);
    EXPECT_EQ(backEnd.compileCount, 1u);
}

TEST(D3D9ShaderObject, CompilesPlainCodeAnewAfterAnOutputRewrite)
{
    const CD3D9Driver driver;
    CD3D9PreparingBackEnd backEnd;
    bool failsPlainCompile = true;
    backEnd.onPixel = [&](CPixelShader& prepared, const SPixelShaderInputState& state, D3D9PixelKernels&) {
        // With this flag set, plain code is not derived from the comparing code: the back end is
        // called a second time, with isShadowCompareVariant false, and that second call is the one
        // made to fail.
        prepared.GetPixelData().wasOutputRewritten = true;
        return ErrorCode::FromBool(state.isShadowCompareVariant || !failsPlainCompile);
    };
    const CD3D9DriverShader shader(driver, AssembleD3D9(g_cPixelShader));
    EXPECT_EQ(CompilePixel(shader, backEnd, MakeShadowCompareState()), nullptr);

    // The failure has left no variant behind that would make this one refused.
    failsPlainCompile = false;
    EXPECT_NE(CompilePixel(shader, backEnd, MakeShadowCompareState()), nullptr);
    // Two back-end calls for the failed attempt and two for the successful one.
    EXPECT_EQ(backEnd.compileCount, 4u);
}

TEST(D3D9Linkage, AppliesOnlyWhenAnAttributeGoesUnread)
{
    const SD3D9EntryTable table = Open(RENDER_CORE_FAMILY::LOOM_C);
    SD3D9CompilerOutput vertex = {};
    SD3D9CompilerOutput pixel = {};
    SCompilerOutputCommon pixelKernels = {};
    vertex.outputs[0] = {POSITION, 0, 0};
    vertex.outputs[1] = {POINT_SIZE, 0, 1};
    vertex.outputs[2] = {COLOR, 0, 2};
    vertex.outputs[3] = {TEXTURE_COORDINATE, 2, 7};
    pixel.inputs[0] = {TEXTURE_COORDINATE, 2, 3};
    pixel.inputs[1] = {COLOR, 0, 9};
    // The second-channel masks are indexed by rank among these bits: register 0 has rank 0,
    // register 3 rank 1 and register 9 rank 2. The texture coordinate in register 3 thus has 0x3,
    // and the colour in register 9 has 0xC.
    pixelKernels.inputRegisterMask = 1 << 0 | 1 << 3 | 1 << 9;
    pixelKernels.secondInputChannelMasks[1] = 0x3;
    pixelKernels.secondInputChannelMasks[2] = 0xC;

    // Stale values everywhere, to show which fields a call writes. When linkage does not apply,
    // applies is cleared and registerMask keeps its 123.
    SD3D9ShaderLinkage linkage = {.applies = 1, .reserved = {}, .registerMask = 123, .channelMasks = {9, 9, 9}};
    EXPECT_EQ(table.LinkShadersD3D9(nullptr, &vertex, &pixelKernels, &pixel, &linkage), 0);
    EXPECT_EQ(linkage.applies, 0);
    EXPECT_EQ(linkage.registerMask, 123u);

    // The pixel shader has no input for this attribute, which makes linkage apply. The unread
    // position and point size did not have that effect.
    vertex.outputs[4] = {TEXTURE_COORDINATE, 3, 8};
    EXPECT_EQ(table.LinkShadersD3D9(nullptr, &vertex, &pixelKernels, &pixel, &linkage), 1);
    // The mask names vertex output registers 2 and 7 and leaves out the unread 8. Channel masks
    // follow that order, colour before texture coordinate, so 0xC precedes 0x3, and the stale
    // third mask is zeroed.
    EXPECT_EQ(linkage.registerMask, 1u << 2 | 1u << 7);
    EXPECT_EQ(std::vector(linkage.channelMasks, linkage.channelMasks + 3), (std::vector<uint32_t>{0xC, 0x3, 0}));
}

/// A summary of what reaches the back end and the driver; empty when a step fails.
std::string DescribeCompile(D3D9Tokens tokens)
{
    std::string description;
    const auto describe = [&](const CShader& shader) {
        description += std::to_string(shader.GetInputDeclarations()->ListOfDeclared().size()) + " inputs, " +
                       std::to_string(shader.GetInstructionCount()) + " instructions, ";
        return ErrorCode::Ok();
    };
    CD3D9PreparingBackEnd backEnd;
    backEnd.onVertex = describe;
    backEnd.onPixel = [&](CPixelShader& shader, const SPixelShaderInputState& state, D3D9PixelKernels& record) {
        TARN_TRY(describe(shader));
        return FillWithComparingSample(shader, state, record);
    };
    // Generic because vertex and pixel compiles return different entry types. The compile is its
    // argument, so the hooks have already appended to the description when the body reads it.
    const auto finish = [&](auto* entry) {
        return entry ? description + std::to_string(entry->output.GetRecord().constants.floatCount) + " constants" : "";
    };

    // The driver and shader are local, so they are destroyed before the caller counts live blocks.
    const CD3D9Driver driver;
    const CD3D9DriverShader shader(driver, tokens);
    if (!shader.object)
        return "";
    // Assigned before the compile, since the hooks append to this text.
    description = std::to_string(shader.info.constants.floatCount + shader.info.constants.intCount) + " definitions, ";
    return shader.isPixel ? finish(CompilePixel(shader, backEnd, MakeShadowCompareState()))
                          : finish(shader.AsVertex().CompileD3D9VertexShader({backEnd}, false, {0b11}));
}

// Some allocations only shrink a table, so a compile may also get over the failure.
TEST(D3D9ShaderObject, AnyFailedAllocationFailsCleanlyOrChangesNothing)
{
    for (const char* text : {g_cVertexShader, g_cPixelShader})
    {
        const std::vector<uint32_t> tokens = AssembleD3D9(text);
        const std::string expected = DescribeCompile(tokens);
        // An empty expectation would let every failed run below pass as a match.
        ASSERT_NE(expected, "");
        // Each round permits one more allocation than the last, and the loop ends with the first
        // run in which none was refused.
        for (uint64_t permitted = 0;; ++permitted)
        {
            CAllocationWatch watch;
            watch.FailAfter(permitted);
            const std::string description = DescribeCompile(tokens);
            ASSERT_EQ(watch.LiveBlocks(), 0) << "refusing allocation " << permitted;
            ASSERT_TRUE(description.empty() || description == expected) << permitted << ": " << description;
            if (!watch.HasFailed())
                break;
        }
    }
}

} // namespace
} // namespace TARN::Test
