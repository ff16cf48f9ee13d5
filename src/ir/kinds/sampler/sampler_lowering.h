// The descriptor of a sampler message, from named codes.
#pragma once

#include "ir/kinds/sampler/sampler_codes.h"
#include "ir/lowering/message_lowering.h"

namespace TARN
{

// The inner braces are positional: mode, message, sampler, binding index, response size. Swapping
// two of them would still compile, as they are mostly plain uint32_t. The size query leaves
// `halfResponse` at false.
inline SMessageDescriptor PackSamplerMessage(const CNativeKernel& kernel, SMessageShape shape, SAMPLER_MODE mode,
                                             SAMPLER_MESSAGE message, uint32_t sampler, uint32_t bindingIndex,
                                             bool halfResponse = false)
{
    return kernel.Descriptors().PackSamplerDescriptor(
        shape, {static_cast<uint32_t>(mode), static_cast<uint32_t>(message), sampler, bindingIndex, halfResponse});
}

} // namespace TARN
