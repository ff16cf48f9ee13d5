#include "drivers/vertex_driver.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/register_layout.h"
#include "il/indexed_temporary_decl.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "regalloc/simd_vertex_register_map.h"
#include "regalloc/vec4_vertex_register_map.h"
#include "tests/drivers/payload_bindings.h"
#include "tests/drivers/urb_messages.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d9_assembler.h"
#include "tests/support/il/il_text.h"
#include "tests/support/kernel_check.h"
#include "tests/support/model/kernel_model.h"
#include "translate/stages/vertex/vertex_simd_translator.h"
#include "translate/stages/vertex/vertex_vec4_translator.h"

#include <tarn/output_records.h>

#include <string>
#include <vector>

namespace TARN
{
namespace
{

using Test::AssembleD3D9;
using Test::CompileKernel;
using Test::SCheckedShader;
using Test::SKernelCheck;

/// A SIMD-path vertex driver that has not compiled, laying out the payload of the declarations that the vertex layer makes.
struct SVertexPayloadBench
{
    explicit SVertexPayloadBench(CLIENT client = CLIENT::D3D10, const CShaderRegisterLayout* layout = nullptr)
        : target(RENDER_CORE_FAMILY::LOOM_C, client),
          shader(layout ? CVertexShader::Create(&target, SStageBindingInfo::FromRegisterLayout(*layout),
                                                SHADER_VERSION_TYPE::VERSION_4)
                        : MakeTestShader<CVertexShader>(target)),
          map(8, 8, 8, 1)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map.SetDeclarationContext(pool, declarations);
    }

    /// The layout, with the payload register of each declaration as "usage(first,second)=register".
    std::string LayOut()
    {
        driver = MakeRef<CVertexShaderSimdCompileDriver>(target, *shader, key);
        CRefPtr<CVertexShaderSimdTranslator> layer;
        EXPECT_TRUE(CreateVertexShaderSimdTranslator(layer, target.GetWorkarounds(), target.GetPlatform(), *shader,
                                                     target.GetCapabilities(), key, map, 0)
                        .Succeeded());
        EXPECT_TRUE(layer->BuildPayloadDeclarations().Succeeded());
        map.SetOwner(driver.Get());
        uint32_t value = 0;
        EXPECT_TRUE(driver->AssignPayloadRegisters(map, value).Succeeded());
        return Test::PrintPayloadLayout(declarations, map);
    }

