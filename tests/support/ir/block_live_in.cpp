/*
 * Gives two independent answers to which registers are live on entry to a block, for tests to
 * compare. One copies the set that the liveness analysis stored, the other walks the instructions
 * in order.
 */
#include "tests/support/ir/block_live_in.h"

#include "optimizer/analysis/liveness/block_liveness.h"

namespace TARN::Test
{

std::set<uint32_t> KeptLiveIn(const CBasicBlock& block)
{
    std::set<uint32_t> liveIn;
    const CBlockLiveness* liveness = FindBlockLiveness(block);
    // The loop visits set bits only and stops when the search returns a position at or beyond the
    // size. A block without liveness data skips it.
    for (uint32_t number = liveness ? liveness->liveIn.FindNextSet(0) : 0; liveness && number < liveness->liveIn.Size();
         number = liveness->liveIn.FindNextSet(number + 1))
        liveIn.insert(number);
    return liveIn;
}

std::set<uint32_t> RegistersReadBeforeWritten(const CBasicBlock& block)
{
    std::set<uint32_t> readFirst;
    std::set<uint32_t> written;
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.IsLivenessNeutral())
            continue;
        // Sources come before destinations, so "r1 = r1" counts as a read of the old value. An
        // operand of two registers from r4 covers 4 and 5.
        for (const SIROperand& source : instruction.SourceSlots())
        {
            for (uint32_t row = 0; !source.IsImmediate() && row < source.RegisterCount(); ++row)
            {
                if (!written.contains(source.Register() + row))
                    readFirst.insert(source.Register() + row);
            }
        }
        for (const SIROperand& destination : instruction.DestinationSlots())
        {
            for (uint32_t row = 0; row < destination.RegisterCount(); ++row)
                written.insert(destination.Register() + row);
        }
    }
    return readFirst;
}

} // namespace TARN::Test
