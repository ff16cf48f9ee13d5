// The function control of a memory message, for those who pack it and those who classify a finished send.
#pragma once

#include "native/encoding/native_word.h"

namespace TARN::DATA_PORT_FIELD
{

/// The other messages that name a surface have it at the same place.
inline constexpr SBitField BINDING_INDEX = DwordBits(3, 0, 7);
inline constexpr SBitField MESSAGE_CONTROL = DwordBits(3, 8, 13);
inline constexpr SBitField READ_FLAG = DwordBit(3, 13);
inline constexpr SBitField SHORT_TYPE = DwordBits(3, 14, 17);
/// LoomC and later; it takes in the category.
inline constexpr SBitField LONG_TYPE = DwordBits(3, 14, 18);
/// At the scaled port of LoomD.
inline constexpr SBitField SCALED_TYPE = DwordBits(3, 15, 18);
inline constexpr SBitField CATEGORY = DwordBit(3, 18);
/// The scaled port of LoomD has no surface: the binding-index field holds its element count less one, and a marker.
inline constexpr SBitField SCALED_COUNT = DwordBits(3, 0, 6);
inline constexpr SBitField SCALED_MARKER = DwordBit(3, 7);

} // namespace TARN::DATA_PORT_FIELD
