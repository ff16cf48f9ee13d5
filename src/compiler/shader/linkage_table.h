// What a driver needs to bind function tables to a shader's interfaces after the compile: for each table, the words of its
// entries and the places in the call buffer that they go to.
#pragma once

#include "support/containers/array.h"
#include "support/ref_counted.h"

#include <tarn/error_code.h>

namespace TARN
{

class CShader;

/// The call buffer is an array of slots of this many words: one for each interface instance, then the call sites.
inline constexpr uint32_t g_cCallBufferSlotWords = 4;

/// A client's choice of a function table for each interface instance.
struct SCallBufferRecord
{
    static constexpr uint32_t g_cMaxInstances = 253;

    uint32_t instanceCount;
    uint32_t instanceSlots[g_cMaxInstances][g_cCallBufferSlotWords];
    uint32_t tableNumbers[g_cMaxInstances];
};
static_assert(offsetof(SCallBufferRecord, tableNumbers) == 1013 * sizeof(uint32_t) &&
              sizeof(SCallBufferRecord) == 1266 * sizeof(uint32_t));

/// Where a function body lies, for each of the up to three kernels of a shader.
struct SLinkageEntry
{
    uint32_t words[3] = {};
};

/// An interface instance that may use a table.
struct SLinkageInstance
{
    uint32_t number = 0;
    CArray<uint32_t> callSiteOffsets; ///< In words from the start of the call buffer.
};

struct SLinkageRecord
{
    uint32_t tableNumber = 0;
    CArray<SLinkageEntry> entries; ///< One for each call site.
    CArray<SLinkageInstance> instances;
};

class CLinkageTable : public CRefCounted
{
public:
    /// A table without records; empty when out of memory.
    static CRefPtr<CLinkageTable> Create() { return MakeRef<CLinkageTable>(); }
    /// Empty when out of memory or when the shader's declarations contradict each other.
    static CRefPtr<CLinkageTable> Build(const CShader& shader);

    /// In ascending order of table number.
    std::span<const SLinkageRecord> Records() const { return m_records.Span(); }
    [[nodiscard]] bool AppendRecord(SLinkageRecord&& record) { return m_records.Append(std::move(record)); }

    /// Writes the call-site slots of instance k from table `tableNumbers[k]`. A table that is unknown here is skipped.
    ErrorCode UpdateCallBuffer(uint32_t* callBuffer, std::span<const uint32_t> tableNumbers) const;
    ErrorCode UpdateCallBuffer(uint32_t* callBuffer, const SCallBufferRecord& binding) const;
    ErrorCode GetTableEntry(uint32_t tableNumber, uint32_t entryIndex, SLinkageEntry& entry) const;
    /// Gives the number of call-buffer slots that the table's own instances lay out: one for each instance, then one for
    /// each of their call sites. False unless every call site goes to the first word of one of those call-site slots, each
    /// instance has as many call sites in every record, and no instance has a number or more call sites than an interface
    /// declaration allows. The table built for a shader passes unless the shader has an interface that lists no table
    /// beside one with call sites: that interface's slots are not in the table.
    [[nodiscard]] bool GetOwnSlotCount(uint32_t& slotCount) const;

private:
    ErrorCode Initialize(const CShader& shader);
    const SLinkageRecord* FindRecord(uint32_t tableNumber) const;

    CArray<SLinkageRecord> m_records;
};

/// Drops the reference that a client holds and clears its pointer, which may be null.
void DeleteLinkageTable(CLinkageTable*& table);

} // namespace TARN
