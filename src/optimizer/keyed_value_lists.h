// Two small containers that passes use to remember values while they walk a function: a list of value pairs under one key,
// and a map from an operand's description to the ascending values recorded for it.
#pragma once

#include "support/containers/array.h"
#include "support/containers/linked_list.h"
#include "support/memory.h"
#include "support/ref_counted.h"
#include "support/status.h"

#include <cstdint>

namespace TARN
{

/// What a keyed pair list is about: two wide words and a narrow one, compared by the pass that fills them.
struct SPairListKey
{
    uint64_t first = 0;
    uint64_t second = 0;
    uint32_t third = 0;
};

class CKeyedPairList : public CRefCounted
{
public:
    explicit CKeyedPairList(const SPairListKey& key) : m_key(key) {}

    const SPairListKey& Key() const { return m_key; }
    uint32_t Size() const { return m_firstValues.Size(); }
    uint32_t GetFirst(uint32_t index) const { return m_firstValues.GetAt(index); }
    uint32_t GetSecond(uint32_t index) const { return *m_secondValues[index]; }

    /// Out of memory leaves the list as it was.
    [[nodiscard]] ErrorCode Append(uint32_t first, uint32_t second);

private:
    SPairListKey m_key;
    CArray<uint32_t> m_firstValues;
    CArray<COwnedPtr<uint32_t>> m_secondValues;
};

/// Null when out of memory.
CRefPtr<CKeyedPairList> CreateKeyedPairList(const SPairListKey& key);

/// An operand as a pass describes it. Two descriptors of the register form compare their first two values alone; of the
/// other form, also the third value, the swizzle and value G. Extensions count when both descriptors have them.
struct SPassOperandDescriptor
{
    enum class FORM : uint32_t
    {
        REGISTER = 0,
        ADDRESSED = 1,
    };

    uint32_t valueA = 0;
    uint32_t valueB = 0;
    FORM form = FORM::REGISTER;
    uint32_t valueC = 0;
    uint32_t valueD = 0;
    uint8_t swizzle = 0xE4;
    bool isExtended = false;
    uint32_t extensionE = 0;
    uint32_t extensionF = 0;
    uint32_t valueG = 0;
    uint32_t valueH = 0;
    uint32_t valueI = 0;
};

bool OperandDescriptorEquals(const SPassOperandDescriptor& a, const SPassOperandDescriptor& b);
/// The order of the map's entries: extension, then form, then the values that the forms compare.
bool OperandDescriptorPrecedes(const SPassOperandDescriptor& a, const SPassOperandDescriptor& b);

/// The values recorded under one descriptor, in ascending order.
class COperandValueEntry : public CRefCounted
{
public:
    COperandValueEntry(const SPassOperandDescriptor& descriptor, uint32_t extraWord)
        : m_descriptor(descriptor), m_extra(extraWord)
    {
    }

    const SPassOperandDescriptor& Descriptor() const { return m_descriptor; }
    uint32_t GetExtraWord() const { return m_extra; }
    CLinkedList<COwnedPtr<uint32_t>>& Values() { return m_values; }
    const CLinkedList<COwnedPtr<uint32_t>>& Values() const { return m_values; }

private:
    SPassOperandDescriptor m_descriptor;
    uint32_t m_extra;
    CLinkedList<COwnedPtr<uint32_t>> m_values;
};

class COperandValueMap : public CRefCounted
{
public:
    /// The recorded value equal to `value` under an equal descriptor; null when there is none.
    const uint32_t* Find(const SPassOperandDescriptor& descriptor, uint32_t value) const;
    bool Contains(const SPassOperandDescriptor& descriptor, uint32_t value) const { return Find(descriptor, value) != nullptr; }
    /// Takes the box; a value recorded already keeps its first box, and the new one is freed.
    [[nodiscard]] ErrorCode Insert(const SPassOperandDescriptor& descriptor, COwnedPtr<uint32_t> box, uint32_t extraWord = 0);
    /// Hands the box of the value back; an entry left without values goes. Nothing when the value is not recorded.
    COwnedPtr<uint32_t> Remove(const SPassOperandDescriptor& descriptor, uint32_t value);

    const CLinkedList<CRefPtr<COperandValueEntry>>& Entries() const { return m_entries; }

private:
    COperandValueEntry* FindEntry(const SPassOperandDescriptor& descriptor) const;

    CLinkedList<CRefPtr<COperandValueEntry>> m_entries;
};

/// Null when out of memory.
CRefPtr<COperandValueMap> CreateOperandValueMap();

} // namespace TARN
