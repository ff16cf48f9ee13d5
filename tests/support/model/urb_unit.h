// The URB unit of the model: the output entries that vertex-pipeline threads write, each a row of four-dword slots that
// the thread's handle names.
//
// The 8-lane write (from LoomC on) sends the handles of its lanes, one dword each, then one register for each channel of
// each slot, from the slot at the descriptor's offset on. The two-vertex write (LoomA and LoomB) sends a header whose
// dwords 0 and 4 hold the two handles, then registers that each hold one slot of both vertices, the first in the low half.
// What a write carries besides (per-slot offsets, channel masks) and the reads and atomics stop the run by name.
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
inline constexpr SDescriptorField URB_PAIR_SPLIT = {14, 1};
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

/// The dwords of a two-vertex header that hold the handles of its vertices.
inline constexpr uint32_t g_cUrbPairHandleDwords[] = {0, 4};

class CUrbUnit final : public IMessageUnit
{
public:
    using Slot = std::array<uint32_t, 4>;
    /// The slots that the writes reached, by slot number; a slot that no write reached is absent.
    using Entry = std::map<uint32_t, Slot>;

    bool Accepts(const SModelMessage& message, RENDER_CORE_FAMILY family) const override;
    SModelResponse Handle(CModelThread& thread, const SModelMessage& message) override;

    /// The entry of a handle; empty when nothing was written to it.
    const Entry& EntryOf(uint32_t handle) const;

private:
    SModelResponse WriteLanes(const SModelMessage& message);
    SModelResponse WritePairs(const SModelMessage& message);

    std::map<uint32_t, Entry> m_entries;
};

} // namespace TARN
