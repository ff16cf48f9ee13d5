// The frame of the compute stage layer: construction, the SIMD-path translator that it owns, and the declaration queries.
#include "translate/stages/compute/compute_translator.h"

#include "compiler/shader/stages/compute_shader.h"
#include "il/output_decl.h"
#include "ir/kinds/compute/compute_alu_instruction.h"
#include "translate/simd/simd_translator_factory.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{

// The shader, register map and kernel are kept as plain pointers to the caller's objects, so all
// three must outlive this translator. The same map goes to the base class and, with its compute
// type, into m_computeMap. m_simd stays null here until Initialize fills it.
CComputeShaderTranslator::CComputeShaderTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                   uint32_t simdWidth, CComputeShader& shader, uint32_t computeState,
                                                   CSimdRegisterMapCompute& registerMap, CNativeKernel& kernel)
    : CStageFlowTranslator(workarounds, platform, simdWidth, registerMap, 1), m_shader(&shader), m_computeMap(&registerMap),
      m_kernel(&kernel), m_computeState(computeState)
{
}

CComputeShaderTranslator::~CComputeShaderTranslator() = default;

ErrorCode CComputeShaderTranslator::Initialize()
{
    // The virtual call lets a derived layer supply its own SIMD-path translator. It can't move
    // into the constructor, where the call would stop at this class's version.
    return CreatePathTranslator(m_simd);
}

ErrorCode CComputeShaderTranslator::CreatePathTranslator(CRefPtr<CSimdTranslator>& made)
{
    // Passing *this makes this layer the one that the new translator asks its stage questions,
    // while m_simd holds the reference to the translator.
    return CreateSimdTranslator(made, GetWorkarounds(), GetPlatform(), GetExecutionWidth(), SHADER_TYPE::COMPUTE, *this,
                                *m_computeMap);
}

ErrorCode CComputeShaderTranslator::LayoutDeclaredArrays()
{
    // m_simd is null until Initialize has succeeded, so the arrays can be laid out only after it.
    TARN_REQUIRE(m_simd);
    m_simd->LayoutDeclaredArraysSimd();
    return ErrorCode::Ok();
}

CShader* CComputeShaderTranslator::GetShader() const
{
    return m_shader;
}

SThreadGroupShape CComputeShaderTranslator::GetThreadGroupShape() const
{
    const SComputeShaderData& data = m_shader->GetComputeData();
    // The size is handed over even when the shader declared none, so a reader must check
    // isDeclared before relying on it.
    return {.isDeclared = data.isGroupSizeDeclared, .layoutWord = m_computeState, .size = data.groupSize};
}

SLanes CComputeShaderTranslator::InstanceLanes(uint32_t instance) const
{
    const uint32_t width = GetExecutionWidth();
    // Up to 16 lanes, the instance number picks the lanes: width 16 with instance 1 stays instance
    // 1. A wider program is always placed at instance 0, so width 32 with instance 1 gives
    // instance 0 and width 32.
    return {.instance = width <= 16 ? instance : 0, .width = width, .rows = m_computeMap->GetRowCount()};
}

CIRBuilder CComputeShaderTranslator::InstanceIr(CIRInstructionList& block, uint32_t instance) const
{
    return CIRBuilder(block, GetPlatform(), &GetWorkarounds()).At(InstanceLanes(instance));
}

ErrorCode CComputeShaderTranslator::AppendAt(CIRInstructionList& block, uint32_t instance, CIRInstructionRef instruction) const
{
    // The check comes before the first dereference, so a factory's failed allocation can be passed
    // straight in.
    TARN_TRY_ALLOC(instruction);
    // Only the channel group is set here. Width and row count must already be in the instruction,
    // and the group must be set before the reference is moved into the block.
    instruction->SetChannelGroup(InstanceLanes(instance).ChannelGroup());
    return block.AppendInstruction(std::move(instruction));
}

ErrorCode CComputeShaderTranslator::EmitThreadIdCopy(CIRInstructionList& block, uint32_t instance, uint32_t target,
                                                     uint32_t source) const
{
    // For clients other than OpenCL a plain register copy is enough.
    if (m_shader->GetClient() != CLIENT::OPENCL)
        return InstanceIr(block, instance).Copy(IRRegister(target), IRRegister(source));
    CRefPtr<CIRComputeAluInstruction> widen;
    // The factory takes the full execution width and the map's row count because AppendAt adds
    // nothing but the channel group.
    TARN_TRY(CreateComputeAluInstruction(widen, block.Pool(), IR_OPCODE::ZERO_EXTEND_WORD, GetPlatform(), GetExecutionWidth(),
                                         m_computeMap->GetRowCount()));
    widen->SetDestinationRegister(0, target);
    widen->Source(0).SetRegister(source);
    return AppendAt(block, instance, std::move(widen));
}

// ---- Declarations

const CShaderResourceDecl* CComputeShaderTranslator::GetDeclarations(IL_REGISTER_TYPE file) const
{
    // An unlisted file gives null, which the lookups below treat like a set without declarations.
    switch (file)
    {
    case IL_REGISTER_TYPE::RESOURCE: return m_shader->GetResourceDeclarations();
    case IL_REGISTER_TYPE::UAV: return m_shader->GetViewDeclarations();
    case IL_REGISTER_TYPE::SHARED_MEMORY: return m_shader->GetStageSharedMemoryDeclarations();
    case IL_REGISTER_TYPE::PRIVATE_MEMORY: return m_shader->GetStageMemoryDeclarations();
    default: return nullptr;
    }
}

