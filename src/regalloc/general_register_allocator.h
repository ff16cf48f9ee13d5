// The register allocator that serves every program: interference graph, coalescing, spilling and rematerialisation over
// the whole call graph.
#pragma once

#include "ir/def_use.h"
#include "optimizer/analysis/function_record.h"
#include "regalloc/allocation_request.h"
#include "regalloc/register_map.h"

#include <tarn/platform.h>

namespace TARN
{

class CShader;

class CGeneralRegisterAllocator : public CRefCounted
{
public:
    /// `hasSubroutines`: the program has routines that every function shares.
    [[nodiscard]] static ErrorCode Create(const uint32_t* allocationParameters, bool hasSubroutines, const PLATFORM_STR& platform,
                                          CAnalysisProgram& program, CRegisterMap& map, CShader* shader,
                                          CRefPtr<CGeneralRegisterAllocator>& allocator);

    [[nodiscard]] ErrorCode Allocate(const SAllocationRequest& request, CDefUseChains& chains, SAllocationOutcome& outcome);
};

} // namespace TARN
