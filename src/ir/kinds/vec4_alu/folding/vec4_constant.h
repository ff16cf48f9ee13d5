// A vec4 value that is known in the channels that matter.
#pragma once

#include "ir/known_constants.h"

#include <array>

namespace TARN
{

class CIRInstruction;

struct SVec4Constant
{
    uint32_t mask = 0;
    /// 0 outside the mask.
    std::array<uint32_t, 4> values = {};

    bool Has(uint32_t channel) const { return (mask >> channel & 1) != 0; }
    /// The value of every channel, if they agree.
    std::optional<uint32_t> Uniform() const { return FindMatchingComponent(mask, values); }
    /// The four 8-bit floats, if every channel fits one.
    std::optional<uint32_t> Packed() const;
};

/// What an instruction reads of a source for the channels of `mask`, swizzle and modifiers included, if all of it is known.
std::optional<SVec4Constant> ReadVec4Constant(const CIRInstruction& instruction, uint32_t source, uint32_t mask,
                                              const CKnownConstantMap& constants);

} // namespace TARN
