// The register access visitor with which the general allocator builds interference while it walks a block backwards: the
// instruction reports what each of its native instructions reads and writes, and the visitor then gives every written
// register an edge to each value live there, takes it out of the live set and makes what was read live. A destination that
// takes over a tied source's register gets no edge to that source, unless the instruction then changes what the register
// holds while the source still lives. The allocator owns the live set and the graph; the
// visitor lives for one instruction.
#pragma once

#include "ir/register_access.h"
#include "support/containers/array.h"
#include "support/status.h"

#include <span>

namespace TARN
{

class CBitVector;
class CRangeInterferenceTable;
class CSparseBitSet;
class CSparseIndexSet;

class CInterferenceAccessVisitor final : public CRegisterAccessVisitor
{
public:
    /// `resolver` gives the value of a register, or is null when registers are values. `secondSet`, when set, holds values
    /// that get an edge to every written part unless both have the same class byte of 2 or more. `flagValues`, when set,
    /// tells the second register class apart: edges join only values of one class.
    CInterferenceAccessVisitor(const CIRInstruction& instruction, CRangeInterferenceTable& graph, CRegisterResolver* resolver,
                               const CSparseIndexSet* secondSet, std::span<const uint8_t> classBytes,
                               const CBitVector* flagValues);

    /// Ordinary operands go to the first stack, flag operands to the second, the reads of each group below its writes.
    void EndAccessGroup() override { MoveAccesses(); }
    void EndTiedAccessGroup() override;

    /// Drains the stack into the live set: writes get their edges and leave it, reads join it. False only when the graph
    /// could not take an edge.
    [[nodiscard]] ErrorCode UpdateLiveSet(CSparseBitSet& live, CAccessSet& stack, bool addsSecondSetEdges);
    /// Both stacks, the ordinary operands first.
    [[nodiscard]] ErrorCode UpdateLiveSets(CSparseBitSet& live, bool addsSecondSetEdges);

    /// Edges between the parts of a multi-register destination and the later parts of a source of the same size, or all
    /// but the last destination part and a one-register source.
    [[nodiscard]] ErrorCode AddMultiRegisterOperandEdges();

    CAccessSet& FirstStack() { return m_firstStack; }
    CAccessSet& SecondStack() { return m_secondStack; }

private:
    void MoveAccesses();
    void MoveSet(CAccessSet& from, CAccessSet& to);
    uint32_t ValueOf(uint32_t registerNumber) const;
    uint32_t ValueOf(const SRegisterAccess& access) const;
    uint8_t ClassOf(uint32_t value) const { return value < m_classBytes.size() ? m_classBytes[value] : 0; }
    bool IsSameClass(uint32_t first, uint32_t second) const;
    [[nodiscard]] ErrorCode ApplyWrite(CSparseBitSet& live, const SRegisterAccess& access, bool addsSecondSetEdges);
    /// Edges from `value` to every live value of its class but `spared`.
    [[nodiscard]] ErrorCode AddEdgesToLive(const CSparseBitSet& live, uint32_t value, uint32_t spared);
    /// The live source value that a write of the access takes over, if it may share its register.
    bool FindTakenOverSource(const SRegisterAccess& access, const CSparseBitSet& live, uint32_t& value) const;

    CRangeInterferenceTable& m_graph;
    CRegisterResolver* m_resolver;
    const CSparseIndexSet* m_secondSet;
    std::span<const uint8_t> m_classBytes;
    const CBitVector* m_flagValues;
    CAccessSet m_firstStack;
    CAccessSet m_secondStack;
};

} // namespace TARN
