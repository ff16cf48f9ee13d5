// LoomC and LoomD number a hardware thread from more bits of the state register than the earlier generations.
#include "drivers/system_routine/system_routine_driver.h"

#include "compiler/target/target.h"
#include "support/status.h"

namespace TARN
{
namespace
{

/// Byte 1 of the state register: the execution unit within its group in the low bits, the group above them.
constexpr uint32_t g_cUnitInGroupMask = 7;
constexpr uint32_t g_cGroupShift = 3;
/// Thread slots of the save buffer that one group of units takes.
constexpr uint32_t g_cThreadsPerUnitGroup = 28;

} // namespace

ErrorCode CSystemThreadCompileDriverLoomC::EmitThreadSaveOffset(uint32_t size, uint32_t r, uint32_t dword)
{
    const CNativeOperand unitThread = Grf(r).UW(2 * dword);
    const CNativeOperand groupThread = Grf(r).UW(2 * dword + 1);
    const CNativeOperand offset = Grf(r).UD(dword);
    const CNativeOperand state = Arf(ARCHITECTURE_REGISTER::STATE);
    const uint32_t threadsPerUnit = m_target.GetCapabilities().threadsPerUnit;
    using enum NATIVE_TYPE;
    TARN_TRY(Emit().And(unitThread, state.UB(1), Imm(g_cUnitInGroupMask, UW)));
    TARN_TRY(Emit().Mul(unitThread, unitThread, Imm(threadsPerUnit, UW)));
    TARN_TRY(Emit().Add(unitThread, state.UB(0), unitThread));
    TARN_TRY(Emit().Shr(groupThread, state.UB(1), Imm(g_cGroupShift, UW)));
    TARN_TRY(Emit().Mul(groupThread, groupThread, Imm(g_cThreadsPerUnitGroup, UW)));
    TARN_TRY(Emit().Add(offset, unitThread, groupThread));
    return Emit().Mul(offset, offset, Imm(size / g_cOffsetUnitBytes, UW));
}

} // namespace TARN
