// Instructions under the mask whose lowering writes their destination in every lane, in an arm that leaves out lanes.
#include "tests/regalloc/general/general_allocation_rig.h"

namespace TARN::Test
{
namespace
{

/// Sets the opcode of the instructions that write register `written`.
void SetOpcodeOfWriter(CHandAllocation& allocation, uint32_t written, IR_OPCODE opcode)
{
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(allocation.ir))
    {
        for (CIRInstruction& instruction : block->Instructions())
        {
            if (instruction.GetDestinationCount() != 0 && instruction.Destination(0).IsPresent() &&
                instruction.Destination(0).Register() == written)
                instruction.SetOpcode(opcode);
        }
    }
}

/// r32 lives in the lanes of the else arm while the then arm writes r33, which nothing after the arm reads. Under the mask
/// r33 could share r32's register; written in every lane it would overwrite what the else arm reads, so the opcodes whose
/// lowering writes without the mask give it a register of its own.
TEST(GeneralRegisterAllocator, AWriteThatTheLoweringMakesInEveryLaneKeepsOffTheValueOfTheOtherArm)
{
    using enum IR_OPCODE;
    for (const IR_OPCODE opcode : {PREFIX_SUM, TILED_QUAD_OFFSETS, LANE_WINDOW, ADD_F16X2})
    {
        SCOPED_TRACE(static_cast<uint32_t>(opcode));
        CHandAllocation allocation(
            SHandProgram{"r1 = ; r32 = r1 ; if L1 r1 ; r33 = r1 r1 ; store r33 ; else L2 ; L1: ; store r32 ; L2: ; endif"});
        SetOpcodeOfWriter(allocation, 33, opcode);
        EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(8)), Errors());
    }
}

} // namespace
} // namespace TARN::Test
