// The element arrays of the declaration classes, and the rules that all of them follow.
#pragma once

#include <tarn/shader_decl.h>

#include "il/size_limits.h"
#include "support/containers/array.h"
#include "support/status.h"

namespace TARN
{

template <typename Element>
class CDeclElements : public CArray<Element>
{
};

template <typename Element>
uint32_t ElementCount(const CDeclElements<Element>* elements)
{
    return elements ? elements->Size() : 0;
}

/// The element of `number`, or an all-zero one when none is stored.
template <typename Element>
const Element& ElementOrZero(const CDeclElements<Element>* elements, uint32_t number)
{
    static constexpr Element zero = {};
    return number < ElementCount(elements) ? (*elements)[number] : zero;
}

template <typename Element>
ErrorCode CShaderFiniteDecl::InitializeWithElements(CDeclElements<Element>*& elements)
{
    TARN_TRY_ALLOC(FitsInMemory(m_capacity, sizeof(Element)));
    TARN_TRY(CShaderFiniteDecl::Initialize());
    elements = New<CDeclElements<Element>>();
    return ErrorCode::Allocated(elements && (m_capacity == 0 || elements->ReallocateExact(m_capacity)));
}

template <typename Element>
void CShaderFiniteDecl::CompressWithElements(CDeclElements<Element>*& elements)
{
    CShaderFiniteDecl::Compress();
    if (m_count == 0)
        TARN::Delete(std::exchange(elements, nullptr));
    else if (elements && elements->Size() != m_maxNumber + 1 && !elements->ReallocateExact(m_maxNumber + 1))
        elements->Truncate(m_maxNumber + 1); // the same elements, only without giving memory back
}

template <typename Element>
Element* CShaderFiniteDecl::ElementToWrite(CDeclElements<Element>* elements, uint32_t number)
{
    if (!elements || number >= m_capacity)
        return nullptr;
    if (number >= elements->Size() && !(FitsInMemory(PowerOfTwoAbove(number), sizeof(Element)) && elements->Resize(number + 1)))
        return nullptr;
    return &(*elements)[number];
}

} // namespace TARN
