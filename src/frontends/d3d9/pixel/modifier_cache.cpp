/*
 * Maps modified sources to a small ring of temporaries, reusing a value until a component that the
 * reader needs has been overwritten in the source register.
 */
#include "frontends/d3d9/pixel/modifier_cache.h"

#include <algorithm>

namespace TARN
{

std::optional<SD3D9Source> CD3D9ModifierCache::Find(const SD3D9Source& source, SHADER_MASK used)
{
    for (SEntry& entry : m_entries)
    {
        // The swizzle decides which components matter: a write to x does not spoil a reader of y.
        if (entry.source == source && (entry.staleComponents & source.swizzle.ReadMask(used)) == SHADER_MASK::NONE)
            return Use(entry);
    }
    return std::nullopt;
}

SD3D9Source CD3D9ModifierCache::Assign(const SD3D9Source& source)
{
    // Entries never used have lastUse 0 and are taken first.
    SEntry& oldest = *std::ranges::min_element(m_entries, {}, &SEntry::lastUse);
    oldest = {.source = source, .staleComponents = SHADER_MASK::NONE};
    return Use(oldest);
}

void CD3D9ModifierCache::NoteWrite(const SD3D9Destination& written)
{
    for (SEntry& entry : m_entries)
    {
        if (IsSameRegister(entry.source, written))
            entry.staleComponents |= written.writeMask;
    }
}

SD3D9Source CD3D9ModifierCache::Use(SEntry& entry)
{
    entry.lastUse = ++m_clock;
    return MakeD3D9Temporary(g_cFirstTemporary + static_cast<uint32_t>(&entry - m_entries));
}

} // namespace TARN
