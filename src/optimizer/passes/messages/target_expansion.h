// Hands the compute accesses that the translator wrote in their generic form back to it, to be split and lowered into
// messages. Two sweeps over the whole program: first each load and store that the translator may split into one access a
// channel, then every access still in the generic form, which the translator replaces and the pass removes.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

class CBasicBlock;

class CTargetExpandPass final : public CPass
{
public:
    using CPass::CPass;

    /// Both sweeps; the second only after the first succeeded. `flowChanged` and `needsRetry` are the translator's to set.
    [[nodiscard]] ErrorCode Run(bool& flowChanged, bool& needsRetry);

    /// Functions in ascending order.
    [[nodiscard]] ErrorCode SplitChannelAccesses(bool& flowChanged);
    /// Functions in descending order. The access whose lowering failed has been removed and counted all the same. The change
    /// count is the number of accesses replaced; splitting counts nothing.
    [[nodiscard]] ErrorCode ExpandInstructions(bool& flowChanged, bool& needsRetry);

private:
    ErrorCode SplitChannelAccessesInBlock(CBasicBlock& block, bool& flowChanged);
    ErrorCode ExpandInstructionsInBlock(CBasicBlock& block, bool& flowChanged, bool& needsRetry);
};

} // namespace TARN
