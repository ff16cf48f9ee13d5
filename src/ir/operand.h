// One source or destination of an IR instruction. It names virtual registers until allocation and physical ones after.
#pragma once

#include "ir/data_types.h"

#include <cstdint>

namespace TARN
{

inline constexpr uint8_t g_cIdentitySwizzle = 0xE4;
inline constexpr uint8_t g_cAllChannels = 0x0F;

/// The swizzle that reads component `component` (0 to 3) in every channel.
constexpr uint8_t ReplicatedSwizzle(uint32_t component)
{
    return static_cast<uint8_t>(component * 0x55);
}

/// How much of each lane's 32 bits an operand holds.
enum class OPERAND_SELECTOR : uint8_t
{
    FULL = 0,
    BITS16 = 1,
    BITS8 = 2,
    ANY = 3, ///< not constrained yet; lowered like BITS8
};

/// The element size of an operand and how its elements lie in a register.
struct SOperandView
{
    OPERAND_SELECTOR selector = OPERAND_SELECTOR::FULL;
    bool isPacked = false; ///< 16 lanes to a register instead of 8
    bool isDense = false;  ///< packed without any gap, so 32 bytes to a register; operands themselves never are

    friend constexpr bool operator==(SOperandView, SOperandView) = default;
};

/// Compared and hashed as eight raw bytes. Sources and destinations give some bits different meanings.
struct SIROperand
{
    /// An absent source.
    constexpr SIROperand() = default;

    static constexpr SIROperand MakeSource(uint32_t number, uint32_t registerCount = 1)
    {
        SIROperand operand;
        operand.SetRegister(number);
        operand.SetRegisterCount(registerCount);
        return operand;
    }
    static constexpr SIROperand MakeImmediate(uint32_t value)
    {
        SIROperand operand;
        operand.SetImmediate(value);
        return operand;
    }
    /// Also the form of a tied source, whose channels are a mask too.
    static constexpr SIROperand MakeDestination(uint32_t number = 0, uint32_t registerCount = 1)
    {
        SIROperand operand = MakeSource(number, registerCount);
        operand.SetWriteMask(g_cAllChannels);
        return operand;
    }

    // Sources and destinations.

    /// The first register, or the flag number of a flag operand.
    constexpr uint32_t Register() const { return m_word; }
    constexpr void SetRegister(uint32_t number) { m_word = number; }
    constexpr uint32_t RegisterCount() const { return m_registerCount; }
    constexpr void SetRegisterCount(uint32_t count) { m_registerCount = static_cast<uint8_t>(count); }
    /// Whether the slot names registers. An immediate does not.
    constexpr bool IsPresent() const { return m_registerCount != 0; }
    constexpr bool IsRegister(uint32_t number) const { return IsPresent() && m_word == number; }
    /// Whether the slot names registers that it reads or writes: present, and not an immediate.
    constexpr bool IsRegisterOperand() const { return IsPresent() && !IsImmediate(); }

    /// The element within the register: a 32-bit one, or a byte or word under a byte or word view.
    constexpr uint32_t Element() const { return m_position & ELEMENT; }
    constexpr void SetElement(uint32_t element) { Store(m_position, ELEMENT, element); }

    constexpr OPERAND_SELECTOR Selector() const { return static_cast<OPERAND_SELECTOR>(m_mode >> SELECTOR_SHIFT); }
    constexpr bool HasSelector() const { return Selector() != OPERAND_SELECTOR::FULL; }
    constexpr void SetSelector(OPERAND_SELECTOR selector)
    {
        Store(m_mode, SELECTOR, static_cast<uint32_t>(selector) << SELECTOR_SHIFT);
    }
    constexpr bool IsPacked() const { return m_mode & PACKED; }
    constexpr void SetPacked(bool isOn = true) { Switch(m_mode, PACKED, isOn); }
    constexpr SOperandView View() const { return {Selector(), IsPacked()}; }
    constexpr void SetView(SOperandView view)
    {
        SetSelector(view.selector);
        SetPacked(view.isPacked);
    }

    // Sources.

