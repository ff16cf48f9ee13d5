/*
 * Builds one align16 instruction word by writing operand fields into m_word, which the setters
 * share. The word starts as the two-source nop; a reset replaces it whole, so it has to come
 * before the operand setters, and the three-source setters belong after ResetThreeSource. Direct
 * three-source operands arrive as element indices, become byte offsets and are then cut down to
 * the units of their fields. A special accumulator goes into the swizzle or write-mask field
 * itself, so of two calls that write the same field the later one wins.
 */
#include "native/encoding/native_3src_encoder.h"

namespace TARN
{

using NATIVE_FIELD::OfSource;
using NATIVE_FIELD::SOURCES3;

std::optional<CNative3SrcEncoder> CreateNative3SrcEncoder(const PLATFORM_STR& platform)
{
    return CreateOnNativeLayout<CNative3SrcEncoder>(platform);
}

void CNative3SrcEncoder::SetDestination(NATIVE_FILE file, uint32_t number, uint32_t subregister, NATIVE_TYPE type)
{
    SetAlignedDestination(file, number, subregister, type);
}

// The offset is in bytes, while the field counts vectors of 16 bytes, so 40 is stored as 2. The
// division is done while the value is still signed: -32 becomes -2 and then its two's complement
// bits, where dividing after the cast would give a large positive number.
void CNative3SrcEncoder::SetAddress(const SOperandLayout& fields, uint32_t addressSubregister, int32_t offset)
{
    const uint32_t vectors = static_cast<uint32_t>(offset / 16);
    m_word.Set(fields.addressImmediateAlign16, vectors);
    m_word.Set(fields.addressImmediate.high, vectors >> fields.addressImmediate.low.width);
    m_word.Set(fields.addressSubregister, addressSubregister);
}

void CNative3SrcEncoder::SetDestinationIndirect(NATIVE_FILE file, uint32_t addressSubregister, int32_t offset, NATIVE_TYPE type)
{
    SetDestinationRegisterFile(file);
    SetDestinationType(type);
    SetAddress(m_layout->destination, addressSubregister, offset);
    m_word.Set(NATIVE_FIELD::DESTINATION_INDIRECT, true);
}

void CNative3SrcEncoder::SetSourceIndirect(uint32_t source, NATIVE_FILE file, uint32_t addressSubregister, int32_t offset,
                                           NATIVE_TYPE type, SElementView)
{
    SetSourceRegisterFile(source, file);
    SetSourceType(source, type);
    SetSourceVerticalStride(source, 8);
    SetAddress(OfSource(m_layout->sources, source), addressSubregister, offset);
    m_word.Set(OfSource(NATIVE_FIELD::SOURCES, source).indirect, true);
}

// The enumerator's own number is the code, so reordering the enumeration would change the
// encoding. NONE is the highest value accepted; a higher one, or a family before LoomC, gives
// nothing, and the calling setter then leaves its field alone.
std::optional<uint32_t> CNative3SrcEncoder::AccumulatorCode(SPECIAL_ACCUMULATOR accumulator) const
{
    if (!m_layout->IsAtLeast(RENDER_CORE_FAMILY::LOOM_C) || accumulator > SPECIAL_ACCUMULATOR::NONE)
        return std::nullopt;
    return static_cast<uint32_t>(accumulator);
}

std::optional<uint32_t> CNative3SrcEncoder::TwoSourceAccumulatorCode(SPECIAL_ACCUMULATOR accumulator) const
{
    return accumulator == SPECIAL_ACCUMULATOR::NONE ? std::nullopt : AccumulatorCode(accumulator);
}

void CNative3SrcEncoder::SetSource0SwizzleCode(SPECIAL_ACCUMULATOR accumulator)
{
    if (const std::optional<uint32_t> code = TwoSourceAccumulatorCode(accumulator))
        SetSourceSwizzle(0, *code);
}

void CNative3SrcEncoder::SetDestinationWriteMaskCode(SPECIAL_ACCUMULATOR accumulator)
{
    if (const std::optional<uint32_t> code = TwoSourceAccumulatorCode(accumulator))
        SetDestinationWriteMask(*code);
}

// Before LoomC a flag above the field's mask is skipped and the earlier flag stays: with a mask of
// 1, flag 2 would write nothing. From LoomC on the value is written without that test.
void CNative3SrcEncoder::SetFlagRegister3(uint32_t flag)
{
    if (flag <= m_layout->flagRegister3.ValueMask() || m_layout->IsAtLeast(RENDER_CORE_FAMILY::LOOM_C))
        m_word.Set(m_layout->flagRegister3, flag);
}

// The factor rescales the element index before it is turned into bytes: with a factor of 2, index
// 3 becomes 6.
void CNative3SrcEncoder::SetDestination3(uint32_t number, uint32_t subregister, NATIVE_TYPE type, SElementView view)
{
    const uint32_t factor = NarrowDataType(type, view);
    SetDestination3Plain(number, factor * subregister, type);
}

void CNative3SrcEncoder::SetDestination3Plain(uint32_t number, uint32_t subregister, NATIVE_TYPE type)
{
    m_word.Set(NATIVE_FIELD::DESTINATION3_REGISTER, number);
    SetDestination3Subregister(subregister * SubregisterUnit(type));
    SetDestination3Type(type);
}

// Bit 1 of the byte offset moves to bit 0 of the code and bit 4 to bit 2, so from LoomC on byte 18
// (16 + 2) gives 4 | 1 = 5. Earlier families count in dwords, where byte 20 gives 5. The decoder's
// GetDestinationSubregister has to undo the same mapping.
void CNative3SrcEncoder::SetDestination3Subregister(uint32_t byteOffset)
{
    // From LoomC on the field names a half of the register and a 16-bit half of each lane.
    const uint32_t halves = (byteOffset >> 1 & 1) | (byteOffset >> 2 & 4);
    m_word.Set(NATIVE_FIELD::DESTINATION3_SUBREGISTER, m_layout->IsAtLeast(RENDER_CORE_FAMILY::LOOM_C) ? halves : byteOffset / 4);
}

void CNative3SrcEncoder::SetDestination3WriteMaskCode(SPECIAL_ACCUMULATOR accumulator)
{
    if (const std::optional<uint32_t> code = AccumulatorCode(accumulator))
        SetDestination3WriteMask(*code);
}

// The position is split between a dword number and a bit for the odd word. Byte 6 gives dword 1,
// and 6 / 2 = 3, whose lowest bit is set; the decoder reads back 1 * 4 + 1 * 2 = 6.
void CNative3SrcEncoder::SetSource3(uint32_t source, uint32_t number, uint32_t subregister, NATIVE_TYPE type)
{
    const uint32_t byteOffset = subregister * SubregisterUnit(type);
    m_word.Set(OfSource(SOURCES3, source).subregister, byteOffset / 4);
    m_word.Set(OfSource(SOURCES3, source).number, number);
    m_word.Set(OfSource(m_layout->sources3, source).oddWord, byteOffset / 2);
    SetSource3Type(source, type);
}

void CNative3SrcEncoder::SetSource3Narrowed(uint32_t source, uint32_t number, uint32_t subregister, NATIVE_TYPE type,
                                            SElementView view)
{
    const uint32_t factor = NarrowDataType(type, view);
    SetSource3(source, number, factor * subregister, type);
}

// The decoder takes the shared type from source 0's field and looks at a source's half-float bit
// only if that type is F or HF. A mix of the two therefore depends on source 0 having one of them.
void CNative3SrcEncoder::SetSource3Type(uint32_t source, NATIVE_TYPE type)
{
    const SSource3Layout fields = OfSource(m_layout->sources3, source);
    m_word.Set(fields.type, MapThreeSourceType(type));
    m_word.Set(fields.isHalfFloat, type == NATIVE_TYPE::HF);
}

// The layout supplies the position of both modifiers, whereas replicate and swizzle are at the
// same place in every layout.
void CNative3SrcEncoder::SetSourceModifierA(uint32_t source, bool abs)
{
    m_word.Set(OfSource(m_layout->sources3, source).abs, abs);
}

void CNative3SrcEncoder::SetSourceModifierB(uint32_t source, bool negate)
{
    m_word.Set(OfSource(m_layout->sources3, source).negate, negate);
}

void CNative3SrcEncoder::SetSourceReplicate(uint32_t source, bool replicate)
{
    m_word.Set(OfSource(SOURCES3, source).replicate, replicate);
}

void CNative3SrcEncoder::SetSource3Swizzle(uint32_t source, uint32_t swizzle)
{
    m_word.Set(OfSource(SOURCES3, source).swizzle, swizzle);
}

// NONE has a code here and overwrites the swizzle, unlike in SetSource0SwizzleCode, where it
// changes nothing.
void CNative3SrcEncoder::SetSource3SwizzleCode(uint32_t source, SPECIAL_ACCUMULATOR accumulator)
{
    if (const std::optional<uint32_t> code = AccumulatorCode(accumulator))
        SetSource3Swizzle(source, *code);
}

} // namespace TARN
