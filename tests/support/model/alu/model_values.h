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

/// What becomes of a float that the model rounds.
enum class ROUNDED_USE : uint8_t
{
    KEPT,     ///< it is the result
    NARROWED, ///< it is rounded again, to a narrower float
};

/// The value as the bits of `type`, for raw compares of results. An integer or a double that becomes a single or a half,
/// and a single that becomes a half, rounds as `rounding` says, once.
uint64_t ConvertToBits(NATIVE_TYPE type, SModelValue value, bool saturate,
                       MODEL_ROUNDING rounding = MODEL_ROUNDING::NEAREST_EVEN);

/// The single that `value` rounds to under `rounding`. One that is `NARROWED` is rounded to odd instead: an inexact
/// value becomes the one of its two neighbours whose lowest bit is set, so that the second rounding, in any mode, gives
/// what one rounding of `value` would.
float RoundToSingle(double value, MODEL_ROUNDING rounding, ROUNDED_USE use = ROUNDED_USE::KEPT);

/// The float operations that round their exact result once, as the control register's rounding field says.
enum class ROUNDED_OPERATION : uint8_t
{
    ADD,          ///< a + b
    MULTIPLY,     ///< a * b
    MULTIPLY_ADD, ///< a * b + c, one rounding
    DIVIDE,       ///< a / b
    SQUARE_ROOT,  ///< the square root of a
};

/// The exact result of `operation` rounded once under `rounding` (to odd when it is `NARROWED`, as for RoundToSingle);
/// `b` and `c` are read by the operations that have them.
float RoundedOperation(ROUNDED_OPERATION operation, MODEL_ROUNDING rounding, ROUNDED_USE use, float a, float b = 0.0f,
                       float c = 0.0f);
double RoundedOperation(ROUNDED_OPERATION operation, MODEL_ROUNDING rounding, ROUNDED_USE use, double a, double b = 0.0,
                        double c = 0.0);

uint16_t FloatToHalf(float value, MODEL_ROUNDING rounding = MODEL_ROUNDING::NEAREST_EVEN);
/// The single that a half's bits stand for, as a value: a float returned as such would pass through the 32-bit x86 build's
/// floating-point stack, which turns a signalling NaN quiet, and a conversion must keep a NaN's bits.
SModelValue HalfToSingle(uint16_t bits);

/// A float whose exponent field is zero becomes a zero of its sign.
float FlushDenormal(float value);
double FlushDenormal(double value);

/// Channel `channel` of an immediate. `low` is D3, the 32-bit immediate; `high` is D2, the low half of a 64-bit one. Nothing for
/// a code without meaning on an immediate of this generation.
std::optional<SModelValue> ImmediateElement(uint32_t typeCode, uint32_t low, uint32_t high, uint32_t channel, bool hasWideTypes);
const char* ImmediateTypeName(uint32_t typeCode);

} // namespace TARN
