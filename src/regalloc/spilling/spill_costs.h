// What spilling each range of the general allocator costs, measured on the program as the colouring sees it. Every
// block weighs ten times as much for each loop around it. A definition costs its block's weight for each register that
// it writes (of a flag, its first); reads cost it once for each run of instructions that read only values that the run
// has read already, in each register that the run reads, so that a value read by several instructions in a row is loaded
// once. A run that a definition of the value cuts off from the rest costs it nothing: its load would follow the store at
// once. A value that no run of reads reaches is not worth spilling: nothing would be freed, and it is kept in registers.
// The same walk finds the largest number of main-class values live before an instruction. In a kernel, the main-class
// values that a function which no call enters finds live at its entry are kept in registers as well.
//
//     CSpillCosts costs(program, valueCount, isFlagValue, request.isOpenCL);
//     TARN_TRY(costs.Compute(liveness, table));      // or Begin, then VisitBlock for each block from the last
//     costs.AddRangeWeights(table, rematerialization, unspillable, splitCandidates);
#pragma once

#include "regalloc/allocation_program.h"
#include "regalloc/general/range_interference_table.h"
#include "support/containers/array.h"
#include "support/containers/bit_vector.h"
#include "support/containers/sparse_index_set.h"

namespace TARN
{

class CInterferenceBuilder;
class CRematerializationAnalysis;

class CSpillCosts
{
public:
    /// `isFlagValue` tells the second-class values apart; operands hold value numbers below `valueCount`. `isKernel`
    /// keeps in registers what a top function's entry finds live.
    CSpillCosts(const CAllocationProgram& program, uint32_t valueCount, const CBitVector& isFlagValue, bool isKernel = false)
        : m_program(program), m_valueCount(valueCount), m_isFlagValue(isFlagValue), m_isKernel(isKernel)
    {
    }

    /// `liveness` gives what each block leaves live, in value numbers that `table` leads to the program's through its
    /// roots.
    [[nodiscard]] ErrorCode Compute(const CInterferenceBuilder& liveness, CRangeInterferenceTable& table);
    /// The same in steps, for a walk that visits the blocks for its own ends too: Begin, then each block from the last.
    [[nodiscard]] ErrorCode Begin();
    [[nodiscard]] ErrorCode VisitBlock(uint32_t block, const CInterferenceBuilder& liveness, CRangeInterferenceTable& table);
    /// Adds to each range's weight what its registers cost, except registers that the analysis (if any) can compute again.
    /// A register that no run of reads reaches is set in `unspillable` and cleared in `splitCandidates`. In a kernel, a
    /// main-class register that a top function's entry finds live is set in `unspillable` as well.
    void AddRangeWeights(CRangeInterferenceTable& table, const CRematerializationAnalysis* rematerialization,
                         CBitVector& unspillable, CBitVector& splitCandidates) const;

    /// Ten to the power of the block's loop depth.
    static float BlockWeight(const CBasicBlock& block);

    float UseWeight(uint32_t value) const { return m_useWeight[value]; }
    float DefinitionWeight(uint32_t value) const { return m_definitionWeight[value]; }
    bool HasUses(uint32_t value) const { return m_hasUses.Test(value); }
    /// The most main-class values live before an instruction.
    uint32_t MaxPressure() const { return m_maxPressure; }

private:
    /// The values read by the current run of instructions, and those live there, for one register class.
    struct SClassSets
    {
        CSparseIndexSet group;
        CSparseIndexSet live;

        [[nodiscard]] bool Resize(uint32_t universe) { return group.Resize(universe) && live.Resize(universe); }
        void Clear()
        {
            group.Clear();
            live.Clear();
        }
    };

    [[nodiscard]] ErrorCode ComputeBlock(uint32_t block, bool isTop, const CInterferenceBuilder& liveness,
                                         CRangeInterferenceTable& table);
    /// The run ends: each value that it read costs `weight` once.
    void CloseGroup(CSparseIndexSet& group, float weight);
    /// Whether the instruction reads a register (of a flag source, the first) that the class's run has not read.
    bool ReadsOutsideGroup(const CIRInstruction& instruction, bool isFlagClass) const;
    /// Calls `visit(value, isFlagClass)` for each register that the instruction reads and the weights count: its sources'
    /// and those of a destination whose old value it keeps in part.
    template <class Visit>
    void ForEachRead(const CIRInstruction& instruction, Visit visit) const;
    /// Calls `visit(value, isFlagClass)` for each register that the weights count of the operands in `slots`: every
    /// register of a regular operand, the first of a flag operand.
    template <class Visit>
    void ForEachCountedValue(std::span<const SIROperand> slots, uint32_t regularCount, Visit visit) const;

    const CAllocationProgram& m_program;
    uint32_t m_valueCount;
    const CBitVector& m_isFlagValue;
    bool m_isKernel;
    CArray<float> m_useWeight;
    CArray<float> m_definitionWeight;
    CBitVector m_hasUses;
    /// In a kernel, the main-class values live at the entry of a top function.
    CBitVector m_isKernelInput;
    /// The functions that a call enters.
    CBitVector m_isCalled;
    SClassSets m_main;
    SClassSets m_flags;
    uint32_t m_maxPressure = 0;
};

} // namespace TARN
