// IR instructions in program order. The list holds one reference on each, so it has to die before their pool; once the pool
// has begun its teardown, the list drops them unreleased where the pool lets it.
#pragma once

#include "ir/instruction.h"
#include "support/containers/linked_list.h"

namespace TARN
{

/// A place in an instruction list; it lasts until its own instruction is taken out.
class CIRPosition
{
public:
    using CCell = CListIterator<CIRInstructionRef>;

    CIRPosition() = default;
    explicit CIRPosition(CCell cell) : m_cell(cell) {}

    CIRInstruction& operator*() const { return **m_cell; }
    CIRInstruction* operator->() const { return m_cell->Get(); }
    CIRPosition Next() const { return CIRPosition(m_cell.Next()); }
    CIRPosition Previous() const { return CIRPosition(m_cell.Previous()); }
    CIRPosition& operator++() { return *this = Next(); }
    CIRPosition& operator--() { return *this = Previous(); }
    bool operator==(const CIRPosition&) const = default;

    CCell Cell() const { return m_cell; }

private:
    CCell m_cell;
};

class CIRInstructionList : public CHeapObject
{
public:
    /// `pool` is where the instructions for this list are made.
    explicit CIRInstructionList(CObjectPool& pool) : m_pool(pool) {}
    ~CIRInstructionList()
    {
        // The pool gives their memory back as a whole: a visit of each instruction would only read it from memory again.
        if (m_cells.IsEmpty() || !m_pool.MayDropObjects())
            return;
        for (CIRPosition position = begin(); position != end();)
        {
            static_cast<void>(position.Cell()->Detach());
            position = Unlink(position);
        }
    }
    CIRInstructionList(const CIRInstructionList&) = delete;
    CIRInstructionList& operator=(const CIRInstructionList&) = delete;

    CObjectPool& Pool() const { return m_pool; }
    /// The origin that appended instructions get: the index of the IL instruction being translated.
    uint32_t Id() const { return m_id; }
    void SetId(uint32_t id) { m_id = id; }

    uint32_t Size() const { return m_cells.Size(); }
    bool IsEmpty() const { return m_cells.IsEmpty(); }
    CIRPosition begin() const { return CIRPosition(m_cells.begin()); }
    CIRPosition end() const { return CIRPosition(m_cells.end()); }
    /// Null when the list is empty.
    CIRInstruction* First() const { return IsEmpty() ? nullptr : m_cells.Front().Get(); }
    CIRInstruction* Last() const { return IsEmpty() ? nullptr : m_cells.Back().Get(); }

    /// Stamps the instruction with the id. Null counts as running out of memory.
    ErrorCode AppendInstruction(CIRInstructionRef instruction)
    {
        TARN_TRY_ALLOC(instruction);
        instruction->SetOrigin(m_id);
        return Link(end(), std::move(instruction));
    }

    // These only move cells. Within a basic block, use the block's own operations.

    ErrorCode Link(CIRPosition before, CIRInstructionRef instruction)
    {
        m_mayHoldDeadCode = true;
        return LinkUnmarked(before, std::move(instruction));
    }
    /// A link that leaves the clean-up's mark to the caller, which enters the instruction in the chains and marks the list
    /// where the instruction may have joined it dead.
    ErrorCode LinkUnmarked(CIRPosition before, CIRInstructionRef instruction)
    {
        return ErrorCode::Allocated(instruction && m_cells.InsertBefore(before.Cell(), std::move(instruction)));
    }
    /// Returns the position after it.
    CIRPosition Unlink(CIRPosition position) { return CIRPosition(m_cells.Remove(position.Cell())); }
    /// Moves [first, last) of `from`, which may be this list, in front of `before`.
    void Splice(CIRPosition before, CIRInstructionList& from, CIRPosition first, CIRPosition last)
    {
        m_mayHoldDeadCode = true;
        m_cells.Splice(before.Cell(), from.m_cells, first.Cell(), last.Cell());
    }
    void Clear() { m_cells.Clear(); }

    /// Whether an instruction may have become removable as dead code since the clean-up last walked the list: set by every
    /// instruction that joins it unread, or whose readers the chains can't tell, and by the changes that can leave one of its
    /// instructions unread or without effect.
    bool MayHoldDeadCode() const { return m_mayHoldDeadCode; }
    void NoteMayHoldDeadCode() { m_mayHoldDeadCode = true; }
    void ClearMayHoldDeadCode() { m_mayHoldDeadCode = false; }

private:
    CObjectPool& m_pool;
    mutable CLinkedList<CIRInstructionRef> m_cells;
    uint32_t m_id = g_cOriginNone;
    bool m_mayHoldDeadCode = true;
};

/// Null when out of memory.
inline COwnedPtr<CIRInstructionList> CreateInstructionList(CObjectPool& pool)
{
    return MakeOwned<CIRInstructionList>(pool);
}

} // namespace TARN
