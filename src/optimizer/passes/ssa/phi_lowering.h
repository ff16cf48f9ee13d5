// Takes the program out of single-assignment form before register allocation. Each phi gets a fresh destination, copied into
// its old one right after it, and each of its sources becomes a fresh register that a copy at the end of the matching
// predecessor fills; a phi, its destination and its sources can then share one register without overlapping another value.
// The leading moves of a block that closes a loop become phis of the same kind first, so that their copies land on the edges.
// A subroutine's entry phis, whose sources come from the calls, become copies in front of each call instead; a value that
// the subroutine hands over to itself from another entry phi's register is set aside before those copies write it.
// The copies of a 16-lane value that lies half by half, as the pixel coordinates do, move each half under its own lanes.
//
// Phis that carry pixel masks or header fields are left alone: the mark walk flags them, and flags travel on to the phis that
// read them.
#pragma once

#include "optimizer/passes/ssa/pass_context.h"

namespace TARN
{

class CPhiLoweringPass
{
public:
    /// `executionWidth`: the translator's, for copies of phis narrower than a register. `splitsEdges`: the pipeline's request
    /// to split the edges that blocks mark as needing it; the blocks here mark none.
    CPhiLoweringPass(const SPassContext& context, uint32_t executionWidth, bool splitsEdges)
        : m_context(context), m_executionWidth(executionWidth), m_splitsEdges(splitsEdges)
    {
    }

    [[nodiscard]] ErrorCode Run();
    bool HasChanged() const { return m_changeCount > 0; }

private:
    /// What a copy into a phi's source takes over from the phi and from the source's producer.
    struct SSourceCopy
    {
        const CIRInstruction* producer = nullptr;
        uint32_t source = 0;
        uint32_t registerCount = 1;
        uint32_t destination = 0;
        /// Undefined values are copied before the other copies of the same predecessor.
        uint32_t stepBack = 0;
    };

    void MarkPhis(CBasicBlock& block);
    [[nodiscard]] ErrorCode InsertPhiCopies(CBasicBlock& block, const CFunctionRecord& function);
    [[nodiscard]] ErrorCode LowerEntryPhis(CFunctionRecord& callee);
    [[nodiscard]] ErrorCode SaveEntryValues(const CBasicBlock& entry, uint32_t site, CBasicBlock& block, CIRPosition call,
                                            CArray<uint32_t>& reads);
    /// The copy of the phi's source `site` in front of the call that is that site, read from register `read`.
    [[nodiscard]] ErrorCode CopyToCallee(const CIRInstruction& phi, uint32_t site, uint32_t read, CBasicBlock& block,
                                         CIRPosition call);
    /// A copy of `source` into `target` in front of the call, as the phi's copies are made.
    [[nodiscard]] ErrorCode InsertCallSiteCopy(const CIRInstruction& phi, uint32_t target, const SIROperand& source,
                                               CBasicBlock& block, CIRPosition call);
    /// `at` is the phi's place in the block.
    [[nodiscard]] ErrorCode CopyPhiResult(CBasicBlock& block, CIRPosition at);
    [[nodiscard]] ErrorCode CopyPhiSources(CBasicBlock& block, CIRInstruction& phi);
    /// The phi's source `slot` reads register `number` from now on.
    [[nodiscard]] ErrorCode RenameSource(CIRInstruction& phi, uint32_t slot, uint32_t number);
    [[nodiscard]] ErrorCode ConvertLoopHeadMoves(CBasicBlock& block);
    [[nodiscard]] ErrorCode InsertPredecessorCopy(const CIRInstruction& phi, CBasicBlock& predecessor, uint32_t width,
                                                  const SSourceCopy& copy);
    uint32_t CopyWidth(const CIRInstruction& phi) const;

    SPassContext m_context;
    uint32_t m_executionWidth;
    bool m_splitsEdges;
    uint32_t m_changeCount = 0;
    /// The predecessor of the last source copy, and how many copies of defined values went there since.
    const CBasicBlock* m_lastPredecessor = nullptr;
    uint32_t m_copiesInPredecessor = 0;
};

} // namespace TARN
