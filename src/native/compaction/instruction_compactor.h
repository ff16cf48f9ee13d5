// Lays out finished code afresh, with instructions compacted or probes patched in, and keeps every branch on its target.
#pragma once

#include "native/compaction/branch_format.h"
#include "native/compaction/compact_codec.h"
#include "native/compaction/linkage_record.h"

#include <tarn/error_code.h>

#include <array>

namespace TARN
{

class CChunkBuffer;

/// One object serves one pass: Initialize, SetRemapTables and Analyse; CompactAll or InsertBefore; FixDistances and CopyBack.
class CInstructionCompactor
{
public:
    explicit CInstructionCompactor(const CCompactInstructionCodec& codec) : m_codec(codec), m_branches(codec.Layout()) {}

    /// Takes a copy of the code, none of which may be compacted yet.
    ErrorCode Initialize(std::span<const SNativeWord> code);
    /// The record whose positions are to move with the code.
    ErrorCode SetRemapTables(SKernelLinkageRecord& linkage);
    /// Finds the target of every branch. Code with a distance that only shows at run time is not `isMovable`.
    ErrorCode Analyse(bool& isMovable);

    /// False when no instruction has a compact form.
    bool CompactAll();
    /// Puts `word` in front of an instruction, after the words put there earlier. Branches to the instruction pass over it.
    ErrorCode InsertBefore(uint32_t instruction, const SNativeWord& word);

    ErrorCode FixDistances();
    /// Replaces the contents of `buffer`, and moves the linkage record's positions; a failure changes neither.
    ErrorCode CopyBack(CChunkBuffer& buffer);

private:
    /// Every pass walks all the entries, one for each instruction of the code: the compact form keeps only the dwords that
    /// it fills, and flags say which parts hold something, so that an entry takes 40 bytes, not 56.
    struct SEntry
    {
        uint32_t Size() const { return isCompacted ? g_cCompactWordSize : g_cNativeWordSize; }
        SNativeWord CompactWord() const;
        void SetCompactWord(const SNativeWord& word);

        SNativeWord word;
        /// The compact form, when `isCompacted`.
        std::array<uint32_t, g_cCompactWordSize / sizeof(uint32_t)> compact = {};
        /// Offsets in the old code, when `isBranch`.
        SBranchOffsets targets = {};
        uint32_t newOffset = 0;
        bool isCompacted = false;
        bool isBranch = false;
        bool isCallSite = false;
    };
    static_assert(sizeof(SEntry) == 40, "an entry holds no padding beyond its flags");

    struct SInsertion
    {
        uint32_t instruction;
        SNativeWord word;
    };

    bool IsInstructionOrEnd(uint32_t oldOffset) const;
    uint32_t NewOffsetOf(uint32_t oldOffset) const;
    void AssignOffsets();

    CCompactInstructionCodec m_codec;
    CBranchFormat m_branches;
    CArray<SEntry> m_entries;
    CArray<SInsertion> m_insertions; ///< In code order.
    SKernelLinkageRecord* m_linkage = nullptr;
    uint32_t m_newSize = 0;
};

/// Nothing for an unknown render core family.
std::optional<CInstructionCompactor> CreateInstructionCompactor(const PLATFORM_STR& platform);

} // namespace TARN
