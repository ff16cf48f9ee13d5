// Declaring a shader's resources, views, samplers and constant buffers, and resolving operands that name them.
#include "compiler/shader/shader.h"

#include "il/declared_numbers.h"
#include "support/memory.h"
#include "support/status.h"

#include <tarn/shader_binding_decl.h>

namespace TARN
{
namespace
{

/// The samplers that a message descriptor can name without an adjusted state pointer.
constexpr uint32_t g_cDirectSamplerCount = 16;

// The typed, raw and structured declarations all end here, for resources, views and shared memory
// alike, so a property that every surface needs belongs in this function.
void DeclareSurface(CShaderResourceDecl& surfaces, uint32_t slot, SHADER_RESOURCE_TYPE type,
                    SHADER_RESOURCE_RETURN_TYPE returnType)
{
    surfaces.Declare(slot);
    surfaces.SetResourceType(slot, type);
    surfaces.SetReturnType(slot, returnType);
}

// Raw and structured buffers both have the resource type BUFFER; only the return type tells them
// apart.
void DeclareRaw(CShaderResourceDecl& surfaces, uint32_t slot)
{
    DeclareSurface(surfaces, slot, SHADER_RESOURCE_TYPE::BUFFER, SHADER_RESOURCE_RETURN_TYPE::RAW);
}

void DeclareStructured(CShaderResourceDecl& surfaces, uint32_t slot, uint32_t stride)
{
    DeclareSurface(surfaces, slot, SHADER_RESOURCE_TYPE::BUFFER, SHADER_RESOURCE_RETURN_TYPE::STRUCTURED);
    surfaces.SetStride(slot, stride);
}

// Takes the base declaration, so it serves resources, views, samplers and constant buffers alike.
// The range forms below call it after the plain declaration, and from then on `slot` is the number
// of the range while the bounds name the registers, as ResolveResourceRange reads them.
void SetRange(CShaderResourceBaseDecl& declaration, uint32_t slot, const SRegisterBounds& bounds)
{
    declaration.SetBounds(slot, bounds.lower, bounds.upper);
    declaration.SetSpace(slot, bounds.space);
}

void SetOrdering(CShaderResourceDecl& views, uint32_t slot, SViewOrdering ordering)
{
    views.SetAccessCoherency(slot, ordering.isCoherent);
    views.SetRasterizerOrdered(slot, ordering.isRasterizerOrdered);
}

} // namespace

void CShader::DeclareResource(uint32_t slot, SHADER_RESOURCE_TYPE type, SHADER_RESOURCE_RETURN_TYPE returnType)
{
    DeclareSurface(*m_program->resources, slot, type, returnType);
}

void CShader::DeclareResourceRange(uint32_t slot, SHADER_RESOURCE_TYPE type, SHADER_RESOURCE_RETURN_TYPE returnType,
                                   const SRegisterBounds& bounds)
{
    DeclareResource(slot, type, returnType);
    SetRange(*m_program->resources, slot, bounds);
}

void CShader::DeclareRawBuffer(uint32_t slot)
{
    DeclareRaw(*m_program->resources, slot);
}

void CShader::DeclareRawBufferRange(uint32_t slot, const SRegisterBounds& bounds)
{
    DeclareRawBuffer(slot);
    SetRange(*m_program->resources, slot, bounds);
}

void CShader::DeclareStructuredBuffer(uint32_t slot, uint32_t stride)
{
    DeclareStructured(*m_program->resources, slot, stride);
}

void CShader::DeclareStructuredBufferRange(uint32_t slot, const SRegisterBounds& bounds, uint32_t stride)
{
    DeclareStructuredBuffer(slot, stride);
    SetRange(*m_program->resources, slot, bounds);
}

void CShader::DeclareUAV(uint32_t slot, SHADER_RESOURCE_TYPE type, SHADER_RESOURCE_RETURN_TYPE returnType, SViewOrdering ordering)
{
    // The surface format and access mode stay at the defaults of STypedViewFormat.
    DeclareUAVTyped(slot, {.type = type, .returnType = returnType}, ordering);
}

void CShader::DeclareUAVTyped(uint32_t slot, const STypedViewFormat& format, SViewOrdering ordering)
{
    CShaderResourceDecl& views = *m_program->views;
    DeclareSurface(views, slot, format.type, format.returnType);
    views.SetSurfaceFormat(slot, format.surfaceFormat);
    views.SetUAVAccessMode(slot, format.accessMode);
    SetOrdering(views, slot, ordering);
}

void CShader::DeclareUAVTypedRange(uint32_t slot, const SRegisterBounds& bounds, const STypedViewFormat& format,
                                   SViewOrdering ordering)
{
    DeclareUAVTyped(slot, format, ordering);
    SetRange(*m_program->views, slot, bounds);
}

void CShader::DeclareUAVRaw(uint32_t slot, SViewOrdering ordering)
{
    DeclareRaw(*m_program->views, slot);
    SetOrdering(*m_program->views, slot, ordering);
}

void CShader::DeclareUAVRawRange(uint32_t slot, const SRegisterBounds& bounds, SViewOrdering ordering)
{
    DeclareUAVRaw(slot, ordering);
    SetRange(*m_program->views, slot, bounds);
}

void CShader::DeclareUAVStructured(uint32_t slot, uint32_t stride, SViewOrdering ordering)
{
    DeclareStructured(*m_program->views, slot, stride);
    SetOrdering(*m_program->views, slot, ordering);
}

void CShader::DeclareUAVStructuredRange(uint32_t slot, const SRegisterBounds& bounds, uint32_t stride, SViewOrdering ordering)
{
    DeclareUAVStructured(slot, stride, ordering);
    SetRange(*m_program->views, slot, bounds);
}

void CShader::DeclareTGSMStructured(uint32_t slot, uint32_t stride)
{
    // Only the first block is declared, and only with a stride in whole 32-bit words: 12 is
    // accepted, 10 is not. Zero would pass the remainder test, so it is ruled out by itself. A
    // rejected call changes nothing and reports nothing.
    if (m_program->tgsm->GetCount() == 0 && stride != 0 && stride % sizeof(uint32_t) == 0)
        DeclareStructured(*m_program->tgsm, slot, stride);
}

void CShader::DeclareSampler(uint32_t slot, SHADER_SAMPLER_TYPE type)
{
    m_program->samplers->Declare(slot);
    m_program->samplers->SetSamplerType(slot, type);
}

void CShader::DeclareSamplerRange(uint32_t slot, SHADER_SAMPLER_TYPE type, const SRegisterBounds& bounds)
{
    DeclareSampler(slot, type);
    SetRange(*m_program->samplers, slot, bounds);
}

// Both conditions are needed: a shader that indexes its samplers and whose highest sampler is 15
// gets false, and with 16 it gets true. Without indexing the answer is false whatever the numbers
// are.
bool CShader::UsesExtendedSamplerRange() const
{
    // The stage record gives the driver one stride for the sampler states, so a hull phase keeps to its hull's, which indexes
    // samplers where any of its phases does.
    return Shared().indexesSamplers && GetSamplerDeclarations()->GetMaxNumber() >= g_cDirectSamplerCount;
}

void CShader::DeclareConstantBuffer(uint32_t slot)
{
    m_program->constantBuffers->Declare(slot);
}

// Besides declaring the buffer, this sets its bit in constantBufferMask, which the plain
// declaration leaves alone.
void CShader::DeclareConstantBufferUsed(uint32_t slot)
{
    DeclareConstantBuffer(slot);
    m_program->constantBufferMask |= WrappedBit(slot);
}

void CShader::DeclareConstantBufferRange(uint32_t slot, const SRegisterBounds& bounds, uint32_t sizeInRows)
{
    DeclareConstantBufferUsed(slot);
    SetRange(*m_program->constantBuffers, slot, bounds);
    m_program->constantBuffers->SetSize(slot, sizeInRows);
}

void CShader::UnDeclareConstantBuffer(uint32_t slot)
{
    // Only the declaration goes away; constantBufferMask is not changed here.
    m_program->constantBuffers->UnDeclare(slot);
}

// Replaces the shader's immediate constants and declares the buffer that holds them. For model 5
// it becomes a range with default bounds and a size in rows, so 8 words give 2 rows. The
// declaration comes first and remains in place even if storing the words fails.
bool CShader::DeclareImmediateConstantBuffer(std::span<const uint32_t> words)
{
    const uint32_t slot = GetImmediateConstantBufferSlot();
    if (m_version == SHADER_VERSION_TYPE::VERSION_5)
        DeclareConstantBufferRange(slot, {}, static_cast<uint32_t>(words.size() / g_cChannelCount));
    else
        DeclareConstantBufferUsed(slot);

    // Clearing first makes a second call replace the words; AppendImmediateConstants is the one
    // that adds to them.
    m_program->immediateConstants.Clear();
    return m_program->immediateConstants.AppendRange(words);
}

// A shader without words of its own, such as a hull phase, counts those of the shared data. A
// partly filled row counts as a whole one, so 5 words take 2 rows.
uint32_t CShader::GetImmediateConstantRows() const
{
    const uint32_t words =
        m_program->immediateConstants.IsEmpty() ? Shared().immediateConstants.Size() : GetImmediateConstantCount();
    return DivideRoundingUp(words, g_cChannelCount);
}

bool CShader::AppendImmediateConstants(std::span<const uint32_t> words)
{
    // An empty span gives false without touching the constants, so a caller cannot tell it from a
    // failed append.
    return !words.empty() && m_program->immediateConstants.AppendRange(words);
}

// Gives the declarations behind their common base, which is enough to read or set bounds and
// spaces. Register files that are not bound this way give null, so a caller that passes an
// arbitrary type has to check.
CShaderResourceBaseDecl* CShader::GetDeclarationsByRegisterType(IL_REGISTER_TYPE type) const
{
    switch (type)
    {
    case IL_REGISTER_TYPE::SAMPLER: return GetSamplerDeclarations();
    case IL_REGISTER_TYPE::RESOURCE: return GetResourceDeclarations();
    case IL_REGISTER_TYPE::CONSTANT_BUFFER: return GetConstantBufferDeclarations();
    case IL_REGISTER_TYPE::UAV: return GetViewDeclarations();
    case IL_REGISTER_TYPE::SHARED_MEMORY: return GetStageSharedMemoryDeclarations();
    default: return nullptr;
    }
}

// Turns an operand's slot into the register it refers to. Before model 5 the slot is the register.
// From then on it numbers a declared range: for a range over registers 4 to 7 in space 1, the
// immediate index 5 gives register 5 in space 1, a relative operand gives the lower bound 4, and
// the immediate index 8 fails.
ErrorCode CShader::ResolveResourceRange(IL_REGISTER_TYPE type, uint32_t slot, bool isRelative, bool isImmediate,
                                        uint32_t immediateIndex, SRegisterReference& reference) const
{
    if (m_version < SHADER_VERSION_TYPE::VERSION_5)
    {
        reference = SRegisterReference::Of(type, slot);
    }
    else
    {
        const CShaderResourceBaseDecl* ranges = GetDeclarationsByRegisterType(type);
        TARN_REQUIRE(IsDeclaredIn(ranges, slot));
        const uint32_t lower = ranges->GetLBound(slot);
        // An immediate index is absolute, not counted from the lower bound, so it is checked
        // against both ends. A relative one is not known yet and passes; an operand that is
        // neither fails.
        TARN_REQUIRE(isRelative || (isImmediate && immediateIndex >= lower && immediateIndex <= ranges->GetUBound(slot)));
        reference = SRegisterReference::Of(type, isRelative ? lower : immediateIndex, ranges->GetSpace(slot));
    }
    // A model 5 shader names its buffers by range id, which may be the slot of the immediate constants: there only a shader
    // that has immediate constants reads them at that slot. A hull phase has them, as its buffers, from its hull shader.
    const bool mayNameImmediates = m_version < SHADER_VERSION_TYPE::VERSION_5 || !Shared().immediateConstants.IsEmpty();
    // This has to follow the branches above, as both assign the whole reference and would
    // overwrite the class. The register number they chose is kept.
    if (type == IL_REGISTER_TYPE::CONSTANT_BUFFER && slot == GetImmediateConstantBufferSlot() && mayNameImmediates)
        reference.registerClass = REGISTER_CLASS::IMMEDIATE_CONSTANTS;
    return ErrorCode::Ok();
}

} // namespace TARN
