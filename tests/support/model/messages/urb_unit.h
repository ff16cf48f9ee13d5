// The URB unit of the model: the entries that vertex-pipeline threads write and read, each a row of four-dword slots that a
// handle names.
//
// The 8-lane messages (from LoomC on) send the handles of their lanes, one dword each, then, when the descriptor says so, a
// register of per-slot offsets and one of channel masks (a dword a lane each, in that order), then for a write one register
// for each channel of each slot. A lane's slots start at the descriptor's offset plus its per-slot offset; its channel mask
// (bits 16 to 23) enables the eight channels of the first two slots. A read answers with the same registers that a write of
// as many slots sends.
//
// The two-vertex messages of the vec4 path send a copy of the thread header, then for a write registers that each hold one
// slot of both vertices, the first vertex in the low half. With the descriptor's per-slot-offset flag, dwords 3 and 4 of the
// header add to the offset of the first and the second vertex. A write counts its offset in pairs of slots and a read in
// slots. A read names the entries of its two slots by header dwords 0 and 1, and answers with one register: the slot of the
// first in the low half, of the second in the high half. Where the header holds the handles of a write the vertex stage does
// not say; one thread runs at a time, so the unit names those two entries by the half that their vertex takes (entries 0 and
// 1), unless the run names them by header dwords 0 and 1 as a read does (the hull stage copies its patch handle into both).
// What a message carries besides stops the run by name, and so does a read of a slot that holds nothing. The
// write that ends the thread carries in header dword 2 the vertex count of each vertex of the pair, as the geometry stage
// sends it.
//
// With the single-row bit clear (two-row mode) a message names one entry by the low 16 bits of header dword 0, as the hull
// stage's patch handle, and header dword 3 is its per-slot offset. Each data register of a write holds two slots of it, the
// first in the low half: a write of many rows counts its offset in pairs of slots, a write of one row in slots, and bits 8
// to 15 of header dword 5 enable the register's eight dwords one by one. A read answers with one slot, in the half of its
// register that bit 16 of header dword 5 names, and leaves the other half as it was; the channels of a slot that no write
// reached it answers as unknown. A write of this mode that ends the
// thread carries the vertex count in header dword 2 as a two-vertex one does, in its low half.
//
// On LoomA and LoomB a read of either mode may hand back the entries that it names (the release bit): a two-vertex read
// still answers their slots, a two-row read answers nothing that the model knows, whatever its header asks for. A handle
// goes back once, and nothing reads through it after.
//
// The atomics of a geometry thread's invocations share one descriptor layout on every generation: the operation in bits 0
// to 2 and the counter in bits 3 to 13. Each invocation counts itself: the returning atomic adds one to the counter for
// each half of the message whose channels are on, the low half first, and answers in dword 0 of that half the count it
// found. The other atomic comes from the invocation that found the last count, once all of them have counted; what it
// does to the counter no stage reads, so the unit checks only that it comes then. A run without counters stops on both.
#pragma once

#include "tests/support/model/messages/message_units.h"

#include <array>
#include <map>
#include <optional>
#include <set>

namespace TARN
{

namespace DESCRIPTOR
{
/// The 8-lane messages, from LoomC on.
inline constexpr SDescriptorField URB_OPERATION = {0, 4};
inline constexpr SDescriptorField URB_OFFSET = {4, 11};
inline constexpr SDescriptorField URB_CHANNEL_MASK_PART = {15, 1};
inline constexpr SDescriptorField URB_SLOT_OFFSET_PART = {17, 1};
} // namespace DESCRIPTOR

/// Where the descriptor of a two-vertex message holds its fields: on LoomA and LoomB, or from LoomC on, where the vec4 path
/// sends them beside the 8-lane messages.
struct SUrbPairFields
{
    SDescriptorField operation;
    SDescriptorField offset;
    /// Set by the messages of single-row mode, whose every data register is one slot of both vertices.
    SDescriptorField singleRow;
    /// The per-slot offsets in dwords 3 and 4 of the header.
    SDescriptorField slotOffsets;
    /// Set by a read that hands the entries it names back, as a thread does with its inputs once no thread reads them any
    /// more; LoomA and LoomB only.
    SDescriptorField release;
};
inline constexpr SUrbPairFields g_cUrbPairFieldsLoomA = {{0, 3}, {3, 11}, {14, 1}, {16, 1}, {15, 1}};
inline constexpr SUrbPairFields g_cUrbPairFieldsLoomC = {{0, 4}, {4, 11}, {15, 1}, {17, 1}, {0, 0}};

/// The operation codes of the URB messages.
enum class URB_OPERATION : uint32_t
{
    WRITE = 0,
    WRITE_SINGLE = 1,
    READ = 2,
    READ_SINGLE = 3,
    ATOMIC = 4,
    ATOMIC_RETURN = 5,
    SIMD8_WRITE = 7,
    SIMD8_READ = 8,
};

class CUrbUnit final : public IMessageUnit
{
public:
    using Slot = std::array<uint32_t, 4>;
    /// The slots that the writes reached, by slot number; a slot that no write reached is absent.
    using Entry = std::map<uint32_t, Slot>;

