/*
 * Pairs are kept in two parallel arrays, while the map is a linked list of entries, each with its
 * own ascending list of boxed values. Insertion and removal both look an entry up by descriptor
 * equality, and the separate ordering only decides where a new entry goes. Insertion adds an entry
 * only when no equal one exists, so a descriptor matches at most one.
 */
#include "optimizer/keyed_value_lists.h"

#include <tuple>

namespace TARN
{

ErrorCode CKeyedPairList::Append(uint32_t first, uint32_t second)
{
    // Room for the first value is reserved before the second is stored, so the append below needs
    // no new memory and the two arrays keep equal lengths.
    COwnedPtr<uint32_t> box = MakeOwned<uint32_t>(second);
    TARN_TRY_ALLOC(box && m_firstValues.Reserve(m_firstValues.Size() + 1) && m_secondValues.Append(std::move(box)));
    TARN_TRY_ALLOC(m_firstValues.Append(first));
    return ErrorCode::Ok();
}

CRefPtr<CKeyedPairList> CreateKeyedPairList(const SPairListKey& key)
{
    return MakeRef<CKeyedPairList>(key);
}

bool OperandDescriptorEquals(const SPassOperandDescriptor& a, const SPassOperandDescriptor& b)
{
    using FORM = SPassOperandDescriptor::FORM;
    // Register descriptors with A=3, B=1 are equal even if C is 0 in one and 7 in the other;
    // addressed ones would differ. Mixed forms never match.
    const bool formsMatch = b.form == FORM::REGISTER
                                ? a.form == FORM::REGISTER && a.valueA == b.valueA && a.valueB == b.valueB
                                : a.form == FORM::ADDRESSED && a.valueA == b.valueA && a.valueB == b.valueB &&
                                      a.valueC == b.valueC && a.swizzle == b.swizzle && a.valueG == b.valueG;
    // When neither is extended, E and F are ignored; when just one is, the descriptors differ.
    const bool extensionsMatch = a.isExtended && b.isExtended ? a.extensionE == b.extensionE && a.extensionF == b.extensionF
                                                              : a.isExtended == b.isExtended;
    return formsMatch && extensionsMatch;
}

bool OperandDescriptorPrecedes(const SPassOperandDescriptor& a, const SPassOperandDescriptor& b)
{
    // This key is not the equality test: it reads C and the swizzle for registers too, and leaves
    // out G. Lookups therefore scan with equality instead of stopping early by order.
    const auto key = [](const SPassOperandDescriptor& d) {
        return std::make_tuple(d.isExtended, d.extensionE, d.extensionF, d.form, d.valueA, d.valueB, d.valueC, d.swizzle);
    };
    return key(a) < key(b);
}

COperandValueEntry* COperandValueMap::FindEntry(const SPassOperandDescriptor& descriptor) const
{
    for (const CRefPtr<COperandValueEntry>& entry : m_entries)
    {
        if (OperandDescriptorEquals(entry->Descriptor(), descriptor))
            return entry.Get();
    }
    return nullptr;
}

const uint32_t* COperandValueMap::Find(const SPassOperandDescriptor& descriptor, uint32_t value) const
{
    const COperandValueEntry* entry = FindEntry(descriptor);
    if (!entry)
        return nullptr;
    for (const COwnedPtr<uint32_t>& box : entry->Values())
    {
        if (*box == value)
            return box.Get();
    }
    return nullptr;
}

ErrorCode COperandValueMap::Insert(const SPassOperandDescriptor& descriptor, COwnedPtr<uint32_t> box, uint32_t extraWord)
{
    TARN_REQUIRE(box);
    if (Find(descriptor, *box))
        return ErrorCode::Ok();
    // The extra word is stored only when the entry is created; later insertions under an equal
    // descriptor leave it unchanged.
    COperandValueEntry* entry = FindEntry(descriptor);
    if (!entry)
    {
        CRefPtr<COperandValueEntry> made = MakeRef<COperandValueEntry>(descriptor, extraWord);
        TARN_TRY_ALLOC(made);
        auto position = m_entries.begin();
        while (position != m_entries.end() && OperandDescriptorPrecedes((*position)->Descriptor(), descriptor))
            ++position;
        entry = made.Get();
        TARN_TRY_ALLOC(m_entries.InsertBefore(position, std::move(made)));
    }
    // With 3 and 9 recorded, 5 stops at 9 and goes in front of it.
    auto position = entry->Values().begin();
    while (position != entry->Values().end() && **position < *box)
        ++position;
    return ErrorCode::Allocated(entry->Values().InsertBefore(position, std::move(box)));
}

COwnedPtr<uint32_t> COperandValueMap::Remove(const SPassOperandDescriptor& descriptor, uint32_t value)
{
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry)
    {
        if (!OperandDescriptorEquals((*entry)->Descriptor(), descriptor))
            continue;
        CLinkedList<COwnedPtr<uint32_t>>& values = (*entry)->Values();
        for (auto cell = values.begin(); cell != values.end(); ++cell)
        {
            if (**cell != value)
                continue;
            // The box is moved out first, because removing the cell destroys what it still holds.
            COwnedPtr<uint32_t> box = std::move(*cell);
            values.Remove(cell);
            if (values.IsEmpty())
                m_entries.Remove(entry);
            return box;
        }
        // No later entry can match, so the search ends here.
        return nullptr;
    }
    return nullptr;
}

CRefPtr<COperandValueMap> CreateOperandValueMap()
{
    return MakeRef<COperandValueMap>();
}

} // namespace TARN
