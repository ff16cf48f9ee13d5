// Moves the private memory of a compute kernel into registers. The private memory of a thread is a region of memory that
// holds the blocks of all its lanes; where the region fits in half the register budget and the accesses are mostly of
// several channels, a register array of the region's size takes its place. Every read or write of private memory becomes
// indexed reads or writes of the array, at the access's address less the start of the thread's region, which one multiply
// after the thread's id is masked computes for each function.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

class CBasicBlock;
class CFlowGraph;
class CIRComputeResourceInstruction;

class CPrivateMemoryPromotionPass final : public CPass
{
public:
    /// `availableRegisters`: the register budget; `lanes`: the lanes of the compile.
    CPrivateMemoryPromotionPass(COptimizer& optimizer, uint32_t availableRegisters, uint32_t lanes);

    struct SEstimate
    {
        bool relocates = false;   ///< the accesses are worth relocating
        bool lacksRoom = false;   ///< the region takes more than half the budget
        double channelWeight = 0; ///< the loop-weighted channels of the accesses
        double accessWeight = 0;  ///< the loop-weighted accesses, a channels write counted once for each channel
    };
    SEstimate Estimate() const;

    struct SOutcome
    {
        bool isRelocated = false;
        bool isWantedWithoutRoom = false;
    };
    [[nodiscard]] ErrorCode Run(SOutcome& outcome);

    /// The bytes of a thread's private memory, all its lanes together.
    uint32_t GetThreadStride() const;
    /// The registers of the array that takes the thread's private memory.
    uint32_t GetRegionSize() const;

private:
    /// Where the thread's id is masked, on the chain of single successors from the function's entry; null where the chain
    /// ends, or reaches a private access, first.
    static CIRInstruction* FindThreadIdMask(const CFlowGraph& graph, CBasicBlock*& block);
    /// Whether the pass can rewrite the access: a plain per-lane access of private memory at 32-bit offsets.
    static bool IsRelocatable(const CIRComputeResourceInstruction& access);

    [[nodiscard]] ErrorCode PlaceRegionStart(CFlowGraph& graph, uint32_t& start);
    [[nodiscard]] ErrorCode RewriteBlock(CBasicBlock& block, uint32_t start);
    [[nodiscard]] ErrorCode RewriteRead(CBasicBlock& block, CIRComputeResourceInstruction& access, uint32_t offsets);
    [[nodiscard]] ErrorCode RewriteWrite(CBasicBlock& block, CIRComputeResourceInstruction& access, uint32_t offsets);

    uint32_t m_availableRegisters;
    uint32_t m_lanes;
    uint32_t m_region = 0; ///< the register array
};

} // namespace TARN
