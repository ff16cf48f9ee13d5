#include "translate/stages/pixel/pixel_translator.h"

#include "compiler/shader/stages/pixel_shader.h"
#include "il/instruction_list.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "translate/stages/stage_translators.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

namespace TARN
{

// ---- Labels

ErrorCode CStageFlowRecords::PushLoopLabels()
{
    const uint32_t head = AllocateLabelNumber();
    const uint32_t latch = AllocateLabelNumber();
    const uint32_t exit = AllocateLabelNumber();
    TARN_TRY(CheckLabelLimit());
    TARN_TRY_ALLOC(m_headLabels.Push(head));
    TARN_TRY_ALLOC(m_latchLabels.Push(latch));
    return ErrorCode::Allocated(m_exitLabels.Push(exit));
}

ErrorCode CStageFlowRecords::PopLoopLabels()
{
    TARN_REQUIRE(!m_headLabels.IsEmpty() && !m_latchLabels.IsEmpty() && !m_exitLabels.IsEmpty());
    m_headLabels.Pop();
    m_latchLabels.Pop();
    m_exitLabels.Pop();
    return ErrorCode::Ok();
}

ErrorCode CStageFlowRecords::PushNewLabel(CSmallStack<uint32_t>& stack)
{
    uint32_t label = 0;
    TARN_TRY(AllocateLabel(label));
    return ErrorCode::Allocated(stack.Push(label));
}

ErrorCode CStageFlowRecords::PopLabel(CSmallStack<uint32_t>& stack)
{
    TARN_REQUIRE(!stack.IsEmpty());
    stack.Pop();
    return ErrorCode::Ok();
}

ErrorCode CStageFlowRecords::GetKeyedLabel(uint32_t key, uint32_t& label)
{
    if (m_labels.Find(key, label))
        return ErrorCode::Ok();
    TARN_TRY(AllocateLabel(label));
    return ErrorCode::Allocated(m_labels.Insert(key, label));
}

// ---- Construction

CPixelShaderTranslator::CPixelShaderTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                               uint32_t simdWidth, CPixelShader& shader, const SPixelShaderInputState& inputState,
                                               CSimdRegisterMapPixel& registerMap)
    : CInstructionTranslator(workarounds, platform, simdWidth, registerMap), m_shader(&shader), m_inputState(&inputState),
      m_pixelMap(&registerMap)
{
}

ErrorCode CPixelShaderTranslator::Initialize()
{
    TARN_TRY(CInstructionTranslator::Initialize());
    return CreateSimdTranslator(m_simd, GetWorkarounds(), GetPlatform(), GetExecutionWidth(), SHADER_TYPE::PIXEL, *this,
                                *m_pixelMap);
}

SPixelShaderData& CPixelShaderTranslator::PixelData() const
{
    return m_shader->GetPixelData();
}

CShader* CPixelShaderTranslator::GetShader() const
{
    return m_shader;
}

// ---- Pipeline state

namespace
{

constexpr uint32_t g_cStateBits = 32;

/// Entry `index` of a per-sampler table of the input state; false or 0 beyond the samplers.
template <class Value, size_t Count>
Value StateEntry(const Value (&table)[Count], uint32_t index)
{
    return index < Count && index < g_cStateBits ? table[index] : Value{};
}

} // namespace

bool CPixelShaderTranslator::SamplerNeedsReturnConversion(uint32_t sampler) const
{
    return StateEntry(m_inputState->convertsFromYuv, sampler) != 0;
}

uint32_t CPixelShaderTranslator::GetSamplerYuvStandard(uint32_t sampler) const
{
    return SamplerNeedsReturnConversion(sampler) ? StateEntry(m_inputState->yuvStandards, sampler) & 3 : 0;
}

uint32_t CPixelShaderTranslator::GetSamplerReturnSwizzleMode(uint32_t sampler) const
{
    return SamplerNeedsReturnConversion(sampler) ? StateEntry(m_inputState->returnSwizzleModes, sampler) & 1 : 0;
}

bool CPixelShaderTranslator::UsesSamplerSecondResponse(uint32_t sampler) const
{
    return StateEntry(m_inputState->usesSecondResponse, sampler) != 0;
}

