// What the main-class assigner remembers of the lanes last written into each register, so that it does not place a value in
// a register whose earlier value was written over other lanes. A register's record holds the lane-group code of its last
// write, "unknown" before any, or "mixed" once writes of different codes met. The records are kept per block, in frames.
#pragma once

#include "ir/def_use.h"
#include "regalloc/pressure/intervals/live_interval.h"
#include "support/containers/bit_vector.h"

namespace TARN
{

class CRegisterTypeHistory final : public CRefCounted
{
public:
    /// `inactiveHead` is the assigner's list of inactive intervals of the class, linked through their inactive links.
    [[nodiscard]] static ErrorCode Create(uint32_t registerCount, const CDefUseChains& chains, CLiveInterval* const& inactiveHead,
                                          CRefPtr<CRegisterTypeHistory>& history);
    CRegisterTypeHistory(uint32_t registerCount, const CDefUseChains& chains, CLiveInterval* const& inactiveHead)
        : m_registerCount(registerCount), m_chains(chains), m_inactiveHead(inactiveHead)
    {
    }

    /// Starts a frame of unknown records for a block, unless the current frame is the block's. False when out of memory.
    [[nodiscard]] bool PushFrame(uint32_t blockId);
    bool HasFrame() const { return m_current != nullptr; }
    /// Whether any frame was pushed and not taken again.
    bool HasFrames() const { return !m_frames.IsEmpty(); }
    /// At the start of a block with merges: the current frame is let go, and the frame pushed last becomes the current one
    /// when it is the block's; it is then taken off the stack and its records are merged into the frame below it.
    void PrepareForBlock(uint32_t blockId);
    /// Lets the current frame go; the records stay on the stack.
    void ReleaseCurrentFrame() { m_current.Reset(); }
    /// Marks `count` records from `first` of the frame pushed last as mixed.
    void MarkTopFrameMixed(uint32_t first, uint32_t count);

    /// Records the lanes that the interval's definition writes into each of its registers.
    void RecordTypes(const CLiveInterval& interval);
    /// Whether any of `count` registers from `first` holds the code of a write that is known and not mixed.
    bool HasKnownType(uint32_t first, uint32_t count) const;
    /// Whether the interval, placed at `first`, writes lanes other than a known record of one of its registers.
    bool TypesConflict(const CLiveInterval& interval, uint32_t first) const;
    /// Whether every record of the interval's registers, placed at `first`, is unknown or what the interval writes.
    bool TypesMatch(const CLiveInterval& interval, uint32_t first) const;

    /// Forbids every start at which an element of the interval would meet, in the same register, an element of an interval
    /// that was inactive and whose lanes conflict with it. The interval is the one examined from now on.
    void ForbidTypeConflicts(const CLiveInterval& interval);
    /// Forgets the interval examined; forbids every start at which a value of `width` registers would overlap an inactive
    /// interval.
    void MarkInactiveOverlaps(uint32_t width);
    /// Whether a value of the interval examined may not start at the register.
    bool IsForbidden(uint32_t first) const;
    const CLiveInterval* GetExaminedInterval() const { return m_examined; }

    /// A register's record: the lane-group code of its last write, or one of these.
    static constexpr uint8_t UNKNOWN = 0xCC;
    static constexpr uint8_t MIXED = 0xFF;
    uint8_t GetRecord(uint32_t number) const;

    /// Two codes conflict when either writes every lane regardless of the mask, or both are known and differ.
    static bool CodesConflict(uint32_t a, uint32_t b);

private:
    struct SFrame : public CRefCounted
    {
        uint32_t blockId = 0;
        CArray<uint8_t> records;
    };

    [[nodiscard]] ErrorCode Initialize();
    /// The code that the interval's definition writes into element `element`; 0 without a definition.
    uint32_t ElementCode(const CLiveInterval& interval, uint32_t element) const;
    bool HasDefinition(const CLiveInterval& interval) const;
    void Forbid(int64_t number);

    uint32_t m_registerCount = 0;
    const CDefUseChains& m_chains;
    CLiveInterval* const& m_inactiveHead;
    CBitVector m_forbidden;
    /// Into `into`, a known record of `from` fills an unknown one; two different known records make it mixed.
    static void MergeTypeFrame(SFrame& into, const SFrame& from);

    /// Every frame pushed and not taken again, the last pushed at the back.
    CArray<CRefPtr<SFrame>> m_frames;
    CRefPtr<SFrame> m_current;
    const CLiveInterval* m_examined = nullptr;
};

} // namespace TARN