    CTestTarget target;
    CRefPtr<CVertexShader> shader;
    CSimdRegisterMapVertex map;
    SVertexShaderKey key = {};
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CVertexShaderSimdCompileDriver> driver;
};

TEST(VertexSimdDriver, LaysOutThePayloadAndSizesTheEntry)
{
    struct SCase
    {
        const char* name;
        CLIENT client;
        bool clipCull;
        uint32_t clipPlanes;
        std::string layout;
        uint32_t readLength;
        uint32_t entryLength;
        uint32_t entrySize;
        uint32_t outputLength;
        uint32_t headerLength;
    };
    // Inputs v0 and v1 (four channels each), outputs o0 (colour), o1, o2 (position last), constant 4.
    const std::string inputs = "38(0,0)=r3 38(0,1)=r4 38(0,2)=r5 38(0,3)=r6 38(1,0)=r7 38(1,1)=r8 38(1,2)=r9 38(1,3)=r10 ";
    const SCase cases[] = {
        // 3 outputs + 2 header registers: 5, in 3 pairs; 8 channels read take one register.
        {"Direct3D 10", CLIENT::D3D10, false, 0, "0(0,0)=r0 31(0,0)=r1 37(4,0)=r2 " + inputs, 1, 3, 2, 2, 1},
        // The position in the highest output is not counted: 2 + 2 registers.
        {"Direct3D 9", CLIENT::D3D9, false, 0, "0(0,0)=r0 31(0,0)=r1 37(4,0)=r2 " + inputs, 1, 2, 1, 1, 1},
        // Clip groups take two more header registers; three planes take two payload registers ahead of the constants.
        {"clip planes", CLIENT::D3D10, true, 0b111,
         "0(0,0)=r0 31(0,0)=r1 33(0,0)=r2 33(1,0)=r3 37(4,0)=r4 38(0,0)=r5 38(0,1)=r6 38(0,2)=r7 38(0,3)=r8 38(1,0)=r9 "
         "38(1,1)=r10 38(1,2)=r11 38(1,3)=r12 ",
         1, 4, 2, 2, 2},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SVertexPayloadBench bench(test.client);
        CVertexShader& shader = *bench.shader;
        shader.DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        shader.DeclareInput(1, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XY);
        shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        shader.DeclareOutput(1, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XY);
        shader.DeclareOutput(2, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        shader.DeclareConstantRegister(4);
        shader.GetProgramData().hasClipCullOutput = test.clipCull;
        bench.key.clipPlaneMask = test.clipPlanes;
        EXPECT_EQ(bench.LayOut(), test.layout);
        const CVertexShaderSimdCompileDriver& driver = *bench.driver;
        EXPECT_EQ(driver.GetDispatchStartRegister(), 2u);
        EXPECT_EQ(driver.GetInputReadLength(), test.readLength);
        EXPECT_EQ(driver.GetOutputEntryLength(), test.entryLength);
        EXPECT_EQ(driver.GetOutputEntrySize(), test.entrySize);
        EXPECT_EQ(driver.GetOutputLength(), test.outputLength);
        EXPECT_EQ(driver.GetVertexHeaderLength(), test.headerLength);
        EXPECT_EQ(driver.GetComponentMasks(), (ComponentMasks{3, 3, 3, 3}));
    }
}

TEST(VertexSimdDriver, TheInputReadLengthCoversTheChannelsAndBoundsTheEntry)
{
    // Nine input registers of four channels: 36 channels take 5 registers, more than the outputs' 2 pairs.
    SVertexPayloadBench bench;
    for (uint32_t input = 0; input < 9; ++input)
        bench.shader->DeclareInput(input, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    (void)bench.LayOut();
    EXPECT_EQ(bench.driver->GetInputReadLength(), 5u);
    EXPECT_EQ(bench.driver->GetOutputEntryLength(), 5u);
    EXPECT_EQ(bench.driver->GetOutputEntrySize(), 3u);
}

TEST(VertexSelector, TheVertexRuleSendsManyIndexedOutputsAndArraysInMemoryToTheVec4Path)
{
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_C, CLIENT::D3D10);
    struct SCase
    {
        const char* name;
        uint32_t indexedOutputs;
        uint32_t arraySize;
        bool marksAllChannels;
        bool prefersSimd;
    };
    const SCase cases[] = {
        {"8 indexed outputs", 8, 0, true, true},
        {"9 indexed outputs", 9, 0, true, false},
        {"an array with every channel promoted", 0, 4, true, true},
        {"an array with a channel in memory", 0, 4, false, false},
        {"an empty array with a channel in memory", 0, 0, false, true},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
        for (uint32_t output = 0; output < test.indexedOutputs; ++output)
            shader->DeclareOutput(output, SHADER_USAGE::TEXTURE_COORDINATE, output, SHADER_MASK::XYZW);
        if (test.indexedOutputs != 0)
            shader->DeclareIndexedOutput(0, test.indexedOutputs - 1);
        if (test.arraySize != 0 || !test.marksAllChannels)
        {
            shader->DeclareIndexedTemporaryArray(0, test.arraySize);
            CShaderIndexedTemporaryArrayDecl& arrays = *shader->GetIndexedTemporaryArrayDeclarations();
            for (const SHADER_CHANNEL channel : {SHADER_CHANNEL::X, SHADER_CHANNEL::Y, SHADER_CHANNEL::Z, SHADER_CHANNEL::W})
            {
                if (test.marksAllChannels || channel != SHADER_CHANNEL::Y)
                    arrays.MarkChannel(0, static_cast<uint32_t>(PROMOTION_ROW::SIMD8), channel);
            }
        }
        EXPECT_EQ(CVertexShaderCompileDriverSelector(target, *shader).PrefersSimdPath(), test.prefersSimd);
    }
}

TEST(VertexSelector, OpenGLShadersTryTheSimdPathOnLoomDWhateverTheirOutputs)
{
    for (const CLIENT client : {CLIENT::D3D10, CLIENT::OPENGL})
    {
        CTestTarget target(RENDER_CORE_FAMILY::LOOM_D, client);
        CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
        for (uint32_t output = 0; output < 12; ++output)
            shader->DeclareOutput(output, SHADER_USAGE::TEXTURE_COORDINATE, output, SHADER_MASK::XYZW);
        shader->DeclareIndexedOutput(0, 11);
        EXPECT_FALSE(CVertexShaderCompileDriverSelector(target, *shader).PrefersSimdPath());
        EXPECT_EQ(CVertexShaderCompileDriverSelectorLoomD(target, *shader).PrefersSimdPath(), client == CLIENT::OPENGL);
    }
}

TEST(VertexSimdDriver, CompilesAPassThroughShaderOnLoomCAndLoomD)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
        {
            SCOPED_TRACE(static_cast<uint32_t>(family));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.shader = SCheckedShader::FromD3D9(AssembleD3D9("vs_2_0; dcl_position v0; mov oPos, v0"));
            uint32_t kernelSize = 0;
            EXPECT_EQ(CompileKernel(check, &kernelSize), "");
            EXPECT_NE(kernelSize, 0u);
        }
    }
}

