// Removes the moves that spread one value over all lanes, by letting every reader read the value itself. A broadcast of one
// element becomes a scalar read of that element in each reader that takes one; a move that some reader cannot take that way stays
// for that reader. The program is in SSA form, so no write can come between a move and its readers.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

class CMoveCopyPropagationPass final : public CPass
{
public:
    using CPass::CPass;

    /// Every function in order, its blocks by index; then the clean-up when something was removed.
    [[nodiscard]] ErrorCode Run();

private:
    [[nodiscard]] ErrorCode PropagateInBlock(CBasicBlock& block);
};

} // namespace TARN
