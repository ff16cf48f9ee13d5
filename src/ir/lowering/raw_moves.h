// For the instructions that move bits without interpreting them: copies, combines, splits and spills.
#pragma once

#include "ir/lowering/lowering.h"

namespace TARN
{

inline constexpr uint32_t g_cDwordsPerRegister = g_cNativeRegisterSize / 4;

/// Narrows the type of a register to the view, and scales its element and stride to match.
constexpr CNativeOperand InView(const CNativeOperand& operand, SOperandView view)
{
    const CNativeOperand narrowed = operand.Narrowed(ToElementView(view));
    // A type that is narrow by itself can't be packed any tighter.
    return narrowed.Fields().stride != 0 ? narrowed : operand;
}

/// The type in which a generation moves 64 bits a lane.
constexpr NATIVE_TYPE GetQwordMoveType(RENDER_CORE_FAMILY family)
{
    return family >= RENDER_CORE_FAMILY::LOOM_C ? NATIVE_TYPE::UQ : NATIVE_TYPE::DF;
}

/// The largest block message that doesn't exceed `registers`: 4, 2 or 1 of them.
constexpr uint32_t GetBlockRegisters(uint32_t registers)
{
    return registers >= 4 ? 4 : registers >= 2 ? 2 : 1;
}

/// The control bits of a block read or write of 1, 2 or 4 registers.
constexpr uint32_t GetBlockControl(uint32_t registers)
{
    return registers == 4 ? 4 : registers + 1;
}

/// The controls of a compare into `flag` whose only result is that flag.
inline CNativeEmitter CompareIntoFlag(const CNativeEmitter& emit, CONDITIONAL_MODIFIER condition, uint32_t flag)
{
    return emit.Condition(condition, flag).ThreadSwitch(emit.Kernel().Has(WORKAROUND::THREAD_SWITCH_ON_COMPARE));
}

} // namespace TARN
