// Lowers the binding-table limit that a Direct3D 12 compile reports to the highest index that one of its messages uses. It
// changes no instruction, and never raises the limit.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

class CBindingTableLimitPass final : public CPass
{
public:
    using CPass::CPass;

    /// What an instruction answers that reaches no binding-table entry.
    static constexpr uint32_t g_cNoBindingIndex = 255;

    /// Every message of every function; a failed lookup stops the walk and leaves the limit as it was.
    [[nodiscard]] ErrorCode Run();

    /// The index that a message uses, or g_cNoBindingIndex.
    [[nodiscard]] ErrorCode GetBindingTableIndex(const CIRInstruction& instruction, uint32_t& index) const;

private:
    /// The index of the resource that a data-port or memory message accesses, through the translator's binding map.
    ErrorCode LookupResourceIndex(const CIRMessageInstruction& message, uint32_t& index) const;
    uint32_t GetRenderTargetIndex(const CIRInstruction& write) const;
};

} // namespace TARN
