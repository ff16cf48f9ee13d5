/*
 * Collects the declarations and instructions of a hull shader, sorts them into phases, and answers
 * how its patches can be dispatched. Beginning a phase sets currentPhaseKind; together with the
 * groups' `current` pointers it decides where later calls go, so a phase has to be begun before
 * anything that belongs to it arrives. From a label up to the return that closes the subroutine,
 * instructions go to one shared list instead. The questions about payload and dispatch read the
 * counts gathered on the way, and the groups' instance totals, which stay 0 until PreparePhases
 * has numbered the instances.
 */
#include "compiler/shader/stages/hull_shader.h"

#include "compiler/shader/stages/stage_declarations.h"
#include "compiler/shader/streams/declaration_compression.h"
#include "il/instruction_list.h"
#include "support/status.h"

#include <algorithm>

namespace TARN
{
namespace
{

constexpr uint32_t g_cMaxShortPhaseLength = 64;

// Register 3 gives 8. A number beyond the patch registers gives 0 and so leaves a mask unchanged,
// where a shift by the full width of the type would be undefined.
constexpr uint32_t RegisterBit(uint32_t number)
{
    return number < g_cPatchRegisterCount ? 1u << number : 0;
}

uint64_t CountInstructions(const SHullPhaseGroup& group)
{
    uint64_t count = 0;
    for (const CRefPtr<CHullPatchConstantPhase>& phase : group.phases)
        count += phase->GetInstructionCount();
    return count;
}

} // namespace

SHullShaderData::SHullShaderData(CHullShader& owningShader) : owner(owningShader) {}

SHullShaderData::~SHullShaderData() = default;

ErrorCode CHullShader::Initialize()
{
    TARN_TRY(CShader::Initialize());
    TARN_TRY(CreateStageDeclarations(g_cPatchStageCapacities));
    // A repeated call renews the base state and stage declarations but keeps the hull data, with
    // its phases and subroutines.
    if (m_data)
        return ErrorCode::Ok();
    TARN_TRY_ALLOC(m_data = MakeRef<SHullShaderData>(*this));
    TARN_TRY_ALLOC(m_data->subroutines = CShaderInstructionList::Create(GetVersion()));
    return CreateDeclaration(m_data->patchConstantSignature, g_cPatchRegisterCount);
}

// A second control-point phase replaces the first. If creation fails, the pointer is null and
// GetCurrentPhase returns null, so later declarations are dropped.
ErrorCode CHullShader::BeginControlPointPhase()
{
    m_data->currentPhaseKind = HULL_PHASE_KIND::CONTROL_POINT;
    TARN_TRY_ALLOC(m_data->controlPointPhase = CHullControlPointPhase::Create(*this));
    return ErrorCode::Ok();
}

ErrorCode CHullShader::BeginPatchConstantPhase(HULL_PHASE_KIND kind, SHullPhaseGroup& group)
{
    m_data->currentPhaseKind = kind;
    // Cleared first, so that after a failure nothing is added to the previous phase of the group
    // by mistake.
    group.current = nullptr;
    const CRefPtr<CHullPatchConstantPhase> phase = CHullPatchConstantPhase::Create(*this, kind);
    TARN_TRY_ALLOC(phase && group.phases.Append(phase));
    // `current` is a plain pointer; the reference held in `phases` keeps the phase alive. The
    // other group's `current` is left as it is.
    group.current = phase.Get();
    return ErrorCode::Ok();
}

// The kind alone is not enough: `current` is null when creating the phase failed. Callers may
// therefore use group->current without a check of their own.
SHullPhaseGroup* CHullShader::GetCurrentGroup() const
{
    if (m_data->currentPhaseKind == HULL_PHASE_KIND::FORK && m_data->forks.current)
        return &m_data->forks;
    return m_data->currentPhaseKind == HULL_PHASE_KIND::JOIN && m_data->joins.current ? &m_data->joins : nullptr;
}

// Null before the first phase is begun, which is why the forwarding methods below test the result.
CHullPhase* CHullShader::GetCurrentPhase() const
{
    if (const SHullPhaseGroup* group = GetCurrentGroup())
        return group->current;
    return m_data->currentPhaseKind == HULL_PHASE_KIND::CONTROL_POINT ? GetControlPointPhase() : nullptr;
}

uint32_t CHullShader::GetInputVertexHeaderLength() const
{
    const bool readsClipOrCull = GetProgramData().hasClipCullInput ||
                                 AnyPhase([](const CHullPhase& phase) { return phase.GetProgramData().hasClipCullInput; });
    bool passesClipDistances = false;
    const CShaderOutputDecl* outputs = GetControlPointPhase() ? GetControlPointPhase()->GetOutputDeclarations() : nullptr;
    // The loop runs for OpenGL only. An empty declaration is excluded first, because its highest
    // number would name no declared register.
    for (uint32_t number = 0;
         GetClient() == CLIENT::OPENGL && outputs && outputs->GetCount() != 0 && number <= outputs->GetMaxNumber(); ++number)
    {
        // Usage is kept for each channel, so a register that holds a clip distance in just one of
        // its channels is found too.
        for (uint32_t channel = 0; outputs->IsDeclared(number) && channel < g_cChannelCount; ++channel)
            passesClipDistances = passesClipDistances ||
                                  outputs->GetUsage(number, static_cast<SHADER_CHANNEL>(channel)) == SHADER_USAGE::CLIP_DISTANCE;
    }
    return readsClipOrCull || passesClipDistances ? 2 : 1;
}

void CHullShader::DeclarePatchConstantSignature(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    DeclareOutputChannels(*m_data->patchConstantSignature, number, usage, 0, mask);
}

// The count goes to the fork phase begun last, even if a join phase has been begun since. The join
// variant and the two instance id methods work the same way.
void CHullShader::DeclareForkPhaseInstanceCount(uint32_t count)
{
    if (m_data->forks.current)
        m_data->forks.current->GetPhaseData().instanceCount = count;
}

void CHullShader::DeclareJoinPhaseInstanceCount(uint32_t count)
{
    if (m_data->joins.current)
        m_data->joins.current->GetPhaseData().instanceCount = count;
}

void CHullShader::DeclareForkInstanceID()
{
    if (m_data->forks.current)
        m_data->forks.current->GetPhaseData().readsInstanceId = true;
}

void CHullShader::DeclareJoinInstanceID()
{
    if (m_data->joins.current)
        m_data->joins.current->GetPhaseData().readsInstanceId = true;
}

void CHullShader::DeclarePrimitiveID()
{
    if (CHullPhase* phase = GetCurrentPhase())
        phase->GetProgramData().declaresPrimitiveId = true;
}

// Goes to the control-point phase whichever phase is current, as does DeclarePatchConstantOutput.
void CHullShader::DeclareOutputControlPointID()
{
    if (CHullControlPointPhase* phase = GetControlPointPhase())
        phase->GetPhaseData().readsOutputControlPointId = true;
}

void CHullShader::DeclarePatchConstantOutput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    if (CHullControlPointPhase* phase = GetControlPointPhase())
        DeclareOutputChannels(*phase->GetPhaseData().patchConstantOutputs, number, usage, 0, mask);
}

