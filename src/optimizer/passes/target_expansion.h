// Hands the compute accesses that the translator wrote in their generic form back to it, to be split and lowered into
// messages. Two sweeps over the whole program: first each load and store that the translator may split into one access a
// channel, then every access still in the generic form, which the translator replaces and the pass removes.
#pragma once

#include "optimizer/compute_lowering_services.h"

#include <cstdint>

namespace TARN
{

class CAnalysisProgram;
class CBasicBlock;
class CDefUseChains;
class CFunctionRecord;
class CRegisterNumbering;

class CTargetExpandPass
{
public:
    CTargetExpandPass(CAnalysisProgram& program, CDefUseChains& chains, CComputeLoweringServices& target,
                      CRegisterNumbering& registers)
        : m_program(program), m_chains(chains), m_target(target), m_registers(registers)
    {
    }

    /// Both sweeps; the second only after the first succeeded. `flowChanged` and `needsRetry` are the translator's to set.
    [[nodiscard]] ErrorCode Run(bool& flowChanged, bool& needsRetry);

    /// Functions in ascending order.
    [[nodiscard]] ErrorCode SplitChannelAccesses(bool& flowChanged);
    /// Functions in descending order. The access whose lowering failed has been removed and counted all the same.
    [[nodiscard]] ErrorCode ExpandInstructions(bool& flowChanged, bool& needsRetry);

    /// The accesses replaced by the expansion sweep; splitting counts nothing.
    uint32_t GetChangeCount() const { return m_changeCount; }
    bool HasChanged() const { return m_changeCount > 0; }
    /// The IL function whose blocks are being walked; 0 outside a walk and for a function without IL.
    uint32_t GetCurrentFunctionId() const { return m_currentFunctionId; }

private:
    ErrorCode SplitChannelAccessesInBlock(CBasicBlock& block, bool& flowChanged);
    ErrorCode ExpandInstructionsInBlock(CBasicBlock& block, bool& flowChanged, bool& needsRetry);
    /// Runs `walk` on each block of the function by index, below the count at the start, as the function's walk.
    template <class Walk>
    ErrorCode WalkFunction(const CFunctionRecord& function, Walk walk);

    CAnalysisProgram& m_program;
    CDefUseChains& m_chains;
    CComputeLoweringServices& m_target;
    CRegisterNumbering& m_registers;
    uint32_t m_changeCount = 0;
    uint32_t m_currentFunctionId = 0;
};

} // namespace TARN
