// The form in which each product's workarounds are listed, and the writer that applies them to one stepping.
#pragma once

#include "compiler/target/workarounds.h"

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

constexpr SRevisions Steppings(uint32_t indexMask)
{
    return {.indexMask = indexMask};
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

struct SWorkaroundRule
{
    uint32_t word;
    uint32_t bits;
    SRevisions revisions = {};
};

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