uint32_t CPixelShaderTranslator::GetSamplerSecondResponseMode(uint32_t sampler) const
{
    return UsesSamplerSecondResponse(sampler) ? StateEntry(m_inputState->secondResponseModes, sampler) & 3 : 0;
}

bool CPixelShaderTranslator::IgnoresSamplerLevelOfDetail(uint32_t) const
{
    // No input state asks for the level of detail to be dropped.
    return false;
}

uint32_t CPixelShaderTranslator::GetPixelInputMode(uint32_t input) const
{
    return static_cast<uint32_t>(StateEntry(m_inputState->extraResourceKinds, input)) & 3;
}

void CPixelShaderTranslator::MapPixelInput(uint32_t input, uint32_t& first, uint32_t& second) const
{
    // The input state gives the planes of a resource no registers of their own: each stands for itself.
    first = second = input;
}

// ---- Declarations

const CShaderSamplerDecl* CPixelShaderTranslator::GetStageSamplerDeclarations() const
{
    return m_shader->GetSamplerDeclarations();
}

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

SHADER_RESOURCE_TYPE CPixelShaderTranslator::GetResourceDeclType(uint32_t resource) const
{
    SShaderResourceDeclType element;
    const auto* found = FindResource(m_shader->GetResourceDeclarations(), resource, element);
    return found ? found->resourceType : SHADER_RESOURCE_TYPE::NONE;
}

SHADER_RESOURCE_TYPE CPixelShaderTranslator::GetViewResourceType(uint32_t view) const
{
    SShaderResourceDeclType element;
    const auto* found = FindResource(m_shader->GetViewDeclarations(), view, element);
    return found ? found->resourceType : SHADER_RESOURCE_TYPE::NONE;
}

SHADER_RESOURCE_RETURN_TYPE CPixelShaderTranslator::GetResourceDeclReturnType(uint32_t resource) const
{
    SShaderResourceDeclType element;
    const auto* found = FindResource(m_shader->GetResourceDeclarations(), resource, element);
    return found ? found->returnType : SHADER_RESOURCE_RETURN_TYPE{};
}

SHADER_RESOURCE_RETURN_TYPE CPixelShaderTranslator::GetViewReturnType(uint32_t view) const
{
    SShaderResourceDeclType element;
    const auto* found = FindResource(m_shader->GetViewDeclarations(), view, element);
    return found ? found->returnType : SHADER_RESOURCE_RETURN_TYPE{};
}

uint32_t CPixelShaderTranslator::GetResourceStride(uint32_t index, IL_REGISTER_TYPE file) const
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

bool CPixelShaderTranslator::MayDiscardPixels() const
{
    return PixelData().discardsPixels || IsDiscardUsed();
}

bool CPixelShaderTranslator::IsOutputIndexed(uint32_t output) const
{
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    return outputs && outputs->IsIndexed(output);
}

bool CPixelShaderTranslator::TestInputElementFlag(uint32_t element) const
{
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    return inputs && element < inputs->GetInputDeclSize() && inputs->IsIndexed(element);
}

uint32_t CPixelShaderTranslator::GetMaxIndexedInputRegisterNum() const
{
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    return inputs ? inputs->GetMaxIndexedInputRegisterNum() : 0;
}

uint32_t CPixelShaderTranslator::GetNumIndexedInputRegisters() const
{
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    return inputs ? inputs->GetNumIndexedInputRegisters() : 0;
}

uint32_t CPixelShaderTranslator::GetOutputCount() const
{
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    return outputs ? outputs->GetCount() : 0;
}

bool CPixelShaderTranslator::IsOutputDeclared(uint32_t output) const
{
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    return outputs && outputs->IsDeclared(output);
}

uint32_t CPixelShaderTranslator::GetMaxOutputNumber() const
{
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    return outputs ? outputs->GetMaxNumber() : 0;
}

bool CPixelShaderTranslator::ReadsIndexedInputsFromMemory() const
{
    const bool isNarrow = m_pixelMap->GetRowCount() == 1 && m_pixelMap->GetInstanceCount() == 1 && GetExecutionWidth() == 8;
    return !(isNarrow && GetMaxIndexedInputRegisterNum() < 16);
}

