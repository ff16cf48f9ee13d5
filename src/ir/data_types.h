// The types of IR values. Comparison codes are those of the IL (il/comparison.h); ir/lowering/native_codes.h maps both to
// their machine codes.
#pragma once

#include <cstdint>

namespace TARN
{

/// The low two bits are the size, the high two the kind.
enum class IR_TYPE : uint8_t
{
    UNTYPED = 0, ///< treated as RAW32
    F16 = 1,
    F32 = 2,
    F64 = 3,
    I8 = 4,
    I16 = 5,
    I32 = 6,
    I64 = 7,
    U8 = 8,
    U16 = 9,
    U32 = 10,
    U64 = 11,
    RAW8 = 12,
    RAW16 = 13,
    RAW32 = 14,
    RAW64 = 15,
};

enum class IR_TYPE_SIZE : uint8_t
{
    BITS8 = 0,
    BITS16 = 1,
    BITS32 = 2,
    BITS64 = 3,
};

enum class IR_TYPE_KIND : uint8_t
{
    FLOAT = 0,
    SIGNED = 1,
    UNSIGNED = 2,
    RAW = 3, ///< no arithmetic meaning
};

constexpr bool IsTyped(IR_TYPE type)
{
    return type != IR_TYPE::UNTYPED && type <= IR_TYPE::RAW64;
}

constexpr IR_TYPE_SIZE GetDataTypeSizeCode(IR_TYPE type)
{
    return IsTyped(type) ? static_cast<IR_TYPE_SIZE>(static_cast<uint32_t>(type) & 3) : IR_TYPE_SIZE::BITS32;
}

constexpr uint32_t GetDataTypeBytes(IR_TYPE type)
{
    return 1u << static_cast<uint32_t>(GetDataTypeSizeCode(type));
}

constexpr IR_TYPE_KIND GetDataTypeKind(IR_TYPE type)
{
    return IsTyped(type) ? static_cast<IR_TYPE_KIND>(static_cast<uint32_t>(type) >> 2) : IR_TYPE_KIND::RAW;
}

constexpr bool IsFloatType(IR_TYPE type)
{
    return GetDataTypeKind(type) == IR_TYPE_KIND::FLOAT;
}

/// There is no 8-bit float: that gives UNTYPED.
constexpr IR_TYPE MakeDataType(IR_TYPE_SIZE size, IR_TYPE_KIND kind)
{
    if (size > IR_TYPE_SIZE::BITS64)
        return IR_TYPE::UNTYPED;
    return static_cast<IR_TYPE>(static_cast<uint32_t>(kind) << 2 | static_cast<uint32_t>(size));
}

/// Folds one more use into the type inferred for a register. A raw type gives way to a typed one of its size; any other
/// difference is a conflict, which leaves the register untyped for good.
constexpr void MergeDataType(IR_TYPE& running, bool& hasConflict, IR_TYPE use)
{
    if (use == IR_TYPE::UNTYPED || use == running || hasConflict)
        return;
    const bool isRunningRaw = GetDataTypeKind(running) == IR_TYPE_KIND::RAW;
    const bool isUseRaw = GetDataTypeKind(use) == IR_TYPE_KIND::RAW;
    if (running == IR_TYPE::UNTYPED)
    {
        running = use;
    }
    else if (isRunningRaw != isUseRaw && GetDataTypeSizeCode(running) == GetDataTypeSizeCode(use))
    {
        running = isRunningRaw ? use : running;
    }
    else
    {
        running = IR_TYPE::UNTYPED;
        hasConflict = true;
    }
}

} // namespace TARN
