#include "translate/stages/simd_stage_translator.h"

#include "compiler/shader/shader.h"
#include "il/instruction_list.h"
#include "il/output_decl.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>

namespace TARN
{

CSimdStageTranslator::CSimdStageTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                           SHADER_TYPE stage, CShader& shader, const SStageKey* stageKey,
                                           CSimdRegisterMap& registerMap, uint32_t stageDriverWord)
    : CInstructionTranslator(workarounds, platform, g_cStageSimdWidth, registerMap), m_stage(stage), m_shader(&shader),
      m_stageKey(stageKey), m_simdMap(&registerMap), m_stageDriverWord(stageDriverWord)
{
}

CSimdStageTranslator::~CSimdStageTranslator() = default;

ErrorCode CSimdStageTranslator::Initialize()
{
    TARN_TRY(CInstructionTranslator::Initialize());
    return CreateSimdTranslator(m_simd, GetWorkarounds(), GetPlatform(), GetExecutionWidth(), m_stage, *this, *m_simdMap);
}

// ---- Declarations

namespace
{

const SShaderResourceDeclType* FindResource(const CShaderResourceDecl* declarations, uint32_t index,
                                            SShaderResourceDeclType& element)
{
    if (!declarations || !declarations->IsDeclared(index))
        return nullptr;
    element = declarations->GetResourceDeclElement(index);
    return &element;
}

} // namespace

SHADER_RESOURCE_TYPE CSimdStageTranslator::GetResourceDeclType(uint32_t resource) const
{
    SShaderResourceDeclType element;
    const auto* found = FindResource(m_shader->GetResourceDeclarations(), resource, element);
    return found ? found->resourceType : SHADER_RESOURCE_TYPE::NONE;
}

SHADER_RESOURCE_TYPE CSimdStageTranslator::GetViewResourceType(uint32_t view) const
{
    SShaderResourceDeclType element;
    const auto* found = FindResource(m_shader->GetViewDeclarations(), view, element);
    return found ? found->resourceType : SHADER_RESOURCE_TYPE::NONE;
}

SHADER_RESOURCE_RETURN_TYPE CSimdStageTranslator::GetResourceDeclReturnType(uint32_t resource) const
{
    SShaderResourceDeclType element;
    const auto* found = FindResource(m_shader->GetResourceDeclarations(), resource, element);
    return found ? found->returnType : SHADER_RESOURCE_RETURN_TYPE{};
}

SHADER_RESOURCE_RETURN_TYPE CSimdStageTranslator::GetViewReturnType(uint32_t view) const
{
    SShaderResourceDeclType element;
    const auto* found = FindResource(m_shader->GetViewDeclarations(), view, element);
    return found ? found->returnType : SHADER_RESOURCE_RETURN_TYPE{};
}

uint32_t CSimdStageTranslator::GetResourceStride(uint32_t index, IL_REGISTER_TYPE file) const
{
    const CShaderResourceDecl* declarations = nullptr;
    if (file == IL_REGISTER_TYPE::RESOURCE)
        declarations = m_shader->GetResourceDeclarations();
    else if (file == IL_REGISTER_TYPE::UAV)
        declarations = m_shader->GetViewDeclarations();
    else
        return g_cNoResourceStride;
    SShaderResourceDeclType element;
    const auto* found = FindResource(declarations, index, element);
    return found ? found->stride : 0;
}

bool CSimdStageTranslator::IsOutputIndexed(uint32_t output) const
{
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    return outputs && outputs->IsIndexed(output);
}

uint32_t CSimdStageTranslator::GetInputCount() const
{
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    return inputs ? inputs->GetCount() : 0;
}

uint32_t CSimdStageTranslator::GetOutputCount() const
{
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    return outputs ? outputs->GetCount() : 0;
}

bool CSimdStageTranslator::IsInputDeclared(uint32_t input) const
{
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    return inputs && inputs->IsDeclared(input);
}

bool CSimdStageTranslator::IsOutputDeclared(uint32_t output) const
{
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    return outputs && outputs->IsDeclared(output);
}

uint32_t CSimdStageTranslator::GetMaxInputNumber() const
{
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    return inputs ? inputs->GetMaxNumber() : 0;
}

uint32_t CSimdStageTranslator::GetMaxOutputNumber() const
{
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    return outputs ? outputs->GetMaxNumber() : 0;
}

bool CSimdStageTranslator::UsesProgramOptionFlags() const
{
    const SShaderProgramData& program = m_shader->GetProgramData();
    return program.hasOptionOverride || program.isRefactoringForbidden || program.isCallDepthLimited;
}

void CSimdStageTranslator::RecordConditionalDepth(uint32_t depth)
{
    m_flow.maxConditionalDepth = std::max(m_flow.maxConditionalDepth, depth);
}

void CSimdStageTranslator::RecordLoopDepth(uint32_t depth)
{
    m_flow.maxLoopDepth = std::max(m_flow.maxLoopDepth, depth);
}

// ---- Functions

bool CSimdStageTranslator::IsMainFunction() const
{
    const CShaderFunction* first = m_shader->GetFirstFunction();
    return first ? first == m_currentFunction : m_currentFunction == nullptr;
}

uint32_t CSimdStageTranslator::GetCurrentFunctionId() const
{
    return m_currentFunction ? m_currentFunction->GetId() : 0;
}

ErrorCode CSimdStageTranslator::BeginFunction(CShaderFunction& function, CIRInstructionList& block)
{
    CShaderInstructionList* list = function.GetInstructions();
    TARN_TRY_ALLOC(list);
    if (list->IsCompressed() && list->Instructions().empty())
        TARN_TRY(list->Expand());
    m_currentFunction = &function;

    const bool isMain = IsMainFunction();
    if (isMain)
        TARN_TRY(EmitStagePrologue(block));
    for (uint32_t index = 0; index < list->GetCount(); ++index)
        TARN_TRY(TranslateInstruction(index, *list, block));
    if (isMain)
        TARN_TRY(EmitStageEpilogue(block));
    for (CIRInstruction& instruction : block)
        instruction.MapDestinationsToFixedRegisters(*m_simdMap, m_simdMap->FixedRegisters());
    return ErrorCode::Ok();
}

ErrorCode CSimdStageTranslator::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                     CIRInstructionList& block)
{
    const CShaderInstruction* il = index < list.GetCount() ? list.GetAt(index) : nullptr;
    if (il)
        block.SetId(il->GetProfileInstructionIndex());
    TARN_TRY(m_simd->TranslateInstruction(index, list, block));
    if (!il)
        return ErrorCode{0};
    m_simd->InvalidateOperandRegisters(*il);
    return ErrorCode::Ok();
}

} // namespace TARN
