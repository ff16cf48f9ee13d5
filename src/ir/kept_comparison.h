// A comparison code as an instruction keeps it. Its codes take three bits, so one byte holds it, and the kinds that carry a
// condition stay within a smaller cell of the pool.
#pragma once

#include <tarn/shader_tokens.h>

#include <cstdint>

namespace TARN
{

class CKeptComparison
{
public:
    constexpr CKeptComparison(IL_COMPARISON comparison) : m_code(static_cast<uint8_t>(comparison)) {}

    constexpr operator IL_COMPARISON() const { return static_cast<IL_COMPARISON>(m_code); }

private:
    uint8_t m_code;
};

} // namespace TARN
