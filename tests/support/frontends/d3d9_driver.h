// Plays the Direct3D 9 driver: opens the entry table, holds a compiler handle, and takes shaders through it.
#pragma once

#include "frontends/d3d9/objects/shader_object.h"
#include "tests/support/frontends/d3d9_translation.h"

#include <functional>

namespace TARN::Test
{

class CD3D9Driver
{
public:
    /// `handle` stays null on failure.
    explicit CD3D9Driver(RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C,
                         D3D9_API_LEVEL apiLevel = D3D9_API_LEVEL::DIRECT3D_9);
    CD3D9Driver(const CD3D9Driver&) = delete;
    ~CD3D9Driver();

    SD3D9EntryTable table = {};
    void* handle = nullptr;
};

/// A shader object of the stage that its version token names. It must not outlive the driver.
class CD3D9DriverShader
{
public:
    /// `object` stays null on failure.
    CD3D9DriverShader(const CD3D9Driver& driver, D3D9Tokens tokens);
    CD3D9DriverShader(const CD3D9DriverShader&) = delete;
    ~CD3D9DriverShader();

    CD3D9VertexShaderObject& AsVertex() const { return static_cast<CD3D9VertexShaderObject&>(AsBase()); }
    CD3D9PixelShaderObject& AsPixel() const { return static_cast<CD3D9PixelShaderObject&>(AsBase()); }

    const bool isPixel;
    void* object = nullptr;
    SD3D9PixelShaderInfo info = {};

private:
    CD3D9ShaderObject& AsBase() const { return *static_cast<CD3D9ShaderObject*>(object); }

    const CD3D9Driver& m_driver;
};

/// Stands in for code generation on any generation: prepares the IL and returns an empty record.
class CD3D9PreparingBackEnd final : public CD3D9BackEnd
{
public:
    bool Accepts(RENDER_CORE_FAMILY) const override { return true; }
    ErrorCode Compile(CVertexShader& shader, OPTIMIZER_LEVEL level, const SVertexShaderInputState& state,
                      D3D9VertexKernels*& kernels) const override;
    ErrorCode Compile(CPixelShader& shader, OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel, const SPixelShaderInputState& state,
                      D3D9PixelKernels*& kernels) const override;
    ErrorCode Duplicate(const D3D9PixelKernels& original, D3D9PixelKernels*& copy) const override;
    void DeleteKernels(D3D9VertexKernels* kernels) const override;
    void DeleteKernels(D3D9PixelKernels* kernels) const override;

    // Each may look at the prepared shader, fill the record and decide the result.
    std::function<ErrorCode(CVertexShader&)> onVertex;
    std::function<ErrorCode(CPixelShader&, const SPixelShaderInputState&, D3D9PixelKernels&)> onPixel;

    /// How many shaders the front end has handed over.
    mutable uint32_t compileCount = 0;
};

/// Sees each shader that IL preparation has finished.
using PreparedShaderVisitor = std::function<void(const CShader&)>;

/// Takes a bare token stream through creation, translation and IL preparation, and with `generatesCode` also through the whole
/// compile entry. Returns the name of the step that failed, or null.
const char* FindFailingD3D9Step(D3D9Tokens tokens, const SD3D9TestSetup& setup, bool generatesCode = false,
                                const PreparedShaderVisitor& visitPrepared = {});

} // namespace TARN::Test
