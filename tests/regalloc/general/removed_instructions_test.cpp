// Instructions that nothing reads, written regardless of the lane mask, between a value's definition and its read.
#include "tests/regalloc/general/general_allocation_rig.h"

namespace TARN::Test
{
namespace
{

uint32_t CountInstructions(CHandAllocation& allocation)
{
    uint32_t count = 0;
    for ([[maybe_unused]] const CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
        ++count;
    return count;
}

/// An unread write of every lane stands between the definition of r32 and its read. One that a pass has only marked dead
/// stays in the list until something cleans it up: the allocator must not leave it there on a register of its choosing,
/// where it would overwrite r32. One that is not marked keeps a register of its own.
TEST(GeneralRegisterAllocator, AnUnreadWriteOfEveryLaneNeverTakesTheRegisterOfALiveValue)
{
    for (const bool isMarkedDead : {false, true})
    {
        SCOPED_TRACE(isMarkedDead ? "marked dead" : "not marked");
        CHandAllocation allocation(SHandProgram{"r1 = ; r2 = ; r32 = r1 r2 ; r33 = #0 ; store r32"});
        CIRInstruction* unread = nullptr;
        for (CIRInstruction& instruction : CRandomAllocationProgram::Blocks(allocation.ir)[0]->Instructions())
        {
            if (instruction.GetDestinationCount() != 0 && instruction.Destination(0).IsPresent() &&
                instruction.Destination(0).Register() == 33)
                unread = &instruction;
        }
        ASSERT_TRUE(unread);
        unread->SetNoMask();
        unread->MarkRemoved(isMarkedDead);
        const uint32_t count = CountInstructions(allocation);
        EXPECT_EQ(allocation.AllocateAndCheck(FinalRequest(8)), Errors());
        // What was marked dead is gone; nothing else is.
        EXPECT_EQ(CountInstructions(allocation), count - (isMarkedDead ? 1 : 0));
    }
}

} // namespace
} // namespace TARN::Test
