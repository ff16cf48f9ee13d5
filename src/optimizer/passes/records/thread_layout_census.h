// Counts, in a Direct3D 10/11 compute shader, how often the global thread ids built from the x and from the y component of
// the local thread id are read, apart for memory writes and for the thread-id consumers. Where y is read less often than
// x, the program features say so, and choosing the thread layout lays the threads of a group along the other dimension.
// Changes no instruction.
#pragma once

#include "optimizer/pass.h"

#include <optional>

namespace TARN
{

class CThreadLayoutCensusPass final : public CPass
{
public:
    using CPass::CPass;

    /// Sets READS_FAVOUR_FIRST_DIMENSION and WRITES_FAVOUR_FIRST_DIMENSION from the counts, and nothing else.
    [[nodiscard]] ErrorCode Run();

    /// Adds the reads of one instruction to the counts.
    void CountInstruction(const CIRInstruction& instruction);

private:
    /// The component, x or y, of the local thread id from which `definition` builds a global thread id, if it does.
    std::optional<uint32_t> FindThreadIdComponent(const CIRInstruction* definition) const;
    const CIRInstruction* FindDefinition(const SIROperand& source) const;

    /// By component: the reads of the thread-id consumers, and those of the memory writes.
    uint32_t m_consumerReads[2] = {};
    uint32_t m_writeReads[2] = {};
};

} // namespace TARN
