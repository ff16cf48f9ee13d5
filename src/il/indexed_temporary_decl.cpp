/*
 * Keeps an element for each indexed temporary array: its size, channel mask, flags and marked
 * channels. DeclareArray declares a number and sets up its element together, and the setters
 * afterwards change only elements that already exist. Getters read zero where there is no element.
 * Alongside the elements, m_rowCounts counts the marks in each row over all arrays, so that
 * HasMarkedChannels needn't search them.
 */
#include "il/indexed_temporary_decl.h"

#include "il/decl_elements.h"

#include <algorithm>

namespace TARN
{
namespace
{

constexpr uint32_t g_cInitialArrayCapacity = 2;

// Guards the indexing of both `marks` and m_rowCounts, so a position outside the grid is ignored
// when marking and reads as unmarked.
bool IsMarkPosition(uint32_t row, SHADER_CHANNEL channel)
{
    return row < g_cPromotionRowCount && ChannelIndex(channel) < g_cChannelCount;
}

} // namespace

template class CShaderElementDecl<SShaderIndexedTemporaryArrayDeclType>;

TARN_DEFINE_DECL_FACTORY(CShaderIndexedTemporaryArrayDecl)

CShaderIndexedTemporaryArrayDecl::CShaderIndexedTemporaryArrayDecl()
    : CShaderElementDecl(/*growable=*/true, g_cInitialArrayCapacity)
{
}

bool CShaderIndexedTemporaryArrayDecl::DeclareArray(uint32_t number, uint32_t size)
{
    // Checked before Declare, which would otherwise grow the index map for a number whose element
    // could never be stored.
    if (!FitsInMemory(PowerOfTwoAbove(number), sizeof(SElement)))
        return false;
    Declare(number);
    if (ResetElement(number, size))
        return true;
    // Takes the declaration back, so that a failed call doesn't leave the number declared without
    // its element.
    UnDeclare(number);
    return false;
}

void CShaderIndexedTemporaryArrayDecl::UnDeclareArray(uint32_t number)
{
    // Undeclaring leaves the element array alone, so the element is cleared here; otherwise the
    // getters would go on giving the old values.
    if (SElement* stored = ExistingElement(number))
        *stored = {};
    UnDeclare(number);
}

// Stores without declaring the number, and returns false if it lies beyond the capacity or the
// element array can't grow.
bool CShaderIndexedTemporaryArrayDecl::SetElement(uint32_t number, const SElement& element)
{
    // Growing moves the elements, and `element` may be one of them.
    const SElement copy = element;
    SElement* stored = ElementToWrite(m_elements, number);
    if (stored)
        *stored = copy;
    return stored != nullptr;
}

// The size test keeps ElementToWrite from growing the array, so the setters built on this skip a
// number without an element instead of creating one.
auto CShaderIndexedTemporaryArrayDecl::ExistingElement(uint32_t number) -> SElement*
{
    return number < GetElementCount() ? ElementToWrite(m_elements, number) : nullptr;
}

void CShaderIndexedTemporaryArrayDecl::MarkChannel(uint32_t number, uint32_t row, SHADER_CHANNEL channel)
{
    SElement* stored = ExistingElement(number);
    // A repeated mark must not reach the counter: marking the same channel of row 0 twice for one
    // array raises m_rowCounts[0] by one.
    if (!stored || !IsMarkPosition(row, channel) || IsChannelMarked(number, row, channel))
        return;
    stored->marks[row][ChannelIndex(channel)] = true;
    ++m_rowCounts[row];
}

bool CShaderIndexedTemporaryArrayDecl::IsChannelMarked(uint32_t number, uint32_t row, SHADER_CHANNEL channel) const
{
    return IsMarkPosition(row, channel) && ElementOrZero(m_elements, number).marks[row][ChannelIndex(channel)];
}

bool CShaderIndexedTemporaryArrayDecl::HasMarkedChannels() const
{
    return std::any_of(std::begin(m_rowCounts), std::end(m_rowCounts), [](uint32_t count) { return count != 0; });
}

void CShaderIndexedTemporaryArrayDecl::SetSize(uint32_t number, uint32_t size)
{
    if (auto* stored = ExistingElement(number))
        stored->size = size;
}

void CShaderIndexedTemporaryArrayDecl::AddMask(uint32_t number, SHADER_MASK mask)
{
    // Masks accumulate: adding 0x1 and then 0x4 leaves 0x5.
    if (auto* stored = ExistingElement(number))
        stored->mask |= static_cast<uint8_t>(mask);
}

void CShaderIndexedTemporaryArrayDecl::MarkWrittenThroughRegister(uint32_t number)
{
    if (auto* stored = ExistingElement(number))
        stored->isWrittenThroughRegister = true;
}

void CShaderIndexedTemporaryArrayDecl::MarkKeptInMemory(uint32_t number)
{
    if (auto* stored = ExistingElement(number))
        stored->isKeptInMemory = true;
}

TARN_DEFINE_ELEMENT_GETTER(CShaderIndexedTemporaryArrayDecl, GetSize, uint32_t, size)
TARN_DEFINE_ELEMENT_GETTER(CShaderIndexedTemporaryArrayDecl, IsWrittenThroughRegister, bool, isWrittenThroughRegister)
TARN_DEFINE_ELEMENT_GETTER(CShaderIndexedTemporaryArrayDecl, IsKeptInMemory, bool, isKeptInMemory)

SHADER_MASK CShaderIndexedTemporaryArrayDecl::GetMask(uint32_t number) const
{
    return MaskFromBits(ElementOrZero(m_elements, number).mask);
}

// Unlike the getters, this tells a missing element, null, from a zero one. The pointer goes stale
// when the array grows or is compressed.
auto CShaderIndexedTemporaryArrayDecl::GetElement(uint32_t number) const -> const SElement*
{
    return number < GetElementCount() ? &(*m_elements)[number] : nullptr;
}

// Counts the numbers that the element array covers, undeclared ones included, so it can exceed
// GetCount.
uint32_t CShaderIndexedTemporaryArrayDecl::GetElementCount() const
{
    return ElementCount(m_elements);
}

} // namespace TARN
