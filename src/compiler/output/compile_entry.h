// The one routine behind the compile entries of all stages and generations.
#pragma once

#include "compiler/output/common_output.h"
#include "compiler/output/stage_entries.h"
#include "compiler/shader/shader.h"
#include "compiler/shader_compiler.h"
#include "il/output_decl.h"
#include "support/status.h"

namespace TARN
{

/// A stage derives from this and supplies its key, its driver and the filling of its record.
template <class Shader, class Driver, class Record>
class CCompileEntry
{
public:
    ErrorCode Run(OPTIMIZER_LEVEL level, Record*& output)
    {
        const CTryLockGuard lock(m_shader.GetCompileLock());
        if (!lock.IsHeld())
            return ErrorCode::Busy();
        // A compile entry tells its client only whether the record was filled: running out of memory, too, is "failed".
        ClearFailedCheck();
        return ErrorCode::FromBool(Compile(level, output).Succeeded());
    }

protected:
    explicit CCompileEntry(Shader& shader) : m_shader(shader) {}
    ~CCompileEntry() = default;

    virtual ErrorCode Prepare(CShaderCompiler& compiler) { return compiler.PrepareShader(m_shader); }
    /// Gives the shader the level that the compile asks for, also when the preparation failed.
    virtual void StoreOptimizerLevel(OPTIMIZER_LEVEL level) { m_shader.SetOptimizerLevel(level); }
    virtual bool NeedsKernel() const { return true; }
    virtual void FillWithoutKernel(Record&) const {}
    /// Builds the key, and tells the shader what the pipeline state means for it.
    virtual ErrorCode ApplyInputState() = 0;
    /// Runs the stage's driver factory.
    virtual ErrorCode CreateDriver(CRefPtr<Driver>& driver) = 0;

    /// Whether instrumented code can be followed by plain code for the threads that are not measured.
    virtual bool SupportsPlainKernel() const { return true; }
    virtual void StopInstrumenting() { m_shader.SetInstrumentationMode(INSTRUMENTATION_MODE::OFF); }
    /// `outer` is the first driver as its factory gave it; the other two are kept drivers.
    virtual ErrorCode JoinKernels(Driver& outer, Driver& instrumented, Driver& plain)
    {
        return outer.AppendKernel(instrumented.GetKernelBuffer(), plain.GetKernelBuffer());
    }

    /// Fills all but the common part. `kept` has made the kernel; `outer` is its selector, if it has one.
    virtual ErrorCode Fill(const Driver& outer, Driver& kept, Record& record) = 0;

    const CTarget& Target() const { return *m_shader.GetTarget(); }
    const SHardwareCapabilities& Capabilities() const { return Target().GetCapabilities(); }

    /// User clip planes make a shader write clip distances.
    void EnableClipPlanes(uint32_t clipPlaneMask) { m_shader.GetProgramData().hasClipCullOutput |= clipPlaneMask != 0; }

    /// What the stages that can come last before the rasterizer tell it.
    void FillRasterizerOutputs(uint32_t clipPlaneMask, Record& record)
    {
        const SShaderProgramData& program = m_shader.GetProgramData();
        record.outputRegisterCount = m_shader.GetOutputDeclarations()->GetCount();
        record.writesViewportIndex = program.hasViewportIndexOutput;
        record.writesRenderTargetArrayIndex = program.hasRenderTargetArrayIndexOutput;
        if (!program.hasClipCullOutput)
            return;
        m_shader.UpdateOutputSummary();
        record.clipDistanceMask = clipPlaneMask != 0 ? clipPlaneMask : m_shader.GetClipDistanceMask();
        record.cullDistanceMask = m_shader.GetCullDistanceMask();
    }

    /// The vertex header grows when it carries clip distances.
    static constexpr uint32_t HeaderLength(bool hasClipDistances) { return hasClipDistances ? 2 : 1; }

    void FillDiagnostics(const Driver& driver, Record& record) const
    {
        CopyKernelInfo(driver, record);
        if (m_wasInstrumented)
            CopyInstrumentationBuffers(driver, record);
    }

    Shader& m_shader;

private:
    ErrorCode Compile(OPTIMIZER_LEVEL level, Record*& output)
    {
        CShaderCompiler* compiler = m_shader.GetCompiler();
        const ErrorCode preparation = compiler ? Prepare(*compiler) : TARN_FAIL("no compiler context");
        StoreOptimizerLevel(level);
        TARN_TRY(preparation);

        if (!NeedsKernel())
        {
            TARN_TRY_ALLOC(output = New<Record>());
            FillWithoutKernel(*output);
            return ErrorCode::Ok();
        }

        TARN_TRY(ApplyInputState());
        CRefPtr<Driver> driver;
        TARN_TRY(CreateDriver(driver));
        TARN_REQUIRE(driver && driver->GetKeptDriver());
        m_wasInstrumented = m_shader.IsInstrumented();
        if (m_wasInstrumented && m_shader.GetInstrumentationBlock().selectsThreads && SupportsPlainKernel())
        {
            StopInstrumenting();
            CRefPtr<Driver> plain;
            TARN_TRY(CreateDriver(plain));
            TARN_REQUIRE(plain && plain->GetKeptDriver());
            TARN_TRY(JoinKernels(*driver, *driver->GetKeptDriver(), *plain->GetKeptDriver()));
        }

        TARN_TRY_ALLOC(output = New<Record>());
        TARN_TRY(FillCompileOutput(m_shader, *driver, *output));
        output->samplerGroups = CountSamplerGroups(m_shader);
        return Fill(*driver, *driver->GetKeptDriver(), *output);
    }

    bool m_wasInstrumented = false;
};

/// What tells the stages whose driver factory takes a key apart: their driver, their pipeline state, their key and the
/// signature of their factory.
template <class Shader>
struct SKeyedStage;

template <>
struct SKeyedStage<CVertexShader>
{
    using Driver = CVertexStageDriver;
    using State = SVertexShaderInputState;
    using Key = SVertexShaderKey;
    using Factory = VertexDriverFactory;
};

template <>
struct SKeyedStage<CHullShader>
{
    using Driver = CHullStageDriver;
    using State = SHullShaderInputState;
    using Key = SHullShaderKey;
    using Factory = HullDriverFactory;
};

template <>
struct SKeyedStage<CDomainShader>
{
    using Driver = CDomainStageDriver;
    using State = SDomainShaderInputState;
    using Key = SDomainShaderKey;
    using Factory = DomainDriverFactory;
};

template <>
struct SKeyedStage<CGeometryShader>
{
    using Driver = CGeometryStageDriver;
    using State = SGeometryShaderInputState;
    using Key = SGeometryShaderKey;
    using Factory = GeometryDriverFactory;
};

/// The entry of a stage whose driver factory takes the target, the shader and the key that `ApplyInputState` builds from the
/// pipeline state.
template <class Shader, class Record, class Stage = SKeyedStage<Shader>>
class CKeyedCompileEntry : public CCompileEntry<Shader, typename Stage::Driver, Record>
{
public:
    using Driver = typename Stage::Driver;
    using State = typename Stage::State;
    using Factory = typename Stage::Factory;

    CKeyedCompileEntry(Shader& shader, const State& state, Factory& factory)
        : CCompileEntry<Shader, Driver, Record>(shader), m_state(state), m_factory(factory)
    {
    }

protected:
    ErrorCode CreateDriver(CRefPtr<Driver>& driver) override { return m_factory(this->Target(), this->m_shader, m_key, driver); }

    const State& m_state;
    Factory& m_factory;
    typename Stage::Key m_key = {};
};

} // namespace TARN
