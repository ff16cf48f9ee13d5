// The compile entries of one generation, as the Direct3D 9 shader objects call them.
#pragma once

#include <tarn/d3d9.h>
#include <tarn/error_code.h>
#include <tarn/input_states.h>

namespace TARN
{

class CPixelShader;
class CVertexShader;

// The records of every generation begin like these, and only a back end knows their full type.
using D3D9VertexKernels = SCompilerOutputVertexShader_LoomA;
using D3D9PixelKernels = SCompilerOutputPixelShader_LoomA;

/// A record that an operation has stored belongs to the caller even after a failure.
class CD3D9BackEnd
{
public:
    virtual bool Accepts(RENDER_CORE_FAMILY family) const = 0;

    virtual ErrorCode Compile(CVertexShader& shader, OPTIMIZER_LEVEL level, const SVertexShaderInputState& state,
                              D3D9VertexKernels*& kernels) const = 0;
    virtual ErrorCode Compile(CPixelShader& shader, OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel,
                              const SPixelShaderInputState& state, D3D9PixelKernels*& kernels) const = 0;
    /// A copy that shares no memory with the original.
    virtual ErrorCode Duplicate(const D3D9PixelKernels& original, D3D9PixelKernels*& copy) const = 0;

    /// Null is ignored.
    virtual void DeleteKernels(D3D9VertexKernels* kernels) const = 0;
    virtual void DeleteKernels(D3D9PixelKernels* kernels) const = 0;

protected:
    ~CD3D9BackEnd() = default;
};

/// The first also serves LoomB. None accepts the newest core.
const CD3D9BackEnd& GetD3D9BackEndLoomA();
const CD3D9BackEnd& GetD3D9BackEndLoomC();
const CD3D9BackEnd& GetD3D9BackEndLoomD();

} // namespace TARN