void CHullShader::DeclarePatchConstantInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    SHullPhaseGroup& joins = m_data->joins;
    // Ignored unless a join phase is current, so readsPatchConstants stays false for the forks.
    if (GetCurrentGroup() != &joins)
        return;
    DeclareInputChannels(*joins.current->GetPatchConstantInputDeclarations(), number, usage, mask);
    joins.readsPatchConstants = true;
}

void CHullShader::DeclareIndexedPatchConstantInput(uint32_t first, uint32_t last)
{
    if (GetCurrentGroup() == &m_data->joins)
        DeclareIndexedInputRange(*m_data->joins.current->GetPatchConstantInputDeclarations(), first, last);
}

// Fork and join phases both accept this; during a control-point phase it does nothing.
void CHullShader::DeclareOutputControlPointInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    SHullPhaseGroup* group = GetCurrentGroup();
    if (!group)
        return;
    DeclareInputChannels(*group->current->GetOutputControlPointInputDeclarations(), number, usage, mask);
    group->readsOutputControlPoints = true;
}

void CHullShader::DeclareIndexedOutputControlPointInput(uint32_t first, uint32_t last)
{
    if (SHullPhaseGroup* group = GetCurrentGroup())
        DeclareIndexedInputRange(*group->current->GetOutputControlPointInputDeclarations(), first, last);
}

void CHullShader::DeclareInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    // Recorded for the whole shader, even when no phase is current to take the declaration.
    m_data->declaredInputMask |= RegisterBit(number);
    if (CHullPhase* phase = GetCurrentPhase())
        phase->DeclareInput(number, usage, mask);
}

void CHullShader::DeclareOutput(uint32_t number, SHADER_USAGE usage, uint32_t usageIndex, SHADER_MASK mask)
{
    if (CHullPhase* phase = GetCurrentPhase())
        phase->DeclareOutput(number, usage, usageIndex, mask);
    if (SHullPhaseGroup* group = GetCurrentGroup())
    {
        // The repeated bits must be computed before outputMask is updated, or every first
        // declaration would count as a repeat. Declaring register 2 sets outputMask to 4;
        // declaring it again sets repeatedOutputMask to 4. The second declaration may come from
        // another phase of the group or from the same one.
        group->repeatedOutputMask |= group->outputMask & RegisterBit(number);
        group->outputMask |= RegisterBit(number);
    }
}