    bool Accepts(const SModelMessage& message, RENDER_CORE_FAMILY family) const override;
    SModelResponse Handle(CModelThread& thread, const SModelMessage& message) override;
    /// Where the run collects what an entry's unknown channels hold as unknown (`KeepUnknownData`): a write whose data
    /// registers hold unknown dwords, and whose header, offsets and masks are known. Elsewhere a write whose unknown data
    /// lies only in the channels that it leaves out: by its send's channels, or for a write of the vec4 path by its header's
    /// enables.
    bool TakesUnknownData(const SModelMessage& message, RENDER_CORE_FAMILY family) const override;
    /// Lets writes keep the data whose value the model does not know, marked as such, for a run that collects the marks.
    void KeepUnknownData() { m_keepsUnknownData = true; }
    /// The channels of a slot of an entry whose value the model does not know, bit c for channel c.
    uint8_t UnknownChannels(uint32_t handle, uint32_t slot) const;

    /// The entry of a handle, or of the vertex of a two-vertex thread; empty when nothing was written to it.
    const Entry& EntryOf(uint32_t handle) const;
    /// Gives an entry slots that earlier stages wrote, for the thread to read.
    void Fill(uint32_t handle, uint32_t slot, const Slot& value) { m_entries[handle][slot] = value; }
    /// The vertex count that the write which ended the thread carried for a vertex of the pair: header dword 2, the low
    /// half for the first, the high half for the second; none when no such write came.
    std::optional<uint32_t> FinalCount(uint32_t vertex) const;
    /// Makes the two-vertex reads through a handle that names no entry of the run answer values that the model does not
    /// know: what the machine reads there is no slot of the run's.
    void ReadUnknownThrough(uint32_t handle) { m_unknownHandles.insert(handle); }
    /// Makes the two-vertex writes name their entries by header dwords 0 and 1, as the reads do.
    void NamePairWritesByHeader() { m_namesPairWritesByHeader = true; }
    /// The counts of the invocation atomics, by counter; they outlast a thread.
    using Counters = std::map<uint32_t, uint32_t>;
    /// Lets the atomics count in `counters`, for primitives of `invocations` invocations each.
    void ShareCounters(Counters& counters, uint32_t invocations)
    {
        m_counters = &counters;
        m_invocations = invocations;
    }

private:
    SModelResponse ServeLanes(const SModelMessage& message);
    SModelResponse ServePairs(const SModelMessage& message, const SUrbPairFields& fields);
    SModelResponse ServeEntry(const SModelMessage& message, const SUrbPairFields& fields);
    SModelResponse ServeAtomic(const SModelMessage& message);

    /// Takes note that a read handed back the entry of `handle`; a refusal when it went back before.
    std::optional<SModelResponse> Release(uint32_t handle);
    /// A refusal when the entry of `handle` went back before the read.
    std::optional<SModelResponse> CheckNotReleased(uint32_t handle) const;
    /// Marks a channel of a slot as written with a value that the model knows or does not know.
    void MarkWritten(uint32_t handle, uint32_t slot, uint32_t channel, bool isUnknown);
    /// Writes one channel of a slot with a value that the model knows or does not know; a slot that no write reached before
    /// holds unknown values in its other channels.
    void WriteChannel(uint32_t handle, uint32_t slot, uint32_t channel, uint32_t value, bool isUnknown);

    std::map<uint32_t, Entry> m_entries;
    /// The channels of each entry's slots whose value the model does not know, bit c for channel c; only those with any.
    std::map<uint32_t, std::map<uint32_t, uint8_t>> m_unknownChannels;
    bool m_keepsUnknownData = false;
    std::optional<uint32_t> m_finalCounts;
    bool m_namesPairWritesByHeader = false;
    std::set<uint32_t> m_unknownHandles;
    std::set<uint32_t> m_releasedHandles;
    Counters* m_counters = nullptr;
    uint32_t m_invocations = 1;
};

} // namespace TARN
