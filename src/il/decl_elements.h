// The element arrays of the declaration classes, and the rules that all of them follow.
#pragma once

#include <tarn/shader_decl.h>

#include "il/element_decl.h"
#include "il/size_limits.h"
#include "support/containers/array.h"
#include "support/status.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace TARN
{

/// The elements of a declaration's numbers, zero where nothing was stored. Room for every number is taken at once, so that
/// storing an element never fails, but only the elements up to the highest one stored are written: a declaration sized to
/// a large space, such as a compute shader's shared memory, costs a compile only the memory of the numbers it uses.
template <typename Element>
class CDeclElements
{
    static_assert(std::is_trivially_copyable_v<Element> && alignof(Element) <= alignof(std::max_align_t));

public:
    CDeclElements() = default;
    CDeclElements(const CDeclElements&) = delete;
    CDeclElements& operator=(const CDeclElements&) = delete;
    ~CDeclElements() { FreeMemory(m_data); }

    /// How many numbers the elements cover.
    uint32_t Size() const { return m_size; }

    /// The element of a number below Size().
    const Element& operator[](uint32_t number) const
    {
        static constexpr Element zero = {};
        assert(number < m_size);
        return number < m_written ? m_data[number] : zero;
    }

    /// The element of a number below Size(), to be changed; the elements before it are written as zero first.
    Element& Written(uint32_t number)
    {
        assert(number < m_size);
        for (; m_written <= number; ++m_written)
            ::new (m_data + m_written) Element();
        return m_data[number];
    }

    /// Covers `size` numbers in room for exactly as many; false when memory runs out, with the elements as they were.
    [[nodiscard]] bool ReallocateExact(uint32_t size)
    {
        if (!Reallocate(size))
            return false;
        m_size = size;
        return true;
    }

    /// Covers `size` numbers, the room grown as an array grows; false when memory runs out. A size of 0 changes nothing.
    [[nodiscard]] bool Resize(uint32_t size)
    {
        if (size == 0)
            return true;
        if (size > m_capacity && !Reallocate(GrownArrayCapacity(m_capacity, size)))
            return false;
        Truncate(size);
        m_size = size;
        return true;
    }

    /// Drops the numbers from `size` on, keeping the room.
    void Truncate(uint32_t size)
    {
        m_size = std::min(m_size, size);
        m_written = std::min(m_written, size);
    }

private:
    /// Room for exactly `capacity` elements, with those written that fit; false when memory runs out.
    bool Reallocate(uint32_t capacity)
    {
        auto* const data = static_cast<Element*>(AllocateElements(capacity, sizeof(Element)));
        if (!data)
            return false;
        Truncate(capacity);
        std::uninitialized_copy_n(m_data, m_written, data);
        FreeMemory(std::exchange(m_data, data));
        m_capacity = capacity;
        return true;
    }

    Element* m_data = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_size = 0;
    /// The elements before this one are written; the others read as zero.
    uint32_t m_written = 0;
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

/// Stores a whole element where ElementToWrite found room for it; `stored` is null where it found none, and then nothing changes.
template <typename Element>
void StoreElement(Element* stored, const Element& element)
{
    if (stored)
        *stored = element;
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
    return &elements->Written(number);
}

// The public declaration classes keep their element array themselves, so that their layout stays as a client sees it, and each
// defines the members that CShaderElementDecl gives the classes inside the compiler. These define them alike for each class:
// making and freeing the declaration with its elements, and the accessors that store or read one field of an element.

/// Create and Delete of a declaration. Named after the class, `capacity` makes Create take the capacity and hand it to the
/// constructor.
#define TARN_DEFINE_DECL_FACTORY(Declaration, ...)                                                                               \
    ErrorCode Declaration::Create(__VA_OPT__(uint32_t __VA_ARGS__, ) Declaration*& declaration)                                  \
    {                                                                                                                            \
        return FinishCreate(new Declaration(__VA_ARGS__), declaration);                                                          \
    }                                                                                                                            \
    void Declaration::Delete(Declaration*& declaration)                                                                          \
    {                                                                                                                            \
        Destroy(declaration);                                                                                                    \
    }

/// Create, Delete, the constructor, the destructor, Initialize and Compress of a declaration with a fixed capacity.
#define TARN_DEFINE_SIZED_ELEMENT_DECL(Declaration, Base)                                                                        \
    TARN_DEFINE_DECL_FACTORY(Declaration, capacity)                                                                              \
    Declaration::Declaration(uint32_t capacity) : Base(/*growable=*/false, capacity) {}                                          \
    Declaration::~Declaration()                                                                                                  \
    {                                                                                                                            \
        TARN::Delete(m_elements);                                                                                                \
    }                                                                                                                            \
    ErrorCode Declaration::Initialize()                                                                                          \
    {                                                                                                                            \
        return InitializeWithElements(m_elements);                                                                               \
    }                                                                                                                            \
    void Declaration::Compress()                                                                                                 \
    {                                                                                                                            \
        CompressWithElements(m_elements);                                                                                        \
    }

/// A setter that stores `field` of a number's element; it ignores a number beyond the capacity.
#define TARN_DEFINE_ELEMENT_SETTER(Declaration, Setter, Type, field)                                                             \
    void Declaration::Setter(uint32_t number, Type value)                                                                        \
    {                                                                                                                            \
        if (auto* stored = ElementToWrite(m_elements, number))                                                                   \
            stored->field = value;                                                                                               \
    }

/// A getter that reads `field` of a number's element; 0 beyond the stored elements.
#define TARN_DEFINE_ELEMENT_GETTER(Declaration, Getter, Type, field)                                                             \
    Type Declaration::Getter(uint32_t number) const                                                                              \
    {                                                                                                                            \
        return ElementOrZero(m_elements, number).field;                                                                          \
    }

#define TARN_DEFINE_ELEMENT_FIELD(Declaration, Setter, Getter, Type, field)                                                      \
    TARN_DEFINE_ELEMENT_SETTER(Declaration, Setter, Type, field)                                                                 \
    TARN_DEFINE_ELEMENT_GETTER(Declaration, Getter, Type, field)

template <typename Element>
ErrorCode CShaderElementDecl<Element>::Initialize()
{
    return InitializeWithElements(m_elements);
}

template <typename Element>
void CShaderElementDecl<Element>::Compress()
{
    CompressWithElements(m_elements);
}

template <typename Element>
CShaderElementDecl<Element>::~CShaderElementDecl()
{
    TARN::Delete(m_elements);
}

} // namespace TARN