/// Keeps the vertex record of the compile and runs nothing.
class CRecordCapture final : public TARN::Test::IMachineModel
{
public:
    TARN::Test::SMachineResult Run(const TARN::Test::SMachineRun& run) override
    {
        if (const auto* vertex = static_cast<const SCompilerOutputVertexShader_LoomC*>(run.output))
            record = *vertex;
        kernelSize = static_cast<uint32_t>(run.kernel.size());
        kernel.assign(run.kernel.begin(), run.kernel.end());
        return {.error = "captured", .lanes = {}};
    }

    SCompilerOutputVertexShader_LoomC record = {};
    uint32_t kernelSize = 0;
    std::vector<uint8_t> kernel;
};

TEST(VertexSimdDriver, TheRecordOfAPassThroughShaderComesFromTheSimdPath)
{
    // One input channel block of four channels, the position output: header and position, then the position again.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromD3D9(AssembleD3D9("vs_2_0; dcl_position v0; mov oPos, v0"));
        CRecordCapture capture;
        EXPECT_EQ(TARN::Test::CheckKernel(check, &capture).difference.rfind("not run", 0), std::string::npos);
        const SCompilerOutputVertexShader_LoomC& record = capture.record;
        EXPECT_NE(capture.kernelSize, 0u);
        EXPECT_EQ(record.usesSimdPath, 1u);
        EXPECT_EQ(record.dispatchStartRegister, 2u);
        EXPECT_EQ(record.inputReadLength, 1u) << "four channels fit one register";
        EXPECT_EQ(record.vertexHeaderLength, 1u);
        // Direct3D 9: the position in the highest output is left out of the outputs.
        EXPECT_EQ(record.outputLength, 0u);
        EXPECT_EQ(record.outputEntryLength, 1u);
        EXPECT_EQ(record.outputEntrySize, 1u);
    }
}

TEST(VertexSimdDriver, TheKernelWritesTheEntryThatTheRecordDescribes)
{
    // Worked out by hand: the header and the position take slots 0 and 1, the clip groups 2 and 3 where the shader has clip
    // distances, then the outputs follow two a message; a Direct3D 9 entry of three outputs leaves slots 2 and 3 free, so
    // that its outputs start in the second half of the 64-byte unit. The record's header length counts the pairs ahead of
    // the outputs, the output length the pairs of outputs, the entry length all pairs, and the entry size the 64-byte units
    // that the entry takes, which hold every slot written.
    struct SCase
    {
        const char* name;
        SCheckedShader shader;
        std::vector<std::string> messages;
        uint32_t headerLength;
        uint32_t outputLength;
        uint32_t entryLength;
        uint32_t entrySize;
        uint32_t lastSlot; ///< the last slot written
    };
    const SCase cases[] = {
        {"a position and a colour",
         SCheckedShader::FromD3D10(
             TARN::Test::AssembleD3D10("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1;"
                                       "dcl_output o1.xyzw; mov o0.xyzw, v0.xyzw; mov o1.xyzw, v0.xyzw; ret")),
         {"@0", "@2 end"},
         1,
         1,
         2,
         1,
         3},
        {"clip distances behind the position",
         SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(
             "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_output_siv o2.xy, 2;"
             "mov o0.xyzw, v0.xyzw; mov o1.xyzw, v0.xyzw; mov o2.xy, v0.xyxx; ret")),
         {"@0", "@2", "@4", "@6 end"},
         2,
         2,
         4,
         2,
         7},
        {"Direct3D 9 leaves a gap ahead of three outputs",
         SCheckedShader::FromD3D9(AssembleD3D9("vs_2_0; dcl_position v0; mov oPos, v0; mov oD0, v0; mov oD1, v0; mov oT0, v0")),
         {"@0", "@4", "@6 end"},
         2,
         2,
         3,
         2,
         7},
        {"a Direct3D 9 position alone",
         SCheckedShader::FromD3D9(AssembleD3D9("vs_2_0; dcl_position v0; mov oPos, v0")),
         {"@0 end"},
         1,
         0,
         1,
         1,
         1},
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(testing::Message() << test.name << " on " << static_cast<uint32_t>(family));
            SKernelCheck check;
            check.family = family;
            check.shader = test.shader;
            CRecordCapture capture;
            const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
            ASSERT_EQ(difference.rfind("not ", 0), std::string::npos) << difference;
            const SCompilerOutputVertexShader_LoomC& record = capture.record;
            EXPECT_EQ(record.usesSimdPath, 1u);
            EXPECT_EQ(TARN::Test::PrintUrbMessages(capture.kernel, MakePlatform(family)), test.messages);
            EXPECT_EQ(record.vertexHeaderLength, test.headerLength);
            EXPECT_EQ(record.outputLength, test.outputLength);
            EXPECT_EQ(record.outputEntryLength, test.entryLength);
            EXPECT_EQ(record.outputEntrySize, test.entrySize);
            EXPECT_LT(test.lastSlot, 4 * record.outputEntrySize) << "every slot written lies in the entry";
        }
    }
}

