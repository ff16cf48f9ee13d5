// Converts single instructions between their 16-byte and their 8-byte form.
#pragma once

#include "native/compaction/compaction_tables.h"
#include "native/encoding/native_layout.h"

#include <initializer_list>

namespace TARN
{

/// A compacted instruction is held in the first two dwords of an SNativeWord, the other two being zero.
class CCompactInstructionCodec
{
public:
    /// `threeSourceControlTable` is null for a generation whose three-source instructions have no compact form.
    CCompactInstructionCodec(const SNativeLayout& layout, const CompactionTable& dataTypeTable,
                             const ThreeSourceCompactionTable* threeSourceControlTable);

    const SNativeLayout& Layout() const { return *m_layout; }

    /// Nothing when the instruction has no compact form.
    std::optional<SNativeWord> Compact(const SNativeWord& word) const;
    /// A word that is not compacted is returned as it is.
    SNativeWord Uncompact(const SNativeWord& word) const;

    /// Moves the target of a marked else back by one instruction and removes the mark.
    void AdjustElse(SNativeWord& word) const;

    /// Replaces the 13-bit immediate of a compacted word.
    static void SetSplit13BitField(SNativeWord& compact, uint32_t immediate);

private:
    /// The fields of a full word that make up a table entry, lowest bits first.
    struct SKey
    {
        SKey() = default;
        /// A field that this generation does not have takes no bits of the key, so it is left out.
        SKey(std::initializer_list<SBitField> keyFields);

        uint64_t Gather(const SNativeWord& word) const;
        void Scatter(uint64_t entry, SNativeWord& word) const;

        SBitField fields[13];
        uint8_t count = 0;
    };

    const SKey& SourceKey(uint32_t source) const { return m_sourceKeys[source]; }

    bool IsImmediate(const SNativeWord& word, uint32_t source) const;
    bool MayBeCompacted(const SNativeWord& word) const;
    std::optional<SNativeWord> CompactTwoSource(const SNativeWord& word) const;
    std::optional<SNativeWord> CompactThreeSource(const SNativeWord& word) const;
    SNativeWord ExpandTwoSource(const SNativeWord& compact) const;
    SNativeWord ExpandThreeSource(const SNativeWord& compact) const;

    const SNativeLayout* m_layout;
    const CompactionTable* m_dataTypeTable;
    const ThreeSourceCompactionTable* m_threeSourceControlTable;
    SKey m_controlKey;
    SKey m_dataTypeKey;
    SKey m_subregisterKey;
    SKey m_threeSourceControlKey;
    SKey m_threeSourceSourceKey;
    SKey m_sourceKeys[2];
};

/// Nothing for an unknown render core family.
std::optional<CCompactInstructionCodec> CreateCompactInstructionCodec(const PLATFORM_STR& platform);

} // namespace TARN
