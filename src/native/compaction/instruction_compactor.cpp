/*
 * Holds one entry per instruction, so that an old byte offset divided by the word size is an index
 * into the entries. Branch targets are first read as offsets in the old code; then instructions
 * shrink or new words are queued, and only after that are new offsets assigned and the distances
 * rewritten from them. Call sites must be marked before the analysis, which would otherwise refuse
 * their register distances. The final copy relies on the offsets and the total size that the
 * distance step has left behind.
 */
#include "native/compaction/instruction_compactor.h"

#include "support/containers/chunk_buffer.h"
#include "support/status.h"

#include <algorithm>
#include <cstring>

namespace TARN
{

SNativeWord CInstructionCompactor::SEntry::CompactWord() const
{
    SNativeWord compacted;
    std::ranges::copy(compact, compacted.dwords);
    return compacted;
}

void CInstructionCompactor::SEntry::SetCompactWord(const SNativeWord& compacted)
{
    std::copy_n(compacted.dwords, compact.size(), compact.begin());
}

std::optional<CInstructionCompactor> CreateInstructionCompactor(const PLATFORM_STR& platform)
{
    const std::optional<CCompactInstructionCodec> codec = CreateCompactInstructionCodec(platform);
    if (!codec)
        return std::nullopt;
    return CInstructionCompactor(*codec);
}

ErrorCode CInstructionCompactor::Initialize(std::span<const SNativeWord> code)
{
    // Each entry is written once, whole: a long kernel's entries outgrow the caches, and sizing the table first would write
    // all of them twice.
    m_entries.Clear();
    TARN_TRY_ALLOC(m_entries.Reserve(static_cast<uint32_t>(code.size())));
    for (const SNativeWord& word : code)
        TARN_TRY_ALLOC(m_entries.Append({.word = word}));
    return ErrorCode::Ok();
}

bool CInstructionCompactor::IsInstructionOrEnd(uint32_t oldOffset) const
{
    // The offset just past the last instruction counts too, since a branch may lead to the end.
    // With three instructions, 0, 16, 32 and 48 pass, while 8 and 64 do not.
    return oldOffset % g_cNativeWordSize == 0 && oldOffset / g_cNativeWordSize <= m_entries.Size();
}

ErrorCode CInstructionCompactor::SetRemapTables(SKernelLinkageRecord& linkage)
{
    for (const auto& site : linkage.callSites)
    {
        const uint32_t index = site.value / g_cNativeWordSize;
        // A call site has to be a real instruction, so the end is refused here, although a
        // function entry further down may lie there.
        TARN_REQUIRE(index < m_entries.Size());
        const NATIVE_OPCODE opcode = m_entries[index].word.Opcode();
        TARN_REQUIRE(opcode == NATIVE_OPCODE::BRANCH_DIVERGING || opcode == NATIVE_OPCODE::ADD);
        m_entries[index].isCallSite = true;
    }
    for (const auto& entry : linkage.functionEntries)
        TARN_REQUIRE(IsInstructionOrEnd(entry.value));
    // Only the pointer is kept, and CopyBack writes through it, so the record must live until
    // then.
    m_linkage = &linkage;
    return ErrorCode::Ok();
}

ErrorCode CInstructionCompactor::Analyse(bool& isMovable)
{
    isMovable = false;
    const bool toleratesRegisterJumps = m_codec.Layout().IsAtLeast(RENDER_CORE_FAMILY::LOOM_C);
    for (uint32_t index = 0; index < m_entries.Size(); ++index)
    {
        // The distances of a call site are worked out only after the code has settled.
        SEntry& entry = m_entries[index];
        // A distance held in a register cannot be rewritten when code moves. Finding one is no
        // error: the method returns Ok with `isMovable` still false. Call sites are exempt, and so
        // is a JUMP from LOOM_C on.
        if (m_branches.HasRegisterDistance(entry.word) && !entry.isCallSite &&
            !(toleratesRegisterJumps && entry.word.Opcode() == NATIVE_OPCODE::JUMP))
            return ErrorCode::Ok();

        const std::optional<SBranchOffsets> targets = m_branches.ReadTargets(entry.word, index * g_cNativeWordSize);
        TARN_REQUIRE(!targets || (IsInstructionOrEnd(targets->jump) && IsInstructionOrEnd(targets->update)));
        entry.isBranch = targets.has_value();
        entry.targets = targets.value_or(SBranchOffsets{});
    }
    isMovable = true;
    return ErrorCode::Ok();
}

bool CInstructionCompactor::CompactAll()
{
    bool isChanged = false;
    for (SEntry& entry : m_entries)
    {
        // The full word stays in the entry even when a compact form exists, because FixDistances
        // reads and writes the distances there and then carries the immediate over.
        const std::optional<SNativeWord> compacted = m_codec.Compact(entry.word);
        entry.isCompacted = compacted.has_value();
        if (compacted)
            entry.SetCompactWord(*compacted);
        isChanged |= entry.isCompacted;
    }
    return isChanged;
}

ErrorCode CInstructionCompactor::InsertBefore(uint32_t instruction, const SNativeWord& word)
{
    TARN_REQUIRE(instruction < m_entries.Size());
    uint32_t place = m_insertions.Size();
    // Only entries with a greater instruction are passed, so equal ones keep the order of their
    // calls. With insertions at 2 and 5, another one for 2 lands between them.
    while (place > 0 && m_insertions[place - 1].instruction > instruction)
        --place;
    return ErrorCode::Allocated(m_insertions.InsertAt(place, {instruction, word}));
}

void CInstructionCompactor::AssignOffsets()
{
    m_newSize = 0;
    const SInsertion* insertion = m_insertions.begin();
    for (uint32_t index = 0; index < m_entries.Size(); ++index)
    {
        // Inserted words are counted before the instruction gets its offset, which is why branches
        // to it skip them. If instruction 0 is compacted (8 bytes) and one word stands before
        // instruction 1, instruction 1 starts at 8 + 16 = 24.
        for (; insertion != m_insertions.end() && insertion->instruction == index; ++insertion)
            m_newSize += g_cNativeWordSize;
        m_entries[index].newOffset = m_newSize;
        m_newSize += m_entries[index].Size();
    }
}

uint32_t CInstructionCompactor::NewOffsetOf(uint32_t oldOffset) const
{
    const uint32_t index = oldOffset / g_cNativeWordSize;
    // An old offset at the end of the code has no entry and maps to the new end.
    return index < m_entries.Size() ? m_entries[index].newOffset : m_newSize;
}

ErrorCode CInstructionCompactor::FixDistances()
{
    // All offsets have to be known before the first distance is written, as a forward branch needs
    // the offset of a later entry.
    AssignOffsets();
    for (SEntry& entry : m_entries)
    {
        if (!entry.isBranch)
            continue;
        const SBranchOffsets targets = {NewOffsetOf(entry.targets.jump), NewOffsetOf(entry.targets.update)};
        TARN_REQUIRE(m_branches.WriteTargets(entry.word, entry.newOffset, targets, entry.Size()));

        const NATIVE_OPCODE opcode = entry.word.Opcode();
        if (opcode == NATIVE_OPCODE::CALL || opcode == NATIVE_OPCODE::BRANCH_DIVERGING)
            entry.word.Set(NATIVE_FIELD::IMMEDIATE, m_branches.Distance(opcode, entry.newOffset, targets.jump));
        // Compaction only shortens distances, so one that fitted still does.
        if (entry.isCompacted)
        {
            // The compact form was made while the immediate still held the old distance, so the
            // new one is copied in from the full word.
            SNativeWord compacted = entry.CompactWord();
            CCompactInstructionCodec::SetSplit13BitField(compacted, entry.word.Get(NATIVE_FIELD::IMMEDIATE));
            entry.SetCompactWord(compacted);
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CInstructionCompactor::CopyBack(CChunkBuffer& buffer)
{
    CChunkBuffer code;
    // The loop below must write exactly this many bytes. It walks insertions and entries as
    // AssignOffsets did, so nothing may be inserted or compacted between FixDistances and this
    // call.
    uint8_t* place = code.Allocate(m_newSize);
    TARN_TRY_ALLOC(place);
    const auto write = [&place](const SNativeWord& word, uint32_t size) {
        std::memcpy(place, &word, size);
        place += size;
    };

    const SInsertion* insertion = m_insertions.begin();
    for (uint32_t index = 0; index < m_entries.Size(); ++index)
    {
        for (; insertion != m_insertions.end() && insertion->instruction == index; ++insertion)
            write(insertion->word, g_cNativeWordSize);
        const SEntry& entry = m_entries[index];
        write(entry.isCompacted ? entry.CompactWord() : entry.word, entry.Size());
    }

    // Nothing after the allocation can fail, so the buffer and the record change together or not
    // at all.
    buffer = std::move(code);
    if (m_linkage)
        m_linkage->Move([this](uint32_t offset) { return NewOffsetOf(offset); });
    return ErrorCode::Ok();
}

} // namespace TARN
