// Numbers the architecture registers of a generation.
#pragma once

#include "native/encoding/field_codes.h"

#include <tarn/platform.h>

#include <optional>

namespace TARN
{

class CCodeRemapper
{
public:
    explicit CCodeRemapper(RENDER_CORE_FAMILY family) : m_family(family) {}

    /// The register number; that of the null register, 0, when the generation has no such class.
    uint32_t Map(ARCHITECTURE_REGISTER registerClass, uint32_t index = 0) const;

private:
    RENDER_CORE_FAMILY m_family;
};

/// Nothing for a family other than LoomA to LoomD and the newest core.
std::optional<CCodeRemapper> CreateCodeRemapper(const PLATFORM_STR& platform);

} // namespace TARN
