// The compile entries of the vertex stage.
#include "compiler/output/compile_entry.h"
#include "compiler/output/key_translation.h"
#include "compiler/shader/stages/vertex_shader.h"

#include <tarn/shader_input_decl.h>

#include <algorithm>
#include <type_traits>

namespace TARN
{
namespace
{

// Supplies the vertex stage's part of the shared compile entry for three record types. Fill writes
// the fields they have in common; overload resolution on `Record` then picks the FillGeneration
// that writes the rest.
template <class Record>
class CVertexEntry final : public CKeyedCompileEntry<CVertexShader, Record>
{
    using Base = CKeyedCompileEntry<CVertexShader, Record>;
    using Base::m_key;
    using Base::m_shader;
    using Base::m_state;

public:
    using Base::Base;

private:
    // A shader that declares no outputs gets no kernel, and its record is filled by
    // FillWithoutKernel instead.
    bool NeedsKernel() const override { return m_shader.GetOutputDeclarations()->GetCount() != 0; }
    void FillWithoutKernel(Record& record) const override { record.inputReadLength = 1; }

    // Fill later takes the clip plane mask from `m_key`, so the state has to be translated before
    // the record is filled.
    ErrorCode ApplyInputState() override
    {
        m_key = TranslateVertexInputState(m_state);
        this->EnableClipPlanes(m_state.clipPlaneMask);
        return ErrorCode::Ok();
    }

    ErrorCode CreateDriver(CRefPtr<CVertexStageDriver>& driver) override
    {
        const ErrorCode status = Base::CreateDriver(driver);
        // The LoomD selector tells the outcome of its compile through the shader.
        if constexpr (std::is_same_v<Record, SCompilerOutputVertexShader_LoomD>)
        {
            if (status.Succeeded())
                return TARN_CHECK(m_shader.HasCompileSucceeded());
        }
        return status;
    }

    // The kernel, its dispatch data and the results come from `kept`; `outer` only determines the
    // thread limit.
    ErrorCode Fill(const CVertexStageDriver& outer, CVertexStageDriver& kept, Record& record) override
    {
        TARN_TRY(CopyKernel(kept, record.kernel));
        FillThreadDispatch(kept, record);
        record.kernelFlag = kept.GetKernelFlag();
        record.maxThreads =
            ComputeMaxThreads(outer, {this->Capabilities().vertexMinThreads, this->Capabilities().vertexMaxThreads});
        record.hasInstanceId = m_shader.GetProgramData().instanceIdInput.isDeclared;
        record.hasVertexId = m_shader.GetProgramData().vertexIdInput.isDeclared;
        this->FillRasterizerOutputs(m_key.clipPlaneMask, record);
        // Comes last because the overloads read back what the record already holds: LoomA the clip
        // and cull distance masks, LoomD the input channel masks and the read length.
        FillGeneration(kept, record);
        return ErrorCode::Ok();
    }

    void FillGeneration(const CVertexStageDriver& driver, SCompilerOutputVertexShader_LoomA& record) const
    {
        const SShaderProgramData& program = m_shader.GetProgramData();
        // Both registers are copied even if the input is not declared; `hasInstanceId` and
        // `hasVertexId` tell whether they count.
        record.instanceIdRegister = program.instanceIdInput.registerNumber;
        record.vertexIdRegister = program.vertexIdInput.registerNumber;
        record.stageLinkWord = m_shader.GetStageLinkWord();
        // Spans up to the highest register, gaps included: inputs in registers 0 and 5 give 6.
        record.inputRegisterSpan = m_shader.GetInputDeclarations()->GetMaxNumber() + 1;
        const bool hasDistances = (record.clipDistanceMask | record.cullDistanceMask) != 0;
        record.attributeReadOffset = Base::HeaderLength(m_shader.GetClient() == CLIENT::D3D9 && hasDistances);
        this->FillDiagnostics(driver, record);
    }

    void FillGeneration(const CVertexStageDriver& driver, SCompilerOutputVertexShader_LoomC& record) const
    {
        const SVertexDriverResults& results = driver.GetResults();
        record.usesSimdPath = results.usesSimdPath;
        record.vertexHeaderLength = results.vertexHeaderLength;
        record.outputLength = results.outputLength;
        record.inputElementCount = m_shader.GetInputDeclarations()->GetMaxNumber() + 1;
        // For other clients the offset keeps the value it had in the record.
        if (m_shader.GetClient() == CLIENT::D3D9)
            record.attributeReadOffset = results.vertexHeaderLength;
        LocateSystemValue(m_shader.GetProgramData().instanceIdInput, record.instanceIdRegister, record.instanceIdChannel);
        LocateSystemValue(m_shader.GetProgramData().vertexIdInput, record.vertexIdRegister, record.vertexIdChannel);
    }

