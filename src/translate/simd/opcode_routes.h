// The route table of a translator that sends IL opcodes to its handlers: rows that give one entry to a range of opcodes,
// laid out once as an entry for each opcode.
#pragma once

#include <tarn/il_opcode.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace TARN
{

/// An entry for each IL opcode, from rows of a `route`, a `handler` and the opcodes `first` to `last`; a later row overrides
/// an earlier one, and an opcode that no row names keeps the default entry.
template <class Entry, class Row, size_t RowCount>
constexpr std::array<Entry, g_cILOpcodeCount> MakeOpcodeRoutes(const Row (&rows)[RowCount])
{
    std::array<Entry, g_cILOpcodeCount> entries{};
    for (const Row& row : rows)
    {
        for (auto index = static_cast<uint32_t>(row.first); index <= static_cast<uint32_t>(row.last); ++index)
            entries[index] = {row.route, row.handler};
    }
    return entries;
}

/// The entry of an opcode; the default entry for one beyond the table.
template <class Entry>
const Entry& FindOpcodeRoute(const std::array<Entry, g_cILOpcodeCount>& entries, IL_OPCODE opcode)
{
    static constexpr Entry s_default{};
    const auto index = static_cast<uint32_t>(opcode);
    return index < entries.size() ? entries[index] : s_default;
}

} // namespace TARN
