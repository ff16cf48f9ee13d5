/*
 * Stores resource, sampler and constant-buffer bindings as arrays of records that are indexed by
 * binding number. Macros generate most of the accessors; the hand-written ones cover the cases
 * where a write touches two fields or a read needs its own default. The setters written out here
 * ask ElementToWrite for the record and do nothing when it gives null, so the call itself tells
 * the caller nothing about a failure.
 */
#include <tarn/shader_binding_decl.h>

#include "il/decl_elements.h"

namespace TARN
{

// Every kind of binding record names the range of registers that a number stands for, and its register space, alike.
#define TARN_DEFINE_RANGE_ACCESSORS(Declaration)                                                                                 \
    void Declaration::SetBounds(uint32_t number, uint32_t lower, uint32_t upper)                                                 \
    {                                                                                                                            \
        if (auto* stored = ElementToWrite(m_elements, number))                                                                   \
        {                                                                                                                        \
            stored->lowerBound = lower;                                                                                          \
            stored->upperBound = upper;                                                                                          \
        }                                                                                                                        \
    }                                                                                                                            \
    TARN_DEFINE_ELEMENT_SETTER(Declaration, SetSpace, uint32_t, space)                                                           \
    TARN_DEFINE_ELEMENT_GETTER(Declaration, GetLBound, uint32_t, lowerBound)                                                     \
    TARN_DEFINE_ELEMENT_GETTER(Declaration, GetUBound, uint32_t, upperBound)                                                     \
    TARN_DEFINE_ELEMENT_GETTER(Declaration, GetSpace, uint32_t, space)

// The resource and constant-buffer declarations hand out and take whole elements, as streams store them.
#define TARN_DEFINE_WHOLE_ELEMENT_ACCESSORS(Declaration, Element)                                                                \
    uint32_t Declaration::GetResourceDeclSize() const                                                                            \
    {                                                                                                                            \
        return ElementCount(m_elements);                                                                                         \
    }                                                                                                                            \
    Element Declaration::GetResourceDeclElement(uint32_t number) const                                                           \
    {                                                                                                                            \
        return ElementOrZero(m_elements, number);                                                                                \
    }                                                                                                                            \
    void Declaration::SetResourceDeclElement(uint32_t number, const Element& element)                                            \
    {                                                                                                                            \
        StoreElement(ElementToWrite(m_elements, number), element);                                                               \
    }

// The return type has only a generated setter, because its getter below has a default of its own.
// The byte or structure count and the variable-size flag have only generated getters, because
// their setters below keep the two fields in step.
TARN_DEFINE_SIZED_ELEMENT_DECL(CShaderResourceDecl, CShaderResourceBaseDecl)
TARN_DEFINE_RANGE_ACCESSORS(CShaderResourceDecl)
TARN_DEFINE_WHOLE_ELEMENT_ACCESSORS(CShaderResourceDecl, SShaderResourceDeclType)

TARN_DEFINE_ELEMENT_FIELD(CShaderResourceDecl, SetResourceType, GetResourceType, SHADER_RESOURCE_TYPE, resourceType)
TARN_DEFINE_ELEMENT_FIELD(CShaderResourceDecl, SetSurfaceFormat, GetSurfaceFormat, SURFACE_FORMAT, surfaceFormat)
TARN_DEFINE_ELEMENT_SETTER(CShaderResourceDecl, SetUAVAccessMode, SHADER_UAV_ACCESS_MODE, accessMode)
TARN_DEFINE_ELEMENT_SETTER(CShaderResourceDecl, SetReturnType, SHADER_RESOURCE_RETURN_TYPE, returnType)
TARN_DEFINE_ELEMENT_FIELD(CShaderResourceDecl, SetAccessCoherency, GetAccessCoherency, bool, accessCoherency)
TARN_DEFINE_ELEMENT_FIELD(CShaderResourceDecl, SetRasterizerOrdered, GetRasterizerOrdered, bool, rasterizerOrdered)
TARN_DEFINE_ELEMENT_FIELD(CShaderResourceDecl, SetStride, GetResourceStride, uint32_t, stride)
TARN_DEFINE_ELEMENT_FIELD(CShaderResourceDecl, SetOffset, GetOffset, uint32_t, offset)
TARN_DEFINE_ELEMENT_FIELD(CShaderResourceDecl, SetAlignment, GetAlignment, uint32_t, alignment)
TARN_DEFINE_ELEMENT_GETTER(CShaderResourceDecl, GetByteOrStructCount, uint32_t, byteOrStructCount)
TARN_DEFINE_ELEMENT_GETTER(CShaderResourceDecl, IsTGSMVariable, bool, variableSize)

SHADER_RESOURCE_RETURN_TYPE CShaderResourceDecl::GetReturnType(uint32_t number) const
{
    // A number past the end reads as FLOAT. With three elements, numbers 0 to 2 return what is
    // stored and 3 returns FLOAT. The bound is tested first, so the array is not touched for an
    // absent number.
    return number < ElementCount(m_elements) ? (*m_elements)[number].returnType : SHADER_RESOURCE_RETURN_TYPE::FLOAT;
}

// Gives the variable a fixed size, so it also clears the variable-size flag. After
// SetTGSMVariable(2), a call with number 2 and count 64 stores 64 and makes IsTGSMFixed(2) true.
void CShaderResourceDecl::SetByteOrStructCount(uint32_t number, uint32_t count)
{
    if (auto* stored = ElementToWrite(m_elements, number))
    {
        stored->byteOrStructCount = count;
        stored->variableSize = false;
    }
}

// Sets the flag and leaves byteOrStructCount as it was: after a count of 64, the stored count is
// still 64 while IsTGSMFixed turns false. The later of the two setters decides, so a reader of the
// count has to look at the flag as well.
void CShaderResourceDecl::SetTGSMVariable(uint32_t number)
{
    if (auto* stored = ElementToWrite(m_elements, number))
        stored->variableSize = true;
}

bool CShaderResourceDecl::IsTGSMFixed(uint32_t number) const
{
    // The bound is needed because a number without an element is neither fixed nor variable, which
    // the negated flag alone could not express. No count is looked at: an element whose flag is
    // clear passes as fixed, whatever its size.
    return number < ElementCount(m_elements) && !IsTGSMVariable(number);
}

// Samplers have bounds, a space and a type, but no whole-element access. Constant buffers add a
// size and can be read and written as whole elements. SetBounds stores lower and upper as given,
// without comparing them, so their order is up to the caller.
TARN_DEFINE_SIZED_ELEMENT_DECL(CShaderSamplerDecl, CShaderResourceBaseDecl)
TARN_DEFINE_RANGE_ACCESSORS(CShaderSamplerDecl)
TARN_DEFINE_ELEMENT_FIELD(CShaderSamplerDecl, SetSamplerType, GetSamplerType, SHADER_SAMPLER_TYPE, samplerType)

TARN_DEFINE_SIZED_ELEMENT_DECL(CShaderConstantBufferDecl, CShaderResourceBaseDecl)
TARN_DEFINE_RANGE_ACCESSORS(CShaderConstantBufferDecl)
TARN_DEFINE_WHOLE_ELEMENT_ACCESSORS(CShaderConstantBufferDecl, SShaderConstantBufferDeclType)
TARN_DEFINE_ELEMENT_FIELD(CShaderConstantBufferDecl, SetSize, GetSize, uint32_t, size)

} // namespace TARN
