// The clean-up that the pipeline runs after most passes that change the program: instructions whose results nothing reads
// and that have no other effect go, then the payload declarations whose registers nothing reads.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

/// Dead code, then unused declarations, on a pass of its own that never counts a change: the change flag is clear after it.
/// `runs` counts the calls, failed ones too.
[[nodiscard]] ErrorCode RunCleanupPair(COptimizer& optimizer, uint32_t& runs);
/// The same, telling whether it removed anything.
[[nodiscard]] ErrorCode RunCleanupPair(COptimizer& optimizer, uint32_t& runs, bool& hasRemoved);

/// Whether the clean-up's walk of `block` would act on the instruction, which stands in it: remove it, or tell it its block.
/// A pass that looks at every instruction of a block anyway can ask this of each in place of that walk.
[[nodiscard]] bool IsCleanUpWork(const CIRInstruction& instruction, const CBasicBlock& block, const CDefUseChains& chains);

/// Removes every copy whose source register is its destination register.
[[nodiscard]] ErrorCode RemoveSelfCopies(CBasicBlock* block);

} // namespace TARN
