/*
 * Records the words of each declared function table and the call-buffer places they go to, then
 * fills a client's buffer for the tables it chooses. Initialize first makes one record per table,
 * in ascending order; CollectInstances then looks those records up to attach the interface
 * instances. UpdateCallBuffer finds the record chosen for each instance, and WriteCallSites copies
 * one entry to each call site. Since the records hold plain offsets and words, an update does not
 * need the shader.
 */
#include "compiler/shader/linkage_table.h"

#include "compiler/shader/shader.h"
#include "il/declared_numbers.h"
#include "il/linkage_decl.h"
#include "support/containers/sorted_run.h"
#include "support/status.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace TARN
{
namespace
{

ErrorCode CopyEntries(const CShaderFunctionTableDecl& tables, SLinkageRecord& record)
{
    SShaderFunctionTableDeclType table;
    TARN_REQUIRE(tables.GetElement(record.tableNumber, table));
    TARN_TRY_ALLOC(record.entries.Resize(table.entryCount));
    for (uint32_t entry = 0; entry < table.entryCount; ++entry)
        TARN_REQUIRE(tables.GetEntry(record.tableNumber, entry, record.entries[entry].words));
    return ErrorCode::Ok();
}

ErrorCode AddInterfaceArray(const CShader& shader, uint32_t first, const SShaderInterfaceDeclType& array, SLinkageRecord& record)
{
    for (uint32_t member = 0; member < array.arraySize; ++member)
    {
        SLinkageInstance* instance = record.instances.Emplace();
        // One test covers both allocations: a null instance stops the && before Resize is reached.
        TARN_TRY_ALLOC(instance && instance->callSiteOffsets.Resize(array.callSiteCount));
        instance->number = first + member;
        for (uint32_t callSite = 0; callSite < array.callSiteCount; ++callSite)
            TARN_REQUIRE(shader.GetInterfaceSlotOffset(first, member, callSite, instance->callSiteOffsets[callSite]));
    }
    return ErrorCode::Ok();
}

/// Gives the instances of each interface array to the records, which ascend by table number, of the tables that it lists.
ErrorCode CollectInstances(const CShader& shader, std::span<SLinkageRecord> records)
{
    const CShaderInterfaceDecl& interfaces = *shader.GetInterfaceDeclarations();
    uint32_t nextArray = 0;
    for (uint32_t number : DeclaredNumbers(&interfaces))
    {
        // GetElement describes a whole array, so its later members are passed over. An array of 3
        // at number 4 sets nextArray to 7, and 5 and 6 are skipped.
        if (number < nextArray)
            continue;
        const SShaderInterfaceDeclType array = interfaces.GetElement(number);
        nextArray = number + array.arraySize;
        for (uint32_t tableNumber : array.Tables())
        {
            for (SLinkageRecord& record : FindSortedRun(records, tableNumber, &SLinkageRecord::tableNumber))
            {
                // Arrays are visited in ascending order, so a last instance at or above this
                // array's first number comes from this same array. If array 4 to 6 lists a table
                // twice, the second visit finds 6 >= 4 and adds no duplicates.
                const bool isListedTwice = !record.instances.IsEmpty() && record.instances.Back().number >= number;
                if (!isListedTwice)
                    TARN_TRY(AddInterfaceArray(shader, number, array, record));
            }
        }
    }
    return ErrorCode::Ok();
}

ErrorCode WriteCallSites(uint32_t* callBuffer, const SLinkageRecord& record, uint32_t instanceNumber)
{
    const auto instance = std::ranges::find(record.instances, instanceNumber, &SLinkageInstance::number);
    // Choosing a known table for an instance whose interface does not list it is an error, unlike
    // an unknown table, which UpdateCallBuffer skips.
    TARN_REQUIRE(instance != record.instances.end());
    for (uint32_t callSite = 0; callSite < instance->callSiteOffsets.Size(); ++callSite)
    {
        TARN_REQUIRE(callSite < record.entries.Size());
        // Three words go into a slot of four: offset 20 fills words 20 to 22 and leaves 23 as it
        // was. The buffer's length is not known here, so the caller must make it reach past the
        // largest offset.
        std::ranges::copy(record.entries[callSite].words, callBuffer + instance->callSiteOffsets[callSite]);
    }
    return ErrorCode::Ok();
}

} // namespace

CRefPtr<CLinkageTable> CLinkageTable::Build(const CShader& shader)
{
    CRefPtr<CLinkageTable> table = Create();
    return table && table->Initialize(shader).Succeeded() ? table : nullptr;
}

ErrorCode CLinkageTable::Initialize(const CShader& shader)
{
    const CShaderFunctionTableDecl& tables = *shader.GetFunctionTableDeclarations();
    for (uint32_t tableNumber : DeclaredNumbers(&tables))
    {
        SLinkageRecord* record = m_records.Emplace();
        TARN_TRY_ALLOC(record);
        record->tableNumber = tableNumber;
        TARN_TRY(CopyEntries(tables, *record));
    }
    // Runs after the loop because the lookup needs every record, and growing m_records later could
    // move what the span points to.
    return CollectInstances(shader, m_records.Span());
}

const SLinkageRecord* CLinkageTable::FindRecord(uint32_t tableNumber) const
{
    const auto record = std::ranges::find(m_records, tableNumber, &SLinkageRecord::tableNumber);
    return record != m_records.end() ? record : nullptr;
}

ErrorCode CLinkageTable::UpdateCallBuffer(uint32_t* callBuffer, std::span<const uint32_t> tableNumbers) const
{
    for (uint32_t instance = 0; instance < tableNumbers.size(); ++instance)
    {
        if (const SLinkageRecord* record = FindRecord(tableNumbers[instance]))
            TARN_TRY(WriteCallSites(callBuffer, *record, instance));
    }
    return ErrorCode::Ok();
}

ErrorCode CLinkageTable::UpdateCallBuffer(uint32_t* callBuffer, const SCallBufferRecord& binding) const
{
    // Checked before the span is formed, which could otherwise run past the fixed array.
    TARN_REQUIRE(binding.instanceCount <= SCallBufferRecord::g_cMaxInstances);
    return UpdateCallBuffer(callBuffer, std::span(binding.tableNumbers, binding.instanceCount));
}

ErrorCode CLinkageTable::GetTableEntry(uint32_t tableNumber, uint32_t entryIndex, SLinkageEntry& entry) const
{
    const SLinkageRecord* record = FindRecord(tableNumber);
    TARN_REQUIRE(record && entryIndex < record->entries.Size());
    entry = record->entries[entryIndex];
    return ErrorCode::Ok();
}

bool CLinkageTable::GetOwnSlotCount(uint32_t& slotCount) const
{
    constexpr uint32_t maxCallSites = std::numeric_limits<decltype(SShaderInterfaceDeclType::callSiteCount)>::max();
    std::array<std::optional<uint32_t>, CShaderInterfaceDecl::MaxInterfaces> callSites; ///< for each instance a record names
    uint32_t instanceCount = 0;
    uint32_t slots = 0;
    for (const SLinkageRecord& record : m_records)
    {
        for (const SLinkageInstance& instance : record.instances)
        {
            const uint32_t count = instance.callSiteOffsets.Size();
            // The range test comes first because the number then indexes callSites.
            // value_or(count) lets the first sighting of an instance pass and holds later records
            // to the same count.
            if (instance.number >= callSites.size() || count > maxCallSites ||
                callSites[instance.number].value_or(count) != count)
                return false;
            if (!callSites[instance.number])
            {
                callSites[instance.number] = count;
                ++instanceCount;
                // Counted once per instance, however many records name it. Instances with 3 and 2
                // call sites give 4 + 3 = 7 slots.
                slots += 1 + count;
            }
        }
    }
    // Needs the final totals, hence a second pass over the records. With 2 instances and 7 slots,
    // slots 2 to 6 are valid: offset 8 passes, 4 is an instance's slot, 10 is not the start of a
    // slot and 28 is past the end.
    const auto isCallSiteSlot = [&](uint32_t offset) {
        const uint32_t slot = offset / g_cCallBufferSlotWords;
        return offset % g_cCallBufferSlotWords == 0 && slot >= instanceCount && slot < slots;
    };
    for (const SLinkageRecord& record : m_records)
    {
        for (const SLinkageInstance& instance : record.instances)
        {
            if (!std::ranges::all_of(instance.callSiteOffsets, isCallSiteSlot))
                return false;
        }
    }
    slotCount = slots;
    return true;
}

void DeleteLinkageTable(CLinkageTable*& table)
{
    // The client's pointer is already null when Release runs, so a repeated call does nothing.
    if (table)
        std::exchange(table, nullptr)->Release();
}

} // namespace TARN
