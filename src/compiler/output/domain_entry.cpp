// The compile entries of the domain stage.
#include "compiler/output/compile_entry.h"
#include "compiler/output/key_translation.h"
#include "compiler/shader/stages/domain_shader.h"

namespace TARN
{
namespace
{

// One class serves the domain records of the generations. The record type decides at compile time
// how kernels are copied and which FillGeneration overload runs. The base depends on the template
// parameter, so its members need a using declaration or this-> to be found.
template <class Record>
class CDomainEntry final : public CKeyedCompileEntry<CDomainShader, Record>
{
    using Base = CKeyedCompileEntry<CDomainShader, Record>;
    using Base::m_key;
    using Base::m_shader;
    using Base::m_state;
    static constexpr bool g_cIsLoomD = std::is_same_v<Record, SCompilerOutputDomainShader_LoomD>;

public:
    using Base::Base;

private:
    ErrorCode ApplyInputState() override
    {
        m_key = TranslateDomainInputState(m_state);
        // This changes the shader's program data and so has to happen before the driver is
        // created, which the base ensures by calling ApplyInputState first.
        this->EnableClipPlanes(m_state.clipPlaneMask);
        return ErrorCode::Ok();
    }

    // For LoomD the base therefore skips the second driver and the joining of kernels, even if the
    // instrumentation selects threads.
    bool SupportsPlainKernel() const override { return !g_cIsLoomD; }

    ErrorCode Fill(const CDomainStageDriver& outer, CDomainStageDriver& kept, Record& record) override
    {
        TARN_TRY(CopyKernels(kept, record));
        FillThreadDispatch(kept, record);
        // The thread limit follows the scratch size of the outer driver, while kernel and dispatch
        // fields come from the kept one. The divisor stays at its default of 1.
        record.maxThreads =
            ComputeMaxThreads(outer, {this->Capabilities().domainMinThreads, this->Capabilities().domainMaxThreads});
        record.computesW = true;
        record.isEnabled = true;
        const SDomainShaderData& data = m_shader.GetDomainData();
        record.domain = data.domain;
        record.partitioning = data.partitioning;
        record.outputPrimitive = data.outputPrimitive;
        // A nonzero plane mask from the key takes the place of the clip distance mask that the
        // shader itself declares.
        this->FillRasterizerOutputs(m_key.clipPlaneMask, record);
        FillGeneration(kept, record);
        return ErrorCode::Ok();
    }

    static ErrorCode CopyKernels(CDomainStageDriver& driver, Record& record)
    {
        // Other record types discard this branch at compile time, so they need no dualPatchKernel
        // field.
        if constexpr (g_cIsLoomD)
        {
            const SDomainDriverResults& results = driver.GetResults();
            if (results.dispatchMode == DOMAIN_DISPATCH_MODE::SIMD_SINGLE_OR_DUAL_PATCH)
            {
                TARN_TRY(CopyKernelPart(driver, 0, results.kernelSizes[0], record.kernel));
                // The second kernel starts right where the first ends, at its unpadded size. With
                // sizes 96 and 200, bytes 0 to 95 go to the first copy and bytes 96 to 295 to the
                // second, which is padded to 208.
                return CopyKernelPart(driver, results.kernelSizes[0], results.kernelSizes[1], record.dualPatchKernel);
            }
        }
        return CopyKernel(driver, record.kernel);
    }

    void FillGeneration(const CDomainStageDriver& driver, SCompilerOutputDomainShader_LoomA& record) const
    {
        // The offset is 2 for an OpenGL shader with clip or cull output and 1 otherwise; other
        // clients get 1 even with such output.
        record.attributeReadOffset =
            Base::HeaderLength(m_shader.GetClient() == CLIENT::OPENGL && m_shader.GetProgramData().hasClipCullOutput);
        this->FillDiagnostics(driver, record);
    }

    void FillGeneration(const CDomainStageDriver& driver, SCompilerOutputDomainShaderWithMode& record) const
    {
        const SDomainDriverResults& results = driver.GetResults();
        record.dispatchMode = results.dispatchMode;
        record.vertexHeaderLength = results.vertexHeaderLength;
        record.outputLength = results.outputLength;
        // The flag needs both the workaround and a dispatch mode other than VEC4.
        record.reportsSimdDispatch =
            m_shader.Has(WORKAROUND::REPORT_SIMD_DOMAIN_DISPATCH) && results.dispatchMode != DOMAIN_DISPATCH_MODE::VEC4;
    }
};

} // namespace

template <class Record>
ErrorCode CompileDomainShader(CDomainShader& shader, OPTIMIZER_LEVEL level, const SDomainShaderInputState& state,
                              DomainDriverFactory& factory, Record*& output)
{
    // The entry is a temporary that refers to state and factory, and Run finishes before it is
    // destroyed.
    return CDomainEntry<Record>(shader, state, factory).Run(level, output);
}

// These instantiations let code outside this file link to the template, whose body is visible only
// here.
template ErrorCode CompileDomainShader(CDomainShader&, OPTIMIZER_LEVEL, const SDomainShaderInputState&, DomainDriverFactory&,
                                       SCompilerOutputDomainShader_LoomA*&);
template ErrorCode CompileDomainShader(CDomainShader&, OPTIMIZER_LEVEL, const SDomainShaderInputState&, DomainDriverFactory&,
                                       SCompilerOutputDomainShader_LoomC*&);
template ErrorCode CompileDomainShader(CDomainShader&, OPTIMIZER_LEVEL, const SDomainShaderInputState&, DomainDriverFactory&,
                                       SCompilerOutputDomainShader_LoomD*&);

ErrorCode CDomainShader::Compile_LoomA(OPTIMIZER_LEVEL level, const SDomainShaderInputState& state,
                                       SCompilerOutputDomainShader_LoomA*& output)
{
    return CompileDomainShader(*this, level, state, CreateDomainShaderCompileDriver, output);
}

ErrorCode CDomainShader::Compile_LoomC(OPTIMIZER_LEVEL level, const SDomainShaderInputState& state,
                                       SCompilerOutputDomainShader_LoomC*& output)
{
    // This factory may give a selector as the outer driver, which is why Fill receives outer and
    // kept drivers separately.
    return CompileDomainShader(*this, level, state, CreateDomainShaderCompileDriverSelector, output);
}

ErrorCode CDomainShader::Compile_LoomD(OPTIMIZER_LEVEL level, const SDomainShaderInputState& state,
                                       SCompilerOutputDomainShader_LoomD*& output)
{
    return CompileDomainShader(*this, level, state, CreateDomainShaderCompileDriverLoomD, output);
}

} // namespace TARN
