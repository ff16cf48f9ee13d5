// The register allocator of structured pixel programs that places values where the register pressure is lowest, over
// the control tree. It may give up; the program is then rolled back for another allocator.
#pragma once

#include "optimizer/analysis/function_record.h"
#include "regalloc/allocation_request.h"
#include "regalloc/register_map.h"

namespace TARN
{

/// How the pressure-driven allocator searches.
struct SPressureSettings
{
    bool preassignsBanks = false;
    /// The demand is at most three quarters of the budget: the message window stays open for the whole function.
    bool isDemandModerate = false;
    /// The demand is below two fifths of the budget.
    bool isDemandLow = false;
};

class CPressureDrivenAllocator : public CRefCounted
{
public:
    [[nodiscard]] static ErrorCode Create(CAnalysisProgram& program, CRegisterMap& map, uint32_t registerCount, uint32_t budget,
                                          uint32_t secondLimit, bool isWide, CRefPtr<CPressureDrivenAllocator>& allocator);

    /// Failed without running out of memory: it gave up, and Rollback restores the program.
    [[nodiscard]] ErrorCode Run(const SPressureSettings& settings, const SAllocationRequest& request,
                                SAllocationOutcome& outcome);
    [[nodiscard]] ErrorCode Rollback();
};

} // namespace TARN