TEST(VertexSimdDriver, ManyInputsLeaveThePayload)
{
    // 17 input registers: no input channel in the payload, and no input read.
    SKernelCheck check;
    check.shader = SCheckedShader::FromIL(SHADER_TYPE::VERTEX, [](CShader& shader) {
        for (uint32_t number = 0; number < 17; ++number)
            shader.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        return TARN::Test::AssembleInto(shader, "END");
    });
    CRecordCapture capture;
    const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
    ASSERT_EQ(difference.rfind("not compiled", 0), std::string::npos) << difference;
    EXPECT_EQ(capture.record.usesSimdPath, 1u);
    EXPECT_EQ(capture.record.inputReadLength, 0u);
    // The entry still has room for the 68 channels that the thread reads itself: 9 registers, more than the 2 pairs of
    // one output and the header.
    EXPECT_EQ(capture.record.outputEntryLength, 9u);
}

TEST(VertexSimdDriver, EachRefusedAllocationOfACompileLeaksNothing)
{
    // A SIMD compile that runs out of memory may be taken up again by the vec4 path, and the preparation of the IL tolerates a
    // refused compression of its declarations, so not every refusal fails the compile; none may leak.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromD3D9(AssembleD3D9("vs_2_0; dcl_position v0; mov oPos, v0"));
        uint32_t failedCompiles = 0;
        for (uint64_t permitted = 0;; ++permitted)
        {
            TARN::Test::CAllocationWatch watch;
            watch.FailAfter(permitted);
            const bool isCompiled = CompileKernel(check).empty();
            const bool hasFailed = watch.HasFailed();
            watch.StopFailing();
            ASSERT_EQ(watch.LiveBlocks(), 0) << "refusing allocation " << permitted;
            if (!hasFailed)
            {
                EXPECT_TRUE(isCompiled);
                break;
            }
            failedCompiles += !isCompiled;
        }
        EXPECT_GT(failedCompiles, 0u);
    }
}

TEST(VertexSimdDriver, UnreadInputChannelsLeaveTheReadWhenTheOptionsAskForIt)
{
    // Declarations as the optimizer leaves them once unread channels are gone: x and y of three registers, then z of each
    // as well.
    struct SCase
    {
        std::vector<std::pair<uint32_t, uint32_t>> channels;
        bool packs;
        uint32_t counted;
        uint32_t readLength;
    };
    const std::vector<std::pair<uint32_t, uint32_t>> sixChannels = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
    std::vector<std::pair<uint32_t, uint32_t>> nineChannels = sixChannels;
    nineChannels.insert(nineChannels.end(), {{0, 2}, {1, 2}, {2, 2}});
    const SCase cases[] = {
        {sixChannels, true, 6, 1},
        {nineChannels, true, 9, 2},
        // Without packing every channel of a live register counts.
        {sixChannels, false, 12, 2},
    };
    for (const SCase& test : cases)
    {
        SVertexPayloadBench bench;
        for (uint32_t input = 0; input < 3; ++input)
            bench.shader->DeclareInput(input, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        bench.shader->GetOptions().Set(OPTION::REMOVE_UNUSED_INPUTS, 1);
        bench.shader->GetOptions().Set(OPTION::PACK_INPUT_CHANNELS, test.packs ? 1 : 0);
        CSimdRegisterMapVertex& map = bench.map;
        ASSERT_TRUE(
            map.CreateRegisterDeclaration(PAYLOAD_USAGE::THREAD_HEADER, 1, map.GetPayloadHeaderRegister(), 0, 0).Succeeded());
        ASSERT_TRUE(map.CreateRegisterDeclaration(PAYLOAD_USAGE::VERTEX_OUTPUT_HANDLE, 1, map.GetOutputHandleRegister(), 0, 0)
                        .Succeeded());
        for (const auto& [input, channel] : test.channels)
            ASSERT_TRUE(map.CreateRegisterDeclaration(PAYLOAD_USAGE::VERTEX_INPUT_CHANNEL, 1,
                                                      map.GetOutputRegister(input, channel, 0, 0), input, channel)
                            .Succeeded());
        bench.driver = MakeRef<CVertexShaderSimdCompileDriver>(bench.target, *bench.shader, bench.key);
        uint32_t value = 0;
        const ErrorCode status = bench.driver->AssignPayloadRegisters(map, value);
        ASSERT_TRUE(status.Succeeded());
        EXPECT_EQ(bench.driver->CountUsedInputChannels(), test.counted);
        EXPECT_EQ(bench.driver->GetInputReadLength(), test.readLength);
    }
}

TEST(VertexSelector, AShaderForTheVec4PathFallsBackToTheVec4Driver)
{
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_C, CLIENT::D3D10);
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    for (uint32_t output = 0; output < 9; ++output)
        shader->DeclareOutput(output, SHADER_USAGE::TEXTURE_COORDINATE, output, SHADER_MASK::XYZW);
    shader->DeclareIndexedOutput(0, 8);
    CVertexShaderCompileDriverSelector selector(target, *shader);
    ClearFailedCheck();
    // A shader without a program fails in the vec4 driver's compile, not for want of the driver.
    EXPECT_EQ(selector.SelectAndCompile({}).word, ErrorCode::Failed().word);
    EXPECT_EQ(selector.GetSimdDriver(), nullptr) << "the SIMD path is not tried";
    if (g_cRecordsFailedChecks)
    {
        EXPECT_EQ(TARN::Test::DescribeFailedCheck(GetFirstFailedCheck()).find("not built"), std::string::npos);
    }
}

