/*
 * Finds the first and last position at which each value of one block needs its register.
 * Instructions count from 1 and are walked backwards, so the first read met is the block's last
 * and the last definition met is its earliest. The table is both working state and result.
 */
#include "regalloc/block_live_intervals.h"

namespace TARN
{
namespace
{

constexpr int32_t g_cUnset = -1;

class CIntervalWalk
{
public:
    explicit CIntervalWalk(CIntervalRangeTable& table) : m_table(table) {}

    void StartDefinitions(int32_t position, const CIRInstruction& instruction)
    {
        for (const SIROperand& destination : instruction.DestinationSlots())
        {
            for (uint32_t k = 0; k < destination.RegisterCount(); ++k)
            {
                const uint32_t value = destination.Register() + k;
                const int32_t end = m_table.GetLastPosition(value);
                // A value without a later read still occupies its register where it is written. An
                // earlier definition then moves only the start.
                m_table.SetInterval(value, position, end == g_cUnset ? position : end);
            }
        }
    }

    void EndSources(int32_t position, const CIRInstruction& instruction)
    {
        ForEachSourceValue(instruction, false, [&](uint32_t value) {
            if (m_table.GetLastPosition(value) == g_cUnset)
                m_table.SetInterval(value, m_table.GetFirstPosition(value), position);
        });
    }

    /// An instruction whose destination may not share a register with its sources keeps them live through it.
    void ExtendSources(int32_t position, const CIRInstruction& instruction, const PLATFORM_STR& platform)
    {
        if (!instruction.NeedsSeparateOperands(platform) && !instruction.HasPartialChannelOverlap())
            return;
        ForEachSourceValue(instruction, true, [&](uint32_t value) {
            if (m_table.GetLastPosition(value) < position)
                m_table.SetInterval(value, m_table.GetFirstPosition(value), position);
        });
    }

private:
    /// The regular sources and the flag sources; with `skipsTied`, the trailing tied sources are left out.
    template <class Visit>
    static void ForEachSourceValue(const CIRInstruction& instruction, bool skipsTied, Visit visit)
    {
        const uint32_t regular = skipsTied ? instruction.GetSourceCount() : instruction.GetCountedSourceCount();
        const auto visitOperand = [&](const SIROperand& source) {
            if (!source.IsPresent() || source.IsImmediate())
                return;
            for (uint32_t k = 0; k < source.RegisterCount(); ++k)
                visit(source.Register() + k);
        };
        for (uint32_t index = 0; index < regular; ++index)
            visitOperand(instruction.Source(index));
        for (const SIROperand& source : instruction.FlagSources())
            visitOperand(source);
    }

    CIntervalRangeTable& m_table;
};

} // namespace

void ComputeBlockLiveIntervals(const CBasicBlock& block, const PLATFORM_STR& platform, uint32_t boundCount,
                               CIntervalRangeTable& table)
{
    for (uint32_t value = 0; value < table.GetRegisterCount(); ++value)
        table.SetInterval(value, g_cUnset, g_cUnset);
    CIntervalWalk walk(table);
    int32_t position = 0;
    for ([[maybe_unused]] const CIRInstruction& instruction : block.Instructions())
        ++position;
    for (CIRPosition at = block.end(); at != block.begin(); --position)
    {
        const CIRInstruction& instruction = *--at;
        // Definitions go first: if the instruction reads and writes a value that has no later
        // read, its end must already be this position, or the write would lie outside the
        // interval.
        walk.StartDefinitions(position, instruction);
        // Reads end one position before the writes start, so a dying source can hand over its
        // register: written by instruction 1 and last read by 3, a value spans 1 to 2, while a
        // result of 3 starts at 3. ExtendSources makes it 1 to 3 where sharing is not allowed.
        walk.EndSources(position - 1, instruction);
        walk.ExtendSources(position, instruction, platform);
    }
    // Bound values count as live from before the first instruction, even if the block writes them.
    for (uint32_t value = 0; value < boundCount && value < table.GetRegisterCount(); ++value)
        table.SetInterval(value, g_cUnset, table.GetLastPosition(value));
}

} // namespace TARN
