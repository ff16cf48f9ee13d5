/*
 * Reads the fields of an instruction word that the caller keeps, and works out how many registers
 * its operands touch. Load comes first: it stores a pointer to the word and notes whether the
 * opcode is a three-source one, and the getters use that note, the split-send and align16 tests
 * and the generation's layout to choose which bits to read. Register counts take two steps: an
 * estimate from the channels or the message length, then corrections for general registers by
 * element type, region and starting byte.
 */
#include "native/encoding/native_decoder.h"

#include <algorithm>

namespace TARN
{

using NATIVE_FIELD::OfSource;
using NATIVE_FIELD::SOURCES;
using NATIVE_FIELD::SOURCES3;

namespace
{

// An align16 operand can start only at a register's lower or upper half, so its one-bit
// subregister is multiplied by this to give bytes.
constexpr uint32_t g_cHalfRegisterSize = g_cNativeRegisterSize / 2;

/// One register for every eight channels, but two when a wide stride spreads the channels.
uint32_t CountForChannels(uint32_t execSize, uint32_t stride)
{
    // Eight 32-bit channels at stride 2 spread over 64 bytes, and four channels need stride 4 to
    // do the same. Sixteen channels at stride 2 also get 2 here; GetRegisterSpan later raises that
    // to 4 for direct align1 operands.
    if (stride >= (execSize >= 8 ? 2u : 4u))
        return 2;
    return std::max(execSize / 8, 1u);
}

// `count` is the estimate by channels. The 0 of the null register passes through both callers
// unchanged, since one tests for exactly 1 and the other at most doubles it.
uint32_t CountForArchitectureRegister(ARCHITECTURE_REGISTER registerClass, uint32_t count)
{
    switch (registerClass)
    {
    case ARCHITECTURE_REGISTER::NULL_REGISTER: return 0;
    case ARCHITECTURE_REGISTER::ACCUMULATOR: return count;
    case ARCHITECTURE_REGISTER::FLAG: return 2 * count;
    default: return 1;
    }
}

} // namespace

// The product goes in beside the layout because two of the half-float rules depend on it and not
// on the family alone.
std::optional<CNativeDecoder> CreateNativeDecoder(const PLATFORM_STR& platform)
{
    return CreateOnNativeLayout<CNativeDecoder>(platform, platform.productFamily);
}

// Keeps the address and not a copy, so the word must outlive the calls that follow.
NATIVE_OPCODE CNativeDecoder::Load(const SNativeWord& word)
{
    m_word = &word;
    return LoadOpcode();
}

// The three-source flag is cached, so this has to run again if the opcode in the loaded word
// changes; otherwise the getters would read the fields of the wrong format.
NATIVE_OPCODE CNativeDecoder::LoadOpcode()
{
    m_isThreeSource = TARN::IsThreeSource(GetOpcode());
    return GetOpcode();
}

// Where this holds, three-source sources can each be F or HF and subregisters can name a single
// 16-bit word. RIQ is read by the rules from before LoomC, whatever its family.
bool CNativeDecoder::HasMixedHalfFloats() const
{
    return m_layout->IsAtLeast(RENDER_CORE_FAMILY::LOOM_C) && m_product != PRODUCT_FAMILY::RIQ;
}

// Tells whether sixteen half floats of a three-source operand fill one register instead of two.
// ZUL does so one generation before the other products.
bool CNativeDecoder::PacksThreeSourceHalfFloats() const
{
    return m_layout->IsAtLeast(m_product == PRODUCT_FAMILY::ZUL ? RENDER_CORE_FAMILY::LOOM_C : RENDER_CORE_FAMILY::LOOM_D);
}

// An ADD that writes the instruction pointer moves execution just as a branch does, though its
// opcode is not a branch's.
bool CNativeDecoder::IsFlowControl() const
{
    return IsBranch(GetOpcode()) ||
           (GetOpcode() == NATIVE_OPCODE::ADD && WritesArchitectureRegister(ARCHITECTURE_REGISTER::INSTRUCTION_POINTER));
}

// Not every layout has the field, so its existence is tested before the read, and a layout without
// it gives false.
bool CNativeDecoder::GetBranchControl() const
{
    return m_layout->branchControl.Exists() && m_word->Get<bool>(m_layout->branchControl);
}

// From LoomD on a send gives false whatever the bit holds.
bool CNativeDecoder::GetAccumulatorWriteControl() const
{
    if (m_layout->IsAtLeast(RENDER_CORE_FAMILY::LOOM_D) && IsSend())
        return false;
    return m_word->Get<bool>(NATIVE_FIELD::ACCUMULATOR_WRITE);
}

NATIVE_FILE CNativeDecoder::GetDestinationRegisterFile() const
{
    if (m_isThreeSource)
        return NATIVE_FILE::GENERAL;
    return m_word->Get<NATIVE_FILE>(IsSplitSend() ? NATIVE_FIELD::SPLIT_DESTINATION_FILE : m_layout->destination.file);
}

NATIVE_TYPE CNativeDecoder::GetDestinationType() const
{
    if (m_isThreeSource)
        return UnmapThreeSourceType(m_word->Get<THREE_SOURCE_TYPE>(m_layout->destination3Type));
    return m_word->Get<NATIVE_TYPE>(m_layout->destination.type);
}

// Three-source and split-send words give false before the bit is read, as their destinations are
// always direct.
bool CNativeDecoder::IsDestinationIndirect() const
{
    return !m_isThreeSource && !IsSplitSend() && m_word->Get<bool>(NATIVE_FIELD::DESTINATION_INDIRECT);
}

// The mask keeps general numbers within 0 to 127, so a field of 133 gives 5. The architecture
// class below needs the field unmasked.
uint32_t CNativeDecoder::GetDestinationRegister() const
{
    if (m_isThreeSource)
        return m_word->Get(NATIVE_FIELD::DESTINATION3_REGISTER);
    return m_word->Get(NATIVE_FIELD::DESTINATION_REGISTER) & 0x7F;
}

ARCHITECTURE_REGISTER CNativeDecoder::GetDestinationArchitectureRegisterClass() const
{
    return ArchitectureRegisterClass(m_word->Get(NATIVE_FIELD::DESTINATION_REGISTER));
}

// The file has to be checked too, because the same number in the general file is an ordinary
// register.
bool CNativeDecoder::WritesArchitectureRegister(ARCHITECTURE_REGISTER registerClass) const
{
    return GetDestinationRegisterFile() == NATIVE_FILE::ARCHITECTURE &&
           GetDestinationArchitectureRegisterClass() == registerClass;
}

uint32_t CNativeDecoder::GetDestinationSubregister() const
{
    if (m_isThreeSource)
    {
        const uint32_t code = m_word->Get(NATIVE_FIELD::DESTINATION3_SUBREGISTER);
        // This reverses the encoder's packing: code 5 gives 1 * 2 + 4 * 4 = byte 18. Without mixed
        // half floats the code counts dwords, and 5 means byte 20.
        return HasMixedHalfFloats() ? (code & 1) * 2 + (code & 6) * 4 : code * 4;
    }
    if (IsAlign16())
        return m_word->Get(NATIVE_FIELD::DESTINATION_UPPER_HALF) * g_cHalfRegisterSize;
    return m_word->Get(NATIVE_FIELD::DESTINATION_SUBREGISTER);
}

// A split send has no stride of its own and reports stride 1, as a code because callers convert
// the result back.
uint32_t CNativeDecoder::GetDestinationHorizontalStrideCode() const
{
    return IsSplitSend() ? HorizontalStrideToCode(1) : m_word->Get(NATIVE_FIELD::DESTINATION_STRIDE);
}

uint32_t CNativeDecoder::GetDestinationWriteMask() const
{
    return m_word->Get(m_isThreeSource ? NATIVE_FIELD::DESTINATION3_WRITE_MASK : NATIVE_FIELD::DESTINATION_WRITE_MASK);
}

uint32_t CNativeDecoder::GetDestinationAddressImmediate() const
{
    if (IsAlign16())
        return m_word->Get(m_layout->destination.addressImmediateAlign16) * g_cHalfRegisterSize;
    return m_word->Get(m_layout->destination.addressImmediate);
}

NATIVE_FILE CNativeDecoder::GetSourceRegisterFile(uint32_t source) const
{
    // Returning early for sources above 1 also keeps the index into the layout's two-source
    // entries in range.
    if (m_isThreeSource || source > 1)
        return NATIVE_FILE::GENERAL;
    if (IsSplitSend())
        return source == 0 ? NATIVE_FILE::GENERAL : m_word->Get<NATIVE_FILE>(NATIVE_FIELD::SPLIT_SOURCE1_FILE);
    return m_word->Get<NATIVE_FILE>(m_layout->sources[source].file);
}

// Source 0's field holds the type that the sources share. The half-float bit can override it both
// ways: with HF shared, a source whose bit is clear is read as F. Other shared types, and sources
// without the bit, keep the shared one.
NATIVE_TYPE CNativeDecoder::GetSource3Type(uint32_t source) const
{
    const NATIVE_TYPE shared = UnmapThreeSourceType(m_word->Get<THREE_SOURCE_TYPE>(m_layout->sources3[0].type));
    const SBitField isHalfFloat = OfSource(m_layout->sources3, source).isHalfFloat;
    if (HasMixedHalfFloats() && isHalfFloat.Exists() && (shared == NATIVE_TYPE::F || shared == NATIVE_TYPE::HF))
        return m_word->Get<bool>(isHalfFloat) ? NATIVE_TYPE::HF : NATIVE_TYPE::F;
    return shared;
}

NATIVE_TYPE CNativeDecoder::GetSourceType(uint32_t source) const
{
    if (m_isThreeSource)
        return GetSource3Type(source);
    // These operands are message data, so UD is reported without reading a type field.
    if (IsSplitSend() || (source == 1 && m_layout->HasSplitSends() && IsSend()))
        return NATIVE_TYPE::UD;
    return source > 1 ? NATIVE_TYPE::F : m_word->Get<NATIVE_TYPE>(m_layout->sources[source].type);
}

bool CNativeDecoder::GetSourceAddressingMode(uint32_t source) const
{
    if (m_isThreeSource)
        return false;
    return m_word->Get<bool>(IsSplitSend() && source == 1 ? NATIVE_FIELD::SPLIT_SOURCE1_INDIRECT
                                                          : OfSource(SOURCES, source).indirect);
}

uint32_t CNativeDecoder::GetSourceRegister(uint32_t source) const
{
    if (m_isThreeSource)
        return m_word->Get(OfSource(SOURCES3, source).number);
    return m_word->Get(IsSplitSend() && source == 1 ? NATIVE_FIELD::SPLIT_SOURCE1_REGISTER : OfSource(SOURCES, source).number);
}

ARCHITECTURE_REGISTER CNativeDecoder::GetSourceArchitectureRegisterClass(uint32_t source) const
{
    if (IsSplitSend())
        return ArchitectureRegisterClass(GetSourceRegister(source));
    // For an indirect source 0 the class comes from the address immediate and not from the
    // register number.
    if (source == 0 && GetSourceAddressingMode(0))
        return ArchitectureRegisterClass(m_word->Get(m_layout->sources[0].addressImmediate));
    return ArchitectureRegisterClass(m_word->Get(OfSource(SOURCES, source).number));
}

bool CNativeDecoder::ReadsArchitectureRegister(uint32_t source, ARCHITECTURE_REGISTER registerClass) const
{
    return GetSourceRegisterFile(source) == NATIVE_FILE::ARCHITECTURE &&
           GetSourceArchitectureRegisterClass(source) == registerClass;
}

uint32_t CNativeDecoder::GetSourceSubregister(uint32_t source) const
{
    if (m_isThreeSource)
    {
        const uint32_t oddWord = HasMixedHalfFloats() ? m_word->Get(OfSource(m_layout->sources3, source).oddWord) : 0;
        // Dword 1 with the odd-word bit set gives 1 * 4 + 2 = byte 6. Where half floats cannot be
        // mixed the bit is ignored.
        return m_word->Get(OfSource(SOURCES3, source).subregister) * 4 + oddWord * 2;
    }
    if (IsSplitSend())
        return source == 0 ? m_word->Get(SOURCES[0].upperHalf) : 0;
    if (IsAlign16())
        return m_word->Get(OfSource(SOURCES, source).upperHalf) * g_cHalfRegisterSize;
    return m_word->Get(OfSource(SOURCES, source).subregister);
}

uint32_t CNativeDecoder::GetSourceVerticalStrideCode(uint32_t source) const
{
    return m_word->Get(OfSource(SOURCES, source).verticalStride);
}

uint32_t CNativeDecoder::GetSourceWidthCode(uint32_t source) const
{
    return m_word->Get(OfSource(SOURCES, source).width);
}

uint32_t CNativeDecoder::GetSourceHorizontalStrideCode(uint32_t source) const
{
    return m_word->Get(OfSource(SOURCES, source).horizontalStride);
}

SRegion CNativeDecoder::GetSourceRegion(uint32_t source) const
{
    return {StrideFromCode(GetSourceVerticalStrideCode(source)), RegionWidthFromCode(GetSourceWidthCode(source)),
            HorizontalStrideFromCode(GetSourceHorizontalStrideCode(source))};
}

uint32_t CNativeDecoder::GetSourceSwizzle(uint32_t source) const
{
    return m_isThreeSource ? m_word->Get(OfSource(SOURCES3, source).swizzle) : m_word->Get(OfSource(SOURCES, source).swizzle);
}

bool CNativeDecoder::GetSourceAbs(uint32_t source) const
{
    return m_word->Get<bool>(m_isThreeSource ? OfSource(m_layout->sources3, source).abs : OfSource(SOURCES, source).abs);
}

bool CNativeDecoder::GetSourceNegate(uint32_t source) const
{
    return m_word->Get<bool>(m_isThreeSource ? OfSource(m_layout->sources3, source).negate : OfSource(SOURCES, source).negate);
}

bool CNativeDecoder::GetSourceReplicate(uint32_t source) const
{
    return m_word->Get<bool>(OfSource(SOURCES3, source).replicate);
}

uint32_t CNativeDecoder::GetSourceAddressSubregister(uint32_t source) const
{
    return m_word->Get(OfSource(m_layout->sources, source).addressSubregister);
}

uint32_t CNativeDecoder::GetSourceAddressImmediate(uint32_t source) const
{
    const SOperandLayout fields = OfSource(m_layout->sources, source);
    if (!IsAlign16())
        return m_word->Get(fields.addressImmediate);
    return m_word->Get(fields.addressImmediateAlign16) | m_word->Get(fields.addressImmediate.high)
                                                             << fields.addressImmediate.low.width;
}

uint32_t CNativeDecoder::GetExtendedDescriptor() const
{
    if (!m_layout->HasSplitSends() || !IsSend())
        return 0;
    if (IsSplitSend())
        return m_word->Get(NATIVE_FIELD::SPLIT_EXTENDED_DESCRIPTOR);

    // An ordinary send scatters the descriptor over several fields, listed from the lowest bits
    // up. Two 4-bit fields that hold 1 and 2 give 0x21.
    uint32_t descriptor = 0;
    uint32_t shift = 0;
    for (const SBitField nibble : NATIVE_FIELD::EXTENDED_DESCRIPTOR_NIBBLES)
    {
        descriptor |= m_word->Get(nibble) << shift;
        shift += nibble.width;
    }
    return descriptor;
}

// Only the layout is tested here, not the opcode, so the result has meaning for split sends alone;
// EstimateSourceRegisterCount checks that first.
uint32_t CNativeDecoder::GetExtendedMessageLength() const
{
    return m_layout->HasSplitSends() ? m_word->Get(NATIVE_FIELD::SPLIT_SOURCE1_LENGTH) : 0;
}

bool CNativeDecoder::GetSplitSendFlag(uint32_t descriptor) const
{
    if (!m_layout->HasSplitSends() || descriptor > 1)
        return false;
    return m_word->Get<bool>(descriptor == 0 ? NATIVE_FIELD::SPLIT_DESCRIPTOR_IN_REGISTER
                                             : NATIVE_FIELD::SPLIT_EXTENDED_DESCRIPTOR_IN_REGISTER);
}

/// The registers from the operand's own to that of its last element. Narrow elements can beat an estimate of two or
/// more; a region that starts late in its register and runs on into the next one raises the estimate.
uint32_t CNativeDecoder::GetRegisterSpan(SRegion region, uint32_t byteOffset, NATIVE_TYPE type, uint32_t estimate) const
{
    // The subregister unit of a 64-bit type is half an element, hence the doubling.
    const uint32_t elementSize = Is64BitType(type) ? 2 * SubregisterUnit(type) : SubregisterUnitOrOne(type);
    const bool isNarrow = elementSize <= 2;
    // A width of 0 would divide by zero below, and an estimate of 0 means that there is nothing to
    // span. In align16 only narrow elements with an estimate of two or more go on, as only they
    // can lower it.
    if (region.width == 0 || estimate == 0 || (IsAlign16() && !(isNarrow && estimate >= 2)))
        return estimate;
    // The oldest core counts the registers of 64-bit elements by the channels alone.
    if (Is64BitType(type) && !m_layout->IsAtLeast(RENDER_CORE_FAMILY::LOOM_B))
        return estimate;
    const uint32_t stride = IsAlign16() ? 1 : region.horizontalStride;
    // Sixteen floats in region 8;8,1 end in row 1, and the last element is 7 * 1 + 1 * 8 = 15.
    // From byte 0 they end at 16 * 4 = 64, two registers of 32 bytes; from byte 4 they end at 68
    // and touch a third. The smaller of width and execution size counts, since a short instruction
    // never completes its row.
    const uint32_t lastRow = (GetExecSize() - 1) / region.width;
    const uint32_t lastElement = (std::min(region.width, GetExecSize()) - 1) * stride + lastRow * region.verticalStride;
    const uint32_t end = (byteOffset / elementSize + lastElement + 1) * elementSize;
    const uint32_t span = (end + g_cNativeRegisterSize - 1) / g_cNativeRegisterSize;
    return isNarrow ? span : std::max(estimate, span);
}

uint32_t CNativeDecoder::EstimateDestinationRegisterCount() const
{
    if (IsSend())
        return GetResponseLength();

    const NATIVE_TYPE type = GetDestinationType();
    const uint32_t stride = HorizontalStrideFromCode(GetDestinationHorizontalStrideCode());
    const bool is32Bit = type == NATIVE_TYPE::F || type == NATIVE_TYPE::UD || type == NATIVE_TYPE::D;
    // Only 32-bit align1 destinations pass their stride on. Other types are estimated as if
    // packed, and the size test below corrects them.
    uint32_t count = CountForChannels(GetExecSize(), !IsAlign16() && is32Bit ? stride : 1);
    if (GetDestinationRegisterFile() == NATIVE_FILE::ARCHITECTURE)
        count = CountForArchitectureRegister(GetDestinationArchitectureRegisterClass(), count);

    const bool isDirectRegion = !m_isThreeSource && !IsAlign16() && !IsDestinationIndirect();
    // Eight words at stride 4 cover 2 * 4 * 8 = 64 bytes, so the 1 from the channel count becomes
    // 2.
    if (count == 1 && isDirectRegion && GetDestinationElementSize() * stride * GetExecSize() > g_cNativeRegisterSize)
        return 2;
    return count;
}

uint32_t CNativeDecoder::GetDestinationRegisterCount() const
{
    uint32_t count = EstimateDestinationRegisterCount();
    if (GetDestinationRegisterFile() != NATIVE_FILE::GENERAL)
        return count;

    const uint32_t stride = HorizontalStrideFromCode(GetDestinationHorizontalStrideCode());
    const bool isDirect = !IsDestinationIndirect();
    // Sixteen half floats are 32 bytes, exactly one register, but only if they are packed and
    // start at byte 0; from any later byte they would run into the next register.
    if (count == 2 && GetExecSize() == 16 && GetDestinationType() == NATIVE_TYPE::HF && GetDestinationSubregister() == 0 &&
        (m_isThreeSource ? PacksThreeSourceHalfFloats() : !IsAlign16() && isDirect && stride == 1))
        count = 1;

    // A destination is a single row as wide as the execution size, so the row count comes to 0 and
    // the vertical stride plays no part.
    if (!IsSend() && !m_isThreeSource && isDirect)
        count = GetRegisterSpan({0, GetExecSize(), stride}, GetDestinationSubregister(), GetDestinationType(), count);

    // Eight 64-bit elements need 64 bytes. This catches the operands that the span calculation
    // skipped or left at the estimate, such as three-source and align16 ones.
    if (count == 1 && m_layout->IsAtLeast(RENDER_CORE_FAMILY::LOOM_B) && GetExecSize() == 8 && Is64BitType(GetDestinationType()))
        count = 2;
    return count;
}

// With both strides zero all channels read the same element.
bool CNativeDecoder::HasScalarStrides(uint32_t source) const
{
    return GetSourceVerticalStrideCode(source) == 0 && GetSourceHorizontalStrideCode(source) == 0;
}

// The payload of a send is counted by its message length and not by its channels. For a plane with
// sixteen channels, source 1 has a count of 2 and so takes 2 * 2 = 4 registers, while source 0
// stays at 1.
uint32_t CNativeDecoder::EstimateSourceRegisterCount(uint32_t source) const
{
    if (source == 0 && IsSend())
        return GetMessageLength();
    if (source == 1 && IsSplitSend())
        return GetExtendedMessageLength();

    uint32_t count = CountForChannels(GetExecSize(), 1);
    if (!IsAlign16() && source <= 1)
        count = HasScalarStrides(source) ? 1 : CountForChannels(GetExecSize(), GetSourceRegion(source).horizontalStride);
    if (GetSourceRegisterFile(source) == NATIVE_FILE::ARCHITECTURE)
        count = CountForArchitectureRegister(GetSourceArchitectureRegisterClass(source), count);

    // A plane is one register of coefficients and two coordinates for each channel.
    if (GetOpcode() == NATIVE_OPCODE::PLANE_EQUATION && source <= 1)
        return source == 0 ? 1 : 2 * count;
    return count;
}

uint32_t CNativeDecoder::GetSourceRegisterCount(uint32_t source) const
{
    uint32_t count = EstimateSourceRegisterCount(source);
    if (GetSourceRegisterFile(source) != NATIVE_FILE::GENERAL)
        return count;

    const NATIVE_TYPE type = GetSourceType(source);
    const SRegion region = GetSourceRegion(source);
    const uint32_t byteOffset = GetSourceSubregister(source);
    const bool isDirect = !GetSourceAddressingMode(source);
    const bool isSixteenInTwo = count == 2 && GetExecSize() == 16;
    if (type == NATIVE_TYPE::HF && m_isThreeSource)
    {
        // A replicated source reads a single element, so it fits one register from any starting
        // byte.
        if (isSixteenInTwo && PacksThreeSourceHalfFloats() && (byteOffset == 0 || GetSourceReplicate(source)))
            count = 1;
    }
    else if (type == NATIVE_TYPE::HF && !IsAlign16() && isDirect)
    {
        // One element for all channels takes one register, 32 packed half floats take 64 bytes or
        // two, and sixteen in region 8;8,1 from byte 0 take one. Outside sends and planes
        // GetRegisterSpan then works out these narrow elements afresh.
        if (HasScalarStrides(source) && region.width == 1)
            count = 1;
        else if (count == 4)
            count = 2;
        else if (isSixteenInTwo && byteOffset == 0 && region == SRegion{8, 8, 1})
            count = 1;
    }

    // The sources of a plane are coefficients and coordinates, not regions of channels.
    if (!IsSend() && !m_isThreeSource && isDirect && GetOpcode() != NATIVE_OPCODE::PLANE_EQUATION)
        count = GetRegisterSpan(region, byteOffset, type, count);

    // Eight 64-bit elements need two registers here as well, except for an align1 scalar, which
    // reads the same 8 bytes for every channel.
    if (count == 1 && m_layout->IsAtLeast(RENDER_CORE_FAMILY::LOOM_B) && GetExecSize() == 8 && Is64BitType(type) &&
        (IsAlign16() || !HasScalarStrides(source)))
        count = 2;
    return count;
}

} // namespace TARN
