// Operands for CNativeEmitter. An operand is a value: every method returns a changed copy, so they chain.
//
//     Grf(10).F()                  r10, floats, with the region that the instruction's width implies
//     Grf(10).UW(3).Scalar()       word 3 of r10 for every channel
//     (base + 1).D().Stride(2)     the next register, every second element: <2> as a destination, <16;8,2> as a source
//     -Grf(4).F().Abs()            source modifiers
//     Indirect(2, 16).UD()         16 bytes after the address in a0.2
//     Grf(6).F(4).Swizzle("xxyy")  align16: the upper half of r6
//     Grf(6).F().Mask("xy")        align16 destination
//     Imm(1u), Imm(-1), Imm(0.5f)  UD, D and F immediates; Imm(bits, type) for any other type
//     Null(), Acc(), AddressRegister(), FlagRegister(flag), FlagRegisterDword(), InstructionPointer(), Arf(class)
//
// A new register operand has type UD. A subregister counts elements of the type that the operand finally has, except that
// the 64-bit types count dwords. Whatever does not apply to an operand's role or to the access mode is ignored.
#pragma once

#include "native/encoding/message_descriptor.h"

#include <bit>
#include <optional>
#include <string_view>

namespace TARN
{

enum class OPERAND_FORM : uint8_t
{
    ABSENT, ///< The operand's fields stay as the encoder's template has them.
    DIRECT,
    INDIRECT,
    IMMEDIATE,
    RAW_IMMEDIATE,
    IMMEDIATE64,
};

/// What the emitter reads of an operand.
struct SOperandFields
{
    OPERAND_FORM form = OPERAND_FORM::ABSENT;
    NATIVE_FILE file = NATIVE_FILE::GENERAL;
    NATIVE_TYPE type = NATIVE_TYPE::UD;
    ARCHITECTURE_REGISTER registerClass = ARCHITECTURE_REGISTER::NULL_REGISTER;
    uint8_t swizzle = g_cNativeIdentitySwizzle;
    uint8_t writeMask = g_cNativeFullWriteMask;
    bool negate = false;
    bool abs = false;
    bool addressPerRow = false;
    uint32_t number = 0;      ///< Of an architecture register: its index within the class.
    uint32_t subregister = 0; ///< Of an indirect operand: the address subregister.
    int32_t addressOffset = 0;
    uint32_t stride = 1;
    std::optional<SRegion> region = {};
    uint64_t value = 0;
};

class CNativeOperand
{
    // Defined ahead of its users, or clang cannot evaluate them in constant expressions.
    template <typename TMember, typename TValue>
    constexpr CNativeOperand With(TMember SOperandFields::*member, TValue value) const
    {
        CNativeOperand changed = *this;
        changed.m_fields.*member = value;
        return changed;
    }

public:
    constexpr CNativeOperand() = default;
    constexpr explicit CNativeOperand(const SOperandFields& fields) : m_fields(fields) {}
    /// A descriptor serves as a UD immediate.
    constexpr CNativeOperand(SMessageDescriptor descriptor)
        : m_fields{.form = OPERAND_FORM::IMMEDIATE, .file = NATIVE_FILE::IMMEDIATE, .value = descriptor.bits}
    {
    }

    constexpr const SOperandFields& Fields() const { return m_fields; }
    constexpr bool IsPresent() const { return m_fields.form != OPERAND_FORM::ABSENT; }
    constexpr bool IsImmediate() const { return m_fields.file == NATIVE_FILE::IMMEDIATE; }
    constexpr bool IsDirectGrf() const { return m_fields.form == OPERAND_FORM::DIRECT && m_fields.file == NATIVE_FILE::GENERAL; }
    constexpr bool IsScalar() const { return m_fields.region == g_cScalarRegion; }
    constexpr uint32_t Number() const { return m_fields.number; }
    constexpr uint32_t Subregister() const { return m_fields.subregister; }
    constexpr NATIVE_TYPE Type() const { return m_fields.type; }

    // ---- Type. Without an element the subregister keeps its number, not its byte position.

