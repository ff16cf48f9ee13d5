/*
 * Building calls append words to m_image and log in m_edits where each old stretch went. Commit
 * closes that map, then uses it to correct branch distances, block ends, the linkage record and
 * the labels. The kernel's buffer is exchanged late, because RefixDistances still reads the old
 * words through m_code. Building steps return nothing: a failure stays in m_status and stops
 * Commit before it changes the code. InsertNops goes through the whole cycle.
 */
#include "native/kernel/code_rewrite.h"

#include "native/kernel/branch_words.h"
#include "support/containers/chunk_buffer.h"
#include "support/status.h"

#include <algorithm>

namespace TARN
{

void CCodeRewrite::Note(ErrorCode status)
{
    if (m_status.Succeeded())
        m_status = status;
}

void CCodeRewrite::EndStretch()
{
    if (!m_image.IsEmpty())
        Note(ErrorCode::Allocated(m_seams.Append(m_image.Size() - 1)));
}

void CCodeRewrite::Copy(uint32_t begin, uint32_t end)
{
    const auto words = m_code.subspan(begin / g_cNativeWordSize, (end - begin) / g_cNativeWordSize);
    Note(ErrorCode::Allocated(m_edits.AddStretch(begin, end - begin, Offset()) && m_image.AppendRange(words)));
    EndStretch();
}

void CCodeRewrite::Replace(uint32_t oldOffset)
{
    // No word is added here, so the old offset maps to whatever comes next; an Add has to follow.
    Note(ErrorCode::Allocated(m_edits.AddStretch(oldOffset, g_cNativeWordSize, Offset())));
}

void CCodeRewrite::Add(const SNativeWord& word)
{
    Note(ErrorCode::Allocated(m_image.Append(word)));
    EndStretch();
}

void CCodeRewrite::AddLongJump(uint32_t oldTarget)
{
    // The label moves with all the others. A long jump has room for any id.
    uint32_t label = m_kernel.NewLabelId();
    while (m_kernel.FindLabelOffset(label))
        label = m_kernel.NewLabelId();
    Note(m_kernel.AddLabelAt(label, oldTarget));
    AddLongJumpToLabel(label);
}

void CCodeRewrite::AddLongJumpToLabel(uint32_t label)
{
    Add(MakeLongJump(m_kernel, label));
    ++m_longJumpCount;
}

uint32_t CCodeRewrite::NewLabelAt(uint32_t newOffset)
{
    const std::optional<uint32_t> label = m_kernel.m_labels.TakeShortId();
    // Zero goes back on failure, but the noted error keeps Commit from using it.
    Note(label ? ErrorCode::Allocated(m_newLabels.Append({*label, newOffset})) : TARN_FAIL("no short label left"));
    return label.value_or(0);
}

ErrorCode CCodeRewrite::RefixMovedDistance(uint32_t branchOffset)
{
    const std::optional<uint32_t> move = FindDistanceMove(m_kernel, m_code, branchOffset / g_cNativeWordSize);
    TARN_REQUIRE(move);
    // A branch at 32 with distance 64 aims at 96. If 16 bytes go in at 48, the branch stays at 32,
    // the target moves to 112 and the new distance is 80.
    const uint32_t target = branchOffset + ReadMovedDistance(m_kernel, m_code[*move]);
    return WriteMovedDistance(m_kernel, MovedWord(*move * g_cNativeWordSize),
                              m_edits.AdjustOffset(target) - m_edits.AdjustOffset(branchOffset));
}

ErrorCode CCodeRewrite::RefixDistances(uint32_t resolvedEnd)
{
    const CBranchFormat branches = GetBranchFormat(m_kernel);
    for (uint32_t offset = 0; offset < std::min(resolvedEnd, OldSize()); offset += g_cNativeWordSize)
    {
        const SNativeWord& word = m_code[offset / g_cNativeWordSize];
        if (word.Opcode() == NATIVE_OPCODE::BRANCH_CONVERGING && branches.HasRegisterDistance(word))
            TARN_TRY(RefixMovedDistance(offset));

        const std::optional<SBranchOffsets> targets = branches.ReadTargets(word, offset);
        // A diverging branch keeps its word: the distances for it stand in function tables and are
        // worked out from the linkage record.
        if (!targets || word.Opcode() == NATIVE_OPCODE::BRANCH_DIVERGING)
            continue;
        TARN_REQUIRE(word.Opcode() != NATIVE_OPCODE::ADD || targets->jump != offset);
        TARN_REQUIRE(branches.WriteTargets(MovedWord(offset), m_edits.AdjustOffset(offset),
                                           {m_edits.AdjustOffset(targets->jump), m_edits.AdjustOffset(targets->update)}));
    }
    return ErrorCode::Ok();
}

ErrorCode CCodeRewrite::MoveBlockEnds(const CBlockEndList& oldEnds, bool cutsBlocks, CBlockEndList& newEnds) const
{
    uint32_t lastEnd = 0;
    for (const uint32_t end : oldEnds.Ends())
    {
        const uint32_t moved = m_edits.AdjustOffset(end * g_cNativeWordSize) / g_cNativeWordSize;
        TARN_TRY_ALLOC(newEnds.Append(moved));
        // Code after the last recorded block stays outside the list.
        lastEnd = std::max(lastEnd, end + 1 == m_code.size() ? m_image.Size() - 1 : moved);
    }
    // If 10 old words end in a recorded block and the image has 12, lastEnd is 11 and no seam is
    // left out. If the last block ended at word 7, now 8, seams 9 to 11 are left out.
    for (const uint32_t seam : m_seams)
    {
        if (cutsBlocks && seam <= lastEnd)
            TARN_TRY_ALLOC(newEnds.Append(seam));
    }
    std::sort(newEnds.Ends().begin(), newEnds.Ends().end());
    return ErrorCode::Ok();
}

ErrorCode CCodeRewrite::Commit(uint32_t resolvedEnd, bool cutsBlocks)
{
    TARN_TRY(m_status);
    TARN_TRY_ALLOC(m_edits.Close(OldSize(), Offset()));
    TARN_TRY(RefixDistances(resolvedEnd));

    CChunkBuffer buffer;
    // The copy is taken after RefixDistances, which writes the new distances into m_image.
    TARN_TRY_ALLOC(buffer.Append(m_image.Data(), Offset()));
    if (CBlockEndList* ends = m_kernel.GetBlockEnds(); ends && !ends->IsEmpty())
    {
        CBlockEndList newEnds;
        TARN_TRY(MoveBlockEnds(*ends, cutsBlocks, newEnds));
        *ends = std::move(newEnds);
    }

    *m_kernel.GetBuffer() = std::move(buffer);
    m_kernel.m_instructionCount += m_longJumpCount;
    m_kernel.CurrentLinkageRecord().Move([this](uint32_t offset) { return m_edits.AdjustOffset(offset); });
    m_kernel.m_labels.Move(m_edits);
    // These offsets already belong to the new image, so the labels join after Move, which would
    // otherwise shift them again.
    for (const SNewLabel& label : m_newLabels)
        TARN_TRY(m_kernel.AddLabelAt(label.id, label.offset));
    return ErrorCode::Ok();
}

ErrorCode InsertNops(CNativeKernel& kernel, std::span<const uint32_t> offsets, uint32_t resolvedEnd)
{
    if (offsets.empty())
        return ErrorCode::Ok();
    std::span<SNativeWord> code;
    TARN_TRY(kernel.GetWords(code));

    CCodeRewrite rewrite(kernel, code);
    const SNativeWord nop = MakeNop(kernel);
    uint32_t copied = 0;
    for (const uint32_t offset : offsets)
    {
        TARN_REQUIRE(offset % g_cNativeWordSize == 0 && offset <= code.size_bytes());
        // For the offsets of words 2 and 5 this copies words 0 and 1, then 2 to 4, with a nop
        // after each run. No stretch covers a nop, so no old offset leads to it.
        rewrite.Copy(std::exchange(copied, offset), offset);
        rewrite.Add(nop);
    }
    rewrite.CopyRest(copied);
    return rewrite.Commit(resolvedEnd, false);
}

ErrorCode CNativeKernel::InsertNopAt(uint32_t byteOffset)
{
    return InsertNops(*this, {&byteOffset, 1}, GetCodeSize());
}

} // namespace TARN
