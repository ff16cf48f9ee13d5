/*
 * Takes a token stream through compiler creation, shader creation, translation and IL preparation,
 * then on request through the table's own compile entry, and names the first step that fails. The
 * driver has to exist first, because shader objects are created and deleted through its table. A
 * preparing back end replaces code generation in the first pass, and its call counter separates a
 * translation failure from a later one. Code generation runs in a second pass on a fresh shader
 * object.
 */
#include "tests/support/frontends/d3d9_driver.h"

#include "support/status.h"
#include "tests/support/compiler/test_target.h"

namespace TARN::Test
{
namespace
{

constexpr OPTIMIZER_LEVEL g_cLevel = OPTIMIZER_LEVEL::LEVEL_1;

// The record is allocated only once preparation has succeeded, so a shader that fails to prepare
// leaves `kernels` as the caller passed it.
template <class Kernels>
ErrorCode PrepareWithoutCode(CShader& shader, Kernels*& kernels)
{
    TARN_TRY(shader.GetCompiler()->PrepareShader(shader));
    TARN_TRY_ALLOC(kernels = New<Kernels>());
    return ErrorCode::Ok();
}

bool CompileThroughTable(const CD3D9Driver& driver, const CD3D9DriverShader& shader, const SD3D9TestSetup& setup)
{
    SD3D9CompilerOutput* output = nullptr;
    if (shader.isPixel)
    {
        D3D9PixelKernels* kernels = nullptr;
        SD3D9PixelConstantLayout* layout = nullptr;
        return driver.table.CompilePixelShaderD3D9(shader.object, g_cLevel, SIMD_LEVEL::ALL_WIDTHS, &setup.pixelState, nullptr,
                                                   nullptr, kernels, output, layout);
    }
    D3D9VertexKernels* kernels = nullptr;
    SD3D9VertexClipRecord* clipRecord = nullptr;
    return driver.table.CompileVertexShaderD3D9(shader.object, g_cLevel, false, &setup.vertexState, nullptr, nullptr, kernels,
                                                output, clipRecord);
}

} // namespace

CD3D9Driver::CD3D9Driver(RENDER_CORE_FAMILY family, D3D9_API_LEVEL apiLevel)
{
    // The record points at the member `table`, so opening the compiler fills this object's own
    // entries.
    SD3D9OpenRecord record = {MakePlatform(family), &table};
    OpenCompiler9(&record);
    const SBindingTableLayout layouts = MakeBindingTableLayout();
    const _STarnAdapterInfo adapter = MakeAdapterInfo(family);
    // The level is passed as its distance from DIRECT3D_7, which itself becomes 0.
    const uint32_t apiLevelCode = static_cast<uint32_t>(apiLevel) - static_cast<uint32_t>(D3D9_API_LEVEL::DIRECT3D_7);
    // The table starts zeroed, so an entry that is still null means the open did not fill it;
    // `handle` then stays null, which callers test.
    if (table.CreateShaderCompilerD3D9)
        table.CreateShaderCompilerD3D9(&record.platform, &layouts, &adapter, apiLevelCode, handle);
}

CD3D9Driver::~CD3D9Driver()
{
    if (handle)
        table.DeleteShaderCompilerD3D9(handle);
}

CD3D9DriverShader::CD3D9DriverShader(const CD3D9Driver& driver, D3D9Tokens tokens)
    : isPixel(IsPixelVersion(CD3D9TokenReader(tokens).GetVersion())), m_driver(driver)
{
    // The entries take a length in bytes, not tokens: 5 words of 32 bits give 20.
    const auto byteSize = static_cast<uint32_t>(tokens.size_bytes());
    if (isPixel)
        driver.table.CreatePixelShaderD3D9(byteSize, tokens.data(), driver.handle, &info, object);
    else
        driver.table.CreateVertexShaderD3D9(byteSize, tokens.data(), driver.handle, &info, object);
}

// `isPixel` is const, so the stage that chose the create entry also chooses the matching delete
// entry.
CD3D9DriverShader::~CD3D9DriverShader()
{
    (isPixel ? m_driver.table.DeletePixelShaderD3D9 : m_driver.table.DeleteVertexShaderD3D9)(object);
}

ErrorCode CD3D9PreparingBackEnd::Compile(CVertexShader& shader, OPTIMIZER_LEVEL, const SVertexShaderInputState&,
                                         D3D9VertexKernels*& kernels) const
{
    // Counted before preparation, so a shader that fails there still shows as handed over;
    // FindFailingD3D9Step relies on this.
    ++compileCount;
    TARN_TRY(PrepareWithoutCode(shader, kernels));
    return onVertex ? onVertex(shader) : ErrorCode::Ok();
}

ErrorCode CD3D9PreparingBackEnd::Compile(CPixelShader& shader, OPTIMIZER_LEVEL, SIMD_LEVEL, const SPixelShaderInputState& state,
                                         D3D9PixelKernels*& kernels) const
{
    ++compileCount;
    TARN_TRY(PrepareWithoutCode(shader, kernels));
    // The hook runs only after preparation and allocation have succeeded, so it can dereference
    // the record, and its error becomes the result of the compile.
    return onPixel ? onPixel(shader, state, *kernels) : ErrorCode::Ok();
}

ErrorCode CD3D9PreparingBackEnd::Duplicate(const D3D9PixelKernels& original, D3D9PixelKernels*& copy) const
{
    return GetD3D9BackEndLoomA().Duplicate(original, copy);
}

// Records go back through the Loom A back end whatever family the driver was opened for, as this
// class accepts every family.
void CD3D9PreparingBackEnd::DeleteKernels(D3D9VertexKernels* kernels) const
{
    GetD3D9BackEndLoomA().DeleteKernels(kernels);
}

void CD3D9PreparingBackEnd::DeleteKernels(D3D9PixelKernels* kernels) const
{
    GetD3D9BackEndLoomA().DeleteKernels(kernels);
}

const char* FindFailingD3D9Step(D3D9Tokens tokens, const SD3D9TestSetup& setup, bool generatesCode,
                                const PreparedShaderVisitor& visitPrepared)
{
    // Declared before the shader objects and so destroyed after them, since their destructors
    // still call through its table.
    const CD3D9Driver driver(setup.family, setup.apiLevel);
    if (!driver.handle)
        return "create compiler";
    CD3D9PreparingBackEnd backEnd;
    // Without a visitor the hooks stay empty and preparation alone decides the result. The second
    // pass does not use this back end, so the visitor sees nothing of it.
    if (visitPrepared)
    {
        backEnd.onVertex = [&](CVertexShader& shader) {
            visitPrepared(shader);
            return ErrorCode::Ok();
        };
        backEnd.onPixel = [&](CPixelShader& shader, const SPixelShaderInputState&, D3D9PixelKernels&) {
            visitPrepared(shader);
            return ErrorCode::Ok();
        };
    }
    const CD3D9DriverShader shader(driver, tokens);
    if (!shader.object)
        return "create shader";

    const SD3D9CompileRequest request = {backEnd, g_cLevel};
    const bool isPrepared =
        shader.isPixel ? shader.AsPixel().CompileD3D9PixelShader(request, SIMD_LEVEL::ALL_WIDTHS, setup.pixelState) != nullptr
                       : shader.AsVertex().CompileD3D9VertexShader(request, false, setup.vertexState) != nullptr;
    // With a count of 0 the front end gave up before reaching the back end; with 1 the shader
    // arrived, so the failure came in preparation or after it.
    if (!isPrepared)
        return backEnd.compileCount == 0 ? "translate" : "prepare";
    if (!generatesCode)
        return nullptr;

    // An object takes only one shadow-compare compile.
    return CompileThroughTable(driver, CD3D9DriverShader(driver, tokens), setup) ? nullptr : "compile";
}

} // namespace TARN::Test