    using ElementIndex = std::optional<uint32_t>;
    constexpr CNativeOperand As(NATIVE_TYPE type, ElementIndex element = {}) const
    {
        return With(&SOperandFields::type, type).Element(element.value_or(m_fields.subregister));
    }
    constexpr CNativeOperand UD(ElementIndex element = {}) const { return As(NATIVE_TYPE::UD, element); }
    constexpr CNativeOperand D(ElementIndex element = {}) const { return As(NATIVE_TYPE::D, element); }
    constexpr CNativeOperand UW(ElementIndex element = {}) const { return As(NATIVE_TYPE::UW, element); }
    constexpr CNativeOperand W(ElementIndex element = {}) const { return As(NATIVE_TYPE::W, element); }
    constexpr CNativeOperand UB(ElementIndex element = {}) const { return As(NATIVE_TYPE::UB, element); }
    constexpr CNativeOperand B(ElementIndex element = {}) const { return As(NATIVE_TYPE::B, element); }
    constexpr CNativeOperand F(ElementIndex element = {}) const { return As(NATIVE_TYPE::F, element); }
    constexpr CNativeOperand HF(ElementIndex element = {}) const { return As(NATIVE_TYPE::HF, element); }
    constexpr CNativeOperand DF(ElementIndex element = {}) const { return As(NATIVE_TYPE::DF, element); }
    constexpr CNativeOperand UQ(ElementIndex element = {}) const { return As(NATIVE_TYPE::UQ, element); }
    constexpr CNativeOperand Q(ElementIndex element = {}) const { return As(NATIVE_TYPE::Q, element); }

    /// Narrows the type set so far to the view (see NarrowDataTypeSigned); the element factor becomes the stride and, unless
    /// the subregister is kept, multiplies it. Of an immediate only the type changes.
    constexpr CNativeOperand Narrowed(SElementView view, SSignChange sign = {}, bool keepSubregister = false) const
    {
        NATIVE_TYPE type = m_fields.type;
        const uint32_t factor = NarrowDataTypeSigned(type, view, sign);
        return As(type, m_fields.subregister * (keepSubregister ? 1 : factor)).Stride(factor);
    }

    // ---- Position

    constexpr CNativeOperand Element(uint32_t element) const { return With(&SOperandFields::subregister, element); }
    /// Of a dword operand: its low or its high word, as UW.
    constexpr CNativeOperand LowWord() const { return UW(2 * m_fields.subregister); }
    constexpr CNativeOperand HighWord() const { return UW(2 * m_fields.subregister + 1); }
    /// That many registers on.
    constexpr CNativeOperand operator+(uint32_t registers) const
    {
        return With(&SOperandFields::number, m_fields.number + registers);
    }

    // ---- Region

    /// The horizontal stride of a destination. A source without a region of its own gets the default one times `stride`.
    constexpr CNativeOperand Stride(uint32_t stride) const { return With(&SOperandFields::stride, stride); }
    /// Taken as it stands, whatever the stride. Align16 uses only the vertical stride.
    constexpr CNativeOperand Region(SRegion region) const { return With(&SOperandFields::region, region); }
    constexpr CNativeOperand Region(uint32_t verticalStride, uint32_t width, uint32_t horizontalStride) const
    {
        return Region({verticalStride, width, horizontalStride});
    }
    /// The region times the stride set so far, for a narrowed operand.
    constexpr CNativeOperand ScaledRegion(SRegion region) const { return Region(region.Scaled(m_fields.stride)); }
    /// Align1: the region <0;1,0>. Align16: vertical stride 0. Three-source: replicate.
    constexpr CNativeOperand Scalar(bool isScalar = true) const { return isScalar ? Region(g_cScalarRegion) : *this; }
    /// Align16: the distance between vectors, in place of 4 (indirect: 8).
    constexpr CNativeOperand VerticalStride(uint32_t stride) const { return Region(stride, 4, 1); }
    /// An indirect source that takes the address of each row of `width` channels from the next address subregister.
    constexpr CNativeOperand AddressPerRow(uint32_t width = 1, uint32_t horizontalStride = 0) const
    {
        return Region(0, width, horizontalStride).With(&SOperandFields::addressPerRow, true);
    }

    // ---- Source modifiers; an immediate has none

    constexpr CNativeOperand Negate(bool negate = true) const { return With(&SOperandFields::negate, negate); }
    constexpr CNativeOperand Abs(bool abs = true) const { return With(&SOperandFields::abs, abs); }
    /// Flips the negate modifier.
    constexpr CNativeOperand operator-() const { return Negate(!m_fields.negate); }

    // ---- Align16 and three-source

