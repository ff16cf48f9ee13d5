#include "regalloc/single_block/live_position_visitor.h"

namespace TARN
{

void CLivePositionVisitor::ProcessGroup()
{
    // Both are read before any set changes them.
    const uint32_t mainRead = m_mainWritten ? m_position : m_position - 1;
    const uint32_t secondRead = m_secondWritten ? m_position : m_position - 1;
    ProcessAccessSet(m_reads, mainRead, false);
    ProcessAccessSet(m_writes, mainRead, false);
    ProcessAccessSet(m_flagReads, secondRead, true);
    ProcessAccessSet(m_flagWrites, secondRead, true);
}

void CLivePositionVisitor::ProcessAccessSet(CAccessSet& set, uint32_t readPosition, bool isExtra)
{
    while (!set.IsEmpty())
    {
        const SRegisterAccess access = set.Pop();
        const uint32_t value = GetLayoutRegisterRoot(m_instruction, access, m_resolver);
        if (access.isWrite)
        {
            if (value < m_starts.size())
                m_starts[value] = m_position;
            if (value < m_ends.size() && m_ends[value] == UNSET)
                m_ends[value] = m_position;
            // The copy of a tied source writes the destination before the instruction proper reads its sources, so the
            // destination must not take the place of any source read after it, just as after an ordinary group.
            if (access.isDestination)
                (isExtra ? m_secondWritten : m_mainWritten) = true;
            continue;
        }
        if (value < m_ends.size() && (m_ends[value] == UNSET || m_ends[value] < readPosition))
            m_ends[value] = readPosition;
    }
}

} // namespace TARN