    constexpr bool IsImmediate() const { return m_mode & IMMEDIATE; }
    constexpr uint32_t Immediate() const { return m_word; }
    /// Drops the registers and the modifiers; the view stays.
    constexpr void SetImmediate(uint32_t value)
    {
        m_word = value;
        m_registerCount = 0;
        Store(m_mode, ABSOLUTE_VALUE | NEGATE | IMMEDIATE, IMMEDIATE);
    }
    constexpr void ClearImmediate() { Switch(m_mode, IMMEDIATE, false); }

    /// Two bits for each channel, x lowest.
    constexpr uint8_t Swizzle() const { return m_channels; }
    constexpr void SetSwizzle(uint8_t swizzle) { m_channels = swizzle; }
    /// The component that `channel` reads.
    constexpr uint32_t SwizzleOf(uint32_t channel) const { return m_channels >> (2 * channel) & 3; }

    /// Every lane reads the one element named by Element().
    constexpr bool IsScalar() const { return m_mode & SCALAR; }
    constexpr void SetScalar(bool isOn = true) { Switch(m_mode, SCALAR, isOn); }
    /// Every group of four lanes reads the four elements from Element() on.
    constexpr bool IsReplicated() const { return m_mode & REPLICATED; }
    constexpr void SetReplicated(bool isOn = true) { Switch(m_mode, REPLICATED, isOn); }

    constexpr bool IsAbsolute() const { return m_mode & ABSOLUTE_VALUE; }
    constexpr void SetAbsolute(bool isOn = true) { Switch(m_mode, ABSOLUTE_VALUE, isOn); }
    constexpr bool IsNegated() const { return m_mode & NEGATE; }
    constexpr void SetNegated(bool isOn = true) { Switch(m_mode, NEGATE, isOn); }
    constexpr bool HasModifier() const { return m_mode & (ABSOLUTE_VALUE | NEGATE); }

    /// Each lane reads one byte, or one word, of its 32 bits.
    constexpr bool IsByteView() const { return m_position & BYTE_VIEW; }
    constexpr void SetByteView(bool isOn = true) { Switch(m_position, BYTE_VIEW, isOn); }
    constexpr bool IsWordView() const { return m_position & WORD_VIEW; }
    constexpr void SetWordView(bool isOn = true) { Switch(m_position, WORD_VIEW, isOn); }
    constexpr bool HasNarrowView() const { return m_position & (BYTE_VIEW | WORD_VIEW); }
    /// The narrow element is read as signed, or as unsigned, whatever the type of the operation.
    constexpr bool IsSignExtended() const { return m_position & SIGN_EXTEND; }
    constexpr void SetSignExtended(bool isOn = true) { Switch(m_position, SIGN_EXTEND, isOn); }
    constexpr bool IsZeroExtended() const { return m_position & ZERO_EXTEND; }
    constexpr void SetZeroExtended(bool isOn = true) { Switch(m_position, ZERO_EXTEND, isOn); }

    // Destinations.

    /// Bit c writes channel c. On a tied source: the channels that keep their old value.
    constexpr uint8_t WriteMask() const { return m_channels & g_cAllChannels; }
    constexpr void SetWriteMask(uint32_t mask) { m_channels = static_cast<uint8_t>(mask & g_cAllChannels); }
    constexpr bool WritesAllChannels() const { return WriteMask() == g_cAllChannels; }

    constexpr IR_TYPE DataType() const { return static_cast<IR_TYPE>(m_mode & DATA_TYPE); }
    constexpr void SetDataType(IR_TYPE type) { Store(m_mode, DATA_TYPE, static_cast<uint32_t>(type)); }
    constexpr bool IsSaturated() const { return m_position & SATURATE; }
    constexpr void SetSaturated(bool isOn = true) { Switch(m_position, SATURATE, isOn); }
    /// The result is rounded or cut to the size of the selector.
    constexpr bool IsNarrowed() const { return m_mode & NARROWED; }
    constexpr void SetNarrowed(bool isOn = true) { Switch(m_mode, NARROWED, isOn); }
    /// A SIMD ALU result goes into the byte or word SubElement() of each lane. These bits overlay Element().
    constexpr bool WritesSubElement() const { return m_position & WRITES_SUB_ELEMENT; }
    constexpr uint32_t SubElement() const { return (m_position & SUB_ELEMENT) >> SUB_ELEMENT_SHIFT; }

