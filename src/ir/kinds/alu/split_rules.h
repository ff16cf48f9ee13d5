// The operand shapes that keep the hardware from running 16 lanes at once; the split rules of the ALU and of the comparisons
// are combinations of them.
#pragma once

#include "compiler/target/workarounds.h"
#include "ir/instruction.h"

#include <tarn/platform.h>

#include <algorithm>

namespace TARN
{

/// The products whose register regions are as restricted as those of LoomA and LoomB, whatever their generation.
constexpr bool HasRestrictedRegions(PRODUCT_FAMILY product)
{
    return product == PRODUCT_FAMILY::ZUL || product == PRODUCT_FAMILY::JOV;
}

/// Looks at the first sources of an instruction and at destination 0; without one, at a destination of whole lanes.
class CSplitRules
{
public:
    CSplitRules(const CIRInstruction& instruction, uint32_t sources, const PLATFORM_STR& platform,
                const SHardwareWorkarounds& workarounds)
        : m_sources(instruction.Sources().first(std::min(sources, instruction.GetSourceCount()))),
          m_destination(instruction.GetDestinationCount() != 0 ? instruction.Destination(0) : SIROperand::MakeDestination()),
          m_isOldCore(platform.renderCoreFamily <= RENDER_CORE_FAMILY::LOOM_B),
          m_isRestricted(m_isOldCore || HasRestrictedRegions(platform.productFamily)),
          m_splitsMixedWidths(workarounds.Has(WORKAROUND::SPLIT_SIMD16_MIXED_WIDTH))
    {
    }

    bool IsOldCore() const { return m_isOldCore; }

    /// A packed destination from a source of whole lanes.
    bool Packs() const { return m_destination.IsPacked() && !std::ranges::all_of(m_sources, &SIROperand::HasSelector); }
    /// Whole lanes from a narrower source, on a platform with the workaround for it.
    bool WidensWithWorkaround() const { return m_splitsMixedWidths && Widens(); }
    /// Whole lanes from a narrower source, or from a byte or word view, where regions are restricted.
    bool WidensRestricted() const
    {
        const bool readsView = !m_destination.HasSelector() && std::ranges::any_of(m_sources, &SIROperand::HasNarrowView);
        return m_isRestricted && (Widens() || readsView);
    }
    /// Two registers from a source 0 of one, which old cores can't spread.
    bool SpreadsOneRegister() const
    {
        return m_isOldCore && m_destination.RegisterCount() == 2 && m_sources[0].RegisterCount() == 1 && !m_sources[0].IsScalar();
    }
    /// A part of each lane, or its low byte, is written where regions are restricted.
    bool WritesPartOfLanes() const
    {
        return m_isRestricted && (m_destination.WritesSubElement() ||
                                  (!m_destination.IsPacked() && m_destination.Selector() == OPERAND_SELECTOR::BITS8));
    }
    /// An unpacked destination from packed lanes, on an old core.
    bool Unpacks() const
    {
        const auto hasPackedLanes = [](const SIROperand& source) {
            return source.IsPacked() && !source.IsScalar() && !source.IsImmediate();
        };
        return m_isOldCore && !m_destination.IsPacked() && std::ranges::any_of(m_sources, hasPackedLanes);
    }

private:
    bool Widens() const { return !m_destination.HasSelector() && std::ranges::any_of(m_sources, &SIROperand::HasSelector); }

    std::span<const SIROperand> m_sources;
    SIROperand m_destination;
    bool m_isOldCore;
    bool m_isRestricted;
    bool m_splitsMixedWidths;
};

} // namespace TARN
