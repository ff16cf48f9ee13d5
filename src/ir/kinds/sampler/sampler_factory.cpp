/*
 * Picks the sampler instruction class that fits the platform, creates the object in the pool and
 * initializes it with the requested register count.
 */
#include "ir/factory.h"
#include "ir/kinds/sampler/sampler_generations.h"
#include "ir/opcode_table.h"
#include "support/status.h"

namespace TARN
{

ErrorCode CreateSamplerInstruction(CRefPtr<CIRSamplerInstruction>& made, CObjectPool& pool,
                                   const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                   const SSamplerRequest& request)
{
    using Classes = SGenerationClasses<CIRSamplerInstruction, CIRSamplerInstructionLoomA, CIRSamplerInstructionLoomA,
                                       CIRSamplerInstructionLoomC, CIRSamplerInstructionLoomD, void>;
    // An opcode of another kind is refused before anything is allocated.
    TARN_REQUIRE(GetIROpcodeRow(request.opcode).kind == IR_KIND::SAMPLER);
    // This test has to precede the choice by generation, which would give the product the ordinary
    // LoomC class.
    if (platform.renderCoreFamily == RENDER_CORE_FAMILY::LOOM_C && platform.productFamily == PRODUCT_FAMILY::ZUL)
        return Initialized(made, NewInstruction<CIRSamplerInstructionLoomCAlt>(pool, workarounds, request),
                           request.registerCount);
    return Initialized(made, Classes::New(pool, platform, workarounds, request), request.registerCount);
}

} // namespace TARN