/// Keeps what the compile told the shader about its outcome and runs nothing.
class COutcomeCapture final : public TARN::Test::IMachineModel
{
public:
    TARN::Test::SMachineResult Run(const TARN::Test::SMachineRun& run) override
    {
        hasCompileSucceeded = run.shader && run.shader->HasCompileSucceeded();
        return {.error = "captured", .lanes = {}};
    }

    bool hasCompileSucceeded = false;
};

TEST(VertexSelector, TheFactoriesTellTheOutcomeThroughTheShader)
{
    // A compile that succeeds on either generation's selector leaves its success in the shader.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromD3D9(AssembleD3D9("vs_2_0; dcl_position v0; mov oPos, v0"));
        COutcomeCapture capture;
        EXPECT_EQ(TARN::Test::CheckKernel(check, &capture).difference, "the machine stops: captured");
        EXPECT_TRUE(capture.hasCompileSucceeded);
    }
    // A shader without a program: the SIMD attempt and the vec4 fall-back fail, and the LoomD selector's factory clears
    // what an earlier compile left there.
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_D, CLIENT::D3D10);
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CRefPtr<CVertexStageDriver> driver;
    ClearFailedCheck();
    shader->RecordCompileResult(ErrorCode::Ok());
    EXPECT_FALSE(CreateVertexShaderSimdCompileDriver(target, *shader, {}, driver).Succeeded());
    EXPECT_FALSE(shader->HasCompileSucceeded());
    shader->RecordCompileResult(ErrorCode::Ok());
    (void)CreateVertexShaderCompileDriverSelectorLoomD(target, *shader, {}, driver);
    EXPECT_FALSE(shader->HasCompileSucceeded());
}

TEST(VertexSimdDriver, TheClientLayoutsPayloadIsDeclaredAndBound)
{
    CRefPtr<CShaderRegisterLayout> layout = CShaderRegisterLayout::Create();
    ASSERT_TRUE(layout);
    SRegisterLayoutSettings& settings = layout->Settings();
    settings.pushesInlineData = true;
    settings.rootConstantRegisters = 2;
    settings.descriptorWords = 2;
    settings.constantSlotWords = 2;
    settings.hasSecondRegion = true;
    ASSERT_TRUE(layout->AppendConstantBufferRange(
        {.kind = BINDING_KIND::INLINE_DESCRIPTOR, .firstRegister = 0, .space = 0, .count = 0, .offset = 0}));
    for (uint32_t range = 0; range < 5; ++range)
        ASSERT_TRUE(layout->AppendConstantRange({.slot = range, .firstRegister = range, .space = 0, .count = 1, .offset = 0}));

    SVertexPayloadBench bench(CLIENT::D3D12, layout.Get());
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    // Two root-constant registers, one register of descriptors, five constant ranges at four a register (two registers),
    // and the second region; the driver places them in the same order behind the header and the output handle.
    EXPECT_EQ(bench.LayOut(), "0(0,0)=r0 31(0,0)=r1 96(0,0)=r2 96(1,0)=r3 97(0,0)=r4 98(0,0)=r5 98(1,0)=r6 12(0,0)=r7 ");
}

// ---- The vec4-path driver

