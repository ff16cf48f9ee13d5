#include "regalloc/general/interference_access_visitor.h"

#include "ir/instruction.h"
#include "ir/register_numbering.h"
#include "optimizer/analysis/sparse_sets/sparse_bit_set.h"
#include "regalloc/allocation_program.h"
#include "regalloc/general/range_interference_table.h"
#include "support/containers/bit_vector.h"
#include "support/containers/sparse_index_set.h"

namespace TARN
{
namespace
{

/// Class bytes from this value up keep values of one class apart from the second set.
constexpr uint8_t g_cSharedClass = 2;

} // namespace

CInterferenceAccessVisitor::CInterferenceAccessVisitor(const CIRInstruction& instruction, CRangeInterferenceTable& graph,
                                                       CRegisterResolver* resolver, const CSparseIndexSet* secondSet,
                                                       std::span<const uint8_t> classBytes, const CBitVector* flagValues)
    : CRegisterAccessVisitor(instruction), m_graph(graph), m_resolver(resolver), m_secondSet(secondSet), m_classBytes(classBytes),
      m_flagValues(flagValues)
{
}

void CInterferenceAccessVisitor::MoveSet(CAccessSet& from, CAccessSet& to)
{
    // Popped one by one, the entries land in the other order; the order within a set means nothing.
    while (!from.IsEmpty())
        m_isOk &= to.Push(from.Pop());
}

void CInterferenceAccessVisitor::EndTiedAccessGroup()
{
    for (uint32_t index = 0; index < m_writes.Size(); ++index)
        m_writes[index].copiesTiedSource = true;
    MoveAccesses();
}

void CInterferenceAccessVisitor::MoveAccesses()
{
    // Reads go below writes, so that the walk back meets a native instruction's writes before its reads.
    MoveSet(m_reads, m_firstStack);
    MoveSet(m_writes, m_firstStack);
    MoveSet(m_flagReads, m_secondStack);
    MoveSet(m_flagWrites, m_secondStack);
}

uint32_t CInterferenceAccessVisitor::ValueOf(uint32_t registerNumber) const
{
    return m_resolver ? m_resolver->Resolve(registerNumber) : registerNumber;
}

uint32_t CInterferenceAccessVisitor::ValueOf(const SRegisterAccess& access) const
{
    return ValueOf(GetLayoutRegister(m_instruction, access));
}

bool CInterferenceAccessVisitor::IsSameClass(uint32_t first, uint32_t second) const
{
    return !m_flagValues || m_flagValues->Test(first) == m_flagValues->Test(second);
}

ErrorCode CInterferenceAccessVisitor::AddEdgesToLive(const CSparseBitSet& live, uint32_t value, uint32_t spared)
{
    for (const uint32_t other : live)
    {
        if (other != value && other != spared && IsSameClass(value, other))
            TARN_TRY(m_graph.SetEdge(value, other));
    }
    return ErrorCode::Ok();
}

bool CInterferenceAccessVisitor::FindTakenOverSource(const SRegisterAccess& access, const CSparseBitSet& live,
                                                     uint32_t& value) const
{
    if (!access.isDestination || !m_instruction.HasTiedOperands())
        return false;
    // A predicated or partial write changes the register after the copy of the old value: a source that lives on past it
    // must keep a register of its own. Only the copy itself, which leaves the register as the source holds it, may share.
    if (CAllocationProgram::KeepsDestinationValue(m_instruction) && !access.copiesTiedSource)
        return false;
    const SOperandTie tie = m_instruction.ClassifyOperandAccess(access.operand, access.part);
    if (!tie || tie.source >= m_instruction.GetSourceSlotCount())
        return false;
    const SIROperand& source = m_instruction.Source(tie.source);
    if (!source.IsPresent() || source.IsImmediate())
        return false;
    const uint32_t number = source.Register() + tie.offset;
    value = ValueOf(number);
    if (!live.Test(value))
        return false;
    // Another destination that holds the source's register writes it too: the two must then not share.
    for (uint32_t other = 0; other < m_instruction.GetDestinationSlotCount(); ++other)
    {
        const SIROperand& destination = m_instruction.Destination(other);
        if (other != access.operand && destination.IsPresent() && !destination.IsImmediate() &&
            number >= destination.Register() && number < destination.Register() + destination.RegisterCount())
            return false;
    }
    return true;
}

ErrorCode CInterferenceAccessVisitor::UpdateLiveSet(CSparseBitSet& live, CAccessSet& stack, bool addsSecondSetEdges)
{
    CAccessSet writes;
    while (!stack.IsEmpty())
    {
        const SRegisterAccess access = stack.Pop();
        const uint32_t value = ValueOf(access);
        if (value >= live.Size())
            continue;
        if (!access.isWrite)
        {
            live.Set(value);
            continue;
        }
        // The writes of one native instruction land together: each is live while the others get their edges, so that
        // two results of one instruction never share a register, even when one of them is never read.
        TARN_TRY_ALLOC(writes.Push(access));
        while (!stack.IsEmpty() && stack.Top().isWrite)
            TARN_TRY_ALLOC(writes.Push(stack.Pop()));
        CArray<uint32_t> written;
        for (uint32_t index = 0; index < writes.Size(); ++index)
        {
            const uint32_t part = ValueOf(writes[index]);
            if (part < live.Size() && !live.Test(part))
            {
                TARN_TRY_ALLOC(written.Append(part));
                live.Set(part);
            }
        }
        while (!writes.IsEmpty())
            TARN_TRY(ApplyWrite(live, writes.Pop(), addsSecondSetEdges));
        for (const uint32_t part : written)
            live.TestAndClear(part);
    }
    return ErrorCode::Ok();
}

ErrorCode CInterferenceAccessVisitor::ApplyWrite(CSparseBitSet& live, const SRegisterAccess& access, bool addsSecondSetEdges)
{
    const uint32_t value = ValueOf(access);
    if (value >= live.Size())
        return ErrorCode::Ok();
    uint32_t source = 0;
    const bool isTakenOver = FindTakenOverSource(access, live, source);
    if (!isTakenOver || source != value)
        TARN_TRY(AddEdgesToLive(live, value, isTakenOver ? source : value));
    live.TestAndClear(value);
    if (!addsSecondSetEdges || !m_secondSet)
        return ErrorCode::Ok();
    for (uint32_t place = m_secondSet->Size(); place-- > 0;)
    {
        const uint32_t member = (*m_secondSet)[place];
        const bool isSharedClass = ClassOf(value) >= g_cSharedClass && ClassOf(value) == ClassOf(member);
        if (member != value && member < live.Size() && !isSharedClass)
            TARN_TRY(m_graph.SetEdge(value, member));
    }
    return ErrorCode::Ok();
}

ErrorCode CInterferenceAccessVisitor::UpdateLiveSets(CSparseBitSet& live, bool addsSecondSetEdges)
{
    TARN_TRY(UpdateLiveSet(live, m_firstStack, addsSecondSetEdges));
    return UpdateLiveSet(live, m_secondStack, addsSecondSetEdges);
}

ErrorCode CInterferenceAccessVisitor::AddMultiRegisterOperandEdges()
{
    for (const SIROperand& destination : m_instruction.DestinationSlots())
    {
        if (!destination.IsRegisterOperand())
            continue;
        const uint32_t written = destination.RegisterCount();
        const uint32_t first = ValueOf(destination.Register());
        for (const SIROperand& source : m_instruction.SourceSlots())
        {
            if (!source.IsRegisterOperand())
                continue;
            const uint32_t read = source.RegisterCount();
            const uint32_t base = ValueOf(source.Register());
            const uint32_t bound = m_graph.GetRegisterCount();
            if (first + written > bound || base + read > bound)
                continue;
            // A part written before a later part is read must not share that part's register.
            if (read == written)
            {
                for (uint32_t part = 0; part < written; ++part)
                {
                    for (uint32_t later = part + 1; later < read; ++later)
                        TARN_TRY(m_graph.SetEdge(first + part, base + later));
                }
            }
            else if (read == 1 && written > 1)
            {
                for (uint32_t part = 0; part + 1 < written; ++part)
                    TARN_TRY(m_graph.SetEdge(first + part, base));
            }
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
