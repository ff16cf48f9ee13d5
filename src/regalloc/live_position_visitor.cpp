#include "regalloc/live_position_visitor.h"

namespace TARN
{

void CLivePositionVisitor::ProcessGroup(bool isFinal)
{
    // Both are read before any set changes them.
    const uint32_t mainRead = m_mainWritten ? m_position : m_position - 1;
    const uint32_t secondRead = m_secondWritten ? m_position : m_position - 1;
    ProcessAccessSet(m_reads, mainRead, isFinal, false);
    ProcessAccessSet(m_writes, mainRead, isFinal, false);
    ProcessAccessSet(m_flagReads, secondRead, isFinal, true);
    ProcessAccessSet(m_flagWrites, secondRead, isFinal, true);
}

void CLivePositionVisitor::ProcessAccessSet(CAccessSet& set, uint32_t readPosition, bool isFinal, bool isExtra)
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
            if (!isFinal && access.isDestination)
                (isExtra ? m_secondWritten : m_mainWritten) = true;
            continue;
        }
        if (value < m_ends.size() && (m_ends[value] == UNSET || m_ends[value] < readPosition))
            m_ends[value] = readPosition;
    }
}

} // namespace TARN
