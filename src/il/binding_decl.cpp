#include <tarn/shader_binding_decl.h>

#include "il/decl_elements.h"

namespace TARN
{
namespace
{

// Every kind of binding record names the range of registers that a number stands for, and its register space, alike; the
// resource, sampler and constant-buffer declarations store them through these. `stored` is null where the number lies beyond
// the capacity or cannot be stored, and then nothing changes.

template <typename Element>
void StoreBounds(Element* stored, uint32_t lower, uint32_t upper)
{
    if (!stored)
        return;
    stored->lowerBound = lower;
    stored->upperBound = upper;
}

template <typename Element>
void StoreSpace(Element* stored, uint32_t space)
{
    if (stored)
        stored->space = space;
}

} // namespace

ErrorCode CShaderResourceDecl::Create(uint32_t capacity, CShaderResourceDecl*& declaration)
{
    return FinishCreate(new CShaderResourceDecl(capacity), declaration);
}

void CShaderResourceDecl::Delete(CShaderResourceDecl*& declaration)
{
    Destroy(declaration);
}

CShaderResourceDecl::CShaderResourceDecl(uint32_t capacity) : CShaderResourceBaseDecl(/*growable=*/false, capacity) {}

CShaderResourceDecl::~CShaderResourceDecl()
{
    TARN::Delete(m_elements);
}

ErrorCode CShaderResourceDecl::Initialize()
{
    return InitializeWithElements(m_elements);
}

void CShaderResourceDecl::Compress()
{
    CompressWithElements(m_elements);
}

void CShaderResourceDecl::SetBounds(uint32_t number, uint32_t lower, uint32_t upper)
{
    StoreBounds(ElementToWrite(m_elements, number), lower, upper);
}

void CShaderResourceDecl::SetSpace(uint32_t number, uint32_t space)
{
    StoreSpace(ElementToWrite(m_elements, number), space);
}

uint32_t CShaderResourceDecl::GetLBound(uint32_t number) const
{
    return ElementOrZero(m_elements, number).lowerBound;
}

uint32_t CShaderResourceDecl::GetUBound(uint32_t number) const
{
    return ElementOrZero(m_elements, number).upperBound;
}

uint32_t CShaderResourceDecl::GetSpace(uint32_t number) const
{
    return ElementOrZero(m_elements, number).space;
}

uint32_t CShaderResourceDecl::GetResourceDeclSize() const
{
    return ElementCount(m_elements);
}

SShaderResourceDeclType CShaderResourceDecl::GetResourceDeclElement(uint32_t number) const
{
    return ElementOrZero(m_elements, number);
}

void CShaderResourceDecl::SetResourceDeclElement(uint32_t number, const SShaderResourceDeclType& element)
{
    StoreElement(ElementToWrite(m_elements, number), element);
}

void CShaderResourceDecl::SetResourceType(uint32_t number, SHADER_RESOURCE_TYPE type)
{
    if (auto* stored = ElementToWrite(m_elements, number))
        stored->resourceType = type;
}

SHADER_RESOURCE_TYPE CShaderResourceDecl::GetResourceType(uint32_t number) const
{
    return ElementOrZero(m_elements, number).resourceType;
}

void CShaderResourceDecl::SetSurfaceFormat(uint32_t number, SURFACE_FORMAT format)
{
    if (auto* stored = ElementToWrite(m_elements, number))
        stored->surfaceFormat = format;
}

SURFACE_FORMAT CShaderResourceDecl::GetSurfaceFormat(uint32_t number) const
{
    return ElementOrZero(m_elements, number).surfaceFormat;
}

void CShaderResourceDecl::SetUAVAccessMode(uint32_t number, SHADER_UAV_ACCESS_MODE mode)
{
    if (auto* stored = ElementToWrite(m_elements, number))
        stored->accessMode = mode;
}

void CShaderResourceDecl::SetReturnType(uint32_t number, SHADER_RESOURCE_RETURN_TYPE type)
{
    if (auto* stored = ElementToWrite(m_elements, number))
        stored->returnType = type;
}

SHADER_RESOURCE_RETURN_TYPE CShaderResourceDecl::GetReturnType(uint32_t number) const
{
    return number < ElementCount(m_elements) ? (*m_elements)[number].returnType : SHADER_RESOURCE_RETURN_TYPE::FLOAT;
}

void CShaderResourceDecl::SetAccessCoherency(uint32_t number, bool coherent)
{
    if (auto* stored = ElementToWrite(m_elements, number))
        stored->accessCoherency = coherent;
}

bool CShaderResourceDecl::GetAccessCoherency(uint32_t number) const
{
    return ElementOrZero(m_elements, number).accessCoherency;
}

void CShaderResourceDecl::SetRasterizerOrdered(uint32_t number, bool ordered)
{
    if (auto* stored = ElementToWrite(m_elements, number))
        stored->rasterizerOrdered = ordered;
}

bool CShaderResourceDecl::GetRasterizerOrdered(uint32_t number) const
{
    return ElementOrZero(m_elements, number).rasterizerOrdered;
}

void CShaderResourceDecl::SetStride(uint32_t number, uint32_t stride)
{
    if (auto* stored = ElementToWrite(m_elements, number))
        stored->stride = stride;
}

uint32_t CShaderResourceDecl::GetResourceStride(uint32_t number) const
{
    return ElementOrZero(m_elements, number).stride;
}

void CShaderResourceDecl::SetOffset(uint32_t number, uint32_t offset)
{
    if (auto* stored = ElementToWrite(m_elements, number))
        stored->offset = offset;
}

uint32_t CShaderResourceDecl::GetOffset(uint32_t number) const
{
    return ElementOrZero(m_elements, number).offset;
}

void CShaderResourceDecl::SetAlignment(uint32_t number, uint32_t alignment)
{
    if (auto* stored = ElementToWrite(m_elements, number))
        stored->alignment = alignment;
}

uint32_t CShaderResourceDecl::GetAlignment(uint32_t number) const
{
    return ElementOrZero(m_elements, number).alignment;
}

void CShaderResourceDecl::SetByteOrStructCount(uint32_t number, uint32_t count)
{
    if (auto* stored = ElementToWrite(m_elements, number))
    {
        stored->byteOrStructCount = count;
        stored->variableSize = false;
    }
}

uint32_t CShaderResourceDecl::GetByteOrStructCount(uint32_t number) const
{
    return ElementOrZero(m_elements, number).byteOrStructCount;
}

void CShaderResourceDecl::SetTGSMVariable(uint32_t number)
{
    if (auto* stored = ElementToWrite(m_elements, number))
        stored->variableSize = true;
}

bool CShaderResourceDecl::IsTGSMVariable(uint32_t number) const
{
    return ElementOrZero(m_elements, number).variableSize;
}

bool CShaderResourceDecl::IsTGSMFixed(uint32_t number) const
{
    return number < ElementCount(m_elements) && !IsTGSMVariable(number);
}

ErrorCode CShaderSamplerDecl::Create(uint32_t capacity, CShaderSamplerDecl*& declaration)
{
    return FinishCreate(new CShaderSamplerDecl(capacity), declaration);
}

void CShaderSamplerDecl::Delete(CShaderSamplerDecl*& declaration)
{
    Destroy(declaration);
}

CShaderSamplerDecl::CShaderSamplerDecl(uint32_t capacity) : CShaderResourceBaseDecl(/*growable=*/false, capacity) {}

CShaderSamplerDecl::~CShaderSamplerDecl()
{
    TARN::Delete(m_elements);
}

ErrorCode CShaderSamplerDecl::Initialize()
{
    return InitializeWithElements(m_elements);
}

void CShaderSamplerDecl::Compress()
{
    CompressWithElements(m_elements);
}

void CShaderSamplerDecl::SetBounds(uint32_t number, uint32_t lower, uint32_t upper)
{
    StoreBounds(ElementToWrite(m_elements, number), lower, upper);
}

void CShaderSamplerDecl::SetSpace(uint32_t number, uint32_t space)
{
    StoreSpace(ElementToWrite(m_elements, number), space);
}

uint32_t CShaderSamplerDecl::GetLBound(uint32_t number) const
{
    return ElementOrZero(m_elements, number).lowerBound;
}

uint32_t CShaderSamplerDecl::GetUBound(uint32_t number) const
{
    return ElementOrZero(m_elements, number).upperBound;
}

uint32_t CShaderSamplerDecl::GetSpace(uint32_t number) const
{
    return ElementOrZero(m_elements, number).space;
}

void CShaderSamplerDecl::SetSamplerType(uint32_t number, SHADER_SAMPLER_TYPE type)
{
    if (auto* stored = ElementToWrite(m_elements, number))
        stored->samplerType = type;
}

SHADER_SAMPLER_TYPE CShaderSamplerDecl::GetSamplerType(uint32_t number) const
{
    return ElementOrZero(m_elements, number).samplerType;
}

ErrorCode CShaderConstantBufferDecl::Create(uint32_t capacity, CShaderConstantBufferDecl*& declaration)
{
    return FinishCreate(new CShaderConstantBufferDecl(capacity), declaration);
}

void CShaderConstantBufferDecl::Delete(CShaderConstantBufferDecl*& declaration)
{
    Destroy(declaration);
}

CShaderConstantBufferDecl::CShaderConstantBufferDecl(uint32_t capacity) : CShaderResourceBaseDecl(/*growable=*/false, capacity) {}

CShaderConstantBufferDecl::~CShaderConstantBufferDecl()
{
    TARN::Delete(m_elements);
}

ErrorCode CShaderConstantBufferDecl::Initialize()
{
    return InitializeWithElements(m_elements);
}

void CShaderConstantBufferDecl::Compress()
{
    CompressWithElements(m_elements);
}

void CShaderConstantBufferDecl::SetBounds(uint32_t number, uint32_t lower, uint32_t upper)
{
    StoreBounds(ElementToWrite(m_elements, number), lower, upper);
}

void CShaderConstantBufferDecl::SetSpace(uint32_t number, uint32_t space)
{
    StoreSpace(ElementToWrite(m_elements, number), space);
}

uint32_t CShaderConstantBufferDecl::GetLBound(uint32_t number) const
{
    return ElementOrZero(m_elements, number).lowerBound;
}

uint32_t CShaderConstantBufferDecl::GetUBound(uint32_t number) const
{
    return ElementOrZero(m_elements, number).upperBound;
}

uint32_t CShaderConstantBufferDecl::GetSpace(uint32_t number) const
{
    return ElementOrZero(m_elements, number).space;
}

uint32_t CShaderConstantBufferDecl::GetResourceDeclSize() const
{
    return ElementCount(m_elements);
}

SShaderConstantBufferDeclType CShaderConstantBufferDecl::GetResourceDeclElement(uint32_t number) const
{
    return ElementOrZero(m_elements, number);
}

void CShaderConstantBufferDecl::SetResourceDeclElement(uint32_t number, const SShaderConstantBufferDeclType& element)
{
    StoreElement(ElementToWrite(m_elements, number), element);
}

void CShaderConstantBufferDecl::SetSize(uint32_t number, uint32_t size)
{
    if (auto* stored = ElementToWrite(m_elements, number))
        stored->size = size;
}

uint32_t CShaderConstantBufferDecl::GetSize(uint32_t number) const
{
    return ElementOrZero(m_elements, number).size;
}

} // namespace TARN
