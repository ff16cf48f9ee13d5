// The runs of free registers that the contiguous-window search works with: every maximal run of registers that no active
// interval holds, listed by its length, so that a value of a given width can be given a run of exactly that length, or a
// longer one split. The window search also tries reservations on a copy of the counts before it moves anything.
#pragma once

#include "regalloc/pressure/intervals/live_interval.h"

#include <array>
#include <cstdint>

namespace TARN
{

class CFreeRunTable
{
public:
    /// Register numbers and run lengths stay below this.
    static constexpr uint32_t REGISTER_LIMIT = 128;
    static constexpr int32_t NO_RUN = -1;

    void Clear();
    /// Lists a free run; a run of REGISTER_LIMIT or more registers, or one beyond the node pool, is not kept.
    void PushRun(uint32_t start, uint32_t length);
    /// Takes `length` registers: from a run of exactly that length whose start fits `parity`, else from the first run of
    /// the next longer length, whose unused registers go back to the table. NO_RUN when no run is long enough.
    int32_t TakeRun(HALF_CLASS parity, uint32_t length);
    uint32_t GetRunCount(uint32_t length) const { return length < REGISTER_LIMIT ? m_counts[length] : 0; }
    uint32_t GetLargestLength() const { return m_largestLength; }

    /// Starts a trial of reservations from the present counts.
    void StartTrial() { m_trialCounts = m_counts; }
    /// Reserves a run of `length` in the trial: one of exactly that length, else the rest of the shortest longer one. False
    /// when there is none.
    bool TakeRunCount(uint32_t length);
    uint32_t GetTrialCount(uint32_t length) const { return length < REGISTER_LIMIT ? m_trialCounts[length] : 0; }

private:
    static constexpr uint8_t NO_NODE = 0xFF;

    struct SRunNode
    {
        uint8_t start = 0;
        uint8_t length = 0;
        uint8_t next = NO_NODE;
    };

    /// Unlinks the node after `previous` (or the head when `previous` is NO_NODE) from the list of `length`.
    void Unlink(uint32_t length, uint8_t previous, uint8_t node);

    std::array<uint8_t, REGISTER_LIMIT> m_heads = MakeEmptyHeads();
    std::array<uint32_t, REGISTER_LIMIT> m_counts = {};
    std::array<uint32_t, REGISTER_LIMIT> m_trialCounts = {};
    std::array<SRunNode, REGISTER_LIMIT> m_nodes = {};
    uint32_t m_nodeCount = 0;
    uint32_t m_largestLength = 0;

    static constexpr std::array<uint8_t, REGISTER_LIMIT> MakeEmptyHeads()
    {
        std::array<uint8_t, REGISTER_LIMIT> heads = {};
        heads.fill(NO_NODE);
        return heads;
    }
};

} // namespace TARN
