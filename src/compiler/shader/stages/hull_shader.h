// The shader object of the hull stage. It keeps what belongs to the whole patch, and passes registers and instructions on to
// the phase that was begun last.
#pragma once

#include "compiler/shader/stages/hull/hull_phase.h"
#include "compiler/shader/stages/stage_shader.h"
#include "il/opcode_properties.h"

#include <optional>

namespace TARN
{

/// How LoomD spreads patches over hardware threads.
enum class HULL_DISPATCH_MODE : uint32_t
{
    SINGLE_PATCH = 0,
    DUAL_PATCH = 1,
    EIGHT_PATCH = 2,
};

/// All fork phases, or all join phases.
struct SHullPhaseGroup
{
    CArray<CRefPtr<CHullPatchConstantPhase>> phases; ///< in the order of declaration
    CHullPatchConstantPhase* current = nullptr;      ///< the one begun last, or the one that it was merged into
    uint32_t totalInstances = 0;                     ///< set when the phases are prepared
    uint32_t outputMask = 0;                         ///< a bit for each output register
    uint32_t repeatedOutputMask = 0;                 ///< those declared more than once
    bool readsOutputControlPoints = false;
    bool readsPatchConstants = false; ///< only join phases can
};

struct SHullShaderData : CRefCounted
{
    explicit SHullShaderData(CHullShader& owningShader);
    ~SHullShaderData() override;

    CHullShader& owner; ///< never a clone
    COwnedPtr<CShaderOutputDecl> patchConstantSignature;
    uint32_t inputControlPointCount = 0;
    uint32_t outputControlPointCount = 0;
    TESSELLATOR_DOMAIN_TYPE domain = {};
    TESSELLATOR_PARTITIONING_TYPE partitioning = {};
    TESSELLATOR_OUTPUT_PRIMITIVE_TYPE outputPrimitive = {};
    float maxTessellationFactor = 64.0f;
    /// Some phase has a SYNC without the global-views flag. The inputs then always count as large.
    bool synchronizesPatch = false;

    CRefPtr<CHullControlPointPhase> controlPointPhase;
    SHullPhaseGroup forks;
    SHullPhaseGroup joins;
    HULL_PHASE_KIND currentPhaseKind = HULL_PHASE_KIND::NONE;
    uint32_t patchConstantThreadCount = 0; ///< the larger of the two groups' instance totals
    uint32_t declaredInputMask = 0;        ///< the input registers of all phases
    uint32_t maxTemporaryCount = 0;

    /// Subroutines follow the phases, and are later appended to each phase that makes calls.
    CRefPtr<CShaderInstructionList> subroutines;
    SILNestingDepth nesting;
    bool isInSubroutine = false;
    bool hasSubroutines = false;
    /// The temporary that the subroutines read in place of the instance id, where they read it: each instance of a phase
    /// that makes calls sets it to its own id first.
    std::optional<uint32_t> subroutineInstanceId;

    std::optional<ErrorCode> phasePreparation; ///< how PreparePhases ended, once it has run
};

class CHullShader final : public CStageShader<CHullShader, SHADER_TYPE::HULL>
{
public:
    SHullShaderData& GetHullData() { return *m_data; }
    const SHullShaderData& GetHullData() const { return *m_data; }
    bool SynchronizesThreads() const override { return m_data->synchronizesPatch; }
    CShaderOutputDecl* GetPatchConstantSignature() const { return m_data->patchConstantSignature.Get(); }
    CShaderOutputDecl* GetStagePatchConstantSignature() const override { return GetPatchConstantSignature(); }

    // Null where there is none.
    CHullControlPointPhase* GetControlPointPhase() const { return m_data->controlPointPhase.Get(); }
    CHullPatchConstantPhase* GetForkPhase(uint32_t index) const { return m_data->forks.phases.GetAt(index).Get(); }
    CHullPatchConstantPhase* GetJoinPhase(uint32_t index) const { return m_data->joins.phases.GetAt(index).Get(); }
    CHullPhase* GetCurrentPhase() const;

    /// A second pair in front of each input control point when the vertex stage wrote clip or cull distances: a program that
    /// reads them tells, whatever its client, as does an OpenGL control-point phase that passes clip distances on. The
    /// pushed inputs and the reads through the control points' handles both start behind it.
    uint32_t GetInputVertexHeaderLength() const override;

    /// Calls `step` with the control-point phase, each fork phase and each join phase, until it fails.
    template <class Step>
    ErrorCode ForEachPhase(Step step) const
    {
        ErrorCode status =
            m_data->controlPointPhase ? step(static_cast<CHullPhase&>(*m_data->controlPointPhase)) : ErrorCode::Ok();
        for (const SHullPhaseGroup* group : {&m_data->forks, &m_data->joins})
        {
            for (uint32_t index = 0; index < group->phases.Size() && status.Succeeded(); ++index)
                status = step(static_cast<CHullPhase&>(*group->phases[index]));
        }
        return status;
    }

    /// Whether `holds` is true of the control-point phase, a fork phase or a join phase. A plain test: it records no failed
    /// check, so that a refusal after it names its own cause.
    template <class Predicate>
    bool AnyPhase(Predicate holds) const
    {
        bool found = false;
        static_cast<void>(ForEachPhase([&](CHullPhase& phase) {
            found = holds(static_cast<const CHullPhase&>(phase));
            return found ? ErrorCode::Failed() : ErrorCode::Ok();
        }));
        return found;
    }

