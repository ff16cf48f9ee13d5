// Shortens the chains of partial writes of the vec4 path. An instruction that writes some channels of its destination reads
// the register whose other channels it keeps (its kept source). Readers that read only kept channels read the kept register
// instead, kept sources that name an undefined value go, a writer keeps its channels from further back when the writer in
// between leaves them alone, and readers later in the writer's reach read the new value instead of the old one, so that the
// old value dies at the writer. A single-channel producer read replicated by a constant read is widened to all channels.
#pragma once

#include "optimizer/pass.h"
#include "support/containers/array.h"

namespace TARN
{

class CPartialWriteChainPass final : public CPass
{
public:
    using CPass::CPass;

    /// Mode 0 bypasses and skips partial writers; mode 1 moves readers on to the new value and widens producers.
    [[nodiscard]] ErrorCode Run(uint32_t mode);

private:
    [[nodiscard]] ErrorCode BypassInBlock(CBasicBlock& block);
    /// One round over the instruction; `changed` when it rewrote something that may open another rewrite.
    [[nodiscard]] ErrorCode BypassWriters(CIRInstruction& instruction, bool& changed);
    [[nodiscard]] ErrorCode AdvanceInBlock(CBasicBlock& block);
    [[nodiscard]] ErrorCode AdvanceReaders(CIRInstruction& writer);
    [[nodiscard]] ErrorCode WidenProducer(CIRInstruction& reader);
    /// Drops a kept source that names an undefined value; whether it did.
    [[nodiscard]] ErrorCode DropUndefinedKeptSource(CIRInstruction& instruction, bool& dropped);

    /// Registers written so far in the walk of the function (mode 1).
    CArray<uint8_t> m_written;
};

} // namespace TARN
