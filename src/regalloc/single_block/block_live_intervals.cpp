#include "regalloc/single_block/block_live_intervals.h"

#include "ir/register_numbering.h"
#include "regalloc/allocation_program.h"
#include "regalloc/single_block/live_position_visitor.h"

namespace TARN
{
namespace
{

constexpr uint32_t g_cUnset = CLivePositionVisitor::UNSET;

/// Operands already name their values.
class CValueResolver final : public CRegisterResolver
{
public:
    uint32_t Resolve(uint32_t number) override { return number; }
};

class CIntervalWalk
{
public:
    CIntervalWalk(std::span<uint32_t> starts, std::span<uint32_t> ends) : m_starts(starts), m_ends(ends) {}

    void StartDefinitions(uint32_t position, const CIRInstruction& instruction)
    {
        for (const SIROperand& destination : instruction.DestinationSlots())
        {
            ForEachOperandValue(destination, [&](uint32_t value) {
                if (value >= m_starts.size())
                    return;
                m_starts[value] = position;
                if (m_ends[value] == g_cUnset)
                    m_ends[value] = position;
            });
        }
    }

    /// The last read of a value that nothing reads later.
    void EndSources(uint32_t position, const CIRInstruction& instruction)
    {
        for (const SIROperand& source : instruction.SourceSlots())
        {
            ForEachOperandValue(source, [&](uint32_t value) {
                if (value < m_ends.size() && m_ends[value] == g_cUnset)
                    m_ends[value] = position;
            });
        }
    }

    /// Sources that must stay live through the instruction, so that no destination takes their registers.
    void ExtendSources(uint32_t position, const CIRInstruction& instruction, const PLATFORM_STR& platform)
    {
        const auto extend = [&](const SIROperand& source) {
            ForEachOperandValue(source, [&](uint32_t value) {
                if (value < m_ends.size() && (m_ends[value] == g_cUnset || m_ends[value] < position))
                    m_ends[value] = position;
            });
        };
        if (instruction.NeedsSeparateOperands(platform))
        {
            // The halves of a split instruction run one after the other: the second still reads what the first wrote over.
            for (const SIROperand& source : instruction.Sources())
                extend(source);
            const std::span<const SIROperand> flags = instruction.FlagSources();
            for (const SIROperand& flag : flags.first(flags.size() - instruction.GetTiedFlagSourceCount()))
                extend(flag);
            return;
        }
        if (instruction.Width() == 16 && instruction.HasFixedRegisterSource())
        {
            for (const SIROperand& source : instruction.Sources())
            {
                if (source.IsScalar())
                    extend(source);
            }
        }
        if (instruction.HasPartialChannelOverlap())
        {
            // The one ordinary destination takes over the value of the one tied source, so a source that names that value
            // may share its register.
            const bool hasTiedPayload = instruction.CountOrdinaryDestinations() == 1 &&
                                        instruction.GetTiedSourceCount() + instruction.HasImplicitSource() == 1 &&
                                        instruction.TiedSource(0).IsPresent() && instruction.TiedSource(0).RegisterCount() > 0;
            for (const SIROperand& source : instruction.Sources())
            {
                if (!hasTiedPayload || source.IsImmediate() || source.Register() != instruction.TiedSource(0).Register())
                    extend(source);
            }
        }
    }

private:
    std::span<uint32_t> m_starts;
    std::span<uint32_t> m_ends;
};

int32_t AsPosition(uint32_t position)
{
    return position == g_cUnset ? -1 : static_cast<int32_t>(position);
}

} // namespace

ErrorCode ComputeBlockLiveIntervals(const CBasicBlock& block, const PLATFORM_STR& platform, uint32_t boundCount,
                                    CIntervalRangeTable& table)
{
    const uint32_t valueCount = table.GetRegisterCount();
    CArray<uint32_t> starts;
    CArray<uint32_t> ends;
    TARN_TRY_ALLOC(starts.Assign(valueCount, g_cUnset) && ends.Assign(valueCount, g_cUnset));
    CIntervalWalk walk(starts.Span(), ends.Span());
    CValueResolver resolver;
    bool isComplete = true;
    uint32_t position = 0;
    for ([[maybe_unused]] const CIRInstruction& instruction : block.Instructions())
        ++position;
    for (CIRPosition at = block.end(); at != block.begin(); --position)
    {
        const CIRInstruction& instruction = *--at;
        if (instruction.HasRegisterAccessReport())
        {
            CLivePositionVisitor visitor(instruction, position, starts.Span(), ends.Span(), resolver);
            instruction.ReportRegisterAccesses(visitor);
            isComplete = isComplete && visitor.IsOk();
            continue;
        }
        walk.StartDefinitions(position, instruction);
        walk.EndSources(position - 1, instruction);
        walk.ExtendSources(position, instruction, platform);
    }
    for (uint32_t value = 0; value < valueCount; ++value)
        table.SetInterval(value, value < boundCount ? -1 : AsPosition(starts[value]), AsPosition(ends[value]));
    return ErrorCode::Allocated(isComplete);
}

} // namespace TARN
