// Which constant-buffer channel each channel of a constant register receives.
#pragma once

#include "support/containers/array.h"
#include "support/ref_counted.h"

#include <tarn/error_code.h>
#include <tarn/shader_channel.h>

#include <array>
#include <optional>

namespace TARN
{

inline constexpr uint32_t g_cConstantRegisterCount = 96;

/// A 16-byte row of a constant buffer. Rows with different keys are different data, even at the same place.
struct SConstantRow
{
    uint32_t buffer = 0;
    uint32_t row = 0;
    uint32_t key = 0;

    friend constexpr bool operator==(const SConstantRow&, const SConstantRow&) = default;
};

/// One channel of a constant register.
struct SPushSlot
{
    /// How many slots from this one on receive consecutive channels of the same row; 0 for a free slot.
    uint32_t run = 0;
    SConstantRow source;
    uint32_t channel = 0;

    constexpr bool IsAssigned() const { return run != 0; }
};

struct SPushEntry
{
    bool isUsed = false;
    SPushSlot slots[4];
};

class CConstantPushTable : public CRefCounted
{
public:
    /// Empty when out of memory.
    static CRefPtr<CConstantPushTable> Create() { return MakeRef<CConstantPushTable>(); }

    /// Gives `slotCount` slots of a constant register, from `firstSlot` on, the row's channels from `firstChannel` on.
    ErrorCode AddMapping(const SConstantRow& source, uint32_t firstChannel, uint32_t constantRegister, uint32_t firstSlot,
                         uint32_t slotCount);
    /// Finds the register that holds all the channels of the row that `swizzle` selects, and the swizzle to read it with.
    bool Lookup(const SConstantRow& source, SShaderSwizzle swizzle, uint32_t& constantRegister,
                SShaderSwizzle& registerSwizzle) const;

    /// An entry for each constant register up to the highest one mapped; none before the first mapping.
    std::span<const SPushEntry> Entries() const { return m_entries.Span(); }

    /// Notes that the hardware gathers the rows of buffer `buffer` from the buffer bound at `bound`: a range of model 5.1
    /// is named by its number, and its registers are what the binding table holds. The pass that pushes its rows notes it,
    /// as it may take the range's declaration away.
    void NoteGatheredBuffer(uint32_t buffer, uint32_t bound);
    /// The buffer whose rows the hardware gathers for buffer `buffer`: the one noted, or `buffer` itself.
    uint32_t GetGatheredBuffer(uint32_t buffer) const;

private:
    /// What the gather entry's buffer field can name.
    static constexpr uint32_t g_cGatheredBufferCount = 16;

    CArray<SPushEntry> m_entries;
    std::array<std::optional<uint32_t>, g_cGatheredBufferCount> m_gatheredBuffers = {};
};

} // namespace TARN
