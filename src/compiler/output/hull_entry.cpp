// The compile entries of the hull stage.
#include "compiler/output/compile_entry.h"
#include "compiler/output/key_translation.h"
#include "compiler/shader/stages/hull_shader.h"
#include "support/containers/array.h"

namespace TARN
{

// Brings the hull and its phases into the state that compiling needs. The steps build on one
// another: indices first, then the phases' own preparation, the check of their shared bindings,
// the compiler's preparation, and finally the merging of the results. The first failure ends the
// sequence.
ErrorCode PrepareHullForCompile(CShaderCompiler& compiler, CHullShader& hull)
{
    // The client is compared for equality, so Direct3D clients other than D3D10 do not get the
    // table.
    const bool replacesViewFormats = (hull.GetClient() == CLIENT::D3D10 || hull.GetClient() == CLIENT::OPENGL) &&
                                     hull.GetRenderCoreFamily() < RENDER_CORE_FAMILY::LOOM_D;
    if (replacesViewFormats)
        TARN_TRY(hull.BuildTypedUAVFormatTable());
    if (hull.HasLocationInfo())
        TARN_TRY(hull.ForEachPhase([&](CHullPhase& phase) { return compiler.AssignMissingILIndices(phase); }));
    TARN_TRY(hull.PreparePhases());
    // The other phases may be absent, but a hull without a control point phase cannot be compiled.
    TARN_REQUIRE(hull.GetControlPointPhase());

    // The phases are prepared one by one but bound through one table.
    CArray<const CShader*> phases;
    // The array holds plain pointers to phases that the hull keeps. Append can run out of memory,
    // which ends the walk with an error.
    TARN_TRY(hull.ForEachPhase([&](const CHullPhase& phase) { return ErrorCode::Allocated(phases.Append(&phase)); }));
    TARN_TRY(CShader::CheckBindingEntrySharing(phases.Span()));

    TARN_TRY(hull.ForEachPhase([&](CHullPhase& phase) {
        // The control point phase keeps the front-end flag it has; the others take over the
        // hull's.
        if (phase.GetPhaseKind() != HULL_PHASE_KIND::CONTROL_POINT)
            phase.SetFrontEndFlag(hull.GetFrontEndFlag());
        return compiler.PrepareShader(phase);
    }));
    // The merge reads what PrepareShader found out for each phase, so it has to follow the loop.
    return hull.MergePhaseAnalysis();
}

namespace
{

// Supplies the hull stage's steps to the common compile entry for three record types. Fill writes
// the common fields, then calls the FillGeneration overload that matches the record.
template <class Record>
class CHullEntry final : public CKeyedCompileEntry<CHullShader, Record>
{
    using Base = CKeyedCompileEntry<CHullShader, Record>;
    using Base::m_key;
    using Base::m_shader;
    using Base::m_state;

public:
    using Base::Base;

private:
    ErrorCode Prepare(CShaderCompiler& compiler) override
    {
        // A final shader has been prepared before, so a later compile of the same hull goes
        // straight on.
        return m_shader.IsFinal() ? ErrorCode::Ok() : PrepareHullForCompile(compiler, m_shader);
    }

    /// The phases are shader objects of their own, each compiled with the options that it builds, but to the client they are
    /// one shader: every phase compiles at the level that the hull was asked at.
    void StoreOptimizerLevel(OPTIMIZER_LEVEL level) override
    {
        m_shader.SetOptimizerLevel(level);
        // The result can be dropped because the callback has no way to fail.
        static_cast<void>(m_shader.ForEachPhase([level](CHullPhase& phase) {
            phase.SetOptimizerLevel(level);
            return ErrorCode::Ok();
        }));
    }

    ErrorCode ApplyInputState() override
    {
        m_key = TranslateHullInputState(m_state);
        // The LoomA record is the one whose key keeps the unit mask. It is cleared after the
        // translation, which overwrites the whole key.
        if (!std::is_same_v<Record, SCompilerOutputHullShader_LoomA>)
            m_key.unitMask = 0;
        return ErrorCode::Ok();
    }

    // Tells the base class that a LoomD compile has no plain kernel to offer.
    bool SupportsPlainKernel() const override { return !std::is_same_v<Record, SCompilerOutputHullShader_LoomD>; }

    void StopInstrumenting() override
    {
        Base::StopInstrumenting();
        // The control point phase has an instrumentation mode of its own, which would stay on if
        // just the base class's step ran. The phase may be null here, as this can be called
        // without a prepared hull.
        if (CHullControlPointPhase* phase = m_shader.GetControlPointPhase())
            phase->SetInstrumentationMode(INSTRUMENTATION_MODE::OFF);
    }

