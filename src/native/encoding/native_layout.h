// What differs between the generations' machine words. The encoders, the decoder and the compactor all read it from here.
#pragma once

#include "native/encoding/native_word.h"

#include <tarn/platform.h>

#include <optional>

namespace TARN
{

/// The fields of a two-source operand that move between generations.
struct SOperandLayout
{
    SBitField file;
    SBitField type;
    SBitField addressSubregister;
    SSplitField addressImmediate;      ///< Align1: in bytes.
    SBitField addressImmediateAlign16; ///< Align16: in units of 16 bytes; shares `addressImmediate.high`.
};

/// The fields of a three-source source that move between generations.
struct SSource3Layout
{
    SBitField abs;
    SBitField negate;
    SBitField type;        ///< A THREE_SOURCE_TYPE.
    SBitField isHalfFloat; ///< For a source that otherwise shares the type of source 0.
    SBitField oddWord;     ///< Bit 1 of the byte offset.
};

/// The words from which an encoder starts an instruction.
struct SWordTemplates
{
    SNativeWord nop;
    SNativeWord send;
};

struct SNativeLayout
{
    RENDER_CORE_FAMILY family;

    SBitField maskControl;
    SBitField dependencyControl;
    SBitField nibbleControl;
    SBitField branchControl;
    SBitField flagRegister; ///< Bit 0 is the subregister, bit 1 the register.
    SBitField jumpDistance;
    SBitField updateDistance;
    SOperandLayout destination;
    SOperandLayout sources[2];

    SBitField flagRegister3;
    SBitField destination3Type;
    SSource3Layout sources3[3];

    SWordTemplates align1;
    SWordTemplates align16;

    SHARED_FUNCTION dataPorts[static_cast<uint32_t>(DATA_PORT::NONE)];

    constexpr bool IsAtLeast(RENDER_CORE_FAMILY other) const { return family >= other; }
    constexpr bool HasSplitSends() const { return IsAtLeast(RENDER_CORE_FAMILY::LOOM_D); }
};

/// A no-operation with the full write mask and identity swizzles of the three-source format.
inline constexpr SNativeWord g_cThreeSourceTemplate = {{0x0000017E, 0x001E0000, 0x390001C8, 0x00072000}};

/// The layout of LoomA to LoomD; null for every other family, the newest core included.
const SNativeLayout* FindNativeLayout(RENDER_CORE_FAMILY family);

/// A tool that works on the layout of the platform's generation, made with `arguments` after the layout; nothing for a family
/// that has no layout.
template <typename TTool, typename... TArguments>
std::optional<TTool> CreateOnNativeLayout(const PLATFORM_STR& platform, TArguments... arguments)
{
    const SNativeLayout* layout = FindNativeLayout(platform.renderCoreFamily);
    if (!layout)
        return std::nullopt;
    return TTool(*layout, arguments...);
}

} // namespace TARN