bool CPixelShaderTranslator::UsesProgramOptionFlags() const
{
    const SShaderProgramData& program = m_shader->GetProgramData();
    return program.hasOptionOverride || program.isRefactoringForbidden || program.isCallDepthLimited;
}

// ---- Functions

bool CPixelShaderTranslator::IsMainFunction() const
{
    const CShaderFunction* first = m_shader->GetFirstFunction();
    return first ? first == m_function : m_function == nullptr;
}

uint32_t CPixelShaderTranslator::GetCurrentFunctionId() const
{
    return m_function ? m_function->GetId() : 0;
}

bool CPixelShaderTranslator::IsReturnLeftToStage() const
{
    return m_function && m_function->GetKind() == FUNCTION_KIND::PHASE;
}

void CPixelShaderTranslator::RecordConditionalDepth(uint32_t depth)
{
    m_flow.maxConditionalDepth = std::max(m_flow.maxConditionalDepth, depth);
}

void CPixelShaderTranslator::RecordLoopDepth(uint32_t depth)
{
    m_flow.maxLoopDepth = std::max(m_flow.maxLoopDepth, depth);
}

// ---- Translation

ErrorCode CPixelShaderTranslator::BeginFunction(CShaderFunction& function, CIRInstructionList& block)
{
    CShaderInstructionList* list = function.GetInstructions();
    TARN_TRY_ALLOC(list);
    if (m_shader->GetProgramData().allowsPixelEarlyOut)
        TARN_TRY(PlanDiscardEarlyOut(*list));
    else
    {
        m_isEarlyOutAllowed = false;
        m_earlyOutBudget = 0;
    }
    m_function = &function;
    m_functionIndex = m_shader->GetPhaseIndex(&function);

    const bool isStageFunction = IsMainFunction() || IsReturnLeftToStage();
    if (isStageFunction)
        TARN_TRY(EmitProgramPrologue(block));
    for (uint32_t index = 0; index < list->GetCount(); ++index)
        TARN_TRY(TranslateInstruction(index, *list, block));
    if (isStageFunction)
        TARN_TRY(EmitRenderTargetWrites(block, false));
    for (CIRInstruction& instruction : block)
        instruction.MapDestinationsToFixedRegisters(*m_pixelMap, m_pixelMap->FixedRegisters());
    return ErrorCode::Ok();
}

ErrorCode CPixelShaderTranslator::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                       CIRInstructionList& block)
{
    CShaderInstruction* il = index < list.GetCount() ? list.GetAt(index) : nullptr;
    if (!il)
        return ErrorCode{0};
    block.SetId(il->GetProfileInstructionIndex());

    ErrorCode status = ErrorCode::Ok();
    switch (il->GetOpcode())
    {
    case IL_OPCODE::MOV: {
        // A move that writes a whole output needs no saturation of its own while no discard can end the thread early:
        // the shader records the saturated output, and its render-target write clamps the colour.
        SShaderDestinationRegisterToken& destination = il->GetDestinationRegister(0);
        const SShaderProgramData& program = m_shader->GetProgramData();
        if (!program.hasPixelEarlyOut && !program.allowsPixelEarlyOut && destination.type == IL_REGISTER_TYPE::OUTPUT &&
            destination.writeMask == SHADER_MASK::XYZW)
            destination.saturate = 0;
        status = m_simd->TranslateInstruction(index, list, block);
        break;
    }
    case IL_OPCODE::DISCARD_CMP_F32:
    case IL_OPCODE::DISCARD_CMP_I32:
    case IL_OPCODE::DISCARD_CMP_U32: status = TranslateDiscardOnCompare(*il, block); break;
    case IL_OPCODE::DISCARD_IF: status = TranslateDiscardOnTest(*il, block); break;
    case IL_OPCODE::DISCARD_CMP_ANY_F32: status = TranslateDiscardCompareChannels(*il, block); break;
    case IL_OPCODE::EVAL_AT_OFFSET:
    case IL_OPCODE::EVAL_AT_SAMPLE:
    case IL_OPCODE::EVAL_AT_CENTROID: status = TranslateInterpolatorMessage(*il, block); break;
    case IL_OPCODE::SYNC: status = TranslateBarrier(*il, 0, block); break;
    case IL_OPCODE::LOAD_RENDER_TARGET:
    case IL_OPCODE::LOAD_RENDER_TARGET_MS: status = TranslateRenderTargetRead(*il, block); break;
    default: status = m_simd->TranslateInstruction(index, list, block); break;
    }
    if (status.Succeeded())
        m_simd->InvalidateOperandRegisters(*il);
    return status;
}

