// The byte offset at which each label of a kernel is defined.
#pragma once

#include "support/containers/hash_map.h"

#include <optional>

namespace TARN
{

class CCodeEditList;

class CLabelTable
{
public:
    /// The largest id that every jump field can hold. CNativeKernel::EmitCallToLastWord has it to itself.
    static constexpr uint32_t g_cLastWordLabelId = 0xFFFF;

    /// False when out of memory.
    [[nodiscard]] bool Define(uint32_t id, uint32_t offset);
    std::optional<uint32_t> Find(uint32_t id) const;

    /// An id that fits any jump field, is not defined and has not been given out before; nothing when none is left.
    std::optional<uint32_t> TakeShortId();

    /// Keeps every label on its instruction.
    void Move(const CCodeEditList& edits);

private:
    CHashMap<uint32_t, uint32_t> m_offsets;
    uint32_t m_lastShortId = 0;
};

} // namespace TARN
