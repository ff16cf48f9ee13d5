/*
 * Builders shared by the hand-written allocation tests: a request, program text for the
 * hand-program builder, and an edit of IR that is already built. MarkPayloadDestinations therefore
 * needs a constructed CHandAllocation, and has to run before Allocate for the allocation to see
 * its mask.
 */
#include "tests/regalloc/general/general_allocation_rig.h"

namespace TARN::Test
{

SAllocationRequest FinalRequest(uint32_t budget, uint32_t secondLimit)
{
    return {.isFinalAttempt = true, .stage = SHADER_TYPE::PIXEL, .budget = budget, .secondLimit = secondLimit};
}

SHandProgram TwelveValuesMadeBy(const std::function<std::string(uint32_t, uint32_t)>& define, bool readsAtOnce)
{
    std::string text = "r1 = ; r2 = ; r3 = ; ";
    // The payload registers are read by the first store after all twelve definitions, which keeps
    // them live across every one.
    std::string uses = "store r1 r2 r3";
    std::string all = "store";
    for (uint32_t index = 0; index < 12; ++index)
    {
        // Numbers run in steps of four from r32 to r76 (32 + 11 * 4), clear of r1 to r3.
        const uint32_t value = 32 + index * 4;
        text += define(value, index) + " ; ";
        uses += " ; store r" + std::to_string(value);
        all += " r" + std::to_string(value);
    }
    return {text + (readsAtOnce ? all + " ; " : "") + uses};
}

std::string Load(uint32_t value, uint32_t constant)
{
    return "r" + std::to_string(value) + " = #" + std::to_string(constant);
}

void MarkPayloadDestinations(CHandAllocation& allocation)
{
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(allocation.ir))
    {
        for (CIRInstruction& instruction : block->Instructions())
        {
            // The count is tested first, so Destination(0) is not asked of an instruction that has
            // none; one with two destinations is passed over.
            if (instruction.GetDestinationCount() == 1 && instruction.Destination(0).IsRegister(200))
                static_cast<CTestInstruction&>(instruction).dedicatedMask = 1;
        }
    }
}

} // namespace TARN::Test
