// Drops results that nothing reads, as the def-use chains tell: the unread channels of a compute load, whose destinations
// follow its enabled channels in order; the unread channels of a channel-masked read, a data-port read or a sample whose
// response its splits take apart; the header of a sample that does not need one; the unread half of a wide multiply, the
// scratch register of an integer multiply-add by a small constant, the unread carry or borrow of a low add or subtract,
// and the unread result of an atomic, which then asks for no response. On the vec4 path it narrows write masks to the
// channels that are read, and lets go of the kept value of a loop's partial write that is never defined.
// It moves and creates no instruction; where one register of a response is left, the message takes its split's place.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

class CIRSamplerInstruction;

class CDeadChannelPass final : public CPass
{
public:
    using CPass::CPass;

    /// The mode says where in the pipeline the pass runs: 0 early in the first half, where data-port responses shrink; 1
    /// in the second half; 2 late in the second half, where sampler responses and headers go.
    [[nodiscard]] ErrorCode Run(uint32_t mode);

    uint32_t GetRemovedResultRegisters() const { return m_removedResultRegisters; }
    uint32_t GetRemovedPayloadRegisters() const { return m_removedPayloadRegisters; }
    uint32_t GetRemovedOperands() const { return m_removedOperands; }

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
    void DropDestination(CIRInstruction& instruction, uint32_t slot);

    /// Narrows the response of a message whose enabled channels `mask` lie one after the other in destination 0, each in
    /// the same number of registers, to the channels that the splits reading it hand to a reader; `trimmed` is the mask
    /// that is left. A reader that is no such split leaves the response whole.
    [[nodiscard]] ErrorCode TrimResponseChannels(CIRInstruction& message, uint32_t mask, uint32_t& trimmed);
    /// The same for an untyped channel-masked compute read.
    [[nodiscard]] ErrorCode TrimMaskedReadResponse(CIRInstruction& read);
    /// The same for a data-port read of all four channels.
    [[nodiscard]] ErrorCode TrimDataPortReadResponse(CIRInstruction& read);
    /// Trims the response of a sample of all four channels and drops the header that it does not need.
    [[nodiscard]] ErrorCode TrimSamplerResponse(CIRSamplerInstruction& sampler);
    bool MayTrimSamplerResponse(const CIRSamplerInstruction& sampler) const;
    void DropSamplerHeader(CIRSamplerInstruction& sampler);

    [[nodiscard]] ErrorCode TrimVec4Block(CBasicBlock& block);
    /// Takes the channels that nothing reads out of the write masks, and out of the old values kept with them.
    [[nodiscard]] ErrorCode NarrowWriteMasks(CIRInstruction& instruction);
    /// The channels of a register that its readers read.
    uint32_t CollectReadChannels(uint32_t number) const;
    /// A loop's merge of an undefined value with a partial write, which the write alone reads as its kept value: the kept
    /// channels are never defined, so the write keeps nothing.
    [[nodiscard]] ErrorCode DropUndefinedKeptValue(CIRInstruction& phi);
    void ClearTiedSource(CIRInstruction& instruction, uint32_t tied);

    uint32_t m_removedResultRegisters = 0;
    uint32_t m_removedPayloadRegisters = 0;
    uint32_t m_removedOperands = 0;
    uint32_t m_mode = 0;
    bool m_removesInstructions = false;
};

} // namespace TARN
