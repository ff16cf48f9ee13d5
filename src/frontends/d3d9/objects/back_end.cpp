/*
 * Hides the output record types of each hardware generation behind one interface, so that the
 * shader objects can compile, copy and delete records without knowing them. A single class
 * template serves all generations, with the record types as template arguments and the shader's
 * compile functions as stored member pointers. Records travel outside as pointers to their LoomA
 * beginning, so a record must go back to the back end that made it.
 */
#include "frontends/d3d9/objects/back_end.h"

#include "compiler/output/delete_output.h"
#include "compiler/output/duplicate_output.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/vertex_shader.h"
#include "support/status.h"

namespace TARN
{
namespace
{

template <class VertexRecord, class PixelRecord>
class CGenerationBackEnd final : public CD3D9BackEnd
{
public:
    using VertexEntry = ErrorCode (CVertexShader::*)(OPTIMIZER_LEVEL, const SVertexShaderInputState&, VertexRecord*&);
    using PixelEntry = ErrorCode (CPixelShader::*)(OPTIMIZER_LEVEL, SIMD_LEVEL, const SPixelShaderInputState&, PixelRecord*&);

    constexpr CGenerationBackEnd(RENDER_CORE_FAMILY first, RENDER_CORE_FAMILY last, VertexEntry vertex, PixelEntry pixel)
        : m_firstFamily(first), m_lastFamily(last), m_vertexEntry(vertex), m_pixelEntry(pixel)
    {
    }

    // An inclusive range, which relies on the order of the enumerators. LoomA's back end spans
    // LOOM_A to LOOM_B; the others have equal ends and accept a single family.
    bool Accepts(RENDER_CORE_FAMILY family) const override { return family >= m_firstFamily && family <= m_lastFamily; }

    ErrorCode Compile(CVertexShader& shader, OPTIMIZER_LEVEL level, const SVertexShaderInputState& state,
                      D3D9VertexKernels*& kernels) const override
    {
        // The compile function needs a reference to a pointer of the full record type, to which
        // the caller's pointer cannot bind.
        VertexRecord* record = nullptr;
        const ErrorCode status = (shader.*m_vertexEntry)(level, state, record);
        // Stored before the status is looked at, so that a record left by a failed compile still
        // reaches its owner.
        kernels = record;
        return status;
    }

    ErrorCode Compile(CPixelShader& shader, OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel, const SPixelShaderInputState& state,
                      D3D9PixelKernels*& kernels) const override
    {
        PixelRecord* record = nullptr;
        const ErrorCode status = (shader.*m_pixelEntry)(level, simdLevel, state, record);
        kernels = record;
        return status;
    }

    ErrorCode Duplicate(const D3D9PixelKernels& original, D3D9PixelKernels*& copy) const override
    {
        // The new record at first holds the same buffer pointers as the original, and the next
        // step gives it buffers of its own. The cast is valid only for a record of this
        // generation.
        TARN_TRY_ALLOC(copy = New<PixelRecord>(static_cast<const PixelRecord&>(original)));
        return UnshareOutputBuffers(*copy);
    }

    // The cast restores the full type, so that the deletion covers the whole record and not just
    // its LoomA beginning.
    void DeleteKernels(D3D9VertexKernels* kernels) const override { DeleteAs(static_cast<VertexRecord*>(kernels)); }
    void DeleteKernels(D3D9PixelKernels* kernels) const override { DeleteAs(static_cast<PixelRecord*>(kernels)); }

private:
    template <class Record>
    static void DeleteAs(Record* record)
    {
        DeleteCompilerOutput(record);
    }

    RENDER_CORE_FAMILY m_firstFamily;
    RENDER_CORE_FAMILY m_lastFamily;
    VertexEntry m_vertexEntry;
    PixelEntry m_pixelEntry;
};

using enum RENDER_CORE_FAMILY;

constexpr CGenerationBackEnd<SCompilerOutputVertexShader_LoomA, SCompilerOutputPixelShader_LoomA> g_cLoomA(
    LOOM_A, LOOM_B, &CVertexShader::Compile_LoomA, &CPixelShader::Compile_LoomA);
constexpr CGenerationBackEnd<SCompilerOutputVertexShader_LoomC, SCompilerOutputPixelShader_LoomC> g_cLoomC(
    LOOM_C, LOOM_C, &CVertexShader::Compile_LoomC, &CPixelShader::Compile_LoomC);
constexpr CGenerationBackEnd<SCompilerOutputVertexShader_LoomD, SCompilerOutputPixelShader_LoomD> g_cLoomD(
    LOOM_D, LOOM_D, &CVertexShader::Compile_LoomD, &CPixelShader::Compile_LoomD);

} // namespace

// The object is a constant with static lifetime, so compiled entries can keep the reference for as
// long as they live.
const CD3D9BackEnd& GetD3D9BackEndLoomA()
{
    return g_cLoomA;
}

const CD3D9BackEnd& GetD3D9BackEndLoomC()
{
    return g_cLoomC;
}

const CD3D9BackEnd& GetD3D9BackEndLoomD()
{
    return g_cLoomD;
}

} // namespace TARN