    /// See PackSwizzle.
    constexpr CNativeOperand Swizzle(uint32_t swizzle) const
    {
        return With(&SOperandFields::swizzle, static_cast<uint8_t>(swizzle));
    }
    /// Four of the letters x, y, z and w.
    constexpr CNativeOperand Swizzle(const char (&channels)[5]) const
    {
        return Swizzle(
            PackSwizzle(ChannelOf(channels[0]), ChannelOf(channels[1]), ChannelOf(channels[2]), ChannelOf(channels[3])));
    }
    /// The same channel four times.
    constexpr CNativeOperand Broadcast(uint32_t channel) const
    {
        return Swizzle(PackSwizzle(channel, channel, channel, channel));
    }
    /// The write mask; x is bit 0.
    constexpr CNativeOperand Mask(uint32_t mask) const { return With(&SOperandFields::writeMask, static_cast<uint8_t>(mask)); }
    constexpr CNativeOperand Mask(std::string_view channels) const
    {
        uint32_t mask = 0;
        for (const char letter : channels)
            mask |= 1u << ChannelOf(letter);
        return Mask(mask);
    }
    /// For MadRefine and the seed functions of the math unit; takes the place of the swizzle and the write mask.
    constexpr CNativeOperand Special(SPECIAL_ACCUMULATOR accumulator) const
    {
        return Special(static_cast<uint32_t>(accumulator));
    }
    constexpr CNativeOperand Special(uint32_t accumulator) const { return Swizzle(accumulator).Mask(accumulator); }

private:
    static constexpr uint32_t ChannelOf(char letter) { return letter == 'w' ? 3 : static_cast<uint32_t>(letter - 'x'); }

    SOperandFields m_fields;
};

/// A general register, by its native number.
constexpr CNativeOperand Grf(uint32_t number, uint32_t subregister = 0)
{
    return CNativeOperand(SOperandFields{.form = OPERAND_FORM::DIRECT, .number = number, .subregister = subregister});
}

/// The general-register bytes that lie `offset` after the address in an address subregister.
constexpr CNativeOperand Indirect(uint32_t addressSubregister = 0, int32_t offset = 0)
{
    return CNativeOperand(
        SOperandFields{.form = OPERAND_FORM::INDIRECT, .subregister = addressSubregister, .addressOffset = offset});
}

/// An architecture register; the emitter numbers it through the kernel's code remapper.
constexpr CNativeOperand Arf(ARCHITECTURE_REGISTER registerClass, uint32_t index = 0)
{
    return CNativeOperand(SOperandFields{
        .form = OPERAND_FORM::DIRECT, .file = NATIVE_FILE::ARCHITECTURE, .registerClass = registerClass, .number = index});
}

constexpr CNativeOperand Null()
{
    return Arf(ARCHITECTURE_REGISTER::NULL_REGISTER);
}

constexpr CNativeOperand Acc(uint32_t index = 0)
{
    return Arf(ARCHITECTURE_REGISTER::ACCUMULATOR, index);
}

constexpr CNativeOperand AddressRegister(uint32_t subregister = 0)
{
    return Arf(ARCHITECTURE_REGISTER::ADDRESS).Element(subregister);
}

/// The sixteen bits of a flag, as UW; `flag` is twice the flag register plus the subregister, as the IR numbers them.
constexpr CNativeOperand FlagRegister(uint32_t flag)
{
    return Arf(ARCHITECTURE_REGISTER::FLAG, flag / 2).UW(flag % 2);
}

/// Both flags of flag register `flagRegister`, as one UD.
constexpr CNativeOperand FlagRegisterDword(uint32_t flagRegister = 0)
{
    return Arf(ARCHITECTURE_REGISTER::FLAG, flagRegister).UD();
}

constexpr CNativeOperand InstructionPointer()
{
    return Arf(ARCHITECTURE_REGISTER::INSTRUCTION_POINTER);
}

/// A 16-bit value is repeated in both halves. For HF, `bits` are those of a 32-bit float, which is truncated.
constexpr CNativeOperand Imm(uint32_t bits, NATIVE_TYPE type)
{
    return CNativeOperand(
        SOperandFields{.form = OPERAND_FORM::IMMEDIATE, .file = NATIVE_FILE::IMMEDIATE, .type = type, .value = bits});
}

constexpr CNativeOperand Imm(uint32_t value)
{
    return Imm(value, NATIVE_TYPE::UD);
}

constexpr CNativeOperand Imm(int32_t value)
{
    return Imm(static_cast<uint32_t>(value), NATIVE_TYPE::D);
}

constexpr CNativeOperand Imm(float value)
{
    return Imm(std::bit_cast<uint32_t>(value), NATIVE_TYPE::F);
}

/// Bits and type code go into the word unchanged.
constexpr CNativeOperand RawImm(uint32_t bits, NATIVE_TYPE type)
{
    return CNativeOperand(
        SOperandFields{.form = OPERAND_FORM::RAW_IMMEDIATE, .file = NATIVE_FILE::IMMEDIATE, .type = type, .value = bits});
}

/// The only source of its instruction; LoomB and later. The type code is written unchanged: a double is IMMEDIATE_DF.
constexpr CNativeOperand Imm64(uint64_t bits, NATIVE_TYPE type)
{
    return CNativeOperand(
        SOperandFields{.form = OPERAND_FORM::IMMEDIATE64, .file = NATIVE_FILE::IMMEDIATE, .type = type, .value = bits});
}

} // namespace TARN
