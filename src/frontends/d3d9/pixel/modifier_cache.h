// The temporaries in which the translators of pixel versions 1.x keep the values of modified sources, so that an operand such
// as t0_bx2 is computed once however often it is read.
#pragma once

#include "frontends/d3d9/pixel/instruction_record.h"

#include <optional>

namespace TARN
{

class CD3D9ModifierCache
{
public:
    static constexpr uint32_t g_cFirstTemporary = 10;
    static constexpr uint32_t g_cTemporaryCount = 5;

    /// The temporary that still holds what `source` supplies to the channels `used`.
    std::optional<SD3D9Source> Find(const SD3D9Source& source, SHADER_MASK used);
    /// Gives `source` the temporary that has gone unused longest. The caller computes all four channels into it.
    SD3D9Source Assign(const SD3D9Source& source);
    void NoteWrite(const SD3D9Destination& written);

private:
    struct SEntry
    {
        SD3D9Source source;                              ///< with its swizzle and modifier
        SHADER_MASK staleComponents = SHADER_MASK::XYZW; ///< those of the source register that have changed since
        uint32_t lastUse = 0;
    };

    SD3D9Source Use(SEntry& entry);

    SEntry m_entries[g_cTemporaryCount];
    uint32_t m_clock = 0;
};

} // namespace TARN