void CHullShader::DeclareTemporaryRegisters(uint32_t count)
{
    // The maximum over all phases is kept because subroutines belong to none of them.
    // PassInstanceIdsToSubroutines takes its extra register from the end of this range.
    m_data->maxTemporaryCount = std::max(m_data->maxTemporaryCount, count);
    if (CHullPhase* phase = GetCurrentPhase())
        phase->DeclareTemporaryRegisters(count);
}

void CHullShader::DeclareIndexedInput(uint32_t first, uint32_t last)
{
    if (CHullPhase* phase = GetCurrentPhase())
        phase->DeclareIndexedInput(first, last);
}

void CHullShader::DeclareIndexedOutput(uint32_t first, uint32_t last)
{
    if (CHullPhase* phase = GetCurrentPhase())
        phase->DeclareIndexedOutput(first, last);
}

void CHullShader::DeclareTemporaryRegister(uint32_t number)
{
    if (CHullPhase* phase = GetCurrentPhase())
        phase->DeclareTemporaryRegister(number);
}

void CHullShader::DeclareIndexedTemporaryArray(uint32_t array, uint32_t size)
{
    if (CHullPhase* phase = GetCurrentPhase())
        phase->DeclareIndexedTemporaryArray(array, size);
}

void CHullShader::MarkIndexedTemporaryArrayChannel(uint32_t array, uint32_t row, SHADER_CHANNEL channel)
{
    if (CHullPhase* phase = GetCurrentPhase())
        phase->MarkIndexedTemporaryArrayChannel(array, row, channel);
}

void CHullShader::AddIndexedTemporaryArrayMask(uint32_t array, SHADER_MASK mask)
{
    if (CHullPhase* phase = GetCurrentPhase())
        phase->AddIndexedTemporaryArrayMask(array, mask);
}

void CHullShader::MarkIndexedTemporaryArrayWrittenThroughRegister(uint32_t array)
{
    if (CHullPhase* phase = GetCurrentPhase())
        phase->MarkIndexedTemporaryArrayWrittenThroughRegister(array);
}

ErrorCode CHullShader::AppendInstruction(CShaderInstruction& instruction, SDebugLocation location)
{
    SHullShaderData& data = *m_data;
    const IL_OPCODE opcode = instruction.GetOpcode();
    // The depth is tracked for every instruction, including those dropped below, since the test
    // for the end of a subroutine depends on it.
    UpdateIlNestingDepth(opcode, data.nesting);

    // Every phase gets an END of its own when the phases are prepared.
    if (opcode == IL_OPCODE::END)
        return ErrorCode::Ok();
    // The flag is set before the test below, so the label itself already lands in the subroutine
    // list.
    if (opcode == IL_OPCODE::LABEL || opcode == IL_OPCODE::LABEL_BODY)
        data.isInSubroutine = data.hasSubroutines = true;
    if (!data.isInSubroutine)
    {
        // Instructions that arrive before any phase is begun are dropped without an error.
        CHullPhase* phase = GetCurrentPhase();
        return phase ? phase->AppendInstruction(instruction, location) : ErrorCode::Ok();
    }

    // Only a return outside all nested blocks closes a subroutine. In LABEL, IF, RETURN, ENDIF,
    // RETURN the first return is inside the IF and the second one ends it. The closing return is
    // still appended, and what follows it goes to the current phase until the next label.
    if ((opcode == IL_OPCODE::RETURN || opcode == IL_OPCODE::RETURN_BODY) && data.nesting.IsTopLevel())
        data.isInSubroutine = false;
    return data.subroutines->Append(instruction);
}

ErrorCode CHullShader::InstrumentNextInstruction()
{
    CHullPhase* phase = GetCurrentPhase();
    return AdvanceInstrumentation(phase ? &phase->GetMainList() : nullptr,
                                  m_data->currentPhaseKind == HULL_PHASE_KIND::CONTROL_POINT);
}

// Before a control-point phase exists this is the shader's own table, so a reference must not be
// kept across BeginControlPointPhase. The same holds for GetOptions.
SSwitchTable& CHullShader::GetSwitches()
{
    return GetControlPointPhase() ? GetControlPointPhase()->GetSwitches() : CShader::GetSwitches();
}

SOptionTable& CHullShader::GetOptions()
{
    return GetControlPointPhase() ? GetControlPointPhase()->GetOptions() : CShader::GetOptions();
}

