// Marks the compute loads and stores whose address is known to be a multiple of four bytes, so that their lowering can use
// the aligned block messages. The registers that may hold a value that is not a multiple of four are worked out over the
// whole shader, a forward problem solved by sweeping every instruction until the set stops growing: it starts with every
// register whose value comes from outside the program (a payload declaration, or no definition at all), and each
// instruction's own rule adds its destinations when what it computes may not be a multiple.
#pragma once

#include "optimizer/pass.h"
#include "support/containers/bit_vector.h"

namespace TARN
{

class CDwordAlignmentPass final : public CPass
{
public:
    using CPass::CPass;

    /// Marks nothing, and changes nothing, when neither loads nor stores are to be tested.
    [[nodiscard]] ErrorCode Run();
    /// Marks the accesses of one block whose address is a known multiple.
    [[nodiscard]] ErrorCode MarkBlock(CBasicBlock& block, bool checksLoads, bool checksStores,
                                      const CBitVector& nonMultiples) const;

private:
    [[nodiscard]] ErrorCode SeedOutsideValues(CBitVector& nonMultiples) const;
    [[nodiscard]] ErrorCode PropagateToFixedPoint(CBitVector& nonMultiples);
};

} // namespace TARN
