// The life of a shader object, its settings and its source positions.
#include "compiler/shader/shader.h"

#include "il/indexed_temporary_decl.h"
#include "il/instruction_list.h"
#include "il/linkage_decl.h"
#include "il/output_decl.h"
#include "support/status.h"

#include <tarn/output_common.h>
#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

namespace TARN
{
namespace
{

constexpr uint32_t g_cDefaultConstantBufferCapacity = 16;

// A capacity of zero means that the stage has no such declaration: the owner is left as it was and
// the call succeeds.
template <class Declaration>
ErrorCode CreateIfWanted(COwnedPtr<Declaration>& owner, uint32_t capacity)
{
    return capacity != 0 ? CreateDeclaration(owner, capacity) : ErrorCode::Ok();
}

} // namespace

// Defined here and not in the header, which only forward-declares the classes that the record
// owns; destroying them needs their full definitions.
SShaderProgramData::SShaderProgramData() = default;
SShaderProgramData::~SShaderProgramData() = default;

CShader::CShader(CTarget* target, const SStageBindingInfo& bindingInfo, SHADER_VERSION_TYPE version, SHADER_TYPE stage)
    : m_version(version), m_stage(stage), m_target(target), m_bindingInfo(bindingInfo)
{
}

// Makes a clone that works on the source's program record, not on a copy, so a change through
// either shows in both. Switches, options and overrides are not taken over; CopySettingsFrom does
// that, and must follow Initialize, which clears them.
CShader::CShader(const CShader& source) : CShader(source.m_target, source.m_bindingInfo, source.m_version, source.m_stage)
{
    m_program = source.m_program;
    // Names the shader that owns the record, never a clone in between: if B is cloned from A and C
    // from B, C names A.
    m_programOwner = source.OwnsProgramData() ? &source : source.m_programOwner.Get();
    m_hash = source.m_hash;
    m_optimizerLevel = source.m_optimizerLevel;
    m_callMode = source.m_callMode;
    m_instrumentation = source.m_instrumentation;
    // Without a block, only the value of first is carried over. The OpenGL mark is cleared last,
    // since copying the block may have brought it in.
    if (source.m_streamFlags.hasBlock)
        m_streamFlags = source.m_streamFlags;
    m_streamFlags.first = source.m_streamFlags.first;
    m_streamFlags.isFromOpenGL = false;
}

CShader::~CShader() = default;

ErrorCode CShader::Initialize()
{
    m_switches = {};
    m_options = {};
    m_overrides = {};
    // A clone stops here with its settings cleared: its program exists already, and it gets no
    // debug locations, which is why the methods that use them test the pointer.
    if (m_program)
        return ErrorCode::Ok();

    TARN_TRY(CreateProgramData());
    m_debugLocations = CShaderDebugLocationInfo::Create();
    return ErrorCode::Allocated(m_debugLocations != nullptr);
}

ErrorCode CShader::CreateProgramData()
{
    m_ownedProgram = MakeOwned<SShaderProgramData>();
    TARN_TRY_ALLOC(m_ownedProgram);
    m_program = m_ownedProgram.Get();

    SShaderProgramData& program = *m_program;
    TARN_TRY(CreateDeclaration(program.temporaries));
    TARN_TRY(CreateDeclaration(program.indexedTemporaryArrays));
    TARN_TRY(CreateDeclaration(program.resources, g_cResourceCapacity));
    TARN_TRY(CreateDeclaration(program.views, g_cResourceCapacity));
    TARN_TRY(CreateDeclaration(program.tgsm, 1u));
    TARN_TRY(CreateDeclaration(program.samplers, g_cSamplerCapacity));
    TARN_TRY(CreateDeclaration(program.constantRegisters, g_cConstantRegisterCount));
    // Without a target the capacity is 16; with one, the stage layout decides if the binding info
    // has it, and otherwise it is 16 again.
    TARN_TRY(
        CreateDeclaration(program.constantBuffers, m_target ? GetConstantBufferCapacity() : g_cDefaultConstantBufferCapacity));
    TARN_TRY(CreateDeclaration(program.interfaces));
    TARN_TRY(CreateDeclaration(program.functionTables));
    TARN_TRY(CreateDeclaration(program.functionBodies));

    program.mainList = CShaderInstructionList::Create(m_version);
    TARN_TRY_ALLOC(program.mainList);
    TARN_TRY(ResetFunctionLists());
    program.pushTable = CConstantPushTable::Create();
    return ErrorCode::Allocated(program.pushTable != nullptr);
}

ErrorCode CShader::CreateStageDeclarations(const SStageCapacities& capacities)
{
    // A clone uses the declarations of the owner; creating them again would replace what the owner
    // has declared.
    if (!OwnsProgramData())
        return ErrorCode::Ok();
    TARN_TRY(CreateIfWanted(m_program->inputs, capacities.inputs));
    TARN_TRY(CreateIfWanted(m_program->outputs, capacities.outputs));
    TARN_TRY(CreateIfWanted(m_program->inputSignature, capacities.inputSignature));
    return CreateIfWanted(m_program->outputSignature, capacities.outputSignature);
}

uint32_t CShader::GetConstantBufferCapacity() const
{
    return m_bindingInfo.HasStageLayout() ? m_bindingInfo.stageLayout.constantBuffers.Count() : g_cDefaultConstantBufferCapacity;
}

// The value is kept twice, as this shader's setting and under its stage in m_overrides.
// CopySettingsFrom copies both, which keeps them in step.
void CShader::SetCompilerSwitch(SWITCH which, uint32_t value)
{
    m_switches.Set(which, value);
    m_overrides.Set(m_stage, which, value);
}

void CShader::SetCompilerOption(OPTION which, uint32_t value)
{
    m_options.Set(which, value);
    m_overrides.Set(m_stage, which, value);
}

void CShader::CopySettingsFrom(const CShader& source)
{
    m_switches = source.m_switches;
    m_options = source.m_options;
    m_overrides = source.m_overrides;
}

void CShader::SetFloatDenormMode(TARN_FLOAT_PRECISION precision, TARN_FLOAT_DENORM_MODE mode)
{
    // A precision out of range is ignored here, and the getter answers UNSPECIFIED for it. The
    // modes live in the shared record, so setting one on a clone changes it for the owner too.
    if (const auto index = static_cast<uint32_t>(precision); index < g_cFloatPrecisionCount)
        m_program->floatDenormModes[index] = mode;
}

TARN_FLOAT_DENORM_MODE CShader::GetFloatDenormMode(TARN_FLOAT_PRECISION precision) const
{
    const auto index = static_cast<uint32_t>(precision);
    return index < g_cFloatPrecisionCount ? m_program->floatDenormModes[index] : TARN_FLOAT_DENORM_MODE::UNSPECIFIED;
}

bool CShader::KeepsFloatDenormals(TARN_FLOAT_PRECISION precision, RENDER_CORE_FAMILY family) const
{
    // Before LoomC the control register has a denormal bit for doubles alone: singles are flushed whatever the shader asks.
    if (precision == TARN_FLOAT_PRECISION::SINGLE && family < RENDER_CORE_FAMILY::LOOM_C)
        return false;
    // Only RETAIN counts as keeping denormals; an unspecified mode gives false.
    return GetFloatDenormMode(precision) == TARN_FLOAT_DENORM_MODE::RETAIN;
}

bool CShader::HasLocationInfo() const
{
    return GetInstrumentationMode() != INSTRUMENTATION_MODE::OFF || (m_debugLocations && !m_debugLocations->IsEmpty());
}

void CShader::FinalizeDebugLocations()
{
    if (m_debugLocations)
        m_debugLocations->Finalize();
}

ErrorCode CShader::CopyDebugLocations(const CShaderDebugLocationInfo* source)
{
    // Having nothing to copy from or into counts as success, so CopyInstructions does not fail for
    // a shader without debug locations.
    return m_debugLocations && source ? m_debugLocations->CopyFrom(*source) : ErrorCode::Ok();
}

} // namespace TARN
