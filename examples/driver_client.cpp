// Plays a graphics driver: opens the Direct3D tables, compiles a Direct3D 11 pixel shader to a kernel, builds an OpenGL
// vertex shader, and takes it through a program binary.
//
//     driver_client [kernel file]
//
// Given a file, it saves the pixel kernel there, as a driver would hand it to the hardware.
#include <tarn/d3d10.h>
#include <tarn/d3d9.h>
#include <tarn/opengl.h>
#include <tarn/output_records.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace TARN;

namespace
{

constexpr PLATFORM_STR g_cPlatform = [] {
    PLATFORM_STR platform = {};
    platform.productFamily = PRODUCT_FAMILY::RIQ;
    platform.renderCoreFamily = RENDER_CORE_FAMILY::LOOM_C;
    platform.revision = 9;
    return platform;
}();

constexpr _STarnAdapterInfo g_cAdapter = [] {
    _STarnAdapterInfo adapter = {};
    adapter.flags = static_cast<uint32_t>(ADAPTER_FLAG::CONFIG_MEDIUM);
    adapter.executionUnitCount = 24;
    adapter.hardwareThreadCount = 168;
    return adapter;
}();

void Check(bool succeeded, const char* step)
{
    std::printf("%-36s %s\n", step, succeeded ? "ok" : "FAILED");
    if (!succeeded)
        std::exit(EXIT_FAILURE);
}

/// Where this driver binds each kind of surface.
SBindingTableLayout MakeBindingLayouts()
{
    SBindingTableLayout layouts = {};
    for (SStageBindingTableLayout& stage : layouts.stages)
    {
        stage.renderTargets = {0, 7};
        stage.constantBuffers = {16, 31};
        stage.constantBufferCount = 16;
        stage.immediateConstantBufferOffset = 14;
        stage.interfaceConstantBufferOffset = 15;
        stage.views = {32, 63};
        stage.viewCounters = {64, 95};
        stage.resources = {96, 223};
        stage.resourceCount = 128;
        stage.highestIndex = 223;
    }
    return layouts;
}

/// A Direct3D 11 pixel shader as the runtime hands it over: the version and length words, then the words of each line of
/// this listing in turn.
///
///     ps_4_0
///     dcl_input_ps linear v0.xyzw
///     dcl_output o0.xyzw
///     dcl_temps 1
///     mul r0.xyzw, v0.xyzw, l(0.5, 0.5, 0.5, 1.0)
///     add o0.xyzw, r0.xyzw, l(0.25, 0.25, 0.25, 0.0)
///     ret
constexpr uint32_t g_cPixelShaderTokens[] = {
    0x00000040, 0x0000001f, 0x03001062, 0x001010f2, 0x00000000, 0x03000065, 0x001020f2, 0x00000000,
    0x02000068, 0x00000001, 0x0a000038, 0x001000f2, 0x00000000, 0x00101e46, 0x00000000, 0x00004002,
    0x3f000000, 0x3f000000, 0x3f000000, 0x3f800000, 0x0a000000, 0x001020f2, 0x00000000, 0x00100e46,
    0x00000000, 0x00004002, 0x3e800000, 0x3e800000, 0x3e800000, 0x00000000, 0x0100003e,
};

/// Compiles the pixel shader at eight lanes and reports its kernel; saves it to `kernelFile` when one is given.
void CompilePixelShader(const SD3D10FunctionTable& table, CShaderCompiler* compiler, const char* kernelFile)
{
    SCompilerOutputCommon* output = nullptr;
    SPixelConstantLayout* constantLayout = nullptr;
    Check(table.CreatePixelShader(compiler, g_cPixelShaderTokens, nullptr, nullptr, OPTIMIZER_LEVEL::LEVEL_1,
                                  SIMD_LEVEL::SIMD8_ONLY, nullptr, &output, &constantLayout),
          "compile a Direct3D 11 pixel shader");
    const auto* record = static_cast<const SCompilerOutputPixelShader_LoomC*>(output);
    Check(record->hasKernel[0] != 0, "take its eight-lane kernel");
    std::printf("The pixel kernel has %u bytes.\n", record->kernelSizes[0]);
    if (kernelFile)
    {
        std::FILE* file = std::fopen(kernelFile, "wb");
        const bool isWritten = file && std::fwrite(record->kernels[0], 1, record->kernelSizes[0], file) == record->kernelSizes[0];
        Check(file && std::fclose(file) == 0 && isWritten, "save the kernel");
    }
    Check(table.DeletePixelShader(&output, &constantLayout), "delete the pixel shader");
}

/// Direct3D drivers import one function each, and call through the table that it fills.
void OpenDirect3DTables(const SBindingTableLayout& layouts, const char* kernelFile)
{
    SD3D9EntryTable table9 = {};
    SD3D9OpenRecord record9 = {g_cPlatform, &table9};
    OpenCompiler9(&record9);
    Check(table9.CreateShaderCompilerD3D9 != nullptr, "open the Direct3D 9 table");

    SD3D12FunctionTable table12 = {};
    const SOpenCompilerRecord<SD3D12FunctionTable> record12 = {0, g_cPlatform, &table12};
    OpenCompiler12(&record12);
    Check(table12.CreatePixelShader != nullptr, "open the Direct3D 12 table");

    SD3D10FunctionTable table = {};
    const SOpenCompilerRecord<SD3D10FunctionTable> record = {0, g_cPlatform, &table};
    OpenCompiler10(&record);
    Check(table.CreatePixelShader != nullptr, "open the Direct3D 10 table");

    CShaderCompiler* compiler = nullptr;
    Check(table.CreateShaderCompiler(&g_cPlatform, &layouts, &g_cAdapter, &compiler), "create a Direct3D context");
    CompilePixelShader(table, compiler, kernelFile);
    table.DeleteShaderCompiler(&compiler);
}

/// position = input * constant
CVertexShaderIfc* BuildScalingShader()
{
    CVertexShaderIfc* builder = nullptr;
    Check(CVertexShaderIfc::Create(SHADER_VERSION_TYPE::VERSION_4, builder).Succeeded(), "create a vertex shader builder");
    builder->DeclareInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    builder->DeclareConstantRegister(0);
    builder->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);

