// The form in which each product's workarounds are listed, and the writer that applies them to one stepping.
#pragma once

#include "compiler/target/workarounds.h"

#include <initializer_list>
#include <span>

namespace TARN
{

/// The steppings that a rule holds for: those whose index is in the mask and whose full revision is in the range.
struct SRevisions
{
    uint32_t indexMask = ~0u;
    uint16_t first = 0;
    uint16_t last = 0xFFFF;
};

/// The steppings whose index is set in the mask, where no rule below says it better.
constexpr SRevisions Steppings(uint32_t indexMask)
{
    return {.indexMask = indexMask};
}

/// The products' lists write their early-stepping masks with the indices 16 to 27 set too, so those masks also hold for
/// indices 16 to 27, and never for 28 to 31.
constexpr uint32_t g_cLateSteppingIndices = 0x0FFF0000;

/// The steppings with an index from `first` to `last` (and the late indices).
constexpr SRevisions SteppingsBetween(uint32_t first, uint32_t last)
{
    return Steppings(g_cLateSteppingIndices | (~0u >> (31 - last) & ~0u << first));
}

/// The first `count` steppings (and the late indices).
constexpr SRevisions SteppingsBefore(uint32_t count)
{
    return SteppingsBetween(0, count - 1);
}

/// The stepping with this index (and the late indices).
constexpr SRevisions SteppingOnly(uint32_t index)
{
    return SteppingsBetween(index, index);
}

/// Every stepping from the index `first` up.
constexpr SRevisions SteppingsFrom(uint32_t first)
{
    return Steppings(~0u << first);
}

constexpr SRevisions Before(uint16_t revision)
{
    return {.last = static_cast<uint16_t>(revision - 1)};
}

constexpr SRevisions From(uint16_t revision)
{
    return {.first = revision};
}

constexpr SRevisions Exactly(uint16_t revision)
{
    return {.first = revision, .last = revision};
}

/// Bits of one word of the record, set when the revisions match.
struct SWorkaroundRule
{
    uint32_t word;
    uint32_t bits;
    SRevisions revisions = {};
};

/// Not defined: a rule whose bits lie in two words calls it, which stops the compile of its table.
void RuleBitsShareOneWord();

/// A rule that sets the named workarounds, all of one word.
constexpr SWorkaroundRule Sets(std::initializer_list<WORKAROUND> workarounds, SRevisions revisions = {})
{
    SWorkaroundRule rule = {.word = static_cast<uint32_t>(*workarounds.begin()) / 32, .bits = 0, .revisions = revisions};
    for (const WORKAROUND workaround : workarounds)
    {
        const auto position = static_cast<uint32_t>(workaround);
        if (position / 32 != rule.word)
            RuleBitsShareOneWord();
        rule.bits |= 1u << (position % 32);
    }
    return rule;
}

/// A rule that sets bits which the compiler never reads. They concern other parts of a driver, and are set so that the record
/// is the one that the driver expects.
constexpr SWorkaroundRule DriverBits(uint32_t word, uint32_t bits, SRevisions revisions = {})
{
    return {.word = word, .bits = bits, .revisions = revisions};
}

class CWorkaroundWriter
{
public:
    CWorkaroundWriter(SHardwareWorkarounds& workarounds, uint16_t revision, uint32_t steppingIndex)
        : m_workarounds(workarounds), m_revision(revision), m_steppingBit(1u << (steppingIndex % 32))
    {
    }

    bool Has(WORKAROUND workaround) const { return m_workarounds.Has(workaround); }
    bool IsLargeConfig() const { return Has(WORKAROUND::ADAPTER_CONFIG_LARGE) || Has(WORKAROUND::ADAPTER_CONFIG_LARGEST); }

    void Apply(const SWorkaroundRule& rule)
    {
        if (Matches(rule.revisions))
            m_workarounds.words[rule.word] |= rule.bits;
    }

    void ApplyAll(std::span<const SWorkaroundRule> rules)
    {
        for (const SWorkaroundRule& rule : rules)
            Apply(rule);
    }

    void Set(WORKAROUND workaround, SRevisions revisions = {})
    {
        if (Matches(revisions))
            m_workarounds.Set(workaround);
    }

    void Clear(WORKAROUND workaround) { m_workarounds.Set(workaround, false); }

private:
    bool Matches(const SRevisions& revisions) const
    {
        return (revisions.indexMask & m_steppingBit) && m_revision >= revisions.first && m_revision <= revisions.last;
    }

    SHardwareWorkarounds& m_workarounds;
    uint16_t m_revision;
    uint32_t m_steppingBit;
};

constexpr bool HasExtraFlag(const _STarnAdapterInfo& adapter, ADAPTER_EXTRA_FLAG flag)
{
    return (adapter.extraFlags & static_cast<uint32_t>(flag)) != 0;
}

} // namespace TARN