    ErrorCode Fill(const CHullStageDriver& outer, CHullStageDriver& kept, Record& record) override
    {
        // The copy comes first because it can fail; the steps after it cannot, apart from the
        // overload that is chosen at the end, which returns nothing.
        TARN_TRY(CopyKernel(kept, record.kernel));
        FillThreadDispatch(kept, record);
        const SHullDriverResults& results = kept.GetResults();
        record.instanceCount = results.instanceCount;
        record.includesVertexHandles = record.pullsInputs = results.isLargeInput;
        record.patchConstantPairCount = results.patchConstantPairCount;
        record.maxThreads = ComputeMaxThreads(outer, {this->Capabilities().hullMinThreads, this->Capabilities().hullMaxThreads});
        record.isEnabled = true;
        // This is read from the key, not from the client's state, so the record reports what the
        // driver was given.
        record.outputCountFollowsInput = m_key.outputCountFollowsInput;
        record.outputRegisterCount = m_shader.GetOutputDeclarations()->GetCount();

        const SHullShaderData& data = m_shader.GetHullData();
        record.outputControlPointCount = data.outputControlPointCount;
        record.partitioning = data.partitioning;
        record.outputPrimitive = data.outputPrimitive;
        record.domain = data.domain;
        record.maxTessellationFactor = data.maxTessellationFactor;
        // The overload must run last, since the one for LoomD replaces the thread limit set above.
        FillGeneration(kept, record);
        return ErrorCode::Ok();
    }

    // Shared by the LoomA and LoomC records, whose fields for the instance ID have the same names.
    void FillInstanceId(SCompilerOutputHullShader_LoomA& record) const
    {
        record.hasInstanceId = m_shader.GetProgramData().instanceIdInput.isDeclared;
        record.instanceIdRegister = m_shader.GetProgramData().instanceIdInput.registerNumber;
    }

    void FillGeneration(const CHullStageDriver& driver, SCompilerOutputHullShader_LoomA& record) const
    {
        FillInstanceId(record);
        record.inputControlPointCount = driver.GetResults().inputControlPointCount;
        this->FillDiagnostics(driver, record);
    }

    // Needs nothing from the driver; the parameter is there so that Fill can call the three
    // overloads alike.
    void FillGeneration(const CHullStageDriver&, SCompilerOutputHullShader_LoomC& record) const
    {
        FillInstanceId(record);
        record.instanceIdMask = m_shader.GetProgramData().instanceIdInput.mask;
    }

    void FillGeneration(const CHullStageDriver& driver, SCompilerOutputHullShader_LoomD& record) const
    {
        // Overwrites the value from ComputeMaxThreads: this record takes the hardware limit less
        // one, so a limit of 128 is stored as 127.
        record.maxThreads = this->Capabilities().hullMaxThreads - 1;
        record.dispatchMode = driver.GetResults().dispatchMode;
        record.includesPrimitiveId = driver.GetResults().includesPrimitiveId;
    }
};

} // namespace

// The entry object lives for one compile; the caller gets the record through `output`.
template <class Record>
ErrorCode CompileHullShader(CHullShader& shader, OPTIMIZER_LEVEL level, const SHullShaderInputState& state,
                            HullDriverFactory& factory, Record*& output)
{
    return CHullEntry<Record>(shader, state, factory).Run(level, output);
}

// These make the template available to other translation units, one for each record type that has
// a FillGeneration overload.
template ErrorCode CompileHullShader(CHullShader&, OPTIMIZER_LEVEL, const SHullShaderInputState&, HullDriverFactory&,
                                     SCompilerOutputHullShader_LoomA*&);
template ErrorCode CompileHullShader(CHullShader&, OPTIMIZER_LEVEL, const SHullShaderInputState&, HullDriverFactory&,
                                     SCompilerOutputHullShader_LoomC*&);
template ErrorCode CompileHullShader(CHullShader&, OPTIMIZER_LEVEL, const SHullShaderInputState&, HullDriverFactory&,
                                     SCompilerOutputHullShader_LoomD*&);

// The three methods below differ in the driver factory and in the type of `output`, from which the
// record type is deduced.
ErrorCode CHullShader::Compile_LoomA(OPTIMIZER_LEVEL level, const SHullShaderInputState& state,
                                     SCompilerOutputHullShader_LoomA*& output)
{
    return CompileHullShader(*this, level, state, CreateHullShaderCompileDriver, output);
}

ErrorCode CHullShader::Compile_LoomC(OPTIMIZER_LEVEL level, const SHullShaderInputState& state,
                                     SCompilerOutputHullShader_LoomC*& output)
{
    return CompileHullShader(*this, level, state, CreateHullShaderCompileDriverSelector, output);
}

ErrorCode CHullShader::Compile_LoomD(OPTIMIZER_LEVEL level, const SHullShaderInputState& state,
                                     SCompilerOutputHullShader_LoomD*& output)
{
    return CompileHullShader(*this, level, state, CreateHullShaderCompileDriverLoomD, output);
}

} // namespace TARN