    void FillGeneration(const CVertexStageDriver& driver, SCompilerOutputVertexShader_LoomD& record) const
    {
        // The cast selects the LoomC overload. Without it the call would resolve to this same
        // method and recurse without end.
        FillGeneration(driver, static_cast<SCompilerOutputVertexShader_LoomC&>(record));

        const SVertexDriverResults& results = driver.GetResults();
        const bool isPackingAllowed = m_shader.GetOptions().IsOn(OPTION::PACK_INPUT_CHANNELS);
        const std::span masks(record.inputChannelMasks);
        record.packsInputChannels = isPackingAllowed || m_shader.GetClient() != CLIENT::D3D9;
        // Narrower masks survive only if the option is on, the SIMD path is used and the dispatch
        // mode is 0. In all other cases each entry is widened to four channels, so the workaround
        // below has nothing to do.
        if (!isPackingAllowed || !results.usesSimdPath || results.simdDispatchMode != 0)
            std::fill(masks.begin(), masks.end(), MaskBits(SHADER_MASK::XYZW));
        else if (m_shader.Has(WORKAROUND::VERTEX_NEEDS_ONE_INPUT) && *std::max_element(masks.begin(), masks.end()) == 0)
        {
            // The channel that the hardware is made to fetch arrives in the payload: the thread reads one register of
            // inputs, which nothing in the kernel uses.
            masks[0] = MaskBits(SHADER_MASK::X);
            // Raises a length of 0 to 1 and leaves a greater one alone.
            record.inputReadLength = std::max(record.inputReadLength, 1u);
        }
    }

    // The position counts declared inputs and is not the register number, so registers that
    // nothing declares leave no gap. For an undeclared value both results stay untouched.
    void LocateSystemValue(const SSystemValueInput& input, uint32_t& position, uint32_t& channel) const
    {
        if (!input.isDeclared)
            return;
        position = m_shader.CountDeclaredInputsUpTo(input.registerNumber);
        // Takes a single channel from the mask, which must therefore not be empty for a declared
        // input.
        channel = ChannelIndex(*ChannelsOf(MaskFromBits(input.mask)));
    }
};

} // namespace

// The entry object lives for this one call; the driver factory is a parameter, so the same path
// serves every way of creating a driver.
template <class Record>
ErrorCode CompileVertexShader(CVertexShader& shader, OPTIMIZER_LEVEL level, const SVertexShaderInputState& state,
                              VertexDriverFactory& factory, Record*& output)
{
    return CVertexEntry<Record>(shader, state, factory).Run(level, output);
}

// The template's body is visible in this file only, so callers elsewhere can link just to the
// instantiations listed here. A further record type needs its own line and a matching
// FillGeneration.
template ErrorCode CompileVertexShader(CVertexShader&, OPTIMIZER_LEVEL, const SVertexShaderInputState&, VertexDriverFactory&,
                                       SCompilerOutputVertexShader_LoomA*&);
template ErrorCode CompileVertexShader(CVertexShader&, OPTIMIZER_LEVEL, const SVertexShaderInputState&, VertexDriverFactory&,
                                       SCompilerOutputVertexShader_LoomC*&);
template ErrorCode CompileVertexShader(CVertexShader&, OPTIMIZER_LEVEL, const SVertexShaderInputState&, VertexDriverFactory&,
                                       SCompilerOutputVertexShader_LoomD*&);

// The three members differ in their record type and factory: LoomA uses the plain compile driver,
// LoomC and LoomD each a selector.
ErrorCode CVertexShader::Compile_LoomA(OPTIMIZER_LEVEL level, const SVertexShaderInputState& state,
                                       SCompilerOutputVertexShader_LoomA*& output)
{
    return CompileVertexShader(*this, level, state, CreateVertexShaderCompileDriver, output);
}

ErrorCode CVertexShader::Compile_LoomC(OPTIMIZER_LEVEL level, const SVertexShaderInputState& state,
                                       SCompilerOutputVertexShader_LoomC*& output)
{
    return CompileVertexShader(*this, level, state, CreateVertexShaderCompileDriverSelector, output);
}

ErrorCode CVertexShader::Compile_LoomD(OPTIMIZER_LEVEL level, const SVertexShaderInputState& state,
                                       SCompilerOutputVertexShader_LoomD*& output)
{
    return CompileVertexShader(*this, level, state, CreateVertexShaderCompileDriverSelectorLoomD, output);
}

} // namespace TARN