/// A vec4-path vertex driver that has not compiled, laying out the payload of the declarations that the vec4 vertex layer
/// makes.
struct SVertexVec4PayloadBench
{
    explicit SVertexVec4PayloadBench(RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_A)
        : target(family, CLIENT::D3D10), shader(MakeTestShader<CVertexShader>(target)), map(8, 16, 8, 1)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map.SetDeclarationContext(pool, declarations);
    }

    /// The layout, with the payload register of each declaration as "usage(first)=register".
    std::string LayOut()
    {
        if (target.GetRenderCoreFamily() == RENDER_CORE_FAMILY::LOOM_C)
            driver = MakeRef<CVertexShaderCompileDriverLoomC>(target, *shader, key);
        else
            driver = MakeRef<CVertexShaderCompileDriverLoomA>(target, *shader, key);
        CRefPtr<CVertexShaderVec4Translator> layer;
        EXPECT_TRUE(CreateVertexShaderVec4Translator(layer, target.GetWorkarounds(), target.GetPlatform(), *shader,
                                                     target.GetCapabilities(), key, map)
                        .Succeeded());
        EXPECT_TRUE(layer->BuildPayloadDeclarations().Succeeded());
        map.SetOwner(driver.Get());
        uint32_t value = 0;
        EXPECT_TRUE(driver->AssignPayloadRegisters(map, value).Succeeded());
        std::string text;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : declarations)
        {
            const SPayloadItem& item = declaration->Item();
            uint32_t bound = 0;
            EXPECT_TRUE(map.FindBoundRegister({item.usage, {item.parameters[0], item.parameters[1], 0}}, bound));
            text += std::to_string(static_cast<uint32_t>(item.usage)) + "(" + std::to_string(item.parameters[0]) + ")=r" +
                    std::to_string(bound) + " ";
        }
        return text;
    }

    CTestTarget target;
    CRefPtr<CVertexShader> shader;
    CVec4RegisterMapVertex map;
    SVertexShaderKey key = {};
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CVertexShaderVec4CompileDriver> driver;
};

TEST(VertexVec4Driver, LaysOutThePayloadAndSizesTheEntry)
{
    struct SCase
    {
        const char* name;
        uint32_t inputs;
        uint32_t outputs;
        uint32_t clipPlanes;
        bool constants;
        std::string layout;
        uint32_t readLength;
        uint32_t entryLength;
        uint32_t entrySize;
    };
    const SCase cases[] = {
        // No input still reads one pair: two empty registers behind the header.
        {"nothing declared", 0, 1, 0, false, "0(0)=r0 ", 1, 2, 1},
        {"three inputs are padded to four", 3, 1, 0, false, "0(0)=r0 30(0)=r1 30(1)=r2 30(2)=r3 30(0)=r1 ", 2, 2, 1},
        // Two planes share a register; constants 4 and 5 share one too.
        {"planes and constants", 2, 2, 0x05, true, "0(0)=r0 23(0)=r1 29(4)=r2 29(5)=r2 30(0)=r3 30(1)=r4 30(0)=r3 ", 1, 2, 1},
        // The entry holds what the thread reads: 10 inputs and 2 outputs take 5 pairs.
        {"the entry holds the inputs", 10, 2, 0, false,
         "0(0)=r0 30(0)=r1 30(1)=r2 30(2)=r3 30(3)=r4 30(4)=r5 30(5)=r6 30(6)=r7 30(7)=r8 30(8)=r9 30(9)=r10 30(0)=r1 ", 5, 5, 3},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SVertexVec4PayloadBench bench;
        for (uint32_t input = 0; input < test.inputs; ++input)
            bench.shader->DeclareInput(input, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        for (uint32_t output = 0; output < test.outputs; ++output)
            bench.shader->DeclareOutput(output, SHADER_USAGE::TEXTURE_COORDINATE, output, SHADER_MASK::XYZW);
        if (test.constants)
            bench.shader->DeclareConstantRegister(5);
        bench.key.clipPlaneMask = test.clipPlanes;
        EXPECT_EQ(bench.LayOut(), test.layout);
        EXPECT_EQ(bench.driver->GetDispatchStartRegister(), 1u);
        EXPECT_EQ(bench.driver->GetInputReadLength(), test.readLength);
        EXPECT_EQ(bench.driver->GetOutputEntryLength(), test.entryLength);
        EXPECT_EQ(bench.driver->GetOutputEntrySize(), test.entrySize);
    }
}

TEST(VertexVec4Driver, TheRecordReportsThatThePushedDataStartsAfterTheHeader)
{
    // The thread header is r0; a record that said r0 would have the constants and inputs pushed over it.
    struct SRecordReader final : TARN::Test::IMachineModel
    {
        TARN::Test::SMachineResult Run(const TARN::Test::SMachineRun& run) override
        {
            start = static_cast<const SCompilerOutputVertexShader_LoomA*>(run.output)->dispatchStartRegister;
            return {.error = "read", .lanes = {}};
        }
        uint32_t start = 0;
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromD3D9(AssembleD3D9("vs_2_0; dcl_position v0; mov oPos, v0"));
        SRecordReader reader;
        EXPECT_EQ(TARN::Test::CheckKernel(check, &reader).difference, "the machine stops: read");
        EXPECT_EQ(reader.start, 1u);
    }
}

TEST(VertexVec4Driver, APassThroughShaderStopsInTheVec4InstructionTranslation)
{
    // The stage layer, its payload and the driver run; the vec4 path's source operands are what the compile waits for.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromD3D9(AssembleD3D9("vs_2_0; dcl_position v0; mov oPos, v0"));
        const std::string difference = CompileKernel(check);
        EXPECT_TRUE(difference.empty() || difference.find("vec4_members") != std::string::npos) << difference;
    }
}