namespace
{

// Folds a missing set and an undeclared index into one answer. The null test must stay first,
// since it guards the call through the pointer.
bool IsDeclaredEntry(const CShaderResourceDecl* declarations, uint32_t index)
{
    return declarations && declarations->IsDeclared(index);
}

SHADER_RESOURCE_TYPE TypeOf(const CShaderResourceDecl* declarations, uint32_t index)
{
    // The entry is read only once it is known to be declared; otherwise the answer is NONE.
    return IsDeclaredEntry(declarations, index) ? declarations->GetResourceType(index) : SHADER_RESOURCE_TYPE::NONE;
}

SHADER_RESOURCE_RETURN_TYPE ReturnTypeOf(const CShaderResourceDecl* declarations, uint32_t index)
{
    return IsDeclaredEntry(declarations, index) ? declarations->GetReturnType(index) : SHADER_RESOURCE_RETURN_TYPE::NONE;
}

} // namespace

SHADER_RESOURCE_TYPE CComputeShaderTranslator::GetResourceDeclType(uint32_t index) const
{
    return TypeOf(GetDeclarations(IL_REGISTER_TYPE::RESOURCE), index);
}

SHADER_RESOURCE_TYPE CComputeShaderTranslator::GetViewResourceType(uint32_t index) const
{
    return TypeOf(GetDeclarations(IL_REGISTER_TYPE::UAV), index);
}

SHADER_RESOURCE_TYPE CComputeShaderTranslator::GetSharedMemoryResourceType(uint32_t index) const
{
    return TypeOf(GetDeclarations(IL_REGISTER_TYPE::SHARED_MEMORY), index);
}

// The fourth set is the private memory file.
SHADER_RESOURCE_TYPE CComputeShaderTranslator::GetFourthSetResourceType(uint32_t index) const
{
    return TypeOf(GetDeclarations(IL_REGISTER_TYPE::PRIVATE_MEMORY), index);
}

SHADER_RESOURCE_RETURN_TYPE CComputeShaderTranslator::GetResourceDeclReturnType(uint32_t index) const
{
    return ReturnTypeOf(GetDeclarations(IL_REGISTER_TYPE::RESOURCE), index);
}

SHADER_RESOURCE_RETURN_TYPE CComputeShaderTranslator::GetViewReturnType(uint32_t index) const
{
    return ReturnTypeOf(GetDeclarations(IL_REGISTER_TYPE::UAV), index);
}

SHADER_RESOURCE_RETURN_TYPE CComputeShaderTranslator::GetSharedMemoryReturnType(uint32_t index) const
{
    return ReturnTypeOf(GetDeclarations(IL_REGISTER_TYPE::SHARED_MEMORY), index);
}

SHADER_RESOURCE_RETURN_TYPE CComputeShaderTranslator::GetFourthSetReturnType(uint32_t index) const
{
    return ReturnTypeOf(GetDeclarations(IL_REGISTER_TYPE::PRIVATE_MEMORY), index);
}

uint32_t CComputeShaderTranslator::GetResourceStride(uint32_t index, IL_REGISTER_TYPE file) const
{
    // Private memory gets the no-stride value too, although GetDeclarations knows a set for it.
    if (file != IL_REGISTER_TYPE::RESOURCE && file != IL_REGISTER_TYPE::UAV && file != IL_REGISTER_TYPE::SHARED_MEMORY)
        return g_cNoResourceStride;
    const CShaderResourceDecl* declarations = GetDeclarations(file);
    // An undeclared entry gives 0, which differs from the answer for a file without strides only
    // as far as g_cNoResourceStride is not 0.
    return IsDeclaredEntry(declarations, index) ? declarations->GetResourceStride(index) : 0;
}

uint32_t CComputeShaderTranslator::GetResourceOffset(uint32_t index) const
{
    // Where the shader's layout placed the block in the group's shared memory.
    const CShaderResourceDecl* shared = GetDeclarations(IL_REGISTER_TYPE::SHARED_MEMORY);
    // A declared block placed at the start of shared memory also has offset 0, so the result
    // doesn't tell whether the block is declared.
    return IsDeclaredEntry(shared, index) ? shared->GetOffset(index) : 0;
}

bool CComputeShaderTranslator::IsOutputIndexed(uint32_t output) const
{
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    // The order matters: the set must exist and the output be declared before its indexing is
    // asked for.
    return outputs && outputs->IsDeclared(output) && outputs->IsIndexed(output);
}

bool CComputeShaderTranslator::TestInputElementFlag(uint32_t element) const
{
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    // The flag tested is whether the input element is indexed; a missing set or undeclared element
    // gives false.
    return inputs && inputs->IsDeclared(element) && inputs->IsIndexed(element);
}

// ---- Functions

bool CComputeShaderTranslator::IsMainFunction() const
{
    return m_currentFunction == m_shader->GetFirstFunction();
}

uint32_t CComputeShaderTranslator::GetCurrentFunctionId() const
{
    // m_currentFunction starts null and changes through SetCurrentFunction; while it is null the
    // id is 0.
    return m_currentFunction ? m_currentFunction->GetId() : 0;
}

} // namespace TARN
