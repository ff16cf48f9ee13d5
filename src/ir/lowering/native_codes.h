// The machine's codes for IR types, comparisons and views.
#pragma once

#include "ir/operand.h"
#include "native/encoding/field_codes.h"

#include <tarn/shader_tokens.h>

namespace TARN
{

/// The word of a mask register that holds the pixel mask, as in the thread payload.
inline constexpr uint32_t g_cPixelMaskWord = 14;

/// The bits of the thread header's dword that hold the thread's id; the others say more about the dispatch.
inline constexpr SWordField g_cThreadHeaderId = {0, 9};

/// What DataTypeToHardwareType answers for a value that is no type.
inline constexpr NATIVE_TYPE g_cInvalidNativeType = NATIVE_TYPE{12};

/// `isImmediate` gives the codes that F16 and F64 have on an immediate; Imm() wants the register codes.
constexpr NATIVE_TYPE DataTypeToHardwareType(IR_TYPE type, bool isImmediate = false)
{
    using enum NATIVE_TYPE;
    switch (type)
    {
    case IR_TYPE::F16: return isImmediate ? IMMEDIATE_HF : HF;
    case IR_TYPE::F32: return F;
    case IR_TYPE::F64: return isImmediate ? IMMEDIATE_DF : DF;
    case IR_TYPE::I8: return B;
    case IR_TYPE::I16: return W;
    case IR_TYPE::I32: return D;
    case IR_TYPE::I64: return Q;
    case IR_TYPE::U8:
    case IR_TYPE::RAW8: return UB;
    case IR_TYPE::U16:
    case IR_TYPE::RAW16: return UW;
    case IR_TYPE::UNTYPED:
    case IR_TYPE::U32:
    case IR_TYPE::RAW32: return UD;
    case IR_TYPE::U64:
    case IR_TYPE::RAW64: return UQ;
    }
    return g_cInvalidNativeType;
}

constexpr CONDITIONAL_MODIFIER MapConditionCode(IL_COMPARISON comparison)
{
    switch (comparison)
    {
    case IL_COMPARISON::GREATER: return CONDITIONAL_MODIFIER::GREATER;
    case IL_COMPARISON::EQUAL: return CONDITIONAL_MODIFIER::EQUAL;
    case IL_COMPARISON::GREATER_EQUAL: return CONDITIONAL_MODIFIER::GREATER_EQUAL;
    case IL_COMPARISON::LESS: return CONDITIONAL_MODIFIER::LESS;
    case IL_COMPARISON::NOT_EQUAL: return CONDITIONAL_MODIFIER::NOT_EQUAL;
    case IL_COMPARISON::LESS_EQUAL: return CONDITIONAL_MODIFIER::LESS_EQUAL;
    case IL_COMPARISON::RESERVED_7: return CONDITIONAL_MODIFIER::RESERVED_10;
    default: return CONDITIONAL_MODIFIER::NONE;
    }
}

constexpr SElementView ToElementView(SOperandView view)
{
    return {static_cast<uint8_t>(view.selector), view.isPacked, view.isDense};
}

/// The elements of `type` from one 32-bit lane to the next.
constexpr uint32_t GetLaneStride(NATIVE_TYPE type)
{
    return SubregisterUnit(type) != 0 ? 4 / SubregisterUnit(type) : 1;
}

/// An integer type of up to 32 bits with the signedness of `model`, if that has one.
constexpr NATIVE_TYPE WithSignednessOf(NATIVE_TYPE type, IR_TYPE model)
{
    const IR_TYPE_KIND kind = GetDataTypeKind(model);
    if (type > NATIVE_TYPE::B || (kind != IR_TYPE_KIND::SIGNED && kind != IR_TYPE_KIND::UNSIGNED))
        return type;
    // Each signed code follows its unsigned one.
    return static_cast<NATIVE_TYPE>((static_cast<uint32_t>(type) & ~1u) | (kind == IR_TYPE_KIND::SIGNED));
}

/// An align16 predicate whose swizzle repeats one channel follows that channel alone.
constexpr PREDICATE_CONTROL GetVec4PredicateControl(const SIROperand& flag)
{
    if (!SShaderSwizzle{flag.Swizzle()}.IsReplicate())
        return PREDICATE_CONTROL::NORMAL;
    return static_cast<PREDICATE_CONTROL>(static_cast<uint32_t>(PREDICATE_CONTROL::CHANNEL_X) + flag.SwizzleOf(0));
}

} // namespace TARN
