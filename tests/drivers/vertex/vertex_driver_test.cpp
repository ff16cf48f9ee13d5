// The SIMD-path vertex driver: its payload and entry, the record and kernel of a compile, and its refusals.
#include "tests/drivers/vertex/vertex_driver_bench.h"

namespace TARN
{
namespace
{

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

} // namespace
} // namespace TARN
