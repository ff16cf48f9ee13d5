// The model's own reading of the register types: element sizes, conversions and the packed immediates.
#pragma once

#include "native/encoding/field_codes.h"

#include <cstdint>
#include <optional>

namespace TARN
{

/// What an element holds once it is read: an integer, a single or a double. Half floats compute as singles.
enum class VALUE_KIND : uint8_t
{
    INTEGER,
    FLOAT,
    DOUBLE,
};

struct SModelValue
{
    VALUE_KIND kind = VALUE_KIND::INTEGER;
    bool isSigned = false;
    uint64_t integer = 0; ///< Sign-extended for a signed type.
    float single = 0.0f;
    double wide = 0.0;

    static SModelValue Unsigned(uint64_t value) { return {VALUE_KIND::INTEGER, false, value}; }
    static SModelValue Signed(int64_t value) { return {VALUE_KIND::INTEGER, true, static_cast<uint64_t>(value)}; }
    static SModelValue Single(float value) { return {VALUE_KIND::FLOAT, true, 0, value}; }
    static SModelValue Double(double value) { return {VALUE_KIND::DOUBLE, true, 0, 0.0f, value}; }

    bool IsFloat() const { return kind != VALUE_KIND::INTEGER; }
    int64_t AsSigned() const { return static_cast<int64_t>(integer); }
    /// Any kind as a double, for conversions.
    double AsDouble() const;
};

struct SElementFormat
{
    uint32_t size = 0; ///< 0: the type has no meaning as a register operand.
    VALUE_KIND kind = VALUE_KIND::INTEGER;
    bool isSigned = false;
};

/// The register types as operands of general or architecture registers.
SElementFormat RegisterFormat(NATIVE_TYPE type);
const char* TypeName(NATIVE_TYPE type);

SModelValue ReadElement(const uint8_t* bytes, NATIVE_TYPE type);
/// Converts to the type and stores. Floats round to nearest even; floats become integers toward zero, clamped to the
/// type's range, with NaN as 0; integers wrap unless `saturate`, which clamps to the range (and floats to 0..1, a zero
/// of either sign and NaN to +0).
void WriteElement(uint8_t* bytes, NATIVE_TYPE type, SModelValue value, bool saturate);

/// The rounding field of the control register, in the order of its codes.
enum class MODEL_ROUNDING : uint32_t
{
    NEAREST_EVEN = 0,
    UP = 1,
    DOWN = 2,
    TO_ZERO = 3,
};

/// The value as the bits of `type`, for raw compares of results. An integer or a double that becomes a single rounds as
/// `rounding` says.
uint64_t ConvertToBits(NATIVE_TYPE type, SModelValue value, bool saturate,
                       MODEL_ROUNDING rounding = MODEL_ROUNDING::NEAREST_EVEN);

/// The single that `value` rounds to under `rounding`.
float RoundToSingle(double value, MODEL_ROUNDING rounding);

uint16_t FloatToHalf(float value, MODEL_ROUNDING rounding = MODEL_ROUNDING::NEAREST_EVEN);
float HalfToFloat(uint16_t bits);

/// A float whose exponent field is zero becomes a zero of its sign.
float FlushDenormal(float value);
double FlushDenormal(double value);

/// Channel `channel` of an immediate. `low` is D3, the 32-bit immediate; `high` is D2, the low half of a 64-bit one. Nothing for
/// a code without meaning on an immediate of this generation.
std::optional<SModelValue> ImmediateElement(uint32_t typeCode, uint32_t low, uint32_t high, uint32_t channel, bool hasWideTypes);
const char* ImmediateTypeName(uint32_t typeCode);

} // namespace TARN