    /// Everything but the register or value, as one word.
    constexpr uint32_t AttributeBits() const
    {
        return m_position | uint32_t{m_channels} << 8 | uint32_t{m_mode} << 16 | uint32_t{m_registerCount} << 24;
    }

    friend constexpr bool operator==(const SIROperand&, const SIROperand&) = default;

private:
    // Bits of m_position.
    static constexpr uint32_t ELEMENT = 0x0F, BYTE_VIEW = 0x10, WORD_VIEW = 0x20, SIGN_EXTEND = 0x40, ZERO_EXTEND = 0x80;
    static constexpr uint32_t WRITES_SUB_ELEMENT = 0x04, SUB_ELEMENT = 0x18, SUB_ELEMENT_SHIFT = 3, SATURATE = 0x80;
    // Bits of m_mode.
    static constexpr uint32_t SCALAR = 0x01, REPLICATED = 0x02, ABSOLUTE_VALUE = 0x04, NEGATE = 0x08, IMMEDIATE = 0x10;
    static constexpr uint32_t DATA_TYPE = 0x0F, NARROWED = 0x10;
    static constexpr uint32_t PACKED = 0x20, SELECTOR = 0xC0, SELECTOR_SHIFT = 6;

    static constexpr void Store(uint8_t& byte, uint32_t field, uint32_t bits)
    {
        byte = static_cast<uint8_t>((byte & ~field) | (bits & field));
    }
    static constexpr void Switch(uint8_t& byte, uint32_t bit, bool isOn) { Store(byte, bit, isOn ? bit : 0); }

    uint32_t m_word = 0;
    uint8_t m_position = 0;
    uint8_t m_channels = g_cIdentitySwizzle;
    uint8_t m_mode = 0;
    uint8_t m_registerCount = 0;
};
static_assert(sizeof(SIROperand) == 8);

constexpr bool MaskCoversChannels(uint32_t mask, uint32_t required)
{
    return (required & g_cAllChannels & ~mask) == 0;
}

/// Of two bits that stand for sources 0 and 1, the higher is source 0's.
constexpr bool IsSourceIndexFlagged(uint32_t flags, uint32_t source)
{
    return source < 2 && (flags >> (1 - source) & 1) != 0;
}

/// Names one operand slot of an instruction.
struct SOperandSlot
{
    bool isSource;
    uint32_t index;
};

/// A register and an element within it.
struct SRegisterPosition
{
    uint32_t number = 0;
    uint32_t element = 0;

    friend constexpr bool operator==(SRegisterPosition, SRegisterPosition) = default;
};

/// The position `lanes` lanes further on, for elements laid out as `view` says.
constexpr SRegisterPosition AdvanceRegisterOffset(SRegisterPosition from, uint32_t lanes, SOperandView view,
                                                  bool isByteView = false)
{
    uint32_t unitsPerRegister = view.isPacked ? 16 : 8;
    if (view.isPacked && view.selector == OPERAND_SELECTOR::BITS8 && (isByteView || view.isDense))
    {
        // A byte view counts bytes, and packed bytes lie two apart.
        unitsPerRegister = 32;
        lanes *= isByteView ? 2 : 1;
    }
    const uint32_t units = from.element + lanes;
    return {from.number + units / unitsPerRegister, units % unitsPerRegister};
}

/// The registers that `lanes` elements of `elementBytes` take, times `factor` unless that is 0.
constexpr uint32_t RegisterCountForElements(uint32_t elementBytes, uint32_t lanes, bool isScalar, SOperandView view,
                                            uint32_t factor = 0)
{
    if (isScalar)
        return 1;
    if (elementBytes == 4 && view.isPacked && view.selector != OPERAND_SELECTOR::ANY)
        elementBytes >>= static_cast<uint32_t>(view.selector);
    return (elementBytes * lanes * (factor ? factor : 1) + 31) / 32;
}

} // namespace TARN
