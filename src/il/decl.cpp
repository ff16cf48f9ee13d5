/*
 * Tracks which numbers a shader declares, in two ways. The base class keeps only the lowest and
 * highest number and treats the range between them as declared. The finite class adds an index map
 * from each number to its position, with g_cUndeclared marking the gaps, and keeps the base's two
 * bounds tight around the declared numbers. Compress then trims the map and builds the ascending
 * list that GetListOfDeclared hands out.
 */
#include <tarn/shader_decl.h>

#include "il/size_limits.h"
#include "support/memory.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// An array of `count` entries, all g_cUndeclared, or null.
uint32_t* NewNumberArray(uint64_t count)
{
    // Tested while the count still has 64 bits, because the cast to size_t below can cut it short
    // where size_t is narrower.
    if (!FitsInMemory(count, sizeof(uint32_t)))
        return nullptr;
    auto* numbers = static_cast<uint32_t*>(AllocateElements(static_cast<size_t>(count), sizeof(uint32_t)));
    if (numbers)
        std::fill_n(numbers, count, g_cUndeclared);
    return numbers;
}

} // namespace

void* CShaderDecl::operator new(std::size_t size) noexcept
{
    return AllocateMemory(size);
}

void CShaderDecl::operator delete(void* memory)
{
    FreeMemory(memory);
}

ErrorCode CShaderDecl::Create(CShaderDecl*& declaration)
{
    return FinishCreate(new CShaderDecl(), declaration);
}

void CShaderDecl::Delete(CShaderDecl*& declaration)
{
    Destroy(declaration);
}

CShaderDecl::~CShaderDecl() = default;

ErrorCode CShaderDecl::Initialize()
{
    return ErrorCode::Ok();
}

void CShaderDecl::Declare(uint32_t number)
{
    m_maxNumber = std::max(m_maxNumber, number);
    m_minNumber = std::min(m_minNumber, number);
}

// Gaps count as declared here: after Declare(3) and Declare(8), number 5 is declared and GetCount
// gives 6.
bool CShaderDecl::IsDeclared(uint32_t number) const
{
    return number >= m_minNumber && number <= m_maxNumber;
}

void CShaderDecl::UnDeclare(uint32_t) {}

uint32_t CShaderDecl::GetCount() const
{
    return m_minNumber > m_maxNumber ? 0 : m_maxNumber - m_minNumber + 1;
}

void CShaderDecl::Compress() {}

// Steps past the highest declared number and never into a gap: with a maximum of 6, a start of 3
// gives 7 and a start of 9 gives 10.
uint32_t CShaderDecl::GetNextUndeclared(uint32_t number) const
{
    return std::max(m_maxNumber, number) + 1;
}

ErrorCode CShaderFiniteDecl::Create(uint32_t capacity, CShaderFiniteDecl*& declaration)
{
    return FinishCreate(new CShaderFiniteDecl(/*growable=*/false, capacity), declaration);
}

void CShaderFiniteDecl::Delete(CShaderFiniteDecl*& declaration)
{
    Destroy(declaration);
}

CShaderFiniteDecl::CShaderFiniteDecl(bool growable, uint32_t capacity) : m_growable(growable), m_capacity(capacity) {}

CShaderFiniteDecl::~CShaderFiniteDecl()
{
    FreeMemory(m_indexMap);
    FreeMemory(m_list);
}

ErrorCode CShaderFiniteDecl::Initialize()
{
    m_indexMap = NewNumberArray(m_capacity);
    return ErrorCode::Allocated(m_indexMap != nullptr);
}

bool CShaderFiniteDecl::Resize(uint32_t number)
{
    if (!m_indexMap)
        return false;
    if (number < m_capacity)
        return true;

    const uint64_t capacity = PowerOfTwoAbove(number);
    uint32_t* map = NewNumberArray(capacity);
    if (!map)
        return false;
    // NewNumberArray has already marked the whole map undeclared, so the entries past the old
    // capacity need no further work.
    std::copy_n(m_indexMap, m_capacity, map);
    FreeMemory(std::exchange(m_indexMap, map));
    m_capacity = static_cast<uint32_t>(capacity);
    return true;
}

