/*
 * Answers questions about a shader's declarations and drives the translation of one function at a
 * time. The free functions look entries up for a shader or declaration set that may be null, and
 * the class methods apply them to the shader that the layer holds. Translation first records the
 * current function, since the main-function test compares against it, and then makes sure that the
 * instruction list is expanded. The body goes into the block one instruction at a time, between
 * the stage's prologue and epilogue for the main function, and a last pass over the block maps
 * destinations to fixed registers.
 */
#include "translate/stages/stage_layer.h"

#include "compiler/shader/shader.h"
#include "il/instruction_list.h"
#include "il/output_decl.h"
#include "regalloc/register_map.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_decl.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>

namespace TARN
{

// The shader and key are kept as plain pointers that the layer doesn't release, so both must stay
// valid for as long as the layer is asked about them.
CStageLayer::CStageLayer(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t executionWidth,
                         CRegisterMap& registerMap, CShader* shader, const SStageKey* stageKey, uint32_t firstLabel)
    : CStageFlowTranslator(workarounds, platform, executionWidth, registerMap, firstLabel), m_shader(shader), m_stageKey(stageKey)
{
}

// ---- Declarations

namespace
{

/// The declarations of the file, or null where the shader has none of it.
const CShaderResourceDecl* FindDeclarations(const CShader* shader, IL_REGISTER_TYPE file)
{
    if (!shader)
        return nullptr;
    return file == IL_REGISTER_TYPE::RESOURCE ? shader->GetResourceDeclarations()
           : file == IL_REGISTER_TYPE::UAV    ? shader->GetViewDeclarations()
                                              : nullptr;
}

// The entry is copied into the caller's `element` and the result points at that copy, so it is
// valid only as long as the caller's variable. Null means a missing shader, another register file
// or an undeclared index, and `element` is then left untouched.
const SShaderResourceDeclType* FindResource(const CShader* shader, IL_REGISTER_TYPE file, uint32_t index,
                                            SShaderResourceDeclType& element)
{
    const CShaderResourceDecl* declarations = FindDeclarations(shader, file);
    if (!declarations || !declarations->IsDeclared(index))
        return nullptr;
    element = declarations->GetResourceDeclElement(index);
    return &element;
}

} // namespace

SHADER_RESOURCE_TYPE GetDeclaredResourceType(const CShader* shader, IL_REGISTER_TYPE file, uint32_t index)
{
    SShaderResourceDeclType element;
    const auto* found = FindResource(shader, file, index, element);
    return found ? found->resourceType : SHADER_RESOURCE_TYPE::NONE;
}

SHADER_RESOURCE_RETURN_TYPE GetDeclaredReturnType(const CShader* shader, IL_REGISTER_TYPE file, uint32_t index)
{
    SShaderResourceDeclType element;
    const auto* found = FindResource(shader, file, index, element);
    return found ? found->returnType : SHADER_RESOURCE_RETURN_TYPE{};
}

uint32_t GetDeclaredStride(const CShader* shader, IL_REGISTER_TYPE file, uint32_t index)
{
    // This test has to come before the lookup: FindResource also gives null for other files, so
    // without it they would answer 0, the same as an undeclared resource, instead of the no-stride
    // value.
    if (file != IL_REGISTER_TYPE::RESOURCE && file != IL_REGISTER_TYPE::UAV)
        return g_cNoResourceStride;
    SShaderResourceDeclType element;
    const auto* found = FindResource(shader, file, index, element);
    return found ? found->stride : 0;
}

bool HasDeclarations(const CShaderDecl* declarations)
{
    return declarations && declarations->GetCount() != 0;
}

uint32_t CountDeclarations(const CShaderDecl* declarations)
{
    return declarations ? declarations->GetCount() : 0;
}

uint32_t CountUpToHighest(const CShaderDecl* declarations)
{
    // Declared numbers 0 and 5 give 6, gaps included. An empty set answers 0 without its highest
    // number being read, as adding one to that could count a register that isn't there.
    return HasDeclarations(declarations) ? declarations->GetMaxNumber() + 1 : 0;
}

bool IsPairDeclared(const CShaderDecl& declarations, uint32_t first)
{
    return declarations.IsDeclared(first) || declarations.IsDeclared(first + 1);
}

bool TakesInputPlace(const CShaderDecl& inputs, bool pairsRegisters, uint32_t number)
{
    // Subtracting the remainder finds the first register of the pair: number 5 asks about 4 and 5,
    // and so does number 4.
    return pairsRegisters ? IsPairDeclared(inputs, number - number % 2) : inputs.IsDeclared(number);
}

uint32_t CountInputPlaces(const CShaderDecl* inputs, bool pairsRegisters, uint32_t end)
{
    // A pair takes its two places even where only its first register is declared.
    const uint32_t registers = CountUpToHighest(inputs);
    // With inputs 0 and 5 declared, `registers` is 6. Unpaired, the places are 2. Paired, numbers
    // 0, 1, 4 and 5 count, which makes 4, and an `end` of 4 gives 2, the place of register 4. If
    // only input 4 is declared, rounding 5 up to 6 lets its partner count too.
    const uint32_t last = std::min(end, pairsRegisters ? RoundUp(registers, 2u) : registers);
    uint32_t places = 0;
    // A null `inputs` makes `last` 0, so the loop body, which dereferences it, doesn't run.
    for (uint32_t number = 0; number < last; ++number)
        places += TakesInputPlace(*inputs, pairsRegisters, number) ? 1 : 0;
    return places;
}

bool IsColourOutput(const CShaderOutputDecl& outputs, uint32_t number)
{
    // Usage is stored per channel, so one output can mix a colour with something else; a single
    // matching channel is enough.
    return std::ranges::any_of(g_cChannels,
                               [&](SHADER_CHANNEL channel) { return IsColourUsage(outputs.GetUsage(number, channel)); });
}

SHADER_RESOURCE_TYPE CStageLayer::GetResourceDeclType(uint32_t resource) const
{
    return GetDeclaredResourceType(m_shader, IL_REGISTER_TYPE::RESOURCE, resource);
}

SHADER_RESOURCE_TYPE CStageLayer::GetViewResourceType(uint32_t view) const
{
    return GetDeclaredResourceType(m_shader, IL_REGISTER_TYPE::UAV, view);
}

SHADER_RESOURCE_RETURN_TYPE CStageLayer::GetResourceDeclReturnType(uint32_t resource) const
{
    return GetDeclaredReturnType(m_shader, IL_REGISTER_TYPE::RESOURCE, resource);
}

SHADER_RESOURCE_RETURN_TYPE CStageLayer::GetViewReturnType(uint32_t view) const
{
    return GetDeclaredReturnType(m_shader, IL_REGISTER_TYPE::UAV, view);
}

uint32_t CStageLayer::GetResourceStride(uint32_t index, IL_REGISTER_TYPE file) const
{
    return GetDeclaredStride(m_shader, file, index);
}

bool CStageLayer::IsOutputIndexed(uint32_t output) const
{
    const CShaderOutputDecl* outputs = (m_shader ? m_shader->GetOutputDeclarations() : nullptr);
    return outputs && outputs->IsIndexed(output);
}

uint32_t CStageLayer::GetInputCount() const
{
    const CShaderInputDecl* inputs = (m_shader ? m_shader->GetInputDeclarations() : nullptr);
    return CountDeclarations(inputs);
}

uint32_t CStageLayer::GetOutputCount() const
{
    const CShaderOutputDecl* outputs = (m_shader ? m_shader->GetOutputDeclarations() : nullptr);
    return CountDeclarations(outputs);
}

bool CStageLayer::IsInputDeclared(uint32_t input) const
{
    const CShaderInputDecl* inputs = (m_shader ? m_shader->GetInputDeclarations() : nullptr);
    return inputs && inputs->IsDeclared(input);
}

bool CStageLayer::IsOutputDeclared(uint32_t output) const
{
    const CShaderOutputDecl* outputs = (m_shader ? m_shader->GetOutputDeclarations() : nullptr);
    return outputs && outputs->IsDeclared(output);
}

uint32_t CStageLayer::GetMaxInputNumber() const
{
    const CShaderInputDecl* inputs = (m_shader ? m_shader->GetInputDeclarations() : nullptr);
    // A result of 0 is ambiguous: it is given without a shader or declarations, and also when
    // register 0 is the highest one declared. GetInputCount tells the two apart.
    return inputs ? inputs->GetMaxNumber() : 0;
}

uint32_t CStageLayer::GetMaxOutputNumber() const
{
    const CShaderOutputDecl* outputs = (m_shader ? m_shader->GetOutputDeclarations() : nullptr);
    return outputs ? outputs->GetMaxNumber() : 0;
}

bool CStageLayer::UsesProgramOptionFlags() const
{
    if (!m_shader)
        return false;
    const SShaderProgramData& program = m_shader->GetProgramData();
    return program.hasOptionOverride || program.isRefactoringForbidden || program.isCallDepthLimited;
}

// ---- Functions

ErrorCode CStageLayer::TranslateFunction(CShaderFunction& function, CIRInstructionList& block, CRegisterNumbering& numbering,
                                         std::span<uint32_t> fixedRegisters)
{
    CShaderInstructionList* list = function.GetInstructions();
    // Must precede the IsMainFunction call below, which would otherwise judge the function
    // translated before this one.
    SetCurrentFunction(function);
    TARN_TRY_ALLOC(list);
    // A compressed list is expanded only while it holds no instructions, so translating the same
    // function again, for instance at another width, doesn't expand it twice. The loop below reads
    // the count after this step.
    if (list->IsCompressed() && list->Instructions().empty())
        TARN_TRY(list->Expand());

    const bool isMain = IsMainFunction();
    if (isMain)
        TARN_TRY(EmitStagePrologue(block));
    for (uint32_t index = 0; index < list->GetCount(); ++index)
        TARN_TRY(TranslateBodyInstruction(index, *list, block));
    if (isMain)
        TARN_TRY(EmitStageEpilogue(block));
    // Runs once everything is in the block, so that the destinations written by the prologue and
    // epilogue are mapped along with those of the body.
    for (CIRInstruction& instruction : block)
        instruction.MapDestinationsToFixedRegisters(numbering, fixedRegisters);
    return ErrorCode::Ok();
}

bool CStageLayer::IsMainFunction() const
{
    const CShaderFunction* first = m_shader ? m_shader->GetFirstFunction() : nullptr;
    // Functions are compared by address. Where the shader has no first function, the answer is
    // true only until a current function is set, so TranslateFunction, which sets one first, then
    // emits neither prologue nor epilogue.
    return first ? first == m_currentFunction : m_currentFunction == nullptr;
}

uint32_t CStageLayer::GetCurrentFunctionId() const
{
    return m_currentFunction ? m_currentFunction->GetId() : 0;
}

} // namespace TARN
