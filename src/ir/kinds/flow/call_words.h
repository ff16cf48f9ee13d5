// What the calls of subroutines and those of routines within a function have in common.
#pragma once

#include "ir/kinds/flow/call_instruction.h"
#include "ir/lowering/lowering.h"

namespace TARN
{

/// A return address takes two dwords.
inline constexpr SRegion g_cReturnAddressRegion = {2, 2, 1};

/// The registers set aside for return addresses; four-lane code counts half registers.
constexpr uint32_t GetReturnAddressRegisterCount(uint32_t width)
{
    return width == 4 ? 18 : 9;
}

/// The execution size of a call or return through a register: before LoomC it is that of the return address.
inline uint32_t GetCallWidth(const CLowering& lower)
{
    return lower.Kernel().GetRenderCoreFamily() < RENDER_CORE_FAMILY::LOOM_C ? 2 : lower.Width();
}

inline ErrorCode EmitDirectCall(const CLowering& lower, uint32_t label, const CNativeOperand& returnAddress)
{
    return lower.Emit().Width(GetCallWidth(lower)).Branch(NATIVE_OPCODE::CALL, {label}, returnAddress.D(), Null().D(), Imm(0));
}

/// A move that does nothing but let another thread run.
inline ErrorCode EmitThreadSwitchMove(CNativeKernel& kernel)
{
    constexpr uint32_t lastRegister = 127;
    return CNativeEmitter(kernel).NoMask().ThreadSwitch().Mov(Null(), Grf(lastRegister));
}

} // namespace TARN