TEST(VertexVec4Driver, AShaderThatStoresAndCountsCompilesOnLoomB)
{
    // Views on the vec4 path: a raw and a structured store, an atomic, one with a result and the view's counter.
    SKernelCheck check;
    check.family = RENDER_CORE_FAMILY::LOOM_B;
    check.shader = SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(
        "vs_5_0; dcl_uav_raw u1; dcl_uav_structured u2, 16; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; dcl_temps 2;"
        "imm_atomic_alloc r0.x, u2; store_structured u2.xyzw, r0.x, l(0), v0.xyzw; ishl r1.x, r0.x, l(2);"
        "store_raw u1.x, r1.x, v0.x; atomic_iadd u1, l(0), l(1); imm_atomic_umax r1.y, u1, l(4), r0.x;"
        "mov o0.xyzw, v0.xyzw; ret"));
    for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
    {
        SCOPED_TRACE(static_cast<uint32_t>(level));
        check.level = level;
        EXPECT_EQ(CompileKernel(check), "");
    }
}

TEST(VertexVec4Driver, AShaderThatLoadsATypedViewCompilesOnLoomB)
{
    // A typed load of a two-dimensional view through the data port, its element converted from the declared format.
    SKernelCheck check;
    check.family = RENDER_CORE_FAMILY::LOOM_B;
    check.shader = SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(
        "vs_5_0; dcl_uav_typed.mode(3) u3, 0x4444; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; dcl_temps 2;"
        "ftoi r0.xy, v0.xyxx; ld_uav_typed r1.xyzw, r0.xyxx, u3.xyzw; add o0.xyzw, r1.xyzw, v0.xyzw; ret"));
    for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
    {
        SCOPED_TRACE(static_cast<uint32_t>(level));
        check.level = level;
        EXPECT_EQ(CompileKernel(check), "");
    }
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

TEST(VertexSimdDriver, KernelsComputeOnTheKernelModelWhatTheirShadersSay)
{
    // The inputs and the pushed constants must lie where the payload puts them, and every output in the slot of the entry
    // where the output write puts it: after the header and position slots, a Direct3D 9 position that is the last output in
    // the position slot alone, and the outputs of a vertex without special outputs from slot 2 on.
    const std::vector<SCheckedShader> shaders = {
        SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(
            "vs_4_0; dcl_constant_buffer cb0[2]; dcl_input v0.xyzw; dcl_input v1.xy; dcl_output_siv o0.xyzw, 1;"
            "dcl_output o1.xyzw; dcl_output o2.xy; dcl_temps 1; mul o0.xyzw, v0.xyzw, cb0[0].xyzw;"
            "add o1.xyzw, v1.xyxy, cb0[1].wzyx; mov o2.xy, v0.wzww; ret")),
        SCheckedShader::FromD3D10(
            TARN::Test::AssembleD3D10("vs_4_0; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw;"
                                      "mov o0.xyzw, v0.yzwx; add o1.xyzw, v0.xyzw, v0.xyzw; mul o2.xyzw, v0.xyzw, v0.xxxx; ret")),
        // The compile moves a lone vertex id into another register; the machine finds it where the compile put it.
        SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(
            "vs_4_0; dcl_input_sgv v0.x, 6; dcl_output_siv o0.xyzw, 1; dcl_temps 1; ushr r0.x, v0.x, l(1);"
            "utof r0.y, r0.x; and r0.x, v0.x, l(1); utof r0.x, r0.x; mov o0.xyzw, r0.xyxy; ret")),
        SCheckedShader::FromD3D9(AssembleD3D9("vs_2_0; dcl_position v0; dcl_texcoord v1; mul oT0, v1, c3; mov oT1, v0;"
                                              "add oPos, v0, c0")),
        SCheckedShader::FromD3D9(AssembleD3D9("vs_2_0; dcl_position v0; mov oPos, v0")),
        // An input at an index that differs between lanes: each lane reads its own dword of the registers it picks.
        SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(
            "vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_input v2.xyzw; dcl_index_range v0.xyzw, 3;"
            "dcl_output_siv o0.xyzw, 1; dcl_temps 1; and r0.x, v0.x, l(1); mov o0.xyzw, v[r0.x + 1].xyzw; ret")),
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (size_t index = 0; index < shaders.size(); ++index)
        {
            SCOPED_TRACE(testing::Message() << static_cast<uint32_t>(family) << ", shader " << index);
            SKernelCheck check;
            check.family = family;
            check.shader = shaders[index];
            CKernelModel model;
            EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
        }
    }
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

