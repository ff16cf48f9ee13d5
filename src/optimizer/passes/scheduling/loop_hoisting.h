// Moves loop-invariant instructions out of loops. The loops are read from the block layout: a block that ends with a LOOP
// opens one, whose body starts at the next block, and the block that ends with END_LOOP or END_LOOP_IF closes the
// innermost open one. An instruction of a loop whose register sources all come from outside it (looking through plain
// copies) moves in front of the LOOP, and on out through the enclosing loops while its sources allow, while each loop it
// leaves stays within the register budget, and while no fixed register that it uses (a view, shared memory, an output
// entry) changes inside the loop. Only instructions that may be computed ahead of time move: no side effect, no predicate,
// no flag operand, every destination its register's only definition.
//
//     RunPass<CLoopHoistingPass>(optimizer, [&](CLoopHoistingPass& pass) { return pass.Run(versions); }, budget, false);
#pragma once

#include "ir/known_constants.h"
#include "optimizer/pass.h"
#include "optimizer/passes/scheduling/fixed_register_versions.h"
#include "support/containers/array.h"

#include <span>
#include <utility>

namespace TARN
{

class CBasicBlock;
class CBlockOwner;
class CFlowGraph;
class CFunctionRecord;

class CLoopHoistingPass final : public CPass
{
public:
    static constexpr uint32_t NO_LOOP = UINT32_MAX;

    /// One loop of the function being worked on.
    struct SLoopRecord
    {
        uint32_t depth = 0;            ///< 1 for an outermost loop
        CBasicBlock* header = nullptr; ///< the block that ends with the LOOP; hoisted instructions go before it
        CBasicBlock* start = nullptr;  ///< the first block of the body
        CBasicBlock* end = nullptr;    ///< the block that closes the loop
        CArray<CBasicBlock*> blocks;   ///< the blocks at exactly this depth; inner loops' are in their own records
        uint32_t parent = NO_LOOP;     ///< index of the enclosing loop's record
        bool isClosed = false;         ///< its closing block was found
        bool isBlocked = false;        ///< nothing rises out of it or through it
        bool isSkipped = false;        ///< left alone for its region blocks
        uint32_t demand = 0;           ///< the greatest demand of its blocks
        int64_t hoistedDemand = 0;     ///< what instructions hoisted into or through it added
    };

    /// `budget`: the register budget that no loop may exceed. `skipsRegionLoops`: loops that hold a block around a call
    /// region are left alone.
    CLoopHoistingPass(COptimizer& optimizer, uint32_t budget, bool skipsRegionLoops);

    /// `versions` by function index, as the fixed-register version step made them; a function without one is left alone.
    [[nodiscard]] ErrorCode Run(std::span<const CRefPtr<CFixedRegisterVersions>> versions);
    /// How many instructions write each register of the program as it is now, which the run then need not count again.
    /// Empty counts are counted afresh.
    void GiveDefinitionCounts(CArray<uint32_t> counts) { m_definitionCounts = std::move(counts); }

    /// The loops of the function after HoistInFunction built them, for the tests.
    const CArray<SLoopRecord>& Loops() const { return m_loops; }

private:
    [[nodiscard]] ErrorCode HoistInFunction(CFunctionRecord& function, const CFixedRegisterVersions& versions);
    /// The loop records and the block map; fails (2) on a loop that doesn't close or closes what isn't open.
    [[nodiscard]] ErrorCode BuildLoops(const CFlowGraph& graph);
    [[nodiscard]] ErrorCode HoistInLoop(uint32_t loop, const CFixedRegisterVersions& versions);
    /// The loop out of which the instruction rises, the outermost that allows it; NO_LOOP when it stays.
    [[nodiscard]] ErrorCode FindHoistTarget(uint32_t loop, CIRInstruction& instruction, const CFixedRegisterVersions& versions,
                                            uint32_t& target);
    /// The registers that the instruction adds to the pressure in the loop once hoisted out of it.
    int64_t GetRegisterDelta(const CIRInstruction& instruction, const SLoopRecord& loop) const;
    /// Moves the instruction in front of the target loop's LOOP, reading the registers found behind the copies.
    [[nodiscard]] ErrorCode MoveBeforeLoop(CBasicBlock& block, CIRPosition position, uint32_t target, uint32_t depth);

    /// The register that a source reads once plain copies are looked through.
    uint32_t FindRegisterBehindCopies(uint32_t number, const CIRInstruction& reader) const;
    /// The loop of the block by the map; NO_LOOP outside every loop.
    uint32_t LoopOf(const CBasicBlock& block) const;
    /// Whether `inner` is `outer` or nested in it.
    bool IsWithin(uint32_t inner, uint32_t outer) const;
    /// Whether the fixed register's version is the same at the loop's start and end.
    static bool KeepsVersion(const CFixedRegisterVersions& versions, const SLoopRecord& loop, uint32_t index);
    /// Whether a phi of a shallower block reads the destination beside values from deeper blocks.
    bool FeedsPhiOfDeeperValues(const CIRInstruction& instruction) const;

    uint32_t m_budget;
    bool m_skipsRegionLoops;
    /// The rounding under which the function's blocks start.
    FLOAT_ROUNDING m_blockStartRounding = FLOAT_ROUNDING::NEAREST_EVEN;
    /// The flow graph of the function being worked on, as its blocks know it.
    const CBlockOwner* m_owner = nullptr;
    CArray<SLoopRecord> m_loops;
    /// By block id: the record of the innermost loop that lists it, or NO_LOOP.
    CArray<uint32_t> m_blockLoops;
    /// By loop depth − 1: the delta accumulated up to that loop for the instruction under test.
    CArray<int64_t> m_levelDeltas;
    /// By source slot of the instruction under test: the register to read once hoisted.
    CArray<uint32_t> m_sourceRegisters;
    /// By register: how many instructions write it.
    CArray<uint32_t> m_definitionCounts;
};

} // namespace TARN
