// The function control of a memory message, for those who pack it and those who classify a finished send.
#pragma once

#include "native/encoding/native_word.h"

namespace TARN::DATA_PORT_FIELD
{

using NATIVE_FIELD::DescriptorBit;
using NATIVE_FIELD::DescriptorBits;

/// The other messages that name a surface have it at the same place.
inline constexpr SBitField BINDING_INDEX = DescriptorBits(0, 7);
inline constexpr SBitField MESSAGE_CONTROL = DescriptorBits(8, 13);
inline constexpr SBitField READ_FLAG = DescriptorBit(13);
inline constexpr SBitField SHORT_TYPE = DescriptorBits(14, 17);
/// LoomC and later; it takes in the category.
inline constexpr SBitField LONG_TYPE = DescriptorBits(14, 18);
/// At the scaled port of LoomD.
inline constexpr SBitField SCALED_TYPE = DescriptorBits(15, 18);
inline constexpr SBitField CATEGORY = DescriptorBit(18);
/// The scaled port of LoomD has no surface: the binding-index field holds its element count less one, and a marker.
inline constexpr SBitField SCALED_COUNT = DescriptorBits(0, 6);
inline constexpr SBitField SCALED_MARKER = DescriptorBit(7);

} // namespace TARN::DATA_PORT_FIELD