/// `count` temporaries from v0 that are all live at once, summed up into r0.
std::string SpilledTemporaries(uint32_t count)
{
    std::string text = "dcl_temps " + std::to_string(count) + "; mov r0, v0;";
    for (uint32_t value = 1; value < count; ++value)
        text += "add r" + std::to_string(value) + ", r" + std::to_string(value - 1) + ", l(1.0, 2.0, 0.5, -1.0);";
    for (uint32_t value = count - 1; value-- > 0;)
        text += "add r" + std::to_string(value) + ", r" + std::to_string(value) + ", r" + std::to_string(value + 1) + ";";
    return text;
}

/// A Direct3D vertex shader of `count` outputs, the position first, each another swizzle of the input.
std::string ManyOutputs(uint32_t count)
{
    static const char* const swizzles[] = {"xyzw", "yzwx", "zwxy", "wxyz"};
    std::string text = "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1;";
    for (uint32_t number = 1; number < count; ++number)
        text += " dcl_output o" + std::to_string(number) + ".xyzw;";
    for (uint32_t number = 0; number < count; ++number)
        text += " mov o" + std::to_string(number) + ".xyzw, v0." + swizzles[number % 4] + ";";
    return text + " ret";
}

TEST(VertexVec4Driver, KernelsComputeOnTheKernelModelWhatTheirShadersSay)
{
    // Two vertices a thread, one native register each: the inputs are read whole from the registers behind the header, and
    // the channels that several masked writes give one output all reach its slot.
    const std::vector<SCheckedShader> shaders = {
        SCheckedShader::FromD3D10(
            TARN::Test::AssembleD3D10("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; mov o0.xyzw, v0.yzwx; ret")),
        SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(
            "vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw;"
            "mov o0.xy, v0.xyxx; mov o0.zw, v1.xxxy; mov o1.x, v1.w; mov o1.y, v0.z; mov o1.z, v1.y; mov o1.w, v0.x; ret")),
        SCheckedShader::FromD3D10(
            TARN::Test::AssembleD3D10("vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, 1; dcl_temps 1;"
                                      "mov r0.xy, v0.xyxx; mov r0.zw, v1.xxxy; add o0.xyzw, r0.xyzw, r0.wzyx; ret")),
        SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(
            "vs_4_0; dcl_constant_buffer cb0[2]; dcl_input v0.xyzw; dcl_input v1.xy; dcl_output_siv o0.xyzw, 1;"
            "dcl_output o1.xyzw; dcl_output o2.xy; dcl_temps 1; mul o0.xyzw, v0.xyzw, cb0[0].xyzw;"
            "add o1.xyzw, v1.xyxy, cb0[1].wzyx; mov o2.xy, v0.wzww; ret")),
        SCheckedShader::FromD3D9(AssembleD3D9("vs_2_0; dcl_position v0; dcl_texcoord v1; mul oT0, v1, c3; mov oT1, v0;"
                                              "add oPos, v0, c0")),
        SCheckedShader::FromD3D9(AssembleD3D9("vs_2_0; dcl_position v0; mov oPos, v0")),
        // The clip distances take the two registers behind the header, ahead of the outputs.
        SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(
            "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output_siv o1.xyzw, 2; dcl_output o2.xyzw;"
            "mov o0.xyzw, v0.xyzw; mov o1.xyzw, v0.wzyx; mov o2.xyzw, v0.yxwz; ret")),
        // Seventeen slots go out in two writes, the second at the pair behind the first's fourteen registers.
        SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(ManyOutputs(15))),
        // More temporaries live at once than the thread has registers: they go to scratch and come back.
        SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; " +
                                                            SpilledTemporaries(160) + " mov o0.xyzw, r0; ret")),
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
        {
            for (size_t index = 0; index < shaders.size(); ++index)
            {
                SCOPED_TRACE(testing::Message() << static_cast<uint32_t>(family) << ", level " << static_cast<uint32_t>(level)
                                                << ", shader " << index);
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.shader = shaders[index];
                CKernelModel model;
                EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
            }
        }
    }
}

} // namespace
} // namespace TARN
