#include "regalloc/copy_coalescer.h"

#include "regalloc/interference_builder.h"

namespace TARN
{

bool CCopyCoalescer::CanMerge(uint32_t from, uint32_t into, uint32_t offset)
{
    const CRegisterRangeEntry& moved = *m_table.GetRange(from);
    const CRegisterRangeEntry& kept = *m_table.GetRange(into);
    if (moved.count + offset > kept.count)
        return false;
    // A range that has to lie at the top of the file stays where it is; others may join it.
    if (from == m_table.TopRange(0) || from == m_table.TopRange(1))
        return false;
    if (moved.parity != RANGE_PARITY::NONE && kept.parity != RANGE_PARITY::NONE &&
        (offset % 2 ? FlipParity(moved.parity) : moved.parity) != kept.parity)
        return false;
    // Only registers that would share a place matter: the others get registers of their own in the joint range.
    for (uint32_t row = 0; row < moved.count; ++row)
    {
        if (m_table.Interferes(moved.first + row, kept.first + offset + row))
            return false;
    }
    return true;
}

uint32_t CCopyCoalescer::TryJoin(uint32_t source, uint32_t destination)
{
    if (source < m_boundCount || destination < m_boundCount || source >= m_table.GetRegisterCount() ||
        destination >= m_table.GetRegisterCount())
        return 0;
    // A value merged before stands at the place of its set's root.
    source = m_table.FindRoot(source);
    destination = m_table.FindRoot(destination);
    const uint32_t sourceRange = m_table.OwnerOf(source);
    const uint32_t destinationRange = m_table.OwnerOf(destination);
    if (sourceRange == CRegisterRangeTable::NO_RANGE || destinationRange == CRegisterRangeTable::NO_RANGE ||
        sourceRange == destinationRange)
        return 0;
    const CRegisterRangeEntry& sourceEntry = *m_table.GetRange(sourceRange);
    const CRegisterRangeEntry& destinationEntry = *m_table.GetRange(destinationRange);
    if (sourceEntry.tag != destinationEntry.tag)
        return 0;
    const uint32_t sourceOffset = source - sourceEntry.first;
    const uint32_t destinationOffset = destination - destinationEntry.first;
    uint32_t from = sourceRange;
    uint32_t into = destinationRange;
    uint32_t offset = destinationOffset - sourceOffset;
    if (destinationOffset < sourceOffset || !CanMerge(from, into, offset))
    {
        from = destinationRange;
        into = sourceRange;
        offset = sourceOffset - destinationOffset;
        if (sourceOffset < destinationOffset || !CanMerge(from, into, offset))
            return 0;
    }
    m_table.Merge(from, into, static_cast<uint8_t>(offset));
    ++m_joinCount;
    return 1;
}

ErrorCode CCopyCoalescer::CoalesceProgram(const CAllocationProgram& program)
{
    TARN_TRY(m_table.BeginMergeRun());
    for (uint32_t block = static_cast<uint32_t>(program.Blocks().size()); block-- > 0;)
    {
        const CIRInstructionList& instructions = program.Blocks()[block].block->Instructions();
        for (CIRPosition position = instructions.end(); position != instructions.begin();)
        {
            --position;
            if (!position->IsRemoved() && CInterferenceBuilder::IsCopy(*position))
                TryJoin(position->Source(0).Register(), position->Destination(0).Register());
        }
    }
    TARN_TRY(m_table.EndMergeRun());
    return m_table.GetStatus();
}

} // namespace TARN
