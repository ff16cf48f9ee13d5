/*
 * Stamps each remembered answer with the number of the current run of questions. Start moves the
 * stamp on, so older answers go stale without being cleared; Dominates climbs until something
 * settles the answer, then retraces the path to stamp it.
 */
#include "regalloc/dominance_memo.h"

#include "optimizer/analysis/flow_graph.h"

namespace TARN
{

void CDominanceMemo::Start(const CBasicBlock& dominator, uint32_t blockCount)
{
    m_dominator = &dominator;
    m_hasRoom = (m_stamps.Size() >= blockCount || m_stamps.Resize(blockCount)) &&
                (m_answers.Size() >= blockCount || m_answers.Resize(blockCount));
    m_isOutOfMemory = m_isOutOfMemory || !m_hasRoom;
    // When the count wraps to 0, stamps left from early runs could match again, so they are
    // cleared and counting resumes at 1.
    if (++m_stamp == 0)
    {
        for (uint32_t& stamp : m_stamps)
            stamp = 0;
        m_stamp = 1;
    }
}

bool CDominanceMemo::IsKnown(const CBasicBlock& block) const
{
    return block.Id() < m_stamps.Size() && block.Id() < m_answers.Size() && m_stamps[block.Id()] == m_stamp;
}

bool CDominanceMemo::Dominates(const CBasicBlock& block)
{
    if (!m_hasRoom || !m_dominator)
        return m_dominator && CFlowGraph::Dominates(*m_dominator, block);
    // The entry is its own immediate dominator, so the walk up the tree stops there.
    bool dominates = false;
    const CBasicBlock* step = &block;
    for (; step; step = step->Links().immediateDominator)
    {
        if (step == m_dominator)
        {
            dominates = true;
            break;
        }
        if (IsKnown(*step))
        {
            dominates = m_answers.Test(step->Id());
            break;
        }
        if (step->Links().immediateDominator == step)
            break;
    }
    // Every block below the one where the walk stopped has the same answer.
    for (const CBasicBlock* passed = &block; passed && passed != step; passed = passed->Links().immediateDominator)
    {
        // With dominator 2 and the tree path 7, 5, 2, asking about 7 stores true for 7 and 5; a
        // later question about another child of 5 stops at 5.
        if (passed->Id() < m_stamps.Size() && passed->Id() < m_answers.Size())
        {
            m_stamps[passed->Id()] = m_stamp;
            m_answers.Assign(passed->Id(), dominates);
        }
    }
    return dominates;
}

} // namespace TARN
