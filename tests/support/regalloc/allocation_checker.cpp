/*
 * Interprets an allocated program abstractly, tracking which value rows each register is known to
 * hold, and reports reads, placements and exits that disagree with the program. The shape check
 * comes first because the later passes index the allocation by the program's blocks and
 * instructions. Rows are then numbered, facts about the program are gathered, and the block entry
 * states are iterated until they stop changing. A last pass runs the same step functions over the
 * settled states, this time recording messages. The current block and step are shared members, set
 * while a block runs, so that a message can name its place.
 */
#include "tests/support/regalloc/allocation_checker.h"
#include "tests/support/regalloc/checker/allocation_checker_class.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace TARN::Test::Checking
{

std::vector<std::string> CChecker::Run()
{
    // A mismatch in shape ends the run with that single message, since an instruction index out of
    // range would be used unchecked in RunStep.
    if (!CheckShape())
        return m_errors;
    // The analyses below work on sets of row numbers, so the numbering has to exist before them.
    NumberRows();
    FindConstantValues();
    FindArrangements();
    FindFlagLanes();
    FindValuesWrittenInEveryLane();
    // Where lanes may wait decides what masked stores keep, which the entry states follow.
    FindWaitingPlaces();
    FindEntryStates();
    FindLiveValues();
    // Until here Report drops its messages. The search for entry states may run a block several
    // times, with states that are not final, so recording then could repeat a message or describe
    // a state that doesn't last.
    m_recording = true;
    for (uint32_t block = 0; block < m_program.blocks.size(); ++block)
    {
        // A block that no path from block 0 reaches has no entry state, and its steps are not run
        // here.
        if (m_entries[block])
        {
            // RunBlock changes the state it is given, so it gets a copy and the stored entry state
            // stays as it was.
            SState state = *m_entries[block];
            RunBlock(block, state);
            if (m_program.blocks[block].successors.empty() && !m_program.blocks[block].endsRoutine)
                CheckExitRegisters(state);
        }
    }
    return m_errors;
}

// Program instructions must appear in order and exactly once, as INSTRUCTION or REMOVED, with
// inserted steps anywhere between them. For three instructions, the steps 0, MOVE, 1, 2 pass,
// while 0, 2 stops at the second step because instruction 1 was expected. The first mismatch ends
// the check.
bool CChecker::CheckShape()
{
    if (m_allocation.blocks.size() != m_program.blocks.size())
    {
        m_errors.push_back("the allocation has " + std::to_string(m_allocation.blocks.size()) + " blocks, the program " +
                           std::to_string(m_program.blocks.size()));
        return false;
    }
    for (uint32_t block = 0; block < m_program.blocks.size(); ++block)
    {
        // The program instruction expected next. The messages of this function give it as their
        // step, whereas Report gives the position among the placed steps, inserted ones included.
        uint32_t next = 0;
        for (const SPlacedStep& step : m_allocation.blocks[block])
        {
            if (step.kind != PLACED_STEP::INSTRUCTION && step.kind != PLACED_STEP::REMOVED)
                continue;
            const std::vector<SCheckedInstruction>& instructions = m_program.blocks[block].instructions;
            if (step.instruction != next || next >= instructions.size())
                return Fail(block, next, "instruction " + std::to_string(step.instruction) + " is out of order");
            const SCheckedInstruction& instruction = instructions[next++];
            // Operand counts are compared for instructions that stay; a removed one needs no
            // placed operands.
            if (step.kind == PLACED_STEP::INSTRUCTION && (step.destinations.size() != instruction.destinations.size() ||
                                                          step.sources.size() != instruction.sources.size()))
                return Fail(block, next - 1, "has operands that the program's instruction hasn't");
        }
        // Catches a list that stops early, which the loop can't see because it looks only at steps
        // that exist.
        if (next != m_program.blocks[block].instructions.size())
            return Fail(block, next, "instructions of the program are missing");
    }
    return true;
}

// Records whether or not m_recording is set, and returns false so that a check can report and give
// up in one statement.
bool CChecker::Fail(uint32_t block, uint32_t step, const std::string& message)
{
    m_errors.push_back("block " + std::to_string(block) + ", step " + std::to_string(step) + ": " + message);
    return false;
}

void CChecker::Report(const std::string& message)
{
    if (m_recording)
        Fail(m_block, m_step, message);
}

// Gives each row of each value a dense number, with a value's rows consecutive and the values in
// ascending order. A value is as wide as its widest operand: if value 3 occurs with one and with
// two rows and value 7 with one, value 3 gets numbers 0 and 1 and value 7 gets 2.
void CChecker::NumberRows()
{
    std::map<uint32_t, uint32_t> rowsOfValue;
    for (const SCheckedBlock& block : m_program.blocks)
        for (const SCheckedInstruction& instruction : block.instructions)
            for (const auto* operands : {&instruction.destinations, &instruction.sources})
                for (const SCheckedOperand& operand : *operands)
                    rowsOfValue[operand.value] = std::max(rowsOfValue[operand.value], operand.rows);
    // The header of scratch messages is a value of the program, even where only spill code reads it.
    if (m_program.messageHeader)
        rowsOfValue.try_emplace(*m_program.messageHeader, 1);
    for (const auto& [value, rows] : rowsOfValue)
    {
        m_firstRowOf[value] = static_cast<uint32_t>(m_rows.size());
        for (uint32_t row = 0; row < rows; ++row)
            m_rows.push_back({value, row});
    }
}

std::optional<uint32_t> CChecker::NumberOf(SValueRow row) const
{
    const auto found = m_firstRowOf.find(row.value);
    if (found == m_firstRowOf.end())
        return std::nullopt;
    const uint32_t number = found->second + row.row;
    // The sum may run past the value's own rows into the next value's. With value 3 at 0 and 1 and
    // value 7 at 2, row 2 of value 3 also gives 2, but m_rows[2] is value 7 row 0, so there is no
    // number.
    if (number >= m_rows.size() || m_rows[number] != row)
        return std::nullopt;
    return number;
}

// The state before block 0: every row starts out undefined, then those that arrive in entry
// registers are taken out and stored. Row n of an entry value is n registers after its first.
SState CChecker::EntryState() const
{
    SState state = {.contents = {},
                    .undefined = CRowSet::FirstRows(static_cast<uint32_t>(m_rows.size())),
                    .maskLanesOnly = {},
                    .lanesMissing = {}};
    // Rows are gathered by register before anything is stored, so that values entering in the same
    // register go in as one set.
    std::map<SLocation, CRowSet> entered;
    for (uint32_t number = 0; number < m_rows.size(); ++number)
    {
        const auto found = m_program.entryRegisters.find(m_rows[number].value);
        if (found == m_program.entryRegisters.end())
            continue;
        entered[RegisterOf(CHECKED_FILE::MAIN, found->second + m_rows[number].row)].Insert(number);
        state.undefined.Erase(number);
    }
    for (auto& [location, rows] : entered)
        state.Store(location, std::move(rows));
    return state;
}

std::vector<uint32_t> CChecker::ReversePostorder() const
{
    const auto count = static_cast<uint32_t>(m_program.blocks.size());
    std::vector<uint32_t> order = ReversePostorderFromEntry(
        count, [this](uint32_t block) -> const std::vector<uint32_t>& { return m_program.blocks[block].successors; });
    std::vector<bool> isReached(count, false);
    for (const uint32_t block : order)
        isReached[block] = true;
    // Unreached blocks follow in index order, which makes the result a permutation of all blocks.
    // FindEntryStates relies on that, as it sizes its rank table by this order and indexes it by
    // block. With edges 0 to 2 and 2 to 3, the order is 0, 2, 3, 1.
    for (uint32_t block = 0; block < count; ++block)
    {
        if (!isReached[block])
            order.push_back(block);
    }
    return order;
}

// A forward worklist search. The first path to reach a block supplies its entry state, and each
// later one is intersected with it, so that only what holds on every path found so far remains.
void CChecker::FindEntryStates()
{
    m_entries.assign(m_program.blocks.size(), std::nullopt);
    if (m_program.blocks.empty())
        return;
    const std::vector<uint32_t> order = ReversePostorder();
    std::vector<uint32_t> rank(order.size());
    for (uint32_t position = 0; position < order.size(); ++position)
        rank[order[position]] = position;
    m_entries[0] = EntryState();
    // Holds ranks, not block numbers, so the smallest element is the waiting block that comes
    // first in reverse postorder. A block queued twice is still run once.
    std::set<uint32_t> pending = {rank[0]};
    while (!pending.empty())
    {
        const uint32_t block = order[*pending.begin()];
        pending.erase(pending.begin());
        SState state = *m_entries[block];
        RunBlock(block, state);
        for (const uint32_t successor : m_program.blocks[block].successors)
        {
            if (successor >= m_entries.size())
                continue;
            std::optional<SState>& entry = m_entries[successor];
            if (!entry)
                entry = state;
            else
            {
                SState joined = state.IntersectedWith(*entry);
                // An unchanged entry state doesn't queue the block again, which is what lets loops
                // in the program settle.
                if (joined == *entry)
                    continue;
                entry = std::move(joined);
            }
            pending.insert(rank[successor]);
        }
    }
}

// Backward liveness over the program's own instructions, independent of the allocation, repeated
// until no block's live-in set changes. It follows LaneSuccessors, not the plain successors that
// FindEntryStates uses.
void CChecker::FindLiveValues()
{
    m_liveIn.assign(m_program.blocks.size(), {});
    for (bool changed = true; changed;)
    {
        changed = false;
        // The test comes before the decrement, so three blocks are visited as 2, 1, 0 without the
        // unsigned index wrapping inside the body. Going from last to first suits facts that flow
        // backward.
        for (uint32_t block = static_cast<uint32_t>(m_program.blocks.size()); block-- > 0;)
        {
            CRowSet live;
            for (const uint32_t successor : LaneSuccessors(block))
            {
                if (successor < m_liveIn.size())
                    live |= m_liveIn[successor];
            }
            const std::vector<SCheckedInstruction>& instructions = m_program.blocks[block].instructions;
            for (auto instruction = instructions.rbegin(); instruction != instructions.rend(); ++instruction)
            {
                // Destinations are erased before sources are inserted, since this walks backward.
                // An instruction that writes value 1 from values 1 and 2 thus leaves both live
                // before it; the other order would lose value 1.
                for (const SCheckedOperand& destination : instruction->destinations)
                    for (uint32_t row = 0; row < destination.rows; ++row)
                        live.Erase(RowNumber(destination.value, row));
                for (const SCheckedOperand& source : instruction->sources)
                    for (uint32_t row = 0; row < source.rows; ++row)
                        live.Insert(RowNumber(source.value, row));
            }
            if (live != m_liveIn[block])
            {
                m_liveIn[block] = std::move(live);
                changed = true;
            }
        }
    }
}

// Turns the block's entry state into its exit state in place. Afterwards m_step equals the number
// of steps, so a message from CheckExitRegisters names the position just past the last one.
void CChecker::RunBlock(uint32_t block, SState& state)
{
    m_block = block;
    const std::vector<SPlacedStep>& steps = m_allocation.blocks[block];
    for (m_step = 0; m_step < steps.size(); ++m_step)
        RunStep(m_program.blocks[block], steps[m_step], state);
}

// Applies one placed step to the state. An inserted step whose registers exceed the budget is
// reported and then leaves the state as it was.
void CChecker::RunStep(const SCheckedBlock& block, const SPlacedStep& step, SState& state)
{
    switch (step.kind)
    {
    case PLACED_STEP::INSTRUCTION: return RunInstruction(block.instructions[step.instruction], step, state);
    case PLACED_STEP::REMOVED: return RunRemovedCopy(block.instructions[step.instruction], state);
    case PLACED_STEP::MOVE:
        if (CheckRange(step.file, step.from, step.rows) && CheckRange(step.file, step.to, step.rows))
        {
            // The write is checked against the state before the transfer, which would otherwise
            // already have changed what the target holds.
            CheckInsertedWrite(step, state, RegisterOf(step.file, step.from), RegisterOf(step.file, step.to));
            Transfer(state, RegisterOf(step.file, step.from), RegisterOf(step.file, step.to), step.rows);
            // Needed only where lanes wait in this block and the copy doesn't reach them; it runs
            // after Transfer because it adjusts the rows just copied.
            if (!step.reachesOtherLanes && !m_waitingPlaces[m_block].empty())
                KeepOtherLanesOfCopy(state, RegisterOf(step.file, step.to), step.rows);
        }
        return;
    case PLACED_STEP::SPILL:
        CheckMessageHeader(step, state);
        if (CheckRange(step.file, step.from, step.rows))
            RunSpill(step, state);
        return;
    case PLACED_STEP::RELOAD:
        CheckMessageHeader(step, state);
        if (CheckRange(step.file, step.to, step.rows))
            RunReload(step, state);
        return;
    case PLACED_STEP::FLAG_SPREAD:
    case PLACED_STEP::FLAG_GATHER: return RunFlagTransfer(step, state);
    case PLACED_STEP::CLOBBER:
        if (!CheckRange(CHECKED_FILE::MAIN, step.to, step.rows))
            return;
        // A clobber has no source register to name. Its rows are then stored as empty sets, so a
        // later read finds nothing known there.
        CheckInsertedWrite(step, state, std::nullopt, RegisterOf(CHECKED_FILE::MAIN, step.to));
        for (uint32_t row = 0; row < step.rows; ++row)
            state.Store(RegisterOf(CHECKED_FILE::MAIN, step.to + row), {});
        return;
    case PLACED_STEP::LOAD:
        if (!CheckRange(CHECKED_FILE::MAIN, step.to, step.rows))
            return;
        CheckInsertedWrite(step, state, std::nullopt, RegisterOf(CHECKED_FILE::MAIN, step.to));
        // Each row holds the constant's bits, which are those of every row of every value that always holds it.
        for (uint32_t row = 0; row < step.rows; ++row)
            state.Store(RegisterOf(CHECKED_FILE::MAIN, step.to + row), m_rowsOfConstant[step.constant]);
        return;
    }
}

bool CChecker::CheckRange(CHECKED_FILE file, uint32_t first, uint32_t rows)
{
    const uint32_t budget = file == CHECKED_FILE::MAIN ? m_program.budget.mainRegisters : m_program.budget.flagRegisters;
    // The second comparison catches a sum that wraps: first 0xffffffff with 2 rows gives 1, within
    // the budget but below first. With a budget of 128, two rows fit at 126 but not at 127.
    if (first + rows <= budget && first + rows >= first)
        return true;
    Report(Describe(RegisterOf(file, first)) + " with " + std::to_string(rows) + " rows lies beyond the budget of " +
           std::to_string(budget));
    return false;
}

// A wrong fixed register or alignment is reported, but only the range decides the result.
bool CChecker::CheckOperand(const SCheckedOperand& operand, uint32_t placed)
{
    const std::string name = "value " + std::to_string(operand.value) + " in " + Describe(RegisterOf(operand.file, placed));
    if (operand.fixedRegister != SCheckedOperand::NO_FIXED_REGISTER && placed != operand.fixedRegister)
        Report(name + " belongs in " + Describe(RegisterOf(operand.file, operand.fixedRegister)));
    // Alignments of 0 and 1 allow any register, and the test keeps 0 away from the remainder. With
    // alignment 4 and offset 1, registers 1, 5 and 9 pass.
    if (operand.alignment > 1 && placed % operand.alignment != operand.alignmentOffset % operand.alignment)
        Report(name + " must start at a multiple of " + std::to_string(operand.alignment) +
               (operand.alignmentOffset != 0 ? " plus " + std::to_string(operand.alignmentOffset) : ""));
    return CheckRange(operand.file, placed, operand.rows);
}

void CChecker::CheckExitRegisters(const SState& state)
{
    for (const auto& [value, first] : m_program.exitRegisters)
    {
        const auto rows = m_rowsOfValue.find(value);
        // A value with no entry in m_rowsOfValue is still checked, as a single row.
        for (uint32_t row = 0; row < (rows == m_rowsOfValue.end() ? 1 : rows->second); ++row)
        {
            const SLocation location = RegisterOf(CHECKED_FILE::MAIN, first + row);
            if (!state.Holds(location, NumberOf({value, row})))
                Report("ends the program without value " + std::to_string(value) + " row " + std::to_string(row) + " in " +
                       Describe(location));
        }
    }
}

// Passes a read if the location holds the row in the lanes that matter. Otherwise it makes one
// report: lanes missing, held only under a mask, or something else held.
void CChecker::CheckRead(const SState& state, SValueRow read, SLocation location, bool readsOtherLanes,
                         std::optional<uint32_t> lanes)
{
    const uint32_t number = RowNumber(read.value, read.row);
    if (state.Holds(location, number))
    {
        // Without `lanes` all 32 bits count. If lanes 0xff00 are missing, a read limited to 0x00ff
        // passes, while one without a limit is reported.
        if (const uint32_t missing = state.LanesMissing(location, number) & lanes.value_or(~0u); missing != 0)
        {
            std::ostringstream message;
            message << "reads value " << read.value << " row " << read.row << " from " << Describe(location)
                    << ", which lacks its lanes 0x" << std::hex << missing << ", left behind by a transfer of other lanes";
            Report(message.str());
            return;
        }
        const auto partial = state.maskLanesOnly.find(location);
        if (readsOtherLanes && partial != state.maskLanesOnly.end() && partial->second.Contains(number))
            Report("reads value " + std::to_string(read.value) + " row " + std::to_string(read.row) + " in other lanes from " +
                   Describe(location) + ", which holds it only in the lanes of a masked copy");
        return;
    }
    std::ostringstream message;
    message << "reads value " << read.value << " row " << read.row << " from " << Describe(location) << ", which holds ";
    // Listing what the location does hold shows which value took the place of the expected one.
    const std::vector<uint32_t> held = state.Held(location).Members();
    if (held.empty())
        message << "nothing known";
    for (auto position = held.begin(); position != held.end(); ++position)
        message << (position == held.begin() ? "" : " and ") << "value " << m_rows[*position].value << " row "
                << m_rows[*position].row;
    Report(message.str());
}

} // namespace TARN::Test::Checking

