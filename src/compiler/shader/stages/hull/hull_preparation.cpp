// Brings the phases of a hull shader into the form that its drivers compile.
#include "compiler/shader/stages/hull/hull_phase_merger.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/stage_declarations.h"
#include "il/instruction_builder.h"
#include "il/instruction_list.h"
#include "support/status.h"

#include <algorithm>

namespace TARN
{
namespace
{

constexpr uint32_t g_cDirect3DSamplerCount = 16;

/// A subroutine is run by every instance that calls it, so it reads the instance id from a temporary of its own.
ErrorCode PassInstanceIdsToSubroutines(SHullShaderData& data)
{
    if (!data.hasSubroutines)
        return ErrorCode::Ok();
    TARN_TRY(data.subroutines->Expand());
    for (CShaderInstruction* instruction : data.subroutines->Instructions())
    {
        TARN_REQUIRE(instruction);
        for (uint32_t index = 0; index < instruction->GetSourceCount(); ++index)
        {
            SShaderSourceRegisterToken& source = instruction->GetSourceRegister(index);
            if (source.type != IL_REGISTER_TYPE::FORK_INSTANCE_ID && source.type != IL_REGISTER_TYPE::JOIN_INSTANCE_ID)
                continue;
            // The temporary is taken at the first operand that reads an instance id, so
            // subroutines without one cost no register. With maxTemporaryCount at 5, register 5 is
            // taken and the count becomes 6; later operands find the number set and reuse 5. An
            // optional is needed because 0 is a valid register number.
            if (!data.subroutineInstanceId)
                data.subroutineInstanceId = data.maxTemporaryCount++;
            // Only type and number change; whatever else the operand token holds stays as it was.
            source.type = IL_REGISTER_TYPE::TEMPORARY;
            source.number = *data.subroutineInstanceId;
        }
    }
    return ErrorCode::Ok();
}

/// No kernel has an instance id, so a phase that reads it is unrolled.
ErrorCode ResolveInstanceIds(SHullPhaseGroup& group)
{
    for (const CRefPtr<CHullPatchConstantPhase>& phase : group.phases)
    {
        TARN_TRY(phase->MarkPhaseCalls());
        TARN_TRY(phase->UnrollPhaseInstances());
    }
    return ErrorCode::Ok();
}

// Gives each phase the sum of the instance counts before it. Counts of 1, 3 and 2 yield
// firstInstance 0, 1 and 4 and a total of 6. The total restarts at 0, so numbering again after a
// change to the phases gives fresh values.
void NumberInstances(SHullPhaseGroup& group)
{
    group.totalInstances = 0;
    for (const CRefPtr<CHullPatchConstantPhase>& phase : group.phases)
    {
        phase->GetPhaseData().firstInstance = group.totalInstances;
        group.totalInstances += phase->GetPhaseData().instanceCount;
    }
}

ErrorCode AppendEndMarker(CHullPhase& phase)
{
    CILEmitter emit(phase);
    emit(IL_OPCODE::END);
    return emit.Status();
}

} // namespace

// The stored status also covers failure: a second call returns the first error instead of going on
// with phases that are half rearranged.
ErrorCode CHullShader::PreparePhases()
{
    // The phases are changed for good, so a compile that is tried again must not change them a second time.
    if (!m_data->phasePreparation)
        m_data->phasePreparation = RearrangePhases();
    return *m_data->phasePreparation;
}

// Direct3D 10 and later take every step. OpenGL skips the work on patch-constant phases and the
// pass-through phase, but still gets filled gaps, subroutines and END. For other clients the
// phases stay untouched, without even an END.
ErrorCode CHullShader::RearrangePhases()
{
    if (IsD3D10OrLater(GetClient()))
    {
        // This must precede EnsureControlPointPhase: a pass-through phase asks ChooseDispatchMode,
        // which reads the instance totals that are set here.
        TARN_TRY(RearrangePatchConstantPhases());
        TARN_TRY(EnsureControlPointPhase());
    }
    else if (GetClient() != CLIENT::OPENGL)
    {
        return ErrorCode::Ok();
    }
    if (CHullControlPointPhase* phase = GetControlPointPhase())
        TARN_TRY(phase->MarkPhaseCalls());
    // Gaps are filled once the control-point phase is final, because EnsureControlPointPhase may
    // replace it together with its declarations.
    FillDeclarationGaps();
    if (m_data->hasSubroutines)
        TARN_TRY(AttachSubroutines());
    // END goes in last, so that it also follows the subroutines that AttachSubroutines appends.
    return ForEachPhase(AppendEndMarker);
}

ErrorCode CHullShader::RearrangePatchConstantPhases()
{
    // Subroutines come first, so that subroutineInstanceId is settled before any phase is
    // unrolled. Numbering comes after merging, since it has to count the phases that are left.
    TARN_TRY(PassInstanceIdsToSubroutines(*m_data));
    TARN_TRY(ResolveInstanceIds(m_data->forks));
    TARN_TRY(ResolveInstanceIds(m_data->joins));
    TARN_TRY(MergePatchConstantPhases(*this));
    NumberInstances(m_data->forks);
    NumberInstances(m_data->joins);
    // Both groups number their instances from 0, so the larger total covers either: 6 fork and 2
    // join instances give 6, not 8.
    m_data->patchConstantThreadCount = std::max(m_data->forks.totalInstances, m_data->joins.totalInstances);
    return ErrorCode::Ok();
}

/// Replaces a control-point phase that is missing or does nothing by one that passes the inputs through.
ErrorCode CHullShader::EnsureControlPointPhase()
{
    const CHullControlPointPhase* phase = GetControlPointPhase();
    const bool hasInputs = GetInputSignature()->GetCount() != 0;
    const bool hasOutputPoints = m_data->outputControlPointCount > 0;
    if (!phase)
        return hasOutputPoints ? BuildPassThroughControlPointPhase() : ErrorCode::Ok();

    // A phase without output declarations is replaced even if it has instructions. If the shader
    // has no inputs either, register 0 is declared first, so that the pass-through phase has one
    // register to hand on.
    if (phase->GetOutputDeclarations()->GetCount() == 0)
    {
        if (!hasInputs)
            DeclareInputSignature(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        return BuildPassThroughControlPointPhase();
    }
    // The count can be 0 for an empty phase only because AppendInstruction drops END and the
    // marker is added later.
    if (phase->GetInstructionCount() != 0)
        return ErrorCode::Ok();
    // The outputs are declared but nothing writes them. Without inputs or output points there is
    // nothing to pass through, and the shader goes on with no control-point phase.
    m_data->controlPointPhase.Reset();
    return hasInputs && hasOutputPoints ? BuildPassThroughControlPointPhase() : ErrorCode::Ok();
}

ErrorCode CHullShader::BuildPassThroughControlPointPhase()
{
    TARN_TRY_ALLOC(m_data->controlPointPhase = CHullControlPointPhase::Create(*this));
    CHullControlPointPhase& phase = *m_data->controlPointPhase;
    SControlPointPhaseData& phaseData = phase.GetPhaseData();
    // The new phase has no instructions yet, so it counts as short unless the patch synchronizes.
    phaseData.isPayloadPassThrough =
        IsControlPointPhaseShort() && !IsInputPayloadLarge(m_data->inputControlPointCount, ChooseDispatchMode());
    phaseData.isPassThrough = true;
    phaseData.readsOutputControlPointId = true;

    // Temporary 0 holds the output control point's id and indexes the inputs below, so output
    // point 2 copies input point 2.
    const CILOperand controlPoint = IL::Temp(0);
    phase.DeclareTemporaryRegister(controlPoint.Number());
    CILEmitter emit(phase);
    emit.Mov(controlPoint, IL::Register(IL_REGISTER_TYPE::OUTPUT_CONTROL_POINT_ID));

    CShaderOutputDecl& signature = *GetInputSignature();
    for (const uint32_t number : DeclaredNumbers(&signature))
    {
        const SHADER_MASK mask = signature.GetMask(number);
        const SHADER_USAGE usage = signature.GetUsage(number, SHADER_CHANNEL::W);
        phase.DeclareInput(number, usage, mask);
        phase.DeclareOutput(number, usage, number, mask);
        // In this mode the declarations are enough and no copies are emitted. The signature is
        // then not marked as indexed either, since no indexed read exists.
        if (phaseData.isPayloadPassThrough)
            continue;
        emit.Mov(IL::Output(number).Masked(mask), IL::Input(number).AccessIndexed(controlPoint.X()));
        signature.SetIndexed(number, true);
    }
    return emit.Status();
}

void CHullShader::FillDeclarationGaps()
{
    if (const CHullControlPointPhase* phase = GetControlPointPhase())
    {
        CShaderInputDecl& inputs = *phase->GetInputDeclarations();
        // The bound is the larger of phase and signature, so that both cover the same registers:
        // phase inputs up to 3 and a signature up to 5 give 6.
        FillInputGaps(inputs, std::max(inputs.GetMaxNumber(), GetInputSignature()->GetMaxNumber()) + 1);
        FillOutputGaps(*GetInputSignature(), GetInputSignature()->GetMaxNumber());

        CShaderOutputDecl& outputs = *phase->GetOutputDeclarations();
        FillOutputGaps(outputs, std::max(outputs.GetMaxNumber(), GetOutputSignature()->GetMaxNumber()) + 1);
        FillOutputGaps(*GetOutputSignature(), GetOutputSignature()->GetMaxNumber());
    }
    for (const SHullPhaseGroup* group : {&m_data->forks, &m_data->joins})
    {
        for (const CRefPtr<CHullPatchConstantPhase>& phase : group->phases)
            FillInputGaps(*phase->GetInputDeclarations(), phase->GetInputDeclarations()->GetMaxNumber() + 1);
    }
}

ErrorCode CHullShader::AttachSubroutines()
{
    return ForEachPhase([this](CHullPhase& phase) {
        // On OpenGL only the control-point phase gets the subroutines.
        if (GetClient() == CLIENT::OPENGL && phase.GetPhaseKind() != HULL_PHASE_KIND::CONTROL_POINT)
            return ErrorCode::Ok();
        // Calls are marked afresh before HasCalls is asked, as merging has run since
        // ResolveInstanceIds marked them.
        TARN_TRY(phase.MarkPhaseCalls());
        if (!phase.HasCalls())
            return ErrorCode::Ok();
        // Temporaries of subroutines are counted for the shader as a whole, so a calling phase
        // needs the overall maximum, which includes the register that holds the instance id.
        phase.DeclareTemporaryRegisters(m_data->maxTemporaryCount);
        return phase.AppendInstructionList(*m_data->subroutines);
    });
}

ErrorCode CHullShader::MergePhaseAnalysis()
{
    SShaderProgramData& program = GetProgramData();
    // The instance id input comes from the control-point phase alone, while the indexing flags
    // below are set if any phase sets them.
    if (const CHullControlPointPhase* phase = GetControlPointPhase())
        program.instanceIdInput = phase->GetProgramData().instanceIdInput;
    TARN_TRY(ForEachPhase([&](const CHullPhase& phase) {
        program.indexesResources |= phase.GetProgramData().indexesResources;
        program.indexesSamplers |= phase.GetProgramData().indexesSamplers;
        program.indexesConstantBuffers |= phase.GetProgramData().indexesConstantBuffers;
        return ErrorCode::Ok();
    }));

    // Without ranges, an indexed sampler may be any of them.
    if (program.indexesSamplers && GetClient() != CLIENT::OPENGL && GetVersion() < SHADER_VERSION_TYPE::VERSION_5)
    {
        for (uint32_t slot = 0; slot < g_cDirect3DSamplerCount; ++slot)
            DeclareSampler(slot, SHADER_SAMPLER_TYPE::DEFAULT);
    }
    // Finalizing comes last, so that it sees the merged flags and the sampler slots declared
    // above.
    return FinalizeDeclarations();
}

} // namespace TARN
