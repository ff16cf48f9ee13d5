// Where the basic blocks of one program part end, for the passes that work on machine code block by block.
#pragma once

#include "support/containers/array.h"

#include <tarn/error_code.h>

namespace TARN
{

/// The index of each block's last word, never decreasing. An entry equal to its predecessor is an empty block.
class CBlockEndList
{
public:
    /// Sixteen zeros, so that the first word is a block of its own unless the list is cleared.
    [[nodiscard]] bool Initialize() { return m_ends.Assign(16, 0); }
    void Clear() { m_ends.Clear(); }
    [[nodiscard]] bool Append(uint32_t lastWord) { return m_ends.Append(lastWord); }

    /// Makes room for `count` words in front of word `position` and gives them a block of their own, as well as the
    /// `count` words before them. False, with the list unchanged, when out of memory.
    [[nodiscard]] bool Split(uint32_t position, uint32_t count);

    bool IsEmpty() const { return m_ends.IsEmpty(); }
    std::span<uint32_t> Ends() { return m_ends.Span(); }
    std::span<const uint32_t> Ends() const { return m_ends.Span(); }

private:
    CWordArray m_ends;
};

} // namespace TARN
