// The register allocator of a program of one block: live intervals in instruction order, assigned in one walk.
#pragma once

#include "ir/def_use.h"
#include "optimizer/analysis/function_record.h"
#include "regalloc/allocation_request.h"
#include "regalloc/register_map.h"

#include <tarn/platform.h>

namespace TARN
{

class CShader;

class CSingleBlockRegisterAllocator : public CRefCounted
{
public:
    [[nodiscard]] static ErrorCode Create(const uint32_t* allocationParameters, CAnalysisProgram& program, CRegisterMap& map,
                                          const PLATFORM_STR& platform, CShader* shader,
                                          CRefPtr<CSingleBlockRegisterAllocator>& allocator);

    [[nodiscard]] ErrorCode Allocate(const SAllocationRequest& request, CDefUseChains& chains, SAllocationOutcome& outcome);
};

} // namespace TARN
