// Answers a run of questions whether one block dominates others, by the walk up the dominator tree, remembering on the way
// the answer of every block passed, so that a later walk stops where it meets one.
#pragma once

#include "ir/basic_block.h"
#include "support/containers/array.h"
#include "support/containers/bit_vector.h"

#include <cstdint>

namespace TARN
{

class CDominanceMemo
{
public:
    /// Starts the questions about one dominator, for blocks whose ids lie below `blockCount`. What earlier questions
    /// remembered is forgotten; without room to remember, every question walks the tree alone and the memo is out of
    /// memory from then on, for its user to fail with.
    void Start(const CBasicBlock& dominator, uint32_t blockCount);
    /// Whether the dominator dominates `block`, the answer of `CFlowGraph::Dominates`.
    bool Dominates(const CBasicBlock& block);
    bool IsOutOfMemory() const { return m_isOutOfMemory; }

private:
    bool IsKnown(const CBasicBlock& block) const;

    const CBasicBlock* m_dominator = nullptr;
    /// By block id: the stamp of the questions for which the block's answer is known, and the answer.
    CArray<uint32_t> m_stamps;
    CBitVector m_answers;
    uint32_t m_stamp = 0;
    bool m_hasRoom = false;
    bool m_isOutOfMemory = false;
};

} // namespace TARN