    CShaderInstruction multiply;
    multiply.SetOpcode(IL_OPCODE::MUL_F32);
    multiply.GetDestinationRegister(0).type = IL_REGISTER_TYPE::OUTPUT;
    multiply.GetSourceRegister(0).type = IL_REGISTER_TYPE::INPUT;
    multiply.GetSourceRegister(1).type = IL_REGISTER_TYPE::CONSTANT_REGISTER;
    Check(builder->AddInstruction(multiply).Succeeded(), "add an instruction");
    return builder;
}

struct SProgramBinary final : Serialization::PeltdataSink
{
    void Write(const void* data, uint32_t count) override
    {
        const auto* first = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), first, first + count);
    }
    bool IsGood() override { return true; }

    std::vector<unsigned char> bytes;
};

/// Deleting a handle leaves its builder to the driver.
void DeleteHandleAndBuilder(void*& handle)
{
    s_shader* builder = static_cast<SShaderHandleOpenGL<SCompilerInputStateVertexShaderOpenGL>*>(handle)->builder;
    DeleteVertexShaderOpenGL(handle);
    FreeShaderOpenGL(builder);
}

} // namespace

int main(int argumentCount, char** arguments)
{
    const SBindingTableLayout layouts = MakeBindingLayouts();
    OpenDirect3DTables(layouts, argumentCount > 1 ? arguments[1] : nullptr);

    void* compiler = nullptr;
    Check(CreateShaderCompilerOpenGL(&g_cPlatform, &layouts, &g_cAdapter, compiler), "create an OpenGL context");
    void* shader = nullptr;
    Check(CreateVertexShaderOpenGL(BuildScalingShader(), nullptr, compiler, shader), "create a shader handle");

    SProgramBinary binary;
    Check(WriteToStreamShaderOpenGL(shader, SHADER_TYPE::VERTEX, binary), "write its program binary");
    const auto size = static_cast<unsigned>(binary.bytes.size());
    void* restored = nullptr;
    Check(CreateFromStreamVertexShaderOpenGL(binary.bytes.data(), size, compiler, restored), "restore it");
    SProgramBinary again;
    Check(WriteToStreamShaderOpenGL(restored, SHADER_TYPE::VERTEX, again) && again.bytes == binary.bytes,
          "write the same bytes again");
    std::printf("The program binary has %u bytes.\n", size);

    DeleteHandleAndBuilder(restored);
    DeleteHandleAndBuilder(shader);
    DeleteShaderCompilerOpenGL(compiler);
    return EXIT_SUCCESS;
}
