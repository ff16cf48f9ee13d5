#include "regalloc/pressure/assigners/free_run_table.h"

namespace TARN
{

namespace
{

bool FitsParity(HALF_CLASS parity, uint32_t start)
{
    switch (parity)
    {
    case HALF_CLASS::FIRST_PAIR: return start % 2 == 0;
    case HALF_CLASS::SECOND_PAIR: return start % 2 == 1;
    case HALF_CLASS::ANY: break;
    }
    return true;
}

} // namespace

void CFreeRunTable::Clear()
{
    m_heads = MakeEmptyHeads();
    m_counts = {};
    m_trialCounts = {};
    m_nodeCount = 0;
    m_largestLength = 0;
}

void CFreeRunTable::PushRun(uint32_t start, uint32_t length)
{
    if (length == 0 || length >= REGISTER_LIMIT || start >= REGISTER_LIMIT || m_nodeCount >= REGISTER_LIMIT)
        return;
    const auto node = static_cast<uint8_t>(m_nodeCount++);
    m_nodes[node] = {.start = static_cast<uint8_t>(start), .length = static_cast<uint8_t>(length)};
    // Runs of one length are kept in the order they were pushed, so a scan from register 0 offers the lowest first.
    uint8_t* link = &m_heads[length];
    while (*link != NO_NODE)
        link = &m_nodes[*link].next;
    *link = node;
    ++m_counts[length];
    m_largestLength = std::max(m_largestLength, length);
}

void CFreeRunTable::Unlink(uint32_t length, uint8_t previous, uint8_t node)
{
    if (previous == NO_NODE)
        m_heads[length] = m_nodes[node].next;
    else
        m_nodes[previous].next = m_nodes[node].next;
    --m_counts[length];
}

int32_t CFreeRunTable::TakeRun(HALF_CLASS parity, uint32_t length)
{
    if (length == 0 || length >= REGISTER_LIMIT)
        return NO_RUN;
    uint8_t previous = NO_NODE;
    for (uint8_t node = m_heads[length]; node != NO_NODE; previous = node, node = m_nodes[node].next)
    {
        if (FitsParity(parity, m_nodes[node].start))
        {
            Unlink(length, previous, node);
            return m_nodes[node].start;
        }
    }
    for (uint32_t longer = length + 1; longer < REGISTER_LIMIT; ++longer)
    {
        const uint8_t node = m_heads[longer];
        if (node == NO_NODE)
            continue;
        Unlink(longer, NO_NODE, node);
        uint32_t start = m_nodes[node].start;
        uint32_t left = longer;
        if (!FitsParity(parity, start))
        {
            PushRun(start, 1);
            ++start;
            --left;
        }
        PushRun(start + length, left - length);
        return static_cast<int32_t>(start);
    }
    return NO_RUN;
}

bool CFreeRunTable::TakeRunCount(uint32_t length)
{
    if (length == 0 || length >= REGISTER_LIMIT)
        return false;
    if (m_trialCounts[length] != 0)
    {
        --m_trialCounts[length];
        return true;
    }
    for (uint32_t longer = length + 1; longer < REGISTER_LIMIT; ++longer)
    {
        if (m_trialCounts[longer] != 0)
        {
            --m_trialCounts[longer];
            ++m_trialCounts[longer - length];
            return true;
        }
    }
    return false;
}

} // namespace TARN
