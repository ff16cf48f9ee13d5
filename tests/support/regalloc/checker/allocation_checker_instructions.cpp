// The program's own instructions, kept or dropped, and the values that always hold one constant.
#include "tests/support/regalloc/checker/allocation_checker_class.h"

#include <algorithm>

namespace TARN::Test::Checking
{

// Gathers the definitions of each value over the whole program, assumes a constant for those made
// only of loads of one constant and of copies, then withdraws it where a source disagrees.
// RunRemovedCopy looks values up in the result, so this has to run before it.
void CChecker::FindConstantValues()
{
    struct SDefinitions
    {
        uint64_t loaded = SCheckedInstruction::NO_CONSTANT;
        bool isOther = false;
        // The sources of its copies; each must hold the same constant for this value to hold it.
        std::set<uint32_t> copiedFrom;
    };
    std::map<uint32_t, SDefinitions> definitions;
    for (const SCheckedBlock& block : m_program.blocks)
    {
        for (const SCheckedInstruction& instruction : block.instructions)
        {
            for (uint32_t index = 0; index < instruction.destinations.size(); ++index)
            {
                const SCheckedOperand& destination = instruction.destinations[index];
                SDefinitions& found = definitions[destination.value];
                m_rowsOfValue[destination.value] = std::max(m_rowsOfValue[destination.value], destination.rows);
                // Only the first destination can be the loaded or copied one, so a further
                // destination counts as defined by something else. So does a copy between operands
                // with different numbers of rows.
                if (index == 0 && instruction.constant != SCheckedInstruction::NO_CONSTANT)
                {
                    found.isOther |= found.loaded != SCheckedInstruction::NO_CONSTANT && found.loaded != instruction.constant;
                    found.loaded = instruction.constant;
                }
                else if (index == 0 && instruction.isCopy && !instruction.sources.empty() &&
                         instruction.sources[0].rows == destination.rows)
                    found.copiedFrom.insert(instruction.sources[0].value);
                else
                    found.isOther = true;
            }
        }
    }
    // Starts from the loads and drops, until nothing changes, every value that copies one without the same constant.
    for (const auto& [value, found] : definitions)
    {
        // A value defined by copies alone enters with NO_CONSTANT, which here means not known yet;
        // a value with no entry is ruled out.
        if (!found.isOther && found.loaded != SCheckedInstruction::NO_CONSTANT)
            m_constantOf[value] = found.loaded;
        else if (!found.isOther && !found.copiedFrom.empty())
            m_constantOf[value] = SCheckedInstruction::NO_CONSTANT;
    }
    // An entry can only go from unknown to a constant and from either to erased, so the passes
    // end. If value 1 is loaded with 5, 2 copies 1, and 3 copies both 2 and a value 4 defined
    // otherwise, then 2 takes 5, and 3 is erased because 4 has no entry.
    for (bool changed = true; changed;)
    {
        changed = false;
        for (const auto& [value, found] : definitions)
        {
            const auto mine = m_constantOf.find(value);
            if (mine == m_constantOf.end())
                continue;
            for (const uint32_t source : found.copiedFrom)
            {
                const auto theirs = m_constantOf.find(source);
                const bool agrees = theirs != m_constantOf.end() &&
                                    (theirs->second == SCheckedInstruction::NO_CONSTANT ||
                                     mine->second == SCheckedInstruction::NO_CONSTANT || theirs->second == mine->second);
                if (!agrees)
                {
                    // `mine` is invalid once erased, so the other sources are not looked at.
                    // Values copied from this one are erased in turn, later in this pass or in the
                    // next.
                    m_constantOf.erase(mine);
                    changed = true;
                    break;
                }
                if (mine->second == SCheckedInstruction::NO_CONSTANT && theirs->second != SCheckedInstruction::NO_CONSTANT)
                {
                    mine->second = theirs->second;
                    changed = true;
                }
            }
        }
    }
    for (const auto& [value, constant] : m_constantOf)
    {
        // Copies in a ring that no load feeds are still unknown at the end and add nothing here.
        // Two values that hold 5, one with 2 rows and one with 1, put three rows under 5.
        for (uint32_t row = 0; constant != SCheckedInstruction::NO_CONSTANT && row < m_rowsOfValue[value]; ++row)
            m_rowsOfConstant[constant].Insert(RowNumber(value, row));
    }
}

void CChecker::RunInstruction(const SCheckedInstruction& instruction, const SPlacedStep& step, SState& state)
{
    CheckSources(instruction, step, state);
    std::vector<bool> isPlaced;
    for (uint32_t index = 0; index < instruction.destinations.size(); ++index)
        isPlaced.push_back(CheckOperand(instruction.destinations[index], step.destinations[index]));

    // What the source registers hold is taken before WriteDestinations changes the state, because
    // a destination may be placed in a register that a source occupies.
    const std::vector<CRowSet> copied = CopiedRows(instruction, step, state);
    if (instruction.isCopy && !instruction.sources.empty() && !instruction.destinations.empty())
        CheckCopiedLanes(instruction.destinations[0], instruction.sources[0]);
    const RowCopySources rowSources = RowCopySourcesOf(instruction, step, state);
    for (uint32_t index = 0; index < instruction.destinations.size(); ++index)
    {
        const SCheckedOperand& destination = instruction.destinations[index];
        for (uint32_t row = 0; isPlaced[index] && row < destination.rows; ++row)
            CheckOtherLanes(RegisterOf(destination.file, step.destinations[index] + row), {destination.value},
                            destination.reachesOtherLanes, ArrangementOf(destination, row));
    }
    WriteDestinations(instruction, step, isPlaced, copied, rowSources, state);
}

void CChecker::CheckSources(const SCheckedInstruction& instruction, const SPlacedStep& step, const SState& state)
{
    for (uint32_t index = 0; index < instruction.sources.size(); ++index)
    {
        const SCheckedOperand& source = instruction.sources[index];
        if (!CheckOperand(source, step.sources[index]))
            continue;
        // The rows of an operand lie one after another from its assigned register: 3 rows placed
        // at 4 are read at 4, 5 and 6.
        for (uint32_t row = 0; row < source.rows; ++row)
        {
            CheckRead(state, {source.value, row}, RegisterOf(source.file, step.sources[index] + row), source.readsOtherLanes,
                      FlagLanesOf(source, row));
        }
    }
}

// Entry n is what the register of source row n holds. A copy from 4 rows into 2 gives two entries;
// an instruction that is no copy gives none.
std::vector<CRowSet> CChecker::CopiedRows(const SCheckedInstruction& instruction, const SPlacedStep& step,
                                          const SState& state) const
{
    // The copy's destination holds the source's bits as well, unless they are a different number of rows.
    std::vector<CRowSet> copied;
    if (instruction.isCopy && !instruction.sources.empty() && !instruction.destinations.empty())
    {
        const SCheckedOperand& source = instruction.sources[0];
        for (uint32_t row = 0; row < instruction.destinations[0].rows && row < source.rows; ++row)
            copied.push_back(state.Held(RegisterOf(source.file, step.sources[0] + row)));
    }
    return copied;
}

CChecker::RowCopySources CChecker::RowCopySourcesOf(const SCheckedInstruction& instruction, const SPlacedStep& step,
                                                    const SState& state) const
{
    // A row copied from a source row holds its bits as well, from wherever that row is.
    RowCopySources rowSources;
    for (const SRowCopy& copy : instruction.rowCopies)
    {
        if (copy.source >= instruction.sources.size() || copy.destination >= instruction.destinations.size())
            continue;
        const SCheckedOperand& source = instruction.sources[copy.source];
        if (copy.sourceRow >= source.rows)
            continue;
        const CRowSet& held = state.Held(RegisterOf(source.file, step.sources[copy.source] + copy.sourceRow));
        // The register counts only when it holds the row to be copied; with something else in it,
        // its contents say nothing about the destination.
        if (held.Contains(RowNumber(source.value, copy.sourceRow)))
            rowSources[{copy.destination, copy.row}] = held;
    }
    return rowSources;
}

void CChecker::WriteDestinations(const SCheckedInstruction& instruction, const SPlacedStep& step,
                                 const std::vector<bool>& isPlaced, const std::vector<CRowSet>& copied,
                                 const RowCopySources& rowSources, SState& state)
{
    // What the destinations' registers held, for a copied row that they held already.
    std::vector<std::vector<CRowSet>> before(instruction.destinations.size());
    for (uint32_t index = 0; index < instruction.destinations.size(); ++index)
    {
        const SCheckedOperand& destination = instruction.destinations[index];
        for (uint32_t row = 0; isPlaced[index] && row < destination.rows; ++row)
            before[index].push_back(state.Held(RegisterOf(destination.file, step.destinations[index] + row)));
    }
    // Destinations that are not placed are included: their values are defined anew as well, so
    // rows noted for the old ones must not pass for the new.
    std::vector<uint32_t> written;
    for (const SCheckedOperand& destination : instruction.destinations)
    {
        for (uint32_t row = 0; row < destination.rows; ++row)
            written.push_back(RowNumber(destination.value, row));
    }
    state.Forget(written);
    for (uint32_t index = 0; index < instruction.destinations.size(); ++index)
    {
        const SCheckedOperand& destination = instruction.destinations[index];
        for (uint32_t row = 0; row < destination.rows; ++row)
        {
            if (!isPlaced[index])
                continue;
            const SLocation location = RegisterOf(destination.file, step.destinations[index] + row);
            // The bits are those of every value that the source's register holds, not only of the one read: two
            // splits of one value each hold the other's part where they share a register. What this instruction
            // defines anew is none of them.
            CRowSet taken;
            // `copied` is empty when there is no source, so the size test also guards the use of
            // `sources[0]`.
            if (index == 0 && row < copied.size() && copied[row].Contains(RowNumber(instruction.sources[0].value, row)))
                taken |= copied[row];
            if (const auto found = rowSources.find({index, row}); found != rowSources.end())
                taken |= found->second;
            // `copied` and `rowSources` were taken before Forget and may still list rows defined
            // here. If a copy of value 1 into value 2 reads a register with 1 and an old 2, that 2
            // is erased here and inserted below as the new one.
            for (const SCheckedOperand& defined : instruction.destinations)
            {
                for (uint32_t definedRow = 0; definedRow < defined.rows; ++definedRow)
                    taken.Erase(RowNumber(defined.value, definedRow));
            }
            CRowSet held = SState::Receive(before[index][row], state.Held(location), std::move(taken));
            held.Insert(RowNumber(destination.value, row));
            state.Store(location, std::move(held));
        }
    }
}

// Follows an instruction that the allocation left out: no register is written, so only the record
// of which values they hold changes. A load is accepted by its constant, a copy by giving the
// destination the places of its source, and the rest is reported.
void CChecker::RunRemovedCopy(const SCheckedInstruction& instruction, SState& state)
{
    // A dropped load of a value that always holds its constant changes no bits: what holds the value still does, and
    // readers find it there or where the constant is loaded again. The value is defined from here on.
    if (instruction.constant != SCheckedInstruction::NO_CONSTANT && instruction.destinations.size() == 1)
    {
        const SCheckedOperand& destination = instruction.destinations[0];
        const auto constant = m_constantOf.find(destination.value);
        if (constant == m_constantOf.end() || constant->second != instruction.constant)
        {
            Report("drops a load of a value that does not always hold its constant");
            return;
        }
        // The rows are not forgotten first, since registers that hold this value already hold the
        // same constant.
        for (uint32_t row = 0; row < destination.rows; ++row)
            state.undefined.Erase(RowNumber(destination.value, row));
        return;
    }
    if (!instruction.isCopy || instruction.sources.empty() || instruction.destinations.size() != 1)
    {
        Report("drops an instruction that is no copy");
        return;
    }
    const SCheckedOperand& source = instruction.sources[0];
    const SCheckedOperand& destination = instruction.destinations[0];
    // A copy of a value onto itself changes nothing.
    if (source.value == destination.value)
        return;
    // The two values differ here, so forgetting the destination's row leaves the source's to be
    // found. Without the return above, a value copied onto itself would be forgotten before
    // AddWhereverHeld looked for it.
    for (uint32_t row = 0; row < destination.rows; ++row)
    {
        const uint32_t copy = RowNumber(destination.value, row);
        state.Forget({copy});
        // A destination row past the source's last has no bits to stand for it, so it stays
        // forgotten and is added to no register.
        if (row >= source.rows)
            continue;
        // Wherever the source's bits are, the destination's are now; an undefined source leaves it undefined.
        const uint32_t original = RowNumber(source.value, row);
        if (state.undefined.Contains(original))
            state.undefined.Insert(copy);
        state.AddWhereverHeld(original, copy);
    }
}

} // namespace TARN::Test::Checking