    ErrorCode BeginControlPointPhase();
    ErrorCode BeginForkPhase() { return BeginPatchConstantPhase(HULL_PHASE_KIND::FORK, m_data->forks); }
    ErrorCode BeginJoinPhase() { return BeginPatchConstantPhase(HULL_PHASE_KIND::JOIN, m_data->joins); }

    void DeclareInputControlPointCount(uint32_t count) { m_data->inputControlPointCount = count; }
    void DeclareOutputControlPointCount(uint32_t count) { m_data->outputControlPointCount = count; }
    void DeclareTessellatorDomain(TESSELLATOR_DOMAIN_TYPE domain) { m_data->domain = domain; }
    void DeclareTessellatorPartitioning(TESSELLATOR_PARTITIONING_TYPE partitioning) { m_data->partitioning = partitioning; }
    void DeclareTessellatorOutputPrimitive(TESSELLATOR_OUTPUT_PRIMITIVE_TYPE primitive) { m_data->outputPrimitive = primitive; }
    void DeclareMaxTessellationFactor(float factor) { m_data->maxTessellationFactor = factor; }
    void DeclarePatchConstantSignature(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);

    // Each of these does nothing when the phase that it needs is missing.
    void DeclareForkPhaseInstanceCount(uint32_t count);
    void DeclareJoinPhaseInstanceCount(uint32_t count);
    void DeclareForkInstanceID();
    void DeclareJoinInstanceID();
    void DeclarePrimitiveID();
    void DeclareOutputControlPointID();
    void DeclarePatchConstantOutput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);
    void DeclarePatchConstantInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);
    void DeclareIndexedPatchConstantInput(uint32_t first, uint32_t last);
    void DeclareOutputControlPointInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);
    void DeclareIndexedOutputControlPointInput(uint32_t first, uint32_t last);

    // These go to the current phase.
    void DeclareInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask) override;
    void DeclareIndexedInput(uint32_t first, uint32_t last) override;
    void DeclareOutput(uint32_t number, SHADER_USAGE usage, uint32_t usageIndex, SHADER_MASK mask) override;
    void DeclareIndexedOutput(uint32_t first, uint32_t last) override;
    void DeclareTemporaryRegister(uint32_t number) override;
    void DeclareTemporaryRegisters(uint32_t count) override;
    void DeclareIndexedTemporaryArray(uint32_t array, uint32_t size) override;
    void MarkIndexedTemporaryArrayChannel(uint32_t array, uint32_t row, SHADER_CHANNEL channel) override;
    void AddIndexedTemporaryArrayMask(uint32_t array, SHADER_MASK mask) override;
    void MarkIndexedTemporaryArrayWrittenThroughRegister(uint32_t array) override;
    using CShader::AppendInstruction;
    ErrorCode AppendInstruction(CShaderInstruction& instruction, SDebugLocation location) override;
    ErrorCode InstrumentNextInstruction() override;

    // Those of the control-point phase, once there is one.
    using CShader::GetOptions;
    using CShader::GetSwitches;
    SSwitchTable& GetSwitches() override;
    SOptionTable& GetOptions() override;

    void UpdateHash() override {}
    ErrorCode CompressDeclarations() override;

    bool IsControlPointPhaseShort() const;
    HULL_DISPATCH_MODE ChooseDispatchMode() const;
    HULL_DISPATCH_MODE ChooseDispatchModeOpenGL() const { return HULL_DISPATCH_MODE::SINGLE_PATCH; }
    /// Whether the input control points are too many to be pushed into the payload.
    bool IsInputPayloadLarge(uint32_t controlPointCount, HULL_DISPATCH_MODE mode) const;
    /// The registers of one input control point that a thread is sent when they are pushed: every register up to the
    /// highest input, declared or not, rounded up to an even count. 0 without inputs.
    uint32_t GetPushedInputRegisterCount() const;
    /// Whether any phase declares the primitive id input.
    bool AnyPhaseUsesPrimitiveId() const;

    /// Rearranges the phases into the form that the drivers compile. Their IL is prepared afterwards.
    ErrorCode PreparePhases();
    /// Gathers what the preparation of the phases has found, and makes the program final.
    ErrorCode MergePhaseAnalysis();

    ErrorCode Compile_LoomA(OPTIMIZER_LEVEL level, const SHullShaderInputState& state, SCompilerOutputHullShader_LoomA*& output);
    ErrorCode Compile_LoomC(OPTIMIZER_LEVEL level, const SHullShaderInputState& state, SCompilerOutputHullShader_LoomC*& output);
    ErrorCode Compile_LoomD(OPTIMIZER_LEVEL level, const SHullShaderInputState& state, SCompilerOutputHullShader_LoomD*& output);

private:
    friend CStageShader;
    using CStageShader::CStageShader;

    ErrorCode Initialize() override;
    ErrorCode BeginPatchConstantPhase(HULL_PHASE_KIND kind, SHullPhaseGroup& group);
    /// Null unless a fork or join phase is current.
    SHullPhaseGroup* GetCurrentGroup() const;
    bool PrefersEightPatches() const;

    ErrorCode RearrangePhases();
    ErrorCode RearrangePatchConstantPhases();
    ErrorCode EnsureControlPointPhase();
    ErrorCode BuildPassThroughControlPointPhase();
    void FillDeclarationGaps();
    ErrorCode AttachSubroutines();

    CRefPtr<SHullShaderData> m_data;
};

} // namespace TARN
