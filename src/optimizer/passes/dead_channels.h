// Drops results that nothing reads, as the def-use chains tell: the unread channels of a compute load, whose destinations
// follow its enabled channels in order, the unread channels of a channel-masked read whose response its splits take
// apart, the unread half of a wide multiply, the scratch register of an integer multiply-add by a small constant, the
// unread carry or borrow of a low add or subtract, and the unread result of an atomic, which then asks for no response.
// It moves and creates no instruction.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

class CDeadChannelPass final : public CPass
{
public:
    using CPass::CPass;

    /// The mode (0 early in the first half, 1 and 2 in the second) says where in the pipeline the pass runs.
    [[nodiscard]] ErrorCode Run(uint32_t mode);

private:
    [[nodiscard]] ErrorCode TrimBlock(CBasicBlock& block);
    /// Clears the channels of a compute load whose destinations nothing reads, moving the later destinations down.
    void TrimLoadChannels(CIRInstruction& load);
    /// Drops each unread half of a wide multiply, with the old value that a predicated one keeps of it.
    void DropUnreadProducts(CIRInstruction& multiply);
    /// Drops the scratch register of an integer multiply-add that does not need it.
    void DropUnneededScratch(CIRInstruction& multiplyAdd);
    void DropUnreadAtomicResult(CIRInstruction& atomic);
    void DropUnreadCarry(CIRInstruction& add);
    /// Narrows the channel mask of an untyped channel-masked read to the channels that the splits of its response hand
    /// to a reader, and takes the others out of the response and the splits.
    [[nodiscard]] ErrorCode TrimMaskedReadResponse(CIRInstruction& read);
    void DropDestination(CIRInstruction& instruction, uint32_t slot);

    uint32_t m_removedResultRegisters = 0;
    uint32_t m_removedPayloadRegisters = 0;
};

} // namespace TARN
