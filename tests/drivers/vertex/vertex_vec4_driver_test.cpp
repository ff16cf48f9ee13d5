// The vec4-path vertex driver: its payload and entry, its record, and shaders that it compiles.
#include "tests/drivers/vertex/vertex_driver_bench.h"

namespace TARN
{
namespace
{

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
