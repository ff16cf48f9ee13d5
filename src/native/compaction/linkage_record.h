// Where the interface call sites and the function bodies of one kernel variant lie in its code.
#pragma once

#include "support/containers/hash_map.h"

namespace TARN
{

struct SCallSiteKey
{
    uint32_t interfaceId;
    uint32_t callSite;

    uint32_t Hash() const { return 2 * interfaceId ^ callSite; }
    bool operator==(const SCallSiteKey&) const = default;
};

/// Positions are byte offsets.
struct SKernelLinkageRecord
{
    /// Replaces every position by what `newOffsetOf` makes of it.
    template <typename TMapping>
    void Move(TMapping newOffsetOf)
    {
        for (auto& site : callSites)
            site.value = newOffsetOf(site.value);
        for (auto& entry : functionEntries)
            entry.value = newOffsetOf(entry.value);
    }

    CHashMap<SCallSiteKey, uint32_t> callSites;
    CHashMap<uint32_t, uint32_t> functionEntries; ///< By function body.
};

} // namespace TARN