namespace TARN::Test
{

// Builds an allocation without inserted steps, where a value keeps one register throughout. With
// registers {5: 2}, value 5 goes to register 2 and an unlisted value 6 to register 6. The map goes
// by value alone, whatever the operand's file.
SAllocation PlaceEverywhere(const SCheckedProgram& program, const std::map<uint32_t, uint32_t>& registers)
{
    const auto placed = [&](const std::vector<SCheckedOperand>& operands) {
        std::vector<uint32_t> numbers;
        for (const SCheckedOperand& operand : operands)
        {
            const auto found = registers.find(operand.value);
            numbers.push_back(found == registers.end() ? operand.value : found->second);
        }
        return numbers;
    };
    SAllocation allocation;
    for (const SCheckedBlock& block : program.blocks)
    {
        std::vector<SPlacedStep>& steps = allocation.blocks.emplace_back();
        for (uint32_t index = 0; index < block.instructions.size(); ++index)
        {
            const SCheckedInstruction& instruction = block.instructions[index];
            // The kind is not set, so these steps depend on the default of SPlacedStep.
            steps.push_back(
                {.instruction = index, .destinations = placed(instruction.destinations), .sources = placed(instruction.sources)});
        }
    }
    return allocation;
}

// Uses a new checker for each call, since messages and analysis results build up in its members.
// An empty result means that nothing was reported.
std::vector<std::string> CheckAllocation(const SCheckedProgram& program, const SAllocation& allocation)
{
    return Checking::CChecker(program, allocation).Run();
}

} // namespace TARN::Test
