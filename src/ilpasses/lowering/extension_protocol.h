// The protocol by which a shader asks for operations that its source language lacks: it stores command records into a
// structured view of a reserved size, the highest that it declares.
#pragma once

#include <cstdint>

namespace TARN
{

enum class EXTENSION_COMMAND : uint32_t
{
    BEGIN_ORDERING = 1, ///< From the last SYNC on; the operand names a view, or all.
    KEEP_ARGUMENT = 10,
    FIRST_PHASE = 1002,
    LATER_PHASE = 1003,
    SET_LINKED_PHASE_ID = 1004,
    SET_OWN_PHASE_ID = 1005,
    READ_PHASE_VALUE = 1011,
    WRITE_PHASE_VALUE = 1012,
};

inline constexpr uint32_t g_cExtensionRecordSizes[] = {864, 860};

// Byte offsets in a record. The arguments and the result are there twice.
inline constexpr uint32_t g_cExtensionCommandOffset = 0;
inline constexpr uint32_t g_cExtensionOperandOffset = 4;
inline constexpr uint32_t g_cExtensionArgumentOffsets[] = {12, 76};
inline constexpr uint32_t g_cExtensionResultOffsets[] = {60, 124};
inline constexpr uint32_t g_cExtensionSignatureOffset = 76;

inline constexpr uint32_t g_cExtensionArgumentCount = 3;
/// Of an argument and of the result.
inline constexpr uint32_t g_cExtensionValueBytes = 16;

/// The operands of BEGIN_ORDERING from here on mean all views.
inline constexpr uint32_t g_cExtensionViewLimit = 128;

constexpr uint32_t FourCharacters(const char (&text)[5])
{
    return uint32_t(text[0]) | uint32_t(text[1]) << 8 | uint32_t(text[2]) << 16 | uint32_t(text[3]) << 24;
}

/// What the main program stores into record 0 to claim the view. Shaders and compiler have to agree on it.
inline constexpr uint32_t g_cExtensionSignature[] = {FourCharacters("TARN"), FourCharacters("SHDR"), FourCharacters("EXTN"), 0};

} // namespace TARN
