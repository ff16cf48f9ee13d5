// How the stage instructions address registers that hold two four-channel vectors.
#pragma once

#include "ir/lowering/lowering.h"

namespace TARN
{

inline constexpr uint32_t g_cVectorChannels = 4;
inline constexpr uint32_t g_cVectorBytes = 16;

/// What an address register has to hold in order to reach the operand.
constexpr uint32_t ByteAddressOf(const CNativeOperand& operand)
{
    return operand.Number() * g_cNativeRegisterSize + operand.Subregister() * SubregisterUnit(operand.Type());
}

/// One of the two 16-bit words of a dword operand.
constexpr CNativeOperand WordOf(const CNativeOperand& dword, uint32_t word = 0)
{
    return dword.UW(2 * dword.Subregister() + word);
}

constexpr CNativeOperand AddressWord(uint32_t element)
{
    return AddressRegister().UW(element);
}

constexpr CNativeOperand ImmWord(uint32_t value)
{
    return Imm(value & UINT16_MAX, NATIVE_TYPE::UW);
}

/// Copies source 0 into destination 0, a whole register, unless allocation has made them one.
inline ErrorCode EmitHeaderCopy(const CLowering& lower)
{
    const SIROperand& header = lower.Instruction().Source(0);
    TARN_REQUIRE(header.IsPresent());
    if (header.Register() == lower.Instruction().Destination(0).Register())
        return ErrorCode::Ok();
    return lower.Emit().NoMask().Mov(lower.DestinationBase(0), lower.Base(header));
}

} // namespace TARN
