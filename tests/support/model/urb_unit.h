// The URB unit of the model: the output entries that vertex-pipeline threads write, each a row of four-dword slots that
// the thread's handle names.
//
// The 8-lane write (from LoomC on) sends the handles of its lanes, one dword each, then one register for each channel of
// each slot, from the slot at the descriptor's offset on. The two-vertex write of LoomA and LoomB sends a copy of the thread
// header, then registers that each hold one slot of both vertices, the first vertex in the low half, from the slot pair at
// the descriptor's offset on. Where in the header the handles of the two entries lie no Part says; one thread runs at a
// time, so the unit names the two entries by the half that their vertex takes (entries 0 and 1). What a write carries
// besides (per-slot offsets, channel masks), the layout of a write in two-row mode, and the reads and atomics stop the run
// by name.
#pragma once

#include "tests/support/model/message_units.h"

#include <array>
#include <map>

namespace TARN
{

namespace DESCRIPTOR
{
/// The 8-lane messages, from LoomC on.
inline constexpr SDescriptorField URB_OPERATION = {0, 4};
inline constexpr SDescriptorField URB_OFFSET = {4, 11};
inline constexpr SDescriptorField URB_CHANNEL_MASK_PART = {15, 1};
inline constexpr SDescriptorField URB_SLOT_OFFSET_PART = {17, 1};
/// The two-vertex messages of LoomA and LoomB.
inline constexpr SDescriptorField URB_PAIR_OPERATION = {0, 3};
inline constexpr SDescriptorField URB_PAIR_OFFSET = {3, 11};
/// Set by the writes of single-row mode, whose every data register is one slot of both vertices.
inline constexpr SDescriptorField URB_PAIR_SINGLE_ROW = {14, 1};
inline constexpr SDescriptorField URB_PAIR_FLAG_B = {15, 1};
inline constexpr SDescriptorField URB_PAIR_FLAG_A = {16, 1};
} // namespace DESCRIPTOR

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

    /// The entry of a handle, or of the vertex of a two-vertex thread; empty when nothing was written to it.
    const Entry& EntryOf(uint32_t handle) const;

private:
    SModelResponse WriteLanes(const SModelMessage& message);
    SModelResponse WritePairs(const SModelMessage& message);

    std::map<uint32_t, Entry> m_entries;
};

} // namespace TARN
