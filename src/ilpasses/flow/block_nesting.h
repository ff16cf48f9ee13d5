// Checks that the blocks of a function nest properly. Every later pass, and the translators, take that for granted.
#pragma once

#include "support/containers/array.h"

#include <tarn/error_code.h>
#include <tarn/il_opcode.h>

namespace TARN
{

class CBlockNesting
{
public:
    /// Fails for a block end, else, case label, break or continue that has no block of its kind to belong to.
    ErrorCode Step(IL_OPCODE opcode);
    bool IsTopLevel() const { return m_blocks.IsEmpty(); }

private:
    enum class BLOCK : uint8_t
    {
        THEN,
        ELSE,
        LOOP,
        SWITCH,
    };

    bool IsDirectlyIn(BLOCK block) const { return !m_blocks.IsEmpty() && m_blocks.Back() == block; }
    ErrorCode Open(BLOCK block);
    ErrorCode Close(BLOCK block);

    CArray<BLOCK> m_blocks;
    uint32_t m_openCounts[4] = {}; ///< By BLOCK.
};

} // namespace TARN
