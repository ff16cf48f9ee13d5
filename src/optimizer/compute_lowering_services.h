// What the target expansion asks of the stage translator: the compute translators split and lower the generic compute
// accesses that they wrote during translation. Translators sit above the optimizer, so the optimizer declares the three
// operations and the translator implements them. Every other translator keeps the default answers, which fail.
#pragma once

#include "ir/instruction_list.h"
#include "support/status.h"

namespace TARN
{

class CBasicBlock;
class CDefUseChains;
class CRegisterNumbering;

class CComputeLoweringServices
{
public:
    // `position` holds the instruction to work on. The translator inserts its replacement in front of it and may take the
    // instruction out, leaving another position of the block in `position`. `flowChanged` is only ever set, by a replacement
    // that adds blocks or jumps.

    /// Replaces a load by one load for each enabled channel, or leaves it whole.
    [[nodiscard]] virtual ErrorCode SplitLoadPerChannel(CIRPosition& /*position*/, CRegisterNumbering& /*registers*/,
                                                        CBasicBlock& /*block*/, bool& /*flowChanged*/)
    {
        return TARN_FAIL("the stage splits no loads");
    }
    /// The same for a store.
    [[nodiscard]] virtual ErrorCode SplitStorePerChannel(CIRPosition& /*position*/, CRegisterNumbering& /*registers*/,
                                                         CBasicBlock& /*block*/, bool& /*flowChanged*/)
    {
        return TARN_FAIL("the stage splits no stores");
    }
    /// Emits the messages that do what the access at `position` asks. `needsRetry` is only ever set, and goes to the
    /// optimizer's result; `functionId` is the IL function being walked.
    [[nodiscard]] virtual ErrorCode LowerComputeOpcodes(CIRPosition& /*position*/, CDefUseChains& /*chains*/,
                                                        CRegisterNumbering& /*registers*/, uint32_t /*functionId*/,
                                                        CBasicBlock& /*block*/, bool& /*flowChanged*/, bool& /*needsRetry*/)
    {
        return TARN_FAIL("the stage lowers no compute opcodes");
    }

protected:
    ~CComputeLoweringServices() = default;
};

} // namespace TARN
