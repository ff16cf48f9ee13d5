// Works the program features out again from the blocks and instructions that exist now, so that the gates of later steps
// see the program as it is. Features are only raised here, except whether the main program has more than one block.
#pragma once

#include "optimizer/passes/ssa/pass_context.h"

namespace TARN
{

class CFeatureFlagPass
{
public:
    explicit CFeatureFlagPass(const SPassContext& context) : m_context(context) {}

    [[nodiscard]] ErrorCode Run();

private:
    SPassContext m_context;
};

} // namespace TARN