ErrorCode CHullShader::CompressDeclarations()
{
    TARN_TRY(CShader::CompressDeclarations());
    // The patch-constant signature lives in the hull data, so it is compressed here, after the
    // declarations that the base class handles.
    return CompressAll(m_data->patchConstantSignature);
}

// Synchronization outweighs everything else, including the workaround and a missing phase.
// Otherwise a phase of 64 instructions is still short and one of 65 is not.
bool CHullShader::IsControlPointPhaseShort() const
{
    if (m_data->synchronizesPatch)
        return false;
    const CHullControlPointPhase* phase = GetControlPointPhase();
    return Has(WORKAROUND::SHORT_HULL_CONTROL_POINT_PHASE) || !phase || phase->GetInstructionCount() <= g_cMaxShortPhaseLength;
}

/// Eight patches to a thread pay when most of the work is per patch, if the payload can hold their vertex handles.
bool CHullShader::PrefersEightPatches() const
{
    constexpr uint32_t maxVertexHandles = 29; // the primitive id takes the place of one

    const CHullControlPointPhase* controlPoints = GetControlPointPhase();
    if (!controlPoints || controlPoints->GetPhaseData().isPassThrough || !IsControlPointPhaseShort())
        return false;
    // A tie counts against eight patches: 40 instructions in the fork and join phases need fewer
    // than 40 in the control-point phase.
    if (CountInstructions(m_data->forks) + CountInstructions(m_data->joins) <= controlPoints->GetInstructionCount())
        return false;
    const CHullPhase* lastPatchPhase = m_data->forks.current ? m_data->forks.current : m_data->joins.current;
    const bool readsPrimitiveId = controlPoints->GetProgramData().declaresPrimitiveId ||
                                  (lastPatchPhase && lastPatchPhase->GetProgramData().declaresPrimitiveId);
    // The flag is subtracted as 0 or 1, so the limit is 29 control points, or 28 when the
    // primitive id is read.
    return m_data->inputControlPointCount <= maxVertexHandles - readsPrimitiveId;
}

HULL_DISPATCH_MODE CHullShader::ChooseDispatchMode() const
{
    constexpr uint32_t lanesPerDualPatch = 4;

    if (GetRenderCoreFamily() < RENDER_CORE_FAMILY::LOOM_D)
        return HULL_DISPATCH_MODE::SINGLE_PATCH;
    if (PrefersEightPatches())
        return HULL_DISPATCH_MODE::EIGHT_PATCH;
    // The widest need decides: 3 points in, 3 out and 4 fork instances fit a dual patch, while a
    // fifth instance forces a single one. The instance totals are meaningful only once
    // NumberInstances has run.
    const uint32_t lanes = std::max({m_data->inputControlPointCount, m_data->outputControlPointCount,
                                     m_data->forks.totalInstances, m_data->joins.totalInstances});
    return lanes <= lanesPerDualPatch ? HULL_DISPATCH_MODE::DUAL_PATCH : HULL_DISPATCH_MODE::SINGLE_PATCH;
}

bool CHullShader::IsInputPayloadLarge(uint32_t controlPointCount, HULL_DISPATCH_MODE mode) const
{
    constexpr uint32_t singlePatchLimit = 128;
    constexpr uint32_t multiPatchLimit = 110;

    if (m_data->synchronizesPatch)
        return true;
    // Registers are counted up to the highest number, in pairs: a highest register of 9 gives 10,
    // and with 3 control points 30. That is 60 for a dual patch, which fits, but 120 for eight
    // patches, which is over 110. The sum is done in 64 bits so that large counts cannot wrap.
    const uint64_t registers = RoundUp(uint64_t{GetInputSignature()->GetMaxNumber()} + 1, 2) * controlPointCount;
    switch (mode)
    {
    case HULL_DISPATCH_MODE::SINGLE_PATCH: return registers > singlePatchLimit;
    case HULL_DISPATCH_MODE::DUAL_PATCH: return 2 * registers > multiPatchLimit;
    case HULL_DISPATCH_MODE::EIGHT_PATCH: return 4 * registers > multiPatchLimit;
    }
    return false;
}

uint32_t CHullShader::GetPushedInputRegisterCount() const
{
    const CShaderOutputDecl* inputs = GetInputSignature();
    // The rounding matches IsInputPayloadLarge, so the size judged there agrees with the registers
    // pushed: a highest register of 4 gives 6 in both.
    return inputs && inputs->GetCount() != 0 ? RoundUp(inputs->GetMaxNumber() + 1, 2u) : 0;
}

bool CHullShader::AnyPhaseUsesPrimitiveId() const
{
    return AnyPhase([](const CHullPhase& phase) { return phase.GetProgramData().declaresPrimitiveId; });
}

} // namespace TARN
