// Turns the label ids in a kernel's branches into distances.
//
// The walk goes through the code once: the branches behind it hold distances, those ahead of it label ids. On LoomA and LoomB a
// jump field is 16 bits wide. A branch that cannot reach its target is relaxed: the flow-control words that belong together are
// moved next to each other, and long jumps lead to the code between them. No rewrite moves the word that the walk stands on.
#pragma once

#include "native/compaction/branch_format.h"
#include "native/kernel/native_kernel.h"

namespace TARN
{

class CCodeRewrite;

class CBranchResolver
{
public:
    CBranchResolver(CNativeKernel& kernel, uint32_t startOffset);

    ErrorCode Run();
    bool HasInsertedNops() const { return m_hasInsertedNops; }

private:
    uint32_t CodeSize() const { return static_cast<uint32_t>(m_code.size_bytes()); }
    SNativeWord& WordAt(uint32_t offset) const { return m_code[offset / g_cNativeWordSize]; }
    /// INVALID outside the code.
    NATIVE_OPCODE OpcodeAt(uint32_t offset) const
    {
        return offset < CodeSize() ? WordAt(offset).Opcode() : NATIVE_OPCODE::INVALID;
    }

    // branch_resolver.cpp
    bool HoldsLabels(const SNativeWord& word) const;
    ErrorCode FindLabelledTargets(uint32_t offset, SBranchOffsets& targets) const;
    ErrorCode AdjustTargets(NATIVE_OPCODE opcode, SBranchOffsets& targets) const;
    ErrorCode FindTargets(uint32_t offset, SBranchOffsets& targets) const;
    ErrorCode AnchorLabels();
    ErrorCode PointField(uint32_t offset, SBitField field, uint32_t target);
    ErrorCode SeparateBranchesFromIndirectOperands(uint32_t startOffset);
    ErrorCode ResolveWord();
    ErrorCode ResolveRegisterDistance();

    // branch_relaxation.cpp
    ErrorCode Relax();
    ErrorCode Commit(CCodeRewrite& rewrite);
    bool FollowsIf(uint32_t offset) const;
    ErrorCode RelaxConvergingBranch();
    ErrorCode RelaxThroughLongJump(SBranchOffsets targets);
    ErrorCode RelaxBreakContinue(SBranchOffsets targets);
    ErrorCode PlaceLoopEnd(uint32_t minTail, uint32_t lastLeave, uint32_t farthestWord, uint32_t& tail) const;
    ErrorCode RelayLoopEnd(SBranchOffsets targets);
    bool IsLongJumpAt(uint32_t offset) const;
    ErrorCode FindLongJumpTarget(uint32_t offset, uint32_t& target) const;
    ErrorCode FindLastLeave(uint32_t close, uint32_t& last) const;
    ErrorCode RelaxHalt(SBranchOffsets targets);
    ErrorCode RelaxSingleTargetIf(uint32_t close);
    ErrorCode RelaxConditionals();
    ErrorCode RelaxIf(uint32_t open, SBranchOffsets targets);
    ErrorCode RelaxEndIfs(bool& isChanged);

    CNativeKernel& m_kernel;
    const SNativeLayout& m_layout;
    const CBranchFormat m_branches;
    std::span<SNativeWord> m_code;
    uint32_t m_offset; ///< Of the word that the walk stands on.
    bool m_areLabelsAnchored = false;
    bool m_hasInsertedNops = false;
};

} // namespace TARN
