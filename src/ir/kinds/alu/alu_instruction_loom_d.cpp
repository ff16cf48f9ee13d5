/*
 * Overrides two sequences declared by LoomA, the lane prefix sum and the concatenated window, with
 * shared emitters told that moves may cross registers; the rest comes from LoomC.
 */
#include "ir/kinds/alu/alu_instruction_loom_d.h"

#include "ir/kinds/alu/sequences/sequences.h"

namespace TARN
{

ErrorCode CIRAluInstructionLoomD::EmitLanePrefixSum(const CLowering& lower, uint32_t workDestination,
                                                    uint32_t valueDestination) const
{
    return EmitShiftAndAddPasses(lower, lower.DestinationBase(workDestination), lower.DestinationBase(valueDestination), true);
}

ErrorCode CIRAluInstructionLoomD::EmitConcatenatedWindow(const CLowering& lower) const
{
    return EmitRegisterWindow(lower, true);
}

} // namespace TARN
