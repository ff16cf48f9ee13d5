// Before the general allocator: the blocks of subroutines that two calls reach must not share registers where the calls
// could be live at once. For a block that heads a deeper loop level, every block with a call in its loop is paired with the
// block through which the loop is left; and a block is paired with each sibling in the dominator tree when either holds a
// call. Pairing two blocks makes every block of the second one's callee a related block of every block of the first one's.
#pragma once

#include "optimizer/passes/ssa/pass_context.h"

namespace TARN
{

class CCallInterferencePass
{
public:
    explicit CCallInterferencePass(const SPassContext& context) : m_context(context) {}

    [[nodiscard]] ErrorCode Run();

private:
    [[nodiscard]] ErrorCode ProcessBlock(CBasicBlock& block);
    /// The first block below `block` that leaves its loop level, walking only the blocks inside it.
    CBasicBlock* FindLoopExit(CBasicBlock& block) const;
    [[nodiscard]] ErrorCode PairWithCallsInLoop(CBasicBlock& block, CBasicBlock& exit);
    [[nodiscard]] ErrorCode Pair(CBasicBlock& first, CBasicBlock& second);
    /// The blocks of the function that the block's first instruction other than a move calls, last first; none without.
    [[nodiscard]] ErrorCode CollectCalleeBlocks(const CBasicBlock& block, CArray<CBasicBlock*>& blocks) const;

    SPassContext m_context;
};

} // namespace TARN
