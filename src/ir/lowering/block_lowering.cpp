// Lowering a block: every instruction appends its own machine code, and the block's end is recorded for the scheduler.
#include "compiler/target/workarounds.h"
#include "ir/basic_block.h"
#include "native/kernel/native_kernel.h"

namespace TARN
{

namespace
{

/// The index of the kernel's last instruction, 0 when it has none.
uint32_t LastInstructionIndex(const CNativeKernel& kernel)
{
    const uint32_t count = kernel.GetInstructionCount();
    return count == 0 ? 0 : count - 1;
}

ErrorCode SplitAtEnd(CNativeKernel& kernel)
{
    return kernel.GetBlockEnds() ? kernel.SplitBlockEnds(kernel.GetCodeSize(), 1) : ErrorCode::Ok();
}

} // namespace

ErrorCode CBasicBlock::EmitNative(CNativeKernel& kernel) const
{
    // Where the hardware wants a call alone in its block, the block ends after the call and after the entry's move.
    const bool isolatesCalls = m_workarounds.Has(WORKAROUND::ISOLATE_CALLS_IN_OWN_BLOCK);
    for (const CIRInstruction& instruction : m_instructions)
    {
        const uint32_t lastBefore = LastInstructionIndex(kernel);
        TARN_TRY(instruction.EmitNative(kernel));
        if (!isolatesCalls)
            continue;
        if (kernel.IsSplittingBlock() && LastInstructionIndex(kernel) > lastBefore)
            kernel.SetSplittingBlock(false);
        if (instruction.IsSubroutineCall())
        {
            TARN_TRY(SplitAtEnd(kernel));
            kernel.SetSplittingBlock(true);
        }
        if (instruction.IsSubroutineEntry())
            TARN_TRY(SplitAtEnd(kernel));
    }
    return kernel.RecordBlockEnd();
}

} // namespace TARN