ErrorCode CPixelShaderTranslator::TranslateRenderTargetRead(const CShaderInstruction&, CIRInstructionList&)
{
    return ErrorCode::Ok();
}

// ---- The LoomA class

ErrorCode CPixelShaderTranslatorLoomA::TranslateInterpolatorMessage(const CShaderInstruction&, CIRInstructionList&)
{
    return TARN_FAIL("the interpolator messages are not built"); // UNBUILT: the pixel interpolator messages
}

ErrorCode CPixelShaderTranslatorLoomA::TranslateBarrier(const CShaderInstruction& il, uint32_t, CIRInstructionList& block)
{
    const CShaderResourceDecl* views = GetPixelShader().GetViewDeclarations();
    if (!views || views->GetCount() == 0)
        return ErrorCode::Ok();

    // Which kinds of view the fences must cover: those with a typed return, and the others.
    bool onlyTyped = true;
    bool noneTyped = true;
    for (uint32_t view = views->GetMinNumber(); view <= views->GetMaxNumber() && (onlyTyped || noneTyped); ++view)
    {
        if (!views->IsDeclared(view))
            continue;
        const uint32_t returnType = static_cast<uint32_t>(GetViewReturnType(view));
        const bool isTyped = returnType >= 1 && returnType <= 5;
        onlyTyped = onlyTyped && isTyped;
        noneTyped = noneTyped && !isTyped;
    }

    const uint32_t fence = il.GetHeader().control;
    CIRBuilder ir(block, GetPlatform(), &GetWorkarounds());
    CRefPtr<CIRBarrierInstructionLoomA> barrier;
    TARN_TRY(ir.Width(8)
                 .Rows(GetPixelRegisterMap().GetRowCount())
                 .Barrier(IR_OPCODE::SYNC, {IRRegister(GetPixelRegisterMap().GetHeaderRegister())}, &barrier));
    if (fence == g_cSyncGlobalViews || fence == g_cOrderedAccess)
    {
        // Typed views go through the render cache, the others through the data cache.
        const bool isMixed = !onlyTyped && !noneTyped;
        barrier->SetRenderCacheFence(!noneTyped || onlyTyped);
        barrier->SetDataCacheFence(!onlyTyped);
        barrier->SetFenceCommit(isMixed);
    }
    barrier->SetConditionalSend(fence == g_cOrderedAccess);
    return ErrorCode::Ok();
}

// ---- The factory

ErrorCode CreatePixelShaderTranslator(CRefPtr<CInstructionTranslator>& made, const SHardwareWorkarounds& workarounds,
                                      const PLATFORM_STR& platform, uint32_t simdWidth, CPixelShader& shader,
                                      const SPixelShaderInputState& inputState, CSimdRegisterMapPixel& registerMap)
{
    made = nullptr;
    CRefPtr<CPixelShaderTranslator> translator;
    switch (platform.renderCoreFamily)
    {
    case RENDER_CORE_FAMILY::LOOM_A:
        translator = MakeRef<CPixelShaderTranslatorLoomA>(workarounds, platform, simdWidth, shader, inputState, registerMap);
        break;
    case RENDER_CORE_FAMILY::LOOM_B:
        translator = MakeRef<CPixelShaderTranslatorLoomB>(workarounds, platform, simdWidth, shader, inputState, registerMap);
        break;
    case RENDER_CORE_FAMILY::LOOM_C:
    case RENDER_CORE_FAMILY::LOOM_D:
    case RENDER_CORE_FAMILY::NEWEST:
        return TARN_FAIL("no pixel stage class of this family is built"); // UNBUILT: the LoomC and LoomD pixel classes
    default: return TARN_FAIL("the pixel stage serves no such family");
    }
    TARN_TRY_ALLOC(translator);
    TARN_TRY(translator->Initialize());
    made = std::move(translator);
    return ErrorCode::Ok();
}

} // namespace TARN
