// Builds a new image of a kernel's code from stretches of the old one and new words, and then brings everything that refers to
// code positions into line with it: labels, resolved branches, block ends and the linkage record.
#pragma once

#include "native/kernel/code_edit_list.h"
#include "native/kernel/native_kernel.h"

namespace TARN
{

/// Offsets are in bytes. The building steps remember their first failure, which Commit reports.
class CCodeRewrite
{
public:
    /// `code` is the kernel's present code.
    CCodeRewrite(CNativeKernel& kernel, std::span<const SNativeWord> code) : m_kernel(kernel), m_code(code) {}

    /// Where the next word will stand.
    uint32_t Offset() const { return m_image.Size() * g_cNativeWordSize; }

    /// Every old word has to be copied or replaced exactly once.
    void Copy(uint32_t begin, uint32_t end);
    void CopyRest(uint32_t begin) { Copy(begin, OldSize()); }
    /// Whatever referred to the old word refers to the next word added.
    void Replace(uint32_t oldOffset);
    void Add(const SNativeWord& word);
    void AddLongJump(uint32_t oldTarget);
    void AddLongJumpToLabel(uint32_t label);

    /// A label for a jump field, at an offset of the new image.
    uint32_t NewLabelAt(uint32_t newOffset);

    /// The branches before the old offset `resolvedEnd` hold distances. `cutsBlocks` ends a block at every seam of the image.
    ErrorCode Commit(uint32_t resolvedEnd, bool cutsBlocks = true);

private:
    struct SNewLabel
    {
        uint32_t id;
        uint32_t offset;
    };

    uint32_t OldSize() const { return static_cast<uint32_t>(m_code.size_bytes()); }
    void Note(ErrorCode status);
    void EndStretch();
    SNativeWord& MovedWord(uint32_t oldOffset) { return m_image[m_edits.AdjustOffset(oldOffset) / g_cNativeWordSize]; }
    ErrorCode RefixDistances(uint32_t resolvedEnd);
    ErrorCode RefixMovedDistance(uint32_t branchOffset);
    ErrorCode MoveBlockEnds(const CBlockEndList& oldEnds, bool cutsBlocks, CBlockEndList& newEnds) const;

    CNativeKernel& m_kernel;
    std::span<const SNativeWord> m_code;
    CArray<SNativeWord> m_image;
    CCodeEditList m_edits;
    CArray<SNewLabel> m_newLabels;
    CWordArray m_seams; ///< The last word of each stretch of the image.
    uint32_t m_longJumpCount = 0;
    ErrorCode m_status;
};

/// Puts a no-operation in front of the word at each of the ascending offsets. Branches to the word pass over it.
ErrorCode InsertNops(CNativeKernel& kernel, std::span<const uint32_t> offsets, uint32_t resolvedEnd);

} // namespace TARN
