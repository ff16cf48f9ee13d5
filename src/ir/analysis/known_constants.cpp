/*
 * Keeps the constants known for registers and for their single channels, and evaluates operands
 * with them. A constant is a 32-bit pattern with a float flag and a selector for its width. The
 * instruction methods look a source up in the map and apply its modifiers, and
 * ConvertValueForDestination turns a result into what the destination would hold, the form in
 * which it can be recorded again.
 */
#include "ir/known_constants.h"

#include "ir/instruction.h"
#include "support/float_formats.h"

#include <algorithm>

namespace TARN
{

namespace
{

template <class Table>
std::optional<SKnownConstant> Lookup(const Table& table, uint32_t number)
{
    const SKnownConstant* constant = table.Find(number);
    return constant ? std::optional(*constant) : std::nullopt;
}

std::optional<SKnownConstant> ReadConstant(const SIROperand& source, std::optional<SKnownConstant> known, IR_TYPE type,
                                           bool isAbsolute, bool isNegated)
{
    // An immediate is returned as it stands, typed by the caller's type. The modifiers apply only
    // to a value known for a register, which keeps its own float flag and selector.
    if (source.IsImmediate())
        return SKnownConstant{source.Immediate(), IsFloatType(type), source.Selector()};
    if (!source.IsPresent() || !known)
        return {};
    known->value = ApplySourceModifiers(known->value, type, isAbsolute, isNegated);
    return known;
}

/// What a 16-bit or 8-bit destination keeps of a 32-bit result.
uint32_t NarrowValue(uint32_t value, const SIROperand& destination)
{
    if (destination.DataType() == IR_TYPE::F32)
    {
        if (!destination.IsNarrowed())
            return value;
        // The trip through 16 bits drops the precision that the destination can't hold, yet the
        // result stays a 32-bit float: 0x3F800001 becomes 0x3F800000.
        return IsFloatNaN(value) ? g_cGpuFloatNaN : HalfToFloatBits(FloatToHalfBits(value));
    }
    if (destination.Selector() == OPERAND_SELECTOR::ANY)
        return value;

    const uint32_t mask = destination.Selector() == OPERAND_SELECTOR::BITS16 ? 0xFFFF : 0xFF;
    const auto largestSigned = static_cast<int32_t>(mask >> 1);
    switch (destination.DataType())
    {
    case IR_TYPE::I32:
        // With an 8-bit mask the range is -128 to 127, so 300 saturates to 127, while without
        // saturation it keeps its low bits and becomes 44.
        if (destination.IsSaturated())
            return static_cast<uint32_t>(std::clamp(static_cast<int32_t>(value), -largestSigned - 1, largestSigned));
        return value & mask;
    case IR_TYPE::U32: return destination.IsSaturated() ? std::min(value, mask) : value & mask;
    default: return value;
    }
}

} // namespace

std::optional<SKnownConstant> CKnownConstantMap::FindRegisterConstant(uint32_t number) const
{
    return Lookup(m_registers, number);
}

std::optional<SKnownConstant> CKnownConstantMap::FindRegisterChannelConstant(uint32_t number, uint32_t channel) const
{
    // A channel out of range reads as unknown here, whereas recording one requires it to be in
    // range.
    return channel < CHANNELS ? Lookup(m_channels[channel], number) : std::nullopt;
}

ErrorCode CKnownConstantMap::RecordRegisterConstant(uint32_t number, SKnownConstant constant)
{
    return ErrorCode::Allocated(m_registers.Set(number, constant));
}

ErrorCode CKnownConstantMap::RecordRegisterChannelConstant(uint32_t number, uint32_t channel, SKnownConstant constant)
{
    TARN_REQUIRE(channel < CHANNELS);
    return ErrorCode::Allocated(m_channels[channel].Set(number, constant));
}

void CRegisterValueMap::Clear(CRefPtr<CRegisterValueMap>& map)
{
    // The values are emptied in the shared map, so other holders of it lose them too; the reset
    // then drops just this reference.
    if (map)
        map->m_values.Clear();
    map.Reset();
}

// The absolute value is taken before the negation, so both together give -|x|: as I32, 5 becomes
// -5 and -5 stays -5. Types other than U32 and F32 take the signed integer path, where unsigned
// arithmetic lets the smallest value wrap to itself.
uint32_t ApplySourceModifiers(uint32_t value, IR_TYPE type, bool isAbsolute, bool isNegated)
{
    // An unsigned value has no sign to clear; its negation wraps, as the machine's does.
    if (type == IR_TYPE::U32)
        return isNegated ? 0 - value : value;
    if (type == IR_TYPE::F32)
        return (isAbsolute ? value & ~g_cFloatSignBit : value) ^ (isNegated ? g_cFloatSignBit : 0);
    if (isAbsolute && (value & g_cFloatSignBit))
        value = 0 - value;
    return isNegated ? 0 - value : value;
}

// Clamps to the range 0 to 1 on the bits alone: 2.0 gives 1.0 and 0.5 stays, while negative
// values, negative zero and NaN give 0.
uint32_t SaturateFloat(uint32_t bits)
{
    // Non-negative floats are ordered like their bits.
    return (bits & g_cFloatSignBit) || IsFloatNaN(bits) ? 0 : std::min(bits, g_cFloatOne);
}

// For the values 3, 9, 3, 7 the mask 0b0101 gives 3 and the mask 0b0011 gives nothing, as 3 and 9
// differ. An empty mask gives nothing either.
std::optional<uint32_t> FindMatchingComponent(uint32_t mask, std::span<const uint32_t, 4> values)
{
    std::optional<uint32_t> common;
    for (uint32_t channel = 0; channel < values.size(); ++channel)
    {
        if (!(mask >> channel & 1))
            continue;
        if (common && *common != values[channel])
            return {};
        common = values[channel];
    }
    return common;
}

std::optional<SKnownConstant> CIRInstruction::GetConstantSourceValue(uint32_t index, IR_TYPE type, bool isAbsolute,
                                                                     bool isNegated, const CKnownConstantMap& constants) const
{
    // A negated unsigned source is refused even when it is an immediate; GetComponentConstantValue
    // has no such test.
    if (isNegated && IsAnyOf(type, IR_TYPE::U32, IR_TYPE::U64))
        return {};
    const SIROperand& source = Source(index);
    return ReadConstant(source, constants.FindRegisterConstant(source.Register()), type, isAbsolute, isNegated);
}

std::optional<SKnownConstant> CIRInstruction::GetConstantSourceValue(uint32_t index, const CKnownConstantMap& constants) const
{
    const SIROperand& source = Source(index);
    return GetConstantSourceValue(index, GetSourceDataType(index), source.IsAbsolute(), source.IsNegated(), constants);
}

std::optional<SKnownConstant> CIRInstruction::GetComponentConstantValue(uint32_t index, uint32_t component, IR_TYPE type,
                                                                        bool isAbsolute, bool isNegated,
                                                                        const CKnownConstantMap& constants) const
{
    const SIROperand& source = Source(index);
    return ReadConstant(source, constants.FindRegisterChannelConstant(source.Register(), component), type, isAbsolute, isNegated);
}

SKnownConstant CIRInstruction::ConvertValueForDestination(uint32_t index, SKnownConstant constant) const
{
    const SIROperand& destination = Destination(index);
    const bool wantsFloat = IsFloatType(destination.DataType());

    // A 16-bit float is kept widened while it is known as a float, and as its own bits otherwise.
    if (constant.isFloat != wantsFloat && constant.selector == OPERAND_SELECTOR::BITS16)
    {
        // The half 0x3C00 becomes 0x3F800000 here. Constants with another selector keep their bits
        // when the float flag changes.
        if (wantsFloat)
            constant.value = HalfToFloatBits(static_cast<uint16_t>(constant.value));
        else
            constant.value = IsFloatNaN(constant.value) ? g_cGpuHalfNaN : FloatToHalfBits(constant.value);
    }
    constant.isFloat = wantsFloat;

    // Saturation comes before narrowing, so the value that gets rounded to 16 bits is already in
    // range. Integers saturate in NarrowValue instead.
    if (destination.IsSaturated() && destination.DataType() == IR_TYPE::F32)
        constant.value = SaturateFloat(constant.value);
    if (destination.HasSelector() && (destination.IsNarrowed() || destination.IsSaturated()))
    {
        constant.value = NarrowValue(constant.value, destination);
        // Takes the later enumerator of the two, so the result depends on the order in which
        // OPERAND_SELECTOR declares them.
        constant.selector = std::max(constant.selector, destination.Selector());
    }
    return constant;
}

} // namespace TARN
