// A value several registers wide needs consecutive registers. When the main registers have room enough in all but no free
// run that long, a window is cleared for it: the cheapest block of registers is chosen and the values that hold it move into
// other free runs, each through a copy put in front of the current instruction, after which their readers read the copy.
#pragma once

#include "regalloc/pressure/allocation_records.h"
#include "regalloc/pressure/assigners/register_assigner.h"
#include "regalloc/pressure/intervals/move_affinity_graph.h"
#include "regalloc/pressure/use_rewriting/use_rewriter.h"

namespace TARN
{

/// The main-class assigner's two tests of whether an active value may move out of a window.
class CWindowMovability
{
public:
    virtual ~CWindowMovability() = default;
    /// Whether the value lives on into a block past the current one that the current block does not enclose.
    virtual bool LivesIntoForeignBlock(const CLiveInterval& active) const = 0;
    /// Whether a value placed at `start` would meet, in one of the active value's registers, lanes of another kind.
    virtual bool WindowTypeConflict(uint32_t start, const CLiveInterval& interval, const CLiveInterval& active) const = 0;
};

/// What the window routine works with.
struct SWindowRequest
{
    /// The assigner of the main registers, whose active values move.
    CRegisterAssigner& assigner;
    const CWindowMovability& movability;
    CSplitWebTable& intervals;
    CRegisterMap& map;
    const CDefUseChains& chains;
    /// The readers of a moved value are rewritten by it; without one they keep their registers.
    CUseRewriter* rewriter = nullptr;
    /// The out-edges of a moved value are set aside in it, when there is one.
    CMoveAffinityGraph* affinity = nullptr;
    /// The instruction at the current position, before which the copies go.
    CIRInstruction& current;
    CBasicBlock& block;
    CIRPosition before;
    /// The function's entry block, where a declared value counts as defined.
    const CBasicBlock* entry = nullptr;
};

/// Clears a window of the interval's width at `position` and gives its first register in `result`, or -1 when none can be
/// made. Out of memory when a copy or an occupant list could not be made.
[[nodiscard]] ErrorCode MakeRoomForInterval(const SWindowRequest& request, CLiveInterval& interval, SPositionPair position,
                                            CEvictionWorkspace& workspace, int32_t& result);

} // namespace TARN