void CShaderFiniteDecl::Declare(uint32_t number)
{
    // The order matters: the map is read only once the number is known to lie below the capacity,
    // if need be after growing. A number declared before keeps its position and isn't counted
    // again.
    if (!m_indexMap || (number >= m_capacity && !(m_growable && Resize(number))) || m_indexMap[number] != g_cUndeclared)
        return;
    // An emptied declaration has its capacity as minimum, which may lie below a number that made it grow.
    if (m_count == 0)
        m_minNumber = number;
    m_indexMap[number] = m_count++;
    CShaderDecl::Declare(number);
}

bool CShaderFiniteDecl::IsDeclared(uint32_t number) const
{
    return GetPosition(number) != g_cUndeclared;
}

void CShaderFiniteDecl::UnDeclare(uint32_t number)
{
    if (GetPosition(number) == g_cUndeclared)
        return;
    m_indexMap[number] = g_cUndeclared;
    if (--m_count == 0)
    {
        // A minimum above the maximum is how an empty range is expressed, so loops from minimum to
        // maximum end at once.
        m_maxNumber = 0;
        m_minNumber = m_capacity;
        return;
    }
    // Both scans stop because at least one number is still declared. With 2, 5 and 9 declared,
    // undeclaring 9 walks the maximum down to 5, while undeclaring 5 moves neither bound.
    while (m_indexMap[m_maxNumber] == g_cUndeclared)
        --m_maxNumber;
    while (m_indexMap[m_minNumber] == g_cUndeclared)
        ++m_minNumber;
}

uint32_t CShaderFiniteDecl::GetCount() const
{
    return m_count;
}

void CShaderFiniteDecl::Compress()
{
    if (m_list)
        return;
    if (m_count == 0)
    {
        // Without a map, Declare and GetNextUndeclared do nothing from here on, even in a growable
        // declaration.
        FreeMemory(std::exchange(m_indexMap, nullptr));
        return;
    }

    uint32_t* map = NewNumberArray(m_maxNumber + 1);
    // Both arrays are obtained before anything is replaced, so running out of memory leaves the
    // declaration uncompressed but intact.
    m_list = map ? NewNumberArray(m_count) : nullptr;
    if (!m_list)
    {
        FreeMemory(map);
        return;
    }
    for (uint32_t number = m_minNumber; number <= m_maxNumber; ++number)
    {
        if (m_indexMap[number] == g_cUndeclared)
            continue;
        // Positions change from declaration order to ascending order. If 7 was declared before 3,
        // they held positions 0 and 1; now the list is {3, 7}, map[3] is 0 and map[7] is 1.
        map[number] = m_listLength;
        m_list[m_listLength++] = number;
    }
    FreeMemory(std::exchange(m_indexMap, map));
    m_capacity = m_maxNumber + 1;
}

bool CShaderFiniteDecl::GetNextUndeclared(uint32_t start, uint32_t& number)
{
    if (!m_indexMap)
        return false;
    for (uint32_t candidate = start; candidate < m_capacity; ++candidate)
    {
        if (m_indexMap[candidate] == g_cUndeclared)
        {
            number = candidate;
            return true;
        }
    }

    // Resize changes m_capacity, so the old value is kept: it is the first of the new, undeclared
    // entries. The number is only reported, and the caller still has to declare it.
    const uint32_t oldCapacity = m_capacity;
    if (!m_growable || !Resize(oldCapacity + 1))
        return false;
    number = oldCapacity;
    return true;
}

// The map stays owned by the declaration, and growing or compressing replaces it, so a caller must
// not hold the pointer across either.
void CShaderFiniteDecl::GetDeclaredIndexList(const uint32_t** map, uint32_t& capacity) const
{
    *map = m_indexMap;
    capacity = m_indexMap ? m_capacity : 0;
}

void CShaderFiniteDecl::GetListOfDeclared(const uint32_t** list, uint32_t& count) const
{
    *list = m_list;
    count = static_cast<uint32_t>(ListOfDeclared().size());
}

} // namespace TARN
